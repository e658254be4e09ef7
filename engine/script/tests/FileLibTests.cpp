// Script files: byte-level reads and writes inside the script folder, and
// the paths and handles that are refused.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Sys.h"
#include "script/lib/FileLib.h"
#include "script/tests/EngineLibraryKit.h"
#include "testing/TempDir.h"

namespace scrtest {
namespace {

namespace fs = std::filesystem;

// Exercises the file functions in two ways: scripts call them by index through the interpreter and
// leave handles and results in their variables, while the tests on refused paths and handles call
// the IO functions directly. The fixture makes a fresh temporary folder the script folder, and
// what the scripts wrote is then compared on disk. A handle of 0 means that the open was refused
// or failed.
constexpr uint32_t kOpenRead = 180, kClose = 181, kGetC = 182, kOpenWrite = 183, kPutC = 184, kPutI = 185,
                   kGetI = 186, kPutF = 187, kGetF = 188, kPutS = 189, kAppend = 191, kCreateDir = 192,
                   kExePath = 193;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, just as an empty file does.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
// The stream flushes and closes when it goes out of scope, so the content is complete before the
// code under test opens the file.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class FileLib : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(folder_.Valid());
        IO_SetFileFolder(folder_.Path());
    }
    void TearDown() override {
        // A test may end with a file still open, as the one on refused handles does, so files are
        // closed before the folder is taken away.
        IO_CloseAllFiles();
        IO_SetFileFolder("");
        ScriptTest::TearDown();
    }
    // v<var> = a handle of the file opened by `how`.
    static Code OpenInto(uint32_t var, const std::string& path, uint32_t how) {
        return CallInto(var, Code().Text(path), how);
    }
    // Globals are addressed by byte offset and size: variable 3 is the 4 bytes at offset 12.
    static Code Handle(uint32_t var) { return Code().GlobalVar(4 * var, 4); }

    qeltest::TempDir folder_;
};

TEST_F(FileLib, AScriptWritesRawWordsAndTextAndReadsThemBack) {
    Code c = Seq({
        OpenInto(0, "out.bin", kOpenWrite),
        Do(Then(Handle(0), Code().Int(1)), kPutI),
        Do(Then(Handle(0), Code().Float(1.5f)), kPutF),
        Do(Then(Handle(0), Code().Int(0x1FF)), kPutC),  // the low byte only
        Do(Then(Handle(0), Code().Text("")), kPutS),
        Do(Then(Handle(0), Code().Text("ab")), kPutS),
        Do(Handle(0), kClose),
        OpenInto(1, "out.bin", kOpenRead),
        CallInto(2, Handle(1), kGetI),
        CallInto(3, Handle(1), kGetF),
        CallInto(4, Handle(1), kGetC),
        CallInto(5, Handle(1), kGetC),
        CallInto(6, Handle(1), kGetC),
        CallInto(7, Handle(1), kGetC),  // the end: -1
        CallInto(8, Handle(1), kGetI),  // the end: 0
        CallInto(9, Handle(1), kGetF),
        Do(Handle(1), kClose),
        // A closed handle is refused: nothing is read.
        CallInto(10, Handle(1), kGetC),
        CallInto(11, Code().Text("missing.bin"), kOpenRead),
    });
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_NE(IntVar(s, 0), 0);
    // Four bytes of the int 1, four of 1.5f, the low byte of 0x1FF, nothing for the empty text and
    // two for "ab" make 11. The length is given because the data holds zero bytes, and the literal
    // is split because a and b would otherwise be read as more hex digits of \xFF.
    EXPECT_EQ(Bytes(folder_ / "out.bin"), std::string("\x01\x00\x00\x00\x00\x00\xC0\x3F\xFF" "ab", 11));
    EXPECT_EQ(IntVar(s, 2), 1);
    EXPECT_EQ(FloatOf(WordVar(s, 3)), 1.5f);
    // The byte 0xFF reads back as 255 and not as -1, so it stays distinct from the end of the
    // file.
    EXPECT_EQ(IntVar(s, 4), 255);
    EXPECT_EQ(IntVar(s, 5), 'a');
    EXPECT_EQ(IntVar(s, 6), 'b');
    EXPECT_EQ(IntVar(s, 7), -1);
    // At the end an int reads as 0, the same value a stored zero would give; only the byte read
    // reports the end with -1.
    EXPECT_EQ(IntVar(s, 8), 0);
    EXPECT_EQ(FloatOf(WordVar(s, 9)), 0.0f);
    EXPECT_EQ(IntVar(s, 10), -1);
    EXPECT_EQ(IntVar(s, 11), 0);
    EXPECT_EQ(IO_OpenFileCount(), 0u);
}

