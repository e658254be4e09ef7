// The game's side of the pipes, written with plain Unix sockets and frames
// built by hand (4-byte big-endian length, then the message), against the
// game link started as the launcher starts it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "controllers_test_kit.h"
#include "game_pipe_client.h"
#include "hv/clientbox/posix/PipePath.h"
#include "hv/common/Event.h"
#include "kestodll.pb.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameSynchronizer.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/SaveGameSyncModel.h"
#include "tarvodll.pb.h"
#include "testing/ScopedEnv.h"

namespace launcher::controllers {
namespace {

using hv::common::SharedPtr;
using hv::common::String;
using testing::WaitUntil;
using namespace testing::pipe_client;
namespace kesto = hv::protocol::kestodll;
namespace tarvo = hv::protocol::tarvodll;

// Stands behind the savegame requests with two fixed entries and results the tests switch. The
// switches and the recorded product are atomic because the link calls in from its own threads
// while the test thread reads and sets them.
class FakeSavegameStore final : public SavegameStore {
public:
    bool ListSavegames(uint32_t productId, std::vector<SavegameListEntry>& out) override
    {
        // The recorded product starts at 0 and changes when a listing arrives, so a test that
        // still reads 0 knows that a refused listing stopped before the store.
        listedProduct = productId;
        out.push_back({1, 120, String("Harbour")});
        out.push_back({4, 7, String()});
        return true;
    }
    StorageResult OpenSavegame(uint32_t, uint32_t, bool) override { return kDone; }
    bool IsOpen(uint32_t, uint32_t, int& mode) override
    {
        mode = 1;
        return writerOpen.load();
    }
    bool Read(uint32_t, uint32_t, uint32_t, uint32_t, std::string&) override { return false; }
    bool Write(uint32_t, uint32_t, const std::string&) override { return false; }
    void CloseReader(uint32_t, uint32_t) override {}
    bool CloseWriter(uint32_t, uint32_t, const String&, bool) override { return persisted.load(); }
    StorageResult RemoveSavegame(uint32_t, uint32_t) override { return kNotFound; }

    std::atomic<uint32_t> listedProduct{0};
    std::atomic<bool> writerOpen{false};
    std::atomic<bool> persisted{true};
};

class UnlockProbe : public hv::common::IntrusivePtrBase<UnlockProbe> {
public:
    // Both ids go into one atomic, so a reader cannot see the product of one event with the
    // achievement of another. Product 17 and achievement 3 give 17003; the sum stays unambiguous
    // while achievement ids are below 1000.
    void Unlocked(uint32_t product, uint32_t achievement) { last = product * 1000 + achievement; }
    std::atomic<uint32_t> last{0};
};

class StartProbe : public hv::common::IntrusivePtrBase<StartProbe> {
public:
    void Started() { started.fetch_add(1); }
    void Failed() { failed.fetch_add(1); }
    std::atomic<int> started{0};
    std::atomic<int> failed{0};
};

// Sets up a signed-in session, product 17 and a Game whose program is a small script in a
// temporary folder. A test calls Start to open the pipes, then StartGame to run the script and
// learn its cookie, and then plays the game's side over its own sockets. Files in the folder carry
// signals between test and script: cookie.txt, args.txt and folder.txt come back from it, and
// release lets it end.
class GameLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        {
            // The inner block closes the stream, so the whole script is written out before it is
            // made executable and run.
            std::ofstream script(folder.Path() + Game::kGameProgram);
            script << kFakeGame;
        }
        ASSERT_EQ(chmod((folder.Path() + Game::kGameProgram).c_str(), 0755), 0);
        const std::string suffix = std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        configuration->kestoPipeName = String("game_link_kesto_" + suffix);
        configuration->tarvoPipeName = String("game_link_tarvo_" + suffix);
        Configuration::Product product;
        product.productId = 17;
        // A quoted blank, a semicolon and a dollar sign are all things a shell would act on, so
        // they show whether one stands between the launcher and the program.
        product.arguments = "-world \"Big File.bf\" a;b $HOME";
        product.workingDirectory = String(folder.Path());
        configuration->SetProduct(product);
        session->LogIn("token-1", 1001);
        Session::UserInfo user;
        user.userName = "player1";
        session->SetUserInfo(user);
        kestoGame = SharedPtr<KestoGameFacade>(new KestoGameFacade(session, configuration, store));
        tarvoGame = SharedPtr<TarvoGameFacade>(new TarvoGameFacade(session, configuration));
        // The news facade and the synchroniser stay null here. Tests that need one build their own
        // Game around the same session, configuration and pipe facades.
        game = SharedPtr<Game>(new Game(session, configuration, SharedPtr<KestoFacade>(), kestoGame, tarvoGame,
                                        SharedPtr<RssFacade>(), {}, SharedPtr<ProductConfiguration>(),
                                        String(folder.Path())));
    }
    void TearDown() override
    {
        // The order matters: the release file lets the script end, the wait sees it gone, and the
        // pipes close last. Without the file, a test that did not release its game would wait here
        // until WaitUntil gives up.
        std::ofstream(folder.Path() + "release").put('x');
        // The pointers may be null, because gtest runs TearDown even when an assertion in SetUp
        // ended it early.
        if (game)
            WaitUntil([&] { return !game->IsGameRunning(); });
        if (kestoGame)
            kestoGame->Close();
        if (tarvoGame)
            tarvoGame->Close();
    }

