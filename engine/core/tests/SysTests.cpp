/*
 * Runs the platform layer against real files in a temporary folder, then checks its path,
 * formatting, CRC, time and string helpers. The SysFiles fixture builds a small tree with
 * mixed-case names, and the tests ask for those names in another case or with backslashes, so the
 * calls have to find the real entry. Handles are closed by the test that opened them. The last
 * error is shared state, so it is read straight after the call that failed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Sys.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

// Goes through the standard library and not the SYS layer, so the folder must be spelled exactly
// as on disk. The temporary stream closes at the end of the statement, so the bytes are there for
// the next call.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A chunk shorter than the 64-byte buffer marks the end of the file. "deep" takes one read; a file
// of exactly 64 bytes takes a second one that adds nothing. The handle stays open for the caller
// to close.
std::string ReadAll(SYS_Handle h) {
    std::string out;
    char buffer[64];
    uint32_t n = 0;
    while (!SYS_ReadFile(h, buffer, sizeof buffer, &n) && n == 0) break;
    out.append(buffer, n);
    while (n == sizeof buffer) {
        SYS_ReadFile(h, buffer, sizeof buffer, &n);
        out.append(buffer, n);
    }
    return out;
}

// googletest builds a new fixture object for each test, so a test that moves or deletes files
// cannot disturb the next.
class SysFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Valid());
        ASSERT_EQ(::mkdir((dir / "Data").c_str(), 0755), 0);
        // The parent comes first, since mkdir makes one level at a time.
        ASSERT_EQ(::mkdir((dir / "Data/Sub").c_str(), 0755), 0);
        WriteFile(dir / "Data/Gen_Common.KYV.BF", "common");
        WriteFile(dir / "Data/Wor_00001A2B.kyv.bf", "world");
        // Eight bytes with the newline; the enumeration test checks that size.
        WriteFile(dir / "Data/data.inf", "Generic\n");
        WriteFile(dir / "Data/Sub/Deep.txt", "deep");
    }
    qeltest::TempDir dir;
};

TEST_F(SysFiles, NamesInsideTheDataFolderMatchIgnoringCaseAndBackslashes) {
    const struct {
        const char* given;
        const char* real;
    } cases[] = {
        {"/data/gen_common.kyv.bf", "/Data/Gen_Common.KYV.BF"},
        {"\\DATA\\GEN_COMMON.kyv.bf", "/Data/Gen_Common.KYV.BF"},
        {"/Data/sub/DEEP.TXT", "/Data/Sub/Deep.txt"},
        {"/Data/Gen_Common.KYV.BF", "/Data/Gen_Common.KYV.BF"},
        {"/data/missing/deep.txt", "/Data/missing/deep.txt"},  // the rest is kept as given
    };
    // In the last row "data" is still corrected to "Data" although the next part is not found, so
    // a partly missing path is resolved as far as it goes.
    for (const auto& c : cases) {
        std::string given = dir.Path() + c.given;
        EXPECT_EQ(SYS_ResolvePath(given.c_str()), dir.Path() + c.real) << c.given;
    }
    // The same lookup must happen inside the open call, here with slashes and backslashes mixed in
    // one path.
    const std::string path = dir.Path() + "\\data\\SUB\\deep.TXT";
    SYS_Handle h = SYS_OpenFileForRead(path.c_str());
    ASSERT_NE(h, SYS_InvalidHandle);
    EXPECT_EQ(ReadAll(h), "deep");
    SYS_CloseFile(h);
    EXPECT_EQ(SYS_OpenFileForRead((dir / "data/none.bin").c_str()), SYS_InvalidHandle);
    EXPECT_NE(SYS_GetLastError(), 0);
    EXPECT_EQ(SYS_OpenFileForRead((dir / "data/sub").c_str()), SYS_InvalidHandle);  // a folder
}

// "*.*" also has to match "Sub", which has no dot, and each "?" stands for one character, so eight
// of them cover "00001A2B". The entries "." and ".." are not reported.
TEST_F(SysFiles, EnumerationMatchesPatternsIgnoringCase) {
    const struct {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"DATA/*.kyv.bf", {"Gen_Common.KYV.BF", "Wor_00001A2B.kyv.bf"}},
        {"data\\*", {"Gen_Common.KYV.BF", "Sub", "Wor_00001A2B.kyv.bf", "data.inf"}},
        {"Data/*.*", {"Gen_Common.KYV.BF", "Sub", "Wor_00001A2B.kyv.bf", "data.inf"}},
        {"Data/wor_????????.KYV.BF", {"Wor_00001A2B.kyv.bf"}},
        {"Data/*.none", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        SYS_FindData fd;
        const std::string pattern = dir / c.pattern;
        SYS_Handle h = SYS_FindFirstFile(pattern.c_str(), &fd);
        if (h != SYS_InvalidHandle) {
            // The first find already fills fd with a match, so the name is taken before the next
            // one is asked for.
            do {
                names.push_back(fd.name);
                if (names.back() == "Sub") {
                    EXPECT_TRUE(fd.attributes & SYS_AttrDirectory);
                }
                if (names.back() == "data.inf") {
                    EXPECT_EQ(fd.size, 8u);
                }
            } while (SYS_FindNextFile(h, &fd));
            SYS_FindClose(h);
        }
        // A folder lists its entries in no fixed order. Sorting goes by byte value, which puts the
        // upper-case "Wor_" before "data.inf".
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    SYS_FindData fd;
    // A missing folder gives the invalid handle, so there is no search to close.
    EXPECT_EQ(SYS_FindFirstFile((dir / "nowhere/*").c_str(), &fd), SYS_InvalidHandle);
}

TEST_F(SysFiles, CreateDirectoryMakesOneLevelAndPathExistsTakesPatterns) {
    // Nonzero means created. Zero covers both refusals below: the folder exists already, or its
    // parent does not.
    EXPECT_NE(SYS_CreateDirectory((dir / "data/New").c_str()), 0);  // inside the existing "Data"
    EXPECT_TRUE(SYS_FolderExists((dir / "Data/New").c_str()));
    EXPECT_EQ(SYS_CreateDirectory((dir / "Data/New").c_str()), 0);  // already there
    EXPECT_EQ(SYS_CreateDirectory((dir / "Data/a/b").c_str()), 0);  // no parent
    // The refused call must not leave the missing parent behind.
    EXPECT_FALSE(SYS_FolderExists((dir / "Data/a").c_str()));

    // A shell-style glob would read "[1]" as a set of characters, miss this file and match
    // "Level1.bf" instead. The two Level rows below rule out both.
    WriteFile(dir / "Data/Level[1].bf", "x");
    const struct {
        const char* path;
        bool exists;
    } cases[] = {
        {"DATA/*.KYV.BF", true}, {"Data/data.inf", true}, {"data/SUB", true}, {"Data/*.none", false},
        {"Data/Level[1].bf", true},  // brackets are plain characters
        {"Data/Level1.bf", false},   {"Nowhere/*", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SYS_PathExists((dir / c.path).c_str()), c.exists) << c.path;
}

TEST_F(SysFiles, CreateWriteSeekAndRead) {
    const std::string path = dir / "data/out.bin";
    SYS_Handle h = SYS_CreateFileForWrite(path.c_str(), 0);
    ASSERT_NE(h, SYS_InvalidHandle);
    EXPECT_TRUE(SYS_WriteFile(h, "0123456789", 10));
    // A seek answers the new position from the start of the file: 3, then 3 + 2 = 5, then 10 - 1 =
    // 9.
    EXPECT_EQ(SYS_SeekFile(h, 3, SYS_SeekFromStart), 3);
    EXPECT_EQ(SYS_SeekFile(h, 2, SYS_SeekFromCurrent), 5);
    EXPECT_EQ(SYS_SeekFile(h, -1, SYS_SeekFromEnd), 9);
    // Asking for the size must not move the position, or the read below would not find the byte at
    // 9.
    EXPECT_EQ(SYS_GetFileSize(h), 10);
    char c[4] = {};
    uint32_t n = 0;
    // False means fewer bytes than asked for, not that nothing was read: the count and the bytes
    // that did arrive are still valid.
    EXPECT_FALSE(SYS_ReadFile(h, c, 4, &n));  // only one byte is left
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(c[0], '9');
    SYS_CloseFile(h);
    // The new file went into the existing folder "Data".
    EXPECT_TRUE(SYS_FileExists((dir / "Data/out.bin").c_str()));
    // Creating again truncates.
    h = SYS_CreateFileForWrite(path.c_str(), 0);
    EXPECT_EQ(SYS_GetFileSize(h), 0);
    SYS_CloseFile(h);
    // -1 is the failure value, since 0 is a valid position.
    EXPECT_EQ(SYS_SeekFile(SYS_InvalidHandle, 0, SYS_SeekFromStart), -1);
}

TEST_F(SysFiles, ReadWholeFileTakesEveryByteOrNothing) {
    // Old text shows that the contents are replaced, not appended to.
    std::string contents = "old";
    ASSERT_TRUE(SYS_ReadWholeFile((dir / "data/gen_common.kyv.bf").c_str(), contents));
    EXPECT_EQ(contents, "common");
    // The explicit length keeps the zeros; built from a plain C string the text would end after
    // "a".
    WriteFile(dir / "Data/zeros.bin", std::string("a\0b\0", 4));
    ASSERT_TRUE(SYS_ReadWholeFile((dir / "Data/zeros.bin").c_str(), contents));
    EXPECT_EQ(contents, std::string("a\0b\0", 4));
    WriteFile(dir / "Data/empty.bin", "");
    // An empty file succeeds with empty text. A failed read empties the text too, so the return
    // value alone tells them apart.
    EXPECT_TRUE(SYS_ReadWholeFile((dir / "Data/empty.bin").c_str(), contents));
    EXPECT_TRUE(contents.empty());
    // Filled again so that the missing file has something to clear.
    contents = "old";
    EXPECT_FALSE(SYS_ReadWholeFile((dir / "Data/missing.bin").c_str(), contents));
    EXPECT_TRUE(contents.empty());
    // Linux lets a folder be opened read-only but not read, so a successful open alone must not
    // count as success.
    EXPECT_FALSE(SYS_ReadWholeFile((dir / "Data/Sub").c_str(), contents)) << "a folder";
}

// Positioned reads: whatever the file position, it stays where it was.
TEST_F(SysFiles, ReadAtPositionLeavesFilePosition) {
    const std::string path = dir / "data/at.bin";
    SYS_Handle h = SYS_CreateFileForWrite(path.c_str(), 0);
    ASSERT_NE(h, SYS_InvalidHandle);
    ASSERT_TRUE(SYS_WriteFile(h, "0123456789", 10));
    // Parked at 2, an offset that no row uses, so a read that moved the position would show.
    ASSERT_EQ(SYS_SeekFile(h, 2, SYS_SeekFromStart), 2);
    const struct {
        int64_t offset;
        uint32_t count;
        bool ok;
        uint32_t read;
        const char* bytes;
    } cases[] = {
        {0, 4, true, 4, "0123"},   {6, 4, true, 4, "6789"}, {8, 4, false, 2, "89"},
        {10, 1, false, 0, ""},     {0, 0, true, 0, ""},     {-1, 1, false, 0, ""},
        {INT64_MAX, 2, false, 0, ""},
    };
    // Success needs the full count: four bytes wanted at offset 8 give two bytes and false, while
    // zero bytes wanted is a success. A negative offset fails, and so does INT64_MAX, where adding
    // the count would overflow.
    for (const auto& c : cases) {
        char got[8] = {};
        // 99 is no valid result here, so it proves that the count is written on failure too.
        uint32_t n = 99;
        EXPECT_EQ(SYS_ReadFileAt(h, c.offset, got, c.count, &n), c.ok) << c.offset;
        EXPECT_EQ(n, c.read) << c.offset;
        EXPECT_EQ(std::string(got, n), c.bytes) << c.offset;
        // Moving by 0 from the current place reports the position without changing it.
        EXPECT_EQ(SYS_SeekFile(h, 0, SYS_SeekFromCurrent), 2) << c.offset;
    }
    SYS_CloseFile(h);
    char b = 0;
    // The count argument may be left out.
    EXPECT_FALSE(SYS_ReadFileAt(SYS_InvalidHandle, 0, &b, 1));
}

TEST_F(SysFiles, AttributesAndTimes) {
    uint32_t attributes = 0;
    EXPECT_FALSE(SYS_GetFileAttributes((dir / "Data/absent").c_str(), &attributes));
    ASSERT_TRUE(SYS_GetFileAttributes((dir / "data/DATA.INF").c_str(), &attributes));
    // Tested for equality, not as a bit: a plain file carries no other attribute.
    EXPECT_EQ(attributes, SYS_AttrNormal);
    ASSERT_TRUE(SYS_GetFileAttributes((dir / "data/sub").c_str(), &attributes));
    EXPECT_TRUE(attributes & SYS_AttrDirectory);

    const uint64_t time = 132000000000000000ull;  // some day in 2019, 100-ns units since 1601
    ASSERT_TRUE(SYS_SetFileTime((dir / "data/data.inf").c_str(), time));
    // The time is 13,200,000,000 seconds after 1601, or 1,555,526,400 in Unix time once the
    // 11,644,473,600 between the two epochs are taken off. It has no fraction, so it survives file
    // systems that store whole seconds.
    EXPECT_EQ(SYS_GetFileTime((dir / "Data/data.inf").c_str()), time);
    // 0 stands for a file that is not there.
    EXPECT_EQ(SYS_GetFileTime((dir / "Data/absent").c_str()), 0u);
}

// Lists the entries of a folder with their spelling on disk, sorted so that tests can compare them
// with a fixed list. The first find already fills data, so the loop stores a name before it asks
// for the next.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    SYS_FindData data;
    SYS_Handle find = SYS_FindFirstFile((folder + "/*").c_str(), &data);
    for (bool more = find != SYS_InvalidHandle; more; more = SYS_FindNextFile(find, &data)) names.push_back(data.name);
    SYS_FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SysFiles, MoveReplacesTheDestinationAndKeepsReadOnly) {
    const std::string from = dir / "Data/data.inf";
    // The very same name: nothing to do, but only for a file that exists.
    EXPECT_TRUE(SYS_MoveFile(from.c_str(), from.c_str()));
    EXPECT_TRUE(SYS_FileExists(from.c_str()));
    // These names differ only in case and neither exists, so the shortcut for equal names must not
    // report success.
    EXPECT_FALSE(SYS_MoveFile((dir / "Data/absent").c_str(), (dir / "Data/ABSENT").c_str()));

    WriteFile(dir / "Data/target.txt", "old");
    // Set on the source, so finding it on the target proves that the attribute travelled with the
    // file.
    ASSERT_TRUE(SYS_SetFileAttributes(from.c_str(), SYS_AttrReadOnly));
    ASSERT_TRUE(SYS_MoveFile(from.c_str(), (dir / "data/target.txt").c_str()));
    EXPECT_FALSE(SYS_FileExists(from.c_str()));
    uint32_t attributes = 0;
    ASSERT_TRUE(SYS_GetFileAttributes((dir / "Data/target.txt").c_str(), &attributes));
    EXPECT_TRUE(attributes & SYS_AttrReadOnly);
    SYS_Handle h = SYS_OpenFileForRead((dir / "Data/target.txt").c_str());
    // The source's text, not "old", shows that the target was replaced.
    EXPECT_EQ(ReadAll(h), "Generic\n");
    SYS_CloseFile(h);
    EXPECT_FALSE(SYS_MoveFile((dir / "Data/absent").c_str(), (dir / "Data/x").c_str()));
}

// On a file system that tells case apart a case-only rename is a real move.
TEST_F(SysFiles, MoveRenamesWhenOnlyTheCaseDiffers) {
    // The folder part "DATA" is matched to "Data", but the last part must be kept as typed.
    // Resolving it too would turn "Data.INF" back into "data.inf" and rename nothing.
    ASSERT_TRUE(SYS_MoveFile((dir / "Data/data.inf").c_str(), (dir / "DATA/Data.INF").c_str()));
    // The listing shows the exact spelling, which SYS_FileExists cannot tell since it ignores
    // case.
    const std::vector<std::string> names = Names(dir / "Data");
    EXPECT_NE(std::find(names.begin(), names.end(), "Data.INF"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "data.inf"), names.end());
    SYS_Handle h = SYS_OpenFileForRead((dir / "Data/Data.INF").c_str());
    EXPECT_EQ(ReadAll(h), "Generic\n");
    SYS_CloseFile(h);
}

// rename cannot cross file systems: the file is copied over instead, and a
// copy that fails leaves the destination untouched.
TEST_F(SysFiles, MoveAcrossFileSystemsCopiesAndKeepsTheTargetOnFailure) {
    // Different device numbers mean different file systems. Without a second one a plain rename
    // would do, and the copying path would not be reached.
    struct stat shm, here;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.Path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/dev/shm/qel-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string other = pattern;
    // A failed ASSERT returns from the test early; the destructor still removes the second folder
    // and what is in it.
    struct Remove {
        std::string path;
        ~Remove() { SYS_DeleteFolder(path.c_str(), true); }
    } cleanup{other};

    WriteFile(other + "/moved.txt", "across");
    // A copy does not take attributes along by itself the way a rename does, so the move has to
    // set them on the target.
    ASSERT_TRUE(SYS_SetFileAttributes((other + "/moved.txt").c_str(), SYS_AttrReadOnly));
    WriteFile(dir / "Data/target.txt", "old");
    ASSERT_TRUE(SYS_MoveFile((other + "/moved.txt").c_str(), (dir / "Data/target.txt").c_str()))
        << std::strerror(SYS_GetLastError());
    // After the copy the source must be gone, or the move would have left two files.
    EXPECT_FALSE(SYS_FileExists((other + "/moved.txt").c_str()));
    SYS_Handle h = SYS_OpenFileForRead((dir / "Data/target.txt").c_str());
    EXPECT_EQ(ReadAll(h), "across");
    SYS_CloseFile(h);
    uint32_t attributes = 0;
    ASSERT_TRUE(SYS_GetFileAttributes((dir / "Data/target.txt").c_str(), &attributes));
    EXPECT_TRUE(attributes & SYS_AttrReadOnly);

    // A named pipe cannot be copied: the move fails and the target stays.
    ASSERT_EQ(::mkfifo((other + "/pipe").c_str(), 0644), 0);
    EXPECT_FALSE(SYS_MoveFile((other + "/pipe").c_str(), (dir / "Data/target.txt").c_str()));
    h = SYS_OpenFileForRead((dir / "Data/target.txt").c_str());
    EXPECT_EQ(ReadAll(h), "across");
    SYS_CloseFile(h);
    // An exact list: a half-made copy under another name would show up as an extra entry.
    EXPECT_EQ(Names(dir / "Data"), (std::vector<std::string>{"Gen_Common.KYV.BF", "Sub", "Wor_00001A2B.kyv.bf",
                                                             "data.inf", "target.txt"}))
        << "no copy left behind";
}

// Opening a named pipe for reading would wait for a writer: it is refused at
// once and the reason names the kind of file.
TEST_F(SysFiles, OpenForReadRefusesNamedPipesWithoutBlocking) {
    const std::string pipe = dir / "Data/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Set last by the opener, so once it is true the open call has returned. h and why are
    // examined after the join.
    std::atomic<bool> done{false};
    SYS_Handle h = SYS_InvalidHandle;
    std::string why;
    // The open runs on its own thread, so a call that blocks cannot hang the whole test.
    std::thread opener([&] {
        h = SYS_OpenFileForRead(pipe.c_str());
        // Fetched on the same thread right after the failure, before another call can replace it.
        if (h == SYS_InvalidHandle) why = SYS_GetLastErrorText();
        done = true;
    });
    // Waits up to about two seconds, 200 times 10 ms, and stops as soon as the opener is done.
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        // Unblock the opener with a writer, so that the test ends.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // The join comes before the writer is closed, so the opener has returned by then.
        // O_NONBLOCK makes the open for writing fail instead of waiting if there is no reader.
        opener.join();
        if (writer >= 0) ::close(writer);
        SYS_CloseFile(h);
        FAIL() << "the open waited for a writer";
    }
    opener.join();
    EXPECT_EQ(h, SYS_InvalidHandle);
    EXPECT_NE(why.find("named pipe"), std::string::npos) << why;
    EXPECT_EQ(SYS_OpenFileForRead((dir / "Data/Sub").c_str()), SYS_InvalidHandle) << "a folder";
    // The error has to say that it is a folder, not just that the open failed.
    EXPECT_EQ(SYS_GetLastError(), EISDIR);
    EXPECT_EQ(SYS_OpenFileForRead((dir / "Data/absent").c_str()), SYS_InvalidHandle);
    EXPECT_STREQ(SYS_GetLastErrorText(), std::strerror(ENOENT));
}

TEST_F(SysFiles, DeleteFolderIsRecursiveOnlyWhenAsked) {
    EXPECT_FALSE(SYS_DeleteFolder((dir / "data/sub").c_str(), false));  // not empty
    EXPECT_TRUE(SYS_FolderExists((dir / "Data/Sub").c_str()));
    // "Sub" still holds Deep.txt, so this needs the recursive flag.
    EXPECT_TRUE(SYS_DeleteFolder((dir / "data/SUB").c_str(), true));
    EXPECT_FALSE(SYS_FolderExists((dir / "Data/Sub").c_str()));
    ASSERT_TRUE(SYS_CreateFolder((dir / "Data/Empty").c_str()));
    // Empty, so no recursion is needed; the trailing slash must not spoil the lookup that ignores
    // case.
    EXPECT_TRUE(SYS_DeleteFolder((dir / "data/empty/").c_str(), false));
    EXPECT_FALSE(SYS_DeleteFolder((dir / "Data/data.inf").c_str(), true));  // a file is not a folder
    EXPECT_TRUE(SYS_FileExists((dir / "Data/data.inf").c_str()));
}

TEST(SysPaths, ExeFolderAndBoundedPaths) {
    const std::string folder = SYS_GetExeFolder();
    ASSERT_FALSE(folder.empty());
    // Without a slash at the end, callers can add their own separator, as the check of "/Shaders"
    // below does.
    EXPECT_NE(folder.back(), '/');
    EXPECT_EQ(folder.find('\\'), std::string::npos);
    char buffer[1024];
    ASSERT_TRUE(SYS_MakeExePath("Shaders", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), folder + "/Shaders");
    // A path that does not fit leaves the buffer as it was, down to the
    // size that misses only the terminator.
    const size_t exact = folder.size() + 1 + 7 + 1;
    // The exact size is the folder, a slash, the seven letters of "Shaders" and the terminator. 4
    // is far too small and exact - 1 lacks one byte.
    for (size_t capacity : {size_t(4), exact - 1}) {
        std::vector<char> small(capacity, '#');
        // Terminates the filler, so it can be compared as text: capacity - 1 marks must still
        // stand after the failed call.
        small.back() = 0;
        EXPECT_FALSE(SYS_MakeExePath("Shaders", small.data(), capacity)) << capacity;
        EXPECT_EQ(std::string(small.data()), std::string(capacity - 1, '#')) << capacity;
    }
    std::vector<char> fits(exact);
    EXPECT_TRUE(SYS_MakeExePath("Shaders", fits.data(), exact));
    EXPECT_EQ(std::string(fits.data()), folder + "/Shaders");
    EXPECT_STREQ(SYS_GetBasePath(), "");

    char path[] = "a/b\\c/d";
    // Both conversions work in place; the length stays the same because one character replaces
    // another.
    SYS_PathToBackslashes(path);
    EXPECT_STREQ(path, "a\\b\\c\\d");
    SYS_PathToSlashes(path);
    EXPECT_STREQ(path, "a/b/c/d");
}

TEST(SysFormat, BoundedFormattingAndWideText) {
    const struct {
        size_t size;
        size_t maxCount;  // SYS_FormatTruncate: SYS_FormatString
        int result;
        const char* text;
    } cases[] = {
        {32, SYS_FormatTruncate, 19, "Zone 7 in Gen_Monde"},
        {20, SYS_FormatTruncate, 19, "Zone 7 in Gen_Monde"},  // exactly fits
        {19, SYS_FormatTruncate, -1, "Zone 7 in Gen_Mond"},   // cut, still terminated
        {32, 6, -1, "Zone 7"},
        {32, 19, 19, "Zone 7 in Gen_Monde"},
        {4, 10, -1, "Zon"},
    };
    // The full text has 19 characters, so 20 bytes just fit, while 19 bytes leave room for 18 and
    // give -1. The smaller of the size and maxCount wins: a count of 6 yields "Zone 7", and 4
    // bytes yield "Zon" despite a count of 10.
    for (const auto& c : cases) {
        char buffer[32];
        // The filler makes a missing terminator visible, as the comparison would run on into the
        // marks.
        std::memset(buffer, '#', sizeof buffer);
        // The u"" text is made of 16-bit units, while the standard %ls expects wchar_t, which has
        // 32 bits on Linux. The formatter therefore has to handle %ls itself.
        const int n = c.maxCount == SYS_FormatTruncate
                          ? SYS_FormatString(buffer, c.size, "Zone %d in %ls", 7, u"Gen_Monde")
                          : SYS_FormatStringN(buffer, c.size, c.maxCount, "Zone %d in %ls", 7, u"Gen_Monde");
        EXPECT_EQ(n, c.result) << c.size << " " << c.maxCount;
        EXPECT_STREQ(buffer, c.text) << c.size << " " << c.maxCount;
    }
    char buffer[16];
    // The result counts bytes, not characters: each accented letter takes two in UTF-8, so 2 + 1 +
    // 2 = 5.
    EXPECT_EQ(SYS_FormatString(buffer, sizeof buffer, "%ls", u"\u00E9t\u00E9"), 5);  // UTF-8 bytes
    EXPECT_STREQ(buffer, "\xC3\xA9t\xC3\xA9");
    // With size 0 there is no room even for a terminator.
    EXPECT_EQ(SYS_FormatString(buffer, 0, "x"), -1);
}

TEST(SysFormat, Crc32StringTakesAnExactLengthOrTheTerminator) {
    // The well-known check value of the standard CRC-32 for this input.
    EXPECT_EQ(SYS_Crc32String("123456789"), 0xCBF43926u);
    EXPECT_EQ(SYS_Crc32String("123456789", -1), 0xCBF43926u);
    EXPECT_EQ(SYS_Crc32String("123456789xyz", 9), 0xCBF43926u);
    const char withZero[] = {'a', 0, 'b'};
    // With length 3 the zero and the "b" are hashed too; with -1 the text ends after "a".
    EXPECT_NE(SYS_Crc32String(withZero, 3), SYS_Crc32String(withZero, -1));  // bytes after a zero count
    EXPECT_EQ(SYS_Crc32String("", 0), 0u);
}

TEST(SysPaths, DocumentsFolderHasNoTrailingSeparatorAndNeedsRoom) {
    qeltest::TempDir home;
    ASSERT_TRUE(home.Valid());
    // Both variables point into the temporary folder, so the result does not depend on the
    // settings of the user who runs the test.
    qeltest::ScopedEnvironment environment("HOME", home.Path().c_str());
    environment.Set("XDG_CONFIG_HOME", (home / "cfg").c_str());
    char buffer[260];
    ASSERT_TRUE(SYS_GetDocumentsFolder(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), home.Path() + "/Documents");
    // "/Documents" alone needs ten characters, so eight bytes cannot hold the path. The old text
    // must survive the failure.
    char small[8] = "keep";
    EXPECT_FALSE(SYS_GetDocumentsFolder(small, sizeof small));
    EXPECT_STREQ(small, "keep");
}

TEST(SysTime, MonotonicSeconds) {
    const double a = SYS_GetTime();
    SYS_Sleep(20);
    const double b = SYS_GetTime();
    // Leaves some slack below the 20 ms for coarse timers. The upper bound would catch a clock
    // that counts in milliseconds, which would answer about 20.
    EXPECT_GE(b - a, 0.015);
    EXPECT_LT(b - a, 5.0);
}

TEST(SysString, AssignAppendAndEquals) {
    SYS_String s;
    EXPECT_TRUE(SYS_StringEquals(&s, nullptr));  // null counts as empty
    EXPECT_TRUE(SYS_StringEquals(&s, ""));
    SYS_StringAssign(&s, "KyvFS");
    SYS_StringAppend(&s, " in directory ");
    const std::string longText(300, 'x');
    SYS_StringAppend(&s, longText.c_str());
    EXPECT_EQ(std::string(s.c_str()), "KyvFS in directory " + longText);
    EXPECT_FALSE(SYS_StringEquals(&s, "kyvfs"));
    // Skips the six characters of "KyvFS ". The source lies inside the string being overwritten,
    // so its text must not be lost before it is copied.
    SYS_StringAssign(&s, s.c_str() + 6);  // from its own storage
    EXPECT_TRUE(SYS_StringEquals(s.c_str(), ("in directory " + longText).c_str()));
    // Appending a string to itself may need a larger buffer, and the source must stay readable
    // until it has been copied.
    SYS_StringAppend(&s, s.c_str());
    // "in directory " has 13 characters, so one copy is 313 long and the doubled text 626.
    EXPECT_EQ(s.Length(), 2 * (13 + 300u));
    SYS_StringAssign(&s, nullptr);
    EXPECT_TRUE(s.Empty());
    SYS_String copy("abc");
    SYS_String other = copy;
    EXPECT_TRUE(SYS_StringEquals(&other, "abc"));
}

TEST(SysString, PlainOwnedTextThroughAPointerField) {
    // The helpers take the address of the pointer because they may have to replace the buffer it
    // owns. A null pointer is a valid start.
    char* name = nullptr;
    SYS_StringAppend(&name, "State");  // appending to no text
    EXPECT_STREQ(name, "State");
    SYS_StringAppend(&name, "Kit");
    EXPECT_STREQ(name, "StateKit");
    // Five characters into "StateKit" is "Kit", in the very buffer that is being replaced.
    SYS_StringAssign(&name, name + 5);  // from its own storage
    EXPECT_STREQ(name, "Kit");
    SYS_StringAppend(&name, name);
    EXPECT_STREQ(name, "KitKit");
    SYS_StringAssign(&name, nullptr);  // null counts as empty
    // Assigning null leaves an empty text, not a null pointer; only SYS_StringFree brings the
    // pointer back to null.
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
    SYS_StringFree(&name);
    EXPECT_EQ(name, nullptr);
    SYS_StringFree(&name);  // twice is harmless
}

}  // namespace
