// The effect visual: kinds and their data blocks, parameter commands, the
// frame update and the static index layouts.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceKit.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/Buffers.h"
#include "render/device/GeometryBuffers.h"
#include "render/visuals/EffectVisual.h"

namespace {

// The hooks below capture nothing, so they report through this global. It also outlives the
// effects, whose destruction may still call a hook.
std::vector<std::string> g_log;

// Replaces the hooks of kinds 2, 3, 4 and 6 with ones that write to the log, so a test can compare
// the exact order of calls. The kinds table is shared by the whole process, so it is saved before
// the change and put back afterwards; otherwise later tests would run with these hooks.
class EffectVisual : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_, Z3D_EffectKinds(), sizeof saved_);
        g_log.clear();
        for (uint16_t k : {2, 3, 4, 6}) {
            Z3D_EffectKindOps& ops = Z3D_EffectKinds()[k];
            ops.dataBytes = 16;
            // The first byte is logged before it is overwritten, which shows whether the block
            // came zeroed. The 7 written here lets a later tear-down show that it was handed the
            // same block.
            ops.setUp = [](void* d) {
                auto* b = static_cast<uint8_t*>(d);
                g_log.push_back("set up, first byte " + std::to_string(b[0]));
                b[0] = 7;
            };
            // The step is logged in tenths as a whole number, so 0.5 reads "update 5" and no float
            // formatting enters the comparison.
            ops.update = [](void*, float step) { g_log.push_back("update " + std::to_string(int(step * 10))); };
            ops.frameStep = [](void*) { g_log.push_back("frame"); };
            ops.tearDown = [](void* d) { g_log.push_back("tear down " + std::to_string(static_cast<uint8_t*>(d)[0])); };
        }
    }
    // An effect local to a test body is destroyed before this runs, so its last calls still find
    // the logging hooks.
    void TearDown() override { std::memcpy(Z3D_EffectKinds(), saved_, sizeof saved_); }
    // Seven entries, kinds 0 to 6; its size sets how much of the table is copied both ways.
    Z3D_EffectKindOps saved_[7];
};

// The old block is torn down before the new one is set up: the 9 written into kind 3's block comes
// back in "tear down 9", and kind 2 then starts from a first byte of 0. The tear-down hook is
// installed for kind 2 as well, yet leaving kind 2 does not call it, so the choice is made by kind
// and not by whether a hook is present.
TEST_F(EffectVisual, AKindChangeTearsDownKinds3And6AndSetsUpAZeroedBlock) {
    Z3D_EFFects effect;
    ASSERT_TRUE(effect.SetKind(3));
    static_cast<uint8_t*>(effect.KindData())[0] = 9;
    ASSERT_TRUE(effect.SetKind(2));
    EXPECT_EQ(g_log, (std::vector<std::string>{"set up, first byte 0", "tear down 9", "set up, first byte 0"}));
    EXPECT_EQ(effect.effectKind, 2);
    ASSERT_NE(effect.KindData(), nullptr);
    g_log.clear();
    ASSERT_TRUE(effect.SetKind(4));
    EXPECT_EQ(g_log, (std::vector<std::string>{"set up, first byte 0"})) << "kind 2 has no tear-down";
    // Changing to a kind without a block still succeeds, so callers must check KindData for null
    // and not rely on the result of SetKind.
    ASSERT_TRUE(effect.SetKind(5));
    EXPECT_EQ(effect.KindData(), nullptr) << "an unused kind gets no block";
    ASSERT_TRUE(effect.SetKind(6));
    g_log.clear();
}

