#pragma once
// The rule passes of an instance update (SCR_UpdateInstance, Component.h,
// runs them after the track slots).

struct SCR_Component;
struct SCR_RuleInstance;

// Clears active, rewinds to the Exec code, and pauses a rule marked to be
// paused at every stop.
void SCR_StopRule(SCR_Component* component, SCR_RuleInstance* rule);
// Out conditions of the active and the inactive rules, then In conditions
// of the candidates (the most recent first).
void SCR_EvaluateRules(SCR_Component* component);
// The selection list: rules without a group, then one rule per listed group
// chosen by the group's mode.
void SCR_SelectRules(SCR_Component* component);
