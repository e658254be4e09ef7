#include "launcher/controllers/ConfigurationController.h"

#include <fstream>

#include "hv/common/win/File.h"
#include "hv/configuration/YamlConfiguration.h"
#include "launcher/controllers/ConfigNodes.h"
#include "launcher/controllers/CredentialCipher.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

using hv::common::String;
using hv::configuration::Element;

namespace {

struct ProxyName {
    Configuration::ProxyType type;
    const char* name;
};

constexpr ProxyName kProxyNames[] = {
    {Configuration::kProxyAutomatic, "auto"},
    {Configuration::kProxyForced, "forced"},
    {Configuration::kProxyNone, "none"},
};

void SetText(Element& section, const char* key, const String& value)
{
    section.GetOrAddChild(String(key))->SetValue(value);
}

const char* Flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

ConfigurationController::ConfigurationController(hv::common::SharedPtr<Configuration> configuration,
                                                 hv::common::SharedPtr<Session> session,
                                                 hv::common::SharedPtr<InstalledFiles> installedFiles)
    : ConfigurationController(std::move(configuration), std::move(session), std::move(installedFiles),
                              hv::common::SharedPtr<CredentialStore>(new SecretServiceStore()), DefaultPath())
{
}

String ConfigurationController::DefaultPath()
{
    // No data folder: no file at all, rather than one in whatever folder
    // the launcher was started from.
    const String folder = hv::common::File::GetApplicationDataFolder(0, String(kFolderName), true);
    return folder.IsEmpty() ? String() : folder + kFileName;
}

ConfigurationController::ConfigurationController(hv::common::SharedPtr<Configuration> configuration,
                                                 hv::common::SharedPtr<Session> session,
                                                 hv::common::SharedPtr<InstalledFiles> installedFiles,
                                                 hv::common::SharedPtr<CredentialStore> credentials, const String& path)
    : m_configuration(std::move(configuration)), m_session(std::move(session)),
      m_installedFiles(std::move(installedFiles)), m_credentials(std::move(credentials)), m_path(path)
{
}

const char* ConfigurationController::ProxyTypeName(Configuration::ProxyType type)
{
    for (const ProxyName& entry : kProxyNames) {
        if (entry.type == type)
            return entry.name;
    }
    return "";
}

void ConfigurationController::Load()
{
    LoadWithoutCredential();
    ReadRememberedCredential();
}

void ConfigurationController::ReadRememberedCredential()
{
    if (!m_credentialPending)
        return;
    m_credentialPending = false;
    Session::UserInfo user = m_session->GetUserInfo();
    // A sign-in since the settings were read has its own token.
    if (!user.rememberMe || user.userName.IsEmpty() || !user.password.IsEmpty() || !user.rememberedToken.IsEmpty())
        return;
    user.rememberedToken = m_credentials->Lookup(user.userName);
    m_session->SetUserInfo(user);
}

void ConfigurationController::LoadWithoutCredential()
{
    m_credentialPending = false;
    hv::configuration::YamlConfiguration file;
    std::ifstream in;
    if (!m_path.IsEmpty())
        hv::common::File::OpenForReading(m_path, in);
    if (!in.is_open() || !file.Load(in)) {
        ReadUserSection(ElementPtr());
        ReadMiscSection(ElementPtr());
        return;
    }
    const Element& root = file.GetRoot();
    if (const ElementPtr proxy = Child(root, "proxy"))
        ReadProxySection(proxy);
    ReadUserSection(Child(root, "user"));
    m_session->LogRememberMe();
    ReadMiscSection(Child(root, "misc"));
}

void ConfigurationController::ReadProxySection(const ElementPtr& node)
{
    Configuration::ProxyType type = Configuration::kProxyAutomatic;
    String host;
    uint16_t port = 0;
    const ElementPtr typeNode = Child(node, "type");
    if (IsScalar(typeNode)) {
        // An unknown name keeps automatic detection.
        for (const ProxyName& entry : kProxyNames) {
            if (typeNode->GetScalar() == String(entry.name))
                type = entry.type;
        }
    }
    if (IsScalar(Child(node, "host")))
        host = Text(Child(node, "host"));
    if (IsScalar(Child(node, "port")))
        port = Text(Child(node, "port")).ToUInt16();
    m_configuration->SetProxy(type, host, port);
}

void ConfigurationController::ReadUserSection(const ElementPtr& node)
{
    Session::UserInfo user;
    user.userName = Text(Child(node, "username"));
    const String storedPassword = Text(Child(node, "password"));
    user.rememberMe = Text(Child(node, "remember")) == String("true");
    const ElementPtr sync = Child(node, "syncsavegames");
    user.syncSavegames = IsScalar(sync) ? sync->GetScalar() == String("true") : true;

    if (user.rememberMe && !user.userName.IsEmpty()) {
        if (!storedPassword.IsEmpty()) {
            // Written by an older launcher: held in memory for one sign-in,
            // which keeps a token instead; the next save drops it from the
            // file.
            user.password = CredentialCipher().Decrypt(storedPassword);
        } else {
            m_credentialPending = true;
        }
    }
    m_session->SetUserInfo(user);
}

void ConfigurationController::ReadMiscSection(const ElementPtr& node)
{
    m_configuration->soundEnabled = true;
    const ElementPtr sound = Child(node, "tarvo_sound");
    if (IsScalar(sound))
        m_configuration->soundEnabled = sound->GetScalar() == String("true");
}

void ConfigurationController::Save()
{
    if (m_path.IsEmpty())
        return;
    hv::configuration::YamlConfiguration file;
    m_installedFiles->AddFile(m_path);
    Element& root = file.GetRoot();
    WriteProxySection(*root.GetOrAddChild(String("proxy")));
    WriteUserSection(*root.GetOrAddChild(String("user")));
    WriteMiscSection(*root.GetOrAddChild(String("misc")));
    // Beside the file, then renamed over it: an interrupted save keeps the
    // previous settings. A failure is logged and the launcher goes on.
    file.SaveFile(m_path);
}

void ConfigurationController::WriteProxySection(Element& node) const
{
    Configuration::ProxyType type;
    String host;
    uint16_t port;
    m_configuration->GetProxy(type, host, port);
    SetText(node, "type", String(ProxyTypeName(type)));
    SetText(node, "host", host);
    SetText(node, "port", String() + static_cast<unsigned int>(port));
}

void ConfigurationController::WriteUserSection(Element& node) const
{
    const Session::UserInfo user = m_session->GetUserInfo();
    if (user.rememberMe) {
        SetText(node, "username", user.userName);
        if (!user.rememberedToken.IsEmpty())
            m_credentials->Store(user.userName, user.rememberedToken);
        SetText(node, "remember", String("true"));
    } else {
        SetText(node, "username", String());
        if (!user.userName.IsEmpty())
            m_credentials->Clear(user.userName);
        SetText(node, "remember", String("false"));
    }
    SetText(node, "password", String());
    SetText(node, "syncsavegames", String(Flag(user.syncSavegames)));
}

void ConfigurationController::WriteMiscSection(Element& node) const
{
    SetText(node, "tarvo_sound", String(Flag(m_configuration->soundEnabled)));
}

} // namespace launcher::controllers
