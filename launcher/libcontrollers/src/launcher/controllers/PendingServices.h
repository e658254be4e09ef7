#pragma once
// Services of the launcher whose work is not built yet. Each already takes
// the collaborators it will work with, so that the composition root builds
// the whole graph of services and the later work fills in the bodies.

#include <tuple>
#include <utility>

#include "hv/common/Logger.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Ads.h"
#include "launcher/controllers/Game2Web.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameSynchronizer.h"
#include "launcher/controllers/IssueReporter.h"
#include "launcher/controllers/NetworkTester.h"
#include "launcher/controllers/Statistics.h"
#include "launcher/controllers/Survey.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/StatisticsModel.h"

namespace launcher::controllers {

template <typename Self, typename... Parts>
class PendingService : public hv::common::IntrusivePtrBase<Self> {
public:
    explicit PendingService(hv::common::SharedPtr<Parts>... parts) : m_parts(std::move(parts)...) {}

private:
    std::tuple<hv::common::SharedPtr<Parts>...> m_parts;
};

#define QEL_PENDING_SERVICE(Name, ...)                                                                                 \
    class Name final : public PendingService<Name, ##__VA_ARGS__> {                                                     \
    public:                                                                                                            \
        using PendingService::PendingService;                                                                          \
    }


QEL_PENDING_SERVICE(AvatarConfig, Configuration);
QEL_PENDING_SERVICE(TArvoFacade, Configuration, AvatarConfig, Session, InstalledFiles, DebugOverrides);

#undef QEL_PENDING_SERVICE

} // namespace launcher::controllers
