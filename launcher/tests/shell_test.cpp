// The shell's widgets and rules without a display (Qt's offscreen platform).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "hv/clientbox/SocketFactory.h"
#include "hv/clientbox/posix/PipePath.h"
#include "hv/common/Localization.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/utils/LauncherStyle.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/Sound.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/utils/win/PlatformUtils.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/MainViewQt.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/PageContainers.h"
#include "log_capture.h"
#include "qt_test_app.h"
#include "temp_folder.h"
#include "testing/ScopedEnv.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;

// The tests run in one process and share its application object, so each fixture starts with no
// state of its own. Style sheet, library paths, processor mask and socket settings are
// process-wide, and a test that changes one of them puts it back before it ends.
class Shell : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
    }

    // Waits on the GUI thread for a condition that another thread or a queued event brings about.
    // Calls carried over from workers have to be delivered during this wait, so a test spins first
    // and joins its worker afterwards.
    template <typename F>
    static bool SpinUntil(F done, int limitMs = 5000)
    {
        return launcher::testing::SpinUntil(done, limitMs);
    }
};

// --- Text conversion and translation

TEST_F(Shell, TextSurvivesTheTripThroughQStringOutsideTheBasicPlane)
{
    const String text(u"Gr\u00fc\u00dfe \U0001F600 \u4e2d");
    const QString q = launcher::utils::StringToQString(text);
    // Five letters, a space, two units for the emoji, a space and one Chinese character: 5 + 1 + 2
    // + 1 + 1 = 10 UTF-16 units. Counting whole characters would give 9.
    EXPECT_EQ(q.size(), 10);  // the emoji is a surrogate pair
    EXPECT_TRUE(launcher::utils::QStringToString(q) == text);

    // A high surrogate with no partner cannot be converted. The whole text is then given up, the
    // valid "a" before it included, and the answer is the empty string.
    QString broken = QStringLiteral("a");
    broken.append(QChar(0xD800));
    EXPECT_TRUE(launcher::utils::QStringToString(broken).IsEmpty());
}

TEST_F(Shell, TranslatorMarksAndLogsOnlyReportableMissingKeys)
{
    hv::common::testing::TempFolder folder;
    const std::string file = folder.Path() + "en-US.txt";
    {
        // A tab parts key from text, and the lines end in CR LF. The first case below expects
        // "Known text" without a trailing carriage return, so loading has to strip it.
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs("Page.Known\tKnown text\r\nPage.Other\tOther\r\n", f);
        std::fclose(f);
    }
    SharedPtr<hv::common::Localization> table(new hv::common::Localization());
    // The translator is made over a table that is still empty and is not told of the later load.
    // It turns non-empty because it looks at the shared table when asked.
    launcher::utils::QTLocalization translator(table);
    EXPECT_TRUE(translator.isEmpty());
    table->Load(String(file), String());
    EXPECT_FALSE(translator.isEmpty());

    struct Case {
        const char* context;
        const char* key;
        const char* shown;  // what translate answers
        bool logged;
    };
    // The context decides what happens to a missing key. Contexts that are Qt's own classes get an
    // empty answer and no log line, while others get the key between marks and a line in the log.
    // The placeholder key is quiet even in a context of ours.
    const Case cases[] = {
        {"Page", "Page.Known", "Known text", false},
        {"Page", "Page.Missing", "!!!!!! Page.Missing !!!!!!!", true},
        {"Page", "__DO_NOT_TRANSLATE__", "", false},
        {"QDialogButtonBox", "&OK", "", false},
        {"QLibrary", "Cannot load library", "", false},
        // The debug panel's tabs ask for their scroll buttons' names.
        {"QTabBar", "Scroll Left", "", false},
        // The web view's file errors, asked for when a survey's view is made.
        {"QFileDevice", "No such file or directory", "", false},
        // A page of ours whose name only starts with a Q is still reported.
        {"Quit", "Quit.Missing", "!!!!!! Quit.Missing !!!!!!!", true},
    };
    for (const Case& c : cases) {
        // A new capture per case keeps a line logged for an earlier key from counting for this
        // one.
        hv::common::testing::LogCapture log;
        // The comparison goes through std::string, so a null QString and an empty one both match
        // "".
        EXPECT_EQ(translator.translate(c.context, c.key).toStdString(), c.shown) << c.key;
        const std::string lines = log.All();
        EXPECT_EQ(lines.find(std::string("Untranslated string ") + c.key) != std::string::npos, c.logged)
            << c.key << ": " << lines;
    }

    // A key asked for is not reported as unused; one never asked for is.
    hv::common::Logger::Get(0).SetLevel(hv::common::kLogDebug);
    // Page.Known was looked up by the first case above, which leaves Page.Other as the one loaded
    // key nobody asked for. The comparison is on the whole log, so a line about a key that is
    // missing from the table would fail it too. The level is raised to debug just for the report.
    hv::common::testing::LogCapture log;
    table->ReportUnusedKeys();
    hv::common::Logger::Get(0).SetLevel(hv::common::kLogInfo);
    EXPECT_EQ(log.All(), "Page.Other is unused\n");
}

