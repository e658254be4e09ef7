/*
 * Queues extra views of the world, seen from an owner object and drawn into a texture. Loading
 * fills a descriptor, a texture key and a list of object keys; OnLoaded then turns the keys into
 * objects. PrepareView points the descriptor at this object's lists and result slot, checks that a
 * view is due, and passes a copy on with the owner's transform. Scripts change the same descriptor
 * and lists, so their changes show in the next view queued. The three list arrays are parallel:
 * one index means the same entry in each.
 */
#include "modifiers/visual/ViewPoint.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/math/Transform.h"
#include "kernel/EngineKernel.h"
#include "kernel/KeyRef.h"
#include "modifiers/ReadModifier.h"
#include "render/device/RenderLog.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/materials/ProceduralTextures.h"
#include "render/materials/TextureResources.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/WorldPasses.h"

MDF* VP_CreatePrototype() { return new (std::nothrow) VP_ViewPoint; }

void VP_InstallEngineType() {
    // A factory set before the kernel's set-up (a test's own type) is kept.
    if (!ViD_GetEngineTypeFactory(VP_TypeKey)) ViD_SetEngineTypeFactory(VP_TypeKey, &VP_CreatePrototype);
}

// The descriptor's pointers lead into these arrays, so they are nulled together with them and the
// count goes back to 0.
void VP_ViewPoint::FreeLists() {
    listKeys.clear();
    listObjects.clear();
    objectData.clear();
    vp.objectList = nullptr;
    vp.objectData = nullptr;
    vp.listCount = 0;
}

void VP_ViewPoint::Unregister(bool deleteSelf) {
    // Everything below runs for the last holder only; an earlier call just gives up its reference.
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    Z3D_Renderer* r = Z3D_GetRenderer();
    // The render thread may still draw this frame's view into the target.
    if (result && r) r->WaitFrameEnd();
    if (texture) {
        // Others drawing the texture must not show the target once it is
        // handed to someone else.
        Z3D_UnshareTarget(*texture);
        // The last holder frees it.
        if (wor::Release(texture)) Z3D_DestroyTexture(texture);
        texture = nullptr;
    }
    if (result) {
        // The pool gets the address of the pointer; the line after clears it in the case without a
        // pool too.
        if (r && r->targetPool) r->targetPool->GiveBack(&result);
        result = nullptr;
    }
    vp.reserved12 = 0;
    FreeLists();
    if (deleteSelf) delete this;
}

MDF* VP_ViewPoint::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<VP_ViewPoint>(newOwner, existing);
}

MDF* VP_ViewPoint::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<VP_ViewPoint*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    c->vp = vp;
    // The copied descriptor still points at the source's arrays and result slot. Those pointers
    // are cleared here, and PrepareView sets the clone's own before a view is queued.
    c->vp.objectList = nullptr;
    c->vp.objectData = nullptr;
    c->vp.resultSlot = nullptr;
    c->texture = texture;
    // Source and clone share the texture, and each releases it in its own Unregister, so the clone
    // needs a reference of its own. The render target in result is not shared.
    if (texture) wor::AddRef(texture);
    c->listWord = listWord;
    c->listKeys = listKeys;
    c->listObjects = listObjects;
    c->objectData = objectData;
    c->textureKey = textureKey;
    MDF_CopyBase(this, newOwner, c);
    return c;
}

void VP_ViewPoint::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, VP_Read, "VP_Read");
}

void VP_ViewPoint::OnLoaded() {
    // The array is sized before the keys are resolved, and a key of 0 leaves its entry null.
    // Entries thus keep the index they have in listKeys and objectData.
    listObjects.assign(listKeys.size(), nullptr);
    for (size_t i = 0; i < listKeys.size(); ++i)
        if (listKeys[i] != 0) listObjects[i] = ENG_ResolveObjectKey(listKeys[i], "pu32_ObjectList");
}

// Returns 0 and changes nothing for a mode other than 0, 2 or 3. Otherwise the mode is stored and
// 1 returned, even when the count leaves no list.
int32_t VP_ViewPoint::SetListMode(int32_t mode, int32_t count) {
    if (mode != 0 && mode != 2 && mode != 3) return 0;
    vp.subType = uint32_t(mode);
    // A negative count becomes 0 and a large one is cut to MaxListCount, so a script can't ask for
    // arrays of any size.
    const uint32_t n = count > 0 ? std::min<uint32_t>(uint32_t(count), MaxListCount) : 0;
    if (mode != 0 && n != 0) {
        // Resizing keeps the entries that still fit: going from 3 to 5 leaves the first three and
        // adds two empty ones, going back to 3 drops the last two.
        listKeys.resize(n, 0);
        listObjects.resize(n, nullptr);
        objectData.resize(n, 0);
    } else {
        FreeLists();
    }
    return 1;
}

