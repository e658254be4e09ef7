// Procedure frames and parameters, calls by name with the model's call
// cache, tracks run inline and signal values.

#include "core/Allocator.h"
#include "script/vm/FrameProtocol.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "world/Object.h"
#include "world/World.h"
#include "world/WorldLog.h"

using namespace scr;

uint8_t SCR_Generation = 0;

uintptr_t SCR_KW_PopProc(uint32_t* ip);

namespace {

constexpr uint32_t kNotResolved = 0xFFFFFFFFu;
constexpr uint32_t kCacheGrowthWords = 32;

// A target is only used when it is a live script component: script values
// may name anything.
inline MDF* ScriptTarget(MDF* m, const SCR_Frame* current) {
    if (!m) return nullptr;
    if (m == static_cast<MDF*>(current->instance) || IsScriptComponent(m)) return m;
    return nullptr;
}
MDF* ScriptTarget(MDF* m) { return ScriptTarget(m, SCR_CurrentFrame()); }

SCR_Model* HeadModel(MDF* m) { return m ? static_cast<SCR_Component*>(m)->model : nullptr; }

uint32_t StampFor(SCR_Model* model) {
    const uint32_t tag = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(model) >> 4) & 0xFF);
    return (uint32_t(SCR_Generation) << 16) | (tag << 24);
}

SCR_CallCacheList& CacheList(SCR_Model* model, const uint32_t* site) {
    return model->callCache[reinterpret_cast<uintptr_t>(site) % SCR_CallCacheLists];
}

// The last answers of the model caches for a few sites, exact: an entry
// answers only for its own site and head model, holds what that model's
// cache recorded for the site (a record never changes), and goes when the
// model's cache is freed. The stamp alone would not do: tags collide.
struct SiteEntry {
    const uint32_t* site;
    const SCR_Model* model;
    SCR_Proc* proc;
    uint32_t intParams;  // IntParameters(proc)
};
// How many popproc 4 into its locals (up to SCR_MaxArgs) the procedure's
// code begins with: a flat call hands such a callee its int arguments
// without the stack.
uint32_t IntParameters(const SCR_Proc* proc) {
    const uint32_t* w = proc ? proc->code.words : nullptr;
    if (!w || proc->code.refused) return 0;
    uint32_t n = 0;
    for (; n < SCR_MaxArgs; ++n, w += 3) {
        const SCR_EvalFn f = SCR_Dispatch[w[0]];
        if (!(f == &SCR_KW_PopProc || (n == 0 && SCR_IsParameterPops(f))) || w[1] != 4 ||
            uint64_t(w[2]) + 4 > proc->localsSize)
            break;
    }
    return n;
}
bool TakesIntFirst(const SCR_Proc* proc) { return IntParameters(proc) != 0; }

constexpr uint32_t kSiteEntries = 256;
SiteEntry g_siteEntries[kSiteEntries];

SiteEntry& SiteSlot(const uint32_t* site) {
    return g_siteEntries[(reinterpret_cast<uintptr_t>(site) >> 2) & (kSiteEntries - 1)];
}

// The procedure recorded for a site; false when the site is not recorded.
bool CacheLookup(SCR_Model* model, const uint32_t* site, SCR_Proc** proc) {
    const SCR_CallCacheList& l = CacheList(model, site);
    for (uint32_t i = 0; i + 1 < l.used; i += 2)
        if (l.pairs[i] == reinterpret_cast<uintptr_t>(site)) {
            *proc = reinterpret_cast<SCR_Proc*>(l.pairs[i + 1]);
            return true;
        }
    return false;
}

// False when the list could not grow (the site stays unrecorded).
bool CacheRecord(SCR_Model* model, const uint32_t* site, SCR_Proc* proc) {
    SCR_CallCacheList& l = CacheList(model, site);
    if (l.used + 2 > l.capacity) {
        const uint32_t capacity = l.capacity + kCacheGrowthWords;
        void* p = mem::GetAllocator().TryRealloc(l.pairs, size_t(capacity) * sizeof(uintptr_t));
        if (!p) return false;
        l.pairs = static_cast<uintptr_t*>(p);
        l.capacity = capacity;
    }
    l.pairs[l.used++] = reinterpret_cast<uintptr_t>(site);
    l.pairs[l.used++] = reinterpret_cast<uintptr_t>(proc);
    return true;
}

