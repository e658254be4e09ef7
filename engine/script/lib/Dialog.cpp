// Dialog contexts at work: the validity of an entry, the choice among its
// children and variants, validation and the entries valid now.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Random.h"
#include "script/vm/Trigger.h"
#include "script/vm/TriggerRun.h"
#include "script/lib/Dialog.h"
#include "script/lib/ScriptFlags.h"

namespace {

// Decides which dialog entries a context can offer now and records what was picked.
// DIAL_IsEntryValid is the shared test: DIAL_ChooseEntry applies it to the children of one entry,
// and DIAL_CollectValidEntries to the answers of the current entry or, without one, to the open
// entries. Listing children leaves the choice words alone; DIAL_ValidateEntry writes them,
// together with timers, script flags, enables and the next current entry. A choice word is a bit
// set or a last bit under the random rules and an index under DIAL_Sequence, so it has to be read
// under the flags it was written with.
constexpr uint32_t kMaxCandidates = 256;

bool Test(int32_t flag) { return SF_Test(flag) != 0; }

// Unsigned on purpose: a stored -1 becomes 0xFFFFFFFF, and the +1 of a sequence then wraps to 0,
// the first child.
uint32_t Bits(uint32_t key) { return uint32_t(DIAL_GetEntryStateBits(key)); }
// The used set of a choice word: -1 and a full set count as empty.
uint32_t Used(uint32_t key, uint32_t n) {
    // With three children the word 5 (binary 101) comes back as 5 and leaves child 1, while 7
    // comes back as 0, so a new round offers all three.
    bool exists = false;
    const DIAL_EntryState s = DIAL_GetEntryState(key, &exists);
    const uint32_t bits = uint32_t(s.bits);
    if (!exists || s.bits == -1 || bits == DIAL_FullSet(n)) return 0;
    return bits;
}
float Timer(uint32_t key) { return DIAL_GetEntryState(key).timer; }
// Replaces timer and word together. A caller that means to change the word alone has to pass back
// the timer it read.
void SetState(uint32_t key, float timer, uint32_t bits) { DIAL_SetEntryState(key, {timer, int32_t(bits)}); }

// An index from 0 to n - 1. n must not be 0, so callers leave before the draw when they have no
// candidate.
uint32_t Draw(uint32_t n) { return ENG_AdvanceRandomSeed() % n; }

// Whether child i is offered under the random rules of the flags: any
// child, one whose bit is not the last one's, one whose bit is not used.
bool Offered(uint32_t flags, uint32_t i, uint32_t bits, uint32_t used) {
    // The flags are tried in this order and the first one set decides. With bits 4,
    // DIAL_RandomNotLast refuses child 2 alone; with used 5, the unused rules refuse children 0
    // and 2. From index 32 on the bit is 0, which the unused rules never refuse.
    const uint32_t bit = DIAL_Bit(i);
    if (flags & DIAL_RandomChild) return true;
    if (flags & DIAL_RandomNotLast) return bit != bits;
    if (flags & (DIAL_RandomUnused | DIAL_RandomUnusedOnce)) return (bit & used) == 0;
    return true;
}

// -1 matches any category. Otherwise the low byte alone counts, so 0x105 asks for category 5.
bool CategoryMatches(const DIAL_Entry* e, int32_t category) {
    return category == -1 || e->category == (uint32_t(category) & 0xFF);
}

// A trigger that is not valid gives false, the same as a script that returns 0; callers ask
// HasTrigger first where the two must differ.
bool CallTrigger(SCR_Trigger* t) { return SCR_IsValidTrigger(&t->head) && SCR_TriggerCall(t, false) != 0; }
bool HasTrigger(const SCR_Trigger* t) { return SCR_IsValidTrigger(&t->head); }

// The index of child among e's children, or -1.
int32_t IndexOf(const DIAL_EntryList& l, const DIAL_Entry* child) {
    // Compares pointers, so the lists must be resolved. A child listed twice gives its first
    // index, and thus the bit of that place.
    for (uint32_t i = 0; i < l.entries.size(); ++i)
        if (l.entries[i] == child) return int32_t(i);
    return -1;
}

// The children that the rules of e's flags offer (validity tested with
// children), into out; their count.
uint32_t Candidates(DIAL_Context* c, const DIAL_Entry* e, DIAL_Entry** out, bool* exhausted) {
    const DIAL_EntryList& l = e->children;
    // Callers pass an array of kMaxCandidates, and this cut keeps the writes inside it. Files
    // store the count in one byte, so lists read from them stay below the limit.
    const uint32_t n = std::min<uint32_t>(l.Count(), kMaxCandidates);
    const uint32_t bits = Bits(e->key);
    const uint32_t used = Used(e->key, l.Count());
    if (exhausted) *exhausted = false;
    // Used turns a full set into 0, which would start a new round. DIAL_RandomUnusedOnce without
    // another random flag must end instead, so the raw word is compared here: two children and
    // word 3 mean exhausted.
    if ((e->flags & DIAL_RandomUnusedOnce) && !(e->flags & (DIAL_RandomChild | DIAL_RandomNotLast | DIAL_RandomUnused))) {
        bool exists = false;
        const DIAL_EntryState s = DIAL_GetEntryState(e->key, &exists);
        if (exists && s.bits != -1 && uint32_t(s.bits) == DIAL_FullSet(l.Count()) && exhausted) *exhausted = true;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        DIAL_Entry* child = l.At(i);
        // The bit test comes first because the validity test may run the child's condition script.
        if (child && Offered(e->flags, i, bits, used) && DIAL_IsEntryValid(c, child, true)) out[count++] = child;
    }
    return count;
}

}  // namespace

