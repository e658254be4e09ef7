// The game program itself, started as the launcher starts it, against the
// launcher's own pipe servers and savegame store: a save in the first run
// reaches the store through the pipe, and a second run with a fresh
// documents folder loads it back from the cloud slot.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/Session.h"
#include "temp_folder.h"
#include "testing/XScreen.h"

extern char** environ;

namespace {

using hv::common::SharedPtr;
using hv::common::String;
namespace lc = launcher::controllers;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The orange and blue squares of the demo cube's texture.
// The checker's saturated orange and blue: the sky behind the cube is an
// orange-to-blue gradient too, but never without some of the other colour.
bool CubeColour(uint32_t c)
{
    const int r = int(c >> 16 & 0xFF), b = int(c & 0xFF);
    return (r > 0x90 && b < 0x60) || (b > 0x90 && r < 0x60);
}

// Where the cube stands across the view: the mean column of its colours
// in the band of rows its top face crosses; -1 while fewer than 40 show.
double CubeColumn(const qeltest::ScreenDump& s)
{
    double sum = 0;
    uint32_t n = 0;
    for (uint32_t y = 215; y <= 320 && y < s.height; y += 5)
        for (uint32_t x = 200; x + 200 < s.width; x += 4)
            if (CubeColour(s.At(x, y))) {
                sum += x;
                ++n;
            }
    return n >= 40 ? sum / n : -1;
}

class UnlockProbe : public hv::common::IntrusivePtrBase<UnlockProbe> {
public:
    void Unlocked(uint32_t product, uint32_t achievement) { last = product * 1000 + achievement; }
    std::atomic<uint32_t> last{0};
};

class GameProgramCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        const std::string suffix = std::to_string(getpid());
        kestoName = "gp_kesto_" + suffix;
        tarvoName = "gp_tarvo_" + suffix;
        lc::Configuration::Product product;
        product.productId = 30;
        configuration->SetProduct(product);
        session->LogIn("token", 1001);
        lc::Session::UserInfo user;
        user.userName = "player1";
        session->SetUserInfo(user);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (store->UserFolder().IsEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(kestoGame->Open(String(kestoName)));
        ASSERT_TRUE(tarvoGame->Open(String(tarvoName)));
        tarvoGame->OnAchievementUnlocked.Subscribe(probe, &UnlockProbe::Unlocked);

        // The demo data, written by the demo tool into the program's folder.
        const std::string tool = std::string(QEL_MAKE_DEMO_DATA);
        const std::string command = tool + " " + folder.Path() + "DemoData " + folder.Path() + " > " +
                                    folder.Path() + "demo.txt 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string demo = ReadAll(folder.Path() + "demo.txt");
        const size_t at = demo.find("start world list: wol ");
        ASSERT_NE(at, std::string::npos) << demo;
        wol = demo.substr(at + 22, demo.find('\n', at) - at - 22);
        // The program finds its shader data, sample library and mapping
        // beside itself: it runs from this folder, not from the build's.
        const fs::path built = fs::path(QEL_STANDALONE_PATH).parent_path();
        for (const char* file : {"QelStandalone", "TolmSample_f.so", "AIFunctionsMapping.txt"}) {
            std::error_code ec;
            fs::copy_file(built / file, fs::path(folder.Path()) / file, fs::copy_options::overwrite_existing, ec);
            ASSERT_FALSE(ec) << file << ": " << ec.message();
        }
    }
    void TearDown() override
    {
        kestoGame->Close();
        tarvoGame->Close();
    }

    // Runs the game for its frames with a home of its own; answers its log.
    // With a screen the game draws in a window there without a frame limit:
    // each dump goes to the watcher, with the log so far, until it answers
    // true; then the game is asked to close.
    std::string RunGame(const std::string& home, const std::vector<std::string>& options,
                        const qeltest::XServer* screen = nullptr,
                        const std::function<bool(const qeltest::ScreenDump&, const std::string&)>& watch = {})
    {
        lc::GameCookie cookie;
        EXPECT_TRUE(lc::GameCookie::Generate(cookie));
        kestoGame->SetCookie(cookie);
        tarvoGame->SetCookie(cookie);
        fs::create_directories(home);
        // What is set below is not inherited: a second DISPLAY or video
        // driver behind the runner's own would never be read.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_", 4) != 0 &&
                std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("HOME=" + home);
        if (screen != nullptr)
            env.push_back("DISPLAY=" + screen->Display());
        else
            env.push_back("SDL_VIDEODRIVER=dummy");
        env.push_back("QEL_GAME_COOKIE=" + cookie.ToHex());
        env.push_back("QEL_KESTO_PIPE=" + kestoName);
        env.push_back("QEL_TARVO_PIPE=" + tarvoName);
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
        std::vector<std::string> args = {folder.Path() + "QelStandalone", folder.Path() + "DemoData", "-wol", wol};
        if (screen == nullptr)
            args.insert(args.end(), {"-LimitFrame", "40"});
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string log = home + "/game.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (screen != nullptr) {
            // Bounded: a busy machine may take long to show the world, but
            // the game runs until the watcher has seen what it waits for.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
            bool seen = false;
            while (!seen && waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end) {
                // The log first: a dump taken after it shows at least what it says.
                const std::string sofar = ReadAll(log);
                if (const auto shot = screen->Capture())
                    seen = watch(*shot, sofar);
                if (!seen)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_TRUE(seen) << "the watcher saw nothing it waited for";
            // SDL turns the termination request into the window-close message.
            ::kill(pid, SIGTERM);
            const auto closing = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > closing) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(log);
        return ReadAll(log);
    }

