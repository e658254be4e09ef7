// The ".stm", ".aci" and ".ani" payloads read from hand-made bytes in both
// byte orders, a row per data-version branch, and the action kit's entry
// table read through the loader, short and overlong.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "anim/actions/ActionRecords.h"
#include "anim/actions/ActionsMdf.h"
#include "anim/actions/AnimationMdf.h"
#include "anim/actions/StateMdf.h"
#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "testing/BigFileBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/WorldServices.h"

namespace {

std::vector<uint8_t> StoredWords(const std::vector<uint32_t>& words, bool big) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) qeltest::AppendU32(out, w, big);
    return out;
}

template <typename Read>
bool ReadPayload(const std::vector<uint8_t>& bytes, bool big, Read&& read) {
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader r(&s, big);
    return read(r);
}

const char* Order(bool big) { return big ? "big-endian" : "little-endian"; }

TEST(StoredStateResource, KitKeysPerVersionInBothByteOrders) {
    struct Row {
        const char* what;
        uint16_t version;
        std::vector<uint32_t> words;
        bool ok;
        std::vector<uint32_t> keys;
    };
    const std::vector<Row> rows = {
        {"version 0, one key", 0, {0x0B000001}, true, {0x0B000001}},
        {"version 0, the null key gives no kit", 0, {0}, true, {}},
        {"version 1, a count with a null slot kept", 1, {3, 0x0B000001, 0, 0x0B000003}, true,
         {0x0B000001, 0, 0x0B000003}},
        {"version 2 reads as version 1", 2, {1, 0x0B000009}, true, {0x0B000009}},
        {"version 1, no kits", 1, {0}, true, {}},
        {"version 0, cut short", 0, {}, false, {}},
        {"version 1, count past the stream", 1, {4, 0x0B000001}, false, {}},
        {"version 1, count past the limit", 1, {0x100000}, false, {}},
    };
    for (const Row& row : rows)
        for (bool big : {false, true}) {
            std::vector<uint8_t> bytes = StoredWords(row.words, big);
            std::vector<uint32_t> keys;
            const bool ok =
                ReadPayload(bytes, big, [&](StreamReader& r) { return StateMdf_ReadKitKeys(r, row.version, keys); });
            EXPECT_EQ(ok, row.ok) << row.what << ", " << Order(big);
            if (ok && row.ok) {
                EXPECT_EQ(keys, row.keys) << row.what << ", " << Order(big);
            }
        }
}

TEST(StoredActionsResource, FieldsPerVersionInBothByteOrders) {
    struct Row {
        const char* what;
        uint16_t version;
        std::vector<uint32_t> words;
        bool ok;
        ACT_StoredFields fields;
    };
    const std::vector<Row> rows = {
        {"version 0: the word after the kit is the skeleton index", 0, {0x0A000001, 2}, true, {0x0A000001, 0, 2}},
        {"version 1: kit, morph set, skeleton index", 1, {0x0A000001, 0x0E000002, 3}, true,
         {0x0A000001, 0x0E000002, 3}},
        {"version 1 with null keys", 1, {0, 0, 1}, true, {0, 0, 1}},
        {"version 0 cut before the index", 0, {0x0A000001}, false, {}},
        {"version 1 cut before the index", 1, {0x0A000001, 0x0E000002}, false, {}},
    };
    for (const Row& row : rows)
        for (bool big : {false, true}) {
            std::vector<uint8_t> bytes = StoredWords(row.words, big);
            ACT_StoredFields f;
            const bool ok =
                ReadPayload(bytes, big, [&](StreamReader& r) { return ActionsMdf_ReadFields(r, row.version, f); });
            const std::string where = std::string(row.what) + ", " + Order(big);
            EXPECT_EQ(ok, row.ok) << where;
            if (!ok || !row.ok) continue;
            EXPECT_EQ(f.kitKey, row.fields.kitKey) << where;
            EXPECT_EQ(f.morphSetKey, row.fields.morphSetKey) << where;
            EXPECT_EQ(f.skeletonIndex, row.fields.skeletonIndex) << where;
        }
}

