// The rewards shop (offscreen): the reward rows' states, the cover flow's
// placement, the balance template, and the page against the local online
// service: platforms, games, rewards, purchases with their faults and the
// warning for another game.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QScreen>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/utils/LauncherStyle.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/views/RewardsViewQt.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "qt_test_app.h"
#include "service_page_test.h"
#include "url_recorder.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::RewardsItemWidget;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;
namespace models = launcher::models;

constexpr int kWaitMs = 60000;

TEST(RewardRowState, ValueAgainstBalanceThenPurchaseAndDownload)
{
    const struct {
        bool purchased;
        const char* download;
        uint32_t value, balance;
        RewardsItemWidget::State state;
    } cases[] = {
        {false, "", 100, 100, RewardsItemWidget::kRedeemNow},
        {false, "", 101, 100, RewardsItemWidget::kYouNeed},
        {false, "", 0, 0, RewardsItemWidget::kRedeemNow},
        {false, "", 4000000000u, 3999999999u, RewardsItemWidget::kYouNeed},
        // A download named before the purchase changes nothing.
        {false, "https://x/d", 10, 100, RewardsItemWidget::kRedeemNow},
        {true, "", 100, 0, RewardsItemWidget::kOwned},
        {true, "https://x/d", 100, 0, RewardsItemWidget::kDownload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.balance) + " " + c.download);
        EXPECT_EQ(RewardsItemWidget::StateOf(c.purchased, String(c.download), c.value, c.balance), c.state);
    }
}

// A row shows a button only where there is something to do in an owned
// game; otherwise its label, framed for an owned game. Both are as wide as
// the widest state text and 50 pixels.
TEST(RewardRowWidget, ButtonOnlyForRedeemOrDownloadOfAnOwnedGame)
{
    launcher::testing::EnsureTestApplication();
    const SharedPtr<controllers::Session> session(new controllers::Session());
    session->GetUserInfo().balance->balance.Set(100);
    const struct {
        bool owned, purchased;
        const char* download;
        uint32_t value;
        bool button;
    } cases[] = {
        {true, false, "", 100, true},      {true, false, "", 101, false},  {true, true, "", 1, false},
        {true, true, "https://x/d", 1, true}, {false, false, "", 100, false}, {false, true, "https://x/d", 1, false},
    };
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(11);
    int widest = 0;
    for (const char* key : {"RewardsView.RedeemNow", "RewardsView.YouNeed", "RewardsView.Owned", "RewardsView.Download"})
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(QCoreApplication::translate("RewardView", key)));
    int firstWidth = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.owned) + std::to_string(c.purchased) + c.download + std::to_string(c.value));
        const SharedPtr<models::RewardModel> reward(new models::RewardModel());
        reward->name = "<b>Golden</b> frame";
        reward->value = c.value;
        reward->downloadUrl = c.download;
        reward->purchased.Set(c.purchased);
        QWidget parent;
        RewardsItemWidget row(&parent, reward, session, QPixmap(10, 10), c.owned);
        EXPECT_EQ(row.Form().myRedeemButton->isVisibleTo(&row), c.button);
        EXPECT_EQ(row.Form().myOwnedLabel->isVisibleTo(&row), !c.button);
        EXPECT_EQ(row.Form().myOwnedLabel->frameWidth() == 0, !c.owned);
        // One width for the button and the label, and for every row.
        EXPECT_GE(row.Form().myRedeemButton->maximumWidth(), widest + 50);
        EXPECT_EQ(row.Form().myOwnedLabel->minimumWidth(), row.Form().myRedeemButton->maximumWidth());
        if (&c != cases) {
            EXPECT_EQ(row.Form().myRedeemButton->maximumWidth(), firstWidth);
        }
        firstWidth = row.Form().myRedeemButton->maximumWidth();
        // The service's name is text, never markup.
        EXPECT_EQ(row.Form().myTitleLabel->textFormat(), Qt::PlainText);
    }
}

class RowTexts : public QTranslator {
public:
    QString translate(const char* context, const char* key, const char*, int) const override
    {
        static const std::map<std::string, QString> texts = {{"RewardsView.RedeemNow", QStringLiteral("Redeem now")},
                                                             {"RewardsView.YouNeed", QStringLiteral("You need")},
                                                             {"RewardsView.Owned", QStringLiteral("Owned")},
                                                             {"RewardsView.Download", QStringLiteral("Download")}};
        const auto found = texts.find(key);
        return QLatin1String(context) == QLatin1String("RewardView") && found != texts.end() ? found->second
                                                                                            : QString();
    }
    bool isEmpty() const override { return false; }
};

// The button's picture: the state text from the left, the price and the
// units icon at the right end, with clear space between them, for the
// widest state text too.
TEST(RewardRowWidget, ThePriceStandsApartFromTheStateText)
{
    launcher::testing::EnsureTestApplication();
    // The English texts, so that the widest one is in the row.
    RowTexts texts;
    QCoreApplication::installTranslator(&texts);
    const SharedPtr<controllers::Session> session(new controllers::Session());
    session->GetUserInfo().balance->balance.Set(5000);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {{100, "Redeem now"}, {200, "Redeem now"}, {4999, "Redeem now"}, {9999, "You need"}, {7, "Redeem now"}};
    int width = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const SharedPtr<models::RewardModel> reward(new models::RewardModel());
        reward->value = c.value;
        QWidget parent;
        RewardsItemWidget row(&parent, reward, session, QPixmap(10, 10), true);
        const QImage picture = row.Form().myOwnedLabel->pixmap().toImage();
        ASSERT_EQ(picture.height(), 25);
        EXPECT_EQ(picture.width(), row.Form().myRedeemButton->maximumWidth());
        if (width != 0) {
            EXPECT_EQ(picture.width(), width);
        }
        width = picture.width();
        const auto inkIn = [&](int x) {
            for (int y = 0; y < picture.height(); ++y)
                if (qAlpha(picture.pixel(x, y)) > 40)
                    return true;
            return false;
        };
        // Past the end of the state text, at least four empty columns,
        // then the price; the units icon takes the last 20 pixels.
        const int textEnd = 8 + metrics.horizontalAdvance(QString::fromLatin1(c.text));
        ASSERT_LT(textEnd + 4, picture.width());
        // Up to there, the pixels of the text drawn from x 8 on some line.
        const QImage stateColumns = picture.copy(0, 0, textEnd, picture.height());
        bool drawnThere = false;
        for (int baseline = 0; baseline < picture.height() && !drawnThere; ++baseline) {
            QImage direct(picture.size(), picture.format());
            direct.fill(Qt::transparent);
            QPainter painter(&direct);
            painter.setPen(Qt::white);
            painter.setFont(font);
            painter.drawText(8, baseline, QString::fromLatin1(c.text));
            painter.end();
            drawnThere = direct.copy(0, 0, textEnd, picture.height()) == stateColumns;
        }
        EXPECT_TRUE(drawnThere);
        for (int x = textEnd; x < textEnd + 4; ++x)
            EXPECT_FALSE(inkIn(x)) << x;
        int priceInk = 0;
        for (int x = textEnd; x < picture.width() - 20; ++x)
            priceInk += inkIn(x) ? 1 : 0;
        EXPECT_GE(priceInk, metrics.horizontalAdvance(QString::number(c.value)) / 2);
        EXPECT_TRUE(inkIn(picture.width() - 10));
    }
    QCoreApplication::removeTranslator(&texts);
}

