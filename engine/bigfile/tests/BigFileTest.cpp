/*
 * Builds small data folders in temporary directories, opens them through the file service and
 * compares what its streams return with the bytes that were put in. The usual path is a container
 * builder, a folder written to disk, Open, OpenEntry by key, reads, then ReleaseStream. Tests
 * either take the service held by the fixture or make their own when they need several folders or
 * must destroy it early. Damaged input is made by patching or cutting the built bytes before they
 * are written. Files have to be in place before the service opens them, and captured log text is
 * fetched before any assertion can leave the test.
 */
#include "bigfile/BigFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bigfile/Loader.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using qeltest::Bytes;
using qeltest::ContainerBuilder;
using qeltest::DataFolderBuilder;

// Byte i is seed + 13 * i + i / 256, cut to eight bits. The last term keeps the data from
// repeating every 256 bytes: with seed 3, byte 0 is 3 and byte 256 is 3 + 3328 + 1, which is 4
// after the cut. A read that lands one 256-byte step off is therefore noticed.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13 + (i >> 8));
    return b;
}

// Takes the length from the vector, so zero bytes stay in the text and still count in comparisons.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Reads a whole stream through its Read.
Bytes ReadAll(Stream* s, uint32_t chunk = 1000) {
    Bytes out;
    std::vector<uint8_t> buf(chunk);
    for (;;) {
        const uint32_t got = s->Read(buf.data(), chunk);
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        // A short count is the end mark. When the size is a multiple of the chunk, one more read
        // has to return 0: 2000 bytes at a chunk of 1000 take three reads.
        if (got < chunk) break;
    }
    return out;
}