// Kind 3 gets its time update first and its frame step second, and a step of 0 skips the update
// but not the frame step. Kinds 4 and 6 get the frame step alone, and kind 2 gets neither although
// both hooks are installed for it. In each case Update also carries the effect's box into the
// bounding volume.
TEST_F(EffectVisual, UpdatesStepKind3ByTimeAndFrameStepKinds346) {
    struct Row {
        uint16_t kind;
        float step;
        std::vector<std::string> log;
    } rows[] = {{3, 0.5f, {"update 5", "frame"}}, {3, 0, {"frame"}}, {4, 0.5f, {"frame"}}, {6, 1, {"frame"}}, {2, 1, {}}};
    for (const Row& row : rows) {
        Z3D_EFFects effect;
        ASSERT_TRUE(effect.SetKind(row.kind));
        effect.boxMin = {-2, -3, -4};
        effect.boxMax = {2, 3, 4};
        // Drops the set-up entry left by SetKind, so the log holds just what Update calls.
        g_log.clear();
        effect.Update(&effect.object, row.step);
        EXPECT_EQ(g_log, row.log) << row.kind << " " << row.step;
        mth::Box box;
        ASSERT_NE(effect.boundingVolume, nullptr);
        effect.boundingVolume->GetBox(box);
        EXPECT_EQ(box.maximum, mth::Vector3(2, 3, 4));
        EXPECT_EQ(effect.object.boundingVolume, effect.boundingVolume) << "shared with the embedded object";
        g_log.clear();
    }
}

// Id 1 goes to setVector, while ids 2, 3 and 4 go to setWord along with their id. A handled
// command answers 1; another operation, another id or a null record answers 0 and reaches neither
// callback.
TEST_F(EffectVisual, ParameterCommandsAreOperation0Ids1To4) {
    // Static, so the two callbacks can reach it without a capture; it is cleared first because it
    // would keep its entries if the test were repeated.
    static std::vector<std::string> seen;
    seen.clear();
    Z3D_EFFects effect;
    ASSERT_TRUE(effect.SetKind(2));
    effect.setVector = [](void*, uint32_t p, const mth::Vector3& v) {
        seen.push_back("vector " + std::to_string(p) + " " + std::to_string(int(v.z)));
    };
    effect.setWord = [](void*, uint32_t id, uint32_t p, uint32_t w) {
        seen.push_back(std::to_string(id) + ": " + std::to_string(p) + " = " + std::to_string(w));
    };
    // Byte by byte: target, id, operation, size, then parameter, value, vector.
    auto record = [&](uint16_t operation, uint32_t id, uint32_t parameter, uint32_t word) {
        // Five 64-bit words give the record the alignment of the pointer at its start and 40 bytes
        // of room, enough for the 36 that are used.
        std::vector<uint64_t> words(5);
        auto* b = reinterpret_cast<uint8_t*>(words.data());
        EngineObject* target = &effect;
        const uint16_t size = 36;
        const float vector[3] = {0, 0, 9};
        std::memcpy(b, &target, 8);
        std::memcpy(b + 8, &id, 4);
        std::memcpy(b + 12, &operation, 2);
        std::memcpy(b + 14, &size, 2);
        std::memcpy(b + 16, &parameter, 4);
        std::memcpy(b + 20, &word, 4);
        std::memcpy(b + 24, vector, 12);
        return effect.ExecuteCommand(words.data());
    };
    EXPECT_EQ(record(0, 1, 5, 0), 1u);
    // A float travels as its bit pattern: 1.5f is 0x3FC00000, which the log shows as 1069547520.
    EXPECT_EQ(record(0, 2, 6, std::bit_cast<uint32_t>(1.5f)), 1u);
    EXPECT_EQ(record(0, 3, 7, 42), 1u);
    EXPECT_EQ(record(0, 4, 8, 0xFFFFFFFFu), 1u);
    EXPECT_EQ(record(1, 3, 7, 42), 0u) << "operation 1";
    EXPECT_EQ(record(0, 5, 7, 42), 0u);
    EXPECT_EQ(seen, (std::vector<std::string>{"vector 5 9", "2: 6 = 1069547520", "3: 7 = 42", "4: 8 = 4294967295"}));
    EXPECT_EQ(effect.ExecuteCommand(nullptr), 0u);
}

