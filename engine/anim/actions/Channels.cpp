// The two play channels of an actions component: channel 0 keeps the
// current action's items in time, channel 1 plays morph actions.

#include <algorithm>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/MorphSet.h"
#include "anim/animation/Lips.h"
#include "anim/animation/SkeletonExpressions.h"
#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackListPlay.h"
#include "core/FrameTimer.h"
#include "core/Ptr32.h"
#include "script/vm/ScriptTypes.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MorphModifier.h"
#include "world/Object.h"
#include "world/ObjectTable.h"
#include "world/ObjectTransform.h"
#include "world/Skeleton.h"

namespace {
// Turns of one play step: a chain of items without time ends there.
constexpr uint32_t kMaxTurns = 64;
}

// Refreshes the cached pointers from the action and item numbers. Both become null for a missing
// kit, an action past the slots, or an item that is ACT_NoItem or past ACT_MaxItems. The channel's
// other methods read these pointers instead of the numbers, so this has to run after either number
// changes.
void ActionsMdf::ResolveItem(uint32_t ch) {
    ACT_Channel& c = channels[ch];
    c.actionPtr = kit && c.action < ACT_KitSlots ? kit->slots[c.action] : nullptr;
    c.itemPtr = c.actionPtr && c.item < ACT_MaxItems && c.item != ACT_NoItem ? &c.actionPtr->items[c.item] : nullptr;
}

// Searches from the most specific entry to the most general: the current action's entry for this
// very target, its entry under -2, the next action's entry under -1 at item 0, and last the
// default transition if that has blend frames. Null means SetChannelAction starts the action
// without setting up a blend.
const ACT_Transition* ActionsMdf::FindTransition(uint32_t ch, uint32_t a, uint32_t fl) {
    ACT_Channel& c = channels[ch];
    // Bit 4 asks for no transition at all, and a channel without an action has nothing to blend
    // from.
    if ((fl & 4) || c.action == ACT_NoAction) return nullptr;
    ACT_Action* cur = kit && c.action < ACT_KitSlots ? kit->slots[c.action] : nullptr;
    // A channel without an item is searched as if it stood on its last one: with itemCount 3, item
    // becomes 2. The number stays written in the channel, while itemPtr follows only at the next
    // ResolveItem.
    if (cur && c.item == ACT_NoItem && cur->itemCount) c.item = uint8_t(cur->itemCount - 1);
    if (const ACT_Transition* t = ACT_TransitionFind(cur, c.item, int16_t(a))) return t;
    // A transition still held after its destination was cleared stops the search here unless it
    // carries flag 0x10. An exact match above wins either way.
    if (c.transition && c.destination == ACT_NoAction && !(c.transition->flags & 0x10)) return nullptr;
    if (const ACT_Transition* t = ACT_TransitionFind(cur, c.item, -2)) return t;
    ACT_Action* next = kit && a < ACT_KitSlots ? kit->slots[a] : nullptr;
    // The entry already held by the channel is not taken a second time; the default transition
    // gets its turn instead.
    if (const ACT_Transition* t = ACT_TransitionFind(next, 0, -1); t && t != c.transition) return t;
    return defaultTransition.blendFrames ? &defaultTransition : nullptr;
}

// Puts a track list on the channel and starts it at the item's beginning. The steps build on each
// other: the list is bound, the signal sink replaced, the pointers resolved, the range worked out,
// and only then is the time set, since that time counts from the range's start.
void ActionsMdf::BindItem(uint32_t ch, const ANI_TrackList* list) {
    ACT_Channel& c = channels[ch];
    ACT_BindTrackList(OwnerObject(), list, &c.trackList, &c.instance, skeleton);
    SignalSink_Destroy(c.sink);
    // A list without a timeline gets no sink, so c.sink is null for it.
    c.sink = list && (list->flags & ANI_ListHasTimeline) ? SignalSink_Create(&signals, uintptr_t(owner)) : nullptr;
    // The item's range, then its start.
    ResolveItem(ch);
    c.startTime = 0.0f;
    c.endTime = list ? list->length : 0.0f;
    if (c.itemPtr) ACT_ItemFrameRange(c.itemPtr, c.startTime, c.endTime);
    SetItemTime(ch, 0.0f, true);
}

