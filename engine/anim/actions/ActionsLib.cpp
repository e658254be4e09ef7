// ACT_ and State_: the script functions over the trees, the kit and the
// action being played. The libraries report nothing: a missing component,
// tree, node or action makes a setter do nothing and a getter answer its
// default.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/StateMdf.h"
#include "anim/animation/SkeletonExpressions.h"
#include "core/FrameTimer.h"
#include "core/Ptr32.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/Skeleton.h"
#include "world/WorldServices.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/NativeAdapter.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"

// C linkage only keeps the natives' names plain for the by-name lookup; the
// native libraries calling them are C++ and take a vector back by value.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

namespace {

using scr::Full;
using scr::Under;

// The engine type numbers of the two components. Component compares the second before it casts,
// and the register functions at the end pass both along with their row tables, so a number changed
// here changes which component type a whole table belongs to.
constexpr uint32_t kActionsType = 15, kStateType = 79;

// A script-side function here ends in one of three ways: Next after success, Under when an
// argument could not be popped, and Full, through Pushed, when the result could not be pushed.
uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
uintptr_t Pushed(uint32_t* ip, bool ok) { return ok ? Next(ip) : Full(ip); }

// Chooses the component class from the library flag: true is StateMdf, false is ActionsMdf. The
// compiler cannot deduce S back from a Comp<S> pointer, which is why the calls below spell out the
// flag, as in TreeOf<S>(c, tree).
template <bool S>
using Comp = std::conditional_t<S, StateMdf, ActionsMdf>;

// The call's component, of the library's type; consumed either way.
template <bool S>
Comp<S>* Component() {
    // Taken before any argument is popped, so a call that later fails on its arguments has used up
    // the component as well. Null is passed on, and the natives answer it with their defaults.
    MDF* m = SCR_TakeTargetComponent();
    if (!m) return nullptr;
    // The number is compared first and the cast then confirms the class, so a component that
    // carries 79 but is of another class still gives null.
    if constexpr (S) return m->typeKey == kStateType ? dynamic_cast<StateMdf*>(m) : nullptr;
    else return ActionsMdf_From(m);
}

template <typename C>
C* Take() {
    // Turns a component class back into the library flag, for adapters that know their native's
    // first parameter and not its library. A class other than StateMdf counts as the actions
    // library.
    return Component<std::is_same_v<C, StateMdf>>();
}

template <typename T>
T* NodeOf(DataTree* t, int32_t node) {
    // Gives null for three cases at once: no tree, no node with that id, and a node of another
    // kind than T. Callers need one null test, and a function meant for one node kind does nothing
    // on the others.
    return t ? dynamic_cast<T*>(t->Find(node)) : nullptr;
}

// Pops ints last first into out[0..n-1] in source order.
template <size_t N>
bool PopInts(int32_t (&out)[N]) {
    // The decrement sits in the condition, so with N = 2 the body runs for 1 and then 0. On
    // failure the lower entries have not been written, and the caller must return without reading
    // them.
    for (size_t i = N; i-- > 0;)
        if (!SCR_PopInt(out[i])) return false;
    return true;
}

// ---- the tree family ----
// Each function once over the library's component type; the State_ and
// ACT_ natives below are its two instances.

template <bool S>
DataTree* TreeOf(Comp<S>* c, int32_t handle) {
    if (!c) return nullptr;
    // A state component holds a single tree as a member, so its scripts may pass anything as the
    // handle. An actions component has several trees and lets GetTree pick one, which may answer
    // null.
    if constexpr (S) {
        (void)handle;
        return &c->tree;
    } else {
        return c->GetTree(handle);
    }
}

template <typename T, bool S>
T* NodeIn(Comp<S>* c, int32_t tree, int32_t node) {
    // The usual way from a script's pair of tree handle and node id to a typed node. It accepts a
    // null component, which becomes a null tree and then a null node.
    return NodeOf<T>(TreeOf<S>(c, tree), node);
}

template <bool S>
void TreeClear(Comp<S>* c) {
    // Handle 0 is fixed here, so on an actions component this clears the tree GetTree gives for 0
    // and no other.
    if (DataTree* t = TreeOf<S>(c, 0)) t->Clear();
}

template <bool S>
int32_t TreeGet(Comp<S>* c, int32_t node, int32_t k) {
    // Packs a handle with the node in the low half and k in the high half: node 5 with k 2 gives
    // 0x00020005. The node is not masked, so a node of -1 sets all bits and the handle comes out
    // as -1.
    return c ? int32_t(uint32_t(node) | (uint32_t(k) << 16)) : -1;
}

template <bool S>
int32_t DataTreeGet(Comp<S>* c, int32_t action, int32_t item) {
    // Same layout as TreeGet, but with the top bit set to mark an action's item: action 3, item 2
    // gives 0x80020003. Such handles are negative as int32_t, so a caller can't test for failure
    // with a sign check; the failure value is exactly -1.
    const int32_t h = int32_t(uint32_t(action) | ((uint32_t(item) | 0x8000u) << 16));
    if constexpr (!S) {
        // The actions library refuses a handle when there is no kit to look the action up in. The
        // slot and item are not checked at this point.
        if (!c || !c->kit) return -1;
    }
    return h;
}

template <bool S>
int32_t NodeAdd(Comp<S>* c, int32_t tree, int32_t kind, int32_t parent) {
    DataTree* t = TreeOf<S>(c, tree);
    // Parent 0 skips the lookup and goes to CreateNode as it is. Any other parent has to exist
    // already, so a tree is built from the top down.
    if (!t || (parent != 0 && !t->Find(parent))) return -1;
    DataTreeNode* n = t->CreateNode(kind, parent);
    return n ? n->id : -1;
}

template <bool S>
void NodeDelete(Comp<S>* c, int32_t tree, int32_t node) {
    DataTree* t = TreeOf<S>(c, tree);
    if (!t || node == -1) return;
    // Compared before the delete, so the answer does not depend on what DeleteNode does to rootId.
    // When the root went, rootId is set to -1 and no longer names a deleted node.
    const bool root = t->rootId == node;
    t->DeleteNode(node);
    if (root) t->rootId = -1;
}

template <bool S>
void NodeIdSet(Comp<S>* c, int32_t tree, int32_t node, int32_t user) {
    if (DataTree* t = TreeOf<S>(c, tree)) t->SetUserId(t->Find(node), user);
}

template <bool S>
int32_t NodeByIdGet(Comp<S>* c, int32_t tree, int32_t user) {
    DataTree* t = TreeOf<S>(c, tree);
    // Translates a user id, as given by NodeIdSet, into the node id that the other functions take.
    return t ? t->FindByUserId(user) : -1;
}

template <bool S>
void NodeFlagsSet(Comp<S>* c, int32_t tree, int32_t node, int32_t set, int32_t clear) {
    // Sets first and clears second, so a bit named in both masks ends up cleared: flags 0x1 with
    // set 0x6 and clear 0x2 become 0x7, then 0x5.
    if (DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node)) n->flags = (n->flags | uint32_t(set)) & ~uint32_t(clear);
}

template <bool S>
int32_t NodeFlagsGet(Comp<S>* c, int32_t tree, int32_t node) {
    DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node);
    // A node with all 32 flags set would read as -1 too, the same as a missing node.
    return n ? int32_t(n->flags) : -1;
}

template <bool S>
void NodeRatioSet(Comp<S>* c, int32_t tree, int32_t node, float ratio) {
    if (DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node)) n->SetRatio(ratio);
}

template <bool S>
float NodeRatioGet(Comp<S>* c, int32_t tree, int32_t node) {
    DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node);
    // A missing node answers -1, so a script can tell it from a node whose ratio is 0.
    return n ? n->GetRatio() : -1.0f;
}

template <bool S>
void NodeRatioAdd(Comp<S>* c, int32_t tree, int32_t node, float delta) {
    if (DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node)) n->UpdateByRatio(delta, 0);
}

// The caller vouches for room for capacity ids at out; the script adapter
// bounds it by the array's size first.
template <bool S>
int32_t NodeChildrenGet(Comp<S>* c, int32_t tree, int32_t node, int32_t* out, int32_t capacity) {
    DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node);
    // A null array or a capacity of zero or less leaves no room, and the answer is then 0 with
    // nothing written.
    const uint32_t room = capacity > 0 && out ? uint32_t(capacity) : 0u;
    uint32_t i = 0;
    // Stops at the shorter of the child list and the room: five children with room for three write
    // three ids and answer 3. The answer is the number written, not the number of children. The
    // copy by bytes puts no alignment demand on the script's storage.
    for (; n && i < n->children.size() && i < room; ++i) std::memcpy(out + i, &n->children[i], 4);
    return int32_t(i);
}

template <bool S>
void NodeVarBind(Comp<S>* c, int32_t tree, int32_t node, int32_t parameter, int32_t key) {
    if (DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node)) n->BindVariable(parameter, key);
}

template <bool S>
void NodeVarUnbind(Comp<S>* c, int32_t tree, int32_t node, int32_t parameter) {
    if (DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node)) n->UnbindVariable(parameter);
}

template <bool S>
mth::Vector3 NodeMBMoveGet(Comp<S>* c, int32_t tree, int32_t node) {
    DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node);
    return n ? n->rootMotion.position : mth::Vector3{0, 0, 0};
}

template <bool S>
mth::Vector3 NodeMBRotGet(Comp<S>* c, int32_t tree, int32_t node) {
    DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node);
    // Gives one axis of the node's root motion, the rotation's row 1, and not angles.
    // ACT_CurMBRotGet reads the same row from the root action node.
    return n ? n->rootMotion.rotation.Row(1) : mth::Vector3{0, 0, 0};
}

