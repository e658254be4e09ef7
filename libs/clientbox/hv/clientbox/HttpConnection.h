#pragma once

#include <atomic>
#include <cstdint>

#include "hv/clientbox/HttpRequest.h"
#include "hv/clientbox/HttpResponse.h"
#include "hv/clientbox/HttpResponseParser.h"
#include "hv/clientbox/Socket.h"
#include "hv/common/Event.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"

namespace hv::clientbox {

// Runs one HTTP/1.1 exchange at a time for a caller thread, which blocks in
// Perform: a new socket from the socket factory for each request and each
// redirect (TLS for "https" in any letter case), the request, then the
// response read by HttpResponseParser as the socket's signals bring bytes
// on the signal-loop thread.
//
// Perform is true only for a complete final response. Redirects are
// followed at most kMaxRedirects times, never from https to http; relative
// locations resolve against the current address; 303 turns the request
// into a GET without body; the token header, cookies and authorization go
// only to the origin they were set for. The time-out bounds the connect
// (and a proxy's answer), then the wait for the response: it restarts only
// while the body of a declared length comes in, so a head or a chunked
// body that trickles in still ends after one time-out.
class HttpConnection final : public hv::common::IntrusivePtrBase<HttpConnection> {
public:
    static constexpr uint32_t kMaxRedirects = 10;

    // Emitted after arriving bytes were handled.
    hv::common::Signal OnData;
    // Body bytes received divided by the declared length (0 without one).
    hv::common::Signal1<float> OnProgress;
    hv::common::Signal1<uint32_t> OnBytesReceived;

    static hv::common::SharedPtr<HttpConnection> Create();
    ~HttpConnection();

    // The request's Url is left at the last redirect target. Callers run one
    // Perform at a time on a connection.
    bool Perform(const HttpRequestPtr& request, const HttpResponsePtr& response, uint32_t timeoutMs);

private:
    class SocketEvents;

    HttpConnection() = default;

    bool Connect(const Url& url);
    bool SendRequest();
    bool WaitForResponse();
    bool FollowRedirect(hv::common::HybridArray<hv::common::String>& visited, uint32_t& redirects);
    void DropSocket();

    void OnSocketData(uint64_t generation);
    void OnSocketClosed(uint64_t generation);
    void HandleData();
    void Finished();

    hv::common::Mutex m_lock;
    SocketPtr m_socket;
    hv::common::SharedPtr<SocketEvents> m_events;
    uint64_t m_generation = 0;
    bool m_absoluteTarget = false;
    // What the caller gave, and what goes out (a GET after a 303).
    HttpRequestPtr m_request;
    HttpRequestPtr m_sent;
    HttpResponsePtr m_response;
    uint32_t m_timeoutMs = 0;
    hv::common::Event m_finished;
    HttpResponseParser m_parser;
    // Body bytes of a declared length received on the current socket; the
    // idle timer watches it.
    std::atomic<uint64_t> m_progress{0};
    uint64_t m_surplus = 0;
};

using HttpConnectionPtr = hv::common::SharedPtr<HttpConnection>;

} // namespace hv::clientbox
