#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "core/math/VectorOps.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"

namespace {

struct GeometryDeleter {
    void operator()(Z3D_geometric* g) const { delete g; }
};
using GeometryPtr = std::unique_ptr<Z3D_geometric, GeometryDeleter>;

GeometryPtr NewGeometry() { return GeometryPtr(new Z3D_geometric); }

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
bool SameBits(const Z3D_Vec3f& a, const Z3D_Vec3f& b) {
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
}

Z3D_Triangle Tri(uint16_t a, uint16_t b, uint16_t c, uint32_t mask = 1) {
    Z3D_Triangle t;
    t.points[0] = t.normals[0] = t.vertices[0] = t.uvs[0] = a;
    t.points[1] = t.normals[1] = t.vertices[1] = t.uvs[1] = b;
    t.points[2] = t.normals[2] = t.vertices[2] = t.uvs[2] = c;
    t.smoothingGroups = mask;
    return t;
}

// Points on a small grid with random heights, triangles over a small pool
// of them (so that points are shared often), texture coordinates from a
// pool with repeated values (seams and equal coordinates at other
// indices), masks among a few groups, several elements.
GeometryPtr RandomMesh(uint32_t seed, uint32_t triangles) {
    std::mt19937 rng(seed);
    GeometryPtr g = NewGeometry();
    const uint32_t nPoints = 24;
    for (uint32_t i = 0; i < nPoints; ++i)
        g->points.push_back({float(i % 5), float(i / 5), std::uniform_real_distribution<float>(-1, 1)(rng)});
    const float uvValues[] = {0.0f, 0.5f, 1.0f, -0.0f, 0.25f};
    for (int i = 0; i < 16; ++i) {
        g->uvs.push_back(uvValues[rng() % 5]);
        g->uvs.push_back(uvValues[rng() % 5]);
    }
    g->normals.resize(nPoints);
    const uint32_t masks[] = {0, 1, 2, 3, 4, 6};
    for (int e = 0; e < 3; ++e) {
        g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
        for (uint32_t t = 0; t < triangles; ++t) {
            Z3D_Triangle tri;
            for (int k = 0; k < 3; ++k) {
                tri.points[k] = uint16_t(rng() % nPoints);
                tri.uvs[k] = uint16_t(rng() % 16);
                tri.normals[k] = tri.vertices[k] = tri.points[k];
            }
            tri.smoothingGroups = masks[rng() % 6];
            g->AppendTriangle(uint32_t(e), tri);
        }
    }
    return g;
}

// The smoothing step as described: every pair of triangles, the corner
// frames summed pair by pair, the distinct frames found by a linear search.
struct PlainFrames {
    std::vector<Z3D_Vec3f> normals, tangents, bitangents;
    std::vector<std::array<uint32_t, 9>> indices;  // n, t, b of each corner, per triangle in order
};

uint32_t Distinct(std::vector<Z3D_Vec3f>& list, const Z3D_Vec3f& v) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].x == v.x && list[i].y == v.y && list[i].z == v.z) return uint32_t(i);
    list.push_back(v);
    return uint32_t(list.size() - 1);
}