    // Starts the stand-in game and gives back the cookie it was handed.
    std::string StartGame()
    {
        const SharedPtr<models::StartGameModel> model(new models::StartGameModel());
        // Subscribed before the start, as the events can come from another thread before StartGame
        // returns.
        model->Started.Subscribe(probe, &StartProbe::Started);
        model->Failed.Subscribe(probe, &StartProbe::Failed);
        game->StartGame(model);
        if (!WaitUntil([&] { return access((folder.Path() + "cookie.txt").c_str(), F_OK) == 0; }))
            return std::string();
        // The script writes the cookie as hex text, and the decoded form has 16 bytes. Callers
        // check for that size, which also catches the empty string returned when the file does not
        // appear in time.
        return FromHex(ReadText(folder.Path() + "cookie.txt"));
    }

    std::string KestoPath() const { return hv::clientbox::GetPipePath(configuration->kestoPipeName.ToStdString()); }

    // Sends a handshake for product 17 and returns the reply, whatever its status, so callers can
    // test for refusal too. It uses EXPECT because ASSERT cannot be used in a function that
    // returns a value; after a failed read the caller still gets a response object.
    kesto::Response Handshake(int fd, const std::string& cookie)
    {
        kesto::Request request;
        request.set_request_id(1);
        request.mutable_start_game()->set_cookie(cookie);
        request.mutable_start_game()->set_product_id(17);
        EXPECT_TRUE(SendFrame(fd, request));
        kesto::Response response;
        EXPECT_TRUE(ReadFrame(fd, response));
        return response;
    }

