// The deferred lighting of a view: the ambient term laid over the
// G-buffer, then each light of the view added over the pixels its volume
// marked in the stencil, inside the volume's screen rectangle.

#include <cstring>

#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/scene/Light.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/postprocess/PostEffectBloom.h"
#include "render/postprocess/PostProcess.h"
#include "render/scene/ShadowMaps.h"

namespace {

// Combined with the depth target's sample bits when DrawLights asks the pool for the shadow
// target.
constexpr uint32_t kTargetFlags = 0x10000;
// Depth-stencil variants of depth mode 0: draw where the volume marked.
constexpr uint32_t kWhereMarked = 8;
// Blend state of the light passes: each light adds to what the ambient term and the lights before
// it left in the target.
constexpr uint32_t kAdditive = 5;
// The register of the on-the-fly tone mapping.
constexpr uint32_t kToneMapRegister = 69;

// Ids shared by every renderer of the process. The initial 255 and 143 stand for "not looked up",
// and a define mask of 0 adds no bits to a shader key, so an effect that is missing leaves
// harmless defaults here.
struct LightingIds {
    bool done = false;
    uint8_t lightEffect = 255, aoEffect = 255, envEffect = 255;
    uint8_t light[Z3D_DeferredRenderer::LightTechniqueCount] = {143, 143, 143, 143, 143, 143, 143, 143, 143, 143};
    uint64_t defines[Z3D_DeferredRenderer::LightDefineCount] = {};
    uint8_t ao[Z3D_DeferredRenderer::AoTechniqueCount] = {143, 143, 143, 143, 143, 143, 143};
    uint8_t env[4] = {143, 143, 143, 143};
} g_lightingIds;

// Fills the cache once. The name tables are read in step with the renderer's technique and define
// indices (lightTechniques[TechOmni] and so on), so a new index needs its name at the same
// position in the table.
void LookUp(LightingIds& ids) {
    // Set before the searches, so an effect that is not found is not searched for again by a later
    // renderer.
    ids.done = true;
    static const char* const kLight[] = {"tech_OmniLighting2D", "tech_SpotLighting2D", "tech_BoxLightDir2D",
                                         "tech_SunLight2D",     "tech_SunStencil",     "tech_SunStencilShadow",
                                         "tech_SphericEnvLight", "tech_BoxEnvLight",   "tech_InfiniEnvLight",
                                         "tech_InitAmbientFromAlbedo"};
    static const char* const kDefines[] = {"FAKE_HDR_LUM", "TONEMAP_ON_THE_FLY", "USE_SPECULAR", "LIGHT_EMIT_SHADOWS"};
    static const char* const kAo[] = {"tech_ComputePosFromZ", "tech_AmbientOcclusion16", "tech_AmbientOcclBlur",
                                      "tech_AmbientApply",    "tech_AmbientOcclEdge",    "tech_AmbientOcclStencil",
                                      "tech_AmbientOcclCopy"};
    static const char* const kEnv[] = {"tech_EnvFilter", "tech_EnvCopy", "tech_EnvBlend2", "tech_EnvBlend3"};
    ids.lightEffect = Z3D_FindEffect("lighting/deferredLight.fx");
    // The technique and define searches need a valid effect id; without one the entries keep their
    // initial values.
    if (ids.lightEffect != kZ3D_EffectNotFound) {
        for (uint32_t i = 0; i < Z3D_DeferredRenderer::LightTechniqueCount; ++i)
            ids.light[i] = Z3D_FindTechnique(ids.lightEffect, kLight[i]);
        for (uint32_t i = 0; i < Z3D_DeferredRenderer::LightDefineCount; ++i)
            ids.defines[i] = Z3D_ShaderDefine::Find(ids.lightEffect, kDefines[i]);
    }
    ids.aoEffect = Z3D_FindEffect("lighting/ambientOcclusion.fx");
    if (ids.aoEffect != kZ3D_EffectNotFound)
        for (uint32_t i = 0; i < Z3D_DeferredRenderer::AoTechniqueCount; ++i)
            ids.ao[i] = Z3D_FindTechnique(ids.aoEffect, kAo[i]);
    ids.envEffect = Z3D_FindEffect("lighting/environmentLight.fx");
    if (ids.envEffect != kZ3D_EffectNotFound)
        for (uint32_t i = 0; i < 4; ++i) ids.env[i] = Z3D_FindTechnique(ids.envEffect, kEnv[i]);
}

// Uploads count registers of four floats each; does nothing while there is no device.
void PS(uint32_t first, const float* values, uint32_t count) {
    if (g_Z3DDevice) g_Z3DDevice->SetPixelShaderConstants(first, values, count);
}

// Hands the rectangle to the drawing calls as four consecutive floats, so the order left, lowerV,
// right, upperV of the struct's fields must not change.
const float* Floats(const Z3D_LightRect& rect) { return &rect.left; }

}  // namespace

