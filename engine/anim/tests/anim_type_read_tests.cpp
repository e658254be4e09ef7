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

// Writes the words one after another in the asked order, so one row of expected values serves both
// byte orders and only the stored bytes differ.
std::vector<uint8_t> StoredWords(const std::vector<uint32_t>& words, bool big) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) qeltest::AppendU32(out, w, big);
    return out;
}

// The stream and reader exist only during the callback. Whatever a test wants to know about the
// reader afterwards, such as the bytes left, has to be captured inside `read`.
template <typename Read>
bool ReadPayload(const std::vector<uint8_t>& bytes, bool big, Read&& read) {
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader r(&s, big);
    return read(r);
}

const char* Order(bool big) { return big ? "big-endian" : "little-endian"; }

// Version 0 holds a single bare key, where zero means an empty list. From version 1 a count comes
// first and zero keys keep their place, so {3, a, 0, c} gives three slots with the middle one
// null.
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
            // The keys are compared only when the read succeeded as expected, so these rows ask
            // nothing of the list's contents after a failed read.
            if (ok && row.ok) {
                EXPECT_EQ(keys, row.keys) << row.what << ", " << Order(big);
            }
        }
}

// Both versions are told apart by what the second word means: {0x0A000001, 2} in version 0 gives
// skeleton index 2 and morph set 0, while version 1 puts the morph set key there and the index
// third.
TEST(StoredActionsResource, FieldsPerVersionInBothByteOrders) {
    struct Row {
        const char* what;
        uint16_t version;
        std::vector<uint32_t> words;
        bool ok;
        // Filled in the order kit key, morph set key, skeleton index. Rows that expect failure
        // leave it empty because it is not compared for them.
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
            // A fresh record for each read, so a field that a version does not store cannot show a
            // value from the row before.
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

// Versions 1 and 2 store three keys and the index, versions 3 and 4 six keys and the index, and
// versions 2 and 3 have 36 reserved bytes behind that. The version 3 row supplies 40 bytes after
// its words and so expects 4 left over; version 2 with 35 must fail.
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
            // The filler is not zero, so reserved bytes taken for keys or for an index would show
            // up in the comparison.
            bytes.insert(bytes.end(), row.reserved, 0xEE);
            // Start values that no row expects: the zeros wanted in slots 3 to 5 for versions 1
            // and 2 must therefore come from the read itself, and so must the index.
            uint32_t keys[6] = {9, 9, 9, 9, 9, 9}, index = 99, left = 0;
            const bool ok = ReadPayload(bytes, big, [&](StreamReader& r) {
                const bool read = AnimationMdf_ReadFields(r, row.version, keys, index);
                // Taken before the callback returns, as the reader is gone once ReadPayload ends.
                // It tells whether the reserved bytes were consumed.
                left = r.Remaining();
                return read;
            });
            const std::string where = std::string(row.what) + ", " + Order(big);
            EXPECT_EQ(ok, row.ok) << where;
            // A row that expects failure ends here; its keys, index and left-over count are
            // placeholders.
            if (!ok || !row.ok) continue;
            EXPECT_EQ(std::vector<uint32_t>(keys, keys + 6), row.keys) << where;
            EXPECT_EQ(index, row.skeletonIndex) << where;
            EXPECT_EQ(left, row.leftOver) << where;
        }
}

// ---- whole resources through the loader, in the data's byte order ----

// The common engine-type header: flags, data version, type key; with
// `extendedId` the 0xFFFF form that adds type key, id and an extension word.
qeltest::ResourceBuilder TypeHeader(bool big, uint16_t version, int extendedId = -1) {
    qeltest::ResourceBuilder b(big);
    b.U32(0x00000100).U16(version);
    // The negative default picks the short form of 8 bytes, with the type key straight after the
    // version. With an id such as 0x0102 the header grows to 14 bytes, and the payload starts that
    // much later.
    if (extendedId < 0) {
        b.U16(0x0042);
        return b;
    }
    b.U16(0xFFFF).U16(0x0042).U16(uint16_t(extendedId)).U16(0);
    return b;
}

// The data order is set through a namespace function and not through the fixture, so it is put
// back to unswapped on tear-down, even when an ASSERT ended the test halfway.
class TypeLoad : public qeltest::WorldDataTest {
protected:
    void TearDown() override {
        wor::SetDataSwap(false);
        qeltest::WorldDataTest::TearDown();
    }
};

