/*
 * Binds the four trail kinds to the trail visual's table of operations, with one Z3D_TrailBlock
 * behind each visual. A step runs the block's kind and builds fresh vertices and indices, which
 * replace the drawn ones under the block's lock. Commands and channel writes take the same lock
 * and change only the kind's data, so their effect shows once a later step has rebuilt the
 * geometry. Nothing here works before Z3D_RegisterTrailKinds has filled the table and setUp has
 * constructed the block.
 */
#include "render/effects/TrailKinds.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "render/device/Renderer.h"
#include "render/effects/EffectPackets.h"
#include "render/visuals/TrailVisual.h"

// Only the data of the block's own kind is read. The kind must be set first, as a block still at
// kind 0 matches no branch and fails.
bool Z3D_TrailBlock::Load(StreamReader& reader, uint32_t version) {
    const std::lock_guard<std::mutex> hold(lock);
    if (kind == KindRect) return rect.Load(reader, version);
    if (kind == KindSkid) return skid.Load(reader, version);
    if (kind == KindProfiler) return profiler.Load(reader, version);
    if (kind == KindBone) return bone.Load(reader, version);
    return false;
}

void Z3D_TrailBlock::Step(float dt, const mth::Matrix4& world) {
    // Declared before the lock, so they are destroyed after it is released: the previous frame's
    // buffers, swapped in below, are freed without holding up the other thread.
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> i;
    const std::lock_guard<std::mutex> hold(lock);
    if (kind == KindRect) {
        rect.Step(dt);
        rect.FillGeometry(v);
    }
    if (kind == KindSkid) {
        skid.Step(dt);
        skid.FillGeometry(v, i);
    }
    if (kind == KindProfiler) {
        profiler.world = world;
        profiler.Step(dt);
        profiler.FillGeometry(v, i);
    }
    if (kind == KindBone) {
        bone.world = world;
        bone.Step(dt);
        bone.FillGeometry(v, i);
    }
    // A kind that fills no indices, such as the rectangles, swaps in an empty list, so no indices
    // of an earlier frame remain.
    drawn.swap(v);
    indices.swap(i);
}

namespace {

Z3D_TrailBlock& BlockOf(void* data) { return *static_cast<Z3D_TrailBlock*>(data); }

// A parameter channel of the block's kind, set under its lock: the
// render side's command meets the main thread's step. The profiler's
// channels are 100 to last.
template <typename T, bool (Z3D_TRGRectData::*SetRect)(uint32_t, T), bool (Z3D_TRGSkidData::*SetSkid)(uint32_t, T),
          void (Z3D_TRGProfilerData::*SetProfile)(uint32_t, T), uint32_t Last>
int Channel(void* data, uint32_t channel, T value) {
    // Rectangles and skid marks answer with their setter's own result. The profiler's setters
    // return nothing, so a channel within 100 to Last answers 1 even when the setter ignores it.
    // Bone trails take no channels and answer 0.
    Z3D_TrailBlock& b = BlockOf(data);
    const std::lock_guard<std::mutex> hold(b.lock);
    if (b.kind == Z3D_TrailBlock::KindRect) return (b.rect.*SetRect)(channel, value) ? 1 : 0;
    if (b.kind == Z3D_TrailBlock::KindSkid) return (b.skid.*SetSkid)(channel, value) ? 1 : 0;
    if (b.kind != Z3D_TrailBlock::KindProfiler || channel < 100 || channel > Last) return 0;
    (b.profiler.*SetProfile)(channel, value);
    return 1;
}

void Command(void* data, const Z3D_CommandRecord& r) {
    Z3D_TrailBlock& b = BlockOf(data);
    // The arguments the record's size says it carries.
    int32_t args[2] = {0, 0};
    const size_t at = offsetof(Z3D_TrailKindCommand, a);
    // Bytes present after the header, at most the two arguments. A record ending 4 bytes past it
    // gives carried 4: one is true, two is false, and a command needing both is ignored.
    const size_t carried = r.size > at ? std::min<size_t>(r.size - at, sizeof args) : 0;
    std::memcpy(args, reinterpret_cast<const char*>(&r) + at, carried);
    const bool one = carried >= 4, two = carried >= 8;
    const std::lock_guard<std::mutex> hold(b.lock);
    if (b.kind == Z3D_TrailBlock::KindBone) {
        // Only what the record's size says it carries; the rest stays 0.
        Z3D_TrailBoneCommand c;
        std::memcpy(static_cast<void*>(&c), &r, std::min<size_t>(r.size, sizeof c));
        // A short record is dropped whole, so no bone command runs on partly filled fields.
        if (r.size < sizeof c) return;
        if (r.parameter >= 7 && r.parameter <= 12) b.bone.TrailCommand(r.parameter, c.trail, c.vector, c.value);
        // The colour is taken as an integer word, since passing its bits through a float parameter
        // would not keep the value.
        if (r.parameter == 16) b.bone.SetColour(c.trail);
        else if (r.parameter >= 13 && r.parameter <= 21) b.bone.SetParameter(r.parameter, c.value);
        return;
    }
    if (b.kind == Z3D_TrailBlock::KindSkid) {
        if (r.parameter == 1) b.skid.RunCommand();
        if (r.parameter == 2) b.skid.Reset();
        if (r.parameter == 6 && one) b.skid.pending = args[0];
        return;
    }
    if (b.kind != Z3D_TrailBlock::KindRect) return;
    if (r.parameter == 3) b.rect.Create();
    if (r.parameter == 4 && two) b.rect.KillById(args[0], args[1]);
    if (r.parameter == 5 && one) b.rect.recomputeNormal = uint32_t(args[0]);
}

// Rectangles are quads, the other kinds indexed triangles. Camera-facing
// bone trails take the camera the render side drew with.
Z3D_PoolGeometry Drawn(Z3D_TrailBlock& b) {
    // Bone geometry is built in Step, so the camera stored here serves the next step and not the
    // vertices returned now.
    if (b.kind == Z3D_TrailBlock::KindBone)
        if (const Z3D_Renderer* r = Z3D_GetRenderer()) b.bone.camera = r->inverseView;
    const auto n = uint32_t(b.drawn.size());
    if (b.kind == Z3D_TrailBlock::KindRect) return {b.drawn.data(), n, Z3D_PoolIndices::Quads};
    // The pointers refer to the block's own vectors and hold only until the next Step swaps them.
    return {b.drawn.data(), n, Z3D_PoolIndices::Given, b.indices.data(), uint32_t(b.indices.size())};
}
using Drawing = Z3D_KindDrawing<Z3D_TrailBlock, &Drawn, Z3D_EffectTechnique::Trail>;

}  // namespace

