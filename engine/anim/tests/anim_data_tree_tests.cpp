// The animation trees: the node store, the stored form read from hand-made
// bytes in both byte orders, the transition an action change makes, the
// mix's blend tree, action items with their loop item, and the kit's
// script-made actions and playlists.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/AnimationMdf.h"
#include "anim/actions/StateMdf.h"
#include "anim/actions/DataTree.h"
#include "anim/actions/MorphSet.h"
#include "anim/animation/SkeletonExpressions.h"
#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/tests/morph_visual_support.h"
#include "anim/tests/track_test_support.h"
#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "core/com/ClassManager.h"
#include "platform/UserManager.h"
#include "world/WorldServices.h"
#include "world/tests/object_test_support.h"
#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "core/Ptr32.h"
#include "script/vm/ScriptTypes.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/ObjectTable.h"
#include "world/Skeleton.h"

extern "C" {
// Declared again here with C linkage. Such names carry no parameter types, so a declaration that
// no longer matches its definition would still link and fail only when called; keep the two in
// step.
void ACT_DataCreate(ActionsMdf* c, int32_t action, int32_t count);
int32_t ACT_ActionItemsNbGet(ActionsMdf* c, int32_t action);
int32_t ACT_ActionExists(ActionsMdf* c, int32_t action);
int32_t ACT_LoopItemGet(ActionsMdf* c, int32_t action);
float ACT_ActionFreqMultiplyGet(ActionsMdf* c, int32_t action, int32_t item);
void ACT_ItemDefaultSet(ActionsMdf* c, int32_t action, int32_t item, int32_t key, int32_t frames);
}

