#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "hv/common/HybridSet.h"
#include "hv/common/Mutex.h"
#include "hv/common/String.h"

namespace hv::common {

// Log levels; a statement passes when its level is at most the logger's.
enum LogLevel : int32_t {
    kLogError = 0,
    kLogInfo = 1,
    kLogDebug = 2,
};

// Turns one message into a line and writes it somewhere.
class LoggerBackend {
public:
    // maxLineLength -1 (or anything up to 4): lines are never cut.
    LoggerBackend(bool showTime, bool showLocation, int32_t maxLineLength);
    virtual ~LoggerBackend();

    LoggerBackend(const LoggerBackend&) = delete;
    LoggerBackend& operator=(const LoggerBackend&) = delete;

    virtual void Log(int32_t level, const char* file, int32_t line, const char* text);
    virtual void Flush() = 0;
    virtual void Write(const char* line) = 0;
    // Returns the length the whole line needs (it is cut at bufferSize).
    virtual int FormatLine(char* buffer, size_t bufferSize, const char* time, uint32_t threadId,
                           const char* levelName, const char* location, const char* text);

    void SetLevelName(int32_t level, const char* name);
    const char* GetLevelName(int32_t level) const;
    // The part of the path after its last "\" or "/"; "" for null.
    static const char* GetBaseName(const char* path);

protected:
    bool m_showTime;
    bool m_showLocation;
    int32_t m_maxLineLength;
    const char* m_levelNames[3];
};

// One logger per channel; only channel 0 exists.
class Logger {
public:
    static constexpr int32_t kMessageBufferSize = 32768;
    static constexpr const char* kTooLargeMessage =
        "Got logging request for something larger than buffer, refusing to log it";

    Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The channel's logger, made on first use and kept until the process ends.
    static Logger& Get(uint32_t channel = 0);

    void AddBackend(LoggerBackend* backend);
    void RemoveBackend(LoggerBackend* backend);
    void DeleteAllBackends();
    void Flush();
    uint32_t BackendCount();

    // Formats (printf style, "%ls" takes char16_t text) and hands the text
    // to every backend. Does not compare the level with the threshold.
    void Log(int32_t level, const char* file, int32_t line, const char* format, ...);
    void LogV(int32_t level, const char* file, int32_t line, const char* format, va_list args);

    void SetLevel(int32_t value) { level.store(value, std::memory_order_relaxed); }
    int32_t GetLevel() const { return level.load(std::memory_order_relaxed); }
    bool Admits(int32_t statementLevel) const { return statementLevel <= GetLevel(); }

    // The threshold: statements above it are dropped. Callers read and set
    // it directly; any thread may.
    std::atomic<int32_t> level{kLogInfo};

private:
    Mutex m_lock;
    HybridSet<LoggerBackend*, 2> m_backends;
};

// One log statement: collects text, hands it to its channel's logger when
// it ends.
class LogMessage {
public:
    LogMessage(uint32_t channel, int32_t level, const char* file, int32_t line);
    ~LogMessage();

    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    LogMessage& operator<<(const char* text);
    LogMessage& operator<<(const char16_t* text);
    LogMessage& operator<<(const String& text);
    LogMessage& operator<<(const std::string& text);
    LogMessage& operator<<(std::string_view text);
    LogMessage& operator<<(char c);
    LogMessage& operator<<(int value);
    LogMessage& operator<<(unsigned int value);
    LogMessage& operator<<(long value);
    LogMessage& operator<<(unsigned long value);
    LogMessage& operator<<(long long value);
    LogMessage& operator<<(unsigned long long value);
    LogMessage& operator<<(double value);
    LogMessage& operator<<(bool value);

    // Flushes every backend of channel 0, so that earlier lines reach the
    // file before an assertion stop. Callers pass 0.
    LogMessage& Flush(int zero);

    const String& Text() const { return m_text; }

private:
    uint32_t m_channel;
    int32_t m_level;
    const char* m_file;
    int32_t m_line;
    String m_text;
};

} // namespace hv::common

#define HV_LOG(level) ::hv::common::LogMessage(0, (level), __FILE__, __LINE__)
#define HV_LOG_ERROR HV_LOG(::hv::common::kLogError)
#define HV_LOG_INFO HV_LOG(::hv::common::kLogInfo)
#define HV_LOG_DEBUG HV_LOG(::hv::common::kLogDebug)
