// The game program's sound, heard where SDL's disk audio driver writes it:
// the demo character's track sounds its 1 kHz tone through the sound
// system's XAudio2 output.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kernel/Frame.h"
#include "sound/system/Levels.h"
#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/PollFor.h"
#include "testing/TempDir.h"
#include "testing/XScreen.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<float> ReadSamples(const std::string& path) {
    const std::string bytes = ReadAll(path);
    std::vector<float> s(bytes.size() / sizeof(float));
    std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
    return s;
}

// The amplitude of a sine at the frequency in a window of channel c
// (Goertzel; the window holds whole periods).
double Amplitude(const std::vector<float>& x, uint32_t c, size_t from, size_t frames, double frequency) {
    const double w = 2.0 * M_PI * frequency / 48000.0, k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + frames; ++i) {
        const double s0 = x[i * 2 + c] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / double(frames);
}

double Peak(const std::vector<float>& x) {
    double p = 0;
    for (float v : x) p = std::max(p, double(std::fabs(v)));
    return p;
}

struct Heard {
    double tone = 0;  // the 1 kHz amplitude while the tone sounds
    double music300 = 0;
    double music700 = 0;
};

// The typical amplitude of the windows where a frequency sounds: the
// median of those above a quarter of the loudest. A window where a sound
// starts or stops mid-way (and leaks into the other bins) is one of few,
// and a slow frame can put the music's start anywhere in the tone.
double Sounding(std::vector<double> amplitudes) {
    const double loudest = amplitudes.empty() ? 0 : *std::max_element(amplitudes.begin(), amplitudes.end());
    std::erase_if(amplitudes, [&](double a) { return a < 0.25 * loudest; });
    if (amplitudes.empty()) return 0;
    std::nth_element(amplitudes.begin(), amplitudes.begin() + amplitudes.size() / 2, amplitudes.end());
    return amplitudes[amplitudes.size() / 2];
}

// Windows of 0.1 s (whole periods of every frequency the demo plays).
Heard Listen(const std::vector<float>& x, uint32_t c) {
    constexpr size_t kWindow = 4800;
    std::vector<double> tone, music300, music700;
    for (size_t at = 0; at + kWindow <= x.size() / 2; at += kWindow) {
        tone.push_back(Amplitude(x, c, at, kWindow, 1000));
        music300.push_back(Amplitude(x, c, at, kWindow, 300));
        music700.push_back(Amplitude(x, c, at, kWindow, 700));
    }
    return {Sounding(tone), Sounding(music300), Sounding(music700)};
}

// What a recording waits for: the log to show `text` `times` times, then
// `frames` more frames of the demo's script, then `seconds` more samples
// for what those frames started to play out. Tracks, scripts and fades run
// on world time, which a busy machine's slow frames stretch past any fixed
// length of audio.
struct LogMark {
    const char* text = nullptr;
    size_t times = 1;
    size_t frames = 0;
    double seconds = 0;
};
constexpr const char* kScriptFrame = "received, frame";
// Logged in the frame the start world's two-second cycles begin, the
// character's among them.
constexpr const char* kCycle = "demo event track: cycle begins";
constexpr double kCycleStep = 2.0 / 40;  // the character's cycle: 40 steps in two seconds

// Frames enough for this much world time at any frame rate: each counts
// the time since the one before, and they come at most DefaultCap a second.
size_t FramesFor(double worldSeconds) {
    return size_t(std::ceil(worldSeconds * ENG_FramePacer::DefaultCap)) + 1;
}

// The cycle's first step starts most of the character's sounds, which then
// play out on the sound system's time: its first frame, two more, and
// three seconds.
const LogMark kCycleSounds{kCycle, 1, 2, 3.0};

size_t Occurrences(const std::string& log, const char* text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// Runs the demo with the disk driver until the log shows `mark` (counted
// once the main loop runs); the stereo float samples from the file's start,
// or none when the program did not get there (the log then starts with
// what was awaited). `frameSamples` gets, for each script frame, how many
// samples the file held when its line was first seen: a frame's sounds
// start no later than the next frame's line and the output's latency.
std::vector<float> RunAndRecord(const std::vector<std::string>& options, LogMark mark, std::string* log,
                                uint32_t worldList = qeltest::demo::kStartList,
                                std::vector<size_t>* frameSamples = nullptr) {
    qeltest::TempDir dir;
    qeltest::XServer x;
    if (!dir.Valid() || !qeltest::InstallDemoProgram(dir, QEL_STANDALONE_PATH) || !x.Start(dir.Path(), 1280, 800))
        return {};
    std::ofstream(dir / "lsan.txt") << "leak:libSDL2\n";
    char wol[16];
    std::snprintf(wol, sizeof wol, "0x%08X", worldList);
    std::vector<std::string> args = {dir / "QelStandalone", "Data", "-wol", wol};
    args.insert(args.end(), options.begin(), options.end());
    const std::string audio = dir / "audio.raw";
    const pid_t pid = qeltest::SpawnProcess(
        args,
        {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio,
         "XDG_DATA_HOME=" + dir / "data", "XDG_CONFIG_HOME=" + dir / "config", "XDG_CACHE_HOME=" + dir / "cache",
         "LSAN_OPTIONS=suppressions=" + dir / "lsan.txt"},
        dir / "program.txt");
    if (pid <= 0) return {};
    std::optional<size_t> markedFrames;
    std::optional<uintmax_t> bytes;
    uintmax_t size = 0;
    const bool written = qeltest::PollFor(
        [&] {
            const std::string text = ReadAll(dir / "program.txt");
            std::error_code ec;
            size = std::filesystem::file_size(audio, ec);
            if (ec) return false;
            if (frameSamples)
                for (size_t n = Occurrences(text, kScriptFrame); frameSamples->size() < n;)
                    frameSamples->push_back(size_t(size / 8));
            if (text.find("main loop started") == std::string::npos) return false;
            if (!markedFrames) {
                if (Occurrences(text, mark.text) < mark.times) return false;
                markedFrames = Occurrences(text, kScriptFrame) + mark.frames;
            }
            if (!bytes) {
                if (Occurrences(text, kScriptFrame) < *markedFrames) return false;
                bytes = size / 8 * 8 + uintmax_t(mark.seconds * 48000 * 2 * sizeof(float));
            }
            return size >= *bytes;
        },
        std::chrono::seconds(240));
    kill(pid, SIGTERM);
    const auto code = qeltest::WaitProcess(pid, std::chrono::seconds(60));
    if (!code) qeltest::StopProcess(pid);
    *log = ReadAll(dir / "program.txt");
    if (!written) {
        char awaited[320];
        std::snprintf(awaited, sizeof awaited,
                      "awaited \"%s\" %zu times, then %zu script frames, then %.1f s of samples; the log shows it %zu "
                      "times and %zu script frames, the driver wrote %.1f s\n",
                      mark.text, mark.times, mark.frames, mark.seconds, Occurrences(*log, mark.text),
                      Occurrences(*log, kScriptFrame), double(size) / (48000 * 2 * sizeof(float)));
        *log = awaited + *log;
    }
    if (!written || code != 0) return {};
    std::vector<float> s = ReadSamples(audio);
    s.resize(std::min<size_t>(s.size(), size_t(*bytes / sizeof(float))));
    return s;
}

TEST(SoundProgram, TheCharactersTrackSoundsItsToneAndItsMusicThroughTheMixer) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({}, kCycleSounds, &log);
    ASSERT_FALSE(s.empty()) << log;
    // Both sounds are centred: -301 on each of two speakers. The tone is at
    // half of full scale, its descriptor's -300 and its group's -300 below;
    // the music's two streams (0.3 each) reach both speakers, as a stereo
    // sound without channel states does, its group's -200 below.
    const double centre = SND_MillibelsToLinear(-301);
    for (uint32_t c = 0; c < 2; ++c) {
        const Heard h = Listen(s, c);
        EXPECT_NEAR(h.tone, 0.5 * centre * SND_MillibelsToLinear(-600), 0.015) << "channel " << c << "\n" << log;
        EXPECT_NEAR(h.music300, 0.3 * centre * SND_MillibelsToLinear(-200), 0.02) << "channel " << c;
        EXPECT_NEAR(h.music700, 0.3 * centre * SND_MillibelsToLinear(-200), 0.02) << "channel " << c;
    }
}

