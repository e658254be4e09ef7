#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hv/common/String.h"
#include "launcher/controllers/KestoSavegameIO.h"
#include "launcher/controllers/KestoSavegameSynchronizer.h"
#include "log_capture.h"

namespace launcher::controllers {
namespace {

using hv::common::String;

// An S3 object listing as the storage writes it, built element by element.
struct ListingEntry {
    std::string key = "u/42/7.savegame";
    std::string lastModified = "2011-06-01T10:20:30.000Z";
    std::string etag = "&quot;0123456789abcdef0123456789abcdef&quot;";
    std::string size = "5120";
    std::string extra;  // more children, verbatim
};

std::string Element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + text + "</" + name + ">";
}

std::string ListingXml(const std::vector<ListingEntry>& entries, const std::string& root = "ListBucketResult")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
                      " xmlns=\"http://doc.s3.amazonaws.com/2006-03-01/\"><Name>saves</Name><IsTruncated>false"
                      "</IsTruncated>";
    for (const ListingEntry& e : entries) {
        xml += "<Contents>" + e.extra;
        if (!e.key.empty())
            xml += Element("Key", e.key);
        if (!e.lastModified.empty())
            xml += Element("LastModified", e.lastModified);
        if (!e.etag.empty())
            xml += Element("ETag", e.etag);
        if (!e.size.empty())
            xml += Element("Size", e.size);
        xml += "<StorageClass>STANDARD</StorageClass></Contents>";
    }
    return xml + "</" + root + ">";
}

bool Parse(const std::string& xml, RemoteListing& out)
{
    return KestoSaveGameSynchronizer::ParseSavegameList(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                                                        out);
}

