// The news column of the game page (offscreen): its rows, relative dates
// and what of a feed's markup reaches a label.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFontMetrics>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hv/common/Event.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/utils/LauncherStyle.h"
#include "launcher/views/NewsViewQt.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/RichText.h"
#include "qt_test_app.h"
#include "random_markup.h"
#include "temp_folder.h"
#include "url_recorder.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::NewsItemWidget;
using launcher::NewsViewQt;
using launcher::testing::DrainSignalLoopAtEnd;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;
namespace models = launcher::models;

// Date phrases with the number twice, so that a replacement of the first
// occurrence only shows.
class DateTexts : public QTranslator {
public:
    // A null string means "not translated here", and Qt then falls back to the key itself. That is
    // why the tests expect raw keys such as NewsView.DateLabel.Today for phrases that this class
    // leaves out.
    QString translate(const char* context, const char* key, const char*, int) const override
    {
        if (QLatin1String(context) != QLatin1String("NewsView"))
            return QString();
        const QLatin1String k(key);
        if (k == QLatin1String("NewsView.DateLabel.Days"))
            return QStringLiteral("__REPLACEME__ days (__REPLACEME__)");
        if (k == QLatin1String("NewsView.DateLabel.Months"))
            return QStringLiteral("__REPLACEME__ months (__REPLACEME__)");
        if (k == QLatin1String("NewsView.DateLabel.Years"))
            return QStringLiteral("__REPLACEME__ years (__REPLACEME__)");
        return QString();
    }
    // A translator without a loaded file counts as empty by default, and Qt does not announce the
    // language change when an empty one is installed.
    bool isEmpty() const override { return false; }
};

// Builds one piece of news at noon of the given day. The kind matters for the row's background:
// the panel test uses 2 for sticky news, 1 for a tweet and 0 for a feed.
SharedPtr<models::NewsItemModel> Item(const char* title, const char* body, uint32_t year, uint32_t month,
                                      uint32_t day, int32_t kind = 0)
{
    const SharedPtr<models::NewsItemModel> item(new models::NewsItemModel());
    item->title = String(title);
    item->description = String(body);
    item->date = models::NewsDate(year, month, day, 12, 0, 0);
    item->sourceKind = kind;
    return item;
}

// The application and the view factories are set up once for the suite, whereas each test gets its
// own folder, overrides and configuration, so a simulated date cannot leak into the next test.
class NewsPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Comes first, since Qt allows no widget before the application object exists.
        launcher::testing::EnsureTestApplication();
        // The link buttons play their sounds through the shared service.
        launcher::RegisterViewFactories();
    }

    void SetUp() override
    {
        // Made here and not at the member, because the file's path needs the temporary folder.
        // With a file of its own, a test neither reads nor changes overrides kept elsewhere.
        overrides = SharedPtr<controllers::DebugOverrides>(
            new controllers::DebugOverrides(String((temp.Path() + "overrides.yml").c_str())));
        configuration->supportUrl = "https://support.example.org/";
    }

    // Today is the debug date from here on.
    void SimulateToday(int year, int month, int day)
    {
        // Switch 16 makes the debug date count, and the integers 5, 4 and 3 hold its year, month
        // and day. The rows share this object, so the date must be set before a row works out its
        // text.
        overrides->SetEnabled(true);
        overrides->SetBool(16, true);
        overrides->SetInteger(5, year);
        overrides->SetInteger(4, month);
        overrides->SetInteger(3, day);
    }

    // The panel gets the fixture's own overrides, the same ones that the tests pass to rows built
    // by hand, so both kinds of row judge dates alike. The game is a null pointer, as these tests
    // do without one.
    SharedPtr<NewsViewQt> MakePanel()
    {
        return SharedPtr<NewsViewQt>(new NewsViewQt(overrides, configuration, SharedPtr<controllers::Game>()));
    }

    // Declared before the overrides, so it is destroyed after the fixture has let go of them.
    hv::common::testing::TempFolder temp;
    SharedPtr<controllers::DebugOverrides> overrides;
    SharedPtr<controllers::Configuration> configuration{new controllers::Configuration()};
};

