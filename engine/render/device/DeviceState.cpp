// Cached device state: every setter compares with what it last sent.

#include <algorithm>
#include <cstring>

#include "render/device/Device.h"

namespace {

// Render states take a DWORD even when they mean a float. A plain cast would turn 1.0f into 1,
// while copying the bits gives the 0x3F800000 the device expects.
DWORD FloatBits(float f) {
    DWORD bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Green and alpha stay put while the outer colour bytes trade places: 0xFF112233 becomes
// 0xFF332211. Applying it twice gives the input back.
D3DCOLOR SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

}  // namespace

// ---- textures and samplers ----

Z3D_GpuTexture* Z3D_Device::SetTextureDirect(uint32_t stage, Z3D_GpuTexture* texture) {
    // Returns the texture that was on the stage. Null can therefore mean an empty stage as well as
    // a stage out of range.
    if (stage >= PixelStages) return nullptr;
    Z3D_GpuTexture* old = textures_[stage];
    if (old == texture) return old;
    // Each texture carries one bit per pixel stage it is bound to, so one on stages 0 and 3 has
    // 0x9. The old texture loses its bit before the new one gains it.
    if (old) old->pixelStages &= static_cast<uint16_t>(~(1u << stage));
    if (texture) texture->pixelStages |= static_cast<uint16_t>(1u << stage);
    textures_[stage] = texture;
    if (device_) device_->SetTexture(stage, texture ? texture->BaseTexture() : nullptr);
    return old;
}

namespace {

// A render target sampled while bound is replaced, as is a missing texture.
Z3D_GpuTexture* Sampleable(Z3D_GpuTexture* texture, Z3D_GpuTexture* red, Z3D_GpuTexture* white) {
    if (!texture) return red;
    // Without a white texture the red one stands in here too.
    if (texture->targetState & Z3D_GpuTexture::BoundAsTarget) return white ? white : red;
    return texture;
}

}  // namespace

Z3D_GpuTexture* Z3D_Device::SetTexture(uint32_t stage, Z3D_GpuTexture* texture) {
    // A target bound solely at levels above 0 is let through as it is, so its first level can be
    // read while a smaller one is drawn. One bound at level 0 is substituted.
    if (texture && (texture->targetState & Z3D_GpuTexture::BoundAsTarget) && !BoundAtFirstLevel(texture))
        return SetTextureDirect(stage, texture);
    return SetTextureDirect(stage, Sampleable(texture, redTexture, whiteTexture));
}

bool Z3D_Device::BoundAtFirstLevel(const Z3D_GpuTexture* texture) const {
    // The depth slot is searched along with the colour slots.
    for (const Slot& s : slots_)
        if (s.texture == texture && s.level == 0) return true;
    return false;
}

// Binds without checking for a bound target and without skipping a repeat; SetVertexTexture does
// both before it comes here. A null texture becomes the red one.
void Z3D_Device::ForceVertexTexture(uint32_t stage, Z3D_GpuTexture* texture) {
    if (stage >= VertexStages) return;
    if (!texture) texture = redTexture;
    // Vertex stages share the texture array with the pixel stages and start right after them, so
    // vertex stage 2 is entry PixelStages + 2.
    Z3D_GpuTexture*& slot = textures_[PixelStages + stage];
    // Cleared before the new bit is set: when the same texture is bound again, the opposite order
    // would leave it without its bit.
    if (slot) slot->targetState &= static_cast<uint16_t>(~(1u << stage));
    if (texture) texture->targetState |= static_cast<uint16_t>(1u << stage);
    slot = texture;
    if (device_) device_->SetTexture(D3DVERTEXTEXTURESAMPLER0 + stage, texture ? texture->BaseTexture() : nullptr);
}

void Z3D_Device::SetVertexTexture(uint32_t stage, Z3D_GpuTexture* texture) {
    if (stage >= VertexStages) return;
    texture = Sampleable(texture, redTexture, whiteTexture);
    // Compared after substitution, so two missing textures in a row cost one device call.
    if (textures_[PixelStages + stage] == texture) return;
    ForceVertexTexture(stage, texture);
}

void Z3D_Device::UnbindTexture(Z3D_GpuTexture* texture) {
    for (uint32_t i = 0; i < PixelStages; ++i)
        if (textures_[i] == texture) {
            // Passing null puts the red texture on the stage, so a shader that still samples it
            // reads something defined.
            SetTexture(i, nullptr);
            if (defaultSampler && samplers_[i].object != defaultSampler) ApplySamplerStateFull(i, defaultSampler);
        }
    for (uint32_t i = 0; i < VertexStages; ++i)
        if (textures_[PixelStages + i] == texture) ForceVertexTexture(i, nullptr);
    // A default texture going away cannot be substituted by itself.
    for (Z3D_GpuTexture*& t : textures_)
        if (t == texture) t = nullptr;
}

// Takes a set's targets off the sampling stages, as a surface must not be read and drawn to at
// once.
void Z3D_Device::UnbindTargetTextures(const Z3D_RenderTargetSet& set) {
    for (uint32_t i = 0; i < set.colorCount; ++i)
        if (set.colors[i].texture) UnbindTexture(set.colors[i].texture);
    if (set.depth) UnbindTexture(set.depth);
}

// Sends a sampler object's settings, skipping those the shadow says are in place unless full is
// set. Two numbers are needed because Direct3D counts vertex samplers from
// D3DVERTEXTEXTURESAMPLER0 while the shadow array is compact: vertex stage 1 is the device's
// sampler 258 but entry PixelStages + 1.
void Z3D_Device::SendSampler(DWORD sampler, uint32_t index, Z3D_SamplerState* s, bool full) {
    SamplerShadow& sh = samplers_[index];
    sh.object = s;
    // A null sampler is recorded but sends nothing, so the value shadows still describe what the
    // device holds.
    if (!device_ || !s) return;
    auto send = [&](D3DSAMPLERSTATETYPE type, uint32_t value, uint32_t& shadow) {
        if (full || shadow != value) device_->SetSamplerState(sampler, type, value);
        shadow = value;
    };
    // One filter code stands for three device values, so an equal code skips all three at once.
    if (full || sh.filter != s->desc.filter) {
        send(D3DSAMP_MAGFILTER, s->magFilter, sh.mag);
        send(D3DSAMP_MINFILTER, s->minFilter, sh.min);
        send(D3DSAMP_MIPFILTER, s->mipFilter, sh.mip);
        sh.filter = s->desc.filter;
    }
    send(D3DSAMP_MIPMAPLODBIAS, s->mipLodBias, sh.lodBias);
    // Address modes are compared by descriptor code but sent as the translated Direct3D value; the
    // shadow must hold the code, or the comparison would mix the two.
    const uint8_t codes[3] = {s->desc.addressU, s->desc.addressV, s->desc.addressW};
    const D3DTEXTUREADDRESS values[3] = {s->addressU, s->addressV, s->addressW};
    const D3DSAMPLERSTATETYPE types[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
    for (int i = 0; i < 3; ++i)
        if (full || sh.address[i] != codes[i]) {
            device_->SetSamplerState(sampler, types[i], values[i]);
            sh.address[i] = codes[i];
        }
    send(D3DSAMP_MAXANISOTROPY, s->desc.maxAnisotropy, sh.maxAniso);
    send(D3DSAMP_MAXMIPLEVEL, s->desc.maxMipLevel, sh.maxMip);
    send(D3DSAMP_BORDERCOLOR, s->desc.borderColor, sh.border);
}

void Z3D_Device::SetSamplerState(uint32_t stage, Z3D_SamplerState* s) {
    if (stage < PixelStages) SendSampler(stage, stage, s, false);
}
void Z3D_Device::SetVertexSamplerState(uint32_t stage, Z3D_SamplerState* s) {
    if (stage < VertexStages) SendSampler(D3DVERTEXTEXTURESAMPLER0 + stage, PixelStages + stage, s, false);
}
// The full forms resend every value, for when the shadow may not match the device. They still
// refresh it, so the comparing forms work again afterwards.
void Z3D_Device::ApplySamplerStateFull(uint32_t stage, Z3D_SamplerState* s) {
    if (stage < PixelStages) SendSampler(stage, stage, s, true);
}
void Z3D_Device::ApplyVertexSamplerStateFull(uint32_t stage, Z3D_SamplerState* s) {
    if (stage < VertexStages) SendSampler(D3DVERTEXTEXTURESAMPLER0 + stage, PixelStages + stage, s, true);
}

// ---- blend and depth-stencil ----

void Z3D_Device::SendBlendState(Z3D_BlendState* s) {
    if (!s || !device_) return;
    currentBlend_ = s;
    // The low 16 bits of the second word hold four write-mask bits per target: 0x00FF lets targets
    // 0 and 1 write all channels and shuts off 2 and 3.
    uint32_t flags = s->desc.words[0], write = s->desc.words[1] & 0xFFFF;
    if (write != colorWrite_) {
        if ((write & 0xF) != (colorWrite_ & 0xF)) device_->SetRenderState(D3DRS_COLORWRITEENABLE, write & 0xF);
        // A change in any of targets 1 to 3 resends all three masks.
        if ((write & 0xFFF0) != (colorWrite_ & 0xFFF0)) {
            device_->SetRenderState(D3DRS_COLORWRITEENABLE1, (write >> 4) & 0xF);
            device_->SetRenderState(D3DRS_COLORWRITEENABLE2, (write >> 8) & 0xF);
            device_->SetRenderState(D3DRS_COLORWRITEENABLE3, (write >> 12) & 0xF);
        }
        colorWrite_ = write;
    }
    // Cuts a bit field out of the packed word: a shift of 8 and a width of 4 take 6 out of 0x650.
    auto field = [](uint32_t w, uint32_t shift, uint32_t bits) { return (w >> shift) & ((1u << bits) - 1); };
    auto update = [&](uint32_t shift, uint32_t bits, D3DRENDERSTATETYPE state, DWORD value) {
        if (field(flags, shift, bits) == field(blendFlags_, shift, bits)) return;
        device_->SetRenderState(state, value);
        uint32_t mask = ((1u << bits) - 1) << shift;
        // Just this field is replaced in the shadow. Fields that were not sent keep their old bits
        // and go on describing the device.
        blendFlags_ = (blendFlags_ & ~mask) | (flags & mask);
    };
    if ((flags & 1) != (blendFlags_ & 1)) {
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, flags & 1);
        // The low four bits are stored as a group, 0xF for on and 0 for off, though bit 0 alone is
        // compared.
        blendFlags_ = (blendFlags_ & ~0xFu) | ((flags & 1) ? 0xF : 0);
    }
    // With blending off the factors have no effect and are not sent. Their shadow bits stay as
    // they were, so the next enabled state is compared with the values really on the device.
    if (!(flags & 1)) return;
    update(4, 4, D3DRS_SRCBLEND, s->source);
    update(8, 4, D3DRS_DESTBLEND, s->destination);
    update(20, 3, D3DRS_BLENDOP, s->operation);
    update(30, 1, D3DRS_SEPARATEALPHABLENDENABLE, (flags >> 30) & 1);
    // The alpha factors are held back in the same way while separate alpha blending is off.
    if (!((flags >> 30) & 1)) return;
    update(12, 4, D3DRS_SRCBLENDALPHA, s->alphaSource);
    update(16, 4, D3DRS_DESTBLENDALPHA, s->alphaDestination);
    update(23, 3, D3DRS_BLENDOPALPHA, s->alphaOperation);
}

void Z3D_Device::SendBlendStateWithFactor(Z3D_BlendState* s, uint32_t factor) {
    SendBlendState(s);
    if (!s || !device_) return;
    uint32_t f = s->desc.words[0];
    // The constant factor matters when the source or destination colour code is 10. A first word
    // of 0xA1, blending on with source code 10, gets the factor sent; 0x61 does not, and
    // blendFactor_ is then left alone.
    bool usesFactor = ((f >> 4) & 0xF) == 10 || ((f >> 8) & 0xF) == 10;
    if ((f & 1) && usesFactor && factor != blendFactor_) {
        device_->SetRenderState(D3DRS_BLENDFACTOR, factor);
        blendFactor_ = factor;
    }
}

// Sends the whole blend state without comparing, then rewrites the shadows so that SendBlendState
// can go back to sending differences.
void Z3D_Device::ApplyBlendStateFull(Z3D_BlendState* s, uint32_t factor) {
    if (!s || !device_) return;
    uint32_t write = s->desc.words[1] & 0xFFFF;
    device_->SetRenderState(D3DRS_COLORWRITEENABLE, write & 0xF);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE1, (write >> 4) & 0xF);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE2, (write >> 8) & 0xF);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE3, (write >> 12) & 0xF);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, s->desc.words[0] & 1);
    device_->SetRenderState(D3DRS_SRCBLEND, s->source);
    device_->SetRenderState(D3DRS_DESTBLEND, s->destination);
    device_->SetRenderState(D3DRS_BLENDOP, s->operation);
    device_->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, (s->desc.words[0] >> 30) & 1);
    device_->SetRenderState(D3DRS_SRCBLENDALPHA, s->alphaSource);
    device_->SetRenderState(D3DRS_DESTBLENDALPHA, s->alphaDestination);
    device_->SetRenderState(D3DRS_BLENDOPALPHA, s->alphaOperation);
    device_->SetRenderState(D3DRS_BLENDFACTOR, factor);
    colorWrite_ = write;
    // Keeps the low four bits in the all-or-nothing form that SendBlendState uses.
    blendFlags_ = s->desc.words[0] | ((s->desc.words[0] & 1) ? 0xF : 0);
    blendFactor_ = factor;
    currentBlend_ = s;
}

