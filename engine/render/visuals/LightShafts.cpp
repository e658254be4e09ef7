/*
 * Draws the shafts of spot and box lights into a small colour target, blurs it and blends it over
 * the scene. RenderLightShaft adds one light at a time; the first to find shaftColor null acquires
 * the target, and BuildShaftReducedDepth fills a depth target of equal size to test against.
 * FinishShafts follows the last light: it blurs the sum and inserts a visual into list L8, whose
 * drawing ends in Z3D_ShaftVisual::Render, which composites and releases the targets. All of them
 * share the deferred renderer's state, where a non-null shaftColor means that shafts are pending.
 */
#include "render/visuals/LightShafts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/FrameTimer.h"
#include "render/device/Buffers.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/GeometryBuffers.h"
#include "render/scene/Light.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexFormat.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/VisualTypes.h"

namespace {

constexpr uint32_t kTargetFlags = 0x10000, kDepthTargetFlags = 0x12000;
constexpr uint32_t kFormatArgb = 0, kFormatDepth = 8;
constexpr uint32_t kShaftFormat = Z3D_VF_Position | Z3D_VF_TexCoord0 | Z3D_VF_TexCoord1 | Z3D_VF_Color0;
// Depth-stencil and blend presets of the shaft steps.
constexpr uint32_t kDepthAlways = 0, kDepthTest = 1, kDepthWrite = 3, kDepthTestWrite = 4;
constexpr uint32_t kBlendOff = 0, kBlendScreen = 16, kBlendNoColour = 20;
constexpr uint32_t kPointSampler = 0, kLinearSampler = 1;

// Puts each column of m into one register, so the translation in m.m[3][0..2] ends up in the last
// component of out[0..2].
void Transposed(const mth::Matrix4& m, float out[4][4]) {
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) out[row][col] = m.m[col][row];
}

void Rows(const mth::Matrix4& m, float out[4][4]) { std::memcpy(out, m.m, sizeof m.m); }

// A context drawing into colour and depth alone, over the colour's size.
void PushTargets(Z3D_Renderer* r, Z3D_Texture* colour, Z3D_Texture* depth) {
    // Works on a pushed copy, so the caller's targets and viewport survive; each call needs its
    // PopTargets. Colour targets 1 to 3 are cleared because the copy would otherwise still carry
    // the caller's.
    Z3D_RenderContext* c = r->PushRenderContextCopy();
    c->SetColorTarget(0, colour, 0, 0);
    for (uint32_t i = 1; i < 4; ++i) c->SetColorTarget(i, nullptr, 0, 0);
    c->SetDepthTarget(depth);
    c->SetViewport(0, 0, int32_t(colour->width), int32_t(colour->height), 0.0f, 1.0f);
    r->ApplyRenderContext();
}

// Callers that go on drawing afterwards call ApplyRenderContextFlags themselves.
void PopTargets(Z3D_Renderer* r) {
    r->EditRenderContext();
    r->PopRenderContext();
}

void LookUp(Z3D_LightShafts& s) {
    // Set before the search, so a missing effect is looked for once and not again for each light.
    s.lookedUp = true;
    s.effect = Z3D_FindEffect("lighting/lightShaft.fx");
    if (s.effect == kZ3D_EffectNotFound) return;
    // The order must follow the Technique enum, which indexes both this table and s.techniques.
    static const char* const names[Z3D_LightShafts::TechniqueCount] = {"tech_Shaft", "tech_ZBufResize",
                                                                        "tech_ShaftBlur"};
    for (uint32_t i = 0; i < Z3D_LightShafts::TechniqueCount; ++i)
        s.techniques[i] = Z3D_FindTechnique(s.effect, names[i]);
    s.noShape = Z3D_ShaderDefine::Find(s.effect, "NO_SHAPE");
    s.noModulation = Z3D_ShaderDefine::Find(s.effect, "NO_MODUL");
}

}  // namespace

Z3D_ShaftVisual& Z3D_StaticShaftVisual() {
    static Z3D_ShaftVisual shaft;
    return shaft;
}

void Z3D_ShaftVisualObject::DrawWithoutElements(void*) {
    // FinishShafts sets drawn before it inserts the visual; until then there is nothing to draw.
    if (drawn) drawn->Render(Z3D_GetRenderer()->CurrentRenderContext());
}

