#pragma once

#include <utility>

#include "hv/common/SharedPtr.h"

namespace hv::common {

// A callable object: the unit of work of threads, the signal loop and the
// worker pools.
class Functor {
public:
    virtual ~Functor() = default;
    virtual void Call() = 0;
};

template <typename A>
class FunctorFunction1 final : public Functor {
public:
    using Function = void (*)(A);
    FunctorFunction1(Function function, A argument) : m_function(function), m_argument(std::move(argument)) {}
    void Call() override { m_function(m_argument); }

private:
    Function m_function;
    A m_argument;
};

// Any callable (lambdas included); used where no member function fits.
template <typename F>
class FunctorCallable final : public Functor {
public:
    explicit FunctorCallable(F callable) : m_callable(std::move(callable)) {}
    void Call() override { m_callable(); }

private:
    F m_callable;
};

template <typename F>
Functor* MakeFunctor(F callable)
{
    return new FunctorCallable<F>(std::move(callable));
}

// Raw-owner functors: whoever builds one keeps the owner alive until the call.
template <typename Owner>
class FunctorMethod0 final : public Functor {
public:
    using Method = void (Owner::*)();
    FunctorMethod0(Owner* owner, Method method) : m_owner(owner), m_method(method) {}
    void Call() override { (m_owner->*m_method)(); }

private:
    Owner* m_owner;
    Method m_method;
};

// A is the stored argument; P the handler's parameter type (A or const A&).
template <typename Owner, typename A, typename P = A>
class FunctorMethod1 final : public Functor {
public:
    using Method = void (Owner::*)(P);
    FunctorMethod1(Owner* owner, Method method, A a) : m_owner(owner), m_method(method), m_a(std::move(a)) {}
    void Call() override { (m_owner->*m_method)(m_a); }

private:
    Owner* m_owner;
    Method m_method;
    A m_a;
};

template <typename Owner, typename A, typename B, typename PA = A, typename PB = B>
class FunctorMethod2 final : public Functor {
public:
    using Method = void (Owner::*)(PA, PB);
    FunctorMethod2(Owner* owner, Method method, A a, B b)
        : m_owner(owner), m_method(method), m_a(std::move(a)), m_b(std::move(b))
    {
    }
    void Call() override { (m_owner->*m_method)(m_a, m_b); }

private:
    Owner* m_owner;
    Method m_method;
    A m_a;
    B m_b;
};

// Weak-owner functors: the call is skipped when the owner has died, and the
// owner is kept alive for the duration of the call.
template <typename Owner>
class FunctorMethod0WeakPtr final : public Functor {
public:
    using Method = void (Owner::*)();
    FunctorMethod0WeakPtr(const WeakPtr<Owner>& owner, Method method) : m_owner(owner), m_method(method) {}
    void Call() override
    {
        const SharedPtr<Owner> owner = m_owner.Lock();
        if (owner)
            (owner.Get()->*m_method)();
    }

private:
    WeakPtr<Owner> m_owner;
    Method m_method;
};

template <typename Owner, typename A, typename P = A>
class FunctorMethod1WeakPtr final : public Functor {
public:
    using Method = void (Owner::*)(P);
    FunctorMethod1WeakPtr(const WeakPtr<Owner>& owner, Method method, A a)
        : m_owner(owner), m_method(method), m_a(std::move(a))
    {
    }
    void Call() override
    {
        const SharedPtr<Owner> owner = m_owner.Lock();
        if (owner)
            (owner.Get()->*m_method)(m_a);
    }

private:
    WeakPtr<Owner> m_owner;
    Method m_method;
    A m_a;
};

template <typename Owner, typename A, typename B, typename PA = A, typename PB = B>
class FunctorMethod2WeakPtr final : public Functor {
public:
    using Method = void (Owner::*)(PA, PB);
    FunctorMethod2WeakPtr(const WeakPtr<Owner>& owner, Method method, A a, B b)
        : m_owner(owner), m_method(method), m_a(std::move(a)), m_b(std::move(b))
    {
    }
    void Call() override
    {
        const SharedPtr<Owner> owner = m_owner.Lock();
        if (owner)
            (owner.Get()->*m_method)(m_a, m_b);
    }

private:
    WeakPtr<Owner> m_owner;
    Method m_method;
    A m_a;
    B m_b;
};

} // namespace hv::common