// The 440 Hz amplitude of channel c in 50 ms windows (22 periods), 10 ms apart.
std::vector<double> Windows440(const std::vector<float>& s, uint32_t c) {
    constexpr size_t kWindow = 2400, kStep = 480;
    std::vector<double> a;
    for (size_t at = 0; at + kWindow <= s.size() / 2; at += kStep) a.push_back(Amplitude(s, c, at, kWindow, 440));
    return a;
}

// The loudest window of each 250 ms burst from the tone's onset: the tone,
// then what follows it every 250 ms (k = 0..3); none when there is no tone.
std::vector<double> Bursts(const std::vector<double>& a, double threshold) {
    size_t onset = 0;
    while (onset < a.size() && a[onset] < threshold) ++onset;
    std::vector<double> b;
    for (size_t k = 0; k < 4 && onset < a.size(); ++k) {
        double m = 0;
        for (size_t i = onset + 25 * k; i < std::min(a.size(), onset + 25 * k + 10); ++i) m = std::max(m, a[i]);
        b.push_back(m);
    }
    return b;
}

double Db(double x, double ref) { return 20.0 * std::log10(x / ref); }

// The echo demo's descriptor: a 100 ms 440 Hz tone at half of full scale,
// at -600 in group 7 (level -300), whose group insert echoes every 250 ms
// with feedback 0.5. The bus is mono and reaches both speakers whole.
TEST(SoundProgram, TheDescriptorsToneEchoesThroughItsGroupInsert) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({}, kCycleSounds, &log);
    ASSERT_FALSE(s.empty()) << log;
    const double expected = 0.5 * SND_MillibelsToLinear(-900);
    for (uint32_t c = 0; c < 2; ++c) {
        const std::vector<double> a = Windows440(s, c);
        const std::vector<double> b = Bursts(a, 0.5 * expected);
        ASSERT_EQ(b.size(), 4u) << "channel " << c << ": no 440 Hz tone\n" << log;
        EXPECT_NEAR(Db(b[0], expected), 0.0, 0.5) << "channel " << c << " tone " << b[0];
        for (size_t k = 1; k < 4; ++k) EXPECT_NEAR(Db(b[k], b[k - 1] * 0.5), 0.0, 0.5) << "channel " << c << " echo " << k;
    }
}

// The output-bus demo's tone through bus 1, whose echo is the average of
// snapshot A's block (100 ms, feedback 0.2) and B's (350 ms, 0.7) weighed by
// their fade factors 0.25 and 1: every 300 ms at 0.6 of the level before.
// Unweighted they would give 225 ms at 0.45; either block alone 100 or
// 350 ms; a bus without its effect no repeat at all.
TEST(SoundProgram, TheBusEchoesTheSnapshotsBlocksAveragedByTheirFadeFactors) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    namespace demo = qeltest::demo;
    std::string log;
    // The tone two steps into the cycle, and its repeats.
    const std::vector<float> s = RunAndRecord({}, {kCycle, 1, FramesFor(2 * kCycleStep) + 1, 2.0}, &log);
    ASSERT_FALSE(s.empty()) << log;
    const double wA = demo::kBusFadeA / (demo::kBusFadeA + 1.0), wB = 1.0 / (demo::kBusFadeA + 1.0);
    const double delay = wA * demo::kBusEchoDelay[0] + wB * demo::kBusEchoDelay[1];
    const double feedback = wA * demo::kBusEchoFeedback[0] + wB * demo::kBusEchoFeedback[1];
    ASSERT_NEAR(delay, 0.3, 1e-6);
    ASSERT_NEAR(feedback, 0.6, 1e-6);
    // 50 ms windows (230 periods), 10 ms apart.
    constexpr size_t kWindow = 2400, kStep = 480;
    const size_t every = size_t(delay * 100 + 0.5);
    for (uint32_t c = 0; c < 2; ++c) {
        std::vector<double> a;
        for (size_t at = 0; at + kWindow <= s.size() / 2; at += kStep) a.push_back(Amplitude(s, c, at, kWindow, demo::kBusToneHz));
        const double loudest = a.empty() ? 0 : *std::max_element(a.begin(), a.end());
        ASSERT_GT(loudest, 0.5 * demo::kBusToneLevel) << "channel " << c << ": no " << demo::kBusToneHz << " Hz tone\n"
                                                      << log;
        size_t onset = 0;
        while (a[onset] < 0.5 * loudest) ++onset;
        auto most = [&](size_t from, size_t to) {
            double m = 0;
            for (size_t i = from; i < std::min(to, a.size()); ++i) m = std::max(m, a[i]);
            return m;
        };
        // The tone, then each repeat around its time.
        std::vector<double> b;
        for (size_t k = 0; k < 4; ++k) b.push_back(most(onset + every * k, onset + every * k + 10));
        ASSERT_LT(onset + every * 3 + 10, a.size()) << "channel " << c << ": the recording ends too soon";
        for (size_t k = 1; k < 4; ++k)
            EXPECT_NEAR(Db(b[k], b[k - 1] * feedback), 0.0, 0.5) << "channel " << c << " repeat " << k << ": " << b[k]
                                                                 << " after " << b[k - 1];
        // Quiet between the tone's end and the first repeat, where the
        // unweighted or either single block would repeat.
        EXPECT_LT(most(onset + 15, onset + every - 5), 0.05 * b[0]) << "channel " << c;
    }
}

// The DirectSound output has no EAX slot for the insert (no hardware 3-D
// buffers): the tone plays dry, at the level descriptor, group and the
// centred pan give.
TEST(SoundProgram, TheDirectSoundOutputPlaysTheDescriptorsToneWithoutEcho) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({"-cfg-define", "DEMO_DSOUND"}, kCycleSounds, &log);
    ASSERT_FALSE(s.empty()) << log;
    const double expected = 0.5 * SND_MillibelsToLinear(-900 - 301);
    for (uint32_t c = 0; c < 2; ++c) {
        const std::vector<double> b = Bursts(Windows440(s, c), 0.5 * expected);
        ASSERT_EQ(b.size(), 4u) << "channel " << c << ": no 440 Hz tone\n" << log;
        EXPECT_NEAR(Db(b[0], expected), 0.0, 0.5) << "channel " << c << " tone " << b[0] << "\n" << log;
        EXPECT_LT(b[1], 0.02 * b[0]) << "channel " << c << ": no echo";
    }
}

