// One frame of a script instance: exit runs and current tracks of the five
// slots, the rule passes and the selected rules' bodies, then the tasks.

#include <cstdio>

#include "core/Random.h"
#include "kernel/EngineKernel.h"
#include "kernel/Frame.h"
#include "script/vm/AIDll.h"
#include "script/vm/Component.h"
#include "script/lib/Tasks.h"
#include "script/vm/Update.h"
#include "script/vm/Vm.h"
#include "world/Object.h"

namespace {

// Kept in the group's mode word, above the low four bits that ChooseInGroup reads as the mode, so
// marking a group does not change how it chooses.
constexpr uint32_t kGroupListed = 0x10000;
// A slot asking to run again more often than this in one update is stopped:
// script code must not hold the frame forever.
constexpr int kMaxSlotReruns = 64;

// A positive timer counts down to 0, a negative one up to 0; the run is due
// when the timer is then 0 or below.
// A run that broke a bound faults the instance: no more script work for it.
bool Faulted(SCR_Component* c) {
    // SCR_UpdateInstance clears the VM's fault on each update, but the flag set here stays on the
    // component and makes later updates return at once.
    if (SCR_VMFault() != nullptr) c->faulted = 1;
    return c->faulted != 0;
}

// The clamps keep a timer from crossing zero. With dt 0.02, a timer of 0.05 goes to 0.03, 0.01 and
// 0 and is due on the third call, while -0.05 goes to -0.03 and is already due.
bool CountDown(float& timer, float dt) {
    if (timer > 0.0f) {
        timer -= dt;
        if (timer < 0.0f) timer = 0.0f;
    } else if (timer < 0.0f) {
        timer += dt;
        if (timer > 0.0f) timer = 0.0f;
    }
    return timer <= 0.0f;
}

uint32_t* CodeStart(const SCR_Function* f) { return f != nullptr && !f->code.refused ? f->code.words : nullptr; }
uint32_t* CodeStart(const SCR_Code& code) { return !code.refused ? code.words : nullptr; }
bool HasCode(const SCR_Code& code) { return !code.refused && code.words != nullptr && code.count > 0; }

// A ruleInstance of -1 marks the frame as running a track; RunCondition does the reverse, with
// trackSlot at -1.
void TrackFrame(int32_t slot, int32_t transition) {
    SCR_Frame* f = SCR_CurrentFrame();
    f->trackSlot = slot;
    f->transition = transition;
    f->ruleInstance = -1;
    f->markDepth = 0;
}

// Runs a track function from a resume position; no code runs as a plain end.
uintptr_t RunTrack(SCR_Function* function, uint32_t*& position) {
    // Refused code never runs, from whatever position was stored for it.
    if (function != nullptr && function->code.refused) return SCR_StatusContinue;
    // A native function has no code position, so a null one ends the run only when there is no
    // native either.
    if (position == nullptr && (function == nullptr || function->native == nullptr)) return SCR_StatusContinue;
    // The run gets this local copy. The stored position is not written here; UpdateSlot sets it
    // back to the start after any status but a wait.
    uint32_t* cell = position;
    // A wait inside a nested run (a call, an inline track) leaves a resume
    // position in code that is not the function's: such a track starts over,
    // for that code would run with the wrong locals.
    if (function != nullptr && function->code.words != nullptr &&
        (cell == nullptr || cell < function->code.words || cell > function->code.words + function->code.count))
        cell = function->code.words;
    int32_t native = 0;
    const uintptr_t r = SCR_RunInFrame(function, nullptr, nullptr, SCR_RunCode, &cell, &native);
    return r;
}

SCR_RuleGroup* GroupOf(const SCR_Rule* rule) {
    const SCR_RuleSet* set = rule->set;
    // An index outside the set counts as no group, like 0xFFFF, and SCR_SelectRules then selects
    // such a rule on its own.
    if (set == nullptr || rule->group == 0xFFFF || rule->group >= set->groupCount) return nullptr;
    return &set->groups[rule->group];
}

SCR_RuleInstance* InstanceOf(SCR_Component* c, const SCR_Rule* rule) {
    return rule != nullptr && rule->instanceIndex < c->ruleCount ? &c->rules[rule->instanceIndex] : nullptr;
}

// A native part counts only in native mode. SCR_EvaluateRules needs to know that a part is absent,
// because a missing Out never stops a rule and a missing In lets it start.
bool HasPart(const SCR_Rule* rule, int32_t runType) {
    const SCR_Code& code = runType == SCR_RunRuleOut ? rule->out : rule->in;
    void* native = runType == SCR_RunRuleOut ? rule->outNative : rule->inNative;
    return HasCode(code) || (SCR_NativeMode() && native != nullptr);
}

// The In or Out condition: the native's answer, or the integer the code left.
int32_t RunCondition(SCR_Component* c, uint32_t index, SCR_Rule* rule, int32_t runType) {
    SCR_Frame* f = SCR_CurrentFrame();
    f->trackSlot = -1;
    f->ruleInstance = int32_t(index);
    f->markDepth = 0;
    // Dropping whatever lies above the frame's marks makes sure that a value found there after the
    // run was left by this condition.
    SCR_Stack.count = f->countMark;
    SCR_Stack.length = f->lengthMark;
    uint32_t* cell = CodeStart(runType == SCR_RunRuleOut ? rule->out : rule->in);
    int32_t native = 0;
    const uintptr_t r = SCR_RunInFrame(nullptr, nullptr, rule, runType, &cell, &native);
    if (native != 0) return int32_t(r);
    // The 0 here is no real answer, so callers test Faulted after the condition before they go on.
    if (Faulted(c)) return 0;
    int32_t value = 0;
    if (SCR_Stack.count > f->countMark) SCR_PopInt(value);
    SCR_EndStatement();
    return value;
}

// Appends to the selection list (kept in order through the instances' links).
struct Selection {
    SCR_RuleInstance* head = nullptr;
    SCR_RuleInstance* tail = nullptr;
    void Add(SCR_RuleInstance* r) {
        // The link may still point into the previous frame's list, which would otherwise follow
        // the last rule added.
        r->link = nullptr;
        if (tail != nullptr)
            tail->link = r;
        else
            head = r;
        tail = r;
    }
};

// Picks the one active rule that the group runs this frame, or null when it has none. Mode 1 takes
// the lowest number that has not yet run in this cycle, mode 2 draws among the active rules, and
// mode 3 draws without repeats until all active ones have run. Any other mode takes the lowest
// number and stops the other active rules.
SCR_RuleInstance* ChooseInGroup(SCR_Component* c, SCR_RuleGroup* g) {
    const uint32_t mode = g->mode & 0xF;
    auto active = [&](uint32_t k) -> SCR_RuleInstance* {
        SCR_RuleInstance* r = InstanceOf(c, g->rules[k]);
        return r != nullptr && (r->flags & SCR_RuleActive) ? r : nullptr;
    };
    auto clearCycle = [&] {
        for (uint32_t k = 0; k < g->ruleCount; ++k)
            if (SCR_RuleInstance* r = InstanceOf(c, g->rules[k])) r->flags &= ~uint32_t(SCR_RuleRanInCycle);
    };
    if (mode == 1) {
        // The second attempt starts a new cycle. If active rules 1 and 2 have both run, the first
        // attempt finds none and clears the marks, and the second picks rule 1. With no active
        // rule both attempts fail.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCR_RuleInstance* best = nullptr;
            for (uint32_t k = 0; k < g->ruleCount; ++k) {
                SCR_RuleInstance* r = active(k);
                if (r == nullptr || (r->flags & SCR_RuleRanInCycle)) continue;
                if (best == nullptr) {
                    best = r;
                } else if (r->rule->number < best->rule->number) {
                    SCR_StopRule(c, best);
                    best = r;
                }
            }
            if (best != nullptr) return best;
            clearCycle();
        }
        return nullptr;
    }
    if (mode == 2 || mode == 3) {
        auto eligible = [&](uint32_t k) -> SCR_RuleInstance* {
            SCR_RuleInstance* r = active(k);
            return r != nullptr && (mode == 2 || (r->flags & SCR_RuleRanInCycle) == 0) ? r : nullptr;
        };
        uint32_t count = 0;
        for (uint32_t k = 0; k < g->ruleCount; ++k) count += eligible(k) != nullptr;
        // Only mode 3 can run dry through the cycle marks, since mode 2 ignores them.
        if (count == 0 && mode == 3) {
            clearCycle();
            for (uint32_t k = 0; k < g->ruleCount; ++k) count += eligible(k) != nullptr;
        }
        if (count == 0) return nullptr;
        // The draw counts eligible rules, not array positions. With positions 0, 2 and 3 eligible,
        // a random value of 7 gives 7 % 3 = 1, which is position 2. The count is above 0 here, as
        // the modulo needs.
        uint32_t drawn = ENG_AdvanceRandomSeed() % count;
        for (uint32_t k = 0; k < g->ruleCount; ++k)
            if (SCR_RuleInstance* r = eligible(k)) {
                if (drawn == 0) return r;
                --drawn;
            }
        return nullptr;
    }
    // Single rule: the lowest number wins, the later one on equal numbers.
    SCR_RuleInstance* best = nullptr;
    for (uint32_t k = 0; k < g->ruleCount; ++k) {
        SCR_RuleInstance* r = active(k);
        if (r != nullptr && (best == nullptr || r->rule->number <= best->rule->number)) best = r;
    }
    // Stopping needs a second pass because the winner is known only once the first has seen every
    // rule.
    for (uint32_t k = 0; k < g->ruleCount; ++k) {
        SCR_RuleInstance* r = active(k);
        if (r != nullptr && r != best) SCR_StopRule(c, r);
    }
    return best;
}

