#include "kernel/main/SoundDevice.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Config.h"
#include "kernel/CommandLine.h"
#include "sound/system/System.h"

namespace {

// "SND_Api" chooses the output kind before the system is first made:
// 0 DirectSound, 1 XAudio2 (the default), other values silent.
int32_t ConfiguredSelector() {
    std::string value;
    if (CFG_GetValue("SND_Api", value) && !value.empty()) {
        char* end = nullptr;
        const long v = std::strtol(value.c_str(), &end, 10);
        if (end && *end == '\0') return int32_t(v);
        std::fprintf(stderr, "[Sound] SND_Api \"%s\" is no number: the default output is kept\n", value.c_str());
    }
    return snd::SND_GetOutputSelector();
}

}  // namespace

bool ENG_CreateSoundDevice(const ENG_CommandLine& cl, void* window) {
    uint32_t flags = 0;
    if (cl.eax)
        flags |= snd::kFlagEax;
    else if (cl.xaudio2)
        flags |= snd::kFlagXAudio2;
    if (cl.soundMute) flags |= snd::kFlagMute;
    if (cl.noSound || cl.soundNoData) flags |= snd::kFlagNoData;
    if (cl.soundNoInit) flags |= snd::kFlagNoInit;
    snd::SND_SetStartupFlags(flags);
    snd::SoundSystem* s = snd::SND_CreateSoundSystem(ConfiguredSelector());
    return s->OpenDevice(window) != 0;
}

void ENG_CloseSoundDevice() { snd::SND_DestroySoundSystem(); }

// A muted start stays muted when the window becomes active.
void ENG_SoundActivation(bool active) {
    const bool loud = active && snd::SND_GetStartupFlags(snd::kFlagMute) == 0;
    SND_GetSystem()->SetMasterLevelIfOpen(loud ? 600 : -10000);
}

void ENG_SoundBeginFrame() { SND_GetSystem()->BeginFrame(1); }

void ENG_SoundCommit() { SND_GetSystem()->Update(1); }
