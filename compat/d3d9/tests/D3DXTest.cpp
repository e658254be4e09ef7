#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "d3dx9.h"

namespace {

TEST(D3DX, Float32To16RoundsToNearestEvenAndKeepsSpecialValues) {
  struct Case {
    float in;
    WORD out;
  } cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},                // largest half
      {65520.0f, 0x7C00},                // rounds up to infinity
      {1e10f, 0x7C00},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {-std::numeric_limits<float>::infinity(), 0xFC00},
      {6.103515625e-05f, 0x0400},        // smallest normal
      {5.960464477539063e-08f, 0x0001},  // smallest subnormal
      {2.98023223876953125e-08f, 0x0000},  // half of it: ties to even, 0
      {1.0f + 1.0f / 2048.0f, 0x3C00},   // tie between 0x3C00 and 0x3C01: even
      {1.0f + 3.0f / 2048.0f, 0x3C02},   // tie between 0x3C01 and 0x3C02: even
      {0.333333343f, 0x3555},
  };
  for (const Case& c : cases) {
    D3DXFLOAT16 h{};
    D3DXFloat32To16Array(&h, &c.in, 1);
    EXPECT_EQ(h.value, c.out) << c.in;
  }
  float nan = std::numeric_limits<float>::quiet_NaN();
  D3DXFLOAT16 h{};
  D3DXFloat32To16Array(&h, &nan, 1);
  EXPECT_EQ(h.value & 0x7C00, 0x7C00);
  EXPECT_NE(h.value & 0x03FF, 0);
}

TEST(D3DX, PlaneTransformMultipliesTheRowVectorAndMayWorkInPlace) {
  // The transposed inverse of a translation by (0, 0, 5) moves the plane
  // z = 1 (0, 0, 1, -1) to z = 6 (0, 0, 1, -6).
  D3DXMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  m._34 = -5.0f;
  D3DXPLANE p{0.0f, 0.0f, 1.0f, -1.0f};
  D3DXPLANE* r = D3DXPlaneTransform(&p, &p, &m);
  EXPECT_EQ(r, &p);
  EXPECT_FLOAT_EQ(p.a, 0.0f);
  EXPECT_FLOAT_EQ(p.b, 0.0f);
  EXPECT_FLOAT_EQ(p.c, 1.0f);
  EXPECT_FLOAT_EQ(p.d, -6.0f);
  // Every component takes its own column.
  D3DXMATRIX full{};
  for (int i = 0; i < 16; ++i) full.m[i / 4][i % 4] = static_cast<float>(i + 1);
  D3DXPLANE q{1.0f, 2.0f, 3.0f, 4.0f}, out{};
  D3DXPlaneTransform(&out, &q, &full);
  EXPECT_FLOAT_EQ(out.a, 1 * 1 + 2 * 5 + 3 * 9 + 4 * 13);
  EXPECT_FLOAT_EQ(out.b, 1 * 2 + 2 * 6 + 3 * 10 + 4 * 14);
  EXPECT_FLOAT_EQ(out.c, 1 * 3 + 2 * 7 + 3 * 11 + 4 * 15);
  EXPECT_FLOAT_EQ(out.d, 1 * 4 + 2 * 8 + 3 * 12 + 4 * 16);
}

}  // namespace
