#pragma once
// Byte-by-byte builder of track-list resources as their stored description
// lays them out, every version branch included. Events are written by the
// caller (event builders below) so that damaged rows can be made.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace anib {

using qeltest::Bytes;
using qeltest::ResourceBuilder;

struct TrackLayout {
    uint32_t target = 0;
    int32_t storedEvents = -1;  // -1: events.size()
    uint8_t kind = 18;
    uint8_t kindFlags = 0;
    uint16_t flags = 0;
    uint8_t bone = 255;
    uint8_t byte = 0;
    uint32_t refKey = 0, param = 0, word = 0;
    std::vector<Bytes> events;  // stored events, as written by the event builders
    Bytes kindBlock;            // kind 21's block
};

struct MarkerLayout {
    float start = 0, length = 0;
    uint32_t word = 0, payloadKind = 0;
    std::vector<uint32_t> payload;  // kind 0: one word, kind 1: three
};
struct OldItem {
    uint16_t frame = 0, id = 0, length = 0, value = 0;
    uint32_t word = 0;  // F below 1000: the u32 behind frame and id
};
struct ChannelLayout {
    uint32_t id = 0;
    std::vector<MarkerLayout> markers;  // block version 1 and later
    uint32_t oldF = 0;                  // block version 0: F (the count, or 1000 and above)
    std::vector<OldItem> items;
};
struct TimelineLayout {
    bool marker = true;  // 0xC0DE and a block version
    uint32_t blockVersion = 1;
    uint16_t otherWord = 0;  // written instead of 0xC0DE
    std::vector<ChannelLayout> channels;
};

struct CurveLayout {
    std::vector<std::array<uint32_t, 5>> keys;
};
struct CurveSetLayout {
    uint32_t words[4] = {1, 2, 3, 4};
    struct Three {
        uint32_t a = 0, b = 0;
        CurveLayout c[3];
    };
    struct One {
        uint32_t a = 0, b = 0, c = 0;
        CurveLayout curve;
    };
    std::vector<Three> three;
    std::vector<One> one;
};
struct BoneTableLayout {
    std::vector<uint32_t> words;
    std::vector<std::array<uint8_t, 48>> matrices;
    std::vector<uint8_t> flags;
    std::vector<uint32_t> words2;
};

struct TrackListLayout {
    uint32_t headerVersion = 29;  // the resource header's format word
    bool bigEndian = false;
    // Header word below 25: 0xFFFFFFFF, then this version (none: version 0).
    std::optional<uint32_t> payloadVersion;
    int64_t storedTracks = -1;  // -1: tracks.size()
    uint32_t flags = 0;
    uint8_t fps = 30;          // versions 4 to 23
    float frameDelay = 0.05f;  // versions 24 and later
    uint32_t obsoleteBones = 0;        // 12-byte records written
    int64_t storedObsoleteBones = -1;  // -1: obsoleteBones
    std::vector<uint32_t> v21Keys;
    std::vector<TrackLayout> tracks;
    std::optional<TimelineLayout> timeline;  // written when flags has 0x02
    float version28Value = 0.5f;
    Bytes edge;
    uint32_t curveSetVersion = 0;
    CurveSetLayout curveSet;
    BoneTableLayout bones;
    int64_t storedRefs = -1;
    std::vector<uint32_t> refKeys;  // written when flags has 0x20 and neither 0x08 nor 0x10
    Bytes trailing;                 // appended as is (cut rows end early instead)
};

inline uint32_t Version(const TrackListLayout& l) {
    return l.headerVersion >= 25 ? l.headerVersion : l.payloadVersion.value_or(0);
}