// Starts the same item over for a repeat or a one-item loop. Binding, range and pointers stay as
// they are; only the sink is made anew and the time set back.
void ActionsMdf::ResetItem(uint32_t ch) {
    ACT_Channel& c = channels[ch];
    if (!c.trackList) return;
    SignalSink_Destroy(c.sink);
    c.sink = (c.trackList->flags & ANI_ListHasTimeline) ? SignalSink_Create(&signals, uintptr_t(owner)) : nullptr;
    SetItemTime(ch, 0.0f, true);
}

// Starts action a on a channel, either directly or by way of a transition's first action. Bit 1 of
// fl restarts an action that is already playing, and bit 4 reaches FindTransition to suppress
// blending. A request for an empty slot, or for a morph action without a morph set, changes
// nothing.
void ActionsMdf::SetChannelAction(uint32_t ch, uint32_t a, uint32_t fl) {
    if (ch > 1) return;
    ACT_Channel& c = channels[ch];
    if (skeleton && !skeleton->data) return;
    if (!kit || a >= ACT_KitSlots || !kit->slots[a]) return;
    if ((kit->slots[a]->flags & ACT_ActionMorph) && !morphSet) return;
    // The action is already playing and has not ended (flag 2), so it runs on. The request only
    // drops the transition that would have led away from it.
    if (a == c.action && !(c.flags & 2) && !(fl & 1)) {
        c.transition = nullptr;
        return;
    }
    // The channel is already on its way to this action, so asking again on every frame does not
    // restart the blend.
    if (c.transition && c.destination == a) return;
    if (ANI_PlayerBusy()) {
        // There is one queue slot: a later request overwrites an earlier one, and Play takes it
        // off.
        c.queuedAction = uint16_t(a);
        // The next play step plays the old action up to this point first.
        c.queuedTime = ANI_EventDispatchTime();
        c.queuedFlags = fl;
        return;
    }
    const ACT_Transition* before = c.transition;
    const ACT_Transition* t = FindTransition(ch, a, fl);
    c.transition = t;
    c.transitionFlags = 0;
    float oldLength = 0.0f, oldElapsed = 0.0f;
    if (t) {
        // The new transition passes through the same first action as the running one, so that
        // action plays on and only its destination changes. The blend keeps its fraction: 5 frames
        // into a blend of 9 (full time 9 + 1 = 10 frames) is 0.5, which in a new blend of 3 (full
        // time 4 frames) becomes 2 frames.
        if (before && before->actionFirst == t->actionFirst) {
            c.destination = uint16_t(a);
            const float fraction = c.blendFrames > 0 && c.blendTime > 0.0f
                                       ? c.blendTime / ((float(c.blendFrames) + 1.0f) * ACT_BlendFrame)
                                       : 0.0f;
            c.blendFrames = t->blendFrames;
            c.SetBlendTime(c.blendFrames > 0 && fraction > 0.0f
                               ? (float(c.blendFrames) + 1.0f) * ACT_BlendFrame * fraction
                               : fraction);
            c.flags &= ~2u;
            return;
        }
        c.transitionFlags = t->flags;
        // Flags 1 and 2 carry the old item's progress into the new one. It has to be measured
        // here, because BindItem below overwrites the track list and the range.
        if (t->flags & 3) {
            oldLength = c.endTime - c.startTime;
            oldElapsed = c.trackList ? ACT_TrackTime(c.trackList, &c.instance, 0) - c.startTime : 0.0f;
        }
        c.blendFrames = t->blendFrames;
        c.SetBlendTime(0.0f);
        c.forcedBlendTime = SYS_FrameTimer().frameTime;
        c.destination = uint16_t(a);
        // With -1 the blend goes straight into the requested action, so no destination remains.
        // Otherwise the transition's own action plays first, and the requested one waits in
        // destination until NextItem reaches the end of the items.
        if (t->actionFirst == -1) {
            c.destination = ACT_NoAction;
        } else {
            a = uint16_t(t->actionFirst);
        }
    }
    ACT_Action* next = kit && a < ACT_KitSlots ? kit->slots[a] : nullptr;
    if (next && next->itemCount > 0) {
        c.flags &= ~2u;
        c.action = uint16_t(a);
        c.item = 0;
        c.playSpeed = 1.0f;
        c.repeatCounter = 0;
        BindItem(ch, next->items[0].trackList);
        // Bit 1 keeps the relative position, bit 2 mirrors it, and bit 1 wins if both are set.
        // With an old length of 2.0, 0.5 elapsed and a new length of 4.0, bit 1 starts at 4.0 /
        // 2.0 * 0.5 = 1.0 and bit 2 at (1 - 0.25) * 4.0 = 3.0.
        if (c.transitionFlags & 3) {
            const float d = c.endTime - c.startTime;
            // An old item without length keeps the new one at its start.
            float time = 0.0f;
            if (oldLength > 0.0f)
                time = (c.transitionFlags & 1) ? d / oldLength * oldElapsed : (1.0f - oldElapsed / oldLength) * d;
            SetItemTime(ch, time, true);
        }
    }
    ResolveItem(ch);
    // A direct transition has no action of its own left to play, so the channel lets go of it; the
    // blend frames and times set above stay.
    if (t && t->actionFirst == -1) c.transition = nullptr;
}

