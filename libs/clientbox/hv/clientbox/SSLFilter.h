#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hv/clientbox/Buffer.h"
#include "hv/clientbox/MemoryStream.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;
struct ssl_session_st;

namespace hv::clientbox {

// SHA-256 of a server's SubjectPublicKeyInfo (DER), the form
// `openssl pkey -pubin -outform der | openssl dgst -sha256` prints.
using PublicKeyDigest = std::array<uint8_t, 32>;

// A TLS client context: the authorities trusted for the server's chain.
// Every connection made with it verifies chain and host name and speaks
// TLS 1.2 or later. It keeps the sessions its servers hand out, so that a
// new connection to the same server resumes one instead of a whole
// handshake: HTTP opens a connection for every exchange.
class SSLCredentials {
public:
    ~SSLCredentials();
    SSLCredentials(const SSLCredentials&) = delete;
    SSLCredentials& operator=(const SSLCredentials&) = delete;

    // Trusting the system's store when caFile is empty, else only the
    // authorities of that PEM file. Null when the file cannot be used.
    static hv::common::SharedPtr<SSLCredentials> CreateClient(const hv::common::String& caFile = hv::common::String());

    // What connections in the client role use when they bring none: the
    // system's store, made on first use. Tests of the layers above may put
    // credentials of their own authority in its place (null restores it).
    static hv::common::SharedPtr<SSLCredentials> GetDefaultClient();
    static void SetDefaultClient(const hv::common::SharedPtr<SSLCredentials>& credentials);

    ssl_ctx_st* GetContext() const { return m_context; }

    // A session for the key to offer, with its reference for the caller;
    // null when none is kept.
    ssl_session_st* TakeSession(const std::string& key);
    // Takes over the session's reference.
    void KeepSession(const std::string& key, ssl_session_st* session);

private:
    explicit SSLCredentials(ssl_ctx_st* context);
    static int OnNewSession(ssl_st* ssl, ssl_session_st* session);

    ssl_ctx_st* m_context;
    std::mutex m_sessionsLock;
    std::map<std::string, std::deque<ssl_session_st*>> m_sessions;
};

using SSLCredentialsPtr = hv::common::SharedPtr<SSLCredentials>;

// What a caller hands through the socket factory to the TCP socket.
struct TlsOptions {
    bool useTls = false;
    // In the client role the filter takes the default client credentials
    // unless credentials are given; outside it they must be given.
    bool clientRole = false;
    SSLCredentialsPtr credentials;
    // When not empty the server's key must also be one of these.
    std::vector<PublicKeyDigest> publicKeyDigests;
    // The name the certificate must carry, also sent as SNI; a dotted IPv4
    // text is matched against the certificate's addresses. The socket
    // factory sets it to the target host when it is empty.
    hv::common::String serverName;
    // The server a session may be resumed with: a session is only offered
    // to the one it came from, checked for the same name. The socket
    // factory sets it to host and port; empty: every handshake is whole.
    hv::common::String resumptionKey;
};

// TLS client over byte chains: network bytes go in through OnReceive,
// records to send come out of every call, and application data sent during
// the handshake waits for its end. Thread-safe; one lock guards it all.
class SSLFilter {
public:
    SSLFilter();
    ~SSLFilter();
    SSLFilter(const SSLFilter&) = delete;
    SSLFilter& operator=(const SSLFilter&) = delete;

    // Once per filter.
    void Init(const TlsOptions& options);
    bool IsEnabled() const { return m_enabled; }

    // Each output is a null chain when empty. False: the TLS connection has
    // failed and must be closed.
    bool StartHandshake(BufferPtr& toSend);
    bool OnReceive(const BufferPtr& incoming, BufferPtr& plaintext, BufferPtr& toSend);
    bool Send(const BufferPtr& plaintext, BufferPtr& toSend);

    bool IsEstablished();
    // The server ended TLS with its close message.
    bool HasPeerClosed();
    // The certificate check's X509_V_* result of the handshake (0: passed or
    // not reached).
    long GetVerifyResult();
    // The handshake resumed a kept session.
    bool WasResumed();

private:
    enum State : int { kNotInitialised = 0, kHandshaking = 1, kEstablished = 2, kFailed = 3 };

    bool Handshake(BufferPtr& toSend);
    bool CheckPublicKey();
    bool EncryptPending(BufferPtr& toSend);
    bool Decrypt(BufferPtr& plaintext);
    void DrainOutput(BufferPtr& toSend);
    bool Fail(const char* what);

    hv::common::Mutex m_lock;
    bool m_enabled = false;
    State m_state = kNotInitialised;
    SSLCredentialsPtr m_credentials;
    ssl_st* m_ssl = nullptr;
    // Owned by m_ssl.
    bio_st* m_networkIn = nullptr;
    bio_st* m_networkOut = nullptr;
    MemoryStream m_pending;
    std::vector<PublicKeyDigest> m_expectedDigests;
    long m_verifyResult = 0;
    bool m_peerClosed = false;
    // Where the connection's new sessions are kept; empty: not kept.
    std::string m_sessionKey;
};

} // namespace hv::clientbox
