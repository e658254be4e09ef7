// The device's frame operations, its default and system shaders, the quad
// clears and the reset of the cached state.

#include <cstring>

#include "render/device/Device.h"
#include "render/device/VertexDecl.h"
#include "render/device/PacketDrawer.h"
#include "render/device/ShaderData.h"

namespace {

// Looks up the default, clear and depth-copy shaders in the shader cache, draws the full-screen
// quads that clear targets or copy depth, and keeps the device's mirror of bound state in step
// with what was sent. Z3D_InstallDeviceShaderSetup hands the shader system its object operations
// and a setup hook, and that hook fills the shader tables under the device lock. The tables are
// indexed by the number of bound colour targets minus one. The cached setters skip what the mirror
// already names, so code that talks to device_ directly must correct the mirror or send its
// contents again. Presenting ends by emptying the mirror and applying the default state.
constexpr const char* kDefaultEffect = "system\\default.fx";
constexpr const char* kDefaultTechnique = "tech_DefaultShader";
constexpr const char* kSystemEffect = "system\\system.fx";

// Null while no shader system exists, so callers test the result before a lookup.
Z3D_ShaderCache* Cache() {
    Z3D_ShaderSystem* system = Z3D_ShaderSystem::Get();
    return system ? system->Cache() : nullptr;
}

// The union of USE_MRT0 .. USE_MRT(n-1) of the effect.
uint64_t TargetCountMask(uint8_t effect, uint32_t n) {
    static const char* const names[4] = {"USE_MRT0", "USE_MRT1", "USE_MRT2", "USE_MRT3"};
    uint64_t mask = 0;
    // Counts above four stop at the last name. With n = 3 the mask joins USE_MRT0, USE_MRT1 and
    // USE_MRT2.
    for (uint32_t i = 0; i < n && i < 4; ++i) mask |= Z3D_ShaderDefine::Find(effect, names[i]);
    return mask;
}

// Accepts null, because a table slot stays empty when its shader was not found.
void AddUse(Z3D_GpuShader* s) {
    const Z3D_ShaderObjectOps& ops = Z3D_GetShaderObjectOps();
    if (s && ops.addReference) ops.addReference(s);
}

void DropUse(Z3D_GpuShader* s) {
    const Z3D_ShaderObjectOps& ops = Z3D_GetShaderObjectOps();
    if (s && ops.releaseReference) ops.releaseReference(s);
}

// The four refs of a technique, ref n-1 with the defines of n targets.
void SetTargetCountRefs(Z3D_ShaderRef (&refs)[4], const char* effectName, const char* technique) {
    const uint8_t effect = Z3D_FindEffect(effectName);
    const uint8_t tech = Z3D_FindTechnique(effect, technique);
    for (uint32_t n = 1; n <= 4; ++n) {
        const uint64_t mask = TargetCountMask(effect, n);
        // The 64-bit define mask travels as two words, low half first, in the last two of the four
        // mask words. The first two stay zero.
        refs[n - 1].Set(effect, tech, 0, 0, uint32_t(mask), uint32_t(mask >> 32));
    }
}

// Unpacks the lowest byte first: 0xFF000080 gives out[0] = 128/255, about 0.502, zeros in the
// middle and out[3] = 1.0.
void ColourFloats(uint32_t c, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = float((c >> (8 * i)) & 0xFF) / 255.0f;
}

// What the shader data brings to the device once it is loaded.
void SetUpAfterShaderData(bool shaderDataLoaded) {
    Z3D_Device* device = g_Z3DDevice;
    if (device == nullptr) return;
    // Without a created device there is nothing to build the shaders on, so the device is only
    // marked not ready.
    if (!device->Created()) {
        device->SetFullyReady(false);
        return;
    }
    device->Lock();
    bool ok = device->SetupDepthCopyShader();
    // The call stands left of && so that it runs even when an earlier step failed. One failure
    // still leaves ok false to the end.
    ok = device->CreateDefaultShaders() && ok;
    ok = device->CreateClearResources() && ok;
    ok = device->CreateDebugText() && ok;
    // Ready needs both the loaded data and every setup step; the steps run even when the data did
    // not load.
    device->SetFullyReady(shaderDataLoaded && ok);
    device->Unlock();
}

}  // namespace

