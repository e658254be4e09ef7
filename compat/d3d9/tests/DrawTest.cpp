// Draws through the device with assembled shaders and compares the pixels
// read back; points next to an edge are left out (rasterisation rules may
// differ by a pixel there).

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "d3d9_compat.h"
#include "testing/Sm3Assembler.h"

namespace {

using d3d9test::Rgb;

const char kPassVs[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_texcoord0 v1\n"
    "dcl_position o0\n"
    "dcl_texcoord0 o1\n"
    "mov o0, v0\n"
    "mov o1, v1\n";

const char kColourPs[] =
    "ps_3_0\n"
    "dcl_texcoord0 v0\n"
    "mov oC0, v0\n";

const char kTexturePs[] =
    "ps_3_0\n"
    "dcl_texcoord0 v0.xy\n"
    "dcl_2d s0\n"
    "texld r0, v0, s0\n"
    "mov oC0, r0\n";

// Position in clip space (x, y, z, 1), then a texture coordinate or colour.
struct Vertex {
  float x, y, z, w;
  float a, b, c, d;
};

class DrawTest : public d3d9test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_NE(device_, nullptr);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl_), D3D_OK);
    vs_ = MakeVs(kPassVs);
    colourPs_ = MakePs(kColourPs);
    texturePs_ = MakePs(kTexturePs);
    ASSERT_TRUE(vs_ && colourPs_ && texturePs_);
    device_->SetVertexDeclaration(decl_);
    device_->SetVertexShader(vs_);
    device_->SetPixelShader(colourPs_);
  }
  void TearDown() override {
    for (IUnknown* o : std::initializer_list<IUnknown*>{decl_, vs_, colourPs_, texturePs_})
      if (o) o->Release();
    DeviceTest::TearDown();
  }

  IDirect3DVertexShader9* MakeVs(const char* text) {
    std::vector<uint32_t> code = testing_sm3::Assemble(text);
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(code.data(), &shader), D3D_OK);
    return shader;
  }
  IDirect3DPixelShader9* MakePs(const char* text) {
    std::vector<uint32_t> code = testing_sm3::Assemble(text);
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(device_->CreatePixelShader(code.data(), &shader), D3D_OK);
    return shader;
  }

  // A quad in clip space from (x0, y0) top-left to (x1, y1) bottom-right,
  // wound clockwise on screen (Direct3D's front face).
  void DrawQuad(float x0, float y0, float x1, float y1, float z, const float attr[4], const float attr2[4] = nullptr) {
    const float* b = attr2 ? attr2 : attr;
    Vertex v[4] = {{x0, y0, z, 1, attr[0], attr[1], attr[2], attr[3]},
                   {x1, y0, z, 1, b[0], b[1], b[2], b[3]},
                   {x0, y1, z, 1, attr[0], attr[1], attr[2], attr[3]},
                   {x1, y1, z, 1, b[0], b[1], b[2], b[3]}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
  }
  // Textured quad over the whole target with uv (0, 0) at the top left.
  void DrawTexturedQuad() {
    Vertex v[4] = {{-1, 1, 0.5f, 1, 0, 0, 0, 0},
                   {1, 1, 0.5f, 1, 1, 0, 0, 0},
                   {-1, -1, 0.5f, 1, 0, 1, 0, 0},
                   {1, -1, 0.5f, 1, 1, 1, 0, 0}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
  }

  IDirect3DTexture9* MakeTexture(D3DPOOL pool, const uint32_t (&texels)[4]) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + y * 2, 8);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
  }

  // Texel (tx, ty) of a 2x2 texture over the 64x32 back buffer, sampled
  // away from the quadrant edges.
  void ExpectQuadrants(const std::vector<uint32_t>& px, const uint32_t (&texels)[4]) {
    const int points[][2] = {{8, 4}, {24, 12}, {40, 4}, {56, 12}, {8, 20}, {24, 28}, {40, 20}, {56, 28}};
    for (const auto& p : points) {
      uint32_t expected = texels[(p[1] / 16) * 2 + p[0] / 32];
      EXPECT_EQ(Rgb(px[p[1] * 64 + p[0]]), Rgb(expected)) << p[0] << "," << p[1];
    }
  }

  IDirect3DVertexDeclaration9* decl_ = nullptr;
  IDirect3DVertexShader9* vs_ = nullptr;
  IDirect3DPixelShader9* colourPs_ = nullptr;
  IDirect3DPixelShader9* texturePs_ = nullptr;
};

