#pragma once
// The two D3DX 9 helpers the renderer uses.

#include "d3d9.h"

struct D3DXPLANE {
  float a, b, c, d;
};

struct D3DXMATRIX : D3DMATRIX {};

// Half-precision float bits.
struct D3DXFLOAT16 {
  WORD value;
};

// Transforms plane p by m (row-vector convention: out = p * m, so m is the
// transposed inverse of the point transform). out may alias p.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m);

// Converts n floats to IEEE half floats, rounding to nearest even;
// infinities and NaNs keep their class, too large values become infinity.
D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const float* in, UINT n);
