#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>
#include <string>

#include "controllers_test_kit.h"
#include "hv/configuration/YamlConfiguration.h"
#include "launcher/controllers/ConfigurationController.h"
#include "launcher/controllers/CredentialCipher.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/Session.h"
#include "testing/ScopedEnv.h"
#include "yaml_test_util.h"

namespace launcher::controllers::testing {
namespace {

using hv::configuration::testing::ScalarAt;

class Settings : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        configuration->trackInstalledFiles = true;
        session = SharedPtr<Session>(new Session());
        installed = SharedPtr<InstalledFiles>(new InstalledFiles(configuration));
        installed->Open(String(folder / "Installed_files.txt"));
        store = SharedPtr<FakeStore>(new FakeStore());
        controller = SharedPtr<ConfigurationController>(new ConfigurationController(
            configuration, session, installed, SharedPtr<CredentialStore>(store), String(folder / "settings.yml")));
        // A setting the file must not touch unless it has a proxy section.
        configuration->SetProxy(Configuration::kProxyForced, "untouched", 1);
    }

    void Load(const std::string& text)
    {
        folder.Write("settings.yml", text);
        controller->Load();
    }

    hv::configuration::YamlConfiguration Saved()
    {
        hv::configuration::YamlConfiguration file;
        EXPECT_TRUE(file.LoadText(folder.Read("settings.yml")));
        return file;
    }

    SharedPtr<Session> session;
    SharedPtr<InstalledFiles> installed;
    SharedPtr<FakeStore> store;
    SharedPtr<ConfigurationController> controller;
};

TEST_F(Settings, ReadsEachSectionWithItsDefaults)
{
    const struct {
        const char* name;
        std::string text;
        bool proxyTouched;
        Configuration::ProxyType type;
        const char* host;
        uint16_t port;
        bool sound;
        bool remember;
        bool sync;
    } cases[] = {
        {"only misc", "misc: {tarvo_sound: 'false'}\n", false, Configuration::kProxyForced, "untouched", 1, false,
         false, true},
        {"proxy host only", "proxy: {host: px}\n", true, Configuration::kProxyAutomatic, "px", 0, true, false, true},
        {"proxy full", "proxy: {type: none, host: h, port: '8080'}\n", true, Configuration::kProxyNone, "h", 8080,
         true, false, true},
        {"port too large", "proxy: {type: forced, host: h, port: '70000'}\n", true, Configuration::kProxyForced, "h",
         0, true, false, true},
        {"port letters, unknown type", "proxy: {type: socks, host: h, port: abc}\n", true,
         Configuration::kProxyAutomatic, "h", 0, true, false, true},
        {"proxy scalar", "proxy: none\n", true, Configuration::kProxyAutomatic, "", 0, true, false, true},
        {"remember yes is no", "user: {username: ann, remember: 'yes', syncsavegames: 'false'}\n", false,
         Configuration::kProxyForced, "untouched", 1, true, false, false},
        {"True is false", "user: {remember: 'True'}\nmisc: {tarvo_sound: 'True'}\n", false,
         Configuration::kProxyForced, "untouched", 1, false, false, true},
        {"malformed", "proxy: [\n", false, Configuration::kProxyForced, "untouched", 1, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configuration->SetProxy(Configuration::kProxyForced, "untouched", 1);
        configuration->soundEnabled = !c.sound;
        Load(c.text);
        if (c.proxyTouched) {
            ExpectProxy(c.type, c.host, c.port);
        } else {
            ExpectProxy(Configuration::kProxyForced, "untouched", 1);
        }
        EXPECT_EQ(configuration->soundEnabled, c.sound);
        const Session::UserInfo user = session->GetUserInfo();
        EXPECT_EQ(user.rememberMe, c.remember);
        EXPECT_EQ(user.syncSavegames, c.sync);
        EXPECT_EQ(user.password, String());
    }
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo, "Proxy type is automatic. Detected proxy is px:0."));
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo, "Proxy type is automatic. No proxy detected."));
}

