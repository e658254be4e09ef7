#pragma once
// What the track lists' events need of the script machine: its linker, the
// trigger readers and the run of a script-code event.

#include <cstdint>

struct ANI_EventContext;

// Hands the track lists' events the linker and the trigger readers.
void SCR_RegisterAnimEventServices();
// Where an event's linked code block (word 0 its count) begins to run:
// past an object prefix ("the target", 4) or an object and component
// prefix (7), else at word 1.
uint32_t SCR_EventCodeStart(const uint32_t* block);
// The handler of script-code events: runs the code on the entry's target
// (and, with the component prefix, its second object), the machine's
// frames, context, stack height and fault put back afterwards.
void SCR_EventCodeRun(const ANI_EventContext& context);
