// The actions column of the game page and the action tooltip (offscreen).

#include <gtest/gtest.h>

#include <QGraphicsColorizeEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QTranslator>

#include <atomic>
#include <string>

#include "log_capture.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/ActionToolTipViewQt.h"
#include "launcher/views/ActionsViewQt.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "qt_test_app.h"
#include "temp_folder.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::ActionsViewQt;
using launcher::ActionToolTipViewQt;
using launcher::testing::DrainSignalLoop;
using launcher::testing::DrainSignalLoopAtEnd;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;
namespace models = launcher::models;

// Templates holding each placeholder twice: only the first is filled.
class Templates : public QTranslator {
public:
    QString translate(const char* context, const char* key, const char*, int) const override
    {
        if (QLatin1String(context) != QLatin1String("ActionsSubView"))
            return QString();
        if (QLatin1String(key) == QLatin1String("ActionsView.NumCompleted"))
            return QStringLiteral("__REPLACE_COMPLETED_FRACTION__ done __REPLACE_COMPLETED_FRACTION__");
        if (QLatin1String(key) == QLatin1String("ActionsView.Balance"))
            return QStringLiteral("__REPLACE_TARVO_BALANCE__ __REPLACE_TARVOUNITS_ICON__ __REPLACE_TARVO_BALANCE__");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

SharedPtr<models::ActionModel> Action(const char* name, bool completed, uint32_t value = 10)
{
    const SharedPtr<models::ActionModel> action(new models::ActionModel());
    action->name = String(name);
    action->description = String("About ") + name;
    action->completed = completed;
    action->value = value;
    return action;
}

SharedPtr<models::ActionsModel> Actions(std::initializer_list<bool> completed)
{
    const SharedPtr<models::ActionsModel> model(new models::ActionsModel());
    int i = 0;
    for (const bool done : completed)
        model->actions.Add(Action(("A" + std::to_string(i++)).c_str(), done));
    return model;
}

struct Counter : hv::common::IntrusivePtrBase<Counter> {
    std::atomic<int> n{0};
    launcher::widgets::ActionToolTip last;
    void Count() { ++n; }
    void Tip(launcher::widgets::ActionToolTip tip)
    {
        last = tip;
        ++n;
    }
};

class ActionsPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    void SetUp() override
    {
        QCoreApplication::installTranslator(&templates);
        session->GetUserInfo().balance->balance.Set(100);
        panel->CreateWidget(&parent);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&templates); }

    const launcher::Ui_ActionsSubView& ui() const { return panel->Form(); }
    int WidgetCount() const
    {
        int count = 0;
        for (uint32_t i = 0; i < ActionsViewQt::kMaxActions; ++i)
            count += panel->ActionWidgetAt(i) != nullptr;
        return count;
    }

    Templates templates;
    SharedPtr<controllers::Configuration> configuration{new controllers::Configuration()};
    SharedPtr<controllers::Session> session{new controllers::Session()};
    SharedPtr<ActionsViewQt> panel{new ActionsViewQt(configuration, session)};
    DrainSignalLoopAtEnd drain;
    QWidget parent;
};

