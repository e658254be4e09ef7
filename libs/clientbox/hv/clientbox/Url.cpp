#include "hv/clientbox/Url.h"

#include <vector>

namespace hv::clientbox {

using hv::common::String;

namespace {

// First index at or after start of any of the characters, else the length.
uint32_t FindAny(const String& text, const char* characters, uint32_t start = 0)
{
    for (uint32_t i = start; i < text.Length(); ++i) {
        for (const char* c = characters; *c != 0; ++c) {
            if (text.At(i) == static_cast<uint32_t>(*c))
                return i;
        }
    }
    return text.Length();
}

uint16_t DefaultPort(const String& scheme)
{
    const String lower = scheme.ToLower();
    if (lower == String("https"))
        return 443;
    if (lower == String("http"))
        return 80;
    return 0;
}

// RFC 3986 5.2.4 on a path without query or fragment.
String RemoveDotSegments(const String& path)
{
    std::vector<String> out;
    const std::vector<String> segments = path.Split('/');
    if (segments.empty())
        return path;
    bool trailingSlash = false;
    for (size_t i = 1; i < segments.size(); ++i) {
        const String& segment = segments[i];
        const bool last = i + 1 == segments.size();
        if (segment == String(".")) {
            trailingSlash = last;
        } else if (segment == String("..")) {
            if (!out.empty())
                out.pop_back();
            trailingSlash = last;
        } else {
            out.push_back(segment);
            trailingSlash = false;
        }
    }
    String result;
    for (const String& segment : out) {
        result += '/';
        result += segment;
    }
    if (trailingSlash || result.IsEmpty())
        result += '/';
    return result;
}

} // namespace

Url::Url() = default;

Url::Url(const String& scheme, const String& host) : m_scheme(scheme), m_host(host), m_port(0) {}

Url::Url(const String& text)
{
    Parse(text);
}

Url::Url(const char* text)
{
    Parse(String(text));
}

Url::Url(const String& scheme, const String& host, const String& path)
    : m_scheme(scheme), m_host(host), m_port(0), m_path(path)
{
    NormalisePath();
}

Url::Url(const String& scheme, const String& host, uint16_t port, const String& path)
    : m_scheme(scheme), m_host(host), m_port(port), m_path(path)
{
    NormalisePath();
}

Url::Url(const String& scheme, const String& user, const String& password, const String& host, uint16_t port,
         const String& path)
    : m_scheme(scheme), m_user(user), m_password(password), m_host(host), m_port(port), m_path(path)
{
    NormalisePath();
}

void Url::Parse(const String& text)
{
    // Blanks and control characters would end or split a request line (a
    // server's Location is outside input): such a text is no address.
    for (uint32_t i = 0; i < text.Length(); ++i) {
        if (text.At(i) <= 0x20 || text.At(i) == 0x7F)
            return;
    }
    const int32_t schemeEnd = text.Find(String("://"));
    if (schemeEnd < 0)
        return;
    m_scheme = text.Substring(0, static_cast<uint32_t>(schemeEnd));
    String rest = text.Substring(static_cast<uint32_t>(schemeEnd) + 3);
    if (rest.IsEmpty())
        return;

    // User information ends at the last "@" of the authority; one in the
    // path, query or fragment belongs to them.
    const uint32_t authorityEnd = FindAny(rest, "/?#");
    int32_t at = -1;
    for (uint32_t i = 0; i < authorityEnd; ++i) {
        if (rest.At(i) == '@')
            at = static_cast<int32_t>(i);
    }
    if (at >= 0) {
        const String userInfo = rest.Substring(0, static_cast<uint32_t>(at));
        const int32_t colon = userInfo.Find(':');
        if (colon >= 0) {
            m_user = userInfo.Substring(0, static_cast<uint32_t>(colon));
            m_password = userInfo.Substring(static_cast<uint32_t>(colon) + 1);
        } else {
            m_user = userInfo;
        }
        rest = rest.Substring(static_cast<uint32_t>(at) + 1);
        if (rest.IsEmpty())
            return;
    }

    // A colon in the path is no port separator.
    const int32_t firstSlash = rest.Find('/');
    int32_t colon = rest.Find(':');
    if (firstSlash >= 0 && colon > firstSlash)
        colon = -1;
    if (colon < 0) {
        m_port = 0;
        const int32_t slash = rest.Find('/');
        if (slash >= 0) {
            m_host = rest.Substring(0, static_cast<uint32_t>(slash));
            m_path = rest.Substring(static_cast<uint32_t>(slash));
        } else {
            m_host = rest;
        }
        return;
    }
    m_host = rest.Substring(0, static_cast<uint32_t>(colon));
    rest = rest.Substring(static_cast<uint32_t>(colon) + 1);
    if (rest.IsEmpty())
        return;
    String portText;
    const int32_t slash = rest.Find('/');
    if (slash >= 0) {
        portText = rest.Substring(0, static_cast<uint32_t>(slash));
        m_path = rest.Substring(static_cast<uint32_t>(slash));
    } else {
        portText = rest;
    }
    if (portText.IsDigits())
        m_port = portText.ToUInt16();
}

void Url::NormalisePath()
{
    if (m_path.IsEmpty() || m_path.At(0) == '/' || m_path.At(0) == '?')
        return;
    m_path = String("/") + m_path;
}

bool Url::IsValid() const
{
    return !m_scheme.IsEmpty() && !m_host.IsEmpty() && m_port != -1;
}

String Url::ToString() const
{
    if (!IsValid())
        return String();
    String text = m_scheme;
    text += "://";
    if (!m_user.IsEmpty()) {
        text += m_user;
        text += ':';
        text += m_password;
        text += '@';
    }
    text += m_host;
    if (m_port != 0) {
        text += ':';
        text += m_port;
    }
    text += m_path;
    return text;
}

String Url::ToLogString() const
{
    if (m_password.IsEmpty())
        return ToString();
    Url masked(*this);
    masked.m_password = String("***");
    return masked.ToString();
}

bool Url::IsValidUrl(const String& text)
{
    return Url(text).IsValid();
}

bool Url::IsHttps() const
{
    return m_scheme.ToLower() == String("https");
}

uint16_t Url::GetEffectivePort() const
{
    return m_port > 0 ? static_cast<uint16_t>(m_port) : DefaultPort(m_scheme);
}

bool Url::IsSameOrigin(const Url& other) const
{
    return m_scheme.ToLower() == other.m_scheme.ToLower() && m_host.ToLower() == other.m_host.ToLower() &&
           GetEffectivePort() == other.GetEffectivePort();
}

Url Url::Resolve(const String& reference) const
{
    if (!IsValid())
        return Url();
    const int32_t schemeEnd = reference.Find(String("://"));
    if (schemeEnd >= 0 && static_cast<uint32_t>(schemeEnd) < FindAny(reference, "/?#"))
        return Url(reference);
    if (reference.StartsWith(String("//")))
        return Url(m_scheme + ":" + reference);

    // The path part (before any query or fragment) of the base.
    const String basePath = m_path.Substring(0, FindAny(m_path, "?#"));
    String merged;
    if (reference.IsEmpty()) {
        return *this;
    } else if (reference.At(0) == '/') {
        merged = reference;
    } else if (reference.At(0) == '?') {
        merged = (basePath.IsEmpty() ? String("/") : basePath) + reference;
    } else if (reference.At(0) == '#') {
        merged = m_path.Substring(0, FindAny(m_path, "#")) + reference;
    } else {
        const int32_t lastSlash = basePath.FindLast('/');
        const String directory =
            lastSlash < 0 ? String("/") : basePath.Substring(0, static_cast<uint32_t>(lastSlash) + 1);
        merged = directory + reference;
    }
    const uint32_t pathEnd = FindAny(merged, "?#");
    Url result(*this);
    result.m_path = RemoveDotSegments(merged.Substring(0, pathEnd)) + merged.Substring(pathEnd);
    return result;
}

} // namespace hv::clientbox
