#pragma once
// Dialog files written byte by byte from their stored layout, in every
// version: the header words, the entries (key, number from version 8,
// flags, the five counts, delay, four text keys with their pads before
// version 7, the key lists, the skipped blocks, the script flags, the spare
// word, two triggers from version 4 and the user words from version 5).

#include <cstdint>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest {

constexpr uint32_t kDialogNullKey = 0xFFFFFFFFu;

// A stored trigger: block key, 64-byte procedure name, target key and
// index, then the stock in its plain form (no version marker).
struct DialogTrigger {
    uint32_t blockKey = 0;
    std::string procedure;
    uint32_t targetKey = 0;
    uint32_t targetIndex = 0;
    int32_t firstInt = 0;
};

struct DialogEntryLayout {
    uint32_t key = 0;
    uint32_t number = 0;  // stored from version 8
    uint32_t flags = 0;
    uint8_t category = 0;
    float delay = 0.0f;
    uint32_t texts[4] = {kDialogNullKey, kDialogNullKey, kDialogNullKey, kDialogNullKey};
    std::vector<uint32_t> enables, disables, children, variants;
    int32_t forbidden = -1, required = -1;
    // From version 5 all eight of each; before it only the first of each.
    int32_t clear[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t set[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t spare = 0;
    DialogTrigger condition, action;
    uint16_t user0 = 0, user1 = 0;
    uint8_t padding = 0xAB;  // the bytes of the skipped blocks
};

struct DialogFileLayout {
    uint32_t version = 8;
    std::vector<DialogEntryLayout> entries;
    int64_t storedCount = -1;     // -1: the entries' number
    uint32_t textGroups = 0;      // before version 7: that many skipped words at the end
    bool emptyPayload = false;    // a resource without payload
};

Bytes DialogFile(const DialogFileLayout& layout);
// The same payload bytes without the resource wrapper (fuzz seeds).
Bytes DialogPayload(const DialogFileLayout& layout);

}  // namespace qeltest
