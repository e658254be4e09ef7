// Pipe request/reply round trip: a client on a plain Unix socket sends one
// framed request and waits for the framed reply. Served once by the pipe
// server and protobuf connection, once by a bare echo thread on a socket
// pair (the floor any server on this machine stands on).
#include <benchmark/benchmark.h>

#include <atomic>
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

// Answers each request with a reply of the same id, on the signal loop.
class EchoServer : public hc::IntrusivePtrBase<EchoServer> {
public:
    void OnAccepted(hcb::SocketPtr socket)
    {
        connection = hcb::PBConnection::Create(socket);
        connection->OnMessage.Subscribe(GetWeakPtr(), &EchoServer::OnMessage);
        OnMessage();
        ready.store(true);
    }

    void OnMessage()
    {
        hcb::test::Request request;
        while (connection->Receive(request)) {
            hcb::test::Reply reply;
            reply.set_id(request.id());
            connection->Send(reply);
        }
    }

    hc::SharedPtr<hcb::PBConnection> connection;
    std::atomic<bool> ready{false};
};

void BM_PipeServerRoundTrip(benchmark::State& state)
{
    const std::string name = "hvbench_" + std::to_string(getpid());
    hc::SharedPtr<hcb::NamedPipeAcceptSocket> server = hcb::NamedPipeAcceptSocket::Create(name.c_str());
    hc::SharedPtr<EchoServer> echo(new EchoServer());
    server->Accepted.Subscribe(echo, &EchoServer::OnAccepted);
    const std::string path = hcb::GetPipePath(name);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    if (server->IsClosed() || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        state.SkipWithError("pipe server did not open");
        return;
    }
    while (!echo->ready.load())
        std::this_thread::yield();
    RoundTrips(state, fd);
    echo->connection->Close();
    close(fd);
}
BENCHMARK(BM_PipeServerRoundTrip)->UseRealTime();

} // namespace
