/*
 * Plays keyframed texture layers through a single render pass. A loaded record gives each layer
 * its texture, operation bits and time-sorted keys; building the pass turns these into shader
 * defines, bound textures and constants. Once per frame the clock moves, each layer finds its pair
 * of keys, and the blended key becomes a UV matrix, a colour and a tile fraction. Those constants
 * are written over the old ones in the existing packet, so animation alone needs no rebuild.
 * Playback state lives in the layer itself and is copied along with it.
 */
#include "render/materials/AnimatedLayers.h"

#include <cmath>
#include <cstring>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/FrameTimer.h"
#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/materials/MaterialBlocks.h"

namespace {

// Define i of the class: 0 depth bias; 1-2 layer 0's colour operations;
// 3-14 layers 1-3's four each; 15-18 tile animation; 19-22 planar; 23 the
// environment map; 24-29 layers 1-3's two alpha operations each.
const char* const kDefines[] = {
    "USE_DEPTH_BIASED_TRANSP", "COLOR0_OP_0", "COLOR0_OP_1", "COLOR1_OP_0", "COLOR1_OP_1", "COLOR1_OP_2",
    "COLOR1_OP_3", "COLOR2_OP_0", "COLOR2_OP_1", "COLOR2_OP_2", "COLOR2_OP_3", "COLOR3_OP_0", "COLOR3_OP_1",
    "COLOR3_OP_2", "COLOR3_OP_3", "LAYER0_TEX_ANIM", "LAYER1_TEX_ANIM", "LAYER2_TEX_ANIM", "LAYER3_TEX_ANIM",
    "LAYER0_PLANAR", "LAYER1_PLANAR", "LAYER2_PLANAR", "LAYER3_PLANAR", "USE_ENV_MAP", "ALPHA1_OP_0",
    "ALPHA1_OP_1", "ALPHA2_OP_0", "ALPHA2_OP_1", "ALPHA3_OP_0", "ALPHA3_OP_1"};
// First index of each group in kDefines. BuildPasses adds the layer and bit to them, so reordering
// the table means changing these too.
constexpr uint32_t kDepthBiased = 0, kColour0 = 1, kColour1 = 3, kTileAnim = 15, kPlanar = 19, kEnvMap = 23,
                   kAlpha1 = 24;
const char* const kTechniques[] = {"tech_MatAnimLayers"};

class AnimLayersTemplate final : public Z3D_MaterialTemplate {
public:
    // The 1 and 30 are the lengths of the two tables and must follow them.
    AnimLayersTemplate() : Z3D_MaterialTemplate(kTechniques, 1, kDefines, 30) {}
    const char* GetClassName() const override { return "Z3D_material_AnimLayers"; }
    const char* GetDisplayName() const override { return "Animated Layers Material"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_AnimatedLayersMaterial; }
    uint32_t GetCategory() const override { return 0x20000002; }
    const char* GetEffectFile() const override { return "material/matAnimLayers.fx"; }
} g_animLayers;

using Mat = float[4][4];

void Identity(Mat m) {
    std::memset(m, 0, sizeof(Mat));
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
}

// Row vectors: a x b applies a first.
void Mul(const Mat a, const Mat b, Mat out) {
    // Built in a local because callers pass the same matrix as input and output, as in Mul(m, s,
    // m).
    Mat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            r[i][j] = 0.0f;
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
        }
    std::memcpy(out, r, sizeof(Mat));
}

// A 2D affine map: rows (a, b), (c, d), translation (tx, ty).
void Affine(Mat m, float a, float b, float c, float d, float tx, float ty) {
    Identity(m);
    m[0][0] = a;
    m[0][1] = b;
    m[1][0] = c;
    m[1][1] = d;
    m[3][0] = tx;
    m[3][1] = ty;
}

// Maps the unit square onto one tile, counting frames along u, then down from the top v. With 4
// columns and 2 rows, frame 5 is column 1, row 1: scale (0.25, 0.5), offset (0.25, 0). Neither
// count may be 0, as both divide.
void Tile(Mat m, uint32_t frame, uint32_t columns, uint32_t rows) {
    const float c = float(columns), r = float(rows);
    Affine(m, 1.0f / c, 0, 0, 1.0f / r, float(frame % columns) / c, 1.0f - (float(frame / columns) + 1.0f) / r);
}

}  // namespace

