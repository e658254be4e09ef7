// Draws through the device with assembled shaders and compares the pixels
// read back; points next to an edge are left out (rasterisation rules may
// differ by a pixel there).

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "d3d9_compat.h"
#include "testing/Sm3Assembler.h"

namespace {

using d3d9test::Rgb;

// Hands position and the four attribute floats through unchanged. What the floats mean is left to
// the pixel shader, so one vertex layout serves both coloured and textured quads.
const char kPassVs[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_texcoord0 v1\n"
    "dcl_position o0\n"
    "dcl_texcoord0 o1\n"
    "mov o0, v0\n"
    "mov o1, v1\n";

// Takes the interpolated attribute as the colour, alpha included; blending and alpha tests depend
// on that fourth value.
const char kColourPs[] =
    "ps_3_0\n"
    "dcl_texcoord0 v0\n"
    "mov oC0, v0\n";

// Reads the first two attribute floats as a texture coordinate and outputs the texel from sampler
// 0. A test that uses it binds its texture to stage 0.
const char kTexturePs[] =
    "ps_3_0\n"
    "dcl_texcoord0 v0.xy\n"
    "dcl_2d s0\n"
    "texld r0, v0, s0\n"
    "mov oC0, r0\n";

// Position in clip space (x, y, z, 1), then a texture coordinate or colour.
struct Vertex {
  // Eight floats without padding make 32 bytes, with the attribute at byte 16. The declaration
  // built in DrawTest::SetUp states the same offsets, so the two must change together.
  float x, y, z, w;
  float a, b, c, d;
};

// Adds to the device fixture a declaration, shaders and helpers that draw quads and build buffers
// and textures. SetUp leaves the pass-through vertex shader and the colour pixel shader bound, but
// no vertex stream: a test draws from user memory or binds a buffer first. Helpers that return an
// object hand its reference to the caller, who must release it before the base TearDown checks the
// device's count.
class DrawTest : public d3d9test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the device is
    // tested again before it is used.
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
    // These references have to go before the base TearDown, which expects the device's count to
    // reach zero. The null test covers a SetUp that stopped halfway.
    for (IUnknown* o : std::initializer_list<IUnknown*>{decl_, vs_, colourPs_, texturePs_})
      if (o) o->Release();
    DeviceTest::TearDown();
  }

  IDirect3DVertexShader9* MakeVs(const char* text) {
    // The assembler turns the text into the token stream that Direct3D expects, so the tests can
    // state their shaders as readable source. A refused shader is recorded without stopping the
    // test, and the pointer starts as null, so callers that depend on the shader check it.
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
    // The first attribute goes to both left corners and the second to both right corners, giving a
    // horizontal gradient. Without a second one the quad has a single colour. The corners run top
    // left, top right, bottom left, bottom right, as a strip of two triangles needs them.
    const float* b = attr2 ? attr2 : attr;
    Vertex v[4] = {{x0, y0, z, 1, attr[0], attr[1], attr[2], attr[3]},
                   {x1, y0, z, 1, b[0], b[1], b[2], b[3]},
                   {x0, y1, z, 1, attr[0], attr[1], attr[2], attr[3]},
                   {x1, y1, z, 1, b[0], b[1], b[2], b[3]}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
  }
  // Textured quad over the whole target with uv (0, 0) at the top left.
  void DrawTexturedQuad() {
    // Clip space y points up while texture v points down, so the corners at y = 1 carry v = 0.
    Vertex v[4] = {{-1, 1, 0.5f, 1, 0, 0, 0, 0},
                   {1, 1, 0.5f, 1, 1, 0, 0, 0},
                   {-1, -1, 0.5f, 1, 0, 1, 0, 0},
                   {1, -1, 0.5f, 1, 1, 1, 0, 0}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
  }

  // Positions from stream 0 and the texture coordinate from stream 1.
  IDirect3DVertexDeclaration9* MakeTwoStreamDecl() {
    // Both elements start at offset 0 because each has a stream to itself. A stream used with this
    // declaration needs at least 16 bytes per entry.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    EXPECT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);
    return decl;
  }

  // A managed vertex buffer holding data.
  template <class T>
  IDirect3DVertexBuffer9* MakeBuffer(const std::vector<T>& data) {
    IDirect3DVertexBuffer9* vb = nullptr;
    // The size is counted in bytes and has to fit the UINT that Direct3D takes. Draw checks
    // compare against this exact length, so a buffer made from fewer entries also permits fewer
    // vertices.
    UINT bytes = static_cast<UINT>(data.size() * sizeof(T));
    EXPECT_EQ(device_->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* at = nullptr;
    vb->Lock(0, 0, &at, 0);
    std::memcpy(at, data.data(), bytes);
    vb->Unlock();
    return vb;
  }

  IDirect3DTexture9* MakeTexture(D3DPOOL pool, const uint32_t (&texels)[4]) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Two texels of 4 bytes make the 8 bytes of a row. Rows are placed by Pitch, since the
    // texture's rows may lie further apart than that.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + y * 2, 8);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
  }

  // Texel (tx, ty) of a 2x2 texture over the 64x32 back buffer, sampled
  // away from the quadrant edges.
  void ExpectQuadrants(const std::vector<uint32_t>& px, const uint32_t (&texels)[4]) {
    // Each quadrant is 32 x 16 pixels and is probed at two points. Point (40, 20) has row 20 / 16
    // = 1 and column 40 / 32 = 1, so it must show texels[3]; point (24, 12) still belongs to
    // texels[0].
    const int points[][2] = {{8, 4}, {24, 12}, {40, 4}, {56, 12}, {8, 20}, {24, 28}, {40, 20}, {56, 28}};
    for (const auto& p : points) {
      uint32_t expected = texels[(p[1] / 16) * 2 + p[0] / 32];
      EXPECT_EQ(Rgb(px[p[1] * 64 + p[0]]), Rgb(expected)) << p[0] << "," << p[1];
    }
  }

  // Created in SetUp and owned by the fixture. Tests may unbind or replace them on the device, but
  // must leave the references to TearDown.
  IDirect3DVertexDeclaration9* decl_ = nullptr;
  IDirect3DVertexShader9* vs_ = nullptr;
  IDirect3DPixelShader9* colourPs_ = nullptr;
  IDirect3DPixelShader9* texturePs_ = nullptr;
};

const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
// Full red with alpha one half, so the blend cases that weight by alpha give a result that differs
// from those that do not.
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
  // The clockwise triangle has its corners at pixels (0, 0), (32, 0) and (0, 32), so its long edge
  // runs along x + y = 32. Pixel (4, 4) lies well inside and (28, 28) well outside. The mirrored
  // order occupies the matching area from x = 32 on, where (36, 4) would be covered if it were not
  // culled.
  std::vector<uint32_t> px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[4 * 64 + 4]), 0x0000FFu);    // inside, near the top-left corner
  EXPECT_EQ(Rgb(px[28 * 64 + 28]), 0x000000u);  // below the diagonal
  EXPECT_EQ(Rgb(px[4 * 64 + 36]), 0x000000u);   // the culled one

  // With culling off the second one shows.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The same vertices are sent again, so the render state is the one difference between a culled
  // and a visible triangle.
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(Vertex)), D3D_OK);
  px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[4 * 64 + 36]), 0x00FF00u);
}

