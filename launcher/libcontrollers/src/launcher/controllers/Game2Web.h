#pragma once
// The game-to-web pages: the product's web pages shown inside the
// launcher, reached through the single sign-on address so that they know
// the signed-in user.

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

class Game2Web final : public hv::common::IntrusivePtrBase<Game2Web> {
public:
    // Debug overrides: the content server's test page in place of the
    // product's, and a sign-on that fails.
    static constexpr uint32_t kUseTestPage = 21;
    static constexpr uint32_t kSimulateFailure = 23;

    Game2Web(hv::common::SharedPtr<Configuration> configuration, hv::common::SharedPtr<Session> session,
             hv::common::SharedPtr<DebugOverrides> debugOverrides);

    // False when the product has no game page; with the simulated failure
    // true and the address left empty.
    bool GetMainGame2WebUrl(hv::common::String& url) const;
    // False when the product has no after-game page.
    bool GetAfterGameUrl(hv::common::String& url) const;

    // The sign-on address that leads to next: the user's token, name and
    // id, next, and the MD5 of the four joined as the check.
    hv::common::String SignedUrl(const hv::common::String& next) const;
    // The address without its query and fragment, for the log: the query
    // carries the token.
    static hv::common::String WithoutQuery(const hv::common::String& url);

private:
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
};

} // namespace launcher::controllers
