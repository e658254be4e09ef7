/*
 * Pauses objects by setting bits in their status flags and resumes them by clearing those bits. A
 * helper turns kind into a pair of state bit and exemption bit, and Apply uses the pair on one
 * object after another from the kernel's registered list. Pausing updates ends with a call to the
 * sound system, while pausing rendering and hiding a world ask for new bounds for the objects
 * concerned.
 */
#include "world/WorldPause.h"

#include <vector>

#include "sound/system/SoundSystem.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/World.h"

namespace {

struct PauseBits {
    uint32_t state;      // set in the status flags
    uint32_t exemption;  // unless the control flags hold this
};

PauseBits UpdateBits(uint32_t kind) {
    return kind == 0 ? PauseBits{OBJ_S_ApplyPaused, OBJ_C_NoWorldApplyPause}
                     : PauseBits{OBJ_S_RenderPaused, OBJ_C_NoWorldRenderPause};
}

PauseBits RenderBits(uint32_t kind) {
    return kind == 0 ? PauseBits{OBJ_S_WorldRenderPause1, OBJ_C_NoRenderPause1}
                     : PauseBits{OBJ_S_WorldRenderPause2, OBJ_C_NoRenderPause2};
}

// The exemption counts only when pausing. Resuming ignores it, so an object that became exempt
// while paused still loses its bit.
void Apply(OBJ* o, const PauseBits& bits, bool pause) {
    if (!pause)
        o->status &= ~bits.state;
    else if (!(o->control & bits.exemption))
        o->status |= bits.state;
}

}  // namespace

void WOR_PauseUpdate(uint32_t kind, bool pause) {
    const PauseBits bits = UpdateBits(kind);
    if (OBJ_KernelState* s = WOR_Objects())
        for (OBJ* o : s->registered.items)
            if (o) Apply(o, bits, pause);
    // Bit 0 means resume and bit 1 a non-zero kind: pausing kind 0 sends 0, resuming kind 1 sends
    // 3. This runs even without a kernel state.
    SND_PauseAll((pause ? 0u : 1u) + (kind != 0 ? 2u : 0u));
}

void WOR_PauseRendering(uint32_t kind, bool pause, uint32_t worldKey) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    const PauseBits bits = RenderBits(kind);
    // The refresh may move objects between lists: walk a copy.
    const std::vector<OBJ*> objects = s->registered.items;
    for (OBJ* o : objects) {
        if (!o) continue;
        // With a key given, objects that have no world are left alone; key 0 reaches them too.
        if (worldKey != 0 && (!o->world || o->world->key != worldKey)) continue;
        Apply(o, bits, pause);
        OBJ_UpdateBounds(o, WOR_PauseBoundsRefresh);
    }
}

bool WOR_SetWorldHidden(uint32_t worldKey, bool hidden) {
    World* world = WOR_FindWorldByKey(worldKey);
    if (!world) return false;
    if (hidden)
        world->flags |= WOR_Hidden;
    else
        world->flags &= ~WOR_Hidden;
    // The world's flag is already changed here, so a refresh that reads it sees the new state.
    if (OBJ_KernelState* s = WOR_Objects()) {
        const std::vector<OBJ*> objects = s->registered.items;
        for (OBJ* o : objects)
            if (o && o->world == world) OBJ_UpdateBounds(o, WOR_PauseBoundsRefresh);
    }
    return true;
}