// As with the children, count entries at bones are the caller's to vouch for.
template <bool S, bool Next_>
void BodyPartSet(Comp<S>* c, int32_t tree, int32_t node, const int32_t* bones, int32_t count, float w) {
    DataTree* t = TreeOf<S>(c, tree);
    // Looked up by hand and not through NodeIn, because the tree is needed again for its skeleton.
    // A node that was found proves the tree exists, so the reads of t below need no test.
    DataTreeNode* n = NodeOf<DataTreeNode>(t, node);
    if (!n) return;
    // The weights are made on first use. This happens before the bones are looked at, so a call
    // with an empty list, or on a tree without a skeleton, still leaves the node with a weight
    // record.
    BodyPartWeights* b = n->bodyParts ? n->bodyParts.get() : n->CreateBodyPartWeights();
    const SKL_Data* d = t->skeleton ? t->skeleton->data : nullptr;
    const uint32_t k = count > 0 && bones ? uint32_t(count) : 0u;
    for (uint32_t i = 0; d && i < k; ++i) {
        int32_t bone;
        std::memcpy(&bone, bones + i, 4);
        // Scripts name bones by their number in the skeleton's map. The test for -1 and the bound
        // come before the map is indexed; a bad entry is skipped and the rest of the list still
        // counts.
        if (bone == -1 || uint32_t(bone) >= d->channelMap.size()) continue;
        const int32_t mapped = d->channelMap[uint32_t(bone)];
        // A negative map entry means the bone has no channel here, and the cast to unsigned below
        // would turn it into a huge index.
        if (mapped < 0) continue;
        // Next_ is fixed at compile time. Weights set as next wait in their own list beside the
        // current ones, and NodeBodyPartBlend starts the fade.
        if (Next_) b->SetNext(uint32_t(mapped), w);
        else b->SetCurrent(uint32_t(mapped), w);
    }
}

template <bool S>
void NodeBodyPartSet(Comp<S>* c, int32_t tree, int32_t node, const int32_t* bones, int32_t count, float w) {
    BodyPartSet<S, false>(c, tree, node, bones, count, w);
}

template <bool S>
void NodeNextBodyPartSet(Comp<S>* c, int32_t tree, int32_t node, const int32_t* bones, int32_t count, float w) {
    BodyPartSet<S, true>(c, tree, node, bones, count, w);
}

template <bool S>
BodyPartWeights* BodyPartsOf(Comp<S>* c, int32_t tree, int32_t node) {
    DataTreeNode* n = NodeIn<DataTreeNode, S>(c, tree, node);
    return n ? n->bodyParts.get() : nullptr;
}

template <bool S>
void NodeBodyPartClear(Comp<S>* c, int32_t tree, int32_t node) {
    // Clearing doesn't create weights: a node that never had any stays without them, unlike in
    // BodyPartSet.
    if (BodyPartWeights* b = BodyPartsOf<S>(c, tree, node)) b->current.clear();
}

template <bool S>
void NodeNextBodyPartClear(Comp<S>* c, int32_t tree, int32_t node) {
    if (BodyPartWeights* b = BodyPartsOf<S>(c, tree, node)) b->next.clear();
}

template <bool S>
void NodeBodyPartBlend(Comp<S>* c, int32_t tree, int32_t node, int32_t frames) {
    // Needs the weights to exist already, so a script sets the next body parts first and starts
    // the blend after.
    if (BodyPartWeights* b = BodyPartsOf<S>(c, tree, node)) b->StartFade(uint32_t(frames));
}

template <bool S>
void NodeActionSet(Comp<S>* c, int32_t tree, int32_t node, int32_t action) {
    // Negative actions are dropped here because the cast would make them large unsigned indices.
    // The 0 is the flags argument, the one ACT_CurSet fills from its caller.
    if (auto* n = NodeIn<ActionNode, S>(c, tree, node); n && action >= 0) n->SetAction(uint32_t(action), 0);
}

template <bool S>
int32_t NodeActionGet(Comp<S>* c, int32_t tree, int32_t node) {
    auto* n = NodeIn<ActionNode, S>(c, tree, node);
    // The index is handed over unmapped, so the value ACT_NoAction reads as 65535 here, while
    // ACT_CurGet turns it into -1.
    return n ? int32_t(n->actionIndex) : -1;
}

template <bool S>
void NodeActionNextSet(Comp<S>* c, int32_t tree, int32_t node, int32_t action) {
    // The cast keeps the low 16 bits, so -1 becomes 0xFFFF, which is ACT_NoAction. A negative
    // action is therefore allowed here, unlike in NodeActionSet, and withdraws the follow-up.
    if (auto* n = NodeIn<ActionNode, S>(c, tree, node)) n->nextAction = uint16_t(action);
}

template <bool S>
mth::Vector3 NodeActionMBMoveGet(Comp<S>* c, int32_t tree, int32_t node) {
    return NodeMBMoveGet<S>(c, tree, node);
}

template <bool S>
void NodeActionSpeedSet(Comp<S>* c, int32_t tree, int32_t node, float speed) {
    // A speed of 0 is ignored and the node keeps the speed it had, so this call can't freeze a
    // node. ACT_CurPlaySpeedSet passes 0 through.
    if (auto* n = NodeIn<ActionNode, S>(c, tree, node); n && speed != 0.0f) n->SetSpeed(speed);
}

// The weights and mode of add and mix nodes, one form per node kind.
template <bool S, typename Node>
void WeightSet(Comp<S>* c, int32_t tree, int32_t node, int32_t child, float w) {
    // Node is the exact kind asked for, so the add form does nothing on a mix node and the mix
    // form nothing on an add node.
    if (auto* n = NodeIn<Node, S>(c, tree, node)) n->SetWeight(child, w);
}

template <bool S, typename Node>
float WeightGet(Comp<S>* c, int32_t tree, int32_t node, int32_t child) {
    auto* n = NodeIn<Node, S>(c, tree, node);
    return n ? n->GetWeight(child) : 0.0f;
}

template <bool S, typename Node>
void ModeSet(Comp<S>* c, int32_t tree, int32_t node, int32_t mode) {
    if (auto* n = NodeIn<Node, S>(c, tree, node)) n->SetMode(mode);
}

// These names are pointers to the shared templates, one for each node kind. They are called just
// like the function templates around them, which lets TREE_NATIVE write name<true>(c, ...) without
// knowing which sort it has.
template <bool S>
constexpr auto NodeAddWeightSet = &WeightSet<S, AddNode>;
template <bool S>
constexpr auto NodeAddWeightGet = &WeightGet<S, AddNode>;
template <bool S>
constexpr auto NodeAddModeSet = &ModeSet<S, AddNode>;
template <bool S>
constexpr auto NodeMixWeightSet = &WeightSet<S, MixNode>;
template <bool S>
constexpr auto NodeMixWeightGet = &WeightGet<S, MixNode>;
template <bool S>
constexpr auto NodeMixModeSet = &ModeSet<S, MixNode>;

template <bool S>
void NodeMixLeadSet(Comp<S>* c, int32_t tree, int32_t node, int32_t child) {
    if (auto* n = NodeIn<MixNode, S>(c, tree, node)) n->SetLead(child);
}

template <bool S>
void NodeMixAllWeightsClear(Comp<S>* c, int32_t tree, int32_t node) {
    // Loops over a copy of the child list, so the iteration holds even if SetWeight changes the
    // node's own list.
    if (auto* n = NodeIn<MixNode, S>(c, tree, node))
        for (int32_t child : std::vector<int32_t>(n->children)) n->SetWeight(child, 0.0f);
}

template <bool S>
void NodeAnimSet(Comp<S>* c, int32_t tree, int32_t node, int32_t key) {
    // Key 0 stands for no animation and leaves the current one in place.
    if (auto* n = NodeIn<AnimNode, S>(c, tree, node); n && key != 0) n->SetAnimationByKey(uint32_t(key));
}

template <bool S>
void NodeAnimPlaySpeedSet(Comp<S>* c, int32_t tree, int32_t node, float speed) {
    if (auto* n = NodeIn<AnimNode, S>(c, tree, node); n && speed != 0.0f) n->playSpeed = speed;
}

template <bool S>
void NodeSpeedMixSpeedSet(Comp<S>* c, int32_t tree, int32_t node, float speed) {
    if (auto* n = NodeIn<SpeedMixNode, S>(c, tree, node)) n->SetTargetSpeed(speed);
}

template <bool S>
TreeVariable* VariableOf(Comp<S>* c, int32_t tree, int32_t key) {
    DataTree* t = TreeOf<S>(c, tree);
    return t ? t->FindVariable(key) : nullptr;
}

template <bool S>
void TreeVarAdd(Comp<S>* c, int32_t tree, int32_t key, int32_t kind) {
    if (DataTree* t = TreeOf<S>(c, tree)) t->AddVariable(key, kind);
}

template <bool S>
int32_t TreeVarTypeGet(Comp<S>* c, int32_t tree, int32_t key) {
    TreeVariable* v = VariableOf<S>(c, tree, key);
    // Answers -1 for a missing variable. The value getters answer zero in that case, so a script
    // that must tell the two apart asks for the type first.
    return v ? v->kind : -1;
}

// The value slot read and written as the name says, whatever the kind.
template <bool S, typename V>
V VarGet(Comp<S>* c, int32_t tree, int32_t key) {
    V value{};
    // Copies the raw bytes and converts nothing: a slot written as float 1.0 and read as int gives
    // 0x3F800000, which is 1065353216. Scripts have to read with the same type they wrote.
    if (TreeVariable* v = VariableOf<S>(c, tree, key)) std::memcpy(&value, v->value, sizeof(V));
    return value;
}

