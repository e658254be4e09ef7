/*
 * Drives an SSLFilter in the client role against an OpenSSL server held in the same test, with
 * bytes passed between them as strings. Session builds both ends and makes the first hello; Pump
 * then carries each side's output to the other until the server has nothing more to say. The tests
 * judge the outcome by the plaintext that arrives, the established state and the verify result.
 * The certificates come from one shared set made on first use, and one test starts this program
 * again to see that set removed.
 */
#include "hv/clientbox/SSLFilter.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/log_capture.h"
#include "buffer_test_kit.h"
#include "tls_test_kit.h"
#include "testing/TempDir.h"
#include "testing/net/TlsTestServer.h"

namespace hv::clientbox {
namespace {

using testing::Bytes;
using testing::ClientTlsOptions;
using testing::GetTestPki;
using testing::TestPki;
using testing::Drain;
using testing::MakeChain;

std::string Text(const BufferPtr& chain)
{
    const Bytes bytes = Drain(chain);
    return std::string(bytes.begin(), bytes.end());
}

// An empty text becomes a null chain, the same form the tests expect from the filter when it has
// nothing to send.
BufferPtr Chain(const std::string& text) { return text.empty() ? nullptr : MakeChain(Bytes(text.begin(), text.end())); }

// Moves bytes between the filter and the server, cut as the test says,
// until neither has anything more to say.
class Pump {
public:
    // A piece of 0 hands each server answer over whole; any other value is the largest number of
    // bytes per Feed. Filter and server are held by reference, so both must outlive the pump.
    Pump(SSLFilter& filter, qeltest::TlsMemoryServer& server, size_t piece = 0)
        : m_filter(filter), m_server(server), m_piece(piece)
    {
    }

    // False once the filter failed.
    bool Run(const BufferPtr& first)
    {
        std::string toServer = Text(first);
        // The cap keeps two ends that never fall silent from hanging the test. True means only
        // that no Feed failed, so callers check IsEstablished as well.
        for (int round = 0; round < 50; ++round) {
            const std::string toClient = m_server.Exchange(toServer);
            // The filter's answers to all pieces of this flight gather here and reach the server
            // together in the next round.
            toServer.clear();
            if (toClient.empty())
                return true;
            for (size_t at = 0; at < toClient.size();) {
                // With a piece of 7, an answer of 20 bytes goes in as 7, 7 and 6.
                const size_t size = m_piece == 0 ? toClient.size() : std::min(m_piece, toClient.size() - at);
                if (!Feed(toClient.substr(at, size), toServer))
                    return false;
                at += size;
            }
        }
        return true;
    }

    // Both outputs are appended, never replaced, so the results of many small pieces add up. When
    // the filter fails, neither string changes.
    bool Feed(const std::string& bytes, std::string& toServer)
    {
        BufferPtr plaintext;
        BufferPtr toSend;
        if (!m_filter.OnReceive(Chain(bytes), plaintext, toSend))
            return false;
        received += Text(plaintext);
        toServer += Text(toSend);
        return true;
    }

    // Plaintext from every Feed since the pump was made, those inside Run included.
    std::string received;

private:
    SSLFilter& m_filter;
    qeltest::TlsMemoryServer& m_server;
    size_t m_piece;
};

// An OpenSSL server and our filter in the client role, its hello made.
struct Session {
    explicit Session(const qeltest::TestCertificate& certificate, const TlsOptions& options)
        : server(certificate)
    {
        // The options must be in place first, since they decide whether there is a handshake at
        // all.
        filter.Init(options);
        started = filter.StartHandshake(hello);
    }
    explicit Session(const TlsOptions& options) : Session(GetTestPki().good, options) {}
    Session() : Session(ClientTlsOptions("localhost")) {}
    // The pump here is a temporary, so plaintext that arrives during the call is lost with it.
    // Tests that read data keep a Pump of their own.
    bool Handshake() { return started && Pump(filter, server).Run(hello); }

