// Level sizes by format code, image sets, font letter tables and TGA images
// read from data built byte by byte.

#include <gtest/gtest.h>

#include "KeyedDataKit.h"

#include <cstring>
#include <string>
#include <vector>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/ProceduralTextures.h"
#include "render/materials/TextureResources.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;

// Shared base of the data tests: while a test runs, log lines go to a list instead of the previous
// sink, so a test can assert how many lines a refused read logged and which resource key they
// name.
class TextureData : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is static and outlives each test object, so without this clear a test would
        // start with the lines of the one before and the size checks would count them.
        Lines().clear();
        // The lambda captures nothing and reaches the list through the static Lines(), so it needs
        // no pointer to the fixture. The sink that was set before is kept so that TearDown can put
        // it back.
        previous_ = Z3D_SetLogSink([](const char* line) { Lines().emplace_back(line); });
    }
    void TearDown() override { Z3D_SetLogSink(previous_); }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    Z3D_LogSink previous_ = nullptr;
};

// Compressed codes are counted in 4 x 4 blocks rounded up, the others in texels. Code 9 has 8
// bytes a block: 256 x 256 is 64 * 64 * 8 = 32768, and 4 x 1 still costs one block. Code 1 has 2
// bytes a texel: 3 x 5 gives 30.
TEST(TextureSizes, LevelSizesFollowTheFormatsBitsAndBlocks) {
    struct Row {
        uint32_t w, h, format;
        bool padded;
        uint64_t bytes;
    };
    // Padding raises a small level to at least two by two blocks: code 9 at 2 x 2 grows from 8 to
    // 4 * 8 = 32 bytes, while 16 x 16 has 16 blocks already and stays at 128. Code 21 has a size
    // only when padded. The last row is 65535 * 65535 * 16, which needs more than 32 bits, so the
    // result has to stay 64 bits wide.
    const Row rows[] = {
        {2, 2, 9, false, 8},          // a DXT1 block row of one block
        {256, 256, 9, false, 32768},  {256, 256, 11, false, 65536}, {8, 4, 10, false, 32},
        {4, 1, 9, false, 8},          {2, 2, 9, true, 32},          {16, 16, 9, true, 128},
        {4, 4, 0, false, 64},         {3, 5, 1, false, 30},         {2, 2, 17, true, 32},
        {2, 2, 0, true, 64},          {2, 2, 21, true, 32},         {2, 2, 21, false, 0},
        {64, 64, 26, false, 0},       {64, 64, 6, false, 65536},    {65535, 65535, 6, false, 68717379600ull},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Z3D_TextureLevelSize(row.w, row.h, row.format, row.padded), row.bytes)
            << row.w << " x " << row.h << " code " << row.format << (row.padded ? " padded" : "");
    // Zero bits means the code has no per-texel size. A caller that divides by this value or
    // allocates from it has to handle the zero.
    const uint32_t noSize[] = {21, 22, 23, 26, 40};
    for (uint32_t code : noSize) EXPECT_EQ(Z3D_TextureBitsPerPixel(code), 0u) << code;
}

// The smaller side decides the chain: 256 x 64 halves 64 down to 1, which makes 7 levels. A cube
// stops at 5, so 64 x 64 gives 5 instead of 7, and a limit lowers the count further. Limit 0 means
// no limit. The single-level mark is stronger than all of these, even for an empty texture, which
// otherwise has no level.
TEST(TextureSizes, MipCountsFollowTheSmallerSideTheCubeCapTheLimitAndTheSingleLevelMark) {
    struct Row {
        uint32_t w, h, limit;
        bool cube;
        uint8_t singleLevel;
        uint32_t levels;
    };
    const Row rows[] = {
        {256, 64, 0, false, 0, 7}, {256, 64, 4, false, 0, 4}, {64, 64, 0, true, 0, 5},
        {64, 64, 3, true, 0, 3},   {1, 1, 0, false, 0, 1},   {2048, 2048, 0, false, 0, 12},
        // Empty: no level at all, limit or not.
        {0, 0, 0, false, 0, 0},    {256, 0, 0, false, 0, 0},  {0, 0, 4, false, 0, 0},
        {0, 0, 0, true, 0, 0},
        // No mip chain: one level whatever the size.
        {256, 64, 0, false, 1, 1}, {0, 0, 0, false, 1, 1},    {64, 64, 3, true, 1, 1},
        // Only 1 marks it.
        {256, 64, 0, false, 2, 7},
    };
    for (const Row& row : rows) {
        Z3D_Texture t;
        t.width = row.w;
        t.height = row.h;
        t.mipLevelsWanted = row.limit;
        t.singleLevel = row.singleLevel;
        if (row.cube) t.flags |= Z3D_Texture::Cube;
        EXPECT_EQ(t.GetMipCount(), row.levels)
            << row.w << " x " << row.h << " limit " << row.limit << " single level " << int(row.singleLevel);
    }
}

// An image set: version, format, mip count, flags, layout, a skipped byte,
// from version 2 a face count; then per face and level its size and pixels.
struct Level {
    // Size as stored in the data, and the byte that fills the level's pixels. Face f is filled
    // with fill + f, so a swapped face or level shows up in the first byte compared.
    uint16_t w, h;
    uint8_t fill;
};
// The stored mip count is a parameter of its own and is not taken from the levels, so a test can
// write a header that promises more levels than the data holds.
Bytes ImageSet(uint32_t version, uint8_t format, uint8_t flags, int faceCount, const std::vector<Level>& levels,
               uint8_t storedMips, bool bigEndian = false) {
    ResourceBuilder b(bigEndian);
    b.U32(version).U8(format).U8(storedMips).U8(flags).U8(4).U8(0xAA);
    if (version >= 2) b.U8(uint8_t(faceCount));
    // Version 1 has no face count and bit 0 of the flags chooses between one face and six. From
    // version 2 the count is stored, and 0 stands for one face.
    const int faces = version >= 2 ? (faceCount ? faceCount : 1) : (flags & 1 ? 6 : 1);
    for (int f = 0; f < faces; ++f)
        for (const Level& l : levels) {
            b.U16(l.w).U16(l.h);
            b.Raw(Bytes(Z3D_TextureLevelSize(l.w, l.h, format, false), uint8_t(l.fill + f)));
        }
    return b.Payload();
}

