#pragma once
// The grid type's script library (GRID_ functions).
void GRID_RegisterLibrary();