// The numbers are indices for GetShaftParam, in the order intensity, speed, scale, length: a spot
// light's intensity is entry 12 and its length entry 7. On false, out is left untouched.
bool Z3D_ShaftEntriesOf(uint8_t kind, Z3D_ShaftEntries& out) {
    if (kind == Z3D_LightSpot) {
        out = {Z3D_ShaftMeshKind::Pyramid, 12, 11, 10, 7};
        return true;
    }
    if (kind == Z3D_LightBoxDir) {
        out = {Z3D_ShaftMeshKind::Box, 8, 7, 6, 4};
        return true;
    }
    return false;
}

void Z3D_ShaftVertexConstants(const mth::Matrix4& world, const Z3D_ShaftView& view, float noiseOffset, float speed,
                              float scale, float out[23][4]) {
    // For row vectors: x from -1..1 goes to 0..1 and y is flipped, so (-1, 1) becomes (0, 0) and
    // (1, -1) becomes (1, 1).
    static const mth::Matrix4 kTextureSpace{
        {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
    mth::Matrix4 m, inverse, wc1;
    mth::MTH_Matrix4Mul(m, world, view.viewProjection);
    Transposed(m, &out[0]);
    Transposed(world, &out[4]);
    // A world matrix that cannot be inverted, such as one with a zero scale, falls back to
    // identity, so registers 8 to 11 hold defined values.
    if (!mth::MTH_Matrix4InvertAffine(inverse, world)) inverse = mth::Matrix4::Identity();
    // This matrix alone goes in as stored; the other four are transposed, and the shader's reading
    // depends on that difference.
    Rows(inverse, &out[8]);
    mth::MTH_Matrix4Mul(wc1, world, view.c1);
    mth::MTH_Matrix4Mul(m, wc1, view.c2);
    Transposed(m, &out[12]);
    mth::MTH_Matrix4Mul(m, wc1, kTextureSpace);
    Transposed(m, &out[16]);
    // Registers 20 to 22. A noise offset of 0.5 with speed 2 and scale 0.25 makes the last one (1,
    // 1, 0, 0).
    const float tail[3][4] = {{view.cameraPosition.x, view.cameraPosition.y, view.cameraPosition.z, 0},
                              {view.cameraForward.x, view.cameraForward.y, view.cameraForward.z, 0},
                              {noiseOffset * speed, 4.0f * scale, 0, 0}};
    std::memcpy(out[20], tail, sizeof tail);
}

// Builds the buffers on the first successful call and returns the same mesh afterwards. The
// pointer leads into s, so it holds only until s is released or moved. A failed call leaves both
// buffers null, and the next one tries again.
Z3D_MeshGeometry* Z3D_ShaftDrawable(Z3D_ShaftMesh& s) {
    if (!s.geometry) return nullptr;
    if (s.vertices && s.indices) return &s.mesh;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !r->VertexFormats() || !g_Z3DDevice) return nullptr;
    const Z3D_geometric& g = *s.geometry;
    const uint32_t n = g.NumPoints();
    const Z3D_ColorLayer* colours = g.colorLayers.layers.empty() ? nullptr : &g.colorLayers.layers[0];
    // Every point carries both sets and its colour (the builder's promise).
    if (n == 0 || g.uvs.size() < size_t(n) * 2 || g.uvs2.size() < size_t(n) * 2 || !colours ||
        colours->colors.size() < n)
        return nullptr;
    std::vector<uint16_t> indices;
    for (const Z3D_GeometryElement& e : g.elements)
        for (const Z3D_Triangle& t : e.triangles)
            for (uint16_t p : t.points)
                if (p < n) indices.push_back(p);
    if (indices.empty()) return nullptr;
    Z3D_VertexFormat* format = r->VertexFormats()->Find(kShaftFormat);
    const uint32_t stride = format ? format->vertexSize : 0;
    // The copies below write 12 + 8 + 8 + 4 = 32 bytes a vertex, so a smaller stride could not
    // hold them.
    if (!format || stride < 32) return nullptr;
    s.vertices = new (std::nothrow) Z3D_VertexBuffer(n * stride, Z3D_BufferWriteOnly);
    s.indices = new (std::nothrow) Z3D_IndexStreamSet(1, 1, 0);
    void* data = nullptr;
    // Any of the three failures undoes both buffers; one left behind would be overwritten and lost
    // at the next attempt.
    if (!s.vertices || !s.indices || !s.vertices->Lock(&data, 0, 0, 0)) {
        if (s.vertices) s.vertices->DropReference();
        delete s.indices;
        s.vertices = nullptr;
        s.indices = nullptr;
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    // Each attribute goes to the offset the format gives, so the order of the fields in the vertex
    // does not matter here.
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* v = bytes + size_t(i) * stride;
        std::memcpy(v + format->position, &g.points[i], 12);
        std::memcpy(v + format->texCoord0, &g.uvs[size_t(i) * 2], 8);
        std::memcpy(v + format->texCoord1, &g.uvs2[size_t(i) * 2], 8);
        std::memcpy(v + format->color0, &colours->colors[i], 4);
    }
    s.vertices->Unlock();
    s.indices->SetStream(0, uint32_t(indices.size()), 2, nullptr, 0, false);
    s.indices->FillStream(0, indices.data(), n);
    s.indices->SetRange(0, {{0, 0, 0, uint32_t(indices.size())}});
    // The mesh only borrows the buffers; s keeps ownership, and Z3D_ReleaseShaftMesh gives them
    // up.
    s.mesh = Z3D_MeshGeometry{};
    s.mesh.format = format;
    s.mesh.indices = s.indices;
    s.mesh.stream.buffer = s.vertices;
    s.mesh.stream.stride = stride;
    s.mesh.stream.flags = Z3D_MeshStream::FromStart;
    return &s.mesh;
}

void Z3D_ReleaseShaftMesh(Z3D_ShaftMesh& s) {
    if (s.vertices) s.vertices->DropReference();
    delete s.indices;
    if (s.geometry) s.geometry->Release();
    // Resetting the whole struct also clears the mesh's borrowed pointers and makes a second
    // release do nothing.
    s = Z3D_ShaftMesh{};
}

void Z3D_DeferredRenderer::CreateShaftMeshes() {
    // Releasing first lets this be called again without losing the earlier volumes. Only the
    // geometry is made here; the buffers wait for Z3D_ShaftDrawable.
    DestroyShaftMeshes();
    shafts.meshes[int(Z3D_ShaftMeshKind::Pyramid)].geometry = Z3D_BuildShaftMesh(Z3D_ShaftMeshKind::Pyramid);
    shafts.meshes[int(Z3D_ShaftMeshKind::Box)].geometry = Z3D_BuildShaftMesh(Z3D_ShaftMeshKind::Box);
}

void Z3D_DeferredRenderer::DestroyShaftMeshes() {
    for (Z3D_ShaftMesh& m : shafts.meshes) Z3D_ReleaseShaftMesh(m);
}

// Draws a screen quad that writes scene depth, derived from the G-buffer position, at the shaft
// target's size. It needs shaftColor to exist already.
bool Z3D_DeferredRenderer::BuildShaftReducedDepth() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    shaftReducedDepth = r->targetPool->Acquire("engine/RenderTargetID_ShaftReducedZBuffer", 0, shaftColor->width,
                                               shaftColor->height, kFormatDepth, 1, kDepthTargetFlags, nullptr);
    if (!shaftReducedDepth) return false;
    // The colour target is bound because PushTargets takes the viewport from it; the no-colour
    // blend state keeps the quad from writing to it.
    PushTargets(r, shaftColor, shaftReducedDepth);
    r->SetDepthStencilState(kDepthWrite, 0);
    r->SetBlendState(kBlendNoColour);
    d->SetCullMode(0);
    r->SetAlphaTest(false);
    const float halfTexel[4] = {0.5f / float(shaftColor->width), 0.5f / float(shaftColor->height), 0, 0};
    // The projection's z scale and z offset, the two terms that take a view-space z to projected
    // depth before the divide.
    const float depthTerms[4] = {r->projection.m[2][2], r->projection.m[3][2], 0, 0};
    d->SetShaderKey(shafts.effect, shafts.techniques[Z3D_LightShafts::TechDepthReduction], 0, 0);
    d->SetVertexShaderConstants(0, halfTexel, 1);
    d->SetPixelShaderConstants(0, depthTerms, 1);
    BindGBufferPosition(kPointSampler);
    Z3D_DrawScreenQuad();
    r->SetDepthStencilState(kDepthTestWrite, 0);
    r->SetBlendState(kBlendOff);
    PopTargets(r);
    return true;
}