template <bool S, typename V>
void VarSet(Comp<S>* c, int32_t tree, int32_t key, V value) {
    // Does not create the variable. TreeVarAdd has to come first, or the write is lost without
    // notice. The variable's kind is left as it is.
    if (TreeVariable* v = VariableOf<S>(c, tree, key)) std::memcpy(v->value, &value, sizeof(V));
}

template <bool S>
int32_t TreeVarIntGet(Comp<S>* c, int32_t tree, int32_t key) {
    return VarGet<S, int32_t>(c, tree, key);
}
template <bool S>
float TreeVarFloatGet(Comp<S>* c, int32_t tree, int32_t key) {
    return VarGet<S, float>(c, tree, key);
}
template <bool S>
mth::Vector3 TreeVarVectorGet(Comp<S>* c, int32_t tree, int32_t key) {
    return VarGet<S, mth::Vector3>(c, tree, key);
}
template <bool S>
void TreeVarIntSet(Comp<S>* c, int32_t tree, int32_t key, int32_t value) {
    VarSet<S>(c, tree, key, value);
}
template <bool S>
void TreeVarFloatSet(Comp<S>* c, int32_t tree, int32_t key, float value) {
    VarSet<S>(c, tree, key, value);
}
template <bool S>
void TreeVarVectorSet(Comp<S>* c, int32_t tree, int32_t key, mth::Vector3 value) {
    VarSet<S>(c, tree, key, value);
}

// ---- ACT_ only ----

ActionsMdf* Act() { return Component<false>(); }

ACT_Action* ActionOf(ActionsMdf* c, int32_t action) {
    // The cast folds two tests into one: -1 becomes 4294967295 and fails the bound of 512 just as
    // 512 itself does. The result is null for no component, no kit, a bad index or an empty slot.
    return c && c->kit && uint32_t(action) < ACT_KitSlots ? c->kit->slots[uint32_t(action)] : nullptr;
}
ACT_Item* ItemOf(ActionsMdf* c, int32_t action, int32_t item) {
    ACT_Action* a = ActionOf(c, action);
    // Bounded by the fixed array of 16 and not by itemCount, so in an action with two items index
    // 5 still gives a record, one with whatever values it holds.
    return a && uint32_t(item) < ACT_MaxItems ? &a->items[uint32_t(item)] : nullptr;
}

}  // namespace

// The natives the native AI libraries bind by name: the component first.
extern "C" {
void ACT_CurSet(ActionsMdf* c, int32_t action, int32_t flags) {
    ACT_Action* a = ActionOf(c, action);
    if (!a) return;
    // Morph actions play on channel 1, beside the body's action. Without this branch they would
    // replace the action of the root node.
    if (a->flags & ACT_ActionMorph) {
        c->SetChannelAction(1, uint32_t(action), uint32_t(flags));
        return;
    }
    if (ActionNode* root = c->RootActionNode()) root->SetAction(uint32_t(action), uint32_t(flags));
}
int32_t ACT_CurGet(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    // The stored mark 0xFFFF for no action becomes the -1 scripts expect, and a missing root node
    // answers the same.
    return !root || root->actionIndex == ACT_NoAction ? -1 : int32_t(root->actionIndex);
}
int32_t ACT_ItemCurGet(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    return !root || root->itemIndex == ACT_NoItem ? -1 : int32_t(root->itemIndex);
}
// Answers whether channel 0 has a blend length at all. It does not compare the blend time with
// that length.
int32_t ACT_CurIsBlended(ActionsMdf* c) { return c && c->channels[0].blendFrames ? 1 : 0; }
int32_t ACT_CurFinished(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    return root ? root->finished : 0;
}
void ACT_DefaultTransitionSet(ActionsMdf* c, int32_t frames, int32_t flags) {
    if (!c) return;
    // Both values are cut to a byte, so 300 frames are stored as 44.
    c->defaultTransition.blendFrames = uint8_t(frames);
    c->defaultTransition.flags = uint8_t(flags);
}
int32_t ACT_HasKit(ActionsMdf* c) { return c && c->kit ? 1 : 0; }
int32_t ACT_ActionExists(ActionsMdf* c, int32_t action) { return ActionOf(c, action) ? 1 : 0; }
int32_t ACT_ActionItemsNbGet(ActionsMdf* c, int32_t action) {
    ACT_Action* a = ActionOf(c, action);
    return a ? a->itemCount : 0;
}
int32_t ACT_LoopItemGet(ActionsMdf* c, int32_t action) {
    ACT_Action* a = ActionOf(c, action & 0xFFFF);
    // Keeps the low 16 bits of the action, so 0x10005 asks for action 5, and -1 becomes 65535,
    // which is past the kit and answers -1.
    return !a || a->loopItem == ACT_NoItem ? -1 : a->loopItem;
}
float ACT_ActionFreqMultiplyGet(ActionsMdf* c, int32_t action, int32_t item) {
    ACT_Item* i = ItemOf(c, action, item);
    return i ? i->frequency : 0.0f;
}
float ACT_ActionDurationGet(ActionsMdf* c, int32_t action, int32_t item) {
    // Item -1 asks for the duration of the whole action. It is handled before ItemOf, which would
    // refuse it as an index out of range.
    if (item == -1) return ACT_ActionDuration(ActionOf(c, action));
    return ACT_ItemDuration(ItemOf(c, action, item));
}
int32_t ACT_ActionKeyGet(ActionsMdf*, int32_t, int32_t) { return 0; }
void ACT_CurActionNodeSet(ActionsMdf* c, int32_t node) {
    if (c) c->rootActionNode = node;
}
void ACT_ForceBlend(ActionsMdf* c, int32_t frames) {
    if (!c) return;
    // Gives the running blend a new length and starts its clock again from zero. The length is cut
    // to a byte.
    c->channels[0].blendFrames = uint8_t(frames);
    c->channels[0].SetBlendTime(0.0f);
}
void ACT_DataCreate(ActionsMdf* c, int32_t action, int32_t count) {
    // Indices past the kit and more items than an action holds are refused.
    if (!c || !c->kit || action < 0 || uint32_t(action) >= ACT_KitSlots || count < 0 || uint32_t(count) > ACT_MaxItems)
        return;
    // The new record is built in full before the kit is touched, so a failed allocation leaves the
    // old action in its slot.
    ACT_Action* a = ACT_NewAction();
    if (!a) return;
    ACT_ActionInit(a);
    a->flags |= ACT_ActionScriptMade;
    a->loopItem = 0;
    for (int32_t i = 0; i < count; ++i) {
        ACT_Item& it = a->items[i];
        it = ACT_Item{};
        // The item owns this tree. It gets the component's skeleton, the component as owner and
        // the kit for its actions, so that nodes a script adds later through a DataTreeGet handle
        // find all three in place.
        it.subTree = new DataTree;
        it.subTree->SetSkeleton(c->skeleton, true);
        it.subTree->owner = c;
        it.subTree->actions = c->kit;
    }
    // Set once the trees exist. The bound checked above, at most 16, makes the cast to a byte
    // exact.
    a->itemCount = uint8_t(count);
    // The action it replaces is released, not leaked.
    ACT_ActionRelease(c->kit->slots[action]);
    // The slot belongs to the kit and not to the component, so other components that hold the same
    // kit see the new action as well.
    c->kit->slots[action] = a;
}
void ACT_ItemSpeedSet(ActionsMdf* c, int32_t action, int32_t item, float speed) {
    if (ACT_Item* i = ItemOf(c, action, item)) i->frequency = speed;
}
void ACT_ItemRepeatSet(ActionsMdf* c, int32_t action, int32_t item, int32_t n) {
    if (ACT_Item* i = ItemOf(c, action, item)) i->repeatCount = uint8_t(n);
}
void ACT_ItemLoopSet(ActionsMdf* c, int32_t action, int32_t loop) {
    // A loop of -1 is stored as 255, which is ACT_NoItem, and so turns looping off.
    // ACT_LoopItemGet reads it back as -1.
    if (ACT_Action* a = ActionOf(c, action)) a->loopItem = uint8_t(loop);
}
void ACT_ItemCustomBitsSet(ActionsMdf* c, int32_t action, int32_t item, int32_t bits) {
    if (ACT_Item* i = ItemOf(c, action, item)) i->customBits = uint16_t(bits);
}
int32_t ACT_ActionCustomBitGet(ActionsMdf* c, int32_t action, int32_t item) {
    ACT_Item* i = ItemOf(c, action, item);
    return i ? i->customBits : 0;
}
void ACT_ItemDefaultSet(ActionsMdf* c, int32_t action, int32_t item, int32_t key, int32_t frames) {
    // These are the 16-bit forms of the two default destinations: 65535 is -1, the entry default,
    // and 65534 is -2, the exit default. Other keys belong to ACT_ItemTransitionSet.
    if (key != 65535 && key != 65534) return;
    ACT_Action* a = ActionOf(c, action);
    if (!a || uint32_t(item) >= ACT_MaxItems) return;
    // Goes through uint16_t to get the stored signed form, so 65534 becomes -2.
    const int16_t d = int16_t(uint16_t(key));
    if (ACT_Transition* t = ACT_TransitionFind(a, uint32_t(item), d)) {
        // The frame count decides what happens: a nonzero count changes the existing default or
        // adds a new one, and 0 removes it. An existing default keeps its flags.
        if (frames) t->blendFrames = uint8_t(frames);
        else ACT_TransitionRemove(a, uint32_t(item), d);
    } else if (frames) {
        // A new default has no action in between, hence the -1, and no flags. With 0 frames and
        // nothing stored there is nothing to do.
        ACT_TransitionSet(a, uint32_t(item), d, -1, uint8_t(frames), 0);
    }
}
void ACT_ItemTransitionSet(ActionsMdf* c, int32_t action, int32_t item, int32_t key, int32_t first, int32_t frames,
                           int32_t flags) {
    ACT_Action* a = ActionOf(c, action);
    if (!a || uint32_t(item) >= ACT_MaxItems) return;
    const int16_t d = int16_t(uint16_t(key));
    // Works like ACT_ItemDefaultSet, but for any destination and with flags. The first action is
    // used when the transition is created; an existing one keeps the one it has.
    if (ACT_Transition* t = ACT_TransitionFind(a, uint32_t(item), d)) {
        if (frames) {
            t->blendFrames = uint8_t(frames);
            t->flags = uint8_t(flags);
        } else {
            ACT_TransitionRemove(a, uint32_t(item), d);
        }
    } else if (frames) {
        ACT_TransitionSet(a, uint32_t(item), d, int16_t(first), uint8_t(frames), uint8_t(flags));
    }
}
int32_t ACT_CurNumSignalsGet(ActionsMdf* c, int32_t key) {
    SignalEntry* e = c ? c->signals.FindEntry(key) : nullptr;
    return e ? int32_t(e->signals.size()) : 0;
}
void ACT_MorphExpressionAdd(ActionsMdf* c, int32_t expression, float weight) {
    if (c) c->mixer.AddToLayer(1, expression, weight);
}
void ACT_MorphExpressionBlendSet(ActionsMdf* c, int32_t frames) {
    if (c) c->mixer.SetLayerFade(1, uint32_t(frames));
}
void ACT_MorphReset(ActionsMdf* c) {
    if (!c) return;
    // Emptying the layer by its count leaves the old weights in the array. The count is written
    // directly, so the dirty mark has to be set by hand, and the fade of 0 frames drops any blend
    // length set before.
    c->mixer.layers[1].count = 0;
    c->mixer.dirty = 1;
    c->mixer.SetLayerFade(1, 0);
}
float ACT_MorphAIExprFactorGet(ActionsMdf* c, int32_t n) {
    // Here n is a slot of layer 1, not an expression id, and it is bounded by the layer's capacity
    // and not by its count. ACT_MorphAnimExprFactorGet does the same on layer 0.
    return c && n >= 0 && uint32_t(n) < ACT_MorphCapacity ? c->mixer.layers[1].weights[n] : 0.0f;
}
float ACT_MorphAnimExprFactorGet(ActionsMdf* c, int32_t n) {
    return c && n >= 0 && uint32_t(n) < ACT_MorphCapacity ? c->mixer.layers[0].weights[n] : 0.0f;
}
void ACT_FlashMorph(ActionsMdf* c) {
    if (c) c->FlashMorph();
}
// Answers the bit itself, so a set flag reads as 2 and not as 1.
int32_t ACT_CurMorphIsFlashed(ActionsMdf* c) { return c ? int32_t(c->stateFlags & 2) : 0; }
}