// Gives each test its own folder, a builder for the files in it and one service that starts out
// unopened.
class BigFileTest : public ::testing::Test {
protected:
    std::string Folder() const { return dir_ / "data"; }
    // The builder is made on first use and kept, so a test can call this again later to add or
    // rewrite files in the same folder.
    DataFolderBuilder& Data() {
        if (!data_) data_ = std::make_unique<DataFolderBuilder>(Folder());
        return *data_;
    }
    // A folder with data.inf and a common container holding the given builder.
    void MakeFolder(const ContainerBuilder& common) { ASSERT_TRUE(Data().DataInf("Test").Container(4, 0, common).Ok()); }
    bool OpenFs() { return fs_.Open(Folder().c_str()); }
    std::string EntryText(uint32_t key, uint32_t flags = 0) {
        Stream* s = nullptr;
        if (!fs_.OpenEntry(key, &s, flags)) return "<none>";
        const std::string text = Text(ReadAll(s));
        fs_.ReleaseStream(s);
        return text;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // service goes before the folder its container files lie in.
    qeltest::TempDir dir_;
    std::unique_ptr<DataFolderBuilder> data_;
    big::ImplementationKyvFS fs_;
};

TEST_F(BigFileTest, OpensTheCommonContainerAndReadsEntries) {
    MakeFolder(ContainerBuilder().AddText(0x10, "a.txt", "alpha").AddText(0x11, "b.txt", "bravo").ConfigKey(0x77));
    ASSERT_TRUE(OpenFs()) << fs_.LastError();
    EXPECT_EQ(EntryText(0x10), "alpha");
    EXPECT_EQ(EntryText(0x11), "bravo");
    EXPECT_EQ(fs_.GetConfigKey(), 0x77u);
    EXPECT_EQ(fs_.GetSize(0x11), 5u);
    EXPECT_TRUE(fs_.Exists(0x10));
    EXPECT_FALSE(fs_.Exists(0x12));
    EXPECT_EQ(EntryText(0x12), "<none>");
    char dirText[512];
    fs_.GetDirectory(dirText, sizeof dirText);
    // The service adds the closing slash itself; Folder() has none.
    EXPECT_EQ(std::string(dirText), Folder() + "/");
    fs_.Describe(dirText, sizeof dirText);
    EXPECT_EQ(std::string(dirText), "KyvFS in directory " + Folder() + "/");
}

TEST_F(BigFileTest, KeyZeroIsNeverFound) {
    // The container really holds an entry with key 0, so the refusals below come from the key's
    // value and not from an absent entry.
    MakeFolder(ContainerBuilder().AddText(0, "zero.txt", "z").AddText(1, "one.txt", "o"));
    ASSERT_TRUE(OpenFs());
    // Starts from a pointer that is not null, to show that a failed open clears the caller's
    // pointer instead of leaving it alone.
    Stream* s = reinterpret_cast<Stream*>(0x1);
    EXPECT_FALSE(fs_.OpenEntry(0, &s, 0));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(fs_.OpenEntry(0, &s, big::kEntryRegion));
    EXPECT_FALSE(fs_.Exists(0));
    EXPECT_EQ(fs_.GetSize(0), 0u);
    EXPECT_FALSE(fs_.HasExtension(0, "txt"));
    EXPECT_EQ(fs_.GetLooseFileName(0), "Key_0x00000000");
}

TEST_F(BigFileTest, DataInfForms) {
    struct Case {
        const char* text;
        const char* name;
        uint32_t number;
        bool compressed, cached;
    };
    // The text is read by line: name, hexadecimal number with or without 0x, then the two words,
    // whose case does not matter. FF gives 255, zz gives 0, and a third line other than Compressed
    // leaves that flag off without disturbing the fourth. Empty text falls back to the name
    // Generic.
    const Case cases[] = {
        {"Forest\n0x1A2b\nCompressed\ncached\n", "Forest", 0x1A2B, true, true},
        {"Forest\r\n0x10\r\nCompressed\r\n", "Forest", 0, false, false},  // CR LF: only the name
        {"Single", "Single", 0, false, false},
        {"", "Generic", 0, false, false},
        {"Named\nFF\nother\nCACHED", "Named", 0xFF, false, true},
        {"Named\nzz\n", "Named", 0, false, false},
    };
    for (const Case& c : cases) {
        qeltest::TempDir dir;
        // Each case gets a fresh folder. The empty container is there only because Open refuses a
        // folder that has no common one.
        DataFolderBuilder(dir.Path()).DataInfText(c.text).Container(4, 0, ContainerBuilder());
        big::ImplementationKyvFS fs;
        ASSERT_TRUE(fs.Open(dir.Path().c_str())) << c.text;
        char name[64];
        fs.GetName(name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.text;
        EXPECT_EQ(fs.DataSetNumber(), c.number) << c.text;
        EXPECT_EQ(fs.Compressed(), c.compressed) << c.text;
        EXPECT_EQ(fs.Cached(), c.cached) << c.text;
    }
}

// The program's folder followed by the argument comes first; an absolute
// folder of the same spelling is only the fallback.
TEST_F(BigFileTest, TheFolderBelowTheProgramComesBeforeAnAbsoluteOne) {
    ASSERT_TRUE(Data().DataInf("Absolute").Container(4, 0, ContainerBuilder()).Ok());
    // Appends the whole absolute folder to the program's folder, which is the path that Open has
    // to try first.
    const std::filesystem::path below = std::string(SYS_GetExeFolder()) + Folder();
    // Only a tree that this test creates may be removed again.
    std::filesystem::path created = below;
    while (created.has_parent_path() && !std::filesystem::exists(created.parent_path())) created = created.parent_path();
    // A tree that was there before would be deleted by the cleanup, so the test steps aside
    // instead.
    if (std::filesystem::exists(below)) GTEST_SKIP() << below << " exists already";
    // A failed ASSERT returns from the test at once, so the removal sits in a destructor. The
    // error_code form of remove_all reports failure without throwing, as a destructor must not
    // throw.
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{created};
    // The two folders differ only in their data set name, which is how the test tells which of
    // them was opened.
    ASSERT_TRUE(DataFolderBuilder(below.string()).DataInf("BelowProgram").Container(4, 0, ContainerBuilder()).Ok());

    char name[32];
    big::ImplementationKyvFS fs;
    ASSERT_TRUE(fs.Open(Folder().c_str())) << fs.LastError();
    fs.GetName(name, sizeof name);
    EXPECT_STREQ(name, "BelowProgram");
    // With the tree below the program gone, the same argument must now reach the absolute folder.
    // The guard runs again at the end and finds nothing, which remove_all does not treat as an
    // error.
    std::filesystem::remove_all(created);
    big::ImplementationKyvFS fallback;
    ASSERT_TRUE(fallback.Open(Folder().c_str())) << fallback.LastError();
    fallback.GetName(name, sizeof name);
    EXPECT_STREQ(name, "Absolute");
}

// The size given includes the terminating zero: 5 leaves room for "Long", and 1 leaves room for
// the zero alone.
TEST_F(BigFileTest, NamesAreTruncatedToTheBuffer) {
    ASSERT_TRUE(Data().DataInf("LongDataSetName").Container(4, 0, ContainerBuilder()).Ok());
    ASSERT_TRUE(OpenFs());
    char name[5] = "xxxx";
    fs_.GetName(name, sizeof name);
    EXPECT_STREQ(name, "Long");
    fs_.GetName(name, 1);
    EXPECT_STREQ(name, "");
}

TEST_F(BigFileTest, ContainerAndFolderNamesIgnoreCase) {
    std::filesystem::create_directories(dir_ / "Data");
    DataFolderBuilder(dir_ / "Data")
        .DataInf("Case")
        .Container("gen_common.KYV.BF", ContainerBuilder().AddText(1, "c.txt", "common"))
        .Container("wor_0000abcd.kyv.bf", ContainerBuilder().AddText(2, "w.txt", "world"))
        .Container("a.b.kyv.bf", ContainerBuilder().AddText(3, "x.txt", "not a container"))
        .Container("Wor_0000ABCE.kyv.bf.bak", ContainerBuilder().AddText(4, "x.txt", "not either"));
    // Renamed after the builder has written it, so that the lookup of data.inf is tested for case
    // as well.
    std::filesystem::rename(dir_ / "Data/data.inf", dir_ / "Data/DATA.INF");
    big::ImplementationKyvFS fs;
    ASSERT_TRUE(fs.Open((dir_ / "DATA").c_str())) << fs.LastError();
    // Four container files were written but two count: a second dot in the stem and a suffix after
    // .kyv.bf both disqualify a name.
    EXPECT_EQ(fs.ContainerFileCount(), 2u);
    char name[16];
    fs.GetName(name, sizeof name);
    EXPECT_STREQ(name, "Case");
    EXPECT_TRUE(fs.Exists(1));
    EXPECT_TRUE(fs.OpenContainer(0xABCD, big::kKindWorld));
    EXPECT_TRUE(fs.Exists(2));
    // The only file with this key ends in .bak, so there is nothing to open.
    EXPECT_FALSE(fs.OpenContainer(0xABCE, big::kKindWorld));
}

TEST_F(BigFileTest, ContainerNamesFollowKindAndKey) {
    struct Case { uint32_t key, kind; const char* name; };
    // Kinds 0 to 4 give Wor, Tex, Snd, Text and Gen, and the unknown kind 9 falls back to Gen. Key
    // 0 is written as Common, and the others as eight upper-case hexadecimal digits padded with
    // zeros.
    const Case cases[] = {{0, 4, "Gen_Common.kyv.bf"}, {0x1A2B, 0, "Wor_00001A2B.kyv.bf"}, {0xFFFFFFFF, 1, "Tex_FFFFFFFF.kyv.bf"},
                          {7, 2, "Snd_00000007.kyv.bf"}, {0, 3, "Text_Common.kyv.bf"}, {5, 9, "Gen_00000005.kyv.bf"}};
    for (const Case& c : cases) EXPECT_EQ(big::BIG_ContainerName(c.key, c.kind), c.name);
}

TEST_F(BigFileTest, TheNewestContainerShadowsOlderOnes) {
    MakeFolder(ContainerBuilder().AddText(1, "s.txt", "common").AddText(2, "c.txt", "only-common"));
    // The builder takes kind then key, while OpenContainer takes key then kind; this file is the
    // one opened below as 0x100, kKindWorld.
    Data().Container(0, 0x100, ContainerBuilder().AddText(1, "s.txt", "world").AddText(3, "w.txt", "only-world"));
    Data().Container(1, 0x200, ContainerBuilder().AddText(1, "s.txt", "textures"));
    ASSERT_TRUE(OpenFs());
    // The world and texture files already lie in the folder, but their entries do not count until
    // OpenContainer is called for them.
    EXPECT_EQ(EntryText(1), "common");
    ASSERT_TRUE(fs_.OpenContainer(0x100, big::kKindWorld));
    EXPECT_EQ(EntryText(1), "world");
    // A key that the newest container lacks is looked up in the older ones, so the common
    // container still answers for key 2.
    EXPECT_EQ(EntryText(2), "only-common");
    EXPECT_EQ(EntryText(3), "only-world");
    ASSERT_TRUE(fs_.OpenContainer(0x200, big::kKindTexture));
    EXPECT_EQ(EntryText(1), "textures");
    // CloseContainer takes no argument: it drops the container opened last, so closing runs in the
    // reverse order of opening and uncovers the entries beneath.
    EXPECT_TRUE(fs_.CloseContainer());
    EXPECT_EQ(EntryText(1), "world");
    EXPECT_TRUE(fs_.CloseContainer());
    EXPECT_EQ(EntryText(1), "common");
    EXPECT_EQ(EntryText(3), "<none>");
}

TEST_F(BigFileTest, MissingContainerStillPushesARecord) {
    MakeFolder(ContainerBuilder().AddText(1, "s.txt", "common"));
    ASSERT_TRUE(OpenFs());
    EXPECT_FALSE(fs_.OpenContainer(0x999, big::kKindWorld));
    // The failed open counts as well: one record for the common container and one for the world
    // container that was not there. A caller therefore pairs each OpenContainer with a
    // CloseContainer, whatever the first returned; otherwise a later close would drop the wrong
    // record.
    EXPECT_EQ(fs_.OpenContainerCount(), 2u);
    EXPECT_EQ(EntryText(1), "common");
    EXPECT_TRUE(fs_.CloseContainer());
    EXPECT_EQ(EntryText(1), "common");
    EXPECT_TRUE(fs_.CloseContainer());  // the common one
    // With no record left, closing reports false.
    EXPECT_FALSE(fs_.CloseContainer());
    EXPECT_FALSE(fs_.Exists(1));
}

TEST_F(BigFileTest, OpenFailsClearlyOnBadFolders) {
    // No common container.
    ASSERT_TRUE(Data().DataInf("x").Container(0, 5, ContainerBuilder().AddText(1, "a", "b")).Ok());
    EXPECT_FALSE(OpenFs());
    // The error has to name the file that was looked for, as the folder does hold another
    // container.
    EXPECT_NE(fs_.LastError().find("Gen_Common.kyv.bf"), std::string::npos) << fs_.LastError();

    // No data.inf.
    qeltest::TempDir noInf;
    DataFolderBuilder(noInf.Path()).Container(4, 0, ContainerBuilder());
    big::ImplementationKyvFS a;
    EXPECT_FALSE(a.Open(noInf.Path().c_str()));
    EXPECT_NE(a.LastError().find("data.inf"), std::string::npos);

    // No folder at all.
    big::ImplementationKyvFS b;
    EXPECT_FALSE(b.Open((dir_ / "missing").c_str()));
    // A service whose Open failed still answers queries, as if it had no entries.
    EXPECT_FALSE(b.Exists(1));
}

TEST_F(BigFileTest, DamagedCommonContainerFailsOpen) {
    // The single entry's five bytes end the file, so cutting two of them damages the data and
    // leaves the tables whole.
    Bytes bytes = ContainerBuilder().AddText(1, "a.txt", "alpha").Build();
    bytes.resize(bytes.size() - 2);  // the entry's data now runs past the end
    ASSERT_TRUE(Data().DataInf("x").File("Gen_Common.kyv.bf", bytes).Ok());
    EXPECT_FALSE(OpenFs());
    EXPECT_NE(fs_.LastError().find("past the end"), std::string::npos) << fs_.LastError();
    EXPECT_FALSE(fs_.Exists(1));
}

TEST_F(BigFileTest, DamagedWorldContainerLeavesTheCommonOneWorking) {
    MakeFolder(ContainerBuilder().AddText(1, "a.txt", "alpha"));
    Bytes world = ContainerBuilder().AddText(2, "w.txt", "world").Build();
    // The header now claims a million file blocks, far more than this small file can hold, so the
    // container has to be refused from its header counts.
    qeltest::PutU32(world, qeltest::abe::kHdrFileBlocks, 1000000);
    Data().File(big::BIG_ContainerName(0x42, big::kKindWorld), world);
    ASSERT_TRUE(OpenFs());
    EXPECT_FALSE(fs_.OpenContainer(0x42, big::kKindWorld));
    EXPECT_FALSE(fs_.Exists(2));
    EXPECT_EQ(EntryText(1), "alpha");
    // This closes the record that the failed open left behind, not the common container.
    EXPECT_TRUE(fs_.CloseContainer());
}

// The service reads only keyed file entries: a broken directory chain or a
// broken entry without a key is logged and the container still opens.
TEST_F(BigFileTest, FaultsOutsideTheKeyedEntriesAreLoggedNotRefused) {
    qeltest::ContainerLayout layout;
    Bytes bytes = ContainerBuilder().AddText(1, "a.txt", "alpha").AddText(0, "nokey.txt", "none").Build(&layout);
    // Points the directory table almost 4 GiB into a file of a few hundred bytes or so, while the
    // file tables stay as built.
    qeltest::PutU32(bytes, qeltest::abe::kHdrDirTableLow, 0xFFFFFFF0);
    // entryRecord[1] is the second entry added, the one with key 0. Its size becomes 1 MiB, well
    // past the end of the file, and the keyed entry is left untouched.
    qeltest::PutU32(bytes, layout.entryRecord[1] + qeltest::abe::kFileSize, 0x100000);
    ASSERT_TRUE(Data().DataInf("x").File("Gen_Common.kyv.bf", bytes).Ok());
    ::testing::internal::CaptureStderr();
    // The result is kept and checked only after the log has been fetched. An ASSERT in between
    // would leave the capture running, and GoogleTest allows one at a time.
    const bool opened = OpenFs();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << fs_.LastError();
    EXPECT_EQ(EntryText(1), "alpha");
    EXPECT_NE(log.find("Gen_Common.kyv.bf: directory-table block 0"), std::string::npos) << log;
    EXPECT_NE(log.find("1 entries without a key are damaged"), std::string::npos) << log;
}

// Past 1,024 container files some must go: never the common container or
// one OpenContainer can name, and which of the rest go follows their names.
TEST_F(BigFileTest, BeyondTheFileIndexLimitTheUnnamedLastByNameAreDropped) {
    MakeFolder(ContainerBuilder().AddText(1, "a.txt", "alpha"));
    Data().Container(big::kKindWorld, 0x42, ContainerBuilder().AddText(2, "w.txt", "world"));
    Data().Container(big::kKindTexture, 0xABCDEF01, ContainerBuilder().AddText(3, "t.txt", "texture"));
    // Named to sort before the containers that must stay.
    for (int i = 0; i < 1030; ++i) {
        char name[32];
        // Four digits with leading zeros make the order by name equal the order by number, which
        // the list of dropped files below depends on.
        std::snprintf(name, sizeof name, "Aaa_%04d.kyv.bf", i);
        // Empty files are enough, since only their names are counted and these containers are not
        // opened.
        Data().File(name, Bytes());
    }
    ASSERT_TRUE(Data().Ok());
    ::testing::internal::CaptureStderr();
    const bool opened = OpenFs();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << fs_.LastError();
    // 1,030 fillers and three real containers make 1,033 files against a limit of 1,024, so nine
    // have to go.
    EXPECT_EQ(fs_.ContainerFileCount(), big::kMaxContainerFiles);
    EXPECT_EQ(EntryText(1), "alpha");
    // Sorted by name alone, Gen, Tex and Wor would come last and be the first to go. That they
    // still open shows that named containers are set apart before the cut.
    EXPECT_TRUE(fs_.OpenContainer(0x42, big::kKindWorld)) << fs_.LastError();
    EXPECT_EQ(EntryText(2), "world");
    EXPECT_TRUE(fs_.OpenContainer(0xABCDEF01, big::kKindTexture)) << fs_.LastError();
    EXPECT_EQ(EntryText(3), "texture");
    // 1,033 files: the last nine by name of the unnamed ones go, and are logged.
    EXPECT_NE(log.find("1033 containers"), std::string::npos) << log;
    // The fillers run from 0 to 1029, so the last nine are 1021 to 1029; 1020 is the last one kept
    // and must not appear in the log.
    for (int i = 1021; i < 1030; ++i)
        EXPECT_NE(log.find("ignored: Aaa_" + std::to_string(i) + ".kyv.bf"), std::string::npos) << i;
    EXPECT_EQ(log.find("ignored: Aaa_1020.kyv.bf"), std::string::npos) << log;
}

TEST(BigFileNames, NamedContainers) {
    struct Case {
        const char* name;
        bool named;
    };
    // A name counts when a known prefix is followed by Common or by exactly eight hexadecimal
    // digits and then .kyv.bf, in any case. Seven digits, nine digits, a G among them, the prefix
    // Foo and a further suffix each fail.
    const Case cases[] = {
        {"Gen_Common.kyv.bf", true},  {"wor_0000abcd.KYV.BF", true}, {"Text_12345678.kyv.bf", true},
        {"Snd_Common.kyv.bf", true},  {"Tex_1234567.kyv.bf", false}, {"Gen_123456789.kyv.bf", false},
        {"Foo_12345678.kyv.bf", false}, {"Wor_1234567G.kyv.bf", false}, {"Backup.kyv.bf", false},
        {"Wor_12345678.kyv.bf.old", false},
    };
    for (const Case& c : cases) EXPECT_EQ(big::BIG_IsNamedContainer(c.name), c.named) << c.name;
}

// A region stream may outlive the service that made it: it still reads its
// bytes, and its container file closes when the stream goes.
TEST_F(BigFileTest, ARegionStreamOutlivesItsService) {
    MakeFolder(ContainerBuilder().AddText(1, "a.txt", "alpha beta"));
    // The service is held by pointer so that the test can destroy it while its streams are still
    // open.
    auto fs = std::make_unique<big::ImplementationKyvFS>();
    ASSERT_TRUE(fs->Open(Folder().c_str()));
    Stream* region = nullptr;
    Stream* buffered = nullptr;
    ASSERT_TRUE(fs->OpenEntry(1, &region, big::kEntryRegion));
    ASSERT_TRUE(fs->OpenEntry(1, &buffered, big::kEntryBuffered));
    fs.reset();
    EXPECT_EQ(Text(ReadAll(region)), "alpha beta");
    EXPECT_EQ(Text(ReadAll(buffered)), "alpha beta");
    // The streams are deleted directly, because the service whose ReleaseStream would normally
    // take them back is gone.
    delete region;
    delete buffered;
}

// What goes wrong opening a folder is told with the path as given and why.
TEST_F(BigFileTest, OpenErrorsNameTheGivenPathAndTheReason) {
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> make;
        const char* reason;
        int logLines;  // what the open reports
    };
    const Case cases[] = {
        {"no folder", [](const std::string&) {}, "cannot list the data folder", 1},
        {"no data.inf",
         [](const std::string& folder) { DataFolderBuilder(folder).Container(4, 0, ContainerBuilder()); },
         "No such file or directory", 1},
        {"data.inf is a named pipe",
         [](const std::string& folder) {
             // Everything else the folder needs is in place, so the pipe is the only thing that
             // can make the open fail.
             DataFolderBuilder(folder).Container(4, 0, ContainerBuilder());
             ::mkfifo((folder + "/data.inf").c_str(), 0644);
         },
         "named pipe", 1},
        {"the common container is a named pipe",
         [](const std::string& folder) {
             DataFolderBuilder(folder).DataInf("x");
             ::mkfifo((folder + "/Gen_Common.kyv.bf").c_str(), 0644);
         },
         "named pipe", 1},
    };
    for (const Case& c : cases) {
        qeltest::TempDir dir;
        // Neither Absent nor Data exists yet; the first case leaves it so, and the others create
        // the folder through the builder.
        const std::string folder = dir / "Absent/Data";
        c.make(folder);
        big::ImplementationKyvFS fs;
        ::testing::internal::CaptureStderr();
        // An open that waits on a pipe is woken by a writer, so that the test ends.
        std::atomic<bool> done{false};
        bool opened = true;
        // Open runs on its own thread, because opening a pipe for reading can wait without end.
        // The flag done is atomic as it is polled meanwhile; the plain bool opened is read only
        // after the join.
        std::thread opener([&] {
            opened = fs.Open(folder.c_str());
            done = true;
        });
        // Waits at most 200 times 10 ms, about two seconds, and stops early once the open returns.
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Noted before the pipes are woken, since waking them lets the open finish and would hide
        // that it had waited.
        const bool blocked = !done;
        for (const char* name : {"/data.inf", "/Gen_Common.kyv.bf"}) {
            if (done) break;
            // Without a reader on the pipe, O_NONBLOCK makes this open fail at once instead of
            // hanging the test. With one waiting it succeeds and frees the reader, and the close
            // then gives it the end of the file.
            const int writer = ::open((folder + name).c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        opener.join();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.logLines) << c.what << ":\n" << log;
        EXPECT_FALSE(blocked) << c.what << ": the open waited on a pipe";
        EXPECT_FALSE(opened) << c.what;
        // Open also tries the folder below the program, but the message must show the path the
        // caller gave, not that longer one.
        EXPECT_EQ(fs.LastError().find(SYS_GetExeFolder() + folder), std::string::npos)
            << c.what << ": " << fs.LastError();
        EXPECT_NE(fs.LastError().find(folder), std::string::npos) << c.what << ": " << fs.LastError();
        EXPECT_NE(fs.LastError().find(c.reason), std::string::npos) << c.what << ": " << fs.LastError();
    }
}

TEST_F(BigFileTest, ExtensionsAndLooseFileNames) {
    MakeFolder(ContainerBuilder().AddText(0x1A2B, "voice.wav", "w").AddText(0x20, "shot.TGA", "t").AddText(0x21, "plain", "p"));
    ASSERT_TRUE(OpenFs());
    struct Case { uint32_t key; const char* text; bool has; };
    // The extension is compared with its case, so tga does not match shot.TGA, while leading dots
    // in the question are ignored. An entry without an extension does not match the empty text,
    // and an unknown key matches nothing.
    const Case cases[] = {{0x20, "tga", false}, {0x20, ".TGA", true}, {0x20, "..TGA", true}, {0x20, "TGA", true},
                          {0x21, "", false},    {0x1A2B, "wav", true}, {0x99, "wav", false}};
    for (const Case& c : cases) EXPECT_EQ(fs_.HasExtension(c.key, c.text), c.has) << c.key << " " << c.text;
    // The loose name is built from the key in eight digits plus the entry's extension; the stem
    // voice does not appear. Without a known extension the dot is left out too.
    EXPECT_EQ(fs_.GetLooseFileName(0x1A2B), "Key_0x00001A2B.wav");
    EXPECT_EQ(fs_.GetLooseFileName(0x21), "Key_0x00000021");
    EXPECT_EQ(fs_.GetLooseFileName(0x99), "Key_0x00000099");
}

TEST_F(BigFileTest, OpenEntryFlagsChooseTheStream) {
    const Bytes payload = Pattern(100000, 3);
    MakeFolder(ContainerBuilder().Add(5, "big.bin", payload));
    ASSERT_TRUE(OpenFs());
    struct Case { uint32_t flags; uint32_t blockSize; };  // 0: not buffered
    // The low bits choose the kind: 0 in memory, 1 region, 2 buffered. For buffered streams the
    // rest of the flags is the block size: 0x10002 gives 0x10000, or 65536, 0x12 gives 16, and a
    // bare 2 gives 32768.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 32768}, {0x10002, 65536}, {0x12, 16}};
    for (const Case& c : cases) {
        Stream* s = nullptr;
        ASSERT_TRUE(fs_.OpenEntry(5, &s, c.flags)) << c.flags;
        auto* buffered = dynamic_cast<big::BufferedStream*>(s);
        EXPECT_EQ(buffered != nullptr, c.blockSize != 0) << c.flags;
        if (buffered) {
            EXPECT_EQ(buffered->BlockSize(), c.blockSize);
        }
        if (c.flags == 0) {
            EXPECT_NE(dynamic_cast<big::EntryMemoryStream*>(s), nullptr);
        }
        if (c.flags == 1) {
            EXPECT_NE(dynamic_cast<big::EntryRegionStream*>(s), nullptr);
        }
        EXPECT_EQ(s->GetSize(), payload.size());
        // Reads of 777 bytes do not line up with the blocks: at 32768 the 43rd read starts at
        // 32634 and has to be joined from two blocks.
        EXPECT_EQ(ReadAll(s, 777), payload) << c.flags;
        EXPECT_TRUE(s->IsAtEnd());
        fs_.ReleaseStream(s);
    }
}

// Random seeks and reads must give the entry's bytes at the position, the
// same for every kind of stream.
TEST_F(BigFileTest, SeeksAndReadsAgreeWithTheEntry) {
    const Bytes payload = Pattern(70001, 5);
    // The neighbours hold repeated letters, so a read that strays out of the middle entry brings
    // in foreign bytes.
    MakeFolder(ContainerBuilder().AddText(1, "before", "xxxxxxxx").Add(2, "it", payload).AddText(3, "after", "yyyyyyyy"));
    ASSERT_TRUE(OpenFs());
    for (uint32_t flags : {0u, 1u, 2u, 0x102u, 0x12u}) {
        Stream* s = nullptr;
        ASSERT_TRUE(fs_.OpenEntry(2, &s, flags));
        // Seeded with the flags, so a failing sequence comes back the same on the next run.
        std::mt19937 rng(flags);
        uint32_t position = 0;
        for (int step = 0; step < 300; ++step) {
            const uint32_t choice = rng() % 4;
            if (choice == 0) {
                // The + 1 makes the end itself a possible target; a stream may stand there and
                // read nothing.
                position = rng() % (uint32_t(payload.size()) + 1);
                ASSERT_TRUE(s->SeekAbsolute(position));
            } else if (choice == 1) {
                const int32_t delta = int32_t(rng() % 5000) - 2500;
                const int64_t target = int64_t(position) + delta;
                // Steps that would leave the entry are left out here, as this test follows only
                // positions that are valid.
                if (target < 0 || target > int64_t(payload.size())) continue;
                ASSERT_TRUE(s->SeekRelative(delta));
                position = uint32_t(target);
            } else {
                const uint32_t n = rng() % 9000;
                std::vector<uint8_t> got(n);
                // A read past the end is cut short, not refused: at position 68000 a read of 5000
                // gives the remaining 2001 bytes.
                const uint32_t expected = std::min<uint32_t>(n, uint32_t(payload.size()) - position);
                ASSERT_EQ(s->Read(got.data(), n), expected) << flags << " at " << position;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, payload.begin() + position))
                    << flags << " at " << position;
                position += expected;
            }
            ASSERT_EQ(s->GetPosition(), position) << flags;
        }
        fs_.ReleaseStream(s);
    }
}