namespace {

// Stored words in the file's byte order.
struct Bytes {
    bool big = false;
    std::vector<uint8_t> b;
    Bytes& U32(uint32_t v) {
        // Takes the bytes from the top down for big and from the bottom up otherwise: 0x01020304
        // becomes 01 02 03 04 or 04 03 02 01. Floats go through here as their bit pattern, while
        // single bytes have no order and are added directly.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
        return *this;
    }
    Bytes& F32(float f) { return U32(std::bit_cast<uint32_t>(f)); }
    Bytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // A node record: kind, stored id, spare, the base block (no weights), children.
    Bytes& Node(uint32_t kind, uint32_t storedId, uint32_t children) {
        // The children are only counted here. Their own records have to follow directly after this
        // one, so a test writes a tree depth first.
        U32(kind).U32(storedId).U32(0);
        U32(0).U32(0).U32(0);
        return U32(children);
    }
};

// The swap flag is simply the order the bytes were written in, which suits a little-endian
// machine: big-endian data is swapped and little-endian data is read as it stands.
bool LoadTree(DataTree& t, const Bytes& bytes, uint32_t version) {
    MemoryStream s(bytes.b.data(), uint32_t(bytes.b.size()));
    StreamReader r(&s, bytes.big);
    return t.Load(r, version);
}

// The ids come out as root 1, a 2, b 3 and c 4. Deleting b takes c with it, which leaves a gap at
// 3 and 4, and the next node gets 5. That gap is what makes the copy below worth testing: it holds
// three nodes whose largest id is 5, so counting nodes would hand out an id that is already filed.
TEST(DataTreeStore, IdsFollowCreateDeleteClearAndCopy) {
    DataTree t;
    DataTreeNode* root = t.CreateNode(DTK_Mix, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, 1);
    DataTreeNode* a = t.CreateNode(DTK_RestPose, 1);
    DataTreeNode* b = t.CreateNode(DTK_Mix, 1);
    DataTreeNode* c = t.CreateNode(DTK_RestPose, b->id);
    EXPECT_EQ(t.CreateNode(1, 0), nullptr) << "kind outside 2..10";
    EXPECT_EQ(t.CreateNode(11, 0), nullptr);
    EXPECT_EQ((std::vector<int32_t>{a->id, b->id}), root->children);
    const int32_t cid = c->id;
    t.DeleteNode(b->id);  // with its grandchild
    EXPECT_EQ(t.Find(cid), nullptr);
    EXPECT_EQ(root->children, std::vector<int32_t>{a->id});
    EXPECT_EQ(t.CreateNode(DTK_RestPose, 1)->id, 5) << "ids are never reused";
    // A user id belongs to one node. Giving it again to the node that holds it succeeds, while
    // another node asking for it gets 0 and the first keeps it.
    EXPECT_EQ(t.SetUserId(a, 77), 1);
    EXPECT_EQ(t.SetUserId(a, 77), 1);
    EXPECT_EQ(t.SetUserId(root, 77), 0);

    // The copy keeps ids (with the gap at 3 and 4), user ids and child order,
    // and goes on above the largest copied id.
    DataTree copy;
    copy.CopyFrom(t);
    EXPECT_EQ(copy.rootId, 1);
    ASSERT_NE(copy.Find(5), nullptr);
    EXPECT_EQ(copy.Find(1)->children, (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(copy.FindByUserId(77), 2);
    // Parent -1 makes a node that hangs nowhere. It still counts, which brings the copy to four
    // nodes: 1, 2, 5 and 6.
    DataTreeNode* fresh = copy.CreateNode(DTK_RestPose, -1);
    EXPECT_EQ(fresh->id, 6) << "a copied tree with gaps must not hand out a filed id";
    EXPECT_EQ(copy.NodeCount(), 4u);

    t.Clear();
    EXPECT_EQ(t.NodeCount(), 0u);
    EXPECT_EQ(t.rootId, -1);
    // After Clear the numbering starts again at 1. This node is unattached too, so the second
    // Clear shows that nodes outside the root's tree are also removed.
    EXPECT_EQ(t.CreateNode(DTK_RestPose, -1)->id, 1);
    t.Clear();
    EXPECT_EQ(t.NodeCount(), 0u) << "unattached nodes go too";
}

// Setting a ratio on a parent clamps it to 0..1 and passes the clamped value to the child. NAN
// ends as 1, so no comparison with it may let it through unchanged.
TEST(DataTreeStore, BaseNodeRules) {
    DataTree t;
    DataTreeNode* p = t.CreateNode(DTK_Mix, 0);
    DataTreeNode* c = t.CreateNode(DTK_RestPose, p->id);
    struct Row {
        float in, stored;
    } rows[] = {{-0.5f, 0.0f}, {1.5f, 1.0f}, {NAN, 1.0f}, {0.25f, 0.25f}};
    for (const Row& r : rows) {
        p->SetRatio(r.in);
        EXPECT_EQ(p->ratio, r.stored) << r.in;
        EXPECT_EQ(c->ratio, r.stored) << r.in;
    }
    EXPECT_EQ(p->AddChild(c->id), 0);
    EXPECT_EQ(p->RemoveChild(999), -1);
    // Both are reset so that only marks made from here on show. Bit 0x20000 stays on the child,
    // while the stale bits travel up: of DTN_AllStale the parent receives 0x6.
    p->flags = c->flags = 0;
    c->MarkDirty(0x20000);
    EXPECT_EQ(p->flags, 0u);
    c->MarkDirty(DTN_AllStale);
    EXPECT_EQ(p->flags, 0x6u);
}

// A stored tree per version branch, in both byte orders.
TEST(DataTreeStoredForm, ReadsEveryVersionInBothByteOrders) {
    for (bool big : {false, true})
        for (uint32_t version : {55u, 56u, 57u}) {
            // The stored ids 40 to 43 are chosen so that they cannot be taken for the ids the tree
            // gives, which run from 1 in the order of the records. Stored id 41, the lead, is
            // therefore expected as 2, and the loose node 43 as 4.
            Bytes b{big, {}};
            // Two top-level nodes: a mix with a rest-pose child, then a loose one.
            b.U32(2);
            b.U32(DTK_Mix).U32(40).U32(0);
            // Two weights, the stored lead 41, a further word, mode 1, and one binding from 0 to
            // variable 500; the child count follows on the next line.
            b.U32(2).F32(0.25f).F32(0.75f).U32(41).U32(9).U8(1).U32(1).U32(0).U32(500);
            b.U32(2);
            b.Node(DTK_RestPose, 41, 0);
            b.Node(DTK_RestPose, 42, 0);
            b.Node(DTK_RestPose, 43, 0);
            // User ids are stored from version 57 on only. Here 1234 is given to the node stored
            // as 41, which is found as 2; older versions must answer -1.
            if (version > 56) b.U32(1).U32(1234).U32(41);
            b.U32(1).U32(500).U32(1);
            // Version 55 stores three words for a variable's value and later ones a single word.
            // Reading the wrong number would leave the reader out of step with the data.
            if (version >= 56) b.F32(0.5f);
            else b.F32(0.5f).U32(0).U32(0);
            DataTree t;
            ASSERT_TRUE(LoadTree(t, b, version)) << big << " " << version;
            auto* mix = dynamic_cast<MixNode*>(t.Find(t.rootId));
            ASSERT_NE(mix, nullptr);
            EXPECT_EQ(mix->id, 1) << "the tree's own ids, not the stored ones";
            EXPECT_EQ(mix->children, (std::vector<int32_t>{2, 3}));
            EXPECT_EQ(mix->weights, (std::vector<float>{0.25f, 0.75f}));
            EXPECT_EQ(mix->lead, 2) << "the stored lead resolved in mode 1";
            EXPECT_EQ(mix->bindings.at(0), 500);
            ASSERT_NE(t.Find(4), nullptr);
            EXPECT_EQ(t.Find(4)->parent, nullptr) << "a second top-level node stays unattached";
            EXPECT_EQ(t.FindByUserId(1234), version > 56 ? 2 : -1);
            ASSERT_NE(t.FindVariable(500), nullptr);
            EXPECT_EQ(t.FindVariable(500)->AsFloat(), 0.5f);
        }
}

// Each row breaks one thing: kind 12 lies outside 2..10, a record ends after its second word, and
// two counts promise far more than the bytes that follow. 0x7FFFFFFF entries of four bytes would
// not even fit a 32-bit size, so the count has to be refused and not multiplied out and believed.
TEST(DataTreeStoredForm, BrokenDataFailsTheLoad) {
    struct Row {
        const char* what;
        Bytes bytes;
    };
    Bytes unknown;
    unknown.U32(1).U32(12).U32(1).U32(0);
    Bytes cut;
    cut.U32(1).U32(DTK_RestPose).U32(1);
    Bytes hugeWeights;
    hugeWeights.U32(1).U32(DTK_RestPose).U32(1).U32(0).U32(0).U32(0).U32(0x7FFFFFFF);
    Bytes hugeChildren;
    hugeChildren.U32(1).Node(DTK_RestPose, 1, 0x7FFFFFFF);
    Row rows[] = {{"unknown kind", unknown}, {"record cut", cut}, {"weight count past the data", hugeWeights},
                  {"child count past the data", hugeChildren}};
    for (const Row& r : rows) {
        DataTree t;
        EXPECT_FALSE(LoadTree(t, r.bytes, 57)) << r.what;
    }
}

// A stored lead may name the mix itself or a mix above it; a frame must
// still end, with no lead.
TEST(DataTreeStoredForm, ALeadThatIsNoChildLeadsNothing) {
    struct Row {
        const char* what;
        uint32_t innerLead;
    } rows[] = {{"the mix itself", 41}, {"the mix above it", 40}, {"a loose node", 43}};
    for (const Row& r : rows) {
        Bytes b;
        // Mix 40 (independent) > mix 41 (lead mode) > speed mix 42, whose
        // length of 0 counts as defined; speed mix 43 loose.
        b.U32(2);
        // The records become nodes 1 to 4 in the order they are written, so the inner mix is node
        // 2. Its lead comes from the row: 41 is the mix itself, 40 its parent and 43 a node
        // outside the tree.
        b.U32(DTK_Mix).U32(40).U32(0).U32(1).F32(1.0f).U32(0).U32(0).U8(2).U32(0).U32(1);
        b.U32(DTK_Mix).U32(41).U32(0).U32(1).F32(1.0f).U32(r.innerLead).U32(0).U8(1).U32(0).U32(1);
        b.U32(DTK_SpeedMix).U32(42).U32(0).F32(1.0f).U32(0).U32(0);
        b.U32(DTK_SpeedMix).U32(43).U32(0).F32(1.0f).U32(0).U32(0);
        // No user ids and no variables; version 57 expects both counts.
        b.U32(0).U32(0);
        DataTree t;
        ASSERT_TRUE(LoadTree(t, b, 57)) << r.what;
        auto* inner = dynamic_cast<MixNode*>(t.Find(2));
        ASSERT_NE(inner, nullptr) << r.what;
        EXPECT_NE(inner->lead, -1) << r.what << ": the stored id stays as resolved";
        // The lead id exists in the tree but is not among this mix's children, so it must not be
        // followed. Following 41 or 40 would lead back to this mix and never end, which is why a
        // whole frame is run next.
        EXPECT_EQ(inner->GetLeadChild(), -1) << r.what;
        t.RunFrame(1.0f / 60.0f);
        EXPECT_EQ(inner->Update(0.1f, 0), 0.0f) << r.what;
    }
}

// Lists shared through the loader, as loaded ones are: the nodes take
// and give back references. Each lasts 1 s (10 frames of 0.1 s).
class Trees : public objtest::ObjectTest {
public:
    ANI_TrackList* Loaded() {
        auto* l = new List({Track(ANI_KindPosition, {0, 10, 10})});
        // The number of lists made so far keeps the keys apart, as the loader files each list
        // under its key. The fixture holds one reference per list until TearDown; code under test
        // that gives a list back needs a reference of its own.
        l->key = 0x0D00B000 + uint32_t(lists_.size());
        loa::GetInterface()->Register(l->key, l);
        lists_.push_back(l);
        return l;
    }
protected:
    void TearDown() override {
        // The references go back before the base class takes its world down.
        for (ANI_TrackList* l : lists_) ANI_TrackListRelease(l, 0);
        objtest::ObjectTest::TearDown();
    }
    std::vector<ANI_TrackList*> lists_;
};

// A kit with one-item actions.
struct Kit {
    ACT_Kit kit;
    ACT_Action actions[3];
    // Takes the fixture and a pointer to its list maker, so that each of the three actions gets a
    // list of its own. The slots point into this object's own array and nothing here is allocated
    // for the kit.
    explicit Kit(Trees* t, ANI_TrackList* (Trees::*make)()) {
        for (int a = 0; a < 3; ++a) {
            actions[a].itemCount = 1;
            actions[a].loopItem = 0;
            actions[a].items[0].trackList = (t->*make)();
            kit.slots[a] = &actions[a];
        }
    }
    ~Kit() {
        for (ACT_Action& a : actions)
            for (ACT_Item& i : a.items) {
                // The lists belong to the fixture, so the items let go of them without a release.
                // Transitions that a test has added are freed here.
                i.trackList = nullptr;
                std::free(i.transitions);
            }
    }
};
// Needs the fixture's this, so it works only inside a TEST_F body of Trees. The kit is a local
// there and is gone before TearDown releases the lists it pointed to.
#define KIT Kit k(this, &Trees::Loaded)

TEST_F(Trees, AChangeThroughATransitionOfTwelveFramesLastsAFifthOfASecond) {
    KIT;
    // From item 0 of action 0 to action 1, with no action in between (-1), over 12 frames. At 60 a
    // second that is the 0.2 s checked as the duration.
    ACT_TransitionSet(&k.actions[0], 0, 1, -1, 12, 0);
    DataTree t;
    t.actions = &k.kit;
    auto* node = static_cast<ActionNode*>(t.CreateNode(DTK_Action, 0));
    node->SetAction(0, 0);
    EXPECT_EQ(node->actionIndex, 0);
    t.Update(0.1f, 1);
    // The change puts a transition node above the action node. The node itself, now on the new
    // action, becomes the first child, and a copy still on the old action becomes the second.
    node->SetAction(1, 0);
    auto* tr = dynamic_cast<TransitionNode*>(t.Find(t.rootId));
    ASSERT_NE(tr, nullptr) << "the node is wrapped";
    EXPECT_FLOAT_EQ(tr->duration, 0.2f);
    EXPECT_EQ(tr->children.front(), node->id);
    auto* out = dynamic_cast<ActionNode*>(tr->Child(1));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->actionIndex, 0) << "the outgoing copy keeps playing the old action";
    EXPECT_EQ(node->actionIndex, 1);
    int updates = 0;
    // The transition removes itself when it is done, which shows as the action node being the root
    // again. The cap of 100 turns a transition that never ends into a failed check and not an
    // endless loop.
    while (t.rootId != node->id && updates < 100) {
        t.Update(1.0f / 60.0f, 1);
        ++updates;
    }
    // Twelve steps of 1/60 s, give or take the float sum landing a hair short of 1.
    EXPECT_GE(updates, 12);
    EXPECT_LE(updates, 13);
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(t.NodeCount(), 2u) << "the action node and its one item; the transition and the copy are gone";
    // With flag 0x4 the change is at once.
    node->SetAction(0, 0x4);
    EXPECT_EQ(t.rootId, node->id);
}

// A mix that follows its lead keeps following it while a transition wraps
// it: the transition stands at the lead's place, advances and finishes.
TEST_F(Trees, AMixFollowsItsLeadThroughTheTransitionThatWrapsIt) {
    KIT;
    ACT_TransitionSet(&k.actions[0], 0, 1, -1, 12, 0);
    DataTree t;
    t.actions = &k.kit;
    // The follower has a list of its own and the lead plays action 0. Mode 1 together with SetLead
    // makes the mix take its phase from the lead.
    auto* mix = static_cast<MixNode*>(t.CreateNode(DTK_Mix, 0));
    auto* lead = static_cast<ActionNode*>(t.CreateNode(DTK_Action, mix->id));
    auto* follower = static_cast<AnimNode*>(t.CreateNode(DTK_Anim, mix->id));
    follower->SetAnimation(Loaded(), -1, -1);
    lead->SetAction(0, 0);
    mix->SetLead(lead->id);
    mix->SetMode(1);
    EXPECT_EQ(mix->GetLeadChild(), lead->id);
    t.Update(0.1f, 1);
    lead->SetAction(1, 0);
    // The transition takes the lead's place in children, while orderedChildren still names the
    // lead itself. Looking up the lead id among children would fail now; the mix has to find the
    // lead's place and use whichever child stands there.
    const int32_t wrapper = mix->children.front();
    ASSERT_NE(dynamic_cast<TransitionNode*>(t.Find(wrapper)), nullptr);
    EXPECT_EQ(mix->orderedChildren.front(), lead->id);
    EXPECT_EQ(mix->GetLeadChild(), wrapper) << "the child at the lead's place";
    int updates = 0;
    while (mix->children.front() != lead->id && updates < 100) {
        t.Update(1.0f / 60.0f, 1);
        ++updates;
    }
    EXPECT_LE(updates, 13) << "the transition advanced as the lead";
    EXPECT_EQ(mix->GetLeadChild(), lead->id);
    // Rules out that the equality on the next line holds only because both ratios are 0.
    EXPECT_GT(mix->GetRatio(), 0.0f);
    EXPECT_FLOAT_EQ(mix->GetRatio(), lead->GetRatio()) << "the mix's phase is the lead's";
}

// A loaded kit prepares its lists for the play of their action: skeletal
// or morph, without a reference table; a list resolved before keeps its own.
TEST_F(Trees, LoadedActionsPrepareTheirListsForTheirPlay) {
    KIT;
    k.actions[1].flags |= ACT_ActionMorph;
    ANI_TrackList* skeletal = k.actions[0].items[0].trackList;
    ANI_TrackList* morph = k.actions[1].items[0].trackList;
    ANI_TrackList* resolved = k.actions[2].items[0].trackList;
    // All three lists get a reference table, so that its presence afterwards shows which ones were
    // prepared. The last is resolved at once and keeps its table, because OnLoaded leaves a
    // resolved list alone.
    for (ANI_TrackList* l : {skeletal, morph, resolved}) {
        l->flags |= ANI_ListHasRefTable;
        l->refTable = new ANI_RefTable;
        l->refTable->slots = {{0, nullptr}};
    }
    ANI_TrackListResolve(resolved);
    ActionsMdf c;
    c.kit = &k.kit;
    c.OnLoaded();
    // The kit is a local of this test, so it is taken off the component before the component is
    // destroyed.
    c.kit = nullptr;
    struct Row {
        const char* what;
        ANI_TrackList* list;
        uint32_t flag;
        bool keepsTable;
    } rows[] = {{"skeletal", skeletal, ANI_ListLastEventEmpty, false},
                {"morph", morph, ANI_ListNoRefTable, false},
                {"resolved before", resolved, ANI_ListLastEventEmpty, true}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.list->flags & (ANI_ListLastEventEmpty | ANI_ListNoRefTable), r.flag) << r.what;
        EXPECT_EQ(r.list->refTable != nullptr, r.keepsTable) << r.what;
        EXPECT_TRUE(r.list->flags & ANI_ListResolved) << r.what;
    }
}

TEST_F(Trees, ItemsPlayInTurnAndTheLoopItemRepeats) {
    ANI_TrackList* lists[3] = {Loaded(), Loaded(), Loaded()};
    struct Row {
        // The item to go back to after the last one; 255 means none. With loop 1 the updates reach
        // 1.2, 2.4, 3.6 and 4.8 s. The third passes the end of item 2 and goes on in item 1 at 0.6
        // s, so item 0 plays only once. Without a loop the node stays on item 2 and is marked as
        // finished.
        uint8_t loop;
        std::vector<int> items;  // the item after each update of 1 s
        int finished;
    } rows[] = {{1, {1, 2, 1, 2}, 0}, {255, {1, 2, 2}, 1}};  // steps of 1.2 s over items of 1 s
    for (const Row& r : rows) {
        ACT_Kit kit;
        ACT_Action action;
        action.itemCount = 3;
        action.loopItem = r.loop;
        for (int i = 0; i < 3; ++i) action.items[i].trackList = lists[i];
        kit.slots[0] = &action;
        DataTree t;
        t.actions = &kit;
        auto* node = static_cast<ActionNode*>(t.CreateNode(DTK_Action, 0));
        node->SetAction(0, 0);
        ASSERT_EQ(node->children.size(), 3u);
        std::vector<int> seen;
        for (size_t u = 0; u < r.items.size(); ++u) {
            t.Update(1.2f, 1);
            seen.push_back(node->itemIndex);
        }
        EXPECT_EQ(seen, r.items) << int(r.loop);
        EXPECT_EQ(node->finished, r.finished);
        for (ACT_Item& i : action.items) i.trackList = nullptr;
    }
}

TEST_F(Trees, IndexesPastTheKitOrWithoutOneDoNothing) {
    KIT;
    DataTree noKit;
    auto* a = static_cast<ActionNode*>(noKit.CreateNode(DTK_Action, 0));
    a->SetAction(0, 0);
    EXPECT_EQ(a->actionIndex, ACT_NoAction);
    DataTree t;
    t.actions = &k.kit;
    auto* b = static_cast<ActionNode*>(t.CreateNode(DTK_Action, 0));
    // 512 and 600 lie past the kit's slots, and 3 is a slot inside it that holds nothing. The same
    // request on a tree without any kit is ignored above.
    for (uint32_t index : {512u, 600u, 3u}) {
        b->SetAction(index, 0);
        EXPECT_EQ(b->actionIndex, ACT_NoAction) << index;
    }
}

TEST_F(Trees, MixBlendTreesOfFourChildren) {
    ANI_TrackList& list = *Loaded();
    static uint8_t block[32] = {};
    list.edgeAnimation = block;
    list.edgeAnimationSize = sizeof block;
    // Four equal weights give three branches of 0.5 each, which shows that the children are joined
    // in pairs and then pair with pair; a chain would need other factors, such as 1/3 and 1/4.
    // With a single weight left, no branch is built and the one leaf is the root. The root value
    // is 0x4000 for a branch, 0x8000 for a lone leaf and 0 when no tree was built.
    struct Row {
        std::vector<float> w;
        size_t branches;
        std::vector<float> alphas;
        uint16_t root;
    } rows[] = {{{1, 1, 1, 1}, 3, {0.5f, 0.5f, 0.5f}, 0x4000},
                {{1, 0, 0, 0}, 0, {}, 0x8000},
                {{0, 0, 0, 1}, 0, {}, 0x8000}};  // the only leaf built
    for (const Row& r : rows) {
        DataTree t;
        auto* mix = static_cast<MixNode*>(t.CreateNode(DTK_Mix, 0));
        for (int i = 0; i < 4; ++i) static_cast<AnimNode*>(t.CreateNode(DTK_Anim, mix->id))->SetAnimation(&list, -1, -1);
        mix->weights = r.w;
        // The weights were written past the setters, so the mix has to be told that its totals are
        // out of date.
        mix->flags |= DTN_TotalsStale;
        EXPECT_EQ(t.BuildBlendTree(), r.root);
        ASSERT_EQ(t.branches.size(), r.branches);
        for (size_t i = 0; i < r.alphas.size(); ++i) EXPECT_FLOAT_EQ(t.branches[i].factor, r.alphas[i]);
        EXPECT_EQ(t.leaves.size(), r.branches ? 4u : 1u);
    }
    // A rest-pose leaf cannot be expressed: the whole tree goes to software.
    DataTree t;
    auto* mix = t.CreateNode(DTK_Mix, 0);
    static_cast<AnimNode*>(t.CreateNode(DTK_Anim, mix->id))->SetAnimation(&list, -1, -1);
    t.CreateNode(DTK_RestPose, mix->id);
    EXPECT_EQ(t.BuildBlendTree(), 0);
    EXPECT_TRUE(t.branches.empty());
    EXPECT_TRUE(t.leaves.empty());
    // The array is not the list's to free, so the pointer is cleared before TearDown releases the
    // list.
    list.edgeAnimation = nullptr;
}

// The first child is the base and carries no weight, so three children have two weights, both
// starting at 0. Setting one for the base or for a node that is no child answers -1 and changes
// nothing. Deleting the middle child takes its weight out too, so 0.75 stays with the child it was
// set for.
TEST(AddNode, WeightsOfTheBaseOrANonChildAreIgnored) {
    DataTree t;
    auto* add = static_cast<AddNode*>(t.CreateNode(DTK_Add, 0));
    DataTreeNode* base = t.CreateNode(DTK_RestPose, add->id);
    DataTreeNode* layer = t.CreateNode(DTK_RestPose, add->id);
    DataTreeNode* third = t.CreateNode(DTK_RestPose, add->id);
    EXPECT_EQ(add->weights, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(add->SetWeight(base->id, 0.5f), -1);
    EXPECT_EQ(add->SetWeight(999, 0.5f), -1);
    EXPECT_EQ(add->SetWeight(layer->id, 0.5f), 0);
    EXPECT_EQ(add->GetWeight(base->id), 0.0f);
    EXPECT_EQ(add->GetWeight(layer->id), 0.5f);
    add->SetWeight(third->id, 0.75f);
    t.DeleteNode(layer->id);
    EXPECT_EQ(add->weights, std::vector<float>{0.75f});
}

TEST(ActionsKit, ScriptMadeActions) {
    ActionsMdf c;
    ACT_Kit* kit = ACT_NewKit();
    c.kit = kit;
    ACT_DataCreate(&c, 5, 3);
    EXPECT_EQ(ACT_ActionItemsNbGet(&c, 5), 3);
    EXPECT_EQ(ACT_ActionExists(&c, 5), 1);
    EXPECT_EQ(ACT_LoopItemGet(&c, 5), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ACT_ActionFreqMultiplyGet(&c, 5, i), 1.0f);
    ACT_DataCreate(&c, 5, 2);  // replaces (and releases) the first
    EXPECT_EQ(ACT_ActionItemsNbGet(&c, 5), 2);
    // Slot 512 is past the end, -1 is before the start and 17 items are too many for one action.
    // None of them may leave an action behind.
    for (auto [action, count] : {std::pair{512, 1}, std::pair{-1, 1}, std::pair{6, 17}}) {
        ACT_DataCreate(&c, action, count);
        EXPECT_EQ(ACT_ActionExists(&c, action), 0) << action << " " << count;
    }
    // Default transitions: only the two default keys.
    ACT_ItemDefaultSet(&c, 5, 0, -1, 6);
    EXPECT_EQ(ACT_TransitionFind(kit->slots[5], 0, -1), nullptr);
    ACT_ItemDefaultSet(&c, 5, 0, 65535, 6);
    ASSERT_NE(ACT_TransitionFind(kit->slots[5], 0, -1), nullptr);
    EXPECT_EQ(ACT_TransitionFind(kit->slots[5], 0, -1)->blendFrames, 6);
    ACT_ItemDefaultSet(&c, 5, 0, 65535, 0);
    EXPECT_EQ(ACT_TransitionFind(kit->slots[5], 0, -1), nullptr);
    // Taken off the component first, so that the release on the next line is the only one.
    c.kit = nullptr;
    ACT_KitRelease(kit);
}

TEST(Playlists, InOrderWithRepeatsAndLoop) {
    List a({Track(ANI_KindPosition, {0, 10})}), b({Track(ANI_KindPosition, {0, 10})});
    for (uint32_t loop : {1u, 0u}) {
        ACT_Playlist p;
        // The second number is how often an item plays in a row: 2 gives a twice, and 0 still
        // plays b once. Start and five steps therefore cover the list twice when it loops. When it
        // does not, they return null after the third entry and keep doing so.
        p.items = {{&a, 2}, {&b, 0}};
        p.loop = loop;
        ACT_PlaylistIterator it(&p);
        std::vector<const ANI_TrackList*> seen{it.Start()};
        for (int i = 0; i < 5; ++i) seen.push_back(it.Step());
        const std::vector<const ANI_TrackList*> looped{&a, &a, &b, &a, &a, &b};
        const std::vector<const ANI_TrackList*> once{&a, &a, &b, nullptr, nullptr, nullptr};
        EXPECT_EQ(seen, loop ? looped : once);
    }
    ACT_Playlist shuffled;
    shuffled.kind = 1;
    shuffled.items = {{&a, 1}, {&b, 1}, {&b, 1}};
    // A fixed first item must come first however the rest is shuffled. Five new iterators are made
    // because a single one could start with a by chance.
    shuffled.firstItem = 0;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ACT_PlaylistIterator(&shuffled).Start(), &a);
    ACT_Playlist other;
    other.kind = 2;
    EXPECT_EQ(ACT_CreatePlaylistIterator(&other), nullptr);
}

// The animation type's skeletal cycle: a list that runs out within a step
// hands the rest of the step to the next slot holding one.
TEST_F(Trees, AnimationCycleHandsTheRestOfAStepToTheNextList) {
    struct Row {
        std::vector<int> slots;  // slots holding a list
        float step;
        uint32_t cursor;
        float time;  // of the cursor's list after the step
    } rows[] = {{{0, 1}, 1.5f, 1, 0.5f}, {{0, 2}, 1.25f, 2, 0.25f}, {{0}, 0.5f, 0, 0.5f}, {{}, 1.0f, 0, 0.0f}};
    for (const Row& r : rows) {
        AnimationMdf a;
        for (int s : r.slots) {
            a.skeletal[s] = Loaded();
            // One reference for the slot on top of the fixture's own, because the slot's is
            // released below.
            wor::AddRef(a.skeletal[s]);
        }
        a.Reinit();
        a.StepSkeletal(r.step);
        EXPECT_EQ(a.skeletalCursor, r.cursor);
        if (!r.slots.empty()) {
            EXPECT_NEAR(ACT_TrackTime(a.skeletal[a.skeletalCursor], &a.skeletalInstances[a.skeletalCursor], 0), r.time,
                        1e-5f);
        }
        for (int s : r.slots) {
            // Freeing the instance needs its list, so it comes before the release.
            ANI_TrackListInstanceFree(&a.skeletalInstances[s], a.skeletal[s]);
            ANI_TrackListRelease(a.skeletal[s], 0);
            a.skeletal[s] = nullptr;
        }
    }
}

// State kits as stored: entries with names (cut to their declared
// length), extra words only when the resource says so, and data keys.
TEST(StateKits, ReadFromHandMadeBytes) {
    for (bool extra : {false, true}) {
        Bytes b;
        b.U32(0).U32(2);
        // The first word is the length the name is cut to and the second the number of bytes
        // stored. Here they agree; the next entry stores five bytes of which three count. All five
        // must still be consumed, or the words after them would be read from the wrong place.
        b.U32(4).U32(4).U8('w').U8('a').U8('l').U8('k');
        if (extra) b.U32(9);
        b.U32(0x0C000011);
        b.U32(3).U32(5).U8('r').U8('u').U8('n').U8('n').U8('y');  // cut to "run"
        if (extra) b.U32(10);
        b.U32(0x0C000012);
        MemoryStream s(b.b.data(), uint32_t(b.b.size()));
        StreamReader r(&s, false);
        std::vector<uint32_t> keys;
        StateKit* kit = StateKit_Read(r, extra, 1, &keys);
        ASSERT_NE(kit, nullptr);
        ASSERT_EQ(kit->entries.size(), 2u);
        EXPECT_STREQ(kit->entries[0]->name, "walk");
        EXPECT_STREQ(kit->entries[1]->name, "run");
        EXPECT_EQ(kit->entries[1]->extra, extra ? 10u : 0u);
        EXPECT_EQ(keys, (std::vector<uint32_t>{0x0C000011, 0x0C000012}));
        for (StateKitEntry* e : kit->entries) StateKitEntry_Free(e);
        delete kit;
    }
    Bytes huge;
    // Promises 0x10000000 entries and ends there. The read has to fail and return null, not
    // reserve room for the count first.
    huge.U32(0).U32(0x10000000);
    MemoryStream s(huge.b.data(), uint32_t(huge.b.size()));
    StreamReader r(&s, false);
    EXPECT_EQ(StateKit_Read(r, false, 2, nullptr), nullptr);
}

TEST_F(Trees, StatesPlayTheirPlaylistAndEnd) {
    ANI_TrackList* a = Loaded();
    ANI_TrackList* b = Loaded();
    ACT_Playlist walk, other, broken;
    walk.items = {{a, 1}, {b, 1}};
    walk.loop = 0;
    other.items = {{b, 1}};
    broken.kind = 2;
    StateKit first, second;
    char walkName[] = "walk", brokenName[] = "broken", walkName2[] = "walk";
    StateKitEntry w{&first, walkName, 0, &walk}, bad{&first, brokenName, 0, &broken};
    StateKitEntry w2{&second, walkName2, 0, &other};
    first.entries = {&bad, &w};
    second.entries = {&w2};
    StateMdf state;
    // Kits are searched in order and an empty slot is passed over. Both kits have a "walk", and
    // the first one's is found.
    state.kits = {nullptr, &first, &second};
    state.kitFlags = {0, 0, 0};
    EXPECT_EQ(state.FindState("walk"), &w) << "the first kit's, past the empty slot";
    EXPECT_EQ(state.FindState("broken"), nullptr) << "data of no known kind counts as not found";
    auto* node = static_cast<StateNode*>(state.tree.CreateNode(DTK_State, 0));
    node->stateOwner = &state;
    // A state that cannot be played is refused before anything changes, so the node still has no
    // name afterwards.
    EXPECT_EQ(node->SetState("broken"), 0);
    EXPECT_EQ(node->GetStateName(), nullptr);
    ASSERT_EQ(node->SetState("walk"), 1);
    EXPECT_STREQ(node->GetStateName(), "walk");
    // Update returns the time it could not use. Two lists of 1 s with steps of 0.7 s: the second
    // step ends 0.4 s into list b, and the third reaches 2.1 s and returns 0.1 with the state
    // finished.
    EXPECT_EQ(node->Update(0.7f, 1), 0.0f);
    EXPECT_EQ(node->Update(0.7f, 1), 0.0f);
    auto* anim = dynamic_cast<AnimNode*>(node->Child(0));
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->trackList, b);
    EXPECT_NEAR(anim->GetTime(), 0.4f, 1e-5f);
    EXPECT_NEAR(node->Update(0.7f, 1), 0.1f, 1e-5f);
    EXPECT_EQ(node->finished, 1);
    // The node plays from the entries, so the tree is cleared first. The kits are locals and are
    // only dropped from the component's lists.
    state.tree.Clear();
    state.kits.clear();
    state.kitFlags.clear();
}

