/*
 * An in-memory map takes the place of the credential store, so a test can preset secrets, read
 * back what was stored and count lookups through the public members.
 */
#pragma once

#include <map>
#include <string>

#include "hv/common/String.h"
#include "launcher/controllers/CredentialStore.h"

namespace launcher::controllers::testing {

// Keeps secrets in memory, for checking what reaches the store.
class FakeStore final : public CredentialStore {
public:
    bool Store(const hv::common::String& user, const hv::common::String& secret) override
    {
        secrets[user.ToStdString()] = secret.ToStdString();
        return true;
    }
    hv::common::String Lookup(const hv::common::String& user) override
    {
        ++lookups;
        const auto it = secrets.find(user.ToStdString());
        // An unknown user gives an empty string, the same answer as for a stored empty secret.
        return it == secrets.end() ? hv::common::String() : hv::common::String(it->second);
    }
    void Clear(const hv::common::String& user) override { secrets.erase(user.ToStdString()); }

    std::map<std::string, std::string> secrets;
    int lookups = 0;
};

} // namespace launcher::controllers::testing
