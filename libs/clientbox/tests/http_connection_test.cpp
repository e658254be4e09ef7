/*
 * Checks an HTTP client end to end over loopback, against a real nginx, a separate service process
 * and small listeners of its own. One fixture covers plain HTTP (body framing, redirects,
 * time-outs, proxies, logging), the other covers TLS. Each starts its servers once per suite and
 * keeps them in static pointers, and its tests send requests with Get or Perform and examine the
 * returned exchange: whether it succeeded, and the response. Proxy settings, default TLS
 * credentials and the log level are shared by the whole process, so whoever changes one puts it
 * back before later tests run.
 */
#include "hv/clientbox/HttpConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "../../common/tests/log_capture.h"
#include "http_test_kit.h"
#include "testing/net/ConnectProxy.h"
#include "testing/net/LoopbackServer.h"
#include "tls_test_kit.h"

namespace hv::clientbox {
namespace {

using hv::common::String;
using testing::Get;
using testing::PatternBytes;
using testing::Perform;
using testing::ToStd;

// Plain HTTP suite. nginx serves ordinary files under various framings, while the service replays
// the exact bytes of kRawFixtures and offers redirect, echo, drip and stall endpoints.
class HttpConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Starts from a known proxy state, since a proxy left set would receive the requests meant
        // for the loopback servers.
        testing::UseNoProxy();
        qeltest::NginxOptions options;
        // The two locations point at each other, so a client that follows them stops only at its
        // own redirect limit.
        options.extraLocations = "    location = /loop-a { return 302 /loop-b; }\n"
                                 "    location = /loop-b { return 302 /loop-a; }\n";
        s_nginx = new qeltest::NginxServer(options);
        s_fixtures = new testing::RawAnswers();
        // Every canned answer is stored before the service starts with the options taken from
        // s_fixtures.
        for (const RawFixture& fixture : kRawFixtures)
            s_fixtures->Put(fixture.name, fixture.bytes);
        s_service = new qeltest::OnlineServiceProcess(s_fixtures->ServiceOptions());
    }

    static void TearDownTestSuite()
    {
        // The service goes first because it was started from options that s_fixtures supplied.
        delete s_service;
        delete s_fixtures;
        delete s_nginx;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so a server that did not start shows as
        // this message and not as a string of failed requests.
        ASSERT_TRUE(s_nginx->Valid()) << s_nginx->Error();
        ASSERT_TRUE(s_service->Valid());
    }