// --- GUI-thread guard

class Probe : public QObject {
public:
    // On the GUI thread CallInGuiThread answers true and the body runs. From a worker it queues
    // this same method with the same arguments, waits, and answers false, so the worker has to
    // return without touching a member. The fields are thus written on the GUI thread alone and
    // need no lock.
    void Record(int value, std::string text)
    {
        if (!launcher::utils::CallInGuiThread(this, &Probe::Record, value, text))
            return;
        ranOnGui = launcher::utils::IsGuiThread();
        sum += value;
        last = text;
    }

    bool ranOnGui = false;
    int sum = 0;
    std::string last;
};

TEST_F(Shell, GuardedCallRunsAtOnceOnTheGuiThreadAndIsCarriedThereFromWorkers)
{
    Probe probe;
    probe.Record(1, "gui");
    EXPECT_TRUE(probe.ranOnGui);
    EXPECT_EQ(probe.sum, 1);

    // Two workers: each waits until its call ran on the GUI thread.
    std::atomic<int> finished{0};
    // The counter goes up after Record has returned, so it tells that the worker was woken and not
    // merely that its call was queued.
    std::thread a([&] { probe.Record(10, "a"); finished++; });
    std::thread b([&] { probe.Record(100, "b"); finished++; });
    // This has to come before the joins: a join would block the GUI thread while the workers wait
    // for that very thread to run their calls.
    EXPECT_TRUE(SpinUntil([&] { return finished.load() == 2; }));
    a.join();
    b.join();
    // 1 + 10 + 100: each call adds to a digit of its own, so a lost or repeated call would show in
    // the sum, whichever worker came first.
    EXPECT_EQ(probe.sum, 111);
    EXPECT_TRUE(probe.ranOnGui);
}

// Deletes the probe when the queued call reaches the application object,
// just before the call is delivered.
class DeleteOnQueuedCall : public QObject {
public:
    // Keeps a reference to the caller's pointer, not a copy, so that the test can see from its own
    // variable that the probe was deleted.
    explicit DeleteOnQueuedCall(Probe*& probe) : m_probe(probe) {}
    // A filter on the application object also sees events meant for other objects, hence the check
    // of the receiver. The pointer is set to null after the delete, so later calls do not delete
    // again. Answering false lets the event go on to be delivered, now without its target.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall && m_probe != nullptr) {
            delete m_probe;
            m_probe = nullptr;
        }
        return false;
    }

private:
    Probe*& m_probe;
};

TEST_F(Shell, GuardedCallForADestroyedObjectIsDroppedAndTheWorkerWakes)
{
    Probe* probe = new Probe();
    // The worker uses a copy because the filter sets probe to null from the GUI thread. By the
    // time the worker wakes, the copy points at a deleted object, so Record must not reach for a
    // member once CallInGuiThread has answered false.
    Probe* target = probe;
    DeleteOnQueuedCall filter(probe);
    QCoreApplication::instance()->installEventFilter(&filter);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        target->Record(5, "late");
        finished = true;
    });
    // Under AddressSanitizer a call on the dead probe would stop the test.
    EXPECT_TRUE(SpinUntil([&] { return finished.load(); }));
    worker.join();
    QCoreApplication::instance()->removeEventFilter(&filter);
    EXPECT_EQ(probe, nullptr);
}