// The stream and reader end with this call while the returned set is still read by the tests, so
// the set must hold its own pixels. The caller deletes it. 0x7E is the key that log lines are
// later searched for.
Z3D_TextureImages* ReadSet(const Bytes& bytes, uint32_t skip, bool swap = false) {
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, swap);
    return Z3D_ReadTextureImages(reader, skip, 0x7E);
}

TEST_F(TextureData, ImageSetsHoldEveryFaceAndLevelButTheSkippedTopOnes) {
    const std::vector<Level> dxt = {{8, 8, 1}, {4, 4, 2}, {2, 2, 3}, {1, 1, 4}};
    struct Row {
        const char* what;
        Bytes data;
        bool swap;
        uint32_t skip, faces, mips;
    };
    // The skip counts levels from the top of each face. Six faces with a skip of 2 keep the 2 x 2
    // and 1 x 1 levels of all six. A skip of 5 on a set of two levels is no error: the set comes
    // back with both levels listed and no pixels in either.
    const Row rows[] = {
        {"version 1, one face", ImageSet(1, 9, 0, 0, dxt, 4), false, 0, 1, 4},
        {"version 1, a cube", ImageSet(1, 9, 1, 0, dxt, 4), false, 0, 6, 4},
        {"version 2, face count 0", ImageSet(2, 9, 0, 0, dxt, 4), false, 0, 1, 4},
        {"version 2, six faces", ImageSet(2, 9, 1, 6, dxt, 4), false, 2, 6, 4},
        {"big-endian", ImageSet(2, 9, 0, 1, dxt, 4, true), true, 1, 1, 4},
        {"more skipped than held", ImageSet(1, 0, 0, 0, {{2, 2, 9}, {1, 1, 8}}, 2), false, 5, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_TextureImages* set = ReadSet(row.data, row.skip, row.swap);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->faceCount, row.faces);
        // Skipped levels still count here, so level numbers keep their meaning whatever the skip
        // was.
        EXPECT_EQ(set->mipCount, row.mips);
        EXPECT_EQ(set->layout, 4);
        for (uint32_t f = 0; f < row.faces; ++f)
            for (uint32_t l = 0; l < row.mips; ++l) {
                const Z3D_TextureImages::Level* level = set->At(f, l);
                ASSERT_NE(level, nullptr);
                // A skipped level keeps its record but has a null data pointer. Code that walks a
                // set has to test for that before it touches pixels.
                if (l < row.skip) {
                    EXPECT_EQ(level->data, nullptr) << f << " " << l;
                    continue;
                }
                ASSERT_NE(level->data, nullptr) << f << " " << l;
                // The texel table lists all faces of level 0, then all faces of level 1, and so
                // on. With six faces, face 4 of level 2 sits at 2 * 6 + 4 = 16. At() takes the
                // face first, so the two orders are easy to mix up.
                EXPECT_EQ(set->view.texels[l * row.faces + f], level->data) << "level-major for the upload";
                EXPECT_EQ(reinterpret_cast<uintptr_t>(level->data) % 16, 0u);
                EXPECT_EQ(level->size, Z3D_TextureLevelSize(level->width, level->height, set->format, false));
                // Face 5 of level 2 in the six-face set is expected to hold 3 + 5 = 8. Comparing
                // the first and the last byte of the level shows that its pixels were read from
                // the right place and over their whole length.
                const uint8_t fill = uint8_t((set->format == 9 ? dxt[l].fill : 9 - l) + f);
                EXPECT_EQ(level->data[0], fill) << f << " " << l;
                EXPECT_EQ(level->data[level->size - 1], fill) << f << " " << l;
            }
        // One past the last face or level gives null instead of a neighbouring entry.
        EXPECT_EQ(set->At(row.faces, 0), nullptr);
        EXPECT_EQ(set->At(0, row.mips), nullptr);
        delete set;
    }
}

// A set is taken whole or not at all: any of these defects gives null and exactly one log line,
// with no partly filled set handed back.
TEST_F(TextureData, DamagedImageSetsAreRefused) {
    const std::vector<Level> rgba = {{4, 4, 1}, {2, 2, 2}};
    Bytes cut = ImageSet(1, 0, 0, 0, rgba, 2);
    cut.resize(cut.size() - 1);
    Bytes cutSize = ImageSet(1, 0, 0, 0, rgba, 2);
    // The header takes 9 bytes, the first level's size 4 and its 4 x 4 pixels 64, which makes 77.
    // The 78 bytes kept therefore end after one byte of the second level's width.
    cutSize.resize(12 + 64 + 2);
    struct Row {
        const char* what;
        Bytes data;
    };
    // The seven-face row carries pixels for all seven faces, so only the count itself can refuse
    // it. The last row ends inside the four-byte version word.
    const Row rows[] = {
        {"the last pixel missing", cut},
        {"a level's size cut", cutSize},
        {"more levels stored than held", ImageSet(1, 0, 0, 0, rgba, 3)},
        {"17 levels", ImageSet(1, 0, 0, 0, rgba, 17)},
        {"seven faces", ImageSet(2, 0, 0, 7, rgba, 2)},
        {"the header cut", Bytes{1, 0, 0}},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so the count of one below belongs to this row alone.
        Lines().clear();
        EXPECT_EQ(ReadSet(row.data, 0), nullptr) << row.what;
        ASSERT_EQ(Lines().size(), 1u) << row.what;
        // Keys are logged as eight hex digits with leading zeros, which is why 0x7E is searched
        // for in its padded form.
        EXPECT_NE(Lines()[0].find("0000007E"), std::string::npos) << Lines()[0];
    }
}

