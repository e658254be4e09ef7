// Readers of the script resources and of variable layouts.

#include <algorithm>
#include <cstring>

#include "anim/animation/TrackList.h"
#include "anim/animation/TrackListPlay.h"
#include "bigfile/LoaRead.h"
#include "core/Allocator.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "script/vm/Component.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

// Bounds on what stored counts may ask for.
constexpr uint32_t kMaxLayoutBytes = 16u << 20;
constexpr uint32_t kMaxNesting = 16;
constexpr uint32_t kElementMinBytes = 52;  // an element's fixed fields
// Lower bounds on the stored size of one item, used only to cap counts. A bound above the true
// minimum would make FitCount cut the count of a sound resource.
constexpr uint32_t kProcMinBytes = 18;
constexpr uint32_t kRuleMinBytes = 20;
constexpr uint32_t kStructMinBytes = 8;

void Damaged() { LOA_DamagedFlag = 1; }

// A stored count of items of at least unitBytes each, cut to what the rest
// of the stream can hold; a cut is damage. what names the items in the log
// line, or null for none.
template <typename Count>
Count FitCount(StreamReader& r, Count count, uint32_t unitBytes, uint32_t key, const char* what) {
    // The product is 64-bit, so a large count cannot wrap and pass. A claim of 1000 procedures at
    // 18 bytes with 900 bytes left is cut to 50.
    if (uint64_t(count) * unitBytes <= r.Remaining()) return count;
    if (what) WOR_Log("[SCR] $k%08X claims %u %s past the end; cut\n", key, unsigned(count), what);
    Damaged();
    return static_cast<Count>(r.Remaining() / unitBytes);
}

char* CopyText(const char* text, uint32_t n) {
    char* s = new char[n + 1];
    std::memcpy(s, text, n);
    s[n] = 0;
    return s;
}

// A stored text: u32 length and the bytes; null for an empty one or one
// that runs past the stream (which is also damage).
char* ReadText(StreamReader& r) {
    uint32_t n = 0;
    LOA_ReadU32(r, n);
    if (n == 0) return nullptr;
    // The length is checked before it sizes the allocation. On failure the rest of the stream is
    // skipped, so no later field is read from the middle of the broken text.
    if (n > r.Remaining()) {
        Damaged();
        r.Skip(r.Remaining());
        return nullptr;
    }
    char* s = new char[n + 1];
    r.Read(s, n);
    s[n] = 0;
    return s;
}

// Types whose data words refer to a resource: by key in a layout's initial data, by address in
// live data. Callbacks that deal with track lists alone filter again with IsTrackList.
bool IsResourceType(uint32_t t) { return t == SCR_TypeCurve || t == SCR_TypeTrackList || t == SCR_TypeTrackList2 || t == SCR_TypeImage; }

// Bytes of the layout's data an element covers: [offset - base, + size);
// false when that lies outside the data.
bool ElementSpan(const SCR_VarLayout* l, const SCR_VarElement& e, uint32_t* at) {
    if (e.offset < l->baseOffset) return false;
    // With a base of 16 and 32 data bytes, an element at offset 40 has rel 24: size 8 ends exactly
    // at 32 and passes, size 12 does not. The 64-bit sum keeps a huge size from wrapping.
    const uint64_t rel = uint64_t(e.offset) - l->baseOffset;
    if (rel + e.size > l->byteSize) return false;
    *at = static_cast<uint32_t>(rel);
    return true;
}

// Calls fn with the type and place of each resource word in data, going down into structures. An
// element whose span leaves the data is skipped and the rest still visited. The word may be
// unaligned, so callbacks copy it with memcpy.
template <typename Fn>
void ForEachResourceWord(const SCR_VarLayout* layout, uint8_t* data, uint32_t depth, Fn&& fn) {
    if (!layout || !data || depth > kMaxNesting) return;
    for (uint32_t i = 0; i < layout->count; ++i) {
        const SCR_VarElement& e = layout->elements[i];
        uint32_t at = 0;
        if (!ElementSpan(layout, e, &at)) continue;
        const uint32_t type = e.TypeNumber();
        if (IsResourceType(type)) {
            for (uint32_t k = 0; k + 4 <= e.size; k += 4) fn(type, data + at + k);
        } else if (type == SCR_TypeStruct && e.nested && e.nested->byteSize) {
            // A structure array is walked one structure at a time, with data moved to the start of
            // each. The test on byteSize above also keeps this from dividing by zero.
            const uint32_t n = e.size / e.nested->byteSize;
            for (uint32_t k = 0; k < n; ++k) ForEachResourceWord(e.nested, data + at + k * e.nested->byteSize, depth + 1, fn);
        }
    }
}

