// The shader cache: keys, variant tables, the cache file (built byte by
// byte), the recently-used table and the stale-file handling.

#include <gtest/gtest.h>

#include <filesystem>

#include "ShaderTestKit.h"
#include "render/device/ShaderCache.h"
#include "testing/ShaderDataBuilder.h"
#include "testing/TempDir.h"

namespace {

using namespace qeltest;
using shadertest::Fake;
using shadertest::g_live;
using shadertest::g_log;

using Key4 = std::array<uint32_t, 4>;

// The record builders take the key as an array. Used unchanged, it addresses the vertex variant.
Key4 Words(const Z3D_ShaderKey& k) { return {k.words[0], k.words[1], k.words[2], k.words[3]}; }
// A file key of the pixel variant of a key.
Key4 PixelWords(const Z3D_ShaderKey& k) { return {k.words[0] | kZ3D_KeyPixelBit, k.words[1], k.words[2], k.words[3]}; }

// A description with `techniques` techniques in each of `effects` effects.
std::unique_ptr<Z3D_FxDescription> Described(uint32_t effects, uint32_t techniques) {
    auto d = std::make_unique<Z3D_FxDescription>();
    d->effects.resize(effects);
    // The techniques stay default-constructed; just their number matters, since it sets the size
    // of the cache's tables.
    for (auto& e : d->effects) e.techniques.resize(techniques);
    return d;
}

class ShaderCacheTest : public shadertest::ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        cache_ = std::make_unique<Z3D_ShaderCache>();
        // Effects 0 to 1 and techniques 0 to 15 exist at the start of each test. Keys beyond that
        // test lookups outside the tables or make them grow.
        cache_->BuildTechniques(Described(2, 16));
    }
    void TearDown() override {
        // The reverse of SetUp: the cache goes while the base fixture is still in place.
        cache_.reset();
        ShaderFixture::TearDown();
    }
    // Loads into the existing cache, so repeated calls add to or replace what earlier ones stored.
    // The bytes live only for the duration of the call. The result is that of the last record, not
    // of all of them.
    bool Load(const ShaderCacheFile& file, uint32_t platform = 0) {
        Bytes b = file.Build();
        return cache_->LoadBytes(b.data(), b.size(), platform);
    }
    std::unique_ptr<Z3D_ShaderCache> cache_;
};

TEST(ShaderKey, BitsOfTheKey) {
    // The vertex mask is 48 bits split over two words: the low half of 0xABCD1234 tops word 0, its
    // high half fills the bottom of word 1, and 0x5678 sits above that. The upper halves of
    // 0xFFFF5678 and 0xFFFF4321 are dropped, and the extra value 0x7777 takes the top of word 3.
    Z3D_ShaderKey k = Z3D_MakeShaderKey(0x12, 0x34, 0xABCD1234, 0xFFFF5678, 0x9ABCDEF0, 0xFFFF4321, 0x7777);
    EXPECT_EQ(k.words[0], (0x1234u << 16) | (0x34u << 8) | 0x12u);
    EXPECT_EQ(k.words[1], 0x5678ABCDu);
    EXPECT_EQ(k.words[2], 0x9ABCDEF0u);
    EXPECT_EQ(k.words[3], 0x77774321u);
    // "Not found" must not land on technique 15 (143 & 0x7F).
    Z3D_ShaderKey none = Z3D_MakeShaderKey(1, kZ3D_TechniqueNotFound, 0, 0, 0, 0);
    // The effect becomes "not found" too, although effect 1 was passed, which makes the key equal
    // to the invalid key.
    EXPECT_EQ(none.words[0] & 0xFF, kZ3D_EffectNotFound);
    EXPECT_EQ((none.words[0] >> 8) & 0x7F, kZ3D_KeyNoTechnique);
    EXPECT_EQ(Z3D_InvalidShaderKey(), none);
}

