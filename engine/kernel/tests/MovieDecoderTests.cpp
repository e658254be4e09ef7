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
#include "kernel/Wiring.h"
#include "testing/AviFileBuilder.h"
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

// Movies by key and their sound: AVI files written from the format's
// description, held in memory as the loader's entry would be.
namespace keyed {

using qeltest::AviMovie;

// 20 x 10 pictures with alpha (left half 255, right 40), Y 30 + 50 i, 10 a
// second; with sound, a stereo ramp (frame i: i, -i) of 8,000 frames a
// second, as long as the pictures unless said.
AviMovie Movie(int pictures, bool sound, int soundFrames = 0) {
    AviMovie m;
    m.width = 20;
    m.height = 10;
    m.alpha = true;
    for (int i = 0; i < pictures; ++i) m.pictures.push_back(qeltest::AviPicture(m, uint8_t(30 + 50 * i), 100, 150, 255, 40));
    if (sound) {
        m.soundRate = 8000;
        m.soundChannels = 2;
        for (int i = 0; i < (soundFrames ? soundFrames : pictures * 800); ++i) {
            m.sound.push_back(int16_t(i));
            m.sound.push_back(int16_t(-i));
        }
    }
    return m;
}

ENG_MovieSource InMemory(const AviMovie& m) {
    return ENG_MovieSource{"0x0F001401", std::make_shared<std::vector<uint8_t>>(qeltest::BuildAviFile(m))};
}

TEST(MovieDecoder, AMovieInMemoryGivesItsPicturesWithTheirAlphaPlaneAndItsSoundAsStored) {
    const ENG_MovieSource source = InMemory(Movie(3, true));
    std::string why;
    const auto movie = ENG_MovieDecoder::Open(source, &why);
    ASSERT_NE(movie, nullptr) << why;
    ENG_MoviePicture p;
    ASSERT_TRUE(movie->AdvanceTo(0.15, p));
    ASSERT_TRUE(p.alpha);
    // 4:4:4 with alpha comes as 4:2:0 with alpha: chroma halved, alpha whole.
    EXPECT_EQ(p.widths[1], 10u);
    EXPECT_EQ(p.heights[2], 5u);
    EXPECT_EQ(p.widths[3], 20u);
    EXPECT_EQ(p.heights[3], 10u);
    EXPECT_EQ(p.planes[0][0], 80) << "the second picture";
    EXPECT_EQ(p.planes[1][0], 150) << "Cr first";
    EXPECT_EQ(p.planes[2][0], 100);
    for (uint32_t y : {0u, 9u}) {
        EXPECT_EQ(p.planes[3][y * p.pitches[3] + 0], 255) << y;
        EXPECT_EQ(p.planes[3][y * p.pitches[3] + 9], 255) << y;
        EXPECT_EQ(p.planes[3][y * p.pitches[3] + 10], 40) << y;
        EXPECT_EQ(p.planes[3][y * p.pitches[3] + 19], 40) << y;
    }

    const auto track = ENG_MovieSoundTrack::Open(source, &why);
    ASSERT_NE(track, nullptr) << why;
    EXPECT_EQ(track->Rate(), 8000u);
    EXPECT_EQ(track->Channels(), 2u);
    std::vector<int16_t> all;
    while (track->Read(1000, all) > 0) {
    }
    ASSERT_EQ(all.size(), 2400u * 2) << "every frame, whatever the picture reader took";
    for (size_t i = 0; i < 2400; ++i)
        if (all[i * 2] != int16_t(i) || all[i * 2 + 1] != int16_t(-int(i))) FAIL() << "frame " << i;
    ASSERT_TRUE(track->Rewind());
    std::vector<int16_t> again;
    EXPECT_GE(track->Read(10, again), 10u);
    EXPECT_EQ(again[2], 1) << "from the start again";
}

TEST(MovieDecoder, WhatIsNotAMovieInMemoryOrHasNoSoundIsRefusedWithWhy) {
    auto bytes = [](std::vector<uint8_t> b) { return std::make_shared<std::vector<uint8_t>>(std::move(b)); };
    std::vector<uint8_t> cut = qeltest::BuildAviFile(Movie(2, true));
    cut.resize(40);
    const struct {
        const char* name;
        std::shared_ptr<std::vector<uint8_t>> data;
        const char* picturesWhy;
    } cases[] = {
        {"empty", bytes({}), "does not open"},
        {"text", bytes({'R', 'I', 'F', 'F', 'n', 'o', 't', ' ', 'a', 'n', 'y'}), "does not open"},
        {"cut in its header", bytes(cut), "does not open"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(ENG_MovieDecoder::Open(ENG_MovieSource{c.name, c.data}, &why), nullptr) << c.name;
        EXPECT_EQ(why, c.picturesWhy) << c.name;
    }
    std::string why;
    EXPECT_NE(ENG_MovieDecoder::Open(InMemory(Movie(2, false)), &why), nullptr) << why;
    EXPECT_EQ(ENG_MovieSoundTrack::Open(InMemory(Movie(2, false)), &why), nullptr);
    EXPECT_EQ(why, "has no sound FFmpeg decodes");
}

// The game's sound output as the player sees it: frames queued, played
// when the test says.
struct FakeSound final : ENG_MovieSound {
    std::vector<int16_t>* heard;
    uint32_t queued = 0;
    bool paused = false;
    explicit FakeSound(std::vector<int16_t>* h) : heard(h) {}
    bool Queue(const int16_t* samples, uint32_t frames) override {
        heard->insert(heard->end(), samples, samples + frames * 2);
        queued += frames;
        return true;
    }
    uint32_t QueuedFrames() const override { return queued; }
    void Pause(bool p) override { paused = p; }
};

std::shared_ptr<std::vector<uint8_t>> g_entry;
std::vector<int16_t> g_heard;
FakeSound* g_sound = nullptr;
std::vector<std::string> g_loop;
double g_time = 0;

TEST(MoviePlayer, AMovieByKeyPlaysTheLoadersBytesWithItsSoundQueuedAheadAroundTheEmptyRenderLoop) {
    // Three seconds of sound at 8 kHz, more than the two queued ahead.
    constexpr uint32_t kTrack = 24000;
    g_entry = std::make_shared<std::vector<uint8_t>>(qeltest::BuildAviFile(Movie(3, true, int(kTrack))));
    g_heard.clear();
    g_loop.clear();
    ENG_Wiring wiring;
    wiring.readMovieKey = [](uint32_t key, std::vector<uint8_t>* bytes) {
        if (key != 0x1DC029A0) return false;
        *bytes = *g_entry;
        return true;
    };
    wiring.openMovieSound = [](uint32_t rate, uint32_t channels) -> ENG_MovieSound* {
        if (rate != 8000 || channels != 2) return nullptr;
        g_sound = new FakeSound(&g_heard);
        return g_sound;
    };
    wiring.resumeEmptyRenderLoop = [] { g_loop.push_back("resume"); };
    wiring.pauseEmptyRenderLoop = [] { g_loop.push_back("pause"); };
    ENG_SetWiring(&wiring);
    g_time = 5.0;
    ENG_MoviePlayer player([] { return g_time; });

    ENG_Movie* none = player.OpenByKey(0x1DC0299F, 0x111, -1);
    EXPECT_TRUE(none->finished) << "a key without data ends at once";
    EXPECT_TRUE(g_loop.empty()) << "nothing to open";

    ENG_Movie* logo = player.OpenByKey(0x1DC029A0, 0x111, -1);
    ASSERT_FALSE(logo->finished);
    EXPECT_EQ(logo->picture.planes[0][0], 30);
    EXPECT_EQ(g_loop, (std::vector<std::string>{"resume", "pause"})) << "resumed while the movie opens";
    ASSERT_NE(logo->sound, nullptr);
    // The track's frames in order, from its start again where it loops.
    auto inOrder = [](size_t from, size_t count, int first) {
        for (size_t i = 0; i < count; ++i)
            if (g_heard[2 * (from + i)] != int16_t((first + int(i)) % int(kTrack))) return false;
        return true;
    };
    EXPECT_GE(g_sound->queued, 16000u) << "two seconds ahead";
    EXPECT_LT(g_sound->queued, kTrack);
    EXPECT_TRUE(inOrder(0, g_heard.size() / 2, 0));

    // A frame plays 0.1 s of it: the queue is topped up again.
    g_sound->queued -= 800;
    g_time = 5.1;
    player.Reap();
    EXPECT_EQ(logo->picture.planes[0][0], 80);
    EXPECT_GE(g_sound->queued, 16000u);
    EXPECT_TRUE(inOrder(0, g_heard.size() / 2, 0));
    player.Pause(logo, true);
    EXPECT_TRUE(g_sound->paused);
    const size_t heard = g_heard.size();
    g_sound->queued = 0;
    player.Reap();
    EXPECT_EQ(g_heard.size(), heard) << "nothing is fed while paused";
    player.Pause(logo, false);
    EXPECT_FALSE(g_sound->paused);

    // Looping: the sound runs on from its start.
    player.SetLooping(logo, true);
    for (int turn = 0; turn < 4; ++turn) {
        g_sound->queued = 0;
        player.Reap();
    }
    ASSERT_GT(g_heard.size() / 2, kTrack + 100);
    EXPECT_TRUE(inOrder(0, kTrack, 0));
    EXPECT_TRUE(inOrder(kTrack, g_heard.size() / 2 - kTrack, 0));

    player.SetLooping(logo, false);
    g_loop.clear();
    g_time = 6.0;
    player.Reap();
    player.Reap();
    EXPECT_EQ(player.Current(), nullptr) << "past its last picture";
    EXPECT_EQ(g_loop, (std::vector<std::string>{"pause"})) << "its playback ended";
    ENG_SetWiring(nullptr);
}

}  // namespace keyed

}  // namespace
