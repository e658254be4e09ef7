#include "hv/clientbox/SocketFactory.h"

#include <gtest/gtest.h>

#include <thread>

#include "../../common/tests/log_capture.h"
#include "environment_test_kit.h"
#include "hv/common/Logger.h"
#include "hv/common/win/File.h"
#include "tcp_test_kit.h"
#include "testing/TempDir.h"
#include "testing/net/ConnectProxy.h"
#include "testing/net/TestAuthority.h"
#include "testing/net/TlsTestServer.h"

namespace hv::clientbox {
namespace {

using namespace testing;
using hv::common::String;

ProxySettings Proxy(int32_t type, const char* host = "", uint16_t port = 0)
{
    ProxySettings settings;
    settings.type = type;
    settings.host = String(host);
    settings.port = port;
    return settings;
}

void ExpectSettings(SocketFactory& factory, int32_t type, const char* host, uint16_t port)
{
    const ProxySettings settings = factory.GetProxySettings();
    EXPECT_EQ(settings.type, type);
    EXPECT_EQ(settings.host, String(host));
    EXPECT_EQ(settings.port, port);
}

TEST(SocketFactoryTest, StartsAutomaticWithoutAProxy)
{
    SocketFactory factory;
    ExpectSettings(factory, ProxySettings::kAutomatic, "", 0);
    EXPECT_TRUE(factory.GetCacheFolder().IsEmpty());
}

TEST(SocketFactoryTest, CacheFolderIsCreatedWithItsParents)
{
    qeltest::TempDir dir;
    SocketFactory factory;
    const String folder((dir / "a/b/cache").c_str());
    factory.SetCacheFolder(folder);
    EXPECT_EQ(factory.GetCacheFolder(), folder);
    EXPECT_TRUE(hv::common::File::Exists(folder));
}

TEST(SocketFactoryTest, DirectConnections)
{
    ProxyEnvironment environment;
    for (const int32_t type : {ProxySettings::kNone, ProxySettings::kAutomatic}) {
        SCOPED_TRACE(type);
        qeltest::LoopbackListener listener;
        SocketFactory factory;
        factory.SetProxySettings(Proxy(type));
        bool proxied = true;
        const SocketPtr socket = factory.CreateSocket(String("127.0.0.1"), listener.Port(), TlsOptions(), &proxied);
        ASSERT_TRUE(socket);
        EXPECT_FALSE(socket->IsClosed());
        EXPECT_FALSE(proxied);
        const int peer = listener.Accept();
        ASSERT_GE(peer, 0);
        socket->Send(ChainOf("direct"));
        EXPECT_EQ(qeltest::ReadBytes(peer, 6), "direct");
        close(peer);
        ExpectSettings(factory, type, "", 0);
    }
}

TEST(SocketFactoryTest, AutomaticForgetsASavedProxyThatFailedWhenDirectWorks)
{
    ProxyEnvironment environment;
    qeltest::LoopbackListener listener;
    SocketFactory factory;
    factory.SetProxySettings(Proxy(ProxySettings::kAutomatic, "127.0.0.1", qeltest::UnusedLoopbackPort()));
    bool proxied = true;
    const SocketPtr socket = factory.CreateSocket(String("127.0.0.1"), listener.Port(), TlsOptions(), &proxied);
    ASSERT_TRUE(socket);
    EXPECT_FALSE(socket->IsClosed());
    EXPECT_FALSE(proxied);
    EXPECT_GE(listener.Accept(), 0);
    ExpectSettings(factory, ProxySettings::kAutomatic, "", 0);
}

TEST(SocketFactoryTest, AutomaticWithNothingToDetectStoresTheEmptyResult)
{
    ProxyEnvironment environment;
    SocketFactory factory;
    factory.SetProxySettings(Proxy(ProxySettings::kAutomatic, "127.0.0.1", qeltest::UnusedLoopbackPort()));
    bool proxied = true;
    const SocketPtr socket =
        factory.CreateSocket(String("127.0.0.1"), qeltest::UnusedLoopbackPort(), TlsOptions(), &proxied);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(socket->IsClosed());
    EXPECT_FALSE(proxied);
    ExpectSettings(factory, ProxySettings::kAutomatic, "", 0);
}

TEST(SocketFactoryTest, ForcedProxyThatIsDownGivesNullWithoutADirectAttempt)
{
    ProxyEnvironment environment;
    qeltest::LoopbackListener listener;
    SocketFactory factory;
    factory.SetProxySettings(Proxy(ProxySettings::kForced, "127.0.0.1", qeltest::UnusedLoopbackPort()));
    bool proxied = false;
    const SocketPtr socket = factory.CreateSocket(String("127.0.0.1"), listener.Port(), TlsOptions(), &proxied);
    EXPECT_FALSE(socket);
    EXPECT_TRUE(proxied);
    EXPECT_LT(listener.Accept(100), 0) << "went direct";
}

TEST(SocketFactoryTest, PlainHttpThroughAProxyTalksToTheProxyItself)
{
    ProxyEnvironment environment;
    qeltest::LoopbackListener proxy;
    SocketFactory factory;
    factory.SetProxySettings(Proxy(ProxySettings::kForced, "127.0.0.1", proxy.Port()));
    bool proxied = false;
    const SocketPtr socket = factory.CreateSocket(String("web.example"), 80, TlsOptions(), &proxied);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(proxied);
    const int peer = proxy.Accept();
    ASSERT_GE(peer, 0);
    const std::string request = "GET http://web.example/ HTTP/1.1\r\nHost: web.example\r\n\r\n";
    socket->Send(ChainOf(request));
    EXPECT_EQ(qeltest::ReadBytes(peer, request.size()), request);
    close(peer);
}

TEST(SocketFactoryTest, UnresolvableTargetWithoutAProxyGivesAClosedSocket)
{
    ProxyEnvironment environment;
    for (const int32_t type : {ProxySettings::kNone, ProxySettings::kAutomatic}) {
        SCOPED_TRACE(type);
        hv::common::testing::LogCapture log;
        SocketFactory factory;
        factory.SetProxySettings(Proxy(type));
        bool proxied = true;
        const SocketPtr socket = factory.CreateSocket(String("no-such-host.invalid"), 80, TlsOptions(), &proxied);
        ASSERT_TRUE(socket);
        EXPECT_TRUE(socket->IsClosed());
        EXPECT_FALSE(proxied);
        EXPECT_NE(log.All().find("Resolve failed, IP address to no-such-host.invalid:80 is not valid."),
                  std::string::npos);
    }
}

struct ProxiedTls {
    qeltest::TestAuthority authority;
    qeltest::TestCertificate certificate = authority.Issue("inside", {"inside.test"});
};

// The target's name is known to the proxy only: a direct attempt cannot
// even resolve it, the detected proxy reaches it, and TLS checks the
// certificate against that name.
TEST(SocketFactoryTest, DetectedProxyResolvesTheTargetForATlsTunnel)
{
    ProxyEnvironment environment;
    ProxiedTls pki;
    qeltest::TlsEchoServer server(pki.certificate);
    qeltest::ConnectProxy proxy;
    proxy.AddName("inside.test", "127.0.0.1");
    environment.Set("https_proxy", (std::string("http://127.0.0.1:") + std::to_string(proxy.Port())).c_str());
    SocketFactory factory;
    TlsOptions options;
    options.useTls = true;
    options.clientRole = true;
    options.credentials = SSLCredentials::CreateClient(pki.authority.CaFile());
    bool proxied = false;
    const SocketPtr socket = factory.CreateSocket(String("inside.test"), server.Port(), options, &proxied);
    ASSERT_TRUE(socket);
    ASSERT_FALSE(socket->IsClosed());
    EXPECT_TRUE(proxied);
    ExpectSettings(factory, ProxySettings::kAutomatic, "127.0.0.1", proxy.Port());
    const hv::common::SharedPtr<Collector> collector = Collector::Watch(socket);
    socket->Send(ChainOf("through"));
    ASSERT_TRUE(collector->WaitForSize(7));
    EXPECT_EQ(collector->Text(), "through");
    EXPECT_EQ(server.LastServerName(), "inside.test");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0], "CONNECT inside.test:" + std::to_string(server.Port()) + " HTTP/1.0\r\n\r\n");

