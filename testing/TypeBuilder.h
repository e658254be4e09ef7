#pragma once
// Builders of the stored formats of the text-list and skeleton engine
// types, byte by byte from their descriptions: text entries, text lists,
// text components, skeleton data and skeleton components.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest {

// The common engine-type header: flags, version and type key (the short
// form, no extended words).
void AppendTypeHeader(ResourceBuilder& out, uint32_t flags, uint16_t version, uint16_t typeKey);
// A stored UTF-16 string: u32 byte length, the units and a terminator.
// storedBytes >= 0 replaces the byte length.
void AppendText16(ResourceBuilder& out, const std::u16string& text, int64_t storedBytes = -1);

struct TextLanguage {
    std::u16string text;
    uint32_t voice = 0;
    uint32_t firstAnimation = 0;
    uint32_t secondAnimation = 0;
};
struct TextEntryLayout {
    uint32_t textId = 0x1234;
    std::u16string discarded = u"temp";
    uint8_t subtitle = 2;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    std::vector<TextLanguage> languages;
    int64_t storedLanguageCount = -1;  // -1: the vector's size
    int64_t storedPairCount = -1;
};
Bytes TextEntryFile(const TextEntryLayout& layout);
// Entry table of {key, flags}; empty payload.
Bytes TextListFile(const std::vector<std::pair<uint32_t, uint32_t>>& entries);
// Header version 0 stores a version word.
Bytes TextComponentFile(const std::vector<uint32_t>& lists, const std::vector<uint32_t>& groups,
                        uint16_t headerVersion = 1, int64_t storedLists = -1, int64_t storedGroups = -1,
                        uint32_t storedFlags = 0);

struct SkeletonBone {
    uint32_t objectKey = 0;  // entry key
    uint16_t channel = 255;  // low 16 bits of the entry's third word
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    uint32_t parent = 0xFFFFFFFF;
    uint16_t wordA = 7;
    uint32_t value = 9;
    uint16_t lodGroup = 0;
    uint32_t nameKey = 0;
    std::string name;
};
struct SkeletonLayout {
    uint32_t version = 13;
    bool versionInHeader = false;  // versions above 12 may sit in the header's seventh word
    std::vector<SkeletonBone> bones;  // the stored records
    std::vector<SkeletonBone> entries;  // entry table; empty: one entry per stored bone
    int64_t storedCount = -1;
    // Matrix sets (version 4 and above): none when empty.
    std::vector<std::vector<std::pair<uint16_t, uint16_t>>> matrixSets;  // {id, flags}
    uint32_t obsoleteCount = 0;
    std::vector<uint8_t> extra;
    uint32_t skipLength = 0;
};
Bytes SkeletonDataFile(const SkeletonLayout& layout);
// A root on channel 0 and its child on channel 1, with one matrix set.
SkeletonLayout TwoBoneSkeleton(uint32_t rootObject, uint32_t childObject);
// A skeleton component: the common header, the data key, from version 2
// the bounding box (minimum, maximum, centre, four skipped bytes), from
// version 3 the component word and the level-of-detail values.
struct SkeletonComponentLayout {
    uint32_t flags = 0;
    uint16_t version = 3;
    bool extendedHeader = false;  // 0xFFFF, type key, id and the fourth word
    uint16_t id = 0;
    uint16_t fourthWord = 0;  // non-zero: 2 and 4 further header bytes
    uint32_t dataKey = 0;
    float boxMinimum[3] = {-2, -3, -4};
    float boxMaximum[3] = {2, 3, 4};
    float boxCentre[3] = {0, 0, 0};
    uint32_t componentWord = 0;
    std::vector<uint32_t> levels;  // level-of-detail values
    int64_t storedLevelCount = -1;  // -1: the vector's size
};
Bytes SkeletonComponentFile(const SkeletonComponentLayout& layout);
// Version 3 with the given data key and component word, no level entries.
Bytes SkeletonComponentFile(uint32_t dataKey, uint32_t componentWord);

}  // namespace qeltest