TEST_F(BigFileTest, WholeEntriesAroundTheReadPieceSize) {
    // One entry fills a read piece exactly and the other needs a second piece for a single byte,
    // the two places where a loop over pieces would slip.
    const Bytes exact = Pattern(big::kReadPiece, 1);
    const Bytes over = Pattern(big::kReadPiece + 1, 2);
    MakeFolder(ContainerBuilder().Add(1, "exact", exact).Add(2, "over", over).AddText(3, "empty", ""));
    ASSERT_TRUE(OpenFs());
    for (auto [key, expected] : {std::pair{1u, &exact}, std::pair{2u, &over}}) {
        Stream* s = nullptr;
        ASSERT_TRUE(fs_.OpenEntry(key, &s, 0));
        Bytes got(expected->size());
        // Asks for ten bytes more than the buffer holds, so the stream must clip to the entry;
        // otherwise it would write past the buffer.
        EXPECT_EQ(s->Read(got.data(), uint32_t(got.size()) + 10), expected->size());
        EXPECT_EQ(got, *expected);
        fs_.ReleaseStream(s);
    }
    Stream* s = nullptr;
    // An empty entry opens as a stream that is already at its end, which differs from a failed
    // open.
    ASSERT_TRUE(fs_.OpenEntry(3, &s, 0));
    EXPECT_EQ(s->GetSize(), 0u);
    EXPECT_TRUE(s->IsAtEnd());
    fs_.ReleaseStream(s);
}

