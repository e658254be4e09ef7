#include "hv/clientbox/TCPSocketSelected.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "hv/common/Logger.h"

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;

namespace {

// Buffers of 4096 bytes filled per readable pass: enough for bulk downloads
// to move in large steps, few enough that every other socket is served soon.
constexpr int kReadsPerPass = 16;

// Buffers handed to one send call: a bulk upload's records go in a few
// calls. One call per 4 KiB buffer made as many segments and as many
// wake-ups of the peer, which a busy single-threaded server pays for.
constexpr size_t kBuffersPerSend = 64;

void SetOption(int fd, int level, int name, int value, const char* failure)
{
    if (setsockopt(fd, level, name, &value, sizeof(value)) != 0 && failure != nullptr)
        HV_LOG_ERROR << failure;
}

// The whole vector, however many calls the kernel needs; false with errno.
// The vector is used up.
bool SendVector(int fd, iovec* vector, size_t count)
{
    while (count > 0) {
        msghdr message{};
        message.msg_iov = vector;
        message.msg_iovlen = count;
        ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        while (count > 0 && static_cast<size_t>(sent) >= vector->iov_len) {
            sent -= static_cast<ssize_t>(vector->iov_len);
            ++vector;
            --count;
        }
        if (count > 0) {
            vector->iov_base = static_cast<uint8_t*>(vector->iov_base) + sent;
            vector->iov_len -= static_cast<size_t>(sent);
        }
    }
    return true;
}

// The whole range; false with errno.
bool SendAll(int fd, const uint8_t* data, size_t count)
{
    iovec range{const_cast<uint8_t*>(data), count};
    return SendVector(fd, &range, 1);
}

// A target goes into the request line as it is: nothing that could end the
// line or start another field.
bool IsSafeTarget(const std::string& target)
{
    if (target.empty())
        return false;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

} // namespace

namespace {

// Waits for the events on the descriptor; false with errno set, ETIMEDOUT
// when the deadline passed first.
bool WaitFor(int fd, short events, const ConnectDeadline& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, deadline.PollTimeout());
        if (ready > 0)
            return true;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

} // namespace

SharedPtr<TCPSocketSelected> TCPSocketSelected::Create() { return SharedPtr<TCPSocketSelected>(new TCPSocketSelected()); }

TCPSocketSelected::~TCPSocketSelected()
{
    Close();
    if (m_descriptor >= 0)
        close(m_descriptor);
}

// Lock held.
bool TCPSocketSelected::Open(const TlsOptions& options)
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    HV_ASSERT(m_descriptor < 0 && !m_attempted.load());
    m_filter.Init(options);
    m_attempted.store(true, std::memory_order_release);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        const int error = errno;
        HV_LOG_ERROR << "Socket could not be created, error=" << error;
        CloseSocket(error);
        return false;
    }
    m_descriptor = fd;
    m_handle.store(fd, std::memory_order_release);
    // Small messages go out at once.
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1, "Failed to set nodelay on the socket");
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "Failed to set keepalive on the socket");
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10, nullptr);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5, nullptr);
    return true;
}