Z3D_MaterialTemplate& Z3D_AnimatedLayersTemplate() { return g_animLayers; }
Z3D_MaterialTemplate& Z3D_AnimatedLayersMaterial::GetTemplate() const { return g_animLayers; }

void Z3D_AnimatedLayersMaterial::SetDefaults() {
    useFog = 1;
    earlyTransparency = 0;
    blendMode = 1;
    useDepthBias = 0;
    std::memset(fadeEnables, 0, sizeof fadeEnables);
    // The first value doubles as the depth bias that Constants sends when useDepthBias is set.
    const float f[4] = {0.01f, 0.0f, 1.0f, 0.0f};
    std::memcpy(fades, f, sizeof fades);
    useEnvMap = 1;
    environment = nullptr;
    for (float& c : envColour) c = 1.0f;
    envMul = 1.0f;
    layers[0].colourOps = layers[0].alphaOps = 0;
    layers[0].enabled = 1;
    ReleasePasses();
}

// Without a renderer the textures are left alone even when release is asked for; the base class
// teardown runs either way.
void Z3D_AnimatedLayersMaterial::Destroy(bool releaseTextures) {
    // Only when asked: a copy that shares the textures leaves them.
    if (releaseTextures && Z3D_GetRenderer()) {
        for (Layer& l : layers) Z3D_ReleaseMaterialTexture(l.texture);
        Z3D_ReleaseMaterialTexture(environment);
    }
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_AnimatedLayersMaterial::RegisterTextures() {
    for (Layer& l : layers) Z3D_RegisterMaterialTexture(l.texture);
    Z3D_RegisterMaterialTexture(environment);
}

// Disabled layers still report their textures; only null ones are skipped.
void Z3D_AnimatedLayersMaterial::CollectResources(GrowArray& resources) const {
    for (const Layer& l : layers)
        if (l.texture) resources.Push(&l.texture);
    if (environment) resources.Push(&environment);
}

// Rewinds every layer to its start. The packet keeps its old constants until the next Advance with
// a nonzero step, or a rebuild.
void Z3D_AnimatedLayersMaterial::Update() {
    for (Layer& l : layers) {
        l.time = 0.0f;
        l.currentKey = 0;
    }
}

// The argument must really be of this class, as the cast is unchecked. Layers are copied whole,
// playback position included, but the once-per-frame marker is not, so the copy advances by
// itself.
void Z3D_AnimatedLayersMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_AnimatedLayersMaterial&>(same);
    useFog = o.useFog;
    earlyTransparency = o.earlyTransparency;
    blendMode = o.blendMode;
    for (uint32_t i = 0; i < Layers; ++i) layers[i] = o.layers[i];  // keys copied
    useDepthBias = o.useDepthBias;
    std::memcpy(fadeEnables, o.fadeEnables, sizeof fadeEnables);
    std::memcpy(fades, o.fades, sizeof fades);
    useEnvMap = o.useEnvMap;
    environment = o.environment;
    std::memcpy(envColour, o.envColour, sizeof envColour);
    envMul = o.envMul;
    InvalidatePasses();
}

