#include "launcher/controllers/Session.h"

#include "hv/common/Logger.h"

namespace launcher::controllers {

using hv::common::ScopedLock;

Session::UserInfo Session::GetUserInfo() const
{
    ScopedLock lock(m_lock);
    return m_user;
}

void Session::SetUserInfo(const UserInfo& info)
{
    ScopedLock lock(m_lock);
    m_user = info;
}

void Session::SetSyncSavegames(bool enabled)
{
    ScopedLock lock(m_lock);
    m_user.syncSavegames = enabled;
}

void Session::LogRememberMe() const
{
    const UserInfo user = GetUserInfo();
    if (user.rememberMe)
        HV_LOG_INFO << "Remember me present. Username is " << user.userName;
    else
        HV_LOG_INFO << "No remember me present.";
}

} // namespace launcher::controllers
