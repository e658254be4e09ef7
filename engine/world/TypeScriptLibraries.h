#pragma once
// The script libraries of the group, object-table and events types: their
// functions enter the script registry as library functions of the type
// (id = index << 16 | type number).

void GRP_RegisterLibrary();
void TBL_RegisterLibrary();
void EVE_RegisterLibrary();
void SKL_RegisterLibrary();
void LIP_RegisterLibrary();
