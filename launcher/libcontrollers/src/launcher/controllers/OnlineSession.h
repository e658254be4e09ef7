#pragma once
// The online session: sign-in and sign-out over the satellite connection,
// the web services (always HTTPS) with the session's token, and the
// controllers that answer the pages' models from them.

#include <cstdint>
#include <string_view>

#include "hv/clientbox/HttpRestInterface.h"
#include "hv/clientbox/MessageConnection.h"
#include "hv/clientbox/SSLFilter.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/common/WorkerPool.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/IssueReporter.h"
#include "launcher/models/BanModel.h"
#include "launcher/models/CreateAccountModel.h"
#include "launcher/models/OnlineModels.h"

namespace launcher::controllers {

class Configuration;
class CredentialStore;
class DebugOverrides;
class Session;

// The satellite connection of the online service, one connection a
// request, made through the socket factory (so the user's proxy applies).
class KestoFacade final : public hv::common::IntrusivePtrBase<KestoFacade> {
public:
    // Satellite message types.
    enum MessageType : uint16_t {
        kLogInRequest = 1,
        kLogInReply = 2,
        kLogOut = 3,
        kPing = 5,
        kPong = 6,
        kStorageRequest = 22,
        kStorageReply = 23,
        kVersionBanRequest = 24,
        kVersionBanReply = 25,
    };
    enum LogInResult : int32_t {
        kLoggedIn = 0,
        kWrongCredentials = 1,
        kBanned = 3,
        kTemporarilyBanned = 4,
        kConnectionFailed = 5,
        kUnreadableReply = 6,
    };
    struct LogInReply {
        hv::common::String token;
        uint32_t userId = 0;
        hv::common::String userName;
    };
    static constexpr uint32_t kReplyTimeoutMs = 30000;

    KestoFacade(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration,
                hv::common::SharedPtr<DebugOverrides> debugOverrides);

    // TLS in the client role with the default trust unless changed here.
    void SetTlsOptions(const hv::clientbox::TlsOptions& options);

    // A temporary ban is also told on the ban model, when there is one.
    LogInResult LogIn(const hv::common::String& userName, const hv::common::String& password, LogInReply& reply,
                      const hv::common::SharedPtr<models::BanModel>& ban = {});
    // Tells the service and ends the signed-in connection.
    void LogOut(const hv::common::String& token);
    // 0 failed, 1 not banned, 2 banned.
    int32_t IsVersionBanned(uint32_t gameVersion, uint32_t productId, hv::common::String& url);

    // Where one savegame is read, written or removed in the online storage.
    struct StorageAccess {
        hv::common::String host;
        hv::common::String path;
        hv::common::String method;
        hv::common::String headerLines;
    };
    enum StorageResult : int32_t {
        kStorageFailed = 0,
        kStorageNotLoggedIn = 1,
        kStorageBanned = 2,
        kStorageRefused = 3,
        kStorageTooLarge = 4,
        kStorageGranted = 5,
    };
    // What an access is for. A removal is a store of the one-byte deletion
    // marker, so there is no code of its own; 0 is in the message but
    // asked by nobody.
    enum StorageOperation : uint32_t {
        kStorageFetch = 1,
        kStorageStore = 2,
        kStorageList = 3,
    };
    // Asked on the connection of the sign-in; the operation goes as given.
    StorageResult BlockingGetStorageRequest(uint32_t productId, uint32_t savegameId, uint32_t size,
                                            const hv::common::String& md5, uint32_t operation, StorageAccess& access);

private:
    hv::common::SharedPtr<hv::clientbox::MessageConnection> Connect();
    // The log-in exchange on a new connection; the connection is open and
    // signed in only when the result is kLoggedIn.
    LogInResult SignInOn(hv::clientbox::MessageConnection& connection, const hv::common::String& userName,
                         const hv::common::String& password, LogInReply& reply, uint32_t& serviceResult);
    // The service closes a connection that stays idle (as during a long
    // game): a new one, signed in as the session's user; null when that
    // fails. Exchange lock held.
    hv::common::SharedPtr<hv::clientbox::MessageConnection> SignInAgain();
    // The signed-in connection when it is still open, else a new one
    // (which is not signed in).
    hv::common::SharedPtr<hv::clientbox::MessageConnection> SessionOrNewConnection(bool& kept);

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    hv::common::Mutex m_lock;
    hv::clientbox::TlsOptions m_tls;
    hv::common::SharedPtr<hv::clientbox::MessageConnection> m_signedIn;
    // What signed the session in, for a new connection in its place; in
    // memory only, and only until the log-out.
    hv::common::String m_signedInUser;
    hv::common::String m_signedInPassword;
    // One exchange at a time on the signed-in connection, so that each
    // reply meets its request.
    hv::common::Mutex m_exchangeLock;
    uint32_t m_requestCounter = 0;
};

// The XML web methods of the account and rewards services.
class WebServices final : public hv::common::IntrusivePtrBase<WebServices> {
public:
    enum CallResult : int32_t {
        kOk = 0,
        // No answer: the request could not be made or timed out.
        kNetworkIssue = 1,
        // An answer that is a fault or not the document asked for.
        kServiceFault = 2,
        // The token was refused (an expired or ended session).
        kTokenExpired = 3,
    };
    static constexpr uint32_t kTimeoutMs = 30000;