TEST_F(BigFileTest, ReadsAndSkipsStopAtTheEndOfTheEntry) {
    MakeFolder(ContainerBuilder().AddText(1, "a", "first-entry").AddText(2, "b", "SECOND-ENTRY"));
    ASSERT_TRUE(OpenFs());
    // With 0x12 the block is 16 bytes and the entry only 11, so the clipping has to hold for block
    // refills too.
    for (uint32_t flags : {0u, 1u, 0x12u}) {
        Stream* s = nullptr;
        ASSERT_TRUE(fs_.OpenEntry(1, &s, flags));
        char buf[64] = {};
        EXPECT_EQ(s->Read(buf, 6), 6u);
        // Clearing the buffer lets the check below see that the bytes after the five delivered
        // ones were not touched.
        std::fill(std::begin(buf), std::end(buf), 0);
        EXPECT_EQ(s->Read(buf, sizeof buf), 5u) << flags;  // short count at the end
        EXPECT_EQ(std::string(buf, 5), "entry");
        EXPECT_EQ(std::string(buf + 5, 6), std::string(6, '\0')) << "read into the next entry";
        EXPECT_EQ(s->Read(buf, 1), 0u);
        // The entry is 11 bytes long, so from position 8 a skip of 100, asked for with a null
        // destination, moves 3.
        EXPECT_TRUE(s->SeekAbsolute(8));
        EXPECT_EQ(s->Read(nullptr, 100), 3u) << flags;  // a skip is clipped likewise
        EXPECT_TRUE(s->IsAtEnd()) << flags;
        // Debug-only data is skipped the same way.
        EXPECT_TRUE(s->SeekAbsolute(7));
        EXPECT_EQ(s->ReadSection(nullptr, 2, Stream::kReadDebugOnly), 2u) << flags;
        EXPECT_EQ(s->ReadSection(buf, 2, Stream::kReadDebugOnly), 2u) << flags;
        // From 7, two bytes skipped and two read reach 11, the end, so the plain section after
        // them gives 0.
        EXPECT_EQ(s->GetPosition(), 11u) << flags;
        EXPECT_EQ(s->ReadSection(buf, 2, Stream::kReadPlain), 0u) << flags;
        fs_.ReleaseStream(s);
    }
}

