#pragma once

// Texture-coordinate transforms of a material pass: per slot a list of
// animation operations driven by the shader time, optionally on coordinates
// generated from positions. The block is one piece of memory (header, slots,
// then each slot's matrix and operation entries) that the pass packet holds.

#include <cstddef>
#include <cstdint>

#include "core/math/Matrix4.h"

// The renderer's shader time: seconds, mirrored into four equal floats.
struct Z3D_ShaderTime {
    float seconds = 0.0f;
    float vector[4] = {0, 0, 0, 0};
    void Advance(float frameTime);
    void Reset();
};

// The renderer's one shader time, advanced at every frame end.
extern Z3D_ShaderTime g_Z3D_ShaderTime;

struct Z3D_TransformOp {
    float e[8];
};
static_assert(sizeof(Z3D_TransformOp) == 32);

struct Z3D_TransformSlotDesc {
    uint32_t operationCapacity = 0;
    uint32_t hasMatrix = 0;
};

struct Z3D_TransformSlot {
    static constexpr uint16_t None = 0xFFFF;
    static constexpr uint32_t MaxOperations = 8;

    float vector[4];  // the generated-coordinate vector of a non-zero kind
    uint8_t kinds[MaxOperations];
    uint8_t operationCapacity;
    uint8_t operationCount;
    uint8_t kind;  // bits 0-3 coordinate source, 4-7 plane selector
    uint8_t node;
    uint16_t matrixOffset;      // from the block start
    uint16_t operationsOffset;  // from the block start
    uint8_t reserved[16];

    uint32_t Source() const { return kind & 0xF; }
    uint32_t Plane() const { return kind >> 4; }
};
static_assert(sizeof(Z3D_TransformSlot) == 48);

// The two rows of a 2D affine transform: u' = r0.x u + r1.x v + r0.w,
// v' = r0.y u + r1.y v + r1.w, stored as R0 = (a, b, 0, c), R1 = (d, e, 0, f).
struct Z3D_UvRows {
    float r0[4] = {1, 0, 0, 0};
    float r1[4] = {0, 1, 0, 0};
};

// The constants a block uploads: vertex registers 46-52, booleans 10-12.
struct Z3D_TransformConstants {
    static constexpr uint32_t FirstRegister = 46;
    static constexpr uint32_t FirstBoolean = 10;
    float registers[7][4];
    int32_t booleans[3];
};

// Where the generated coordinates of a slot come from at draw time.
struct Z3D_TransformInputs {
    const mth::Matrix4* world = nullptr;       // the object's world transform
    const mth::Matrix4* viewSecond = nullptr;  // the pass view's second matrix
    float projectionScale = 1.0f;
    float time = 0.0f;
};

class Z3D_TransformBlock {
public:
    static constexpr uint32_t MaxUploadedSlots = 3;
    static constexpr uint32_t FlagNode = 1u << 16;
    static constexpr uint32_t FlagClassified = 1u << 17;
    static constexpr uint32_t FlagAnimated = 1u << 18;

    // Bytes a block of these slots needs.
    static size_t Size(uint32_t count, const Z3D_TransformSlotDesc* descs);
    // Lays the block out in memory of Size bytes (16-byte aligned).
    static Z3D_TransformBlock* Init(void* memory, uint32_t count, const Z3D_TransformSlotDesc* descs);

    uint32_t ActiveCount() const { return flags & 0xFF; }
    void SetActiveCount(uint32_t n) { flags = (flags & ~0xFFu) | (n & 0xFF); }
    uint32_t SlotCount() const { return (flags >> 8) & 0xFF; }
    Z3D_TransformSlot* Slot(uint32_t i);
    const Z3D_TransformSlot* Slot(uint32_t i) const;
    mth::Matrix4* SlotMatrix(uint32_t i);
    Z3D_TransformOp* SlotOperations(uint32_t i);
    const Z3D_TransformOp* SlotOperations(uint32_t i) const;

    void Reset();
    void ResetSlot(uint32_t i);
    void Classify();
    // The scene node's rigid inverse into the slot matrix.
    void SetNodeMatrix(uint32_t i, const mth::Matrix4& node);
    // The two uploaded rows of a slot (its vector updated for a non-zero kind).
    Z3D_UvRows EvaluateSlot(uint32_t i, const Z3D_TransformInputs& in);
    // Registers 46-52 and booleans 10-12; slots past the third are not uploaded.
    void ComputeConstants(const Z3D_TransformInputs& in, Z3D_TransformConstants* out);
    // Sends ComputeConstants to the global device (seven registers, three
    // booleans).
    void UploadAll(const Z3D_TransformInputs& in);
    // One slot as upload slot `index` (0-2): registers 47 + 2 index and
    // 48 + 2 index, boolean 10 + index, and register 46 when its kind is
    // non-zero.
    void UploadSlot(uint32_t slot, uint32_t index, const Z3D_TransformInputs& in);

    uint32_t flags;
    uint16_t slotOffset;
    uint16_t reserved[5];
};
static_assert(sizeof(Z3D_TransformBlock) == 16);

// The operation transform of a list of operations at time t.
Z3D_UvRows Z3D_EvaluateUvOperations(const uint8_t* kinds, const Z3D_TransformOp* ops, uint32_t count, float t);