PlainFrames PlainSmooth(const Z3D_geometric& g) {
    struct Rec {
        Z3D_Vec3f n[3], t[3], b[3], fn, ft, fb;
        float w[3];
    };
    auto add = [](Z3D_Vec3f& a, const Z3D_Vec3f& b, float s) {
        a.x += b.x * s;
        a.y += b.y * s;
        a.z += b.z * s;
    };
    auto plus = [](Z3D_Vec3f& a, const Z3D_Vec3f& b) {
        a.x += b.x;
        a.y += b.y;
        a.z += b.z;
    };
    PlainFrames out;
    for (const Z3D_GeometryElement& e : g.elements) {
        std::vector<Rec> r(e.triangles.size());
        for (size_t i = 0; i < r.size(); ++i) {
            const Z3D_Triangle& t = e.triangles[i];
            const Z3D_Vec3f p[3] = {g.points[t.points[0]], g.points[t.points[1]], g.points[t.points[2]]};
            float st[3][2];
            for (int k = 0; k < 3; ++k) st[k][0] = g.uvs[t.uvs[k] * 2u], st[k][1] = g.uvs[t.uvs[k] * 2u + 1];
            r[i].fn = Z3D_FaceNormal(p[0], p[1], p[2]);
            Z3D_TriangleFrame(p, st, r[i].ft, r[i].fb);
            Z3D_CornerWeights(p[0], p[1], p[2], r[i].w);
            for (int k = 0; k < 3; ++k) {
                r[i].n[k] = {r[i].fn.x * r[i].w[k], r[i].fn.y * r[i].w[k], r[i].fn.z * r[i].w[k]};
                r[i].t[k] = r[i].ft;
                r[i].b[k] = r[i].fb;
            }
        }
        for (size_t j = 0; j < r.size(); ++j)
            for (size_t h = j + 1; h < r.size(); ++h) {
                const Z3D_Triangle& tj = e.triangles[j];
                const Z3D_Triangle& th = e.triangles[h];
                if ((tj.smoothingGroups & th.smoothingGroups) == 0) continue;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) {
                        if (tj.points[k] != th.points[l]) continue;
                        add(r[j].n[k], r[h].fn, r[h].w[l]);
                        add(r[h].n[l], r[j].fn, r[j].w[k]);
                        if (g.uvs[tj.uvs[k] * 2u] == g.uvs[th.uvs[l] * 2u] &&
                            g.uvs[tj.uvs[k] * 2u + 1] == g.uvs[th.uvs[l] * 2u + 1]) {
                            plus(r[j].t[k], r[h].ft);
                            plus(r[j].b[k], r[h].fb);
                            plus(r[h].t[l], r[j].ft);
                            plus(r[h].b[l], r[j].fb);
                        }
                    }
            }
        for (const Rec& rec : r) {
            std::array<uint32_t, 9> idx{};
            for (int k = 0; k < 3; ++k) {
                idx[k] = Distinct(out.normals, rec.n[k]);
                idx[3 + k] = Distinct(out.tangents, rec.t[k]);
                idx[6 + k] = Distinct(out.bitangents, rec.b[k]);
            }
            out.indices.push_back(idx);
        }
    }
    for (auto* list : {&out.normals, &out.tangents, &out.bitangents})
        for (Z3D_Vec3f& v : *list) v = Z3D_Normalize(v);
    return out;
}

TEST(SmoothFrames, MatchThePairwiseDescriptionBitForBit) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        GeometryPtr g = RandomMesh(seed, 10 + seed * 7);
        const PlainFrames plain = PlainSmooth(*g);
        ASSERT_TRUE(g->ComputeSmoothFrames());
        ASSERT_EQ(g->normals.size(), plain.normals.size());
        ASSERT_EQ(g->tangents.size(), plain.tangents.size());
        ASSERT_EQ(g->bitangents.size(), plain.bitangents.size());
        for (size_t i = 0; i < plain.normals.size(); ++i) EXPECT_TRUE(SameBits(g->normals[i], plain.normals[i])) << i;
        for (size_t i = 0; i < plain.tangents.size(); ++i) EXPECT_TRUE(SameBits(g->tangents[i], plain.tangents[i]));
        for (size_t i = 0; i < plain.bitangents.size(); ++i)
            EXPECT_TRUE(SameBits(g->bitangents[i], plain.bitangents[i]));
        size_t n = 0;
        for (const Z3D_GeometryElement& e : g->elements)
            for (const Z3D_Triangle& t : e.triangles) {
                const auto& idx = plain.indices[n++];
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(t.normals[k], idx[k]);
                    EXPECT_EQ(t.tangents[k], idx[3 + k]);
                    EXPECT_EQ(t.bitangents[k], idx[6 + k]);
                }
            }
    }
}