TEST(TransitionNode, AScriptMadeOneGetsALengthAndFinishesOnce) {
    DataTree t;
    auto* tr = static_cast<TransitionNode*>(t.CreateNode(DTK_Transition, 0));
    DataTreeNode* in = t.CreateNode(DTK_RestPose, tr->id);
    t.CreateNode(DTK_RestPose, tr->id);
    EXPECT_EQ(tr->duration, 0.0f);
    const int32_t trId = tr->id;  // the node goes when it finishes
    int updates = 0;
    while (t.rootId == trId && updates < 100) {
        t.Update(0.05f, 1);
        ++updates;
    }
    EXPECT_EQ(updates, 4) << "the default of 0.2 s at 0.05 s a step";
    EXPECT_EQ(t.rootId, in->id);
    EXPECT_EQ(t.NodeCount(), 1u);
    // Listed twice in one update: finished once.
    auto* tr2 = static_cast<TransitionNode*>(t.CreateNode(DTK_Transition, 0));
    DataTreeNode* in2 = t.CreateNode(DTK_RestPose, tr2->id);
    t.CreateNode(DTK_RestPose, tr2->id);
    // Built by hand at its end, with the frame step set as well because Update is called on the
    // node and not through the tree. Two updates within one frame must list it once, as finishing
    // removes the node and could not be done a second time. The tree's next update then carries
    // that out.
    tr2->progress = 1.0f;
    tr2->duration = 0.1f;
    t.frameStep = 0.1f;
    tr2->Update(0.1f, 1);
    tr2->Update(0.1f, 1);
    EXPECT_EQ(t.finishedTransitions.size(), 1u);
    t.Update(0.0f, 1);
    EXPECT_EQ(t.rootId, in2->id);
}

