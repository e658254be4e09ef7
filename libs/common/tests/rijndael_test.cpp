// Rijndael: FIPS-197 and SP 800-38A vectors for 128-bit blocks, libcrypto's
// AES as a second opinion, and for the larger blocks a plain textbook model
// of the cipher (state matrix, log tables, no lookup tables).

#include "hex_util.h"

#include "hv/common/Rijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace hv::common {
namespace {

using testing::FromHex;
using testing::ToHex;
using Bytes = std::vector<uint8_t>;

// ---- textbook model: FIPS-197 section 5 generalised to Nb columns ----
class TextbookRijndael {
public:
    // Builds the tables and all round keys for a key of 16, 24 or 32 bytes and blocks of nb
    // columns of four bytes. The longer of key and block sets the number of rounds: 4 key words
    // with 8 columns give 8 + 6 = 14.
    TextbookRijndael(const Bytes& key, int nb)
        : nb_(nb)
        , nk_(int(key.size()) / 4)
        , nr_(std::max(nk_, nb_) + 6)
    {
        // Powers of the generator 3 give multiplication by logarithms.
        uint8_t x = 1;
        // x ^ XTime(x) is x times 3, so exp_ runs 1, 3, 5, 15 and on through all 255 nonzero
        // bytes, with log_ as its reverse. Zero has no logarithm; log_[0] just keeps its initial
        // 0.
        for (int i = 0; i < 255; ++i) {
            exp_[i] = x;
            log_[x] = uint8_t(i);
            x = uint8_t(x ^ XTime(x));
        }
        for (int a = 0; a < 256; ++a) {
            // The inverse of 3^n is 3^(255 - n). For a = 1 the logarithm is 0, and the remainder
            // turns 255 back into index 0. Zero has no inverse and is mapped to zero.
            const uint8_t inv = a == 0 ? 0 : exp_[(255 - log_[a]) % 255];
            uint8_t s = 0;
            for (int bit = 0; bit < 8; ++bit) {
                // Each output bit is the exclusive or of five bits of the inverse and one bit of
                // 0x63. For a = 0 only the constant is left, so sbox_[0] is 0x63.
                const int b = ((inv >> bit) ^ (inv >> ((bit + 4) % 8)) ^ (inv >> ((bit + 5) % 8))
                               ^ (inv >> ((bit + 6) % 8)) ^ (inv >> ((bit + 7) % 8)) ^ (0x63 >> bit))
                    & 1;
                s |= uint8_t(b << bit);
            }
            sbox_[a] = s;
            inverse_[s] = uint8_t(a);
        }
        // Key expansion on byte words.
        words_.assign(size_t((nr_ + 1) * nb_), {0, 0, 0, 0});
        for (int i = 0; i < nk_; ++i)
            for (int r = 0; r < 4; ++r)
                words_[i][r] = key[size_t(4 * i + r)];
        uint8_t rcon = 1;
        // A new word is the one nk_ places back combined with the word just before it. The first
        // nk_ words are the key itself, so the loop starts behind them.
        for (int i = nk_; i < (nr_ + 1) * nb_; ++i) {
            std::array<uint8_t, 4> t = words_[size_t(i - 1)];
            if (i % nk_ == 0) {
                // Turns the word by one byte, substitutes each byte and adds the round constant to
                // the first. The old t is read completely before it is replaced.
                t = {uint8_t(sbox_[t[1]] ^ rcon), sbox_[t[2]], sbox_[t[3]], sbox_[t[0]]};
                // Doubled in the field and not looked up, because large blocks need many
                // constants: a 128-bit key with 256-bit blocks has 15 * 8 = 120 words and passes
                // here 29 times.
                rcon = XTime(rcon);
            } else if (nk_ > 6 && i % nk_ == 4) {
                // Reached only with 256-bit keys, halfway between two turned words: i = 12, 20, 28
                // and so on.
                for (uint8_t& b : t)
                    b = sbox_[b];
            }
            for (int r = 0; r < 4; ++r)
                words_[size_t(i)][r] = uint8_t(words_[size_t(i - nk_)][r] ^ t[r]);
        }
    }

    Bytes EncryptBlock(const Bytes& in) const
    {
        State s = Load(in);
        // One key is added before the first round, which is why there are nr_ + 1 round keys.
        AddRoundKey(s, 0);
        for (int round = 1; round <= nr_; ++round) {
            for (auto& row : s)
                for (uint8_t& b : row)
                    b = sbox_[b];
            ShiftRows(s, +1);
            // The last round leaves out the column mixing; DecryptBlock skips it at the matching
            // place.
            if (round != nr_)
                MixColumns(s, {2, 3, 1, 1});
            AddRoundKey(s, round);
        }
        return Store(s);
    }

