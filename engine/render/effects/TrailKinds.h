#pragma once

// The trail visual's kinds as the effects build them: one block per
// visual holding the kind's data, stepped on the main thread, and the
// geometry that step built, which the render side draws. Commands and
// parameter channels reach the block from the render side under its lock.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/math/Matrix4.h"
#include "render/effects/EffectDraw.h"
#include "render/effects/TrailBone.h"
#include "render/effects/TrailProfiler.h"
#include "render/effects/TrailRect.h"
#include "render/effects/TrailSkid.h"

class StreamReader;

// Commands of the trail kinds (operation 0): rectangles 3 (create), 4 (an
// id and first-only), 5 (recompute normal); skid marks 1 (update), 2
// (clear), 6 (start or stop); the arguments after the header.
struct Z3D_TrailKindCommand {
    Z3D_CommandRecord header;
    int32_t a = 0, b = 0;
};

// Commands 7-12 of the bone trails: the trail, then a vector (7, 8) or a
// float (9); their parameters 13-21 carry the value in the float (the
// colour, 16, in the trail's word).
struct Z3D_TrailBoneCommand {
    Z3D_CommandRecord header;
    uint32_t trail = 0;
    mth::Vector3 vector{0, 0, 0};
    float value = 0;
};

struct Z3D_TrailBlock {
    static constexpr uint32_t KindRect = 1, KindSkid = 2, KindProfiler = 3, KindBone = 4;
    uint32_t kind = 0;
    std::mutex lock;
    Z3D_TRGRectData rect;
    Z3D_TRGSkidData skid;
    Z3D_TRGProfilerData profiler;
    Z3D_TRGQuorlData bone;
    std::vector<Z3D_EffectVertex> drawn;
    std::vector<uint16_t> indices;

    // The stored block of the kind (the trail resource's version); false,
    // nothing kept, for a short or damaged block.
    bool Load(StreamReader& reader, uint32_t version);
    // One frame on the main thread: the kind stepped in the visual's world
    // frame, its geometry built and handed to the render side.
    void Step(float dt, const mth::Matrix4& world);
};

// Fills the trail visual's table for the kinds built here (1 rectangles,
// 2 skid marks, 3 profile extrusion, 4 bone trails).
void Z3D_RegisterTrailKinds();