inline void WriteTimeline(ResourceBuilder& b, const TimelineLayout& t) {
    if (t.marker)
        b.U16(0xC0DE).U32(t.blockVersion);
    else
        b.U16(t.otherWord);
    const uint32_t bv = t.marker ? t.blockVersion : 0;
    b.U32(uint32_t(t.channels.size()));
    for (const ChannelLayout& c : t.channels) {
        b.U32(c.id);
        if (bv >= 1) {
            b.U32(uint32_t(c.markers.size()));
            for (const MarkerLayout& m : c.markers) {
                b.F32(m.start).F32(m.length).U32(m.word).U32(m.payloadKind);
                for (uint32_t w : m.payload) b.U32(w);
            }
        } else {
            b.U32(c.oldF);
            if (c.oldF > 999) b.U32(uint32_t(c.items.size()));
            for (const OldItem& it : c.items) {
                b.U16(it.frame).U16(it.id);
                if (c.oldF >= 1000)
                    b.U16(it.length).U16(it.value);
                else
                    b.U32(it.word);
            }
            if (c.oldF > 999) b.U32(0).U32(0).U32(0);
        }
        if (bv <= 1)
            for (int i = 0; i < 6; ++i) b.U32(0xEEEEEEEE);
    }
}

inline void WriteCurve(ResourceBuilder& b, const CurveLayout& c) {
    b.U32(uint32_t(c.keys.size()));
    for (const auto& k : c.keys)
        for (uint32_t w : k) b.U32(w);
}

// The payload alone (for fixtures cut at a given byte).
inline Bytes TrackListPayload(const TrackListLayout& l) {
    ResourceBuilder b(l.bigEndian);
    const uint32_t v = Version(l);
    const uint32_t tracks = l.storedTracks < 0 ? uint32_t(l.tracks.size()) : uint32_t(l.storedTracks);
    if (l.headerVersion >= 25)
        b.U32(tracks);
    else if (l.payloadVersion)
        b.U32(0xFFFFFFFF).U32(*l.payloadVersion).U32(tracks);
    else
        b.U32(tracks);
    b.U32(l.flags);
    if (v >= 4 && v < 24) b.U8(l.fps);
    if (v >= 24) b.F32(l.frameDelay);
    if (v >= 18 && v <= 28) b.U32(0xEEEEEEEE);
    if (v >= 15 && v <= 28) b.U32(0xEEEEEEEE);
    if (v >= 17 && v <= 28) {
        for (int i = 0; i < 16; ++i) b.U32(0xEEEEEEEE);
        b.U32(l.storedObsoleteBones < 0 ? l.obsoleteBones : uint32_t(l.storedObsoleteBones));
        for (uint32_t i = 0; i < l.obsoleteBones * 3; ++i) b.U32(0xEEEEEEEE);
    }
    if (v == 21) {
        b.U32(uint32_t(l.v21Keys.size()));
        for (uint32_t k : l.v21Keys) {
            b.U32(k);
            for (int i = 0; i < 16; ++i) b.U32(0xEEEEEEEE);
        }
    }
    for (const TrackLayout& t : l.tracks) {
        if (v >= 17 && v <= 28) b.U32(0xEEEEEEEE).U32(0xEEEEEEEE);
        b.U32(t.target);
        if (v >= 19 && v <= 24) b.U16(0xEEEE);
        b.U16(t.storedEvents < 0 ? uint16_t(t.events.size()) : uint16_t(t.storedEvents));
        if (v >= 16)
            b.U8(t.kind).U8(t.kindFlags);
        else
            b.U16(uint16_t(0xAB00 | t.kind));  // the high byte is not read
        b.U16(t.flags).U8(t.bone).U8(t.byte).U32(t.refKey).U32(t.param).U32(t.word);
        for (const Bytes& e : t.events) b.Raw(e);
        b.Raw(t.kindBlock);
        for (int i = 0; i < 7; ++i) b.U32(0xEEEEEEEE);
        if (v >= 3) b.U32(0xEEEEEEEE);
    }
    if ((l.flags & 0x02) && l.timeline) WriteTimeline(b, *l.timeline);
    if (v >= 28) b.F32(l.version28Value);
    if (v >= 20) {
        b.U32(0xEEEEEEEE).U32(uint32_t(l.edge.size()));
        b.Raw(l.edge);
    }
    if (v >= 27) {
        b.U32(l.curveSetVersion);
        if (l.curveSetVersion >= 1) {
            for (uint32_t w : l.curveSet.words) b.U32(w);
            b.U32(uint32_t(l.curveSet.three.size()));
            for (const auto& c : l.curveSet.three) {
                b.U32(c.a).U32(c.b);
                for (const CurveLayout& k : c.c) WriteCurve(b, k);
            }
            b.U32(uint32_t(l.curveSet.one.size()));
            for (const auto& c : l.curveSet.one) {
                b.U32(c.a).U32(c.b).U32(c.c);
                WriteCurve(b, c.curve);
            }
        }
        if (l.curveSetVersion >= 2) {
            const BoneTableLayout& t = l.bones;
            b.U32(uint32_t(t.words.size()));
            // Raw arrays: their bytes as stored, whatever the byte order.
            for (uint32_t w : t.words) b.U8(uint8_t(w)).U8(uint8_t(w >> 8)).U8(uint8_t(w >> 16)).U8(uint8_t(w >> 24));
            for (const auto& m : t.matrices) b.Raw(Bytes(m.begin(), m.end()));
            b.Raw(Bytes(t.flags.begin(), t.flags.end()));
            for (uint32_t w : t.words2)
                b.U8(uint8_t(w)).U8(uint8_t(w >> 8)).U8(uint8_t(w >> 16)).U8(uint8_t(w >> 24));
        }
    }
    if ((l.flags & 0x20) && !(l.flags & 0x18)) {
        b.U32(l.storedRefs < 0 ? uint32_t(l.refKeys.size()) : uint32_t(l.storedRefs));
        for (uint32_t k : l.refKeys) b.U32(k);
    }
    b.Raw(l.trailing);
    return b.Payload();
}

