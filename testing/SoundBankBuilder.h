#pragma once
// The sound-bank component's stored record written field by field: the
// common header (with its version, or 0 and a "uVersion" word), the keys
// and file kind, then the player data by version; and bank lists.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/EngineTypeBuilders.h"

namespace qeltest::soundbank {

using qeltest::Bytes;
using qeltest::ResourceBuilder;
constexpr uint16_t kBankType = 22;

// A stored trigger: block key, 64-byte name, target key and index, then a
// plain stock (first integer, four more, five floats, five objects, five
// vectors).
inline void Trigger(ResourceBuilder& b, const char* name, uint32_t object = 0) {
    b.U32(0x0E001800);
    Bytes n(64, 0);
    std::memcpy(n.data(), name, std::strlen(name));
    b.Raw(n).U32(0).U32(0);
    for (int i = 0; i < 5; ++i) b.U32(uint32_t(i));
    for (int i = 0; i < 5; ++i) b.F32(0.0f);
    b.U32(object);
    for (int i = 0; i < 4; ++i) b.U32(0);
    for (int i = 0; i < 15; ++i) b.F32(0.0f);
}

struct Player {
    uint32_t playWord = 0x00000004;  // always
    uint32_t playParam = 0, target = 0;  // mode 1 or 7
    bool playCondition = false, playEvent = false;
    float latency = 0.25f;
    uint16_t playLimit = 3, stopLimit = 0;
    uint32_t stopWord = 0;
    bool stopEvent = false;
    float stopLatency = 0.5f;
    uint16_t localizerMode = 0, localizerFlag = 0;
    uint32_t localizerTarget = 0xFFFFFFFF;
    int32_t subTarget = -1;
    uint32_t maxInstance = 2;
    uint32_t localizerCount = 0;
    std::vector<uint32_t> localizers;  // written as they come
    // Or, when set, written after their count: placements 3-5, each
    // localizer's object key and value (a volume; for 5 the channel it
    // places); placement 6, each channel's number and its localizers.
    std::vector<std::pair<uint32_t, int32_t>> localizerObjects;
    struct ChannelLocalizers {
        int32_t channel = 0;
        std::vector<std::pair<uint32_t, int32_t>> objects;  // key, volume
    };
    std::vector<ChannelLocalizers> channelLocalizers;
};

inline Player Plain(uint32_t word) {
    Player p;
    p.playWord = word;
    return p;
}

// The record of a bank: version in the header (or, with 0 there, a
// "uVersion" word), the keys, the file kind, then the player by version.
inline Bytes BankFile(uint16_t headerVersion, uint32_t version, uint32_t listKey, uint32_t fileKey, uint32_t kind,
                      const Player& p, bool big = false, size_t drop = 0) {
    ResourceBuilder b(big);
    typesb::CommonHeader(b, kBankType, headerVersion);
    if (headerVersion == 0) b.U32(version);
    if (version < 4) return b.Build();
    b.U32(listKey).U32(fileKey).U32(kind).U32(p.playWord);
    if ((p.playWord & 0xFF) == 0 && version >= 8) return b.Build();
    const uint8_t play = p.playWord & 0xFF;
    if (play == 1) {
        b.U32(p.playParam);
        if (version >= 15)
            b.U8(p.target >= 100 && p.target <= 200 ? 1 : 0).U32(p.target);
        else
            b.U32(p.target);
    }
    if (play == 7) b.U32(p.playParam);
    if (play == 2) Trigger(b, "PlayWhen");
    if (version >= 8) b.U8(p.playEvent ? 1 : 0);
    if (version < 8 || p.playEvent) Trigger(b, "OnPlay");
    b.F32(p.latency).U16(p.playLimit).U16(p.stopLimit).U32(p.stopWord);
    if (version >= 8) b.U8(p.stopEvent ? 1 : 0);
    if (version < 8 || p.stopEvent) Trigger(b, "OnStop");
    b.F32(p.stopLatency);
    if (version >= 12)
        b.U16(p.localizerMode).U16(p.localizerFlag);
    else
        b.U32(p.localizerMode);
    b.U32(p.localizerTarget).U32(uint32_t(p.subTarget));
    if (version >= 5) b.U32(p.maxInstance);
    auto pairs = [&b](const std::vector<std::pair<uint32_t, int32_t>>& list) {
        for (const auto& [key, value] : list) b.U32(key).U32(uint32_t(value));
    };
    if (version >= 6 && !p.localizerObjects.empty()) {
        b.U32(uint32_t(p.localizerObjects.size()));
        pairs(p.localizerObjects);
    } else if (version >= 6 && !p.channelLocalizers.empty()) {
        b.U32(uint32_t(p.channelLocalizers.size()));
        for (const Player::ChannelLocalizers& c : p.channelLocalizers) {
            b.U32(uint32_t(c.channel)).U32(uint32_t(c.objects.size()));
            pairs(c.objects);
        }
    } else if (version >= 6) {
        b.U32(p.localizerCount);
        for (uint32_t w : p.localizers) b.U32(w);
    }
    if (drop == 0) return b.Build();
    // The payload cut short inside its own fields; the resource around it whole.
    const Bytes whole = b.Payload();
    ResourceBuilder cut(big);
    cut.Raw(Bytes(whole.begin(), whole.end() - std::ptrdiff_t(drop)));
    return cut.Build();
}

// A bank list: the zero word, a 128-byte block per entry, and the entries
// as references (key 0: an empty entry).
inline Bytes ListFile(const std::vector<uint32_t>& keys) {
    ResourceBuilder b;
    b.U32(0);
    for (uint32_t k : keys) {
        b.Raw(Bytes(128, 0));
        b.Ref(k, 0, 1);
    }
    return b.Build();
}

}  // namespace qeltest::soundbank
