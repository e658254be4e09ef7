#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Ads.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Game2Web.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/PendingServices.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ViewQt.h"

class QAbstractAnimation;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QParallelAnimationGroup;
class QScrollArea;
class QVBoxLayout;

namespace launcher {

class CenterWidget;

namespace widgets {
class AlertCaption;
class AlertText;
class Banner;
class Caption;
class Game2WebPane;
class Label;
class LinkButton;
class LoadingLabel;
class PushButton;
} // namespace widgets

// The after-game report's widget tree: header with the time played, the
// content, loading and unavailable panes, the banners and the buttons.
class Ui_AfterActionView {
public:
    QWidget* myContainer = nullptr;
    QWidget* myHeader = nullptr;
    widgets::Caption* myCaption = nullptr;
    widgets::Label* myTimePlayedLabel = nullptr;
    QWidget* myTarvoContentBackground = nullptr;
    QWidget* myActionsSubView = nullptr;
    QWidget* myActionsHeader = nullptr;
    widgets::Caption* myActionsCaption = nullptr;
    widgets::Label* myActionsCountLabel = nullptr;
    QWidget* myActionsContainer = nullptr;
    QWidget* myRewardsSubView = nullptr;
    QWidget* myRewardsHeader = nullptr;
    widgets::Caption* myRewardsCaption = nullptr;
    widgets::Label* myBalanceLabel = nullptr;
    widgets::PushButton* myRedeemButton = nullptr;
    QWidget* myRewardsContainer = nullptr;
    QScrollArea* myRewardsScrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QWidget* myScrollableRewardsContainer = nullptr;
    QWidget* myTarvoLoadingBackground = nullptr;
    QWidget* myTarvoLoadingContainer = nullptr;
    widgets::Label* myTarvoLoadingLabel = nullptr;
    widgets::LoadingLabel* myTarvoLoadingIcon = nullptr;
    QWidget* myTarvoUnavailableBackground = nullptr;
    QWidget* myTarvoUnavailableContainer = nullptr;
    widgets::AlertCaption* myTarvoAlertCaption = nullptr;
    widgets::LinkButton* myTarvoSupportButton = nullptr;
    widgets::AlertText* myTarvoAlertText = nullptr;
    QWidget* mySpacer = nullptr;
    QWidget* myBannersSubView = nullptr;
    widgets::Banner* myBanner = nullptr;
    // Made when the product has an after-game page; null before and where
    // the program registered no web pane.
    widgets::Game2WebPane* myGame2WebWidget = nullptr;
    QWidget* myButtons = nullptr;
    widgets::PushButton* mySurveyButton = nullptr;
    widgets::PushButton* myCloseButton = nullptr;
    widgets::PushButton* myExitButton = nullptr;

    void setupUi(QWidget* AfterActionView);
    void retranslateUi(QWidget* AfterActionView);
};

// One line of the report's action list.
class Ui_CompactActionItemView {
public:
    QWidget* myActionItemBackground = nullptr;
    QWidget* widget = nullptr;
    widgets::Label* myTitleLabel = nullptr;
    widgets::Label* myValueLabel = nullptr;
    QLabel* myCheckIconLabel = nullptr;
    QWidget* myHighlightBackground = nullptr;

    void setupUi(QWidget* CompactActionItemView);
    // The value fades out, the star check fades in, the strip flashes.
    static QParallelAnimationGroup* CreateHighlightAnimation(const Ui_CompactActionItemView& form);
};

// The report shown when the user comes back from a game of the actions
// programme: time played, the actions won during the game, the balance and
// the rewards within reach.
class AfterActionViewQt final : public QObject,
                                public hv::common::IntrusivePtrBase<AfterActionViewQt>,
                                public ViewQt {
    Q_OBJECT
public:
    static constexpr int kMaxActions = 4;
    static constexpr int kMaxUnscrolledRewards = 12;

    AfterActionViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                      hv::common::SharedPtr<controllers::Achievement> achievement,
                      hv::common::SharedPtr<controllers::Ad> ad, hv::common::SharedPtr<controllers::Session> session,
                      hv::common::SharedPtr<controllers::Game2Web> game2Web);
    ~AfterActionViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override {}