const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kHalfRed[4] = {1, 0, 0, 0.5f};

TEST_F(DrawTest, TriangleIsDrawnFrontFacingAndCulledWhenWoundTheOtherWay) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Clockwise on screen: top-left, top-right, bottom-left of the left half.
  Vertex cw[3] = {{-1, 1, 0.5f, 1, 0, 0, 1, 1}, {0, 1, 0.5f, 1, 0, 0, 1, 1}, {-1, -1, 0.5f, 1, 0, 0, 1, 1}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(Vertex)), D3D_OK);
  // The same shape wound counter-clockwise in the right half: culled.
  Vertex ccw[3] = {{0, 1, 0.5f, 1, 0, 1, 0, 1}, {0, -1, 0.5f, 1, 0, 1, 0, 1}, {1, 1, 0.5f, 1, 0, 1, 0, 1}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  std::vector<uint32_t> px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[4 * 64 + 4]), 0x0000FFu);    // inside, near the top-left corner
  EXPECT_EQ(Rgb(px[28 * 64 + 28]), 0x000000u);  // below the diagonal
  EXPECT_EQ(Rgb(px[4 * 64 + 36]), 0x000000u);   // the culled one

  // With culling off the second one shows.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(Vertex)), D3D_OK);
  px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[4 * 64 + 36]), 0x00FF00u);
}

TEST_F(DrawTest, TexturedQuadShowsEachTexelWhereItIsStored) {
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  IDirect3DTexture9* texture = MakeTexture(D3DPOOL_MANAGED, texels);
  device_->SetPixelShader(texturePs_);
  device_->SetTexture(0, texture);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  DrawTexturedQuad();
  ExpectQuadrants(ReadBackBuffer(), texels);
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DrawTest, BlendingMixesBySourceAlphaAndHonoursTheWriteMask) {
  struct Case {
    const char* name;
    DWORD src, dst, op, writeMask;
    uint32_t expected;  // over a blue clear
  } cases[] = {
      {"src alpha over", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xF, 0x800080},
      {"additive", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xF, 0xFF00FF},
      {"both src alpha", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xF, 0x800080},
      {"reverse subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xF, 0x0000FF},
      {"red not written", D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD,
       D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE, 0x000000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, c.src);
    device_->SetRenderState(D3DRS_DESTBLEND, c.dst);
    device_->SetRenderState(D3DRS_BLENDOP, c.op);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeMask);
    DrawQuad(-1, 1, 1, -1, 0.5f, kHalfRed);
    std::vector<uint32_t> px = ReadBackBuffer();
    uint32_t got = Rgb(px[16 * 64 + 32]);
    // Per channel within one step (rounding of 0.5 x 255).
    for (int shift = 0; shift < 24; shift += 8) {
      int g = static_cast<int>((got >> shift) & 0xFF), e = static_cast<int>((c.expected >> shift) & 0xFF);
      EXPECT_LE(std::abs(g - e), 1) << c.name << " got " << std::hex << got;
    }
  }
}

TEST_F(DrawTest, DepthTestAndStencilMaskDecideWhichPixelsAreDrawn) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 0.5f, 0),
            D3D_OK);
  // Nearer than the cleared depth on the left, farther on the right.
  DrawQuad(-1, 1, 0, -1, 0.25f, kRed);
  DrawQuad(0, 1, 1, -1, 0.75f, kRed);
  std::vector<uint32_t> px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0xFF0000u);
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0x000000u);
  // Depth writes off: a farther quad passes GREATER but leaves depth alone.
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
  device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  DrawQuad(0, 1, 1, -1, 0.75f, kGreen);
  DrawQuad(0, 1, 1, -1, 0.6f, kRed);  // still greater than the stored 0.5
  px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0xFF0000u);
  device_->SetRenderState(D3DRS_ZENABLE, FALSE);

  // Stencil: mark the top half with 1 without colour, then draw where it is 1.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0), D3D_OK);
  device_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  device_->SetRenderState(D3DRS_STENCILREF, 1);
  device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  DrawQuad(-1, 1, 1, 0, 0.5f, kRed);
  device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  DrawQuad(-1, 1, 1, -1, 0.5f, kGreen);
  px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[6 * 64 + 32]), 0x00FF00u);
  EXPECT_EQ(Rgb(px[26 * 64 + 32]), 0x000000u);
}