bool DIAL_Covers(const DIAL_Context* c, uint32_t txdKey) {
    if (!c) return false;
    if (c->all) return true;
    for (const DIAL_Group* g : c->files)
        if (g && g->key == txdKey) return true;
    return false;
}

namespace {

// Whether a context covers an entry of the global table: all, or one of
// its files holds an entry of that key.
bool CoversEntry(const DIAL_Context* c, uint32_t key) {
    if (c->all) return true;
    // The global table does not say here which file an entry came from, so the entry keys of each
    // covered file are searched.
    for (const DIAL_Group* g : c->files)
        if (g)
            for (const auto& [k, e] : g->entries)
                if (k == key) return true;
    return false;
}

}  // namespace

bool DIAL_IsEntryValid(DIAL_Context* c, const DIAL_Entry* ce, bool withChildren) {
    if (!c || !ce) return false;
    // The trigger call below takes a non-const trigger; the entry's own fields are not written
    // here.
    auto* e = const_cast<DIAL_Entry*>(ce);
    // Either sign blocks: DIAL_ValidateEntry stores -1 for a once-only entry and the delay for
    // others. The tolerance lets a tiny remainder count as run out.
    if (std::fabs(Timer(e->key)) > 0.001f) return false;
    // A value in the context wins over the entry's default: a stored 0 refuses even an entry with
    // DIAL_EnabledByDefault. The flag counts only when the context has no value for the key.
    if (const auto* enabled = static_cast<const int32_t*>(c->enables.Find(e->key))) {
        if (*enabled == 0) return false;
    } else if (!(e->flags & DIAL_EnabledByDefault)) {
        return false;
    }
    if (e->requiredFlag != DIAL_NoFlag && !Test(e->requiredFlag)) return false;
    if (e->forbiddenFlag != DIAL_NoFlag && Test(e->forbiddenFlag)) return false;
    // Comes after the plain tests, so the script does not run for an entry they already refuse. An
    // entry without a condition passes.
    if (HasTrigger(&e->condition) && !CallTrigger(&e->condition)) return false;
    const DIAL_EntryList& l = e->children;
    // Children are tested with withChildren false, so the check goes one level down and ends even
    // when entries name each other in a circle.
    if (l.Count() == 0 || !withChildren) return true;
    const uint32_t bits = Bits(e->key);
    const uint32_t n = l.Count();
    auto valid = [c](const DIAL_Entry* child) { return child && DIAL_IsEntryValid(c, child, false); };
    // A sequence looks at the next child alone: with three children and word 2, (2 + 1) % 3 tests
    // child 0. Any random flag takes precedence over the sequence.
    if (e->flags & DIAL_Sequence && !(e->flags & (DIAL_RandomChild | DIAL_RandomNotLast | DIAL_RandomUnused |
                                                  DIAL_RandomUnusedOnce)))
        return valid(l.At((bits + 1) % n));
    // Used-up sets are not started again here: -1 alone counts as none.
    const uint32_t used = bits == 0xFFFFFFFFu ? 0u : bits;
    for (uint32_t i = 0; i < n; ++i) {
        if (Offered(e->flags, i, bits, used) && valid(l.At(i))) return true;
    }
    // An entry that has children but can offer none of them is refused itself, so a script is not
    // led into a question without answers.
    return false;
}

