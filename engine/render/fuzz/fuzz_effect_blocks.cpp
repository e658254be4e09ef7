// The stored blocks of the effect kinds (line, flare, lasso, lightning)
// and of the trail kinds (rectangles, skid marks, profile extrusion, bone
// trails) come from outside tools: the first byte picks the reader (and,
// for trails, the second the resource version); any bytes must be refused
// or give a block whose geometry builds within its own limits.

#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "render/effects/TrailKinds.h"
#include "render/fuzz/FuzzEffects.h"

namespace {

void Run(const uint8_t* data, size_t size) {
    const uint8_t pick = data[0] % 8, version = data[1];
    MemoryStream stream(data + 2, uint32_t(size - 2));
    StreamReader reader(&stream, false);
    const mth::Vector3 camera{1, -10, 3};
    mth::Matrix4 view = mth::Matrix4::Identity();
    view.SetTranslation(camera);
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> indices;
    switch (pick) {
    case 0: {
        Z3D_EffectLine line;
        if (!line.Load(reader)) return;
        Z3D_EffectVertex out[4];
        FUZZ_CHECK(line.Build(camera, out) <= 4);
        return;
    }
    case 1: {
        Z3D_EffectFlare flare;
        if (!flare.Load(reader)) return;
        std::vector<Z3D_EffectVertex> out(Z3D_EffectFlare::MaxVertices);
        std::vector<uint16_t> idx(Z3D_EffectFlare::MaxIndices);
        uint32_t nv = 0, ni = 0;
        flare.Build(view, {0, 1, 0}, out.data(), nv, idx.data(), ni);
        FUZZ_CHECK(nv <= Z3D_EffectFlare::MaxVertices && ni <= Z3D_EffectFlare::MaxIndices);
        for (uint32_t i = 0; i < ni; ++i) FUZZ_CHECK(idx[i] < nv);
        return;
    }
    case 2: {
        Z3D_EffectLasso lasso;
        if (!lasso.Load(reader)) return;
        FUZZ_CHECK(lasso.count <= 1000);
        lasso.ComputePoints();
        lasso.Step();
        lasso.Build(view, v, indices);
        for (uint16_t i : indices) FUZZ_CHECK(i < v.size());
        return;
    }
    case 3: {
        Z3D_EffectLightning l;
        if (!l.Load(reader)) return;
        FUZZ_CHECK(l.count <= Z3D_EffectLightning::MaxCount);
        l.Resize();
        l.Generate();
        l.Build(camera, v);
        return;
    }
    default: {
        Z3D_TrailBlock b;
        b.kind = uint32_t(pick - 3);
        if (!b.Load(reader, version)) return;
        if (b.kind == Z3D_TrailBlock::KindBone) b.bone.Prepare();
        mth::Matrix4 world = mth::Matrix4::Identity();
        for (int step = 0; step < 4; ++step) {
            world.SetTranslation({float(step), 0, 0});
            b.Step(0.05f, world);
            for (uint16_t i : b.indices) FUZZ_CHECK(i < b.drawn.size());
        }
        return;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzEffectInput(data, size, 2, 1u << 16, Run);
}