SCR_Proc* SearchBlock(SCR_ProcBlock* b, const char* name, bool secondPass) {
    if (!b) return nullptr;
    for (uint32_t i = 0; i < b->procCount; ++i) {
        SCR_Proc& p = b->procs[i];
        const bool marked = (p.flags & SCR_ProcSecondPass) != 0;
        if (marked != secondPass) break;
        if (p.name && std::strcmp(p.name, name) == 0) return &p;
    }
    return nullptr;
}

// The nested run of a procedure; none runs the frame protocol's mark step
// alone so that the caller's prepared marks stay balanced.
[[gnu::always_inline]] inline uintptr_t RunProcedure(SCR_Proc* proc, uint32_t* site) {
    if (!proc || proc->code.refused || !proc->code.words) {
        SCR_VMState* vm = SCR_VM;
        if (vm->frameIndex + 1 < SCR_FrameCount) SCR_PopProcedureMark(&vm->frames[vm->frameIndex + 1]);
        return SCR_StatusContinue;
    }
    return CallInNewFrame(nullptr, proc, &proc->code.words, site);
}

void LogMissing(const char* what, const char* name) {
    static uint32_t logged = 0;
    if (logged >= 32) return;
    ++logged;
    WOR_Log("[SCR] %s \"%.63s\" not found; nothing runs\n", what, name);
}

// The procedure of a site that the site entries do not answer: the model's
// cache, else the search by name (recorded by the forms that record).
[[gnu::noinline]] SCR_Proc* ResolveSite(uint32_t* ip, MDF* m, SCR_Model* model, uint32_t keys, bool record) {
    const uint32_t modelKey = keys >= 1 ? ip[1] : kNotResolved;
    const uint32_t blockKey = keys >= 2 ? ip[2] : kNotResolved;
    const char* name = reinterpret_cast<const char*>(ip + 3 + keys);
    SCR_Proc* proc = nullptr;
    if (model && CacheLookup(model, ip, &proc)) {
        SiteSlot(ip) = {ip, model, proc, IntParameters(proc)};
        return proc;
    }
    proc = SCR_FindProcedure(m, name, modelKey, blockKey);
    if (record && model && CacheRecord(model, ip, proc)) SiteSlot(ip) = {ip, model, proc, IntParameters(proc)};
    if (!proc) LogMissing("procedure", name);
    return proc;
}

// The call site's procedure for target m: the stamp and resolution words
// rewritten, the site entries, else the model's cache or the search.
[[gnu::always_inline]] inline SCR_Proc* ResolveCall(uint32_t* ip, MDF* m, uint32_t keys, bool record) {
    uint32_t* resolution = ip + 1 + keys;
    uint32_t* stamp = resolution + 1;
    SCR_Model* model = HeadModel(m);
    *stamp = (*stamp & 0xFFFF) | StampFor(model);
    const SiteEntry& e = SiteSlot(ip);
    SCR_Proc* proc = model && e.site == ip && e.model == model ? e.proc : ResolveSite(ip, m, model, keys, record);
    *resolution = proc ? PTR32_Encode(proc, "script call") : kNotResolved;
    return proc;
}

// The nested form of a call, saved is the caller's context: what the run
// ends with passes on only from the caller's own component.
[[gnu::noinline]] uintptr_t CallNested(uint32_t* ip, SCR_Proc* proc, const SCR_SavedContext& saved, bool own,
                                       uintptr_t next) {
    const uintptr_t r = RunProcedure(proc, ip);
    SCR_RestoreContext(&saved);
    if (SCR_VMFault()) return SCR_StatusEndInstance;
    if (own && (r == SCR_StatusEndInstance || r == SCR_StatusEndTrack || r == SCR_StatusRunAgain)) return r;
    return next;
}

// A call on another component: the context switches to it before the
// search, which looks at the target's frame instance.
[[gnu::noinline]] uintptr_t CallElsewhere(uint32_t* ip, MDF* m, uint32_t keys, bool record, uintptr_t next) {
    SCR_SavedContext saved;
    SCR_SaveContext(&saved, m);
    SCR_Proc* proc = ResolveCall(ip, m, keys, record);
    return CallNested(ip, proc, saved, false, next);
}

// What E of an argument call pushes, run through its own evaluator.
void PushArgument(uint32_t* e) { SCR_Dispatch[*e](e); }

