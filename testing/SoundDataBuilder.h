#pragma once

// Stored sound-data records written field by field from their formats:
// the sound descriptor (version 16, tagged), the group set (version
// 0x1004, group records of tag 8, with effect parameter blocks) and the
// micro set (version 0x1007), little-endian. Each is an engine resource; a
// descriptor's files are its references.

#include <array>
#include <map>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest::sounddata {

struct FileEntry {
    uint32_t key = 0;   // 0: a blank entry
    uint32_t kind = 1;  // the reference's third word: the load kind
    float blank = 0.0f, chance = 100.0f, delay = 0.0f, deltaDelay = 0.0f, volume = 0.0f;
    uint32_t flags = 0;
};

struct SendRecord {
    uint32_t flags = 0;
    int32_t level = 0;
    uint32_t curveKey = 0;
};

// A modifier of tag 18: the type word (type low, version high) and its
// payload's words.
struct ModifierRecord {
    uint32_t typeWord = 0;
    std::vector<uint32_t> words;
};

// A curve-driven modifier (types 8-23) in its newest stored version
// (0x1004): flags, curve key, ramp rate and target, 516 bytes passed over,
// channel mask, smoothing.
inline ModifierRecord CurveModifierRecord(uint32_t type, uint32_t flags, uint32_t curveKey, uint32_t channelMask = 0,
                                          float smoothing = 1.0f) {
    ModifierRecord m{type | 0x1004u << 16, {flags, curveKey, 0, 0}};
    m.words.insert(m.words.end(), 129, 0);
    m.words.push_back(channelMask);
    uint32_t bits;
    std::memcpy(&bits, &smoothing, 4);
    m.words.push_back(bits);
    return m;
}

inline uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A rolloff (type 6) in its newest stored version (3) with the defaults:
// mode flags; near, middle and far distance of each axis (20, 168, 500);
// source length; the axes' exponents, precomputed slopes and levels;
// channel mask; three curve keys (none).
inline ModifierRecord RolloffModifierRecord(uint32_t mode = 1, uint32_t channelMask = 0, float sourceLength = 0) {
    ModifierRecord m{6 | 3u << 16, {mode}};
    for (int axis = 0; axis < 3; ++axis)
        for (float d : {20.0f, 168.0f, 500.0f}) m.words.push_back(FloatBits(d));
    m.words.push_back(FloatBits(sourceLength));
    for (float v : {2.8205557f, 0.00014975155f, 0.049717516f})
        for (int axis = 0; axis < 3; ++axis) m.words.push_back(FloatBits(v));
    m.words.push_back(channelMask);
    m.words.insert(m.words.end(), 3, 0);
    return m;
}

// A pan (type 5) in its newest stored version (0x1006): flags; per axis
// eight channel pans, spread, minimum, maximum and amount; near and far
// distance; eight channel flag words; the random ranges (x maximum, y
// maximum, x minimum, y minimum). Both axes spread 1 over -1..1 at amount 1.
inline ModifierRecord PanModifierRecord(uint32_t flags, const std::array<uint32_t, 8>& channelFlags,
                                        float nearDistance = 0, float farDistance = 0) {
    ModifierRecord m{5 | 0x1006u << 16, {flags}};
    for (int axis = 0; axis < 2; ++axis) {
        m.words.insert(m.words.end(), 8, FloatBits(0));
        for (float v : {1.0f, -1.0f, 1.0f, 1.0f}) m.words.push_back(FloatBits(v));
    }
    m.words.push_back(FloatBits(nearDistance));
    m.words.push_back(FloatBits(farDistance));
    m.words.insert(m.words.end(), channelFlags.begin(), channelFlags.end());
    m.words.insert(m.words.end(), 4, FloatBits(0));
    return m;
}

// Speaker levels (type 30, version 0): flags (bit 0: the fallback level
// follows), then eight rows (channels) of four feed levels, row by row.
inline ModifierRecord SpeakerLevelsModifierRecord(uint32_t flags, const std::array<int32_t, 32>& gains,
                                                  int32_t fallback = 0) {
    ModifierRecord m{30, {flags}};
    if (flags & 1) m.words.push_back(uint32_t(fallback));
    for (int32_t g : gains) m.words.push_back(uint32_t(g));
    return m;
}

// A cone (type 26) in its newest stored version (2): 8 bytes passed over,
// inner and outer cosine, volume-curve and cut-off-curve keys, the
// orientation, channel mask.
inline ModifierRecord ConeModifierRecord(uint32_t volumeCurve, float innerCos = 0.867f, float outerCos = 0.506f) {
    return {26 | 2u << 16,
            {0, 0, FloatBits(innerCos), FloatBits(outerCos), volumeCurve, 0, FloatBits(1), FloatBits(0), FloatBits(0), 0}};
}