// Moves on once an item is used up, in this order: repeat it, take the next item, hand over to a
// transition's destination, go to the loop item, or mark the channel as ended.
void ActionsMdf::NextItem(uint32_t ch) {
    ACT_Channel& c = channels[ch];
    if (!c.actionPtr || !c.itemPtr) return;
    // The counter rises before the test, so a repeatCount of 3 gives three passes in all, and 0 or
    // 1 gives a single one.
    if (++c.repeatCounter < c.itemPtr->repeatCount) {
        ResetItem(ch);
        return;
    }
    c.repeatCounter = 0;
    uint8_t next = uint8_t(c.item + 1);
    if (next >= c.actionPtr->itemCount) {
        if (ch == 0 && c.transition && c.destination != ACT_NoAction) {
            const float speed = c.playSpeed;
            // Both the ended flag and the cleared destination must be in place before the call:
            // without them SetChannelAction could take the request as already playing or already
            // under way and return early.
            c.flags |= 2;
            const uint16_t d = c.destination;
            c.destination = ACT_NoAction;
            SetChannelAction(0, d, 2);
            // SetChannelAction puts the speed back to 1, so the caller's speed is restored after
            // it.
            c.playSpeed = speed;
            return;
        }
        next = c.actionPtr->loopItem;
    }
    // No loop item, or one past the list, ends the channel. Flag 2 stops Play's loop and lets the
    // same action be started again.
    if (next == ACT_NoItem || next >= c.actionPtr->itemCount) {
        c.flags |= 2;
        return;
    }
    if (next == c.item) {
        ResetItem(ch);
        return;
    }
    // The blend length belongs to the item being left, so it is read before ResolveItem moves
    // itemPtr on.
    const uint8_t frames = c.itemPtr->blendFrames;
    c.item = next;
    ResolveItem(ch);
    c.blendFrames = frames;
    c.SetBlendTime(0.0f);
    BindItem(ch, c.itemPtr ? c.itemPtr->trackList : nullptr);
}

namespace {
// The listeners' stock lives in static data, where 32-bit words can name it;
// a listener that plays another action's end nests, so the outer contents
// are kept around the call.
SCR_Stock g_endStock;
}  // namespace

