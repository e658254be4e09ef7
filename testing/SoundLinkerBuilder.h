#pragma once
// The sound linker's stored forms written field by field: its data
// resource by version (entries with their sounds, ids and transition rows,
// the transitions, the obsolete block of versions 3 to 5) and the linker's
// record (the common header, then the data key).

#include <cstdint>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/EngineTypeBuilders.h"

namespace qeltest::soundlinker {

using qeltest::Bytes;
using qeltest::ResourceBuilder;
constexpr uint16_t kLinkerType = 41;

struct Transition {
    uint16_t resume = 0, sync = 0;
    float fadeOutStart = 0, nextStart = 0, chainReturn = 0;
    uint32_t soundKey = 0xFFFFFFFFu;
    // Fade curves by key (-1 none) and their durations (stored from 4).
    uint32_t fadeOutCurve = 0xFFFFFFFFu, fadeInCurve = 0xFFFFFFFFu;
    float fadeOutDuration = 0.5f, fadeInDuration = 0.5f;
    // A marker qualifies by its label word (0 any) and a number that is a
    // multiple of the modulo (0 any).
    uint16_t markerModulo = 0;
    uint32_t markerId = 0;
};

// The data resource as its description lays it out, by version.
inline Bytes DataFile(uint32_t v, const std::vector<uint32_t>& sounds, const std::vector<uint32_t>& ids,
               const std::vector<std::vector<uint32_t>>& rows, const std::vector<Transition>& ts, bool big = false,
               uint32_t obsoleteWord = 0) {
    ResourceBuilder b(big);
    b.U32(v).U32(uint32_t(sounds.size()));
    for (size_t i = 0; i < sounds.size(); ++i) {
        b.U32(1).U32(sounds[i]);
        if (v >= 5) b.U32(0xFFFFFFFFu);
        if (v >= 1) b.U32(ids[i]);
        for (uint32_t t : rows[i]) b.U32(t);
    }
    b.U32(uint32_t(ts.size()));
    for (const Transition& t : ts) {
        b.U16(0);
        if (v >= 6) b.U16(t.resume);
        b.U16(t.sync).U16(t.markerModulo).U32(t.markerId).U32(t.fadeOutCurve);
        if (v >= 4) b.F32(t.fadeOutDuration);
        b.F32(t.fadeOutStart).F32(0);
        if (v >= 5) b.F32(t.chainReturn).F32(0.25f);
        b.U32(t.fadeInCurve);
        if (v >= 4) b.F32(t.fadeInDuration);
        b.F32(t.nextStart).U32(0xFFFFFFFFu);
        if (v >= 4) b.F32(0);
        b.F32(0).U32(1).U32(t.soundKey).F32(0);
    }
    if (v >= 3 && v <= 5) {
        b.U32(obsoleteWord);
        if (obsoleteWord != 0) {
            b.U32(1);
            for (size_t i = 0; i < sounds.size(); ++i) b.U16(0x7777);
        }
    }
    return b.Build();
}

inline Bytes LinkerFile(uint32_t dataKey, uint16_t headerVersion = 1) {
    ResourceBuilder b;
    typesb::CommonHeader(b, kLinkerType, headerVersion);
    if (headerVersion == 0) b.U32(3);
    b.U32(dataKey);
    return b.Build();
}

}  // namespace qeltest::soundlinker
