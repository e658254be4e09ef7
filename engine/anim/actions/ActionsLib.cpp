// ACT_ and State_: the script functions over the trees, the kit and the
// action being played. The libraries report nothing: a missing component,
// tree, node or action makes a setter do nothing and a getter answer its
// default.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/StateMdf.h"
#include "world/Skeleton.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/NativeAdapter.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"

namespace {

using scr::Full;
using scr::Under;

constexpr uint32_t kActionsType = 15, kStateType = 79;

uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
uintptr_t Pushed(uint32_t* ip, bool ok) { return ok ? Next(ip) : Full(ip); }

// The call's component, of the library's type; consumed either way.
template <bool State>
MDF* Component() {
    MDF* m = SCR_TakeTargetComponent();
    if (!m) return nullptr;
    if (State) return m->typeKey == kStateType ? dynamic_cast<StateMdf*>(m) : nullptr;
    return ActionsMdf_From(m);
}

// The tree a handle names: State_ always its one tree.
template <bool State>
DataTree* TreeOf(MDF* m, int32_t handle) {
    if (!m) return nullptr;
    if (State) return &static_cast<StateMdf*>(m)->tree;
    return static_cast<ActionsMdf*>(m)->GetTree(handle);
}

template <typename T>
T* NodeOf(DataTree* t, int32_t node) {
    return t ? dynamic_cast<T*>(t->Find(node)) : nullptr;
}

// Pops ints last first into out[0..n-1] in source order.
template <size_t N>
bool PopInts(int32_t (&out)[N]) {
    for (size_t i = N; i-- > 0;)
        if (!SCR_PopInt(out[i])) return false;
    return true;
}

// ---- the tree family ----

template <bool S>
uintptr_t TreeClear(uint32_t* ip) {
    if (DataTree* t = TreeOf<S>(Component<S>(), 0)) t->Clear();
    return Next(ip);
}

template <bool S>
uintptr_t TreeGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    return Pushed(ip, SCR_PushInt(m ? int32_t(uint32_t(a[0]) | (uint32_t(a[1]) << 16)) : -1));
}

template <bool S>
uintptr_t DataTreeGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    const int32_t h = int32_t(uint32_t(a[0]) | ((uint32_t(a[1]) | 0x8000u) << 16));
    if (!S && (!m || !static_cast<ActionsMdf*>(m)->kit)) return Pushed(ip, SCR_PushInt(-1));
    return Pushed(ip, SCR_PushInt(h));
}

template <bool S>
uintptr_t NodeAdd(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    int32_t result = -1;
    if (t && (a[2] == 0 || t->Find(a[2])))
        if (DataTreeNode* n = t->CreateNode(a[1], a[2])) result = n->id;
    return Pushed(ip, SCR_PushInt(result));
}

template <bool S>
uintptr_t NodeDelete(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTree* t = TreeOf<S>(m, a[0]); t && a[1] != -1) {
        if (t->rootId == a[1]) {
            t->DeleteNode(a[1]);
            t->rootId = -1;
        } else {
            t->DeleteNode(a[1]);
        }
    }
    return Next(ip);
}

template <bool S>
uintptr_t NodeIdSet(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTree* t = TreeOf<S>(m, a[0])) t->SetUserId(t->Find(a[1]), a[2]);
    return Next(ip);
}

template <bool S>
uintptr_t NodeByIdGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    return Pushed(ip, SCR_PushInt(t ? t->FindByUserId(a[1]) : -1));
}

template <bool S>
uintptr_t NodeFlagsSet(uint32_t* ip) {
    int32_t a[4];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]))
        n->flags = (n->flags | uint32_t(a[2])) & ~uint32_t(a[3]);
    return Next(ip);
}

template <bool S>
uintptr_t NodeFlagsGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    return Pushed(ip, SCR_PushInt(n ? int32_t(n->flags) : -1));
}

template <bool S>
uintptr_t NodeRatioSet(uint32_t* ip) {
    float r;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(r) || !PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1])) n->SetRatio(r);
    return Next(ip);
}

