#pragma once

#include <cstdint>

#include "hv/common/String.h"

namespace hv::clientbox {

// An absolute address taken apart on its fixed separators: scheme "://"
// [user [":" password] "@"] host [":" port] [path]. No percent-decoding and
// no case folding; the path keeps any query and fragment. A text holding a
// blank or a control character is invalid.
class Url {
public:
    Url();
    Url(const hv::common::String& scheme, const hv::common::String& host);
    explicit Url(const hv::common::String& text);
    explicit Url(const char* text);
    Url(const hv::common::String& scheme, const hv::common::String& host, const hv::common::String& path);
    Url(const hv::common::String& scheme, const hv::common::String& host, uint16_t port,
        const hv::common::String& path);
    Url(const hv::common::String& scheme, const hv::common::String& user, const hv::common::String& password,
        const hv::common::String& host, uint16_t port, const hv::common::String& path);

    const hv::common::String& GetScheme() const { return m_scheme; }
    void SetScheme(const hv::common::String& scheme) { m_scheme = scheme; }
    const hv::common::String& GetUser() const { return m_user; }
    void SetUser(const hv::common::String& user) { m_user = user; }
    const hv::common::String& GetPassword() const { return m_password; }
    void SetPassword(const hv::common::String& password) { m_password = password; }
    const hv::common::String& GetHost() const { return m_host; }
    void SetHost(const hv::common::String& host) { m_host = host; }
    // The low 16 bits: 65535 for a port that did not parse, 0 for none named.
    uint16_t GetPort() const { return static_cast<uint16_t>(m_port); }
    void SetPort(uint16_t port) { m_port = port; }
    const hv::common::String& GetPath() const { return m_path; }
    void SetPath(const hv::common::String& path) { m_path = path; }

    bool IsValid() const;
    // Empty for an invalid Url.
    hv::common::String ToString() const;
    // As ToString with the password written as "***", for logs.
    hv::common::String ToLogString() const;
    static bool IsValidUrl(const hv::common::String& text);

    // "https" in any letter case.
    bool IsHttps() const;
    // Scheme (letter case ignored), host (letter case ignored) and the port
    // with the scheme's default put in for 0.
    bool IsSameOrigin(const Url& other) const;
    // The port to connect to: the one named, else the scheme's default.
    uint16_t GetEffectivePort() const;

    // The address a reference (absolute, "//host...", "/path", "?query" or a
    // relative path) names when met at this address; "." and ".." segments
    // of the path are removed. Invalid when this Url is.
    Url Resolve(const hv::common::String& reference) const;

private:
    void Parse(const hv::common::String& text);
    void NormalisePath();

    hv::common::String m_scheme;
    hv::common::String m_user;
    hv::common::String m_password;
    hv::common::String m_host;
    int32_t m_port = -1;
    hv::common::String m_path;
};

} // namespace hv::clientbox