TEST(BodyPartWeights, BonesOutsideTheSkeletonAndFades) {
    DataTree t;
    // The number of bones comes from the rest pose. The first weight set makes a list of 40 that
    // starts at 1, so bone 6 still counts fully. Bone 40 is one past the end, and neither setter
    // may grow its list for it.
    t.restPose.resize(40);
    DataTreeNode* n = t.CreateNode(DTK_RestPose, 0);
    BodyPartWeights* w = n->CreateBodyPartWeights();
    w->SetCurrent(5, 0.0f);
    ASSERT_EQ(w->current.size(), 40u);
    EXPECT_EQ(w->Weight(5), 0.0f);
    EXPECT_EQ(w->Weight(6), 1.0f);
    w->SetCurrent(40, 0.5f);
    w->SetNext(4000, 0.5f);
    EXPECT_EQ(w->current.size(), 40u) << "a bone past the skeleton is ignored";
    EXPECT_TRUE(w->next.empty());
    // A fade toward an empty next list goes toward the whole body.
    w->StartFade(30);
    EXPECT_FLOAT_EQ(w->fadeDuration, 30 * 0.0166666f);
    // The fade lasts 0.499998 s. Seven steps of 1/30 s are 0.233 s, so bone 5 is about 0.467 of
    // the way from 0 to 1. After eight more, 0.5 s have passed and the fade is over.
    t.frameStep = 1.0f / 30.0f;
    for (int i = 0; i < 7; ++i) w->AdvanceFade();
    EXPECT_GT(w->Weight(5), 0.4f);
    EXPECT_LT(w->Weight(5), 0.5f);
    for (int i = 0; i < 8; ++i) w->AdvanceFade();
    EXPECT_EQ(w->fadeDuration, 0.0f);
    EXPECT_TRUE(w->IsAllOne());
    w->SetNext(2, 0.25f);
    // A fade of no frames takes the next weights over at once, without a step in between.
    w->StartFade(0);
    EXPECT_EQ(w->Weight(2), 0.25f);
}

