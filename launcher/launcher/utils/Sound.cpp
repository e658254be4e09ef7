/*
 * Maps sound events to WAV files and plays them through a player that may arrive later.
 * SetPlayerMaker stores a factory function; the constructor and PlayEvent both go through
 * MakePlayer, which returns early until a maker is stored, then builds the player once and loads
 * the file of every table entry. The static Play fetches the shared instance from the service
 * locator and hands the event to PlayEvent.
 */
#include "launcher/utils/Sound.h"

#include <atomic>

#include "hv/common/Assert.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/utils/win/PlatformUtils.h"

namespace launcher::utils {

namespace {

struct EventFile {
    Sound::EventSound event;
    const char* file;
};

constexpr EventFile kFiles[] = {
    {Sound::GenericClick, "data/resources/generic_click.wav"},
    {Sound::OverlayClose, "data/resources/overlay_close.wav"},
    {Sound::BuyReward, "data/resources/buy_reward.wav"},
    {Sound::RegistrationComplete, "data/resources/registration_complete.wav"},
    {Sound::RewardsSelectProduct, "data/resources/rewards_select_product.wav"},
};

std::atomic<Sound::PlayerMaker> s_maker{nullptr};

} // namespace

void Sound::SetPlayerMaker(PlayerMaker maker)
{
    s_maker.store(maker);
}

const char* Sound::FileOf(EventSound event)
{
    for (const EventFile& entry : kFiles) {
        if (entry.event == event)
            return entry.file;
    }
    // Not null, so that PlayEvent can test the first character without a null check.
    return "";
}

Sound::Sound(hv::common::SharedPtr<controllers::Configuration> configuration)
    : m_configuration(std::move(configuration))
{
    HV_ASSERT(m_configuration.Get() != nullptr);
    MakePlayer();
}

// The player's sounds belong to the application object and go with it:
// the service may outlive it.
Sound::~Sound() = default;

void Sound::MakePlayer()
{
    const PlayerMaker maker = s_maker.load();
    if (m_player != nullptr || maker == nullptr)
        return;
    m_player = maker();
    if (m_player == nullptr)
        return;
    const hv::common::String base = GetBaseDirectory();
    // A missing file gives a sound that plays nothing.
    for (const EventFile& entry : kFiles)
        m_player->Load(entry.event, QString::fromUtf8((base + entry.file).c_str()));
}

void Sound::Play(EventSound event)
{
    hv::common::ServiceLocator::Get<Sound>()->PlayEvent(event);
}

bool Sound::PlayEvent(EventSound event)
{
    // The values have a gap: 2 has no entry, so FileOf gives "" and nothing is played or counted.
    if (!m_configuration->soundEnabled || *FileOf(event) == '\0')
        return false;
    MakePlayer();
    if (m_player != nullptr)
        m_player->Play(event);
    // Counts without a player too: with sounds on and no maker stored, GenericClick still adds one
    // and gives true.
    ++m_played;
    return true;
}

} // namespace launcher::utils