TEST_F(DrawTest, TexturedQuadShowsEachTexelWhereItIsStored) {
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  IDirect3DTexture9* texture = MakeTexture(D3DPOOL_MANAGED, texels);
  device_->SetPixelShader(texturePs_);
  device_->SetTexture(0, texture);
  // The default address mode wraps. Clamping stops a coordinate at the texture's border from
  // taking the texel of the opposite side.
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  DrawTexturedQuad();
  ExpectQuadrants(ReadBackBuffer(), texels);
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DrawTest, BlendingMixesBySourceAlphaAndHonoursTheWriteMask) {
  // The source is red with alpha 0.5 and the target blue. Source alpha over gives half of each,
  // 0x800080. BOTHSRCALPHA has to replace the destination factor too, or the ZERO given there
  // would lose the blue. Reverse subtract takes source from target: red 0 - 1 clamps to 0 and blue
  // stays 1. With red masked, the source's blue of 0 still overwrites the target, leaving black.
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
    // The quad fills the target with one colour, so a single pixel at the centre stands for the
    // result.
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
  // The depth was cleared to 0.5 and the default comparison is less or equal: 0.25 passes on the
  // left and 0.75 fails on the right, leaving black.
  DrawQuad(0, 1, 1, -1, 0.75f, kRed);
  std::vector<uint32_t> px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0xFF0000u);
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0x000000u);
  // Depth writes off: a farther quad passes GREATER but leaves depth alone.
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
  device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // Green at 0.75 passes against the stored 0.5. Had it written its depth, the red quad at 0.6
  // would fail GREATER against 0.75 and the pixel would stay green, so red proves that the write
  // was suppressed.
  DrawQuad(0, 1, 1, -1, 0.75f, kGreen);
  DrawQuad(0, 1, 1, -1, 0.6f, kRed);  // still greater than the stored 0.5
  px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0xFF0000u);
  // Depth testing is switched off so that the stencil alone decides the pixels of the second half.
  device_->SetRenderState(D3DRS_ZENABLE, FALSE);

  // Stencil: mark the top half with 1 without colour, then draw where it is 1.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0), D3D_OK);
  device_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  // ALWAYS with REPLACE stores the reference value 1 wherever the quad lands, here the top half.
  // The colour mask of 0 keeps this marking pass invisible. Afterwards EQUAL compares with the
  // same reference, and KEEP leaves the marks as they are.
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
  // Row 6 lies in the marked half and takes the green; row 26 still holds stencil 0, fails EQUAL
  // and keeps the cleared black.
  EXPECT_EQ(Rgb(px[6 * 64 + 32]), 0x00FF00u);
  EXPECT_EQ(Rgb(px[26 * 64 + 32]), 0x000000u);
}

TEST_F(DrawTest, RenderTargetKeepsDirect3DsRowOrderWhenReadAndWhenSampled) {
  // OpenGL counts rows from the bottom and Direct3D from the top. A marked top half reveals a flip
  // that goes wrong on either path: reading the target back, or sampling it as a texture.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
  // Keeps a reference to the back buffer so it can be bound again once the texture has been drawn
  // to.
  ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  // The clear above touched colour alone, so the depth test is taken out of play rather than
  // relying on the depth left in the buffer.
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
  // The target is 64 x 32 like the back buffer, so each texel falls on one pixel and the same two
  // probes apply to both images.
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
  // Texture, vertex buffer, declaration and shaders all outlive the reset below. None lies in the
  // default pool, so Reset may succeed while they exist, and their contents must be usable
  // afterwards without being filled again.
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
  // The buffer was filled before the loss. Drawing from it now shows that its data reached the
  // device again after the reset.
  device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  ExpectQuadrants(ReadBackBuffer(), texels);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  device_->SetTexture(0, nullptr);
  // Stream and texture are unbound before the test gives up its own references.
  device_->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
  texture->Release();
}

// A discard lock of part of a dynamic buffer uploads that part only: the
// left quad takes its new colour, the right one keeps what the device held,
// although the buffer's memory behind the right quad was overwritten (from
// the pointer of an earlier lock) in between, which a whole-buffer upload
// would have sent along.
TEST_F(DrawTest, ADiscardLockUploadsItsRangeAndTheBufferKeepsTheRest) {
  const float kBlue[4] = {0, 0, 1, 1}, kWhite[4] = {1, 1, 1, 1};
  // Writes four strip corners of a quad of full height between x0 and x1, in one colour. Two such
  // quads fill the buffer: vertices 0 to 3 for the left half and 4 to 7 for the right.
  auto quad = [](Vertex* v, float x0, float x1, const float c[4]) {
    const float corners[4][2] = {{x0, 1}, {x1, 1}, {x0, -1}, {x1, -1}};
    for (int i = 0; i < 4; ++i) v[i] = {corners[i][0], corners[i][1], 0.5f, 1, c[0], c[1], c[2], c[3]};
  };
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(8 * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                        &vb, nullptr),
            D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  // This pointer is used again after the unlock, to change the buffer's memory without telling the
  // device.
  auto* all = static_cast<Vertex*>(data);
  quad(all, -1, 0, kRed);
  quad(all + 4, 0, 1, kGreen);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
  auto draw = [&] {
    // Clearing first means that the colours read back come from this draw, not from the previous
    // one. The two strips start at vertices 0 and 4 and so show both halves of the buffer
    // separately.
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    return ReadBackBuffer();
  };
  std::vector<uint32_t> px = draw();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0xFF0000u);
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0x00FF00u);
  quad(all + 4, 0, 1, kWhite);  // not locked: the device must not see it
  // Locks the first 4 vertices, 128 of the 256 bytes. White on the right half afterwards would
  // mean that more than this range had been uploaded.
  ASSERT_EQ(vb->Lock(0, 4 * sizeof(Vertex), &data, D3DLOCK_DISCARD), D3D_OK);
  quad(static_cast<Vertex*>(data), -1, 0, kBlue);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  px = draw();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0x0000FFu) << "the locked range reached the device";
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0x00FF00u) << "the bytes outside the lock are the device's as before";
  device_->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