TEST(RewardRowWidget, ThePictureFollowsItsDownloadWithoutARebuild)
{
    launcher::testing::EnsureTestApplication();
    const SharedPtr<controllers::Session> session(new controllers::Session());
    const SharedPtr<models::RewardModel> reward(new models::RewardModel());
    QPixmap loading(64, 64);
    loading.fill(Qt::red);
    QWidget parent;
    auto* row = new RewardsItemWidget(&parent, reward, session, loading, true);
    const auto pixel = [&] { return row->Form().myPictureLabel->pixmap().toImage().pixelColor(2, 2); };
    EXPECT_EQ(pixel(), QColor(Qt::red));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    QPixmap picture(64, 64);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path));
    reward->image.Set(launcher::utils::QStringToString(path));
    EXPECT_TRUE(SpinUntil([&] { return pixel() == QColor(Qt::blue); }));
    // A row that is gone hears nothing more.
    delete row;
    reward->image.Set(String("/nowhere.png"));
    EXPECT_TRUE(launcher::testing::DrainSignalLoop());
    QCoreApplication::processEvents();
}

// A long list builds its rows as they are painted: the shop's scroll area
// with rows built at once and one with rows built as they come into view
// must show the same pixels, at the top and scrolled to the end.
class RewardListScrolling : public ::testing::Test {
protected:
    static void SetUpTestSuite() { launcher::testing::EnsureTestApplication(); }

    void SetUp() override
    {
        session->GetUserInfo().balance->balance.Set(120);
        loading.fill(Qt::darkCyan);
        for (int i = 0; i < 14; ++i) {
            const SharedPtr<models::RewardModel> reward(new models::RewardModel());
            reward->name = String("Reward number ") + uint32_t(i);
            reward->description = i % 3 == 0 ? "A long description of the reward that wraps onto a second line "
                                               "and perhaps even a third one in the row"
                                             : "Short";
            reward->value = uint32_t(40 * i);
            reward->purchased.Set(i % 5 == 4);
            if (i % 10 == 9)
                reward->downloadUrl = "https://example.org/d";
            rewards.push_back(reward);
        }
    }

    // The shop's list: rows in a column inside a scroll area.
    struct List {
        QScrollArea view;
        std::vector<RewardsItemWidget*> rows;
    };

    void Fill(List& list, bool buildFirst)
    {
        list.view.resize(540, 300);
        list.view.setWidgetResizable(true);
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        column->setSpacing(1);
        column->setContentsMargins(0, 0, 0, 0);
        for (const auto& reward : rewards) {
            auto* row = new RewardsItemWidget(content, reward, session, loading, true);
            if (buildFirst)
                row->Form();
            list.rows.push_back(row);
            column->addWidget(row);
        }
        list.view.setWidget(content);
        list.view.show();
        QCoreApplication::processEvents();
    }

    // Rows in a column on a page, over a filler that takes the room they
    // leave, as the shop's list has it; redeem switches off where
    // redeemEnabled says so.
    struct Page {
        QWidget page;
        std::vector<RewardsItemWidget*> rows;
    };

    void FillPage(Page& page, const std::vector<SharedPtr<models::RewardModel>>& shown, bool gameOwned,
                  bool buildFirst, const std::vector<bool>& redeemEnabled = {})
    {
        page.page.resize(540, 70 * int(shown.size()));
        auto* column = new QVBoxLayout(&page.page);
        column->setSpacing(1);
        column->setContentsMargins(0, 0, 0, 0);
        for (size_t i = 0; i < shown.size(); ++i) {
            auto* row = new RewardsItemWidget(&page.page, shown[i], session, loading, gameOwned);
            if (i < redeemEnabled.size())
                row->SetRedeemEnabled(redeemEnabled[i]);
            if (buildFirst)
                row->Form();
            page.rows.push_back(row);
            column->addWidget(row);
        }
        auto* filler = new QWidget(&page.page);
        filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(filler);
        page.page.show();
        QCoreApplication::processEvents();
    }

    // The window active, as the shop's is when the user looks at it: its
    // focus on the first control of its first row, shown, or the list
    // would be compared with one whose focus does not show.
    static QImage ActivePicture(QWidget& window)
    {
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(SpinUntil([&] { return window.isActiveWindow(); }));
        QCoreApplication::processEvents();
        return window.grab().toImage();
    }

    // What the pointer entering a row sends it.
    static void EnterRow(QWidget& row)
    {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(&row, &enter);
    }

    const SharedPtr<controllers::Session> session{new controllers::Session()};
    std::vector<SharedPtr<models::RewardModel>> rewards;
    QPixmap loading{64, 64};
};

TEST_F(RewardListScrolling, RowsBuiltAsTheyComeIntoViewLookLikeRowsBuiltAtOnce)
{
    List built;
    List lazy;
    Fill(built, true);
    Fill(lazy, false);
    ASSERT_EQ(lazy.view.verticalScrollBar()->maximum(), built.view.verticalScrollBar()->maximum());
    ASSERT_GT(lazy.view.verticalScrollBar()->maximum(), 0);
    // The window's focus built the first row; the others are painted
    // before they are built, then built on the turn after the pointer
    // enters: the same pixels both ways.
    const QImage builtTop = ActivePicture(built.view);
    EXPECT_EQ(ActivePicture(lazy.view), builtTop);
    EXPECT_TRUE(lazy.rows.front()->IsBuilt());
    EXPECT_FALSE(lazy.rows[1]->IsBuilt());
    EnterRow(*lazy.rows[1]);
    EXPECT_TRUE(SpinUntil([&] { return lazy.rows[1]->IsBuilt(); }));
    EXPECT_FALSE(lazy.rows[2]->IsBuilt());
    EXPECT_FALSE(lazy.rows.back()->IsBuilt());
    EXPECT_EQ(lazy.view.grab().toImage(), builtTop);
    // Scrolled to the end: the rows that come into view show their texts
    // and state from the very paint that shows them.
    for (List* list : {&built, &lazy})
        list->view.verticalScrollBar()->setValue(list->view.verticalScrollBar()->maximum());
    const QImage builtEnd = ActivePicture(built.view);
    const QImage lazyEnd = ActivePicture(lazy.view);
    EXPECT_EQ(lazyEnd, builtEnd);
    RewardsItemWidget* last = lazy.rows.back();
    EXPECT_FALSE(last->IsBuilt());
    EnterRow(*last);
    EXPECT_TRUE(SpinUntil([&] { return last->IsBuilt(); }));
    EXPECT_TRUE(last->Form().myTitleLabel->isVisible());
    EXPECT_EQ(last->Form().myTitleLabel->text(), QStringLiteral("Reward number 13"));
    EXPECT_EQ(last->CurrentState(), RewardsItemWidget::kYouNeed);
    EXPECT_EQ(lazy.view.grab().toImage(), lazyEnd);
    for (size_t i = 0; i < lazy.rows.size(); ++i)
        EXPECT_EQ(lazy.rows[i]->geometry(), built.rows[i]->geometry()) << i;
}

