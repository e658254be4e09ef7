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

Session::AuthenticationState Session::GetAuthenticationState() const
{
    ScopedLock lock(m_lock);
    return m_authentication;
}

hv::common::String Session::GetToken() const
{
    ScopedLock lock(m_lock);
    return m_token;
}

uint32_t Session::GetUserId() const
{
    ScopedLock lock(m_lock);
    return m_userId;
}

void Session::LogIn(const hv::common::String& token, uint32_t userId)
{
    ScopedLock lock(m_lock);
    m_token = token;
    m_userId = userId;
    m_authentication = kLoggedIn;
}

void Session::LogOut()
{
    ScopedLock lock(m_lock);
    m_user = UserInfo();
    m_token = hv::common::String();
    m_userId = 0;
    m_authentication = kLoggedOut;
}

void Session::SetGameState(GameState state)
{
    OnGameStateChanged.Emit(state);
}

void Session::SetPlayMode(int32_t mode)
{
    hv::common::ScopedLock lock(m_lock);
    m_playMode = mode;
}

int32_t Session::GetPlayMode() const
{
    hv::common::ScopedLock lock(m_lock);
    return m_playMode;
}

} // namespace launcher::controllers
