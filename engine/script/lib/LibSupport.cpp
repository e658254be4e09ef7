/*
 * Helps natives deal with doubtful script arguments: it measures how many bytes really follow a
 * pointer into script storage, and it logs refusals with a limit on repeats.
 */
#include <cstdarg>
#include <cstdio>

#include "script/vm/Component.h"
#include "script/vm/Resources.h"
#include "script/lib/NativeAdapter.h"
#include "world/WorldLog.h"

namespace scr {

// Starts from the item's own size and raises it to the distance from p to the end of a known block
// that holds p. With p 12 bytes into 100 bytes of locals and an item of 4, the result is 88;
// outside the known blocks it stays 4.
uint32_t ArrayRoom(const uint8_t* p, uint32_t itemBytes) {
    uint64_t room = itemBytes;
    const auto within = [&](const uint8_t* base, uint64_t size) {
        if (base != nullptr && p >= base && p < base + size && uint64_t(base + size - p) > room)
            room = uint64_t(base + size - p);
    };
    const SCR_Frame* f = SCR_CurrentFrame();
    within(SCR_Locals + f->localsOffset, f->localsSize);
    if (f->instance != nullptr) within(f->instance->currentArea, f->instance->areaSize);
    const uintptr_t target = SCR_VM->currentComponent;
    // An odd value is not a component pointer, so the low bit is tested before the cast.
    if (!(target & 1) && IsScriptComponent(reinterpret_cast<const void*>(target))) {
        const auto* c = reinterpret_cast<const SCR_Component*>(target);
        within(c->currentArea, c->areaSize);
    }
    if (f->procedure != nullptr && f->procedure->block != nullptr && f->procedure->block->vars != nullptr &&
        f->variablePair != nullptr && f->variablePair->current != nullptr)
        within(f->variablePair->current[f->blockPosition], f->procedure->block->vars->byteSize);
    return room > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(room);
}

// Each kind of refusal (its format) is logged 16 times at the most, so
// that a script repeating one every frame does not flood the log.
void LibRefuse(const char* format, ...) {
    struct Count {
        const char* format;
        uint32_t lines;
    };
    static Count counts[64];
    static uint32_t kinds = 0;
    Count* c = nullptr;
    // Formats are matched by address, not by text.
    for (uint32_t i = 0; i < kinds && c == nullptr; ++i)
        if (counts[i].format == format) c = &counts[i];
    if (c == nullptr && kinds < 64) c = &(counts[kinds++] = {format, 0});
    // Once 64 formats are known, a new one is dropped unlogged.
    if (c == nullptr || c->lines >= 16) return;
    ++c->lines;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    WOR_Log("[Script] %s%s\n", line, c->lines == 16 ? " (further ones not logged)" : "");
}

}  // namespace scr
