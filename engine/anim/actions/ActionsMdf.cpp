/*
 * Plays actions from a kit of slots on an object's skeleton and mixes morph weights beside them.
 * Reading a component queues its kit and morph set, OnLoaded drops objects of the wrong kind and
 * resolves the track lists, and Reinit builds the action tree and empties the channels and the
 * mixer. Update then runs the tree for one frame, and PostUpdate steps the morph channel and
 * commits the mix. Kits, actions and playlists are counted by the loader, so their release
 * functions destroy an object only with its last reference.
 */
#include "anim/actions/ActionsMdf.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "anim/actions/MorphSet.h"
#include "anim/actions/StateMdf.h"
#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackListPlay.h"
#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "platform/UserManager.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/Skeleton.h"
#include "world/WorldServices.h"

namespace {

constexpr uint16_t kSkeletonType = 6;

ACT_ResourceReaders g_readers;

// True when the loader held the last reference (or never held one).
bool LastReference(void* p) {
    loa::Interface* loader = loa::GetInterface();
    return !loader || loader->Release(p);
}

}  // namespace

// ---- records ----

bool ACT_IsAction(const void* p) { return ACT_Action::IsLive(p); }
ACT_Action* ACT_NewAction() { return new (std::nothrow) ACT_Action; }

// Frees what the items own without looking at the reference count; ACT_ActionRelease is the
// counted way in.
void ACT_ActionDestroy(ACT_Action* a) {
    if (!a) return;
    // Walks the whole item array and not just itemCount, so a list or transition table held past
    // the count is freed too.
    for (uint32_t i = 0; i < ACT_MaxItems; ++i) {
        ACT_Item& it = a->items[i];
        if (it.trackList) ANI_TrackListRelease(it.trackList, 0);
        // The transition table grows through realloc in ACT_TransitionSet, so it has to go back
        // through free and not delete.
        std::free(it.transitions);
        delete it.subTree;
    }
    delete a;
}

void ACT_ActionRelease(ACT_Action* a) {
    if (a && LastReference(a)) ACT_ActionDestroy(a);
}

// The subTree pointers are overwritten, not deleted, so this suits an action that owns no
// sub-trees yet. Track lists and transitions are left as they are.
void ACT_ActionInit(ACT_Action* a) {
    for (ACT_Item& it : a->items) it.subTree = nullptr;
    a->itemCount = 0;
    a->loopItem = ACT_NoItem;
    a->flags = 0;
    a->version = 4;
}

// Linear search by destination. The item is checked against ACT_MaxItems and not itemCount, so
// transitions can be looked up on an item that the count doesn't cover yet.
ACT_Transition* ACT_TransitionFind(ACT_Action* a, uint32_t item, int16_t destination) {
    if (!a || item >= ACT_MaxItems) return nullptr;
    ACT_Item& it = a->items[item];
    for (uint32_t i = 0; i < it.transitionCount && it.transitions; ++i)
        if (it.transitions[i].destination == destination) return &it.transitions[i];
    return nullptr;
}

// Overwrites the entry for this destination or appends one, so an item holds at most one
// transition per destination. Appending may move the table, which makes pointers from an earlier
// ACT_TransitionFind on this item invalid.
bool ACT_TransitionSet(ACT_Action* a, uint32_t item, int16_t destination, int16_t first, uint8_t frames,
                       uint8_t flags) {
    if (!a || item >= ACT_MaxItems) return false;
    ACT_Transition* t = ACT_TransitionFind(a, item, destination);
    ACT_Item& it = a->items[item];
    if (!t) {
        if (it.transitionCount == 0xFFFF) return false;
        auto* grown = static_cast<ACT_Transition*>(
            std::realloc(it.transitions, sizeof(ACT_Transition) * (size_t(it.transitionCount) + 1)));
        // The result is kept apart from it.transitions until it is known to be good: when realloc
        // fails the old table is still valid and stays in place with its count unchanged.
        if (!grown) return false;
        it.transitions = grown;
        t = &it.transitions[it.transitionCount++];
    }
    *t = ACT_Transition{destination, first, frames, flags};
    return true;
}

