// The SCR_Com functions beyond the declarations: the two ends of a link,
// its parameters, the concurrent owner and the deciding threshold.

#include "core/Ptr32.h"
#include "script/vm/ComLinks.h"
#include "script/vm/Component.h"
#include "script/lib/ControlLib.h"

using scrlib::Answer;
using scrlib::Done;
using scrlib::Pop;
using scrlib::TargetScript;

namespace {

// Ids arrive as untyped pointers; copying the bytes out puts no alignment demand on the caller.
SCR_ComLinkId IdAt(const void* id) {
    SCR_ComLinkId value;
    std::memcpy(&value, id, sizeof value);
    return value;
}

// One com-link id argument, a 4-byte answer.
template <typename F>
uintptr_t IdQuery(uint32_t* ip, F answer) {
    // The target is taken before the pop, so it is consumed even when the id turns out to be
    // missing.
    SCR_Component* target = TargetScript();
    SCR_ComLinkId id;
    if (!Pop(id)) return scr::Under(ip);
    return Answer(ip, scrlib::Push(answer(target, &id)));
}

// Turns a component pointer into the 32-bit word form in which the script stack carries it.
uint32_t Word(const void* p) { return PTR32_Encode(p, "linked component"); }

}  // namespace

// The flag given to SCR_ComLinkedEntry picks the end of the link: false for the receiver, true for
// the emitter. A link without such an entry answers null.
MDF* SCR_ComGetReceiverMdf(SCR_Component*, const void* id) {
    SCR_ComNode* n = SCR_ComLinkedEntry(IdAt(id), false);
    return n != nullptr ? n->owner : nullptr;
}
MDF* SCR_ComGetEmitterMdf(SCR_Component*, const void* id) {
    SCR_ComNode* n = SCR_ComLinkedEntry(IdAt(id), true);
    return n != nullptr ? n->owner : nullptr;
}
void SCR_ComInvalidateLink(SCR_Component*, const void* id) { SCR_ComRemoveLink(SCR_ComFindNode(IdAt(id))); }
void SCR_ComChannelDecideMaxOf(SCR_Component*, int32_t channel, int32_t threshold) {
    // The cast makes a negative threshold a very large one: -1 becomes 0xFFFFFFFF.
    SCR_ComChannelDecideMax(channel, uint32_t(threshold));
}
MDF* SCR_ComGetConcurrentMdf(SCR_Component*, const void* id) {
    // Looks up the node of the id itself, not the linked entry at one end as the receiver and
    // emitter queries do.
    SCR_ComNode* n = SCR_ComFindNode(IdAt(id));
    return n != nullptr ? n->concurrent : nullptr;
}
int32_t SCR_ComGetReceiverParam(SCR_Component*, const void* id) {
    SCR_ComNode* n = SCR_ComLinkedEntry(IdAt(id), false);
    // A missing entry and a stored parameter of 0 give the same answer; the component query tells
    // them apart by null.
    return n != nullptr ? int32_t(n->parameter) : 0;
}
int32_t SCR_ComGetEmitterParam(SCR_Component*, const void* id) {
    SCR_ComNode* n = SCR_ComLinkedEntry(IdAt(id), true);
    return n != nullptr ? int32_t(n->parameter) : 0;
}

uintptr_t SCR_eval_ComGetReceiverMdf(uint32_t* ip) {
    return IdQuery(ip, [](SCR_Component* c, const void* id) { return Word(SCR_ComGetReceiverMdf(c, id)); });
}
uintptr_t SCR_eval_ComGetEmitterMdf(uint32_t* ip) {
    return IdQuery(ip, [](SCR_Component* c, const void* id) { return Word(SCR_ComGetEmitterMdf(c, id)); });
}
uintptr_t SCR_eval_ComGetConcurrentMdf(uint32_t* ip) {
    return IdQuery(ip, [](SCR_Component* c, const void* id) { return Word(SCR_ComGetConcurrentMdf(c, id)); });
}
// The native already has the signature IdQuery calls and answers an integer, so it goes in
// directly, without the pointer encoding of the queries above.
uintptr_t SCR_eval_ComGetReceiverParam(uint32_t* ip) { return IdQuery(ip, SCR_ComGetReceiverParam); }
uintptr_t SCR_eval_ComGetEmitterParam(uint32_t* ip) { return IdQuery(ip, SCR_ComGetEmitterParam); }
uintptr_t SCR_eval_ComInvalidateLink(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    SCR_ComLinkId id;
    if (!Pop(id)) return scr::Under(ip);
    SCR_ComInvalidateLink(target, &id);
    return Done(ip);
}
uintptr_t SCR_eval_ComChannelDecideMax(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    int32_t channel = 0, threshold = 0;
    // Arguments come off in reverse: the script pushes channel, then threshold.
    if (!SCR_PopInt(threshold) || !SCR_PopInt(channel)) return scr::Under(ip);
    SCR_ComChannelDecideMaxOf(target, channel, threshold);
    return Done(ip);
}
