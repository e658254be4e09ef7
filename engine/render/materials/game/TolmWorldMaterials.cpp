/*
 * Implements three landscape materials as parameter stores: defaults, versioned loading, copying
 * and texture bookkeeping. Construction runs SetDefaults, and Load then overwrites what the stored
 * version contains, so some fields missing from old data keep their defaults while others get a
 * replacement set in Load. The stream has no field names, which makes the order and the version
 * tests of the reads part of the format. Release and registration share one walk over the
 * textures, while collecting resources has its own. Static template objects create the materials
 * and are what GetTemplate returns.
 */
#include "render/materials/game/TolmWorldMaterials.h"

#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/MaterialBlocks.h"

namespace {

// Bits 1, 5, 6, 27 and 28, assigned to flags by all three SetDefaults and handed out through
// GetProvidedFlags.
constexpr uint32_t kWorldFlags = 0x18000062;

// Templates without an effect: the world viewer resolves its own shaders.
template <typename M>
class WorldTemplate final : public Z3D_MaterialTemplate {
public:
    WorldTemplate(const char* name, const char* display, uint32_t category)
        : Z3D_MaterialTemplate(nullptr, 0, nullptr, 0), name_(name), display_(display), category_(category) {}
    // Left empty on purpose: the base was given no effect, so there is nothing to resolve here.
    void ResolveShaders() override {}
    const char* GetClassName() const override { return name_; }
    const char* GetDisplayName() const override { return display_; }
    // The nothrow form returns null when memory runs out, so callers must test the result. A
    // material that is returned already has its defaults.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) M; }
    uint32_t GetCategory() const override { return category_; }

private:
    const char* name_;
    const char* display_;
    uint32_t category_;
};

// One static object per material lasts for the whole program, which is why the accessors can
// return plain references to it.
WorldTemplate<Z3D_TolmTerrainMaterial> g_terrain("Z3D_material_Tolm_Terrain", "Tolm Terrain Material", 0x20000001);
WorldTemplate<Z3D_TolmWaterMaterial> g_water("Z3D_material_Tolm_Water", "Tolm Water Material", 0x20000002);
WorldTemplate<Z3D_TolmVegetalMaterial> g_vegetal("Z3D_material_Tolm_Vegetal", "Tolm Vegetal Material", 0x20000002);

// Writes as many floats as the list holds. The array must have at least that many, and elements
// past the list keep their value.
void Set(float* to, std::initializer_list<float> values) {
    for (float v : values) *to++ = v;
}

// Reads one continuous run, so a table of rows is passed by its first row with the total count,
// such as 32 for eight rows of four.
void Floats(Z3D_BlockReader& r, float* to, uint32_t n, const char* label) {
    for (uint32_t i = 0; i < n; ++i) r.F32(to[i], label);
}

// Counts in words of four bytes: Drop(r, 8) passes over 32 bytes.
void Drop(Z3D_BlockReader& r, uint32_t words) { r.Skip(4 * words); }

// Every slot, null ones included.
void CollectSlots(GrowArray& resources, const Z3D_TolmTextureSlot* slots, uint32_t n) {
    // Null entries keep the count fixed, so water adds six entries and vegetation nine whatever is
    // loaded. Terrain skips its nulls instead.
    for (uint32_t i = 0; i < n; ++i) {
        Z3D_Texture* t = slots[i].texture;
        resources.Push(&t);
    }
}

void DefaultSlots(Z3D_TolmTextureSlot* slots, uint32_t n) {
    // This also sets the texture pointer to null without releasing it, so a texture still held
    // must be let go beforehand.
    for (uint32_t i = 0; i < n; ++i) slots[i] = Z3D_TolmTextureSlot{};
}

}  // namespace

