#pragma once
// The fixed entries of the engine-callback table the native AI libraries
// receive, and the native entry of a script library function by name.

#include "script/vm/NativeAbi.h"

void SCR_AIDll_FixedCallbacks(QelEngineCallback out[QEL_CB_FIXED_COUNT]);
// The native of the library function (kind 4) of that name, or null.
QelEngineCallback SCR_AIDll_NativeByName(const char* name);