// Copies the shared ids into this renderer, searching for them on the first call only. Each copy
// takes the size of the member array, so the cached array must have the same length.
void Z3D_DeferredRenderer::SetupLightingShaders() {
    if (!g_lightingIds.done) LookUp(g_lightingIds);
    lightEffect = g_lightingIds.lightEffect;
    std::memcpy(lightTechniques, g_lightingIds.light, sizeof lightTechniques);
    std::memcpy(lightDefineMasks, g_lightingIds.defines, sizeof lightDefineMasks);
    aoEffect = g_lightingIds.aoEffect;
    std::memcpy(aoTechniques, g_lightingIds.ao, sizeof aoTechniques);
    envEffect = g_lightingIds.envEffect;
    std::memcpy(envTechniques, g_lightingIds.env, sizeof envTechniques);
}

// Uploads registers 0 to 2: half a pixel in texture units (0.5 / 1920 = 0.00026 for a 1920 wide
// target), an empty register, and the view rays. The rays come from the last
// ComputeViewRayConstants, which must have run for this view.
void Z3D_DeferredRenderer::SetLightingVertexConstants() {
    uint32_t w = 0, h = 0;
    Z3D_GetViewTargetSize(&w, &h);
    float c[3][4] = {{0.5f / float(w ? w : 1), 0.5f / float(h ? h : 1), 0, 0}, {}, {}};
    std::memcpy(c[2], viewRays, sizeof viewRays);
    if (g_Z3DDevice) g_Z3DDevice->SetVertexShaderConstants(0, c[0], 3);
}

