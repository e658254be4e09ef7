// A world whose object carries a group, an object table, events, saved
// positions and both gizmos, loaded through the real loader and unloaded.

#include <gtest/gtest.h>

#include "anim/animation/ObjectList.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldTestKit.h"
#include "world/Events.h"
#include "world/Gizmo.h"
#include "world/GridManager.h"
#include "world/GroupType.h"
#include "world/Object.h"
#include "world/ObjectTable.h"
#include "world/SavePos.h"
#include "world/World.h"

namespace {

using namespace qeltest;
using namespace typesb;

class TypesLoad : public WorldDataTest {};

TEST_F(TypesLoad, AnObjectCarryingEachTypeLoadsThemThroughTheWorldReader) {
    WorldFileLayout w;
    w.objects = {{ObjectKey(1), 0}};
    AddWorld(WorldKey(1), w);
    ObjectFileLayout carrier;
    // The second number of a pair is the one OBJ_GetNthComponent is asked for below: 4 gives the
    // group, 7 the table, 13 the events, 37 the saved positions, 31 and 28 the two gizmos.
    carrier.components = {{ComponentKey(1), 4},  {ComponentKey(2), 7},  {ComponentKey(3), 13}, {ComponentKey(4), 37},
                          {ComponentKey(5), 31}, {ComponentKey(6), 28}, {ComponentKey(7), 55}};
    AddObject(ObjectKey(1), carrier);
    for (uint32_t n : {10u, 11u, 20u}) {
        ObjectFileLayout m;
        // Object 10 stands at x = 10, so a saved position of 2 read back later cannot be mistaken
        // for the object's own.
        m.position[0] = float(n);
        AddObject(ObjectKey(n), m);
    }
    GroupLayout g;
    g.members = {ObjectKey(10), ObjectKey(11)};
    Add(ComponentKey(1), "g.igr", GroupFile(g));
    // The first key names the template list, the second the shape table. The 1 comes back as
    // startShape.
    Add(ComponentKey(2), "t.tbl", TableComponentFile(ListKey(1), ComponentKey(20), 1, 0));
    // The template carries the number 3, which the shape entry below refers to. It is not an
    // index: the list has one element, at index 0.
    Add(ListKey(1), "templates.wol", ObjectListFile({{ObjectKey(20), 3}}));
    ShapeEntry d;
    d.bone = 2, d.second = 9, d.object = 3;
    ShapeTableLayout shapes;
    shapes.shapes = {{"held", {d}}};
    Add(ComponentKey(20), "shapes.tbs", ShapeTableFile(shapes));
    EventsLayout e;
    // The zero key names no object but still takes a place, so two targets are expected after the
    // load.
    e.objects = {ObjectKey(10), 0};
    e.labels = {{1.0f, 0xAA}};
    e.resources = {ListKey(1), ListKey(77)};  // loaded by the table; never loaded
    Add(ComponentKey(3), "e.eve", EventsFile(e));
    SavePosLayout s;
    s.objects = {ObjectKey(11)};
    s.lists = {{"walk", {{ObjectKey(10), 2.0f}}}};
    Add(ComponentKey(4), "s.sp", SavePosFile(s));
    LocalGizmoLayout lg;
    // The second entry names the object that carries the gizmo. It shows that the owner is refused
    // without shortening the list.
    lg.entries = {{ObjectKey(10), 4}, {ObjectKey(1), 5}};
    Add(ComponentKey(5), "l.lg", LocalGizmoFile(lg));
    Add(ComponentKey(6), "g.gg", GlobalGizmoFile(77));
    Add(ComponentKey(7), "m.tgm", ResourceBuilder().U32(0).U16(0).U16(55).Build());
    AddList(ListKey(9), {{WorldKey(1), 0}});
    Open();

    ASSERT_EQ(WOR_LoadList(ListKey(9), false), 1);
    World* world = WOR_GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    // The world file lists the carrier alone; objects 10, 11 and 20 are reached through the keys
    // in its components' files.
    ASSERT_EQ(world->objects.size(), 1u) << "group members leave the world's own list";
    OBJ* o = world->objects[0];
    ASSERT_NE(o, nullptr);

    // The cast is unchecked: it relies on number 4 standing for a group. The null test that
    // follows catches a missing component, not one of another type.
    auto* group = static_cast<GRP_Group*>(OBJ_GetNthComponent(o, 4, 0));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(GRP_ObjGetCount(group), 2);
    for (int i = 0; i < 2; ++i) {
        OBJ* m = GRP_ObjGetByRank(group, i);
        ASSERT_NE(m, nullptr);
        // The holder is the group component itself, while GRP_OwnerGet goes one step further, to
        // the object that carries the group.
        EXPECT_EQ(m->holder, group);
        EXPECT_EQ(m->world, world);
        EXPECT_EQ(GRP_OwnerGet(m), o);
    }

    auto* table = static_cast<TBL_Table*>(OBJ_GetNthComponent(o, 7, 0));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->startShape, 1u);
    ASSERT_NE(table->templates, nullptr);
    ASSERT_EQ(table->templates->objects.size(), 1u);
    // Looks up the number 3 and answers the template's index, 0.
    EXPECT_EQ(TBL_FindTemplate(table, 3), 0);
    ASSERT_NE(table->table, nullptr);
    ASSERT_EQ(table->table->shapes.size(), 1u);
    EXPECT_EQ(table->table->shapes[0][0].secondKey, 9u);
    EXPECT_EQ(table->links.size(), 0u) << "no skeleton component: nothing is built";