// The call forms. keys: model and block key (-1 for any); names begin
// after the stamp word. A call on the caller's own component with code to
// run is flat: the dispatch loop runs the callee's frame itself. arg: the
// argument E of an argument call, not yet pushed, and its value.
[[gnu::always_inline]] inline uintptr_t CallSite(uint32_t* ip, uint32_t keys, bool record, uint32_t* arg = nullptr,
                                                 int32_t value = 0) {
    const uint32_t n = ip[2 + keys] & 0xFFFF;
    const uintptr_t next = Next(ip, 3 + keys + n);
    SCR_VMState* const vm = SCR_VM;
    const uintptr_t callerComponent = vm->keptComponent;
    SCR_Frame* const caller = &vm->frames[vm->frameIndex];
    MDF* m = ScriptTarget(TakeTarget(), caller);
    if (reinterpret_cast<uintptr_t>(m) != callerComponent) {
        if (arg) PushArgument(arg);
        return CallElsewhere(ip, m, keys, record, next);
    }
    // No switch: the save only records the context.
    SCR_Proc* proc = ResolveCall(ip, m, keys, record);
    if (proc && !proc->code.refused && proc->code.words) {
        uint32_t* code = proc->code.words;
        const bool direct = arg && TakesIntFirst(proc);
        if (arg && !direct) {
            PushArgument(arg);
            arg = nullptr;
        }
        if (FlatCallFits(vm, caller, proc)) {
            SCR_Frame* callee = EnterFlatCall(vm, caller, proc, reinterpret_cast<uint32_t*>(next));
            if (!direct) return reinterpret_cast<uintptr_t>(code);
            Put(SCR_Locals + callee->localsOffset + code[2], value);
            return reinterpret_cast<uintptr_t>(code + 3);
        }
    }
    if (arg) PushArgument(arg);
    SCR_SavedContext saved;
    SCR_SaveContext(&saved, m);
    return CallNested(ip, proc, saved, true, next);
}

SCR_Function* PopTrack(uint32_t* ip, bool* ok) {
    uint32_t w;
    *ok = SCR_PopWord(w);
    if (!*ok) return nullptr;
    SCR_Function* f = PTR32_Decode<SCR_Function>(w);
    return SCR_Function::IsLive(f) ? f : nullptr;
    (void)ip;
}

uintptr_t ExecTrack(uint32_t* ip, uint32_t modelKey, uint32_t words) {
    bool ok = false;
    SCR_Function* f = PopTrack(ip, &ok);
    if (!ok) return Under(ip);
    SCR_Component* c = SCR_CurrentFrame()->instance;
    if (!f) return SCR_Fault(ip, "track value names no function");
    f = SCR_ResolveVirtualFunction(c, f, modelKey);
    if (f->code.refused || !f->code.words) return Next(ip, words);
    const uintptr_t r = SCR_CallInNewFrame(f, nullptr, &f->code.words, ip);
    if (SCR_VMFault()) return SCR_StatusEndInstance;
    if (r == SCR_StatusEndInstance || r == SCR_StatusEndTrack || r == SCR_StatusRunAgain) return r;
    return Next(ip, words);
}

}  // namespace

SCR_Function* SCR_ResolveVirtualFunction(SCR_Component* component, SCR_Function* function, uint32_t modelKey) {
    if (!function || !(function->flags & SCR_FunctionVirtual) || !component) return function;
    SCR_Model* m = component->model;
    if (modelKey != kNotResolved) {
        while (m && m->key != modelKey) m = m->base;
        if (!m) return function;
    }
    for (uint32_t guard = 0; m && guard < 1024; m = m->base, ++guard)
        for (uint32_t i = 0; i < m->functionCount; ++i) {
            SCR_Function* g = m->functions[i];
            if (g && std::strcmp(g->name, function->name) == 0) return g;
        }
    return function;
}