// The material list is shared between source and copy, but the bounding volume must not be: a
// common one would let an update of either effect move the other's box. The copy's embedded object
// has to point at the copy's own volume too.
TEST_F(EffectVisual, ACopyTakesTheTemplatesListBoxLayerAndFlagsWithAVolumeOfItsOwn) {
    Z3D_EFFects source, copy;
    auto* list = new Z3D_MaterialList;
    source.SetMaterialList(list);
    source.boxMin = mth::Vector3(-1, -2, -3);
    source.boxMax = mth::Vector3(4, 5, 6);
    source.Update(nullptr, 0.0f);  // the volume takes the box
    source.object.SetMode(6);
    source.object.flags = 0xABCD;
    // A translation that differs from the source's, so the check for (0, 0, 0) fails if the copy
    // keeps its old matrix.
    copy.object.worldMatrix.SetTranslation(mth::Vector3(9, 9, 9));
    copy.CopyFrom(source);
    EXPECT_EQ(copy.materialList, list);
    EXPECT_EQ(copy.boxMax, mth::Vector3(4, 5, 6));
    ASSERT_NE(copy.boundingVolume, nullptr);
    EXPECT_NE(copy.boundingVolume, source.boundingVolume);
    mth::Box box;
    copy.boundingVolume->GetBox(box);
    EXPECT_EQ(box.minimum, mth::Vector3(-1, -2, -3));
    EXPECT_EQ(copy.object.boundingVolume, copy.boundingVolume);
    EXPECT_EQ(copy.object.worldMatrix.Translation(), mth::Vector3(0, 0, 0));
    EXPECT_EQ(copy.object.drawingLayer, 6);
    EXPECT_EQ(copy.object.flags, 0xABCDu);
    g_log.clear();
    // Without a loader the lists are not counted: each holder gives its own back.
    copy.materialList = nullptr;
}

// Layout 2 is one quad whatever n is, as the 9 shows. Layouts 3 and 6 write n + 1 quads, each
// starting two vertices after the last, with different corner orders. With two strips, layout 6
// starts the second at vertex 2 * (n + 2), past all of the first: 4 for n = 0 and 6 for n = 1.
TEST(EffectIndices, LayoutsWriteTheirQuadsAndStrips) {
    struct Row {
        uint16_t layout;
        uint32_t n;
        bool twoStrips;
        std::vector<uint32_t> indices;
    } rows[] = {
        {2, 9, false, {0, 1, 2, 2, 3, 0}},
        {3, 1, false, {0, 1, 3, 3, 2, 0, 2, 3, 5, 5, 4, 2}},
        {6, 0, true, {0, 2, 3, 3, 1, 0, 4, 6, 7, 7, 5, 4}},
        {6, 1, false, {0, 2, 3, 3, 1, 0, 2, 4, 5, 5, 3, 2}},
        {6, 1, true, {0, 2, 3, 3, 1, 0, 2, 4, 5, 5, 3, 2, 6, 8, 9, 9, 7, 6, 8, 10, 11, 11, 9, 8}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Z3D_EFFects::LayoutIndices(row.layout, row.n, row.twoStrips), row.indices) << row.layout;
        for (uint32_t width : {1u, 2u, 4u}) {
            // The buffer is exactly as long as the indices need and is filled with 0xEE, so an
            // index that is not written shows up as a wrong value.
            std::vector<uint8_t> out(row.indices.size() * width, 0xEE);
            ASSERT_TRUE(Z3D_EFFects::FillIndices(row.layout, row.n, row.twoStrips, width, out.data(), out.size()));
            for (size_t i = 0; i < row.indices.size(); ++i) {
                // Starts at zero because just width bytes are copied in; the low bytes come first
                // on this platform, so the rest must already be 0.
                uint32_t v = 0;
                std::memcpy(&v, out.data() + i * width, width);
                EXPECT_EQ(v, row.indices[i]) << row.layout << " width " << width << " at " << i;
            }
        }
    }
    // Layout 2 needs six indices, six bytes at width 1, so four bytes are refused.
    uint8_t small[4];
    EXPECT_FALSE(Z3D_EFFects::FillIndices(2, 0, false, 1, small, sizeof small));
    EXPECT_FALSE(Z3D_EFFects::FillIndices(4, 0, false, 2, small, sizeof small)) << "layout 4 is dynamic";
}