// Lays down the ambient term, adds the environment lights, applies the ambient occlusion and then
// adds the direct lights. The order matters: the occlusion is applied before any direct light is
// in the target, so it acts on ambient and environment light alone.
void Z3D_DeferredRenderer::DrawLights() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!g_Z3DDevice || !currentCollector) return;
    r->UnbindTextures(0, 15);
    // Must precede SetLightingVertexConstants, which uploads the rays stored here.
    ComputeViewRayConstants();
    r->SetWireframe(false);

    // Built anew for the view; the bits gathered here go into the shader key of each light.
    lightDefines = 0;
    if (r->fakeHdrLuminance) lightDefines |= lightDefineMasks[DefFakeHdr];
    if (r->toneMapOnTheFly) {
        lightDefines |= lightDefineMasks[DefToneMap];
        // The first post effect supplies the tone mapping values. If it is of another type, or
        // there is no post-process, the register is not written.
        auto* bloom = postProcess ? dynamic_cast<Z3D_PostEffectBloom*>(postProcess->effects[0]) : nullptr;
        if (bloom) {
            // The last component is 0.72 over the adapted luminance: 0.36 gives 2. A luminance of
            // 0 gives 0 instead of a division by zero.
            const float fourth = bloom->adaptedLuminance;
            const float c[4] = {bloom->toneMapValues[0], bloom->toneMapValues[1], bloom->toneMapValues[2],
                                fourth != 0.0f ? 0.72f / fourth : 0.0f};
            PS(kToneMapRegister, c, 1);
        }
    }
    if (ambientOcclusion) ComputeAmbientOcclusion();

    // The clip planes are dropped in a copy of the context, so the pop at the end brings the
    // caller's planes back.
    Z3D_RenderContext* context = r->PushRenderContextCopy();
    context->clipPlaneCount = 0;
    r->ApplyRenderContext();
    // The G-buffer stays on stages 13 to 15 for the light passes that follow; a pass that binds
    // something else there breaks the lights drawn after it.
    r->BindTexture(15, normalPosition, 0);
    r->BindTexture(13, lightParameters, 0);
    r->BindTexture(14, albedoParameters, 0);
    InitAmbient();
    // Stays the current pass until EndLitStage puts the default pass back.
    r->currentPass = passes[Z3D_SlotZPrepass];
    // InitAmbient resets the draw state to zeros, so the additive blending has to be set after it.
    r->ResetDrawState(kAdditive, 0, 0);
    SetLightingVertexConstants();

    // Writes the specular bit both ways, because lightDefines is carried from light to light and a
    // light without specular would otherwise pass its choice on.
    auto switchSpecular = [this](const Z3D_Light& l) {
        if (l.record.flags & NoSpecular)
            lightDefines &= ~lightDefineMasks[DefSpecular];
        else
            lightDefines |= lightDefineMasks[DefSpecular];
    };
    // At most ten environment lights are drawn, and empty slots are stepped over.
    for (uint32_t i = 0; i < envLightCount && i < 10; ++i) {
        Z3D_Light* l = envLights[i];
        if (!l) continue;
        switchSpecular(*l);
        if (l->lightKind == Z3D_LightBoxEnv) DrawBoxEnvLight(*l);
        else if (l->lightKind == Z3D_LightSphericEnv) DrawSphericEnvLight(*l);
        else if (l->lightKind == Z3D_LightInfiniEnv) DrawInfiniEnvLight(*l);
    }
    if (ambientOcclusion) ApplyAmbientOcclusion();

    bool tookShadowTarget = false;
    // The screen-sized shadow term is taken from the pool only if none is held yet and the sun
    // does not sample its map directly.
    if (!(sun && (sun->record.flags & Z3D_Light::FlagSunDirectShadow)) && r->targetPool && !lightingShadow) {
        uint32_t w = 0, h = 0;
        Z3D_GetViewTargetSize(&w, &h);
        // The term is drawn with the scene's depth buffer bound, and targets bound together need
        // the same sample count, hence the bits copied from the depth target.
        const uint32_t msaaBits = sceneDepthTarget ? (sceneDepthTarget->flags & 0x300) : 0;
        lightingShadow = r->targetPool->Acquire("engine/RenderTargetID_DS2LightingShadow", 0, w ? w : 1, h ? h : 1, 0,
                                                1, kTargetFlags | msaaBits, nullptr);
        // Remembers who acquired the target: one that was already held is not given back here.
        tookShadowTarget = lightingShadow != nullptr;
    }
    // Uploaded again because the environment lights and the occlusion pass have drawn since the
    // first upload.
    SetLightingVertexConstants();
    // Cleared per view; PrepareShadow raises it when a light has no usable map.
    flags &= ~ShadowMapMissing;

    const uint32_t n = currentCollector->Count(Z3D_VisualCollector::L13);
    Z3D_Visual* const* items = currentCollector->Items(Z3D_VisualCollector::L13);
    for (uint32_t i = 0; i < n; ++i) {
        auto* l = dynamic_cast<Z3D_Light*>(items[i]);
        if (!l) continue;
        switchSpecular(*l);
        switch (l->lightKind) {
            case Z3D_LightOmni: DrawOmniLight(*l); break;
            case Z3D_LightSpot: DrawSpotLight(*l); break;
            case Z3D_LightBoxDir: DrawBoxDirLight(*l); break;
            case Z3D_LightSun: DrawSunLight(*l); break;
            default: break;
        }
        RenderLightShaft(*l);
    }

    r->PopRenderContext();
    if (tookShadowTarget) GiveBack(&lightingShadow);
    r->UnbindTextures(0, 15);
}

namespace {

// The light's pass over its rectangle, where its volume marked the stencil.
void DrawMarkedRect(Z3D_Renderer* r, uint8_t effect, uint8_t technique, uint64_t pixelDefines,
                    const Z3D_LightRect& rect) {
    // The depth-stencil state is put back at the end, but the blend state stays additive on
    // return.
    r->SetBlendState(kAdditive);
    r->SetDepthStencilState(0, kWhereMarked);
    g_Z3DDevice->SetShaderKey(effect, technique, 0, pixelDefines);
    r->DrawScreenRectUV(Floats(rect));
    r->SetDepthStencilState(0, 0);
}

}  // namespace

