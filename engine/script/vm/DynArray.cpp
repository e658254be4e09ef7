// Dynamic arrays and raw memory access.
//
// A dynamic array value lives in script variables, so its words are script
// data: storage is only used when this file allocated it (the capacity
// recorded here, not the stored word, bounds it), and storage that an array
// lets go stays allocated until the next instance run starts, so that a
// reference taken into it earlier in the run never dangles. Raw pointer
// values are memory handles (Vm.h).

#include <unordered_map>
#include <vector>

#include "core/Allocator.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "world/Object.h"

using namespace scr;

namespace {

// Live storage blocks and their capacity in bytes.
std::unordered_map<uint32_t, uint32_t>& Live() {
    static auto* m = [] {
        mem::KeepScope keep;
        return new std::unordered_map<uint32_t, uint32_t>;
    }();
    return *m;
}
std::vector<void*>& Retired() {
    static auto* v = [] {
        mem::KeepScope keep;
        return new std::vector<void*>;
    }();
    return *v;
}

constexpr uint64_t kMaxArrayBytes = 64u << 20;

// The live block last looked up, so that a loop over one array skips the
// table; every change of the table for that block goes through Forget or
// Remember.
struct LastLive {
    uint32_t storage = 0;
    uint32_t capacity = 0;
} g_last;
void Forget(uint32_t storage) {
    if (g_last.storage == storage) g_last = {};
}
void Remember(uint32_t storage, uint32_t capacity) { g_last = {storage, capacity}; }

void Retire(uint32_t storage) {
    if (!storage) return;
    Forget(storage);
    Live().erase(storage);
    mem::KeepScope keep;  // the list's own blocks
    Retired().push_back(PTR32_Decode<void>(storage));
}

// Checks an array value against what was allocated for it; false when its
// words cannot describe storage of this file.
bool Check(SCR_DynArray* a, uint32_t e) {
    if (a->storage == 0) {
        a->capacity = 0;
        return a->count == 0;
    }
    if (a->storage != g_last.storage) {
        auto it = Live().find(a->storage);
        if (it == Live().end()) return false;
        Remember(it->first, it->second);
    }
    a->capacity = g_last.capacity;
    return e == 0 || uint64_t(a->count) * e <= g_last.capacity;
}

bool Grow(SCR_DynArray* a, uint32_t e, uint64_t capacity) {
    if (capacity > kMaxArrayBytes) return false;
    void* p = mem::GetAllocator().TryAlloc(static_cast<size_t>(capacity));
    if (!p) return false;
    if (a->storage && a->count) std::memcpy(p, PTR32_Decode<void>(a->storage), size_t(a->count) * e);
    Retire(a->storage);
    a->storage = PTR32_Encode(p, "script array");
    a->capacity = static_cast<uint32_t>(capacity);
    mem::KeepScope keep;  // the table's own blocks
    Live()[a->storage] = a->capacity;
    Remember(a->storage, a->capacity);
    return true;
}

uint32_t Granularity(const SCR_DynArray* a) { return a->granularity > 0 ? uint32_t(a->granularity) : 100u; }

bool GrowForOne(SCR_DynArray* a, uint32_t e) {
    if (uint64_t(a->count + 1) * e <= a->capacity) return true;
    return Grow(a, e, uint64_t(a->capacity) + uint64_t(Granularity(a)) * e);
}

uint8_t* At(SCR_DynArray* a, uint32_t e, uint32_t i) { return PTR32_Decode<uint8_t>(a->storage) + size_t(i) * e; }

SCR_DynArray* PopArray() { return reinterpret_cast<SCR_DynArray*>(SCR_PopValue(SCR_SizeDynArray)); }

uintptr_t BadArray(uint32_t* ip) { return SCR_Fault(ip, "dynamic array value names no storage of its own"); }

// Runs the comparator procedure of a sort signal on two elements; the
// stock's int 0 is the result.
struct Comparator {
    MDF* target;
    SCR_Proc* proc;
};

// The signal's words are script data: its procedure is found again by name
// on a target that must be a live script component.
Comparator ResolveComparator(const SCR_Signal& signal) {
    MDF* target = PTR32_Decode<MDF>(signal.target);
    if (!IsScriptComponent(target)) target = nullptr;
    auto* proc = PTR32_Decode<SCR_Proc>(signal.procedure);
    if (SCR_IsKnownProcedure(target, proc)) return {target, proc};
    if (!std::memchr(signal.name, 0, sizeof signal.name) || !signal.name[0]) return {nullptr, nullptr};
    return {target, SCR_FindProcedure(target, signal.name, 0xFFFFFFFFu, 0xFFFFFFFFu)};
}

bool Compare(uint32_t* ip, const Comparator& cmp, const uint8_t* left, const uint8_t* right, int32_t* result) {
    SCR_Proc* proc = cmp.proc;
    MDF* target = cmp.target;
    if (!proc || !proc->code.words || proc->code.refused) return false;
    SCR_Stock stock{};
    uint32_t l = 0, r = 0;
    std::memcpy(&l, left, 4);
    std::memcpy(&r, right, 4);
    std::memcpy(&stock.ints[0], &l, 4);
    std::memcpy(&stock.floats[0], &l, 4);
    stock.objects[0] = stock.components[0] = l;
    std::memcpy(&stock.ints[1], &r, 4);
    std::memcpy(&stock.floats[1], &r, 4);
    stock.objects[1] = stock.components[1] = r;
    SCR_VMState* vm = SCR_VM;
    if (vm->frameIndex + 1 >= SCR_FrameCount) return false;
    SCR_Frame& g = vm->frames[vm->frameIndex + 1];
    g.markDepth = 1;
    g.saved[0] = {g.lengthMark, g.countMark};
    g.lengthMark = SCR_Stack.length;
    g.countMark = SCR_Stack.count;
    if (!SCR_PushRef(&stock, SCR_SizeStock)) return false;
    SCR_SavedContext saved;
    SCR_SaveContext(&saved, target);
    SCR_CallInNewFrame(nullptr, proc, &proc->code.words, ip);
    SCR_RestoreContext(&saved);
    if (SCR_VMFault()) return false;
    SCR_Stack.count = g.countMark;
    SCR_Stack.length = g.lengthMark;
    if (SCR_Stack.count > 0) {
        --SCR_Stack.count;
        SCR_Stack.length = SCR_Stack.length >= SCR_SizeStock ? SCR_Stack.length - SCR_SizeStock : 0;
    }
    *result = stock.ints[0];
    return true;
}

// Sorts n elements of e bytes with the script comparator: a stable bubble
// sort, or a merge sort; both stay within the buffer whatever the
// comparator answers.
bool SortElements(uint32_t* ip, const Comparator& signal, uint8_t* data, uint32_t n, uint32_t e, bool stable) {
    std::vector<uint8_t> tmp(e);
    int32_t r = 0;
    if (stable) {
        for (bool swapped = true; swapped && n > 1;) {
            swapped = false;
            for (uint32_t i = 0; i + 1 < n; ++i) {
                uint8_t* a = data + size_t(i) * e;
                uint8_t* b = a + e;
                if (!Compare(ip, signal, a, b, &r)) return false;
                if (r > 0) {
                    std::memcpy(tmp.data(), a, e);
                    std::memcpy(a, b, e);
                    std::memcpy(b, tmp.data(), e);
                    swapped = true;
                }
            }
        }
        return true;
    }
    std::vector<uint8_t> work(size_t(n) * e);
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            const uint32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (!Compare(ip, signal, data + size_t(i) * e, data + size_t(j) * e, &r)) return false;
                const uint32_t take = r > 0 ? j++ : i++;
                std::memcpy(work.data() + size_t(k++) * e, data + size_t(take) * e, e);
            }
            while (i < mid) std::memcpy(work.data() + size_t(k++) * e, data + size_t(i++) * e, e);
            while (j < hi) std::memcpy(work.data() + size_t(k++) * e, data + size_t(j++) * e, e);
        }
        std::memcpy(data, work.data(), size_t(n) * e);
    }
    return true;
}