    // The service pipe of a started game, past its handshake; -1 on failure.
    int StartAndConnectTrusted()
    {
        // Each step depends on the one before: a failed Start leaves the cookie empty, a cookie
        // that is not 16 bytes long leaves fd at -1, and a refused handshake closes the socket. On
        // success the caller has to close the descriptor.
        const std::string cookie = game->Start() ? StartGame() : std::string();
        const int fd = cookie.size() == 16 ? ConnectTo(KestoPath()) : -1;
        if (fd >= 0 && Handshake(fd, cookie).status() != kesto::STATUS_OK) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Declared first and so destroyed last: the fixture's references to everything declared after
    // it, the game included, are released before the folder goes.
    hv::common::testing::TempFolder folder;
    SharedPtr<Configuration> configuration{new Configuration()};
    SharedPtr<Session> session{new Session()};
    SharedPtr<FakeSavegameStore> store{new FakeSavegameStore()};
    SharedPtr<KestoGameFacade> kestoGame;
    SharedPtr<TarvoGameFacade> tarvoGame;
    SharedPtr<Game> game;
    SharedPtr<StartProbe> probe{new StartProbe()};
};

TEST_F(GameLinkTest, StartedGameCompletesHandshakeAndListsSavegames)
{
    ASSERT_TRUE(game->Start());
    const std::string cookie = StartGame();
    ASSERT_EQ(cookie.size(), 16u);
    EXPECT_TRUE(WaitUntil([&] { return probe->started.load() == 1; }));

    // The arguments reach the program one by one, untouched by a shell.
    ASSERT_TRUE(WaitUntil([&] { return access((folder.Path() + "folder.txt").c_str(), F_OK) == 0; }));
    // Four lines stand for four arguments: the quotes group Big File.bf and are dropped, a;b is
    // not cut at the semicolon and $HOME is not expanded.
    EXPECT_EQ(ReadText(folder.Path() + "args.txt"), "-world\nBig File.bf\na;b\n$HOME\n");
    EXPECT_EQ(ReadText(folder.Path() + "folder.txt"), folder.Path().substr(0, folder.Path().size() - 1) + "\n");

    const int fd = ConnectTo(KestoPath());
    ASSERT_GE(fd, 0);
    const kesto::Response started = Handshake(fd, cookie);
    EXPECT_EQ(started.request_id(), 1u);
    EXPECT_EQ(started.status(), kesto::STATUS_OK);
    EXPECT_EQ(started.start_game().user_name(), "player1");
    EXPECT_EQ(started.start_game().user_id(), 1001u);

    kesto::Request list;
    list.set_request_id(2);
    list.mutable_savegame_list()->set_product_id(17);
    ASSERT_TRUE(SendFrame(fd, list));
    kesto::Response listed;
    ASSERT_TRUE(ReadFrame(fd, listed));
    EXPECT_EQ(listed.request_id(), 2u);
    EXPECT_EQ(listed.status(), kesto::STATUS_OK);
    ASSERT_EQ(listed.savegame_list().savegames_size(), 2);
    EXPECT_EQ(listed.savegame_list().savegames(0).savegame_id(), 1u);
    EXPECT_EQ(listed.savegame_list().savegames(0).size(), 120u);
    EXPECT_EQ(listed.savegame_list().savegames(0).name(), "Harbour");
    EXPECT_EQ(listed.savegame_list().savegames(1).savegame_id(), 4u);
    EXPECT_EQ(store->listedProduct.load(), 17u);

    // The achievement pipe takes the same cookie.
    const int achievements = ConnectTo(hv::clientbox::GetPipePath(configuration->tarvoPipeName.ToStdString()));
    ASSERT_GE(achievements, 0);
    const SharedPtr<UnlockProbe> unlocks(new UnlockProbe());
    tarvoGame->OnAchievementUnlocked.Subscribe(unlocks, &UnlockProbe::Unlocked);
    tarvo::Request hello;
    hello.set_request_id(5);
    hello.mutable_handshake()->set_cookie(cookie);
    ASSERT_TRUE(SendFrame(achievements, hello));
    tarvo::Request unlock;
    unlock.set_request_id(6);
    unlock.mutable_unlock()->set_product_id(17);
    unlock.mutable_unlock()->set_achievement_id(3);
    // Both frames are sent before any answer is read, so the server may have to take two messages
    // that arrive together. The first answer belongs to the handshake and the second, with id 6,
    // to the unlock.
    ASSERT_TRUE(SendFrame(achievements, unlock));
    tarvo::Response answer;
    ASSERT_TRUE(ReadFrame(achievements, answer));
    EXPECT_EQ(answer.status(), tarvo::STATUS_OK);
    ASSERT_TRUE(ReadFrame(achievements, answer));
    EXPECT_EQ(answer.request_id(), 6u);
    EXPECT_EQ(answer.status(), tarvo::STATUS_OK);
    EXPECT_TRUE(WaitUntil([&] { return unlocks->last.load() == 17003u; }));
    close(achievements);

    // Once the game has ended its cookie admits nobody.
    std::ofstream(folder.Path() + "release").put('x');
    ASSERT_TRUE(WaitUntil([&] { return !game->IsGameRunning(); }));
    const int late = ConnectTo(KestoPath());
    ASSERT_GE(late, 0);
    EXPECT_EQ(Handshake(late, cookie).status(), kesto::STATUS_REFUSED);
    EXPECT_TRUE(SeesEndOfStream(late));
    close(late);
    close(fd);
}

TEST_F(GameLinkTest, SavegamesAreServedOnlyForTheLaunchersProduct)
{
    const int fd = StartAndConnectTrusted();
    ASSERT_GE(fd, 0);
    // With the writer reported open, the refused write into product 16 cannot be blamed on a
    // closed slot; the product is what differs.
    store->writerOpen = true;
    store->persisted = false;

    kesto::Request otherList;
    otherList.mutable_savegame_list()->set_product_id(18);
    kesto::Request otherRemove;
    otherRemove.mutable_remove()->set_product_id(0);
    otherRemove.mutable_remove()->set_savegame_id(1);
    kesto::Request otherWrite;
    otherWrite.mutable_write()->mutable_slot()->set_product_id(16);
    otherWrite.mutable_write()->set_data("x");
    kesto::Request lostWrite;
    lostWrite.mutable_stop_write()->mutable_slot()->set_product_id(17);
    lostWrite.mutable_stop_write()->set_persist(true);
    kesto::Request unkeptWrite = lostWrite;
    unkeptWrite.mutable_stop_write()->set_persist(false);
    const struct {
        const char* name;
        kesto::Request& request;
        bool persisted;
        kesto::Status status;
    } cases[] = {
        {"list of another product", otherList, true, kesto::STATUS_REFUSED},
        {"removal in product 0", otherRemove, true, kesto::STATUS_REFUSED},
        {"write into another product", otherWrite, true, kesto::STATUS_REFUSED},
        // A savegame that could not be kept is not answered as kept.
        {"kept write that failed", lostWrite, false, kesto::STATUS_FAILED},
        {"unkept write", unkeptWrite, true, kesto::STATUS_OK},
    };
    uint32_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->persisted = c.persisted;
        // Ids run from 11 to 15, so each response can be matched to its own request on the one
        // shared connection.
        c.request.set_request_id(++id);
        ASSERT_TRUE(SendFrame(fd, c.request));
        kesto::Response response;
        ASSERT_TRUE(ReadFrame(fd, response));
        EXPECT_EQ(response.request_id(), id);
        EXPECT_EQ(response.status(), c.status);
    }
    EXPECT_EQ(store->listedProduct.load(), 0u);
    close(fd);
}