TEST(SoundProgram, TheDirectSoundOutputSoundsTheToneAtTheSameLevel) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({"-cfg-define", "DEMO_DSOUND"}, kCycleSounds, &log);
    ASSERT_FALSE(s.empty()) << log;
    const double centre = SND_MillibelsToLinear(-301);
    const double music = 0.3 * centre * SND_MillibelsToLinear(-200);
    for (uint32_t c = 0; c < 2; ++c) {
        const Heard h = Listen(s, c);
        EXPECT_NEAR(h.tone, 0.5 * centre * SND_MillibelsToLinear(-600), 0.015) << "channel " << c << "\n" << log;
        // The music streams through per-channel rings of about 1 s the
        // timer refills: both streams sound, centred, for the file's whole
        // 2 s in one span (a ring left unfilled stops after its first 1 s,
        // or repeats it). The demo's next cycle may start it again later in
        // the recording: only its first span counts.
        EXPECT_NEAR(h.music300, music, 0.02) << "channel " << c << "\n" << log;
        EXPECT_NEAR(h.music700, music, 0.02) << "channel " << c;
        for (double hz : {300.0, 700.0}) {
            size_t windows = 0;
            bool started = false, ended = false;
            for (size_t at = 0; at + 4800 <= s.size() / 2 && !ended; at += 4800) {
                const bool on = Amplitude(s, c, at, 4800, hz) >= 0.5 * music;
                windows += on;
                ended = started && !on;
                started = started || on;
            }
            EXPECT_TRUE(ended) << "channel " << c << " " << hz << " Hz: the recording ends inside the music";
            EXPECT_NEAR(double(windows), 20.0, 1.5) << "channel " << c << " " << hz << " Hz";
        }
    }
}

// The sequence demo: a switch container picks a descriptor of mode 5 that
// plays its 1800 Hz intro, its 2400 Hz loop region twice and its 3000 Hz
// outro, 100 ms each at 0.4, centred in the top group. A second start in
// the same frame is refused by the descriptor's category: each part sounds
// once.
// Each part starts in the frame after the last ended: the recording runs
// for a frame per part past the intro's wait.
TEST(SoundProgram, TheSequenceContainerPlaysIntroLoopTwiceAndOutroOnce) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({}, {kCycle, 1, 12, 3.0}, &log);
    ASSERT_FALSE(s.empty()) << log;
    const double expected = 0.4 * SND_MillibelsToLinear(-301);
    constexpr size_t kWindow = 480;  // 10 ms: whole periods of each part
    const double parts[3] = {1800, 2400, 3000};
    const size_t windows[3] = {10, 20, 10};
    for (uint32_t c = 0; c < 2; ++c) {
        size_t first[3] = {};
        for (int p = 0; p < 3; ++p) {
            std::vector<double> heard;
            for (size_t at = 0; at + kWindow <= s.size() / 2; at += kWindow) {
                const double a = Amplitude(s, c, at, kWindow, parts[p]);
                if (a < 0.5 * expected) continue;
                if (heard.empty()) first[p] = at;
                heard.push_back(a);
            }
            // A part's edges may split two windows: one more or one less each.
            EXPECT_NEAR(double(heard.size()), double(windows[p]), 2.0) << "channel " << c << " " << parts[p] << " Hz\n" << log;
            if (heard.empty()) continue;
            std::nth_element(heard.begin(), heard.begin() + heard.size() / 2, heard.end());
            EXPECT_NEAR(heard[heard.size() / 2], expected, 0.02) << "channel " << c << " " << parts[p] << " Hz";
        }
        EXPECT_LT(first[0], first[1]) << "channel " << c;
        EXPECT_LT(first[1], first[2]) << "channel " << c;
    }
}

// The 10 ms windows (whole periods of every tone these demos play) of
// channel c where a tone sounds at half its level or more.
constexpr size_t kSpanWindow = 480;
struct ToneSpan {
    std::vector<double> amplitudes;
    size_t first = 0, last = 0;  // frames of the first and the last window
};
ToneSpan HeardSpan(const std::vector<float>& s, uint32_t c, double frequency, double level) {
    ToneSpan span;
    for (size_t at = 0; at + kSpanWindow <= s.size() / 2; at += kSpanWindow) {
        const double a = Amplitude(s, c, at, kSpanWindow, frequency);
        if (a < 0.5 * level) continue;
        if (span.amplitudes.empty()) span.first = at;
        span.last = at;
        span.amplitudes.push_back(a);
    }
    return span;
}

double Median(std::vector<double> x) {
    std::nth_element(x.begin(), x.begin() + std::ptrdiff_t(x.size() / 2), x.end());
    return x[x.size() / 2];
}

// Three tones on channel c, each heard in `windows[k]` windows (its edges
// may split a window: one more or one less each) at the level, and each
// beginning as the one before ends, or `gaps[k]` frames of silence after
// it: no other gap, no overlap. Their spans.
std::vector<ToneSpan> ExpectBackToBack(const std::vector<float>& s, uint32_t c, const double* hz, const double* windows,
                                       double level, const std::string& log, const size_t* gaps = nullptr) {
    std::vector<ToneSpan> spans;
    for (size_t k = 0; k < 3; ++k) {
        spans.push_back(HeardSpan(s, c, hz[k], level));
        const ToneSpan& t = spans.back();
        EXPECT_NEAR(double(t.amplitudes.size()), windows[k], 2.0) << "channel " << c << " tone " << k << "\n" << log;
        if (!t.amplitudes.empty()) {
            EXPECT_NEAR(Median(t.amplitudes), level, 0.02) << "channel " << c << " tone " << k;
        }
        if (k == 0) continue;
        const size_t gap = gaps ? gaps[k] : 0;
        // A gap's edges may split a window too.
        EXPECT_GE(t.first + (gap ? kSpanWindow : 0), spans[k - 1].last + gap) << "channel " << c << " tone " << k;
        EXPECT_LE(t.first, spans[k - 1].last + gap + 2 * kSpanWindow) << "channel " << c << " tone " << k << "\n" << log;
    }
    return spans;
}