template <bool S>
uintptr_t NodeRatioGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    return Pushed(ip, SCR_PushFloat(n ? n->GetRatio() : -1.0f));
}

template <bool S>
uintptr_t NodeRatioAdd(uint32_t* ip) {
    float r;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(r) || !PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1])) n->UpdateByRatio(r, 0);
    return Next(ip);
}

template <bool S>
uintptr_t NodeChildrenGet(uint32_t* ip) {
    int32_t capacity;
    scr::ArrayItem out;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopInt(capacity) || !scr::PopArray(out) || !PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    uint32_t i = 0;
    // No more than the array has room for, whatever the script's capacity.
    const uint32_t room = std::min(capacity > 0 ? uint32_t(capacity) : 0u, out.Words());
    for (; n && i < n->children.size() && i < room; ++i) std::memcpy(out.data + i * 4, &n->children[i], 4);
    return Pushed(ip, SCR_PushInt(int32_t(i)));
}

template <bool S>
uintptr_t NodeVarBind(uint32_t* ip) {
    int32_t a[4];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1])) n->BindVariable(a[2], a[3]);
    return Next(ip);
}

template <bool S>
uintptr_t NodeVarUnbind(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1])) n->UnbindVariable(a[2]);
    return Next(ip);
}

template <bool S, int Row>
uintptr_t NodeMotionGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    mth::Vector3 v{0, 0, 0};
    if (n) v = Row < 0 ? n->rootMotion.position : n->rootMotion.rotation.Row(Row);
    return Pushed(ip, scr::Push(v));
}

template <bool S, bool Next_>
uintptr_t NodeBodyPartSet(uint32_t* ip) {
    float w;
    int32_t count;
    scr::ArrayItem bones;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(w) || !SCR_PopInt(count) || !scr::PopArray(bones) || !PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    DataTreeNode* n = NodeOf<DataTreeNode>(t, a[1]);
    if (!n) return Next(ip);
    BodyPartWeights* b = n->bodyParts ? n->bodyParts.get() : n->CreateBodyPartWeights();
    const SKL_Data* d = t->skeleton ? t->skeleton->data : nullptr;
    const uint32_t k = count > 0 ? std::min(uint32_t(count), bones.Words()) : 0;
    for (uint32_t i = 0; d && i < k; ++i) {
        int32_t bone;
        std::memcpy(&bone, bones.data + i * 4, 4);
        if (bone == -1 || uint32_t(bone) >= d->channelMap.size()) continue;
        const int32_t mapped = d->channelMap[uint32_t(bone)];
        if (mapped < 0) continue;
        if (Next_) b->SetNext(uint32_t(mapped), w);
        else b->SetCurrent(uint32_t(mapped), w);
    }
    return Next(ip);
}

template <bool S, int What>
uintptr_t NodeBodyPartClear(uint32_t* ip) {
    int32_t a[2 + (What == 2)];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    if (!n || !n->bodyParts) return Next(ip);
    if (What == 0) n->bodyParts->current.clear();
    if (What == 1) n->bodyParts->next.clear();
    if constexpr (What == 2) n->bodyParts->StartFade(uint32_t(a[2]));
    return Next(ip);
}

template <bool S>
uintptr_t NodeActionSet(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<ActionNode>(TreeOf<S>(m, a[0]), a[1]); n && a[2] >= 0) n->SetAction(uint32_t(a[2]), 0);
    return Next(ip);
}

template <bool S>
uintptr_t NodeActionGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    auto* n = NodeOf<ActionNode>(TreeOf<S>(m, a[0]), a[1]);
    return Pushed(ip, SCR_PushInt(n ? int32_t(n->actionIndex) : -1));
}

template <bool S>
uintptr_t NodeActionNextSet(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<ActionNode>(TreeOf<S>(m, a[0]), a[1])) n->nextAction = uint16_t(a[2]);
    return Next(ip);
}

template <bool S>
uintptr_t NodeActionSpeedSet(uint32_t* ip) {
    float s;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(s) || !PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<ActionNode>(TreeOf<S>(m, a[0]), a[1]); n && s != 0.0f) n->SetSpeed(s);
    return Next(ip);
}