// A row not built yet is painted from one hidden built row filled with its
// reward, and built on a later turn: before and after its build it shows
// the pixels of a row built at once, whatever its texts, state, picture and
// redeem switch, with the plain style and under the launcher's sheet; once
// built, its widgets lie where a row built at once has them.
TEST_F(RewardListScrolling, RowsPaintedBeforeTheirBuildLookLikeBuiltRows)
{
    const launcher::LauncherStyle style; // loads the image bundle
    QTemporaryDir folder;
    const QString picturePath = folder.filePath(QStringLiteral("picture.png"));
    {
        QPixmap picture(120, 90);
        picture.fill(Qt::darkMagenta);
        ASSERT_TRUE(picture.save(picturePath));
    }
    const struct {
        const char* name;
        const char* description;
        uint32_t value;
        bool purchased;
        const char* download;
        bool picture;
        bool redeemEnabled;
    } cases[] = {
        {"Reward", "Short", 10, false, "", false, true},
        {"", "", 0, false, "", false, true},
        // Beside rows of the same state: a name of no line or of two moves
        // the description.
        {"", "A description under no name", 10, false, "", false, true},
        {"Two\nlines", "A description under a name of two lines", 10, false, "", false, true},
        {"A reward with a name long enough to run past the description column and the button beside it", "x", 500,
         false, "", false, true},
        {"Many lines", "One two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
                       "sixteen seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three",
         99999, false, "", true, true},
        {"Unbroken", "Averyveryverylongwordwithoutanyroomtobreakitanywhereacrossthewholeofthecolumn", 120, false, "",
         false, false},
        {"Owned", "Bought already", 40, true, "", true, true},
        {"Download", "Bought, with a download", 40, true, "https://example.org/d", false, true},
        {"Greek and accents", "Ελληνικά, façade, naïve, Zürich", 121, false, "", false, true},
    };
    for (const bool sheet : {false, true}) {
        qApp->setStyleSheet(sheet ? launcher::LauncherStyle::StyleSheet() : QString());
        for (const bool gameOwned : {true, false}) {
            SCOPED_TRACE(std::string(sheet ? "sheet" : "plain") + (gameOwned ? " owned" : " not owned"));
            // A first row takes the window's focus and is built by it.
            std::vector<SharedPtr<models::RewardModel>> shown = {rewards[0]};
            for (const auto& c : cases) {
                const SharedPtr<models::RewardModel> reward(new models::RewardModel());
                reward->name = c.name;
                reward->description = c.description;
                reward->value = c.value;
                reward->downloadUrl = c.download;
                reward->purchased.Set(c.purchased);
                if (c.picture)
                    reward->image.Set(launcher::utils::QStringToString(picturePath));
                shown.push_back(reward);
            }
            std::vector<bool> redeemEnabled = {true};
            for (const auto& c : cases)
                redeemEnabled.push_back(c.redeemEnabled);
            Page built;
            Page lazy;
            FillPage(built, shown, gameOwned, true, redeemEnabled);
            FillPage(lazy, shown, gameOwned, false, redeemEnabled);
            const QImage expected = ActivePicture(built.page);
            EXPECT_EQ(ActivePicture(lazy.page), expected);
            EXPECT_TRUE(lazy.rows.front()->IsBuilt());
            for (size_t i = 1; i < lazy.rows.size(); ++i)
                EXPECT_FALSE(lazy.rows[i]->IsBuilt()) << i;
            // Painted rows wait for nothing: no turn builds one the pointer
            // is not in.
            QCoreApplication::processEvents();
            EXPECT_FALSE(lazy.rows.back()->IsBuilt());
            for (RewardsItemWidget* row : lazy.rows)
                row->Form();
            QCoreApplication::processEvents();
            EXPECT_EQ(lazy.page.grab().toImage(), expected);
            for (size_t i = 0; i < shown.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(lazy.rows[i]->geometry(), built.rows[i]->geometry());
                const QList<QWidget*> was = built.rows[i]->findChildren<QWidget*>();
                const QList<QWidget*> is = lazy.rows[i]->findChildren<QWidget*>();
                ASSERT_EQ(was.size(), is.size());
                for (qsizetype w = 0; w < was.size(); ++w) {
                    SCOPED_TRACE(was[w]->objectName().toStdString());
                    EXPECT_EQ(is[w]->objectName(), was[w]->objectName());
                    EXPECT_EQ(is[w]->geometry(), was[w]->geometry());
                    EXPECT_EQ(is[w]->isVisible(), was[w]->isVisible());
                }
            }
        }
    }
    qApp->setStyleSheet(QString());
}

// Texts a row shows the first time are drawn straight onto it, and from a
// picture of them when they show again: both as a built row shows them.
TEST_F(RewardListScrolling, TextsShownTheFirstTimeAndAgainLookAsBuiltRows)
{
    // The English state texts leave the text column the room that rows of
    // one shape share.
    RowTexts texts;
    QCoreApplication::installTranslator(&texts);
    for (const auto& reward : rewards) {
        reward->name += " shown nowhere before";
        reward->description += " Nor this.";
    }
    // Names whose height the font's one line does not give, among them.
    const char* const names[] = {"Ελληνικά, façade, naïve", "Two\nlines", "報酬 of another script", "Tab\tin it"};
    for (size_t i = 0; i < std::size(names); ++i)
        rewards[1 + 3 * i]->name = names[i];
    Page built;
    Page lazy;
    // Laid out but painted only when grabbed.
    built.page.setAttribute(Qt::WA_DontShowOnScreen);
    lazy.page.setAttribute(Qt::WA_DontShowOnScreen);
    FillPage(built, rewards, true, true);
    FillPage(lazy, rewards, true, false);
    const QImage expected = built.page.grab().toImage();
    EXPECT_EQ(lazy.page.grab().toImage(), expected);
    EXPECT_EQ(lazy.page.grab().toImage(), expected);
    for (RewardsItemWidget* row : lazy.rows)
        EXPECT_FALSE(row->IsBuilt());
    QCoreApplication::removeTranslator(&texts);
}