    WebServices(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration);

    // Address of a web method; empty unless the configured scheme is https.
    hv::common::String MethodUrl(const hv::common::String& method, const hv::common::String& query) const;
    // GET (post false) or POST of a form body; with the session's token when
    // one is given. The root element of the answer on kOk; with fault given,
    // the root of a fault document answered with another status there.
    CallResult Call(const hv::common::String& method, const hv::common::String& query, bool post,
                    const hv::common::String& token, hv::clientbox::XmlElementPtr& root,
                    hv::clientbox::XmlElementPtr* fault = nullptr);

    static hv::common::String FormEncode(const hv::common::String& text);

private:
    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::clientbox::HttpRestInterface m_rest;
    hv::common::Mutex m_lock;
};

// The account controller: sign-in, sign-out, the remembered credential and
// the profile's fields.
class Profile final : public hv::common::IntrusivePtrBase<Profile> {
public:
    Profile(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration,
            hv::common::SharedPtr<KestoFacade> kesto, hv::common::SharedPtr<WebServices> webServices,
            hv::common::SharedPtr<CredentialStore> credentials,
            hv::common::SharedPtr<IssueReporter> issueReporter = {});
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    // With a password: a sign-in over the satellite. Without one: the
    // remembered session token of that user, checked with the web services.
    // Either way the store then holds the token (remember-me) or nothing.
    void LogIn(const hv::common::SharedPtr<models::LogInModel>& model);
    void LogOut();
    // After an expired token: the remembered session again, or a sign-out
    // when it is gone too; then the reporter's waiting actions run.
    void RenewLogIn();
    hv::common::String GetUsername() const;
    bool GetSyncSaveGames() const;
    void SetSyncSaveGames(bool enabled);
    void GetQuoteAndAvatar(const hv::common::SharedPtr<models::QuoteModel>& quote,
                           const hv::common::SharedPtr<models::AvatarModel>& avatar);
    void SetQuote(const hv::common::SharedPtr<models::QuoteModel>& quote);
    void SetAvatar(const hv::common::SharedPtr<models::AvatarModel>& avatar);
    // The avatar configuration's pictures, downloaded, in its list's order.
    void GetPossibleAvatars(const hv::common::SharedPtr<models::PossibleAvatarsModel>& model);

    // Longest avatar list read; later entries are ignored.
    static constexpr uint32_t kMaxAvatars = 64;
    // The image addresses of an avatar configuration ("avatars:", a list of
    // addresses relative to the configuration's own or absolute), in list
    // order; an entry that is blank, not text or not https stays as an
    // empty address so that the numbers keep their places. False when the
    // text is no such document.
    static bool ReadAvatarList(const hv::common::String& configurationUrl, std::string_view text,
                               hv::common::HybridArray<hv::common::String>& addresses);
    void ValidateUsername(const hv::common::SharedPtr<models::ValidateUsernameModel>& model);
    void GetGeoIp(const hv::common::SharedPtr<models::GeoIpModel>& model);
    // While the form is edited: the name check, then the terms for the
    // model's country and language. Once the terms are shown and accepted:
    // the creation itself; a created account is the session's user.
    void CreateAccount(const hv::common::SharedPtr<models::CreateAccountModel>& model);
    // Back to editing, announced on the calling thread.
    void DeclineTos(const hv::common::SharedPtr<models::CreateAccountModel>& model);

