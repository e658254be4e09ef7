// The world viewer's shaders. Patch vertices are grid positions (x, y) on
// stream 0; the heights come from vertex texture 3, the grid height texture
// (signed 16-bit ground and water, 1/256 units). Vertex registers 20-36 are
// the grid constant block: c28-c31 the scaled camera product (rows), c33
// the direction to the sun with its intensity, c34 (w/2, h/2, 1/w, 1/h).

#include <string>
#include <utility>
#include <vector>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

// Ground, water and the other heights of vertex texture 3 at the vertex
// clamped to the grid: r2 (centre), r4 (x + 1), r5 (y + 1); r6 the three
// ground heights, r0 the last texel (w - 1, h - 1).
const char* const kHeightFetch =
    "def c200, 0.5, 127.99609, 1, 0\n"
    "def c201, 1, 0, 1.5, 0\n"
    "dcl_position v0\ndcl_2d s3\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_texcoord2 o3\ndcl_texcoord3 o4\n"
    "add r0.xy, c34.xy, c34.xy\nadd r0.xy, r0.xy, -c201.x\n"
    "min r1.xy, v0.xy, r0.xy\nadd r1.xy, r1.xy, c200.x\nmul r1.xy, r1.xy, c34.zw\nmov r1.zw, c200.w\n"
    "texldl r2, r1, s3\n"
    "add r3.xy, v0.xy, c201.xyzw\nmin r3.xy, r3.xy, r0.xy\nadd r3.xy, r3.xy, c200.x\nmul r3.xy, r3.xy, c34.zw\n"
    "mov r3.zw, c200.w\ntexldl r4, r3, s3\n"
    "add r3.xy, v0.xy, c201.yxzw\nmin r3.xy, r3.xy, r0.xy\nadd r3.xy, r3.xy, c200.x\nmul r3.xy, r3.xy, c34.zw\n"
    "mov r3.zw, c200.w\ntexldl r5, r3, s3\n"
    "mul r6.x, r2.x, c200.y\nmul r6.y, r4.x, c200.y\nmul r6.z, r5.x, c200.y\nmul r6.w, r2.y, c200.y\n";

// The point (x, y, r10.z, 1) through the scaled camera product.
const char* const kPlace =
    "mov r10.xy, v0.xy\nmov r10.w, c200.z\n"
    "dp4 r11.x, r10, c28\ndp4 r11.y, r10, c29\ndp4 r11.z, r10, c30\ndp4 r11.w, r10, c31\nmov o0, r11\n";

// o1: (ground height, sun light, slope 1 - n.z, water height);
// o2: (x, y, clip z, clip w).
std::string GroundVertex() {
    return std::string("vs_3_0\n") + kHeightFetch +
           "add r7.x, r6.x, -r6.y\nadd r7.y, r6.x, -r6.z\nmov r7.z, c201.z\nnrm r8.xyz, r7\n"
           "dp3_sat r9.x, r8, c33\nmul r9.x, r9.x, c33.w\n"
           "mov r10.z, r6.x\n" + kPlace +
           "mov o1.x, r6.x\nmov o1.y, r9.x\nadd o1.z, c200.z, -r8.z\nmov o1.w, r6.w\n"
           "mov o2.xy, v0.xy\nmov o2.zw, r11.zw\n"
           // o3: the vertex's place on the preprocessed 512 x 512 maps; o4 the sun.
           "add r12.xy, v0.xy, c200.x\nmul o3.xy, r12.xy, c34.zw\nmov o3.zw, c200.w\nmov o4, c33\n";
}

// o1: (water depth over the ground, view depth, x, y).
std::string WaterVertex() {
    return std::string("vs_3_0\n") + kHeightFetch + "mov r10.z, r6.w\n" + kPlace +
           "add o1.x, r6.w, -r6.x\nmov o1.y, r11.w\nmov o1.zw, v0.xyxy\nmov o2, r11\n";
}

// The water plane's vertices (x, y, z, 1) in plane units to the grid's
// cells: the plane's inner square (-256 to 255) half a cell inside the
// grid's own water (cells 0 to 2 c34.x - 1), so that the two overlap: edges
// that only meet leave cracks along the grid's sides. o1 as the water's,
// open sea.
const char* const kPlaneVertex =
    "vs_3_0\ndef c200, -1, 0.00390625, 1, 100\ndef c201, -0.5, 0, 0, 0\n"
    "dcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\n"
    "add r2.xy, c34.xy, c200.x\nmul r0.xy, v0.xy, r2.xy\nmul r0.xy, r0.xy, c200.y\nadd r0.xy, r0.xy, c34.xy\n"
    "add r0.xy, r0.xy, c201.x\nmov r0.z, v0.z\nmov r0.w, c200.z\n"
    "dp4 r1.x, r0, c28\ndp4 r1.y, r0, c29\ndp4 r1.z, r0, c30\ndp4 r1.w, r0, c31\nmov o0, r1\n"
    "mov o1.x, c200.w\nmov o1.y, r1.w\nmov o1.zw, r0.xyxy\n";

// The line decals' row vertices (cell x, row, height, alpha) from the
// traversal's grid, whose cell 255 is the world's origin.
const char* const kDecalLineVertex =
    "vs_3_0\ndef c200, -255, 0, 1, 0\ndcl_position v0\ndcl_position o0\n"
    "add r0.xy, v0.xy, c200.x\nmov r0.z, v0.z\nmov r0.w, c200.z\n"
    "dp4 o0.x, r0, c28\ndp4 o0.y, r0, c29\ndp4 o0.z, r0, c30\ndp4 o0.w, r0, c31\n";

// Ground bits: 0 USE_ZGZW_STREAM, 1 SHOW_GRID, 2 MASK_LAVA, 3 USE_2D_RAMP,
// 4 USE_AMBIANT_CUBEMAP.
constexpr uint32_t kGroundDefines = 5, kShowGrid = 2;
// Not a define: the forward variants light by the normal map.
constexpr uint32_t kMapLit = 1u << 16;

