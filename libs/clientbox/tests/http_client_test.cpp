/*
 * Runs the HTTP client, the REST layer and the satellite's message protocol against servers
 * started on this machine. The download tests check what lands in a cache folder that is new for
 * each test, and a table test judges cache headers without a network. The online service tests
 * share one service process: they log in over a message connection and carry the token or storage
 * grant they get into HTTP requests. The cache folder belongs to the process-wide socket factory,
 * so a test that changes it has to set it again afterwards.
 */
#include "hv/clientbox/HttpClient.h"
#include "hv/clientbox/HttpRestInterface.h"
#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/MessageConnection.h"
#include "hv/clientbox/MessageReader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "http_test_kit.h"
#include "testing/TempDir.h"

namespace hv::clientbox {
namespace {

using hv::common::SharedPtr;
using hv::common::String;
using testing::PatternBytes;

std::string ReadFile(const String& path)
{
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison in the test.
    std::ifstream in(path.ToStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The cache key from its description: MD5 of the address, the method code
// and a zero byte, computed here without the client's code.
std::string ExpectedKey(const std::string& url)
{
    std::string bytes = url + "0";
    bytes.push_back('\0');
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static const char* const kHex = "0123456789abcdef";
        // The high half of the byte comes first, in lower case: 0x5D becomes "5d", and the 16
        // bytes of an MD5 digest become 32 characters.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Gives each test its own temporary cache folder. The factory holding the setting outlives the
// test while the folder does not, so TearDown sets it anew.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::UseNoProxy();
        ASSERT_TRUE(m_cache.Valid());
        SocketFactory::GetInstance().SetCacheFolder((m_cache.Path() + "/").c_str());
    }
    void TearDown() override { SocketFactory::GetInstance().SetCacheFolder(""); }

    qeltest::TempDir m_cache;
};

TEST_F(HttpClientTest, DownloadsOnceThenAnswersFromTheCache)
{
    // Held by pointer so that the server can be stopped in the middle of the test.
    auto nginx = std::make_unique<qeltest::NginxServer>();
    ASSERT_TRUE(nginx->Valid()) << nginx->Error();
    const std::string bytes = PatternBytes(70000);
    ASSERT_TRUE(nginx->WriteFile("a.bin", bytes));
    // The two addresses differ in case alone. The cache key must tell them apart, or the second
    // download would be answered with the first one's file.
    ASSERT_TRUE(nginx->WriteFile("A.bin", "upper"));
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx->Port());
    const HttpClientPtr client = HttpClient::Create();

    String path;
    ASSERT_TRUE(client->GetFile(Url((base + "/a.bin").c_str()), path));
    EXPECT_EQ(path.ToStdString(), m_cache.Path() + "/file_" + ExpectedKey(base + "/a.bin"));
    // 70000 bytes are far more than one 4096-byte buffer holds, so the body has to be put together
    // from many pieces.
    EXPECT_EQ(ReadFile(path), bytes);
    // The user's own file: downloads may be personal.
    EXPECT_EQ(std::filesystem::status(path.ToStdString()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    String upper;
    ASSERT_TRUE(client->GetFile(Url((base + "/A.bin").c_str()), upper));
    EXPECT_NE(upper, path);
    EXPECT_EQ(ReadFile(upper), "upper");
    // Nothing but the two cached files: no temporary file is left.
    EXPECT_EQ(FilesIn(m_cache.Path()).size(), 2u);

    nginx.reset();  // no network from here on
    String again;
    // With the server gone, success can come only from the file stored by the first call.
    ASSERT_TRUE(client->GetFile(Url((base + "/a.bin").c_str()), again));
    EXPECT_EQ(again, path);
}

TEST_F(HttpClientTest, StoresNothingForRefusedOrIncompleteDownloads)
{
    testing::RawAnswers answers;
    // The head promises 100 bytes and the body has 15, so the download ends incomplete although
    // its status is 200.
    answers.Put("cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part of it");
    answers.Put("nocache", "HTTP/1.1 200 OK\r\nCache-Control: private, no-cache\r\nContent-Length: 5\r\n\r\nfresh");
    qeltest::OnlineServiceProcess service(answers.ServiceOptions());
    ASSERT_TRUE(service.Valid());
    const std::string base = "http://127.0.0.1:" + std::to_string(service.Port("http"));
    const HttpClientPtr client = HttpClient::Create();

    // A recognisable value: a failed GetFile must leave the caller's path as it was.
    String path("untouched");
    EXPECT_FALSE(client->GetFile(Url((base + "/test/raw?name=cut").c_str()), path));
    EXPECT_FALSE(client->GetFile(Url((base + "/content/absent.bin").c_str()), path));
    EXPECT_EQ(path.ToStdString(), "untouched");
    EXPECT_TRUE(FilesIn(m_cache.Path()).empty());

    // Not to be stored: nothing goes to disk, and the next call asks again.
    const std::string url = base + "/test/raw?name=private";
    // The path a stored copy would have. GetFile reports it even for an answer that may not be
    // stored, when no file is there.
    const String cached((m_cache.Path() + "/file_" + ExpectedKey(url)).c_str());
    // What an earlier version kept of such a download goes too.
    std::ofstream(m_cache / ("nocache_" + ExpectedKey(url))) << "stale";
    for (const char* header : {"Cache-Control: no-store", "Cache-Control: private, max-age=60", "Pragma: no-cache"}) {
        SCOPED_TRACE(header);
        // The answer is replaced while the service runs, so each round asks the same address and
        // meets a different header.
        answers.Put("private", std::string("HTTP/1.1 200 OK\r\n") + header + "\r\nContent-Length: 6\r\n\r\nsecret");
        ASSERT_TRUE(client->GetFile(Url(url.c_str()), path));
        EXPECT_EQ(path, cached);
        // The first round also proves that the stale nocache_ file written above has been removed.
        EXPECT_TRUE(FilesIn(m_cache.Path()).empty());
    }
    // The same address now answers without a cache header. Reading "public" from the file shows
    // that the earlier refusals were not remembered and that the client asked again.
    answers.Put("private", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\npublic");
    ASSERT_TRUE(client->GetFile(Url(url.c_str()), path));
    EXPECT_EQ(ReadFile(path), "public");
}

TEST_F(HttpClientTest, AWriteFailureIsReported)
{
    qeltest::OnlineServiceProcess service;
    ASSERT_TRUE(service.Valid());
    // A cache folder below a file can never be written.
    std::ofstream(m_cache / "plain") << "x";
    SocketFactory::GetInstance().SetCacheFolder((m_cache / "plain/cache/").c_str());
    const HttpClientPtr client = HttpClient::Create();
    String path;
    EXPECT_FALSE(client->GetFile(
        Url(("http://127.0.0.1:" + std::to_string(service.Port("http")) + "/content/avatar2.png").c_str()), path));
    // Calls the file writer directly as well, so that its own result is checked apart from the
    // download's.
    EXPECT_FALSE(WriteFileWhole((m_cache / "plain/x").c_str(), reinterpret_cast<const uint8_t*>("y"), 1));
}

TEST(HttpClientStorageTest, OnlyTheCacheHeadersFromTheTableForbidStoring)
{
    const struct {
        const char* header;
        bool allows;
    } cases[] = {
        {"", true},
        {"Cache-Control: max-age=60", true},
        {"Cache-Control: no-cache", false},
        {"cache-control: public, no-store", false},
        {"Cache-Control: private", false},
        {"Pragma: no-cache", false},
        {"Pragma: x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        HttpResponse response;
        response.GetHeaderText() = std::string("HTTP/1.1 200 OK\r\n") + c.header + "\r\n\r\n";
        ASSERT_TRUE(response.ParseHeader());
        EXPECT_EQ(HttpClient::AllowsStoring(response), c.allows);
    }
}

// The online service end to end: a satellite log-in gives the token that
// the web services want.
class OnlineServiceTest : public ::testing::Test {
protected:
    // Starts the service once for the whole suite. The raw answers are made first because the
    // service's options come from them.
    static void SetUpTestSuite()
    {
        testing::UseNoProxy();
        s_fixtures = new testing::RawAnswers();
        // The body is 8 characters of markup and a line end, which makes the 10 bytes announced.
        s_fixtures->Put("text-xml",
                        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 10\r\n\r\n<a>b</a>\r\n");
        s_fixtures->Put("broken-xml",
                        "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 9\r\n\r\n<a><b></a");
        s_service = new qeltest::OnlineServiceProcess(s_fixtures->ServiceOptions());
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the service goes before the answers it was started with.
        delete s_service;
        delete s_fixtures;
    }
    // Checked before each test, so a service that did not start fails every test here at once
    // instead of through failed requests.
    void SetUp() override { ASSERT_TRUE(s_service->Valid()); }

    // The port is known only once the service runs, so addresses are put together at the time of
    // use.
    static std::string Http(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_service->Port("http")) + path;
    }

    // Connects to the satellite and sends one message built by the writer.
    static SharedPtr<MessageConnection> Satellite()
    {
        bool proxied = false;
        const SocketPtr socket =
            SocketFactory::GetInstance().CreateServiceSocket("127.0.0.1", s_service->Port("satellite"), TlsOptions(), &proxied);
        // Nothing has been sent at this point; the caller writes its own messages on the new
        // connection.
        return MessageConnection::Create(socket);
    }

    struct Login {
        // No test expects 99, so a log-in that got no answer, or one of another type, cannot pass
        // for a real result.
        uint32_t result = 99;
        String token;
        uint32_t userId = 0;
    };
    // Logs in on a connection of its own, which is let go on return. What stays usable is the
    // token; anything tied to the connection needs a log-in on the connection that will use it.
    static Login LogIn(const char* user, const char* password)
    {
        const auto connection = Satellite();
        MemoryStream writer;
        // Fields carry no names, so the order of these writes is the format: user, password, a
        // number, a version text. The answer, type 2, is likewise read in its own fixed order.
        writer.BeginMessage(1);
        writer.WriteString(user);
        writer.WriteString(password);
        writer.WriteUInt32(17);
        writer.WriteString("1.0.0");
        connection->Send(writer);
        MessageReader reader;
        bool timedOut = false;
        Login login;
        if (connection->WaitForMessage(reader, 5000, &timedOut) && reader.GetType() == 2) {
            String name;
            reader.ReadUInt32(login.result);
            reader.ReadString(login.token);
            reader.ReadUInt32(login.userId);
            reader.ReadString(name);
        }
        return login;
    }

    static testing::RawAnswers* s_fixtures;
    static qeltest::OnlineServiceProcess* s_service;
};

testing::RawAnswers* OnlineServiceTest::s_fixtures = nullptr;
qeltest::OnlineServiceProcess* OnlineServiceTest::s_service = nullptr;

// The service decodes its query values: "%2D" and "%2d" are "-"; a "%" not
// followed by two hexadecimal digits stays as it is.
TEST_F(OnlineServiceTest, QueryValuesArePercentDecoded)
{
    // "%74" is "t", so an escaped letter must work like an escaped sign. In "text%2-xml" the "-"
    // is no hexadecimal digit, so the text stays as it is, matches no stored answer and gives 404;
    // the last two rows break off before the second digit.
    const struct {
        const char* name;
        int status;
    } cases[] = {{"text-xml", 200}, {"text%2Dxml", 200}, {"text%2dxml", 200}, {"%74ext-xml", 200},
                 {"text%2-xml", 404}, {"text-xml%", 404}, {"text-xml%4", 404}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::Exchange exchange = testing::Get(Http(std::string("/test/raw?name=") + c.name));
        ASSERT_TRUE(exchange.ok);
        EXPECT_EQ(exchange.response->GetStatusCode(), c.status);
        if (c.status == 200) {
            EXPECT_EQ(testing::ToStd(exchange.response->GetBody()), "<a>b</a>\r\n");
        }
    }
}

TEST_F(OnlineServiceTest, LogInAnswersByAccountState)
{
    // A wrong password and an unknown user both give 1, so the answer does not reveal whether the
    // account exists.
    const struct {
        const char* user;
        const char* password;
        uint32_t result;
    } cases[] = {
        {"player1", "secret1", 0}, {"player1", "wrong", 1}, {"nobody", "x", 1}, {"banned1", "secret3", 3},
        {"suspended1", "secret4", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const Login login = LogIn(c.user, c.password);
        EXPECT_EQ(login.result, c.result);
        // A token comes with result 0 and with no other; a refused log-in must leave it empty.
        EXPECT_EQ(login.token.IsEmpty(), c.result != 0);
    }
}

TEST_F(OnlineServiceTest, WebServicesWantTheTokenAndAnswerXml)
{
    const Login login = LogIn("player2", "secret2");
    ASSERT_EQ(login.result, 0u);
    HttpRestInterface rest;

    const SharedPtr<HttpGetRequest> request(new HttpGetRequest(Url(Http("/ws/GetBalance").c_str())));
    request->SetHeader("token", login.token);
    const SharedPtr<XmlResponse> balance(new XmlResponse());
    // True means that a readable XML answer arrived, not that the service agreed; the HTTP status
    // has to be looked at separately through GetResult.
    ASSERT_TRUE(rest.RequestXml(request, balance, false, false, 30000));
    EXPECT_EQ(balance->GetResult(), 200);
    XmlElementPtr root;
    ASSERT_TRUE(balance->GetRootElement(root));
    EXPECT_EQ(root->name.ToStdString(), "GetBalanceResponse");
    String value;
    // The path starts below the root element, so the root's own name is not part of it.
    ASSERT_TRUE(root->GetValueByPath("User", value));
    EXPECT_EQ(value.ToStdString(), "player2");
    ASSERT_TRUE(root->GetValueByPath("Balance", value));
    EXPECT_EQ(value.ToStdString(), "250");

    // Without the token: the service's fault, with its status, is an answer.
    const SharedPtr<XmlResponse> refused(new XmlResponse());
    ASSERT_TRUE(rest.RequestXml(HttpRequestPtr(new HttpGetRequest(Url(Http("/ws/GetBalance").c_str()))), refused, false,
                                false, 30000));
    EXPECT_EQ(refused->GetResult(), 401);
    EXPECT_NE(refused->GetErrorText().ToStdString().find("AccessViolationFault"), std::string::npos);

    // A response that was never filled has no root element and must say so.
    EXPECT_FALSE(XmlResponse().GetRootElement(root));
}

TEST_F(OnlineServiceTest, FeedsParseWithoutTypeCheckAndMalformedXmlFails)
{
    HttpRestInterface rest;
    const SharedPtr<RssResponse> news(new RssResponse());
    ASSERT_TRUE(rest.RequestRss(HttpRequestPtr(new HttpGetRequest(Url(Http("/rss/news.xml").c_str()))), news, false,
                                false, 600000));
    XmlElementPtr root;
    ASSERT_TRUE(news->GetRootElement(root));
    String title;
    // Dots lead from one child element to the next, again starting below the root.
    ASSERT_TRUE(root->GetValueByPath("channel.item.title", title));
    EXPECT_EQ(title.ToStdString(), "Server maintenance");

    const HttpRequestPtr textXml(new HttpGetRequest(Url(Http("/test/raw?name=text-xml").c_str())));
    const SharedPtr<XmlResponse> xml(new XmlResponse());
    // The body is well-formed, so it is the text/xml type that RequestXml turns down. The body is
    // then kept as the error text, and RequestRss accepts the very same request two lines further
    // on.
    EXPECT_FALSE(rest.RequestXml(textXml, xml, false, false, 30000));
    EXPECT_EQ(xml->GetErrorText().ToStdString(), "<a>b</a>\r\n");
    EXPECT_TRUE(rest.RequestRss(textXml, SharedPtr<RssResponse>(new RssResponse()), false, false, 30000));

    const HttpRequestPtr broken(new HttpGetRequest(Url(Http("/test/raw?name=broken-xml").c_str())));
    // The length is right and the type is application/xml, so what fails is the markup itself: b
    // is never closed and the last tag is cut off. Skipping the type check does not help
    // RequestRss here.
    EXPECT_FALSE(rest.RequestXml(broken, SharedPtr<XmlResponse>(new XmlResponse()), false, false, 30000));
    EXPECT_FALSE(rest.RequestRss(broken, SharedPtr<RssResponse>(new RssResponse()), false, false, 30000));
}

TEST_F(OnlineServiceTest, StorageGrantedBySatelliteTakesSavegamesOverHttp)
{
    const Login login = LogIn("player1", "secret1");
    ASSERT_EQ(login.result, 0u);
    // The grant is per connection: log in and ask on the same one.
    const auto connection = Satellite();
    // The log-in and the storage request go out in one send. The answers come back in the same
    // order, type 2 and then type 23.
    MemoryStream writer;
    writer.BeginMessage(1);
    writer.WriteString("player1");
    writer.WriteString("secret1");
    writer.WriteUInt32(17);
    writer.WriteString("1.0.0");
    writer.BeginMessage(22);
    for (uint32_t field : {7u, 17u, 3u, 2u, 5u})  // request, product, savegame, store, size
        writer.WriteUInt32(field);
    // The hash of the content to be stored. The same text is expected later as the ETag of the
    // fetched file and in the listing.
    writer.WriteString("5d41402abc4b2a76b9719d911017c592");
    connection->Send(writer);
    MessageReader reader;
    bool timedOut = false;
    ASSERT_TRUE(connection->WaitForMessage(reader, 5000, &timedOut));
    ASSERT_EQ(reader.GetType(), 2);
    // The log-in's fields are not needed here, but its payload has to be passed over before the
    // next message is read.
    reader.SkipPayload();
    ASSERT_TRUE(connection->WaitForMessage(reader, 5000, &timedOut));
    ASSERT_EQ(reader.GetType(), 23);
    uint32_t requestId = 0;
    // Starts at a value other than 0, so that a field left unread cannot look like a grant.
    uint32_t result = 9;
    String method, path, host, headers;
    // && evaluates from left to right and stops at the first failure, so the fields are read in
    // the order they were sent.
    ASSERT_TRUE(reader.ReadUInt32(requestId) && reader.ReadUInt32(result) && reader.ReadString(method) &&
                reader.ReadString(path) && reader.ReadString(host) && reader.ReadString(headers));
    EXPECT_EQ(requestId, 7u);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(method.ToStdString(), "PUT");

    const std::string header = headers.ToStdString();
    const size_t colon = header.find(':');
    ASSERT_NE(colon, std::string::npos);
    const String headerName(header.substr(0, colon));
    // The grant has the form "Name: value" with a line end. For "X: abc" the colon is at 1, the
    // value starts at 3 and the carriage return is at 6, which gives a length of 6 - 1 - 2 = 3.
    const String headerValue(header.substr(colon + 2, header.find('\r') - colon - 2));
    const Url url(("http://" + host.ToStdString() + path.ToStdString()).c_str());
    const SharedPtr<HttpPutRequest> put(new HttpPutRequest(url));
    put->SetHeader(headerName, headerValue);
    // Five bytes, the size that was named in the storage request.
    put->GetBody().AddN(reinterpret_cast<const uint8_t*>("hello"), 5);
    const auto stored = testing::Perform(put);
    ASSERT_TRUE(stored.ok);
    EXPECT_EQ(stored.response->GetStatusCode(), 200);

    const SharedPtr<HttpGetRequest> get(new HttpGetRequest(url));
    get->SetHeader(headerName, headerValue);
    const auto fetched = testing::Perform(get);
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(testing::ToStd(fetched.response->GetBody()), "hello");
    // The quotation marks belong to the header's value, so they are part of the comparison.
    EXPECT_EQ(fetched.response->GetHeader("ETag").ToStdString(), "\"5d41402abc4b2a76b9719d911017c592\"");
    // Without the grant's header the storage refuses.
    EXPECT_EQ(testing::Perform(HttpRequestPtr(new HttpGetRequest(url))).response->GetStatusCode(), 401);

    // The user's listing, as an object storage gives it, asked with head
    // lines ended by a bare LF as the launcher's storage requests are.
    struct BareLineFeedGet final : HttpBasicRequest {
        BareLineFeedGet(const Url& at, std::string header) : HttpBasicRequest(kGet, &at), line(std::move(header)) {}
        // Replaces the usual head altogether, so any header the server needs must stand in this
        // text; one set through SetHeader would not be sent.
        String Serialize(bool) const override
        {
            return String("GET " + OriginTarget(GetUrl()).ToStdString() + " HTTP/1.1\nHost: 127.0.0.1\n" + line +
                          "\n\n");
        }
        std::string line;
    };
    // Keeps the path up to and including the first slash at or after position 9, which names the
    // folder that holds the user's files.
    const std::string folder = path.ToStdString().substr(0, path.ToStdString().find('/', 9) + 1);
    const Url listUrl(("http://" + host.ToStdString() + folder).c_str());
    const auto listed = testing::Perform(HttpRequestPtr(
        new BareLineFeedGet(listUrl, headerName.ToStdString() + ": " + headerValue.ToStdString())));
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.response->GetStatusCode(), 200);
    const std::string listing = testing::ToStd(listed.response->GetBody());
    EXPECT_NE(listing.find("<ListBucketResult>"), std::string::npos) << listing;
    // Keys in the listing lack the first nine characters of the path. The 17 and the 3 are the
    // product and savegame numbers from the storage request.
    EXPECT_NE(listing.find("<Key>" + folder.substr(9) + "17/3.savegame</Key>"), std::string::npos) << listing;
    // Inside XML the ETag's quotation marks appear as &quot;, and the size is that of "hello".
    EXPECT_NE(listing.find("<ETag>&quot;5d41402abc4b2a76b9719d911017c592&quot;</ETag><Size>5</Size>"),
              std::string::npos)
        << listing;
}

TEST_F(OnlineServiceTest, VersionBanAndPingAnswer)
{
    // No log-in is sent on this connection: the version check and the ping are answered without
    // one.
    const auto connection = Satellite();
    MemoryStream writer;
    writer.BeginMessage(24);
    writer.WriteUInt32(17);
    writer.WriteString("0.9.0");
    writer.BeginMessage(24);
    writer.WriteUInt32(17);
    writer.WriteString("1.0.0");
    writer.BeginMessage(5);
    writer.WriteUInt32(0xABCD);
    connection->Send(writer);
    MessageReader reader;
    bool timedOut = false;
    // Answers come in the order of the questions: 0.9.0 is banned and 1.0.0 is not.
    for (bool expected : {true, false}) {
        ASSERT_TRUE(connection->WaitForMessage(reader, 5000, &timedOut));
        ASSERT_EQ(reader.GetType(), 25);
        String address;
        // Starts as the opposite of what is expected, so a read that leaves it alone fails the
        // test.
        bool banned = !expected;
        ASSERT_TRUE(reader.ReadString(address) && reader.ReadBool(banned));
        EXPECT_EQ(banned, expected);
        EXPECT_FALSE(address.IsEmpty());
    }
    ASSERT_TRUE(connection->WaitForMessage(reader, 5000, &timedOut));
    ASSERT_EQ(reader.GetType(), 6);
    uint32_t value = 0;
    ASSERT_TRUE(reader.ReadUInt32(value));
    // The answer to the ping must carry back the number that was sent with it.
    EXPECT_EQ(value, 0xABCDu);
}

} // namespace
} // namespace hv::clientbox
