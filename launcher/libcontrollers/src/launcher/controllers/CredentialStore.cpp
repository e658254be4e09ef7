#include "launcher/controllers/CredentialStore.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace launcher::controllers {

using hv::common::String;

namespace {

std::atomic<SecretServiceStore::BackendMaker> s_maker{nullptr};
std::atomic<void (*)()> s_loader{nullptr};
// The loader runs once per process, even when it brings no backend: a
// missing module is not looked for again at every sign-in.
std::mutex s_loadMutex;
bool s_loaderRan = false;
// Stores may be used from the session's workers.
std::mutex s_backendMutex;

} // namespace

void SecretServiceStore::SetBackendMaker(BackendMaker maker)
{
    s_maker.store(maker);
}

void SecretServiceStore::SetBackendLoader(void (*loader)())
{
    const std::lock_guard<std::mutex> lock(s_loadMutex);
    s_loader.store(loader);
    s_loaderRan = false;
}

SecretServiceStore::~SecretServiceStore()
{
    delete m_backend;
}

bool SecretServiceStore::IsAvailable()
{
    // Without a session bus libsecret would try to start one.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && bus[0] != 0;
}

CredentialStore* SecretServiceStore::Backend()
{
    if (!IsAvailable())
        return nullptr;
    const std::lock_guard<std::mutex> lock(s_backendMutex);
    if (m_backend != nullptr)
        return m_backend;
    if (s_maker.load() == nullptr) {
        const std::lock_guard<std::mutex> loadLock(s_loadMutex);
        void (*loader)() = s_loader.load();
        if (!s_loaderRan && loader != nullptr) {
            s_loaderRan = true;
            loader();
        }
    }
    const BackendMaker maker = s_maker.load();
    if (maker != nullptr)
        m_backend = maker();
    return m_backend;
}

bool SecretServiceStore::Store(const String& userName, const String& secret)
{
    CredentialStore* backend = Backend();
    return backend != nullptr && backend->Store(userName, secret);
}

String SecretServiceStore::Lookup(const String& userName)
{
    CredentialStore* backend = Backend();
    return backend != nullptr ? backend->Lookup(userName) : String();
}

void SecretServiceStore::Clear(const String& userName)
{
    if (CredentialStore* backend = Backend())
        backend->Clear(userName);
}

} // namespace launcher::controllers
