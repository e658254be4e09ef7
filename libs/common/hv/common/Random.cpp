#include "hv/common/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace hv::common {

uint32_t Random()
{
    uint32_t value = 0;
    for (;;) {
        const ssize_t got = getrandom(&value, sizeof value, 0);
        if (got == static_cast<ssize_t>(sizeof value))
            return value;
        if (got < 0 && errno != EINTR)
            break;
    }
    // The kernel generator is unavailable (very old kernel or seccomp);
    // fall back to the runtime's non-deterministic source.
    static thread_local std::random_device fallback;
    return static_cast<uint32_t>(fallback());
}

uint64_t Random64()
{
    const uint64_t high = Random();
    const uint64_t low = Random();
    return (high << 32) | low;
}

float RandomFloat()
{
    // 24 bits fill a float's mantissa exactly: the product is exact and
    // stays below 1, where scaling all 32 bits would round up to 1.
    return static_cast<float>(Random() >> 8) * (1.0f / 16777216.0f);
}

} // namespace hv::common