// Lock held. False with errno set.
bool TCPSocketSelected::ConnectTo(const IpAddress& address, uint16_t port, const ConnectDeadline& deadline)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = address.ToNetworkOrder();
    // Started without blocking, so that the wait for it has a bound; a
    // blocking connect to a peer that drops the handshake waits minutes.
    const int flags = fcntl(m_descriptor, F_GETFL);
    if (flags < 0 || fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    bool connected = connect(m_descriptor, reinterpret_cast<const sockaddr*>(&endpoint), sizeof(endpoint)) == 0;
    if (!connected && (errno == EINPROGRESS || errno == EINTR) && WaitFor(m_descriptor, POLLOUT, deadline)) {
        int error = 0;
        socklen_t length = sizeof(error);
        if (getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        connected = error == 0;
        errno = error;
    }
    const int error = errno;
    // Sends block again: they wait for room rather than fail.
    if (fcntl(m_descriptor, F_SETFL, flags) != 0)
        return false;
    errno = error;
    return connected;
}

void TCPSocketSelected::Connect(const IpAddress& address, uint16_t port, const TlsOptions& options, uint32_t timeoutMs)
{
    ScopedLock lock(m_lock);
    const ConnectDeadline deadline(timeoutMs);
    if (!Open(options))
        return;
    if (!ConnectTo(address, port, deadline)) {
        const int error = errno;
        if (error == ETIMEDOUT)
            HV_LOG_INFO << "TCP connection to " << address.ToString() << ":" << static_cast<unsigned>(port)
                        << " not made within " << timeoutMs << " ms.";
        CloseSocket(error);
        return;
    }
    CompleteConnect(nullptr);
}

void TCPSocketSelected::ConnectViaProxy(const String& target, const IpAddress& proxyAddress, uint16_t proxyPort,
                                        const TlsOptions& options, uint32_t timeoutMs)
{
    ScopedLock lock(m_lock);
    const ConnectDeadline deadline(timeoutMs);
    if (!Open(options))
        return;
    const std::string name = target.ToStdString();
    if (!IsSafeTarget(name)) {
        HV_LOG_ERROR << "Refused to ask a proxy for the target \"" << target << "\".";
        CloseSocket(-1);
        return;
    }
    if (!ConnectTo(proxyAddress, proxyPort, deadline)) {
        const int error = errno;
        if (error == ETIMEDOUT)
            HV_LOG_INFO << "TCP connection to the proxy " << proxyAddress.ToString() << ":"
                        << static_cast<unsigned>(proxyPort) << " not made within " << timeoutMs << " ms.";
        CloseSocket(error);
        return;
    }
    const std::string request = "CONNECT " + name + " HTTP/1.0\r\n\r\n";
    if (!SendAll(m_descriptor, reinterpret_cast<const uint8_t*>(request.data()), request.size())) {
        const int error = errno;
        HV_LOG_INFO << "Proxy request failed, error=" << error;
        CloseSocket(error);
        return;
    }
    BufferPtr surplus;
    if (!ReadProxyReply(surplus, deadline))
        return;
    CompleteConnect(surplus);
}

// Lock held. Reads the proxy's whole answer head; what follows it already
// belongs to the tunnel and comes back as surplus.
bool TCPSocketSelected::ReadProxyReply(BufferPtr& surplus, const ConnectDeadline& deadline)
{
    std::string reply;
    size_t headEnd = std::string::npos;
    char chunk[4096];
    while (headEnd == std::string::npos) {
        if (reply.size() >= kMaxProxyReplySize) {
            HV_LOG_INFO << "Proxy answer head longer than " << kMaxProxyReplySize << " bytes.";
            CloseSocket(-1);
            return false;
        }
        if (!WaitFor(m_descriptor, POLLIN, deadline)) {
            const int error = errno;
            if (error == ETIMEDOUT)
                HV_LOG_INFO << "Proxy did not answer the tunnel request in time.";
            else
                HV_LOG_INFO << "TcpSocketSelected was closed, error=" << error;
            CloseSocket(error);
            return false;
        }
        const ssize_t got = recv(m_descriptor, chunk, std::min(sizeof(chunk), kMaxProxyReplySize - reply.size()), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const int error = got == 0 ? 0 : errno;
            HV_LOG_INFO << "TcpSocketSelected was closed, error=" << error;
            CloseSocket(error);
            return false;
        }
        const size_t searchFrom = reply.size() > 3 ? reply.size() - 3 : 0;
        reply.append(chunk, static_cast<size_t>(got));
        headEnd = reply.find("\r\n\r\n", searchFrom);
    }
    // "HTTP/1.x 200 reason": the code is all that matters.
    const std::string statusLine = reply.substr(0, reply.find("\r\n"));
    const size_t firstSpace = statusLine.find(' ');
    const size_t codeEnd = firstSpace == std::string::npos ? std::string::npos : statusLine.find(' ', firstSpace + 1);
    const std::string code = firstSpace == std::string::npos
                                 ? std::string()
                                 : statusLine.substr(firstSpace + 1, codeEnd == std::string::npos
                                                                         ? std::string::npos
                                                                         : codeEnd - firstSpace - 1);
    if (statusLine.compare(0, 5, "HTTP/") != 0 || code != "200") {
        HV_LOG_INFO << "Proxy refused the tunnel: " << String(statusLine);
        CloseSocket(-1);
        return false;
    }
    ChainBuilder tunnelled;
    tunnelled.AppendBytes(reply.data() + headEnd + 4, reply.size() - headEnd - 4);
    surplus = tunnelled.Take();
    return true;
}

// Lock held.
void TCPSocketSelected::CompleteConnect(const BufferPtr& surplus)
{
    BufferPtr hello;
    if (!m_filter.StartHandshake(hello)) {
        CloseSocket(-1);
        return;
    }
    if (hello) {
        m_outgoing.Append(hello);
        m_outgoingQueued.store(true, std::memory_order_release);
        Flush(true);
        if (IsClosed())
            return;
    }
    if (surplus)
        HandleReceived(surplus);
    if (IsClosed())
        return;
    OnConnected.Emit();
    if (!m_received.IsEmpty())
        OnData.Emit();
    if (m_filter.HasPeerClosed()) {
        CloseSocket(0);
        return;
    }
    m_registered = true;
    SelectLoop::GetInstance().Add(SharedPtr<SocketSelected>(GetSharedPtr()));
}

void TCPSocketSelected::Send(BufferPtr chain)
{
    if (!chain)
        return;
    HV_ASSERT(chain->GetMode() == Buffer::kReadMode);
    {
        ScopedLock lock(m_lock);
        if (IsClosed())
            return;
        BufferPtr out;
        if (!m_filter.Send(chain, out)) {
            CloseSocket(-1);
            return;
        }
        if (!out)
            return; // held back until the handshake ends
        m_outgoing.Append(out);
        m_outgoingQueued.store(true, std::memory_order_release);
    }
    Flush(true);
}

void TCPSocketSelected::Flush(bool wait)
{
    for (;;) {
        if (wait)
            m_sendLock.Lock();
        else if (!m_sendLock.TryLock())
            return; // the holder sends it after its own
        // Cleared before taking, so that a chain queued after the last take
        // is seen below.
        m_outgoingQueued.store(false, std::memory_order_release);
        int error = 0;
        bool failed = false;
        while (BufferPtr chain = m_outgoing.TakeAll()) {
            if (!SendRaw(chain, error)) {
                failed = true;
                break;
            }
        }
        m_sendLock.Unlock();
        if (failed) {
            ScopedLock lock(m_lock);
            m_outgoing.TakeAll();
            if (!IsClosed()) {
                HV_LOG_ERROR << "send failed, error=" << error;
                CloseSocket(error);
            }
            return;
        }
        if (!m_outgoingQueued.load(std::memory_order_acquire))
            return;
    }
}

bool TCPSocketSelected::SendRaw(const BufferPtr& chain, int& error)
{
    iovec vector[kBuffersPerSend];
    Buffer* next = chain.Get();
    while (next != nullptr) {
        size_t count = 0;
        for (; next != nullptr && count < kBuffersPerSend; next = next->GetNext().Get()) {
            const uint8_t* unread = nullptr;
            const uint32_t size = next->GetUnread(&unread);
            if (size == 0)
                continue;
            vector[count].iov_base = const_cast<uint8_t*>(unread);
            vector[count].iov_len = size;
            ++count;
        }
        if (!SendVector(m_descriptor, vector, count)) {
            error = errno;
            return false;
        }
    }
    return true;
}

// Lock held.
void TCPSocketSelected::CloseSocket(int error)
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    // Ends a send blocked on another thread; the descriptor stays open
    // until destruction.
    if (m_descriptor >= 0)
        shutdown(m_descriptor, SHUT_RDWR);
    m_handle.store(-1, std::memory_order_release);
    m_lastError = error;
    OnClosed.Emit();
    if (m_registered)
        SelectLoop::GetInstance().Wake();
}