// ---- shader objects of the cache ----

Z3D_ShaderObjectOps Z3D_DeviceShaderObjectOps() {
    Z3D_ShaderObjectOps ops;
    ops.create = [](bool pixel, const uint8_t* code, uint32_t size) -> Z3D_GpuShader* {
        Z3D_GpuShader* s = pixel ? static_cast<Z3D_GpuShader*>(new Z3D_GpuPixelShader)
                                 : static_cast<Z3D_GpuShader*>(new Z3D_GpuVertexShader);
        if (s->Init(code, size)) return s;
        // These objects are reference counted, so a failed one is given up by dropping its
        // reference, not by a delete.
        s->DropReference();
        return nullptr;
    };
    // Makes the object without calling Init. Until its object member is filled, hasShader answers
    // false for it.
    ops.createEmpty = [](bool pixel) -> Z3D_GpuShader* {
        if (pixel) return new Z3D_GpuPixelShader;
        return new Z3D_GpuVertexShader;
    };
    ops.addReference = [](Z3D_GpuShader* s) { s->AddReference(); };
    ops.releaseReference = [](Z3D_GpuShader* s) { s->DropReference(); };
    ops.hasShader = [](const Z3D_GpuShader* s) { return s->object != nullptr; };
    return ops;
}

// AddUse and DropUse reach the reference counts through the operations set here, and do nothing
// for an operation that is not set.
void Z3D_InstallDeviceShaderSetup() {
    Z3D_SetShaderObjectOps(Z3D_DeviceShaderObjectOps());
    Z3D_SetShaderDataDeviceSetup(&SetUpAfterShaderData);
}

void Z3D_ShaderRef::Set(uint32_t effect, uint32_t technique, uint32_t mask0, uint32_t mask1, uint32_t mask2,
                        uint32_t mask3) {
    Z3D_ShaderCache* cache = Cache();
    Z3D_ShaderPair pair;
    if (cache) pair = cache->FindShaders(Z3D_MakeShaderKey(effect, technique, mask0, mask1, mask2, mask3));
    vertex = static_cast<Z3D_GpuVertexShader*>(pair.vertex);
    pixel = static_cast<Z3D_GpuPixelShader*>(pair.pixel);
    // Resolved records that the lookup was made, not that it found anything: it is set even when
    // there is no cache.
    flags |= Resolved;
}

// ---- default objects ----

bool Z3D_Device::CreateDefaultStates() {
    // Each object is made only if its pointer is still null, so a repeated call fills just the
    // gaps.
    if (!defaultDepthStencil) {
        Z3D_DepthStencilDesc d(true, true);
        d.SetDepthFunc(3);  // less-or-equal
        defaultDepthStencil = states_.GetDepthStencilState(d);
    }
    if (!defaultBlend) defaultBlend = states_.GetBlendState(Z3D_BlendDesc{});
    if (!defaultSampler) defaultSampler = states_.GetSamplerState(Z3D_SamplerDesc{});
    return defaultDepthStencil && defaultBlend && defaultSampler;
}

// The declaration cache is created before the two layouts are finalized. Layouts that already
// exist are not rebuilt; their declaration is fetched again.
bool Z3D_Device::CreateScreenDeclarations() {
    CreateDeclarationCache();
    // Position (two or three floats) and texture coordinate 0 behind it.
    auto build = [](Z3D_VertexDeclBuilder*& layout, uint32_t positionType, uint32_t uvOffset) {
        if (layout) return layout->Declaration();
        layout = new Z3D_VertexDeclBuilder;
        Z3D_VertexElement e;
        e.Set(0, 0, positionType, Z3D_UsagePosition, 0);
        layout->AddElement(e);
        e.Set(0, uvOffset, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0);
        layout->AddElement(e);
        // The texture coordinate is two floats, 8 bytes, and comes last. The strides are therefore
        // 8 + 8 = 16 and 12 + 8 = 20 bytes.
        layout->vertexSize = uint8_t(uvOffset + 8);
        return layout->Finalize();
    };
    fullScreenDeclaration = build(fullScreenLayout, Z3D_DeclFloat2, 8);
    screenQuadDeclaration = build(screenQuadLayout, Z3D_DeclFloat3, 12);
    return fullScreenDeclaration && screenQuadDeclaration;
}