    // The remembered proxy serves the next connection at once.
    const SocketPtr second = factory.CreateSocket(String("inside.test"), server.Port(), options, &proxied);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->IsClosed());
    EXPECT_TRUE(proxied);
    EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST(SocketFactoryTest, ServiceSocketThroughAProxyNamesItsPortFirst)
{
    ProxyEnvironment environment;
    qeltest::LoopbackListener endpoint;
    qeltest::ConnectProxy proxy;
    proxy.AddRoute("satellite.test:443", "127.0.0.1:" + std::to_string(endpoint.Port()));
    SocketFactory factory;
    factory.SetProxySettings(Proxy(ProxySettings::kForced, "127.0.0.1", proxy.Port()));
    bool proxied = false;
    const SocketPtr socket = factory.CreateServiceSocket(String("satellite.test"), 0x1234, TlsOptions(), &proxied);
    ASSERT_TRUE(socket);
    EXPECT_FALSE(socket->IsClosed());
    EXPECT_TRUE(proxied);
    const int peer = endpoint.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(qeltest::ReadBytes(peer, 7), std::string("\x00\x02\x00\x00\x00\x12\x34", 7));
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0], "CONNECT satellite.test:443 HTTP/1.0\r\n\r\n");
    close(peer);
}

TEST(SocketFactoryTest, DirectServiceSocketSendsNoHandshake)
{
    ProxyEnvironment environment;
    qeltest::LoopbackListener endpoint;
    SocketFactory factory;
    factory.SetProxySettings(Proxy(ProxySettings::kNone));
    bool proxied = true;
    const SocketPtr socket = factory.CreateServiceSocket(String("127.0.0.1"), endpoint.Port(), TlsOptions(), &proxied);
    ASSERT_TRUE(socket);
    EXPECT_FALSE(proxied);
    const int peer = endpoint.Accept();
    ASSERT_GE(peer, 0);
    socket->Send(ChainOf("first"));
    EXPECT_EQ(qeltest::ReadBytes(peer, 5), "first");
    close(peer);
}

} // namespace
} // namespace hv::clientbox