namespace {
ActionNode* Root(ActionsMdf* c) { return c ? c->RootActionNode() : nullptr; }
SubTreeNode* CurrentItemNode(ActionsMdf* c) {
    ActionNode* r = Root(c);
    // The cast gives null when the current item's node is of another kind, and the getters built
    // on this then answer as if no item were playing.
    return r ? dynamic_cast<SubTreeNode*>(r->CurrentItemNode()) : nullptr;
}
ACT_Item* CurrentItem(ActionsMdf* c) {
    SubTreeNode* n = CurrentItemNode(c);
    return n ? n->item : nullptr;
}
// The signal at an index of the entry with a key; null for a missing key
// or an index outside the entry.
Signal* SignalAt(ActionsMdf* c, int32_t key, int32_t index) {
    SignalEntry* e = c ? c->signals.FindEntry(key) : nullptr;
    // The sign is tested before the cast to size_t, which would turn -1 into the largest value.
    // The pointer returned belongs to the entry and must not be kept past the call.
    if (!e || index < 0 || size_t(index) >= e->signals.size()) return nullptr;
    return e->signals[size_t(index)].get();
}
mth::Vector3 RowOf(const mth::Transform& t, int row) { return t.rotation.Row(row); }
const ANI_Track* FirstTrack(const ACT_Item* item, uint8_t kind, int bone) {
    if (!item || !item->trackList) return nullptr;
    for (const ANI_Track& t : item->trackList->tracks)
        if (t.kind == kind && t.numEvents > 0 && (bone < 0 || t.bone == bone)) return &t;
    return nullptr;
}
}  // namespace