// Rows not built yet of one size and state column share one layout of the
// hidden row, whichever of button and owned label each shows: with a
// price that gives the state column a width no other row of the run has,
// rows that take turns with the two look as built rows do.
TEST_F(RewardListScrolling, RowsTakingTurnsWithButtonAndOwnedLabelLookLikeBuiltRows)
{
    session->GetUserInfo().balance->balance.Set(10'000'000);
    std::vector<SharedPtr<models::RewardModel>> shown;
    for (uint32_t i = 0; i < 6; ++i) {
        const SharedPtr<models::RewardModel> reward(new models::RewardModel());
        reward->name = String("Reward ") + i;
        reward->description = "Bought or not";
        reward->value = 7654321;
        reward->purchased.Set(i % 2 == 1);
        shown.push_back(reward);
    }
    Page built;
    Page lazy;
    FillPage(built, shown, true, true);
    FillPage(lazy, shown, true, false);
    const QImage expected = ActivePicture(built.page);
    EXPECT_EQ(ActivePicture(lazy.page), expected);
    // The first row has the window's focus.
    for (size_t i = 1; i < lazy.rows.size(); ++i)
        ASSERT_FALSE(lazy.rows[i]->IsBuilt()) << i;

    // A price of eight digits, a width of its own again: a row whose label
    // takes the place of the button that the shape was laid out with.
    std::vector<SharedPtr<models::RewardModel>> mixed;
    for (uint32_t i = 0; i < 4; ++i) {
        const SharedPtr<models::RewardModel> reward(new models::RewardModel());
        reward->name = String("Mixed ") + i;
        reward->description = "Within reach or not";
        reward->value = i % 2 == 0 ? 12345678 : 87654321;
        mixed.push_back(reward);
    }
    session->GetUserInfo().balance->balance.Set(50'000'000);
    const launcher::LauncherStyle style; // loads the image bundle
    qApp->setStyleSheet(launcher::LauncherStyle::StyleSheet());
    Page builtMixed;
    Page lazyMixed;
    FillPage(builtMixed, mixed, true, true);
    FillPage(lazyMixed, mixed, true, false);
    const QImage expectedMixed = ActivePicture(builtMixed.page);
    EXPECT_EQ(ActivePicture(lazyMixed.page), expectedMixed);
    ASSERT_FALSE(lazyMixed.rows[1]->IsBuilt());
    qApp->setStyleSheet(QString());
}

class RedeemPresses : public hv::common::IntrusivePtrBase<RedeemPresses> {
public:
    void On(SharedPtr<models::RewardModel>) { ++count; }
    std::atomic<int> count{0};
};

// A row not built yet answers as a built one: the window taking the focus
// gives it to the first row's first control, a press and release on a
// redeem button's place build its row and click the button, and a row
// tabbed to gives the focus to its first control.
TEST_F(RewardListScrolling, ARowNotBuiltTakesTheClickAndTheKeyboardForItsControls)
{
    // Every one within the balance: an owned game's row shows its redeem
    // button.
    const std::vector<SharedPtr<models::RewardModel>> shown = {rewards[0], rewards[1], rewards[2], rewards[3]};
    Page built;
    Page lazy;
    FillPage(built, shown, true, true);
    FillPage(lazy, shown, true, false);
    QApplication::setActiveWindow(&lazy.page);
    ASSERT_TRUE(SpinUntil([&] { return lazy.page.isActiveWindow(); }));
    ASSERT_TRUE(lazy.rows[0]->IsBuilt());
    EXPECT_EQ(QApplication::focusWidget(), lazy.rows[0]->Form().myRedeemButton);

    RewardsItemWidget* row = lazy.rows[1];
    ASSERT_FALSE(row->IsBuilt());
    const QPushButton* twin = built.rows[1]->Form().myRedeemButton;
    ASSERT_TRUE(twin->isVisible());
    const QPointF at = twin->mapTo(built.rows[1], QPointF(twin->width() / 2.0, twin->height() / 2.0));
    const SharedPtr<RedeemPresses> presses(new RedeemPresses());
    row->SignalRedeemClicked.Subscribe(presses, &RedeemPresses::On);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent mouse(type, at, row->mapTo(&lazy.page, at), row->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &mouse);
    }
    EXPECT_TRUE(row->IsBuilt());
    EXPECT_TRUE(SpinUntil([&] { return presses->count.load() == 1; }));

    // Tabbed to, the next row hands the focus to its redeem button.
    RewardsItemWidget* next = lazy.rows[2];
    ASSERT_FALSE(next->IsBuilt());
    next->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(next->IsBuilt());
    const QPushButton* redeem = next->Form().myRedeemButton;
    QWidget* plus = next->findChild<QAbstractButton*>(QStringLiteral("myPlusButton"));
    EXPECT_EQ(QApplication::focusWidget(), redeem->isVisible() ? static_cast<const QWidget*>(redeem) : plus);
    EXPECT_FALSE(lazy.rows[3]->IsBuilt());
}

// The shop's list in a window of a real X server, under the launcher's
// style and sheet: the window taking the focus gives it to the first row's
// first control, whose focused look the server shows as it shows a list
// built at once; the rows the user has not reached stay unbuilt. Run by
// LauncherProgram.TheShopsListShowsTheFocusItsWindowTakes under its X
// server; skipped on the offscreen platform.
TEST_F(RewardListScrolling, OnAnXServerTheWindowsFocusShowsOnTheFirstRowsFirstControl)
{
    if (qEnvironmentVariableIsEmpty("QEL_TEST_ON_X"))
        GTEST_SKIP() << "runs under the X server of LauncherProgram.TheShopsListShowsTheFocusItsWindowTakes";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The launcher's artwork draws a focused button as an unfocused one:
    // the style it builds on shows the focus.
    QApplication::setStyle(QStringLiteral("Windows"));
    // What the server shows of the window once it is active and shows all
    // that the window paints now: its own rendering, read back from X.
    const auto shown = [](QWidget& window, QImage& picture) {
        window.activateWindow();
        return SpinUntil(
            [&] {
                if (!window.isActiveWindow())
                    return false;
                picture = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
                return picture == window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            },
            kWaitMs);
    };
    QImage expected;
    {
        List built;
        Fill(built, true);
        ASSERT_TRUE(shown(built.view, expected));
        QPushButton* redeem = built.rows.front()->Form().myRedeemButton;
        ASSERT_EQ(QApplication::focusWidget(), redeem);
        // The focus shows on the button's pixels.
        const QRect place(redeem->mapTo(&built.view, QPoint()), redeem->size());
        redeem->clearFocus();
        QImage unfocused;
        ASSERT_TRUE(shown(built.view, unfocused));
        ASSERT_NE(unfocused.copy(place), expected.copy(place));
    }
    List lazy;
    Fill(lazy, false);
    QImage picture;
    EXPECT_TRUE(shown(lazy.view, picture));
    EXPECT_EQ(picture, expected);
    ASSERT_TRUE(lazy.rows.front()->IsBuilt());
    EXPECT_EQ(QApplication::focusWidget(), lazy.rows.front()->Form().myRedeemButton);
    for (size_t i = 1; i < lazy.rows.size(); ++i)
        EXPECT_FALSE(lazy.rows[i]->IsBuilt()) << i;
}

