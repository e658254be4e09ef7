/*
 * Evaluates animated texture-coordinate transforms and sends them to the device as vertex shader
 * constants. A block is one piece of memory whose slots find their matrix and operations through
 * offsets. EvaluateSlot folds a slot's operations into one 2D affine transform and, for a
 * generated source, combines it with a matrix so that the rows apply to positions. Set up a block
 * with Init, fill in slots and the active count, then call Classify: ComputeConstants writes
 * identity rows unless Classify has marked the block as animated. UploadSlot does not look at that
 * mark.
 */
#include "render/device/UvTransform.h"

#include <cmath>
#include <cstring>

#include "render/device/Device.h"

// Evaluation does not read this global; the time comes in through Z3D_TransformInputs or as an
// argument.
Z3D_ShaderTime g_Z3D_ShaderTime;

void Z3D_ShaderTime::Advance(float frameTime) {
    seconds += frameTime;
    for (float& v : vector) v = seconds;
}

void Z3D_ShaderTime::Reset() {
    seconds = 0.0f;
    for (float& v : vector) v = 0.0f;
}

namespace {

// u' = a u + d v + c, v' = b u + e v + f.
struct Affine {
    float a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};

// op after m.
Affine Then(const Affine& m, const Affine& op) {
    Affine r;
    r.a = op.a * m.a + op.d * m.b;
    r.d = op.a * m.d + op.d * m.e;
    r.c = op.a * m.c + op.d * m.f + op.c;
    r.b = op.b * m.a + op.e * m.b;
    r.e = op.b * m.d + op.e * m.e;
    r.f = op.b * m.c + op.e * m.f + op.f;
    return r;
}

// The offsets are chosen so that (cx, cy) maps to itself. A quarter turn about (0.5, 0.5) gives c
// = 0 and f = 1, so (u, v) becomes (v, 1 - u).
Affine Rotation(float angle, float cx, float cy) {
    const float co = std::cos(angle), si = std::sin(angle);
    Affine r;
    r.a = co;
    r.d = si;
    r.c = cx - co * cx - si * cy;
    r.b = -si;
    r.e = co;
    r.f = cy + si * cx - co * cy;
    return r;
}

// Truncates towards zero, so the sign is kept: -1.25 gives -0.25, not 0.75.
float Fract(float x) { return x - std::trunc(x); }

// Builds the transform of one operation from its eight parameters. An unknown kind returns false
// and leaves out untouched, and callers then skip the entry.
bool Operation(uint8_t kind, const float* e, float t, Affine* out) {
    Affine r;
    switch (kind) {
    case 1:
        // The factor 1 + (t - 1) * e[2] blends between a fixed and a timed value: e[2] = 0 gives
        // the constant e[0], e[2] = 1 gives e[0] * t. Kinds 2 and 3 use the same form.
        r.c = e[0] * (1 + (t - 1) * e[2]);
        r.f = e[1] * (1 + (t - 1) * e[3]);
        break;
    case 2: {
        const float k = 1 + (t - 1) * e[6];
        const float sx = e[2] + e[0] * k, sy = e[3] + e[1] * k;
        r.a = sx;
        // Subtracting sx * e[4] keeps the point (e[4], e[5]) in place while the rest scales around
        // it. With sx = 2 and e[4] = 0.5 the offset is -0.5, and u = 0.5 maps to 0.5.
        r.c = e[4] - sx * e[4];
        r.e = sy;
        r.f = e[5] - sy * e[5];
        break;
    }
    case 3:
        r = Rotation((1 + (t - 1) * e[4]) * e[0] + e[1], e[2], e[3]);
        break;
    case 4: {
        // Truncation makes the offsets jump in whole steps rather than slide. With e = (8, 8,
        // 0.125, 0.25) and t = 0.7, frame is 5, x is 0.625 and y is 1.25, which gives c = 0.25 and
        // f = 1 - 0.125 = 0.875.
        const float frame = std::trunc(e[0] * t);
        const float x = Fract(frame * e[2]);
        const float y = (e[1] * x + (e[0] < 0 ? e[1] : 0.0f)) * e[3];
        r.a = e[3];
        r.c = Fract(y);
        r.e = e[2];
        r.f = 1 - e[2] * std::trunc(y);
        break;
    }
    case 5:
        // Swings around zero: e[0] and e[1] are the amplitudes, e[2] and e[3] the angular speeds
        // in radians per unit of t.
        r.c = e[0] * std::sin(e[2] * t);
        r.f = e[1] * std::sin(e[3] * t);
        break;
    case 6:
        // The angle swings between -e[3] and e[3], starting from phase e[2], about the centre
        // (e[0], e[1]).
        r = Rotation(e[3] * std::sin(e[4] * t + e[2]), e[0], e[1]);
        break;
    case 7: {
        // The scales are pure sines, so they pass through zero and turn negative, which mirrors
        // the coordinates about (e[0], e[1]).
        const float p = e[4] * std::sin(e[6] * t + e[2]), q = e[5] * std::sin(e[7] * t + e[3]);
        r.a = p;
        r.c = e[0] - p * e[0];
        r.e = q;
        r.f = e[1] - q * e[1];
        break;
    }
    case 8:
        // A transform given directly; e[2] and e[6] are not read.
        r.a = e[0];
        r.b = e[1];
        r.c = e[3];
        r.d = e[4];
        r.e = e[5];
        r.f = e[7];
        break;
    default:
        return false;
    }
    *out = r;
    return true;
}

Z3D_UvRows ToRows(const Affine& m) {
    Z3D_UvRows rows;
    // Each row holds the factors of one output: u' is r0 dotted with (u, v, 0, 1), and v' is r1
    // dotted with the same vector.
    const float r0[4] = {m.a, m.d, 0, m.c}, r1[4] = {m.b, m.e, 0, m.f};
    std::memcpy(rows.r0, r0, sizeof r0);
    std::memcpy(rows.r1, r1, sizeof r1);
    return rows;
}

constexpr float kDiagonalA[3] = {0.70710677f, -0.70710677f, 0.0f};
constexpr float kDiagonalB[3] = {0.57735f, -0.57735f, 0.57735f};

// Component of row i of m along the plane's axis (0 or 1).
float Along(const mth::Matrix4& m, int row, uint32_t plane, int axis) {
    static const int kAxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    // Planes 0, 1 and 2 pick the column pairs yz, xz and xy. Higher selectors project the row onto
    // the two fixed diagonal directions instead.
    if (plane < 3) return m.m[row][kAxes[plane][axis]];
    const float* d = axis == 0 ? kDiagonalA : kDiagonalB;
    return m.m[row][0] * d[0] + m.m[row][1] * d[1] + m.m[row][2] * d[2];
}

}  // namespace

