#pragma once

#include <atomic>
#include <cstdint>

#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/SSLFilter.h"
#include "hv/clientbox/SelectLoop.h"
#include "hv/clientbox/Socket.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// An IPv4 TCP client connection, optionally through an HTTP CONNECT tunnel
// and optionally under TLS. Connecting and sending block the caller's
// thread; received bytes arrive on the select loop's thread.
//
// Locks: the socket lock guards the state, the receive chain and the TLS
// filter; the send lock keeps what goes out in the order the filter made it.
// Blocking sends hold only the send lock, and the select loop's thread never
// waits for it, so a send stuck on a slow peer holds up neither reading nor
// any other socket. Lock order: socket lock, then send lock; socket lock,
// then the select loop's (registration).
class TCPSocketSelected final : public Socket,
                                public SocketSelected,
                                public hv::common::IntrusivePtrBase<TCPSocketSelected> {
public:
    // Longest proxy answer to CONNECT that is read.
    static constexpr uint32_t kMaxProxyReplySize = 16384;

    static hv::common::SharedPtr<TCPSocketSelected> Create();
    ~TCPSocketSelected() override;

    // Each may be called once, on a new socket; afterwards IsClosed tells
    // whether the connection (and the tunnel) is up. The time-out bounds the
    // wait for the connection and for the proxy's answer together
    // (GetLastError is then ETIMEDOUT).
    void Connect(const IpAddress& address, uint16_t port, const TlsOptions& options,
                 uint32_t timeoutMs = kNoConnectTimeout);
    // Asks the proxy for a tunnel to target ("host:port") with CONNECT.
    void ConnectViaProxy(const hv::common::String& target, const IpAddress& proxyAddress, uint16_t proxyPort,
                         const TlsOptions& options, uint32_t timeoutMs = kNoConnectTimeout);

    void Send(BufferPtr chain) override;
    void Close() override;
    BufferPtr Receive() override;
    bool IsClosed() override { return m_handle.load(std::memory_order_acquire) < 0; }
    bool WasCutOff() override { return m_filter.IsEnabled() && !m_filter.HasPeerClosed(); }

    void OnReadable() override;
    void OnException() override;
    int GetSocketHandle() override;
    bool ShouldRemove() override;

    // The errno value of the failure that closed the socket (0: none, or
    // closed by Close or by the peer); -1 for a refused proxy or TLS.
    int GetLastError();
    // For tests and diagnostics.
    SSLFilter& GetFilter() { return m_filter; }

private:
    TCPSocketSelected() = default;

    bool Open(const TlsOptions& options);
    bool ConnectTo(const IpAddress& address, uint16_t port, const ConnectDeadline& deadline);
    bool ReadProxyReply(BufferPtr& surplus, const ConnectDeadline& deadline);
    void CompleteConnect(const BufferPtr& surplus);
    void HandleReceived(const BufferPtr& chain);
    // Queues what the filter made and sends the queue; the select loop's
    // thread sends only when no other thread is sending.
    void Flush(bool wait);
    bool SendRaw(const BufferPtr& chain, int& error);
    void CloseSocket(int error);

    hv::common::Mutex m_lock;
    hv::common::Mutex m_sendLock;
    std::atomic<bool> m_attempted{false};
    std::atomic<int> m_handle{-1};
    // Open until destruction: a send or the loop's poll may still use the
    // number, and a closed number could be reused by another open meanwhile.
    int m_descriptor = -1;
    int m_lastError = 0;
    SSLFilter m_filter;
    // Plaintext not yet taken by Receive.
    ChainBuilder m_received;
    // Empty buffers of the last read pass, kept for the next one; only the
    // select loop's thread touches them, without the lock.
    BufferPtr m_spare[16];
    // Records and plain chains waiting for the send lock.
    MemoryStream m_outgoing;
    std::atomic<bool> m_outgoingQueued{false};
    bool m_registered = false;
};

} // namespace hv::clientbox
