#pragma once
// How each Direct3D format is stored in a GL texture and in locked memory.

#include <epoxy/gl.h>

#include <cstddef>

#include "d3d9types.h"

namespace d3d9gl {

struct FormatInfo {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  GLenum internalFormat = 0;
  GLenum dataFormat = 0;  // glTexImage format; 0 for compressed
  GLenum dataType = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  unsigned bytesPerBlock = 0;  // bytes per texel, or per 4x4 block when compressed
  bool compressed = false;
  bool depth = false;
  bool stencil = false;
  bool renderTarget = false;  // usable as a colour target
  bool noStorage = false;     // the NULL target format
};

// Null for formats this device does not serve.
const FormatInfo* FindFormat(D3DFORMAT format);

// Bytes of one row of texels (of blocks when compressed) and number of rows.
size_t RowBytes(const FormatInfo& info, unsigned width);
unsigned RowCount(const FormatInfo& info, unsigned height);

}  // namespace d3d9gl
