/*
 * Finds named datasets on a script component's model chain and reads typed fields from them. The
 * natives take C strings and the script adapters pop their arguments from the value stack, but
 * both end in the same helpers: ReadWord for four-byte values and ReadVector for vectors. These
 * look for the field in the given dataset, then in its parents, which are found again by name
 * through the component. The adapters take the call target before popping anything, drop a dataset
 * that is not the target's own, and write an error flag of 0 or 1 into the script's variable.
 */
#include "script/lib/DataSetLib.h"

#include <cstdio>
#include <cstring>

#include "core/Ptr32.h"
#include "script/vm/Component.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Resources.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/lib/ScriptText.h"

using scr::Full;
using scr::Under;

namespace {

uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }

// Model chains are short; the bound only stops a chain that loops.
constexpr uint32_t kMaxChain = 64;

// A name as a script gives it: bounded, or a native's terminated text.
struct Name {
    const char* text = nullptr;
    size_t length = 0;
};
Name NameOf(const char* text) { return Name{text, text ? std::strlen(text) : 0}; }
Name NameOf(const SCR_NarrowText& t) { return Name{t.text, SCR_TextLength(t)}; }

// The lengths are compared first, so a prefix does not match ("Arm" against "Armor") and the
// script's text needs no terminator. A null on either side matches nothing, which is how a dataset
// without a parent name ends the walk.
bool Same(const char* stored, const Name& n) {
    return stored != nullptr && n.text != nullptr && std::strlen(stored) == n.length &&
           std::memcmp(stored, n.text, n.length) == 0;
}

// Visits the component's own model first and then its bases, and stops as soon as f returns true.
// The result tells whether f stopped it.
template <typename F>
bool ForEachDataSet(const SCR_Component* c, F&& f) {
    if (c == nullptr) return false;
    uint32_t depth = 0;
    for (const SCR_Model* m = c->model; m != nullptr && depth < kMaxChain; m = m->base, ++depth)
        for (uint32_t g = 0; g < m->structSetCount; ++g) {
            const SCR_StructSet* set = m->structSets[g];
            if (set == nullptr) continue;
            for (uint32_t i = 0; i < set->count; ++i)
                if (f(&set->entries[i])) return true;
        }
    return false;
}

// The first match in that order wins, so a dataset in a derived model hides one of the same name
// in its base.
const SCR_StructEntry* Find(const SCR_Component* c, const Name& name) {
    if (name.text == nullptr) return nullptr;
    const SCR_StructEntry* found = nullptr;
    ForEachDataSet(c, [&](const SCR_StructEntry* e) {
        if (!Same(e->name, name)) return false;
        found = e;
        return true;
    });
    return found;
}

void LogCycle(const SCR_StructEntry* d) {
    // The counter is shared by all datasets: eight messages in total, not eight for each one.
    static uint32_t logged = 0;
    if (logged++ < 8)
        std::fprintf(stderr, "[Script] dataset %s: more than %u parents, the search stops\n",
                     d && d->name ? d->name : "?", SCR_DataSetMaxParents);
}

const SCR_VarElement* Field(const SCR_StructEntry* d, const Name& field) {
    const SCR_VarLayout* l = d->layout;
    // A dataset without a layout counts as not having the field, so the read moves on to its
    // parent.
    if (l == nullptr) return nullptr;
    for (uint32_t i = 0; i < l->count; ++i)
        if (Same(l->elements[i].name, field)) return &l->elements[i];
    return nullptr;
}

// The bytes [index * 4, index * 4 + n) of a field, or null when they leave
// the field or the layout's data.
const uint8_t* Element(const SCR_StructEntry* d, const SCR_VarElement* e, int32_t index, uint32_t n) {
    const SCR_VarLayout* l = d->layout;
    // An offset below the base is turned away here, because the unsigned subtraction further down
    // would wrap to a huge position.
    if (index < 0 || l->initData == nullptr || e->offset < l->baseOffset) return nullptr;
    // The index counts four-byte steps even for vectors, so the second vector of a field is at
    // index 3: bytes 12 to 24, which needs a field of at least 24 bytes. The 64-bit sums keep a
    // large index from wrapping past the two checks.
    const uint64_t at = uint64_t(index) * 4;
    if (at + n > e->size) return nullptr;
    const uint64_t from = uint64_t(e->offset - l->baseOffset) + at;
    if (from + n > l->byteSize) return nullptr;
    return l->initData + from;
}