// A balance change that swaps the redeem buttons and the owned labels of
// shown rows shows what rows made at the new balance show.
TEST_F(RewardListScrolling, ABalanceChangeShowsWhatRowsMadeAtThatBalanceShow)
{
    session->GetUserInfo().balance->balance.Set(1000);
    List changed;
    Fill(changed, true);
    for (const uint32_t balance : {0u, 1000u, 200u}) {
        SCOPED_TRACE(balance);
        session->GetUserInfo().balance->balance.Set(balance);
        for (RewardsItemWidget* row : changed.rows)
            row->QtSlotRefresh();
        QCoreApplication::processEvents();
        List made;
        Fill(made, true);
        EXPECT_EQ(changed.view.grab().toImage(), made.view.grab().toImage());
        for (size_t i = 0; i < made.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const launcher::Ui_RewardItemView& was = changed.rows[i]->Form();
            const launcher::Ui_RewardItemView& is = made.rows[i]->Form();
            const std::pair<const QWidget*, const QWidget*> parts[] = {{was.myRedeemButton, is.myRedeemButton},
                                                                       {was.myOwnedLabel, is.myOwnedLabel}};
            for (const auto& [before, after] : parts) {
                EXPECT_EQ(before->isVisible(), after->isVisible());
                if (after->isVisible()) {
                    EXPECT_EQ(before->geometry(), after->geometry());
                }
            }
        }
    }
}

// What a row is told before it is built shows once it is: the balance, the
// redeem switch and a downloaded picture.
TEST_F(RewardListScrolling, ChangesBeforeTheBuildShowAfterIt)
{
    List lazy;
    Fill(lazy, false);
    RewardsItemWidget* row = lazy.rows.back();
    ASSERT_FALSE(row->IsBuilt());
    ASSERT_EQ(row->CurrentState(), RewardsItemWidget::kYouNeed);
    session->GetUserInfo().balance->balance.Set(1000);
    row->QtSlotRefresh();
    EXPECT_EQ(row->CurrentState(), RewardsItemWidget::kRedeemNow);
    row->SetRedeemEnabled(false);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    QPixmap picture(64, 64);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path));
    row->Reward()->image.Set(launcher::utils::QStringToString(path));
    EXPECT_TRUE(launcher::testing::DrainSignalLoop());
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->IsBuilt());
    lazy.view.verticalScrollBar()->setValue(lazy.view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->IsBuilt());
    EnterRow(*row);
    ASSERT_TRUE(SpinUntil([&] { return row->IsBuilt(); }));
    EXPECT_TRUE(row->Form().myRedeemButton->isVisible());
    EXPECT_FALSE(row->Form().myRedeemButton->isEnabled());
    EXPECT_EQ(row->Form().myPictureLabel->pixmap().toImage().pixelColor(2, 2), QColor(Qt::blue));
}

// Before it is built a row asks its layout for the room a built one takes.
// Rows report no height for width: a built row's own layout gives the
// form's height at every width a list may give it, also where a long
// description alone asks for more lines than the row has room for.
TEST_F(RewardListScrolling, ARowNotBuiltReportsTheSizesOfABuiltOne)
{
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "many words ";
    const SharedPtr<models::RewardModel> wordy(new models::RewardModel());
    wordy->description = words.c_str();
    rewards.push_back(wordy);
    for (const auto& reward : rewards) {
        SCOPED_TRACE(reward->description.ToStdString());
        QWidget parent;
        RewardsItemWidget lazy(&parent, reward, session, loading, reward->value % 80 == 0);
        RewardsItemWidget built(&parent, reward, session, loading, reward->value % 80 == 0);
        built.Form();
        ASSERT_FALSE(lazy.IsBuilt());
        EXPECT_EQ(lazy.sizeHint(), built.sizeHint());
        EXPECT_EQ(lazy.minimumSizeHint(), built.minimumSizeHint());
        EXPECT_FALSE(lazy.hasHeightForWidth());
        EXPECT_FALSE(built.hasHeightForWidth());
        ASSERT_TRUE(built.layout()->hasHeightForWidth());
        for (int width : {120, 300, 524, 540, 900}) {
            EXPECT_EQ(built.layout()->totalHeightForWidth(width), built.sizeHint().height()) << width;
            EXPECT_EQ(lazy.heightForWidth(width), built.sizeHint().height()) << width;
        }
    }
    QWidget parent;
    RewardsItemWidget row(&parent, wordy, session, loading, true);
    EXPECT_GT(row.Form().myDescLabel->heightForWidth(200), row.sizeHint().height());
}