TEST(SavegameListingTest, ContentsBecomeRecordsWithTheirKeyTimeTagAndSize)
{
    ListingEntry live;
    ListingEntry marker;
    marker.key = "/42/8.savegame";  // empty prefix
    marker.size = "1";
    ListingEntry twice;
    twice.key = "u/43/9.savegame";
    // Children in any order; a repeated name takes its last text; other
    // names are ignored.
    twice.extra = "<Size>77</Size><Owner><ID>1</ID></Owner>";
    twice.size = "78";
    RemoteListing listing;
    ASSERT_TRUE(Parse(ListingXml({live, marker, twice}), listing));
    ASSERT_EQ(listing.entries.Count(), 3u);
    const RemoteMetadata& first = listing.entries[0];
    EXPECT_EQ(first.productId, 42u);
    EXPECT_EQ(first.savegameId, 7u);
    EXPECT_EQ(first.size, 5120u);
    EXPECT_FALSE(first.deleted);
    EXPECT_EQ(first.md5.ToStdString(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(first.timestamp, MakeSavegameTimestamp(2011, 6, 1, 10, 20, 30, 0));
    EXPECT_EQ(listing.entries[1].savegameId, 8u);
    EXPECT_TRUE(listing.entries[1].deleted);
    EXPECT_EQ(listing.entries[2].size, 78u);
    EXPECT_EQ(listing.unparsed.Count(), 0u);
}

TEST(SavegameListingTest, BadEntriesAreDroppedAndTheirSlotsHeldBack)
{
    struct Case {
        const char* what;
        ListingEntry entry;
        const char* error;
        bool slotKnown;
    };
    auto with = [](auto change) {
        ListingEntry e;
        change(e);
        return e;
    };
    const std::vector<Case> cases = {
        {"two pieces", with([](ListingEntry& e) { e.key = "42/7.savegame"; }), "Failed to parse savegame key", false},
        {"four pieces", with([](ListingEntry& e) { e.key = "a/b/42/7.savegame"; }), "Failed to parse savegame key",
         false},
        {"product 0", with([](ListingEntry& e) { e.key = "u/0/7.savegame"; }), "Failed to parse savegame key", false},
        {"savegame 0", with([](ListingEntry& e) { e.key = "u/42/0.savegame"; }), "Failed to parse savegame key",
         false},
        {"no suffix", with([](ListingEntry& e) { e.key = "u/42/7.sav"; }), "Failed to parse savegame key", false},
        {"id past 32 bits", with([](ListingEntry& e) { e.key = "u/4294967338/7.savegame"; }),
         "Failed to parse savegame key", false},
        {"no milliseconds", with([](ListingEntry& e) { e.lastModified = "2011-06-01T10:20:30Z"; }),
         "Failed to parse timestamp \"2011-06-01T10:20:30Z\"", true},
        {"month 13", with([](ListingEntry& e) { e.lastModified = "2011-13-01T10:20:30.000Z"; }),
         "Failed to parse timestamp", true},
        {"signed field", with([](ListingEntry& e) { e.lastModified = "2011-+6-01T10:20:30.000Z"; }),
         "Failed to parse timestamp", true},
        {"size 12a", with([](ListingEntry& e) { e.size = "12a"; }),
         "Bad size string; Expected number, got \"12a\"", true},
        {"size -1", with([](ListingEntry& e) { e.size = "-1"; }), "Bad size string", true},
        {"etag unquoted", with([](ListingEntry& e) { e.etag = "0123"; }), "Failed to parse etag \"0123\"", true},
        {"etag one quote", with([](ListingEntry& e) { e.etag = "&quot;0123"; }), "Failed to parse etag", true},
        {"no size", with([](ListingEntry& e) { e.size.clear(); }), "Missing information, ignoring savegame", true},
        {"no key", with([](ListingEntry& e) { e.key.clear(); }), "Missing information, ignoring savegame", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListingEntry good;
        good.key = "u/42/99.savegame";
        hv::common::testing::LogCapture log;
        RemoteListing listing;
        ASSERT_TRUE(Parse(ListingXml({c.entry, good}), listing));
        ASSERT_EQ(listing.entries.Count(), 1u);
        EXPECT_EQ(listing.entries[0].savegameId, 99u);
        EXPECT_NE(log.All().find(c.error), std::string::npos) << log.All();
        EXPECT_EQ(listing.IsUnparsed(42, 7), c.slotKnown);
    }
}

TEST(SavegameListingTest, OnlyAnObjectListingIsAListing)
{
    RemoteListing listing;
    EXPECT_TRUE(Parse(ListingXml({}), listing));
    EXPECT_EQ(listing.entries.Count(), 0u);
    // An error document has no Contents either: it must not read as an
    // empty storage.
    EXPECT_FALSE(Parse("<?xml version=\"1.0\"?><Error><Code>NoSuchBucket</Code></Error>", listing));
    EXPECT_FALSE(Parse(ListingXml({ListingEntry{}}, "listbucketresult"), listing));
    EXPECT_FALSE(Parse("<ListBucketResult><Contents>", listing));
    EXPECT_FALSE(Parse("", listing));
}

StorageAccess Access(const char* host, const char* path, const char* method, const char* headers)
{
    StorageAccess access;
    access.host = String(host);
    access.path = String(path);
    access.method = String(method);
    access.headerLines = String(headers);
    return access;
}

TEST(StorageRequestTest, HeadIsExactlyWhatTheAccessDescribes)
{
    struct Case {
        StorageAccess access;
        const char* head;
        int32_t method;
    };
    const std::vector<Case> cases = {
        {Access("h", "/p", "PUT", "Host: h\nContent-Length: 3\n"),
         "PUT https://h/p HTTP/1.1\nUser-Agent: Brennick\nHost: h\nContent-Length: 3\n\n",
         hv::clientbox::HttpRequest::kPut},
        {Access("h", "x/y", "GET", ""), "GET https://h/x/y HTTP/1.1\nUser-Agent: Brennick\n\n",
         hv::clientbox::HttpRequest::kGet},
        {Access("h:4443", "?list=1", "GET", "Host: h\r\n"),
         "GET https://h:4443?list=1 HTTP/1.1\nUser-Agent: Brennick\nHost: h\r\n\n", hv::clientbox::HttpRequest::kGet},
        // Any method but PUT is sent as written and handled as a GET.
        {Access("h", "/p", "DELETE", ""), "DELETE https://h/p HTTP/1.1\nUser-Agent: Brennick\n\n",
         hv::clientbox::HttpRequest::kGet},
    };
    const uint8_t body[3] = {1, 2, 3};
    for (const Case& c : cases) {
        StorageHttpRequest request(c.access, body, sizeof(body));
        // What the library does to every request must not reach this one.
        request.DisableCaching();
        request.SetHeader(String("User-Agent"), String("Other"));
        EXPECT_EQ(request.Serialize(false).ToStdString(), c.head);
        EXPECT_EQ(request.Serialize(true).ToStdString(), c.head);
        EXPECT_EQ(request.GetMethod(), c.method);
        EXPECT_EQ(request.GetBodyData(), body);
        EXPECT_EQ(request.GetBodySize(), 3u);
        EXPECT_EQ(request.GetHeaders().Count(), 0u);
    }
    StorageHttpRequest request(Access("store.example:4443", "/b/k", "GET", ""), nullptr, 0);
    EXPECT_EQ(request.GetUrl().GetHost().ToStdString(), "store.example");
    EXPECT_EQ(request.GetUrl().GetEffectivePort(), 4443);
}

TEST(StorageRequestTest, AccessesThatWouldChangeTheHeadAreRefused)
{
    struct Case {
        StorageAccess access;
        bool valid;
    };
    const std::vector<Case> cases = {
        {Access("h", "/p", "PUT", "Host: h\nContent-MD5: x==\r\n"), true},
        {Access("h", "?q", "GET", ""), true},
        {Access("h", "p", "GET", ""), false},
        {Access("", "/p", "GET", ""), false},
        {Access("h\n", "/p", "GET", ""), false},
        {Access("h/evil", "/p", "GET", ""), false},
        {Access("h:0", "/p", "GET", ""), false},
        {Access("h:99999", "/p", "GET", ""), false},
        {Access("h", "/p q", "GET", ""), false},
        {Access("h", "/p\r\nX: y", "GET", ""), false},
        {Access("h", "/p", "GET / HTTP/1.0\n", ""), false},
        {Access("h", "/p", "", ""), false},
        {Access("h", "/p", "GET", "Host: h"), false},              // line not ended
        {Access("h", "/p", "GET", "Host: h\n\nGET /x HTTP/1.1\n"), false},  // empty line
        {Access("h", "/p", "GET", "Host: h\rX: y\n"), false},       // bare CR
        {Access("h", "/p", "GET", "Host: h\n folded\n"), false},
        {Access("h", "/p", "GET", "NoColon\n"), false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(IsValidStorageAccess(cases[i].access), cases[i].valid) << i;
    // NUL inside a line.
    StorageAccess nul = Access("h", "/p", "GET", "");
    nul.headerLines = String(std::string("A: b\0c\n", 7));
    EXPECT_FALSE(IsValidStorageAccess(nul));
}

TEST(StorageRequestTest, LoggedAddressesLeaveTheQueryOut)
{
    EXPECT_EQ(StorageLogUrl(Access("h:1", "/b/k?X-Amz-Signature=secret&X-Amz-Credential=c", "GET", ""))
                  .ToStdString(),
              "https://h:1/b/k");
    EXPECT_EQ(StorageLogUrl(Access("h", "?secret", "GET", "")).ToStdString(), "https://h");
    EXPECT_EQ(StorageLogUrl(Access("h", "/b/k", "GET", "")).ToStdString(), "https://h/b/k");
}

}  // namespace
}  // namespace launcher::controllers