void Z3D_DeferredRenderer::RenderLightShaft(Z3D_Light& light) {
    Z3D_ShaftEntries entries;
    if (!Z3D_ShaftEntriesOf(light.lightKind, entries)) return;
    // Fetched ahead of the flag test, so a light of a fitting kind gets the buffers made even when
    // its own shafts are off.
    Z3D_MeshGeometry* mesh = Z3D_ShaftDrawable(shafts.meshes[int(entries.mesh)]);
    if (!(light.record.flags & Z3D_Light::FlagShafts)) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!mesh || !d || !r->targetPool) return;
    if (!shafts.lookedUp) LookUp(shafts);
    if (shafts.effect == kZ3D_EffectNotFound) return;
    const float intensity = light.GetShaftParam(entries.intensity, false);
    const float speed = light.GetShaftParam(entries.speed, false);
    const float scale = light.GetShaftParam(entries.scale, false);
    const float length = light.GetShaftParam(entries.length, false);

    bool created = false;
    if (!shaftColor) {
        uint32_t w = 0, h = 0;
        Z3D_GetViewTargetSize(&w, &h);
        // A quarter of the view each way: 1920 x 1080 gives 480 x 270. The lower bound of 1 keeps
        // a tiny view from asking for an empty target.
        shaftColor = r->targetPool->Acquire("engine/RenderTargetID_Shaft", 0, std::max(w / 4, 1u), std::max(h / 4, 1u),
                                            kFormatArgb, 1, kTargetFlags, nullptr);
        if (!shaftColor) return;
        // Advanced with the target and not per light, so all shafts gathered in one target share
        // the same noise offset.
        shafts.noiseOffset = Z3D_AdvanceShaftNoise(shafts.noiseOffset, SYS_FrameTimer().frameTime);
        shafts.placement = Z3D_ShaftPlacement{};
        created = true;
    }
    if (!shaftReducedDepth && !BuildShaftReducedDepth()) return;
    const mth::Matrix4& world = light.worldMatrix;
    // Added only after both targets exist, so a light that returned above does not pull the
    // composite's mean position.
    shafts.placement.Add(world.Translation(), world.Row(1), length);

    PushTargets(r, shaftColor, shaftReducedDepth);
    // Only the light that acquired the target clears it; later ones must blend onto the shafts
    // already there.
    if (created) {
        const uint32_t black[4] = {};
        d->Clear(1, black, 1.0f, 0);
    }
    // The view's inverse is the camera's world matrix: its translation is the camera position and
    // its row 2 the forward axis.
    const mth::Matrix4 camera = mth::MTH_Matrix4InvertOrtho(r->view);
    const Z3D_ShaftView view{r->viewProjection, r->view, r->projection, camera.Translation(), camera.Row(2)};
    float vertex[23][4];
    Z3D_ShaftVertexConstants(world, view, shafts.noiseOffset, speed, scale, vertex);
    d->SetVertexShaderConstants(0, vertex[0], 23);
    float colour[4];
    // Alpha is forced to full before unpacking and then scaled with the colour: at intensity 2 all
    // four components are multiplied by 0.1.
    MTH_UnpackColor(light.record.color | 0xFF000000u, colour);
    for (float& c : colour) c *= 0.05f * intensity;
    d->SetPixelShaderConstants(0, colour, 1);
    auto* shape = static_cast<Z3D_Texture*>(light.texture);
    auto* modulation = static_cast<Z3D_Texture*>(light.texture2);
    r->BindTexture(0, shape, 0);
    r->BindTexture(1, sceneDepth, kPointSampler);
    r->BindTexture(2, modulation, 0);
    d->SetCullMode(0);
    r->SetDepthStencilState(kDepthTest, 0);
    r->SetBlendState(kBlendScreen);
    r->SetAlphaTest(false);
    // The defines must agree with the textures bound above: a null shape or modulation selects the
    // variant made for its absence.
    const uint64_t defines = (shape ? 0 : shafts.noShape) | (modulation ? 0 : shafts.noModulation);
    d->SetShaderKey(shafts.effect, shafts.techniques[Z3D_LightShafts::TechShaft], 0, defines);
    // Declared in full whatever pass was current.
    Z3D_RenderPass* pass = r->currentPass;
    r->currentPass = nullptr;
    r->DrawMeshElement0(mesh);
    r->currentPass = pass;
    r->SetBlendState(kBlendOff);
    // Leaves none of the shaft's textures, scene depth among them, bound when the light pass
    // resumes.
    for (uint32_t stage = 0; stage < 3; ++stage) r->BindTexture(stage, nullptr, 0);
    PopTargets(r);
    // The light pass goes on with its own targets and constants.
    r->ApplyRenderContextFlags(true, true);
    SetLightingVertexConstants();
}

