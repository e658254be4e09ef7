#include "hv/common/Rijndael.h"

#include "hv/common/Assert.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace hv::common {

namespace {

// Round constants needed by the longest schedule: 120 words at 4 key words.
constexpr int kRoundConstants = Aes::kMaxRoundKeyWords / 4 + 1;

struct Tables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    uint32_t roundConstant[kRoundConstants];  // number n at index n; 0 unused
    // Column of SubBytes + MixColumns (and of the inverse) for each input
    // row; the last round has no column mixing.
    uint32_t encrypt[4][256];
    uint32_t decrypt[4][256];
    uint32_t encryptLast[4][256];
    uint32_t decryptLast[4][256];
};

Tables g_tables;
std::atomic<bool> g_tablesReady{false};
std::mutex g_tablesBuildLock;

uint8_t Multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1)
            product ^= a;
        a = static_cast<uint8_t>((a & 0x80) ? (a << 1) ^ 0x1B : a << 1);
        b >>= 1;
    }
    return product;
}

uint8_t RotateByte(uint8_t value, int bits)
{
    return static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}

uint32_t RotateWord(uint32_t value, int bits)
{
    return bits == 0 ? value : (value << bits) | (value >> (32 - bits));
}

// Column with the given four row bytes, row 0 in the low bits.
uint32_t Column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3)
{
    return uint32_t(r0) | uint32_t(r1) << 8 | uint32_t(r2) << 16 | uint32_t(r3) << 24;
}

bool BuildTables(Tables& t)
{
    HV_ASSERT(Multiply(0x57, 0x13) == 0xFE);
    HV_ASSERT(Multiply(0x01, 0x01) == 0x01);
    HV_ASSERT(Multiply(0xFF, 0x55) == 0xF8);

    uint8_t inverse[256] = {};
    for (int x = 1; x < 256; ++x) {
        for (int y = 1; y < 256; ++y) {
            if (Multiply(uint8_t(x), uint8_t(y)) == 1) {
                inverse[x] = uint8_t(y);
                break;
            }
        }
    }

    for (int x = 0; x < 256; ++x) {
        const uint8_t b = inverse[x];
        const uint8_t s = b ^ RotateByte(b, 1) ^ RotateByte(b, 2) ^ RotateByte(b, 3)
            ^ RotateByte(b, 4) ^ 0x63;
        t.sbox[x] = s;
        t.inverseSbox[s] = uint8_t(x);
    }

    t.roundConstant[0] = 0;
    uint8_t rc = 1;
    for (int n = 1; n < kRoundConstants; ++n) {
        t.roundConstant[n] = rc;
        rc = Multiply(rc, 2);
    }

    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.sbox[x];
        const uint8_t v = t.inverseSbox[x];
        const uint32_t mix = Column(Multiply(s, 2), s, s, Multiply(s, 3));
        const uint32_t unmix
            = Column(Multiply(v, 14), Multiply(v, 9), Multiply(v, 13), Multiply(v, 11));
        for (int row = 0; row < 4; ++row) {
            t.encrypt[row][x] = RotateWord(mix, 8 * row);
            t.decrypt[row][x] = RotateWord(unmix, 8 * row);
            t.encryptLast[row][x] = uint32_t(s) << (8 * row);
            t.decryptLast[row][x] = uint32_t(v) << (8 * row);
        }
    }

    // The S-box must be a permutation with the known image of 0.
    if (t.sbox[0] != 0x63)
        return false;
    for (int x = 0; x < 256; ++x) {
        if (t.inverseSbox[t.sbox[x]] != x)
            return false;
    }
    return true;
}