TEST_F(BigFileTest, StreamsCountUsesOfTheirContainer) {
    MakeFolder(ContainerBuilder().AddText(1, "a", "alpha"));
    ASSERT_TRUE(OpenFs());
    // The open container counts as one use and each of the two streams adds another, which makes
    // 3. Releasing them returns to 1, and Close gives up the last.
    EXPECT_EQ(fs_.UseCount(0), 1);
    Stream* region = nullptr;
    Stream* buffered = nullptr;
    ASSERT_TRUE(fs_.OpenEntry(1, &region, 1));
    ASSERT_TRUE(fs_.OpenEntry(1, &buffered, 2));
    EXPECT_EQ(fs_.UseCount(0), 3);
    fs_.ReleaseStream(region);
    fs_.ReleaseStream(buffered);
    EXPECT_EQ(fs_.UseCount(0), 1);
    fs_.Close();
    EXPECT_EQ(fs_.UseCount(0), 0);
}

TEST_F(BigFileTest, MemoryStreamSeeksStayInsideTheEntry) {
    MakeFolder(ContainerBuilder().AddText(1, "a", "0123456789"));
    ASSERT_TRUE(OpenFs());
    Stream* s = nullptr;
    ASSERT_TRUE(fs_.OpenEntry(1, &s, 0));
    EXPECT_EQ(s->GetCapabilities(), 3u);
    // A seek of 11 in a ten-byte entry is refused and leaves the position where it was, while 10,
    // the end itself, is allowed.
    EXPECT_FALSE(s->SeekRelative(11));
    EXPECT_EQ(s->GetPosition(), 0u);
    EXPECT_TRUE(s->SeekAbsolute(10));
    EXPECT_TRUE(s->IsAtEnd());
    EXPECT_TRUE(s->SeekRelative(-4));
    char c[4];
    EXPECT_EQ(s->Read(c, 4), 4u);
    EXPECT_EQ(std::string(c, 4), "6789");
    EXPECT_EQ(s->Write("x", 1), 0u);
    fs_.ReleaseStream(s);
}

