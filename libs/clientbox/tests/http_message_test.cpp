/*
 * Checks the HTTP message classes in memory, with no connection involved: requests written out as
 * text, responses read from bytes, and secrets masked for the log. The parser tests go through
 * FeedInPieces, which hands a string to the parser until the result is final; the response given
 * to Reset then holds the status and the body. Reset has to come before the first Feed, and Finish
 * stands for the peer closing. The larger tests loop over tables of cases, and SCOPED_TRACE names
 * the row that failed.
 */
#include "hv/clientbox/HttpLogMask.h"
#include "hv/clientbox/HttpRequest.h"
#include "hv/clientbox/HttpResponse.h"
#include "hv/clientbox/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hv::clientbox {
namespace {

using hv::common::String;

// Lets results be compared with plain literals, so that a mismatch is printed as readable text.
std::string S(const String& text)
{
    return text.ToStdString();
}

TEST(HttpRequestTest, SerialisesRequestLineHostLengthAndHeaders)
{
    HttpGetRequest get(Url("http://h:8080/a?x=1"));
    // With false the request line carries only path and query; with true, the form a proxy needs,
    // it carries the whole URL including the port.
    EXPECT_EQ(S(get.Serialize(false)), "GET /a?x=1 HTTP/1.1\r\nHost: h\r\nUser-Agent: Brennick\r\n\r\n");
    EXPECT_EQ(S(get.Serialize(true)), "GET http://h:8080/a?x=1 HTTP/1.1\r\nHost: h\r\nUser-Agent: Brennick\r\n\r\n");

    // An empty path or one starting with the query still gives a target.
    EXPECT_EQ(S(HttpHeadRequest(Url("https://h:1")).Serialize(false)),
              "HEAD / HTTP/1.1\r\nHost: h\r\nUser-Agent: Brennick\r\n\r\n");
    // The path part "?q" has no leading slash, so one is put in front: a request target has to
    // start with "/" here.
    EXPECT_EQ(S(HttpRequest::OriginTarget(Url("http", "h", "?q"))), "/?q");

    HttpPostRequest post(Url("http://h/p"));
    // A POST without a body still states a length of 0, while the GET above writes no
    // Content-Length line.
    EXPECT_EQ(S(post.Serialize(false)), "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nUser-Agent: Brennick\r\n\r\n");
    HttpPutRequest put(Url("http://h/p"));
    put.GetBody().AddN(reinterpret_cast<const uint8_t*>("abc"), 3);
    // A User-Agent set by the caller replaces the default one: the expected text has a single such
    // line. The length 3 comes from the bytes put into the body, as no header was set for it.
    put.SetHeader("User-Agent", "Other");
    EXPECT_EQ(S(put.Serialize(false)), "PUT /p HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nUser-Agent: Other\r\n\r\n");
    EXPECT_EQ(put.GetBodySize(), 3u);
    EXPECT_EQ(put.GetMethod(), HttpRequest::kPut);
    EXPECT_EQ(post.GetMethod(), HttpRequest::kPost);
    EXPECT_EQ(get.GetMethod(), HttpRequest::kGet);
}

TEST(HttpRequestTest, RemoveHeaderIgnoresLetterCaseAndDisableCachingSetsBoth)
{
    HttpGetRequest get(Url("http://h/"));
    get.SetHeader("Cookie", "a=1");
    get.SetHeader("cookie", "b=2");
    get.SetHeader("token", "t");
    // This spelling matches neither of the two set above, so both can go only if names are
    // compared without regard to case. The unrelated "token" has to survive.
    get.RemoveHeader("COOKIE");
    get.DisableCaching();
    const HttpHeaderTable headers = get.GetHeaders();
    EXPECT_FALSE(headers.Contains("Cookie"));
    EXPECT_FALSE(headers.Contains("cookie"));
    EXPECT_TRUE(headers.Contains("token"));
    EXPECT_EQ(S(headers.At("Cache-Control")), "private, no-cache, no-transform");
    EXPECT_EQ(S(headers.At("Pragma")), "no-cache, no-transform");
}

// One header block and what ParseHeader makes of it; a refused block is expected to leave the
// status at 0.
struct HeaderCase {
    const char* name;
    const char* block;
    bool parses;
    int32_t status;
};

TEST(HttpResponseTest, ParsesStatusLines)
{
    // The reason may be missing or empty, but the code must be exactly three digits. "2000" is
    // refused rather than read as 200 with a digit left over, and "2x0" is not cut down to 2.
    const HeaderCase cases[] = {
        {"with reason", "HTTP/1.1 200 OK\r\n\r\n", true, 200},
        {"reason of several words", "HTTP/1.0 404 Not Found\r\n\r\n", true, 404},
        {"without reason", "HTTP/1.1 200\r\n\r\n", true, 200},
        {"empty reason", "HTTP/1.1 301 \r\n\r\n", true, 301},
        {"empty block", "\r\n\r\n", false, 0},
        {"no version", "200 OK\r\n\r\n", false, 0},
        {"code not a number", "HTTP/1.1 2x0 OK\r\n\r\n", false, 0},
        {"code of four digits", "HTTP/1.1 2000 OK\r\n\r\n", false, 0},
        {"code too short", "HTTP/1.1 20\r\n\r\n", false, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response;
        // The text is put straight into the response, so ParseHeader is tested without
        // HttpResponseParser.
        response.GetHeaderText() = c.block;
        EXPECT_EQ(response.ParseHeader(), c.parses);
        EXPECT_EQ(response.GetStatusCode(), c.status);
    }
}

TEST(HttpResponseTest, HeaderNamesIgnoreCaseAndValuesAreTrimmed)
{
    HttpResponse response;
    // The block varies what a peer may send: lower-case names, no space after a colon, padding
    // around a value, and a repeated name in another case. Only the outer blanks of X-Pad go, the
    // one inside "a b" stays, and the later X-Twice wins.
    response.GetHeaderText() =
        "HTTP/1.1 200 OK\r\ncontent-length: 12\r\nContent-Type:application/xml\r\nX-Pad:   a b  \r\n"
        "X-Twice: 1\r\nx-twice: 2\r\n\r\n";
    ASSERT_TRUE(response.ParseHeader());
    EXPECT_TRUE(response.HasHeader("Content-Length"));
    EXPECT_EQ(S(response.GetHeader("CONTENT-LENGTH")), "12");
    EXPECT_EQ(S(response.GetHeader("content-type")), "application/xml");
    EXPECT_EQ(S(response.GetHeader("X-Pad")), "a b");
    EXPECT_EQ(S(response.GetHeader("X-Twice")), "2");
    // An absent header reads as empty text, so only HasHeader can tell it from a header whose
    // value is empty.
    EXPECT_EQ(S(response.GetHeader("Absent")), "");
    response.Clear();
    EXPECT_EQ(response.GetStatusCode(), 0);
    EXPECT_FALSE(response.HasHeader("Content-Length"));
}

// Feeds the text in pieces of the given size (0: all at once).
struct Fed {
    HttpResponseParser::Result result;
    size_t consumed;
};

// Stops at the first result other than kNeedMore, leaving later pieces unfed, and adds up what the
// parser took. Ten bytes in pieces of 7 go in as 7 and 3. Empty input feeds nothing and returns
// kNeedMore with 0 consumed.
Fed FeedInPieces(HttpResponseParser& parser, const std::string& bytes, size_t piece)
{
    Fed fed{HttpResponseParser::kNeedMore, 0};
    const size_t step = piece == 0 ? std::max<size_t>(bytes.size(), 1) : piece;
    // The position moves by the step, not by what was consumed, so this relies on the parser
    // taking a whole piece whenever it asks for more.
    for (size_t at = 0; at < bytes.size() && fed.result == HttpResponseParser::kNeedMore; at += step) {
        size_t consumed = 0;
        const size_t n = std::min(step, bytes.size() - at);
        fed.result = parser.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), n, consumed);
        fed.consumed += consumed;
    }
    return fed;
}

