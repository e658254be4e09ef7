// The core library's registration: the instruction set from the keyword
// table; the structure fields and library functions join it here.

#include "script/Component.h"
#include "script/Keywords.h"

void SCR_RegisterCoreLibrary() { SCR_RegisterKeywords(); }