TEST_F(DrawTest, IndexedDrawWithBaseVertexAndInstancedStream) {
  // Two quads' vertices in one buffer; the indices name the second through
  // the base vertex. A second stream carries one colour per instance.
  IDirect3DVertexDeclaration9* decl = MakeTwoStreamDecl();
  ASSERT_NE(decl, nullptr);
  // The first four positions cover the left half and the last four the right half. A base vertex
  // that was ignored would therefore draw on the wrong side, which the probe at (16, 16) would
  // catch.
  const float positions[8][4] = {{-1, 1, 0.5f, 1}, {0, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {0, -1, 0.5f, 1},
                                 {0, 1, 0.5f, 1},  {1, 1, 0.5f, 1}, {0, -1, 0.5f, 1},  {1, -1, 0.5f, 1}};
  const float colours[1][4] = {{0, 1, 0, 1}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* vb = nullptr;
  // Despite its name this is a vertex buffer, the one with the instance colour for stream 1; the
  // indices live in ib.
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
  // Stream 0 asks for one instance of the indexed geometry, and stream 1 moves on by one colour
  // after each instance instead of each vertex. All four corners therefore read the single green
  // entry.
  device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1);
  device_->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
  device_->SetIndices(ib);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  // A base vertex of 4 is added to indices 0 to 3, giving vertices 4 to 7. The minimum index and
  // vertex count describe the indices before the base is added.
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
  std::vector<uint32_t> px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0x000000u);
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0x00FF00u);
  // An index range past the buffer's end is refused, not read.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 4, 2), D3DERR_INVALIDCALL);
  // A frequency of 1 is the ordinary, uninstanced setting. It is put back together with the
  // fixture's declaration before the two-stream one is released.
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
  // Room for exactly four vertices of 32 bytes. The cases compare result codes alone, so the
  // vertex contents do not matter.
  ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  // The last index points at vertex 9. It belongs to the second triangle, so a draw of one
  // triangle from the same buffer is still valid.
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 9};
  void* data = nullptr;
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
  device_->SetIndices(ib);
  // Two strip primitives need 4 vertices, so starting at 1 would read vertex 4, one past the end.
  // The first triangle uses indices 0, 1 and 2: a base of 2 turns the highest into 4, and a base
  // of -1 turns the lowest into -1. Both ends have to be checked after the base is added.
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
    // The declared vertex count stays at 4 in each indexed case. The refusals therefore have to
    // come from the indices really stored in the buffer, not from what the caller states.
    HRESULT hr = c.indexed ? device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, 0, 4, c.start, c.primitives)
                           : device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, c.start, c.primitives);
    EXPECT_EQ(hr, c.expected) << c.name;
  }
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  ib->Release();
  vb->Release();
}

// The index range a draw reads is checked against the indices as they are
// now: a range drawn once, then rewritten through a lock, is read anew.
TEST_F(DrawTest, AnIndexRangeRewrittenAfterADrawIsCheckedAgain) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
  device_->SetIndices(ib);
  // The three steps go from valid to invalid and back. An answer remembered from the first step
  // would wrongly accept the second, and one remembered from the second would wrongly refuse the
  // third.
  const struct {
    const char* name;
    uint16_t indices[6];
    HRESULT expected;
  } steps[] = {
      {"inside", {0, 1, 2, 2, 1, 3}, D3D_OK},
      {"index 9 written over", {0, 1, 2, 2, 1, 9}, D3DERR_INVALIDCALL},
      {"inside again", {3, 1, 2, 2, 1, 0}, D3D_OK},
  };
  for (const auto& step : steps) {
    void* data = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, step.indices, sizeof(step.indices));
    ib->Unlock();
    // Drawing twice without touching the buffer checks that a repeated draw gives the same answer
    // as the first, whether or not the range is read again.
    for (int twice = 0; twice < 2; ++twice)
      EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), step.expected) << step.name;
  }
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  ib->Release();
  vb->Release();
}

// The bounds a draw is checked against follow every binding it depends on:
// each step changes one and draws the same instanced quad again.
TEST_F(DrawTest, ReadBoundsFollowEachStreamChange) {
  IDirect3DVertexDeclaration9* decl = MakeTwoStreamDecl();
  ASSERT_NE(decl, nullptr);
  // Four positions of 4 floats, 64 bytes in all. The first 12 floats make a buffer of three
  // vertices, which is one too few for the indices below since they reach vertex 3.
  const std::vector<float> quad = {-1, 1, 0.5f, 1, 1, 1, 0.5f, 1, -1, -1, 0.5f, 1, 1, -1, 0.5f, 1};
  IDirect3DVertexBuffer9* four = MakeBuffer(quad);
  IDirect3DVertexBuffer9* three = MakeBuffer(std::vector<float>(quad.begin(), quad.begin() + 12));
  IDirect3DVertexBuffer9* oneColour = MakeBuffer(std::vector<float>{0, 1, 0, 1});
  IDirect3DVertexBuffer9* twoColours = MakeBuffer(std::vector<float>{0, 1, 0, 1, 1, 0, 0, 1});
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  void* data = nullptr;
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  device_->SetVertexDeclaration(decl);
  device_->SetIndices(ib);
  // The steps build on each other: each changes what the step before left bound, so their order
  // matters. A refused step is followed later by one that makes the same draw valid again, which
  // shows that neither answer sticks.
  struct Step {
    const char* name;
    std::function<void()> change;
    HRESULT expected;
  } steps[] = {
      {"four vertices, one instance of one colour",
       [&] {
         // The starting point just fits: index 3 ends at byte 64 of the positions, and one
         // instance needs one 16 byte colour. Asking for two instances then needs 32 bytes of
         // colours. Later, an offset of 16 leaves room for three vertices, and a stride of 20 puts
         // vertex 3 at bytes 60 to 75.
         device_->SetStreamSource(0, four, 0, 16);
         device_->SetStreamSource(1, oneColour, 0, 16);
         device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1);
         device_->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
       },
       D3D_OK},
      {"two instances of one colour", [&] { device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2); },
       D3DERR_INVALIDCALL},
      {"two colours", [&] { device_->SetStreamSource(1, twoColours, 0, 16); }, D3D_OK},
      {"three instances of two colours", [&] { device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3); },
       D3DERR_INVALIDCALL},
      {"two instances again", [&] { device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2); }, D3D_OK},
      {"three vertices", [&] { device_->SetStreamSource(0, three, 0, 16); }, D3DERR_INVALIDCALL},
      {"four vertices from the second", [&] { device_->SetStreamSource(0, four, 16, 16); }, D3DERR_INVALIDCALL},
      {"four vertices from the first", [&] { device_->SetStreamSource(0, four, 0, 16); }, D3D_OK},
      {"a stride of 20 bytes", [&] { device_->SetStreamSource(0, four, 0, 20); }, D3DERR_INVALIDCALL},
      {"the colour stream unbound",
       [&] {
         // The vertex stream gets its valid stride back in the same step, so the unbound colour
         // stream is the one reason left for a refusal.
         device_->SetStreamSource(0, four, 0, 16);
         device_->SetStreamSource(1, nullptr, 0, 0);
       },
       D3DERR_INVALIDCALL},
      {"the colour stream bound again", [&] { device_->SetStreamSource(1, twoColours, 0, 16); }, D3D_OK},
      {"colours per vertex: two for four", [&] { device_->SetStreamSourceFreq(1, 1); }, D3DERR_INVALIDCALL},
      {"colours per instance again", [&] { device_->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1); },
       D3D_OK},
  };
  for (const Step& step : steps) {
    step.change();
    // The draw is the same in each step, six indices up to vertex 3, so a different answer can
    // come from nothing but the bindings.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), step.expected) << step.name;
  }
  // Frequencies, streams and declaration are set back before the release, so the device is left
  // without instancing.
  device_->SetStreamSourceFreq(0, 1);
  device_->SetStreamSourceFreq(1, 1);
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetStreamSource(1, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  device_->SetVertexDeclaration(decl_);
  for (IUnknown* o : std::initializer_list<IUnknown*>{decl, four, three, oneColour, twoColours, ib})
    if (o) o->Release();
}

TEST_F(DrawTest, AlphaTestAndClipPlaneDropPixels) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  // The quads have alpha 0.25 and 0.75, about 64 and 191 out of 255. The reference of 0x80 is 128,
  // so the left quad fails GREATER and the right one passes.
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
  // A point is kept when its dot product with the plane is not negative. With (1, 0, 0, 0) that is
  // x itself, so the half with negative x goes.
  const float plane[4] = {1, 0, 0, 0};
  device_->SetClipPlane(0, plane);
  device_->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  DrawQuad(-1, 1, 1, -1, 0.5f, kRed);
  px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0x000000u);
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0xFF0000u);
}