// At exit the application object drops the calls still queued to it; a
// worker waiting on one must go on, or the exit waits out the threads'
// stop time.
TEST_F(Shell, GuardedCallDroppedWithTheApplicationsPendingEventsWakesTheWorker)
{
    Probe probe;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        probe.Record(7, "dropped");
        finished = true;
    });
    // The loop runs no events, it just throws away those posted to the application object, so the
    // call has no chance to run. It repeats because the worker may post at any moment after its
    // start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Checked before the spin below, which would deliver a call still queued and so wake the
    // worker in the ordinary way.
    EXPECT_TRUE(finished.load());
    // Lets a worker that was not woken go, so that the test can end.
    SpinUntil([&] { return finished.load(); });
    worker.join();
    // The worker was woken although its call never ran; a delivered call would have made this 7.
    EXPECT_EQ(probe.sum, 0);
}

// --- Page containers

TEST_F(Shell, StackShowsOnePageAtATimeAndGoesBack)
{
    QWidget parent;
    parent.resize(200, 100);
    parent.show();
    auto* stack = new launcher::StackWidget(&parent, true);
    EXPECT_EQ(stack->geometry(), QRect(0, 0, 200, 100));
    EXPECT_FALSE(stack->isVisible());
    auto* first = new QWidget();
    auto* second = new QWidget();
    auto* replaced = new QWidget();
    // Two pages are added under one name. The later one takes the name over, so showing "one"
    // brings up first and leaves replaced hidden.
    stack->AddWidget(String("one"), replaced);
    stack->AddWidget(String("one"), first);
    stack->AddWidget(String("two"), second);

    stack->ShowWidget(String("one"));
    EXPECT_TRUE(stack->isVisible());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(replaced->isVisible());
    EXPECT_TRUE(stack->Overlay()->isVisible());

    // The history holds names: "one" is put on it here, "two" becomes current, and ShowPrevious
    // takes "one" off again and shows it. ShowWidget alone records nothing.
    stack->PushCurrent();
    stack->ShowWidget(String("two"));
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    stack->ShowPrevious();
    EXPECT_TRUE(stack->CurrentName() == String("one"));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    // An unknown name hides the current page and shows nothing new.
    stack->ShowWidget(String("never"));
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    stack->ShowWidget(String("two"));
    stack->HideAll();
    EXPECT_EQ(stack->HistorySize(), 0);
    EXPECT_FALSE(stack->isVisible());
    EXPECT_FALSE(stack->Overlay()->isVisible());
    stack->ShowPrevious();  // empty history: nothing changes
    EXPECT_FALSE(stack->isVisible());

    // Going back to an empty current name hides the stack.
    stack->PushCurrent();
    // HideAll left the current name empty, and that empty name is what PushCurrent has just
    // stored. ShowPrevious therefore goes from "one" back to no page at all.
    stack->ShowWidget(String("one"));
    stack->ShowPrevious();
    EXPECT_FALSE(stack->isVisible());
}

TEST_F(Shell, StackCallsFromAWorkerRunOnTheGuiThread)
{
    QWidget parent;
    parent.resize(50, 50);
    parent.show();
    auto* stack = new launcher::StackWidget(&parent, false);
    // Widgets have to be made on the GUI thread, so the page is created here and just the two
    // stack calls come from the worker. Each of them returns after it has run, so the page is
    // known by its name before it is to be shown.
    auto* page = new QWidget();
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        stack->AddWidget(String("p"), page);
        stack->ShowWidget(String("p"));
        finished = true;
    });
    EXPECT_TRUE(SpinUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(stack->CurrentName() == String("p"));
}

