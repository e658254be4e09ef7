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

namespace {
using Lanes4 = float __attribute__((vector_size(16)));
using Wide4 = double __attribute__((vector_size(32)));
using Whole4 = int64_t __attribute__((vector_size(32)));
using Int4 = int32_t __attribute__((vector_size(16)));

// MTH_SinTableIndex of four angles at once.
void TableIndices(const Lanes4& angle, int32_t* index) {
    Wide4 scaled = __builtin_convertvector(angle, Wide4) * 162.97466;
    const Wide4 magnitude = scaled < 0 ? -scaled : scaled;
    // Within 32 bits (nearly always) the same steps run on 32-bit integers,
    // which the vector unit converts to and from doubles; the low bits the
    // index keeps are the same.
    const Whole4 small = magnitude < 2147483647.0;
    if (small[0] & small[1] & small[2] & small[3]) {
        Int4 k = __builtin_convertvector(scaled, Int4);
        const Wide4 rest = scaled - __builtin_convertvector(k, Wide4);
        k -= __builtin_convertvector(rest >= 0.5, Int4);
        k += __builtin_convertvector(rest <= -0.5, Int4);
        k &= int32_t(mth::MTH_SinTableSize - 1);
        for (int l = 0; l < 4; ++l) index[l] = k[l];
        return;
    }
    scaled = magnitude < 9.0e15 ? scaled : Wide4{};  // far and NaN: entry 0
    Whole4 k = __builtin_convertvector(scaled, Whole4);
    const Wide4 rest = scaled - __builtin_convertvector(k, Wide4);
    k -= rest >= 0.5;  // comparisons answer -1 where true
    k += rest <= -0.5;
    for (int l = 0; l < 4; ++l) index[l] = int32_t(uint64_t(k[l]) & (mth::MTH_SinTableSize - 1));
}
}  // namespace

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
    const float* table = mth::MTH_SinTable();
    auto weightOf = [&](uint32_t i) {
        if (!colors) return 1.0f;
        const float alpha = i < colorCount ? float(colors[i] >> 24) / 255.0f : 1.0f;
        return (flags & InvertWeight) ? 1.0f - alpha : alpha;
    };
    // Each axis moves by sines of the other two, those already moved
    // included: x by y and z, y by the moved x and z, z by both moved.
    const bool moves[3] = {(flags & MoveX) != 0, (flags & MoveY) != 0, (flags & MoveZ) != 0};
    constexpr int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    // Four points a step, each lane doing the one-point operations in their
    // order (bit for bit the same). One axis at a time over all the points:
    // a point's axes wait on each other, different points' do not.
    const uint32_t blocked = input.pointCount / 4 * 4;
    for (int c = 0; c < 3; ++c) {
        if (!moves[c]) continue;
        for (uint32_t i = 0; i < blocked; i += 4) {
            float* q = points + size_t(i) * 3;
            Lanes4 v = {q[c], q[c + 3], q[c + 6], q[c + 9]};
            const Lanes4 w = {weightOf(i), weightOf(i + 1), weightOf(i + 2), weightOf(i + 3)};
            if (offsetCurves[c]) {
                v += offsets[c] * w;
            } else {
                const Lanes4 aw = a[c] * w;
                for (int o : kOthers[c]) {
                    const Lanes4 other = {q[o], q[o + 3], q[o + 6], q[o + 9]};
                    int32_t index[4];
                    TableIndices(other * f[c] + phase[c], index);
                    const Lanes4 sine = {table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
                    v += aw * sine;
                }
            }
            for (uint32_t l = 0; l < 4; ++l) q[l * 3 + c] = v[l];
        }
    }
    uint32_t i = blocked;
    for (; i < input.pointCount; ++i) {
        const float w = weightOf(i);
        float* p = points + size_t(i) * 3;
        for (int c = 0; c < 3; ++c) {
            if (!moves[c]) continue;
            if (offsetCurves[c]) {
                p[c] += offsets[c] * w;
                continue;
            }
            for (int o : kOthers[c]) p[c] += a[c] * w * table[mth::MTH_SinTableIndex(p[o] * f[c] + phase[c])];
        }
    }
    return matrix;
}
