// Environment-light probes: which lights of a view light it with their
// captured cube, the face matrices of a capture, and the apply passes.

#include <algorithm>
#include <cmath>

#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/Renderer.h"
#include "render/scene/Viewport.h"
#include "render/scene/Light.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/ShaderData.h"
#include "render/visibility/VisibilityManager.h"
#include "render/scene/ShadowMaps.h"

namespace {

// A kind let through here can enter the capture list, where EnvParams() must be non-null: the cube
// pointer and its stamp live in those params, and BeginEnvironmentCapture skips a light without
// them.
bool IsEnvironmentKind(uint8_t kind) {
    return kind == Z3D_LightBoxEnv || kind == Z3D_LightSphericEnv || kind == Z3D_LightInfiniEnv;
}

constexpr uint32_t kCubeFormatArgb = 0;

void* CreateCube(void*, const char* name, uint32_t size, uint32_t flags) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !r->targetPool) return nullptr;
    // Every level down to 1 x 1: the filter reads the chain.
    return r->targetPool->Acquire(name, 0, size, size, kCubeFormatArgb, 0, flags, nullptr);
}

// GiveBack takes the address of a local copy, so the pointer held by the caller is not changed by
// this call.
void ReleaseCube(void*, void* texture) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    auto* t = static_cast<Z3D_Texture*>(texture);
    if (r && r->targetPool) r->targetPool->GiveBack(&t);
}

}  // namespace

// Made on first use and kept. While the renderer or its target pool is absent this yields null and
// a later call tries again. The pool is handed the address of the frame counter, not its value, so
// it can follow the count as frames pass.
Z3D_EnvLightCubePool* Z3D_DeferredRenderer::EnvironmentCubes() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!envCubes && r && r->targetPool) {
        envCubes = new Z3D_EnvLightCubePool({&CreateCube, &ReleaseCube, nullptr}, &r->frameCounter);
        envCubes->CreateSlots();
    }
    return envCubes;
}

// A light owns a slot only while both texture and stamp agree. The texture alone is not enough: a
// slot whose generation moved from 4 to 5 may hold the same texture for another light, and a light
// still stamped 4 must not draw with it.
Z3D_EnvLightCubeSlot* Z3D_DeferredRenderer::CachedCubeEntry(const Z3D_Light& l) {
    const Z3D_LightEnvParams* e = l.EnvParams();
    if (!e || !e->cachedCube || !envCubes) return nullptr;
    for (uint32_t i = 0; i < Z3D_EnvLightCubePool::SlotCount; ++i) {
        Z3D_EnvLightCubeSlot* s = envCubes->GetSlot(i);
        if (s && s->texture && s->texture == e->cachedCube && s->generation == e->cachedCubeStamp) return s;
    }
    return nullptr;
}

// The light's own slot is reused when it still matches, so a recapture draws into the same cube;
// otherwise the pool supplies one. On failure the cube pointer is nulled, which makes
// CachedCubeEntry reject the light and its apply pass draw nothing.
bool Z3D_DeferredRenderer::AssignCubeEntry(Z3D_Light& l) {
    Z3D_LightEnvParams* e = l.EnvParams();
    Z3D_EnvLightCubePool* cubes = EnvironmentCubes();
    if (!e || !cubes) return false;
    Z3D_EnvLightCubeSlot* s = CachedCubeEntry(l);
    if (!s) s = cubes->Acquire();
    if (!s || !s->texture) {
        e->cachedCube = nullptr;
        return false;
    }
    // The capture about to run fills it: no longer stale.
    s->dirty = 0;
    e->cachedCube = s->texture;
    e->cachedCubeStamp = s->generation;
    return true;
}

// The pool object stays and just its textures go, so the pointer in envCubes remains valid. The
// dirty marks send a light that still matches its slot back through SelectEnvironmentLights as one
// to capture.
void Z3D_DeferredRenderer::ReleaseEnvironmentCubes() {
    if (!envCubes) return;
    envCubes->ReleaseTextures();
    // Remade targets restart their stamps: nothing drawn into them yet.
    envCubes->MarkAllDirty();
}

