#include "hv/logger/Backends.h"

#include <sys/stat.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "hv/common/Assert.h"
#include "hv/common/win/File.h"

namespace hv::logger {

namespace {

// A debugger shows up as a tracer of this process.
bool DebuggerAttached()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

// Cuts an existing file to its last `limit` bytes; a failure leaves it as it
// was.
void TrimFile(const std::string& path, int32_t limit)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return;
    if (std::fseek(in, 0, SEEK_END) != 0) {
        std::fclose(in);
        return;
    }
    const long size = std::ftell(in);
    if (size <= limit || std::fseek(in, size - limit, SEEK_SET) != 0) {
        std::fclose(in);
        return;
    }
    std::vector<char> tail(static_cast<size_t>(limit));
    const size_t got = std::fread(tail.data(), 1, tail.size(), in);
    std::fclose(in);
    if (got != tail.size())
        return;
    // Written beside the log and renamed over it, so that a failed write
    // never leaves a half-cut log.
    const std::string temp = path + "_temp";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr)
        return;
    const bool written = std::fwrite(tail.data(), 1, tail.size(), out) == tail.size();
    if (std::fclose(out) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0)
        std::remove(temp.c_str());
}

} // namespace

ConsoleBackend::ConsoleBackend(bool showTime, bool showLocation, int32_t maxLineLength)
    : LoggerBackend(showTime, showLocation, maxLineLength)
{
}

void ConsoleBackend::Flush()
{
}

void ConsoleBackend::Write(const char* line)
{
    HV_ASSERT(line != nullptr);
    std::puts(line);
}

FileBackend::FileBackend(const hv::common::String& path, bool showTime, bool showLocation,
                         int32_t size)
    : LoggerBackend(showTime, showLocation, size), m_path(path)
{
    const std::string native = hv::common::File::NativePath(path);
    struct stat status {};
    if (size <= 0 || ::stat(native.c_str(), &status) != 0 || status.st_size <= size) {
        m_file = hv::common::File::Open(path, hv::common::File::kAppend);
        return;
    }
    m_cutting = true;
    try {
        m_cut = std::thread([this, native, size] {
            TrimFile(native, size);
            OpenAndWritePending();
        });
    } catch (const std::system_error&) {
        TrimFile(native, size);
        OpenAndWritePending();
    }
}

FileBackend::~FileBackend()
{
    FinishCut();
    if (m_file != nullptr)
        std::fclose(m_file);
}

void FileBackend::OpenAndWritePending()
{
    std::FILE* file = hv::common::File::Open(m_path, hv::common::File::kAppend);
    const std::lock_guard<std::mutex> lock(m_lock);
    m_file = file;
    m_cutting = false;
    if (m_file != nullptr && !m_pending.empty()) {
        std::fputs(m_pending.c_str(), m_file);
        std::fflush(m_file);
    }
    m_pending.clear();
    m_pending.shrink_to_fit();
}

void FileBackend::FinishCut()
{
    const std::lock_guard<std::mutex> lock(m_joinLock);
    if (m_cut.joinable())
        m_cut.join();
}

bool FileBackend::IsOpen()
{
    FinishCut();
    return m_file != nullptr;
}

void FileBackend::Flush()
{
    FinishCut();
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_file != nullptr)
        std::fflush(m_file);
}

void FileBackend::Write(const char* line)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_cutting) {
        m_pending.append(line).push_back('\n');
        return;
    }
    if (m_file == nullptr)
        return;
    std::fprintf(m_file, "%s\n", line);
    std::fflush(m_file);
}

int FileBackend::FormatLine(char* buffer, size_t bufferSize, const char* time, uint32_t threadId,
                            const char* levelName, const char* location, const char* text)
{
    return std::snprintf(buffer, bufferSize, "%-24s [%5u]      %-10s %-48s %-32s", time, threadId,
                         levelName, location, text);
}

DevBackend::DevBackend() : LoggerBackend(false, true, -1), m_attached(DebuggerAttached())
{
}

void DevBackend::Log(int32_t /*level*/, const char* file, int32_t line, const char* text)
{
    char location[255];
    std::snprintf(location, sizeof(location), "%s(%d) ", file == nullptr ? "" : file, line);
    std::vector<char> buffer(std::strlen(text) + 150);
    FormatLine(buffer.data(), buffer.size(), "", 0, "", location, text);
    Write(buffer.data());
}

int DevBackend::FormatLine(char* buffer, size_t bufferSize, const char* /*time*/,
                           uint32_t /*threadId*/, const char* /*levelName*/, const char* location,
                           const char* text)
{
    return std::snprintf(buffer, bufferSize, "%s: %s\n", location, text);
}

void DevBackend::Flush()
{
}

void DevBackend::Write(const char* line)
{
    HV_ASSERT(line != nullptr);
    if (m_attached)
        std::fputs(line, stderr);
}

} // namespace hv::logger