// Entry 0 is applied first. With no valid entry the result is the identity.
Z3D_UvRows Z3D_EvaluateUvOperations(const uint8_t* kinds, const Z3D_TransformOp* ops, uint32_t count, float t) {
    Affine m;
    for (uint32_t i = 0; i < count; ++i) {
        Affine op;
        if (Operation(kinds[i], ops[i].e, t, &op)) m = Then(m, op);
    }
    return ToRows(m);
}

// Must count the same space that Init hands out, including operation entries beyond MaxOperations.
// One slot without a matrix and with 2 operations needs 16 + 48 + 64 = 128 bytes.
size_t Z3D_TransformBlock::Size(uint32_t count, const Z3D_TransformSlotDesc* descs) {
    size_t size = sizeof(Z3D_TransformBlock) + sizeof(Z3D_TransformSlot) * count;
    for (uint32_t i = 0; i < count; ++i)
        size += sizeof(Z3D_TransformOp) * descs[i].operationCapacity + (descs[i].hasMatrix ? sizeof(mth::Matrix4) : 0);
    return size;
}

Z3D_TransformBlock* Z3D_TransformBlock::Init(void* memory, uint32_t count, const Z3D_TransformSlotDesc* descs) {
    auto* block = static_cast<Z3D_TransformBlock*>(memory);
    // Clears the header and slots; the matrices and usable operations behind them are set by
    // ResetSlot. The active count therefore starts at 0 and the caller has to set it.
    std::memset(memory, 0, sizeof(Z3D_TransformBlock) + sizeof(Z3D_TransformSlot) * count);
    // The slot count lives in bits 8 to 15, so count may be at most 255.
    block->flags = (count & 0xFF) << 8;
    block->slotOffset = sizeof(Z3D_TransformBlock);
    // Matrices first so that they keep the 16-byte alignment of the block.
    size_t at = sizeof(Z3D_TransformBlock) + sizeof(Z3D_TransformSlot) * count;
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_TransformSlot* s = block->Slot(i);
        const uint32_t capacity = descs[i].operationCapacity < Z3D_TransformSlot::MaxOperations
                                      ? descs[i].operationCapacity
                                      : Z3D_TransformSlot::MaxOperations;
        s->operationCapacity = uint8_t(capacity);
        s->matrixOffset = Z3D_TransformSlot::None;
        s->operationsOffset = Z3D_TransformSlot::None;
        if (descs[i].hasMatrix) {
            // Offsets are 16 bits wide and 0xFFFF stands for none, so every part has to start
            // below that offset.
            s->matrixOffset = uint16_t(at);
            at += sizeof(mth::Matrix4);
        }
        if (descs[i].operationCapacity) {
            s->operationsOffset = uint16_t(at);
            // Advances by the requested capacity, not the limited one, to stay in step with Size.
            at += sizeof(Z3D_TransformOp) * descs[i].operationCapacity;
        }
        // Has to come after the capacity and both offsets are stored, since ResetSlot uses them to
        // find what to clear.
        block->ResetSlot(i);
    }
    return block;
}

