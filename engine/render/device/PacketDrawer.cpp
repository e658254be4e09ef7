/*
 * Draws one mesh packet at a time for a material, depth or shadow pass. The three public draw
 * calls end in Draw, which has SetUp put the geometry, constants and textures on the device,
 * gathers the shader defines and then walks the draw entries. BindPass chooses the shaders when
 * the pass changes, and DrawRange issues the call. Depth and shadow passes can cover the leading
 * entries with a merged index range and walk the rest one by one. Effects, techniques and define
 * masks are kept in one global drawer, so LoadShaders has to run before depth and shadow draws.
 */
#include "render/device/PacketDrawer.h"

#include <cstring>

#include "render/device/Buffers.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"

// The static lives inside the function, so it is built on the first call and its address stays the
// same for the whole run.
Z3D_PacketDrawer* Z3D_GetPacketDrawer() {
    static Z3D_PacketDrawer drawer;
    return &drawer;
}

// Resets the drawer in place: pointers handed out earlier stay valid, but the effects return to
// 255, the sampler to null and the draw counter to 0. CreateSamplers and LoadShaders have to run
// again afterwards.
Z3D_PacketDrawer* Z3D_PacketDrawer::Create() {
    Z3D_PacketDrawer* drawer = Z3D_GetPacketDrawer();
    *drawer = Z3D_PacketDrawer{};
    return drawer;
}

// The sampler belongs to the device's state cache, which frees it.
void Z3D_PacketDrawer::Destroy() { *Z3D_GetPacketDrawer() = Z3D_PacketDrawer{}; }

// Codes 2 and 6, like unknown ones, give 0, which DrawRange takes as "do not draw".
D3DPRIMITIVETYPE Z3D_PrimitiveType(uint32_t code) {
    switch (code) {
        case 0: return D3DPT_TRIANGLELIST;
        case 1: return D3DPT_LINELIST;
        case 3: return D3DPT_POINTLIST;
        case 4: return D3DPT_TRIANGLESTRIP;
        case 5: return D3DPT_LINESTRIP;
        case 7: return D3DPT_TRIANGLEFAN;
        default: return D3DPRIMITIVETYPE(0);  // quads have no Direct3D 9 kind
    }
}