    auto* events = static_cast<EVE_Events*>(OBJ_GetNthComponent(o, 13, 0));
    ASSERT_NE(events, nullptr);
    ASSERT_NE(events->targets, nullptr);
    ASSERT_EQ(events->targets->objects.size(), 2u);
    // Pointer equality shows that the key 10 in the events file led to the very object the group
    // holds, not to a second copy of it. The saved positions and the gizmo are checked the same
    // way.
    EXPECT_EQ(events->targets->objects[0], GRP_ObjGetByRank(group, 0));
    EXPECT_NE(EVE_FindLabel(events, 0xAA), nullptr);
    ASSERT_EQ(events->extraResources.size(), 2u);
    EXPECT_EQ(events->extraResources[0], table->templates);
    // List 77 is in no file of this test. Its slot stays, holding null, so the other resources
    // keep the positions the file gave them.
    EXPECT_EQ(events->extraResources[1], nullptr);

    auto* sp = static_cast<SP_SavePos*>(OBJ_GetNthComponent(o, 37, 0));
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(sp->lists.size(), 1u);
    EXPECT_STREQ(sp->lists[0].name, "walk");
    ASSERT_EQ(sp->lists[0].entries.size(), 1u);
    EXPECT_EQ(sp->lists[0].entries[0].object, GRP_ObjGetByRank(group, 0));
    // The 2 comes from the "walk" entry; object 10 itself was placed at 10.
    EXPECT_FLOAT_EQ(sp->lists[0].entries[0].transform.position.x, 2.0f);
    ASSERT_EQ(sp->objects.size(), 1u);
    EXPECT_EQ(sp->objects[0], GRP_ObjGetByRank(group, 1));

    auto* gizmo = static_cast<LG_LocalGizmo*>(OBJ_GetNthComponent(o, 31, 0));
    ASSERT_NE(gizmo, nullptr);
    ASSERT_NE(gizmo->list, nullptr);
    ASSERT_EQ(gizmo->list->entries.size(), 2u);
    EXPECT_EQ(gizmo->list->entries[0].object, GRP_ObjGetByRank(group, 0));
    EXPECT_EQ(gizmo->list->entries[1].object, nullptr) << "the owner itself is dropped";
    // The palette is present here along with the list; the next test, whose list is refused,
    // expects neither.
    EXPECT_NE(gizmo->palette, nullptr);

    auto* global = static_cast<GG_GlobalGizmo*>(OBJ_GetNthComponent(o, 28, 0));
    ASSERT_NE(global, nullptr);
    // This 77 is a plain number stored in the gizmo's file and has nothing to do with the list key
    // 77 above.
    EXPECT_EQ(global->number, 77);

    // The grid manager's reader is the simulation host's, which the kernel's
    // set-up (run by this fixture) installs.
    EXPECT_NE(OBJ_GetNthComponent(o, 55, 0), nullptr);
}