void ACT_TransitionRemove(ACT_Action* a, uint32_t item, int16_t destination) {
    ACT_Transition* t = ACT_TransitionFind(a, item, destination);
    if (!t) return;
    ACT_Item& it = a->items[item];
    // The last entry takes the table with it, leaving a null pointer and, after the decrement
    // below, a count of 0.
    if (it.transitionCount == 1) {
        std::free(it.transitions);
        it.transitions = nullptr;
    } else {
        const size_t at = size_t(t - it.transitions);
        // Closes the gap and keeps the order. With 5 entries and the one at index 1 removed, 5 - 1
        // - 1 = 3 entries move down. The block keeps its size until the next realloc.
        std::memmove(t, t + 1, sizeof(ACT_Transition) * (it.transitionCount - at - 1));
    }
    --it.transitionCount;
}

bool ACT_IsKit(const void* p) { return ACT_Kit::IsLive(p); }
ACT_Kit* ACT_NewKit() { return new (std::nothrow) ACT_Kit; }

// Empties the slots that MergeKit filled. The actions they replaced were released at the merge, so
// they don't come back: such a slot is null afterwards.
void ACT_KitPurgeMerged(ACT_Kit* kit) {
    if (!kit) return;
    for (uint32_t i = 0; i < ACT_KitSlots; ++i) {
        if (!kit->Merged(i)) continue;
        ACT_ActionRelease(kit->slots[i]);
        kit->slots[i] = nullptr;
    }
    kit->mergedBits.clear();
}

void ACT_KitRelease(ACT_Kit* kit) {
    if (!kit || !LastReference(kit)) return;
    // Merged slots are nulled here, so the loop below can't release the same action a second time.
    ACT_KitPurgeMerged(kit);
    for (ACT_Action*& a : kit->slots) {
        ACT_ActionRelease(a);
        a = nullptr;
    }
    delete kit;
}

bool ACT_IsPlaylist(const void* p) { return ACT_Playlist::IsLive(p); }
ACT_Playlist* ACT_NewPlaylist() { return new (std::nothrow) ACT_Playlist; }
void ACT_PlaylistRelease(ACT_Playlist* p) {
    if (!p || !LastReference(p)) return;
    for (ACT_PlaylistItem& i : p->items)
        if (i.trackList) ANI_TrackListRelease(i.trackList, 0);
    delete p;
}

ACT_PlaylistIterator* ACT_CreatePlaylistIterator(const ACT_Playlist* p) {
    // Two kinds can be walked: 0 goes through the items in stored order, 1 through a shuffled
    // order.
    if (!p || p->kind > 1) return nullptr;
    return new (std::nothrow) ACT_PlaylistIterator(p);
}

// For kind 1 the position is an index into order_, which holds the item index. The item index is
// then checked against the item count as well, and null stands for no item.
const ACT_PlaylistItem* ACT_PlaylistIterator::At(uint32_t position) const {
    if (def_->kind == 1) {
        if (position >= order_.size()) return nullptr;
        position = order_[position];
    }
    return position < def_->items.size() ? &def_->items[position] : nullptr;
}

// Builds a fresh random order in which each item appears once. A valid firstItem is put at the
// front and left out of the shuffle; a negative one or one past the end leaves the whole order
// random.
void ACT_PlaylistIterator::Shuffle() {
    position_ = 0;
    const uint32_t n = uint32_t(def_->items.size());
    order_.resize(n);
    if (n == 0) return;
    for (uint32_t i = 0; i < n; ++i) order_[i] = i;
    const int32_t f = def_->firstItem;
    const bool fixed = f >= 0 && uint32_t(f) < n;
    if (fixed) std::swap(order_[0], order_[uint32_t(f)]);
    // Each place takes a random entry from itself onward. With 4 items and firstItem 2 the order
    // starts as 2,1,0,3; i = 1 then draws j from 1 to 3, i = 2 from 2 to 3, and the last place
    // needs no draw.
    for (uint32_t i = fixed ? 1 : 0; i + 1 < n; ++i) {
        const uint32_t j = i + uint32_t(std::rand()) % (n - i);
        std::swap(order_[i], order_[j]);
    }
}