struct DescriptorLayout {
    uint32_t playMode = 7;
    std::vector<FileEntry> files;
    int32_t volume = 0;
    int32_t volRandomMax = 0, volRandomMin = 0;
    uint32_t group = 0;
    uint32_t modeFlags = 0;
    uint16_t priority = 128;
    uint32_t limitation = 0;
    uint16_t maximum = 0;
    std::vector<std::pair<uint32_t, SendRecord>> slots;  // send slot, send
    // The loop region (tags 8, 9, 10) and the category (tag 24), written
    // when set.
    int32_t loopBegin = -1, loopEnd = -1, loopCount = 0;
    uint32_t category = 0;
    uint32_t crossFadeCurve = 0;  // tag 26, written when set
    float crossFade = 0.0f;       // tag 25 (seconds), written when set
    uint32_t parent = 0;          // tag 5, written when set
    std::vector<ModifierRecord> modifiers;
    // The loop-point rows after the end tag: per beat position one file
    // key per variant (every row as long as the first), and their loop.
    std::vector<std::vector<uint32_t>> beats;
    int32_t beatLoopCount = 0;
    uint32_t beatLoopBegin = 0, beatLoopEnd = 0;
};

inline ResourceBuilder& FileWords(ResourceBuilder& b, const FileEntry& f) {
    return b.F32(f.blank).F32(f.chance).F32(f.delay).F32(f.deltaDelay).F32(f.volume).U32(f.flags);
}

// A send as its own record: version 2, flags, level, curve key.
inline ResourceBuilder& FileRef(ResourceBuilder& b, const SendRecord& s) {
    return b.U32(2).U32(s.flags).U32(uint32_t(s.level)).U32(s.curveKey);
}

inline Bytes Descriptor(const DescriptorLayout& d) {
    ResourceBuilder b;
    b.U32(16);
    b.U16(7).U32(d.playMode);
    b.U16(6).U32(uint32_t(d.files.size()));
    for (uint32_t i = 0; i < d.files.size(); ++i) FileWords(b.U16(1).U32((1u << 16) | i), d.files[i]);
    b.U16(2).U32(uint32_t(d.volume));
    b.U16(12).U32(uint32_t(d.volRandomMax));
    b.U16(13).U32(uint32_t(d.volRandomMin));
    b.U16(4).U32(d.group);
    b.U16(11).U32(d.modeFlags);
    b.U16(15).U16(d.priority);
    b.U16(17).U32(d.limitation);
    b.U16(16).U16(d.maximum);
    for (const auto& [slot, send] : d.slots) FileRef(b.U16(20).U32((1u << 16) | slot), send);
    if (d.loopBegin >= 0) b.U16(8).U32(uint32_t(d.loopBegin));
    if (d.loopEnd >= 0) b.U16(9).U32(uint32_t(d.loopEnd));
    if (d.loopCount != 0) b.U16(10).U32(uint32_t(d.loopCount));
    if (d.category != 0) b.U16(24).U32(d.category);
    if (d.crossFade != 0.0f) b.U16(25).F32(d.crossFade);
    if (d.crossFadeCurve != 0) b.U16(26).U32(d.crossFadeCurve);
    if (d.parent != 0) b.U16(5).U32(d.parent);
    for (const ModifierRecord& m : d.modifiers) {
        b.U16(18).U32(m.typeWord);
        for (uint32_t w : m.words) b.U32(w);
    }
    b.U16(0);
    b.U32(0).U32(0);         // eight bytes passed over
    b.U16(0).U8(0).U8(0);    // instance word, limitation exemption, spare byte
    b.U32(uint32_t(d.beats.size()));
    if (!d.beats.empty()) {
        const size_t variants = d.beats[0].size();
        b.U32(uint32_t(d.beatLoopCount)).U32(d.beatLoopBegin).U32(d.beatLoopEnd).U32(uint32_t(variants));
        for (const auto& row : d.beats)
            for (size_t v = 0; v < variants; ++v) b.U32(v < row.size() ? row[v] : 0);
    }
    for (const FileEntry& f : d.files) b.Ref(f.key, 0, f.kind);
    return b.Build();
}

