// The client against the launcher's own pipe servers and savegame store,
// as the launcher runs them for the game it started.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hv/kestoclient/KestoClient.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/Session.h"
#include "temp_folder.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using namespace hv::kestoclient;
namespace lc = launcher::controllers;

// The product the launcher is configured with and the client connects as; the refusal test uses 7
// as one that differs from it.
constexpr uint32_t kProduct = 30;

// Polls every 2 ms for up to ten seconds. The condition is tested before the clock, so one that
// already holds returns at once. It does not call Update, so it suits only changes on the
// launcher's side.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Records every answer; each request is pumped until its answer came.
struct Recorder final : IGetSavegameListListener,
                        IGetSavegameReaderListener,
                        ISavegameReadListener,
                        IGetSavegameWriterListener,
                        ISavegameWriteListener,
                        IRemoveSavegameListener,
                        IUnlockAchievementListener {
    // The infos are valid only during the callback, but each SavegameInfo owns its name as a
    // string, so the copies in list outlive it.
    void OnGetSavegameList(uint32_t id, const SavegameInfo* infos, uint32_t count) override
    {
        lastId = id;
        list.assign(infos, infos + count);
        done = true;
    }
    void OnGetSavegameReader(uint32_t id, int32_t e, SavegameReader* r) override
    {
        lastId = id;
        error = e;
        reader = r;
        done = true;
    }
    void OnSavegameRead(uint32_t id, uint32_t n) override
    {
        lastId = id;
        bytes = n;
        done = true;
    }
    void OnGetSavegameWriter(uint32_t id, int32_t e, SavegameWriter* w) override
    {
        lastId = id;
        error = e;
        writer = w;
        done = true;
    }
    void OnSavegameWrite(uint32_t id, uint32_t n) override
    {
        lastId = id;
        bytes = n;
        done = true;
    }
    void OnRemoveSavegame(uint32_t id, int32_t e) override
    {
        lastId = id;
        error = e;
        done = true;
    }
    void OnUnlockAchievement(uint32_t id, int32_t e) override
    {
        lastId = id;
        error = e;
        done = true;
    }

    // Nothing sets this back to false, so every request needs a Recorder of its own; a used one
    // would end Pump before the new answer came.
    bool done = false;
    uint32_t lastId = 0;
    // No ErrorCode has this value, so a check against kOk passes only if a callback really
    // delivered it.
    int32_t error = -1;
    uint32_t bytes = 0;
    SavegameReader* reader = nullptr;
    SavegameWriter* writer = nullptr;
    std::vector<SavegameInfo> list;
};

class UnlockProbe : public hv::common::IntrusivePtrBase<UnlockProbe> {
public:
    // Packs both numbers into one value so that a single atomic load sees a matching pair: product
    // 30 with achievement 5 gives 30005.
    void Unlocked(uint32_t product, uint32_t achievement) { last = product * 1000 + achievement; }
    // Atomic because the test polls it while the launcher's side may be setting it from another
    // thread.
    std::atomic<uint32_t> last{0};
};

