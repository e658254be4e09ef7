/*
 * Registers itself with channel 0 of the logger for as long as it lives and keeps each message's
 * level and bare text, so tests can compare messages without a layout.
 */
#pragma once

// Records the log lines written while it lives, for checking messages.

#include "hv/common/Logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace hv::common::testing {

class LogCapture : public LoggerBackend {
public:
    LogCapture()
        : LoggerBackend(false, false, -1)
    {
        Logger::Get(0).AddBackend(this);
    }

    // The logger was given a plain pointer to this object, so it must be taken out before the
    // object goes.
    ~LogCapture() override { Logger::Get(0).RemoveBackend(this); }

    void Log(int32_t level, const char*, int32_t, const char* text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({level, text});
    }
    void Flush() override {}
    void Write(const char*) override {}

    struct Line {
        int32_t level;
        std::string text;
    };

    // Returns a copy made under the lock, which stays unchanged while other threads go on logging.
    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Every line's text, joined by newlines.
    std::string All() const
    {
        std::string all;
        for (const Line& line : Lines())
            all += line.text + "\n";
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

} // namespace hv::common::testing