const ACT_PlaylistItem* ACT_PlaylistIterator::First() {
    if (def_->kind == 1) Shuffle();
    else position_ = 0;
    return At(position_);
}

// Moves on one item. Past the end a looping playlist starts over, with a new shuffle for kind 1,
// and any other answers null and stays on its last position.
const ACT_PlaylistItem* ACT_PlaylistIterator::Next() {
    const uint32_t n = uint32_t(def_->kind == 1 ? order_.size() : def_->items.size());
    if (position_ + 1 < n) {
        ++position_;
    } else if (def_->loop) {
        if (def_->kind == 1) Shuffle();
        position_ = 0;
    } else {
        return nullptr;
    }
    return At(position_);
}

ANI_TrackList* ACT_PlaylistIterator::Start() {
    current_ = First();
    repeats_ = 0;
    return current_ ? current_->trackList : nullptr;
}

ANI_TrackList* ACT_PlaylistIterator::Step() {
    if (!current_) return nullptr;
    // A repeat count of 0 plays the item once.
    if (++repeats_ >= std::max<uint32_t>(current_->repeatCount, 1)) {
        current_ = Next();
        repeats_ = 0;
    }
    return current_ ? current_->trackList : nullptr;
}

// To be set before kits are loaded: ACT_KitLoad queues no actions while the action reader is null,
// and the kit's slots then stay empty.
void ACT_SetResourceReaders(const ACT_ResourceReaders& readers) { g_readers = readers; }
const ACT_ResourceReaders& ACT_GetResourceReaders() { return g_readers; }

// ---- morph mixer ----

ACT_MorphMixer::ACT_MorphMixer() {
    for (ACT_MorphLayer& l : layers)
        for (uint32_t i = 0; i < ACT_MorphCapacity; ++i) {
            l.ids[i] = -1;
            l.weights[i] = 0.0f;
        }
    for (ACT_MorphList* l : {&current, &previous})
        for (uint32_t i = 0; i < ACT_MorphCapacity; ++i) {
            l->targets[i] = -1;
            l->weights[i] = 0.0f;
        }
}

bool ACT_MorphMixer::AddToLayer(uint32_t layer, int32_t expression, float weight) {
    // Ids past the 512-entry expression table are refused, as is a full layer.
    if (layer > 1 || expression < 0 || expression >= 512) return false;
    ACT_MorphLayer& l = layers[layer];
    if (l.count >= ACT_MorphCapacity) return false;
    // Ids are not compared with those already there: adding an expression twice takes two entries.
    l.ids[l.count] = expression;
    l.weights[l.count] = weight;
    ++l.count;
    return true;
}

void ACT_MorphMixer::SetLayerFade(uint32_t layer, uint32_t frames) {
    if (layer > 1) return;
    ACT_MorphLayer& l = layers[layer];
    // Zero frames ends the fade at once and also keeps the zero from becoming the divisor below.
    if (frames == 0) {
        l.fadeElapsed = l.fadeDuration = 0.0f;
        return;
    }
    const float d = float(frames) * ACT_BlendFrame;
    l.fadeElapsed = l.fadeElapsed / d * l.fadeDuration;
    l.fadeDuration = d;
}

// Copies just the entries in use. The current list is not emptied here; callers reset its count
// afterwards.
void ACT_MorphMixer::Commit() {
    previous.count = current.count;
    for (uint32_t i = 0; i < current.count && i < ACT_MorphCapacity; ++i) {
        previous.targets[i] = current.targets[i];
        previous.weights[i] = current.weights[i];
    }
}