    Bytes DecryptBlock(const Bytes& in) const
    {
        State s = Load(in);
        AddRoundKey(s, nr_);
        // Walks back through the round keys. The key has to be added before the columns are
        // unmixed, since the same untransformed round keys serve both directions.
        for (int round = nr_ - 1; round >= 0; --round) {
            ShiftRows(s, -1);
            for (auto& row : s)
                for (uint8_t& b : row)
                    b = inverse_[b];
            AddRoundKey(s, round);
            // Key 0 was added before any mixing took place, so nothing is left to undo after it.
            if (round != 0)
                MixColumns(s, {14, 11, 13, 9});
        }
        return Store(s);
    }

    // chain is taken by value because it changes: first it is the vector, then each ciphertext
    // block in turn. The plaintext must be a whole number of blocks, as each slice takes a full
    // one.
    Bytes EncryptCbc(const Bytes& plain, Bytes chain) const
    {
        const size_t size = size_t(4 * nb_);
        // Pads a short vector with zeros to a full block.
        chain.resize(size);
        Bytes out;
        for (size_t at = 0; at < plain.size(); at += size) {
            Bytes block(plain.begin() + long(at), plain.begin() + long(at + size));
            for (size_t i = 0; i < size; ++i)
                block[i] ^= chain[i];
            chain = EncryptBlock(block);
            out.insert(out.end(), chain.begin(), chain.end());
        }
        return out;
    }

private:
    using State = std::vector<std::vector<uint8_t>>;  // [row][column]

    // Multiplies by 2 in the field of AES. A bit shifted out at the top is made up for by 0x1B:
    // 0x80 becomes 0x100, the cast cuts that off, and 0x1B is left.
    static uint8_t XTime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

    uint8_t Mul(uint8_t a, uint8_t b) const
    {
        // Multiplies by adding logarithms modulo 255: 3 times 3 gives 1 + 1 = 2, and exp_[2] is 5.
        // Zero has to be tested first because it has no logarithm.
        return (a == 0 || b == 0) ? 0 : exp_[(log_[a] + log_[b]) % 255];
    }

    // Fills the state column by column, so byte 5 lands in row 1 of column 1. Store reads it out
    // in the same order.
    State Load(const Bytes& in) const
    {
        State s(4, std::vector<uint8_t>(size_t(nb_)));
        for (int k = 0; k < 4 * nb_; ++k)
            s[size_t(k % 4)][size_t(k / 4)] = in[size_t(k)];
        return s;
    }

    Bytes Store(const State& s) const
    {
        Bytes out(size_t(4 * nb_));
        for (int k = 0; k < 4 * nb_; ++k)
            out[size_t(k)] = s[size_t(k % 4)][size_t(k / 4)];
        return out;
    }

    void AddRoundKey(State& s, int round) const
    {
        // Round keys lie one after another in words_, nb_ words each, one word per column.
        for (int c = 0; c < nb_; ++c)
            for (int r = 0; r < 4; ++r)
                s[size_t(r)][size_t(c)] ^= words_[size_t(round * nb_ + c)][size_t(r)];
    }

    // Turns row r by its offset, to the left for direction +1 and back again for -1. Row 0 never
    // moves, so the loop starts at 1.
    void ShiftRows(State& s, int direction) const
    {
        // One line each for 4, 6 and 8 columns, chosen by (nb_ - 4) / 2. Only the widest block
        // differs, with rows 2 and 3 moved by 3 and 4.
        const int offsets[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3, 4}};
        const int* shift = offsets[(nb_ - 4) / 2];
        for (int r = 1; r < 4; ++r) {
            std::vector<uint8_t> row = s[size_t(r)];
            // The remainder is taken twice because it can be negative: column 0 with shift 1,
            // direction -1 and four columns gives -1, then 3. Reading from the copy in row keeps
            // bytes already moved from being used again.
            for (int c = 0; c < nb_; ++c)
                s[size_t(r)][size_t(c)] = row[size_t(((c + direction * shift[r]) % nb_ + nb_) % nb_)];
        }
    }

