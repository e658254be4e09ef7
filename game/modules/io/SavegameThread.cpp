#include "modules/io/SavegameThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "modules/io/Archive.h"
#include "modules/io/BinaryArchive.h"

namespace TolmIO {

ReplacingFiles::~ReplacingFiles() { Discard(); }

void ReplacingFiles::Discard()
{
    for (const Pending& p : m_pending) {
        if (p.fd >= 0)
            ::close(p.fd);
        ::unlink(p.temporary.c_str());
    }
    m_pending.clear();
}

bool ReplacingFiles::Add(const std::string& path, const uint8_t* data, size_t size)
{
    if (m_failed)
        return false;
    // The same name again: the later bytes replace the earlier ones in the
    // one temporary.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (it->path == path) {
            ::close(it->fd);
            m_pending.erase(it);
            break;
        }
    Pending p{path, path + ".tmp", -1};
    p.fd = ::open(p.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (p.fd < 0) {
        m_failed = true;
        return false;
    }
    m_pending.push_back(p);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(p.fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    if (written != size) {
        m_failed = true;
        return false;
    }
    // The disk starts on it now: the files of one save go out together and
    // the wait in Commit is for the last of them, not for each in turn.
    ::sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool ReplacingFiles::Commit()
{
    bool ok = !m_failed;
    for (Pending& p : m_pending) {
        // The data and the size that reads it back, before any name moves.
        ok = ok && ::fdatasync(p.fd) == 0;
        ok = ::close(p.fd) == 0 && ok;
        p.fd = -1;
    }
    if (!ok) {
        Discard();
        return false;
    }
    std::vector<std::string> folders;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (::rename(m_pending[i].temporary.c_str(), m_pending[i].path.c_str()) != 0) {
            // What is not renamed yet keeps its old file.
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            Discard();
            return false;
        }
        const size_t slash = m_pending[i].path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : m_pending[i].path.substr(0, slash + 1);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    m_pending.clear();
    // The new names themselves last only once their folders are on disk.
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0 && ok;
        if (fd >= 0)
            ::close(fd);
    }
    return ok;
}

bool WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size)
{
    ReplacingFiles file;
    return file.Add(path, data, size) && file.Commit();
}

SavegameThread::SavegameThread(uint32_t stagingCapacity) : m_capacity(stagingCapacity)
{
    m_staging.reserve(stagingCapacity);
    m_thread = std::thread([this] { Run(); });
}

SavegameThread::~SavegameThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SavegameThread::Enqueue(SavegameWriteRequest request)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = true;
        m_queue.push_back(std::move(request));
    }
    m_wake.notify_all();
}

bool SavegameThread::IsBusy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy;
}

int32_t SavegameThread::GetLastError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

void SavegameThread::ClearLastError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = 0;
}

int32_t SavegameThread::WriteFile(const SavegameWriteRequest& request, uint32_t stagingCapacity,
                                  std::vector<uint8_t>& staging)
{
    const int32_t built = BuildContainer(request.content.data(), static_cast<uint32_t>(request.content.size()),
                                         request.compressed, stagingCapacity, staging);
    if (built != kOk)
        return built;
    return WriteFileReplacing(request.path, staging.data(), staging.size()) ? kOk : kCannotOpen;
}

void SavegameThread::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // A stop still writes what was queued (unless a write failed): the
        // game's last save is not lost at shut-down.
        if (!m_queue.empty() && m_lastError == 0) {
            SavegameWriteRequest request = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            const int32_t result = WriteFile(request, m_capacity, m_staging);
            GiveBackStreamBuffer(std::move(request.content));
            lock.lock();
            if (result != kOk)
                m_lastError = result;
            continue;
        }
        m_busy = false;
        if (m_stop)
            return;
        m_wake.wait(lock);
    }
}

} // namespace TolmIO
