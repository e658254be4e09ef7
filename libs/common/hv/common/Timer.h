#pragma once

#include <atomic>
#include <cstdint>
#include <time.h>

namespace hv::common {

// Milliseconds of the monotonic clock, wrapping at 2^32 like the system tick.
inline uint32_t SystemTickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

namespace detail {
using TickSource = uint32_t (*)();
inline std::atomic<TickSource>& TickSourceSlot()
{
    static std::atomic<TickSource> source{&SystemTickCount};
    return source;
}
} // namespace detail

// The tick every Timer reads. Tests replace the source to cross the wrap;
// null restores the monotonic clock.
inline uint32_t GetTickCount() { return detail::TickSourceSlot().load(std::memory_order_relaxed)(); }
inline void SetTickSourceForTesting(detail::TickSource source)
{
    detail::TickSourceSlot().store(source != nullptr ? source : &SystemTickCount, std::memory_order_relaxed);
}

// Interval timer on the millisecond tick; all arithmetic is modulo 2^32.
class Timer {
public:
    Timer() = default;
    explicit Timer(uint32_t intervalMs) : m_interval(intervalMs), m_start(GetTickCount()) {}

    // True once the interval has passed; the timer then restarts.
    bool HasElapsed(uint32_t* elapsedOut = nullptr)
    {
        const uint32_t now = GetTickCount();
        const uint32_t elapsed = now - m_start;
        if (elapsedOut != nullptr)
            *elapsedOut = elapsed;
        if (elapsed < m_interval)
            return false;
        m_start = now;
        return true;
    }

    void Restart() { m_start = GetTickCount(); }
    void Restart(uint32_t intervalMs)
    {
        m_start = GetTickCount();
        m_interval = intervalMs;
    }

    uint32_t GetRemaining() const
    {
        const uint32_t elapsed = GetTickCount() - m_start;
        return elapsed > m_interval ? 0 : m_interval - elapsed;
    }

    uint32_t GetInterval() const { return m_interval; }

private:
    uint32_t m_interval = 0;
    uint32_t m_start = 0;
};

} // namespace hv::common
