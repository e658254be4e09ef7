#pragma once
// Patch folders as a patch server publishes them, made from the files'
// contents: "latest.txt", and per version "NNNN/filelist.txt" (digest, size
// of the inflated file, path), its detached Ed25519 signature
// "filelist.txt.sig" over the folder name, a line feed and the list, and
// every file as "NNNN/<path>.z", one zlib stream. Signed with the test key
// whose public half the launcher carries. Nothing here comes from the code
// under test.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

struct PatchFile {
    std::string path;
    std::string bytes;
};

using PatchSeed = std::array<uint8_t, 32>;

// The private half of the launcher's patch signing key.
const PatchSeed& PatchTestSeed();

std::string Md5Hex(const std::string& bytes);
std::string ZlibCompress(const std::string& bytes);
// 64 raw bytes; empty on failure.
std::string SignEd25519(const PatchSeed& seed, const std::string& message);
// The 32-byte public key of a seed.
std::array<uint8_t, 32> PublicKeyOf(const PatchSeed& seed);
// "0007" for 7.
std::string PatchVersionFolder(uint32_t version);
// The list's rows for the files, in their order.
std::string PatchFileList(const std::vector<PatchFile>& files);

// Writes one version below root (made as needed); with latest, also
// "latest.txt" naming it. False when a file could not be written.
bool WritePatchVersion(const std::string& root, uint32_t version, const std::vector<PatchFile>& files,
                       bool latest = true, const PatchSeed& seed = PatchTestSeed());
// Writes bytes to root/relative, making folders.
bool WritePatchServerFile(const std::string& root, const std::string& relative, const std::string& bytes);

}  // namespace qeltest
