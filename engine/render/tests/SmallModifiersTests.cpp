/*
 * Runs the small geometry modifiers on a single triangle and reads the result from the modifier
 * input that they share. The fixture attaches the geometry to an object; Run restarts the input
 * from the geometry and applies the modifiers in the order they were appended. The fur test
 * instead loads its modifier from bytes and applies it directly at several distances.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "render/visuals/FfdModifier.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/SmallModifiers.h"
#include "testing/BigFileBuilder.h"
#include "testing/RendererTestKit.h"

namespace {

// The bits of a float as a word, so that floats and integers go through the same byte-order
// writer.
uint32_t F(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// One triangle in the z = 0 plane whose normals start wrong.
class SmallModifiers : public ::testing::Test {
protected:
    // The stored normal points along x while the triangle faces z, so a recomputed normal cannot
    // be mistaken for the stored one. Corner 0 keeps its default index.
    void SetUp() override {
        g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        g->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        g->normals = {{1, 0, 0}};
        g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
        Z3D_Triangle t;
        t.points[1] = 1;
        t.points[2] = 2;
        g->AppendTriangle(0, t);
        object.SetGeometry(g);
    }
    void TearDown() override {
        object.SetGeometry(nullptr);
        g->Release();
    }
    // Begin drops what an earlier run left. The returned input is one shared object, so a later
    // Run changes what an earlier reference shows.
    Z3D_ModifierInput& Run() {
        Z3D_GetModifierInput().Begin(*g);
        g->ApplyModifiers(&object, &object.worldMatrix);
        return Z3D_GetModifierInput();
    }

    qeltest::PublishedRenderer published;
    Z3D_geometric* g = nullptr;
    Z3D_GeometricObject object;
};

TEST_F(SmallModifiers, RecomputeNormalsFollowsThePointsBeforeIt) {
    // An FFD first squashes the triangle onto x = 0.5 ... the normals come
    // from what it leaves.
    auto* ffd = new Z3D_FFDModifier;
    ffd->origin = {-1, -1, -1};
    // The box from -1 to 2 encloses the triangle. With two control points per axis the deformation
    // is linear, so swapping y and z at the corners swaps them throughout: (0, 1, 0) goes to (0,
    // 0, 1).
    ffd->endPoint = {2, 2, 2};
    ffd->nx = ffd->ny = ffd->nz = 2;
    ffd->BuildRegularLattice();
    for (uint32_t j = 0; j < 2; ++j)
        for (uint32_t k = 0; k < 2; ++k) {
            // Swap y and z of the lattice: the plane z = 0 becomes y = 0.
            for (uint32_t i = 0; i < 2; ++i) std::swap(ffd->ControlPoint(i, j, k).y, ffd->ControlPoint(i, j, k).z);
        }
    g->AppendModifier(ffd);
    // Appended after the FFD on purpose: run before it, the normal would still be z and the y
    // tested below would be 0.
    g->AppendModifier(Z3D_RecomputeNormalsModifier().Create(g));
    Z3D_ModifierInput& in = Run();
    ASSERT_EQ(in.normalCount, 1u);
    // The sign depends on the winding, so the absolute value is compared.
    EXPECT_NEAR(std::fabs(in.normals[1]), 1.0f, 1e-5f) << "the squashed triangle faces y";
    EXPECT_NE(in.flags & Z3D_ModifierInput::NormalsChanged, 0u);
    EXPECT_EQ(g->normals[0].x, 1.0f) << "the geometry's own normals stay";
}

TEST_F(SmallModifiers, VerticesAttachesAnOverrideThatCannotGrowThePointCount) {
    g->AppendModifier(Z3D_VerticesModifier().Create(g));
    Z3D_ModifierInput& in = Run();
    auto* o = static_cast<Z3D_VertexOverride*>(object.FindAttachment(Z3D_ObjectModifier::KindVertexOverride));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->points, &g->points);
    EXPECT_EQ(in.pointCount, 3u);
    // An override stamped like the modifier keeps what its owner gave it.
    o->stamp = 1;
    uint32_t more = 10;
    // The override holds a pointer to the count, so the variable has to live through the Run. The
    // input takes the smaller number: 10 against 3 points gives 3, 2 gives 2.
    o->count = &more;
    EXPECT_EQ(Run().pointCount, 3u) << "a larger count leaves the point count";
    uint32_t fewer = 2;
    o->count = &fewer;
    EXPECT_EQ(Run().pointCount, 2u);
    EXPECT_EQ(Z3D_VerticesModifier().Apply(nullptr, nullptr), nullptr) << "no object, nothing";
}

TEST_F(SmallModifiers, VertexGizmosCaptureTheirObjectsDraw) {
    auto* gizmos = static_cast<Z3D_VertexGizmosModifier*>(Z3D_VertexGizmosModifier().Create(g));
    g->AppendModifier(gizmos);
    Run();  // no capture record: nothing
    gizmos->captures.push_back({});
    gizmos->captures[0].object = &object;
    mth::Matrix4 m = mth::Matrix4::Identity();
    m.SetTranslation({4, 5, 6});
    object.SetMatrix(m);
    Run();
    const Z3D_VertexCapture& c = gizmos->captures[0];
    ASSERT_EQ(c.pointCount, 3u);
    EXPECT_EQ(c.points[1].x, 1.0f);
    ASSERT_EQ(c.pointNormals.size(), 3u);
    // Point normals come from the triangle's shape and face z, while the face normal below is the
    // stored one along x.
    EXPECT_FLOAT_EQ(c.pointNormals[2].z, 1.0f);
    EXPECT_EQ(c.normals[0].x, 1.0f);
    EXPECT_EQ(c.matrix.m[3][1], 5.0f);
}

TEST_F(SmallModifiers, FurShellsFadeWithDistance) {
    for (bool big : {false, true}) {
        qeltest::Bytes b;
        // The last two floats are the fade's start and end, 10 and 20.
        for (uint32_t w : {1u, 0u, 8u, F(2.0f), F(7.0f), F(8.0f), F(10.0f), F(20.0f)}) qeltest::AppendU32(b, w, big);
        MemoryStream stream(b.data(), uint32_t(b.size()));
        StreamReader reader(&stream, big);
        std::unique_ptr<Z3D_GeometryModifier, void (*)(Z3D_GeometryModifier*)> m(
            Z3D_FurModifier().Load(reader, nullptr), [](Z3D_GeometryModifier* p) { p->Destroy(); });
        ASSERT_NE(m, nullptr);
        auto* fur = static_cast<Z3D_FurModifier*>(m.get());
        EXPECT_EQ(reader.GetPosition(), b.size());
        EXPECT_EQ(fur->shellCount, 8u);
        EXPECT_EQ(fur->fadeEnd, 20.0f);
        EXPECT_EQ(fur->unused[1], 8.0f);
        // The modifier was loaded on its own, so it gets its owner by hand. Without a bounding
        // volume the distance in each row is the translation's.
        fur->owner = g;
        g->SetBoundingVolume(nullptr);
        struct Row {
            float z;  // the object's distance from the camera at the origin
            uint32_t shells;
        } rows[] = {{5, 8}, {15, 4}, {19.9f, 1}, {20, 0}, {40, 0}};
        for (const Row& row : rows) {
            SCOPED_TRACE(row.z);
            mth::Matrix4 at = mth::Matrix4::Identity();
            at.SetTranslation({0, 0, row.z});
            fur->Apply(&object, &at);
            EXPECT_EQ(fur->lastShellCount, row.shells);
            EXPECT_EQ(Z3D_GetModifierInput().furShellCount, row.shells);
        }
        EXPECT_FLOAT_EQ(Z3D_GetModifierInput().furShellLength, 0.02f);
        // A start of 0 turns the fade off, so even 1000, far past the end of 20, keeps the full
        // count.
        fur->fadeStart = 0;
        mth::Matrix4 far = mth::Matrix4::Identity();
        far.SetTranslation({0, 0, 1000});
        fur->Apply(&object, &far);
        EXPECT_EQ(fur->lastShellCount, 8u) << "no fade start: the full count";
    }
}

}  // namespace