// The program reads the settings before its first window and the token
// after it: the store is asked once, and only for a user it may hold.
TEST_F(Settings, TheRememberedTokenIsReadApartFromTheSettingsOnce)
{
    struct Case {
        const char* user;
        const char* signedInToken; // set between the two reads
        int lookups;
        const char* token;
    };
    const Case cases[] = {
        {"  username: ann\n  remember: 'true'\n", nullptr, 1, "token-ann"},
        {"  username: ann\n  remember: 'true'\n", "fresh", 0, "fresh"},
        {"  username: ann\n  remember: 'false'\n", nullptr, 0, ""},
        {"  username: ''\n  remember: 'true'\n", nullptr, 0, ""},
    };
    store->secrets["ann"] = "token-ann";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        session->SetUserInfo(Session::UserInfo());
        store->lookups = 0;
        folder.Write("settings.yml", std::string("user:\n") + c.user);
        controller->LoadWithoutCredential();
        EXPECT_EQ(store->lookups, 0);
        EXPECT_EQ(session->GetUserInfo().rememberedToken, String());
        if (c.signedInToken != nullptr) {
            Session::UserInfo user = session->GetUserInfo();
            user.rememberedToken = c.signedInToken;
            session->SetUserInfo(user);
        }
        controller->ReadRememberedCredential();
        controller->ReadRememberedCredential();
        EXPECT_EQ(store->lookups, c.lookups);
        EXPECT_EQ(session->GetUserInfo().rememberedToken, String(c.token));
    }
}

TEST_F(Settings, RememberedCredentialLivesInTheStoreNotTheFile)
{
    Session::UserInfo user;
    user.userName = "ann";
    user.password = "s3cret";
    user.rememberedToken = "token-ann";
    user.rememberMe = true;
    user.syncSavegames = false;
    session->SetUserInfo(user);
    controller->Save();

    const std::string text = folder.Read("settings.yml");
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    const auto saved = Saved();
    EXPECT_EQ(ScalarAt(saved.GetRoot(), {"user", "username"}), "ann");
    EXPECT_EQ(ScalarAt(saved.GetRoot(), {"user", "password"}), "");
    EXPECT_EQ(ScalarAt(saved.GetRoot(), {"user", "remember"}), "true");
    EXPECT_EQ(ScalarAt(saved.GetRoot(), {"user", "syncsavegames"}), "false");
    EXPECT_EQ(ScalarAt(saved.GetRoot(), {"proxy", "type"}), "forced");
    EXPECT_EQ(ScalarAt(saved.GetRoot(), {"proxy", "port"}), "1");
    // The store keeps the session token, never the password.
    EXPECT_EQ(store->secrets["ann"], "token-ann");

    session->SetUserInfo(Session::UserInfo());
    controller->Load();
    EXPECT_EQ(session->GetUserInfo().rememberedToken, String("token-ann"));
    EXPECT_EQ(session->GetUserInfo().password, String());
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo, "Remember me present. Username is ann"));

    // Saving twice gives the same text; no temporary file stays behind.
    controller->Save();
    const std::string first = folder.Read("settings.yml");
    controller->Save();
    EXPECT_EQ(folder.Read("settings.yml"), first);
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.yml.tmp"));
    // The list records the file once.
    EXPECT_EQ(folder.Read("Installed_files.txt"), folder / "settings.yml" + "\n");

    // Remember-me off: empty name, and the store forgets the user.
    user = session->GetUserInfo();
    user.rememberMe = false;
    session->SetUserInfo(user);
    controller->Save();
    EXPECT_EQ(ScalarAt(Saved().GetRoot(), {"user", "username"}), "");
    EXPECT_EQ(store->secrets.count("ann"), 0u);
}