// Requests go from the pipe to the worker without the signal loop: a busy
// loop holds none of them up, and they are answered in order.
TEST_F(GameLinkTest, RequestsAreAnsweredWhileTheSignalLoopIsBusy)
{
    const int fd = StartAndConnectTrusted();
    ASSERT_GE(fd, 0);
    {
        // The hold lasts until this block ends, so the three requests are sent and their answers
        // read within its lifetime.
        hv::clientbox::testing::SignalLoopHold hold;
        // All three go out before the first answer is read. Ids 20, 21 and 22 must then come back
        // in that order, even if the requests were waiting together.
        for (uint32_t id = 20; id < 23; ++id) {
            kesto::Request list;
            list.set_request_id(id);
            list.mutable_savegame_list()->set_product_id(17);
            ASSERT_TRUE(SendFrame(fd, list));
        }
        for (uint32_t id = 20; id < 23; ++id) {
            kesto::Response listed;
            ASSERT_TRUE(ReadFrame(fd, listed)) << id;
            EXPECT_EQ(listed.request_id(), id);
            EXPECT_EQ(listed.savegame_list().savegames_size(), 2);
        }
    }
    close(fd);
}

TEST_F(GameLinkTest, ConnectionWithoutTheCookieIsRefusedAndLogged)
{
    ASSERT_TRUE(game->Start());
    const std::string cookie = StartGame();
    ASSERT_EQ(cookie.size(), 16u);
    std::string flipped = cookie;
    // This differs from the real cookie in the lowest bit of its 16th byte alone, so a comparison
    // that stops short of the full length would let it in.
    flipped[15] = static_cast<char>(flipped[15] ^ 1);

    // This is a listing for the right product, which a connection past its handshake would be
    // granted, so the missing handshake is the one reason to refuse it.
    kesto::Request listFirst;
    listFirst.set_request_id(9);
    listFirst.mutable_savegame_list()->set_product_id(17);
    kesto::Request wrongCookie;
    wrongCookie.set_request_id(9);
    wrongCookie.mutable_start_game()->set_cookie(flipped);
    kesto::Request shortCookie;
    shortCookie.set_request_id(9);
    // The first 8 of 16 bytes all match, so a comparison over the received length alone would
    // accept them.
    shortCookie.mutable_start_game()->set_cookie(cookie.substr(0, 8));
    const struct {
        const char* name;
        const kesto::Request& request;
    } cases[] = {{"wrong cookie", wrongCookie}, {"prefix of the cookie", shortCookie}, {"no handshake", listFirst}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hv::common::testing::LogCapture log;
        const int fd = ConnectTo(KestoPath());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendFrame(fd, c.request));
        kesto::Response response;
        ASSERT_TRUE(ReadFrame(fd, response));
        EXPECT_EQ(response.status(), kesto::STATUS_REFUSED);
        EXPECT_FALSE(response.has_savegame_list());
        EXPECT_TRUE(SeesEndOfStream(fd));
        close(fd);
        if (c.request.has_start_game()) {
            EXPECT_NE(log.All().find("the cookie does not match"), std::string::npos);
        }
    }
    EXPECT_EQ(store->listedProduct.load(), 0u);

    // The right cookie still gets in afterwards.
    const int fd = ConnectTo(KestoPath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Handshake(fd, cookie).status(), kesto::STATUS_OK);
    close(fd);
}

// Before its handshake a connection gets no more room than a handshake
// needs; a message that does not parse is answered with a failure and ends
// the connection. Both before and after the handshake.
TEST_F(GameLinkTest, OversizedOrUnparsedFramesEndTheConnection)
{
    ASSERT_TRUE(game->Start());
    const std::string cookie = StartGame();
    ASSERT_EQ(cookie.size(), 16u);
    // The header bytes 00 00 10 00 announce 4096 bytes, but 64 follow, so the server has to give
    // up on the header and not wait for the body. The explicit lengths here and below are needed
    // because the literals contain zero bytes, at which a plain C string would end.
    const std::string oversized = std::string("\x00\x00\x10\x00", 4) + std::string(64, '\x08');
    // The length is a correct 2, but both body bytes have the continuation bit set, so the first
    // protobuf tag never ends and parsing fails.
    const std::string garbage = std::string("\x00\x00\x00\x02\xFF\xFF", 6);
    const struct {
        const char* name;
        bool handshakeFirst;
        std::string frame;
        bool failureReply;
    } cases[] = {
        {"4 KiB header before the handshake", false, oversized, false},
        {"body that does not parse, before the handshake", false, garbage, true},
        {"body that does not parse, after the handshake", true, garbage, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ConnectTo(KestoPath());
        ASSERT_GE(fd, 0);
        if (c.handshakeFirst) {
            ASSERT_EQ(Handshake(fd, cookie).status(), kesto::STATUS_OK);
        }
        // SendFrame would build a well-formed frame, so these bytes are sent raw. MSG_NOSIGNAL
        // turns a write to a closed connection into an error instead of a signal that would end
        // the test process.
        ASSERT_EQ(send(fd, c.frame.data(), c.frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.frame.size()));
        if (c.failureReply) {
            kesto::Response response;
            ASSERT_TRUE(ReadFrame(fd, response));
            EXPECT_EQ(response.status(), kesto::STATUS_FAILED);
        }
        EXPECT_TRUE(SeesEndOfStream(fd));
        close(fd);
    }
    // After the handshake the frames have their full room.
    const int fd = ConnectTo(KestoPath());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Handshake(fd, cookie).status(), kesto::STATUS_OK);
    kesto::Request write;
    write.set_request_id(3);
    // 100000 bytes is far above the 4096 that ended a connection before its handshake. The answer
    // with id 3 shows that the frame was read whole and parsed; the refusal concerns the request,
    // not its size.
    write.mutable_write()->set_data(std::string(100000, 'w'));
    ASSERT_TRUE(SendFrame(fd, write));
    kesto::Response response;
    ASSERT_TRUE(ReadFrame(fd, response));
    EXPECT_EQ(response.request_id(), 3u);
    EXPECT_EQ(response.status(), kesto::STATUS_REFUSED); // the slot is not open
    close(fd);
}

TEST_F(GameLinkTest, ConnectionsBeyondTheUntrustedLimitAreClosedAtOnce)
{
    ASSERT_TRUE(game->Start());
    const std::string cookie = StartGame();
    ASSERT_EQ(cookie.size(), 16u);
    std::vector<int> idle;
    for (uint32_t i = 0; i < GamePipeServer::kMaxUntrusted; ++i) {
        idle.push_back(ConnectTo(KestoPath()));
        ASSERT_GE(idle.back(), 0);
        // connect can return before the server has accepted, so each connection is waited for;
        // otherwise it would not be certain that the places are full when the extra one arrives.
        ASSERT_TRUE(WaitUntil([&] { return kestoGame->GetClientCount() == i + 1; }));
    }
    const int extra = ConnectTo(KestoPath());
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(SeesEndOfStream(extra));
    close(extra);
    EXPECT_EQ(kestoGame->GetClientCount(), GamePipeServer::kMaxUntrusted);

    // A trusted connection frees its place; so does one that goes away.
    ASSERT_EQ(Handshake(idle[0], cookie).status(), kesto::STATUS_OK);
    close(idle[1]);
    // The client count includes connections past their handshake. One client has left, which makes
    // it one lower, while idle[0] no longer counts against the untrusted limit, so two places are
    // free.
    ASSERT_TRUE(WaitUntil([&] { return kestoGame->GetClientCount() == GamePipeServer::kMaxUntrusted - 1; }));
    for (int n = 0; n < 2; ++n) {
        const int fd = ConnectTo(KestoPath());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Handshake(fd, cookie).status(), kesto::STATUS_OK);
        idle.push_back(fd);
    }
    for (size_t i = 0; i < idle.size(); ++i) {
        // idle[1] is closed already, and its number may since have been given to one of the new
        // connections, which a second close would hit.
        if (i != 1)
            close(idle[i]);
    }
}

// A response with nothing but defaults still has bytes: a frame of length 0
// is one that the pipe's own reader refuses.
TEST_F(GameLinkTest, ResponseOfDefaultsIsNoEmptyFrame)
{
    ASSERT_TRUE(game->Start());
    const std::string cookie = StartGame();
    ASSERT_EQ(cookie.size(), 16u);
    const int fd = ConnectTo(hv::clientbox::GetPipePath(configuration->tarvoPipeName.ToStdString()));
    ASSERT_GE(fd, 0);
    tarvo::Request hello;
    hello.mutable_handshake()->set_cookie(cookie); // request id 0
    ASSERT_TRUE(SendFrame(fd, hello));
    const std::string header = ReadBytes(fd, 4);
    ASSERT_EQ(header.size(), 4u);
    // The length is big-endian: bytes 00 00 00 02 give 2. Going through uint8_t first keeps a char
    // of 0x80 or more from being sign-extended and filling the higher bits with ones.
    const uint32_t length = (uint32_t(uint8_t(header[0])) << 24) | (uint32_t(uint8_t(header[1])) << 16) |
                            (uint32_t(uint8_t(header[2])) << 8) | uint8_t(header[3]);
    ASSERT_NE(length, 0u);
    tarvo::Response response;
    ASSERT_TRUE(response.ParseFromString(ReadBytes(fd, length)));
    EXPECT_EQ(response.request_id(), 0u);
    // Presence is checked apart from the value, because a status left out would read as the
    // default and could look the same.
    EXPECT_TRUE(response.has_status());
    EXPECT_EQ(response.status(), tarvo::STATUS_OK);
    close(fd);
}

// The socket's mode keeps other users out; opened up here, the peer check
// refuses one that knows the cookie all the same.
TEST_F(GameLinkTest, PeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    hv::common::testing::TempFolder runtime;
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0711), 0);
    std::string path;
    bool opened = false;
    {
        // The variable is changed just while the path is computed and the pipes are opened. Later
        // steps use the saved path, since KestoPath would then follow the restored environment.
        qeltest::ScopedEnvironment environment("XDG_RUNTIME_DIR",
                                               runtime.Path().substr(0, runtime.Path().size() - 1).c_str());
        path = KestoPath();
        opened = game->Start();
    }
    ASSERT_TRUE(opened);
    const std::string cookie = StartGame();
    ASSERT_EQ(cookie.size(), 16u);
    // Without this the file mode would already stop connect, and the peer check would not be
    // reached.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    hv::common::testing::LogCapture log;

    // Exit 0: connected, sent the handshake and saw the stream end unanswered.
    const int status = hv::clientbox::testing::ExitStatusAsNobody([&] {
        const int fd = ConnectTo(path);
        if (fd < 0)
            return 1;
        kesto::Request request;
        request.mutable_start_game()->set_cookie(cookie);
        if (!SendFrame(fd, request))
            return 0;  // already closed by the server
        return ReadBytes(fd, 1).empty() ? 0 : 2;
    });
    ASSERT_NE(status, -1) << "the client did not exit";
    EXPECT_EQ(status, 0);
    // A stream can end for other reasons, so the log line is what shows that the user check
    // refused the client.
    EXPECT_NE(log.All().find("Refused a client of user 65534"), std::string::npos);
    EXPECT_EQ(kestoGame->GetClientCount(), 0u);
}

// A feed whose server takes the connection and never answers keeps its
// request waiting for the whole timeout; starts go on meanwhile.
TEST_F(GameLinkTest, NewsFeedsThatDoNotAnswerNeverHoldUpAStart)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // accept is never called on this socket. The kernel completes connections by itself while the
    // backlog has room, so the 8 requests below can connect and then wait for a reply that does
    // not come.
    ASSERT_EQ(::listen(listener, 16), 0);
    // Port 0 in the zeroed address makes the kernel pick a free port at bind; getsockname then
    // reads the chosen number back for the feed's URL.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    Configuration::Product product = configuration->GetProduct();
    Configuration::Product::News silent;
    silent.urlRoot = String("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/feed.xml");
    product.news.Add(silent);
    configuration->SetProduct(product);
    game = SharedPtr<Game>(new Game(session, configuration, SharedPtr<KestoFacade>(), kestoGame, tarvoGame,
                                    SharedPtr<RssFacade>(new RssFacade(configuration, SharedPtr<DebugOverrides>())), {},
                                    SharedPtr<ProductConfiguration>(), String(folder.Path())));
    ASSERT_TRUE(game->Start());
    // More than the start's workers, each page showing asking once.
    for (int i = 0; i < 8; ++i)
        game->GetNews(SharedPtr<models::NewsModel>(new models::NewsModel()));
    // The pause gives the news requests time to occupy workers, so that the start really has to
    // get past them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(StartGame().size(), 16u);
    EXPECT_TRUE(WaitUntil([&] { return probe->started.load() == 1; }));
    // The waiting requests fail at once from here.
    ::close(listener);
}

TEST(GameArgumentsTest, SplitsAtBlanksAndGroupsQuotes)
{
    // Blanks at either end give no empty arguments, but a pair of quotes with nothing between
    // gives one. Quotes inside a word join its parts: a"b c"d becomes ab cd. Backticks, $( ) and
    // ;|& pass through as plain text.
    const struct {
        const char* text;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {}},
        {"  -a   b ", {"-a", "b"}},
        {"\"two words\" x", {"two words", "x"}},
        {"\"\"", {""}},
        {"a\"b c\"d", {"ab cd"}},
        {"`id` $(id) ;|&", {"`id`", "$(id)", ";|&"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Game::SplitArguments(c.text), c.arguments);
    }
}

TEST_F(GameLinkTest, OnlineStartNeedsSignedInSessionAndAnExistingProgram)
{
    session->LogOut();
    const SharedPtr<models::StartGameModel> model(new models::StartGameModel());
    model->Started.Subscribe(probe, &StartProbe::Started);
    model->Failed.Subscribe(probe, &StartProbe::Failed);
    game->StartGame(model);
    ASSERT_TRUE(WaitUntil([&] { return probe->failed.load() == 1; }));

    const SharedPtr<Game> elsewhere(
        new Game(session, configuration, SharedPtr<KestoFacade>(), kestoGame, tarvoGame, SharedPtr<RssFacade>(),
                 {}, SharedPtr<ProductConfiguration>(), String(folder.Path() + "missing/")));
    // An offline start needs no session, so this failure comes from the missing program. Model and
    // probe are shared with the first attempt, which is why the count goes to 2.
    elsewhere->StartGameOffline(model);
    ASSERT_TRUE(WaitUntil([&] { return probe->failed.load() == 2; }));
    EXPECT_EQ(probe->started.load(), 0);
    EXPECT_FALSE(elsewhere->IsGameRunning());
}

TEST_F(GameLinkTest, GameWhoseFolderIsNotKnownIsNotStarted)
{
    Configuration::Product product = configuration->GetProduct();
    // The program itself exists in the folder and an offline start needs no session, so the empty
    // directory is what makes the start fail.
    product.workingDirectory = String();
    configuration->SetProduct(product);
    const SharedPtr<models::StartGameModel> model(new models::StartGameModel());
    model->Started.Subscribe(probe, &StartProbe::Started);
    model->Failed.Subscribe(probe, &StartProbe::Failed);
    game->StartGameOffline(model);
    ASSERT_TRUE(WaitUntil([&] { return probe->failed.load() == 1; }));
    EXPECT_EQ(probe->started.load(), 0);
    EXPECT_FALSE(game->IsGameRunning());
}

// The online storage never grants an access: every listing fails.
class NoStorage final : public StorageAccessSource {
public:
    int32_t GetStorageAccess(uint32_t, uint32_t, uint32_t, const String&, StorageOperation, StorageAccess&) override
    {
        return KestoFacade::kStorageRefused;
    }
};

