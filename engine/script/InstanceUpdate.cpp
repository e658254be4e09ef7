// One frame of a script instance: each track slot runs from its resume
// position until it waits, ends or returns.

#include <algorithm>

#include "kernel/Frame.h"
#include "script/Component.h"
#include "script/Vm.h"
#include "world/WorldLog.h"

namespace {

// Runs one slot; false when the instance is done for this frame.
bool RunSlot(SCR_Component* c, uint32_t slot, float dt) {
    SCR_Function* f = c->current[slot];
    if (!f || f->code.refused || !f->code.words) return true;
    float& t = c->timer[slot];
    if (t > 0.0f) {
        t -= dt;
        if (t > 0.0f) return true;
        t = 0.0f;
    } else if (t < 0.0f) {
        t = std::min(0.0f, t + dt);
    }
    for (int again = 0; again < 2; ++again) {
        SCR_Frame* frame = SCR_CurrentFrame();
        frame->trackSlot = static_cast<int32_t>(slot);
        frame->ruleInstance = -1;
        frame->transition = 4;
        // A wait inside a nested run (a call, an inline track) leaves the
        // resume position in code that is not the slot's: such a track
        // starts over, for that code would run with the wrong locals.
        uint32_t* code = c->resume[slot];
        if (!code || code < f->code.words || code > f->code.words + f->code.count) code = f->code.words;
        int32_t native = 0;
        const uintptr_t r = SCR_RunInFrame(f, nullptr, nullptr, 0, &code, &native);
        SCR_EndStatement();
        if (SCR_VMFault()) {
            c->faulted = 1;
            return false;
        }
        if (r == SCR_StatusWait) return true;
        // The track starts over next frame.
        c->resume[slot] = f->code.words;
        if (r == SCR_StatusEndInstance) return false;
        if (r == SCR_StatusEndTrack) {
            c->current[slot] = nullptr;
            return true;
        }
        if (r != SCR_StatusRunAgain) return true;
    }
    return true;
}

}  // namespace

void SCR_UpdateInstance(SCR_Component* c) {
    if (!c || !c->model || c->faulted || !SCR_VM) return;
    SCR_ResetVM(c);
    SCR_ClearFault();
    const float dt = ENG_FrameTime();
    for (uint32_t s = 0; s < SCR_TrackSlots; ++s)
        if (!RunSlot(c, s, dt)) break;
}