TEST(SignalList, PurgeAndRaise) {
    SignalList list;
    ANI_Marker m;
    m.start = 0.2f;
    m.length = 0.1f;
    Signal* a = list.Add(3, m, 0);
    list.Add(3, m, 0);
    Signal* c = list.Add(9, m, 0);
    ASSERT_EQ(list.FindEntry(3)->signals.size(), 2u);
    // Bit 1 stands for running and bit 2 for ended, so 3 is a signal that was raised and is over.
    // Purge drops those, and an entry left with no signals goes with them: entry 3 keeps one
    // signal while entry 9 disappears.
    a->state = 3;
    c->state = 3;
    list.Purge();
    EXPECT_EQ(list.EntryCount(), 1u);
    EXPECT_EQ(list.FindEntry(3)->signals.size(), 1u);
    EXPECT_EQ(list.FindEntry(9), nullptr);
    // Raised through a sink: running, then ended when its end is passed;
    // one past its end at once is raised ended.
    SignalList raised;
    SignalSink* sink = SignalSink_Create(&raised, 0x1234);
    ANI_TimelineChannel ch;
    ch.id = 7;
    ch.markers = {m};
    const ACT_SignalContext context{0.5f, 4, 11};
    // The marker runs from 0.2 to 0.3. The step to 0.25 passes its start only, so the signal is
    // running, and the step to 0.35 passes its end. After the purge a single step from 0 to 0.5
    // passes both, which raises the signal already ended, and it then carries 0xFFFF in place of
    // the context's handle 11.
    SignalSink_Raise(sink, ch, &context, 0.0f, 0.25f);
    ASSERT_NE(raised.FindEntry(7), nullptr);
    Signal* s = raised.FindEntry(7)->signals[0].get();
    EXPECT_EQ(s->state, 1u);
    EXPECT_EQ(s->weight, 0.5f);
    EXPECT_EQ(s->invokingAction, 4);
    EXPECT_EQ(s->animHandle, 11);
    SignalSink_Raise(sink, ch, &context, 0.25f, 0.35f);
    EXPECT_EQ(s->state & 2, 2u);
    // Removes the ended signal, so s must not be used from here on.
    raised.Purge();
    SignalSink_Raise(sink, ch, &context, 0.0f, 0.5f);
    EXPECT_EQ(raised.FindEntry(7)->signals[0]->state, 3u);
    EXPECT_EQ(raised.FindEntry(7)->signals[0]->animHandle, 0xFFFF);
    SignalSink_Destroy(sink);
}

// Moving an anim node to another phase ends the signals it had running;
// playing over the marker again raises it anew.
TEST_F(Trees, SettingTheRatioEndsTheRunningSignals) {
    ANI_TrackList* list = Loaded();
    list->flags |= ANI_ListHasTimeline;
    list->timeline = new ANI_Timeline;
    ANI_TimelineChannel ch;
    ch.id = 7;
    ANI_Marker m;
    m.start = 0.2f;
    m.length = 0.5f;
    ch.markers = {m};
    list->timeline->channels = {ch};
    SignalList signals;
    DataTree t;
    t.signals = &signals;
    auto* anim = static_cast<AnimNode*>(t.CreateNode(DTK_Anim, 0));
    anim->SetAnimation(list, -1, -1);
    anim->Update(0.3f, 0);
    ASSERT_NE(signals.FindEntry(7), nullptr);
    ASSERT_EQ(signals.FindEntry(7)->signals.size(), 1u);
    const Signal* first = signals.FindEntry(7)->signals[0].get();
    EXPECT_EQ(first->state, 1u);
    // The marker spans 0.2 to 0.7 and the node stood at 0.3, inside it. Jumping back to 0 never
    // passes 0.7, so the signal would run on for ever if the jump itself did not end it.
    anim->SetRatio(0.0f);
    EXPECT_EQ(first->state & 2, 2u) << "the jump ended it";
    // The signal behind first is removed here. The next update goes from 0 to 0.25, passes 0.2
    // again and makes a new one.
    signals.Purge();
    EXPECT_EQ(signals.FindEntry(7), nullptr);
    anim->Update(0.25f, 0);
    ASSERT_NE(signals.FindEntry(7), nullptr) << "raised again when passed again";
    ASSERT_EQ(signals.FindEntry(7)->signals.size(), 1u);
    EXPECT_EQ(signals.FindEntry(7)->signals[0]->state, 1u);
    EXPECT_NEAR(signals.FindEntry(7)->signals[0]->currentTime, 0.25f, 1e-5f);
    t.Clear();
}

TEST(TransformBlending, EndsCopyAndRootMotionAdds) {
    mth::Transform a = ACT_Identity(), b = ACT_Identity();
    a.position = {1, 0, 0};
    b.position = {0, 2, 0};
    // Half the angle goes into a quaternion, so this is a turn of 1 radian about Z. It makes the
    // two transforms differ in more than position.
    mth::MTH_QuatToMatrix(b.rotation, mth::Quaternion{0, 0, std::sin(0.5f), std::cos(0.5f)});
    b.scaled = b.rotation;
    mth::Transform out;
    // Close enough to either end the blend copies that transform whole. The comparison by memory
    // shows that nothing was computed on the way, which would leave small differences in the
    // rotation.
    ACT_BlendTransforms(out, a, b, 0.0005f);
    EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
    ACT_BlendTransforms(out, a, b, 0.9995f);
    EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);
    ACT_BlendTransforms(out, a, b, 0.5f);
    EXPECT_NEAR(out.position.x, 0.5f, 1e-6f);
    EXPECT_NEAR(out.position.y, 1.0f, 1e-6f);
    mth::Transform p = ACT_Identity(), q = ACT_Identity();
    p.position = {1, 0, 0};
    q.position = {0, 2, 0};
    // With no rotation in play the order does not matter: both ways the offsets add up to (1, 2,
    // 0), and exactly.
    for (auto [x, y] : {std::pair{&p, &q}, std::pair{&q, &p}}) {
        ACT_ComposeTransforms(out, *x, *y);
        EXPECT_EQ(out.position.x, 1.0f);
        EXPECT_EQ(out.position.y, 2.0f);
        EXPECT_EQ(out.rotation, mth::Matrix4::Identity());
    }
    EXPECT_EQ(ACT_TimeToFrames(0.5f, 1.0f / 30.0f), 15);
    ACT_Item item;
    // A frequency of 0 must give a duration of 0 and not a division by zero.
    item.frequency = 0.0f;
    EXPECT_EQ(ACT_ItemDuration(&item), 0.0f);
}