// The float, int and curve reads: the first dataset along the parents that
// has the field decides, right or wrong.
uint32_t ReadWord(SCR_Component* c, const SCR_StructEntry* d, const Name& field, int32_t index, int32_t* error,
                  uint32_t type) {
    // Failure is assumed up front, so each early return already reports it and only the successful
    // read clears it. The returned 0 alone would not tell a failed read from a stored zero.
    if (error) *error = 1;
    for (uint32_t hops = 0; d != nullptr; ++hops) {
        // Hop 0 is the dataset itself, so it and 32 parents are searched before the walk gives up.
        if (hops > SCR_DataSetMaxParents) {
            LogCycle(d);
            return 0;
        }
        if (const SCR_VarElement* e = Field(d, field)) {
            const uint8_t* p = e->typeId == type ? Element(d, e, index, 4) : nullptr;
            if (p == nullptr) return 0;
            if (error) *error = 0;
            return scr::U32(p);
        }
        // The parent is searched from the component's own model again, not from the model that
        // holds d, so a derived model can replace a parent by reusing its name. With a null
        // component nothing is found and the walk ends after the first dataset.
        d = Find(c, NameOf(d->secondName));
    }
    return 0;
}

// The vector read goes on to the parent after a mismatch too.
mth::Vector3 ReadVector(SCR_Component* c, const SCR_StructEntry* d, const Name& field, int32_t index,
                        int32_t* error) {
    if (error) *error = 1;
    for (uint32_t hops = 0; d != nullptr; ++hops) {
        if (hops > SCR_DataSetMaxParents) {
            LogCycle(d);
            break;
        }
        if (const SCR_VarElement* e = Field(d, field)) {
            // A wrong type or an index out of bounds leaves p null and falls through to the
            // parent, where ReadWord would have returned 0.
            if (const uint8_t* p = e->typeId == SCR_DataSetTypeVector ? Element(d, e, index, 12) : nullptr) {
                mth::Vector3 v;
                std::memcpy(&v, p, 12);
                if (error) *error = 0;
                return v;
            }
        }
        d = Find(c, NameOf(d->secondName));
    }
    return {};
}

SCR_Component* Target() {
    MDF* m = SCR_TakeTargetComponent();
    // The type key is checked before the cast, so a component of another type becomes null.
    // Lookups on a null target then find nothing instead of failing the script.
    return m != nullptr && m->typeKey == SCR_EngineType ? static_cast<SCR_Component*>(m) : nullptr;
}

// The arguments of a field read, last first: the error variable, the
// index, the field name, the dataset (checked against the target's own).
struct FieldArgs {
    SCR_Component* target;
    // Null when the script's dataset is not one of the target's; the read then ends at once with a
    // zero value and error 1.
    const SCR_StructEntry* d;
    SCR_NarrowText field;
    int32_t index;
    // Storage of the script's own error variable, written after the read.
    uint8_t* error;
};
bool PopFieldArgs(FieldArgs& a) {
    a.target = Target();
    uint32_t field, dataset;
    a.error = SCR_PopValue(4);
    if (a.error == nullptr || !SCR_PopInt(a.index) || !SCR_PopWord(field) || !SCR_PopWord(dataset)) return false;
    a.field = SCR_ResolveText(field);
    const auto* d = PTR32_Decode<const SCR_StructEntry>(dataset);
    // The decoded pointer is compared with the target's datasets before anything reads through it.
    a.d = SCR_DataSetBelongsTo(a.target, d) ? d : nullptr;
    return true;
}
void SetError(uint8_t* storage, int32_t error) { scr::Put(storage, error); }

// Float, int and curve values are all one word, pushed with their bits unchanged; the type
// argument only decides which fields are accepted.
uintptr_t EvalWord(uint32_t* ip, uint32_t type) {
    FieldArgs a;
    if (!PopFieldArgs(a)) return Under(ip);
    int32_t error = 1;
    const uint32_t v = ReadWord(a.target, a.d, NameOf(a.field), a.index, &error, type);
    SetError(a.error, error);
    return SCR_PushWord(v) ? Done(ip) : Full(ip);
}

}  // namespace

