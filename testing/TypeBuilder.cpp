/*
 * Writes test resources field by field into a ResourceBuilder and returns the bytes that Build
 * makes of them. Version numbers decide which fields are written, so the order of the calls is the
 * format. The stored counts of the layouts use a negative value for the real size; an override
 * changes the written number but not the data after it.
 */
#include "testing/TypeBuilder.h"

namespace qeltest {

void AppendTypeHeader(ResourceBuilder& out, uint32_t flags, uint16_t version, uint16_t typeKey) {
    out.U32(flags).U16(version).U16(typeKey);
}

void AppendText16(ResourceBuilder& out, const std::u16string& text, int64_t storedBytes) {
    // The length counts bytes and includes the terminator: "temp" gives (4 + 1) * 2 = 10.
    const uint32_t bytes = uint32_t((text.size() + 1) * 2);
    out.U32(storedBytes >= 0 ? uint32_t(storedBytes) : bytes);
    for (char16_t c : text) out.U16(uint16_t(c));
    out.U16(0);
}

Bytes TextEntryFile(const TextEntryLayout& l) {
    ResourceBuilder out;
    // The count is one byte, so only its low eight bits are stored and 256 languages would be
    // written as 0.
    out.U8(uint8_t(l.storedLanguageCount >= 0 ? l.storedLanguageCount : int64_t(l.languages.size())));
    out.U32(l.textId);
    AppendText16(out, l.discarded);
    out.U8(l.subtitle);
    out.U8(uint8_t(l.storedPairCount >= 0 ? l.storedPairCount : int64_t(l.pairs.size())));
    for (const auto& [a, b] : l.pairs) {
        AppendText16(out, a);
        AppendText16(out, b);
    }
    for (const TextLanguage& g : l.languages) {
        AppendText16(out, g.text);
        out.U32(g.voice).U32(g.firstAnimation).U32(g.secondAnimation);
    }
    return out.Build();
}

Bytes TextListFile(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    ResourceBuilder out;
    for (const auto& [key, flags] : entries) out.Ref(key, flags);
    return out.Build();
}

Bytes TextComponentFile(const std::vector<uint32_t>& lists, const std::vector<uint32_t>& groups,
                        uint16_t headerVersion, int64_t storedLists, int64_t storedGroups, uint32_t storedFlags) {
    ResourceBuilder out;
    AppendTypeHeader(out, storedFlags, headerVersion, 8);
    if (headerVersion == 0) out.U32(1);
    out.U32(uint32_t(storedLists >= 0 ? storedLists : int64_t(lists.size())));
    out.U32(uint32_t(storedGroups >= 0 ? storedGroups : int64_t(groups.size())));
    // Both kinds of key share one entry table, so the lists must come first: the two counts tell
    // where the groups begin.
    for (uint32_t k : lists) out.Ref(k);
    for (uint32_t k : groups) out.Ref(k);
    return out.Build();
}

namespace {

void Bone(ResourceBuilder& out, const SkeletonBone& b, uint32_t v) {
    if (v >= 9) {
        for (float f : b.position) out.F32(f);
        for (float f : b.rotation) out.F32(f);
        for (float f : b.scale) out.F32(f);
        out.U32(b.parent);
    }
    if (v >= 2) out.U16(b.wordA);
    // Before version 13 only the low 16 bits of the value are stored: 0x12345 becomes 0x2345.
    if (v < 13)
        out.U16(uint16_t(b.value));
    else
        out.U32(b.value);
    if (v >= 3) {
        out.U16(b.lodGroup);
        if (v == 3) out.U16(0xEEEE);
    }
    if (v >= 11) out.U32(b.nameKey);
    if (v >= 13) {
        // The length leaves out the terminator, unlike AppendText16: "child" stores 5 and is
        // followed by six bytes.
        out.U32(uint32_t(b.name.size()));
        for (char c : b.name) out.U8(uint8_t(c));
        out.U8(0);
    }
    if (v >= 6) out.Raw(Bytes(12, 0xCC));
    if (v >= 10) out.Raw(Bytes(4, 0xDD));
}

}  // namespace

Bytes SkeletonDataFile(const SkeletonLayout& l) {
    ResourceBuilder out;
    const uint32_t v = l.version;
    // With the version in the header the payload begins directly at the bone count.
    if (l.versionInHeader)
        out.Format(v);
    else
        out.U32(v);
    out.U32(uint32_t(l.storedCount >= 0 ? l.storedCount : int64_t(l.bones.size())));
    for (const SkeletonBone& b : l.bones) Bone(out, b, v);
    if (v >= 4) {
        out.U32(l.matrixSets.empty() ? 0 : 1);
        if (!l.matrixSets.empty()) {
            out.U32(uint32_t(l.matrixSets.size()));
            for (const auto& set : l.matrixSets) {
                out.U32(uint32_t(set.size()));
                for (const auto& [id, flags] : set) {
                    out.U16(id).U16(flags);
                    // The two bits are independent: flags 3 writes 12 and then 64 bytes, flags 1
                    // just the 12.
                    if (flags & 1) out.F32(1).F32(2).F32(3);
                    if (flags & 2)
                        for (int i = 0; i < 16; ++i) out.F32(float(i));
                }
                out.Raw(Bytes(64, 0xAB));
            }
        }
    }
    if (v >= 7 && v <= 11) {
        out.U32(l.obsoleteCount);
        for (uint32_t i = 0; i < l.obsoleteCount; ++i) {
            // Each obsolete record takes 68 + 4 + 24 = 96 bytes.
            out.Raw(Bytes(68, 0x11));
            out.U32(2);
            out.Raw(Bytes(24, 0x22));
        }
    }
    if (v >= 8) {
        out.U32(uint32_t(l.extra.size()));
        out.Raw(l.extra);
        out.U32(l.skipLength);
        out.Raw(Bytes(l.skipLength, 0x33));
    }
    // Separate entries let the table differ from the stored records in number, order or keys;
    // without them each bone supplies its own entry.
    for (const SkeletonBone& b : l.entries.empty() ? l.bones : l.entries) out.Ref(b.objectKey, 0, b.channel);
    return out.Build();
}

SkeletonLayout TwoBoneSkeleton(uint32_t rootObject, uint32_t childObject) {
    SkeletonLayout l;
    SkeletonBone root, child;
    root.objectKey = rootObject;
    root.channel = 0;
    child.objectKey = childObject;
    child.channel = 1;
    // The parent is an index into the bones, so 0 is the root, whose own parent stays 0xFFFFFFFF.
    child.parent = 0;
    child.name = "child";
    l.bones = {root, child};
    l.matrixSets = {{{1, 3}, {2, 1}}};
    return l;
}

Bytes SkeletonComponentFile(const SkeletonComponentLayout& l) {
    ResourceBuilder out;
    if (l.extendedHeader) {
        // 0xFFFF stands where the short header has its type key, and the key 6 follows it. A
        // non-zero fourth word brings six more bytes.
        out.U32(l.flags).U16(l.version).U16(0xFFFF).U16(6).U16(l.id).U16(l.fourthWord);
        if (l.fourthWord != 0) out.U16(0xEEEE).U32(0xEEEEEEEE);
    } else {
        AppendTypeHeader(out, l.flags, l.version, 6);
    }
    out.U32(l.dataKey);
    if (l.version > 1) {
        for (float f : l.boxMinimum) out.F32(f);
        for (float f : l.boxMaximum) out.F32(f);
        for (float f : l.boxCentre) out.F32(f);
        out.U32(0xCCCCCCCC);
    }
    if (l.version > 2) {
        out.U32(l.componentWord);
        out.U32(uint32_t(l.storedLevelCount >= 0 ? l.storedLevelCount : int64_t(l.levels.size())));
        for (uint32_t v : l.levels) out.U32(v);
    }
    return out.Build();
}

Bytes SkeletonComponentFile(uint32_t dataKey, uint32_t componentWord) {
    SkeletonComponentLayout l;
    l.dataKey = dataKey;
    l.componentWord = componentWord;
    return SkeletonComponentFile(l);
}

}  // namespace qeltest