template <bool S, typename Node>
uintptr_t WeightSet(uint32_t* ip) {
    float w;
    int32_t a[3];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(w) || !PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<Node>(TreeOf<S>(m, a[0]), a[1])) n->SetWeight(a[2], w);
    return Next(ip);
}

template <bool S, typename Node>
uintptr_t WeightGet(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    auto* n = NodeOf<Node>(TreeOf<S>(m, a[0]), a[1]);
    return Pushed(ip, SCR_PushFloat(n ? n->GetWeight(a[2]) : 0.0f));
}

template <bool S, typename Node, int What>
uintptr_t IntToNode(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    auto* n = NodeOf<Node>(TreeOf<S>(m, a[0]), a[1]);
    if (!n) return Next(ip);
    if constexpr (What == 0) n->SetMode(a[2]);
    if constexpr (What == 1) n->SetLead(a[2]);
    if constexpr (What == 2) {
        if (a[2] != 0) n->SetAnimationByKey(uint32_t(a[2]));
    }
    return Next(ip);
}

template <bool S>
uintptr_t MixAllWeightsClear(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<MixNode>(TreeOf<S>(m, a[0]), a[1]))
        for (int32_t c : std::vector<int32_t>(n->children)) n->SetWeight(c, 0.0f);
    return Next(ip);
}

template <bool S, typename Node>
uintptr_t FloatToNode(uint32_t* ip) {
    float v;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(v) || !PopInts(a)) return Under(ip);
    auto* n = NodeOf<Node>(TreeOf<S>(m, a[0]), a[1]);
    if constexpr (std::is_same_v<Node, AnimNode>) {
        if (n && v != 0.0f) n->playSpeed = v;
    } else {
        if (n) n->SetTargetSpeed(v);
    }
    return Next(ip);
}

template <bool S>
uintptr_t TreeVarAdd(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTree* t = TreeOf<S>(m, a[0])) t->AddVariable(a[1], a[2]);
    return Next(ip);
}

template <bool S, typename V>
uintptr_t TreeVarGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    TreeVariable* v = t ? t->FindVariable(a[1]) : nullptr;
    V value{};
    if (v) std::memcpy(&value, v->value, sizeof(V));
    return Pushed(ip, scr::Push(value));
}

template <bool S>
uintptr_t TreeVarTypeGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    TreeVariable* v = t ? t->FindVariable(a[1]) : nullptr;
    return Pushed(ip, SCR_PushInt(v ? v->kind : -1));
}

template <bool S, typename V>
uintptr_t TreeVarSet(uint32_t* ip) {
    V value{};
    int32_t a[2];
    MDF* m = Component<S>();
    if (!scr::Pop(value) || !PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    if (TreeVariable* v = t ? t->FindVariable(a[1]) : nullptr) std::memcpy(v->value, &value, sizeof(V));
    return Next(ip);
}

uintptr_t StateDataCreate(uint32_t* ip) {
    int32_t a[2];
    Component<true>();
    if (!PopInts(a)) return Under(ip);
    return Next(ip);
}

// ---- ACT_ only ----

ActionsMdf* Act() { return static_cast<ActionsMdf*>(Component<false>()); }

ACT_Action* ActionOf(ActionsMdf* c, int32_t action) {
    return c && c->kit && uint32_t(action) < ACT_KitSlots ? c->kit->slots[uint32_t(action)] : nullptr;
}
ACT_Item* ItemOf(ActionsMdf* c, int32_t action, int32_t item) {
    ACT_Action* a = ActionOf(c, action);
    return a && uint32_t(item) < ACT_MaxItems ? &a->items[uint32_t(item)] : nullptr;
}

}  // namespace

