/*
 * Talks to the satellite server over a TLS message connection and to the web services over HTTPS,
 * and turns the answers into session state and model signals. A password sign-in goes over the
 * satellite connection; the token it yields is kept in the session and sent along with the web
 * service calls that need one. Profile and achievement requests run as queued jobs that block on
 * these calls and report on the model they were given. A call refused for an expired token can be
 * reported together with its arguments and repeated after the sign-in is renewed. News feeds are
 * fetched separately, on the caller's thread.
 */
#include "launcher/controllers/OnlineSession.h"

#include <cstdio>
#include <cstring>

#include "hv/clientbox/HttpClient.h"
#include "hv/clientbox/HttpConnection.h"
#include "hv/clientbox/HttpRequest.h"
#include "hv/clientbox/HttpResponse.h"
#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/MessageReader.h"
#include "hv/clientbox/SocketFactory.h"
#include "hv/clientbox/Url.h"
#include "hv/common/Functor.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/ConfigNodes.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/Jobs.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

using hv::clientbox::XmlElementPtr;
using hv::common::HybridArray;
using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;

namespace {

// Appending to an empty string writes the number as decimal digits, so 120 becomes "120". The
// satellite messages carry the game version as text, while the product id beside it travels as a
// number.
String VersionText(uint32_t version)
{
    return String() + version;
}

// The fields of an answer's element in document order: each child of that
// name under the root, for list answers.
template <typename F>
void ForEachChild(const XmlElementPtr& root, const char* name, F each)
{
    // Only direct children are visited and the name must match exactly, so an element of the same
    // name nested deeper is passed over. The callback cannot end the walk: callers with a limit
    // return early for each child beyond it.
    for (uint32_t i = 0; i < root->children.Count(); ++i) {
        const XmlElementPtr& child = root->children.At(i);
        if (child->name == String(name))
            each(*child);
    }
}

// Sends what the writer holds and waits for the next message; on failure
// the connection is closed and "<what> failed. Connection failed" logged.
bool SendAndWait(hv::clientbox::MessageConnection& connection, hv::clientbox::MemoryStream& writer,
                 hv::clientbox::MessageReader& reader, const char* what)
{
    connection.Send(writer);
    bool timedOut = false;
    if (connection.WaitForMessage(reader, KestoFacade::kReplyTimeoutMs, &timedOut))
        return true;
    // After a failed wait the reply may still arrive, and it would then be read as the answer to
    // the next request. Closing the connection rules that out, and callers see from IsClosed that
    // they need another one.
    connection.Close();
    HV_LOG_ERROR << what << " failed. Connection failed";
    return false;
}

// Whether the element was found is not passed on, so a caller that must tell a missing element
// from an empty one has to call GetValueByPath itself, as GetBalance does.
String ChildText(const hv::common::XmlParser::Element& element, const char* name)
{
    String value;
    element.GetValueByPath(String(name), value);
    return value;
}

} // namespace

KestoFacade::KestoFacade(SharedPtr<Session> session, SharedPtr<Configuration> configuration,
                         SharedPtr<DebugOverrides> debugOverrides)
    : m_session(std::move(session)), m_configuration(std::move(configuration)),
      m_debugOverrides(std::move(debugOverrides))
{
    // The defaults: TLS on, in the client's role. They hold until SetTlsOptions replaces them.
    m_tls.useTls = true;
    m_tls.clientRole = true;
}

void KestoFacade::SetTlsOptions(const hv::clientbox::TlsOptions& options)
{
    // The options are replaced as a whole, useTls and clientRole included, so the caller has to
    // fill in both. They take effect at the next Connect; a connection that is already open is not
    // touched.
    ScopedLock lock(m_lock);
    m_tls = options;
}

// Opens a new connection that belongs to the caller and does not record it in any member. Null
// stands for every kind of failure; only the missing configuration is logged here, so callers log
// the failed operation themselves.
SharedPtr<hv::clientbox::MessageConnection> KestoFacade::Connect()
{
    const String host = m_configuration->satelliteHost;
    const uint16_t port = m_configuration->satellitePort;
    if (host.IsEmpty() || port == 0) {
        HV_LOG_ERROR << "No satellite server is configured";
        return SharedPtr<hv::clientbox::MessageConnection>();
    }
    // The options are copied under the lock and used outside it. Connecting may take long, and
    // holding m_lock meanwhile would stall every method that only wants to look at the signed-in
    // state.
    hv::clientbox::TlsOptions tls;
    {
        ScopedLock lock(m_lock);
        tls = m_tls;
    }
    bool proxied = false;
    const hv::clientbox::SocketPtr socket =
        hv::clientbox::SocketFactory::GetInstance().CreateServiceSocket(host, port, tls, &proxied);
    if (!socket || socket->IsClosed())
        return SharedPtr<hv::clientbox::MessageConnection>();
    return hv::clientbox::MessageConnection::Create(socket);
}

// Prefers the signed-in connection and opens a new one otherwise. The flag tells the caller who
// owns the result: when kept is true the connection belongs to the session and has to stay open
// after a good exchange, when it is false the caller closes it.
SharedPtr<hv::clientbox::MessageConnection> KestoFacade::SessionOrNewConnection(bool& kept)
{
    {
        ScopedLock lock(m_lock);
        if (m_signedIn && !m_signedIn->IsClosed()) {
            kept = true;
            return m_signedIn;
        }
    }
    kept = false;
    return Connect();
}

// One log-in exchange on a connection the caller has opened. It leaves the signed-in members
// alone, so LogIn and SignInAgain can each decide what to keep. The raw code of the service goes
// to serviceResult, and reply may be partly filled after a failure, so it counts only when
// kLoggedIn is returned.
KestoFacade::LogInResult KestoFacade::SignInOn(hv::clientbox::MessageConnection& connection, const String& userName,
                                               const String& password, LogInReply& reply, uint32_t& serviceResult)
{
    const Configuration::Product product = m_configuration->GetProduct();
    hv::clientbox::MemoryStream writer;
    writer.BeginMessage(kLogInRequest);
    writer.WriteString(userName);
    writer.WriteString(password);
    writer.WriteUInt32(product.productId);
    writer.WriteString(VersionText(product.gameVersion));
    hv::clientbox::MessageReader reader;
    if (!SendAndWait(connection, writer, reader, "Log in"))
        return kConnectionFailed;
    serviceResult = 0;
    // The fields are read in the order they were sent, and the chain stops at the first one that
    // fails. A refusal has to carry all four fields as well, otherwise it counts as unreadable
    // rather than refused.
    const bool readable = reader.GetType() == kLogInReply && reader.ReadUInt32(serviceResult) &&
                          reader.ReadString(reply.token) && reader.ReadUInt32(reply.userId) &&
                          reader.ReadString(reply.userName);
    // The order of the tests matters: the code means something only if the whole reply was
    // readable, and the token is looked at only if the code reports success. A success without a
    // token is turned into kUnreadableReply, because nothing after the sign-in works without one.
    const LogInResult result = !readable                        ? kUnreadableReply
                               : serviceResult != kLoggedIn     ? static_cast<LogInResult>(serviceResult)
                               : reply.token.IsEmpty()          ? kUnreadableReply
                                                                : kLoggedIn;
    // Any outcome but success ends the connection here, so neither caller has to close it after a
    // refusal.
    if (result != kLoggedIn)
        connection.Close();
    if (!readable)
        HV_LOG_ERROR << "Log in failed. Failed to parse response";
    else if (serviceResult == kLoggedIn && reply.token.IsEmpty())
        HV_LOG_ERROR << "Log in failed. The reply carries no token";
    return result;
}

// Signs in on a new connection and makes it the session's connection only on success. A refused or
// failed attempt therefore leaves an earlier sign-in and its connection in place, and reply is
// written only together with kLoggedIn.
KestoFacade::LogInResult KestoFacade::LogIn(const String& userName, const String& password, LogInReply& reply,
                                            const SharedPtr<models::BanModel>& ban)
{
    const SharedPtr<hv::clientbox::MessageConnection> connection = Connect();
    if (!connection) {
        HV_LOG_ERROR << "Log in failed. Failed to connect.";
        return kConnectionFailed;
    }
    LogInReply answer;
    uint32_t result = 0;
    const LogInResult signedIn = SignInOn(*connection, userName, password, answer, result);
    if (signedIn == kLoggedIn) {
        // The storage requests of this session go over this connection.
        SharedPtr<hv::clientbox::MessageConnection> previous;
        {
            // Connection, name and password change together under the lock, so SignInAgain cannot
            // pair one user's name with another's password. The replaced connection is closed
            // after the lock is released, which keeps the locked stretch short.
            ScopedLock lock(m_lock);
            previous = m_signedIn;
            m_signedIn = connection;
            m_signedInUser = userName;
            m_signedInPassword = password;
        }
        if (previous)
            previous->Close();
        reply = answer;
        return kLoggedIn;
    }
    // Both outcomes were logged where they arose and do not rest on a code from the service, so
    // they are returned before the code is looked at.
    if (signedIn == kConnectionFailed || signedIn == kUnreadableReply)
        return signedIn;
    switch (result) {
    case kTemporarilyBanned:
        // The ban model is optional, and the result is the same without it. The signal goes out
        // before LogIn returns, so its listeners hear of the ban before the caller does.
        if (ban)
            ban->bannedSignal.Emit(models::BanModel::kTemporarilyBanned);
        return kTemporarilyBanned;
    case kWrongCredentials:
    case kBanned:
        return static_cast<LogInResult>(result);
    // SignInOn casts whatever number the service sent. A code without a case here becomes
    // kUnreadableReply, so callers that switch over the result meet only named values.
    default:
        HV_LOG_ERROR << "Log in failed. Unknown result " << result;
        return kUnreadableReply;
    }
}