// Asks the listeners what follows an ended action. They find the time left in floats[2] and answer
// with an action in ints[0] and its time in floats[0]. ints[0] starts as -1, which comes back when
// nobody answers, and dt is then left alone.
int32_t ActionsMdf::RaiseEndOfAction(float& dt) {
    const SCR_Stock outer = g_endStock;
    g_endStock = SCR_Stock{};
    g_endStock.ints[0] = -1;
    g_endStock.floats[2] = dt;
    MDF_NotifyListeners(this, ACT_EndOfActionEvent, PTR32_Encode(&g_endStock, "end-of-action stock"));
    const int32_t next = g_endStock.ints[0];
    if (next != -1) dt = g_endStock.floats[0];
    g_endStock = outer;
    return next;
}

// Plays one step in turns. A turn advances the current item no further than its end, and the time
// left over goes to whatever follows. The loop stops when no time is left, the channel has ended,
// or the turns run out.
void ActionsMdf::Play(uint32_t ch, float dt, uint32_t fl) {
    if (ch > 1) return;
    ACT_Channel& c = channels[ch];
    bool queued = c.queuedAction != ACT_NoAction;
    if (!c.actionPtr && !queued) return;
    // Flag 1 holds the channel for a single step: it is cleared here and that step plays with no
    // time.
    if (c.flags & 1) {
        c.flags &= ~1u;
        dt = 0.0f;
    }
    if (!c.trackList && !queued) return;
    mth::Transform motion = ACT_Identity();
    if (c.actionPtr && (c.actionPtr->flags & ACT_ActionRootOnly)) fl |= ANI_AdvanceOwnerPositionOnly;
    const float dt0 = dt;
    for (uint32_t turn = 0; turn < kMaxTurns; ++turn) {
        // With a request queued, the old item only runs up to the moment of the request, and not
        // at all if that moment is the start of the step.
        if (c.itemPtr && !(queued && c.queuedTime == 0.0f)) {
            if (queued) dt = c.queuedTime;
            const float f = c.itemPtr->frequency * c.playSpeed;
            float step = f * dt, leftover = 0.0f;
            dt = 0.0f;
            if (c.trackList) {
                const float t0 = ACT_TrackTime(c.trackList, &c.instance, 0);
                if (c.actionPtr->flags & ACT_ActionMorph) {
                    mixer.layers[0].count = 0;
                    mixer.dirty = 1;
                    ANI_TrackListAdvance(c.trackList, &c.instance, step, fl, nullptr, nullptr);
                } else {
                    uint32_t applyFlags = fl;
                    // The step is cut at the item's end and the rest kept. At f = 2 and dt = 0.1
                    // the step is 0.2; with 0.05 to go, 0.15 is left over, which the division by f
                    // turns back into 0.075 of unscaled time.
                    if (t0 + step > c.endTime) {
                        applyFlags |= 2;
                        leftover = step - (c.endTime - t0);
                        step = c.endTime - t0;
                    }
                    ACT_TrackPlayer player;
                    player.SetSkeleton(skeleton);
                    player.Bind(c.trackList, &c.instance);
                    const ACT_SignalContext context{1.0f, c.action, -1};
                    player.SetSignalContext(&context, c.sink);
                    // A position already past the end makes the cut step negative; it plays as
                    // zero rather than backwards.
                    player.Advance(std::max(step, 0.0f), 0);
                    player.Apply((applyFlags & 2) ? 1 : 0);
                    player.SetSignalContext(nullptr, nullptr);
                    if (skeleton && !skeleton->locals.empty()) {
                        // The root bone's change since the last reading is added to motion, so a
                        // step that crosses several items yields one combined movement.
                        const mth::Transform bone0 = skeleton->locals[0];
                        mth::Transform inv, delta;
                        OBJ_TransformInvert(inv, c.previousRoot);
                        OBJ_TransformMultiply(delta, bone0, inv);
                        mth::Transform m;
                        ACT_ComposeTransforms(m, motion, delta);
                        motion = m;
                        c.previousRoot = bone0;
                    }
                }
            }
            dt = f != 0.0f ? leftover / f : 0.0f;
            // A remainder this small is dropped, so rounding alone does not switch to the next
            // item.
            if (dt < 1.0e-4f) dt = 0.0f;
        }
        if (queued) {
            queued = false;
            // Taken off the queue first: a request made again while the
            // player is still busy waits for the next step, not lost.
            const uint16_t action = c.queuedAction;
            const float queuedTime = c.queuedTime;
            c.queuedAction = ACT_NoAction;
            c.queuedTime = 0.0f;
            SetChannelAction(ch, action, c.queuedFlags | 2);
            if (c.queuedAction != ACT_NoAction) break;
            // 0xFFFF stands for no start frame. Otherwise the frame number becomes a time: frame
            // 30 at a frameDelay of 0.04 is 1.2. Flag 1 is cleared so that the next step is not
            // held.
            if (c.queuedFrame != 0xFFFF && c.trackList) {
                SetItemTime(ch, float(c.queuedFrame) * c.trackList->frameDelay, false);
                c.flags &= ~1u;
            }
            c.playSpeed = c.queuedSpeed;
            dt = dt0 - queuedTime + dt;
        } else if (dt > 1.0e-7f) {
            NextItem(ch);
            if (c.trackList) {
                // The new item has in effect been running for the leftover time, so its blend is
                // told to begin there.
                if (c.blendFrames > 0) c.forcedBlendTime = dt;
                if (ch == 0 && c.actionPtr && (c.actionPtr->flags & ACT_ActionRaisesEnd)) {
                    // A listener may answer with the next action and the
                    // time left for it.
                    float left = dt;
                    const int32_t next = RaiseEndOfAction(left);
                    if (next == -1) break;
                    SetChannelAction(0, uint32_t(next), 2);
                    dt = left;
                }
            } else {
                dt = 0.0f;
            }
        }
        // The comparison is negated on purpose of NaN too: a dt that is not a number fails it and
        // ends the loop.
        if (!(dt >= 1.0e-7f) || (c.flags & 2)) break;
    }
    if (skeleton && !skeleton->locals.empty() && c.actionPtr && !(c.actionPtr->flags & ACT_ActionMorph)) {
        // The root slot carries the movement of this step, not the root's pose, and the globals
        // have to be worked out again from it.
        skeleton->locals[0] = motion;
        skeleton->globalsValid = 0;
    }
}