TEST_F(DrawTest, DrawsWithoutAVertexShaderOrDeclarationAreRefused) {
  // One binding is removed at a time and put back before the next check, so each refusal has a
  // single cause. No stream has been bound in this test, which the third draw relies on.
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
  IDirect3DVertexBuffer9* vb = MakeBuffer(std::vector<Vertex>(std::begin(quad), std::end(quad)));
  ASSERT_NE(vb, nullptr);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  void* data = nullptr;
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  // The four draw calls all show the same green quad, so one pixel check serves each of them.
  // Streams and indices are bound inside the functions because the draws from user memory unbind
  // them.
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
  // OpenGL records an error and carries on. Two errors of different kinds may be held in separate
  // flags, so the last fault checks that the device reads errors until none is left and not just
  // once.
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
      // The draw succeeds first, so the failure that follows is due to the provoked error and not
      // to the draw's own arguments.
      EXPECT_EQ(d.run(), D3D_OK);
      f.provoke();
      EXPECT_EQ(d.run(), D3DERR_INVALIDCALL);
      // Every flag was read: the next draw answers for itself, and draws.
      ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
      EXPECT_EQ(d.run(), D3D_OK);
      // The target was cleared to black after the failed draw, so green must come from the last
      // one.
      EXPECT_EQ(Rgb(ReadBackBuffer()[16 * 64 + 32]), 0x00FF00u);
    }
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  ib->Release();
  vb->Release();
}
#endif

// ---- what a draw sends again after a change ----

// The colour is c1, or c2 with b0 set, plus i0.x times c4.
const char kBranchVs[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_position o0\n"
    "dcl_texcoord0 o1\n"
    "mov o0, v0\n"
    "mov r0, c1\n"
    "if b0\n"
    "mov r0, c2\n"
    "endif\n"
    "rep i0\n"
    "add r0, r0, c4\n"
    "endrep\n"
    "mov o1, r0\n";

// Takes no input from the vertex shader, so the quad's own colour has no effect and the pixel
// shows c0 as the device last sent it.
const char kConstantPs[] =
    "ps_3_0\n"
    "mov oC0, c0\n";

// Full-target quads (alpha one half) in one vertex buffer, 4 vertices each.
enum Quad { kGreenQuad, kRedQuad, kFarBlueQuad, kUvQuad, kQuads };

// Prepares buffers, textures, declarations and shaders whose colours make a stale state visible,
// so that a test can draw, change one thing and draw again. Baseline brings the device back to a
// known state through a reset. For that to work the fixture's own buffers and textures are
// managed, and a test must release its default-pool objects before it calls Baseline again.
class DrawStateTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    ASSERT_NE(device_, nullptr);
    // The last row belongs to kUvQuad and is a texture coordinate, not a colour. Its u of 1.25
    // wraps to 0.25, in the left column of a 2 x 2 texture, but clamps to 1, in the right column.
    const float colours[kQuads][4] = {{0, 1, 0, 0.5f}, {1, 0, 0, 0.5f}, {0, 0, 1, 0.5f}, {1.25f, 0.25f, 0, 1}};
    // The blue quad lies at 0.75, behind the others at 0.5. Drawn after one of them with the
    // default depth test it changes no pixel, yet it still makes the device prepare a draw.
    const float z[kQuads] = {0.5f, 0.5f, 0.75f, 0.5f};
    std::vector<Vertex> v;
    for (int q = 0; q < kQuads; ++q) {
      const float* c = colours[q];
      // The corners come in strip order and each quad adds exactly four vertices. Draw depends on
      // that when it turns a quad's number into a start vertex.
      for (const auto& corner : {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}})
        v.push_back({corner.first, corner.second, z[q], 1, c[0], c[1], c[2], c[3]});
    }
    vb_ = MakeBuffer(v);
    // The same quads with a second colour behind the first (red where the
    // first is green): for declarations that read one or the other.
    std::vector<float> wide;
    // Vertices 0 to 3 are the green quad's corners. Each becomes 12 floats or 48 bytes: position
    // at byte 0, green at 16 and red at 32. This buffer therefore holds one quad, drawn from
    // vertex 0.
    for (int i = 0; i < 4; ++i) {
      const Vertex& g = v[i];
      for (float f : {g.x, g.y, g.z, g.w, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f}) wide.push_back(f);
    }
    wideVb_ = MakeBuffer(wide);
    // The two declarations differ just in the offset of the colour. Switching between them changes
    // the picture from green to red while buffer, stride and shaders stay the same.
    for (UINT offset : {16u, 32u}) {
      const D3DVERTEXELEMENT9 elements[] = {
          {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
          {0, static_cast<WORD>(offset), D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
          D3DDECL_END()};
      IDirect3DVertexDeclaration9* d = nullptr;
      ASSERT_EQ(device_->CreateVertexDeclaration(elements, &d), D3D_OK);
      (offset == 16 ? wideFirst_ : wideSecond_) = d;
    }
    constantVs_ = MakeVs(testing_d3d9::kConstantVs);
    branchVs_ = MakeVs(kBranchVs);
    constantPs_ = MakePs(kConstantPs);
    const uint32_t green[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    // Left column green and right column red in both rows, so the result depends on u and not on
    // v.
    const uint32_t columns[4] = {0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000};
    greenTexture_ = MakeTexture(D3DPOOL_MANAGED, green);
    redTexture_ = MakeTexture(D3DPOOL_MANAGED, red);
    columnTexture_ = MakeTexture(D3DPOOL_MANAGED, columns);
  }
  void TearDown() override {
    for (IUnknown* o : std::initializer_list<IUnknown*>{vb_, wideVb_, wideFirst_, wideSecond_, constantVs_, branchVs_,
                                                       constantPs_, greenTexture_, redTexture_, columnTexture_})
      if (o) o->Release();
    DrawTest::TearDown();
  }

  // Default states (through a reset), the quads bound, the target black,
  // depth 1 and stencil 0, the constants the shaders read zero.
  void Baseline() {
    // Reset refuses while default-pool objects exist, and the assertion below would then end this
    // function early. The answer of TestCooperativeLevel is not needed; the call moves the device
    // on from lost to not reset.
    d3d9compat::MarkDeviceLost(device_);
    device_->TestCooperativeLevel();
    D3DPRESENT_PARAMETERS p = Params(64, 32);
    ASSERT_EQ(device_->Reset(&p), D3D_OK);
    device_->SetVertexDeclaration(decl_);
    device_->SetVertexShader(vs_);
    device_->SetPixelShader(colourPs_);
    device_->SetStreamSource(0, vb_, 0, sizeof(Vertex));
    const float zero[5][4] = {};
    // A repeat count of 0 makes the loop in kBranchVs run no times, and the false bool selects c1.
    const int noRepeats[4] = {};
    const BOOL no = FALSE;
    // One call covers c0 to c4, the range in which kBranchVs reads c1, c2 and c4. A case can
    // therefore set the one register it is about and rely on zeros in the others.
    device_->SetVertexShaderConstantF(0, zero[0], 5);
    device_->SetPixelShaderConstantF(0, zero[0], 1);
    device_->SetVertexShaderConstantI(0, noRepeats, 1);
    device_->SetVertexShaderConstantB(0, &no, 1);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0),
              D3D_OK);
  }
  // Quad q starts at vertex q x 4, so kRedQuad reads vertices 4 to 7 of vb_. With another buffer
  // bound the start vertex still follows the quad's number.
  void Draw(Quad q) { ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(q) * 4, 2), D3D_OK); }
  void SetVsColour(UINT reg, const float (&c)[4]) { device_->SetVertexShaderConstantF(reg, c, 1); }

  // References held from SetUp to TearDown. Cases bind them freely; an object that SetUp did not
  // reach stays null and is skipped at release.
  IDirect3DVertexBuffer9* vb_ = nullptr;
  IDirect3DVertexBuffer9* wideVb_ = nullptr;
  IDirect3DVertexDeclaration9* wideFirst_ = nullptr;
  IDirect3DVertexDeclaration9* wideSecond_ = nullptr;
  IDirect3DVertexShader9* constantVs_ = nullptr;
  IDirect3DVertexShader9* branchVs_ = nullptr;
  IDirect3DPixelShader9* constantPs_ = nullptr;
  IDirect3DTexture9* greenTexture_ = nullptr;
  IDirect3DTexture9* redTexture_ = nullptr;
  IDirect3DTexture9* columnTexture_ = nullptr;
};