// The row draws its background, frame and plus and colours its texts
// itself: under the launcher's sheet each looks as the form's own sheet
// made it look.
TEST_F(RewardListScrolling, ARowLooksAsTheFormSheetsMadeItUnderTheLauncherSheet)
{
    const launcher::LauncherStyle style; // loads the image bundle
    qApp->setStyleSheet(launcher::LauncherStyle::StyleSheet());
    const auto rendered = launcher::testing::RenderedAlone;
    const QString gradient = QStringLiteral(
        "qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(30, 30, 30, 255), stop:1 rgba(161, 161, "
        "161, 255))");
    for (const bool owned : {true, false}) {
        SCOPED_TRACE(owned);
        QWidget parent;
        RewardsItemWidget row(&parent, rewards[3], session, loading, owned);
        const launcher::Ui_RewardItemView& form = row.Form();

        QWidget background;
        background.setObjectName(QStringLiteral("myRewardsItemViewBackground"));
        background.setStyleSheet(QStringLiteral("QWidget#myRewardsItemViewBackground { background-color: ") +
                                 gradient +
                                 QStringLiteral("; border-width: 1; border-image: url(:/background/up_down_1px_gray) "
                                                "1 1 1 1; }"));
        ASSERT_NE(dynamic_cast<launcher::RewardRowBackground*>(form.myRewardsItemViewBackground), nullptr);
        launcher::RewardRowBackground drawn(nullptr);
        const QSize size(540, 65);
        EXPECT_EQ(rendered(drawn, size), rendered(background, size));

        QPushButton plus;
        plus.setStyleSheet(QStringLiteral("border-image: url(:/misc/rewards_plus) 0 0 0 0"));
        auto* drawnPlus = row.findChild<QAbstractButton*>(QStringLiteral("myPlusButton"));
        ASSERT_NE(drawnPlus, nullptr);
        EXPECT_EQ(rendered(*drawnPlus, drawnPlus->size()), rendered(plus, drawnPlus->size()));

        QLabel frame;
        frame.setStyleSheet(owned ? QStringLiteral("border: 1px solid grey;") : QString());
        frame.setPixmap(form.myOwnedLabel->pixmap());
        EXPECT_EQ(rendered(*form.myOwnedLabel, form.myOwnedLabel->size()),
                  rendered(frame, form.myOwnedLabel->size()));

        const struct {
            QLabel* label;
            const char* sheet;
        } texts[] = {{form.myTitleLabel, "color: white;\nfont-size: 11px;"},
                     {form.myDescLabel, "color: white;\nfont-weight: normal;\nfont-size: 11px;"}};
        for (const auto& text : texts) {
            SCOPED_TRACE(text.sheet);
            launcher::widgets::Label styled;
            styled.setStyleSheet(QString::fromLatin1(text.sheet));
            styled.setText(text.label->text());
            styled.setWordWrap(text.label->wordWrap());
            styled.setAlignment(text.label->alignment());
            const QSize labelSize(300, 40);
            EXPECT_EQ(rendered(*text.label, labelSize), rendered(styled, labelSize));
        }
    }
    qApp->setStyleSheet(QString());
}

TEST(CompactRewardRow, BoughtShowsTheCheckAndUnaffordableIsGreyed)
{
    launcher::testing::EnsureTestApplication();
    const struct {
        bool purchased;
        uint32_t value, balance;
        bool enabled;
    } cases[] = {{false, 100, 100, true}, {false, 101, 100, false}, {true, 500, 0, true}};
    for (const auto& c : cases) {
        const SharedPtr<models::RewardModel> reward(new models::RewardModel());
        reward->value = c.value;
        reward->purchased.Set(c.purchased);
        launcher::CompactRewardItemWidget row(reward, c.balance);
        EXPECT_EQ(row.isEnabled(), c.enabled);
        EXPECT_EQ(row.Form().myOwnedIcon->isVisibleTo(&row), c.purchased);
        EXPECT_EQ(row.Form().myValueLabel->isVisibleTo(&row), !c.purchased);
        EXPECT_TRUE(row.Form().myTitleLabel->styleSheet().contains(QStringLiteral("font-weight: bold")));
    }
}

TEST(CoverFlow, OffsetForIndexCentresWhatFitsAndKeepsLongStripsInside)
{
    // Side 130, widget 540: a pitch of 140.
    const struct {
        int index, count, offset;
    } cases[] = {
        {0, 0, 271},  // nothing: the empty strip's middle
        {0, 1, 201},  // 138 wide: centred whatever the index
        {0, 3, 61},   // 418 < 460: centred
        {2, 3, 61},
        {0, 4, 40},   // 558: the left end 40 inside
        {1, 4, 40},   // centred would be 65: clamped to 40
        {2, 4, -58},  // centred would be -75: the right end 40 inside
        {3, 4, -58},
        {5, 10, -495},  // a middle one centred
        {9, 10, -898},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.count));
        EXPECT_EQ(launcher::ProductSelectionList::OffsetForIndex(c.index, 130, 540, c.count), c.offset);
    }
}