TEST_F(Shell, CenterWidgetCentresItsChildAlsoWhenTooSmall)
{
    struct Case {
        QSize container, child;
        QPoint at;
    };
    // The position is half the container less half the child: 100 - 25 = 75 and 50 - 10 = 40. A
    // child larger than its container gets a negative position, 20 - 50 = -30 and 20 - 30 = -10,
    // and so sticks out evenly on both sides instead of being held at the corner.
    const Case cases[] = {
        {{200, 100}, {50, 20}, {75, 40}},
        {{201, 101}, {50, 21}, {75, 40}},
        {{40, 40}, {100, 60}, {-30, -10}},
    };
    for (const Case& c : cases) {
        launcher::CenterWidget center;
        center.resize(c.container);
        auto* child = new QWidget();
        child->resize(c.child);
        center.SetWidget(child);
        // SetWidget makes the container the parent, which also means that the child is deleted
        // together with it at the end of the round.
        EXPECT_EQ(child->parentWidget(), &center);
        EXPECT_EQ(child->pos(), c.at);
        center.resize(c.container * 2);
        // Qt holds back the resize event of a hidden widget until it is shown, so the new position
        // can be read only after this.
        center.show();
        // Half of the doubled container is its old size. Both halves are rounded on their own: in
        // the second case the height gives 101 - 10 = 91, where (202 - 21) / 2 would give 90.
        EXPECT_EQ(child->pos(), QPoint(c.container.width() - c.child.width() / 2,
                                       c.container.height() - c.child.height() / 2));
    }
}

TEST_F(Shell, OverlayDimsAllOrAFramedInnerRectangle)
{
    launcher::OverlayWidget overlay;
    overlay.resize(60, 40);
    // grab paints the widget into a pixmap although it was never shown.
    const QImage plain = overlay.grab().toImage();
    overlay.SetFramed(true);
    const QImage framed = overlay.grab().toImage();
    // Unframed, the corner is dimmed too; framed, it is left alone and the
    // outline lies on the inner rectangle.
    EXPECT_EQ(QColor(plain.pixel(2, 2)), QColor(plain.pixel(30, 20)));
    EXPECT_NE(QColor(framed.pixel(2, 2)), QColor(framed.pixel(30, 20)));
    // The left edge of the inner rectangle runs through x = 10, and y = 20 is half way down, clear
    // of its corners. The outline is a grey, so one channel is enough to tell it.
    EXPECT_EQ(QColor(framed.pixel(10, 20)).red(), QColor(172, 172, 172).red());
}

// --- Frame widgets

TEST_F(Shell, WindowClosesWithoutAQuestionWhileQuitIsEnabled)
{
    launcher::widgets::Window window;
    EXPECT_TRUE(window.IsQuitEnabled());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Shell, WindowAsksAndStaysOpenWhenTheQuestionIsDismissed)
{
    launcher::widgets::Window window;
    window.SetQuitEnabled(false);
    window.show();
    // Escape on the question box counts as No.
    QTimer::singleShot(50, [] {
        // This runs inside the question box's own event loop. close() below does not return until
        // the box is gone, so the timer has to be set before that call.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QMessageBox") && w->isVisible())
                w->close();
        }
    });
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    window.SetQuitEnabled(true);
}

