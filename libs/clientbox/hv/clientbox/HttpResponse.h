#pragma once

#include <cstdint>

#include "hv/clientbox/HttpRequest.h"
#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// Status, the header block as received, its fields and the body. Field
// names are looked up in any letter case.
class HttpResponse {
public:
    HttpResponse() = default;

    int32_t GetStatusCode() const { return m_status; }
    const hv::common::HybridArray<uint8_t>& GetBody() const { return m_body; }
    hv::common::HybridArray<uint8_t>& GetBodyData() { return m_body; }
    // Empty when the body is not UTF-8.
    hv::common::String GetBodyAsString() const;
    hv::common::String& GetHeaderText() { return m_headerText; }
    const hv::common::String& GetHeaderText() const { return m_headerText; }
    hv::common::String GetHeader(const hv::common::String& name) const;
    bool HasHeader(const hv::common::String& name) const;
    const HttpHeaderTable& GetHeaders() const { return m_headers; }

    // Reads status and fields from the header text. False (logged, status
    // unchanged, no fields) for an empty block or a status line that is not
    // "HTTP/x.y" and a three-digit code. Values are trimmed; of a repeated
    // name the last value counts.
    bool ParseHeader();
    void Clear();

private:
    int32_t m_status = 0;
    hv::common::String m_headerText;
    HttpHeaderTable m_headers;  // names in lower case
    hv::common::HybridArray<uint8_t> m_body;
};

using HttpResponsePtr = hv::common::SharedPtr<HttpResponse>;

} // namespace hv::clientbox
