#pragma once

// Sound instances as the engine outside the sound system sees them: made
// by the system from sound data or a bank entry, known to it until
// released, reached by pointer or by a 32-bit handle (slot in the low 16
// bits, serial in the high 16; slot 0 is reserved).

#include <cstdint>

struct SND_SoundData;

// Instance flag of the sounds an event track started.
constexpr uint32_t SND_InstanceFromTrack = 0x20;
constexpr uint32_t SND_OriginEventTrack = 6;
constexpr int32_t SND_ChannelNone = 255;

using SND_Handle = uint32_t;

// The parameter block of an instance made from sound data.
struct SND_InstanceParams {
    uint32_t mode = 4;
    uint32_t words[7] = {};
};

class SND_Instance {
public:
    virtual ~SND_Instance() = default;
    // 0 once finished.
    virtual int32_t State() const { return state; }
    virtual void Attach(void* sourceObject, void* orientObject, int32_t attachChannel) {
        source = sourceObject;
        orient = orientObject;
        channel = attachChannel;
    }

    uint32_t dataKey = 0;  // of the sound data, 0 for a bank entry
    const void* bank = nullptr;
    uint32_t entry = 0;  // bank entry
    uint32_t flags = 0;
    uint32_t streamOrigin = 0;
    int32_t state = 1;
    void* source = nullptr;
    void* orient = nullptr;
    int32_t channel = SND_ChannelNone;
    SND_Handle handle = 0;
};