// Sand below 1 turning to grass by 3, rock on slopes and above 40, lit by
// the sun over an ambient quarter, lava over it; the grid lines every 16
// cells darkened.
std::string GroundColour(uint32_t mask) {
    std::string s =
        "def c0, 0.78, 0.71, 0.5, 1\ndef c1, 0.23, 0.47, 0.15, 1\ndef c2, 0.47, 0.43, 0.4, 1\n"
        "def c3, 0.5, -0.5, 6.6667, -3\ndef c4, 0.1, -4, 0.75, 0.25\ndef c5, 0.0625, 0.55, 1, 0\n"
        "dcl_texcoord0 v0\ndcl_texcoord1 v1\n"
        "mad_sat r0.x, v0.x, c3.x, c3.y\nlrp r1, r0.x, c1, c0\n"
        "mad_sat r0.y, v0.z, c3.z, c3.w\nmad_sat r0.z, v0.x, c4.x, c4.y\nadd_sat r0.y, r0.y, r0.z\n"
        "lrp r2, r0.y, c2, r1\n"
        // The preprocessed ground parameters (stage 0): vegetation deepens
        // the grass's green (fading out towards the sand), burnt ground darkens.
        "def c8, 0.16, 0.36, 0.1, 0.3\ndef c9, 0.45, 0, 0, 0\ndcl_texcoord2 v2\ndcl_2d s0\ntexld r5, v2, s0\n"
        "mul r5.x, r5.x, c8.w\nmul r5.x, r5.x, r0.x\nmul r5.x, r5.x, r0.x\nlrp r2.xyz, r5.x, c8, r2\nmad r5.w, r5.w, -c9.x, c5.z\nmul r2.xyz, r2, r5.w\n"
        "mov r0.w, v0.y\n";
    if (mask & kMapLit)
        // The sun on the normal map's normal (stage 4), the grass colour
        // (stage 11) over the grass by its opacity.
        s += "def c10, 2, -1, 0.5, 0\ndcl_texcoord3 v3\ndcl_2d s4\ndcl_2d s11\ntexld r6, v2, s4\n"
             "mad r6.xyz, r6, c10.x, c10.y\ndp3_sat r0.w, r6, v3\nmul r0.w, r0.w, v3.w\n"
             "texld r7, v2, s11\nmul r7.w, r7.w, c10.z\nlrp r2.xyz, r7.w, r7, r2\n";
    s +=
        "mad r0.w, r0.w, c4.z, c4.w\nmul r2.xyz, r2, r0.w\n"
        // Lava stands above dry ground (elsewhere on land the surface is the
        // ground) and glows unlit.
        "def c7, 1, 0.25, 0.05, 0\nadd r4.x, v0.w, -v0.x\ncmp r4.x, v0.x, r4.x, c5.w\nmov_sat r4.x, r4.x\n"
        "lrp r2.xyz, r4.x, c7, r2\n";
    if (mask & kShowGrid)
        s += "mul r3.xy, v1.xy, c5.x\nfrc r3.xy, r3.xy\nadd r3.xy, r3.xy, -c5.x\ncmp r3.xy, r3.xy, c5.z, c5.y\n"
             "mul r3.x, r3.x, r3.y\nmul r2.xyz, r2, r3.x\n";
    return s;
}

std::vector<uint32_t> AllMasks(uint32_t bits) {
    std::vector<uint32_t> m;
    for (uint32_t i = 0; i < (1u << bits); ++i) m.push_back(i);
    return m;
}

// One pixel variant a mask, each from the text the mask gives.
template <typename F>
DemoTechnique Technique(const char* effect, const char* name, const char* vertex, std::vector<uint32_t> masks,
                        F&& pixel, int targets = 1) {
    DemoTechnique t{name, {}, vertex, std::move(masks)};
    for (uint32_t m : t.vertexMasks) t.pixels.push_back({effect, name, true, m, "ps_3_0\n" + pixel(m), targets});
    return t;
}
template <typename F>
DemoTechnique Technique(const char* effect, const char* name, const char* vertex, uint32_t bits, F&& pixel,
                        int targets = 1) {
    return Technique(effect, name, vertex, AllMasks(bits), std::forward<F>(pixel), targets);
}

// Water bits: 0-2 LOD0-2, 3 USE_ZGZW_STREAM, 4 WATERPLANE_TRANSITION_ENABLED, 5 R32_MRT.
constexpr uint32_t kWaterDefines = 6;

// Deep and shallow water by the depth over the ground, with a moving ripple
// (pixel register 35.x the animation time).
// The water block's vectors: c39 (frame, fraction) of the 8-frame
// animation, c41 deep, c42 shallow, c43 (depth scale, ripple frequencies
// across and along, amplitude); the scroll map on stage 1 moves the ripple.
const char* const kWaterTint =
    "def c0, 0, 0, 0, 1\ndef c3, 0.159155, 0.5, 6.283185, -3.141593\ndef c7, 0.125, 8, 0, 0\ndcl_2d s1\n";
// No water where its surface does not lie above the ground.
const char* const kDry = "def c6, -0.01, 0, 0, 0\nadd r9, v0.xxxx, c6.xxxx\ntexkill r9\n";
// r1 the tint of depth r0.x at ripple coordinates r0.zw.
const char* const kWaterShade =
    "mul_sat r0.x, r0.x, c43.x\nlrp r1, r0.x, c41, c42\n"
    "mul r2.x, r0.z, c43.y\nmad r2.x, r0.w, c43.z, r2.x\nmul r2.x, r2.x, c3.x\n"
    "add r2.y, c39.x, c39.y\nmad r2.x, r2.y, c7.x, r2.x\nmov r8, c3.y\ntexld r8, r8, s1\nmad r2.x, r8.x, c7.y, r2.x\n"
    "add r2.x, r2.x, c3.y\nfrc r2.x, r2.x\n"
    "mad r2.x, r2.x, c3.z, c3.w\nsincos r3.xy, r2.x\nmad r1.xyz, r3.x, c43.w, r1\n";

std::string WaterForward(uint32_t) {
    return std::string(kWaterTint) + "dcl_texcoord0 v0\n" + kDry + "mov r0, v0\n" + kWaterShade + "mov oC0, r1\n";
}
std::string WaterDepth(uint32_t) { return std::string("dcl_texcoord0 v0\n") + kDry + "mov oC0, v0.y\n"; }

// Decal circles: the quad with the view ray (c50: 1 / P00, 1 / P11) on texture coordinate 1.
const char* const kDecalVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad r1.xy, r0, c243, c243.zw\nmov o0.xy, r1.xy\n"
    "mov o0.z, c242.x\nmov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\n"
    "mul o2.xy, r1.xy, c50.xy\nmov o2.zw, c243.w\n";

// Decal bits: 0-7 CIRCLES_BATCH_COUNT_1-8, 8 EDGE_CONTOUR.
constexpr uint32_t kContour = 1u << 8;

