#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "hv/common/Logger.h"
#include "hv/common/String.h"

namespace hv::logger {

// Lines to standard output.
class ConsoleBackend : public hv::common::LoggerBackend {
public:
    ConsoleBackend(bool showTime, bool showLocation, int32_t maxLineLength);
    void Flush() override;
    void Write(const char* line) override;
};

// Lines appended to a log file that is first cut to its last `size` bytes;
// `size` is also the line limit. Flushed after every line. The cut of a
// full log (a megabyte read and written again at every start) runs beside
// the caller; lines logged meanwhile wait in memory and reach the file
// when it is done, or at the latest at Flush.
class FileBackend : public hv::common::LoggerBackend {
public:
    FileBackend(const hv::common::String& path, bool showTime, bool showLocation, int32_t size);
    ~FileBackend() override;
    void Flush() override;
    void Write(const char* line) override;
    int FormatLine(char* buffer, size_t bufferSize, const char* time, uint32_t threadId,
                   const char* levelName, const char* location, const char* text) override;
    // Waits for the cut.
    bool IsOpen();

private:
    void OpenAndWritePending();
    void FinishCut();

    hv::common::String m_path;
    std::mutex m_lock;
    std::FILE* m_file = nullptr;
    bool m_cutting = false;
    std::string m_pending;
    std::thread m_cut;
    std::mutex m_joinLock;
};

// Debugger output: "path(line) : text". There is no debugger channel on this
// platform, so lines go to standard error while a debugger is attached and
// nowhere otherwise.
class DevBackend : public hv::common::LoggerBackend {
public:
    DevBackend();
    void Log(int32_t level, const char* file, int32_t line, const char* text) override;
    void Flush() override;
    void Write(const char* line) override;
    int FormatLine(char* buffer, size_t bufferSize, const char* time, uint32_t threadId,
                   const char* levelName, const char* location, const char* text) override;

private:
    bool m_attached;
};

} // namespace hv::logger
