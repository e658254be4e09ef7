#include "hv/common/Logger.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "hv/common/Assert.h"
#include "hv/common/ThreadId.h"

namespace hv::common {

namespace {

constexpr int32_t kTimeRoom = 40;
constexpr int32_t kLocationRoom = 256;
// Beyond the text: time, thread, level, location, separators and padding.
constexpr size_t kLineExtra = 150 + kTimeRoom + kLocationRoom;

inline bool ValidLevel(int32_t level)
{
    return level >= kLogError && level <= kLogDebug;
}

} // namespace

LoggerBackend::LoggerBackend(bool showTime, bool showLocation, int32_t maxLineLength)
    : m_showTime(showTime),
      m_showLocation(showLocation),
      m_maxLineLength(maxLineLength),
      m_levelNames{"ERROR ", "INFO  ", "DEBUG "}
{
}

LoggerBackend::~LoggerBackend() = default;

void LoggerBackend::SetLevelName(int32_t level, const char* name)
{
    HV_ASSERT(ValidLevel(level));
    m_levelNames[level] = name;
}

const char* LoggerBackend::GetLevelName(int32_t level) const
{
    HV_ASSERT(ValidLevel(level));
    return m_levelNames[level];
}

const char* LoggerBackend::GetBaseName(const char* path)
{
    if (path == nullptr)
        return "";
    const char* base = path;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '\\' || *p == '/')
            base = p + 1;
    }
    return base;
}

int LoggerBackend::FormatLine(char* buffer, size_t bufferSize, const char* time, uint32_t threadId,
                              const char* levelName, const char* location, const char* text)
{
    return std::snprintf(buffer, bufferSize, "%s [%4u] [%-5s] %s : %s", time, threadId, levelName,
                         location, text);
}

void LoggerBackend::Log(int32_t level, const char* file, int32_t line, const char* text)
{
    char timeText[kTimeRoom] = "";
    if (m_showTime) {
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        std::strftime(timeText, sizeof(timeText), "%Y-%m-%d %H:%M:%S", &local);
    }
    char location[kLocationRoom] = "";
    if (m_showLocation)
        std::snprintf(location, sizeof(location), "%s (%d)", GetBaseName(file), line);

    char lineBuffer[Logger::kMessageBufferSize + kLineExtra];
    const size_t textLength = std::strlen(text);
    const size_t size = textLength + kLineExtra < sizeof(lineBuffer) ? textLength + kLineExtra
                                                                       : sizeof(lineBuffer);
    int length = FormatLine(lineBuffer, size, timeText, CurrentThreadId(), GetLevelName(level),
                            location, text);
    if (length < 0)
        return;
    if (static_cast<size_t>(length) >= size)
        length = static_cast<int>(size - 1);
    if (m_maxLineLength > 4 && length > m_maxLineLength) {
        lineBuffer[m_maxLineLength] = 0;
        std::memcpy(lineBuffer + m_maxLineLength - 3, "...", 3);
    }
    Write(lineBuffer);
}

Logger::Logger() = default;

Logger& Logger::Get(uint32_t channel)
{
    HV_ASSERT(channel == 0);
    // Never destroyed: backends and late log statements may outlive statics.
    static Logger* const logger = new Logger();
    return *logger;
}

void Logger::AddBackend(LoggerBackend* backend)
{
    ScopedLock lock(m_lock);
    m_backends.Insert(backend);
}

void Logger::RemoveBackend(LoggerBackend* backend)
{
    ScopedLock lock(m_lock);
    m_backends.Remove(backend);
}

void Logger::DeleteAllBackends()
{
    ScopedLock lock(m_lock);
    for (LoggerBackend* backend : m_backends)
        delete backend;
    m_backends.Clear();
}

void Logger::Flush()
{
    ScopedLock lock(m_lock);
    for (LoggerBackend* backend : m_backends) {
        if (backend != nullptr)
            backend->Flush();
    }
}

uint32_t Logger::BackendCount()
{
    ScopedLock lock(m_lock);
    return m_backends.Count();
}

void Logger::Log(int32_t level, const char* file, int32_t line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogV(level, file, line, format, args);
    va_end(args);
}

void Logger::LogV(int32_t level, const char* file, int32_t line, const char* format, va_list args)
{
    char text[kMessageBufferSize];
    const int length = FormatTextV(text, sizeof(text), format, args);
    const char* message = text;
    if (length < 0 || length >= kMessageBufferSize) {
        message = kTooLargeMessage;
        level = kLogError;
    }
    // The backends index their level names with it.
    if (!ValidLevel(level))
        level = level < kLogError ? kLogError : kLogDebug;
    ScopedLock lock(m_lock);
    const uint32_t count = m_backends.Count();
    for (uint32_t i = 0; i < count; ++i) {
        LoggerBackend* backend = m_backends.At(i);
        if (backend != nullptr)
            backend->Log(level, file, line, message);
    }
}

LogMessage::LogMessage(uint32_t channel, int32_t level, const char* file, int32_t line)
    : m_channel(channel), m_level(level), m_file(file), m_line(line)
{
}

LogMessage::~LogMessage()
{
    Logger& logger = Logger::Get(m_channel);
    if (logger.Admits(m_level))
        logger.Log(m_level, m_file, m_line, "%s", m_text.Utf8Data());
}

LogMessage& LogMessage::operator<<(const char* text)
{
    if (text != nullptr)
        m_text += String(text);
    return *this;
}

LogMessage& LogMessage::operator<<(const char16_t* text)
{
    if (text != nullptr)
        m_text += String(text);
    return *this;
}

LogMessage& LogMessage::operator<<(const String& text)
{
    m_text += text;
    return *this;
}

LogMessage& LogMessage::operator<<(const std::string& text)
{
    m_text += String(text);
    return *this;
}

LogMessage& LogMessage::operator<<(std::string_view text)
{
    m_text += String(text);
    return *this;
}

LogMessage& LogMessage::operator<<(char c)
{
    m_text += c;
    return *this;
}

LogMessage& LogMessage::operator<<(int value)
{
    m_text += value;
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned int value)
{
    m_text += value;
    return *this;
}

LogMessage& LogMessage::operator<<(long value)
{
    m_text += value;
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned long value)
{
    m_text += value;
    return *this;
}

LogMessage& LogMessage::operator<<(long long value)
{
    m_text += value;
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned long long value)
{
    m_text += value;
    return *this;
}

LogMessage& LogMessage::operator<<(double value)
{
    m_text += value;
    return *this;
}

LogMessage& LogMessage::operator<<(bool value)
{
    m_text += value ? '1' : '0';
    return *this;
}

LogMessage& LogMessage::Flush(int zero)
{
    HV_ASSERT(zero == 0);
    Logger::Get(0).Flush();
    return *this;
}

} // namespace hv::common
