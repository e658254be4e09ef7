#pragma once

#include "hv/common/Mutex.h"
#include "hv/common/String.h"

namespace launcher::controllers {

// The signed-in user's record as the settings file and the migration need
// it; the online session builds on it.
class Session {
public:
    struct UserInfo {
        hv::common::String userName;
        // The remembered credential, plain in memory only.
        hv::common::String password;
        bool rememberMe = false;
        bool syncSavegames = false;
    };

    UserInfo GetUserInfo() const;
    void SetUserInfo(const UserInfo& info);
    // The profile's savegame switch: copy, change, store back.
    void SetSyncSavegames(bool enabled);
    // "Remember me present. Username is ..." or "No remember me present.".
    void LogRememberMe() const;

private:
    mutable hv::common::Mutex m_lock;
    UserInfo m_user;
};

} // namespace launcher::controllers
