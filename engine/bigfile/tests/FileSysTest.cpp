/*
 * Checks the file systems below the entry services and the front that guards them. StdFileSys
 * finds files in a folder by the key in their names, ContainerFileSys reads one container, and
 * MultiFileSys lays mounts of both over one directory tree. FileSysFront adds numbered handles
 * with share modes on top, and the entry and region streams read through it. Identifiers differ
 * between the layers: in MultiFileSys a file is named by its key, while StdFileSys and
 * ContainerFileSys look the key up first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bigfile/ContainerFileSys.h"
#include "bigfile/FileSysFront.h"
#include "bigfile/FileSysStreams.h"
#include "bigfile/MultiBFConfig.h"
#include "bigfile/MultiFileSys.h"
#include "bigfile/StdFileSys.h"
#include "core/Sys.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using namespace big;
using qeltest::Bytes;
using qeltest::ContainerBuilder;
using qeltest::ContainerDir;

// i * 31 repeats after 256 bytes; i >> 10 shifts the values in each 1 KiB block. With seed 3,
// index 0 gives 3 and index 65536 gives 67, so a buffer refilled from the wrong place is noticed.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 31 + (i >> 10));
    return b;
}

std::string Name(const FileSys& fs, FileId file) {
    // "unset" survives if GetFileName leaves the buffer alone, which tells that apart from an
    // empty name.
    char name[kNameBuffer] = "unset";
    fs.GetFileName(file, name);
    return name;
}

std::string ReadText(FileSys& fs, FileId file) {
    std::string out(fs.GetFileSize(file), '\0');
    // Cut to the count really read, so a short read cannot pass for a full one.
    out.resize(fs.ReadFile(file, 0, out.data(), uint32_t(out.size())));
    return out;
}

// ---- folder file system ------------------------------------------------------------------

class StdFileSysTest : public ::testing::Test {
protected:
    // Four files: three carry a key as eight hex digits after a caret, and plain.txt carries none.
    // The folder is filled before a test constructs its StdFileSys, which scans it at that moment.
    void SetUp() override {
        root_ = dir_ / "tree";
        std::filesystem::create_directories(root_ + "/sub");
        Put("a^0000002A.Wav", "forty-two");
        Put("plain.txt", "no key");
        Put("archive^00000010.tar.gz", "sixteen");
        Put("sub/deep^00000011", "seventeen");
    }
    void Put(const std::string& name, const std::string& text) { ASSERT_TRUE(qeltest::WriteTextFile(root_ + "/" + name, text)); }
    qeltest::TempDir dir_;
    std::string root_;
};

TEST_F(StdFileSysTest, FilesByKeyUnderTheirStoredNames) {
    StdFileSys fs(root_.c_str());
    ASSERT_TRUE(fs.IsValid());
    EXPECT_TRUE(fs.ScanResult());
    const FileId a = fs.FindFileByKey(0x2A);
    ASSERT_TRUE(fs.IsValidFile(a));
    // The stored name is the disk name a^0000002A.Wav without the key marker, with its case kept.
    EXPECT_EQ(Name(fs, a), "a.Wav");
    EXPECT_EQ(ReadText(fs, a), "forty-two");
    EXPECT_TRUE(fs.HasExtension(a, ".wav"));
    EXPECT_TRUE(fs.HasExtension(a, "WAV"));
    // The whole extension has to match; a beginning of it is not enough.
    EXPECT_FALSE(fs.HasExtension(a, "wa"));
    char ext[kNameBuffer];
    ASSERT_TRUE(fs.GetExtension(fs.FindFileByKey(0x10), ext));
    // The extension starts at the last dot, so "archive.tar.gz" gives ".gz".
    EXPECT_STREQ(ext, ".gz");
    ASSERT_TRUE(fs.GetExtension(fs.FindFileByKey(0x11), ext));
    EXPECT_STREQ(ext, "");
    EXPECT_FALSE(fs.HasExtension(fs.FindFileByKey(0x11), "x"));
    // A file without a dot has the empty extension, and asking for the empty one matches it.
    EXPECT_TRUE(fs.HasExtension(fs.FindFileByKey(0x11), ""));
    EXPECT_FALSE(fs.KeyExists(0));
    EXPECT_EQ(fs.CountFiles(0), 2);  // plain.txt has no key marker
    // A file without a key is left out of the tree, so it cannot be found by name either.
    EXPECT_EQ(fs.FindFile(0, "plain.txt"), kNoFile);
    EXPECT_EQ(fs.FindFile(0, "A.wav"), kNoFile);  // exact names
    EXPECT_EQ(fs.FindFile(0, "a.Wav"), a);

    char buffer[4];
    // "forty-two" has nine bytes; from offset 7 only "wo" remains.
    EXPECT_EQ(fs.ReadFile(a, 7, buffer, 4), 2u);  // fewer at the end
    EXPECT_EQ(std::string(buffer, 2), "wo");
    // The null file is a legal argument: reads give 0 bytes and its key is 0.
    EXPECT_EQ(fs.ReadFile(kNoFile, 0, buffer, 4), 0u);
    EXPECT_EQ(fs.GetFileKey(kNoFile), 0u);
}

TEST_F(StdFileSysTest, DirectoriesAndPaths) {
    StdFileSys fs(root_.c_str());
    EXPECT_EQ(fs.FindDir(root_.c_str()), 0);
    const DirId sub = fs.FindDir((root_ + "/sub").c_str());
    ASSERT_NE(sub, kNoDir);
    // Doubled and trailing slashes make no difference.
    EXPECT_EQ(fs.FindDir((root_ + "//sub/").c_str()), sub);
    // The path must begin with the root; a matching last part alone does not count.
    EXPECT_EQ(fs.FindDir("/elsewhere/sub"), kNoDir);
    // Directory names are compared with case here, while ContainerFileSys and MultiFileSys ignore
    // it.
    EXPECT_EQ(fs.FindDir((root_ + "/Sub").c_str()), kNoDir);
    EXPECT_EQ(fs.GetFileDir(fs.FindFileByKey(0x11)), sub);
    char path[kNameBuffer];
    ASSERT_TRUE(fs.GetDirPath(0, path));
    // The root's path ends in a slash, a subdirectory's does not; code that joins a file name to
    // it has to handle both.
    EXPECT_EQ(std::string(path), root_ + "/");
    ASSERT_TRUE(fs.GetDirPath(sub, path));
    EXPECT_EQ(std::string(path), root_ + "/sub");
    EXPECT_EQ(fs.GetParentDir(sub), 0);
    EXPECT_EQ(fs.GetParentDir(0), kNoDir);
    EXPECT_EQ(fs.CountSubDirs(0), 1);
    EXPECT_FALSE(fs.IsWritable());
}

TEST_F(StdFileSysTest, RenamingWithANewKeyMovesTheIndexEntry) {
    StdFileSys fs(root_.c_str());
    const FileId a = fs.FindFileByKey(0x2A);
    // The file keeps its identifier. What changes is its key, its name and the file on disk, and
    // the index has to follow: 0x99 leads to it and 0x2A to nothing.
    ASSERT_EQ(fs.RenameFile(a, "b.wav", 0x99), a);
    EXPECT_EQ(fs.FindFileByKey(0x99), a);
    EXPECT_EQ(fs.FindFileByKey(0x2A), kNoFile);
    EXPECT_EQ(fs.GetFileKey(a), 0x99u);
    EXPECT_TRUE(SYS_FileExists((root_ + "/b^00000099.wav").c_str()));
    EXPECT_EQ(ReadText(fs, a), "forty-two");
    // A key another file has is refused: two files under one key would follow.
    EXPECT_EQ(fs.RenameFile(a, "c.wav", 0x10), kNoFile);
    EXPECT_EQ(fs.FindFileByKey(0x10), fs.FindFileByKey(0x10));
    // The file that already had 0x10 is still found under it after the refusal.
    EXPECT_EQ(fs.GetFileKey(fs.FindFileByKey(0x10)), 0x10u);
    // A null key keeps the key.
    ASSERT_EQ(fs.RenameFile(a, "c.wav", 0), a);
    EXPECT_EQ(fs.FindFileByKey(0x99), a);
    EXPECT_EQ(Name(fs, a), "c.wav");
}

TEST_F(StdFileSysTest, CreateWriteDeleteAndSiblings) {
    StdFileSys fs(root_.c_str());
    // The creation order x, y, z gives the sibling chain that the last checks rely on.
    const DirId x = fs.CreateDir(0, "x"), y = fs.CreateDir(0, "y"), z = fs.CreateDir(0, "z");
    ASSERT_NE(z, kNoDir);
    // A colon is not accepted in a directory name.
    EXPECT_EQ(fs.CreateDir(0, "bad:name"), kNoDir);
    const FileId f = fs.CreateFileWithKey(y, 0x77, "n.bin");
    ASSERT_NE(f, kNoFile);
    // Keys are unique over the tree, so another file name does not help.
    EXPECT_EQ(fs.CreateFileWithKey(y, 0x77, "m.bin"), kNoFile);  // key taken
    EXPECT_EQ(fs.WriteFile(f, 0, "hello", 5), 5u);
    // Creating a file leaves one handle to write through, and the first write uses it up. The
    // refused second write must leave the content alone, so "hello" is still read below.
    EXPECT_EQ(fs.WriteFile(f, 0, "again", 5), 0u);  // the handle of the creation is spent
    EXPECT_EQ(ReadText(fs, f), "hello");
    ASSERT_TRUE(fs.MoveFile(f, x, false));
    // The move changes the directory but not the identifier, so f stays usable for reading and
    // deleting.
    EXPECT_EQ(fs.GetFileDir(f), x);
    EXPECT_EQ(ReadText(fs, f), "hello");
    EXPECT_FALSE(fs.DeleteDir(x));  // not empty
    ASSERT_TRUE(fs.DeleteFile(f));
    EXPECT_EQ(fs.FindFileByKey(0x77), kNoFile);
    ASSERT_TRUE(fs.DeleteDir(y));
    // y stood between x and z; deleting it must join x to z, or the walk over the siblings would
    // end early or meet a deleted directory.
    EXPECT_EQ(fs.GetNextDir(x), z);
    EXPECT_FALSE(fs.IsValidDir(y));
}

TEST_F(StdFileSysTest, ASecondFileWithAKnownKeyIsLeftOut) {
    // Has to be written before the file system is constructed, as the scan happens there.
    Put("sub/again^0000002A.wav", "duplicate");
    StdFileSys fs(root_.c_str());
    EXPECT_FALSE(fs.ScanResult());
    EXPECT_TRUE(fs.IsValid());
    // Which of the two files is kept depends on the order of the scan, so the test does not ask
    // for a certain one.
    const FileId kept = fs.FindFileByKey(0x2A);
    ASSERT_TRUE(fs.IsValidFile(kept));
    // Four files now carry a key. Whichever duplicate is left out, three remain over the two
    // directories.
    EXPECT_EQ(fs.CountFiles(0) + fs.CountFiles(fs.FindDir((root_ + "/sub").c_str())), 3);
}

TEST_F(StdFileSysTest, AMissingFolderIsAnEmptyTreeAndIsNotCreated) {
    const std::string missing = dir_ / "absent";
    StdFileSys fs(missing.c_str());
    // A missing folder is not an error, unlike a missing container. Looking at it must not create
    // it on disk either.
    EXPECT_TRUE(fs.IsValid());
    EXPECT_EQ(fs.CountFiles(0), 0);
    EXPECT_FALSE(SYS_FolderExists(missing.c_str()));
}

// ---- container file system ----------------------------------------------------------------------

class ContainerFileSysTest : public ::testing::Test {
protected:
    // Returns the path so that it can go straight into a constructor. The check is EXPECT_TRUE
    // because the fatal form needs a function that returns void. A test with two containers must
    // pass a second name, or the first file is overwritten.
    std::string Write(const ContainerBuilder& b, const std::string& name = "c.bf") {
        const std::string path = dir_ / name;
        EXPECT_TRUE(b.WriteTo(path));
        return path;
    }
    qeltest::TempDir dir_;
};

TEST_F(ContainerFileSysTest, Versions) {
    struct Case {
        uint32_t version;
        bool valid;
    };
    // Version 3 is refused, 4 and 5 are accepted. A refused container still answers questions: no
    // file for the key, and kContainerNoDir as its root.
    for (const Case c : {Case{3, false}, Case{4, true}, Case{5, true}}) {
        ContainerBuilder b;
        b.AddText(5, "a.txt", "x").Version(c.version);
        ContainerFileSys fs(Write(b).c_str());
        EXPECT_EQ(fs.IsValid(), c.valid) << c.version;
        EXPECT_EQ(fs.FindFileByKey(5) != kNoFile, c.valid);
        EXPECT_EQ(fs.GetRootDir(), c.valid ? 0 : kContainerNoDir);
    }
    ContainerFileSys missing((dir_ / "none.bf").c_str());
    EXPECT_FALSE(missing.IsValid());
    char name[kNameBuffer];
    // Without a valid container even identifier 0 names no file.
    EXPECT_FALSE(missing.GetFileName(0, name));
}

TEST_F(ContainerFileSysTest, ReadsAndNames) {
    ContainerBuilder b;
    b.AddText(5, "a.txt", "0123456789").AddText(6, "b.Dat", "xy").ConfigKey(0x1234);
    ContainerFileSys fs(Write(b).c_str());
    const FileId a = fs.FindFileByKey(5);
    ASSERT_NE(a, kNoFile);
    char buffer[16] = {};
    struct Case {
        uint32_t offset, count, expected;
        const char* text;
    };
    // The size is ten, so offset 7 leaves three bytes. Offset 10 is exactly the end and 12 lies
    // beyond it; both must give 0, although size minus offset in unsigned arithmetic would be huge
    // for 12.
    for (const Case c : {Case{0, 10, 10, "0123456789"}, Case{7, 10, 3, "789"}, Case{10, 4, 0, ""}, Case{12, 4, 0, ""}}) {
        // Cleared for each case, so the text compared below ends where the read stopped and holds
        // nothing from the case before.
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(fs.ReadFile(a, c.offset, buffer, c.count), c.expected) << c.offset;
        EXPECT_STREQ(buffer, c.text);
    }
    EXPECT_EQ(Name(fs, a), "a.txt");
    EXPECT_EQ(Name(fs, kNoFile), "???");
    EXPECT_TRUE(fs.HasExtension(fs.FindFileByKey(6), "dat"));
    EXPECT_EQ(fs.GetNextFile(a), fs.FindFileByKey(6));
    EXPECT_EQ(fs.GetNextFile(fs.FindFileByKey(6)), kNoFile);
    EXPECT_EQ(fs.GetConfigKey(), 0x1234u);
    EXPECT_FALSE(fs.KeyExists(5));  // not answered by this file system
    EXPECT_EQ(fs.FindFileByKey(0), kNoFile);
    // The class name is the path the container was opened by.
    EXPECT_STREQ(fs.GetClassName(), (dir_ / "c.bf").c_str());
}

TEST_F(ContainerFileSysTest, DirectoriesIgnoreCase) {
    ContainerBuilder b;
    b.AddText(5, "a.txt", "x");
    // After the name come the parent, the first child, the next sibling and the first file, as
    // indices into the tables. The root's child is 1, whose sibling is 2, so the chain of children
    // is 1, 2.
    b.AddDirectory({"root", qeltest::abe::kNoDir, 1, qeltest::abe::kNoDir, 0xFFFFFFFF});
    b.AddDirectory({"other", 0, qeltest::abe::kNoDir, 2, 0xFFFFFFFF});
    b.AddDirectory({"data", 0, qeltest::abe::kNoDir, qeltest::abe::kNoDir, 0});
    ContainerFileSys fs(Write(b).c_str());
    ASSERT_TRUE(fs.IsValid());
    EXPECT_EQ(fs.FindSubDir(0, "DATA"), 2);
    EXPECT_EQ(fs.FindSubDir(0, "none"), kContainerNoDir);
    EXPECT_EQ(fs.CountSubDirs(0), 2);
    // The path begins with the root's own name and has no leading slash, unlike the paths of
    // MultiFileSys.
    EXPECT_EQ(fs.FindDir("root/data"), 2);
    // The first file is given by table index, so 0 is a real file here and not "none".
    EXPECT_EQ(fs.GetFirstFile(2), 0u);
    EXPECT_EQ(fs.GetParentDir(2), 0);
    EXPECT_EQ(fs.GetParentDir(0), kContainerNoDir);
    EXPECT_FALSE(fs.IsValidDir(kContainerNoDir));
    char path[kNameBuffer];
    // This file system gives no directory paths, not even for its valid root.
    EXPECT_FALSE(fs.GetDirPath(0, path));
}

TEST_F(ContainerFileSysTest, ALoopingDirectoryChainEnds) {
    ContainerBuilder b;
    b.AddText(5, "a.txt", "x");
    // The root's child is 1, and the siblings run 1, 2, 1 and so on. Three directories in the
    // table allow three steps, so the count is 3 although there are two children.
    b.AddDirectory({"root", qeltest::abe::kNoDir, 1, qeltest::abe::kNoDir, 0});
    b.AddDirectory({"a", 0, qeltest::abe::kNoDir, 2, 0xFFFFFFFF});
    b.AddDirectory({"b", 0, qeltest::abe::kNoDir, 1, 0xFFFFFFFF});  // back to "a"
    ContainerFileSys fs(Write(b).c_str());
    ASSERT_TRUE(fs.IsValid());
    EXPECT_EQ(fs.CountSubDirs(0), 3);  // stops at the table's length
    // Looking for a name that is not there follows the chain to its end, so it needs the same
    // limit as counting.
    EXPECT_EQ(fs.FindSubDir(0, "c"), kContainerNoDir);

    ContainerBuilder past;
    past.AddText(5, "a.txt", "x");
    past.AddDirectory({"root", qeltest::abe::kNoDir, 1, qeltest::abe::kNoDir, 0});
    past.AddDirectory({"a", 0, qeltest::abe::kNoDir, 7, 0xFFFFFFFF});  // no directory 7
    ContainerFileSys beyond(Write(past, "past.bf").c_str());
    ASSERT_TRUE(beyond.IsValid());
    // The table holds two directories. Sibling 7 lies outside it and ends the chain after "a", so
    // it is never used as an index.
    EXPECT_EQ(beyond.CountSubDirs(0), 1);
    EXPECT_EQ(beyond.FindSubDir(0, "b"), kContainerNoDir);
    char name[kNameBuffer];
    EXPECT_FALSE(beyond.GetDirName(7, name));
}

// ---- multi-file system -----------------------------------------------------------------------------

class MultiFileSysTest : public ::testing::Test {
protected:
    void SetUp() override { SYS_SetBasePath(""); }
    // Turns configuration text into a file system. The file main.cfg itself is not written; its
    // path places the mounts' sources, such as //one.bf, in the temporary directory. ParseText
    // must answer 0, so a test that expects an invalid system knows that the refusal came after
    // parsing.
    std::unique_ptr<MultiFileSys> Build(const std::string& text) {
        MultiBFConfigParser parser(dir_ / "main.cfg");
        EXPECT_EQ(parser.ParseText(text), 0) << text;
        return std::make_unique<MultiFileSys>(parser.Mounts());
    }
    std::string Container(const std::string& name, const ContainerBuilder& b) {
        EXPECT_TRUE(b.WriteTo(dir_ / name));
        return name;
    }
    void Loose(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path());
        ASSERT_TRUE(qeltest::WriteTextFile(dir_ / name, text));
    }
    // The key is passed where a file identifier is expected: in MultiFileSys the two are the same
    // number.
    std::string Read(FileSys& fs, uint32_t key) {
        std::string out(fs.GetFileSize(key), '\0');
        out.resize(fs.ReadFile(key, 0, out.data(), uint32_t(out.size())));
        return out;
    }
    qeltest::TempDir dir_;
};

TEST_F(MultiFileSysTest, NoMountsGiveTheRootAlone) {
    auto fs = Build("; nothing\n");
    EXPECT_TRUE(fs->IsValid());
    EXPECT_EQ(fs->FindDir("/"), 0);
    EXPECT_EQ(fs->CountFiles(0), 0);
    EXPECT_FALSE(fs->KeyExists(5));
    EXPECT_FALSE(fs->KeyExists(0));
    // As files are named by key, 0 is the "no file" answer here.
    EXPECT_EQ(fs->GetFirstFile(0), 0u);
    char path[kNameBuffer];
    ASSERT_TRUE(fs->GetDirPath(0, path));
    EXPECT_STREQ(path, "/");
}

TEST_F(MultiFileSysTest, TheFirstMountLineOwnsASharedKey) {
    ContainerBuilder one, two;
    one.AddText(7, "same.txt", "first").AddText(8, "only1.txt", "1").ConfigKey(0x55);
    two.AddText(7, "same.txt", "second").AddText(9, "only2.txt", "2").ConfigKey(0x66);
    Container("one.bf", one);
    Container("two.bf", two);
    // Both containers are mounted on the root, and key 7 is in both.
    auto fs = Build("// //one.bf <*>\n// //two.bf <*>\n");
    ASSERT_TRUE(fs->IsValid());
    EXPECT_TRUE(fs->KeyExists(7));
    EXPECT_EQ(Read(*fs, 7), "first");
    EXPECT_EQ(Read(*fs, 9), "2");
    // Two files from each mount: the count does not drop the shared key, although a lookup by it
    // finds just the first mount's file.
    EXPECT_EQ(fs->CountFiles(0), 4);  // enumeration shows both "same.txt"
    // Names are compared without case, unlike in StdFileSys.
    EXPECT_EQ(fs->FindFile(0, "SAME.TXT"), 7u);
    EXPECT_FALSE(fs->CheckIntegrity());  // one name, two mounts
    // The configuration key also comes from the first mount.
    EXPECT_EQ(fs->GetConfigKey(), 0x55u);
    std::vector<uint32_t> order;
    // The limit of three is needed to end the loop. GetNextFile is told only a key, and the second
    // 7 looks the same as the first, so the walk cannot tell that it has already moved on to the
    // second mount.
    for (FileId f = fs->GetFirstFile(0); fs->IsValidFile(f) && order.size() < 3; f = fs->GetNextFile(f)) order.push_back(f);
    EXPECT_EQ(order, (std::vector<uint32_t>{7, 8, 7}));
}

TEST_F(MultiFileSysTest, PatternsDecideWhatIsSeen) {
    Loose("loose/A^00000001.WAV", "wave");
    Loose("loose/a^00000002.ogg", "vorbis");
    Loose("hidden/x^00000003.txt", "never");
    // The pattern *.wav also takes the file ending in .WAV. The empty pattern takes nothing, so
    // key 3 stays hidden although its file exists.
    auto fs = Build("//sound/ //loose <*.wav>\n//none/ //hidden <>\n");
    ASSERT_TRUE(fs->IsValid());
    const DirId sound = fs->FindDir("/sound");
    ASSERT_NE(sound, kNoDir);
    EXPECT_TRUE(fs->KeyExists(1));
    EXPECT_FALSE(fs->KeyExists(2));
    EXPECT_FALSE(fs->KeyExists(3));
    EXPECT_EQ(fs->FindFile(sound, "a.wav"), 1u);
    EXPECT_EQ(fs->GetFileDir(1), sound);
    EXPECT_EQ(Read(*fs, 1), "wave");
    EXPECT_EQ(fs->CountFiles(fs->FindDir("/none")), 0);
    EXPECT_TRUE(fs->CheckIntegrity());
}

TEST_F(MultiFileSysTest, DirectoryLookupsAndPaths) {
    ContainerBuilder b;
    // The type asked for below matches the key shifted right by 20 bits: 0x00200005 and 0x00200011
    // are of type 2, 0x00300001 is of type 3.
    b.AddText(0x00200005, "a.txt", "x").AddText(0x00200011, "b.txt", "y").AddText(0x00300001, "c.txt", "z");
    b.AddDirectory({"root", qeltest::abe::kNoDir, 1, qeltest::abe::kNoDir, 0});
    b.AddDirectory({"voices", 0, qeltest::abe::kNoDir, qeltest::abe::kNoDir, 0xFFFFFFFF});
    Container("s.bf", b);
    auto fs = Build("//sound/... //s.bf <*>\n");
    ASSERT_TRUE(fs->IsValid());
    const DirId sound = fs->FindDir("/sound");
    ASSERT_NE(sound, kNoDir);
    EXPECT_EQ(fs->FindDir("/Sound"), sound);
    // Paths must start with a slash.
    EXPECT_EQ(fs->FindDir("sound"), kNoDir);
    const DirId voices = fs->FindDir("/sound/voices");
    ASSERT_NE(voices, kNoDir);  // mirrored from the container's tree
    EXPECT_EQ(fs->FindDir("/sound//voices"), voices);
    // A backslash separates directories as well as a slash does.
    EXPECT_EQ(fs->FindDir("/sound\\voices"), voices);
    char path[kNameBuffer];
    ASSERT_TRUE(fs->GetDirPath(sound, path));
    EXPECT_STREQ(path, "/sound");
    ASSERT_TRUE(fs->GetDirPath(voices, path));
    EXPECT_STREQ(path, "/sound/voices");
    EXPECT_EQ(fs->GetLastKeyOfType(2), 0x00200011u);
    // There is no key of type 4, and the null key says so.
    EXPECT_EQ(fs->GetLastKeyOfType(4), 0u);
    EXPECT_EQ(fs->GetParentDir(voices), sound);
    EXPECT_EQ(fs->GetParentDir(0), kNoDir);
}

TEST_F(MultiFileSysTest, ADirectoryTreeThatLoopsIsMirroredOnce) {
    ContainerBuilder b;
    b.AddText(5, "a.txt", "x");
    b.AddDirectory({"root", qeltest::abe::kNoDir, 1, qeltest::abe::kNoDir, 0});
    b.AddDirectory({"a", 0, 2, qeltest::abe::kNoDir, 0xFFFFFFFF});
    b.AddDirectory({"b", 1, 1, 0, 0xFFFFFFFF});  // back to "a" below, to the root beside
    Container("loop.bf", b);
    auto fs = Build("//... //loop.bf <*>\n");
    ASSERT_TRUE(fs->IsValid());
    // The bound is the root plus one node for each of the three directories in the table.
    // Following the links without remembering visited directories would go on adding nodes.
    EXPECT_LE(fs->NodeCount(), 4u);
    EXPECT_NE(fs->FindDir("/a/b"), kNoDir);
    EXPECT_TRUE(fs->KeyExists(5));
}

TEST_F(MultiFileSysTest, ModifyingOperationsChangeNothing) {
    Loose("loose/f^00000001.txt", "data");
    auto fs = Build("// //loose <*>\n");
    ASSERT_TRUE(fs->IsValid());
    EXPECT_FALSE(fs->IsWritable());
    EXPECT_EQ(fs->WriteFile(1, 0, "x", 1), 0u);
    EXPECT_FALSE(fs->DeleteFile(1));
    EXPECT_EQ(fs->CreateDir(0, "new"), kNoDir);
    // The new key 2 is not taken over either: entry 1 still reads "data" at the end of the test.
    EXPECT_EQ(fs->RenameFile(1, "g.txt", 2), 0u);  // the null key
    EXPECT_EQ(fs->CreateFile(0, "f.txt"), 0u);  // the folder refuses to truncate
    EXPECT_EQ(fs->CreateFile(0, "absent.txt"), 0u);
    EXPECT_EQ(Read(*fs, 1), "data");
    // Checked on disk too, since a folder mount could have created the directory there even when
    // the call answers kNoDir.
    EXPECT_FALSE(SYS_FolderExists((dir_ / "loose/new").c_str()));
}

TEST_F(MultiFileSysTest, AnUnopenableSourceInvalidatesAndAMissingFolderIsEmpty) {
    // A container that cannot be opened makes the whole system invalid, and lookups then find
    // nothing. A folder that is missing is taken as empty.
    auto broken = Build("// //absent.bf <*>\n");
    EXPECT_FALSE(broken->IsValid());
    EXPECT_FALSE(broken->KeyExists(1));
    auto empty = Build("//x/ //nofolder <*>\n");
    EXPECT_TRUE(empty->IsValid());
    EXPECT_EQ(empty->CountFiles(empty->FindDir("/x")), 0);
    EXPECT_FALSE(SYS_FolderExists((dir_ / "nofolder").c_str()));
    // The text parses, as Build checks; it is the colon in the directory name that the file system
    // refuses.
    auto badName = Build("//a:b/ //nofolder <*>\n");
    EXPECT_FALSE(badName->IsValid());
}

TEST_F(MultiFileSysTest, MountsOfOneSourceShareItsFileSystem) {
    Loose("loose/f^00000001.txt", "data");
    auto fs = Build("// //loose <*.txt>\n//again/ //loose <*>\n");
    // Two mount lines with different patterns read from the same folder, which is scanned into one
    // shared file system.
    EXPECT_EQ(fs->FileSystemCount(), 1u);
    EXPECT_EQ(fs->GetFileDir(1), 0);  // the root's own files come first
}

// ---- guarded front and its streams ------------------------------------------------------------------------

class FrontTest : public MultiFileSysTest {
protected:
    void SetUp() override {
        // Has to be called here, because this override replaces the base fixture's SetUp.
        MultiFileSysTest::SetUp();
        ContainerBuilder b;
        b.Add(0x10, "ten.bin", Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
        b.Add(0x20, "big.bin", Pattern(100000, 3));
        Container("f.bf", b);
        fs_ = Build("// //f.bf <*>\n");
        // The front gets a plain pointer; fs_ keeps the ownership.
        front_.SetFileSystem(fs_.get());
    }
    // Declared before front_, which takes its address: members are constructed in this order and
    // destroyed in reverse, so the mutex outlives the front.
    std::recursive_mutex mutex_;
    FileSysFront front_{&mutex_};
    std::unique_ptr<MultiFileSys> fs_;
};

TEST_F(FrontTest, ShareModes) {
    uint32_t h1 = 0, h2 = 0, h3 = 0;
    ASSERT_TRUE(front_.Open(0x10, &h1, kAccessRead, kShareRead));
    // Handle numbers start at 1, which leaves 0 to mean "no handle".
    EXPECT_EQ(h1, 1u);
    ASSERT_TRUE(front_.Open(0x10, &h2, kAccessRead, kShareRead));
    // The open readers share reading only, so a writer is refused even though it shares both
    // itself. The handle stays 0.
    EXPECT_FALSE(front_.Open(0x10, &h3, kAccessWrite, kShareRead | kShareWrite));
    EXPECT_EQ(h3, 0u);
    EXPECT_FALSE(front_.Open(0x10, &h3, 0, kShareRead));  // no access, others open
    front_.Close(h1);
    front_.Close(h2);
    ASSERT_TRUE(front_.Open(0x10, &h3, kAccessWrite, kShareRead | kShareWrite));
    // Two successful opens came before, so this is the third number; the refused attempts used
    // none.
    EXPECT_EQ(h3, 3u);  // numbers are never reused
    front_.Close(h3);
    uint32_t h4 = 0;
    EXPECT_TRUE(front_.Open(0x10, &h4, 0, 0));  // nothing else open
    front_.Close(h4);
    EXPECT_FALSE(front_.Open(0x99, &h4, kAccessRead, kShareRead));
    EXPECT_EQ(front_.OpenCount(), 0u);

    // The table of one existing open: requests access/share allowed.
    struct Case {
        // The first pair belongs to the handle already open, the second to the request.
        uint32_t access, share, wantAccess, wantShare;
        bool allowed;
    };
    // Bit 1 is reading and bit 2 writing. An open is allowed when the request's access lies within
    // the share of the existing handle and the existing access lies within the request's share.
    // For example R/W then W/R passes both tests, while W/R then R/R fails because the new reader
    // does not share writing.
    const uint32_t R = 1, W = 2, RW = 3;
    const Case cases[] = {
        {R, R, R, R, true},   {R, R, R, RW, true},  {R, R, W, R, false},  {R, W, W, R, true},   {R, W, R, R, false},
        {W, R, R, W, true},   {W, R, R, R, false},  {W, W, W, RW, true},  {RW, R, R, RW, true}, {RW, R, R, R, false},
        {RW, RW, RW, RW, true}, {RW, RW, RW, R, false}, {R, 0, R, RW, false},
    };
    for (const Case& c : cases) {
        uint32_t first = 0, second = 0;
        ASSERT_TRUE(front_.Open(0x10, &first, c.access, c.share));
        EXPECT_EQ(front_.Open(0x10, &second, c.wantAccess, c.wantShare), c.allowed)
            << c.access << "/" << c.share << " then " << c.wantAccess << "/" << c.wantShare;
        // second is non-zero only if the open was granted. Closing both handles lets the next case
        // start with nothing open.
        if (second) front_.Close(second);
        front_.Close(first);
    }
}

TEST_F(FrontTest, SeekReadTellClose) {
    uint32_t h = 0;
    ASSERT_TRUE(front_.Open(0x10, &h, kAccessRead, kShareRead));
    char buffer[16] = {};
    // Origin 2 counts from the end: 10 - 4 = 6. Origin 0 counts from the start.
    EXPECT_TRUE(front_.Seek(h, -4, 2));
    EXPECT_EQ(front_.Tell(h), 6);
    EXPECT_EQ(front_.Read(h, buffer, 10), 4u);
    EXPECT_STREQ(buffer, "6789");
    EXPECT_EQ(front_.Read(h, buffer, 10), 0u);
    EXPECT_FALSE(front_.Seek(h, -1, 0));
    // The refused seek does not keep the old position, which was 10 after the reads; it leaves the
    // handle at the start.
    EXPECT_EQ(front_.Tell(h), 0);
    EXPECT_TRUE(front_.Seek(h, 50, 0));  // beyond the end is kept
    EXPECT_EQ(front_.Read(h, buffer, 4), 0u);
    front_.Close(h);
    // A closed handle is answered quietly: position 0, a second Close without effect, and reads of
    // 0 bytes.
    EXPECT_EQ(front_.Tell(h), 0);
    front_.Close(h);
    EXPECT_EQ(front_.Read(h, buffer, 4), 0u);

    uint32_t w = 0;
    ASSERT_TRUE(front_.Open(0x10, &w, kAccessWrite, kShareRead));
    EXPECT_EQ(front_.Read(w, buffer, 4), 0u);  // no read access
    uint32_t r = 0;
    front_.Close(w);
    ASSERT_TRUE(front_.Open(0x10, &r, kAccessRead, kShareRead));
    MultiFileSys other(std::vector<MountRecord>{});
    front_.SetFileSystem(&other);
    // The handle was opened over the previous file system; with an empty one in place it has
    // nothing to read.
    EXPECT_EQ(front_.Read(r, buffer, 4), 0u);
    // Also clears the pointer before the local file system goes out of scope. Without a file
    // system, lookups answer false and the name is emptied.
    front_.SetFileSystem(nullptr);
    EXPECT_FALSE(front_.KeyExists(0x10));
    char name[kNameBuffer] = "x";
    EXPECT_FALSE(front_.GetFileName(0x10, name));
    EXPECT_STREQ(name, "");
}

TEST_F(FrontTest, EntryStreamFillsIn64KiBSteps) {
    const Bytes expected = Pattern(100000, 3);
    FileSysEntryStream s(0x20, &front_);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.GetCapabilities(), 3u);
    EXPECT_EQ(s.GetSize(), 100000u);
    // Opening the stream learns the size but reads no data yet.
    EXPECT_EQ(s.BufferedBytes(), 0u);
    uint8_t ten[10];
    uint32_t position = 0;
    // Runs until position 65530, the last multiple of ten within the first 65536 bytes, so these
    // reads never need a second fill.
    while (position + 10 <= 65536) {
        ASSERT_EQ(s.Read(ten, 10), 10u);
        position += 10;
    }
    EXPECT_EQ(s.BufferedBytes(), 65536u);
    // These ten bytes run from 65530 to 65540 and cross the end of the first fill. The next step
    // would reach 131072, so it is cut at the entry's size of 100000. The comparison below proves
    // that the two fills join without a gap.
    ASSERT_EQ(s.Read(ten, 10), 10u);
    EXPECT_EQ(s.BufferedBytes(), 100000u);
    EXPECT_TRUE(std::equal(ten, ten + 10, expected.begin() + position));

    FileSysEntryStream seek(0x20, &front_);
    ASSERT_TRUE(seek.SeekAbsolute(80000));
    uint8_t sixteen[16];
    EXPECT_EQ(seek.Read(sixteen, 16), 16u);
    // Byte 80016 lies in the second 64 KiB step, so the buffer has to be filled up to the entry's
    // end.
    EXPECT_EQ(seek.BufferedBytes(), 100000u);
    EXPECT_TRUE(std::equal(sixteen, sixteen + 16, expected.begin() + 80000));
    EXPECT_EQ(seek.ReadWithMode(nullptr, 20, Stream::kReadDebugOnly), 20u);
    // 80000 plus the 16 bytes read and the 20 skipped: with a null buffer this mode moves the
    // position without copying.
    EXPECT_EQ(seek.GetPosition(), 80036u);
}

// Writes move the position and land in the stream's own buffer: the entry's
// bytes read afterwards are those of the file, not the written ones.
TEST_F(FrontTest, EntryStreamWritesGoToItsWriteBufferNotTheEntry) {
    FileSysEntryStream s(0x10, &front_);
    const std::string text(5000, 'w');  // past the buffer's first 4 KiB
    EXPECT_EQ(s.WriteWithMode(text.data(), uint32_t(text.size()), 0), 5000u);
    // The position may pass the entry's ten bytes when writing.
    EXPECT_EQ(s.GetPosition(), 5000u);
    EXPECT_EQ(s.WrittenBytes(), 5000u);
    ASSERT_TRUE(s.SeekAbsolute(2));
    char buffer[3] = {};
    EXPECT_EQ(s.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "234");
    // Plain Write takes nothing; only WriteWithMode accepts data here.
    EXPECT_EQ(s.Write(text.data(), 4), 0u);
    FileSysEntryStream missing(0x99, &front_);
    // Without an entry there is nothing to write to, and the count of written bytes stays 0.
    EXPECT_EQ(missing.WriteWithMode(text.data(), 4, 0), 0u);
    EXPECT_EQ(missing.WrittenBytes(), 0u);
}

TEST_F(FrontTest, EntryStreamAnswersOnlyBytesItHas) {
    // Past the end: the true count, the position at the end.
    FileSysEntryStream s(0x10, &front_);
    ASSERT_TRUE(s.SeekAbsolute(6));
    char buffer[10] = {};
    EXPECT_EQ(s.Read(buffer, 10), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(s.GetPosition(), 10u);
    EXPECT_TRUE(s.IsAtEnd());
    EXPECT_EQ(s.Read(buffer, 10), 0u);

    // The front refuses the handle (another open shares nothing): nothing is
    // read, and nothing is claimed.
    uint32_t exclusive = 0;
    // Share 0 lets nobody else open the entry while this handle lives.
    ASSERT_TRUE(front_.Open(0x20, &exclusive, kAccessRead, 0));
    FileSysEntryStream refused(0x20, &front_);
    // The stream counts as open although it could not get a handle now: it asks for one when it
    // has to read. That is why the same object succeeds below, after the exclusive handle is
    // closed.
    ASSERT_TRUE(refused.IsOpen());
    uint8_t bytes[100];
    // A marker value, so that the check of bytes[0] shows the refused read left the caller's
    // buffer untouched.
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(refused.Read(bytes, 100), 0u);
    EXPECT_EQ(refused.GetPosition(), 0u);
    EXPECT_EQ(bytes[0], 0xEE);
    front_.Close(exclusive);
    EXPECT_EQ(refused.Read(bytes, 100), 100u);  // allowed now
    const Bytes expected = Pattern(100000, 3);
    EXPECT_TRUE(std::equal(bytes, bytes + 100, expected.begin()));

    FileSysEntryStream missing(0x99, &front_);
    EXPECT_EQ(missing.GetCapabilities(), FileSysEntryStream::kStateMissing);
    EXPECT_EQ(missing.Read(bytes, 1), 0u);
    EXPECT_FALSE(missing.SeekAbsolute(0));
    // A missing entry counts as being at its end, so a loop that reads until the end stops at
    // once.
    EXPECT_TRUE(missing.IsAtEnd());
}

TEST_F(FrontTest, RegionStreamReadsThroughAHandle) {
    {
        FileSysRegionStream s(0x10, &front_);
        ASSERT_TRUE(s.IsOpen());
        EXPECT_EQ(s.GetSize(), 10u);
        // A null buffer skips: the position moves by 3 but the answer is 0, whereas
        // ScheduledRegionStream answers the skipped count.
        EXPECT_EQ(s.Read(nullptr, 3), 0u);
        EXPECT_EQ(s.GetPosition(), 3u);
        char buffer[4] = {};
        EXPECT_EQ(s.Read(buffer, 4), 4u);
        EXPECT_EQ(std::string(buffer, 4), "3456");
        // Unlike the entry stream, this one holds a front handle while it lives; the end of the
        // block destroys it and gives the handle back.
        EXPECT_EQ(front_.OpenCount(), 1u);
    }
    EXPECT_EQ(front_.OpenCount(), 0u);
    FileSysRegionStream missing(0x99, &front_);
    EXPECT_FALSE(missing.IsOpen());
    // A stream on an unknown key must not leave a handle behind.
    EXPECT_EQ(front_.OpenCount(), 0u);
}

}  // namespace
