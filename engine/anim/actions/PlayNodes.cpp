// The kinds that play: anim, sub-tree, action and state nodes.

#include <algorithm>
#include <cmath>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/DataTree.h"
#include "anim/animation/TrackListPlay.h"
#include "core/StreamReader.h"
#include "world/ObjectTransform.h"
#include "world/Skeleton.h"
#include "world/WorldServices.h"

bool DataTree_ReadU32(StreamReader& r, uint32_t& v);

namespace {
// Turns of one update's loop over items or playlist entries: a chain of
// zero-length entries ends there rather than spinning.
constexpr uint32_t kMaxTurns = 64;

// Null without a tree, a skeleton or an owning object; callers then skip the binding.
OBJ* SkeletonOwner(const DataTree* t) { return t && t->skeleton ? t->skeleton->OwnerObject() : nullptr; }

// Appends b to the motion gathered in into. The result goes through a temporary, so the output
// never overlaps an input that is still being read.
void Compose(mth::Transform& into, const mth::Transform& b) {
    mth::Transform out;
    ACT_ComposeTransforms(out, into, b);
    into = out;
}
}  // namespace

// ---- anim ----

AnimNode::AnimNode(DataTree* t) : DataTreeNode(t, DTK_Anim) { previousRoot = ACT_Identity(); }

AnimNode::~AnimNode() { DropList(); }

// Tears down in dependency order: the sink goes first, then the instance, which needs the list to
// be freed, and the reference on the list last. Without a list only the sink is dropped, so
// calling it twice does no harm.
void AnimNode::DropList() {
    SignalSink_Destroy(sink);
    sink = nullptr;
    if (!trackList) return;
    ANI_TrackListInstanceFree(&instance, trackList);
    ANI_TrackListRelease(trackList, 0);
    trackList = nullptr;
}

// Takes a reference of its own, so the caller keeps and must still release the one it holds. A
// negative start means 0 and a negative end means the list's full length. A null list just empties
// the node.
void AnimNode::SetAnimation(ANI_TrackList* list, float start, float end) {
    // The new reference first: re-setting the list held must not free it.
    if (list) wor::AddRef(list);
    DropList();
    trackList = list;
    if (!list) return;
    ANI_TrackListInstanceInit(&instance, list, nullptr);
    if (OBJ* o = SkeletonOwner(tree)) ANI_TrackListInstanceBind(o, &instance, list, false);
    if ((list->flags & ANI_ListHasTimeline) && tree->signals)
        sink = SignalSink_Create(tree->signals, reinterpret_cast<uintptr_t>(SkeletonOwner(tree)));
    startTime = start >= 0.0f ? start : 0.0f;
    endTime = end >= 0.0f ? end : list->length;
    // Measured over the chosen range, not the whole list, so the range has to be settled before
    // this.
    distancePerSecond = ACT_ListMotionSpeed(list, startTime, endTime);
    tree->player->Bind(list, &instance);
    tree->player->SetTime(startTime);
    ratio = 0.0f;
    // Makes the next Advance sample the root at the start time before it moves, so the first step
    // yields no motion from the root of whatever played before.
    restartPending = 1;
}

// Second half of Load, which only notes the key. A node that already holds a list keeps it, and
// the key is cleared either way, so one stored key is requested at most once.
void AnimNode::RequestStoredList() {
    if (storedKey != 0 && !trackList)
        wor::QueueLoad(storedKey, nullptr, reinterpret_cast<void**>(&trackList), ANI_TrackListLoader(), "anim node");
    storedKey = 0;
}

// Blocking variant: the request is processed at once, so list is settled when the type check runs.
// A resource of another type is released and treated as no list, which leaves the node empty.
void AnimNode::SetAnimationByKey(uint32_t key) {
    ANI_TrackList* list = nullptr;
    wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&list), ANI_TrackListLoader(), "anim node");
    wor::ProcessRequests();
    if (list && !ANI_IsTrackList(list)) {
        wor::Release(list);
        list = nullptr;
    }
    SetAnimation(list, -1.0f, -1.0f);
    // SetAnimation has added the node's own reference, so the one that came with the load is given
    // back here.
    if (list) ANI_TrackListRelease(list, 0);
}

// Returns to the start of the range on the same list and instance, without the free and init that
// SetAnimation does. The pending flag keeps the jump from the end back to the start out of
// rootMotion.
void AnimNode::Restart() {
    if (trackList) {
        if (OBJ* o = SkeletonOwner(tree)) ANI_TrackListInstanceBind(o, &instance, trackList, false);
        tree->player->Bind(trackList, &instance);
        tree->player->SetTime(startTime);
    }
    ratio = 0.0f;
    restartPending = 1;
}