// The regrouping as described: a group grows by scanning the unassigned
// corners again after every addition.
std::vector<uint16_t> PlainRegroup(const Z3D_geometric& g) {
    struct Corner {
        uint32_t e, t, k;
    };
    std::vector<std::vector<uint16_t>> result;
    for (const Z3D_GeometryElement& e : g.elements) result.emplace_back(e.triangles.size() * 3, 0xFFFF);
    uint32_t a = 0;
    auto tri = [&](const Corner& c) -> const Z3D_Triangle& { return g.elements[c.e].triangles[c.t]; };
    for (uint32_t p = 0; p < g.NumPoints(); ++p) {
        std::vector<Corner> chain;
        for (uint32_t e = 0; e < g.elements.size(); ++e)
            for (uint32_t t = 0; t < g.elements[e].triangles.size(); ++t)
                for (uint32_t k = 0; k < 3; ++k)
                    if (g.elements[e].triangles[t].points[k] == p) chain.push_back({e, t, k});
        if (chain.empty()) continue;
        bool same = true;
        for (const Corner& c : chain) same = same && tri(c).smoothingGroups == tri(chain[0]).smoothingGroups;
        std::vector<int> group(chain.size(), -1);
        if (same) {
            for (const Corner& c : chain) result[c.e][c.t * 3 + c.k] = uint16_t(a);
            ++a;
            continue;
        }
        for (size_t first = 0; first < chain.size(); ++first) {
            if (group[first] != -1) continue;
            group[first] = int(a);
            for (bool joined = true; joined;) {
                joined = false;
                for (size_t i = 0; i < chain.size() && !joined; ++i) {
                    if (group[i] != -1) continue;
                    for (size_t m = 0; m < chain.size() && !joined; ++m) {
                        if (group[m] != int(a)) continue;
                        const Z3D_Triangle& ti = tri(chain[i]);
                        const Z3D_Triangle& tm = tri(chain[m]);
                        bool edge = false;
                        for (uint16_t q : ti.points)
                            if (q != p && (q == tm.points[0] || q == tm.points[1] || q == tm.points[2])) edge = true;
                        const uint32_t mi = ti.smoothingGroups, mm = tm.smoothingGroups;
                        if (edge && ((mi & mm) != 0 || (mi == 0 && mm == 0))) {
                            group[i] = int(a);
                            joined = true;
                        }
                    }
                }
            }
            ++a;
        }
        for (size_t i = 0; i < chain.size(); ++i) result[chain[i].e][chain[i].t * 3 + chain[i].k] = uint16_t(group[i]);
    }
    std::vector<uint16_t> flat;
    for (const auto& r : result) flat.insert(flat.end(), r.begin(), r.end());
    return flat;
}

TEST(RebuildVertices, MatchesTheScanningDescription) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        GeometryPtr g = RandomMesh(seed, 8 + seed * 5);
        const std::vector<uint16_t> plain = PlainRegroup(*g);
        ASSERT_TRUE(g->RebuildVertices());
        size_t n = 0;
        uint32_t highest = 0;
        for (const Z3D_GeometryElement& e : g->elements)
            for (const Z3D_Triangle& t : e.triangles)
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(t.vertices[k], plain[n]);
                    EXPECT_EQ(t.normals[k], plain[n]);
                    ASSERT_LT(t.vertices[k], g->lightPoints.size());
                    EXPECT_EQ(g->lightPoints[t.vertices[k]].point, t.points[k]);
                    highest = std::max<uint32_t>(highest, plain[n]);
                    ++n;
                }
        EXPECT_EQ(g->lightPoints.size(), highest + 1u);
        EXPECT_EQ(g->normals.size(), highest + 1u);
        EXPECT_NE(g->mu32_Flags & Z3D_geometric::RebuiltBySmoothing, 0u);
    }
}

// Two triangles of one element sharing an edge (points 0 and 1).
GeometryPtr TwoTriangles(uint32_t maskA, uint32_t maskB) {
    GeometryPtr g = NewGeometry();
    g->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 1}};
    g->uvs = {0, 0, 1, 0, 0, 1, 1, 1};
    g->normals.resize(4);
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    g->AppendTriangle(0, Tri(0, 1, 2, maskA));
    g->AppendTriangle(0, Tri(1, 0, 3, maskB));
    return g;
}

