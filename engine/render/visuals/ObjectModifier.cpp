/*
 * Animates an object's vector82 or picks its colour layers through small attachments that are set,
 * queried and loaded alike. Parameter commands carry a 4-byte value right behind the record, which
 * Int and Float read and Answer overwrites. The two animating kinds advance a phase by speed times
 * frame time in Update, write the result to the object and invalidate its packets. Reset ties that
 * phase to the global time plus an offset.
 */
#include "render/visuals/ObjectModifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "core/FrameTimer.h"
#include "core/Random.h"
#include "core/StreamReader.h"
#include "render/device/Renderer.h"

#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"

namespace {
// The record's size counts header and value together; a record too short for the value yields 0,
// which callers can't tell from a real 0.
int32_t Int(const Z3D_CommandRecord& r) {
    int32_t v = 0;
    if (r.size >= sizeof r + 4) std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + sizeof r, 4);
    return v;
}
float Float(const Z3D_CommandRecord& r) {
    float v = 0;
    if (r.size >= sizeof r + 4) std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + sizeof r, 4);
    return v;
}
template <typename T>
void Answer(Z3D_CommandRecord& r, T v) {
    if (r.size >= sizeof r + 4) std::memcpy(reinterpret_cast<uint8_t*>(&r) + sizeof r, &v, 4);
}
// Keeps the sign: 2.75 gives 0.75, -0.25 stays -0.25.
float Frac(float x) { return x - std::trunc(x); }
float GlobalTime() { return g_Z3DRenderer ? g_Z3DRenderer->shaderTime : 0.0f; }
float FrameTime() { return SYS_FrameTimer().frameTime; }
}  // namespace

bool Z3D_ObjectModifier::Load(StreamReader& reader, void* context) {
    (void)context;
    // The common head and a word after it, none of them kept.
    return reader.Skip(12);
}

Z3D_ParamWaveModifier::Z3D_ParamWaveModifier()
    : Z3D_ObjectModifier(KindParamWave), phaseOffset(MTH_NextRandTableValue()) {}

// With a global time of 7.75 and an offset of 0.5 the sum is 1.25, so the phase starts at 0.25.
void Z3D_ParamWaveModifier::Reset() {
    phase = Frac(GlobalTime()) + phaseOffset;
    if (phase > 1.0f) phase = Frac(phase);
}

void Z3D_ParamWaveModifier::Update(Z3D_GeometricObject* object) {
    phase += speed * FrameTime();
    if (phase > 1.0f) phase = Frac(phase);
    // The phase has already moved on, so a wave given a valid axis later joins in mid-cycle.
    if (!object || axis > 2) return;
    // The sine is inverted and scaled to the range. For 2 to 6, phase 0 gives the middle, 4, phase
    // 0.25 the minimum and phase 0.75 the maximum.
    const float value = (1.0f - std::sin(2.0f * std::numbers::pi_v<float> * phase)) * 0.5f * (maximum - minimum) + minimum;
    object->vector82[axis] = value;
    object->InvalidatePackets();
}

// The running phase is not copied; it stays 0 in the copy until Reset or Update.
Z3D_ObjectModifier* Z3D_ParamWaveModifier::Clone() const {
    auto* copy = new (std::nothrow) Z3D_ParamWaveModifier;
    if (!copy) return nullptr;
    copy->axis = axis;
    copy->speed = speed;
    copy->minimum = minimum;
    copy->maximum = maximum;
    copy->phaseOffset = phaseOffset;
    return copy;
}

void Z3D_ParamWaveModifier::SetParam(const Z3D_CommandRecord& r) {
    switch (r.parameter) {
        // A negative value becomes a huge unsigned axis, which Update treats as no axis.
        case Z3D_GeometricObject::FirstWaveParam: axis = uint32_t(Int(r)); break;
        case 90: speed = Float(r); break;
        case 91: minimum = Float(r); break;
        case 92: maximum = Float(r); break;
        case 93:
            phaseOffset = Float(r);
            Reset();
            break;
        default: break;
    }
}

void Z3D_ParamWaveModifier::GetParam(Z3D_CommandRecord& r) {
    switch (r.parameter) {
        case Z3D_GeometricObject::FirstWaveParam: Answer(r, axis); break;
        case 90: Answer(r, speed); break;
        case 91: Answer(r, minimum); break;
        case 92: Answer(r, maximum); break;
        case 93: Answer(r, phaseOffset); break;
        default: break;
    }
}

bool Z3D_ParamWaveModifier::Load(StreamReader& reader, void* context) {
    return Z3D_ObjectModifier::Load(reader, context) && reader.ReadU32(axis) && reader.ReadF32(speed) &&
           reader.ReadF32(minimum) && reader.ReadF32(maximum) && reader.ReadF32(phaseOffset);
}