TEST(RichText, OnlyTheSmallTagListAndWebLinksRemain)
{
    // The output is normalised as well as filtered, and compared to the letter: tag names in lower
    // case, br closed, addresses in double quotes, and a link left open closed at the end of the
    // text.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain &amp; simple", "plain &amp; simple"},
        {"<b>bold</b> <i>it</i> <p>para</p>line<br>next<br/>", "<b>bold</b> <i>it</i> <p>para</p>line<br/>next<br/>"},
        // Attributes go, also from allowed tags.
        {"<b style=\"color:red\" onclick=\"x()\">b</b>", "<b>b</b>"},
        {"<a href=\"https://a.test/x?y=1&amp;z=2\">go</a>", "<a href=\"https://a.test/x?y=1&amp;z=2\">go</a>"},
        {"<A HREF='http://a.test/'>go</A>", "<a href=\"http://a.test/\">go</a>"},
        // Links to anything but the web keep their text only.
        {"<a href=\"javascript:alert(1)\">x</a>", "x"},
        {"<a href=\"file:///etc/passwd\">x</a>", "x"},
        {"<a href=\"https:///nohost\">x</a>", "x"},
        {"<a>x</a>", "x"},
        // No images, no other tags; script and style lose their text too.
        {"<img src=\"https://a.test/p.png\">pic", "pic"},
        {"a<script>alert(1)</script>b<style>p{}</style>c", "abc"},
        {"<div><span>t</span></div><table><tr><td>c</td></tr></table>", "tc"},
        {"<!-- hidden --><!DOCTYPE html>t", "t"},
        // A quoted '>' does not end the tag.
        {"<a href=\"https://a.test/\" title=\"x>y\">t</a>", "<a href=\"https://a.test/\">t</a>"},
        // Stray markup characters are text.
        {"1 < 2 > 0 & more", "1 &lt; 2 &gt; 0 &amp; more"},
        {"<b unterminated", "&lt;b unterminated"},
        {"</a>unopened", "unopened"},
        {"<a href=\"https://a.test/\">open", "<a href=\"https://a.test/\">open</a>"},
        {"a quote \" stays", "a quote \" stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher::utils::SanitizeRichText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(NewsPanel, DatesReadBackFromTodayOrTheDebugDate)
{
    DateTexts texts;
    // Must be in place before the rows are built, since they look up their phrases then.
    QCoreApplication::installTranslator(&texts);
    // The length of today's month decides between days and months. On 15 June 2026 a date 30 days
    // back is last month, but on 1 March 28 days are still days, March having 31. Past that limit
    // the calendar numbers are subtracted: August 2024 is 2026 - 2024 = 2 years ago, though fewer
    // than 24 months have passed. The day count comes first, so 31 December seen from 5 January is
    // 5 days and not last year.
    const struct {
        int today[3];
        uint32_t published[3];
        const char* text;
    } cases[] = {
        {{2026, 6, 15}, {2026, 6, 15}, "NewsView.DateLabel.Today"},
        {{2026, 6, 15}, {2026, 6, 16}, "NewsView.DateLabel.Today"},  // tomorrow
        {{2026, 6, 15}, {2026, 6, 14}, "NewsView.DateLabel.Yesterday"},
        {{2026, 6, 15}, {2026, 6, 5}, "10 days (10)"},
        {{2026, 6, 15}, {2026, 5, 20}, "26 days (26)"},
        // June has 30 days: 30 days back is last month.
        {{2026, 6, 15}, {2026, 5, 16}, "NewsView.DateLabel.LastMonth"},
        {{2026, 6, 15}, {2026, 3, 10}, "3 months (3)"},
        {{2026, 6, 15}, {2025, 6, 15}, "NewsView.DateLabel.LastYear"},
        {{2026, 6, 15}, {2024, 8, 1}, "2 years (2)"},
        {{2026, 6, 15}, {2016, 1, 1}, "10 years (10)"},
        // Month ends: a 28-day February counts 28 days as days, and 28 days
        // in a 28-day month as last month.
        {{2026, 3, 1}, {2026, 2, 1}, "28 days (28)"},
        {{2026, 2, 28}, {2026, 1, 31}, "NewsView.DateLabel.LastMonth"},
        {{2024, 3, 1}, {2024, 2, 1}, "29 days (29)"},
        // January: December is last year, not last month.
        {{2026, 1, 5}, {2025, 12, 1}, "NewsView.DateLabel.LastYear"},
        {{2026, 1, 5}, {2025, 12, 31}, "5 days (5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.today[0] << "-" << c.today[1] << "-" << c.today[2] << " from "
                                          << c.published[0] << "-" << c.published[1] << "-" << c.published[2]);
        SimulateToday(c.today[0], c.today[1], c.today[2]);
        const models::NewsDate date(c.published[0], c.published[1], c.published[2], 0, 0, 0);
        // Declared before the row, so the row is destroyed first and leaves its parent; the other
        // way round the parent would delete an object that lives on the stack.
        QWidget parent;
        NewsItemWidget row(&parent, Item("t", "b", c.published[0], c.published[1], c.published[2]), true, overrides);
        EXPECT_EQ(row.GetDateText(date), QString::fromLatin1(c.text));
        // GetDateText was given the date directly, while the label was filled from the item when
        // Form built the row; both ways must give the same phrase.
        EXPECT_EQ(row.Form().myDateLabel->text(), QString::fromLatin1(c.text));
    }
    // Without the switch the computer's date counts, whatever the values.
    overrides->SetBool(16, false);
    const QDate now = QDate::currentDate();
    const models::NewsDate today(static_cast<uint32_t>(now.year()), static_cast<uint32_t>(now.month()),
                                 static_cast<uint32_t>(now.day()), 0, 0, 0);
    QWidget parent;
    // The item's own date, in 2000, plays no part here: GetDateText judges the date it is handed.
    NewsItemWidget row(&parent, Item("t", "b", 2000, 1, 1), true, overrides);
    EXPECT_EQ(row.GetDateText(today), QStringLiteral("NewsView.DateLabel.Today"));
    // Going back by whole years keeps the test independent of the day it runs on: the year numbers
    // differ by 3 even when 29 February has to become the 28th.
    const QDate back = now.addYears(-3);
    EXPECT_EQ(NewsItemWidget::DateTextFrom(now, models::NewsDate(static_cast<uint32_t>(back.year()),
                                                                 static_cast<uint32_t>(back.month()),
                                                                 static_cast<uint32_t>(back.day()), 0, 0, 0)),
              QStringLiteral("3 years (3)"));
    // The translator is a local object and serves the whole application, so it is taken out before
    // it goes; later tests see the plain keys again.
    QCoreApplication::removeTranslator(&texts);
}

TEST_F(NewsPanel, RowsStripeAndReplaceEachOtherAndAnEmptyListShowsTheNotice)
{
    const SharedPtr<NewsViewQt> panel = MakePanel();
    // Its place matters: declared after the panel and before the widgets, it is destroyed when the
    // widgets are gone but the test still holds the panel. The other panel tests keep the same
    // order.
    DrainSignalLoopAtEnd drain;
    QWidget parent;
    panel->CreateWidget(&parent);
    const launcher::Ui_NewsView& ui = panel->Form();
    // Puts up the loading page; the model that arrives later decides whether the rows or the
    // notice replace it.
    panel->PrepareToShow();
    EXPECT_EQ(ui.myNewsStack->currentIndex(), NewsViewQt::kLoadingPage);

    const SharedPtr<models::NewsModel> model(new models::NewsModel());
    model->items.Add(Item("<b>Sticky</b>", "first", 2026, 1, 1, 2));
    model->items.Add(Item("Sticky 2", "second", 2026, 1, 1, 2));
    model->items.Add(Item("Feed", "third <img src=\"https://a.test/p.png\">", 2026, 1, 1, 0));
    model->items.Add(Item("Tweet", "fourth", 2026, 1, 1, 1));
    panel->NewsModelUpdated(model);
    ASSERT_EQ(ui.myNewsStack->currentIndex(), NewsViewQt::kListPage);
    ASSERT_EQ(ui.myNewsListWidget->count(), 4);
    // Kind and position together choose the background. Rows 0 and 1 are both sticky and still
    // differ, so the stripe follows the position; of the others, row 2 gets the even stripe and
    // row 3 has an empty sheet.
    const char* const styles[] = {
        "#myNewsItemBackground{background: rgba(85,98,108,192);}",
        "#myNewsItemBackground{background: rgba(65,78,88,192);}",
        "#myNewsItemBackground{background: rgba(81,124,149,128);}",
        "",
    };
    for (int i = 0; i < 4; ++i) {
        // The panel was never shown, so nothing has painted these rows; asking for Form builds
        // them on the spot.
        auto* row = qobject_cast<NewsItemWidget*>(ui.myNewsListWidget->itemWidget(ui.myNewsListWidget->item(i)));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Form().myNewsItemBackground->styleSheet(), QString::fromLatin1(styles[i])) << i;
        // A row is 18 pixels taller than its texts, so a hint of 18 or less would mean that the
        // texts were not measured.
        EXPECT_GT(ui.myNewsListWidget->item(i)->sizeHint().height(), 18) << i;
    }
    auto* feed = qobject_cast<NewsItemWidget*>(ui.myNewsListWidget->itemWidget(ui.myNewsListWidget->item(2)));
    EXPECT_FALSE(feed->Form().myBodyLabel->text().contains(QStringLiteral("img")));
    // Allowed tags reach the label as markup; they are neither stripped nor escaped.
    EXPECT_EQ(qobject_cast<NewsItemWidget*>(ui.myNewsListWidget->itemWidget(ui.myNewsListWidget->item(0)))
                  ->Form()
                  .myTitleLabel->text(),
              QStringLiteral("<b>Sticky</b>"));

    // From a worker: back only once the rows are built, and all replaced.
    const SharedPtr<models::NewsModel> second(new models::NewsModel());
    second->items.Add(Item("Only", "one", 2026, 1, 1));
    // The count is taken on the worker directly after the call, so it shows what a caller finds on
    // return: 1 means replaced, 5 would mean added to the four old rows. The -1 tells a worker
    // that never got that far from an empty list.
    std::atomic<bool> returned{false};
    std::atomic<int> countOnReturn{-1};
    std::thread worker([&] {
        panel->NewsModelUpdated(second);
        countOnReturn = ui.myNewsListWidget->count();
        returned = true;
    });
    // The GUI thread has to keep turning here, as the rows are built on it while the worker waits.
    // Joining first would leave the two waiting for each other.
    EXPECT_TRUE(SpinUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(countOnReturn.load(), 1);

    panel->NewsModelUpdated(SharedPtr<models::NewsModel>(new models::NewsModel()));
    EXPECT_EQ(ui.myNewsStack->currentIndex(), NewsViewQt::kNoticePage);
}

// Texts that wrap or not, a word wider than the column, markup and links,
// an empty body, each kind.
SharedPtr<models::NewsModel> MixedNews(int copies)
{
    const SharedPtr<models::NewsModel> model(new models::NewsModel());
    // Five items a copy, in an order that other tests rely on: item 0 fits on one line, item 1 has
    // a title that wraps, and the last one of the whole list is titled "Empty body".
    for (int i = 0; i < copies; ++i) {
        model->items.Add(Item("Short", "b", 2026, 1, 1, 0));
        model->items.Add(Item("A title long enough to wrap onto a second line of the column", "Two words", 2026,
                              1, 2, 1));
        model->items.Add(Item("Words", "Antidisestablishmentarianismantidisestablishmentarianism in the body",
                              2025, 3, 1, 2));
        model->items.Add(Item("<b>Bold</b> and <i>slanted</i>",
                              "<p>One</p><p>Two <a href=\"https://a.test/very/long/address/of/the/item\">link</a> "
                              "and <b>more bold words than fit on one line</b></p>line<br>break",
                              2024, 6, 1, 0));
        model->items.Add(Item("Empty body", "", 2026, 1, 1, 2));
    }
    return model;
}

std::vector<QSize> Hints(QListWidget* list)
{
    std::vector<QSize> hints;
    for (int i = 0; i < list->count(); ++i)
        hints.push_back(list->item(i)->sizeHint());
    return hints;
}

// Random titles and bodies, each kind, dates of the past years.
SharedPtr<models::NewsModel> RandomNews(unsigned seed, int count)
{
    const std::vector<QString> titles = launcher::testing::RandomMarkup(seed, count);
    const std::vector<QString> bodies = launcher::testing::RandomMarkup(seed + 1, count);
    const SharedPtr<models::NewsModel> model(new models::NewsModel());
    for (int i = 0; i < count; ++i) {
        // The remainders keep each date valid, with days up to 28 so that February fits. Item 13,
        // for example, is dated 14 February 2026 and is of kind 1. The byte arrays from toUtf8
        // last until the end of the statement, so the pointers hold while Item runs.
        model->items.Add(Item(titles[size_t(i)].toUtf8().constData(), bodies[size_t(i)].toUtf8().constData(),
                              uint32_t(2020 + i % 7), uint32_t(1 + i % 12), uint32_t(1 + i % 28), i % 3));
    }
    return model;
}

// Each item is as tall as the texts of a row built at once and shown in
// the list; the news arriving while the page is hidden change nothing.
TEST_F(NewsPanel, ItemHeightsAreThoseOfShownRowsAlsoWhenFilledHidden)
{
    const struct {
        const char* name;
        SharedPtr<models::NewsModel> model;
    } feeds[] = {{"mixed", MixedNews(1)}, {"random", RandomNews(26, 40)}};
    for (const auto& feed : feeds) {
        SCOPED_TRACE(feed.name);
        const SharedPtr<models::NewsModel>& model = feed.model;
        // Both panels get the same model, one in a window that is shown and one under a widget
        // that never is. Equal hints mean that measuring does not depend on the page being
        // visible.
        const SharedPtr<NewsViewQt> shownPanel = MakePanel();
        const SharedPtr<NewsViewQt> hiddenPanel = MakePanel();
        DrainSignalLoopAtEnd drain;
        QWidget window;
        QWidget hidden;
        shownPanel->CreateWidget(&window);
        hiddenPanel->CreateWidget(&hidden);
        window.show();
        shownPanel->NewsModelUpdated(model);
        hiddenPanel->NewsModelUpdated(model);
        QListWidget* list = shownPanel->Form().myNewsListWidget;
        const std::vector<QSize> shown = Hints(list);
        // Stops the test on a mismatch, because the loop below uses the model's index on this
        // vector.
        ASSERT_EQ(shown.size(), model->items.Count());
        EXPECT_EQ(Hints(hiddenPanel->Form().myNewsListWidget), shown);
        for (uint32_t i = 0; i < model->items.Count(); ++i) {
            SCOPED_TRACE(i);
            // A reference row with the same item, stripe and overrides, but made without the
            // panel. It is appended at the end, so the panel's own rows keep their indexes.
            auto* row = new NewsItemWidget(list, model->items.At(i), i % 2 == 0, overrides);
            row->Form();
            auto* item = new QListWidgetItem();
            list->addItem(item);
            list->setItemWidget(item, row);
            // The hint is to be that of a shown row, so it is read once the list has made the row
            // visible.
            ASSERT_TRUE(row->isVisible());
            EXPECT_EQ(row->GetItemSizeHint(), shown[i]);
        }
        // Rows of one line are shorter than wrapped ones.
        if (feed.model == feeds[0].model) {
            // Item 0 has the one-line title and item 1 the wrapping one; the random feed promises
            // no such order, so it is left out.
            EXPECT_LT(shown[0].height(), shown[1].height());
        }
    }
}

// A row built after the measure takes its labels' heights from it: it is
// laid out and painted as a row whose labels lay out their texts themselves.
TEST_F(NewsPanel, MeasuredRowsLayOutAndPaintAsRowsThatMeasureThemselves)
{
    const struct {
        const char* name;
        SharedPtr<models::NewsModel> model;
    } feeds[] = {{"mixed", MixedNews(1)}, {"random", RandomNews(27, 30)}};
    for (const auto& feed : feeds) {
        SCOPED_TRACE(feed.name);
        const SharedPtr<NewsViewQt> panel = MakePanel();
        DrainSignalLoopAtEnd drain;
        QWidget window;
        panel->CreateWidget(&window);
        window.show();
        panel->NewsModelUpdated(feed.model);
        QListWidget* list = panel->Form().myNewsListWidget;
        // Taken once, before the loop: each turn adds a reference row at exactly this index and
        // removes it again.
        const int count = list->count();
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            auto* measured = qobject_cast<NewsItemWidget*>(list->itemWidget(list->item(i)));
            const launcher::Ui_NewsItemView& form = measured->Form();
            auto* plain = new NewsItemWidget(list, feed.model->items.At(uint32_t(i)), i % 2 == 0, overrides);
            const launcher::Ui_NewsItemView& plainForm = plain->Form();
            auto* item = new QListWidgetItem();
            // The reference row borrows the measured row's hint, so that both are given the same
            // size and a difference can come from the labels alone.
            item->setSizeHint(list->item(i)->sizeHint());
            list->addItem(item);
            list->setItemWidget(item, plain);
            // Lets the list lay out the added row before its size and labels are read.
            QCoreApplication::processEvents();
            ASSERT_EQ(plain->size(), measured->size());
            const std::pair<const QLabel*, const QLabel*> labels[] = {
                {form.myTitleLabel, plainForm.myTitleLabel},
                {form.myDateLabel, plainForm.myDateLabel},
                {form.myBodyLabel, plainForm.myBodyLabel}};
            // Positions are taken relative to each label's own row, as the two rows stand at
            // different heights in the list.
            for (const auto& [fast, own] : labels)
                EXPECT_EQ(fast->mapTo(measured, QPoint()), own->mapTo(plain, QPoint()));
            for (const auto& [fast, own] : labels)
                EXPECT_EQ(fast->size(), own->size());
            EXPECT_EQ(measured->grab().toImage(), plain->grab().toImage());
            // takeItem hands the item to the caller, who must delete it. The list is back to its
            // first length, so the next reference row lands at the same index.
            delete list->takeItem(count);
        }
    }
}

// Rows are built as they are painted: a list scrolled to its end shows the
// same pixels as one whose rows were all built at once.
TEST_F(NewsPanel, RowsScrolledToShowWhatRowsBuiltAtOnceShow)
{
    // Thirty rows, more than the list can show at once; if they all fitted, the last would be
    // painted straight away and the check that it is not yet built would fail.
    const SharedPtr<models::NewsModel> model = MixedNews(6);
    const SharedPtr<NewsViewQt> lazyPanel = MakePanel();
    const SharedPtr<NewsViewQt> builtPanel = MakePanel();
    DrainSignalLoopAtEnd drain;
    QWidget lazyWindow;
    QWidget builtWindow;
    lazyPanel->CreateWidget(&lazyWindow);
    builtPanel->CreateWidget(&builtWindow);
    lazyPanel->NewsModelUpdated(model);
    builtPanel->NewsModelUpdated(model);
    QListWidget* lazy = lazyPanel->Form().myNewsListWidget;
    QListWidget* built = builtPanel->Form().myNewsListWidget;
    const auto row = [](QListWidget* list, int i) { return qobject_cast<NewsItemWidget*>(list->itemWidget(list->item(i))); };
    // Builds all rows of this panel before it is shown, while the other list is left to build its
    // rows as they are painted.
    for (int i = 0; i < built->count(); ++i)
        row(built, i)->Form();
    // The active window's list would frame its current item.
    lazy->setFocusPolicy(Qt::NoFocus);
    built->setFocusPolicy(Qt::NoFocus);
    lazyWindow.show();
    builtWindow.show();
    QCoreApplication::processEvents();
    // Asked without calling Form, which would itself build the row and spoil the answer.
    EXPECT_TRUE(row(lazy, 0)->IsBuilt());
    EXPECT_FALSE(row(lazy, lazy->count() - 1)->IsBuilt());
    EXPECT_EQ(lazy->grab().toImage(), built->grab().toImage());
    for (QListWidget* list : {lazy, built})
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    // Grabbing paints the rows that scrolling has brought into view, and so builds them if they
    // were not built yet. The picture must therefore be right on the very first paint.
    EXPECT_EQ(lazy->grab().toImage(), built->grab().toImage());
    NewsItemWidget* last = row(lazy, lazy->count() - 1);
    EXPECT_TRUE(last->IsBuilt());
    EXPECT_TRUE(last->Form().myTitleLabel->isVisible());
    EXPECT_EQ(last->Form().myTitleLabel->text(), QStringLiteral("Empty body"));
}

// The panel as the launcher shows it, with its style and sheet: the first
// row's title is drawn white.
TEST_F(NewsPanel, ShownUnderTheLauncherStyleTheTitlesAreWhite)
{
    // Style and sheet belong to the whole application, which also takes ownership of the style
    // object.
    QApplication::setStyle(new launcher::LauncherStyle());
    qApp->setStyleSheet(launcher::LauncherStyle::StyleSheet());
    {
        // The inner block ends the panel and its window before the style under them is replaced
        // again.
        const SharedPtr<NewsViewQt> panel = MakePanel();
        DrainSignalLoopAtEnd drain;
        QWidget window;
        window.resize(320, 600);
        // No layout ties the page to the window, so it is given the window's size by hand.
        panel->CreateWidget(&window)->resize(window.size());
        window.show();
        panel->NewsModelUpdated(MixedNews(2));
        QCoreApplication::processEvents();
        QListWidget* list = panel->Form().myNewsListWidget;
        auto* first = qobject_cast<NewsItemWidget*>(list->itemWidget(list->item(0)));
        ASSERT_TRUE(first->IsBuilt());
        const QImage shot = window.grab().toImage();
        // White letters on the stripe: bright cores, and nothing dark.
        const QLabel* title = first->Form().myTitleLabel;
        // The picture is of the whole window, so the label's place is converted to window
        // coordinates before pixels are read.
        const QRect place(title->mapTo(&window, QPoint(0, 0)), title->size());
        int brightest = 0;
        int darkest = 255;
        // QRect's bottom and right are the last pixels inside it, hence the comparison with "or
        // equal" here, unlike in loops that run to a height.
        for (int y = place.top(); y <= place.bottom(); ++y) {
            for (int x = place.left(); x <= place.right(); ++x) {
                brightest = std::max(brightest, qGray(shot.pixel(x, y)));
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
            }
        }
        // Blended letter edges lie between white and the stripe, so the brightest pixel proves the
        // white cores. The darkest rules out dark letters, which would come close to 0.
        EXPECT_GT(brightest, 240);
        EXPECT_GT(darkest, 60);
    }
    // Puts the application back to Fusion without a sheet, so that the tests after this one are
    // not measured and painted in the launcher's look.
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// A title of many lines: each label of a shown row is as tall as its text
// at its width, one under the other from the row's top, so that every line
// of the title is drawn and the row's height is the texts' and no more.
TEST_F(NewsPanel, WrappedTitlesShowAllTheirLinesInRowsOfTheirHeight)
{
    const std::string words = "Servers of the northern isles are down for maintenance tonight ";
    const struct {
        int copies;  // of the sentence above in the title
        bool builtAtOnce;
    } cases[] = {{1, false}, {4, false}, {6, false}, {9, false}, {9, true}, {14, false}};
    for (const auto& c : cases) {
        std::string title;
        for (int i = 0; i < c.copies; ++i)
            title += words;
        SCOPED_TRACE(::testing::Message() << c.copies << (c.builtAtOnce ? " built at once" : " built on paint"));
        const SharedPtr<NewsViewQt> panel = MakePanel();
        DrainSignalLoopAtEnd drain;
        QWidget window;
        // The page keeps the width that CreateWidget gave it, since the wrapping depends on it;
        // just the height is changed.
        QWidget* page = panel->CreateWidget(&window);
        page->resize(page->width(), 700);
        window.resize(page->width(), 700);
        const SharedPtr<models::NewsModel> model(new models::NewsModel());
        model->items.Add(Item(title.c_str(), "Body", 2026, 1, 1, 0));
        panel->NewsModelUpdated(model);
        QListWidget* list = panel->Form().myNewsListWidget;
        auto* row = qobject_cast<NewsItemWidget*>(list->itemWidget(list->item(0)));
        // Built here before the window is shown; in the other cases the first paint does it. Nine
        // copies are tried both ways, as the heights must not depend on the moment of building.
        if (c.builtAtOnce)
            row->Form();
        window.show();
        QCoreApplication::processEvents();
        // Grabbed before Form is asked for, so that in the paint cases it is the painting, and not
        // this test, that builds the row.
        const QImage image = row->grab().toImage();
        const launcher::Ui_NewsItemView& ui = row->Form();
        ASSERT_TRUE(ui.myTitleLabel->isVisible());
        // The body, last, takes what the row has to spare.
        const QLabel* labels[] = {ui.myTitleLabel, ui.myDateLabel, ui.myBodyLabel};
        int top = 0;
        for (const QLabel* label : labels) {
            SCOPED_TRACE(label->objectName().toStdString());
            // The height the text needs at the width the label really got. With needs of 45, 15
            // and 15, the labels must start at 0, 45 and 60, and the row must be 75 + 18 = 93
            // high.
            const int needed = label->heightForWidth(label->width());
            if (label == ui.myBodyLabel)
                EXPECT_GE(label->height(), needed);
            else
                EXPECT_EQ(label->height(), needed);
            EXPECT_EQ(label->y(), top);
            top += needed;
        }
        EXPECT_EQ(list->item(0)->sizeHint().height(), top + 18);
        EXPECT_EQ(row->height(), list->item(0)->sizeHint().height());

        // The title's text is white: its last line is drawn as well as its
        // first, a line being the font's height.
        const QRect titleRect(ui.myTitleLabel->mapTo(row, QPoint(0, 0)), ui.myTitleLabel->size());
        const int line = QFontMetrics(ui.myTitleLabel->font()).height();
        // Counts nearly white pixels across the title's width, from one line of pixels up to but
        // not including another. The range is cut to the picture, as reading outside an image is
        // not valid.
        const auto whiteIn = [&](int from, int to) {
            int white = 0;
            for (int y = std::max(from, 0); y < std::min(to, image.height()); ++y) {
                for (int x = titleRect.left(); x <= titleRect.right(); ++x)
                    white += qGray(image.pixel(x, y)) > 230 ? 1 : 0;
            }
            return white;
        };
        // Whole lines in the label's height: 45 pixels at 15 a line make 3, the last running from
        // 30 up to 45. Each copy of the sentence is expected to fill at least one line of the
        // column.
        const int lines = ui.myTitleLabel->heightForWidth(ui.myTitleLabel->width()) / line;
        EXPECT_GE(lines, c.copies);
        EXPECT_GT(whiteIn(titleRect.top(), titleRect.top() + line), 0) << "first line";
        EXPECT_GT(whiteIn(titleRect.top() + (lines - 1) * line, titleRect.top() + lines * line), 0) << "last line";
    }
}

TEST_F(NewsPanel, TheRingTurnsOnlyWhileTheLoadingPageIsSeen)
{
    const SharedPtr<NewsViewQt> panel = MakePanel();
    DrainSignalLoopAtEnd drain;
    QWidget window;
    QWidget* page = panel->CreateWidget(&window);
    window.show();
    // Reads the animation's state afresh at each call. No events are processed between the steps
    // below, so the ring must start and stop within the calls themselves.
    const auto turning = [&] {
        return panel->Form().myLoadingLabel->Animation()->state() == QAbstractAnimation::Running;
    };
    panel->PrepareToShow();
    EXPECT_TRUE(turning());
    // The game page is left while the news load.
    page->hide();
    EXPECT_FALSE(turning());
    // Coming back is enough to start the ring again, without another PrepareToShow, because the
    // loading page is still the current one.
    page->show();
    EXPECT_TRUE(turning());
    // The page itself is not told to hide here; it goes out of sight with its window, and that has
    // to stop the ring too.
    window.hide();
    EXPECT_FALSE(turning());
    window.show();
    EXPECT_TRUE(turning());
    // The rows, or the notice, take the loading page's place.
    const SharedPtr<models::NewsModel> model(new models::NewsModel());
    model->items.Add(Item("t", "b", 2026, 1, 1));
    panel->NewsModelUpdated(model);
    EXPECT_FALSE(turning());
    // The loading page comes back over a filled list, as on a second load, and this time the empty
    // model is what ends it.
    panel->PrepareToShow();
    EXPECT_TRUE(turning());
    panel->NewsModelUpdated(SharedPtr<models::NewsModel>(new models::NewsModel()));
    EXPECT_FALSE(turning());
}

TEST_F(NewsPanel, OnlyWebLinksOfTheBodyAndTheSupportLinkOpen)
{
    // Declared first, so it outlives the panel and the row. Qt calls its Open by name for the
    // schemes registered below, which keeps the test from starting a browser; file and javascript
    // are registered too, so that a refused link would be noticed if it were opened after all.
    launcher::testing::UrlRecorder recorder;
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
    const SharedPtr<NewsViewQt> panel = MakePanel();
    DrainSignalLoopAtEnd drain;
    QWidget parent;
    panel->CreateWidget(&parent);
    QWidget rowParent;
    NewsItemWidget row(&rowParent, Item("t", "b", 2026, 1, 1), false, overrides);
    // The first address must come out as it went in: its %20 is already encoded and must not turn
    // into %2520. The second holds a bare blank, which is encoded on the way.
    const struct {
        const char* link;
        const char* opened;  // empty: nothing opened
    } cases[] = {
        {"https://a.test/x?y=%20z", "https://a.test/x?y=%20z"},
        // Not a valid encoded address: read as plain text instead.
        {"http://a.test/a b", "http://a.test/a%20b"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto& c : cases) {
        recorder.opened.clear();
        // Called directly, as the label would on a click, so the check holds for links that the
        // markup filter would already have removed from the body.
        row.SlotLinkClicked(QString::fromLatin1(c.link));
        if (*c.opened == '\0') {
            EXPECT_TRUE(recorder.opened.empty()) << c.link;
        } else {
            // Stops here if nothing was opened, since the next line reads the first entry.
            ASSERT_EQ(recorder.opened.size(), 1u) << c.link;
            // Compared in full encoding, because QUrl's default text form would show %20 as a
            // blank and hide the difference.
            EXPECT_EQ(recorder.opened[0].toString(QUrl::FullyEncoded), QString::fromLatin1(c.opened));
        }
    }
    recorder.opened.clear();
    // The address comes from the configuration that SetUp filled, not from the news.
    panel->Form().mySupportButton->click();
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral("https://support.example.org/")));
    // The handlers are global and point to the local recorder, so they must be removed before it
    // is destroyed.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace
