#include "hv/clientbox/NamedPipeAcceptSocket.h"
#include "hv/clientbox/posix/PipePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "../../common/tests/log_capture.h"
#include "../../common/tests/temp_folder.h"
#include "pipe_test_kit.h"
#include "testing/ScopedEnv.h"

namespace hv::clientbox {
namespace {

using namespace testing;

// Keeps what a server hands out.
class AcceptProbe : public hv::common::IntrusivePtrBase<AcceptProbe> {
public:
    static hv::common::SharedPtr<AcceptProbe> Watch(AcceptSocket& server)
    {
        hv::common::SharedPtr<AcceptProbe> probe(new AcceptProbe());
        server.Accepted.Subscribe(probe, &AcceptProbe::OnAccepted);
        return probe;
    }

    void OnAccepted(SocketPtr socket)
    {
        std::lock_guard<std::mutex> lock(mutex);
        sockets.push_back(socket);
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sockets.size();
    }

    SocketPtr At(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sockets.at(i);
    }

    void CloseAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (SocketPtr& socket : sockets)
            socket->Close();
    }

    std::mutex mutex;
    std::vector<SocketPtr> sockets;
};

struct ServerFixture : public ::testing::Test {
    void SetUp() override
    {
        name = UniquePipeName("server");
        path = GetPipePath(name);
        ASSERT_FALSE(path.empty());
        server = NamedPipeAcceptSocket::Create(name.c_str());
        ASSERT_FALSE(server->IsClosed());
        probe = AcceptProbe::Watch(*server);
    }

    void TearDown() override
    {
        probe->CloseAll();
        server = nullptr;
    }

    std::string name;
    std::string path;
    hv::common::SharedPtr<NamedPipeAcceptSocket> server;
    hv::common::SharedPtr<AcceptProbe> probe;
};

TEST_F(ServerFixture, PipeIsAPrivateSocketInAPrivateFolder)
{
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
    const std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(ServerFixture, EachClientGetsItsOwnSocket)
{
    const int first = ConnectTo(path);
    const int second = ConnectTo(path);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(WaitUntil([&] { return probe->Count() == 2; }));
    // Which socket is whose: each answers its own client.
    probe->At(0)->Send(MakeChain({'A'}));
    probe->At(1)->Send(MakeChain({'B'}));
    const Bytes a = ReadExactly(first, 1, 1000);
    const Bytes b = ReadExactly(second, 1, 1000);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(a, b);
    close(first);
    close(second);
}

TEST_F(ServerFixture, DestroyingTheServerEndsItsThreadAndKeepsAcceptedSockets)
{
    const int client = ConnectTo(path);
    ASSERT_TRUE(WaitUntil([&] { return probe->Count() == 1; }));
    hv::common::WeakPtr<BlockingNamedPipeAcceptSocket> listener(server->GetListener());
    server = nullptr;
    // The accept thread held the last reference to the listener.
    EXPECT_TRUE(WaitUntil([&] { return !listener.Lock(); }));
    struct stat info {};
    EXPECT_NE(lstat(path.c_str(), &info), 0);
    EXPECT_LT(ConnectTo(path), 0);

    ASSERT_TRUE(WriteAll(client, {'x'}));
    SocketPtr socket = probe->At(0);
    EXPECT_TRUE(WaitUntil([&] { return !Drain(socket->Receive()).empty(); }));
    close(client);
}

// A client accepted just before the server goes is either handed on or
// hung up on; it is never left connected to a socket that nobody holds.
TEST_F(ServerFixture, ClientAcceptedAsTheServerGoesIsNotLeftHanging)
{
    // Hold the signal loop so that no delivery runs until the server is gone.
    auto release = std::make_shared<hv::common::Event>();
    hv::common::SignalLoop::GetInstance().Post(hv::common::MakeFunctor([release] {
        bool signalled = false;
        release->Wait(kWaitMs, signalled);
    }));
    const int client = ConnectTo(path);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitUntil([&] { return server->GetListener()->GetAcceptedCount() == 1; }));
    server = nullptr;
    release->Set();
    bool hungUp = false;
    EXPECT_TRUE(WaitUntil([&] {
        hungUp = SeesEndOfStream(client, 0);
        return hungUp || probe->Count() == 1;
    }));
    if (!hungUp && probe->Count() == 1) {
        probe->At(0)->Close();
        EXPECT_TRUE(SeesEndOfStream(client));
    }
    close(client);
}

TEST(NamedPipeAcceptSocketTest, PipeThatCannotBeOpenedIsClosedAtOnce)
{
    const std::vector<std::string> names = {"", "a/b", "..", std::string(200, 'n')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        hv::common::SharedPtr<NamedPipeAcceptSocket> server = NamedPipeAcceptSocket::Create(name.c_str());
        EXPECT_TRUE(server->IsClosed());
    }
}

// A socket file left by a process that died does not block a new server;
// a live server's does.
TEST(NamedPipeAcceptSocketTest, StaleSocketFileIsReplacedLiveOneIsNot)
{
    const std::string name = UniquePipeName("stale");
    const std::string path = GetPipePath(name);
    {
        const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        close(dead);
    }
    hv::common::SharedPtr<NamedPipeAcceptSocket> server = NamedPipeAcceptSocket::Create(name.c_str());
    EXPECT_FALSE(server->IsClosed());
    hv::common::SharedPtr<NamedPipeAcceptSocket> second = NamedPipeAcceptSocket::Create(name.c_str());
    EXPECT_TRUE(second->IsClosed());
    EXPECT_FALSE(server->IsClosed());
    const int client = ConnectTo(path);
    EXPECT_GE(client, 0);
    close(client);
}

// Out of descriptors, a pending client keeps the listener readable while
// every accept fails: the thread must pause, not spin, and accept the
// client once descriptors are back.
TEST_F(ServerFixture, AcceptThatKeepsFailingDoesNotSpin)
{
    hv::common::testing::LogCapture log;
    // Every call the window below makes is made once before it: the
    // sanitizers' first check of a virtual call needs descriptors of its own.
    HV_LOG_ERROR << "descriptors run out now";
    const int warmUp = ConnectTo(path);
    ASSERT_TRUE(WaitUntil([&] { return probe->Count() == 1; }));
    ASSERT_TRUE(WriteAll(warmUp, {1}));
    SocketPtr served = probe->At(0);
    ASSERT_TRUE(WaitUntil([&] { return !Drain(served->Receive()).empty(); }));
    close(warmUp);
    ASSERT_TRUE(WaitUntil([&] { return served->IsClosed(); }));
    ASSERT_TRUE(FlushSignalLoop());
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every number below the lowest free one is taken: no new descriptor.
    const int lowestFree = dup(client);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int connected = connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const uint32_t before = server->GetListener()->GetFailedAcceptCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint32_t failures = server->GetListener()->GetFailedAcceptCount() - before;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_EQ(connected, 0);
    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 300u / BlockingNamedPipeAcceptSocket::kRetryPauseMs + 2);
    EXPECT_TRUE(WaitUntil([&] { return probe->Count() == 2; }));
    EXPECT_NE(log.All().find("error = 24."), std::string::npos);
    close(client);
}