// Time and length are relative to startTime, in list time and not scaled by playSpeed. With a
// range from 2 to 5, a track time of 3 gives time 1 and length 3. -1 means there is no list.
float AnimNode::GetTime() { return trackList ? ACT_TrackTime(trackList, &instance, 0) - startTime : -1.0f; }
float AnimNode::GetLength() { return trackList ? endTime - startTime : -1.0f; }
// Real time for one pass: a range of 3 seconds at speed 1.5 lasts 2. -1 stands for no known end,
// which is also the answer at speed 0, where the division would fail.
float AnimNode::GetPlayDuration() {
    if ((flags & DTN_Frozen) || !trackList || playSpeed == 0.0f) return -1.0f;
    return (endTime - startTime) / playSpeed;
}

// The playhead jumps without crossing the ends of markers in between, so the running signals are
// ended by hand before the time is set.
void AnimNode::SetRatio(float r) {
    ratio = r < 0.0f ? 0.0f : (r <= 1.0f ? r : 1.0f);
    if (!trackList) return;
    SignalSink_EndRunning(sink);
    tree->player->Bind(trackList, &instance);
    tree->player->SetTime(startTime + (endTime - startTime) * ratio);
}

// Common tail of Update and UpdateByRatio: moves the list by step, which is already clipped to the
// range, and hands leftover back untouched. The player belongs to the tree and other nodes bind it
// too, so this node's list and instance must be bound before each use.
float AnimNode::Advance(float step, float leftover, int32_t) {
    ACT_TrackPlayer* p = tree->player;
    p->Bind(trackList, &instance);
    const ACT_SignalContext context{weight, actionIndex, id};
    p->SetSignalContext(&context, sink);
    // After a restart the pose at the start time is applied first, and its root becomes the base
    // that the motion below is measured from.
    if (restartPending) {
        p->Apply(1);
        if (tree->skeleton && !tree->skeleton->locals.empty()) previousRoot = tree->skeleton->locals[0];
        restartPending = 0;
    }
    if (step > 0.0f) p->Advance(step, 0);
    // The context is a local of this call, so the player must not keep its address past this
    // point.
    p->SetSignalContext(nullptr, nullptr);
    p->Bind(trackList, &instance);
    p->Apply(1);
    if (tree->skeleton && !tree->skeleton->locals.empty()) {
        const mth::Transform r = tree->skeleton->locals[0];
        mth::Transform inv;
        OBJ_TransformInvert(inv, previousRoot);
        // The root motion is the change since the last sampled root, taken by undoing
        // previousRoot. Storing r afterwards makes the next step start from here.
        OBJ_TransformMultiply(rootMotion, r, inv);
        previousRoot = r;
    }
    const float length = GetLength();
    ratio = length > 0.0f ? std::clamp(GetTime() / length, 0.0f, 1.0f) : 0.0f;
    return leftover;
}

// Returns the part of dt that did not fit before the end, in unscaled time, so that the caller can
// spend it on what plays next. A frozen or empty node uses up the whole step and returns 0.
float AnimNode::Update(float dt, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl) || !trackList) return 0.0f;
    // The list moves at the play speed; the end is tested in list time.
    const float t = GetTime(), length = GetLength();
    float step = dt * playSpeed, leftover = 0.0f;
    // With length 10, time 9.5, playSpeed 2 and dt 0.5 the step would be 1. It is cut to 0.5,
    // which costs 0.25 of dt, and 0.25 is returned.
    if (length < t + step) {
        step = std::max(0.0f, length - t);
        leftover = playSpeed > 0.0f ? dt - step / playSpeed : dt;
    }
    return Advance(step, std::max(leftover, 0.0f), fl);
}

float AnimNode::UpdateByRatio(float delta, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl) || !trackList) return 0.0f;
    const float r = GetRatio();
    float leftover = 0.0f;
    if (r + delta > 1.0f) {
        leftover = delta - (1.0f - r);
        delta = 1.0f - r;
    }
    return Advance(GetLength() * std::max(delta, 0.0f), leftover, fl);
}

// Returns a leaf handle into the tree's list, or 0 when this node cannot be expressed as a leaf:
// per-bone weights or a missing animation block. The size check covers the two header bytes read
// at offsets 12 and 13, low byte first.
uint16_t AnimNode::BuildBlendTree() {
    if (!trackList || bodyParts || !trackList->edgeAnimation || trackList->edgeAnimationSize < 14) return 0;
    const uint8_t* block = trackList->edgeAnimation;
    BlendLeaf leaf{};
    leaf.animation = block;
    leaf.blockSize = trackList->edgeAnimationSize;
    leaf.headerSize = uint16_t(block[12] | (block[13] << 8));
    leaf.time = ACT_TrackTime(trackList, &instance, 0);
    tree->PushBlendLeaf(leaf);
    return uint16_t(DataTree_LeafHandle | (tree->leaves.size() - 1));
}