Z3D_TransformSlot* Z3D_TransformBlock::Slot(uint32_t i) {
    // Addressing is relative to the block, so its bytes can be moved as a whole. The index is not
    // checked here.
    return reinterpret_cast<Z3D_TransformSlot*>(reinterpret_cast<uint8_t*>(this) + slotOffset) + i;
}

const Z3D_TransformSlot* Z3D_TransformBlock::Slot(uint32_t i) const {
    return const_cast<Z3D_TransformBlock*>(this)->Slot(i);
}

mth::Matrix4* Z3D_TransformBlock::SlotMatrix(uint32_t i) {
    const uint16_t off = Slot(i)->matrixOffset;
    return off == Z3D_TransformSlot::None ? nullptr
                                          : reinterpret_cast<mth::Matrix4*>(reinterpret_cast<uint8_t*>(this) + off);
}

Z3D_TransformOp* Z3D_TransformBlock::SlotOperations(uint32_t i) {
    const uint16_t off = Slot(i)->operationsOffset;
    return off == Z3D_TransformSlot::None ? nullptr
                                          : reinterpret_cast<Z3D_TransformOp*>(reinterpret_cast<uint8_t*>(this) + off);
}

const Z3D_TransformOp* Z3D_TransformBlock::SlotOperations(uint32_t i) const {
    return const_cast<Z3D_TransformBlock*>(this)->SlotOperations(i);
}

// Empties the slot but keeps its layout: capacity and offsets stay, so it can be filled again.
void Z3D_TransformBlock::ResetSlot(uint32_t i) {
    Z3D_TransformSlot* s = Slot(i);
    if (mth::Matrix4* m = SlotMatrix(i)) *m = mth::Matrix4::Identity();
    std::memset(s->vector, 0, sizeof s->vector);
    std::memset(s->kinds, 0, sizeof s->kinds);
    s->operationCount = 0;
    s->kind = 0;
    if (Z3D_TransformOp* ops = SlotOperations(i)) std::memset(ops, 0, sizeof(Z3D_TransformOp) * s->operationCapacity);
}

