#include "navigation/Paths.h"

// This build has no path search: no path slot is ever handed out, so the
// system counts as off and a release has nothing to free.
bool NAV_IsRunning() { return false; }

void NAV_ReleasePath(int32_t pathId) {
    if (!NAV_IsRunning()) return;
    (void)pathId;
}