SCR_Proc* SCR_FindProcedure(MDF* target, const char* name, uint32_t modelKey, uint32_t blockKey) {
    target = ScriptTarget(target);
    bool passed = modelKey == kNotResolved;
    uint32_t guard = 0;
    for (SCR_Model* m = HeadModel(target); m && guard < 1024; m = m->base, ++guard) {
        if (!passed) {
            if (m->key != modelKey) continue;
            passed = true;
        }
        if (blockKey == kNotResolved)
            for (uint32_t i = 0; i < m->blockCount; ++i)
                if (SCR_Proc* p = SearchBlock(m->blocks[i], name, false)) return p;
        for (uint32_t i = 0; i < m->blockCount; ++i) {
            SCR_ProcBlock* b = m->blocks[i];
            if (!b || (blockKey != kNotResolved && b->key != blockKey)) continue;
            if (SCR_Proc* p = SearchBlock(b, name, true)) return p;
        }
        if (blockKey != kNotResolved) break;
    }
    for (uint32_t i = 0; i < SCR_GlobalBlockCount(); ++i) {
        SCR_ProcBlock* b = SCR_GlobalBlock(i);
        if (!b) continue;
        for (uint32_t j = 0; j < b->procCount; ++j)
            if (b->procs[j].name && std::strcmp(b->procs[j].name, name) == 0) return &b->procs[j];
    }
    return nullptr;
}

bool SCR_IsKnownProcedure(MDF* target, const SCR_Proc* proc) {
    if (!proc) return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(proc);
    auto inBlock = [p](const SCR_ProcBlock* b) {
        const uintptr_t first = b ? reinterpret_cast<uintptr_t>(b->procs) : 0;
        return b && b->procCount && p >= first && p < first + sizeof(SCR_Proc) * b->procCount &&
               (p - first) % sizeof(SCR_Proc) == 0;
    };
    uint32_t guard = 0;
    for (SCR_Model* m = HeadModel(ScriptTarget(target)); m && guard < 1024; m = m->base, ++guard)
        for (uint32_t i = 0; i < m->blockCount; ++i)
            if (inBlock(m->blocks[i])) return true;
    for (uint32_t i = 0; i < SCR_GlobalBlockCount(); ++i)
        if (inBlock(SCR_GlobalBlock(i))) return true;
    return false;
}

void SCR_FreeCallCache(SCR_Model* model) {
    for (SiteEntry& e : g_siteEntries)
        if (e.model == model) e = SiteEntry{};
    for (SCR_CallCacheList& l : model->callCache) {
        mem::GetAllocator().Free(l.pairs);
        l = SCR_CallCacheList{};
    }
}

namespace {
// The callee frame's stack mark at the stack as it stands, the old one
// saved (below the mark bound).
[[gnu::always_inline]] inline void RaiseMark(SCR_Frame& g) {
    g.saved[g.markDepth++] = {g.lengthMark, g.countMark};
    // Two reads: the pushes just before wrote the two words one by one, and
    // one 8-byte read of them (which the copy invites) waits until both
    // stores have left the store buffer.
    uint32_t length = SCR_Stack.length;
    asm("" : "+r"(length));
    g.lengthMark = length;
    g.countMark = SCR_Stack.count;
}

[[gnu::always_inline]] inline uintptr_t InProcStack(uint32_t* ip) {
    SCR_VMState* vm = SCR_VM;
    if (vm->frameIndex + 1 >= SCR_FrameCount) return SCR_Fault(ip, "call frames exhausted");
    SCR_Frame& g = vm->frames[vm->frameIndex + 1];
    if (!ip) g.markDepth = 0;
    if (g.markDepth >= SCR_MarkCount) return SCR_Fault(ip, "procedure marks exhausted");
    RaiseMark(g);
    return Next(ip, 1);
}
}  // namespace

uintptr_t SCR_KW_InProcStack(uint32_t* ip) { return InProcStack(ip); }

uintptr_t SCR_KW_OutProcStack(uint32_t* ip) {
    SCR_EndStatement();
    return Next(ip, 1);
}

uintptr_t SCR_KW_PopProc(uint32_t* ip) {
    const uint32_t n = ip[1], o = ip[2];
    const SCR_Frame* f = SCR_CurrentFrame();
    if (uint64_t(o) + n > f->localsSize) return SCR_Fault(ip, "parameter outside the frame's locals");
    uint8_t* v = SCR_PopValue(n);
    if (!v) return Under(ip);
    if (n == 4)
        std::memcpy(SCR_Locals + f->localsOffset + o, v, 4);
    else
        std::memmove(SCR_Locals + f->localsOffset + o, v, n);
    return Next(ip, 3);
}

