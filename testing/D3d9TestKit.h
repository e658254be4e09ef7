#pragma once
// What the device's tests and benchmarks share: the present parameters
// they open a device with and shader texts they draw with.

#include "d3d9.h"

namespace testing_d3d9 {

// A windowed 32-bit back buffer, a 24/8 depth-stencil surface, presents
// that do not wait for the display.
inline D3DPRESENT_PARAMETERS WindowedParams(UINT width, UINT height) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

// Vertex shader (assembly text) whose position is v0 moved by c0 and whose
// texture coordinate 0 is c1.
inline constexpr char kConstantVs[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_position o0\n"
    "dcl_texcoord0 o1\n"
    "add o0, v0, c0\n"
    "mov o1, c1\n";

}  // namespace testing_d3d9