void Z3D_Device::SetDepthStencilState(Z3D_DepthStencilState* s) {
    // Objects are compared by pointer, so one altered in place while current would not be sent
    // again.
    if (!s || !device_ || s == currentDepthStencil_) return;
    currentDepthStencil_ = s;
    const Z3D_DepthStencilDesc& d = s->desc;
    uint32_t w = d.word0;
    dsFlags_ = (dsFlags_ & ~1u) | (w & 1);
    // Compares one field of the packed word under its mask and, after sending, copies only that
    // field into the shadow. With mask 0xF000, a word of 0x4006 against a shadow of 0x3006 sends
    // the depth function and leaves the other bits alone.
    auto update = [&](uint32_t mask, D3DRENDERSTATETYPE state, DWORD value) {
        if ((w & mask) == (dsFlags_ & mask)) return;
        device_->SetRenderState(state, value);
        dsFlags_ = (dsFlags_ & ~mask) | (w & mask);
    };
    update(0xF000, D3DRS_ZFUNC, s->depthFunc);
    update(0x2, D3DRS_ZWRITEENABLE, (w >> 1) & 1);
    update(0x4, D3DRS_STENCILENABLE, (w >> 2) & 1);
    // The stencil settings are skipped while stencil is off; their shadows stay unchanged, so they
    // are compared properly once it comes on.
    if (!(w & 4)) return;
    // The assignment inside the call updates the shadow in the same step as the device.
    if (d.reference != stencilRef_) device_->SetRenderState(D3DRS_STENCILREF, stencilRef_ = d.reference);
    if (d.readMask != stencilRead_) device_->SetRenderState(D3DRS_STENCILMASK, stencilRead_ = d.readMask);
    if (d.writeMask != stencilWrite_) device_->SetRenderState(D3DRS_STENCILWRITEMASK, stencilWrite_ = d.writeMask);
    if (d.stencilFunc != stencilFunc_) {
        device_->SetRenderState(D3DRS_STENCILFUNC, s->stencilFunc);
        stencilFunc_ = d.stencilFunc;
    }
    update(0xF0000, D3DRS_STENCILPASS, s->pass);
    update(0xF00000, D3DRS_STENCILFAIL, s->fail);
    update(0xFF000000, D3DRS_STENCILZFAIL, s->depthFail);
    update(0x8, D3DRS_TWOSIDEDSTENCILMODE, (w >> 3) & 1);
    // The counter-clockwise settings count only in two-sided mode, so they wait until a state
    // turns it on.
    if (!(w & 8)) return;
    const uint8_t codes[4] = {d.ccwFunc, d.ccwPass, d.ccwFail, d.ccwDepthFail};
    const D3DRENDERSTATETYPE states[4] = {D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILPASS, D3DRS_CCW_STENCILFAIL,
                                          D3DRS_CCW_STENCILZFAIL};
    const DWORD values[4] = {s->ccwFunc, s->ccwPass, s->ccwFail, s->ccwDepthFail};
    for (int i = 0; i < 4; ++i)
        if (codes[i] != ccwCodes_[i]) {
            device_->SetRenderState(states[i], values[i]);
            ccwCodes_[i] = codes[i];
        }
}

