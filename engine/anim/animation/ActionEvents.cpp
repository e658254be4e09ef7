/*
 * Plays two kinds of track event on an object's actions component. The first kind starts or
 * switches one action, on the current tree node if there is one and otherwise on a layer. The
 * second kind runs a whole sub-list at a wrapped play position between the component's
 * BlendRestart and BlendApply. Both check list, track, kind and event index first, and return
 * without effect when one does not fit.
 */
#include "anim/animation/ActionEvents.h"

#include <cmath>

#include "anim/actions/Actions.h"
#include "anim/animation/SubAnimation.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "world/Object.h"

namespace {

constexpr float kEps = 0.0001f;
constexpr uint32_t kModeCut = 0;
constexpr uint32_t kModeBlend = 5;

}  // namespace

void ANI_ActionEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (track.kind != ANI_KindAction || c.entry->event >= track.numEvents) return;
    ACT* act = ACT_From(c.entry->refObject);
    if (!act || !act->hasActionTable) return;
    const auto* ev = ANI_TrackGetRecord<ANI_ActionEvent>(&track, c.entry->event);
    if (act->currentNode != ACT_NoNode) {
        ACT_TreeNode* node = DataTree_Find(act, act->currentNode);
        // A node already on the event's action is left alone, so running the same event each step
        // does not restart it.
        if (node && node->action != int32_t(ev->actionIndex)) ACT_NodeSwitchAction(node, ev->actionIndex, kModeCut);
    } else if (!(c.entry->state & ANI_EntryDone) && ev->actionIndex < act->actions.size()) {
        const uint32_t layer = (act->actions[ev->actionIndex].flags & ACT_ActionOnLayer1) ? 1 : 0;
        act->layers[layer].transition = ev->transition;
        act->layers[layer].rate = ev->rate;
        // The first event blends even with transition -1; only a later event with -1 cuts.
        const bool cut = c.entry->event != 0 && ev->transition == -1;
        act->PlayAction(layer, ev->actionIndex, cut ? kModeCut : kModeBlend);
    }
    act->stepTime = c.step;
}

void ANI_ActionSubAnimationRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry || !c.entry->target) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (track.kind != ANI_KindSubAnim || c.entry->event >= track.numEvents) return;
    MDF* first = OBJ_GetNthComponent(c.entry->target, ACT_TypeKey, 0);
    if (c.entry->refObject != first) c.entry->refObject = first;
    ACT* act = ACT_From(first);
    if (!act) return;
    const ANI_TrackList* sub = ANI_EventSubList(c.list, &track, c.entry->event);
    if (!sub || sub->tracks.empty()) return;
    ANI_SubAnimState* s = ANI_SubAnimStateEnsure(c.entry);
    if (!s) return;
    const ANI_ObjectTable* table = c.instance ? c.instance->objTable : nullptr;
    OBJ* object = table && track.objSlot < table->objects.size() ? table->objects[track.objSlot] : nullptr;
    // An unchanged sub-list keeps its sub-instance.
    ANI_SetObjectAnimation(object, s->subList, sub, &s->subInstance);
    // Without a sub-instance no list is remembered, so the next call does not take this one for
    // already playing.
    s->subList = s->subInstance ? sub : nullptr;
    s->subEvent = c.entry->event;
    if (!s->subInstance) return;

    const auto* ev = ANI_TrackGetRecord<ANI_SubAnimEvent>(&track, c.entry->event);
    float w = float(ev->start) * sub->frameDelay + c.entry->eventTime * ev->rate;
    const float u = ANI_TrackEndTime(sub, 0);
    // A sub-list of no length has nothing to wrap into.
    if (!(u > 0.0f)) w = 0.0f;
    else if (w > u + kEps) {
        // As many turns as subtracting u until within the tolerance takes.
        w -= std::floor((w - u - kEps) / u + 1.0f) * u;
        while (w > u + kEps) w -= u;
    }
    // The wrap leaves up to kEps past the end. With u = 2, w = 5 loses two turns and gives 1,
    // while w = 4 loses one and stays at the end, 2, not 0.
    if (w > u) w = u;
    act->BlendRestart();
    const float g = ANI_TrackGetTime(sub, s->subInstance, 0);
    float a = w - g;
    // The advance below only gets a forward step. After a wrap, say g = 1.8 and w = 0.3, the
    // sub-list is set back to 0 and advanced by the full 0.3.
    if (a < 0.0f || g <= 0.0f) {
        ANI_TracksSetTime(sub, s->subInstance, 0.0f, true, false, 0, true, true);
        a = w;
    }
    ANI_TrackListAdvance(sub, s->subInstance, a, 0, nullptr, nullptr);
    act->BlendApply();
    act->Update();
}