// The declaration pointers are cleared along with the builders they came from, so the next
// CreateScreenDeclarations starts afresh.
void Z3D_Device::ReleaseScreenDeclarations() {
    for (Z3D_VertexDeclBuilder** layout : {&fullScreenLayout, &screenQuadLayout}) {
        delete *layout;
        *layout = nullptr;
    }
    fullScreenDeclaration = screenQuadDeclaration = nullptr;
}

bool Z3D_Device::SetupDepthCopyShader() {
    const uint8_t effect = Z3D_FindEffect(kSystemEffect);
    const uint8_t technique = Z3D_FindTechnique(effect, "tech_ZCopy");
    // The choice is made from the depth format at the time of the call, so a later change of
    // format needs this lookup again. RAWZ depth reads back packed across colour channels and
    // takes its own shader variant.
    const uint64_t pixelMask =
        depthTextureFormat_ == D3DFMT_RAWZ ? Z3D_ShaderDefine::Find(effect, "USE_PACKED_Z") : 0;
    depthCopyRef.Set(effect, technique, 0, 0, uint32_t(pixelMask), uint32_t(pixelMask >> 32));
    return true;
}

// Writes the texture's depth into the bound depth surface by drawing over the whole target with
// colour writes off. The sampler, depth-stencil and colour-write states are put back afterwards,
// but the texture at stage 0 and the copy shaders are not.
void Z3D_Device::CopyDepth(Z3D_GpuTexture* depth) {
    if (!device_) return;
    SetTexture(0, depth);
    SetShaders(depthCopyRef.vertex, depthCopyRef.pixel);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Point sampling keeps each depth value as stored; filtering would blend near and far depths
    // into values that belong to no surface.
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Direct3D 9 writes no depth while the depth test is disabled, so the test stays on and the
    // ALWAYS function lets every pixel through.
    device_->SetRenderState(D3DRS_ZENABLE, TRUE);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device_->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    DrawFullScreenTriangleStrip();
    // The mirror never saw the direct sends above: what it holds goes out again.
    if (Z3D_SamplerState* sampler = samplers_[0].object) ApplySamplerStateFull(0, sampler);
    ApplyDepthStencilStateFull(currentDepthStencil_);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE, colorWrite_ & 0xF);
}

bool Z3D_Device::CreateDefaultShaders() {
    SetTargetCountRefs(defaultRefs, kDefaultEffect, kDefaultTechnique);
    for (uint32_t i = 0; i < 4; ++i) {
        DropUse(defaultVertexSlots[i]);
        DropUse(defaultPixelSlots[i]);
        // The refs only point at the shaders. The slots count a use of their own, which
        // ReleaseDefaultShaders or the next call here drops.
        defaultVertexSlots[i] = defaultRefs[i].vertex;
        defaultPixelSlots[i] = defaultRefs[i].pixel;
        AddUse(defaultVertexSlots[i]);
        AddUse(defaultPixelSlots[i]);
    }
    return true;
}

// Adds the defines for the bound target count to a key. Counts outside 1 to 4 leave it unchanged,
// and only the low 16 bits of the last word are touched.
void Z3D_Device::AddTargetCountDefines(uint8_t effect, Z3D_ShaderKey& key) const {
    const uint32_t n = currentSet_.colorCount;
    if (n == 0 || n > 4) return;
    const uint64_t mask = TargetCountMask(effect, n);
    key.words[2] |= uint32_t(mask);
    key.words[3] |= uint32_t(mask >> 32) & 0xFFFFu;
}

