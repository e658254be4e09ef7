// Variable access (locals, block variables, component variables, fields,
// array elements) and the target prefixes.
//
// Indices, element numbers, offsets and sizes come from script code: each is
// checked against the storage it addresses, and a by-reference local holds
// a memory handle, never a raw address.

#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"
#include "world/World.h"
#include "world/WorldLog.h"

using namespace scr;

namespace {

// What a name-bound access that finds nothing yields: zeroed scratch.
alignas(16) uint8_t g_none[256];

// The buffer is cleared on each call because a script can write through the reference it was
// given; without that, a later miss would read the earlier write instead of zero. All misses share
// the buffer, so a new one also clears what an older reference on the stack shows.
uint8_t* NoneValue(uint32_t n) {
    std::memset(g_none, 0, sizeof g_none);
    return n <= sizeof g_none ? g_none : nullptr;
}

// Pops `dims` indices (the last on top) and answers the element number, or
// -1 when an index is outside its dimension.
int64_t PopIndices(uint32_t dims, const uint32_t* extents) {
    // Three slots bound `dims`: the keyword forms in this document pass at most 3.
    int32_t idx[3] = {0, 0, 0};
    // Counting down puts the top of the stack into the last dimension. The indices are all popped
    // before the first is checked, and -2 is kept apart from -1 so that IndexFault can tell a
    // short stack from an index out of range.
    for (uint32_t i = dims; i-- > 0;)
        if (!SCR_PopInt(idx[i])) return -2;
    // Row-major order, the last index moving fastest: extents {3, 4} with indices 1 and 2 give 0 *
    // 3 + 1 = 1, then 1 * 4 + 2 = 6. As each index is below its extent, the result stays below the
    // product of the extents.
    int64_t pos = 0;
    for (uint32_t i = 0; i < dims; ++i) {
        if (idx[i] < 0 || static_cast<uint32_t>(idx[i]) >= extents[i]) return -1;
        pos = pos * extents[i] + idx[i];
    }
    return pos;
}

uintptr_t IndexFault(uint32_t* ip, int64_t pos) {
    return pos == -2 ? Under(ip) : SCR_Fault(ip, "array index out of range");
}

// Size of one element of an array variable; 0 when the dimensions do not
// divide the size.
// Dimensions whose product passes the size describe no array (the product
// is then also kept from overflowing).
uint32_t ElementSize(uint32_t size, uint32_t dims, const uint32_t* extents) {
    // 48 bytes with extents {3, 4} make n = 12 and elements of 4 bytes; 50 bytes would leave a
    // remainder and answer 0. A zero extent makes n zero, which must be caught before the modulo
    // divides by it. Before each multiplication n is at most `size`, so a 32-bit factor cannot
    // overflow the 64 bits.
    uint64_t n = 1;
    for (uint32_t i = 0; i < dims && n <= size; ++i) n *= extents[i];
    if (n == 0 || n > size || size % n != 0) return 0;
    return static_cast<uint32_t>(size / n);
}

// Element `index` of the running frame's locals, with its storage checked
// against the frame's locals.
const SCR_VarElement* LocalElement(uint32_t index, uint8_t** storage) {
    // Null means that the frame has no layout, the index is past it or the storage passes the
    // frame's locals; *storage is then left as it was. For a by-reference element *storage is the
    // place of the handle, so a caller has to resolve it before touching the value.
    const SCR_Frame* f = SCR_CurrentFrame();
    const SCR_VarLayout* l = FrameLocals(f);
    if (!l || index >= l->count) return nullptr;
    const SCR_VarElement& e = l->elements[index];
    const bool byRef = (e.flags & (SCR_VarByRef | SCR_VarByRefArray)) != 0;
    // A by-reference local occupies only its 4-byte handle in the frame, while e.size describes
    // what the handle leads to. The sum is taken in 64 bits so that a large offset cannot wrap
    // past the check.
    const uint64_t need = byRef ? 4 : e.size;
    // The frame's locals lie inside the block (checked when its code started).
    if (uint64_t(e.offset) + need > f->localsSize) return nullptr;
    *storage = SCR_Locals + f->localsOffset + e.offset;
    return &e;
}

// For an array held in the frame, e->size is the size of the whole array and is divided by its
// dimensions; for a by-reference array it is the size of one element.
uintptr_t LocalArray(uint32_t* ip, uint32_t dims) {
    uint8_t* storage = nullptr;
    const SCR_VarElement* e = LocalElement(ip[1], &storage);
    if (!e) return SCR_Fault(ip, "local variable outside the frame's locals");
    if (dims == 1 && (e->flags & SCR_VarByRefArray)) {
        // The storage holds a handle to the caller's elements.
        int32_t i;
        if (!SCR_PopInt(i)) return Under(ip);
        // No extent is known here, so the region behind the handle is the bound: with 4-byte
        // elements, index 3 asks for bytes 12 to 15 and needs a region of at least 16. A negative
        // index becomes a negative offset, which the resolver refuses.
        uint8_t* p = SCR_ResolveMemoryHandle(U32(storage), int64_t(i) * e->size, e->size);
        if (!p) return SCR_Fault(ip, "array index out of range");
        if (!SCR_PushRef(p, e->size)) return Full(ip);
        return Next(ip, 2);
    }
    // The element size is settled before the indices are popped, since PopIndices relies on
    // extents whose product fits the variable. The element then ends inside it: with 48 bytes and
    // 12 elements, the last starts at 11 * 4 = 44.
    const uint32_t es = ElementSize(e->size, dims, e->dims);
    if (es == 0) return SCR_Fault(ip, "array variable without dimensions");
    const int64_t pos = PopIndices(dims, e->dims);
    if (pos < 0) return IndexFault(ip, pos);
    if (!SCR_PushRef(storage + pos * es, es)) return Full(ip);
    return Next(ip, 2);
}

// The block data of the running procedure: its address and layout.
uint8_t* BlockData(const SCR_VarLayout** layout) {
    // *layout is written only when the frame has a procedure with a block, a layout and current
    // block data. The entry at blockPosition may itself be null, so the caller tests the returned
    // address.
    const SCR_Frame* f = SCR_CurrentFrame();
    if (!f->procedure || !f->procedure->block || !f->variablePair) return nullptr;
    const SCR_VarLayout* l = f->procedure->block->vars;
    if (!l || !f->variablePair->current) return nullptr;
    *layout = l;
    return f->variablePair->current[f->blockPosition];
}

uintptr_t BlockVar(uint32_t* ip, uint32_t dims) {
    const SCR_VarLayout* l = nullptr;
    uint8_t* data = BlockData(&l);
    // The address has to be tested first: when BlockData gives up early, `l` is still null and
    // must not be read.
    if (!data || ip[1] >= l->count) return SCR_Fault(ip, "block variable outside the block");
    const SCR_VarElement& e = l->elements[ip[1]];
    if (uint64_t(e.offset) + e.size > l->byteSize) return SCR_Fault(ip, "block variable outside the block");
    // Without dimensions the reference covers the whole variable; with them, `es` and `pos` narrow
    // it to one element.
    uint32_t es = e.size;
    int64_t pos = 0;
    if (dims) {
        es = ElementSize(e.size, dims, e.dims);
        if (es == 0) return SCR_Fault(ip, "array variable without dimensions");
        pos = PopIndices(dims, e.dims);
        if (pos < 0) return IndexFault(ip, pos);
    }
    if (!SCR_PushRef(data + e.offset + pos * es, es)) return Full(ip);
    return Next(ip, 2);
}

// The target of a component-variable access, which must be a script
// component with variables.
SCR_Component* VariableTarget(uint32_t* ip, uintptr_t* fault) {
    // The return value is the component, so the status of a failure travels through *fault, which
    // is written only when null is returned. Callers must return that status at once, as the run
    // has been marked faulted by then.
    MDF* t = TakeTarget();
    if (!t || !IsScriptComponent(t) || !static_cast<SCR_Component*>(t)->currentArea) {
        *fault = SCR_Fault(ip, "component variable of no script instance");
        return nullptr;
    }
    return static_cast<SCR_Component*>(t);
}

uintptr_t GlobalVar(uint32_t* ip, uint32_t dims) {
    uintptr_t fault = 0;
    SCR_Component* c = VariableTarget(ip, &fault);
    if (!c) return fault;
    // The instruction carries its own layout: offset in ip[1], size of the whole variable in
    // ip[2], then one extent per dimension from ip[3]. That is why the next instruction lies 3 +
    // dims words on, and why the range is checked against the area of the component at hand.
    const uint32_t offset = ip[1], size = ip[2];
    if (uint64_t(offset) + size > c->areaSize) return SCR_Fault(ip, "component variable outside the area");
    uint32_t es = size;
    int64_t pos = 0;
    if (dims) {
        es = ElementSize(size, dims, ip + 3);
        if (es == 0) return SCR_Fault(ip, "array variable without dimensions");
        pos = PopIndices(dims, ip + 3);
        if (pos < 0) return IndexFault(ip, pos);
    }
    if (!SCR_PushRef(c->currentArea + offset + pos * es, es)) return Full(ip);
    return Next(ip, 3 + dims);
}

// Access by name: ip[1] caches the element found, the low half of ip[2] counts the words of the
// name, and the name starts at ip[3]. The extents come from the element, not from the code, so the
// instruction's length does not depend on `dims`.
uintptr_t GlobalVarEX(uint32_t* ip, uint32_t dims) {
    uintptr_t fault = 0;
    SCR_Component* c = VariableTarget(ip, &fault);
    // The name's word count as the length walk took it (the low half).
    const uint32_t n = ip[2] & 0xFFFF;
    const uintptr_t next = Next(ip, 3 + n);
    if (!c) return fault;
    const SCR_VarElement* e = nullptr;
    // All bits set means that no element is cached yet. A hit is written into the code itself, so
    // later runs of this instruction skip the search; a miss leaves the mark, and the name is
    // searched again next time.
    if (ip[1] == 0xFFFFFFFFu) {
        const char* name = reinterpret_cast<const char*>(ip + 3);
        SCR_VarElement* found = SCR_FindVariable(c, name);
        if (found) {
            ip[1] = PTR32_Encode(found, "script element cache");
            e = found;
        }
    } else {
        e = PTR32_Decode<const SCR_VarElement>(ip[1]);
    }
    if (!e) {
        // No such variable: the access yields none.
        for (uint32_t i = 0; i < dims; ++i) {
            // The indices are popped even though nothing is addressed. Left on the stack, they
            // would be taken as operands by the code that follows, which expects one value here as
            // after a hit.
            int32_t ignored;
            if (!SCR_PopInt(ignored)) return Under(ip);
        }
        if (!SCR_PushRef(NoneValue(4), 4)) return Full(ip);
        return next;
    }
    // The range is checked on every access, cached element or not, because the area belongs to the
    // component targeted this time.
    if (uint64_t(e->offset) + e->size > c->areaSize) return SCR_Fault(ip, "component variable outside the area");
    uint32_t es = e->size;
    int64_t pos = 0;
    if (dims) {
        es = ElementSize(e->size, dims, e->dims);
        if (es == 0) return SCR_Fault(ip, "array variable without dimensions");
        pos = PopIndices(dims, e->dims);
        if (pos < 0) return IndexFault(ip, pos);
    }
    if (!SCR_PushRef(c->currentArea + e->offset + pos * es, es)) return Full(ip);
    return next;
}

// Narrows the value under the indices to one element, without a push. With offset 8, size 12, one
// extent of 3 and index 2, elements are 4 bytes, the item's address moves by 8 + 2 * 4 = 16 and
// its size becomes 4.
uintptr_t FieldArray(uint32_t* ip, uint32_t dims) {
    const uint32_t offset = ip[1], size = ip[2];
    const uint32_t es = ElementSize(size, dims, ip + 3);
    if (es == 0) return SCR_Fault(ip, "array field without dimensions");
    const int64_t pos = PopIndices(dims, ip + 3);
    if (pos < 0) return IndexFault(ip, pos);
    SCR_ValueStack& s = SCR_Stack;
    // This check must follow PopIndices: only then is the top item the value that holds the field
    // and not an index.
    if (s.count == 0 || uint64_t(offset) + size > s.sizes[s.count - 1]) return SCR_Fault(ip, "field outside its value");
    s.items[s.count - 1] += offset + pos * es;
    s.sizes[s.count - 1] = es;
    return Next(ip, 3 + dims);
}

// The local's 4-byte value (through its handle when it is a by-reference
// parameter).
bool LocalWord(uint32_t index, uint32_t* out) {
    // Fails on an index outside the layout, on a handle that does not give 4 bytes and on a plain
    // local shorter than 4 bytes, so *out is written only from a full word.
    uint8_t* storage = nullptr;
    const SCR_VarElement* e = LocalElement(index, &storage);
    if (!e) return false;
    if (e->flags & SCR_VarByRef) {
        storage = SCR_ResolveMemoryHandle(U32(storage), 0, 4);
        if (!storage) return false;
    } else if (e->size < 4) {
        return false;
    }
    *out = U32(storage);
    return true;
}

// Makes the popped object current together with its n-th script component, counted from 0. A word
// that names no pool object still replaces the current object, but leaves the component null. The
// operand word ip[1] is written here, not read.
uintptr_t UltraS(uint32_t* ip, int32_t n) {
    uint32_t word;
    if (!SCR_PopWord(word)) return Under(ip);
    OBJ* o = PTR32_Decode<OBJ>(word);
    SCR_VMState* vm = SCR_VM;
    vm->currentObject = reinterpret_cast<uintptr_t>(o);
    MDF* c = OBJ_IsPoolObject(o) ? OBJ_GetNthComponent(o, SCR_EngineType, n) : nullptr;
    vm->currentComponent = reinterpret_cast<uintptr_t>(c);
    ip[1] = PTR32_Encode(c, "script prefix");
    return Next(ip, 2);
}

}  // namespace