// Draws a new offset and speed on each call; a table value of 0.5 gives speed 1. The carry picks
// the starting half: 0.75 + 0.5 wraps to 0.25 and starts on z, while 0.25 + 0.5 stays at 0.75 and
// starts on y.
void Z3D_ParamAlternateModifier::Reset() {
    phaseOffset = MTH_NextRandTableValue();
    speed = MTH_NextRandTableValue() * 0.5f + 0.75f;
    phase = Frac(GlobalTime()) + phaseOffset;
    if (phase > 1.0f) {
        phase = Frac(phase);
        halfCycle = 0;
    } else {
        halfCycle = 1;
    }
}

void Z3D_ParamAlternateModifier::Update(Z3D_GeometricObject* object) {
    phase += speed * FrameTime();
    if (phase > 1.0f) {
        phase = Frac(phase);
        halfCycle ^= 1;
    }
    if (!object) return;
    // Rises from 0 to 1 at phase 0.5 and falls back to 0, so the switch between y and z happens
    // near 0 without a jump.
    const float v = std::sin(std::numbers::pi_v<float> * phase);
    object->vector82[1] = halfCycle ? v : 0.0f;
    object->vector82[2] = halfCycle ? 0.0f : v;
    object->InvalidatePackets();
}

Z3D_ObjectModifier* Z3D_ParamAlternateModifier::Clone() const {
    auto* copy = new (std::nothrow) Z3D_ParamAlternateModifier;
    if (!copy) return nullptr;
    copy->speed = speed;
    copy->phaseOffset = phaseOffset;
    return copy;
}

void Z3D_ParamAlternateModifier::SetParam(const Z3D_CommandRecord& r) {
    if (r.parameter == 90) speed = Float(r);
    if (r.parameter == 93) {
        phaseOffset = Float(r);
        Reset();
    }
}

void Z3D_ParamAlternateModifier::GetParam(Z3D_CommandRecord& r) {
    if (r.parameter == 90) Answer(r, speed);
    if (r.parameter == 93) Answer(r, phaseOffset);
}

bool Z3D_ParamAlternateModifier::Load(StreamReader& reader, void* context) {
    return Z3D_ObjectModifier::Load(reader, context) && reader.ReadF32(speed) && reader.ReadF32(phaseOffset);
}

bool Z3D_ColorLayerSelect::Load(StreamReader& reader, void* context) {
    return Z3D_ObjectModifier::Load(reader, context) && reader.ReadS32(layers[0]) && reader.ReadS32(layers[1]);
}

Z3D_ObjectModifier* Z3D_ColorLayerSelect::Clone() const {
    auto* copy = new (std::nothrow) Z3D_ColorLayerSelect;
    if (copy) std::copy(std::begin(layers), std::end(layers), copy->layers);
    return copy;
}

void Z3D_ColorLayerSelect::SetParam(const Z3D_CommandRecord& r) {
    // Needed although Int checks the size as well: its 0 for a short record would select layer 0.
    if (r.size < sizeof r + 4) return;
    if (r.parameter == Z3D_GeometricObject::FirstLayerParam) layers[0] = Int(r);
    if (r.parameter == Z3D_GeometricObject::LastLayerParam) layers[1] = Int(r);
}

void Z3D_ColorLayerSelect::GetParam(Z3D_CommandRecord& r) {
    if (r.size < sizeof r + 4) return;
    // A parameter below the first wraps to a large unsigned number, so the one comparison below
    // rejects both sides.
    const uint32_t role = r.parameter - Z3D_GeometricObject::FirstLayerParam;
    if (role < 2) std::memcpy(reinterpret_cast<uint8_t*>(&r) + sizeof r, &layers[role], 4);
}

void Z3D_ColorLayerSelect::Validate(Z3D_GeometricObject* object) {
    const auto* g = object ? dynamic_cast<const Z3D_geometric*>(object->drawn) : nullptr;
    const int32_t last = g ? int32_t(g->colorLayers.layers.size()) - 1 : -1;
    // Only lowers: with 3 layers 5 becomes 2, while 1 and -1 stay. Without layers, or when the
    // drawn resource is no Z3D_geometric, 0 and above become -1.
    for (int32_t& l : layers) l = std::min(l, last);
}

// Null can also mean that the allocation failed.
Z3D_ObjectModifier* Z3D_CreateObjectModifier(uint32_t kind) {
    switch (kind) {
        case Z3D_ObjectModifier::KindParamWave: return new (std::nothrow) Z3D_ParamWaveModifier;
        case Z3D_ObjectModifier::KindParamAlternate: return new (std::nothrow) Z3D_ParamAlternateModifier;
        case Z3D_ObjectModifier::KindColorLayerSelect: return new (std::nothrow) Z3D_ColorLayerSelect;
        default: return nullptr;
    }
}
