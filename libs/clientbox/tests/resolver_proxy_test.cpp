#include "hv/clientbox/HttpProxyDetector.h"
#include "hv/clientbox/Resolver.h"

#include <gtest/gtest.h>

#include <string>

#include "../../common/tests/log_capture.h"
#include "environment_test_kit.h"

namespace hv::clientbox {
namespace {

using hv::common::String;

TEST(ResolverTest, DottedTextsNamesAndFailures)
{
    Resolver& resolver = Resolver::GetInstance();
    EXPECT_EQ(resolver.Resolve("10.0.0.1"), IpAddress(10, 0, 0, 1));
    EXPECT_EQ(resolver.Resolve("255.255.255.255"), IpAddress(255, 255, 255, 255));
    EXPECT_EQ(resolver.Resolve("localhost"), IpAddress(127, 0, 0, 1));
    // The reserved top-level name never resolves.
    EXPECT_TRUE(resolver.Resolve("no-such-host.invalid").IsZero());
    EXPECT_TRUE(resolver.Resolve("").IsZero());
    EXPECT_TRUE(resolver.Resolve(nullptr).IsZero());
}

TEST(ProxyTextTest, FirstEntryHostAndPort)
{
    const struct {
        const char* text;
        bool found;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"proxy.example:8080", true, "proxy.example", 8080},
        {"  proxy.example:8080  ", true, "proxy.example", 8080},
        {"http://proxy.example:3128/", true, "proxy.example", 3128},
        {"HTTP://proxy.example:3128", true, "proxy.example", 3128},
        {"http://user:pa55@proxy.example:3128", true, "proxy.example", 3128},
        {"http://user:p@ss@proxy.example:3128", true, "proxy.example", 3128},
        {"first.example:8080;second.example:3128", true, "first.example", 8080},
        {"first.example:8080 second.example:3128", true, "first.example", 8080},
        {"http=first.example:8080;https=second.example:8443", true, "first.example", 8080},
        {"10.1.2.3:80", true, "10.1.2.3", 80},
        {"proxy.example", false, "", 0},
        {"proxy.example:", false, "", 0},
        {"proxy.example:0", false, "", 0},
        {"proxy.example:65536", false, "", 0},
        {"proxy.example:80x", false, "", 0},
        {":8080", false, "", 0},
        {"https://proxy.example:443", false, "", 0},
        {"socks5://proxy.example:1080", false, "", 0},
        {"", false, "", 0},
        {";;", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        String host("stale");
        uint16_t port = 99;
        EXPECT_EQ(ParseProxyText(String(c.text), host, port), c.found);
        EXPECT_EQ(host, String(c.host));
        EXPECT_EQ(port, c.port);
    }
}

TEST(ProxyTextTest, CredentialsNeverReachTheLog)
{
    hv::common::testing::LogCapture log;
    String host;
    uint16_t port = 0;
    ParseProxyText(String("http://alice:hunter2@proxy.example"), host, port);
    ParseProxyText(String("http://alice:hunter2@proxy.example:bad"), host, port);
    ParseProxyText(String("ftp://alice:hunter2@proxy.example:21"), host, port);
    EXPECT_NE(log.All().find("No port found in proxy string proxy.example. Bailing."), std::string::npos);
    EXPECT_EQ(log.All().find("hunter2"), std::string::npos) << log.All();
    EXPECT_EQ(log.All().find("alice"), std::string::npos) << log.All();
}

TEST(ProxyTextTest, NoProxyList)
{
    const struct {
        const char* list;
        const char* host;
        bool exempt;
    } cases[] = {
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {".example.com", "www.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "notexample.com", false},
        {"EXAMPLE.com", "www.Example.COM", true},
        {"localhost, 127.0.0.1", "127.0.0.1", true},
        {"localhost,,other.example", "other.example", true},
        {"a.example b.example", "b.example", true},
        {"a.example", "b.example", false},
        {"", "a.example", false},
        {".", "a.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host);
        EXPECT_EQ(IsExemptFromProxy(String(c.list), String(c.host)), c.exempt);
    }
}

TEST(ProxyDetectionTest, EnvironmentBySchemeWithExemptions)
{
    const struct {
        const char* name;
        const char* httpProxy;
        const char* upperHttpProxy;
        const char* httpsProxy;
        const char* upperHttpsProxy;
        const char* noProxy;
        bool secure;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"plain target", "http://plain.example:3128", nullptr, "secure.example:8443", nullptr, nullptr, false,
         "plain.example", 3128},
        {"secure target", "http://plain.example:3128", nullptr, "secure.example:8443", nullptr, nullptr, true,
         "secure.example", 8443},
        {"upper-case secure", nullptr, nullptr, nullptr, "upper.example:8443", nullptr, true, "upper.example", 8443},
        {"upper-case HTTP_PROXY is never read", nullptr, "evil.example:80", nullptr, nullptr, nullptr, false, "", 0},
        {"nothing set", nullptr, nullptr, nullptr, nullptr, nullptr, true, "", 0},
        {"exempt host", "plain.example:3128", nullptr, nullptr, nullptr, "localhost,.service.example", false, "", 0},
        {"host not exempt", "plain.example:3128", nullptr, nullptr, nullptr, "other.example", false, "plain.example",
         3128},
        {"proxy without a port", "plain.example", nullptr, nullptr, nullptr, nullptr, false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::ScopedEnvironment environment;
        environment.Set("http_proxy", c.httpProxy);
        environment.Set("HTTP_PROXY", c.upperHttpProxy);
        environment.Set("https_proxy", c.httpsProxy);
        environment.Set("HTTPS_PROXY", c.upperHttpsProxy);
        environment.Set("no_proxy", c.noProxy);
        environment.Set("NO_PROXY", nullptr);
        const ProxySettings detected =
            HttpProxyDetector::GetInstance().DetectProxy(String("api.service.example"), 443, c.secure);
        EXPECT_EQ(detected.type, ProxySettings::kAutomatic);
        EXPECT_EQ(detected.host, String(c.host));
        EXPECT_EQ(detected.port, c.port);
    }
}

} // namespace
} // namespace hv::clientbox
