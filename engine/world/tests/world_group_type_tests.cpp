// The group engine type: its stored form, its script natives and the
// operations that move, switch, duplicate and release its members.

#include <gtest/gtest.h>

#include <ostream>

#include "anim/animation/ObjectList.h"
#include "anim/animation/ObjectRead.h"
#include "object_test_support.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldTestKit.h"
#include "world/GroupType.h"
#include "world/ObjectGroups.h"
#include "world/WorldServices.h"

namespace {

using namespace objtest;
using namespace typesb;

// ---- the stored form ----

struct GroupCase {
    const char* what;
    GroupLayout layout;
    size_t members;  // slots read
    bool listGroup;
    friend void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.what; }
};

// Runs the stored-form cases and also the plain tests of reading. It remembers only the last group
// loaded, and that is the one TearDown releases.
class GroupRead : public qeltest::WorldDataTest, public ::testing::WithParamInterface<GroupCase> {
protected:
    void TearDown() override {
        // The group is released before the base fixture tears its part down. A load that gave
        // nothing leaves the pointer null, and then there is nothing to release.
        if (group) group->Unregister(true);
        qeltest::WorldDataTest::TearDown();
    }
    GRP_Group* Load(uint32_t key) {
        MDF* c = nullptr;
        // The request keeps the address of a local variable and the result is written through it,
        // so the queue has to be processed before this method returns.
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&c), GRP_Read, "GRP_Read");
        wor::ProcessRequests();
        group = static_cast<GRP_Group*>(c);
        return group;
    }
    GRP_Group* group = nullptr;
};

// One container serves all the cases: three objects, a list of two of them, and the group under
// test. A list group therefore answers 2 from the list, whatever its own member records say.
TEST_P(GroupRead, ReadsTheFieldsOfItsVersionAndNoMoreRecordsThanTheEntryHolds) {
    const GroupCase& c = GetParam();
    using qeltest::ObjectKey;
    for (uint32_t n = 1; n <= 3; ++n) AddObject(ObjectKey(n), qeltest::ObjectFileLayout{});
    Add(qeltest::ListKey(1), "l.wol", ObjectListFile({{ObjectKey(1), 0}, {ObjectKey(2), 0}}));
    Add(qeltest::ComponentKey(1), "g.igr", GroupFile(c.layout));
    Open();
    GRP_Group* g = Load(qeltest::ComponentKey(1));
    ASSERT_NE(g, nullptr) << c.what;
    EXPECT_EQ(g->version, c.layout.version);
    EXPECT_EQ(g->IsListGroup(), c.listGroup) << c.what;
    EXPECT_EQ(g->members.size(), c.members) << c.what;
    for (OBJ* m : g->members) EXPECT_NE(m, nullptr) << c.what;
    if (c.listGroup) {
        EXPECT_EQ(GRP_ObjGetCount(g), 2) << "the list's entries, not the empty member array";
    }
}

// The stored count is 64 bits wide so that the default of -1 stays apart from a real 32-bit count:
// 0xFFFFFFFF arrives here as 4294967295, not as -1. The cases that pass a count use it to make the
// stored number disagree with the records that follow.
GroupLayout Layout(uint16_t v, uint32_t listKey, std::vector<uint32_t> members, int64_t stored = -1,
                   bool reserved = true) {
    GroupLayout g;
    g.version = v;
    g.listKey = listKey;
    g.members = std::move(members);
    g.storedCount = stored;
    g.reserved = reserved;
    return g;
}

