// Group membership helpers, the world's object array and object-list order.

#include "anim/animation/ObjectList.h"
#include "object_test_support.h"
#include "world/Group.h"
#include "world/ObjectGroups.h"
#include "world/World.h"

namespace objtest {
namespace {

// Builds groups on plain objects and checks how members join, leave and are collected, how their
// boxes are measured, and how object lists are ordered. A member's holder points back to its
// group, while the member itself stays an object of the fixture, so that link is cut before the
// base tear-down runs.
class Groups : public ObjectTest {
protected:
    // The new group is handed over to head and not deleted here.
    GRP* GroupOf(OBJ* head, uint16_t id = 0) {
        auto* g = new GRP;
        g->id = id;
        EXPECT_TRUE(OBJ_AddComponent(head, g));
        return g;
    }
    void TearDown() override {
        // Members are plain objects of the fixture; let go of them first.
        for (OBJ* o : made) o->holder = nullptr;
        ObjectTest::TearDown();
    }
    World world;
};

TEST_F(Groups, AddingClimbsToTheOutermostOwnerAndLeavesTheWorldArray) {
    OBJ* head = Make();
    OBJ* head2 = Make();
    OBJ* m = Make();
    GRP* g = GroupOf(head);
    GRP* g2 = GroupOf(head2);
    // An object's world names the array it leaves on joining a group and returns to on leaving it.
    m->world = &world;
    WOR_AddObject(&world, m);
    head2->world = &world;
    WOR_AddObject(&world, head2);

    GRP_AddMember(g2, m);
    EXPECT_EQ(m->holder, g2);
    EXPECT_TRUE(world.objects.size() == 1 && world.objects[0] == head2);
    GRP_AddMember(g2, m);
    EXPECT_EQ(g2->members.size(), 1u) << "already held: nothing";
    // The climb goes from m to its holder g2 and on to head2, which has no holder; so head2 joins
    // g, and m stays where it is in g2.
    GRP_AddMember(g, m);
    EXPECT_EQ(g->members, std::vector<OBJ*>{head2}) << "the owner of m's group joins instead";
    EXPECT_EQ(head2->holder, g);
    EXPECT_TRUE(world.objects.empty());
    GRP_AddMember(g, head);
    EXPECT_EQ(g->members.size(), 1u) << "a group never holds its own owner";

    OBJ* stranger = Make();
    // The result is 1 for an object that is not a member and 0 for a removal that worked.
    EXPECT_EQ(GRP_RemoveMember(g, stranger), 1);
    EXPECT_EQ(GRP_RemoveMember(g, head2), 0);
    EXPECT_EQ(head2->holder, nullptr);
    EXPECT_EQ(world.objects, std::vector<OBJ*>{head2}) << "back in its world's array";
    for (OBJ* o : {m, head2}) o->world = nullptr;
}

TEST_F(Groups, CollectingWalksNestedGroupsOnceAndStopsAtAMissingId) {
    OBJ* head = Make();
    OBJ* sub = Make();
    OBJ* a = Make();
    OBJ* b = Make();
    OBJ* skipped = Make();
    // Members are written straight into the list, so no holder is set and the null entry gets in,
    // which the walk has to step over.
    GroupOf(head, 0)->members = {sub, nullptr, a};
    GroupOf(head, 2)->members = {skipped};  // no id 1: never reached
    GroupOf(sub, 0)->members = {b};
    std::vector<OBJ*> all;
    OBJ_CollectGroupMembers(head, all, 0);
    // Depth first: b, a member of sub's own group, comes directly after sub and before a.
    EXPECT_EQ(all, (std::vector<OBJ*>{sub, b, a}));

    a->status |= OBJ_S_PendingInit;
    std::vector<OBJ*> pending;
    // Mode 1 leaves out objects already waiting for initialisation and marks those it collects. So
    // a is missing here, and the same call repeated below finds nothing.
    OBJ_CollectGroupMembers(head, pending, 1);
    EXPECT_EQ(pending, (std::vector<OBJ*>{sub, b}));
    EXPECT_TRUE(b->status & OBJ_S_PendingInit);
    std::vector<OBJ*> again;
    OBJ_CollectGroupMembers(head, again, 1);
    EXPECT_TRUE(again.empty());

    std::vector<OBJ*> marked;
    // Mode 2 uses the collected bit instead, so all three are found although each is pending by
    // now.
    OBJ_CollectGroupMembers(head, marked, 2);
    EXPECT_EQ(marked.size(), 3u);
    EXPECT_TRUE(a->status & OBJ_S_Collected);

    // Groups holding each other through bad data are walked once.
    GroupOf(b, 0)->members = {head};
    std::vector<OBJ*> loop;
    OBJ_CollectGroupMembers(head, loop, 0);
    // The four are sub, b, a and head itself, which b's group now names; head's groups are not
    // entered a second time. The collected bit left on a does not matter to mode 0.
    EXPECT_EQ(loop.size(), 4u);
    EXPECT_EQ(OBJ_HasGroupMembers(head), 1u);
    EXPECT_EQ(OBJ_HasGroupMembers(skipped), 0u);
}

TEST_F(Groups, MemberBoundsAreTakenIntoTheReferenceFrame) {
    OBJ* head = Make({10, 0, 0});
    OBJ* m1 = Make({12, 0, 0});
    OBJ* m2 = Make({10, 5, 0});
    mth::Box box;
    // Without members the result is 0 and the box stays empty.
    EXPECT_EQ(GRP_MembersLocalBounds({}, box, head), 0u);
    EXPECT_TRUE(box.IsEmpty());
    GRP* g = GroupOf(head);
    for (OBJ* m : {m1, m2}) m->holder = g;  // held: their own local box
    EXPECT_EQ(GRP_MembersLocalBounds({m1, m2}, box, head), 1u);
    // In head's frame m1 is at x = 2 and m2 at x = 0, y = 5. With 0.2 on each side, x runs from
    // -0.2 to 2.2 and y ends at 5.2.
    EXPECT_NEAR(box.minimum.x, -0.2f, 1e-5f);
    EXPECT_NEAR(box.maximum.x, 2.2f, 1e-5f);
    EXPECT_NEAR(box.maximum.y, 5.2f, 1e-5f);
    for (OBJ* m : {m1, m2}) m->holder = nullptr;
}

TEST_F(Groups, MembersWorldBoxesAreTakenAboutTheReferenceOnce) {
    struct Case {
        const char* what;
        mth::Vector3 lo, hi;  // the box about the reference at (10, 0, 0)
    };
    OBJ* head = Make({10, 0, 0});
    // No component: the small box round its position (12, 0, 0).
    OBJ* plain = Make({12, 0, 0});
    // A visual's box stands in the world, wherever its object is.
    OBJ* visual = Make({30, 0, 0});
    // The box from 9 to 11 is already in world space, so only the reference's 10 is taken off,
    // giving -1 to 1. The object's own 30 must not count.
    ASSERT_TRUE(OBJ_AddComponent(visual, new WorldBoxComp(0x3A, {9, -1, -1}, {11, 1, 1})));
    // A nested group's box is about its own owner at (10, 4, 0).
    OBJ* nested = Make({10, 4, 0});
    // The owner's place is added before the reference's is taken off: in y, -1 to 1 becomes 3 to
    // 5, and in x, 9 to 11 becomes -1 to 1.
    ASSERT_TRUE(OBJ_AddComponent(nested, new WorldBoxComp(GRP_TypeKey, {-1, -1, 0}, {1, 1, 2})));
    const Case cases[] = {
        {"no component", {1.9f, -0.1f, -0.1f}, {2.1f, 0.1f, 0.1f}},
        {"visual-style world box", {-1, -1, -1}, {1, 1, 1}},
        {"nested group", {-1, 3, 0}, {1, 5, 2}},
    };
    OBJ* const members[] = {plain, visual, nested};
    auto at = [](const mth::Vector3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; };
    mth::Box box;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].what);
        // Each kind is measured alone first, since a wrong box could hide inside the union. For
        // plain, 12 - 10 = 2 gives 1.9 to 2.1; taking the reference off twice would give about -8.
        ASSERT_EQ(GRP_MembersWorldBounds({members[i]}, box, 0, head), 1u);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(at(box.minimum, a), at(cases[i].lo, a), 1e-4f) << "axis " << a;
            EXPECT_NEAR(at(box.maximum, a), at(cases[i].hi, a), 1e-4f) << "axis " << a;
        }
    }
    ASSERT_EQ(GRP_MembersWorldBounds({plain, visual, nested}, box, 0, head), 1u);
    // In the union, the lower x comes from the visual and the nested group, the upper x from
    // plain, and the upper y from the nested group.
    EXPECT_NEAR(box.minimum.x, -1.0f, 1e-4f);
    EXPECT_NEAR(box.maximum.x, 2.1f, 1e-4f);
    EXPECT_NEAR(box.maximum.y, 5.0f, 1e-4f);
}

