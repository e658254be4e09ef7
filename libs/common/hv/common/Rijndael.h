#pragma once

// Rijndael block cipher with key and block lengths of 128, 192 or 256 bits
// in any combination (with 128-bit blocks it is AES), in ECB or CBC mode,
// without padding.

#include <cstddef>
#include <cstdint>

namespace hv::common {

class Aes {
public:
    enum Mode : int { kModeEcb = 0, kModeCbc = 1 };

    static constexpr int kMaxRoundKeyWords = 120;
    static constexpr size_t kMaxVectorBytes = 64;  // the starting vector must be shorter

    // Builds the lookup tables once per process (thread-safe). Throws
    // std::runtime_error "Tables failed to initialize" when the build fails;
    // a later call tries again. The key expansions call it themselves.
    static void InitTables();

    // Lengths in bits; anything but 128, 192 or 256 leaves Nb, Nk and Nr at
    // 0, and the next key expansion stops the process.
    void SetKey(int keyBits, int blockBits);

    // Key bytes: KeyBytes() of them.
    void ExpandEncryptionKey(const uint8_t* key);
    void ExpandDecryptionKey(const uint8_t* key);

    // `blocks` whole blocks of BlockBytes() each; input and output may be the
    // same buffer. A null vector counts as all zero. A bad mode, a vector of
    // kMaxVectorBytes or more, or a schedule of the other direction stops
    // the process.
    void Encrypt(const uint8_t* in, uint8_t* out, size_t blocks, int mode,
                 const uint8_t* vector = nullptr, size_t vectorBytes = 0) const;
    void Decrypt(const uint8_t* in, uint8_t* out, size_t blocks, int mode,
                 const uint8_t* vector = nullptr, size_t vectorBytes = 0) const;

    int BlockWords() const { return nb_; }
    int KeyWords() const { return nk_; }
    int Rounds() const { return nr_; }
    size_t BlockBytes() const { return 4 * static_cast<size_t>(nb_); }
    size_t KeyBytes() const { return 4 * static_cast<size_t>(nk_); }

private:
    enum class Schedule : uint8_t { None, Encryption, Decryption };

    void ExpandKey(const uint8_t* key);
    void Process(bool encrypting, const uint8_t* in, uint8_t* out, size_t blocks, int mode,
                 const uint8_t* vector, size_t vectorBytes) const;

    int32_t nb_ = 0;
    int32_t nk_ = 0;
    int32_t nr_ = 0;
    uint32_t roundKeys_[kMaxRoundKeyWords] = {};
    Schedule schedule_ = Schedule::None;
};

} // namespace hv::common