// Float render states such as the depth bias travel through a DWORD as their raw bits. Copying the
// bytes keeps them, where a cast would convert the number: -0.25f has to arrive as 0xBE800000, not
// as an integer.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof(d));
  return d;
}

// Each case: states before a first draw, one change, a second draw (the red
// quad unless said), then pixels that show whether the second draw saw the
// change. The device sends only what changed: a change it fails to mark
// leaves GL drawing with the first draw's state.
TEST_F(DrawStateTest, TheDrawAfterAChangeShowsIt) {
  const float green[4] = {0, 1, 0, 1}, red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  const std::vector<Probe> centreRed = {{32, 16, 0xFF0000}};
  const std::vector<Probe> centreGreen = {{32, 16, 0x00FF00}};
  // The first draw covers the whole target in green. A change that confines the second draw to the
  // right half leaves green on the left, so both probes together show that it was drawn and where
  // it stopped.
  const std::vector<Probe> redRightOnly = {{16, 16, 0x00FF00}, {48, 16, 0xFF0000}};
  struct Case {
    const char* name;
    // An empty before step means the baseline states. An empty second step means the red quad; a
    // case that needs another draw, or has already made its own, supplies a function instead.
    std::function<void()> before, change, second;
    std::vector<Probe> expected;
  };
  // State and value are captured by copy because the returned function runs long after this call
  // has ended and its parameters are gone.
  auto rs = [&](D3DRENDERSTATETYPE state, DWORD value) { return [=, this] { device_->SetRenderState(state, value); }; };
  const Case cases[] = {
      // Constants.
      {"vertex constant", [&] { device_->SetVertexShader(constantVs_); SetVsColour(1, green); },
       [&] { SetVsColour(1, red); }, nullptr, centreRed},
      {"two vertex constants in one call",
       [&] { device_->SetVertexShader(constantVs_); SetVsColour(1, green); },
       [&] {
         const float both[2][4] = {{1, 0, 0, 0}, {1, 0, 0, 1}};  // moved right by half the target, red
         device_->SetVertexShaderConstantF(0, both[0], 2);
       },
       nullptr, redRightOnly},
      // Registers a call gives their old bits again are not sent again: the
      // changed one after them still is, also after another program drew.
      {"two vertex constants in one call, the first as it was",
       [&] { device_->SetVertexShader(constantVs_); SetVsColour(1, green); },
       [&] {
         // c0 already holds zeros from Baseline, so c1 is the one register that really changes.
         // Skipping the whole call because its first register is unchanged would leave the quad
         // green.
         const float same[2][4] = {{0, 0, 0, 0}, {1, 0, 0, 1}};
         device_->SetVertexShaderConstantF(0, same[0], 2);
       },
       nullptr, centreRed},
      {"two vertex constants in one call, the first as it was, another program drawing between",
       [&] { device_->SetVertexShader(constantVs_); SetVsColour(1, green); },
       [&] {
         const float same[2][4] = {{0, 0, 0, 0}, {1, 0, 0, 1}};
         device_->SetVertexShaderConstantF(0, same[0], 2);
         device_->SetVertexShader(vs_);
         // This draw uses the other vertex shader between the change and the final draw. Sending
         // constants for it must not count as having sent them to the shader that is bound again
         // afterwards.
         Draw(kFarBlueQuad);
         device_->SetVertexShader(constantVs_);
       },
       nullptr, centreRed},
      {"pixel constant", [&] { device_->SetPixelShader(constantPs_); device_->SetPixelShaderConstantF(0, green, 1); },
       [&] { device_->SetPixelShaderConstantF(0, red, 1); }, nullptr, centreRed},
      {"vertex constant set under another shader, switched back",
       [&] { device_->SetVertexShader(constantVs_); SetVsColour(1, green); },
       [&] {
         device_->SetVertexShader(vs_);
         // Constant registers belong to the device and not to a shader. A value set while another
         // shader is bound must therefore reach this one when it returns.
         SetVsColour(1, red);
         device_->SetVertexShader(constantVs_);
       },
       nullptr, centreRed},
      {"vertex constant set under another shader that draws, switched back",
       [&] { device_->SetVertexShader(constantVs_); SetVsColour(1, green); },
       [&] {
         device_->SetVertexShader(vs_);
         SetVsColour(1, red);
         Draw(kFarBlueQuad);
         device_->SetVertexShader(constantVs_);
       },
       nullptr, centreRed},
      {"pixel constant set under another vertex shader that draws, switched back",
       [&] { device_->SetPixelShader(constantPs_); device_->SetPixelShaderConstantF(0, green, 1); },
       [&] {
         device_->SetVertexShader(constantVs_);
         device_->SetPixelShaderConstantF(0, red, 1);
         // The new red value is used first together with the other vertex shader. The earlier
         // pairing last drew with green and has to receive the red as well when it comes back.
         Draw(kGreenQuad);
         device_->SetVertexShader(vs_);
       },
       nullptr, centreRed},
      {"bool constant",
       [&] { device_->SetVertexShader(branchVs_); SetVsColour(1, green); SetVsColour(2, red); },
       [&] {
         // Setting b0 makes the shader take c2, which is red, over the green in c1. No float
         // register changes, so the bool alone has to trigger the update.
         const BOOL yes = TRUE;
         device_->SetVertexShaderConstantB(0, &yes, 1);
       },
       nullptr, centreRed},
      {"int constant",
       [&] {
         device_->SetVertexShader(branchVs_);
         // The first draw repeats 0 times and shows black. With a count of 2 the shader adds c4
         // twice: 2 x (0.5, 0, 0, 0.5) gives opaque red.
         const float half[4] = {0.5f, 0, 0, 0.5f};
         SetVsColour(4, half);
       },
       [&] {
         const int twice[4] = {2, 0, 1, 0};
         device_->SetVertexShaderConstantI(0, twice, 1);
       },
       nullptr, centreRed},
      // Shaders.
      {"pixel shader", nullptr,
       [&] {
         // The second draw uses the green quad on purpose: red can then come from the newly bound
         // shader's constant and not from the vertices.
         device_->SetPixelShader(constantPs_);
         device_->SetPixelShaderConstantF(0, red, 1);
       },
       [&] { Draw(kGreenQuad); }, centreRed},
      {"vertex shader", nullptr,
       [&] {
         device_->SetVertexShader(constantVs_);
         SetVsColour(1, red);
       },
       [&] { Draw(kGreenQuad); }, centreRed},
      {"pixel shader released and another made", [&] { device_->SetPixelShader(constantPs_); },
       [&] {
         IDirect3DPixelShader9* passing = MakePs(kColourPs);
         device_->SetPixelShader(passing);
         Draw(kFarBlueQuad);
         // The test gives up its reference while the shader is still bound, then makes a second
         // one from the same code. What the device remembered for the first must not disturb the
         // second. The red quad is drawn here while the new shader is bound, which is why the
         // case's second step is an empty function.
         passing->Release();
         IDirect3DPixelShader9* again = MakePs(kColourPs);
         device_->SetPixelShader(again);
         Draw(kRedQuad);
         again->Release();
       },
       [] {}, centreRed},
      // Render states.
      {"depth test on", rs(D3DRS_ZFUNC, D3DCMP_LESS), rs(D3DRS_ZENABLE, FALSE), nullptr, centreRed},
      {"depth function", rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), rs(D3DRS_ZFUNC, D3DCMP_LESS), nullptr, centreGreen},
      {"depth writes", rs(D3DRS_ZWRITEENABLE, FALSE), rs(D3DRS_ZWRITEENABLE, TRUE),
       [&] {
         // Red has to store depth 0.5 for the blue quad at 0.75 to fail. Were depth writes still
         // off, the depth would remain 1 and blue would cover the red.
         Draw(kRedQuad);
         Draw(kFarBlueQuad);  // behind what the red quad wrote
       },
       centreRed},
      {"depth bias", rs(D3DRS_ZFUNC, D3DCMP_LESS), rs(D3DRS_DEPTHBIAS, Bits(-0.25f)), nullptr, centreRed},
      {"stencil test on",
       [&] {
         // The function and reference are set while the test is off, so the first draw passes. The
         // stencil holds 0, so once the test is on, comparing with 1 rejects the red quad.
         device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
         device_->SetRenderState(D3DRS_STENCILREF, 1);
       },
       rs(D3DRS_STENCILENABLE, TRUE), nullptr, centreGreen},
      {"stencil reference",
       [&] {
         // The default reference of 0 equals the cleared stencil, so green is drawn with the test
         // already on. A reference of 1 then rejects red.
         device_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
         device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
       },
       rs(D3DRS_STENCILREF, 1), nullptr, centreGreen},
      {"cull mode", rs(D3DRS_CULLMODE, D3DCULL_NONE), rs(D3DRS_CULLMODE, D3DCULL_CW), nullptr, centreGreen},
      {"fill mode", nullptr, rs(D3DRS_FILLMODE, D3DFILL_WIREFRAME), nullptr, centreGreen},
      {"blending on",
       [&] {
         // The factors wait unused until blending is switched on. Then red is added to the green
         // already there, giving yellow, a colour that neither quad has by itself.
         device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
         device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
       },
       rs(D3DRS_ALPHABLENDENABLE, TRUE), nullptr, {{32, 16, 0xFFFF00}}},
      {"blend factors",
       [&] { device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE); },
       [&] {
         // ZERO for the source and ONE for the target leave the target as it is, so the red quad
         // must have no effect.
         device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
         device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
       },
       nullptr, centreGreen},
      {"blend factor colour",
       [&] {
         device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
         device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
         // The source is multiplied by this colour. Green times green shows green; with the factor
         // changed to red, the red quad shows red, while a stale green factor would turn it black.
         device_->SetRenderState(D3DRS_BLENDFACTOR, 0xFF00FF00);
       },
       rs(D3DRS_BLENDFACTOR, 0xFFFF0000), nullptr, centreRed},
      {"colour write mask", nullptr, rs(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_BLUE), nullptr, centreGreen},
      {"alpha test reference",
       [&] {
         device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
         device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
         // The quads have alpha 0.5, about 0x80. That passes GREATER against 0x40 and fails
         // against 0xC0, so raising the reference drops the red quad.
         device_->SetRenderState(D3DRS_ALPHAREF, 0x40);
       },
       rs(D3DRS_ALPHAREF, 0xC0), nullptr, centreGreen},
      {"alpha test on",
       [&] {
         device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
         device_->SetRenderState(D3DRS_ALPHAREF, 0xC0);
       },
       rs(D3DRS_ALPHATESTENABLE, TRUE), nullptr, centreGreen},
      {"scissor test on", [&] { const RECT right{32, 0, 64, 32}; device_->SetScissorRect(&right); },
       rs(D3DRS_SCISSORTESTENABLE, TRUE), nullptr, redRightOnly},
      {"scissor rectangle",
       [&] {
         const RECT all{0, 0, 64, 32};
         device_->SetScissorRect(&all);
         device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
       },
       [&] { const RECT right{32, 0, 64, 32}; device_->SetScissorRect(&right); }, nullptr, redRightOnly},
      {"viewport", nullptr,
       [&] {
         // A viewport moves and scales instead of cutting: the full-target quad is squeezed into x
         // 32 to 63, and the left half keeps its green.
         const D3DVIEWPORT9 right{32, 0, 32, 32, 0.0f, 1.0f};
         device_->SetViewport(&right);
       },
       nullptr, redRightOnly},
      {"clip plane", [&] { const float keepAll[4] = {0, 0, 0, 1}; device_->SetClipPlane(0, keepAll);
                           // The first plane yields w, which is 1 for each corner, so it keeps
                           // everything. The second yields x and keeps the right half, while the
                           // enable bit stays as it was.
                           device_->SetRenderState(D3DRS_CLIPPLANEENABLE, 1); },
       [&] { const float rightHalf[4] = {1, 0, 0, 0}; device_->SetClipPlane(0, rightHalf); }, nullptr, redRightOnly},
      {"clip plane on", [&] { const float rightHalf[4] = {1, 0, 0, 0}; device_->SetClipPlane(0, rightHalf); },
       rs(D3DRS_CLIPPLANEENABLE, 1), nullptr, redRightOnly},
      // Textures and samplers.
      {"texture",
       [&] {
         device_->SetPixelShader(texturePs_);
         device_->SetTexture(0, greenTexture_);
       },
       [&] { device_->SetTexture(0, redTexture_); }, nullptr, centreRed},
      {"texture unbound and bound again",
       [&] {
         device_->SetPixelShader(texturePs_);
         device_->SetTexture(0, greenTexture_);
       },
       [&] {
         device_->SetTexture(0, nullptr);
         // A draw with nothing bound at stage 0 lies between the two textures, so the unbinding is
         // really carried out before the red one is bound.
         Draw(kFarBlueQuad);
         device_->SetTexture(0, redTexture_);
       },
       nullptr, centreRed},
      {"sampler address mode",
       [&] {
         device_->SetPixelShader(texturePs_);
         // The green quad's attribute gives u = 0, which samples the green column. The second
         // quad's u of 1.25 reaches the red column just when clamping has taken effect; with
         // wrapping it would show green again.
         device_->SetTexture(0, columnTexture_);
       },
       [&] { device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP); }, [&] { Draw(kUvQuad); },
       centreRed},
      // Vertex input.
      {"stream offset", nullptr,
       [&] { device_->SetStreamSource(0, vb_, 4 * sizeof(Vertex), sizeof(Vertex)); }, [&] { Draw(kGreenQuad); },
       centreRed},
      {"stream buffer",
       [&] {
         device_->SetVertexDeclaration(wideFirst_);
         device_->SetStreamSource(0, wideVb_, 0, 48);
       },
       [&] {
         // Declaration, buffer and stride all return to the ordinary layout. The red quad starts
         // at vertex 4, which the one-quad wide buffer does not have, so a buffer left from the
         // first draw cannot produce the expected red.
         device_->SetVertexDeclaration(decl_);
         device_->SetStreamSource(0, vb_, 0, sizeof(Vertex));
       },
       nullptr, centreRed},
      {"vertex declaration",
       [&] {
         // Buffer and stride stay the same across the change, so the declaration alone moves the
         // colour from byte 16 to byte 32 of the vertex.
         device_->SetVertexDeclaration(wideFirst_);
         device_->SetStreamSource(0, wideVb_, 0, 48);
       },
       [&] { device_->SetVertexDeclaration(wideSecond_); }, [&] { Draw(kGreenQuad); }, centreRed},
      {"a draw from user memory between",
       nullptr,
       [&] {
         // Drawing from user memory feeds the vertices from another source. The next draw from vb_
         // has to set up its input again, or it would repeat the blue quad.
         DrawQuad(-1, 1, 1, -1, 0.5f, blue);
         // Which unbinds stream 0, as on Direct3D 9.
         device_->SetStreamSource(0, vb_, 0, sizeof(Vertex));
       },
       nullptr, centreRed},
      // What else sets GL state a draw relies on.
      {"clear after a colour write mask",
       rs(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_BLUE),
       [&] { device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0); }, nullptr, {{32, 16, 0x000000}}},
      {"clear after depth writes off",
       [&] {
         device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
         device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
       },
       [&] { device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0); },
       [&] {
         // Both quads pass LESS against the cleared depth of 1 as long as nothing is written.
         // Clearing depth needs the write mask open in OpenGL; if it stayed open, red would store
         // 0.5 and blue at 0.75 would fail.
         Draw(kRedQuad);
         Draw(kFarBlueQuad);  // passes: the red quad wrote no depth
       },
       {{32, 16, 0x0000FF}}},
      {"clear of a rectangle without the scissor test", nullptr,
       [&] {
         // Both probes lie outside this 8 x 8 corner. If the limit used for the clear still
         // applied to the next draw, the red quad would not reach them.
         const D3DRECT corner{0, 0, 8, 8};
         device_->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
       },
       nullptr, {{32, 16, 0xFF0000}, {48, 24, 0xFF0000}}},
      {"present with the scissor test on",
       [&] {
         // Both draws are confined to the right half, so the left probe keeps the black of the
         // Baseline clear. A present that switched the scissor off would let the red quad spread
         // to it.
         const RECT right{32, 0, 64, 32};
         device_->SetScissorRect(&right);
         device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
       },
       [&] { device_->Present(nullptr, nullptr, nullptr, nullptr); }, nullptr, {{48, 16, 0xFF0000}, {16, 16, 0}}},
      {"colour fill with a colour write mask", rs(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN),
       [&] {
         IDirect3DSurface9* back = nullptr;
         device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
         // The fill touches a corner away from the probe. The red quad afterwards may write just
         // its green channel, which is 0, so black shows that the mask survived the fill; an open
         // mask would show red.
         const RECT corner{0, 0, 8, 8};
         device_->ColorFill(back, &corner, 0xFF000000);
         back->Release();
       },
       nullptr, {{32, 16, 0x000000}}},
      {"render target switched and back", nullptr,
       [&] {
         IDirect3DSurface9* back = nullptr;
         IDirect3DSurface9* other = nullptr;
         device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
         // Render targets made this way live in the default pool. This one is released at the end
         // of the step because the next Baseline could not reset the device while it existed. A
         // failed assertion leaves this function alone, not the whole test.
         ASSERT_EQ(device_->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &other, nullptr),
                   D3D_OK);
         device_->SetRenderTarget(0, other);
         Draw(kFarBlueQuad);
         device_->SetRenderTarget(0, back);
         back->Release();
         other->Release();
       },
       nullptr, centreRed},
      // A burst of settings that leaves everything but one as it was, as a
      // saved set of states applied at once does.
      {"states set and set back", [&] { device_->SetVertexShader(constantVs_); SetVsColour(1, green); },
       [&] {
         // Each state goes to a value that would hide or recolour the quad and then back. The
         // device may skip what ended up unchanged, but c1 has really moved from green to red and
         // must still be sent.
         device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
         device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
         device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
         device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
         device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
         device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
         device_->SetTexture(0, redTexture_);
         device_->SetTexture(0, nullptr);
         SetVsColour(1, blue);
         SetVsColour(1, red);
       },
       nullptr, centreRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh reset, so cases do not depend on each other's states or on
    // their order in the table.
    Baseline();
    if (c.before) c.before();
    // This first draw makes the device send its state to OpenGL. Without it a change would be part
    // of the initial setup, and a state that was not marked as changed would go unnoticed.
    Draw(kGreenQuad);
    c.change();
    if (c.second) c.second();
    else Draw(kRedQuad);
    std::vector<uint32_t> px = ReadBackBuffer();
    for (const Probe& p : c.expected)
      EXPECT_EQ(Rgb(px[p.y * 64 + p.x]), p.rgb) << "at " << p.x << "," << p.y << " " << std::hex << Rgb(px[p.y * 64 + p.x]);
  }
}

