/*
 * Reads the define lists and the effect description, owns the single shader system and answers
 * name lookups for effects, techniques and define masks. Loading has a fixed order: the define
 * files first, since their checksums decide whether the description is accepted, then the
 * description, which lays out the cache's tables, then the shader file that fills them. The define
 * tables and checksums are globals shared by the loader, the description check and the mask
 * lookup. Without a description the effect and technique lookups return their not-found values.
 */
#include "render/device/ShaderData.h"

#include <cstring>

#include "core/ByteOrder.h"
#include "core/Sys.h"
#include "hv/common/win/File.h"
#include "render/device/RenderLog.h"
#include "render/device/ShaderCache.h"

std::vector<Z3D_DefineEntry> g_vertexDefines, g_pixelDefines;
uint32_t g_vertexDefinesCrc = kZ3D_VertexDefinesNoCrc;
uint32_t g_pixelDefinesCrc = kZ3D_PixelDefinesNoCrc;

namespace {

std::unique_ptr<Z3D_ShaderSystem> g_system;
Z3D_ShaderDataDeviceSetup g_deviceSetup = nullptr;

constexpr const char* kDescriptionName = "FxDescription_PC.fxd";

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSeparator(char c) { return c == 0 || std::strchr("\t\n\r (),;{}", c) != nullptr; }

std::string StripComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? i + 2 : end + 2;
        } else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const size_t end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Bounds-checked little-endian reads; any read past the end fails the reader.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    size_t Left() const { return size_ - pos_; }
    const uint8_t* Take(size_t n) {
        // Comparing n with the bytes left avoids the overflow that pos_ + n could have. A failure
        // sticks and later reads give zero or empty values, so callers can read a group of fields
        // and test ok() once.
        if (!ok_ || n > Left()) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? LE_ReadU32(p) : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return p ? LE_ReadU16(p) : 0;
    }
    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? *p : 0;
    }
    std::string String() {
        const uint32_t length = U32();
        const uint8_t* p = Take(length);
        return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The technique and parameter counts are stored together, but the defines lie between the two
// lists, so the order of the reads matters. On false e may be partly filled; Parse then discards
// it.
bool ReadEffect(Reader& r, Z3D_FxEffectDesc& e) {
    e.name = r.String();
    e.word = r.U32();
    e.half = r.U16();
    e.byte = r.U8();
    const uint32_t techniques = r.U32();
    const uint32_t parameters = r.U32();
    // Counts are checked against the bytes left as they are read, never
    // trusted for an allocation.
    for (uint32_t t = 0; t < techniques && r.ok(); ++t) {
        Z3D_FxTechniqueDesc d;
        d.name = r.String();
        d.second = r.String();
        d.third = r.String();
        d.valueCount = r.U8();
        // Consumes each value to stay aligned with the data but keeps four: a count of 6 reads 12
        // bytes and stores the first 8. valueCount still says 6, so it is no bound for d.values.
        for (uint32_t v = 0; v < d.valueCount; ++v) {
            const uint16_t value = r.U16();
            if (v < 4) d.values[v] = value;
        }
        d.last = r.U8();
        if (r.ok()) e.techniques.push_back(std::move(d));
    }
    const uint32_t defines = r.U32();
    for (uint32_t i = 0; i < defines && r.ok(); ++i) {
        Z3D_FxDefineDesc d;
        d.name = r.String();
        d.flag = r.U8();
        if (r.ok()) e.defines.push_back(std::move(d));
    }
    for (uint32_t i = 0; i < parameters && r.ok(); ++i) {
        Z3D_FxParameterDesc d;
        const uint32_t length = r.U32();
        const uint8_t* name = r.Take(length);
        // A long name is cut to fit the field, while Take has already consumed its full length.
        if (name) std::memcpy(d.name, name, std::min<size_t>(length, sizeof d.name - 1));
        d.a = r.U8();
        d.b = r.U8();
        d.word = r.U32();
        if (r.ok()) e.parameters.push_back(d);
    }
    return r.ok();
}

}  // namespace

// Appends to the table without clearing it and returns the checksum of the text after comments are
// stripped. The line FOO 0x20 gives 2 * 16 + 0 = 32, which is bit 5.
uint32_t Z3D_ParseDefines(std::string text, std::vector<Z3D_DefineEntry>& table) {
    text.resize(std::strlen(text.c_str()));  // the text ends at its first zero byte
    const std::string s = StripComments(text);
    const uint32_t crc = SYS_Crc32String(s.c_str());
    size_t p = 0;
    for (;;) {
        while (p < s.size() && !IsLetter(s[p])) ++p;
        if (p >= s.size()) break;
        const size_t start = p;
        while (p < s.size() && !IsSeparator(s[p])) ++p;
        // The value may lie beyond other words: in FOO BAR 0x4, FOO gets 4 and BAR is passed over,
        // because scanning resumes after the digits.
        const size_t hex = s.find("0x", p);
        if (hex == std::string::npos) continue;  // no value anywhere after it: dropped
        uint64_t value = 0;
        size_t q = hex + 2;
        // Only decimal digits count, each as one hexadecimal digit.
        while (q < s.size() && s[q] >= '0' && s[q] <= '9') value = value * 16 + uint64_t(s[q++] - '0');
        Z3D_DefineEntry entry{};
        // A longer name is cut and the zeroed entry supplies its terminator. The uncut name will
        // then not match in Z3D_ShaderDefine::Find.
        const size_t length = std::min<size_t>(p - start, sizeof entry.name - 1);
        std::memcpy(entry.name, s.data() + start, length);
        // Keeps 48 bits, the width of a define mask in a shader key.
        entry.mask = value & 0xFFFFFFFFFFFFull;
        table.push_back(entry);
        p = q;
    }
    return crc;
}