namespace scr {
bool IsScriptComponentRecord(const void* p);
}

// An encoded reference is a type and an index, so its result depends on the moment: with the
// world-level bit it counts through the current world, otherwise through the components of the
// current object. Whoever resolves one must have set currentObject first. No world, or no pool
// object, gives null.
MDF* SCR_ResolveObjectRef(uint32_t ref) {
    if (!(ref & SCR_RefEncoded)) return PTR32_Decode<MDF>(ref);
    const uint16_t type = static_cast<uint16_t>(SCR_RefTypeKey(ref));
    const int32_t index = static_cast<int32_t>(SCR_RefIndex(ref));
    if (ref & SCR_RefWorldLevel) {
        World* w = WOR_GetCurrentWorld();
        return w ? WOR_GetNthObjectOfType(w, type, index) : nullptr;
    }
    OBJ* o = reinterpret_cast<OBJ*>(SCR_VM->currentObject);
    return OBJ_IsPoolObject(o) ? OBJ_GetNthComponent(o, type, index) : nullptr;
}

// Null stands for a short stack as well as for a reference that names nothing. A caller that must
// tell them apart looks at the stack count beforehand, as SCR_KW_UltraMdf does.
void* SCR_PopObjectRef(uint32_t unused) {
    (void)unused;
    uint32_t ref;
    if (!SCR_PopWord(ref)) return nullptr;
    // A bare address is script data: one naming nothing alive reads as null.
    if (!(ref & SCR_RefEncoded)) {
        void* p = PTR32_Decode<void>(ref);
        return WOR_IsLiveReference(p) ? p : nullptr;
    }
    return SCR_ResolveObjectRef(ref);
}