bool IsTrackList(uint32_t type) { return type == SCR_TypeTrackList || type == SCR_TypeTrackList2; }

SCR_VarLayout* ReadLayout(StreamReader& r, const ResourceHeader* header, int64_t headWord, uint32_t depth);

// Reads one element in stored field order. On false, e may already own a name, which the caller
// has to free.
bool ReadElement(StreamReader& r, const ResourceHeader* header, SCR_VarLayout* l, SCR_VarElement& e, uint32_t depth) {
    LOA_ReadU32(r, e.position);
    LOA_ReadU32(r, e.typeId);
    if (l->subVersion >= 1) LOA_ReadU32(r, e.attribute);
    if (l->subVersion >= 2) LOA_Skip(r, 4);
    LOA_ReadU32(r, e.offset);
    LOA_ReadU32(r, e.size);
    for (uint32_t& d : e.dims) LOA_ReadU32(r, d);
    uint32_t nameLength = 0, x = 0, y = 0, z = 0;
    LOA_ReadU32(r, nameLength);
    LOA_ReadU32(r, x);
    LOA_ReadU32(r, y);
    LOA_ReadU32(r, z);
    LOA_ReadU16(r, e.flags);
    r.Read(&e.bytes[0], 1);
    r.Read(&e.bytes[1], 1);
    LOA_ReadU32(r, e.word);
    // All four lengths are summed in 64 bits and tested before the name is allocated. Only the
    // name is kept; the three runs behind it are skipped to reach the nested layout.
    if (uint64_t(nameLength) + x + y + z > r.Remaining()) {
        Damaged();
        return false;
    }
    if (nameLength) {
        e.name = new char[nameLength + 1];
        r.Read(e.name, nameLength);
        e.name[nameLength] = 0;
    }
    LOA_Skip(r, x);
    LOA_Skip(r, y);
    LOA_Skip(r, z);
    const uint32_t type = e.TypeNumber();
    // A structure always carries a head word here, a dynamic array only from sub-version 2. The
    // word is already consumed when the nested layout is read, so it is handed on as headWord.
    if (type == SCR_TypeStruct || (type == SCR_TypeDynArray && l->subVersion >= 2)) {
        uint32_t head = 0;
        if (LOA_ReadU32(r, head) != 4) return false;
        if (head != SCR_NoNestedLayout) {
            // The top layout has depth 0, so depth 16 is the deepest one read, which is also the
            // last that ForEachResourceWord enters. The limit bounds the recursion that stored
            // data can cause.
            if (depth >= kMaxNesting) {
                WOR_Log("[SCR] variable layouts nested deeper than %u; refused\n", kMaxNesting);
                Damaged();
                return false;
            }
            e.nested = ReadLayout(r, header, head, depth + 1);
        }
    }
    return true;
}

