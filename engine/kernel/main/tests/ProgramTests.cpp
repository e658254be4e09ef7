// Whole runs of the game program as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/DemoData.h"
#include "testing/PollFor.h"
#include "testing/ScriptKeySample.h"
#include "testing/TempDir.h"
#include "testing/WorldBuilder.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1000;
    std::string output;  // stdout and stderr
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class ProgramRun : public ::testing::Test {
protected:
    // environment: further "NAME=value" words for the program.
    RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
        std::string cmd = "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME=" + Quote(home_.Path()) +
                          " XDG_CONFIG_HOME=" + Quote(home_ / "config");
        for (const std::string& e : environment) cmd += " " + Quote(e);
        cmd += " " + Quote(QEL_STANDALONE_PATH);
        for (const std::string& a : args) cmd += " " + Quote(a);
        std::string out = home_ / "output.txt";
        cmd += " >" + Quote(out) + " 2>&1 </dev/null";
        RunResult r;
        int status = std::system(cmd.c_str());
        if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        r.output = ReadAll(out);
        return r;
    }
    // The data folder argument is appended to the program's own folder.
    static std::string ArgumentFor(const std::string& folder) {
        return fs::relative(folder, fs::path(QEL_STANDALONE_PATH).parent_path()).string();
    }
    bool MakeDataFolder(const std::string& folder) {
        qeltest::ContainerBuilder common;
        common.AddText(0x00001234, "readme.txt", "hello");
        qeltest::DataFolderBuilder data(folder);
        data.DataInf("KernelTest", 1).Container(qeltest::kKindGeneric, 0, common);
        return data.Ok();
    }
    // The start world list of the demo data, as -wol takes it.
    static std::string DemoStartList() {
        char list[16];
        std::snprintf(list, sizeof list, "0x%08X", qeltest::demo::kStartList);
        return list;
    }
    // The demo data the run script hands the program, run from its start
    // world list for that many turns.
    RunResult RunDemo(int frames, const std::vector<std::string>& environment = {}) {
        EXPECT_TRUE(qeltest::WriteDemoData(data_ / "DemoData"));
        return Run({ArgumentFor(data_ / "DemoData"), "-wol", DemoStartList(), "-LimitFrame", std::to_string(frames)},
                   environment);
    }

    qeltest::TempDir home_;
    qeltest::TempDir data_;
};

