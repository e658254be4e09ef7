// The game core's start-up screens over a fake clock and movie player:
// movie keys by name and refresh rate, the screens' order, the loading
// hand-over, idle time, a movie that will not stop, the time stamp and the
// tempo maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "kernel/MoviePlayer.h"
#include "meridan/MeridanInterface.h"
#include "modules/core/GameCore.h"
#include "modules/core/TempoMaps.h"
#include "temp_folder.h"
#include "testing/QuietWorld.h"

namespace TolmCore {
namespace {

// The fake clock, key activity and refresh rate that the core reads through the start options.
// They are globals so that plain lambdas can read them at each call; a test changes the world by
// assigning to them, and Start puts them back to these values.
double g_now = 100.0;
bool g_active = false;
float g_rate = 60.0f;

// Names are matched whatever their case, and a rate of 25 picks another key than 26 does. The flag
// adds 0x20 to the result flags, as in 0x111 and 0x131. An unknown or null name gives key 0 but
// still sets the flags.
TEST(MovieKeyTest, NamesPickTheirPairByRefreshRate)
{
    struct Case {
        const char* name;
        float rate;
        bool flag;
        uint32_t key, flags;
    } cases[] = {
        {"corvane", 25.0f, true, 0x1DC0299F, 0x131},  {"CORVANE", 26.0f, false, 0x1DC029A0, 0x111},
        {"dolby", 25.0f, false, 0x1DC029BF, 0x111},   {"loading", 60.0f, false, 0x1DC029BD, 0x151},
        {"Beginning", 24.0f, true, 0x1DC02999, 0x31}, {"trailerus", 50.0f, false, 0x1DC029D0, 0x11},
        {"finalloading", 25.0f, false, 0x1DC029DD, 0x11}, {"nothing", 60.0f, false, 0, 0x11},
        {nullptr, 60.0f, true, 0, 0x31},
    };
    for (const Case& c : cases) {
        uint32_t flags = 0;
        EXPECT_EQ(MovieKeyOf(c.name, c.rate, c.flag, &flags), c.key) << (c.name ? c.name : "(null)") << " " << c.rate;
        EXPECT_EQ(flags, c.flags) << (c.name ? c.name : "(null)");
    }
    // The five map-loading pairs in rotation: the sixth call plays the first's.
    uint32_t keys[6];
    // The place in the rotation is kept between calls, so a call here moves it on for later ones
    // too. A null flags pointer is accepted.
    for (uint32_t& key : keys)
        key = MovieKeyOf("maploading", 25.0f, false, nullptr);
    EXPECT_EQ(keys[5], keys[0]);
    const uint32_t pairs[] = {0x1DC029BC, 0x1DC029D3, 0x1DC029D7, 0x1DC029D9, 0x1DC029DB};
    // Only membership is checked and no fixed starting key is assumed, since the rotation may
    // already have been moved on by an earlier call.
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(std::find(std::begin(pairs), std::end(pairs), keys[i]), std::end(pairs)) << i;
    for (int i = 1; i < 5; ++i)
        EXPECT_NE(keys[i], keys[i - 1]);
}

TEST(TimeStampTest, FourteenZeroPaddedDigits)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 127 and 2 must print as 2027 and 03.
    // One-digit fields get a leading zero, which keeps the stamp at 14 digits.
    t.tm_year = 2027 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 1;
    t.tm_min = 2;
    t.tm_sec = 3;
    EXPECT_EQ(TimeStampOf(t), "20270307010203");
}

// A player whose movies never leave.
class StuckPlayer final : public ENG_MoviePlayer {
public:
    StuckPlayer() : ENG_MoviePlayer([] { return g_now; }, true) {}
    void Reap() override {}
};

class CoreScreensTest : public ::testing::Test {
protected:
    // The player outlives the core: the core's end stops its movie.
    void Start(ENG_MoviePlayer* player, StartOptions options = {})
    {
        // The fixture takes ownership of the player at once, so it is freed even when the start
        // below fails.
        owned.reset(player);
        ENG_MoviePlayer& movies = *owned;
        // Set before the modules start, because the core may ask for the time and the refresh rate
        // while it starts.
        g_now = 100.0;
        g_active = false;
        g_rate = 60.0f;
        options.documentsFolder = folder.Path();
        options.programFolder = folder.Path();
        options.clock = [] { return g_now; };
        options.refreshRate = [] { return g_rate; };
        options.activity = [] { return g_active; };
        // The core gets a plain pointer to the player and does not own it.
        options.movies = &movies;
        ASSERT_TRUE(StartGameModules(options, nullptr));
        core = GetCore();
        ASSERT_NE(core, nullptr);
    }
    // TearDown runs before the fixture's members are destroyed, so the core is stopped while the
    // player it uses still exists.
    void TearDown() override { StopGameModules(); }
    // One engine frame: the player reaps, then the core steps.
    void Frame(double seconds)
    {
        // The clock moves first so that the player and the core see the same new time. The player
        // reaps before the core steps, so a movie that has ended is already gone when the core
        // decides what comes next.
        g_now += seconds;
        owned->Reap();
        core->Frame(float(seconds));
    }

