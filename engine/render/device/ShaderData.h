#pragma once
// The shader data read at start-up: the two define files that give each
// global define a bit, the description of every effect with its techniques
// and per-effect defines, and the shader cache file (ShaderCache.h). All of
// it is produced offline: every count, length and offset read is checked.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Z3D_ShaderCache;

struct Z3D_DefineEntry {
    char name[64];  // zero-terminated, longer names cut to 63
    uint64_t mask;  // low 48 bits only
};

// The global define tables and the CRC-32 of each file's text (initial
// values stay while a file is missing).
extern std::vector<Z3D_DefineEntry> g_vertexDefines, g_pixelDefines;
constexpr uint32_t kZ3D_VertexDefinesNoCrc = 0xDEADBEEFu;
constexpr uint32_t kZ3D_PixelDefinesNoCrc = 0xBAADC0DEu;
extern uint32_t g_vertexDefinesCrc, g_pixelDefinesCrc;

// Parses a define file's text (comments stripped in place first) into the
// table; answers the CRC-32 of the stripped text.
uint32_t Z3D_ParseDefines(std::string text, std::vector<Z3D_DefineEntry>& table);

struct Z3D_FxTechniqueDesc {
    std::string name, second, third;
    uint16_t values[4] = {};
    uint8_t valueCount = 0;  // as stored (values beyond four are skipped)
    uint8_t last = 0;
};

struct Z3D_FxDefineDesc {
    std::string name;
    uint8_t flag = 0;  // non-zero: not found through the effect
};

struct Z3D_FxParameterDesc {
    char name[128] = {};
    uint8_t a = 0, b = 0;
    uint32_t word = 0;
};

struct Z3D_FxEffectDesc {
    std::string name;  // e.g. "system\system.fx"
    std::vector<Z3D_FxTechniqueDesc> techniques;
    std::vector<Z3D_FxDefineDesc> defines;
    std::vector<Z3D_FxParameterDesc> parameters;
    uint32_t word = 0;
    uint16_t half = 0;
    uint8_t byte = 0;
};

constexpr uint8_t kZ3D_NoEffect = 254;         // define lookups in the global tables only
constexpr uint8_t kZ3D_EffectNotFound = 255;
constexpr uint8_t kZ3D_TechniqueNotFound = 143;
// Effect ids that can be looked up; 254 and 255 are reserved.
constexpr uint32_t kZ3D_MaxEffects = 254;

class Z3D_FxDescription {
public:
    // Reads folder/fileName; false when it cannot be opened, is damaged, or
    // was built from other define files (its CRCs differ from the globals').
    bool Load(const char* folder, const char* fileName);
    // The same on bytes in memory, against the given define CRCs.
    bool Parse(const uint8_t* data, size_t size, uint32_t vertexCrc, uint32_t pixelCrc);

    // 255 when not found; the name is compared lower-cased with "/" as "\".
    uint8_t FindEffect(const char* name) const;
    // 143 when not found (or the effect id is not one of the effects); exact comparison.
    uint8_t FindTechnique(uint8_t effect, const char* name) const;

    std::vector<Z3D_FxEffectDesc> effects;
};

struct Z3D_ShaderSystemSettings {
    const char* shaderFolder = nullptr;
    const char* cacheFolder = nullptr;
    const char* effectListName = nullptr;  // null: "fxlist_PC.fxl"
    const char* keyListName = nullptr;     // null: "keyList_PC.kl"
    uint32_t platform = 0;                 // 2 or 3: big-endian cache file
    // Where a shader cache file is rebuilt when the program's one is of
    // another version (null: nowhere).
    const char* userCacheFolder = nullptr;
};

class Z3D_ShaderSystem {
public:
    // Creates the global system when there is none.
    static void Create(const Z3D_ShaderSystemSettings& settings);
    static void Destroy();
    static Z3D_ShaderSystem* Get();

    // Creates the cache, loads the description into it and then the shader
    // cache file. Whatever is missing or damaged leaves the default shaders.
    // True when the cache exists.
    bool Load();
    void LoadDescription();
    // True when both files were read (a missing one counts as read).
    bool LoadDefines();
    // A missing file leaves the table empty and the CRC unchanged and
    // counts as read.
    static bool ReadDefinesFile(const std::string& path, std::vector<Z3D_DefineEntry>& table, uint32_t& crc);
    void SetReady() { ready_ = 1; }
    uint32_t Ready() const { return ready_; }
    void ResetRecentShaders();

    Z3D_ShaderCache* Cache() const { return cache_.get(); }
    const std::string& ShaderFolder() const { return shaderFolder_; }
    const std::string& CacheFolder() const { return cacheFolder_; }
    const std::string& EffectListName() const { return effectListName_; }
    const std::string& KeyListName() const { return keyListName_; }
    const std::string& UserCacheFolder() const { return userCacheFolder_; }
    uint32_t Platform() const { return platform_; }

    ~Z3D_ShaderSystem();

private:
    explicit Z3D_ShaderSystem(const Z3D_ShaderSystemSettings& settings);

    std::unique_ptr<Z3D_ShaderCache> cache_;
    std::string shaderFolder_, cacheFolder_, effectListName_, keyListName_, userCacheFolder_;
    uint32_t platform_ = 0;
    uint32_t ready_ = 0;
};

// The device's own set-ups that follow the shader data (depth-copy shader,
// default shaders, clear resources, debug text); the device installs it.
// It is told whether the shader data loaded, for its fully-ready flag.
using Z3D_ShaderDataDeviceSetup = void (*)(bool shaderDataLoaded);
void Z3D_SetShaderDataDeviceSetup(Z3D_ShaderDataDeviceSetup setup);

// "Shaders" and "Cache" beside the program, the user's cache folder.
void Z3D_InitShaderData();
void Z3D_InitShaderDataWith(const Z3D_ShaderSystemSettings& settings);

uint8_t Z3D_FindEffect(const char* name);
uint8_t Z3D_FindTechnique(uint8_t effect, const char* name);

struct Z3D_ShaderDefine {
    // The effect's own define bit (effect id valid or 254), else the mask of
    // the global vertex then pixel tables, else 0.
    static uint64_t Find(uint8_t effect, const char* name);
};