// A descriptor of one file (loaded as kind `fileKind`) at a volume, in a
// group, sending through slot 0 at level 0 when `send` is set.
inline Bytes OneFileDescriptor(uint32_t fileKey, uint32_t fileKind, int32_t volume, uint32_t group, bool send = false) {
    DescriptorLayout d;
    d.files = {{fileKey, fileKind}};
    d.volume = volume;
    d.group = group;
    if (send) d.slots = {{0, SendRecord{}}};
    return Descriptor(d);
}

struct GroupRecord {
    uint32_t index = 0;
    int32_t id = 0, output = 0, level = 0;
    std::vector<std::pair<uint32_t, SendRecord>> sends;  // slot, send
    uint32_t option = 0;
};

// Group inserts as stored, each its kind word and body, by group index.
using GroupInserts = std::map<uint32_t, std::vector<std::vector<uint32_t>>>;

// A kind-3 insert: its unused word, then a compressor block of defaults.
inline std::vector<uint32_t> CompressorInsert() { return {3, 0, 0xFFFFFFFFu}; }

// An echo block's XAudio2 chunk and the end of a block.
inline void EchoXAudio2Chunk(ResourceBuilder& b, int32_t volume, float delaySeconds, float feedback) {
    b.U32(0xEA57).U32(0).U32(uint32_t(volume)).F32(delaySeconds).F32(feedback);
}
inline void BlockEnd(ResourceBuilder& b) { b.U32(0xFFFFFFFFu); }

// The set's own effects: a play time (tag 9) and, when the delay is above
// 0, an echo block as the effect of bus `echoBus`.
struct GroupSetEffects {
    float transitionTime = 0.0f;
    float echoDelay = 0.0f, echoFeedback = 0.0f;
    // Tags 4 (the fade-in curve with the first curve's word), 5 (the
    // fade-out curve with the out time) and 7 (the fade factor curve),
    // written when set.
    std::array<uint32_t, 3> curves{};
    uint32_t echoBus = 0;
    float fadeInTime = 0.0f;  // the first curve's word, as float bits
};

inline Bytes GroupSetFile(const std::vector<GroupRecord>& groups, uint16_t count, uint32_t priority = 128,
                          const GroupSetEffects& effects = {}, const GroupInserts& inserts = {}) {
    ResourceBuilder b;
    b.U16(count).U16(0x1004);
    b.U32(6).U32(priority);
    if (effects.transitionTime > 0.0f) b.U32(9).F32(effects.transitionTime);
    if (effects.curves[0] != 0) b.U32(4).U32(effects.curves[0]).F32(effects.fadeInTime);
    if (effects.curves[1] != 0) b.U32(5).U32(effects.curves[1]).F32(0.5f);
    if (effects.curves[2] != 0) b.U32(7).U32(effects.curves[2]);
    for (const GroupRecord& g : groups) {
        b.U32(8).U32(g.index).U32(1).U32(uint32_t(g.id)).U32(uint32_t(g.output)).U32(uint32_t(g.level));
        const auto own = inserts.find(g.index);
        b.U32(own == inserts.end() ? 0 : uint32_t(own->second.size()));
        if (own != inserts.end())
            for (const auto& insert : own->second)
                for (uint32_t w : insert) b.U32(w);
        for (uint32_t k = 0; k < 4; ++k) {
            const SendRecord* s = nullptr;
            for (const auto& [slot, send] : g.sends)
                if (slot == k) s = &send;
            b.U32(s ? 1 : 0);
            if (s) FileRef(b, *s);
        }
        b.U32(g.option);
    }
    if (effects.echoDelay > 0.0f) {
        b.U32(3).U32(effects.echoBus).U32(0);  // effect type 0
        EchoXAudio2Chunk(b, 0, effects.echoDelay, effects.echoFeedback);
        BlockEnd(b);
    }
    b.U32(0xFFFFFFFFu);
    return b.Build();
}

struct MicroRecord {
    uint32_t index = 0, number = 0;
    int32_t level = 0;
    uint32_t flags = 0;
    // A curve insert (type 1, value 1) with these four keys, written when
    // one is set.
    std::array<uint32_t, 4> curveInsert{};
};

