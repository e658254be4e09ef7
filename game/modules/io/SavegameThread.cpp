#include "modules/io/SavegameThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "modules/io/Archive.h"
#include "modules/io/BinaryArchive.h"

namespace TolmIO {

bool WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    const bool whole = written == size && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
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