// Steps 6 and 7 of one slot; false when the whole update stops.
bool UpdateSlot(SCR_Component* c, int32_t n, float dt) {
    // Passes 0 to 63 may run code; pass 64 only reports and ends this slot. It answers true, so
    // the other slots and the rules still get their turn.
    for (int rerun = 0; rerun <= kMaxSlotReruns; ++rerun) {
        if (rerun == kMaxSlotReruns) {
            std::fprintf(stderr, "[Script] $k%08X: track slot %d asked to run again %d times in one frame, stopped\n",
                         c->resourceKey, n, kMaxSlotReruns);
            return true;
        }
        SCR_Function* prev = c->previous[n];
        if (prev != nullptr && prev != c->current[n] && (prev->flags & SCR_FunctionExitRun)) {
            TrackFrame(n, 2);
            if (CountDown(c->exitTimer[n], dt)) {
                const uintptr_t r = RunTrack(prev, c->exitResume[n]);
                if (r != SCR_StatusWait) c->exitResume[n] = CodeStart(c->previous[n]);
                if (Faulted(c) || r == SCR_StatusEndInstance) return false;
                // The continue skips the assignment to previous below, so the next pass makes the
                // same exit run again, from its start.
                if (r == SCR_StatusRunAgain) {
                    c->exitResume[n] = CodeStart(c->previous[n]);
                    continue;
                }
            }
        }
        SCR_Function* cur = c->current[n];
        // Must be taken before previous is overwritten: 1 on the first pass with a newly set
        // track, 4 on later passes with the same one.
        const int32_t transition = c->previous[n] != cur ? 1 : 4;
        c->previous[n] = cur;
        c->exitResume[n] = CodeStart(cur);
        c->exitTimer[n] = 0.0f;
        c->entered[n] = 0.0f;
        if (cur == nullptr) return true;
        TrackFrame(n, transition);
        if (!CountDown(c->timer[n], dt)) return true;
        const uintptr_t r = RunTrack(cur, c->resume[n]);
        // Reads the slot again instead of using cur, because the run may have put another track in
        // it, and the resume position must belong to that one.
        if (r != SCR_StatusWait) c->resume[n] = CodeStart(c->current[n]);
        if (Faulted(c) || r == SCR_StatusEndInstance) return false;
        if (r != SCR_StatusRunAgain) return true;
        c->resume[n] = CodeStart(c->current[n]);
    }
    return true;
}

}  // namespace

