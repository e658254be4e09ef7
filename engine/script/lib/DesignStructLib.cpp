/*
 * Provides a component that holds one SCR_Stock, with five slots each for ints, floats, vectors,
 * components and objects, and the script functions that read and write them. DST_RegisterLibrary
 * pairs each script name with a stack adapter and a native that takes the instance first. DST_Load
 * fills the stock from a stream, OnLoaded then resolves the object keys, and OnFatherChanged swaps
 * an object that has been replaced. Without an instance, setters change nothing and getters answer
 * zeros.
 */
#include "script/lib/DesignStructLib.h"

#include <cstring>
#include <string>
#include <vector>

#include "bigfile/LoaRead.h"
#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "kernel/KeyRef.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "script/vm/Trigger.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/lib/TypeLibrary.h"
#include "world/EngineTypeRead.h"
#include "world/WorldServices.h"

namespace {

using scr::Full;
using scr::Under;

uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }

DST_Modifier* Target() { return SCR_TypeTarget<DST_Modifier>(DST_TypeKey); }

const char* const kVectorLabels[5] = {"po_New->mt_Stock.t_Vec1", "po_New->mt_Stock.t_Vec2", "po_New->mt_Stock.t_Vec3",
                                      "po_New->mt_Stock.t_Vec4", "po_New->mt_Stock.t_Vec5"};

// One array of three floats.
bool ReadVector(StreamReader& reader, float* v, const char* label) {
    // The output is written even after a short read, and words that were not filled stay zero. The
    // return value tells whether all 12 bytes arrived.
    uint32_t words[3] = {};
    const bool whole = LOA_ReadU32Array(reader, words, 3, label) == sizeof words;
    std::memcpy(v, words, sizeof words);
    return whole;
}

// ---- adapters: every one consumes the call target first ----
uintptr_t EvalGetStock(uint32_t* ip) {
    DST_Modifier* d = Target();
    // An empty stock is pushed when there is no target, so the stack holds the value the script is
    // about to use.
    return scr::Pushed(ip, scr::Push(d != nullptr ? d->stock : SCR_Stock{}));
}
uintptr_t EvalSetStock(uint32_t* ip) {
    DST_Modifier* d = Target();
    // The stock travels as a single value. SCR_SizeStock has to agree with sizeof(SCR_Stock),
    // since the pop uses one and the copy the other.
    uint8_t* p = SCR_PopValue(SCR_SizeStock);
    if (p == nullptr) return Under(ip);
    if (d != nullptr) std::memcpy(&d->stock, p, sizeof d->stock);
    return Next(ip);
}
template <int N>
uintptr_t EvalSetInt(uint32_t* ip) {
    DST_Modifier* d = Target();
    int32_t v = 0;
    // The argument is popped before the target is tested, here and in the setters below, so a call
    // without a target still leaves the stack balanced.
    if (!SCR_PopInt(v)) return Under(ip);
    if (d != nullptr) d->stock.ints[N] = v;
    return Next(ip);
}
template <int N>
uintptr_t EvalSetFloat(uint32_t* ip) {
    DST_Modifier* d = Target();
    float v = 0.0f;
    if (!SCR_PopFloat(v)) return Under(ip);
    if (d != nullptr) d->stock.floats[N] = v;
    return Next(ip);
}
template <int N>
uintptr_t EvalSetVec(uint32_t* ip) {
    DST_Modifier* d = Target();
    uint8_t* p = SCR_PopValue(12);
    if (p == nullptr) return Under(ip);
    if (d != nullptr) std::memcpy(d->stock.vectors[N], p, 12);
    return Next(ip);
}
template <int N>
uintptr_t EvalSetMdf(uint32_t* ip) {
    DST_Modifier* d = Target();
    // SCR_PopObjectRef yields just a pointer, and a null reference is a legal value to store, so a
    // short stack has to be detected beforehand.
    if (SCR_TopValue(4) == nullptr) return Under(ip);
    void* m = SCR_PopObjectRef();
    // The slot is a 32-bit word, so the pointer is encoded before it is stored; EvalGetMdf pushes
    // that word back unchanged.
    if (d != nullptr) d->stock.components[N] = PTR32_Encode(m, "design-struct modifier");
    return Next(ip);
}
template <int N>
uintptr_t EvalSetObj(uint32_t* ip) {
    DST_Modifier* d = Target();
    uint32_t v = 0;
    // Object slots take the script's word as it is, with no decoding or encoding.
    if (!SCR_PopWord(v)) return Under(ip);
    if (d != nullptr) d->stock.objects[N] = v;
    return Next(ip);
}
// Common path of the slot getters: it takes the target, substitutes an empty stock if there is
// none and handles a full stack. The push callback only selects the slot.
template <typename F>
uintptr_t Get(uint32_t* ip, F push) {
    DST_Modifier* d = Target();
    const SCR_Stock s = d != nullptr ? d->stock : SCR_Stock{};
    return push(s) ? Next(ip) : Full(ip);
}
template <int N>
uintptr_t EvalGetInt(uint32_t* ip) {
    return Get(ip, [](const SCR_Stock& s) { return SCR_PushInt(s.ints[N]); });
}
template <int N>
uintptr_t EvalGetFloat(uint32_t* ip) {
    return Get(ip, [](const SCR_Stock& s) { return SCR_PushFloat(s.floats[N]); });
}
template <int N>
uintptr_t EvalGetVec(uint32_t* ip) {
    return Get(ip, [](const SCR_Stock& s) { return scr::Push(s.vectors[N]); });
}
template <int N>
uintptr_t EvalGetMdf(uint32_t* ip) {
    return Get(ip, [](const SCR_Stock& s) { return SCR_PushWord(s.components[N]); });
}
template <int N>
uintptr_t EvalGetObj(uint32_t* ip) {
    return Get(ip, [](const SCR_Stock& s) { return SCR_PushWord(s.objects[N]); });
}

