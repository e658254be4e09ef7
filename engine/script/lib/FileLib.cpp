#include "script/lib/Libraries.h"

void SCR_RegisterFileFunctions() {}
