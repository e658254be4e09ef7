#pragma once
// Services of the launcher whose work is not built yet. Each already takes
// the collaborators it will work with, so that the composition root builds
// the whole graph of services and the later work fills in the bodies.

#include <utility>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

class NetworkTester final : public hv::common::IntrusivePtrBase<NetworkTester> {
public:
    NetworkTester(hv::common::SharedPtr<DebugOverrides> debugOverrides,
                  hv::common::SharedPtr<Configuration> configuration)
        : m_debugOverrides(std::move(debugOverrides)), m_configuration(std::move(configuration))
    {
    }

private:
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<Configuration> m_configuration;
};

class IssueReporter final : public hv::common::IntrusivePtrBase<IssueReporter> {
public:
    IssueReporter(hv::common::SharedPtr<DebugOverrides> debugOverrides, hv::common::SharedPtr<NetworkTester> tester)
        : m_debugOverrides(std::move(debugOverrides)), m_tester(std::move(tester))
    {
    }

private:
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<NetworkTester> m_tester;
};

class Statistics final : public hv::common::IntrusivePtrBase<Statistics> {
public:
    explicit Statistics(hv::common::SharedPtr<Configuration> configuration) : m_configuration(std::move(configuration))
    {
    }

private:
    hv::common::SharedPtr<Configuration> m_configuration;
};

class Survey final : public hv::common::IntrusivePtrBase<Survey> {
public:
    Survey(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration,
           hv::common::SharedPtr<DebugOverrides> debugOverrides)
        : m_session(std::move(session)),
          m_configuration(std::move(configuration)),
          m_debugOverrides(std::move(debugOverrides))
    {
    }

private:
    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
};

class AvatarConfig {
public:
    explicit AvatarConfig(hv::common::SharedPtr<Configuration> configuration)
        : m_configuration(std::move(configuration))
    {
    }

private:
    hv::common::SharedPtr<Configuration> m_configuration;
};

class AdFacade {
public:
    AdFacade(hv::common::SharedPtr<Configuration> configuration, hv::common::SharedPtr<DebugOverrides> debugOverrides,
             hv::common::SharedPtr<Session> session)
        : m_configuration(std::move(configuration)),
          m_debugOverrides(std::move(debugOverrides)),
          m_session(std::move(session))
    {
    }

private:
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<Session> m_session;
};

class Ad final : public hv::common::IntrusivePtrBase<Ad> {
public:
    Ad(hv::common::SharedPtr<AdFacade> facade, hv::common::SharedPtr<Configuration> configuration)
        : m_facade(std::move(facade)), m_configuration(std::move(configuration))
    {
    }

private:
    hv::common::SharedPtr<AdFacade> m_facade;
    hv::common::SharedPtr<Configuration> m_configuration;
};

class Game2Web {
public:
    Game2Web(hv::common::SharedPtr<Configuration> configuration, hv::common::SharedPtr<Session> session,
             hv::common::SharedPtr<DebugOverrides> debugOverrides)
        : m_configuration(std::move(configuration)),
          m_session(std::move(session)),
          m_debugOverrides(std::move(debugOverrides))
    {
    }

private:
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
};

class TArvoFacade final : public hv::common::IntrusivePtrBase<TArvoFacade> {
public:
    TArvoFacade(hv::common::SharedPtr<Configuration> configuration, hv::common::SharedPtr<AvatarConfig> avatars,
                hv::common::SharedPtr<Session> session, hv::common::SharedPtr<InstalledFiles> installedFiles,
                hv::common::SharedPtr<DebugOverrides> debugOverrides)
        : m_configuration(std::move(configuration)),
          m_avatars(std::move(avatars)),
          m_session(std::move(session)),
          m_installedFiles(std::move(installedFiles)),
          m_debugOverrides(std::move(debugOverrides))
    {
    }

private:
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<AvatarConfig> m_avatars;
    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
};

class KestoSaveGameSynchronizer {
public:
    KestoSaveGameSynchronizer(hv::common::SharedPtr<KestoFacade> kesto, hv::common::SharedPtr<Session> session,
                              hv::common::SharedPtr<InstalledFiles> installedFiles,
                              hv::common::SharedPtr<DebugOverrides> debugOverrides)
        : m_kesto(std::move(kesto)),
          m_session(std::move(session)),
          m_installedFiles(std::move(installedFiles)),
          m_debugOverrides(std::move(debugOverrides))
    {
    }

private:
    hv::common::SharedPtr<KestoFacade> m_kesto;
    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
};

} // namespace launcher::controllers
