#pragma once
// One accepted connection of the local online service, plain or TLS. Reads
// and writes block; every read is bounded by the socket's receive time-out
// so that a silent peer cannot hold a thread for long.

#include <cstddef>
#include <cstdint>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace onlineservice {

class Connection {
public:
    // Takes the socket; with a context the TLS handshake runs first.
    Connection(int fd, ssl_ctx_st* tls);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // How long a read waits for the peer (30 s unless set).
    void SetReadTimeout(unsigned seconds);
    // Bytes read, 0 at the peer's close or on failure.
    size_t Read(void* buffer, size_t size);
    // The last read gave up because the peer sent nothing for the time-out.
    bool TimedOut() const { return m_timedOut; }
    bool Write(const void* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Reads until the text holds the delimiter (kept with what follows it
    // in the text) or maxBytes have come; false at close or beyond the bound.
    bool ReadUntil(std::string& text, const std::string& delimiter, size_t maxBytes);
    bool ReadExactly(std::string& text, size_t size);
    void ShutdownWrite();
    // Closes the socket at once, without the TLS close message: as a close
    // forged by someone on the path looks.
    void CutOff();
    // Sends the TLS close message and keeps the socket open until the peer
    // closes it (bounded by the receive time-out), as some servers do.
    void CloseNotifyAndWait();

private:
    int m_fd;
    ssl_st* m_ssl = nullptr;
    bool m_timedOut = false;
};

} // namespace onlineservice