void Z3D_RegisterTrailKinds() {
    for (uint32_t kind :
         {Z3D_TrailBlock::KindRect, Z3D_TrailBlock::KindSkid, Z3D_TrailBlock::KindProfiler, Z3D_TrailBlock::KindBone}) {
        Z3D_TrailKindOps& k = Z3D_TrailKinds()[kind];
        k.dataBytes = sizeof(Z3D_TrailBlock);
        k.setUp = [](void* data, uint32_t kind) {
            // The table hands over raw storage of dataBytes, so the mutex and vectors have to be
            // constructed in place. tearDown runs the matching destructor and leaves the storage
            // itself alone.
            new (data) Z3D_TrailBlock;
            BlockOf(data).kind = kind;
        };
        k.tearDown = [](void* data) { BlockOf(data).~Z3D_TrailBlock(); };
        k.prepare = [](void* data) {
            Z3D_TrailBlock& b = BlockOf(data);
            const std::lock_guard<std::mutex> hold(b.lock);
            if (b.kind == Z3D_TrailBlock::KindRect) b.rect.Prepare();
            else if (b.kind == Z3D_TrailBlock::KindSkid) b.skid.Prepare();
            else if (b.kind == Z3D_TrailBlock::KindBone) b.bone.Prepare();
            else b.profiler.Prepare();
        };
        k.draw = &Drawing::Draw;
        k.buildPackets = &Drawing::Packets;
        // The last number is the highest profiler channel for that value type: 111 for integers,
        // 104 for floats, 108 for vectors.
        k.setInt = &Channel<int32_t, &Z3D_TRGRectData::SetInt, &Z3D_TRGSkidData::SetInt, &Z3D_TRGProfilerData::SetInt, 111>;
        k.setFloat =
            &Channel<float, &Z3D_TRGRectData::SetFloat, &Z3D_TRGSkidData::SetFloat, &Z3D_TRGProfilerData::SetFloat, 104>;
        k.setVector = &Channel<const mth::Vector3&, &Z3D_TRGRectData::SetVector, &Z3D_TRGSkidData::SetVector,
                               &Z3D_TRGProfilerData::SetVector, 108>;
        k.command = &Command;
    }
}
