#pragma once
// The local online service with a certificate of a test authority made for
// it, trusted by the client side's default credentials while this lives,
// and the configuration that points the launcher at it.

#include <string>
#include <vector>

#include "hv/clientbox/SSLFilter.h"
#include "hv/clientbox/SocketFactory.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "testing/net/OnlineServiceProcess.h"
#include "testing/net/TestAuthority.h"

namespace launcher::controllers::testing {

class TrustedOnlineService {
public:
    // Folders searched before the service's default data.
    explicit TrustedOnlineService(const std::vector<std::string>& dataFolders = {},
                                  const std::vector<std::string>& extraArguments = {})
        : m_certificate(m_authority.Issue("service", {"127.0.0.1"}))
    {
        hv::clientbox::ProxySettings none;
        none.type = hv::clientbox::ProxySettings::kNone;
        hv::clientbox::SocketFactory::GetInstance().SetProxySettings(none);
        qeltest::OnlineServiceOptions options;
        options.dataFolders = dataFolders;
        options.extraArguments = extraArguments;
        options.certFile = m_certificate.certFile;
        options.keyFile = m_certificate.keyFile;
        m_service = new qeltest::OnlineServiceProcess(options);
        Trust();
    }
    ~TrustedOnlineService()
    {
        hv::clientbox::SSLCredentials::SetDefaultClient(hv::clientbox::SSLCredentialsPtr());
        delete m_service;
    }
    TrustedOnlineService(const TrustedOnlineService&) = delete;
    TrustedOnlineService& operator=(const TrustedOnlineService&) = delete;

    // Puts the authority back as the one trusted.
    void Trust() const
    {
        hv::clientbox::SSLCredentials::SetDefaultClient(
            hv::clientbox::SSLCredentials::CreateClient(m_authority.CaFile().c_str()));
    }

    bool Valid() const { return m_service->Valid(); }
    // For a program of its own that is to trust the service.
    const std::string& CaFile() const { return m_authority.CaFile(); }
    uint16_t Port(const std::string& name) const { return m_service->Port(name); }
    int IdleCloses() const { return m_service->IdleCloses(); }

    // The satellite over TLS and the web services over https.
    void Configure(Configuration& configuration) const
    {
        configuration.satelliteHost = "127.0.0.1";
        configuration.satellitePort = Port("satellite-tls");
        configuration.accountServiceScheme = "https";
        configuration.accountServiceHost = hv::common::String("127.0.0.1:" + std::to_string(Port("https")));
        configuration.avatarListUrl = hv::common::String("https://127.0.0.1:" + std::to_string(Port("https")) +
                                                         "/tarvo_launcher_1_5/avatar/avatar_config.yml");
    }

private:
    qeltest::TestAuthority m_authority;
    qeltest::TestCertificate m_certificate;
    qeltest::OnlineServiceProcess* m_service = nullptr;
};

} // namespace launcher::controllers::testing
