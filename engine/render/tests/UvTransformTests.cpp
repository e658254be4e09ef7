/*
 * Checks how a slot's texture coordinate operations turn into two shader rows, and how those rows
 * reach vertex registers 46-52 and booleans 10-12. The first tests evaluate operations directly
 * and apply the rows on the CPU. The next lay out a transform block in memory the test owns and
 * inspect its offsets, matrices and constants; the last upload to a device and read the registers
 * back. Tests with active slots fill them, set the active count, classify, and then compute or
 * upload.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DeviceKit.h"
#include "render/device/UvTransform.h"

namespace {

// Applies uploaded rows to (u, v) the way the vertex shader does.
void Apply(const Z3D_UvRows& r, float u, float v, float* ou, float* ov) {
    *ou = r.r0[0] * u + r.r0[1] * v + r.r0[3];
    *ov = r.r1[0] * u + r.r1[1] * v + r.r1[3];
}

// Evaluates a single operation at time t. The operation starts zeroed, so parameters left out
// count as 0; e must not hold more values than op.e, since the copy checks no bound.
Z3D_UvRows One(uint8_t kind, std::vector<float> e, float t) {
    Z3D_TransformOp op{};
    for (size_t i = 0; i < e.size(); ++i) op.e[i] = e[i];
    return Z3D_EvaluateUvOperations(&kind, &op, 1, t);
}

TEST(UvTransform, OperationsMoveCoordinatesAsTheTableSays) {
    struct Case {
        const char* what;
        uint8_t kind;
        std::vector<float> e;
        float t, u, v, expectU, expectV;
    };
    const float s = std::sin(1.0f), c = std::cos(1.0f);
    const Case cases[] = {
        {"static translation", 1, {0.25f, 0.5f, 0, 0}, 7, 0.1f, 0.2f, 0.35f, 0.7f},
        {"translation in time", 1, {0.25f, 0.5f, 1, 1}, 3, 0, 0, 0.75f, 1.5f},
        {"scale about a centre", 2, {2, 2, 0, 0, 0.5f, 0.5f, 0}, 0, 1, 0, 1.5f, -0.5f},
        {"rotation by one radian", 3, {1, 0, 0, 0, 0}, 5, 1, 0, c, -s},
        {"sinus", 5, {0.5f, 0.25f, 1, 2}, 0.5f, 0, 0, 0.5f * std::sin(0.5f), 0.25f * std::sin(1.0f)},
        {"sinus scale", 7, {0, 0, 0, 0, 2, 3, 1, 1}, 1.5707964f, 1, 1, 2, 3},
        {"matrix rows", 8, {2, 0, 9, 0.5f, 0, 3, 9, 0.25f}, 0, 1, 1, 2.5f, 3.25f},
        {"unknown kinds are skipped", 42, {9, 9, 9, 9}, 1, 0.3f, 0.4f, 0.3f, 0.4f},
        // Frame trunc(-2 * 1.2) = -2, x = fract(-2 * 0.25) = -0.5, y = (1 * -0.5 + 1) * 1 = 0.5.
        {"tile animation with a negative rate", 4, {-2, 1, 0.25f, 1}, 1.2f, 0, 0, 0.5f, 1},
    };
    for (const Case& k : cases) {
        float u = 0, v = 0;
        Apply(One(k.kind, k.e, k.t), k.u, k.v, &u, &v);
        EXPECT_NEAR(u, k.expectU, 1e-5f) << k.what;
        EXPECT_NEAR(v, k.expectV, 1e-5f) << k.what;
    }
}

TEST(UvTransform, OperationZeroActsFirst) {
    const uint8_t kinds[2] = {2, 1};  // scale by 2 about 0, then move by 1
    Z3D_TransformOp ops[2] = {};
    ops[0].e[0] = ops[0].e[1] = 2;
    ops[1].e[0] = 1;
    float u = 0, v = 0;
    Apply(Z3D_EvaluateUvOperations(kinds, ops, 2, 0), 1, 1, &u, &v);
    EXPECT_FLOAT_EQ(u, 3.0f);  // 1 * 2 + 1, not (1 + 1) * 2
    EXPECT_FLOAT_EQ(v, 2.0f);
}

// Owns the memory its transform block lives in. A copy's block pointer would still aim at the
// source's memory, so the tests build each one in place.
struct Block {
    explicit Block(std::vector<Z3D_TransformSlotDesc> d) : descs(std::move(d)) {
        // Rounds the byte size up to whole 16-byte chunks: the layout test's 384 bytes take 24.
        // The memory needs its final size before Init, because a later resize could move it away
        // from under the block pointer.
        memory.resize((Z3D_TransformBlock::Size(uint32_t(descs.size()), descs.data()) + 15) / 16);
        block = Z3D_TransformBlock::Init(memory.data(), uint32_t(descs.size()), descs.data());
    }
    struct alignas(16) Chunk {
        uint8_t b[16];
    };
    std::vector<Z3D_TransformSlotDesc> descs;
    std::vector<Chunk> memory;
    Z3D_TransformBlock* block;
};

// Slot 0 has two operations and a matrix, slot 1 neither, slot 2 three operations. The 16-byte
// header and three 48-byte slots end at 160, where the matrix starts; its 64 bytes lead to 224,
// and two operations of 32 bytes lead to 288.
TEST(UvTransform, BlockLaysOutSlotsMatricesAndOperations) {
    Block b({{2, 1}, {0, 0}, {3, 0}});
    EXPECT_EQ(Z3D_TransformBlock::Size(3, b.descs.data()), 16u + 3 * 48 + 2 * 32 + 64 + 3 * 32);
    EXPECT_EQ(b.block->SlotCount(), 3u);
    EXPECT_EQ(b.block->ActiveCount(), 0u);
    EXPECT_EQ(b.block->Slot(0)->matrixOffset, 160u);
    EXPECT_EQ(b.block->Slot(0)->operationsOffset, 224u);
    EXPECT_EQ(b.block->Slot(1)->matrixOffset, Z3D_TransformSlot::None);
    EXPECT_EQ(b.block->Slot(2)->operationsOffset, 288u);
    EXPECT_EQ(b.block->SlotMatrix(0)->m[1][1], 1.0f);
}

TEST(UvTransform, UploadOfNoActiveSlotIsIdentityAndThreeSlotsFillRegister52) {
    Block b({{1, 0}, {1, 0}, {1, 0}});
    Z3D_TransformConstants k;
    b.block->Classify();
    b.block->ComputeConstants({}, &k);
    const float id0[4] = {1, 0, 0, 0}, id1[4] = {0, 1, 0, 0};
    // Entry 0 is the vector for generated coordinates; slot i owns entries 1 + 2i and 2 + 2i. Odd
    // entries therefore expect an identity u row, and even ones after 0 a v row.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(k.registers[r][c], r == 0 || r % 2 ? id0[c] : id1[c]) << r;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k.booleans[i], 0);

    for (uint32_t i = 0; i < 3; ++i) {
        Z3D_TransformSlot* s = b.block->Slot(i);
        s->kinds[0] = 1;
        s->operationCount = 1;
        b.block->SlotOperations(i)->e[1] = float(i + 1);  // v moves by i + 1
    }
    b.block->SetActiveCount(3);
    b.block->Classify();
    EXPECT_TRUE(b.block->flags & Z3D_TransformBlock::FlagAnimated);
    b.block->ComputeConstants({}, &k);
    EXPECT_EQ(k.registers[6][3], 3.0f);  // register 52: the third slot's second row
    EXPECT_EQ(k.registers[6][1], 1.0f);
}

TEST(UvTransform, GeneratedCoordinatesProjectTheWorldPositionOnThePlane) {
    Block b({{0, 0}});
    Z3D_TransformSlot* s = b.block->Slot(0);
    s->kind = 3 | 2 << 4;  // the object's world transform, x and y
    b.block->SetActiveCount(1);
    b.block->Classify();
    mth::Matrix4 world = mth::Matrix4::Identity();
    world.m[3][0] = 5;
    world.m[3][1] = 7;
    Z3D_TransformInputs in;
    in.world = &world;
    Z3D_TransformConstants k;
    b.block->ComputeConstants(in, &k);
    // Local position (1, 2, 3) lies at world (6, 9, 3): u = 6, v = 9.
    const float p[4] = {1, 2, 3, 1};
    float u = 0, v = 0;
    // Generated rows take the whole position, unlike Apply with its two inputs. The fourth entry
    // is scaled by w = 1, so u = 1 + 5 and v = 2 + 7.
    for (int c = 0; c < 4; ++c) {
        u += k.registers[1][c] * p[c];
        v += k.registers[2][c] * p[c];
    }
    EXPECT_FLOAT_EQ(u, 6);
    EXPECT_FLOAT_EQ(v, 9);
    EXPECT_EQ(k.booleans[0], 1);
    EXPECT_EQ(k.registers[0][3], 1.0f);  // the slot's vector
}

// The node has no rotation, so its inverse just negates the translation: (2, 0, -4) becomes (-2,
// 0, 4).
TEST(UvTransform, NodeMatrixIsTheRigidInverse) {
    Block b({{0, 1}});
    mth::Matrix4 node = mth::Matrix4::Identity();
    node.m[3][0] = 2;
    node.m[3][2] = -4;
    b.block->SetNodeMatrix(0, node);
    const mth::Matrix4& m = *b.block->SlotMatrix(0);
    EXPECT_EQ(m.m[3][0], -2);
    EXPECT_EQ(m.m[3][2], 4);
    EXPECT_EQ(m.m[3][3], 1);
    EXPECT_EQ(m.m[0][3], 0);
    Z3D_ShaderTime time;
    time.Advance(0.5f);
    time.Advance(0.25f);
    EXPECT_EQ(time.vector[3], 0.75f);
    time.Reset();
    EXPECT_EQ(time.seconds, 0);
}

class UvUpload : public devicekit::BareDeviceTest {
protected:
    std::vector<float> Registers(uint32_t first, uint32_t count) { return devicekit::VertexConstants(device, first, count); }
    std::vector<BOOL> Booleans(uint32_t first, uint32_t count) {
        std::vector<BOOL> v(count);
        device->D3D()->GetVertexShaderConstantB(first, v.data(), count);
        return v;
    }
    // Registers 46-52 and booleans 10-12 hold values no upload makes.
    void Stale() {
        std::vector<float> f(28, 7.0f);
        device->SetVertexShaderConstants(46, f.data(), 7);
        const BOOL on[3] = {TRUE, TRUE, TRUE};
        device->SetVertexShaderConstantsB(10, on, 3);
    }
};

TEST_F(UvUpload, ASlotGoesToItsUploadIndexAndTouchesRegister46OnlyWhenGenerated) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t index;
    };
    const Case cases[] = {
        {"plain slot as index 0", 0, 0},
        {"plain slot as index 2", 0, 2},
        {"generated slot as index 1", 3 | 2 << 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stale();
        // Slot number and upload index are independent: slot 1 goes to index 0, 1 or 2, though the
        // block has just two slots. Index 1, for example, writes registers 49 and 50.
        Block b({{1, 0}, {1, 0}});
        Z3D_TransformSlot* s = b.block->Slot(1);
        s->kind = c.kind;
        s->kinds[0] = 1;
        s->operationCount = 1;
        b.block->SlotOperations(1)->e[1] = 0.5f;  // v moves by 0.5
        mth::Matrix4 world = mth::Matrix4::Identity();
        world.m[3][0] = 5;
        Z3D_TransformInputs in;
        in.world = &world;
        b.block->UploadSlot(1, c.index, in);
        const Z3D_UvRows rows = b.block->EvaluateSlot(1, in);
        const std::vector<float> r = Registers(46, 7);
        for (uint32_t reg = 0; reg < 7; ++reg) {
            for (int k = 0; k < 4; ++k) {
                float expect = 7.0f;
                if (reg == 1 + 2 * c.index) expect = rows.r0[k];
                else if (reg == 2 + 2 * c.index) expect = rows.r1[k];
                else if (reg == 0 && c.kind) expect = s->vector[k];
                EXPECT_FLOAT_EQ(r[4 * reg + k], expect) << "register " << 46 + reg << " component " << k;
            }
        }
        // EvaluateSlot supplied the expected rows above, so this pins one value to a number known
        // beforehand.
        EXPECT_FLOAT_EQ(rows.r1[3], 0.5f);
        // The booleans start as TRUE: a plain slot has to write FALSE at its own index, while the
        // other two keep their value.
        const std::vector<BOOL> flags = Booleans(10, 3);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(flags[i] != 0, i == c.index ? c.kind != 0 : true) << "boolean " << 10 + i;
    }
}

TEST_F(UvUpload, UploadAllSendsTheComputedRegistersAndBooleans) {
    // Stale values go in first, so a register or boolean that UploadAll skips shows up, including
    // those of the inactive second slot and of the third position, for which this block has no
    // slot.
    Stale();
    Block b({{1, 0}, {1, 0}});
    b.block->Slot(0)->kinds[0] = 1;
    b.block->Slot(0)->operationCount = 1;
    b.block->SlotOperations(0)->e[0] = 0.25f;
    b.block->SetActiveCount(1);
    b.block->Classify();
    Z3D_TransformConstants k;
    b.block->ComputeConstants({}, &k);
    b.block->UploadAll({});
    const std::vector<float> r = Registers(46, 7);
    for (uint32_t reg = 0; reg < 7; ++reg)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(r[4 * reg + c], k.registers[reg][c]) << 46 + reg;
    EXPECT_FLOAT_EQ(r[4 * 1 + 3], 0.25f);
    const std::vector<BOOL> flags = Booleans(10, 3);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(flags[i], 0) << "boolean " << 10 + i;
}

}  // namespace
