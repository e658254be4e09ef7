#pragma once

#include <QObject>

#include <cstdint>

#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/models/SaveGameSyncModel.h"
#include "launcher/views/ViewQt.h"

class QWidget;

namespace launcher {

class CenterWidget;

namespace widgets {
class Label;
class LoadingLabel;
class PushButton;
} // namespace widgets

// The savegame synchronisation before a game and after it: runs them
// through the game controller, shows a running or failed one, and tells
// its holder to play or to quit when one ends, as its continue type says.
// After a failure the user chooses: retry, or go on without synchronised
// savegames.
class SaveGameSyncViewQt : public QObject, public hv::common::IntrusivePtrBase<SaveGameSyncViewQt>, public ViewQt {
    Q_OBJECT
public:
    enum State : int32_t {
        kIdle = 0,
        kSynchronizing = 1,
        kSynchronizingToContinue = 2,
        kSynchronized = 3,
        kSyncFailed = 4,
    };
    enum ContinueType : int32_t {
        kNoContinue = 0,
        kQuit = 1,
        kPlayNow = 2,
    };

    SaveGameSyncViewQt(hv::common::SharedPtr<controllers::Game> game,
                       hv::common::SharedPtr<controllers::Configuration> configuration);
    ~SaveGameSyncViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;

    // Any thread.
    void SetContinueType(ContinueType type);
    void StartSync();
    // Needs a StartSync before.
    void RequestContinue();
    bool HasStarted();
    bool IsSynchronized();

    // The model's answer; a stale model's is dropped.
    void OnSyncResult(models::SaveGameSyncModel::Result result,
                      hv::common::SharedPtr<models::SaveGameSyncModel> model);

    State GetState();
    ContinueType GetContinueType();
    hv::common::SharedPtr<models::SaveGameSyncModel> CurrentModel();
    QWidget* Page() const { return m_page; }

    hv::common::Signal PlayNowRequested;
    hv::common::Signal QuitRequested;

public Q_SLOTS:
    void QtSlotRetryClicked();
    void QtSlotAbortClicked();

private:
    void SetState(State state);
    void EmitContinue();

    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    widgets::LoadingLabel* m_progressCircle = nullptr;
    widgets::Label* m_statusLabel = nullptr;
    widgets::PushButton* m_abortButton = nullptr;
    widgets::PushButton* m_retryButton = nullptr;
    hv::common::Mutex m_lock;
    hv::common::SharedPtr<models::SaveGameSyncModel> m_model;
    hv::common::SharedPtr<controllers::Game> m_game;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    State m_state = kIdle;
    ContinueType m_continue = kNoContinue;
};

} // namespace launcher
