#include "hv/clientbox/SSLFilter.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "hv/common/Logger.h"

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;

namespace {

// OpenSSL's exit handler would run before the static destructor that stops
// the library's threads, and the per-thread state of every thread that had
// used TLS would be left behind unowned. Without it the state goes with
// each thread and the rest with the process. The first start decides about
// the handler for every later one, so the base start comes first of all;
// the configuration file and the error texts wait for the first TLS use.
const bool g_openSslStarted = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

bool StartTls()
{
    static const bool started = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    return g_openSslStarted && started;
}

void LogOpenSslErrors(const char* what)
{
    char text[256];
    bool any = false;
    while (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof(text));
        HV_LOG_INFO << what << ": " << text;
        any = true;
    }
    if (!any)
        HV_LOG_INFO << what << ".";
}

// Never destroyed: pool workers are not joined, so a connection may still
// be opened while the process runs its exit-time destructors.
std::mutex& DefaultClientLock()
{
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

SSLCredentialsPtr& DefaultClientSlot()
{
    static SSLCredentialsPtr* const slot = new SSLCredentialsPtr();
    return *slot;
}

} // namespace

// Enough for the connections one client opens to one server at a time;
// older sessions go first.
constexpr size_t kSessionsPerServer = 16;
constexpr size_t kServersWithSessions = 64;
constexpr const char* kClientGroups = "X25519:P-256:P-384:P-521";

SSLCredentials::SSLCredentials(SSL_CTX* context) : m_context(context)
{
    SSL_CTX_set_app_data(m_context, this);
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(m_context, &SSLCredentials::OnNewSession);
}

SSLCredentials::~SSLCredentials()
{
    for (auto& [key, sessions] : m_sessions) {
        for (SSL_SESSION* session : sessions)
            SSL_SESSION_free(session);
    }
    SSL_CTX_free(m_context);
}

// Called inside the handshake or a read of a filter, its lock held.
int SSLCredentials::OnNewSession(SSL* ssl, SSL_SESSION* session)
{
    const auto* key = static_cast<const std::string*>(SSL_get_app_data(ssl));
    auto* credentials = static_cast<SSLCredentials*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (key == nullptr || key->empty() || credentials == nullptr || !SSL_SESSION_is_resumable(session))
        return 0;
    credentials->KeepSession(*key, session);
    return 1;
}

void SSLCredentials::KeepSession(const std::string& key, SSL_SESSION* session)
{
    std::lock_guard<std::mutex> lock(m_sessionsLock);
    if (m_sessions.size() >= kServersWithSessions && m_sessions.find(key) == m_sessions.end()) {
        for (SSL_SESSION* old : m_sessions.begin()->second)
            SSL_SESSION_free(old);
        m_sessions.erase(m_sessions.begin());
    }
    std::deque<SSL_SESSION*>& sessions = m_sessions[key];
    sessions.push_back(session);
    if (sessions.size() > kSessionsPerServer) {
        SSL_SESSION_free(sessions.front());
        sessions.pop_front();
    }
}

SSL_SESSION* SSLCredentials::TakeSession(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_sessionsLock);
    const auto found = m_sessions.find(key);
    if (found == m_sessions.end())
        return nullptr;
    std::deque<SSL_SESSION*>& sessions = found->second;
    const long now = static_cast<long>(time(nullptr));
    while (!sessions.empty()) {
        SSL_SESSION* session = sessions.back();
        sessions.pop_back();
        if (!SSL_SESSION_is_resumable(session) ||
            SSL_SESSION_get_time(session) + SSL_SESSION_get_timeout(session) <= now) {
            SSL_SESSION_free(session);
            continue;
        }
        // A fresh TLS 1.3 ticket for each connection while there are some:
        // servers hand out new ones. The last one is used again, as earlier
        // versions use their session: a ticket may come after the response
        // that ends a connection, and some servers give none on resumption.
        if (!sessions.empty() && SSL_SESSION_get_protocol_version(session) >= TLS1_3_VERSION)
            return session;
        // The connection gets a copy: OpenSSL marks a TLS 1.3 session it
        // resumed as used up, and the kept one would never resume again.
        sessions.push_back(session);
        if (SSL_SESSION* copy = SSL_SESSION_dup(session))
            return copy;
        SSL_SESSION_up_ref(session);
        return session;
    }
    m_sessions.erase(found);
    return nullptr;
}

