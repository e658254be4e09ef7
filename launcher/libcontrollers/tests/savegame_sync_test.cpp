/*
 * Tests how cloud saves are listed, requested, transferred and synchronised. The first half works
 * in memory: listing XML is parsed into records, and storage accesses are turned into request
 * heads, checked and shortened for the log. The second half runs uploads, downloads and deletes
 * through a transfer queue against an S3-compatible server on loopback, then whole sync runs on
 * top of them. The storage is created once per suite and keeps its objects between tests, so tests
 * work under product ids of their own. Save folders and the access source are new for each test. A
 * transfer leaves its slot unconfirmed, and a later pass over a fresh listing records the online
 * time.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hv/clientbox/SSLFilter.h"
#include "hv/common/Md5.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Constants.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameFs.h"
#include "launcher/controllers/KestoSavegameItem.h"
#include "launcher/controllers/KestoSavegameIO.h"
#include "launcher/controllers/KestoSavegameSynchronizer.h"
#include "launcher/controllers/Session.h"
#include "log_capture.h"
#include "s3_access_source.h"
#include "savegame_fixtures.h"
#include "temp_folder.h"
#include "testing/PollFor.h"
#include "testing/net/S3Server.h"
#include "testing/net/TestAuthority.h"

namespace launcher::controllers {
namespace {

using hv::common::String;

// An S3 object listing as the storage writes it, built element by element.
struct ListingEntry {
    // The defaults describe one entry that parses: product 42, savegame 7, 5120 bytes. A test
    // changes just the field it is about, so a dropped entry can be blamed on that field.
    std::string key = "u/42/7.savegame";
    std::string lastModified = "2011-06-01T10:20:30.000Z";
    // The quotes belong to the ETag's value and are written as XML entities. The parser has to
    // decode them and then take them off: without both quotes an entry is dropped.
    std::string etag = "&quot;0123456789abcdef0123456789abcdef&quot;";
    std::string size = "5120";
    std::string extra;  // more children, verbatim
};

// The text goes in unescaped, so a caller that needs a quote or an ampersand in it must pass the
// entity, as the default ETag does.
std::string Element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + text + "</" + name + ">";
}

// Builds a complete, untruncated listing. The root name can be changed so that a test can offer
// the same content under a root the parser must refuse.
std::string ListingXml(const std::vector<ListingEntry>& entries, const std::string& root = "ListBucketResult")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
                      " xmlns=\"http://doc.s3.amazonaws.com/2006-03-01/\"><Name>saves</Name><IsTruncated>false"
                      "</IsTruncated>";
    for (const ListingEntry& e : entries) {
        // The extra children come before the regular ones, so a name given in both places appears
        // twice, with the regular field as the later one.
        xml += "<Contents>" + e.extra;
        // An empty field leaves its element out altogether instead of writing an empty one. The
        // missing size and missing key cases below depend on this.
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

// Passes the length along with the bytes, so an empty string reaches the parser as zero bytes.
bool Parse(const std::string& xml, RemoteListing& out)
{
    return KestoSaveGameSynchronizer::ParseSavegameList(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                                                        out);
}

TEST(SavegameListingTest, ContentsBecomeRecordsWithTheirKeyTimeTagAndSize)
{
    ListingEntry live;
    ListingEntry marker;
    // The key still has three pieces, the first one empty, so it parses to product 42, savegame 8.
    // The size of 1 is what turns the entry into a removal marker.
    marker.key = "/42/8.savegame";  // empty prefix
    marker.size = "1";
    ListingEntry twice;
    twice.key = "u/43/9.savegame";
    // Children in any order; a repeated name takes its last text; other
    // names are ignored.
    twice.extra = "<Size>77</Size><Owner><ID>1</ID></Owner>";
    // The element with 77 comes first and this one after it, so the record must end up with 78.
    twice.size = "78";
    RemoteListing listing;
    ASSERT_TRUE(Parse(ListingXml({live, marker, twice}), listing));
    ASSERT_EQ(listing.entries.Count(), 3u);
    const RemoteMetadata& first = listing.entries[0];
    EXPECT_EQ(first.productId, 42u);
    EXPECT_EQ(first.savegameId, 7u);
    EXPECT_EQ(first.size, 5120u);
    EXPECT_FALSE(first.deleted);
    // The tag arrives without its quotes, in the plain hex form that the transfer tests compare
    // with a slot's own MD5.
    EXPECT_EQ(first.md5.ToStdString(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(first.timestamp, MakeSavegameTimestamp(2011, 6, 1, 10, 20, 30, 0));
    EXPECT_EQ(listing.entries[1].savegameId, 8u);
    EXPECT_TRUE(listing.entries[1].deleted);
    EXPECT_EQ(listing.entries[2].size, 78u);
    EXPECT_EQ(listing.unparsed.Count(), 0u);
}

// Each case is listed next to a good entry for slot 99, which must survive: one bad entry costs
// only itself. If the key could be read, the slot is also noted as unparsed, so that a sync can
// tell "unreadable" from "not online". If the key is what failed, there is no slot to note.
TEST(SavegameListingTest, BadEntriesAreDroppedAndTheirSlotsHeldBack)
{
    struct Case {
        const char* what;
        ListingEntry entry;
        const char* error;
        // True where the key parsed and a later field failed, so slot (42, 7) is expected among
        // the unparsed ones.
        bool slotKnown;
    };
    // Takes a default entry, lets the case spoil one field and returns it, which keeps each row
    // down to its single defect.
    auto with = [](auto change) {
        ListingEntry e;
        change(e);
        return e;
    };
    // The id past 32 bits is 4294967338, which is 2^32 + 42. Cut to 32 bits it would pass as
    // product 42, so the parser has to notice the overflow. The timestamp with "+6" guards against
    // number parsing that accepts a sign, and "12a" against parsing that stops at the first
    // non-digit.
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
        // The good entry follows the bad one in the listing, so parsing has to go on after a
        // failure and not merely keep what it had before.
        ListingEntry good;
        good.key = "u/42/99.savegame";
        // A new capture for each case, so that a message logged by an earlier case cannot satisfy
        // the search in this one.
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
    // A listing without entries is a success with nothing in it. The sync depends on this being
    // distinct from a failure, since an empty storage means that local saves may go up.
    EXPECT_TRUE(Parse(ListingXml({}), listing));
    EXPECT_EQ(listing.entries.Count(), 0u);
    // An error document has no Contents either: it must not read as an
    // empty storage.
    EXPECT_FALSE(Parse("<?xml version=\"1.0\"?><Error><Code>NoSuchBucket</Code></Error>", listing));
    // The root name is compared with regard to case. The next two inputs are a document cut off in
    // the middle and no document at all.
    EXPECT_FALSE(Parse(ListingXml({ListingEntry{}}, "listbucketresult"), listing));
    EXPECT_FALSE(Parse("<ListBucketResult><Contents>", listing));
    EXPECT_FALSE(Parse("", listing));
}

// Gathers the four parts without checking them, so the same helper can build accesses that are
// meant to be refused.
StorageAccess Access(const char* host, const char* path, const char* method, const char* headers)
{
    StorageAccess access;
    access.host = String(host);
    access.path = String(path);
    access.method = String(method);
    access.headerLines = String(headers);
    return access;
}

// The storage is sent the request as the access describes it, so the head is compared byte for
// byte. Path "x/y" gets a slash before it, "?list=1" follows the host directly, and header lines
// keep the line ends they came with: "Host: h\r\n" stays as it is, and a single "\n" then closes
// the head.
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
        // The body is handed over by pointer, and the check below compares addresses, not
        // contents. The request refers to the caller's buffer, which therefore has to outlive it.
        StorageHttpRequest request(c.access, body, sizeof(body));
        // What the library does to every request must not reach this one.
        request.DisableCaching();
        // The header set here must not appear: the head keeps its own User-Agent and the header
        // collection stays empty. Both ways of serialising must also give the same text.
        request.SetHeader(String("User-Agent"), String("Other"));
        EXPECT_EQ(request.Serialize(false).ToStdString(), c.head);
        EXPECT_EQ(request.Serialize(true).ToStdString(), c.head);
        EXPECT_EQ(request.GetMethod(), c.method);
        EXPECT_EQ(request.GetBodyData(), body);
        EXPECT_EQ(request.GetBodySize(), 3u);
        EXPECT_EQ(request.GetHeaders().Count(), 0u);
    }
    // The host field may carry a port. The URL has to split "store.example:4443" into the name and
    // the port 4443, while the head above keeps the two together.
    StorageHttpRequest request(Access("store.example:4443", "/b/k", "GET", ""), nullptr, 0);
    EXPECT_EQ(request.GetUrl().GetHost().ToStdString(), "store.example");
    EXPECT_EQ(request.GetUrl().GetEffectivePort(), 4443);
}

// The access text goes into the request head as it stands, so a line break or space in the wrong
// place would alter the request. The check must run on the access itself: StorageHttpRequest would
// still put a slash before a path like "p", which is refused here. Header lines may end in "\n" or
// "\r\n", even mixed, but each one has to be ended.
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
    // The row's index is printed on failure, as the rows have no names. Counting starts at 0.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(IsValidStorageAccess(cases[i].access), cases[i].valid) << i;
    // NUL inside a line.
    StorageAccess nul = Access("h", "/p", "GET", "");
    // The explicit length of 7 keeps the NUL and what follows it. Built from the bare literal, the
    // string would stop at "A: b" and be refused for its missing line end, which would say nothing
    // about the NUL.
    nul.headerLines = String(std::string("A: b\0c\n", 7));
    EXPECT_FALSE(IsValidStorageAccess(nul));
}

// The query can hold the signature and credentials of a signed address, so the log form is cut at
// the question mark. With the path "?secret" nothing but the scheme and host is left.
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

// The transfer queue against a real S3-compatible storage on loopback.
namespace launcher::controllers {
namespace {

using testing::S3AccessSource;

// Passes its arguments on to whichever constructor fits: the source alone for direct transfers, or
// the source with session, installed files and overrides for whole sync runs. Callers that take a
// reference from the result keep the pointer in a local beside it.
template <typename... Args>
hv::common::SharedPtr<KestoSaveGameSynchronizer> Synchronizer(Args&&... args)
{
    return hv::common::SharedPtr<KestoSaveGameSynchronizer>(new KestoSaveGameSynchronizer(std::forward<Args>(args)...));
}

// Fixture with one storage server per suite and a new save folder and access source per test.
// Objects uploaded by one test are still in the bucket for the next, so a new test should use a
// product id that no other test has and skip foreign products when it walks a listing.
class SavegameTransferTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_authority = new qeltest::TestAuthority();
        const qeltest::TestCertificate certificate = s_authority->Issue("storage", {"127.0.0.1"});
        hv::clientbox::SSLCredentials::SetDefaultClient(
            hv::clientbox::SSLCredentials::CreateClient(String(s_authority->CaFile())));
        s_server = new qeltest::S3Server("saves", certificate.certFile, certificate.keyFile);
    }
    static void TearDownTestSuite()
    {
        // The default credentials are shared by the whole process, so they are reset here. The
        // server goes before the authority that issued its certificate files.
        hv::clientbox::SSLCredentials::SetDefaultClient(hv::common::SharedPtr<hv::clientbox::SSLCredentials>());
        delete s_server;
        delete s_authority;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test tries to talk to a
        // server that did not start.
        ASSERT_TRUE(s_server->Valid()) << s_server->Error();
        source = hv::common::SharedPtr<S3AccessSource>(new S3AccessSource());
        source->port = s_server->Port();
        fs.SetRoot(String(folder.Path()));
    }

    // A slot holding a save file of these bytes, as the game left it.
    hv::common::SharedPtr<SavegameItem> Slot(uint32_t productId, uint32_t savegameId, const std::string& data)
    {
        // The checks in here are EXPECTs because an ASSERT can only be used in a function that
        // returns void.
        hv::common::SharedPtr<SavegameItem> item;
        EXPECT_TRUE(fs.CreateSavegame(productId, savegameId, item));
        savegame_fixtures::SaveFileBytes save;
        save.name = u"Autosave";
        save.data = data;
        WriteFile(item->GetSaveFilePath().ToStdString(), save.Build());
        // The item was created before the save file existed and keeps what it read then. Without
        // the refresh it would not know the file just written behind its back.
        item->Refresh();
        return item;
    }
    // Replaces whatever the file held. The stream is a temporary, so it is flushed and closed by
    // the end of the statement and the next line can already read the file.
    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so comparing two reads proves
    // something only if one of them is known to have content.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static qeltest::TestAuthority* s_authority;
    static qeltest::S3Server* s_server;
    hv::common::testing::TempFolder folder;
    // Must stay above fs, which is built from it: members are initialised in the order of their
    // declaration.
    hv::common::SharedPtr<InstalledFiles> installed{
        new InstalledFiles(hv::common::SharedPtr<Configuration>(new Configuration()))};
    KestoSavegameFs fs{installed};
    hv::common::SharedPtr<S3AccessSource> source;
};

qeltest::TestAuthority* SavegameTransferTest::s_authority = nullptr;
qeltest::S3Server* SavegameTransferTest::s_server = nullptr;

// Follows twelve saves up to the storage, one of them down into a different slot, and one through
// its removal online. Slot n sits at items[n - 1], which is how a listing entry is matched to its
// source whatever order the storage lists them in.
TEST_F(SavegameTransferTest, UploadsListDownloadsAndDeletesAgainstTheStorage)
{
    const auto owner = Synchronizer(hv::common::SharedPtr<StorageAccessSource>(source));
    KestoSaveGameSynchronizer& sync = *owner;
    std::vector<hv::common::SharedPtr<SavegameItem>> items;
    {
        SavegameTransferQueue queue{installed};
        // More than the pool has threads.
        for (uint32_t id = 1; id <= 12; ++id) {
            // Length and letter both depend on the id, for example 1001 times "b" for slot 1, so
            // no two slots share an MD5 and a mixed-up transfer would show.
            items.push_back(Slot(42, id, std::string(1000 + id, static_cast<char>('a' + id))));
            ASSERT_EQ(sync.StartUpload(items.back(), queue), KestoSaveGameSynchronizer::kUploadQueued);
        }
        // The outcome of a job is read only after this wait. A successful start merely says that
        // access was granted and the job was queued.
        queue.WaitForAll();
        for (const auto& job : queue.Uploads())
            EXPECT_TRUE(job->succeeded);
    }
    for (const auto& item : items) {
        // An uploaded slot stays marked, with the MD5 it sent kept in its extended metadata. The
        // mark goes only when a later listing confirms the content, so a run that breaks off in
        // between loses nothing.
        EXPECT_TRUE(item->IsMarkedForUpload());
        EXPECT_EQ(item->GetExtendedMetadata(), item->GetMd5Hex());
    }

    hv::common::testing::LogCapture log;
    RemoteListing listing;
    ASSERT_TRUE(sync.GetRemoteSavegames(listing));
    // An exact count, so the bucket has to be empty when this test begins.
    ASSERT_EQ(listing.entries.Count(), 12u);
    EXPECT_EQ(log.All().find("s3cret"), std::string::npos);
    const RemoteMetadata remote = listing.entries[0];
    EXPECT_EQ(remote.productId, 42u);
    EXPECT_EQ(remote.md5, items[remote.savegameId - 1]->GetMd5Hex());
    EXPECT_NE(remote.timestamp, 0u);

    // Into a slot with other content: a wrong MD5 (also in letter case only)
    // changes nothing; the right one replaces the whole file.
    const auto target = Slot(43, 1, "old content");
    // The argument false does not take the mark off: in the sync cases below, kModified and kStale
    // are set up alike except for this call, and only the first one uploads. Marking the slot here
    // gives the check after the download a mark to see cleared.
    target->MarkForUpload(false);
    const std::string before = ReadFile(target->GetSaveFilePath().ToStdString());
    RemoteMetadata upper = remote;
    // The same digest in capitals. The comparison with the downloaded bytes is exact, so this
    // counts as a mismatch and the old file must stay as it was.
    upper.md5 = String(remote.md5.ToStdString()).ToUpper();
    {
        SavegameTransferQueue queue{installed};
        ASSERT_TRUE(sync.StartDownload(target, upper, queue));
        queue.WaitForAll();
        EXPECT_FALSE(queue.Downloads()[0]->succeeded);
    }
    EXPECT_EQ(ReadFile(target->GetSaveFilePath().ToStdString()), before);
    EXPECT_NE(log.All().find("md5sum of downloaded save doesn't match"), std::string::npos);
    {
        SavegameTransferQueue queue{installed};
        ASSERT_TRUE(sync.StartDownload(target, remote, queue));
        queue.WaitForAll();
        EXPECT_TRUE(queue.Downloads()[0]->succeeded);
    }
    EXPECT_EQ(ReadFile(target->GetSaveFilePath().ToStdString()),
              ReadFile(items[remote.savegameId - 1]->GetSaveFilePath().ToStdString()));
    EXPECT_FALSE(std::filesystem::exists(target->GetSaveFilePath().ToStdString() + ".temp"));
    target->Refresh();
    // A finished download is not yet a confirmed one. The time stays 0 until a confirmation pass
    // finds the content in a listing and records the time given there.
    EXPECT_EQ(target->GetTimestamp(), 0u);
    EXPECT_FALSE(target->IsMarkedForUpload());

    // A remote delete stores one zero byte; the local slot stays.
    {
        SavegameTransferQueue queue{installed};
        ASSERT_TRUE(sync.StartRemoteDelete(items[0], queue));
        queue.WaitForAll();
        EXPECT_TRUE(queue.Deletes()[0]->succeeded);
    }
    // Removing a save online is itself an upload, of the marker, so the source is asked for access
    // with the marker's MD5. In the next listing slot 1 is therefore still present, but flagged as
    // deleted.
    EXPECT_EQ(source->md5s.back(), "k7iFrf4NoInN9jSQT9WfcQ==");
    RemoteListing after;
    ASSERT_TRUE(sync.GetRemoteSavegames(after));
    bool marker = false;
    for (const RemoteMetadata& entry : after.entries)
        marker = marker || (entry.savegameId == 1 && entry.deleted && entry.md5.ToStdString() == "93b885adfe0da089cdf634904fd59f71");
    EXPECT_TRUE(marker);
    // Read again from disk: the cached item would say so whatever happened.
    hv::common::SharedPtr<SavegameItem> still;
    ASSERT_TRUE(fs.GetSavegame(42, 1, still));
    EXPECT_FALSE(still->IsDeleted());
    EXPECT_TRUE(still->HasSave());
}

// A queue's transfers go in place in batches: a downloaded save is renamed
// only once its metadata waits beside it, an uploaded slot's metadata once
// its extended metadata does, so each pair is synced together; after the
// wait all of them are live, more than one batch of them.
std::atomic<uint32_t> s_savesRenamed{0};
std::atomic<uint32_t> s_savesWithoutMetadata{0};
std::atomic<uint32_t> s_metadataRenamed{0};
std::atomic<uint32_t> s_metadataWithoutExtended{0};

TEST_F(SavegameTransferTest, TransfersGoInPlaceTogetherWithTheirMetadata)
{
    const auto owner = Synchronizer(hv::common::SharedPtr<StorageAccessSource>(source));
    KestoSaveGameSynchronizer& sync = *owner;
    // Six more than go in place together, so the queue has to commit one full batch and then a
    // partial one. With fewer, a last batch left uncommitted at the wait could go unnoticed.
    constexpr uint32_t kSaves = SavegameTransferQueue::kCommitFiles + 6;
    std::vector<std::string> contents;
    std::vector<hv::common::SharedPtr<SavegameItem>> uploaded;
    for (uint32_t id = 1; id <= kSaves; ++id) {
        uploaded.push_back(Slot(45, id, "online save " + std::to_string(id)));
        // The bytes are kept from before the upload, with slot n at index n - 1, as the reference
        // for what the downloads must bring back.
        contents.push_back(ReadFile(uploaded.back()->GetSaveFilePath().ToStdString()));
    }
    // Set only after the slots have been made, so that just the uploads are counted. For each
    // metadata file about to go live, the hook swaps the metadata suffix for the extended one,
    // adds the temporary suffix and expects that file to exist, still waiting to be renamed.
    hv::common::File::SetCommitHookForTesting([](const String& target) {
        if (!target.EndsWith(String(kSavegameMetadataSuffix)))
            return;
        ++s_metadataRenamed;
        std::string extended = target.ToStdString();
        extended.resize(extended.size() - std::strlen(kSavegameMetadataSuffix));
        if (!std::filesystem::exists(extended + kSavegameExtendedMetaSuffix + savegame_format::kTemporarySuffix))
            ++s_metadataWithoutExtended;
    });
    {
        SavegameTransferQueue queue{installed};
        for (const auto& item : uploaded)
            ASSERT_EQ(sync.StartUpload(item, queue), KestoSaveGameSynchronizer::kUploadQueued);
        queue.WaitForAll();
        for (const auto& job : queue.Uploads())
            EXPECT_TRUE(job->succeeded);
    }
    // Exactly one metadata rename for each upload. The zero on the next line means something only
    // because this count shows that the hook ran.
    EXPECT_EQ(s_metadataRenamed.load(), kSaves);
    EXPECT_EQ(s_metadataWithoutExtended.load(), 0u);
    for (const auto& item : uploaded) {
        // The slot is read from the store anew, since the point is what the renames left on disk
        // and not what the uploaded item remembers.
        hv::common::SharedPtr<SavegameItem> after;
        ASSERT_TRUE(fs.GetSavegame(45, item->GetSavegameId(), after));
        EXPECT_TRUE(after->IsMarkedForUpload());
        EXPECT_EQ(after->GetExtendedMetadata(), item->GetMd5Hex());
    }
    RemoteListing listing;
    ASSERT_TRUE(sync.GetRemoteSavegames(listing));
    std::vector<hv::common::SharedPtr<SavegameItem>> targets;
    s_savesRenamed = 0;
    s_savesWithoutMetadata = 0;
    // Replaces the first hook. The target slots are created while this one is set, but their save
    // files are written with a plain stream and not renamed into place, so the count must still
    // come to one for each download.
    hv::common::File::SetCommitHookForTesting([](const String& target) {
        if (!target.EndsWith(String(kSavegameSuffix)))
            return;
        ++s_savesRenamed;
        // The metadata file is named after the whole save file, so its temporary is found by
        // adding to the target's path, with nothing cut off first.
        const std::string metadata = target.ToStdString() + ".metadata" + savegame_format::kTemporarySuffix;
        if (!std::filesystem::exists(metadata))
            ++s_savesWithoutMetadata;
    });
    {
        SavegameTransferQueue queue{installed};
        for (const RemoteMetadata& remote : listing.entries) {
            // Other tests of the suite may have left their own objects in the bucket.
            if (remote.productId != 45)
                continue;
            const auto target = Slot(46, remote.savegameId, "old content");
            target->MarkForUpload(false);
            targets.push_back(target);
            ASSERT_TRUE(sync.StartDownload(target, remote, queue));
        }
        queue.WaitForAll();
        for (const auto& job : queue.Downloads())
            EXPECT_TRUE(job->succeeded);
    }
    // The hook is set through a static call and would otherwise go on counting the files that
    // later tests commit.
    hv::common::File::SetCommitHookForTesting(nullptr);
    ASSERT_EQ(targets.size(), kSaves);
    EXPECT_EQ(s_savesRenamed.load(), kSaves);
    EXPECT_EQ(s_savesWithoutMetadata.load(), 0u);
    for (const auto& target : targets) {
        SCOPED_TRACE(target->GetSavegameId());
        hv::common::SharedPtr<SavegameItem> after;
        ASSERT_TRUE(fs.GetSavegame(46, target->GetSavegameId(), after));
        EXPECT_EQ(ReadFile(after->GetSaveFilePath().ToStdString()), contents[target->GetSavegameId() - 1]);
        // As after a single download: time 0 and no mark, so the slot is neither confirmed nor
        // queued to go up again.
        EXPECT_EQ(after->GetTimestamp(), 0u);
        EXPECT_FALSE(after->IsMarkedForUpload());
    }
    // Looks through the whole tree for both temporary endings, so a file left over from a download
    // or from a metadata write fails the test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        const std::string name = entry.path().string();
        EXPECT_FALSE(name.ends_with(".temp") || name.ends_with(".tmp")) << name;
    }
}

// Separates two kinds of failure. A transfer that starts and then fails is reported by its job and
// leaves the local file alone. A transfer that gets no access is refused at the start and never
// enters the queue.
TEST_F(SavegameTransferTest, FailedTransfersLeaveTheSlotAndNothingStartsWithoutAccess)
{
    const auto owner = Synchronizer(hv::common::SharedPtr<StorageAccessSource>(source));
    KestoSaveGameSynchronizer& sync = *owner;
    hv::common::testing::LogCapture log;
    const auto slot = Slot(44, 1, "kept");
    const std::string before = ReadFile(slot->GetSaveFilePath().ToStdString());
    RemoteMetadata missing;
    missing.productId = 44;
    // Nothing was uploaded for this slot, so access is granted, the job starts, and the storage
    // answers it with 404.
    missing.savegameId = 9;
    missing.md5 = String("d41d8cd98f00b204e9800998ecf8427e");
    {
        SavegameTransferQueue queue{installed};
        ASSERT_TRUE(sync.StartDownload(slot, missing, queue));
        queue.WaitForAll();
        EXPECT_FALSE(queue.Downloads()[0]->succeeded);
    }
    EXPECT_NE(log.All().find("Http request failed, statuscode: 404"), std::string::npos) << log.All();
    EXPECT_EQ(ReadFile(slot->GetSaveFilePath().ToStdString()), before);

    // An error document is not an empty storage.
    source->bucket = "nobucket";
    RemoteListing listing;
    EXPECT_FALSE(sync.GetRemoteSavegames(listing));
    EXPECT_NE(log.All().find("answered status 404"), std::string::npos);

    // From here on no operation is granted access. Uploads, downloads, deletes and listings must
    // each report this to the caller.
    source->refuse = true;
    SavegameTransferQueue queue{installed};
    EXPECT_EQ(sync.StartUpload(slot, queue), KestoSaveGameSynchronizer::kUploadNoAccess);
    EXPECT_NE(log.All().find("BlockingGetStorageRequest failed (44, 1), reason: accout server is down (3)"),
              std::string::npos);
    EXPECT_FALSE(sync.StartDownload(slot, missing, queue));
    EXPECT_FALSE(sync.StartRemoteDelete(slot, queue));
    EXPECT_FALSE(sync.GetRemoteSavegames(listing));
    // Adding the three counts is enough: they can only sum to zero if no refused start left a job
    // behind.
    EXPECT_EQ(queue.UploadCount() + queue.DownloadCount() + queue.DeleteCount(), 0u);
}


// Gives the digest in the same form as a listing record's MD5, so the two can be compared directly
// as text.
std::string Md5Of(const std::string& bytes)
{
    hv::common::MD5 md5;
    md5.Compute(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    char hex[hv::common::MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    return hex;
}

// MD5 of the single zero byte that stands for a removed save, as the storage lists it.
constexpr const char* kMarkerMd5 = "93b885adfe0da089cdf634904fd59f71";

// One user's machine: its own store root under a signed-in session.
struct Machine {
    explicit Machine(const hv::common::SharedPtr<InstalledFiles>& installed) : fs(installed)
    {
        // User and storage folder are set before the login, and the store root is asked for last
        // because the session provides it only while someone is signed in. Sync is not given a
        // store and finds it through the session, so both have to point to the same folder for a
        // test to see what a run did.
        session->SetUserInfo(Session::UserInfo{String("player"), String(), String(), false, true, {}, {}, {}});
        session->SetSavegameStorageFolder(String(folder.Path()));
        session->LogIn(String("token"), 1);
        fs.SetRoot(session->GetSavegameFolder());
    }

    // Declared first and so destroyed last: the folder is still there while the session and the
    // store are taken down.
    hv::common::testing::TempFolder folder;
    hv::common::SharedPtr<Session> session{new Session()};
    KestoSavegameFs fs;
};

class SavegameSyncTest : public SavegameTransferTest {
protected:
    // Unlike Slot, this takes the store to use and the complete bytes of the save file. The caller
    // keeps those bytes and can later compare files and digests with them.
    hv::common::SharedPtr<SavegameItem> SlotIn(KestoSavegameFs& store, uint32_t productId, uint32_t savegameId,
                                               const std::string& bytes)
    {
        hv::common::SharedPtr<SavegameItem> item;
        EXPECT_TRUE(store.CreateSavegame(productId, savegameId, item));
        WriteFile(item->GetSaveFilePath().ToStdString(), bytes);
        item->Refresh();
        return item;
    }
    // Wraps the payload in a complete save file. The name is the same each time, so the payload
    // alone tells two saves apart.
    static std::string SaveBytes(const std::string& data)
    {
        savegame_fixtures::SaveFileBytes save;
        save.name = u"Autosave";
        save.data = data;
        return save.Build();
    }
    // The result points into the listing and must not be used after it. Null means that the
    // storage has no entry for the slot, while a removed save does have one, the marker.
    const RemoteMetadata* Entry(const RemoteListing& listing, uint32_t productId, uint32_t savegameId)
    {
        for (const RemoteMetadata& entry : listing.entries) {
            if (entry.productId == productId && entry.savegameId == savegameId)
                return &entry;
        }
        return nullptr;
    }
    // What the storage holds for the slot: "" for nothing, else its MD5.
    std::string Online(KestoSaveGameSynchronizer& sync, uint32_t productId, uint32_t savegameId)
    {
        // Asks the storage anew on each call, so it shows the effect of the run just made. If the
        // listing fails, the result is empty as well, but the test has then already been failed.
        RemoteListing listing;
        EXPECT_TRUE(sync.GetRemoteSavegames(listing));
        const RemoteMetadata* entry = Entry(listing, productId, savegameId);
        return entry ? entry->md5.ToStdString() : std::string();
    }
};

// Every pairing of a slot's local state with its online state, each run
// once against the storage, then a second time to see what the first left.
TEST_F(SavegameSyncTest, EachPairOfLocalAndOnlineStatesGetsItsDecision)
{
    enum class Remote { kNone, kLive, kMarker, kUnreadable };
    enum class Local {
        kNone,
        kNew,             // written, never synchronised
        kNewDeleted,      // written and removed, never synchronised
        kInSync,          // online content, confirmed at the online timestamp
        kModified,        // changed since the confirmed online version
        kUploadedThenModified,  // uploaded, not yet confirmed, changed again
        kChangedSame,     // marked, online content, another timestamp
        kConflict,        // changed, and online changed too
        kStale,           // not marked, other content than online
        kDeletedInSync,   // removed, confirmed at the online timestamp
        kDeletedUploaded, // removed after an unconfirmed upload of what is online
        kDeletedStale,    // removed, online changed since
    };
    // What a slot holds after a run.
    enum class Holds { kNothing, kLocal, kOnline, kMarker, kDeleted, kHistory };
    struct Case {
        const char* what;
        Remote remote;
        Local local;
        // Both results are checked after the first run and again after the second. They must not
        // change, except that a slot still held as deleted has by then moved to history.
        Holds onlineAfter;
        Holds localAfter;
        // Set when the local version is expected to live on in slot 2 because the online version
        // took slot 1.
        bool reslotted;
    };
    const std::vector<Case> cases = {
        {"new local save goes up", Remote::kNone, Local::kNew, Holds::kLocal, Holds::kLocal, false},
        {"save removed before it went up", Remote::kNone, Local::kNewDeleted, Holds::kNothing, Holds::kHistory,
         false},
        {"online only comes down", Remote::kLive, Local::kNone, Holds::kOnline, Holds::kOnline, false},
        {"online marker alone is left", Remote::kMarker, Local::kNone, Holds::kMarker, Holds::kNothing, false},
        {"written since the online removal goes up", Remote::kMarker, Local::kNew, Holds::kLocal, Holds::kLocal,
         false},
        {"removed online goes to history", Remote::kMarker, Local::kInSync, Holds::kMarker, Holds::kHistory, false},
        {"in sync stays", Remote::kLive, Local::kInSync, Holds::kOnline, Holds::kOnline, false},
        {"modified goes up", Remote::kLive, Local::kModified, Holds::kLocal, Holds::kLocal, false},
        {"modified after an unconfirmed upload goes up", Remote::kLive, Local::kUploadedThenModified,
         Holds::kLocal, Holds::kLocal, false},
        {"same content is only confirmed", Remote::kLive, Local::kChangedSame, Holds::kOnline, Holds::kOnline,
         false},
        {"conflict keeps both", Remote::kLive, Local::kConflict, Holds::kOnline, Holds::kOnline, true},
        {"stale comes down", Remote::kLive, Local::kStale, Holds::kOnline, Holds::kOnline, false},
        {"removal goes online", Remote::kLive, Local::kDeletedInSync, Holds::kMarker, Holds::kDeleted, false},
        {"removal after an unconfirmed upload goes online", Remote::kLive, Local::kDeletedUploaded,
         Holds::kMarker, Holds::kDeleted, false},
        {"removed but changed online comes back", Remote::kLive, Local::kDeletedStale, Holds::kOnline,
         Holds::kOnline, false},
        // An entry that did not parse may be newer than the local save, and
        // a local removal could not be mirrored: the slot waits.
        {"unreadable entry keeps a modified save local", Remote::kUnreadable, Local::kModified, Holds::kOnline,
         Holds::kLocal, false},
        {"unreadable entry keeps a removed save", Remote::kUnreadable, Local::kDeletedInSync, Holds::kOnline,
         Holds::kDeleted, false},
    };
    // Stands for the user's second computer. It supplies what is online, so that the machine under
    // test holds only the state its case describes.
    Machine other(installed);
    const auto seederOwner = Synchronizer(hv::common::SharedPtr<StorageAccessSource>(source));
    KestoSaveGameSynchronizer& seeder = *seederOwner;
    uint32_t productId = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A product of its own for each case, starting at 201, so that slot 1 is always unused
        // online when a case begins, although the bucket keeps the objects of earlier cases.
        ++productId;
        const std::string localBytes = SaveBytes(std::string("local ") + c.what);
        const std::string onlineBytes = SaveBytes(std::string("online ") + c.what);
        if (c.remote != Remote::kNone) {
            SavegameTransferQueue queue{installed};
            ASSERT_EQ(seeder.StartUpload(SlotIn(other.fs, productId, 1, onlineBytes), queue),
                      KestoSaveGameSynchronizer::kUploadQueued);
            queue.WaitForAll();
        }
        // A marker is made the way it comes about in use: the save uploaded above is then removed
        // online, and the marker replaces it under the same key.
        if (c.remote == Remote::kMarker) {
            hv::common::SharedPtr<SavegameItem> item;
            ASSERT_TRUE(other.fs.GetSavegame(productId, 1, item));
            SavegameTransferQueue queue{installed};
            ASSERT_TRUE(seeder.StartRemoteDelete(item, queue));
            queue.WaitForAll();
        }
        RemoteListing before;
        ASSERT_TRUE(seeder.GetRemoteSavegames(before));
        const RemoteMetadata* seeded = Entry(before, productId, 1);
        ASSERT_EQ(seeded != nullptr, c.remote != Remote::kNone);
        // The time the storage gave the object, which cannot be known beforehand. The local states
        // below are built relative to it: equal means confirmed at this version, one more means
        // confirmed at some other version.
        const uint64_t onlineTime = seeded ? seeded->timestamp : 0;

        // A new machine for each case, so no history or slot of an earlier case is present.
        Machine here(installed);
        hv::common::SharedPtr<SavegameItem> slot;
        switch (c.local) {
        case Local::kNone:
            break;
        case Local::kNew:
        case Local::kNewDeleted:
            slot = SlotIn(here.fs, productId, 1, localBytes);
            slot->MarkForUpload(true);
            if (c.local == Local::kNewDeleted)
                slot->MarkDeleted();
            break;
        case Local::kInSync:
        case Local::kDeletedInSync:
            slot = SlotIn(here.fs, productId, 1, onlineBytes);
            slot->MarkInSync(onlineTime);
            if (c.local == Local::kDeletedInSync)
                slot->MarkDeleted();
            break;
        case Local::kModified:
            slot = SlotIn(here.fs, productId, 1, localBytes);
            // Confirmed at exactly the online time and then marked: the online version is the one
            // this save was made from, so the change may replace it.
            slot->MarkInSync(onlineTime);
            slot->MarkForUpload(false);
            break;
        case Local::kUploadedThenModified:
        case Local::kDeletedUploaded:
            slot = SlotIn(here.fs, productId, 1, onlineBytes);
            // There is no confirmed time here, just the MD5 of the upload kept in the extended
            // metadata. It ties the slot to the online content even after the save is changed or
            // removed, and so these cases end in an upload or a removal and not in a conflict.
            slot->MarkUploaded();
            if (c.local == Local::kDeletedUploaded) {
                slot->MarkDeleted();
            } else {
                WriteFile(slot->GetSaveFilePath().ToStdString(), localBytes);
                slot->Refresh();
            }
            break;
        case Local::kChangedSame:
            slot = SlotIn(here.fs, productId, 1, onlineBytes);
            // The time does not match and the slot is marked, which would look like a conflict,
            // but the content is the same on both sides. It only has to be confirmed, and nothing
            // should be sent or moved to another slot.
            slot->MarkInSync(onlineTime + 1);
            slot->MarkForUpload(false);
            break;
        case Local::kConflict:
        case Local::kDeletedStale:
            slot = SlotIn(here.fs, productId, 1, localBytes);
            // Here both the time and the content differ. A marked slot is then a real conflict and
            // both versions are kept. A removed one has no changes to lose, so the online version
            // comes back.
            slot->MarkInSync(onlineTime + 1);
            if (c.local == Local::kConflict)
                slot->MarkForUpload(false);
            else
                slot->MarkDeleted();
            break;
        case Local::kStale:
            slot = SlotIn(here.fs, productId, 1, localBytes);
            // The time matches but the content does not, and the slot is not marked, so nothing
            // says that the local bytes are wanted. The online version wins.
            slot->MarkInSync(onlineTime);
            break;
        }

        // Runs with an empty overrides pointer, so no override is in play.
        const auto owner = Synchronizer(hv::common::SharedPtr<StorageAccessSource>(source), here.session, installed,
                                        hv::common::SharedPtr<DebugOverrides>());
        KestoSaveGameSynchronizer& sync = *owner;
        if (c.remote == Remote::kUnreadable) {
            // What the listing reader makes of an entry it cannot read.
            RemoteListing listing;
            ASSERT_TRUE(sync.GetRemoteSavegames(listing));
            // Takes a real listing and moves this product's entries to the unparsed ones, which is
            // how the parser reports an entry with a readable key and a bad field. The edited
            // listing is passed in directly, since Sync would fetch its own.
            RemoteListing edited;
            for (const RemoteMetadata& entry : listing.entries) {
                if (entry.productId == productId)
                    edited.unparsed.Add(SavegameKey{entry.productId, entry.savegameId});
                else
                    edited.entries.Add(entry);
            }
            ASSERT_TRUE(sync.SyncWithListing(productId, here.fs, edited));
        } else {
            ASSERT_TRUE(sync.Sync(productId));
        }

        auto expectOnline = [&](Holds holds) {
            const std::string online = Online(sync, productId, 1);
            switch (holds) {
            case Holds::kNothing:
                EXPECT_EQ(online, "");
                break;
            case Holds::kLocal:
                EXPECT_EQ(online, Md5Of(localBytes));
                break;
            case Holds::kOnline:
                EXPECT_EQ(online, Md5Of(onlineBytes));
                break;
            // Of the remaining states the cases use only kMarker for the online side.
            default:
                EXPECT_EQ(online, kMarkerMd5);
            }
        };
        // An ASSERT in here returns from the lambda only, so the remaining checks of the case
        // still run.
        auto expectLocal = [&](Holds holds) {
            hv::common::SharedPtr<SavegameItem> after;
            const bool present = here.fs.GetSavegame(productId, 1, after);
            // Saves taken out of use are kept per product beneath the store root, for example in
            // 201/History/ for the first case.
            const std::string history =
                here.session->GetSavegameFolder().ToStdString() + "/" + std::to_string(productId) + "/History/";
            switch (holds) {
            case Holds::kNothing:
                EXPECT_FALSE(present);
                // Tells a slot that never existed here from one that was moved away: a lone online
                // marker must not create any history.
                EXPECT_FALSE(std::filesystem::exists(history));
                break;
            case Holds::kHistory:
                EXPECT_FALSE(present);
                EXPECT_TRUE(std::filesystem::exists(history));
                break;
            case Holds::kDeleted:
                ASSERT_TRUE(present);
                EXPECT_TRUE(after->IsDeleted());
                break;
            default:
                ASSERT_TRUE(present);
                EXPECT_FALSE(after->IsDeleted());
                EXPECT_EQ(ReadFile(after->GetSaveFilePath().ToStdString()),
                          holds == Holds::kLocal ? localBytes : onlineBytes);
            }
        };
        expectOnline(c.onlineAfter);
        expectLocal(c.localAfter);
        hv::common::SharedPtr<SavegameItem> moved;
        // Asked for in every case, not just the conflict, so that a save moved to a new slot
        // without need fails the test too.
        EXPECT_EQ(here.fs.GetSavegame(productId, 2, moved), c.reslotted);
        if (c.reslotted) {
            // The local version, renamed as restored, went up under the new slot.
            EXPECT_NE(ReadFile(moved->GetSaveFilePath().ToStdString()), onlineBytes);
            // The moved save was renamed and no longer equals localBytes, so the online copy is
            // compared with the moved file's own digest.
            EXPECT_EQ(Online(sync, productId, 2), moved->GetMd5Hex().ToStdString());
        }
        // The real listing does contain a readable entry for this slot, so a normal run would no
        // longer be the case under test.
        if (c.remote == Remote::kUnreadable)
            continue;

        // A second run finds nothing to move, confirms what the first sent
        // or fetched, and lets removals mirrored online go to history.
        ASSERT_TRUE(sync.Sync(productId));
        expectOnline(c.onlineAfter);
        // The first run sends the marker but keeps the local slot. Only when the next listing
        // shows the marker is the removal known to have arrived, and the slot can go to history.
        expectLocal(c.localAfter == Holds::kDeleted ? Holds::kHistory : c.localAfter);
        RemoteListing listing;
        ASSERT_TRUE(sync.GetRemoteSavegames(listing));
        // Covers slot 1 and, after a conflict, the new slot 2. Any slot still in the store must
        // now carry the time from the listing and no mark, which shows that a third run would have
        // nothing to send.
        for (uint32_t savegameId = 1; savegameId <= 2; ++savegameId) {
            hv::common::SharedPtr<SavegameItem> after;
            if (!here.fs.GetSavegame(productId, savegameId, after))
                continue;
            const RemoteMetadata* entry = Entry(listing, productId, savegameId);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(after->GetTimestamp(), entry->timestamp) << savegameId;
            EXPECT_FALSE(after->IsMarkedForUpload()) << savegameId;
        }
    }
}

// Hashing side by side answers what each slot's own hash answers, a slot
// without its save file and a slot left out included, for fewer slots than
// threads and more.
TEST_F(SavegameSyncTest, SaveFilesHashedSideBySideMatchTheirOwnHashes)
{
    Machine here(installed);
    hv::common::HybridArray<hv::common::SharedPtr<SavegameItem>> slots;
    // One slot more than three full rounds of the threads, so the work does not divide evenly. The
    // slots differ in length and need different times to hash, which would show results stored in
    // order of completion. The test uses index 4, so at least five slots are needed, that is two
    // threads or more.
    for (uint32_t id = 1; id <= 3 * KestoSaveGameSynchronizer::kHashThreads + 1; ++id)
        slots.Add(SlotIn(here.fs, 400, id, SaveBytes(std::string(id * 1000, static_cast<char>('a' + id % 26)))));
    // Removed without a refresh of the item. Both ways of hashing still have to agree, and the
    // result for the slot is an empty string, not a failure of the whole call.
    std::filesystem::remove(slots[4]->GetSaveFilePath().ToStdString());
    // No slots, one slot, the first five with the missing file as the last of them, and the whole
    // set.
    for (const uint32_t count : {0u, 1u, 5u, slots.Count()}) {
        SCOPED_TRACE(count);
        hv::common::HybridArray<hv::common::SharedPtr<SavegameItem>> some;
        for (uint32_t i = 0; i < count; ++i)
            some.Add(slots[i]);
        hv::common::HybridArray<String> md5s;
        KestoSaveGameSynchronizer::HashSaveFiles(some, md5s);
        ASSERT_EQ(md5s.Count(), count);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(md5s[i], some[i]->GetMd5Hex()) << i;
    }
    hv::common::HybridArray<String> md5s;
    KestoSaveGameSynchronizer::HashSaveFiles(slots, md5s);
    EXPECT_TRUE(md5s[4].IsEmpty());
    EXPECT_EQ(md5s[0].ToStdString(), Md5Of(ReadFile(slots[0]->GetSaveFilePath().ToStdString())));
    // A slot left out keeps its place, with no hash.
    hv::common::HybridArray<hv::common::SharedPtr<SavegameItem>> gapped;
    gapped.Add(hv::common::SharedPtr<SavegameItem>());
    gapped.Add(slots[0]);
    // The array still holds the results of the full run, so the count of 2 also shows that old
    // results are replaced and not added to.
    KestoSaveGameSynchronizer::HashSaveFiles(gapped, md5s);
    ASSERT_EQ(md5s.Count(), 2u);
    EXPECT_TRUE(md5s[0].IsEmpty());
    EXPECT_EQ(md5s[1], slots[0]->GetMd5Hex());
}

// The confirmation pass records the listing's time on every unconfirmed
// slot whose content the listing shows, more slots than go in place at
// once included, and leaves the rest and no temporary behind. A slot
// listed twice is judged by each entry as it is then; one not in the
// store is passed over.
TEST_F(SavegameSyncTest, ConfirmationRecordsTheTimeOfEveryMatchingSlot)
{
    Machine here(installed);
    constexpr uint32_t kSlots = 140;
    RemoteListing listing;
    // One element more than there are slots, so that the id serves as the index and element 0
    // stays unused.
    std::vector<bool> markedBefore(kSlots + 1);
    for (uint32_t id = 1; id <= kSlots; ++id) {
        const std::string bytes = SaveBytes("slot " + std::to_string(id));
        const auto slot = SlotIn(here.fs, 400, id, bytes);
        // The uploaded MD5 waits in the extended metadata.
        if (id % 10 == 0) {
            // Every tenth slot is in the state that an upload leaves behind. Together with the
            // wrong content of every seventh slot this gives four combinations: 1 is plain, 10
            // uploaded, 7 mismatched, and 70 both.
            ASSERT_TRUE(slot->MarkUploaded());
        }
        markedBefore[id] = slot->IsMarkedForUpload();
        RemoteMetadata entry;
        entry.productId = 400;
        entry.savegameId = id;
        // A different time for each slot, so a time recorded on the wrong slot would be noticed.
        entry.timestamp = 130000000000000000ull + id;
        entry.size = static_cast<uint32_t>(bytes.size());
        // Every seventh slot holds other content online.
        entry.md5 = String(id % 7 == 0 ? Md5Of("other") : Md5Of(bytes));
        listing.entries.Add(entry);
    }
    const std::string twiceBytes = SaveBytes("listed twice");
    SlotIn(here.fs, 400, kSlots + 1, twiceBytes);
    // The entry that does not match comes first and has the later time. The slot must skip it and
    // take the time of the second entry, so neither stopping at the first entry nor choosing the
    // latest time would pass.
    for (const std::string& online : {std::string("other"), twiceBytes}) {
        RemoteMetadata entry;
        entry.productId = 400;
        entry.savegameId = kSlots + 1;
        entry.timestamp = online == twiceBytes ? 140000000000000000ull : 150000000000000000ull;
        entry.size = static_cast<uint32_t>(online.size());
        entry.md5 = String(Md5Of(online));
        listing.entries.Add(entry);
    }
    RemoteMetadata absent = listing.entries[0];
    // The content matches slot 1, but the store has no slot of this id. The pass must go by the id
    // and must not create the slot.
    absent.savegameId = kSlots + 2;
    listing.entries.Add(absent);
    KestoSaveGameSynchronizer::ConfirmSyncedSaves(here.fs, listing);
    hv::common::SharedPtr<SavegameItem> twice;
    ASSERT_TRUE(here.fs.GetSavegame(400, kSlots + 1, twice));
    EXPECT_EQ(twice->GetTimestamp(), 140000000000000000ull);
    hv::common::SharedPtr<SavegameItem> none;
    EXPECT_FALSE(here.fs.GetSavegame(400, kSlots + 2, none));
    for (uint32_t id = 1; id <= kSlots; ++id) {
        SCOPED_TRACE(id);
        hv::common::SharedPtr<SavegameItem> after;
        ASSERT_TRUE(here.fs.GetSavegame(400, id, after));
        // Slot 10 is confirmed, so it gets its time and loses mark and uploaded MD5. Slot 70 was
        // uploaded too, but the listing shows other content, so its time stays 0 and both mark and
        // MD5 remain.
        const bool confirmed = id % 7 != 0;
        EXPECT_EQ(after->GetTimestamp(), confirmed ? 130000000000000000ull + id : 0u);
        EXPECT_EQ(after->IsMarkedForUpload(), !confirmed && markedBefore[id]);
        EXPECT_EQ(after->GetExtendedMetadata().IsEmpty(), confirmed || id % 10 != 0);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(here.folder.Path()))
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

// A run that cannot start leaves the store and the storage alone.
TEST_F(SavegameSyncTest, RunsThatCannotStartChangeNothing)
{
    Machine here(installed);
    const auto slot = SlotIn(here.fs, 300, 1, SaveBytes("kept"));
    slot->MarkForUpload(true);
    hv::common::testing::TempFolder overridesFolder;
    const hv::common::SharedPtr<DebugOverrides> overrides(
        new DebugOverrides(String(overridesFolder.Path() + "overrides.yml")));
    overrides->SetEnabled(true);
    const auto owner = Synchronizer(hv::common::SharedPtr<StorageAccessSource>(source), here.session, installed,
                                    overrides);
    hv::common::testing::LogCapture log;

    overrides->SetBool(KestoSaveGameSynchronizer::kOverrideSkip, true);
    // A skipped run counts as a success, while the simulated failure below does not. The empty
    // list of operations further down covers both: neither may even ask for access.
    EXPECT_TRUE(owner->Sync(300));
    overrides->SetBool(KestoSaveGameSynchronizer::kOverrideSkip, false);
    overrides->SetBool(KestoSaveGameSynchronizer::kOverrideSimulateFailure, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(owner->Sync(300));
    // The simulated failure is not immediate, and the run has to last at least half a second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_NE(log.All().find("Simulating savegamesync failure"), std::string::npos);
    overrides->SetBool(KestoSaveGameSynchronizer::kOverrideSimulateFailure, false);
    EXPECT_TRUE(source->operations.empty());

    // An error document is no empty storage: nothing goes up over it.
    source->bucket = "nobucket";
    EXPECT_FALSE(owner->Sync(300));
    EXPECT_NE(log.All().find("Failed to download savegamelist"), std::string::npos);
    source->bucket = "saves";
    // The bucket is right again, but access to the listing itself is refused, so this run fails
    // one step earlier than the one before it.
    source->refuseOperation = kStorageList;
    EXPECT_FALSE(owner->Sync(300));
    source->refuseOperation = 0;
    // Several runs have been tried by now, and listings are all they may have asked for. Any other
    // operation would mean that a run went on without knowing what is online.
    for (const StorageOperation operation : source->operations)
        EXPECT_EQ(operation, kStorageList);

    // Nobody signed in: no store root, no request.
    here.session->LogOut();
    // The count is taken before the run, since the earlier runs have already left their list
    // requests in it.
    const size_t asked = source->operations.size();
    EXPECT_FALSE(owner->Sync(300));
    EXPECT_EQ(source->operations.size(), asked);
    EXPECT_TRUE(slot->IsMarkedForUpload());
    // Listing needs only the access source, so the storage can still be checked through the same
    // synchronizer after the logout.
    EXPECT_EQ(Online(*owner, 300, 1), "");
}

// A transfer that cannot start gives the run up at once; the jobs a worker
// had taken finish on their own, those still queued are released, and
// whatever arrived online is whole.
TEST_F(SavegameSyncTest, GivenUpRunLeavesItsStartedTransfersToFinish)
{
    // Puts slot 99 online, which the machine under test does not have. Its run therefore has to
    // start a download, and that is the transfer refused below.
    Machine other(installed);
    const auto seeder = Synchronizer(hv::common::SharedPtr<StorageAccessSource>(source));
    {
        SavegameTransferQueue queue{installed};
        ASSERT_EQ(seeder->StartUpload(SlotIn(other.fs, 301, 99, SaveBytes("online")), queue),
                  KestoSaveGameSynchronizer::kUploadQueued);
        queue.WaitForAll();
    }
    Machine here(installed);
    for (uint32_t id = 1; id <= 12; ++id)
        SlotIn(here.fs, 301, id, SaveBytes("local " + std::to_string(id)))->MarkForUpload(true);
    const auto owner = Synchronizer(hv::common::SharedPtr<StorageAccessSource>(source), here.session, installed,
                                    hv::common::SharedPtr<DebugOverrides>());
    // On a busy machine the run could be given up before any worker took a
    // job: the refusal waits until one upload has gone up.
    source->beforeRefusing = [&] {
        EXPECT_TRUE(qeltest::PollFor([&] {
            RemoteListing listing;
            if (!seeder->GetRemoteSavegames(listing))
                return false;
            for (const RemoteMetadata& entry : listing.entries)
                if (entry.productId == 301 && entry.savegameId != 99)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        }));
    };
    source->refuseOperation = kStorageFetch;
    EXPECT_FALSE(owner->Sync(301));
    source->refuseOperation = 0;
    // The callback refers to locals of this test and is not needed after the run, so it is taken
    // off again.
    source->beforeRefusing = nullptr;
    hv::common::SharedPtr<SavegameItem> missing;
    // The refused download must not leave an empty slot behind.
    EXPECT_FALSE(here.fs.GetSavegame(301, 99, missing));
    uint32_t seen = 0;
    uint32_t steady = 0;
    // No queue is at hand to wait for, so the test watches the storage until it settles: some
    // upload is there and the count has stayed the same for three polls in a row. Counts of 5, 8,
    // 8, 8, 8 give steady values of 0, 0, 1, 2, 3 and end the wait at the fifth poll.
    EXPECT_TRUE(qeltest::PollFor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RemoteListing listing;
        if (!owner->GetRemoteSavegames(listing))
            return false;
        uint32_t uploaded = 0;
        for (const RemoteMetadata& entry : listing.entries) {
            if (entry.productId != 301 || entry.savegameId == 99)
                continue;
            hv::common::SharedPtr<SavegameItem> item;
            EXPECT_TRUE(here.fs.GetSavegame(301, entry.savegameId, item));
            if (item) {
                // Checked on every poll, so an object that is only partly there would be caught
                // even while transfers are still under way.
                EXPECT_EQ(entry.md5, item->GetMd5Hex());
            }
            ++uploaded;
        }
        steady = uploaded == seen ? steady + 1 : 0;
        seen = uploaded;
        return uploaded > 0 && steady >= 3;
    }));
}

// A conflicting save moves to a slot that nobody holds: not one on disk,
// not one online, not one whose online entry could not be read.
TEST_F(SavegameSyncTest, ReslottedSaveAvoidsEverySlotInUse)
{
    const auto conflicting = SlotIn(fs, 302, 1, SaveBytes("conflict"));
    // Leaves a gap at 2 on disk. Looking at the disk alone, slot 2 would seem free, but the
    // listing below has it in use.
    SlotIn(fs, 302, 3, SaveBytes("on disk"));
    RemoteListing listing;
    RemoteMetadata online;
    online.productId = 302;
    online.savegameId = 2;
    listing.entries.Add(online);
    listing.unparsed.Add(SavegameKey{302, 4});
    hv::common::HybridArray<KestoSaveGameSynchronizer::SavegamePair> pairs;
    KestoSaveGameSynchronizer::PairSavegames(fs, listing, 302, pairs);
    // Slots 1 and 3 come from the disk and slot 2 from the listing. Slot 4 forms no pair because
    // its entry was not readable, and for that reason the used slots are collected from the
    // listing as well as from the pairs.
    ASSERT_EQ(pairs.Count(), 3u);
    KestoSaveGameSynchronizer::UsedSlots used;
    KestoSaveGameSynchronizer::CollectUsedSlots(pairs, listing, used);
    const auto moved = KestoSaveGameSynchronizer::ReslotLocalSave(fs, used, 302, 1);
    ASSERT_TRUE(moved);
    // With 1 and 3 on disk, 2 online and 4 unreadable, 5 is the first id that nobody holds. Moving
    // to 4 could overwrite an online save that the listing failed to describe.
    EXPECT_EQ(moved->GetSavegameId(), 5u);
}

}  // namespace
}  // namespace launcher::controllers
