/*
 * Turns the records of a compiled-shader file into hash tables, one pair per technique, and
 * resolves packed keys to vertex and pixel objects. BuildTechniques lays out the tables, LoadFile
 * checks the version and passes the bytes to LoadBytes, and LoadRecord creates or shares the
 * object of each framed record. A filled table entry owns one reference, dropped through the
 * shared g_ops when it is replaced or its technique destroyed, so the operations have to be set
 * before tables are built. FindShaders reads the tables and remembers complete pairs in a small
 * ring.
 */
#include "render/device/ShaderCache.h"

#include <cstring>
#include <filesystem>

#include "core/ByteOrder.h"
#include "core/Sys.h"
#include "render/device/RenderLog.h"
#include "render/device/StateCache.h"

namespace {

// Starts with null pointers, so each use in this file tests the operation before calling it.
Z3D_ShaderObjectOps g_ops;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool BigEndian(uint32_t platform) { return platform == 2 || platform == 3; }

// A key as stored: on big-endian platforms two 64-bit values.
void ReadKey(const uint8_t* p, bool big, uint32_t key[4]) {
    uint8_t bytes[16];
    std::memcpy(bytes, p, 16);
    // Reversing each eight-byte half puts its low word first, as the key in memory has it. Stored
    // bytes 00 01 02 03 04 05 06 07 become key[0] = 0x04050607 and key[1] = 0x00010203.
    if (big) {
        for (int half = 0; half < 2; ++half)
            for (int i = 0; i < 4; ++i) std::swap(bytes[half * 8 + i], bytes[half * 8 + 7 - i]);
    }
    for (int w = 0; w < 4; ++w) key[w] = LE_ReadU32(bytes + 4 * w);
}

bool ReadVersion(const uint8_t* data, size_t size, uint32_t platform, uint16_t& version) {
    if (size < 2) return false;
    version = BigEndian(platform) ? BSWAP_U16(LE_ReadU16(data)) : LE_ReadU16(data);
    return true;
}

void Release(Z3D_GpuShader* shader) {
    if (shader && g_ops.releaseReference) g_ops.releaseReference(shader);
}

bool HasShader(const Z3D_GpuShader* shader) { return shader && g_ops.hasShader && g_ops.hasShader(shader); }

}  // namespace

void Z3D_SetShaderObjectOps(const Z3D_ShaderObjectOps& ops) { g_ops = ops; }
const Z3D_ShaderObjectOps& Z3D_GetShaderObjectOps() { return g_ops; }

Z3D_ShaderKey Z3D_MakeShaderKey(uint32_t effect, uint32_t technique, uint32_t vertexLow, uint32_t vertexHigh,
                                uint32_t pixelLow, uint32_t pixelHigh, uint32_t extra) {
    // Seven bits would turn "not found" (143) into technique 15 of the effect.
    if (technique > kZ3D_KeyNoTechnique) {
        effect = kZ3D_EffectNotFound;
        technique = kZ3D_KeyNoTechnique;
    }
    Z3D_ShaderKey key;
    // The pixel flag, bit 15, stays clear. Effect 3, technique 2 and vertexLow 0x00050001 give
    // word 0 = 0x00010203, and word 1 = 5 when vertexHigh is 0.
    key.words[0] = (effect & 0xFF) | (technique & 0x7F) << 8 | (vertexLow & 0xFFFF) << 16;
    key.words[1] = vertexLow >> 16 | (vertexHigh & 0xFFFF) << 16;
    key.words[2] = pixelLow;
    key.words[3] = (pixelHigh & 0xFFFF) | (extra & 0xFFFF) << 16;
    return key;
}

Z3D_ShaderKey Z3D_InvalidShaderKey() { return Z3D_MakeShaderKey(kZ3D_EffectNotFound, kZ3D_TechniqueNotFound, 0, 0, 0, 0); }

// ---- variant table ------------------------------------------------------------

Z3D_ShaderVariantTable::Z3D_ShaderVariantTable(bool pixel)
    : pixel_(pixel), emptyA_(pixel ? 0xFFFFFFFFu : 0xFFFF7FFFu), emptyB_(pixel ? 0xFFFFFFFFu : 0x0000FFFFu) {
    Rebuild(3);
}

// The low half of a vertex key's first word holds effect and technique, which do not tell the
// variants of one table apart, so it is left out.
bool Z3D_ShaderVariantTable::Equal(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) const {
    if (pixel_) return a1 == a2 && b1 == b2;
    return (a1 >> 16) == (a2 >> 16) && b1 == b2;
}