// Blurs shaftColor in place by way of a second target. If that one cannot be had, the shafts stay
// unblurred and are still composited.
void Z3D_DeferredRenderer::BlurShaftTarget() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!shaftColor || !d || !r->targetPool || shafts.effect == kZ3D_EffectNotFound) return;
    const uint32_t w = shaftColor->width, h = shaftColor->height;
    Z3D_Texture* blur =
        r->targetPool->Acquire("engine/RenderTargetID_ShaftBlur", 0, w, h, kFormatArgb, 1, kTargetFlags, nullptr);
    if (!blur) return;
    // The vertical step is also a width's: the taps stay square on screen.
    const float steps[2][4] = {{1.5f / float(w), 0, 0.5f / float(w), 0.5f / float(h)},
                               {0, 1.5f / float(w), 0.5f / float(w), 0.5f / float(h)}};
    // The horizontal pass writes into blur and the vertical one back into shaftColor. The number
    // of passes must stay even, or the result ends in the target that is given back.
    Z3D_Texture* from[2] = {shaftColor, blur};
    Z3D_Texture* into[2] = {blur, shaftColor};
    for (int pass = 0; pass < 2; ++pass) {
        PushTargets(r, into[pass], nullptr);
        r->SetDepthStencilState(kDepthAlways, 0);
        r->SetBlendState(kBlendOff);
        d->SetCullMode(0);
        r->BindTexture(0, from[pass], kLinearSampler);
        d->SetShaderKey(shafts.effect, shafts.techniques[Z3D_LightShafts::TechBlur], 0, 0);
        d->SetVertexShaderConstants(0, steps[pass], 1);
        Z3D_DrawScreenQuad();
        // The source of the first pass is the target of the second, so it must not stay bound as a
        // texture.
        r->BindTexture(0, nullptr, 0);
        PopTargets(r);
    }
    r->ApplyRenderContextFlags(true, true);
    r->targetPool->GiveBack(&blur);
}

