#pragma once
// Writes binary savegame files in the background: each queued request's
// content is wrapped in the file container and written to a temporary file
// that replaces the target only once it is whole on disk.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TolmIO {

struct SavegameWriteRequest {
    std::vector<uint8_t> content;
    bool compressed = false;
    std::string path;
};

class SavegameThread {
public:
    explicit SavegameThread(uint32_t stagingCapacity);
    // Writes what is still queued, then ends the thread.
    ~SavegameThread();
    SavegameThread(const SavegameThread&) = delete;
    SavegameThread& operator=(const SavegameThread&) = delete;

    void Enqueue(SavegameWriteRequest request);
    bool IsBusy();
    int32_t GetLastError();
    void ClearLastError();

    // Writes one request as the thread does: 0, 2 or 4.
    static int32_t WriteFile(const SavegameWriteRequest& request, uint32_t stagingCapacity,
                             std::vector<uint8_t>& staging);

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<SavegameWriteRequest> m_queue;
    bool m_stop = false;
    bool m_busy = false;
    int32_t m_lastError = 0;
    const uint32_t m_capacity;
    // The thread's own: loads and cloud compressions on the main thread
    // never share it.
    std::vector<uint8_t> m_staging;
    std::thread m_thread;
};

// Files that replace their old ones together: each is written to a
// temporary beside its name at once, its way to the disk started; Commit
// waits until every one is on disk, renames each over its name and syncs
// their folders. A failed or interrupted write leaves every old file; the
// temporaries of what is not committed are removed.
class ReplacingFiles {
public:
    ReplacingFiles() = default;
    ~ReplacingFiles();
    ReplacingFiles(const ReplacingFiles&) = delete;
    ReplacingFiles& operator=(const ReplacingFiles&) = delete;

    // False when the temporary cannot be written whole; Commit then fails.
    bool Add(const std::string& path, const uint8_t* data, size_t size);
    bool Commit();

private:
    struct Pending {
        std::string path, temporary;
        int fd;
    };
    void Discard();

    std::vector<Pending> m_pending;
    bool m_failed = false;
};

// One file through ReplacingFiles. False on failure.
bool WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size);

} // namespace TolmIO