TEST_F(ActionsPanel, ShowsAtMostFourActionsAndHowManyAreDone)
{
    EXPECT_EQ(ui().myMiddleWidgetStack->currentIndex(), ActionsViewQt::kLoadingPage);
    panel->PrepareToShow();
    EXPECT_EQ(ui().myActionsCompletedLabel->text(), QStringLiteral(" done __REPLACE_COMPLETED_FRACTION__"));
    EXPECT_EQ(ui().myBalanceLabel->text(),
              QStringLiteral("100 <img src=\":/icons/tarvounits_15a\"> __REPLACE_TARVO_BALANCE__"));
    const struct {
        std::initializer_list<bool> completed;
        int widgets;
        const char* fraction;
        bool logged;
    } cases[] = {
        {{}, 0, "0/0", false},
        {{true, false, true}, 3, "2/3", false},
        {{false, false, false, false, true, false}, 4, "0/4", true},
        {{true, true, true, true, true}, 4, "4/4", true},
        // Fewer than before: only the new ones stay.
        {{true}, 1, "1/1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        hv::common::testing::LogCapture log;
        const SharedPtr<models::ActionsModel> model = Actions(c.completed);
        panel->SetActions(model);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(WidgetCount(), c.widgets);
        EXPECT_EQ(ui().myActions->findChildren<launcher::widgets::ActionWidget*>().size(), c.widgets);
        EXPECT_EQ(ui().myActionsCompletedLabel->text(),
                  QString::fromLatin1(c.fraction) + QStringLiteral(" done __REPLACE_COMPLETED_FRACTION__"));
        EXPECT_EQ(ui().myMiddleWidgetStack->currentIndex(), ActionsViewQt::kActionsPage);
        const std::string line = "Got to many oskel actions. Expected <=4 but got " +
                                 std::to_string(model->actions.Count());
        EXPECT_EQ(log.All().find(line) != std::string::npos, c.logged);
    }
}

// After the service failed, nothing shows as done any more; the next good
// answer brings the count back.
TEST_F(ActionsPanel, AServiceFailureForgetsWhatWasDoneAndTheNextAnswerShowsTheCountAgain)
{
    panel->SetActions(Actions({true, true}));
    ASSERT_FALSE(ui().myActionsCompletedLabel->isHidden());
    panel->ShowServiceUnavailable();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui().myMiddleWidgetStack->currentIndex(), ActionsViewQt::kUnavailablePage);
    EXPECT_TRUE(ui().myActionsCompletedLabel->isHidden());
    EXPECT_TRUE(ui().myRewardsNotificationLabel->isHidden());
    EXPECT_EQ(WidgetCount(), 0);
    EXPECT_TRUE(ui().myActions->findChildren<launcher::widgets::ActionWidget*>().isEmpty());
    EXPECT_FALSE(ui().myActionsCompletedLabel->text().contains(QStringLiteral("2/2")));
    panel->PrepareToShow();
    EXPECT_FALSE(ui().myActionsCompletedLabel->text().contains(QStringLiteral("2/2")));

    panel->SetActions(Actions({true, false, false}));
    EXPECT_FALSE(ui().myActionsCompletedLabel->isHidden());
    EXPECT_TRUE(ui().myActionsCompletedLabel->text().startsWith(QStringLiteral("1/3")));
}

