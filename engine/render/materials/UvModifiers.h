#pragma once

// A material's texture-coordinate block: a chain of up to ten UV modifiers
// applied in order, optionally on coordinates projected from positions.
// On the CPU the chain composes into a 2 x 4 matrix; for the draw-time
// evaluation it packs into a slot of the pass's transform block.

#include <cstdint>

#include "core/math/Matrix4.h"

class StreamReader;
class Z3D_TransformBlock;
struct Z3D_PassPacket;

class Z3D_UVModifier {
public:
    enum Type : uint32_t {
        Translation = 1,
        Scale = 2,
        Rotation = 3,
        TileAnimation = 4,
        Sinus = 5,
        SinusRotation = 6,
        SinusScale = 7,
    };
    static constexpr uint32_t NoStamp = 0xFFFFFFFFu;

    virtual ~Z3D_UVModifier() = default;
    virtual uint32_t GetFlags() const { return 2; }
    // Advances once per frame stamp, then composes its transform after m.
    void Apply(float dt, uint32_t stamp, float m[2][4]);
    const char* GetName() const;
    virtual void Reset() = 0;
    virtual void SetDefaults() = 0;
    virtual Z3D_UVModifier* Clone() const = 0;
    // The record after the name; false when the data ends early.
    bool Load(StreamReader& reader);
    // The eight record words of the draw-time evaluation.
    virtual void PackRecord(float words[8]) const = 0;

    // A new modifier of the type name (exact case); null for another name.
    static Z3D_UVModifier* Create(const char* name);
    static const char* TypeName(uint32_t type);

    uint32_t enabled = 1;
    uint32_t type = 0;
    uint32_t stamp = NoStamp;

protected:
    explicit Z3D_UVModifier(uint32_t t) : type(t) {}
    virtual void Advance(float dt) = 0;
    // T = [[a, b, x], [c, d, y]].
    virtual void Transform(float t[2][3]) const = 0;
    virtual bool LoadFields(StreamReader& reader, uint32_t version) = 0;
};

struct Z3D_UVTranslation final : Z3D_UVModifier {
    float speedU = 0, speedV = 0;
    uint32_t mode = 0;
    float offsetU = 0, offsetV = 0;
    Z3D_UVTranslation() : Z3D_UVModifier(Translation) { Reset(); }
    uint32_t GetFlags() const override { return (mode & 3) ? 2 : 0; }
    void Reset() override;
    void SetDefaults() override;
    Z3D_UVModifier* Clone() const override { return new Z3D_UVTranslation(*this); }
    void PackRecord(float w[8]) const override;

protected:
    void Advance(float dt) override;
    void Transform(float t[2][3]) const override;
    bool LoadFields(StreamReader& r, uint32_t v) override;
};

struct Z3D_UVScale final : Z3D_UVModifier {
    float scaleU = 1, scaleV = 1, pivotU = 0, pivotV = 0;
    uint32_t flags = 0;
    Z3D_UVScale() : Z3D_UVModifier(Scale) {}
    uint32_t GetFlags() const override { return flags; }
    void Reset() override {}
    void SetDefaults() override;
    Z3D_UVModifier* Clone() const override { return new Z3D_UVScale(*this); }
    void PackRecord(float w[8]) const override;

protected:
    void Advance(float) override {}
    void Transform(float t[2][3]) const override;
    bool LoadFields(StreamReader& r, uint32_t v) override;
};

struct Z3D_UVRotation final : Z3D_UVModifier {
    float angle = 0, pivotU = 0, pivotV = 0;
    uint32_t flags = 0;
    float current = 0, sine = 0, cosine = 1;
    Z3D_UVRotation() : Z3D_UVModifier(Rotation) { Reset(); }
    uint32_t GetFlags() const override { return (flags & 1) ? 2 : 0; }
    void Reset() override;
    void SetDefaults() override;
    Z3D_UVModifier* Clone() const override { return new Z3D_UVRotation(*this); }
    void PackRecord(float w[8]) const override;

protected:
    void Advance(float dt) override;
    void Transform(float t[2][3]) const override;
    bool LoadFields(StreamReader& r, uint32_t v) override;
};

struct Z3D_UVTileAnimation final : Z3D_UVModifier {
    uint16_t columns = 4, rows = 4;
    float frameRate = 2.0f;
    float timer = 0, scaleU = 0.25f, scaleV = 0.25f, offsetU = 0, offsetV = 1, stepU = 0.25f, stepV = 0.25f;
    Z3D_UVTileAnimation() : Z3D_UVModifier(TileAnimation) { Reset(); }
    void Reset() override;
    void SetDefaults() override;
    Z3D_UVModifier* Clone() const override { return new Z3D_UVTileAnimation(*this); }
    void PackRecord(float w[8]) const override;

protected:
    void Advance(float dt) override;
    void Transform(float t[2][3]) const override;
    bool LoadFields(StreamReader& r, uint32_t v) override;
};

struct Z3D_UVSinus final : Z3D_UVModifier {
    float amplitudeU = 1, frequencyU = 1, amplitudeV = 1, frequencyV = 1;
    float time = 0, offsetU = 0, offsetV = 0;
    Z3D_UVSinus() : Z3D_UVModifier(Sinus) {}
    void Reset() override { time = offsetU = offsetV = 0; }
    void SetDefaults() override;
    Z3D_UVModifier* Clone() const override { return new Z3D_UVSinus(*this); }
    void PackRecord(float w[8]) const override;

protected:
    void Advance(float dt) override;
    void Transform(float t[2][3]) const override;
    bool LoadFields(StreamReader& r, uint32_t v) override;
};