TEST_F(ShaderCacheTest, NotFoundTechniqueTakesTheDefaultShadersNotTechniqueFifteen) {
    const Z3D_ShaderKey fifteen = Z3D_MakeShaderKey(1, 15, 0, 0, 0, 0);
    ShaderCacheFile f;
    // Technique 15 of the same effect is filled on purpose: if the not-found id were merely cut to
    // seven bits, the lookup below would return these shaders.
    f.records = {CodeRecord(Words(fifteen), {1}), CodeRecord(PixelWords(fifteen), {2})};
    ASSERT_TRUE(Load(f));
    ASSERT_NE(cache_->FindShaders(fifteen).vertex, nullptr);
    EXPECT_TRUE(Fake(cache_->FindShaders(fifteen).vertex)->hasShader);
    Z3D_ShaderPair none = cache_->FindShaders(Z3D_MakeShaderKey(1, kZ3D_TechniqueNotFound, 0, 0, 0, 0));
    EXPECT_EQ(none, Z3D_ShaderPair{});
}

TEST_F(ShaderCacheTest, RecordsFillTheTablesAndMissingVariantsGiveTheDefaults) {
    const Z3D_ShaderKey a = Z3D_MakeShaderKey(0, 3, 0x5, 0, 0x9, 0);
    ShaderCacheFile f;
    // The empty record comes last with the same key as the first. It succeeds and leaves the
    // stored vertex variant in place, as the checks below show.
    f.records = {CodeRecord(Words(a), {0xA1, 0xA2}), CodeRecord(PixelWords(a), {0xB1}), EmptyRecord(Words(a))};
    ASSERT_TRUE(Load(f));
    Z3D_ShaderPair p = cache_->FindShaders(a);
    ASSERT_NE(p.vertex, nullptr);
    ASSERT_NE(p.pixel, nullptr);
    EXPECT_FALSE(Fake(p.vertex)->pixel);
    EXPECT_TRUE(Fake(p.pixel)->pixel);
    const uint8_t vcode[] = {0xA1, 0xA2};
    // The fake's checksum ties the object to the bytes of its record, which a non-null pointer
    // alone would not.
    EXPECT_EQ(Fake(p.vertex)->crc, CRC_Crc32(vcode, 2));
    // Another pixel mask: its own default object, the vertex variant kept.
    Z3D_ShaderPair q = cache_->FindShaders(Z3D_MakeShaderKey(0, 3, 0x5, 0, 0x8, 0));
    EXPECT_EQ(q.vertex, p.vertex);
    EXPECT_EQ(q.pixel, cache_->Technique(0, 3)->defaultPixel);
    // A default is a real object without a shader, so it can be dereferenced; a key outside the
    // tables yields an empty pair instead.
    EXPECT_FALSE(Fake(q.pixel)->hasShader);
    // A key past the tables.
    EXPECT_EQ(cache_->FindShaders(Z3D_MakeShaderKey(9, 3, 0, 0, 0, 0)), Z3D_ShaderPair{});
}

TEST_F(ShaderCacheTest, AliasesShareOneObjectThatOutlivesEitherEntry) {
    const Z3D_ShaderKey a = Z3D_MakeShaderKey(0, 1, 0x1, 0, 0, 0);
    const Z3D_ShaderKey b = Z3D_MakeShaderKey(1, 2, 0x2, 0, 0, 0);
    ShaderCacheFile f;
    // An alias record names its own key first and the key whose object it shares second.
    f.records = {CodeRecord(Words(a), {1, 2, 3}), AliasRecord(Words(b), Words(a)),
                 // An alias of a key never stored shares nothing.
                 AliasRecord(Words(Z3D_MakeShaderKey(1, 3, 0, 0, 0, 0)), Words(Z3D_MakeShaderKey(0, 9, 7, 0, 0, 0)))};
    EXPECT_FALSE(Load(f)) << "the result is the last record's";
    Z3D_GpuShader* shared = cache_->FindShaders(a).vertex;
    EXPECT_EQ(cache_->FindShaders(b).vertex, shared);
    // One reference for each of the two table entries.
    EXPECT_EQ(Fake(shared)->refs, 2);
    // A new record for a replaces its entry: the object lives on for b.
    f.records = {CodeRecord(Words(a), {4})};
    ASSERT_TRUE(Load(f));
    // Makes the lookups below read the tables and not pairs remembered from before the reload.
    cache_->ResetRecent();
    EXPECT_NE(cache_->FindShaders(a).vertex, shared);
    EXPECT_EQ(cache_->FindShaders(b).vertex, shared);
    EXPECT_EQ(Fake(shared)->refs, 1);
    // An alias of itself keeps its object.
    f.records = {AliasRecord(Words(b), Words(b))};
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(cache_->FindShaders(b).vertex, shared);
    EXPECT_EQ(Fake(shared)->refs, 1);
}

