#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "hv/common/Assert.h"
#include "hv/common/Event.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/Once.h"

namespace hv::common {

// Per-type free list: released blocks are kept and handed out again (last
// released, first reused); the pool never gives memory back.
template <typename T>
class Pooled {
public:
    static void* operator new(std::size_t size)
    {
        // A class derived from T is bigger than the pool's blocks: it gets a
        // block of its own size, which goes back to the heap, not the pool.
        if (size != sizeof(T))
            return ::operator new(size);
        Pool& pool = GetPool();
        {
            ScopedLock lock(pool.mutex);
            if (pool.free.Count() != 0)
                return pool.free.Pop();
        }
        return ::operator new(sizeof(T));
    }

    // Sized, so that a derived object (through a virtual destructor) tells
    // its real size.
    static void operator delete(void* block, std::size_t size)
    {
        if (block == nullptr)
            return;
        if (size != sizeof(T)) {
            ::operator delete(block);
            return;
        }
        Pool& pool = GetPool();
        ScopedLock lock(pool.mutex);
        pool.free.Add(block);
    }

    // Blocks waiting for reuse (for diagnostics and tests).
    static uint32_t FreeBlockCount()
    {
        Pool& pool = GetPool();
        ScopedLock lock(pool.mutex);
        return pool.free.Count();
    }

private:
    struct Pool {
        Mutex mutex;
        HybridArray<void*, 0> free;
    };

    static Pool& GetPool() { return Singleton<Pool>::GetInstance(); }
};

class WeakPtrBase {
public:
    WeakPtrBase() = default;
    // A copy is a new observer: it is not listed anywhere yet.
    WeakPtrBase(const WeakPtrBase&) {}
    WeakPtrBase& operator=(const WeakPtrBase&) { return *this; }
    virtual ~WeakPtrBase() = default;
    virtual void Invalidate() = 0;

private:
    friend class ReferenceCounter;
    // Place in the weak list of the counter it is listed with (guarded by
    // that counter's lock), so that listing and unlisting cost no search.
    uint32_t m_weakIndex = 0xFFFFFFFFu;
};

// Interlocked count (1 at construction, the creator's reference) and the
// weak pointers observing the object.
class ReferenceCounter {
public:
    ReferenceCounter() = default;
    ReferenceCounter(const ReferenceCounter&) = delete;
    ReferenceCounter& operator=(const ReferenceCounter&) = delete;

    virtual ~ReferenceCounter() { HV_ASSERT(m_count.load(std::memory_order_acquire) == 0); }

    // Called exactly once, when the count has reached 0.
    virtual void Destroy() = 0;