// Each type's fields come back the same from a big-endian data set as from a
// little-endian one once the loader is told the data's order; the state kit
// the ".stm" names is read in that order too.
TEST_F(TypeLoad, StateActionsAndAnimationReadInTheDataOrder) {
    // The component numbers go up in twos because the big-endian copy of a resource takes the next
    // key: 1 and 2 for the ".stm", 3 and 4 for the ".aci", and so on.
    constexpr uint32_t kStm = qeltest::ComponentKey(1), kAci = qeltest::ComponentKey(3),
                       kAni = qeltest::ComponentKey(5), kAniExtended = qeltest::ComponentKey(7);
    constexpr uint32_t kStateKit = 0x0B000001, kActionKit = 0x0A000001;
    // Gives the key of the copy in one byte order. References inside a resource go through it as
    // well, so a big-endian ".stm" names the big-endian state kit.
    auto key = [](uint32_t k, bool big) { return k + uint32_t(big); };
    for (bool big : {false, true}) {
        // Two kit slots, the first null, which checks that the real kit still lands at index 1.
        Add(key(kStm, big), Hex(key(kStm, big)) + ".stm", TypeHeader(big, 1).U32(2).U32(0).U32(key(kStateKit, big)).Build());
        Add(key(kStateKit, big), Hex(key(kStateKit, big)) + ".stk",
            qeltest::ResourceBuilder(big).U32(0).U32(1).U32(4).String("wave").U32(0).Build());
        Add(key(kAci, big), Hex(key(kAci, big)) + ".aci",
            TypeHeader(big, 1).U32(key(kActionKit, big)).U32(0).U32(3).Build());
        Add(key(kActionKit, big), Hex(key(kActionKit, big)) + ".ack", qeltest::ResourceBuilder(big).U32(0).Build());
        // Version 2 skips 36 reserved bytes; a header read in the wrong order
        // takes it for version 0x200 and reads the reserved bytes as keys.
        qeltest::ResourceBuilder ani = TypeHeader(big, 2);
        // Three null cycle keys, then skeleton index 6, which is the value checked after loading.
        ani.U32(0).U32(0).U32(0).U32(6);
        // Nine zero words make up the 36 reserved bytes of version 2.
        for (int i = 0; i < 9; ++i) ani.U32(0);
        Add(key(kAni, big), Hex(key(kAni, big)) + ".ani", ani.Build());
        // The id 0x0102 has two different bytes, so reading it in the wrong order would give
        // 0x0201 and fail the check below.
        Add(key(kAniExtended, big), Hex(key(kAniExtended, big)) + ".ani",
            TypeHeader(big, 1, 0x0102).U32(0).U32(0).U32(0).U32(2).Build());
    }
    // Both byte orders sit in one data set, added before it is opened.
    Open();
    for (bool big : {false, true}) {
        // Set before the first read of the pass, since the header, the payload and the kit named
        // by the ".stm" must all be taken in this order.
        wor::SetDataSwap(big);
        const char* where = Order(big);

        auto* state = ReadNow<StateMdf>(key(kStm, big), &StateMdf_Read);
        ASSERT_NE(state, nullptr) << where;
        EXPECT_EQ(state->version, 1) << where;
        ASSERT_EQ(state->kits.size(), 2u) << where;
        EXPECT_EQ(state->kits[0], nullptr) << where;
        ASSERT_NE(state->kits[1], nullptr) << where;
        ASSERT_EQ(state->kits[1]->entries.size(), 1u) << where;
        // The name is reached through the nested kit, which shows that a resource loaded on behalf
        // of another follows the same order.
        EXPECT_STREQ(state->kits[1]->entries[0]->name, "wave") << where;
        state->Unregister(true);

        auto* actions = ReadNow<ActionsMdf>(key(kAci, big), &ActionsMdf_Read);
        ASSERT_NE(actions, nullptr) << where;
        EXPECT_EQ(actions->version, 1) << where;
        EXPECT_NE(actions->kit, nullptr) << where;
        EXPECT_EQ(actions->morphSetKey, 0u) << where;
        EXPECT_EQ(actions->skeletonIndex, 3u) << where;
        actions->Unregister(true);

        auto* animation = ReadNow<AnimationMdf>(key(kAni, big), &AnimationMdf_Read);
        ASSERT_NE(animation, nullptr) << where;
        EXPECT_EQ(animation->version, 2) << where;
        EXPECT_EQ(animation->skeletonIndex, 6u) << where;
        animation->Unregister(true);

        auto* extended = ReadNow<AnimationMdf>(key(kAniExtended, big), &AnimationMdf_Read);
        ASSERT_NE(extended, nullptr) << where;
        EXPECT_EQ(extended->id, 0x0102) << where;
        EXPECT_EQ(extended->skeletonIndex, 2u) << where;
        extended->Unregister(true);
    }
}