void Z3D_Device::ApplyDepthStencilStateFull(Z3D_DepthStencilState* s) {
    if (!s || !device_) return;
    const Z3D_DepthStencilDesc& d = s->desc;
    uint32_t w = d.word0;
    device_->SetRenderState(D3DRS_ZWRITEENABLE, (w >> 1) & 1);
    device_->SetRenderState(D3DRS_ZENABLE, w & 1);
    device_->SetRenderState(D3DRS_ZFUNC, s->depthFunc);
    device_->SetRenderState(D3DRS_STENCILENABLE, (w >> 2) & 1);
    device_->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, (w >> 3) & 1);
    device_->SetRenderState(D3DRS_STENCILFUNC, s->stencilFunc);
    device_->SetRenderState(D3DRS_STENCILPASS, s->pass);
    device_->SetRenderState(D3DRS_STENCILFAIL, s->fail);
    device_->SetRenderState(D3DRS_STENCILZFAIL, s->depthFail);
    device_->SetRenderState(D3DRS_STENCILMASK, d.readMask);
    device_->SetRenderState(D3DRS_STENCILWRITEMASK, d.writeMask);
    device_->SetRenderState(D3DRS_CCW_STENCILFUNC, s->ccwFunc);
    device_->SetRenderState(D3DRS_CCW_STENCILPASS, s->ccwPass);
    device_->SetRenderState(D3DRS_CCW_STENCILFAIL, s->ccwFail);
    device_->SetRenderState(D3DRS_CCW_STENCILZFAIL, s->ccwDepthFail);
    device_->SetRenderState(D3DRS_STENCILREF, d.reference);
    // From here on each shadow is brought in line with the calls above. One left out would make
    // SetDepthStencilState skip a needed change or repeat a needless one.
    dsFlags_ = w;
    stencilRef_ = d.reference;
    stencilRead_ = d.readMask;
    stencilWrite_ = d.writeMask;
    stencilFunc_ = d.stencilFunc;
    ccwCodes_[0] = d.ccwFunc;
    ccwCodes_[1] = d.ccwPass;
    ccwCodes_[2] = d.ccwFail;
    ccwCodes_[3] = d.ccwDepthFail;
    currentDepthStencil_ = s;
}

