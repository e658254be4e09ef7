#pragma once
// The rewards shop: the user's games by platform in a cover flow, the
// selected game's rewards with their redeem buttons, the balance, and the
// purchase of a reward with the user's units.

#include <QAbstractButton>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QWidget>

#include <utility>
#include <vector>

#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ViewQt.h"

class QAbstractButton;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPainter;
class QMouseEvent;
class QScrollArea;
class QSignalMapper;
class QSpacerItem;
class QVBoxLayout;

namespace launcher {

class CenterWidget;

namespace widgets {
class AlertText;
class Caption;
class ClickableLabel;
class Label;
class PushButton;
class TabButton;
} // namespace widgets

class Ui_RewardsView {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QWidget* widget_3 = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QSpacerItem* horizontalSpacer_3 = nullptr;
    QWidget* myRewardsViewBackground = nullptr;
    QGridLayout* gridLayout = nullptr;
    QWidget* myPlatformBarWidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSpacerItem* horizontalSpacer_5 = nullptr;
    QLabel* label_2 = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    widgets::TabButton* myPlatformButton1 = nullptr;
    widgets::TabButton* myPlatformButton2 = nullptr;
    widgets::TabButton* myPlatformButton3 = nullptr;
    widgets::TabButton* myPlatformButton4 = nullptr;
    widgets::TabButton* myPlatformButton5 = nullptr;
    widgets::TabButton* myPlatformButton6 = nullptr;
    QWidget* myGamesCoverFlowWidget = nullptr;
    QPushButton* myGamesCoverFlowLeftBtn = nullptr;
    QPushButton* myGamesCoverFlowRightBtn = nullptr;
    QWidget* myProductToneWidget = nullptr;
    QWidget* myGameInfoWidget = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    widgets::Caption* myGameNameLabel = nullptr;
    QLabel* myUBalanceLabel = nullptr;
    QWidget* widget_4 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* myNotOwnedTriangle = nullptr;
    widgets::Caption* myNotOwnedLabel = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QSpacerItem* verticalSpacer_3 = nullptr;
    QScrollArea* myRewardsScrollArea = nullptr;
    QWidget* myRewardsList = nullptr;
    QWidget* myLowerPaneWidget = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    widgets::PushButton* myBuyThisGameButton = nullptr;
    QSpacerItem* horizontalSpacer_4 = nullptr;
    widgets::PushButton* myCloseButton = nullptr;
    QSpacerItem* horizontalSpacer_6 = nullptr;
    QWidget* widget_2 = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;