TEST_F(DrawTest, RenderTargetKeepsDirect3DsRowOrderWhenReadAndWhenSampled) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
  ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  device_->SetRenderState(D3DRS_ZENABLE, FALSE);
  DrawQuad(-1, 1, 1, 0, 0.5f, kRed);  // the top half
  std::vector<uint32_t> px = ReadBack(surface);
  EXPECT_EQ(Rgb(px[4 * 64 + 32]), 0xFF0000u);
  EXPECT_EQ(Rgb(px[28 * 64 + 32]), 0x000000u);
  // Sampled as a texture onto the back buffer, the top stays on top.
  ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
  device_->SetPixelShader(texturePs_);
  device_->SetTexture(0, target);
  DrawTexturedQuad();
  px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[4 * 64 + 32]), 0xFF0000u);
  EXPECT_EQ(Rgb(px[28 * 64 + 32]), 0x000000u);
  device_->SetTexture(0, nullptr);
  surface->Release();
  back->Release();
  target->Release();
}

TEST_F(DrawTest, ResetDeviceKeepsManagedTexturesBuffersAndShadersDrawing) {
  const uint32_t texels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  IDirect3DTexture9* texture = MakeTexture(D3DPOOL_MANAGED, texels);
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  Vertex quad[4] = {{-1, 1, 0.5f, 1, 0, 0, 0, 0}, {1, 1, 0.5f, 1, 1, 0, 0, 0},
                    {-1, -1, 0.5f, 1, 0, 1, 0, 0}, {1, -1, 0.5f, 1, 1, 1, 0, 0}};
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, quad, sizeof(quad));
  ASSERT_EQ(vb->Unlock(), D3D_OK);

  d3d9compat::MarkDeviceLost(device_);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS p = Params(64, 32);
  ASSERT_EQ(device_->Reset(&p), D3D_OK);

  // Reset restores the default states: bind everything again.
  device_->SetVertexDeclaration(decl_);
  device_->SetVertexShader(vs_);
  device_->SetPixelShader(texturePs_);
  device_->SetTexture(0, texture);
  device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  ExpectQuadrants(ReadBackBuffer(), texels);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  device_->SetTexture(0, nullptr);
  device_->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
  texture->Release();
}

TEST_F(DrawTest, IndexedDrawWithBaseVertexAndInstancedStream) {
  // Two quads' vertices in one buffer; the indices name the second through
  // the base vertex. A second stream carries one colour per instance.
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);
  const float positions[8][4] = {{-1, 1, 0.5f, 1}, {0, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {0, -1, 0.5f, 1},
                                 {0, 1, 0.5f, 1},  {1, 1, 0.5f, 1}, {0, -1, 0.5f, 1},  {1, -1, 0.5f, 1}};
  const float colours[1][4] = {{0, 1, 0, 1}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DVertexBuffer9* ib1 = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof(positions), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof(colours), 0, 0, D3DPOOL_MANAGED, &ib1, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  void* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, positions, sizeof(positions));
  vb->Unlock();
  ib1->Lock(0, 0, &data, 0);
  std::memcpy(data, colours, sizeof(colours));
  ib1->Unlock();
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  device_->SetVertexDeclaration(decl);
  device_->SetStreamSource(0, vb, 0, 16);
  device_->SetStreamSource(1, ib1, 0, 16);
  device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1);
  device_->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
  device_->SetIndices(ib);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
  std::vector<uint32_t> px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0x000000u);
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0x00FF00u);
  // An index range past the buffer's end is refused, not read.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 4, 2), D3DERR_INVALIDCALL);
  device_->SetStreamSourceFreq(0, 1);
  device_->SetStreamSourceFreq(1, 1);
  device_->SetVertexDeclaration(decl_);
  decl->Release();
  vb->Release();
  ib1->Release();
  ib->Release();
}

