#include "hv/clientbox/HttpResponse.h"

#include "hv/clientbox/HttpLogMask.h"
#include "hv/common/Logger.h"

namespace hv::clientbox {

using hv::common::HybridArray;
using hv::common::String;

String HttpResponse::GetBodyAsString() const
{
    String text;
    if (m_body.Count() != 0)
        text.FromUtf8(reinterpret_cast<const char*>(m_body.Data()), static_cast<int>(m_body.Count()));
    return text;
}

String HttpResponse::GetHeader(const String& name) const
{
    String value;
    m_headers.Get(name.ToLower(), value);
    return value;
}

bool HttpResponse::HasHeader(const String& name) const
{
    return m_headers.Contains(name.ToLower());
}

bool HttpResponse::ParseHeader()
{
    m_headers.Clear();
    HybridArray<String> lines;
    if (!m_headerText.Split(String("\r\n"), lines)) {
        HV_LOG_INFO << "HTTP response header is empty.";
        return false;
    }
    // "HTTP/1.1 200 OK"; the reason phrase may be missing.
    const String& statusLine = lines.At(0);
    const bool versionOk = statusLine.StartsWith(String("HTTP/")) && statusLine.Length() >= 12 &&
                           statusLine.At(8) == ' ' && (statusLine.Length() == 12 || statusLine.At(12) == ' ');
    const String code = versionOk ? statusLine.Substring(9, 12) : String();
    if (!versionOk || !code.IsDigits() || code.At(0) == '0') {
        HV_LOG_INFO << "HTTP response header is corrupt.";
        return false;
    }
    m_status = static_cast<int32_t>(code.ToUInt32());
    for (uint32_t i = 1; i < lines.Count(); ++i) {
        const String& line = lines.At(i);
        const int32_t colon = line.Find(':');
        if (colon < 0)
            break;
        const String name = line.Substring(0, static_cast<uint32_t>(colon)).Trim().ToLower();
        const String value = line.Substring(static_cast<uint32_t>(colon) + 1).Trim();
        if (name.IsEmpty())
            continue;
        HV_LOG_DEBUG << "name:" << name << " value:" << MaskHeaderValue(name, value);
        m_headers.Insert(name, value);
    }
    return true;
}

void HttpResponse::Clear()
{
    m_status = 0;
    m_headerText.Clear();
    m_headers.Clear();
    m_body.Clear();
}

} // namespace hv::clientbox