    void setupUi(QWidget* RewardsView);
    void retranslateUi(QWidget* RewardsView);
};

// A reward row's background: the list's gradient between a grey line at
// the top and one at the bottom. Painted by the widget itself, as the
// form's sheet drew it: a sheet anywhere in a row makes Qt polish and
// paint every widget of the row through its sheet style, and that took
// most of the time a row needs on screen.
class RewardRowBackground : public QWidget {
public:
    explicit RewardRowBackground(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The plus on a reward's picture that opens the large image: the picture
// stretched over the button, whatever its state.
class RewardPlusButton : public QAbstractButton {
public:
    explicit RewardPlusButton(QWidget* parent) : QAbstractButton(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

class Ui_RewardItemView {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    RewardRowBackground* myRewardsItemViewBackground = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QWidget* widget_4 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QWidget* widget_3 = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    widgets::ClickableLabel* myPictureLabel = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    // Plain labels: the launcher's sheet styles its own label class, and
    // these take their colour and font from the row.
    QLabel* myTitleLabel = nullptr;
    QLabel* myDescLabel = nullptr;
    QWidget* widget_2 = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    widgets::PushButton* myRedeemButton = nullptr;
    QLabel* myOwnedLabel = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;

    void setupUi(QWidget* RewardItemView);
    // The two halves of setupUi: the row's own properties, then its tree.
    void setupRow(QWidget* RewardItemView);
    void setupContent(QWidget* RewardItemView);
    void retranslateUi(QWidget* RewardItemView);
};

class Ui_CompactRewardItemView {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* myBackground = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    widgets::Label* myTitleLabel = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QLabel* myOwnedIcon = nullptr;
    widgets::Label* myValueLabel = nullptr;

    void setupUi(QWidget* CompactRewardItemView);
};

class Ui_RewardsNotCurrentGameWarningView {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* myRedeemNotActiveGameBackgroundLargeWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QWidget* myRedeemNotActiveGameBackgroundWidget = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    widgets::AlertText* label = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    widgets::PushButton* myCancelButton = nullptr;
    widgets::PushButton* myRedeemButton = nullptr;

    void setupUi(QWidget* RewardsNotCurrentGameWarningView);
    void retranslateUi(QWidget* RewardsNotCurrentGameWarningView);
};

// Hands a common-library text signal on as a Qt signal to a widget's slot.
// Queued: the slot runs on the receiver's thread, and not at all once the
// receiver is gone.
class SlotBridge : public QObject, public hv::common::IntrusivePtrBase<SlotBridge> {
    Q_OBJECT
public:
    // The bridge must be held by a SharedPtr before Bind. Connected by the
    // slot's address: by its name, every row's bridge looked both up again.
    template <typename Receiver>
    SlotBridge(Receiver* receiver, void (Receiver::*slot)(hv::common::String))
    {
        RegisterText();
        connect(this, &SlotBridge::QtSignal, receiver, slot, Qt::QueuedConnection);
    }
    void Bind(hv::common::Signal1<hv::common::String>& source);

Q_SIGNALS:
    void QtSignal(hv::common::String aString);

private:
    // The queued text's type, made known once.
    static void RegisterText();
    void Forward(hv::common::String text);
};

// One reward of the shop's list: picture, name, description and a button
// or label telling what the user can do with it. A row not built yet keeps
// the size of a built one and paints what a built row shows (laid out by
// one hidden built row filled with its reward); it builds its own widgets
// only when they are needed: on the turn after the pointer enters it, at
// once when it is pressed (the press goes on to the control under the
// pointer), given the focus by Tab or by its window (the focus goes on to
// its first control, which shows it) or when its form is asked for. A list
// of rows costs what painting them costs.
class RewardsItemWidget : public QWidget {
    Q_OBJECT
public:
    enum State { kRedeemNow = 1, kYouNeed = 2, kOwned = 3, kDownload = 4 };

    RewardsItemWidget(QWidget* parent, hv::common::SharedPtr<models::RewardModel> reward,
                      hv::common::SharedPtr<controllers::Session> session, QPixmap loadingImage, bool gameOwned);
    ~RewardsItemWidget() override;

    hv::common::Signal1<hv::common::SharedPtr<models::RewardModel>> SignalRedeemClicked;
    hv::common::Signal1<hv::common::SharedPtr<models::RewardModel>> SignalPictureClicked;

    static State StateOf(bool purchased, const hv::common::String& downloadUrl, uint32_t value, uint32_t balance);
    State CurrentState() const { return m_state; }
    // Builds the contents first when they are not yet.
    const Ui_RewardItemView& Form() const;
    bool IsBuilt() const { return myBuilt; }
    // Waiting for a later turn to build its widgets (the pointer entered it).
    bool IsBuildQueued() const { return myBuildQueued && !myBuilt; }
    const hv::common::SharedPtr<models::RewardModel>& Reward() const { return myReward; }
    // Kept for the redeem button, also before it is built.
    void SetRedeemEnabled(bool enabled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

public Q_SLOTS:
    void QtSlotRefresh();

private Q_SLOTS:
    void QtSlotRedeemClicked();
    void QtSlotPlusClicked();
    void QtSlotImageChanged(hv::common::String aNewImage);

private:
    void Build();
    // What a built row shows of this reward, set on a form: this row's own
    // or the hidden one that paints rows not built yet.
    void Fill(Ui_RewardItemView& ui, QWidget* root, QString& drawnFrom);
    void LoadPendingPicture();
    void ShowPicture(Ui_RewardItemView& ui, int width);
    QPixmap ScaledPicture(int width) const;
    void DrawState(Ui_RewardItemView& ui, QWidget* root, QString& drawnFrom);
    // The state column's picture for the row's state, price and texts, and
    // what it was drawn from; drawn again only when that changes.
    struct Mark {
        QString from;
        int width = 0;
        QPixmap picture;
    };
    const Mark& StateMark();
    // False when this paint cannot show the stamp. The region is the
    // paint's, in the row's coordinates.
    bool PaintUnbuilt(const QRegion& region);
    // What the row's own background paint, which it skips until it is
    // built, gives in the region.
    void PaintOwnBackground(QPainter& painter, const QRegion& region) const;
    // To the widget a press on the row not built yet went on to.
    void ForwardMouse(const QMouseEvent& mouse);

    Ui_RewardItemView myUi;
    QPixmap myPicture;
    hv::common::Mutex myMutex;
    bool myGameOwned = false;
    hv::common::SharedPtr<models::RewardModel> myReward;
    hv::common::SharedPtr<controllers::Session> mySession;
    hv::common::SharedPtr<SlotBridge> myImageBridge;
    State m_state = kYouNeed;
    // What the mark was last drawn from: a refresh that changes none of it
    // draws nothing.
    QString myDrawnFrom;
    Mark myMark;
    bool myBuilt = false;
    bool myBuildQueued = false;
    bool myRedeemEnabled = true;
    // An image path not loaded yet: the row is not built.
    QString myPendingImage;
    // Where the click that built the row goes on to.
    QPointer<QWidget> myPressTarget;
};

// One reward as a line: name and price, or the owned mark; greyed when the
// balance does not reach it.
class CompactRewardItemWidget : public QWidget {
public:
    CompactRewardItemWidget(hv::common::SharedPtr<models::RewardModel> reward, unsigned int balance);
    const Ui_CompactRewardItemView& Form() const { return myUi; }

private:
    Ui_CompactRewardItemView myUi;
    hv::common::SharedPtr<models::RewardModel> myReward;
    QPixmap myCheck;
};

// A game of the cover flow: its pack shot, or the loading picture until the
// pack shot is downloaded. Only the list clicks it.
class ProductButton : public QPushButton {
    Q_OBJECT
public:
    ProductButton(QWidget* parent, hv::common::SharedPtr<models::GameModel> game, QPixmap loadingImage);
    const hv::common::SharedPtr<models::GameModel>& Game() const { return myGame; }
    const hv::common::String& Code() const { return myCode; }

protected:
    void mousePressEvent(QMouseEvent*) override {}

private Q_SLOTS:
    void QtSlotImageUpdated(hv::common::String aNewImage);

private:
    hv::common::String myCode;
    hv::common::SharedPtr<models::GameModel> myGame;
    hv::common::SharedPtr<SlotBridge> myImageBridge;
    QPixmap myLoadingImage;
};

// The cover flow of the user's games of one platform: the selected game in
// the middle, arrows stepping round, a glide of 300 ms to each selection.
class ProductSelectionList : public QObject, public hv::common::IntrusivePtrBase<ProductSelectionList> {
    Q_OBJECT
    Q_PROPERTY(int offset READ offset WRITE setOffset)
public:
    ProductSelectionList(Ui_RewardsView* ui, hv::common::SharedPtr<controllers::Achievement> achievement,
                         QPixmap loadingImage);
    ~ProductSelectionList() override;

    hv::common::Signal1<hv::common::SharedPtr<models::GameModel>> SignalGameSelected;
    hv::common::Signal SignalNetworkIssue;
    hv::common::Signal SignalServiceUnavailable;

    void Init();
    void OnPlatformSelected(hv::common::String platform);
    void OnGamesResult(models::GamesModel::Result result, hv::common::SharedPtr<models::GamesModel> model);

    int offset() const { return myOffset; }
    void setOffset(int offset);

    // Where button 0 stands for the selection of button i.
    static int OffsetForIndex(int index, int itemSize, int width, int count);
    int OffsetForIndex(int index) const;

    const std::vector<ProductButton*>& Buttons() const { return myButtons; }
    int SelectedIndex() const { return mySelectedIndex; }
    const QPropertyAnimation& Animation() const { return myAnimation; }

    // Where a platform's strip starts before its games are in.
    static constexpr int kStartOffset = 40;

private Q_SLOTS:
    void QtSlotProductSelected(const QString& aProduct);
    void QtSlotLeftDown();
    void QtSlotRightDown();

private:
    void Step(int delta);
    void Relayout();
    void AnimateToSelected();

    hv::common::SharedPtr<controllers::Achievement> myAchievement;
    hv::common::SharedPtr<models::GamesModel> myGames;
    QPropertyAnimation myAnimation;
    int mySelectedIndex = 0;
    int myOffset = kStartOffset;
    int myItemSize = 0;
    std::vector<ProductButton*> myButtons;
    Ui_RewardsView* myUi = nullptr;
    QSignalMapper* myMapper = nullptr;
    QPixmap myLoadingImage;
};

class RewardsViewQt : public QObject, public hv::common::IntrusivePtrBase<RewardsViewQt>, public ViewQt {
    Q_OBJECT
public:
    RewardsViewQt(hv::common::SharedPtr<controllers::Achievement> achievement,
                  hv::common::SharedPtr<controllers::Session> session,
                  hv::common::SharedPtr<controllers::Configuration> configuration);
    ~RewardsViewQt() override;

    hv::common::Signal SignalNetworkIssue;
    hv::common::Signal SignalServiceUnavailable;
    hv::common::Signal SignalCloseClicked;
    hv::common::Signal1<hv::common::String> SignalPlatformSelected;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;
    void ResetPage();

    // The balance template with the first of each placeholder filled.
    static QString BalanceText(const QString& text, uint32_t balance);

    const Ui_RewardsView& Form() const { return myUi; }
    const Ui_RewardsNotCurrentGameWarningView& WarningForm() const { return myWarningUi; }
    QWidget* WarningWidget() const { return myWarningWidget; }
    QPushButton* LargeImageButton() const { return myLargeImageButton; }
    const std::vector<RewardsItemWidget*>& RewardItems() const { return myRewardItems; }
    const hv::common::SharedPtr<models::RewardsModel>& Rewards() const { return myRewards; }
    const hv::common::SharedPtr<models::BuyRewardModel>& Purchase() const { return myBuyReward; }
    ProductSelectionList* ProductList() const { return myProductList.Get(); }
    bool NotCurrentGame() const { return myNotCurrentGame; }
    QAbstractButton* PlatformTab(int index) const { return myPlatformTabs.at(size_t(index)).second; }

    void OnRewardsResult(models::RewardsModel::Result result, hv::common::SharedPtr<models::RewardsModel> model);
    void OnGameSelected(hv::common::SharedPtr<models::GameModel> game);
    void OnRedeemRequested(hv::common::SharedPtr<models::RewardModel> reward);
    void OnBuyRewardResult(models::BuyRewardModel::Result result, hv::common::SharedPtr<models::BuyRewardModel> model);

Q_SIGNALS:
    void BalanceChanged();
    void IsRedeemedChanged();

public Q_SLOTS:
    void QtSlotCloseClicked();
    void QtSlotPlatformTabClicked(QString aPlatform);
    void QtSlotHideLargeRewardImage();
    void QtSlotNotCurrentGameWarningCancelClicked();
    void QtSlotNotCurrentGameWarningRedeemClicked();
    void QtSlotBuyThisGameButtonClicked();

private:
    void UpdateBalance();
    void ShowLargeRewardImage(hv::common::SharedPtr<models::RewardModel> reward);
    void ShowProduct(hv::common::String gameCode, hv::common::String platformCode, bool owned, bool notCurrentGame);
    void ShowRewards(hv::common::SharedPtr<models::RewardsModel> rewards);
    void OnBalanceResult(models::BalanceModel::Result result);
    void OnBalanceChanged(uint32_t balance);
    void OnListNetworkIssue();
    void OnListServiceUnavailable();
    void OnRewardPurchasedChanged(bool purchased);
    void Redeem(hv::common::SharedPtr<models::RewardModel> reward);
    void SetRedeemButtonsEnabled(bool enabled);
    void ShowNotCurrentGameWarning(bool show);

    hv::common::Mutex myMutex;
    hv::common::SharedPtr<ProductSelectionList> myProductList;
    QWidget* myPageWidget = nullptr;
    CenterWidget* myCenterWidget = nullptr;
    QWidget* myWarningWidget = nullptr;
    Ui_RewardsView myUi;
    Ui_RewardsNotCurrentGameWarningView myWarningUi;
    QWidget* myRewardsContent = nullptr;
    QGridLayout* myRewardsGrid = nullptr;
    QSignalMapper* myPlatformMapper = nullptr;
    QPushButton* myLargeImageButton = nullptr;
    std::vector<std::pair<QString, QAbstractButton*>> myPlatformTabs;
    std::vector<RewardsItemWidget*> myRewardItems;
    QPixmap myLoadingImage;
    hv::common::SharedPtr<controllers::Achievement> myAchievement;
    hv::common::SharedPtr<controllers::Session> mySession;
    hv::common::SharedPtr<controllers::Configuration> myConfiguration;
    hv::common::SharedPtr<models::BalanceModel> myBalance;
    hv::common::SharedPtr<models::RewardsModel> myRewards;
    bool myGameOwned = false;
    bool myNotCurrentGame = false;
    hv::common::SharedPtr<models::RewardModel> myPendingReward;
    hv::common::SharedPtr<models::BuyRewardModel> myBuyReward{new models::BuyRewardModel()};
    bool m_bound = false;
};

} // namespace launcher