struct Z3D_UVSinusRotation final : Z3D_UVModifier {
    float amplitude = 1, frequency = 1, pivotU = 0.5f, pivotV = 0.5f;
    float time = 0, current = 0, sine = 0, cosine = 1;
    Z3D_UVSinusRotation() : Z3D_UVModifier(SinusRotation) {}
    void Reset() override;
    void SetDefaults() override;
    Z3D_UVModifier* Clone() const override { return new Z3D_UVSinusRotation(*this); }
    void PackRecord(float w[8]) const override;

protected:
    void Advance(float dt) override;
    void Transform(float t[2][3]) const override;
    bool LoadFields(StreamReader& r, uint32_t v) override;
};

struct Z3D_UVSinusScale final : Z3D_UVModifier {
    float amplitudeU = 1, amplitudeV = 1, frequencyU = 1, frequencyV = 1, pivotU = 0, pivotV = 0;
    float time = 0, scaleU = 1, scaleV = 1;
    Z3D_UVSinusScale() : Z3D_UVModifier(SinusScale) {}
    void Reset() override { time = 0, scaleU = scaleV = 1; }
    void SetDefaults() override;
    Z3D_UVModifier* Clone() const override { return new Z3D_UVSinusScale(*this); }
    void PackRecord(float w[8]) const override;

protected:
    void Advance(float dt) override;
    void Transform(float t[2][3]) const override;
    bool LoadFields(StreamReader& r, uint32_t v) override;
};

// What a projected block is built from (each null: identity).
struct Z3D_UVProjectionInputs {
    const mth::Matrix4* world = nullptr;
    const mth::Matrix4* view = nullptr;
    const mth::Matrix4* bone = nullptr;  // the bone's world matrix
    float factor = 1.0f;                 // camera scale x over the viewport centre
};

class Z3D_UVTransform {
public:
    static constexpr uint32_t MaxModifiers = 10;
    static constexpr uint32_t Dirty = 1, Animated = 2;
    static constexpr uint32_t ProjectedFlag = 128;

    Z3D_UVTransform() { Reset(); }
    ~Z3D_UVTransform() { ClearModifiers(); }
    Z3D_UVTransform(const Z3D_UVTransform&) = delete;
    Z3D_UVTransform& operator=(const Z3D_UVTransform&) = delete;

    void Reset();
    void ClearModifiers();
    void CopyFrom(const Z3D_UVTransform& source);
    Z3D_UVModifier* FindModifier(uint32_t type, bool restart);
    void AddModifier(const char* name);
    uint32_t GetFlags() const;
    bool SetParam(uint32_t id, float value);
    bool SetParam2(uint32_t id, float a, float b);
    bool SetIntParam(uint32_t id, int32_t value);
    // The stored block; false (the block keeps what it read) when the data
    // ends early, names an unknown modifier or more than the block holds.
    bool Load(StreamReader& reader);
    // Into slot i of the pass's transform block, as many modifiers as the
    // slot has room for.
    void Pack(Z3D_TransformBlock& block, uint32_t slot) const;
    void Update(float dt, uint32_t stamp, const Z3D_UVProjectionInputs& in);
    mth::Matrix4 GetProjectionBase(const Z3D_UVProjectionInputs& in) const;
    mth::Matrix4 BuildProjection(const mth::Matrix4& base, float factor) const;
    void ResetModifiers();

    uint32_t flags = 0;
    float matrix[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    float projectionColumn[4] = {0, 0, 0, 0};
    uint8_t mode = 0, projection = 0, bone = 0, count = 0;
    Z3D_UVModifier* modifiers[MaxModifiers] = {};
};

// Packs the block into transform slot `slot` of the packet, raising the
// packet's used slot count to it; nothing without a transform area or past
// its slots.
void Z3D_SetTexCoordTransform(Z3D_PassPacket& packet, const Z3D_UVTransform& uv, uint32_t slot);
// Every used slot projected from a bone takes that bone's world matrix
// (its rigid inverse goes into the slot's matrix); a bone index past the
// skeleton's leaves the slot as it is.
void Z3D_RefreshBoneProjections(Z3D_TransformBlock& block, const mth::Matrix4* boneWorlds, uint32_t boneCount);

// A block evaluated for one drawn object: the frame's step and stamp and
// what its projection is built from.
struct Z3D_UVEvaluation {
    float dt = 0.0f;
    uint32_t stamp = 0;
    Z3D_UVProjectionInputs inputs;
};

// Up to four blocks (null: not given) into vertex registers 47 on (two a
// block) and boolean registers 10 on (projected blocks) of the global
// device. An animated or dirty block is evaluated first. The upload covers
// the blocks up to the last one given; a gap keeps what an earlier call
// left in its entry.
void Z3D_SetUVModifierConstants(const Z3D_UVEvaluation& object, Z3D_UVTransform* m1, Z3D_UVTransform* m2 = nullptr,
                                Z3D_UVTransform* m3 = nullptr, Z3D_UVTransform* m4 = nullptr);
