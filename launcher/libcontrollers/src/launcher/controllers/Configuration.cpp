#include "launcher/controllers/Configuration.h"

#include "hv/clientbox/SocketFactory.h"
#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "hv/common/win/File.h"

namespace launcher::controllers {

using hv::common::ScopedLock;
using hv::common::String;

hv::clientbox::ProxySettings MemoryProxySettings::GetProxySettings()
{
    ScopedLock lock(m_lock);
    return m_settings;
}

void MemoryProxySettings::SetProxySettings(const hv::clientbox::ProxySettings& settings)
{
    ScopedLock lock(m_lock);
    m_settings = settings;
}

void MemoryProxySettings::SetCacheFolder(const String& folder)
{
    ScopedLock lock(m_lock);
    m_cacheFolder = folder;
    hv::common::File::CreateDirectory(folder);
}

hv::clientbox::ProxySettings SocketFactoryProxySettings::GetProxySettings()
{
    return hv::clientbox::SocketFactory::GetInstance().GetProxySettings();
}

void SocketFactoryProxySettings::SetProxySettings(const hv::clientbox::ProxySettings& settings)
{
    hv::clientbox::SocketFactory::GetInstance().SetProxySettings(settings);
}

void SocketFactoryProxySettings::SetCacheFolder(const String& folder)
{
    hv::clientbox::SocketFactory::GetInstance().SetCacheFolder(folder);
}

bool Configuration::Product::News::operator==(const News& other) const
{
    return source == other.source && name == other.name && urlRoot == other.urlRoot &&
           titleMaxLength == other.titleMaxLength && descriptionMaxLength == other.descriptionMaxLength &&
           itemMaxCount == other.itemMaxCount;
}

Configuration::Configuration() : Configuration(hv::common::SharedPtr<ProxySettingsTarget>(new MemoryProxySettings())) {}

Configuration::Configuration(hv::common::SharedPtr<ProxySettingsTarget> proxyTarget)
    : m_proxyTarget(std::move(proxyTarget))
{
    HV_ASSERT(m_proxyTarget);
}

Configuration::Product Configuration::GetProduct() const
{
    ScopedLock lock(m_productLock);
    return m_product;
}

void Configuration::SetProduct(const Product& product)
{
    ScopedLock lock(m_productLock);
    m_product = product;
}

void Configuration::SetProxyTarget(hv::common::SharedPtr<ProxySettingsTarget> target)
{
    HV_ASSERT(target);
    ScopedLock lock(m_proxyTargetLock);
    m_proxyTarget = std::move(target);
}

hv::common::SharedPtr<ProxySettingsTarget> Configuration::ProxyTarget() const
{
    ScopedLock lock(m_proxyTargetLock);
    return m_proxyTarget;
}

void Configuration::GetProxy(ProxyType& type, String& host, uint16_t& port) const
{
    const hv::clientbox::ProxySettings settings = ProxyTarget()->GetProxySettings();
    HV_ASSERT(settings.type >= kProxyNone && settings.type <= kProxyForced);
    type = static_cast<ProxyType>(settings.type);
    host = settings.host;
    port = settings.port;
}

void Configuration::SetProxy(ProxyType type, const String& host, uint16_t port)
{
    // The types map one to one; anything else is a programming error.
    HV_ASSERT(type >= kProxyNone && type <= kProxyForced);
    hv::clientbox::ProxySettings settings;
    settings.type = type;
    settings.host = host;
    settings.port = port;
    ProxyTarget()->SetProxySettings(settings);
    LogProxy();
}

void Configuration::LogProxy() const
{
    ProxyType type;
    String host;
    uint16_t port;
    GetProxy(type, host, port);
    String line;
    if (type == kProxyNone) {
        line = "Proxy type is none.";
    } else if (type == kProxyAutomatic) {
        line = "Proxy type is automatic.";
        if (!host.IsEmpty())
            line += String(" Detected proxy is ") + host + ":" + static_cast<unsigned int>(port) + ".";
        else
            line += " No proxy detected.";
    } else {
        line = String("Proxy type is forced. Proxy is ") + host + ":" + static_cast<unsigned int>(port) + ".";
    }
    HV_LOG_INFO << line;
}

void Configuration::SetCacheFolder(const String& folder)
{
    ProxyTarget()->SetCacheFolder(folder);
    cacheFolder = folder;
}

Configuration::Environment Configuration::GetEnvironment() const
{
    ScopedLock lock(m_environmentLock);
    return m_environment;
}

void Configuration::SetEnvironment(Environment environment)
{
    ScopedLock lock(m_environmentLock);
    m_environment = environment;
    OnEnvironmentChanged.Emit(environment);
}

} // namespace launcher::controllers
