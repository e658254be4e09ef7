#pragma once

#include <array>
#include <functional>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace launcher::controllers {

using OldKeyMaterial = std::array<unsigned char, 32>;

class Configuration;
class CredentialStore;
class Session;

// Signs in once with a password and keeps the session's token (the
// profile's sign-in); true when it did.
using MigrationSignIn = std::function<bool(const hv::common::String& userName, const hv::common::String& password)>;

// An earlier launcher's "Settings.ini" and the game's old savegame folder,
// taken over once.

// Carries the proxy, the savegame choice and the remembered log-in over and
// deletes the file, so that it runs at most once.
void MigrateOldSettings(const hv::common::String& iniPath, hv::common::SharedPtr<Configuration> configuration,
                        hv::common::SharedPtr<Session> session, hv::common::SharedPtr<CredentialStore> credentials,
                        const MigrationSignIn& signIn = MigrationSignIn());

// Fills an empty remembered log-in from the file. The old password is
// decrypted once and used for one sign-in, which keeps a session token in
// the credential store; without a sign-in (none given, or it failed) the
// password stays in the session's memory for the first sign-in of this run.
// The store never receives it, and nothing is encrypted again.
void MigrateRememberedCredentials(hv::common::SharedPtr<Configuration> configuration,
                                  hv::common::SharedPtr<Session> session,
                                  hv::common::SharedPtr<CredentialStore> credentials,
                                  const hv::common::String& iniPath,
                                  const MigrationSignIn& signIn = MigrationSignIn());

// Copies the old folder to the backup folder; true when the copy is whole.
bool BackupSavegames(const hv::common::String& oldFolder, const hv::common::String& backupFolder);

// Moves the old folder's tree to the new folder. The copy is made beside the
// new folder and renamed into place only when whole, so a failed attempt
// leaves nothing that blocks the next one.
void MigrateSavegames(const hv::common::String& oldFolder, const hv::common::String& newFolder);

// One value of an INI file ("[section]", "key=value" lines; names compared
// without letter case), at most 255 bytes as the earlier program read them.
// False when the file, section or key is missing.
bool ReadIniValue(const hv::common::String& path, const char* section, const char* key, hv::common::String& value);

// The earlier program's password protection: RC2 in CBC mode with a zero
// vector and block padding, under the 128-bit MD5 digest of its 32 bytes of
// key material, over the Base64 text; the plain bytes are UTF-16LE. Empty
// when the text does not decrypt.
hv::common::String DecryptOldPassword(const hv::common::String& base64, const OldKeyMaterial& keyMaterial);
// The key material from its file: 64 hex digits, blanks around them allowed.
bool ReadOldKeyMaterial(const hv::common::String& path, OldKeyMaterial& keyMaterial);

} // namespace launcher::controllers