void Z3D_TolmWorldMaterial::Destroy(bool releaseTextures) {
    // Textures are released before the base class is torn down, and only while a renderer exists.
    // The walk passes each pointer by reference, so the helper works on the field itself.
    if (releaseTextures && Z3D_GetRenderer()) ForEachTexture([](Z3D_Texture*& t) { Z3D_ReleaseMaterialTexture(t); });
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_TolmWorldMaterial::RegisterTextures() {
    ForEachTexture([](Z3D_Texture*& t) { Z3D_RegisterMaterialTexture(t); });
}

Z3D_MaterialTemplate& Z3D_TolmTerrainTemplate() { return g_terrain; }
Z3D_MaterialTemplate& Z3D_TolmWaterTemplate() { return g_water; }
Z3D_MaterialTemplate& Z3D_TolmVegetalTemplate() { return g_vegetal; }

// ---- terrain ----

Z3D_MaterialTemplate& Z3D_TolmTerrainMaterial::GetTemplate() const { return g_terrain; }

void Z3D_TolmTerrainMaterial::SetDefaults() {
    flags = kWorldFlags;
    // Bits 4 and 5 start on; Load turns them off again for versions up to 16.
    options = 0x30;
    for (uint32_t& u : unused) u = 1;
    notStored = 1;
    boolean = 0;
    Set(perFrame, {1, 1, 1, 1});
    std::memset(records, 0, sizeof records);
    Set(blockA, {0.5f, 1.0f, 0, 0});
    word = 0;
    for (int i = 0; i < 5; ++i) fiveA[i] = fiveB[i] = 1.0f;
    texelStep = 1.0f / 512.0f;
    scale64 = 64.0f;
    Set(blockB, {0, 0, 0, 0});
    for (auto& row : matrix) Set(row, {0, 0, 0, 2.0f});
    // Fills all eleven values, because Load reads them in three parts that arrived with versions
    // 14, 15 and 16.
    Set(rangeD, {0, 200.0f, 0, 1.0f, 0, 0, 1.0f, 0, 0, 0, 1.0f});
    Z3D_Material::SetDefaults();
}

void Z3D_TolmTerrainMaterial::ForEachTexture(void (*each)(Z3D_Texture*&)) {
    // The indices come from RegistryOrder, so textures[6] goes first and textures[0] seventh, not
    // in array order.
    for (uint8_t i : RegistryOrder) each(textures[i]);
}

// Resets the four values to one on each call, so anything else written to perFrame lasts only
// until the next Update.
void Z3D_TolmTerrainMaterial::Update() { Set(perFrame, {1, 1, 1, 1}); }

void Z3D_TolmTerrainMaterial::CollectResources(GrowArray& resources) const {
    // A different order from the registry walk: textures 2 and 3 come before 1 here. Empty places
    // are left out.
    for (uint8_t i : CollectOrder)
        if (Z3D_Texture* t = textures[i]) resources.Push(&t);
}

void Z3D_TolmTerrainMaterial::CopyParameters(const Z3D_Material& same) {
    // The cast is unchecked, so the caller must pass a material of this same class. Texture
    // pointers are copied as they are, and flags is not copied here.
    const auto& o = static_cast<const Z3D_TolmTerrainMaterial&>(same);
    options = o.options;
    std::memcpy(textures, o.textures, sizeof textures);
    std::memcpy(unused, o.unused, sizeof unused);
    notStored = o.notStored;
    boolean = o.boolean;
    std::memcpy(perFrame, o.perFrame, sizeof perFrame);
    std::memcpy(records, o.records, sizeof records);
    std::memcpy(blockA, o.blockA, sizeof blockA);
    word = o.word;
    std::memcpy(fiveA, o.fiveA, sizeof fiveA);
    std::memcpy(fiveB, o.fiveB, sizeof fiveB);
    texelStep = o.texelStep;
    scale64 = o.scale64;
    std::memcpy(blockB, o.blockB, sizeof blockB);
    std::memcpy(matrix, o.matrix, sizeof matrix);
    std::memcpy(rangeD, o.rangeD, sizeof rangeD);
}

bool Z3D_TolmTerrainMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t v = 0;
    r.U32(v, "version");
    // The textures are stored in the order 6, 2 to 5, 8, 1, 0 and finally 7, with dropped
    // references between them. Moving one read would shift everything after it.
    r.Texture(textures[6]);
    r.DropReference();
    for (int i : {2, 3, 4, 5}) r.Texture(textures[i]);
    if (v >= 2) r.Texture(textures[8]);
    if (v >= 4) {
        r.DropReference();
        r.Texture(textures[1]);
    }
    if (v >= 5) r.Texture(textures[0]);
    if (v >= 3) {
        Floats(r, records[0], 32, "records");
        // Versions 3 to 6 do contain a first row, so it must be read to keep the position and is
        // replaced only afterwards.
        if (v < 7) Set(records[0], {0.875f, 0.625f, 0.375f, 0.125f});
    }
    // Versions 6 to 12 hold 32 bytes here that no field takes; they are skipped so that the next
    // read starts in the right place.
    if (v >= 6 && v <= 12) Drop(r, 8);
    if (v >= 8) Floats(r, blockA, 4, "blockA");
    if (v >= 9) r.F32(texelStep, "texelStep");
    if (v >= 10) {
        r.PlainTexture(textures[7]);
        r.F32(scale64, "scale");
    }
    if (v >= 11) {
        Drop(r, 1);
        uint32_t b = 0;
        r.U32(b, "boolean");
        // Any nonzero stored word becomes 1.
        boolean = b ? 1 : 0;
    }
    if (v >= 12)
        Floats(r, blockB, 4, "blockB");
    else
        Set(blockB, {1.0f, 4.0f, 0.5f, 0.0f});
    if (v >= 13) {
        r.U32(options, "options");
        Floats(r, matrix[0], 16, "matrix");
    } else {
        options = 0;
    }
    if (v >= 14) Floats(r, rangeD, 8, "rangeD");
    if (v >= 15) Floats(r, rangeD + 8, 2, "rangeD");
    if (v >= 16) r.F32(rangeD[10], "rangeD");
    // Runs after the options are read: a version 16 value of 0x31 becomes 0x01, while version 17
    // keeps it.
    if (v <= 16) options &= ~0x30u;
    // Must follow the reads above, since versions 15 to 17 do store rangeD[8], and 16 and 17 also
    // rangeD[10]. rangeD[9] keeps its loaded value.
    if (v < 18) {
        rangeD[8] = 0.125f;
        rangeD[10] = 0.875f;
    }
    // Fields are written while reading, so a false result can leave the material partly changed.
    return r.Ok();
}

