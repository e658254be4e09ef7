/*
 * Transforms a plane as a row vector by a 4x4 matrix, and converts arrays of 32-bit floats to half
 * floats by integer arithmetic on their bits, rounding ties to even; with a null pointer either
 * call returns out and writes nothing.
 */
#include <cmath>
#include <cstring>

#include "d3dx9.h"

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
  if (!out || !p || !m) return out;
  // The copy lets out and p be the same plane.
  const D3DXPLANE in = *p;
  out->a = in.a * m->_11 + in.b * m->_21 + in.c * m->_31 + in.d * m->_41;
  out->b = in.a * m->_12 + in.b * m->_22 + in.c * m->_32 + in.d * m->_42;
  out->c = in.a * m->_13 + in.b * m->_23 + in.c * m->_33 + in.d * m->_43;
  out->d = in.a * m->_14 + in.b * m->_24 + in.c * m->_34 + in.d * m->_44;
  return out;
}

namespace {

WORD ToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  uint32_t sign = (bits >> 16) & 0x8000u;
  uint32_t exponent = (bits >> 23) & 0xFFu;
  uint32_t mantissa = bits & 0x7FFFFFu;
  // A NaN gets a mantissa bit, so it does not turn into infinity.
  if (exponent == 0xFF) return static_cast<WORD>(sign | 0x7C00u | (mantissa ? 0x200u : 0));
  int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 31) return static_cast<WORD>(sign | 0x7C00u);
  if (e <= 0) {
    // Below 2^-25, half the smallest subnormal, the result is a signed zero.
    if (e < -10) return static_cast<WORD>(sign);
    // Subnormal: shift the mantissa with its implicit bit, rounding to even.
    uint32_t m = mantissa | 0x800000u;
    // For 2^-24, e is -9 and shift 23, which leaves half = 1, the smallest subnormal.
    int shift = 14 - e;
    uint32_t half = m >> shift;
    uint32_t rest = m & ((1u << shift) - 1);
    uint32_t midpoint = 1u << (shift - 1);
    if (rest > midpoint || (rest == midpoint && (half & 1))) ++half;
    return static_cast<WORD>(sign | half);
  }
  uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
  uint32_t rest = mantissa & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;  // may carry into the exponent: correct
  return static_cast<WORD>(sign | half);
}

}  // namespace

D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const float* in, UINT n) {
  if (!out || !in) return out;
  for (UINT i = 0; i < n; ++i) out[i].value = ToHalf(in[i]);
  return out;
}
