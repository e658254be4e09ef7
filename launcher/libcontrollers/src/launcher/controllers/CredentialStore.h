#pragma once

#include "hv/common/String.h"

namespace launcher::controllers {

// Where a remembered credential is kept between runs: the desktop's secret
// store, or nowhere. Never a file of the launcher's.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // False when it could not be kept.
    virtual bool Store(const hv::common::String& userName, const hv::common::String& secret) = 0;
    // Empty when none is kept.
    virtual hv::common::String Lookup(const hv::common::String& userName) = 0;
    virtual void Clear(const hv::common::String& userName) = 0;
};

// The secret service of the desktop session (libsecret), when one runs; with
// no session bus it keeps nothing and finds nothing.
class SecretServiceStore final : public CredentialStore {
public:
    bool Store(const hv::common::String& userName, const hv::common::String& secret) override;
    hv::common::String Lookup(const hv::common::String& userName) override;
    void Clear(const hv::common::String& userName) override;

    static bool IsAvailable();
};

// Keeps nothing.
class NoCredentialStore final : public CredentialStore {
public:
    bool Store(const hv::common::String&, const hv::common::String&) override { return false; }
    hv::common::String Lookup(const hv::common::String&) override { return hv::common::String(); }
    void Clear(const hv::common::String&) override {}
};

} // namespace launcher::controllers
