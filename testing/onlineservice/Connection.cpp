/*
 * Carries bytes over one accepted socket, through OpenSSL when a context was given and through
 * recv and send otherwise. The constructor settles which way is used, and the other methods choose
 * by m_ssl. A descriptor of -1 marks a closed connection: reads then give 0 and writes false.
 * ReadUntil and ReadExactly are built on Read and append to the caller's text, so bytes kept from
 * one call can start the next.
 */
#include "Connection.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace onlineservice {

Connection::Connection(int fd, ssl_ctx_st* tls) : m_fd(fd)
{
    // Set before the handshake, so SSL_accept is bounded by it too.
    timeval timeout{30, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (tls == nullptr)
        return;
    m_ssl = SSL_new(tls);
    if (m_ssl == nullptr || SSL_set_fd(m_ssl, m_fd) != 1 || SSL_accept(m_ssl) != 1) {
        // A client that refused our certificate ends here.
        if (m_ssl != nullptr)
            SSL_free(m_ssl);
        m_ssl = nullptr;
        ::close(m_fd);
        m_fd = -1;
    }
}

Connection::~Connection()
{
    if (m_ssl != nullptr) {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

void Connection::SetReadTimeout(unsigned seconds)
{
    timeval timeout{static_cast<time_t>(seconds), 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

size_t Connection::Read(void* buffer, size_t size)
{
    m_timedOut = false;
    if (m_fd < 0 || size == 0)
        return 0;
    if (m_ssl != nullptr) {
        // A time-out below SSL_read shows in errno, and an EAGAIN left by an earlier call must not
        // pass for one.
        errno = 0;
        const int n = SSL_read(m_ssl, buffer, static_cast<int>(size));
        m_timedOut = n <= 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        m_timedOut = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
}

bool Connection::Write(const void* data, size_t size)
{
    if (m_fd < 0)
        return false;
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n;
        if (m_ssl != nullptr) {
            n = SSL_write(m_ssl, at, static_cast<int>(size));
        } else {
            // Without MSG_NOSIGNAL a send to a peer that has gone would raise SIGPIPE, which by
            // default ends the process.
            n = ::send(m_fd, at, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
        }
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Connection::ReadUntil(std::string& text, const std::string& delimiter, size_t maxBytes)
{
    char buffer[4096];
    while (text.find(delimiter) == std::string::npos) {
        // Tested before a read, so the text can pass maxBytes by up to 4095 bytes.
        if (text.size() >= maxBytes)
            return false;
        const size_t n = Read(buffer, sizeof buffer);
        if (n == 0)
            return false;
        text.append(buffer, n);
    }
    return true;
}

bool Connection::ReadExactly(std::string& text, size_t size)
{
    char buffer[16384];
    while (text.size() < size) {
        // Asks for no more than is missing, so what follows stays unread: from 100 towards 20000
        // bytes, 19900 are missing and the first read is capped at 16384.
        const size_t want = size - text.size() < sizeof buffer ? size - text.size() : sizeof buffer;
        const size_t n = Read(buffer, want);
        if (n == 0)
            return false;
        text.append(buffer, n);
    }
    return true;
}

void Connection::CutOff()
{
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void Connection::CloseNotifyAndWait()
{
    if (m_ssl == nullptr || m_fd < 0)
        return;
    SSL_shutdown(m_ssl);
    char ignored[256];
    for (;;) {
        // Reads below TLS and drops the bytes, as the wait is for the peer's close, a time-out or
        // an error.
        const ssize_t n = ::recv(m_fd, ignored, sizeof ignored, 0);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
}

void Connection::ShutdownWrite()
{
    if (m_fd >= 0 && m_ssl == nullptr)
        ::shutdown(m_fd, SHUT_WR);
}

} // namespace onlineservice
