#pragma once

#include <cstdint>

namespace hv::common {

// Suspends the calling thread.
void Sleep(uint32_t milliseconds);

// Each is one indivisible step with a full memory barrier.
// Replaces *value by newValue when it equals expected; returns the old value.
int32_t AtomicCompareExchange(volatile int32_t* value, int32_t newValue, int32_t expected);
// Return the new value.
int32_t AtomicIncrement(volatile int32_t* value);
int32_t AtomicDecrement(volatile int32_t* value);

} // namespace hv::common