TEST_F(ShaderCacheTest, ACodeRecordThatMakesNoShaderLeavesThePreviousEntry) {
    const Z3D_ShaderKey a = Z3D_MakeShaderKey(0, 0, 0x3, 0, 0, 0);
    ShaderCacheFile f;
    f.records = {CodeRecord(Words(a), {7}), CodeRecord(Words(a), {shadertest::kRefusedCode})};
    // The refused record is the last one, so its failure is the result, while the entry made by
    // the first record stays.
    EXPECT_FALSE(Load(f));
    const uint8_t seven = 7;
    EXPECT_EQ(Fake(cache_->FindShaders(a).vertex)->crc, CRC_Crc32(&seven, 1));
}

TEST_F(ShaderCacheTest, RecordsBeyondTheDescriptionGrowTheTables) {
    ShaderCacheFile f;
    f.records = {CodeRecord(Words(Z3D_MakeShaderKey(5, 20, 1, 0, 0, 0)), {1}),
                 // Reserved effect ids are never looked up: not stored.
                 CodeRecord(Words(Z3D_MakeShaderKey(255, 15, 0, 0, 0, 0)), {1})};
    ASSERT_TRUE(Load(f));
    // Storing effect 5, technique 20 grows the tables to exactly 6 effects and 21 techniques.
    // Effect 4 appears only to fill the gap and has none. Had the record for effect 255 been
    // stored, there would be 256 effects.
    EXPECT_EQ(cache_->EffectCount(), 6u);
    EXPECT_EQ(cache_->TechniqueCount(4), 0u);
    EXPECT_EQ(cache_->TechniqueCount(5), 21u);
    EXPECT_TRUE(Fake(cache_->FindShaders(Z3D_MakeShaderKey(5, 20, 1, 0, 0, 0)).vertex)->hasShader);
}

TEST_F(ShaderCacheTest, EmptyMarkersAndPixelWordThree) {
    // The vertex mask 0x0000FFFFFFFF is the vertex table's empty marker.
    const Z3D_ShaderKey reserved = Z3D_MakeShaderKey(0, 0, 0xFFFFFFFF, 0, 0, 0);
    const Z3D_ShaderKey high = Z3D_MakeShaderKey(0, 0, 0, 0, 0x1, 0);
    Key4 highWithExtra = PixelWords(high);
    highWithExtra[3] |= 0x00050000;  // stored word 3 with bits 16-31 set
    ShaderCacheFile f;
    f.records = {CodeRecord(Words(reserved), {1}), CodeRecord(highWithExtra, {2})};
    // The result is not checked; what matters is which keys can be found afterwards.
    Load(f);
    // A variant stored under the marker value looks like a free slot, so the lookup falls back to
    // the default.
    EXPECT_EQ(cache_->FindShaders(reserved).vertex, cache_->Technique(0, 0)->defaultVertex);
    // The table keeps the record's word 3 whole, while a lookup leaves the extra value out. The
    // entry stored with 5 in the upper bits therefore matches neither the plain key nor, in the
    // next check, the key whose extra value is 5.
    EXPECT_EQ(cache_->FindShaders(high).pixel, cache_->Technique(0, 0)->defaultPixel);
    EXPECT_EQ(cache_->FindShaders(Z3D_MakeShaderKey(0, 0, 0, 0, 0x1, 0, 5)).pixel, cache_->Technique(0, 0)->defaultPixel);
}

