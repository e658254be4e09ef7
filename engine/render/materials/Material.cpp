/*
 * Keeps a material's pass packets and rebuilds them on demand, and manages the templates from
 * which materials are created. Prepare compares the stamp of slot 0 with the global one and calls
 * BuildPasses when they differ; copying drops the packets instead of sharing them. Templates link
 * themselves into a list as they are constructed, and the manager gathers that list, initialises
 * each entry and finds classes by name. Shader ids come later, through ResolveAll.
 */
#include "render/materials/Material.h"

#include <cstring>

#include "bigfile/Loader.h"
#include "core/GrowArray.h"
#include "render/materials/ClassNameLookup.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RendererServices.h"
#include "render/device/ShaderData.h"
#include "render/materials/AnimatedLayers.h"
#include "render/materials/BasicMaterial.h"
#include "render/materials/BasicOpaqueHole.h"
#include "render/materials/ShadowDecalSprite.h"
#include "render/materials/PrototypeMaterial.h"
#include "render/materials/SkyMaterial.h"
#include "render/materials/SpriteOutline.h"
#include "render/materials/Transparency.h"
#include "render/materials/WaterBillboard.h"
#include "render/materials/SelfIllumRelief.h"
#include "render/materials/ScreenEffectMaterials.h"
#include "render/materials/game/TolmFakeMaterials.h"
#include "render/materials/game/TolmObjectMaterials.h"
#include "render/materials/game/TolmWorldMaterials.h"

// ---- material ----

void Z3D_Material::Destroy(bool releaseTextures) {
    (void)releaseTextures;
    // A layer dropped while its texture requests wait (one that failed to
    // read) must not be written into when they are answered.
    LOA_CancelRequestsInto(this, GetSize());
    // The material must have been made with new. The cancel above covers the whole object through
    // the virtual GetSize, so it has to run before this, and overrides have to finish their own
    // work before calling here.
    delete this;
}

uint32_t Z3D_Material::GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) {
    Prepare(nullptr);
    uint32_t n = 0;
    for (Z3D_PassPacket* p : passes) {
        if (!p) continue;
        // Tested before writing, so a capacity of 0 writes nothing. Empty slots are passed over
        // and the output has no gaps.
        if (n == capacity) break;
        out[n] = p;
        flagMasks[n] = effectiveFlags;
        ++n;
    }
    return n;
}

bool Z3D_Material::Prepare(const Z3D_Visual* visual) {
    (void)visual;
    // Slot 0 stands for the whole set. While it is empty every call builds again, so a failed
    // allocation is retried the next time.
    if (passes[0] && passes[0]->stamp == Z3D_MaterialStamp) return false;
    BuildPasses();
    return true;
}

void Z3D_Material::GetTextureStages(uint8_t stages[6]) const { std::memset(stages, NoStage, 6); }

// Marks the packets as out of date without releasing them; the next Prepare sees a stamp of 0 in
// slot 0 and rebuilds, provided the global stamp is not 0.
void Z3D_Material::InvalidatePasses() {
    for (Z3D_PassPacket* p : passes)
        if (p) p->stamp = 0;
}

Z3D_Material* Z3D_Material::Clone(bool addReferences) const {
    Z3D_Material* copy = GetTemplate().CreateMaterial();
    if (copy && !copy->CopyFrom(*this, addReferences)) {
        // False, because CopyFrom fails before it takes over or references any texture, so the
        // copy has none to give back.
        copy->Destroy(false);
        return nullptr;
    }
    return copy;
}

bool Z3D_Material::CopyFrom(const Z3D_Material& other, bool addReferences) {
    // Checked before anything of this material changes.
    if (std::strcmp(GetTemplate().GetClassName(), other.GetTemplate().GetClassName()) != 0) return false;
    // Without this a self-copy would throw away its own passes. No references are added in this
    // case either.
    if (&other == this) return true;
    ReleasePasses();
    flags = other.flags;
    effectiveFlags = other.effectiveFlags;
    CopyParameters(other);
    // Runs after CopyParameters, since the resources are collected from this material's new
    // pointers.
    if (addReferences) AddResourceRefs();
    return true;
}

void Z3D_Material::AddResourceRefs() {
    GrowArray resources(sizeof(void*), 10);
    CollectResources(resources);
    loa::Interface* loader = loa::GetInterface();
    if (!loader) return;
    // Each entry gets its own reference, so a texture listed for two uses is counted twice, in
    // step with one release for each use.
    for (uint32_t i = 0; i < resources.Count(); ++i)
        if (void* r = resources.Get<void*>(i)) loader->AddRef(r);
}