// ---- the engine type ----

ActionsMdf::ActionsMdf() {
    typeKey = ACT_TypeKey;
    tree.owner = this;
    tree.signals = &signals;
}

namespace {
// Back to the reset values, the list's binding and the signal sink freed.
void ResetChannel(ACT_Channel& c) {
    if (c.trackList) ANI_TrackListInstanceFree(&c.instance, c.trackList);
    SignalSink_Destroy(c.sink);
    // Comes last, because it wipes the list and sink pointers that the two calls above need. It
    // also puts playSpeed back to 1.0, so a speed given through SetFloat doesn't outlive a reset.
    c = ACT_Channel{};
}
}  // namespace

// Gives back the tree and the channel bindings, but no references to the kit or morph set;
// Unregister releases those before it deletes.
ActionsMdf::~ActionsMdf() {
    tree.Clear();
    for (ACT_Channel& c : channels) ResetChannel(c);
}

ActionsMdf* ActionsMdf_From(MDF* component) {
    return component && component->typeKey == ACT_TypeKey ? dynamic_cast<ActionsMdf*>(component) : nullptr;
}

// A default transition with 0 blend frames counts as none.
const ACT_Transition* ActionsMdf_DefaultTransition(const ActionsMdf* owner) {
    return owner && owner->defaultTransition.blendFrames ? &owner->defaultTransition : nullptr;
}

MDF* ActionsMdf::NewInstance(void* newOwner, MDF* existing) { return MDF_NewInstanceOf<ActionsMdf>(newOwner, existing); }

// Found by id on each call instead of through a kept pointer. Null when the node isn't there or is
// of another kind, so callers test the result.
ActionNode* ActionsMdf::RootActionNode() const { return dynamic_cast<ActionNode*>(tree.Find(rootActionNode)); }

// Starts the component afresh on its present owner. The skeleton is looked up first because the
// tree is given it, and the tree is cleared before merged actions are released, so that no old
// node is left playing them.
void ActionsMdf::Reinit() {
    MDF::Reinit();
    OBJ* o = OwnerObject();
    skeleton = o ? dynamic_cast<SKL*>(OBJ_GetNthComponent(o, kSkeletonType, skeletonIndex)) : nullptr;
    tree.Clear();
    tree.SetSkeleton(skeleton, true);
    tree.signals = &signals;
    tree.actions = kit;
    tree.owner = this;
    rootActionNode = -1;
    signals.Purge();
    // Without this flag there is no root node, and PlayAction on layer 0 then has no effect.
    if (flags & ACT_FlagRootActionNode)
        if (DataTreeNode* n = tree.CreateNode(DTK_Action, 0)) rootActionNode = n->id;
    ACT_KitPurgeMerged(kit);
    for (ACT_Channel& c : channels) ResetChannel(c);
    // The action events of event tracks read the table of the least form:
    // one record per kit slot, morph actions on layer 1.
    hasActionTable = kit != nullptr;
    actions.assign(kit ? ACT_KitSlots : 0, ACT_ActionRecord{});
    for (uint32_t i = 0; kit && i < ACT_KitSlots; ++i)
        if (kit->slots[i] && (kit->slots[i]->flags & ACT_ActionMorph)) actions[i].flags = ACT_ActionOnLayer1;
    // Slot 0 is the action that starts by itself, provided that the kit has one there and the root
    // node exists.
    if ((flags & MDF_ApplyActive) && kit && kit->slots[0])
        if (ActionNode* root = RootActionNode()) root->SetAction(0, 0);
    for (uint32_t l = 0; l < 2; ++l) {
        mixer.layers[l].count = 0;
        mixer.SetLayerFade(l, 0);
    }
    mixer.dirty = 1;
    mixer.previous.count = 0;
    FlashMorph();
}