SSLCredentialsPtr SSLCredentials::CreateClient(const String& caFile)
{
    if (!StartTls()) {
        LogOpenSslErrors("TLS could not be started");
        return nullptr;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        LogOpenSslErrors("TLS context could not be created");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // Every exchange is a new connection, so each pays a key exchange even
    // when its session resumes: X25519 first, as the machine's defaults may
    // put a costly curve ahead of it. The others stay for servers without it.
    if (SSL_CTX_set1_groups_list(context, kClientGroups) != 1) {
        LogOpenSslErrors("TLS key exchange groups could not be set");
        SSL_CTX_free(context);
        return nullptr;
    }
    const int loaded = caFile.IsEmpty() ? SSL_CTX_set_default_verify_paths(context)
                                        : SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
    if (loaded != 1) {
        LogOpenSslErrors("TLS trust store could not be loaded");
        SSL_CTX_free(context);
        return nullptr;
    }
    return SSLCredentialsPtr(new SSLCredentials(context));
}

SSLCredentialsPtr SSLCredentials::GetDefaultClient()
{
    std::lock_guard<std::mutex> lock(DefaultClientLock());
    SSLCredentialsPtr& slot = DefaultClientSlot();
    if (!slot)
        slot = CreateClient();
    return slot;
}

void SSLCredentials::SetDefaultClient(const SSLCredentialsPtr& credentials)
{
    std::lock_guard<std::mutex> lock(DefaultClientLock());
    DefaultClientSlot() = credentials;
}

SSLFilter::SSLFilter() = default;

SSLFilter::~SSLFilter()
{
    if (m_ssl == nullptr)
        return;
    // HTTP ends a connection by closing it at the end of a response, not
    // with TLS's close message; OpenSSL would then take that connection's
    // sessions for broken and never resume them. A failed one stays so.
    if (m_state == kEstablished)
        SSL_set_shutdown(m_ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_free(m_ssl); // frees both memory BIOs
}

void SSLFilter::Init(const TlsOptions& options)
{
    ScopedLock lock(m_lock);
    HV_ASSERT(m_state == kNotInitialised);
    m_state = kHandshaking;
    m_enabled = options.useTls;
    m_expectedDigests = options.publicKeyDigests;
    if (!m_enabled)
        return;
    m_credentials = options.credentials;
    if (!m_credentials && options.clientRole)
        m_credentials = SSLCredentials::GetDefaultClient();
    if (!m_credentials) {
        HV_LOG_ERROR << "No TLS credentials for " << options.serverName << ".";
        m_state = kFailed;
        return;
    }
    m_ssl = SSL_new(m_credentials->GetContext());
    m_networkIn = BIO_new(BIO_s_mem());
    m_networkOut = BIO_new(BIO_s_mem());
    if (m_ssl == nullptr || m_networkIn == nullptr || m_networkOut == nullptr) {
        BIO_free(m_networkIn);
        BIO_free(m_networkOut);
        m_networkIn = m_networkOut = nullptr;
        LogOpenSslErrors("TLS connection could not be created");
        m_state = kFailed;
        return;
    }
    SSL_set_bio(m_ssl, m_networkIn, m_networkOut);
    SSL_set_connect_state(m_ssl);
    if (!options.resumptionKey.IsEmpty() && !options.serverName.IsEmpty()) {
        // The name is part of the key: a session is only resumed for the
        // name its certificate was checked against.
        m_sessionKey = options.serverName.ToLower().ToStdString() + "\n" + options.resumptionKey.ToStdString();
        SSL_set_app_data(m_ssl, &m_sessionKey);
        if (SSL_SESSION* session = m_credentials->TakeSession(m_sessionKey)) {
            SSL_set_session(m_ssl, session);
            SSL_SESSION_free(session);
        }
    }
    // Without a name any valid certificate of any host would pass.
    const std::string name = options.serverName.ToStdString();
    in_addr ip{};
    bool named = false;
    if (name.empty()) {
        HV_LOG_ERROR << "TLS connection without a server name refused.";
    } else if (inet_pton(AF_INET, name.c_str(), &ip) == 1) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), name.c_str()) == 1;
    } else {
        named = SSL_set1_host(m_ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(m_ssl, name.c_str()) == 1;
    }
    if (!named) {
        ERR_clear_error();
        m_state = kFailed;
    }
}

bool SSLFilter::IsEstablished()
{
    ScopedLock lock(m_lock);
    return m_state == kEstablished;
}

bool SSLFilter::HasPeerClosed()
{
    ScopedLock lock(m_lock);
    return m_peerClosed;
}

long SSLFilter::GetVerifyResult()
{
    ScopedLock lock(m_lock);
    return m_verifyResult;
}

bool SSLFilter::WasResumed()
{
    ScopedLock lock(m_lock);
    return m_ssl != nullptr && m_state == kEstablished && SSL_session_reused(m_ssl) == 1;
}

bool SSLFilter::Fail(const char* what)
{
    if (m_ssl != nullptr && m_verifyResult == 0)
        m_verifyResult = SSL_get_verify_result(m_ssl);
    if (m_verifyResult != X509_V_OK) {
        HV_LOG_INFO << what << ": certificate " << X509_verify_cert_error_string(m_verifyResult) << ".";
        ERR_clear_error();
    } else {
        LogOpenSslErrors(what);
    }
    m_state = kFailed;
    return false;
}

void SSLFilter::DrainOutput(BufferPtr& toSend)
{
    ChainBuilder chain(toSend);
    while (BIO_ctrl_pending(m_networkOut) > 0) {
        BufferPtr buffer = Buffer::CreateForRead();
        uint8_t* room = nullptr;
        const uint32_t free = buffer->GetFreeRoom(&room);
        const int got = BIO_read(m_networkOut, room, static_cast<int>(free));
        if (got <= 0)
            break;
        chain.AppendFilled(buffer, static_cast<uint32_t>(got));
    }
    toSend = chain.Take();
}