// Letter records {u16 index, four words}, optionally after the scales.
Bytes Font(bool scales, const std::vector<uint16_t>& indices, bool bigEndian = false) {
    ResourceBuilder b(bigEndian);
    // The marker stands where a letter's index would, which is how a reader tells the two layouts
    // apart from the first two bytes. The word after it is filler, then come the x and y scales.
    if (scales) b.U16(Z3D_FontLetters::ScalesMarker).U16(0x1111).F32(2.0f).F32(0.5f);
    // The four words are derived from the index, so the test can work out what a slot must hold:
    // letter 65 carries 65, 65.25, 65.5 and 65.75. A record that lands in the wrong slot, or is
    // read two bytes off, shows at once.
    for (uint16_t i : indices) b.U16(i).F32(i * 1.0f).F32(i + 0.25f).F32(i + 0.5f).F32(i + 0.75f);
    return b.Payload();
}

// The table has room for indices 0 to 255. A record with a larger index is still read to its end,
// so those behind it stay aligned: of 256, 65, 0xFFFF and 66 the second and fourth are stored, and
// the returned count is 2. Without a scale record both scales are 1.
TEST_F(TextureData, FontLettersTakeTheirIndexAndPassOverIndicesPast255) {
    struct Row {
        const char* what;
        Bytes data;
        bool swap;
        uint32_t stored;
        float sx, sy;
        std::vector<uint16_t> present;
    };
    const Row rows[] = {
        {"scales first", Font(true, {65, 66}), false, 2, 2.0f, 0.5f, {65, 66}},
        {"a letter first", Font(false, {65, 0, 255}), false, 3, 1.0f, 1.0f, {65, 0, 255}},
        {"big-endian", Font(true, {7}, true), true, 1, 2.0f, 0.5f, {7}},
        {"index 256 and more", Font(false, {256, 65, 0xFFFF, 66}), false, 2, 1.0f, 1.0f, {65, 66}},
        {"scales alone", Font(true, {}), false, 0, 2.0f, 0.5f, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MemoryStream stream(row.data.data(), uint32_t(row.data.size()));
        StreamReader reader(&stream, row.swap);
        Z3D_FontLetters font;
        EXPECT_EQ(Z3D_ReadFontLetters(font, reader, 0xF0), row.stored);
        EXPECT_EQ(font.scaleX, row.sx);
        EXPECT_EQ(font.scaleY, row.sy);
        for (uint16_t i : row.present) {
            EXPECT_EQ(font.letters[i][0], i * 1.0f) << i;
            EXPECT_EQ(font.letters[i][3], i + 0.75f) << i;
        }
        // No row stores letter 1, so its slot shows that entries not in the data stay zero.
        EXPECT_EQ(font.letters[1][0], 0.0f);
    }
    // A record is 2 + 4 * 4 = 18 bytes, so two make 36 and 33 remain after the cut. Letter 65 is
    // whole, letter 66 lacks its last three bytes. Unlike an image set, the table keeps what came
    // before the cut and logs one line.
    Bytes cut = Font(false, {65, 66});
    cut.resize(cut.size() - 3);
    MemoryStream stream(cut.data(), uint32_t(cut.size()));
    StreamReader reader(&stream);
    Z3D_FontLetters font;
    Lines().clear();
    EXPECT_EQ(Z3D_ReadFontLetters(font, reader, 0xF0), 1u) << "the cut letter ends the table";
    EXPECT_EQ(font.letters[66][0], 0.0f);
    EXPECT_EQ(Lines().size(), 1u);
}

// The 18-byte TGA header {identifier length, colour-map type, image type,
// colour-map fields (first entry, length, entry size), x and y
// origin, width, height, depth, descriptor}, the identifier, the pixels.
Bytes Tga(uint8_t idLength, uint8_t type, uint16_t mapLength, uint16_t w, uint16_t h, uint8_t depth,
          uint32_t pixelBytes) {
    ResourceBuilder b;
    // The origin is 3, 4 and the descriptor 8, so these header bytes are not zero and the
    // comparison with the stored header can notice when one is lost. The pixel byte count is
    // passed separately from width and height, which lets a test supply too few.
    b.U8(idLength).U8(0).U8(type).U16(0).U16(mapLength).U8(0).U16(3).U16(4).U16(w).U16(h).U8(depth).U8(8);
    // Identifier bytes are all 0xEE while the pixels count up from 0, so an identifier that was
    // not passed over would show up in the first pixel byte.
    for (uint8_t i = 0; i < idLength; ++i) b.U8(0xEE);
    for (uint32_t i = 0; i < pixelBytes; ++i) b.U8(uint8_t(i));
    return b.Payload();
}

// The block is laid out as header, pixels, zeros. For 3 x 2 at 32 bits that is 18 bytes, then 24,
// then zeros up to 24 + 50 = 74. The 50 extra bytes therefore include the header and leave 32
// behind the pixels.
TEST_F(TextureData, TgaImagesKeepTheirHeaderAsReadAndPixelsInABlockOf50BytesMore) {
    for (uint8_t idLength : {0, 5, 255}) {
        const Bytes data = Tga(idLength, 2, 0, 3, 2, 32, 24);
        MemoryStream stream(data.data(), uint32_t(data.size()));
        StreamReader reader(&stream);
        Z3D_TgaImage image;
        ASSERT_TRUE(Z3D_ReadTgaImage(image, reader, 0x76)) << int(idLength);
        ASSERT_EQ(image.size, 3u * 2u * 4u + 50u);
        // Byte 0 still gives the identifier's length although the identifier itself is left out of
        // the block. Pixels start at byte 18 for all three lengths, so code using the block must
        // not add byte 0 to that offset.
        EXPECT_EQ(std::memcmp(image.bytes, data.data(), 18), 0) << "the header as read, its first byte included";
        for (uint32_t i = 0; i < 24; ++i) ASSERT_EQ(image.bytes[18 + i], uint8_t(i)) << int(idLength) << " " << i;
        for (uint32_t i = 18 + 24; i < image.size; ++i) ASSERT_EQ(image.bytes[i], 0) << "past the pixels, byte " << i;
        // Freeing also clears the pointer, so the image does not keep an address that is gone.
        Z3D_FreeTgaImage(image);
        EXPECT_EQ(image.bytes, nullptr);
    }
}

TEST_F(TextureData, TgaImagesOfAnotherKindOrLongerThanTheirDataAreRefused) {
    struct Row {
        const char* what;
        Bytes data;
    };
    // Only uncompressed type 2 images with 32 bits a pixel and no colour map are taken. The two
    // large rows guard the size arithmetic: 32768 * 32768 * 4 is exactly 2^32, which would wrap to
    // 0 in 32 bits and make the image look as if it needed no pixel data at all.
    const Row rows[] = {
        {"24 bits a pixel", Tga(0, 2, 0, 2, 2, 24, 12)},
        {"type 3", Tga(0, 3, 0, 2, 2, 32, 16)},
        {"type 9", Tga(0, 9, 0, 2, 2, 32, 16)},
        {"type 10", Tga(0, 10, 0, 2, 2, 32, 16)},
        {"a colour map", Tga(0, 2, 1, 2, 2, 32, 16)},
        {"a pixel short", Tga(0, 2, 0, 2, 2, 32, 15)},
        {"the identifier past the end", Tga(200, 2, 0, 1, 1, 32, 0)},
        {"huge", Tga(0, 2, 0, 65535, 65535, 32, 16)},
        {"a size of 2^32 bytes, 0 in 32 bits", Tga(0, 2, 0, 32768, 32768, 32, 16)},
        {"the header cut", Bytes(17, 0)},
    };
    for (const Row& row : rows) {
        MemoryStream stream(row.data.data(), uint32_t(row.data.size()));
        StreamReader reader(&stream);
        Z3D_TgaImage image;
        Lines().clear();
        EXPECT_FALSE(Z3D_ReadTgaImage(image, reader, 0x76)) << row.what;
        // A refused image owns no block, so the caller has nothing to free.
        EXPECT_EQ(image.bytes, nullptr) << row.what;
        ASSERT_EQ(Lines().size(), 1u) << row.what;
        EXPECT_NE(Lines()[0].find("00000076"), std::string::npos) << Lines()[0];
    }
}

}  // namespace