// ---- water ----

Z3D_MaterialTemplate& Z3D_TolmWaterMaterial::GetTemplate() const { return g_water; }

void Z3D_TolmWaterMaterial::SetDefaults() {
    flags = kWorldFlags;
    DefaultSlots(slots, 6);
    // Slot 3 alone starts switched off. Load reads textures and values but no switches, so this
    // survives loading.
    slots[3].enabled = 0;
    Set(e, {0, 0, 0, 0});
    Set(g, {0.8f, 0.25f, 2.0f, 0.65f});
    Set(h, {-7.5f, 500.0f, 0.465f, 2500.0f});
    first16 = second16 = 16.0f;
    Set(pair11, {1.0f, 16.0f});
    Set(pair9, {0.6f, 0.679f});
    Set(rangeJ, {0.001f, 0.025f});
    Set(rangeK, {1000.0f, 8000.0f});
    Set(pair15, {2.0f, 2.0f});
    boolean = 1;
    Z3D_Material::SetDefaults();
}

void Z3D_TolmWaterMaterial::ForEachTexture(void (*each)(Z3D_Texture*&)) {
    for (Z3D_TolmTextureSlot& s : slots) each(s.texture);
}

void Z3D_TolmWaterMaterial::CollectResources(GrowArray& resources) const { CollectSlots(resources, slots, 6); }

void Z3D_TolmWaterMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_TolmWaterMaterial&>(same);
    for (int i = 0; i < 6; ++i) slots[i] = o.slots[i];
    std::memcpy(e, o.e, sizeof e);
    std::memcpy(f, o.f, sizeof f);
    std::memcpy(g, o.g, sizeof g);
    std::memcpy(h, o.h, sizeof h);
    first16 = o.first16;
    second16 = o.second16;
    std::memcpy(pair11, o.pair11, sizeof pair11);
    std::memcpy(pair9, o.pair9, sizeof pair9);
    std::memcpy(rangeJ, o.rangeJ, sizeof rangeJ);
    std::memcpy(rangeK, o.rangeK, sizeof rangeK);
    std::memcpy(pair15, o.pair15, sizeof pair15);
    boolean = o.boolean;
}

bool Z3D_TolmWaterMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t v = 0;
    r.U32(v, "version");
    // Version 13 and later have six slots, 4 to 12 have five and older ones three. All textures
    // come first and then all values, hence two loops; slots past n keep what they had.
    const uint32_t n = v >= 13 ? 6 : v >= 4 ? 5 : 3;
    for (uint32_t i = 0; i < n; ++i) r.PlainTexture(slots[i].texture);
    if (v >= 1)
        for (uint32_t i = 0; i < n; ++i) Floats(r, slots[i].values, 4, "slot");
    if (v >= 2 && v <= 4) r.Skip(16);
    if (v >= 3) Floats(r, e, 4, "E");
    // SetDefaults does not touch f, so this is where it first gets values other than zero.
    if (v >= 5)
        Floats(r, f, 4, "F");
    else
        Set(f, {3.14f, 1.0f / 255.0f, 16.0f, 2.0f});
    if (v >= 6)
        Floats(r, g, 4, "G");
    else
        Set(g, {0.8f, 0.25f, 2.0f, 0.65f});
    // The default is written first and then replaced if stored, so reloading older data does not
    // keep a previous value.
    first16 = 16.0f;
    if (v >= 7) r.F32(first16, "first16");
    if (v >= 8)
        Floats(r, h, 4, "H");
    else
        Set(h, {-7.5f, 500.0f, 0.465f, 2500.0f});
    Set(pair9, {0.6f, 0.679f});
    if (v >= 9) Floats(r, pair9, 2, "pair9");
    second16 = 16.0f;
    if (v >= 10) r.F32(second16, "second16");
    Set(pair11, {1.0f, 16.0f});
    if (v >= 11) Floats(r, pair11, 2, "pair11");
    // rangeJ, rangeK, pair15 and boolean have no fallback here; older data leaves them as
    // SetDefaults or an earlier load set them.
    if (v >= 12) Floats(r, rangeJ, 2, "rangeJ");
    if (v >= 13) Floats(r, rangeK, 2, "rangeK");
    if (v >= 15) {
        uint32_t b = 0;
        r.U32(b, "boolean");
        boolean = b ? 1 : 0;
        Floats(r, pair15, 2, "pair15");
    }
    return r.Ok();
}