// Templates holding each placeholder twice: only the first is filled.
class Templates : public QTranslator {
public:
    QString translate(const char* context, const char* key, const char*, int) const override
    {
        if (QLatin1String(context) == QLatin1String("RewardsView") && QLatin1String(key) == QLatin1String("RewardsView.Balance"))
            return QStringLiteral("__REPLACE_TARVO_BALANCE__ __REPLACE_TARVOUNITS_ICON__ __REPLACE_TARVO_BALANCE__ "
                                  "__REPLACE_TARVOUNITS_ICON__");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

TEST(RewardsBalance, FirstOccurrenceOfEachPlaceholderOnly)
{
    EXPECT_EQ(launcher::RewardsViewQt::BalanceText(QStringLiteral("a __REPLACE_TARVO_BALANCE__ b __REPLACE_TARVOUNITS_ICON__ "
                                                                  "__REPLACE_TARVO_BALANCE__"),
                                                   4294967295u),
              QStringLiteral("a 4294967295 b <img src=\":/icons/tarvounits_15\"> __REPLACE_TARVO_BALANCE__"));
    EXPECT_EQ(launcher::RewardsViewQt::BalanceText(QStringLiteral("none"), 3), QStringLiteral("none"));
}

class Counter : public hv::common::IntrusivePtrBase<Counter> {
public:
    void Count() { ++count; }
    std::atomic<int> count{0};
};

class PurchaseAnswers : public hv::common::IntrusivePtrBase<PurchaseAnswers> {
public:
    void On(models::BuyRewardModel::Result, SharedPtr<models::BuyRewardModel>) { ++count; }
    std::atomic<int> count{0};
};

// Purchases spend the balance the service keeps: a service per test.
class RewardsShop : public launcher::testing::ServicePageTest {
protected:
    RewardsShop() : ServicePageTest(kServicePerTest) {}
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    void SetUp() override
    {
        ServicePageTest::SetUp();
        QCoreApplication::installTranslator(&templates);
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "Open");
        controllers::Configuration::Product product;
        product.productId = 7;
        product.gameCode = "QELD";
        // Empty: the configuration's own platform.
        product.platformCode = "";
        product.hasTarvoSection = true;
        configuration->platformCode = "PC";
        configuration->shopUrl = "https://shop.example/?KrinelId=7";
        configuration->SetProduct(product);
        const SharedPtr<controllers::KestoFacade> kesto(
            new controllers::KestoFacade(session, configuration, SharedPtr<controllers::DebugOverrides>()));
        const SharedPtr<controllers::Profile> profile(new controllers::Profile(
            session, configuration, kesto, web,
            SharedPtr<controllers::CredentialStore>(new controllers::NoCredentialStore())));
        ASSERT_EQ(profile->SignIn("player1", "secret1", false), controllers::KestoFacade::kLoggedIn);
        page = SharedPtr<launcher::RewardsViewQt>(new launcher::RewardsViewQt(achievement, session, configuration));
        widget = page->CreateWidget(&parent);
        parent.resize(800, 600);
        parent.show();
        page->SignalNetworkIssue.Subscribe(networkIssues, &Counter::Count);
        page->SignalServiceUnavailable.Subscribe(unavailable, &Counter::Count);
        page->Purchase()->ResultSignal.Subscribe(answers, &PurchaseAnswers::On);
        ASSERT_EQ(Balance(), models::BalanceModel::kSuccess);
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&templates);
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    int Balance()
    {
        const SharedPtr<models::BalanceModel> balance = session->GetUserInfo().balance;
        std::atomic<int> result{-1};
        struct Answer : hv::common::IntrusivePtrBase<Answer> {
            std::atomic<int>* out = nullptr;
            void On(models::BalanceModel::Result r) { out->store(r); }
        };
        const SharedPtr<Answer> answer(new Answer());
        answer->out = &result;
        balance->ResultSignal.Subscribe(answer, &Answer::On);
        achievement->GetBalance(balance);
        SpinUntil([&] { return result.load() >= 0; }, kWaitMs);
        balance->ResultSignal.Unsubscribe(answer);
        return result.load();
    }

    const launcher::Ui_RewardsView& Ui() const { return page->Form(); }
    QString GameName() const { return Ui().myGameNameLabel->text(); }
    // The rows of the selected game once they are in.
    bool RowsOf(const char* name, size_t count)
    {
        return SpinUntil([&] { return GameName() == QLatin1String(name) && page->RewardItems().size() == count; },
                         kWaitMs);
    }
    RewardsItemWidget* Row(const char* code) const
    {
        for (RewardsItemWidget* row : page->RewardItems()) {
            if (row->Reward()->code == String(code))
                return row;
        }
        return nullptr;
    }
    bool Idle() const { return page->Purchase()->busy == 0; }
    // The row's press reaches the page through the signal loop; a fast
    // answer can end the purchase before a spin sees it busy.
    bool PressRedeem(const char* code)
    {
        const int before = answers->count.load();
        Row(code)->Form().myRedeemButton->click();
        return SpinUntil([&] { return !Idle() || answers->count.load() > before; }, kWaitMs);
    }
    bool AllRedeemButtons(bool enabled) const
    {
        for (RewardsItemWidget* row : page->RewardItems()) {
            if (row->Form().myRedeemButton->isEnabled() != enabled)
                return false;
        }
        return true;
    }

    SharedPtr<controllers::WebServices> web{new controllers::WebServices(session, configuration)};
    SharedPtr<controllers::Achievement> achievement{new controllers::Achievement(session, configuration, web)};
    Templates templates;
    launcher::testing::UrlRecorder browser;
    SharedPtr<Counter> networkIssues{new Counter()};
    SharedPtr<Counter> unavailable{new Counter()};
    SharedPtr<PurchaseAnswers> answers{new PurchaseAnswers()};
    QWidget parent;
    SharedPtr<launcher::RewardsViewQt> page;
    QWidget* widget = nullptr;
    launcher::testing::DrainSignalLoopAtEnd drain;
};

TEST_F(RewardsShop, PlatformsGamesAndTheirRewards)
{
    page->ResetPage();
    EXPECT_TRUE(page->PlatformTab(0)->isChecked());
    ASSERT_TRUE(RowsOf("QEL DEMO", 4));
    launcher::ProductSelectionList* list = page->ProductList();
    ASSERT_EQ(list->Buttons().size(), 4u);
    EXPECT_EQ(list->SelectedIndex(), 0);
    EXPECT_FALSE(page->NotCurrentGame());
    EXPECT_FALSE(Ui().myNotOwnedLabel->isVisibleTo(widget));
    EXPECT_FALSE(Ui().myBuyThisGameButton->isVisibleTo(widget));
    EXPECT_TRUE(Ui().myUBalanceLabel->text().contains(QStringLiteral("250")));
    // Every row of an owned game in order; the filler follows them.
    EXPECT_EQ(page->RewardItems()[0]->Reward()->code, String("D1"));
    EXPECT_EQ(Row("D3")->CurrentState(), RewardsItemWidget::kYouNeed);
    EXPECT_EQ(Row("D1")->CurrentState(), RewardsItemWidget::kRedeemNow);

    // Left from the first game wraps to the last, a game not owned.
    QMetaObject::invokeMethod(Ui().myGamesCoverFlowLeftBtn, "pressed");
    ASSERT_TRUE(RowsOf("ISLES OF TOLM", 0));
    EXPECT_EQ(list->SelectedIndex(), 3);
    EXPECT_TRUE(page->NotCurrentGame());
    EXPECT_TRUE(Ui().myNotOwnedLabel->isVisibleTo(widget));
    EXPECT_TRUE(Ui().myBuyThisGameButton->isVisibleTo(widget));
    Ui().myBuyThisGameButton->click();
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("https://shop.example/?KrinelId=7")));
    // Right from the last is the first again, glided to.
    QMetaObject::invokeMethod(Ui().myGamesCoverFlowRightBtn, "pressed");
    ASSERT_TRUE(RowsOf("QEL DEMO", 4));
    EXPECT_EQ(list->Animation().endValue().toInt(), list->OffsetForIndex(0));
    // A mouse press on a pack shot selects nothing.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(list->Buttons()[1], &press);
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(list->SelectedIndex(), 0);

    // Another platform: its games only; an unknown one is the first tab's.
    page->QtSlotPlatformTabClicked(QStringLiteral("MAC"));
    EXPECT_TRUE(page->PlatformTab(1)->isChecked());
    EXPECT_FALSE(page->PlatformTab(0)->isChecked());
    ASSERT_TRUE(SpinUntil([&] { return list->Buttons().size() == 1u && page->RewardItems().size() == 1u; }, kWaitMs));
    page->QtSlotPlatformTabClicked(QStringLiteral("WII"));
    EXPECT_TRUE(page->PlatformTab(0)->isChecked());
    ASSERT_TRUE(SpinUntil([&] { return list->Buttons().size() == 4u; }, kWaitMs));
}

TEST_F(RewardsShop, StaleRewardsAnswersAreDropped)
{
    page->ResetPage();
    ASSERT_TRUE(RowsOf("QEL DEMO", 4));
    const SharedPtr<models::RewardsModel> old = page->Rewards();
    QMetaObject::invokeMethod(Ui().myGamesCoverFlowRightBtn, "pressed");
    ASSERT_TRUE(RowsOf("TOLM", 1));
    page->OnRewardsResult(models::RewardsModel::kSuccess, old);
    page->OnRewardsResult(models::RewardsModel::kNetworkIssue, old);
    EXPECT_EQ(page->RewardItems().size(), 1u);
    EXPECT_EQ(page->RewardItems()[0]->Reward()->code, String("R1"));
    EXPECT_EQ(networkIssues->count.load(), 0);
}