namespace {

// The texture description after the header, for the given version: (two
// skipped words at version 10), flags, width, height, format, budget class,
// a skipped byte, addressing u and v, letter key, user word, mip limit, two
// skipped words, then the source fields the flags call for, then the key
// of the image data.
struct TextureFields {
    uint32_t flags;
    uint16_t width, height;
    uint8_t format = 9, budget = 3, u = 2, v = 3;
    uint32_t letters = 0, userWord = 0x5151;
    // Read back as a limit of 4: 0x0104 & 0xFF. The high byte is set so that a reader taking all
    // 16 bits would give 260 instead.
    uint16_t mipLimit = 0x0104;  // only the low byte counts
    uint32_t resourceKey = 0xABCD;
    // A stored type without a generator: type 2, nothing more read.
    uint32_t procType = 7;
    // Parameters of the generator, written right after its type. How many words belong here
    // depends on the type, and for type 7 there are none.
    std::vector<uint32_t> procWords = {};
};
// Writes what the reader is expected to consume for a version and its flags. The words it should
// pass over have values of their own, 0xD1 to 0xDC, so if one ends up in a checked field its value
// tells which word was taken. Below version 10 a single word is written, and the reader is
// expected to leave it alone.
Bytes TextureFile(uint32_t version, const TextureFields& f, bool bigEndian = false) {
    ResourceBuilder b(bigEndian);
    if (version < 10) return b.U32(0x99).Payload();
    if (version == 10) b.U32(0xD1).U32(0xD2);
    b.U32(f.flags).U16(f.width).U16(f.height).U8(f.format).U8(f.budget).U8(0xEE).U8(f.u).U8(f.v);
    b.U32(f.letters).U32(f.userWord).U16(f.mipLimit).U32(0xD3).U32(0xD4);
    if (f.flags & 0x1) {
        // This word is there only before version 11. The two 16-bit values and the byte after it
        // are present in all versions from 10 on when flag 0x1 is set.
        if (version < 11) b.U32(0xD5);
        b.U16(0xD6).U16(0xD7).U8(0xD8);
    }
    if (f.flags & 0x8) {
        b.U32(f.procType);
        for (uint32_t w : f.procWords) b.U32(w);
    }
    if (f.flags & 0x1000000) b.U32(0xD9).U32(0xDA);
    // Flag 0x100000 brings eight more bytes only below version 12. From version 12 on the flag can
    // still be set but has no data behind it, whereas 0x1000000 has its eight bytes in either
    // case.
    if (version < 12 && (f.flags & 0x100000)) b.U32(0xDB).U32(0xDC);
    // The key comes last, so one field too many or too few before it changes the key that is read.
    b.U32(f.resourceKey);
    return b.Payload();
}

TEST_F(TextureData, TextureDescriptionsFollowTheirVersionAndFlags) {
    struct Row {
        const char* what;
        uint32_t version;
        TextureFields fields;
        bool bigEndian;
        uint32_t flags;
        uint16_t height;
        uint8_t u, v, filter;
    };
    // Versions below 12 lose some high flags: 0xA2000001 becomes 0x2000001, and 0x100000 is
    // dropped once its eight bytes are read. Version 12 keeps both. A cube is stored as a strip of
    // six faces, so height 192 becomes 192 / 6 = 32, and its addressing is set to 0, 0 instead of
    // the stored 2, 3.
    const Row rows[] = {
        {"version 10, an image", 10, {0x2000001, 64, 32}, false, 0x2000001, 32, 2, 3, 4},
        {"version 11, an image", 11, {0x2000001, 64, 32}, false, 0x2000001, 32, 2, 3, 4},
        {"version 11, old flags masked", 11, {0xA2000001, 64, 32}, false, 0x2000001, 32, 2, 3, 4},
        {"version 12 keeps them", 12, {0x22100001, 64, 32}, false, 0x22100001, 32, 2, 3, 4},
        {"an old resource's eight bytes", 11, {0x2100001, 64, 32}, false, 0x2000001, 32, 2, 3, 4},
        {"the layout's eight bytes", 12, {0x3000001, 64, 32}, false, 0x3000001, 32, 2, 3, 4},
        {"a cube stored 32 x 192", 12, {0x2200001, 32, 192}, false, 0x2200001, 32, 0, 0, 4},
        {"addressing 4, 4", 12, {0x2000001, 8, 8, 0, 2, 4, 4}, false, 0x2000001, 8, 4, 4, 4},
        // Type 7 has no generator: a view point's, an alias (0x80000).
        {"procedural", 12, {0x2000008, 16, 16}, false, 0x2080008, 16, 2, 3, 4},
        {"unfiltered", 12, {0x1, 16, 16}, false, 0x1, 16, 2, 3, 1},
        {"big-endian", 12, {0xA000001, 64, 32}, true, 0xA000001, 32, 2, 3, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes data = TextureFile(row.version, row.fields, row.bigEndian);
        MemoryStream stream(data.data(), uint32_t(data.size()));
        StreamReader reader(&stream, row.bigEndian);
        Z3D_Texture t;
        ASSERT_TRUE(Z3D_ReadTexture(t, reader, row.version, 0x70));
        // Checked together with the key: a field the reader forgot would leave bytes behind even
        // if the values read so far looked right.
        EXPECT_EQ(reader.Remaining(), 0u) << "every field read";
        EXPECT_EQ(t.flags, row.flags);
        EXPECT_EQ(t.width, row.fields.width);
        EXPECT_EQ(t.height, row.height);
        EXPECT_EQ(t.format, row.fields.format);
        EXPECT_EQ(t.budgetClass, row.fields.budget);
        EXPECT_EQ(t.addressU, row.u);
        EXPECT_EQ(t.addressV, row.v);
        EXPECT_EQ(t.filter, row.filter);
        EXPECT_EQ(t.userWord, 0x5151u);
        EXPECT_EQ(t.mipLevelsWanted, 4u);
        EXPECT_EQ(t.resourceKey, 0xABCDu);
        EXPECT_EQ(t.proceduralType, (row.flags & 0x8) ? 2u : 0u);
        // Reading the procedural row gives the texture a generator. The texture is a local object
        // here, so the generator is let go by hand before the row ends.
        Z3D_DestroyProceduralGenerator(t);
    }
    // An older version counts as success, not as a failure: the call returns true and leaves the
    // stream where it was.
    const Bytes old = TextureFile(9, {0x1, 4, 4});
    MemoryStream stream(old.data(), uint32_t(old.size()));
    StreamReader reader(&stream);
    Z3D_Texture t;
    EXPECT_TRUE(Z3D_ReadTexture(t, reader, 9, 0x70));
    EXPECT_EQ(reader.GetPosition(), 0u) << "nothing read below version 10";
}

TEST_F(TextureData, ATextureDescriptionCutShortIsRefused) {
    const Bytes data = TextureFile(12, {0x2000001, 64, 32});
    // The whole description is 40 bytes. The cuts fall inside the flags, right after them, inside
    // the user word (bytes 17 to 20) and inside the key at the end, so an end of data is noticed
    // early, midway and in the last field.
    for (size_t cut : {size_t(1), size_t(4), size_t(20), data.size() - 1}) {
        const Bytes part(data.begin(), data.begin() + long(cut));
        MemoryStream stream(part.data(), uint32_t(part.size()));
        StreamReader reader(&stream);
        Z3D_Texture t;
        Lines().clear();
        EXPECT_FALSE(Z3D_ReadTexture(t, reader, 12, 0x70)) << cut;
        ASSERT_EQ(Lines().size(), 1u) << cut;
        EXPECT_NE(Lines()[0].find("00000070"), std::string::npos) << Lines()[0];
    }
}

TEST(TextureSampler, FilterKindsFollowTheFlags) {
    struct Row {
        uint32_t flags;
        bool mips;
        uint8_t kind;
    };
    // Without 0x2000000 the kind is 1, whatever the other bits say. With it alone the kind is 4
    // with mips and 3 without. Adding 0x8000000 gives 5, adding 0x4000000 gives 6 and adding both
    // gives 7, so mips make a difference only between 3 and 4.
    const Row rows[] = {{0, true, 1},          {0xC000000, true, 1},          {0x2000000, true, 4},
                        {0x2000000, false, 3}, {0x6000000, true, 6},          {0xE000000, true, 7},
                        {0xA000000, false, 5}, {0x6000000 | 0x8000000, false, 7}};
    for (const Row& row : rows)
        EXPECT_EQ(Z3D_TextureFilterKind(row.flags, row.mips), row.kind) << std::hex << row.flags << " " << row.mips;
}

}  // namespace

namespace {

// Textures, fonts and TGA images by key through the loader.
class TextureLoad : public TextureData {
protected:
    // The base goes first so that anything logged while the container starts is already captured.
    // Each entry stands for one outcome: a texture that names the font at 0x61, that font, a
    // texture without payload, one that is cut short, and a TGA image.
    void SetUp() override {
        TextureData::SetUp();
        qeltest::ContainerBuilder container;
        TextureFields withFont{0x2000001, 64, 32};
        withFont.letters = 0x61;
        ResourceBuilder texture;
        texture.Format(12).Raw(TextureFile(12, withFont));
        container.Add(0x60, "t.tex", texture.Build());
        ResourceBuilder font;
        font.Raw(Font(true, {65}));
        container.Add(0x61, "f.fnt", font.Build());
        container.Add(0x62, "e.tex", ResourceBuilder().Format(12).Build());  // no payload
        ResourceBuilder cut;
        const Bytes whole = TextureFile(12, withFont);
        // 30 bytes end one short of the 31 that precede the flag-dependent fields, so the reader
        // runs out in the middle of the second skipped word.
        cut.Format(12).Raw(Bytes(whole.begin(), whole.begin() + 30));
        container.Add(0x63, "c.tex", cut.Build());
        // The TGA bytes go in as they are, without the Build() step the other entries take,
        // because the image reader expects the 18-byte header at the very start.
        container.Add(0x64, "i.tga", Tga(3, 2, 0, 2, 1, 32, 8));
        // A fatal assertion inside Start only returns from Start. The wrapper turns it into a
        // failure of SetUp too, so the test body does not run against a loader that did not start.
        ASSERT_NO_FATAL_FAILURE(data_.Start(container));
    }
    // The reverse of SetUp: the loader stops while log lines are still captured, and only then
    // does the base restore the old sink.
    void TearDown() override {
        data_.Stop();
        TextureData::TearDown();
    }
    void* Load(uint32_t key, loa::LoadCallback callback) { return data_.Load(key, callback); }
    // Declared before loader_, which refers to a part of it. Members are built in the order of
    // declaration, so swapping the two would bind the reference before its target exists.
    keyeddata::KeyedData data_;
    loa::Implementation& loader_ = data_.loader;
};

TEST_F(TextureLoad, ATextureLoadsByKeyWithItsFontsLetterTable) {
    auto* t = static_cast<Z3D_Texture*>(Load(0x60, &Z3D_LoadTexture));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64u);
    EXPECT_EQ(t->resourceKey, 0xABCDu);
    // The description stores only the font's key. By the time the load returns, that key has been
    // followed and the texture points at the letter table itself.
    ASSERT_NE(t->letters, nullptr);
    auto* font = static_cast<Z3D_FontLetters*>(t->letters);
    EXPECT_EQ(font->scaleX, 2.0f);
    EXPECT_EQ(font->letters[65][0], 65.0f);
    EXPECT_EQ(Load(0x62, &Z3D_LoadTexture), nullptr) << "no payload";
    EXPECT_EQ(Load(0x63, &Z3D_LoadTexture), nullptr) << "cut short";
    EXPECT_EQ(Load(0x99, &Z3D_LoadTexture), nullptr) << "no such key";
    Z3D_DestroyTexture(t);
}

// Follows the reference count: loading gives one, AddRef makes two, the first destroy drops back
// to one and the second ends the texture. Its letters and images have to survive the first call
// and go with the second.
TEST_F(TextureLoad, ADestroyedTextureGoesWithItsLastReferenceAndTakesItsSetAndLettersAlong) {
    auto* t = static_cast<Z3D_Texture*>(Load(0x60, &Z3D_LoadTexture));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->letters, nullptr);
    Z3D_TextureImages* set = Z3D_AllocTextureImages(*t, 0);
    ASSERT_NE(set, nullptr);
    // Registered under a key of its own so that Find can tell later whether the set is still
    // there, without touching memory that may be gone.
    loader_.Register(0x90, set);
    Z3D_SetTextureImages(*t, set);
    // The texture's image pointer leads to a member inside the set, so the set must live as long
    // as the texture uses it.
    EXPECT_EQ(t->image, &set->view);
    loader_.AddRef(t);
    Z3D_DestroyTexture(t);
    EXPECT_EQ(loader_.Find(0x60), t) << "another holder keeps it";
    EXPECT_EQ(loader_.Find(0x90), set);
    Z3D_DestroyTexture(t);
    EXPECT_EQ(loader_.Find(0x60), nullptr);
    EXPECT_EQ(loader_.Find(0x61), nullptr) << "its letters went with it";
    EXPECT_EQ(loader_.Find(0x90), nullptr) << "and its images";