TEST_F(ProgramRun, WithoutADataFolderItStopsWithAFatalError) {
    RunResult r = Run({});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.output.find("Fatal error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("You must specify a bigfile to load !"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_directory(home_ / "Corvane/Tolm")) << "the app-data folder comes first";
}

TEST_F(ProgramRun, AMissingDataFolderStopsWithAFatalError) {
    RunResult r = Run({ArgumentFor(data_ / "absent"), "-LimitFrame", "3"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.output.find("Error opening bigfile !"), std::string::npos) << r.output;
}

// The frames the program reports at the end of its main loop: how many the
// frame itself counted and the seconds they took; frames < 0 when the line
// is missing.
struct FrameReport {
    long frames = -1;
    double seconds = 0.0;
};
FrameReport ParseFrameReport(const std::string& output) {
    FrameReport r;
    const std::string marker = "[Kernel] ";
    for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) {
        long frames = 0;
        double seconds = 0.0;
        if (std::sscanf(output.c_str() + at + marker.size(), "%ld frames in %lf s", &frames, &seconds) == 2) {
            r.frames = frames;
            r.seconds = seconds;
        }
    }
    return r;
}

TEST_F(ProgramRun, ADataFolderRunsTheGivenNumberOfTurnsAsPacedFramesAndExitsCleanly) {
    ASSERT_TRUE(MakeDataFolder(data_ / "Data"));
    constexpr int kTurns = 6;
    RunResult r = Run({ArgumentFor(data_ / "Data"), "-LimitFrame", std::to_string(kTurns), "-frobnicate"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("main loop ended after 6 turns"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"-frobnicate\" ignored"), std::string::npos) << r.output;
    const FrameReport report = ParseFrameReport(r.output);
    EXPECT_EQ(report.frames, kTurns) << "every turn waits for its frame and runs it: " << r.output;
    // Frames start at least 1/30 s apart (the report rounds to milliseconds).
    EXPECT_GE(report.seconds, (kTurns - 1) / 30.0 - 0.001) << r.output;
}

TEST_F(ProgramRun, TheStartWorldListOrGroupNamedByWolOrWogIsLoadedBeforeTheMainLoop) {
    constexpr uint32_t kList = 0x03000001, kGroup = 0x04000001, kWorldA = 0x01000001, kWorldB = 0x01000002,
                       kObject = 0x02000001;
    qeltest::WorldFileLayout worldA;
    worldA.objects = {{kObject, 0}};
    qeltest::WorldFileLayout worldB;
    qeltest::ContainerBuilder common;
    common.Add(kList, "start.wol", qeltest::WorldListFile({{kWorldA, 0}, {kGroup, 3}}))
        .Add(kGroup, "more.wog", qeltest::WorldListFile({{kWorldB, 0}, {kWorldA, 0}}))
        .Add(kWorldA, "a.wor", qeltest::WorldFile(worldA))
        .Add(kWorldB, "b.wor", qeltest::WorldFile(worldB))
        .Add(kObject, "thing.obj", qeltest::ObjectFile({}))
        .Add(0x03000002, "absent.wol", qeltest::WorldListFile({{0x01000009, 0}}));
    qeltest::DataFolderBuilder data(data_ / "Worlds");
    data.DataInf("KernelWorlds").Container(qeltest::kKindGeneric, 0, common);
    ASSERT_TRUE(data.Ok());

    RunResult r = Run({ArgumentFor(data_ / "Worlds"), "-wol", "0x03000001", "-LimitFrame", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("start world list $k03000001: loaded, 2 world(s) started"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("[Kernel] components: none\n"), std::string::npos) << "no object carries one: " << r.output;
    EXPECT_NE(r.output.find("main loop ended after 3 turns"), std::string::npos) << r.output;
    EXPECT_EQ(ParseFrameReport(r.output).frames, 3) << r.output;

    r = Run({ArgumentFor(data_ / "Worlds"), "-wog", "04000001", "-LimitFrame", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("start world group $k04000001: loaded, 2 world(s) started"), std::string::npos)
        << r.output;

    r = Run({ArgumentFor(data_ / "Worlds"), "-wol", "0x01000001", "-LimitFrame", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("not loaded, 0 world(s) started"), std::string::npos)
        << "a world file is not a world list: " << r.output;

    // A list taken whose worlds all fail started nothing: not "loaded".
    r = Run({ArgumentFor(data_ / "Worlds"), "-wol", "0x03000002", "-LimitFrame", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("start world list $k03000002: nothing loaded, 0 world(s) started"), std::string::npos)
        << r.output;
}

// The demo data the run script hands the program: its start world's object
// carries one component of each engine type the world reader builds, each
// with the resources it loads, and the program runs its frames over them.
TEST_F(ProgramRun, TheDemoWorldLoadsAComponentOfEachEngineTypeAndRunsItsFrames) {
    RunResult r = RunDemo(4);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("start world list $k" + DemoStartList().substr(2) + ": loaded, 1 world(s) started"),
              std::string::npos)
        << r.output;
    // By type number: 0 (eight scripts, the cube's, the trail's and the recolouring one among them), 3 (the cube, the ramp, the character,
    // three posts, the sky, the board a UI movie is drawn on and the cube's panel), 4, 6 (and the character's skeleton), 7, 8, 9 (the sun and the shaft's spot light),
    // 10 (the fountain, the sparks, the cloud, the mesh particles, the stage sprites, the transfer, the trail's riders and the sheet sprites), 13 (and the character's), 18 (the lightning, the line, the flare and the lasso), 28, 31,
    // 36 (the zone pulling at the fountain), 37,
    // 24 (the view point above the cube), 22 (the sound bank, whose script is the ninth, the clustered
    // sound's, with its script, the character's, the two placed-channel
    // banks and the speaker-levels bank),
    // 39 (the trail), 40 (the world's render parameters), and the landscape's
    // grid manager (55), 56 (the menu).
    EXPECT_NE(r.output.find("[Kernel] components: SCR 12, VIS 9, GRP 1, SKL 2, TBL 1, TXT 1, LIG 2, PAR 10, EVE 2, EFF 4, SNK 6, SNF 1, VP 1, GG 1, LG 1, GZ 1, SP 1, TRG 2, RDP 1, SNL 1, TOLGDM 1, VSK 2, SDP 1\n"),
              std::string::npos)
        << r.output;
    // The script ran in each of the four frames: it counts them in one
    // variable and, through a procedure call, by twos in another.
    EXPECT_NE(r.output.find("[SCR] instance $k06000000 ends: frames = 4, counter = 8\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(ParseFrameReport(r.output).frames, 4) << r.output;
    // The recolouring script: the cube's colour is the stored one until the
    // renderer has applied the queued command, the new one a frame later.
    EXPECT_NE(r.output.find("vis colour before " + std::to_string(int32_t(qeltest::demo::kCubeInstanceColour)) + "\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("vis colour after " + std::to_string(int32_t(qeltest::demo::kCubeRecolour)) + "\n"),
              std::string::npos)
        << r.output;
}

// Everything the start world names is in the demo data and can still be
// read while it plays: no resource reported missing (but the start-up
// still, which the demo swaps in only on request), and the streamed music's
// head, read by key after the world's container has closed, comes whole.
TEST_F(ProgramRun, TheDemoWorldFindsEveryResourceItNamesWhileItPlays) {
    RunResult r = RunDemo(60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    char still[16];
    std::snprintf(still, sizeof still, "%08X", qeltest::demo::kStartStillKey);
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("cannot be opened") != std::string::npos && line.find(still) == std::string::npos)
            ADD_FAILURE() << line;
        EXPECT_EQ(line.find("came back short"), std::string::npos) << line;
    }
    EXPECT_NE(r.output.find("[Sound] a prefetch area asks for the heads of 1 sounds"), std::string::npos) << r.output;
}

// The demo's universe (the configuration's SCR_Universe) starts the start
// world list in the second frame when the command line named none, and
// loads nothing more when -wol did: the world's counting script runs once,
// from the frame its world started.
TEST_F(ProgramRun, TheDemoUniverseStartsTheStartListWhenTheCommandLineNamesNone) {
    ASSERT_TRUE(qeltest::WriteDemoData(data_ / "DemoData"));
    struct Case {
        bool wol;
        const char* ends;
    } cases[] = {{true, "frames = 6, counter = 12"}, {false, "frames = 4, counter = 8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wol ? "with -wol" : "without -wol");
        std::vector<std::string> args = {ArgumentFor(data_ / "DemoData"), "-LimitFrame", "6"};
        if (c.wol) args.insert(args.end(), {"-wol", DemoStartList()});
        RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::string line = "[SCR] instance $k06000000 ends: ";
        const size_t at = r.output.find(line);
        ASSERT_NE(at, std::string::npos) << r.output;
        EXPECT_EQ(r.output.substr(at + line.size(), std::string(c.ends).size()), c.ends) << r.output;
        EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << "the world was loaded twice\n" << r.output;
    }
}

// The demo's second list starts the landscape world alone: the landscape's
// object with its script and grid manager, and the sky.
TEST_F(ProgramRun, TheDemoLandscapeListStartsTheLandscapeWorldAlone) {
    ASSERT_TRUE(qeltest::WriteDemoData(data_ / "DemoData"));
    char list[16];
    std::snprintf(list, sizeof list, "0x%08X", qeltest::demo::kLandscapeList);
    RunResult r = Run({ArgumentFor(data_ / "DemoData"), "-wol", list, "-LimitFrame", "4"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("start world list $k" + std::string(list + 2) + ": loaded, 1 world(s) started"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("[Kernel] components: SCR 1, VIS 1, TOLGDM 1\n"), std::string::npos) << r.output;
    EXPECT_EQ(ParseFrameReport(r.output).frames, 4) << r.output;
}

// The events component plays its list's looping track, whose script event
// logs as each cycle begins: once per entry into the event, not each frame.
TEST_F(ProgramRun, TheDemoEventTrackRunsItsScriptEventOncePerCycle) {
    RunResult r = RunDemo(4);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string line = "[Script] demo event track: cycle begins\n";
    const size_t first = r.output.find(line);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(line, first + 1), std::string::npos) << r.output;
}

// The second object's script subscribes a trigger to a message and sends
// that message every frame; the message step of the next frame runs the
// trigger's procedure, which logs the frame it was sent in.
TEST_F(ProgramRun, TheDemoScriptsTriggerReceivesTheMessageTheScriptSends) {
    RunResult r = RunDemo(4);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_NE(r.output.find("[Script] message 900000042 received, frame " + std::to_string(frame) + "\n"),
                  std::string::npos)
            << frame << "\n" << r.output;
    EXPECT_EQ(r.output.find("not available in this build"), std::string::npos) << r.output;
}

// The third object's script answers the space bar: a key pressed through
// SDL's event queue before the third turn reaches it once, in one frame, and
// moves the object.
TEST_F(ProgramRun, TheDemoScriptSeesAKeyPressedThroughTheWindowsEventQueue) {
    const std::string pressed = "[Script] key " + std::to_string(qeltest::script::kSampleKey) + " pressed, frame ";
    struct Case {
        std::vector<std::string> environment;
        size_t presses;
    } cases[] = {{{}, 0}, {{"QEL_TEST_KEYS=2:" + std::to_string(qeltest::script::kSampleKey)}, 1},
                 {{"QEL_TEST_KEYS=1:65,3:" + std::to_string(qeltest::script::kSampleKey)}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.environment));
        RunResult r = RunDemo(6, c.environment);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        size_t found = 0;
        for (size_t at = r.output.find(pressed); at != std::string::npos; at = r.output.find(pressed, at + 1)) ++found;
        EXPECT_EQ(found, c.presses) << r.output;
        EXPECT_EQ(r.output.find("[Script] object moved to (7.5, 0, 0)") != std::string::npos, c.presses > 0)
            << r.output;
        EXPECT_EQ(r.output.find("not available in this build"), std::string::npos) << r.output;
    }
}

TEST_F(ProgramRun, TheConfigurationTextOfTheDataFolderSetsTheSwapTableThatWorldLoadsFollow) {
    // The list names a damaged world; the swap table that the configuration
    // text selects replaces it by a sound one.
    constexpr uint32_t kConfig = 0x00F00001, kSwap = 0x00F00002, kList = 0x03000001, kDamagedWorld = 0x01000009,
                       kWorld = 0x01000001;
    qeltest::ContainerBuilder common;
    common
        .AddText(kConfig, "startup.cfg",
                 "// swap only on PC, and not for the Tools target\n"
                 "ifdef PC\n"
                 "BIG_SwapKey = 0x00F00002\n"
                 "endif\n"
                 "begintarget Tools\n"
                 "BIG_SwapKey = 0\n"
                 "endtarget\n")
        .ConfigKey(kConfig)
        .Add(kSwap, "worlds.swapref", qeltest::SwapRefResource({{kDamagedWorld, kWorld}}))
        .Add(kList, "start.wol", qeltest::WorldListFile({{kDamagedWorld, 0}}))
        .Add(kDamagedWorld, "damaged.wor", qeltest::Bytes{1, 2, 3, 4})
        .Add(kWorld, "a.wor", qeltest::WorldFile(qeltest::WorldFileLayout{}));
    qeltest::DataFolderBuilder data(data_ / "Swapped");
    data.DataInf("KernelConfig").Container(qeltest::kKindGeneric, 0, common);
    ASSERT_TRUE(data.Ok());

    const struct {
        std::vector<std::string> options;
        const char* swapLine;  // null: no swap table
        int worlds;
    } cases[] = {
        {{}, "swap table $k00F00002", 1},
        {{"-cfg-undef", "PC"}, nullptr, 0},
        {{"-cfg-target", "Tools"}, nullptr, 0},
        {{"-cfg-target", "Retail"}, "swap table $k00F00002", 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {ArgumentFor(data_ / "Swapped"), "-wol", "0x03000001", "-LimitFrame", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(::testing::PrintToString(c.options));
        RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("target configuration $k00F00001: "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("swap table $k") != std::string::npos, c.swapLine != nullptr) << r.output;
        if (c.swapLine) {
            EXPECT_NE(r.output.find(c.swapLine), std::string::npos) << r.output;
        }
        const std::string started = c.worlds > 0 ? "loaded, " + std::to_string(c.worlds) : std::string("nothing loaded, 0");
        EXPECT_NE(r.output.find("start world list $k03000001: " + started + " world(s) started"), std::string::npos)
            << r.output;
    }
}

TEST_F(ProgramRun, WithoutALimitItRunsUntilTheWindowCloseMessage) {
    ASSERT_TRUE(MakeDataFolder(data_ / "Data"));
    const std::string out = home_ / "quit.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::string dataArg = ArgumentFor(data_ / "Data");
    std::vector<char*> argv = {const_cast<char*>(QEL_STANDALONE_PATH), dataArg.data(), nullptr};
    std::string video = "SDL_VIDEODRIVER=dummy", xdg = "XDG_DATA_HOME=" + home_.Path(),
                config = "XDG_CONFIG_HOME=" + home_ / "config";
    std::vector<char*> envp = {video.data(), xdg.data(), config.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QEL_STANDALONE_PATH, &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);

    // SDL turns a termination request into the window-close message.
    const bool looping = qeltest::PollFor(
        [&] { return ReadAll(out).find("main loop started (-1 turns)") != std::string::npos; }, std::chrono::seconds(240));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string output = ReadAll(out);
    ASSERT_TRUE(looping) << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("window closed"), std::string::npos) << output;
}

}  // namespace
