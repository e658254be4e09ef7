// The bounding-volume, occluder and camera types: their bodies read from
// records written field by field (both byte orders, cut records), the
// occluder's polygon and its filing with the visibility manager across a
// sector hand-over, and the camera's matrices from a turned owner.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "modifiers/visual/CameraModifier.h"
#include "modifiers/visual/GraphicBV.h"
#include "modifiers/visual/OccluderModifier.h"
#include "modifiers/visual/ViewportRatio.h"
#include "render/visibility/VisibilityManager.h"
#include "testing/BigFileBuilder.h"
#include "world/Object.h"

namespace {

using mth::Vector3;

struct Reader {
    explicit Reader(const qeltest::Bytes& b, bool big) : bytes(b), stream(bytes.data(), uint32_t(bytes.size())), r(&stream, big) {}
    qeltest::Bytes bytes;
    MemoryStream stream;
    StreamReader r;
};

qeltest::Bytes Cut(qeltest::Bytes b, size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

TEST(GraphicBV, BodiesGiveTheirVolumeOrKeepTheDefaultBox) {
    struct Case {
        const char* what;
        uint32_t kind;
        bool big;
        size_t drop;
        bool loads;
    } cases[] = {
        {"a sphere", 0, false, 0, true},          {"a sphere, big-endian", 0, true, 0, true},
        {"a box by centre and half", 1, false, 0, true}, {"a box, big-endian", 1, true, 0, true},
        {"another kind keeps the default", 7, false, 0, true}, {"a sphere without its radius", 0, false, 4, false},
        {"a box without its half vector", 1, false, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qeltest::ResourceBuilder b(c.big);
        b.F32(-0.5f).U32(c.kind);
        if (c.kind == 0) b.U32(1).F32(1).F32(2).F32(3).F32(4);
        if (c.kind == 1) b.U32(1).F32(1).F32(2).F32(3).F32(0.5f).F32(1).F32(2);
        Reader in(Cut(b.Payload(), c.drop), c.big);
        GraphicBVMdf proto;
        auto* m = static_cast<GraphicBVMdf*>(proto.NewInstance(nullptr, nullptr));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GBV_ReadBody(*m, in.r), c.loads);
        if (c.loads) {
            EXPECT_EQ(m->timeThreshold, -0.5f) << "stored as read";
            const mth::Box box = m->Box();
            if (c.kind == 0) {
                ASSERT_EQ(m->GetBoundingVolume()->Type(), uint32_t(BV_TypeSphere));
                EXPECT_EQ(box.minimum.x, -3.0f);
                EXPECT_EQ(box.maximum.z, 7.0f);
            } else if (c.kind == 1) {
                ASSERT_EQ(m->GetBoundingVolume()->Type(), uint32_t(BV_TypeOOBox));
                EXPECT_EQ(box.minimum.x, 0.5f);
                EXPECT_EQ(box.minimum.y, 1.0f);
                EXPECT_EQ(box.maximum.z, 5.0f);
            } else {
                EXPECT_EQ(box.minimum.x, -1.0f);
                EXPECT_EQ(box.maximum.z, 1.0f);
            }
        }
        delete m;
    }
}

TEST(GraphicBV, CornersPointsThresholdAndCopies) {
    OBJ* o = OBJ_Create();
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    o->Current().position = {10, 0, 0};
    GraphicBVMdf proto;
    auto* m = static_cast<GraphicBVMdf*>(proto.NewInstance(o, nullptr));
    ASSERT_NE(m, nullptr);
    // The default box (-1..1) placed at the owner.
    EXPECT_TRUE(m->IsPointInside({10.5f, 0.9f, -0.9f}));
    EXPECT_FALSE(m->IsPointInside({0.5f, 0, 0})) << "the owner's place counts";
    m->SetCorner(true, {3, 1, 1});
    EXPECT_TRUE(m->IsPointInside({12.5f, 0, 0}));
    const mth::Box b = m->Box();
    EXPECT_EQ((b.minimum.x + b.maximum.x) * 0.5f, 1.0f) << "the corners' midpoint";
    AABox world;
    ASSERT_TRUE(m->GetWorldBoundingVolume(&world, 0));
    EXPECT_EQ(world.minimum.x, 9.0f);
    EXPECT_EQ(world.maximum.x, 13.0f);
    EXPECT_FALSE(m->GetWorldBoundingVolume(&world, 1)) << "a flag asks for none";
    // Never drawn: its construction time counts, so it starts visible
    // within its threshold; a negative threshold sees it only when equal.
    m->timeThreshold = 5.0f;
    EXPECT_TRUE(m->IsVisible());
    m->visual.lastRenderTime = 100.0f;  // a time ahead of the renderer's clock
    m->timeThreshold = -100.0f;
    EXPECT_TRUE(m->IsVisible()) << "time invisible -100 equals the threshold";
    m->timeThreshold = -101.0f;
    EXPECT_FALSE(m->IsVisible());
    auto* copy = static_cast<GraphicBVMdf*>(m->Clone(o, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->timeThreshold, GraphicBVMdf::DefaultThreshold) << "a copy keeps its own default";
    EXPECT_NE(copy->GetBoundingVolume(), m->GetBoundingVolume());
    EXPECT_EQ(copy->Box().maximum.x, 3.0f);
    // Viewport ratios: no owner or a bad viewport answer the fixed values.
    uint8_t ratio = 9;
    float distance = 0;
    const mth::Box box = m->Box();
    EXPECT_FALSE(ENG_GetViewportRatio(-1, m, &box, &ratio, &distance));
    EXPECT_EQ(ratio, 0u);
    EXPECT_EQ(distance, ENG_NoViewportDistance);
    EXPECT_FALSE(ENG_GetViewportRatio(0, nullptr, &box, &ratio, &distance));
    delete copy;
    delete m;
    OBJ_Destroy(o, false, true);
}

qeltest::Bytes OccluderBody(uint32_t version, bool big, uint8_t stored, uint32_t written) {
    qeltest::ResourceBuilder b(big);
    if (version < 2) {
        for (float f : {-1.f, -1.f, -1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) b.F32(f);
        b.U32(0);
        return b.Payload();
    }
    b.U8(stored);
    for (uint32_t i = 0; i < written; ++i) b.F32(float(i)).F32(0).F32(float(i % 2) + 1.0f);
    return b.Payload();
}

TEST(Occluder, BodiesByVersionWithTheirVertices) {
    struct Case {
        const char* what;
        uint32_t version;
        bool big;
        uint8_t stored;
        uint32_t written;
        bool loads;
        size_t vertices;
    } cases[] = {
        {"version 1: a box that is not kept", 1, false, 0, 0, true, 0},
        {"version 2, four vertices", 2, false, 4, 4, true, 4},
        {"version 2, big-endian", 2, true, 4, 4, true, 4},
        {"more than scripts may set", 2, false, 12, 12, true, 12},
        {"a count past the data", 2, false, 200, 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader in(OccluderBody(c.version, c.big, c.stored, c.written), c.big);
        OCC_Occluder m;
        EXPECT_EQ(OCC_ReadBody(m, in.r, c.version), c.loads);
        if (!c.loads) continue;
        ASSERT_EQ(m.vertices.size(), c.vertices);
        if (c.vertices) {
            EXPECT_EQ(m.vertices[3].x, 3.0f);
            EXPECT_EQ(m.vertices[1].z, 2.0f);
        }
    }
    Reader cut(Cut(OccluderBody(1, false, 0, 0), 2), false);
    OCC_Occluder m;
    EXPECT_FALSE(OCC_ReadBody(m, cut.r, 1)) << "a box cut short";
}

TEST(Occluder, VertexCountsAndThePolygon) {
    OCC_Occluder m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0.5f, 0, 2}, {0.5f, 0, 3}};
    m.SetVertexCount(4);
    ASSERT_EQ(m.vertices.size(), 4u) << "the first four are kept";
    EXPECT_EQ(m.vertices[3].z, 1.0f);
    m.SetVertexCount(2);
    EXPECT_EQ(m.vertices.size(), 3u);
    m.SetVertexCount(50);
    ASSERT_EQ(m.vertices.size(), 10u);
    EXPECT_EQ(m.vertices[9].x, 0.0f) << "added vertices are zero";
    m.SetVertex(10, {5, 5, 5});
    m.SetVertex(-1, {5, 5, 5});
    for (const Vector3& v : m.vertices) EXPECT_NE(v.x, 5.0f) << "indices outside the table are ignored";
    // Two points within the weld tolerance count once.
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}, {0.00005f, 0, 0}};
    m.UpdateWorldShape();
    EXPECT_EQ(m.worldPoints.size(), 4u);
    ASSERT_NE(m.volume, nullptr);
    mth::Box b;
    m.volume->GetBox(b);
    EXPECT_EQ(b.maximum.x, 2.0f);
    EXPECT_EQ(b.maximum.z, 2.0f);
}

TEST(Occluder, TheManagerFilesItAgainAfterASectorHandOver) {
    Z3D_VisibilityManager vm;
    Z3D_SectorDesc s;
    s.number = 1;
    s.mask = 1;
    s.flags = Z3D_VisibilityManager::HandedOcclusionFlag;
    s.box = mth::Box::FromMinMax({-10, -10, -10}, {10, 10, 10});
    vm.ClearSectors();
    vm.AddSector(s);
    vm.SectorsHandedOver();
    const Z3D_VisibilityLayer* layer = vm.cull.Layer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->Sector(1), nullptr);
    EXPECT_EQ(layer->Sector(1)->occlusion, 1u) << "flag 0x20 switches occlusion on";
    const float points[12] = {-1, 0, 0, 1, 0, 0, 1, 0, 2, -1, 0, 2};
    const uint16_t sectors[1] = {1};
    Z3D_OccluderDesc d;
    d.points = points;
    d.pointCount = 4;
    d.sectors = sectors;
    d.sectorCount = 1;
    Z3D_Occluder* handle = nullptr;
    ASSERT_NE(vm.AddOccluder(0, d, &handle), nullptr);
    EXPECT_NE(handle, nullptr);
    ASSERT_NE(vm.AddOccluder(0, d, &handle), nullptr);
    EXPECT_EQ(layer->Occluders().Count(), 1u) << "filed again, the earlier polygon goes";
    // The hand-over empties the layer; the occluder comes back with its sectors.
    vm.ClearSectors();
    EXPECT_EQ(handle, nullptr);
    vm.AddSector(s);
    vm.SectorsHandedOver();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(layer->Occluders().Count(), 1u);
    const auto* simple = static_cast<const Z3D_SimpleSector*>(layer->Sector(1));
    EXPECT_EQ(simple->cell.occluders.Count(), 1u);
    vm.RemoveOccluder(0, &handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(layer->Occluders().Count(), 0u);
    vm.ClearSectors();
    vm.AddSector(s);
    vm.SectorsHandedOver();
    EXPECT_EQ(layer->Occluders().Count(), 0u) << "a removed occluder is forgotten";
    // The least form keeps none.
    Z3D_SectorVisibility least;
    Z3D_Occluder* none = reinterpret_cast<Z3D_Occluder*>(&least);
    EXPECT_EQ(least.AddOccluder(0, d, &none), nullptr);
    EXPECT_EQ(none, nullptr);
}

TEST(Camera, FieldsOfViewAreClampedAndTheMatricesFollowTheOwner) {
    struct Case {
        float stored, kept;
    } cases[] = {{3.0f, 2.8f}, {0.01f, 0.05f}, {1.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 2.8f}};
    for (bool big : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.stored);
            qeltest::ResourceBuilder b(big);
            b.U32(7).F32(c.stored).F32(0.25f).U32(9);
            Reader in(b.Payload(), big);
            CAM_Camera m;
            ASSERT_TRUE(CAM_ReadBody(m, in.r));
            EXPECT_EQ(m.fieldOfView, c.kept);
            EXPECT_EQ(m.value1, 7u);
            EXPECT_EQ(m.value2, 0.25f);
            EXPECT_EQ(m.value3, 9u);
        }
    qeltest::ResourceBuilder b;
    b.U32(7).F32(1).F32(0.25f);
    Reader in(b.Payload(), false);
    CAM_Camera cut;
    EXPECT_FALSE(CAM_ReadBody(cut, in.r)) << "the fourth value missing";