// The streamed sequence demo: a descriptor of play mode 2 whose one
// streamed child plays its three streamed tones (9000, 9600 and 10200 Hz,
// 0.5 s each at 0.4, centred) from its segment lists, back to back but for
// the blank entry's silence before the last, on either output. Without the
// lists' reader the child plays its first tone alone. Beside it the
// sequence of resident tones plays its three back to back through its
// resident child.
TEST(SoundProgram, TheStreamedSequencePlaysItsThreeTonesInOrderOnBothOutputs) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const std::vector<std::string> outputs[] = {{}, {"-cfg-define", "DEMO_DSOUND"}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.empty() ? "XAudio2" : "DirectSound");
        std::string log;
        const std::vector<float> s = RunAndRecord(output, {kCycle, 1, 4, 2.5}, &log);
        ASSERT_FALSE(s.empty()) << log;
        const double expected = 0.4 * SND_MillibelsToLinear(-301);
        const double tones[3] = {9000.0, 9600.0, 10200.0}, windows[3] = {50, 50, 50};
        const size_t gaps[3] = {0, 0, size_t(std::lround(qeltest::demo::kStreamedSequenceBlankSeconds * 48000.0f))};
        // One stream: each tone follows the one before at once, the last
        // after the blank entry's silence.
        for (uint32_t c = 0; c < 2; ++c) ExpectBackToBack(s, c, tones, windows, expected, log, gaps);
        for (uint32_t c = 0; c < 2; ++c) {
            SCOPED_TRACE("resident");
            ExpectBackToBack(s, c, qeltest::demo::kResidentSequenceToneHz, windows, expected, log);
        }
    }
}

// The beat sequence demo: bar 0, bar 1 twice (the beat loop) and bar 2,
// one clock period each, centred, back to back: each bar's tone sounds for
// its whole length in one span and the next follows at once. The
// DirectSound output, which has no clock, plays the bars one after the
// other the same. The recording runs until the sequence says it is done.
TEST(SoundProgram, TheBeatSequencePlaysItsBarsInOrderWithoutGapsOnBothOutputs) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    namespace demo = qeltest::demo;
    const std::vector<std::string> outputs[] = {{}, {"-cfg-define", "DEMO_DSOUND"}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.empty() ? "XAudio2" : "DirectSound");
        std::string log;
        const std::vector<float> s = RunAndRecord(output, {"the beat sequence has played its 4 beats", 1, 0, 1.0}, &log);
        ASSERT_FALSE(s.empty()) << log;
        const double expected = demo::kBeatLevel * SND_MillibelsToLinear(-301);
        const double bar = double(demo::kBeatBarFrames) / kSpanWindow;
        const double windows[3] = {bar, 2 * bar, bar};
        for (uint32_t c = 0; c < 2; ++c) {
            const std::vector<ToneSpan> spans = ExpectBackToBack(s, c, demo::kBeatToneHz, windows, expected, log);
            // Each bar in one span: bar 1 and its loop with no gap between.
            for (size_t b = 0; b < 3; ++b)
                EXPECT_NEAR(double(spans[b].last - spans[b].first) / kSpanWindow + 1, windows[b], 2.0)
                    << "channel " << c << " bar " << b;
        }
    }
}

// The random cross-fade demo: entry 0 (11400 Hz) sounds alone at its
// level; entry 1 (12600 Hz) comes in, entry 0 is gone after the hand-over
// and entry 1 sounds on, rising along the curve as far as the frames while
// it sounds take it (to its level, when they span the 1 s hand-over). Each
// check holds at any frame rate: the timer and the curve run on the sound
// system's ticks, so with frames slower than the cross-fade (a world's
// first frames on a busy machine) the two may not overlap at all; the
// curve's mirror while both sound is the unit tests'.
TEST(SoundProgram, TheRandomCrossFadeHandsOverAlongItsCurve) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    namespace demo = qeltest::demo;
    std::string log;
    // Entry 0's wait, both entries' 3 s and the ticks between them.
    std::vector<size_t> frames;
    const std::vector<float> s = RunAndRecord({}, {kCycle, 1, 12, 9.0}, &log, demo::kStartList, &frames);
    ASSERT_FALSE(s.empty()) << log;
    const double level = demo::kCrossFadeLevel * SND_MillibelsToLinear(-301);
    constexpr size_t kWindow = 480;  // 10 ms: whole periods of both tones
    const size_t windows = s.size() / 2 / kWindow;
    for (uint32_t c = 0; c < 2; ++c) {
        std::vector<double> a(windows), b(windows);
        for (size_t w = 0; w < windows; ++w) {
            a[w] = Amplitude(s, c, w * kWindow, kWindow, demo::kCrossFadeToneHz[0]);
            b[w] = Amplitude(s, c, w * kWindow, kWindow, demo::kCrossFadeToneHz[1]);
        }
        auto db = [&](double x) { return 20.0 * std::log10(std::max(x, 1e-9) / level); };
        auto sounds = [&](const std::vector<double>& x, size_t w) { return x[w] > 0.01 * level; };
        // Where a tone sets in: three windows in a row above a share of its
        // level (another sound's click leaks into a single window of any
        // bin). Entry 0 above -20 dB; entry 1 above -40 dB, as it starts at
        // the curve's floor and stays there until the next tick, which a
        // slow frame may hold back past its end.
        auto setsIn = [&](const std::vector<double>& x, double share) {
            for (size_t w = 0; w + 2 < windows; ++w)
                if (x[w] > share * level && x[w + 1] > share * level && x[w + 2] > share * level) return w;
            return windows;
        };
        size_t firstA = setsIn(a, 0.1);
        const size_t firstB = setsIn(b, 0.01);
        // Back to the tone's first window above -40 dB.
        while (firstA > 0 && firstA < windows && sounds(a, firstA - 1)) --firstA;
        ASSERT_LT(firstA, windows) << "channel " << c << "\n" << log;
        ASSERT_LT(firstB, windows) << "channel " << c << ": entry 0 from window " << firstA << " of " << windows << "\n"
                                   << log;
        ASSERT_LT(firstA + 2, firstB) << "channel " << c << ": entry 0 first, alone (windows " << firstA << ", " << firstB << ")";
        size_t lastA = firstA;
        for (size_t w = firstA + 1; w < windows; ++w)
            if (sounds(a, w) && sounds(a, w - 1)) lastA = w;
        // Alone, after its first window (it may start mid-way), at its level:
        // until entry 1 comes in (two windows above -40 dB; it starts at the
        // curve's floor), or until it ends, whole, when no frame came to hand
        // over before its end.
        size_t startB = firstA;
        while (startB + 1 < firstB && !(sounds(b, startB) && sounds(b, startB + 1))) ++startB;
        size_t endA = firstA + 1;
        while (endA + 1 < windows && (sounds(a, endA) || sounds(a, endA + 1))) ++endA;
        if (endA < std::min(startB, lastA)) {
            EXPECT_GE(endA - firstA + 2, demo::kCrossFadeEntryFrames / kWindow)
                << "channel " << c << ": entry 0 ended at window " << endA << " before entry 1 came in at " << startB;
        }
        const size_t alone = std::min({startB, lastA, endA});
        // The windows off the level as spans, and the log once: a silence
        // there is read off what the program said (the focus, a stop).
        std::string off;
        for (size_t w = firstA + 1; w + 1 < alone; ++w) {
            if (std::fabs(db(a[w])) <= 0.5) continue;
            size_t to = w;
            while (to + 2 < alone && std::fabs(db(a[to + 1])) > 0.5) ++to;
            off += " " + std::to_string(w) + "-" + std::to_string(to) + " (" + std::to_string(int(db(a[w]))) + " dB";
            // What else sounds mid-span: a tone moved by a pitch change or a
            // stream's noise shows in the loudest 100 Hz bin.
            const size_t mid = (w + to) / 2;
            double loudestHz = 0, loudest = 0;
            for (double hz = 100; hz < 24000; hz += 100)
                if (const double v = Amplitude(s, c, mid * kWindow, kWindow, hz); v > loudest) {
                    loudest = v;
                    loudestHz = hz;
                }
            off += "; at " + std::to_string(mid) + " the loudest is " + std::to_string(int(loudestHz)) + " Hz at " +
                   std::to_string(int(db(loudest))) + " dB, entry 1 at " + std::to_string(int(db(b[mid]))) + " dB)";
            w = to;
        }
        // And when the script's frames came (in windows of the output) over
        // that time: a long frame shows as a gap.
        std::string seen;
        if (!off.empty())
            for (size_t at : frames)
                if (at / kWindow >= firstA && at / kWindow <= alone + 20)
                    seen += " " + std::to_string(at / kWindow);
        EXPECT_TRUE(off.empty()) << "channel " << c << ": entry 0 alone from window " << firstA << " to " << alone
                                 << ", off its level in" << off
                                 << "; script frames at windows" << seen << "\n"
                                 << log;
        // Gone after the hand-over, entry 1 outlasting it; entry 1 at its level
        // after (until, with no entry after it, the curve takes it down too).
        size_t lastB = firstB;
        for (size_t w = firstB + 1; w < windows; ++w)
            if (sounds(b, w) && sounds(b, w - 1)) lastB = w;
        EXPECT_LT(lastA + 3, lastB) << "channel " << c << ": entry 0 goes first";
        ASSERT_LT(lastA + 4, windows) << "channel " << c << ": entry 0 ends";
        std::string profile;
        for (size_t w = firstA; w < windows; w += 10)
            profile += std::to_string(w) + ":" + std::to_string(int(db(a[w]))) + "/" + std::to_string(int(db(b[w]))) + " ";
        // The frames whose ticks reached entry 1's samples after it set in
        // (less one, and the output's latency): at least this much of the
        // hand-over's world time.
        constexpr size_t kLatency = 9600;
        const size_t ticks = size_t(std::count_if(frames.begin(), frames.end(), [&](size_t at) {
            return at > firstB * kWindow && at + kLatency <= lastB * kWindow;
        }));
        constexpr double kHandOverSeconds = 1.0;
        const double handedOver =
            std::min(double(ticks > 0 ? ticks - 1 : 0) / ENG_FramePacer::DefaultCap / kHandOverSeconds, 1.0);
        const double loudest = db(*std::max_element(b.begin() + std::ptrdiff_t(lastA + 1), b.end()));
        const std::string where = "channel " + std::to_string(c) + " (entry 0 from window " + std::to_string(firstA) +
                                  " to " + std::to_string(lastA) + ", entry 1 from " + std::to_string(firstB) + ", " +
                                  std::to_string(ticks) + " frames in it; per 10 windows, entry 0 / entry 1 in dB: " +
                                  profile + ")";
        // Where it starts it was heard as much as 3 dB under the floor.
        EXPECT_GT(loudest, (demo::kCrossFadeFloorDb - 3.0) * (1.0 - handedOver) - 0.5) << where;
        EXPECT_LT(loudest, 0.5) << where;
    }
}

