#include "hv/clientbox/HttpClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hv/clientbox/HttpLogMask.h"
#include "hv/clientbox/SocketFactory.h"
#include "hv/common/Logger.h"
#include "hv/common/Md5.h"
#include "hv/common/win/File.h"

namespace hv::clientbox {

using hv::common::SharedPtr;
using hv::common::String;

namespace {

constexpr uint32_t kFileTimeoutMs = 600000;

bool ContainsWord(const String& value, const char* word)
{
    return value.Find(String(word)) >= 0;
}

} // namespace

SharedPtr<HttpClient> HttpClient::Create()
{
    SharedPtr<HttpClient> client(new HttpClient());
    client->m_connection = HttpConnection::Create();
    client->m_connection->OnData.Subscribe(client->GetWeakPtr(), &HttpClient::OnConnectionData);
    return client;
}

bool HttpClient::Execute(const HttpRequestPtr& request, const HttpResponsePtr& response, bool, bool,
                         uint32_t timeoutMs)
{
    return m_connection->Perform(request, response, timeoutMs);
}

String HttpClient::CacheKey(const HttpRequest& request)
{
    // The address's text, the method code in decimal and the closing zero.
    String text = request.GetUrl().ToString();
    text += request.GetMethod();
    const hv::common::HybridArray<char> bytes = text.ToUtf8();
    hv::common::MD5 md5;
    md5.Compute(bytes.Data(), bytes.Count());
    char hex[hv::common::MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    return String(hex);
}

bool HttpClient::AllowsStoring(const HttpResponse& response)
{
    if (response.HasHeader("Pragma") && ContainsWord(response.GetHeader("Pragma"), "no-cache"))
        return false;
    if (response.HasHeader("Cache-Control")) {
        const String value = response.GetHeader("Cache-Control");
        if (ContainsWord(value, "no-cache") || ContainsWord(value, "private") || ContainsWord(value, "no-store"))
            return false;
    }
    return true;
}

bool HttpClient::GetFile(const Url& url, String& path)
{
    const SharedPtr<HttpGetRequest> request(new HttpGetRequest(url));
    const SharedPtr<HttpResponse> response(new HttpResponse());
    const String folder = SocketFactory::GetInstance().GetCacheFolder();
    const String key = CacheKey(*request);
    const String cached = folder + "file_" + key;
    if (std::FILE* file = hv::common::File::Open(cached, hv::common::File::kRead | hv::common::File::kBinary)) {
        std::fclose(file);
        path = cached;
        return true;
    }
    if (!m_connection->Perform(request, response, kFileTimeoutMs))
        return false;
    if (response->GetStatusCode() != 200) {
        HV_LOG_INFO << "Download of " << MaskUrl(url) << " answered " << response->GetStatusCode() << ".";
        return false;
    }
    if (AllowsStoring(*response)) {
        const auto& body = response->GetBody();
        if (!WriteFileWhole(cached, body.Data(), body.Count()))
            return false;
    } else {
        // Private or not to be kept: nothing goes to disk. Earlier versions
        // kept such a body beside the cache; it goes now.
        HV_LOG_DEBUG << "Download of " << MaskUrl(url) << " may not be stored; it is not cached.";
        ::unlink((folder + "nocache_" + key).c_str());
    }
    OnFileDownloaded.Emit(cached);
    path = cached;
    return true;
}

bool WriteFileWhole(const String& path, const uint8_t* data, size_t size)
{
    static std::atomic<uint32_t> counter{0};
    const String temporary = path + ".part" + static_cast<unsigned int>(::getpid()) + "_" +
                             static_cast<unsigned int>(counter.fetch_add(1));
    // The user's own: downloads may be personal.
    if (hv::common::File::WriteReplacing(path, temporary, data, size, 0600))
        return true;
    HV_LOG_ERROR << "Cannot write " << path << ": " << std::strerror(errno);
    return false;
}

} // namespace hv::clientbox
