#include "hv/clientbox/TCPSocketSelected.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <thread>

#include "../../common/tests/log_capture.h"
#include "hv/clientbox/SelectLoop.h"
#include "hv/common/Logger.h"
#include "tcp_test_kit.h"
#include "tls_test_kit.h"
#include "testing/net/ConnectProxy.h"
#include "testing/net/TlsTestServer.h"

namespace hv::clientbox {
namespace {

using namespace testing;
using hv::common::SharedPtr;

const IpAddress kLoopback(127, 0, 0, 1);

// Debug lines are part of what some tests look at.
class DebugLog {
public:
    DebugLog() : m_saved(hv::common::Logger::Get(0).GetLevel()) { hv::common::Logger::Get(0).SetLevel(2); }
    ~DebugLog() { hv::common::Logger::Get(0).SetLevel(m_saved); }
    hv::common::testing::LogCapture capture;

private:
    int32_t m_saved;
};

TEST(TcpSocketTest, RefusedConnectEndsClosedWithoutALogLine)
{
    DebugLog log;
    const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
    const SharedPtr<SocketProbe> probe = SocketProbe::Watch(SocketPtr(socket));
    socket->Connect(kLoopback, qeltest::UnusedLoopbackPort(), TlsOptions());
    EXPECT_TRUE(socket->IsClosed());
    EXPECT_EQ(socket->GetLastError(), ECONNREFUSED);
    EXPECT_TRUE(socket->ShouldRemove());
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->closed.load(), 1);
    EXPECT_EQ(probe->connected.load(), 0);
    EXPECT_EQ(log.capture.All(), "");
}

TEST(TcpSocketTest, BytesBothWaysAndReadsBeforeReceiveComeAsOneChain)
{
    TcpPair pair;
    ASSERT_FALSE(pair.socket->IsClosed());
    ASSERT_GE(pair.peer, 0);
    const SharedPtr<SocketProbe> probe = SocketProbe::Watch(SocketPtr(pair.socket));
    EXPECT_EQ(pair.socket->Receive(), nullptr);

    pair.socket->Send(ChainOf("hello"));
    EXPECT_EQ(qeltest::ReadBytes(pair.peer, 5), "hello");

    ASSERT_TRUE(qeltest::SendAllBytes(pair.peer, "ab", 2));
    ASSERT_TRUE(WaitUntil([&] { return probe->data.load() >= 1; }));
    ASSERT_TRUE(qeltest::SendAllBytes(pair.peer, "cd", 2));
    ASSERT_TRUE(WaitUntil([&] { return probe->data.load() >= 2; }));
    const BufferPtr chain = pair.socket->Receive();
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->GetNext()) << "two reads, two buffers";
    EXPECT_EQ(TextOf(chain), "abcd");
    EXPECT_EQ(pair.socket->Receive(), nullptr);
    EXPECT_EQ(probe->sent.load(), 0);
}

void NoOp(int) {}

