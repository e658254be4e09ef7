// Action events play the event's action on the layer its record names, or
// switch the current node of the data tree; sub-animation events of kind 19
// play their sub-list at the event's time on the target's object-table
// object, wrapping past the sub-list's end and restarting when time runs
// back.

#include <gtest/gtest.h>

#include <vector>

#include "anim/animation/ActionEvents.h"
#include "anim/actions/Actions.h"
#include "anim/animation/SubAnimation.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/tests/track_test_support.h"
#include "world/Object.h"

namespace {

// One case of the table below: the event's record and the component's state go in, and what each
// layer and the node should hold afterwards comes out. A row describes a play on one layer, a
// switch of the node, or no change at all. In the expected columns -1 means that nothing was
// played there.
struct ActionRow {
    const char* what;
    uint16_t event;
    uint16_t state;
    uint16_t action;
    int16_t transition;
    int32_t node;        // current node id
    int32_t nodeAction;  // what the node plays
    // Expected: the action on layers 0 and 1 with its mode, the node's action.
    int32_t layer0, layer1;
    // Mode of the layer that played: 5 for event 0 or a record with a transition, 0 for a later
    // event whose transition is -1. It is compared only when layer0 or layer1 names an action, so
    // the 0 in the other rows is not checked.
    uint32_t mode;
    int32_t nodeAfter;
};

// The entry is filled by hand and the handler called directly, so no player decides which event
// runs. Record flags choose the layer: action 1 carries ACT_ActionOnLayer1 and lands there. A
// current node changes the path altogether: with node 9 current and playing action 0, an event for
// action 1 changes the node and leaves both layers at -1.
TEST(ActionEvents, TheEventPlaysOnItsLayerOrSwitchesTheNode) {
    const ActionRow rows[] = {
        {"first event blends", 0, 0, 0, -1, ACT_NoNode, -1, 0, -1, 5, -1},
        {"later event without transition cuts", 1, 0, 0, -1, ACT_NoNode, -1, 0, -1, 0, -1},
        {"later event with a transition blends", 1, 0, 0, 3, ACT_NoNode, -1, 0, -1, 5, -1},
        {"record on layer 1", 1, 0, 1, -1, ACT_NoNode, -1, -1, 1, 0, -1},
        {"done: nothing played", 1, ANI_EntryDone, 0, -1, ACT_NoNode, -1, -1, -1, 0, -1},
        {"index past the table", 0, 0, 2, -1, ACT_NoNode, -1, -1, -1, 0, -1},
        {"node playing another action switches", 0, 0, 1, -1, 9, 0, -1, -1, 0, 1},
        {"node playing the action stays", 0, 0, 1, -1, 9, 1, -1, -1, 0, 1},
        {"current node not in the tree", 0, 0, 1, -1, 8, 0, -1, -1, 0, 0},
    };
    for (const ActionRow& r : rows) {
        SCOPED_TRACE(r.what);
        List list({Track(ANI_KindAction, {0, 10, 20})});
        auto* e = ANI_TrackGetRecord<ANI_ActionEvent>(&list.tracks[0], r.event);
        e->actionIndex = r.action;
        e->transition = r.transition;
        e->rate = 2.0f;
        ACT act;
        act.hasActionTable = true;
        act.actions = {ACT_ActionRecord{0}, ACT_ActionRecord{ACT_ActionOnLayer1}};
        act.dataTree = {{9, r.nodeAction, 7}};
        act.currentNode = r.node;
        ANI_TrackListInstance in;
        in.entries.resize(1);
        in.entries[0].event = r.event;
        in.entries[0].state = r.state;
        in.entries[0].refObject = &act;
        ANI_ActionEventRun({&list, &in, 0, &in.entries[0], 0.25f, 0, nullptr});
        EXPECT_EQ(act.layers[0].action, r.layer0);
        EXPECT_EQ(act.layers[1].action, r.layer1);
        // Layer 0 is looked at first, then layer 1; -1 skips the three checks below, since a row
        // without a play has no mode, transition or rate to compare.
        const int32_t played = r.layer0 >= 0 ? 0 : r.layer1 >= 0 ? 1 : -1;
        if (played >= 0) {
            EXPECT_EQ(act.layers[played].mode, r.mode);
            EXPECT_EQ(act.layers[played].transition, r.transition);
            EXPECT_EQ(act.layers[played].rate, 2.0f);
        }
        EXPECT_EQ(act.dataTree[0].action, r.nodeAfter);
        // The mode is checked only when the node changed action, because a switch resets it to 0.
        // For a node that already played the action the row makes no claim about its mode.
        if (r.nodeAfter != r.nodeAction) {
            EXPECT_EQ(act.dataTree[0].mode, 0u);
        }
        EXPECT_EQ(act.stepTime, 0.25f) << "the step time is set in every case";
    }
}

// Three objects that must be passed over: none at all, a plain component that merely carries the
// actions type number, and a real actions component whose table was never set. The second shows
// that the handler has to test the class; trusting the number would write action fields into an
// object that lacks them. Unlike the rows above, even the step time stays 0.
TEST(ActionEvents, NothingWithoutAnActionsComponentAndItsTable) {
    List list({Track(ANI_KindAction, {0, 10})});
    ACT act;
    MDF other;
    other.typeKey = ACT_TypeKey;  // the type number, not the class
    ANI_TrackListInstance in;
    in.entries.resize(1);
    // The casts give the braced list one element type. Without them the compiler cannot deduce it
    // from a null pointer, an MDF pointer and an ACT pointer.
    for (MDF* second : {static_cast<MDF*>(nullptr), &other, static_cast<MDF*>(&act)}) {
        in.entries[0].refObject = second;
        ANI_ActionEventRun({&list, &in, 0, &in.entries[0], 0.25f, 0, nullptr});
    }
    EXPECT_EQ(act.stepTime, 0.0f);
    EXPECT_EQ(act.layers[0].action, -1);
}

// A parent track of kind 19 whose event plays a sub-list of one track of
// length 1 s (frames 0 and 10 at 0.1 s).
class ActionSubAnimation : public ::testing::Test {
protected:
    // Only the target is put in the entry; refObject stays null, so the handler has to find act_
    // among the target's components itself. With rate 1 and start 2 the sub-list's time is 0.2 s
    // plus the event's time.
    void SetUp() override {
        sub_ = new List({Track(ANI_Kind18, {0, 10})});
        parent_ = new List({Track(ANI_KindSubAnim, {0, 50})});
        auto* e = ANI_TrackGetRecord<ANI_SubAnimEvent>(&parent_->tracks[0], 0);
        e->subList = sub_;
        e->rate = 1.0f;
        e->start = 2;  // 0.2 s into the sub-list
        target_.components.push_back(&act_);
        act_.owner = &target_;
        table_.objects = {&slotObject_};
        in_.objTable = &table_;
        in_.entries.resize(1);
        in_.entries[0].target = &target_;
    }
    // The instance is freed while parent_ still exists, because freeing takes the list it was made
    // for. The record's pointer is cut before parent_ goes, as the fixture deletes sub_ itself,
    // and the component list is emptied because act_ is a member and not an allocation.
    void TearDown() override {
        ANI_TrackListInstanceFree(&in_, parent_);
        ANI_TrackGetRecord<ANI_SubAnimEvent>(&parent_->tracks[0], 0)->subList = nullptr;
        target_.components.clear();
        delete parent_;
        delete sub_;
    }
    // Runs the event at t seconds into it; the sub-list's time after.
    float RunAt(float t) {
        in_.entries[0].eventTime = t;
        ANI_ActionSubAnimationRun({parent_, &in_, 0, &in_.entries[0], 0.1f, 0, nullptr});
        const ANI_SubAnimState* s = ANI_SubAnimStateOf(&in_.entries[0]);
        // -1 tells that no sub-instance exists. The times expected from a playing sub-list are all
        // positive, so the two cannot be confused.
        return s && s->subInstance ? ANI_TrackGetTime(sub_, s->subInstance, 0) : -1.0f;
    }
    List* sub_ = nullptr;
    List* parent_ = nullptr;
    ACT act_;
    OBJ target_, slotObject_;
    ANI_ObjectTable table_;
    ANI_TrackListInstance in_;
};

// The state carries over from call to call, so the order of the runs matters. Each expected time
// is 0.2 s plus the argument, less whole turns of 1 s: 1.3 gives 1.5 and so 0.5, and 7.85 gives
// 8.05 and so 0.05. The wider tolerance on the last leaves room for float error over eight turns.
TEST_F(ActionSubAnimation, TheSubListPlaysAtTheEventsTimeWrappingAndRestarting) {
    EXPECT_NEAR(RunAt(0.3f), 0.5f, 1e-4f);
    EXPECT_EQ(in_.entries[0].refObject, &act_) << "the target's first actions component";
    EXPECT_EQ(act_.blend.layers[0].restarts, 1u);
    EXPECT_EQ(act_.blend.applies, 1u);
    EXPECT_EQ(act_.updates, 1u);
    const ANI_TrackListInstance* kept = ANI_SubAnimStateOf(&in_.entries[0])->subInstance;
    EXPECT_NEAR(RunAt(0.6f), 0.8f, 1e-4f);
    EXPECT_EQ(ANI_SubAnimStateOf(&in_.entries[0])->subInstance, kept) << "the same sub-list keeps its instance";
    EXPECT_NEAR(RunAt(1.3f), 0.5f, 1e-4f) << "1.5 s wraps into the 1 s sub-list";
    EXPECT_NEAR(RunAt(0.1f), 0.3f, 1e-4f) << "time that runs back restarts the sub-list";
    EXPECT_NEAR(RunAt(7.85f), 0.05f, 1e-3f) << "many turns";
    EXPECT_EQ(ANI_SubAnimStateOf(&in_.entries[0])->subEvent, 0u);
}

TEST_F(ActionSubAnimation, NothingWithoutTargetActionsOrSubList) {
    target_.components.clear();
    EXPECT_EQ(RunAt(0.3f), -1.0f);
    EXPECT_EQ(in_.entries[0].refObject, nullptr);
    // The target has its actions again, so only the flag set on the record can stop the second
    // run.
    target_.components.push_back(&act_);
    ANI_TrackGetRecord<ANI_SubAnimEvent>(&parent_->tracks[0], 0)->head.flags |= 0x0002;
    EXPECT_EQ(RunAt(0.3f), -1.0f) << "an event without value has no sub-list";
    EXPECT_EQ(act_.updates, 0u);
}

}  // namespace