// ---- description ------------------------------------------------------------

bool Z3D_FxDescription::Parse(const uint8_t* data, size_t size, uint32_t vertexCrc, uint32_t pixelCrc) {
    // Cleared here and again when an effect cannot be read, so a failed parse leaves no effects
    // behind.
    effects.clear();
    Reader file(data, size);
    const uint32_t payloadSize = file.U32();
    const uint8_t* payload = file.Take(payloadSize);
    if (!payload) return false;
    Reader r(payload, payloadSize);
    r.U32();
    const uint32_t vcrc = r.U32(), pcrc = r.U32();
    const uint32_t count = r.U32();
    if (!r.ok() || vcrc != vertexCrc || pcrc != pixelCrc) return false;
    // The count needs no limit of its own, since ReadEffect fails at the first read past the
    // payload.
    for (uint32_t e = 0; e < count; ++e) {
        Z3D_FxEffectDesc effect;
        if (!ReadEffect(r, effect)) {
            effects.clear();
            return false;
        }
        effects.push_back(std::move(effect));
    }
    return true;
}

bool Z3D_FxDescription::Load(const char* folder, const char* fileName) {
    const std::string path = std::string(folder) + "/" + fileName;
    std::string bytes;
    const bool ok = SYS_ReadWholeFile(path.c_str(), bytes);
    return ok && Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), g_vertexDefinesCrc,
                       g_pixelDefinesCrc);
}

// Lowercases ASCII letters and turns / into \, so FX/Water is searched as fx\water. Stored names
// are compared as they are and match only if they already have that form.
uint8_t Z3D_FxDescription::FindEffect(const char* name) const {
    if (!name) return kZ3D_EffectNotFound;
    char normal[260];
    size_t n = 0;
    for (; name[n] && n < sizeof normal - 1; ++n) {
        char c = name[n];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '/') c = '\\';
        normal[n] = c;
    }
    // Indexes from this limit on are reserved values, such as the not-found result, and cannot
    // name an effect.
    const size_t effectsSeen = std::min<size_t>(effects.size(), kZ3D_MaxEffects);
    for (size_t e = 0; e < effectsSeen; ++e)
        if (effects[e].name.size() == n && std::memcmp(effects[e].name.data(), normal, n) == 0) return uint8_t(e);
    return kZ3D_EffectNotFound;
}

// The match is exact and case-sensitive, and the first one wins. An index above 127 can be
// returned, but Z3D_MakeShaderKey turns it into the invalid key.
uint8_t Z3D_FxDescription::FindTechnique(uint8_t effect, const char* name) const {
    if (!name || effect >= effects.size()) return kZ3D_TechniqueNotFound;
    const auto& list = effects[effect].techniques;
    for (size_t t = 0; t < list.size() && t < 256; ++t)
        if (list[t].name == name) return uint8_t(t);
    return kZ3D_TechniqueNotFound;
}

// ---- shader system ----------------------------------------------------------------

Z3D_ShaderSystem::Z3D_ShaderSystem(const Z3D_ShaderSystemSettings& s)
    : shaderFolder_(s.shaderFolder ? s.shaderFolder : ""),
      cacheFolder_(s.cacheFolder ? s.cacheFolder : ""),
      effectListName_(s.effectListName ? s.effectListName : "fxlist_PC.fxl"),
      keyListName_(s.keyListName ? s.keyListName : "keyList_PC.kl"),
      userCacheFolder_(s.userCacheFolder ? s.userCacheFolder : ""),
      platform_(s.platform) {}

Z3D_ShaderSystem::~Z3D_ShaderSystem() = default;

// A second call keeps the existing system and ignores the new settings.
void Z3D_ShaderSystem::Create(const Z3D_ShaderSystemSettings& settings) {
    if (!g_system) g_system.reset(new Z3D_ShaderSystem(settings));
}

// This also destroys the cache, which gives back its shader objects through the release operation,
// so that operation has to work until then.
void Z3D_ShaderSystem::Destroy() { g_system.reset(); }

Z3D_ShaderSystem* Z3D_ShaderSystem::Get() { return g_system.get(); }

// A missing file is no failure: crc keeps its earlier value, and the description is then checked
// against that.
bool Z3D_ShaderSystem::ReadDefinesFile(const std::string& path, std::vector<Z3D_DefineEntry>& table, uint32_t& crc) {
    std::string text;
    if (SYS_ReadWholeFile(path.c_str(), text)) crc = Z3D_ParseDefines(std::move(text), table);
    return true;
}

