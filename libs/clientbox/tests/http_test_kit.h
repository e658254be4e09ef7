#pragma once
// Peers and helpers of the HTTP tests: nginx and the local online service on
// loopback, and requests run against them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "hv/clientbox/HttpConnection.h"
#include "hv/clientbox/SocketFactory.h"
#include "testing/net/NginxServer.h"
#include "testing/TempDir.h"
#include "testing/net/OnlineServiceProcess.h"

namespace hv::clientbox::testing {

inline std::string ToStd(const hv::common::HybridArray<uint8_t>& bytes)
{
    return std::string(bytes.Data(), bytes.Data() + bytes.Count());
}

// Bytes that no text filter would leave alone.
inline std::string PatternBytes(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Direct connections only, whatever the environment says.
inline void UseNoProxy()
{
    ProxySettings none;
    none.type = ProxySettings::kNone;
    SocketFactory::GetInstance().SetProxySettings(none);
}

struct Exchange {
    bool ok = false;
    hv::common::SharedPtr<HttpResponse> response{new HttpResponse()};
};

inline Exchange Perform(const HttpRequestPtr& request, uint32_t timeoutMs = 10000)
{
    Exchange exchange;
    const HttpConnectionPtr connection = HttpConnection::Create();
    exchange.ok = connection->Perform(request, exchange.response, timeoutMs);
    return exchange;
}

inline Exchange Get(const std::string& url, uint32_t timeoutMs = 10000)
{
    return Perform(HttpRequestPtr(new HttpGetRequest(Url(url.c_str()))), timeoutMs);
}

// Answers of a test's own for the local online service: "/test/raw?name=NAME"
// sends the answer NAME exactly as it was put, read anew on every request.
class RawAnswers {
public:
    RawAnswers() { std::filesystem::create_directories(m_folder / "raw"); }

    void Put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_folder / ("raw/" + name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // The service with these answers before its own data.
    qeltest::OnlineServiceOptions ServiceOptions() const
    {
        qeltest::OnlineServiceOptions options;
        options.dataFolders.push_back(m_folder.Path());
        return options;
    }

private:
    qeltest::TempDir m_folder;
};

} // namespace hv::clientbox::testing
