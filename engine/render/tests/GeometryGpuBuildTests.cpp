#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/device/VertexFormat.h"
#include "render/visuals/Geometry.h"
#include "render/scene/GeometryGpuBuild.h"

namespace {

struct GeometryDeleter {
    void operator()(Z3D_geometric* g) const { g->Release(); }
};
using GeometryPtr = std::unique_ptr<Z3D_geometric, GeometryDeleter>;

uint8_t Byte(uint32_t w, int i) { return uint8_t(w >> (8 * i)); }

// The welder's result by the plain search over every welded vertex.
struct LinearWeld {
    std::vector<Z3D_WeldedVertex> v;
    static bool Near(const float* a, const float* b, int n, float t) {
        for (int i = 0; i < n; ++i)
            if (!(std::fabs(a[i] - b[i]) <= t)) return false;
        return true;
    }
    void Add(const Z3D_WeldedVertex& x, uint32_t& full, uint32_t& position) {
        full = position = UINT32_MAX;
        uint32_t near = UINT32_MAX;
        for (uint32_t i = 0; i < v.size() && full == UINT32_MAX; ++i) {
            if (near == UINT32_MAX && Near(x.position, v[i].position, 3, 0.0001f)) near = i;
            if (Near(x.position, v[i].position, 3, 0.0001f) && Near(x.normal, v[i].normal, 3, 0.00001f) &&
                Near(x.uv0, v[i].uv0, 2, 0.001f))
                full = i;
        }
        if (full == UINT32_MAX) {
            full = uint32_t(v.size());
            v.push_back(x);
            if (near != UINT32_MAX) std::memcpy(v.back().position, v[near].position, 12);
        }
        for (uint32_t i = 0; i < v.size(); ++i)
            if (Near(x.position, v[i].position, 3, 0.0001f)) {
                position = i;
                break;
            }
    }
};

}  // namespace

TEST(GeometryGpuBuild, PackingGivesTheDescribedBytes) {
    Z3D_PackFrame frame;
    frame.centre[0] = 1;
    frame.centre[1] = 2;
    frame.centre[2] = 3;
    frame.radius = 4;
    const struct Row {
        float p[3];
        int16_t out[4];
    } rows[] = {
        {{1, 2, 3}, {0, 0, 0, 0}},
        {{5, 2, 3}, {32767, 0, 0, 32767}},
        {{1, 0, 3}, {0, -32767, 0, 16384}},
        {{2, 2.5f, 2}, {32767, 16384, -32767, 8192}},
    };
    for (const Row& row : rows) {
        int16_t out[4];
        Z3D_PackPosition16(out, row.p, frame);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], row.out[i]) << row.p[0] << " " << i;
    }
    const float w[4] = {0.5f, 0.3f, 0.1f, 0.1f};
    const uint8_t idx[4] = {4, 7, 1, 2};
    const uint32_t skin = Z3D_PackSkinInfluence2(w, idx);
    EXPECT_EQ(Byte(skin, 0), 153);
    EXPECT_EQ(Byte(skin, 1), 102);
    EXPECT_EQ(Byte(skin, 2), 4);
    EXPECT_EQ(Byte(skin, 3), 7);
    // The sort finds the largest weights wherever they are.
    const float w2[4] = {0.1f, 0.1f, 0.3f, 0.5f};
    const uint8_t idx2[4] = {1, 2, 7, 4};
    EXPECT_EQ(Z3D_PackSkinInfluence2(w2, idx2), skin);
    const uint32_t c = Z3D_BlendLayerColor(0xFF000000u, 0.5f);
    EXPECT_EQ(c, 0xC0404040u);
    EXPECT_EQ(Z3D_BlendLayerColor(0x12345678u, 1.0f), 0x12345678u);
    EXPECT_EQ(Z3D_BlendLayerColor(0x12345678u, 0.0f), 0x80808080u);
}