uintptr_t SCR_KW_PoppProc(uint32_t* ip) {
    const uint32_t n = ip[1], o = ip[2];
    const SCR_Frame* f = SCR_CurrentFrame();
    if (uint64_t(o) + 4 > f->localsSize) return SCR_Fault(ip, "parameter outside the frame's locals");
    SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0) return Under(ip);
    const uint32_t size = s.sizes[s.count - 1];
    uint8_t* item = SCR_PopValue(0);
    s.length = s.length >= n ? s.length - n : 0;
    // A handle, so that the parameter can never name memory the caller's
    // value does not cover, nor outlive the run.
    const uint32_t handle = SCR_MakeMemoryHandle(item, size);
    if (!handle) return SCR_Fault(ip, "memory handles exhausted");
    Put(SCR_Locals + f->localsOffset + o, handle);
    return Next(ip, 3);
}

namespace {
// A value of more than one word, which may overlap the place of its copy.
[[gnu::noinline]] uintptr_t ReturnCopy(uint32_t* ip, const uint8_t* v, uint32_t n) {
    uint8_t tmp[SCR_SizeTrigger];
    uint8_t* big = nullptr;
    uint8_t* copy = tmp;
    if (n > sizeof tmp) {
        big = static_cast<uint8_t*>(mem::GetAllocator().Alloc(n));
        copy = big;
    }
    std::memcpy(copy, v, n);
    uint8_t* p = SCR_PushResult(n);
    if (p) std::memcpy(p, copy, n);
    if (big) mem::GetAllocator().Free(big);
    if (!p) return Full(ip);
    return Returned();
}
}  // namespace

uintptr_t SCR_KW_ReturnPP(uint32_t* ip) {
    const uint32_t n = ip[1];
    uint8_t* v = SCR_PopValue(n);
    if (!v) return Under(ip);
    if (n != 4) return ReturnCopy(ip, v, n);
    const uint32_t word = U32(v);
    if (!SCR_PushWord(word)) return Full(ip);
    return Returned();
}

uintptr_t SCR_KW_Return(uint32_t* ip) {
    (void)ip;
    return Returned();
}
uintptr_t SCR_KW_ReturnTrack(uint32_t* ip) {
    (void)ip;
    return SCR_StatusEndTrack;
}

uintptr_t SCR_KW_Call(uint32_t* ip) { return CallSite(ip, 0, false); }
uintptr_t SCR_KW_VCall(uint32_t* ip) { return CallSite(ip, 0, true); }
uintptr_t SCR_KW_MCall(uint32_t* ip) { return CallSite(ip, 1, true); }
uintptr_t SCR_KW_MMCall(uint32_t* ip) { return CallSite(ip, 2, true); }

uintptr_t SCR_KW_ExecTrack(uint32_t* ip) { return ExecTrack(ip, kNotResolved, 1); }
uintptr_t SCR_KW_ExecTrackSuper(uint32_t* ip) { return ExecTrack(ip, ip[1], 2); }

uintptr_t SCR_KW_CSignal(uint32_t* ip) {
    uint32_t* resolution = ip + 1;
    uint32_t* stamp = ip + 2;
    const uint32_t n = *stamp & 0xFFFF;
    const char* name = reinterpret_cast<const char*>(ip + 3);
    MDF* m = ScriptTarget(SCR_TakeTargetComponent());
    const uint32_t want = StampFor(HeadModel(m));
    if ((*stamp & 0xFFFF0000u) != want) {
        *stamp = (*stamp & 0xFFFF) | want;
        *resolution = kNotResolved;
    }
    SCR_Proc* proc = nullptr;
    if (*resolution == kNotResolved) {
        proc = SCR_FindProcedure(m, name, kNotResolved, kNotResolved);
        if (proc) *resolution = PTR32_Encode(proc, "script signal");
    } else {
        proc = PTR32_Decode<SCR_Proc>(*resolution);
    }
    uint8_t* out = SCR_PushResult(SCR_SizeSignal);
    if (!out) return Full(ip);
    SCR_Signal s{};
    if (proc) {
        loa::Interface* loader = loa::GetInterface();
        s.blockKey = loader && proc->block ? loader->GetKey(proc->block) : 0;
        if (s.blockKey == 0 && proc->block) s.blockKey = proc->block->resourceKey;
        s.target = PTR32_Encode(m, "signal target");
        s.procedure = PTR32_Encode(proc, "signal procedure");
        int32_t rank = 0;
        int32_t at = -1;
        if (m && m->IsWorldLevel()) {
            auto* w = static_cast<World*>(m->owner);
            if (w) {
                at = MDF_IndexInArray(w->components, m, &rank);
                s.targetKey = w->key;
            }
        } else if (OBJ* o = m ? m->OwnerObject() : nullptr; OBJ_IsPoolObject(o)) {
            at = MDF_IndexInArray(o->components, m, &rank);
            s.targetKey = o->key;
        }
        s.targetIndex = static_cast<uint32_t>(rank);
        if (at >= 0) {
            std::strncpy(s.name, proc->name ? proc->name : "", sizeof s.name - 1);
            s.nativeFlag = 0;
        }
    } else {
        LogMissing("signal procedure", name);
    }
    std::memcpy(out, &s, sizeof s);
    return Next(ip, 3 + n);
}

