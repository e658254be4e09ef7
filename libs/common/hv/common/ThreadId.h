#pragma once

#include <cstdint>
#include <unistd.h>

namespace hv::common {

// The kernel's id of the calling thread; never 0 for a live thread.
inline uint32_t CurrentThreadId()
{
    thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
    return id;
}

} // namespace hv::common
