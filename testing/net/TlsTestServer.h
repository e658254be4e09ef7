#pragma once
// TLS servers made with OpenSSL for the client's tests: one over loopback
// TCP that echoes what it receives, and one over memory buffers that a test
// pumps by hand, so that it decides how the bytes are cut.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/net/LoopbackServer.h"
#include "testing/net/TestAuthority.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace qeltest {

struct TlsServerOptions {
    // 0: the library's default; else TLS1_x_VERSION.
    int maxVersion = 0;
    // The key exchange groups the server takes, in OpenSSL's list form;
    // empty: the library's (or the machine's) default.
    std::string groups;
    // False: a resumed session brings no new ticket, only full handshakes
    // hand tickets out, as some servers (node's) do.
    bool renewTickets = true;
};

// Accepts connections on 127.0.0.1, completes the handshake and echoes
// every byte back until the client closes.
class TlsEchoServer {
public:
    explicit TlsEchoServer(const TestCertificate& certificate, const TlsServerOptions& options = {});
    ~TlsEchoServer();
    TlsEchoServer(const TlsEchoServer&) = delete;
    TlsEchoServer& operator=(const TlsEchoServer&) = delete;

    bool Valid() const { return context_ != nullptr && listener_.Valid(); }
    uint16_t Port() const { return listener_.Port(); }
    int CompletedHandshakes() const { return completed_.load(); }
    int FailedHandshakes() const { return failed_.load(); }
    // Completed handshakes that took up an earlier session.
    int ResumedHandshakes() const { return resumed_.load(); }
    // The server name the last client sent (SNI); empty when none.
    std::string LastServerName();
    // The key exchange group of the last completed handshake, by OpenSSL's
    // name ("X25519", "secp384r1"); empty when none.
    std::string LastGroup();

private:
    void Serve(int fd);

    SSL_CTX* context_ = nullptr;
    LoopbackListener listener_;
    std::atomic<int> completed_{0};
    std::atomic<int> failed_{0};
    std::atomic<int> resumed_{0};
    std::mutex lock_;
    std::string lastServerName_;
    std::string lastGroup_;
    ConnectionThreads threads_;
};

// The server side of one TLS connection over memory buffers.
class TlsMemoryServer {
public:
    explicit TlsMemoryServer(const TestCertificate& certificate);
    ~TlsMemoryServer();
    TlsMemoryServer(const TlsMemoryServer&) = delete;
    TlsMemoryServer& operator=(const TlsMemoryServer&) = delete;

    bool Valid() const { return ssl_ != nullptr; }
    // Takes the client's bytes; returns what the server sends in answer.
    std::string Exchange(const std::string& fromClient);
    bool HandshakeDone() const;
    // Records carrying the plaintext.
    std::string Write(const std::string& plaintext);
    // Application data received so far.
    std::string TakePlaintext();
    // close_notify.
    std::string Shutdown();

private:
    std::string Drain();

    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
    std::string plaintext_;
};

}  // namespace qeltest
