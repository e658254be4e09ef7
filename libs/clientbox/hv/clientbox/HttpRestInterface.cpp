#include "hv/clientbox/HttpRestInterface.h"

#include "hv/clientbox/HttpLogMask.h"
#include "hv/common/Logger.h"

namespace hv::clientbox {

using hv::common::HybridArray;
using hv::common::SharedPtr;
using hv::common::String;

namespace {

// The log shows header and body without their secrets.
void LogResponse(const HttpResponse& response, const String& body)
{
    if (!hv::common::Logger::Get().Admits(hv::common::kLogDebug))
        return;
    HV_LOG_DEBUG << MaskHeaderBlock(response.GetHeaderText());
    HV_LOG_DEBUG << "Response data\n" << MaskBody(body);
}

bool ParseDocument(const HttpResponse& response, const Url& url, HybridArray<XmlElementPtr>& elements)
{
    hv::common::XmlParser parser;
    const auto& body = response.GetBody();
    if (!parser.Parse(reinterpret_cast<const char*>(body.Data()), body.Count(), true)) {
        HV_LOG_ERROR << "Malformed XML in the response of " << MaskUrl(url) << ".";
        return false;
    }
    elements = parser.GetElements();
    return true;
}

bool FirstElement(const HybridArray<XmlElementPtr>& elements, XmlElementPtr& root)
{
    if (elements.Count() == 0)
        return false;
    root = elements.At(0);
    return true;
}

} // namespace

bool XmlResponse::GetRootElement(XmlElementPtr& root) const
{
    return FirstElement(m_elements, root);
}

bool RssResponse::GetRootElement(XmlElementPtr& root) const
{
    return FirstElement(m_elements, root);
}

HttpRestInterface::HttpRestInterface() : m_client(HttpClient::Create()) {}

bool HttpRestInterface::RequestXml(const HttpRequestPtr& request, const SharedPtr<XmlResponse>& xml, bool useCache,
                                   bool refreshCache, uint32_t timeoutMs)
{
    const SharedPtr<HttpResponse> response(new HttpResponse());
    if (!m_client->Execute(request, response, useCache, refreshCache, timeoutMs))
        return false;
    xml->m_body = response->GetBodyAsString();
    LogResponse(*response, xml->m_body);
    // Media types ignore letter case; parameters may follow.
    const String type = response->GetHeader("Content-Type").ToLower();
    if (type.Find(String("application/xml")) < 0) {
        HV_LOG_ERROR << "Got unexpected non-xml response: '" << MaskBody(xml->m_body) << "'";
        return false;
    }
    HybridArray<XmlElementPtr> elements;
    if (!ParseDocument(*response, request->GetUrl(), elements))
        return false;
    xml->m_elements = elements;
    xml->m_result = response->GetStatusCode();
    return true;
}

bool HttpRestInterface::RequestRss(const HttpRequestPtr& request, const SharedPtr<RssResponse>& rss, bool useCache,
                                   bool refreshCache, uint32_t timeoutMs)
{
    const SharedPtr<HttpResponse> response(new HttpResponse());
    if (!m_client->Execute(request, response, useCache, refreshCache, timeoutMs))
        return false;
    LogResponse(*response, response->GetBodyAsString());
    HybridArray<XmlElementPtr> elements;
    if (!ParseDocument(*response, request->GetUrl(), elements))
        return false;
    rss->m_elements = elements;
    rss->m_result = response->GetStatusCode();
    return true;
}

} // namespace hv::clientbox