TEST_F(FileLib, WritingEmptiesAFileAppendingKeepsItAndCreatesAMissingOne) {
    Write(folder_ / "kept.txt", "old");
    Write(folder_ / "emptied.txt", "old");
    Code c = Seq({
        OpenInto(0, "kept.txt", kAppend),
        Do(Then(Handle(0), Code().Text("+new")), kPutS),
        Do(Handle(0), kClose),
        OpenInto(1, "emptied.txt", kOpenWrite),
        Do(Handle(1), kClose),
        OpenInto(2, "made.txt", kAppend),
        Do(Then(Handle(2), Code().Text("x")), kPutS),
        Do(Handle(2), kClose),
        Do(Code().Text("sub"), kCreateDir),
        OpenInto(3, "sub\\inner.txt", kOpenWrite),
        Do(Handle(3), kClose),
    });
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(Bytes(folder_ / "kept.txt"), "old+new");
    EXPECT_EQ(Bytes(folder_ / "emptied.txt"), "");
    EXPECT_EQ(Bytes(folder_ / "made.txt"), "x");
    EXPECT_TRUE(fs::is_directory(folder_ / "sub"));
    // The script named this file with a backslash, which therefore has to act as a folder
    // separator.
    EXPECT_TRUE(fs::exists(folder_ / "sub/inner.txt"));
}

// Paths outside the folder, through links, or of no file at all.
TEST_F(FileLib, PathsThatLeaveTheFolderOrFollowALinkAreRefused) {
    qeltest::TempDir outside;
    Write(outside / "secret.txt", "secret");
    Write(folder_ / "inside.txt", "inside");
    // The link targets exist, so a refusal below comes from following the link and not from a
    // missing file.
    fs::create_symlink(outside / "secret.txt", folder_ / "link.txt");
    fs::create_symlink(outside.Path(), folder_ / "linkdir");
    // With this folder present, the paths through "a" pass an existing directory, and "a" by
    // itself names a directory instead of a file.
    fs::create_directory(folder_ / "a");
    Open();
    const std::string refused[] = {
        "",
        "/etc/passwd",
        outside / "secret.txt",
        "../secret.txt",
        "a/../../secret.txt",
        "a\\..\\..\\secret.txt",
        "C:/secret.txt",
        "link.txt",
        "linkdir/secret.txt",
        ".",
        "a",
    };
    // The two write modes are tried as well as reading, because an accepted one would create,
    // empty or extend a file.
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        const char* path = text.c_str();
        EXPECT_EQ(IO_FileOpenRead(path), 0u);
        EXPECT_EQ(IO_FileOpenWriteAppend(path), 0u);
        EXPECT_EQ(IO_FileOpenWrite(path), 0u);
    }
    // Neither the emptying nor the appending open reached the file behind the links.
    EXPECT_EQ(Bytes(outside / "secret.txt"), "secret");
    EXPECT_EQ(IO_FileCreateDir("../made"), 0);
    EXPECT_FALSE(fs::exists(fs::path(folder_.Path()).parent_path() / "made"));
    EXPECT_EQ(IO_FileCreateDir("linkdir/made"), 0);
    EXPECT_FALSE(fs::exists(outside / "made"));
    // What stays inside after normalising is fine.
    const uint32_t f = IO_FileOpenRead("a/../inside.txt");
    // Here ".." only cancels "a" and the path stays in the folder, while "a/../../secret.txt"
    // climbs one step further and is refused.
    ASSERT_NE(f, 0u);
    EXPECT_EQ(IO_FileGetC(f), 'i');
    EXPECT_EQ(IO_FileClose(f), 0);
    EXPECT_EQ(IO_FileClose(f), -1);
    EXPECT_EQ(IO_OpenFileCount(), 0u);
}

TEST_F(FileLib, HandlesThatWereNeverOpenedOrAreClosedAreRefused) {
    Write(folder_ / "f.txt", "abc");
    Open();
    const uint32_t f = IO_FileOpenRead("f.txt");
    ASSERT_NE(f, 0u);
    IO_FileClose(f);
    const uint32_t g = IO_FileOpenRead("f.txt");  // same slot, new serial
    ASSERT_NE(g, 0u);
    // 0 is the value of a failed open, f is stale although its slot is in use again, and the last
    // two differ from the live g by one step or one bit.
    for (uint32_t bad : {0u, f, 0xFFFFFFFFu, g + 1, g ^ 0x100u}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(IO_FileGetC(bad), -1);
        EXPECT_EQ(IO_FileGetI(bad), 0);
        IO_FilePutI(bad, 5);
        EXPECT_EQ(IO_FileClose(bad), -1);
    }
    // The first byte is still next, so the refused calls neither advanced nor closed the file
    // behind g.
    EXPECT_EQ(IO_FileGetC(g), 'a');
    EXPECT_EQ(IO_OpenFileCount(), 1u);
}

TEST_F(FileLib, TheProgramFolderIsOneBufferEndingWithASlash) {
    Code c = Seq({CallInto(0, Code(), kExePath), CallInto(1, Code(), kExePath)});
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    // The variables hold words that refer to the text, so equal words mean the same buffer and not
    // merely equal characters.
    EXPECT_EQ(WordVar(s, 0), WordVar(s, 1));
    const std::string path = IO_FileGetExePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    EXPECT_EQ(path, std::string(SYS_GetExeFolder()) + "/");
}

}  // namespace
}  // namespace scrtest
