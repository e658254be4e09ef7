#pragma once

#include <cstdint>

#include <QString>

#include "hv/common/HashTable.h"
#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::utils {

// What plays the files. Qt Multimedia and the audio libraries under it
// live in a library of their own, which the program loads after its first
// window; until a player is there, sounds count but are not heard.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Returns once the file is read: a sound still decoding cannot be torn down.
    virtual void Load(int32_t event, const QString& file) = 0;
    virtual void Play(int32_t event) = 0;
};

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

    using PlayerMaker = SoundPlayer* (*)();
    // Called by the player's library when it is loaded.
    static void SetPlayerMaker(PlayerMaker maker);

    explicit Sound(hv::common::SharedPtr<controllers::Configuration> configuration);
    ~Sound();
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
    bool HasPlayer() const { return m_player != nullptr; }

private:
    // Made once a maker is known, with every event's file loaded.
    void MakePlayer();

    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    SoundPlayer* m_player = nullptr;
    uint32_t m_played = 0;
};

} // namespace launcher::utils
