/*
 * Writes a line naming the field, the address and the limit to standard error, then aborts.
 */
#include "core/Ptr32.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

void PTR32_Refuse(const void* address, const char* what) {
    char line[256];
    const int n = std::snprintf(line, sizeof line,
                                "%s: address %p does not fit a 32-bit field (it must lie below 0x%lx)\n",
                                what ? what : "Ptr32", address, static_cast<unsigned long>(kPtr32Limit));
    // snprintf returns the uncut length, hence the cap.
    if (n > 0) (void)!::write(2, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    std::abort();
}