// The pixel's world x, y from the view depth on stage 8 through the view
// matrix (c50-c53, transposed), then each pack of four circles from c54
// (x, y, inner², outer², profile, four colours): a ring's soft profile, or
// a contour's full band between the radii; the colours summed by coverage.
std::string DecalCircles(uint32_t mask) {
    uint32_t packs = 1;
    for (uint32_t i = 0; i < 8; ++i)
        if (mask & (1u << i)) packs = i + 1;
    std::string s =
        "def c0, 0, 0, 0, 0\ndef c1, 1, 0, 0.0001, 0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_2d s8\n"
        "texld r1, v0, s8\nmul r2.xy, v1.xy, r1.x\nmov r2.z, r1.x\n"
        "add r2.x, r2.x, -c50.w\nadd r2.y, r2.y, -c51.w\nadd r2.z, r2.z, -c52.w\n"
        "mul r3.xyz, c50.xyz, r2.x\nmad r3.xyz, c51.xyz, r2.y, r3\nmad r3.xyz, c52.xyz, r2.z, r3\n"
        "mov r0, c0\n";
    for (uint32_t p = 0; p < packs; ++p) {
        const auto c = [&](uint32_t v) { return "c" + std::to_string(54 + 9 * p + v); };
        s += "add r4, -" + c(0) + ", r3.x\nmul r4, r4, r4\nadd r5, -" + c(1) + ", r3.y\nmad r4, r5, r5, r4\n"
             "add r5, r4, -" + c(2) + "\nadd r6, -r4, " + c(3) + "\nmul r5, r5, r6\n";
        s += (mask & kContour) ? "cmp r5, r5, c1.x, c1.y\n" : "mul_sat r5, r5, " + c(4) + "\n";
        for (uint32_t k = 0; k < 4; ++k) {
            const char lane = "xyzw"[k];
            s += std::string("mul r6.x, r5.") + lane + ", " + c(5 + k) + ".w\nmad r0.xyz, r6.x, " + c(5 + k) +
                 ", r0\nadd r0.w, r0.w, r6.x\n";
        }
    }
    s += "max r7.x, r0.w, c1.z\nrcp r7.x, r7.x\nmul r0.xyz, r0, r7.x\nmov_sat r0.w, r0.w\nmov oC0, r0\n";
    return s;
}

DemoTechnique DecalTexture(const char* effect) {
    DemoTechnique t{"Technique_RenderTexture", {}, kDecalVertex, {}};
    for (uint32_t contour : {0u, kContour})
        for (uint32_t n = 0; n < 8; ++n) {
            const uint32_t m = (1u << n) | contour;
            t.vertexMasks.push_back(m);
            t.pixels.push_back({effect, t.name, true, m, "ps_3_0\n" + DecalCircles(m), 1});
        }
    return t;
}

// Simulation particles: position (x, y, z, size) in eighths of a cell (z in
// height units), the corner in texture coordinate 0's x, y, the colour;
// each quad faces the screen, c37 the projection's scales in cells.
const char* const kParticleVertex =
    "vs_3_0\ndef c200, 0.125, 2, -1, 1\ndcl_position v0\ndcl_texcoord0 v1\ndcl_color0 v2\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\n"
    "mul r0, v0, c200.x\nmov r1.xyz, r0.xyz\nmov r1.w, c200.w\n"
    "dp4 r2.x, r1, c28\ndp4 r2.y, r1, c29\ndp4 r2.z, r1, c30\ndp4 r2.w, r1, c31\n"
    "mad r3.xy, v1.xy, c200.y, c200.z\nmul r3.xy, r3.xy, r0.w\nmul r3.xy, r3.xy, c37.xy\nadd r2.xy, r2.xy, r3.xy\n"
    "mov o0, r2\nmov o1, v1\nmov o2, v2\n";

// A round soft sprite: r0.x the coverage (1 - 4 d² from the middle) times
// the colour's alpha.
const char* const kSprite =
    "def c0, 0.5, 4, 1, 0\ndcl_texcoord0 v0\ndcl_color0 v1\n"
    "add r0.xy, v0.xy, -c0.x\nmul r0.xy, r0.xy, r0.xy\nadd r0.x, r0.x, r0.y\nmad_sat r0.x, r0.x, -c0.y, c0.z\n"
    "mul r0.x, r0.x, v1.w\n";

// Smoke darkens (blend zero, inverse source colour), fire glows orange and
// haze adds a fifth of its colour (both added).
std::vector<DemoTechnique> ParticleTechniques(const char* effect) {
    const auto sprite = [](const char* tail) { return [tail](uint32_t) { return std::string(kSprite) + tail; }; };
    return {
        Technique(effect, "Technique_RenderSmoke", kParticleVertex, 2,
                  sprite("def c1, 0.6, 0, 0, 0\nmul r0.x, r0.x, c1.x\nmov oC0, r0.x\n")),
        Technique(effect, "Technique_RenderFire", kParticleVertex, 2,
                  sprite("def c1, 1, 0.45, 0.1, 1\nmul oC0, c1, r0.x\n")),
        Technique(effect, "Technique_RenderHeat", kParticleVertex, 2, sprite("mov oC0, c0.w\n")),
        Technique(effect, "Technique_RenderLava", kParticleVertex, 2, sprite("mov oC0, c0.w\n")),
        Technique(effect, "Technique_RenderHaze", kParticleVertex, 2,
                  sprite("def c1, 0.2, 0, 0, 0\nmul r0.x, r0.x, c1.x\nmul oC0, v1, r0.x\n")),
        // The simulation's lava and soft-ground blobs: their cover in every channel.
        Technique(effect, "Technique_RenderBlob", kParticleVertex, 2, sprite("mov oC0, r0.x\n")),
        // The half-size buffer holds the particles' colour over black with
        // their cover in alpha: back to straight colour for the alpha blend.
        Technique(effect, "Technique_ParticleCopyModulate", DemoQuadVertex(), 2,
                  [](uint32_t) {
                      return std::string("def c0, 0.001, 0, 0, 0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\n"
                                         "max r1.x, r0.w, c0.x\nrcp r1.x, r1.x\nmul_sat r0.xyz, r0, r1.x\n"
                                         "mov_sat r0.w, r0.w\nmov oC0, r0\n");
                  }),
    };
}

// The ground plane's piece vertices (distance, row) placed by the origin
// (c37) and axes (c38) in the grid's centred units (the grid square from
// -384 to 384), scaled to the grid's cells by c34; c28-c31 the
// view-projection. o1: clip position. Each vertex takes the height of the
// grid's border cell nearest it (the ground's height texture on s3), so
// that the plane meets the grid's edge without a step for the sky to show
// through. Off the grid it bends down as the water plane's dome does (a
// sphere of radius 40,000 grid units touching the grid's centre): a flat
// plane would rise above the bending sea and stand as a band of sand at
// the horizon.
const char* const kGroundPlaneVertex =
    "vs_3_0\ndef c200, 0.0019569, 1.5, 1, 0\ndef c201, 0.6666667, 1600000000, 40000, 1\n"
    "def c202, 0.5, 127.99609, 256, 0\n"
    "dcl_position v0\ndcl_2d s3\ndcl_position o0\ndcl_texcoord0 o1\n"
    "mad r0.xy, v0.x, c38.xy, c37.xy\nmad r0.xy, v0.y, c38.zw, r0.xy\n"
    // r2.x: the dome's drop at the vertex, none on the grid's edge.
    "mul r2.xy, r0.xy, c201.x\nmov r2.zw, r2.xxxy\nabs r3.xy, r2.xy\nadd r3.xy, r3.xy, -c202.z\nmax r3.x, r3.x, r3.y\n"
    "mov_sat r3.x, r3.x\n"
    "mul r2.xy, r2.xy, r2.xy\nadd r2.x, r2.x, r2.y\nadd r2.x, c201.y, -r2.x\n"
    "max r2.x, r2.x, c201.w\nrsq r2.y, r2.x\nmul r2.x, r2.x, r2.y\nadd r2.x, r2.x, -c201.z\nmul r2.x, r2.x, r3.x\n"
    // To the grid's cells, the square from -256 to 255 grid units onto its
    // vertices (0 to 2 c34.x - 1), then 1.5 units a cell.
    "add r0.xy, r2.zw, c202.z\nadd r4.xy, c34.xy, c34.xy\nadd r4.xy, r4.xy, -c201.w\nmul r0.xy, r0.xy, r4.xy\n"
    "mul r0.xy, r0.xy, c200.x\nmul r0.xy, r0.xy, c200.y\n"
    // The border cell.
    "mul r3.xy, r0.xy, c201.x\n"
    "max r3.xy, r3.xy, c200.w\nmin r3.xy, r3.xy, r4.xy\nadd r3.xy, r3.xy, c202.x\nmul r3.xy, r3.xy, c34.zw\n"
    "mov r3.zw, c200.w\ntexldl r5, r3, s3\nmul r0.z, r5.x, c202.y\nadd r0.z, r0.z, r2.x\n"
    "mov r0.w, c200.z\n"
    "dp4 r1.x, r0, c28\ndp4 r1.y, r0, c29\ndp4 r1.z, r0, c30\ndp4 r1.w, r0, c31\nmov o0, r1\nmov o1, r1\n";