// Replaces vs and ps in place where they are missing, hold no shader or are forced. Both can still
// come out null when the slot could not be filled.
void Z3D_Device::GetDefaultShaders(Z3D_GpuVertexShader*& vs, Z3D_GpuPixelShader*& ps, bool forceVs, bool forcePs) {
    const uint32_t n = currentSet_.colorCount;
    // No targets, or more than four, fall back to the single-target slot; three targets use slot
    // 2.
    const uint32_t slot = n == 0 || n > 4 ? 0 : n - 1;
    // A slot left incomplete by CreateDefaultShaders is looked up again on demand, and both halves
    // are replaced together so that they come from one key.
    if (!defaultVertexSlots[slot] || !defaultPixelSlots[slot]) {
        if (Z3D_ShaderCache* cache = Cache()) {
            const uint8_t effect = Z3D_FindEffect(kDefaultEffect);
            Z3D_ShaderKey key = Z3D_MakeShaderKey(effect, Z3D_FindTechnique(effect, kDefaultTechnique), 0, 0, 0, 0);
            AddTargetCountDefines(effect, key);
            const Z3D_ShaderPair pair = cache->FindShadersForDefaults(key);
            DropUse(defaultVertexSlots[slot]);
            DropUse(defaultPixelSlots[slot]);
            defaultVertexSlots[slot] = static_cast<Z3D_GpuVertexShader*>(pair.vertex);
            defaultPixelSlots[slot] = static_cast<Z3D_GpuPixelShader*>(pair.pixel);
            AddUse(defaultVertexSlots[slot]);
            AddUse(defaultPixelSlots[slot]);
        }
    }
    if (forceVs || !vs || !vs->Shader()) vs = defaultVertexSlots[slot];
    if (forcePs || !ps || !ps->Shader()) ps = defaultPixelSlots[slot];
}

bool Z3D_Device::CreateClearResources() {
    Z3D_BlendDesc blend;
    blend.SetEnabled(false);
    clearBlend = states_.GetBlendState(blend);
    clearDepthStencil = states_.GetDepthStencilState(Z3D_DepthStencilDesc(false, false));
    // The first table serves one colour for the whole clear, the second a colour per target.
    SetTargetCountRefs(clearRefs, kSystemEffect, "tech_ClearColorBuffer");
    SetTargetCountRefs(clearMrtRefs, kSystemEffect, "tech_ClearMRTColorBuffer");
    return true;
}

void Z3D_Device::ReleaseDefaultShaders() {
    for (uint32_t i = 0; i < 4; ++i) {
        DropUse(defaultVertexSlots[i]);
        DropUse(defaultPixelSlots[i]);
        // DropUse skips null, so clearing the slots keeps a second release from dropping the same
        // use twice.
        defaultVertexSlots[i] = nullptr;
        defaultPixelSlots[i] = nullptr;
    }
}

void Z3D_Device::ReleaseBaseResources() {
    // The debug text and the shader system are shared, so only the device that is the global one
    // takes them down.
    if (g_Z3DDevice == this) DestroyDebugText();
    // The slots' uses are dropped before the shader system is destroyed, while the shaders they
    // count are still there.
    ReleaseDefaultShaders();
    for (Z3D_ShaderRef* refs : {clearRefs, clearMrtRefs, defaultRefs})
        for (int i = 0; i < 4; ++i) refs[i] = Z3D_ShaderRef{};
    // The cache's shaders live on this device.
    if (g_Z3DDevice == this) Z3D_ShaderSystem::Destroy();
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    // Unbinds the declaration first, so that the device does not still hold it when its builder is
    // deleted.
    if (device_) device_->SetVertexDeclaration(nullptr);
    ReleaseScreenDeclarations();
    declaration_ = nullptr;
    if (screenQuad) screenQuad->Release();
    screenQuad = nullptr;
    // The state objects belong to the state caches, which free them.
    clearBlend = nullptr;
    clearDepthStencil = nullptr;
    defaultDepthStencil = nullptr;
    defaultBlend = nullptr;
    defaultSampler = nullptr;
    depthCompareSampler = nullptr;
}

// ---- quad clears ----

