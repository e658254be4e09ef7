#pragma once

#include <cstdint>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"

namespace launcher::models {

// One savegame synchronisation asked of the game controller; it answers
// once, with the model itself, so that a page holding a newer model can
// tell a stale answer.
class SaveGameSyncModel : public hv::common::IntrusivePtrBase<SaveGameSyncModel> {
public:
    enum Result : int32_t {
        kSyncError = 0,
        kSyncSucceeded = 1,
        // The user's or the product's synchronisation is off.
        kSyncSkipped = 2,
    };

    hv::common::Signal2<Result, hv::common::SharedPtr<SaveGameSyncModel>> Completed;
    uint32_t ProductId = 0;
};

} // namespace launcher::models
