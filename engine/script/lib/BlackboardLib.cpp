// BB_: script users post messages on the game's blackboard through the
// message router and stop receiving them.

#include "script/lib/BlackboardLib.h"

#include <cstring>

#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Component.h"
#include "script/vm/MessageReceiver.h"
#include "script/vm/Messages.h"
#include "script/vm/Vm.h"
#include "script/lib/CoreParts.h"

namespace {

SCR_Subscription* FindUser(int32_t user) {
    SCR_MessageRouter* router = SCR_GetMessageRouter();
    if (router == nullptr || user == -1) return nullptr;
    for (SCR_Subscription* s : router->subscriptions)
        if (s->connection == user) return s;
    return nullptr;
}

}  // namespace

int32_t BB_CreateAScriptUser(void* instance) {
    SCR_Subscription* s = SCR_Subscribe(SCR_GetMessageRouter(), instance);
    return s != nullptr ? s->connection : -1;
}
int32_t BB_DeleteAScriptUser(int32_t user) {
    SCR_Subscription* s = FindUser(user);
    if (s == nullptr) return 0;
    SCR_Unsubscribe(SCR_GetMessageRouter(), s);
    return 1;
}
void BB_SubscribeToMessage(int32_t user, int32_t message, int32_t a, int32_t b) {
    SCR_Subscription* s = FindUser(user);
    if (s != nullptr && s->receiver != nullptr) s->receiver->Subscribe(s, message, a, b, 0);
}
void BB_UnsubscribeToMessage(int32_t user, int32_t message, int32_t a, int32_t b) {
    SCR_Subscription* s = FindUser(user);
    if (s != nullptr && s->receiver != nullptr) s->receiver->Unsubscribe(s, message, a, b);
}
int32_t BB_WriteMessage(int32_t user, int32_t message, int32_t first, int32_t second, int32_t flags,
                        const SCR_Stock* data) {
    return SCR_DispatchMessage(SCR_GetMessageRouter(), user, message, uint32_t(second), uint32_t(first),
                               uint32_t(flags), data);
}
int32_t BB_WriteScriptMessage(int32_t message, int32_t first, int32_t second, int32_t flags, const SCR_Stock* data) {
    return SCR_PostMessage(SCR_GetMessageRouter(), message, uint32_t(first), uint32_t(second), uint32_t(flags), data);
}
int32_t BB_DeclareMessageType(int32_t, int32_t) { return 1; }

// (user, message, a, b) as the blackboard takes them; the form with a
// message id and a trigger, which the game's own scripts use, hands the
// trigger to the game's receiver for that id. The two differ in the top
// item: four bytes or a whole trigger.
uintptr_t BB_eval_SubscribeToMessage(uint32_t* ip) {
    const SCR_ValueStack& stack = SCR_Stack;
    if (stack.count > 0 && stack.sizes[stack.count - 1] >= SCR_SizeTrigger) {
        SCR_Trigger t;
        int32_t id;
        uint8_t* p = SCR_PopValue(SCR_SizeTrigger);
        if (p == nullptr || !SCR_PopInt(id)) return scr::Under(ip);
        std::memcpy(&t, p, sizeof t);
        MDF* target = SCR_TakeTargetComponent();
        SCR_Component* owner =
            target != nullptr && target->typeKey == SCR_EngineType ? static_cast<SCR_Component*>(target) : nullptr;
        SCR_GameMessages().AddHandler(id, t, owner);
        return scr::Next(ip, 1);
    }
    int32_t user, message, a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a) || !SCR_PopInt(message) || !SCR_PopInt(user)) return scr::Under(ip);
    BB_SubscribeToMessage(user, message, a, b);
    return scr::Next(ip, 1);
}

uintptr_t BB_eval_CreateAScriptUser(uint32_t* ip) {
    MDF* instance = SCR_TakeTargetComponent();
    return SCR_PushInt(BB_CreateAScriptUser(instance)) ? scr::Next(ip, 1) : scr::Full(ip);
}