// ---- vegetation ----

Z3D_MaterialTemplate& Z3D_TolmVegetalMaterial::GetTemplate() const { return g_vegetal; }

void Z3D_TolmVegetalMaterial::SetDefaults() {
    flags = kWorldFlags;
    options = 0x1310;
    DefaultSlots(slots, 9);
    Set(first, {0.25f, 0.25f, 1.0f, 1.0f});
    Set(second, {16.0f, 0, 0, 0});
    for (float& x : eight) x = 1.0f;
    last = 1.0f;
    // Looked up and dropped: the world viewer resolves it itself.
    (void)Z3D_FindEffect("tolm/worldviewer_vegetation.fx");
    Z3D_Material::SetDefaults();
}

void Z3D_TolmVegetalMaterial::ForEachTexture(void (*each)(Z3D_Texture*&)) {
    for (Z3D_TolmTextureSlot& s : slots) each(s.texture);
}

void Z3D_TolmVegetalMaterial::CollectResources(GrowArray& resources) const { CollectSlots(resources, slots, 9); }

void Z3D_TolmVegetalMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_TolmVegetalMaterial&>(same);
    options = o.options;
    for (int i = 0; i < 9; ++i) slots[i] = o.slots[i];
    std::memcpy(first, o.first, sizeof first);
    std::memcpy(second, o.second, sizeof second);
    std::memcpy(eight, o.eight, sizeof eight);
    last = o.last;
}

bool Z3D_TolmVegetalMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t v = 0;
    r.U32(v, "version");
    // Version 0 stores no options, so the current value stays and the corrections below work on
    // that.
    if (v >= 1) r.U32(options, "options");
    const uint32_t n = v >= 9 ? 9 : v == 8 ? 3 : 2;
    // Clears all nine slots, not just the n that are stored, so the rest end with no texture and
    // zero values in place of the default ones.
    for (Z3D_TolmTextureSlot& s : slots) s.texture = nullptr;
    for (uint32_t i = 0; i < n; ++i) r.PlainTexture(slots[i].texture);
    for (Z3D_TolmTextureSlot& s : slots) Set(s.values, {0, 0, 0, 0});
    for (uint32_t i = 0; i < n; ++i) Floats(r, slots[i].values, 4, "slot");
    if (v >= 1)
        Floats(r, first, 4, "first");
    else
        Set(first, {0.25f, 0.25f, 1.0f, 1.0f});
    if (v >= 2)
        Floats(r, second, 4, "second");
    else
        Set(second, {16.0f, 0, 0, 0});
    if (v < 11) second[1] = 0.0f;
    if (v < 3) options |= 0x1300;
    // The two skips add up: version 5 passes over 16 bytes, version 7 over 20, and version 10 over
    // 4.
    if (v >= 5 && v <= 9) Drop(r, 4);
    if (v >= 6) Drop(r, 1);
    last = 1.0f;
    if (v >= 7) r.F32(last, "last");
    if (v >= 8)
        Floats(r, eight, 8, "eight");
    else
        for (float& x : eight) x = 1.0f;
    if (v < 12) options &= ~0x70000u;
    if (v < 13) {
        options &= ~0x20000000u;
        first[0] = first[3] = 0.25f;
    }
    // Clears bits 16 to 18, 29 and 31, then sets bit 16. Version 13 options of 0x20061310 become
    // 0x11310. It has to come after the other corrections, because the one for versions below 12
    // clears bit 16.
    if (v < 14) options = (options & 0x5ff8ffffu) | 0x10000u;
    return r.Ok();
}
