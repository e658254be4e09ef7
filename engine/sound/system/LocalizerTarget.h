#pragma once

// The least form of the sound modifiers' localizer target that the sound
// prefetch type needs: a microphone or a world object whose position a
// sound type tests. The sound modifiers' own target takes its place when
// they are built.

#include <cstdint>

#include "core/math/Vector3.h"

struct OBJ;
class StreamReader;

constexpr uint32_t SND_NullKey = 0xFFFFFFFFu;
// Microphone numbers name the sound system's 16 slots from 100 on.
constexpr uint32_t SND_FirstMicrophoneNumber = 100;

enum SND_LocalizerKind : uint32_t {
    SND_LocalizerObjectKey = 0,  // an object key not yet resolved
    SND_LocalizerMicrophone = 1,
    SND_LocalizerObject = 2,  // a resolved object
};

struct SND_LocalizerTarget {
    uint32_t kind = SND_LocalizerObjectKey;
    uint32_t microphone = 0;
    OBJ* object = nullptr;
    uint32_t objectKey = 0;

    void SetObjectKey(uint32_t key);
    void SetMicrophone(uint32_t number);
    void SetObject(OBJ* o);
    // Kind 0 becomes kind 2 with the object of that key in the current world.
    void Resolve();
    OBJ* GetObject() const { return kind == SND_LocalizerObject ? object : nullptr; }
    // A microphone's published position (the sound system made first when
    // needed) or the object's after its transform is refreshed; false
    // without either.
    bool PosGet(mth::Vector3& out) const;
};

// The stored record: a kind byte; kind 1 a u32 microphone number, any
// other a u32 object key. False when the stream ends first.
bool SND_LocalizerTargetRead(SND_LocalizerTarget& target, StreamReader& reader);
