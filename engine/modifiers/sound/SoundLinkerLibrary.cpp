// The SNL_ functions: a linker started on an entry (the handle of the
// sound it starts, 0 for none), stopped, asked where it stands, placed.
#include <cstdint>

#include "core/math/Vector3.h"
#include "modifiers/sound/SoundLinker.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"
#include "sound/system/Instance.h"

namespace {

// Bridges script calls to a sound linker: each handler pops its arguments, finds its target
// through this lookup at every call, and pushes any result. Without a target the arguments are
// still popped and results are still pushed, as 0, so a script's stack keeps the same shape either
// way.
SNL_SoundLinker* Current() { return SCR_TypeTarget<SNL_SoundLinker>(SNL_TypeKey); }

uintptr_t Start(uint32_t* ip) {
    uint32_t id = 0;
    if (!SCR_PopWord(id)) return scr::Under(ip);
    SNL_SoundLinker* l = Current();
    snd::SoundInstance* i = l ? l->Start(id) : nullptr;
    // The instance's handle goes to the script as a 32-bit word, not as a pointer.
    return scr::Pushed(ip, scr::Push(uint32_t(i ? i->handle : 0)));
}

uintptr_t Stop(uint32_t* ip) {
    if (SNL_SoundLinker* l = Current()) l->Stop();
    return scr::Next(ip, 1);
}

uintptr_t StatusGet(uint32_t* ip) {
    SNL_SoundLinker* l = Current();
    return scr::Pushed(ip, scr::Push(uint32_t(l ? l->StatusGet() : 0)));
}

uintptr_t PosSet(uint32_t* ip) {
    mth::Vector3 v{};
    if (!scr::Pop(v)) return scr::Under(ip);
    if (SNL_SoundLinker* l = Current()) l->SetPosition(v);
    return scr::Next(ip, 1);
}

constexpr SCR_LibraryRow kRows[] = {
    {1, "SNL_Start", &Start},
    {2, "SNL_Stop", &Stop},
    {3, "SNL_StatusGet", &StatusGet},
    {4, "SNL_PosSet", &PosSet},
};

}  // namespace

// The rows go in under the same type key that Current looks its target up by.
void SNL_RegisterLibrary() { SCR_RegisterLibraryRows(kRows, SNL_TypeKey); }

void SNL_SoundLinker::RegisterScriptLibrary() { SNL_RegisterLibrary(); }
