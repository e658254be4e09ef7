#pragma once
// The shader cache: per technique of every effect, two tables from define
// masks to the compiled vertex and pixel shader objects of the shader cache
// file, and the eight most recently resolved keys (cleared every frame). A
// key without a compiled variant resolves to the technique's default
// objects, which hold no shader; the device then draws with its default
// pair. Nothing is compiled at run time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/device/ShaderData.h"

// Word 0: effect (bits 0-7), technique (8-14), pixel flag (15), vertex
// define mask bits 0-15 (16-31); word 1: vertex mask bits 16-47; word 2:
// pixel mask bits 0-31; word 3: pixel mask bits 32-47 (0-15) and an extra
// value (16-31) that only the recently-used table compares.
struct Z3D_ShaderKey {
    uint32_t words[4] = {};
    bool operator==(const Z3D_ShaderKey&) const = default;
};

constexpr uint32_t kZ3D_KeyPixelBit = 0x8000u;
// The technique field of a key whose technique was not found: with effect
// 255 it resolves to the default shaders whatever the tables hold.
constexpr uint32_t kZ3D_KeyNoTechnique = 0x7Fu;

// A technique id that does not fit the key's seven bits (143 "not found"
// above all) makes the invalid key, never another technique's.
Z3D_ShaderKey Z3D_MakeShaderKey(uint32_t effect, uint32_t technique, uint32_t vertexLow, uint32_t vertexHigh,
                                uint32_t pixelLow, uint32_t pixelHigh, uint32_t extra = 0);
Z3D_ShaderKey Z3D_InvalidShaderKey();

// The shader objects are the device's; the cache creates, shares and
// releases them through these operations (set by the device, or by tests).
class Z3D_GpuShader;
struct Z3D_ShaderObjectOps {
    // A new object holding the shader made from the code (one reference),
    // null when no shader could be made.
    Z3D_GpuShader* (*create)(bool pixel, const uint8_t* code, uint32_t size) = nullptr;
    // An object without a shader (a technique's default).
    Z3D_GpuShader* (*createEmpty)(bool pixel) = nullptr;
    void (*addReference)(Z3D_GpuShader* shader) = nullptr;
    // Drops one reference, destroying the object at zero.
    void (*releaseReference)(Z3D_GpuShader* shader) = nullptr;
    bool (*hasShader)(const Z3D_GpuShader* shader) = nullptr;
};
void Z3D_SetShaderObjectOps(const Z3D_ShaderObjectOps& ops);
const Z3D_ShaderObjectOps& Z3D_GetShaderObjectOps();

struct Z3D_ShaderPair {
    Z3D_GpuShader* vertex = nullptr;
    Z3D_GpuShader* pixel = nullptr;
    bool operator==(const Z3D_ShaderPair&) const = default;
};

// Open addressing with linear probing over two key words.
class Z3D_ShaderVariantTable {
public:
    // Vertex: words 0 and 1, equal when the 48 mask bits are; pixel: words 2
    // and 3, equal when both words are.
    explicit Z3D_ShaderVariantTable(bool pixel);

    // The slot's object (possibly null) or null when absent.
    Z3D_GpuShader* Find(uint32_t a, uint32_t b) const;
    bool Contains(uint32_t a, uint32_t b) const;
    // Replaces the object of an equal key. A key equal to the empty marker
    // cannot be stored: false.
    bool Insert(uint32_t a, uint32_t b, Z3D_GpuShader* object);
    uint32_t Used() const { return used_; }
    uint32_t SlotCount() const { return uint32_t(slots_.size()); }
    template <typename F>
    void ForEach(F&& f) const {
        for (const Slot& s : slots_)
            if (!IsEmpty(s.a, s.b)) f(s.object);
    }

private:
    struct Slot {
        Z3D_GpuShader* object;
        uint32_t a, b;
    };
    bool Equal(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) const;
    bool IsEmpty(uint32_t a, uint32_t b) const { return Equal(a, b, emptyA_, emptyB_); }
    uint32_t Probe(uint32_t a, uint32_t b) const;
    void Rebuild(uint32_t log2);

    bool pixel_;
    uint32_t emptyA_, emptyB_;
    std::vector<Slot> slots_;
    uint32_t used_ = 0;
    uint32_t log2_ = 0;
    uint32_t mask_ = 0;
};

struct Z3D_TechniqueShaders {
    Z3D_TechniqueShaders();
    ~Z3D_TechniqueShaders();
    Z3D_TechniqueShaders(const Z3D_TechniqueShaders&) = delete;
    Z3D_TechniqueShaders& operator=(const Z3D_TechniqueShaders&) = delete;

    Z3D_ShaderVariantTable vertex{false};
    Z3D_ShaderVariantTable pixel{true};
    Z3D_GpuShader* defaultVertex = nullptr;
    Z3D_GpuShader* defaultPixel = nullptr;
};

class Z3D_ShaderCache {
public:
    static constexpr uint16_t kFileVersion = 16;
    static constexpr uint16_t kRecentSize = 8;

    Z3D_ShaderCache();
    ~Z3D_ShaderCache();
    Z3D_ShaderCache(const Z3D_ShaderCache&) = delete;
    Z3D_ShaderCache& operator=(const Z3D_ShaderCache&) = delete;

    // Takes the description (null: none) and sizes the tables from it.
    void BuildTechniques(std::unique_ptr<Z3D_FxDescription> description);
    // Reads folder/name. A missing file loads nothing (true). A file of
    // another version is left where it is and skipped with a log line;
    // the cache is then read from, or rebuilt in, the user's cache folder
    // (when one is given).
    bool LoadFile(const std::string& folder, const std::string& name, uint32_t platform,
                  const std::string& userFolder);
    // The records of a cache file held in memory; false also when the
    // version is not 16 (nothing loaded then).
    bool LoadBytes(const uint8_t* data, size_t size, uint32_t platform);

    // Never fails: a key without a variant gives the technique's default
    // objects; a key whose effect or technique has no table (the invalid
    // key among them) gives null objects, which hold no shader either.
    Z3D_ShaderPair FindShaders(const Z3D_ShaderKey& key);
    // The same lookup for the device's default-shader fallback.
    Z3D_ShaderPair FindShadersForDefaults(const Z3D_ShaderKey& key) { return FindShaders(key); }
    void ResetRecent();

    const Z3D_FxDescription* Description() const { return description_.get(); }
    uint32_t EffectCount() const { return uint32_t(effects_.size()); }
    uint32_t TechniqueCount(uint32_t effect) const {
        return effect < effects_.size() ? uint32_t(effects_[effect].size()) : 0;
    }
    Z3D_TechniqueShaders* Technique(uint32_t effect, uint32_t technique);

private:
    bool LoadRecord(const uint32_t key[4], int32_t size, const uint32_t alias[4], const uint8_t* code);
    Z3D_TechniqueShaders& TechniqueGrowing(uint32_t effect, uint32_t technique);
    void ReleaseEntry(Z3D_ShaderVariantTable& table, uint32_t a, uint32_t b);

    std::vector<std::vector<std::unique_ptr<Z3D_TechniqueShaders>>> effects_;
    std::unique_ptr<Z3D_FxDescription> description_;
    Z3D_ShaderKey recentKeys_[kRecentSize];
    Z3D_ShaderPair recentPairs_[kRecentSize];
    uint32_t ring_ = 0;
};
