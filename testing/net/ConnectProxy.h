#pragma once
// A small HTTP forward proxy for CONNECT tunnels on 127.0.0.1 (the Debian
// nginx has no CONNECT support). It resolves the target itself, through a
// table of names of its own first, so a test can name a host that only the
// proxy knows.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/net/LoopbackServer.h"

namespace qeltest {

class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    bool Valid() const { return listener_.Valid(); }
    uint16_t Port() const { return listener_.Port(); }

    // Names the proxy resolves to dotted addresses before asking the system.
    void AddName(const std::string& host, const std::string& dotted);
    // A target ("host:port") the proxy connects somewhere else
    // ("dotted:port"), as a service's proxy endpoint forwards.
    void AddRoute(const std::string& target, const std::string& address);
    // Answers every request with this head and closes, instead of tunnelling.
    void SetRefusal(const std::string& head);
    // Sends the success answer one byte at a time.
    void SetDribbleAnswer(bool dribble);
    // Waits for the target's first count bytes and sends them in the same
    // write as the success answer.
    void SetJoinFirstBytes(size_t count);

    // The request heads seen, in order.
    std::vector<std::string> Requests();
    // Bytes that clients sent through tunnels, per connection in order.
    std::vector<std::string> TunnelledFromClient();

private:
    void Serve(int client);
    int ConnectTarget(const std::string& target);

    LoopbackListener listener_;
    std::mutex lock_;
    std::map<std::string, std::string> names_;
    std::map<std::string, std::string> routes_;
    std::string refusal_;
    bool dribble_ = false;
    size_t join_ = 0;
    std::vector<std::string> requests_;
    std::vector<std::string> fromClient_;
    ConnectionThreads threads_;
};

}  // namespace qeltest