    auto* own = new Z3D_Texture;  // made by code: no reference to drop
    // The mark tells Z3D_DestroyTexture that the loader does not know this texture, so it is
    // deleted directly along with its unregistered set.
    own->flags = Z3D_Texture::NotLoaded;
    Z3D_SetTextureImages(*own, Z3D_AllocTextureImages(*own, 0));
    Z3D_DestroyTexture(own);  // the sanitizer build sees what stays
}

TEST_F(TextureLoad, ATgaImageLoadsByKey) {
    auto* image = static_cast<Z3D_TgaImage*>(Load(0x64, &Z3D_LoadTgaImage));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, 2u * 1u * 4u + 50u);
    EXPECT_EQ(image->bytes[0], 3u) << "the identifier length as stored";
    EXPECT_EQ(image->bytes[18], 0u);
    EXPECT_EQ(image->bytes[25], 7u);
    // Three separate steps: the loader's reference, the pixel block, then the object itself. The
    // object goes last because freeing the block still reads and clears its fields.
    loader_.Release(image);
    Z3D_FreeTgaImage(*image);
    delete image;
}

}  // namespace

namespace {

TEST(TextureSizes, MemorySizesSumTheLevelsFromTheFirstLoadedOneTimesSixForCubes) {
    struct Row {
        uint32_t w, h, format, flags;
        uint16_t firstMip;
        bool fromFirst, padded;
        uint64_t bytes;
    };
    // Code 9 at 256 x 256 sums 32768 + 8192 + 2048 + 512 + 128 + 32 and three single blocks of 8,
    // which is 43704. Starting at level 2 leaves out the first 40960 and gives 2744. The cube has
    // five levels of 21824 bytes a face, times six 130944.
    const Row rows[] = {
        {256, 256, 9, 0, 0, true, false, 43704},
        {256, 256, 9, 0, 2, true, false, 2744},
        {256, 256, 9, 0, 2, false, false, 43704},
        {64, 64, 0, Z3D_Texture::Cube, 0, true, false, 130944},
        {4, 4, 9, 0, 0, true, true, 32 * 3},  // padded, every small level is two by two blocks
        {0, 0, 0, 0, 0, true, true, 0},       // empty: no level counted
    };
    for (const Row& row : rows) {
        Z3D_Texture t;
        t.width = row.w;
        t.height = row.h;
        t.format = row.format;
        t.flags = row.flags;
        t.firstMip = row.firstMip;
        // With fromFirst false the skip is ignored and the full size comes back even though
        // firstMip is 2. The two answers together tell how much a skip saves.
        EXPECT_EQ(Z3D_TextureMemorySize(t, row.fromFirst, row.padded), row.bytes)
            << row.w << " code " << row.format << " first " << row.firstMip;
    }
}

TEST(TextureImagesAlloc, EveryLevelOfEveryFaceIsAllocatedForTheShape) {
    struct Row {
        uint32_t w, h, format, flags;
        uint8_t faces, mips, layout;
        std::vector<uint32_t> sizes;
    };
    // Flag 0x4000 gives layout 4 and 0x1000000 gives layout 2. Blocks set a lower bound on level
    // size: code 11 at 16 x 16 takes 256 and 64 bytes, then 16 for 4 x 4, 2 x 2 and 1 x 1 alike.
    // The 8 x 2 texture has two levels, since its smaller side halves once.
    const Row rows[] = {
        {32, 32, 0, Z3D_Texture::Cube, 6, 5, 0, {4096, 1024, 256, 64, 16}},
        {8, 2, 9, 0x4000, 1, 2, 4, {16, 8}},
        {16, 16, 11, 0x1000000, 1, 5, 2, {256, 64, 16, 16, 16}},
        {0, 0, 0, 0, 1, 0, 0, {}},  // an empty texture: a set without levels
    };
    for (const Row& row : rows) {
        Z3D_Texture t;
        t.width = row.w;
        t.height = row.h;
        t.flags = row.flags;
        // The format is passed in and t.format is left unset, so the sizes must follow the
        // argument and not the texture's own field.
        Z3D_TextureImages* set = Z3D_AllocTextureImages(t, row.format);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->faceCount, row.faces);
        EXPECT_EQ(set->mipCount, row.mips);
        EXPECT_EQ(set->layout, row.layout);
        for (uint32_t f = 0; f < row.faces; ++f)
            for (uint32_t l = 0; l < row.mips; ++l) {
                const Z3D_TextureImages::Level* level = set->At(f, l);
                EXPECT_EQ(level->size, row.sizes[l]) << row.w << " " << l;
                EXPECT_EQ(level->width, row.w >> l);
                ASSERT_NE(level->data, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(level->data) % 16, 0u);
                // New levels start zeroed. The last byte is looked at because it also shows that
                // the block reaches its full size.
                EXPECT_EQ(level->data[level->size - 1], 0u);
                EXPECT_EQ(set->view.texels[l * row.faces + f], level->data);
            }
        delete set;
    }
}