namespace {

constexpr uint32_t ArgWords(SCR_ArgKind kind) { return kind == SCR_ArgLiteral || kind == SCR_ArgLocal ? 2 : 4; }

// The int E pushes, read in the caller's frame without pushing it.
template <SCR_ArgKind Kind>
[[gnu::always_inline]] inline int32_t ArgValue(const uint32_t* e, const SCR_Frame* current) {
    if constexpr (Kind == SCR_ArgLiteral) {
        return static_cast<int32_t>(e[1]);
    } else {
        const uint32_t local = U32(SCR_Locals + current->localsOffset + (e[1] & 0xFFFF));
        if constexpr (Kind == SCR_ArgLocalPlusCst) return static_cast<int32_t>(local + e[3]);
        if constexpr (Kind == SCR_ArgLocalMinusCst) return static_cast<int32_t>(local - e[3]);
        if constexpr (Kind == SCR_ArgLocalMulCst) return static_cast<int32_t>(local * e[3]);
        return static_cast<int32_t>(local);
    }
}

template <uint32_t Keys, bool Record, SCR_ArgKind Kind>
[[gnu::noinline]] uintptr_t ArgCallByParts(uint32_t* ip) {
    const uintptr_t e = InProcStack(ip);
    if (SCR_IsStatus(e)) return e;
    uint32_t* arg = reinterpret_cast<uint32_t*>(e);
    // Without room for it, the argument's own push ends the instance.
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count >= SCR_StackItems || 4 > SCR_StackBytes - s.length) return SCR_Dispatch[*arg](arg);
    return CallSite(arg + ArgWords(Kind), Keys, Record, arg, ArgValue<Kind>(arg, SCR_CurrentFrame()));
}

// The common argument call in one piece: on the caller's own component with
// no target prefix pending, a site entry that knows the procedure, a callee
// that takes the int first, and room for the mark, the argument and the
// frame. It does what the parts do in their order; anything else is left
// to the parts before any of them has changed anything.
template <uint32_t Keys, bool Record, SCR_ArgKind Kind>
uintptr_t ArgCall(uint32_t* ip) {
    SCR_VMState* const vm = SCR_VM;
    SCR_Frame* const caller = &vm->frames[vm->frameIndex];
    uint32_t* const arg = ip + 1;
    uint32_t* const call = arg + ArgWords(Kind);
    const uintptr_t component = vm->keptComponent;
    const SCR_ValueStack& s = SCR_Stack;
    if (vm->frameIndex + 1 < SCR_FrameCount && component == reinterpret_cast<uintptr_t>(caller->instance) &&
        vm->currentComponent == component && component && s.count < SCR_StackItems &&
        4 <= SCR_StackBytes - s.length) {
        SCR_Frame* const callee = caller + 1;
        SCR_Model* const model = caller->instance->model;
        const SiteEntry& e = SiteSlot(call);
        if (callee->markDepth < SCR_MarkCount && model && e.site == call && e.model == model && e.intParams != 0 &&
            FlatCallFits(vm, caller, e.proc)) {
            SCR_Proc* const proc = e.proc;
            RaiseMark(*callee);
            const int32_t value = ArgValue<Kind>(arg, caller);
            uint32_t* const stamp = call + 2 + Keys;
            const uint32_t n = *stamp & 0xFFFF;
            *stamp = n | StampFor(model);
            call[1 + Keys] = PTR32_Encode(proc, "script call");
            EnterFlatCall(vm, caller, proc, call + 3 + Keys + n);
            uint32_t* const code = proc->code.words;
            Put(SCR_Locals + callee->localsOffset + code[2], value);
            return reinterpret_cast<uintptr_t>(code + 3);
        }
    }
    return ArgCallByParts<Keys, Record, Kind>(ip);
}