MDF* SCR_TakeTargetComponent() { return TakeTarget(); }

uintptr_t SCR_KW_LocalVar(uint32_t* ip) {
    uint8_t* storage = nullptr;
    const SCR_VarElement* e = LocalElement(ip[1], &storage);
    if (!e) return SCR_Fault(ip, "local variable outside the frame's locals");
    // The reference pushed is to the storage behind the handle, so an assignment through it
    // changes the caller's variable and not the parameter slot.
    if (e->flags & SCR_VarByRef) {
        storage = SCR_ResolveMemoryHandle(U32(storage), 0, e->size);
        if (!storage) return SCR_Fault(ip, "by-reference parameter without a value");
    }
    if (!SCR_PushRef(storage, e->size)) return Full(ip);
    return Next(ip, 2);
}
uintptr_t SCR_KW_LocalVarA1(uint32_t* ip) { return LocalArray(ip, 1); }
uintptr_t SCR_KW_LocalVarA2(uint32_t* ip) { return LocalArray(ip, 2); }
uintptr_t SCR_KW_LocalVarA3(uint32_t* ip) { return LocalArray(ip, 3); }

namespace {
// Changes the word in place and leaves the value stack alone. The sum is unsigned, so it wraps at
// either end without signed overflow.
uintptr_t LocalStep(uint32_t* ip, uint32_t delta) {
    uint8_t* storage = nullptr;
    const SCR_VarElement* e = LocalElement(ip[1], &storage);
    if (e && (e->flags & SCR_VarByRef))
        storage = SCR_ResolveMemoryHandle(U32(storage), 0, 4);
    else if (e && e->size < 4)
        storage = nullptr;
    // One test covers three cases: no such local, a handle that does not resolve to 4 bytes, and a
    // plain local too short for a word.
    if (!e || !storage) return SCR_Fault(ip, "local variable outside the frame's locals");
    Put(storage, U32(storage) + delta);
    return Next(ip, 2);
}
}  // namespace

