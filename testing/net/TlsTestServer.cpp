/*
 * Plays the server side of TLS in two ways, both on a context from ServerContext. TlsEchoServer
 * hands its connections to Serve(), which counts handshakes in atomics and keeps the last name and
 * group behind lock_. TlsMemoryServer has neither socket nor thread: the test feeds client bytes
 * into in_, and each step returns what OpenSSL has put into out_.
 */
#include "testing/net/TlsTestServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qeltest {

namespace {

// Runs before a ticket is made: 1 lets the handshake go on, with no data of the application's own
// added to the ticket.
int NoTicket(SSL*, void*) { return 1; }

// A ticket that decrypts is used and not renewed.
SSL_TICKET_RETURN UseWithoutRenewing(SSL*, SSL_SESSION*, const unsigned char*, size_t, SSL_TICKET_STATUS status,
                                     void*) {
    // USE resumes the session without a new ticket, even where OpenSSL would have renewed it. An
    // empty or undecryptable ticket cannot resume anything, so a full handshake follows and hands
    // out a fresh one.
    switch (status) {
    case SSL_TICKET_SUCCESS:
    case SSL_TICKET_SUCCESS_RENEW:
        return SSL_TICKET_RETURN_USE;
    case SSL_TICKET_EMPTY:
    case SSL_TICKET_NO_DECRYPT:
        return SSL_TICKET_RETURN_IGNORE_RENEW;
    default:
        return SSL_TICKET_RETURN_ABORT;
    }
}

SSL_CTX* ServerContext(const TestCertificate& certificate, int maxVersion, const std::string& groups = {}) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) return nullptr;
    if (!groups.empty() && SSL_CTX_set1_groups_list(context, groups.c_str()) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    if (maxVersion != 0) {
        // Old versions need the lowest security level to be offered at all.
        SSL_CTX_set_security_level(context, 0);
        // A minimum of 0 means the lowest version the library supports. A higher minimum from the
        // machine's configuration could otherwise lie above maxVersion and leave nothing to agree
        // on.
        SSL_CTX_set_min_proto_version(context, 0);
        SSL_CTX_set_max_proto_version(context, maxVersion);
    }
    // The empty file names of a failed Issue() cannot be opened, so they end here with a null
    // context.
    if (SSL_CTX_use_certificate_file(context, certificate.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, certificate.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

}  // namespace

TlsEchoServer::TlsEchoServer(const TestCertificate& certificate, const TlsServerOptions& options)
    : context_(ServerContext(certificate, options.maxVersion, options.groups)) {
    if (context_ != nullptr && !options.renewTickets)
        SSL_CTX_set_session_ticket_cb(context_, &NoTicket, &UseWithoutRenewing, nullptr);
    // OpenSSL writes to the socket with write(): a client that hung up must
    // not end the test program.
    signal(SIGPIPE, SIG_IGN);
    // Starts last, since Serve() uses the context with its ticket callbacks from other threads.
    if (Valid()) threads_.Start(listener_, [this](int fd) { Serve(fd); });
}

TlsEchoServer::~TlsEchoServer() {
    // Comes before the free because Serve() makes its sessions from context_.
    threads_.Stop();
    SSL_CTX_free(context_);
}

std::string TlsEchoServer::LastServerName() {
    std::lock_guard<std::mutex> guard(lock_);
    return lastServerName_;
}

std::string TlsEchoServer::LastGroup() {
    std::lock_guard<std::mutex> guard(lock_);
    return lastGroup_;
}

void TlsEchoServer::Serve(int fd) {
    // A client that never finishes its handshake costs at most this.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        failed_++;
    } else {
        completed_++;
        if (SSL_session_reused(ssl) == 1) resumed_++;
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        {
            // The name belongs to the session, which is freed below, so it is copied. A client
            // without SNI replaces the previous client's name with an empty one.
            std::lock_guard<std::mutex> guard(lock_);
            lastServerName_ = name != nullptr ? name : "";
            const char* group = SSL_group_to_name(ssl, SSL_get_negotiated_group(ssl));
            lastGroup_ = group != nullptr ? group : "";
        }
        char buffer[16384];
        while (!threads_.Stopping()) {
            // Decrypted bytes may wait inside OpenSSL while the socket is silent, so poll is used
            // only when none are pending. Its 20 ms limit brings the loop back to check
            // Stopping().
            if (SSL_pending(ssl) == 0) {
                pollfd p{fd, POLLIN, 0};
                const int ready = poll(&p, 1, 20);
                if (ready == 0) continue;
                if (ready < 0) break;
            }
            const int got = SSL_read(ssl, buffer, sizeof(buffer));
            if (got <= 0) break;
            if (SSL_write(ssl, buffer, got) != got) break;
        }
        SSL_shutdown(ssl);
    }
    // The error queue belongs to the thread; entries left over could distort the result of a later
    // TLS call.
    ERR_clear_error();
    SSL_free(ssl);
    // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open.
    close(fd);
}

TlsMemoryServer::TlsMemoryServer(const TestCertificate& certificate) : context_(ServerContext(certificate, 0)) {
    if (context_ == nullptr) return;
    ssl_ = SSL_new(context_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // ssl_ now owns both buffers. in_ and out_ are only borrowed, and the destructor must not free
    // them separately.
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_accept_state(ssl_);
}

TlsMemoryServer::~TlsMemoryServer() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

std::string TlsMemoryServer::Drain() {
    // An empty memory buffer makes BIO_read return a negative value, which ends the loop; with
    // nothing to send the result is empty.
    std::string bytes;
    char chunk[4096];
    int got;
    while ((got = BIO_read(out_, chunk, sizeof(chunk))) > 0) bytes.append(chunk, static_cast<size_t>(got));
    return bytes;
}

std::string TlsMemoryServer::Exchange(const std::string& fromClient) {
    if (!fromClient.empty()) BIO_write(in_, fromClient.data(), static_cast<int>(fromClient.size()));
    // Bytes may arrive cut anywhere: an incomplete message leaves the handshake waiting, and the
    // next call carries on from there.
    if (!SSL_is_init_finished(ssl_)) SSL_do_handshake(ssl_);
    // Asked again rather than in an else, because the bytes that finish the handshake may be
    // followed by application data, which is then read in the same call.
    if (SSL_is_init_finished(ssl_)) {
        char chunk[4096];
        int got;
        while ((got = SSL_read(ssl_, chunk, sizeof(chunk))) > 0) plaintext_.append(chunk, static_cast<size_t>(got));
    }
    ERR_clear_error();
    return Drain();
}

bool TlsMemoryServer::HandshakeDone() const { return SSL_is_init_finished(ssl_) == 1; }

std::string TlsMemoryServer::Write(const std::string& plaintext) {
    SSL_write(ssl_, plaintext.data(), static_cast<int>(plaintext.size()));
    return Drain();
}

std::string TlsMemoryServer::TakePlaintext() {
    std::string taken;
    // The swap empties plaintext_, so received bytes are handed out once.
    taken.swap(plaintext_);
    return taken;
}

std::string TlsMemoryServer::Shutdown() {
    // Queues the close_notify without waiting for the client's own.
    SSL_shutdown(ssl_);
    return Drain();
}

}  // namespace qeltest
