#pragma once

#include <cstdint>

#include "hv/clientbox/Buffer.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// The byte-stream interface of every connection kind. What happens to a
// socket is announced through its signals, delivered on the signal-loop
// thread. A socket that fails closes itself and emits OnClosed.
class Socket {
public:
    hv::common::Signal OnClosed;
    hv::common::Signal OnConnected;
    hv::common::Signal OnSent;
    hv::common::Signal OnData;

    virtual ~Socket() = default;

    // Takes a chain in read mode; the socket keeps it until written.
    virtual void Send(BufferPtr chain) = 0;
    virtual void Close() = 0;
    // Every byte received so far as one chain in read mode; null when none.
    virtual BufferPtr Receive() = 0;
    virtual bool IsClosed() = 0;
};

using SocketPtr = hv::common::SharedPtr<Socket>;

// IPv4 address, four bytes in network order; all zero means unresolved.
class IpAddress {
public:
    IpAddress() = default;
    IpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : m_bytes{a, b, c, d} {}
    // A value in network order, as the socket calls return it.
    static IpAddress FromNetworkOrder(uint32_t value);
    static IpAddress Zero() { return IpAddress(); }

    void CopyTo(uint8_t out[4]) const;
    uint32_t ToNetworkOrder() const;
    bool IsZero() const { return (m_bytes[0] | m_bytes[1] | m_bytes[2] | m_bytes[3]) == 0; }
    hv::common::String ToString() const;

    bool operator==(const IpAddress& other) const { return ToNetworkOrder() == other.ToNetworkOrder(); }

private:
    uint8_t m_bytes[4] = {0, 0, 0, 0};
};

struct ProxySettings {
    enum Type : int32_t { kNone = 0, kAutomatic = 1, kForced = 2 };

    int32_t type = kAutomatic;
    // In automatic mode an empty host means that no proxy is saved.
    hv::common::String host;
    uint16_t port = 0;
};

} // namespace hv::clientbox