// Replaces a session connection that the service closed, with the name and password kept from the
// last LogIn. BlockingGetStorageRequest calls it while holding m_exchangeLock. It takes m_lock
// only to copy the credentials and to store the result, so a log-out can come in between, which is
// why the name is compared again at the end.
SharedPtr<hv::clientbox::MessageConnection> KestoFacade::SignInAgain()
{
    String userName;
    String password;
    {
        ScopedLock lock(m_lock);
        userName = m_signedInUser;
        password = m_signedInPassword;
    }
    // An empty name means that nobody is signed in or that LogOut has already run, so there is
    // nothing to renew.
    if (userName.IsEmpty())
        return SharedPtr<hv::clientbox::MessageConnection>();
    HV_LOG_INFO << "The satellite connection was closed; signing in again";
    const SharedPtr<hv::clientbox::MessageConnection> connection = Connect();
    LogInReply reply;
    uint32_t result = 0;
    if (!connection || SignInOn(*connection, userName, password, reply, result) != kLoggedIn) {
        HV_LOG_ERROR << "Signing in again failed";
        return SharedPtr<hv::clientbox::MessageConnection>();
    }
    ScopedLock lock(m_lock);
    // A log-out meanwhile ends the session: this connection is not kept.
    if (m_signedInUser != userName) {
        connection->Close();
        return SharedPtr<hv::clientbox::MessageConnection>();
    }
    m_signedIn = connection;
    return connection;
}

// Ends the session on this side first and then tells the service. The local state is gone even
// when the service cannot be reached, in which case the method returns without having sent
// anything.
void KestoFacade::LogOut(const String& token)
{
    SharedPtr<hv::clientbox::MessageConnection> connection;
    {
        // Emptying the members first means that no later storage request picks this connection up,
        // and that a SignInAgain under way finds a different name and drops its new connection.
        ScopedLock lock(m_lock);
        connection = m_signedIn;
        m_signedIn.Reset();
        m_signedInUser = String();
        m_signedInPassword = String();
    }
    // The message identifies the session by its token, so a fresh connection serves when the kept
    // one is missing or closed.
    if (!connection || connection->IsClosed())
        connection = Connect();
    if (!connection)
        return;
    // Waits for an exchange still running on the same connection, whose reply would otherwise be
    // mixed up with the answer to the ping. m_lock has been released by now; these methods do not
    // wait for m_exchangeLock while holding m_lock, which keeps the two locks from blocking each
    // other.
    ScopedLock exchange(m_exchangeLock);
    hv::clientbox::MemoryStream writer;
    writer.BeginMessage(kLogOut);
    writer.WriteString(token);
    // The log-out has no answer; the ping's answer shows that it went
    // through (TLS holds data back until its handshake is done) before the
    // connection closes.
    writer.BeginMessage(kPing);
    writer.WriteUInt32(0);
    // The log-out and the ping lie in one writer and leave with a single send, so the one message
    // awaited is the answer to the ping.
    hv::clientbox::MessageReader reader;
    if (SendAndWait(*connection, writer, reader, "Log out") && reader.GetType() != kPong)
        HV_LOG_ERROR << "Log out failed. Unexpected answer";
    connection->Close();
}

// Returns 0 when the question could not be asked or the answer not read, 1 when the version is not
// banned and 2 when it is. The address is written only along with 1 or 2, so a caller that gets 0
// keeps what it had.
int32_t KestoFacade::IsVersionBanned(uint32_t gameVersion, uint32_t productId, String& url)
{
    bool kept = false;
    const SharedPtr<hv::clientbox::MessageConnection> connection = SessionOrNewConnection(kept);
    if (!connection) {
        HV_LOG_ERROR << "Is Version banned failed. Failed to connect.";
        return 0;
    }
    ScopedLock exchange(m_exchangeLock);
    hv::clientbox::MemoryStream writer;
    writer.BeginMessage(kVersionBanRequest);
    writer.WriteUInt32(productId);
    writer.WriteString(VersionText(gameVersion));
    hv::clientbox::MessageReader reader;
    if (!SendAndWait(*connection, writer, reader, "Is Version banned"))
        return 0;
    String address;
    bool banned = false;
    const bool readable =
        reader.GetType() == kVersionBanReply && reader.ReadString(address) && reader.ReadBool(banned);
    // A connection opened just for this question is closed after it. The session's own stays open,
    // unless its answer was unreadable: then it is no longer known where the next message starts.
    if (!kept || !readable)
        connection->Close();
    if (!readable) {
        HV_LOG_ERROR << "Is Version banned failed. Failed to parse response";
        return 0;
    }
    url = address;
    return banned ? 2 : 1;
}

// Asks the service for leave to do one operation on a savegame and returns where and how to send
// it. It blocks for the exchange and, if the connection has to be renewed, for a new sign-in. The
// caller's access is written only when kStorageGranted is returned.
KestoFacade::StorageResult KestoFacade::BlockingGetStorageRequest(uint32_t productId, uint32_t savegameId,
                                                                  uint32_t size, const String& md5,
                                                                  uint32_t operation, StorageAccess& access)
{
    SharedPtr<hv::clientbox::MessageConnection> connection;
    {
        ScopedLock lock(m_lock);
        connection = m_signedIn;
    }
    // Both conditions are needed. A session resumed from a remembered token counts as logged in
    // but brings no satellite connection with it, so without an earlier password sign-in it ends
    // here too.
    if (!connection || m_session->GetAuthenticationState() != Session::kLoggedIn) {
        HV_LOG_ERROR << "GetStorageRequest failed. Not logged in";
        return kStorageNotLoggedIn;
    }
    // One request and its reply have the connection to themselves. Without this lock, two threads
    // could each take the other's reply.
    ScopedLock exchange(m_exchangeLock);
    // The service may close the connection at any time: a closed one is
    // replaced before the request, and one found closed by the request
    // itself once after it.
    bool renewed = false;
    // A renewal here uses up the only one a request gets: if the request then fails on the new
    // connection, renewed keeps the code below from signing in once more.
    if (connection->IsClosed()) {
        connection = SignInAgain();
        renewed = true;
        if (!connection) {
            HV_LOG_ERROR << "GetStorageRequest failed. Connection failed";
            return kStorageFailed;
        }
    }
    // The service has to send this number back, which ties the reply to the request. The counter
    // moves under the exchange lock, and a repeated request keeps its number, since it goes over a
    // new connection.
    const uint32_t requestId = ++m_requestCounter;
    const auto ask = [&](hv::clientbox::MessageConnection& on, hv::clientbox::MessageReader& answer) {
        hv::clientbox::MemoryStream writer;
        writer.BeginMessage(kStorageRequest);
        writer.WriteUInt32(requestId);
        writer.WriteUInt32(productId);
        writer.WriteUInt32(savegameId);
        writer.WriteUInt32(operation);
        writer.WriteUInt32(size);
        writer.WriteString(md5);
        return SendAndWait(on, writer, answer, "GetStorageRequest");
    };
    // The repeated request gets a reader of its own, so nothing the failed attempt left in the
    // first one is parsed as part of the second answer.
    hv::clientbox::MessageReader first;
    hv::clientbox::MessageReader second;
    hv::clientbox::MessageReader* answer = &first;
    if (!ask(*connection, first)) {
        // Evaluated from left to right: give up if the connection was renewed already, else sign
        // in again, else ask once more. For a connection that looked open but had died, this makes
        // two requests and one sign-in at most.
        if (renewed || !(connection = SignInAgain()) || !ask(*connection, second))
            return kStorageFailed;
        answer = &second;
    }
    hv::clientbox::MessageReader& reader = *answer;
    uint32_t answeredId = 0;
    uint32_t result = 0;
    // Filled apart from the caller's object, so a reply that breaks off after the method or the
    // path leaves nothing half written behind.
    StorageAccess granted;
    const bool readable = reader.GetType() == kStorageReply && reader.ReadUInt32(answeredId) &&
                          reader.ReadUInt32(result) && reader.ReadString(granted.method) &&
                          reader.ReadString(granted.path) && reader.ReadString(granted.host) &&
                          reader.ReadString(granted.headerLines);
    if (!readable || answeredId != requestId || result > 2) {
        // Out of step with the service: the connection is not used again.
        connection->Close();
        HV_LOG_ERROR << "GetStorageRequest failed. Could not parse response";
        return kStorageFailed;
    }
    // The check above lets only 0, 1 and 2 through: 1 is a refusal, 2 means too large, and 0 goes
    // on as a grant. Refusals leave the connection open, because the reply was read to its end and
    // both sides are still in step.
    if (result == 1)
        return kStorageRefused;
    if (result == 2)
        return kStorageTooLarge;
    // A grant that names no host gives the caller nowhere to send the data, so it is treated as a
    // failure.
    if (granted.host.IsEmpty()) {
        HV_LOG_ERROR << "GetStorageRequest failed. Could not parse response";
        return kStorageFailed;
    }
    access = granted;
    return kStorageGranted;
}

