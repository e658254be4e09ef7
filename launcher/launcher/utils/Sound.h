#pragma once

#include <cstdint>

#include "hv/common/HashTable.h"
#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"

class QSoundEffect;

namespace launcher::utils {

// The launcher's short sounds, one per event, loaded from WAV files under
// the base folder and played unless the user switched sounds off.
class Sound {
public:
    enum EventSound : int32_t {
        GenericClick = 0,
        OverlayClose = 1,
        BuyReward = 3,
        RegistrationComplete = 4,
        RewardsSelectProduct = 5,
    };

    explicit Sound(hv::common::SharedPtr<controllers::Configuration> configuration);
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Through the shared service, made on the first call.
    static void Play(EventSound event);
    // True when a sound was started: sounds on and the event known.
    bool PlayEvent(EventSound event);

    // The event's file below the base folder; empty for an unknown event.
    static const char* FileOf(EventSound event);
    // How many sounds were started, for whoever checks what was heard.
    uint32_t PlayedCount() const { return m_played; }

private:
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    // The sounds live until the process ends, like the service.
    hv::common::HashTable<int32_t, QSoundEffect*> m_sounds;
    uint32_t m_played = 0;
};

} // namespace launcher::utils