void Z3D_TransformBlock::Reset() {
    SetActiveCount(0);
    flags &= ~FlagNode;
    for (uint32_t i = 0; i < SlotCount(); ++i) ResetSlot(i);
    flags &= ~FlagClassified;
}

void Z3D_TransformBlock::Classify() {
    flags &= ~(FlagNode | FlagAnimated);
    // The active count is set independently of the slot count, so it is limited here before slots
    // are read.
    const uint32_t active = ActiveCount() < SlotCount() ? ActiveCount() : SlotCount();
    for (uint32_t i = 0; i < active; ++i) {
        const Z3D_TransformSlot* s = Slot(i);
        if (s->Source() == 1) flags |= FlagNode;
        // A non-zero kind counts as animated even without operations, because its rows depend on
        // matrices passed in at draw time.
        if (s->operationCount != 0 || s->kind != 0) flags |= FlagAnimated;
    }
    flags |= FlagClassified;
}

void Z3D_TransformBlock::SetNodeMatrix(uint32_t i, const mth::Matrix4& node) {
    mth::Matrix4* m = SlotMatrix(i);
    if (m == nullptr) return;
    *m = mth::MTH_Matrix4InvertOrtho(node);
    // Forces the last column to (0, 0, 0, 1) and keeps the translation in row 3. A slot without a
    // matrix was already skipped above.
    for (int r = 0; r < 3; ++r) m->m[r][3] = 0.0f;
    m->m[3][3] = 1.0f;
}

Z3D_UvRows Z3D_TransformBlock::EvaluateSlot(uint32_t i, const Z3D_TransformInputs& in) {
    Z3D_TransformSlot* s = Slot(i);
    // Limits the count to the entries the slot has room for, so a larger operationCount cannot
    // read past them.
    const uint32_t count = s->operationCount < s->operationCapacity ? s->operationCount : s->operationCapacity;
    const Z3D_TransformOp* ops = SlotOperations(i);
    Affine m;
    for (uint32_t k = 0; k < count && ops; ++k) {
        Affine op;
        if (Operation(s->kinds[k], ops[k].e, in.time, &op)) m = Then(m, op);
    }
    const uint32_t source = s->Source();
    // Source 0 transforms the mesh's own coordinates, so no matrix takes part and s->vector keeps
    // its old value.
    if (source == 0) return ToRows(m);

    mth::Matrix4 src = mth::Matrix4::Identity();
    const mth::Matrix4 identity = mth::Matrix4::Identity();
    const mth::Matrix4& world = in.world ? *in.world : identity;
    // Source 1 without a slot matrix, and sources above 3, fall through with src as the identity.
    if (source == 1 && SlotMatrix(i)) {
        src = *SlotMatrix(i);
    } else if (source == 2) {
        mth::MTH_Matrix4Mul(src, world, in.viewSecond ? *in.viewSecond : identity);
    } else if (source == 3) {
        src = world;
    }
    const float scale = source == 2 ? in.projectionScale : 1.0f;
    // Generated (pu, pv) of a position: pu = sum p_r * A_r, pv = sum p_r * B_r (p_3 = 1).
    Z3D_UvRows rows;
    // Feeds the generated pair through the affine part, row by row. For kind 0x23 (source 3, plane
    // 2), no world matrix and a u shift of 0.5, r0 ends as (1, 0, 0, 0.5) and r1 as (0, 1, 0, 0).
    for (int r = 0; r < 4; ++r) {
        const float A = Along(src, r, s->Plane(), 0) * scale, B = Along(src, r, s->Plane(), 1) * scale;
        rows.r0[r] = m.a * A + m.d * B;
        rows.r1[r] = m.b * A + m.e * B;
    }
    // The offsets go into the fourth component alone, which is multiplied by p_3 = 1; they are not
    // affected by the projection scale.
    rows.r0[3] += m.c;
    rows.r1[3] += m.f;
    // Stores the first column of the source matrix, unscaled, for the callers to upload once this
    // returns.
    for (int r = 0; r < 3; ++r) s->vector[r] = src.m[r][0];
    s->vector[3] = 1.0f;
    return rows;
}