// A blocking send returns early when a signal arrives mid-way; what it did
// not take must still go out, in order.
TEST(TcpSocketTest, InterruptedSendsAreContinued)
{
    struct sigaction action {};
    struct sigaction saved {};
    action.sa_handler = NoOp; // no SA_RESTART: send comes back short or with EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

    TcpPair pair;
    ASSERT_GE(pair.peer, 0);
    const Bytes payload = Pattern(8 << 20, 3);
    std::atomic<bool> done{false};
    std::atomic<pthread_t> senderThread{};
    std::thread sender([&] {
        senderThread = pthread_self();
        pair.socket->Send(MakeChain(payload));
        done = true;
    });
    std::thread interrupter([&] {
        while (!done) {
            if (senderThread.load() != pthread_t{})
                pthread_kill(senderThread.load(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // let the send block on a full window
    const std::string received = qeltest::ReadBytes(pair.peer, payload.size(), 20000);
    sender.join();
    interrupter.join();
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_FALSE(pair.socket->IsClosed());
    ASSERT_EQ(received.size(), payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), received.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
}

// A send blocked on a peer that does not read holds up neither what that
// socket receives nor any other socket.
TEST(TcpSocketTest, ASendStuckOnASlowPeerBlocksNoReading)
{
    TcpPair stuck;
    TcpPair other;
    ASSERT_GE(stuck.peer, 0);
    ASSERT_GE(other.peer, 0);
    const SharedPtr<Collector> stuckCollector = Collector::Watch(SocketPtr(stuck.socket));
    const SharedPtr<Collector> otherCollector = Collector::Watch(SocketPtr(other.socket));
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        stuck.socket->Send(MakeChain(Pattern(16 << 20)));
        sent = true;
    });
    // Long enough for the send to fill both socket buffers and block.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(qeltest::SendAllBytes(stuck.peer, "to the stuck one", 16));
    ASSERT_TRUE(qeltest::SendAllBytes(other.peer, "to the other", 12));
    EXPECT_TRUE(stuckCollector->WaitForSize(16));
    EXPECT_TRUE(otherCollector->WaitForSize(12));
    EXPECT_FALSE(sent.load()) << "the send was not blocked";
    // Closing ends the blocked send.
    stuck.socket->Close();
    sender.join();
}

TEST(TcpSocketTest, PeerCloseIsLoggedSignalledAndTheLoopForgetsTheSocket)
{
    DebugLog log;
    // Sockets that earlier tests closed may still be on their way out of
    // the loop.
    WaitUntil([] { return SelectLoop::GetInstance().GetSocketCount() == 0; });
    const uint32_t before = SelectLoop::GetInstance().GetSocketCount();
    TcpPair pair;
    ASSERT_GE(pair.peer, 0);
    const SharedPtr<SocketProbe> probe = SocketProbe::Watch(SocketPtr(pair.socket));
    EXPECT_EQ(SelectLoop::GetInstance().GetSocketCount(), before + 1);
    close(pair.peer);
    pair.peer = -1;
    ASSERT_TRUE(WaitUntil([&] { return probe->closed.load() == 1; }));
    EXPECT_TRUE(pair.socket->IsClosed());
    EXPECT_EQ(pair.socket->GetLastError(), 0);
    EXPECT_NE(log.capture.All().find("TcpSocketSelected was closed"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return SelectLoop::GetInstance().GetSocketCount() == before; }));
    // Sending on it now goes nowhere and announces nothing more.
    pair.socket->Send(ChainOf("late"));
    pair.socket->Close();
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->closed.load(), 1);
}

TEST(TcpSocketTest, DataBeforeThePeersCloseIsAllDelivered)
{
    TcpPair pair;
    ASSERT_GE(pair.peer, 0);
    const SharedPtr<Collector> collector = Collector::Watch(SocketPtr(pair.socket));
    const Bytes payload = Pattern(300000, 9);
    ASSERT_TRUE(qeltest::SendAllBytes(pair.peer, payload.data(), payload.size()));
    close(pair.peer);
    pair.peer = -1;
    ASSERT_TRUE(WaitUntil([&] { return collector->closed.load() == 1; }));
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(collector->Text(), std::string(payload.begin(), payload.end()));
}

TEST(TcpSocketTest, CloseTwiceSignalsOnceAndThePeerSeesTheEnd)
{
    TcpPair pair;
    ASSERT_GE(pair.peer, 0);
    const SharedPtr<SocketProbe> probe = SocketProbe::Watch(SocketPtr(pair.socket));
    pair.socket->Close();
    pair.socket->Close();
    EXPECT_TRUE(qeltest::WaitForEnd(pair.peer));
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->closed.load(), 1);
}

TEST(TcpSocketTest, DroppingTheLastReferenceHangsUp)
{
    TcpPair pair;
    ASSERT_GE(pair.peer, 0);
    pair.socket = nullptr;
    EXPECT_TRUE(qeltest::WaitForEnd(pair.peer));
}

// --- TLS against an OpenSSL server over loopback