TEST_F(Shell, DraggingTheHeaderMovesTheTopLevelWindowWithAnyButton)
{
    QWidget top;
    top.move(100, 100);
    // The header is a child of the window, and the checks look at top: the drag has to move the
    // window the header belongs to, not the header inside it.
    auto* header = new launcher::widgets::Widget(&top);
    header->resize(50, 10);
    top.show();
    const QPoint origin = top.pos();

    // Moving without a press moves nothing.
    QMouseEvent move0(QEvent::MouseMove, QPointF(5, 5), QPointF(origin + QPoint(30, 30)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header, &move0);
    EXPECT_EQ(top.pos(), origin);

    // The press fixes the point from which the drag is measured. It lies at (5, 5) from the
    // window's origin and the move goes to (25, 15), so the window shifts by (20, 10).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(origin + QPoint(5, 5)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(header, &press);
    // Qt reports no causing button for a move and gives the held ones in the second button
    // argument, so that is where the drag has to look.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(origin + QPoint(25, 15)), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(header, &move);
    EXPECT_EQ(top.pos(), origin + QPoint(20, 10));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(origin + QPoint(25, 15)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header, &release);
    // With the button released the same kind of move, now to (80, 80), has to leave the window
    // where the drag ended.
    QMouseEvent after(QEvent::MouseMove, QPointF(5, 5), QPointF(origin + QPoint(80, 80)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header, &after);
    EXPECT_EQ(top.pos(), origin + QPoint(20, 10));
}

TEST_F(Shell, FrameButtonsReactOnTheirCornerPixels)
{
    launcher::widgets::ApplicationQuitButton quit;
    quit.resize(14, 14);
    // The margin of 4 pixels on each side leaves a box of 6 by 6 in the middle of the 14 by 14
    // button. Both corners tried below, (0, 0) and (13, 13), lie in the margin and must click all
    // the same.
    quit.setStyleSheet(QStringLiteral("border: none; margin: 4px;"));
    int clicks = 0;
    QObject::connect(&quit, &QPushButton::clicked, [&] { ++clicks; });
    quit.show();
    for (const QPointF corner : {QPointF(0, 0), QPointF(13, 13)}) {
        QMouseEvent press(QEvent::MouseButtonPress, corner, quit.mapToGlobal(corner), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&quit, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, corner, quit.mapToGlobal(corner), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&quit, &release);
    }
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(quit.focusPolicy(), Qt::NoFocus);
}

// --- Style and images

TEST_F(Shell, StyleDropsFocusFramesEtchingAndDimsToolTips)
{
    launcher::LauncherStyle style;
    EXPECT_EQ(style.styleHint(QStyle::SH_EtchDisabledText), 0);
    EXPECT_EQ(style.styleHint(QStyle::SH_DitherDisabledText), 0);
    // Qt counts this opacity from 0 to 255, so tool tips are about 78 percent opaque.
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTipLabel_Opacity), 200);

    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The painter ends with this block, before the pixels are read. Both frames are drawn on
        // plain white, so whatever the style paints for them would leave a mark.
        QPainter painter(&image);
        QStyleOptionFocusRect option;
        option.rect = QRect(0, 0, 20, 20);
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
        style.drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(image.pixel(x, y), QColor(Qt::white).rgb()) << x << "," << y;

    // The image bundle is there once the style exists.
    for (const char* path : {":/button/normal", ":/frame/header", ":/progress-ring/ring_16", ":/background/border",
                             ":/icons/images/corvane/tarvo_star_rewards.png"})
        EXPECT_FALSE(QPixmap(QString::fromLatin1(path)).isNull()) << path;
}

// A window is styled by the launcher's sheet in every case, but carries its
// own copy only when the application does not already.
TEST_F(Shell, WindowTakesTheSheetOnlyWhenTheApplicationLacksIt)
{
    const QString launcherSheet = launcher::LauncherStyle::StyleSheet();
    const struct {
        const char* name;
        QString application;
        bool windowCarriesIt;
    } cases[] = {{"none", QString(), true},
                 {"the launcher's", launcherSheet, false},
                 {"another", QStringLiteral("QLabel { color: #102030; }"), true}};
    for (const auto& c : cases) {
        // The application's sheet also reaches widgets made later, so it is set before the window
        // exists.
        qApp->setStyleSheet(c.application);
        QWidget window;
        auto* label = new QLabel(QStringLiteral("user"), &window);
        label->setObjectName(QStringLiteral("GameUser"));
        launcher::LauncherStyle::ApplyStyleSheet(&window);
        EXPECT_EQ(window.styleSheet(), c.windowCarriesIt ? launcherSheet : QString()) << c.name;
        // The label is never shown, and Qt would put off applying the sheet to it until then.
        // Without this the palette would not yet carry the sheet's colour.
        label->ensurePolished();
        // White comes from the launcher's rule for this object name. In the third case it has to
        // win over the application's own colour for labels.
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xff, 0xff, 0xff)) << c.name;
    }
    qApp->setStyleSheet(QString());
}