// The play channels over a kit of one-second items.
TEST_F(Trees, ChannelsRepeatItemsAndPlayTheDestinationAfterTheActionFirst) {
    ActionsMdf c;
    c.kit = ACT_NewKit();
    ACT_Action* a[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = ACT_NewAction();
        a[i]->itemCount = 1;
        a[i]->items[0].trackList = Loaded();
        // The action gets a reference of its own, since the fixture keeps one for TearDown.
        wor::AddRef(a[i]->items[0].trackList);
        c.kit->slots[i] = a[i];
    }
    // Action 0 plays item 0 three times and item 1 once, 4 s in all. In steps of 0.3 s, 5 steps
    // are 1.5 s and in the second run of item 0, 11 steps are 3.3 s and in item 1, and 14 steps
    // are 4.2 s, past the end, where flag 2 is set.
    a[0]->itemCount = 2;
    a[0]->items[0].repeatCount = 3;
    a[0]->items[1].trackList = Loaded();
    wor::AddRef(a[0]->items[1].trackList);
    struct Row {
        int steps;
        uint8_t item;
        bool finished;
    } rows[] = {{5, 0, false}, {11, 1, false}, {14, 1, true}};
    c.SetChannelAction(1, 0, 0);
    EXPECT_EQ(c.channels[1].action, 0);
    int done = 0;
    for (const Row& r : rows) {
        for (; done < r.steps; ++done) c.Play(1, 0.3f, 0);
        EXPECT_EQ(c.channels[1].item, r.item) << r.steps;
        EXPECT_EQ((c.channels[1].flags & 2) != 0, r.finished) << r.steps;
    }
    // Re-requesting the playing action changes nothing but the transition.
    c.SetChannelAction(0, 1, 0);
    // From action 1 to action 0, but through action 2 and with 6 blend frames. The channel
    // therefore plays 2 first and remembers 0 as its destination. Four steps of 0.3 s pass the
    // second that 2 lasts, and the destination takes over.
    ACT_TransitionSet(a[1], 0, 0, 2, 6, 0);
    c.SetChannelAction(0, 0, 0);
    EXPECT_EQ(c.channels[0].action, 2) << "the action to play first";
    EXPECT_EQ(c.channels[0].destination, 0);
    EXPECT_EQ(c.channels[0].blendFrames, 6);
    for (int i = 0; i < 4; ++i) c.Play(0, 0.3f, 0);
    EXPECT_EQ(c.channels[0].action, 0) << "the destination follows";
    c.Unregister(false);
}

}  // namespace

namespace {

// What the end-of-action listener saw and how it answers: the queue of
// actions to hand back, each with the time it is to play.
struct EndLog {
    std::vector<std::pair<int32_t, float>> seen;  // channel 0's action, time left
    std::vector<std::pair<int32_t, float>> answers;
    ActionsMdf* component = nullptr;
};
// The listener is a plain function without a context pointer, so it finds the running test's log
// here. The test sets it before the first event can be raised and clears it at the end.
EndLog* g_endLog = nullptr;

// The stock carries both question and answer. On entry int 0 is -1 and float 2 holds the time
// left; a listener answers by writing the next action into int 0 and its time into float 0. Each
// call uses up one answer, and with none left int 0 stays at -1, which means no next action.
void RecordEnd(MDF_Listener*, uint32_t argument) {
    auto* stock = PTR32_Decode<SCR_Stock>(argument);
    EXPECT_EQ(stock->ints[0], -1) << "the stock comes cleared but for int 0 and float 2";
    EXPECT_EQ(stock->floats[0], 0.0f);
    g_endLog->seen.emplace_back(g_endLog->component->channels[0].action, stock->floats[2]);
    if (g_endLog->answers.empty()) return;
    stock->ints[0] = g_endLog->answers.front().first;
    stock->floats[0] = g_endLog->answers.front().second;
    g_endLog->answers.erase(g_endLog->answers.begin());
}

}  // namespace

// An action flagged to raise 0x3E8000F tells the listeners at its end with
// the time left; an answer plays the next action for the answered time, no
// answer leaves the channel where the item ran out. Unflagged actions raise
// nothing.
TEST_F(Trees, TheEndOfAFlaggedActionIsToldToItsListeners) {
    ActionsMdf c;
    c.kit = ACT_NewKit();
    for (int i = 0; i < 3; ++i) {
        ACT_Action* a = ACT_NewAction();
        a->itemCount = 1;
        a->items[0].trackList = Loaded();
        wor::AddRef(a->items[0].trackList);
        a->flags = i < 2 ? ACT_ActionRaisesEnd : 0;
        c.kit->slots[i] = a;
    }
    EndLog log;
    log.component = &c;
    g_endLog = &log;
    MDF_AddListener(&c, RecordEnd, ACT_EndOfActionEvent, 0, 0, 0, 0, 0);

    c.SetChannelAction(0, 0, 0);
    // Taken from the channel, so the steps below stay correct if the length of the lists changes.
    const float length = c.channels[0].endTime - c.channels[0].startTime;
    ASSERT_GT(length, 0.1f);
    c.Play(0, length - 0.05f, 0);
    EXPECT_TRUE(log.seen.empty()) << "not at its end yet";

    // Ends of 0 then 1, each answered; the last answer plays 2 for 0.02 s.
    log.answers = {{1, length + 0.01f}, {2, 0.02f}};
    c.Play(0, 0.1f, 0);
    ASSERT_EQ(log.seen.size(), 2u);
    EXPECT_EQ(log.seen[0].first, 0);
    EXPECT_NEAR(log.seen[0].second, 0.05f, 1e-4f) << "the time past the end";
    EXPECT_EQ(log.seen[1].first, 1);
    EXPECT_NEAR(log.seen[1].second, 0.01f, 1e-4f) << "what the answer gave past 1's end";
    EXPECT_EQ(c.channels[0].action, 2);
    EXPECT_NEAR(ACT_TrackTime(c.channels[0].trackList, &c.channels[0].instance, 0) - c.channels[0].startTime, 0.02f,
                1e-4f);

    // Action 2 is not flagged: its end tells no one.
    c.Play(0, length, 0);
    EXPECT_EQ(log.seen.size(), 2u);

    // Unanswered, the flagged action's end stops the step there.
    c.SetChannelAction(0, 1, 1);
    c.Play(0, length + 0.2f, 0);
    ASSERT_EQ(log.seen.size(), 3u);
    EXPECT_NEAR(log.seen[2].second, 0.2f, 1e-4f);
    EXPECT_EQ(c.channels[0].action, 1);
    g_endLog = nullptr;
    // The listener is removed while the component still exists, and after it nothing can call
    // RecordEnd with the cleared pointer.
    MDF_FreeAllListeners(&c);
    c.Unregister(false);
}

namespace {
// What a listener hears of a component's step, with its commit flag then.
struct StepListener : QeLUserManagerListener {
    // Noting the flags together with the event shows when each one comes: before the step has
    // touched them, or after it has committed.
    const ActionsMdf* component = nullptr;
    std::vector<std::pair<int, uint32_t>> heard;
    void OnActionStepBegin() override { heard.emplace_back(25, component->stateFlags); }
    void OnActionStepEnd() override { heard.emplace_back(26, component->stateFlags); }
};
}  // namespace

// Events 25 and 26 bracket the tree's step; a component without a tree
// root steps nothing and raises neither.
TEST_F(Trees, TheStepUpdateIsBracketedByEventsTwentyFiveAndTwentySix) {
    // The fixture's world may have published the service already.
    QeLUserManagerImplementation* own = nullptr;
    // An own service is made only if none is published, and just that one is taken down at the
    // end, so a service of the fixture's world stays as it was.
    if (!QeLUserManagerInterface::Get()) {
        QEL_RegisterUserManagerClasses(com::ClassManager::Get());
        own = new QeLUserManagerImplementation;
        ASSERT_TRUE(com::ClassManager::Get().Publish(own, kQeLUserManagerInterfaceName));
    }
    QeLUserManagerInterface* service = QeLUserManagerInterface::Get();
    ASSERT_NE(service, nullptr);
    StepListener listener;
    service->AddListener(&listener, QeLUserEventMask(QeLUserEvent::ActionStepBegin) |
                                        QeLUserEventMask(QeLUserEvent::ActionStepEnd));
    ActionsMdf c;
    listener.component = &c;
    c.stateFlags = 0x10;
    c.Update();
    EXPECT_TRUE(listener.heard.empty()) << "no root, no step";
    c.tree.CreateNode(DTK_RestPose, 0);
    c.Update();
    // Event 25 still sees the 0x10 set above, so it comes before the step changes anything. Event
    // 26 sees 2, so it comes after the commit.
    const std::vector<std::pair<int, uint32_t>> expected{{25, 0x10u}, {26, 2u}};
    EXPECT_EQ(listener.heard, expected);
    service->RemoveListener(&listener);
    if (own) {
        com::ClassManager::Get().Unpublish(kQeLUserManagerInterfaceName);
        delete own;
    }
    c.Unregister(false);
}