void Z3D_CubeFaceViewMatrix(uint32_t face, const mth::Vector3& p, mth::Matrix4& out) {
    if (face >= 6) {
        out = mth::Matrix4::Identity();
        return;
    }
    // The inverse of the face camera placed at the position.
    mth::Matrix4 camera;
    MTH_CubeFaceMatrix(camera, face);
    camera.SetTranslation(p);
    out = mth::MTH_Matrix4InvertOrtho(camera);
}

// Sorts the view's environment lights into those ready to draw and those needing a capture first,
// which are the ones with no matching slot or a dirty one. Capture lights are a subset of
// envLights, so the limit of 10 bounds both arrays; environment lights past the tenth are ignored.
uint32_t Z3D_DeferredRenderer::SelectEnvironmentLights(Z3D_Visual* const* lights, uint32_t count) {
    // The counts are cleared before the switch is tested, so a view drawn while the switch is off
    // wipes the lists of the view around it. RenderEnvironmentFaces saves and restores them for
    // this reason.
    envLightCount = captureLightCount = 0;
    if (!captureSwitch) return 0;
    for (uint32_t i = 0; i < count && envLightCount < 10; ++i) {
        auto* l = dynamic_cast<Z3D_Light*>(lights[i]);
        if (!l || l->excluded || !IsEnvironmentKind(l->lightKind)) continue;
        envLights[envLightCount++] = l;
        Z3D_EnvLightCubeSlot* entry = CachedCubeEntry(*l);
        // A non-null entry implies envCubes exists, so the Touch below needs no check of its own.
        if (!entry || entry->dirty)
            captureLights[captureLightCount++] = l;
        else
            envCubes->Touch(entry);
    }
    return captureLightCount;
}

namespace {

void PS(uint32_t first, const float* values, uint32_t count) {
    if (g_Z3DDevice) g_Z3DDevice->SetPixelShaderConstants(first, values, count);
}

// View space back to world space, transposed: four registers.
void PutInverseView(const mth::Matrix4& view, float out[4][4]) {
    const mth::Matrix4 vi = mth::MTH_Matrix4InvertOrtho(view);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = vi.m[c][r];
}

void PutPoint(const mth::Vector3& v, float out[4]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 1.0f;
}

// Has no null check: callers must have passed the CachedCubeEntry test first, as the three draw
// methods do.
Z3D_Texture* Cube(const Z3D_Light& l) { return static_cast<Z3D_Texture*>(l.EnvParams()->cachedCube); }

}  // namespace

// The shared last step of the three apply passes. The caller has already laid down the stencil and
// uploaded its pixel constants from register 0; this binds the cube at stage 1, draws the
// rectangle and puts the depth-stencil state back to (0, 0) for whatever draws next.
void Z3D_DeferredRenderer::DrawEnvironmentRect(Z3D_Light& l, uint8_t technique, const Z3D_LightRect& rect,
                                               uint32_t cubeSampler) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (cubeSampler == kOwnSampler)
        r->BindTextureWithOwnSampler(1, Cube(l));
    else
        r->BindTexture(1, Cube(l), cubeSampler);
    r->SetBlendState(5);
    r->SetDepthStencilState(0, 8);
    g_Z3DDevice->SetShaderKey(lightEffect, technique, 0, lightDefines);
    r->DrawScreenRectUV(&rect.left);
    r->SetDepthStencilState(0, 0);
}

