#include "hv/common/System.h"

#include <chrono>
#include <thread>

namespace hv::common {

void Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int32_t AtomicCompareExchange(volatile int32_t* value, int32_t newValue, int32_t expected)
{
    __atomic_compare_exchange_n(value, &expected, newValue, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return expected;
}

int32_t AtomicIncrement(volatile int32_t* value)
{
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t AtomicDecrement(volatile int32_t* value)
{
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

} // namespace hv::common
