#include "hv/clientbox/SelectLoop.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "hv/clientbox/TCPSocketSelected.h"
#include "tcp_test_kit.h"

namespace hv::clientbox {
namespace {

using namespace testing;
using hv::common::SharedPtr;

// More sockets than one select() pass could watch: every one is served.
TEST(SelectLoopTest, EverySocketIsServedHoweverMany)
{
    constexpr int kSockets = 100;
    std::vector<std::unique_ptr<TcpPair>> pairs;
    std::vector<SharedPtr<Collector>> collectors;
    for (int i = 0; i < kSockets; ++i) {
        pairs.push_back(std::make_unique<TcpPair>());
        ASSERT_GE(pairs.back()->peer, 0);
        collectors.push_back(Collector::Watch(SocketPtr(pairs.back()->socket)));
    }
    for (int i = kSockets - 1; i >= 0; --i) {
        const char byte = static_cast<char>('A' + i % 26);
        ASSERT_TRUE(qeltest::SendAllBytes(pairs[i]->peer, &byte, 1));
    }
    for (int i = 0; i < kSockets; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(collectors[i]->WaitForSize(1));
        EXPECT_EQ(collectors[i]->Text(), std::string(1, static_cast<char>('A' + i % 26)));
    }
}

// A socket as the loop sees it, over one end of a socketpair: each call
// of OnReadable reads once, as the TCP socket does.
class CountingSocket final : public SocketSelected, public hv::common::IntrusivePtrBase<CountingSocket> {
public:
    explicit CountingSocket(int fd) : m_fd(fd) {}
    virtual ~CountingSocket() { close(m_fd); }

    void OnReadable() override
    {
        if (onRead)
            onRead();
        char chunk[4096];
        if (recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT) > 0)
            reads.fetch_add(1);
    }
    void OnException() override { exceptions.fetch_add(1); }
    int GetSocketHandle() override { return m_fd; }
    bool ShouldRemove() override { return remove.load(); }

    std::atomic<int> reads{0};
    std::atomic<int> exceptions{0};
    std::atomic<bool> remove{false};
    std::function<void()> onRead;

private:
    int m_fd;
};

struct SocketPair {
    SocketPair() { HV_ASSERT(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0); }
    int fds[2];
};

// While one socket's peer sends without pause, another socket's single
// byte is served within a pass or two, not after the flood.
TEST(SelectLoopTest, ABusySocketDoesNotStarveAQuietOne)
{
    SelectLoop& loop = SelectLoop::GetInstance();
    const uint32_t before = loop.GetSocketCount();
    SocketPair busyPair;
    SocketPair quietPair;
    const SharedPtr<CountingSocket> busy(new CountingSocket(busyPair.fds[0]));
    const SharedPtr<CountingSocket> quiet(new CountingSocket(quietPair.fds[0]));
    // Counted on the loop thread: reads of the busy socket while the quiet
    // one had its byte waiting.
    std::atomic<int> starvedReads{0};
    const int quietFd = quietPair.fds[0];
    busy->onRead = [&] {
        int waiting = 0;
        if (ioctl(quietFd, FIONREAD, &waiting) == 0 && waiting > 0)
            starvedReads.fetch_add(1);
    };
    SelectLoop::GetInstance().Add(SharedPtr<SocketSelected>(busy));
    SelectLoop::GetInstance().Add(SharedPtr<SocketSelected>(quiet));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const Bytes chunk = Pattern(65536);
        while (!stop && qeltest::SendAllBytes(busyPair.fds[1], chunk.data(), chunk.size())) {
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return busy->reads.load() >= 100; }));
    ASSERT_TRUE(qeltest::SendAllBytes(quietPair.fds[1], "!", 1));
    ASSERT_TRUE(WaitUntil([&] { return quiet->reads.load() == 1; }));
    stop = true;
    shutdown(busyPair.fds[1], SHUT_RDWR);
    flood.join();
    busy->remove = true;
    quiet->remove = true;
    loop.Wake();
    // Once forgotten they are called no more; the hooks use this frame.
    ASSERT_TRUE(WaitUntil([&] { return loop.GetSocketCount() <= before; }));
    close(busyPair.fds[1]);
    close(quietPair.fds[1]);
    // The byte may arrive during a pass that polled before it: the busy
    // socket is read once in that pass and perhaps once more in the next
    // before the quiet one's turn.
    EXPECT_LE(starvedReads.load(), 2);
}

TEST(SelectLoopTest, ForgetsSocketsThatAskOrAreGoneWithoutCallingThem)
{
    SelectLoop& loop = SelectLoop::GetInstance();
    const uint32_t before = loop.GetSocketCount();
    SocketPair asking;
    SocketPair gone;
    const SharedPtr<CountingSocket> askingSocket(new CountingSocket(asking.fds[0]));
    SharedPtr<CountingSocket> goneSocket(new CountingSocket(gone.fds[0]));
    loop.Add(SharedPtr<SocketSelected>(askingSocket));
    loop.Add(SharedPtr<SocketSelected>(goneSocket));
    EXPECT_EQ(loop.GetSocketCount(), before + 2);
    askingSocket->remove = true;
    goneSocket = nullptr;
    loop.Wake();
    EXPECT_TRUE(WaitUntil([&] { return loop.GetSocketCount() <= before; }));
    ASSERT_TRUE(qeltest::SendAllBytes(asking.fds[1], "x", 1));
    close(gone.fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(askingSocket->reads.load(), 0);
    EXPECT_EQ(askingSocket->exceptions.load(), 0);
    close(asking.fds[1]);
}

TEST(SelectLoopTest, ASocketGoesFromTheLoopWhenReleasedOrClosed)
{
    SelectLoop& loop = SelectLoop::GetInstance();
    const uint32_t before = loop.GetSocketCount();
    TcpPair released;
    TcpPair closed;
    TcpPair kept;
    ASSERT_EQ(loop.GetSocketCount(), before + 3);
    const SharedPtr<SocketProbe> probe = SocketProbe::Watch(SocketPtr(released.socket));
    released.socket = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return loop.GetSocketCount() == before + 2; }));
    // Its owners still hold it.
    closed.socket->Close();
    EXPECT_TRUE(WaitUntil([&] { return loop.GetSocketCount() == before + 1; }));
    // The one left is still served.
    const SharedPtr<Collector> collector = Collector::Watch(SocketPtr(kept.socket));
    ASSERT_TRUE(qeltest::SendAllBytes(kept.peer, "x", 1));
    EXPECT_TRUE(collector->WaitForSize(1));
    EXPECT_FALSE(loop.IsLoopThread());
}

} // namespace
} // namespace hv::clientbox