void ActionsMdf::Unregister(bool deleteSelf) {
    if (!LastReference(this)) return;
    MDF_Unregister(this);
    tree.Clear();
    // Done while the kit is still held: freeing a channel's instance needs its track list, and
    // releasing the kit may destroy the action that holds that list.
    for (ACT_Channel& c : channels) ResetChannel(c);
    signals.Purge();
    ACT_KitRelease(kit);
    kit = nullptr;
    ACT_MorphSetRelease(morphSet);
    morphSet = nullptr;
    if (deleteSelf) delete this;
}

void ActionsMdf::Update() {
    ++updates;
    if (!tree.Find(tree.rootId)) return;
    // Listeners hear the step's start and end around the tree's frame.
    QeLUserManagerImplementation::NotifyEvent25();
    tree.RunFrame(SYS_FrameTimer().frameTime);
    motion = tree.GetRootMotion();
    // Replaces the whole word, so any other bit set before this step is lost.
    stateFlags = 2;
    QeLUserManagerImplementation::NotifyEvent26();
}

void ActionsMdf::PostUpdate() {
    // No stored event kind carries the morph events that would step the
    // morph channel: it is stepped here while it plays or holds a request
    // that came in during an event dispatch.
    const ACT_Channel& morph = channels[1];
    if (morphSet && !ANI_PlayerBusy() && (morph.actionPtr || morph.queuedAction != ACT_NoAction))
        UpdateMorph(SYS_FrameTimer().frameTime);
    // Bit 1 says that no commit is due. A second commit would copy the emptied current list and so
    // set the previous count to 0, losing the weights just saved.
    if (stateFlags & 2) return;
    mixer.Commit();
    mixer.current.count = 0;
    stateFlags |= 2;
}

// Takes t from the item's start, not from the list's. With a range of 0.5 to 2.0, t = 1.0 gives
// 1.5, and t = 3.0 gives 3.5, which is cut to 2.0.
void ActionsMdf::SetItemTime(uint32_t channel, float t, bool keep) {
    if (channel > 1) return;
    ACT_Channel& c = channels[channel];
    // Nothing bound: nothing to position.
    if (!c.trackList) return;
    const float time = std::min(c.endTime, c.startTime + t);
    ACT_TrackPlayer player;
    player.SetSkeleton(skeleton);
    player.Bind(c.trackList, &c.instance);
    player.SetTime(time);
    if (skeleton && !skeleton->locals.empty()) {
        player.Apply(1);
        // Bone 0 at the new time becomes the reference, so a root delta taken from it leaves out
        // the jump made here.
        c.previousRoot = skeleton->locals[0];
    }
    if (!keep) c.flags |= 1;
}

// Converts the time of track 0 into frames by the list's frame delay. Answers 0 with no list bound
// or without a positive delay, so the delay is never used as a zero divisor.
uint32_t ActionsMdf::GetItemFrame(uint32_t channel) {
    if (channel > 1 || !channels[channel].trackList) return 0;
    const ACT_Channel& c = channels[channel];
    const float delay = c.trackList->frameDelay;
    return delay > 0.0f ? ACT_TimeToFrames(ACT_TrackTime(c.trackList, &c.instance, 0), delay) : 0;
}

void ActionsMdf::TakeExpressions(const int32_t* ids, const float* weights, uint32_t count, uint32_t) {
    // Stops at the first refused pair. With the ids 5, 600, 7 only 5 is added, since 600 is out of
    // range and 7 is not reached; pairs already added stay.
    for (uint32_t i = 0; i < count; ++i)
        if (!mixer.AddToLayer(0, ids[i], weights[i])) break;
}

void ActionsMdf::FlashMorph() {
    mixer.Commit();
    mixer.current.count = 0;
    stateFlags |= 2;
}