// Runs the morph channel: play, mix, fade out the previous mix, then apply. ApplyMorph also runs
// without a blend, as it is what clears the targets of the last update.
void ActionsMdf::UpdateMorph(float dt) {
    if (!morphSet) return;
    Play(1, dt, 0);
    ACT_MorphMix(mixer, morphSet, dt);
    ACT_Channel& c = channels[1];
    if (mixer.current.count && c.blendFrames > 0) {
        const float t = c.forcedBlendTime > 0.0f ? c.forcedBlendTime : c.blendTime + dt;
        const float d = float(c.blendFrames) * ACT_BlendFrame;
        if (t < d) {
            c.blendTime = t;
            // The previous mix weighs 1 at lowestBlendTime and falls in a straight line to 0 at d.
            // With d = 0.5, lowestBlendTime = 0.1 and t = 0.3 it weighs 0.2 / 0.4 = 0.5.
            const float range = d - c.lowestBlendTime;
            ACT_MorphBlendPrevious(mixer, range > 0.0f ? (d - t) / range : 0.0f);
        } else {
            c.blendTime = 0.0f;
            c.blendFrames = 0;
        }
    }
    ApplyMorph();
}

namespace {

constexpr uint16_t kVisualType = 3;
constexpr uint32_t kMorphModifierType = 3;

// Null without an owner or when the component found is no table; ForEachMorphVisual accepts that
// and does nothing.
TBL_Table* ObjectTableOf(ActionsMdf* c) {
    OBJ* o = static_cast<OBJ*>(c->owner);
    return o ? dynamic_cast<TBL_Table*>(OBJ_GetNthComponent(o, TBL_TypeKey, 0)) : nullptr;
}

// Each visual (by component id) of every object the table lists under the
// group's key, whose geometry has a morph modifier.
template <typename F>
void ForEachMorphVisual(TBL_Table* table, const ACT_MorphGroup& group, uint32_t entry, F&& f) {
    if (!table || entry >= group.entries.size()) return;
    std::vector<OBJ*> objects;
    TBL_CollectObjects(table, group.nameKey, objects);
    for (OBJ* o : objects) {
        Z3D_GeometricObject* object = o ? LIP_GeometricObjectOf(OBJ_FindComponentById(o, kVisualType, group.entries[entry])) : nullptr;
        Z3D_geometric* geometry = LIP_GeometryOf(object);
        Z3D_GeometryModifier* m = geometry ? geometry->FindModifier(kMorphModifierType, 0) : nullptr;
        if (m) f(*m, object);
    }
}

}  // namespace

