#pragma once
// Polls until `ready` answers true or the time is up. A GPU or another
// thread answers when it answers: a loaded machine is slow, so the bound is
// time, not a count of polls.

#include <chrono>
#include <thread>

namespace qeltest {

template <typename Ready>
bool PollFor(Ready&& ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qeltest