// Stencils the light's sphere inside its screen rectangle, then shades that rectangle. The six
// registers are the view-space centre, the falloff with the light's value, and four rows of the
// inverse view.
void Z3D_DeferredRenderer::DrawSphericEnvLight(Z3D_Light& l) {
    const auto* p = l.Params<Z3D_LightSphericEnvParams>();
    if (!p || !CachedCubeEntry(l) || !g_Z3DDevice) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const mth::Vector3 position = l.worldMatrix.Translation();
    const mth::Vector3 eye = mth::MTH_Matrix4InvertOrtho(r->view).Translation();
    const Z3D_LightRect rect = ComputeSphereScreenRect(position, p->outer.radius, eye, r->viewProjection, r->projection);
    mth::Matrix4 m;
    l.GetSphericEnvVolumeMatrix(&m);
    r->DrawStencilRect(&rect.left, true);
    r->DrawStencilMesh(Z3D_LightVolumeMesh(lightVolumes[Z3D_VolumeSphere]), m);
    // Keeping the inner radius at least 0.001 below the outer one stops the divisor o² - i² from
    // becoming zero when both radii are equal.
    const double o = p->outer.radius, i = std::min<double>(o - 0.001, p->inner.radius);
    float c[6][4];
    PutPoint(mth::MTH_MulPoint(position, r->view), c[0]);
    // Scale and offset for a squared distance d²: scale * d² + offset equals (o² - d²) / (o² -
    // i²). With o = 10 and i = 5 they are -1/75 and 100/75, giving 1 at d = 5 and 0 at d = 10,
    // with no square root needed.
    c[1][0] = float(-1.0 / (o * o - i * i));
    c[1][1] = float(o * o / (o * o - i * i));
    c[1][2] = p->env.envValue[0];
    c[1][3] = 1.0f;
    PutInverseView(r->view, &c[2]);
    PS(0, c[0], 6);
    DrawEnvironmentRect(l, lightTechniques[TechSphericEnv], rect, kOwnSampler);
}

// Follows the same path as the sphere, with ten registers: four for the scaled view-to-box matrix,
// one for the edge factors and the light's value, one for the view-space position, four for the
// inverse view.
void Z3D_DeferredRenderer::DrawBoxEnvLight(Z3D_Light& l) {
    const auto* p = l.Params<Z3D_LightBoxEnvParams>();
    if (!p || !CachedCubeEntry(l) || !g_Z3DDevice) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    mth::Matrix4 m;
    l.GetBoxEnvVolumeMatrix(&m);
    const mth::Matrix4 vi = mth::MTH_Matrix4InvertOrtho(r->view);
    const Z3D_LightRect rect = ComputeBoxScreenRect(vi.Translation(), r->viewProjection, m);
    r->DrawStencilRect(&rect.left, true);
    r->DrawStencilMesh(Z3D_LightVolumeMesh(lightVolumes[Z3D_VolumeBox]), m);
    float k[3];
    for (int a = 0; a < 3; ++a) {
        // The factor is negative and its divisor never gets closer to zero than about -0.001. With
        // outer 10 and inner 6, k = 10 / -4 = -2.5; for a coordinate x that is 1 at the outer
        // face, k * (x - 1) is 0 there and 1 at x = 0.6, the inner face.
        const double o = p->outerHalf[a], i = std::min<double>(o - 0.001, p->innerHalf[a]);
        k[a] = float(o / (i - o));
    }
    mth::Matrix4 inverse, lm;
    // A box with a zero extent has no inverse; identity keeps the constants defined.
    if (!mth::MTH_Matrix4InvertAffine(inverse, m)) inverse = mth::Matrix4::Identity();
    // View space to world, then world to box, so the shader can go from a view-space point to the
    // box in one product.
    mth::MTH_Matrix4MulAffineW(lm, vi, inverse);
    float c[10][4];
    // Stored transposed, one output coordinate per register. The first three registers carry their
    // axis's edge factor; the fourth stays unscaled.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) c[row][col] = lm.m[col][row] * (row < 3 ? k[row] : 1.0f);
    c[4][0] = k[0];
    c[4][1] = k[1];
    c[4][2] = k[2];
    c[4][3] = p->env.envValue[0];
    PutPoint(mth::MTH_MulPoint(l.worldMatrix.Translation(), r->view), c[5]);
    PutInverseView(r->view, &c[6]);
    PS(0, c[0], 10);
    DrawEnvironmentRect(l, lightTechniques[TechBoxEnv], rect, 2);
}

// This light has no volume, so the full screen is stencilled and shaded. Four of its five
// registers are the inverse view.
void Z3D_DeferredRenderer::DrawInfiniEnvLight(Z3D_Light& l) {
    const auto* p = l.Params<Z3D_LightEnvParams>();
    if (!p || !CachedCubeEntry(l) || !g_Z3DDevice) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_LightRect rect = Z3D_LightRect::Full();
    r->DrawStencilRectWith(6, &rect.left, true);
    r->SetDepthStencilState(0, 0);
    float c[5][4] = {{0, 0, p->envValue[0], 1}};
    PutInverseView(r->view, &c[1]);
    PS(0, c[0], 5);
    DrawEnvironmentRect(l, lightTechniques[TechInfiniEnv], rect, kOwnSampler);
}

