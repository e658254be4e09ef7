#pragma once

// Shared pieces of the pipe tests: signal counters, a way to wait for the
// signal loop, and a client end written with plain Unix sockets.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "buffer_test_kit.h"
#include "hv/clientbox/Socket.h"
#include "hv/common/Event.h"
#include "hv/common/Functor.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/SignalLoop.h"

namespace hv::clientbox::testing {

// Bound of every wait in these tests; none comes near it when things work.
constexpr uint32_t kWaitMs = 5000;

// Returns once everything posted to the signal loop so far has run.
inline bool FlushSignalLoop()
{
    auto done = std::make_shared<hv::common::Event>();
    hv::common::SignalLoop::GetInstance().Post(hv::common::MakeFunctor([done] { done->Set(); }));
    bool signalled = false;
    done->Wait(kWaitMs, signalled);
    return signalled;
}

// Keeps the signal loop busy until it goes out of scope (bounded), to show
// what does not wait for the loop.
class SignalLoopHold {
public:
    SignalLoopHold()
    {
        hv::common::SignalLoop::GetInstance().Post(hv::common::MakeFunctor([started = m_started, release = m_release] {
            started->Set();
            bool signalled = false;
            release->Wait(3 * kWaitMs, signalled);
        }));
        bool signalled = false;
        m_started->Wait(kWaitMs, signalled);
    }
    ~SignalLoopHold()
    {
        m_release->Set();
        FlushSignalLoop();
    }
    SignalLoopHold(const SignalLoopHold&) = delete;
    SignalLoopHold& operator=(const SignalLoopHold&) = delete;

private:
    std::shared_ptr<hv::common::Event> m_started = std::make_shared<hv::common::Event>();
    std::shared_ptr<hv::common::Event> m_release = std::make_shared<hv::common::Event>();
};

inline bool WaitUntil(const std::function<bool()>& condition, uint32_t timeoutMs = kWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts what a socket announces.
class SocketProbe : public hv::common::IntrusivePtrBase<SocketProbe> {
public:
    static hv::common::SharedPtr<SocketProbe> Watch(const SocketPtr& socket)
    {
        hv::common::SharedPtr<SocketProbe> probe(new SocketProbe());
        socket->OnClosed.Subscribe(probe, &SocketProbe::Closed);
        socket->OnConnected.Subscribe(probe, &SocketProbe::Connected);
        socket->OnSent.Subscribe(probe, &SocketProbe::Sent);
        socket->OnData.Subscribe(probe, &SocketProbe::Data);
        return probe;
    }
    void Closed() { closed.fetch_add(1); }
    void Connected() { connected.fetch_add(1); }
    void Sent() { sent.fetch_add(1); }
    void Data() { data.fetch_add(1); }

    std::atomic<int> closed{0};
    std::atomic<int> connected{0};
    std::atomic<int> sent{0};
    std::atomic<int> data{0};
};

// Blocking reads and writes on a plain descriptor, each bounded in time.
inline bool WriteAll(int fd, const Bytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly count bytes; fewer when the peer closed or the wait ran out.
inline Bytes ReadExactly(int fd, size_t count, uint32_t timeoutMs = kWaitMs)
{
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t chunk[65536];
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        const size_t want = std::min(sizeof(chunk), count - bytes.size());
        const ssize_t n = recv(fd, chunk, want, 0);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

// True when the peer has closed (end of stream) within the wait.
inline bool SeesEndOfStream(int fd, uint32_t timeoutMs = kWaitMs)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutMs)) <= 0)
        return false;
    uint8_t byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

inline int ConnectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof(address.sun_path))
        return -1;
    std::copy(path.begin(), path.end(), address.sun_path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Runs body in a child process as user nobody (65534) and gives its exit
// status: body's result, 3 when the switch of user failed, -1 when the
// child did not exit.
inline int ExitStatusAsNobody(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pipe name no other test run uses.
inline std::string UniquePipeName(const char* what)
{
    static std::atomic<int> counter{0};
    return std::string("hvtest_") + what + "_" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

} // namespace hv::clientbox::testing