// ---- streams and constants ----

void Z3D_Device::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t stride, uint32_t offset) {
    if (stream >= Streams || !device_) return;
    // An unbound stream has one form, with zero stride and offset, so repeated unbinds compare
    // equal whatever numbers the caller passes.
    if (!buffer) stride = offset = 0;
    StreamShadow& s = streams_[stream];
    if (s.buffer == buffer && s.stride == stride && s.offset == offset) return;
    s = {buffer, stride, offset};
    // Direct3D takes the offset before the stride, the reverse of this method's own order.
    device_->SetStreamSource(stream, buffer, offset, stride);
}

// Shared by the float and integer uploads; N is the number of four-component registers in the
// shadow, deduced from the array passed in.
template <typename T, uint32_t N>
void Z3D_Device::SendConstants(T (&shadow)[N][4], uint32_t start, const T* data, uint32_t count, bool pixel, bool ints) {
    if (!device_ || !data || start >= N) return;
    // Registers past the end are dropped. The start check above keeps N - start from wrapping
    // round.
    count = std::min(count, N - start);
    // Chunks of eight registers: from the first one that differs, the rest of
    // the chunk goes in one call.
    for (uint32_t chunk = 0; chunk < count; chunk += 8) {
        uint32_t n = std::min(8u, count - chunk);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t reg = start + chunk + i;
            const T* src = data + static_cast<size_t>(chunk + i) * 4;
            // Compared as bytes, so -0 and +0 count as different, and a NaN pattern matches only
            // the same pattern. The filled shadows that force a resend depend on this.
            if (std::memcmp(shadow[reg], src, sizeof(T) * 4) == 0) continue;
            // With start 10 and count 20 the chunks begin at registers 10, 18 and 26. If register
            // 12 is the first to differ in the first chunk, i is 2, and the six registers 12 to 17
            // are copied and sent together.
            uint32_t rest = n - i;
            std::memcpy(shadow[reg], src, sizeof(T) * 4 * rest);
            if (ints) {
                device_->SetVertexShaderConstantI(reg, reinterpret_cast<const int*>(src), rest);
            } else if (pixel) {
                device_->SetPixelShaderConstantF(reg, reinterpret_cast<const float*>(src), rest);
            } else {
                device_->SetVertexShaderConstantF(reg, reinterpret_cast<const float*>(src), rest);
                // Overwritten by each chunk that is sent, so after a long upload these describe
                // the last piece and not the whole range.
                lastVertexStart_ = reg;
                lastVertexCount_ = rest;
            }
            // The rest of the chunk has just gone out, so the search goes on with the next chunk.
            break;
        }
    }
}

void Z3D_Device::SetVertexShaderConstants(uint32_t start, const float* data, uint32_t count) {
    SendConstants(vsFloat_, start, data, count, false, false);
}
// Neither reads nor updates the shadow, which may then disagree with the device. Call
// ForgetVertexShaderConstants on the same range before relying on the cached setter there.
void Z3D_Device::SetVertexShaderConstantsUncached(uint32_t start, const float* data, uint32_t count) {
    if (!device_ || !data || start >= 256 || count == 0) return;
    device_->SetVertexShaderConstantF(start, data, std::min(count, 256 - start));
}
void Z3D_Device::ForgetVertexShaderConstants(uint32_t start, uint32_t count) {
    if (start >= 256) return;
    // All-ones bytes form a NaN that ordinary constants do not match, so the next cached upload of
    // these registers is sent.
    std::memset(vsFloat_[start], 0xFF, sizeof(vsFloat_[0]) * std::min(count, 256 - start));
}
void Z3D_Device::SetPixelShaderConstants(uint32_t start, const float* data, uint32_t count) {
    SendConstants(psFloat_, start, data, count, true, false);
}
void Z3D_Device::SetVertexShaderConstantsI(uint32_t start, const int* data, uint32_t count) {
    SendConstants(vsInt_, start, data, count, false, true);
}