// The status is that of the header even when the body fails later, and 0 when no final header
// could be read. The bytes are a std::string because two rows contain a NUL, which the s suffix on
// their literals preserves.
struct BodyCase {
    const char* name;
    std::string bytes;
    bool close;  // the peer closes after the bytes
    HttpResponseParser::Result result;
    int32_t status;
    std::string body;
    size_t surplus;  // bytes after the response's end
};

TEST(HttpResponseParserTest, ReadsEveryBodyKindAndRefusesBrokenOnes)
{
    using P = HttpResponseParser;
    using namespace std::string_literals;
    // Some rows guard against one particular mistake. 4294967301 is 2^32 + 5, so a length cut to
    // 32 bits would become 5 and accept "hello". Chunk size 1a is hexadecimal for the 26 letters.
    // With both headers present, using the length 99 would leave the parser waiting after "x". The
    // 204 row has neither a length nor a close, so it completes only if the status alone rules out
    // a body.
    const BodyCase cases[] = {
        {"by length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, P::kComplete, 200, "hello", 0},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, P::kComplete, 200, "", 0},
        {"bytes past the length are not body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", false,
         P::kComplete, 200, "he", 3},
        {"by length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", true, P::kFailed, 200, "hello",
         0},
        {"garbage length", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", false, P::kFailed, 200, "", 0},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, P::kFailed, 200, "", 0},
        {"64-bit length beyond any body", "HTTP/1.1 200 OK\r\nContent-Length: 4294967301\r\n\r\nhello", false,
         P::kFailed, 200, "", 0},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         P::kComplete, 200, "hello", 0},
        {"chunked, coding in capitals", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
         false, P::kComplete, 200, "x", 0},
        {"chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;x=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0;e\r\n\r\n",
         false, P::kComplete, 200, "abcdefghijklmnopqrstuvwxyz", 0},
        {"trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Sum: 1\r\nX-B: 2\r\n\r\nZZ",
         false, P::kComplete, 200, "ok", 2},
        {"bad chunk terminator", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX0\r\n\r\n", false,
         P::kFailed, 200, "ok", 0},
        {"chunk size not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         P::kFailed, 200, "", 0},
        {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, P::kFailed, 200,
         "hel", 0},
        {"chunked without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", true,
         P::kFailed, 200, "ok", 0},
        {"unsupported coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", false, P::kFailed, 200, "", 0},
        {"coding wins over length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", false,
         P::kComplete, 200, "x", 0},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, P::kComplete, 200, "all of it", 0},
        {"interim response first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nz",
         false, P::kComplete, 201, "z", 0},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, P::kComplete, 204, "", 0},
        {"closed inside the header", "HTTP/1.1 200 OK\r\nContent-Le", true, P::kFailed, 0, "", 0},
        {"closed before anything", "", true, P::kFailed, 0, "", 0},
        {"corrupt status line", "HTTP/1.1\r\nContent-Length: 1\r\n\r\nz", false, P::kFailed, 0, "", 0},
        {"NUL inside a header value", "HTTP/1.1 200 OK\r\nX-Name: a\0b\r\nContent-Length: 1\r\n\r\nz"s,
         false, P::kFailed, 0, "", 0},
        {"NUL inside the status line", "HTTP/1.1 200 O\0K\r\nContent-Length: 1\r\n\r\nz"s, false,
         P::kFailed, 0, "", 0},
    };
    for (const BodyCase& c : cases) {
        // Whole input, single bytes and sevens must give the same outcome. Single bytes split
        // every line end and chunk size, which shows whether the parser keeps its state between
        // calls.
        for (size_t piece : {size_t(0), size_t(1), size_t(7)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            HttpResponse response;
            HttpResponseParser parser;
            parser.Reset(&response, false);
            Fed fed = FeedInPieces(parser, c.bytes, piece);
            // Closing matters only while the parser still wants bytes. It completes a body that
            // runs until close, but fails one that is short of its length or its last chunk.
            if (c.close && fed.result == HttpResponseParser::kNeedMore)
                fed.result = parser.Finish();
            EXPECT_EQ(fed.result, c.result) << parser.GetError();
            EXPECT_EQ(response.GetStatusCode(), c.status);
            // A failed row with an empty expected body makes no claim about the body, so the
            // comparison is skipped there.
            if (c.result == HttpResponseParser::kComplete || !c.body.empty()) {
                EXPECT_EQ(std::string(response.GetBody().Data(), response.GetBody().Data() + response.GetBody().Count()),
                          c.body);
            }
            if (c.result == HttpResponseParser::kComplete) {
                // Counts the bytes the parser left in its last piece as well as those never fed.
                // For "hello" with length 2 that is 3 at any piece size.
                EXPECT_EQ(c.bytes.size() - fed.consumed, c.surplus);
            }
        }
    }
}

// A declared length is only the peer's word, so it may reserve no more than kMaxReserveAhead
// before the bytes come; a longer body has to grow as it arrives.
TEST(HttpResponseParserTest, DeclaredLengthReservesBoundedAheadAndGrowsWithTheBytes)
{
    using P = HttpResponseParser;
    struct LengthCase {
        const char* name;
        uint64_t declared;
        size_t sent;
        P::Result result;
    };
    const LengthCase cases[] = {
        {"largest length, few bytes", P::kMaxBodyBytes, 5, P::kNeedMore},
        {"past the reservation, all bytes", uint64_t(P::kMaxReserveAhead) + 4099, P::kMaxReserveAhead + 4099,
         P::kComplete},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response;
        HttpResponseParser parser;
        parser.Reset(&response, false);
        const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.declared) + "\r\n\r\n";
        // The header goes in alone, so the capacity checked next is due to the declared length and
        // not to body bytes.
        ASSERT_EQ(FeedInPieces(parser, header, 0).result, P::kNeedMore);
        EXPECT_LE(response.GetBody().Capacity(), P::kMaxReserveAhead) << "nothing arrived yet";
        std::string body(c.sent, '\0');
        // The second term shifts the pattern by one per 4096 bytes: byte 0 is 0 and byte 4096 is
        // 1. Without it these blocks would be identical, and swapped neighbours would go
        // unnoticed.
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(i * 7 + (i >> 12));
        EXPECT_EQ(FeedInPieces(parser, body, 1u << 20).result, c.result) << parser.GetError();
        // Has to stop the test on a mismatch, because std::equal below reads as many bytes from
        // the response as were sent.
        ASSERT_EQ(response.GetBody().Count(), c.sent);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), reinterpret_cast<const char*>(response.GetBody().Data())));
        // Holds only for the unfinished row; the complete body is 4099 bytes longer than this
        // bound.
        if (c.result == P::kNeedMore) {
            EXPECT_LE(response.GetBody().Capacity(), P::kMaxReserveAhead);
        }
    }
}