// Region streams of two threads share one handle: the file-read lock keeps
// each seek with its read.
TEST_F(BigFileTest, ConcurrentRegionReadsGetTheirOwnBytes) {
    // The seeds differ by 89, so the two entries differ at each position and a byte taken from the
    // other one shows up.
    const Bytes a = Pattern(50000, 10), b = Pattern(50000, 99);
    MakeFolder(ContainerBuilder().Add(1, "a", a).Add(2, "b", b));
    ASSERT_TRUE(OpenFs());
    std::atomic<int> mismatches{0};
    auto reader = [&](uint32_t key, const Bytes& expected) {
        for (int round = 0; round < 20; ++round) {
            Stream* s = nullptr;
            if (!fs_.OpenEntry(key, &s, 1)) {
                // Failures are counted in an atomic and checked after both joins, so the threads
                // themselves make no assertions.
                ++mismatches;
                return;
            }
            // Small chunks take 496 reads for each pass, which gives the two threads many chances
            // to come between a seek and its read.
            if (ReadAll(s, 101) != expected) ++mismatches;
            fs_.ReleaseStream(s);
        }
    };
    // std::thread copies its arguments, so std::cref is what hands over the entries themselves.
    std::thread t1(reader, 1, std::cref(a)), t2(reader, 2, std::cref(b));
    t1.join();
    t2.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The read hook brackets whole-entry reads and block refills.
std::vector<std::pair<int32_t, uint32_t>> g_hookCalls;
// The hook receives no context argument, so its calls go into a global list, which the test clears
// before each part.
int32_t RecordingHook(int32_t begin, uint32_t bytes) {
    g_hookCalls.emplace_back(begin, bytes);
    return 1;
}

TEST_F(BigFileTest, ReadsCallTheLoadersReadHook) {
    MakeFolder(ContainerBuilder().Add(1, "a", Pattern(40000, 0)));
    ASSERT_TRUE(OpenFs());
    loa::Implementation loader;
    ASSERT_TRUE(com::ClassManager::Get().Publish(&loader, "loa::Interface"));
    loader.SetReadHook(&RecordingHook);
    g_hookCalls.clear();

    Stream* s = nullptr;
    ASSERT_TRUE(fs_.OpenEntry(1, &s, 0));
    fs_.ReleaseStream(s);
    // A whole entry is one read: a begin call with its size, then an end call with zeros.
    const std::vector<std::pair<int32_t, uint32_t>> whole = {{1, 40000}, {0, 0}};
    EXPECT_EQ(g_hookCalls, whole);

    g_hookCalls.clear();
    ASSERT_TRUE(fs_.OpenEntry(1, &s, 2));
    // Eight reads of 5000 use up the entry and a ninth returns 0, which must not cause another
    // refill.
    ReadAll(s, 5000);  // two 32 KiB blocks
    fs_.ReleaseStream(s);
    // Only 7232 bytes are left for the second block, yet the hook is told the full block size of
    // 32768.
    const std::vector<std::pair<int32_t, uint32_t>> blocks = {{1, 32768}, {0, 0}, {1, 32768}, {0, 0}};
    EXPECT_EQ(g_hookCalls, blocks);

    // The loader is a local object, so its name is withdrawn before it goes out of scope.
    com::ClassManager::Get().Unpublish("loa::Interface");
}

TEST_F(BigFileTest, LinkEntriesNameTheirTarget) {
    MakeFolder(ContainerBuilder()
                   .Add(1, "to.link", qeltest::LinkResource(0xBEEF, 2, 3))
                   .Add(2, "short.link", Bytes(20, 0)));
    ASSERT_TRUE(OpenFs());
    uint32_t keys[3];
    ASSERT_TRUE(big::BIG_ReadLinkKeys(&fs_, 1, keys));
    EXPECT_EQ(keys[0], 0xBEEFu);
    EXPECT_EQ(keys[1], 2u);
    EXPECT_EQ(keys[2], 3u);
    // The target is the first of the three keys. Zero stands for no target, both for the entry of
    // twenty zero bytes and for an unknown key; it cannot be mistaken for a real one, as key 0 is
    // not found.
    EXPECT_EQ(big::BIG_GetLinkTarget(&fs_, 1), 0xBEEFu);
    EXPECT_EQ(big::BIG_GetLinkTarget(&fs_, 2), 0u);
    EXPECT_EQ(big::BIG_GetLinkTarget(&fs_, 77), 0u);
}

}  // namespace