// Returns the slot of an equal key or the empty slot where it would go. The hash is given both
// whole words although Equal skips half of a vertex word, so a lookup has to pass the same low
// half as the insert did.
uint32_t Z3D_ShaderVariantTable::Probe(uint32_t a, uint32_t b) const {
    const uint32_t words[2] = {a, b};
    uint32_t slot = HashTwoWords(words) & mask_;
    // The table is never full (rebuilt at three quarters), so this ends.
    while (!IsEmpty(slots_[slot].a, slots_[slot].b) && !Equal(slots_[slot].a, slots_[slot].b, a, b))
        slot = (slot + 1) & mask_;
    return slot;
}

// Null means no entry or an entry whose object was cleared; Contains tells the two apart.
Z3D_GpuShader* Z3D_ShaderVariantTable::Find(uint32_t a, uint32_t b) const {
    if (IsEmpty(a, b)) return nullptr;
    const Slot& s = slots_[Probe(a, b)];
    return IsEmpty(s.a, s.b) ? nullptr : s.object;
}

bool Z3D_ShaderVariantTable::Contains(uint32_t a, uint32_t b) const {
    if (IsEmpty(a, b)) return false;
    const Slot& s = slots_[Probe(a, b)];
    return !IsEmpty(s.a, s.b);
}

// Stores the pointer without changing its reference count: on true the caller's reference passes
// to the table, on false it stays with the caller.
bool Z3D_ShaderVariantTable::Insert(uint32_t a, uint32_t b, Z3D_GpuShader* object) {
    if (IsEmpty(a, b)) return false;
    // Grows before probing, because Rebuild replaces the storage that s refers to. With eight
    // slots the test first holds at used_ = 6 (24 >= 24), so the seventh key goes into sixteen.
    if (used_ * 4 >= uint32_t(slots_.size()) * 3) Rebuild(log2_ + 1);
    Slot& s = slots_[Probe(a, b)];
    if (IsEmpty(s.a, s.b)) {
        s.a = a;
        s.b = b;
        ++used_;
    }
    s.object = object;
    return true;
}

void Z3D_ShaderVariantTable::Rebuild(uint32_t log2) {
    std::vector<Slot> old;
    old.swap(slots_);
    log2_ = log2;
    mask_ = (1u << log2) - 1;
    slots_.assign(size_t(1) << log2, Slot{nullptr, emptyA_, emptyB_});
    used_ = 0;
    for (const Slot& s : old)
        if (!IsEmpty(s.a, s.b)) {
            Slot& n = slots_[Probe(s.a, s.b)];
            n = s;
            ++used_;
        }
}

// ---- technique tables ------------------------------------------------------------

Z3D_TechniqueShaders::Z3D_TechniqueShaders() {
    if (g_ops.createEmpty) {
        defaultVertex = g_ops.createEmpty(false);
        defaultPixel = g_ops.createEmpty(true);
    }
}

// Drops the one reference each entry holds. An object shared through aliases lives on until its
// last reference is gone.
Z3D_TechniqueShaders::~Z3D_TechniqueShaders() {
    vertex.ForEach(Release);
    pixel.ForEach(Release);
    Release(defaultVertex);
    Release(defaultPixel);
}

// ---- cache ------------------------------------------------------------------------

Z3D_ShaderCache::Z3D_ShaderCache() { ResetRecent(); }

Z3D_ShaderCache::~Z3D_ShaderCache() = default;

// Discards the tables built before, so it has to run ahead of loading records. With a null
// description they start empty and LoadRecord grows them on demand.
void Z3D_ShaderCache::BuildTechniques(std::unique_ptr<Z3D_FxDescription> description) {
    description_ = std::move(description);
    effects_.clear();
    if (!description_) return;
    // Ids past these cannot be put in a key.
    const size_t effects = std::min<size_t>(description_->effects.size(), kZ3D_MaxEffects);
    effects_.resize(effects);
    for (size_t e = 0; e < effects; ++e) {
        const size_t techniques = std::min<size_t>(description_->effects[e].techniques.size(), kZ3D_KeyNoTechnique + 1);
        for (size_t t = 0; t < techniques; ++t) effects_[e].push_back(std::make_unique<Z3D_TechniqueShaders>());
    }
}

Z3D_TechniqueShaders* Z3D_ShaderCache::Technique(uint32_t effect, uint32_t technique) {
    if (effect >= effects_.size() || technique >= effects_[effect].size()) return nullptr;
    return effects_[effect][technique].get();
}