// The colour is the sum of the first and the last register of the stage's
// float file.
const char kEndsVs[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_position o0\n"
    "dcl_texcoord0 o1\n"
    "mov o0, v0\n"
    "add o1, c0, c255\n";

// c223 is the last of the 224 float registers a ps_3_0 shader has, as c255 is the last of the 256
// in the vertex stage.
const char kEndsPs[] =
    "ps_3_0\n"
    "add oC0, c0, c223\n";

// The device sends a stage's float registers by the range changed since the
// program's last draw: a change at either end of the file, alone or with the
// other end, reaches the next draw, also when another program drew between.
TEST_F(DrawStateTest, ConstantsAtBothEndsOfTheRegisterFileReachTheNextDraw) {
  IDirect3DVertexShader9* endsVs = MakeVs(kEndsVs);
  IDirect3DPixelShader9* endsPs = MakePs(kEndsPs);
  ASSERT_NE(endsVs, nullptr);
  ASSERT_NE(endsPs, nullptr);
  const float zero[4] = {}, green[4] = {0, 1, 0, 1}, red[4] = {1, 0, 0, 1};
  // Red and green are split into a colour part and an alpha part so that both registers matter.
  // Before the change greenPart + alpha is green, afterwards alpha + redPart is red. If just the
  // second change arrived, greenPart + redPart would show yellow; if just the first did, alpha +
  // alpha would show black.
  const float redPart[4] = {1, 0, 0, 0}, greenPart[4] = {0, 1, 0, 0}, alpha[4] = {0, 0, 0, 1};
  enum Stage { kVertex, kPixel };
  struct Change {
    UINT reg;
    const float* before;
    const float* after;
  };
  // The changes are applied in the order listed, so the paired cases widen the changed range once
  // from its low end and once from its high end.
  const struct Case {
    const char* name;
    Stage stage;
    std::vector<Change> changes;
  } cases[] = {
      {"vertex c0", kVertex, {{0, green, red}, {255, zero, zero}}},
      {"vertex c255", kVertex, {{0, zero, zero}, {255, green, red}}},
      {"vertex c0 and c255", kVertex, {{0, greenPart, alpha}, {255, alpha, redPart}}},
      {"vertex c255 and c0", kVertex, {{255, greenPart, alpha}, {0, alpha, redPart}}},
      {"pixel c0", kPixel, {{0, green, red}, {223, zero, zero}}},
      {"pixel c223", kPixel, {{0, zero, zero}, {223, green, red}}},
      {"pixel c0 and c223", kPixel, {{0, greenPart, alpha}, {223, alpha, redPart}}},
      {"pixel c223 and c0", kPixel, {{223, greenPart, alpha}, {0, alpha, redPart}}},
  };
  // The second round repeats the cases with a draw by other shaders in between, which must not use
  // up the changes still due to the tested shader.
  for (bool otherProgramBetween : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (otherProgramBetween ? ", another program drawing between" : ""));
      Baseline();
      auto set = [&](UINT reg, const float* value) {
        if (c.stage == kVertex) device_->SetVertexShaderConstantF(reg, value, 1);
        else device_->SetPixelShaderConstantF(reg, value, 1);
      };
      // Replaces the shader of the tested stage alone; the other stage keeps the one Baseline
      // bound. The tested shader ignores the quad's colour, so the result comes from the
      // registers.
      auto use = [&] {
        if (c.stage == kVertex) device_->SetVertexShader(endsVs);
        else device_->SetPixelShader(endsPs);
      };
      use();
      for (const Change& change : c.changes) set(change.reg, change.before);
      Draw(kGreenQuad);
      EXPECT_EQ(Rgb(ReadBackBuffer()[16 * 64 + 32]), 0x00FF00u) << "first draw";
      for (const Change& change : c.changes) set(change.reg, change.after);
      if (otherProgramBetween) {
        device_->SetVertexShader(vs_);
        device_->SetPixelShader(colourPs_);
        // The blue quad lies behind the green one and leaves the pixels alone, while the device
        // still has to send constants for these shaders.
        Draw(kFarBlueQuad);
        use();
      }
      Draw(kRedQuad);
      EXPECT_EQ(Rgb(ReadBackBuffer()[16 * 64 + 32]), 0xFF0000u) << "second draw";
    }
  endsVs->Release();
  endsPs->Release();
}