// ---- natives: the instance first ----
void GetStockNative(DST_Modifier* d, SCR_Stock* out) { *out = d != nullptr ? d->stock : SCR_Stock{}; }
void SetStockNative(DST_Modifier* d, const SCR_Stock* s) {
    // The source is dereferenced without a test, so s must not be null when d is valid.
    if (d != nullptr) d->stock = *s;
}
template <int N>
void SetIntNative(DST_Modifier* d, int32_t v) {
    if (d != nullptr) d->stock.ints[N] = v;
}
template <int N>
void SetFloatNative(DST_Modifier* d, float v) {
    if (d != nullptr) d->stock.floats[N] = v;
}
template <int N>
void SetVecNative(DST_Modifier* d, const float* v) {
    if (d != nullptr) std::memcpy(d->stock.vectors[N], v, 12);
}
// Expects a component word that is already encoded, whereas EvalSetMdf encodes the pointer itself.
template <int N>
void SetMdfNative(DST_Modifier* d, uint32_t v) {
    if (d != nullptr) d->stock.components[N] = v;
}
template <int N>
void SetObjNative(DST_Modifier* d, uint32_t v) {
    if (d != nullptr) d->stock.objects[N] = v;
}
template <int N>
int32_t GetIntNative(DST_Modifier* d) { return d != nullptr ? d->stock.ints[N] : 0; }
template <int N>
float GetFloatNative(DST_Modifier* d) { return d != nullptr ? d->stock.floats[N] : 0.0f; }
// The output is filled in both cases, so a caller need not clear it first.
template <int N>
void GetVecNative(DST_Modifier* d, float* out) {
    if (d != nullptr)
        std::memcpy(out, d->stock.vectors[N], 12);
    else
        std::memset(out, 0, 12);
}
template <int N>
uint32_t GetMdfNative(DST_Modifier* d) { return d != nullptr ? d->stock.components[N] : 0; }
template <int N>
uint32_t GetObjNative(DST_Modifier* d) { return d != nullptr ? d->stock.objects[N] : 0; }

using Row = SCR_LibraryRow;

template <int N>
void AddSlotRows(std::vector<Row>& rows) {
    // N counts from 0 and script names from 1. The strings are static because a row keeps only the
    // c_str() pointer; local strings would be gone before the rows are registered.
    static const std::string n = std::to_string(N + 1);
    static const std::string names[10] = {"DST_SetInt" + n, "DST_SetFloat" + n, "DST_SetVec" + n, "DST_SetMdf" + n,
                                          "DST_SetObj" + n, "DST_GetInt" + n,   "DST_GetFloat" + n, "DST_GetVec" + n,
                                          "DST_GetMdf" + n, "DST_GetObj" + n};
    // Each kind of slot owns five consecutive ids, and a getter's id is its setter's plus 100. For
    // N = 2 this gives 12 for DST_SetInt3 and 112 for DST_GetInt3.
    rows.push_back({10u + N, names[0].c_str(), &EvalSetInt<N>, SCR_NativeEntry(&SetIntNative<N>)});
    rows.push_back({15u + N, names[1].c_str(), &EvalSetFloat<N>, SCR_NativeEntry(&SetFloatNative<N>)});
    rows.push_back({20u + N, names[2].c_str(), &EvalSetVec<N>, SCR_NativeEntry(&SetVecNative<N>)});
    rows.push_back({25u + N, names[3].c_str(), &EvalSetMdf<N>, SCR_NativeEntry(&SetMdfNative<N>)});
    rows.push_back({30u + N, names[4].c_str(), &EvalSetObj<N>, SCR_NativeEntry(&SetObjNative<N>)});
    rows.push_back({110u + N, names[5].c_str(), &EvalGetInt<N>, SCR_NativeEntry(&GetIntNative<N>)});
    rows.push_back({115u + N, names[6].c_str(), &EvalGetFloat<N>, SCR_NativeEntry(&GetFloatNative<N>)});
    rows.push_back({120u + N, names[7].c_str(), &EvalGetVec<N>, SCR_NativeEntry(&GetVecNative<N>)});
    rows.push_back({125u + N, names[8].c_str(), &EvalGetMdf<N>, SCR_NativeEntry(&GetMdfNative<N>)});
    rows.push_back({130u + N, names[9].c_str(), &EvalGetObj<N>, SCR_NativeEntry(&GetObjNative<N>)});
}

}  // namespace