// Samples the list at its current time without advancing it. Entry 0 of the pose is the root
// motion of the last step, not the sampled root bone; the others come from the skeleton's locals,
// which the player has just written.
void AnimNode::EvaluatePose() {
    if (!trackList || !tree->skeleton) {
        pose = tree->restPose;
        return;
    }
    AdvanceFade();
    tree->player->Bind(trackList, &instance);
    tree->player->Apply(0);
    const std::vector<mth::Transform>& bones = tree->skeleton->locals;
    pose.assign(1, rootMotion);
    for (size_t j = 1; j < bones.size(); ++j) {
        // Without body parts a bone is taken as sampled. With them it is mixed with its rest
        // transform by the bone's weight; a bone past the end of the rest pose has nothing to mix
        // with and is taken as it is.
        if (!bodyParts || j >= tree->restPose.size()) {
            pose.push_back(bones[j]);
            continue;
        }
        mth::Transform out;
        ACT_BlendTransforms(out, tree->restPose[j], bones[j], BoneWeight(uint32_t(j)));
        pose.push_back(out);
    }
}

bool AnimNode::Load(StreamReader& r, uint32_t version) {
    if (!DataTreeNode::Load(r, version)) return false;
    uint32_t key;
    if (!DataTree_ReadU32(r, key)) return false;
    storedKey = key;
    return true;
}

// The copy holds its own reference and instance on the same list and begins at startTime, not at
// the source's current position.
DataTreeNode* AnimNode::Clone(DataTree* target) {
    auto* n = new AnimNode(target);
    if (trackList) n->SetAnimation(trackList, startTime, endTime);
    n->playSpeed = playSpeed;
    n->actionIndex = actionIndex;
    return n;
}

// ---- sub-tree ----

SubTreeNode::SubTreeNode(DataTree* t) : DataTreeNode(t, DTK_SubTree), nested(std::make_unique<DataTree>()) {
    nested->owner = t->owner;
    nested->signals = t->signals;
    nested->actions = t->actions;
    nested->SetSkeleton(t->skeleton, true);
}

// Visitors go on into the nested tree, which is how PlayAction's stamp reaches the anim nodes
// inside an item.
void SubTreeNode::Accept(DataTreeVisitor& v) {
    v.VisitSubTree(this);
    if (DataTreeNode* r = NestedRoot()) r->Accept(v);
}

void SubTreeNode::Restart() {
    repeatsDone = 0;
    nested->Restart();
}

// The nested root takes on this node's weight, because anim nodes pass their own weight on with
// the signals they raise.
void SubTreeNode::Prepare() {
    nested->Prepare();
    if (DataTreeNode* r = NestedRoot()) r->weight = weight;
}

float SubTreeNode::GetMoveSpeed() {
    DataTreeNode* r = NestedRoot();
    return r ? r->GetMoveSpeed() : 0.0f;
}
float SubTreeNode::GetTime() {
    DataTreeNode* r = NestedRoot();
    return r ? r->GetTime() : -1.0f;
}
// Cached until the stale flag is raised; a change below that does not mark this node leaves the
// old length in place.
float SubTreeNode::GetLength() {
    if (flags & DTN_LengthStale) {
        DataTreeNode* r = NestedRoot();
        cachedLength = r ? r->GetLength() : -1.0f;
        flags &= ~DTN_LengthStale;
    }
    return cachedLength;
}
// The nested duration divided by both speed factors: 3 seconds at speedFactor 1.5 and frequency 2
// gives 1. It covers one pass and leaves repeatCount out. -1 is passed through undivided, since it
// is a marker and not a time.
float SubTreeNode::GetPlayDuration() {
    DataTreeNode* r = NestedRoot();
    if ((flags & DTN_Frozen) || !r) return -1.0f;
    if (flags & DTN_DurationStale) {
        float d = r->GetPlayDuration();
        const float s = speedFactor * (item ? item->frequency : 1.0f);
        if (d != -1.0f) d = s != 0.0f ? d / s : -1.0f;
        cachedPlayDuration = d;
        flags &= ~DTN_DurationStale;
    }
    return cachedPlayDuration;
}

void SubTreeNode::SetRatio(float r) {
    ratio = r < 0.0f ? 0.0f : (r <= 1.0f ? r : 1.0f);
    if (DataTreeNode* n = NestedRoot()) n->SetRatio(r);
}

