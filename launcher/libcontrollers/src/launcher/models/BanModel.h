#pragma once

#include <cstdint>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"

namespace launcher::models {

// Handed by a login to the online-service layer, which emits on it when the
// service answers that the account is banned.
class BanModel : public hv::common::IntrusivePtrBase<BanModel> {
public:
    enum BanReason : int32_t {
        kTemporarilyBanned = 2,
    };

    hv::common::Signal1<BanReason> bannedSignal;
};

} // namespace launcher::models