TEST(TcpSocketTest, TlsAgainstAnOpenSslServer)
{
    TestPki& peers = GetTestPki();
    const struct {
        const char* name;
        const qeltest::TestCertificate* certificate;
        int serverMaxVersion;
        bool passes;
        long verifyResult;
    } cases[] = {
        {"good certificate", &peers.good, 0, true, X509_V_OK},
        {"wrong host", &peers.otherHost, 0, false, X509_V_ERR_HOSTNAME_MISMATCH},
        {"unknown authority", &peers.unknown, 0, false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"expired", &peers.expired, 0, false, X509_V_ERR_CERT_HAS_EXPIRED},
        {"server stops at TLS 1.1", &peers.good, TLS1_1_VERSION, false, X509_V_OK},
        {"server stops at TLS 1.2", &peers.good, TLS1_2_VERSION, true, X509_V_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::TlsServerOptions serverOptions;
        serverOptions.maxVersion = c.serverMaxVersion;
        qeltest::TlsEchoServer server(*c.certificate, serverOptions);
        ASSERT_TRUE(server.Valid());
        const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
        const SharedPtr<Collector> collector = Collector::Watch(SocketPtr(socket));
        socket->Connect(kLoopback, server.Port(), ClientTlsOptions("localhost"));
        // The handshake goes on on the loop thread; this waits for its end.
        socket->Send(ChainOf("hello over tls"));
        ASSERT_TRUE(WaitUntil([&] { return collector->Size() >= 14 || socket->IsClosed(); }));
        EXPECT_EQ(!socket->IsClosed(), c.passes);
        EXPECT_EQ(socket->GetFilter().GetVerifyResult(), c.verifyResult);
        if (c.passes) {
            EXPECT_EQ(collector->Text(), "hello over tls");
            EXPECT_EQ(server.LastServerName(), "localhost");
            EXPECT_EQ(socket->GetFilter().IsEstablished(), true);
        } else {
            EXPECT_EQ(socket->GetLastError(), -1);
            EXPECT_EQ(collector->Text(), "");
            ASSERT_TRUE(WaitUntil([&] { return collector->closed.load() == 1; }));
        }
        socket->Close();
    }
}

TEST(TcpSocketTest, TlsCarriesLargeTransfersBothWays)
{
    qeltest::TlsEchoServer server(GetTestPki().good);
    const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
    const SharedPtr<Collector> collector = Collector::Watch(SocketPtr(socket));
    socket->Connect(kLoopback, server.Port(), ClientTlsOptions("127.0.0.1"));
    const Bytes payload = Pattern(1 << 20, 5);
    socket->Send(MakeChain(payload));
    ASSERT_TRUE(collector->WaitForSize(payload.size(), 20000));
    EXPECT_EQ(collector->Text(), std::string(payload.begin(), payload.end()));
    EXPECT_EQ(server.LastServerName(), "") << "no SNI for an address";
}

// One ping over a new TLS connection, closed without TLS's close message
// as HTTP does: whether it came back, and whether its session resumed.
std::pair<bool, bool> PingOverTls(uint16_t port, const TlsOptions& options)
{
    const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
    const SharedPtr<Collector> collector = Collector::Watch(SocketPtr(socket));
    socket->Connect(kLoopback, port, options);
    socket->Send(ChainOf("ping"));
    EXPECT_TRUE(WaitUntil([&] { return collector->Size() >= 4 || socket->IsClosed(); }));
    const bool passed = !socket->IsClosed() && collector->Text() == "ping";
    const bool resumed = socket->GetFilter().WasResumed();
    socket->Close();
    return {passed, resumed};
}

// A new connection resumes the session of an earlier one to the same
// server and name only, and still checks the server's key against its
// pins; HTTP opens one for every exchange and ends each by closing it.
TEST(TcpSocketTest, TlsResumesSessionsOnlyWhereTheyCameFrom)
{
    const SSLCredentialsPtr shared = ClientTlsOptions("127.0.0.1").credentials;
    auto options = [&](const char* name, const char* key) {
        TlsOptions made = ClientTlsOptions(name);
        made.credentials = shared;
        made.resumptionKey = hv::common::String(key);
        return made;
    };
    PublicKeyDigest wrongPin = GetTestPki().good.publicKeySha256;
    wrongPin[0] ^= 1;
    const struct {
        const char* name;
        int serverMaxVersion;
        TlsOptions second;
        bool passes;
        bool resumed;
    } cases[] = {
        {"same server and name", 0, options("127.0.0.1", "a"), true, true},
        {"same server over TLS 1.2", TLS1_2_VERSION, options("127.0.0.1", "a"), true, true},
        {"other key", 0, options("127.0.0.1", "b"), true, false},
        {"other name", 0, options("localhost", "a"), true, false},
        {"no key", 0, options("127.0.0.1", ""), true, false},
        {"other credentials", 0, ClientTlsOptions("127.0.0.1"), true, false},
        {"pinned to another key", 0,
         [&] {
             TlsOptions pinned = options("127.0.0.1", "a");
             pinned.publicKeyDigests = {wrongPin};
             return pinned;
         }(),
         false, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::TlsServerOptions serverOptions;
        serverOptions.maxVersion = c.serverMaxVersion;
        qeltest::TlsEchoServer server(GetTestPki().good, serverOptions);
        ASSERT_TRUE(server.Valid());
        // Keys of their own per case: no case resumes what another kept.
        const std::string suffix = ":" + std::to_string(++round);
        auto connect = [&](TlsOptions connection) {
            if (!connection.resumptionKey.IsEmpty())
                connection.resumptionKey += hv::common::String(suffix);
            return PingOverTls(server.Port(), connection);
        };
        const auto first = connect(options("127.0.0.1", "a"));
        ASSERT_TRUE(first.first);
        EXPECT_FALSE(first.second);
        const auto second = connect(c.second);
        EXPECT_EQ(second.first, c.passes);
        EXPECT_EQ(second.second, c.resumed);
        if (c.passes) {
            EXPECT_EQ(server.ResumedHandshakes(), c.resumed ? 1 : 0);
        }
    }
}

// Every connection after the first resumes, also where the server hands
// out tickets only on full handshakes: the last ticket kept is used again,
// though OpenSSL marks a TLS 1.3 session it resumed as used up.
TEST(TcpSocketTest, TlsResumesEveryLaterConnection)
{
    const struct {
        const char* name;
        bool renewTickets;
        int serverMaxVersion;
    } cases[] = {
        {"tickets renewed", true, 0},
        {"tickets of full handshakes only", false, 0},
        {"TLS 1.2", true, TLS1_2_VERSION},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::TlsServerOptions serverOptions;
        serverOptions.renewTickets = c.renewTickets;
        serverOptions.maxVersion = c.serverMaxVersion;
        qeltest::TlsEchoServer server(GetTestPki().good, serverOptions);
        ASSERT_TRUE(server.Valid());
        TlsOptions options = ClientTlsOptions("127.0.0.1");
        options.resumptionKey = hv::common::String("later:" + std::to_string(++round));
        constexpr int kConnections = 6;
        for (int i = 0; i < kConnections; ++i)
            EXPECT_EQ(PingOverTls(server.Port(), options), std::make_pair(true, i > 0)) << "connection " << i;
        EXPECT_EQ(server.ResumedHandshakes(), kConnections - 1);
    }
}

// Each HTTP exchange is a new connection and pays a key exchange even when
// its session resumes: the client asks for X25519 first whatever order the
// server (or the machine's OpenSSL settings) prefers, and still meets a
// server without it on the next curve it offers.
TEST(TcpSocketTest, TlsKeyExchangeTakesTheCheapGroupTheServerHas)
{
    const struct {
        const char* serverGroups;
        const char* group;
    } cases[] = {
        {"P-384:P-521:P-256:X25519", "x25519"},
        {"X25519:P-384", "x25519"},
        {"P-256", "secp256r1"},
        {"P-384", "secp384r1"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverGroups);
        qeltest::TlsServerOptions serverOptions;
        serverOptions.groups = c.serverGroups;
        qeltest::TlsEchoServer server(GetTestPki().good, serverOptions);
        ASSERT_TRUE(server.Valid());
        TlsOptions options = ClientTlsOptions("127.0.0.1");
        options.resumptionKey = hv::common::String("groups:" + std::to_string(++round));
        for (const bool resumed : {false, true}) {
            SCOPED_TRACE(resumed ? "resumed" : "full handshake");
            EXPECT_EQ(PingOverTls(server.Port(), options), std::make_pair(true, resumed));
            EXPECT_EQ(server.LastGroup(), c.group);
        }
    }
}

// --- CONNECT tunnels

// A stand-in proxy that answers one request with a canned head.
class CannedProxy {
public:
    CannedProxy(std::string answer, bool closeAfter)
        : m_thread([this, answer, closeAfter] {
              const int fd = m_listener.Accept();
              if (fd < 0)
                  return;
              m_request = qeltest::ReadHead(fd);
              qeltest::SendAllBytes(fd, answer.data(), answer.size());
              if (!closeAfter)
                  qeltest::WaitForEnd(fd);
              close(fd);
          })
    {
    }
    ~CannedProxy() { m_thread.join(); }
    uint16_t Port() const { return m_listener.Port(); }
    std::string Request()
    {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_request;
    }

private:
    qeltest::LoopbackListener m_listener;
    std::string m_request;
    std::thread m_thread;
};

TEST(TcpSocketTest, ProxyAnswersDecideTheTunnel)
{
    const struct {
        const char* name;
        std::string answer;
        bool closeAfter;
        bool connected;
    } cases[] = {
        {"200 with reason and headers", "HTTP/1.0 200 Connection established\r\nVia: x\r\n\r\n", false, true},
        {"200 without reason", "HTTP/1.1 200\r\n\r\n", false, true},
        {"407", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", true, false},
        {"2000 is not 200", "HTTP/1.1 2000 OK\r\n\r\n", true, false},
        {"no status code", "HTTP/1.1\r\n\r\n", true, false},
        {"not HTTP", "SSH-2.0-OpenSSH 200 x\r\n\r\n", true, false},
        {"closed without an answer", "", true, false},
        {"closed within the head", "HTTP/1.1 200 OK\r\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedProxy proxy(c.answer, c.closeAfter);
        const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
        const SharedPtr<SocketProbe> probe = SocketProbe::Watch(SocketPtr(socket));
        socket->ConnectViaProxy("service.example:3000", kLoopback, proxy.Port(), TlsOptions());
        EXPECT_EQ(!socket->IsClosed(), c.connected);
        socket->Close();
        EXPECT_EQ(proxy.Request(), "CONNECT service.example:3000 HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(FlushSignalLoop());
        EXPECT_EQ(probe->connected.load(), c.connected ? 1 : 0);
        EXPECT_EQ(probe->closed.load(), 1);
    }
}

TEST(TcpSocketTest, ProxyAnswerHeadLongerThanTheLimitIsRefused)
{
    CannedProxy proxy("HTTP/1.1 200 OK\r\nX: " + std::string(TCPSocketSelected::kMaxProxyReplySize, 'a') + "\r\n\r\n",
                      true);
    const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
    socket->ConnectViaProxy("service.example:3000", kLoopback, proxy.Port(), TlsOptions());
    EXPECT_TRUE(socket->IsClosed());
}

TEST(TcpSocketTest, TargetsThatWouldBreakTheRequestLineAreNotSent)
{
    qeltest::ConnectProxy proxy;
    for (const char* target : {"evil.example:80\r\nX-Injected: 1", "two words:80", ""}) {
        SCOPED_TRACE(target);
        const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
        socket->ConnectViaProxy(target, kLoopback, proxy.Port(), TlsOptions());
        EXPECT_TRUE(socket->IsClosed());
    }
    EXPECT_TRUE(proxy.Requests().empty());
}

TEST(TcpSocketTest, TunnelCarriesBytesAndKeepsWhatCameWithTheAnswer)
{
    for (const bool dribble : {false, true}) {
        SCOPED_TRACE(dribble ? "answer byte by byte" : "answer with the target's greeting");
        qeltest::LoopbackListener target;
        qeltest::ConnectProxy proxy;
        proxy.AddName("only-the-proxy-knows.test", "127.0.0.1");
        proxy.SetDribbleAnswer(dribble);
        if (!dribble)
            proxy.SetJoinFirstBytes(8);
        std::thread server([&] {
            const int fd = target.Accept();
            qeltest::SendAllBytes(fd, "WELCOME\n", 8);
            const std::string request = qeltest::ReadBytes(fd, 4);
            qeltest::SendAllBytes(fd, request.data(), request.size());
            qeltest::WaitForEnd(fd);
            close(fd);
        });
        const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
        const SharedPtr<Collector> collector = Collector::Watch(SocketPtr(socket));
        const hv::common::String name = hv::common::String("only-the-proxy-knows.test:") + target.Port();
        socket->ConnectViaProxy(name, kLoopback, proxy.Port(), TlsOptions());
        ASSERT_FALSE(socket->IsClosed());
        socket->Send(ChainOf("ping"));
        EXPECT_TRUE(collector->WaitForSize(12));
        EXPECT_EQ(collector->Text(), "WELCOME\nping");
        socket->Close();
        server.join();
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_EQ(proxy.Requests()[0], "CONNECT " + name.ToStdString() + " HTTP/1.0\r\n\r\n");
    }
}

TEST(TcpSocketTest, TlsThroughATunnel)
{
    qeltest::TlsEchoServer server(GetTestPki().good);
    qeltest::ConnectProxy proxy;
    const SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
    const SharedPtr<Collector> collector = Collector::Watch(SocketPtr(socket));
    socket->ConnectViaProxy(hv::common::String("localhost:") + server.Port(), kLoopback, proxy.Port(),
                            ClientTlsOptions("localhost"));
    socket->Send(ChainOf("secret"));
    ASSERT_TRUE(collector->WaitForSize(6));
    EXPECT_EQ(collector->Text(), "secret");
    ASSERT_EQ(proxy.TunnelledFromClient().size(), 1u);
    EXPECT_EQ(proxy.TunnelledFromClient()[0].find("secret"), std::string::npos) << "the proxy saw the plaintext";
}

} // namespace
} // namespace hv::clientbox