// Fills gaps as well: technique 5 of an effect that has two makes 2 to 5, each with its own
// defaults. The tables sit behind unique_ptr, so references to them survive the vectors growing.
Z3D_TechniqueShaders& Z3D_ShaderCache::TechniqueGrowing(uint32_t effect, uint32_t technique) {
    if (effect >= effects_.size()) effects_.resize(effect + 1);
    auto& list = effects_[effect];
    while (list.size() <= technique) list.push_back(std::make_unique<Z3D_TechniqueShaders>());
    return *list[technique];
}

// Sets the entry to null, then drops its reference. The key stays, because emptying the slot would
// cut the probe chain of keys stored past it.
void Z3D_ShaderCache::ReleaseEntry(Z3D_ShaderVariantTable& table, uint32_t a, uint32_t b) {
    if (!table.Contains(a, b)) return;
    Z3D_GpuShader* old = table.Find(a, b);
    table.Insert(a, b, nullptr);
    Release(old);
}

// Applies one record: size -1 just makes sure the technique exists, -2 shares the alias's object,
// zero or more creates one from code. False means an alias or code record could not be stored.
bool Z3D_ShaderCache::LoadRecord(const uint32_t key[4], int32_t size, const uint32_t alias[4], const uint8_t* code) {
    const uint32_t effect = key[0] & 0xFF, technique = (key[0] >> 8) & 0x7F;
    const bool pixel = (key[0] & kZ3D_KeyPixelBit) != 0;
    // 254 and 255 mean "no effect" and "not found": never looked up.
    if (effect >= kZ3D_MaxEffects) return true;
    Z3D_TechniqueShaders& target = TechniqueGrowing(effect, technique);
    if (size == -1) return true;
    Z3D_ShaderVariantTable& table = pixel ? target.pixel : target.vertex;
    const uint32_t a = pixel ? key[2] : key[0], b = pixel ? key[3] : key[1];
    if (size == -2) {
        Z3D_TechniqueShaders* from = Technique(alias[0] & 0xFF, (alias[0] >> 8) & 0x7F);
        Z3D_GpuShader* shared = nullptr;
        if (from) shared = pixel ? from->pixel.Find(alias[2], alias[3]) : from->vertex.Find(alias[0], alias[1]);
        // An alias of a record that is not there (or not before it) has nothing to share.
        if (!shared) return false;
        // The new reference first: the entry replaced may be the target's own.
        if (g_ops.addReference) g_ops.addReference(shared);
        ReleaseEntry(table, a, b);
        // Insert refuses a key equal to the empty marker; the reference just taken is then given
        // back.
        if (!table.Insert(a, b, shared)) {
            Release(shared);
            return false;
        }
        return true;
    }
    if (!g_ops.create) return false;
    // Created before the old entry is released, so a failure leaves the earlier variant in place.
    Z3D_GpuShader* made = g_ops.create(pixel, code, uint32_t(size));
    if (!made) return false;
    ReleaseEntry(table, a, b);
    if (!table.Insert(a, b, made)) {
        Release(made);
        return false;
    }
    return true;
}

// Walks records made of a 28-byte header followed by a 16-byte alias key, by code, or by nothing:
// 100 bytes of code make a record of 128 bytes, an alias one of 44. Truncated data ends the walk,
// and what was loaded before it stays.
bool Z3D_ShaderCache::LoadBytes(const uint8_t* data, size_t size, uint32_t platform) {
    uint16_t version = 0;
    if (!ReadVersion(data, size, platform, version) || version != kFileVersion) return false;
    const bool big = BigEndian(platform);
    bool result = true;
    size_t pos = 2;
    constexpr size_t kHeader = 28;
    // pos never passes size, so the subtraction cannot wrap. A tail shorter than a header is
    // ignored.
    while (size - pos >= kHeader) {
        uint32_t key[4], alias[4] = {};
        ReadKey(data + pos, big, key);
        uint32_t sizeWord = LE_ReadU32(data + pos + 20);
        if (big && sizeWord != 0xFFFFFFFFu) sizeWord = BSWAP_U32(sizeWord);
        const int32_t codeSize = int32_t(sizeWord);
        pos += kHeader;
        const uint8_t* code = nullptr;
        if (codeSize == -2) {
            if (size - pos < 16) break;
            ReadKey(data + pos, big, alias);
            pos += 16;
        } else if (codeSize >= 0) {
            if (size - pos < size_t(codeSize)) break;
            code = data + pos;
            pos += size_t(codeSize);
        } else if (codeSize != -1) {
            break;  // no such record: the rest cannot be framed
        }
        result = LoadRecord(key, codeSize, alias, code);
    }
    return result;
}

