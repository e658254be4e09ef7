// The select loop serving one busy TCP socket while 0 or 1,000 idle ones
// are registered with it: a 64-byte echo round trip through the socket
// (peer on a plain loopback socket, reply delivered on the signal loop),
// and a one-way stream of 4 MiB from the peer.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "hv/clientbox/SelectLoop.h"
#include "hv/clientbox/TCPSocketSelected.h"
#include "hv/common/Event.h"
#include "testing/net/LoopbackServer.h"

namespace hcb = hv::clientbox;
namespace hc = hv::common;

namespace {

// Counts what arrives and wakes the benchmark once the expected size is in.
class Sink : public hc::IntrusivePtrBase<Sink> {
public:
    explicit Sink(const hcb::SocketPtr& socket) : m_socket(socket) {}
    // Called through the OnData subscription made in Fixture. It adds to received before it looks
    // at expected, while WaitFor stores expected before it looks at received. Whichever comes
    // second sees the other's value, so the wake-up cannot be missed.
    void Data()
    {
        for (hcb::BufferPtr chain = m_socket->Receive(); chain; chain = chain->GetNext())
            received += chain->Remaining();
        if (received >= expected)
            arrived.Set();
    }
    // Waits for the total to reach `total`; false after 10 s.
    bool WaitFor(uint64_t total)
    {
        // The total counts from the start of the fixture, since received is never set back.
        expected = total;
        if (received >= total)
            return true;
        bool signalled = false;
        while (received < total) {
            arrived.Wait(10000, signalled);
            if (!signalled)
                return false;
            // An early return above can leave the event set for a later call, so being woken
            // proves nothing and received is checked again. The reset must come before that check:
            // a signal it wipes out has already had its bytes counted.
            arrived.Reset();
        }
        return true;
    }

    std::atomic<uint64_t> received{0};
    // Starts at the largest value so that data arriving before the first WaitFor does not set the
    // event.
    std::atomic<uint64_t> expected{~0ull};
    hc::Event arrived;

private:
    hcb::SocketPtr m_socket;
};

struct Fixture {
    explicit Fixture(int idle)
    {
        for (int i = 0; i < idle; ++i) {
            idleSockets.push_back(hcb::TCPSocketSelected::Create());
            // Each Connect is followed by its Accept, so the descriptor stored is the other end of
            // that very socket. The idle pairs stay open and silent until the destructor.
            idleSockets.back()->Connect(hcb::IpAddress(127, 0, 0, 1), listener.Port(), hcb::TlsOptions());
            idlePeers.push_back(listener.Accept());
        }
        busy = hcb::TCPSocketSelected::Create();
        busy->Connect(hcb::IpAddress(127, 0, 0, 1), listener.Port(), hcb::TlsOptions());
        busyPeer = listener.Accept();
        sink = hc::SharedPtr<Sink>(new Sink(hcb::SocketPtr(busy)));
        // Subscribed before the benchmark makes the peer send anything, so no bytes go uncounted.
        busy->OnData.Subscribe(sink, &Sink::Data);
    }
    ~Fixture()
    {
        busy->Close();
        close(busyPeer);
        for (auto& socket : idleSockets)
            socket->Close();
        for (const int fd : idlePeers)
            close(fd);
    }

    // Declared first because the constructor connects all the sockets to its port.
    qeltest::LoopbackListener listener{2048};
    std::vector<hc::SharedPtr<hcb::TCPSocketSelected>> idleSockets;
    std::vector<int> idlePeers;
    hc::SharedPtr<hcb::TCPSocketSelected> busy;
    int busyPeer = -1;
    hc::SharedPtr<Sink> sink;
};

// SetReadMode turns the filled buffer around for its reader and must follow the write. The echo
// benchmark calls this inside its timed loop, so building the buffer is part of the round trip.
hcb::BufferPtr Chain(size_t size)
{
    hcb::BufferPtr buffer = hcb::Buffer::Create();
    std::vector<uint8_t> bytes(size, 0x5A);
    buffer->Write(bytes.data(), static_cast<uint32_t>(size));
    buffer->SetReadMode();
    return buffer;
}

void BM_BusySocketEcho(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    std::thread echo([fd = fixture.busyPeer] {
        char bytes[4096];
        for (;;) {
            const ssize_t got = recv(fd, bytes, sizeof(bytes), 0);
            if (got <= 0 || send(fd, bytes, static_cast<size_t>(got), MSG_NOSIGNAL) != got)
                break;
        }
    });
    // Grows by 64 each round to match the running count in the sink: the third round waits for 192
    // bytes. An echo that arrives in several parts is therefore handled too.
    uint64_t total = 0;
    for (auto _ : state) {
        fixture.busy->Send(Chain(64));
        total += 64;
        if (!fixture.sink->WaitFor(total)) {
            state.SkipWithError("echo did not come back");
            break;
        }
    }
    // Makes the blocked recv return, which ends the echo thread; without it the join would wait
    // forever. The descriptor itself is closed later, by the fixture.
    shutdown(fixture.busyPeer, SHUT_RDWR);
    echo.join();
    // Read while the fixture still holds its sockets open.
    state.counters["registered"] = static_cast<double>(hcb::SelectLoop::GetInstance().GetSocketCount());
}
BENCHMARK(BM_BusySocketEcho)->Arg(0)->Arg(1000)->UseRealTime();

void BM_BusySocketStream(benchmark::State& state)
{
    // 4,194,304 bytes, sent as 64 chunks of 65,536.
    constexpr size_t kStream = 4u << 20;
    Fixture fixture(static_cast<int>(state.range(0)));
    std::vector<char> chunk(65536, 'x');
    uint64_t total = 0;
    for (auto _ : state) {
        // Sending from its own thread lets this one start waiting at once, even while send blocks
        // on a full socket buffer.
        std::thread writer([&] {
            for (size_t sent = 0; sent < kStream; sent += chunk.size())
                send(fixture.busyPeer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        });
        total += kStream;
        const bool arrived = fixture.sink->WaitFor(total);
        // Joined before the result is tested, because leaving the loop with a joinable std::thread
        // would terminate the program.
        writer.join();
        if (!arrived) {
            state.SkipWithError("stream did not arrive");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
// The argument is the number of idle sockets, read by the fixture through range(0).
BENCHMARK(BM_BusySocketStream)->Arg(0)->Arg(1000)->UseRealTime();

} // namespace
