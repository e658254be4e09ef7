/*
 * Turns files held in memory into the signed, compressed tree of one patch version.
 * WritePatchVersion drives the rest: the list is made from the raw bytes, signed together with the
 * folder name, and each file is compressed on its own. Everything reaches the disk through
 * WritePatchServerFile. The helpers share no changing state, so a test can also call them singly
 * and in any order.
 */
#include "testing/net/PatchFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <openssl/evp.h>
#include <zlib.h>

namespace qeltest {

const PatchSeed& PatchTestSeed()
{
    static const PatchSeed seed = {0x2a, 0xf7, 0xe4, 0x41, 0x9d, 0x88, 0xd1, 0x28, 0xd3, 0x53, 0xac,
                                   0xe5, 0xbf, 0x0e, 0x45, 0xf1, 0x52, 0xab, 0xdd, 0x62, 0x2d, 0x9c,
                                   0x41, 0xe4, 0xe4, 0xf5, 0x89, 0xcc, 0xa8, 0x80, 0x35, 0x10};
    return seed;
}

std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    // The high half of the byte comes first: 0x2a gives "2" (0x2a >> 4) and then "a" (0x2a & 15 is
    // 10). The 16 bytes of an MD5 make 32 characters.
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string ZlibCompress(const std::string& bytes)
{
    // compressBound gives the worst case. compress2 takes size as the room available and sets it
    // to the length used, so the resize below cuts off the unused tail. Even empty input makes a
    // stream of a few bytes, so an empty result means failure.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 6) != Z_OK)
        return std::string();
    out.resize(size);
    return out;
}

std::string SignEd25519(const PatchSeed& seed, const std::string& message)
{
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (key == nullptr)
        return std::string();
    std::string signature(64, '\0');
    size_t size = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The digest argument stays null because Ed25519 does its own hashing, and the message goes in
    // with one call because OpenSSL offers no piecewise signing for it. The chain stops at the
    // first failure, and both objects are freed either way.
    const bool ok = context != nullptr && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok && size == 64 ? signature : std::string();
}

std::array<uint8_t, 32> PublicKeyOf(const PatchSeed& seed)
{
    // Stays all zeros when the key cannot be made.
    std::array<uint8_t, 32> out{};
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    size_t size = out.size();
    if (key != nullptr)
        EVP_PKEY_get_raw_public_key(key, out.data(), &size);
    EVP_PKEY_free(key);
    return out;
}

std::string PatchVersionFolder(uint32_t version)
{
    char text[16];
    // Pads but never cuts: 7 gives "0007" and 12345 gives "12345". The longest uint32_t has 10
    // digits, which fits.
    std::snprintf(text, sizeof(text), "%04u", version);
    return text;
}

std::string PatchFileList(const std::vector<PatchFile>& files)
{
    std::string list;
    // Digest and size describe the raw bytes, not the .z stream: a.txt holding "abc" gets its 32
    // hex digits, then 3, then a.txt.
    for (const PatchFile& file : files)
        list += Md5Hex(file.bytes) + " " + std::to_string(file.bytes.size()) + " " + file.path + "\n";
    return list;
}

bool WritePatchServerFile(const std::string& root, const std::string& relative, const std::string& bytes)
{
    const std::filesystem::path path = std::filesystem::path(root) / relative;
    std::error_code error;
    // The error is not looked at here: without the folder the file below cannot be opened, and the
    // function returns false.
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the answer brings out write errors that buffering would still hide.
    return static_cast<bool>(out.flush());
}

bool WritePatchVersion(const std::string& root, uint32_t version, const std::vector<PatchFile>& files, bool latest,
                       const PatchSeed& seed)
{
    // For version 7 the signed text is "0007", a line feed and the list, so the signature does not
    // fit the same list under another version.
    const std::string folder = PatchVersionFolder(version);
    const std::string list = PatchFileList(files);
    bool ok = WritePatchServerFile(root, folder + "/filelist.txt", list) &&
              WritePatchServerFile(root, folder + "/filelist.txt.sig", SignEd25519(seed, folder + "\n" + list));
    for (const PatchFile& file : files)
        ok = ok && WritePatchServerFile(root, folder + "/" + file.path + ".z", ZlibCompress(file.bytes));
    // Comes last, and only when everything before it was written, so that latest.txt does not name
    // a version that failed halfway. The number is not padded here: "7", not "0007".
    if (latest)
        ok = ok && WritePatchServerFile(root, "latest.txt", std::to_string(version) + "\n");
    return ok;
}

}  // namespace qeltest
