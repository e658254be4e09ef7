/*
 * Follows commands from queueing to execution, first through the renderer's numbered lists, then
 * through a single CommandBuffer. A record is copied in with its header and argument words, waits,
 * and is handed to its target's ExecuteCommand, or to DiscardCommand when the lists are cleared.
 * With threading off the buffer written is also the one run; with it on, one is written while the
 * other is run, and SwapCommandBuffers exchanges them. The buffer tests check the layout in bytes:
 * sizes, padding and growth.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/device/Renderer.h"

namespace {

// Two-argument record: the argument words follow the header.
struct TwoWordRecord : Z3D_CommandRecord {
    uint32_t a = 0, b = 0;
    // The header takes 16 bytes, so two argument words make 24. The operation keeps the base's
    // default.
    TwoWordRecord(EngineObject* t, uint32_t p, uint32_t x, uint32_t y) {
        target = t;
        parameter = p;
        size = sizeof(TwoWordRecord);
        a = x;
        b = y;
    }
};
static_assert(sizeof(TwoWordRecord) == 24);

// Logs every record it is given: "name:parameter:a:b", "-name:..." when discarded.
struct Logger : EngineObject {
    Logger(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    uint32_t ExecuteCommand(const void* record) override {
        log->push_back(Text("", record));
        return 1;
    }
    void DiscardCommand(const void* record) override { log->push_back(Text("-", record)); }
    // Casts without a check, so a list that is run or discarded may hold only TwoWordRecord
    // commands for a logger.
    std::string Text(const char* prefix, const void* record) const {
        auto* r = static_cast<const TwoWordRecord*>(record);
        return prefix + name + ":" + std::to_string(r->parameter) + ":" + std::to_string(r->a) + ":" +
               std::to_string(r->b);
    }
    std::string name;
    std::vector<std::string>* log;
};

class CommandLists : public ::testing::Test {
protected:
    void SetUp() override { renderer.CreateCommandLists(); }
    // Runs before the fixture's members are destroyed, so no list still holds a record whose
    // target, a or b, is gone.
    void TearDown() override { renderer.DestroyCommandLists(); }
    Z3D_Renderer renderer;
    std::vector<std::string> log;
    Logger a{"a", &log}, b{"b", &log};
};

TEST_F(CommandLists, SingleThreadedRecordsRunInTheirFrameAndViewListsWaitForTheirView) {
    renderer.threaded = false;
    Z3D_SetCommandList(4);
    TwoWordRecord r1(&a, 1, 10, 11);
    renderer.QueueCommand(&r1);
    renderer.SelectCommandList(2);
    TwoWordRecord r2(&b, 2, 20, 21);
    renderer.QueueCommand(&r2);
    renderer.SelectCommandList(4);
    // With threading off both swaps return 0: the records must stay within reach of the execute
    // calls below, however often the frame swaps.
    EXPECT_EQ(renderer.SwapCommandBuffers(), 0u);
    EXPECT_EQ(renderer.SwapCommandBuffers(), 0u);
    renderer.ExecuteCommandList(4);  // the frame start
    EXPECT_EQ(log, (std::vector<std::string>{"a:1:10:11"}));
    renderer.ExecuteCommandList(1);
    renderer.ExecuteCommandList(2);  // before view 2
    EXPECT_EQ(log, (std::vector<std::string>{"a:1:10:11", "b:2:20:21"}));
    renderer.ExecuteCommandList(2);  // executed lists are empty
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(renderer.CommandList(0, 2).Used(), 0u);
}

TEST_F(CommandLists, MultithreadedRecordsWaitForTheHandOff) {
    renderer.threaded = true;
    TwoWordRecord r1(&a, 1, 1, 1);
    renderer.AppendCommand(&r1, 4);
    renderer.ExecuteCommandList(4);  // reads the other buffer: nothing yet
    EXPECT_TRUE(log.empty());
    // After this swap the buffer with r1 is the one run and r2 goes into the other, so r2 waits
    // for the second swap. The numbers returned alternate, 1 and then 0, and r1 does not run
    // twice.
    EXPECT_EQ(renderer.SwapCommandBuffers(), 1u);
    TwoWordRecord r2(&b, 2, 2, 2);
    renderer.AppendCommand(&r2, 4);  // goes to the next frame
    renderer.ExecuteCommandList(4);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1:1:1"}));
    EXPECT_EQ(renderer.SwapCommandBuffers(), 0u);
    renderer.ExecuteCommandList(4);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1:1:1", "b:2:2:2"}));
}

TEST_F(CommandLists, RemovedObjectsGetNoRecordAndDiscardingClearsTell) {
    renderer.threaded = false;
    for (uint32_t i = 0; i < 6; ++i) {
        TwoWordRecord r(i % 2 ? &b : &a, i, i, i);
        renderer.AppendCommand(&r, 4);
    }
    // Takes records 1, 3 and 5 out from between the others; 0, 2 and 4 must still run, in order.
    // Records left behind would call an object that may no longer exist.
    renderer.RemoveObjectCommands(&b);
    renderer.ExecuteCommandList(4);
    EXPECT_EQ(log, (std::vector<std::string>{"a:0:0:0", "a:2:2:2", "a:4:4:4"}));
    log.clear();
    TwoWordRecord r(&b, 9, 8, 7);
    renderer.AppendCommand(&r, 0);
    renderer.ClearCommandLists();
    EXPECT_EQ(log, (std::vector<std::string>{"-b:9:8:7"}));
    renderer.ExecuteCommandList(0);
    EXPECT_EQ(log.size(), 1u);
}

// Records of 36 and 40 bytes, built byte by byte, then a plain one: every
// header reached lies on an 8-byte boundary and keeps its payload.
TEST(CommandBufferTest, RecordsOfOddWordCountsLeaveTheNextHeaderAligned) {
    std::vector<uintptr_t> seen;
    std::vector<uint32_t> words;
    struct Watch : EngineObject {
        std::vector<uintptr_t>* at;
        std::vector<uint32_t>* words;
        uint32_t ExecuteCommand(const void* record) override {
            at->push_back(reinterpret_cast<uintptr_t>(record));
            const auto* r = static_cast<const Z3D_CommandRecord*>(record);
            uint32_t last;
            // The last payload word is found through the stored size. It matches only if the
            // header keeps 36 rather than the padded 40, whose last word would be padding.
            std::memcpy(&last, static_cast<const uint8_t*>(record) + r->size - 4, 4);
            words->push_back(last);
            return 1;
        }
    } watch;
    watch.at = &seen;
    watch.words = &words;
    CommandBuffer buffer;
    // These take up 40, 40, 40 and 24 bytes, so the headers start at 0, 40, 80 and 120. Without
    // padding the second would start at 36, off the 8-byte boundary its target pointer needs.
    for (uint16_t size : {uint16_t(36), uint16_t(40), uint16_t(36), uint16_t(24)}) {
        std::vector<uint8_t> bytes(size, 0);
        const EngineObject* target = &watch;
        std::memcpy(bytes.data(), &target, 8);
        const uint32_t parameter = 7, last = 0xA0u + size;
        const uint16_t operation = 1;
        std::memcpy(bytes.data() + 8, &parameter, 4);
        std::memcpy(bytes.data() + 12, &operation, 2);
        std::memcpy(bytes.data() + 14, &size, 2);
        std::memcpy(bytes.data() + size - 4, &last, 4);
        ASSERT_TRUE(buffer.Append(reinterpret_cast<const Z3D_CommandRecord*>(bytes.data()))) << size;
    }
    buffer.Execute();
    ASSERT_EQ(seen.size(), 4u);
    for (uintptr_t a : seen) EXPECT_EQ(a % 8, 0u);
    EXPECT_EQ(words, (std::vector<uint32_t>{0xA0u + 36, 0xA0u + 40, 0xA0u + 36, 0xA0u + 24}));
    // Execute leaves the records in the buffer: all 144 bytes stay used until a Clear.
    EXPECT_EQ(buffer.Used(), 40u + 40u + 40u + 24u);
}

// One-word records are stored padded to 8 bytes. The padding word lies
// where an earlier frame's two-word record kept its last argument: it must
// read zero again once that frame was cleared, and so must the whole storage.
TEST(CommandBufferTest, PaddingReadsZeroWhereAnEarlierFrameWroteRecords) {
    CommandBuffer buffer;
    std::vector<std::string> log;
    Logger a("a", &log);
    for (uint32_t i = 0; i < 40; ++i) {
        TwoWordRecord r(&a, i, 0xA5A5A5A5u, 0x5A5A5A5Au);
        ASSERT_TRUE(buffer.Append(&r));
    }
    buffer.Execute();
    buffer.Clear(false);
    for (uint32_t i = 0; i < buffer.Capacity(); ++i) ASSERT_EQ(buffer.Data()[i], 0u) << i;
    struct OneWord {
        Z3D_CommandRecord header;
        uint32_t value;
    };
    for (uint32_t i = 0; i < 40; ++i) {
        // The size is 20, header plus one word, although sizeof(OneWord) is 24 through the
        // pointer's alignment. Record i starts at i x 24 and its padding at byte 20, where the
        // earlier record kept b.
        OneWord r{{&a, 100 + i, Z3D_CommandRecord::OpSet, 20}, 0xC0DE0000u + i};
        ASSERT_TRUE(buffer.Append(&r.header)) << i;
    }
    ASSERT_EQ(buffer.Used(), 40u * 24u);
    for (uint32_t i = 0; i < 40; ++i) {
        const uint8_t* at = buffer.Data() + i * 24;
        uint32_t parameter, value, pad;
        std::memcpy(&parameter, at + 8, 4);
        std::memcpy(&value, at + 16, 4);
        std::memcpy(&pad, at + 20, 4);
        EXPECT_EQ(parameter, 100 + i);
        EXPECT_EQ(value, 0xC0DE0000u + i);
        EXPECT_EQ(pad, 0u) << i;
    }
}

TEST(CommandBufferTest, GrowsByDoublingAndRefusesMalformedSizes) {
    CommandBuffer buffer;
    // A record of 24 bytes does not fit in 16, so the first append doubles to 32; the second needs
    // 48 and doubles to 64.
    ASSERT_TRUE(buffer.Reserve(16));
    std::vector<std::string> log;
    Logger a("a", &log);
    TwoWordRecord r(&a, 1, 2, 3);
    ASSERT_TRUE(buffer.Append(&r));
    EXPECT_EQ(buffer.Capacity(), 32u);
    ASSERT_TRUE(buffer.Append(&r));
    EXPECT_EQ(buffer.Capacity(), 64u);
    EXPECT_EQ(buffer.Used(), 48u);
    // A size below the header or not in words would walk off the records.
    for (uint16_t bad : {uint16_t(0), uint16_t(8), uint16_t(18)}) {
        // 0 and 8 are below the 16-byte header; 18 is above it but no multiple of 4.
        TwoWordRecord wrong(&a, 1, 2, 3);
        wrong.size = bad;
        EXPECT_FALSE(buffer.Append(&wrong)) << bad;
    }
    EXPECT_EQ(buffer.Used(), 48u);
    buffer.Execute();
    EXPECT_EQ(log.size(), 2u);
    // Clear(false) drops the records without telling their targets: the log stays at two entries.
    buffer.Clear(false);
    EXPECT_EQ(buffer.Used(), 0u);
    EXPECT_EQ(buffer.Data()[0], 0u);
    buffer.Execute();
    EXPECT_EQ(log.size(), 2u);
}

}  // namespace
