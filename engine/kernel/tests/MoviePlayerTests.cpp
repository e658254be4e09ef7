// The movie player's least form on a fake clock: stills end after their
// seconds (paused time does not count), undecodable movies end at once, and
// reaping clears the current movie only when it was the one that ended.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/MoviePlayer.h"
#include "kernel/Wiring.h"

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

std::vector<std::string> g_drawn;
// The program's drawing: stills of even keys have a picture.
bool DrawStill(const ENG_Movie& movie)
{
    g_drawn.push_back("draw " + std::to_string(movie.key));
    return movie.still && movie.key % 2 == 0;
}
void EndDrawing() { g_drawn.push_back("end"); }

// The movie flag holds the world back only while a picture is drawn: a
// still without one, a finished movie or no drawing at all leave it clear.
TEST(MoviePlayer, TheMovieFlagIsSetWhileTheCurrentMoviesPictureIsDrawn)
{
    g_clock = 0.0;
    g_drawn.clear();
    uint32_t movieFlag = 7;
    ENG_MoviePlayer player([] { return g_clock; });
    player.OpenImage(4, 1.0f);
    player.Draw(&movieFlag);
    EXPECT_EQ(movieFlag, 0u) << "nothing draws without the program's drawing";

    ENG_Wiring wiring;
    wiring.drawMovie = &DrawStill;
    wiring.endMovieDrawing = &EndDrawing;
    ENG_SetWiring(&wiring);
    player.Draw(&movieFlag);
    EXPECT_EQ(movieFlag, 1u);
    player.Draw(&movieFlag);
    g_clock = 1.5;
    player.Reap();
    player.Draw(&movieFlag);
    EXPECT_EQ(movieFlag, 0u) << "the still's time is up";
    player.Draw(&movieFlag);

    player.OpenImage(5, 1.0f);  // no picture for it
    player.Draw(&movieFlag);
    EXPECT_EQ(movieFlag, 0u);
    player.OpenImage(6, 1.0f);
    player.Draw(&movieFlag);
    EXPECT_EQ(movieFlag, 1u);
    player.Finish(player.Current());
    player.Draw(&movieFlag);
    EXPECT_EQ(movieFlag, 0u) << "a finished movie is not drawn, even before the reap";
    ENG_SetWiring(nullptr);

    const std::vector<std::string> want = {"draw 4", "draw 4", "end", "draw 5", "draw 6", "end"};
    EXPECT_EQ(g_drawn, want) << "the picture is let go once, when drawing stops";
}

} // namespace
