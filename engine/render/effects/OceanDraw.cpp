// The sea's frame on the render side: wave step, camera set-up with the
// camera recorded at the end of the previous frame, the draw, and the new
// camera recorded.

#include <cstring>

#include "core/Sys.h"
#include "core/StreamReader.h"
#include "render/device/Device.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/effects/Ocean.h"

namespace {

// Runs a sea's frame from wave step to draw and installs the reader that builds a sea from stored
// data. Each frame steps the waves, sets up the grid from the camera recorded at the end of the
// frame before, draws by the CPU or the GPU path as FlagGpu says, and then records the current
// camera. Both paths take their effect and technique ids from one cached lookup that all seas
// share, so it has to be reset when the shader data changes.
constexpr const char* kOceanEffect = "effects/ocean.fx";
// Technique slots 0-5 serve the passes, 8 the GPU draw, 9 the CPU draw.
const char* const kTechniqueNames[Z3D_OceanRenderer::TechniqueCount] = {
    "tech_OceanPositionFoam", "tech_OceanDryPosition", "tech_OceanUVs", "tech_OceanNormalsColour",
    "tech_OceanBlurFoam",     "tech_OceanBlurNormals", nullptr,         nullptr,
    "tech_OceanSurface",      "tech_OceanCpuSurface"};
constexpr uint32_t kCpuSlot = 9;
constexpr uint32_t kDepthWrite = 4, kBlendAlpha = 1;

struct Ids {
    bool lookedUp = false;
    uint8_t effect = kZ3D_EffectNotFound;
    uint8_t techniques[Z3D_OceanRenderer::TechniqueCount] = {};
};

// Failed lookups are cached too: an id not found stays that way until Z3D_ResetOceanDraw. The null
// names in slots 6 and 7 give kZ3D_TechniqueNotFound without a search.
Ids& LookedUp() {
    static Ids ids;
    if (!ids.lookedUp) {
        ids.lookedUp = true;
        ids.effect = Z3D_FindEffect(kOceanEffect);
        for (uint32_t i = 0; i < Z3D_OceanRenderer::TechniqueCount; ++i)
            ids.techniques[i] = (ids.effect == kZ3D_EffectNotFound || !kTechniqueNames[i])
                                    ? kZ3D_TechniqueNotFound
                                    : Z3D_FindTechnique(ids.effect, kTechniqueNames[i]);
    }
    return ids;
}

// The offsets follow Z3D_OceanCpuVertex: scalar and zero travel as one float pair at 32, and the
// colour at 40 ends the 44 bytes. The caller owns the returned reference and must release it.
IDirect3DVertexDeclaration9* CpuDeclaration(IDirect3DDevice9* device) {
    static const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        {0, 40, D3DDECLTYPE_UBYTE4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (!device || FAILED(device->CreateVertexDeclaration(elements, &declaration))) return nullptr;
    return declaration;
}

bool ReadOcean(Z3D_OceanRenderer& renderer, StreamReader& reader, uint32_t key) {
    auto* sea = new Z3D_OceanSea;
    // The old part is replaced once the new one has loaded; a failed load leaves the renderer as
    // it was.
    if (!sea->Load(reader, key)) {
        delete sea;
        return false;
    }
    if (renderer.owned[0]) renderer.owned[0]->Destroy();
    renderer.owned[0] = sea;
    return true;
}

}  // namespace

void Z3D_RegisterOceanReader() { Z3D_OceanReaderHook() = &ReadOcean; }

// The fresh Ids has lookedUp back at false, so the next call of LookedUp searches again.
void Z3D_ResetOceanDraw() { LookedUp() = Ids{}; }

void Z3D_OceanSea::Draw(Z3D_OceanRenderer& renderer, Z3D_RenderContext*) { DrawFrame(renderer); }

void Z3D_OceanSea::DrawFrame(Z3D_OceanRenderer& renderer) {
    ++framesDrawn;
    // When the textures can't be made, a GPU sea draws nothing this frame: it does not fall back
    // to the CPU path, but the waves still step and the camera is still recorded.
    const bool gpu = (flags & FlagGpu) && MakeDisplacementTextures();
    if (gpu) AcquireTargets();
    StepWaves(SYS_GetTime());
    // The first frame has no camera of its own yet: nothing is drawn.
    if (cameraRecorded && sea) SetUpCamera();
    if (cameraRecorded && gridsBuilt > 0) {
        if (!(flags & FlagGpu)) {
            DrawCpuSurface(renderer);
        } else if (gpu) {
            const Ids& ids = LookedUp();
            renderer.effect = ids.effect;
            std::memcpy(renderer.techniques, ids.techniques, sizeof renderer.techniques);
            bool found = ids.effect != kZ3D_EffectNotFound;
            // The passes and the surface technique are needed together, so one missing slot
            // cancels the whole GPU draw.
            for (uint32_t slot : {0u, 1u, 2u, 3u, 4u, 5u, 8u}) found = found && ids.techniques[slot] != kZ3D_TechniqueNotFound;
            if (found) {
                RunPasses(ids.techniques, ids.effect);
                DrawSurface(ids.techniques, ids.effect);
            }
        }
    }
    if (Z3D_Renderer* r = Z3D_GetRenderer()) {
        // Recorded after the draw, so the next frame's view matrix and grid come from the same
        // camera.
        recordedCamera = r->inverseView;
        cameraRecorded = true;
    }
    if (gpu) ReleaseTargets();
}

void Z3D_OceanSea::DrawCpuSurface(Z3D_OceanRenderer& renderer) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!d || !r || !d->D3D() || !sea) return;
    const Ids& ids = LookedUp();
    renderer.effect = ids.effect;
    std::memcpy(renderer.techniques, ids.techniques, sizeof renderer.techniques);
    if (ids.effect == kZ3D_EffectNotFound || ids.techniques[kCpuSlot] == kZ3D_TechniqueNotFound) return;
    IDirect3DVertexDeclaration9* declaration = CpuDeclaration(d->D3D());
    if (!declaration) return;
    // The view comes from the recorded camera, the one the grid was projected for, while the
    // projection is the renderer's current one.
    mth::Matrix4 V = mth::MTH_Matrix4InvertOrtho(recordedCamera);
    V.m[3][3] = 1.0f;
    const mth::Matrix4& P = r->projection;
    mth::Matrix4 W;
    mth::MTH_Matrix4Mul(W, V, P);
    float v[4][4], p[4][4], w[4][4];
    Z3D_OceanTransposed(V, v);
    Z3D_OceanTransposed(P, p);
    Z3D_OceanTransposed(W, w);
    d->SetCullMode(0);
    r->SetDepthStencilState(kDepthWrite, 0);
    r->SetAlphaTest(false);
    std::vector<Z3D_OceanCpuVertex>& vertices = cpuVertices[cpuSelector];
    // FillCpuVertices gets a bare pointer, so the array must already have its full vertex count.
    // The two arrays take turns from draw to draw.
    FillCpuVertices(vertices.data());
    cpuSelector ^= 1u;
    d->SetShaderKey(ids.effect, ids.techniques[kCpuSlot], 0, 0);
    const float zero[4] = {0, 0, 0, 0};
    d->SetPixelShaderConstants(3, zero, 1);
    d->SetVertexShaderConstants(0, &v[0][0], 4);
    d->SetVertexShaderConstants(4, &p[0][0], 4);
    d->SetVertexShaderConstants(80, &w[0][0], 4);
    r->SetBlendState(kBlendAlpha);
    d->DrawUserTriangles(declaration, vertices.data(), uint32_t(vertices.size()), sizeof(Z3D_OceanCpuVertex),
                         indices.data(), primitiveCount);
    r->UnbindTextures(0, 9);
    d->SetCullMode(0);
    r->SetBlendState(0);
    d->SetDeclaration(nullptr);
    declaration->Release();
}