extern "C" {
void ACT_KitMergeByRank(ActionsMdf* c, OBJ* owner, int32_t rank, int32_t mode) {
    // The owner is resolved as any object reference is: never used raw.
    ActionsMdf* source = owner && rank >= 0 ? ActionsMdf_From(OBJ_GetNthComponent(owner, 15, uint32_t(rank))) : nullptr;
    // Both sides need a kit, since the merge copies from one slot table into the other component's
    // kit. Bit 0 of mode is the one bit looked at.
    if (c && source && source->kit && c->kit) c->MergeKit(source->kit->slots, (mode & 1) != 0);
}
void ACT_KitMerge(ActionsMdf* c, MDF* source, int32_t mode) {
    ActionsMdf* s = ActionsMdf_From(source);
    if (c && s && s->kit && c->kit) c->MergeKit(s->kit->slots, (mode & 1) != 0);
}
void ACT_FlashAnim(ActionsMdf*) {}
int32_t ACT_ActionCustomBitTest(ActionsMdf* c, int32_t action, int32_t item, int32_t mask) {
    ACT_Item* i = ItemOf(c, action, item);
    // Answers the masked bits and not 1: bits 0x6 with mask 0x4 give 4.
    return i ? int32_t(i->customBits) & mask : 0;
}
int32_t ACT_ActionFramesNbGet(ActionsMdf* c, int32_t action, int32_t item) {
    return ACT_ItemFrameCount(ItemOf(c, action, item));
}
float ACT_MBSpeedGet(ActionsMdf* c, int32_t action, int32_t item) { return ACT_ItemMotionSpeed(ItemOf(c, action, item)); }
mth::Vector3 ACT_MBFinalPosGet(ActionsMdf* c, int32_t action, int32_t item) {
    mth::Vector3 v{0, 0, 0};
    // Reads the key before the last: five events give key 3. Two events are the least that work,
    // because with one the unsigned subtraction would wrap.
    if (const ANI_Track* t = FirstTrack(ItemOf(c, action, item), 2, -1); t && t->numEvents >= 2)
        ACT_KeyTranslation(v, t, uint32_t(t->numEvents) - 2);
    return v;
}
mth::Vector3 ACT_PelvisOffsetGet(ActionsMdf* c, int32_t action, int32_t item) {
    mth::Vector3 v{0, 0, 0};
    // The first key of bone 1's translation track. An item without one gives a zero offset.
    if (const ANI_Track* t = FirstTrack(ItemOf(c, action, item), 2, 1)) ACT_KeyTranslation(v, t, 0);
    return v;
}
void ACT_MoveActorToFitBone(ActionsMdf* c, int32_t action, int32_t item, OBJ* target, int32_t flag) {
    const ACT_Item* it = ItemOf(c, action, item);
    SKL* s = c ? c->skeleton : nullptr;
    OBJ* self = c ? static_cast<OBJ*>(c->owner) : nullptr;
    // All inputs are checked before anything is written, so a refused call leaves the object and
    // the skeleton as they were.
    if (!s || !s->data || !it || !it->trackList || !target || !self) return;
    const std::vector<int32_t>& remap = s->data->channelMap;
    // Bone 1 has to be mapped to a channel, and that channel has to lie within the locals read
    // below.
    if (remap.size() < 2 || remap[1] == -1) return;
    const int32_t b = remap[1];
    if (b < 0 || size_t(b) >= s->locals.size()) return;
    OBJ_UpdateTransform(target);
    // Where the target stands now in the world. This is the place it is to be fitted to, read
    // right after its transform was updated.
    const mth::Transform w = target->Current();
    // Taken before the object is moved and written back as the last step, so the bone keeps the
    // local transform it had.
    const mth::Transform saved = s->locals[size_t(b)];
    // The target's place under the skeleton's object, as the item's first
    // keys pose the objects on the way.
    OBJ* carrier = static_cast<OBJ*>(s->owner);
    mth::Transform a = ACT_Identity();
    uint32_t steps = 0;
    // Climbs from the target to the skeleton's object, or to the top if that object is not among
    // the fathers. The limit of 256 steps ends the walk if the chain of fathers should ever form a
    // ring.
    for (OBJ* o = target; o && o != carrier && steps < 256; o = OBJ_GetFather(o), ++steps) {
        const int32_t bone = SKL_GetBoneIndex(s, o);
        // Tracks name their bone in one byte with 255 for none, so an object that is no bone, or
        // has an index above 254, becomes 255.
        const uint8_t byte = bone < 0 || bone > 254 ? 255 : uint8_t(bone);
        const ANI_Track *pos = nullptr, *rot = nullptr;
        // Looks for the translation track, kind 2, and the rotation track, kind 3, of this object,
        // and ends early once it has both.
        for (const ANI_Track& t : it->trackList->tracks) {
            if (t.bone != byte) continue;
            if (t.kind == 2) pos = &t;
            if (t.kind == 3) rot = &t;
            if (pos && rot) break;
        }
        // The object's initial transform is the base, and keys replace just the part they have. A
        // bone with a rotation track alone keeps its initial position.
        const mth::Transform* init = OBJ_GetInitTransform(o);
        mth::Transform local = init ? *init : ACT_Identity();
        if (pos && pos->numEvents > 0) ACT_KeyTranslation(local.position, pos, 0);
        if (rot && rot->numEvents > 0) {
            mth::Matrix4 m;
            ACT_KeyRotation(m, rot, 0);
            OBJ_TransformSetRotation(local, m);
        }
        mth::Transform next;
        OBJ_TransformMultiply(next, a, local);
        // The child's product stands on the left, so after two steps a is the target's local times
        // its father's local. Swapping the factors would give another place.
        a = next;
    }
    mth::Transform inv, r;
    OBJ_TransformInvert(inv, a);
    if (flag == 0) {
        // Solves a * r = w for r: since a * inverse(a) * w is w, an object placed at r carries the
        // target to where it stands now.
        OBJ_TransformMultiply(r, inv, w);
    } else {
        // Upright: the object's own Z row with the fitted Y row.
        OBJ_UpdateTransform(self);
        const mth::Vector3 z = self->Current().rotation.Row(2);
        mth::Matrix4 both;
        // The rotation part of the same solution. Its Y row alone is used, and the Z row comes
        // from the object, so the fit turns the object without tilting it away from its own Z
        // axis.
        MTH_Matrix4MulAffineW(both, inv.rotation, w.rotation);
        mth::Matrix4 turned;
        mth::MTH_Matrix4FromAxesZY(turned, z, both.Row(1));
        r = ACT_Identity();
        OBJ_TransformSetRotation(r, turned);
        // The rotation is no longer the exact solution, so the position is worked out again with
        // the turned rotation. Taking the rotated offset from the target's position keeps the
        // target's point in place, though its orientation may differ.
        const mth::Vector3 d = mth::MTH_MulVector3x3(a.position, r.rotation);
        r.position = {w.position.x - d.x, w.position.y - d.y, w.position.z - d.z};
    }
    OBJ_SetMatrix(self, r, true, true);
    SKL_SetChannelLocalTransform(s, 1, saved);
}
int32_t ACT_IsBoneAnimated(ActionsMdf* c, int32_t bone) {
    const ANI_TrackList* l = c ? c->channels[0].trackList : nullptr;
    if (!l) return 0;
    for (const ANI_Track& t : l->tracks)
        if (t.bone == uint8_t(bone)) return 1;
    return 0;
}
float ACT_CurDurationGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? ACT_ActionDuration(r->action) : 0.0f;
}
int32_t ACT_CurTransDestGet(ActionsMdf* c) { return c ? int32_t(c->channels[0].destination) : 0; }
int32_t ACT_CurBlendDurationGet(ActionsMdf* c) { return c ? c->channels[0].blendFrames : 0; }
int32_t ACT_CurBlendFrameGet(ActionsMdf* c) {
    const float t = c ? c->channels[0].blendTime : 0.0f;
    // Rounds seconds to the nearest 60th, with a tiny bias that sends an exact half toward zero. A
    // time of 0.05 gives 3 + 0.4999, which is cut to 3. The second branch mirrors this for zero
    // and below, and zero gives 0.
    const float r = t > 0.0f ? std::trunc(t * 60.0f + 0.5f - 0.0001f) : std::trunc(t * 60.0f - 0.5f + 0.0001f);
    // Passes through 16 unsigned bits, so a blend time that rounds to -1 frame reads as 65535.
    return int32_t(uint16_t(int32_t(r)));
}
void ACT_CurPlaySpeedSet(ActionsMdf* c, float speed) {
    if (ActionNode* r = Root(c)) r->SetSpeed(speed);
}
float ACT_CurPlaySpeedGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? r->speed : 0.0f;
}
int32_t ACT_CurIsTransition(ActionsMdf* c) { return c && c->channels[0].transition ? 1 : 0; }
int32_t ACT_CurHasSignal(ActionsMdf* c, int32_t key, int32_t id) {
    SignalEntry* e = c ? c->signals.FindEntry(key) : nullptr;
    if (!e) return 0;
    for (const auto& s : e->signals)
        if (s->type == 0 && uint32_t(s->PayloadId()) == (uint32_t(id) & 0xFFFF)) return 1;
    return 0;
}
float ACT_ItemCurDurationGet(ActionsMdf* c) { return ACT_ItemDuration(CurrentItem(c)); }
float ACT_ItemCurTimeGet(ActionsMdf* c) {
    SubTreeNode* n = CurrentItemNode(c);
    const float t = n ? n->GetTime() : -1.0f;
    // A time of -1 means there is no time to give and becomes 0. Other times lose their fraction:
    // 2.75 reads as 2.
    return t == -1.0f ? 0.0f : std::trunc(t);
}
void ACT_ItemCurTimeRatioSet(ActionsMdf* c, float ratio) {
    if (ActionNode* r = Root(c)) r->SetRatio(ratio);
}
float ACT_ItemCurTimeRatioGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? r->GetRatio() : 0.0f;
}
int32_t ACT_ItemCurCustomBitGet(ActionsMdf* c) {
    ACT_Item* i = CurrentItem(c);
    return i ? i->customBits : 0;
}
int32_t ACT_ItemCurFramesNbGet(ActionsMdf* c) { return ACT_ItemFrameCount(CurrentItem(c)); }
int32_t ACT_CurAnimIsFlashed(ActionsMdf*) { return 1; }
mth::Vector3 ACT_CurMBMoveGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? r->rootMotion.position : mth::Vector3{0, 0, 0};
}
mth::Vector3 ACT_CurMBRotGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? RowOf(r->rootMotion, 1) : mth::Vector3{0, 0, 0};
}
int32_t ACT_AllCustomBitGet(ActionsMdf* c) {
    // Takes the item from channel 0, where ACT_ItemCurCustomBitGet takes it from the root action
    // node.
    const ACT_Item* i = c ? c->channels[0].itemPtr : nullptr;
    return i ? i->customBits : 0;
}
int32_t ACT_AllCustomBitTest(ActionsMdf* c, int32_t mask) { return ACT_AllCustomBitGet(c) & mask; }
// This getter and the next two give rows 0, 1 and 2 of the rotation channel 0 keeps in
// previousRoot. Without a component they answer a default vector.
mth::Vector3 ACT_MBHorizonGet(ActionsMdf* c) { return c ? RowOf(c->channels[0].previousRoot, 0) : mth::Vector3{}; }
mth::Vector3 ACT_MBSightGet(ActionsMdf* c) { return c ? RowOf(c->channels[0].previousRoot, 1) : mth::Vector3{}; }
mth::Vector3 ACT_MBBankingGet(ActionsMdf* c) { return c ? RowOf(c->channels[0].previousRoot, 2) : mth::Vector3{}; }
int32_t ACT_CurSignalIdIdGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->PayloadId() : 0;
}
int32_t ACT_CurSignalTypeGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    // Type 0 is a real type, the one ACT_CurHasSignal looks for, so an answer of 0 doesn't prove
    // the signal is missing. ACT_CurNumSignalsGet gives the valid range of indices.
    return s ? int32_t(s->type) : 0;
}
float ACT_CurSignalWeightGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->weight : 0.0f;
}
float ACT_CurSignalTimeGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->time : 0.0f;
}
float ACT_CurSignalLengthGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->length : 0.0f;
}
int32_t ACT_CurSignalFlagsGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? int32_t(s->state) : 0;
}
// The payload's own apply with the state bits its marker lets through, on
// the object the signal was raised for.
void ACT_CurSignalApply(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    if (s && s->source) s->source->Apply(s->state & s->mask, reinterpret_cast<OBJ*>(s->value));
}
int32_t ACT_CurSignalInvokingActionGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? int32_t(s->invokingAction) : 0;
}
int32_t ACT_CurSignalAnimHandleGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    // Unlike the other signal getters, which answer 0 for a missing signal, this one answers -1.
    return s ? s->animHandle : -1;
}
float ACT_CurSignalCurTimeGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->currentTime : 0.0f;
}
int32_t ACT_MorphFinished(ActionsMdf* c) { return c && (c->channels[1].flags & 2) ? 1 : 0; }
float ACT_MorphDurationGet(ActionsMdf* c, int32_t whole) {
    if (!c) return 0.0f;
    // A nonzero whole asks for the length of the entire morph action, and 0 for that of its
    // current item.
    return whole ? ACT_ActionDuration(c->channels[1].actionPtr) : ACT_ItemDuration(c->channels[1].itemPtr);
}
void ACT_MorphPlaySpeedSet(ActionsMdf* c, float speed) {
    if (c) c->channels[1].playSpeed = speed;
}
float ACT_MorphPlaySpeedGet(ActionsMdf* c) { return c ? c->channels[1].playSpeed : 0.0f; }
void ACT_MorphForceBlend(ActionsMdf* c, int32_t frames) {
    if (!c) return;
    c->channels[1].blendFrames = uint8_t(frames);
    c->channels[1].SetBlendTime(0.0f);
}
int32_t ACT_NodeActionIsFinished(ActionsMdf* c, int32_t tree, int32_t node) {
    auto* n = NodeOf<ActionNode>(c ? c->GetTree(tree) : nullptr, node);
    return n ? n->finished : 0;
}
int32_t ACT_NodeMixNbChildrenGet(ActionsMdf* c, int32_t tree, int32_t userId) {
    DataTree* t = c ? c->GetTree(tree) : nullptr;
    // The argument is a user id here, not a node id, so it is translated first. An unknown id ends
    // in a null node and the answer 0.
    DataTreeNode* n = t ? t->Find(t->FindByUserId(userId)) : nullptr;
    return n ? int32_t(n->orderedChildren.size()) : 0;
}
int32_t ACT_NodeIsAnim(ActionsMdf* c, int32_t tree, int32_t node) {
    DataTreeNode* n = NodeOf<DataTreeNode>(c ? c->GetTree(tree) : nullptr, node);
    return n && n->kind == DTK_Anim ? 1 : 0;
}
}


