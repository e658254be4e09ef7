// Movie files through FFmpeg: pictures come at the movie's rate, in the
// movie-frame renderer's plane order (Y, Cr, Cb), each plane of its size;
// what does not decode is refused with why; the player plays, pauses,
// loops and ends a file on its clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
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

// The game's sound output as the player sees it: the test plays it
// (takes frames off its queue) and may hold the feed inside Queue.
struct FakeSound final : ENG_MovieSound {
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<int16_t> heard;
    uint32_t queued = 0;
    bool paused = false;
    int fedWhilePaused = 0;
    bool hold = false, holding = false;
    uint32_t heldFrames = 0;

    bool Queue(const int16_t* samples, uint32_t frames) override {
        std::unique_lock<std::mutex> g(lock);
        holding = hold;
        heldFrames = hold ? frames : heldFrames;
        changed.notify_all();
        changed.wait(g, [this] { return !hold; });
        holding = false;
        fedWhilePaused += paused ? 1 : 0;
        heard.insert(heard.end(), samples, samples + frames * 2);
        queued += frames;
        changed.notify_all();
        return true;
    }
    uint32_t QueuedFrames() const override {
        std::lock_guard<std::mutex> g(lock);
        return queued;
    }
    void Pause(bool p) override {
        std::lock_guard<std::mutex> g(lock);
        paused = p;
    }
    // False when fewer were queued.
    bool Play(uint32_t frames) {
        std::lock_guard<std::mutex> g(lock);
        if (queued < frames) return false;
        queued -= frames;
        return true;
    }
    void Hold(bool h) {
        std::lock_guard<std::mutex> g(lock);
        hold = h;
        changed.notify_all();
    }
    // Bounded: what a busy machine's feed thread reaches in time.
    template <typename Pred>
    bool WaitUntil(Pred pred) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(20), [&] { return pred(*this); });
    }
    size_t HeardFrames() const {
        std::lock_guard<std::mutex> g(lock);
        return heard.size() / 2;
    }
    // Frames [from, from + count) of what was queued are track frames
    // first, first + 1, ... (from its start again past `track`).
    bool InOrder(size_t from, size_t count, int first, int track) const {
        std::lock_guard<std::mutex> g(lock);
        if (heard.size() / 2 < from + count) return false;
        for (size_t i = 0; i < count; ++i)
            if (heard[2 * (from + i)] != int16_t((first + int(i)) % track)) return false;
        return true;
    }
};

std::shared_ptr<std::vector<uint8_t>> g_entry;
FakeSound* g_sound = nullptr;
std::vector<std::string> g_loop;
// The feed thread reads the clock too.
std::atomic<double> g_time{0};

// The loader holds the movie under 0x1DC029A0; the output takes 8 kHz stereo.
struct KeyedMovie {
    ENG_Wiring wiring;
    explicit KeyedMovie(const qeltest::AviMovie& m) {
        g_entry = std::make_shared<std::vector<uint8_t>>(qeltest::BuildAviFile(m));
        g_loop.clear();
        g_sound = nullptr;
        wiring.readMovieKey = [](uint32_t key, std::vector<uint8_t>* bytes) {
            if (key != 0x1DC029A0) return false;
            *bytes = *g_entry;
            return true;
        };
        wiring.openMovieSound = [](uint32_t rate, uint32_t channels) -> ENG_MovieSound* {
            if (rate != 8000 || channels != 2) return nullptr;
            g_sound = new FakeSound;
            return g_sound;
        };
        wiring.resumeEmptyRenderLoop = [] { g_loop.push_back("resume"); };
        wiring.pauseEmptyRenderLoop = [] { g_loop.push_back("pause"); };
        ENG_SetWiring(&wiring);
        g_time = 5.0;
    }
    ~KeyedMovie() { ENG_SetWiring(nullptr); }
};

double Clock() { return g_time.load(); }
bool TopsUp(const FakeSound& s) { return s.queued >= 16000; }
void Later(double seconds) { g_time = g_time.load() + seconds; }