// Loads image sets through the loader instead of reading them from a stream, because the number of
// skipped levels travels as a word of the load request.
class ImageSetLoad : public TextureData {
protected:
    void SetUp() override {
        TextureData::SetUp();
        qeltest::ContainerBuilder container;
        ResourceBuilder images;
        images.Raw(ImageSet(2, 0, 0, 1, {{4, 4, 1}, {2, 2, 2}, {1, 1, 3}}, 3));
        container.Add(0x80, "t.img", images.Build());
        container.Add(0x81, "e.img", ResourceBuilder().Build());
        ASSERT_NO_FATAL_FAILURE(data_.Start(container));
    }
    void TearDown() override {
        data_.Stop();
        TextureData::TearDown();
    }
    Z3D_TextureImages* Load(uint32_t key, uint32_t skip) {
        void* out = nullptr;
        // The request keeps the address of the local variable and fills it when requests are
        // processed, so ProcessRequests has to run before this function returns.
        data_.loader.QueueLoad(key, &out, &Z3D_LoadTextureImages, "images", skip, 0);
        data_.loader.ProcessRequests();
        return static_cast<Z3D_TextureImages*>(out);
    }
    keyeddata::KeyedData data_;
};

TEST_F(ImageSetLoad, TheRequestsWordSkipsTheTopLevels) {
    // A skip of 3 equals the number of levels stored: the set still loads with its three level
    // records, and all of them have null data.
    for (uint32_t skip : {0u, 1u, 3u}) {
        Z3D_TextureImages* set = Load(0x80, skip);
        ASSERT_NE(set, nullptr) << skip;
        ASSERT_EQ(set->mipCount, 3u);
        for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(set->At(0, l)->data == nullptr, l < skip) << skip << " " << l;
        // Releasing drops the loader's reference and leaves the object in place, so the set is
        // deleted separately afterwards.
        data_.loader.Release(set);
        delete set;
    }
    EXPECT_EQ(Load(0x81, 0), nullptr) << "no payload";
}

}  // namespace