uint32_t Load(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store(uint32_t w, uint8_t* p)
{
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

uint32_t SubWord(uint32_t w)
{
    const uint8_t* s = g_tables.sbox;
    return Column(s[w & 0xFF], s[(w >> 8) & 0xFF], s[(w >> 16) & 0xFF], s[w >> 24]);
}

uint32_t InverseMixColumn(uint32_t w)
{
    // The decryption tables hold InvMixColumns of InvSubBytes; going through
    // the S-box first cancels the substitution.
    const Tables& t = g_tables;
    return t.decrypt[0][t.sbox[w & 0xFF]] ^ t.decrypt[1][t.sbox[(w >> 8) & 0xFF]]
        ^ t.decrypt[2][t.sbox[(w >> 16) & 0xFF]] ^ t.decrypt[3][t.sbox[w >> 24]];
}

// ShiftRows offsets of rows 1 to 3: Rijndael uses 1, 3, 4 for eight columns.
template <int Nb> constexpr int kShift1 = 1;
template <int Nb> constexpr int kShift2 = Nb == 8 ? 3 : 2;
template <int Nb> constexpr int kShift3 = Nb == 8 ? 4 : 3;

// One block through the cipher (or, with Inverse, the equivalent inverse
// cipher and a decryption schedule).
template <int Nb, bool Inverse>
void CipherBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out)
{
    const Tables& t = g_tables;
    const auto& full = Inverse ? t.decrypt : t.encrypt;
    const auto& last = Inverse ? t.decryptLast : t.encryptLast;
    // Rows move left when enciphering and right when deciphering.
    constexpr int s1 = Inverse ? Nb - kShift1<Nb> : kShift1<Nb>;
    constexpr int s2 = Inverse ? Nb - kShift2<Nb> : kShift2<Nb>;
    constexpr int s3 = Inverse ? Nb - kShift3<Nb> : kShift3<Nb>;

    uint32_t s[Nb];
    uint32_t n[Nb];
    for (int j = 0; j < Nb; ++j)
        s[j] = Load(in + 4 * j) ^ rk[j];
    for (int r = 1; r < rounds; ++r) {
        rk += Nb;
        for (int j = 0; j < Nb; ++j) {
            n[j] = full[0][s[j] & 0xFF] ^ full[1][(s[(j + s1) % Nb] >> 8) & 0xFF]
                ^ full[2][(s[(j + s2) % Nb] >> 16) & 0xFF] ^ full[3][s[(j + s3) % Nb] >> 24]
                ^ rk[j];
        }
        std::memcpy(s, n, sizeof s);
    }
    rk += Nb;
    for (int j = 0; j < Nb; ++j) {
        const uint32_t w = last[0][s[j] & 0xFF] ^ last[1][(s[(j + s1) % Nb] >> 8) & 0xFF]
            ^ last[2][(s[(j + s2) % Nb] >> 16) & 0xFF] ^ last[3][s[(j + s3) % Nb] >> 24] ^ rk[j];
        Store(w, out + 4 * j);
    }
}

using BlockFunction = void (*)(const uint32_t*, int, const uint8_t*, uint8_t*);

template <bool Inverse>
BlockFunction BlockFunctionFor(int nb)
{
    return nb == 4   ? CipherBlock<4, Inverse>
        : nb == 6 ? CipherBlock<6, Inverse>
                  : CipherBlock<8, Inverse>;
}

int WordsOf(int bits)
{
    return (bits == 128 || bits == 192 || bits == 256) ? bits / 32 : 0;
}

} // namespace

