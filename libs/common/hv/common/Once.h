#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

#include "hv/common/Assert.h"

namespace hv::common {

// Once-only creation of process-wide objects: the state word goes from 0
// (not created) to 1 (being created) for exactly one caller, which runs
// `create` and then stores 2 (created). Callers that find 1 sleep 1 ms and
// look again; any other value is a programming error. `beforeWait` runs
// each time a caller is about to sleep.
template <typename Create, typename BeforeWait>
void RunOnce(std::atomic<int32_t>& state, Create&& create, BeforeWait&& beforeWait)
{
    for (;;) {
        int32_t seen = 0;
        if (state.compare_exchange_strong(seen, 1, std::memory_order_acq_rel)) {
            create();
            state.store(2, std::memory_order_release);
            return;
        }
        if (seen == 2)
            return;
        HV_ASSERT(seen == 1);
        beforeWait();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

template <typename Create>
void RunOnce(std::atomic<int32_t>& state, Create&& create)
{
    RunOnce(state, std::forward<Create>(create), [] {});
}

// One instance per type, created on first access and never destroyed.
template <typename T>
class Singleton {
public:
    static T& GetInstance()
    {
        if (s_state.load(std::memory_order_acquire) != 2)
            RunOnce(s_state, [] { s_instance = new T(); });
        return *s_instance;
    }

private:
    inline static std::atomic<int32_t> s_state{0};
    inline static T* s_instance = nullptr;
};

} // namespace hv::common