namespace {

TEST(TextureTargets, AnAliasTakesItsTargetsTextureSizeFormatAndCubeFlag) {
    int gpu = 0;  // any address stands for the GPU texture
    Z3D_Texture target;
    target.gpuTexture = &gpu;
    target.width = 128;
    target.height = 64;
    target.format = 8;
    target.flags = Z3D_Texture::Cube;
    struct Row {
        uint32_t aliasFlags;
        bool withGpu, taken;
    };
    // Sharing needs both the alias's own SharesTarget flag and a target that has a GPU texture by
    // now. If either is absent the call returns false and the alias keeps its flags, size and null
    // texture.
    const Row rows[] = {{Z3D_Texture::SharesTarget, true, true},
                        {Z3D_Texture::SharesTarget | Z3D_Texture::Cube, true, true},
                        {Z3D_Texture::SharesTarget, false, false},
                        {0, true, false}};
    for (const Row& row : rows) {
        target.gpuTexture = row.withGpu ? &gpu : nullptr;
        Z3D_Texture alias;
        alias.flags = row.aliasFlags;
        EXPECT_EQ(Z3D_ShareTarget(alias, target), row.taken) << std::hex << row.aliasFlags << " " << row.withGpu;
        EXPECT_EQ(alias.gpuTexture, row.taken ? &gpu : nullptr);
        EXPECT_EQ(alias.width, row.taken ? 128u : 0u);
        EXPECT_EQ(alias.format, row.taken ? 8u : 0u);
        // A successful share adds the target's Cube flag, even if the alias did not have it, and
        // also sets 0x40000. Both rows that succeed therefore end with the same flags.
        EXPECT_EQ(alias.flags, row.taken ? (Z3D_Texture::SharesTarget | Z3D_Texture::Cube | 0x40000u) : row.aliasFlags);
    }
}

}  // namespace