class LauncherPipeTest : public ::testing::Test {
protected:
    // Brings the launcher's side to the state a started game finds: product configured, user
    // logged in, both pipes open and holding one cookie. A failed ASSERT here skips the test body,
    // but TearDown still runs.
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        // The process id and test name keep tests that run side by side from opening each other's
        // pipes.
        const std::string suffix = std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        kestoName = "kc_kesto_" + suffix;
        tarvoName = "kc_tarvo_" + suffix;
        lc::Configuration::Product product;
        product.productId = kProduct;
        configuration->SetProduct(product);
        session->LogIn("token", 1001);
        lc::Session::UserInfo user;
        user.userName = "player1";
        session->SetUserInfo(user);
        // The store gets its user folder some time after the login, so wait for it before a client
        // can ask for savegames.
        ASSERT_TRUE(WaitUntil([&] { return !store->UserFolder().IsEmpty(); }));
        ASSERT_TRUE(kestoGame->Open(String(kestoName)));
        ASSERT_TRUE(tarvoGame->Open(String(tarvoName)));
        ASSERT_TRUE(lc::GameCookie::Generate(cookie));
        // Both pipes get the same cookie because Connect takes just one and answers both
        // handshakes with it.
        kestoGame->SetCookie(cookie);
        tarvoGame->SetCookie(cookie);
        tarvoGame->OnAchievementUnlocked.Subscribe(probe, &UnlockProbe::Unlocked);
    }
    void TearDown() override
    {
        kestoGame->Close();
        tarvoGame->Close();
    }

    // Answers are delivered only inside Update, so the client has to be driven until the recorder
    // is marked. A false return means ten seconds went by without a callback, not that the request
    // was refused.
    bool Pump(KestoClient& client, Recorder& r)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!r.done && std::chrono::steady_clock::now() < deadline)
            client.Update(1);
        return r.done;
    }

    // Null when the connection or a handshake failed, so callers assert the pointer before using
    // it.
    std::unique_ptr<KestoClient> Connected()
    {
        std::unique_ptr<KestoClient> client(new KestoClient);
        if (!client->Connect(kestoName, tarvoName, cookie.ToHex(), kProduct, 5000))
            return nullptr;
        return client;
    }

    std::vector<SavegameInfo> List(KestoClient& client)
    {
        Recorder r;
        client.GetSavegameList(client.GetRequestUniqueId(), &r, kProduct);
        EXPECT_TRUE(Pump(client, r));
        return r.list;
    }

    // Writes in the client's steps, as the cloud slots do.
    bool Write(KestoClient& client, uint32_t id, const std::u16string& name, const std::string& bytes)
    {
        Recorder open;
        // The last argument is overwrite, so a savegame already stored under this id does not
        // stand in the way.
        client.GetSavegameWriter(client.GetRequestUniqueId(), &open, kProduct, id, true);
        if (!Pump(client, open) || open.error != kOk || open.writer == nullptr)
            return false;
        open.writer->SetName(name.c_str());
        size_t done = 0;
        // All remaining bytes are offered each time and the client takes at most kStepBytes. For
        // 1049810 bytes the full steps would be 524288, 524288 and 1234. Write has no offset, so a
        // step must be answered before the next is sent. Empty input skips the loop and still
        // leaves a named savegame of size 0.
        while (done < bytes.size()) {
            Recorder step;
            open.writer->Write(client.GetRequestUniqueId(), &step, bytes.data() + done,
                               static_cast<uint32_t>(bytes.size() - done));
            // A step of 0 bytes makes no progress and would keep the loop going forever, so it
            // counts as failure.
            if (!Pump(client, step) || step.bytes == 0)
                return false;
            EXPECT_LE(step.bytes, KestoClient::kStepBytes);
            done += step.bytes;
        }
        // Passing true keeps the written bytes. Close releases the writer, so it must not be
        // touched afterwards.
        open.writer->Close(true);
        return true;
    }

    bool Read(KestoClient& client, uint32_t id, std::string& out, uint32_t size)
    {
        Recorder open;
        client.GetSavegameReader(client.GetRequestUniqueId(), &open, kProduct, id);
        if (!Pump(client, open) || open.error != kOk || open.reader == nullptr)
            return false;
        // Sized in full beforehand, since the steps are written straight into this buffer at their
        // offsets.
        out.assign(size, '\0');
        uint32_t done = 0;
        while (done < size) {
            Recorder step;
            open.reader->Read(client.GetRequestUniqueId(), &step, done, out.data() + done, size - done);
            if (!Pump(client, step) || step.bytes == 0)
                break;
            done += step.bytes;
        }
        open.reader->Close();
        return done == size;
    }

    // Members are built in this order, and the later ones take the earlier ones as arguments: the
    // store needs the folder's path, the session and the installed files, and the facades need the
    // session and configuration. Moving a line up past one it uses would hand over something not
    // yet built.
    hv::common::testing::TempFolder folder;
    std::string kestoName, tarvoName;
    SharedPtr<lc::Session> session{new lc::Session()};
    SharedPtr<lc::Configuration> configuration{new lc::Configuration()};
    SharedPtr<lc::InstalledFiles> installed{new lc::InstalledFiles(configuration)};
    SharedPtr<lc::LocalSavegameStore> store{
        new lc::LocalSavegameStore(session, installed, String(folder.Path()) + "savegame_storage/")};
    SharedPtr<lc::KestoGameFacade> kestoGame{new lc::KestoGameFacade(session, configuration, store)};
    SharedPtr<lc::TarvoGameFacade> tarvoGame{new lc::TarvoGameFacade(session, configuration)};
    SharedPtr<UnlockProbe> probe{new UnlockProbe()};
    lc::GameCookie cookie;
};

TEST_F(LauncherPipeTest, HandshakeNeedsTheLauncherCookie)
{
    // A well-formed cookie that was never given to the pipes, so this case fails on the value and
    // not on the form.
    lc::GameCookie other;
    ASSERT_TRUE(lc::GameCookie::Generate(other));
    struct Case {
        const char* what;
        std::string cookieHex;
        bool usable;
    } cases[] = {
        {"the launcher's cookie", cookie.ToHex(), true},
        {"another cookie", other.ToHex(), false},
        {"no hex text", "not-a-cookie", false},
    };
    for (const Case& c : cases) {
        // A new client for each case, so that a connection made by one cannot make the next look
        // usable.
        KestoClient client;
        EXPECT_EQ(client.Connect(kestoName, tarvoName, c.cookieHex, kProduct, 5000), c.usable) << c.what;
        EXPECT_EQ(client.IsUsable(), c.usable) << c.what;
        if (c.usable) {
            EXPECT_EQ(client.GetUserName(), "player1");
        }
    }
    // The cookie and the second pipe name are good here, which leaves the missing service pipe as
    // the only cause of failure.
    KestoClient nowhere;
    EXPECT_FALSE(nowhere.Connect("kc_no_such_pipe", tarvoName, cookie.ToHex(), kProduct, 1000));
    EXPECT_FALSE(nowhere.IsUsable());
}