// An older file's password is held in memory for the one sign-in that
// turns it into a token; neither the store nor the file keeps it.
TEST_F(Settings, OlderFilePasswordIsHeldForOneSignInNeverStored)
{
    const CredentialCipher cipher;
    const String encrypted = cipher.Encrypt("old-password");
    if (encrypted.IsEmpty())
        GTEST_SKIP() << "no machine identifier";
    Load("user: {username: bob, password: '" + encrypted.ToStdString() + "', remember: 'true'}\n");
    EXPECT_EQ(session->GetUserInfo().password, String("old-password"));
    EXPECT_EQ(store->secrets.count("bob"), 0u);
    controller->Save();
    EXPECT_EQ(ScalarAt(Saved().GetRoot(), {"user", "password"}), "");
    EXPECT_EQ(store->secrets.count("bob"), 0u);
    EXPECT_EQ(folder.Read("settings.yml").find("old-password"), std::string::npos);
}

TEST(SettingsPath, LiesInTheUsersDataFolderOrNowhere)
{
    hv::common::testing::TempFolder home;
    qeltest::ScopedEnvironment environment("XDG_DATA_HOME", home.Path().c_str());
    EXPECT_EQ(ConfigurationController::DefaultPath(), String(home / "Corvane Game Launcher/settings.yml"));
    EXPECT_TRUE(std::filesystem::is_directory(home / "Corvane Game Launcher"));
}

TEST(CredentialCipher, AnyLengthRoundTrips)
{
    const CredentialCipher cipher("0123456789abcdef0123456789abcdef");
    for (size_t length : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 200u}) {
        std::string plain;
        for (size_t i = 0; i < length; ++i)
            plain.push_back(static_cast<char>('a' + i % 26));
        const String encrypted = cipher.Encrypt(String(plain));
        EXPECT_EQ(cipher.Decrypt(encrypted).ToStdString(), plain) << length;
    }
    // Another machine, or text that never came from the cipher: empty.
    EXPECT_EQ(CredentialCipher("other").Decrypt(cipher.Encrypt("x")), String());
    EXPECT_EQ(cipher.Decrypt("not base64!"), String());
    EXPECT_EQ(cipher.Decrypt("QUJD"), String());  // 3 bytes, no whole block
    EXPECT_EQ(CredentialCipher("").Encrypt("x"), String());
}

// ---- the installed-files list ---------------------------------------------

TEST_F(ControllerTest, InstalledFilesRecordsEachPathOnce)
{
    configuration->trackInstalledFiles = true;
    // CR LF lines and a last line without its line feed.
    folder.Write("list.txt", "C:/a.txt\r\nC:/b.txt\r\n/last/one");
    SharedPtr<InstalledFiles> files(new InstalledFiles(configuration));
    files->Open(String(folder / "list.txt"));
    files->AddFile("C:\\a.txt");      // known once CR is stripped
    files->AddFile("/last/one");      // known, though it had no line feed
    files->AddFile("C:/A.txt");       // other letter case: a new path
    files->AddFile("d:\\x\\y.log");
    files->AddFile("d:/x/y.log");
    EXPECT_EQ(folder.Read("list.txt"), "C:/a.txt\r\nC:/b.txt\r\n/last/one\nC:/A.txt\nd:/x/y.log\n");
}

TEST_F(ControllerTest, InstalledFilesWalksFoldersAndStaysOffWhenUntracked)
{
    std::filesystem::create_directories(folder / "backup/sub");
    folder.Write("backup/top.save", "1");
    folder.Write("backup/sub/inner.save", "2");
    configuration->trackInstalledFiles = true;
    SharedPtr<InstalledFiles> files(new InstalledFiles(configuration));
    files->Open(String(folder / "list.txt"));
    EXPECT_TRUE(files->AddDirectory(String(folder / "backup/")));
    const std::string list = folder.Read("list.txt");
    EXPECT_NE(list.find(folder / "backup/sub/inner.save\n"), std::string::npos) << list;
    EXPECT_NE(list.find(folder / "backup/top.save\n"), std::string::npos) << list;
    EXPECT_FALSE(files->AddDirectory(String(folder / "missing/")));

    configuration->trackInstalledFiles = false;
    SharedPtr<InstalledFiles> off(new InstalledFiles(configuration));
    off->Open(String(folder / "off.txt"));
    off->AddFile("/x");
    EXPECT_FALSE(std::filesystem::exists(folder / "off.txt"));
}