TEST(SmoothingGroups, MasksThatShareABitShareNormalsAndVertices) {
    struct Row {
        uint32_t a, b;
        bool shared;
    } rows[] = {{1, 2, false}, {3, 2, true}, {0, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " and " << row.b);
        GeometryPtr g = TwoTriangles(row.a, row.b);
        ASSERT_TRUE(g->ComputeSmoothFrames());
        const Z3D_Triangle& t0 = g->elements[0].triangles[0];
        const Z3D_Triangle& t1 = g->elements[0].triangles[1];
        EXPECT_EQ(t0.normals[0] == t1.normals[1], row.shared) << "point 0";
        GeometryPtr r = TwoTriangles(row.a, row.b);
        ASSERT_TRUE(r->RebuildVertices());
        const Z3D_Triangle& v0 = r->elements[0].triangles[0];
        const Z3D_Triangle& v1 = r->elements[0].triangles[1];
        // Masks 0 and 0 join in regrouping though they share no bit.
        EXPECT_EQ(v0.vertices[0] == v1.vertices[1], row.shared || row.a == 0) << "point 0";
    }
}

TEST(Normals, EdgeCases) {
    float w[3];
    Z3D_CornerWeights({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, w);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[2], 1.0f);
    const Z3D_Vec3f zero = Z3D_FaceNormal({0, 0, 0}, {0, 0, 0}, {1, 0, 0});
    EXPECT_TRUE(zero.x == 0 && zero.y == 0 && zero.z == 0);
    Z3D_CornerWeights({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, w);
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    EXPECT_FLOAT_EQ(w[1], 0.25f);
    EXPECT_FLOAT_EQ(w[2], 0.25f);

    // Collinear texture coordinates give (1, 0, 0) for both.
    const Z3D_Vec3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const float line[3][2] = {{0, 0}, {1, 1}, {2, 2}};
    Z3D_Vec3f t, b;
    Z3D_TriangleFrame(p, line, t, b);
    EXPECT_TRUE(t.x == 1 && t.y == 0 && t.z == 0);
    EXPECT_TRUE(b.x == 1 && b.y == 0 && b.z == 0);
    const float square[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    Z3D_TriangleFrame(p, square, t, b);
    EXPECT_EQ(t.x, 1.0f);
    EXPECT_EQ(b.y, 1.0f);
    float signed4[4];
    Z3D_TangentWithSign(t, b, {0, 0, 1}, signed4);
    EXPECT_EQ(signed4[3], 1.0f);  // B . (T x N) = -1
}

TEST(Normals, AngleWeightedNormalsAndTheirPostPasses) {
    GeometryPtr g = TwoTriangles(1, 1);
    g->ComputeNormals();
    EXPECT_FLOAT_EQ(g->normals[2].z, 1.0f);
    // The two faces meet at point 0: its normal lies between them.
    EXPECT_GT(g->normals[0].z, 0.5f);
    EXPECT_LT(g->normals[0].z, 1.0f);
    const std::vector<Z3D_Vec3f> before = g->normals;
    g->mu32_Flags = Z3D_geometric::KeepNormals;
    g->normals[0] = {9, 9, 9};
    g->RecomputeNormals();
    EXPECT_EQ(g->normals[0].x, 9.0f);
    // Tangents come with the first texture set; without it, fixed axes.
    g->mu32_Flags = 0;
    EXPECT_EQ(g->GetTangents().size(), g->normals.size());
    g->uvs.clear();
    g->tangents.clear();
    g->BuildTangents();
    EXPECT_EQ(g->tangents[1].x, 1.0f);
    EXPECT_EQ(g->bitangents[1].y, 1.0f);
}

TEST(Normals, BorderFlattening) {
    GeometryPtr g = NewGeometry();
    g->points = {{0, 5, 0}, {10, 5, 0}, {5, 5, 0}};
    g->normals = {{0.5f, 0, 0}, {0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}};
    g->tangents = {{0.2f, 0.1f, 0.5f}, {-0.1f, -0.3f, 0}, {1, 0, 0}};
    g->lightPoints = {{0, 0}, {1, 1}, {2, 2}};
    g->SetBoundingVolume(nullptr);  // the points' box: x 0..10, y 5..5
    g->FlattenBorderNormals();
    // Point 0 is on the X border (and the Y border of a box of no height).
    EXPECT_TRUE(g->normals[0].x == 0 && g->normals[0].y == 0 && g->normals[0].z == 1);
    EXPECT_TRUE(g->tangents[0].x == 1 && g->tangents[0].y == 0 && g->tangents[0].z == 0);
    EXPECT_TRUE(g->tangents[1].x == 0 && g->tangents[1].y == -1);
}

TEST(Normals, OverrideByWeight) {
    struct Row {
        float weight;
        bool perGroup;
        Z3D_Vec3f expected;  // normal 0 after, starting from (1, 0, 0)
    } rows[] = {
        {0.01f, false, {1, 0, 0}},
        {0.99f, false, {0, 0, 1}},
        {0.5f, false, {0.70710677f, 0, 0.70710677f}},
        {0.99f, true, {0, 1, 0}},  // group 0's direction for a triangle of mask 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.weight);
        GeometryPtr g = NewGeometry();
        g->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        g->normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
        g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
        g->AppendTriangle(0, Tri(0, 1, 2, 1));
        float block[100] = {row.weight, 0, 0, 2};
        block[4 + 1] = 3;  // group 0: (0, 3, 0)
        g->normalOverride.resize(400);
        std::memcpy(g->normalOverride.data(), block, 400);
        g->mu32_Flags = row.perGroup ? Z3D_geometric::OverridePerGroup : 0;
        g->ApplyNormalOverride();
        EXPECT_NEAR(g->normals[0].x, row.expected.x, 1e-6f);
        EXPECT_NEAR(g->normals[0].y, row.expected.y, 1e-6f);
        EXPECT_NEAR(g->normals[0].z, row.expected.z, 1e-6f);
    }
}

TEST(UncompressInfo, FromThePointsBoxOrTheDefault) {
    GeometryPtr g = NewGeometry();
    g->vertexUncompressInfo[3] = 7;
    g->ComputeVertexUncompressInfo();
    EXPECT_EQ(g->vertexUncompressInfo[3], 1.0f) << "no points: the default";
    EXPECT_EQ(g->uncompressRadius, 1.0f);
    g->points = {{-2, 0, 0}, {4, 1, 1}};
    g->vertexFormat = 0x800;
    g->ComputeVertexUncompressInfo();
    EXPECT_EQ(g->vertexUncompressInfo[0], 1.0f);
    EXPECT_EQ(g->uncompressRadius, 3.0f);
    uint32_t bits = 0x30800200u;
    float unit;
    std::memcpy(&unit, &bits, 4);
    EXPECT_EQ(g->vertexUncompressInfo[3], 3.0f * unit);
}

// n points along x with one triangle over each three in a row.
GeometryPtr Strip(uint32_t points, float spacing, float height = 1) {
    GeometryPtr g = NewGeometry();
    for (uint32_t i = 0; i < points; ++i) g->points.push_back({float(i / 2) * spacing, float(i % 2) * height, 0});
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (uint16_t i = 0; i + 2u < points; ++i) g->AppendTriangle(0, Tri(i, uint16_t(i + 1), uint16_t(i + 2)));
    return g;
}

TEST(SearchTree, SmallMeshesHaveNoTree) {
    GeometryPtr few = Strip(29, 10);
    few->Finalize(true, false, false);
    EXPECT_EQ(few->searchTree, nullptr);
    GeometryPtr tiny = Strip(40, 0.05f, 0.05f);  // inside a 1 x 1 x 1 box
    Z3D_TriangleTree t;
    t.Build(tiny->NumPoints(), tiny->points.data(), tiny->elements);
    EXPECT_EQ(t.NodeCount(), 0u);
    tiny->Finalize(true, false, false);
    EXPECT_EQ(tiny->searchTree, nullptr) << "a tree without nodes is deleted";
}

TEST(SearchTree, LeavesSplitPast30Triangles) {
    struct Row {
        uint32_t points;
        uint32_t nodes;  // 1: not split
    } rows[] = {{32, 1}, {33, 3}};  // 30 and 31 triangles
    for (const Row& row : rows) {
        SCOPED_TRACE(row.points);
        GeometryPtr g = Strip(row.points, 1.0f);
        Z3D_TriangleTree t;
        t.Build(g->NumPoints(), g->points.data(), g->elements);
        ASSERT_GE(t.NodeCount(), 1u);
        if (row.nodes == 1) {
            EXPECT_EQ(t.NodeCount(), 1u);
            EXPECT_EQ(t.nodes[0].word, 1u << 2) << "a leaf of one entry";
            continue;
        }
        // One long axis: two children first.
        EXPECT_EQ(t.nodes[0].Kind(), 1u);
        EXPECT_EQ(t.nodes[0].word >> 2, 1u);
        size_t covered = 0;
        for (uint32_t i = 1; i < 3; ++i)
            for (const Z3D_TriangleTree::Entry& e : t.nodes[i].entries) covered += e.triangles.size();
        EXPECT_GE(covered, 31u) << "every triangle lies in a child";
        EXPECT_LE(t.nodes[1].quantMin[0], t.nodes[1].quantMax[0]);
    }
}

TEST(SearchTree, AFlatBoxSplitsOnlyXAndY) {
    // A 20 x 20 grid of points at z 0: 361 cells, two triangles each.
    GeometryPtr g = NewGeometry();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) g->points.push_back({float(x), float(y), 0});
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (uint16_t y = 0; y < 19; ++y)
        for (uint16_t x = 0; x < 19; ++x) {
            const uint16_t a = uint16_t(y * 20 + x);
            g->AppendTriangle(0, Tri(a, uint16_t(a + 1), uint16_t(a + 20)));
            g->AppendTriangle(0, Tri(uint16_t(a + 1), uint16_t(a + 21), uint16_t(a + 20)));
        }
    Z3D_TriangleTree t;
    t.Build(g->NumPoints(), g->points.data(), g->elements);
    ASSERT_GT(t.NodeCount(), 5u);
    EXPECT_EQ(t.nodes[0].Kind(), 2u) << "four children";
    for (const Z3D_TriangleTree::Node& n : t.nodes) EXPECT_NE(n.Kind(), 3u);
    // Child 0 takes the lower halves (its bits are set: Y then X), child 3 the upper ones.
    const uint32_t first = t.nodes[0].word >> 2;
    EXPECT_LT(t.nodes[first + 3].quantMax[0], 140);
    EXPECT_GT(t.nodes[first].quantMin[0], 100);
}

TEST(Adjacency, NeighboursAcrossEdgesAndUserRecords) {
    GeometryPtr g = NewGeometry();
    g->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, -1, 0}};
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    g->AppendTriangle(0, Tri(0, 1, 2));
    g->AppendTriangle(0, Tri(1, 0, 3));
    g->AppendTriangle(1, Tri(4, 1, 0));  // a third triangle on edge 0-1
    EXPECT_EQ(g->GetTriangleValueA(0, 0), 0u);
    EXPECT_NE(g->SetTriangleData(1, 0, 7, 8, g.get(), 1, 2, 0.5f), nullptr) << "builds the table";
    ASSERT_NE(g->adjacency, nullptr);
    const Z3D_TriangleLinks& first = g->adjacency->elements[0][0];
    // Edge 0 (points 0 to 1): the later of the two others in chain order.
    EXPECT_EQ(first.neighbour[0], 0);
    EXPECT_EQ(first.neighbourElement[0], 1u);
    EXPECT_EQ(first.neighbour[1], -1);
    EXPECT_EQ(first.neighbourElement[1], 0xFFFFu);
    EXPECT_EQ(first.cleared, 0);
    EXPECT_EQ(g->adjacency->elements[1][0].neighbour[1], 1) << "edge 1-0 of element 1: triangle 1 comes later";
    EXPECT_EQ(g->GetTriangleValueA(1, 0), 7u);
    EXPECT_EQ(g->GetTriangleValueB(1, 0), 8u);
    EXPECT_EQ(g->GetTriangleData(1, 0), g.get());
    EXPECT_EQ(g->GetTriangleData(0, 1), nullptr);
    EXPECT_EQ(g->SetTriangleData(5, 0, 0, 0, nullptr, 0, 0, 0), nullptr);
    g->ClearTriangleData(1, 0);
    EXPECT_EQ(g->GetTriangleValueA(1, 0), 0u);
    NewGeometry()->SetTriangleData(0, 0, 1, 1, nullptr, 0, 0, 0);  // no elements: no table, no crash
}

}  // namespace