TEST_F(DrawTest, DrawsThatWouldReadPastAVertexBufferAreRefused) {
  // Four vertices; counts and indices as mesh data might carry them.
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 9};
  void* data = nullptr;
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
  device_->SetIndices(ib);
  struct Case {
    const char* name;
    bool indexed;
    INT base;
    UINT start, primitives;
    HRESULT expected;
  } cases[] = {
      {"strip inside", false, 0, 0, 2, D3D_OK},
      {"strip one past the end", false, 0, 1, 2, D3DERR_INVALIDCALL},
      {"strip far past", false, 0, 0xFFFFFF00u, 2, D3DERR_INVALIDCALL},
      {"indices inside", true, 0, 0, 1, D3D_OK},
      {"index 9 of 4 vertices", true, 0, 0, 2, D3DERR_INVALIDCALL},
      {"base vertex pushes past", true, 2, 0, 1, D3DERR_INVALIDCALL},
      {"negative base vertex", true, -1, 0, 1, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    HRESULT hr = c.indexed ? device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, 0, 4, c.start, c.primitives)
                           : device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, c.start, c.primitives);
    EXPECT_EQ(hr, c.expected) << c.name;
  }
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  ib->Release();
  vb->Release();
}

TEST_F(DrawTest, AlphaTestAndClipPlaneDropPixels) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  device_->SetRenderState(D3DRS_ALPHAREF, 0x80);
  const float alphaLow[4] = {1, 0, 0, 0.25f}, alphaHigh[4] = {0, 1, 0, 0.75f};
  DrawQuad(-1, 1, 0, -1, 0.5f, alphaLow);   // dropped
  DrawQuad(0, 1, 1, -1, 0.5f, alphaHigh);   // kept
  std::vector<uint32_t> px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0x000000u);
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0x00FF00u);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

  // Clip plane x >= 0 in clip space keeps the right half only.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  const float plane[4] = {1, 0, 0, 0};
  device_->SetClipPlane(0, plane);
  device_->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  DrawQuad(-1, 1, 1, -1, 0.5f, kRed);
  px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0x000000u);
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0xFF0000u);
}

TEST_F(DrawTest, DrawsWithoutAVertexShaderOrDeclarationAreRefused) {
  device_->SetVertexShader(nullptr);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  device_->SetVertexShader(vs_);
  device_->SetVertexDeclaration(nullptr);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  device_->SetVertexDeclaration(decl_);
  // A vertex stream that is not bound is refused rather than read.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  // A pixel shader given to CreateVertexShader is refused.
  std::vector<uint32_t> code = testing_sm3::Assemble(kColourPs);
  IDirect3DVertexShader9* wrong = nullptr;
  EXPECT_EQ(device_->CreateVertexShader(code.data(), &wrong), D3DERR_INVALIDCALL);
  EXPECT_EQ(wrong, nullptr);
}

#if !defined(NDEBUG) || defined(QEL_SANITIZE)
// The device's context is current on the test's thread: a GL call made here
// stands for one GL refused on the device's way to a draw.
TEST_F(DrawTest, ADrawAfterAGlErrorFailsAndTheNextDrawSucceeds) {
  Vertex quad[4] = {{-1, 1, 0.5f, 1, 0, 1, 0, 1}, {1, 1, 0.5f, 1, 0, 1, 0, 1},
                    {-1, -1, 0.5f, 1, 0, 1, 0, 1}, {1, -1, 0.5f, 1, 0, 1, 0, 1}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  void* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, quad, sizeof(quad));
  vb->Unlock();
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  const struct Draw {
    const char* name;
    std::function<HRESULT()> run;
  } draws[] = {
      {"DrawPrimitive",
       [&] {
         device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
         return device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
       }},
      {"DrawIndexedPrimitive",
       [&] {
         device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
         device_->SetIndices(ib);
         return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
       }},
      {"DrawPrimitiveUP", [&] { return device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)); }},
      {"DrawIndexedPrimitiveUP",
       [&] {
         return device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad,
                                                sizeof(Vertex));
       }},
  };
  const struct Fault {
    const char* name;
    void (*provoke)();
  } faults[] = {
      {"invalid enum", [] { glEnable(0xFFFF); }},
      {"invalid value", [] { glLineWidth(-1.0f); }},
      {"two errors at once", [] {
         glEnable(0xFFFF);
         glLineWidth(-1.0f);
       }},
  };
  for (const Draw& d : draws)
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(d.name) + ", " + f.name);
      ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
      EXPECT_EQ(d.run(), D3D_OK);
      f.provoke();
      EXPECT_EQ(d.run(), D3DERR_INVALIDCALL);
      // Every flag was read: the next draw answers for itself, and draws.
      ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
      EXPECT_EQ(d.run(), D3D_OK);
      EXPECT_EQ(Rgb(ReadBackBuffer()[16 * 64 + 32]), 0x00FF00u);
    }
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  ib->Release();
  vb->Release();
}
#endif