int32_t VP_ViewPoint::ListInsert(OBJ* object) {
    if (!ListMode() || !object) return -1;
    // The object is looked for before a free slot is, or it could be entered twice. In the list A,
    // empty, B, inserting B returns 2 and inserting C returns 1; after that the list is full and a
    // new object gets -1.
    const auto at = std::find(listObjects.begin(), listObjects.end(), object);
    if (at != listObjects.end()) return int32_t(at - listObjects.begin());
    const auto empty = std::find(listObjects.begin(), listObjects.end(), nullptr);
    if (empty == listObjects.end()) return -1;
    *empty = object;
    return int32_t(empty - listObjects.begin());
}

void VP_ViewPoint::ListRemove(OBJ* object) {
    if (!ListMode() || !object) return;
    // The slot is emptied in place and not erased, so the indices ListInsert gave for other
    // objects stay right and objectData still matches. A later insert can use the slot again.
    std::replace(listObjects.begin(), listObjects.end(), object, static_cast<OBJ*>(nullptr));
}

// Returns true only when a view was queued; each condition not met ends the call with false and
// leaves lastFrame as it was.
bool VP_ViewPoint::PrepareView() {
    if (ListMode()) {
        // Set anew on each call, because a resize in SetListMode may have moved the arrays since
        // the last one.
        vp.objectList = listObjects.data();
        vp.listCount = uint32_t(listObjects.size());
        vp.listWord = listWord;
        vp.objectData = objectData.data();
    }
    // The address of the member is passed on, not its present value, so this object has to stay in
    // place while a queued view uses it.
    vp.resultSlot = &result;
    if (vp.flags & FlagDisabled) return false;
    // Only a texture that takes a view-point target is drawn into.
    if (!texture || !(texture->flags & Z3D_Texture::SharesTarget) ||
        texture->proceduralType != Z3D_ProceduralGenerator::ViewPoint)
        return false;
    // The view's size comes from the low 16 bits of the texture's sizes, not from the loaded
    // descriptor. For a 512 by 256 texture, types 0 and 4 give 512 by 256, while type 3 gives 512
    // by 512. Other types queue nothing.
    switch (vp.type) {
        case 0:
        case 4:
            vp.width = texture->width & 0xFFFFu;
            vp.height = texture->height & 0xFFFFu;
            break;
        case 3: vp.width = vp.height = texture->width & 0xFFFFu; break;
        default: return false;
    }
    vp.texture = texture;
    const Z3D_Renderer* r = Z3D_GetRenderer();
    const uint32_t frame = r ? r->frameCounter : 0;
    // A mirror is drawn for every viewport, the others once a frame.
    if (vp.type != 4 && frame == lastFrame) return false;
    OBJ* o = OwnerObject();
    if (!o || !o->transforms) return false;
    // Updated before Current is read below, so the view starts from where the owner is now.
    OBJ_UpdateTransform(o);
    ENG_ExtraView record{};
    vp.Store(record);
    WOR_QueueExtraView(record, o->Current());
    // Noted only after queuing, so a call that failed for want of an owner can be repeated within
    // the same frame.
    lastFrame = frame;
    return true;
}

// Copies the values into the record at byte offsets, which is why array elements are 4 apart:
// plane[2] goes to Plane + 8. The lists go as pointers, not copies, so the arrays must not be
// resized while the record is in use.
void VP_Descriptor::Store(ENG_ExtraView& r) const {
    r.SetWord(eng_view::Id, id);
    r.SetWord(eng_view::Type, type);
    r.SetWord(eng_view::SubType, subType);
    r.SetMatrix(eng_view::Camera, camera);
    r.SetMatrix(eng_view::Second, second);
    r.SetMatrix(eng_view::Third, third);
    for (uint32_t i = 0; i < 4; ++i) r.SetFloat(eng_view::Plane + 4 * i, plane[i]);
    r.SetWord(eng_view::Width, width);
    r.SetWord(eng_view::Height, height);
    r.SetFloat(eng_view::FieldOfView, fieldOfView);
    r.SetWord(eng_view::Flags, flags);
    r.SetWord(eng_view::Reserved12, reserved12);
    r.SetWord(eng_view::Reserved13, reserved13);
    for (uint32_t i = 0; i < 4; ++i) r.SetWord(eng_view::Params + 4 * i, params[i]);
    r.SetWord(eng_view::ListCount, listCount);
    r.SetWord(eng_view::ListWord, listWord);
    r.objectList = objectList;
    r.objectData = objectData;
    r.resultSlot = resultSlot;
    r.texture = texture;
}

