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
#include "modules/core/GameCore.h"
#include "modules/core/TempoMaps.h"
#include "temp_folder.h"

namespace TolmCore {
namespace {

double g_now = 100.0;
bool g_active = false;
float g_rate = 60.0f;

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
    for (uint32_t& key : keys)
        key = MovieKeyOf("maploading", 25.0f, false, nullptr);
    EXPECT_EQ(keys[5], keys[0]);
    const uint32_t pairs[] = {0x1DC029BC, 0x1DC029D3, 0x1DC029D7, 0x1DC029D9, 0x1DC029DB};
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(std::find(std::begin(pairs), std::end(pairs), keys[i]), std::end(pairs)) << i;
    for (int i = 1; i < 5; ++i)
        EXPECT_NE(keys[i], keys[i - 1]);
}

TEST(TimeStampTest, FourteenZeroPaddedDigits)
{
    std::tm t{};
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
    void Start(ENG_MoviePlayer* player)
    {
        owned.reset(player);
        ENG_MoviePlayer& movies = *owned;
        g_now = 100.0;
        g_active = false;
        g_rate = 60.0f;
        StartOptions options;
        options.documentsFolder = folder.Path();
        options.programFolder = folder.Path();
        options.clock = [] { return g_now; };
        options.refreshRate = [] { return g_rate; };
        options.activity = [] { return g_active; };
        options.movies = &movies;
        ASSERT_TRUE(StartGameModules(options, nullptr));
        core = GetCore();
        ASSERT_NE(core, nullptr);
    }
    void TearDown() override { StopGameModules(); }
    // One engine frame: the player reaps, then the core steps.
    void Frame(double seconds)
    {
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
    EXPECT_FALSE(core->FinishLoadingScreen()) << "the start-up image still shows";
    EXPECT_EQ(core->GetScreenState(), kStartImage);

    Frame(4.9);
    EXPECT_EQ(core->GetScreenState(), kStartImage);
    Frame(0.2);
    EXPECT_EQ(core->GetScreenState(), kLogoMovie);
    EXPECT_EQ(movies.Current()->key, 0x1DC029A0u) << "the logo for 60 Hz";
    movies.Finish(movies.Current());
    Frame(0.1);
    ASSERT_EQ(core->GetScreenState(), kLoadingMovie);
    EXPECT_EQ(movies.Current()->key, 0x1DC029BDu);
    EXPECT_NE(movies.Current()->flags & ENG_Movie::kLoops, 0u);
    // The loading movie comes back whenever it ends.
    movies.Finish(movies.Current());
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
    g_now += 5.0;
    EXPECT_FALSE(core->FinishLoadingScreen());
    EXPECT_EQ(movies.Current(), nullptr);
    Frame(0.1);
    EXPECT_TRUE(core->FinishLoadingScreen());
}

TEST_F(CoreScreensTest, IdleTimeCountsOnlyOnceTheScreensAreDone)
{
    Start(new ENG_MoviePlayer([] { return g_now; }, false)); // key movies end at once
    g_now += 3000.0;
    EXPECT_FALSE(core->IsIdleTimeout()) << "state " << core->GetScreenState();
    core->EndLoadingScreen();
    for (int frame = 0; frame < 10 && core->IsLoadingScreenShown(); ++frame)
        Frame(0.1);
    ASSERT_EQ(core->GetScreenState(), kScreensDone);
    EXPECT_FALSE(core->IsLoadingScreenShown());
    Frame(2399.0);
    EXPECT_FALSE(core->IsIdleTimeout());
    Frame(1.5);
    EXPECT_TRUE(core->IsIdleTimeout());
    g_active = true;
    Frame(0.1);
    EXPECT_FALSE(core->IsIdleTimeout()) << "right after a key press";
}

TEST_F(CoreScreensTest, AMovieThatWillNotStopIsLeftAfterBoundedTries)
{
    Start(new StuckPlayer);
    const auto before = std::chrono::steady_clock::now();
    core->StopMovie();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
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
    EXPECT_EQ(tempo->rebuilds, 1u);
    core->OnWorldReinit();
    EXPECT_EQ(tempo->rebuilds, 2u);
    EXPECT_EQ(music->rebuilds, 1u);
    EXPECT_EQ(core->SetModulePaused(true), nullptr);
    EXPECT_EQ(std::string(core->MakeTimeStamp()).size(), 14u);
    EXPECT_EQ(core->FindMessage(42, nullptr), 2);
}

} // namespace
} // namespace TolmCore
