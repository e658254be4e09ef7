/*
 * Holds the user record, token, id and a few flags behind one mutex, and derives the user's
 * savegame and surveys folders from them. Storing a record, signing in or out, or setting a
 * storage folder recomputes the folders it affects, and a folder is announced only when it differs
 * from the last one. The record and the sign-in may come in either order, since a folder needs
 * both a user name and the signed-in state. The three models made at construction are carried into
 * any record that brings none.
 */
#include "launcher/controllers/Session.h"

#include "hv/common/Base64.h"
#include "hv/common/Logger.h"

namespace launcher::controllers {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;

namespace {

// The user's folder name: the Base64 text of the lower-case user name, in
// the URL-safe alphabet so that a '/' never makes a folder in a folder;
// no Base64 text holds a '.' to climb out with.
String UserFolderName(const String& userName)
{
    // Lower case first, so that "Ann" and "ann" share the folder "YW5u". Another encoding here
    // would lead existing users to different folders.
    String name = hv::common::Base64::Encode(userName.ToLower());
    name.ReplaceAll(String("/"), String("_"));
    name.ReplaceAll(String("+"), String("-"));
    return name;
}

} // namespace

Session::Session()
{
    m_user.balance = SharedPtr<models::BalanceModel>(new models::BalanceModel());
    m_user.quote = SharedPtr<models::QuoteModel>(new models::QuoteModel());
    m_user.avatar = SharedPtr<models::AvatarModel>(new models::AvatarModel());
}

void Session::KeepRunModels(const UserInfo& previous)
{
    // Only null pointers are filled: a record that brings its own model replaces the one held so
    // far.
    if (!m_user.balance)
        m_user.balance = previous.balance;
    if (!m_user.quote)
        m_user.quote = previous.quote;
    if (!m_user.avatar)
        m_user.avatar = previous.avatar;
}

Session::UserInfo Session::GetUserInfo() const
{
    ScopedLock lock(m_lock);
    return m_user;
}

void Session::SetUserInfo(const UserInfo& info)
{
    ScopedLock lock(m_lock);
    const UserInfo previous = m_user;
    m_user = info;
    KeepRunModels(previous);
    UpdateSavegameFolder();
    UpdateSurveysFolder();
}

// Changes the one field in place under a single lock. A GetUserInfo followed by a SetUserInfo
// would write back an old copy over a record stored in between.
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
    // Set before the two updates, which yield a folder in no other state.
    m_authentication = kLoggedIn;
    UpdateSavegameFolder();
    UpdateSurveysFolder();
}

// The storage folders and the play mode outlive the sign-out, so the next sign-in gets its folders
// without setting them again.
void Session::LogOut()
{
    ScopedLock lock(m_lock);
    const UserInfo previous = m_user;
    m_user = UserInfo();
    KeepRunModels(previous);
    m_accountCreated = false;
    m_token = hv::common::String();
    m_userId = 0;
    m_authentication = kLoggedOut;
    UpdateSavegameFolder();
    UpdateSurveysFolder();
}

void Session::SetSavegameStorageFolder(const String& folder)
{
    ScopedLock lock(m_lock);
    m_savegameStorageFolder = folder;
    UpdateSavegameFolder();
}

void Session::SetSurveysStorageFolder(const String& folder)
{
    ScopedLock lock(m_lock);
    m_surveysStorageFolder = folder;
    UpdateSurveysFolder();
}

String Session::GetSavegameFolder() const
{
    ScopedLock lock(m_lock);
    return m_savegameFolder;
}

String Session::UserFolderUnder(const String& base) const
{
    // A missing user name or base also gives the empty text. The base must bring its own closing
    // "/": "/s/" and "Ann" make "/s/YW5u".
    const bool named = m_authentication == kLoggedIn && !m_user.userName.IsEmpty() && !base.IsEmpty();
    return named ? base + UserFolderName(m_user.userName) : String();
}

void Session::UpdateSavegameFolder()
{
    const String user = UserFolderUnder(m_savegameStorageFolder);
    // Empty stays empty, so that a sign-out announces no folder instead of "/".
    const String folder = user.IsEmpty() ? user : user + "/";
    if (folder == m_savegameFolder)
        return;
    m_savegameFolder = folder;
    // Under the lock, so that the store sees the folders in their order.
    OnSavegameFolderChanged.Emit(folder);
}

void Session::UpdateSurveysFolder()
{
    const String folder = UserFolderUnder(m_surveysStorageFolder);
    // Only a new folder: every announcement reloads the survey store.
    if (folder == surveysFolder.Get())
        return;
    // Runs under m_lock too, so observers are called while it is held.
    surveysFolder.Set(folder);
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

void Session::SetAccountCreated(bool created)
{
    ScopedLock lock(m_lock);
    m_accountCreated = created;
}

bool Session::IsAccountCreated() const
{
    ScopedLock lock(m_lock);
    return m_accountCreated;
}

} // namespace launcher::controllers
