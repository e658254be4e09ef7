#pragma once
// Natives of the blackboard functions: script users of the message router
// (the script side of the game's blackboard), by their user ids.

#include <cstdint>

#include "script/vm/ScriptTypes.h"

// The user id of a new script user for the instance, -1 without a router.
int32_t BB_CreateAScriptUser(void* instance);
// 1 when a user of that id was deleted.
int32_t BB_DeleteAScriptUser(int32_t user);
void BB_SubscribeToMessage(int32_t user, int32_t message, int32_t a, int32_t b);
void BB_UnsubscribeToMessage(int32_t user, int32_t message, int32_t a, int32_t b);
int32_t BB_WriteMessage(int32_t user, int32_t message, int32_t first, int32_t second, int32_t flags,
                        const SCR_Stock* data);
int32_t BB_WriteScriptMessage(int32_t message, int32_t first, int32_t second, int32_t flags, const SCR_Stock* data);
int32_t BB_DeclareMessageType(int32_t, int32_t);
