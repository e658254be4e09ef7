// Movie files through FFmpeg: pictures come at the movie's rate, in the
// movie-frame renderer's plane order (Y, Cr, Cb), each plane of its size;
// what does not decode is refused with why; the player plays, pauses,
// loops and ends a file on its clock.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernel/MovieDecoder.h"
#include "kernel/MoviePlayer.h"
#include "testing/movies/MovieFileWriter.h"
#include "testing/TempDir.h"

namespace {

using qeltest::MoviePlaneValues;

// Picture i: Y 20 + 40 i, Cb 90 + i, Cr 200 - i.
std::vector<MoviePlaneValues> Pictures(int n) {
    std::vector<MoviePlaneValues> out;
    for (int i = 0; i < n; ++i)
        out.push_back({uint8_t(20 + 40 * i), uint8_t(90 + i), uint8_t(200 - i)});
    return out;
}

// Which picture the planes hold (-1 when they hold none of them whole).
int PictureShown(const ENG_MoviePicture& p, int n) {
    const std::vector<MoviePlaneValues> all = Pictures(n);
    for (int i = 0; i < n; ++i) {
        // Ours are Y, Cr, Cb.
        const uint8_t want[3] = {all[size_t(i)][0], all[size_t(i)][2], all[size_t(i)][1]};
        bool whole = true;
        for (int plane = 0; plane < 3 && whole; ++plane)
            for (uint32_t y = 0; y < p.heights[plane] && whole; ++y)
                for (uint32_t x = 0; x < p.widths[plane] && whole; ++x)
                    whole = p.planes[plane][size_t(y) * p.pitches[plane] + x] == want[plane];
        if (whole) return i;
    }
    return -1;
}

TEST(MovieDecoder, PicturesComeAtTheMoviesRateInThePlaneOrderOfTheRenderer) {
    qeltest::TempDir dir;
    const std::string path = dir / "intro_30.bik";
    ASSERT_TRUE(qeltest::WriteMovieFile(path, 33, 17, 10, Pictures(3)));
    std::string why;
    const auto movie = ENG_MovieDecoder::Open(path, &why);
    ASSERT_NE(movie, nullptr) << why;
    EXPECT_DOUBLE_EQ(movie->FrameRate(), 10.0);
    ENG_MoviePicture p;
    const struct {
        double seconds;
        bool more;
        int shown;
    } steps[] = {{0.0, true, 0}, {0.05, true, 0}, {0.1, true, 1}, {0.29, true, 2}, {0.31, false, 2}, {5.0, false, 2}};
    for (const auto& s : steps) {
        EXPECT_EQ(movie->AdvanceTo(s.seconds, p), s.more) << s.seconds;
        EXPECT_EQ(PictureShown(p, 3), s.shown) << s.seconds;
    }
    EXPECT_EQ(p.number, 3u) << "each picture converted once";
    // Odd sides: the chroma planes round up.
    EXPECT_EQ(p.width, 33u);
    EXPECT_EQ(p.heights[0], 17u);
    EXPECT_EQ(p.widths[1], 17u);
    EXPECT_EQ(p.heights[2], 9u);
    ASSERT_TRUE(movie->Rewind());
    EXPECT_TRUE(movie->AdvanceTo(0.0, p));
    EXPECT_EQ(PictureShown(p, 3), 0);
    // A long frame jumps to the picture due, never past the last.
    EXPECT_TRUE(movie->AdvanceTo(0.25, p));
    EXPECT_EQ(PictureShown(p, 3), 2);
}

TEST(MovieDecoder, WhatDoesNotDecodeIsRefusedWithWhy) {
    qeltest::TempDir dir;
    std::ofstream(dir / "text.bik") << "BIKi is not all a movie needs";
    std::ofstream(dir / "empty.bik");
    ASSERT_TRUE(qeltest::WriteMovieFile(dir / "wide.bik", 4100, 2, 10, Pictures(1)));
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {dir / "missing.bik", "does not open"},
        {dir / "empty.bik", "does not open"},
        {dir / "text.bik", "does not open"},
        {dir / "wide.bik", "has pictures outside the limits"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(ENG_MovieDecoder::Open(c.path, &why), nullptr) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
}

double g_now = 0;

TEST(MoviePlayer, AMovieFilePlaysPausesLoopsAndEndsOnThePlayersClock) {
    qeltest::TempDir dir;
    const std::string path = dir / "loading_30.bik";
    ASSERT_TRUE(qeltest::WriteMovieFile(path, 16, 16, 10, Pictures(3)));
    g_now = 100.0;
    ENG_MoviePlayer player([] { return g_now; });
    ENG_Movie* movie = player.OpenFile(path.c_str(), 0x11, -1);
    ASSERT_FALSE(movie->finished);
    EXPECT_EQ(PictureShown(movie->picture, 3), 0) << "the first picture is there at once";
    g_now = 100.12;
    player.Reap();
    EXPECT_EQ(PictureShown(movie->picture, 3), 1);
    player.Pause(movie, true);
    g_now = 150.0;
    player.Reap();
    EXPECT_EQ(PictureShown(movie->picture, 3), 1) << "paused: the picture holds";
    player.Pause(movie, false);
    g_now = 150.1;
    player.Reap();
    EXPECT_EQ(PictureShown(movie->picture, 3), 2) << "paused time does not count";
    player.SetLooping(movie, true);
    g_now = 150.5;
    player.Reap();
    ASSERT_EQ(player.Current(), movie) << "a looping movie starts again";
    EXPECT_EQ(PictureShown(movie->picture, 3), 0);
    player.SetLooping(movie, false);
    g_now = 151.5;
    player.Reap();
    player.Reap();
    EXPECT_EQ(player.Current(), nullptr) << "past its last picture the movie ends";

    ENG_Movie* broken = player.OpenFile((dir / "none.bik").c_str(), 0x11, -1);
    EXPECT_TRUE(broken->finished);
}

}  // namespace