SCR_VarLayout* ReadLayout(StreamReader& r, const ResourceHeader* header, int64_t headWord, uint32_t depth) {
    // A negative headWord means the word is still in the stream. The parameter is 64-bit so that
    // all 32-bit head words, 0xFFFFFFFF included, differ from that.
    const bool topLevel = headWord < 0;
    uint32_t w = 0;
    if (topLevel)
        LOA_ReadU32(r, w);
    else
        w = static_cast<uint32_t>(headWord);
    auto* l = new SCR_VarLayout;
    uint32_t count = 0;
    if (w == SCR_LayoutMarker || w == SCR_LayoutMarkerSub) {
        LOA_ReadU32(r, l->baseOffset);
        LOA_ReadU32(r, count);
        if (w == SCR_LayoutMarkerSub) LOA_ReadU32(r, l->subVersion);
        if (count == 0xFFFFFFFFu) {
            Damaged();
            count = 0;
        }
    } else {
        // Without a marker the head word is itself the count, with all ones standing for none. A
        // nested layout may have this form; a top-level one is read too, but flags damage.
        count = w == 0xFFFFFFFFu ? 0 : w;
        if (topLevel) Damaged();
    }
    if (uint64_t(count) * kElementMinBytes > r.Remaining()) {
        Damaged();
        SCR_FreeVarLayout(l);
        r.Skip(r.Remaining());
        return nullptr;
    }
    // Set only after the test above, because SCR_FreeVarLayout walks count elements and the array
    // does not exist before this point.
    l->count = count;
    if (count) l->elements = new SCR_VarElement[count];
    for (uint32_t i = 0; i < count; ++i) {
        SCR_VarElement e;
        if (!ReadElement(r, header, l, e, depth)) {
            delete[] e.name;
            SCR_FreeVarLayout(e.nested);
            SCR_FreeVarLayout(l);
            return nullptr;
        }
        // Elements are kept at their stored position; one naming a place
        // outside the array takes the next one in order.
        const uint32_t at = e.position < count ? e.position : i;
        // In an array of 4, a second element that names position 9 goes to slot 1. When two
        // elements name one slot, the later wins, and the earlier one's name and nested layout are
        // freed first. The plain copy then hands e's pointers to the slot.
        SCR_VarElement& slot = l->elements[at];
        delete[] slot.name;
        SCR_FreeVarLayout(slot.nested);
        slot = e;
        slot.position = at;
    }
    uint32_t initFlag = 0;
    LOA_ReadU32(r, l->byteSize);
    LOA_ReadU32(r, initFlag);
    if (l->byteSize > kMaxLayoutBytes) {
        WOR_Log("[SCR] variable block of %u bytes refused\n", l->byteSize);
        Damaged();
        SCR_FreeVarLayout(l);
        return nullptr;
    }
    if (initFlag) {
        const uint32_t words = l->byteSize / 4;
        if (uint64_t(words) * 4 > r.Remaining()) {
            Damaged();
            SCR_FreeVarLayout(l);
            r.Skip(r.Remaining());
            return nullptr;
        }
        // Only whole words are read: 10 bytes give two words, and the last two bytes keep the zero
        // from memset. At least 4 bytes are allocated, so a flagged block of size 0 still has
        // initData and is not dropped as empty below.
        l->initData = static_cast<uint8_t*>(mem::GetAllocator().Alloc(std::max<uint32_t>(l->byteSize, 4)));
        std::memset(l->initData, 0, std::max<uint32_t>(l->byteSize, 4));
        LOA_ReadU32Array(r, reinterpret_cast<uint32_t*>(l->initData), words, "reinterpret_cast<u32*>(pt_Vars->p_BufferInit)");
    }
    if (l->byteSize == 0 && !l->initData && l->count == 0) {
        SCR_FreeVarLayout(l);
        return nullptr;
    }
    // Comes last, when nothing can fail any more. The early exits free a layout whose initData is
    // not yet set, so they release no references of its data that were never requested.
    SCR_RequestLayoutResources(l, l->initData);
    return l;
}

// Whether a debug-only word stands between a code block's words and its
// skipped copy: functions have it, procedures and rules do not.
enum class DebugWord : bool { kAbsent, kPresent };

// A code block: N words, the debug-only word where the part has one, N
// skipped words. The block gets an end marker behind its words.
void ReadCode(StreamReader& r, SCR_Code& code, uint32_t key, DebugWord debugWord) {
    // A refused block keeps no words and has refused set, which makes SCR_LinkCode answer false.
    // The caller reads on from an exhausted stream.
    uint32_t n = 0;
    LOA_ReadU32(r, n);
    code.key = key;
    if (uint64_t(n) * 4 > r.Remaining()) {
        WOR_Log("[SCR] code block of $k%08X claims %u words past the end; refused\n", key, n);
        Damaged();
        code.refused = true;
        r.Skip(r.Remaining());
        return;
    }
    code.words = static_cast<uint32_t*>(mem::GetAllocator().Alloc(size_t(n + 1) * 4));
    LOA_ReadU32Array(r, code.words, n, "code");
    code.words[n] = 0;
    code.count = n;
    if (debugWord == DebugWord::kPresent) r.ReadSection(nullptr, 4, Stream::kReadDebugOnly);
    r.Skip(std::min<uint64_t>(uint64_t(n) * 4, r.Remaining()));
}