// A Get call answers the bound object with a reference for the caller, null
// once nothing is bound, and refuses a null out pointer.
template <class T, class Get, class Unbind>
void ExpectHandsOut(T* bound, Get get, Unbind unbind) {
  bound->AddRef();
  const ULONG before = bound->Release();
  T* got = nullptr;
  ASSERT_EQ(get(&got), D3D_OK);
  ASSERT_EQ(got, bound);
  got->AddRef();
  EXPECT_EQ(got->Release(), before + 1);
  got->Release();
  EXPECT_EQ(get(nullptr), D3DERR_INVALIDCALL);
  unbind();
  got = bound;
  ASSERT_EQ(get(&got), D3D_OK);
  EXPECT_EQ(got, nullptr);
}

TEST_F(DrawTest, GetCallsAnswerTheBoundObjects) {
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  device_->SetIndices(ib);
  device_->SetTexture(3, texture);
  {
    SCOPED_TRACE("indices");
    ExpectHandsOut<IDirect3DIndexBuffer9>(
        ib, [&](IDirect3DIndexBuffer9** o) { return device_->GetIndices(o); }, [&] { device_->SetIndices(nullptr); });
  }
  {
    SCOPED_TRACE("texture");
    ExpectHandsOut<IDirect3DBaseTexture9>(
        texture, [&](IDirect3DBaseTexture9** o) { return device_->GetTexture(3, o); },
        [&] { device_->SetTexture(3, nullptr); });
  }
  {
    SCOPED_TRACE("declaration");
    ExpectHandsOut<IDirect3DVertexDeclaration9>(
        decl_, [&](IDirect3DVertexDeclaration9** o) { return device_->GetVertexDeclaration(o); },
        [&] { device_->SetVertexDeclaration(nullptr); });
  }
  {
    SCOPED_TRACE("vertex shader");
    ExpectHandsOut<IDirect3DVertexShader9>(
        vs_, [&](IDirect3DVertexShader9** o) { return device_->GetVertexShader(o); },
        [&] { device_->SetVertexShader(nullptr); });
  }
  {
    SCOPED_TRACE("pixel shader");
    ExpectHandsOut<IDirect3DPixelShader9>(
        colourPs_, [&](IDirect3DPixelShader9** o) { return device_->GetPixelShader(o); },
        [&] { device_->SetPixelShader(nullptr); });
  }
  IDirect3DBaseTexture9* none = nullptr;
  EXPECT_EQ(device_->GetTexture(D3DVERTEXTEXTURESAMPLER3 + 1, &none), D3DERR_INVALIDCALL);
  ib->Release();
  texture->Release();
}

// A declaration that no device made.
struct ForeignDeclaration final : IDirect3DVertexDeclaration9 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9*, UINT*) override { return D3DERR_INVALIDCALL; }
};

TEST_F(DrawTest, AForeignObjectIsRefusedAndTheBindingKept) {
  ForeignDeclaration foreign;
  EXPECT_EQ(device_->SetVertexDeclaration(&foreign), D3DERR_INVALIDCALL);
  IDirect3DVertexDeclaration9* bound = nullptr;
  ASSERT_EQ(device_->GetVertexDeclaration(&bound), D3D_OK);
  EXPECT_EQ(bound, decl_);
  if (bound) bound->Release();
}

}  // namespace
