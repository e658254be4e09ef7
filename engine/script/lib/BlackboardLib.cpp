// BB_: script users post messages on the game's blackboard through the
// message router and stop receiving them.

#include "script/lib/BlackboardLib.h"

#include <cstring>

#include "script/Keywords.h"
#include "script/KeywordsInternal.h"
#include "script/Messages.h"
#include "script/Vm.h"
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

namespace {
using scr::Next;
using scr::Under;

bool PopStock(SCR_Stock& out) {
    uint8_t* p = SCR_PopValue(SCR_SizeStock);
    if (p == nullptr) return false;
    std::memcpy(&out, p, SCR_SizeStock);
    return true;
}
}  // namespace

uintptr_t BB_eval_CreateAScriptUser(uint32_t* ip) {
    MDF* instance = SCR_TakeTargetComponent();
    return SCR_PushInt(BB_CreateAScriptUser(instance)) ? Next(ip, 1) : scr::Full(ip);
}
uintptr_t BB_eval_DeleteAScriptUser(uint32_t* ip) {
    int32_t user;
    if (!SCR_PopInt(user)) return Under(ip);
    BB_DeleteAScriptUser(user);
    return Next(ip, 1);
}
uintptr_t BB_eval_UnsubscribeToMessage(uint32_t* ip) {
    int32_t user, message, a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a) || !SCR_PopInt(message) || !SCR_PopInt(user)) return Under(ip);
    BB_UnsubscribeToMessage(user, message, a, b);
    return Next(ip, 1);
}
uintptr_t BB_eval_WriteMessage(uint32_t* ip) {
    SCR_Stock data;
    int32_t user, message, first, second, flags;
    if (!PopStock(data) || !SCR_PopInt(flags) || !SCR_PopInt(second) || !SCR_PopInt(first) ||
        !SCR_PopInt(message) || !SCR_PopInt(user))
        return Under(ip);
    BB_WriteMessage(user, message, first, second, flags, &data);
    return Next(ip, 1);
}
uintptr_t BB_eval_WriteScriptMessage(uint32_t* ip) {
    SCR_Stock data;
    int32_t message, first, second, flags;
    if (!PopStock(data) || !SCR_PopInt(flags) || !SCR_PopInt(second) || !SCR_PopInt(first) || !SCR_PopInt(message))
        return Under(ip);
    BB_WriteScriptMessage(message, first, second, flags, &data);
    return Next(ip, 1);
}