void FreeCode(SCR_Code& code) {
    mem::GetAllocator().Free(code.words);
    code.words = nullptr;
    code.count = 0;
}

// Opens a script resource; null (logged by the service) when it cannot be.
Stream* Open(uint32_t key, const char* what, StreamReader& reader, ResourceHeader& header) {
    return wor::OpenResource(key, what, reader, header, false);
}

uint16_t LowHalf(const SCR_VarLayout* l) { return l ? static_cast<uint16_t>(l->byteSize & 0xFFFF) : 0; }

}  // namespace

SCR_VarLayout* SCR_ReadVarLayout(StreamReader& reader, const ResourceHeader* header, int64_t headWord) {
    return ReadLayout(reader, header, headWord, 0);
}

SCR_VarLayout* SCR_CopyVarLayout(const SCR_VarLayout* layout) {
    if (!layout) return nullptr;
    auto* c = new SCR_VarLayout(*layout);
    c->elements = nullptr;
    c->initData = nullptr;
    if (layout->count) {
        c->elements = new SCR_VarElement[layout->count];
        for (uint32_t i = 0; i < layout->count; ++i) {
            SCR_VarElement& d = c->elements[i];
            // Copied whole, then name and nested layout are replaced by copies of their own, so
            // that each layout can be freed alone. The link to a model variable is not carried
            // over.
            d = layout->elements[i];
            d.name = d.name ? CopyText(d.name, static_cast<uint32_t>(std::strlen(d.name))) : nullptr;
            d.nested = SCR_CopyVarLayout(d.nested);
            d.modelVariable = nullptr;
        }
    }
    if (layout->initData) {
        const size_t n = std::max<uint32_t>(layout->byteSize, 4);
        c->initData = static_cast<uint8_t*>(mem::GetAllocator().Alloc(n));
        std::memcpy(c->initData, layout->initData, n);
    }
    // The copy holds references of its own to what its data names.
    ForEachResourceWord(c, c->initData, 0, [](uint32_t type, uint8_t* word) {
        uint32_t key;
        std::memcpy(&key, word, 4);
        // The copied data still holds keys. A track list that is found gets one more reference,
        // which SCR_ReleaseLayoutRefs gives back when the copy is freed; nested copies have done
        // this for their own data.
        if (void* p = (key && IsTrackList(type)) ? wor::Find(key) : nullptr) wor::AddRef(p);
    });
    return c;
}

void SCR_FreeVarLayout(SCR_VarLayout* layout) {
    if (!layout) return;
    // Must come first: it finds the references through the elements, nested layouts and initial
    // data freed below.
    SCR_ReleaseLayoutRefs(layout);
    for (uint32_t i = 0; i < layout->count; ++i) {
        delete[] layout->elements[i].name;
        SCR_FreeVarLayout(layout->elements[i].nested);
    }
    delete[] layout->elements;
    mem::GetAllocator().Free(layout->initData);
    delete layout;
}


void SCR_RequestLayoutResources(SCR_VarLayout* layout, uint8_t* data) {
    // Curves (33) and images (76) have no loader in this build: their keys
    // resolve to none.
    loa::LoadCallback loader = ANI_TrackListLoader();
    if (!loader) return;
    ForEachResourceWord(layout, data, 0, [loader](uint32_t type, uint8_t* word) {
        uint32_t key;
        std::memcpy(&key, word, 4);
        if (key && IsTrackList(type)) wor::QueueLoad(key, nullptr, nullptr, loader, "ANI_TrackListLoad");
    });
}

