/*
 * Checks what the device answers and stores apart from shader drawing: clears, copies between
 * surfaces, lock ranges, loss and reset, queries, format support and vertex declarations. Tests
 * that create objects use them within and past their limits, compare result codes or pixels, and
 * release them, since the fixture expects the device's count to end at zero. The loss tests drive
 * the device between working, lost and not reset through MarkDeviceLost, refused resets and
 * TestCooperativeLevel, so the order of those calls decides each answer. The shader token test
 * needs no device.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeviceFixture.h"
#include "d3d9_compat.h"
#include "testing/PollFor.h"

namespace {
using d3d9test::DeviceTest;
using d3d9test::Rgb;

TEST_F(DeviceTest, ClearFillsTheViewportAndPresentSucceeds) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF336699, 1.0f, 0),
            D3D_OK);
  for (uint32_t p : ReadBackBuffer()) ASSERT_EQ(Rgb(p), 0x336699u);
  // A clear with a viewport and a rectangle touches only their overlap,
  // counted from the top-left corner.
  D3DVIEWPORT9 vp{8, 4, 16, 8, 0.0f, 1.0f};
  // The viewport spans x 8 to 23 and y 4 to 11, the rectangle x 0 to 11 and y 0 to 5. Their
  // overlap is x 8 to 11 and y 4 to 5, so just 8 pixels may turn red. A clear that counted rows
  // from the bottom would colour other rows.
  ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
  D3DRECT rect{0, 0, 12, 6};
  ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  std::vector<uint32_t> px = ReadBackBuffer();
  for (UINT y = 0; y < 32; ++y)
    for (UINT x = 0; x < 64; ++x) {
      bool inside = x >= 8 && x < 12 && y >= 4 && y < 6;
      ASSERT_EQ(Rgb(px[y * 64 + x]), inside ? 0xFF0000u : 0x336699u) << x << "," << y;
    }
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, ClearRefusesStencilWithoutAStencilSurface) {
  IDirect3DSurface9* depth = nullptr;
  // D16 holds depth without stencil bits, so a stencil clear has nothing to write to while a depth
  // clear works. With no depth surface bound at all, the depth clear is refused too.
  ASSERT_EQ(device_->CreateDepthStencilSurface(64, 32, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  depth->Release();
}

TEST_F(DeviceTest, RenderTargetTextureIsClearedAndReadBackPerLevel) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 8, 2, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* level0 = nullptr;
  IDirect3DSurface9* level1 = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level0), D3D_OK);
  // Level 1 of a 16 x 8 texture is 8 x 4. Both levels are cleared before either is read, so a
  // clear that reached the wrong level shows up in the comparison.
  ASSERT_EQ(target->GetSurfaceLevel(1, &level1), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, level0), D3D_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, level1), D3D_OK);
  D3DVIEWPORT9 vp;
  // No viewport was set by the test, so these sizes come from SetRenderTarget itself.
  ASSERT_EQ(device_->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 8u);  // reset to the new target's size
  EXPECT_EQ(vp.Height, 4u);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40A0B0C0, 1.0f, 0), D3D_OK);
  std::vector<uint32_t> top = ReadBack(level0);
  std::vector<uint32_t> small = ReadBack(level1);
  ASSERT_EQ(top.size(), 16u * 8u);
  ASSERT_EQ(small.size(), 8u * 4u);
  // The whole value is compared here, alpha included, because the A8R8G8B8 target stores the alpha
  // given to Clear.
  for (uint32_t p : top) ASSERT_EQ(p, 0x80102030u);
  for (uint32_t p : small) ASSERT_EQ(p, 0x40A0B0C0u);
  // The copy must have the target's layout.
  IDirect3DSurface9* wrong = nullptr;
  // Format and pool match the target's; the width of 8 against 16 is what makes the copy
  // unacceptable.
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &wrong, nullptr), D3D_OK);
  EXPECT_EQ(device_->GetRenderTargetData(level0, wrong), D3DERR_INVALIDCALL);
  wrong->Release();
  level0->Release();
  level1->Release();
  target->Release();
}

TEST_F(DeviceTest, StretchRectCopiesAnUpdatedTextureIntoTheBackBuffer) {
  // Fill a system-memory texture by lock, move it to a default-pool render
  // target with UpdateTexture, then stretch it over the back buffer.
  IDirect3DTexture9* staging = nullptr;
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const uint32_t texels[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                              0xFF000000, 0xFF808080, 0xFFFFFF00, 0xFF00FFFF};
  // One row is 4 texels of 4 bytes, hence 16 bytes. The destination moves on by Pitch, which may
  // be larger, while the source index counts texels.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + y * 4, 16);
  ASSERT_EQ(staging->UnlockRect(0), D3D_OK);
  ASSERT_EQ(device_->UpdateTexture(staging, target), D3D_OK);
  IDirect3DSurface9* src = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &src), D3D_OK);
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // Point filtering keeps each texel's colour unmixed, which lets the comparison below be exact.
  // Pixel (40, 20), for instance, falls in texel row 1 and column 2, so it must show texels[6],
  // 0xFFFFFF00.
  ASSERT_EQ(device_->StretchRect(src, nullptr, back, nullptr, D3DTEXF_POINT), D3D_OK);
  std::vector<uint32_t> px = ReadBack(back);
  // Each texel covers 16 x 16 pixels; the first row of texels is on top.
  for (UINT y = 0; y < 32; ++y)
    for (UINT x = 0; x < 64; ++x) ASSERT_EQ(Rgb(px[y * 64 + x]), Rgb(texels[(y / 16) * 4 + x / 16])) << x << "," << y;
  src->Release();
  back->Release();
  target->Release();
  staging->Release();
}

TEST_F(DeviceTest, LockRejectsRectanglesOutsideTheLevel) {
  IDirect3DTexture9* texture = nullptr;
  // A level count of 0 asks for the full chain: 8, 4, 2 and 1 texels wide, which makes 4 levels.
  ASSERT_EQ(device_->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  // Right and bottom are exclusive, so {0, 0, 8, 8} covers level 0 exactly and {4, 4, 4, 8} is
  // empty and refused. Level 1 is 4 x 4, which is why a rectangle that fits level 0 fails there.
  // Level 4 lies one past the last level.
  struct Case {
    RECT rect;
    UINT level;
    HRESULT expected;
  } cases[] = {
      {{0, 0, 8, 8}, 0, D3D_OK},           {{4, 4, 8, 8}, 0, D3D_OK},
      {{0, 0, 9, 8}, 0, D3DERR_INVALIDCALL}, {{-1, 0, 4, 4}, 0, D3DERR_INVALIDCALL},
      {{4, 4, 4, 8}, 0, D3DERR_INVALIDCALL}, {{0, 0, 4, 4}, 1, D3D_OK},
      {{0, 0, 8, 8}, 1, D3DERR_INVALIDCALL}, {{0, 0, 1, 1}, 4, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(c.level, &locked, &c.rect, 0);
    EXPECT_EQ(hr, c.expected) << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    if (hr == D3D_OK) {
      // The pitch belongs to the level and not to the locked rectangle: 32 bytes on level 0, also
      // for the 4 x 4 rectangle, and 16 bytes on level 1.
      EXPECT_EQ(locked.Pitch, static_cast<INT>((8u >> c.level) * 4));
      EXPECT_EQ(texture->UnlockRect(c.level), D3D_OK);
    } else {
      EXPECT_EQ(locked.pBits, nullptr);
    }
  }
  // A level is locked once at a time.
  D3DLOCKED_RECT a, b;
  ASSERT_EQ(texture->LockRect(0, &a, nullptr, 0), D3D_OK);
  EXPECT_EQ(texture->LockRect(0, &b, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  // The first unlock ended the lock, so a second one has nothing to end and is an error.
  EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
  texture->Release();
}

TEST_F(DeviceTest, BufferLockRangeIsChecked) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  void* data = nullptr;
  // Bytes 60 to 67 run past the 64 byte buffer.
  EXPECT_EQ(vb->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
  // Offset plus size wraps to 16 in 32 bits, which would look as if it fitted; the range check has
  // to withstand that overflow.
  EXPECT_EQ(vb->Lock(0xFFFFFFF0u, 32, &data, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(vb->Lock(32, 32, &data, D3DLOCK_DISCARD), D3D_OK);
  std::memset(data, 0xAB, 32);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  // Offset 0 with size 0 locks the whole buffer. Byte 40 lies within the 32 to 63 range filled
  // above, so it must read back as 0xAB.
  ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<uint8_t*>(data)[40], 0xAB);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  vb->Release();
}

TEST_F(DeviceTest, AFailedResetLeavesTheDeviceLostUntilAResetSucceeds) {
  IDirect3DTexture9* target = nullptr;
  // A living default-pool object makes Reset refuse, which is how this test provokes the failure
  // without marking the device lost.
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  D3DPRESENT_PARAMETERS p = Params(32, 16);
  // A healthy device is lost by the failure, a lost one stays not reset.
  ASSERT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Reset(&p), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->Reset(&p), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // With the last default-pool object gone, the same parameters are accepted and the device works
  // again.
  target->Release();
  ASSERT_EQ(device_->Reset(&p), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, LostDeviceResetsOnlyWithoutDefaultPoolObjectsAndKeepsManagedOnes) {
  IDirect3DTexture9* managed = nullptr;
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Texel i gets i x 15 in each colour channel, at most 225, so no channel carries into the next
  // and each texel is distinct. Indexing the 16 texels as one run relies on a pitch of 16 bytes
  // for a width of 4.
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(locked.pBits)[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x0F0F0F);
  ASSERT_EQ(managed->UnlockRect(0), D3D_OK);

  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  d3d9compat::MarkDeviceLost(device_);
  // The first query after the loss answers lost and the second not reset, so the query itself
  // moves the state on. Swapping or repeating these calls changes what they return.
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Draw-side calls are dropped quietly while lost.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);

  D3DPRESENT_PARAMETERS p = Params(32, 16);
  EXPECT_EQ(device_->Reset(&p), D3DERR_INVALIDCALL);  // the render target still exists
  target->Release();
  ASSERT_EQ(device_->Reset(&p), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);

  // The back buffer has the new size; the managed texture kept its texels.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  // The default clear and read work at 32 x 16, which shows that Reset replaced the back buffer
  // instead of keeping the 64 x 32 one.
  EXPECT_EQ(ReadBackBuffer().size(), 32u * 16u);
  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[i], 0xFF000000u | (i * 0x0F0F0Fu));
  managed->UnlockRect(0);
  // Managed textures are no copy source (as on Direct3D 9): only drawing samples them.
  IDirect3DTexture9* copyTarget = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &copyTarget,
                                   nullptr),
            D3D_OK);
  IDirect3DSurface9* from = nullptr;
  IDirect3DSurface9* to = nullptr;
  managed->GetSurfaceLevel(0, &from);
  copyTarget->GetSurfaceLevel(0, &to);
  EXPECT_EQ(device_->StretchRect(from, nullptr, to, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);  // not a target
  to->Release();
  from->Release();
  copyTarget->Release();
  managed->Release();
}

TEST_F(DeviceTest, QueriesAnswerAndEventsSignal) {
  IDirect3DQuery9* event = nullptr;
  ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_EVENT, &event), D3D_OK);
  // A null out pointer asks whether the query type is supported, so nothing is created and nothing
  // needs releasing.
  EXPECT_EQ(device_->CreateQuery(D3DQUERYTYPE_TIMESTAMP, nullptr), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(event->Issue(D3DISSUE_END), D3D_OK);
  BOOL done = FALSE;
  HRESULT hr = S_FALSE;
  // S_FALSE means that the answer is not ready yet. The last result stays in hr, so a query that
  // is still waiting when polling ends fails the check that follows.
  qeltest::PollFor([&] { return (hr = event->GetData(&done, sizeof(done), D3DGETDATA_FLUSH)) != S_FALSE; });
  EXPECT_EQ(hr, D3D_OK);
  EXPECT_TRUE(done);

  IDirect3DQuery9* occlusion = nullptr;
  ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &occlusion), D3D_OK);
  // Starting from a value that is not zero shows that GetData really wrote the 0 expected later.
  DWORD pixels = 1234;
  EXPECT_EQ(occlusion->Issue(D3DISSUE_END), D3DERR_INVALIDCALL);  // never begun
  ASSERT_EQ(occlusion->Issue(D3DISSUE_BEGIN), D3D_OK);
  EXPECT_EQ(occlusion->GetData(&pixels, sizeof(pixels), 0), D3DERR_INVALIDCALL);  // still open
  ASSERT_EQ(occlusion->Issue(D3DISSUE_END), D3D_OK);
  hr = S_FALSE;
  qeltest::PollFor([&] { return (hr = occlusion->GetData(&pixels, sizeof(pixels), D3DGETDATA_FLUSH)) != S_FALSE; });
  EXPECT_EQ(hr, D3D_OK);
  EXPECT_EQ(pixels, 0u);  // nothing drawn in between
  d3d9compat::MarkDeviceLost(device_);
  // The result was already fetched once, yet on a lost device the query reports the loss rather
  // than the old count.
  EXPECT_EQ(occlusion->GetData(&pixels, sizeof(pixels), 0), D3DERR_DEVICELOST);
  occlusion->Release();
  event->Release();
}

TEST_F(DeviceTest, FormatChecksFollowWhatTheDeviceCanCreate) {
  // Each row pairs a usage and resource type with a format, since support depends on all three.
  // D3DFMT_NULL is accepted as a render target surface but not as a plain texture. D3DOK_NOAUTOGEN
  // is a success code of its own: the texture can be made, but its mip levels are not generated.
  struct Case {
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    HRESULT expected;
  } cases[] = {
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3D_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_DF24, D3D_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_INTZ, D3D_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_RAWZ, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_NULL, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_NULL, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3D_OK},
      {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3DOK_NOAUTOGEN},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, static_cast<D3DFORMAT>(12345), D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
        << c.format << " usage " << c.usage;
  D3DCAPS9 caps;
  ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP);
  EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP);
  EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
  EXPECT_GT(d3d_->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
}

TEST_F(DeviceTest, VertexDeclarationsAreCheckedAndReturnedWithTheirEndMark) {
  D3DVERTEXELEMENT9 good[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                              {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                              D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(good, &decl), D3D_OK);
  UINT count = 0;
  // A null array asks for the count alone. The count includes the end mark, so two elements give
  // 3, and the array passed next needs that many places.
  ASSERT_EQ(decl->GetDeclaration(nullptr, &count), D3D_OK);
  EXPECT_EQ(count, 3u);
  D3DVERTEXELEMENT9 back[3];
  ASSERT_EQ(decl->GetDeclaration(back, &count), D3D_OK);
  EXPECT_EQ(back[1].Stream, 1);
  EXPECT_EQ(back[2].Stream, 0xFF);
  decl->Release();

  // Each of the four arrays breaks one rule: the same usage and index twice, stream 16 where
  // streams run from 0 to 15, a type number beyond the known ones, and 80 elements with no end
  // mark, where the device must stop by a limit of its own.
  D3DVERTEXELEMENT9 twice[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                               {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                               D3DDECL_END()};
  D3DVERTEXELEMENT9 badStream[] = {{16, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  D3DVERTEXELEMENT9 badType[] = {{0, 0, 40, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  std::vector<D3DVERTEXELEMENT9> endless(80, D3DVERTEXELEMENT9{0, 0, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0});
  for (size_t i = 0; i < endless.size(); ++i) endless[i].UsageIndex = static_cast<BYTE>(i % 16);
  const D3DVERTEXELEMENT9* bads[] = {twice, badStream, badType, endless.data()};
  for (const D3DVERTEXELEMENT9* bad : bads) {
    IDirect3DVertexDeclaration9* none = nullptr;
    EXPECT_EQ(device_->CreateVertexDeclaration(bad, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
  }
}

// The end token is the eighth value, so a limit of 8 returns 8, while a limit of 7 hides it and
// returns 0. In the second array the comment's stated length reaches far past the three tokens,
// and the count has to refuse instead of following it.
TEST(ShaderTokens, CountStopsAtTheEndTokenOrRefuses) {
  const DWORD vs[] = {0xFFFE0300, 0x0002FFFE, 1, 2, 0x02000001, 0x800F0000, 0x90E40000, 0x0000FFFF};
  EXPECT_EQ(d3d9compat::ShaderTokenCount(vs, 8), 8u);
  EXPECT_EQ(d3d9compat::ShaderTokenCount(vs, 7), 0u);  // end token beyond the limit
  const DWORD longComment[] = {0xFFFF0300, 0x7FFFFFFE, 0x0000FFFF};
  EXPECT_EQ(d3d9compat::ShaderTokenCount(longComment, 3), 0u);
}

}  // namespace