void Z3D_DeferredRenderer::FinishShafts() {
    if (!shaftColor) return;
    // Only the shaft draws test against the reduced depth, so it can go back to the pool before
    // the blur.
    GiveBack(&shaftReducedDepth);
    Z3D_ShaftVisualObject& v = shafts.visual;
    v.flags |= 0x8;
    v.resource = v.drawn = &Z3D_StaticShaftVisual();
    v.worldMatrix = mth::Matrix4::Identity();
    // The mean of the placements gathered by RenderLightShaft stands for all shafts, as the one
    // composite has a single place in the list.
    v.worldMatrix.SetTranslation(shafts.placement.Mean());
    BlurShaftTarget();
    // Render normally releases the targets. If the visual cannot enter the list, Render will not
    // come, so they are released here.
    if (!currentCollector || !currentCollector->Insert(Z3D_VisualCollector::L8, &v)) ReleaseShaftTargets();
}

// RenderLightShaft starts afresh only when it finds shaftColor null, so this has to run before the
// next frame's first shaft.
void Z3D_DeferredRenderer::ReleaseShaftTargets() {
    GiveBack(&shaftColor);
    GiveBack(&shaftReducedDepth);
}

void Z3D_ShaftVisual::Render(Z3D_RenderContext*) {
    Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    Z3D_Device* d = g_Z3DDevice;
    if (!dr) return;
    if (dr->shaftColor && d) {
        Z3D_Renderer* r = Z3D_GetRenderer();
        // A factor of one composites the blurred shafts at full strength, as intensity was already
        // applied per light.
        static constexpr float kWhole[4] = {1, 1, 1, 1};
        r->BindTexture(0, dr->shaftColor, kLinearSampler);
        d->SetPixelShaderConstants(0, kWhole, 1);
        r->SelectUtilityTechnique(Z3D_Renderer::TechMulConst);
        d->SetCullMode(0);
        r->SetDepthStencilState(kDepthAlways, 0);
        r->SetBlendState(kBlendScreen);
        Z3D_DrawScreenQuad();
        r->SetBlendState(kBlendOff);
        r->SetDepthStencilState(kDepthTest, 0);
        // Unbound before the target goes back to the pool, where it may be handed out again for
        // drawing.
        r->BindTexture(0, nullptr, 0);
    }
    // Reached without a device as well, so the targets are given back even when nothing was
    // composited.
    dr->ReleaseShaftTargets();
}