// The natives the native AI libraries bind by name: the component first.
extern "C" {
void ACT_CurSet(ActionsMdf* c, int32_t action, int32_t flags) {
    ACT_Action* a = ActionOf(c, action);
    if (!a) return;
    if (a->flags & ACT_ActionMorph) return;  // the morph channel is not played here
    if (ActionNode* root = c->RootActionNode()) root->SetAction(uint32_t(action), uint32_t(flags));
}
int32_t ACT_CurGet(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    return !root || root->actionIndex == ACT_NoAction ? -1 : int32_t(root->actionIndex);
}
int32_t ACT_ItemCurGet(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    return !root || root->itemIndex == ACT_NoItem ? -1 : int32_t(root->itemIndex);
}
int32_t ACT_CurIsBlended(ActionsMdf* c) { return c && c->channels[0].blendFrames ? 1 : 0; }
int32_t ACT_CurFinished(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    return root ? root->finished : 0;
}
void ACT_DefaultTransitionSet(ActionsMdf* c, int32_t frames, int32_t flags) {
    if (!c) return;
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
    return !a || a->loopItem == ACT_NoItem ? -1 : a->loopItem;
}
float ACT_ActionFreqMultiplyGet(ActionsMdf* c, int32_t action, int32_t item) {
    ACT_Item* i = ItemOf(c, action, item);
    return i ? i->frequency : 0.0f;
}
float ACT_ActionDurationGet(ActionsMdf* c, int32_t action, int32_t item) {
    if (item == -1) return ACT_ActionDuration(ActionOf(c, action));
    return ACT_ItemDuration(ItemOf(c, action, item));
}
int32_t ACT_ActionKeyGet(ActionsMdf*, int32_t, int32_t) { return 0; }
void ACT_CurActionNodeSet(ActionsMdf* c, int32_t node) {
    if (c) c->rootActionNode = node;
}
void ACT_ForceBlend(ActionsMdf* c, int32_t frames) {
    if (!c) return;
    c->channels[0].blendFrames = uint8_t(frames);
    c->channels[0].SetBlendTime(0.0f);
}
void ACT_DataCreate(ActionsMdf* c, int32_t action, int32_t count) {
    // Indices past the kit and more items than an action holds are refused.
    if (!c || !c->kit || action < 0 || uint32_t(action) >= ACT_KitSlots || count < 0 || uint32_t(count) > ACT_MaxItems)
        return;
    ACT_Action* a = ACT_NewAction();
    if (!a) return;
    ACT_ActionInit(a);
    a->flags |= ACT_ActionScriptMade;
    a->loopItem = 0;
    for (int32_t i = 0; i < count; ++i) {
        ACT_Item& it = a->items[i];
        it = ACT_Item{};
        it.subTree = new DataTree;
        it.subTree->SetSkeleton(c->skeleton, true);
        it.subTree->owner = c;
        it.subTree->actions = c->kit;
    }
    a->itemCount = uint8_t(count);
    // The action it replaces is released, not leaked.
    ACT_ActionRelease(c->kit->slots[action]);
    c->kit->slots[action] = a;
}
void ACT_ItemSpeedSet(ActionsMdf* c, int32_t action, int32_t item, float speed) {
    if (ACT_Item* i = ItemOf(c, action, item)) i->frequency = speed;
}
void ACT_ItemRepeatSet(ActionsMdf* c, int32_t action, int32_t item, int32_t n) {
    if (ACT_Item* i = ItemOf(c, action, item)) i->repeatCount = uint8_t(n);
}
void ACT_ItemLoopSet(ActionsMdf* c, int32_t action, int32_t loop) {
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
    if (key != 65535 && key != 65534) return;
    ACT_Action* a = ActionOf(c, action);
    if (!a || uint32_t(item) >= ACT_MaxItems) return;
    const int16_t d = int16_t(uint16_t(key));
    if (ACT_Transition* t = ACT_TransitionFind(a, uint32_t(item), d)) {
        if (frames) t->blendFrames = uint8_t(frames);
        else ACT_TransitionRemove(a, uint32_t(item), d);
    } else if (frames) {
        ACT_TransitionSet(a, uint32_t(item), d, -1, uint8_t(frames), 0);
    }
}
void ACT_ItemTransitionSet(ActionsMdf* c, int32_t action, int32_t item, int32_t key, int32_t first, int32_t frames,
                           int32_t flags) {
    ACT_Action* a = ActionOf(c, action);
    if (!a || uint32_t(item) >= ACT_MaxItems) return;
    const int16_t d = int16_t(uint16_t(key));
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
    c->mixer.layers[1].count = 0;
    c->mixer.dirty = 1;
    c->mixer.SetLayerFade(1, 0);
}
float ACT_MorphAIExprFactorGet(ActionsMdf* c, int32_t n) {
    return c && n >= 0 && uint32_t(n) < ACT_MorphCapacity ? c->mixer.layers[1].weights[n] : 0.0f;
}
float ACT_MorphAnimExprFactorGet(ActionsMdf* c, int32_t n) {
    return c && n >= 0 && uint32_t(n) < ACT_MorphCapacity ? c->mixer.layers[0].weights[n] : 0.0f;
}
void ACT_FlashMorph(ActionsMdf* c) {
    if (c) c->FlashMorph();
}
int32_t ACT_CurMorphIsFlashed(ActionsMdf* c) { return c ? int32_t(c->stateFlags & 2) : 0; }
}