// After a reset the device's defaults hold again in GL, whatever the states
// before it were.
TEST_F(DrawStateTest, AResetSendsTheDefaultStatesAgain) {
  Baseline();
  device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  const D3DVIEWPORT9 corner{0, 0, 8, 8, 0.0f, 1.0f};
  device_->SetViewport(&corner);
  device_->SetPixelShader(texturePs_);
  device_->SetTexture(0, greenTexture_);
  // Nothing becomes visible with the colour mask at 0. The draw is there so that the unusual
  // states really reach OpenGL before the reset and would be seen if they stayed.
  Draw(kRedQuad);
  Baseline();
  Draw(kRedQuad);
  std::vector<uint32_t> px = ReadBackBuffer();
  EXPECT_EQ(Rgb(px[16 * 64 + 32]), 0xFF0000u);
  // This pixel lies far outside the 8 x 8 corner viewport, so it turns red when the viewport has
  // returned to full size as well.
  EXPECT_EQ(Rgb(px[28 * 64 + 60]), 0xFF0000u);
}

// A render target of another size brings its own viewport: a quad over the
// right half lands in the right half of each target in turn.
TEST_F(DrawStateTest, EachRenderTargetDrawsInItsOwnViewport) {
  Baseline();
  const float blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
  // Fills the back buffer with green first, so the left half can later show that the blue quad
  // stayed out of it.
  Draw(kGreenQuad);
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* small = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device_->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, small), D3D_OK);
  // Neither target is meant to be depth tested here, and the 64 x 32 depth surface does not match
  // the small target, so depth is unbound and its test switched off.
  device_->SetDepthStencilSurface(nullptr);
  device_->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  DrawQuad(0, 1, 1, -1, 0.5f, red);
  std::vector<uint32_t> px = ReadBack(small);
  // On the 32 x 16 target the right half is x 16 to 31, so x = 24 is red and x = 8 stays black.
  EXPECT_EQ(Rgb(px[8 * 32 + 24]), 0xFF0000u);
  EXPECT_EQ(Rgb(px[8 * 32 + 8]), 0x000000u);
  ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
  DrawQuad(0, 1, 1, -1, 0.5f, blue);
  px = ReadBackBuffer();
  // With the small target's viewport left in place the blue quad would cover x 16 to 31, and pixel
  // (48, 16) would still be green.
  EXPECT_EQ(Rgb(px[16 * 64 + 48]), 0x0000FFu);
  EXPECT_EQ(Rgb(px[16 * 64 + 16]), 0x00FF00u);
  back->Release();
  small->Release();
}

