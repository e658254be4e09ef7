// The start-up coordinator over the whole page tree (offscreen): what it
// hands the debug panel and the statistics, the command line it keeps for
// a relaunch, and the refusal box that ends a start without the game's
// parameters.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "hv/common/Base64.h"
#include "hv/common/CommandLine.h"
#include "hv/common/Localization.h"
#include "hv/common/ServiceLocator.h"
#include "hv/stats/Statistics.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/views/MainViewQt.h"
#include "launcher/views/StartUpViewQt.h"
#include "launcher/widgets/FrameWidgets.h"
#include "qt_test_app.h"
#include "temp_folder.h"

namespace {

using hv::common::CommandLine;
using hv::common::ServiceLocator;
using hv::common::SharedPtr;
using hv::common::String;

std::string B64(const std::string& text)
{
    return hv::common::Base64::Encode(String(text)).ToStdString();
}

std::string Required()
{
    return "-kesto_product_id 42 -kesto_game_version 7 -kesto_cookie 918273 -kesto_exe_path " + B64("/g/wings") +
           " -kesto_working_directory " + B64("/g") + " -kesto_arguments " + B64("-w");
}

class MainView : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    // No service answers here: once the version check has failed, the
    // start-up's failure box would hold the test in its loop, and a quit
    // after it every later loop of the run. The box is closed when it
    // comes, and a quit asked for is taken at the end.
    void SetUp() override
    {
        QObject::connect(&m_boxes, &QTimer::timeout, [] {
            QWidget* box = QApplication::activeModalWidget();
            if (box != nullptr && box->objectName() == QLatin1String("FailedToStartBox"))
                box->close();
        });
        m_boxes.start(10);
    }
    void TearDown() override
    {
        EXPECT_TRUE(launcher::testing::DrainSignalLoop());
        m_boxes.stop();
        if (launcher::testing::QuitRequested())
            launcher::testing::TakeRequestedQuit();
    }

    SharedPtr<launcher::MainViewQt> Start(const std::string& options, const char* version = "1.2.3")
    {
        CommandLine commandLine(String("launcher " + options));
        SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
        main->Start(commandLine, String(version), ServiceLocator::Get<hv::common::Localization>());
        return main;
    }

    QTimer m_boxes;
};

TEST_F(MainView, KeepsTheCommandLineAsGivenAndShowsThePanelOnlyWhenAsked)
{
    const struct {
        std::string options;
        bool panel;
    } cases[] = {
        {Required(), false},
        {Required() + " -kesto_debug_view", true},
        // The short form stays in the kept text: the relaunch repeats it.
        {"-prodid 42 " + Required().substr(std::string("-kesto_product_id 42 ").size()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const SharedPtr<launcher::MainViewQt> main = Start(c.options);
        const CommandLine given(String("launcher " + c.options));
        EXPECT_EQ(main->CommandLineText(), given.ToString());
        EXPECT_EQ(main->Debug().IsShown(), c.panel);
        EXPECT_EQ(main->Debug().Version(), String("1.2.3"));
        if (c.panel) {
            // The panel's copy never shows the cookie.
            EXPECT_NE(main->Debug().CommandLineText().Find(String("kesto_product_id")), -1);
            EXPECT_EQ(main->Debug().CommandLineText().Find(String("918273")), -1);
        }
        EXPECT_EQ(ServiceLocator::Get<launcher::controllers::Configuration>()->GetProduct().productId, 42u);
    }
    // Once on, the overrides stay on.
    EXPECT_TRUE(ServiceLocator::Get<launcher::controllers::DebugOverrides>()->IsEnabled());
    EXPECT_EQ(Start(Required()).Get()->CommandLineText(),
              String("\"-kesto_product_id\" \"42\" \"-kesto_game_version\" \"7\" \"-kesto_cookie\" \"918273\" ") +
                  "\"-kesto_exe_path\" \"" + B64("/g/wings").c_str() + "\" \"-kesto_working_directory\" \"" +
                  B64("/g").c_str() + "\" \"-kesto_arguments\" \"" + B64("-w").c_str() + "\" ");
}

TEST_F(MainView, EverySessionRecordsItsStatisticsAndBothWindowsAreBuilt)
{
    const SharedPtr<launcher::MainViewQt> main = Start(Required());
    const SharedPtr<hv::stats::Statistics> statistics = hv::stats::Statistics::GetInstance();
    EXPECT_EQ(statistics->GetPercentage(), 100u);
    for (uint32_t category = 0; category < hv::stats::Statistics::kCategoryCount; ++category)
        EXPECT_TRUE(statistics->IsRecording(category)) << category;
    // The start-up window first; the main one once that has been painted.
    ASSERT_NE(main->StartUp().GetWindow(), nullptr);
    EXPECT_TRUE(main->StartUp().GetWindow()->isVisible());
    ASSERT_TRUE(launcher::testing::SpinUntil([&] { return main->Application().GetWindow() != nullptr; }, 20000));
}

// Counts the showings of one window.
class Shows : public QObject {
public:
    explicit Shows(QObject* window) : m_window(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~Shows() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == m_window)
            ++count;
        return false;
    }
    int count = 0;

private:
    QObject* m_window;
};

// The start-up's first answer (the splash image read, or its failure) waits
// for the GUI thread; once the main view is let go it does nothing more when
// it gets there: no window shown, no further step begun.
TEST_F(MainView, AStartUpLetGoBeforeItsFirstAnswerShowsNothingAfterwards)
{
    SharedPtr<launcher::MainViewQt> main = Start(Required());
    // The read ends on its worker and its answer waits for the GUI thread,
    // which does not turn here.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_NE(main->StartUp().GetWindow(), nullptr);
    Shows shows(main->StartUp().GetWindow());
    main = SharedPtr<launcher::MainViewQt>();
    EXPECT_TRUE(launcher::testing::DrainSignalLoop());
    launcher::testing::SpinUntil([] { return false; }, 200);
    EXPECT_EQ(shows.count, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The start-up view's last holder may be another thread (the signal loop
// ending a delivery to it) while the GUI thread still paints its window,
// which the view watches for its first paint. A race: each run of the
// rounds meets it only now and then, which the address sanitizer reports.
TEST_F(MainView, TheStartUpMayBeLetGoOnAnotherThreadWhileItsWindowPaints)
{
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        SharedPtr<launcher::MainViewQt> main = Start(Required());
        const QPointer<QWidget> window = main->StartUp().GetWindow();
        ASSERT_FALSE(window.isNull());
        const QPointer<launcher::StartUpViewQt> view(&main->StartUp());
        std::thread holder([held = std::move(main), round]() mutable {
            std::this_thread::sleep_for(std::chrono::microseconds(97 * (round % 23)));
            held = SharedPtr<launcher::MainViewQt>();
        });
        // Until the view is gone, wherever its last holder lets it go.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!view.isNull() && std::chrono::steady_clock::now() < end) {
            if (!window.isNull())
                window->repaint();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(view.isNull());
        holder.join();
        EXPECT_TRUE(launcher::testing::DrainSignalLoop());
    }
}

// A relaunch in a child process: the new launcher is a script that writes
// down its arguments; a folder without one gets the error box.
void RelaunchFrom(const std::string& options, const std::string& folder)
{
    QTimer* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            std::fprintf(stderr, "box [%s]\n", box->windowTitle().toUtf8().constData());
            box->buttons().at(0)->click();
        }
    });
    timer->start(10);
    CommandLine commandLine(String("launcher " + options));
    SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
    main->Start(commandLine, String("1"), ServiceLocator::Get<hv::common::Localization>());
    main->SetRelaunchFolder(String(folder));
    std::fprintf(stderr, "relaunching [%s]\n", main->CommandLineText().c_str());
    // From the signal loop, as the start-up page's signal comes.
    main->StartUp().RelaunchRequired.Emit();
    std::exit(QCoreApplication::exec() == 0 ? 5 : 6);
}