TEST_F(ShaderCacheTest, RecentlyUsedTable) {
    std::vector<Z3D_ShaderKey> keys;
    ShaderCacheFile f;
    // Nine keys, one more than the recently-used table holds. Both stages are stored for each,
    // because a pair containing a default object is not remembered.
    for (uint32_t i = 0; i < 9; ++i) {
        keys.push_back(Z3D_MakeShaderKey(0, 1, i, 0, i, 0));
        f.records.push_back(CodeRecord(Words(keys.back()), {uint8_t(i)}));
        f.records.push_back(CodeRecord(PixelWords(keys.back()), {uint8_t(i)}));
    }
    ASSERT_TRUE(Load(f));
    Z3D_TechniqueShaders* t = cache_->Technique(0, 1);
    std::vector<Z3D_ShaderPair> pairs;
    for (const auto& k : keys) pairs.push_back(cache_->FindShaders(k));
    cache_->ResetRecent();
    Z3D_GpuShader* other = pairs[8].vertex;
    // Swapping a key's table entry shows whether the answer came from the
    // recently-used table (old object) or from the technique (other).
    auto swapped = [&](uint32_t i, auto&& check) {
        t->vertex.Insert(keys[i].words[0], keys[i].words[1], other);
        check();
        t->vertex.Insert(keys[i].words[0], keys[i].words[1], pairs[i].vertex);
    };

    cache_->FindShaders(keys[0]);
    swapped(0, [&] {
        EXPECT_EQ(cache_->FindShaders(keys[0]), pairs[0]) << "recorded";
        cache_->ResetRecent();
        EXPECT_EQ(cache_->FindShaders(keys[0]).vertex, other) << "after the frame's reset";
    });
    // The last lookup inside the check remembered the swapped object for key 0; without this reset
    // it would keep being returned after the entry was restored.
    cache_->ResetRecent();

    // Slots are written 7, 6, ... 0, 7: the ninth key overwrites the first.
    for (const auto& k : keys) cache_->FindShaders(k);
    swapped(1, [&] { EXPECT_EQ(cache_->FindShaders(keys[1]).vertex, pairs[1].vertex) << "key 1 still recorded"; });
    swapped(0, [&] { EXPECT_EQ(cache_->FindShaders(keys[0]).vertex, other) << "key 0 overwritten by key 8"; });
    // The check on key 0 has again remembered the swapped object, so the table is emptied.
    cache_->ResetRecent();

    // A key that differs only in the extra value finds the same variants
    // but is not answered from the other key's slot.
    const Z3D_ShaderKey extra = Z3D_MakeShaderKey(0, 1, 3, 0, 3, 0, 0x42);
    cache_->FindShaders(keys[3]);
    // Key 3 was just remembered with its own object. Getting the swapped one shows that the
    // remembered key is compared with its extra value included.
    swapped(3, [&] { EXPECT_EQ(cache_->FindShaders(extra).vertex, other); });
    cache_->ResetRecent();
    EXPECT_EQ(cache_->FindShaders(extra), pairs[3]);
    EXPECT_EQ(cache_->FindShaders(keys[3]), pairs[3]);
    cache_->ResetRecent();

    // A pair holding a default object is never recorded.
    const Z3D_ShaderKey half = Z3D_MakeShaderKey(0, 1, 3, 0, 77, 0);
    EXPECT_EQ(cache_->FindShaders(half).pixel, t->defaultPixel);
    // No reset comes before the next lookup: finding the new pixel shader at once proves that the
    // pair with the default was not remembered.
    t->pixel.Insert(half.words[2], half.words[3], pairs[2].pixel);
    EXPECT_EQ(cache_->FindShaders(half).pixel, pairs[2].pixel);
    t->pixel.Insert(half.words[2], half.words[3], nullptr);
    // The pair is complete by now and has been remembered, so the null entry would stay hidden
    // without this reset.
    cache_->ResetRecent();
    EXPECT_EQ(cache_->FindShaders(half).pixel, t->defaultPixel) << "a null entry gives the default";
}