namespace {

// Adapters for the natives above: pop the script's arguments, call with
// the component first, push the result.
template <typename R, typename... A>
struct Call {
    template <R (*F)(ActionsMdf*, A...)>
    static uintptr_t Eval(uint32_t* ip) {
        ActionsMdf* c = Act();
        std::tuple<A...> args;
        bool ok = true;
        std::apply([&](auto&... a) { PopAll(ok, a...); }, args);
        if (!ok) return Under(ip);
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto... a) { F(c, a...); }, args);
            return Next(ip);
        } else {
            const R r = std::apply([&](auto... a) { return F(c, a...); }, args);
            return Pushed(ip, scr::Push(r));
        }
    }
    template <typename... T>
    static void PopAll(bool& ok, T&... a) {
        // Last argument first.
        auto pop = [&](auto& x) { ok = ok && scr::Pop(x); };
        (void)pop;
        PopReverse(ok, a...);
    }
    static void PopReverse(bool&) {}
    template <typename H, typename... T>
    static void PopReverse(bool& ok, H& h, T&... t) {
        PopReverse(ok, t...);
        ok = ok && scr::Pop(h);
    }
};

template <typename R, typename... A>
constexpr auto Adapt(R (*)(ActionsMdf*, A...)) {
    return Call<R, A...>{};
}