TEST_F(ActionsPanel, TheBadgeCountsRewardsWithinReachThatAreNotBought)
{
    const struct {
        std::initializer_list<std::pair<uint32_t, bool>> rewards;  // value, purchased
        int count;
    } cases[] = {
        {{{100, false}, {101, false}, {50, true}, {0, false}}, 2},
        {{{100, true}}, 0},
        {{}, 0},
        {{{1, false}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const SharedPtr<models::RewardsModel> model(new models::RewardsModel());
        for (const auto& [value, purchased] : c.rewards) {
            const SharedPtr<models::RewardModel> reward(new models::RewardModel());
            reward->value = value;
            reward->purchased.Set(purchased);
            model->rewards.Add(reward);
        }
        panel->SetRewards(model);
        EXPECT_EQ(ui().myRewardsNotificationLabel->isHidden(), c.count == 0);
        EXPECT_EQ(ui().myRewardsNotificationLabel->text(), QString::number(c.count));
        EXPECT_EQ(ui().myRewardsNotificationLabel->parentWidget(), ui().myActionsBackground);
        if (c.count > 0) {
            EXPECT_EQ(panel->NotificationFade()->state(), QAbstractAnimation::Running);
            panel->NotificationFade()->stop();
        } else {
            EXPECT_EQ(panel->NotificationOpacity()->opacity(), 0.0);
        }
    }
    panel->ShowLoading();
    EXPECT_TRUE(ui().myRewardsNotificationLabel->isHidden());
}

TEST_F(ActionsPanel, ABalanceChangeShowsOnAnyPage)
{
    panel->PrepareToShow();
    session->GetUserInfo().balance->balance.Set(250);
    EXPECT_TRUE(SpinUntil([&] { return ui().myBalanceLabel->text().startsWith(QStringLiteral("250 ")); }));
    panel->ShowServiceUnavailable();
    session->GetUserInfo().balance->balance.Set(7);
    EXPECT_TRUE(SpinUntil([&] { return ui().myBalanceLabel->text().startsWith(QStringLiteral("7 ")); }));
}

TEST_F(ActionsPanel, TheButtonGlowsForANewAccountUntilClickedAndHoverIsPassedOn)
{
    const SharedPtr<Counter> clicks(new Counter()), shows(new Counter()), hides(new Counter());
    panel->SignalGetRewardsClicked.Subscribe(clicks, &Counter::Count);
    panel->SignalShowActionToolTip.Subscribe(shows, &Counter::Tip);
    panel->SignalHideActionToolTip.Subscribe(hides, &Counter::Count);

    panel->SetActions(Actions({false}));
    EXPECT_EQ(ui().myGetRewardsButton->graphicsEffect(), nullptr);
    session->SetAccountCreated(true);
    panel->SetActions(Actions({false}));
    EXPECT_NE(qobject_cast<QGraphicsColorizeEffect*>(ui().myGetRewardsButton->graphicsEffect()), nullptr);
    ui().myGetRewardsButton->click();
    EXPECT_EQ(ui().myGetRewardsButton->graphicsEffect(), nullptr);
    EXPECT_TRUE(SpinUntil([&] { return clicks->n.load() == 1; }));

    launcher::widgets::ActionWidget* widget = panel->ActionWidgetAt(0);
    ASSERT_NE(widget, nullptr);
    Q_EMIT widget->QtSignalShowActionToolTip({widget, Actions({true})->actions.At(0)});
    Q_EMIT widget->QtSignalHideActionToolTip();
    EXPECT_TRUE(SpinUntil([&] { return shows->n.load() == 1 && hides->n.load() == 1; }));
    EXPECT_EQ(shows->last.widget, widget);
    // A log-out forgets the new account.
    session->LogOut();
    EXPECT_FALSE(session->IsAccountCreated());
}

class ToolTip : public ::testing::Test {
protected:
    static void SetUpTestSuite() { launcher::testing::EnsureTestApplication(); }
    void SetUp() override { tip->CreateWidget(&parent); }

    QImage Shown() const { return tip->Form().myImageLabel->pixmap().toImage(); }

    hv::common::testing::TempFolder temp;
    SharedPtr<ActionToolTipViewQt> tip{new ActionToolTipViewQt()};
    DrainSignalLoopAtEnd drain;
    QWidget parent;
};

TEST_F(ToolTip, ShowsTheLoadingPictureUntilTheActionsPictureArrives)
{
    const std::string red = temp.Path() + "red.png", wide = temp.Path() + "wide.png";
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(red)));
    QImage banner(200, 20, QImage::Format_ARGB32);
    banner.fill(Qt::blue);
    ASSERT_TRUE(banner.save(QString::fromStdString(wide)));

    const SharedPtr<models::ActionModel> first = Action("<b>First</b>", false);
    tip->SetAction(first);
    EXPECT_EQ(tip->Form().myNameLabel->text(), QStringLiteral("<b>First</b>"));
    EXPECT_EQ(tip->Form().myNameLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(tip->Form().myDescriptionLabel->text(), QStringLiteral("About <b>First</b>"));
    EXPECT_EQ(Shown().size(), QSize(80, 50));

    // The path arrives while shown: the picture at once, scaled to fit.
    first->image.Set(String(red.c_str()));
    EXPECT_TRUE(SpinUntil([&] { return Shown().size() == QSize(80, 60); }));
    EXPECT_EQ(Shown().pixelColor(40, 30), QColor(Qt::red));

    // The pointer moved on before the second picture came: a later path of
    // the first action changes nothing.
    const SharedPtr<models::ActionModel> second = Action("Second", false);
    tip->SetAction(second);
    tip->SetAction(second);
    EXPECT_EQ(Shown().size(), QSize(80, 50));
    first->image.Set(String(wide.c_str()));
    DrainSignalLoop();
    EXPECT_EQ(Shown().size(), QSize(80, 50));
    second->image.Set(String(wide.c_str()));
    EXPECT_TRUE(SpinUntil([&] { return Shown().size() == QSize(80, 8); }));
    // A file that is no picture shows nothing.
    second->image.Set(String((temp.Path() + "missing.png").c_str()));
    EXPECT_TRUE(SpinUntil([&] { return tip->Form().myImageLabel->pixmap().isNull(); }));
}

} // namespace
