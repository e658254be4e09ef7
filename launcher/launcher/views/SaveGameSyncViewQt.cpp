#include "launcher/views/SaveGameSyncViewQt.h"

#include "hv/common/Logger.h"

#include <QFont>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using models::SaveGameSyncModel;
using utils::FixSize;
using utils::Named;
using utils::NamedLayout;
using utils::Tr;

namespace {
constexpr const char* kContext = "SavegameSyncView";
} // namespace

SaveGameSyncViewQt::SaveGameSyncViewQt(SharedPtr<controllers::Game> game,
                                       SharedPtr<controllers::Configuration> configuration)
    : m_game(std::move(game)), m_configuration(std::move(configuration))
{
    HV_ASSERT(m_game && m_configuration);
}

SaveGameSyncViewQt::~SaveGameSyncViewQt() = default;

QWidget* SaveGameSyncViewQt::CreateWidget(QWidget* parent)
{
    HV_ASSERT(m_center == nullptr);
    m_center = new CenterWidget(parent);
    m_page = new QWidget();
    m_page->setObjectName(QStringLiteral("SavegameSyncView"));
    FixSize(m_page, 300, 200);
    m_page->setWindowTitle(Tr(kContext, "__DO_NOT_TRANSLATE__"));
    m_center->SetWidget(m_page);

    auto* column = NamedLayout<QVBoxLayout>(m_page, "verticalLayout", 0, QMargins());
    auto* widget = Named<QWidget>(m_page, "widget");
    column->addWidget(widget);
    auto* inner = NamedLayout<QVBoxLayout>(widget, "verticalLayout_2", 0, QMargins());

    auto* ringRow = Named<QWidget>(widget, "widget_2");
    ringRow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ringRow->setMinimumSize(300, 100);
    ringRow->setMaximumSize(300, 200);
    auto* ringLayout = NamedLayout<QHBoxLayout>(ringRow, "horizontalLayout", 0, QMargins(5, 5, 5, 5));
    m_progressCircle = Named<widgets::LoadingLabel>(ringRow, "myProgressCircle");
    FixSize(m_progressCircle, 64, 64);
    ringLayout->addWidget(m_progressCircle);
    inner->addWidget(ringRow);

    m_statusLabel = Named<widgets::Label>(widget, "myStatusLabel");
    QFont font(QStringLiteral("Arial"), 10);
    font.setBold(true);
    m_statusLabel->setFont(font);
    m_statusLabel->setStyleSheet(QStringLiteral("font-size: 10pt;\ncolor:rgb(255, 255, 255);\n"));
    m_statusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A status wider than the page, as a long translation or a wide
    // fallback font makes it, takes a second line instead of losing its ends.
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setContentsMargins(10, 0, 10, 0);
    m_statusLabel->setText(Tr(kContext, "__DO_NOT_TRANSLATE__"));
    inner->addWidget(m_statusLabel);

    auto* buttonRow = Named<QWidget>(widget, "widget_3");
    auto* buttons = NamedLayout<QHBoxLayout>(buttonRow, "horizontalLayout_2", 5, QMargins(0, 10, 0, 0));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_abortButton = Named<widgets::PushButton>(buttonRow, "myAbortButton");
    FixSize(m_abortButton, 120, 45);
    buttons->addWidget(m_abortButton);
    m_retryButton = Named<widgets::PushButton>(buttonRow, "myRetryButton");
    FixSize(m_retryButton, 120, 45);
    m_retryButton->setText(Tr(kContext, "SavegameSyncView.Retry"));
    buttons->addWidget(m_retryButton);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    inner->addWidget(buttonRow);
    inner->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_abortButton->setText(Tr(kContext, "SavegameSyncView.PlayNow"));
    connect(m_retryButton, &QPushButton::clicked, this, &SaveGameSyncViewQt::QtSlotRetryClicked);
    connect(m_abortButton, &QPushButton::clicked, this, &SaveGameSyncViewQt::QtSlotAbortClicked);
    return m_center;
}

void SaveGameSyncViewQt::SetContinueType(ContinueType type)
{
    if (!utils::CallInGuiThread(this, &SaveGameSyncViewQt::SetContinueType, type))
        return;
    ScopedLock lock(m_lock);
    switch (type) {
    case kNoContinue:
        break;
    case kQuit:
        m_abortButton->setText(Tr(kContext, "SavegameSyncView.Quit"));
        break;
    case kPlayNow:
        m_abortButton->setText(Tr(kContext, "SavegameSyncView.PlayNow"));
        break;
    default:
        HV_ASSERT(false);
        return;
    }
    m_continue = type;
}