// The resource: header (format word = headerVersion) and payload, cut to
// `payloadBytes` when given.
inline Bytes TrackListFile(const TrackListLayout& l, std::optional<size_t> payloadBytes = std::nullopt) {
    Bytes payload = TrackListPayload(l);
    if (payloadBytes && *payloadBytes < payload.size()) payload.resize(*payloadBytes);
    return ResourceBuilder().Format(l.headerVersion).Raw(payload).Build();
}

// ---- events ----

// The common header: flags unless shared from event 0, then the length in
// one byte (flag 0x1000) or two.
inline ResourceBuilder& EventHeader(ResourceBuilder& b, uint16_t flags, uint16_t length, bool writeFlags = true) {
    if (writeFlags) b.U16(flags);
    if (flags & 0x1000)
        b.U8(uint8_t(length));
    else
        b.U16(length);
    return b;
}

// One event of a kind with records: the common header, then the kind's own
// fields as `body` writes them in stored order.
template <typename Body>
inline Bytes KindEvent(bool bigEndian, uint16_t flags, uint16_t length, Body&& body, bool writeFlags = true) {
    ResourceBuilder b(bigEndian);
    EventHeader(b, flags, length, writeFlags);
    body(b);
    return b.Payload();
}

// The stored transform: 16 floats scaled rotation, 16 rotation, 3 position,
// a flags word.
inline ResourceBuilder& StoredTransform(ResourceBuilder& b, float position0 = 0.0f, uint32_t flags = 1) {
    for (int i = 0; i < 32; ++i) b.F32(i % 5 == 0 ? 1.0f : 0.0f);
    b.F32(position0).F32(0.0f).F32(0.0f).U32(flags);
    return b;
}

struct SubAnimLayout {
    uint16_t flags = 0, length = 10;
    bool writeFlags = true;
    uint16_t subFlags = 0;
    uint8_t mode = 0;
    uint32_t key = 0;
    uint16_t span = 5, start = 1;
    float rate = 1.0f;
    std::vector<float> transform;  // 35 floats and a flags word when sub-flag 0x10
};
// headerVersion: the resource header's format word (23 and later: u16 and a byte).
inline Bytes SubAnimEvent(const SubAnimLayout& e, uint32_t headerVersion, bool bigEndian = false) {
    ResourceBuilder b(bigEndian);
    EventHeader(b, e.flags, e.length, e.writeFlags);
    if (headerVersion >= 23)
        b.U16(e.subFlags).U8(e.mode);
    else
        b.U32(0xABCD0000u | e.subFlags);  // the high half is not read
    b.U32(e.key).U16(e.span).U16(e.start).F32(e.rate);
    if (e.subFlags & 0x10) {
        for (size_t i = 0; i < 35; ++i) b.F32(i < e.transform.size() ? e.transform[i] : 0.0f);
        b.U32(1);
    }
    return b.Payload();
}

}  // namespace anib
