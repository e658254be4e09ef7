#pragma once

#include <cstdint>

#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/models/OnlineModels.h"

namespace launcher::controllers {

// The signed-in user's record and the online session: who is signed in,
// with which web-service token, and whether a game runs.
class Session : public hv::common::IntrusivePtrBase<Session> {
public:
    enum AuthenticationState : int32_t {
        kLoggedOut = 0,
        kLoggedIn = 1,
    };
    enum GameState : int32_t {
        kNoGame = 0,
        kGameStarted = 1,
        kGameEnded = 2,
    };

    struct UserInfo {
        hv::common::String userName;
        // Typed at the sign-in, in memory only; never kept.
        hv::common::String password;
        // What remember-me keeps between runs: the web services' session
        // token, held by the credential store.
        hv::common::String rememberedToken;
        bool rememberMe = false;
        bool syncSavegames = false;
        // One model for the whole run: a record without one keeps the
        // session's.
        hv::common::SharedPtr<models::BalanceModel> balance;
        // The same for the profile's quote and avatar, which the profile
        // panel and the avatar page share.
        hv::common::SharedPtr<models::QuoteModel> quote;
        hv::common::SharedPtr<models::AvatarModel> avatar;
    };

    Session();

    UserInfo GetUserInfo() const;
    void SetUserInfo(const UserInfo& info);
    // The profile's savegame switch: copy, change, store back.
    void SetSyncSavegames(bool enabled);
    // "Remember me present. Username is ..." or "No remember me present.".
    void LogRememberMe() const;

    AuthenticationState GetAuthenticationState() const;
    // The web services' token of the signed-in user; empty when signed out.
    hv::common::String GetToken() const;
    uint32_t GetUserId() const;
    void LogIn(const hv::common::String& token, uint32_t userId);
    // Clears the user record (but its balance model), the token, the id
    // and the account-created flag.
    void LogOut();

    // An account was created in this run.
    void SetAccountCreated(bool created);
    bool IsAccountCreated() const;

    // 1 single player, 2 multiplayer, 3 offline: how the next game starts.
    void SetPlayMode(int32_t mode);
    int32_t GetPlayMode() const;

    void SetGameState(GameState state);
    hv::common::Signal1<GameState> OnGameStateChanged;

    // The folder under which each signed-in user's savegame folder lies,
    // ending with "/".
    void SetSavegameStorageFolder(const hv::common::String& folder);
    // The signed-in user's savegame folder, ending with "/"; empty while
    // nobody is signed in.
    hv::common::String GetSavegameFolder() const;
    // Emitted with each new savegame folder: at a sign-in, at a change of
    // user and, empty, at the sign-out.
    hv::common::Signal1<hv::common::String> OnSavegameFolderChanged;

    // The folder under which each signed-in user's surveys folder lies,
    // ending with "/".
    void SetSurveysStorageFolder(const hv::common::String& folder);
    // The signed-in user's surveys folder, without a closing "/"; set at
    // each sign-in and change of user, emptied at the sign-out.
    models::ObservableString surveysFolder;

private:
    // Called under the lock.
    void UpdateSavegameFolder();
    void UpdateSurveysFolder();
    // The signed-in user's folder under base; empty while nobody is.
    hv::common::String UserFolderUnder(const hv::common::String& base) const;
    // A record without the run's models keeps those of the one before.
    void KeepRunModels(const UserInfo& previous);

    mutable hv::common::Mutex m_lock;
    UserInfo m_user;
    AuthenticationState m_authentication = kLoggedOut;
    hv::common::String m_token;
    uint32_t m_userId = 0;
    hv::common::String m_savegameStorageFolder;
    hv::common::String m_savegameFolder;
    hv::common::String m_surveysStorageFolder;
    int32_t m_playMode = 0;
    bool m_accountCreated = false;
};

} // namespace launcher::controllers
