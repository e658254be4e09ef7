#pragma once

#include <cstdint>

#include "hv/clientbox/Socket.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// Reads a proxy text: a single "host:port", a list of such entries
// (separated by ";", "," or blanks, of which the first is taken), each
// optionally written "http://[user[:password]@]host:port[/]" or
// "scheme=host:port". False, with host empty and port 0, when the first
// entry has no port from 1 to 65535 or names a proxy scheme other than
// HTTP. The credentials part is dropped, never logged.
bool ParseProxyText(const hv::common::String& text, hv::common::String& host, uint16_t& port);

// True when a no_proxy list (entries separated by "," or blanks: "*",
// a host, or a domain with or without its leading ".") exempts the host.
bool IsExemptFromProxy(const hv::common::String& noProxyList, const hv::common::String& host);

// The proxy the system would use for a target, from the environment:
// https_proxy (or HTTPS_PROXY) for a secure target, http_proxy for another
// (never the upper-case HTTP_PROXY, which web servers set from a request
// header), unless no_proxy (or NO_PROXY) exempts the host.
class HttpProxyPlatformSettingsDetector {
public:
    static bool Detect(const hv::common::String& targetHost, bool secure, hv::common::String& proxyHost,
                       uint16_t& proxyPort);
};

class HttpProxyDetector {
public:
    static HttpProxyDetector& GetInstance();

    // Type automatic; an empty host and port 0 when nothing was detected.
    ProxySettings DetectProxy(const hv::common::String& targetHost, uint16_t targetPort, bool secure);
};

} // namespace hv::clientbox