DST_Modifier::DST_Modifier() { typeKey = DST_TypeKey; }

MDF* DST_CreatePrototype() { return new (std::nothrow) DST_Modifier; }

void DST_Modifier::Unregister(bool deleteSelf) {
    // Nothing is torn down unless wor::Release returns true.
    if (!wor::Release(this)) return;
    // Has to precede the delete, because it still works on this object.
    MDF_Unregister(this);
    // With deleteSelf false the memory stays with the caller.
    if (deleteSelf) delete this;
}

void DST_Modifier::RegisterScriptLibrary() { DST_RegisterLibrary(); }

MDF* DST_Modifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<DST_Modifier>(newOwner, existing);
}

MDF* DST_Modifier::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* copy = static_cast<DST_Modifier*>(NewInstance(newOwner, existing));
    if (copy == nullptr) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    // Copied by value, so the component and object slots of the clone hold the same references as
    // the source.
    copy->stock = stock;
    return copy;
}

void DST_Modifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, DST_Load, "DST_Load");
}

// DST_Load leaves the object slots as they were read, so they are not usable as objects until this
// has run.
void DST_Modifier::OnLoaded() { DST_ResolveObjectKeys(this); }

void DST_Modifier::OnFatherChanged(OBJ* oldObject, OBJ* newObject) { DST_ReplaceObject(this, oldObject, newObject); }

// Reads ints, floats, objects and vectors, in that order. Component slots are not in the stream
// and stay zero from the reset.
bool DST_ReadStock(SCR_Stock* stock, StreamReader& reader, uint16_t version) {
    *stock = SCR_Stock{};
    // Version 0 stores three slots of each kind, later ones five. After a version 0 read the
    // fourth and fifth slots are zero.
    const uint32_t n = version != 0 ? 5 : 3;
    for (uint32_t i = 0; i < n; ++i)
        if (!reader.ReadS32(stock->ints[i])) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!reader.ReadF32(stock->floats[i])) return false;
    if (!reader.ReadU32Array(stock->objects, n)) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!ReadVector(reader, stock->vectors[i], kVectorLabels[i])) return false;
    return true;
}

void* DST_Load(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* d = new (std::nothrow) DST_Modifier;
    if (d == nullptr) return nullptr;
    d->owner = wor::UserData<void>(request);
    // Must come before the stock is read: DST_ReadStock continues with this reader and uses the
    // component's version to choose the slot count. On failure the half-built component is deleted
    // and the request gets null.
    if (!MDF_LoadComponentHeader(d, request->key, reader, header, "Design struct")) {
        delete d;
        return nullptr;
    }
    // A short entry keeps the slots read before its end.
    DST_ReadStock(&d->stock, reader, d->version);
    MDF_LoadClose(reader);
    return d;
}

void DST_ReplaceObject(DST_Modifier* d, const void* oldObject, const void* newObject) {
    // Accepts a null component, and compares and replaces the slots inside the stock itself.
    if (d != nullptr) SCR_StockReplaceObject(&d->stock, oldObject, newObject);
}

void DST_ResolveObjectKeys(DST_Modifier* d) {
    if (d == nullptr) return;
    // The slot is passed by address, so the key is resolved in place.
    for (uint32_t& slot : d->stock.objects) ENG_ResolveKeyRef(ENG_GetKernel(), &slot, 0, "design-struct object");
}

void DST_RegisterLibrary() {
    // Does nothing while the script system is down, so registration has to be called again once it
    // is up.
    if (!SCR_IsSystemUp()) return;
    std::vector<Row> rows = {
        {1, "DST_GetStock", &EvalGetStock, SCR_NativeEntry(&GetStockNative)},
        {2, "DST_SetStock", &EvalSetStock, SCR_NativeEntry(&SetStockNative)},
    };
    // The slot number is a template argument, so each slot needs its own call and a run-time loop
    // would not do. Together they add 50 rows to the two above.
    AddSlotRows<0>(rows);
    AddSlotRows<1>(rows);
    AddSlotRows<2>(rows);
    AddSlotRows<3>(rows);
    AddSlotRows<4>(rows);
    // The type key ties the rows to this component type, the same key that Target uses to accept a
    // call target.
    SCR_RegisterLibraryRows(rows.data(), rows.size(), DST_TypeKey);
}