MDF* ActionsMdf::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<ActionsMdf*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    // The kit is shared with one more reference, not copied, so a MergeKit on either component
    // changes the slots that both play. The skeleton isn't copied either; Reinit finds it from the
    // index.
    c->kit = kit;
    if (kit) wor::AddRef(kit);
    c->skeletonIndex = skeletonIndex;
    return c;
}

void ActionsMdf::SetFloat(uint32_t param, float value) {
    if (param == 100) channels[0].playSpeed = value;
}
float ActionsMdf::GetFloat(uint32_t param) { return param == 100 ? channels[0].playSpeed : 0.0f; }

void ActionsMdf::PlayAction(uint32_t layer, uint32_t action, uint32_t mode) {
    // Mode 0 cuts, any other blends through the kit's transitions.
    const uint32_t flags = mode == 0 ? 0x4 : 0;
    if (layer == 1) {
        SetChannelAction(1, action, flags);
        // A step of zero time brings the new morph action into the mix now instead of at the next
        // update.
        UpdateMorph(0.0f);
    } else if (ActionNode* root = RootActionNode()) {
        root->SetAction(action, flags);
    }
}

// Handle 0 is the component's own tree. Otherwise the low 16 bits and the 15 bits above them are
// two indices, and the sign picks their meaning: 0x80020005 is the sub-tree of item 2 in kit slot
// 5, while 0x00010003 is the nested tree of node 3's child 1.
DataTree* ActionsMdf::GetTree(int32_t handle) {
    if (handle == 0) return &tree;
    const uint32_t low = uint32_t(handle) & 0xFFFF, k = (uint32_t(handle) >> 16) & 0x7FFF;
    if (handle < 0) {
        if (!kit || low >= ACT_KitSlots || !kit->slots[low] || k >= kit->slots[low]->itemCount || k >= ACT_MaxItems)
            return nullptr;
        return kit->slots[low]->items[k].subTree;
    }
    DataTreeNode* n = tree.Find(int32_t(low));
    if (!n || k >= n->orderedChildren.size()) return nullptr;
    auto* sub = dynamic_cast<SubTreeNode*>(tree.Find(n->orderedChildren[k]));
    return sub ? sub->nested.get() : nullptr;
}

// Puts the given actions into the kit, which takes its own reference to each; the caller keeps its
// own. Null entries leave a slot alone, and with onlyEmpty so does a slot already filled.
void ActionsMdf::MergeKit(ACT_Action* const* slots, bool onlyEmpty) {
    if (!kit || !slots) return;
    if (kit->mergedBits.empty()) kit->mergedBits.assign(ACT_KitSlots / 32, 0);
    for (uint32_t i = 0; i < ACT_KitSlots; ++i) {
        // A slot that already holds the same action is skipped: releasing it first could drop the
        // last reference and destroy the action about to be stored.
        if ((onlyEmpty && kit->slots[i]) || !slots[i] || slots[i] == kit->slots[i]) continue;
        ACT_ActionRelease(kit->slots[i]);
        kit->slots[i] = slots[i];
        wor::AddRef(slots[i]);
        // One bit per slot, 32 to a word: slot 37 is bit 5 of word 1. These bits tell
        // ACT_KitPurgeMerged what to release.
        kit->mergedBits[i / 32] |= 1u << (i % 32);
    }
    // The action being played may just have been replaced, so the node is set to the same index
    // again and takes what the slot holds now.
    if (ActionNode* root = RootActionNode(); root && root->actionIndex != ACT_NoAction)
        root->SetAction(root->actionIndex, 0);
}

