// The bounding-volume, occluder and camera types: their bodies read from
// records written field by field (both byte orders, cut records), the
// occluder's polygon and its filing with the visibility manager across a
// sector hand-over, and the camera's matrices from a turned owner.

#include <gtest/gtest.h>

#include <algorithm>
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

// Members are initialised in the order they are declared, and stream takes bytes.data() while r
// takes the address of stream. Reordering them would hand over pointers to members not yet built,
// and a member-wise copy of a Reader could still refer to the first one.
struct Reader {
    explicit Reader(const qeltest::Bytes& b, bool big) : bytes(b), stream(bytes.data(), uint32_t(bytes.size())), r(&stream, big) {}
    qeltest::Bytes bytes;
    MemoryStream stream;
    StreamReader r;
};

// Drops bytes from the end, so the last field written is the first to suffer. drop must not exceed
// the size: the subtraction is unsigned and would wrap to a huge length.
qeltest::Bytes Cut(qeltest::Bytes b, size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

// Runs one record per case through GBV_ReadBody on a fresh instance. Volume contents are compared
// only where the read succeeds, so a failing case makes no promise about what the component holds.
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
        // Threshold and kind lead the record. Kind 7 gets nothing after them, so its whole body is
        // 8 bytes and must still load.
        b.F32(-0.5f).U32(c.kind);
        // Centre (1, 2, 3) with radius 4: the box runs from 1 - 4 = -3 in x up to 3 + 4 = 7 in z.
        if (c.kind == 0) b.U32(1).F32(1).F32(2).F32(3).F32(4);
        // Centre (1, 2, 3) with half vector (0.5, 1, 2): the minimum is 0.5 in x and 1 in y, the
        // maximum 3 + 2 = 5 in z. Unequal halves make swapped axes show.
        if (c.kind == 1) b.U32(1).F32(1).F32(2).F32(3).F32(0.5f).F32(1).F32(2);
        // The cut is taken from the end: 4 bytes remove the sphere's radius, 8 bytes the last two
        // floats of the box's half vector.
        Reader in(Cut(b.Payload(), c.drop), c.big);
        GraphicBVMdf proto;
        auto* m = static_cast<GraphicBVMdf*>(proto.NewInstance(nullptr, nullptr));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GBV_ReadBody(*m, in.r), c.loads);
        if (c.loads) {
            EXPECT_EQ(m->timeThreshold, -0.5f) << "stored as read";
            const mth::Box box = m->Box();
            if (c.kind == 0) {
                // The type is asserted before the numbers, because the default box would also
                // answer Box() if the sphere had not been taken over.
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

// Follows one component through point tests, a moved corner, visibility by time and cloning. The
// steps build on each other: the corner set early is the one the clone is checked for later.
TEST(GraphicBV, CornersPointsThresholdAndCopies) {
    OBJ* o = OBJ_Create();
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    // An owner away from the origin keeps local and world coordinates apart: the default box
    // covers x from 9 to 11 in the world.
    o->Current().position = {10, 0, 0};
    GraphicBVMdf proto;
    auto* m = static_cast<GraphicBVMdf*>(proto.NewInstance(o, nullptr));
    ASSERT_NE(m, nullptr);
    // The default box (-1..1) placed at the owner.
    EXPECT_TRUE(m->IsPointInside({10.5f, 0.9f, -0.9f}));
    EXPECT_FALSE(m->IsPointInside({0.5f, 0, 0})) << "the owner's place counts";
    // Only the maximum corner moves; the minimum stays at -1. Local x then runs from -1 to 3, so
    // its midpoint is 1, and in the world it runs from 9 to 13, which takes in 12.5.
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
    // With the clock at 0 the time invisible is 0 - 100 = -100. The comparison is exact, so this
    // step depends on the clock not having moved.
    m->timeThreshold = -100.0f;
    EXPECT_TRUE(m->IsVisible()) << "time invisible -100 equals the threshold";
    m->timeThreshold = -101.0f;
    EXPECT_FALSE(m->IsVisible());
    // The original's threshold is -101 at this point, so finding the default in the clone shows
    // that the value is not carried over, while the corner at x = 3 is.
    auto* copy = static_cast<GraphicBVMdf*>(m->Clone(o, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->timeThreshold, GraphicBVMdf::DefaultThreshold) << "a copy keeps its own default";
    // Two separate volumes let either component be changed or deleted without touching the other.
    EXPECT_NE(copy->GetBoundingVolume(), m->GetBoundingVolume());
    EXPECT_EQ(copy->Box().maximum.x, 3.0f);
    // Viewport ratios: no owner or a bad viewport answer the fixed values.
    uint8_t ratio = 9;
    float distance = 0;
    const mth::Box box = m->Box();
    // ratio goes in as 9, so reading 0 afterwards shows that a refused call still writes its
    // outputs and does not leave the caller's old values.
    EXPECT_FALSE(ENG_GetViewportRatio(-1, m, &box, &ratio, &distance));
    EXPECT_EQ(ratio, 0u);
    EXPECT_EQ(distance, ENG_NoViewportDistance);
    EXPECT_FALSE(ENG_GetViewportRatio(0, nullptr, &box, &ratio, &distance));
    // Both components were made for o, so they are deleted before it is destroyed.
    delete copy;
    delete m;
    OBJ_Destroy(o, false, true);
}

// The stored count and the number of vertices written are separate, so that a record can claim
// more than it holds. Below version 2 both are ignored and the body is nine floats and a word, 40
// bytes.
qeltest::Bytes OccluderBody(uint32_t version, bool big, uint8_t stored, uint32_t written) {
    qeltest::ResourceBuilder b(big);
    if (version < 2) {
        for (float f : {-1.f, -1.f, -1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) b.F32(f);
        b.U32(0);
        return b.Payload();
    }
    b.U8(stored);
    // Vertex i is (i, 0, i % 2 + 1): vertex 3 has x = 3 and vertex 1 has z = 2, the two values the
    // test looks up.
    for (uint32_t i = 0; i < written; ++i) b.F32(float(i)).F32(0).F32(float(i % 2) + 1.0f);
    return b.Payload();
}

// The reader does not apply the limit of ten that SetVertexCount keeps: twelve stored vertices
// stay twelve. A count of 200 with only four vertices behind it must fail the read.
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
    // Takes two bytes off the closing word. Although version 1 keeps nothing of its box, the body
    // has to be read to its end, or whatever follows it would start at the wrong byte.
    Reader cut(Cut(OccluderBody(1, false, 0, 0), 2), false);
    OCC_Occluder m;
    EXPECT_FALSE(OCC_ReadBody(m, cut.r, 1)) << "a box cut short";
}

// Checks that the vertex count is held between 3 and 10, then that the polygon is built from
// distinct points only.
TEST(Occluder, VertexCountsAndThePolygon) {
    OCC_Occluder m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0.5f, 0, 2}, {0.5f, 0, 3}};
    m.SetVertexCount(4);
    ASSERT_EQ(m.vertices.size(), 4u) << "the first four are kept";
    EXPECT_EQ(m.vertices[3].z, 1.0f);
    // A polygon needs three corners, so asking for 2 gives 3; asking for 50 below gives 10.
    m.SetVertexCount(2);
    EXPECT_EQ(m.vertices.size(), 3u);
    m.SetVertexCount(50);
    ASSERT_EQ(m.vertices.size(), 10u);
    EXPECT_EQ(m.vertices[9].x, 0.0f) << "added vertices are zero";
    // Ten vertices make 0 to 9 the valid indices; 10 and -1 are the nearest ones outside on either
    // side.
    m.SetVertex(10, {5, 5, 5});
    m.SetVertex(-1, {5, 5, 5});
    for (const Vector3& v : m.vertices) EXPECT_NE(v.x, 5.0f) << "indices outside the table are ignored";
    // Two points within the weld tolerance count once.
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}, {0.00005f, 0, 0}};
    // The fifth vertex lies 0.00005 from the first, so five vertices leave four world points. No
    // owner was given, and the box comes out in the vertices' own coordinates.
    m.UpdateWorldShape();
    EXPECT_EQ(m.worldPoints.size(), 4u);
    ASSERT_NE(m.volume, nullptr);
    mth::Box b;
    m.volume->GetBox(b);
    EXPECT_EQ(b.maximum.x, 2.0f);
    EXPECT_EQ(b.maximum.z, 2.0f);
}