// The character's prefetch area names the streamed music in its bank list
// and microphone 100 as its reference, always within its near distance:
// its first step asks for that one sound, and never again.
TEST(SoundProgram, ThePrefetchAreaAsksForItsStreamedSoundOnce) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    // Ten of the area's steps after its first.
    RunAndRecord({}, {"a prefetch area asks", 1, 10, 0}, &log);
    const std::string line = "a prefetch area asks for the heads of 1 sounds";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("a prefetch area asks", at + 1), std::string::npos) << log;
}

// The XAudio2 output's stream player: the stream thread refills its clock
// once the clock's first buffer has started, at stream mode 0's size.
TEST(SoundProgram, TheStreamThreadRefillsTheStreamPlayersClock) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    RunAndRecord({}, {"the stream clock's first refill"}, &log);
    EXPECT_NE(log.find("the stream clock's first refill: 95616 samples"), std::string::npos) << log;
}

TEST(SoundProgram, SoundmuteKeepsTheOutputSilent) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({"-soundmute"}, {kCycle, 1, FramesFor(2 * kCycleStep) + 1, 2.0}, &log);
    ASSERT_FALSE(s.empty()) << log;
    EXPECT_LT(Peak(s), 1e-4) << log;
}

}  // namespace

// The start world's sound bank: its script plays entry 0 (a 660 Hz Vorbis
// tone at half of full scale, centred) on the bank's own object soon after
// the world starts, and stops it again: the tone sounds once, at its
// level, for no less than the script let it (world time runs behind the
// audio's on a slow machine, never ahead), and is silent at the end.
TEST(SoundProgram, TheSoundBanksScriptPlaysItsEntryAndStopsItAgain) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    // Past the stop, and a second of silence after it.
    const std::vector<float> s = RunAndRecord({}, {"snd stop ", 1, 2, 1.0}, &log);
    ASSERT_FALSE(s.empty()) << log;
    EXPECT_NE(log.find("snd play "), std::string::npos) << log;
    EXPECT_EQ(log.find("snd play 0\n"), std::string::npos) << "a handle, not 0:\n" << log;
    EXPECT_NE(log.find("snd stop 0\n"), std::string::npos) << log;
    constexpr size_t kWindow = 4800;  // 0.1 s: whole periods of 660 Hz and the demo's other tones
    const double expected = 0.5 * SND_MillibelsToLinear(-301);
    for (uint32_t c = 0; c < 2; ++c) {
        std::vector<double> a;
        for (size_t at = 0; at + kWindow <= s.size() / 2; at += kWindow)
            a.push_back(Amplitude(s, c, at, kWindow, qeltest::demo::kBankToneHz));
        size_t first = a.size(), last = 0, spans = 0;
        std::vector<double> heard;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] < 0.5 * expected) continue;
            if (i == 0 || a[i - 1] < 0.5 * expected) ++spans;
            first = std::min(first, i);
            last = i;
            heard.push_back(a[i]);
        }
        ASSERT_EQ(spans, 1u) << "channel " << c << ": the tone sounds once\n" << log;
        std::nth_element(heard.begin(), heard.begin() + heard.size() / 2, heard.end());
        EXPECT_NEAR(heard[heard.size() / 2], expected, 0.02) << "channel " << c;
        // A window at each edge may be cut.
        EXPECT_GE(double(last - first + 1) * 0.1, qeltest::demo::kBankPlayFor - 0.2) << "channel " << c;
        EXPECT_LT(last + 1, a.size()) << "channel " << c << ": still sounding at the end";
    }
}