TEST_F(ShaderCacheTest, TenThousandVariantsStayFindableAcrossRebuilds) {
    ShaderCacheFile f;
    // The largest mask, 9999 * 7919, is about 79 million and fits in 32 bits, so the products do
    // not wrap and the keys are all different.
    for (uint32_t i = 0; i < 10000; ++i) f.records.push_back(CodeRecord(Words(Z3D_MakeShaderKey(1, 2, i * 7919, i, 0, 0)), {1}));
    ASSERT_TRUE(Load(f));
    Z3D_TechniqueShaders* t = cache_->Technique(1, 2);
    EXPECT_EQ(t->vertex.Used(), 10000u);
    // At most three quarters of the slots may be in use: 10000 entries need at least 13334 slots.
    EXPECT_GE(t->vertex.SlotCount() * 3, t->vertex.Used() * 4);
    for (uint32_t i = 0; i < 10000; ++i)
        ASSERT_NE(cache_->FindShaders(Z3D_MakeShaderKey(1, 2, i * 7919, i, 0, 0)).vertex, t->defaultVertex) << i;
}

TEST_F(ShaderCacheTest, BigEndianFilesOfPlatformsTwoAndThree) {
    // The bytes within the masks differ, so swapping them in the wrong order or width would give
    // another key and the lookups would miss.
    const Z3D_ShaderKey a = Z3D_MakeShaderKey(1, 4, 0x00010002, 0x0003, 0x04050607, 0x0809);
    ShaderCacheFile f;
    f.bigEndian = true;
    f.records = {CodeRecord(Words(a), {1, 2}), CodeRecord(PixelWords(a), {3}), EmptyRecord(Words(a)),
                 AliasRecord(Words(Z3D_MakeShaderKey(1, 5, 0, 0, 0, 0)), Words(a))};
    EXPECT_FALSE(Load(f, 0)) << "read little-endian, the version is 0x1000";
    for (uint32_t platform : {2u, 3u}) {
        // Fresh tables for each platform, so that the second round cannot pass on variants left by
        // the first.
        cache_->BuildTechniques(Described(2, 16));
        ASSERT_TRUE(Load(f, platform));
        Z3D_ShaderPair p = cache_->FindShaders(a);
        ASSERT_TRUE(p.vertex && p.pixel);
        EXPECT_TRUE(Fake(p.vertex)->hasShader && Fake(p.pixel)->hasShader);
        EXPECT_EQ(cache_->FindShaders(Z3D_MakeShaderKey(1, 5, 0, 0, 0, 0)).vertex, p.vertex);
        // The pair for this key was remembered and would otherwise answer for the tables built in
        // the next round.
        cache_->ResetRecent();
    }
}

TEST_F(ShaderCacheTest, DamagedFilesNeverReadPastTheirEnd) {
    ShaderCacheFile f;
    const Z3D_ShaderKey a = Z3D_MakeShaderKey(0, 0, 1, 0, 0, 0);
    f.records = {CodeRecord(Words(a), {1, 2, 3, 4}), AliasRecord(Words(Z3D_MakeShaderKey(0, 1, 0, 0, 0, 0)), Words(a)),
                 EmptyRecord(Words(a))};
    const Bytes good = f.Build();
    // Each length from nothing to the whole file is tried, which cuts every field of each record
    // at every byte.
    for (size_t n = 0; n <= good.size(); ++n) {
        cache_->BuildTechniques(Described(2, 16));
        // A copy of exactly n bytes puts the end of the data at the end of the buffer. With the
        // full file behind it, a read past the cut would go unnoticed.
        std::vector<uint8_t> exact(good.begin(), good.begin() + n);
        const bool ok = cache_->LoadBytes(exact.data(), exact.size(), 0);
        // Two bytes hold the version, and that is enough for success: a record cut short ends the
        // reading without an error.
        EXPECT_EQ(ok, n >= 2) << n;
        // The code record counts only once it is whole.
        const bool whole = n >= 2 + 28 + 4;
        EXPECT_EQ(Fake(cache_->FindShaders(a).vertex)->hasShader, whole) << n;
        cache_->ResetRecent();
    }
    // Sizes no record has, or past the end: reading stops there.
    for (uint32_t size : {0x7FFFFFFFu, 0xFFFFFFFDu, 0x80000000u}) {
        Bytes bad = good;
        // The size field is 20 bytes into the first record, which follows the two-byte version.
        PutU32(bad, 2 + 20, size);
        cache_->BuildTechniques(Described(2, 16));
        EXPECT_TRUE(cache_->LoadBytes(bad.data(), bad.size(), 0));
        EXPECT_FALSE(Fake(cache_->FindShaders(a).vertex)->hasShader);
    }
}

