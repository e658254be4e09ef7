// The core library's registration.

#include "script/Component.h"
#include "script/Keywords.h"

void SCR_RegisterCoreLibrary() { SCR_RegisterKeywords(); }