std::vector<DemoTechnique> GroundPlaneTechniques(const char* effect) {
    // The depth z/w; w kept above 0, so a point on the eye plane gives no NaN.
    const char* sand =
        "def c0, 0.55, 0.5, 0.36, 1\ndef c1, 0.5, 0.5, 1, 0\ndef c2, 0.000001, 0, 0, 0\ndcl_texcoord0 v0\n"
        "max r0.y, v0.w, c2.x\nrcp r0.x, r0.y\nmul r0.x, v0.z, r0.x\n";
    return {
        // Target 0 the normal's stand-in with the depth, target 1 the colour.
        Technique(effect, "Technique_RenderGroundPlaneZGBuffer", kGroundPlaneVertex, 3,
                  [sand](uint32_t) { return std::string(sand) + "mov r1.xyz, c1\nmov r1.w, r0.x\nmov oC0, r1\nmov oC1, c0\n"; },
                  2),
        Technique(effect, "Technique_RenderGroundPlaneForward", kGroundPlaneVertex, 3,
                  [sand](uint32_t) { return std::string(sand) + "mov oC0, c0\n"; }),
        Technique(effect, "Technique_RenderGroundPlaneShadow", kGroundPlaneVertex, 3,
                  [sand](uint32_t) { return std::string(sand) + "mov oC0, r0.x\n"; }),
    };
}

// Fire: stage 2 each pass's input, c128.z the time. Detect marks the
// glowing pixels (red well over blue); propagate carries the marks
// upwards, fading and flickering with the time along x; blur softens;
// the composite lays an orange glow of the marks over the scene.
std::vector<DemoTechnique> FireTechniques(const char* effect, const char* quad) {
    const auto one = [](const char* code) { return [code](uint32_t) { return std::string(code); }; };
    return {
        Technique(effect, "Technique_Downscale_Fire", quad, 1, one("dcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n")),
        Technique(effect, "Technique_Detect_Fire", quad, 1,
                  one("def c0, -0.3, 3, 0, 1\ndcl_texcoord0 v0\ndcl_2d s2\ntexld r0, v0, s2\nadd r1.x, r0.x, -r0.z\n"
                      "add r1.x, r1.x, c0.x\nmul_sat r1.x, r1.x, c0.y\nmov oC0, r1.x\n")),
        Technique(effect, "Technique_Propagate_Fire", quad, 1,
                  one("def c0, 0, 0.03, 0.85, 4\ndef c1, 0.159155, 0.5, 6.283185, -3.141593\ndef c2, 0.1, 0.9, 0, 0\n"
                      "dcl_texcoord0 v0\ndcl_2d s2\n"
                      "texld r0, v0, s2\nadd r1.xy, v0.xy, c0.xy\ntexld r1, r1, s2\n"
                      "mad r2.x, v0.x, c0.w, c128.z\nmad r2.x, r2.x, c1.x, c1.y\nfrc r2.x, r2.x\nmad r2.x, r2.x, c1.z, c1.w\n"
                      "sincos r3.xy, r2.x\nmad r3.x, r3.x, c2.x, c2.y\nmul r1.x, r1.x, c0.z\n"
                      "mul r1.x, r1.x, r3.x\nmax r0.x, r0.x, r1.x\nmov oC0, r0.x\n")),
        Technique(effect, "Technique_Blur_Fire", quad, 1,
                  one("def c0, 0.01, -0.01, 0.25, 0\ndcl_texcoord0 v0\ndcl_2d s2\n"
                      "add r0, v0.xyxy, c0.xxyy\ntexld r1, r0.xy, s2\ntexld r2, r0.zw, s2\n"
                      "add r0, v0.xyxy, c0.xyyx\ntexld r3, r0.xy, s2\ntexld r4, r0.zw, s2\n"
                      "add r1, r1, r2\nadd r1, r1, r3\nadd r1, r1, r4\nmul oC0, r1, c0.z\n")),
        Technique(effect, "Technique_Compositing_Fire", quad, 1,
                  one("def c0, 1, 0.5, 0.1, 0\ndcl_texcoord0 v0\ndcl_2d s2\ntexld r0, v0, s2\n"
                      "mov r1.xyz, c0\nmov_sat r1.w, r0.x\nmov oC0, r1\n")),
    };
}

// The decal texture (stage 0) added over the scene, for either list.
DemoTechnique DecalComposite(const char* effect, const char* quad) {
    DemoTechnique t{"Technique_RenderForward", {}, quad, {0, kContour}};
    for (uint32_t m : t.vertexMasks)
        t.pixels.push_back({effect, t.name, true, m, "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n", 1});
    return t;
}

// Vegetation: the instanced mesh vertex (position, texture coordinate 1
// and colour 0 as normalised bytes, the copy's slot in texture coordinate
// 6) placed by its instance's six registers from c60 (rows of cells and
// height, the growth stage in the fourth's y, the colour in the fifth);
// c52 the kind's half width in cells and height. o3: clip position.
const char* const kVegetationVertex =
    "vs_3_0\ndef c200, 2, -1, 6, 1\ndef c201, 0.55, 0.15, 0, 0\n"
    "dcl_position v0\ndcl_texcoord1 v1\ndcl_color0 v2\ndcl_texcoord6 v3\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\ndcl_texcoord1 o3\n"
    "mul r0.x, v3.x, c200.z\nmova a0.x, r0.x\n"
    "mad r1.xy, v0.xy, c200.x, c200.y\nmul r1.xy, r1.xy, c52.x\nmul r1.z, v0.z, c52.y\n"
    "mov r2, c[a0.x + 63]\nmad r2.x, r2.y, c201.y, c201.x\nmul r1.xyz, r1.xyz, r2.x\nmov r1.w, c200.w\n"
    "dp4 r3.x, r1, c[a0.x + 60]\ndp4 r3.y, r1, c[a0.x + 61]\ndp4 r3.z, r1, c[a0.x + 62]\nmov r3.w, c200.w\n"
    "dp4 r4.x, r3, c28\ndp4 r4.y, r3, c29\ndp4 r4.z, r3, c30\ndp4 r4.w, r3, c31\n"
    "mov o0, r4\nmov o1, v1\nmul o2, v2, c[a0.x + 64]\nmov o3, r4\n";

