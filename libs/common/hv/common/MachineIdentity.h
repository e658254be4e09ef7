#pragma once

#include <cstddef>

namespace hv::common {

// Writes the machine's installation identifier (its hexadecimal digits
// without dashes) with a closing zero. False, and an empty text, when the
// identifier cannot be read, so that nobody builds key material from
// nothing. A buffer too small for it is a programming error.
bool GetMachineGuid(char* buffer, size_t size);
// The same, read from another identifier file ("/etc/machine-id" above).
bool GetMachineGuidFrom(const char* path, char* buffer, size_t size);

} // namespace hv::common