void TCPSocketSelected::Close()
{
    ScopedLock lock(m_lock);
    if (!IsClosed())
        CloseSocket(0);
}

BufferPtr TCPSocketSelected::Receive()
{
    ScopedLock lock(m_lock);
    return m_received.Take();
}

int TCPSocketSelected::GetLastError()
{
    ScopedLock lock(m_lock);
    return m_lastError;
}

// Lock held.
void TCPSocketSelected::HandleReceived(const BufferPtr& chain)
{
    BufferPtr plaintext;
    BufferPtr toSend;
    if (!m_filter.OnReceive(chain, plaintext, toSend)) {
        CloseSocket(-1);
        return;
    }
    m_received.AppendChain(plaintext);
    if (toSend) {
        m_outgoing.Append(toSend);
        m_outgoingQueued.store(true, std::memory_order_release);
    }
}

void TCPSocketSelected::OnReadable()
{
    if (IsClosed())
        return;
    // Only this thread reads the descriptor and the spare buffers once the
    // socket is in the loop, and the descriptor stays open until
    // destruction: the read runs without the lock, so that a reader taking
    // what came before is not held up behind the copy from the kernel.
    // One vector read fills up to 16 buffers: a bulk download moves in
    // 64 KiB steps with one call, a small message costs one call too.
    constexpr int kSpares = static_cast<int>(sizeof(m_spare) / sizeof(m_spare[0]));
    static_assert(kSpares == kReadsPerPass);
    iovec vector[kSpares];
    for (int i = 0; i < kSpares; ++i) {
        if (!m_spare[i])
            m_spare[i] = Buffer::CreateForRead();
        uint8_t* room = nullptr;
        vector[i].iov_len = m_spare[i]->GetFreeRoom(&room);
        vector[i].iov_base = room;
    }
    msghdr message{};
    message.msg_iov = vector;
    message.msg_iovlen = kSpares;
    ssize_t got = -1;
    do
        got = recvmsg(m_descriptor, &message, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    const int readError = got < 0 ? errno : 0;
    {
        ScopedLock lock(m_lock);
        if (IsClosed())
            return;
        ChainBuilder chain;
        bool closed = false;
        if (got == 0 || (got < 0 && readError != EAGAIN && readError != EWOULDBLOCK)) {
            closed = true;
            if (got == 0) {
                HV_LOG_DEBUG << "TcpSocketSelected was closed";
                m_lastError = 0;
            } else {
                m_lastError = readError;
                HV_LOG_ERROR << "recv failed, error=" << m_lastError;
            }
        }
        for (int i = 0; i < kSpares && got > 0; ++i) {
            const uint32_t filled = static_cast<uint32_t>(std::min<size_t>(vector[i].iov_len, static_cast<size_t>(got)));
            chain.AppendFilled(m_spare[i], filled);
            m_spare[i].Reset();
            got -= filled;
        }
        // What came before the end is delivered before the close.
        if (!chain.IsEmpty()) {
            HandleReceived(chain.Take());
            if (!IsClosed())
                OnData.Emit();
        }
        // The TLS close message ends the connection as a TCP close does: a
        // server may send it and then wait for the client to close.
        if (!closed && !IsClosed() && m_filter.HasPeerClosed()) {
            closed = true;
            m_lastError = 0;
        }
        if (closed && !IsClosed())
            CloseSocket(m_lastError);
        if (IsClosed())
            return;
    }
    if (m_outgoingQueued.load(std::memory_order_acquire))
        Flush(false);
}

void TCPSocketSelected::OnException()
{
    ScopedLock lock(m_lock);
    if (IsClosed())
        return;
    int error = 0;
    socklen_t length = sizeof(error);
    getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
    CloseSocket(error);
}

int TCPSocketSelected::GetSocketHandle() { return m_descriptor; }

bool TCPSocketSelected::ShouldRemove() { return m_attempted.load(std::memory_order_acquire) && IsClosed(); }

} // namespace hv::clientbox