// Vegetation bits: 0-2 LOD0-2, 3 ALPHATEST, 14 DOUBLE_SIDED_NM_TRICK, 19 COLORZ.
constexpr uint32_t kVegetationAlpha = 1u << 3, kVegetationTwoSided = 1u << 14, kVegetationColourZ = 1u << 19;

// The alpha-tested part is round cards: r0.y = 1 - 4 d² from the card's
// middle, nothing outside; the crown takes the kind's colour (c132),
// darker towards its edge. r1 the colour, r2 the depth z / w.
std::string VegetationPixel(uint32_t mask, bool colour) {
    std::string s = "def c0, 0.5, 4, 1, 0\ndef c1, 0.3, 0.7, 0.000001, 0\ndef c2, 0.5, 0.5, 1, 0\n"
                    "dcl_texcoord0 v0\ndcl_color0 v1\ndcl_texcoord1 v2\n"
                    "max r2.y, v2.w, c1.z\nrcp r2.y, r2.y\nmul r2.x, v2.z, r2.y\nmov r1, v1\n";
    if (mask & kVegetationAlpha)
        s += "add r0.xy, v0.xy, -c0.x\nmul r0.xy, r0.xy, r0.xy\nadd r0.x, r0.x, r0.y\nmad r0.y, r0.x, -c0.y, c0.z\n"
             "mov r3, r0.y\ntexkill r3\nmad r0.z, r0.y, c1.x, c1.y\nmul r1, r1, c132\nmul r1.xyz, r1, r0.z\n";
    if (!colour) return s + "mov r4.xyz, c2\nmov r4.w, r2.x\nmov oC0, r4\n";
    s += "mov r1.w, c0.z\nmov oC0, r1\n";
    if (mask & kVegetationColourZ) s += "mov r4.xyz, c2\nmov r4.w, r2.x\nmov oC1, r4\n";
    return s;
}

std::vector<DemoTechnique> VegetationTechniques(const char* effect) {
    const auto plants = [effect](const char* name, int kind) {
        DemoTechnique t{name, {}, kVegetationVertex, {}};
        for (uint32_t lod = 0; lod < 3; ++lod)
            for (uint32_t extra : {0u, kVegetationAlpha, kVegetationTwoSided, kVegetationAlpha | kVegetationTwoSided})
                for (uint32_t z : {0u, kVegetationColourZ}) {
                    const uint32_t m = (1u << lod) | extra | z;
                    std::string code = VegetationPixel(m, kind == 1);
                    if (kind == 2) code += "mov oC0, r2.x\n";  // the shadow's depth over the Z pass's output
                    t.vertexMasks.push_back(m);
                    t.pixels.push_back({effect, name, true, m, "ps_3_0\n" + code, kind == 1 && z ? 2 : 1});
                }
        return t;
    };
    // Impostor quads: (x, y, z) in eighths of a cell and height units.
    static const std::string impostorVertex = std::string(
        "vs_3_0\ndef c200, 0.125, 1, 0, 0\ndcl_position v0\ndcl_texcoord1 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
        "mul r0.xy, v0.xy, c200.x\nmov r0.z, v0.z\nmov r0.w, c200.y\n"
        "dp4 r1.x, r0, c28\ndp4 r1.y, r0, c29\ndp4 r1.z, r0, c30\ndp4 r1.w, r0, c31\nmov o0, r1\nmov o1, v1\n");
    const auto impostor = [&](const char* name) {
        return Technique(effect, name, impostorVertex.c_str(), 0,
                         [](uint32_t) { return std::string("dcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n"); });
    };
    std::vector<DemoTechnique> t = {plants("Technique_RenderZ", 0), plants("Technique_RenderForward", 1),
                                    plants("Technique_RenderShadow", 2), impostor("Technique_RenderImpostors"),
                                    impostor("Technique_RenderImpostorsZPass")};
    return t;
}

// The pre-render's maps, each a screen quad over a 512 x 512 target. The
// grid height texture holds signed 16-bit ground and water in 1/256 units
// (c0.x back to units); the maps keep the grid's rows.
const char* const kUnits = "def c0, 127.99609, 0.5, 0.25, 1\ndcl_texcoord0 v0\n";

std::vector<DemoTechnique> HeightfieldTechniques(const char* effect, const char* quad) {
    // Bits: 0 R32_MRT, 2 USE_BLEND_FROM_TEX (its texture on stage 2 leans the heights towards its red and green).
    const auto filter = [](uint32_t m) {
        std::string s = std::string(kUnits) + "dcl_2d s0\ntexld r0, v0, s0\nmul r1.xy, r0.xy, c0.x\n";
        if (m & 4) s += "dcl_2d s2\ntexld r2, v0, s2\nmul r2.xy, r2.xy, c0.x\nlrp r1.xy, r2.w, r2.xy, r1.xy\n";
        if (m & 1) return s + "mov oC0, r1.y\nmov oC1, r1.x\n";  // the water, then the ground
        return s + "mov r1.zw, c0.w\nmov oC0, r1\n";
    };
    const auto copy = [](uint32_t m) {
        std::string s = "dcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n";
        if (m & 1) s += "dcl_2d s1\ntexld r1, v0, s1\nmov oC1, r1\n";
        return s;
    };
    const std::vector<uint32_t> masks = {0, 1, 4, 5};
    std::vector<DemoTechnique> t;
    for (const char* name : {"Technique_FilterHeightField", "Technique_FilterHeightField_Stencil"}) {
        DemoTechnique f{name, {}, quad, masks};
        for (uint32_t m : masks) f.pixels.push_back({effect, name, true, m, "ps_3_0\n" + filter(m), m & 1 ? 2 : 1});
        t.push_back(f);
    }
    DemoTechnique c{"Technique_FilterHeightField_Copy", {}, quad, {0, 1}};
    for (uint32_t m : c.vertexMasks) c.pixels.push_back({effect, c.name, true, m, "ps_3_0\n" + copy(m), m & 1 ? 2 : 1});
    t.push_back(c);
    return t;
}

