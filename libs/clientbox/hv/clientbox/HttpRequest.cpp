#include "hv/clientbox/HttpRequest.h"

#include "hv/common/HybridArray.h"

namespace hv::clientbox {

using hv::common::String;

namespace {

const char* MethodWord(int32_t method)
{
    switch (method) {
    case HttpRequest::kPut:
        return "PUT ";
    case HttpRequest::kHead:
        return "HEAD ";
    case HttpRequest::kPost:
        return "POST ";
    default:
        return "GET ";
    }
}

} // namespace

HttpRequest::~HttpRequest() = default;

bool HttpRequest::SetUrl(const Url& url)
{
    m_url = url;
    return true;
}

void HttpRequest::DisableCaching()
{
    SetHeader("Cache-Control", "private, no-cache, no-transform");
    SetHeader("Pragma", "no-cache, no-transform");
}

String HttpRequest::OriginTarget(const Url& url)
{
    // An empty target (or one starting with the query) is no valid request
    // line.
    const String& path = url.GetPath();
    if (path.IsEmpty() || path.At(0) != '/')
        return String("/") + path;
    return path;
}

HttpBasicRequest::HttpBasicRequest(Method method, const Url* url) : m_method(method)
{
    SetHeader("User-Agent", "Brennick");
    if (url != nullptr)
        SetUrl(*url);
}

void HttpBasicRequest::SetHeader(const String& name, const String& value)
{
    m_headers.Insert(name, value);
}

void HttpBasicRequest::RemoveHeader(const String& name)
{
    const String lower = name.ToLower();
    hv::common::HybridArray<String> doomed;
    HttpHeaderTable::Iterator it(m_headers);
    while (it.Next()) {
        if (it.Key().ToLower() == lower)
            doomed.Add(it.Key());
    }
    for (uint32_t i = 0; i < doomed.Count(); ++i)
        m_headers.Remove(doomed.At(i));
}

String HttpBasicRequest::Serialize(bool absoluteTarget) const
{
    String text(MethodWord(m_method));
    text += absoluteTarget ? GetUrl().ToString() : OriginTarget(GetUrl());
    text += " HTTP/1.1\r\nHost: ";
    text += GetUrl().GetHost();
    text += "\r\n";
    if (m_method == kPut || m_method == kPost) {
        text += "Content-Length: ";
        text += m_body.Count();
        text += "\r\n";
    }
    HttpHeaderTable::Iterator it(m_headers);
    while (it.Next()) {
        text += it.Key();
        text += ": ";
        text += it.Value();
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

} // namespace hv::clientbox