// One layer per channel 0-2: a channel given again moves, the slots follow
// adds, removals (indices shift) and clearing; other channels search.
TEST(GeometryColourLayers, TheSetKeepsOneLayerPerChannel) {
    Z3D_ColorLayerList set;
    EXPECT_EQ(set.Find(0), nullptr);
    set.Add(3, 0, 0x11111111u);
    set.Add(3, 1, 0x22222222u);
    set.Add(2, 0, 0x33333333u);  // takes channel 0 from the first
    ASSERT_EQ(set.layers.size(), 3u);
    EXPECT_EQ(set.layers[0].role, Z3D_ColorLayerList::NoRole);
    EXPECT_EQ(set.layers[2].colors, std::vector<uint32_t>(2, 0x33333333u));
    EXPECT_EQ(set.layers[2].intensity, 1.0f);
    EXPECT_EQ(set.Find(0), &set.layers[2]);
    EXPECT_EQ(set.Find(1), &set.layers[1]);
    EXPECT_EQ(set.Find(2), nullptr);
    EXPECT_EQ(set.Find(Z3D_ColorLayerList::NoRole), &set.layers[0]);

    set.SetChannel(0, 1);  // from layer 1
    EXPECT_EQ(set.layers[1].role, Z3D_ColorLayerList::NoRole);
    EXPECT_EQ(set.Find(1), &set.layers[0]);
    set.SetChannel(0, 7);  // no such channel: none
    EXPECT_EQ(set.layers[0].role, Z3D_ColorLayerList::NoRole);
    EXPECT_EQ(set.roleSlots[1], -1);
    set.SetChannel(9, 2);  // no such layer
    EXPECT_EQ(set.roleSlots[2], -1);

    set.SetChannel(1, 2);
    EXPECT_EQ(set.Remove(0), 2u);
    EXPECT_EQ(set.roleSlots[0], 1);
    EXPECT_EQ(set.roleSlots[2], 0);
    EXPECT_EQ(set.Find(0)->colors[0], 0x33333333u);
    EXPECT_EQ(set.Remove(5), 2u);
    set.Clear();
    EXPECT_TRUE(set.layers.empty());
    for (int32_t slot : set.roleSlots) EXPECT_EQ(slot, -1);
    EXPECT_EQ(set.Find(0), nullptr);
}

// The colour a build or a layer buffer takes: the stored one at the
// layer's intensity, mid grey past the layer's colours.
TEST(GeometryColourLayers, ColoursAreBlendedAtTheLayersIntensity) {
    Z3D_ColorLayer layer;
    layer.colors = {0xFF000000u, 0x12345678u};
    EXPECT_EQ(layer.GetBlendedColor(1), 0x12345678u);  // made at intensity 1
    layer.intensity = 0.5f;
    EXPECT_EQ(layer.GetBlendedColor(0), 0xC0404040u);
    EXPECT_EQ(layer.GetBlendedColor(2), 0x80808080u);
    layer.intensity = 3.0f;  // stored values are not bounded: channels clamp
    EXPECT_EQ(layer.GetBlendedColor(0), 0xFF000000u);
}

// Pairs just inside and just outside each tolerance, and positions across
// cell borders: the hash welds as the plain search does.
TEST(GeometryGpuBuild, WeldingEqualsTheLinearSearch) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 40);
    std::uniform_int_distribution<int> nudge(0, 5);
    const float steps[] = {0.0f, 0.00009f, 0.00011f, 0.000009f, 0.000011f, 0.0009f};
    Z3D_VertexWelder welder(0x12);
    LinearWeld linear;
    for (int i = 0; i < 4000; ++i) {
        Z3D_WeldedVertex v;
        const int base = pick(rng);
        // On and near round values and the welder's cell borders (shifted
        // by 0.000371), from either side.
        v.position[0] = float(base % 7) * 0.001f + (base & 1 ? -0.000371f : 0.0f) + steps[nudge(rng)];
        v.position[1] = float(base / 7) * 0.0005f - steps[nudge(rng)];
        v.position[2] = -0.000371f - steps[nudge(rng)] + steps[nudge(rng)];
        v.normal[0] = steps[nudge(rng)];
        v.uv0[1] = steps[nudge(rng)];
        uint32_t f1, p1, f2, p2;
        welder.AddVertex(v, f1, p1);
        linear.Add(v, f2, p2);
        ASSERT_EQ(f1, f2) << i;
        ASSERT_EQ(p1, p2) << i;
    }
    ASSERT_EQ(welder.vertices.size(), linear.v.size());
    for (size_t i = 0; i < linear.v.size(); ++i)
        EXPECT_EQ(std::memcmp(welder.vertices[i].position, linear.v[i].position, 12), 0);
}