namespace {

uintptr_t KitMergeEval(uint32_t* ip) {
    ActionsMdf* c = Act();
    int32_t mode;
    // Arguments come off last first: the mode, then the source. The depth is tested before the
    // reference is popped because that pop returns the reference itself and has no way to report
    // an empty stack.
    if (!SCR_PopInt(mode) || SCR_Stack.count == 0) return Under(ip);
    MDF* source = static_cast<MDF*>(SCR_PopObjectRef());
    ACT_KitMerge(c, source, mode);
    return Next(ip);
}

uintptr_t KitMergeByRankEval(uint32_t* ip) {
    ActionsMdf* c = Act();
    int32_t mode, rank;
    if (!SCR_PopInt(mode) || !SCR_PopInt(rank) || SCR_Stack.count == 0) return Under(ip);
    // Resolved as every object reference is; what is no object is no owner.
    void* p = SCR_PopObjectRef();
    ACT_KitMergeByRank(c, OBJ_IsPoolObject(p) ? static_cast<OBJ*>(p) : nullptr, rank, mode);
    return Next(ip);
}

uintptr_t MoveActorToFitBoneEval(uint32_t* ip) {
    ActionsMdf* c = Act();
    int32_t flag, item, action;
    // The target lies between the flag and the item on the stack, so the pops have to run in just
    // this order: flag, target, item, action.
    if (!SCR_PopInt(flag) || SCR_Stack.count == 0) return Under(ip);
    void* p = SCR_PopObjectRef();
    if (!SCR_PopInt(item) || !SCR_PopInt(action)) return Under(ip);
    ACT_MoveActorToFitBone(c, action, item, OBJ_IsPoolObject(p) ? static_cast<OBJ*>(p) : nullptr, flag);
    return Next(ip);
}

StateMdf* StateComp() { return Component<true>(); }

}  // namespace

extern "C" {
void State_AddStateKit(StateMdf* c, int32_t key) {
    if (!c || key == 0) return;
    StateKit* kit = nullptr;
    // The request writes its result through the address of a local, so it has to be carried out
    // before this function returns. ProcessRequests does that at once, and a load that failed
    // leaves kit null.
    wor::QueueLoad(uint32_t(key), nullptr, reinterpret_cast<void**>(&kit), &StateKit_Load, "StateKit");
    wor::ProcessRequests();
    if (!kit) return;
    // The key may name a resource of another type. It's handed back through the general release,
    // since StateKit_Release is for real kits.
    if (!StateKit_IsKit(kit)) {
        wor::Release(kit);
        return;
    }
    // FindKit answers the list's size for a kit that is not held. A new kit is added together with
    // the reference the load gave; for one already held, that extra reference is dropped, so
    // calling twice with the same key doesn't pile up references.
    if (c->FindKit(kit) == c->kits.size()) c->AddKit(kit, 1);
    else StateKit_Release(kit);
}
void State_NodeStateSet(StateMdf* c, int32_t, int32_t node, const char* name) {
    if (!c || node == -1) return;
    auto* n = dynamic_cast<StateNode*>(c->tree.Find(node));
    if (!n) return;
    // Filled in before SetState runs, and just when empty, so a node that already has an owner
    // keeps it.
    if (!n->stateOwner) n->stateOwner = c;
    n->SetState(name);
}
const char* State_NodeStateGet(StateMdf* c, int32_t, int32_t node) {
    if (!c || node == -1) return nullptr;
    auto* n = dynamic_cast<StateNode*>(c->tree.Find(node));
    return n ? n->GetStateName() : nullptr;
}
}

namespace {
uintptr_t AddStateKitEval(uint32_t* ip) {
    StateMdf* c = StateComp();
    int32_t key;
    if (!SCR_PopInt(key)) return Under(ip);
    State_AddStateKit(c, key);
    return Next(ip);
}
uintptr_t NodeStateSetEval(uint32_t* ip) {
    StateMdf* c = StateComp();
    uint32_t text;
    int32_t a[2];
    // The name is the last argument and so comes off first, as a 32-bit word to be decoded back
    // into a pointer. PopInts then gives the tree handle in a[0] and the node in a[1].
    if (!SCR_PopWord(text) || !PopInts(a)) return Under(ip);
    State_NodeStateSet(c, a[0], a[1], PTR32_Decode<const char>(text));
    return Next(ip);
}
uintptr_t NodeStateGetEval(uint32_t* ip) {
    StateMdf* c = StateComp();
    int32_t a[2];
    if (!PopInts(a)) return Under(ip);
    const char* name = State_NodeStateGet(c, a[0], a[1]);
    // A missing name is pushed as 0 and not encoded.
    return Pushed(ip, SCR_PushWord(name ? PTR32_Encode(name, "state name") : 0u));
}
}  // namespace


extern "C" {
void ACT_ItemCurTimeSet(ActionsMdf* c, float time, int32_t flag) {
    if (!c) return;
    c->SetItemTime(0, time, flag != 0);
    // Written after SetItemTime, so the value of the current frame stands whatever that call does
    // to the channel.
    c->channels[0].forcedBlendTime = SYS_FrameTimer().frameTime;
}
void ACT_ItemCurFrameSet(ActionsMdf* c, int32_t frame, int32_t flag) {
    if (!c) return;
    // Without a track list there is no frame length, so the delay is 0 and every frame leads to
    // time 0.
    const float delay = c->channels[0].trackList ? c->channels[0].trackList->frameDelay : 0.0f;
    // The frame is taken as a signed 16-bit number: 65535 means -1. With a delay of 0.5, frame 30
    // gives time 15.
    c->SetItemTime(0, float(int16_t(uint16_t(frame))) * delay, flag != 0);
    c->channels[0].forcedBlendTime = SYS_FrameTimer().frameTime;
}
int32_t ACT_ItemCurFrameGet(ActionsMdf* c) { return c ? int32_t(c->GetItemFrame(0)) : 0; }
void ACT_MorphTimeRatioSet(ActionsMdf* c, float ratio, int32_t flag) {
    if (!c) return;
    const ACT_Channel& m = c->channels[1];
    // The ratio is limited to 0 through 1 and scaled by the item's length: a start of 2, an end of
    // 6 and a ratio of 0.25 give 1. A ratio of 3 counts as 1.
    c->SetItemTime(1, (m.endTime - m.startTime) * std::clamp(ratio, 0.0f, 1.0f), flag != 0);
    c->channels[1].forcedBlendTime = SYS_FrameTimer().frameTime;
}
}

namespace {
// The second argument is popped and left unused.
uintptr_t ItemCurTimeRatioSetEval(uint32_t* ip) {
    ActionsMdf* c = Act();
    int32_t ignored;
    float ratio;
    // The native takes just the ratio, so the general adapter would pop one value and leave the
    // other on the stack. This one takes both.
    if (!SCR_PopInt(ignored) || !SCR_PopFloat(ratio)) return Under(ip);
    ACT_ItemCurTimeRatioSet(c, ratio);
    return Next(ip);
}
}  // namespace

namespace {

// Adapters for the natives: pop the script's arguments, call with the
// component first, push the result.
template <typename C, typename R, typename... A>
struct Call {
    // The native is a template argument, so each one gets an adapter of its own with the plain
    // signature a library row needs, and no pointer has to be stored beside it.
    template <R (*F)(C*, A...)>
    static uintptr_t Eval(uint32_t* ip) {
        C* c = Take<C>();
        // Holds one slot for each script argument, typed from the native's own parameters.
        // Changing a native's signature therefore changes what its script call pops.
        std::tuple<A...> args;
        bool ok = true;
        std::apply([&](auto&... a) { PopReverse(ok, a...); }, args);
        // The native runs after all pops have worked, so a short stack never leads to a call with
        // half its arguments.
        if (!ok) return Under(ip);
        // A native that returns nothing has nothing to push, so such a call can't end in Full.
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto... a) { F(c, a...); }, args);
            return Next(ip);
        } else {
            const R r = std::apply([&](auto... a) { return F(c, a...); }, args);
            return Pushed(ip, scr::Push(r));
        }
    }
    // Last argument first.
    static void PopReverse(bool&) {}
    template <typename H, typename... T>
    static void PopReverse(bool& ok, H& h, T&... t) {
        // Recurses before it pops: for arguments a, b, c the calls go down to c, pop it, and then
        // pop b and a on the way back. After a failed pop the && stops further ones.
        PopReverse(ok, t...);
        ok = ok && scr::Pop(h);
    }
};

template <typename C, typename R, typename... A>
constexpr auto Adapt(R (*)(C*, A...)) {
    // Serves to deduce the native's types. ACT_ROW uses it inside decltype, so it is never run and
    // its argument never read.
    return Call<C, R, A...>{};
}

