#include "launcher/controllers/CredentialCipher.h"

#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "hv/common/Base64.h"
#include "hv/common/MachineIdentity.h"
#include "hv/common/Rijndael.h"

namespace launcher::controllers {

using hv::common::String;

CredentialCipher::CredentialCipher()
{
    char id[128];
    if (hv::common::GetMachineGuid(id, sizeof(id)))
        SetKey(id);
}

CredentialCipher::CredentialCipher(const char* machineId)
{
    SetKey(machineId);
}

void CredentialCipher::SetKey(const char* machineId)
{
    unsigned int size = 0;
    m_usable = machineId != nullptr && machineId[0] != 0 &&
               EVP_Digest(machineId, std::strlen(machineId), m_key, &size, EVP_sha256(), nullptr) == 1 &&
               size == sizeof(m_key);
}

String CredentialCipher::Encrypt(const String& plain) const
{
    if (!m_usable)
        return String();
    const std::string_view bytes = plain.Utf8View();
    // At least one block, so that the empty text has an encrypted form too.
    const size_t blocks = bytes.size() / kBlockBytes + 1;
    std::vector<uint8_t> buffer(blocks * kBlockBytes, 0);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    hv::common::Aes aes;
    aes.SetKey(256, 256);
    aes.ExpandEncryptionKey(m_key);
    aes.Encrypt(buffer.data(), buffer.data(), blocks, hv::common::Aes::kModeCbc);
    return hv::common::Base64::Encode(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(buffer.size()));
}

String CredentialCipher::Decrypt(const String& encoded) const
{
    if (!m_usable || encoded.IsEmpty())
        return String();
    const std::string_view text = encoded.Utf8View();
    std::vector<uint8_t> buffer(hv::common::Base64::DecodedSizeBound(text.size()));
    const size_t n = hv::common::Base64::DecodeBytes(text.data(), text.size(), buffer.data(), buffer.size());
    if (n == 0 || n % kBlockBytes != 0)
        return String();
    hv::common::Aes aes;
    aes.SetKey(256, 256);
    aes.ExpandDecryptionKey(m_key);
    aes.Decrypt(buffer.data(), buffer.data(), n / kBlockBytes, hv::common::Aes::kModeCbc);
    // A full last block has no zero: the text ends with the bytes.
    const void* zero = std::memchr(buffer.data(), 0, n);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - buffer.data()) : n;
    String plain;
    if (!plain.FromUtf8(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(length)))
        return String();
    return plain;
}

} // namespace launcher::controllers