namespace {

// Row i of the transposed matrix m applied to the world rows: the rows of
// (W x m) transposed, with the w column added.
void Rows(const mth::Matrix4& world, const mth::Matrix4& m, uint32_t count, float out[][4]) {
    // Entry j of output row i is m[j][i] of the product, so one output row holds a whole column
    // and fits one shader register. Count 4 gives the full projection, count 3 leaves the last
    // column out.
    mth::Matrix4 wm;
    mth::MTH_Matrix4Mul(wm, world, m);
    for (uint32_t i = 0; i < count; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = wm.m[j][i];
}

// Splits a 64-bit define mask over two neighbouring words, the low half first. The index is 0 for
// the first pair and 2 for the second: pair 0x0000000200000001 at 2 sets bit 0 of masks[2] and bit
// 1 of masks[3].
void AddPair(uint32_t masks[4], uint64_t pair, int words) {
    masks[words] |= uint32_t(pair);
    masks[words + 1] |= uint32_t(pair >> 32);
}

// The enabled mask has bits for the first 32 entries only: the entries
// after them cannot be switched off.
bool EntryEnabled(uint32_t mask, uint32_t i) { return i >= 32 || ((mask >> i) & 1u) != 0; }

// A pass without a transform block counts as not animated. The cast is needed because Transforms()
// is not callable on a const packet; nothing is written through it.
bool Animated(const Z3D_PassPacket* pass) {
    const Z3D_TransformBlock* t = const_cast<Z3D_PassPacket*>(pass)->Transforms();
    return t && (t->flags & Z3D_TransformBlock::FlagAnimated);
}

}  // namespace

// Without a device the sampler stays null, and UploadForwardLights then leaves the samplers of the
// environment stages as they are.
void Z3D_PacketDrawer::CreateSamplers() {
    Z3D_SamplerDesc d;
    d.filter = 6;
    if (g_Z3DDevice) trilinear = g_Z3DDevice->States().GetSamplerState(d);
}

// The techniques and define masks of an effect are fetched in the same call that finds it, so the
// slots and masks fill together. The empty braces give each slot a fresh shader reference for
// Resolve to fill.
void Z3D_PacketDrawer::LoadShaders() {
    if (depthEffect == 255) {
        depthEffect = Z3D_FindEffect("core/zPrepass.fx");
        if (depthEffect != kZ3D_EffectNotFound) {
            fast = {depthEffect, Z3D_FindTechnique(depthEffect, "tech_Fast"), {}};
            mask = {depthEffect, Z3D_FindTechnique(depthEffect, "tech_Mask"), {}};
            depthAtlas = Z3D_ShaderDefine::Find(depthEffect, "USE_ATLAS");
            depthUvTransform = Z3D_ShaderDefine::Find(depthEffect, "USE_UV_TRANSFORM");
        }
    }
    if (shadowEffect == 255) {
        shadowEffect = Z3D_FindEffect("lighting/shadowMap.fx");
        if (shadowEffect != kZ3D_EffectNotFound) {
            shadowMap = {shadowEffect, Z3D_FindTechnique(shadowEffect, "tech_ShadowMap"), {}};
            shadowMapDB = {shadowEffect, Z3D_FindTechnique(shadowEffect, "tech_ShadowMapDB"), {}};
            shadowMapVSM = {shadowEffect, Z3D_FindTechnique(shadowEffect, "tech_ShadowMapVSM"), {}};
            orthoShadow = Z3D_ShaderDefine::Find(shadowEffect, "ORTHO_SHADOW");
            useMask = Z3D_ShaderDefine::Find(shadowEffect, "USE_MASK");
            shadowAtlas = Z3D_ShaderDefine::Find(shadowEffect, "USE_ATLAS");
            shadowUvTransform = Z3D_ShaderDefine::Find(shadowEffect, "USE_UV_TRANSFORM");
        }
    }
}

// The occlusion test comes first, so a hidden mesh does not run its callback either. With the
// minimum of 4, a count of 3 skips the mesh, while 4 or a pending -1 draws it.
void Z3D_PacketDrawer::DrawMaterial(const Z3D_PassView& view, Z3D_MeshPacket* mesh) {
    if (!mesh) return;
    if ((view.flags & 0x200) && mesh->querySlot != Z3D_MeshPacket::NoQuery && g_Z3DDevice &&
        Occluded(g_Z3DDevice->GetOcclusionResult(mesh->querySlot, false)))
        return;
    // Called before Draw reads the packet, so changes the callback makes to it still count for
    // this draw. Depth and shadow draws do not call it.
    if (mesh->callback) mesh->callback();
    Draw(Way::Material, view, mesh);
}

void Z3D_PacketDrawer::DrawDepth(const Z3D_PassView& view, Z3D_MeshPacket* mesh) {
    if (mesh) Draw(Way::Depth, view, mesh);
}

void Z3D_PacketDrawer::DrawShadow(const Z3D_PassView& view, Z3D_MeshPacket* mesh) {
    if (mesh) Draw(Way::Shadow, view, mesh);
}

// Inverted winding and mirroring each swap the culled side, so both together cancel out: inverted
// and mirrored gives mode 2 again, just one of them gives mode 1. A double-sided entry or a mesh
// without the cull flag gets mode 0.
void Z3D_PacketDrawer::SetCull(const Z3D_MeshPacket* mesh, bool doubleSided, bool mirror) {
    Z3D_Device* d = g_Z3DDevice;
    if (!(mesh->renderFlags & CullFlag) || doubleSided) d->SetCullMode(0);
    else d->SetCullMode(((mesh->renderFlags & InvertedWinding) != 0) != mirror ? 1 : 2);
}

void Z3D_PacketDrawer::DrawRange(const Z3D_RenderPacket* r, uint8_t primitive, bool indexed, uint32_t first,
                                 uint32_t count) {
    const D3DPRIMITIVETYPE type = Z3D_PrimitiveType(primitive);
    // Leaves before the counter, so draws counts the calls really handed to the device.
    if (count == 0 || type == D3DPRIMITIVETYPE(0)) return;
    ++draws;
    if (indexed) g_Z3DDevice->DrawIndexed(primitive, 0, 0, r->vertexCount, first, count);
    else g_Z3DDevice->Draw(primitive, first, count);
}

// Puts on the device what all entries of the mesh share. It runs once per Draw, before shaders are
// bound, and leaves cull mode and shaders to the entry walk.
void Z3D_PacketDrawer::SetUp(Way way, const Z3D_PassView& view, Z3D_MeshPacket* mesh) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_RenderPacket* r = mesh->render;
    const Z3D_VertexDeclBuilder* decl = way == Way::Material ? mesh->materialDeclaration : mesh->depthDeclaration;
    // Depth and shadow passes have their own declaration but go with the same material format.
    // Without a declaration the one on the device stays bound.
    if (decl && decl->Declaration() != nullptr) d->SetDeclarationWithFormat(decl->Declaration(), mesh->materialFormat);
    // Draw uses the entries' first index and primitive count with either buffer, so a depth index
    // buffer has to keep the same layout as the main one.
    Z3D_IndexBuffer* indices = way != Way::Material && r->depthIndices ? r->depthIndices : r->indices;
    d->SetIndices(indices ? indices->Buffer() : nullptr);
    // One running stream number covers the render packet's streams, then the mesh's, then the
    // instances. The render packet's come first, so the mesh's stream numbers start at its stream
    // count.
    uint32_t stream = 0;
    for (uint32_t i = 0; i < r->streamCount && stream < Z3D_Device::Streams; ++i, ++stream) {
        const Z3D_RenderPacket::Stream& s = r->Streams()[i];
        d->SetStreamSource(stream, s.buffer ? s.buffer->Buffer() : nullptr, s.stride, s.offset);
    }
    for (uint32_t i = 0; i < mesh->streamCount && stream < Z3D_Device::Streams; ++i, ++stream) {
        const Z3D_MeshPacket::Stream& s = mesh->Streams()[i];
        // Depth passes leave a hole where a stream is not for them.
        if (way != Way::Material && !s.depth) continue;
        d->SetStreamSource(stream, s.buffer ? s.buffer->Buffer() : nullptr, s.stride, s.offset);
    }
    // The instance stream takes the number after all geometry streams, holes included, so it is
    // the same in material and depth passes. If no stream number is left, the mesh is drawn
    // without instancing.
    if (mesh->instanceCount && mesh->instanceBuffer && stream < Z3D_Device::Streams) {
        // Streams above this one that the last instanced draw used go back to 1.
        d->ResetStreamFrequencies(stream);
        // BeginInstancing takes no arguments, so the description has to be complete before the
        // call.
        d->instancing.stream = stream;
        d->instancing.buffer = mesh->instanceBuffer->Buffer();
        d->instancing.stride = sizeof(Z3D_InstanceRecord);
        d->instancing.offset = mesh->instanceBufferOffset;
        d->instancing.count = mesh->instanceCount;
        d->BeginInstancing();
    } else {
        // Ends instancing that an earlier mesh may have started, which would otherwise repeat this
        // one too.
        d->EndInstancing();
    }
    d->SetVertexShaderConstants(54, r->parameters, 1);
    // A view without the chosen state leaves the current depth-stencil state in place.
    Z3D_DepthStencilState* ds = (mesh->renderFlags & AlternateDepth) ? view.alternateDepthStencil : view.depthStencil;
    if (ds) d->SetDepthStencilState(ds);
    UploadTransform(way, view, mesh);
    if (way == Way::Material && (view.flags & 2) && mesh->forwardLight) UploadForwardLights(mesh);
    // The count is the packet's constant capacity, so the whole area is uploaded, starting at
    // register 102.
    if (mesh->constantCount) d->SetVertexShaderConstants(102, mesh->Constants(), mesh->constantCount);
    // The extra resource is one of two things. Kind 1 is a vertex texture, with extraSampler
    // holding a sampler state pointer; kind 2 is a vertex buffer on stream 15, with the same field
    // holding its byte offset. Change both branches when the field changes.
    if (mesh->extraKind == 1) {
        d->SetVertexTexture(0, static_cast<Z3D_GpuTexture*>(mesh->extraResource));
        if (auto* s = reinterpret_cast<Z3D_SamplerState*>(mesh->extraSampler)) d->SetVertexSamplerState(0, s);
    } else if (mesh->extraKind == 2) {
        auto* b = static_cast<Z3D_VertexBuffer*>(mesh->extraResource);
        d->SetStreamSource(15, b ? b->Buffer() : nullptr, mesh->extraStride, uint32_t(mesh->extraSampler));
    }
    for (uint32_t i = 0; i < mesh->textureCount; ++i) {
        const Z3D_MeshPacket::Texture& t = mesh->Textures()[i];
        d->SetTexture(t.stage, t.texture);
        // A texture without its own sampler keeps what the stage has. Comparing first saves a
        // state change when the sampler is already bound.
        if (t.sampler && d->BoundSampler(t.stage) != t.sampler) d->SetSamplerState(t.stage, t.sampler);
    }
}