// The int-array functions: the native gets the array's storage, and the
// count it may touch is bounded by the array's size whatever the script says.
template <typename C, int32_t (*F)(C*, int32_t, int32_t, int32_t*, int32_t)>
uintptr_t ChildrenGetEval(uint32_t* ip) {
    C* c = Take<C>();
    int32_t capacity;
    scr::ArrayItem out;
    int32_t a[2];
    if (!SCR_PopInt(capacity) || !scr::PopArray(out) || !PopInts(a)) return Under(ip);
    // A script that claims 100 entries for an array of 8 words gets 8. Both sides are widened to
    // 64 bits so that the comparison can't overflow, and a negative capacity stays negative, which
    // NodeChildrenGet takes as no room.
    const int32_t room = int32_t(std::min<int64_t>(capacity, int64_t(out.Words())));
    return Pushed(ip, SCR_PushInt(F(c, a[0], a[1], reinterpret_cast<int32_t*>(out.data), room)));
}

template <typename C, void (*F)(C*, int32_t, int32_t, const int32_t*, int32_t, float)>
uintptr_t BodyPartSetEval(uint32_t* ip) {
    C* c = Take<C>();
    float w;
    int32_t count;
    scr::ArrayItem bones;
    int32_t a[2];
    if (!SCR_PopFloat(w) || !SCR_PopInt(count) || !scr::PopArray(bones) || !PopInts(a)) return Under(ip);
    // The same bound for reading: the native sees no more bones than the array has words, and
    // BodyPartSet treats a negative count as none.
    const int32_t k = int32_t(std::min<int64_t>(count, int64_t(bones.Words())));
    F(c, a[0], a[1], reinterpret_cast<const int32_t*>(bones.data), k, w);
    return Next(ip);
}

// Builds a row from the native's name alone: its index, its name as text, the adapter made from
// its signature, and the native itself for callers that bind it directly. Natives with object or
// array arguments need a handwritten row.
#define ACT_ROW(index, name) \
    {index, #name, &decltype(Adapt(&name))::template Eval<&name>, SCR_NativeEntry(&name)}

}  // namespace

// The tree family's natives, once per library: the component first.
#define TREE_NATIVE(R, name, params, args)                                          \
    R State_##name(StateMdf* c TREE_UNPAREN params) { return name<true>(c TREE_UNPAREN args); } \
    R ACT_##name(ActionsMdf* c TREE_UNPAREN params) { return name<false>(c TREE_UNPAREN args); }
// Strips the parentheses that let a list with commas travel as one macro argument. For TreeGet, (,
// n, k) becomes , n, k after the c; the list brings its own leading comma so that an empty ()
// leaves no stray one.
#define TREE_UNPAREN(...) __VA_ARGS__

