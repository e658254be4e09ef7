/*
 * Ties the script libraries' shared stores to the life of the script system, and their
 * per-component data to the life of a script component. Init hands the native binding layer three
 * accessors, through which it can reach a component's binding and its initial and current data
 * areas. Reinit creates a component's binding when it has none, and Free deletes it.
 */
#include "script/vm/ScriptLibs.h"

#include "script/lib/PathGraphLib.h"

#include "script/vm/AIDll.h"
#include "script/vm/ComLinks.h"
#include "script/vm/Component.h"
#include "script/vm/MessageReceiver.h"
#include "script/vm/Messages.h"
#include "script/vm/Photo.h"
#include "script/lib/Tasks.h"
#include "script/lib/ScriptFlags.h"
#include "script/lib/ControlLib.h"
#include "render/strings/StringModule.h"

namespace {
SCR_AIDll_Binding* BindingOf(void* c) { return static_cast<SCR_Component*>(c)->binding; }
void* InitialOf(void* c) { return static_cast<SCR_Component*>(c)->initArea; }
void* CurrentOf(void* c) { return static_cast<SCR_Component*>(c)->currentArea; }
}  // namespace

void SCR_ScriptLibsInit() {
    PHOTO_CreateStore();
    SF_CreateFlags();
    str::STR_Init();
    SCR_ComClearChannels();
    SCR_MainActorsReset();
    SCR_AIDll_SetComponentAccess({&BindingOf, &InitialOf, &CurrentOf});
}

void SCR_ScriptLibsShutdown() {
    SCR_ComResetChannels();
    SCR_MainActorsReset();
    SCR_GameMessages().Clear();
    PHOTO_DestroyStore();
    SF_FreeFlags();
    str::STR_Shutdown();
}

void SCR_ScriptLibsReset() {
    SF_ClearFlags();
    PHOTO_ResetStore();
    str::STR_Reset();
}

void SCR_AIDll_Bind(SCR_AIDll_Binding* binding, SCR_Component* component) {
    // A null component, or one without a model, still reaches the bind, with both names null.
    const SCR_Model* head = component != nullptr ? component->model : nullptr;
    SCR_AIDll_BindNamed(binding, component, head != nullptr ? head->libraryName : nullptr,
                        head != nullptr ? head->className : nullptr);
}

void SCR_ScriptLibsReinit(SCR_Component* c) {
    SCR_ClearTasks(c);
    if (c == SCR_Universe()) return;
    // The binding record is kept from one reinit to the next, so a later reinit binds the same
    // record again.
    if (c->binding == nullptr) c->binding = new SCR_AIDll_Binding;
    SCR_AIDll_Bind(c->binding, c);
}

void SCR_ScriptLibsFree(SCR_Component* c) {
    if (c->binding != nullptr) {
        // Both calls need the record, so they come before the delete.
        SCR_AIDll_Unbind(c->binding);
        SCR_AIDll_DestroyInstance(c->binding);
        delete c->binding;
        c->binding = nullptr;
    }
    SCR_RemoveSubscriptionsOf(SCR_GetMessageRouter(), c);
    SCR_GameMessages().RemoveHandlersOf(c);
    SCR_RemoveScriptHooksOf(c);
    SCR_ClearTasks(c);
    PPF_Free(c);
}