// ---------------------------------------------------------------- loading

namespace {

// One descriptor field of the version's row.
enum Field { Width, Height, Dummy, Fov, Id, Flags, Texture, Type, SubType, Params };

bool ReadField(VP_ViewPoint& m, StreamReader& r, Field f) {
    VP_Descriptor& d = m.vp;
    uint32_t ignored = 0;
    switch (f) {
        case Width: return r.ReadU32(d.width);
        case Height: return r.ReadU32(d.height);
        // The word is read and dropped, to keep the fields after it at their right places.
        case Dummy: return r.ReadU32(ignored);
        case Fov: return r.ReadF32(d.fieldOfView);
        case Id: return r.ReadU32(d.id);
        case Flags: return r.ReadU32(d.flags);
        case Texture: return r.ReadU32(m.textureKey);
        case Type: return r.ReadU32(d.type);
        case SubType: return r.ReadU32(d.subType);
        case Params: return r.ReadU32(d.params[0]) && r.ReadU32(d.params[1]) && r.ReadU32(d.params[2]) &&
                            r.ReadU32(d.params[3]);
    }
    return false;
}

// Reads in the order of the list, which is the order in the file, and stops at the first field
// that fails. Fields read before that keep their new values.
bool ReadFields(VP_ViewPoint& m, StreamReader& r, std::initializer_list<Field> fields) {
    for (Field f : fields)
        if (!ReadField(m, r, f)) return false;
    return true;
}

// Picks the field order for the layout number. Layouts 0 to 2 have no SubType, so it keeps its
// default. Layout 5 is layout 4 with one more dropped word after the texture key. Layouts 7 and 8
// store no sizes and end in 4 skipped bytes: ten words and those 4 bytes make 44.
bool ReadDescriptor(VP_ViewPoint& m, StreamReader& r, uint32_t w) {
    switch (w) {
        case 0:
        case 2: return ReadFields(m, r, {Width, Height, Fov, Id, Flags, Texture, Type, Params});
        case 1: return ReadFields(m, r, {Width, Height, Fov, Id, Flags, Texture, Dummy, Type, Params});
        case 3: return ReadFields(m, r, {Width, Height, Fov, Id, Flags, Texture, Type, SubType, Params});
        case 4:
        case 6: return ReadFields(m, r, {Width, Height, Dummy, Dummy, Fov, Id, Flags, Texture, Type, SubType, Params});
        case 5:
            return ReadFields(m, r, {Width, Height, Dummy, Dummy, Fov, Id, Flags, Texture, Dummy, Type, SubType, Params});
        case 7:
        case 8: return ReadFields(m, r, {Fov, Id, Flags, Texture, Type, SubType, Params}) && r.Skip(4);
        default: return true;  // nothing stored
    }
}

}  // namespace

bool VP_ReadBody(VP_ViewPoint& m, StreamReader& r, uint32_t version) {
    // The stored descriptor replaces every default.
    m.vp = VP_Descriptor{};
    // These are set to 0 on top of the fresh descriptor, so a field the layout leaves out reads as
    // 0 and not as the default of a new view point.
    m.vp.id = 0;
    m.vp.width = m.vp.height = 0;
    m.vp.fieldOfView = 0.0f;
    // All ones stands for "no texture"; VP_Read tests for it before asking for a load.
    m.textureKey = 0xFFFFFFFFu;
    uint32_t w = version;
    // With version 0 the layout number is the body's first word: a 3 there selects layout 3. For
    // other versions no such word is read.
    if (version == 0 && !r.ReadU32(w)) return false;
    if (!ReadDescriptor(m, r, w)) return false;
    uint32_t count = 0;
    // The count is checked against the data at 4 bytes a key before the arrays are sized, so a
    // damaged count fails here instead of causing a huge allocation.
    if (!r.ReadU32(count) || !MDF_CountFits(r, count, 4)) return false;
    m.listKeys.assign(count, 0);
    for (uint32_t& k : m.listKeys)
        if (!r.ReadU32(k)) return false;
    // Given the same length as the keys, as the parallel arrays need; the object pointers stay
    // null until OnLoaded.
    m.objectData.assign(count, 0);
    m.listObjects.assign(count, nullptr);
    return r.ReadU32(m.listWord);
}