uintptr_t SCR_KW_LocalInc(uint32_t* ip) { return LocalStep(ip, 1u); }
// Adding 0xFFFFFFFF is subtracting 1 modulo 2^32: 5 becomes 4, and 0 becomes 0xFFFFFFFF, which
// reads as -1.
uintptr_t SCR_KW_LocalDec(uint32_t* ip) { return LocalStep(ip, 0xFFFFFFFFu); }

uintptr_t SCR_KW_FctVar(uint32_t* ip) { return BlockVar(ip, 0); }
uintptr_t SCR_KW_FctVarA1(uint32_t* ip) { return BlockVar(ip, 1); }
uintptr_t SCR_KW_FctVarA2(uint32_t* ip) { return BlockVar(ip, 2); }
uintptr_t SCR_KW_FctVarA3(uint32_t* ip) { return BlockVar(ip, 3); }
uintptr_t SCR_KW_GlobalVar(uint32_t* ip) { return GlobalVar(ip, 0); }
uintptr_t SCR_KW_GlobalVarA1(uint32_t* ip) { return GlobalVar(ip, 1); }
uintptr_t SCR_KW_GlobalVarA2(uint32_t* ip) { return GlobalVar(ip, 2); }
uintptr_t SCR_KW_GlobalVarA3(uint32_t* ip) { return GlobalVar(ip, 3); }
uintptr_t SCR_KW_GlobalVarEX(uint32_t* ip) { return GlobalVarEX(ip, 0); }
uintptr_t SCR_KW_GlobalVarA1EX(uint32_t* ip) { return GlobalVarEX(ip, 1); }
uintptr_t SCR_KW_GlobalVarA2EX(uint32_t* ip) { return GlobalVarEX(ip, 2); }
uintptr_t SCR_KW_GlobalVarA3EX(uint32_t* ip) { return GlobalVarEX(ip, 3); }

