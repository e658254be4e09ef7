#pragma once

#include <cstdint>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace launcher::models {

// One post of the collected statistics; its result ends the launcher.
class StatisticsModel : public hv::common::IntrusivePtrBase<StatisticsModel> {
public:
    enum Result : int32_t {
        kSent = 0,
        kConnectionFailed = 1,
        kServiceUnavailable = 2,
    };

    hv::common::String sessionGuid;
    hv::common::Signal1<Result> result;
};

} // namespace launcher::models