// ---- the kit's entry table, through the loader ----

std::vector<std::pair<uint32_t, void**>> gActionRequests;
// Stands in for the action reader: it notes which key was asked for and which address was to
// receive the result, and returns null without building an action.
void* RecordActionRequest(loa::LoadRequest* request) {
    gActionRequests.emplace_back(request->key, request->out);
    return nullptr;
}

// Swaps the action reader for a recorder, so a test can see what a kit requests without loading
// real actions. The previous readers are put back before the base class tears down.
class KitLoad : public qeltest::WorldDataTest {
protected:
    static constexpr uint32_t kKit = 0x0A000001;
    static constexpr uint32_t Action(uint32_t k) { return 0x0C000000u + k; }
    // After the kernel set-up, which installs the engine's readers.
    void OpenRecordingActions() {
        Open();
        // The full set is copied and one member changed, so kits and other resources still load
        // through the engine's own readers.
        saved_ = ACT_GetResourceReaders();
        ACT_ResourceReaders r = saved_;
        r.action = &RecordActionRequest;
        ACT_SetResourceReaders(r);
    }
    void TearDown() override {
        ACT_SetResourceReaders(saved_);
        qeltest::WorldDataTest::TearDown();
    }
    // The readers found when recording began, handed back by TearDown.
    ACT_ResourceReaders saved_;
};

// Entry k names action k; a null key leaves its slot empty, a short table is
// read as far as it goes and entries past the 512th are not slots.
TEST_F(KitLoad, EntryKNamesActionKAsFarAsTheTableGoes) {
    struct Row {
        const char* what;
        std::vector<uint32_t> entries;
    };
    // Entries 0, 100, 200, 300, 400 and 500 are set, plus 511, 512 and 513. With 512 slots, 511
    // fills the last one and the two after it must be ignored, leaving seven requests.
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
    // Actions 513 and 514 exist in the data too, so their absence from the requests can only come
    // from the slot limit and not from a missing resource.
    for (uint32_t k = 1; k <= 514; ++k) Add(Action(k), Hex(Action(k)) + ".act", qeltest::ResourceBuilder().U32(0).Build());
    OpenRecordingActions();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The list is shared by all rows and still holds addresses inside the kit of the row
        // before.
        gActionRequests.clear();
        auto* kit = ReadNow<ACT_Kit>(kKit + uint32_t(i), &ACT_KitLoad);
        // Lets requests queued while the kit was read reach the recorder before the lists are
        // compared.
        wor::ProcessRequests();
        ASSERT_NE(kit, nullptr) << rows[i].what;
        std::vector<std::pair<uint32_t, void**>> expected;
        // Built in table order with the slot's address beside the key, so the comparison covers
        // order and destination. The first row expects action 1 for slots[0] and action 3 for
        // slots[2], with nothing for slots[1].
        for (uint32_t k = 0; k < rows[i].entries.size() && k < ACT_KitSlots; ++k)
            if (rows[i].entries[k]) expected.emplace_back(rows[i].entries[k], reinterpret_cast<void**>(&kit->slots[k]));
        EXPECT_EQ(gActionRequests, expected) << rows[i].what;
        // As the recorder answered null, a slot holding anything else would have been left unset
        // or filled from elsewhere.
        for (ACT_Action* a : kit->slots) EXPECT_EQ(a, nullptr) << rows[i].what;
        // Released after the comparisons, because the recorded and expected addresses point into
        // this kit.
        ACT_KitRelease(kit);
    }
}

}  // namespace