using qeltest::ListKey;
using qeltest::ObjectKey;
// The expected slot count is the smaller of the stored count and the records present: 0x40000000
// with one record gives 1, and 2 with one record also gives 1. Version 0 is given a member on
// purpose, and 0 slots are expected because that version has no member array.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupRead,
    ::testing::Values(GroupCase{"version 0 holds only the list key", Layout(0, ListKey(1), {ObjectKey(3)}), 0, true},
                      GroupCase{"version 1 without the trailing word", Layout(1, 0, {ObjectKey(1), ObjectKey(2)}), 2,
                                false},
                      GroupCase{"version 2", Layout(2, 0, {ObjectKey(1), ObjectKey(2), ObjectKey(3)}), 3, false},
                      GroupCase{"a count beyond the entry is cut to its records",
                                Layout(2, 0, {ObjectKey(1)}, 0x40000000, false), 1, false},
                      GroupCase{"a count of every bit", Layout(1, 0, {}, 0xFFFFFFFF, false), 0, false},
                      GroupCase{"a cut record is not a member", Layout(1, 0, {ObjectKey(1)}, 2, false), 1, false}));

// Two ways to get no group: an entry that exists but was built without any content, and a key the
// container doesn't hold. Both must leave the caller's pointer null.
TEST_F(GroupRead, AnUnreadableHeaderGivesNoGroup) {
    Add(qeltest::ComponentKey(1), "empty.igr", ResourceBuilder().Build());
    Open();
    EXPECT_EQ(Load(qeltest::ComponentKey(1)), nullptr);
    EXPECT_EQ(Load(qeltest::ComponentKey(3)), nullptr) << "not in the data";
}

TEST_F(GroupRead, MembersNamingOtherKindsAreDroppedAsSoonAsTheyArrive) {
    AddObject(ObjectKey(1), qeltest::ObjectFileLayout{});
    // Both references are of the wrong kind: the list key names an object, and the first member
    // key names the group that is being read.
    GroupLayout g = Layout(2, ObjectKey(1), {qeltest::ComponentKey(1), ObjectKey(1)});
    Add(qeltest::ComponentKey(1), "g.igr", GroupFile(g));  // its first member is the group itself
    Open();
    OBJ* o = nullptr;
    // Queued ahead of the group but not processed yet; the processing inside Load serves both
    // requests, so the object and the group arrive in the same run.
    wor::QueueLoad(ObjectKey(1), nullptr, reinterpret_cast<void**>(&o), OBJ_ReadObject, "OBJ_ReadObject");
    GRP_Group* grp = Load(qeltest::ComponentKey(1));
    ASSERT_NE(grp, nullptr);
    ASSERT_NE(o, nullptr);
    // No OnLoaded yet: the object model may already walk the members.
    EXPECT_FALSE(grp->IsListGroup()) << "an object is no object list";
    // A dropped member leaves a null in its slot and the array keeps its length, so code that
    // walks the members of a freshly read group has to expect null entries.
    ASSERT_EQ(grp->members.size(), 2u);
    EXPECT_EQ(grp->members[0], nullptr);
    EXPECT_EQ(grp->members[1], o);
    OBJ_Destroy(o, false, false);
}

// ---- operations on groups built in memory ----

class GroupOps : public ObjectTest {
protected:
    // A plain group on `head` holding `members`. They are no loaded
    // objects, so the group's release drops them and the fixture destroys them.
    GRP_Group* Group(OBJ* head, std::initializer_list<OBJ*> members) {
        // The owner is set before the group is attached, and the members are added last. The tests
        // don't delete the result, since it belongs to the head object once attached.
        auto* g = new GRP_Group;
        g->owner = head;
        EXPECT_TRUE(OBJ_AddComponent(head, g));
        for (OBJ* m : members) GRP_AddMember(g, m);
        return g;
    }
    // The transform is brought up to date first, so that a move made just before, directly or
    // through a father, shows in the position that is read.
    static mth::Vector3 Pos(OBJ* o) {
        OBJ_UpdateTransform(o);
        return o->Current().position;
    }
};