bool SCR_DataSetBelongsTo(const SCR_Component* c, const SCR_StructEntry* d) {
    return d != nullptr && ForEachDataSet(c, [d](const SCR_StructEntry* e) { return e == d; });
}

const SCR_StructEntry* SCR_DataSetIdGet(SCR_Component* target, const char* name) {
    return Find(target, NameOf(name));
}

float SCR_DataSetFloatGet(SCR_Component* c, const SCR_StructEntry* d, const char* field, int32_t index,
                          int32_t* error) {
    const uint32_t w = ReadWord(c, d, NameOf(field), index, error, SCR_DataSetTypeFloat);
    float f;
    // Copies the bits; a plain conversion would turn the word 0x3F800000 into 1065353216.0 instead
    // of 1.0.
    std::memcpy(&f, &w, 4);
    return f;
}

int32_t SCR_DataSetIntGet(SCR_Component* c, const SCR_StructEntry* d, const char* field, int32_t index,
                          int32_t* error) {
    return int32_t(ReadWord(c, d, NameOf(field), index, error, SCR_DataSetTypeInt));
}

int32_t SCR_DataSetCurveGet(SCR_Component* c, const SCR_StructEntry* d, const char* field, int32_t index,
                            int32_t* error) {
    return int32_t(ReadWord(c, d, NameOf(field), index, error, SCR_DataSetTypeCurve));
}

void SCR_DataSetVectorGet(SCR_Component* c, const SCR_StructEntry* d, const char* field, int32_t index,
                          int32_t* error, mth::Vector3* out) {
    const mth::Vector3 v = ReadVector(c, d, NameOf(field), index, error);
    // The output is written on failure too, so a caller has to look at the error flag and not at
    // whether the vector changed.
    if (out) *out = v;
}

uintptr_t SCR_eval_DataSetIdGet(uint32_t* ip) {
    SCR_Component* c = Target();
    uint32_t word;
    if (!SCR_PopWord(word)) return Under(ip);
    const SCR_StructEntry* d = Find(c, NameOf(SCR_ResolveText(word)));
    return SCR_PushWord(PTR32_Encode(d, "dataset")) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_DataSetFloatGet(uint32_t* ip) { return EvalWord(ip, SCR_DataSetTypeFloat); }
uintptr_t SCR_eval_DataSetIntGet(uint32_t* ip) { return EvalWord(ip, SCR_DataSetTypeInt); }
uintptr_t SCR_eval_DataSetCurveGet(uint32_t* ip) { return EvalWord(ip, SCR_DataSetTypeCurve); }
uintptr_t SCR_eval_DataSetVectorGet(uint32_t* ip) {
    FieldArgs a;
    if (!PopFieldArgs(a)) return Under(ip);
    int32_t error = 1;
    const mth::Vector3 v = ReadVector(a.target, a.d, NameOf(a.field), a.index, &error);
    SetError(a.error, error);
    return scr::Pushed(ip, scr::Push(v));
}
uintptr_t SCR_eval_DataSetNameGet(uint32_t* ip) {
    // The name's 64 characters, as a handle: a text read never leaves them.
    const SCR_ValueStack& s = SCR_Stack;
    // The size is taken from the top entry because the handle must cover the whole value. An empty
    // stack gives 0 and so ends in Under like a value that is too short.
    const uint32_t size = s.count ? s.sizes[s.count - 1] : 0;
    uint8_t* ref = size >= 64 ? SCR_PopValue(size) : nullptr;
    if (ref == nullptr) return Under(ip);
    const uint32_t handle = SCR_MakeMemoryHandle(ref, size);
    if (handle == 0) return SCR_Fault(ip, "memory handles exhausted");
    return SCR_PushWord(handle) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_DataSetIsValid(uint32_t* ip) {
    const uint8_t* ref = SCR_PopValue(64);
    if (ref == nullptr) return Under(ip);
    // Just the first character is examined: a dataset is valid when its name is not empty.
    return SCR_PushInt(ref[0] != 0 ? 1 : 0) ? Done(ip) : Full(ip);
}
