// The game program's sound, heard where SDL's disk audio driver writes it:
// the demo character's track sounds its 1 kHz tone through the sound
// system's XAudio2 output.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

struct Heard {
    double peak = 0.0;
    double frequency = 0.0;
};

// The loudest stretch of channel c: its peak and its rate of upward zero
// crossings while the sound is above a tenth of its peak.
Heard Listen(const std::vector<float>& x, uint32_t c) {
    Heard h;
    const size_t frames = x.size() / 2;
    for (size_t i = 0; i < frames; ++i) h.peak = std::max(h.peak, double(std::fabs(x[i * 2 + c])));
    if (h.peak < 1e-3) return h;
    size_t first = 0, last = 0;
    int n = 0;
    for (size_t i = 1; i < frames; ++i) {
        if (std::fabs(x[i * 2 + c]) < h.peak * 0.1 && std::fabs(x[(i - 1) * 2 + c]) < h.peak * 0.1) continue;
        if (x[(i - 1) * 2 + c] < 0 && x[i * 2 + c] >= 0) {
            if (n == 0) first = i;
            last = i;
            ++n;
        }
    }
    if (n > 1) h.frequency = double(n - 1) * 48000.0 / double(last - first);
    return h;
}

// Runs the demo with the disk driver until `seconds` of stereo float
// samples are written; the samples, or none when the program did not get
// there.
std::vector<float> RunAndRecord(const std::vector<std::string>& options, double seconds, std::string* log) {
    qeltest::TempDir dir;
    qeltest::XServer x;
    if (!dir.Valid() || !qeltest::InstallDemoProgram(dir, QEL_STANDALONE_PATH) || !x.Start(dir.Path(), 1280, 800))
        return {};
    std::ofstream(dir / "lsan.txt") << "leak:libSDL2\n";
    char wol[16];
    std::snprintf(wol, sizeof wol, "0x%08X", qeltest::demo::kStartList);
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
    const auto bytes = uintmax_t(seconds * 48000 * 2 * sizeof(float));
    const bool written = qeltest::PollFor(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(audio, ec) >= bytes && !ec;
        },
        std::chrono::seconds(120));
    kill(pid, SIGTERM);
    const auto code = qeltest::WaitProcess(pid, std::chrono::seconds(60));
    if (!code) qeltest::StopProcess(pid);
    *log = ReadAll(dir / "program.txt");
    if (!written || code != 0) return {};
    std::vector<float> s = ReadSamples(audio);
    s.resize(std::min<size_t>(s.size(), size_t(bytes / sizeof(float))));
    return s;
}

TEST(SoundProgram, TheCharactersTrackSoundsItsToneThroughTheMixer) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({}, 6.0, &log);
    ASSERT_FALSE(s.empty()) << log;
    // The tone is half of full scale, centred: -301 on each of two speakers.
    const double expected = 0.5 * SND_MillibelsToLinear(-301);
    for (uint32_t c = 0; c < 2; ++c) {
        const Heard h = Listen(s, c);
        EXPECT_NEAR(h.peak, expected, 0.02) << "channel " << c << "\n" << log;
        EXPECT_NEAR(h.frequency, 1000.0, 10.0) << "channel " << c;
    }
}

TEST(SoundProgram, SoundmuteKeepsTheOutputSilent) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const std::vector<float> s = RunAndRecord({"-soundmute"}, 6.0, &log);
    ASSERT_FALSE(s.empty()) << log;
    EXPECT_LT(Listen(s, 0).peak, 1e-4) << log;
    EXPECT_LT(Listen(s, 1).peak, 1e-4);
}

}  // namespace