// Kind 6 whose data block is its counts: vertices, indices, layout, quads
// and the strip flag, as the effects would derive them.
struct CountedKind {
    // All fields are 32 bits wide; the counts hook narrows the layout to 16 bits and turns
    // twoStrips into a bool.
    uint32_t vertices, indices, layout, quads, twoStrips;
};

// Makes kind 6 report whatever counts a test writes into its data block. SetKind has to come
// first, since it provides the block, then the counts are written, and Prepare reads them through
// the hook. The device is set up before the table is changed and taken down after it is restored.
class EffectBuffers : public devicekit::BareDeviceTest {
protected:
    void SetUp() override {
        BareDeviceTest::SetUp();
        std::memcpy(saved_, Z3D_EffectKinds(), sizeof saved_);
        Z3D_EffectKindOps& ops = Z3D_EffectKinds()[6];
        // Clears the entry first, so none of kind 6's real hooks run on a block that holds only
        // counts.
        ops = Z3D_EffectKindOps{};
        ops.dataBytes = sizeof(CountedKind);
        ops.counts = [](const void* d, Z3D_EffectCounts& out) {
            const auto& k = *static_cast<const CountedKind*>(d);
            out = {k.vertices, k.indices, uint16_t(k.layout), k.quads, k.twoStrips != 0};
        };
    }
    void TearDown() override {
        std::memcpy(Z3D_EffectKinds(), saved_, sizeof saved_);
        BareDeviceTest::TearDown();
    }
    // Reads stream 0 back through a lock, taking the indices as 16-bit values. A failed lock gives
    // an empty vector, which then differs from the expected indices.
    static std::vector<uint16_t> Indices(Z3D_EFFects& e) {
        Z3D_IndexStream* s = e.indexTable->streams[0];
        void* data = nullptr;
        if (!s->Lock(&data)) return {};
        std::vector<uint16_t> v(s->indexCount);
        std::memcpy(v.data(), data, v.size() * 2);
        s->Unlock();
        return v;
    }
    Z3D_EffectKindOps saved_[7];
};

// The buffers follow the kind's counts: a static, filled index stream for
// the fixed layouts (zeros past the pattern), a dynamic one for layout 4,
// a pooled or named vertex buffer by mode.
TEST_F(EffectBuffers, PrepareMakesTheBuffersOfTheKindsCounts) {
    // The second row asks for 8 indices where layout 2 writes 6, so the last two must read 0. The
    // fourth row's layout has no fixed pattern, so its contents are not compared.
    struct Row {
        CountedKind kind;
        uint8_t mode;
        bool dynamicIndices;
        std::vector<uint16_t> indices;  // of a static stream
    } rows[] = {
        {{8, 12, 6, 0, 1}, 2, false, {0, 2, 3, 3, 1, 0, 4, 6, 7, 7, 5, 4}},
        {{4, 8, 2, 0, 0}, 1, false, {0, 1, 2, 2, 3, 0, 0, 0}},
        {{6, 12, 3, 1, 0}, 1, false, {0, 1, 3, 3, 2, 0, 2, 3, 5, 5, 4, 2}},
        {{4, 6, 4, 0, 0}, 2, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "layout " << row.kind.layout << " mode " << int(row.mode));
        Z3D_EFFects effect;
        effect.bufferMode = row.mode;
        effect.elementMaterial = 5;
        ASSERT_TRUE(effect.SetKind(6));
        *static_cast<CountedKind*>(effect.KindData()) = row.kind;
        Z3D_GeometricObject shown;
        // Starts from 0, so the flags found after Prepare must have been put there by it.
        shown.flags = 0;
        effect.Prepare(&shown);
        EXPECT_EQ(effect.vertexCount, row.kind.vertices);
        EXPECT_EQ(effect.indexLayout, row.kind.layout);
        ASSERT_NE(effect.vertexBuffer, nullptr);
        ASSERT_NE(effect.indexTable, nullptr);
        ASSERT_EQ(effect.indexData.size(), 1u);
        EXPECT_EQ(effect.indexData[0].material, 5);
        EXPECT_EQ(effect.indexData[0].flags, 0);
        EXPECT_EQ(shown.flags, Z3D_DefaultRequirements) << "no list: the default requirements";
        if (row.mode == 1) {
            EXPECT_EQ(effect.vertexBuffer->Kind(), Z3D_GeometryBuffer::KindStatic);
            // Each vertex takes 24 bytes, so four vertices make a buffer of 96.
            EXPECT_EQ(effect.vertexBuffer->size, row.kind.vertices * 24);
            ASSERT_NE(effect.vertexBuffer->buffer, nullptr);
        } else {
            EXPECT_EQ(effect.vertexBuffer->Kind(), Z3D_GeometryBuffer::KindDynamic);
            EXPECT_EQ(effect.vertexBuffer->buffer, nullptr) << "the shared pool fills it each frame";
        }
        Z3D_IndexStream* s = effect.indexTable->streams[0];
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->indexCount, row.kind.indices);
        EXPECT_EQ(s->indexSize, 2u);
        EXPECT_EQ(s->dynamic != 0, row.dynamicIndices);
        EXPECT_EQ(effect.indexTable->ranges[0].words[3], row.kind.indices);
        if (!row.dynamicIndices) {
            EXPECT_EQ(Indices(effect), row.indices);
        }
    }
}