// Builds the object's registers from 0 upwards and sends them in one call: four rows of
// projection, the position in register 4, then what the pass needs. The array has ten rows, which
// transform kind 5 fills completely; a longer layout needs a larger array.
void Z3D_PacketDrawer::UploadTransform(Way way, const Z3D_PassView& view, const Z3D_MeshPacket* mesh) {
    Z3D_Device* d = g_Z3DDevice;
    const mth::Matrix4 world = mesh->World();
    float c[10][4] = {};
    const float* p = mesh->own.position;
    // This kind leaves the object's world matrix out. The translation of the second matrix is
    // cleared and its corner set to 1, so only its other part is combined with the third.
    if (way == Way::Material && view.transformKind == 7) {
        mth::Matrix4 second = view.second;
        second.m[3][0] = second.m[3][1] = second.m[3][2] = 0.0f;
        second.m[3][3] = 1.0f;
        mth::Matrix4 m;
        mth::MTH_Matrix4Mul(m, second, view.third);
        // Transpose rows, as the world-view-projection of the other kinds.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) c[i][j] = m.m[j][i];
    } else {
        Rows(world, view.first, 4, c);
    }
    const float position[4] = {p[0], p[1], p[2], p[2]};
    std::memcpy(c[4], position, sizeof(position));
    uint32_t count = 5;
    if (way == Way::Material) {
        // Unpacks four bytes to the range 0 to 1, lowest byte first: 0xFF804020 becomes about
        // (0.125, 0.251, 0.502, 1.0).
        for (int k = 0; k < 4; ++k) c[5][k] = float((mesh->own.value >> (8 * k)) & 0xFF) / 255.0f;
        count = 6;
        switch (view.transformKind) {
            // Three more rows, from the world matrix times the view's second matrix, fill
            // registers 6 to 8.
            case 3: case 4: Rows(world, view.second, 3, c + 6); count = 9; break;
            case 5:
                // The stored transform already has one row per register, so it is copied without
                // going through World().
                std::memcpy(c[6], mesh->own.transform, sizeof(mesh->own.transform));
                c[9][0] = view.camera.m[3][0];
                c[9][1] = view.camera.m[3][1];
                c[9][2] = view.camera.m[3][2];
                count = 10;
                break;
            case 6: std::memcpy(c[6], mesh->own.transform, sizeof(mesh->own.transform)); count = 9; break;
            default: break;
        }
    } else if (way == Way::Shadow) {
        // Here the shadow vector sits in register 5. In the other shadow layouts register 5 holds
        // a matrix row and the vector, or the light, moves to register 6.
        if (view.flags & 0x80) {
            std::memcpy(c[5], view.shadowVector, sizeof(c[5]));
            count = 6;
        } else {
            // Only the third row of world times shadow matrix is kept; the other two are computed
            // and dropped.
            float row[3][4];
            Rows(world, view.shadow, 3, row);
            std::memcpy(c[5], row[2], sizeof(c[5]));
            if (view.flags & 0x40) {
                mth::Matrix4 inv;
                // A world matrix that cannot be inverted, such as one with a zero scale, falls
                // back to identity, and the light is then used in world space.
                if (!mth::MTH_Matrix4Invert(inv, world)) inv = mth::Matrix4::Identity();
                const bool ortho = (view.flags & 4) != 0;
                // The light is brought into object space. For an orthographic view it is a
                // direction, so translation must not touch it; otherwise it is the camera position
                // and is transformed as a point.
                const mth::Vector3 light =
                    ortho ? mth::MTH_MulVector3x3({view.lightDirection[0], view.lightDirection[1], view.lightDirection[2]}, inv)
                          : mth::MTH_MulPoint(view.camera.Row(3), inv);
                c[6][0] = light.x;
                c[6][1] = light.y;
                c[6][2] = light.z;
            } else {
                std::memcpy(c[6], view.shadowVector, sizeof(c[6]));
            }
            count = 7;
        }
    }
    d->SetVertexShaderConstants(0, c[0], count);
}