void SCR_ReleaseLayoutRefs(const SCR_VarLayout* layout) {
    if (!layout) return;
    ForEachResourceWord(layout, layout->initData, 0, [](uint32_t type, uint8_t* word) {
        uint32_t key;
        std::memcpy(&key, word, 4);
        if (key == 0 || !IsTrackList(type)) return;
        // Counterpart of the queued load. A key that finds nothing is passed over, and a resource
        // that is no live track list gets the plain release.
        auto* p = static_cast<ANI_TrackList*>(wor::Find(key));
        if (ANI_TrackList::IsLive(p))
            ANI_TrackListRelease(p, 0);
        else if (p)
            wor::Release(p);
    });
}

void SCR_AddDataRefs(const SCR_VarLayout* layout, const uint8_t* data) {
    // Live data holds encoded addresses, so no lookup by key takes place and each resource type is
    // counted, not track lists alone. The const_cast serves the shared walk; this callback only
    // reads.
    ForEachResourceWord(layout, const_cast<uint8_t*>(data), 0, [](uint32_t, uint8_t* word) {
        uint32_t w;
        std::memcpy(&w, word, 4);
        if (w) wor::AddRef(PTR32_Decode<void>(w));
    });
}

void SCR_ReleaseDataRefs(const SCR_VarLayout* layout, uint8_t* data) {
    ForEachResourceWord(layout, data, 0, [](uint32_t type, uint8_t* word) {
        uint32_t w;
        std::memcpy(&w, word, 4);
        if (!w) return;
        auto* p = PTR32_Decode<ANI_TrackList>(w);
        if (IsTrackList(type) && ANI_TrackList::IsLive(p))
            ANI_TrackListRelease(p, 0);
        else
            wor::Release(p);
        // Cleared so that a second call over the same data finds nothing left to release.
        std::memset(word, 0, 4);
    });
}

// ---------------------------------------------------------------- readers

void* SCR_LoadModel(loa::LoadRequest* request) {
    StreamReader r;
    ResourceHeader header;
    Stream* s = Open(request->key, "Script model", r, header);
    if (!s) return nullptr;
    auto* m = new SCR_Model;
    m->key = request->key;
    uint32_t baseKey = 0;
    LOA_ReadU32(r, baseKey);
    // A model naming itself as its base gets none, as the chain would otherwise loop.
    if (baseKey && baseKey != request->key)
        wor::QueueLoad(baseKey, nullptr, reinterpret_cast<void**>(&m->base), &SCR_LoadModel, "SCR_LoadModel");
    m->vars = SCR_ReadVarLayout(r, &header, -1);
    uint32_t n = 0;
    LOA_ReadU32(r, n);
    if (n > SCR_MaxInitFunctions) {
        WOR_Log("[SCR] model $k%08X lists %u init functions; the first %u are kept\n", request->key, n,
                SCR_MaxInitFunctions);
        Damaged();
    }
    for (uint32_t i = 0; i < n && r.Remaining() >= 4; ++i) {
        uint32_t key = 0;
        LOA_ReadU32(r, key);
        if (i < SCR_MaxInitFunctions) m->initKeys[i] = key;
    }
    const uint64_t payloadEnd = uint64_t(header.GetPayloadStart()) + header.GetPayloadSize();
    // The native names are there only when exactly 512 payload bytes remain. The first comparison
    // keeps the unsigned subtraction from wrapping. The terminators are forced, as the stored text
    // may fill its whole array.
    if (payloadEnd >= r.GetPosition() && payloadEnd - r.GetPosition() == 512) {
        r.Read(m->libraryName, SCR_NativeNameSize);
        r.Read(m->className, SCR_NativeNameSize);
        m->libraryName[SCR_NativeNameSize - 1] = 0;
        m->className[SCR_NativeNameSize - 1] = 0;
        r.Skip(256);
    }
    // Parts: entries with a key, not passed over, third word -1 to -4.
    uint32_t counts[4] = {0, 0, 0, 0};
    const ResourceEntry* entries = header.GetEntries();
    // Turns the entry's third word into an array index: -1 gives 0 for functions, -2 gives 1 for
    // procedure blocks, -3 gives 2 for rule sets and -4 gives 3 for structure sets. A result of -1
    // means the entry is no part.
    auto kindOf = [](const ResourceEntry& e) -> int {
        if (e.key == 0 || (e.flags & ResourceEntry::kPassOver)) return -1;
        const int32_t third = static_cast<int32_t>(e.info);
        return third <= -1 && third >= -4 ? -third - 1 : -1;
    };
    for (uint32_t i = 0; i < header.GetEntryCount(); ++i) {
        const int k = kindOf(entries[i]);
        if (k >= 0) ++counts[k];
    }
    m->functionCount = counts[0];
    m->blockCount = counts[1];
    m->ruleSetCount = counts[2];
    m->structSetCount = counts[3];
    // The arrays are made at their final size before any part's load is queued, since each load
    // gets the address of its slot. The parentheses zero the slots, and linking and release pass
    // over a null one.
    if (counts[0]) m->functions = new SCR_Function*[counts[0]]();
    if (counts[1]) m->blocks = new SCR_ProcBlock*[counts[1]]();
    if (counts[2]) m->ruleSets = new SCR_RuleSet*[counts[2]]();
    if (counts[3]) m->structSets = new SCR_StructSet*[counts[3]]();
    const loa::LoadCallback loaders[4] = {&SCR_LoadFunction, &SCR_LoadProcBlock, &SCR_LoadRuleSet, &SCR_LoadStructSet};
    const char* labels[4] = {"SCR_LoadFunction", "SCR_LoadProcBlock", "SCR_LoadRuleSet", "SCR_LoadStructSet"};
    void** slots[4] = {reinterpret_cast<void**>(m->functions), reinterpret_cast<void**>(m->blocks),
                       reinterpret_cast<void**>(m->ruleSets), reinterpret_cast<void**>(m->structSets)};
    // Slots fill in entry order within a kind: entries function, block, function take
    // functions[0], blocks[0] and functions[1]. Counting and filling ask the same kindOf, so next
    // stays inside the array.
    for (int kind = 0; kind < 4; ++kind) {
        uint32_t next = 0;
        for (uint32_t i = 0; i < header.GetEntryCount(); ++i)
            if (kindOf(entries[i]) == kind)
                wor::QueueLoad(entries[i].key, nullptr, slots[kind] + next++, loaders[kind], labels[kind]);
    }
    wor::CloseEntry(s);
    return m;
}