// The normal from the heights two texels apart (c128: the texel step,
// then 1 / (2 run) across and along); bit 0 reads the grid height texture
// on stage 0, bit 1 the 32-bit ground heightfield on stage 1, otherwise the
// packed heightfield on stage 0. Stored as n / 2 + 1/2.
std::string NormalMapPixel(uint32_t m) {
    const char* sampler = m & 2 ? "s1" : "s0";
    std::string s = std::string(kUnits) + "def c1, 0, 0, 0, 0\ndcl_2d " + sampler + "\n" +
                    "mov r8, c1\nmov r8.x, c128.x\nadd r1, v0, -r8\nadd r2, v0, r8\n"
                    "mov r8.x, c1.x\nmov r8.y, c128.y\nadd r3, v0, -r8\nadd r4, v0, r8\n";
    for (const char* t : {"texld r5, r1, ", "texld r6, r2, ", "texld r7, r3, ", "texld r10, r4, "})
        s += std::string(t) + sampler + "\n";
    s += "add r11.x, r5.x, -r6.x\nadd r11.y, r7.x, -r10.x\n";
    if (m & 1) s += "mul r11.xy, r11.xy, c0.x\n";
    return s + "mul r11.x, r11.x, c128.z\nmul r11.y, r11.y, c128.w\nmov r11.z, c0.w\nnrm r12.xyz, r11\n"
               "mad r12.xyz, r12, c0.y, c0.y\nmov r12.w, c0.w\nmov oC0, r12\n";
}

// Five taps (the centre and four at the offsets of c200) of a sampler, averaged into a target.
std::string Blur(const char* sampler, const char* target) {
    return std::string("def c1, 0.2, 0, 0, 0\ndcl_2d ") + sampler + "\n" +
           "add r0.xy, v0.xy, c200.xz\nadd r0.zw, v0.xy, c200.yw\nadd r1.xy, v0.xy, c200.zy\nadd r1.zw, v0.xy, c200.wx\n"
           "texld r2, v0, " + sampler + "\ntexld r3, r0.xy, " + sampler + "\ntexld r4, r0.zw, " + sampler +
           "\ntexld r5, r1.xy, " + sampler + "\ntexld r6, r1.zw, " + sampler + "\n"
           "add r2, r2, r3\nadd r2, r2, r4\nadd r2, r2, r5\nadd r2, r2, r6\nmul r2, r2, c1.x\nmov " + target + ", r2\n";
}

// The profiler's picture: the screen quad's unit square moved by c202.xy
// and scaled by c202.zw into the view's unit square (y negative: rows from
// the top), its texels as they are over the view (alpha blended).
const char* const kProfilerVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
    "def c243, 2, -1, 1, 0\nmad r0.xy, v0, c241, c241.zw\nadd r0.xy, r0.xy, c202.xy\nmul r0.xy, r0.xy, c202.zw\n"
    "mad o0.x, r0.x, c243.x, c243.y\nmad o0.y, r0.y, c243.x, c243.z\nmov o0.z, c242.x\nmov o0.w, c243.z\n"
    "mad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.z\n";

std::vector<DemoTechnique> PreprocessTechniques(const char* effect, const char* quad) {
    const auto one = [](std::string code) { return [code](uint32_t) { return code; }; };
    const std::string copy = "dcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n";
    // Bits: 0 FADE_BORDERS, 1 USE_BLUE_CHANNEL_FOR_WATER_PARAMS, 2 USE_ALPHA_CHANNEL_FOR_OTHER_PARAMS, 3 RESET.
    // Merge: target 0 common (water depth over the ground, slope, ground
    // height, 1), 1 ground (the grid colour's upper half: vegetation, its
    // season, sand, burn; smoothed over the cells around), 2 water (its lower half with the water depth in
    // blue); the override (stage 13) replaces those channels.
    const auto merge = [](uint32_t m) {
        std::string s = std::string(kUnits) +
                        "def c1, 0.025, 2, 0, 0\ndcl_2d s11\ndcl_2d s1\ndcl_2d s10\ndcl_2d s6\n"
                        "texld r0, v0, s11\nmul r0.xy, r0.xy, c0.x\nmov r1, v0\nmul r1.y, v0.y, c0.y\n"
                        // The upper half over the 2 x 2 cells nearest (c128: half a cell, then its negation).
                        "add r7.xy, r1.xy, c128.xy\ntexld r2, r7, s1\nadd r7.xy, r1.xy, c128.zw\ntexld r8, r7, s1\n"
                        "add r2, r2, r8\nadd r7.xy, r1.xy, c128.xw\ntexld r8, r7, s1\nadd r2, r2, r8\n"
                        "add r7.xy, r1.xy, c128.zy\ntexld r8, r7, s1\nadd r2, r2, r8\nmul r2, r2, c0.z\n"
                        "add r1.y, r1.y, c0.y\ntexld r3, r1, s10\ntexld r4, v0, s6\n"
                        "add r5.x, r0.y, -r0.x\nmul_sat r5.x, r5.x, c0.z\nmad r5.y, r4.z, -c1.y, c1.y\n"
                        "mul_sat r5.z, r0.x, c1.x\nmov r5.w, c0.w\nmov r3.z, r5.x\n";
        if (m & 6) s += "dcl_2d s13\ntexld r6, v0, s13\n";
        if (m & 2) s += "mov r3.z, r6.z\n";
        if (m & 4) s += "mov r5.w, r6.w\nmov r2.w, r6.w\n";
        return s + "mov oC0, r5\nmov oC1, r2\nmov oC2, r3\n";
    };
    std::vector<DemoTechnique> t;
    DemoTechnique mergePass{"Technique_Merge_Pass", {}, quad, AllMasks(3)};
    for (uint32_t m : mergePass.vertexMasks) mergePass.pixels.push_back({effect, mergePass.name, true, m, "ps_3_0\n" + merge(m), 3});
    t.push_back(mergePass);
    // Scroll: the previous map (stage 2) moved by the speed (c36.x) across
    // and half of it along, wrapping; the cycle and the season's flags kept
    // beside. RESET starts from zero.
    DemoTechnique scroll{"Technique_UVScroll", {}, quad, {0, 8}};
    scroll.pixels.push_back({effect, scroll.name, true, 0,
                             "ps_3_0\ndef c0, 0.5, 1, 0, 0\ndcl_texcoord0 v0\ndcl_2d s2\ntexld r0, v0, s2\n"
                             "add r0.x, r0.x, c36.x\nmad r0.y, c36.x, c0.x, r0.y\nfrc r0.xy, r0.xy\nmov r0.z, c36.y\n"
                             "mul r0.w, c36.z, c36.w\nmov oC0, r0\n", 1});
    scroll.pixels.push_back({effect, scroll.name, true, 8, "ps_3_0\ndef c0, 0, 0, 0, 0\nmov oC0, c0\n", 1});
    t.push_back(scroll);
    for (const char* name : {"Technique_Copy", "Technique_FilterFlux", "Technique_MRTCopy", "Technique_ParamsFillBorder"})
        t.push_back(Technique(effect, name, quad, 0, one(copy)));
    // Two targets: the common temporary (stage 7) and the ground's (stage 3).
    t.push_back(Technique(effect, "Technique_Blur_Params", quad, 0,
                          one("dcl_texcoord0 v0\n" + Blur("s7", "oC0") + Blur("s3", "oC1")), 2));
    t.push_back(Technique(effect, "Technique_BlurWater_Params", quad, 0, one("dcl_texcoord0 v0\n" + Blur("s4", "oC0"))));
    // The normal's slope (stage 8) scaled by the water depth (stage 4's blue) and the upper height (c128.z).
    t.push_back(Technique(effect, "Technique_WaterDisplacement", quad, 0,
                          one("def c0, 2, -1, 0, 0\ndcl_texcoord0 v0\ndcl_2d s4\ndcl_2d s8\ntexld r0, v0, s4\n"
                              "texld r1, v0, s8\nmad r1.xy, r1.xy, c0.x, c0.y\nmul r2.xy, r1.xy, r0.z\n"
                              "mul r2.xy, r2.xy, c128.z\nmov r2.zw, c0.z\nmov oC0, r2\n")));
    // The ramp's entry (stage 12) at the vegetation's season (grid colour's
    // upper half, stage 10), halfway to the terrain's grass colour (c128);
    // opacity the vegetation.
    t.push_back(Technique(effect, "Technique_ComputeGrassColorAndOpacity", quad, 0,
                          one("def c0, 0.5, 0.9375, 0.03125, 0\ndcl_texcoord0 v0\ndcl_2d s10\ndcl_2d s12\n"
                              "mov r0, v0\nmul r0.y, v0.y, c0.x\ntexld r1, r0, s10\nmad r2.x, r1.y, c0.y, c0.z\n"
                              "mov r2.y, c0.x\ntexld r3, r2, s12\nadd r3.xyz, r3, c128\nmul r3.xyz, r3, c0.x\n"
                              "mov r3.w, r1.x\nmov oC0, r3\n")));
    // A ripple normal tiling the map, moving a whole period over the eight
    // frames (c40: frame, fraction, the two detail values), scaled by the
    // water textures' red (stage 2) and green (stage 9).
    t.push_back(Technique(effect, "Technique_AnimatedWaterDetailMap", quad, 0,
                          one("def c0, 0.125, 0, 0.5, 1\ndef c1, 0.159155, 0.5, 6.283185, -3.141593\n"
                              "def c2, 3, 5, 0.3, 0\ndcl_texcoord0 v0\ndcl_2d s2\ndcl_2d s9\n"
                              "texld r1, v0, s2\ntexld r2, v0, s9\nadd r0.x, c40.x, c40.y\nmul r0.x, r0.x, c0.x\n"
                              "mul r3.x, v0.x, c2.x\nmad r3.x, v0.y, c2.y, r3.x\nadd r3.x, r3.x, r0.x\nfrc r3.x, r3.x\n"
                              "mad r3.x, r3.x, c1.z, c1.w\nsincos r4.xy, r3.x\nmul r5.xy, r4.xy, c2.z\n"
                              "mul r5.xy, r5.xy, c40.zw\nmul r5.x, r5.x, r1.x\nmul r5.y, r5.y, r2.y\nmov r5.z, c0.w\n"
                              "nrm r6.xyz, r5\nmad r6.xyz, r6, c0.z, c0.z\nmov r6.w, c0.w\nmov oC0, r6\n")));
    // One level down: the level c40.x of stage 9, filtered.
    t.push_back(Technique(effect, "Technique_MipmapGen", quad, 0,
                          one("dcl_texcoord0 v0\ndcl_2d s9\nmov r0.xy, v0.xy\nmov r0.z, c40.y\nmov r0.w, c40.x\n"
                              "texldl r1, r0, s9\nmov oC0, r1\n")));
    return t;
}

}  // namespace

