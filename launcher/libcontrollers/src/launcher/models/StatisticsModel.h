#pragma once

#include <cstdint>

#include "Stats.pb.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"

namespace launcher::models {

// One post of the collected statistics; its result ends the launcher.
class StatisticsModel : public hv::common::IntrusivePtrBase<StatisticsModel> {
public:
    enum Result : int32_t {
        kSent = 0,
        kSuccess = kSent,
        kConnectionFailed = 1,
        kServiceUnavailable = 2,
    };

    hv::protocol::stats::Session record;
    hv::common::Signal1<Result> result;
};

} // namespace launcher::models