void* SCR_LoadFunction(loa::LoadRequest* request) {
    StreamReader r;
    ResourceHeader header;
    Stream* s = Open(request->key, "Script function", r, header);
    if (!s) return nullptr;
    auto* f = new SCR_Function;
    f->key = request->key;
    uint32_t head = 0;
    LOA_ReadU32(r, head);
    if (head == SCR_LayoutMarker) {
        uint32_t version = 0, flags = 0;
        LOA_ReadU32(r, version);
        LOA_ReadU32(r, flags);
        // The linked bit is run-time state sharing this field. If a stored one were let through,
        // SCR_LinkModel would skip the function and leave its ids unconverted.
        f->flags = static_cast<uint16_t>(flags & ~uint32_t(SCR_FunctionLinked));
        LOA_ReadString(r, f->name, SCR_FunctionNameSize, "name");
    }
    LOA_Skip(r, 8);
    f->locals = SCR_ReadVarLayout(r, &header, -1);
    f->localsSize = LowHalf(f->locals);
    ReadCode(r, f->code, request->key, DebugWord::kPresent);
    wor::CloseEntry(s);
    return f;
}

void* SCR_LoadProcBlock(loa::LoadRequest* request) {
    StreamReader r;
    ResourceHeader header;
    Stream* s = Open(request->key, "Script procedure block", r, header);
    if (!s) return nullptr;
    auto* b = new SCR_ProcBlock;
    b->resourceKey = request->key;
    b->vars = SCR_ReadVarLayout(r, &header, -1);
    uint16_t count = 0;
    LOA_ReadU16(r, count);
    count = FitCount(r, count, kProcMinBytes, request->key, "procedures");
    b->procCount = count;
    if (count) b->procs = new SCR_Proc[count];
    for (uint32_t i = 0; i < count; ++i) {
        SCR_Proc& p = b->procs[i];
        p.block = b;
        p.locals = SCR_ReadVarLayout(r, &header, -1);
        p.localsSize = LowHalf(p.locals);
        p.name = ReadText(r);
        LOA_ReadU16(r, p.flags);
        LOA_Skip(r, 4);
        ReadCode(r, p.code, request->key, DebugWord::kAbsent);
    }
    LOA_ReadU32(r, b->key);
    // The pair points into the block itself, so a block must not be copied or moved.
    b->sharedPair = {&b->sharedInit, &b->sharedCurrent};
    wor::CloseEntry(s);
    return b;
}