void Z3D_PacketDrawer::UploadForwardLights(const Z3D_MeshPacket* mesh) {
    Z3D_Device* d = g_Z3DDevice;
    const Z3D_ForwardLightBlock* b = const_cast<Z3D_MeshPacket*>(mesh)->Lights();
    if (!b) return;
    // The counts are clamped to the size of the arrays, so a larger count in the block cannot read
    // past them.
    const uint32_t n[4] = {std::min<uint32_t>(b->counts[0], Z3D_ForwardLightBlock::MaxOmni),
                           std::min<uint32_t>(b->counts[1], Z3D_ForwardLightBlock::MaxSpot),
                           std::min<uint32_t>(b->counts[2], Z3D_ForwardLightBlock::MaxBox),
                           std::min<uint32_t>(b->counts[3], Z3D_ForwardLightBlock::MaxEnv)};
    // Each group of four is an integer register for a shader loop: count, start, step and an
    // unused value. They are sent even when the counts are 0, or the shader would loop over the
    // lights of the previous mesh. The fourth kind has no loop register.
    const int loops[12] = {int(n[0]), 0, 1, 0, int(n[1]), 0, 1, 0, int(n[2]), 0, 1, 0};
    d->SetVertexShaderConstantsI(0, loops, 3);
    if (n[0]) {
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::OmniPositionRegister, b->omniPosition[0], n[0]);
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::OmniAttenuationRegister, b->omniAttenuation[0], n[0]);
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::OmniColorRegister, b->omniColor[0], n[0]);
    }
    if (n[1]) {
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::SpotPositionRegister, b->spotPosition[0], n[1]);
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::SpotDirectionRegister, b->spotDirection[0], n[1]);
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::SpotAttenuationRegister, b->spotAttenuation[0], n[1]);
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::SpotColorRegister, b->spotColor[0], n[1]);
    }
    if (n[2]) {
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::BoxReferenceRegister, b->boxReference, n[2]);
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::BoxFalloffRegister, b->boxFalloff, n[2]);
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::BoxDirectionRegister, b->boxDirection, n[2]);
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::BoxColorRegister, b->boxColor, n[2]);
        // Each box matrix takes three registers, so two boxes upload six.
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::BoxMatrixRegister, b->boxMatrix[0], 3 * n[2]);
    }
    if (n[3]) {
        d->SetVertexShaderConstants(Z3D_ForwardLightBlock::EnvBoxRegister, b->envBox[0][0], 5 * n[3]);
        // Environment textures take the stages from 13 on, one per environment light in the
        // block's order.
        for (uint32_t i = 0; i < n[3]; ++i) {
            d->SetTexture(13 + i, static_cast<Z3D_GpuTexture*>(b->envTextures[i]));
            if (trilinear && d->BoundSampler(13 + i) != trilinear) d->SetSamplerState(13 + i, trilinear);
        }
    }
}

