#pragma once

#include <cstdio>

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
// `size` is also the line limit. Flushed after every line.
class FileBackend : public hv::common::LoggerBackend {
public:
    FileBackend(const hv::common::String& path, bool showTime, bool showLocation, int32_t size);
    ~FileBackend() override;
    void Flush() override;
    void Write(const char* line) override;
    int FormatLine(char* buffer, size_t bufferSize, const char* time, uint32_t threadId,
                   const char* levelName, const char* location, const char* text) override;
    bool IsOpen() const { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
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