// A version mismatch returns false even when the user's copy was then loaded. A file shorter than
// two bytes is logged as version 0.
bool Z3D_ShaderCache::LoadFile(const std::string& folder, const std::string& name, uint32_t platform,
                               const std::string& userFolder) {
    const std::string path = folder + "/" + name;
    std::string bytes;
    if (!SYS_ReadWholeFile(path.c_str(), bytes)) return true;
    uint16_t version = 0;
    if (ReadVersion(Bytes(bytes), bytes.size(), platform, version) && version == kFileVersion)
        return LoadBytes(Bytes(bytes), bytes.size(), platform);
    // The program's folder may be shared or read-only, and the file is the
    // installation's: never removed from there.
    Z3D_Log("shader cache %s: version %u is not %u, file skipped and left in place", path.c_str(), unsigned(version),
            unsigned(kFileVersion));
    if (userFolder.empty()) return false;
    const std::string userPath = userFolder + "/" + name;
    std::string rebuilt;
    if (SYS_ReadWholeFile(userPath.c_str(), rebuilt) && ReadVersion(Bytes(rebuilt), rebuilt.size(), platform, version) &&
        version == kFileVersion) {
        Z3D_Log("shader cache read from %s", userPath.c_str());
        LoadBytes(Bytes(rebuilt), rebuilt.size(), platform);
        return false;
    }
    // Rebuilt with what the cache holds: no compiled variant, so every key
    // takes the default shaders until a cache file of this version is installed.
    std::error_code ec;
    std::filesystem::create_directories(userFolder, ec);
    // Written under a temporary name and moved afterwards, so a failed write does not leave a cut
    // file under the real name.
    const std::string temp = userPath + ".tmp";
    SYS_Handle out = SYS_CreateFileForWrite(temp.c_str());
    bool written = false;
    if (out != SYS_InvalidHandle) {
        // Just the version in the platform's byte order: 16 is stored as 16, 0 or, big-endian, as
        // 0, 16. LoadBytes accepts such a file and finds no records in it.
        const uint8_t header[2] = {uint8_t(BigEndian(platform) ? 0 : kFileVersion),
                                   uint8_t(BigEndian(platform) ? kFileVersion : 0)};
        written = SYS_WriteFile(out, header, 2);
        SYS_CloseFile(out);
        written = written && SYS_MoveFile(temp.c_str(), userPath.c_str());
        if (!written) SYS_DeleteFile(temp.c_str());
    }
    if (written)
        Z3D_Log("shader cache rebuilt in %s", userPath.c_str());
    else
        Z3D_Log("shader cache could not be rebuilt in %s", userPath.c_str());
    return false;
}

Z3D_ShaderPair Z3D_ShaderCache::FindShaders(const Z3D_ShaderKey& key) {
    // A null vertex marks an unused ring slot, which keeps the filler key from ResetRecent from
    // matching.
    for (uint32_t i = 0; i < kRecentSize; ++i)
        if (recentPairs_[i].vertex && recentKeys_[i] == key) return recentPairs_[i];
    const uint32_t effect = key.words[0] & 0xFF, technique = (key.words[0] >> 8) & 0x7F;
    Z3D_TechniqueShaders* t = effect < kZ3D_MaxEffects ? Technique(effect, technique) : nullptr;
    if (!t) return {};
    Z3D_ShaderPair pair;
    pair.vertex = t->vertex.Find(key.words[0] & ~kZ3D_KeyPixelBit, key.words[1]);
    // The extra value is masked off: two keys that differ only there find the same objects but
    // take separate ring slots.
    pair.pixel = t->pixel.Find(key.words[2], key.words[3] & 0xFFFF);
    // Each side falls back separately, so a compiled vertex shader can be paired with the default
    // pixel object.
    if (!pair.vertex) pair.vertex = t->defaultVertex;
    if (!pair.pixel) pair.pixel = t->defaultPixel;
    if (HasShader(pair.vertex) && HasShader(pair.pixel)) {
        // Steps backwards, from 0 to 7 to 6, adding the size first so the unsigned index cannot go
        // below zero. Once eight pairs are held, the oldest is overwritten.
        ring_ = (ring_ + kRecentSize - 1) % kRecentSize;
        recentKeys_[ring_] = key;
        recentPairs_[ring_] = pair;
    }
    return pair;
}

// The pairs are plain pointers without references of their own, so clearing them releases nothing.
void Z3D_ShaderCache::ResetRecent() {
    for (uint32_t i = 0; i < kRecentSize; ++i) {
        std::memset(recentKeys_[i].words, 0xFF, sizeof recentKeys_[i].words);
        recentPairs_[i] = {};
    }
    ring_ = 0;
}