// Thousands of cells (the cell table grows several times, or is sized by
// the reserve), positions far apart and in clusters, signed zeros, values
// past the cell range and on the shifted cell border: the same welds as
// the plain search.
TEST(GeometryGpuBuild, WeldingManyCellsEqualsTheLinearSearch) {
    struct Row {
        const char* what;
        size_t reserve;
        float spread;
    } rows[] = {{"grown", 0, 50.0f}, {"reserved", 3000, 50.0f}, {"clustered", 0, 0.01f}, {"reserved small", 100, 0.5f}};
    // Not-a-number and infinities match nothing in the plain search, not
    // even their own vertex: left out.
    const float specials[] = {0.0f, -0.0f, 1e13f, -1e13f, 1e-30f, -3.7e-4f};
    for (const Row& row : rows) {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> where(-row.spread, row.spread);
        std::uniform_int_distribution<int> pick(0, 99), special(0, 5);
        Z3D_VertexWelder welder(0x12);
        if (row.reserve) welder.Reserve(row.reserve);
        LinearWeld linear;
        std::vector<Z3D_WeldedVertex> added;
        for (int i = 0; i < 3000; ++i) {
            Z3D_WeldedVertex v;
            const int k = pick(rng);
            if (k < 30 && !added.empty()) {
                // Again, or nudged within or just past the tolerance.
                v = added[size_t(rng() % added.size())];
                v.position[rng() % 3] += (k % 3) * 0.00006f;
            } else {
                for (float& c : v.position) c = k < 35 ? specials[special(rng)] : where(rng);
            }
            v.uv0[0] = float(k % 2) * 0.01f;
            added.push_back(v);
            uint32_t f1, p1, f2, p2;
            welder.AddVertex(v, f1, p1);
            linear.Add(v, f2, p2);
            ASSERT_EQ(f1, f2) << row.what << " corner " << i;
            ASSERT_EQ(p1, p2) << row.what << " corner " << i;
        }
        ASSERT_EQ(welder.vertices.size(), linear.v.size()) << row.what;
        for (size_t i = 0; i < linear.v.size(); ++i)
            EXPECT_EQ(std::memcmp(welder.vertices[i].position, linear.v[i].position, 12), 0) << row.what;
    }
}

TEST(GeometryGpuBuild, NormalsApartSplitBufferZeroButShareBufferOne) {
    Z3D_VertexWelder welder(0x10);
    Z3D_WeldedVertex a, b;
    b.normal[0] = 0.00002f;
    b.position[0] = 0.00005f;
    uint32_t f[2], p[2];
    welder.AddVertex(a, f[0], p[0]);
    welder.AddVertex(b, f[1], p[1]);
    EXPECT_EQ(f[0], 0u);
    EXPECT_EQ(f[1], 1u);
    EXPECT_EQ(p[1], 0u);
    EXPECT_EQ(welder.differing, 1u);
    // The second vertex took the first one's position exactly.
    EXPECT_EQ(welder.vertices[1].position[0], 0.0f);
}