// The mixed weights reach geometry and skeleton: a geometry target through
// its binding into the morph channels of each visual the owner's object
// table lists under the group's key, a skeleton target into the skeleton's
// expression table. Each write-out clears the last one first.
TEST_F(Trees, MorphWeightsAreWrittenToTheVisualsAndTheSkeleton) {
    OBJ* self = Make();
    OBJ* head = Make();
    objtest::MorphVisual face(4, 1, false), other(5, 1, false);
    ASSERT_TRUE(OBJ_AddComponent(head, &face));
    ASSERT_TRUE(OBJ_AddComponent(head, &other));
    TBL_Table table;
    ASSERT_TRUE(OBJ_AddComponent(self, &table));
    TBL_AddLink(&table, 0xAB, 0, head, 1);
    SKL skeleton;
    skeleton.expressions = new SKL_ExpressionTable;
    SKL_ExpressionTableReset(&skeleton);
    ACT_MorphSet set;
    // Each pair is a kind and an index or id. Target 0 leads to binding 0, from there to group 0,
    // to the visual 4 of the objects linked under 0xAB, and to slot value 9. Target 1 is
    // expression 11 of the skeleton. The last two must write nothing.
    set.targets = {{0, 0}, {1, 11}, {7, 0}, {0, 3}};
    set.groups = {{0xAB, {4}}};
    set.bindings = {{0, 0, 9}};
    ActionsMdf c;
    c.owner = self;
    c.skeleton = &skeleton;
    c.morphSet = &set;
    // Fills the mixed result directly and runs only the write-out, so neither layers nor
    // expressions play a part yet.
    auto mix = [&](std::vector<std::pair<int32_t, float>> pairs) {
        c.mixer.current.count = uint32_t(pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            c.mixer.current.targets[i] = pairs[i].first;
            c.mixer.current.weights[i] = pairs[i].second;
        }
        c.ApplyMorph();
    };
    // Target 2 is of no kind that is written; 3 names a binding the set
    // lacks; 9 and -1 lie outside the set.
    mix({{0, 0.5f}, {1, 0.25f}, {2, 1.0f}, {3, 1.0f}, {9, 1.0f}, {-1, 1.0f}});
    Z3D_MorphChannels* channels = face.Channels();
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->channelCount, 1u);
    EXPECT_EQ(channels->targets[0], 9) << "the binding's slot value";
    EXPECT_EQ(channels->weights[0], 0.5f);
    EXPECT_EQ(other.Channels()->channelCount, 0u) << "not the group's visual";
    EXPECT_EQ(skeleton.expressions->count, 1u);
    EXPECT_EQ(skeleton.expressions->ids[0], 11);
    EXPECT_EQ(skeleton.expressions->weights[0], 0.25f);
    EXPECT_EQ(skeleton.expressions->strength, 1.0f);
    EXPECT_EQ(c.mixer.dirty, 1u);
    // The next write-out starts from empty maps.
    mix({{0, 0.125f}});
    EXPECT_EQ(channels->channelCount, 1u);
    EXPECT_EQ(channels->weights[0], 0.125f);
    EXPECT_EQ(skeleton.expressions->count, 0u);
    // A full expression table takes no more.
    mix({});
    for (uint32_t i = 0; i < SKL_ExpressionSlots; ++i) skeleton.expressions->ids[i] = int32_t(i);
    skeleton.expressions->count = SKL_ExpressionSlots;
    c.mixer.dirty = 0;
    mix({{1, 1.0f}});
    EXPECT_EQ(skeleton.expressions->count, SKL_ExpressionSlots);
    EXPECT_EQ(skeleton.expressions->ids[SKL_ExpressionSlots - 1], int32_t(SKL_ExpressionSlots - 1));
    // The morph update ends in the write-out: expression 5, a leaf on
    // target 0, reaches the face's channels from the script's layer.
    set.expressions.push_back(std::make_unique<ACT_Expression>());
    set.expressions[0]->kind = 2;
    set.expressions[0]->targetId = 0;
    // Script id 5 leads to expression 0, whose target is 0. The weight of 0.75 put on layer 1 must
    // come through the mix unchanged to slot value 9.
    set.idTable[5] = 0;
    c.mixer.current.count = 0;
    ASSERT_TRUE(c.mixer.AddToLayer(1, 5, 0.75f));
    c.UpdateMorph(0.0f);
    EXPECT_EQ(channels->channelCount, 1u);
    EXPECT_EQ(channels->targets[0], 9);
    EXPECT_EQ(channels->weights[0], 0.75f);
    // The set and the skeleton are locals, so the component lets go of them before it is taken
    // down.
    c.morphSet = nullptr;
    c.skeleton = nullptr;
    c.Unregister(false);
    // The table's links go while the linked object's components are still in place, then each
    // component leaves the object it was added to, because all of them are locals.
    TBL_RemoveLinkedObjects(&table);
    OBJ_RemoveComponent(self, &table);
    OBJ_RemoveComponent(head, &face);
    OBJ_RemoveComponent(head, &other);
}

// An event track's action event plays a morph action while its player is
// busy: the request waits (also through the morph update the event runs)
// until the object update steps the morph channel. The action's expression
// track fills layer 0, and the mixed weight reaches the head's visual.
TEST_F(Trees, AMorphActionFromAnEventTrackReachesTheVisualAtTheObjectUpdate) {
    OBJ* self = Make();
    OBJ* head = Make();
    objtest::MorphVisual face(0, 1, false);
    ASSERT_TRUE(OBJ_AddComponent(head, &face));
    TBL_Table table;
    ASSERT_TRUE(OBJ_AddComponent(self, &table));
    TBL_AddLink(&table, 0xAB, 0, head, 1);
    ACT_MorphSet set;
    set.targets = {{0, 0}};
    set.groups = {{0xAB, {0}}};
    set.bindings = {{0, 0, 4}};
    set.expressions.push_back(std::make_unique<ACT_Expression>());
    set.expressions[0]->kind = 2;
    set.idTable[5] = 0;
    constexpr uint32_t kOwnActions = (15u << 17) | 1u;
    List morph({Track(ANI_KindExpression, {0, 10})});
    // Both event tracks carry this reference, which on binding leads them to the actions component
    // of the object they are played on.
    morph.tracks[0].refKey = kOwnActions;
    for (uint32_t n = 0; n < 2; ++n) {
        auto* e = ANI_TrackGetRecord<ANI_ExpressionEvent>(&morph.tracks[0], n);
        // Every slot is first set to 0xFFFFFFFF, so that only the first names an expression.
        std::fill(std::begin(e->expr), std::end(e->expr), 0xFFFFFFFFu);
        e->expr[0] = 5;
        e->factor[0] = 1.0f;
        e->weight = 1.0f;
    }
    ActionsMdf c;
    ASSERT_TRUE(OBJ_AddComponent(self, &c));
    c.morphSet = &set;
    c.kit = ACT_NewKit();
    ACT_Action* a = ACT_NewAction();
    a->flags = ACT_ActionMorph;
    a->itemCount = 1;
    a->items[0].trackList = &morph;
    c.kit->slots[0] = a;
    c.hasActionTable = true;
    c.actions.assign(ACT_KitSlots, ACT_ActionRecord{});
    // The record's flag sends the play to layer 1, so it is channel 1 that holds the request
    // below.
    c.actions[0].flags = ACT_ActionOnLayer1;

    List cue({Track(ANI_KindAction, {0, 10}, ANI_TrackAutoStart)});
    cue.tracks[0].refKey = kOwnActions;
    for (uint32_t n = 0; n < 2; ++n) {
        auto* e = ANI_TrackGetRecord<ANI_ActionEvent>(&cue.tracks[0], n);
        e->transition = -1;
        e->rate = 1.0f;
    }
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &cue, nullptr);
    ANI_TrackListInstanceBind(self, &in, &cue, false);
    // Init and Bind have to come first: they make the entries and give them the object. The step
    // passes the event at frame 0, and because the player is still dispatching, the request is
    // only queued. No action pointer is set and the visual has no channel yet.
    ANI_EventTracksUpdate(&cue, &in, 0.05f);
    EXPECT_EQ(c.channels[1].queuedAction, 0) << "kept while the player was busy";
    EXPECT_EQ(c.channels[1].actionPtr, nullptr);
    Z3D_MorphChannels* channels = face.Channels();
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->channelCount, 0u);

    // PostUpdate takes its step from the global frame timer. The old value is put back straight
    // after, so that other tests do not see the change.
    const float frame = SYS_FrameTimer().frameTime;
    SYS_FrameTimer().frameTime = 0.05f;
    c.PostUpdate();
    SYS_FrameTimer().frameTime = frame;
    EXPECT_EQ(c.channels[1].actionPtr, a);
    EXPECT_EQ(c.channels[1].queuedAction, ACT_NoAction);
    // The action's expression track writes to layer 0, whereas the script's functions use layer 1.
    ASSERT_EQ(c.mixer.layers[0].count, 1u) << "the expression event's pair";
    EXPECT_EQ(c.mixer.layers[0].ids[0], 5);
    EXPECT_EQ(c.mixer.layers[0].weights[0], 1.0f);
    EXPECT_TRUE(c.actions.size() == ACT_KitSlots && c.expressions.count == 0) << "not the plain component's set";
    ASSERT_EQ(channels->channelCount, 1u);
    EXPECT_EQ(channels->targets[0], 4) << "the binding's slot value";
    EXPECT_EQ(channels->weights[0], 1.0f);

    // The instance is freed while cue exists. The item then gives up morph, a local list that the
    // kit must not release when the component is taken down.
    ANI_TrackListInstanceFree(&in, &cue);
    a->items[0].trackList = nullptr;
    c.morphSet = nullptr;
    c.Unregister(false);
    OBJ_RemoveComponent(self, &c);
    TBL_RemoveLinkedObjects(&table);
    OBJ_RemoveComponent(self, &table);
    OBJ_RemoveComponent(head, &face);
}

