// The savegame thread: queue order, failures that hold the queue, the
// container it writes, replacing files only when whole, and loads running
// beside its writes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modules/io/BinaryArchive.h"
#include "modules/io/SavegameThread.h"
#include "temp_folder.h"

namespace TolmIO {
namespace {

// Runs the savegame thread and the replacing file writes on real files in a temporary folder and
// reads the results back byte by byte. Requests are queued with Enqueue, and WaitIdle polls until
// the thread stops being busy, after which the files and the last error can be checked. The later
// tests call WriteFileReplacing and ReplacingFiles directly, to show that a target holds either
// its old bytes or the complete new ones.
std::vector<uint8_t> Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives up after 20 seconds, so a stuck thread fails the test instead of hanging it. Idle does not
// mean that the queue is empty: after a failed write the thread is idle with requests still
// waiting.
bool WaitIdle(SavegameThread& thread)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (thread.IsBusy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !thread.IsBusy();
}

// Takes the content by value and moves it into the request, so large buffers are not copied a
// second time.
SavegameWriteRequest Request(const std::string& path, std::vector<uint8_t> content, bool compressed = false)
{
    SavegameWriteRequest r;
    r.path = path;
    r.content = std::move(content);
    r.compressed = compressed;
    return r;
}

class SavegameThreadTest : public ::testing::Test {
protected:
    hv::common::testing::TempFolder folder;
};

TEST_F(SavegameThreadTest, WritesInQueueOrderAndAnEmptyContentIsTwelveBytes)
{
    const std::string path = folder.Path() + "a.sav";
    {
        SavegameThread thread(kStagingBytes);
        thread.Enqueue(Request(path, {1, 2, 3, 4}));
        // Same path as before, so the file shows which request came last; a leftover of the first
        // would make it longer than 12 bytes.
        thread.Enqueue(Request(path, {}));
        ASSERT_TRUE(WaitIdle(thread));
        EXPECT_EQ(thread.GetLastError(), kOk);
    }
    // Three big-endian words: version 249, content size 0, compression flag 0.
    const std::vector<uint8_t> expected = {0, 0, 0, 249, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Read(path), expected) << "the second request was written last";
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(SavegameThreadTest, AFailedWriteHoldsTheQueueUntilClearedAndWoken)
{
    const std::string good = folder.Path() + "good.sav";
    SavegameThread thread(kStagingBytes);
    // The parent folder does not exist and the thread does not create it, so this write fails with
    // kCannotOpen.
    thread.Enqueue(Request(folder.Path() + "no/such/folder/x.sav", {1}));
    thread.Enqueue(Request(good, {2}));
    ASSERT_TRUE(WaitIdle(thread));
    EXPECT_EQ(thread.GetLastError(), kCannotOpen);
    EXPECT_FALSE(std::filesystem::exists(good));
    // The error has to be cleared before the next request wakes the thread. The held request for
    // good.sav is then written along with the third.
    thread.ClearLastError();
    thread.Enqueue(Request(folder.Path() + "third.sav", {3}));
    ASSERT_TRUE(WaitIdle(thread));
    EXPECT_TRUE(std::filesystem::exists(good));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "third.sav"));

    // Too large for the staging buffer: 4, and the file is untouched.
    thread.ClearLastError();
    // The content alone fills the staging buffer, which leaves no room for the 12-byte header.
    thread.Enqueue(Request(folder.Path() + "big.sav", std::vector<uint8_t>(kStagingBytes, 7)));
    ASSERT_TRUE(WaitIdle(thread));
    EXPECT_EQ(thread.GetLastError(), kNoMemory);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "big.sav"));
}