void Z3D_Device::DrawClearQuad(const Z3D_ShaderRef (&refs)[4], const float* constants, uint32_t count) {
    // The shaders to come back to are the ones bound before the constants.
    const uint32_t n = currentSet_.colorCount;
    IDirect3DVertexShader9* savedVs = vertexShader_;
    IDirect3DPixelShader9* savedPs = pixelShader_;
    // Each constant is four floats, and count is 1 or 4 here. The registers are not restored, so
    // later draws must set their own.
    SetPixelShaderConstants(0, constants, count);
    // The variant must match the bound targets: two targets use refs[1].
    if (n >= 1 && n <= 4) SetShaders(refs[n - 1].vertex, refs[n - 1].pixel);
    Z3D_BlendState* savedBlend = currentBlend_;
    Z3D_DepthStencilState* savedDepth = currentDepthStencil_;
    const uint8_t savedCull = cullMode_;
    if (clearBlend) SetBlendState(clearBlend);
    if (clearDepthStencil) SetDepthStencilState(clearDepthStencil);
    // Code 0 turns culling off, so the winding of the strip cannot make it vanish.
    if (savedCull != 0) SetCullMode(0);
    DrawFullScreenTriangleStrip();
    if (savedVs && savedPs) {
        // These calls bypass the cached path, so the two shader pointers are written by hand
        // below. If either shader was null before, nothing is put back.
        device_->SetVertexShader(savedVs);
        device_->SetPixelShader(savedPs);
        vertexShader_ = savedVs;
        pixelShader_ = savedPs;
    }
    // With no earlier state the clear state stays bound, and currentBlend_ goes on naming it.
    if (savedBlend) SetBlendState(savedBlend);
    if (savedDepth) SetDepthStencilState(savedDepth);
    if (savedCull != 0) SetCullMode(savedCull);
}

void Z3D_Device::ClearWithQuad(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    DrawClearQuad(clearRefs, colour, 1);
}

// All four constants are filled whatever the target count, with c0 standing in for targets that
// are not bound. Two targets give c0, c1, c0, c0.
void Z3D_Device::ClearTargetsWithColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    const uint32_t n = currentSet_.colorCount;
    float constants[16];
    ColourFloats(c0, constants);
    ColourFloats(n >= 2 ? c1 : c0, constants + 4);
    ColourFloats(n >= 3 ? c2 : c0, constants + 8);
    ColourFloats(n >= 4 ? c3 : c0, constants + 12);
    DrawClearQuad(clearMrtRefs, constants, 4);
}

// ---- frame operations ----

void Z3D_Device::PresentFrame() {
    Present();
    ResetStateCache();
    // Beyond the two pointers that ResetStateCache has already cleared, this resets the shader
    // system's own record of recent shaders.
    ForgetShaders();
}

void Z3D_Device::PresentBlackFrame() {
    BeginScene();
    // The main set is bound first so that the clear reaches the back buffer, whatever targets were
    // in use before.
    SetRenderTargets(mainSet_);
    const uint32_t black[4] = {0, 0, 0, 0};
    Clear(0xF, black, 1.0f, 0);
    EndScene();
    PresentFrame();
}

void Z3D_Device::ForgetShaders() {
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    if (Z3D_ShaderSystem* system = Z3D_ShaderSystem::Get()) system->ResetRecentShaders();
}

// Empties the mirror without unbinding anything, then sends the default state. It runs after each
// PresentFrame and after a device reset, so callers must bind their textures, streams and shaders
// again.
void Z3D_Device::ResetStateCache() {
    Slot kept[5];
    for (uint32_t i = 0; i < 5; ++i) kept[i] = slots_[i];
    // Null equals no real state object, so the next one set is sent even if it is the one used
    // last.
    currentBlend_ = nullptr;
    currentDepthStencil_ = nullptr;
    for (uint32_t i = 0; i < PixelStages + VertexStages; ++i) {
        if (Z3D_GpuTexture* t = textures_[i]) {
            // A texture keeps a bit for each stage it is bound to, and the bit must go with the
            // mirror entry. Stage 3 clears bit 3 of pixelStages; the second vertex stage,
            // PixelStages + 1, clears bit 1 of targetState.
            if (i < PixelStages) t->pixelStages &= static_cast<uint16_t>(~(1u << i));
            else t->targetState &= static_cast<uint16_t>(~(1u << (i - PixelStages)));
        }
        textures_[i] = nullptr;
        samplers_[i] = SamplerShadow{};
    }
    for (StreamShadow& s : streams_) s = StreamShadow{};
    declaration_ = nullptr;
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    std::memset(vsStaging_, 0, sizeof(vsStaging_));
    std::memset(psStaging_, 0, sizeof(psStaging_));
    scissor_ = Z3D_Rect16{0, 0, 4096, 4096};
    // The targets stay bound on the device: only their records come back.
    for (uint32_t i = 0; i < 5; ++i) slots_[i] = Slot{kept[i].texture, 0, 0};
    // Comes last, because it fills again the mirror that the lines above emptied.
    ApplyDefaultState();
}