void* SCR_LoadRuleSet(loa::LoadRequest* request) {
    StreamReader r;
    ResourceHeader header;
    Stream* s = Open(request->key, "Script rule set", r, header);
    if (!s) return nullptr;
    auto* set = new SCR_RuleSet;
    set->key = request->key;
    uint16_t count = 0, version = 0;
    LOA_ReadU16(r, count);
    if (count == SCR_RuleSetMarker) {
        LOA_ReadU16(r, version);
        LOA_ReadU16(r, count);
    }
    count = FitCount(r, count, kRuleMinBytes, request->key, "rules");
    set->ruleCount = count;
    if (count) set->rules = new SCR_Rule[count];
    for (uint32_t i = 0; i < count; ++i) {
        SCR_Rule& rule = set->rules[i];
        rule.set = set;
        // From version 3 on, flags, group and number stand before the locals; older versions keep
        // what they have of them after the name.
        if (version >= 3) {
            LOA_ReadU16(r, rule.flags);
            LOA_ReadU16(r, rule.group);
            LOA_ReadU16(r, rule.number);
        }
        rule.locals = SCR_ReadVarLayout(r, &header, -1);
        rule.localsSize = LowHalf(rule.locals);
        rule.name = ReadText(r);
        if (version < 3) {
            LOA_ReadU16(r, rule.flags);
            if (version >= 1) {
                LOA_ReadU16(r, rule.group);
                LOA_ReadU16(r, rule.number);
            } else {
                // Version 0 stores no groups, neither here nor as a table at the end; 0xFFFF
                // stands for none.
                rule.group = 0xFFFF;
                rule.number = 0;
            }
        }
        ReadCode(r, rule.in, request->key, DebugWord::kAbsent);
        ReadCode(r, rule.out, request->key, DebugWord::kAbsent);
        ReadCode(r, rule.exec, request->key, DebugWord::kAbsent);
        if (version >= 2) {
            LOA_ReadU16(r, rule.sectorId);
            LOA_Skip(r, 2);
        }
    }
    if (version >= 1) {
        uint32_t groups = 0;
        LOA_ReadU32(r, groups);
        groups = FitCount(r, groups, 4, request->key, nullptr);
        set->groupCount = groups;
        if (groups) set->groups = new SCR_RuleGroup[groups];
        for (uint32_t g = 0; g < groups; ++g) LOA_ReadU32(r, set->groups[g].mode);
        // Each group lists its rules in rule order.
        for (uint32_t g = 0; g < groups; ++g) {
            // Two passes, counting and then filling. Rules with groups 1, 0, 1 give group 1 the
            // rules 0 and 2. The lists point into set->rules, and a rule whose group is past the
            // table is in no list.
            SCR_RuleGroup& grp = set->groups[g];
            for (uint32_t i = 0; i < count; ++i)
                if (set->rules[i].group == g) ++grp.ruleCount;
            if (grp.ruleCount) grp.rules = new SCR_Rule*[grp.ruleCount];
            uint32_t k = 0;
            for (uint32_t i = 0; i < count; ++i)
                if (set->rules[i].group == g) grp.rules[k++] = &set->rules[i];
        }
    }
    LOA_ReadU32(r, set->keptWord);
    wor::CloseEntry(s);
    return set;
}