// Plays the nested tree in scaled time, repeating it as often as the item asks, and returns the
// unused rest in the caller's time. Without an item the nested tree is not advanced and dt comes
// back as leftover.
float SubTreeNode::Update(float dt, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    nested->frameStep = tree->frameStep;
    DataTreeNode* r = NestedRoot();
    if (!r) return 0.0f;
    const float s = speedFactor * (item ? item->frequency : 1.0f);
    float d = s * dt;
    if (d == 0.0f) return 0.0f;
    float result = 0.0f;
    bool remainder = !item;
    // Take a nested length of 1, s = 2, repeatCount 2 and dt 1.25, so d is 2.5. The first pass
    // leaves 1.5 and restarts, the second leaves 0.5 and reaches the count, and 0.5 / 2 = 0.25 is
    // returned. A loop that runs out of turns drops its rest and returns 0.
    for (uint32_t turn = 0; item && turn < kMaxTurns; ++turn) {
        const float left = r->Update(d, fl);
        Compose(rootMotion, r->rootMotion);
        if (left == 0.0f) break;
        ++repeatsDone;
        d = left;
        if (repeatsDone >= item->repeatCount) {
            remainder = true;
            break;
        }
        nested->Restart();
    }
    if (remainder) {
        result = (d != 0.0f && s != 0.0f) ? d / s : 0.0f;
        if (result < DataTree_NoWeight) result = 0.0f;
    }
    ratio = r->GetRatio();
    return result;
}

// Ratio steps are not scaled by speedFactor or frequency. What one pass leaves over feeds the
// next, until nothing is left or the repeat count is reached.
float SubTreeNode::UpdateByRatio(float delta, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    nested->frameStep = tree->frameStep;
    DataTreeNode* r = NestedRoot();
    if (!r) return 0.0f;
    float result = delta;
    for (uint32_t turn = 0; delta != 0.0f && item && turn < kMaxTurns; ++turn) {
        result = r->UpdateByRatio(result, fl);
        Compose(rootMotion, r->rootMotion);
        if (result == 0.0f) break;
        if (++repeatsDone >= item->repeatCount) break;
        nested->Restart();
    }
    ratio = r->GetRatio();
    return result;
}

// Merges the nested tree's blend lists into the outer tree's. Handles are indices into those
// lists, so every one is shifted by the number of branches or leaves the outer tree held before
// the merge; both counts must be taken before the first push.
uint16_t SubTreeNode::BuildBlendTree() {
    if (bodyParts) return 0;
    const uint16_t h = nested->BuildBlendTree();
    if (!h) return 0;
    const uint16_t A = uint16_t(tree->branches.size()), B = uint16_t(tree->leaves.size());
    for (BlendBranch b : nested->branches) {
        // With 2 branches and 3 leaves already in the outer tree, a nested branch 0 over leaves 0
        // and 1 becomes branch 2 over leaves 3 and 4.
        for (uint16_t* x : {&b.first, &b.second}) *x = (*x & DataTree_BranchHandle) ? uint16_t(*x + A) : uint16_t(*x + B);
        tree->PushBlendBranch(b);
    }
    for (const BlendLeaf& l : nested->leaves) tree->PushBlendLeaf(l);
    // The nested root's own handle, rebased (an add root's branch is its last).
    if (h & DataTree_BranchHandle) return uint16_t(DataTree_BranchHandle | ((h & 0x3FFF) + A));
    return uint16_t(DataTree_LeafHandle | ((h & 0x3FFF) + B));
}

// Without a nested root the previous pose is kept.
void SubTreeNode::EvaluatePose() {
    DataTreeNode* r = NestedRoot();
    if (!r) return;
    r->AdvanceFade();
    r->EvaluatePose();
    pose = r->pose;
}

void SubTreeNode::OnContextChanged(DataTree* t) { nested->SetContext(t); }

DataTreeNode* SubTreeNode::Clone(DataTree* target) {
    auto* n = new SubTreeNode(target);
    n->item = item;
    n->repeatsDone = repeatsDone;
    n->nested->CopyFrom(*nested);
    n->speedFactor = speedFactor;
    return n;
}

// Fills the nested tree from the item. An item with a tree of its own is copied, so this node
// plays a private instance, and owner, signals, actions and skeleton are then set to this tree's.
// An item with just a track list gets a single anim node as root, limited to the item's frame
// range.
void SubTreeNode::SetItem(ACT_Item* it) {
    item = it;
    if (!it) return;
    if (it->subTree) {
        nested->CopyFrom(*it->subTree);
        nested->owner = tree->owner;
        nested->signals = tree->signals;
        nested->actions = tree->actions;
        nested->SetSkeleton(tree->skeleton, true);
    } else if (it->trackList) {
        auto* anim = static_cast<AnimNode*>(nested->CreateNode(DTK_Anim, -1));
        if (anim) {
            nested->rootId = anim->id;
            float s = -1.0f, e = -1.0f;
            ACT_ItemFrameRange(it, s, e);
            anim->SetAnimation(it->trackList, s, e);
        }
    }
    nested->Restart();
}

