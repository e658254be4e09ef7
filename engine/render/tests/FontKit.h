#pragma once

// A one-page font on the real device for the screen-string tests.

#include <gtest/gtest.h>

#include <d3d9.h>

#include <memory>

#include "render/device/GpuResource.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/TextureResources.h"
#include "render/strings/StringGlyphs.h"
#include "render/tests/MaterialKit.h"

namespace fontkit {

// One page on a white 256 x 256 texture; every letter a 128 x 128 texel
// cell, so 12.8 pixels at the pass's scale of a 64-pixel-wide view.
class DeviceFont {
public:
    explicit DeviceFont(IDirect3DDevice9* device) {
        EXPECT_EQ(device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gpu, nullptr), D3D_OK);
        D3DLOCKED_RECT r;
        EXPECT_EQ(gpu->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] = 0xFFFFFFFFu;
        gpu->UnlockRect(0);
        for (auto& l : letters.letters) {
            l[0] = l[2] = 0.0f;
            l[1] = l[3] = 0.5f;
        }
        texture.width = texture.height = 256;
        texture.letters = &letters;
        // The texture record holds the engine's GPU texture, which owns the device's.
        Z3D_TextureDesc desc;
        desc.width = desc.height = 256;
        wrapper = std::make_unique<Z3D_GpuTexture2D>(desc);
        wrapper->object = gpu;
        texture.gpuTexture = wrapper.get();
        EXPECT_TRUE(list.SetCount(1));
        EXPECT_TRUE(list.Slot(0)->SetLayerCount(1));
        auto* m = static_cast<materialkit::KitMaterial*>(kit.CreateMaterial());
        m->textures[0] = &texture;
        list.Slot(0)->Layer(0) = m;
    }
    ~DeviceFont() { texture.gpuTexture = nullptr; }
    IDirect3DTexture9* gpu = nullptr;
    std::unique_ptr<Z3D_GpuTexture2D> wrapper;
    materialkit::KitTemplate kit{"kitdevicefont"};
    Z3D_FontLetters letters;
    Z3D_Texture texture;
    Z3D_MaterialList list;
};

}  // namespace fontkit
