/*
 * Provides a material and its template for tests that need the material machinery without a real
 * shader. The template creates the materials and hands itself to each by reference, so it must
 * outlive them. Tests steer a material through its public fields, such as the number of passes to
 * build, and read back counters that rise with each build, update or shader resolve.
 */
#pragma once

// A material class for tests: a named template with its own technique and
// define names, materials that build a chosen number of passes, count
// their builds and hold texture objects.

#include <cstring>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/GrowArray.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/Material.h"

namespace materialkit {

class KitTemplate;

class KitMaterial final : public Z3D_Material {
public:
    explicit KitMaterial(KitTemplate& t) : template_(t) {}

    // Slots from passesToBuild up are released and emptied, so going from 3 passes to 1 leaves
    // none of the old ones behind. A slot whose allocation fails is skipped, but the build still
    // counts.
    void BuildPasses() override {
        ++builds;
        for (uint32_t i = 0; i < PassSlots; ++i) {
            if (i >= passesToBuild) {
                Z3D_PassPacket::Release(passes[i]);
                passes[i] = nullptr;
                continue;
            }
            if (Z3D_PassPacket* p = ReallocPass(i, Z3D_PassPacketLayout{})) FinishPass(*p, *this);
        }
    }
    uint32_t GetProvidedFlags() const override { return provided; }
    uint32_t GetExcludedFlags() const override { return excluded; }
    void RegisterTextures() override {}
    // Without a texture, info is left exactly as the caller passed it.
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override {
        if (!alphaTexture) return;
        info.texture = alphaTexture;
        info.threshold = 0.25f;
        info.uvScale = 2.0f;
    }
    // Both slots are pushed even when null, so a call adds two entries.
    void CollectResources(GrowArray& resources) const override {
        for (Z3D_Texture* t : textures) resources.Push(&t);
    }
    uint32_t GetSize() const override { return sizeof(KitMaterial); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override { return id == 0x10005 ? value : Z3D_Material::GetFloatParam(id); }
    // Ids other than 0x10005 return 0 and change nothing, whereas the getter passes them to the
    // base class.
    int SetFloatParam(uint32_t id, float v) override {
        if (id != 0x10005) return 0;
        value = v;
        return 1;
    }
    // One stored float; the bits 0xFFFFFFFF stand for parameters out of
    // their limits.
    bool Load(StreamReader& reader, const ResourceHeader*) override {
        uint32_t bits = 0;
        // The limit is tested on the integer bits because 0xFFFFFFFF read as a float is a NaN,
        // which compares equal to nothing. On failure the old value stays.
        if (LOA_ReadU32(reader, bits, "f_Value") != 4 || bits == 0xFFFFFFFFu) return false;
        std::memcpy(&value, &bits, 4);
        return true;
    }

    void Update() override { ++updates; }

    uint32_t passesToBuild = 1;
    uint32_t builds = 0;
    uint32_t updates = 0;
    uint32_t provided = 0x40, excluded = 0;
    float value = 0.0f;
    Z3D_Texture* alphaTexture = nullptr;
    Z3D_Texture* textures[2] = {};

protected:
    // The counters aren't copied, so a copy starts its own counts; the texture pointers are copied
    // as they are and then name the same textures.
    void CopyParameters(const Z3D_Material& same) override {
        const auto& o = static_cast<const KitMaterial&>(same);
        passesToBuild = o.passesToBuild;
        provided = o.provided;
        excluded = o.excluded;
        value = o.value;
        alphaTexture = o.alphaTexture;
        textures[0] = o.textures[0];
        textures[1] = o.textures[1];
    }

private:
    KitTemplate& template_;
};

class KitTemplate : public Z3D_MaterialTemplate {
public:
    static constexpr const char* Techniques[] = {"tech_ForwardRender", "tech_CreateGBufMono"};
    static constexpr const char* Defines[] = {"USE_DIFFUSE", "USE_DETAIL"};

    // The names and arrays are kept as pointers and must outlive the template. A caller with its
    // own arrays must pass their counts too, since the defaults of 2 fit the arrays above.
    explicit KitTemplate(const char* className, const char* effectFile = nullptr,
                         const char* const* techniques = Techniques, uint32_t techniqueCount = 2,
                         const char* const* defines = Defines, uint32_t defineCount = 2)
        : Z3D_MaterialTemplate(techniques, techniqueCount, defines, defineCount),
          className_(className),
          effectFile_(effectFile) {}

    void ResolveShaders() override {
        ++resolves;
        Z3D_MaterialTemplate::ResolveShaders();
    }
    const char* GetClassName() const override { return className_; }
    const char* GetDisplayName() const override { return "Test material"; }
    Z3D_Material* CreateMaterial() const override {
        // The cast is needed because materials hold a non-const reference; a failed allocation
        // gives null instead of throwing.
        return new (std::nothrow) KitMaterial(const_cast<KitTemplate&>(*this));
    }
    const char* GetEffectFile() const override { return effectFile_; }

    uint32_t resolves = 0;

private:
    const char* className_;
    const char* effectFile_;
};

// Defined down here because turning a KitTemplate into its base needs the complete class.
inline Z3D_MaterialTemplate& KitMaterial::GetTemplate() const { return template_; }

}  // namespace materialkit
