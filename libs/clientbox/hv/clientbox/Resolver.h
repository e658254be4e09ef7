#pragma once

#include "hv/clientbox/Socket.h"

namespace hv::clientbox {

// Host names and dotted texts to IPv4 addresses, on the caller's thread,
// asking the system every time (nothing is cached).
class Resolver {
public:
    static Resolver& GetInstance();

    // The zero address when the name does not resolve.
    IpAddress Resolve(const char* host);
};

} // namespace hv::clientbox