void Z3D_TransformBlock::ComputeConstants(const Z3D_TransformInputs& in, Z3D_TransformConstants* out) {
    static const float kIdentity0[4] = {1, 0, 0, 0}, kIdentity1[4] = {0, 1, 0, 0};
    // Defaults are written first, so unused slots and blocks that are not animated still yield a
    // complete, valid set.
    std::memcpy(out->registers[0], kIdentity0, sizeof kIdentity0);
    for (uint32_t i = 0; i < MaxUploadedSlots; ++i) {
        std::memcpy(out->registers[1 + 2 * i], kIdentity0, sizeof kIdentity0);
        std::memcpy(out->registers[2 + 2 * i], kIdentity1, sizeof kIdentity1);
        out->booleans[i] = 0;
    }
    if (!(flags & FlagAnimated)) return;
    uint32_t active = ActiveCount() < SlotCount() ? ActiveCount() : SlotCount();
    if (active > MaxUploadedSlots) active = MaxUploadedSlots;
    bool vectorSet = false;
    for (uint32_t i = 0; i < active; ++i) {
        const Z3D_UvRows rows = EvaluateSlot(i, in);
        std::memcpy(out->registers[1 + 2 * i], rows.r0, sizeof rows.r0);
        std::memcpy(out->registers[2 + 2 * i], rows.r1, sizeof rows.r1);
        const Z3D_TransformSlot* s = Slot(i);
        out->booleans[i] = s->kind != 0 ? 1 : 0;
        // There is one vector register for the three slots, so the first slot with a non-zero kind
        // supplies it.
        if (s->kind != 0 && !vectorSet) {
            std::memcpy(out->registers[0], s->vector, sizeof s->vector);
            vectorSet = true;
        }
    }
}

void Z3D_TransformBlock::UploadAll(const Z3D_TransformInputs& in) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    Z3D_TransformConstants c{};
    ComputeConstants(in, &c);
    d->SetVertexShaderConstants(Z3D_TransformConstants::FirstRegister, c.registers[0], 7);
    const BOOL b[MaxUploadedSlots] = {c.booleans[0], c.booleans[1], c.booleans[2]};
    d->SetVertexShaderConstantsB(Z3D_TransformConstants::FirstBoolean, b, MaxUploadedSlots);
}

void Z3D_TransformBlock::UploadSlot(uint32_t slot, uint32_t index, const Z3D_TransformInputs& in) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d || index >= MaxUploadedSlots || slot >= SlotCount()) return;
    // Must run before s->vector is uploaded, as the evaluation refreshes it.
    const Z3D_UvRows rows = EvaluateSlot(slot, in);
    const float both[8] = {rows.r0[0], rows.r0[1], rows.r0[2], rows.r0[3], rows.r1[0], rows.r1[1], rows.r1[2], rows.r1[3]};
    d->SetVertexShaderConstants(Z3D_TransformConstants::FirstRegister + 1 + 2 * index, both, 2);
    const Z3D_TransformSlot* s = Slot(slot);
    // Register 46 is shared by the upload slots, so with several such calls the last one with a
    // non-zero kind decides its content.
    if (s->kind != 0) d->SetVertexShaderConstants(Z3D_TransformConstants::FirstRegister, s->vector, 1);
    const BOOL generated = s->kind != 0 ? TRUE : FALSE;
    d->SetVertexShaderConstantsB(Z3D_TransformConstants::FirstBoolean + index, &generated, 1);
}