    // m is the first row of the matrix, and each further row is the one above turned right by one
    // place. For {2, 3, 1, 1} row 1 is 1, 2, 3, 1: its first factor has index (0 - 1 + 4) % 4 = 3.
    void MixColumns(State& s, std::array<uint8_t, 4> m) const
    {
        for (int c = 0; c < nb_; ++c) {
            // All four results need the old column, so it is copied before the state is changed.
            uint8_t col[4];
            for (int r = 0; r < 4; ++r)
                col[r] = s[size_t(r)][size_t(c)];
            for (int r = 0; r < 4; ++r) {
                uint8_t v = 0;
                for (int i = 0; i < 4; ++i)
                    v ^= Mul(m[size_t((i - r + 4) % 4)], col[i]);
                s[size_t(r)][size_t(c)] = v;
            }
        }
    }

    // These three stay in this order: members are initialised as declared, and nr_ is worked out
    // from nk_ and nb_.
    int nb_;
    int nk_;
    int nr_;
    uint8_t exp_[255] = {};
    uint8_t log_[256] = {};
    uint8_t sbox_[256] = {};
    uint8_t inverse_[256] = {};
    std::vector<std::array<uint8_t, 4>> words_;
};

Bytes Sequence(size_t n, uint8_t start = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(start + i);
    return b;
}

// The standard fixes the output of mt19937 for a given seed, so a failing case comes back with the
// same bytes on every run.
Bytes RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes b(n);
    for (uint8_t& x : b)
        x = uint8_t(generator());
    return b;
}

// One complete use of Aes in the order it needs: set the lengths, expand the key for one
// direction, then process. Without a vector argument, a null pointer and length 0 are passed on.
Bytes Cipher(const Bytes& key, int blockBits, bool encrypt, int mode, const Bytes& in,
          const uint8_t* vector = nullptr, size_t vectorBytes = 0)
{
    Aes aes;
    aes.SetKey(int(key.size() * 8), blockBits);
    if (encrypt)
        aes.ExpandEncryptionKey(key.data());
    else
        aes.ExpandDecryptionKey(key.data());
    Bytes out(in.size());
    // Counts whole blocks only, so callers pass input that divides evenly.
    const size_t blocks = in.size() / aes.BlockBytes();
    if (encrypt)
        aes.Encrypt(in.data(), out.data(), blocks, mode, vector, vectorBytes);
    else
        aes.Decrypt(in.data(), out.data(), blocks, mode, vector, vectorBytes);
    return out;
}

Bytes OpensslAes(const Bytes& key, bool cbc, const Bytes& vector, const Bytes& in)
{
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
    case 16: cipher = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb(); break;
    case 24: cipher = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb(); break;
    default: cipher = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(); break;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), cbc ? vector.data() : nullptr));
    // Without padding the output is as long as the input. With whole blocks, EncryptUpdate then
    // delivers everything and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(in.size());
    int written = 0;
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &written, in.data(), int(in.size())));
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(size_t(written), in.size());
    return out;
}

struct Fips197Case {
    std::string key;
    std::string cipher;
};

TEST(RijndaelTest, Fips197AppendixC)
{
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    const Fips197Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    // Each vector is checked in both directions, which covers both kinds of key schedule.
    for (const Fips197Case& c : cases) {
        const Bytes key = FromHex(c.key);
        EXPECT_EQ(ToHex(Cipher(key, 128, true, Aes::kModeEcb, plain)), c.cipher) << c.key;
        EXPECT_EQ(Cipher(key, 128, false, Aes::kModeEcb, FromHex(c.cipher)), plain) << c.key;
    }
}

TEST(RijndaelTest, Sp80038aCbcAes128)
{
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes vector = FromHex("000102030405060708090a0b0c0d0e0f");
    // Four blocks, so the last three depend on the ciphertext before them and not only on the
    // vector.
    const Bytes plain = FromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher
        = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
          "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    EXPECT_EQ(ToHex(Cipher(key, 128, true, Aes::kModeCbc, plain, vector.data(), vector.size())), cipher);
    EXPECT_EQ(Cipher(key, 128, false, Aes::kModeCbc, FromHex(cipher), vector.data(), vector.size()),
              plain);
}

TEST(RijndaelTest, AesBlocksMatchLibcrypto)
{
    for (size_t keyBytes : {16, 24, 32}) {
        const Bytes key = RandomBytes(keyBytes, unsigned(keyBytes));
        const Bytes vector = RandomBytes(16, 99);
        const Bytes plain = RandomBytes(16 * 7, 7);
        for (bool cbc : {false, true}) {
            const int mode = cbc ? Aes::kModeCbc : Aes::kModeEcb;
            const Bytes expected = OpensslAes(key, cbc, vector, plain);
            // The vector is passed in ECB mode too, while libcrypto gets none there; equal results
            // show that it has no effect.
            EXPECT_EQ(Cipher(key, 128, true, mode, plain, vector.data(), 16), expected)
                << keyBytes << " " << cbc;
            EXPECT_EQ(Cipher(key, 128, false, mode, expected, vector.data(), 16), plain)
                << keyBytes << " " << cbc;
        }
    }
}

