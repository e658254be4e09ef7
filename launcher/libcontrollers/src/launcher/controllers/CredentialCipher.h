#pragma once

#include <cstdint>

#include "hv/common/String.h"

namespace launcher::controllers {

// The session's password cipher: Rijndael with 32-byte blocks in CBC mode
// under a key built from the machine's identifier, as Base64 text. Whoever
// can read the identifier can undo it, so its output is never stored by
// the launcher; it reads what an older settings file holds.
//
// Texts of any length: the bytes are padded with zeros to whole blocks.
class CredentialCipher {
public:
    static constexpr size_t kBlockBytes = 32;

    // Key from this machine's identifier; unusable (every call gives the
    // empty text) when it cannot be read.
    CredentialCipher();
    // Key from the given identifier text.
    explicit CredentialCipher(const char* machineId);

    hv::common::String Encrypt(const hv::common::String& plain) const;
    // The text before the first zero byte; empty for a text that did not
    // come from Encrypt on this machine (or is not UTF-8).
    hv::common::String Decrypt(const hv::common::String& encoded) const;

private:
    void SetKey(const char* machineId);

    bool m_usable = false;
    uint8_t m_key[32] = {};
};

} // namespace launcher::controllers
