#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace hv::common {

// Results of a timed wait.
inline constexpr uint32_t kWaitSignalled = 0;
inline constexpr uint32_t kWaitTimeout = 0x102;

// Manual-reset event, not signalled at creation: Set releases every waiter
// and stays set until Reset.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set()
    {
        // Notify while holding the lock, so that a waiter that wakes up may
        // destroy the event at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
        m_changed.notify_all();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = false;
    }

    bool IsSet() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_signalled;
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_signalled; });
    }

    uint32_t Wait(uint32_t timeoutMs, bool& signalled)
    {
        signalled = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        // steady_clock is CLOCK_MONOTONIC: changes of the wall clock do not matter.
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; }))
            return kWaitTimeout;
        signalled = true;
        return kWaitSignalled;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled = false;
};

} // namespace hv::common