void SCR_StopRule(SCR_Component* c, SCR_RuleInstance* r) {
    (void)c;
    // Besides going inactive, the rule gets its body's start as resume position, so a body that
    // was waiting starts over at the next activation. A rule flagged SCR_RulePausedAtReinit is
    // also paused again, and SCR_EvaluateRules skips it while that lasts.
    r->flags &= ~uint32_t(SCR_RuleActive);
    r->resume = r->rule != nullptr ? CodeStart(r->rule->exec) : nullptr;
    if (r->rule != nullptr && (r->rule->flags & SCR_RulePausedAtReinit)) r->flags |= SCR_RulePaused;
}

// Works in two passes. The first, in rule order, ends active rules whose Out holds and marks
// inactive ones whose Out does not hold as candidates. The second goes backwards and activates the
// candidates whose In holds, so no In runs before all the Out conditions are done.
void SCR_EvaluateRules(SCR_Component* c) {
    const EngineKernel* k = ENG_GetKernel();
    for (uint32_t i = 0; i < c->ruleCount; ++i) {
        SCR_RuleInstance& r = c->rules[i];
        r.flags &= ~uint32_t(SCR_RuleCandidate);
        if (r.rule == nullptr) continue;
        // The mark sits in the rule set's group and outlasts the frame; if it stayed,
        // SCR_SelectRules would take the group as already listed and leave it out.
        if (SCR_RuleGroup* g = GroupOf(r.rule)) g->mode &= ~kGroupListed;
        if (r.flags & SCR_RulePaused) {
            r.flags &= ~uint32_t(SCR_RuleActive);
            r.resume = CodeStart(r.rule->exec);
            continue;
        }
        const uint16_t sector = r.rule->sectorId;
        if (sector >= 1 && sector <= 255 && k != nullptr && k->noSectorApply == 0 &&
            k->sectors[sector].owner != nullptr && k->sectors[sector].applyFlags == 0) {
            SCR_StopRule(c, &r);
            continue;
        }
        const bool hasOut = HasPart(r.rule, SCR_RunRuleOut);
        if (r.flags & SCR_RuleActive) {
            if (hasOut && RunCondition(c, i, r.rule, SCR_RunRuleOut) != 0) SCR_StopRule(c, &r);
        } else if (!hasOut || RunCondition(c, i, r.rule, SCR_RunRuleOut) == 0) {
            r.flags |= SCR_RuleCandidate;
        }
        if (Faulted(c)) return;
    }
    for (uint32_t i = c->ruleCount; i-- > 0;) {
        SCR_RuleInstance& r = c->rules[i];
        if ((r.flags & SCR_RuleCandidate) == 0) continue;
        if (!HasPart(r.rule, SCR_RunRuleIn) || RunCondition(c, i, r.rule, SCR_RunRuleIn) != 0)
            r.flags |= SCR_RuleActive;
        if (Faulted(c)) return;
    }
}