// ---- action ----

void ActionNode::Accept(DataTreeVisitor& v) {
    v.VisitAction(this);
    // Walks a copy of the ids, since a visitor may change the child list, and looks each one up
    // again in case its node is gone.
    for (int32_t c : std::vector<int32_t>(children))
        if (DataTreeNode* n = tree->Find(c)) n->Accept(v);
}

DataTreeNode* ActionNode::CurrentItemNode() const {
    return itemIndex == ACT_NoItem ? nullptr : Child(itemIndex);
}

void ActionNode::Restart() {
    if (DataTreeNode* n = CurrentItemNode()) n->Restart();
}

// Speeds below 0.0001, negative ones included, become exactly 0, which the duration code tests
// for. Only the duration goes stale, because the length does not depend on speed.
void ActionNode::SetSpeed(float s) {
    speed = s < 0.0001f ? 0.0f : s;
    MarkDirty(DTN_DurationStale);
}

// Replaces whatever plays with the action in the given slot, with no blend. Each item becomes one
// sub-tree child in item order, which is what lets CurrentItemNode use itemIndex as a child index.
// An empty or out-of-range slot leaves the node without children and with ACT_NoItem.
void ActionNode::PlayAction(uint16_t index) {
    while (!children.empty()) {
        const int32_t c = children.front();
        // An id whose node no longer exists must still leave the list, or the loop would never
        // end.
        if (tree->Find(c)) tree->DeleteNode(c);
        else RemoveChild(c);
    }
    action = tree->actions && index < ACT_KitSlots ? tree->actions->slots[index] : nullptr;
    for (uint32_t i = 0; action && i < action->itemCount && i < ACT_MaxItems; ++i) {
        ACT_Item& it = action->items[i];
        if (it.subTree) it.subTree->SetContext(tree);
        auto* sub = static_cast<SubTreeNode*>(tree->CreateNode(DTK_SubTree, id));
        if (sub) sub->SetItem(&it);
    }
    actionIndex = index;
    ratio = 0.0f;
    itemIndex = action && action->itemCount ? 0 : ACT_NoItem;
    finished = 0;
    // Anim nodes hand their actionIndex to the signals they raise, so the ones just created,
    // nested trees included, are stamped with this action.
    struct Stamp : DataTreeVisitor {
        uint16_t index;
        void VisitAnim(DataTreeNode* n) override { static_cast<AnimNode*>(n)->actionIndex = index; }
    } stamp;
    stamp.index = index;
    for (int32_t c : std::vector<int32_t>(children))
        if (DataTreeNode* n = tree->Find(c)) n->Accept(stamp);
    MarkDirty(DTN_AllStale);
}

// Searches from the most specific entry to the most general: the playing item's entry for this
// target, that item's entry under -2, the target's first item under -1, then the tree's default.
// With no current item the last one is used. Null, which flag 0x4 forces, means a plain cut.
const ACT_Transition* ActionNode::FindTransition(uint16_t target, uint32_t fl) const {
    if ((fl & 0x4) || !action || action->itemCount == 0) return nullptr;
    const uint32_t item = itemIndex == ACT_NoItem ? uint32_t(action->itemCount - 1) : itemIndex;
    ACT_Action* cur = action;
    if (const ACT_Transition* t = ACT_TransitionFind(cur, item, int16_t(target))) return t;
    if (const ACT_Transition* t = ACT_TransitionFind(cur, item, -2)) return t;
    ACT_Action* next = tree->actions && target < ACT_KitSlots ? tree->actions->slots[target] : nullptr;
    if (next && next->itemCount)
        if (const ACT_Transition* t = ACT_TransitionFind(next, 0, -1)) return t;
    return tree->DefaultTransition();
}

void ActionNode::SetAction(uint32_t index, uint32_t fl) {
    // No table, or an index past its 512 slots: nothing to play.
    if (!tree->actions || index >= ACT_KitSlots || !tree->actions->slots[index]) return;
    speed = 1.0f;
    if (actionIndex == ACT_NoAction || !action) {
        viaAction = 0;
        PlayAction(uint16_t(index));
    } else {
        // A new request drops a target still waiting behind a bridging action.
        nextAction = ACT_NoAction;
        // NextItem passes 0x10000000 when a bridging action has run out. The transition has then
        // already been spent, so the target starts directly instead of being looked up again.
        const ACT_Transition* t = (viaAction == 1 && (fl & 0x10000000)) ? nullptr : FindTransition(uint16_t(index), fl);
        if (!t) {
            viaAction = 0;
            PlayAction(uint16_t(index));
        } else {
            const ACT_Transition copy = *t;
            StartTransition(copy, uint16_t(index));
        }
    }
    rootMotion = ACT_Identity();
}