// The operands of an indexed store: array, index, value (e bytes, on top);
// a fault status, or 0 with the three taken.
uintptr_t PopIndexedStore(uint32_t* ip, uint32_t e, uint8_t** value, int32_t* index, SCR_DynArray** array) {
    *value = SCR_PopValue(e);
    if (!*value || !SCR_PopInt(*index)) return Under(ip);
    *array = PopArray();
    if (!*array) return Under(ip);
    if (!Check(*array, e)) return BadArray(ip);
    return 0;
}

// The operands naming an element: array, index (on top), the index within
// the count; a fault status, or 0 with both taken.
uintptr_t PopElement(uint32_t* ip, uint32_t e, int32_t* index, SCR_DynArray** array) {
    if (!SCR_PopInt(*index)) return Under(ip);
    *array = PopArray();
    if (!*array) return Under(ip);
    if (!Check(*array, e)) return BadArray(ip);
    if (*index < 0 || uint32_t(*index) >= (*array)->count) return SCR_Fault(ip, "dynamic array index out of range");
    return 0;
}

bool PopPointer(uint32_t* handle, int32_t* index) { return SCR_PopInt(*index) && SCR_PopWord(*handle); }

// A copy of a popped value: the value may lie in the array's own storage,
// which a grow moves and a shift overwrites. Small values stay off the heap.
class HeldValue {
public:
    HeldValue(const uint8_t* v, uint32_t e) {
        if (e > sizeof small_) big_.resize(e);
        std::memcpy(Data(), v, e);
    }
    uint8_t* Data() { return big_.empty() ? small_ : big_.data(); }

private:
    uint8_t small_[SCR_SizeTrigger];
    std::vector<uint8_t> big_;
};

}  // namespace

