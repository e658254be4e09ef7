/*
 * Provides the listener, the thread-per-connection server and the bounded socket helpers that
 * network tests build on. ConnectionThreads polls a LoopbackListener in short waits and hands each
 * accepted descriptor to a handler thread, and Stop ends the accepting before it joins the
 * handlers. The reading helpers fix one deadline at the start and give each poll only the time
 * left, so a peer that trickles bytes can't stretch the wait.
 */
#include "testing/net/LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qeltest {

namespace {

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Clamped at 0 because poll takes a negative timeout as an endless wait.
    return left > 0 ? static_cast<int>(left) : 0;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Port 0 asks the system for a free port; getsockname then writes the chosen one back into
    // address. If a step fails, fd_ returns to -1 and port_ stays 0.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd_, backlog) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Close();
        return;
    }
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { Close(); }

void LoopbackListener::Close() {
    if (fd_ >= 0) close(fd_);
    // Resetting the descriptor makes a second Close, such as the destructor's, do nothing.
    fd_ = -1;
}

int LoopbackListener::Accept(int timeoutMs) {
    if (fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        // Without Nagle's delay small writes leave at once, which matters to tests that send
        // single bytes.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    return fd;
}

// The listener is captured by reference and must outlive the accepting thread. That thread looks
// at stop_ at least about every 20 ms while idle. Finished handlers stay in connections_ until
// Stop joins them.
void ConnectionThreads::Start(LoopbackListener& listener, std::function<void(int)> serve) {
    acceptor_ = std::thread([this, &listener, serve = std::move(serve)] {
        while (!stop_) {
            const int fd = listener.Accept(20);
            if (fd >= 0) connections_.emplace_back([serve, fd] { serve(fd); });
        }
    });
}

void ConnectionThreads::Stop() {
    stop_ = true;
    // The accepting thread is the one that adds to connections_, so it must be gone before the
    // vector is walked. A repeated Stop finds nothing left to join.
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    connections_.clear();
}

int ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

uint16_t UnusedLoopbackPort() {
    LoopbackListener listener;
    const uint16_t port = listener.Port();
    listener.Close();
    return port;
}

bool SendAllBytes(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process. A partial send, say 10 of 100 bytes, goes round again for
        // the other 90.
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

std::string ReadBytes(int fd, size_t size, int timeoutMs) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[65536];
    while (out.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) break;
        // The cap at the bytes still wanted leaves anything further in the socket for the next
        // reader.
        const ssize_t got = recv(fd, chunk, std::min(sizeof(chunk), size - out.size()), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(chunk, static_cast<size_t>(got));
    }
    return out;
}

// A close, an error, the timeout or the limit also ends the read, so the result may lack the final
// blank line; callers that need a whole head must check for it.
std::string ReadHead(int fd, size_t limit, int timeoutMs) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < limit && out.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) break;
        char c;
        const ssize_t got = recv(fd, &c, 1, 0);  // byte by byte: nothing past the head is taken
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.push_back(c);
    }
    return out;
}

bool WaitForEnd(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
        const ssize_t got = recv(fd, chunk, sizeof(chunk), 0);
        if (got == 0) return true;
        // Data that arrives is discarded without extending the deadline. A reset counts as a
        // close, since a peer that closes with unread input sends one.
        if (got < 0 && errno != EINTR) return errno == ECONNRESET;
    }
}

}  // namespace qeltest