bool SSLFilter::StartHandshake(BufferPtr& toSend)
{
    ScopedLock lock(m_lock);
    toSend = nullptr;
    HV_ASSERT(m_state != kNotInitialised);
    if (!m_enabled)
        return true;
    if (m_state != kHandshaking)
        return false;
    return Handshake(toSend);
}

// Lock held, state handshaking.
bool SSLFilter::Handshake(BufferPtr& toSend)
{
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        DrainOutput(toSend);
        if (!CheckPublicKey()) {
            HV_LOG_INFO << "Public key verification failed, closing connection.";
            m_state = kFailed;
            return false;
        }
        m_state = kEstablished;
        return true;
    }
    const int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        DrainOutput(toSend);
        return true;
    }
    // An alert for the server may be waiting; the connection closes anyway.
    return Fail("TLS handshake failed");
}

bool SSLFilter::CheckPublicKey()
{
    if (m_expectedDigests.empty())
        return true;
    X509* certificate = SSL_get1_peer_certificate(m_ssl);
    if (certificate == nullptr) {
        HV_LOG_ERROR << "The server sent no certificate.";
        return false;
    }
    unsigned char* der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    X509_free(certificate);
    PublicKeyDigest digest{};
    unsigned int digestLength = 0;
    const bool digested = length > 0 && EVP_Digest(der, static_cast<size_t>(length), digest.data(), &digestLength,
                                                   EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!digested || digestLength != digest.size()) {
        HV_LOG_ERROR << "Failed to compute the public key's SHA-256 digest.";
        ERR_clear_error();
        return false;
    }
    for (const PublicKeyDigest& expected : m_expectedDigests) {
        if (expected == digest)
            return true;
    }
    return false;
}

bool SSLFilter::OnReceive(const BufferPtr& incoming, BufferPtr& plaintext, BufferPtr& toSend)
{
    ScopedLock lock(m_lock);
    plaintext = nullptr;
    toSend = nullptr;
    HV_ASSERT(m_state != kNotInitialised);
    if (!m_enabled) {
        plaintext = incoming;
        return true;
    }
    if (m_state == kFailed)
        return false;
    for (Buffer* buffer = incoming.Get(); buffer != nullptr; buffer = buffer->GetNext().Get()) {
        const uint8_t* unread = nullptr;
        const uint32_t count = buffer->GetUnread(&unread);
        if (count != 0 && BIO_write(m_networkIn, unread, static_cast<int>(count)) != static_cast<int>(count))
            return Fail("TLS input could not be buffered");
    }
    if (m_state == kHandshaking && !Handshake(toSend))
        return false;
    if (m_state != kEstablished)
        return true;
    if (!EncryptPending(toSend))
        return false;
    const bool decrypted = Decrypt(plaintext);
    // Reading may answer the server (key updates, alerts).
    DrainOutput(toSend);
    return decrypted;
}

bool SSLFilter::Send(const BufferPtr& plaintext, BufferPtr& toSend)
{
    ScopedLock lock(m_lock);
    toSend = nullptr;
    HV_ASSERT(m_state != kNotInitialised);
    if (!m_enabled) {
        toSend = plaintext;
        return true;
    }
    if (m_state == kFailed)
        return false;
    if (plaintext)
        m_pending.Append(plaintext);
    if (m_state == kHandshaking)
        return true;
    return EncryptPending(toSend);
}

// Lock held, established.
bool SSLFilter::EncryptPending(BufferPtr& toSend)
{
    // Records of up to 16 KiB: fewer of them for bulk data.
    uint8_t piece[16384];
    for (;;) {
        const uint32_t count = m_pending.Read(piece, sizeof(piece));
        if (count == 0)
            break;
        ERR_clear_error();
        if (SSL_write(m_ssl, piece, static_cast<int>(count)) != static_cast<int>(count))
            return Fail("TLS encryption failed");
        DrainOutput(toSend);
    }
    return true;
}

// Lock held, established.
bool SSLFilter::Decrypt(BufferPtr& plaintext)
{
    ChainBuilder chain;
    for (;;) {
        BufferPtr buffer = Buffer::CreateForRead();
        uint8_t* room = nullptr;
        const uint32_t free = buffer->GetFreeRoom(&room);
        ERR_clear_error();
        const int got = SSL_read(m_ssl, room, static_cast<int>(free));
        if (got <= 0) {
            plaintext = chain.Take();
            const int error = SSL_get_error(m_ssl, got);
            // Waiting for the rest of a record, or the server ended TLS:
            // the socket closes then.
            if (error == SSL_ERROR_ZERO_RETURN)
                m_peerClosed = true;
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_ZERO_RETURN)
                return true;
            return Fail("TLS decryption failed");
        }
        chain.AppendFilled(buffer, static_cast<uint32_t>(got));
    }
}

} // namespace hv::clientbox