TEST(HttpResponseParserTest, HeadResponseHasNoBodyAndHeaderIsBounded)
{
    HttpResponse response;
    HttpResponseParser parser;
    // True marks the answer to a HEAD request: it is complete at the blank line, although a length
    // of 50 is declared.
    parser.Reset(&response, true);
    EXPECT_EQ(FeedInPieces(parser, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", 0).result,
              HttpResponseParser::kComplete);

    parser.Reset(&response, false);
    // The header has no end, and the text before the filler puts it 20 bytes over the limit, so
    // the parser must give up instead of gathering on.
    const std::string endless = "HTTP/1.1 200 OK\r\nX: " + std::string(HttpResponseParser::kMaxHeaderBytes, 'a');
    EXPECT_EQ(FeedInPieces(parser, endless, 1000).result, HttpResponseParser::kFailed);
}

// Masking replaces the value and keeps the name, so the log still shows that a secret was sent.
// The mask has the same three stars for any length, which hides the length too.
TEST(HttpLogMaskTest, SecretsNeverReachTheText)
{
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"request headers",
         "GET /x?token=abc&a=1 HTTP/1.1\r\nHost: h\r\nCookie: s=1\r\nAuthorization: Basic eA==\r\ntoken: T0K\r\n\r\n",
         "GET /x?token=***&a=1 HTTP/1.1\r\nHost: h\r\nCookie: ***\r\nAuthorization: ***\r\ntoken: ***\r\n\r\n"},
        {"proxy target with a password", "GET http://u:pw@h/p HTTP/1.1\r\n\r\n", "GET http://u:***@h/p HTTP/1.1\r\n\r\n"},
        {"response cookies", "HTTP/1.1 200 OK\r\nSet-Cookie: id=9\r\n\r\n", "HTTP/1.1 200 OK\r\nSet-Cookie: ***\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S(MaskHeaderBlock(c.in)), c.out);
    }
    // Bodies are masked in XML, form and JSON shape, with prefixes, quotes and spacing left as
    // they were. In the last row "secret" is mere text and stays.
    const struct {
        const char* in;
        const char* out;
    } bodies[] = {
        {"<login><user>bob</user><password>hunter2</password></login>",
         "<login><user>bob</user><password>***</password></login>"},
        {"<a:Token xmlns:a=\"x\">T</a:Token>", "<a:Token xmlns:a=\"x\">***</a:Token>"},
        {"<session id=\"1\" key='k9'/>", "<session id=\"1\" key='***'/>"},
        {"user=bob&password=hunter2&x=1", "user=bob&password=***&x=1"},
        {"{\"name\": \"bob\", \"password\": \"hunter2\", \"sessionToken\":\"zz\"}",
         "{\"name\": \"bob\", \"password\": \"***\", \"sessionToken\":\"***\"}"},
        {"<news>nothing secret</news>", "<news>nothing secret</news>"},
    };
    for (const auto& c : bodies) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(S(MaskBody(c.in)), c.out);
    }
    EXPECT_EQ(S(MaskUrl(Url("https://u:pw@h/p?password=1&q=2"))), "https://u:***@h/p?password=***&q=2");
    // A header that is not sensitive passes through unchanged.
    EXPECT_EQ(S(MaskHeaderValue("X-Plain", "v")), "v");
}

} // namespace
} // namespace hv::clientbox
