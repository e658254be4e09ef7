#include "launcher/utils/QtSoundPlayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSoundEffect>
#include <QUrl>

#include "hv/common/HashTable.h"
#include "launcher/utils/Sound.h"

namespace launcher::utils {

namespace {

constexpr int kLoadLimitMs = 2000;

// Belongs to the application object: the sounds go with it, never before.
class QtSoundPlayer : public QObject, public SoundPlayer {
public:
    QtSoundPlayer() : QObject(QCoreApplication::instance()) {}

    void Load(int32_t event, const QString& file) override
    {
        auto* sound = new QSoundEffect(this);
        sound->setSource(QUrl::fromLocalFile(file));
        m_sounds.Insert(event, sound);
        // Qt's sample cache cannot be torn down while it is still decoding
        // (its loader thread and its destructor wait for each other), so
        // the file is read to the end here; they are small.
        const QDeadlineTimer deadline(kLoadLimitMs);
        while (sound->status() == QSoundEffect::Loading && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    void Play(int32_t event) override
    {
        QSoundEffect* sound = nullptr;
        if (m_sounds.Get(event, sound) && sound != nullptr)
            sound->play();
    }

private:
    hv::common::HashTable<int32_t, QSoundEffect*> m_sounds;
};

SoundPlayer* MakeQtSoundPlayer()
{
    return QCoreApplication::instance() != nullptr ? new QtSoundPlayer() : nullptr;
}

} // namespace

} // namespace launcher::utils

extern "C" Q_DECL_EXPORT void QelRegisterSounds()
{
    launcher::utils::Sound::SetPlayerMaker(&launcher::utils::MakeQtSoundPlayer);
}
