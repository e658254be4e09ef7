#pragma once

#include <cstdint>

#include "hv/clientbox/SSLFilter.h"
#include "hv/clientbox/Socket.h"
#include "hv/common/Mutex.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// Where outgoing TCP connections are made: directly, through the saved or
// forced proxy, or through one detected on the spot, as the user's proxy
// setting says; in automatic mode it remembers a detected proxy and forgets
// a saved one that failed while a direct connection worked. Also holds the
// HTTP file cache's folder.
//
// A target is resolved here only for a direct connection: through a proxy
// the proxy resolves it (a host unknown to the local resolver may still be
// reachable that way).
class SocketFactory {
public:
    // Port of the service's proxy endpoint, which every tunnel of a service
    // connection names.
    static constexpr uint16_t kServiceProxyPort = 443;

    SocketFactory();

    static SocketFactory& GetInstance();

    ProxySettings GetProxySettings();
    void SetProxySettings(const ProxySettings& settings);
    hv::common::String GetCacheFolder();
    // Creates the folder and its parents; failures are ignored.
    void SetCacheFolder(const hv::common::String& path);

    // The result is null or a socket that reports IsClosed when no
    // connection could be made; callers test both. A TLS target's name is
    // the host unless the options name one. The time-out bounds every
    // connection attempt and proxy answer together (name resolution aside).
    SocketPtr CreateSocket(const hv::common::String& host, uint16_t port, const TlsOptions& options, bool* proxied,
                           uint32_t timeoutMs = kNoConnectTimeout);
    // A connection to one of the service's message endpoints; through a
    // proxy the tunnel goes to the host's proxy endpoint and the first
    // message sent names the port wanted.
    SocketPtr CreateServiceSocket(const hv::common::String& host, uint16_t port, const TlsOptions& options,
                                  bool* proxied, uint32_t timeoutMs = kNoConnectTimeout);
    SocketPtr Create(const hv::common::String& host, uint16_t port, uint16_t tunnelPort, bool tunnel,
                     const TlsOptions& options, bool* proxied, uint32_t timeoutMs = kNoConnectTimeout);

private:
    bool ConnectDirect(const hv::common::String& host, uint16_t port, const TlsOptions& options,
                       const ConnectDeadline& deadline, SocketPtr& out, bool& resolved);
    bool ConnectViaProxy(const hv::common::String& target, const hv::common::String& proxyHost, uint16_t proxyPort,
                         bool tunnel, const TlsOptions& options, const ConnectDeadline& deadline, SocketPtr& out);

    hv::common::Mutex m_lock;
    ProxySettings m_proxy;
    hv::common::String m_cacheFolder;
};

} // namespace hv::clientbox
