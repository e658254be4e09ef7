#pragma once
// What the core libraries keep per process and per script component: set
// up and taken down with the script system and with a component's
// instance data.

struct SCR_Component;
struct SCR_AIDll_Binding;

void SCR_ScriptLibsInit();
void SCR_ScriptLibsShutdown();
// A reset of the script system: the script flags cleared, the photo store
// and the screen strings emptied.
void SCR_ScriptLibsReset();
// Reinit: the component's tasks are emptied and its native binding bound.
void SCR_ScriptLibsReinit(SCR_Component* component);
// Instance data freed: the binding unbound and deleted, the component's
// subscriptions, message handlers and tasks removed.
void SCR_ScriptLibsFree(SCR_Component* component);
// Binds the component to the native library and class of its head model.
void SCR_AIDll_Bind(SCR_AIDll_Binding* binding, SCR_Component* component);
