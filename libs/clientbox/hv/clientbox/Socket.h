#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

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
    // Once closed by the peer: true when the transport's own end marker did
    // not come (TLS without its close message), so that whatever the peer
    // sent last may have been cut off by someone else's close.
    virtual bool WasCutOff() { return false; }

    // Called on the thread that buffered new bytes, with none of the
    // socket's locks held, as well as OnData; calls for one socket never
    // overlap. It spares a reader the signal loop's hop. False when
    // the socket kind has no such thread: its readers go by OnData.
    using DataHandler = std::function<void()>;
    virtual bool SetDataHandler(DataHandler handler)
    {
        (void)handler;
        return false;
    }

    // From within the data handler only: reads up to length bytes that
    // have come but are not buffered yet straight into destination, once
    // Receive took every buffered byte. 0 when nothing is there now, when
    // called from elsewhere, or for kinds without it. An end or an error is
    // left to the socket's own next read, which reports it.
    virtual size_t ReadNow(void* destination, size_t length)
    {
        (void)destination;
        (void)length;
        return 0;
    }

    // From within the data handler only: the socket's own thread reads no
    // more once the handler returns; the thread the handler hands its
    // reader on to reads the next bytes itself with AwaitData, which gives
    // reading back when none come in time. That thread must call AwaitData
    // (a zero wait will do), or the socket reads nothing more. False, and
    // nothing changed, for kinds without it or called from elsewhere.
    virtual bool HandOnReading() { return false; }
    // After HandOnReading: waits up to wait on this thread for bytes and
    // buffers them (Receive takes them); true when some came. False when
    // none came in time (the socket's own thread reads again), when the
    // socket closed, or when reading was not handed on.
    virtual bool AwaitData(std::chrono::microseconds wait)
    {
        (void)wait;
        return false;
    }
};

using SocketPtr = hv::common::SharedPtr<Socket>;

// A connect that waits as long as the system lets it.
inline constexpr uint32_t kNoConnectTimeout = UINT32_MAX;

// The end of the time a caller gave for making a connection, shared by
// every step and every attempt it takes.
class ConnectDeadline {
public:
    explicit ConnectDeadline(uint32_t timeoutMs)
        : m_bounded(timeoutMs != kNoConnectTimeout),
          m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_bounded ? timeoutMs : 0))
    {
    }

    // kNoConnectTimeout without a bound.
    uint32_t RemainingMs() const
    {
        if (!m_bounded)
            return kNoConnectTimeout;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now());
        return static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 0, kNoConnectTimeout - 1));
    }
    // What poll takes: -1 without a bound.
    int PollTimeout() const
    {
        const uint32_t left = RemainingMs();
        return left == kNoConnectTimeout ? -1 : static_cast<int>(std::min<uint32_t>(left, INT32_MAX));
    }

private:
    bool m_bounded;
    std::chrono::steady_clock::time_point m_end;
};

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