TEST_F(GroupOps, RanksFromScriptsOutsideTheEntriesAnswerNone) {
    OBJ* head = Make();
    OBJ* a = Make();
    OBJ* b = Make();
    GRP_Group* g = Group(head, {a, b});
    EXPECT_EQ(GRP_ObjGetByRank(g, 0), a);
    EXPECT_EQ(GRP_ObjGetByRank(g, 1), b);
    // Ranks are signed, so a check against the upper end alone would let -1 and INT32_MIN through
    // to the array. Rank 2 is the first one past the two members.
    for (int32_t rank : {-1, 2, 1000, INT32_MIN, INT32_MAX}) EXPECT_EQ(GRP_ObjGetByRank(g, rank), nullptr) << rank;

    OBJ_ObjectList list;
    list.objects = {a};
    // The same rank rules hold when the entries come from an object list instead of the group's
    // own members.
    GRP_Group listGroup;
    listGroup.list = &list;
    EXPECT_EQ(GRP_ObjGetByRank(&listGroup, 0), a);
    EXPECT_EQ(GRP_ObjGetByRank(&listGroup, 1), nullptr);
    EXPECT_EQ(GRP_ObjGetByRank(&listGroup, -5), nullptr);
    EXPECT_EQ(GRP_ObjGetByRank(nullptr, 0), nullptr);
    // The list is a local of this test, so it is taken off the group before the group's destructor
    // runs.
    listGroup.list = nullptr;
}

// The owner goes from x 0 to 10, so each member must gain exactly 10. The child is reachable
// twice, as a member and as the son of another member: it must end at 12, where two moves would
// give 22. The inner object is reached only through the nested group's owner.
TEST_F(GroupOps, OwnerPositionMovesMembersOnceEvenThroughFathersAndNestedGroups) {
    OBJ* head = Make({0, 0, 0});
    OBJ* a = Make({1, 0, 0});
    OBJ* child = Make({2, 0, 0});
    OBJ* sub = Make({0, 5, 0});
    OBJ* inner = Make({0, 6, 0});
    ASSERT_TRUE(OBJ_CreateHierarchy(child, a, a));
    Group(sub, {inner});
    GRP_Group* g = Group(head, {a, child, sub});
    GRP_OwnerPosSet(g, {10, 0, 0});
    EXPECT_FLOAT_EQ(Pos(head).x, 10.0f);
    EXPECT_FLOAT_EQ(Pos(a).x, 11.0f);
    EXPECT_FLOAT_EQ(Pos(child).x, 12.0f) << "moved by its father only, not twice";
    EXPECT_FLOAT_EQ(Pos(sub).x, 10.0f);
    EXPECT_FLOAT_EQ(Pos(inner).x, 10.0f) << "a member of a member's group moves with the outer owner";
    EXPECT_FLOAT_EQ(Pos(inner).y, 6.0f);
    // The owner is that of the group holding the object directly: the inner object answers with
    // the nested head, not the outer one. The outer head is in no group and answers null.
    EXPECT_EQ(GRP_OwnerGet(inner), sub);
    EXPECT_EQ(OBJ_GRPOwnerGet(a), head);
    EXPECT_EQ(GRP_OwnerGet(head), nullptr);
}

// The owner moves from (1, 0) to (5, 5), a step of (4, 5), and the member takes the same step from
// (2, 0) to (6, 5). Only positions are checked here.
TEST_F(GroupOps, RejoinPlacesOwnerOnTargetAndKeepsMembersRelative) {
    OBJ* head = Make({1, 0, 0});
    OBJ* a = Make({2, 0, 0});
    OBJ* target = Make({5, 5, 0});
    GRP_Group* g = Group(head, {a});
    GRP_OwnerRejoinAndOrient(g, target);
    EXPECT_FLOAT_EQ(Pos(head).x, 5.0f);
    EXPECT_FLOAT_EQ(Pos(head).y, 5.0f);
    EXPECT_FLOAT_EQ(Pos(a).x, 6.0f);
    EXPECT_FLOAT_EQ(Pos(a).y, 5.0f);
}