void SCR_ReleaseRetiredStorage() {
    for (void* p : Retired()) mem::GetAllocator().Free(p);
    Retired().clear();
}

void SCR_FreeDynArrayStorage(SCR_DynArray* a) {
    if (!a) return;
    if (a->storage && Live().count(a->storage)) {
        Forget(a->storage);
        Live().erase(a->storage);
        mem::GetAllocator().Free(PTR32_Decode<void>(a->storage));
    }
    a->storage = 0;
    a->capacity = 0;
    a->count = 0;
}

void SCR_FreeAllDynArrayStorage() {
    SCR_ReleaseRetiredStorage();
    for (auto& [storage, capacity] : Live()) {
        (void)capacity;
        mem::GetAllocator().Free(PTR32_Decode<void>(storage));
    }
    Live().clear();
    g_last = {};
}

uintptr_t SCR_KW_DynClear(uint32_t* ip) {
    auto* a = reinterpret_cast<SCR_DynArray*>(SCR_TopValue(SCR_SizeDynArray));
    if (!a) return Under(ip);
    if (!Check(a, 0)) return BadArray(ip);
    a->count = 0;
    return Next(ip, 1);
}

uintptr_t SCR_KW_DynFree(uint32_t* ip) {
    auto* a = reinterpret_cast<SCR_DynArray*>(SCR_TopValue(SCR_SizeDynArray));
    if (!a) return Under(ip);
    if (!Check(a, 0)) return BadArray(ip);
    Retire(a->storage);
    a->storage = 0;
    a->capacity = 0;
    a->count = 0;
    return Next(ip, 1);
}