int32_t DIAL_ChooseEntry(TXT*, DIAL_Context* c, const DIAL_Entry* e, int32_t category, uint32_t* out,
                         uint32_t max) {
    if (!c || !e || !out || max == 0) return 0;
    const DIAL_EntryList& l = e->children;
    const uint32_t randomFlags = DIAL_RandomChild | DIAL_RandomNotLast | DIAL_RandomUnused | DIAL_RandomUnusedOnce;
    // The random and sequence rules ignore category and give at most one key. The word stays as it
    // is until DIAL_ValidateEntry records the pick, so asking again can draw another child.
    if (e->flags & randomFlags) {
        DIAL_Entry* candidates[kMaxCandidates];
        bool exhausted = false;
        const uint32_t n = Candidates(c, e, candidates, &exhausted);
        if (exhausted || n == 0) return 0;
        out[0] = candidates[Draw(n)]->key;
        return 1;
    }
    if (e->flags & DIAL_Sequence) {
        if (l.Count() == 0) return 0;
        // A next child that is not valid ends the choice with 0; the sequence does not skip to a
        // later one.
        const DIAL_Entry* child = l.At((Bits(e->key) + 1) % l.Count());
        if (!child || !DIAL_IsEntryValid(c, child, true)) return 0;
        out[0] = child->key;
        return 1;
    }
    // Without a choice rule the matching valid children are listed in file order, up to max.
    uint32_t count = 0;
    for (uint32_t i = 0; i < l.Count() && count < max; ++i) {
        const DIAL_Entry* child = l.At(i);
        if (child && CategoryMatches(child, category) && DIAL_IsEntryValid(c, child, true)) out[count++] = child->key;
    }
    return int32_t(count);
}

bool DIAL_ValidateEntry(TXT* k, DIAL_Context* c, uint32_t itemKey, uint32_t txdKey) {
    // Also refuses a null context, which the use of c below relies on.
    if (!DIAL_Covers(c, txdKey)) return false;
    DIAL_Entry* q = DIAL_FindEntry(k, itemKey);
    if (!q || (q->flags & DIAL_NotSelectable)) return false;
    const DIAL_Entry* r = c->current != 0 ? DIAL_FindEntry(k, c->current) : nullptr;
    if (r) {
        const int32_t i = IndexOf(r->children, q);
        uint32_t mask = 0;
        if (i >= 0) {
            // Under the unused rules, used 1 and child 2 give 5. When the old set was full, Used
            // gives 0 and the new round starts with this child's bit alone.
            if (r->flags & DIAL_RandomNotLast)
                mask = DIAL_Bit(uint32_t(i));
            else if (r->flags & (DIAL_RandomUnused | DIAL_RandomUnusedOnce))
                mask = Used(r->key, r->children.Count()) | DIAL_Bit(uint32_t(i));
            else if (r->flags & DIAL_Sequence)
                mask = uint32_t(i);
        }
        DIAL_SetEntryStateBits(r->key, int32_t(mask));
    }
    // Starts the entry's wait, or closes it for good with -1, and empties its own choice word.
    SetState(q->key, (q->flags & DIAL_OnceOnly) ? -1.0f : q->delay, 0);
    // The first DIAL_NoFlag ends the list, so later slots are not looked at. Clearing comes before
    // setting: a flag in both lists ends up set.
    for (int32_t f : q->flagsToClear) {
        if (f == DIAL_NoFlag) break;
        SF_Reset(f);
    }
    for (int32_t f : q->flagsToSet) {
        if (f == DIAL_NoFlag) break;
        SF_Set(f);
    }
    // What the rest needs is taken before the action runs: its script may
    // end the context, the component or the file.
    std::vector<uint32_t> enables, disables;
    for (const DIAL_Entry* e : q->enables.entries)
        if (e) enables.push_back(e->key);
    for (const DIAL_Entry* e : q->disables.entries)
        if (e) disables.push_back(e->key);
    // A sticky parent stays current, so its answers remain on offer. Otherwise the picked entry
    // takes over, or 0 when it has no children, which sends the next listing back to the open
    // entries.
    const bool sticky = r && (r->flags & DIAL_Sticky);
    const uint32_t next = q->children.Count() != 0 ? q->key : 0;
    if (HasTrigger(&q->action)) SCR_TriggerCall(&q->action, false);
    // The action may have ended the context. The choice has still been made, hence true; from here
    // on only the copied values are used, not q or r.
    if (!DIAL_IsContext(c)) return true;
    const int32_t on = 1, off = 0;
    for (uint32_t key : enables) c->enables.Insert(key, &on);
    for (uint32_t key : disables) c->enables.Insert(key, &off);
    if (!sticky) c->current = next;
    return true;
}