extern "C" void ACT_MoveActorToFitBone(ActionsMdf* c, int32_t action, int32_t item, OBJ* target, int32_t flag);

// The actor moves so that the item's first pose puts the target's bone where
// the target is: fully (flag 0) or keeping its own up axis (flag 1). Without
// a skeleton, a bone 1 in its remap table or the item, nothing moves.
TEST_F(Trees, MovingTheActorToFitABonePlacesTheBoneOnTheTarget) {
    auto near = [](const mth::Vector3& a, const mth::Vector3& b) {
        return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
    };
    // Two quarter turns: turnZ sends X to Y and Y to -X, turnX sends Y to Z and Z to -Y. The actor
    // starts with turnX and the target has turnZ, so every result can be told from the start by
    // its rows. The actor's Z row (0, -1, 0) is also what the rows without a move compare with.
    mth::Matrix4 turnZ = mth::Matrix4::Identity(), turnX = mth::Matrix4::Identity();
    turnZ.SetRow(0, {0, 1, 0});
    turnZ.SetRow(1, {-1, 0, 0});
    turnX.SetRow(1, {0, 0, 1});
    turnX.SetRow(2, {0, -1, 0});
    struct Row {
        const char* what;
        // Entry 1 says where bone 1 is found. A table of one entry has none and -1 marks the bone
        // as unmapped; both must stop the move.
        std::vector<int32_t> remap;
        bool skeleton;
        int32_t item;
        int32_t flag;
        bool moves;
    } rows[] = {
        {"flag 0", {0, 1}, true, 0, 0, true},
        {"flag 1 keeps the up axis", {0, 1}, true, 0, 1, true},
        {"a remap table of one entry", {0}, true, 0, 0, false},
        {"bone 1 unmapped", {0, -1}, true, 0, 0, false},
        {"no skeleton", {0, 1}, false, 0, 0, false},
        {"no such item", {0, 1}, true, 3, 0, false},
    };
    for (const Row& r : rows) {
        OBJ* self = Make({0, 0, 0});
        OBJ_TransformSetRotation(self->Current(), turnX);
        OBJ* target = Make({5, 0, 0});
        OBJ_TransformSetRotation(target->Current(), turnZ);
        SKL_Data data;
        data.channelMap = r.remap;
        SKL skeleton;
        skeleton.owner = self;
        skeleton.data = &data;
        skeleton.locals.assign(2, ACT_Identity());
        // A value that no pose here yields. The function may use this place for the item's first
        // pose but has to put the old one back, which is checked for every row, moved or not.
        skeleton.locals[1].position = {9, 9, 9};
        skeleton.boneObjects = {nullptr, target};
        List list({Track(ANI_KindPosition, {0, 10}, 0, 1)});
        ANI_TrackGetRecord<ANI_PositionEvent>(&list.tracks[0], 0)->v[0] = 1;
        ANI_TrackGetRecord<ANI_PositionEvent>(&list.tracks[0], 0)->v[1] = 2;
        ANI_TrackGetRecord<ANI_PositionEvent>(&list.tracks[0], 0)->v[2] = 3;
        ActionsMdf c;
        c.owner = self;
        c.skeleton = r.skeleton ? &skeleton : nullptr;
        c.kit = ACT_NewKit();
        ACT_Action* a = ACT_NewAction();
        a->itemCount = 1;
        a->items[0].trackList = &list;
        c.kit->slots[0] = a;

        ACT_MoveActorToFitBone(&c, 0, r.item, target, r.flag);
        const mth::Transform& moved = self->Current();
        if (!r.moves) {
            EXPECT_TRUE(near(moved.position, {0, 0, 0})) << r.what;
            EXPECT_TRUE(near(moved.rotation.Row(2), {0, -1, 0})) << r.what;
        } else {
            // The target's first pose: the track's position, its own initial
            // rotation where no rotation track speaks.
            mth::Transform pose = *OBJ_GetInitTransform(target), placed;
            pose.position = {1, 2, 3};
            // Works the result out the other way round: the item's first pose, taken through the
            // actor's new transform, must land on the target at (5, 0, 0).
            OBJ_TransformMultiply(placed, pose, moved);
            EXPECT_TRUE(near(placed.position, {5, 0, 0})) << r.what << ": the bone lands on the target";
            if (r.flag == 0) {
                for (int i = 0; i < 3; ++i)
                    EXPECT_TRUE(near(placed.rotation.Row(i), turnZ.Row(i))) << r.what << ": the bone turned as the target";
            } else {
                // The actor's Z row (0, -1, 0) and the target's Y row (-1, 0, 0) are at right
                // angles here, so both can be kept in full.
                EXPECT_TRUE(near(moved.rotation.Row(2), {0, -1, 0})) << r.what << ": the actor's own Z row";
                EXPECT_TRUE(near(moved.rotation.Row(1), {-1, 0, 0})) << r.what << ": the target's Y row";
            }
        }
        EXPECT_TRUE(near(skeleton.locals[1].position, {9, 9, 9})) << r.what << ": bone 1's pose is put back";
        // The list, the skeleton and its data are locals of this turn of the loop, so each pointer
        // is cut before the component and the skeleton go.
        a->items[0].trackList = nullptr;
        skeleton.data = nullptr;
        c.skeleton = nullptr;
        c.Unregister(false);
    }
}

namespace {
// An event handler is a plain function and gets only the event's context, so the component to ask
// is passed through here.
ActionsMdf* g_requester = nullptr;
void RequestActionOne(const ANI_EventContext&) { g_requester->SetChannelAction(0, 1, 0); }
}  // namespace

// A request made while the track-list player dispatches events waits; the
// channel's next play step starts it.
TEST_F(Trees, ARequestDuringEventDispatchIsQueuedUntilTheNextPlayStep) {
    KIT;
    ActionsMdf c;
    c.kit = &k.kit;
    c.SetChannelAction(0, 0, 0);
    ASSERT_EQ(c.channels[0].action, 0);
    g_requester = &c;
    // Handlers are kept per event kind for the whole program. The old one is saved and put back
    // right after the update, before a check can fail and leave ours in place.
    const ANI_EventHandler before = ANI_GetEventHandler(18);
    ANI_SetEventHandler(18, &RequestActionOne);
    List events({Track(18, {0, 10}, ANI_TrackAutoStart)});
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &events, nullptr);
    ANI_TrackListInstanceBind(Make(), &in, &events, false);
    ANI_EventTracksUpdate(&events, &in, 1.5f);  // past the key at frame 10
    ANI_SetEventHandler(18, before);
    EXPECT_EQ(c.channels[0].queuedAction, 1) << "queued while the player was busy";
    EXPECT_EQ(c.channels[0].action, 0);
    // The queue is read when the channel steps, so one short step is enough to start action 1 and
    // empty the queue.
    c.Play(0, 0.1f, 0);
    EXPECT_EQ(c.channels[0].action, 1);
    EXPECT_EQ(c.channels[0].queuedAction, ACT_NoAction);
    ANI_TrackListInstanceFree(&in, &events);

    // A request from an event reached part-way through the step keeps that
    // point: the old action plays up to it, the new one the rest.
    c.SetChannelAction(0, 0, 1);
    ASSERT_EQ(c.channels[0].action, 0);
    ANI_SetEventHandler(18, &RequestActionOne);
    List later({Track(18, {0, 5, 20}, ANI_TrackAutoStart)});
    ANI_TrackListInstance in2;
    ANI_TrackListInstanceInit(&in2, &later, nullptr);
    ANI_TrackListInstanceBind(Make(), &in2, &later, false);
    ANI_EventTracksUpdate(&later, &in2, 1.5f);  // the key at frame 5 is 0.5 s in
    ANI_SetEventHandler(18, before);
    EXPECT_NEAR(c.channels[0].queuedTime, 0.5f, 1e-4f);
    EXPECT_EQ(ANI_EventDispatchTime(), 0.0f) << "nothing is dispatched now";
    // Of the 0.8 s, the first 0.5 s go to action 0, up to the point of the request, and the
    // remaining 0.3 s to action 1. Without the stored time the new action would be 0.8 s in.
    c.Play(0, 0.8f, 0);
    EXPECT_EQ(c.channels[0].action, 1);
    EXPECT_NEAR(ACT_TrackTime(c.channels[0].trackList, &c.channels[0].instance, 0) - c.channels[0].startTime, 0.3f,
                1e-4f);
    ANI_TrackListInstanceFree(&in2, &later);
    g_requester = nullptr;
    // The kit is borrowed from the test's local and must be off the component before Unregister
    // takes it down.
    c.kit = nullptr;
    c.Unregister(false);
}
