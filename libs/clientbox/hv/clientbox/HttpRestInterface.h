#pragma once

#include <cstdint>

#include "hv/clientbox/HttpClient.h"
#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/common/XmlParser.h"

namespace hv::clientbox {

using XmlElementPtr = hv::common::SharedPtr<hv::common::XmlParser::Element>;

// Result of a web-service call: the status code, every element of the
// document in start-tag order (the root first) and the body as text.
class XmlResponse {
public:
    int32_t GetResult() const { return m_result; }
    hv::common::String GetErrorText() const { return m_body; }
    bool GetRootElement(XmlElementPtr& root) const;

private:
    friend class HttpRestInterface;
    int32_t m_result = 0;
    hv::common::HybridArray<XmlElementPtr> m_elements;
    hv::common::String m_body;
};

class RssResponse {
public:
    int32_t GetResult() const { return m_result; }
    bool GetRootElement(XmlElementPtr& root) const;

private:
    friend class HttpRestInterface;
    int32_t m_result = 0;
    hv::common::HybridArray<XmlElementPtr> m_elements;
};

// Runs the online services' XML web methods and fetches feeds on a client
// of its own. A call answers true only with a whole, well-formed document
// (whatever its status code, which the caller judges); an XML call also
// needs an "application/xml" content type.
class HttpRestInterface {
public:
    HttpRestInterface();

    bool RequestXml(const HttpRequestPtr& request, const hv::common::SharedPtr<XmlResponse>& response, bool useCache,
                    bool refreshCache, uint32_t timeoutMs);
    bool RequestRss(const HttpRequestPtr& request, const hv::common::SharedPtr<RssResponse>& response, bool useCache,
                    bool refreshCache, uint32_t timeoutMs);

private:
    HttpClientPtr m_client;
};

} // namespace hv::clientbox