    OBJ* o = OBJ_Create();
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    // Turned 90 degrees about z: X becomes (0, 1, 0), Y (-1, 0, 0).
    mth::Transform t = o->Current();
    const float rows[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) t.rotation.m[r][k] = t.scaled.m[r][k] = rows[r][k];
    t.position = {1, 2, 3};
    OBJ_SetMatrix(o, t, true, true);
    CAM_Camera proto;
    auto* cam = static_cast<CAM_Camera*>(proto.NewInstance(o, nullptr));
    cam->fieldOfView = 9.0f;
    cam->Apply();
    EXPECT_EQ(cam->cameraMatrix.Row(0).y, 1.0f) << "the owner's turned X axis";
    EXPECT_EQ(cam->cameraMatrix.Row(1).z, -1.0f) << "the negated Z axis";
    EXPECT_EQ(cam->cameraMatrix.Row(2).x, -1.0f) << "the owner's Y axis";
    EXPECT_EQ(cam->cameraMatrix.Translation().z, 3.0f);
    mth::Matrix4 product;
    mth::MTH_Matrix4Mul(product, cam->cameraMatrix, cam->viewMatrix);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(product.m[r][k], r == k ? 1.0f : 0.0f, 1e-5f);
    auto* copy = static_cast<CAM_Camera*>(cam->Clone(o, 0, nullptr));
    EXPECT_EQ(copy->fieldOfView, 2.8f) << "clamped again when copied";
    delete copy;
    delete cam;
    OBJ_Destroy(o, false, true);
}

}  // namespace
