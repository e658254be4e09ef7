#pragma once

// Small attachments of one geometric object: they animate its drawing
// values or keep per-object state for the geometry modifiers. Each has a
// kind number; the object forwards some parameter commands to them.

#include <cstdint>

#include "core/CommandBuffer.h"
#include "core/math/Matrix4.h"

class StreamReader;
class Z3D_GeometricObject;

class Z3D_ObjectModifier {
public:
    static constexpr uint32_t KindParamWave = 0, KindParamAlternate = 1, KindColorLayerSelect = 2;
    static constexpr uint32_t KindMorphChannels = 3, KindVertexOverride = 4, KindStretchHolder = 5;

    explicit Z3D_ObjectModifier(uint32_t kind) : kind(kind), stored(kind <= KindColorLayerSelect ? 1 : 0) {}
    virtual ~Z3D_ObjectModifier() = default;
    Z3D_ObjectModifier(const Z3D_ObjectModifier&) = delete;
    Z3D_ObjectModifier& operator=(const Z3D_ObjectModifier&) = delete;

    virtual void Reset() {}
    virtual void Update(Z3D_GeometricObject* object) { (void)object; }
    // A copy, or null when the kind cannot be copied.
    virtual Z3D_ObjectModifier* Clone() const { return nullptr; }
    virtual uint32_t GetRenderFlags() const { return 0; }
    virtual void SetParam(const Z3D_CommandRecord& record) { (void)record; }
    virtual void GetParam(Z3D_CommandRecord& record) { (void)record; }
    virtual uint32_t ObjectHook(Z3D_GeometricObject* object) { (void)object; return 0; }
    // The stored record after its kind; false when it ends early.
    virtual bool Load(StreamReader& reader, void* context);
    virtual void Validate(Z3D_GeometricObject* object) { (void)object; }

    uint32_t kind;
    uint8_t stored;
};

// Moves one component of the object's value vector (command 82) between
// a minimum and a maximum along a sine.
class Z3D_ParamWaveModifier final : public Z3D_ObjectModifier {
public:
    Z3D_ParamWaveModifier();
    void Reset() override;
    void Update(Z3D_GeometricObject* object) override;
    Z3D_ObjectModifier* Clone() const override;
    void SetParam(const Z3D_CommandRecord& record) override;
    void GetParam(Z3D_CommandRecord& record) override;
    bool Load(StreamReader& reader, void* context) override;

    uint32_t axis = 0;
    float speed = 1.0f, minimum = 0.0f, maximum = 1.0f, phaseOffset, phase = 0.0f;
};

// Half a sine on y, the next half on z, in turn.
class Z3D_ParamAlternateModifier final : public Z3D_ObjectModifier {
public:
    Z3D_ParamAlternateModifier() : Z3D_ObjectModifier(KindParamAlternate) {}
    void Reset() override;
    void Update(Z3D_GeometricObject* object) override;
    Z3D_ObjectModifier* Clone() const override;
    void SetParam(const Z3D_CommandRecord& record) override;
    void GetParam(Z3D_CommandRecord& record) override;
    bool Load(StreamReader& reader, void* context) override;

    float speed = 1.0f, phaseOffset = 0.0f, phase = 0.0f;
    uint32_t halfCycle = 0;
};

// Which colour layers of the drawn geometry stand in for roles 0 and 1
// (-1: the geometry's own assignment).
class Z3D_ColorLayerSelect final : public Z3D_ObjectModifier {
public:
    Z3D_ColorLayerSelect() : Z3D_ObjectModifier(KindColorLayerSelect) {}
    Z3D_ObjectModifier* Clone() const override;
    uint32_t GetRenderFlags() const override { return 0x80; }
    void SetParam(const Z3D_CommandRecord& record) override;
    void GetParam(Z3D_CommandRecord& record) override;
    // Each index at most the drawn geometry's last layer; none without layers.
    void Validate(Z3D_GeometricObject* object) override;
    bool Load(StreamReader& reader, void* context) override;

    int32_t layers[2] = {-1, -1};
};

// The geometric object's own record of its matrix's stretch, kept while it
// turns to face the camera.
class Z3D_StretchHolder final : public Z3D_ObjectModifier {
public:
    Z3D_StretchHolder() : Z3D_ObjectModifier(KindStretchHolder) {}
    float stretch[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// A new attachment of a kind stored with visuals, with its defaults; null
// for any other kind.
Z3D_ObjectModifier* Z3D_CreateObjectModifier(uint32_t kind);
