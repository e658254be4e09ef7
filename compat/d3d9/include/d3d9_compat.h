#pragma once
// What this device adds to the Direct3D 9 calls: hooks for tests and for the
// program's window code.

#include "d3d9.h"

namespace d3d9compat {

// Puts the device in the lost state, as a display change would: draws are
// dropped, Present and TestCooperativeLevel answer D3DERR_DEVICELOST once,
// then D3DERR_DEVICENOTRESET until Reset succeeds.
void MarkDeviceLost(IDirect3DDevice9* device);

}  // namespace d3d9compat