// Fills just the empty slots, so it may be called again while targets are held. The colour cubes
// measure 128, 64, 32, 16 and 8; a single flat 128 depth surface serves all six faces because it
// is cleared before each. Acquire may leave a slot null, which BeginEnvironmentCapture checks.
void Z3D_DeferredRenderer::TakeCaptureTargets() {
    Z3D_RenderTargetPool* pool = Z3D_GetRenderer()->targetPool;
    if (!pool) return;
    constexpr uint32_t kCube = 0x200000, kDepthD24S8 = 8;
    for (uint32_t i = 0; i < 5; ++i)
        if (!captureLevels[i])
            captureLevels[i] = pool->Acquire("engine/RenderTargetID_EnvLight", i, 128u >> i, 128u >> i,
                                             kCubeFormatArgb, 1, kCube, &captureLevels[i]);
    if (!captureDepth)
        captureDepth = pool->Acquire("engine/RenderTargetID_EnvLight_DepthBuffer", 0, 128, 128, kDepthD24S8, 1, 0,
                                     &captureDepth);
}

void Z3D_DeferredRenderer::GiveBackCaptureTargets() {
    for (Z3D_Texture*& t : captureLevels) GiveBack(&t);
    GiveBack(&captureDepth);
}

namespace {

// Face f's right, up and forward axes at the origin, each w 0.
void FaceBasis(uint32_t face, float out[3][4]) {
    mth::Matrix4 m;
    Z3D_CubeFaceViewMatrix(face, mth::Vector3{0, 0, 0}, m);
    for (int axis = 0; axis < 3; ++axis) {
        // The view matrix inverts a pure rotation here, so its columns are the face camera's axes
        // in world space.
        for (int c = 0; c < 3; ++c) out[axis][c] = m.m[c][axis];
        out[axis][3] = 0.0f;
    }
}

// Gives the unit vector along sa * a - b. For a = up and b = forward with sa = 1 that is (0,
// 0.707, -0.707), perpendicular to up + forward: the normal of the plane through the cube edge the
// two faces share. A zero difference yields a zero vector instead of a division by zero.
void Normalised(const float a[4], const float b[4], float sa, float out[4]) {
    float v[3], n = 0.0f;
    for (int c = 0; c < 3; ++c) {
        v[c] = sa * a[c] - b[c];
        n += v[c] * v[c];
    }
    n = n > 0.0f ? 1.0f / std::sqrt(n) : 0.0f;
    for (int c = 0; c < 3; ++c) out[c] = v[c] * n;
    out[3] = 0.0f;
}

// Draws into face `face`, level `level` of the target from the cube at stage 0.
template <typename Draw>
void DrawIntoFace(Z3D_Texture* target, uint32_t face, uint32_t level, Z3D_Texture* source, Draw draw) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, target, uint16_t(level), uint8_t(face));
    r->ApplyRenderContext();
    r->BindTexture(0, source, 0);
    // The callable runs before this function returns, so the lambdas may capture the caller's
    // locals by reference. It must run between the push and the pop, while the face is the target.
    draw();
    r->EditRenderContext();
    r->PopRenderContext();
}

}  // namespace