// Adds to the caller's masks, so it has to be called before a technique slot resolves them.
void Z3D_PacketDrawer::BindShadowShaders(const Z3D_PassView& view, uint32_t masks[4], float biasScale) {
    Z3D_Device* d = g_Z3DDevice;
    if (view.flags & 0x40) d->SetDepthBias(0.0f, view.shadowBias[3] * biasScale);
    // The pass scale affects the first two values but not the last: with a scale of 2, x is
    // shadowBias[0] times 6 and y is shadowBias[1] times 2. Register 9 is free here because shadow
    // transforms end at register 6.
    const float bias[4] = {view.shadowBias[0] * biasScale * 3.0f, view.shadowBias[1] * biasScale, 0.0f,
                           view.shadowBias[2] * 0.2f};
    d->SetVertexShaderConstants(9, bias, 1);
    if (view.flags & 4) AddPair(masks, orthoShadow, 0);
}

// Chooses between the pass's own shaders and the shared depth or shadow techniques. Draw calls it
// when the pass differs from the one bound before.
void Z3D_PacketDrawer::BindPass(Way way, const Z3D_PassView& view, Z3D_MeshPacket* mesh, Z3D_PassPacket* pass,
                                const uint32_t drawMasks[4], float biasScale) {
    Z3D_Device* d = g_Z3DDevice;
    const bool materialShaders = (mesh->objectFlags & Z3D_MeshPacket::DepthWithMaterialShaders) != 0;
    if (way == Way::Material || (way == Way::Depth && materialShaders && !pass->depthMask)) {
        pass->Bind(drawMasks, view, mesh);
        return;
    }
    // Works on a copy: the caller's masks serve all passes of the mesh, and defines added for one
    // must not reach the next.
    uint32_t masks[4] = {drawMasks[0], drawMasks[1], drawMasks[2], drawMasks[3]};
    if (way == Way::Depth) {
        // A masked pass binds its depth inputs first and then either its own shaders or the mask
        // technique. An unmasked one gets the fast technique and needs nothing from the pass.
        if (pass->depthMask) {
            pass->BindForDepth(0, 0, 6, mesh, view);
            if (materialShaders) {
                pass->Bind(drawMasks, view, mesh);
                return;
            }
            if (pass->atlasScale != 1.0f) AddPair(masks, depthAtlas, 0);
            if (Animated(pass)) AddPair(masks, depthUvTransform, 0);
            Z3D_ShaderRef& s = mask.Resolve(masks);
            d->SetShaders(s.vertex, s.pixel);
        } else {
            Z3D_ShaderRef& s = fast.Resolve(masks);
            d->SetShaders(s.vertex, s.pixel);
        }
        return;
    }
    BindShadowShaders(view, masks, biasScale);
    // An unmasked pass falls through to the shadow techniques even when the mesh asks for material
    // shaders.
    if (pass->depthMask) {
        pass->BindForDepth(0, 0, 10, mesh, view);
        if (materialShaders) {
            // Unlike in the depth case, the copy is passed, so the orthographic define reaches the
            // material shaders too.
            pass->Bind(masks, view, mesh);
            return;
        }
        if (pass->atlasScale != 1.0f) AddPair(masks, shadowAtlas, 0);
        // Set in both pairs, while the atlas and transform defines go into the first pair only.
        AddPair(masks, useMask, 0);
        AddPair(masks, useMask, 2);
        if (Animated(pass)) AddPair(masks, shadowUvTransform, 0);
    }
    // Flag 0x80 wins over 0x40 when both are set.
    Z3D_TechniqueSlot& slot = (view.flags & 0x80) ? shadowMapVSM : (view.flags & 0x40) ? shadowMapDB : shadowMap;
    Z3D_ShaderRef& s = slot.Resolve(masks);
    d->SetShaders(s.vertex, s.pixel);
}