void ActionsMdf::OnLoaded() {
    // A key may name an object of another kind: it is dropped, not used.
    if (kit && !ACT_IsKit(kit)) {
        wor::Release(kit);
        kit = nullptr;
    }
    if (morphSet && !ACT_MorphSet::IsLive(morphSet)) {
        wor::Release(morphSet);
        morphSet = nullptr;
    }
    if (!kit) return;
    for (uint32_t i = 0; i < ACT_KitSlots; ++i) {
        ACT_Action*& a = kit->slots[i];
        if (a && !ACT_IsAction(a)) {
            wor::Release(a);
            a = nullptr;
        }
        if (!a || kit->Merged(i)) continue;
        // Lists are prepared for the play their action makes of them: they
        // keep no reference table. A list someone resolved before keeps its
        // table and is not resolved twice: its event code is linked already
        // and copies of it may share the table.
        const uint32_t prepared = (a->flags & ACT_ActionMorph) ? ANI_ListNoRefTable : ANI_ListLastEventEmpty;
        for (uint32_t k = 0; k < a->itemCount && k < ACT_MaxItems; ++k) {
            ANI_TrackList* list = a->items[k].trackList;
            if (!list) continue;
            if (!(list->flags & prepared)) {
                if (!(list->flags & ANI_ListResolved)) ANI_TrackListDropRefTable(list);
                list->flags |= prepared;
            }
            ANI_TrackListResolve(list);
        }
    }
}

void ActionsMdf::RequestLoad(void* owner, uint32_t key, MDF** destination) {
    MDF_QueueRead(owner, key, destination, &ActionsMdf_Read, "ACT_Read");
}

// Version 0 stores two values, kit key and skeleton index; from version 1 the morph set key sits
// between them, which makes 12 bytes instead of 8. On false, out may be partly filled.
bool ActionsMdf_ReadFields(StreamReader& reader, uint16_t version, ACT_StoredFields& out) {
    out = {};
    if (!reader.ReadU32(out.kitKey)) return false;
    if (version >= 1 && !reader.ReadU32(out.morphSetKey)) return false;
    return reader.ReadU32(out.skeletonIndex);
}

void* ActionsMdf_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<ActionsMdf>(request, reader, header);
    if (!c) return nullptr;
    ACT_StoredFields f;
    const bool ok = ActionsMdf_ReadFields(reader, c->version, f);
    const uint32_t kitKey = f.kitKey, morphKey = f.morphSetKey, index = f.skeletonIndex;
    MDF_LoadClose(reader);
    if (!ok) {
        std::fprintf(stderr, "[Anim] actions %08X is cut short; it is not loaded\n", request->key);
        // Nothing has been queued yet. The loads below are given addresses inside c, so c must not
        // be deleted on this path once they are under way.
        delete c;
        return nullptr;
    }
    c->skeletonIndex = index;
    c->morphSetKey = morphKey;
    if (kitKey) wor::QueueLoad(kitKey, nullptr, reinterpret_cast<void**>(&c->kit), &ACT_KitLoad, "ACT_KitLoad");
    if (morphKey)
        wor::QueueLoad(morphKey, nullptr, reinterpret_cast<void**>(&c->morphSet), &ACT_MorphSetLoad, "ACT_MorphSetLoad");
    return c;
}

// Table entry k goes to slot k, and a key of 0 leaves its slot empty. If the kit can't be
// allocated, the loop is skipped, the stream is still closed and the answer is null.
void* ACT_KitLoad(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* s = wor::OpenResource(request->key, "Action kit", reader, header);
    if (!s) return nullptr;
    ACT_Kit* kit = ACT_NewKit();
    // A short table is read as far as it goes; the other slots stay empty.
    const uint32_t n = std::min<uint32_t>(header.GetEntryCount(), ACT_KitSlots);
    const loa::LoadCallback reader_ = ACT_GetResourceReaders().action;
    for (uint32_t k = 0; kit && k < n && reader_; ++k) {
        const uint32_t key = header.GetEntry(k)->key;
        if (key) wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&kit->slots[k]), reader_, "ACT_ActionLoad");
    }
    wor::CloseEntry(s);
    return kit;
}

MDF* ActionsMdf_CreatePrototype() { return new (std::nothrow) ActionsMdf; }
void ActionsMdf_InstallEngineType() { ViD_SetEngineTypeFactory(ACT_TypeKey, &ActionsMdf_CreatePrototype); }
