#include "kernel/main/SoundDevice.h"

#include <cstdio>

#include "kernel/CommandLine.h"
#include "sound/system/System.h"

namespace {
// The settings read at start-up, applied once the output is open.
snd::SoundSettings g_settings;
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
    // "SND_Api" chooses the output kind before the system is first made:
    // 0 DirectSound, 1 XAudio2 (the default), other values silent.
    snd::SND_ReadProjectSettings(g_settings, snd::SND_ConfigurationSource(), snd::SND_GetOutputSelector());
    snd::SoundSystem* s = snd::SND_CreateSoundSystem(g_settings.outputSelector);
    if (s->OpenDevice(window) == 0) return false;
    s->ApplyProjectSettings(g_settings);
    return true;
}

void ENG_CloseSoundDevice() { snd::SND_DestroySoundSystem(); }

// A muted start stays muted when the window becomes active.
void ENG_SoundActivation(bool active) {
    const bool loud = active && snd::SND_GetStartupFlags(snd::kFlagMute) == 0;
    // SDL tells only changes of the focus; a silence heard in a recording
    // is then read off the log.
    std::fprintf(stderr, active ? "[Kernel] the window has the focus: the sound plays\n"
                                : "[Kernel] the window lost the focus: the sound is muted\n");
    SND_GetSystem()->SetMasterLevelIfOpen(loud ? 600 : -10000);
}

void ENG_SoundBeginFrame() { SND_GetSystem()->BeginFrame(1); }

void ENG_SoundCommit() { SND_GetSystem()->Update(1); }

void ENG_SoundWorldUnloaded() { SND_GetSystem()->Reset(); }