// Works in two passes: the capture is blurred down the chain of capture levels, then each level is
// coloured and written to the same level of the light's own cube. It needs the capture targets
// still held and level 0 already rendered.
void Z3D_DeferredRenderer::FilterEnvironmentCube(Z3D_Light& l) {
    Z3D_LightEnvParams* e = l.EnvParams();
    Z3D_Texture* cube = e ? static_cast<Z3D_Texture*>(e->cachedCube) : nullptr;
    if (!cube || !g_Z3DDevice || envEffect == kZ3D_EffectNotFound) return;
    for (Z3D_Texture* t : captureLevels)
        if (!t) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    r->ResetDrawState(0, 0, 0);
    const float width = e->envValue[1] * 0.02f;
    // Levels must go in rising order with all six faces finished before the next, since level k
    // reads the whole cube of level k - 1.
    for (uint32_t k = 1; k < 5; ++k)
        for (uint32_t f = 0; f < 6; ++f) {
            float v[3][4];
            FaceBasis(f, v);
            v[0][3] = 1.0f / float(128u >> k);
            // The blur width doubles with each level: with envValue[1] = 1 it is 0.04 at level 1
            // and 0.32 at level 4.
            const float p[2][4] = {{float(1u << k) * width, 0, 0, 0}, {1, 1, 1, 1}};
            DrawIntoFace(captureLevels[k], f, 0, captureLevels[k - 1], [&] {
                g_Z3DDevice->SetVertexShaderConstants(0, v[0], 3);
                PS(0, p[0], 2);
                g_Z3DDevice->SetShaderKey(envEffect, envTechniques[0], 0, 0);
                Z3D_DrawScreenQuad();
            });
        }
    float rgb[4];
    l.GetShadedColor(rgb);
    // The colour goes up with its first and third components swapped. In the second register, the
    // first two values act as scale and offset around a pivot: envValue[2] = 0.5 and envValue[3] =
    // 0.4 give 1.5 and -0.2, which leave 0.4 at 0.4 and spread other values away from it.
    const float ct[2][4] = {{rgb[2], rgb[1], rgb[0], 1.0f},
                            {e->envValue[2] + 1.0f, -e->envValue[3] * e->envValue[2], e->envValue[4] + 1.0f, 0.0f}};
    for (uint32_t k = 0; k < 5; ++k)
        for (uint32_t f = 0; f < 6; ++f) {
            float v[5][4];
            FaceBasis(f, v);
            // One texel as a fraction of the face: 1/32 for a 128 cube at level 2. The max covers
            // small cubes, whose width shifts to zero, such as 8 >> 4.
            const float a = 1.0f / float(std::max(1u, cube->width >> k)), b = 1.0f - a;
            v[0][3] = a;
            float edges[4][4];
            Normalised(v[1], v[2], 1.0f, edges[0]);
            Normalised(v[1], v[2], -1.0f, edges[1]);
            Normalised(v[0], v[2], -1.0f, edges[2]);
            Normalised(v[0], v[2], 1.0f, edges[3]);
            DrawIntoFace(cube, f, k, captureLevels[k], [&] {
                PS(0, ct[0], 2);
                g_Z3DDevice->SetVertexShaderConstants(0, v[0], 3);
                g_Z3DDevice->SetShaderKey(envEffect, envTechniques[1], 0, 0);
                Z3D_DrawScreenQuad();
                // One-texel strips in the order top, bottom, left, right, matching edges[0] to
                // edges[3]; the two arrays must be changed together.
                const float edgeRects[4][4] = {{0, 0, 1, a}, {0, b, 1, 1}, {0, 0, a, 1}, {b, 0, 1, 1}};
                g_Z3DDevice->SetShaderKey(envEffect, envTechniques[2], 0, 0);
                for (int i = 0; i < 4; ++i) {
                    g_Z3DDevice->SetVertexShaderConstants(3, edges[i], 1);
                    r->DrawScreenRect(edgeRects[i][0], edgeRects[i][1], edgeRects[i][2], edgeRects[i][3]);
                }
                const float corners[4][4] = {{0, 0, a, a}, {b, 0, 1, a}, {0, b, a, 1}, {b, b, 1, 1}};
                // Each corner belongs to two strips and takes both edge planes: the first corner,
                // top left, uses edges 0 and 2. Corners are drawn after the strips because the
                // strips already covered those texels with a single plane.
                const int pairs[4][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};
                g_Z3DDevice->SetShaderKey(envEffect, envTechniques[3], 0, 0);
                for (int i = 0; i < 4; ++i) {
                    g_Z3DDevice->SetVertexShaderConstants(3, edges[pairs[i][0]], 1);
                    g_Z3DDevice->SetVertexShaderConstants(4, edges[pairs[i][1]], 1);
                    r->DrawScreenRect(corners[i][0], corners[i][1], corners[i][2], corners[i][3]);
                }
            });
        }
}


