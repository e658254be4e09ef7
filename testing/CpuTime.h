#pragma once
// The calling thread's processor time. A bound against a quadratic blow-up
// in single-threaded work is kept on it, not on the wall clock, which a
// loaded machine stretches without the work growing.

#include <chrono>
#include <ctime>

namespace qeltest {

inline std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace qeltest