// Small entries read close together share one read of the file: each open
// must still answer its own entry's bytes, whatever the order and whichever
// container file it lies in.
TEST_F(BigFileTest, NeighbouringEntriesReadInAnyOrderGetTheirOwnBytes) {
    // The same layout in both files: an entry of the world container lies at
    // the offset of a different entry of the common one.
    ContainerBuilder common, world;
    // Sizes run from 300 to 306, so offsets are not evenly spaced. The world entries have the same
    // sizes but seeds 100 higher, so bytes taken from the wrong file do not match.
    for (uint32_t i = 0; i < 200; ++i) {
        common.Add(0x100 + i, "c" + std::to_string(i), Pattern(300 + i % 7, uint8_t(i)));
        world.Add(0x400 + i, "w" + std::to_string(i), Pattern(300 + i % 7, uint8_t(i + 100)));
    }
    // Around the window's size, and the last entry against the end of the file.
    common.Add(0x300, "big", Pattern(big::ReadWindow::kBytes + 3, 9));
    // Only 17 bytes long and added last, so a window filled from its start would have to be cut at
    // the end of the file.
    common.Add(0x301, "last", Pattern(17, 5));
    MakeFolder(common);
    ASSERT_TRUE(Data().Container(0, 0x100, world).Ok());
    ASSERT_TRUE(OpenFs());
    ASSERT_TRUE(fs_.OpenContainer(0x100, big::kKindWorld));

    auto expected = [](uint32_t key) {
        if (key == 0x300) return Pattern(big::ReadWindow::kBytes + 3, 9);
        if (key == 0x301) return Pattern(17, 5);
        // The low byte of the key is the entry's number, as there are fewer than 256 in each file.
        // Key 0x403 gives 3, hence 303 bytes with seed 103.
        const uint32_t i = key & 0xFF;
        return Pattern(300 + i % 7, uint8_t(key >= 0x400 ? i + 100 : i));
    };
    std::vector<uint32_t> forward, backward, alternating, scattered, runs;
    for (uint32_t i = 0; i < 200; ++i) {
        forward.push_back(0x100 + i);
        runs.push_back(0x100 + i);
        backward.push_back(0x100 + 199 - i);
        // Takes turns between the files with equal numbers, so a window that remembered only
        // offsets would answer with the other file's bytes.
        alternating.push_back(0x100 + i);
        alternating.push_back(0x400 + i);
    }
    // A run in one file, then one in the other over the same offsets.
    for (uint32_t i = 0; i < 200; ++i) runs.push_back(0x400 + i);
    scattered = forward;
    // The generator has a fixed seed, so that a failure can be repeated.
    std::shuffle(scattered.begin(), scattered.end(), std::mt19937(3));
    const struct {
        const char* name;
        std::vector<uint32_t> keys;
    } cases[] = {
        {"forward", forward},
        {"backward", backward},
        {"alternating files", alternating},
        {"a run in each file", runs},
        {"scattered", scattered},
        {"past the end and back", {0x1C6, 0x1C7, 0x300, 0x301, 0x1C7, 0x301}},
    };
    // The same service runs through the whole list, so each order starts with whatever the one
    // before left in the window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t key : c.keys) {
            Stream* s = nullptr;
            ASSERT_TRUE(fs_.OpenEntry(key, &s, big::kEntryInMemory)) << std::hex << key;
            EXPECT_EQ(ReadAll(s, 100000), expected(key)) << std::hex << key;
            fs_.ReleaseStream(s);
        }
    }
}