// The set's two curves (tags 0x10002 and 0x10003), written when set.
inline Bytes MicroSetFile(const std::vector<MicroRecord>& micros, uint16_t count, uint32_t priority = 128,
                          const std::array<uint32_t, 2>& curves = {}) {
    ResourceBuilder b;
    b.U32((0x1007u << 16) | count);
    b.U32(0x10004).U32(priority);
    for (uint32_t i = 0; i < 2; ++i)
        if (curves[i] != 0) b.U32(0x10002 + i).U32(curves[i]);
    for (const MicroRecord& m : micros) {
        b.U32(0x10000).U32(m.index).U32(m.number).U32(uint32_t(m.level));
        b.F32(0.04362f).F32(0.9962f).F32(0.04362f).F32(0.9962f);
        b.U32(m.flags);
        if (m.curveInsert == std::array<uint32_t, 4>{}) {
            b.U32(0);  // no inserts
            continue;
        }
        b.U32(1).U32(1).U32(1);
        for (uint32_t k : m.curveInsert) b.U32(k);
    }
    b.U32(0x10005);
    return b.Build();
}

// ---- lists: switch sets, containers, category trees ----

struct SwitchLayout {
    uint16_t id;
    uint32_t scope;  // non-zero: one value for the game
    std::vector<uint8_t> values;
    uint32_t second = 0;  // non-zero marks the stream player's buffer-size switch
};

// Version 1: count, then each switch (version 2): id, scope, value count,
// name, 4 bytes, each value with its name, the second word.
inline Bytes SwitchFile(const std::vector<SwitchLayout>& switches) {
    ResourceBuilder b;
    b.U32(1).U16(uint16_t(switches.size()));
    auto name = [&b] {
        for (int i = 0; i < 64; ++i) b.U8(0);
    };
    for (const SwitchLayout& s : switches) {
        b.U32(2).U16(s.id).U32(s.scope).U8(uint8_t(s.values.size()));
        name();
        b.U32(0);
        for (uint8_t v : s.values) {
            b.U8(v);
            name();
        }
        b.U32(s.second);
    }
    b.U32(0);
    return b.Build();
}

// Version 6: entry count, flags, play mode; a switch container's id,
// dynamic word and one value per entry; the entries are references {key,
// load kind}.
inline Bytes ContainerFile(uint32_t mode, const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                           uint16_t switchId = 0, const std::vector<uint8_t>& values = {}) {
    ResourceBuilder b;
    b.U32(6).U32(uint32_t(entries.size())).U16(0).U32(mode);
    if (mode == 2) {
        b.U16(switchId).U32(1);
        for (uint8_t v : values) b.U8(v);
    }
    for (const auto& [key, kind] : entries) b.Ref(key, 0, kind);
    return b.Build();
}

struct ClusterLevel {
    uint32_t up = 0, down = 0;   // member counts the level is reached and left at
    uint32_t soundKey = 0, soundKind = 1;
};
struct ClusterRowLayout {
    int32_t word = 0;
    std::vector<ClusterLevel> levels;
};

// Version 1: switch id, maximum element count, movement tolerance, row
// count; each row its word and level count, each level its up and down
// thresholds; the levels' sounds are the references, in order.
inline Bytes ClusterFile(uint32_t switchId, uint32_t maxElements, float tolerance,
                         const std::vector<ClusterRowLayout>& rows) {
    ResourceBuilder b;
    b.U32(1).U32(switchId).U32(maxElements).F32(tolerance).U32(uint32_t(rows.size()));
    for (const ClusterRowLayout& r : rows) {
        b.U32(uint32_t(r.word)).U32(uint32_t(r.levels.size()));
        for (const ClusterLevel& l : r.levels) b.U32(l.up).U32(l.down);
    }
    for (const ClusterRowLayout& r : rows)
        for (const ClusterLevel& l : r.levels) b.Ref(l.soundKey, 0, l.soundKind);
    return b.Build();
}

struct CategoryLayout {
    uint32_t id, maximum, flags;  // flags bit 0: one list per owner
    std::array<uint32_t, 3> words;
    std::vector<CategoryLayout> children;
};

// A node of a version-5 tree: node version, name, 4 bytes, id, maximum,
// parent, flag word, three behaviour words, children.
inline void CategoryNodeWords(ResourceBuilder& b, const CategoryLayout& n) {
    b.U16(1);
    for (int i = 0; i < 64 + 4; ++i) b.U8(0);
    b.U32(n.id).U32(n.maximum).U32(0).U32(n.flags);
    for (uint32_t w : n.words) b.U32(w);
    b.U32(uint32_t(n.children.size()));
    for (const CategoryLayout& c : n.children) CategoryNodeWords(b, c);
}

inline Bytes CategoryTreeFile(const std::vector<CategoryLayout>& roots) {
    ResourceBuilder b;
    b.U32(5).U32(uint32_t(roots.size()));
    for (const CategoryLayout& n : roots) CategoryNodeWords(b, n);
    return b.Build();
}

}  // namespace qeltest::sounddata