void Z3D_PacketDrawer::Draw(Way way, const Z3D_PassView& view, Z3D_MeshPacket* mesh) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_RenderPacket* r = mesh->render;
    if (!d || !d->D3D() || !r) return;
    SetUp(way, view, mesh);
    uint32_t masks[4];
    mesh->DrawDefines(view.defines, masks);
    const bool mirror = (view.flags & 1) != 0;
    uint32_t start = 0;
    // The merged group replaces the first n entries. Layer masks, passes and double-sided flags
    // are not looked at here, and the shaders are the unmasked ones, so the group suits only
    // entries that need none of these.
    if (way != Way::Material && r->merged.entryCount) {
        const uint32_t n = std::min<uint32_t>(r->merged.entryCount, r->drawCount);
        SetCull(mesh, false, mirror);
        if (way == Way::Depth) {
            Z3D_ShaderRef& s = fast.Resolve(masks);
            d->SetShaders(s.vertex, s.pixel);
        } else {
            uint32_t m[4] = {masks[0], masks[1], masks[2], masks[3]};
            BindShadowShaders(view, m, mesh->biasScale);
            Z3D_TechniqueSlot& slot = (view.flags & 0x80) ? shadowMapVSM : (view.flags & 0x40) ? shadowMapDB : shadowMap;
            Z3D_ShaderRef& s = slot.Resolve(m);
            d->SetShaders(s.vertex, s.pixel);
        }
        // A shift by 32 is undefined, hence the separate case. Five entries give 0x1F.
        const uint32_t all = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        const uint8_t code = r->merged.primitive;
        if ((mesh->enabledEntries & all) == all) {
            DrawRange(r, code, true, r->merged.first, r->merged.primitiveCount);
        } else {
            // Each run of enabled entries is one draw.
            uint32_t i = 0;
            const Z3D_RenderPacket::Draw* e = r->Draws();
            while (i < n) {
                if (!EntryEnabled(mesh->enabledEntries, i)) {
                    ++i;
                    continue;
                }
                const uint32_t runStart = i;
                uint32_t indices = 0;
                while (i < n && EntryEnabled(mesh->enabledEntries, i))
                    indices += Z3D_PrimitiveIndexCount(code, e[i++].primitiveCount);
                // Turns the run's index sum back into primitives. Triangle lists of 10 and 20 give
                // 30 + 60 = 90 indices and 30 primitives; as strips they give 12 + 22 = 34 indices
                // and 32 primitives, because the joined strip has one start only.
                uint32_t primitives = 0;
                switch (code) {
                    case 0: primitives = indices / 3; break;
                    case 4: case 7: primitives = indices >= 2 ? indices - 2 : 0; break;
                    case 1: primitives = indices / 2; break;
                    case 5: primitives = indices ? indices - 1 : 0; break;
                    default: primitives = indices; break;
                }
                // One draw from the first entry's start covers the run, so the entries' indices
                // must follow one another without gaps.
                DrawRange(r, code, true, e[runStart].first, primitives);
            }
        }
        // The walk below goes on behind the merged entries, so they are not drawn twice.
        start = n;
    }
    const Z3D_PassPacket* bound = nullptr;
    for (uint32_t i = start; i < r->drawCount; ++i) {
        const Z3D_RenderPacket::Draw& e = r->Draws()[i];
        if (!EntryEnabled(mesh->enabledEntries, i) || e.primitiveCount == 0) continue;
        uint32_t layer = e.layerMask, first = e.firstPass, passes = e.passCount;
        const Z3D_PacketPassEntry* list = r->Passes();
        uint32_t listCount = r->passCount;
        float bias = e.biasScale;
        // Once the mesh has draw entries of its own, they replace layer, passes and bias for all
        // entries, and those beyond its list are skipped. The index range and primitive type still
        // come from the render packet.
        if (mesh->drawCount) {
            if (i >= mesh->drawCount) continue;
            const Z3D_MeshPacket::Draw& own = mesh->Draws()[i];
            layer = own.layerMask;
            first = own.firstPass;
            passes = own.passCount;
            bias = own.biasScale;
            list = mesh->Passes();
            listCount = mesh->passCount;
        }
        if (!(layer & view.layerMask) || passes == 0) continue;
        // The second limit stops at the passes really added, should an entry announce more than
        // the list holds.
        for (uint32_t k = first; k < first + passes && k < listCount; ++k) {
            const Z3D_PacketPassEntry& p = list[k];
            if (!p.pass || !(p.layerMask & view.layerMask) || !(p.pass->flags & Z3D_PassPacket::Enabled)) continue;
            // Set outside the rebinding test because the double-sided flag belongs to the entry
            // and can change while the pass stays. A mirrored view and a pass with reversed
            // winding cancel out.
            SetCull(mesh, (e.flags & Z3D_RenderPacket::Draw::DoubleSided) != 0, mirror != ((p.pass->winding & 1) != 0));
            if (p.pass != bound) {
                BindPass(way, view, mesh, p.pass, masks, bias * mesh->biasScale);
                bound = p.pass;
            }
            DrawRange(r, e.primitive, (e.flags & Z3D_RenderPacket::Draw::Indexed) != 0, e.first, e.primitiveCount);
        }
    }
}