// Fields that an older version lacks keep the values they had before the call. A failed load can
// leave the material partly overwritten.
bool Z3D_AnimatedLayersMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    r.U32(useFog, "mb_UseFog");
    r.U32(earlyTransparency, "mb_EarlyTransparency");
    r.U32(blendMode, "mu32_BlendMode");
    r.U32(useDepthBias, "mb_UseDepthBias");
    for (uint32_t& e : fadeEnables) r.U32(e, "mb_Fade");
    for (float& f : fades) r.F32(f, "m4f_Fades");
    if (version >= 5) {
        r.U32(useEnvMap, "mb_UseEnvMap");
        r.Texture(environment);
        for (float& c : envColour) r.F32(c, "(f32*)&m_envMapColor");
        r.F32(envMul, "mf_EnvMapMul");
    }
    for (Layer& l : layers) {
        r.Texture(l.texture);
        r.U32(l.colourOps, "mu32_ColorOps");
        if (version >= 4) r.U32(l.alphaOps, "mu32_AlphaOps");
        uint16_t count = 1;
        // After an earlier failure this read is skipped, and the r.Ok() test below ends the load.
        if (r.Ok() && LOA_ReadU16(reader, count, "mu16_KeyCount") != 2) return false;
        r.U32(l.enabled, "mb_Enabled");
        r.U32(l.tileAnimation, "mb_TileAnim");
        if (version >= 3) r.U32(l.tileBlend, "mb_TileBlend");
        r.U32(l.tileColumns, "mu32_TileColumns");
        r.U32(l.tileRows, "mu32_TileRows");
        r.U32(l.projection, "mu32_Projection");
        if (version >= 1)
            for (float& c : l.colour) r.F32(c, "m4f_Color");
        if (!r.Ok()) return false;
        // Keys the data cannot hold are refused before any room is taken.
        const uint32_t keyBytes = (version >= 2 ? 64u : 60u) + (version == 0 ? 4u : 0u);
        // From version 2 a key is 16 floats, 64 bytes. Version 1 lacks the tile phase, so 60;
        // version 0 lacks it too but has 4 extra bytes that are skipped, so 64 again.
        if (uint64_t(count) * keyBytes > reader.Remaining()) return false;
        // A count of 0 still leaves one default key, because KeyAt needs at least one.
        l.keys.assign(count ? count : 1, Key());
        for (uint32_t k = 0; k < count; ++k) {
            // Slots as LayerMatrix and Constants use them: 0 time, 1 blend, 2 tile phase, 3-6
            // colour, 7-8 translation, 9-10 scale, 11-12 scale pivot, 13 rotation in turns, 14-15
            // rotation pivot.
            float* v = l.keys[k].v;
            r.F32(v[0], "time");
            r.F32(v[1], "blend");
            if (version >= 2) r.F32(v[2], "tilePhase");
            else v[2] = 0.0f;
            for (int c = 3; c < 7; ++c) r.F32(v[c], "color");
            if (version == 0) r.Skip(4);
            for (int c = 7; c < 16; ++c) r.F32(v[c], "transform");
        }
        l.time = 0.0f;
        l.currentKey = 0;
    }
    return r.Ok();
}

// Walks forward from the current key until the next key's time is not passed, wrapping at the last
// key. With keys at 0, 1 and 2, t = 2.5 passes the end, loses the length 2 and settles at 0.5 on
// key 0; t = 2 exactly stays on key 1.
void Z3D_AnimatedLayersMaterial::FindSegment(Layer& layer, float t) {
    const uint32_t n = uint32_t(layer.keys.size());
    if (n <= 1) {
        layer.time = 0.0f;
        layer.currentKey = 0;
        return;
    }
    float time = t;
    uint32_t k = layer.currentKey;
    // The loop reads key k + 1, so a start on the last key or beyond goes back to 0.
    if (k >= n - 1) k = 0;
    while (time > layer.keys[k + 1].v[0]) {
        ++k;
        if (k == n - 1) {
            const float length = layer.keys[k].v[0];
            if (length > 0.0f) {
                time -= length;
                k = 0;
            } else {
                // A loop of no length stops at its last key.
                time = 0.0f;
                break;
            }
        }
    }
    layer.time = time;
    layer.currentKey = uint16_t(k);
}

void Z3D_AnimatedLayersMaterial::Advance(float dt) {
    if (dt == 0.0f) return;
    for (Layer& l : layers) FindSegment(l, l.time + dt);
    Z3D_PassPacket* p = passes[0];
    // With no current packet only the clocks move; BuildPasses writes the constants itself when it
    // makes one.
    if (!p || p->stamp != Z3D_MaterialStamp) return;
    float v[VertexRegisters][4], c[PixelRegisters][4];
    Constants(v, c);
    p->SetVertexConstants(VertexRegister, v[0], VertexRegisters);
    p->SetPixelConstants(PixelRegister, c[0], PixelRegisters);
}

// Several visuals may share the material in a frame, so only the first call moves time. The
// advanced flag lets the very first call through even when the frame number equals the initial
// marker.
bool Z3D_AnimatedLayersMaterial::Prepare(const Z3D_Visual* visual) {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    const uint32_t frame = r ? r->frameCounter : 0;
    if (advanced && frame == frameMarker) return false;
    advanced = true;
    frameMarker = frame;
    // The base class goes first, so that Advance writes this frame's constants into whichever
    // packet stands afterwards.
    const bool rebuilt = Z3D_Material::Prepare(visual);
    Advance(SYS_FrameTimer().frameTime);
    return rebuilt;
}