namespace {

constexpr uint32_t kCaptureVisibilityFlag = 0x8000;

}  // namespace

// Runs before the apply passes can use a fresh cube. Each chosen light goes through begin, faces
// and end in turn; a begin that fails has already given its targets back, so it must not be
// followed by an end.
void Z3D_DeferredRenderer::CaptureEnvironmentLights(Z3D_Visual* const* lights, uint32_t count) {
    if (SelectEnvironmentLights(lights, count) == 0) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_VisualCollector* set = currentCollector;
    uint32_t captured = 0;
    for (uint32_t i = 0; i < captureLightCount; ++i) {
        EnvCapture capture;
        if (!BeginEnvironmentCapture(i, capture)) continue;
        RenderEnvironmentFaces(i, capture);
        EndEnvironmentCapture(i, capture);
        ++captured;
    }
    // Counts calls that captured something, not the lights captured.
    if (captured) ++environmentCaptures;
    // The faces' frames attached their own lights: the view's come back.
    currentCollector = set;
    if (set) AttachLights(*set);
    // The captures pushed and popped contexts of their own, so the view's context is applied again
    // before drawing goes on.
    r->ApplyRenderContext();
}

// Acquires everything that can fail before changing renderer state, so a false return leaves
// nothing but the targets to undo. After true, EndEnvironmentCapture must follow to restore the
// far distance, clear colour, modes and scene depth.
bool Z3D_DeferredRenderer::BeginEnvironmentCapture(uint32_t index, EnvCapture& capture) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Light* l = index < captureLightCount ? captureLights[index] : nullptr;
    Z3D_LightEnvParams* e = l ? l->EnvParams() : nullptr;
    if (!e || !r->targetPool) return false;
    TakeCaptureTargets();
    bool ready = captureDepth != nullptr;
    for (Z3D_Texture* t : captureLevels) ready = ready && t;
    // The cube slot is assigned last because doing so clears its dirty mark; if the capture
    // targets are missing, the slot stays stale and is tried again.
    if (!ready || !AssignCubeEntry(*l)) {
        GiveBackCaptureTargets();
        return false;
    }
    Z3D_Camera& camera = r->screenFit.viewport.camera;
    capture.savedFar = camera.farDistance;
    capture.savedClearColor = r->sceneClearColor;
    // Views drawn for the faces pass through the same renderer; with the switch off,
    // SelectEnvironmentLights returns 0 for them and no capture starts inside another.
    captureSwitch = 0;
    r->viewMode |= Z3D_ModeCapture;
    if (Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager()) vm->flags |= kCaptureVisibilityFlag;
    capture.context.Clear();
    capture.context.SetColorTarget(0, captureLevels[0], 0, 0);
    capture.context.SetDepthTarget(captureDepth);
    capture.clearColor = e->captureDetail;
    camera.farDistance = e->captureFar;
    const mth::Vector3 offset{e->offsetRendering[0], e->offsetRendering[1], e->offsetRendering[2]};
    // The offset is added along world axes and does not turn with the light.
    capture.position = l->worldMatrix.Translation() + offset;
    capture.cubeSize = static_cast<Z3D_Texture*>(e->cachedCube)->width;
    // A 90 degree field of view at aspect 1 makes the six faces meet exactly. The far distance
    // must already be the capture's own, set above.
    mth::MTH_Matrix4PerspectiveFov(capture.projection, 3.14159265f / 2.0f, 1.0f, camera.nearDistance,
                                   camera.farDistance);
    capture.context.SetViewport(0, 0, int32_t(captureLevels[0]->width), int32_t(captureLevels[0]->height), 0.0f,
                                1.0f);
    capture.context.SetProjection(capture.projection, capture.projection);
    sceneDepthTarget = sceneDepth = captureDepth;
    return true;
}