TEST_F(LauncherPipeTest, SavegamesRoundTripInStepsThroughTheStore)
{
    const std::unique_ptr<KestoClient> client = Connected();
    ASSERT_TRUE(client);
    EXPECT_TRUE(List(*client).empty());

    // Larger than two steps, with every byte value.
    std::string big(2 * KestoClient::kStepBytes + 1234, '\0');
    // Varies the content along the file, starting 0, 16, 32, 49, so that lost or shifted bytes
    // show up in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) >> 3);
    ASSERT_TRUE(Write(*client, 1, u"WORLD_Demo_LEVEL_demo1", big));
    // Covers two edges at once: a savegame without any bytes, and a name whose accented letter
    // takes two bytes in UTF-8 and so has to survive the conversion both ways.
    ASSERT_TRUE(Write(*client, 2, u"PROFILE_\u00c9mile", std::string()));

    std::vector<SavegameInfo> listed = List(*client);
    ASSERT_EQ(listed.size(), 2u);
    // The test does not rely on the order of the listing, so it sorts by id before looking at
    // entries by index.
    std::sort(listed.begin(), listed.end(),
              [](const SavegameInfo& a, const SavegameInfo& b) { return a.savegameId < b.savegameId; });
    EXPECT_EQ(std::u16string(listed[0].GetName()), u"WORLD_Demo_LEVEL_demo1");
    EXPECT_EQ(listed[0].GetSize(), big.size());
    EXPECT_EQ(listed[0].GetProductId(), kProduct);
    EXPECT_EQ(std::u16string(listed[1].GetName()), u"PROFILE_\u00c9mile");
    EXPECT_EQ(listed[1].GetSize(), 0u);

    std::string back;
    ASSERT_TRUE(Read(*client, 1, back, static_cast<uint32_t>(big.size())));
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of bytes.
    EXPECT_TRUE(back == big);

    Recorder removed;
    client->RemoveSavegame(client->GetRequestUniqueId(), &removed, kProduct, 1);
    ASSERT_TRUE(Pump(*client, removed));
    EXPECT_EQ(removed.error, kOk);
    Recorder again;
    // Removing the same id again shows that the first removal took effect: the answer is now
    // kNotFound, and only savegame 2 remains listed.
    client->RemoveSavegame(client->GetRequestUniqueId(), &again, kProduct, 1);
    ASSERT_TRUE(Pump(*client, again));
    EXPECT_EQ(again.error, kNotFound);
    EXPECT_EQ(List(*client).size(), 1u);
}

TEST_F(LauncherPipeTest, OtherProductsAreRefusedAndAchievementsReachTheLauncher)
{
    const std::unique_ptr<KestoClient> client = Connected();
    ASSERT_TRUE(client);
    Recorder list;
    const uint32_t id = client->GetRequestUniqueId();
    client->GetSavegameList(id, &list, 7);
    // A refused listing brings no callback; the request just ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Pump would wait its full ten seconds here, as done is never set. The list callback has no
    // error argument, so the end of the request shows only in IsPending.
    while (client->IsPending(id) && std::chrono::steady_clock::now() < deadline)
        client->Update(1);
    EXPECT_FALSE(client->IsPending(id));
    EXPECT_FALSE(list.done);

    Recorder open;
    client->GetSavegameReader(client->GetRequestUniqueId(), &open, 7, 1);
    ASSERT_TRUE(Pump(*client, open));
    // A reader request does have an error argument, so the refusal reaches the listener, with a
    // null reader.
    EXPECT_EQ(open.error, kRefused);
    EXPECT_EQ(open.reader, nullptr);

    Recorder unlock;
    const uint32_t unlockId = client->GetRequestUniqueId();
    client->UnlockAchievement(unlockId, &unlock, kProduct, 5);
    ASSERT_TRUE(Pump(*client, unlock));
    EXPECT_EQ(unlock.error, kOk);
    EXPECT_EQ(unlock.lastId, unlockId);
    // The client's answer and the launcher's own event are separate signals, and the second may
    // come later, so it is waited for.
    EXPECT_TRUE(WaitUntil([&] { return probe->last.load() == kProduct * 1000 + 5; }));
}

TEST_F(LauncherPipeTest, EnvironmentGivesTheClientAndLosesTheCookie)
{
    // The final 1 replaces a value the variable may already have.
    setenv(KestoClient::kKestoPipeVariable, kestoName.c_str(), 1);
    setenv(KestoClient::kTarvoPipeVariable, tarvoName.c_str(), 1);
    setenv(KestoClient::kCookieVariable, cookie.ToHex().c_str(), 1);
    const std::unique_ptr<KestoClient> client = KestoClient::CreateFromEnvironment(kProduct);
    EXPECT_TRUE(client && client->IsUsable());
    // The two pipe variables are still set at this point; only the cookie is checked to be gone.
    EXPECT_EQ(getenv(KestoClient::kCookieVariable), nullptr);
    unsetenv(KestoClient::kKestoPipeVariable);
    // Without the launcher's variables there is no client at all.
    EXPECT_EQ(KestoClient::CreateFromEnvironment(kProduct), nullptr);
    // The environment belongs to the whole process, so what this test set is cleared before other
    // tests run.
    unsetenv(KestoClient::kTarvoPipeVariable);
}

} // namespace