// CreateBuffers answers false both when it cannot make the buffers and when they are there
// already, so false alone does not mean the effect has none.
TEST_F(EffectBuffers, BuffersAreMadeOnceAndNeverWithoutVertices) {
    Z3D_EFFects effect;
    EXPECT_FALSE(effect.CreateBuffers()) << "vertex count 0";
    EXPECT_EQ(effect.vertexBuffer, nullptr);
    EXPECT_EQ(effect.indexTable, nullptr);
    effect.vertexCount = 4;
    effect.indexCount = 6;
    effect.indexLayout = 2;
    ASSERT_TRUE(effect.CreateBuffers());
    Z3D_GeometryBuffer* first = effect.vertexBuffer;
    Z3D_IndexStreamSet* table = effect.indexTable;
    EXPECT_FALSE(effect.CreateBuffers());
    EXPECT_EQ(effect.vertexBuffer, first);
    EXPECT_EQ(effect.indexTable, table);
    // 0x20000000 * 24 is exactly three times 2^32, so a 32-bit product would wrap to 0 and pass
    // for an empty buffer. The old buffers are freed before the call, or it would be refused
    // merely because they exist.
    effect.vertexCount = 0x20000000;  // 24 bytes each pass 32 bits
    effect.FreeBuffers();
    EXPECT_FALSE(effect.CreateBuffers());
    EXPECT_EQ(effect.vertexBuffer, nullptr);
}

// Releasing the index buffers gives their device data back and leaves the
// vertex buffer stale for every frame; a new Prepare brings both back.
TEST_F(EffectBuffers, ReleasingTheIndexBuffersMarksTheVerticesStale) {
    for (uint8_t mode : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(mode));
        Z3D_EFFects effect;
        effect.bufferMode = mode;
        ASSERT_TRUE(effect.SetKind(6));
        *static_cast<CountedKind*>(effect.KindData()) = {4, 6, 2, 0, 0};
        effect.Prepare(nullptr);
        ASSERT_NE(effect.indexTable, nullptr);
        Z3D_IndexBuffer* indices = effect.indexTable->streams[0]->buffer;
        ASSERT_NE(indices->Buffer(), nullptr);
        // Puts a small number into the low 30 bits beside the kind. The release must turn those
        // bits into all ones and leave the kind above them as it was.
        effect.vertexBuffer->kindWord = effect.vertexBuffer->Kind() | 17;
        effect.ReleaseIndexBuffers();
        EXPECT_EQ(indices->Buffer(), nullptr);
        EXPECT_EQ(effect.vertexBuffer->kindWord & 0x3FFFFFFFu, 0x3FFFFFFFu);
        EXPECT_EQ(effect.vertexBuffer->Kind(), mode == 1 ? Z3D_GeometryBuffer::KindStatic : Z3D_GeometryBuffer::KindDynamic);
        effect.Prepare(nullptr);
        EXPECT_EQ(Indices(effect), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
    }
}

}  // namespace

