#include "hv/clientbox/NamedPipeSocket.h"
#include "hv/clientbox/posix/NamedPipeReceiveLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>

#include "../../common/tests/log_capture.h"
#include "pipe_test_kit.h"

namespace hv::clientbox {
namespace {

using namespace testing;

// Records the completions the loop reports and how it reports them.
class RecordingTarget final : public PipeCompletion {
public:
    struct Call {
        bool read;
        int error;
        uint32_t bytes;
        bool loopLockHeld;
        bool onLoopThread;
    };

    // The loop thread may still be inside a report when the test is done
    // with it.
    ~RecordingTarget() { WaitUntil([this] { return m_inReport.load() == 0; }); }

    void OnReadCompleted(int error, uint32_t bytes) override { Record(true, error, bytes); }
    void OnWriteCompleted(int error, uint32_t bytes) override { Record(false, error, bytes); }

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    hv::common::Event called;
    // Run inside the completion, on the loop thread.
    std::function<void(const Call&)> inside;

private:
    void Record(bool read, int error, uint32_t bytes)
    {
        m_inReport.fetch_add(1);
        NamedPipeReceiveLoop& loop = NamedPipeReceiveLoop::GetInstance();
        const Call call{read, error, bytes, loop.IsLockedByCurrentThread(), loop.IsLoopThread()};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(call);
        }
        if (inside)
            inside(call);
        called.Set();
        m_inReport.fetch_sub(1); // the last touch of this object
    }

    std::atomic<int> m_inReport{0};
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

bool WaitFor(hv::common::Event& event)
{
    bool signalled = false;
    event.Wait(kWaitMs, signalled);
    return signalled;
}

// A request that cannot start reaches its target once, on the loop thread,
// with the loop's lock free: a socket takes its own lock there, while a
// thread that queues for it holds that lock and waits for the loop's.
TEST(NamedPipeReceiveLoopTest, FailedStartIsReportedOnceWithoutTheLoopLock)
{
    hv::common::testing::LogCapture log;
    const int notOpen = 1 << 20;
    ASSERT_LT(fcntl(notOpen, F_GETFD), 0);
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "write");
        RecordingTarget target;
        NamedPipeReceiveLoop::PipeData request;
        request.pipe = notOpen;
        request.buffer = Buffer::Create();
        request.target = &target;
        if (read) {
            NamedPipeReceiveLoop::GetInstance().QueueRead(request);
        } else {
            request.buffer->SetReadMode();
            NamedPipeReceiveLoop::GetInstance().QueueWrite(request);
        }
        ASSERT_TRUE(WaitFor(target.called));
        ASSERT_TRUE(FlushSignalLoop());
        const auto calls = target.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].read, read);
        EXPECT_EQ(calls[0].error, EBADF);
        EXPECT_EQ(calls[0].bytes, 0u);
        EXPECT_TRUE(calls[0].onLoopThread);
        EXPECT_FALSE(calls[0].loopLockHeld);
        EXPECT_NE(log.All().find(read ? "Pipe read could not start, error = 9." : "Pipe write could not start"),
                  std::string::npos);
    }
}

TEST(NamedPipeReceiveLoopTest, ReadQueuedFromItsCompletionIsStartedNext)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    RecordingTarget target;
    BufferPtr first = Buffer::Create();
    std::atomic<int> reads{0};
    hv::common::Event second;
    target.inside = [&](const RecordingTarget::Call& call) {
        if (reads.fetch_add(1) == 0 && call.error == 0) {
            NamedPipeReceiveLoop::PipeData again;
            again.pipe = ends[0];
            again.buffer = Buffer::Create();
            again.target = &target;
            NamedPipeReceiveLoop::GetInstance().QueueRead(again);
        } else {
            second.Set();
        }
    };
    NamedPipeReceiveLoop::PipeData request;
    request.pipe = ends[0];
    request.buffer = first;
    request.target = &target;
    NamedPipeReceiveLoop::GetInstance().QueueRead(request);
    ASSERT_TRUE(WriteAll(ends[1], {1, 2, 3}));
    ASSERT_TRUE(WaitFor(target.called));
    ASSERT_TRUE(WriteAll(ends[1], {4, 5}));
    ASSERT_TRUE(WaitFor(second));
    const auto calls = target.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].bytes, 3u);
    EXPECT_EQ(calls[1].bytes, 2u);
    EXPECT_EQ(calls[1].error, 0);
    uint8_t* room = nullptr;
    first->GetFreeRoom(&room);
    // The read landed in the buffer's free room; the target owns the size.
    EXPECT_EQ(Bytes(room, room + 3), (Bytes{1, 2, 3}));
    close(ends[0]);
    close(ends[1]);
}

