// The movie player's least form on a fake clock: stills end after their
// seconds (paused time does not count), undecodable movies end at once, and
// reaping clears the current movie only when it was the one that ended.

#include <gtest/gtest.h>

#include "kernel/MoviePlayer.h"

namespace {

double g_clock = 10.0;

TEST(MoviePlayer, StillsEndAfterTheirSecondsAndOthersAtOnce)
{
    g_clock = 10.0;
    ENG_MoviePlayer player([] { return g_clock; });
    ENG_Movie* still = player.OpenImage(7, 2.0f);
    EXPECT_EQ(player.Current(), still);
    g_clock = 11.9;
    player.Reap();
    EXPECT_EQ(player.Current(), still);
    player.Pause(still, true);
    g_clock = 20.0;
    player.Reap();
    EXPECT_EQ(player.Current(), still) << "paused time does not count";
    player.Pause(still, false);
    g_clock = 20.05;
    player.Reap();
    ASSERT_EQ(player.Current(), still);
    g_clock = 20.2;
    player.Reap();
    EXPECT_EQ(player.Current(), nullptr);
    EXPECT_EQ(player.Count(), 0u);

    ENG_Movie* image = player.OpenImage(8, 60.0f);
    ENG_Movie* logo = player.OpenByKey(0x1DC0299F, 0x111, -1);
    ENG_Movie* file = player.OpenFile("/nowhere/intro_30.bik", 0x11, -1);
    EXPECT_EQ(player.Current(), file);
    EXPECT_TRUE(logo->finished);
    EXPECT_TRUE(file->finished);
    player.SetLooping(image, true);
    EXPECT_EQ(image->flags & ENG_Movie::kLoops, uint32_t{ENG_Movie::kLoops});
    player.Reap();
    EXPECT_EQ(player.Current(), nullptr) << "the current movie ended";
    EXPECT_EQ(player.Count(), 1u) << "the image still runs, no longer current";
    player.Finish(image);
    player.Reap();
    EXPECT_EQ(player.Count(), 0u);
}

} // namespace