    int32_t Increment() { return m_count.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t Decrement() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    // Adds a reference only while the count is above 0: a count that reached
    // 0 never rises again, whatever other threads try at the same moment.
    bool IncrementIfAlive()
    {
        int32_t count = m_count.load(std::memory_order_acquire);
        while (count > 0) {
            if (m_count.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
                return true;
        }
        return false;
    }

    int32_t GetCount() const { return m_count.load(std::memory_order_acquire); }

    // A weak pointer is listed at most once.
    void AddWeakPointer(WeakPtrBase* weak)
    {
        ScopedLock lock(m_lock);
        if (IsListed(weak))
            return;
        weak->m_weakIndex = m_weak.Add(weak);
    }

    // The last entry takes the removed one's place.
    void RemoveWeakPointer(WeakPtrBase* weak)
    {
        ScopedLock lock(m_lock);
        if (!IsListed(weak))
            return;
        const uint32_t index = weak->m_weakIndex;
        m_weak.RemoveAtFast(index);
        if (index < m_weak.Count())
            m_weak.At(index)->m_weakIndex = index;
        weak->m_weakIndex = 0xFFFFFFFFu;
    }

    void InvalidateWeakPointers()
    {
        ScopedLock lock(m_lock);
        for (uint32_t i = 0; i < m_weak.Count(); ++i)
            m_weak.At(i)->Invalidate();
    }

    uint32_t GetWeakPointerCount()
    {
        ScopedLock lock(m_lock);
        return m_weak.Count();
    }

private:
    bool IsListed(const WeakPtrBase* weak) const
    {
        return weak->m_weakIndex < m_weak.Count() && m_weak.At(weak->m_weakIndex) == weak;
    }

    std::atomic<int32_t> m_count{1};
    Mutex m_lock;
    HybridArray<WeakPtrBase*, 0> m_weak;
};

template <typename T>
class IntrusivePtrBase;
template <typename T>
class SharedPtr;
template <typename T>
class WeakPtr;

namespace detail {
// Non-template part of IntrusivePtrBase, so that a shared pointer of any base
// or derived class finds the counter the object made for itself.
class IntrusiveCore {
public:
    static inline ReferenceCounter* const kDestroyedMark =
        reinterpret_cast<ReferenceCounter*>(static_cast<uintptr_t>(0xABABABABu));

    ReferenceCounter* IntrusiveCounter() const { return m_counter; }

protected:
    IntrusiveCore() = default;
    IntrusiveCore(const IntrusiveCore&) = delete;
    IntrusiveCore& operator=(const IntrusiveCore&) = delete;

    ReferenceCounter* m_counter = nullptr;
    // Set by the first shared pointer, which takes over the count of 1.
    std::atomic<bool> m_adopted{false};

    template <typename U>
    friend class hv::common::SharedPtr;
};
} // namespace detail

// Counter that owns one object of T and deletes it when the count reaches 0.
template <typename T>
class TemplatedReferenceCounter final : public ReferenceCounter, public Pooled<TemplatedReferenceCounter<T>> {
public:
    using Pooled<TemplatedReferenceCounter<T>>::operator new;
    using Pooled<TemplatedReferenceCounter<T>>::operator delete;

    explicit TemplatedReferenceCounter(T* object) : m_object(object) {}

    // For the counter an intrusive object makes while its own construction
    // is still running: the complete object is only named when it dies.
    explicit TemplatedReferenceCounter(IntrusivePtrBase<T>* base) : m_base(base) {}

    void Destroy() override
    {
        InvalidateWeakPointers();
        T* object = m_object;
        if constexpr (std::is_base_of_v<IntrusivePtrBase<T>, T>) {
            if (object == nullptr && m_base != nullptr)
                object = static_cast<T*>(m_base);
        }
        m_object = nullptr;
        m_base = nullptr;
        delete object;
        delete this;
    }

private:
    T* m_object = nullptr;
    IntrusivePtrBase<T>* m_base = nullptr;
};

// Shared ownership: {counter, object}, both null when empty. Copies and
// releases may run on any threads at once; one variable is not guarded.
template <typename T>
class SharedPtr {
public:
    using ElementType = T;

    SharedPtr() = default;
    SharedPtr(std::nullptr_t) {}

    // Takes ownership of a new object. An intrusive object's own counter is
    // adopted (its count of 1 becomes this pointer's reference); any other
    // object gets a pooled counter of its own type, which deletes it as that
    // type even when T is a base without a virtual destructor. A null object
    // gives an empty pointer.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    explicit SharedPtr(U* object)
    {
        if (object == nullptr)
            return;
        if constexpr (std::is_base_of_v<detail::IntrusiveCore, U>) {
            detail::IntrusiveCore* core = object;
            HV_ASSERT(core->m_counter != nullptr && core->m_counter != detail::IntrusiveCore::kDestroyedMark);
            // Only one shared pointer may take over the object's first count.
            HV_ASSERT(!core->m_adopted.exchange(true, std::memory_order_acq_rel));
            m_counter = core->m_counter;
        } else {
            m_counter = new TemplatedReferenceCounter<U>(object);
        }
        m_object = object;
    }

    // Used by the counters' owners: takes a reference that was already counted.
    static SharedPtr AdoptCounted(ReferenceCounter* counter, T* object)
    {
        SharedPtr result;
        result.m_counter = counter;
        result.m_object = object;
        return result;
    }

    SharedPtr(const SharedPtr& other) : m_counter(other.m_counter), m_object(other.m_object) { AddRef(); }

    SharedPtr(SharedPtr&& other) noexcept : m_counter(other.m_counter), m_object(other.m_object)
    {
        other.m_counter = nullptr;
        other.m_object = nullptr;
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPtr(const SharedPtr<U>& other) : m_counter(other.m_counter),
                                           m_object(other.m_counter != nullptr ? other.m_object : nullptr)
    {
        AddRef();
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPtr(SharedPtr<U>&& other) noexcept : m_counter(other.m_counter), m_object(other.m_object)
    {
        other.m_counter = nullptr;
        other.m_object = nullptr;
    }

    ~SharedPtr() { Release(m_counter); }

    SharedPtr& operator=(const SharedPtr& other)
    {
        Assign(other.m_counter, other.m_object);
        return *this;
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPtr& operator=(const SharedPtr<U>& other)
    {
        Assign(other.m_counter, other.m_object);
        return *this;
    }

    SharedPtr& operator=(SharedPtr&& other) noexcept
    {
        if (&other != this) {
            ReferenceCounter* old = m_counter;
            m_counter = other.m_counter;
            m_object = other.m_object;
            other.m_counter = nullptr;
            other.m_object = nullptr;
            if (old != m_counter)
                Release(old);
            else if (old != nullptr)
                old->Decrement(); // two references to one counter became one
        }
        return *this;
    }

    SharedPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    void Reset()
    {
        ReferenceCounter* old = m_counter;
        m_counter = nullptr;
        m_object = nullptr;
        Release(old);
    }

    T* Get() const { return m_object; }

    // With `forbidNull` an empty pointer is a programming error.
    T* Get(bool forbidNull) const
    {
        if (forbidNull)
            HV_ASSERT(m_object != nullptr);
        return m_object;
    }

    T* operator->() const
    {
        HV_ASSERT(m_object != nullptr);
        return m_object;
    }

    T& operator*() const
    {
        HV_ASSERT(m_object != nullptr);
        return *m_object;
    }

    bool IsEmpty() const { return m_counter == nullptr; }
    explicit operator bool() const { return m_counter != nullptr; }
    ReferenceCounter* GetCounter() const { return m_counter; }

    template <typename U>
    SharedPtr<U> StaticCast() const
    {
        SharedPtr<U> result;
        result.m_counter = m_counter;
        result.m_object = static_cast<U*>(m_object);
        result.AddRef();
        return result;
    }

    template <typename U>
    SharedPtr<U> DynamicCast() const
    {
        SharedPtr<U> result;
        U* object = dynamic_cast<U*>(m_object);
        if (object != nullptr) {
            result.m_counter = m_counter;
            result.m_object = object;
            result.AddRef();
        }
        return result;
    }

    template <typename U>
    bool operator==(const SharedPtr<U>& other) const { return m_object == other.m_object; }
    bool operator==(std::nullptr_t) const { return m_counter == nullptr; }

private:
    template <typename U>
    friend class SharedPtr;
    template <typename U>
    friend class WeakPtr;
    template <typename U>
    friend class IntrusivePtrBase;

    void AddRef()
    {
        if (m_counter != nullptr) {
            // 1 means the count had reached 0: the object is being destroyed.
            HV_ASSERT(m_counter->Increment() != 1);
        }
    }

    static void Release(ReferenceCounter* counter)
    {
        if (counter != nullptr && counter->Decrement() == 0)
            counter->Destroy();
    }

    void Assign(ReferenceCounter* counter, T* object)
    {
        if (counter == m_counter)
            return;
        ReferenceCounter* old = m_counter;
        m_counter = counter;
        m_object = counter != nullptr ? object : nullptr;
        AddRef();
        Release(old);
    }

    ReferenceCounter* m_counter = nullptr;
    T* m_object = nullptr;
};

// Weak reference: turns back into a shared pointer while the object lives.
// It never hands out an object whose destruction has begun.
template <typename T>
class WeakPtr final : public WeakPtrBase {
public:
    WeakPtr() = default;

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    WeakPtr(const SharedPtr<U>& shared)
    {
        Assign(shared);
    }

    WeakPtr(const WeakPtr& other) : WeakPtrBase()
    {
        const SharedPtr<T> shared = other.Lock();
        Assign(shared);
    }

    WeakPtr& operator=(const WeakPtr& other)
    {
        if (&other != this) {
            const SharedPtr<T> shared = other.Lock();
            Rebind(shared);
        }
        return *this;
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    WeakPtr& operator=(const SharedPtr<U>& shared)
    {
        Rebind(SharedPtr<T>(shared));
        return *this;
    }

    ~WeakPtr() override { Unbind(); }

    SharedPtr<T> Lock() const
    {
        ScopedLock lock(m_lock);
        if (m_counter == nullptr)
            return SharedPtr<T>();
        if (m_counter->IncrementIfAlive())
            return SharedPtr<T>::AdoptCounted(m_counter, m_object);
        // The object is being destroyed on another thread, which will
        // invalidate this weak pointer: wait for that.
        lock.Unlock();
        m_invalidated.Wait();
        // Let the invalidating thread leave our lock before we go on.
        ScopedLock settle(m_lock);
        return SharedPtr<T>();
    }

    void Invalidate() override
    {
        ScopedLock lock(m_lock);
        m_object = nullptr;
        m_counter = nullptr;
        m_invalidated.Set();
    }

    // Whether the weak pointer observes an object that has not died yet.
    bool IsBound() const
    {
        ScopedLock lock(m_lock);
        return m_counter != nullptr;
    }

private:
    void Assign(const SharedPtr<T>& shared)
    {
        ReferenceCounter* counter = nullptr;
        {
            ScopedLock lock(m_lock);
            m_object = shared.m_object;
            m_counter = shared.m_counter;
            counter = m_counter;
        }
        // Never take the counter's lock while holding our own.
        if (counter != nullptr)
            counter->AddWeakPointer(this);
    }

    void Unbind()
    {
        const SharedPtr<T> shared = Lock();
        if (shared.m_counter != nullptr)
            shared.m_counter->RemoveWeakPointer(this);
    }

    void Rebind(const SharedPtr<T>& shared)
    {
        Unbind();
        {
            ScopedLock lock(m_lock);
            m_object = nullptr;
            m_counter = nullptr;
            m_invalidated.Reset();
        }
        Assign(shared);
    }

    T* m_object = nullptr;
    ReferenceCounter* m_counter = nullptr;
    mutable Mutex m_lock;
    mutable Event m_invalidated;
};

// Base of objects that hand out shared and weak pointers to themselves: the
// object makes its counter when it is constructed; the first SharedPtr of
// the object adopts it.
template <typename T>
class IntrusivePtrBase : public detail::IntrusiveCore {
public:
    SharedPtr<T> GetSharedPtr()
    {
        HV_ASSERT(m_counter != kDestroyedMark);
        // Only an object that a shared pointer already owns can share itself.
        HV_ASSERT(m_adopted.load(std::memory_order_acquire));
        HV_ASSERT(m_counter->IncrementIfAlive());
        return SharedPtr<T>::AdoptCounted(m_counter, static_cast<T*>(this));
    }

    WeakPtr<T> GetWeakPtr() { return WeakPtr<T>(GetSharedPtr()); }

    static ReferenceCounter* GetCounter(const T* object) { return object->IntrusiveCounter(); }

protected:
    IntrusivePtrBase() { m_counter = new TemplatedReferenceCounter<T>(this); }

    // Only the counter may delete the object.
    ~IntrusivePtrBase()
    {
        HV_ASSERT(m_counter != kDestroyedMark && m_counter->GetCount() == 0);
        m_counter = kDestroyedMark;
    }
};

} // namespace hv::common