// Starts target through the entry. If the entry names a playable first action, that one plays now
// and target waits in nextAction until NextItem reaches it. With blend frames a transition node
// takes this node's place in the tree: this node keeps its id and becomes the incoming side, while
// a new action node takes over what was playing.
void ActionNode::StartTransition(const ACT_Transition& entry, uint16_t target) {
    uint16_t started = target;
    if (entry.actionFirst != -1 && uint16_t(entry.actionFirst) < ACT_KitSlots && tree->actions &&
        tree->actions->slots[uint16_t(entry.actionFirst)]) {
        nextAction = target;
        viaAction = 1;
        started = uint16_t(entry.actionFirst);
    } else {
        nextAction = ACT_NoAction;
        viaAction = 0;
    }
    if (entry.blendFrames == 0) {
        PlayAction(started);
        return;
    }
    auto* tr = static_cast<TransitionNode*>(tree->CreateNode(DTK_Transition, -1));
    if (!tr) {
        PlayAction(started);
        return;
    }
    // The parent's child entry is overwritten in place, so the transition sits at the same child
    // index as this node did.
    if (DataTreeNode* p = parent) {
        for (int32_t& c : p->children)
            if (c == id) c = tr->id;
        tr->parent = p;
    } else {
        tree->rootId = tr->id;
    }
    // The old parent's list already names the transition, so the link is cleared before SetParent
    // attaches this node below it.
    parent = nullptr;
    SetParent(tr);
    // Read before PlayAction, which resets the ratio to 0.
    const float r = GetRatio();
    tr->progress = 0.0f;
    tr->ratio = r;
    tr->duration = float(entry.blendFrames) * ACT_BlendFrame;
    tr->bodyParts = bodyParts;
    tr->mode = (entry.flags & 1) ? 0 : 1;
    auto* out = static_cast<ActionNode*>(tree->CreateNode(DTK_Action, tr->id));
    if (out) {
        out->ratio = r;
        out->pose = pose;
        out->bodyParts = bodyParts;
        out->action = action;
        out->reserved = reserved;
        out->actionIndex = actionIndex;
        out->itemIndex = itemIndex;
        out->speed = speed;
        out->nextAction = ACT_NoAction;
        // The playing items move to the outgoing node before PlayAction runs, as it deletes every
        // child still listed here. The ids are copied because reparenting changes the list being
        // walked.
        for (int32_t c : std::vector<int32_t>(children))
            if (DataTreeNode* n = tree->Find(c)) n->SetParentById(out->id);
    }
    PlayAction(started);
    // In mode 0 the new action picks up at the old one's ratio: leaving at 0.4 starts the first
    // item at 0.4 of its length.
    if (tr->mode == 0) SetRatio(r);
}

// Steps to the next item; after the last one a waiting nextAction comes before the loop. With 3
// items and loopItem 1 the order is 0, 1, 2, 1, 2 and so on. A loopItem outside the list ends the
// action.
void ActionNode::NextItem() {
    if (!action) return;
    if (itemIndex + 1u < action->itemCount) {
        ++itemIndex;
    } else if (nextAction != ACT_NoAction) {
        // Set before SetAction: PlayAction clears it once the next action starts, and it stays set
        // when the slot has nothing to play.
        finished = 1;
        SetAction(nextAction, 0x10000000);
        return;
    } else {
        const uint8_t loop = action->loopItem;
        if (loop == ACT_NoItem || loop >= action->itemCount) {
            finished = 1;
            return;
        }
        if (loop != itemIndex) {
            itemIndex = loop;
            if (DataTreeNode* n = CurrentItemNode()) n->MarkDirty(DTN_AllStale);
        }
    }
    Restart();
}

// Brings the node in line with its bound variable before the update. A negative value turns into a
// huge index, which SetAction ignores.
void ActionNode::Prepare() {
    if (DataTreeNode* n = CurrentItemNode()) DataTree_PrepareSubtree(n);
    if (bound)
        if (TreeVariable* v = tree->FindVariable(*bound); v && v->AsInt() != int32_t(actionIndex)) {
            SetAction(uint32_t(v->AsInt()), 0);
            // SetAction may have replaced the item nodes, so the one that is current now needs
            // preparing too.
            if (DataTreeNode* n = CurrentItemNode()) DataTree_PrepareSubtree(n);
            MarkDirty(0x6);
        }
    if (flags & DTN_LengthStale) GetLength();
    if (flags & DTN_DurationStale) GetPlayDuration();
}