namespace {

TEST_F(TextureData, ProceduralTexturesGetTheGeneratorOfTheirStoredType) {
    // Copies the four bytes of a float into a word unchanged, since the file stores float
    // parameters as raw 32-bit words. A plain conversion would turn 0.25 into 0.
    auto bits = [](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    };
    // From the second word on these follow the order of the fields checked below: octaves 3,
    // persistence 0.25, frequency 2, amplitude 0.5, seed 77, scale 4, offset 0.1, the two colours,
    // gain 2 and flags 1.
    const std::vector<uint32_t> perlin = {1, 3, bits(0.25f), bits(2), bits(0.5f), 77, bits(4), bits(0.1f),
                                          0xFF102030, 0xFFA0B0C0, bits(2), 1};
    struct Row {
        const char* what;
        uint32_t stored;
        std::vector<uint32_t> words;
        uint32_t type;
        const char* name;
        uint32_t alias;
    };
    // Types 2 to 5 get a generator of their own, and types 2 and 4 also mark the texture as an
    // alias with 0x80000. Types 1 and 7 have none, so they fall back to the view point generator,
    // take type 2 and read no parameter words.
    const Row rows[] = {
        {"view point", 2, {1, 9}, 2, "ViewPoint", 0x80000},
        {"noise", 3, perlin, 3, "Perlin Noise", 0},
        {"interface movie", 4, {1}, 4, "Vesk", 0x80000},
        {"photos", 5, {1}, 5, "Photo Displayer", 0},
        {"type 7: none, nothing read", 7, {}, 2, "ViewPoint", 0x80000},
        {"type 1: an empty entry", 1, {}, 2, "ViewPoint", 0x80000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TextureFields f{0x2000008, 16, 16};
        f.procType = row.stored;
        f.procWords = row.words;
        const Bytes data = TextureFile(12, f);
        MemoryStream stream(data.data(), uint32_t(data.size()));
        StreamReader reader(&stream);
        Z3D_Texture t;
        ASSERT_TRUE(Z3D_ReadTexture(t, reader, 12, 0x71));
        EXPECT_EQ(reader.Remaining(), 0u);
        ASSERT_NE(t.procedural, nullptr);
        EXPECT_STREQ(t.procedural->GetName(), row.name);
        EXPECT_EQ(t.proceduralType, row.type);
        EXPECT_EQ(t.flags & 0x80000, row.alias);
        EXPECT_EQ(t.resourceKey, 0xABCDu);
        // The cast depends on the stored type, because only a stored 2 carries a view value. Types
        // 1 and 7 also end up as view points, but without the 9 that is checked here.
        if (row.stored == 2) {
            EXPECT_EQ(static_cast<Z3D_ViewPointGenerator*>(t.procedural)->viewValue, 9u);
        }
        if (row.stored == 3) {
            const auto* g = static_cast<Z3D_PerlinNoiseGenerator*>(t.procedural);
            EXPECT_EQ(g->octaves, 3u);
            EXPECT_EQ(g->persistence, 0.25f);
            EXPECT_EQ(g->frequency, 2.0f);
            EXPECT_EQ(g->amplitude, 0.5f);
            EXPECT_EQ(g->seed, 77);
            EXPECT_EQ(g->scale, 4.0f);
            EXPECT_EQ(g->offset, 0.1f);
            EXPECT_EQ(g->colorLow, 0xFF102030u);
            EXPECT_EQ(g->colorHigh, 0xFFA0B0C0u);
            EXPECT_EQ(g->gain, 2.0f);
            EXPECT_EQ(g->noiseFlags, 1u);
        }
        Z3D_DestroyProceduralGenerator(t);
    }
    // Noise parameters cut short refuse the texture.
    TextureFields f{0x2000008, 16, 16};
    f.procType = 3;
    f.procWords = {1, 3, 0};
    f.resourceKey = 0;  // no key behind: the data just ends
    Bytes data = TextureFile(12, f);
    // Dropping the key's four bytes makes the data end right after the third of twelve noise
    // words. If they stayed, the reader could take them for a fourth parameter.
    data.resize(data.size() - 4);
    MemoryStream stream(data.data(), uint32_t(data.size()));
    StreamReader reader(&stream);
    Z3D_Texture t;
    EXPECT_FALSE(Z3D_ReadTexture(t, reader, 12, 0x72));
    // After the refusal the texture has no generator attached, so this path, unlike the rows
    // above, has nothing to destroy.
    EXPECT_EQ(t.procedural, nullptr);
}

}  // namespace