TEST_F(ControllerTest, InstalledFilesNeverWriteAPathTwiceFromTwoThreads)
{
    configuration->trackInstalledFiles = true;
    SharedPtr<InstalledFiles> files(new InstalledFiles(configuration));
    files->Open(String(folder / "list.txt"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&files] {
            for (int i = 0; i < 200; ++i)
                files->AddFile(String("/data/file_") + i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::string list = folder.Read("list.txt");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 200);
    EXPECT_NE(list.find("/data/file_199\n"), std::string::npos);
}

// ---- debug overrides ------------------------------------------------------

TEST_F(ControllerTest, DebugOverridesAnswerOnlyWhenEnabled)
{
    folder.Write("d.yml", "boolean_3: 'true'\nboolean_4: 'True'\ninteger_4: 12abc\ninteger_5: '-5'\n"
                          "string_0: fr-FR\nboolean_6: {a: b}\n");
    DebugOverrides store(String(folder / "d.yml"));
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo, "Warning: Debug overrides configuration is present."));
    EXPECT_FALSE(store.GetBool(3));
    EXPECT_TRUE(store.GetStoredBool(3));
    EXPECT_EQ(store.GetInteger(5), 0);
    EXPECT_EQ(store.GetString(0), String());
    store.SetEnabled(true);
    EXPECT_TRUE(store.GetBool(3));
    EXPECT_FALSE(store.GetBool(4));
    EXPECT_FALSE(store.GetBool(6));
    EXPECT_EQ(store.GetInteger(4), 0);
    EXPECT_EQ(store.GetInteger(5), -5);
    EXPECT_EQ(store.GetString(0), String("fr-FR"));

    // A key holding a map is replaced; the other values stay.
    store.SetBool(6, true);
    EXPECT_TRUE(store.GetBool(6));
    EXPECT_TRUE(store.GetBool(3));

    store.SetRadioGroup(18, 17, 20);
    DebugOverrides reread(String(folder / "d.yml"));
    EXPECT_FALSE(reread.GetStoredBool(17));
    EXPECT_TRUE(reread.GetStoredBool(18));
    EXPECT_FALSE(reread.GetStoredBool(20));
    EXPECT_EQ(reread.GetStoredInteger(5), -5);
    EXPECT_FALSE(std::filesystem::exists(folder / "d.yml.tmp"));

    reread.ClearAll();
    EXPECT_EQ(reread.GetStoredInteger(5), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "d.yml"));
    reread.SetInteger(1, 7);
    EXPECT_EQ(DebugOverrides(String(folder / "d.yml")).GetStoredInteger(1), 7);
}

TEST_F(ControllerTest, DebugOverridesSurviveBadFiles)
{
    folder.Write("bad.yml", "a: [\n");
    DebugOverrides bad(String(folder / "bad.yml"));
    EXPECT_TRUE(Logged(log, hv::common::kLogError,
                       "Unable to load debug overrides configuration debug_overrides_configuration.yml."));
    // The file stays until the next set, which writes only the new value.
    EXPECT_EQ(folder.Read("bad.yml"), "a: [\n");
    bad.SetBool(2, true);
    EXPECT_TRUE(DebugOverrides(String(folder / "bad.yml")).GetStoredBool(2));

    folder.Write("list.yml", "- a\n- b\n");
    DebugOverrides list(String(folder / "list.yml"));
    list.SetString(1, "code");
    EXPECT_EQ(DebugOverrides(String(folder / "list.yml")).GetStoredString(1), String("code"));

    // A folder that cannot be written keeps the value for this run.
    DebugOverrides unwritable(String(folder / "no/such/folder/d.yml"));
    unwritable.SetBool(9, true);
    EXPECT_TRUE(unwritable.GetStoredBool(9));
    EXPECT_TRUE(Logged(log, hv::common::kLogError,
                       "Could not open debug_overrides_configuration.yml for writing debug override configuration."));
}

} // namespace
} // namespace launcher::controllers::testing