int32_t DIAL_CollectValidEntries(TXT* k, DIAL_Context* c, int32_t category, uint32_t* out, uint32_t max) {
    if (!c || !out || max == 0) return 0;
    // A current key that finds no entry falls through to the open entries.
    if (c->current != 0)
        if (const DIAL_Entry* cur = DIAL_FindEntry(k, c->current)) return DIAL_ChooseEntry(k, c, cur, category, out, max);
    uint32_t count = 0;
    auto consider = [&](const DIAL_Entry* e) {
        if (count < max && e && CategoryMatches(e, category) && DIAL_IsEntryValid(c, e, true)) out[count++] = e->key;
    };
    for (uint32_t i = 0; i < DIAL_GlobalEntryCount() && count < max; ++i) {
        const auto* e = static_cast<const DIAL_Entry*>(DIAL_GlobalEntryAt(i));
        if (e && CoversEntry(c, e->key)) consider(e);
    }
    if (!k) return int32_t(count);
    // A copy, because conditions run scripts during the walk and the component's own list may
    // change under the loop. Each group is checked against the live files before use.
    const std::vector<DIAL_Group*> groups = k->dialogGroups;
    for (DIAL_Group* g : groups) {
        if (!DIAL_IsDialogFile(g) || !DIAL_Covers(c, g->key)) continue;
        const auto* f = static_cast<const DIAL_DialogFile*>(g);
        for (const DIAL_Entry* e : f->selectable) consider(e);
    }
    return int32_t(count);
}

int32_t DIAL_ListValidDialogs(TXT* k, DIAL_Context* c, int32_t category, uint32_t* out, uint32_t max) {
    if (!out || max == 0) return 0;
    // max counts pairs: two results fill out[0] to out[3] as key, file, key, file. A key without a
    // known file gets 0.
    max = std::min(max, DIAL_MaxList);
    std::vector<uint32_t> keys(max);
    const int32_t n = DIAL_CollectValidEntries(k, c, category, keys.data(), max);
    for (int32_t i = 0; i < n; ++i) {
        const auto* txd = k ? static_cast<const uint32_t*>(k->groupByKey.Find(keys[size_t(i)])) : nullptr;
        out[2 * i] = keys[size_t(i)];
        out[2 * i + 1] = txd ? *txd : 0;
    }
    return n;
}

