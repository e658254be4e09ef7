#pragma once

// The process-wide table behind the engine's sound-instance handles: 512
// entries, entry 0 reserved. A handle is (serial << 12) | index; the serial
// (20 bits) changes at every registration in an entry, so a handle whose
// instance is gone resolves to null.

#include <cstdint>

class SND_Instance;

namespace snd {
constexpr uint32_t kHandleEntries = 512;
constexpr uint32_t kInstanceFlagHandle = 0x4000;
}  // namespace snd

void SND_ResetHandleTable();
// 0 for a null instance or a full table.
uint32_t SND_CreateInstanceHandle(SND_Instance* instance);
SND_Instance* SND_ResolveInstanceHandle(uint32_t handle);
int32_t SND_IsValidInstanceHandle(uint32_t handle);
void SND_ReleaseInstanceHandle(SND_Instance* instance);