class SyncProbe : public hv::common::IntrusivePtrBase<SyncProbe> {
public:
    void Completed(models::SaveGameSyncModel::Result result, SharedPtr<models::SaveGameSyncModel> model)
    {
        last.store(result);
        sameModel.store(model.Get() == expected);
        // Raised last, because the test waits on the count and then reads the other two fields.
        count.fetch_add(1);
    }
    // A plain pointer, not an atomic, so it has to be set before the probe is subscribed.
    const models::SaveGameSyncModel* expected = nullptr;
    std::atomic<int> count{0};
    std::atomic<int> last{-1};
    std::atomic<bool> sameModel{false};
};

TEST_F(GameLinkTest, SynchronisationIsSkippedUnlessUserAndProductWantItAndAnswersOnceWithItsModel)
{
    using models::SaveGameSyncModel;
    const SharedPtr<DebugOverrides> overrides(new DebugOverrides(String(folder.Path() + "overrides.yml")));
    overrides->SetEnabled(true);
    const SharedPtr<InstalledFiles> installed(new InstalledFiles(configuration));
    const SharedPtr<KestoSaveGameSynchronizer> synchronizer(new KestoSaveGameSynchronizer(
        SharedPtr<StorageAccessSource>(new NoStorage()), session, installed, overrides));
    session->SetSavegameStorageFolder(String(folder.Path() + "saves/"));
    const struct {
        const char* name;
        bool user;
        bool product;
        uint32_t override;
        bool signedIn;
        bool withSynchronizer;
        SaveGameSyncModel::Result expected;
    } cases[] = {
        // The skip switch would make a run succeed: skipped comes first.
        {"user off", false, true, KestoSaveGameSynchronizer::kOverrideSkip, true, true, SaveGameSyncModel::kSyncSkipped},
        {"product off", true, false, KestoSaveGameSynchronizer::kOverrideSkip, true, true,
         SaveGameSyncModel::kSyncSkipped},
        {"run succeeds", true, true, KestoSaveGameSynchronizer::kOverrideSkip, true, true,
         SaveGameSyncModel::kSyncSucceeded},
        {"simulated failure", true, true, KestoSaveGameSynchronizer::kOverrideSimulateFailure, true, true,
         SaveGameSyncModel::kSyncError},
        {"listing refused", true, true, 0, true, true, SaveGameSyncModel::kSyncError},
        {"nobody signed in", true, true, 0, false, true, SaveGameSyncModel::kSyncError},
        {"no synchroniser", true, true, KestoSaveGameSynchronizer::kOverrideSkip, true, false,
         SaveGameSyncModel::kSyncError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One overrides object and one session serve all cases, so each case sets its switches and
        // sign-in state anew; a switch left from the case before would change the result.
        overrides->ClearAll();
        if (c.override != 0)
            overrides->SetBool(c.override, true);
        if (c.signedIn)
            session->LogIn("token-1", 1001);
        else
            session->LogOut();
        Session::UserInfo user = session->GetUserInfo();
        user.userName = "player1";
        user.syncSavegames = c.user;
        session->SetUserInfo(user);
        Configuration::Product product = configuration->GetProduct();
        product.savegameSyncEnabled = c.product;
        configuration->SetProduct(product);

        const SharedPtr<Game> syncing(new Game(session, configuration, SharedPtr<KestoFacade>(), kestoGame, tarvoGame,
                                               SharedPtr<RssFacade>(),
                                               c.withSynchronizer ? synchronizer : SharedPtr<KestoSaveGameSynchronizer>(),
                                               SharedPtr<ProductConfiguration>(), String(folder.Path())));
        const SharedPtr<SaveGameSyncModel> model(new SaveGameSyncModel());
        model->ProductId = 17;
        const SharedPtr<SyncProbe> sync(new SyncProbe());
        sync->expected = model.Get();
        model->Completed.Subscribe(sync, &SyncProbe::Completed);
        syncing->SyncSaveGames(model);
        ASSERT_TRUE(WaitUntil([&] { return sync->count.load() > 0; }));
        // The extra wait gives a repeated completion time to arrive, so that a count of 1 means
        // the model was answered once.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sync->count.load(), 1);
        EXPECT_EQ(sync->last.load(), c.expected);
        EXPECT_TRUE(sync->sameModel.load());
    }
}

} // namespace
} // namespace launcher::controllers