TEST_F(GroupOps, ListGroupsNeverMoveOrChangeTheirMembers) {
    OBJ* head = Make();
    OBJ* a = Make({1, 0, 0});
    OBJ_ObjectList list;
    list.objects = {a};
    auto* g = new GRP_Group;
    g->owner = head;
    g->list = &list;
    // The holder is set by hand so that a refused extraction can be seen: had the call gone
    // through, this pointer would have been cleared.
    a->holder = g;
    GRP_OwnerPosSet(g, {3, 0, 0});
    EXPECT_FLOAT_EQ(Pos(head).x, 3.0f);
    EXPECT_FLOAT_EQ(Pos(a).x, 1.0f);
    GRP_Extract(g, a);
    EXPECT_EQ(a->holder, g) << "extraction refused";
    // The links are undone in both directions before the delete, so the object doesn't keep a
    // pointer to a freed group and the group no longer refers to the local list. The group was
    // never attached to the head, which is why the test deletes it.
    a->holder = nullptr;
    g->list = nullptr;
    delete g;
}

// The member stands at (1, 2) from the old owner at the origin, so its copy must stand at (11, 2)
// beside the new owner at (10, 0). The original member stays where it was and in its own group.
TEST_F(GroupOps, CloneDuplicatesMembersRelativeToTheNewOwnerAndDestroysOnlyItsCopies) {
    OBJ* head = Make({0, 0, 0});
    OBJ* a = Make({1, 2, 0});
    GRP_Group* g = Group(head, {a});
    OBJ* other = Make({10, 0, 0});
    auto* copy = static_cast<GRP_Group*>(g->Clone(other, 1, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(OBJ_AddComponent(other, copy));
    ASSERT_EQ(copy->members.size(), 1u);
    OBJ* dup = copy->members[0];
    ASSERT_NE(dup, nullptr);
    EXPECT_NE(dup, a);
    EXPECT_EQ(dup->holder, copy);
    EXPECT_FLOAT_EQ(Pos(dup).x, 11.0f);
    EXPECT_FLOAT_EQ(Pos(dup).y, 2.0f);

    // The first call is made on the original group to show that it tells made copies from ordinary
    // members; only the second call may empty a group.
    GRP_DuplicateDestroy(g);
    EXPECT_EQ(g->members.size(), 1u) << "not made by duplication";
    GRP_DuplicateDestroy(copy);
    EXPECT_TRUE(copy->members.empty());
    EXPECT_EQ(dup->holder, nullptr);
    EXPECT_FALSE(dup->control & OBJ_C_ApplyRequested) << "destruction requested";
    // The call above only requests the destruction and detaches the copy, so the object still
    // exists and is handed to the fixture's list.
    made.push_back(dup);
}

TEST_F(GroupOps, ExtractTakesOnlyOwnMembers) {
    OBJ* head = Make();
    OBJ* a = Make();
    OBJ* b = Make();
    OBJ* stranger = Make();
    GRP_Group* g = Group(head, {a, b});
    GRP_Extract(g, stranger);
    EXPECT_EQ(g->members.size(), 2u);
    GRP_Extract(g, a);
    // The whole array is compared, so the freed slot has to be closed up and not left as a null:
    // the second member moves to the front.
    EXPECT_EQ(g->members, std::vector<OBJ*>{b});
    EXPECT_EQ(a->holder, nullptr);
}

// The two switches reach different objects: render is written on the owner and on the member,
// while apply is written on the owner alone and the member keeps its own request bit.
TEST_F(GroupOps, SwitchesGoToOwnerAndRenderToMembersToo) {
    OBJ* head = Make();
    OBJ* a = Make();
    GRP_Group* g = Group(head, {a});
    GRP_RenderSet(g, 0);
    EXPECT_FALSE(head->control & OBJ_C_RenderRequested);
    EXPECT_FALSE(a->control & OBJ_C_RenderRequested);
    GRP_ApplySet(g, 0);
    EXPECT_FALSE(head->control & OBJ_C_ApplyRequested);
    EXPECT_TRUE(a->control & OBJ_C_ApplyRequested) << "members follow through their holder";
    OBJ* lone = Make();
    GRP_Group* empty = Group(lone, {});
    GRP_ApplySet(empty, 0);
    EXPECT_TRUE(lone->control & OBJ_C_ApplyRequested) << "a group without members changes nothing";
}

}  // namespace