    static std::string Nginx(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_nginx->Port()) + path;
    }
    static std::string Service(const std::string& path, const char* host = "127.0.0.1")
    {
        return std::string("http://") + host + ":" + std::to_string(s_service->Port("http")) + path;
    }

    // One canned answer and its expected outcome. The bytes are a plain C string without a length,
    // so an answer cannot hold a zero byte. The body is compared only when ok is true.
    struct RawFixture {
        const char* name;
        const char* bytes;
        bool ok;
        const char* body;
    };
    // Both the setup and FaultsOfThePeerFailTheRequest walk this table, so a new row is served and
    // checked without further code. Names go into a query string unescaped and must stay free of
    // characters special there. In "surplus" the length 3 wins over the six bytes sent, giving
    // "abc". The value in "huge-length" is 2^64, one more than 64 bits can hold; arithmetic that
    // wrapped would read it as 0. "bad-terminator" has "XY" where the line break after the chunk
    // belongs, and "chunks-cut-short" lacks the closing zero chunk.
    static constexpr RawFixture kRawFixtures[] = {
        {"surplus", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", true, "abc"},
        {"short", "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\nabc", false, ""},
        {"garbage-length", "HTTP/1.1 200 OK\r\nContent-Length: 3 apples\r\n\r\nabc", false, ""},
        {"huge-length", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nabc", false, ""},
        {"gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc", false, ""},
        {"bad-terminator", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n", false, ""},
        {"extension-and-trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;name=v\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n", true, "abc"},
        {"chunks-cut-short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false, ""},
        {"no-reason-lower-names", "HTTP/1.1 200\r\ncontent-length:  3 \r\n\r\nabc", true, "abc"},
        // Lengths may repeat, as fields or as a list, only when they agree.
        {"same-length-twice", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\ncontent-length: 3\r\n\r\nabc", true, "abc"},
        {"same-length-listed", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\n\r\nabc", true, "abc"},
        {"two-lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\n\r\nabcde", false, ""},
        {"two-lengths-listed", "HTTP/1.1 200 OK\r\nContent-Length: 3, 5\r\n\r\nabcde", false, ""},
        {"length-list-gap", "HTTP/1.1 200 OK\r\nContent-Length: 3,\r\n\r\nabc", false, ""},
        {"nothing", "", false, ""},
    };

    // Static because gtest creates a new fixture object for each test, while these servers must
    // outlive them all.
    static qeltest::NginxServer* s_nginx;
    static testing::RawAnswers* s_fixtures;
    static qeltest::OnlineServiceProcess* s_service;
};

qeltest::NginxServer* HttpConnectionTest::s_nginx = nullptr;
testing::RawAnswers* HttpConnectionTest::s_fixtures = nullptr;
qeltest::OnlineServiceProcess* HttpConnectionTest::s_service = nullptr;

TEST_F(HttpConnectionTest, ReadsBodiesByLengthInChunksAndUntilClose)
{
    // 307217 bytes: large enough to need many reads, and odd, so no even buffer size divides it
    // and the last read is a partial one.
    const std::string bytes = PatternBytes(300 * 1024 + 17);
    ASSERT_TRUE(s_nginx->WriteFile("data.bin", bytes));
    // The two flags confirm that nginx really used the framing each path is meant to exercise.
    // With neither header, as for /close/, only the end of the connection marks the end of the
    // body.
    const struct {
        const char* path;
        bool length;
        bool chunked;
    } cases[] = {{"/data.bin", true, false}, {"/chunked/data.bin", false, true}, {"/close/data.bin", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto exchange = Get(Nginx(c.path));
        ASSERT_TRUE(exchange.ok);
        EXPECT_EQ(exchange.response->GetStatusCode(), 200);
        EXPECT_EQ(exchange.response->HasHeader("Content-Length"), c.length);
        EXPECT_EQ(exchange.response->HasHeader("Transfer-Encoding"), c.chunked);
        EXPECT_EQ(ToStd(exchange.response->GetBody()), bytes);
    }
    // The service's chunks carry extensions and a trailer.
    const auto chunked = Get(Service("/content/satellitelist.txt?mode=chunked"));
    ASSERT_TRUE(chunked.ok);
    // The exact comparison shows that neither the chunk extensions nor the trailer leaked into the
    // body.
    EXPECT_EQ(ToStd(chunked.response->GetBody()), "127.0.0.1:13000\n");
}

TEST_F(HttpConnectionTest, HeadEndsAfterTheHeaderAndStatusCodesAreReturned)
{
    ASSERT_TRUE(s_nginx->WriteFile("head.txt", "0123456789"));
    // The answer to HEAD announces ten bytes that never follow. A client that waited for them
    // would sit there until its time-out.
    const auto head = Perform(HttpRequestPtr(new HttpHeadRequest(Url(Nginx("/head.txt").c_str()))));
    ASSERT_TRUE(head.ok);
    EXPECT_EQ(head.response->GetStatusCode(), 200);
    // Asking in lower case also checks that header names match whatever their case, as nginx
    // writes "Content-Length".
    EXPECT_EQ(head.response->GetHeader("content-length").ToStdString(), "10");
    EXPECT_EQ(head.response->GetBody().Count(), 0u);
    const auto missing = Get(Nginx("/missing.txt"));
    // Here ok means that a complete answer arrived, not that the status was a success: a 404 is
    // still ok.
    ASSERT_TRUE(missing.ok);
    EXPECT_EQ(missing.response->GetStatusCode(), 404);
}

TEST_F(HttpConnectionTest, FaultsOfThePeerFailTheRequest)
{
    for (const RawFixture& fixture : kRawFixtures) {
        SCOPED_TRACE(fixture.name);
        const auto exchange = Get(Service("/test/raw?name=" + std::string(fixture.name)));
        EXPECT_EQ(exchange.ok, fixture.ok);
        if (fixture.ok) {
            EXPECT_EQ(ToStd(exchange.response->GetBody()), fixture.body);
        }
    }
}

TEST_F(HttpConnectionTest, FollowsRedirectsWithinBounds)
{
    ASSERT_TRUE(s_nginx->WriteFile("target.txt", "arrived"));
    std::string ten;
    // Each "/redirect/302" prefix costs one redirect. Ten of them before /target.txt are still
    // followed, and the row that adds one more must fail, which pins the limit at exactly ten.
    for (int i = 0; i < 10; ++i)
        ten += "/redirect/302";
    const struct {
        const char* name;
        std::string url;
        bool ok;
    } cases[] = {
        {"relative location", Nginx("/redirect/301/target.txt"), true},
        {"absolute location", Nginx("/absolute-redirect/307/target.txt"), true},
        {"ten redirects", Nginx(ten + "/target.txt"), true},
        {"eleven redirects", Nginx(ten + "/redirect/302/target.txt"), false},
        {"a loop", Nginx("/loop-a"), false},
        {"no location", Service("/test/redirect?code=302"), false},
        {"a location that is no address", Service("/test/redirect?code=302&to=http%3A%2F%2Fh%3A80x%2F"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable because following redirects rewrites the request's own URL, which is
        // compared with the final address below.
        const HttpRequestPtr request(new HttpGetRequest(Url(c.url.c_str())));
        const auto exchange = Perform(request);
        EXPECT_EQ(exchange.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(exchange.response->GetStatusCode(), 200);
            EXPECT_EQ(ToStd(exchange.response->GetBody()), "arrived");
            EXPECT_EQ(request->GetUrl().ToString().ToStdString(), Nginx("/target.txt"));
        }
    }
}

TEST_F(HttpConnectionTest, RedirectsCarryCredentialsOnlyToTheSameOrigin)
{
    // The echo endpoint returns the request it received, so the text shows just the headers sent
    // on the last hop.
    const auto echoAfter = [](const std::string& url) {
        const HttpRequestPtr request(new HttpGetRequest(Url(url.c_str())));
        request->SetHeader("token", "tok-secret");
        request->SetHeader("Cookie", "session=abc");
        request->SetHeader("Authorization", "Basic eDp5");
        request->SetHeader("X-Plain", "kept");
        const auto exchange = Perform(request);
        // Must be EXPECT: the ASSERT macros return without a value, which a lambda returning a
        // string does not allow.
        EXPECT_TRUE(exchange.ok);
        return ToStd(exchange.response->GetBody());
    };
    // A relative location keeps scheme, host and port, and so the origin.
    const std::string same = echoAfter(Service("/test/redirect?code=302&to=%2Ftest%2Fecho"));
    EXPECT_NE(same.find("token: tok-secret"), std::string::npos) << same;
    EXPECT_NE(same.find("Cookie: session=abc"), std::string::npos) << same;

    // "localhost" is another origin, though the same service answers.
    const std::string other = echoAfter(
        Service("/test/redirect?code=302&to=http%3A%2F%2Flocalhost%3A" + std::to_string(s_service->Port("http")) +
                "%2Ftest%2Fecho"));
    // This has to hold for the checks after it to mean anything: in an empty or wrong answer the
    // secrets would be missing too.
    EXPECT_NE(other.find("X-Plain: kept"), std::string::npos) << other;
    EXPECT_EQ(other.find("tok-secret"), std::string::npos) << other;
    EXPECT_EQ(other.find("session=abc"), std::string::npos) << other;
    EXPECT_EQ(other.find("eDp5"), std::string::npos) << other;
}

TEST_F(HttpConnectionTest, SeeOtherTurnsAPostIntoAGetAndTemporaryKeepsIt)
{
    // After a 303 the second request is a GET without the body; after a 307 both the method and
    // the body are repeated.
    const struct {
        int code;
        const char* startsWith;
        bool bodyKept;
    } cases[] = {{303, "GET /test/echo HTTP/1.1", false}, {307, "POST /test/echo HTTP/1.1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Held as the derived type because the test fills the body through it, then passes the
        // same object to Perform.
        const hv::common::SharedPtr<HttpPostRequest> post(new HttpPostRequest(
            Url(Service("/test/redirect?code=" + std::to_string(c.code) + "&to=%2Ftest%2Fecho").c_str())));
        // Seven is the length of "payload" without its terminating zero.
        post->GetBody().AddN(reinterpret_cast<const uint8_t*>("payload"), 7);
        const auto exchange = Perform(post);
        ASSERT_TRUE(exchange.ok);
        const std::string echo = ToStd(exchange.response->GetBody());
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(echo.rfind(c.startsWith, 0), 0u) << echo;
        EXPECT_EQ(echo.find("payload") != std::string::npos, c.bodyKept) << echo;
        // The caller's request names where the answer came from.
        EXPECT_EQ(post->GetUrl().ToString().ToStdString(), Service("/test/echo"));
    }
}

TEST_F(HttpConnectionTest, IdleTimeOutRestartsOnlyWhileABodyOfDeclaredLengthComes)
{
    using Clock = std::chrono::steady_clock;
    // Each drips its bytes 80 ms apart under a 400 ms time-out: longer in
    // all, never idle that long. Only the body bytes of a declared length
    // hold it open; a head or a chunked body must come within one period.
    const struct {
        const char* mode;
        bool ok;
    } cases[] = {{"length", true}, {"chunked", false}, {"head", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto start = Clock::now();
        // Ten bytes 80 ms apart take about 800 ms, twice the time-out, yet no gap comes near 400
        // ms. A single deadline for the whole exchange would fail "length" as well; a timer
        // restarted by any byte would let "chunked" and "head" through.
        const auto exchange = Get(Service(std::string("/test/drip?count=10&interval=80&mode=") + c.mode), 400);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(exchange.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(ToStd(exchange.response->GetBody()), std::string(10, 'x'));
        } else {
            // The lower bound shows that the time-out ended the request and not some immediate
            // error. The 50 ms below 400 allow for timer granularity.
            EXPECT_GE(elapsed, 350);
            // Far below the 30 s default, with room for a loaded machine.
        EXPECT_LT(elapsed, 10000);
        }
    }
    // Silence after the header and a few bytes ends it after one time-out.
    const auto start = Clock::now();
    // Ten bytes arrive and then nothing, so the timer may restart for them but must run out one
    // 300 ms period later.
    const auto stalled = Get(Service("/test/stall?send=10"), 300);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_FALSE(stalled.ok);
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 3000);
}

TEST_F(HttpConnectionTest, ConnectingAndTheProxysAnswerEndAtTheTimeOut)
{
    using Clock = std::chrono::steady_clock;
    // A listener whose queue is full: the system drops further handshakes,
    // so a connect to it would wait for minutes.
    qeltest::LoopbackListener full(0);
    ASSERT_TRUE(full.Valid());
    std::vector<int> queued;
    // These connections are there to occupy the queue of the listener, from which the test accepts
    // nothing.
    for (int i = 0; i < 3; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(full.Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The result is ignored on purpose: on a non-blocking socket connect normally returns at
        // once with the handshake still pending, and those the system drops must not hold up the
        // loop.
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        // The descriptors stay open until the end of the test, since the attempts have to remain
        // in place while the client tries to connect.
        queued.push_back(fd);
    }
    // A proxy that takes the connection and says nothing (for a few seconds,
    // so that a wait without a bound fails the test instead of hanging it).
    qeltest::LoopbackListener silent;
    ASSERT_TRUE(silent.Valid());
    qeltest::ConnectionThreads threads;
    // The handler owns fd and closes it. Its wait is at most 150 times 20 ms, about 3 s, and ends
    // within one step once Stopping() turns true.
    threads.Start(silent, [&threads](int fd) {
        for (int i = 0; i < 150 && !threads.Stopping(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(fd);
    });
    ProxySettings viaSilent;
    viaSilent.type = ProxySettings::kForced;
    viaSilent.host = "127.0.0.1";
    viaSilent.port = silent.Port();
    // The https target's port does not matter: the client never gets beyond the proxy, which
    // leaves its CONNECT unanswered.
    const struct {
        const char* name;
        bool proxy;
        std::string url;
    } cases[] = {
        {"a full queue", false, "http://127.0.0.1:" + std::to_string(full.Port()) + "/"},
        // TLS asks the proxy for a tunnel first.
        {"a proxy that never answers CONNECT", true, "https://127.0.0.1:1/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.proxy)
            SocketFactory::GetInstance().SetProxySettings(viaSilent);
        const auto start = Clock::now();
        const auto exchange = Get(c.url, 300);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Undone in each round, so the forced proxy does not reach the next case or the next test.
        testing::UseNoProxy();
        EXPECT_FALSE(exchange.ok);
        EXPECT_GE(elapsed, 250);
        // Far below the 30 s default, with room for a loaded machine.
        EXPECT_LT(elapsed, 10000);
    }
    // Ends the handler's wait early instead of letting its 3 s run out.
    threads.Stop();
    for (const int fd : queued)
        close(fd);
}

TEST_F(HttpConnectionTest, InvalidAddressesAreNotConnected)
{
    // The clock covers only the malformed addresses: a bad port, a scheme other than HTTP, no URL
    // at all and an empty host. Four failures within 2 s show that none of them waited on the
    // network.
    const auto start = std::chrono::steady_clock::now();
    for (const char* url : {"http://127.0.0.1:80x/", "ftp://127.0.0.1/", "no address", "http://:80/"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Get(url).ok);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // This address is well formed but nobody listens there, so the failure comes from the
    // connection attempt itself.
    EXPECT_FALSE(Get("http://127.0.0.1:" + std::to_string(qeltest::UnusedLoopbackPort()) + "/").ok);
}

TEST_F(HttpConnectionTest, ThroughAProxyTheTargetIsTheWholeAddress)
{
    // The service answers a proxy's request form as well; the target host
    // is for the proxy to resolve.
    ProxySettings forced;
    forced.type = ProxySettings::kForced;
    forced.host = "127.0.0.1";
    // The service's ordinary HTTP port plays the proxy, so its echo shows the request just as a
    // proxy would receive it.
    forced.port = s_service->Port("http");
    SocketFactory::GetInstance().SetProxySettings(forced);
    // Names under .invalid are reserved and never resolve, so the request can succeed only if the
    // client leaves the lookup to the proxy.
    const auto exchange = Get("http://nohost.invalid:81/test/echo?x=1");
    // Comes before the ASSERT, which returns from the test on failure and would leave the proxy
    // forced for the tests that follow.
    testing::UseNoProxy();
    ASSERT_TRUE(exchange.ok);
    const std::string echo = ToStd(exchange.response->GetBody());
    EXPECT_EQ(echo.rfind("GET http://nohost.invalid:81/test/echo?x=1 HTTP/1.1\r\nHost: nohost.invalid\r\n", 0), 0u)
        << echo;
}

TEST_F(HttpConnectionTest, LogsHoldNoSecrets)
{
    hv::common::testing::LogCapture capture;
    // The logger is shared by the process, so its level is remembered here and restored before
    // anything is checked. Debug level is set to bring out the most detailed messages.
    const int32_t level = hv::common::Logger::Get().GetLevel();
    hv::common::Logger::Get().SetLevel(hv::common::kLogDebug);
    // One secret travels in the query and three in headers. The redirect adds a second hop, so the
    // log of following it is searched as well.
    const HttpRequestPtr request(
        new HttpGetRequest(Url(Service("/test/redirect?code=302&password=pw-secret&to=%2Fmissing").c_str())));
    request->SetHeader("token", "tok-secret");
    request->SetHeader("Cookie", "id=cookie-secret");
    request->SetHeader("Authorization", "Bearer auth-secret");
    Perform(request);
    hv::common::Logger::Get().SetLevel(level);
    const std::string all = capture.All();
    // Proves that the capture saw the client's messages; an empty log would pass the search below
    // without testing anything.
    EXPECT_NE(all.find("Sending httprequest"), std::string::npos);
    for (const char* secret : {"pw-secret", "tok-secret", "cookie-secret", "auth-secret"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
}

} // namespace
} // namespace hv::clientbox

namespace hv::clientbox {
namespace {

using testing::Get;
using testing::ToStd;

// TLS suite. nginx and the service use the same certificate from the test authority, and the
// client is told to trust that authority.
class HttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testing::UseNoProxy();
        const qeltest::TestCertificate& certificate = testing::GetTestPki().good;
        // Replaces the default client credentials of the whole process, so that requests, which
        // name no credentials themselves, accept the test servers' certificate.
        SSLCredentials::SetDefaultClient(
            SSLCredentials::CreateClient(testing::GetTestPki().authority.CaFile().c_str()));
        qeltest::NginxOptions nginxOptions;
        nginxOptions.certFile = certificate.certFile;
        nginxOptions.keyFile = certificate.keyFile;
        s_nginx = new qeltest::NginxServer(nginxOptions);
        s_fixtures = new testing::RawAnswers();
        // The same body "abc" in three framings: ended by the close alone, by a length and by a
        // zero chunk. Only the first depends on how the connection ends.
        s_fixtures->Put("until-close", "HTTP/1.1 200 OK\r\n\r\nabc");
        s_fixtures->Put("by-length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
        s_fixtures->Put("chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
        qeltest::OnlineServiceOptions serviceOptions = s_fixtures->ServiceOptions();
        serviceOptions.certFile = certificate.certFile;
        serviceOptions.keyFile = certificate.keyFile;
        s_service = new qeltest::OnlineServiceProcess(serviceOptions);
    }

    static void TearDownTestSuite()
    {
        // Takes the test authority out of the process-wide default again, so later suites do not
        // inherit it.
        SSLCredentials::SetDefaultClient(SSLCredentialsPtr());
        delete s_service;
        delete s_fixtures;
        delete s_nginx;
    }

    void SetUp() override
    {
        // The authority is checked first because both servers' certificates come from the same
        // test PKI; without it their failures would say little about the cause.
        ASSERT_TRUE(testing::GetTestPki().authority.Valid());
        ASSERT_TRUE(s_nginx->Valid()) << s_nginx->Error();
        ASSERT_TRUE(s_service->Valid());
    }

    static qeltest::NginxServer* s_nginx;
    static testing::RawAnswers* s_fixtures;
    static qeltest::OnlineServiceProcess* s_service;
};

qeltest::NginxServer* HttpsTest::s_nginx = nullptr;
testing::RawAnswers* HttpsTest::s_fixtures = nullptr;
qeltest::OnlineServiceProcess* HttpsTest::s_service = nullptr;

// Over TLS a close that comes without the TLS close message may be forged:
// a body that only the close ends is then cut short, not complete. The close
// message itself ends the body, even while the server keeps the TCP
// connection open for the client to close.
TEST_F(HttpsTest, ABodyEndedByACloseWithoutTheTlsCloseMessageIsTruncated)
{
    // The ending is appended to the query as it stands. "cut=1" closes without the TLS close
    // message and "hold=1" keeps the TCP connection open after it. A cut harms only "until-close":
    // a length of 3 or the zero chunk already proves the body complete.
    const struct {
        const char* name;
        const char* ending;
        bool ok;
    } cases[] = {
        {"until-close", "", true},
        {"until-close", "&cut=1", false},
        {"until-close", "&hold=1", true},
        {"by-length", "&cut=1", true},
        {"chunked", "&cut=1", true},
        {"by-length", "&hold=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.ending);
        // Well within the time-out, which a held connection would run out.
        const auto exchange = Get("https://127.0.0.1:" + std::to_string(s_service->Port("https")) +
                                      "/test/raw?name=" + c.name + c.ending,
                                  3000);
        EXPECT_EQ(exchange.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(ToStd(exchange.response->GetBody()), "abc");
        }
    }
}

TEST_F(HttpsTest, SchemeInAnyCaseSpeaksTls)
{
    // A TLS record carries at most 16384 bytes of data, so 100000 bytes span at least seven and
    // the client has to join them.
    const std::string bytes = testing::PatternBytes(100000);
    ASSERT_TRUE(s_nginx->WriteFile("secure.bin", bytes));
    const std::string port = std::to_string(s_nginx->TlsPort());
    // A failed exchange says why only in the client's log.
    hv::common::testing::LogCapture capture;
    // Spellings other than lower case must select TLS too. Taken for plain HTTP, they would fail
    // at this port as the request at the end does.
    for (const char* scheme : {"https", "HTTPS", "Https"}) {
        SCOPED_TRACE(scheme);
        for (const char* path : {"/secure.bin", "/chunked/secure.bin"}) {
            const auto exchange = Get(std::string(scheme) + "://127.0.0.1:" + port + path);
            ASSERT_TRUE(exchange.ok) << capture.All();
            EXPECT_EQ(exchange.response->GetStatusCode(), 200);
            EXPECT_EQ(ToStd(exchange.response->GetBody()), bytes);
        }
    }
    // Plain HTTP to the TLS port gets no HTTP answer.
    const auto plain = Get("http://127.0.0.1:" + port + "/secure.bin", 2000);
    // Passes when no answer arrives and also when one comes with another status, such as the 400
    // nginx gives to plain HTTP on a TLS port. The response is read only if ok is true.
    EXPECT_FALSE(plain.ok && plain.response->GetStatusCode() == 200);
}

TEST_F(HttpsTest, ThroughAProxyTlsGoesThroughATunnel)
{
    ASSERT_TRUE(s_nginx->WriteFile("tunnelled.txt", "through"));
    qeltest::ConnectProxy proxy;
    ASSERT_TRUE(proxy.Valid());
    ProxySettings forced;
    forced.type = ProxySettings::kForced;
    forced.host = "127.0.0.1";
    forced.port = proxy.Port();
    SocketFactory::GetInstance().SetProxySettings(forced);
    const auto exchange = Get("https://127.0.0.1:" + std::to_string(s_nginx->TlsPort()) + "/tunnelled.txt");
    testing::UseNoProxy();
    ASSERT_TRUE(exchange.ok);
    EXPECT_EQ(ToStd(exchange.response->GetBody()), "through");
    const auto requests = proxy.Requests();
    // Fatal, because the next check reads the first entry. Exactly one request also shows that the
    // client asked for a single tunnel.
    ASSERT_EQ(requests.size(), 1u);
    // The space after the port is part of the prefix; without it, port 4433 would also match
    // 44330.
    EXPECT_EQ(requests[0].rfind("CONNECT 127.0.0.1:" + std::to_string(s_nginx->TlsPort()) + " ", 0), 0u) << requests[0];
}

TEST_F(HttpsTest, RedirectsNeverLeaveTls)
{
    const std::string https = "https://127.0.0.1:" + std::to_string(s_service->Port("https"));
    const std::string http = "http://127.0.0.1:" + std::to_string(s_service->Port("http"));
    // The plain target is live and would answer, so a failure here means that the client refused
    // the step down from https and not that it found nobody there.
    const auto down = Get(https + "/test/redirect?code=302&to=" + "http%3A%2F%2F127.0.0.1%3A" +
                          std::to_string(s_service->Port("http")) + "%2Ftest%2Fecho");
    EXPECT_FALSE(down.ok);
    // A redirect that stays on https is followed, which shows that the refusal above concerns the
    // scheme and not redirects over TLS in general.
    const auto within = Get(https + "/test/redirect?code=302&to=%2Ftest%2Fecho");
    ASSERT_TRUE(within.ok);
    EXPECT_EQ(ToStd(within.response->GetBody()).rfind("GET /test/echo", 0), 0u);
    // Up from http to https is fine.
    const auto up = Get(http + "/test/redirect?code=302&to=" + "https%3A%2F%2F127.0.0.1%3A" +
                        std::to_string(s_service->Port("https")) + "%2Ftest%2Fecho");
    ASSERT_TRUE(up.ok);
    EXPECT_EQ(up.response->GetStatusCode(), 200);
}

} // namespace
} // namespace hv::clientbox