// The start world's sound area: its listener stands a quarter of the way
// across the passage between two regions, so both regions' tones (half of
// full scale, centred) sound the whole run, cross-faded by the passage's
// progression: region A's at three quarters, region B's at one quarter.
TEST(SoundProgram, TheSoundAreaCrossFadesItsTwoRegionsByTheListenersProgression) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    // The tones sound from the world's first frames on.
    const std::vector<float> s = RunAndRecord({}, {kCycle, 1, 2, 3.0}, &log);
    ASSERT_FALSE(s.empty()) << log;
    const float r = qeltest::demo::kAreaProgression;
    const double expected[2] = {0.5 * SND_MillibelsToLinear(SND_LinearToMillibels(1 - r) - 301),
                                0.5 * SND_MillibelsToLinear(SND_LinearToMillibels(r) - 301)};
    constexpr size_t kWindow = 4800;
    for (uint32_t c = 0; c < 2; ++c) {
        double heard[2] = {};
        for (int k = 0; k < 2; ++k) {
            std::vector<double> a;
            for (size_t at = 0; at + kWindow <= s.size() / 2; at += kWindow)
                a.push_back(Amplitude(s, c, at, kWindow, qeltest::demo::kAreaToneHz[k]));
            heard[k] = Sounding(a);
            EXPECT_NEAR(heard[k], expected[k], 0.1 * expected[k]) << "channel " << c << " tone " << k << "\n" << log;
        }
        // The fade's two sides keep their ratio whatever else sounds.
        EXPECT_NEAR(20 * std::log10(heard[0] / heard[1]), 20 * std::log10(3.0), 0.5) << "channel " << c;
    }
}

// The start world's sound linker: its script starts entry A (1200 Hz),
// then moves to entry B (1500 Hz) through a transition taken at once: A
// sounds, then B, each at its level, and never both together; B fades in
// along the transition's curve.
TEST(SoundProgram, TheSoundLinkerMovesFromItsFirstEntryToItsSecond) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    // Past the move to B and ten frames of B's fade-in, however long the
    // frames take.
    const std::vector<float> s =
        RunAndRecord({}, {"snl start ", 2, 10, 2.0}, &log);
    ASSERT_FALSE(s.empty()) << log;
    EXPECT_NE(log.find("snl start "), std::string::npos) << log;
    EXPECT_EQ(log.find("snl start 0\n"), std::string::npos) << "a handle, not 0:\n" << log;
    const double expected = 0.5 * SND_MillibelsToLinear(-301);
    constexpr size_t kWindow = 4800;
    for (uint32_t c = 0; c < 2; ++c) {
        std::vector<double> a[2];
        for (int k = 0; k < 2; ++k)
            for (size_t at = 0; at + kWindow <= s.size() / 2; at += kWindow)
                a[k].push_back(Amplitude(s, c, at, kWindow, qeltest::demo::kLinkerToneHz[k]));
        // Each entry's first span (the script may start the linker again
        // later in the recording).
        size_t first[2] = {a[0].size(), a[1].size()}, last[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            std::vector<double> heard;
            for (size_t i = 0; i < a[k].size(); ++i) {
                if (a[k][i] < 0.5 * expected) {
                    if (!heard.empty()) break;
                    continue;
                }
                first[k] = std::min(first[k], i);
                last[k] = i;
                heard.push_back(a[k][i]);
            }
            ASSERT_FALSE(heard.empty()) << "channel " << c << " entry " << k << "\n" << log;
            // B fades in (below): its settled level is its loudest window.
            const double level = k == 1 ? *std::max_element(heard.begin(), heard.end())
                                        : (std::nth_element(heard.begin(), heard.begin() + heard.size() / 2, heard.end()),
                                           heard[heard.size() / 2]);
            EXPECT_NEAR(level, expected, 0.02) << "channel " << c << " entry " << k;
        }
        // The move may fall across two windows: the incoming entry starts
        // in the frame the outgoing one is told to end, which its voice
        // does at its next buffer.
        EXPECT_LE(last[0], first[1] + 1) << "channel " << c;
        EXPECT_LT(first[0], first[1]) << "channel " << c;
        // B fades in along its curve: A ends in window L or L + 1, so in
        // window L + 2 B sounds but well under its level, and from there it
        // only rises until its level (game frames may be far longer than a
        // window on a busy machine: the fade's steps are not timed here).
        const size_t l = last[0];
        ASSERT_LT(l + 2, first[1] + 1) << "channel " << c;
        auto db = [&](size_t i) { return 20 * std::log10(std::max(a[1][i], 1e-12) / expected); };
        EXPECT_LT(db(l + 2), -10.0) << "channel " << c << ": B is still fading in";
        EXPECT_GT(db(l + 2), -50.0) << "channel " << c << ": B sounds";
        for (size_t i = l + 3; i <= first[1]; ++i) EXPECT_GT(db(i), db(i - 1) - 1.0) << "channel " << c << " window " << i;
    }
}

// The linker's incoming entry carries a cue: the demo script, reading the
// marker row each frame, logs it once, with the entry's voice past it.
TEST(SoundProgram, TheLinkersIncomingEntryReportsItsCueToTheScriptAsItPassesIt) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({}, {"snl marker ", 1, 2, 0.0}, &log);
    ASSERT_FALSE(s.empty()) << log;
    EXPECT_EQ(Occurrences(log, "snl marker "), 1u) << log;
    const size_t at = log.find("snl marker 1 at ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(Occurrences(log.substr(0, at), "snl start "), 2u) << "after the move:\n" << log;
    // Read in the script frame after the sound frame that passed it: past
    // the cue, by as much as the frames took.
    const double seconds = std::atof(log.c_str() + at + std::strlen("snl marker 1 at "));
    EXPECT_GE(seconds, qeltest::demo::kLinkerMarkerAt) << log;
}

namespace {

// The first span of 0.1 s windows (whole periods of the demo's tones) in
// which a tone sounds at no less than half the level expected: its first
// and last windows (none: first == windows), its median level, and the
// number of windows.
struct Span {
    size_t first = 0, last = 0, windows = 0;
    double level = 0;
};
Span FirstSpan(const std::vector<float>& s, uint32_t c, double hz, double expected) {
    constexpr size_t kWindow = 4800;
    std::vector<double> a;
    for (size_t at = 0; at + kWindow <= s.size() / 2; at += kWindow) a.push_back(Amplitude(s, c, at, kWindow, hz));
    Span span;
    span.windows = a.size();
    while (span.first < a.size() && a[span.first] < 0.5 * expected) ++span.first;
    if (span.first == a.size()) return span;
    span.last = span.first;
    while (span.last + 1 < a.size() && a[span.last + 1] >= 0.5 * expected) ++span.last;
    span.level = Median(std::vector<double>(a.begin() + std::ptrdiff_t(span.first), a.begin() + std::ptrdiff_t(span.last) + 1));
    return span;
}

// Runs the start world on each output, XAudio2 and then DirectSound, until
// the mark, and checks what each recorded.
void OnBothOutputs(LogMark mark, const std::function<void(const std::vector<float>&, const std::string&)>& check) {
    const std::vector<std::string> outputs[] = {{}, {"-cfg-define", "DEMO_DSOUND"}};
    for (const std::vector<std::string>& output : outputs) {
        SCOPED_TRACE(output.empty() ? "XAudio2" : "DirectSound");
        std::string log;
        const std::vector<float> s = RunAndRecord(output, mark, &log);
        ASSERT_FALSE(s.empty()) << log;
        check(s, log);
    }
}

}  // namespace