WebServices::WebServices(SharedPtr<Session> session, SharedPtr<Configuration> configuration)
    : m_session(std::move(session)), m_configuration(std::move(configuration))
{
}

// Builds the address of a service method; an empty result means that the configuration does not
// allow a call. The scheme is compared without letter case, so "HTTPS" passes too. The query is
// appended as it is and must be encoded already.
String WebServices::MethodUrl(const String& method, const String& query) const
{
    // Tokens and passwords travel in these requests: never in the clear.
    if (m_configuration->accountServiceScheme.ToLower() != String("https") ||
        m_configuration->accountServiceHost.IsEmpty())
        return String();
    String url = String("https://") + m_configuration->accountServiceHost + "/ws/" + method;
    if (!query.IsEmpty())
        url = url + "?" + query;
    return url;
}

// Percent-encodes a value for a query or a form body. Letters, digits and the four marks - . _ ~
// stay as they are, and every other byte becomes a percent sign with two hex digits. A space is
// 32, so 32 >> 4 is 2 and 32 & 15 is 0, which gives %20 and not a plus sign.
String WebServices::FormEncode(const String& text)
{
    static const char digits[] = "0123456789ABCDEF";
    const std::string bytes = text.ToStdString();
    std::string out;
    // The bytes have to be unsigned: a byte such as 195 would be negative as a signed char and
    // index outside the digits. As it is, 195 >> 4 is 12 and 195 & 15 is 3, giving %C3.
    for (const unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return String(out);
}

// Makes one blocking call and sorts the outcome into four results. The query holds fields that are
// encoded already: a GET carries them in the address, a POST in its body. Callers may use root
// only after kOk; fault, when asked for, can receive the body of an answer with an error status.
WebServices::CallResult WebServices::Call(const String& method, const String& query, bool post, const String& token,
                                          XmlElementPtr& root, XmlElementPtr* fault)
{
    // A POST gets an address without the fields, which keeps passwords and other form values out
    // of it.
    const String url = MethodUrl(method, post ? String() : query);
    if (url.IsEmpty()) {
        HV_LOG_ERROR << "The web service " << method << " has no HTTPS address";
        return kNetworkIssue;
    }
    hv::clientbox::HttpRequestPtr request;
    if (post) {
        const SharedPtr<hv::clientbox::HttpPostRequest> form(
            new hv::clientbox::HttpPostRequest(hv::clientbox::Url(url)));
        const std::string body = query.ToStdString();
        for (const char c : body)
            form->GetBody().Add(static_cast<uint8_t>(c));
        form->SetHeader("Content-Type", "application/x-www-form-urlencoded");
        request = form;
    } else {
        request = hv::clientbox::HttpRequestPtr(new hv::clientbox::HttpGetRequest(hv::clientbox::Url(url)));
    }
    // Calls made before a sign-in, such as the name check or the account creation, pass an empty
    // token and go out without the header.
    if (!token.IsEmpty())
        request->SetHeader("token", token);
    const SharedPtr<hv::clientbox::XmlResponse> response(new hv::clientbox::XmlResponse());
    bool answered = false;
    {
        // The REST client is shared, so the lock is held for the whole exchange. Calls on one
        // object therefore run one after another, whichever worker they come from, and a slow one
        // delays the rest.
        ScopedLock lock(m_lock);
        answered = m_rest.RequestXml(request, response, false, false, kTimeoutMs);
    }
    if (!answered) {
        // A status of 0 means that no answer came at all, which callers show as a connection
        // problem. Any other status means that the service was reached, so the failure is put down
        // to the service.
        if (response->GetResult() == 0) {
            HV_LOG_ERROR << "Web service " << method << " failed: no answer";
            return kNetworkIssue;
        }
        HV_LOG_ERROR << "Web service " << method << " failed with status " << response->GetResult();
        return kServiceFault;
    }
    // Only this fault together with status 401 means an expired token and leads to a renewal of
    // the sign-in. A 401 for any other reason goes on as an ordinary service fault.
    if (response->GetResult() == 401 && response->GetErrorText().ToStdString().find("AccessViolationFault") != std::string::npos)
        return kTokenExpired;
    if (response->GetResult() != 200 || !response->GetRootElement(root)) {
        // An error body that does not read as XML empties the pointer, so the caller can simply
        // test it. An answer with status 200 whose body is unreadable is a service fault too, but
        // brings no fault element.
        if (fault != nullptr && response->GetResult() != 200 && !response->GetRootElement(*fault))
            *fault = XmlElementPtr();
        HV_LOG_ERROR << "Web service " << method << " failed with status " << response->GetResult();
        return kServiceFault;
    }
    return kOk;
}

Profile::Profile(SharedPtr<Session> session, SharedPtr<Configuration> configuration, SharedPtr<KestoFacade> kesto,
                 SharedPtr<WebServices> webServices, SharedPtr<CredentialStore> credentials,
                 SharedPtr<IssueReporter> issueReporter)
    : m_session(std::move(session)), m_configuration(std::move(configuration)), m_kesto(std::move(kesto)),
      m_web(std::move(webServices)), m_credentials(std::move(credentials)), m_issueReporter(std::move(issueReporter))
{
}

Profile::~Profile()
{
    m_worker.SignalStop();
}

void Profile::LogIn(const SharedPtr<models::LogInModel>& model)
{
    QueueJob(m_worker, *this, [model](Profile& profile) { profile.RunLogIn(model); });
}

// Signs in with a password, blocking the calling thread, and spreads the result: the session gets
// the token, and the credential store either the token or nothing. When the sign-in fails, session
// and store stay as they were.
KestoFacade::LogInResult Profile::SignIn(const String& userName, const String& password, bool rememberMe)
{
    KestoFacade::LogInReply reply;
    const KestoFacade::LogInResult result =
        m_kesto->LogIn(userName, password, reply, m_issueReporter ? m_issueReporter->CreateBanModel() : nullptr);
    if (result != KestoFacade::kLoggedIn)
        return result;
    m_session->LogIn(reply.token, reply.userId);
    // The user info is read, changed and written back whole, so that fields not named here, such
    // as the savegame choice, keep their values.
    Session::UserInfo user = m_session->GetUserInfo();
    // The name as the service spells it is preferred to the typed one. It is also the name the
    // store is used with below, so a later Lookup has to ask for the same one.
    user.userName = reply.userName.IsEmpty() ? userName : reply.userName;
    // From here on the token stands in for the password, which the session does not keep.
    user.password = String();
    user.rememberedToken = rememberMe ? reply.token : String();
    user.rememberMe = rememberMe;
    m_session->SetUserInfo(user);
    // The store keeps the token in place of whatever it held (an earlier
    // launcher's password included), or nothing at all.
    if (rememberMe)
        m_credentials->Store(user.userName, reply.token);
    else
        m_credentials->Clear(user.userName);
    HV_LOG_INFO << "Logged in as " << user.userName;
    return result;
}

// Runs on the worker and emits one signal, success or failure, for the model. An empty password
// asks for the remembered session instead of a new sign-in.
void Profile::RunLogIn(const SharedPtr<models::LogInModel>& model)
{
    using models::LogInModel;
    if (model->password.IsEmpty()) {
        const WebServices::CallResult check = ResumeSession(model->userName);
        if (check == WebServices::kOk) {
            model->success.Emit();
            return;
        }
        // A refused token and a missing one look the same here: the user has to type the password,
        // so the page hears of wrong credentials. For other failures the token may still be good,
        // and the service is named as the cause.
        if (check == WebServices::kTokenExpired) {
            model->failure.Emit(LogInModel::kWrongCredentials);
        } else {
            model->failure.Emit(LogInModel::kServiceFailed);
        }
        return;
    }
    switch (SignIn(model->userName, model->password, model->rememberMe)) {
    case KestoFacade::kLoggedIn:
        model->success.Emit();
        return;
    case KestoFacade::kWrongCredentials:
        model->failure.Emit(LogInModel::kWrongCredentials);
        return;
    // Both kinds of ban look alike to the page. A temporary one has by now also been announced on
    // the ban model, if there is one.
    case KestoFacade::kBanned:
    case KestoFacade::kTemporarilyBanned:
        model->failure.Emit(LogInModel::kRefused);
        return;
    case KestoFacade::kConnectionFailed:
        // Offline play is offered only when nobody typed a password just now and a folder with
        // offline configuration is set. Someone signing in by hand is told that the service
        // failed.
        if (model->automaticLogIn && !m_configuration->offlineProductConfigFolder.IsEmpty())
            model->failure.Emit(LogInModel::kOfflineAvailable);
        else
            model->failure.Emit(LogInModel::kServiceFailed);
        return;
    case KestoFacade::kUnreadableReply:
        model->failure.Emit(LogInModel::kServiceFailed);
        return;
    }
}

// Signs the session in with the stored token, after GetProfile has shown that the web services
// still accept it. The answer's content is not used, only the fact that the call went through.
// Both RunLogIn and RenewLogIn rely on this.
WebServices::CallResult Profile::ResumeSession(const String& userName)
{
    // A remembered session: valid while the web services take its token.
    const String token = m_credentials->Lookup(userName);
    XmlElementPtr root;
    // With no token stored, the result is kTokenExpired without any request, so callers handle
    // "nothing remembered" and "no longer valid" alike.
    const WebServices::CallResult check =
        token.IsEmpty() ? WebServices::kTokenExpired : m_web->Call("GetProfile", String(), false, token, root);
    if (check == WebServices::kOk) {
        // The user id is passed as 0 because only the reply to a password sign-in is read for one.
        m_session->LogIn(token, 0);
        Session::UserInfo user = m_session->GetUserInfo();
        user.userName = userName;
        user.rememberedToken = token;
        user.rememberMe = true;
        m_session->SetUserInfo(user);
        HV_LOG_INFO << "Resumed the session of " << userName;
    } else if (check == WebServices::kTokenExpired && !token.IsEmpty()) {
        // Only a token the service has refused is forgotten. After a network problem or a service
        // fault it stays in the store, so a later start can try it again.
        m_credentials->Clear(userName);
    }
    return check;
}

// Tries to renew an expired session on the worker, then lets the issue reporter repeat the calls
// that were refused. It runs in the same pool as the other profile requests and takes its turn
// among them.
void Profile::RenewLogIn()
{
    QueueJob(m_worker, *this, [](Profile& profile) {
        const String userName = profile.m_session->GetUserInfo().userName;
        // The password is never kept, so only a remembered token can sign in
        // again; without one the user signs in anew rather than meeting the
        // same refusal at every retry.
        const bool renewed = !userName.IsEmpty() && profile.ResumeSession(userName) == WebServices::kOk;
        // An unreachable service counts as not renewed here too. The user is signed out then, but
        // the stored token survives, since ResumeSession clears it only on a refusal.
        if (!renewed) {
            HV_LOG_INFO << "The expired session could not be renewed; signing out";
            profile.m_session->LogOut();
        }
        if (!profile.m_issueReporter)
            return;
        // A user left signed out on the page they were on would meet the
        // same refusal at every step: the page switcher takes them to the
        // sign-in page instead.
        if (!renewed)
            profile.m_issueReporter->issueSignal.Emit(IssueReporter::kSessionInvalid);
        // Called after success and failure alike, and only once the session is settled. The
        // repeated jobs read the token from the session when they run, so after a renewal they
        // send the current one.
        profile.m_issueReporter->RetryAll();
    });
}

void Profile::LogOut()
{
    QueueJob(m_worker, *this, [](Profile& profile) {
        // Token and user info are read before the session is signed out, because the store and the
        // service are told afterwards. In this order the user is signed out at once, even if the
        // message to the service then takes long.
        const String token = profile.m_session->GetToken();
        const Session::UserInfo user = profile.m_session->GetUserInfo();
        profile.m_session->LogOut();
        // A session signed out on purpose is not resumed next time.
        if (!user.userName.IsEmpty())
            profile.m_credentials->Clear(user.userName);
        // Without a token there is no session to name to the service, so the satellite is left
        // alone.
        if (!token.IsEmpty())
            profile.m_kesto->LogOut(token);
    });
}

String Profile::GetUsername() const
{
    return m_session->GetUserInfo().userName;
}

bool Profile::GetSyncSaveGames() const
{
    return m_session->GetUserInfo().syncSavegames;
}

void Profile::SetSyncSaveGames(bool enabled)
{
    m_session->SetSyncSavegames(enabled);
}

// Reads the profile once and answers both models from it. They succeed or fail together: if the
// picture cannot be had, the quote is reported as failed as well, although it was read.
void Profile::GetQuoteAndAvatar(const SharedPtr<models::QuoteModel>& quote,
                                const SharedPtr<models::AvatarModel>& avatar)
{
    QueueJob(m_worker, *this, [quote, avatar](Profile& profile) {
        const auto fail = [&](WebServices::CallResult result) {
            const bool network = result == WebServices::kNetworkIssue;
            avatar->ResultSignal.Emit(network ? models::AvatarModel::kNoInternet : models::AvatarModel::kServiceFailed);
            quote->Fail.Emit(network ? models::QuoteModel::kNoInternet : models::QuoteModel::kServiceFailed);
        };
        XmlElementPtr root;
        const WebServices::CallResult result =
            profile.m_web->Call("GetProfile", String(), false, profile.m_session->GetToken(), root);
        // The call is reported for repetition and yet fails right away below. The models can
        // therefore get a failure first and, after the sign-in is renewed, a second answer from
        // the repeated job.
        if (result == WebServices::kTokenExpired && profile.m_issueReporter)
            profile.m_issueReporter->ReportIssue(IssueReporter::kTokenExpired, profile.GetSharedPtr(),
                                                 &Profile::GetQuoteAndAvatar, quote, avatar);
        if (result != WebServices::kOk)
            return fail(result);
        String quoteText;
        // -1 stands for no avatar and remains when the field is missing or empty. It cannot be 0,
        // which is a valid place in the list.
        int32_t avatarId = -1;
        XmlElementPtr fields;
        if (root->FindChild(String("Fields"), fields)) {
            // What a field holds is given by its name attribute and the value is its text: a field
            // named Avatar with the text 7 sets avatarId to 7. Fields with other names are
            // skipped.
            ForEachChild(fields, "Field", [&](const hv::common::XmlParser::Element& field) {
                for (uint32_t i = 0; i < field.attributes.Count(); ++i) {
                    if (field.attributes.At(i)->name != String("name"))
                        continue;
                    if (field.attributes.At(i)->value == String("Quote"))
                        quoteText = field.text;
                    else if (field.attributes.At(i)->value == String("Avatar") && !field.text.IsEmpty())
                        avatarId = static_cast<int32_t>(field.text.ToUInt32());
                }
            });
        }
        // The number names a place in the avatar list; its picture comes
        // from there.
        String image;
        if (avatarId >= 0) {
            HybridArray<String> addresses;
            const WebServices::CallResult list = profile.FetchAvatarList(addresses);
            if (list != WebServices::kOk)
                return fail(list);
            // The number comes from the service and the list from elsewhere, so the two may not
            // match. With five addresses, 7 is caught by the first test before At is called; the
            // second catches an entry that was listed without a usable address.
            if (static_cast<uint32_t>(avatarId) >= addresses.Count() || addresses.At(avatarId).IsEmpty() ||
                !DownloadAvatar(addresses.At(avatarId), image)) {
                HV_LOG_ERROR << "The picture of avatar " << avatarId << " could not be had";
                return fail(WebServices::kServiceFault);
            }
        }
        HV_LOG_INFO << "Got quote: " << quoteText;
        // The values are set before either signal goes out, so a listener that reads them on
        // success finds both models complete.
        quote->quote.Set(quoteText);
        avatar->id = avatarId;
        avatar->image.Set(image);
        quote->Success.Emit();
        avatar->ResultSignal.Emit(models::AvatarModel::kSuccess);
    });
}

WebServices::CallResult Profile::SetProfileField(const char* name, const String& value)
{
    XmlElementPtr root;
    // Only the value is encoded. The name is inserted as it stands, so it has to be a plain word
    // like the two passed here, Quote and Avatar.
    const String form = String("name=") + name + "&value=" + WebServices::FormEncode(value);
    return m_web->Call("SetProfileField", form, true, m_session->GetToken(), root);
}

void Profile::SetQuote(const SharedPtr<models::QuoteModel>& quote)
{
    HV_LOG_INFO << "Setting quote: " << quote->requestedQuote;
    QueueJob(m_worker, *this, [quote](Profile& profile) {
        // The text is read when the job runs, not when it is queued, so a change made in between
        // is what gets sent.
        const WebServices::CallResult result = profile.SetProfileField("Quote", quote->requestedQuote);
        if (result == WebServices::kTokenExpired && profile.m_issueReporter)
            profile.m_issueReporter->ReportIssue(IssueReporter::kTokenExpired, profile.GetSharedPtr(),
                                                 &Profile::SetQuote, quote);
        if (result == WebServices::kOk)
            quote->Success.Emit();
        else
            quote->Fail.Emit(result == WebServices::kNetworkIssue ? models::QuoteModel::kNoInternet
                                                                  : models::QuoteModel::kServiceFailed);
    });
}

void Profile::SetAvatar(const SharedPtr<models::AvatarModel>& avatar)
{
    HV_LOG_DEBUG << "Setting avatar: " << avatar->id;
    QueueJob(m_worker, *this, [avatar](Profile& profile) {
        // The id is sent as decimal text. It is a place in the avatar list, the same number that
        // GetPossibleAvatars puts into its models.
        const WebServices::CallResult result = profile.SetProfileField("Avatar", String() + avatar->id);
        if (result == WebServices::kTokenExpired && profile.m_issueReporter)
            profile.m_issueReporter->ReportIssue(IssueReporter::kTokenExpired, profile.GetSharedPtr(),
                                                 &Profile::SetAvatar, avatar);
        if (result == WebServices::kOk)
            avatar->ResultSignal.Emit(models::AvatarModel::kSuccess);
        else
            avatar->ResultSignal.Emit(result == WebServices::kNetworkIssue ? models::AvatarModel::kNoInternet
                                                                           : models::AvatarModel::kServiceFailed);
    });
}

// Turns the list file into addresses, with one entry for each item up to the limit. False means
// that the text could not be loaded or holds no list under "avatars"; a single bad item does not
// fail the whole list.
bool Profile::ReadAvatarList(const String& configurationUrl, std::string_view text, HybridArray<String>& addresses)
{
    hv::configuration::YamlConfiguration file;
    if (!file.LoadText(text))
        return false;
    const ElementPtr list = Child(file.GetRoot(), "avatars");
    // An empty list reads as a node of no kind.
    if (list && list->GetType() == hv::configuration::Element::kUndefined)
        return true;
    if (!IsList(list))
        return false;
    // An entry may be relative: it is resolved against the address the list itself was loaded
    // from.
    const hv::clientbox::Url base(configurationUrl);
    // The limit bounds the number of pictures GetPossibleAvatars would download. Items beyond it
    // are left out, and a profile that names one of them gets a failure in GetQuoteAndAvatar.
    const uint32_t count = list->GetListCount() < kMaxAvatars ? list->GetListCount() : kMaxAvatars;
    if (list->GetListCount() > kMaxAvatars)
        HV_LOG_INFO << "The avatar list names " << list->GetListCount() << " avatars; the first " << kMaxAvatars
                       << " are offered";
    for (uint32_t i = 0; i < count; ++i) {
        ElementPtr item;
        list->GetListItem(i, item);
        const String entry = Text(item);
        String address;
        if (!entry.IsWhiteSpace()) {
            // Resolving takes blanks the address then cannot be read with:
            // the text itself must read as an https address.
            const String text = base.Resolve(entry).ToString();
            const hv::clientbox::Url url(text);
            if (!text.IsEmpty() && hv::clientbox::Url::IsValidUrl(text) && url.IsHttps() && !url.GetHost().IsEmpty())
                address = text;
            else
                HV_LOG_ERROR << "Avatar " << i << " has no https address";
        }
        // Added even when empty, because an avatar's number is its place in the list. If a bad
        // entry 2 were left out, avatar 3 would move to place 2 and profiles would show the wrong
        // picture.
        addresses.Add(address);
    }
    return true;
}

// Fetches and reads the avatar list anew at each call, blocking the worker. The web services are
// not involved: the request goes directly to the configured address, without a token and without
// the lock in Call.
WebServices::CallResult Profile::FetchAvatarList(HybridArray<String>& addresses)
{
    const String url = m_configuration->avatarListUrl;
    if (!hv::clientbox::Url(url).IsHttps()) {
        HV_LOG_ERROR << "The avatar list has no https address";
        return WebServices::kServiceFault;
    }
    const SharedPtr<hv::clientbox::HttpConnection> connection = hv::clientbox::HttpConnection::Create();
    const hv::clientbox::HttpRequestPtr request(new hv::clientbox::HttpGetRequest(hv::clientbox::Url(url)));
    const hv::clientbox::HttpResponsePtr response(new hv::clientbox::HttpResponse());
    if (!connection->Perform(request, response, WebServices::kTimeoutMs)) {
        HV_LOG_ERROR << "The avatar list could not be fetched";
        // A failed exchange without a status never reached a server and counts as a network
        // problem. If a status did arrive, the server was reached and the fault lies with the
        // service.
        return response->GetStatusCode() == 0 ? WebServices::kNetworkIssue : WebServices::kServiceFault;
    }
    const std::string body = response->GetBodyAsString().ToStdString();
    if (response->GetStatusCode() != 200 || !ReadAvatarList(url, body, addresses)) {
        HV_LOG_ERROR << "The avatar list could not be read (status " << response->GetStatusCode() << ")";
        return WebServices::kServiceFault;
    }
    return WebServices::kOk;
}

// Downloads one picture to a local file and returns that file's path. On failure path stays as it
// was, so callers must go by the return value.
bool Profile::DownloadAvatar(const String& address, String& path)
{
    const hv::clientbox::HttpClientPtr client = hv::clientbox::HttpClient::Create();
    String local;
    if (!client->GetFile(hv::clientbox::Url(address), local))
        return false;
    path = local;
    return true;
}

// Offers all the avatars or none. The models are collected in a local list and handed over only
// after every picture has been loaded, so a failure leaves what the caller's model held before.
void Profile::GetPossibleAvatars(const SharedPtr<models::PossibleAvatarsModel>& model)
{
    QueueJob(m_worker, *this, [model](Profile& profile) {
        HybridArray<String> addresses;
        WebServices::CallResult result = profile.FetchAvatarList(addresses);
        HybridArray<SharedPtr<models::AvatarModel>> avatars;
        // The result is part of the loop condition, so after a failed fetch no download is tried.
        // Empty addresses are skipped without an error, while one failed download ends the loop
        // and fails the request.
        for (uint32_t i = 0; result == WebServices::kOk && i < addresses.Count(); ++i) {
            if (addresses.At(i).IsEmpty())
                continue;
            String path;
            if (!DownloadAvatar(addresses.At(i), path)) {
                HV_LOG_ERROR << "The picture of avatar " << i << " could not be had";
                result = WebServices::kServiceFault;
                break;
            }
            const SharedPtr<models::AvatarModel> avatar(new models::AvatarModel());
            // The id is the place in the address list, not in the list offered. If entry 1 has no
            // usable address, the avatars offered carry the ids 0 and 2.
            avatar->id = static_cast<int32_t>(i);
            avatar->image.Set(path);
            avatars.Add(avatar);
        }
        // An empty list, or one with only unusable entries, reads as kOk up to here. The page
        // would have nothing to show, so it is reported as a failure.
        if (result == WebServices::kOk && avatars.Count() == 0) {
            HV_LOG_ERROR << "The avatar list offers no avatar";
            result = WebServices::kServiceFault;
        }
        if (result != WebServices::kOk) {
            model->Fail.Emit(result == WebServices::kNetworkIssue ? models::PossibleAvatarsModel::kNoInternet
                                                                  : models::PossibleAvatarsModel::kServiceFailed);
            return;
        }
        model->avatars = avatars;
        model->Ready.Emit();
    });
}

void Profile::ValidateUsername(const SharedPtr<models::ValidateUsernameModel>& model)
{
    QueueJob(m_worker, *this, [model](Profile& profile) {
        XmlElementPtr root;
        const WebServices::CallResult result = profile.m_web->Call(
            "ValidateUsername", String("username=") + WebServices::FormEncode(model->userName), true, String(), root);
        if (result != WebServices::kOk) {
            model->ResultSignal.Emit(result == WebServices::kNetworkIssue
                                         ? models::ValidateUsernameModel::kNoConnection
                                         : models::ValidateUsernameModel::kServiceFailed);
            return;
        }
        // The code is checked before the cast below, so listeners never get a value beyond the
        // last one the enum names for a name check.
        const uint32_t code = ChildText(*root, "Result").ToUInt32();
        if (code > models::ValidateUsernameModel::kRestrictedWord) {
            model->ResultSignal.Emit(models::ValidateUsernameModel::kServiceFailed);
            return;
        }
        // The suggestions are stored before the result is emitted, so a listener can show them at
        // once. No more than three are held; further ones in the answer are ignored.
        ForEachChild(root, "Suggestion", [&](const hv::common::XmlParser::Element& suggestion) {
            if (model->suggestions.Count() < 3)
                model->suggestions.Add(suggestion.text);
        });
        model->ResultSignal.Emit(static_cast<models::ValidateUsernameModel::Result>(code));
    });
}

void Profile::GetGeoIp(const SharedPtr<models::GeoIpModel>& model)
{
    QueueJob(m_worker, *this, [model](Profile& profile) {
        XmlElementPtr root;
        // A failed lookup emits nothing and logs only what Call logs. Whoever waits for the
        // country code has to manage without an answer.
        if (profile.m_web->Call("GeoIp", String(), false, String(), root) == WebServices::kOk)
            model->CountryCode.Emit(ChildText(*root, "CountryCode"));
    });
}

// One entry point for two steps, told apart by the model's state. The first call checks the name
// and fetches the terms; once these are shown, a second call sends the account data.
void Profile::CreateAccount(const SharedPtr<models::CreateAccountModel>& model)
{
    QueueJob(m_worker, *this, [model](Profile& profile) {
        if (model->GetState() == models::CreateAccountModel::kTermsShown)
            profile.SendCreateAccount(*model);
        else
            profile.CheckNameAndFetchTerms(*model);
    });
}

void Profile::DeclineTos(const SharedPtr<models::CreateAccountModel>& model)
{
    // Back in the editing state, the next CreateAccount starts over with the name check instead of
    // sending the data. This runs on the caller's thread, not as a job.
    model->SetState(models::CreateAccountModel::kEditing);
}

namespace {

models::CreateAccountModel::CreateAccountResult FailedRequest(WebServices::CallResult result)
{
    return result == WebServices::kNetworkIssue ? models::CreateAccountModel::kNoConnection
                                                : models::CreateAccountModel::kServiceFailed;
}

} // namespace

// The first step of creating an account. The state moves to kNameAccepted after the name check and
// to kTermsShown once the terms have arrived; each failure on the way emits a result and leaves
// the state where it was.
void Profile::CheckNameAndFetchTerms(models::CreateAccountModel& model)
{
    using Model = models::CreateAccountModel;
    XmlElementPtr root;
    WebServices::CallResult result = m_web->Call(
        "ValidateUsername", String("username=") + WebServices::FormEncode(model.userName), true, String(), root);
    if (result != WebServices::kOk) {
        model.result.Emit(FailedRequest(result));
        return;
    }
    // The name check's codes are not the creation's.
    const uint32_t nameCode = ChildText(*root, "Result").ToUInt32();
    HV_LOG_INFO << "The name check of " << model.userName << " answered " << nameCode;
    switch (nameCode) {
    case models::ValidateUsernameModel::kAvailable:
        break;
    case models::ValidateUsernameModel::kWrongFormat:
        model.result.Emit(Model::kNameFormat);
        return;
    case models::ValidateUsernameModel::kTaken:
        model.result.Emit(Model::kNameTaken);
        return;
    case models::ValidateUsernameModel::kRestrictedWord:
        model.result.Emit(Model::kRestrictedWord);
        return;
    default:
        model.result.Emit(Model::kServiceFailed);
        return;
    }
    const String country = model.country.ToLower();
    model.termsRequired = true;
    // The country is compared in lower case, so "DE" and "de" are the same: it needs the
    // additional acceptance, of kind 1. For "fr" the kind is 2, and any other country gets false
    // and kind 0.
    model.additionalAcceptanceRequired = country == String("fr") || country == String("de");
    model.additionalAcceptanceKind = country == String("fr") ? 2 : country == String("de") ? 1 : 0;
    // Set before the terms are requested, so the accepted name shows even if that request fails. A
    // repeated call then still starts with the name check, as only kTermsShown leads to sending.
    model.SetState(Model::kNameAccepted);
    result = m_web->Call("TermsOfService",
                         String("country=") + WebServices::FormEncode(model.country) +
                             "&language=" + WebServices::FormEncode(model.language),
                         false, String(), root);
    if (result != WebServices::kOk) {
        model.result.Emit(FailedRequest(result));
        // The page hears of the failure at once, and the step is also reported so that it can be
        // repeated. The reporter needs an owning pointer to the model, as this method has only a
        // reference.
        if (m_issueReporter)
            m_issueReporter->ReportIssue(IssueReporter::kServiceRequestFailed, GetSharedPtr(), &Profile::CreateAccount,
                                         model.GetSharedPtr());
        return;
    }
    // The state changes before the text goes out, so a listener that reacts to the terms by
    // calling CreateAccount reaches the sending step.
    model.SetState(Model::kTermsShown);
    model.termsText.Emit(ChildText(*root, "Text"));
}

void Profile::SendCreateAccount(models::CreateAccountModel& model)
{
    using Model = models::CreateAccountModel;
    // Nothing is sent and no signal is emitted until the terms are accepted; the state stays, so a
    // later call can still send.
    if (!model.AreTermsAccepted())
        return;
    const auto number = [](uint32_t value) { return String::Format("%u", value); };
    // Each text the user can enter is encoded, so a password such as a&b travels as a%26b and
    // cannot split the form into extra fields. The two newsletter choices are sent as 1 or 0.
    const String body = String("username=") + WebServices::FormEncode(model.userName) +
                        "&password=" + WebServices::FormEncode(model.password) +
                        "&email=" + WebServices::FormEncode(model.email) +
                        "&country=" + WebServices::FormEncode(model.country) +
                        "&language=" + WebServices::FormEncode(model.language) + "&day=" + number(model.birthDay) +
                        "&month=" + number(model.birthMonth) + "&year=" + number(model.birthYear) +
                        "&titles=" + (model.updatesAboutTitles ? "1" : "0") +
                        "&partners=" + (model.updatesAboutPartners ? "1" : "0");
    XmlElementPtr root;
    const WebServices::CallResult result = m_web->Call("CreateAccount", body, true, String(), root);
    if (result != WebServices::kOk) {
        model.result.Emit(FailedRequest(result));
        return;
    }
    const uint32_t code = ChildText(*root, "Result").ToUInt32();
    HV_LOG_INFO << "Account creation for " << model.userName << " answered " << code;
    // kServiceFailed is the highest code that is passed on. Larger numbers are reported as that
    // same value, which keeps the cast below within the enum.
    if (code > Model::kServiceFailed) {
        model.result.Emit(Model::kServiceFailed);
        return;
    }
    // Creating an account does not sign in. Name and password are left in the session for the
    // sign-in that follows, and SignIn removes the password again once it succeeds.
    if (code == Model::kCreated) {
        Session::UserInfo user = m_session->GetUserInfo();
        user.userName = model.userName;
        user.password = model.password;
        m_session->SetUserInfo(user);
    }
    model.result.Emit(static_cast<Model::CreateAccountResult>(code));
}

Achievement::Achievement(SharedPtr<Session> session, SharedPtr<Configuration> configuration,
                         SharedPtr<WebServices> webServices, SharedPtr<IssueReporter> issueReporter)
    : m_session(std::move(session)),
      m_configuration(std::move(configuration)),
      m_web(std::move(webServices)),
      m_issueReporter(std::move(issueReporter))
{
}

Achievement::~Achievement()
{
    m_workers.SignalStop();
}

void Achievement::GetBalance(const SharedPtr<models::BalanceModel>& model)
{
    QueueJob(m_workers, *this, [model](Achievement& self) {
        XmlElementPtr root;
        const WebServices::CallResult result =
            self.m_web->Call("GetBalance", String(), false, self.m_session->GetToken(), root);
        // The result goes to the common handling of refused tokens first, and the model is
        // answered in any case: an expired token shows as kServiceUnavailable until a repeated
        // call brings the balance.
        self.ReportRefused(result, &Achievement::GetBalance, model);
        String balance;
        // An answer without a Balance element counts as a failure. The balance shown before stays,
        // instead of dropping to a number that nobody sent.
        if (result == WebServices::kOk && root->GetValueByPath(String("Balance"), balance)) {
            model->balance.Set(balance.ToUInt32());
            model->ResultSignal.Emit(models::BalanceModel::kSuccess);
            return;
        }
        model->ResultSignal.Emit(result == WebServices::kNetworkIssue ? models::BalanceModel::kNetworkIssue
                                                                      : models::BalanceModel::kServiceUnavailable);
    });
}

void Achievement::GetActions(const SharedPtr<models::ActionsModel>& model)
{
    QueueJob(m_workers, *this, [model](Achievement& self) {
        XmlElementPtr root;
        const WebServices::CallResult result = self.m_web->Call(
            "GetActions", String("productId=") + model->productId, false, self.m_session->GetToken(), root);
        self.ReportRefused(result, &Achievement::GetActions, model);
        if (result != WebServices::kOk) {
            model->ResultSignal.Emit(result == WebServices::kNetworkIssue ? models::ActionsModel::kNetworkIssue
                                                                          : models::ActionsModel::kServiceUnavailable);
            return;
        }
        // Emptied only after a good answer, so a failed refresh leaves the earlier actions in the
        // model.
        model->actions.Clear();
        ForEachChild(root, "Action", [&](const hv::common::XmlParser::Element& element) {
            const SharedPtr<models::ActionModel> action(new models::ActionModel());
            action->name = ChildText(element, "Name");
            action->description = ChildText(element, "Description");
            action->value = ChildText(element, "Value").ToUInt32();
            // Only the exact text "true" counts as completed; any other spelling, or no element at
            // all, reads as not completed.
            action->completed = ChildText(element, "Completed") == String("true");
            model->actions.Add(action);
        });
        model->ResultSignal.Emit(models::ActionsModel::kSuccess);
    });
}

// Asks for the rewards of the model's product, or of the current one if the model names none. The
// codes are written into the model before the job is queued, so a call repeated later asks for the
// same product even if another has been chosen meanwhile.
void Achievement::GetRewards(const SharedPtr<models::RewardsModel>& model)
{
    const Configuration::Product product = m_configuration->GetProduct();
    if (model->productCode.IsEmpty())
        model->productCode = product.gameCode;
    if (model->platformCode.IsEmpty())
        model->platformCode = product.platformCode;
    // A product outside the programme has nothing to ask for: the page is
    // told as for any failed request.
    const bool unserved = model->productCode.IsWhiteSpace();
    if (unserved)
        HV_LOG_ERROR << "Product " << product.productId << "'s TArvoGameCode is not set.";
    // The missing code is found on the caller's thread but answered from the job, so the signal
    // comes the same way as for every other outcome and not from within this call.
    QueueJob(m_workers, *this, [model, unserved](Achievement& self) {
        if (unserved) {
            model->ResultSignal.Emit(models::RewardsModel::kServiceUnavailable, model);
            return;
        }
        XmlElementPtr root;
        const String query = String("gameCode=") + WebServices::FormEncode(model->productCode) +
                             "&platformCode=" + WebServices::FormEncode(model->platformCode);
        const WebServices::CallResult result =
            self.m_web->Call("GetRewards", query, false, self.m_session->GetToken(), root);
        self.ReportRefused(result, &Achievement::GetRewards, model);
        if (result != WebServices::kOk) {
            model->ResultSignal.Emit(result == WebServices::kNetworkIssue ? models::RewardsModel::kNetworkIssue
                                                                          : models::RewardsModel::kServiceUnavailable,
                                     model);
            return;
        }
        model->rewards.Clear();
        // Runs parallel to the rewards: the picture at i belongs to the reward at i. The limit is
        // tested before anything is added, so the two lists keep the same length.
        HybridArray<String> pictures;
        ForEachChild(root, "Reward", [&](const hv::common::XmlParser::Element& element) {
            if (model->rewards.Count() >= kMaxRewards)
                return;
            const SharedPtr<models::RewardModel> reward(new models::RewardModel());
            reward->name = ChildText(element, "Name");
            reward->description = ChildText(element, "Description");
            reward->code = ChildText(element, "Code");
            reward->value = ChildText(element, "Value").ToUInt32();
            // The codes of the request are copied into each reward because BuyReward later sends
            // them back with the reward's own code.
            reward->gameCode = model->productCode;
            reward->platformCode = model->platformCode;
            reward->downloadUrl = ChildText(element, "DownloadUrl");
            reward->purchased.Set(ChildText(element, "Purchased") == String("true"));
            model->rewards.Add(reward);
            pictures.Add(ChildText(element, "Image"));
        });
        // The page may empty the list once answered: the rewards are held here.
        const HybridArray<SharedPtr<models::RewardModel>> listed = model->rewards;
        // The list is answered before any picture is loaded, so the page does not wait for the
        // downloads. Each picture then arrives by itself through the reward's observable image.
        model->ResultSignal.Emit(models::RewardsModel::kSuccess, model);
        for (uint32_t i = 0; i < pictures.Count(); ++i)
            FetchPicture(pictures.At(i), listed.At(i)->image);
    });
}

// Loads one picture and publishes its local path. A rejected address or a failed download leaves
// path unchanged, so one missing picture does not affect the rest of the list.
void Achievement::FetchPicture(const String& address, models::ObservableString& path)
{
    // Pictures come from the service's content servers, never in the clear.
    if (address.IsWhiteSpace() || address.ToLower().Find(String("https://")) != 0)
        return;
    const hv::clientbox::HttpClientPtr client = hv::clientbox::HttpClient::Create();
    String local;
    if (client->GetFile(hv::clientbox::Url(address), local))
        path.Set(local);
}

void Achievement::GetGames(const SharedPtr<models::GamesModel>& model)
{
    QueueJob(m_workers, *this, [model](Achievement& self) {
        XmlElementPtr root;
        const WebServices::CallResult result =
            self.m_web->Call("GetGames", String("platformCode=") + WebServices::FormEncode(model->platformCode), false,
                             self.m_session->GetToken(), root);
        self.ReportRefused(result, &Achievement::GetGames, model);
        if (result != WebServices::kOk) {
            model->ResultSignal.Emit(result == WebServices::kNetworkIssue ? models::GamesModel::kNetworkIssue
                                                                          : models::GamesModel::kServiceUnavailable,
                                     model);
            return;
        }
        model->games.Clear();
        HybridArray<String> pictures;
        ForEachChild(root, "Game", [&](const hv::common::XmlParser::Element& element) {
            // Returns before either list grows, which keeps games and pictures matched by index
            // for the downloads below.
            if (model->games.Count() >= kMaxGames)
                return;
            const SharedPtr<models::GameModel> game(new models::GameModel());
            game->name = ChildText(element, "Name");
            game->code = ChildText(element, "Code");
            game->platformCode = ChildText(element, "PlatformCode");
            game->owned = ChildText(element, "Owned") == String("true");
            model->games.Add(game);
            pictures.Add(ChildText(element, "PackShot"));
        });
        // Held as in GetRewards: a listener may clear model->games during the signal, and the loop
        // below still needs the game that belongs to each picture.
        const HybridArray<SharedPtr<models::GameModel>> listed = model->games;
        model->ResultSignal.Emit(models::GamesModel::kSuccess, model);
        for (uint32_t i = 0; i < pictures.Count(); ++i)
            FetchPicture(pictures.At(i), listed.At(i)->packShot);
    });
}

// Buys one reward and emits one result for it. What can be decided locally is answered first; then
// the request is sent, and its outcome is sorted into an expired token, the two known faults,
// other failures and the receipt.
void Achievement::BuyReward(const SharedPtr<models::BuyRewardModel>& model)
{
    QueueJob(m_workers, *this, [model](Achievement& self) {
        using Model = models::BuyRewardModel;
        const SharedPtr<models::RewardModel>& reward = model->reward;
        // Decided here from what the user already knows: no request.
        if (reward->purchased.Get()) {
            model->address = reward->downloadUrl;
            model->ResultSignal.Emit(Model::kAlreadyBought, model);
            return;
        }
        // Without a balance model the decision is left to the service. A balance equal to the
        // price is enough: with 50 units, a reward of 50 goes on to the request.
        if (model->balance && model->balance->balance.Get() < reward->value) {
            model->ResultSignal.Emit(Model::kInsufficientUnits, model);
            return;
        }
        const String form = String("gameCode=") + WebServices::FormEncode(reward->gameCode) +
                            "&platformCode=" + WebServices::FormEncode(reward->platformCode) +
                            "&rewardCode=" + WebServices::FormEncode(reward->code);
        XmlElementPtr root;
        XmlElementPtr fault;
        const WebServices::CallResult result =
            self.m_web->Call("BuyReward", form, true, self.m_session->GetToken(), root, &fault);
        // Without an issue reporter nobody would repeat the call, so an expired token then falls
        // through and is answered as kServiceUnavailable.
        if (result == WebServices::kTokenExpired && self.m_issueReporter) {
            // Asked again once the sign-in is renewed: still one answer.
            self.ReportRefused(result, &Achievement::BuyReward, model);
            return;
        }
        // Stays empty unless the service sent a fault body with a name, so neither comparison
        // below matches after a network problem or a success.
        String faultName;
        if (result == WebServices::kServiceFault && fault)
            fault->GetValueByPath(String("Name"), faultName);
        // Either fault means that the balance known here is not the
        // service's (spent elsewhere): it is read again, so that what is
        // shown and what is offered follow.
        if (faultName == String("RewardAlreadyBoughtFault")) {
            HV_LOG_INFO << "Reward " << reward->code << " of " << reward->gameCode << " was bought already";
            model->address = ChildText(*fault, "DownloadUrl");
            // A fault may come without an address. The one already known for the reward is then
            // kept rather than overwritten with nothing.
            if (!model->address.IsEmpty())
                reward->downloadUrl = model->address;
            reward->purchased.Set(true);
            // This only queues another job, so the answer to the purchase does not wait for the
            // new balance.
            if (model->balance)
                self.GetBalance(model->balance);
            model->ResultSignal.Emit(Model::kAlreadyBought, model);
            return;
        }
        if (faultName == String("InsufficientTokensToPurchaseRewardFault")) {
            HV_LOG_INFO << "Too few units for reward " << reward->code << " of " << reward->gameCode;
            if (model->balance)
                self.GetBalance(model->balance);
            model->ResultSignal.Emit(Model::kInsufficientUnits, model);
            return;
        }
        // Only the service's own receipt counts as bought.
        if (result != WebServices::kOk || root->name != String("BuyRewardResponse")) {
            // The success test comes before the look at the root element, which is set only after
            // kOk. An answer with a different root is treated as a service failure, even though
            // its status was good.
            model->ResultSignal.Emit(result == WebServices::kNetworkIssue ? Model::kNetworkIssue
                                                                          : Model::kServiceUnavailable,
                                     model);
            return;
        }
        model->address = ChildText(*root, "DownloadUrl");
        // Written before the flag, whose lock the rows take before they
        // read the address.
        if (!model->address.IsEmpty())
            reward->downloadUrl = model->address;
        reward->purchased.Set(true);
        String balance;
        // The receipt may leave out the balance or send it blank. The known balance is kept then,
        // instead of being set from text that holds no number.
        if (model->balance && root->GetValueByPath(String("Balance"), balance) && !balance.IsWhiteSpace())
            model->balance->balance.Set(balance.ToUInt32());
        HV_LOG_INFO << "Bought reward " << reward->code << " of " << reward->gameCode;
        model->ResultSignal.Emit(Model::kBought, model);
    });
}

RssFacade::RssFacade(SharedPtr<Configuration> configuration, SharedPtr<DebugOverrides> debugOverrides)
    : m_configuration(std::move(configuration)), m_debugOverrides(std::move(debugOverrides))
{
}

// Moves commas, colons, full stops and semicolons from the end of a word to the front of trailing.
// For "abc.," the comma goes first and the full stop is put before it, leaving "abc" and ".,". It
// returns false, with both arguments unchanged, when there is nothing to move.
bool RssFacade::SplitTrailingPunctuation(String& word, String& trailing)
{
    String moved;
    String rest = word;
    // At least one character always stays in the word: "..." gives "." with ".." moved, so the
    // word never becomes empty.
    while (rest.Length() >= 2) {
        const uint32_t last = rest.At(rest.Length() - 1);
        if (last != ',' && last != ':' && last != '.' && last != ';')
            break;
        String mark;
        mark.Append(last);
        moved = mark + moved;
        rest = rest.Substring(0, rest.Length() - 1);
    }
    if (moved.IsEmpty())
        return false;
    word = rest;
    trailing = moved + trailing;
    return true;
}

namespace {

// Replaces the four characters that have a meaning in markup. Each source character is looked at
// once, so the ampersands written here are not escaped again. Quotation marks are included because
// FormatDescription also puts the result into an attribute.
String EscapeMarkup(const String& text)
{
    String out;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        const uint32_t c = text.At(i);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out.Append(c);
    }
    return out;
}

// A limit of zero or less means no limit. Otherwise the text is cut hard, without any mark: ten
// characters with a limit of 4 become the first four.
String Shortened(const String& text, int32_t maxLength)
{
    if (maxLength <= 0 || text.Length() <= static_cast<uint32_t>(maxLength))
        return text;
    return text.Substring(0, static_cast<uint32_t>(maxLength));
}

} // namespace