void Z3D_DeferredRenderer::RenderEnvironmentFaces(uint32_t, EnvCapture& capture) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager();
    // Leaves before anything is saved or pushed, so there is nothing to restore.
    if (!vm) return;
    const uint16_t savedEnvCount = envLightCount, savedCaptureCount = captureLightCount;
    Z3D_Light* savedEnv[10], *savedCapture[10];
    std::copy(envLights, envLights + 10, savedEnv);
    std::copy(captureLights, captureLights + 10, savedCapture);
    vm->PushFlags(0, 9);
    Z3D_Viewport& viewport = r->screenFit.viewport;
    capture.savedViewport.CopyFrom(viewport);
    // The shared viewport is shrunk to a square of the cube's size; the centre and the projection
    // scale derive from it and must be refreshed after the change.
    viewport.targetWidth = viewport.targetHeight = capture.cubeSize;
    viewport.originX = viewport.originY = 0;
    viewport.rect.width = viewport.rect.height = capture.cubeSize;
    viewport.rect.x = viewport.rect.y = 0;
    viewport.rect.UpdateCenter();
    viewport.UpdateProjectionScale();
    r->SetSceneClearColor(capture.clearColor);
    // Flipped by XOR and flipped again after the faces, so a view that was already mirrored gets
    // its own value back.
    r->mirroredView ^= 1u;
    if (shadowMaps) shadowMaps->ReleaseAllAssignments();
    const uint32_t c = capture.clearColor;
    const uint32_t clear[4] = {c, c, c, c};
    for (uint8_t f = 0; f < 6; ++f) {
        capture.context.SetColorTarget(0, captureLevels[0], 0, f);
        mth::Matrix4 view;
        Z3D_CubeFaceViewMatrix(f, capture.position, view);
        capture.context.SetView(view);
        Z3D_RenderContext* pushed = r->PushRenderContext();
        pushed->Copy(capture.context);
        // The copied context may carry the mark of an earlier apply; clearing it keeps this face's
        // new target and view from being taken as already set.
        pushed->flags &= uint16_t(~Z3D_RenderContext::Applied);
        r->ApplyRenderContextFull();
        // Nothing in the frame clears a face: it starts from the capture's colour.
        if (g_Z3DDevice) g_Z3DDevice->Clear(0x31, clear, 1.0f, 0);
        // Held in a local so that the begin and the end get the same view even if drawing the face
        // changes the member.
        Z3D_ViewDesc* drawing = drawnView;
        if (drawing) r->BeginViewDraw(*drawing);
        // Faces collect into their own collector, leaving the visuals gathered for the surrounding
        // view intact.
        RenderView(captureCollector);
        if (drawing) r->EndViewDraw(*drawing);
        r->EditRenderContext();
        r->PopRenderContext();
    }
    if (shadowMaps) shadowMaps->ReleaseAllAssignments();
    r->mirroredView ^= 1u;
    currentCollector = &mainCollector;
    // This copy was made after the capture's far distance was put into the camera, so it does not
    // bring the view's own back; EndEnvironmentCapture does that.
    viewport.CopyFrom(capture.savedViewport);
    viewport.UpdateProjectionScale();
    std::copy(savedEnv, savedEnv + 10, envLights);
    std::copy(savedCapture, savedCapture + 10, captureLights);
    envLightCount = savedEnvCount;
    captureLightCount = savedCaptureCount;
    vm->PopFlags();
}

// Restores what the begin step changed, then filters. The light lists must be restored by now, as
// the index is looked up in captureLights again.
void Z3D_DeferredRenderer::EndEnvironmentCapture(uint32_t index, EnvCapture& capture) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    sceneDepthTarget = sceneDepth = r->backBufferDepth;
    r->screenFit.viewport.camera.farDistance = capture.savedFar;
    r->SetSceneClearColor(capture.savedClearColor);
    // Set to 1 without a saved value: a capture begins only when the switch was on.
    captureSwitch = 1;
    r->viewMode &= ~Z3D_ModeCapture;
    if (Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager()) vm->flags &= ~kCaptureVisibilityFlag;
    // Filtering reads the capture levels, so it has to come before they are given back.
    if (index < captureLightCount && captureLights[index]) FilterEnvironmentCube(*captureLights[index]);
    GiveBackCaptureTargets();
}
