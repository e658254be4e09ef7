#pragma once
// The 38 VSK_ script functions (ids 56 + (n << 16)).

void VSK_RegisterLibrary();