uint32_t DIAL_ChooseVariant(const DIAL_Entry* q) {
    const DIAL_EntryList& l = q->variants;
    const uint32_t n = std::min<uint32_t>(l.Count(), kMaxCandidates);
    if (n == 0) return q->key;
    bool exists = false;
    const DIAL_EntryState s = DIAL_GetEntryState(q->key, &exists);
    const uint32_t bits = uint32_t(s.bits);
    const float timer = exists ? s.timer : 0.0f;
    uint32_t picks[kMaxCandidates];
    uint32_t count = 0;
    // picks holds the original indices, so null variants drop out without shifting the bits of the
    // others.
    if (q->flags & DIAL_VariantRandom) {
        for (uint32_t i = 0; i < n; ++i)
            if (l.At(i)) picks[count++] = i;
        if (count == 0) return q->key;
        const uint32_t j = picks[Draw(count)];
        if (!exists) SetState(q->key, 0.0f, bits);
        return l.At(j)->key;
    }
    if (q->flags & DIAL_VariantNotLast) {
        for (uint32_t i = 0; i < n; ++i)
            if (l.At(i) && DIAL_Bit(i) != bits) picks[count++] = i;
        // A single variant that was the last one: nothing to choose.
        if (count == 0) return q->key;
        const uint32_t j = picks[Draw(count)];
        // Unlike the choice among children, the variant is recorded at once, with the timer passed
        // through so that a running delay is kept.
        SetState(q->key, timer, DIAL_Bit(j));
        return l.At(j)->key;
    }
    if (q->flags & DIAL_VariantUnused) {
        const uint32_t used = Used(q->key, l.Count());
        for (uint32_t i = 0; i < n; ++i)
            if (l.At(i) && (DIAL_Bit(i) & used) == 0) picks[count++] = i;
        if (count == 0) return q->key;
        const uint32_t j = picks[Draw(count)];
        SetState(q->key, timer, used | DIAL_Bit(j));
        return l.At(j)->key;
    }
    if (q->flags & DIAL_Sequence) {
        // With three variants and word 2 this gives variant 0, and the index itself becomes the
        // new word.
        const uint32_t j = (bits + 1) % l.Count();
        const DIAL_Entry* v = l.At(j);
        if (!v) return q->key;
        SetState(q->key, timer, j);
        return v->key;
    }
    return q->key;
}

int32_t DIAL_GetEntryTextList(const TXT* k, uint32_t itemKey, uint32_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
    const DIAL_Entry* q = DIAL_FindEntry(k, itemKey);
    if (!q) return 0;
    if (!(q->flags & DIAL_TextsFromVariant)) {
        int32_t n = 0;
        // All four slots are copied, but the count stops at the first null key: a gap in slot 2
        // gives 2 even when slot 3 is filled.
        for (int i = 0; i < 4; ++i) out[i] = q->texts[i];
        while (n < 4 && q->texts[n] != DIAL_NullKey) ++n;
        return n;
    }
    const DIAL_EntryList& l = q->variants;
    if (l.Count() == 0) return 0;
    const uint32_t chosen = DIAL_ChooseVariant(q);
    int32_t j = -1;
    for (uint32_t i = 0; i < l.Count() && j < 0; ++i)
        if (l.At(i) && l.At(i)->key == chosen) j = int32_t(i);
    // DIAL_ChooseVariant gave the entry's own key, so no variant was chosen and out stays zero.
    if (j < 0) return 1;
    for (int i = 0; i < 4; ++i) out[i] = l.At(uint32_t(j))->texts[i];
    // Writes the word once more after DIAL_ChooseVariant. With two variants and used 1, the choice
    // stores 3; Used now reads that full set as 0 and the word becomes 2, so the next round does
    // not open with the variant just shown.
    uint32_t bits = 0;
    if (q->flags & DIAL_VariantNotLast)
        bits = DIAL_Bit(uint32_t(j));
    else if (q->flags & DIAL_VariantUnused)
        bits = Used(q->key, l.Count()) | DIAL_Bit(uint32_t(j));
    else if (q->flags & DIAL_Sequence)
        bits = uint32_t(j);
    DIAL_SetEntryStateBits(q->key, int32_t(bits));
    return 1;
}

void DIAL_ResetEntryChoice(TXT* k, DIAL_Context* c, uint32_t itemKey, uint32_t txdKey) {
    if (!DIAL_Covers(c, txdKey)) return;
    if (const DIAL_Entry* e = DIAL_FindEntry(k, itemKey)) DIAL_SetEntryStateBits(e->key, 0);
}
