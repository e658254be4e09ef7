// The PAR_ functions: four on the current particle modifier, seven on one
// of its sub-systems passed by handle, one on the particle visual. A
// handle that no longer names a sub-system does nothing and reads as 0.
#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "modifiers/visual/ParticleModifier.h"
#include "render/visuals/ParticleVisual.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"

namespace {

// Null when no particle modifier is current, so callers test the result before using it.
PAR_ParticleModifier* Current() { return SCR_TypeTarget<PAR_ParticleModifier>(PAR_TypeKey); }

// The getters and the ray-cast setter act on slot 0 alone; null covers both a missing modifier and
// an empty slot.
PAR_SubSystem* First(PAR_ParticleModifier* m) { return m ? m->At(0) : nullptr; }

uintptr_t MaterialGet(uint32_t* ip) {
    const PAR_SubSystem* s = First(Current());
    return scr::Pushed(ip, scr::PushObject(s ? s->materialList : nullptr));
}

uintptr_t NumActiveGet(uint32_t* ip) {
    PAR_ParticleModifier* m = Current();
    // The count covers the live particles of all sub-systems, but slot 0 decides whether it is
    // asked for: with that slot empty, 0 is pushed.
    return scr::Pushed(ip, scr::Push(int32_t(First(m) ? m->ActiveCount() : 0)));
}

uintptr_t RayCastObjSet(uint32_t* ip) {
    PAR_ParticleModifier* m = Current();
    // Popped before the modifier is tested, so that the argument leaves the stack even when there
    // is nothing to store it in.
    void* o = SCR_PopObjectRef();
    // Only a world object is kept: the word is read as one later.
    if (PAR_SubSystem* s = First(m)) s->rayCastObject = MDF_IsLoadedObject(o) ? static_cast<OBJ*>(o) : nullptr;
    return scr::Next(ip, 1);
}

uintptr_t ResetOldMatrix(uint32_t* ip) {
    PAR_ParticleModifier* m = Current();
    OBJ* o = m ? m->OwnerObject() : nullptr;
    if (o && m->visual) {
        // The transform is brought up to date before its position is read; otherwise the position
        // queued could be one from before the owner last moved.
        OBJ_UpdateTransform(o);
        m->visual->QueuePreviousPosition(o->Current().position);
    }
    return scr::Next(ip, 1);
}

// The sub-system word and its code (and index): popped last.
bool PopTarget(PAR_SubSystem*& s, uint32_t& code, uint32_t* index) {
    // Pops the index, the code and then the handle, so a script pushes them in the order handle,
    // code, index, with a setter's value last. False means the stack ran short. A handle that
    // resolves to nothing still answers true with s null, which lets the caller finish normally
    // with its arguments consumed.
    int32_t c = 0, i = 0;
    uint32_t handle = 0;
    if (index && !SCR_PopInt(i)) return false;
    if (!SCR_PopInt(c) || !SCR_PopWord(handle)) return false;
    s = PAR_ResolveSubSystem(handle);
    code = uint32_t(c);
    if (index) *index = uint32_t(i);
    return true;
}

uintptr_t SubSeti(uint32_t* ip) {
    int32_t value = 0;
    PAR_SubSystem* s = nullptr;
    uint32_t code = 0, index = 0;
    // The value lies on top, so it has to come off before PopTarget; the other order would take
    // the value for the index.
    if (!SCR_PopInt(value) || !PopTarget(s, code, &index)) return scr::Under(ip);
    if (s) s->SetInt(code, index, value);
    return scr::Next(ip, 1);
}

uintptr_t SubGeti(uint32_t* ip) {
    PAR_SubSystem* s = nullptr;
    uint32_t code = 0, index = 0;
    if (!PopTarget(s, code, &index)) return scr::Under(ip);
    return scr::Pushed(ip, scr::Push(s ? s->GetInt(code, index) : 0));
}

uintptr_t SubSetf(uint32_t* ip) {
    float value = 0;
    PAR_SubSystem* s = nullptr;
    uint32_t code = 0, index = 0;
    if (!SCR_PopFloat(value) || !PopTarget(s, code, &index)) return scr::Under(ip);
    if (s) s->SetFloat(code, index, value);
    return scr::Next(ip, 1);
}

uintptr_t SubGetf(uint32_t* ip) {
    PAR_SubSystem* s = nullptr;
    uint32_t code = 0, index = 0;
    if (!PopTarget(s, code, &index)) return scr::Under(ip);
    return scr::Pushed(ip, scr::Push(s ? s->GetFloat(code, index) : 0.0f));
}

uintptr_t SubSetv(uint32_t* ip) {
    mth::Vector3 value{0, 0, 0};
    PAR_SubSystem* s = nullptr;
    uint32_t code = 0, index = 0;
    if (!scr::Pop(value) || !PopTarget(s, code, &index)) return scr::Under(ip);
    if (s) s->SetVector(code, index, value);
    return scr::Next(ip, 1);
}

uintptr_t SubGetv(uint32_t* ip) {
    PAR_SubSystem* s = nullptr;
    uint32_t code = 0, index = 0;
    if (!PopTarget(s, code, &index)) return scr::Under(ip);
    // Null here stands for a missing sub-system, one without a generator, or a code without a
    // vector; a zero vector is pushed for each.
    const mth::Vector3* v = s ? s->GetVector(code, index) : nullptr;
    return scr::Pushed(ip, scr::Push(v ? *v : mth::Vector3{0, 0, 0}));
}

uintptr_t SubSetmat(uint32_t* ip) {
    mth::Matrix4 value;
    PAR_SubSystem* s = nullptr;
    uint32_t code = 0;
    // A matrix takes no index, so only code and handle follow it on the stack. The code is popped
    // to keep the stack in step and is not used further.
    if (!scr::Pop(value) || !PopTarget(s, code, nullptr)) return scr::Under(ip);
    if (s) s->SetMatrix(value);
    return scr::Next(ip, 1);
}

uintptr_t SetViewportVisibility(uint32_t* ip) {
    PAR_ParticleModifier* m = Current();
    uint32_t bits = 0, mask = 0;
    // The mask was pushed after the bits and so comes off first.
    if (!SCR_PopWord(mask) || !SCR_PopWord(bits)) return scr::Under(ip);
    if (m && m->visual) m->visual->SetRenderFlags(bits, mask);
    return scr::Next(ip, 1);
}

constexpr SCR_LibraryRow kRows[] = {
    {13, "PAR_MaterialGet", &MaterialGet, nullptr},
    {14, "PAR_NumActiveGet", &NumActiveGet, nullptr},
    {15, "PAR_RayCastObjSet", &RayCastObjSet, nullptr},
    {16, "PAR_ResetOldMatrix", &ResetOldMatrix, nullptr},
    {100, "PAR_SubFX_Seti", &SubSeti, nullptr},
    {101, "PAR_SubFX_Geti", &SubGeti, nullptr},
    {102, "PAR_SubFX_Setf", &SubSetf, nullptr},
    {103, "PAR_SubFX_Getf", &SubGetf, nullptr},
    {104, "PAR_SubFX_Setv", &SubSetv, nullptr},
    {105, "PAR_SubFX_Getv", &SubGetv, nullptr},
    {106, "PAR_SubFX_Setmat", &SubSetmat, nullptr},
    {107, "PAR_SetViewportVisibility", &SetViewportVisibility, nullptr},
};

}  // namespace

void PAR_RegisterLibrary() {
    SCR_RegisterLibraryRows(kRows, PAR_TypeKey);
}

void PAR_ParticleModifier::RegisterScriptLibrary() { PAR_RegisterLibrary(); }
