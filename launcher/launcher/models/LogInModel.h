#pragma once

#include <cstdint>

#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace launcher::models {

// Whether a code point may stand in a user name: a letter first, then
// letters, digits, "-", "." and "_", ASCII only.
bool IsValidUserNameCharacter(uint32_t codePoint, bool first);

// One log-in request and its outcome.
class LogInModel {
public:
    // The profile service's reasons; their values are its own.
    enum FailReason : int32_t {};

    LogInModel() = default;
    LogInModel(const LogInModel&) = delete;
    LogInModel& operator=(const LogInModel&) = delete;

    bool IsUserNameValid() const;
    bool IsPasswordValid() const;

    hv::common::Signal success;
    hv::common::Signal1<FailReason> failure;
    hv::common::String userName;
    hv::common::String password;
    bool automaticLogIn = false;
};

} // namespace launcher::models