// A Get call answers the bound object with a reference for the caller, null
// once nothing is bound, and refuses a null out pointer.
template <class T, class Get, class Unbind>
void ExpectHandsOut(T* bound, Get get, Unbind unbind) {
  // Adding a reference and releasing it again returns the present count without changing it. After
  // the get call the same step must give one more, which is the reference handed to the caller and
  // released here.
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
  // The pointer is filled with a known object first, so a null afterwards proves that the call
  // wrote it instead of leaving it alone.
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
    // The interface type is named outright because the device hands out base types: a texture
    // comes back as IDirect3DBaseTexture9, and leaving the type to be deduced would not match the
    // getter.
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
    // The fixture's declaration and shaders are unbound by these checks but not released; the
    // fixture still owns them and releases them in TearDown.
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
  // One past the last vertex texture sampler is no valid stage and must be refused.
  EXPECT_EQ(device_->GetTexture(D3DVERTEXTEXTURESAMPLER3 + 1, &none), D3DERR_INVALIDCALL);
  ib->Release();
  texture->Release();
}

// A declaration that no device made.
struct ForeignDeclaration final : IDirect3DVertexDeclaration9 {
  // Just enough of the interface to be passed as a pointer. The object lives on the test's stack,
  // so its reference calls return a constant and free nothing.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9*, UINT*) override { return D3DERR_INVALIDCALL; }
};

TEST_F(DrawTest, AForeignObjectIsRefusedAndTheBindingKept) {
  ForeignDeclaration foreign;
  // The device outlives this local object, so it must not keep the pointer. Asking for the binding
  // afterwards shows that the refusal left the earlier declaration in place.
  EXPECT_EQ(device_->SetVertexDeclaration(&foreign), D3DERR_INVALIDCALL);
  IDirect3DVertexDeclaration9* bound = nullptr;
  ASSERT_EQ(device_->GetVertexDeclaration(&bound), D3D_OK);
  EXPECT_EQ(bound, decl_);
  // The get call added a reference, which has to be given back for the device's count to end at
  // zero.
  if (bound) bound->Release();
}

}  // namespace