extern "C" {
// Each line makes two functions, State_ and ACT_, that forward to one template. A new function of
// the family needs its template above, a line here and a row in TREE_ROWS; without the row,
// scripts can't reach it.
TREE_NATIVE(void, TreeClear, (), ())
TREE_NATIVE(int32_t, TreeGet, (, int32_t n, int32_t k), (, n, k))
TREE_NATIVE(int32_t, DataTreeGet, (, int32_t a, int32_t i), (, a, i))
TREE_NATIVE(int32_t, NodeAdd, (, int32_t t, int32_t kind, int32_t parent), (, t, kind, parent))
TREE_NATIVE(void, NodeDelete, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeIdSet, (, int32_t t, int32_t n, int32_t u), (, t, n, u))
TREE_NATIVE(int32_t, NodeByIdGet, (, int32_t t, int32_t u), (, t, u))
TREE_NATIVE(void, NodeFlagsSet, (, int32_t t, int32_t n, int32_t set, int32_t clear), (, t, n, set, clear))
TREE_NATIVE(int32_t, NodeFlagsGet, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeRatioSet, (, int32_t t, int32_t n, float r), (, t, n, r))
TREE_NATIVE(float, NodeRatioGet, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeRatioAdd, (, int32_t t, int32_t n, float d), (, t, n, d))
TREE_NATIVE(int32_t, NodeChildrenGet, (, int32_t t, int32_t n, int32_t* out, int32_t cap), (, t, n, out, cap))
TREE_NATIVE(void, NodeVarBind, (, int32_t t, int32_t n, int32_t p, int32_t key), (, t, n, p, key))
TREE_NATIVE(void, NodeVarUnbind, (, int32_t t, int32_t n, int32_t p), (, t, n, p))
TREE_NATIVE(mth::Vector3, NodeMBMoveGet, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(mth::Vector3, NodeMBRotGet, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeBodyPartSet, (, int32_t t, int32_t n, const int32_t* b, int32_t k, float w), (, t, n, b, k, w))
TREE_NATIVE(void, NodeNextBodyPartSet, (, int32_t t, int32_t n, const int32_t* b, int32_t k, float w), (, t, n, b, k, w))
TREE_NATIVE(void, NodeBodyPartClear, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeNextBodyPartClear, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeBodyPartBlend, (, int32_t t, int32_t n, int32_t f), (, t, n, f))
TREE_NATIVE(void, NodeActionSet, (, int32_t t, int32_t n, int32_t a), (, t, n, a))
TREE_NATIVE(int32_t, NodeActionGet, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeActionNextSet, (, int32_t t, int32_t n, int32_t a), (, t, n, a))
TREE_NATIVE(mth::Vector3, NodeActionMBMoveGet, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeActionSpeedSet, (, int32_t t, int32_t n, float s), (, t, n, s))
TREE_NATIVE(void, NodeAddWeightSet, (, int32_t t, int32_t n, int32_t ch, float w), (, t, n, ch, w))
TREE_NATIVE(float, NodeAddWeightGet, (, int32_t t, int32_t n, int32_t ch), (, t, n, ch))
TREE_NATIVE(void, NodeAddModeSet, (, int32_t t, int32_t n, int32_t m), (, t, n, m))
TREE_NATIVE(void, NodeMixWeightSet, (, int32_t t, int32_t n, int32_t ch, float w), (, t, n, ch, w))
TREE_NATIVE(float, NodeMixWeightGet, (, int32_t t, int32_t n, int32_t ch), (, t, n, ch))
TREE_NATIVE(void, NodeMixLeadSet, (, int32_t t, int32_t n, int32_t ch), (, t, n, ch))
TREE_NATIVE(void, NodeMixModeSet, (, int32_t t, int32_t n, int32_t m), (, t, n, m))
TREE_NATIVE(void, NodeMixAllWeightsClear, (, int32_t t, int32_t n), (, t, n))
TREE_NATIVE(void, NodeAnimSet, (, int32_t t, int32_t n, int32_t key), (, t, n, key))
TREE_NATIVE(void, NodeAnimPlaySpeedSet, (, int32_t t, int32_t n, float s), (, t, n, s))
TREE_NATIVE(void, NodeSpeedMixSpeedSet, (, int32_t t, int32_t n, float s), (, t, n, s))
TREE_NATIVE(void, TreeVarAdd, (, int32_t t, int32_t key, int32_t kind), (, t, key, kind))
TREE_NATIVE(int32_t, TreeVarTypeGet, (, int32_t t, int32_t key), (, t, key))
TREE_NATIVE(int32_t, TreeVarIntGet, (, int32_t t, int32_t key), (, t, key))
TREE_NATIVE(float, TreeVarFloatGet, (, int32_t t, int32_t key), (, t, key))
TREE_NATIVE(mth::Vector3, TreeVarVectorGet, (, int32_t t, int32_t key), (, t, key))
TREE_NATIVE(void, TreeVarIntSet, (, int32_t t, int32_t key, int32_t v), (, t, key, v))
TREE_NATIVE(void, TreeVarFloatSet, (, int32_t t, int32_t key, float v), (, t, key, v))
TREE_NATIVE(void, TreeVarVectorSet, (, int32_t t, int32_t key, mth::Vector3 v), (, t, key, v))
// State trees have no kit: both arguments are taken and nothing is made.
void State_DataCreate(StateMdf*, int32_t, int32_t) {}
}

#undef TREE_NATIVE
#undef TREE_UNPAREN

namespace {

// The family's rows of one library, by the natives' prefix.
#define TREE_ROWS(P)                                                                               \
    ACT_ROW(700, P##_TreeClear), ACT_ROW(702, P##_TreeGet), ACT_ROW(710, P##_NodeAdd),             \
        ACT_ROW(711, P##_NodeDelete), ACT_ROW(712, P##_NodeIdSet), ACT_ROW(713, P##_NodeByIdGet),  \
        ACT_ROW(714, P##_NodeFlagsSet), ACT_ROW(715, P##_NodeFlagsGet),                            \
        ACT_ROW(716, P##_NodeRatioSet), ACT_ROW(717, P##_NodeRatioGet),                            \
        ACT_ROW(718, P##_NodeRatioAdd),                                                            \
        {720, #P "_NodeChildrenGet", &ChildrenGetEval<Comp<P##_State>, &P##_NodeChildrenGet>,      \
         SCR_NativeEntry(&P##_NodeChildrenGet)},                                                   \
        ACT_ROW(721, P##_NodeVarBind), ACT_ROW(722, P##_NodeVarUnbind),                            \
        ACT_ROW(723, P##_NodeMBMoveGet), ACT_ROW(724, P##_NodeMBRotGet),                           \
        {730, #P "_NodeBodyPartSet", &BodyPartSetEval<Comp<P##_State>, &P##_NodeBodyPartSet>,      \
         SCR_NativeEntry(&P##_NodeBodyPartSet)},                                                   \
        {731, #P "_NodeNextBodyPartSet", &BodyPartSetEval<Comp<P##_State>, &P##_NodeNextBodyPartSet>, \
         SCR_NativeEntry(&P##_NodeNextBodyPartSet)},                                               \
        ACT_ROW(732, P##_NodeBodyPartClear), ACT_ROW(733, P##_NodeNextBodyPartClear),              \
        ACT_ROW(734, P##_NodeBodyPartBlend), ACT_ROW(740, P##_NodeActionSet),                      \
        ACT_ROW(741, P##_NodeActionGet), ACT_ROW(742, P##_NodeActionNextSet),                      \
        ACT_ROW(743, P##_NodeActionMBMoveGet), ACT_ROW(744, P##_NodeActionSpeedSet),               \
        ACT_ROW(750, P##_NodeAddWeightSet), ACT_ROW(751, P##_NodeAddWeightGet),                    \
        ACT_ROW(752, P##_NodeAddModeSet), ACT_ROW(760, P##_NodeMixWeightSet),                      \
        ACT_ROW(761, P##_NodeMixWeightGet), ACT_ROW(762, P##_NodeMixLeadSet),                      \
        ACT_ROW(763, P##_NodeMixModeSet), ACT_ROW(764, P##_NodeMixAllWeightsClear),                \
        ACT_ROW(770, P##_NodeAnimSet), ACT_ROW(771, P##_NodeAnimPlaySpeedSet),                     \
        ACT_ROW(780, P##_NodeSpeedMixSpeedSet), ACT_ROW(790, P##_TreeVarAdd),                      \
        ACT_ROW(791, P##_TreeVarTypeGet), ACT_ROW(792, P##_TreeVarIntGet),                         \
        ACT_ROW(793, P##_TreeVarFloatGet), ACT_ROW(794, P##_TreeVarVectorGet),                     \
        ACT_ROW(795, P##_TreeVarIntSet), ACT_ROW(796, P##_TreeVarFloatSet),                        \
        ACT_ROW(797, P##_TreeVarVectorSet), ACT_ROW(801, P##_DataTreeGet)

// TREE_ROWS pastes its prefix onto _State to get the library flag: ACT gives ACT_State, so
// Comp<false> and ActionsMdf, and State gives State_State, so StateMdf. The names look unused
// because they appear only through that pasting.
constexpr bool State_State = true, ACT_State = false;

}  // namespace

void ACT_RegisterLibrary() {
    // Static, so the table outlives the call that registers it. The number that opens a row is the
    // function's index, and rows need not stand in that order: 772 is followed by 72. Rows written
    // out in full have object arguments or, like 226, an argument the native doesn't take.
    static const SCR_LibraryRow rows[] = {
        {70, "ACT_KitMerge", &KitMergeEval, SCR_NativeEntry(&ACT_KitMerge)},
        {71, "ACT_KitMergeByRank", &KitMergeByRankEval, SCR_NativeEntry(&ACT_KitMergeByRank)},
        ACT_ROW(74, ACT_FlashAnim),
        ACT_ROW(106, ACT_ActionCustomBitTest),
        ACT_ROW(120, ACT_ActionFramesNbGet),
        ACT_ROW(124, ACT_PelvisOffsetGet),
        {125, "ACT_MoveActorToFitBone", &MoveActorToFitBoneEval, SCR_NativeEntry(&ACT_MoveActorToFitBone)},
        ACT_ROW(126, ACT_IsBoneAnimated),
        ACT_ROW(200, ACT_CurDurationGet),
        ACT_ROW(214, ACT_CurTransDestGet),
        ACT_ROW(215, ACT_CurBlendDurationGet),
        ACT_ROW(216, ACT_CurBlendFrameGet),
        ACT_ROW(217, ACT_CurPlaySpeedSet),
        ACT_ROW(218, ACT_CurPlaySpeedGet),
        ACT_ROW(220, ACT_CurIsTransition),
        ACT_ROW(222, ACT_CurHasSignal),
        ACT_ROW(223, ACT_ItemCurDurationGet),
        ACT_ROW(225, ACT_ItemCurTimeGet),
        ACT_ROW(227, ACT_ItemCurTimeRatioGet),
        ACT_ROW(230, ACT_ItemCurCustomBitGet),
        ACT_ROW(231, ACT_ItemCurFramesNbGet),
        ACT_ROW(233, ACT_CurAnimIsFlashed),
        ACT_ROW(235, ACT_CurMBMoveGet),
        ACT_ROW(236, ACT_CurMBRotGet),
        ACT_ROW(245, ACT_CurSignalIdIdGet),
        ACT_ROW(246, ACT_CurSignalTypeGet),
        ACT_ROW(247, ACT_CurSignalWeightGet),
        ACT_ROW(248, ACT_CurSignalTimeGet),
        ACT_ROW(249, ACT_CurSignalLengthGet),
        ACT_ROW(250, ACT_CurSignalFlagsGet),
        ACT_ROW(251, ACT_CurSignalApply),
        ACT_ROW(252, ACT_CurSignalInvokingActionGet),
        ACT_ROW(253, ACT_CurSignalAnimHandleGet),
        ACT_ROW(254, ACT_CurSignalCurTimeGet),
        ACT_ROW(400, ACT_AllCustomBitGet),
        ACT_ROW(401, ACT_AllCustomBitTest),
        ACT_ROW(502, ACT_MBFinalPosGet),
        ACT_ROW(503, ACT_MBSpeedGet),
        ACT_ROW(504, ACT_MBHorizonGet),
        ACT_ROW(505, ACT_MBSightGet),
        ACT_ROW(506, ACT_MBBankingGet),
        ACT_ROW(603, ACT_MorphFinished),
        ACT_ROW(604, ACT_MorphDurationGet),
        ACT_ROW(605, ACT_MorphPlaySpeedSet),
        ACT_ROW(606, ACT_MorphPlaySpeedGet),
        ACT_ROW(608, ACT_MorphForceBlend),
        ACT_ROW(745, ACT_NodeActionIsFinished),
        ACT_ROW(765, ACT_NodeMixNbChildrenGet),
        ACT_ROW(772, ACT_NodeIsAnim),
        ACT_ROW(72, ACT_ForceBlend),
        ACT_ROW(224, ACT_ItemCurTimeSet),
        {226, "ACT_ItemCurTimeRatioSet", &ItemCurTimeRatioSetEval, SCR_NativeEntry(&ACT_ItemCurTimeRatioSet)},
        ACT_ROW(228, ACT_ItemCurFrameSet),
        ACT_ROW(229, ACT_ItemCurFrameGet),
        ACT_ROW(607, ACT_MorphTimeRatioSet),
        ACT_ROW(75, ACT_FlashMorph),
        ACT_ROW(104, ACT_HasKit),
        ACT_ROW(105, ACT_ActionCustomBitGet),
        ACT_ROW(109, ACT_ActionKeyGet),
        ACT_ROW(110, ACT_DefaultTransitionSet),
        ACT_ROW(114, ACT_ActionFreqMultiplyGet),
        ACT_ROW(121, ACT_ActionItemsNbGet),
        ACT_ROW(122, ACT_ActionDurationGet),
        ACT_ROW(123, ACT_LoopItemGet),
        ACT_ROW(128, ACT_ActionExists),
        ACT_ROW(129, ACT_CurSet),
        ACT_ROW(130, ACT_CurGet),
        ACT_ROW(131, ACT_ItemCurGet),
        ACT_ROW(201, ACT_CurIsBlended),
        ACT_ROW(219, ACT_CurFinished),
        ACT_ROW(234, ACT_CurMorphIsFlashed),
        ACT_ROW(244, ACT_CurNumSignalsGet),
        ACT_ROW(600, ACT_MorphReset),
        ACT_ROW(601, ACT_MorphExpressionAdd),
        ACT_ROW(602, ACT_MorphExpressionBlendSet),
        ACT_ROW(609, ACT_MorphAIExprFactorGet),
        ACT_ROW(610, ACT_MorphAnimExprFactorGet),
        ACT_ROW(703, ACT_CurActionNodeSet),
        ACT_ROW(800, ACT_DataCreate),
        ACT_ROW(841, ACT_ItemSpeedSet),
        ACT_ROW(842, ACT_ItemDefaultSet),
        ACT_ROW(843, ACT_ItemLoopSet),
        ACT_ROW(844, ACT_ItemRepeatSet),
        ACT_ROW(845, ACT_ItemTransitionSet),
        ACT_ROW(846, ACT_ItemCustomBitsSet),
        TREE_ROWS(ACT),
    };
    // Ties the table to type 15, so these functions run with an actions component as their target.
    SCR_RegisterLibraryRows(rows, kActionsType);
}

void State_RegisterLibrary() {
    // Indices belong to a library: 800 appears here and in the table above and leads to different
    // functions, told apart by the type number. The three rows in full load a kit or carry a state
    // name.
    static const SCR_LibraryRow rows[] = {
        {1, "State_AddStateKit", &AddStateKitEval, SCR_NativeEntry(&State_AddStateKit)},
        ACT_ROW(800, State_DataCreate),
        {810, "State_NodeStateSet", &NodeStateSetEval, SCR_NativeEntry(&State_NodeStateSet)},
        {811, "State_NodeStateGet", &NodeStateGetEval, SCR_NativeEntry(&State_NodeStateGet)},
        TREE_ROWS(State),
    };
    SCR_RegisterLibraryRows(rows, kStateType);
}

// The components' own hooks for registration. They are defined here because the tables are, which
// keeps the component classes free of script code.
void ActionsMdf::RegisterScriptLibrary() { ACT_RegisterLibrary(); }
void StateMdf::RegisterScriptLibrary() { State_RegisterLibrary(); }
