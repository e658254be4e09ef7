#include "render/effects/TrailKinds.h"

#include <new>

#include "render/visuals/TrailVisual.h"

bool Z3D_TrailBlock::Load(StreamReader& reader, uint32_t version) {
    const std::lock_guard<std::mutex> hold(lock);
    if (kind != KindProfiler) return false;
    return profiler.Load(reader, version);
}

void Z3D_TrailBlock::Step(float dt, const mth::Matrix4& world) {
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> i;
    const std::lock_guard<std::mutex> hold(lock);
    if (kind == KindProfiler) {
        profiler.world = world;
        profiler.Step(dt);
        profiler.FillGeometry(v, i);
    }
    drawn.swap(v);
    indices.swap(i);
}

namespace {

Z3D_TrailBlock& BlockOf(void* data) { return *static_cast<Z3D_TrailBlock*>(data); }

// A parameter channel of the profiler (100 to last), set under the block's
// lock: the render side's command meets the main thread's step.
template <typename T, void (Z3D_TRGProfilerData::*Set)(uint32_t, T), uint32_t Last>
int Channel(void* data, uint32_t channel, T value) {
    Z3D_TrailBlock& b = BlockOf(data);
    if (channel < 100 || channel > Last) return 0;
    const std::lock_guard<std::mutex> hold(b.lock);
    (b.profiler.*Set)(channel, value);
    return 1;
}

}  // namespace

void Z3D_RegisterTrailKinds() {
    Z3D_TrailKindOps& k = Z3D_TrailKinds()[Z3D_TrailBlock::KindProfiler];
    k.dataBytes = sizeof(Z3D_TrailBlock);
    k.setUp = [](void* data, uint32_t kind) { new (data) Z3D_TrailBlock; BlockOf(data).kind = kind; };
    k.tearDown = [](void* data) { BlockOf(data).~Z3D_TrailBlock(); };
    k.prepare = [](void* data) {
        Z3D_TrailBlock& b = BlockOf(data);
        const std::lock_guard<std::mutex> hold(b.lock);
        b.profiler.Prepare();
    };
    k.draw = [](void* data, Z3D_RenderContext*) {
        Z3D_TrailBlock& b = BlockOf(data);
        const std::lock_guard<std::mutex> hold(b.lock);
        Z3D_EffectDrawTriangles(b.drawn.data(), uint32_t(b.drawn.size()), b.indices.data(),
                                uint32_t(b.indices.size() / 3), Z3D_EffectTechnique::Trail);
    };
    k.setInt = &Channel<int32_t, &Z3D_TRGProfilerData::SetInt, 111>;
    k.setFloat = &Channel<float, &Z3D_TRGProfilerData::SetFloat, 104>;
    k.setVector = &Channel<const mth::Vector3&, &Z3D_TRGProfilerData::SetVector, 108>;
}
