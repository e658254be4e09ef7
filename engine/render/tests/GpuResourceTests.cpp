/*
 * Checks objects that wrap Direct3D resources on a bare device, following each from its creation
 * to its release. Shaders are assembled from text, created from a buffer and then given a second
 * one, with the COM reference count showing that the first was let go. The readback target is
 * taken through a lost device to show which of its parts are kept and which are made again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DeviceKit.h"
#include "d3d9_compat.h"
#include "render/device/Buffers.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "testing/Sm3Assembler.h"

namespace {

class GpuResourceTest : public devicekit::BareDeviceTest {
protected:
    // Borrows the words without copying them, so the vector has to outlive the buffer. The size is
    // in bytes, four to a word.
    static Z3D_ShaderBuffer Buffer(const std::vector<uint32_t>& code) {
        return {code.data(), static_cast<uint32_t>(code.size() * 4)};
    }
};

TEST_F(GpuResourceTest, ShadersAreMadeFromABufferAndReplaceTheShaderTheyHeld) {
    const auto vsA = testing_sm3::Assemble("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    const auto vsB = testing_sm3::Assemble("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0.yxzw\n");
    const auto ps = testing_sm3::Assemble("ps_3_0\nmov oC0, c0\n");
    struct Case {
        Z3D_GpuShader* shader;
        const std::vector<uint32_t>* first;
        const std::vector<uint32_t>* second;
        uint8_t kind;
    };
    // The pixel shader gets the same code twice: even then a new object has to replace the old.
    const Case cases[] = {{new Z3D_GpuVertexShader, &vsA, &vsB, Z3D_GpuResource::KindVertexShader},
                          {new Z3D_GpuPixelShader, &ps, &ps, Z3D_GpuResource::KindPixelShader}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Z3D_GpuShader* s = c.shader;
        const Z3D_ShaderBuffer first = Buffer(*c.first), second = Buffer(*c.second);
        ASSERT_EQ(s->CreateFromBuffer(&first), 1);
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_EQ(s->flags, 0u);
        EXPECT_EQ(s->byteSize, first.size);  // the size of the shader's function
        IUnknown* old = s->object;
        ASSERT_NE(old, nullptr);
        // Our own reference keeps the old shader alive over the replacement. Its address therefore
        // cannot be used again for the new one, and the Release below reaches 0 only if the
        // wrapper gave up its share.
        old->AddRef();
        ASSERT_EQ(s->CreateFromBuffer(&second), 1);
        EXPECT_NE(s->object, old);
        EXPECT_EQ(old->Release(), 0u);  // the replaced shader was given back
        // Nothing to restore after a reset: the shader stays as it is.
        IUnknown* held = s->object;
        EXPECT_EQ(s->Restore(), 1);
        EXPECT_EQ(s->object, held);
        // Without a buffer the creation reports 0.
        EXPECT_EQ(s->CreateFromBuffer(nullptr), 0);
        // The wrapper was made with new and is given up through its reference count, not deleted.
        s->ReleaseReference();
    }
}

TEST_F(GpuResourceTest, ReadbackTargetHoldsABufferOfItsSizeAndASystemCopyThroughAReset) {
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::RenderTarget | Z3D_TextureDesc::Sampled | Z3D_TextureDesc::Readback;
    d.width = 16;
    d.height = 8;
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, 0);
    // The description's flags choose the class, which the cast confirms.
    auto* t = dynamic_cast<Z3D_GpuReadbackTarget*>(Z3D_CreateGpuTexture(d));
    ASSERT_NE(t, nullptr);
    // This flag was not in the request; creating the target added it.
    EXPECT_NE(t->desc.flags & Z3D_TextureDesc::ReadbackSelf, 0u);
    // Four bytes a texel: 16 * 8 * 4 = 512.
    EXPECT_EQ(t->byteSize, 16u * 8u * 4u);
    ASSERT_NE(t->buffer, nullptr);
    EXPECT_EQ(t->buffer->byteSize, t->byteSize);
    EXPECT_EQ(t->buffer->usage, 0u);
    EXPECT_NE(t->buffer->Buffer(), nullptr);
    ASSERT_NE(t->systemCopy, nullptr);
    D3DSURFACE_DESC sd{};
    t->systemCopy->GetLevelDesc(0, &sd);
    // Direct3D 9 copies a render target's contents back only into a system memory surface, so this
    // pool is required.
    EXPECT_EQ(sd.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_TRUE(t->registered);
    // The buffer is managed: a reset keeps it while the target is made again.
    Z3D_VertexBuffer* buffer = t->buffer;
    IDirect3DVertexBuffer9* bufferObject = buffer->Buffer();
    d3d9compat::MarkDeviceLost(device->D3D());
    ASSERT_TRUE(device->HandleDeviceLost(true));
    EXPECT_EQ(t->buffer, buffer);
    EXPECT_EQ(buffer->Buffer(), bufferObject);
    EXPECT_NE(t->object, nullptr);
    EXPECT_NE(t->systemCopy, nullptr);
    t->DropReference();  // the fixture's device count shows what was left behind
}

}  // namespace
