/*
 * Drives a drawable object through its public surface: parameter records go to HandleParam
 * directly or through the render queue, and the checks then read the object's fields, its packets'
 * generation stamps and the words written back into the record. Make builds the records,
 * MakeGeometry builds small geometries with a chosen mapping from draw entries to elements, and
 * the fixture supplies a published renderer and packets already marked valid. Queued changes show
 * only after the default command list has been executed. MakeGeometry gives its caller a
 * reference, which each test hands back with Release.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/ObjectModifier.h"
#include "testing/RendererTestKit.h"

namespace {

// A set or get record with room for three words (vectors) or a pointer.
struct Record {
    // HandleParam is given only this header, yet reads and writes the value in the words behind
    // it, so the two members must stay together in this order.
    ParamCommand header;
    uint32_t words[4] = {};
};

// An op of 1 sets and 2 gets. The size in the header covers the whole record, header included.
Record Make(Z3D_Visual* target, uint32_t id, uint16_t op, uint32_t value = 0) {
    Record r;
    r.header = {target, id, op, sizeof(Record)};
    r.words[0] = value;
    return r;
}

// Float parameters travel as their raw bit pattern, not as a converted integer: 1.0f becomes
// 0x3F800000.
uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A geometry whose draw entries name elements: entry k draws element elementOf[k].
Z3D_geometric* MakeGeometry(std::vector<uint16_t> elementOf, uint32_t elementCount) {
    // The caller owns the reference made here. Values in elementOf should stay below elementCount:
    // {0, 1, 0} with 3 gives elements 0 to 2 and three entries, and leaves element 2 undrawn.
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    for (uint32_t i = 0; i < elementCount; ++i) g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (uint16_t e : elementOf) g->drawEntries.push_back({0, e, 0, 3});
    return g;
}

class GeometricObjectFixture : public ::testing::Test {
protected:
    // Gives the object a fresh packet and says whether a command left it valid.
    void GivePacket(Z3D_GeometricObject& o) {
        Z3D_MeshPacket* p = Z3D_MeshPacket::Create(1, 1, 1, 0, 0, 0, false);
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_NE(p, nullptr);
        // MarkUsed writes the current stamp into the packet. Without it PacketValid would be false
        // from the start and no invalidation could be seen.
        p->MarkUsed();
        o.SetPacket(p, 0);
    }
    // Slot 0 must hold a packet, since the pointer is used without a null check; call GivePacket
    // or SetPacket first.
    static bool PacketValid(const Z3D_GeometricObject& o) { return o.GetPacket(0)->generation == Z3D_MeshPacketStamp; }

    qeltest::PublishedRenderer published;
    // Bound to a member of published, so it has to be declared after it: members are initialised
    // in declaration order.
    Z3D_Renderer& renderer = published.renderer;
};

// One command and its expected outcome. handled is the return value of HandleParam, with 0 for an
// id or op it does not take, and answer is compared only when answers is true.
struct CommandRow {
    const char* what;
    uint32_t id;
    uint16_t op;
    uint32_t value;
    int handled;
    bool invalidates;
    bool answers;  // a get whose first word is checked
    uint32_t answer;
};

TEST_F(GeometricObjectFixture, EachCommandSetsOrAnswersItsValueAndInvalidatesAsListed) {
    // Get rows show the defaults, because no earlier row's set carries over: 74 answers 1.0f
    // although the row before sent 2.0f. Ids from 100 up to 131 address elements 0 to 31, one per
    // mask bit, so 132 is refused.
    const CommandRow rows[] = {
        {"74 to its current value", 74, 1, FloatBits(1.0f), 1, false, false, 0},
        {"74 changed", 74, 1, FloatBits(2.0f), 1, true, false, 0},
        {"74 get", 74, 2, 0, 1, false, true, FloatBits(1.0f)},
        {"75 to its current layer", 75, 1, 3, 1, false, false, 0},
        {"75 changed", 75, 1, 5, 1, true, false, 0},
        {"75 get", 75, 2, 0, 1, false, true, 3},
        {"76 get", 76, 2, 0, 1, false, true, 0},
        {"76 set", 76, 1, 1, 0, false, false, 0},
        {"79 set", 79, 1, 9, 1, true, false, 0},
        {"79 get creates the plane", 79, 2, 0, 1, false, true, 0},
        {"80 set keeps the packets", 80, 1, FloatBits(4.0f), 1, false, false, 0},
        {"80 get", 80, 2, 0, 1, false, true, FloatBits(1.0f)},
        {"83 set", 83, 1, 7, 1, true, false, 0},
        {"84 set", 84, 1, 0xFF00FF00u, 1, true, false, 0},
        {"85 get", 85, 2, 0, 1, false, true, 0xFF000000u},
        {"86 set keeps the packets", 86, 1, 5, 1, false, false, 0},
        {"86 get", 86, 2, 0, 0, false, false, 0},
        {"96 set", 96, 1, 0xF, 1, true, false, 0},
        {"96 get", 96, 2, 0, 1, false, true, 0xFFFFFFFFu},
        {"97", 97, 1, 0, 0, false, false, 0},
        {"99 get without geometry", 99, 2, 0, 1, false, true, 0xFFFFFFFFu},
        {"131 is element 31", 131, 2, 0, 1, false, true, 1},
        {"132", 132, 2, 0, 0, false, false, 0},
        {"228 set", 228, 1, 1, 1, true, false, 0},
        {"228 get", 228, 2, 0, 1, false, true, 0},
        {"a base id still reaches the base", 67, 2, 0, 0, false, false, 0},
    };
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A new object for each row keeps the rows independent, so they can be reordered or
        // extended freely.
        Z3D_GeometricObject o;
        GivePacket(o);
        Record r = Make(&o, row.id, row.op, row.value);
        EXPECT_EQ(o.HandleParam(r.header), row.handled);
        // Checked for refused commands too: they must leave the packet valid.
        EXPECT_EQ(PacketValid(o), !row.invalidates);
        if (row.answers) {
            EXPECT_EQ(r.words[0], row.answer);
        }
    }
}

TEST_F(GeometricObjectFixture, SetValuesLandInTheirFields) {
    Z3D_GeometricObject o;
    Record r = Make(&o, 82, 1);
    const float v[3] = {1.5f, -2.0f, 3.0f};
    std::memcpy(r.words, v, 12);
    ASSERT_EQ(o.HandleParam(r.header), 1);
    EXPECT_EQ(o.vector82[1], -2.0f);
    // Make returns a record with cleared words, so the vector has to be copied in again.
    r = Make(&o, 77, 1);
    std::memcpy(r.words, v, 12);
    ASSERT_EQ(o.HandleParam(r.header), 1);
    // Setting 77 is enough to bring the plane into being; the assertion guards the dereference
    // below.
    ASSERT_NE(o.FindPlane(), nullptr);
    EXPECT_EQ(o.FindPlane()->position[2], 3.0f);
    // 0x0E is 14, and 14 & 7 leaves 6.
    r = Make(&o, 75, 1, 0x0E);
    o.HandleParam(r.header);
    EXPECT_EQ(o.drawingLayer, 6);  // three bits
    r = Make(&o, 80, 1, FloatBits(2.5f));
    o.HandleParam(r.header);
    EXPECT_EQ(o.sizeFactor, 2.5f);
}

TEST_F(GeometricObjectFixture, ElementsAreEnabledThroughTheEntriesThatDrawThem) {
    // Entries 0, 2 draw element 0, entry 1 element 1; element 2 has none.
    Z3D_geometric* g = MakeGeometry({0, 1, 0}, 3);
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    Record r = Make(&o, 100, 1, 0);  // disable element 0
    ASSERT_EQ(o.HandleParam(r.header), 1);
    // The mask has one bit per draw entry, not per element. Element 0 is drawn by entries 0 and 2,
    // so bits 0x5 are cleared from the full mask.
    EXPECT_EQ(o.entryMask, 0xFFFFFFFAu);
    r = Make(&o, 99, 2);
    o.HandleParam(r.header);
    EXPECT_EQ(r.words[0], 0x2u);  // element 1 only; no entry enables element 2
    // Setting 99 replaces the state of all elements at once: entries 0 and 2 come on and entry 1
    // goes off, giving 0x5 in the three bits that have entries.
    r = Make(&o, 99, 1, 0x1);     // element 0 on, the others off
    o.HandleParam(r.header);
    EXPECT_EQ(o.entryMask & 0x7, 0x5u);
    r = Make(&o, 101, 2);
    o.HandleParam(r.header);
    EXPECT_EQ(r.words[0], 0u);
    g->Release();
}

TEST(GeometryEntryMask, EntriesPast32WrapAndNamesCombineIgnoringCase) {
    // All 40 entries draw element 1 at first, so its mask covers every bit until both entries
    // sharing bit 5 are moved away.
    Z3D_geometric* g = MakeGeometry(std::vector<uint16_t>(40, 1), 3);
    g->drawEntries[5].element = 2;
    // 37 modulo 32 is 5. Were this entry left on element 1, bit 5 would stay set in that element's
    // mask.
    g->drawEntries[37].element = 2;  // bit 5 again
    EXPECT_EQ(g->GetEntryMask(1), 0xFFFFFFDFu);
    EXPECT_EQ(g->GetEntryMask(2), 0x20u);
    EXPECT_EQ(g->GetEntryMask(0), 0u);
    g->elements[1].name = "Body";
    g->elements[2].name = "BODY";
    // Both names match, so the two masks are joined: 0xFFFFFFDF | 0x20 fills all 32 bits.
    EXPECT_EQ(g->GetEntryMaskByName("body"), 0xFFFFFFFFu);
    // With no entries there are no bits to give, even though the element names still match.
    g->drawEntries.clear();
    EXPECT_EQ(g->GetEntryMaskByName("body"), 0u);
    g->Release();
}

TEST_F(GeometricObjectFixture, QueuedHelpersReachTheObjectOnTheRenderSide) {
    Z3D_geometric* g = MakeGeometry({0}, 1);
    Z3D_GeometricObject o;
    ASSERT_TRUE(Z3D_QueueSetGeometry(&o, g));
    ASSERT_TRUE(Z3D_QueueGeometricMode(&o, 7));
    ASSERT_TRUE(Z3D_QueueGeometricParam96(&o, 0x3));
    ASSERT_TRUE(Z3D_QueueGeometricParam83(&o, 44));
    // Queuing alone must not touch the object; the change arrives with the command list below.
    EXPECT_EQ(o.resource, nullptr);
    renderer.ExecuteCommandList(Z3D_Renderer::DefaultCommandList);
    EXPECT_EQ(o.resource, g);
    EXPECT_EQ(o.drawingLayer, 7);
    EXPECT_EQ(o.entryMask, 0x3u);
    EXPECT_EQ(o.param83, 44u);
    Record r = Make(&o, 87, 2);
    ASSERT_EQ(o.HandleParam(r.header), 1);
    Z3D_VisualResource* answered;
    // The answer to 87 is a pointer stored across the record's words, so it is copied out bytewise
    // instead of being read as a single word.
    std::memcpy(&answered, r.words, sizeof answered);
    EXPECT_EQ(answered, g);
    g->Release();
}

TEST_F(GeometricObjectFixture, TheMaterialListOverrideIsHeldAndDroppedWhenReplaced) {
    // Without a loader a list is destroyed at its release: the object's
    // reference is the only one.
    auto* a = new Z3D_MaterialList;
    auto* b = new Z3D_MaterialList;
    {
        Z3D_GeometricObject o;
        GivePacket(o);
        o.SetMaterialList(a);
        EXPECT_FALSE(PacketValid(o));
        // The first SetMaterialList made the packet stale. It is stamped again so that the next
        // check shows the effect of the repeated call alone.
        o.GetPacket(0)->MarkUsed();
        // Dropping the old list before taking the new one would destroy it here, as both are the
        // same list with a single reference.
        o.SetMaterialList(a);  // the same list again keeps it alive
        EXPECT_TRUE(PacketValid(o));
        EXPECT_EQ(o.GetMaterialList(), a);
        Z3D_QueueSetMaterialList(&o, b);
        renderer.ExecuteCommandList(Z3D_Renderer::DefaultCommandList);
        EXPECT_EQ(o.GetMaterialList(), b);
    }  // b goes with the object; the sanitizer build sees a leak or double free
}

TEST_F(GeometricObjectFixture, TheSortKeyCarriesTheDrawingLayerOnTop) {
    Z3D_GeometricObject o;
    mth::Matrix4 m = mth::Matrix4::Identity();
    m.SetTranslation({0, 0, 10});
    o.SetMatrix(m);
    mth::Vector3 centre;
    uint32_t aux = 0;
    o.SetMode(7);
    const uint32_t key7 = o.GetSortKey(centre, 1.0f, 100.0f, aux);
    EXPECT_EQ(key7 >> 29, 7u);
    float ten = 10.0f;
    uint32_t bits;
    std::memcpy(&bits, &ten, 4);
    // The low 29 bits hold the distance as float bits without their lowest three: 10.0f is
    // 0x41200000, shifted to 0x08240000. Positive floats order like their bit patterns, so an
    // integer comparison sorts by distance within a layer.
    EXPECT_EQ(key7 & 0x1FFFFFFFu, bits >> 3);
    o.SetMode(0);
    EXPECT_EQ(o.GetSortKey(centre, 1.0f, 100.0f, aux) >> 29, 0u);
}

TEST_F(GeometricObjectFixture, RenderFlagsKeepBit31AndGatherTheAttachments) {
    Z3D_GeometricObject o;
    // Bit 31 has to survive the update, while 0x10 is rebuilt and disappears: the result is
    // 0x88000060.
    o.flags = 0x80000010u;
    o.renderFlags = 0;
    o.UpdateFlags();
    EXPECT_EQ(o.flags, 0x80000000u | (0x8000062u & ~2u));
    o.renderFlags = 0x400000;
    // No UpdateFlags call follows the change of renderFlags, so attaching must recompute the flags
    // itself. The result is 0x880000E2.
    o.AttachModifier(Z3D_CreateObjectModifier(Z3D_ObjectModifier::KindColorLayerSelect));
    EXPECT_EQ(o.flags, 0x80000000u | 0x8000062u | 0x80u);
}

TEST_F(GeometricObjectFixture, ACopyGetsItsOwnColourLayerSelection) {
    Z3D_GeometricObject a;
    auto* select = static_cast<Z3D_ColorLayerSelect*>(Z3D_CreateObjectModifier(2));
    select->layers[0] = 1;
    a.AttachModifier(select);
    a.param83 = 9;
    a.Plane().priority = 4;
    Z3D_GeometricObject b;
    GivePacket(b);
    b.CopyFrom(a);
    ASSERT_NE(b.layerSelect, nullptr);
    // The copy needs a selection of its own; with a shared one, changing a layer on one object
    // would change the other.
    EXPECT_NE(b.layerSelect, a.layerSelect);
    EXPECT_EQ(b.layerSelect->layers[0], 1);
    EXPECT_EQ(b.param83, 9u);
    ASSERT_NE(b.FindPlane(), nullptr);
    EXPECT_NE(b.FindPlane(), a.FindPlane());
    EXPECT_EQ(b.FindPlane()->priority, 4);
    EXPECT_FALSE(PacketValid(b));
    // An unknown kind yields null, so callers must check the result before casting and using it.
    EXPECT_EQ(Z3D_CreateObjectModifier(3), nullptr);
}

TEST_F(GeometricObjectFixture, ColourLayersFollowTheSelectionOrTheGeometrysRoles) {
    Z3D_geometric* g = MakeGeometry({}, 0);
    g->colorLayers.layers.resize(3);
    g->colorLayers.roleSlots[0] = 0;
    g->colorLayers.roleSlots[1] = 1;
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    o.PrepareForDrawing(1, 0);
    EXPECT_EQ(o.drawn, g);
    EXPECT_EQ(o.GetColorLayer(0), &g->colorLayers.layers[0]);
    auto* select = static_cast<Z3D_ColorLayerSelect*>(Z3D_CreateObjectModifier(2));
    o.AttachModifier(select);
    Record r = Make(&o, 94, 1, 5);
    ASSERT_EQ(o.HandleParam(r.header), 1);
    // The set stores 5 as given, and Validate then limits it to the geometry's three layers,
    // leaving index 2.
    select->Validate(&o);
    EXPECT_EQ(select->layers[0], 2);  // cut to the last layer
    EXPECT_EQ(o.GetColorLayer(0), &g->colorLayers.layers[2]);
    EXPECT_EQ(o.GetColorLayer(1), &g->colorLayers.layers[1]);  // -1 keeps the role
    r = Make(&o, 95, 2);
    ASSERT_EQ(o.HandleParam(r.header), 1);
    // Layers are signed but the record's words are not, hence the cast.
    EXPECT_EQ(int32_t(r.words[0]), -1);
    g->Release();
}

TEST_F(GeometricObjectFixture, FacingTurnsTheMatrixToTheCamera) {
    // The camera at (0, 10, 0) looking down -Y with its Y row up (0, 0, 1).
    renderer.inverseView = mth::Matrix4::Identity();
    renderer.inverseView.SetRow(1, {0, 0, -1});
    renderer.inverseView.SetTranslation({0, 10, 0});
    struct Row {
        const char* what;
        uint32_t state;
        // The object sits at the origin and the camera at (0, 10, 0), so the unit direction to it
        // is (0, 1, 0), and 0x200 reverses that. Turning about Z leaves the Z row as it was.
        int keptRow;          // the row that points at the camera
        mth::Vector3 expect;  // that row
    } rows[] = {
        {"full facing turns X to the camera", 0x10, 0, {0, 1, 0}},
        {"full facing with 0x80 turns Y", 0x10 | 0x80, 1, {0, 1, 0}},
        {"full facing with 0x100 turns Z", 0x10 | 0x100, 2, {0, 1, 0}},
        {"0x200 turns away", 0x10 | 0x200, 0, {0, -1, 0}},
        {"about Z, Y faces it sideways", 0x10 | 0x20, 2, {0, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_GeometricObject o;
        o.SetMatrix(mth::Matrix4::Identity());
        o.stateFlags = row.state;
        o.FaceCamera();
        const mth::Vector3 r = o.worldMatrix.Row(row.keptRow);
        EXPECT_NEAR(r.x, row.expect.x, 1e-6f);
        EXPECT_NEAR(r.y, row.expect.y, 1e-6f);
        EXPECT_NEAR(r.z, row.expect.z, 1e-6f);
    }
    // A stretched matrix keeps its stretch on the turned axes.
    Z3D_GeometricObject o;
    mth::Matrix4 m = mth::Matrix4::Identity();
    m.SetRow(0, {2, 0, 0});
    o.SetMatrix(m);
    o.stateFlags = 0x10 | 0x400 | 0x1000;
    o.FaceCamera();
    // The X row had length 2 and now points along +Y, so the whole length appears in its second
    // component.
    EXPECT_NEAR(o.worldMatrix.m[0][1], 2.0f, 1e-6f);
    EXPECT_EQ(o.stateFlags & 0x1000, 0u);
    EXPECT_NE(o.FindAttachment(Z3D_ObjectModifier::KindStretchHolder), nullptr);
}

TEST_F(GeometricObjectFixture, TheMovedFlagNegatesTheMarkedRowsOnce) {
    Z3D_GeometricObject o;
    o.SetMatrix(mth::Matrix4::Identity());
    // Without 0x10 there is no turning towards the camera, so only the negation of the Y and Z
    // rows is seen.
    o.stateFlags = 0x1000 | 0x2 | 0x4;
    o.FaceCamera();
    EXPECT_EQ(o.worldMatrix.m[0][0], 1.0f);
    EXPECT_EQ(o.worldMatrix.m[1][1], -1.0f);
    EXPECT_EQ(o.worldMatrix.m[2][2], -1.0f);
    o.FaceCamera();
    // A second negation would bring the row back to 1, so the first call has to use the flag up.
    EXPECT_EQ(o.worldMatrix.m[1][1], -1.0f);
}

TEST_F(GeometricObjectFixture, PacketSlotsHoldTheirPacketsAndAllGoStale) {
    Z3D_GeometricObject o;
    ASSERT_TRUE(o.SetPacketCount(3));
    for (uint32_t i = 0; i < 3; ++i) {
        Z3D_MeshPacket* p = Z3D_MeshPacket::Create(1, 1, 1, 0, 0, 0, false);
        p->MarkUsed();
        o.SetPacket(p, i);
    }
    // An index beyond the slot count must be ignored, not written.
    o.SetPacket(nullptr, 3);  // past the slots
    o.InvalidatePackets();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(o.GetPacket(i)->generation, Z3D_MeshPacketStamp);
    o.ClearPackets();
    EXPECT_EQ(o.GetPacket(1), nullptr);
    // Clearing empties the slots but keeps their number.
    EXPECT_EQ(o.elementCount, 3);
    // A refused count does not leave the old one in place: the object ends up with no slots.
    EXPECT_FALSE(o.SetPacketCount(300));
    EXPECT_EQ(o.elementCount, 0);
}

TEST_F(GeometricObjectFixture, MaterialInstancesSetBit31UntilReleased) {
    Z3D_GeometricObject o;
    // A value other than all ones, so that the reset done by the release becomes visible.
    o.viewMask = 0x0F;
    o.AddMaterialInstance(new Z3D_MultiMaterial, 4);
    EXPECT_NE(o.flags & Z3D_Visual::OwnMaterials, 0u);
    EXPECT_NE(o.FindMaterialInstance(4), nullptr);
    EXPECT_EQ(o.FindMaterialInstance(3), nullptr);
    o.ReleaseMaterialInstances();
    EXPECT_EQ(o.flags & Z3D_Visual::OwnMaterials, 0u);
    EXPECT_EQ(o.FindMaterialInstance(4), nullptr);
    EXPECT_EQ(o.viewMask, 0xFFFFFFFFu);
}

// Its packets may name the dropped copies' passes: they are made again.
TEST_F(GeometricObjectFixture, DroppingTheMaterialCopiesMakesThePacketsStale) {
    Z3D_GeometricObject o;
    o.AddMaterialInstance(new Z3D_MultiMaterial, 0);
    ASSERT_TRUE(o.SetPacketCount(1));
    Z3D_MeshPacket* p = Z3D_MeshPacket::Create(0, 1, 1, 0, 0, 0, false);
    ASSERT_NE(p, nullptr);
    p->MarkUsed();
    // The packet is stamped and stored after the material instance was added, so its staleness at
    // the end can only come from the release.
    o.SetPacket(p, 0);
    o.ReleaseMaterialInstances();
    EXPECT_NE(o.GetPacket(0)->generation, Z3D_MeshPacketStamp);
}

TEST_F(GeometricObjectFixture, TheSizeMetricScalesByTheLargestAxis) {
    Z3D_GeometricObjectServices& s = Z3D_GetGeometricObjectServices();
    // The services are shared by the whole program, so they are saved here and put back at the
    // end. Keep to EXPECT in between: a failing ASSERT would return early and leave the changed
    // settings to later tests.
    const Z3D_GeometricObjectServices before = s;
    Z3D_geometric* g = MakeGeometry({}, 0);
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    o.UpdateViewDistance();
    EXPECT_EQ(o.viewDistance, 100000.0f);
    s.sizeMetric = true;
    s.sizeScale = 0.5f;
    mth::Matrix4 m = mth::Matrix4::Identity();
    m.SetRow(1, {0, 3, 4});
    o.SetMatrix(m);
    o.sizeFactor = 2.0f;
    o.UpdateViewDistance();
    // The longest row is (0, 3, 4) with length 5, against 1 for the other two, which gives 5 * 2 *
    // 0.5 * 100 = 500.
    EXPECT_FLOAT_EQ(o.viewDistance, 5.0f * 2.0f * 0.5f * 100.0f);
    EXPECT_EQ(o.boundingVolume, g->boundingVolume);
    s = before;
    o.SetBoundingVolume(nullptr);
    g->Release();
}

// Records what the object asks of its resource, in order.
class WatchedResource final : public Z3D_VisualResource {
public:
    // Only a reference to the log is kept, so the log must outlive the resource; the test declares
    // it before the object for that reason.
    explicit WatchedResource(std::vector<std::string>& log) : log_(log) {}
    const Z3D_VisualClass* GetClass() const override { return nullptr; }
    void UpdateVertexFormat() override {}
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 0; }
    // A null visual gets its own text, so comparing the log also proves that the object passed
    // itself.
    void Forget(const Z3D_Visual* visual) override { log_.push_back(visual ? "forget" : "forget none"); }
    void Release() override {
        // Logged before ReleaseBase, since a reference that has been given up must not be relied
        // on afterwards.
        log_.push_back("release");
        ReleaseBase();
    }

private:
    std::vector<std::string>& log_;
};

TEST_F(GeometricObjectFixture, ReleasingTheGeometryLetsItForgetTheObjectBeforeTheReferenceGoes) {
    std::vector<std::string> log;
    Z3D_GeometricObject o;
    o.SetGeometry(new WatchedResource(log));
    o.ReleaseGeometry();
    // The whole log is compared, so extra calls fail as well as a wrong order.
    EXPECT_EQ(log, (std::vector<std::string>{"forget", "release"}));
    EXPECT_EQ(o.resource, nullptr);
    o.ReleaseGeometry();
    EXPECT_EQ(log.size(), 2u) << "nothing to release";
}

}  // namespace
