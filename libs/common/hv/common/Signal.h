#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "hv/common/Assert.h"
#include "hv/common/Functor.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/SignalLoop.h"

namespace hv::common {

namespace detail {

// Observer list shared by Signal, Signal1 and Signal2. Subscribers hold their
// owners weakly; an emission posts one call per live owner to the signal
// loop and drops the subscribers whose owner has died. No handler ever runs
// inside Emit.
template <typename... Args>
class BasicSignal {
public:
    class Subscriber {
    public:
        virtual ~Subscriber() = default;
        // False when the owner no longer exists.
        virtual bool Deliver(Args... args) = 0;
        // Whether the subscriber's owner is the object counted by `owner`.
        virtual bool IsOwner(const ReferenceCounter* owner) const = 0;
    };

    // One subscription: a weak owner and a member function with the signal's
    // parameters (taken by value or by const reference).
    template <typename Owner, typename... P>
    class TSubscriber final : public Subscriber {
    public:
        using Method = void (Owner::*)(P...);

        TSubscriber(const WeakPtr<Owner>& owner, Method method, uintptr_t userValue)
            : m_owner(owner), m_method(method), m_userValue(userValue)
        {
        }

        uintptr_t UserValue() const { return m_userValue; }

        bool Deliver(Args... args) override
        {
            const SharedPtr<Owner> owner = m_owner.Lock();
            if (!owner)
                return false;
            SignalLoop::GetInstance().Post(MakeCall(std::move(args)...));
            return true;
        }

        bool IsOwner(const ReferenceCounter* counter) const override
        {
            const SharedPtr<Owner> owner = m_owner.Lock();
            return owner && owner.GetCounter() == counter;
        }

    private:
        Functor* MakeCall(Args... args) const
        {
            if constexpr (sizeof...(Args) == 0) {
                return new FunctorMethod0WeakPtr<Owner>(m_owner, m_method);
            } else if constexpr (sizeof...(Args) == 1) {
                return new FunctorMethod1WeakPtr<Owner, Args..., P...>(m_owner, m_method, std::move(args)...);
            } else {
                return new FunctorMethod2WeakPtr<Owner, Args..., P...>(m_owner, m_method, std::move(args)...);
            }
        }

        WeakPtr<Owner> m_owner;
        Method m_method;
        uintptr_t m_userValue;
    };

    BasicSignal() = default;
    BasicSignal(const BasicSignal&) = delete;
    BasicSignal& operator=(const BasicSignal&) = delete;

    // The user value is the subscriber's own tag: it is kept with the
    // subscription and plays no part in delivery.
    template <typename Ptr, typename Owner, typename... P>
    void Subscribe(const SharedPtr<Ptr>& owner, void (Owner::*method)(P...), uintptr_t userValue = 0)
    {
        static_assert(sizeof...(P) == sizeof...(Args), "the handler must take the signal's arguments");
        Subscribe(WeakPtr<Owner>(SharedPtr<Owner>(owner)), method, userValue);
    }

    template <typename Owner, typename... P>
    void Subscribe(const WeakPtr<Owner>& owner, void (Owner::*method)(P...), uintptr_t userValue = 0)
    {
        static_assert(sizeof...(P) == sizeof...(Args), "the handler must take the signal's arguments");
        ScopedLock lock(m_lock);
        SharedPtr<Subscriber> subscriber(
            SharedPtr<TSubscriber<Owner, P...>>(new TSubscriber<Owner, P...>(owner, method, userValue)));
        m_subscribers.Add(subscriber);
    }

    // Removes every subscription of that owner. Subscribers whose owner has
    // died stay until the next emission drops them.
    template <typename Owner>
    void Unsubscribe(const SharedPtr<Owner>& owner)
    {
        const ReferenceCounter* counter = owner.GetCounter();
        if (counter == nullptr)
            return;
        ScopedLock lock(m_lock);
        uint32_t i = 0;
        while (i < m_subscribers.Count()) {
            if (m_subscribers.At(i)->IsOwner(counter))
                m_subscribers.RemoveAtFast(i);
            else
                ++i;
        }
    }

    void Emit(Args... args)
    {
        ScopedLock lock(m_lock);
        uint32_t i = 0;
        while (i < m_subscribers.Count()) {
            const SharedPtr<Subscriber> subscriber = m_subscribers.At(i);
            HV_ASSERT(subscriber);
            if (subscriber->Deliver(args...))
                ++i;
            else
                m_subscribers.RemoveAtFast(i); // the last one moves here; look at it next
        }
    }

    uint32_t GetSubscriberCount()
    {
        ScopedLock lock(m_lock);
        return m_subscribers.Count();
    }

    // Capacity of the subscriber list (5 inline, then doubling).
    uint32_t GetSubscriberCapacity()
    {
        ScopedLock lock(m_lock);
        return m_subscribers.Capacity();
    }

private:
    Mutex m_lock;
    HybridArray<SharedPtr<Subscriber>, 5> m_subscribers;
};

} // namespace detail

class Signal : public detail::BasicSignal<> {};

template <typename A>
class Signal1 : public detail::BasicSignal<A> {};

template <typename A, typename B>
class Signal2 : public detail::BasicSignal<A, B> {};

} // namespace hv::common
