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

// The secret service of the desktop session, when one runs; with no session
// bus it keeps nothing and finds nothing. libsecret and the GLib stack under
// it live in a module of their own, which the program loads the first time a
// credential is asked for; until a backend is there, nothing is kept.
class SecretServiceStore final : public CredentialStore {
public:
    using BackendMaker = CredentialStore* (*)();
    // Called by the backend's module when it is loaded.
    static void SetBackendMaker(BackendMaker maker);
    // Run once, on the first use with a session bus, when no maker is set.
    static void SetBackendLoader(void (*loader)());

    SecretServiceStore() = default;
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    bool Store(const hv::common::String& userName, const hv::common::String& secret) override;
    hv::common::String Lookup(const hv::common::String& userName) override;
    void Clear(const hv::common::String& userName) override;

    static bool IsAvailable();

private:
    // Null without a session bus or a backend.
    CredentialStore* Backend();

    CredentialStore* m_backend = nullptr;
};

// Keeps nothing.
class NoCredentialStore final : public CredentialStore {
public:
    bool Store(const hv::common::String&, const hv::common::String&) override { return false; }
    hv::common::String Lookup(const hv::common::String&) override { return hv::common::String(); }
    void Clear(const hv::common::String&) override {}
};

} // namespace launcher::controllers
