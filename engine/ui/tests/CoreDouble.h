#pragma once
// A scripted double of the player core behind the movie kit's core table,
// for what the real core does not produce on demand: core errors reported
// during a guarded call, its states 6 to 8, calls re-entered from inside
// a tick. While it lives every new kit movie plays on it.

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/kit/CoreInterface.h"

namespace qeltest {

class CoreDouble {
public:
    CoreDouble();
    ~CoreDouble();
    CoreDouble(const CoreDouble&) = delete;
    CoreDouble& operator=(const CoreDouble&) = delete;

    // What the next tick or render answers, and the core errors it reports
    // through the port first (then forgotten).
    int32_t state = 0;
    std::vector<int32_t> errors;
    // Runs inside the next tick, where the double counts as inside a call.
    std::function<void()> duringTick;
    uint16_t width = 320, height = 240;  // the frame and header size
    int32_t ticks = 0, reentered = 0;
};

}  // namespace qeltest