// Marks the sphere's pixels in the stencil, then shades the marked ones inside the rectangle. The
// marking has to come first, since DrawMarkedRect draws only where the stencil was marked.
void Z3D_DeferredRenderer::DrawOmniLight(Z3D_Light& l) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    const auto* p = l.Params<Z3D_LightOmniParams>();
    if (!p) return;
    mth::Matrix4 m;
    l.GetOmniVolumeMatrix(&m);
    // The inverse of the view matrix; its translation is the eye's position in the world.
    const mth::Matrix4 camera = mth::MTH_Matrix4InvertOrtho(r->view);
    const Z3D_LightRect rect = ComputeSphereScreenRect(l.worldMatrix.Translation(), p->farSphere.radius,
                                                       camera.Translation(), r->viewProjection, r->projection);
    r->DrawStencilRect(Floats(rect), true);
    r->DrawStencilMesh(Z3D_LightVolumeMesh(lightVolumes[Z3D_VolumeSphere]), m);
    float c[8][4];
    const uint32_t count = Z3D_DeferredLightConstants(l, r->view, camera, c);
    PS(0, c[0], count);
    DrawMarkedRect(r, lightEffect, lightTechniques[TechOmni], lightDefines, rect);
}

// Works out the cone's matrix and rectangle and leaves the drawing to DrawShadowedVolumeLight. A
// light without its parameter block is skipped before its matrix is asked for.
void Z3D_DeferredRenderer::DrawSpotLight(Z3D_Light& l) {
    if (!l.Params<Z3D_LightSpotParams>()) return;
    mth::Matrix4 m;
    l.GetSpotVolumeMatrix(&m);
    const mth::Matrix4 camera = mth::MTH_Matrix4InvertOrtho(Z3D_GetRenderer()->view);
    const Z3D_LightRect rect = ComputeConeScreenRect(l, camera.Translation(), Z3D_GetRenderer()->viewProjection, m);
    DrawShadowedVolumeLight(l, m, rect, Z3D_VolumeCone, lightTechniques[TechSpot]);
}

// The same path as the spot light, with the box as volume and the box technique.
void Z3D_DeferredRenderer::DrawBoxDirLight(Z3D_Light& l) {
    if (!l.Params<Z3D_LightBoxDirParams>()) return;
    mth::Matrix4 m;
    l.GetBoxDirVolumeMatrix(&m);
    const mth::Matrix4 camera = mth::MTH_Matrix4InvertOrtho(Z3D_GetRenderer()->view);
    const Z3D_LightRect rect = ComputeBoxScreenRect(camera.Translation(), Z3D_GetRenderer()->viewProjection, m);
    DrawShadowedVolumeLight(l, m, rect, Z3D_VolumeBox, lightTechniques[TechBoxDir]);
}

// Marks the volume, prepares the shadow, then shades. The same matrix m must have produced the
// rectangle, or the rectangle could cut off part of the marked volume.
void Z3D_DeferredRenderer::DrawShadowedVolumeLight(Z3D_Light& l, const mth::Matrix4& m, const Z3D_LightRect& rect,
                                                   uint32_t volume, uint8_t technique) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    r->DrawStencilRect(Floats(rect), true);
    r->DrawStencilMesh(Z3D_LightVolumeMesh(lightVolumes[volume]), m);
    r->SetDepthStencilState(0, 0);
    // False for a light that casts no shadow and also when PrepareShadow finds no usable map; the
    // light is then drawn unshadowed.
    const bool shadowed = (l.record.flags & Z3D_Light::FlagCastsShadows) && PrepareShadow(&l, &rect.left, false);
    float c[8][4];
    // Uploaded after PrepareShadow, whose own draws could otherwise leave other values in these
    // registers.
    const uint32_t count = Z3D_DeferredLightConstants(l, r->view, mth::MTH_Matrix4InvertOrtho(r->view), c);
    PS(0, c[0], count);
    // Kept in locals and joined to the key below, so these bits last for this one light.
    uint64_t own = 0, forward = 0;
    if (shadowed) {
        own = lightDefineMasks[DefEmitShadows];
        BindShadowStage(l);
        if (l.record.flags & Z3D_Light::FlagSunDirectShadow) forward = shadowDefines[0];
    }
    DrawMarkedRect(r, lightEffect, technique, lightDefines | own | forward, rect);
    // The map may be bound for the draw above, so its slot is released only afterwards.
    TakeBackFrameShadowMap(l);
}

