#pragma once

#include <atomic>

#include "hv/common/Functor.h"

namespace hv::common::probes {

// A functor that counts its calls and its destruction, to tell jobs that
// ran from jobs that were only released.
struct CountingFunctor : Functor {
    CountingFunctor(std::atomic<int>* calls, std::atomic<int>* destroyed) : calls(calls), destroyed(destroyed) {}
    ~CountingFunctor() override { ++*destroyed; }
    void Call() override { ++*calls; }
    std::atomic<int>* calls;
    std::atomic<int>* destroyed;
};

} // namespace hv::common::probes
