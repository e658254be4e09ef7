#include "launcher/controllers/Game2Web.h"

#include "hv/common/Logger.h"
#include "hv/common/Md5.h"
#include "launcher/controllers/OnlineSession.h"

namespace launcher::controllers {

using hv::common::SharedPtr;
using hv::common::String;

Game2Web::Game2Web(SharedPtr<Configuration> configuration, SharedPtr<Session> session,
                   SharedPtr<DebugOverrides> debugOverrides)
    : m_configuration(std::move(configuration)), m_session(std::move(session)),
      m_debugOverrides(std::move(debugOverrides))
{
}

String Game2Web::SignedUrl(const String& next) const
{
    const String token = m_session->GetToken();
    const String user = m_session->GetUserInfo().userName;
    const String id = String() + m_session->GetUserId();
    const std::string joined = (token + user + id + next).ToStdString();
    hv::common::MD5 md5;
    md5.Compute(joined.data(), joined.size());
    char hex[33] = {};
    md5.GetHexDigest(hex);
    return m_configuration->gameToWebSignOnUrl + "?token=" + WebServices::FormEncode(token) +
           "&username=" + WebServices::FormEncode(user) + "&userid=" + id +
           "&next=" + WebServices::FormEncode(next) + "&hash=" + String(hex);
}

String Game2Web::WithoutQuery(const String& url)
{
    const std::string text = url.ToStdString();
    return String(text.substr(0, text.find_first_of("?#")));
}

bool Game2Web::GetMainGame2WebUrl(String& url) const
{
    const bool debug = m_debugOverrides && m_debugOverrides->GetBool(kUseTestPage);
    const String next = debug ? m_configuration->staticContentRootUrl + "game2web/test.html"
                              : m_configuration->GetProduct().gameToWebWebviewUrl;
    if (next.IsWhiteSpace())
        return false;
    if (m_debugOverrides && m_debugOverrides->GetBool(kSimulateFailure))
        return true;
    url = SignedUrl(next);
    HV_LOG_DEBUG << "Main Game2WebUrl='" << WithoutQuery(url) << "'";
    return true;
}

bool Game2Web::GetAfterGameUrl(String& url) const
{
    const String next = m_configuration->GetProduct().afterGameReportGameToWebWebviewUrl;
    if (next.IsEmpty())
        return false;
    url = SignedUrl(next);
    HV_LOG_INFO << "AfterGame Game2WebUrl='" << WithoutQuery(url) << "'";
    return true;
}

} // namespace launcher::controllers