// Held plugins: the resource images, which have no suffix, decode through
// Qt's own reader to the same pixels as read as PNG by name; afterwards the
// library paths, and with them the plugin formats, are what they were.
TEST_F(Shell, ResourceImagesReadTheSameWhilePluginsAreHeldAndPluginsComeBack)
{
    const QStringList paths = QCoreApplication::libraryPaths();
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QStringList images;
    for (QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString name = it.next();
        // Images with a suffix are left out, as are the resources that Qt itself brings along.
        if (!name.startsWith(QLatin1String(":/qt-project.org")) && QFileInfo(name).suffix().isEmpty())
            images << name;
    }
    // Without the bundle the list would be empty, and the loops below would pass without having
    // compared anything.
    ASSERT_GT(images.size(), 20);
    QList<QImage> plain;
    for (const QString& name : images)
        plain << QImageReader(name, "png").read();

    // Held twice on purpose: the second call finds the library paths already empty and must not
    // remember that as the state to go back to. The doubled release below must likewise leave the
    // restored paths alone.
    launcher::utils::HoldPlugins();
    launcher::utils::HoldPlugins();
    EXPECT_TRUE(QCoreApplication::libraryPaths().isEmpty());
    for (qsizetype i = 0; i < images.size(); ++i) {
        // No format is named here, unlike in the plain reading above, so Qt has to tell it from
        // the data while no plugin can be loaded.
        const QImage held(images[i]);
        EXPECT_FALSE(held.isNull()) << images[i].toStdString();
        EXPECT_EQ(held, plain[i]) << images[i].toStdString();
    }
    launcher::utils::ReleasePlugins();
    launcher::utils::ReleasePlugins();
    EXPECT_EQ(QCoreApplication::libraryPaths(), paths);
    EXPECT_EQ(QImageReader::supportedImageFormats(), formats);
}

// --- Platform utilities

TEST_F(Shell, PathHelpersUseForwardSlashesAndAClosingSlash)
{
    EXPECT_TRUE(launcher::utils::ToDirectoryPath(String("C:\\games\\launcher")) == String("C:/games/launcher/"));
    // A path that already ends in a slash does not get a second one.
    EXPECT_TRUE(launcher::utils::ToDirectoryPath(String("/opt/x/")) == String("/opt/x/"));
    const String base = launcher::utils::GetBaseDirectory();
    EXPECT_TRUE(base.EndsWith(String("/")));
    EXPECT_TRUE(launcher::utils::GetPatchTempDirectory() == base + "patchtemp/");
    EXPECT_TRUE(launcher::utils::GetStorageDirectory() == base + "storage/");
}

// The reading thread's result is kept across the join; a reader dropped
// unjoined joins on its own, and fonts then lay out as before.
TEST_F(Shell, FontConfigurationIsReadOnItsThreadAndJoinedOnce)
{
    {
        launcher::utils::FontConfigurationReader reader;
        EXPECT_TRUE(reader.Join());
        EXPECT_FALSE(reader.Join());
    }
    { launcher::utils::FontConfigurationReader unjoined; }
    EXPECT_GT(QFontMetrics(QApplication::font()).height(), 0);
}

