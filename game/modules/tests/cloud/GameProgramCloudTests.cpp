// The game program itself, started as the launcher starts it, against the
// launcher's own pipe servers and savegame store: a save in the first run
// reaches the store through the pipe, and a second run with a fresh
// documents folder loads it back from the cloud slot.

#include <gtest/gtest.h>

#include <fcntl.h>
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
    }
    void TearDown() override
    {
        kestoGame->Close();
        tarvoGame->Close();
    }

    // Runs the game for its frames with a home of its own; answers its log.
    std::string RunGame(const std::string& home, const std::vector<std::string>& options)
    {
        lc::GameCookie cookie;
        EXPECT_TRUE(lc::GameCookie::Generate(cookie));
        kestoGame->SetCookie(cookie);
        tarvoGame->SetCookie(cookie);
        fs::create_directories(home);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_", 4) != 0)
                env.emplace_back(*e);
        env.push_back("HOME=" + home);
        env.push_back("SDL_VIDEODRIVER=dummy");
        env.push_back("QEL_GAME_COOKIE=" + cookie.ToHex());
        env.push_back("QEL_KESTO_PIPE=" + kestoName);
        env.push_back("QEL_TARVO_PIPE=" + tarvoName);
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
        std::vector<std::string> args = {QEL_STANDALONE_PATH, folder.Path() + "DemoData", "-LimitFrame", "40",
                                         "-wol", wol};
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