// The socket file's mode keeps other users out; should one get through
// (a folder and mode opened up, as here), the peer check still refuses it.
TEST(NamedPipeAcceptSocketTest, ClientOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    hv::common::testing::TempFolder folder;
    ASSERT_EQ(chmod(folder.Path().c_str(), 0711), 0);
    const std::string runtime = folder.Path().substr(0, folder.Path().size() - 1);
    const std::string name = UniquePipeName("foreign");
    std::string path;
    hv::common::SharedPtr<NamedPipeAcceptSocket> server;
    {
        qeltest::ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.c_str());
        path = GetPipePath(name);
        server = NamedPipeAcceptSocket::Create(name.c_str());
    }
    ASSERT_FALSE(server->IsClosed());
    hv::common::SharedPtr<AcceptProbe> probe = AcceptProbe::Watch(*server);
    hv::common::testing::LogCapture log;

    // Runs as user `nobody`; exits 0 when connect succeeded and the server
    // then ended the stream, 1 when connect was refused, 2 otherwise.
    auto runForeignClient = [&]() -> int {
        return ExitStatusAsNobody([&] {
            const int fd = ConnectTo(path);
            if (fd < 0)
                return 1;
            return SeesEndOfStream(fd, 2000) ? 0 : 2;
        });
    };

    EXPECT_EQ(runForeignClient(), 1); // mode 0600 keeps it out
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(runForeignClient(), 0); // let in, then refused by the server
    EXPECT_NE(log.All().find("Refused a client of user 65534"), std::string::npos);

    // The owner's own client is still served.
    const int own = ConnectTo(path);
    EXPECT_TRUE(WaitUntil([&] { return probe->Count() == 1; }));
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->Count(), 1u);
    probe->CloseAll();
    close(own);
}

} // namespace
} // namespace hv::clientbox