// ---- cached setters ----

void Z3D_Device::SetBlendState(Z3D_BlendState* state) {
    // Compares the pointers, not the contents: a state object altered in place would not be sent
    // again.
    if (state == currentBlend_) return;
    SendBlendState(state);
    currentBlend_ = state;
}

void Z3D_Device::SetBlendStateWithFactor(Z3D_BlendState* state, uint32_t factor) {
    // The same state with another factor still has to go out, so both must match to skip.
    if (state == currentBlend_ && factor == blendFactor_) return;
    SendBlendStateWithFactor(state, factor);
    currentBlend_ = state;
}

void Z3D_Device::SetCullMode(uint8_t code) {
    static const D3DCULL modes[3] = {D3DCULL_NONE, D3DCULL_CCW, D3DCULL_CW};
    // Codes are 0 to 2. Another code, or a missing device, leaves cullMode_ as it was, so it does
    // not record a mode that was never sent.
    if (code > 2 || !device_) return;
    if (code != cullMode_) device_->SetRenderState(D3DRS_CULLMODE, modes[code]);
    cullMode_ = code;
}

void Z3D_Device::SetAlphaTest(bool on) {
    if (!device_ || AlphaTest() == on) return;
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, on ? TRUE : FALSE);
    // Alpha test and wireframe share this byte, so only the one bit changes.
    drawFlags_ = static_cast<uint8_t>(on ? drawFlags_ | AlphaTestBit : drawFlags_ & ~AlphaTestBit);
}

void Z3D_Device::SetWireframe(bool on) {
    if (!device_ || Wireframe() == on) return;
    device_->SetRenderState(D3DRS_FILLMODE, on ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    drawFlags_ = static_cast<uint8_t>(on ? drawFlags_ | WireframeBit : drawFlags_ & ~WireframeBit);
}

void Z3D_Device::DrawIndexed(uint32_t primitive, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                             uint32_t firstIndex, uint32_t primitiveCount) {
    const D3DPRIMITIVETYPE type = Z3D_PrimitiveType(primitive);
    // Direct3D primitive types start at 1, so zero marks a code with no counterpart and the draw
    // is dropped.
    if (!device_ || type == D3DPRIMITIVETYPE(0)) return;
    // The observer runs before the draw and gets the engine's primitive code, not the Direct3D
    // type. Dropped draws and the non-indexed ones of Draw are not reported.
    if (indexedDrawObserver)
        indexedDrawObserver(indexedDrawObserverUser,
                            {primitive, baseVertex, minIndex, vertexCount, firstIndex, primitiveCount});
    device_->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, firstIndex, primitiveCount);
}

void Z3D_Device::Draw(uint32_t primitive, uint32_t firstVertex, uint32_t primitiveCount) {
    const D3DPRIMITIVETYPE type = Z3D_PrimitiveType(primitive);
    if (!device_ || type == D3DPRIMITIVETYPE(0)) return;
    device_->DrawPrimitive(type, firstVertex, primitiveCount);
}

void Z3D_Device::SetRenderTargetSet(const Z3D_RenderTargetSet* set) { SetRenderTargets(set ? *set : mainSet_); }

void Z3D_Device::BindBackBufferWithoutDepth() {
    // Works on a copy, so mainSet_ keeps its depth target for the next time it is bound.
    spareSet_ = mainSet_;
    spareSet_.SetDepthTarget(nullptr);
    SetRenderTargets(spareSet_);
}

void Z3D_Device::BindDefaultSampler(uint32_t stage) {
    // Does nothing for a stage past the pixel stages, before the default sampler exists, or when
    // it is already bound there.
    if (stage < PixelStages && defaultSampler && samplers_[stage].object != defaultSampler)
        SetSamplerState(stage, defaultSampler);
}

void Z3D_Device::BindDepthCompareTexture(uint32_t stage, Z3D_GpuTexture* texture) {
    if (stage >= PixelStages) return;
    // The stage is recorded and the texture bound even when there is no compare sampler; the
    // stage's current sampler then stays.
    depthCompareStage_ = uint8_t(stage);
    SetTexture(stage, texture);
    if (depthCompareSampler && samplers_[stage].object != depthCompareSampler)
        SetSamplerState(stage, depthCompareSampler);
}
