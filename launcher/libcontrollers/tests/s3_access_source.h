#pragma once
// Storage access as the online service grants it for an S3-style store
// that takes unsigned requests (s3rver): one account's objects under
// "<user>/<product>/<savegame>.savegame". It can refuse, and it records
// what it was asked.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hv/common/String.h"
#include "launcher/controllers/KestoSavegameSynchronizer.h"
#include "launcher/controllers/OnlineSession.h"

namespace launcher::controllers::testing {

using hv::common::String;

class S3AccessSource final : public StorageAccessSource {
public:
    int32_t GetStorageAccess(uint32_t productId, uint32_t savegameId, uint32_t size, const String& md5,
                             StorageOperation operation, StorageAccess& access) override
    {
        std::function<void()> before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            operations.push_back(operation);
            md5s.push_back(md5.ToStdString());
            if (refuse || (refuseOperation != 0 && operation == refuseOperation))
                before = beforeRefusing ? beforeRefusing : [] {};
        }
        if (before) {
            before();
            return KestoFacade::kStorageRefused;
        }
        std::lock_guard<std::mutex> lock(mutex);
        const std::string host = "127.0.0.1:" + std::to_string(port);
        access.host = String(host);
        access.method = String(operation == kStorageStore ? "PUT" : "GET");
        access.path = String(operation == kStorageList ? "/" + bucket + "?prefix=" + user + "/&X-Amz-Signature=s3cret"
                                                       : "/" + bucket + "/" + user + "/" + std::to_string(productId) +
                                                             "/" + std::to_string(savegameId) + ".savegame");
        std::string headers = "Host: " + host + "\n";
        if (operation == kStorageStore)
            headers += "Content-Length: " + std::to_string(size) + "\nContent-MD5: " + md5.ToStdString() + "\n";
        access.headerLines = String(headers);
        return KestoFacade::kStorageGranted;
    }

    std::mutex mutex;
    uint16_t port = 0;
    std::string bucket = "saves";
    // The first segment of every object's name: one account's savegames.
    std::string user = "u";
    bool refuse = false;
    uint32_t refuseOperation = 0;
    // Runs outside the lock before a refusal is answered.
    std::function<void()> beforeRefusing;
    std::vector<StorageOperation> operations;
    std::vector<std::string> md5s;
};

} // namespace launcher::controllers::testing