TEST(StoredAnimationResource, CycleKeysPerVersionInBothByteOrders) {
    struct Row {
        const char* what;
        uint16_t version;
        std::vector<uint32_t> words;
        uint32_t reserved;  // bytes after the words
        bool ok;
        std::vector<uint32_t> keys;  // the six slots
        uint32_t skeletonIndex;
        uint32_t leftOver;  // bytes the read leaves
    };
    const std::vector<Row> rows = {
        {"version 1: three skeletal keys and the index", 1, {0x0D01, 0, 0x0D03, 4}, 0, true,
         {0x0D01, 0, 0x0D03, 0, 0, 0}, 4, 0},
        {"version 1 leaves what follows", 1, {0x0D01, 0x0D02, 0x0D03, 1}, 8, true,
         {0x0D01, 0x0D02, 0x0D03, 0, 0, 0}, 1, 8},
        {"version 2: reserved bytes skipped", 2, {0x0D01, 0x0D02, 0x0D03, 5}, 36, true,
         {0x0D01, 0x0D02, 0x0D03, 0, 0, 0}, 5, 0},
        {"version 3: generic keys and reserved bytes", 3, {1, 2, 3, 4, 5, 6, 7}, 40, true, {1, 2, 3, 4, 5, 6}, 7, 4},
        {"version 4: generic keys, nothing reserved", 4, {1, 2, 3, 4, 5, 6, 7}, 4, true, {1, 2, 3, 4, 5, 6}, 7, 4},
        {"version 2 with the reserved bytes cut", 2, {1, 2, 3, 4}, 35, false, {}, 0, 0},
        {"version 3 cut inside the generic keys", 3, {1, 2, 3, 4}, 0, false, {}, 0, 0},
        {"version 0 cut before the index", 0, {1, 2, 3}, 0, false, {}, 0, 0},
    };
    for (const Row& row : rows)
        for (bool big : {false, true}) {
            std::vector<uint8_t> bytes = StoredWords(row.words, big);
            bytes.insert(bytes.end(), row.reserved, 0xEE);
            uint32_t keys[6] = {9, 9, 9, 9, 9, 9}, index = 99, left = 0;
            const bool ok = ReadPayload(bytes, big, [&](StreamReader& r) {
                const bool read = AnimationMdf_ReadFields(r, row.version, keys, index);
                left = r.Remaining();
                return read;
            });
            const std::string where = std::string(row.what) + ", " + Order(big);
            EXPECT_EQ(ok, row.ok) << where;
            if (!ok || !row.ok) continue;
            EXPECT_EQ(std::vector<uint32_t>(keys, keys + 6), row.keys) << where;
            EXPECT_EQ(index, row.skeletonIndex) << where;
            EXPECT_EQ(left, row.leftOver) << where;
        }
}

// ---- the kit's entry table, through the loader ----

std::vector<std::pair<uint32_t, void**>> gActionRequests;
void* RecordActionRequest(loa::LoadRequest* request) {
    gActionRequests.emplace_back(request->key, request->out);
    return nullptr;
}

class KitLoad : public qeltest::WorldDataTest {
protected:
    static constexpr uint32_t kKit = 0x0A000001;
    static constexpr uint32_t Action(uint32_t k) { return 0x0C000000u + k; }
    // After the kernel set-up, which installs the engine's readers.
    void OpenRecordingActions() {
        Open();
        saved_ = ACT_GetResourceReaders();
        ACT_ResourceReaders r = saved_;
        r.action = &RecordActionRequest;
        ACT_SetResourceReaders(r);
    }
    void TearDown() override {
        ACT_SetResourceReaders(saved_);
        qeltest::WorldDataTest::TearDown();
    }
    ACT_ResourceReaders saved_;
};

// Entry k names action k; a null key leaves its slot empty, a short table is
// read as far as it goes and entries past the 512th are not slots.
TEST_F(KitLoad, EntryKNamesActionKAsFarAsTheTableGoes) {
    struct Row {
        const char* what;
        std::vector<uint32_t> entries;
    };
    std::vector<uint32_t> overlong(514, 0);
    for (uint32_t k = 0; k < 514; k += 100) overlong[k] = Action(k + 1);
    overlong[511] = Action(512);
    overlong[512] = Action(513);
    overlong[513] = Action(514);
    const std::vector<Row> rows = {
        {"three entries, one null", {Action(1), 0, Action(3)}},
        {"no entries", {}},
        {"more than 512 entries", overlong},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        qeltest::ResourceBuilder b;
        b.U32(0);
        for (uint32_t key : rows[i].entries) b.Ref(key);
        Add(kKit + uint32_t(i), Hex(kKit + uint32_t(i)) + ".ack", b.Build());
    }
    for (uint32_t k = 1; k <= 514; ++k) Add(Action(k), Hex(Action(k)) + ".act", qeltest::ResourceBuilder().U32(0).Build());
    OpenRecordingActions();
    for (size_t i = 0; i < rows.size(); ++i) {
        gActionRequests.clear();
        auto* kit = ReadNow<ACT_Kit>(kKit + uint32_t(i), &ACT_KitLoad);
        wor::ProcessRequests();
        ASSERT_NE(kit, nullptr) << rows[i].what;
        std::vector<std::pair<uint32_t, void**>> expected;
        for (uint32_t k = 0; k < rows[i].entries.size() && k < ACT_KitSlots; ++k)
            if (rows[i].entries[k]) expected.emplace_back(rows[i].entries[k], reinterpret_cast<void**>(&kit->slots[k]));
        EXPECT_EQ(gActionRequests, expected) << rows[i].what;
        for (ACT_Action* a : kit->slots) EXPECT_EQ(a, nullptr) << rows[i].what;
        ACT_KitRelease(kit);
    }
}

}  // namespace