// objects and words run in parallel, one word for each entry. expected also holds indices, and is
// shorter where entries are dropped.
struct OrderCase {
    const char* what;
    std::vector<int> objects;  // index into the fixture's objects, -1 = null entry
    std::vector<uint16_t> words;
    std::vector<int> expected;
    bool childKeepsHierarchy;
};

class Order : public Groups, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(Order, FathersComeFirst) {
    const OrderCase& c = GetParam();
    // 0: father P; 1: child of P; 2: object whose father is outside the list.
    OBJ* p = Make();
    OBJ* child = Make();
    OBJ* orphan = Make();
    OBJ* outsider = Make();
    ASSERT_TRUE(OBJ_CreateHierarchy(child, p, p));
    ASSERT_TRUE(OBJ_CreateHierarchy(orphan, outsider, outsider));
    OBJ* pool[] = {p, child, orphan};
    OBJ_ObjectList list;
    for (size_t i = 0; i < c.objects.size(); ++i) {
        list.objects.push_back(c.objects[i] < 0 ? nullptr : pool[c.objects[i]]);
        // Keys and words are parallel to the objects, so each entry dropped from the list has to
        // leave all three arrays.
        list.keys.push_back(uint32_t(i + 1));
        list.entryWords.push_back(c.words[i]);
    }
    OBJ_OrderObjectList(list);
    std::vector<OBJ*> expected;
    for (int i : c.expected) expected.push_back(pool[i]);
    EXPECT_EQ(list.objects, expected) << c.what;
    EXPECT_EQ(list.keys.size(), list.objects.size());
    EXPECT_EQ(list.entryWords.size(), list.objects.size());
    EXPECT_EQ(child->hierarchy != nullptr, c.childKeepsHierarchy) << c.what;
}

