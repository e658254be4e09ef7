#pragma once

#include <cstdint>

#include "hv/clientbox/Url.h"
#include "hv/common/HashTable.h"
#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace hv::clientbox {

using HttpHeaderTable = hv::common::HashTable<hv::common::String, hv::common::String>;

// A request the HTTP connection sends: method, target, header table and
// body. Everything the connection calls is virtual, so that a request class
// of its own (writing its own header block) plugs in unchanged.
class HttpRequest {
public:
    enum Method : int32_t { kGet = 0, kPut = 1, kHead = 2, kPost = 3 };

    virtual ~HttpRequest();
    virtual HttpHeaderTable GetHeaders() const = 0;
    // An existing name (compared exactly) keeps its place, with the new value.
    virtual void SetHeader(const hv::common::String& name, const hv::common::String& value) = 0;
    virtual void SetHeaders(const HttpHeaderTable& headers) = 0;
    // Request line and header block, ending with the blank line. The target
    // is the whole address when absoluteTarget is set (through a proxy).
    virtual hv::common::String Serialize(bool absoluteTarget) const = 0;
    virtual const uint8_t* GetBodyData() const = 0;
    virtual uint32_t GetBodySize() const = 0;
    virtual int32_t GetMethod() const = 0;
    virtual const Url& GetUrl() const { return m_url; }
    virtual bool SetUrl(const Url& url);
    // Removes every header of that name in any letter case.
    virtual void RemoveHeader(const hv::common::String& name) = 0;

    void DisableCaching();

    // The request line's target for a Url: its path, "/" for an empty one.
    static hv::common::String OriginTarget(const Url& url);

protected:
    Url m_url;
};

using HttpRequestPtr = hv::common::SharedPtr<HttpRequest>;

// Header table and body shared by the four method classes.
class HttpBasicRequest : public HttpRequest {
public:
    HttpHeaderTable GetHeaders() const override { return m_headers; }
    void SetHeader(const hv::common::String& name, const hv::common::String& value) override;
    void SetHeaders(const HttpHeaderTable& headers) override { m_headers = headers; }
    hv::common::String Serialize(bool absoluteTarget) const override;
    const uint8_t* GetBodyData() const override { return m_body.Data(); }
    uint32_t GetBodySize() const override { return m_body.Count(); }
    int32_t GetMethod() const override { return m_method; }
    void RemoveHeader(const hv::common::String& name) override;

    hv::common::HybridArray<uint8_t>& GetBody() { return m_body; }

protected:
    HttpBasicRequest(Method method, const Url* url);

private:
    Method m_method;
    HttpHeaderTable m_headers;
    hv::common::HybridArray<uint8_t> m_body;
};

class HttpGetRequest final : public HttpBasicRequest {
public:
    HttpGetRequest() : HttpBasicRequest(kGet, nullptr) {}
    explicit HttpGetRequest(const Url& url) : HttpBasicRequest(kGet, &url) {}
};

class HttpHeadRequest final : public HttpBasicRequest {
public:
    explicit HttpHeadRequest(const Url& url) : HttpBasicRequest(kHead, &url) {}
};

class HttpPutRequest final : public HttpBasicRequest {
public:
    HttpPutRequest() : HttpBasicRequest(kPut, nullptr) {}
    explicit HttpPutRequest(const Url& url) : HttpBasicRequest(kPut, &url) {}
};

class HttpPostRequest final : public HttpBasicRequest {
public:
    HttpPostRequest() : HttpBasicRequest(kPost, nullptr) {}
    explicit HttpPostRequest(const Url& url) : HttpBasicRequest(kPost, &url) {}
};

} // namespace hv::clientbox