// inprocstack; E1 .. EN; <call> in one piece under the conditions of
// ArgCall, for a callee that takes N ints first; anything else runs the
// inprocstack and goes on with the instructions behind it.
template <uint32_t Keys, bool Record, uint32_t N>
uintptr_t ArgsCall(uint32_t* ip) {
    SCR_VMState* const vm = SCR_VM;
    SCR_Frame* const caller = &vm->frames[vm->frameIndex];
    uint32_t* const call = ip + 1 + 2 * N;
    const uintptr_t component = vm->keptComponent;
    const SCR_ValueStack& s = SCR_Stack;
    if (vm->frameIndex + 1 < SCR_FrameCount && component == reinterpret_cast<uintptr_t>(caller->instance) &&
        vm->currentComponent == component && component && s.count + N <= SCR_StackItems &&
        s.length + 4 * N <= SCR_StackBytes) {
        SCR_Frame* const callee = caller + 1;
        SCR_Model* const model = caller->instance->model;
        const SiteEntry& e = SiteSlot(call);
        if (callee->markDepth < SCR_MarkCount && model && e.site == call && e.model == model && e.intParams >= N &&
            FlatCallFits(vm, caller, e.proc)) {
            SCR_Proc* const proc = e.proc;
            RaiseMark(*callee);
            int32_t values[N];
            const uint8_t* const locals = SCR_Locals + caller->localsOffset;
            for (uint32_t j = 0; j < N; ++j) {
                const uint32_t* a = ip + 1 + 2 * j;
                values[j] = a[0] == SCR_IntLiteralPosition ? static_cast<int32_t>(a[1]) : I32(locals + (a[1] & 0xFFFF));
            }
            uint32_t* const stamp = call + 2 + Keys;
            const uint32_t n = *stamp & 0xFFFF;
            *stamp = n | StampFor(model);
            call[1 + Keys] = PTR32_Encode(proc, "script call");
            EnterFlatCall(vm, caller, proc, call + 3 + Keys + n);
            uint32_t* const code = proc->code.words;
            uint8_t* const to = SCR_Locals + callee->localsOffset;
            // The first pop takes the last argument.
            for (uint32_t j = 0; j < N; ++j) Put(to + code[3 * j + 2], values[N - 1 - j]);
            return reinterpret_cast<uintptr_t>(code + 3 * N);
        }
    }
    return InProcStack(ip);
}

template <uint32_t Keys, bool Record>
struct ArgsCallRow {
    static constexpr SCR_EvalFn evals[SCR_MaxArgs - 1] = {&ArgsCall<Keys, Record, 2>, &ArgsCall<Keys, Record, 3>,
                                                          &ArgsCall<Keys, Record, 4>};
};

template <uint32_t Keys, bool Record>
struct ArgCallRow {
    static constexpr SCR_EvalFn evals[SCR_ArgKinds] = {
        &ArgCall<Keys, Record, SCR_ArgLiteral>, &ArgCall<Keys, Record, SCR_ArgLocal>,
        &ArgCall<Keys, Record, SCR_ArgLocalPlusCst>, &ArgCall<Keys, Record, SCR_ArgLocalMinusCst>,
        &ArgCall<Keys, Record, SCR_ArgLocalMulCst>};
};

}  // namespace

uint32_t SCR_IntLiteralPosition = 0xFFFFFFFFu;

SCR_EvalFn SCR_ArgsCallEvaluator(uint32_t form, uint32_t n) {
    static constexpr const SCR_EvalFn* kForms[SCR_ArgCallForms] = {
        ArgsCallRow<0, false>::evals, ArgsCallRow<0, true>::evals, ArgsCallRow<1, true>::evals,
        ArgsCallRow<2, true>::evals};
    return form < SCR_ArgCallForms && n >= 2 && n <= SCR_MaxArgs ? kForms[form][n - 2] : nullptr;
}

SCR_EvalFn SCR_ArgCallEvaluator(uint32_t form, SCR_ArgKind kind) {
    static constexpr const SCR_EvalFn* kForms[SCR_ArgCallForms] = {
        ArgCallRow<0, false>::evals, ArgCallRow<0, true>::evals, ArgCallRow<1, true>::evals,
        ArgCallRow<2, true>::evals};
    return form < SCR_ArgCallForms && kind < SCR_ArgKinds ? kForms[form][kind] : nullptr;
}