float ActionNode::GetMoveSpeed() {
    DataTreeNode* n = CurrentItemNode();
    return n ? n->GetMoveSpeed() : 0.0f;
}
float ActionNode::GetTime() {
    DataTreeNode* n = CurrentItemNode();
    return n ? n->GetTime() : -1.0f;
}
float ActionNode::GetLength() {
    if (flags & DTN_LengthStale) {
        DataTreeNode* n = CurrentItemNode();
        cachedLength = n ? n->GetLength() : -1.0f;
        flags &= ~DTN_LengthStale;
    }
    return cachedLength;
}
// The current item's duration at this node's speed: 3 seconds at speed 1.5 gives 2. -1 when
// frozen, stopped, without an item or when the item has no known end.
float ActionNode::GetPlayDuration() {
    if (flags & DTN_Frozen) return -1.0f;
    if (flags & DTN_DurationStale) {
        DataTreeNode* n = CurrentItemNode();
        const float d = n ? n->GetPlayDuration() : -1.0f;
        cachedPlayDuration = n && speed != 0.0f && d >= 0.0f ? d / speed : -1.0f;
        flags &= ~DTN_DurationStale;
    }
    return cachedPlayDuration;
}

void ActionNode::SetRatio(float r) {
    ratio = r < 0.0f ? 0.0f : (r <= 1.0f ? r : 1.0f);
    if (DataTreeNode* n = CurrentItemNode()) n->SetRatio(ratio);
}

// Shared loop of both updates: steps the current item and, while something is left over, moves to
// the next item and spends the rest there. t is in the action's scaled units, with s as the scale.
// It stops when the step is used up, the action is finished or the turn limit is hit, and returns
// what remains.
template <typename Step>
float ActionNode::Run(float t, float s, int32_t fl, Step step) {
    DataTreeNode* P = parent;
    for (uint32_t turn = 0; turn < kMaxTurns; ++turn) {
        DataTreeNode* n = CurrentItemNode();
        if (!n) break;
        if (t == 0.0f || finished) break;
        t = step(n, t);
        Compose(rootMotion, n->rootMotion);
        if (t == 0.0f) break;
        ratio = 1.0f;
        NextItem();
        // NextItem started a blend, so this node now sits under a new transition. The rest of the
        // step goes to that parent, which runs outside this action's speed, so it is divided by s
        // first: 0.5 left at speed 2 becomes 0.25.
        if (parent != P && parent) {
            DataTreeNode* np = parent;
            const float u = s != 0.0f ? (t / s < 0.0001f ? 0.0f : t / s) : t;
            const float r = step(np, u);
            Compose(rootMotion, np->rootMotion);
            return r;
        }
        if (itemIndex == ACT_NoItem) break;
    }
    (void)fl;
    return t;
}

float ActionNode::Update(float dt, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    if (!CurrentItemNode()) return 0.0f;
    const float s = speed;
    float t = s * dt;
    if (t == 0.0f) return 0.0f;
    DataTreeNode* P = parent;
    t = Run(t, s, fl, [fl](DataTreeNode* n, float x) { return n->Update(x, fl); });
    // After a blend started, Run has already returned unscaled time; dividing by s again would
    // shrink it twice.
    if (parent != P) return t;
    t = (t != 0.0f && s != 0.0f) ? t / s : 0.0f;
    if (t < 0.0001f) t = 0.0f;
    if (DataTreeNode* n = CurrentItemNode()) {
        // The item may have changed during the step, so the current one is given the weight here.
        n->weight = weight;
        ratio = n->GetRatio();
    } else {
        ratio = -1.0f;
    }
    return t;
}

float ActionNode::UpdateByRatio(float delta, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl) || !CurrentItemNode()) return 0.0f;
    DataTreeNode* P = parent;
    const float r = Run(std::max(delta, 0.0f), 1.0f, fl,
                        [fl](DataTreeNode* n, float x) { return n->UpdateByRatio(std::max(x, 0.0f), fl); });
    if (parent != P) return r;
    DataTreeNode* n = CurrentItemNode();
    ratio = n ? n->GetRatio() : -1.0f;
    return r;
}

uint16_t ActionNode::BuildBlendTree() {
    if (bodyParts || !action) return 0;
    DataTreeNode* n = CurrentItemNode();
    return n ? n->BuildBlendTree() : 0;
}

void ActionNode::EvaluatePose() {
    DataTreeNode* n = CurrentItemNode();
    if (!action || !n) return;
    n->AdvanceFade();
    n->EvaluatePose();
    if (n->pose.empty()) return;
    if (!n->bodyParts) {
        pose = n->pose;
        return;
    }
    pose.resize(n->pose.size());
    for (size_t i = 0; i < n->pose.size() && i < tree->restPose.size(); ++i)
        ACT_BlendTransforms(pose[i], tree->restPose[i], n->pose[i], n->BoneWeight(uint32_t(i)));
}