    // The game is being started: a new run, the actions and rewards as
    // they stand before it.
    void BeginGameSession();
    // The game has exited: the time played, the balance and the actions
    // after it.
    void EndGameSession();
    // The page is seen: the highlights start once the content is there too.
    void Refresh();
    void SetSurveyOffered(bool offered);

    static QString TimePlayedText(int64_t seconds);

    hv::common::Signal Close;
    hv::common::Signal Exit;
    hv::common::Signal GetRewards;
    hv::common::Signal Survey;

    const Ui_AfterActionView& Form() const { return m_ui; }
    const QList<QWidget*>& ActionItems() const { return m_actionItems; }
    const QList<QWidget*>& RewardItems() const { return m_rewardItems; }
    QParallelAnimationGroup* HighlightGroup() const { return m_highlightGroup; }
    int HighlightCount() const { return static_cast<int>(m_highlightAnimations.size()); }
    hv::common::SharedPtr<models::ActionsModel> ActionsBefore()
    {
        hv::common::ScopedLock lock(m_lock);
        return m_actionsBefore;
    }
    // For tests: the start of the run, as if the game had begun then.
    void SetGameStartTime(const QDateTime& start) { m_gameStartTime = start; }

public Q_SLOTS:
    void QtSlotCloseButtonClicked();
    void QtSlotExitButtonClicked();
    void QtSlotGetRewardsButtonClicked();
    void QtSlotSurveyButtonClicked();
    void QtSlotBannerClicked(QString aUrl);

private:
    enum class Pane { kContent, kLoading, kUnavailable };

    void OnActionsBeforeResult(models::ActionsModel::Result result);
    void OnActionsAfterResult(models::ActionsModel::Result result);
    void OnRewardsResult(models::RewardsModel::Result result, hv::common::SharedPtr<models::RewardsModel> model);
    void OnBalanceResult(models::BalanceModel::Result result);
    void OnAdStatus(models::AdModel::Status status);
    // Evaluated under the lock, acted on after it is released: the GUI
    // thread may be waiting for the lock in Refresh.
    void UpdateState();
    void ShowPane(Pane pane);
    void StopLoading();
    void ShowContent();
    void ShowActions(const hv::common::SharedPtr<models::ActionsModel>& before, const models::ActionsModel& after);
    void ShowRewards(const models::RewardsModel& rewards, uint32_t balance);
    void ShowTimePlayed(int64_t seconds);
    void ShowAd();
    void ShowDefaultBanner();
    void SetupBanners();
    void ResetPage();
    void ClearItems();
    void StartHighlights();
    static int StateOf(int32_t result) { return result == 0 ? 1 : result == 1 ? 2 : 3; }

    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Achievement> m_achievement;
    hv::common::SharedPtr<controllers::Ad> m_ad;
    hv::common::SharedPtr<controllers::Session> m_session;
    hv::common::SharedPtr<controllers::Game2Web> m_game2Web;
    Ui_AfterActionView m_ui;
    // Null once the widgets are gone.
    QPointer<QWidget> m_root;
    // Request states: 0 pending, 1 success, 2 network issue, 3 other.
    int m_actionsBeforeState = 0;
    int m_actionsAfterState = 0;
    int m_rewardsState = 0;
    int m_balanceState = 0;
    bool m_pageShown = false;
    hv::common::Mutex m_lock;
    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    QGridLayout* m_actionsGrid = nullptr;
    QGridLayout* m_rewardsGrid = nullptr;
    QGridLayout* m_scrolledRewardsGrid = nullptr;
    QList<QAbstractAnimation*> m_highlightAnimations;
    QParallelAnimationGroup* m_highlightGroup = nullptr;
    QList<QWidget*> m_actionItems;
    QList<QWidget*> m_rewardItems;
    hv::common::SharedPtr<models::ActionsModel> m_actionsBefore;
    hv::common::SharedPtr<models::ActionsModel> m_actionsAfter;
    hv::common::SharedPtr<models::RewardsModel> m_rewards;
    hv::common::SharedPtr<models::BalanceModel> m_balance;
    hv::common::SharedPtr<models::AdModel> m_adModel;
    QDateTime m_gameStartTime;
    QDateTime m_gameEndTime;
};

} // namespace launcher