TEST_F(MainView, RelaunchStartsTheNewLauncherWithTheCommandLineAsGivenAndSaysSoWhenItCannot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again: it takes the parent's
    // folder, so that the parent finds what the new launcher wrote.
    hv::common::testing::TempFolder own;
    const char* inherited = std::getenv("QEL_TEST_RELAUNCH_FOLDER");
    const std::string where = inherited != nullptr ? std::string(inherited) : own.Path();
    ::setenv("QEL_TEST_RELAUNCH_FOLDER", where.c_str(), 1);
    const std::string seen = where + "arguments.txt";
    {
        std::ofstream script(where + "CorvaneGameLauncher");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > '" << seen << "'\n";
    }
    std::filesystem::permissions(where + "CorvaneGameLauncher", std::filesystem::perms::owner_all);
    const std::string options = "-prodid 42 " + Required().substr(std::string("-kesto_product_id 42 ").size());
    EXPECT_EXIT(RelaunchFrom(options, where), ::testing::ExitedWithCode(5), "relaunching");
    std::string written;
    for (int i = 0; i < 200 && written.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(seen);
        std::getline(in, written);
    }
    // The short form first, as it was given; every value its own argument.
    EXPECT_EQ(written.substr(0, std::string("-prodid|42|-kesto_game_version|7|").size()),
              "-prodid|42|-kesto_game_version|7|");
    EXPECT_NE(written.find("|-kesto_cookie|918273|"), std::string::npos) << written;

    EXPECT_EXIT(RelaunchFrom(Required(), where + "missing/"), ::testing::ExitedWithCode(5),
                "box \\[MainView.RelaunchFailedTitle\\]");
    ::unsetenv("QEL_TEST_RELAUNCH_FOLDER");
}

// The refusal box in a child process: its title, text and one button are
// written out, the button is pressed, and the process must end with 1.
void StartAndAnswerTheBox(const std::string& options)
{
    QTimer* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        timer->stop();
        std::fprintf(stderr, "box [%s] [%s] icon %d buttons %d\n", box->windowTitle().toUtf8().constData(),
                     box->text().toUtf8().constData(), static_cast<int>(box->icon()),
                     static_cast<int>(box->buttons().size()));
        box->buttons().at(0)->click();
    });
    timer->start(10);
    CommandLine commandLine(String("launcher " + options));
    SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
    main->Start(commandLine, String("1"), ServiceLocator::Get<hv::common::Localization>());
    std::fprintf(stderr, "Start returned\n");
    std::exit(0);
}

TEST_F(MainView, RefusesAStartWithoutTheGamesParametersOrWithGarbledOnes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string box =
        "box \\[The Launcher cannot be started directly\\] \\[Please start the game you want to play instead.\\] "
        "icon 3 buttons 1";
    const std::string exe = B64("/g/wings");
    const std::string rest = " -kesto_working_directory " + B64("/g") + " -kesto_arguments " + B64("-w");
    const std::string cases[] = {
        "",
        "-kesto_product_id 42 -kesto_game_version 7 -kesto_exe_path " + exe + rest,
        "-kesto_product_id 42 -kesto_game_version 7 -kesto_cookie 1 -kesto_exe_path /g/wings.exe" + rest,
    };
    for (const std::string& options : cases) {
        SCOPED_TRACE(options);
        EXPECT_EXIT(StartAndAnswerTheBox(options), ::testing::ExitedWithCode(1), box);
    }
}

} // namespace
