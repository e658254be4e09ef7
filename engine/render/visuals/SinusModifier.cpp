#include "render/visuals/SinusModifier.h"

#include <new>

#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "core/math/SinTable.h"
#include "render/RenderLog.h"
#include "render/Renderer.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"

Z3D_SinusModifier::~Z3D_SinusModifier() { ForEachCurve(mth::MTH_CurveRelease); }

void Z3D_SinusModifier::ForEachCurve(void (*f)(mth::Curve*)) {
    for (mth::Curve** set : {amplitudeCurves, frequencyCurves, speedCurves, offsetCurves})
        for (int c = 0; c < 3; ++c)
            if (set[c]) f(set[c]);
}

Z3D_GeometryModifier* Z3D_SinusModifier::Load(StreamReader& r, void* context) {
    (void)context;
    auto* m = new (std::nothrow) Z3D_SinusModifier;
    if (!m) return nullptr;
    uint32_t version = 0;
    bool ok = r.ReadU32(version) && r.ReadU32(m->flags) && version <= NewestVersion;
    if (ok && version == 0) {
        ok = r.ReadF32(m->speed[0]) && r.ReadF32(m->amplitude[0]) && r.ReadF32(m->frequency[0]);
    } else if (ok) {
        for (int c = 0; c < 3 && ok; ++c)
            ok = r.ReadF32(m->speed[c]) && r.ReadF32(m->amplitude[c]) && r.ReadF32(m->frequency[c]);
        for (int c = 0; c < 3 && ok; ++c) ok = r.ReadF32(m->initialPhase[c]);
    }
    for (int c = 0; c < 3 && ok && version >= 2; ++c) {
        uint32_t keys[4] = {};
        const int n = version >= 4 ? 4 : 3;
        for (int i = 0; i < n && ok; ++i) ok = r.ReadU32(keys[i]);
        // Curves load through a loader callback this build does not have: a
        // wave naming one would move otherwise than stored.
        for (int i = 0; i < n && ok; ++i)
            if (keys[i]) {
                Z3D_Log("[Render] Sinus modifier: curve %08X cannot be loaded\n", keys[i]);
                ok = false;
            }
    }
    if (ok && version >= 3) ok = r.ReadU8(m->weightSource);
    if (!ok) {
        delete m;
        return nullptr;
    }
    for (int c = 0; c < 3; ++c) m->phase[c] = m->initialPhase[c];
    return m;
}

Z3D_GeometryModifier* Z3D_SinusModifier::Clone() {
    auto* m = new (std::nothrow) Z3D_SinusModifier;
    if (!m) return nullptr;
    m->flags = flags;
    m->owner = owner;
    m->weightSource = weightSource;
    for (int c = 0; c < 3; ++c) {
        m->initialPhase[c] = initialPhase[c];
        m->phase[c] = phase[c];
        m->speed[c] = speed[c];
        m->amplitude[c] = amplitude[c];
        m->frequency[c] = frequency[c];
        m->amplitudeCurves[c] = amplitudeCurves[c];
        m->frequencyCurves[c] = frequencyCurves[c];
        m->speedCurves[c] = speedCurves[c];
        m->offsetCurves[c] = offsetCurves[c];
    }
    m->ForEachCurve(mth::MTH_CurveAddUse);
    return m;
}

void Z3D_SinusModifier::ResetObject(Z3D_Visual* object) {
    (void)object;
    for (int c = 0; c < 3; ++c) phase[c] = initialPhase[c];
    time = 0;
}

const mth::Matrix4* Z3D_SinusModifier::Apply(Z3D_Visual* object, const mth::Matrix4* matrix) {
    const float dt = Z3D_ModifierFrameStep(frameStamp);
    time += dt;
    Z3D_ModifierInput& input = Z3D_GetModifierInput();
    float* points = input.MakePointsWritable();
    if (!points) return matrix;
    float a[3], f[3];
    for (int c = 0; c < 3; ++c) {
        a[c] = amplitudeCurves[c] ? mth::MTH_CurveEvaluate(amplitudeCurves[c], time) : amplitude[c];
        f[c] = frequencyCurves[c] ? mth::MTH_CurveEvaluate(frequencyCurves[c], time) : frequency[c];
        const float s = speedCurves[c] ? mth::MTH_CurveEvaluate(speedCurves[c], time) : speed[c];
        phase[c] += s * dt * 10.0f;
    }
    const uint32_t* colors = nullptr;
    size_t colorCount = 0;
    if ((flags & WeightByLayer) && (weightSource == 1 || weightSource == 2))
        if (auto* o = dynamic_cast<Z3D_GeometricObject*>(object))
            if (const Z3D_ColorLayer* layer = o->GetColorLayer(weightSource - 1u)) {
                colors = layer->colors.data();
                colorCount = layer->colors.size();
            }
    float offsets[3];
    for (int c = 0; c < 3; ++c) offsets[c] = offsetCurves[c] ? mth::MTH_CurveEvaluate(offsetCurves[c], time) : 0.0f;
    for (uint32_t i = 0; i < input.pointCount; ++i) {
        float w = 1.0f;
        if (colors) {
            const float alpha = i < colorCount ? float(colors[i] >> 24) / 255.0f : 1.0f;
            w = (flags & InvertWeight) ? 1.0f - alpha : alpha;
        }
        // The axis moves by sines of the other two, those already moved included.
        auto wave = [&](int c, float& v, float u, float t) {
            if (offsetCurves[c]) {
                v += offsets[c] * w;
                return;
            }
            v += a[c] * w * mth::MTH_TableSin(u * f[c] + phase[c]);
            v += a[c] * w * mth::MTH_TableSin(t * f[c] + phase[c]);
        };
        float& x = points[i * 3];
        float& y = points[i * 3 + 1];
        float& z = points[i * 3 + 2];
        if (flags & MoveX) wave(0, x, y, z);
        if (flags & MoveY) wave(1, y, x, z);
        if (flags & MoveZ) wave(2, z, x, y);
    }
    return matrix;
}