    // The sign-in itself, on the calling thread; the migration uses it to
    // turn an earlier launcher's password into a token once.
    KestoFacade::LogInResult SignIn(const hv::common::String& userName, const hv::common::String& password,
                                    bool rememberMe);

private:
    void RunLogIn(const hv::common::SharedPtr<models::LogInModel>& model);
    WebServices::CallResult ResumeSession(const hv::common::String& userName);
    WebServices::CallResult SetProfileField(const char* name, const hv::common::String& value);
    // The configured avatar list; kOk, kNetworkIssue (no answer) or
    // kServiceFault.
    WebServices::CallResult FetchAvatarList(hv::common::HybridArray<hv::common::String>& addresses);
    // The local file of an avatar picture; false when it could not be had.
    static bool DownloadAvatar(const hv::common::String& address, hv::common::String& path);
    void CheckNameAndFetchTerms(models::CreateAccountModel& model);
    void SendCreateAccount(models::CreateAccountModel& model);

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<KestoFacade> m_kesto;
    hv::common::SharedPtr<WebServices> m_web;
    hv::common::SharedPtr<CredentialStore> m_credentials;
    hv::common::SharedPtr<IssueReporter> m_issueReporter;
    hv::common::WorkerPool m_worker{1};
};

// The rewards controller: balance, actions and rewards of the signed-in
// user.
class Achievement final : public hv::common::IntrusivePtrBase<Achievement> {
public:
    Achievement(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration,
                hv::common::SharedPtr<WebServices> webServices,
                hv::common::SharedPtr<IssueReporter> issueReporter = {});
    ~Achievement();
    Achievement(const Achievement&) = delete;
    Achievement& operator=(const Achievement&) = delete;

    void GetBalance(const hv::common::SharedPtr<models::BalanceModel>& model);
    void GetActions(const hv::common::SharedPtr<models::ActionsModel>& model);
    void GetRewards(const hv::common::SharedPtr<models::RewardsModel>& model);
    // The user's games of the model's platform, with their pack shots
    // downloaded after the answer.
    void GetGames(const hv::common::SharedPtr<models::GamesModel>& model);
    // One answer per purchase; a refused token is renewed and the purchase
    // asked again.
    void BuyReward(const hv::common::SharedPtr<models::BuyRewardModel>& model);

    // Longest lists read from an answer; later entries are ignored.
    static constexpr uint32_t kMaxRewards = 200;
    static constexpr uint32_t kMaxGames = 100;

private:
    // Downloads an https picture and announces its local path.
    static void FetchPicture(const hv::common::String& address, models::ObservableString& path);
    // A refused token goes to the reporter with the job, which runs again
    // for the same model once the login is renewed.
    template <typename Model>
    void ReportRefused(WebServices::CallResult result, void (Achievement::*job)(const hv::common::SharedPtr<Model>&),
                       const hv::common::SharedPtr<Model>& model)
    {
        if (result == WebServices::kTokenExpired && m_issueReporter)
            m_issueReporter->ReportIssue(IssueReporter::kTokenExpired, GetSharedPtr(), job, model);
    }

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<WebServices> m_web;
    hv::common::SharedPtr<IssueReporter> m_issueReporter;
    hv::common::WorkerPool m_workers{3};
};

// The products' news feeds (RSS 2.0).
class RssFacade final : public hv::common::IntrusivePtrBase<RssFacade> {
public:
    static constexpr uint32_t kTimeoutMs = 30000;

    RssFacade(hv::common::SharedPtr<Configuration> configuration, hv::common::SharedPtr<DebugOverrides> debugOverrides);

    // The items of one source in the feed's order, at most its item count;
    // false when the feed could not be had. Only http and https feeds are
    // fetched.
    bool GetNews(const Configuration::Product::News& source,
                 hv::common::HybridArray<hv::common::SharedPtr<models::NewsItemModel>>& out);

    // Moves ",", ":", "." and ";" from the end of word to the front of
    // trailing while word keeps at least one code point; true when one moved.
    static bool SplitTrailingPunctuation(hv::common::String& word, hv::common::String& trailing);
    // The feed's text as rich text: markup characters escaped, web
    // addresses made links with the punctuation after them left outside.
    static hv::common::String FormatDescription(const hv::common::String& text);
    // An RFC 822 date ("Sat, 26 Dec 2026 10:00:00 GMT"); all zero when it
    // does not read.
    static models::NewsDate ParseDate(const hv::common::String& text);

private:
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    hv::clientbox::HttpRestInterface m_rest;
    hv::common::Mutex m_lock;
};

} // namespace launcher::controllers