// Turns plain feed text into markup in which web addresses are links. Everything taken from the
// feed is escaped, so tags in the text show as text and the only markup in the result is the links
// added here.
String RssFacade::FormatDescription(const String& text)
{
    String out;
    const std::vector<String> words = text.Split(' ');
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            out += " ";
        String word = words[i];
        const String lower = word.ToLower();
        // The scheme is tested on a lower-case copy, while the link keeps the spelling of the
        // text. An address that does not begin its word, such as one after an opening bracket,
        // stays plain text.
        if (lower.StartsWith(String("http://")) || lower.StartsWith(String("https://"))) {
            String trailing;
            // Punctuation that ends a sentence is kept out of the link, as it would change the
            // address, and is put back after it.
            SplitTrailingPunctuation(word, trailing);
            const String escaped = EscapeMarkup(word);
            out += String("<a href=\"") + escaped + "\">" + escaped + "</a>" + EscapeMarkup(trailing);
        } else {
            out += EscapeMarkup(word);
        }
    }
    return out;
}

// Reads the date format of RSS items: an optional weekday ending in a comma, then day, month name,
// year and time. Anything that does not fit gives a default NewsDate, so an item with an
// unreadable date is still listed.
models::NewsDate RssFacade::ParseDate(const String& text)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    const std::string value = text.ToStdString();
    const char* start = value.c_str();
    if (const char* comma = std::strchr(start, ','))
        start = comma + 1;
    // All six values have to be read. The width in %3s leaves room for the terminator in month[4];
    // of a month written out, such as "March", it takes "Mar", and the year then fails on the
    // rest. Text after the seconds, such as a zone, is not read.
    if (std::sscanf(start, " %u %3s %u %u:%u:%u", &day, month, &year, &hour, &minute, &second) != 6)
        return models::NewsDate();
    for (unsigned m = 0; m < 12; ++m) {
        // The table counts from 0 and the date from 1, so "Mar" at index 2 becomes month 3. The
        // name must match with its letter case, and second 60 is allowed because leap seconds
        // exist.
        if (std::strcmp(month, months[m]) == 0 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 61)
            return models::NewsDate(year, m + 1, day, hour, minute, second);
    }
    return models::NewsDate();
}