// Sends the mixed weights to their targets: kind 0 to morph channels of geometry, kind 1 to the
// skeleton's expression table. Both are appended to, so the old entries have to be cleared first.
void ActionsMdf::ApplyMorph() {
    ClearMorphTargets();
    const uint32_t n = std::min(mixer.current.count, ACT_MorphCapacity);
    for (uint32_t i = 0; morphSet && i < n; ++i) {
        const int32_t target = mixer.current.targets[i];
        const float w = mixer.current.weights[i];
        // Target numbers come from the set's leaves: outside input.
        if (target < 0 || size_t(target) >= morphSet->targets.size()) continue;
        const ACT_MorphTarget& t = morphSet->targets[size_t(target)];
        if (t.kind == 0) {
            ApplyGeometryTarget(t.parameter, w);
        } else if (t.kind == 1 && skeleton && skeleton->expressions) {
            // A full table takes no more.
            SKL_ExpressionTable& e = *skeleton->expressions;
            if (e.count >= SKL_ExpressionSlots) continue;
            e.ids[e.count] = int32_t(t.parameter);
            e.weights[e.count] = w;
            ++e.count;
            e.strength = 1.0f;
        }
    }
    // Marks that targets are now set; without it the next ClearMorphTargets would return early and
    // leave them in place.
    mixer.dirty = 1;
}

// Follows the target's binding to its group and entry, checking each index on the way, and appends
// the weight to every matching visual. An object whose channels are full takes no more.
void ActionsMdf::ApplyGeometryTarget(uint32_t b, float w) {
    if (!morphSet || b >= morphSet->bindings.size()) return;
    const ACT_MorphBinding& binding = morphSet->bindings[b];
    if (binding.group >= morphSet->groups.size()) return;
    ForEachMorphVisual(ObjectTableOf(this), morphSet->groups[binding.group], binding.entry,
                       [&](Z3D_GeometryModifier& m, Z3D_GeometricObject* object) {
                           Z3D_MorphChannels* c = Z3D_GetMorphChannels(object, &m);
                           if (!c || c->channelCount >= Z3D_MorphChannels::Count) return;
                           c->targets[c->channelCount] = int32_t(binding.slotValue);
                           c->weights[c->channelCount] = w;
                           ++c->channelCount;
                       });
}

void ActionsMdf::ClearMorphTargets() {
    if (!mixer.dirty) return;
    SKL_ResetBonePaletteMap(skeleton);
    if (morphSet) {
        TBL_Table* table = ObjectTableOf(this);
        for (const ACT_MorphGroup& g : morphSet->groups)
            for (uint32_t k = 0; k < g.entries.size(); ++k)
                ForEachMorphVisual(table, g, k, [](Z3D_GeometryModifier& m, Z3D_GeometricObject* object) {
                    m.ResetObject(object);
                });
    }
    mixer.dirty = 0;
}