// Works like SendConstants, but with one BOOL per register and 16 registers in all. Given all 16,
// a change at register 5 alone sends 5, 6 and 7, and the second chunk sends nothing.
void Z3D_Device::SendBools(BOOL (&shadow)[16], uint32_t start, const BOOL* data, uint32_t count, bool pixel) {
    if (!device_ || !data || start >= 16) return;
    count = std::min(count, 16 - start);
    for (uint32_t chunk = 0; chunk < count; chunk += 8) {
        uint32_t n = std::min(8u, count - chunk);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t reg = start + chunk + i;
            if (shadow[reg] == data[chunk + i]) continue;
            std::memcpy(shadow + reg, data + chunk + i, sizeof(BOOL) * (n - i));
            if (pixel) device_->SetPixelShaderConstantB(reg, data + chunk + i, n - i);
            else device_->SetVertexShaderConstantB(reg, data + chunk + i, n - i);
            break;
        }
    }
}

void Z3D_Device::SetVertexShaderConstantsB(uint32_t start, const BOOL* data, uint32_t count) {
    SendBools(vsBool_, start, data, count, false);
}
void Z3D_Device::SetPixelShaderConstantsB(uint32_t start, const BOOL* data, uint32_t count) {
    SendBools(psBool_, start, data, count, true);
}

// ---- clip planes, scissor, viewport ----

void Z3D_Device::SetClipPlane(uint32_t index, const float plane[4]) {
    if (index >= 6 || !device_) return;
    bool same = true;
    // A NaN in either plane makes the difference unequal to zero, so such a plane is sent each
    // time.
    for (int i = 0; i < 4; ++i) same &= clipPlanes_[index][i] - plane[i] == 0.0f;  // +0 and -0 compare equal
    if (same) return;
    std::memcpy(clipPlanes_[index], plane, sizeof(clipPlanes_[index]));
    device_->SetClipPlane(index, plane);
}

void Z3D_Device::SetClipPlaneEnable(uint32_t mask) {
    if (!device_ || mask == clipPlaneMask_) return;
    clipPlaneMask_ = mask;
    device_->SetRenderState(D3DRS_CLIPPLANEENABLE, mask);
}

void Z3D_Device::SetScissor(bool enable, const Z3D_Rect16& rect) {
    if (!device_) return;
    if (enable != scissorOn_) {
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, enable);
        scissorOn_ = enable;
    }
    // While the test is off the rectangle is neither sent nor stored, and GetScissor reports
    // false.
    if (!enable) return;
    // Direct3D wants edges, not sizes: x 10 with width 100 gives a right edge of 110, which is
    // itself outside.
    RECT r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    // Sent without comparing, because setting target 0 resets the device's rectangle behind the
    // shadow's back.
    device_->SetScissorRect(&r);
    scissor_ = rect;
}

bool Z3D_Device::GetScissor(Z3D_Rect16& rect) const {
    if (!scissorOn_) return false;
    rect = scissor_;
    return true;
}

void Z3D_Device::SetViewport(const Z3D_Viewport16& v) {
    if (!device_) return;
    // Also sent each time, for the same reason: a new target 0 resets the viewport on the device.
    D3DVIEWPORT9 vp{v.x, v.y, v.width, v.height, v.minZ, v.maxZ};
    device_->SetViewport(&vp);
    viewport_ = v;
}

// ---- render targets ----

bool Z3D_Device::SetRenderTargetSlot(uint32_t slot, Z3D_GpuTexture* texture, uint16_t level, uint8_t face) {
    // The depth target is kept in entry 4, after the four colour slots.
    uint32_t index = slot == DepthSlot ? 4 : slot;
    if (index > 4 || !device_) return false;
    Slot& s = slots_[index];
    if (texture) {
        // A repeat is skipped only while the texture itself still says it is bound; the slot
        // record alone is not enough.
        if (s.texture == texture && (texture->targetState & Z3D_GpuTexture::BoundAsTarget) && s.level == level &&
            s.face == face)
            return true;
        // The new texture is bound before the old one is told it is out, so a failure leaves the
        // slot record as it was.
        if (!texture->BindAsTarget(slot, level, face, 0)) return false;
        if (s.texture && s.texture != texture) s.texture->TargetUnbound();
        s = {texture, level, face};
        return true;
    }
    // Direct3D 9 does not accept a null target 0. The request counts as done, and the old target
    // and its record stay until another replaces them.
    if (slot == 0) return true;
    if (s.texture) s.texture->TargetUnbound();
    s = Slot{};
    if (slot == DepthSlot) device_->SetDepthStencilSurface(nullptr);
    else device_->SetRenderTarget(slot, nullptr);
    return true;
}

// Removes every record of a texture as a target. It has to run before the texture goes away, or a
// slot or stored set would keep a dangling pointer.
void Z3D_Device::ForgetTarget(Z3D_GpuTexture* texture) {
    if (!texture) return;
    for (uint32_t i = 0; i < 5; ++i) {
        if (slots_[i].texture != texture) continue;
        slots_[i] = Slot{};
        // Target 0 cannot be unset on the device: the next set replaces it.
        if (!device_ || i == 0) continue;
        if (i == 4) device_->SetDepthStencilSurface(nullptr);
        else device_->SetRenderTarget(i, nullptr);
    }
    // The stored sets are cleaned as well, since Clear copies the current one and binds it again.
    // The colour count is left alone, so a set may have null entries within its count.
    for (Z3D_RenderTargetSet* set : {&currentSet_, &spareSet_}) {
        if (set->depth == texture) set->depth = nullptr;
        for (auto& c : set->colors)
            if (c.texture == texture) c.texture = nullptr;
    }
}

