/*
 * Registers the four parts of the engine library, provided the script system is up.
 */
#include "script/lib/Libraries.h"

#include "script/vm/Registry.h"

void SCR_RegisterEngineLibrary() {
    if (!SCR_IsSystemUp()) return;
    SCR_RegisterInputFunctions();
    SCR_RegisterFileFunctions();
    SCR_RegisterDisplayFunctions();
    SCR_RegisterRayFunctions();
}
