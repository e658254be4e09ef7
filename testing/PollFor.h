#pragma once
// Polls until `ready` answers true or the time is up. A GPU or another
// thread answers when it answers: a loaded machine is slow, so the bound is
// time, not a count of polls, and a generous one: only a failure waits it
// out, and a sanitizer build on a busy machine runs many times slower.

#include <chrono>
#include <thread>

namespace qeltest {

template <typename Ready>
bool PollFor(Ready&& ready, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qeltest
