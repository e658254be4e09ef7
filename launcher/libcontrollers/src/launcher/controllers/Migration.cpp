#include "launcher/controllers/Migration.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <strings.h>

#include <fstream>
#include <iterator>
#include <string>

#include "hv/common/Base64.h"
#include "hv/common/Hex.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Logger.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/ConfigNodes.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

using hv::common::File;
using hv::common::String;

namespace {

constexpr size_t kMaxIniValue = 255;

constexpr size_t kOldPasswordBuffer = 256;

std::string Trimmed(const std::string& text, const char* blanks = " \t\r")
{
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const char* b)
{
    return ::strcasecmp(a.c_str(), b) == 0;
}

String WithoutClosingSlash(const String& folder)
{
    return folder.EndsWith(String("/")) ? folder.Substring(0, folder.Length() - 1) : folder;
}

// Copies the tree beside the target and renames it into place when whole,
// so that a failed copy leaves no target that would stop the next attempt.
bool CopyTreeWhole(const String& source, const String& target)
{
    File::CreateDirectory(WithoutClosingSlash(target), true);
    const String partial = WithoutClosingSlash(target) + ".partial/";
    if (File::Exists(partial))
        File::DeleteDirectory(partial);
    if (File::CopyDirectory(source, partial) &&
        File::Move(WithoutClosingSlash(partial), WithoutClosingSlash(target), false))
        return true;
    if (File::Exists(partial))
        File::DeleteDirectory(partial);
    return false;
}

} // namespace

bool ReadIniValue(const String& path, const char* section, const char* key, String& value)
{
    std::ifstream in;
    File::OpenForReading(path, in, File::kBinary);
    if (!in.is_open())
        return false;
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            inSection = close != std::string::npos && SameName(Trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos || !SameName(Trimmed(line.substr(0, equals)), key))
            continue;
        std::string text = Trimmed(line.substr(equals + 1));
        if (text.size() > kMaxIniValue)
            text.resize(kMaxIniValue);
        // Text the earlier program wrote in another encoding reads as empty.
        value = String(text);
        return true;
    }
    return false;
}

void MigrateOldSettings(const String& iniPath, hv::common::SharedPtr<Configuration> configuration,
                        hv::common::SharedPtr<Session> session, hv::common::SharedPtr<CredentialStore> credentials,
                        const MigrationSignIn& signIn)
{
    if (!File::Exists(iniPath))
        return;
    String text;
    const bool forced = ReadIniValue(iniPath, "ProxySettings", "OverrideProxySettings", text) && !text.IsEmpty() &&
                        text != String("0");
    String proxyHost;
    ReadIniValue(iniPath, "ProxySettings", "ProxyHost", proxyHost);
    if (!proxyHost.IsEmpty()) {
        HV_LOG_DEBUG << "Migrating old proxysetting: " << proxyHost;
        hv::common::HybridArray<String> parts;
        proxyHost.Split(':', parts);
        if (parts.Count() == 2) {
            configuration->SetProxy(forced ? Configuration::kProxyForced : Configuration::kProxyAutomatic, parts.At(0),
                                    parts.At(1).ToUInt16());
        } else {
            HV_LOG_DEBUG << "Bad proxy in old proxy setting: " << proxyHost;
        }
    }
    String saveOnline("true");
    ReadIniValue(iniPath, "Settings", "SaveOnline", saveOnline);
    session->SetSyncSavegames(saveOnline == String("true"));

    MigrateRememberedCredentials(configuration, session, credentials, iniPath, signIn);

    HV_LOG_INFO << "Removing the old settings file";
    File::Delete(iniPath);
}