std::vector<DemoEffect> TolmEffects() {
    static const std::string groundVertex = GroundVertex(), waterVertex = WaterVertex();
    const char* ground = "tolm\\worldviewer_ground.fx";
    const char* water = "tolm\\worldviewer_water.fx";
    const char* plane = "tolm\\waterplane.fx";
    const char* preprocess = "tolm\\worldviewer_preprocess.fx";
    const char* decals = "tolm\\worldviewer_defereddecals.fx";
    const char* particles = "tolm\\tolmparticles.fx";
    const char* fire = "tolm\\fire.fx";
    const char* groundPlane = "tolm\\groundplane.fx";
    const char* vegetation = "tolm\\worldviewer_vegetation.fx";
    const char* quad = DemoQuadVertex();
    const auto colour = [](uint32_t m) { return GroundColour(m | kMapLit) + "mov oC0, r2\n"; };
    return {
        {ground,
         {Technique(ground, "Technique_RenderForward", groundVertex.c_str(), kGroundDefines, colour),
          // Depth z / w into the cascade's target.
          Technique(ground, "Technique_RenderShadow", groundVertex.c_str(), kGroundDefines,
                    [](uint32_t) { return std::string("dcl_texcoord1 v1\nrcp r0.x, v1.w\nmul oC0, v1.z, r0.x\n"); }),
          Technique(ground, "Technique_RenderZOnly", groundVertex.c_str(), kGroundDefines,
                    [](uint32_t) { return std::string("def c0, 0, 0, 0, 0\nmov oC0, c0\n"); }),
          // Target 0 the view normal's stand-in and depth, target 1 the ground's colour.
          Technique(ground, "Technique_ZGBufferGround", groundVertex.c_str(), kGroundDefines,
                    [](uint32_t m) {
                        return GroundColour(m) +
                               "def c6, 0.5, 0.5, 1, 0\nrcp r4.x, v1.w\nmul r5.w, v1.z, r4.x\n"
                               "mov r5.xyz, c6\nmov oC0, r5\nmov oC1, r2\n";
                    },
                    2),
          // The ground buffer (stage 0) over the view.
          // Also with the renderer-wide MSAA2X: the ground target is single-sampled.
          Technique(ground, "Technique_DeferredGround", quad, DemoMasksTimes(AllMasks(kGroundDefines), {DemoMsaa2x()}),
                    [](uint32_t) { return std::string("dcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n"); }),
          // The lava area: none until the ground knows its lava.
          Technique(ground, "Technique_StencilMask", quad, DemoMasksTimes(AllMasks(kGroundDefines), {DemoMsaa2x()}),
                    [](uint32_t) { return std::string("def c0, -1, -1, -1, 0\nmov r0, c0\ntexkill r0\nmov oC0, c0\n"); })},
         {"USE_ZGZW_STREAM", "SHOW_GRID", "MASK_LAVA", "USE_2D_RAMP", "USE_AMBIANT_CUBEMAP"}},
        {water,
         {Technique(water, "Technique_RenderWater", waterVertex.c_str(), kWaterDefines, WaterForward),
          // The view depth into the R32F colour target.
          Technique(water, "Technique_RenderWaterZOnly", waterVertex.c_str(), kWaterDefines, WaterDepth),
          // Stage 5 the water's view depth, 8 the scene's, 10 the half-size
          // scene copy: the tint by the depth of water before the scene,
          // transparent where the scene is nearer.
          Technique(water, "Technique_RenderWaterDeferred", quad, kWaterDefines,
                    [](uint32_t) {
                        return std::string(kWaterTint) +
                               "def c4, 0, 0, 0, 0\ndef c5, 200, 100, 0, 0\ndef c6, -0.01, 0, 0, 0\n"
                               "dcl_texcoord0 v0\ndcl_2d s5\ndcl_2d s8\ndcl_2d s10\n"
                               "texld r4, v0, s5\ntexld r5, v0, s8\ntexld r6, v0, s10\n"
                               "add r0.x, r5.x, -r4.x\nmul r0.zw, v0.xyxy, c5.xyxy\n" + kWaterShade +
                               // The animated detail map (stage 9), tiled and scrolled.
                               "dcl_2d s9\nmad r10.xy, v0.xy, c7.y, r8.xy\ntexld r9, r10, s9\nadd r9.x, r9.x, -c3.y\n"
                               "mad r1.xyz, r9.x, c43.w, r1\n" +
                               "lrp r7.xyz, r1.w, r1, r6\nmov r7.w, c0.w\nadd r0.y, r0.x, c6.x\ncmp r7.w, r0.y, r7.w, c4.x\nmov oC0, r7\n";
                    }),
          // Four taps around the texel of the blob shapes.
          Technique(water, "Technique_BlurWaterBlobShape", quad, kWaterDefines,
                    [](uint32_t) {
                        return std::string(
                            "def c0, 0.0039063, -0.0039063, 0.25, 0\ndcl_texcoord0 v0\ndcl_2d s0\n"
                            "add r0, v0.xyxy, c0.xxyy\ntexld r1, r0.xy, s0\ntexld r2, r0.zw, s0\n"
                            "add r0, v0.xyxy, c0.xyyx\ntexld r3, r0.xy, s0\ntexld r4, r0.zw, s0\n"
                            "add r1, r1, r2\nadd r1, r1, r3\nadd r1, r1, r4\nmul oC0, r1, c0.z\n");
                    }),
          Technique(water, "Technique_RenderWaterBlobDiffraction", quad, kWaterDefines,
                    [](uint32_t) { return std::string("def c0, 0.5, 0.5, 1, 1\nmov oC0, c0\n"); }),
          Technique(water, "Technique_RenderWaterBlobColor", quad, kWaterDefines,
                    [](uint32_t) { return std::string("def c0, 1, 1, 1, 0.5\nmov oC0, c0\n"); })},
         {"LOD0", "LOD1", "LOD2", "USE_ZGZW_STREAM", "WATERPLANE_TRANSITION_ENABLED", "R32_MRT"}},
        {plane,
         {Technique(plane, "Technique_RenderForward", kPlaneVertex, 1, WaterForward),
          Technique(plane, "Technique_RenderWaterZOnly", kPlaneVertex, 1, WaterDepth),
          // The heightfield's water (stage 1) beside the previous texture's (stage 0).
          Technique(plane, "Technique_ProcessTexture", quad, 1,
                    [](uint32_t) {
                        return std::string("def c0, 0, 0, 0, 1\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\n"
                                           "texld r0, v0, s0\ntexld r1, v0, s1\nmov r2, c0\nmov r2.x, r1.y\n"
                                           "mov r2.y, r0.x\nmov oC0, r2\n");
                    })},
         {"WATERPLANE_TRANSITION_ENABLED"}},
        {decals,
         {DecalTexture(decals),
          DecalComposite(decals, quad),
          Technique(decals, "Technique_RenderDecals", kDecalLineVertex, 0,
                    [](uint32_t) { return std::string("mov oC0, c53\n"); })},
         {"CIRCLES_BATCH_COUNT_1", "CIRCLES_BATCH_COUNT_2", "CIRCLES_BATCH_COUNT_3", "CIRCLES_BATCH_COUNT_4",
          "CIRCLES_BATCH_COUNT_5", "CIRCLES_BATCH_COUNT_6", "CIRCLES_BATCH_COUNT_7", "CIRCLES_BATCH_COUNT_8",
          "EDGE_CONTOUR"}},
        {particles, ParticleTechniques(particles), {"WIREFRAME", "USE_VOLUME_TEX"}},
        {fire, FireTechniques(fire, quad), {"ENABLE_POS_FACTOR"}},
        {groundPlane, GroundPlaneTechniques(groundPlane), {"MASK_LAVA", "USE_2D_RAMP", "USE_AMBIANT_CUBEMAP"}},
        {vegetation, VegetationTechniques(vegetation),
         {"LOD0", "LOD1", "LOD2", "ALPHATEST", "DISSOLVE", "ENABLE_MORPH", "INSTANCE_COLOR", "DXT5A", "SPECULAR",
          "FRESNEL", "AO", "CUBEMAP", "ANIMATE_DIFFUSE", "ANIMATE_NORMAL", "DOUBLE_SIDED_NM_TRICK", "BACK_NORMAL_TEX",
          "BACK_DIFFUSE_TEX", "ENABLE_WIND", "ENABLE_NOISE", "COLORZ"}},
        // The stored depth on stage 0 as view depth: c0 = (P22, P32) of the
        // projection, the depth P32 / (z - P22).
        {preprocess,
         [&] {
             std::vector<DemoTechnique> t = {Technique(preprocess, "Technique_MergeDepthBuffer", quad, 0, [](uint32_t) {
                 return std::string("dcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nadd r1.x, r0.x, -c0.x\n"
                                    "rcp r1.x, r1.x\nmul oC0, c0.y, r1.x\n");
             })};
             for (DemoTechnique& p : PreprocessTechniques(preprocess, quad)) t.push_back(std::move(p));
             t.push_back(Technique(preprocess, "Technique_RenderProfiler", kProfilerVertex, 0, [](uint32_t) {
                 return std::string("dcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n");
             }));
             return t;
         }(),
         {"FADE_BORDERS", "USE_BLUE_CHANNEL_FOR_WATER_PARAMS", "USE_ALPHA_CHANNEL_FOR_OTHER_PARAMS", "RESET"}},
        {"tolm\\worldviewer_normalmap.fx",
         {Technique("tolm\\worldviewer_normalmap.fx", "Technique_RenderNormalMap", quad, {0, 1, 2}, NormalMapPixel)},
         {"USE_MERIDAN_HEIGHTFIELD", "USE_SEPARATE_ZGZW_TEX"}},
        {"tolm\\heightfield.fx", HeightfieldTechniques("tolm\\heightfield.fx", quad),
         {"R32_MRT", "FADE_BORDERS", "USE_BLEND_FROM_TEX"}},
    };
}

}  // namespace qeltest