uintptr_t SCR_KW_DynAdd(uint32_t* ip) {
    const uint32_t e = ip[1];
    uint8_t* v = SCR_PopValue(e);
    SCR_DynArray* a = v ? PopArray() : nullptr;
    if (!a) return Under(ip);
    if (!Check(a, e)) return BadArray(ip);
    if (!GrowForOne(a, e)) return SCR_Fault(ip, "dynamic array cannot grow");
    std::memmove(At(a, e, a->count), v, e);
    ++a->count;
    SCR_EndStatement();
    return Next(ip, 2);
}

uintptr_t SCR_KW_DynInsAt(uint32_t* ip) {
    const uint32_t e = ip[1];
    uint8_t* v = nullptr;
    int32_t index = 0;
    SCR_DynArray* a = nullptr;
    if (const uintptr_t fault = PopIndexedStore(ip, e, &v, &index, &a)) return fault;
    if (index < 0 || uint32_t(index) > a->count) return SCR_Fault(ip, "dynamic array index out of range");
    HeldValue value(v, e);
    if (!GrowForOne(a, e)) return SCR_Fault(ip, "dynamic array cannot grow");
    std::memmove(At(a, e, index + 1), At(a, e, index), size_t(a->count - index) * e);
    std::memcpy(At(a, e, index), value.Data(), e);
    ++a->count;
    SCR_EndStatement();
    return Next(ip, 2);
}

uintptr_t SCR_KW_DynSetAt(uint32_t* ip) {
    const uint32_t e = ip[1];
    uint8_t* v = nullptr;
    int32_t index = 0;
    SCR_DynArray* a = nullptr;
    if (const uintptr_t fault = PopIndexedStore(ip, e, &v, &index, &a)) return fault;
    if (index < 0) return SCR_Fault(ip, "dynamic array index out of range");
    if (uint32_t(index) < a->count) {
        std::memmove(At(a, e, index), v, e);
    } else {
        HeldValue value(v, e);
        const uint64_t capacity = (uint64_t(Granularity(a)) + uint32_t(index) + 1) * e;
        if (capacity > a->capacity && !Grow(a, e, capacity)) return SCR_Fault(ip, "dynamic array cannot grow");
        while (a->count < uint32_t(index) + 1) std::memcpy(At(a, e, a->count++), value.Data(), e);
    }
    SCR_EndStatement();
    return Next(ip, 2);
}

uintptr_t SCR_KW_DynRemoveAt(uint32_t* ip) {
    const uint32_t e = ip[1];
    int32_t index = 0;
    SCR_DynArray* a = nullptr;
    if (const uintptr_t fault = PopElement(ip, e, &index, &a)) return fault;
    --a->count;
    if (uint32_t(index) != a->count) std::memcpy(At(a, e, index), At(a, e, a->count), e);
    SCR_EndStatement();
    return Next(ip, 2);
}

uintptr_t SCR_KW_DynGetAt(uint32_t* ip) {
    const uint32_t e = ip[1];
    int32_t index = 0;
    SCR_DynArray* a = nullptr;
    if (const uintptr_t fault = PopElement(ip, e, &index, &a)) return fault;
    if (!SCR_PushRef(At(a, e, index), e)) return Full(ip);
    return Next(ip, 2);
}

uintptr_t SCR_KW_DynGetNum(uint32_t* ip) {
    SCR_DynArray* a = PopArray();
    if (!a) return Under(ip);
    if (!SCR_PushInt(static_cast<int32_t>(a->count))) return Full(ip);
    return Next(ip, 1);
}