DataTreeNode* ActionNode::Clone(DataTree* target) {
    auto* n = new ActionNode(target);
    n->action = action;
    n->itemIndex = itemIndex;
    n->reserved = reserved;
    n->actionIndex = actionIndex;
    n->nextAction = nextAction;
    return n;
}

// ---- state ----

StateNode::~StateNode() { delete playlist; }

// This and the queries below forward to child 0, the single anim node that SetState creates. They
// describe the playlist's current animation, not the whole state, and give 0 or -1 while no state
// is set.
float StateNode::GetMoveSpeed() {
    DataTreeNode* c = Child(0);
    return c ? c->GetMoveSpeed() : 0.0f;
}
float StateNode::GetTime() {
    DataTreeNode* c = Child(0);
    return c ? c->GetTime() : -1.0f;
}
float StateNode::GetLength() {
    DataTreeNode* c = Child(0);
    return c ? c->GetLength() : -1.0f;
}
float StateNode::GetPlayDuration() {
    DataTreeNode* c = Child(0);
    return c ? c->GetPlayDuration() : -1.0f;
}
uint16_t StateNode::BuildBlendTree() {
    DataTreeNode* c = Child(0);
    return c ? c->BuildBlendTree() : 0;
}
void StateNode::EvaluatePose() {
    if (DataTreeNode* c = Child(0)) {
        c->EvaluatePose();
        pose = c->pose;
    }
}

// Returns 1 once the state's first animation is set, 0 if the name or its data gives nothing to
// play. On failure current is null, so NextAnimation no longer steps the playlist, while the old
// child stays.
int32_t StateNode::SetState(const char* name) {
    current = StateMdf_FindState(stateOwner, name);
    if (!current) return 0;
    const ACT_Playlist* data = StateKitEntry_Data(current);
    // A state whose data is missing or of an unknown kind plays nothing.
    ACT_PlaylistIterator* next = data ? ACT_CreatePlaylistIterator(data) : nullptr;
    if (!next) {
        current = nullptr;
        return 0;
    }
    // The old child goes before the new one is created, so that the new anim node becomes child 0.
    if (DataTreeNode* c = Child(0)) tree->DeleteNode(c->id);
    delete playlist;
    playlist = next;
    auto* anim = static_cast<AnimNode*>(tree->CreateNode(DTK_Anim, id));
    if (anim) anim->SetAnimation(playlist->Start(), -1.0f, -1.0f);
    finished = 0;
    return 1;
}

const char* StateNode::GetStateName() const { return current ? StateKitEntry_Name(current) : nullptr; }

// Steps the playlist but keeps the same anim node, which is why Run can hold on to its child
// pointer. A list that repeats is only restarted, and the end of the playlist sets finished.
void StateNode::NextAnimation() {
    if (!current || !playlist) return;
    ANI_TrackList* next = playlist->Step();
    auto* anim = dynamic_cast<AnimNode*>(Child(0));
    if (!next) {
        finished = 1;
    } else if (anim && anim->trackList == next) {
        anim->Restart();
    } else if (anim) {
        anim->SetAnimation(next, -1.0f, -1.0f);
    }
}

// Spends the step over successive playlist entries and returns what the last one left. A step of 1
// with 0.4 left in the current animation plays that out, moves on and puts 0.6 into the next.
template <typename Step>
float StateNode::Run(float r, Step step) {
    DataTreeNode* c = Child(0);
    if (!c) return r;
    for (uint32_t turn = 0; turn < kMaxTurns; ++turn) {
        const float before = r;
        r = step(c, r);
        if (r == 0.0f) break;
        NextAnimation();
        if (finished) break;
        // A pass that used no time stops a loop of empty animations.
        if (r >= before) break;
    }
    ratio = c->GetRatio();
    return r;
}

float StateNode::Update(float dt, int32_t fl) {
    if (!Child(0)) return dt;
    return Run(dt, [fl](DataTreeNode* c, float x) { return c->Update(x, fl); });
}

float StateNode::UpdateByRatio(float delta, int32_t fl) {
    if (!Child(0)) return delta;
    return Run(delta, [fl](DataTreeNode* c, float x) { return c->UpdateByRatio(x, fl); });
}

DataTreeNode* StateNode::Clone(DataTree* target) {
    auto* n = new StateNode(target);
    n->stateOwner = stateOwner;
    // The copy adopts the copied anim child; it only takes the state.
    n->current = current;
    if (current)
        if (const ACT_Playlist* data = StateKitEntry_Data(current)) {
            // Iterators are not shared, since each node deletes its own; Start puts the new one at
            // its first entry.
            n->playlist = ACT_CreatePlaylistIterator(data);
            if (n->playlist) n->playlist->Start();
        }
    return n;
}
