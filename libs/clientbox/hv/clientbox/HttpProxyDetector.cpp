#include "hv/clientbox/HttpProxyDetector.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "hv/common/Logger.h"
#include "hv/common/Once.h"

namespace hv::clientbox {

using hv::common::String;

namespace {

bool IsListSeparator(char c) { return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// The first non-empty entry of a list.
std::string_view FirstEntry(std::string_view list)
{
    size_t start = 0;
    while (start < list.size() && IsListSeparator(list[start]))
        ++start;
    size_t end = start;
    while (end < list.size() && !IsListSeparator(list[end]))
        ++end;
    return list.substr(start, end - start);
}

const char* Environment(const char* first, const char* second)
{
    const char* value = std::getenv(first);
    if ((value == nullptr || *value == '\0') && second != nullptr)
        value = std::getenv(second);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

bool ParseProxyText(const String& text, String& host, uint16_t& port)
{
    host.Clear();
    port = 0;
    const std::string whole = text.ToStdString();
    std::string_view entry = FirstEntry(whole);
    if (entry.empty())
        return false;
    const size_t schemeEnd = entry.find("://");
    const size_t equals = entry.find('=');
    if (equals != std::string_view::npos && (schemeEnd == std::string_view::npos || equals < schemeEnd)) {
        entry.remove_prefix(equals + 1); // "http=host:port"
    } else if (schemeEnd != std::string_view::npos) {
        const std::string scheme = Lower(entry.substr(0, schemeEnd));
        if (scheme != "http") {
            HV_LOG_INFO << "Proxy scheme " << String(scheme) << " is not supported.";
            return false;
        }
        entry.remove_prefix(schemeEnd + 3);
    }
    const size_t pathStart = entry.find('/');
    if (pathStart != std::string_view::npos)
        entry = entry.substr(0, pathStart);
    // Credentials never leave this function.
    const size_t at = entry.rfind('@');
    if (at != std::string_view::npos)
        entry.remove_prefix(at + 1);
    const size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos) {
        HV_LOG_INFO << "No port found in proxy string " << String(std::string(entry)) << ". Bailing.";
        return false;
    }
    const std::string_view hostPart = entry.substr(0, colon);
    const std::string_view portPart = entry.substr(colon + 1);
    uint32_t value = 0;
    bool digits = !portPart.empty() && portPart.size() <= 5;
    for (const char c : portPart) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    bool hostValid = !hostPart.empty();
    for (const char c : hostPart) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            hostValid = false;
    }
    if (!digits || value == 0 || value > 65535 || !hostValid) {
        HV_LOG_INFO << "No usable proxy in proxy string " << String(std::string(entry)) << ".";
        return false;
    }
    host = String(std::string(hostPart));
    port = static_cast<uint16_t>(value);
    return true;
}

bool IsExemptFromProxy(const String& noProxyList, const String& host)
{
    const std::string target = Lower(host.ToStdString());
    const std::string list = Lower(noProxyList.ToStdString());
    size_t start = 0;
    while (start < list.size()) {
        size_t end = start;
        while (end < list.size() && list[end] != ',' && list[end] != ' ' && list[end] != '\t')
            ++end;
        std::string_view entry(list.data() + start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        if (entry == "*")
            return true;
        if (entry.front() == '.')
            entry.remove_prefix(1);
        if (entry.empty())
            continue;
        if (target == entry)
            return true;
        if (target.size() > entry.size() && target.compare(target.size() - entry.size(), entry.size(), entry) == 0 &&
            target[target.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

bool HttpProxyPlatformSettingsDetector::Detect(const String& targetHost, bool secure, String& proxyHost,
                                               uint16_t& proxyPort)
{
    proxyHost.Clear();
    proxyPort = 0;
    const char* proxy = secure ? Environment("https_proxy", "HTTPS_PROXY") : Environment("http_proxy", nullptr);
    if (proxy == nullptr)
        return false;
    if (const char* noProxy = Environment("no_proxy", "NO_PROXY")) {
        if (IsExemptFromProxy(String(noProxy), targetHost))
            return false;
    }
    return ParseProxyText(String(proxy), proxyHost, proxyPort);
}

HttpProxyDetector& HttpProxyDetector::GetInstance() { return hv::common::Singleton<HttpProxyDetector>::GetInstance(); }

ProxySettings HttpProxyDetector::DetectProxy(const String& targetHost, uint16_t, bool secure)
{
    ProxySettings settings;
    settings.type = ProxySettings::kAutomatic;
    String host;
    uint16_t port = 0;
    if (HttpProxyPlatformSettingsDetector::Detect(targetHost, secure, host, port)) {
        settings.host = host;
        settings.port = port;
    }
    return settings;
}

} // namespace hv::clientbox
