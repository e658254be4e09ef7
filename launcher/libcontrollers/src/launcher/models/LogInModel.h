#pragma once

#include <cstdint>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace launcher::models {

// Whether a code point may stand in a user name: a letter first, then
// letters, digits, "-", "." and "_", ASCII only.
bool IsValidUserNameCharacter(uint32_t codePoint, bool first);

// One log-in request and its outcome, shared by the account views and the
// profile service.
class LogInModel : public hv::common::IntrusivePtrBase<LogInModel> {
public:
    // The profile service's reasons.
    enum FailReason : int32_t {
        kWrongCredentials = 0,
        kNoInternet = 1,
        kServiceFailed = 2,
        kRefused = 3,
        kOfflineAvailable = 4,
    };

    LogInModel() = default;
    LogInModel(const LogInModel&) = delete;
    LogInModel& operator=(const LogInModel&) = delete;

    bool IsUserNameValid() const;
    bool IsPasswordValid() const;

    hv::common::Signal success;
    hv::common::Signal1<FailReason> failure;
    hv::common::String userName;
    hv::common::String password;
    // Set by the start-up when it signs in with the remembered credential.
    bool automaticLogIn = false;
    // Whether the credential is remembered after the sign-in.
    bool rememberMe = false;
};

} // namespace launcher::models