// One purchase at a time: the buttons are off until its answer; the row
// and the balance follow the answer.
TEST_F(RewardsShop, PurchaseOneAtATimeThenTheRowAndBalanceFollow)
{
    page->ResetPage();
    ASSERT_TRUE(RowsOf("QEL DEMO", 4));
    // Asked on the GUI thread, the purchase starts at once; its answer waits
    // for the GUI thread, so nothing below can race it.
    page->OnRedeemRequested(Row("D1")->Reward());
    EXPECT_FALSE(Idle());
    EXPECT_TRUE(AllRedeemButtons(false));
    // A second request while the first runs buys nothing.
    page->OnRedeemRequested(Row("D4")->Reward());
    ASSERT_TRUE(SpinUntil([&] { return Idle() && Row("D1")->CurrentState() == RewardsItemWidget::kOwned; }, kWaitMs));
    EXPECT_TRUE(AllRedeemButtons(true));
    EXPECT_FALSE(Row("D4")->Reward()->purchased.Get());
    ASSERT_TRUE(SpinUntil([&] { return Ui().myUBalanceLabel->text().contains(QStringLiteral("150")); }, kWaitMs));
    EXPECT_TRUE(browser.opened.empty());
    // Every row follows a change of the balance.
    const struct {
        uint32_t balance;
        RewardsItemWidget::State d2, d4;
    } steps[] = {{200, RewardsItemWidget::kRedeemNow, RewardsItemWidget::kRedeemNow},
                 {50, RewardsItemWidget::kYouNeed, RewardsItemWidget::kRedeemNow},
                 {39, RewardsItemWidget::kYouNeed, RewardsItemWidget::kYouNeed}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.balance);
        session->GetUserInfo().balance->balance.Set(step.balance);
        EXPECT_TRUE(SpinUntil([&] {
            return Row("D2")->CurrentState() == step.d2 && Row("D4")->CurrentState() == step.d4 &&
                   Ui().myUBalanceLabel->text().contains(QString::number(step.balance));
        }));
        EXPECT_EQ(Row("D1")->CurrentState(), RewardsItemWidget::kOwned);
    }
}

TEST_F(RewardsShop, ADownloadOpensOnPurchaseAndAgainFromItsButton)
{
    page->ResetPage();
    ASSERT_TRUE(RowsOf("QEL DEMO", 4));
    ASSERT_TRUE(PressRedeem("D2"));
    ASSERT_TRUE(SpinUntil([&] { return Idle() && Row("D2")->CurrentState() == RewardsItemWidget::kDownload; }, kWaitMs));
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_TRUE(browser.opened[0].path().endsWith(QStringLiteral("/content/shop/wallpaper_qeld.png")));
    EXPECT_TRUE(Row("D2")->Form().myRedeemButton->isVisibleTo(widget));
    // 50 left: the frame at 100 is out of reach now.
    ASSERT_TRUE(SpinUntil([&] { return Row("D1")->CurrentState() == RewardsItemWidget::kYouNeed; }, kWaitMs));
    ASSERT_TRUE(PressRedeem("D2"));
    ASSERT_TRUE(SpinUntil([&] { return Idle() && browser.opened.size() == 2u; }, kWaitMs));
    EXPECT_EQ(browser.opened[1], browser.opened[0]);
}

TEST_F(RewardsShop, AnotherGamesRewardWaitsForTheWarningsConfirmation)
{
    page->ResetPage();
    ASSERT_TRUE(RowsOf("QEL DEMO", 4));
    QMetaObject::invokeMethod(Ui().myGamesCoverFlowRightBtn, "pressed");
    ASSERT_TRUE(RowsOf("TOLM", 1));
    EXPECT_TRUE(page->NotCurrentGame());
    RewardsItemWidget* row = Row("R1");
    row->Form().myRedeemButton->click();
    ASSERT_TRUE(SpinUntil([&] { return page->WarningWidget()->isVisibleTo(widget->parentWidget()); }));
    EXPECT_TRUE(Idle());
    page->WarningForm().myCancelButton->click();
    EXPECT_FALSE(page->WarningWidget()->isVisibleTo(widget->parentWidget()));
    SpinUntil([] { return false; }, 300);
    EXPECT_FALSE(row->Reward()->purchased.Get());
    row->Form().myRedeemButton->click();
    ASSERT_TRUE(SpinUntil([&] { return page->WarningWidget()->isVisibleTo(widget->parentWidget()); }));
    page->WarningForm().myRedeemButton->click();
    EXPECT_FALSE(page->WarningWidget()->isVisibleTo(widget->parentWidget()));
    ASSERT_TRUE(SpinUntil([&] { return Idle() && row->CurrentState() == RewardsItemWidget::kOwned; }, kWaitMs));
}

// A failed purchase is never shown as bought: the row stays, the buttons
// come back, the application view is told.
TEST_F(RewardsShop, AFailedPurchaseLeavesTheRowAndTellsTheNetworkIssue)
{
    page->ResetPage();
    ASSERT_TRUE(RowsOf("QEL DEMO", 4));
    configuration->accountServiceHost = "127.0.0.1:1";
    ASSERT_TRUE(PressRedeem("D1"));
    ASSERT_TRUE(SpinUntil([&] { return Idle(); }, kWaitMs));
    EXPECT_TRUE(SpinUntil([&] { return networkIssues->count.load() == 1; }));
    EXPECT_TRUE(AllRedeemButtons(true));
    EXPECT_FALSE(Row("D1")->Reward()->purchased.Get());
    EXPECT_EQ(Row("D1")->CurrentState(), RewardsItemWidget::kRedeemNow);
    EXPECT_TRUE(browser.opened.empty());
}

TEST_F(RewardsShop, TheLargePictureCoversTheColumnUntilClicked)
{
    page->ResetPage();
    ASSERT_TRUE(RowsOf("QEL DEMO", 4));
    QMetaObject::invokeMethod(Row("D1")->Form().myPictureLabel, "clicked");
    ASSERT_TRUE(SpinUntil([&] { return page->LargeImageButton()->isVisible(); }));
    EXPECT_EQ(page->LargeImageButton()->geometry(), QRect(QPoint(0, 0), Ui().myRewardsViewBackground->size()));
    // Half-transparent black, not the unreadable colour it was first given.
    EXPECT_TRUE(page->LargeImageButton()->styleSheet().contains(QStringLiteral("rgba(0,0,0,127)")));
    page->LargeImageButton()->click();
    EXPECT_FALSE(page->LargeImageButton()->isVisible());
}

} // namespace
