#pragma once

#include <cstdint>

#include "hv/clientbox/HttpConnection.h"
#include "hv/clientbox/HttpRequest.h"
#include "hv/clientbox/HttpResponse.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// One HTTP connection for callers that want a request run, or a file
// fetched once and kept in the permanent cache of the socket factory's cache
// folder ("file_" and the MD5 of the address and method). A cached file is
// never refreshed; it is only ever written whole: the body goes to a
// temporary file that is renamed into place once every byte is on disk.
class HttpClient final : public hv::common::IntrusivePtrBase<HttpClient> {
public:
    // Re-emitted for every OnData of the connection.
    hv::common::Signal OnData;
    // The local path after GetFile downloaded a file.
    hv::common::Signal1<hv::common::String> OnFileDownloaded;

    static hv::common::SharedPtr<HttpClient> Create();

    // The cache flags are not used: every caller passes both false.
    bool Execute(const HttpRequestPtr& request, const HttpResponsePtr& response, bool useCache, bool refreshCache,
                 uint32_t timeoutMs);
    // A local file holding the body of a GET of the address: from the cache,
    // or downloaded (status 200 only) and stored, readable by the user only.
    // A response that forbids storing (no-store, private, no-cache) leaves
    // nothing on disk: the path is the cache file's, and no file is there.
    // False, with the path untouched, when the download or writing the file
    // failed.
    bool GetFile(const Url& url, hv::common::String& path);

    // The cache file's name for a request: "file_" and the key.
    static hv::common::String CacheKey(const HttpRequest& request);
    static bool AllowsStoring(const HttpResponse& response);

private:
    HttpClient() = default;
    void OnConnectionData() { OnData.Emit(); }

    HttpConnectionPtr m_connection;
};

using HttpClientPtr = hv::common::SharedPtr<HttpClient>;

// Writes the bytes to a temporary file beside the path, then renames it
// over the path; the file is the user's alone (0600). False (logged,
// nothing left behind) on any failure.
bool WriteFileWhole(const hv::common::String& path, const uint8_t* data, size_t size);

} // namespace hv::clientbox