void* SCR_LoadStructSet(loa::LoadRequest* request) {
    StreamReader r;
    ResourceHeader header;
    Stream* s = Open(request->key, "Script structure set", r, header);
    if (!s) return nullptr;
    auto* set = new SCR_StructSet;
    uint32_t twoNames = 0, count = 0;
    LOA_ReadU32(r, twoNames);
    LOA_ReadU32(r, count);
    count = FitCount(r, count, kStructMinBytes, request->key, nullptr);
    set->count = count;
    if (count) set->entries = new SCR_StructEntry[count];
    for (uint32_t i = 0; i < count; ++i) {
        SCR_StructEntry& e = set->entries[i];
        e.name = ReadText(r);
        if (twoNames) e.secondName = ReadText(r);
        e.layout = SCR_ReadVarLayout(r, &header, -1);
    }
    wor::CloseEntry(s);
    return set;
}

// ---------------------------------------------------------------- freeing

void SCR_FreeFunction(SCR_Function* f) {
    if (!f) return;
    SCR_FreeVarLayout(f->locals);
    FreeCode(f->code);
    delete f;
}

void SCR_FreeProcBlock(SCR_ProcBlock* b) {
    if (!b) return;
    for (uint32_t i = 0; i < b->procCount; ++i) {
        SCR_FreeVarLayout(b->procs[i].locals);
        delete[] b->procs[i].name;
        FreeCode(b->procs[i].code);
    }
    delete[] b->procs;
    SCR_FreeVarLayout(b->vars);
    mem::GetAllocator().Free(b->sharedInit);
    mem::GetAllocator().Free(b->sharedCurrent);
    delete b;
    ++SCR_Generation;
}

void SCR_FreeRuleSet(SCR_RuleSet* set) {
    if (!set) return;
    for (uint32_t i = 0; i < set->ruleCount; ++i) {
        SCR_Rule& rule = set->rules[i];
        SCR_FreeVarLayout(rule.locals);
        delete[] rule.name;
        FreeCode(rule.in);
        FreeCode(rule.out);
        FreeCode(rule.exec);
    }
    delete[] set->rules;
    for (uint32_t g = 0; g < set->groupCount; ++g) delete[] set->groups[g].rules;
    delete[] set->groups;
    delete set;
}

void SCR_FreeStructSet(SCR_StructSet* set) {
    if (!set) return;
    for (uint32_t i = 0; i < set->count; ++i) {
        delete[] set->entries[i].name;
        delete[] set->entries[i].secondName;
        SCR_FreeVarLayout(set->entries[i].layout);
    }
    delete[] set->entries;
    delete set;
}

namespace {
template <typename T>
void ReleasePart(T*& slot, void (*freeFn)(T*)) {
    if (!slot) return;
    // A key of the entry table may name a resource of another kind.
    if (T::IsLive(slot)) {
        // Release answers whether the last reference is gone, and only then are the contents
        // freed. Otherwise another holder keeps the part.
        if (wor::Release(slot)) freeFn(slot);
    } else {
        // Gives the reference back without freeFn, which would read the object as a T.
        wor::Release(slot);
    }
    slot = nullptr;
}
}  // namespace

void SCR_ReleaseModel(SCR_Model* model) {
    // The chain is walked iteratively: a stored chain may be long.
    while (model) {
        if (!SCR_Model::IsLive(model)) {
            wor::Release(model);
            return;
        }
        // While others still hold this model, its base and parts stay as they are and the walk
        // ends.
        if (!wor::Release(model)) return;
        SCR_FreeCallCache(model);
        // Read before the model is deleted. The model's own reference to its base is then given
        // back by the next turn of the loop.
        SCR_Model* base = model->base;
        for (uint32_t i = 0; i < model->functionCount; ++i) ReleasePart(model->functions[i], &SCR_FreeFunction);
        for (uint32_t i = 0; i < model->blockCount; ++i) ReleasePart(model->blocks[i], &SCR_FreeProcBlock);
        for (uint32_t i = 0; i < model->ruleSetCount; ++i) ReleasePart(model->ruleSets[i], &SCR_FreeRuleSet);
        for (uint32_t i = 0; i < model->structSetCount; ++i) ReleasePart(model->structSets[i], &SCR_FreeStructSet);
        delete[] model->functions;
        delete[] model->blocks;
        delete[] model->ruleSets;
        delete[] model->structSets;
        SCR_FreeVarLayout(model->vars);
        delete model;
        model = base;
    }
}
