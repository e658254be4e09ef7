#include "hv/clientbox/SocketFactory.h"

#include "hv/clientbox/HttpProxyDetector.h"
#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/Resolver.h"
#include "hv/clientbox/TCPSocketSelected.h"
#include "hv/common/Logger.h"
#include "hv/common/Once.h"
#include "hv/common/win/File.h"

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::String;

namespace {

SocketPtr NeverConnected() { return SocketPtr(TCPSocketSelected::Create()); }

} // namespace

SocketFactory::SocketFactory() = default;

SocketFactory& SocketFactory::GetInstance() { return hv::common::Singleton<SocketFactory>::GetInstance(); }

ProxySettings SocketFactory::GetProxySettings()
{
    ScopedLock lock(m_lock);
    return m_proxy;
}

void SocketFactory::SetProxySettings(const ProxySettings& settings)
{
    HV_ASSERT(settings.type >= ProxySettings::kNone && settings.type <= ProxySettings::kForced);
    ScopedLock lock(m_lock);
    m_proxy = settings;
}

String SocketFactory::GetCacheFolder()
{
    ScopedLock lock(m_lock);
    return m_cacheFolder;
}

void SocketFactory::SetCacheFolder(const String& path)
{
    {
        ScopedLock lock(m_lock);
        m_cacheFolder = path;
    }
    hv::common::File::CreateDirectory(path);
}

bool SocketFactory::ConnectDirect(const String& host, uint16_t port, const TlsOptions& options,
                                  const ConnectDeadline& deadline, SocketPtr& out, bool& resolved)
{
    const IpAddress address = Resolver::GetInstance().Resolve(host.c_str());
    resolved = !address.IsZero();
    if (!resolved) {
        HV_LOG_ERROR << "Resolve failed, IP address to " << host << ":" << static_cast<unsigned>(port)
                     << " is not valid.";
        return false;
    }
    const hv::common::SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
    socket->Connect(address, port, options, deadline.RemainingMs());
    if (socket->IsClosed())
        return false;
    out = socket;
    return true;
}

bool SocketFactory::ConnectViaProxy(const String& target, const String& proxyHost, uint16_t proxyPort, bool tunnel,
                                    const TlsOptions& options, const ConnectDeadline& deadline, SocketPtr& out)
{
    const IpAddress address = Resolver::GetInstance().Resolve(proxyHost.c_str());
    if (address.IsZero()) {
        HV_LOG_ERROR << "Resolve failed, IP address to proxy " << proxyHost << ":" << static_cast<unsigned>(proxyPort)
                     << " is not valid.";
        return false;
    }
    const hv::common::SharedPtr<TCPSocketSelected> socket = TCPSocketSelected::Create();
    if (tunnel)
        socket->ConnectViaProxy(target, address, proxyPort, options, deadline.RemainingMs());
    else
        socket->Connect(address, proxyPort, options, deadline.RemainingMs()); // the caller speaks to the proxy itself
    if (socket->IsClosed())
        return false;
    out = socket;
    return true;
}

SocketPtr SocketFactory::CreateSocket(const String& host, uint16_t port, const TlsOptions& options, bool* proxied,
                                      uint32_t timeoutMs)
{
    HV_LOG_DEBUG << "Creating socket to " << host << ":" << static_cast<unsigned>(port);
    return Create(host, port, port, options.useTls, options, proxied, timeoutMs);
}

SocketPtr SocketFactory::CreateServiceSocket(const String& host, uint16_t port, const TlsOptions& options,
                                             bool* proxied, uint32_t timeoutMs)
{
    HV_LOG_DEBUG << "Creating Kesto socket to " << host << ":" << static_cast<unsigned>(port);
    bool viaProxy = false;
    SocketPtr socket = Create(host, port, kServiceProxyPort, true, options, &viaProxy, timeoutMs);
    if (viaProxy && socket) {
        // The proxy endpoint learns the port wanted from the first message.
        MemoryStream handshake;
        handshake.BeginMessage(0);
        handshake.WriteUInt16(port);
        socket->Send(handshake.GetBuffer());
        if (socket->IsClosed()) {
            HV_LOG_ERROR << "Proxied Kesto connection to " << host << ":" << static_cast<unsigned>(port)
                         << " closed after proxy endpoint handshake.";
        }
    }
    if (proxied != nullptr)
        *proxied = viaProxy;
    return socket;
}