// Puts either the screen-sized shadow term or the map itself on stage 0, where the light's shader
// reads it; without a forward texture it is the screen term.
void Z3D_DeferredRenderer::BindShadowStage(const Z3D_Light& l) {
    // A light that samples its map directly reads the map itself.
    Z3D_Texture* term = (l.record.flags & Z3D_Light::FlagSunDirectShadow) && forwardShadowTexture ? forwardShadowTexture
                                                                                                   : lightingShadow;
    Z3D_GetRenderer()->BindTexture(0, term, 0);
}

// Frees the light's per-frame slot if it holds a map there; a cached map is not touched.
void Z3D_DeferredRenderer::TakeBackFrameShadowMap(Z3D_Light& l) {
    if (shadowMaps && Z3D_ShadowMapManager::SlotMap(&l, Z3D_ShadowMapManager::PerFrame))
        shadowMaps->ReleaseLightSlot(Z3D_ShadowMapManager::PerFrame, &l);
}

// The sun has no volume, so its rectangle is the whole screen and MarkSunStencil takes the place
// of the volume mesh. The view-space direction it tests is the first register of the sun's
// constants.
void Z3D_DeferredRenderer::DrawSunLight(Z3D_Light& l) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_LightRect rect = Z3D_LightRect::Full();
    const mth::Matrix4 camera = mth::MTH_Matrix4InvertOrtho(r->view);
    float c[8][4];
    Z3D_DeferredLightConstants(l, r->view, camera, c);
    MarkSunStencil(&rect.left, mth::Vector3{c[0][0], c[0][1], c[0][2]}, &l);
    const bool direct = (l.record.flags & Z3D_Light::FlagSunDirectShadow) != 0;
    // Only the light chosen as the renderer's sun gets a shadow; another sun light is drawn
    // without one.
    const bool shadowed = &l == sun && (l.record.flags & Z3D_Light::FlagCastsShadows);
    if (shadowed) PrepareShadow(&l, &rect.left, direct);
    // MarkSunStencil writes pixel register 0 itself, so both of the sun's registers are uploaded
    // after it.
    PS(0, c[0], 2);
    if (shadowed) {
        lightDefines |= lightDefineMasks[DefEmitShadows];
        BindShadowStage(l);
    }
    // An extra pass with the same blend and depth-stencil states that MarkSunStencil uses. It runs
    // after the shadow has been prepared and bound, and before the sun is shaded.
    if (l.record.flags & SunStencilShadow) {
        r->SetBlendState(20);
        r->SetDepthStencilState(0, 6);
        g_Z3DDevice->SetShaderKey(lightEffect, lightTechniques[TechSunStencilShadow], 0, 0);
        r->DrawScreenRectUV(Floats(rect));
        r->SetBlendState(0);
        r->SetDepthStencilState(0, 0);
    }
    DrawMarkedRect(r, lightEffect, lightTechniques[TechSun], lightDefines | (direct ? shadowDefines[0] : 0), rect);
    TakeBackFrameShadowMap(l);
}

// Gives the target its starting value, on which the lights then add. A non-zero ambient colour is
// drawn as a full-screen pass that uses the albedo; zero is a plain clear to black, which saves
// the pass.
void Z3D_DeferredRenderer::InitAmbient() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    r->ResetDrawState(0, 0, 0);
    static constexpr float kWhole[4] = {0, 0, 1, 1};
    // With a block value set, the ambient pass is limited to the pixels marked here, and the
    // depth-stencil state is put back at the end.
    if (lightBlockValue) {
        const uint32_t c = r->sceneClearColor;
        const uint32_t colours[4] = {c, c, c, c};
        d->Clear(15, colours, 1.0f, 0);
        r->DrawStencilRectWith(6, kWhole, true);
        r->SetDepthStencilState(0, 0);
        r->SetDepthStencilState(0, kWhereMarked);
    }
    if (r->ambientColor) {
        float ambient[4];
        MTH_UnpackColor(r->ambientColor, ambient);
        d->SetPixelShaderConstants(0, ambient, 1);
        d->SetShaderKey(lightEffect, lightTechniques[TechInitAmbient], 0, lightDefines);
        Z3D_DrawScreenQuad();
    } else {
        const uint32_t black[4] = {};
        d->Clear(1, black, 1.0f, 0);
    }
    if (lightBlockValue) r->SetDepthStencilState(0, 0);
}