// Blends all 16 values linearly: between keys at 1 and 3, time 1.5 gives f = 0.25. The list must
// not be empty, which Constants checks. On the last key, or at or before the current key's time,
// the key is returned as it is.
Z3D_AnimatedLayersMaterial::Key Z3D_AnimatedLayersMaterial::KeyAt(const Layer& layer) {
    const uint32_t n = uint32_t(layer.keys.size());
    const uint32_t k = layer.currentKey < n ? layer.currentKey : 0;
    const Key& a = layer.keys[k];
    if (n == 1 || k + 1 >= n || layer.time <= a.v[0]) return a;
    const Key& b = layer.keys[k + 1];
    const float span = b.v[0] - a.v[0];
    const float f = span > 0.0f ? (layer.time - a.v[0]) / span : 0.0f;
    Key out;
    for (int i = 0; i < 16; ++i) out.v[i] = a.v[i] + (b.v[i] - a.v[i]) * f;
    return out;
}

// Composes projection, translation, rotation, scale and tile, in that order. The result packs two
// UV pairs: columns 0-1 for the current tile, columns 2-3 for the next, with fraction saying how
// far to go between them.
void Z3D_AnimatedLayersMaterial::LayerMatrix(const Layer& l, const Key& key, float out[4][4], float& fraction) const {
    const float* k = key.v;
    Mat t, rot, s, m;
    Affine(t, 1, 0, 0, 1, k[7], k[8]);
    const float a = k[13] * 6.2831853f, cs = std::cos(a), sn = std::sin(a), cx = k[14], cy = k[15];
    // The translation part keeps the pivot (cx, cy) fixed. The scale below does the same: scale 2
    // about 0.5 gives offset -0.5, and 0.5 * 2 - 0.5 is 0.5 again.
    Affine(rot, cs, -sn, sn, cs, cx - cx * cs - cy * sn, cx * sn - cy * cs + cy);
    const float su = k[9], sv = k[10], ku = k[11], kv = k[12];
    Affine(s, su, 0, 0, sv, ku - ku * su, kv - kv * sv);
    Mul(t, rot, m);
    Mul(m, s, m);
    if (l.projection != 0) {
        Mat p = {};
        p[3][3] = 1.0f;
        // Projections 1-3 and 4-6 share the same axis choices; BuildPasses treats 4-6 separately
        // when it sizes the packet.
        const uint32_t kind = (l.projection - 1) % 3;
        if (kind == 0) {  // (x, y, z) to (z, x, y)
            p[2][0] = p[0][1] = p[1][2] = 1.0f;
        } else if (kind == 1) {  // to (x, z, y)
            p[0][0] = p[2][1] = p[1][2] = 1.0f;
        } else {
            Identity(p);
        }
        Mul(p, m, m);
    }
    fraction = 0.0f;
    Mat next;
    std::memcpy(next, m, sizeof(Mat));
    // Columns and rows of 0 from data stand still on one tile.
    const uint32_t columns = l.tileColumns ? l.tileColumns : 1, rows = l.tileRows ? l.tileRows : 1;
    if (l.tileAnimation) {
        const uint32_t n = columns * rows;
        const float phase = k[2];
        // Only the fractional part of the phase counts. With 8 tiles, phase 0.95 gives 7.6: tile
        // 7, fraction 0.6. The next phase, 1.075, wraps to tile 0.
        const float f = (phase - std::trunc(phase)) * float(n);
        const float e = std::floor(f);
        fraction = f - e;
        const float q = phase + 1.0f / float(n);
        const float nextFrame = std::floor((q - std::trunc(q)) * float(n));
        Mat tile;
        // A negative phase keeps its sign through trunc, and a negative float must not be
        // converted to unsigned, so it shows tile 0.
        Tile(tile, uint32_t(e < 0 ? 0 : e), columns, rows);
        Mul(m, tile, m);
        Tile(tile, uint32_t(nextFrame < 0 ? 0 : nextFrame), columns, rows);
        Mul(next, tile, next);
    }
    for (int i = 0; i < 4; ++i) {
        out[i][0] = m[i][0];
        out[i][1] = m[i][1];
        out[i][2] = next[i][0];
        out[i][3] = next[i][1];
    }
}

