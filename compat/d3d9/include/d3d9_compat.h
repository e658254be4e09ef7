#pragma once
// What this device adds to the Direct3D 9 calls: hooks for tests and for the
// program's window code.

#include <cstddef>

#include "d3d9.h"

namespace d3d9compat {

// Puts the device in the lost state, as a display change would: draws are
// dropped, Present and TestCooperativeLevel answer D3DERR_DEVICELOST once,
// then D3DERR_DEVICENOTRESET until Reset succeeds.
void MarkDeviceLost(IDirect3DDevice9* device);

// The GL context is current on one thread at a time: a thread that leaves
// the device (at the end of its frame, under the caller's device lock)
// detaches it so that the next thread's first call can take it.
void DetachContext(IDirect3DDevice9* device);

// Tokens of the shader byte code up to and including its end token, or 0
// when no end token lies within max tokens (for code read from files, to
// check before CreateVertexShader / CreatePixelShader take it).
size_t ShaderTokenCount(const DWORD* tokens, size_t max);

}  // namespace d3d9compat