// The character's cycle starts with a bank event playing entry 0 of its
// own bank (a tone at half of full scale, centred, far longer than it is
// let play) beside its track's 1 kHz tone, and stops it half a second of
// world time later: the first span starts with the 1 kHz tone, at its
// level, lasts no less than the event (world time runs behind the audio's
// on a slow machine, never ahead), and ends before the tone would.
// On both outputs: XAudio2, and DirectSound.
TEST(SoundProgram, TheCharactersBankEventPlaysItsBanksEntryAndStopsIt) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const std::vector<std::string> outputs[] = {{}, {"-cfg-define", "DEMO_DSOUND"}};
    for (const std::vector<std::string>& output : outputs) {
        SCOPED_TRACE(output.empty() ? "XAudio2" : "DirectSound");
        std::string log;
        // The whole first cycle, its stop ten steps in among its events.
        std::vector<size_t> frames;
        const std::vector<float> s = RunAndRecord(output, {kCycle, 2, 2, 1.0}, &log, qeltest::demo::kStartList, &frames);
        ASSERT_FALSE(s.empty()) << log;
        const double centre = SND_MillibelsToLinear(-301), expected = 0.5 * centre;
        for (uint32_t c = 0; c < 2; ++c) {
            const Span track = FirstSpan(s, c, 1000, 0.5 * centre * SND_MillibelsToLinear(-600));
            const Span span = FirstSpan(s, c, qeltest::demo::kEventBankToneHz, expected);
            ASSERT_LT(span.first, span.windows) << "channel " << c << ": never heard\n" << log;
            // Both start in one frame: the later no further than the output's
            // latency past the next frame's line (a busy machine's frame
            // lasts seconds of audio between the two starts).
            const size_t earlier = std::min(span.first, track.first), later = std::max(span.first, track.first);
            const auto next = std::upper_bound(frames.begin(), frames.end(), earlier * 4800);
            const size_t bound = std::max(earlier, next == frames.end() ? earlier : *next / 4800) + 2;
            EXPECT_LE(later, bound) << "channel " << c << ": with the track's tone (windows " << track.first << " and "
                                    << span.first << ")";
            EXPECT_NEAR(span.level, expected, 0.02) << "channel " << c;
            EXPECT_GE(double(span.last - span.first + 1) * 0.1, qeltest::demo::kEventBankPlayFor - 0.2)
                << "channel " << c;
            EXPECT_LT(span.last + 1, span.windows) << "channel " << c << ": the stop event stops it\n" << log;
        }
    }
}

// The actor world's actor plays its first action, whose timeline marker
// carries a sound-bank action: the marker's start plays the actor's bank
// tone (half of full scale, centred) on its arm's channel, its end stops it.
// The tone sounds at its level for about as long as the marker (world time
// runs behind the audio's on a slow machine, never ahead), and ends long
// before the tone would.
TEST(SoundProgram, AnActionsTimelineMarkerPlaysItsBankEntryAndStopsItAtItsEnd) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({}, {"actor cued t=", 1, 0, 1.0}, &log, qeltest::demo::kActorList);
    ASSERT_FALSE(s.empty()) << log;
    const double expected = 0.5 * SND_MillibelsToLinear(-301);
    for (uint32_t c = 0; c < 2; ++c) {
        const Span span = FirstSpan(s, c, qeltest::demo::kActorCueToneHz, expected);
        ASSERT_LT(span.first, span.windows) << "channel " << c << ": never heard\n" << log;
        EXPECT_NEAR(span.level, expected, 0.02) << "channel " << c;
        EXPECT_GE(double(span.last - span.first + 1) * 0.1, qeltest::demo::kActorCueFor - 0.2) << "channel " << c;
        EXPECT_LT(span.last + 1, span.windows) << "channel " << c << ": the marker's end stops it\n" << log;
    }
}

// The curve modifiers' tone, which the character's cycle plays once and
// attaches to the character after its start: it sounds at its written
// pitch times the pitch modifier's factor, at the distance curve's level
// for the character's distance from the microphone (centred, in the top
// group), from its first window. The written pitch is listened for only
// while the tone sounds: other demo tones lie near it.
TEST(SoundProgram, TheCurveModifiersSetTheTonesPitchAndItsLevelByDistance) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    namespace demo = qeltest::demo;
    const double hz = demo::kCurveToneHz * demo::kCurveTonePitch;
    const double db = demo::kCurveToneFarDb * std::min(demo::CurveToneDistance() / demo::kCurveToneFar, 1.0);
    const double expected = 0.5 * SND_MillibelsToLinear(-301) * std::pow(10.0, db / 20.0);
    OnBothOutputs(kCycleSounds, [&](const std::vector<float>& s, const std::string& log) {
        for (uint32_t c = 0; c < 2; ++c) {
            const Span span = FirstSpan(s, c, hz, expected);
            ASSERT_LT(span.first, span.windows) << "channel " << c << ": never heard\n" << log;
            EXPECT_NEAR(Db(span.level, expected), 0.0, 0.5) << "channel " << c << " level " << span.level;
            for (size_t w = span.first; w <= span.last; ++w) {
                const double first = Amplitude(s, c, w * 4800, 4800, hz);
                EXPECT_LT(first, expected * std::pow(10.0, 0.5 / 20.0) + 0.002) << "channel " << c << " window " << w;
                EXPECT_LT(Amplitude(s, c, w * 4800, 4800, demo::kCurveToneHz), 0.1 * expected)
                    << "channel " << c << " window " << w << ": the written pitch";
            }
        }
    });
}

namespace {

// The default rolloff: nothing to 20 units, then 1000 log10(20 / d) x 2.8205557.
int32_t DefaultRolloff(float d) { return d <= 20 ? 0 : SND_Nearest(1000.0f * SND_FastLog10(20.0f / d) * 2.8205557f); }

}  // namespace