// Started beside the GUI thread, the work runs once on a thread of its own,
// which may run wherever its starter may, also when the starter may run on
// one processor only and no other is left to start it on.
TEST_F(Shell, StartUpThreadRunsItsWorkOnceWhereverItsStarterMayRun)
{
    // Kept to undo the pinning, because threads started later inherit the mask of the thread that
    // starts them.
    cpu_set_t original;
    ASSERT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof(original), &original), 0);
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "starter on one processor" : "starter anywhere");
        cpu_set_t starter = original;
        if (pinned) {
            CPU_ZERO(&starter);
            // The processor this thread is running on is surely one it may use, which a fixed
            // number would not be.
            const int here = ::sched_getcpu();
            ASSERT_GE(here, 0);
            CPU_SET(here, &starter);
            ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(starter), &starter), 0);
        }
        // Plain variables are enough, since the join comes between the worker's writes and the
        // reads below.
        int runs = 0;
        pthread_t worker{};
        cpu_set_t seen;
        // Cleared so that a failed query in the worker leaves an empty mask, which cannot equal
        // the starter's.
        CPU_ZERO(&seen);
        {
            launcher::utils::StartUpThread thread([&] {
                ++runs;
                worker = ::pthread_self();
                ::pthread_getaffinity_np(worker, sizeof(seen), &seen);
            });
            EXPECT_TRUE(thread.Join());
            EXPECT_FALSE(thread.Join());
        }
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(::pthread_equal(worker, ::pthread_self()));
        EXPECT_TRUE(CPU_EQUAL(&seen, &starter));
        // Put back in both rounds, so the next round and the tests after this one may use every
        // processor allowed at the start.
        ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(original), &original), 0);
    }
    // Never joined: the end of its scope waits for the work.
    std::atomic<bool> done{false};
    { launcher::utils::StartUpThread unjoined([&] { done = true; }); }
    EXPECT_TRUE(done);
}