namespace {

// The split as first written: every child tests every triangle of its parent
// with the full triangle-box test unless the triangle's box lies inside.
struct PlainSplit {
    const Z3D_TriangleTree& tree;
    const std::vector<Z3D_Vec3f>& points;
    const std::vector<Z3D_GeometryElement>& elements;
    using List = std::vector<Z3D_TriangleTree::Entry>;
    size_t leaves = 0;
    std::vector<float> planes[3];

    void Check(uint32_t node, const List& triangles) {
        const Z3D_TriangleTree::Node& n = tree.nodes[node];
        if (n.Kind() == 0) {
            ++leaves;
            ASSERT_EQ(n.entries.size(), triangles.size()) << "node " << node;
            for (size_t i = 0; i < triangles.size(); ++i) {
                EXPECT_EQ(n.entries[i].element, triangles[i].element);
                EXPECT_EQ(n.entries[i].triangles, triangles[i].triangles) << "node " << node;
            }
            return;
        }
        float lo[3], hi[3], size[3], extent[3];
        for (int a = 0; a < 3; ++a) {
            extent[a] = tree.max[a] - tree.min[a];
            lo[a] = n.quantMin[a] / 255.0f * extent[a] + tree.min[a];
            hi[a] = n.quantMax[a] / 255.0f * extent[a] + tree.min[a];
            size[a] = hi[a] - lo[a];
        }
        const uint32_t axes = Z3D_TriangleTree::SplitAxes(size, extent);
        int order[3], used = 0;
        if (axes & 1) order[used++] = 2;
        if (axes & 2) order[used++] = 1;
        if (axes & 4) order[used++] = 0;
        ASSERT_EQ(1u << n.Kind(), 1u << used);
        const uint32_t first = n.word >> 2;
        for (uint32_t i = 0; i < (1u << used); ++i) {
            float cLo[3] = {lo[0], lo[1], lo[2]}, cHi[3] = {hi[0], hi[1], hi[2]};
            for (int b = 0; b < used; ++b) {
                const int a = order[b];
                const float mid = (lo[a] + hi[a]) / 2;
                (i & (1u << b) ? cHi : cLo)[a] = mid;
                if (i == 0) planes[a].push_back(mid);
            }
            List kept;
            for (const Z3D_TriangleTree::Entry& e : triangles) {
                Z3D_TriangleTree::Entry k;
                k.element = e.element;
                for (uint16_t t : e.triangles) {
                    mth::Vector3 p[3];
                    bool inside = true;
                    for (int c = 0; c < 3; ++c) {
                        const uint16_t q = elements[e.element].triangles[t].points[c];
                        const Z3D_Vec3f v = q < points.size() ? points[q] : Z3D_Vec3f{};
                        p[c] = {v.x, v.y, v.z};
                    }
                    for (int a = 0; a < 3; ++a) {
                        const float c0 = p[0][a], c1 = p[1][a], c2 = p[2][a];
                        if (std::min({c0, c1, c2}) < cLo[a] || std::max({c0, c1, c2}) > cHi[a]) inside = false;
                    }
                    if (inside || mth::MTH_TriangleIntersectsBox(p[0], p[1], p[2], {cLo[0], cLo[1], cLo[2]},
                                                                 {cHi[0], cHi[1], cHi[2]}))
                        k.triangles.push_back(t);
                }
                if (!k.triangles.empty()) kept.push_back(k);
            }
            Check(first + i, kept);
        }
    }
};

}  // namespace

