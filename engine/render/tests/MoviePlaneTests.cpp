/*
 * Checks the plate a movie is shown on, from its raw geometry up to the scene object that owns it.
 * Z3D_BuildMoviePlate fills points, coordinates and faces; the geometry draws nothing itself but
 * hands the render context to a callback; the plane builds such a geometry from a size and carries
 * the callback over when the size changes. The last part reads planes from hand-made byte streams,
 * with either a size or a geometry key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ModifierTestKit.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MoviePlane.h"

namespace {

// A modifier that only asks for stream bits.
class NeedsStreams final : public modkit::HandModifier {
public:
    // This bit is not part of 0x803, so it shows in the vertex format only if the modifier was
    // really asked.
    uint32_t GetRequirements() const override { return 0x100000; }
};

struct Call {
    void* user;
    void* argument;
};
// The callback is a plain function pointer, so its calls are gathered in a global. Whoever counts
// them must clear it first.
std::vector<Call> g_calls;
void Record(void* user, void* argument) { g_calls.push_back({user, argument}); }

// The plate is centred on x and y but stands on z = 0. With width 4, height 3 and depth 0.5, point
// 5 has k = 1, j = 0, i = 1 and so lies at (2, -0.25, 3).
TEST(MoviePlateGeometry, CornersCoordinatesAndFacesFollowTheTable) {
    Z3D_MoviePlaneGeometry g;
    Z3D_BuildMoviePlate(g, 4.0f, 3.0f, 0.5f);
    ASSERT_EQ(g.NumPoints(), 8u);
    ASSERT_EQ(g.NumUVs(), 12u);
    EXPECT_TRUE(g.normals.empty());
    EXPECT_TRUE(g.colorLayers.layers.empty());
    EXPECT_EQ(g.searchTree, nullptr);
    // Point 4k + 2j + i.
    const float expect[8][3] = {{-2, -0.25f, 0}, {2, -0.25f, 0}, {-2, 0.25f, 0}, {2, 0.25f, 0},
                                {-2, -0.25f, 3}, {2, -0.25f, 3}, {-2, 0.25f, 3}, {2, 0.25f, 3}};
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(g.points[p].x, expect[p][0]) << p;
        EXPECT_EQ(g.points[p].y, expect[p][1]) << p;
        EXPECT_EQ(g.points[p].z, expect[p][2]) << p;
    }
    // The twelve coordinate pairs are the four corners of the unit square, three times over. Pair
    // 6, for example, has u = 6 & 1 = 0 and v = (6 & 3) >> 1 = 1.
    for (int t = 0; t < 12; ++t) {
        EXPECT_EQ(g.uvs[2 * t], float(t & 1)) << t;
        EXPECT_EQ(g.uvs[2 * t + 1], float((t & 3) >> 1)) << t;
    }
    ASSERT_EQ(g.elements.size(), 1u);
    const Z3D_GeometryElement& e = g.elements[0];
    EXPECT_EQ(e.material, 0);
    EXPECT_EQ(e.secondaryMaterial, 0xFFFF);
    ASSERT_EQ(e.TriangleCount(), 12u);
    // Each row is one triangle, three point indices followed by three coordinate indices, and two
    // rows in turn make one face.
    const uint16_t rows[12][6] = {{0, 2, 3, 9, 11, 10}, {3, 1, 0, 10, 8, 9}, {4, 5, 7, 8, 9, 11}, {7, 6, 4, 11, 10, 8},
                                  {0, 1, 5, 4, 5, 7},   {5, 4, 0, 7, 6, 4},  {1, 3, 7, 0, 1, 3},   {7, 5, 1, 3, 2, 0},
                                  {3, 2, 6, 4, 5, 7},   {6, 7, 3, 7, 6, 4},  {2, 0, 4, 0, 1, 3},   {4, 6, 2, 3, 2, 0}};
    for (int t = 0; t < 12; ++t)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(e.triangles[t].points[c], rows[t][c]) << t;
            EXPECT_EQ(e.triangles[t].uvs[c], rows[t][3 + c]) << t;
            // The geometry has no normals, so these indices just stay 0.
            EXPECT_EQ(e.triangles[t].normals[c], 0) << t;
        }
    // The front face (y = -d/2) reads u along +x, the back (y = +d/2) along -x.
    auto uOf = [&](int t, int c) { return g.uvs[2 * e.triangles[t].uvs[c]]; };
    auto xOf = [&](int t, int c) { return g.points[e.triangles[t].points[c]].x; };
    // Triangles 4 and 5 are the front, 8 and 9 the back. Point 0 at x = -2 gives u = -2 / 4 + 0.5
    // = 0 on the front; point 3 at x = 2 gives 0 on the back, so the picture is not mirrored from
    // either side.
    for (int t : {4, 5, 8, 9})
        for (int c = 0; c < 3; ++c) {
            const float sign = t < 8 ? 1.0f : -1.0f;
            EXPECT_EQ(uOf(t, c), (sign * xOf(t, c) / 4.0f) + 0.5f) << t << " " << c;
        }
}

TEST(MoviePlateGeometry, FormatIs0x803AndTheModifiersOnlyAndTheOwnerDraws) {
    auto* g = new Z3D_MoviePlaneGeometry;
    EXPECT_EQ(g->kind, 15);
    g->colorLayers.layers.resize(1);  // the geometry's own stream checks are not made
    g->AppendModifier(new NeedsStreams);
    g->Rebuild();
    EXPECT_EQ(g->vertexFormat, 0x803u | 0x100000u);
    EXPECT_EQ(g->staticFlag, 0u);
    g_calls.clear();
    g->Render(nullptr);  // no callback: nothing happens
    int user = 0, argument = 0;
    g->SetDrawCallback(&Record, &user);
    // The context is only the address of an int. That works because Render passes the pointer on
    // and Record stores it without reading through it.
    g->Render(reinterpret_cast<Z3D_RenderContext*>(&argument));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].user, &user);
    EXPECT_EQ(g_calls[0].argument, &argument);
    g->Release();
}

TEST(MoviePlane, SizeBuildsOnceKeepsTheCallbackAndRefusesNonPositiveSizes) {
    Z3D_MoviePlane plane;
    EXPECT_EQ(plane.flags, 0x1000000u);
    EXPECT_NE(plane.stateFlags & 0x40000u, 0u);
    float w = 0, h = 0;
    ASSERT_TRUE(plane.GetSize(w, h));
    EXPECT_EQ(w, 2.0f);
    EXPECT_EQ(h, 2.0f);
    auto* first = static_cast<Z3D_MoviePlaneGeometry*>(plane.GetGeometry());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(plane.inner->drawn, first);
    // The plane shares the geometry's bounding volume by pointer, so the two must change together.
    EXPECT_EQ(plane.boundingVolume, first->boundingVolume);
    int user = 0;
    first->SetDrawCallback(&Record, &user);

    // A zero, a negative and an unchanged size must all leave the geometry in place. Comparing the
    // pointer proves that nothing was rebuilt.
    plane.SetSize(0, 5);
    plane.SetSize(5, -1);
    plane.SetSize(2, 2);  // the same size again
    EXPECT_EQ(plane.GetGeometry(), first);
    ASSERT_TRUE(plane.GetSize(w, h));
    EXPECT_EQ(w, 2.0f);

    plane.SetSize(8, 2);
    auto* second = static_cast<Z3D_MoviePlaneGeometry*>(plane.GetGeometry());
    ASSERT_NE(second, nullptr);
    // 8 / 2 = 4 is the aspect, and half of 8 is the x of point 1. The y of point 2 is half the
    // depth, so the plane builds its plates 0.01 thick.
    EXPECT_EQ(plane.aspect, 4.0f);
    EXPECT_EQ(second->points[1].x, 4.0f);
    EXPECT_EQ(second->points[4].z, 2.0f);
    EXPECT_FLOAT_EQ(second->points[2].y, 0.005f);
    Z3D_MoviePlaneGeometry::DrawCallback c = nullptr;
    void* data = nullptr;
    second->GetDrawCallback(c, data);
    // The callback was set on the first geometry only, so finding it here shows that SetSize moved
    // it across.
    EXPECT_EQ(c, &Record);
    EXPECT_EQ(data, &user);
}

// The stored word, a key and, without one, the plate's size.
std::vector<uint8_t> Stored(uint32_t word, uint32_t key, float w, float h) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        // Lowest byte first, to match the readers below, which are opened with big-endian off.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto f32 = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    u32(word);
    u32(key);
    // A zero key means that the size follows, 16 bytes in all; any other key ends the record after
    // 8.
    if (!key) {
        f32(w);
        f32(h);
    }
    return b;
}

TEST(MoviePlane, ReadTakesAPlateSizeOrAStoredGeometry) {
    {
        std::vector<uint8_t> b = Stored(0x1234, 0, 3, 1.5f);
        MemoryStream s(b.data(), uint32_t(b.size()));
        StreamReader r(&s, false);
        Z3D_MoviePlane plane;
        ASSERT_TRUE(plane.Read(r, nullptr));
        EXPECT_EQ(plane.storedWord, 0x1234u);
        EXPECT_EQ(plane.storedWordCopy, 0x1234u);
        float w = 0, h = 0;
        ASSERT_TRUE(plane.GetSize(w, h));
        EXPECT_EQ(w, 3.0f);
        EXPECT_EQ(h, 1.5f);
    }
    {  // no loader published: the request goes nowhere, the plane owns nothing
        std::vector<uint8_t> b = Stored(7, 0xABCD0001u, 0, 0);
        MemoryStream s(b.data(), uint32_t(b.size()));
        StreamReader r(&s, false);
        Z3D_MoviePlane plane;
        ASSERT_TRUE(plane.Read(r, nullptr));
        EXPECT_EQ(plane.ownGeometry, 0u);
        // Starting from 9 shows that a failing GetSize still writes zeros to both outputs.
        float w = 9, h = 9;
        EXPECT_FALSE(plane.GetSize(w, h));
        EXPECT_EQ(w, 0.0f);
        EXPECT_EQ(h, 0.0f);
    }
    {  // cut short
        std::vector<uint8_t> b = Stored(7, 0, 1, 1);
        // Ten bytes hold the word, the key and only half of the width.
        b.resize(10);
        MemoryStream s(b.data(), uint32_t(b.size()));
        StreamReader r(&s, false);
        Z3D_MoviePlane plane;
        EXPECT_FALSE(plane.Read(r, nullptr));
    }
}

}  // namespace
