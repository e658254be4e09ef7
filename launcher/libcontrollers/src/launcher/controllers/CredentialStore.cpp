#include "launcher/controllers/CredentialStore.h"

#include <libsecret/secret.h>

#include <cstdlib>

#include "hv/common/Logger.h"

namespace launcher::controllers {

using hv::common::String;

namespace {

const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "net.corvane.GameLauncher.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

void Report(GError* error, const char* what)
{
    if (error != nullptr) {
        // The message names the store's fault, never the secret.
        HV_LOG_INFO << "Secret store: could not " << what << ": " << error->message;
        g_error_free(error);
    }
}

} // namespace

bool SecretServiceStore::IsAvailable()
{
    // Without a session bus libsecret would try to start one.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && bus[0] != 0;
}

bool SecretServiceStore::Store(const String& userName, const String& secret)
{
    if (!IsAvailable())
        return false;
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Corvane Game Launcher", secret.c_str(),
                                   nullptr, &error, "user", userName.c_str(), nullptr);
    Report(error, "keep the credential");
    return stored != FALSE;
}

String SecretServiceStore::Lookup(const String& userName)
{
    if (!IsAvailable())
        return String();
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "user", userName.c_str(), nullptr);
    Report(error, "read the credential");
    String result;
    if (found != nullptr) {
        result = String(found);
        secret_password_free(found);
    }
    return result;
}

void SecretServiceStore::Clear(const String& userName)
{
    if (!IsAvailable())
        return;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "user", userName.c_str(), nullptr);
    Report(error, "remove the credential");
}

} // namespace launcher::controllers