TEST(MoviePlayer, AMovieByKeyPlaysTheLoadersBytesWithItsSoundQueuedAheadAroundTheEmptyRenderLoop) {
    // Three seconds of sound at 8 kHz, more than the two queued ahead.
    constexpr int kTrack = 24000;
    KeyedMovie fixture(Movie(3, true, kTrack));
    ENG_MoviePlayer player(&Clock);

    ENG_Movie* none = player.OpenByKey(0x1DC0299F, 0x111, -1);
    EXPECT_TRUE(none->finished) << "a key without data ends at once";
    EXPECT_TRUE(g_loop.empty()) << "nothing to open";

    ENG_Movie* logo = player.OpenByKey(0x1DC029A0, 0x111, -1);
    ASSERT_FALSE(logo->finished);
    EXPECT_EQ(logo->picture.planes[0][0], 30);
    EXPECT_EQ(g_loop, (std::vector<std::string>{"resume", "pause"})) << "resumed while the movie opens";
    ASSERT_NE(logo->sound, nullptr);
    FakeSound& sound = *g_sound;
    EXPECT_GE(sound.QueuedFrames(), 16000u) << "two seconds ahead before the first picture shows";
    EXPECT_LT(sound.QueuedFrames(), uint32_t(kTrack));
    EXPECT_TRUE(sound.InOrder(0, sound.HeardFrames(), 0, kTrack));

    // 0.1 s played: the queue is topped up again.
    ASSERT_TRUE(sound.Play(800));
    Later(0.1);
    player.Reap();
    EXPECT_EQ(logo->picture.planes[0][0], 80);
    EXPECT_TRUE(sound.WaitUntil(TopsUp));

    // Paused ten seconds: nothing is fed meanwhile, and the time does not
    // count against the sound.
    player.Pause(logo, true);
    EXPECT_TRUE(sound.paused);
    Later(10.0);
    player.Pause(logo, false);
    EXPECT_FALSE(sound.paused);
    ASSERT_TRUE(sound.Play(800));
    Later(0.1);
    EXPECT_TRUE(sound.WaitUntil(TopsUp));
    EXPECT_EQ(sound.fedWhilePaused, 0);
    EXPECT_TRUE(sound.InOrder(0, sound.HeardFrames(), 0, kTrack)) << "nothing skipped over the pause";

    // Looping: the sound runs on from its start.
    player.SetLooping(logo, true);
    for (int turn = 0; turn < 4; ++turn) {
        ASSERT_TRUE(sound.Play(sound.QueuedFrames()));
        ASSERT_TRUE(sound.WaitUntil(TopsUp)) << turn;
    }
    ASSERT_GT(sound.HeardFrames(), size_t(kTrack) + 100);
    EXPECT_TRUE(sound.InOrder(0, sound.HeardFrames(), 0, kTrack));

    player.SetLooping(logo, false);
    g_loop.clear();
    Later(1.0);
    player.Reap();
    player.Reap();
    EXPECT_EQ(player.Current(), nullptr) << "past its last picture";
    EXPECT_EQ(g_loop, (std::vector<std::string>{"pause"})) << "its playback ended";
}

TEST(MoviePlayer, AFrameLongerThanTheSoundQueuedAheadLeavesTheVoiceFedInStepWithTheClock) {
    // Ten seconds of sound; the program's frame stalls for four (no reap).
    constexpr int kTrack = 80000;
    KeyedMovie fixture(Movie(3, true, kTrack));
    ENG_MoviePlayer player(&Clock);
    player.OpenByKey(0x1DC029A0, 0x111, -1);
    ASSERT_NE(g_sound, nullptr);
    FakeSound& sound = *g_sound;
    for (int step = 0; step < 40; ++step) {
        ASSERT_TRUE(sound.Play(800)) << "the voice ran dry at " << step * 0.1 << " s";
        Later(0.1);
        ASSERT_TRUE(sound.WaitUntil(TopsUp)) << "not fed at " << step * 0.1 << " s";
    }
    EXPECT_TRUE(sound.InOrder(0, sound.HeardFrames(), 0, kTrack)) << "at the clock's pace nothing is skipped";

    // The feed itself held up inside the output while the voice plays its
    // queue dry and a second of silence more: the sound goes on where the
    // clock is, not where it stopped.
    const uint32_t queued = sound.QueuedFrames();
    const size_t before = sound.HeardFrames();
    sound.Hold(true);
    ASSERT_TRUE(sound.Play(queued));
    Later(queued / 8000.0);
    ASSERT_TRUE(sound.WaitUntil([](const FakeSound& s) { return s.holding; }));
    Later(1.0);
    sound.Hold(false);
    ASSERT_TRUE(sound.WaitUntil(TopsUp));
    // What was held sounds first, then the frame the clock reaches after
    // it: a second on from the end of what was held.
    const uint32_t held = sound.heldFrames;
    EXPECT_TRUE(sound.InOrder(before, held, int(before), kTrack));
    const size_t after = before + held;
    const int due = int(after) + 8000;
    int next = 0;
    {
        std::lock_guard<std::mutex> g(sound.lock);
        ASSERT_GT(sound.heard.size() / 2, after);
        next = uint16_t(sound.heard[2 * after]);  // the frame's number: below 65,536 here
    }
    EXPECT_NEAR(next, due, 2) << "the second the clock passed is not heard late";
    EXPECT_TRUE(sound.InOrder(after, sound.HeardFrames() - after, next, kTrack));
}

}  // namespace keyed

}  // namespace