uintptr_t SCR_eval_KEYWORD_field(uint32_t* ip) {
    SCR_ValueStack& s = SCR_Stack;
    const uint32_t offset = ip[1];
    // The code gives no field size, so the item keeps everything up to the end of its value:
    // offset 8 in 20 bytes leaves 12. An offset equal to the size is refused, as no byte would
    // remain.
    if (s.count == 0 || offset >= s.sizes[s.count - 1]) return SCR_Fault(ip, "field outside its value");
    s.items[s.count - 1] += offset;
    s.sizes[s.count - 1] -= offset;
    return Next(ip, 2);
}
uintptr_t SCR_KW_FieldA1(uint32_t* ip) { return FieldArray(ip, 1); }
uintptr_t SCR_KW_FieldA2(uint32_t* ip) { return FieldArray(ip, 2); }
uintptr_t SCR_KW_FieldA3(uint32_t* ip) { return FieldArray(ip, 3); }

uintptr_t SCR_KW_UltraObj(uint32_t* ip) {
    uint32_t word;
    if (!SCR_PopWord(word)) return Under(ip);
    // Only the object changes and the current component stays. Encoded references that are not
    // world-level are resolved against this object from now on.
    SCR_VM->currentObject = reinterpret_cast<uintptr_t>(PTR32_Decode<OBJ>(word));
    return Next(ip, 1);
}
uintptr_t SCR_KW_UltraS(uint32_t* ip) { return UltraS(ip, 0); }
uintptr_t SCR_KW_UltraS1(uint32_t* ip) { return UltraS(ip, 1); }
uintptr_t SCR_KW_UltraS2(uint32_t* ip) { return UltraS(ip, 2); }
uintptr_t SCR_KW_UltraS3(uint32_t* ip) { return UltraS(ip, 3); }
uintptr_t SCR_KW_UltraMdf(uint32_t* ip) {
    // Tested here because SCR_PopObjectRef would answer null for an empty stack, the same as for a
    // null reference, which is a valid target to set.
    if (SCR_Stack.count == 0) return Under(ip);
    SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(SCR_PopObjectRef(0));
    return Next(ip, 1);
}
uintptr_t SCR_KW_UltraUniv(uint32_t* ip) {
    // The cast to MDF* comes first so that the integer holds the address of the MDF base, the type
    // it is turned back into when the word is used.
    SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(static_cast<MDF*>(SCR_Universe()));
    return Next(ip, 1);
}
uintptr_t SCR_KW_UltraMdfLocal(uint32_t* ip) {
    uint32_t w;
    if (!LocalWord(ip[1], &w)) return SCR_Fault(ip, "local variable outside the frame's locals");
    // The word is stored as it is, unlike in SCR_KW_UltraMdf, which resolves it at once. An
    // encoded reference therefore waits for its consumer.
    SCR_VM->currentComponent = w;
    return Next(ip, 2);
}
uintptr_t SCR_KW_UltraObjLocal(uint32_t* ip) {
    uint32_t w;
    if (!LocalWord(ip[1], &w)) return SCR_Fault(ip, "local variable outside the frame's locals");
    SCR_VM->currentObject = w;
    return Next(ip, 2);
}
namespace {
// False means that *fault holds the status to return. VariableTarget takes the target before the
// range check, so the offset is measured against that component's area. The read is always 4
// bytes.
bool GlobalWord(uint32_t* ip, uint32_t* out, uintptr_t* fault) {
    SCR_Component* c = VariableTarget(ip, fault);
    if (!c) return false;
    if (uint64_t(ip[1]) + 4 > c->areaSize) {
        *fault = SCR_Fault(ip, "component variable outside the area");
        return false;
    }
    *out = U32(c->currentArea + ip[1]);
    return true;
}
}  // namespace
uintptr_t SCR_KW_UltraMdfGlobal(uint32_t* ip) {
    uint32_t w;
    uintptr_t fault = 0;
    if (!GlobalWord(ip, &w, &fault)) return fault;
    SCR_VM->currentComponent = w;
    // Three words, like the plain component-variable access, although the size word ip[2] is not
    // consulted.
    return Next(ip, 3);
}
uintptr_t SCR_KW_UltraObjGlobal(uint32_t* ip) {
    uint32_t w;
    uintptr_t fault = 0;
    if (!GlobalWord(ip, &w, &fault)) return fault;
    SCR_VM->currentObject = w;
    return Next(ip, 3);
}