TEST(SearchTree, ChildrenHoldTheTrianglesThePlainSplitGivesThemInItsOrder) {
    std::mt19937 rng(24);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        GeometryPtr g = NewGeometry();
        // Small triangles, half their corners on a grid so that they meet
        // split planes exactly; the long axes vary by round.
        std::uniform_int_distribution<int> cell(0, 64), step(-2, 2);
        std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
        const float stretch[3] = {1.0f + round % 2, 1.0f + round / 2, round == 3 ? 0.1f : 1.0f};
        for (int e = 0; e < 2; ++e) {
            g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
            for (int t = 0; t < 1200; ++t) {
                int base[3] = {cell(rng), cell(rng), cell(rng)};
                for (int k = 0; k < 3; ++k) {
                    float c[3];
                    for (int a = 0; a < 3; ++a)
                        c[a] = (float(base[a] + (k ? step(rng) : 0)) + (t % 2 ? jitter(rng) : 0.0f)) * stretch[a];
                    g->points.push_back({c[0], c[1], c[2]});
                }
                const uint16_t first = uint16_t(g->points.size() - 3);
                // Now and then a corner past the points, read as the origin.
                const uint16_t last = t % 97 == 0 ? uint16_t(60000) : uint16_t(first + 2);
                g->AppendTriangle(uint32_t(e), Tri(first, uint16_t(first + 1), last));
            }
        }
        PlainSplit::List all;
        for (size_t e = 0; e < g->elements.size(); ++e) {
            Z3D_TriangleTree::Entry entry;
            entry.element = uint16_t(e);
            for (size_t i = 0; i < g->elements[e].triangles.size(); ++i) entry.triangles.push_back(uint16_t(i));
            all.push_back(entry);
        }
        // Then again with corners moved onto the planes the first tree split
        // at (most of which the second one splits at too): triangles touching
        // a child's box from outside or ending on it.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            Z3D_TriangleTree t;
            t.Build(g->NumPoints(), g->points.data(), g->elements);
            ASSERT_GT(t.NodeCount(), 9u);
            PlainSplit plain{t, g->points, g->elements, 0, {}};
            plain.Check(0, all);
            EXPECT_GT(plain.leaves, 50u);
            for (size_t i = 0; i < g->points.size(); i += 2) {
                float* c = &g->points[i].x;
                for (int a = 0; a < 3; ++a)
                    for (float plane : plain.planes[a])
                        if (std::fabs(c[a] - plane) < 1.5f) c[a] = plane;
            }
        }
    }
}