void* VP_Read(loa::LoadRequest* request) {
    return MDF_ReadModifier<VP_ViewPoint>(request, [&](VP_ViewPoint& c, StreamReader& reader, const ResourceHeader&) {
        if (!VP_ReadBody(c, reader, c.version)) {
            Z3D_Log("[VP] %08X: the view point's descriptor or lists are short; not loaded\n", request->key);
            return false;
        }
        // Asked only once the whole record was read.
        if (c.textureKey != 0xFFFFFFFFu)
            wor::QueueLoad(c.textureKey, nullptr, reinterpret_cast<void**>(&c.texture), &Z3D_LoadTexture,
                           "VP texture");
        return true;
    });
}

// ---------------------------------------------------------------- VP_ library

namespace {

VP_ViewPoint* Current() { return SCR_TypeTarget<VP_ViewPoint>(VP_TypeKey); }

uintptr_t FocalGet(uint32_t* ip) {
    const VP_ViewPoint* v = Current();
    // A value is pushed even without a view point, since the script expects one result from the
    // call.
    return scr::Pushed(ip, SCR_PushFloat(v ? v->vp.fieldOfView : 0.0f));
}
uintptr_t FocalSet(uint32_t* ip) {
    float f = 0.0f;
    // The argument is popped before the target is looked up, so it leaves the stack even if there
    // is no view point to set.
    if (!SCR_PopFloat(f)) return scr::Under(ip);
    if (VP_ViewPoint* v = Current()) v->vp.fieldOfView = f;
    return scr::Next(ip, 1);
}
// An object argument that names no live world object is none.
OBJ* PopObject() {
    void* p = SCR_PopObjectRef();
    return p && MDF_IsLoadedObject(p) ? static_cast<OBJ*>(p) : nullptr;
}
uintptr_t ListObjectInsert(uint32_t* ip) {
    OBJ* o = PopObject();
    VP_ViewPoint* v = Current();
    // The script gets the slot's index, or -1 for no view point, no live object, no list mode or a
    // full list.
    return scr::Pushed(ip, SCR_PushInt(v ? v->ListInsert(o) : -1));
}
uintptr_t ListObjectRemove(uint32_t* ip) {
    OBJ* o = PopObject();
    if (VP_ViewPoint* v = Current()) v->ListRemove(o);
    return scr::Next(ip, 1);
}
uintptr_t ModeSet(uint32_t* ip) {
    int32_t mode = 0, count = 0;
    // The count was pushed last, so it comes off first; the script's order is mode, then count.
    if (!SCR_PopInt(count) || !SCR_PopInt(mode)) return scr::Under(ip);
    VP_ViewPoint* v = Current();
    return scr::Pushed(ip, SCR_PushInt(v ? v->SetListMode(mode, count) : 0));
}
uintptr_t FlagsSet(uint32_t* ip) {
    uint32_t set = 0, clear = 0;
    // Popped in reverse too: the script gives the bits to set first and the bits to clear second.
    if (!SCR_PopWord(clear) || !SCR_PopWord(set)) return scr::Under(ip);
    if (VP_ViewPoint* v = Current()) v->SetFlags(set, clear);
    return scr::Next(ip, 1);
}

constexpr SCR_LibraryRow kRows[] = {
    {100, "VP_FocalGet", &FocalGet, nullptr},
    {101, "VP_FocalSet", &FocalSet, nullptr},
    {102, "VP_ListObjectInsert", &ListObjectInsert, nullptr},
    {103, "VP_ListObjectRemove", &ListObjectRemove, nullptr},
    {104, "VP_ModeSet", &ModeSet, nullptr},
    {105, "VP_FlagsSet", &FlagsSet, nullptr},
};

}  // namespace

void VP_RegisterLibrary() { SCR_RegisterLibraryRows(kRows, VP_TypeKey); }

void VP_ViewPoint::RegisterScriptLibrary() { VP_RegisterLibrary(); }