// Files an occluder, repeats the sector hand-over around it and then removes it. It shows that the
// manager remembers the occluder itself, beyond the layer's contents, until RemoveOccluder is
// called.
TEST(Occluder, TheManagerFilesItAgainAfterASectorHandOver) {
    Z3D_VisibilityManager vm;
    Z3D_SectorDesc s;
    s.number = 1;
    s.mask = 1;
    s.flags = Z3D_VisibilityManager::HandedOcclusionFlag;
    s.box = mth::Box::FromMinMax({-10, -10, -10}, {10, 10, 10});
    // A hand-over is these three steps in this order: clear, add the sectors, then announce them.
    // Occluders are filed again at the last step, when the sectors they name exist.
    vm.ClearSectors();
    vm.AddSector(s);
    vm.SectorsHandedOver();
    // This pointer is used again after later hand-overs, so the manager has to empty and refill
    // the same layer object and not replace it.
    const Z3D_VisibilityLayer* layer = vm.cull.Layer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->Sector(1), nullptr);
    EXPECT_EQ(layer->Sector(1)->occlusion, 1u) << "flag 0x20 switches occlusion on";
    // Four points of three floats each, a rectangle in the plane y = 0, 2 wide and 2 high.
    const float points[12] = {-1, 0, 0, 1, 0, 0, 1, 0, 2, -1, 0, 2};
    const uint16_t sectors[1] = {1};
    Z3D_OccluderDesc d;
    d.points = points;
    d.pointCount = 4;
    d.sectors = sectors;
    d.sectorCount = 1;
    // The manager keeps the address of this variable and writes through it later: null when the
    // sectors are cleared, a new occluder after the hand-over. The variable must therefore stay in
    // place until RemoveOccluder.
    Z3D_Occluder* handle = nullptr;
    ASSERT_NE(vm.AddOccluder(0, d, &handle), nullptr);
    EXPECT_NE(handle, nullptr);
    // The same handle address marks this as the same occluder, so it replaces the first filing and
    // the count stays at 1.
    ASSERT_NE(vm.AddOccluder(0, d, &handle), nullptr);
    EXPECT_EQ(layer->Occluders().Count(), 1u) << "filed again, the earlier polygon goes";
    // The hand-over empties the layer; the occluder comes back with its sectors.
    vm.ClearSectors();
    EXPECT_EQ(handle, nullptr);
    vm.AddSector(s);
    vm.SectorsHandedOver();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(layer->Occluders().Count(), 1u);
    // The cast relies on the layer building its sectors as Z3D_SimpleSector. Looking into the cell
    // shows that the occluder was linked to sector 1 again as well as counted in the layer.
    const auto* simple = static_cast<const Z3D_SimpleSector*>(layer->Sector(1));
    EXPECT_EQ(simple->cell.occluders.Count(), 1u);
    // Removal clears the handle and also drops the remembered description, so the next hand-over
    // has nothing to bring back.
    vm.RemoveOccluder(0, &handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(layer->Occluders().Count(), 0u);
    vm.ClearSectors();
    vm.AddSector(s);
    vm.SectorsHandedOver();
    EXPECT_EQ(layer->Occluders().Count(), 0u) << "a removed occluder is forgotten";
    // The least form keeps none.
    Z3D_SectorVisibility least;
    // A made-up non-null value, there only to be overwritten: null afterwards shows that the
    // refusing call clears the handle. It must not be dereferenced as an occluder.
    Z3D_Occluder* none = reinterpret_cast<Z3D_Occluder*>(&least);
    EXPECT_EQ(least.AddOccluder(0, d, &none), nullptr);
    EXPECT_EQ(none, nullptr);
}