void Z3D_Device::SetRenderTargets(const Z3D_RenderTargetSet& set) {
    bool depthOk = SetRenderTargetSlot(DepthSlot, set.depth, 0, 0);
    // Extra targets of the set before are dropped before the new target 0 goes in, so it is not
    // bound beside leftovers of another size.
    for (uint32_t i = 1; i < 4; ++i)
        if (slots_[i].texture) SetRenderTargetSlot(i, nullptr, 0, 0);
    // If the depth target cannot be bound, the colour targets are left as they are.
    if (depthOk)
        for (uint32_t i = 0; i < set.colorCount && i < 4; ++i) {
            const auto& c = set.colors[i];
            // A plain texture has one face. Forcing 0 keeps a stray face number from defeating the
            // repeat check in SetRenderTargetSlot.
            uint8_t face = c.texture && c.texture->kind == Z3D_GpuResource::KindTexture ? 0 : c.face;
            SetRenderTargetSlot(i, c.texture, c.level, face);
        }
    if (set.flags & Z3D_RenderTargetSet::HasViewport) {
        SetViewport(set.viewport);
    } else {
        // Drawn whole, as a target change resets the viewport: a target
        // bound again unchanged would keep the viewport of the set before.
        const uint32_t level = set.colorCount && set.colors[0].texture ? set.colors[0].level : 0;
        // A 1024 by 512 target drawn at level 3 gets a 128 by 64 viewport. A side of 4 shifts down
        // to 0 there and is raised to 1 below.
        const uint32_t w = set.GetWidth() >> level, h = set.GetHeight() >> level;
        if (set.GetWidth() && set.GetHeight())
            SetViewport(Z3D_Viewport16{0, 0, uint16_t(std::max(w, 1u)), uint16_t(std::max(h, 1u)), 0.0f, 1.0f});
    }
    // Comes after the targets are bound, as binding target 0 would undo the rectangle.
    SetScissor((set.flags & Z3D_RenderTargetSet::HasScissor) != 0, set.scissor);
    // Direct3D 9 puts a pixel's centre on a texel's corner and quads are
    // moved by half a texel to meet it; this device rasterises by GL's
    // rule, where pixel and texel centres meet already.
    halfTexel_[0] = halfTexel_[1] = 0.0f;
    // The caller may pass currentSet_ itself, which needs no copy.
    if (&set != &currentSet_) currentSet_ = set;
    // Done last, when the new targets are in place: any still on a sampling stage is replaced
    // there.
    UnbindTargetTextures(set);
}

void Z3D_Device::Clear(uint32_t flags, const uint32_t colors[4], float depth, uint32_t stencil) {
    if (!device_) return;
    DWORD d3dFlags = 0;
    D3DCOLOR first = SwapRedBlue(colors[0]);
    // A copy is needed because each SetRenderTargets call below overwrites currentSet_.
    Z3D_RenderTargetSet saved = currentSet_;
    bool restore = false;
    if (flags & 0xF) {
        // Direct3D clears every bound colour target with one colour. With at most one target and
        // all four bits set that is what is wanted, and no rebinding is needed.
        if (currentSet_.colorCount <= 1 && (flags & 0xF) == 0xF) {
            d3dFlags |= D3DCLEAR_TARGET;
        } else {
            // Only the selected targets that exist, with the current depth target.
            Z3D_RenderTargetSet temp{};
            temp.depth = currentSet_.depth;
            // The viewport and scissor come along because they limit the area that Clear touches.
            temp.flags = currentSet_.flags;
            temp.viewport = currentSet_.viewport;
            temp.scissor = currentSet_.scissor;
            uint32_t selected[4], count = 0;
            for (uint32_t i = 0; i < 4; ++i)
                if ((flags & (1u << i)) && i < currentSet_.colorCount && currentSet_.colors[i].texture) {
                    const auto& c = currentSet_.colors[i];
                    temp.SetColorTarget(count, c.texture, c.level, c.face);
                    // Maps the packed position back to the original slot: with flags 0x5 and
                    // targets 0 to 2 bound, the temporary set holds two targets and selected is
                    // {0, 2}, so colours[2] still goes to target 2.
                    selected[count++] = i;
                }
            bool same = true;
            for (uint32_t k = 1; k < count; ++k) same &= colors[selected[k]] == colors[selected[0]];
            if (same) {
                SetRenderTargets(temp);
                first = SwapRedBlue(count ? colors[selected[0]] : colors[0]);
                d3dFlags |= D3DCLEAR_TARGET;
            } else {
                // Each target its own colour: one target at a time.
                for (uint32_t k = 0; k < count; ++k) {
                    // Starts from the temporary set to keep its depth, viewport and scissor, then
                    // is emptied of colours and given one target.
                    Z3D_RenderTargetSet one = temp;
                    one.colorCount = 0;
                    for (auto& c : one.colors) c = {nullptr, 0, 0};
                    one.SetColorTarget(0, temp.colors[k].texture, temp.colors[k].level, temp.colors[k].face);
                    SetRenderTargets(one);
                    device_->Clear(0, nullptr, D3DCLEAR_TARGET, SwapRedBlue(colors[selected[k]]), depth, stencil);
                }
                // The colours are done by now. The selected set is bound again for the depth and
                // stencil clear below, which runs without the target flag.
                SetRenderTargets(temp);
            }
            restore = true;
        }
    }
    if (flags & 0x10) d3dFlags |= D3DCLEAR_ZBUFFER;
    // Stencil is dropped unless the depth target has format code 8 or 13, because Direct3D fails
    // the whole clear when stencil is asked for and the surface has none.
    if ((flags & 0x20) && currentSet_.depth &&
        (currentSet_.depth->FormatCode() == 8 || currentSet_.depth->FormatCode() == 13))
        d3dFlags |= D3DCLEAR_STENCIL;
    if (d3dFlags) device_->Clear(0, nullptr, d3dFlags, first, depth, stencil);
    // Puts back the caller's targets along with their viewport and scissor.
    if (restore) SetRenderTargets(saved);
}

