// Pipe request/reply round trip: a client on a plain Unix socket sends one
// framed request and waits for the framed reply. Served once by the pipe
// server and protobuf connection, once by a bare echo thread on a socket
// pair (the floor any server on this machine stands on). The same for one
// 48 MiB request, which the bare server only copies out of its socket.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hv/clientbox/NamedPipeAcceptSocket.h"
#include "hv/clientbox/PBConnection.h"
#include "hv/clientbox/posix/PipePath.h"
#include "hv/common/WorkerPool.h"
#include "test_messages.pb.h"

namespace hcb = hv::clientbox;
namespace hc = hv::common;

namespace {

// Request{id} and Reply{id} for an id below 128: 4-byte length, 08 id.
void FrameOf(uint8_t id, uint8_t out[6])
{
    const uint8_t frame[6] = {0, 0, 0, 2, 0x08, id};
    std::copy(frame, frame + 6, out);
}

bool ReadFull(int fd, uint8_t* out, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = read(fd, out + done, count - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void RoundTrips(benchmark::State& state, int fd)
{
    uint8_t request[6];
    uint8_t reply[6];
    uint8_t id = 1;
    for (auto _ : state) {
        FrameOf(id, request);
        if (write(fd, request, 6) != 6 || !ReadFull(fd, reply, 6) || reply[5] != id) {
            state.SkipWithError("round trip failed");
            break;
        }
        id = static_cast<uint8_t>(id % 100 + 1);
    }
}

void BM_RawUnixSocketEcho(benchmark::State& state)
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    std::thread echo([fd = ends[1]] {
        uint8_t frame[6];
        while (ReadFull(fd, frame, 6)) {
            if (write(fd, frame, 6) != 6)
                break;
        }
    });
    RoundTrips(state, ends[0]);
    shutdown(ends[0], SHUT_RDWR);
    echo.join();
    close(ends[0]);
    close(ends[1]);
}
BENCHMARK(BM_RawUnixSocketEcho)->UseRealTime();

constexpr size_t kLargeBody = 48u * 1024 * 1024;

// Request{id 1, blob of kLargeBody bytes} with its frame header.
const std::vector<uint8_t>& LargeFrame()
{
    static const std::vector<uint8_t> frame = [] {
        hcb::test::Request request;
        request.set_id(1);
        request.set_blob(std::string(kLargeBody, 'x'));
        const std::string body = request.SerializeAsString();
        const uint32_t n = static_cast<uint32_t>(body.size());
        std::vector<uint8_t> out(4 + body.size());
        out[0] = static_cast<uint8_t>(n >> 24);
        out[1] = static_cast<uint8_t>(n >> 16);
        out[2] = static_cast<uint8_t>(n >> 8);
        out[3] = static_cast<uint8_t>(n);
        std::copy(body.begin(), body.end(), out.begin() + 4);
        return out;
    }();
    return frame;
}

bool WriteFull(int fd, const uint8_t* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd, data + done, count - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void LargeRoundTrips(benchmark::State& state, int fd)
{
    const std::vector<uint8_t>& frame = LargeFrame();
    for (auto _ : state) {
        uint8_t reply[6];
        if (!WriteFull(fd, frame.data(), frame.size()) || !ReadFull(fd, reply, 6) || reply[5] != 1) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

void BM_RawUnixSocketLargeMessage(benchmark::State& state)
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    std::thread echo([fd = ends[1]] {
        std::vector<uint8_t> body;
        uint8_t header[4];
        while (ReadFull(fd, header, 4)) {
            body.resize((size_t(header[0]) << 24) | (size_t(header[1]) << 16) | (size_t(header[2]) << 8) | header[3]);
            uint8_t reply[6];
            FrameOf(1, reply);
            if (!ReadFull(fd, body.data(), body.size()) || write(fd, reply, 6) != 6)
                break;
        }
    });
    LargeRoundTrips(state, ends[0]);
    shutdown(ends[0], SHUT_RDWR);
    echo.join();
    close(ends[0]);
    close(ends[1]);
}
BENCHMARK(BM_RawUnixSocketLargeMessage)->UseRealTime()->Unit(benchmark::kMillisecond);

// Answers each request with a reply of the same id in the connection's
// frame handler, on the pipe's receive loop; or, as the game link does, on
// a worker thread that the handler hands the connection to.
class EchoServer : public hc::IntrusivePtrBase<EchoServer> {
public:
    // By default the worker waits awake after a job as the game link's does.
    explicit EchoServer(bool onWorker, std::chrono::microseconds spin = std::chrono::microseconds(100),
                        bool readOn = true)
        : worker(onWorker ? 1 : 0, spin), readsOn(readOn)
    {
        request.mutable_blob()->reserve(kLargeBody);
    }

    void OnAccepted(hcb::SocketPtr socket)
    {
        connection = hcb::PBConnection::Create(socket);
        connection->SetFrameHandler([weak = GetWeakPtr()] {
            const hc::SharedPtr<EchoServer> live = weak.Lock();
            if (!live)
                return;
            if (live->worker.GetThreadCount() == 0) {
                live->OnMessage();
                return;
            }
            // As the game link does: the worker reads on until the client
            // pauses.
            if (live->readsOn)
                live->connection->HandOnReading();
            live->worker.AddJob(hc::MakeFunctor([weak] {
                if (const hc::SharedPtr<EchoServer> server = weak.Lock())
                    server->OnMessage(server->readsOn);
            }));
        });
        OnMessage();
        ready.store(true);
    }

    void OnMessage(bool readOn = false)
    {
        do {
            while (connection->Receive(request)) {
                hcb::test::Reply reply;
                reply.set_id(request.id());
                connection->Send(reply);
            }
        } while (readOn && connection->AwaitFrame(kReadOnWait));
    }

    // The game link's wait for the next frame on its worker.
    static constexpr std::chrono::microseconds kReadOnWait{500};

    hc::SharedPtr<hcb::PBConnection> connection;
    // Kept and sized for the large body, as the bare server keeps its
    // buffer: a fresh 48 MiB field would measure the heap's page faults
    // instead of the pipe (and the parser reserves at most 50 MB, so the
    // first body would grow the field to twice that and copy it once more).
    hcb::test::Request request;
    std::atomic<bool> ready{false};
    hc::WorkerPool worker;
    const bool readsOn;
};

// A client connected to a new pipe server with an echo server behind it.
struct PipeBench {
    explicit PipeBench(benchmark::State& state, bool onWorker = false,
                       std::chrono::microseconds spin = std::chrono::microseconds(100), bool readOn = true)
        : echo(new EchoServer(onWorker, spin, readOn))
    {
        const std::string name = "hvbench_" + std::to_string(getpid());
        server = hcb::NamedPipeAcceptSocket::Create(name.c_str());
        server->Accepted.Subscribe(echo, &EchoServer::OnAccepted);
        const std::string path = hcb::GetPipePath(name);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        if (server->IsClosed() || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            state.SkipWithError("pipe server did not open");
            return;
        }
        while (!echo->ready.load())
            std::this_thread::yield();
        open = true;
    }
    ~PipeBench()
    {
        if (echo->connection)
            echo->connection->Close();
        close(fd);
    }

    hc::SharedPtr<hcb::NamedPipeAcceptSocket> server;
    hc::SharedPtr<EchoServer> echo;
    int fd = -1;
    bool open = false;
};

void BM_PipeServerLargeMessage(benchmark::State& state)
{
    PipeBench bench(state);
    if (bench.open)
        LargeRoundTrips(state, bench.fd);
}
BENCHMARK(BM_PipeServerLargeMessage)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PipeServerRoundTrip(benchmark::State& state)
{
    PipeBench bench(state);
    if (bench.open)
        RoundTrips(state, bench.fd);
}
BENCHMARK(BM_PipeServerRoundTrip)->UseRealTime();

// The game link's path: the receive loop hands each frame to a worker.
void BM_PipeServerRoundTripOnWorker(benchmark::State& state)
{
    PipeBench bench(state, true);
    if (bench.open)
        RoundTrips(state, bench.fd);
}
BENCHMARK(BM_PipeServerRoundTripOnWorker)->UseRealTime();

// The same with a worker that neither reads on nor waits awake after its
// job, as after any pause longer than its waits: every request comes
// through the receive loop and wakes it.
void BM_PipeServerRoundTripOnWakingWorker(benchmark::State& state)
{
    PipeBench bench(state, true, std::chrono::microseconds(0), false);
    if (bench.open)
        RoundTrips(state, bench.fd);
}
BENCHMARK(BM_PipeServerRoundTripOnWakingWorker)->UseRealTime();


} // namespace