// Empties every slot, so the next Prepare has to build again. The answer is always 1.
int Z3D_Material::ReleasePasses() {
    for (Z3D_PassPacket*& p : passes) {
        Z3D_PassPacket::Release(p);
        p = nullptr;
    }
    passRoutine = nullptr;
    return 1;
}

void Z3D_Material::SetPass(uint32_t index, Z3D_PassPacket* packet) {
    // The same packet is left alone: releasing it first could free it before its count is raised
    // again.
    if (index >= PassSlots || passes[index] == packet) return;
    Z3D_PassPacket::Release(passes[index]);
    // Each slot holds a reference of its own, apart from the one of the caller.
    if (packet) ++packet->references;
    passes[index] = packet;
}

Z3D_PassPacket* Z3D_Material::ReallocPass(uint32_t index, const Z3D_PassPacketLayout& layout) {
    if (index >= PassSlots) return nullptr;
    // Realloc takes over the old packet and its answer replaces it, null included, so pointers to
    // the earlier packet must not be used afterwards.
    passes[index] = Z3D_PassPacket::Realloc(passes[index], layout);
    return passes[index];
}

void Z3D_Material::FinishPass(Z3D_PassPacket& packet, const Z3D_Material& material) {
    Z3D_AlphaTestInfo info;
    material.GetAlphaTestTexture(info);
    if (info.texture) {
        packet.depthMask = Z3D_GpuOf(info.texture);
        packet.depthMaskSampler = info.texture->sampler;
        packet.alphaReference = info.threshold;
        packet.atlasScale = info.uvScale;
    } else {
        // Reset explicitly, since a packet used again may still carry the mask of an earlier
        // build.
        packet.depthMask = nullptr;
        packet.depthMaskSampler = nullptr;
        packet.alphaReference = 0.5f;
        packet.atlasScale = 1.0f;
    }
    if (material.flags & LayerDisabled)
        packet.flags &= uint8_t(~Z3D_PassPacket::Enabled);
    else
        packet.flags |= Z3D_PassPacket::Enabled;
    packet.Touch();
}

// ---- templates ----

namespace {

// Constructed before main: a plain pointer chain, no storage of its own.
Z3D_MaterialTemplate* g_firstTemplate = nullptr;

}  // namespace

// Only the pointers to the name tables are kept, so the tables must live as long as the template.
// Counts above the limits are cut to them, and a null table counts as empty.
Z3D_MaterialTemplate::Z3D_MaterialTemplate(const char* const* techniqueNames, uint32_t techniqueCount,
                                           const char* const* defineNames, uint32_t defineCount)
    : techniqueNames_(techniqueNames),
      defineNames_(defineNames),
      techniqueCount_(techniqueNames && techniqueCount < MaxTechniques ? techniqueCount
                      : techniqueNames                                 ? MaxTechniques
                                                                       : 0),
      defineCount_(defineNames && defineCount < MaxDefines ? defineCount : defineNames ? MaxDefines : 0) {
    std::memset(techniques_, NoTechnique, sizeof(techniques_));
    // Appended at the end, so the list follows the order of construction, which the language does
    // not fix between source files.
    Z3D_MaterialTemplate** tail = &g_firstTemplate;
    while (*tail) tail = &(*tail)->next_;
    *tail = this;
}

// Walking the links rather than the nodes lets the first entry be removed like the others. A
// manager keeps its own pointers to the templates and calls Shutdown on them, so it has to go
// first.
Z3D_MaterialTemplate::~Z3D_MaterialTemplate() {
    for (Z3D_MaterialTemplate** t = &g_firstTemplate; *t; t = &(*t)->next_)
        if (*t == this) {
            *t = next_;
            break;
        }
}

Z3D_MaterialTemplate* Z3D_MaterialTemplate::First() { return g_firstTemplate; }

void Z3D_MaterialTemplate::ResolveShaders() {
    const char* file = GetEffectFile();
    // Without an effect file effectId stays as it is, and nothing is looked up.
    if (!file) return;
    effectId = Z3D_FindEffect(file);
    for (uint32_t i = 0; i < techniqueCount_; ++i) techniques_[i] = Z3D_FindTechnique(effectId, techniqueNames_[i]);
    ResolveDefines();
}

void Z3D_MaterialTemplate::ResolveDefines() {
    for (uint32_t i = 0; i < defineCount_; ++i) defines_[i] = Z3D_ShaderDefine::Find(effectId, defineNames_[i]);
}