TEST_F(SavegameThreadTest, StoppingWritesWhatIsStillQueued)
{
    std::vector<std::string> paths;
    {
        // Nothing waits for the thread here: leaving this block destroys it, and the destructor
        // must finish the queue. Eight compressed requests of 200000 bytes make it likely that
        // some are still waiting then.
        SavegameThread thread(kStagingBytes);
        for (int i = 0; i < 8; ++i) {
            paths.push_back(folder.Path() + "q" + std::to_string(i) + ".sav");
            thread.Enqueue(Request(paths.back(), std::vector<uint8_t>(200000, uint8_t(i)), true));
        }
    }
    for (const std::string& path : paths)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(SavegameThreadTest, AnInterruptedReplaceKeepsTheOldSave)
{
    const std::string path = folder.Path() + "keep.sav";
    ASSERT_TRUE(WriteFileReplacing(path, reinterpret_cast<const uint8_t*>("old"), 3));
    // A writer killed between its write and its rename leaves only the
    // temporary behind.
    const pid_t child = fork();
    if (child == 0) {
        // The stream is a temporary, so "half" is flushed and closed before the child exits.
        std::ofstream(path + ".tmp", std::ios::binary) << "half";
        // Leaves without running exit handlers or destructors, so the child neither finishes the
        // test run a second time nor removes the folder it shares with its parent.
        _exit(0);
    }
    int status = 0;
    // Waits for the child, so that the temporary is in place before the old file is checked.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(Read(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // A write that cannot create its temporary leaves the old file too.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0500), 0);
    // Root may write whatever the mode says, so the refused write is tried only when the folder
    // really is closed to this process.
    const bool rootCanWrite = access((folder.Path() + ".").c_str(), W_OK) == 0;
    if (!rootCanWrite) {
        std::filesystem::remove(path + ".tmp");
        EXPECT_FALSE(WriteFileReplacing(path, reinterpret_cast<const uint8_t*>("new"), 3));
        EXPECT_EQ(Read(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    // Opens the folder again for the last write and for its later removal. If the block above was
    // skipped, the child's temporary is still there and the write has to cope with it.
    chmod(folder.Path().c_str(), 0700);
    ASSERT_TRUE(WriteFileReplacing(path, reinterpret_cast<const uint8_t*>("new"), 3));
    EXPECT_EQ(Read(path), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST_F(SavegameThreadTest, LoadsRunBesideWrites)
{
    const std::string path = folder.Path() + "shared.sav";
    // A whole uncompressed container: the 12-byte header with version 249 and size 4, then the
    // value 9, 16 bytes in all.
    ASSERT_TRUE(WriteFileReplacing(path, std::vector<uint8_t>{0, 0, 0, 249, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 9}.data(),
                                   16));
    SavegameThread thread(kStagingBytes);
    std::thread loader([&] {
        for (int i = 0; i < 50; ++i) {
            BinaryArchiveReader reader(nullptr, path);
            int32_t value = 0;
            // Every load sees a whole file: the old one or a new one.
            ASSERT_EQ(reader.Load(0), kOk);
            ASSERT_EQ(reader.ReadInt("v", &value), kOk);
            ASSERT_TRUE(value == 9 || value >= 1000) << value;
        }
    });
    // Writes the values 1000 to 1049 as big-endian bytes, compressed on every other turn, so the
    // loader meets both kinds of container.
    for (int i = 0; i < 50; ++i) {
        const uint32_t v = 1000u + uint32_t(i);
        thread.Enqueue(Request(path, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}, i % 2 == 0));
    }
    // Must come before the next assertion: if that returned early with the loader still joinable,
    // its destructor would end the program.
    loader.join();
    ASSERT_TRUE(WaitIdle(thread));
    EXPECT_EQ(thread.GetLastError(), kOk);
}

// The files of one save replace theirs together at the commit: before it,
// on any failure, and when nothing commits, every old file stays and no
// temporary is left.
TEST_F(SavegameThreadTest, FilesReplacedTogetherChangeOnlyAtTheirCommit)
{
    // Copies the text without its terminating zero, so it can be compared with the bytes of a
    // file.
    auto bytes = [](const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); };
    const std::string a = folder.Path() + "a.png", b = folder.Path() + "b.xml";
    const struct {
        const char* name;
        // Paths in the order they are added. In "one fails" the bad path sits between two good
        // ones, so neither the file added before it nor the one after may change.
        std::vector<std::pair<std::string, const char*>> adds;
        bool commit;
        bool committed;
        const char* wantA;
        const char* wantB;
    } cases[] = {
        {"both, committed", {{a, "A2"}, {b, "B2"}}, true, true, "A2", "B2"},
        {"never committed", {{a, "A2"}, {b, "B2"}}, false, false, "A1", "B1"},
        {"one fails", {{a, "A2"}, {folder.Path() + "none/c.png", "C"}, {b, "B2"}}, true, false, "A1", "B1"},
        {"one name twice: the later bytes", {{a, "A2"}, {a, "A3"}}, true, true, "A3", "B1"},
    };
    for (const auto& c : cases) {
        // Each case starts from A1 and B1 again, as the one before may have replaced them.
        ASSERT_TRUE(WriteFileReplacing(a, bytes("A1").data(), 2));
        ASSERT_TRUE(WriteFileReplacing(b, bytes("B1").data(), 2));
        {
            // The block ends the object's life before the checks below; in the case without a
            // commit, its destructor has to remove the temporaries.
            ReplacingFiles files;
            for (const auto& [path, text] : c.adds)
                files.Add(path, bytes(text).data(), std::strlen(text));
            EXPECT_EQ(Read(a), bytes("A1")) << c.name << ": nothing moves before the commit";
            if (c.commit) {
                EXPECT_EQ(files.Commit(), c.committed) << c.name;
            }
        }
        EXPECT_EQ(Read(a), bytes(c.wantA)) << c.name;
        EXPECT_EQ(Read(b), bytes(c.wantB)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(a + ".tmp")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(b + ".tmp")) << c.name;
    }
}

} // namespace
} // namespace TolmIO
