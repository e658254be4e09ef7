#pragma once

#include <atomic>
#include <cstdint>

#include "hv/common/Assert.h"
#include "hv/common/Once.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/ThreadId.h"

namespace hv::common {

// Hands out services by type: per-request types get a new instance on every
// Get, the others one shared instance created on first use.
class ServiceLocator {
public:
    template <typename T>
    using Factory = SharedPtr<T> (*)();

    // Registration happens at start-up, before any Get of the type; a later
    // call overwrites the slot.
    template <typename T>
    static void Register(Factory<T> factory, bool perRequest)
    {
        Slot<T>::factory = factory;
        Slot<T>::perRequest = perRequest;
    }

    // With T's standard factory: a new T made without arguments.
    template <typename T>
    static void Register(bool perRequest)
    {
        Register<T>(&StandardFactory<T>, perRequest);
    }

    template <typename T>
    static SharedPtr<T> Get()
    {
        using S = Slot<T>;
        // Asking for a type that was never registered is a programming error.
        HV_ASSERT(S::factory != nullptr);
        if (S::perRequest)
            return S::factory();
        RunOnce(
            S::state,
            [] {
                S::creator.store(CurrentThreadId(), std::memory_order_relaxed);
                S::instance = S::factory();
            },
            // A factory that needs its own type would wait for itself forever.
            [] { HV_ASSERT(S::creator.load(std::memory_order_relaxed) != CurrentThreadId()); });
        return S::instance;
    }

    template <typename T>
    static SharedPtr<T> StandardFactory()
    {
        return SharedPtr<T>(new T());
    }

private:
    template <typename T>
    struct Slot {
        inline static Factory<T> factory = nullptr;
        inline static bool perRequest = false;
        inline static std::atomic<int32_t> state{0};
        inline static std::atomic<uint32_t> creator{0};
        // Released when the program's static objects are destroyed.
        inline static SharedPtr<T> instance;
    };
};

} // namespace hv::common
