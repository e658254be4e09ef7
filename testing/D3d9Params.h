#pragma once
// The present parameters that tests and benchmarks open a device with: a
// windowed 32-bit back buffer, a 24/8 depth-stencil surface, presents that
// do not wait for the display.

#include "d3d9.h"

namespace testing_d3d9 {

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

}  // namespace testing_d3d9