    qeltest::TlsMemoryServer server;
    SSLFilter filter;
    BufferPtr hello;
    // When the filter refused to start, Handshake returns false without touching the server.
    bool started = false;
};

TEST(TlsFilterTest, HandshakeThenDataBothWays)
{
    Session session;
    ASSERT_TRUE(session.server.Valid());
    ASSERT_TRUE(session.started);
    ASSERT_TRUE(session.filter.IsEnabled());
    ASSERT_TRUE(session.hello);
    Pump pump(session.filter, session.server);
    ASSERT_TRUE(pump.Run(session.hello));
    EXPECT_TRUE(session.filter.IsEstablished());
    EXPECT_TRUE(session.server.HandshakeDone());

    BufferPtr records;
    ASSERT_TRUE(session.filter.Send(Chain("ping"), records));
    ASSERT_TRUE(records);
    // The server's decrypted text alone would not show that the bytes were encrypted on the way,
    // so the records are searched for the word itself.
    EXPECT_EQ(Text(records).find("ping"), std::string::npos) << "sent in the clear";
    session.server.Exchange(Text(records));
    EXPECT_EQ(session.server.TakePlaintext(), "ping");

    std::string toServer;
    ASSERT_TRUE(pump.Feed(session.server.Write("pong"), toServer));
    EXPECT_EQ(pump.received, "pong");
}

TEST(TlsFilterTest, DataSentDuringTheHandshakeLeavesWithItsLastStep)
{
    Session session;
    ASSERT_TRUE(session.started);
    BufferPtr held;
    // Send succeeds but hands out no records: the filter keeps the text until it has keys to
    // encrypt it. A caller may therefore write at once, without waiting for the handshake.
    ASSERT_TRUE(session.filter.Send(Chain("early request"), held));
    EXPECT_FALSE(held) << "application data before the handshake ended";

    // The server's flight completes the handshake: the filter's answer holds
    // the Finished message and the waiting request.
    const std::string flight = session.server.Exchange(Text(session.hello));
    BufferPtr plaintext;
    BufferPtr toSend;
    ASSERT_TRUE(session.filter.OnReceive(Chain(flight), plaintext, toSend));
    EXPECT_TRUE(session.filter.IsEstablished());
    // This single exchange must carry both the end of the handshake and the request; nothing else
    // is sent to the server.
    session.server.Exchange(Text(toSend));
    EXPECT_EQ(session.server.TakePlaintext(), "early request");
}

TEST(TlsFilterTest, RecordsCutAnywhereOrJoinedAllArrive)
{
    // TLS allows at most 16384 bytes of plaintext in a record, so this text needs at least three
    // (16384 + 16384 + 7232).
    const std::string big(40000, 'x');
    // A size of 1 splits even the five-byte record header, 7 ends just past a header, 4096 cuts
    // inside the long records, and 0 joins everything into one call.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{0}}) {
        SCOPED_TRACE(piece);
        hv::common::testing::LogCapture log;
        Session session;
        Pump pump(session.filter, session.server, piece);
        ASSERT_TRUE(pump.Run(session.hello));
        ASSERT_TRUE(session.filter.IsEstablished());
        // Three records (one spanning several 4 KiB buffers) in one stream.
        std::string records = session.server.Write("first,");
        records += session.server.Write(big);
        records += session.server.Write(",last");
        std::string toServer;
        for (size_t at = 0; at < records.size();) {
            const size_t size = piece == 0 ? records.size() : std::min(piece, records.size() - at);
            ASSERT_TRUE(pump.Feed(records.substr(at, size), toServer)) << log.All();
            at += size;
        }
        EXPECT_EQ(pump.received, "first," + big + ",last");
    }
}

TEST(TlsFilterTest, CertificateChecks)
{
    TestPki& pki = GetTestPki();
    // The expired and unknown certificates both name localhost, so the host check cannot be what
    // rejects them. The row without a server name fails while the verify result stays X509_V_OK,
    // which shows that this result alone does not mean success.
    const struct {
        const char* name;
        const qeltest::TestCertificate* certificate;
        std::string serverName;
        bool passes;
        long verifyResult;
    } cases[] = {
        {"good", &pki.good, "localhost", true, X509_V_OK},
        {"host in capitals", &pki.good, "LOCALHOST", true, X509_V_OK},
        {"address", &pki.good, "127.0.0.1", true, X509_V_OK},
        {"wrong host", &pki.otherHost, "localhost", false, X509_V_ERR_HOSTNAME_MISMATCH},
        {"address not in the certificate", &pki.otherHost, "127.0.0.1", false, X509_V_ERR_IP_ADDRESS_MISMATCH},
        {"expired", &pki.expired, "localhost", false, X509_V_ERR_CERT_HAS_EXPIRED},
        {"unknown authority", &pki.unknown, "localhost", false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"no server name", &pki.good, "", false, X509_V_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(*c.certificate, ClientTlsOptions(c.serverName));
        ASSERT_TRUE(session.server.Valid());
        // False covers a refused start as well as a failure midway, so no row needs a branch of
        // its own.
        const bool completed = session.Handshake();
        EXPECT_EQ(completed && session.filter.IsEstablished(), c.passes);
        EXPECT_EQ(session.filter.GetVerifyResult(), c.verifyResult);
        // A failed filter stays failed.
        BufferPtr out;
        EXPECT_EQ(session.filter.Send(Chain("x"), out), c.passes);
    }
}

TEST(TlsFilterTest, TheSystemStoreDoesNotTrustTheTestAuthority)
{
    TlsOptions options = ClientTlsOptions("localhost");
    // The same certificate passes with the kit's credentials, so the failure comes from the choice
    // of trusted authorities alone.
    options.credentials = nullptr; // the default client credentials
    Session session(options);
    ASSERT_TRUE(session.started);
    EXPECT_FALSE(session.Handshake());
    EXPECT_EQ(session.filter.GetVerifyResult(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

TEST(TlsFilterTest, PublicKeyPinIsCheckedBesideTheChain)
{
    TestPki& pki = GetTestPki();
    PublicKeyDigest wrong = pki.good.publicKeySha256;
    wrong[31] ^= 1; // same first 31 bytes: a short prefix would pass
    // An empty list skips the pin check, and one match among several is enough. The chain is good
    // in every row, so only the pins decide.
    const struct {
        const char* name;
        std::vector<PublicKeyDigest> pins;
        bool passes;
    } cases[] = {
        {"no pin", {}, true},
        {"matching pin", {pki.good.publicKeySha256}, true},
        {"one of several", {wrong, pki.good.publicKeySha256}, true},
        {"last byte differs", {wrong}, false},
        {"another server's key", {pki.otherHost.publicKeySha256}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so a message from an earlier row cannot satisfy the check below.
        hv::common::testing::LogCapture log;
        TlsOptions options = ClientTlsOptions("localhost");
        options.publicKeyDigests = c.pins;
        Session session(options);
        ASSERT_TRUE(session.started);
        EXPECT_EQ(session.Handshake() && session.filter.IsEstablished(), c.passes);
        // The message must appear exactly when the pins reject the key. This tells a pin failure
        // from any other failed handshake.
        EXPECT_EQ(log.All().find("Public key verification failed") != std::string::npos, !c.passes);
    }
}

TEST(TlsFilterTest, ServerClosingTlsStopsDecryptionWithoutFailing)
{
    Session session;
    ASSERT_TRUE(session.started);
    Pump pump(session.filter, session.server);
    ASSERT_TRUE(pump.Run(session.hello));
    std::string toServer;
    EXPECT_TRUE(pump.Feed(session.server.Write("bye"), toServer));
    // Checked before the shutdown too, so that ordinary data is shown not to set the flag.
    EXPECT_FALSE(session.filter.HasPeerClosed());
    // The closing message is an orderly end: OnReceive still succeeds and the text received
    // earlier stays available.
    EXPECT_TRUE(pump.Feed(session.server.Shutdown(), toServer));
    EXPECT_EQ(pump.received, "bye");
    EXPECT_TRUE(session.filter.HasPeerClosed());
}

// The kit's certificates and keys go with the test program that made them:
// a run leaves no private key in the temporary folder.
TEST(TlsTestKit, LeavesNoKeysBehind)
{
    // The test starts its own program a second time with this variable set; the child takes this
    // branch and the parent the rest. The kit's static object is destroyed only at process exit,
    // so its cleanup has to be observed from another process.
    if (const char* report = std::getenv("QEL_TEST_PKI_REPORT")) {
        // The child: make the certificates, say where, and exit.
        TestPki& pki = GetTestPki();
        // The unnamed stream is closed at the end of this statement, so the paths are in the file
        // before the child exits.
        std::ofstream(report) << pki.good.keyFile << "\n" << pki.unknown.keyFile << "\n" << pki.authority.CaFile() << "\n";
        return;
    }
    struct stat key {};
    ASSERT_EQ(stat(GetTestPki().good.keyFile.c_str(), &key), 0);
    // No permission for group or others: mode 0600 leaves 0 here, while 0640 would leave 040.
    EXPECT_EQ(key.st_mode & 0077, 0u);

    qeltest::TempDir dir;
    const std::string report = dir / "report";
    // On Linux this link names the running program whatever the working directory or the first
    // argument was.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Without the filter the child would run every test of the program instead of this one.
    const std::string filter = "--gtest_filter=TlsTestKit.LeavesNoKeysBehind";
    const std::string variable = "QEL_TEST_PKI_REPORT=" + report;
    // The array only borrows its strings, so variable must live until the spawn, and the list must
    // end with a null pointer.
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.push_back(*e);
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environment.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal would not have run its static destructors, so only a normal exit
    // makes the file checks below meaningful.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(report);
    std::vector<std::string> made;
    for (std::string line; std::getline(in, line);)
        made.push_back(line);
    // An empty or short report would let the loop pass with little or nothing checked.
    ASSERT_EQ(made.size(), 3u);
    for (const std::string& path : made) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(path.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
        // The folder must be gone as well, not just emptied.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
    }
}

TEST(TlsFilterTest, WithoutTlsBytesPassUnchanged)
{
    SSLFilter filter;
    // Default options leave TLS off. The calls keep their usual order and all succeed, so the code
    // above the filter needs no separate path for plain connections.
    filter.Init(TlsOptions{});
    EXPECT_FALSE(filter.IsEnabled());
    BufferPtr hello;
    EXPECT_TRUE(filter.StartHandshake(hello));
    EXPECT_FALSE(hello);
    BufferPtr out;
    ASSERT_TRUE(filter.Send(Chain("plain"), out));
    EXPECT_EQ(Text(out), "plain");
    BufferPtr plaintext;
    BufferPtr toSend;
    ASSERT_TRUE(filter.OnReceive(Chain("in"), plaintext, toSend));
    EXPECT_EQ(Text(plaintext), "in");
    EXPECT_FALSE(toSend);
}

TEST(TlsFilterTest, UnreadableAuthorityFileGivesNoCredentials)
{
    // A missing file must give null, not credentials that trust some other set of authorities.
    EXPECT_FALSE(SSLCredentials::CreateClient("/nonexistent/ca.pem"));
}

} // namespace
} // namespace hv::clientbox