// Covers the reader's clamp on the field of view, a short record, and the camera and view matrices
// that Apply derives from the owner.
TEST(Camera, FieldsOfViewAreClampedAndTheMatricesFollowTheOwner) {
    // The kept range is 0.05 to 2.8. NaN compares false with everything, so a clamp written as
    // plain comparisons can let it through; here it must come out as the upper limit.
    struct Case {
        float stored, kept;
    } cases[] = {{3.0f, 2.8f}, {0.01f, 0.05f}, {1.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 2.8f}};
    for (bool big : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.stored);
            qeltest::ResourceBuilder b(big);
            // Four values of 4 bytes, of which only the second, the field of view, is clamped. The
            // others must come back exactly as stored.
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
    // rotation and scaled get the same rows because the object has no scale; filling only one
    // would leave the transform contradicting itself.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) t.rotation.m[r][k] = t.scaled.m[r][k] = rows[r][k];
    t.position = {1, 2, 3};
    OBJ_SetMatrix(o, t, true, true);
    CAM_Camera proto;
    auto* cam = static_cast<CAM_Camera*>(proto.NewInstance(o, nullptr));
    // Set on the field directly, past the reader's clamp, so that the clone below has an
    // out-of-range value to bring back to 2.8.
    cam->fieldOfView = 9.0f;
    cam->Apply();
    // The camera's rows are the owner's X, its negated Z and its Y. With this turn they are (0, 1,
    // 0), (0, 0, -1) and (-1, 0, 0); rows 0 and 2 would differ for an unturned owner.
    EXPECT_EQ(cam->cameraMatrix.Row(0).y, 1.0f) << "the owner's turned X axis";
    EXPECT_EQ(cam->cameraMatrix.Row(1).z, -1.0f) << "the negated Z axis";
    EXPECT_EQ(cam->cameraMatrix.Row(2).x, -1.0f) << "the owner's Y axis";
    EXPECT_EQ(cam->cameraMatrix.Translation().z, 3.0f);
    mth::Matrix4 product;
    // The view matrix has to be the inverse of the camera matrix, so their product is the identity
    // up to float rounding.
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

// ---- view points

#include "kernel/Startup.h"
#include "modifiers/visual/ViewPoint.h"
#include "render/device/Renderer.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/ProceduralTextures.h"

namespace {

// A view point's body: the descriptor of version w (the leading word at
// data version 0), the list of keys and the list word.
qeltest::Bytes ViewPointBody(uint32_t dataVersion, uint32_t w, bool big, uint32_t storedCount, uint32_t keys) {
    qeltest::ResourceBuilder b(big);
    // w always picks the layout written here but is stored only at data version 0. For other data
    // versions the reader goes by that version, so callers pass the same number for both.
    if (dataVersion == 0) b.U32(w);
    auto params = [&] { b.U32(11).U32(12).U32(13).U32(14); };
    // Field values differ from one another and from the filler words 96 to 99. A reader that
    // missed a skip would show it: descriptor 1 would give type 99 instead of 4.
    const uint32_t width = 64, height = 32, id = 5, flags = 0x20000, texture = 0x0F001234, type = 4, sub = 2;
    const float fov = 0.7f;
    switch (w) {
        case 0: case 2: b.U32(width).U32(height).F32(fov).U32(id).U32(flags).U32(texture).U32(type); params(); break;
        case 1: b.U32(width).U32(height).F32(fov).U32(id).U32(flags).U32(texture).U32(99).U32(type); params(); break;
        case 3: b.U32(width).U32(height).F32(fov).U32(id).U32(flags).U32(texture).U32(type).U32(sub); params(); break;
        case 4: case 6:
            b.U32(width).U32(height).U32(98).U32(97).F32(fov).U32(id).U32(flags).U32(texture).U32(type).U32(sub);
            params();
            break;
        case 5:
            b.U32(width).U32(height).U32(98).U32(97).F32(fov).U32(id).U32(flags).U32(texture).U32(96).U32(type).U32(sub);
            params();
            break;
        // The two 16-bit values stand just before the list count. Left unread, they would be taken
        // for it, as 0x00020001 in little-endian order, far more keys than the record holds.
        case 7: case 8: b.F32(fov).U32(id).U32(flags).U32(texture).U32(type).U32(sub); params(); b.U16(1).U16(2); break;
        default: break;
    }
    // The count is written apart from the number of keys, so a record can promise more keys than
    // follow.
    b.U32(storedCount);
    for (uint32_t i = 0; i < keys; ++i) b.U32(0x02000100 + i);
    b.U32(0xABCD);
    return b.Payload();
}

TEST(ViewPoint, DescriptorsByVersionAndTheirLists) {
    struct Case {
        const char* what;
        uint32_t dataVersion, w;
        bool big, sized, typed, subTyped;
    } cases[] = {
        {"data version 0 names descriptor 0", 0, 0, false, true, true, false},
        {"descriptor 1 skips a word", 0, 1, false, true, true, false},
        {"version 2", 2, 2, true, true, true, false},
        {"version 3 adds the sub-type", 3, 3, false, true, true, true},
        {"version 4 skips two words", 4, 4, true, true, true, true},
        {"version 5 skips three", 5, 5, false, true, true, true},
        {"version 6", 6, 6, false, true, true, true},
        {"version 7 has no size", 7, 7, true, false, true, true},
        {"version 8", 8, 8, false, false, true, true},
        {"later versions store nothing", 9, 9, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two keys follow each descriptor, so a layout read a word too short or too long also
        // spoils the list checks, even where the descriptor's own fields look right.
        Reader in(ViewPointBody(c.dataVersion, c.w, c.big, 2, 2), c.big);
        VP_ViewPoint m;
        ASSERT_TRUE(VP_ReadBody(m, in.r, c.dataVersion));
        EXPECT_EQ(m.vp.width, c.sized ? 64u : 0u);
        EXPECT_EQ(m.vp.height, c.sized ? 32u : 0u);
        EXPECT_EQ(m.vp.type, c.typed ? 4u : 0u);
        EXPECT_EQ(m.vp.subType, c.subTyped ? 2u : 0u);
        EXPECT_EQ(m.vp.fieldOfView, c.typed ? 0.7f : 0.0f);
        // With nothing stored, as at version 9, the texture key stays 0xFFFFFFFF, not 0 like the
        // other fields.
        EXPECT_EQ(m.textureKey, c.typed ? 0x0F001234u : 0xFFFFFFFFu);
        EXPECT_EQ(m.vp.params[3], c.typed ? 14u : 0u);
        ASSERT_EQ(m.listKeys.size(), 2u);
        EXPECT_EQ(m.listKeys[1], 0x02000101u);
        EXPECT_EQ(m.objectData.size(), 2u);
        EXPECT_EQ(m.listWord, 0xABCDu);
    }
    // After the count only 12 bytes remain, two keys and the list word, against the 4000 that a
    // thousand keys need.
    Reader tooMany(ViewPointBody(3, 3, false, 1000, 2), false);
    VP_ViewPoint m;
    EXPECT_FALSE(VP_ReadBody(m, tooMany.r, 3)) << "a count past the data";
    Reader cut(Cut(ViewPointBody(3, 3, false, 2, 2), 2), false);
    EXPECT_FALSE(VP_ReadBody(m, cut.r, 3)) << "the list word cut";
}

// Every field of the queued record at its byte, each with a value of its
// own, so that two fields swapped or shifted by a word show.
TEST(ViewPoint, TheQueuedRecordHoldsEachFieldAtItsByte) {
    VP_Descriptor d;
    d.id = 0x11;
    d.type = 0x12;
    d.subType = 0x13;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Element (r, c) holds its base plus 4 * r + c. The first matrix starts at byte 12, so
            // its last element, 115, lies at 12 + 15 * 4 = 72 and the second matrix begins at 76.
            d.camera.m[r][c] = 100.0f + float(4 * r + c);
            d.second.m[r][c] = 200.0f + float(4 * r + c);
            d.third.m[r][c] = 300.0f + float(4 * r + c);
        }
    // These values are exact in binary, so they can be compared for equality after storing. They
    // take bytes 204 to 216.
    const float plane[4] = {0.5f, 0.25f, 0.125f, -4.0f};
    std::copy(plane, plane + 4, d.plane);
    d.width = 0x21;
    d.height = 0x22;
    d.fieldOfView = 0.875f;
    d.flags = 0x20001;
    d.reserved12 = 0x31;
    d.reserved13 = 0x32;
    for (uint32_t i = 0; i < 4; ++i) d.params[i] = 0x41 + i;
    d.listCount = 0x51;
    d.listWord = 0x52;
    ENG_ExtraView q{};
    d.Store(q);
    const struct {
        uint32_t offset, word;
        const char* field;
    } words[] = {
        {0, 0x11, "id"},          {4, 0x12, "type"},        {8, 0x13, "sub-type"},     {220, 0x21, "width"},
        {224, 0x22, "height"},    {232, 0x20001, "flags"},  {236, 0x31, "reserved"},   {240, 0x32, "reserved"},
        {244, 0x41, "param 1"},   {248, 0x42, "param 2"},   {252, 0x43, "param 3"},    {256, 0x44, "param 4"},
        {264, 0x51, "list count"}, {268, 0x52, "list word"},
    };
    for (const auto& w : words) EXPECT_EQ(q.Word(w.offset), w.word) << w.field << " at " << w.offset;
    const struct {
        uint32_t offset;
        float value;
        const char* field;
    } floats[] = {
        {12, 100, "camera row 0"},   {72, 115, "camera row 3, column 3"}, {76, 200, "second matrix"},
        {136, 215, "second's last"}, {140, 300, "third matrix"},          {200, 315, "third's last"},
        {204, 0.5f, "plane normal"}, {216, -4.0f, "plane term"},          {228, 0.875f, "field of view"},
    };
    for (const auto& f : floats) EXPECT_EQ(q.Float(f.offset), f.value) << f.field << " at " << f.offset;
    // The four addresses stay beside the record; their words are 0.
    for (uint32_t offset : {260u, 272u, 276u, 280u}) EXPECT_EQ(q.Word(offset), 0u) << offset;
    // The last address word lies at 280 and takes 4 bytes, which gives 284.
    static_assert(ENG_ExtraViewSize == 284);
}

TEST(ViewPoint, ListModesFlagsAndWhenADescriptorIsReady) {
    // PrepareView puts its records into the kernel's extraViews, so the kernel has to be up before
    // the queue can be checked.
    ASSERT_TRUE(ENG_SetupKernel());
    EngineKernel* k = ENG_GetKernel();
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->extraViewsEnabled = true;
    VP_ViewPoint v;
    EXPECT_EQ(v.SetListMode(1, 5), 0);
    EXPECT_EQ(v.ListInsert(reinterpret_cast<OBJ*>(&v)), -1) << "no list outside modes 2 and 3";
    EXPECT_EQ(v.SetListMode(2, 500), 1);
    EXPECT_EQ(v.listObjects.size(), 100u) << "capped at 100";
    // These addresses are not objects. The list may store and compare them but must not follow
    // them.
    OBJ* a = reinterpret_cast<OBJ*>(0x1000);
    OBJ* b = reinterpret_cast<OBJ*>(0x2000);
    EXPECT_EQ(v.ListInsert(a), 0);
    EXPECT_EQ(v.ListInsert(b), 1);
    EXPECT_EQ(v.ListInsert(a), 0) << "already listed";
    // Removal empties entry 0 and shifts nothing: b keeps index 1, and the next new object goes
    // into 0. Indices handed out earlier therefore stay valid.
    v.ListRemove(a);
    EXPECT_EQ(v.ListInsert(b), 1);
    EXPECT_EQ(v.ListInsert(reinterpret_cast<OBJ*>(0x3000)), 0) << "the first empty entry";
    EXPECT_EQ(v.SetListMode(0, 10), 1);
    EXPECT_TRUE(v.listObjects.empty());
    // The first argument sets bits and the second clears them, both limited to the script mask, so
    // scripts cannot reach FlagDisabled or other bits this way.
    v.SetFlags(0xFFFFFFFFu, 0);
    EXPECT_EQ(v.vp.flags, VP_ViewPoint::ScriptFlags) << "only bit 0x20000";
    v.SetFlags(0, 0xFFFFFFFFu);
    EXPECT_EQ(v.vp.flags, 0u);

    OBJ* o = OBJ_Create();
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    o->Current().position = {1, 2, 3};
    v.owner = o;
    Z3D_Texture t;
    t.width = 256;
    t.height = 64;
    v.texture = &t;
    EXPECT_FALSE(v.PrepareView()) << "a texture that takes no view-point target";
    t.flags = Z3D_Texture::SharesTarget;
    t.proceduralType = Z3D_ProceduralGenerator::ViewPoint;
    v.vp.type = 1;
    EXPECT_FALSE(v.PrepareView()) << "type 1 is not drawn";
    EXPECT_EQ(k->extraViewCount, 0) << "nothing queued while the descriptor is not ready";
    v.vp.type = 3;
    v.vp.fieldOfView = 0.75f;
    v.vp.params[2] = 0xC0FFEE;
    // A frame number other than the current one, so that the view does not count as already
    // prepared. The successful call then makes the repeat below fail.
    v.lastFrame = 12345;
    EXPECT_TRUE(v.PrepareView());
    EXPECT_EQ(v.vp.width, 256u) << "square: the width twice";
    EXPECT_EQ(v.vp.height, 256u);
    EXPECT_EQ(v.vp.texture, &t);
    EXPECT_EQ(v.vp.camera.Translation().z, 0.0f) << "only the queued copy carries the camera";
    // The queued copy: the record's fields at their places, the camera
    // from the owner's placement, the addresses beside the record.
    ASSERT_EQ(k->extraViewCount, 1);
    const ENG_ExtraView& q = k->extraViews[0];
    EXPECT_EQ(q.Word(4), 3u) << "type";
    EXPECT_EQ(q.Word(220), 256u) << "width";
    EXPECT_EQ(q.Word(224), 256u) << "height";
    EXPECT_FLOAT_EQ(q.Float(228), 0.75f) << "field of view";
    // The parameters start at byte 244 with 4 bytes each, so the third is 2 * 4 = 8 further on.
    EXPECT_EQ(q.Word(244 + 8), 0xC0FFEEu) << "third parameter";
    // Element 14 is row 3, column 2, the z of the translation; the owner stands at z = 3.
    EXPECT_FLOAT_EQ(q.Float(12 + 4 * 14), 3.0f) << "the camera's position, from byte 12";
    EXPECT_EQ(q.texture, &t);
    // The queue holds the address of v.result, so v must neither move nor go away while the entry
    // is queued.
    EXPECT_EQ(q.resultSlot, &v.result);
    EXPECT_FALSE(v.PrepareView()) << "once a frame";
    EXPECT_EQ(k->extraViewCount, 1);
    // Type 4 is not held to one view a frame: it is queued again in the same frame. It also takes
    // the texture's real height, 64, where type 3 used the width for both sides.
    v.vp.type = 4;
    EXPECT_TRUE(v.PrepareView()) << "a mirror for every view";
    EXPECT_EQ(v.vp.height, 64u);
    EXPECT_EQ(k->extraViewCount, 2);
    // Type 4 was accepted just before, so the refusal comes from the flag alone.
    v.vp.flags = VP_ViewPoint::FlagDisabled;
    EXPECT_FALSE(v.PrepareView());
    // t was declared after v and is destroyed before it, and o goes in the next lines. Both
    // pointers are cleared so that v does not end its life holding addresses of things already
    // gone.
    v.texture = nullptr;
    v.owner = nullptr;
    OBJ_Destroy(o, false, true);
    ENG_DestroyKernel();
}

}  // namespace
