#pragma once

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/configuration/Element.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::controllers {

class CredentialStore;
class InstalledFiles;
class Session;

// "settings.yml" in the user's data folder: the proxy setting, the
// remembered user, the savegame switch and the sound switch. Read once at
// start, written whole after a log-in and at the end.
//
// The remembered credential itself goes to the credential store (the
// desktop's secret store, or nowhere); the file's "password" is always
// written empty. A password that an older file still holds is read once
// and moved to the store.
class ConfigurationController : public hv::common::IntrusivePtrBase<ConfigurationController> {
public:
    static constexpr const char* kFolderName = "Corvane Game Launcher";
    static constexpr const char* kFileName = "settings.yml";

    // The file in the user's data folder, made when missing; the desktop's
    // secret store.
    ConfigurationController(hv::common::SharedPtr<Configuration> configuration, hv::common::SharedPtr<Session> session,
                            hv::common::SharedPtr<InstalledFiles> installedFiles);
    ConfigurationController(hv::common::SharedPtr<Configuration> configuration, hv::common::SharedPtr<Session> session,
                            hv::common::SharedPtr<InstalledFiles> installedFiles,
                            hv::common::SharedPtr<CredentialStore> credentials, const hv::common::String& path);

    // The settings with the remembered user's token from the secret store.
    void Load();
    // The settings alone: the token is read by ReadRememberedCredential, so
    // that the secret store's libraries load after the first window.
    void LoadWithoutCredential();
    // The token of the user the settings remember, once; nothing when
    // LoadWithoutCredential found none to read.
    void ReadRememberedCredential();
    void Save();

    const hv::common::String& GetPath() const { return m_path; }

    static const char* ProxyTypeName(Configuration::ProxyType type);
    // "settings.yml" in the user's data folder; empty when there is none.
    static hv::common::String DefaultPath();

private:
    void ReadProxySection(const hv::configuration::Element::Ptr& node);
    void ReadUserSection(const hv::configuration::Element::Ptr& node);
    void ReadMiscSection(const hv::configuration::Element::Ptr& node);
    void WriteProxySection(hv::configuration::Element& node) const;
    void WriteUserSection(hv::configuration::Element& node) const;
    void WriteMiscSection(hv::configuration::Element& node) const;

    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::SharedPtr<CredentialStore> m_credentials;
    hv::common::String m_path;
    bool m_credentialPending = false;
};

} // namespace launcher::controllers