    bool StoreHolds(const char* name)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            std::vector<lc::SavegameStore::SavegameListEntry> entries;
            store->ListSavegames(30, entries);
            for (const auto& e : entries)
                if (e.name == String(name) && e.size > 4)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    hv::common::testing::TempFolder folder;
    std::string kestoName, tarvoName, wol;
    SharedPtr<lc::Session> session{new lc::Session()};
    SharedPtr<lc::Configuration> configuration{new lc::Configuration()};
    SharedPtr<lc::InstalledFiles> installed{new lc::InstalledFiles(configuration)};
    SharedPtr<lc::LocalSavegameStore> store{
        new lc::LocalSavegameStore(session, installed, String(folder.Path()) + "savegame_storage/")};
    SharedPtr<lc::KestoGameFacade> kestoGame{new lc::KestoGameFacade(session, configuration, store)};
    SharedPtr<lc::TarvoGameFacade> tarvoGame{new lc::TarvoGameFacade(session, configuration)};
    SharedPtr<UnlockProbe> probe{new UnlockProbe()};
};

TEST_F(GameProgramCloudTest, ASaveOfOneRunComesBackFromTheCloudSlotInAFreshHome)
{
    const std::string first = RunGame(folder.Path() + "home1", {"-tolmsave", "demo1"});
    EXPECT_NE(first.find("[Tolm] connected to the launcher's pipes"), std::string::npos) << first;
    EXPECT_NE(first.find("sample: saved demo1: result 0, save count 1"), std::string::npos) << first;
    EXPECT_NE(first.find("achievement 1 unlocked"), std::string::npos) << first;
    EXPECT_TRUE(fs::exists(folder.Path() + "home1/Documents/Tolm/TolmSave/ingame/demo1.sav"));
    EXPECT_EQ(first.find(std::string("QEL_GAME_COOKIE")), std::string::npos);
    ASSERT_TRUE(StoreHolds("WORLD_Demo_LEVEL_demo1"));
    EXPECT_EQ(probe->last.load(), 30u * 1000 + 1);

    // No local copy here: only the cloud slot can give the save count back.
    const std::string second = RunGame(folder.Path() + "home2", {"-tolmload", "[demo1]"});
    EXPECT_NE(second.find("sample: loaded demo1 from the cloud: result 0, save count 1"), std::string::npos)
        << second;
    EXPECT_FALSE(fs::exists(folder.Path() + "home2/Documents/Tolm/TolmSave/ingame/demo1.sav"));

    // Without the launcher the game still runs; the cloud is simply off.
    kestoGame->Close();
    tarvoGame->Close();
    const std::string alone = RunGame(folder.Path() + "home3", {"-tolmload", "[demo1]"});
    EXPECT_NE(alone.find("result 12"), std::string::npos) << alone;
}

} // namespace

namespace {

// The demo cube's script stands it off its place by a variable the sample
// library keeps in its game data: the run that loads the save draws the
// cube where the saving run moved it, not where the world file puts it.
TEST_F(GameProgramCloudTest, TheLoadedGameDrawsTheCubeWhereTheSavingRunLeftIt)
{
    if (!qeltest::HasXvfbAndXwd())
        GTEST_SKIP() << "Xvfb and xwd are needed";
    const std::string screenFolder = folder.Path() + "screen";
    fs::create_directories(screenFolder);
    qeltest::XServer x;
    ASSERT_TRUE(x.Start(screenFolder, 1280, 800)) << ReadAll(screenFolder + "/xvfb.txt");
    // The cube's column in a dump taken once the log holds the line and three
    // frames after it: the script moves the cube on a frame after the line,
    // and on a slow machine a few dumps come before that frame is drawn.
    auto columnAfter = [&x, this](const std::string& home, const std::vector<std::string>& options,
                                  const std::string& line, std::string& log) {
        double column = -1;
        log = RunGame(home, options, &x, [&](const qeltest::ScreenDump& s, const std::string& sofar) {
            const size_t at = sofar.find(line);
            if (at == std::string::npos)
                return false;
            int frames = 0;
            for (size_t f = sofar.find("received, frame", at); f != std::string::npos;
                 f = sofar.find("received, frame", f + 1))
                ++frames;
            if (frames < 3)
                return false;
            column = CubeColumn(s);
            return column >= 0;
        });
        return column;
    };
    std::string log;
    const double unmoved = columnAfter(folder.Path() + "home0", {}, "[Kernel] main loop started", log);
    ASSERT_GE(unmoved, 0) << log;
    const std::string first = RunGame(folder.Path() + "home1", {"-tolmsave", "demo1"});
    ASSERT_NE(first.find("sample: saved demo1: result 0, save count 1"), std::string::npos) << first;
    ASSERT_TRUE(StoreHolds("WORLD_Demo_LEVEL_demo1"));
    const double loaded = columnAfter(folder.Path() + "home2", {"-tolmload", "[demo1]"},
                                      "sample: the cube's script stands it off by 1.50", log);
    ASSERT_NE(log.find("sample: loaded demo1 from the cloud: result 0, save count 1, cube x 1.50"), std::string::npos)
        << log;
    ASSERT_GE(loaded, 0) << log;
    // The view's x runs along the world's -x: the shift moves it right.
    EXPECT_GT(loaded - unmoved, 40.0) << "cube column " << unmoved << " unmoved, " << loaded << " loaded\n" << log;
}

} // namespace