void SaveGameSyncViewQt::StartSync()
{
    if (!utils::CallInGuiThread(this, &SaveGameSyncViewQt::StartSync))
        return;
    SetState(kSynchronizing);
    const SharedPtr<SaveGameSyncModel> model(new SaveGameSyncModel());
    model->Completed.Subscribe(GetSharedPtr(), &SaveGameSyncViewQt::OnSyncResult);
    model->ProductId = m_configuration->GetProduct().productId;
    ScopedLock lock(m_lock);
    // The previous model's answer, if it still comes, is dropped.
    m_model = model;
    m_game->SyncSaveGames(model);
}

void SaveGameSyncViewQt::OnSyncResult(SaveGameSyncModel::Result result, SharedPtr<SaveGameSyncModel> model)
{
    if (!utils::CallInGuiThread(this, &SaveGameSyncViewQt::OnSyncResult, result, model))
        return;
    {
        ScopedLock lock(m_lock);
        if (model.Get() != m_model.Get())
            return;
    }
    if (result == SaveGameSyncModel::kSyncError) {
        HV_LOG_INFO << "The savegame synchronisation failed";
        SetState(kSyncFailed);
        return;
    }
    HV_LOG_INFO << "Savegames synchronised";
    const State state = GetState();
    HV_ASSERT(state == kSynchronizing || state == kSynchronizingToContinue);
    static_cast<void>(state);
    SetState(kSynchronized);
    EmitContinue();
}

void SaveGameSyncViewQt::RequestContinue()
{
    if (!utils::CallInGuiThread(this, &SaveGameSyncViewQt::RequestContinue))
        return;
    ScopedLock lock(m_lock);
    switch (m_state) {
    case kIdle:
        HV_ASSERT(false);
        return;
    case kSynchronizing:
        m_state = kSynchronizingToContinue;
        return;
    case kSynchronized:
        EmitContinue();
        return;
    case kSynchronizingToContinue:
    case kSyncFailed:
        return;
    }
}

bool SaveGameSyncViewQt::HasStarted()
{
    ScopedLock lock(m_lock);
    return m_state != kIdle;
}

bool SaveGameSyncViewQt::IsSynchronized()
{
    ScopedLock lock(m_lock);
    return m_state == kSynchronized;
}

SaveGameSyncViewQt::State SaveGameSyncViewQt::GetState()
{
    ScopedLock lock(m_lock);
    return m_state;
}

SaveGameSyncViewQt::ContinueType SaveGameSyncViewQt::GetContinueType()
{
    ScopedLock lock(m_lock);
    return m_continue;
}

SharedPtr<SaveGameSyncModel> SaveGameSyncViewQt::CurrentModel()
{
    ScopedLock lock(m_lock);
    return m_model;
}

void SaveGameSyncViewQt::SetState(State state)
{
    if (!utils::CallInGuiThread(this, &SaveGameSyncViewQt::SetState, state))
        return;
    const bool failed = state == kSyncFailed;
    switch (state) {
    case kSynchronizing:
        m_statusLabel->setText(Tr(kContext, "SavegameSyncView.Synchronizing"));
        break;
    case kSynchronized:
        m_statusLabel->clear();
        break;
    case kSyncFailed:
        m_statusLabel->setText(Tr(kContext, "SavegameSyncView.SyncFailed"));
        break;
    case kIdle:
    case kSynchronizingToContinue:
        HV_ASSERT(false);
        return;
    }
    m_retryButton->setVisible(failed);
    m_abortButton->setVisible(failed);
    if (state == kSynchronizing)
        m_progressCircle->Start();
    else
        m_progressCircle->Stop();
    // Under the lock as well: the state is read from other threads.
    ScopedLock lock(m_lock);
    m_state = state;
}

void SaveGameSyncViewQt::EmitContinue()
{
    ScopedLock lock(m_lock);
    if (m_continue == kPlayNow)
        PlayNowRequested.Emit();
    else if (m_continue == kQuit)
        QuitRequested.Emit();
}

void SaveGameSyncViewQt::QtSlotRetryClicked()
{
    if (GetState() != kSyncFailed)
        return;
    StartSync();
    RequestContinue();
}

void SaveGameSyncViewQt::QtSlotAbortClicked()
{
    if (GetState() != kSyncFailed)
        return;
    EmitContinue();
}

} // namespace launcher