// A container file written anew while it was closed is read anew.
TEST_F(BigFileTest, AReopenedContainerShowsItsNewBytes) {
    // Both versions have the same keys, names and sizes and differ only in their contents, so the
    // change cannot be noticed from the layout.
    auto world = [](uint8_t seed) {
        ContainerBuilder b;
        for (uint32_t i = 0; i < 10; ++i) b.Add(0x400 + i, "w" + std::to_string(i), Pattern(200, uint8_t(seed + i)));
        return b;
    };
    MakeFolder(ContainerBuilder().AddText(1, "a.txt", "alpha"));
    ASSERT_TRUE(Data().Container(0, 0x100, world(0)).Ok());
    ASSERT_TRUE(OpenFs());
    // The first round reads the file written above, and the second rewrites it after the first has
    // closed it. The seeds 0 to 9 and 50 to 59 do not overlap, so old bytes cannot pass for new
    // ones.
    for (uint8_t seed : {0, 50}) {
        SCOPED_TRACE(int(seed));
        if (seed != 0) {
            ASSERT_TRUE(Data().Container(0, 0x100, world(seed)).Ok());
        }
        ASSERT_TRUE(fs_.OpenContainer(0x100, big::kKindWorld));
        for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(EntryText(0x400 + i), Text(Pattern(200, uint8_t(seed + i))));
        // Closing here is what lets the next round replace the file while it is not open.
        EXPECT_TRUE(fs_.CloseContainer());
    }
}