// A square of two elements on two materials and a second material on the
// first: the format, the groups (merged by material), the welded and packed
// vertices.
TEST(GeometryGpuBuild, AMeshBuildsItsGroupsAndPackedVertices) {
    GeometryPtr g(new Z3D_geometric);
    g->points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    g->normals = {{0, 0, 1}};
    g->uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    auto tri = [](uint16_t a, uint16_t b, uint16_t c) {
        Z3D_Triangle t;
        const uint16_t p[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            t.points[k] = t.uvs[k] = t.vertices[k] = p[k];
            t.normals[k] = 0;
        }
        return t;
    };
    Z3D_GeometryElement e0, e1;
    e0.material = 2;
    e0.secondaryMaterial = 5;
    e0.triangles = {tri(0, 1, 2)};
    e1.material = 5;
    e1.triangles = {tri(0, 2, 3)};
    g->elements = {e0, e1};
    Z3D_VertexFormatCache formats;
    Z3D_GpuBuild b;
    ASSERT_TRUE(g->ComputeGpuBuild(nullptr, formats, b));
    EXPECT_EQ(b.format, 0xC83Fu);
    EXPECT_EQ(b.stride, 32u);
    // Material 2 (element 0); material 5 (element 0's second, then element 1).
    ASSERT_EQ(b.ranges.size(), 2u);
    EXPECT_EQ(b.ranges[0].words[0], 2u);
    EXPECT_EQ(b.ranges[0].words[3], 3u);
    EXPECT_EQ(b.ranges[1].words[0], 5u);
    EXPECT_EQ(b.ranges[1].words[1], 0u);
    EXPECT_EQ(b.ranges[1].words[2], 3u);
    EXPECT_EQ(b.ranges[1].words[3], 6u);
    EXPECT_EQ(b.vertexCount, 4u);
    EXPECT_EQ(b.indices[0], (std::vector<uint16_t>{0, 1, 2, 0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(b.pointOfVertex, (std::vector<uint16_t>{0, 1, 2, 3}));
    // Vertex 2 at (2, 2, 0), centre (1, 1, 0), radius 1.
    const Z3D_VertexFormat* f = formats.Find(b.format & 0x6000CFFFu);
    int16_t p[4];
    std::memcpy(p, &b.vertices[2 * 32 + f->position], 8);
    EXPECT_EQ(p[0], 32767);
    EXPECT_EQ(p[1], 32767);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 32767);
    uint16_t h[2];
    std::memcpy(h, &b.vertices[2 * 32 + f->texCoord0], 4);
    EXPECT_EQ(h[0], 0x3C00);  // 1.0 as a half
    uint32_t n, c0;
    std::memcpy(&n, &b.vertices[2 * 32 + f->normal], 4);
    std::memcpy(&c0, &b.vertices[2 * 32 + f->color0], 4);
    EXPECT_EQ(n, 0x00FF8080u);
    EXPECT_EQ(c0, 0x80808080u);
    EXPECT_FLOAT_EQ(b.uncompress[0], 1.0f);
}

// Welded vertices never wrap 16-bit indices: past 65535 the build goes on
// in a further segment at a triangle boundary, its range drawn from its base.
TEST(GeometryGpuBuild, MeshesPastSixteenBitIndicesSplitIntoSegments) {
    GeometryPtr g(new Z3D_geometric);
    Z3D_GeometryElement e;
    e.material = 3;
    constexpr uint32_t kTriangles = 21846;  // 65538 distinct corners
    for (uint32_t i = 0; i < kTriangles * 3; ++i) g->points.push_back({float(i % 65536), float(i / 65536), 0});
    for (uint32_t i = 0; i < kTriangles; ++i) {
        Z3D_Triangle t;
        for (int k = 0; k < 3; ++k) t.points[k] = uint16_t((i * 3 + uint32_t(k)) & 0xFFFF);
        e.triangles.push_back(t);
    }
    // Points past 65535 cannot be named: the last two triangles reuse
    // points 0-5, welding onto vertices of the first segment in none.
    g->points.resize(65536);
    g->elements = {e};
    Z3D_VertexFormatCache formats;
    Z3D_GpuBuild b;
    ASSERT_TRUE(g->ComputeGpuBuild(nullptr, formats, b));
    ASSERT_EQ(b.ranges.size(), 2u);
    EXPECT_EQ(b.bases[0], 0u);
    EXPECT_EQ(b.bases[1], 65535u - 65535u % 3);  // 21845 whole triangles in the first
    EXPECT_EQ(b.ranges[0].words[3], 65535u - 65535u % 3);
    EXPECT_EQ(b.ranges[1].words[2], b.ranges[0].words[3]);
    EXPECT_EQ(b.ranges[1].words[0], 3u);
    EXPECT_EQ(b.vertexCount, kTriangles * 3);
    // Each corner's index from its range's base names its own point.
    for (size_t r = 0; r < 2; ++r)
        for (uint32_t i = b.ranges[r].words[2]; i < b.ranges[r].words[2] + b.ranges[r].words[3]; ++i)
            ASSERT_EQ(b.pointOfVertex[b.bases[r] + b.indices[0][i]], i & 0xFFFF) << i;
}
