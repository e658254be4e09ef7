/*
 * Accepts connections on a loopback listener and serves each on its own thread, as a CONNECT
 * tunnel with answers a test can shape. Serve reads the request head, records it, takes a snapshot
 * of the settings and either refuses or has ConnectTarget open the far side; it then copies bytes
 * both ways until one side ends or the proxy stops. Settings and records are shared between the
 * test's thread and the serving threads, so lock_ guards them.
 */
#include "testing/net/ConnectProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qeltest {

ConnectProxy::ConnectProxy() {
    if (Valid()) threads_.Start(listener_, [this](int fd) { Serve(fd); });
}

// Handlers use the maps, records and lock, so they are joined before any member is destroyed.
ConnectProxy::~ConnectProxy() { threads_.Stop(); }

void ConnectProxy::AddName(const std::string& host, const std::string& dotted) {
    std::lock_guard<std::mutex> guard(lock_);
    names_[host] = dotted;
}

void ConnectProxy::AddRoute(const std::string& target, const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    routes_[target] = address;
}

void ConnectProxy::SetRefusal(const std::string& head) {
    std::lock_guard<std::mutex> guard(lock_);
    refusal_ = head;
}

void ConnectProxy::SetDribbleAnswer(bool dribble) {
    std::lock_guard<std::mutex> guard(lock_);
    dribble_ = dribble;
}

void ConnectProxy::SetJoinFirstBytes(size_t join) {
    std::lock_guard<std::mutex> guard(lock_);
    join_ = join;
}

std::vector<std::string> ConnectProxy::Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::vector<std::string> ConnectProxy::TunnelledFromClient() {
    std::lock_guard<std::mutex> guard(lock_);
    return fromClient_;
}

// The route is looked up first, by the whole "host:port"; the host of the result then goes through
// the name table, and what is left goes to getaddrinfo. Returns a connected descriptor that the
// caller must close, or -1.
int ConnectProxy::ConnectTarget(const std::string& requested) {
    std::string target = requested;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto route = routes_.find(target);
        if (route != routes_.end()) target = route->second;
    }
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = target.substr(0, colon);
    const std::string port = target.substr(colon + 1);
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto known = names_.find(host);
        if (known != names_.end()) host = known->second;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!connected) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

void ConnectProxy::Serve(int client) {
    const std::string head = ReadHead(client);
    std::string refusal;
    bool dribble = false;
    size_t join = 0;
    size_t index = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(head);
        fromClient_.emplace_back();
        // Other connections may grow the vector and move its strings, so the handler keeps an
        // index, not a reference.
        index = fromClient_.size() - 1;
        refusal = refusal_;
        dribble = dribble_;
        join = join_;
    }
    // "CONNECT host:port HTTP/1.x"
    const size_t firstSpace = head.find(' ');
    const size_t secondSpace = firstSpace == std::string::npos ? firstSpace : head.find(' ', firstSpace + 1);
    const bool isConnect = head.compare(0, 8, "CONNECT ") == 0 && secondSpace != std::string::npos;
    int target = -1;
    // For "CONNECT example.com:443 HTTP/1.1" the spaces are at 7 and 23, which gives the 15
    // characters between them. A set refusal skips the connect altogether.
    if (refusal.empty() && isConnect) target = ConnectTarget(head.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    if (target < 0) {
        const std::string answer = !refusal.empty() ? refusal : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
        SendAllBytes(client, answer.data(), answer.size());
        close(client);
        return;
    }
    std::string answer = "HTTP/1.1 200 Connection established\r\nProxy-Agent: qeltest\r\n\r\n";
    // ReadBytes may return fewer than join bytes if the target closes or 2 s pass; the answer is
    // sent with what came.
    if (join != 0) answer += ReadBytes(target, join, 2000);
    if (dribble) {
        for (const char c : answer) SendAllBytes(client, &c, 1);
    } else {
        SendAllBytes(client, answer.data(), answer.size());
    }
    char buffer[65536];
    while (!threads_.Stopping()) {
        pollfd p[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        // The short wait lets the loop notice Stopping() while both sides are idle.
        const int ready = poll(p, 2, 20);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        bool ended = false;
        for (int side = 0; side < 2 && !ended; ++side) {
            if (p[side].revents == 0) continue;
            const ssize_t got = recv(p[side].fd, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                ended = true;
                break;
            }
            // Recorded before forwarding, so once the target has the bytes a test can already find
            // them here.
            if (side == 0) {
                std::lock_guard<std::mutex> guard(lock_);
                fromClient_[index].append(buffer, static_cast<size_t>(got));
            }
            if (!SendAllBytes(side == 0 ? target : client, buffer, static_cast<size_t>(got))) ended = true;
        }
        if (ended) break;
    }
    close(target);
    close(client);
}

}  // namespace qeltest