// Keys come from data: one that names a resource of another kind hands the
// reader that object, which no type may take for its own.
TEST_F(TypesLoad, KeysNamingResourcesOfAnotherKindAreNotTaken) {
    WorldFileLayout w;
    // Object 10 is listed ahead of the carrier, whose group and table files both name its key
    // where another kind of resource belongs.
    w.objects = {{ObjectKey(10), 0}, {ObjectKey(1), 0}};
    AddWorld(WorldKey(1), w);
    AddObject(ObjectKey(10), ObjectFileLayout{});
    ObjectFileLayout carrier;
    carrier.components = {{ComponentKey(1), 4}, {ComponentKey(2), 7}, {ComponentKey(5), 31}};
    AddObject(ObjectKey(1), carrier);
    GroupLayout g;
    g.listKey = ObjectKey(10);                                 // an object, not an object list
    g.members = {ComponentKey(2), ObjectKey(1), WorldKey(1)};  // a table, the owner, the world
    Add(ComponentKey(1), "g.igr", GroupFile(g));
    // The group component stands where the template list is due, and object 10 where the shape
    // table is due.
    Add(ComponentKey(2), "t.tbl", TableComponentFile(ComponentKey(1), ObjectKey(10), 1, 0));
    LocalGizmoLayout lg;
    lg.headerVersion = 3;
    lg.listKey = ComponentKey(2);  // the table, not a gizmo list
    Add(ComponentKey(5), "l.lg", LocalGizmoFile(lg));
    AddList(ListKey(9), {{WorldKey(1), 0}});
    Open();

    ASSERT_EQ(WOR_LoadList(ListKey(9), false), 1);
    World* world = WOR_GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    OBJ* o = OBJ_FindByKey(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    auto* group = static_cast<GRP_Group*>(OBJ_GetNthComponent(o, 4, 0));
    ASSERT_NE(group, nullptr);
    // A refused list key leaves an ordinary group behind, not one backed by a list.
    EXPECT_FALSE(group->IsListGroup());
    // None of the three keys may yield a member. The loop accepts null slots as well as an empty
    // array.
    for (OBJ* m : group->members) EXPECT_EQ(m, nullptr);
    EXPECT_EQ(o->holder, nullptr) << "the owner is no member of its own group";
    auto* table = static_cast<TBL_Table*>(OBJ_GetNthComponent(o, 7, 0));
    ASSERT_NE(table, nullptr);
    // A wrong key costs the table that one reference; the component itself still loads and stays
    // on its object.
    EXPECT_EQ(table->templates, nullptr);
    EXPECT_EQ(table->table, nullptr);
    auto* gizmo = static_cast<LG_LocalGizmo*>(OBJ_GetNthComponent(o, 31, 0));
    ASSERT_NE(gizmo, nullptr);
    EXPECT_EQ(gizmo->list, nullptr);
    EXPECT_EQ(gizmo->palette, nullptr);
}

// Data can make two groups hold each other: the load ends, one adoption is
// refused, and the walks over members come back.
TEST_F(TypesLoad, GroupsHoldingEachOtherLoadAndEveryWalkEnds) {
    WorldFileLayout w;
    w.objects = {{ObjectKey(1), 0}, {ObjectKey(2), 0}};
    AddWorld(WorldKey(1), w);
    for (uint32_t n : {1u, 2u}) {
        ObjectFileLayout o;
        o.components = {{ComponentKey(n), 4}};
        AddObject(ObjectKey(n), o);
        GroupLayout g;
        // With n = 1 the first key is object 2, with n = 2 it is object 1, which closes the
        // circle.
        g.members = {ObjectKey(3 - n), ObjectKey(n)};  // the other object, and itself
        Add(ComponentKey(n), "g" + std::to_string(n) + ".igr", GroupFile(g));
    }
    AddList(ListKey(9), {{WorldKey(1), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(9), false), 1);
    OBJ* a = OBJ_FindByKey(ObjectKey(1));
    OBJ* b = OBJ_FindByKey(ObjectKey(2));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Either adoption may be the refused one, so the test does not say which object ends up held.
    // It only rules out both being held at once.
    EXPECT_FALSE(a->holder && b->holder) << "no chain of holders comes back";
    // Object 1 also lists itself, and its own group must not become its holder.
    EXPECT_NE(a->holder, OBJ_GetNthComponent(a, 4, 0));
    for (OBJ* o : {a, b}) {
        MDF* g = OBJ_GetNthComponent(o, 4, 0);
        ASSERT_NE(g, nullptr);
        // These calls have no result to compare. Two groups that reach each other could send a
        // walk over members round without end, so returning from each call is what is tested.
        g->GetRequirements();
        g->Reinit();
        BoundingBoxData box;
        g->GetLocalBoundingVolume(&box);
        OBJ_ReplaceObjectRef(o, a, b);
    }
}

}  // namespace