class ShaderCacheFileTest : public ShaderCacheTest {
protected:
    std::string program() const { return dir_ / "program"; }
    // Neither level of this path is created by the tests, so LoadFile has to make the folders when
    // it writes its file.
    std::string user() const { return dir_ / "user/Cache"; }
    TempDir dir_;
};

TEST_F(ShaderCacheFileTest, AFileOfAnotherVersionIsSkippedKeptAndRebuiltInTheUsersFolder) {
    std::filesystem::create_directories(program());
    const Z3D_ShaderKey a = Z3D_MakeShaderKey(0, 0, 1, 0, 0, 0);
    ShaderCacheFile stale;
    stale.version = 15;
    stale.records = {CodeRecord(Words(a), {1})};
    const Bytes staleBytes = stale.Build();
    ASSERT_TRUE(WriteFile(program() + "/fxlist_PC.fxl", staleBytes));

    // The arguments are the program's folder, the file name, the platform and the user's folder.
    EXPECT_FALSE(cache_->LoadFile(program(), "fxlist_PC.fxl", 0, user()));
    EXPECT_EQ(cache_->FindShaders(a).vertex, cache_->Technique(0, 0)->defaultVertex) << "nothing loaded";
    ASSERT_TRUE(std::filesystem::exists(program() + "/fxlist_PC.fxl")) << "the program's file was deleted";
    // An unchanged size shows that the file was not replaced by a rebuilt one in place.
    EXPECT_EQ(std::filesystem::file_size(program() + "/fxlist_PC.fxl"), staleBytes.size());
    ASSERT_GE(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("version 15"), std::string::npos) << g_log[0];
    EXPECT_NE(g_log[0].find(program()), std::string::npos) << g_log[0];
    // Rebuilt: a cache file of this version, with no variant.
    ASSERT_TRUE(std::filesystem::exists(user() + "/fxlist_PC.fxl"));
    // Just the two-byte version, with no records after it.
    EXPECT_EQ(std::filesystem::file_size(user() + "/fxlist_PC.fxl"), 2u);

    // Next start: the stale file is skipped again and the user's one read.
    ShaderCacheFile rebuilt;
    rebuilt.records = {CodeRecord(Words(a), {2})};
    ASSERT_TRUE(WriteFile(user() + "/fxlist_PC.fxl", rebuilt.Build()));
    // Cleared so that the count below covers the second load alone.
    g_log.clear();
    cache_->BuildTechniques(Described(2, 16));
    cache_->LoadFile(program(), "fxlist_PC.fxl", 0, user());
    EXPECT_TRUE(Fake(cache_->FindShaders(a).vertex)->hasShader);
    EXPECT_EQ(g_log.size(), 2u);
    cache_->ResetRecent();

    // A program file of this version wins over the user's.
    ShaderCacheFile current;
    current.records = {CodeRecord(Words(a), {3})};
    ASSERT_TRUE(WriteFile(program() + "/fxlist_PC.fxl", current.Build()));
    g_log.clear();
    cache_->BuildTechniques(Described(2, 16));
    EXPECT_TRUE(cache_->LoadFile(program(), "fxlist_PC.fxl", 0, user()));
    const uint8_t three = 3;
    // The program's file holds code 3 and the user's holds code 2, so the checksum tells which of
    // them was read.
    EXPECT_EQ(Fake(cache_->FindShaders(a).vertex)->crc, CRC_Crc32(&three, 1));
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ShaderCacheFileTest, AMissingFileLoadsNothingAndSaysNothing) {
    // A missing file counts as success, unlike one of another version, and does not cause a cache
    // file to be written for the user.
    EXPECT_TRUE(cache_->LoadFile(program(), "fxlist_PC.fxl", 0, user()));
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(std::filesystem::exists(user()));
    // One vertex and one pixel default for each of the 16 techniques in both effects, 64 objects
    // in all.
    EXPECT_EQ(g_live, 2 * 2 * 16) << "only the default objects";
}

}  // namespace
