#include "launcher/controllers/LibsecretStore.h"

#include <libsecret/secret.h>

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

// Its front checks for the session bus before it makes one.
class LibsecretStore final : public CredentialStore {
public:
    bool Store(const String& userName, const String& secret) override;
    String Lookup(const String& userName) override;
    void Clear(const String& userName) override;
};

bool LibsecretStore::Store(const String& userName, const String& secret)
{
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Corvane Game Launcher", secret.c_str(),
                                   nullptr, &error, "user", userName.c_str(), nullptr);
    Report(error, "keep the credential");
    return stored != FALSE;
}

String LibsecretStore::Lookup(const String& userName)
{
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

void LibsecretStore::Clear(const String& userName)
{
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "user", userName.c_str(), nullptr);
    Report(error, "remove the credential");
}

CredentialStore* MakeLibsecretStore()
{
    return new LibsecretStore();
}

} // namespace

} // namespace launcher::controllers

extern "C" __attribute__((visibility("default"))) void QelRegisterSecretStore()
{
    launcher::controllers::SecretServiceStore::SetBackendMaker(&launcher::controllers::MakeLibsecretStore);
}
