#include "launcher/views/GameViewQt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::SharedPtr;
using controllers::Session;

GameViewQt::GameViewQt(SharedPtr<controllers::Configuration> configuration, SharedPtr<controllers::Ad> ad,
                       SharedPtr<controllers::Game> game, SharedPtr<controllers::Profile> profile,
                       SharedPtr<controllers::Achievement> achievement,
                       SharedPtr<controllers::IssueReporter> issueReporter, SharedPtr<Session> session,
                       SharedPtr<ActionsViewQt> actions, SharedPtr<ActionToolTipViewQt> actionToolTip,
                       SharedPtr<NewsViewQt> news, SharedPtr<ProfileViewQt> profileView,
                       SharedPtr<LinksViewQt> links)
    : m_configuration(std::move(configuration)),
      m_ad(std::move(ad)),
      m_game(std::move(game)),
      m_profile(std::move(profile)),
      m_achievement(std::move(achievement)),
      m_issueReporter(std::move(issueReporter)),
      m_session(std::move(session)),
      m_actions(std::move(actions)),
      m_actionToolTip(std::move(actionToolTip)),
      m_news(std::move(news)),
      m_profileView(std::move(profileView)),
      m_links(std::move(links))
{
}

GameViewQt::~GameViewQt() = default;

QWidget* GameViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_page;
    const PanelPage built =
        MakePanelPage(parent, QStringLiteral("GamePage"), QStringLiteral("GamePanel"), QSize(400, 220), 12);
    m_page = built.page;
    QWidget* panel = built.panel;
    QVBoxLayout* column = built.column;
    m_user = new widgets::Caption(panel);
    m_user->setObjectName(QStringLiteral("GameUser"));
    column->addWidget(m_user);
    m_play = new widgets::PushButton(panel);
    m_play->setObjectName(QStringLiteral("PlayButton"));
    m_play->setText(QCoreApplication::translate("GameView", "GameView.Play"));
    m_play->setFixedHeight(48);
    column->addWidget(m_play);
    m_status = new widgets::Text(panel);
    m_status->setObjectName(QStringLiteral("GameStatus"));
    column->addWidget(m_status);
    column->addStretch(1);
    PlacePanels(built.page, panel);
    connect(m_play, &QPushButton::clicked, this, &GameViewQt::QtSlotPlay);
    return m_page;
}

void GameViewQt::PlacePanels(CenterWidget* page, QWidget* panel)
{
    if (!m_actions && !m_news)
        return;
    // The actions above the play panel and the news below it, of one
    // height, so that the play panel stays in the middle of the page.
    constexpr int kBand = 180;
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("GamePanels"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* actions = m_actions ? m_actions->CreateWidget(holder) : new QWidget(holder);
    actions->setFixedHeight(kBand);
    m_actionsWidget = actions;
    // A hidden panel keeps its band, so the play panel stays in the middle.
    QSizePolicy keep = actions->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    actions->setSizePolicy(keep);
    layout->addWidget(actions, 0, Qt::AlignHCenter);
    layout->addWidget(panel, 0, Qt::AlignHCenter);
    QWidget* news = m_news ? m_news->CreateWidget(holder) : new QWidget(holder);
    news->setFixedHeight(kBand);
    layout->addWidget(news, 0, Qt::AlignHCenter);
    holder->setFixedSize(panel->width(), panel->height() + 2 * kBand);
    page->SetWidget(holder);
}

void GameViewQt::PrepareToShow()
{
    if (!m_subscribed) {
        m_subscribed = true;
        m_session->OnGameStateChanged.Subscribe(GetSharedPtr(), &GameViewQt::OnGameState);
        m_newsModel->Filled.Subscribe(GetSharedPtr(), &GameViewQt::OnNewsUpdated);
        m_actionsModel->ResultSignal.Subscribe(GetSharedPtr(), &GameViewQt::OnActionsResult);
    }
    if (m_actions) {
        m_actions->PrepareToShow();
        const controllers::Configuration::Product product = m_configuration->GetProduct();
        // Only a product of the actions programme has actions to ask for.
        const bool served = m_achievement && product.hasTarvoSection && !product.gameCode.IsWhiteSpace();
        m_actionsWidget->setVisible(served);
        if (served) {
            m_actions->ShowLoading();
            if (!m_actionsPending.exchange(true)) {
                m_actionsModel->productId = product.productId;
                m_actionsModel->flag = false;
                m_actionsModel->actions.Clear();
                m_achievement->GetActions(m_actionsModel);
            }
        }
    }
    if (m_news) {
        m_news->PrepareToShow();
        if (m_configuration->GetProduct().news.Count() == 0) {
            // No feed to ask: the notice at once.
            m_news->NewsModelUpdated(SharedPtr<models::NewsModel>(new models::NewsModel()));
        } else if (!m_newsPending.exchange(true)) {
            m_newsModel->items.Clear();
            m_game->GetNews(m_newsModel);
        }
    }
    m_user->setText(QCoreApplication::translate("GameView", "GameView.SignedInAs")
                        .arg(utils::StringToQString(m_session->GetUserInfo().userName)));
    const bool running = m_game->IsGameRunning();
    m_play->setEnabled(!running);
    m_status->setText(running ? QCoreApplication::translate("GameView", "GameView.Running") : QString());
}

void GameViewQt::QtSlotPlay()
{
    m_play->setEnabled(false);
    m_status->setText(QCoreApplication::translate("GameView", "GameView.Starting"));
    SinglePlayer.Emit();
}

void GameViewQt::SetEnabled(bool enabled)
{
    if (m_page == nullptr)
        return;
    const Qt::FocusPolicy policy = enabled ? Qt::WheelFocus : Qt::NoFocus;
    for (QWidget* child : m_page->findChildren<QWidget*>())
        child->setFocusPolicy(policy);
}

void GameViewQt::SetPlayButtonsEnabled(bool enabled)
{
    if (!utils::CallInGuiThread(this, &GameViewQt::SetPlayButtonsEnabled, enabled))
        return;
    m_play->setEnabled(enabled);
    if (enabled)
        m_status->setText(QString());
}

void GameViewQt::OnNewsUpdated()
{
    m_newsPending = false;
    if (m_news)
        m_news->NewsModelUpdated(m_newsModel);
}

void GameViewQt::OnActionsResult(models::ActionsModel::Result result)
{
    m_actionsPending = false;
    if (!m_actions)
        return;
    if (result == models::ActionsModel::kSuccess)
        m_actions->SetActions(m_actionsModel);
    else
        m_actions->ShowServiceUnavailable();
}

void GameViewQt::OnGameState(Session::GameState state)
{
    if (!utils::CallInGuiThread(this, &GameViewQt::OnGameState, state))
        return;
    if (state == Session::kGameStarted) {
        m_status->setText(QCoreApplication::translate("GameView", "GameView.Running"));
    } else if (state == Session::kGameEnded) {
        m_play->setEnabled(true);
        m_status->setText(QCoreApplication::translate("GameView", "GameView.Ended"));
    }
}

} // namespace launcher