void Aes::InitTables()
{
    if (g_tablesReady.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(g_tablesBuildLock);
    if (g_tablesReady.load(std::memory_order_relaxed))
        return;
    if (!BuildTables(g_tables))
        throw std::runtime_error("Tables failed to initialize");
    g_tablesReady.store(true, std::memory_order_release);
}

void Aes::SetKey(int keyBits, int blockBits)
{
    const int nk = WordsOf(keyBits);
    const int nb = WordsOf(blockBits);
    schedule_ = Schedule::None;
    if (nk == 0 || nb == 0) {
        nk_ = nb_ = nr_ = 0;
        return;
    }
    nk_ = nk;
    nb_ = nb;
    nr_ = (nk > nb ? nk : nb) + 6;
}

void Aes::ExpandKey(const uint8_t* key)
{
    HV_ASSERT(nk_ != 0);
    HV_ASSERT(key != nullptr);
    InitTables();
    const int total = (nr_ + 1) * nb_;
    for (int i = 0; i < nk_; ++i)
        roundKeys_[i] = Load(key + 4 * i);
    for (int i = nk_; i < total; ++i) {
        uint32_t w = roundKeys_[i - 1];
        if (i % nk_ == 0)
            w = SubWord(RotateWord(w, 24)) ^ g_tables.roundConstant[i / nk_];
        else if (nk_ > 6 && i % nk_ == 4)
            w = SubWord(w);
        roundKeys_[i] = roundKeys_[i - nk_] ^ w;
    }
}

void Aes::ExpandEncryptionKey(const uint8_t* key)
{
    ExpandKey(key);
    schedule_ = Schedule::Encryption;
}

void Aes::ExpandDecryptionKey(const uint8_t* key)
{
    ExpandKey(key);
    for (int i = nb_; i < nr_ * nb_; ++i)
        roundKeys_[i] = InverseMixColumn(roundKeys_[i]);
    for (int r = 0; r < nr_ - r; ++r) {
        for (int j = 0; j < nb_; ++j) {
            const uint32_t w = roundKeys_[r * nb_ + j];
            roundKeys_[r * nb_ + j] = roundKeys_[(nr_ - r) * nb_ + j];
            roundKeys_[(nr_ - r) * nb_ + j] = w;
        }
    }
    schedule_ = Schedule::Decryption;
}

void Aes::Encrypt(const uint8_t* in, uint8_t* out, size_t blocks, int mode,
                  const uint8_t* vector, size_t vectorBytes) const
{
    Process(true, in, out, blocks, mode, vector, vectorBytes);
}

void Aes::Decrypt(const uint8_t* in, uint8_t* out, size_t blocks, int mode,
                  const uint8_t* vector, size_t vectorBytes) const
{
    Process(false, in, out, blocks, mode, vector, vectorBytes);
}

void Aes::Process(bool encrypting, const uint8_t* in, uint8_t* out, size_t blocks, int mode,
                  const uint8_t* vector, size_t vectorBytes) const
{
    HV_ASSERT(mode == kModeEcb || mode == kModeCbc);
    HV_ASSERT(vectorBytes < kMaxVectorBytes);
    // Running one direction with the other's schedule gives garbage.
    HV_ASSERT(schedule_ == (encrypting ? Schedule::Encryption : Schedule::Decryption));

    const BlockFunction cipher
        = encrypting ? BlockFunctionFor<false>(nb_) : BlockFunctionFor<true>(nb_);
    const size_t size = BlockBytes();
    uint8_t chain[kMaxVectorBytes] = {};
    if (mode == kModeCbc && vector != nullptr)
        std::memcpy(chain, vector, vectorBytes);
    uint8_t block[kMaxVectorBytes];
    for (size_t b = 0; b < blocks; ++b) {
        const uint8_t* source = in + b * size;
        uint8_t* target = out + b * size;
        if (mode == kModeEcb) {
            cipher(roundKeys_, nr_, source, target);
        } else if (encrypting) {
            for (size_t i = 0; i < size; ++i)
                block[i] = source[i] ^ chain[i];
            cipher(roundKeys_, nr_, block, target);
            std::memcpy(chain, target, size);
        } else {
            // Keep the ciphertext: in-place decryption overwrites it.
            std::memcpy(block, source, size);
            cipher(roundKeys_, nr_, block, target);
            for (size_t i = 0; i < size; ++i)
                target[i] ^= chain[i];
            std::memcpy(chain, block, size);
        }
    }
}

} // namespace hv::common