// A pipe socket over one end of a socket pair; the other end is the peer.
class NamedPipeSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        peer = ends[1];
        socket = NamedPipeSocket::Create();
        probe = SocketProbe::Watch(socket);
        socket->Attach(ends[0]);
    }

    void TearDown() override
    {
        socket->Close();
        if (peer >= 0)
            close(peer);
    }

    Bytes ReceiveAll(size_t count)
    {
        Bytes got;
        WaitUntil([&] {
            const Bytes more = Drain(socket->Receive());
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= count || socket->IsClosed();
        });
        const Bytes more = Drain(socket->Receive());
        got.insert(got.end(), more.begin(), more.end());
        return got;
    }

    int peer = -1;
    hv::common::SharedPtr<NamedPipeSocket> socket;
    hv::common::SharedPtr<SocketProbe> probe;
};

TEST_F(NamedPipeSocketTest, SendsGoOutInOrderWithOneOnSentEach)
{
    const Bytes a = Pattern(10000, 1); // three buffers: 4096, 4096, 1808
    const Bytes b = Pattern(5, 2);
    const Bytes c = Pattern(4096, 3);
    socket->Send(MakeChain(a));
    socket->Send(MakeChain(b));
    socket->Send(nullptr); // ignored
    socket->Send(MakeChain(c));
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(ReadExactly(peer, expected.size()), expected);
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->sent.load(), 3);
}

// More than the descriptor takes at once: the rest waits with the loop
// and goes on from where the last write stopped.
TEST_F(NamedPipeSocketTest, LargeSendContinuesWhereTheWriteStopped)
{
    const Bytes big = Pattern(3 * 1024 * 1024, 7);
    socket->Send(MakeChain(big));
    const Bytes tail = Pattern(100, 9);
    socket->Send(MakeChain(tail)); // queued behind while the first waits
    Bytes expected = big;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadExactly(peer, expected.size()), expected);
    EXPECT_FALSE(socket->IsClosed());
}

TEST_F(NamedPipeSocketTest, ReceivedBytesArriveAsOneChainWithOnData)
{
    const Bytes sent = Pattern(9000, 4);
    ASSERT_TRUE(WriteAll(peer, sent));
    Bytes got;
    uint32_t buffers = 0;
    WaitUntil([&] {
        const BufferPtr chain = socket->Receive();
        for (Buffer* buffer = chain.Get(); buffer != nullptr; buffer = buffer->GetNext().Get()) {
            EXPECT_LE(buffer->GetSize(), Buffer::kCapacity);
            ++buffers;
        }
        const Bytes more = Drain(chain);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= sent.size();
    });
    EXPECT_EQ(got, sent);
    EXPECT_GE(buffers, 3u);
    ASSERT_TRUE(FlushSignalLoop());
    // A burst may come in one completion; each comes with its OnData.
    EXPECT_GE(probe->data.load(), 1);
    EXPECT_LE(probe->data.load(), static_cast<int>(buffers));
    EXPECT_FALSE(socket->Receive());
}

TEST_F(NamedPipeSocketTest, PeerCloseClosesOnceAndKeepsWhatWasReceived)
{
    ASSERT_TRUE(WriteAll(peer, {'a', 'b', 'c'}));
    close(peer);
    peer = -1;
    // The socket reads as closed a moment before its signal is posted.
    ASSERT_TRUE(WaitUntil([&] { return socket->IsClosed() && probe->closed.load() >= 1; }));
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->closed.load(), 1);
    EXPECT_EQ(socket->GetLastError(), EPIPE);
    EXPECT_EQ(Drain(socket->Receive()), (Bytes{'a', 'b', 'c'}));

    // A closed socket takes nothing and says nothing.
    socket->Send(MakeChain({1}));
    socket->Close();
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->sent.load(), 0);
    EXPECT_EQ(probe->closed.load(), 1);
}

TEST_F(NamedPipeSocketTest, CloseEndsTheStreamForThePeerAndReleasesTheSocket)
{
    hv::common::WeakPtr<NamedPipeSocket> weak(socket);
    socket->Close();
    EXPECT_TRUE(socket->IsClosed());
    EXPECT_TRUE(SeesEndOfStream(peer));
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->closed.load(), 1);
    // The outstanding read completes and drops its hold on the socket.
    socket = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return !weak.Lock(); }));
    socket = NamedPipeSocket::Create(); // for TearDown
}

// Senders on several threads while the peer reads and finally closes: no
// thread may wait on another for good (socket lock and loop lock).
TEST_F(NamedPipeSocketTest, ConcurrentSendsAndPeerCloseFinish)
{
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i)
                socket->Send(MakeChain(Pattern(3000, static_cast<uint8_t>(t))));
        });
    }
    ReadExactly(peer, 4 * 200 * 3000 / 2, kWaitMs);
    close(peer);
    peer = -1;
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_TRUE(WaitUntil([&] { return socket->IsClosed(); }));
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->closed.load(), 1);
}

} // namespace
} // namespace hv::clientbox