TEST(RijndaelTest, EveryKeyAndBlockLengthMatchesTextbookModel)
{
    // Rows go by key length, columns by block length. The numbers are written out so that the
    // round count is not tested against its own formula.
    const int rounds[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}};
    for (int k = 0; k < 3; ++k) {
        for (int b = 0; b < 3; ++b) {
            const int keyBits = 128 + 64 * k;
            const int blockBits = 128 + 64 * b;
            SCOPED_TRACE(::testing::Message() << "key " << keyBits << " block " << blockBits);
            const size_t blockBytes = size_t(blockBits / 8);
            const Bytes key = RandomBytes(size_t(keyBits / 8), unsigned(keyBits + blockBits));
            const Bytes plain = RandomBytes(blockBytes * 3, unsigned(blockBits));
            const Bytes vector = RandomBytes(blockBytes, 5);
            const TextbookRijndael model(key, blockBits / 32);

            Aes aes;
            aes.SetKey(keyBits, blockBits);
            EXPECT_EQ(aes.Rounds(), rounds[k][b]);
            EXPECT_EQ(aes.BlockBytes(), blockBytes);

            Bytes expectedEcb;
            for (size_t at = 0; at < plain.size(); at += blockBytes) {
                const Bytes block = model.EncryptBlock(
                    Bytes(plain.begin() + long(at), plain.begin() + long(at + blockBytes)));
                // Decrypting with the model as well ties its two directions together before its
                // output is used as the expected value.
                EXPECT_EQ(model.DecryptBlock(block),
                          Bytes(plain.begin() + long(at), plain.begin() + long(at + blockBytes)));
                expectedEcb.insert(expectedEcb.end(), block.begin(), block.end());
            }
            const Bytes ecb = Cipher(key, blockBits, true, Aes::kModeEcb, plain);
            EXPECT_EQ(ecb, expectedEcb);
            EXPECT_EQ(Cipher(key, blockBits, false, Aes::kModeEcb, ecb), plain);

            const Bytes cbc
                = Cipher(key, blockBits, true, Aes::kModeCbc, plain, vector.data(), vector.size());
            EXPECT_EQ(cbc, model.EncryptCbc(plain, vector));
            EXPECT_EQ(Cipher(key, blockBits, false, Aes::kModeCbc, cbc, vector.data(), vector.size()),
                      plain);
        }
    }
}

TEST(RijndaelTest, LargeBlockKnownAnswers)
{
    // Computed once with this implementation after it agreed with the
    // textbook model above, and pinned: key 00 01 .. and plaintext 00 01 ..
    // of the given lengths, ECB. 256/256 is the credential store's setting.
    struct Case {
        int keyBits;
        int blockBits;
        std::string cipher;
    };
    const Case cases[] = {
        {128, 192, "54030626e366bba5827f46be060b53c75668fc25fb1a6074"},
        {256, 256,
         "623d2bd4ca3796dc3d02ecf2f37fb637fd3da58509cebb67ab9265b04db51e7d"},
    };
    for (const Case& c : cases) {
        const Bytes key = Sequence(size_t(c.keyBits / 8));
        const Bytes plain = Sequence(size_t(c.blockBits / 8));
        EXPECT_EQ(ToHex(Cipher(key, c.blockBits, true, Aes::kModeEcb, plain)), c.cipher)
            << c.keyBits << "/" << c.blockBits;
    }
}

TEST(RijndaelTest, ChainingVectorHandling)
{
    const Bytes key = Sequence(32);
    const Bytes plain = RandomBytes(64, 3);
    // As long as one 256-bit block, so it is the full vector that a null pointer has to equal.
    const Bytes zeros(32, 0);
    // A null vector is the zero vector; a short one is padded with zeros.
    EXPECT_EQ(Cipher(key, 256, true, Aes::kModeCbc, plain),
              Cipher(key, 256, true, Aes::kModeCbc, plain, zeros.data(), zeros.size()));
    Bytes shortVector = {1, 2, 3};
    Bytes padded = shortVector;
    padded.resize(32, 0);
    EXPECT_EQ(Cipher(key, 256, true, Aes::kModeCbc, plain, shortVector.data(), shortVector.size()),
              Cipher(key, 256, true, Aes::kModeCbc, plain, padded.data(), padded.size()));
}