bool ReadOldKeyMaterial(const String& path, OldKeyMaterial& keyMaterial)
{
    std::ifstream in(path.ToStdString(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return false;
    text = Trimmed(text, " \t\r\n");
    return hv::common::FromHex(text, keyMaterial.data(), keyMaterial.size());
}

String DecryptOldPassword(const String& base64, const OldKeyMaterial& keyMaterial)
{
    const std::string_view text = base64.Utf8View();
    unsigned char buffer[kOldPasswordBuffer];
    const size_t n = hv::common::Base64::DecodeBytes(text.data(), text.size(), buffer, sizeof(buffer));
    if (n == 0 || n >= sizeof(buffer))
        return String();

    unsigned char key[EVP_MAX_MD_SIZE];
    unsigned int keySize = 0;
    if (EVP_Digest(keyMaterial.data(), keyMaterial.size(), key, &keySize, EVP_md5(), nullptr) != 1)
        return String();

    // RC2 lives in OpenSSL's legacy provider, loaded into a context of our
    // own so that the process's defaults stay as they are.
    String plain;
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy = context != nullptr ? OSSL_PROVIDER_load(context, "legacy") : nullptr;
    OSSL_PROVIDER* base = context != nullptr ? OSSL_PROVIDER_load(context, "default") : nullptr;
    EVP_CIPHER* cipher = legacy != nullptr ? EVP_CIPHER_fetch(context, "RC2-CBC", nullptr) : nullptr;
    EVP_CIPHER_CTX* ctx = cipher != nullptr ? EVP_CIPHER_CTX_new() : nullptr;
    unsigned char out[kOldPasswordBuffer + 16];
    int first = 0;
    int last = 0;
    const unsigned char zeroVector[8] = {};
    if (ctx != nullptr && EVP_DecryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keySize)) == 1 &&
        EVP_DecryptInit_ex2(ctx, nullptr, key, zeroVector, nullptr) == 1 &&
        EVP_DecryptUpdate(ctx, out, &first, buffer, static_cast<int>(n)) == 1 &&
        EVP_DecryptFinal_ex(ctx, out + first, &last) == 1) {
        plain = FromUtf16Le(out, static_cast<size_t>(first + last) / 2);
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    if (base != nullptr)
        OSSL_PROVIDER_unload(base);
    if (legacy != nullptr)
        OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(context);
    OPENSSL_cleanse(out, sizeof(out));
    return plain;
}

void MigrateRememberedCredentials(hv::common::SharedPtr<Configuration> configuration,
                                  hv::common::SharedPtr<Session> session,
                                  hv::common::SharedPtr<CredentialStore> credentials, const String& iniPath,
                                  const MigrationSignIn& signIn)
{
    OldKeyMaterial keyMaterial{};
    if (!ReadOldKeyMaterial(configuration->oldSettingsKeyPath, keyMaterial)) {
        HV_LOG_ERROR << "Cannot read the old settings key from " << configuration->oldSettingsKeyPath
                       << ", the remembered log-in is not taken over";
        return;
    }
    String userName;
    if (!ReadIniValue(iniPath, "Settings", "Username", userName)) {
        HV_LOG_DEBUG << "Failed to read username, bailing";
        return;
    }
    String encrypted;
    if (!ReadIniValue(iniPath, "Settings", "Password", encrypted)) {
        HV_LOG_DEBUG << "Failed to read password, bailing";
        return;
    }
    const String password = DecryptOldPassword(encrypted, keyMaterial);
    OPENSSL_cleanse(keyMaterial.data(), keyMaterial.size());
    if (userName.IsEmpty() || password.IsEmpty())
        return;
    Session::UserInfo user = session->GetUserInfo();
    if (user.rememberMe && !user.userName.IsEmpty() && user.password.IsEmpty() && user.rememberedToken.IsEmpty()) {
        // The program reads the settings' token after its first window;
        // this is its first use.
        user.rememberedToken = credentials->Lookup(user.userName);
        session->SetUserInfo(user);
    }
    if (!user.userName.IsEmpty() && (!user.password.IsEmpty() || !user.rememberedToken.IsEmpty()))
        return;  // the current settings file's remembered log-in wins
    if (signIn && signIn(userName, password)) {
        HV_LOG_INFO << "The earlier launcher's log-in of " << userName << " is now a session token";
        return;
    }
    user = session->GetUserInfo();
    user.userName = userName;
    user.password = password;
    user.rememberMe = true;
    // The credential store is not told: what it keeps is a token, which the
    // first sign-in with this password gives.
    session->SetUserInfo(user);
}

bool BackupSavegames(const String& oldFolder, const String& backupFolder)
{
    if (!File::Exists(oldFolder)) {
        HV_LOG_DEBUG << "Won't backup savegames for migration, oldPath does not exist";
        return false;
    }
    if (File::Exists(backupFolder)) {
        HV_LOG_DEBUG << "Won't backup savegames for migration, backupPath already exist";
        return false;
    }
    HV_LOG_INFO << "Backing up savegames from " << oldFolder << " to " << backupFolder;
    return CopyTreeWhole(oldFolder, backupFolder);
}

void MigrateSavegames(const String& oldFolder, const String& newFolder)
{
    if (!File::Exists(oldFolder)) {
        HV_LOG_DEBUG << "Won't migrate savegames, oldPath does not exist";
        return;
    }
    if (File::Exists(newFolder)) {
        HV_LOG_DEBUG << "Won't migrate savegames, newPath already exist";
        return;
    }
    HV_LOG_INFO << "Migrating savegames from " << oldFolder << " to " << newFolder;
    if (CopyTreeWhole(oldFolder, newFolder))
        File::DeleteDirectory(oldFolder);
}

} // namespace launcher::controllers