// Fetches one feed on the caller's thread and appends its items to out. When it returns false,
// nothing has been added, so items from other feeds collected in the same list are kept.
bool RssFacade::GetNews(const Configuration::Product::News& source,
                        hv::common::HybridArray<SharedPtr<models::NewsItemModel>>& out)
{
    const String lower = source.urlRoot.ToLower();
    if (!lower.StartsWith(String("https://")) && !lower.StartsWith(String("http://"))) {
        HV_LOG_ERROR << "Not fetching the news feed " << source.urlRoot << ": not an http or https address";
        return false;
    }
    const hv::clientbox::HttpRequestPtr request(
        new hv::clientbox::HttpGetRequest(hv::clientbox::Url(source.urlRoot)));
    const SharedPtr<hv::clientbox::RssResponse> response(new hv::clientbox::RssResponse());
    bool answered = false;
    {
        // The REST client is shared by all callers of this object, so feeds are requested one at a
        // time.
        ScopedLock lock(m_lock);
        answered = m_rest.RequestRss(request, response, false, false, kTimeoutMs);
    }
    XmlElementPtr root;
    XmlElementPtr channel;
    if (!answered || response->GetResult() != 200 || !response->GetRootElement(root) ||
        !root->FindChild(String("channel"), channel)) {
        HV_LOG_ERROR << "The news feed " << source.urlRoot << " is not available";
        return false;
    }
    ForEachChild(channel, "item", [&](const hv::common::XmlParser::Element& element) {
        // The limit counts everything in out, not just this feed's items: with 3 items there
        // already and a limit of 5, this feed adds two at most. A negative limit means none.
        if (source.itemMaxCount >= 0 && out.Count() >= static_cast<uint32_t>(source.itemMaxCount))
            return;
        const SharedPtr<models::NewsItemModel> item(new models::NewsItemModel());
        // Shortened first and escaped afterwards, so the limit applies to characters as the reader
        // sees them and cannot cut an escape sequence in half. The description follows the same
        // order.
        item->title = EscapeMarkup(Shortened(ChildText(element, "title"), source.titleMaxLength));
        item->description = FormatDescription(Shortened(ChildText(element, "description"), source.descriptionMaxLength));
        item->date = ParseDate(ChildText(element, "pubDate"));
        item->sourceKind = source.source;
        out.Add(item);
    });
    return true;
}

} // namespace launcher::controllers