#define ACT_ROW(index, name) \
    {index, #name, &decltype(Adapt(&name))::template Eval<&name>, SCR_NativeEntry(&name)}

template <bool S>
constexpr SCR_LibraryRow kTreeRows[] = {
    {700, "TreeClear", &TreeClear<S>, nullptr},
    {702, "TreeGet", &TreeGet<S>, nullptr},
    {710, "NodeAdd", &NodeAdd<S>, nullptr},
    {711, "NodeDelete", &NodeDelete<S>, nullptr},
    {712, "NodeIdSet", &NodeIdSet<S>, nullptr},
    {713, "NodeByIdGet", &NodeByIdGet<S>, nullptr},
    {714, "NodeFlagsSet", &NodeFlagsSet<S>, nullptr},
    {715, "NodeFlagsGet", &NodeFlagsGet<S>, nullptr},
    {716, "NodeRatioSet", &NodeRatioSet<S>, nullptr},
    {717, "NodeRatioGet", &NodeRatioGet<S>, nullptr},
    {718, "NodeRatioAdd", &NodeRatioAdd<S>, nullptr},
    {720, "NodeChildrenGet", &NodeChildrenGet<S>, nullptr},
    {721, "NodeVarBind", &NodeVarBind<S>, nullptr},
    {722, "NodeVarUnbind", &NodeVarUnbind<S>, nullptr},
    {723, "NodeMBMoveGet", &NodeMotionGet<S, -1>, nullptr},
    {724, "NodeMBRotGet", &NodeMotionGet<S, 1>, nullptr},
    {730, "NodeBodyPartSet", &NodeBodyPartSet<S, false>, nullptr},
    {731, "NodeNextBodyPartSet", &NodeBodyPartSet<S, true>, nullptr},
    {732, "NodeBodyPartClear", &NodeBodyPartClear<S, 0>, nullptr},
    {733, "NodeNextBodyPartClear", &NodeBodyPartClear<S, 1>, nullptr},
    {734, "NodeBodyPartBlend", &NodeBodyPartClear<S, 2>, nullptr},
    {740, "NodeActionSet", &NodeActionSet<S>, nullptr},
    {741, "NodeActionGet", &NodeActionGet<S>, nullptr},
    {742, "NodeActionNextSet", &NodeActionNextSet<S>, nullptr},
    {743, "NodeActionMBMoveGet", &NodeMotionGet<S, -1>, nullptr},
    {744, "NodeActionSpeedSet", &NodeActionSpeedSet<S>, nullptr},
    {750, "NodeAddWeightSet", &WeightSet<S, AddNode>, nullptr},
    {751, "NodeAddWeightGet", &WeightGet<S, AddNode>, nullptr},
    {752, "NodeAddModeSet", &IntToNode<S, AddNode, 0>, nullptr},
    {760, "NodeMixWeightSet", &WeightSet<S, MixNode>, nullptr},
    {761, "NodeMixWeightGet", &WeightGet<S, MixNode>, nullptr},
    {762, "NodeMixLeadSet", &IntToNode<S, MixNode, 1>, nullptr},
    {763, "NodeMixModeSet", &IntToNode<S, MixNode, 0>, nullptr},
    {764, "NodeMixAllWeightsClear", &MixAllWeightsClear<S>, nullptr},
    {770, "NodeAnimSet", &IntToNode<S, AnimNode, 2>, nullptr},
    {771, "NodeAnimPlaySpeedSet", &FloatToNode<S, AnimNode>, nullptr},
    {780, "NodeSpeedMixSpeedSet", &FloatToNode<S, SpeedMixNode>, nullptr},
    {790, "TreeVarAdd", &TreeVarAdd<S>, nullptr},
    {791, "TreeVarTypeGet", &TreeVarTypeGet<S>, nullptr},
    {792, "TreeVarIntGet", &TreeVarGet<S, int32_t>, nullptr},
    {793, "TreeVarFloatGet", &TreeVarGet<S, float>, nullptr},
    {794, "TreeVarVectorGet", &TreeVarGet<S, mth::Vector3>, nullptr},
    {795, "TreeVarIntSet", &TreeVarSet<S, int32_t>, nullptr},
    {796, "TreeVarFloatSet", &TreeVarSet<S, float>, nullptr},
    {797, "TreeVarVectorSet", &TreeVarSet<S, mth::Vector3>, nullptr},
    {801, "DataTreeGet", &DataTreeGet<S>, nullptr},
};

// The family's rows under a prefix; names live as long as the registry.
template <bool S>
void RegisterTreeRows(const char* prefix, uint32_t type) {
    static std::vector<std::string> names;
    static std::vector<SCR_LibraryRow> rows;
    names.clear();
    rows.clear();
    for (const SCR_LibraryRow& r : kTreeRows<S>) names.push_back(std::string(prefix) + r.name);
    for (size_t i = 0; i < std::size(kTreeRows<S>); ++i) {
        SCR_LibraryRow r = kTreeRows<S>[i];
        r.name = names[i].c_str();
        rows.push_back(r);
    }
    SCR_RegisterLibraryRows(rows.data(), rows.size(), type);
}

}  // namespace

void ACT_RegisterLibrary() {
    static const SCR_LibraryRow rows[] = {
        ACT_ROW(72, ACT_ForceBlend),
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
    };
    SCR_RegisterLibraryRows(rows, kActionsType);
    RegisterTreeRows<false>("ACT_", kActionsType);
}

void State_RegisterLibrary() {
    RegisterTreeRows<true>("State_", kStateType);
    static const SCR_LibraryRow rows[] = {{800, "State_DataCreate", &StateDataCreate, nullptr}};
    SCR_RegisterLibraryRows(rows, kStateType);
}

void ActionsMdf::RegisterScriptLibrary() { ACT_RegisterLibrary(); }
void StateMdf::RegisterScriptLibrary() { State_RegisterLibrary(); }