// Normals worked out into rows of floats are the vector form's bit for bit:
// blocks of four and a tail, degenerate faces, unused normals, corners past
// the points and normal indices past the normals, NaN points, no points.
TEST(PointNormals, RowsAreTheVectorFormsBitForBit) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    GeometryPtr g = NewGeometry();
    const uint32_t pointCount = 700;
    for (uint32_t i = 0; i < pointCount; ++i)
        g->points.push_back(i % 97 == 0 ? Z3D_Vec3f{std::nanf(""), 0, 1} : Z3D_Vec3f{any(rng), any(rng), any(rng)});
    g->normals.resize(1003);
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (int t = 0; t < 2000; ++t) {
        Z3D_Triangle tri = Tri(uint16_t(rng() % 720), uint16_t(rng() % 720), uint16_t(rng() % 720));
        if (t % 13 == 0) tri.points[2] = tri.points[1];  // no area
        for (uint16_t& n : tri.normals) n = uint16_t(rng() % 1010);
        g->AppendTriangle(0, tri);
    }
    std::vector<float> rows(g->normals.size() * 3);
    auto same = [&](const std::vector<Z3D_Vec3f>& want) {
        for (size_t i = 0; i < want.size(); ++i) {
            const float w[3] = {want[i].x, want[i].y, want[i].z};
            ASSERT_EQ(std::memcmp(w, &rows[i * 3], sizeof w), 0) << "normal " << i;
        }
    };
    std::vector<float> flat;
    for (const Z3D_Vec3f& p : g->points) flat.insert(flat.end(), {p.x, p.y, p.z});
    std::vector<Z3D_Vec3f> want;
    g->ComputeNormalsFrom(g->points, want);
    g->ComputeNormalsFrom(flat.data(), pointCount, rows.data());
    same(want);
    g->ComputeNormalsFrom(std::vector<Z3D_Vec3f>(pointCount), want);
    g->ComputeNormalsFrom(nullptr, pointCount, rows.data());
    same(want);
}