    hv::common::testing::TempFolder folder;
    std::unique_ptr<ENG_MoviePlayer> owned;
    CoreImplementation* core = nullptr;
};

TEST_F(CoreScreensTest, TheScreensRunImageLogoAndLoadingUntilTheHandOver)
{
    Start(new ENG_MoviePlayer([] { return g_now; }, true));
    ENG_MoviePlayer& movies = *owned;
    EXPECT_EQ(core->GetScreenState(), kStartImage);
    EXPECT_TRUE(core->IsImageShown());
    ASSERT_NE(movies.Current(), nullptr);
    EXPECT_EQ(movies.Current()->key, CoreImplementation::kStartImageKey);
    // A hand-over asked for too early is answered with false and does not change the state.
    EXPECT_FALSE(core->FinishLoadingScreen()) << "the start-up image still shows";
    EXPECT_EQ(core->GetScreenState(), kStartImage);

    // The image stays for about five seconds: at 4.9 it still shows, and 0.2 later, at 5.1, the
    // logo has taken over.
    Frame(4.9);
    EXPECT_EQ(core->GetScreenState(), kStartImage);
    Frame(0.2);
    EXPECT_EQ(core->GetScreenState(), kLogoMovie);
    EXPECT_EQ(movies.Current()->key, 0x1DC029A0u) << "the logo for 60 Hz";
    // Finish marks the movie as ended; the state changes in the following Frame, once the player
    // has reaped it and the core has stepped.
    movies.Finish(movies.Current());
    Frame(0.1);
    ASSERT_EQ(core->GetScreenState(), kLoadingMovie);
    EXPECT_EQ(movies.Current()->key, 0x1DC029BDu);
    EXPECT_NE(movies.Current()->flags & ENG_Movie::kLoops, 0u);
    // The loading movie comes back whenever it ends.
    movies.Finish(movies.Current());
    // The core starts a new loading movie in this step, so the age measured below counts from
    // here.
    Frame(1.0);
    EXPECT_EQ(core->GetScreenState(), kLoadingMovie);
    ASSERT_NE(movies.Current(), nullptr);

    // Three seconds in: the movie stops looping and runs out by itself.
    g_now += 3.0;
    EXPECT_FALSE(core->FinishLoadingScreen());
    EXPECT_EQ(core->GetScreenState(), kLoadingEnds);
    ASSERT_NE(movies.Current(), nullptr);
    EXPECT_EQ(movies.Current()->flags & ENG_Movie::kLoops, 0u);
    Frame(0.1);
    // The caller has to keep asking: false is the answer until the movie has ended and a frame has
    // moved the state to done.
    EXPECT_FALSE(core->FinishLoadingScreen()) << "the last movie still runs";
    movies.Finish(movies.Current());
    Frame(0.1);
    EXPECT_EQ(core->GetScreenState(), kScreensDone);
    EXPECT_TRUE(core->FinishLoadingScreen());
}

TEST_F(CoreScreensTest, ALoadingMovieLongerThanFourSecondsIsCutAtOnce)
{
    Start(new ENG_MoviePlayer([] { return g_now; }, true));
    ENG_MoviePlayer& movies = *owned;
    Frame(5.1);
    movies.Finish(movies.Current());
    Frame(0.1);
    ASSERT_EQ(core->GetScreenState(), kLoadingMovie);
    // At 5 seconds the movie is past the limit and is removed during the call itself. The answer
    // is still false, because the state moves on in the next frame.
    g_now += 5.0;
    EXPECT_FALSE(core->FinishLoadingScreen());
    EXPECT_EQ(movies.Current(), nullptr);
    Frame(0.1);
    EXPECT_TRUE(core->FinishLoadingScreen());
}

TEST_F(CoreScreensTest, IdleTimeCountsOnlyOnceTheScreensAreDone)
{
    Start(new ENG_MoviePlayer([] { return g_now; }, false)); // key movies end at once
    // Far longer than the idle limit, but the screens are still up and the time does not count.
    g_now += 3000.0;
    EXPECT_FALSE(core->IsIdleTimeout()) << "state " << core->GetScreenState();
    core->EndLoadingScreen();
    // The loop is bounded, so a loading screen that does not end fails the assertion below instead
    // of hanging the test.
    for (int frame = 0; frame < 10 && core->IsLoadingScreenShown(); ++frame)
        Frame(0.1);
    ASSERT_EQ(core->GetScreenState(), kScreensDone);
    EXPECT_FALSE(core->IsLoadingScreenShown());
    // The limit lies between the two checks: 2399 seconds are not yet idle, and 1.5 more, making
    // 2400.5, are.
    Frame(2399.0);
    EXPECT_FALSE(core->IsIdleTimeout());
    Frame(1.5);
    EXPECT_TRUE(core->IsIdleTimeout());
    // The activity is noticed when the core steps, so a frame has to follow before the idle time
    // starts again.
    g_active = true;
    Frame(0.1);
    EXPECT_FALSE(core->IsIdleTimeout()) << "right after a key press";
}

TEST_F(CoreScreensTest, AMovieThatWillNotStopIsLeftAfterBoundedTries)
{
    Start(new StuckPlayer);
    // Real time is measured here, because the core sleeps between its tries and the fake clock
    // stands still. At 30 ms a try, the lower bound of half a second stands for about 17 tries.
    const auto before = std::chrono::steady_clock::now();
    core->StopMovie();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // The core regards the image as gone even though the player still holds the movie.
    EXPECT_FALSE(core->IsImageShown());
    EXPECT_LT(waited, 10.0);
    EXPECT_GT(waited, 0.5) << "it did try, 30 ms apart";
}

TEST_F(CoreScreensTest, TheTempoMapsAreMadeThroughTheClassRegistryAndBound)
{
    Start(new ENG_MoviePlayer([] { return g_now; }));
    auto* tempo = dynamic_cast<TempoMap::TempoMapImplementation*>(core->GetTempoMap());
    auto* music = dynamic_cast<musictempomap::MusicTempoMap*>(core->GetMusicTempoMap());
    ASSERT_NE(tempo, nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->bound, tempo);
    // The start has already rebuilt the tempo map once, so the re-initialisation brings it to 2
    // while the music map stands at 1.
    EXPECT_EQ(tempo->rebuilds, 1u);
    core->OnWorldReinit();
    EXPECT_EQ(tempo->rebuilds, 2u);
    EXPECT_EQ(music->rebuilds, 1u);
    EXPECT_EQ(core->SetModulePaused(true), nullptr);
    EXPECT_EQ(std::string(core->MakeTimeStamp()).size(), 14u);
    EXPECT_EQ(core->FindMessage(42, nullptr), 2);
}

// Written by a lambda without captures, hence global; it is cleared after the start so that the
// comparison covers just the two calls of the test.
std::vector<bool> g_debugShapes;

// Slot 34 reaches the world viewer through the program's call, and does
// nothing where the program gives none (no world viewer to reach).
TEST_F(CoreScreensTest, DebugShapesAreSwitchedThroughTheProgramsCall)
{
    StartOptions options;
    options.debugShapes = [](bool enabled) { g_debugShapes.push_back(enabled); };
    Start(new ENG_MoviePlayer([] { return g_now; }), options);
    g_debugShapes.clear();
    core->SetDebugShapesEnabled(false);
    core->SetDebugShapesEnabled(true);
    EXPECT_EQ(g_debugShapes, (std::vector<bool>{false, true}));
}

// The command line's game options as the core hands them out: texts cut to
// 259 characters, the setters overwrite.
TEST_F(CoreScreensTest, TheGamesCommandLineOptionsAreKeptAndOverwritten)
{
    StartOptions options;
    options.runAndSave[0] = "run";
    // Longer than the limit on purpose: of 300 characters the first 259 must come back.
    options.runAndSave[1] = std::string(300, 'x');
    options.runAndSaveNumber = 7;
    options.fpsMemMode = 2;
    options.mrdprt = 1;
    Start(new ENG_MoviePlayer([] { return g_now; }), options);
    RunAndSaveArguments args{};
    core->GetRunAndSaveArguments(&args);
    EXPECT_STREQ(args.first, "run");
    EXPECT_EQ(std::string(args.second), std::string(259, 'x'));
    EXPECT_EQ(args.number, 7);
    EXPECT_EQ(core->GetFpsMemMode(), 2);
    // This option was not set before the start, so 0 is its default.
    EXPECT_EQ(core->GetMrdrasFlag(), 0);
    EXPECT_EQ(core->GetMrdprtFlag(), 1);
    core->SetFpsMemMode(0);
    core->SetMrdrasFlag(1);
    core->SetMrdprtFlag(0);
    EXPECT_EQ(core->GetFpsMemMode(), 0);
    EXPECT_EQ(core->GetMrdrasFlag(), 1);
    EXPECT_EQ(core->GetMrdprtFlag(), 0);
}

// A simulation world that writes down the reset's calls.
struct RecordingWorld final : QuietWorld {
    // The calls in the order they came. A value other than 0 adds "not zero" to its entry, so
    // comparing with plain entries checks the values as well as the order.
    std::vector<std::string> calls;
    void ResetState(int32_t operation) override { calls.push_back("reset " + std::to_string(operation)); }
    void SetStateFloat(int32_t index, float value) override
    {
        calls.push_back("float " + std::to_string(index) + (value == 0.0f ? "" : " not zero"));
    }
    void SetStateInt(int32_t index, int32_t value) override
    {
        calls.push_back("int " + std::to_string(index) + (value == 0 ? "" : " not zero"));
    }
};

// Read by the simulation lambda at each call, so a test can bring in or remove the host after the
// core has started.
MeridanInterface* g_host = nullptr;

TEST_F(CoreScreensTest, TheSimulationResetRunsItsStepsInOrderAndTheSwitchesReachTheHost)
{
    StartOptions options;
    options.simulation = [] { return g_host; };
    g_host = nullptr;
    Start(new ENG_MoviePlayer([] { return g_now; }), options);
    // Without a host the reset and the option are dropped quietly; the option is not kept for a
    // host that appears later in the test, which is given its own value below.
    core->ResetSimulationState();  // no host: nothing
    core->SetSimulationOption7(3);
    MeridanInterface host;
    RecordingWorld world;
    g_host = &host;
    core->ResetSimulationState();  // a host without a world: nothing
    host.SetWorld(&world);
    core->ResetSimulationState();
    // The order is part of the check, including the places where the numbers do not rise: float 1
    // before 0, and 10 before 9.
    const std::vector<std::string> want = {"reset 45", "reset 36", "float 1", "float 0", "float 7",  "float 8",
                                           "float 10", "float 9",  "int 11",  "int 18",  "int 19",   "int 20",
                                           "int 21",   "int 16",   "int 17"};
    EXPECT_EQ(world.calls, want);
    core->SetSimulationOption7(5);
    core->SetSimulationOption8(1);
    EXPECT_EQ(host.gameOption7.load(), 5);
    EXPECT_EQ(host.gameOption8.load(), 1);
    // The world and the host are locals, while the core lives on until TearDown. Both pointers are
    // cleared first so that nothing can reach them once the test body has returned.
    host.SetWorld(nullptr);
    g_host = nullptr;
}

// A module's collaborators write down their calls.
struct Recorder final : GameModule::Collaborator {
    // The log is held by reference and shared by the three recorders, so it must outlive them; one
    // common log is what shows the order between them.
    Recorder(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void Run(int32_t operation) override { log.push_back(name + " " + std::to_string(operation)); }
    std::string name;
    std::vector<std::string>& log;
};

// The module's step for each pause request: running, just paused, paused,
// just resumed.
TEST_F(CoreScreensTest, AnAttachedModuleStepsByItsPauseRequest)
{
    Start(new ENG_MoviePlayer([] { return g_now; }));
    std::vector<std::string> log;
    Recorder first("first", log), second("second", log), third("third", log);
    GameModule module;
    module.first = &first;
    module.second = &second;
    module.third = &third;
    EXPECT_EQ(core->SetModulePaused(true), nullptr) << "no module attached";
    // With no module attached, the end of a world update has nobody to run.
    core->OnWorldUpdateEnd();
    EXPECT_TRUE(log.empty());
    core->AttachGameModule(&module);
    // The steps depend on the last update and on the present request. "second 2" runs when the
    // last update was paused, "first 3" when this one is, and "third 3" when neither is; "third 4"
    // runs each time. Just paused therefore gives third 4, first 3, and just resumed gives second
    // 2, third 4. The rows must stay in this order, since each relies on the state the one before
    // left.
    const struct {
        bool pause;
        std::vector<std::string> calls;
    } steps[] = {
        {false, {"third 3", "third 4"}},
        {true, {"third 4", "first 3"}},
        {true, {"second 2", "third 4", "first 3"}},
        {false, {"second 2", "third 4"}},
        {false, {"third 3", "third 4"}},
    };
    for (const auto& step : steps) {
        log.clear();
        EXPECT_EQ(core->SetModulePaused(step.pause), &module);
        core->OnWorldUpdateEnd();
        EXPECT_EQ(log, step.calls) << "pause " << step.pause;
        // The pause flag follows the latest request, and the updating flag is off again once the
        // update has returned.
        EXPECT_EQ((module.flags & GameModule::kPaused) != 0, step.pause);
        EXPECT_EQ(module.flags & GameModule::kUpdating, 0u);
    }
    // The module and its recorders end with this test, before TearDown stops the core, so the core
    // must let go of them here.
    core->AttachGameModule(nullptr);
}

// With the user-manager service the engine's events drive the core: the
// frame event steps the screens (the game's own frame then does not), the
// re-initialisation and world-destruction events rebuild the tempo maps.
TEST_F(CoreScreensTest, TheEnginesEventsDriveTheCoreWhileTheServiceIsThere)
{
    auto* service = new QeLUserManagerImplementation;
    // The service has to be published before the start, which is when the core looks for it and
    // begins to listen.
    ASSERT_TRUE(com::ClassManager::Get().Publish(service, kQeLUserManagerInterfaceName));
    Start(new ENG_MoviePlayer([] { return g_now; }, true));
    ASSERT_TRUE(core->IsListening());
    auto* tempo = dynamic_cast<TempoMap::TempoMapImplementation*>(core->GetTempoMap());
    ASSERT_NE(tempo, nullptr);
    // The same steps as Frame(5.1), which in the other tests is enough to leave the start-up
    // image.
    g_now += 5.1;
    owned->Reap();
    core->Frame(5.1f);
    EXPECT_EQ(core->GetScreenState(), kStartImage) << "the game's frame leaves the screens to the event";
    QeLUserManagerImplementation::NotifyEvent4();
    EXPECT_EQ(core->GetScreenState(), kLogoMovie);
    // Counted from here, because the start has already caused rebuilds. The three notifications
    // that follow must add two between them.
    const uint32_t rebuilds = tempo->rebuilds;
    QeLUserManagerImplementation::NotifyEvent2();
    QeLUserManagerImplementation::NotifyEvent6(nullptr);
    QeLUserManagerImplementation::NotifyEvent3();
    EXPECT_EQ(tempo->rebuilds, rebuilds + 2);
    // Stops the core while the service still exists, so that it can take back its listeners.
    // TearDown will stop the modules again, and that second call has to be harmless.
    StopGameModules();
    QeLUserManagerImplementation::NotifyEvent4();  // the core is gone: not called
    // Taken out of the registry before it is deleted, so that no later lookup can find a dead
    // object.
    com::ClassManager::Get().Unpublish(kQeLUserManagerInterfaceName);
    delete service;
}

} // namespace
} // namespace TolmCore