uintptr_t SCR_KW_DynSort(uint32_t* ip) {
    const uint32_t e = ip[1];
    int32_t flag = 0;
    if (!SCR_PopInt(flag)) return Under(ip);
    uint8_t* sig = SCR_PopValue(SCR_SizeSignal);
    SCR_DynArray* a = sig ? PopArray() : nullptr;
    if (!a) return Under(ip);
    if (!Check(a, e)) return BadArray(ip);
    if (e < 4) return SCR_Fault(ip, "dynamic array element too small to sort");
    SCR_Signal signal;
    std::memcpy(&signal, sig, sizeof signal);
    const uint32_t n = a->count;
    if (n > 1) {
        // The comparator runs script code, which may change the array: sort
        // a copy and put it back only into the same storage.
        const uint32_t storage = a->storage;
        std::vector<uint8_t> copy(At(a, e, 0), At(a, e, 0) + size_t(n) * e);
        const bool sorted = SortElements(ip, ResolveComparator(signal), copy.data(), n, e, flag != 0);
        if (SCR_VMFault()) return SCR_StatusEndInstance;
        if (sorted && a->storage == storage && a->count == n && Live().count(storage))
            std::memcpy(At(a, e, 0), copy.data(), copy.size());
    }
    SCR_EndStatement();
    return Next(ip, 2);
}

// ---------------------------------------------------------------- raw memory

uintptr_t SCR_eval_KEYWORD_makeaddress(uint32_t* ip) {
    SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0 || s.sizes[s.count - 1] < 4) return Under(ip);
    const uint32_t size = s.sizes[s.count - 1];
    // The whole item: a variable pushed by reference counted its full size.
    uint8_t* v = SCR_PopValue(size);
    const uint32_t handle = SCR_MakeMemoryHandle(v, size);
    if (!handle) return SCR_Fault(ip, "memory handles exhausted");
    if (!SCR_PushWord(handle)) return Full(ip);
    return Next(ip, 1);
}

namespace {

// Stores, reads and offsets through a memory handle, in elements of N bytes.
template <uint32_t N>
uintptr_t RawSet(uint32_t* ip) {
    uint32_t value, handle;
    int32_t index;
    if (!SCR_PopWord(value) || !PopPointer(&handle, &index)) return Under(ip);
    uint8_t* p = SCR_ResolveMemoryHandle(handle, int64_t(index) * N, N);
    if (!p) return SCR_Fault(ip, "pointer outside the script's memory");
    std::memcpy(p, &value, N);  // the low bytes (little-endian host)
    SCR_EndStatement();
    return Next(ip, 1);
}

template <uint32_t N>
uintptr_t RawGet(uint32_t* ip) {
    uint32_t handle;
    int32_t index;
    if (!PopPointer(&handle, &index)) return Under(ip);
    uint8_t* p = SCR_ResolveMemoryHandle(handle, int64_t(index) * N, N);
    if (!p) return SCR_Fault(ip, "pointer outside the script's memory");
    int32_t v;
    if constexpr (N == 2) {
        int16_t h;
        std::memcpy(&h, p, 2);
        v = h;
    } else {
        std::memcpy(&v, p, 4);
    }
    if (!SCR_PushInt(v)) return Full(ip);
    return Next(ip, 1);
}

template <uint32_t N>
uintptr_t RawAdd(uint32_t* ip) {
    uint32_t handle;
    int32_t index;
    if (!PopPointer(&handle, &index)) return Under(ip);
    const uint32_t h = SCR_OffsetMemoryHandle(handle, int64_t(index) * N);
    if (!h) return SCR_Fault(ip, "pointer outside the script's memory");
    if (!SCR_PushWord(h)) return Full(ip);
    return Next(ip, 1);
}

}  // namespace

uintptr_t SCR_KW_PIntSet(uint32_t* ip) { return RawSet<4>(ip); }
uintptr_t SCR_KW_PIntGet(uint32_t* ip) { return RawGet<4>(ip); }
uintptr_t SCR_eval_KEYWORD_pint_add(uint32_t* ip) { return RawAdd<4>(ip); }
uintptr_t SCR_KW_PInt16Set(uint32_t* ip) { return RawSet<2>(ip); }
uintptr_t SCR_KW_PInt16Get(uint32_t* ip) { return RawGet<2>(ip); }
uintptr_t SCR_KW_PInt16Add(uint32_t* ip) { return RawAdd<2>(ip); }