// The placed channels' two banks start their two-channel tones as the
// world starts, each channel placed on its own: the first bank's on an
// object each, the second's by channel localizers (channel 1 between two
// objects ahead, pulled in to the nearer one's distance). Their pan
// modifier pans channel 0 (east of the microphone) to the right speaker
// alone and leaves channel 1 (ahead) centred (the pan law's -301 on each);
// their rolloff lowers each channel by its own distance, the near one not
// at all; the first's cone lowers both by where the microphone is off the
// sound's axis. On both outputs.
TEST(SoundProgram, TheBanksPlacedChannelsArePannedAndLoweredByTheirPlacesAndTheCone) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    namespace demo = qeltest::demo;
    // The cone: the microphone seen from the sound's place, against its
    // axis (x), between the inner and outer cosine: along the curve.
    const float* o = demo::kPlacedOwner;
    const float cosine = -o[0] / std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    const float b = (cosine - demo::kPlacedConeCos[0]) / (demo::kPlacedConeCos[1] - demo::kPlacedConeCos[0]);
    ASSERT_GT(b, 0.2f);
    ASSERT_LT(b, 0.8f);
    struct Bank {
        const double* hz;
        float distances[2];
        int32_t cone;
    };
    const Bank banks[] = {
        {demo::kPlacedToneHz,
         {demo::kPlacedChannelDistance[0], demo::kPlacedChannelDistance[1]},
         SND_Nearest(demo::kPlacedConeOuterDb * b * 100.0f)},
        {demo::kChannelLocalizedToneHz, {demo::kPlacedChannelDistance[0], demo::kChannelLocalizedNear}, 0},
    };
    ASSERT_LT(DefaultRolloff(banks[0].distances[1]), -1500) << "the far channel is well below the near one";
    OnBothOutputs(kCycleSounds, [&](const std::vector<float>& s, const std::string& log) {
        for (const Bank& bank : banks)
            for (uint32_t c = 0; c < 2; ++c)
                for (int ch = 0; ch < 2; ++ch) {
                    const double hz = bank.hz[ch];
                    // Channel 0 on the right speaker alone, channel 1 centred.
                    const int32_t pan = ch == 0 ? 0 : -301;
                    const double want =
                        ch == 0 && c == 0 ? 0.0 : 0.5 * SND_MillibelsToLinear(pan + DefaultRolloff(bank.distances[ch]) + bank.cone);
                    if (want == 0) {
                        double loudest = 0;
                        for (size_t at = 0; at + 4800 <= s.size() / 2; at += 4800)
                            loudest = std::max(loudest, Amplitude(s, c, at, 4800, hz));
                        EXPECT_LT(loudest, 0.005) << hz << " Hz, speaker " << c << ": panned away";
                        continue;
                    }
                    const Span span = FirstSpan(s, c, hz, want);
                    ASSERT_LT(span.first, span.windows) << hz << " Hz, speaker " << c << ": never heard\n" << log;
                    EXPECT_NEAR(Db(span.level, want), 0.0, 0.5) << hz << " Hz, speaker " << c << " level " << span.level;
                    EXPECT_GE(span.windows - span.first, 20u) << hz << " Hz, speaker " << c;
                    EXPECT_EQ(span.last + 1, span.windows) << hz << " Hz, speaker " << c << ": it plays on";
                }
    });
}

// The speaker-levels bank starts its two-channel tone as the world starts;
// its descriptor's speaker levels, the pan law off, give each channel the
// levels of its row on the speakers the settings reroute feeds 1 and 2 to
// (front left and right), and nothing else: a feed at -10000 leaves its
// speaker silent, and the back feeds have no speaker on a stereo output.
// On both outputs.
TEST(SoundProgram, TheSpeakerLevelsBankSoundsEachChannelOnItsFeedsSpeakersAlone) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    namespace demo = qeltest::demo;
    OnBothOutputs(kCycleSounds, [&](const std::vector<float>& s, const std::string& log) {
        for (uint32_t c = 0; c < 2; ++c)
            for (int ch = 0; ch < 2; ++ch) {
                const double hz = demo::kSpeakerLevelsToneHz[ch];
                const int32_t feed = demo::kSpeakerLevels[ch][c];
                if (feed <= -10000) {
                    double loudest = 0;
                    for (size_t at = 0; at + 4800 <= s.size() / 2; at += 4800)
                        loudest = std::max(loudest, Amplitude(s, c, at, 4800, hz));
                    EXPECT_LT(loudest, 0.005) << hz << " Hz, speaker " << c << ": its feed is off";
                    continue;
                }
                const double want = 0.5 * SND_MillibelsToLinear(feed);
                const Span span = FirstSpan(s, c, hz, want);
                ASSERT_LT(span.first, span.windows) << hz << " Hz, speaker " << c << ": never heard\n" << log;
                EXPECT_NEAR(Db(span.level, want), 0.0, 0.5) << hz << " Hz, speaker " << c << " level " << span.level;
                EXPECT_GE(span.windows - span.first, 20u) << hz << " Hz, speaker " << c;
                EXPECT_EQ(span.last + 1, span.windows) << hz << " Hz, speaker " << c << ": it plays on";
            }
    });
}

// The clustered sound: a step of world time apart its script registers
// three sources at microphone 0, moves the third away into a value without
// a sound, unregisters the second and third and stops it. Between two of
// its lines the recording holds what the change made: one source's own
// tone, then the crowd tone of two, louder by the gain per source for the
// third, back for two, then the own tone again, then silence. Each line's
// change sounds from the frame after it; a phase is measured from 0.3 s
// after the second frame line after it to the last before the next.
TEST(SoundProgram, TheClusteredSoundPlaysOneSourceAloneAndACrowdAsOneAtItsCentre) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    namespace demo = qeltest::demo;
    std::string log;
    std::vector<size_t> frames;
    const std::vector<float> s = RunAndRecord({}, {"clu stop", 1, 2, 1.0}, &log, demo::kStartList, &frames);
    ASSERT_FALSE(s.empty()) << log;
    EXPECT_EQ(log.find("clu play 0\n"), std::string::npos) << "a handle, not 0:\n" << log;
    // The system's own account of the grouping, in order.
    size_t at = 0;
    for (const char* counts : {"1 sources in 1 clusters", "2 sources in 1 clusters", "3 sources in 1 clusters",
                               "3 sources in 2 clusters", "1 sources in 1 clusters"}) {
        at = log.find(counts, at);
        ASSERT_NE(at, std::string::npos) << counts << "\n" << log;
    }
    // The sample counts when the frame lines around a line were seen: the
    // second after it (its change sounds by then), the last before it
    // (nothing of its change sounds yet).
    auto framesBefore = [&](const char* line) {
        const size_t p = log.find(line);
        EXPECT_NE(p, std::string::npos) << line;
        return Occurrences(log.substr(0, p), kScriptFrame);
    };
    auto after = [&](const char* line) {
        const size_t n = framesBefore(line) + 1;
        return n < frames.size() ? frames[n] : s.size() / 2;
    };
    auto before = [&](const char* line) {
        const size_t n = framesBefore(line);
        return n > 0 && n - 1 < frames.size() ? frames[n - 1] : 0;
    };
    const char* lines[] = {"clu add 0", "clu add 1", "clu add 2", "clu move", "clu remove", "clu stop"};
    const double level = demo::kClusterLevel * SND_MillibelsToLinear(-301);
    const double louder = level * std::pow(10.0, demo::kClusterGainPerSource / 20.0);
    // Per phase: the own tone's and the crowd tone's levels.
    const double expected[][2] = {{level, 0}, {0, level}, {0, louder}, {0, level}, {level, 0}, {0, 0}};
    constexpr size_t kWindow = 4800;
    for (size_t phase = 0; phase < std::size(expected); ++phase) {
        const size_t from = after(lines[phase]) + 14400;
        const size_t to = phase + 1 < std::size(lines) ? before(lines[phase + 1]) : s.size() / 2;
        ASSERT_GE(to, from + kWindow) << "phase " << phase << " is too short to hear\n" << log;
        for (uint32_t c = 0; c < 2; ++c)
            for (int tone = 0; tone < 2; ++tone) {
                std::vector<double> a;
                for (size_t w = from; w + kWindow <= to; w += kWindow)
                    a.push_back(Amplitude(s, c, w, kWindow, demo::kClusterToneHz[tone]));
                const double heard = Median(a), want = expected[phase][tone];
                if (want == 0)
                    EXPECT_LT(heard, 0.05 * level) << "phase " << phase << " channel " << c << " tone " << tone;
                else
                    EXPECT_NEAR(heard, want, 0.004) << "phase " << phase << " channel " << c << " tone " << tone;
            }
    }
}