// ---- manager ----

Z3D_MatTemplateManager::Z3D_MatTemplateManager() {
    // Named so that every program linked from the library keeps the files
    // of the engine's classes, whose templates join the list before main.
    (void)Z3D_BasicOpaqueTemplate();
    (void)Z3D_BackLightOpaqueTemplate();
    (void)Z3D_BasicOpaqueHoleTemplate();
    (void)Z3D_CastShadowOnlyTemplate();
    (void)Z3D_CrackDirtTemplate();
    (void)Z3D_BasicSpriteTemplate();
    (void)Z3D_SimpleSpriteTemplate();
    (void)Z3D_OutlinesTemplate();
    (void)Z3D_PrototypeTemplate();
    (void)Z3D_RendererBasicTemplate();
    (void)Z3D_VertexLitTransparencyTemplate();
    (void)Z3D_PixelLitTransparencyTemplate();
    (void)Z3D_SkyTemplate();
    (void)Z3D_AnimatedLayersTemplate();
    (void)Z3D_WaterTemplate();
    (void)Z3D_SphericalBillboardTemplate();
    (void)Z3D_SelfIllumTemplate();
    (void)Z3D_ReliefTemplate();
    (void)Z3D_RefractionTemplate();
    (void)Z3D_ReflectionTemplate();
    (void)Z3D_PostProcessMaskTemplate();
    (void)Z3D_LDRBloomTemplate();
    (void)Z3D_TolmTerrainTemplate();
    (void)Z3D_TolmWaterTemplate();
    (void)Z3D_TolmVegetalTemplate();
    (void)Z3D_TolmSkyTemplate();
    (void)Z3D_TolmGlobusTemplate();
    (void)Z3D_TolmCharacterTemplate();
    (void)Z3D_TolmParticleTemplate();
    (void)Z3D_TolmFakeTemplate(Z3D_TolmFakeSurfaceMaterial::Softground);
    (void)Z3D_TolmSphereImpostorTemplate();
    // Templates constructed after this walk are not picked up by it; they need a call to Register.
    templates_.SetCapacity(FirstCapacity);
    for (Z3D_MaterialTemplate* t = Z3D_MaterialTemplate::First(); t; t = t->Next()) Register(t);
}

Z3D_MatTemplateManager::~Z3D_MatTemplateManager() {
    // Shut down but not deleted, as the manager does not own the templates.
    for (Z3D_MaterialTemplate* t : templates_) t->Shutdown();
}

bool Z3D_MatTemplateManager::Register(Z3D_MaterialTemplate* t) {
    // Stored before Init, so a template that found no room is neither initialised here nor shut
    // down later.
    if (!t || !templates_.Push(t)) return false;
    t->Init();
    return true;
}

Z3D_MaterialTemplate* Z3D_MatTemplateManager::FindTemplate(const char* className) const {
    // 63 characters and the terminator: the class-name field of the stored
    // formats.
    const int32_t i = Z3D_FindClassName(className, Z3D_MaterialTemplate::Prefix, 63, templates_.Count(),
                                        [this](uint32_t k) { return templates_[k]->GetClassName(); });
    // Null for a null, overlong or unknown name. Of several matches the one registered first wins.
    return i < 0 ? nullptr : templates_[i];
}

Z3D_Material* Z3D_MatTemplateManager::CreateMaterial(const char* className) const {
    const Z3D_MaterialTemplate* t = FindTemplate(className);
    // Null means either an unknown class or a failed creation; callers cannot tell them apart.
    return t ? t->CreateMaterial() : nullptr;
}

void Z3D_MatTemplateManager::ResolveAll() {
    // Templates already resolved are skipped, so repeated calls only look up what is still open.
    for (Z3D_MaterialTemplate* t : templates_)
        if (t->effectId == Z3D_MaterialTemplate::Unresolved) t->ResolveShaders();
}

com::ClassRecord* Z3D_MatTemplateManager::ClassRecord() { return Z3D_ServiceClassRecord<Z3D_MatTemplateManager>(); }

namespace {
Z3D_RendererService<Z3D_MatTemplateManager> g_templateManager;
}

Z3D_MatTemplateManager* Z3D_GetMatTemplateManager() { return g_templateManager.Find(); }

bool Z3D_PublishMatTemplateManager() { return g_templateManager.Publish(); }

void Z3D_ReleaseMatTemplateManager() { g_templateManager.Release(); }