// Ungrouped active rules come first, in rule order, then at most one rule per group. Groups are
// put at the front of their list, so they come out in reverse: with rules 0 and 3 ungrouped, rule
// 1 in one group and rule 2 in another, the order is 0, 3, 2, 1.
void SCR_SelectRules(SCR_Component* c) {
    Selection selection;
    SCR_RuleGroup* listed = nullptr;
    for (uint32_t i = 0; i < c->ruleCount; ++i) {
        SCR_RuleInstance& r = c->rules[i];
        if ((r.flags & SCR_RuleActive) == 0 || r.rule == nullptr) continue;
        SCR_RuleGroup* g = GroupOf(r.rule);
        if (g == nullptr) {
            selection.Add(&r);
        } else if ((g->mode & kGroupListed) == 0) {
            g->mode |= kGroupListed;
            g->link = listed;
            listed = g;
        }
    }
    for (SCR_RuleGroup* g = listed; g != nullptr; g = g->link) {
        SCR_RuleInstance* chosen = ChooseInGroup(c, g);
        if (chosen == nullptr) continue;
        if (g->stateIndex < c->groupCount) c->groups[g->stateIndex].current = chosen->rule->number;
        selection.Add(chosen);
    }
    c->selectedRules = selection.head;
}

// The order matters: the VM is reset and the old fault cleared before any code runs, and the track
// slots run before the rules are evaluated. A fault or an SCR_StatusEndInstance at any stage
// returns at once, so the later stages, tasks included, are skipped for this frame.
void SCR_UpdateInstance(SCR_Component* c) {
    if (c == nullptr || c->model == nullptr || c->faulted || SCR_VM == nullptr) return;
    SCR_ResetVM(c);
    SCR_ClearFault();
    if (c->binding != nullptr) {
        SCR_AIDll_UpdateInstance(c->binding, ENG_FrameTime());
        const OBJ* owner = c->OwnerObject();
        // Tested after the native update, so a bound component with a dying owner still gets that
        // call but no script work. World-level components are not tested.
        if ((c->flags & MDF_WorldLevel) == 0 && owner != nullptr && (owner->status & OBJ_S_Dying)) return;
    }
    SCR_CommitPendingData(c);
    const float dt = ENG_FrameTime();
    for (int32_t n = 0; n < int32_t(SCR_TrackSlots); ++n)
        if (!UpdateSlot(c, n, dt)) return;
    SCR_EvaluateRules(c);
    if (Faulted(c)) return;
    SCR_SelectRules(c);
    for (SCR_RuleInstance* r = c->selectedRules; r != nullptr; r = r->link) {
        SCR_Frame* f = SCR_CurrentFrame();
        f->trackSlot = -1;
        f->ruleInstance = int32_t(r->index);
        f->markDepth = 0;
        // Set before the timer test, so a selected rule counts as run in its cycle even on a frame
        // when its timer holds it back.
        r->flags |= SCR_RuleRanInCycle;
        if (r->timer > 0.0f) {
            r->timer -= dt;
            if (r->timer < 0.0f) r->timer = 0.0f;
        }
        if (r->timer > 0.0f) continue;
        uint32_t* cell = r->resume;
        // A null position is allowed only for a native body in native mode.
        if (r->rule->exec.refused || (cell == nullptr && !(SCR_NativeMode() && r->rule->execNative != nullptr))) continue;
        int32_t native = 0;
        const uintptr_t result = SCR_RunInFrame(nullptr, nullptr, r->rule, SCR_RunRuleExec, &cell, &native);
        // After a wait the stored position is kept for the next frame; any other status makes the
        // body start from the top.
        if (result != SCR_StatusWait) r->resume = CodeStart(r->rule->exec);
        if (Faulted(c) || result == SCR_StatusEndInstance) return;
    }
    SCR_UpdateTasks(c);
}