// ---- instancing ----

void Z3D_Device::BeginInstancing() {
    if (!device_) return;
    // Per-instance data sits in this stream, and the streams below it hold the geometry that is
    // repeated.
    uint32_t s = instancing.stream;
    SetStreamSource(s, instancing.buffer, instancing.stride, instancing.offset);
    device_->SetStreamSourceFreq(s, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    // With the instance stream at 2 and a count of 50, streams 0 and 1 are each run through 50
    // times while stream 2 moves on by one element per instance.
    for (uint32_t i = 0; i < s; ++i) device_->SetStreamSourceFreq(i, D3DSTREAMSOURCE_INDEXEDDATA | instancing.count);
}

void Z3D_Device::EndInstancing() {
    // A count of zero means instancing is off, so calling this before ordinary draws costs
    // nothing.
    if (!device_ || instancing.count == 0) return;
    // Stream frequencies stay on the device until changed, and a later plain draw would still be
    // instanced. The stream number must be the one BeginInstancing used.
    for (uint32_t i = 0; i <= instancing.stream && i < Streams; ++i) device_->SetStreamSourceFreq(i, 1);
    instancing.count = 0;
}

void Z3D_Device::ResetStreamFrequencies(uint32_t stream) {
    if (!device_) return;
    // Resets the streams above the given one and leaves the count alone, so instancing still
    // counts as active.
    for (uint32_t i = stream + 1; i <= instancing.stream && i < Streams; ++i) device_->SetStreamSourceFreq(i, 1);
}

// ---- the default state ----

void Z3D_Device::ApplyDefaultState() {
    // Brings the device and the shadows to one known state. Most calls go straight to the device,
    // since a comparing setter could skip a value that the shadow wrongly shows as set.
    if (!device_) return;
    IDirect3DDevice9* d = device_;
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    cullMode_ = 1;
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_DEPTHBIAS, 0);
    d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    drawFlags_ = 0;
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    // Matches the test switched on above, so the next SetScissor with enable false really turns it
    // off.
    scissorOn_ = true;
    clipPlaneMask_ = 0;
    if (defaultDepthStencil) ApplyDepthStencilStateFull(defaultDepthStencil);
    for (uint32_t i = 0; i < PixelStages; ++i) {
        if (defaultSampler) ApplySamplerStateFull(i, defaultSampler);
        SetTextureDirect(i, whiteTexture ? whiteTexture : redTexture);
    }
    for (uint32_t i = 0; i < VertexStages; ++i) {
        if (defaultSampler) ApplyVertexSamplerStateFull(i, defaultSampler);
        ForceVertexTexture(i, whiteTexture ? whiteTexture : redTexture);
    }
    for (uint32_t i = 0; i < Streams; ++i) {
        // Called on the device directly: SetStreamSource would skip a stream whose shadow is
        // already empty.
        d->SetStreamSource(i, nullptr, 0, 0);
        streams_[i] = StreamShadow{};
    }
    d->SetIndices(nullptr);
    indices_ = nullptr;
    // -9999 so that the next depth-bias call is always sent, 0 included.
    depthBias_ = slopeBias_ = FloatBits(-9999.0f);
    d->SetVertexDeclaration(fullScreenDeclaration);
    declaration_ = fullScreenDeclaration;
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    // Filled so that the next upload of any register is sent.
    std::memset(vsFloat_, 0xCA, sizeof(vsFloat_));
    std::memset(psFloat_, 0xCA, sizeof(psFloat_));
    std::memset(vsInt_, 0xCA, sizeof(vsInt_));
    std::memset(vsBool_, 0xCA, sizeof(vsBool_));
    std::memset(psBool_, 0xCA, sizeof(psBool_));
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    d->SetRenderState(D3DRS_FOGCOLOR, 0);
    d->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
    d->SetRenderState(D3DRS_FOGEND, FloatBits(1.0f));
    d->SetRenderState(D3DRS_FOGDENSITY, FloatBits(1.0f));
    d->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.0f));
    if (defaultBlend) ApplyBlendStateFull(defaultBlend, 0xFFFFFFFF);
}

// ---- shaders and the screen quads ----

void Z3D_Device::SetShaders(Z3D_GpuVertexShader* vs, Z3D_GpuPixelShader* ps) {
    if (!device_) return;
    // If either shader or its device object is missing, GetDefaultShaders gets to fill in the pair
    // first. Whatever is still null after that is bound as null.
    if (!vs || !vs->Shader() || !ps || !ps->Shader()) GetDefaultShaders(vs, ps, true, true);
    IDirect3DVertexShader9* v = vs ? vs->Shader() : nullptr;
    IDirect3DPixelShader9* p = ps ? ps->Shader() : nullptr;
    if (v != vertexShader_) {
        device_->SetVertexShader(v);
        vertexShader_ = v;
    }
    if (p != pixelShader_) {
        device_->SetPixelShader(p);
        pixelShader_ = p;
    }
}

void Z3D_Device::SetDeclaration(IDirect3DVertexDeclaration9* declaration) {
    if (!device_ || declaration == declaration_) return;
    device_->SetVertexDeclaration(declaration);
    declaration_ = declaration;
}

void Z3D_Device::SetDeclarationWithFormat(IDirect3DVertexDeclaration9* declaration, uint32_t format) {
    SetDeclaration(declaration);
    // Recorded even when the declaration is unchanged and nothing is sent.
    declarationFormat_ = format;
}

void Z3D_Device::SetIndices(IDirect3DIndexBuffer9* indices) {
    if (!device_ || indices == indices_) return;
    device_->SetIndices(indices);
    indices_ = indices;
}

