/*
 * Maps a D3DFORMAT to the GL formats, channel swizzle and block size that describe its storage,
 * and works out row sizes from that description. Three small builders fill the entries, and the
 * table's constructor registers them once, on the first lookup. Callers look up a format, check
 * for null, then pass the entry to the row helpers, which read nothing but its compressed flag and
 * block size.
 */
#include "Formats.h"

#include <algorithm>

namespace d3d9gl {
namespace {

constexpr GLint kRgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};

// The swizzle is taken as a reference to an array of exactly four, so a shorter list fails to
// compile rather than being read past its end. The compressed, depth, stencil and noStorage flags
// keep their false defaults; the callers set them afterwards.
FormatInfo Make(D3DFORMAT format, GLenum internal, GLenum data, GLenum type, unsigned bytes, bool rt,
                const GLint (&swizzle)[4] = kRgba) {
  FormatInfo info;
  info.format = format;
  info.internalFormat = internal;
  info.dataFormat = data;
  info.dataType = type;
  std::copy(swizzle, swizzle + 4, info.swizzle);
  info.bytesPerBlock = bytes;
  info.renderTarget = rt;
  return info;
}

FormatInfo Compressed(D3DFORMAT format, GLenum internal, unsigned blockBytes) {
  // Block data has no per-texel layout, so the data format and type stay 0 and the size counts a
  // whole 4x4 block.
  FormatInfo info = Make(format, internal, 0, 0, blockBytes, false);
  info.compressed = true;
  return info;
}

FormatInfo Depth(D3DFORMAT format, GLenum internal, GLenum data, GLenum type, unsigned bytes, bool stencil) {
  // A depth texture sampled without comparison reads its depth in every channel.
  static constexpr GLint kDepthSwizzle[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
  // Depth entries are never marked as colour targets.
  FormatInfo info = Make(format, internal, data, type, bytes, false, kDepthSwizzle);
  info.depth = true;
  info.stencil = stencil;
  return info;
}

// Holds 48 slots, of which the constructor fills 41. Add does not check the bound, so raise the
// array size before registering more than seven further formats.
struct Table {
  FormatInfo entries[48];
  size_t count = 0;
  void Add(const FormatInfo& info) { entries[count++] = info; }

  Table() {
    // Missing channels read as 1 in Direct3D 9 (float and luminance formats).
    static constexpr GLint kXrgb[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
    static constexpr GLint kR1[4] = {GL_RED, GL_ONE, GL_ONE, GL_ONE};
    static constexpr GLint kRg1[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
    // The alpha value is stored in the red channel, so alpha reads red and the colour channels
    // read 0.
    static constexpr GLint kA8[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    static constexpr GLint kL8[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    static constexpr GLint kA8L8[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
    // Unsized, so that the driver keeps the texels in the uploads' own order:
    // a sized RGBA8 store makes every upload swizzle (a fifth of the speed).
    Add(Make(D3DFMT_A8R8G8B8, GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true));
    // The X byte of an upload may hold anything; the swizzle makes alpha read 1 whatever was
    // stored there.
    Add(Make(D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true, kXrgb));
    Add(Make(D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true));
    Add(Make(D3DFMT_X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true, kXrgb));
    // Needs no swizzle of its own: GL returns alpha 1 for a store without an alpha channel.
    Add(Make(D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true));
    Add(Make(D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true, kXrgb));
    Add(Make(D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true));
    Add(Make(D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true));
    Add(Make(D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true));
    Add(Make(D3DFMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true));
    Add(Make(D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, kA8));
    Add(Make(D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, kL8));
    Add(Make(D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, kA8L8));
    Add(Make(D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, kL8));
    Add(Make(D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, true, kRg1));
    Add(Make(D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, true));
    Add(Make(D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, false, kRg1));
    Add(Make(D3DFMT_V16U16, GL_RG16_SNORM, GL_RG, GL_SHORT, 4, false, kRg1));
    Add(Make(D3DFMT_Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, false));
    Add(Make(D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, true, kR1));
    Add(Make(D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, true, kRg1));
    Add(Make(D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, true));
    Add(Make(D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, true, kR1));
    Add(Make(D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, true, kRg1));
    Add(Make(D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, true));
    Add(Compressed(D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8));
    // DXT2 and DXT4 have the same block layout as DXT3 and DXT5 and differ only in premultiplied
    // alpha, so each pair shares a GL format.
    Add(Compressed(D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16));
    Add(Compressed(D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16));
    Add(Compressed(D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16));
    Add(Compressed(D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16));
    Add(Depth(D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true));
    // Shares the packed 24/8 layout of D24S8, but reports no stencil although the GL store has
    // those bits.
    Add(Depth(D3DFMT_D24X8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false));
    Add(Depth(D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false));
    Add(Depth(D3DFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false));
    Add(Depth(D3DFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false));
    Add(Depth(D3DFMT_D32F_LOCKABLE, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false));
    // Eight bytes per texel: a 32-bit float depth, then a 32-bit word with stencil in its low 8
    // bits.
    Add(Depth(D3DFMT_D24FS8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, true));
    Add(Depth(D3DFMT_INTZ, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true));
    Add(Depth(D3DFMT_DF24, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false));
    Add(Depth(D3DFMT_DF16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false));
    // Internal format and block size stay 0, so a lookup succeeds but RowBytes gives 0; test
    // noStorage before creating a GL image from this entry.
    FormatInfo null;
    null.format = D3DFMT_NULL;
    null.renderTarget = true;
    null.noStorage = true;
    Add(null);
  }
};

}  // namespace

const FormatInfo* FindFormat(D3DFORMAT format) {
  // Built once, on the first call, and never changed after that, so returned pointers stay valid
  // while the program runs and can be compared or kept.
  static const Table table;
  // Stops at count, not at the array's end: the unused slots carry D3DFMT_UNKNOWN and would
  // otherwise match a lookup of that value.
  for (size_t i = 0; i < table.count; ++i)
    if (table.entries[i].format == format) return &table.entries[i];
  return nullptr;
}

size_t RowBytes(const FormatInfo& info, unsigned width) {
  // Rounds up to whole blocks: a DXT1 row 5 texels wide takes (5 + 3) / 4 = 2 blocks, or 16 bytes.
  // The minimum of one block matters only for width 0. Widening before the multiplication keeps
  // the product in size_t.
  if (info.compressed) return static_cast<size_t>(std::max(1u, (width + 3) / 4)) * info.bytesPerBlock;
  return static_cast<size_t>(width) * info.bytesPerBlock;
}

unsigned RowCount(const FormatInfo& info, unsigned height) {
  // Counts block rows when compressed, so height 6 gives 2. Multiplied by RowBytes, this is the
  // size of a tightly packed level.
  return info.compressed ? std::max(1u, (height + 3) / 4) : height;
}

}  // namespace d3d9gl