// In the second row the child's word is 0, so its link is cut and it keeps its place before P. In
// the third, object 2 waits for a father who never comes and is dropped. In the fourth, removing
// the nulls leaves {1, 0}, which is then ordered as in the first.
INSTANTIATE_TEST_SUITE_P(Objects, Order,
                         ::testing::Values(OrderCase{"child waits for its father", {1, 0}, {1, 1}, {0, 1}, true},
                                           OrderCase{"value 0 drops the link", {1, 0}, {0, 1}, {1, 0}, false},
                                           OrderCase{"father outside the list", {2, 0}, {1, 1}, {0}, true},
                                           OrderCase{"null entries go", {-1, 1, -1, 0}, {1, 1, 1, 1}, {0, 1}, true}));

TEST_F(Groups, OrderingCutsACycleOfInitialFathersInsteadOfLoopingForEver) {
    OBJ* a = Make();
    OBJ* b = Make();
    // A hierarchy without fathers, made only so that a has a record in which initFather can be
    // set.
    ASSERT_TRUE(OBJ_CreateHierarchy(a, nullptr, nullptr));
    ASSERT_TRUE(OBJ_CreateHierarchy(b, a, a));
    a->hierarchy->initFather = b;  // what bad data can leave behind
    OBJ_ObjectList list;
    list.objects = {a, b};
    list.keys = {1, 2};
    list.entryWords = {1, 1};
    EXPECT_EQ(OBJ_OrderObjectList(list), 1u);
    EXPECT_EQ(list.objects.size(), 2u);
    // Each waits for the other, so one link has to go; which one is left open, but both objects
    // must stay in the list.
    EXPECT_TRUE(a->hierarchy == nullptr || b->hierarchy == nullptr);
    OBJ_ObjectList empty;
    EXPECT_EQ(OBJ_OrderObjectList(empty), 0u);
}

}  // namespace
}  // namespace objtest
