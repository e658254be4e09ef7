/*
 * Tests patching of a folder from signed, compressed files served over HTTPS, and the internet
 * reachability check, against a local nginx with a certificate from a test authority. The first
 * tests call the list parser and the signature check directly. The others write a publication to a
 * server folder, run the downloader on a temporary live folder, wait for its model to end, and
 * then compare files, result and log. The server and authority are shared by a suite, while each
 * test has its own server folder and live folder. Files already on disk carry over from one run to
 * the next within a test, so the order of the steps there matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hv/clientbox/SSLFilter.h"
#include "hv/clientbox/SocketFactory.h"
#include "hv/common/Logger.h"
#include "hv/common/String.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/NetworkTester.h"
#include "launcher/controllers/PatchDownloader.h"
#include "launcher/models/PatchModel.h"
#include "log_capture.h"
#include "temp_folder.h"
#include "testing/PollFor.h"
#include "testing/net/NginxServer.h"
#include "testing/net/PatchFolder.h"
#include "testing/net/TestAuthority.h"

namespace launcher::controllers {
namespace {

using hv::common::SharedPtr;
using hv::common::String;
using models::PatchModel;
using qeltest::PatchFile;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. Comparing with non-empty content
// therefore also proves that the file exists, but for an empty file a test has to ask fs::exists
// as well.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the parent folders first, because ofstream does not. The stream is a temporary that
// closes at the end of its statement, so the bytes are written out before a run can look at the
// file.
void Write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Searches the captured text as a whole, so it tells that a line was logged but not how often or
// in what order. The capture has to be constructed before the run it is asked about.
bool HasLine(const hv::common::testing::LogCapture& log, const std::string& part)
{
    return log.All().find(part) != std::string::npos;
}

TEST(PatchFilelistTest, ListsParseWhateverTheirSpacingAndLineEnds)
{
    struct Case {
        const char* what;
        const char* text;
        // The rows expected after blank lines are dropped: the second text has five lines' worth
        // of text but only two entries.
        uint32_t rows;
    };
    const Case cases[] = {
        {"trailing line feed", "aa 1 a.bin\nbb 2 data/b.bin\n", 2},
        {"blank lines", "\naa 1 a.bin\n\n\nbb 2 b.bin", 2},
        {"carriage returns", "aa 1 a.bin\r\nbb 2 b.bin\r\n", 2},
        {"runs of spaces", "aa   1  a.bin\n", 1},
    };
    for (const Case& c : cases) {
        // A list of its own for each case keeps the count free of rows from the case before.
        PatchDownloader::FileList rows;
        ASSERT_TRUE(PatchDownloader::ParseFilelist(String(c.text), rows)) << c.what;
        // Fatal, because the checks below index the first row.
        ASSERT_EQ(rows.Count(), c.rows) << c.what;
        EXPECT_EQ(rows[0].file.ToStdString(), "a.bin") << c.what;
        EXPECT_EQ(rows[0].size, 1u) << c.what;
        // The digest "aa" is much shorter than an MD5 and still parses: a malformed digest is not
        // the parser's concern, it would simply match no file.
        EXPECT_EQ(rows[0].md5.ToStdString(), "aa") << c.what;
    }
    // A space would make a fourth field, so a path cannot contain one. A list without a single row
    // is an error, not an empty patch.
    PatchDownloader::FileList rows;
    EXPECT_FALSE(PatchDownloader::ParseFilelist(String("aa 1 a b\n"), rows)) << "a path with a space";
    EXPECT_FALSE(PatchDownloader::ParseFilelist(String("\n\n"), rows)) << "no lines";
}

TEST(PatchFilelistTest, PathsThatCouldLeaveTheirFolderFailTheWholeList)
{
    // Covers absolute paths, parent steps, empty and "." components, a trailing slash,
    // backslashes, colons and control characters. The literal with \x01 is split because the b
    // after it would otherwise be read as another hex digit.
    const char* refused[] = {"/etc/passwd", "../up", "a/../../b", "a//b", "./a", "a/.", "a/", "a\\b", "c:a",
                             "a\x01" "b", "a\x7f"};
    for (const char* path : refused) {
        PatchDownloader::FileList rows;
        // The bad path comes second, after a row that is fine by itself, so a parser that merely
        // skipped bad rows would return true and fail here.
        const std::string list = std::string("aa 1 ok.bin\naa 1 ") + path + "\n";
        EXPECT_FALSE(PatchDownloader::ParseFilelist(String(list), rows)) << path;
    }
    PatchDownloader::FileList rows;
    // Only a component that is exactly "." or ".." is refused. A name that starts with a dot or
    // has two dots inside it passes.
    EXPECT_TRUE(PatchDownloader::ParseFilelist(String("aa 1 data/sub/.hidden..name\n"), rows));
}

TEST(PatchFilelistTest, VersionFoldersArePaddedToFourDigits)
{
    EXPECT_EQ(PatchDownloader::VersionFolder(7).ToStdString(), "0007");
    EXPECT_EQ(PatchDownloader::VersionFolder(123).ToStdString(), "0123");
    // Four digits is a minimum width: a longer number is kept whole, not cut.
    EXPECT_EQ(PatchDownloader::VersionFolder(12345).ToStdString(), "12345");
}

TEST(PatchFilelistTest, SignatureBindsTheListToItsVersionAndKey)
{
    const PatchDownloader::PublicKey key = PatchDownloader::LauncherSigningKey();
    // All the publications in these tests are signed from the test seed by default, so without
    // this match the runs that expect success would fail at the signature.
    EXPECT_EQ(key, qeltest::PublicKeyOf(qeltest::PatchTestSeed())) << "the test tool signs with the launcher's key";
    const std::string list = "aa 1 a.bin\n";
    // The signed message is the version folder, a line feed and then the list. The same list and
    // signature checked as "0004" give another message, which is why a replay does not verify.
    const std::string signature = qeltest::SignEd25519(qeltest::PatchTestSeed(), "0003\n" + list);
    EXPECT_TRUE(PatchDownloader::VerifyFilelist(String("0003"), list, signature, key));
    EXPECT_FALSE(PatchDownloader::VerifyFilelist(String("0004"), list, signature, key)) << "replayed as 4";
    EXPECT_FALSE(PatchDownloader::VerifyFilelist(String("0003"), "ab 1 a.bin\n", signature, key)) << "changed";
    // Dropping the first byte leaves a signature one byte short, which has to give false like any
    // other mismatch.
    EXPECT_FALSE(PatchDownloader::VerifyFilelist(String("0003"), list, signature.substr(1), key)) << "short";
    EXPECT_FALSE(PatchDownloader::VerifyFilelist(String("0003"), list, "", key)) << "unsigned";
    qeltest::PatchSeed other = qeltest::PatchTestSeed();
    // One flipped bit in the seed yields a different key pair, so the signature is well formed but
    // belongs to another key.
    other[0] ^= 1;
    EXPECT_FALSE(PatchDownloader::VerifyFilelist(String("0003"), list, qeltest::SignEd25519(other, "0003\n" + list),
                                                 key))
        << "another key";
}

// nginx over TLS with a test authority; each test publishes below a folder
// of its own and patches a temporary folder.
class PatcherTest : public ::testing::Test {
public:
    // Runs once for each suite. The suite derived from this fixture inherits it and gets a server
    // and an authority of its own, assigned to the same static pointers.
    static void SetUpTestSuite()
    {
        // Requests go to the loopback address, so a proxy configured on the machine must not come
        // between.
        hv::clientbox::ProxySettings none;
        none.type = hv::clientbox::ProxySettings::kNone;
        hv::clientbox::SocketFactory::GetInstance().SetProxySettings(none);
        s_authority = new qeltest::TestAuthority();
        const qeltest::TestCertificate certificate = s_authority->Issue("patches", {"127.0.0.1"});
        qeltest::NginxOptions options;
        options.certFile = certificate.certFile;
        options.keyFile = certificate.keyFile;
        s_nginx = new qeltest::NginxServer(options);
    }
    static void TearDownTestSuite()
    {
        // The server goes first, since it was started with certificate files that came from the
        // authority.
        delete s_nginx;
        delete s_authority;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start is reported once with its own error.
        ASSERT_TRUE(s_nginx->Valid()) << s_nginx->Error();
        // Debug lines are let through for the tests that search the log. TearDown sets the level
        // back to info.
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogDebug);
        // Makes the test authority the trust root of the default client. This is done for each
        // test because TearDown clears it and one test puts another authority in its place.
        hv::clientbox::SSLCredentials::SetDefaultClient(
            hv::clientbox::SSLCredentials::CreateClient(String(s_authority->CaFile())));
        // The counter lives as long as the process and is shared with the derived fixture, so
        // folder names t1, t2 and so on do not repeat within a run of the program.
        static int counter = 0;
        m_name = "t" + std::to_string(++counter);
        // The same name appears in BaseUrl, which is how a file written to this folder becomes
        // reachable below that URL.
        m_server = s_nginx->Root() + "/" + m_name;
        fs::create_directories(m_server);
        // Ends in a slash because the tests append relative paths by plain concatenation.
        m_live = m_folder.Path() + "live/";
        fs::create_directories(m_live);
    }
    void TearDown() override
    {
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogInfo);
        hv::clientbox::SSLCredentials::SetDefaultClient(hv::clientbox::SSLCredentialsPtr());
    }

    std::string BaseUrl() const
    {
        return "https://127.0.0.1:" + std::to_string(s_nginx->TlsPort()) + "/" + m_name + "/";
    }

    // Settings for patching in place: the download folder is the live folder, so verified files go
    // live while the run is still going on. Version 0 requests none in particular and leaves the
    // choice to latest.txt.
    PatchDownloader::Settings Product(uint32_t version = 0) const
    {
        PatchDownloader::Settings settings;
        settings.installedFiles = m_installed;
        settings.baseUrl = String(BaseUrl());
        settings.liveFolder = String(m_live);
        settings.downloadFolder = String(m_live);
        settings.requestedVersion = version;
        return settings;
    }
    // Settings with a separate download folder. Files gather in patchtemp and move live only once
    // all of them are there, so a failed run leaves the live files untouched.
    PatchDownloader::Settings Launcher(uint32_t version = 0) const
    {
        PatchDownloader::Settings settings = Product(version);
        settings.downloadFolder = String(m_live + "patchtemp/");
        return settings;
    }

    // Runs one patch to its end and returns the type it ended with. Downloader and model are new
    // each time, so a second call learns of the first from what it left on disk.
    PatchModel::PatchType Run(const PatchDownloader::Settings& settings)
    {
        const SharedPtr<PatchDownloader> patcher(new PatchDownloader(settings));
        const SharedPtr<PatchModel> model(new PatchModel());
        patcher->Patch(model);
        // Failed and up-to-date runs also have to bring progress to 1, or this wait times out. A
        // timeout is recorded as a failure and the type reached so far is still returned.
        EXPECT_TRUE(qeltest::PollFor([&] { return model->HasEnded() && model->GetProgress() == 1.0f; },
                                     std::chrono::seconds(60)));
        m_lastModel = model;
        return model->GetPatchType();
    }

    // With latest set, a run that requests no version finds this one. Passing false leaves alone a
    // latest.txt the test has written itself.
    void Publish(uint32_t version, const std::vector<PatchFile>& files, bool latest = true) const
    {
        ASSERT_TRUE(qeltest::WritePatchVersion(m_server, version, files, latest));
    }
    // The path is relative to this test's server folder. Writing single files makes publications
    // whose parts disagree with each other.
    void PublishRaw(const std::string& relative, const std::string& bytes) const
    {
        ASSERT_TRUE(qeltest::WritePatchServerFile(m_server, relative, bytes));
    }
    // A list of the test's own choosing, signed as the given version.
    void PublishList(uint32_t version, const std::string& list) const
    {
        // The signature is valid for whatever the list says, so tests with a bad path, size or
        // digest get past the signature check and reach the one they are about.
        const std::string folder = qeltest::PatchVersionFolder(version);
        PublishRaw(folder + "/filelist.txt", list);
        PublishRaw(folder + "/filelist.txt.sig", qeltest::SignEd25519(qeltest::PatchTestSeed(), folder + "\n" + list));
    }

    static qeltest::TestAuthority* s_authority;
    static qeltest::NginxServer* s_nginx;
    hv::common::testing::TempFolder m_folder;
    // Made anew for each test and handed to every settings object from Product, so the runs of one
    // test share it.
    SharedPtr<InstalledFiles> m_installed{new InstalledFiles(SharedPtr<Configuration>(new Configuration()))};
    SharedPtr<PatchModel> m_lastModel;
    std::string m_name;
    std::string m_server;
    std::string m_live;
};

qeltest::TestAuthority* PatcherTest::s_authority = nullptr;
qeltest::NginxServer* PatcherTest::s_nginx = nullptr;

// The first file has 70003 bytes, the second needs a subfolder and the third has to become
// executable. Other tests use index 0 as game.pak, so keep it first.
const std::vector<PatchFile> kVersion3 = {
    {"game.pak", std::string(70000, 'g') + "end"},
    {"data/levels/one.lvl", "level one"},
    {"CorvaneGameLauncher", "#!/bin/sh\necho new\n"},
};

TEST_F(PatcherTest, ProductFilesArePatchedInPlaceAndThenUpToDate)
{
    Write(m_live + "game.pak", "old");
    // An installed version below the published 3 makes this run an upgrade.
    Write(m_live + "version.txt", "2\n");
    Publish(3, kVersion3);
    EXPECT_EQ(Run(Product()), PatchModel::kPatched);
    for (const PatchFile& file : kVersion3)
        EXPECT_EQ(Read(m_live + file.path), file.bytes) << file.path;
    // The mask keeps only the read, write and execute bits, so the comparison with 0755 ignores
    // set-id and sticky bits.
    EXPECT_EQ(fs::status(m_live + "CorvaneGameLauncher").permissions() & fs::perms::all,
              fs::perms(0755));
    // Names ending in .z, _tmp or _old belong to steps along the way, and none of them may outlast
    // a successful run.
    for (const auto& entry : fs::recursive_directory_iterator(m_live)) {
        const std::string name = entry.path().string();
        EXPECT_FALSE(name.ends_with(".z") || name.ends_with("_tmp") || name.ends_with("_old")) << name;
    }

    hv::common::testing::LogCapture log;
    // The capture starts after the first run, so a download line found in it can only come from
    // this second one.
    EXPECT_EQ(Run(Product()), PatchModel::kUpToDate);
    EXPECT_FALSE(HasLine(log, "Downloading updated file")) << log.All();
}

TEST_F(PatcherTest, LauncherFilesArriveInTheDownloadFolderAndMoveLiveTogether)
{
    Write(m_live + "CorvaneGameLauncher", "old launcher");
    Publish(3, kVersion3);
    EXPECT_EQ(Run(Launcher()), PatchModel::kPatched);
    for (const PatchFile& file : kVersion3)
        EXPECT_EQ(Read(m_live + file.path), file.bytes) << file.path;
    // The download folder has to go as well: a leftover would be picked up by the next run as
    // files already downloaded.
    EXPECT_FALSE(fs::exists(m_live + "patchtemp"));
}

TEST_F(PatcherTest, AFileFinishedByAnEarlierRunIsNotFetchedAgain)
{
    Publish(3, kVersion3);
    // Stands in for an interrupted run: the file is complete in the download folder but not yet
    // live.
    Write(m_live + "patchtemp/game.pak", kVersion3[0].bytes);
    hv::common::testing::LogCapture log;
    EXPECT_EQ(Run(Launcher()), PatchModel::kPatched);
    EXPECT_TRUE(HasLine(log, "Skipping already downloaded file with correct md5")) << log.All();
    // A skipped file still takes part in the move, so it has to be live at the end like the
    // fetched ones.
    EXPECT_EQ(Read(m_live + "game.pak"), kVersion3[0].bytes);
}

TEST_F(PatcherTest, DigestsCompareWithoutRegardToCase)
{
    const std::vector<PatchFile> files = {{"a.bin", "alpha"}, {"b.bin", "beta"}};
    std::string list;
    // A row is digest, size and path, separated by spaces. Only the digest is turned to upper case
    // here.
    for (const PatchFile& file : files)
        list += String(qeltest::Md5Hex(file.bytes)).ToUpper().ToStdString() + " " +
                std::to_string(file.bytes.size()) + " " + file.path + "\n";
    PublishList(3, list);
    PublishRaw("0003/a.bin.z", qeltest::ZlibCompress("alpha"));
    PublishRaw("0003/b.bin.z", qeltest::ZlibCompress("beta"));
    // This file is already current, while b.bin is missing, so the run has work to do and still
    // ends as patched.
    Write(m_live + "a.bin", "alpha");
    hv::common::testing::LogCapture log;
    // The version is requested outright because PublishList writes no latest.txt.
    EXPECT_EQ(Run(Product(3)), PatchModel::kPatched);
    EXPECT_EQ(Read(m_live + "b.bin"), "beta");
    // Looks for the full URL of a.bin, because fetching b.bin logs a line with the same beginning.
    EXPECT_EQ(log.All().find("Downloading updated file: " + BaseUrl() + "0003/a.bin.z"), std::string::npos)
        << "the current file was fetched again";
}

// Verified files wait to go in place together; whatever ends the run, each
// of them is live by its end, and a list naming a file twice installs it.
TEST_F(PatcherTest, FilesWaitingToGoInPlaceAllArriveWhateverEndsTheRun)
{
    const std::string good = "good content";
    std::vector<PatchFile> many;
    // The count has to stay above what one commit takes, or the first case no longer covers a
    // second batch.
    for (int i = 0; i < 140; ++i)
        many.push_back({"many/f" + std::to_string(i), "file " + std::to_string(i)});
    // The last member is what has to be live after the run, for failed runs too: files verified
    // before the failure have arrived, and the failing one keeps its old content.
    const struct {
        const char* what;
        std::function<void(PatcherTest&)> publish;
        PatchModel::PatchType result;
        std::vector<PatchFile> live;
    } cases[] = {
        {"more files than one commit takes", [&](PatcherTest& t) { t.Publish(3, many); }, PatchModel::kPatched,
         many},
        {"one file named twice",
         [&](PatcherTest& t) {
             const std::string row = qeltest::Md5Hex(good) + " " + std::to_string(good.size()) + " game.pak\n";
             t.PublishRaw("latest.txt", "3");
             // Both rows have the same digest and size, so the second asks for exactly what the
             // first has just put on its way.
             t.PublishList(3, row + row);
             t.PublishRaw("0003/game.pak.z", qeltest::ZlibCompress(good));
         },
         PatchModel::kPatched, {{"game.pak", good}}},
        {"a later file fails its digest",
         [&](PatcherTest& t) {
             t.PublishRaw("latest.txt", "3");
             // The failing file is listed last, so one.bin and two.bin are already verified and
             // waiting when the run fails.
             t.PublishList(3, qeltest::Md5Hex("one") + " 3 one.bin\n" + qeltest::Md5Hex("two") + " 3 two.bin\n" +
                                  qeltest::Md5Hex(good) + " " + std::to_string(good.size()) + " game.pak\n");
             t.PublishRaw("0003/one.bin.z", qeltest::ZlibCompress("one"));
             t.PublishRaw("0003/two.bin.z", qeltest::ZlibCompress("two"));
             // Both "evil content" and "good content" are 12 bytes long, so the size in the list
             // matches and only the digest can give the file away.
             t.PublishRaw("0003/game.pak.z", qeltest::ZlibCompress("evil content"));
         },
         PatchModel::kFailed, {{"one.bin", "one"}, {"two.bin", "two"}, {"game.pak", "old content"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so both folders are emptied to keep files and version marks
        // of one case out of the next. The Write below creates the live folder again.
        fs::remove_all(m_server);
        fs::remove_all(m_live);
        fs::create_directories(m_server);
        Write(m_live + "game.pak", "old content");
        c.publish(*this);
        EXPECT_EQ(Run(Product()), c.result);
        for (const PatchFile& file : c.live)
            EXPECT_EQ(Read(m_live + file.path), file.bytes) << file.path;
        for (const auto& entry : fs::recursive_directory_iterator(m_live)) {
            const std::string name = entry.path().string();
            EXPECT_FALSE(name.ends_with("_old")) << name;
            // A failed run may leave a temporary behind, so _tmp names are checked only after
            // success. Names ending in _old are ruled out for both.
            if (c.result == PatchModel::kPatched) {
                EXPECT_FALSE(name.ends_with("_tmp")) << name;
            }
        }
    }
}

// Fetching the next file while the current one is finished leaves what
// fetching each in its turn leaves: the same files, the same outcome, the
// same steps in the log, and a progress that never goes back.
TEST_F(PatcherTest, FetchingAheadEndsLikeFetchingEachFileInItsTurn)
{
    std::vector<PatchFile> many;
    // The 24 files are spread over three folders and grow with i: f0 is the single byte "0", f23
    // has 23 * 997 + 2 = 22933 bytes. Small and larger downloads thus overlap in different ways.
    for (int i = 0; i < 24; ++i)
        many.push_back({"pack" + std::to_string(i % 3) + "/f" + std::to_string(i),
                        std::string(static_cast<size_t>(i) * 997, static_cast<char>('a' + i)) + std::to_string(i)});
    const auto row = [](const std::string& bytes, const std::string& path) {
        return qeltest::Md5Hex(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
    };
    // "one", "two" and "three" listed; the second published as given, or
    // not at all.
    const auto threeFiles = [&](const char* second) {
        // The row helper outlives the cases and can be captured by reference. The parameter is
        // gone once threeFiles returns, so it has to be captured by value.
        return [&row, second](PatcherTest& t) {
            t.PublishRaw("latest.txt", "3");
            t.PublishList(3, row("one", "one.bin") + row("two", "two.bin") + row("three", "three.bin"));
            t.PublishRaw("0003/one.bin.z", qeltest::ZlibCompress("one"));
            // With nullptr the signed list still names two.bin but the server has no such file, so
            // the failure comes from the fetch and not from the content.
            if (second != nullptr)
                t.PublishRaw("0003/two.bin.z", qeltest::ZlibCompress(second));
            t.PublishRaw("0003/three.bin.z", qeltest::ZlibCompress("three"));
        };
    };
    const struct {
        const char* what;
        bool launcher;
        std::function<void(PatcherTest&)> publish;
        // Left in the folder before the run (relative to the live folder).
        std::vector<PatchFile> before;
        PatchModel::PatchType result;
    } cases[] = {
        {"many files in place", false, [&](PatcherTest& t) { t.Publish(3, many); }, {{"pack1/f4", many[4].bytes}},
         PatchModel::kPatched},
        {"launcher files, one already downloaded", true, [&](PatcherTest& t) { t.Publish(3, many); },
         {{"patchtemp/pack2/f5", many[5].bytes}, {"patchtemp/pack0/f6", "half"}}, PatchModel::kPatched},
        {"a file in the middle fails its digest", false, threeFiles("tampered"), {}, PatchModel::kFailed},
        {"a file in the middle is missing", false, threeFiles(nullptr), {}, PatchModel::kFailed},
        {"names that follow their own temporaries", false,
         [&](PatcherTest& t) {
             t.PublishRaw("latest.txt", "3");
             // The name a.bin_tmp is both a listed file and the temporary name of a.bin, so
             // fetching ahead could overwrite one with the other. The third row wants "third" for
             // a.bin while the server has "first", so the run has to fail there in both modes,
             // before b.bin.
             t.PublishList(3, row("first", "a.bin") + row("first", "a.bin_tmp") + row("third", "a.bin") +
                                  row("fourth", "b.bin"));
             t.PublishRaw("0003/a.bin.z", qeltest::ZlibCompress("first"));
             t.PublishRaw("0003/a.bin_tmp.z", qeltest::ZlibCompress("first"));
             t.PublishRaw("0003/b.bin.z", qeltest::ZlibCompress("fourth"));
         },
         {}, PatchModel::kFailed},
    };
    // Reports arrive on another thread than the test's, hence the lock around the list.
    struct Watcher : hv::common::IntrusivePtrBase<Watcher> {
        std::mutex lock;
        std::vector<float> progress;
        void Progress(float p)
        {
            std::lock_guard<std::mutex> g(lock);
            progress.push_back(p);
        }
    };
    // What a run leaves, with its folder's name taken out.
    struct Outcome {
        PatchModel::PatchType result = PatchModel::kChecking;
        std::map<std::string, std::string> files;
        std::vector<std::string> steps;
        std::vector<std::string> lingering;
    };
    // Performs one run in a folder of its own and collects what it leaves. Everything but the
    // folder's name and fetchAhead is the same for the two runs of a case, so a difference in
    // outcome comes from fetching ahead.
    const auto run = [&](const std::string& folder, bool launcher, bool fetchAhead,
                         const std::vector<PatchFile>& before) {
        SCOPED_TRACE(folder);
        Outcome outcome;
        const std::string live = m_folder.Path() + folder + "/";
        // The folders are reused by the next case, so what the last one left there has to go
        // before the prepared files are written.
        fs::remove_all(live);
        fs::create_directories(live);
        for (const PatchFile& file : before)
            Write(live + file.path, file.bytes);
        PatchDownloader::Settings settings = Product();
        settings.liveFolder = String(live);
        settings.downloadFolder = String(launcher ? live + "patchtemp/" : live);
        settings.fetchAhead = fetchAhead;
        const SharedPtr<PatchDownloader> patcher(new PatchDownloader(settings));
        const SharedPtr<PatchModel> model(new PatchModel());
        const SharedPtr<Watcher> watcher(new Watcher());
        // Subscribed before Patch starts, so the first reports are not missed.
        model->progressChanged.Subscribe(watcher, &Watcher::Progress);
        hv::common::testing::LogCapture log;
        patcher->Patch(model);
        EXPECT_TRUE(qeltest::PollFor([&] { return model->HasEnded() && model->GetProgress() == 1.0f; },
                                     std::chrono::seconds(60)));
        // The model reaches 1 before its signals have been delivered. Without this second wait the
        // last reports could still be missing from the list checked below.
        EXPECT_TRUE(qeltest::PollFor([&] {
            std::lock_guard<std::mutex> g(watcher->lock);
            return !watcher->progress.empty() && watcher->progress.back() == 1.0f;
        }));
        outcome.result = model->GetPatchType();
        // Replaces the live folder's path wherever it occurs, so plain/pack1/f4 and ahead/pack1/f4
        // both become <live>/pack1/f4 and can be compared. The replacement does not contain the
        // searched path, so the loop ends.
        const auto unnamed = [&](std::string text) {
            for (size_t at = text.find(live); at != std::string::npos; at = text.find(live))
                text.replace(at, live.size(), "<live>/");
            return text;
        };
        // Takes in every regular file, so a temporary left by only one of the two modes shows up
        // as a difference.
        for (const auto& entry : fs::recursive_directory_iterator(live))
            if (entry.is_regular_file())
                outcome.files[unnamed(entry.path().string())] = Read(entry.path().string());
        // Keeps just the lines that tell of a step, in their order. The break adds a line once
        // even when it contains two of the phrases.
        for (const auto& line : log.Lines())
            for (const char* step : {"Downloading updated file", "Skipping already", "downloaded ", "Failed",
                                     "MD5 of", "Could not", "Got unexpected"})
                if (line.text.find(step) != std::string::npos) {
                    outcome.steps.push_back(unnamed(line.text));
                    break;
                }
        for (uint32_t k = 0; k < model->lingeringFiles.Count(); ++k)
            outcome.lingering.push_back(unnamed(model->lingeringFiles[k].ToStdString()));
        std::lock_guard<std::mutex> g(watcher->lock);
        // Starts at the second report and compares each with the one before. Equal neighbours are
        // allowed, a step back is not.
        for (size_t k = 1; k < watcher->progress.size(); ++k)
            EXPECT_GE(watcher->progress[k], watcher->progress[k - 1]) << "report " << k;
        return outcome;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_server);
        fs::create_directories(m_server);
        c.publish(*this);
        const Outcome plain = run("plain", c.launcher, false, c.before);
        const Outcome ahead = run("ahead", c.launcher, true, c.before);
        // Only the plain run is held against the table. The other is held against the plain one,
        // so a wrong expectation and a difference between the modes show up as separate failures.
        EXPECT_EQ(plain.result, c.result);
        EXPECT_EQ(ahead.result, plain.result);
        EXPECT_EQ(ahead.files, plain.files);
        EXPECT_EQ(ahead.steps, plain.steps);
        EXPECT_EQ(ahead.lingering, plain.lingering);
    }
}

TEST_F(PatcherTest, APatchOfEmptyFilesCountsAsPatchedAndGoesLive)
{
    // There are no bytes to download in total, so progress cannot come from a share of bytes
    // alone, yet Run waits for it to reach 1.
    Publish(4, {{"empty.cfg", ""}});
    EXPECT_EQ(Run(Launcher()), PatchModel::kPatched);
    // Asks for existence because Read would return an empty string for a missing file too.
    EXPECT_TRUE(fs::exists(m_live + "empty.cfg"));
    EXPECT_FALSE(fs::exists(m_live + "patchtemp"));
}

// One test walks the server through several states, each step building on the files of the one
// before: no latest.txt, then 0, then 5 with a higher and later with no installed version.
TEST_F(PatcherTest, VersionsDecideWhetherARunPatches)
{
    {
        hv::common::testing::LogCapture log;
        EXPECT_EQ(Run(Product()), PatchModel::kUpToDate) << "no latest.txt: no patches";
        EXPECT_TRUE(HasLine(log, "Could not download latest.txt, there are no patches."));
    }
    // Zero is no version to patch to. It is an error, unlike a missing latest.txt, which means
    // that there are no patches.
    PublishRaw("latest.txt", "0");
    EXPECT_EQ(Run(Product()), PatchModel::kFailed) << "latest 0";
    // Spaces and the line feed around the number have to be ignored. Publish is told below to
    // leave this text in place.
    PublishRaw("latest.txt", " 5 \n");
    Publish(5, {{"a.bin", "five"}}, false);
    // The versions have to compare as numbers: as text "12" sorts before "5", and the run would
    // take 5 for an upgrade.
    Write(m_live + "version.txt", "12\n");
    {
        hv::common::testing::LogCapture log;
        EXPECT_EQ(Run(Product()), PatchModel::kUpToDate) << "installed 12, latest 5, upgrade only";
        EXPECT_TRUE(HasLine(log, "Latest (5) is a lower version than current (12)"));
        EXPECT_FALSE(fs::exists(m_live + "a.bin"));
    }
    PatchDownloader::Settings downgrade = Product();
    // Upgrade only is the default, as the run above shows. With it off, the same folder goes from
    // 12 down to 5.
    downgrade.onlyUpgrade = false;
    EXPECT_EQ(Run(downgrade), PatchModel::kPatched);
    // Without the file, the installed version and latest.txt, the last run can succeed only
    // through the version it requests.
    fs::remove(m_live + "a.bin");
    fs::remove(m_live + "version.txt");
    fs::remove(m_server + "/latest.txt");
    EXPECT_EQ(Run(Product(5)), PatchModel::kPatched) << "a requested version needs no latest.txt";
    EXPECT_EQ(Read(m_live + "a.bin"), "five");
}

TEST_F(PatcherTest, PatchesComeOnlyOverHttps)
{
    Publish(3, kVersion3);
    PatchDownloader::Settings settings = Product();
    // Differs from the usual base URL only in scheme and port, and the publication itself is
    // complete and signed.
    settings.baseUrl = String("http://127.0.0.1:" + std::to_string(s_nginx->Port()) + "/" + m_name + "/");
    EXPECT_EQ(Run(settings), PatchModel::kFailed);
    EXPECT_FALSE(fs::exists(m_live + "game.pak"));
    // The server keeps its certificate while the client now trusts only an unrelated authority, so
    // the TLS handshake has to fail. The next SetUp restores the usual trust.
    hv::clientbox::SSLCredentials::SetDefaultClient(hv::clientbox::SSLCredentials::CreateClient(
        String(qeltest::TestAuthority("Other Authority").CaFile())));
    EXPECT_EQ(Run(Product()), PatchModel::kFailed) << "a server the launcher does not trust";
    EXPECT_FALSE(fs::exists(m_live + "game.pak"));
}

// Every tampered publication leaves the live folder as it was.
TEST_F(PatcherTest, TamperedPublicationsInstallNothing)
{
    struct Case {
        const char* what;
        std::function<void(PatcherTest&)> publish;
    };
    const std::string good = "good content";
    const std::string goodRow = qeltest::Md5Hex(good) + " " + std::to_string(good.size()) + " game.pak\n";
    // This intact file is listed before the bad one in the hand-written lists, so that there is
    // something a run could wrongly move live before it fails.
    const std::string newRow = qeltest::Md5Hex("new") + " 3 new.bin\n";
    const std::vector<Case> cases = {
        {"unsigned", [&](PatcherTest& t) {
             // The publication is complete and correct first, then loses only its signature.
             t.Publish(3, {{"game.pak", good}, {"new.bin", "new"}});
             fs::remove(t.m_server + "/0003/filelist.txt.sig");
         }},
        {"signed by another key", [&](PatcherTest& t) {
             qeltest::PatchSeed other = qeltest::PatchTestSeed();
             other[5] ^= 0x40;
             ASSERT_TRUE(qeltest::WritePatchVersion(t.m_server, 3, {{"game.pak", good}, {"new.bin", "new"}}, true,
                                                    other));
         }},
        {"an older list replayed as a newer version", [&](PatcherTest& t) {
             t.Publish(2, {{"game.pak", good}, {"new.bin", "new"}});
             // The copy brings along the signature made over "0002" and the list, which does not
             // verify when the folder is 0003.
             fs::copy(t.m_server + "/0002", t.m_server + "/0003", fs::copy_options::recursive);
             t.PublishRaw("latest.txt", "3");
         }},
        {"a path out of the folder", [&](PatcherTest& t) {
             t.PublishRaw("latest.txt", "3");
             t.PublishList(3, newRow + qeltest::Md5Hex("x") + " 1 ../escaped.bin\n");
             t.PublishRaw("0003/new.bin.z", qeltest::ZlibCompress("new"));
             // Placed where 0003/../escaped.bin.z would lead, so a run that followed the path
             // would find the file and the case cannot pass through a failed download.
             t.PublishRaw("escaped.bin.z", qeltest::ZlibCompress("x"));
         }},
        {"a path through a link out of the folder", [&](PatcherTest& t) {
             fs::create_directories(t.m_folder.Path() + "outside");
             // The path in the list looks harmless as text, so the parser accepts it. Only a look
             // at the folders on disk shows that it leads outside.
             fs::create_directory_symlink(t.m_folder.Path() + "outside", t.m_live + "linked");
             t.PublishRaw("latest.txt", "3");
             t.PublishList(3, newRow + qeltest::Md5Hex("x") + " 1 linked/escaped.bin\n");
             t.PublishRaw("0003/new.bin.z", qeltest::ZlibCompress("new"));
             t.PublishRaw("0003/linked/escaped.bin.z", qeltest::ZlibCompress("x"));
         }},
        {"a file whose digest differs from the list", [&](PatcherTest& t) {
             t.PublishRaw("latest.txt", "3");
             // The row promises the digest of "good content" while the server sends another text
             // of the same 12 bytes, which leaves the digest as the only difference.
             t.PublishList(3, newRow + goodRow);
             t.PublishRaw("0003/new.bin.z", qeltest::ZlibCompress("new"));
             t.PublishRaw("0003/game.pak.z", qeltest::ZlibCompress("evil content"));
         }},
        {"a file longer than the list says", [&](PatcherTest& t) {
             t.PublishRaw("latest.txt", "3");
             // The digest is right for the 12 bytes served, but the list says 4, so the size has
             // to be enforced on its own.
             t.PublishList(3, newRow + qeltest::Md5Hex(good) + " 4 game.pak\n");
             t.PublishRaw("0003/new.bin.z", qeltest::ZlibCompress("new"));
             t.PublishRaw("0003/game.pak.z", qeltest::ZlibCompress(good));
         }},
        {"a download cut short", [&](PatcherTest& t) {
             t.Publish(3, {{"new.bin", "new"}, {"game.pak", good}});
             const std::string whole = qeltest::ZlibCompress(good);
             // Overwrites the complete download with its first half. List and signature stay
             // valid, so the damage shows only when the data is unpacked or checked.
             t.PublishRaw("0003/game.pak.z", whole.substr(0, whole.size() / 2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_server);
        fs::remove_all(m_live);
        fs::remove_all(m_folder.Path() + "outside");
        fs::create_directories(m_server);
        // Has to come before the publication, because one case adds a link to the live folder and
        // needs that folder to exist.
        Write(m_live + "game.pak", "old content");
        c.publish(*this);
        // The launcher's run comes first on purpose: a run in place may put new.bin live before it
        // fails, which would spoil the check that the launcher's run installs nothing.
        for (const PatchDownloader::Settings& settings : {Launcher(), Product()}) {
            EXPECT_EQ(Run(settings), PatchModel::kFailed);
            EXPECT_EQ(Read(m_live + "game.pak"), "old content");
            // The launcher's run fails before anything leaves its download folder.
            if (settings.downloadFolder != settings.liveFolder) {
                EXPECT_FALSE(fs::exists(m_live + "new.bin"));
            }
            // This is where ../escaped.bin ends up when taken from the live folder.
            EXPECT_FALSE(fs::exists(m_folder.Path() + "escaped.bin"));
            EXPECT_FALSE(fs::exists(m_folder.Path() + "outside/escaped.bin"));
        }
    }
}

// Marks a file so that even the owner cannot delete it; false where that
// cannot be done.
bool MakeUndeletable(const std::string& path, bool on)
{
    // A read-only descriptor is enough, since the flags belong to the inode and are changed
    // through ioctl, not by writing.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // The present flags are read first and only the immutable bit is changed, so the file's other
    // attributes survive.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Skipped when the flags could not be read, because writing them back would then clear the
    // others. Setting the bit needs a special privilege and a file system that supports it, so
    // false is a normal answer.
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

TEST_F(PatcherTest, OldAndLingeringListsDeleteOnlyRegularFilesOfTheLiveFolder)
{
    const std::string outside = m_folder.Path() + "precious.txt";
    Write(outside, "keep me");
    Write(m_live + "old.dll", "old");
    Write(m_live + "data/stale.bin", "stale");
    Write(m_live + "game.pak_old", "aside");
    fs::create_symlink(outside, m_live + "link.txt");
    // Entries are relative to the live folder, and spaces around one are ignored. The parent step,
    // the link and the absolute path all lead to the file outside, which must survive.
    Write(m_live + "oldfiles.txt", "old.dll\n data/stale.bin \n../precious.txt\nlink.txt\n" + outside + "\n");
    // These entries are full paths. The one with ../ begins with the live folder's path and still
    // leads out of it, so comparing the beginning alone would not be enough.
    Write(m_live + "lingeringfiles.txt", m_live + "game.pak_old\n" + outside + "\n" + m_live + "../precious.txt\n" +
                                             m_live + "link.txt\n" + m_live + "missing_old\n");
    hv::common::testing::LogCapture log;
    // Nothing is published, so this also shows that the lists are worked through when there is no
    // patch.
    EXPECT_EQ(Run(Product()), PatchModel::kUpToDate);
    EXPECT_FALSE(fs::exists(m_live + "old.dll"));
    EXPECT_FALSE(fs::exists(m_live + "data/stale.bin"));
    EXPECT_FALSE(fs::exists(m_live + "game.pak_old"));
    // The link points to this file, so its content also proves that the link was not followed.
    EXPECT_EQ(Read(outside), "keep me");
    EXPECT_TRUE(fs::is_symlink(m_live + "link.txt"));
    // Both lists are gone even though some entries were refused: a refused or missing entry is not
    // carried on to later runs.
    EXPECT_FALSE(fs::exists(m_live + "oldfiles.txt"));
    EXPECT_FALSE(fs::exists(m_live + "lingeringfiles.txt"));
    EXPECT_TRUE(HasLine(log, "Could not remove lingering file '" + m_live + "missing_old'."));
}

TEST_F(PatcherTest, LingeringFilesNotYetDeletedStayListedWhateverTheRunsEnd)
{
    const std::string stuck = m_live + "stuck.dll_old";
    Write(stuck, "in use");
    // Where the flag cannot be set, the file would simply be deleted and the test would prove
    // nothing, so it is skipped.
    if (!MakeUndeletable(stuck, true))
        GTEST_SKIP() << "files cannot be made undeletable here";
    Write(m_live + "lingeringfiles.txt", stuck + "\n");
    // Makes the run fail before it patches anything. The entry has to stay listed all the same, or
    // the file would be forgotten.
    PublishRaw("latest.txt", "not a number");
    EXPECT_EQ(Run(Product()), PatchModel::kFailed);
    EXPECT_EQ(Read(m_live + "lingeringfiles.txt"), stuck + "\n");
    Publish(3, {{"a.bin", "a"}});
    EXPECT_EQ(Run(Product()), PatchModel::kPatched);
    // The whole text is compared, so the entry must be there exactly once after two runs that
    // could not delete the file.
    EXPECT_EQ(Read(m_live + "lingeringfiles.txt"), stuck + "\n");
    // Needed for the last run and also for removing the temporary folder. The checks above are
    // non-fatal, so a failure among them still gets here.
    ASSERT_TRUE(MakeUndeletable(stuck, false));
    EXPECT_EQ(Run(Product()), PatchModel::kUpToDate);
    EXPECT_FALSE(fs::exists(stuck));
    EXPECT_FALSE(fs::exists(m_live + "lingeringfiles.txt"));
}

// Run by the test below in a process of its own, which starts its own
// threads: the patch of the folder the environment names, killed right
// before the file named there takes its place.
TEST(PatcherChild, DISABLED_KilledBeforeAFileGoesLive)
{
    const char* url = std::getenv("QEL_PATCH_URL");
    const char* live = std::getenv("QEL_PATCH_LIVE");
    const char* authority = std::getenv("QEL_PATCH_CA");
    // Run without the parent's environment, this test stops here instead of patching some other
    // folder.
    ASSERT_TRUE(url != nullptr && live != nullptr && authority != nullptr);
    // This is a plain test without the fixture, in a new process, so proxy and trust have to be
    // set up again.
    hv::clientbox::ProxySettings none;
    none.type = hv::clientbox::ProxySettings::kNone;
    hv::clientbox::SocketFactory::GetInstance().SetProxySettings(none);
    hv::clientbox::SSLCredentials::SetDefaultClient(hv::clientbox::SSLCredentials::CreateClient(String(authority)));
    // The hook gets the path of the file about to be replaced. SIGKILL cannot be caught, so no
    // destructor or cleanup runs, just as in a sudden loss of the process.
    hv::common::File::SetCommitHookForTesting([](const String& target) {
        if (target.EndsWith(String("game.pak")))
            ::raise(SIGKILL);
    });
    PatchDownloader::Settings settings;
    settings.baseUrl = String(url);
    settings.liveFolder = String(live);
    settings.downloadFolder = String(live);
    const SharedPtr<PatchDownloader> patcher(new PatchDownloader(settings));
    const SharedPtr<PatchModel> model(new PatchModel());
    patcher->Patch(model);
    // If the hook does not fire, the process ends normally and the parent notices that no signal
    // killed it.
    qeltest::PollFor([&] { return model->HasEnded(); }, std::chrono::seconds(60));
}

// A run killed right before a file takes its place leaves the old file
// whole, and the next run finishes the patch.
TEST_F(PatcherTest, ARunKilledBeforeAFileGoesLiveLosesNothing)
{
    Write(m_live + "game.pak", "old content");
    Publish(3, kVersion3);
    const std::string url = BaseUrl();
    const std::string authority = s_authority->CaFile();
    // Only the calling thread exists in a forked child, so the child does not patch here but
    // starts this same program again with the one disabled test selected.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QEL_PATCH_URL", url.c_str(), 1);
        ::setenv("QEL_PATCH_LIVE", m_live.c_str(), 1);
        ::setenv("QEL_PATCH_CA", authority.c_str(), 1);
        ::execl("/proc/self/exe", "patcher_child", "--gtest_filter=PatcherChild.DISABLED_KilledBeforeAFileGoesLive",
                "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        // Reached only when execl fails. Leaving through _exit skips exit handlers and static
        // destructors that belong to the parent, and the normal exit makes the signal check below
        // fail.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A normal exit means that game.pak was replaced or never reached, and the checks after it
    // would then prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run got past the replacement";
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(Read(m_live + "game.pak"), "old content");
    // The hook was set in the child's process only, so this run goes through and has to cope with
    // whatever the killed one left in the folder.
    EXPECT_EQ(Run(Product()), PatchModel::kPatched);
    EXPECT_EQ(Read(m_live + "game.pak"), kVersion3[0].bytes);
}

TEST_F(PatcherTest, ProgressRisesToOneAndTheStatesFollowTheRun)
{
    Publish(3, kVersion3);
    const SharedPtr<PatchDownloader> patcher(new PatchDownloader(Product()));
    const SharedPtr<PatchModel> model(new PatchModel());
    // What the run reports is owned by the watcher, so a report that comes
    // after a failed wait lands in live memory, not in this test's frame.
    struct Watcher : hv::common::IntrusivePtrBase<Watcher> {
        std::mutex lock;
        std::vector<PatchModel::PatchType> types;
        std::vector<float> progress;
        void Type(PatchModel::PatchType t)
        {
            std::lock_guard<std::mutex> g(lock);
            types.push_back(t);
        }
        void Progress(float p)
        {
            std::lock_guard<std::mutex> g(lock);
            progress.push_back(p);
        }
    };
    const SharedPtr<Watcher> watcher(new Watcher());
    // Both subscriptions come before Patch, because the first type reported is checked below.
    model->typeChanged.Subscribe(watcher, &Watcher::Type);
    model->progressChanged.Subscribe(watcher, &Watcher::Progress);
    patcher->Patch(model);
    ASSERT_TRUE(qeltest::PollFor([&] { return model->HasEnded() && model->GetProgress() == 1.0f; },
                                 std::chrono::seconds(120)));
    // Signals are delivered in order on the signal loop, after the run has
    // set them: the run's last type and progress reach the watcher later.
    auto delivered = [&] {
        std::lock_guard<std::mutex> g(watcher->lock);
        // The last type and the last progress are separate signals, so both have to have arrived.
        // An empty list means that nothing has been delivered yet.
        return !watcher->types.empty() && watcher->types.back() == model->GetPatchType() &&
               !watcher->progress.empty() && watcher->progress.back() == 1.0f;
    };
    ASSERT_TRUE(qeltest::PollFor(delivered));
    // Held to the end of the test, as types is a reference into the watcher and a late report
    // could otherwise change the list while it is read.
    std::lock_guard<std::mutex> g(watcher->lock);
    const std::vector<PatchModel::PatchType>& types = watcher->types;
    EXPECT_EQ(types.back(), PatchModel::kPatched);
    EXPECT_EQ(types.front(), PatchModel::kChecking);
    // Looks at all but the last entry, so an end state may appear only once, at the very end.
    // Writing i + 1 < size avoids the wrap-around of size - 1.
    for (size_t i = 0; i + 1 < types.size(); ++i)
        EXPECT_TRUE(types[i] == PatchModel::kChecking || types[i] == PatchModel::kPatching);
    for (const float p : watcher->progress) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
    }
}

} // namespace
} // namespace launcher::controllers

namespace launcher::controllers {
namespace {

// The same nginx: the internet test is one GET of a file it serves.
class NetworkTesterTest : public PatcherTest {
public:
    // Sets the URL in the configuration that all testers of this test share, so a further call
    // also changes what an earlier tester sees.
    SharedPtr<NetworkTester> Tester(const std::string& url)
    {
        m_configuration->internetTestUrl = String(url);
        return SharedPtr<NetworkTester>(new NetworkTester(m_overrides, m_configuration));
    }
    // Starts at the server's root and not at the test's folder, since the redirect paths lie
    // outside that folder.
    std::string Url(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(s_nginx->TlsPort()) + "/" + path;
    }

    // Declared before the overrides because their initializer uses its path. A new folder also
    // keeps switches set on the machine out of the test.
    hv::common::testing::TempFolder m_overridesFolder;
    SharedPtr<DebugOverrides> m_overrides{new DebugOverrides(String(m_overridesFolder.Path() + "overrides.yml"))};
    SharedPtr<Configuration> m_configuration{new Configuration()};
};

TEST_F(NetworkTesterTest, TheAnswerIsAnOkOfTheTestFileAfterRedirects)
{
    PublishRaw("test_internet.txt", "ok");
    struct Case {
        std::string path;
        bool reachable;
    };
    // The redirect paths lead on to the path that follows the status code. A 301 to a missing file
    // is therefore unreachable: the last answer counts, not the redirect.
    const Case cases[] = {
        {m_name + "/test_internet.txt", true},
        {m_name + "/missing.txt", false},
        {"redirect/302/" + m_name + "/test_internet.txt", true},
        {"redirect/301/" + m_name + "/missing.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tester(Url(c.path))->HasInternetAccess(), c.reachable) << c.path;
    // A refused connection has to come back as false, like a bad status.
    EXPECT_FALSE(Tester("https://127.0.0.1:1/test_internet.txt")->HasInternetAccess()) << "nothing listens";
}

TEST_F(NetworkTesterTest, DebugSwitchesAnswerWithoutARequest)
{
    // The file is really there, so a negative answer below can only come from the switch.
    PublishRaw("test_internet.txt", "ok");
    m_overrides->SetEnabled(true);
    m_overrides->SetBool(3, true);
    {
        hv::common::testing::LogCapture log;
        EXPECT_FALSE(Tester(Url(m_name + "/test_internet.txt"))->HasInternetAccess());
        EXPECT_TRUE(HasLine(log, "Simulating no internet access"));
    }
    // Switch 3 stays set, so this also settles which one takes precedence. Nothing listens at the
    // address, so true cannot be the result of a request.
    m_overrides->SetBool(32, true);
    EXPECT_TRUE(Tester("https://127.0.0.1:1/test_internet.txt")->HasInternetAccess()) << "32 wins over 3";
}

TEST_F(NetworkTesterTest, TheQueuedTestAnswersOnItsModel)
{
    PublishRaw("test_internet.txt", "ok");
    struct Probe : hv::common::IntrusivePtrBase<Probe> {
        std::atomic<int> answers{0};
        std::atomic<bool> last{false};
        void Answer(bool reachable)
        {
            // Stored before the counter goes up, so the test, which waits for the counter, reads
            // the value that belongs to that answer.
            last = reachable;
            ++answers;
        }
    };
    const SharedPtr<Probe> probe(new Probe());
    const SharedPtr<models::NetworkTestModel> model(new models::NetworkTestModel());
    // Subscribed before the test is queued, as the answer could otherwise arrive with nobody
    // listening.
    model->result.Subscribe(probe, &Probe::Answer);
    // Held in a variable so that the tester lives until the queued test has answered.
    const SharedPtr<NetworkTester> tester = Tester(Url(m_name + "/test_internet.txt"));
    tester->Test(model);
    ASSERT_TRUE(qeltest::PollFor([&] { return probe->answers.load() == 1; }));
    EXPECT_TRUE(probe->last.load());
}

} // namespace
} // namespace launcher::controllers