TEST_F(Shell, SingleInstanceWaitsForTheHolderAndTakesOverWhenItEnds)
{
    hv::common::testing::TempFolder runtime;
    // Set before the lock's path is asked for, so that the lock lies in the temporary folder and a
    // launcher running on the same machine does not matter.
    qeltest::ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.Path().c_str());
    const std::string lock = hv::clientbox::GetPipePath("kesto_launcher_mutex");
    ASSERT_FALSE(lock.empty());

    // Another process holds the lock until its input closes.
    int input[2], output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    const pid_t holder = ::fork();
    // The child takes one pipe as its input and the other as its output, then becomes flock, which
    // keeps the lock as long as cat runs. It closes its copy of the input's writing end, because
    // cat would otherwise never see the end of its input.
    if (holder == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::close(input[1]);
        ::close(output[0]);
        ::execlp("flock", "flock", lock.c_str(), "-c", "echo held; cat", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    char word[8] = {};
    // "held" is printed once flock has the lock, so the attempts below surely meet a holder. If
    // flock could not be started, the pipe closes, the read gives 0 and the test stops here.
    ASSERT_GT(::read(output[0], word, sizeof(word)), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(launcher::utils::AcquireSingleInstance(200), launcher::utils::InstanceResult::kTimedOut);
    // The lower bound shows that the call waited its full 200 ms instead of giving up at the first
    // refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    // The holder ends while we wait: the lock passes to us.
    std::thread closer([&] {
        // The pause lets the main thread get into its wait first. Closing the pipe then ends cat,
        // flock follows and the lock is free, long before the limit of 10 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(input[1]);
    });
    EXPECT_EQ(launcher::utils::AcquireSingleInstance(10000), launcher::utils::InstanceResult::kAcquired);
    closer.join();
    int status = 0;
    ::waitpid(holder, &status, 0);
    ::close(output[0]);
}

// --- Composition root

TEST_F(Shell, PagesAreNewPerRequestAndControllersShared)
{
    launcher::RegisterViewFactories();
    using hv::common::ServiceLocator;
    // Both results live until the comparison is done, so two different pages cannot share an
    // address by one being freed before the other is made.
    EXPECT_NE(ServiceLocator::Get<launcher::FrameViewQt>().Get(), ServiceLocator::Get<launcher::FrameViewQt>().Get());
    EXPECT_EQ(ServiceLocator::Get<launcher::controllers::Configuration>().Get(),
              ServiceLocator::Get<launcher::controllers::Configuration>().Get());

    // The main view's tree: two frames, one per page set, over one set of
    // controllers.
    SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
    // Declared after main and therefore destroyed before it: what is still queued is drained while
    // the view's tree exists.
    const launcher::testing::DrainSignalLoopAtEnd drain;
    EXPECT_NE(&main->StartUp().Frame(), &main->Application().Frame());
}

// The program's settings are the ones its connections use: a cache folder
// left in memory sent every download into the working directory.
TEST_F(Shell, TheProgramsProxyAndCacheFolderReachTheSocketFactory)
{
    launcher::RegisterViewFactories();
    hv::clientbox::SocketFactory& sockets = hv::clientbox::SocketFactory::GetInstance();
    // The factory is one object for the whole process, so its settings are kept here and put back
    // at the end. The temporary folder is gone after this test and must not stay behind as the
    // cache.
    const String savedCache = sockets.GetCacheFolder();
    const hv::clientbox::ProxySettings savedProxy = sockets.GetProxySettings();
    hv::common::testing::TempFolder folder;
    const SharedPtr<launcher::controllers::Configuration> configuration =
        hv::common::ServiceLocator::Get<launcher::controllers::Configuration>();

    configuration->SetCacheFolder(String(folder.Path() + "cache/"));
    configuration->SetProxy(launcher::controllers::Configuration::kProxyForced, String("proxy.example"), 3128);
    // Set on the configuration and read from the factory, with no step between them. These are
    // EXPECT checks, so a failure still reaches the lines that restore the old settings.
    EXPECT_EQ(sockets.GetCacheFolder(), String(folder.Path() + "cache/"));
    const hv::clientbox::ProxySettings proxy = sockets.GetProxySettings();
    EXPECT_EQ(proxy.type, hv::clientbox::ProxySettings::kForced);
    EXPECT_EQ(proxy.host, String("proxy.example"));
    EXPECT_EQ(proxy.port, 3128);

    sockets.SetProxySettings(savedProxy);
    sockets.SetCacheFolder(savedCache);
}

TEST_F(Shell, QuittingAsksFirstOnlyWhileAGameRuns)
{
    launcher::RegisterViewFactories();
    using hv::common::ServiceLocator;
    using launcher::controllers::Session;
    SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
    const launcher::testing::DrainSignalLoopAtEnd drain;
    main->Application().Start();
    launcher::widgets::Window* window = main->Application().GetWindow();
    // The locator hands out the one shared session, so a state set here is the state the main
    // view's window reacts to.
    const SharedPtr<Session> session = ServiceLocator::Get<Session>();
    EXPECT_TRUE(window->IsQuitEnabled());
    // The second start follows an ended game, so the warning is shown to come back and not just to
    // be switched off once. Both the end of a game and no game at all lift it.
    const struct {
        Session::GameState state;
        bool withoutWarning;
    } steps[] = {{Session::kGameStarted, false}, {Session::kGameEnded, true}, {Session::kGameStarted, false},
                 {Session::kNoGame, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        session->SetGameState(step.state);
        // Polled rather than checked at once, because the new state need not have reached the
        // window when SetGameState returns.
        EXPECT_TRUE(SpinUntil([&] { return window->IsQuitEnabled() == step.withoutWarning; }));
    }
    // The game's end synchronised the savegames and then quit the launcher.
    EXPECT_TRUE(SpinUntil(launcher::testing::QuitRequested, 20000));
    launcher::testing::TakeRequestedQuit();
}

TEST_F(Shell, PageSetsOfStartUpAndApplicationAreTheirOwnOverSharedServices)
{
    launcher::RegisterViewFactories();
    using hv::common::ServiceLocator;
    SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
    const launcher::testing::DrainSignalLoopAtEnd drain;
    EXPECT_NE(&main->StartUp().Settings(), &main->Application().Settings());
    // Both settings pages work on the one configuration and profile.
    EXPECT_EQ(&main->StartUp().Settings().GetConfiguration(),
              &main->Application().Settings().GetConfiguration());
    // The start-up page is compared with what the locator hands out, which shows that the page
    // works on the shared profile and not on one made for it.
    EXPECT_EQ(&main->StartUp().Settings().GetProfile(),
              ServiceLocator::Get<launcher::controllers::Profile>().Get());
    EXPECT_EQ(ServiceLocator::Get<launcher::utils::Sound>().Get(), ServiceLocator::Get<launcher::utils::Sound>().Get());
    EXPECT_NE(ServiceLocator::Get<launcher::SettingsViewQt>().Get(),
              ServiceLocator::Get<launcher::SettingsViewQt>().Get());
}

} // namespace