SocketPtr SocketFactory::Create(const String& host, uint16_t port, uint16_t tunnelPort, bool tunnel,
                                const TlsOptions& options, bool* proxied, uint32_t timeoutMs)
{
    const ConnectDeadline deadline(timeoutMs);
    bool proxiedResult = false;
    TlsOptions tls = options;
    if (tls.useTls && tls.serverName.IsEmpty())
        tls.serverName = host;
    if (tls.useTls && tls.resumptionKey.IsEmpty())
        tls.resumptionKey = host + ":" + static_cast<unsigned>(port);
    const String target = host + ":" + static_cast<unsigned>(tunnelPort);
    const String where = host + ":" + static_cast<unsigned>(port);
    const ProxySettings settings = GetProxySettings();
    SocketPtr socket;
    bool resolved = true;

    // Automatic mode once the saved proxy (if any) and a direct connection
    // have failed.
    const auto detect = [&](bool afterSavedProxy) -> SocketPtr {
        const ProxySettings detected = HttpProxyDetector::GetInstance().DetectProxy(host, port, tunnel);
        SetProxySettings(detected);
        if (detected.host.IsEmpty()) {
            HV_LOG_ERROR << "Proxy detection failed. Cannot create connection to " << where
                         << ". Proxy type is automatic.";
            proxiedResult = false;
            return NeverConnected();
        }
        const String proxy = detected.host + ":" + static_cast<unsigned>(detected.port);
        if (afterSavedProxy)
            HV_LOG_INFO << "Proxy detected, proxy is " << proxy;
        else
            HV_LOG_DEBUG << "Proxy detected, proxy is " << proxy << ".";
        proxiedResult = true;
        SocketPtr viaProxy;
        if (ConnectViaProxy(target, detected.host, detected.port, tunnel, tls, deadline, viaProxy))
            HV_LOG_DEBUG << "Proxied connection succeeded to " << where << " with proxy " << proxy
                         << ". Proxy type is automatic.";
        else
            HV_LOG_ERROR << "Proxied connection failed to " << where << " with proxy " << proxy
                         << ". Proxy type is automatic.";
        return viaProxy;
    };

    SocketPtr result;
    switch (settings.type) {
    case ProxySettings::kNone:
        HV_LOG_DEBUG << "Proxy type is none. Creating direct connection to " << where << ".";
        if (ConnectDirect(host, port, tls, deadline, socket, resolved))
            HV_LOG_DEBUG << "Direct connection succeeded to " << where << ". Proxy type is none.";
        else
            HV_LOG_ERROR << "Direct connection failed to " << where << ". Proxy type is none.";
        result = resolved ? socket : NeverConnected();
        break;
    case ProxySettings::kForced: {
        const String proxy = settings.host + ":" + static_cast<unsigned>(settings.port);
        if (ConnectViaProxy(target, settings.host, settings.port, tunnel, tls, deadline, socket))
            HV_LOG_DEBUG << "Proxied connection succeeded to " << where << ". Proxy type is forced";
        else
            HV_LOG_ERROR << "Proxied connection failed to " << where << " with proxy " << proxy
                         << ". Proxy type is forced.";
        proxiedResult = true;
        result = socket;
        break;
    }
    case ProxySettings::kAutomatic:
        if (settings.host.IsEmpty()) {
            HV_LOG_DEBUG << "Trying direct connection to " << where
                         << " as no proxy has been saved. Proxy type is automatic.";
            if (ConnectDirect(host, port, tls, deadline, socket, resolved)) {
                HV_LOG_DEBUG << "Direct connection succeeded to " << where
                             << " as no proxy has been saved. Proxy type is automatic.";
                result = socket;
                break;
            }
            HV_LOG_INFO << "Direct connection failed to " << where
                        << ". Proxy type is automatic. Trying to detect proxy.";
            result = detect(false);
            break;
        } else {
            const String proxy = settings.host + ":" + static_cast<unsigned>(settings.port);
            if (ConnectViaProxy(target, settings.host, settings.port, tunnel, tls, deadline, socket)) {
                HV_LOG_DEBUG << "Proxied connection succeeded to " << where << " with proxy " << proxy
                             << ". Proxy type is automatic.";
                proxiedResult = true;
                result = socket;
                break;
            }
            HV_LOG_ERROR << "Proxied connection failed to " << where << " with proxy " << proxy << "."
                         << " Trying direct connection as proxy might not be needed anymore. Proxy type is automatic.";
            if (ConnectDirect(host, port, tls, deadline, socket, resolved)) {
                HV_LOG_DEBUG << "Direct connection succeeded to " << where << ". Proxy type is automatic.";
                ProxySettings forgotten = settings;
                forgotten.host.Clear();
                forgotten.port = 0;
                SetProxySettings(forgotten);
                result = socket;
                break;
            }
            HV_LOG_INFO << "Direct connection failed to " << where
                        << ". Proxy type is automatic. Trying to detect proxy.";
            result = detect(true);
        }
        break;
    default:
        hv::common::AssertionFailed(__FILE__, __LINE__, "proxy type out of range");
    }
    if (proxied != nullptr)
        *proxied = proxiedResult;
    return result;
}

} // namespace hv::clientbox
