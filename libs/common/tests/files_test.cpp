/*
 * Exercises the folder, file, batch-commit, application-data and process helpers against the real
 * file system and real child processes. A typical test builds a TempFolder, joins names to it with
 * operator/, passes the paths through S() to the helper, and then looks at the disk with
 * std::filesystem or t.Read instead of asking the helper under test. The working directory,
 * environment variables, commit hook and signal handling belong to the whole process, so a test
 * that changes one puts it back for the tests after it. Checks that end the process or give up
 * user rights run in a death-test child.
 */
#include "hv/common/win/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "hv/common/win/Process.h"
#include "log_capture.h"
#include "temp_folder.h"
#include "testing/ScopedEnv.h"

namespace hv::common {
namespace {

namespace fs = std::filesystem;
using hv::common::testing::LogCapture;
using hv::common::testing::TempFolder;

// TempFolder paths come as std::string while the helpers take String; this bridges the two.
String S(const std::string& text)
{
    return String(text);
}

// Follows links, so a link to a folder counts as a folder too. A missing path gives false.
bool IsDir(const std::string& path)
{
    return fs::is_directory(path);
}

// Sorted because a directory listing comes in no fixed order; expected lists must be written in
// sorted order as well.
std::vector<std::string> Names(const IArray<File::DirEntry>& entries)
{
    std::vector<std::string> names;
    for (const File::DirEntry& e : entries)
        names.push_back(e.name.ToStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- folders --------------------------------------------------------------

TEST(FileFolders, CreateDirectoryMakesMissingParents)
{
    TempFolder t;
    struct Case {
        std::string path;
        // When set, the last part of the path is left out: p/q/r makes p and p/q but not r.
        bool parentsOnly;
        bool result;
        std::vector<std::string> made;
        std::vector<std::string> notMade;
    };
    // The cases share one folder and run in order; the last one relies on the first having made
    // a/b/c, and shows that an existing folder counts as success.
    const Case cases[] = {
        {t / "a/b/c", false, true, {t / "a", t / "a/b", t / "a/b/c"}, {}},
        {t / "p/q/r", true, true, {t / "p/q"}, {t / "p/q/r"}},
        {t / "w\\x\\y", false, true, {t / "w/x/y"}, {}},
        {t / "e/f/", false, true, {t / "e/f"}, {}},
        {t / "a/b/c", false, true, {t / "a/b/c"}, {}},  // exists already
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File::CreateDirectory(S(c.path), c.parentsOnly), c.result) << c.path;
        for (const std::string& made : c.made)
            EXPECT_TRUE(IsDir(made)) << made;
        for (const std::string& notMade : c.notMade)
            EXPECT_FALSE(fs::exists(notMade)) << notMade;
    }
    // A file in the way is not a folder.
    t.Write("file", "x");
    EXPECT_FALSE(File::CreateDirectory(S(t / "file")));
    // Here the file stands where a parent folder would be needed, so nothing can be made below it.
    EXPECT_FALSE(File::CreateDirectory(S(t / "file/sub")));
}

// Pins a limit of CreateDirectory: for the relative path a/b the missing parent a is not made and
// the call fails, while the absolute paths of the test above get all their parents. Callers with
// such a path must create a first.
TEST(FileFolders, RelativePathWithOneSlashCreatesNoParent)
{
    TempFolder t;
    // The working directory is shared by the whole process, so it is kept here and put back before
    // the test ends.
    const String saved = File::GetWorkingDirectory();
    ASSERT_EQ(File::SetWorkingDirectory(S(t.Path())), 0);
    EXPECT_FALSE(File::CreateDirectory(S("a/b")));
    EXPECT_FALSE(fs::exists(t / "a"));
    EXPECT_TRUE(File::CreateDirectory(S("a")));
    EXPECT_TRUE(File::CreateDirectory(S("a/b")));
    // The folder comes back with its links resolved, hence canonical(), and with a slash at the
    // end, so a file name can be appended directly.
    EXPECT_EQ(File::GetWorkingDirectory(), S(fs::canonical(t.Path()).string() + "/"));
    ASSERT_EQ(File::SetWorkingDirectory(saved), 0);
    // The result is 0 or -1, not a bool: success is the value that tests as false.
    EXPECT_EQ(File::SetWorkingDirectory(S(t / "missing")), -1);
}

TEST(FileFolders, ListDirectoryByKind)
{
    TempFolder t;
    t.Write("one.txt", "12345");
    t.Write("two.bin", "");
    fs::create_directory(t / "sub");
    struct Case {
        uint32_t kinds;
        std::vector<std::string> names;
    };
    // The kinds are bits that can be combined. Asking for none of them is still a success, with an
    // empty list.
    const Case cases[] = {
        {File::kFiles, {"one.txt", "two.bin"}},
        {File::kFolders, {"sub"}},
        {File::kFiles | File::kFolders, {"one.txt", "sub", "two.bin"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        HybridArray<File::DirEntry> entries;
        EXPECT_TRUE(File::ListDirectory(S(t.Path()), entries, c.kinds));
        EXPECT_EQ(Names(entries), c.names) << "kinds " << c.kinds;
    }
    HybridArray<File::DirEntry> entries;
    ASSERT_TRUE(File::ListDirectory(S(t.Path()), entries, File::kFiles));
    for (const File::DirEntry& e : entries) {
        EXPECT_FALSE(e.isDirectory);
        // The size is in bytes: 5 for "12345" and 0 for the empty two.bin.
        EXPECT_EQ(e.size, e.name == S("one.txt") ? 5u : 0u);
    }
    // A missing folder is a failure, which sets it apart from a folder with nothing to list.
    EXPECT_FALSE(File::ListDirectory(S(t / "missing"), entries, File::kFiles));
}

// DirEntry sizes stop at the 32-bit maximum. 5 GiB is 5368709120 bytes; merely cutting that to 32
// bits would give 1073741824, a believable but wrong size, so the test can tell capping from
// wrapping.
TEST(FileFolders, HugeFileSizeIsCapped)
{
    TempFolder t;
    const std::string path = t / "huge";
    t.Write("huge", "");
    // Sparse: takes no room.
    ASSERT_EQ(::truncate(path.c_str(), 5LL << 30), 0);
    HybridArray<File::DirEntry> entries;
    ASSERT_TRUE(File::ListDirectory(S(t.Path()), entries, File::kFiles));
    // Must hold before At(0) is used below.
    ASSERT_EQ(entries.Count(), 1u);
    EXPECT_EQ(entries.At(0).size, 0xFFFFFFFFu);
}

TEST(FileFolders, CopyDirectoryCopiesTree)
{
    TempFolder t;
    fs::create_directories(t / "src/inner/deep");
    t.Write("src/a.txt", "A");
    t.Write("src/inner/b.txt", "BB");
    t.Write("src/inner/deep/c.txt", "CCC");
    // The target folder does not exist yet; the copy has to make it and each nested folder before
    // the files in them.
    EXPECT_TRUE(File::CopyDirectory(S(t / "src/"), S(t / "dst/")));
    EXPECT_EQ(t.Read("dst/a.txt"), "A");
    EXPECT_EQ(t.Read("dst/inner/b.txt"), "BB");
    EXPECT_EQ(t.Read("dst/inner/deep/c.txt"), "CCC");
}

// A single file that cannot be copied makes the whole copy report failure, and the log names the
// exact source and target.
TEST(FileFolders, CopyDirectoryStopsAtFirstFailure)
{
    TempFolder t;
    fs::create_directories(t / "src");
    t.Write("src/clash", "file");
    fs::create_directories(t / "dst/clash/full");  // a folder where the file goes
    LogCapture log;
    EXPECT_FALSE(File::CopyDirectory(S(t / "src/"), S(t / "dst/")));
    // The paths in the message are the folder, with its end slash, plus the entry name, so they
    // match the joined paths here.
    EXPECT_NE(log.All().find("Failed to copy file '" + (t / "src/clash") + "' to '" + (t / "dst/clash") + "'"),
              std::string::npos)
        << log.All();

    // The same capture is still active, so this looks for a second, different message about the
    // source folder itself.
    EXPECT_FALSE(File::CopyDirectory(S(t / "none/"), S(t / "dst2/")));
    EXPECT_NE(log.All().find("CopyDirectory failed: could not list contents of dir " + (t / "none/")),
              std::string::npos);
}

TEST(FileFolders, CopyDirectoryKeepsLinksAsLinks)
{
    TempFolder t;
    fs::create_directories(t / "outside");
    t.Write("outside/secret.txt", "secret");
    fs::create_directories(t / "src");
    t.Write("src/own.txt", "own");
    fs::create_symlink(t / "outside/secret.txt", t / "src/file-link");
    fs::create_directory_symlink(t / "outside", t / "src/dir-link");
    ASSERT_TRUE(File::CopyDirectory(S(t / "src/"), S(t / "dst/")));
    // The copies are links again; nothing of the outside folder was copied
    // into the tree, and nothing was written there.
    EXPECT_TRUE(fs::is_symlink(t / "dst/file-link"));
    EXPECT_TRUE(fs::is_symlink(t / "dst/dir-link"));
    // The link text is copied unchanged, so the new link points at the same absolute path as the
    // old one.
    EXPECT_EQ(fs::read_symlink(t / "dst/dir-link").string(), t / "outside");
    // Just secret.txt: a copy that wrote through dir-link would have added entries here.
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "outside"), fs::directory_iterator()), 1);
    EXPECT_EQ(t.Read("dst/own.txt"), "own");
}

// Links that already sit in the target tree are replaced, never followed:
// nothing outside the target is written.
TEST(FileFolders, CopyDirectoryNeverWritesThroughLinksInTheTarget)
{
    TempFolder t;
    fs::create_directories(t / "outside/dir");
    t.Write("outside/file.txt", "keep");
    t.Write("outside/dir/inner.txt", "keep too");
    fs::create_directories(t / "src/dir");
    t.Write("src/file.txt", "new");
    t.Write("src/dir/inner.txt", "new inner");
    t.Write("src/dir/only.txt", "only");
    fs::create_directories(t / "dst");
    fs::create_symlink(t / "outside/file.txt", t / "dst/file.txt");
    fs::create_directory_symlink(t / "outside/dir", t / "dst/dir");
    // Opening this name for writing would follow the link and create outside/missing.txt, which is
    // why a dangling link needs its own case.
    fs::create_symlink(t / "outside/missing.txt", t / "dst/dangling.txt");
    t.Write("src/dangling.txt", "fresh");

    ASSERT_TRUE(File::CopyDirectory(S(t / "src/"), S(t / "dst/")));
    EXPECT_EQ(t.Read("outside/file.txt"), "keep");
    EXPECT_EQ(t.Read("outside/dir/inner.txt"), "keep too");
    // only.txt has no counterpart outside, so it would show a copy that entered dst/dir through
    // the link even if files already there were spared.
    EXPECT_FALSE(fs::exists(t / "outside/dir/only.txt"));
    EXPECT_FALSE(fs::exists(t / "outside/missing.txt"));
    for (const char* item : {"dst/file.txt", "dst/dir", "dst/dangling.txt"})
        EXPECT_FALSE(fs::is_symlink(t / item)) << item;
    EXPECT_EQ(t.Read("dst/file.txt"), "new");
    EXPECT_EQ(t.Read("dst/dir/inner.txt"), "new inner");
    EXPECT_EQ(t.Read("dst/dir/only.txt"), "only");
    EXPECT_EQ(t.Read("dst/dangling.txt"), "fresh");
}

// With the target inside the source, each listing could find the folder just made and descend into
// it again without end, so the call has to fail up front.
TEST(FileFolders, CopyDirectoryIntoItselfIsRefused)
{
    TempFolder t;
    fs::create_directories(t / "src");
    t.Write("src/a.txt", "A");
    EXPECT_FALSE(File::CopyDirectory(S(t / "src/"), S(t / "src/copy/")));
    // Looks one level down, where a copy that had begun to copy itself would show. Whether
    // src/copy exists is left open.
    EXPECT_FALSE(fs::exists(t / "src/copy/copy"));
}

// Deletion removes a link as an entry of its own and does not descend through it, both inside the
// tree and when the link is the path given.
TEST(FileFolders, DeleteDirectoryLeavesLinkTargets)
{
    TempFolder t;
    fs::create_directories(t / "outside/keep");
    t.Write("outside/keep/data.txt", "data");
    fs::create_directories(t / "tree/sub");
    t.Write("tree/sub/x.txt", "x");
    t.Write("tree/y.txt", "y");
    fs::create_directory_symlink(t / "outside", t / "tree/sub/link");
    ::chmod((t / "tree/y.txt").c_str(), 0444);  // read-only files go too
    EXPECT_TRUE(File::DeleteDirectory(S(t / "tree")));
    EXPECT_FALSE(fs::exists(t / "tree"));
    EXPECT_EQ(t.Read("outside/keep/data.txt"), "data");
    // A link given as the folder itself: the link goes, the target stays.
    fs::create_directory_symlink(t / "outside", t / "link-to-outside");
    // The end slash matters: to the system "link/" means the folder behind the link, so the helper
    // must treat the name without it to remove the link itself.
    EXPECT_TRUE(File::DeleteDirectory(S(t / "link-to-outside/")));
    // symlink_status looks at the link and not through it, so the answer does not depend on the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "link-to-outside")));
    EXPECT_EQ(t.Read("outside/keep/data.txt"), "data");
    // A missing folder fails without a log line.
    LogCapture log;
    EXPECT_FALSE(File::DeleteDirectory(S(t / "tree/")));
    EXPECT_EQ(log.All(), "");
}

// Folder permissions do not bind the superuser: run as nobody then.
void DeleteLockedTreeAsUser(const TempFolder& t)
{
    if (::geteuid() == 0) {
        // Ownership has to change while the process is still root. lchown acts on a link itself,
        // never on its target.
        for (const auto& entry : fs::recursive_directory_iterator(t.Path()))
            (void)::lchown(entry.path().c_str(), 65534, 65534);
        (void)::chown(t.Path().c_str(), 65534, 65534);
        // The group goes first: once the user id has changed, the process may no longer change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            std::_Exit(10);
    }
    ::chmod((t / "tree/locked").c_str(), 0555);
    LogCapture log;
    // Lowering the threshold to debug makes the captured text independent of the level in force
    // before.
    const int32_t saved = Logger::Get(0).GetLevel();
    Logger::Get(0).SetLevel(kLogDebug);
    const bool result = File::DeleteDirectory(S(t / "tree/"));
    Logger::Get(0).SetLevel(saved);
    ::chmod((t / "tree/locked").c_str(), 0755);
    if (result)
        std::_Exit(11);
    // Deletion goes on past a failure: gone.txt must be removed although the locked folder could
    // not be emptied. Its mode 0555 lacks the write bit that removing an entry needs.
    if (fs::exists(t / "tree/gone.txt") || !fs::exists(t / "tree/locked/kept.txt"))
        std::_Exit(12);
    // The locked folder keeps its file, so neither folder goes.
    for (const std::string& folder : {t / "tree/locked/", t / "tree/"}) {
        // ENOTEMPTY shows that removal of the folders was really tried: locked still holds
        // kept.txt, and tree still holds locked. The logged paths keep their end slash.
        if (log.All().find("Failed to delete directory '" + folder + "' errno=" + std::to_string(ENOTEMPTY)) ==
            std::string::npos)
            std::_Exit(13);
    }
    std::_Exit(0);
}

// The user change happens in the child alone, so the parent keeps its rights; the tree on disk is
// shared, and write access to the locked folder is given back afterwards so that it can be cleaned
// up.
TEST(FileFoldersDeathTest, DeleteDirectoryReportsFolderThatStays)
{
    TempFolder t;
    fs::create_directories(t / "tree/locked");
    t.Write("tree/locked/kept.txt", "k");
    t.Write("tree/gone.txt", "g");
    // The empty pattern accepts whatever the child prints; the exit code alone decides.
    EXPECT_EXIT(DeleteLockedTreeAsUser(t), ::testing::ExitedWithCode(0), "");
    ::chmod((t / "tree/locked").c_str(), 0755);
}

// ---- files ------------------------------------------------------------------

TEST(FileOps, MoveWithAndWithoutReplace)
{
    TempFolder t;
    t.Write("from", "new");
    t.Write("to", "old");
    // Without replace an existing target refuses the move, and both files must keep their bytes.
    EXPECT_FALSE(File::Move(S(t / "from"), S(t / "to"), false));
    EXPECT_EQ(t.Read("from"), "new");
    EXPECT_EQ(t.Read("to"), "old");

    EXPECT_TRUE(File::Move(S(t / "from"), S(t / "to"), true));
    EXPECT_FALSE(fs::exists(t / "from"));
    EXPECT_EQ(t.Read("to"), "new");

    // The name is free this time, so the move works without replace.
    EXPECT_TRUE(File::Move(S(t / "to"), S(t / "fresh"), false));
    EXPECT_EQ(t.Read("fresh"), "new");
}

TEST(FileOps, FailedReplacingMoveKeepsTheTarget)
{
    TempFolder t;
    t.Write("target", "precious");
    fs::create_directory(t / "folder");
    // The file called "target" is the source here. The folder is empty, so a helper that removed
    // the destination before trying the rename could have lost it; it must still be there
    // afterwards.
    EXPECT_FALSE(File::Move(S(t / "target"), S(t / "folder"), true));
    EXPECT_EQ(t.Read("target"), "precious");
    EXPECT_TRUE(IsDir(t / "folder"));
    // A target in a missing folder: the source stays where it was.
    EXPECT_FALSE(File::Move(S(t / "target"), S(t / "none/target"), true));
    EXPECT_EQ(t.Read("target"), "precious");
}

TEST(FileOps, ReplacingMoveOfAMissingSourceRemovesTheTarget)
{
    // Deleting a savegame moves each of its files onto a ".deleted" name;
    // a file that is missing must not leave an older ".deleted" behind.
    TempFolder t;
    t.Write("save.deleted", "stale");
    // The call returns false and yet has changed the disk: with replace set, a false result does
    // not mean that the old target is still there.
    EXPECT_FALSE(File::Move(S(t / "save"), S(t / "save.deleted"), true));
    EXPECT_FALSE(fs::exists(t / "save.deleted"));
    // Without replace a missing source changes nothing.
    t.Write("other.deleted", "kept");
    EXPECT_FALSE(File::Move(S(t / "other"), S(t / "other.deleted"), false));
    EXPECT_EQ(t.Read("other.deleted"), "kept");
}

// The hook runs where a crash would stop the batch: every temporary is
// complete, the targets before it are new, it and those after are old.
std::vector<std::string> g_seenAtHook;
// The hook lambdas capture nothing, so they reach the folder through this pointer. It is good only
// while the test that set it runs; set it again before installing a hook.
TempFolder* g_batchFolder = nullptr;

TEST(FileCommitBatch, SyncsAllThenRenamesInOrder)
{
    TempFolder t;
    g_batchFolder = &t;
    fs::create_directory(t / "sub");
    const std::vector<std::string> targets = {"a", "sub/b", "c"};
    CommitBatch batch;
    for (const std::string& target : targets) {
        t.Write(target, "old " + target);
        t.Write(target + "_tmp", "new " + target);
        // Adding records a pair, temporary first and target second. The order of the calls is the
        // order of the renames checked below.
        batch.Add(S(t / (target + "_tmp")), S(t / target));
    }
    // The batch is asked by target path, not by the name of the temporary.
    EXPECT_TRUE(batch.Contains(S(t / "sub/b")));
    EXPECT_FALSE(batch.Contains(S(t / "sub/a")));
    g_seenAtHook.clear();
    // Called once before each rename with the target about to be replaced. It records the state of
    // all three pairs at that moment.
    File::SetCommitHookForTesting([](const String& target) {
        // Cuts off the folder, whose path ends in a slash, so "<folder>/sub/b" is noted as
        // "sub/b:".
        std::string seen = target.ToStdString().substr(g_batchFolder->Path().size()) + ":";
        // Each pair is noted as target bytes, a slash, then temporary bytes. A file that is gone
        // reads as empty text.
        for (const char* name : {"a", "sub/b", "c"})
            seen += " " + g_batchFolder->Read(name) + "/" + g_batchFolder->Read(std::string(name) + "_tmp");
        g_seenAtHook.push_back(seen);
    });
    HybridArray<bool> placed;
    const bool committed = batch.Commit(placed);
    // Cleared before the first ASSERT, which would leave the function and let the hook stay
    // installed for later tests.
    File::SetCommitHookForTesting(nullptr);
    ASSERT_TRUE(committed);
    ASSERT_EQ(placed.Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(placed[i]);
        EXPECT_EQ(t.Read(targets[i]), "new " + targets[i]);
        EXPECT_FALSE(fs::exists(t / (targets[i] + "_tmp")));
    }
    EXPECT_TRUE(batch.IsEmpty());
    // Second line as an example: when sub/b is about to be renamed, a already reads "new a" and
    // its temporary is gone, leaving nothing after the slash, while sub/b and c still have old
    // targets and complete temporaries.
    const std::vector<std::string> expected = {
        "a: old a/new a old sub/b/new sub/b old c/new c",
        "sub/b: new a/ old sub/b/new sub/b old c/new c",
        "c: new a/ new sub/b/ old c/new c",
    };
    EXPECT_EQ(g_seenAtHook, expected);
}

// A batch far larger than the threads that sync it: every temporary is
// still whole and every target old when the first rename comes, and all go
// in place in order.
TEST(FileCommitBatch, LargeBatchSyncsAllBeforeTheFirstRename)
{
    TempFolder t;
    g_batchFolder = &t;
    fs::create_directory(t / "sub");
    std::vector<std::string> targets;
    CommitBatch batch;
    for (int i = 0; i < 150; ++i) {
        // Even numbers go to sub/ and odd ones to the top folder, so the batch switches folder at
        // each step: sub/0, 1, sub/2, 3 and so on.
        const std::string target = (i % 2 == 0 ? "sub/" : "") + std::to_string(i);
        targets.push_back(target);
        t.Write(target, "old " + target);
        t.Write(target + "_tmp", "new " + target);
        batch.Add(S(t / (target + "_tmp")), S(t / target));
    }
    // A static local can be used in a lambda without being captured, which gives the hook access
    // to the list.
    static std::vector<std::string>* s_targets = nullptr;
    s_targets = &targets;
    g_seenAtHook.clear();
    File::SetCommitHookForTesting([](const String& target) {
        // Only the state before the first rename matters here; later calls would see targets that
        // are rightly new.
        if (!g_seenAtHook.empty())
            return;
        std::string seen = target.ToStdString().substr(g_batchFolder->Path().size());
        for (const std::string& name : *s_targets) {
            // Any pair already touched adds its name to the note, so an untouched batch leaves the
            // bare first target, "sub/0", and a failure names the culprits.
            if (g_batchFolder->Read(name) != "old " + name || g_batchFolder->Read(name + "_tmp") != "new " + name)
                seen += " changed:" + name;
        }
        g_seenAtHook.push_back(seen);
    });
    HybridArray<bool> placed;
    const bool committed = batch.Commit(placed);
    File::SetCommitHookForTesting(nullptr);
    ASSERT_TRUE(committed);
    EXPECT_EQ(g_seenAtHook, std::vector<std::string>{"sub/0"});
    ASSERT_EQ(placed.Count(), targets.size());
    for (uint32_t i = 0; i < targets.size(); ++i) {
        EXPECT_TRUE(placed[i]) << targets[i];
        EXPECT_EQ(t.Read(targets[i]), "new " + targets[i]);
        EXPECT_FALSE(fs::exists(t / (targets[i] + "_tmp")));
    }
}

// The two ways a batch can go wrong: a failed sync stops everything before the first rename, while
// a failed rename affects its own pair and the others still go through.
TEST(FileCommitBatch, FailuresKeepTheOldTargets)
{
    using Files = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* what;
        Files before;
        std::vector<std::string> targets; // each from target + "_tmp"
        bool committed;
        // One entry per target in the order added, or none at all when the sync failed.
        std::vector<bool> placed;
        Files after;
    } cases[] = {
        {"a temporary that is gone fails the sync: nothing is renamed",
         {{"a", "old a"}, {"a_tmp", "new a"}, {"b", "old b"}},
         {"a", "b"},
         false,
         {},
         {{"a", "old a"}, {"a_tmp", "new a"}, {"b", "old b"}}},
        {"a target that cannot be replaced keeps its temporary; the rest go",
         {{"folder_tmp", "new folder"}, {"c", "old c"}, {"c_tmp", "new c"}},
         {"folder", "c"},
         true,
         {false, true},
         {{"folder_tmp", "new folder"}, {"c", "new c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder t;
        // A folder with something in it cannot be replaced by renaming a file onto it, which makes
        // "folder" the target that fails in the second case.
        fs::create_directories(t / "folder/inside");
        for (const auto& [name, bytes] : c.before)
            t.Write(name, bytes);
        CommitBatch batch;
        for (const std::string& target : c.targets)
            batch.Add(S(t / (target + "_tmp")), S(t / target));
        HybridArray<bool> placed;
        // True means that the sync passed and the renames were tried, not that each one worked:
        // the second case commits with placed {false, true}. Callers must look at placed as well.
        EXPECT_EQ(batch.Commit(placed), c.committed);
        EXPECT_EQ(std::vector<bool>(placed.begin(), placed.end()), c.placed);
        // In the first case a_tmp is intact but must stay a temporary, because b_tmp was never
        // written.
        for (const auto& [name, bytes] : c.after)
            EXPECT_EQ(t.Read(name), bytes) << name;
        EXPECT_TRUE(IsDir(t / "folder/inside"));
    }
}

TEST(FileOps, CopyDeleteExists)
{
    TempFolder t;
    t.Write("a", "AAA");
    t.Write("b", "B");
    EXPECT_FALSE(File::Copy(S(t / "a"), S(t / "b"), false));
    EXPECT_EQ(t.Read("b"), "B");
    EXPECT_TRUE(File::Copy(S(t / "a"), S(t / "b"), true));
    EXPECT_EQ(t.Read("b"), "AAA");
    EXPECT_FALSE(File::Copy(S(t / "none"), S(t / "c"), true));

    ::chmod((t / "b").c_str(), 0444);
    EXPECT_TRUE(File::Exists(S(t / "b")));
    // The file is read-only at this point, and deletion must not be held up by that.
    EXPECT_TRUE(File::Delete(S(t / "b")));
    EXPECT_FALSE(File::Exists(S(t / "b")));
    EXPECT_FALSE(File::Delete(S(t / "b")));
    // Exists answers true for folders as well as files.
    EXPECT_TRUE(File::Exists(S(t.Path())));
    // Backslashes are taken as separators.
    fs::create_directory(t / "d");
    t.Write("d/e", "E");
    // On this platform a backslash is a legal character in a file name, so finding d/e proves that
    // the path was converted first.
    EXPECT_TRUE(File::Exists(S(t / "d\\e")));
}

TEST(FileOps, OpenModes)
{
    TempFolder t;
    EXPECT_EQ(File::Open(S(t / "none"), File::kRead), nullptr);
    // Binary mode must leave the "\r\n" written next as two bytes.
    std::FILE* out = File::Open(S(t / "f.txt"), File::kWrite | File::kBinary);
    ASSERT_NE(out, nullptr);
    std::fputs("one\r\n", out);
    std::fclose(out);
    // Appending keeps the first line. The UTF-8 text flag must add no byte-order mark and leave
    // the two-byte character as it is; the comparison of the whole file below would show either.
    std::FILE* append = File::Open(S(t / "f.txt"), File::kAppend | File::kUtf8Text);
    ASSERT_NE(append, nullptr);
    std::fputs("two \xC3\xA9\n", append);
    std::fclose(append);
    EXPECT_EQ(t.Read("f.txt"), "one\r\ntwo \xC3\xA9\n");

    std::ofstream writer;
    // These functions return nothing through the result; the caller learns of failure from
    // is_open() on the stream.
    File::OpenForWriting(S(t / "s.bin"), writer, File::kBinary | File::kTruncate);
    ASSERT_TRUE(writer.is_open());
    writer << "stream";
    writer.close();
    std::ifstream reader;
    File::OpenForReading(S(t / "s.bin"), reader, File::kBinary);
    ASSERT_TRUE(reader.is_open());
    std::string word;
    reader >> word;
    EXPECT_EQ(word, "stream");
    std::ifstream missing;
    File::OpenForReading(S(t / "none"), missing);
    EXPECT_FALSE(missing.is_open());
    std::fstream both;
    // Reading and writing together without truncation needs an existing file; s.bin was made
    // above.
    File::OpenStream(S(t / "s.bin"), both, File::kRead | File::kWrite | File::kBinary);
    EXPECT_TRUE(both.is_open());
}

// Wrong arguments are programming errors and end the process with the assertion exit code instead
// of returning a failure. Refused are truncating on a read-only open, the UTF-8 text flag on a
// stream, and a folder kind of 3, just past the valid 0 to 2.
TEST(FileOpsDeathTest, BadFlagsStop)
{
    EXPECT_EXIT(File::Open(S("/tmp/x"), File::kRead | File::kTruncate), ::testing::ExitedWithCode(kAssertionExitCode), "");
    std::ifstream stream;
    EXPECT_EXIT(File::OpenForReading(S("/tmp/x"), stream, File::kUtf8Text), ::testing::ExitedWithCode(kAssertionExitCode), "");
    EXPECT_EXIT(File::GetApplicationDataFolder(3, S("X"), false), ::testing::ExitedWithCode(kAssertionExitCode), "");
}

TEST(FileOps, ExecutableFlag)
{
    TempFolder t;
    t.Write("prog", "#!");
    ::chmod((t / "prog").c_str(), 0640);
    EXPECT_TRUE(File::SetExecutableFlag(S(t / "prog")));
    struct stat info;
    ASSERT_EQ(::stat((t / "prog").c_str(), &info), 0);
    // Owner goes from 6 to 7 and group from 4 to 5, while others, who had no access, still have
    // none.
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    EXPECT_FALSE(File::SetExecutableFlag(S(t / "none")));
    // Set-user-id is never granted.
    EXPECT_TRUE(File::SetSetUidFlag(S(t / "prog")));
    ASSERT_EQ(::stat((t / "prog").c_str(), &info), 0);
    // The call returned true even so, so a caller cannot take that as proof that the bit is set.
    EXPECT_EQ(info.st_mode & S_ISUID, 0u);
}

// ---- application-data folders -------------------------------------------

TEST(FileAppData, EveryKindGivesTheSameFolder)
{
    TempFolder t;
    qeltest::ScopedEnvironment data("XDG_DATA_HOME", (t / "data").c_str());
    const String expected = S(t / "data/X/");
    for (uint32_t kind = 0; kind < 3; ++kind)
        EXPECT_EQ(File::GetApplicationDataFolder(kind, S("X"), false), expected);
    // With the last argument false the path is only worked out; not even the base folder is made.
    EXPECT_FALSE(fs::exists(t / "data"));
    EXPECT_EQ(File::GetApplicationDataFolder(1, S("X"), true), expected);
    EXPECT_TRUE(IsDir(t / "data/X"));
}

// When the folder is to be created and cannot be, the result is an empty string, so callers must
// test for that before appending a file name.
TEST(FileAppData, FailedLookupIsAFailure)
{
    TempFolder t;
    t.Write("blocker", "a file, not a folder");
    {
        // The folder cannot be made: no path at all, rather than one that
        // does not work.
        qeltest::ScopedEnvironment data("XDG_DATA_HOME", (t / "blocker/data").c_str());
        EXPECT_EQ(File::GetApplicationDataFolder(0, S("X"), true), S(""));
    }
    {
        // The base exists but the sub-folder is blocked by a file.
        fs::create_directories(t / "data");
        t.Write("data/X", "a file, not a folder");
        qeltest::ScopedEnvironment data("XDG_DATA_HOME", (t / "data").c_str());
        EXPECT_EQ(File::GetApplicationDataFolder(0, S("X"), true), S(""));
    }
    {
        // A relative $XDG_DATA_HOME is ignored as the XDG rules say.
        qeltest::ScopedEnvironment data("XDG_DATA_HOME", "relative/path");
        qeltest::ScopedEnvironment home("HOME", (t / "home").c_str());
        // The relative value is dropped and the default below $HOME is used, not a path under the
        // working directory.
        EXPECT_EQ(File::GetApplicationDataFolder(0, S("X"), false), S(t / "home/.local/share/X/"));
    }
}

TEST(FileAppData, DocumentsFolderFromUserDirs)
{
    TempFolder t;
    qeltest::ScopedEnvironment home("HOME", (t / "home").c_str());
    qeltest::ScopedEnvironment config("XDG_CONFIG_HOME", (t / "config").c_str());
    // There is no user-dirs.dirs yet, so the plain Documents folder below $HOME is the fallback.
    EXPECT_EQ(File::GetDocumentsFolder(), S(t / "home/Documents/"));
    fs::create_directories(t / "config");
    // The reader has to skip the comment and the desktop entry, strip the quotes and expand $HOME.
    t.Write("config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                     "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(File::GetDocumentsFolder(), S(t / "home/Dokumente/"));
    EXPECT_EQ(File::GetConfigFolder(S("App"), false), S(t / "config/App/"));
}

TEST(FileAppData, CacheFolderFollowsXdgCacheHome)
{
    TempFolder t;
    qeltest::ScopedEnvironment home("HOME", (t / "home").c_str());
    {
        qeltest::ScopedEnvironment cache("XDG_CACHE_HOME", nullptr);
        // The name may hold several levels, and the result keeps them below the default cache
        // folder.
        EXPECT_EQ(File::GetCacheFolder(S("A/B"), false), S(t / "home/.cache/A/B/"));
    }
    qeltest::ScopedEnvironment cache("XDG_CACHE_HOME", (t / "cache").c_str());
    EXPECT_EQ(File::GetCacheFolder(S("A/B"), true), S(t / "cache/A/B/"));
    EXPECT_TRUE(fs::is_directory(t / "cache/A/B"));
}

// ---- processes --------------------------------------------------------------

TEST(ProcessStart, ArgumentsAreAVectorNotShellText)
{
    TempFolder t;
    // Quoting groups words; shell syntax inside stays plain text.
    EXPECT_TRUE(Process::Start(S("/usr/bin/touch"), S("\"x; touch injected\" plain $(id)"), S(t.Path()),
                               true, false));
    // touch makes one file per argument, so the file names show exactly how the text was split:
    // three words, the first with its spaces and semicolon kept.
    EXPECT_TRUE(fs::exists(t / "x; touch injected"));
    EXPECT_TRUE(fs::exists(t / "plain"));
    EXPECT_TRUE(fs::exists(t / "$(id)"));
    EXPECT_FALSE(fs::exists(t / "injected"));
}

// The return value tells whether the program was started, and the exit code is reported apart from
// it: /bin/false starts well and ends with 1.
TEST(ProcessStart, ResultsAndExitCodes)
{
    // Neither program returns -5, so the checks below prove that the code was really written.
    int code = -5;
    EXPECT_TRUE(Process::Start(S("/bin/false"), std::vector<String>{}, S(""), true, false, &code));
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(Process::Start(S("/bin/true"), std::vector<String>{}, S(""), true, true, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Process::Start(S("/no/such/program"), S(""), S(""), true, false));
    // An argument text with an unclosed quote is refused, although the program itself exists.
    EXPECT_FALSE(Process::Start(S("/bin/true"), S("-a \"open"), S(""), true, false));
    // ".exe" names find the program without it.
    EXPECT_TRUE(Process::Start(S("/bin/true.exe"), S(""), S(""), true, false));
}

TEST(ProcessStart, RelativeProgramIsFoundFromTheCallersFolder)
{
    TempFolder t;
    fs::create_directories(t / "tools");
    fs::create_directories(t / "work");
    // The copy exists only in tools, so looking for it in the child's folder, work, would fail.
    fs::copy_file("/usr/bin/touch", t / "tools/hv-touch");
    const String saved = File::GetWorkingDirectory();
    ASSERT_EQ(File::SetWorkingDirectory(S(t / "tools")), 0);
    // The child runs in its working folder, but the program path is ours.
    const bool started = Process::Start(S("hv-touch"), S("made"), S(t / "work"), true, false);
    // The result is kept in a bool so that the working directory is restored before any check can
    // end the test.
    const bool startedDotted = Process::Start(S("./hv-touch"), S("dotted"), S(t / "work"), true, false);
    ASSERT_EQ(File::SetWorkingDirectory(saved), 0);
    EXPECT_TRUE(started);
    EXPECT_TRUE(startedDotted);
    EXPECT_TRUE(fs::exists(t / "work/made"));
    EXPECT_TRUE(fs::exists(t / "work/dotted"));
    // touch wrote its file in work, so the child did run there although its program was found in
    // tools.
    EXPECT_FALSE(fs::exists(t / "tools/made"));
}

TEST(ProcessStart, ProgramStartsWithAFreshSignalState)
{
    // Starting from a thread that blocks signals, in a process that ignores
    // one, must hand neither to the program.
    TempFolder t;
    bool started = false;
    // The signal mask belongs to one thread, so blocking signals in a thread of its own leaves the
    // test runner's mask alone. Ignoring a signal applies to the whole process and has to be
    // undone by hand.
    std::thread starter([&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        struct sigaction ignore {};
        struct sigaction saved {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGUSR2, &ignore, &saved);
        // Blocked and ignored signals both survive exec, so without a reset in Start they would
        // show up here. The shell is needed for the redirection and replaces itself with grep,
        // whose own status is then read.
        started = Process::Start(S("/bin/sh"), S("-c \"exec grep -E 'SigBlk|SigIgn' /proc/self/status > status\""),
                                 S(t.Path()), true, false);
        sigaction(SIGUSR2, &saved, nullptr);
    });
    starter.join();
    ASSERT_TRUE(started);
    const std::string status = t.Read("status");
    // All bits set to begin with, so a value that was never read cannot pass for an empty mask.
    unsigned long long blockedMask = ~0ull;
    unsigned long long ignoredMask = ~0ull;
    // A blank in the format matches any white space, including the tab after each label and the
    // line break between the two.
    ASSERT_EQ(std::sscanf(status.c_str(), "SigBlk: %llx SigIgn: %llx", &blockedMask, &ignoredMask), 2)
        << status;
    // Signals 1 to 31; the runtime keeps its own reserved ones above them.
    EXPECT_EQ(blockedMask & 0x7FFFFFFFull, 0u) << status;
    // Signal n is bit n - 1, so the mask 0x7FFFFFFF keeps bits 0 to 30. An ignored signal 12, for
    // instance, would show as 0x800.
    EXPECT_EQ(ignoredMask & 0x7FFFFFFFull, 0u) << status;
}

// The program is quoted even without spaces in its path, the arguments follow unchanged, and empty
// arguments leave no blank at the end.
TEST(ProcessStart, ShownCommandLine)
{
    EXPECT_EQ(Process::CommandLineOf(S("C:/Game/Game.exe"), S("")), S("\"C:/Game/Game.exe\""));
    EXPECT_EQ(Process::CommandLineOf(S("/g/game"), S("-a 1")), S("\"/g/game\" -a 1"));
}

// The test program looks for itself, the one process sure to be running, by the file name behind
// /proc/self/exe.
TEST(ProcessList, FindsRunningProgramsByExactName)
{
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(Process::IsRunning(S(self)));
    // A ".exe" ending is ignored in the search, just as Start ignores it, while upper and lower
    // case must match.
    EXPECT_TRUE(Process::IsRunning(S(self + ".exe")));
    std::string upper = self;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_FALSE(Process::IsRunning(S(upper)));
    EXPECT_FALSE(Process::IsRunning(S("no-such-program-here")));
}

// A child that has ended but has not been waited for still has an entry in the process table; such
// a leftover must not be taken for a running program.
TEST(ProcessList, FinishedChildrenDoNotCountAsRunning)
{
    TempFolder t;
    const std::string program = t / "hv-short-lived";
    fs::copy_file("/bin/true", program);
    // Started without waiting, so Start returns while the child may still be alive.
    ASSERT_TRUE(Process::Start(S(program), S(""), S(""), false, false));
    bool running = true;
    // Polls for up to 100 times 20 ms, about two seconds, and stops at the first "not running".
    // One look would be a race with the child.
    for (int i = 0; i < 100 && running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running = Process::IsRunning(S("hv-short-lived"));
    }
    EXPECT_FALSE(running);
}

} // namespace
} // namespace hv::common
