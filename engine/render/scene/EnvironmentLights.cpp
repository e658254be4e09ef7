// Environment-light probes: which lights of a view light it with their
// captured cube, the face matrices of a capture, and the apply passes.

#include <algorithm>

#include "render/DeferredRenderer.h"
#include "render/Device.h"
#include "render/Renderer.h"
#include "render/scene/Viewport.h"
#include "render/Light.h"

namespace {

bool IsEnvironmentKind(uint8_t kind) {
    return kind == Z3D_LightBoxEnv || kind == Z3D_LightSphericEnv || kind == Z3D_LightInfiniEnv;
}

// No cube cache is kept yet: a light's cube counts as valid while it has one.
bool CubeValid(const Z3D_Light& l) {
    const Z3D_LightEnvParams* e = l.EnvParams();
    return e && e->cachedCube;
}

}  // namespace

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

uint32_t Z3D_DeferredRenderer::SelectEnvironmentLights(Z3D_Visual* const* lights, uint32_t count) {
    envLightCount = captureLightCount = 0;
    if (!captureSwitch) return 0;
    for (uint32_t i = 0; i < count && envLightCount < 10; ++i) {
        auto* l = dynamic_cast<Z3D_Light*>(lights[i]);
        if (!l || l->excluded || !IsEnvironmentKind(l->lightKind)) continue;
        envLights[envLightCount++] = l;
        if (!CubeValid(*l)) captureLights[captureLightCount++] = l;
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

Z3D_Texture* Cube(const Z3D_Light& l) { return static_cast<Z3D_Texture*>(l.EnvParams()->cachedCube); }

}  // namespace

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

void Z3D_DeferredRenderer::DrawSphericEnvLight(Z3D_Light& l) {
    const auto* p = l.Params<Z3D_LightSphericEnvParams>();
    if (!p || !CubeValid(l) || !g_Z3DDevice) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const mth::Vector3 position = l.worldMatrix.Translation();
    const mth::Vector3 eye = mth::MTH_Matrix4InvertOrtho(r->view).Translation();
    const Z3D_LightRect rect = ComputeSphereScreenRect(position, p->outer.radius, eye, r->viewProjection, r->projection);
    mth::Matrix4 m;
    l.GetSphericEnvVolumeMatrix(&m);
    r->DrawStencilRect(&rect.left, true);
    r->DrawStencilMesh(Z3D_LightVolumeMesh(lightVolumes[Z3D_VolumeSphere]), m);
    const double o = p->outer.radius, i = std::min<double>(o - 0.001, p->inner.radius);
    float c[6][4];
    PutPoint(mth::MTH_MulPoint(position, r->view), c[0]);
    c[1][0] = float(-1.0 / (o * o - i * i));
    c[1][1] = float(o * o / (o * o - i * i));
    c[1][2] = p->env.envValue[0];
    c[1][3] = 1.0f;
    PutInverseView(r->view, &c[2]);
    PS(0, c[0], 6);
    DrawEnvironmentRect(l, lightTechniques[TechSphericEnv], rect, kOwnSampler);
}

void Z3D_DeferredRenderer::DrawBoxEnvLight(Z3D_Light& l) {
    const auto* p = l.Params<Z3D_LightBoxEnvParams>();
    if (!p || !CubeValid(l) || !g_Z3DDevice) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    mth::Matrix4 m;
    l.GetBoxEnvVolumeMatrix(&m);
    const mth::Matrix4 vi = mth::MTH_Matrix4InvertOrtho(r->view);
    const Z3D_LightRect rect = ComputeBoxScreenRect(vi.Translation(), r->viewProjection, m);
    r->DrawStencilRect(&rect.left, true);
    r->DrawStencilMesh(Z3D_LightVolumeMesh(lightVolumes[Z3D_VolumeBox]), m);
    float k[3];
    for (int a = 0; a < 3; ++a) {
        const double o = p->outerHalf[a], i = std::min<double>(o - 0.001, p->innerHalf[a]);
        k[a] = float(o / (i - o));
    }
    mth::Matrix4 inverse, lm;
    if (!mth::MTH_Matrix4InvertAffine(inverse, m)) inverse = mth::Matrix4::Identity();
    mth::MTH_Matrix4MulAffineW(lm, vi, inverse);
    float c[10][4];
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

void Z3D_DeferredRenderer::DrawInfiniEnvLight(Z3D_Light& l) {
    const auto* p = l.Params<Z3D_LightEnvParams>();
    if (!p || !CubeValid(l) || !g_Z3DDevice) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_LightRect rect = Z3D_LightRect::Full();
    r->DrawStencilRectWith(6, &rect.left, true);
    r->SetDepthStencilState(0, 0);
    float c[5][4] = {{0, 0, p->envValue[0], 1}};
    PutInverseView(r->view, &c[1]);
    PS(0, c[0], 5);
    DrawEnvironmentRect(l, lightTechniques[TechInfiniEnv], rect, kOwnSampler);
}
