// The actions an animation event carries, read from their stored records
// (each 32-bit word byte-swapped for big-endian data) and made by kind.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/system/EventActions.h"
#include "world/DataReader.h"

namespace {

std::vector<uint8_t> Words(const std::vector<uint32_t>& words, bool big, size_t cut = 0) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (big ? 24 - 8 * i : 8 * i)));
    b.resize(b.size() - cut);
    return b;
}

TEST(EventActions, EachKindReadsItsOwnWordsInBothByteOrdersAndACutRecordFails) {
    struct Case {
        const char* what;
        uint32_t kind;
        std::vector<uint32_t> words;
        bool big;
        size_t cut;
        bool ok;
        uint32_t first, entry, bone;  // bank actions: first is the bank number
    };
    const Case cases[] = {
        {"one value", 0, {0x01020304}, false, 0, true, 0x01020304, 0, 0},
        {"one value, big-endian", 0, {0x01020304}, true, 0, true, 0x01020304, 0, 0},
        {"a value cut short", 0, {7}, false, 1, false, 0, 0, 0},
        {"bank, entry, bone", 1, {1, 0x00020003, 4}, false, 0, true, 1, 0x00020003, 4},
        {"bank, entry, bone, big-endian", 1, {1, 0x00020003, 4}, true, 0, true, 1, 0x00020003, 4},
        {"no bone", 1, {1, 2}, false, 0, false, 1, 2, 255},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Words(c.words, c.big, c.cut);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, c.big);
        WOR_DataReader r(reader);
        auto action = ANI_CreateEventAction(c.kind);
        ASSERT_NE(action, nullptr) << c.what;
        EXPECT_EQ(action->Kind(), c.kind) << c.what;
        EXPECT_EQ(action->Read(r), c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(action->FirstWord(), c.first) << c.what;
        if (const auto* bank = dynamic_cast<const ANI_SoundBankAction*>(action.get())) {
            EXPECT_EQ(bank->entry, c.entry) << c.what;
            EXPECT_EQ(bank->bone, c.bone) << c.what;
        }
    }
    EXPECT_EQ(ANI_CreateEventAction(2), nullptr) << "no kind 2";
    EXPECT_EQ(ANI_SoundBankAction().bone, 255u) << "no bone at construction";
    // Nothing to play on: no object, no bank.
    ANI_SoundBankAction bank;
    EXPECT_EQ(bank.Start(nullptr), 0u);
    bank.Apply(ANI_ActionStart | ANI_ActionStop, nullptr);
}

}  // namespace
