#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "hv/common/Assert.h"
#include "hv/common/ThreadId.h"

namespace hv::common {

// Recursive lock that counts its recursion and records its holder. The
// holder may lock it again; every lock needs its own unlock.
class Mutex {
public:
    static constexpr uint32_t kDestroyedMark = 0xFEEEFEEEu;

    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    ~Mutex() { m_count.store(kDestroyedMark, std::memory_order_relaxed); }

    void Lock()
    {
        // Catches most uses of a destroyed mutex whose memory still holds the mark.
        HV_ASSERT(m_count.load(std::memory_order_relaxed) != kDestroyedMark);
        if (!m_mutex.try_lock())
            m_mutex.lock();
        Acquired();
    }

    // Unlike a blocking lock this records the holder too, so that
    // IsLockedByCurrentThread and Unlock see who holds it.
    bool TryLock()
    {
        HV_ASSERT(m_count.load(std::memory_order_relaxed) != kDestroyedMark);
        if (!m_mutex.try_lock())
            return false;
        Acquired();
        return true;
    }

    // Only the holder may unlock; anything else is a programming error.
    void Unlock()
    {
        const uint32_t count = m_count.load(std::memory_order_relaxed);
        HV_ASSERT(count != 0 && count != kDestroyedMark);
        HV_ASSERT(m_owner.load(std::memory_order_relaxed) == CurrentThreadId());
        m_count.store(count - 1, std::memory_order_relaxed);
        if (count == 1)
            m_owner.store(0, std::memory_order_relaxed);
        m_mutex.unlock();
    }

    bool IsLockedByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == CurrentThreadId();
    }

    uint32_t GetLockCount() const { return m_count.load(std::memory_order_relaxed); }

    // Standard lockable names, for std::lock_guard and condition_variable_any.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

private:
    void Acquired()
    {
        m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        m_owner.store(CurrentThreadId(), std::memory_order_relaxed);
    }

    std::recursive_mutex m_mutex;
    std::atomic<uint32_t> m_count{0};
    std::atomic<uint32_t> m_owner{0};
};

// Holds a mutex for the rest of a scope, unless released early.
class ScopedLock {
public:
    explicit ScopedLock(Mutex* mutex) : m_mutex(mutex) { m_mutex->Lock(); }
    explicit ScopedLock(Mutex& mutex) : ScopedLock(&mutex) {}
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    ~ScopedLock() { Unlock(); }

    void Unlock()
    {
        if (m_mutex != nullptr) {
            m_mutex->Unlock();
            m_mutex = nullptr;
        }
    }

private:
    Mutex* m_mutex;
};

} // namespace hv::common