// Call before a vertex buffer is released. If its address stayed in the shadow, a new buffer
// created at the same address would compare equal and not be bound.
void Z3D_Device::ForgetBuffer(IDirect3DVertexBuffer9* buffer) {
    if (!buffer) return;
    for (uint32_t i = 0; i < Streams; ++i)
        if (streams_[i].buffer == buffer) {
            if (device_) device_->SetStreamSource(i, nullptr, 0, 0);
            streams_[i] = {};
        }
    if (instancing.buffer == buffer) instancing.buffer = nullptr;
}

// The same for index buffers, which have a single binding to check.
void Z3D_Device::ForgetBuffer(IDirect3DIndexBuffer9* buffer) {
    if (!buffer || indices_ != buffer) return;
    if (device_) device_->SetIndices(nullptr);
    indices_ = nullptr;
}

void Z3D_Device::SetDepthBias(float bias, float slopeBias) {
    if (!device_) return;
    // Both values are compared and sent as bit patterns, the form in which ApplyDefaultState
    // stores its impossible start value.
    const uint32_t b = FloatBits(bias), s = FloatBits(slopeBias);
    if (b != depthBias_) device_->SetRenderState(D3DRS_DEPTHBIAS, b);
    if (s != slopeBias_) device_->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, s);
    depthBias_ = b;
    slopeBias_ = s;
}

void Z3D_Device::DrawBoundQuad() {
    // Two triangles from the four vertices already in stream 0; shaders, declaration and constants
    // must be set beforehand.
    if (device_) device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

void Z3D_Device::DrawFullScreenTriangleStrip() {
    if (!device_) return;
    // Frequencies left over from instancing would otherwise apply to this draw as well.
    EndInstancing();
    SetDeclaration(fullScreenDeclaration);
    // Each vertex is x, y, u, v, which makes 16 bytes. The bottom left corner (-1, -1) takes v =
    // 1, because clip space points up and texture space points down.
    static const float strip[16] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, 16);
    // A draw from user memory leaves stream 0 and the indices unset.
    streams_[0] = StreamShadow{};
    indices_ = nullptr;
}

void Z3D_Device::DrawUserTriangles(IDirect3DVertexDeclaration9* declaration, const void* vertices,
                                   uint32_t vertexCount, uint32_t stride, const uint16_t* indices,
                                   uint32_t triangleCount) {
    if (!device_ || !declaration || !vertices || !indices || vertexCount == 0 || triangleCount == 0) return;
    EndInstancing();
    SetDeclaration(declaration);
    device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertexCount, triangleCount, indices, D3DFMT_INDEX16,
                                    vertices, stride);
    // As with the strip, drawing from user memory unsets stream 0 and the indices on the device,
    // and the shadows must say so.
    streams_[0] = StreamShadow{};
    indices_ = nullptr;
}

// Prepares stream 0 for the quad draws, which place these same vertices through shader constants
// instead of new vertex data.
void Z3D_Device::BindScreenQuad() {
    SetDeclaration(screenQuadDeclaration);
    SetStreamSource(0, screenQuad, 20, 0);
    EndInstancing();
}

void Z3D_Device::DrawQuadRect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                              float depth) {
    if (!device_) return;
    // Holds sizes followed by origins, first for the texture and then for the position. With u0 =
    // 0.25 and u1 = 0.75 the size is 0.5 and the origin 0.25, so size times 1 plus origin gives
    // 0.75 at the far edge.
    const float c[12] = {u1 - u0, v1 - v0, u0, v0, x1 - x0, y1 - y0, x0 - halfTexel_[0], y0 - halfTexel_[1],
                         depth, 1, 0, 0};
    std::memcpy(quadConstants_, c, sizeof(c));
    RestoreQuadConstants();
    DrawBoundQuad();
}

// Sends the last DrawQuadRect's constants again, for use after something else has written to those
// registers.
void Z3D_Device::RestoreQuadConstants() {
    if (!device_) return;
    device_->SetVertexShaderConstantF(quadConstantRegister, quadConstants_, 3);
    // The call above went round the cache, so the shadow is updated by hand. The check keeps the
    // three registers within the 256 it holds.
    if (quadConstantRegister + 3 <= 256) std::memcpy(vsFloat_[quadConstantRegister], quadConstants_, sizeof(quadConstants_));
}

void Z3D_Device::SetShaderKey(uint8_t effect, uint8_t technique, uint64_t vertexMask, uint64_t pixelMask) {
    Z3D_ShaderRef ref;
    // Each 64-bit mask is passed as its low half and then its high half: 0x100000002 becomes 2 and
    // 1.
    ref.Set(effect, technique, uint32_t(vertexMask), uint32_t(vertexMask >> 32), uint32_t(pixelMask),
            uint32_t(pixelMask >> 32));
    SetShaders(ref.vertex, ref.pixel);
}

// The same key and binding: both end in the vertex/pixel pair form of SetShaders.
void Z3D_Device::SetShaderKeyPair(uint8_t effect, uint8_t technique, uint64_t vertexMask, uint64_t pixelMask) {
    SetShaderKey(effect, technique, vertexMask, pixelMask);
}

void Z3D_Device::DrawScreenQuad() {
    if (!device_) return;
    // This upload does not pass through SendConstants, so the last-upload range is recorded here.
    lastVertexStart_ = quadConstantRegister;
    lastVertexCount_ = 3;
    // Size 1 and origin 0 cover the whole quad and texture. quadConstants_ is not touched, so
    // RestoreQuadConstants still brings back the rectangle of the last DrawQuadRect.
    const float constants[12] = {1, 1, 0, 0, 1, 1, -halfTexel_[0], -halfTexel_[1], 0.5f, 1, 0, 0};
    device_->SetVertexShaderConstantF(quadConstantRegister, constants, 3);
    if (quadConstantRegister + 3 <= 256) std::memcpy(vsFloat_[quadConstantRegister], constants, sizeof(constants));
    device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}
