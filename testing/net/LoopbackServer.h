#pragma once
// Listening sockets on 127.0.0.1 with a port the system picks, and small
// bounded helpers for the peers the network tests talk to.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qeltest {

class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 128);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool Valid() const { return fd_ >= 0; }
    uint16_t Port() const { return port_; }
    int Fd() const { return fd_; }
    // A connected descriptor, or -1 when none came within the wait.
    int Accept(int timeoutMs = 5000);
    // Stops listening; later connects are refused.
    void Close();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Accepts on a listener and serves each connection on a thread of its
// own; the handler owns the descriptor and looks at Stopping() while it
// waits. The owner stops it before anything the handler uses goes.
class ConnectionThreads {
public:
    ConnectionThreads() = default;
    ~ConnectionThreads() { Stop(); }
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    void Start(LoopbackListener& listener, std::function<void(int)> serve);
    // Joins the accepting thread and every handler.
    void Stop();
    bool Stopping() const { return stop_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A blocking client connection to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(uint16_t port);
// A port on which nothing listens (bound, then released).
uint16_t UnusedLoopbackPort();

bool SendAllBytes(int fd, const void* data, size_t size);
// Up to size bytes, waiting at most timeoutMs in all; fewer when the peer
// closed or the wait ran out.
std::string ReadBytes(int fd, size_t size, int timeoutMs = 5000);
// Everything up to and including the first "\r\n\r\n", at most limit bytes.
std::string ReadHead(int fd, size_t limit = 65536, int timeoutMs = 5000);
// True when the peer closes (end of stream) within the wait.
bool WaitForEnd(int fd, int timeoutMs = 5000);

}  // namespace qeltest
