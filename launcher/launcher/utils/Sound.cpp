#include "launcher/utils/Sound.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSoundEffect>
#include <QUrl>

#include "hv/common/Assert.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/utils/win/PlatformUtils.h"

namespace launcher::utils {

namespace {
constexpr int kLoadLimitMs = 2000;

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
} // namespace

const char* Sound::FileOf(EventSound event)
{
    for (const EventFile& entry : kFiles) {
        if (entry.event == event)
            return entry.file;
    }
    return "";
}

Sound::Sound(hv::common::SharedPtr<controllers::Configuration> configuration)
    : m_configuration(std::move(configuration))
{
    HV_ASSERT(m_configuration.Get() != nullptr);
    const hv::common::String base = GetBaseDirectory();
    for (const EventFile& entry : kFiles) {
        // A missing file gives a sound that plays nothing. The application
        // object owns the sounds: they go with it, never before.
        auto* sound = new QSoundEffect(QCoreApplication::instance());
        sound->setSource(QUrl::fromLocalFile(QString::fromUtf8((base + entry.file).c_str())));
        m_sounds.Insert(entry.event, sound);
    }
    // Qt's sample cache cannot be torn down while it is still decoding (its
    // loader thread and its destructor wait for each other), so the files
    // are read to the end here; they are small.
    const QDeadlineTimer deadline(kLoadLimitMs);
    for (const EventFile& entry : kFiles) {
        QSoundEffect* sound = nullptr;
        m_sounds.Get(entry.event, sound);
        while (sound->status() == QSoundEffect::Loading && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void Sound::Play(EventSound event)
{
    hv::common::ServiceLocator::Get<Sound>()->PlayEvent(event);
}

bool Sound::PlayEvent(EventSound event)
{
    if (!m_configuration->soundEnabled)
        return false;
    QSoundEffect* sound = nullptr;
    if (!m_sounds.Get(event, sound) || sound == nullptr)
        return false;
    sound->play();
    ++m_played;
    return true;
}

} // namespace launcher::utils