// Needs at least 17 vertex and 9 pixel registers. Disabled layers stay zero, except layer 0, which
// is always filled.
void Z3D_AnimatedLayersMaterial::Constants(float v[VertexRegisters][4], float c[PixelRegisters][4]) const {
    std::memset(v, 0, VertexRegisters * 4 * sizeof(float));
    std::memset(c, 0, PixelRegisters * 4 * sizeof(float));
    for (uint32_t i = 0; i < Layers; ++i) {
        const Layer& l = layers[i];
        if (i > 0 && !l.enabled) continue;
        if (l.keys.empty()) continue;
        const Key key = KeyAt(l);
        float m[4][4];
        float fraction = 0.0f;
        LayerMatrix(l, key, m, fraction);
        // Transposed: register 17 + 4i is the column that yields u.
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) v[4 * i + col][row] = m[row][col];
        for (int k = 0; k < 4; ++k) c[i][k] = l.colour[k] * l.colourMul * key.v[3 + k];
        c[4 + i][0] = key.v[1];
        c[4 + i][1] = fraction;
    }
    if (useDepthBias) v[16][0] = fades[0];
    if (Z3D_TexturePresent(environment) && useEnvMap)
        for (int k = 0; k < 4; ++k) c[8][k] = envColour[k] * envMul;
}

void Z3D_AnimatedLayersMaterial::BuildPasses() {
    const bool anyFade = fadeEnables[0] || fadeEnables[1] || fadeEnables[2];
    bool worldProjection = false;
    for (const Layer& l : layers) worldProjection = worldProjection || (l.projection >= 4 && l.projection <= 6);
    Z3D_PassPacketLayout layout;
    layout.textures = 5;
    layout.vertexFloats = VertexRegisters;
    layout.pixelFloats = PixelRegisters;
    layout.vertexBools = 3;
    // Room is reserved only for the parameter blocks this material needs.
    layout.parameterBytes = (anyFade ? sizeof(Z3D_SphereRecord) : 0) + (worldProjection ? 272 : 0);
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_animLayers.effectId;
    p->technique = g_animLayers.Technique(0);
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Texture* fallback = r ? r->whiteTexture : nullptr;
    uint32_t defines[4] = {};
    for (uint32_t i = 0; i < Layers; ++i) {
        const Layer& l = layers[i];
        if (i > 0 && !l.enabled) continue;
        // Layer 0 is bound even when disabled, and then shows the white texture, as does any
        // enabled layer without one.
        Z3D_BindMaterialTexture(*p, uint8_t(i), l.texture && l.enabled ? l.texture : fallback);
        if (i == 0) {
            for (uint32_t b = 0; b < 2; ++b)
                if (l.colourOps >> b & 1) Z3D_PutDefinesBoth(defines, g_animLayers.Define(kColour0 + b));
        } else {
            // Each set bit selects one define: colourOps 5 on layer 2 gives entries 7 and 9,
            // COLOR2_OP_0 and COLOR2_OP_2.
            for (uint32_t b = 0; b < 4; ++b)
                if (l.colourOps >> b & 1) Z3D_PutDefinesBoth(defines, g_animLayers.Define(kColour1 + 4 * (i - 1) + b));
            for (uint32_t b = 0; b < 2; ++b)
                if (l.alphaOps >> b & 1) Z3D_PutDefinesBoth(defines, g_animLayers.Define(kAlpha1 + 2 * (i - 1) + b));
        }
        if (l.tileAnimation && l.tileBlend) Z3D_PutDefinesBoth(defines, g_animLayers.Define(kTileAnim + i));
        if (l.projection) Z3D_PutDefines(defines, 0, g_animLayers.Define(kPlanar + i));
    }
    if (r) p->SetBlendState(r->GetBlendState(blendMode == 1 ? 18 : blendMode));
    Z3D_PutFades(*p, fadeEnables, fades);
    if (useDepthBias) Z3D_PutDefines(defines, 1, g_animLayers.Define(kDepthBiased));
    // The same test as in Constants, so the define, the texture and the colour are present
    // together.
    if (Z3D_TexturePresent(environment) && useEnvMap) {
        Z3D_BindMaterialTexture(*p, 4, environment);
        Z3D_PutDefinesBoth(defines, g_animLayers.Define(kEnvMap));
    }
    if (!useFog) Z3D_DisallowDefine(*p, g_Z3D_GlobalDefines[Z3D_UseFog]);
    // Merged with OR so that bits already in the packet survive.
    for (int k = 0; k < 4; ++k) p->orDefines[k] |= defines[k];
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    float v[VertexRegisters][4], c[PixelRegisters][4];
    // A new packet needs its constants now, since Advance returns early on a zero time step.
    Constants(v, c);
    p->SetVertexConstants(VertexRegister, v[0], VertexRegisters);
    p->SetPixelConstants(PixelRegister, c[0], PixelRegisters);
}