TEST(RijndaelTest, InPlaceCbcRoundTrip)
{
    const Bytes key = Sequence(32);
    const Bytes vector = RandomBytes(32, 11);
    const Bytes plain = RandomBytes(32 * 4, 12);
    Aes encryptor;
    encryptor.SetKey(256, 256);
    encryptor.ExpandEncryptionKey(key.data());
    // A second object is needed because one holds the schedule for a single direction.
    Aes decryptor;
    decryptor.SetKey(256, 256);
    decryptor.ExpandDecryptionKey(key.data());

    Bytes buffer = plain;
    encryptor.Encrypt(buffer.data(), buffer.data(), 4, Aes::kModeCbc, vector.data(), vector.size());
    // Compared with a run into a separate buffer, since a round trip alone would not notice an
    // error that both directions share.
    EXPECT_EQ(buffer, Cipher(key, 256, true, Aes::kModeCbc, plain, vector.data(), vector.size()));
    // CBC needs the previous ciphertext block for each plaintext block, and going forward in place
    // overwrites it first. A lost chain block would show from the second block on.
    decryptor.Decrypt(buffer.data(), buffer.data(), 4, Aes::kModeCbc, vector.data(), vector.size());
    EXPECT_EQ(buffer, plain);
}

TEST(RijndaelTest, ZeroBlocksWriteNothing)
{
    const Bytes key = Sequence(16);
    Aes aes;
    aes.SetKey(128, 128);
    aes.ExpandEncryptionKey(key.data());
    // Filled with a recognisable byte, so that any write would be seen although the block count is
    // 0.
    Bytes out(16, 0xEE);
    aes.Encrypt(key.data(), out.data(), 0, Aes::kModeCbc);
    aes.Encrypt(key.data(), out.data(), 0, Aes::kModeEcb);
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

TEST(RijndaelTest, InvalidLengthsClearTheShape)
{
    for (auto [keyBits, blockBits] : {std::pair{160, 128}, {128, 160}, {0, 0}, {512, 256}}) {
        Aes aes;
        // Sets a valid shape first, so the zeros below prove that the bad call cleared it. One
        // wrong length is enough to clear all three values.
        aes.SetKey(256, 256);
        aes.SetKey(keyBits, blockBits);
        EXPECT_EQ(aes.KeyWords(), 0);
        EXPECT_EQ(aes.BlockWords(), 0);
        EXPECT_EQ(aes.Rounds(), 0);
    }
}

TEST(RijndaelTest, FirstUseFromSeveralThreadsAtOnce)
{
    // Run alone (as ctest does) this is the process's first use, so the
    // threads race to build the tables.
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    // Has its full size before the threads start, so no element moves and each thread writes only
    // its own.
    std::vector<Bytes> results(8);
    std::vector<std::thread> threads;
    for (Bytes& result : results)
        threads.emplace_back([&] { result = Cipher(key, 128, true, Aes::kModeEcb, plain); });
    for (std::thread& t : threads)
        t.join();
    for (const Bytes& result : results)
        EXPECT_EQ(ToHex(result), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(RijndaelDeathTest, ProgrammingErrorsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Bytes key = Sequence(32);
    Bytes out(64);

    // SetKey itself survives the invalid length and leaves an empty shape; it is expanding a key
    // for that shape that ends the process.
    EXPECT_DEATH(
        {
            Aes aes;
            aes.SetKey(160, 128);
            aes.ExpandEncryptionKey(key.data());
        },
        "");

    Aes encryptor;
    encryptor.SetKey(128, 128);
    encryptor.ExpandEncryptionKey(key.data());
    EXPECT_DEATH(encryptor.Encrypt(key.data(), out.data(), 1, 2), "");
    // The mode is checked even with no blocks to process, while a valid mode with 0 blocks simply
    // returns.
    EXPECT_DEATH(encryptor.Encrypt(key.data(), out.data(), 0, 2), "");
    // A vector shorter than the block is padded, but one longer than it, here 64 bytes for a block
    // of 16, is refused.
    EXPECT_DEATH(encryptor.Encrypt(key.data(), out.data(), 1, Aes::kModeCbc, out.data(), 64), "");
    // The schedule is for one direction only.
    EXPECT_DEATH(encryptor.Decrypt(key.data(), out.data(), 1, Aes::kModeEcb), "");
    // Neither lengths nor a key have been set, so there is no schedule to encrypt with.
    Aes unkeyed;
    EXPECT_DEATH(unkeyed.Encrypt(key.data(), out.data(), 1, Aes::kModeEcb), "");
}

} // namespace
} // namespace hv::common