bool Z3D_ShaderSystem::LoadDefines() {
    g_vertexDefines.clear();
    g_pixelDefines.clear();
    g_vertexDefines.reserve(10);
    g_pixelDefines.reserve(10);
    const bool vertex = ReadDefinesFile(shaderFolder_ + "/VS_defines.txt", g_vertexDefines, g_vertexDefinesCrc);
    const bool pixel = ReadDefinesFile(shaderFolder_ + "/PS_defines.txt", g_pixelDefines, g_pixelDefinesCrc);
    return vertex && pixel;
}

void Z3D_ShaderSystem::LoadDescription() {
    LoadDefines();
    auto description = std::make_unique<Z3D_FxDescription>();
    if (!description->Load(cacheFolder_.c_str(), kDescriptionName)) {
        // Without it no effect is found by name: every key takes the
        // default shaders, which still draws.
        Z3D_Log("shader description %s/%s is missing, damaged or older than the define files: "
                "default shaders only", cacheFolder_.c_str(), kDescriptionName);
        description.reset();
    }
    cache_->BuildTechniques(std::move(description));
}

bool Z3D_ShaderSystem::Load() {
    cache_ = std::make_unique<Z3D_ShaderCache>();
    LoadDescription();
    // Has to follow LoadDescription, because BuildTechniques clears the tables. The result is not
    // used: keys left without a variant resolve to default objects.
    cache_->LoadFile(cacheFolder_, effectListName_, platform_, userCacheFolder_);
    return cache_ != nullptr;
}

void Z3D_ShaderSystem::ResetRecentShaders() {
    if (cache_) cache_->ResetRecent();
}

void Z3D_SetShaderDataDeviceSetup(Z3D_ShaderDataDeviceSetup setup) { g_deviceSetup = setup; }

void Z3D_InitShaderData() {
    char shaders[1024], cache[1024];
    if (!SYS_MakeExePath("Shaders", shaders, sizeof shaders)) shaders[0] = 0;
    if (!SYS_MakeExePath("Cache", cache, sizeof cache)) cache[0] = 0;
    const std::string user =
        hv::common::File::GetCacheFolder(hv::common::String("Corvane/Tolm"), false).ToStdString();
    const std::string userCache = user.empty() ? std::string() : user + "Cache";
    Z3D_ShaderSystemSettings settings;
    settings.shaderFolder = shaders;
    settings.cacheFolder = cache;
    // The settings hold plain pointers into these locals, which stay alive until the call below
    // has returned.
    settings.userCacheFolder = userCache.empty() ? nullptr : userCache.c_str();
    Z3D_InitShaderDataWith(settings);
}

void Z3D_InitShaderDataWith(const Z3D_ShaderSystemSettings& settings) {
    Z3D_ShaderSystem::Create(settings);
    // If a system already existed, this reloads it with the settings it was created with. The
    // shader object operations have to be set by now, because loading creates the default and
    // compiled objects.
    const bool loaded = Z3D_ShaderSystem::Get()->Load();
    // The hook is optional and runs before the system is marked ready, so it has to be installed
    // before this function is called.
    if (g_deviceSetup) g_deviceSetup(loaded);
    Z3D_ShaderSystem::Get()->SetReady();
}

namespace {
// Null until there is a system with a cache and an accepted description.
const Z3D_FxDescription* LoadedDescription() {
    const Z3D_ShaderSystem* system = Z3D_ShaderSystem::Get();
    return system && system->Cache() ? system->Cache()->Description() : nullptr;
}
}  // namespace

uint8_t Z3D_FindEffect(const char* name) {
    const Z3D_FxDescription* d = LoadedDescription();
    return d ? d->FindEffect(name) : kZ3D_EffectNotFound;
}

uint8_t Z3D_FindTechnique(uint8_t effect, const char* name) {
    const Z3D_FxDescription* d = LoadedDescription();
    return d ? d->FindTechnique(effect, name) : kZ3D_TechniqueNotFound;
}

// Searches the effect's own list first, where the position gives the bit, then the vertex and the
// pixel table. Zero means unknown and adds no bits when combined into a mask.
uint64_t Z3D_ShaderDefine::Find(uint8_t effect, const char* name) {
    if (!name) return 0;
    const Z3D_FxDescription* d = LoadedDescription();
    if (effect != kZ3D_NoEffect && d && effect < d->effects.size()) {
        const auto& defines = d->effects[effect].defines;
        for (size_t i = 0; i < defines.size(); ++i) {
            // Flagged entries are passed over but still count towards the position: with A, a
            // flagged B and then C, C has index 2 and gives 4.
            if (defines[i].flag) continue;
            if (defines[i].name.empty()) break;
            if (defines[i].name == name) {
                // Past index 63 there is no bit to return, so the search goes on in the global
                // tables.
                if (i < 64) return uint64_t(1) << i;
                break;
            }
        }
    }
    for (const auto* table : {&g_vertexDefines, &g_pixelDefines})
        for (const Z3D_DefineEntry& entry : *table)
            if (std::strcmp(entry.name, name) == 0) return entry.mask;
    return 0;
}
