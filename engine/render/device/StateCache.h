/*
 * Callers fill in a description, ask Z3D_StateCache for the matching state and later give it back
 * with Z3D_DropStateReference. The raw words of a description are its key, so any differing bit,
 * even one that changes no translated value, leads to another state object. States are shared
 * between callers and must be treated as read-only.
 */
#pragma once

// Packed blend, depth-stencil and sampler descriptions and the cache that
// shares one state object per distinct description, with its Direct3D 9
// values worked out once.

#include <cstdint>
#include <cstring>

#include <d3d9.h>

#include "core/DynArray.h"

// Word 0 from the low bit: 4 bits enable, 4 each for colour source, colour destination, alpha
// source and alpha destination, 3 each for colour operation, alpha operation and extra; bit 30 is
// separate alpha. Word 1 holds the write masks. The default is disabled, with source one,
// destination zero and all 16 mask bits set.
struct Z3D_BlendDesc {
    uint32_t words[2] = {0x00001010, 0x0000FFFF};

    void SetColorBlend(uint32_t operation, uint32_t source, uint32_t destination, uint32_t extra);
    void SetAlphaBlend(uint32_t operation, uint32_t source, uint32_t destination);
    void SetWriteMask(uint16_t masks) { words[1] = masks; }
    void SetEnabled(bool on) { words[0] = (words[0] & ~0xFu) | (on ? 0xFu : 0u); }
    bool Enabled() const { return (words[0] & 0xF) != 0; }
    bool SeparateAlpha() const { return (words[0] >> 30) & 1; }
    bool UsesBlendFactor() const { return (words[0] >> 31) & 1; }
};

// The front stencil operations sit in word0 and the counter-clockwise ones in bytes of their own.
// The reference value is part of the key too, so each stencil reference in use has its own state.
struct Z3D_DepthStencilDesc {
    uint32_t word0 = 0;
    uint8_t stencilFunc = 7;
    uint8_t ccwPass = 0, ccwFail = 0, ccwDepthFail = 0;
    uint8_t ccwFunc = 7;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    uint8_t reference = 0;

    // Both on gives 0x7013: test and write bits set, stencil off, and depth function code 7, which
    // is always pass. Callers wanting a real comparison must call SetDepthFunc.
    Z3D_DepthStencilDesc(bool depthTest = true, bool depthWrite = true)
        : word0(0x7010u | uint32_t(depthTest) | uint32_t(depthWrite) << 1) {}
    bool DepthTest() const { return word0 & 1; }
    bool DepthWrite() const { return word0 & 2; }
    bool Stencil() const { return word0 & 4; }
    bool TwoSided() const { return word0 & 8; }
    uint32_t DepthFunc() const { return (word0 >> 12) & 0xF; }
    void SetDepthFunc(uint32_t code) { word0 = (word0 & ~0xF000u) | (code & 0xF) << 12; }
    // Keeps the low half, with the flags and the depth function. It does not switch stencil on,
    // which is bit 2.
    void SetStencilOps(uint32_t pass, uint32_t fail, uint32_t depthFail) {
        word0 = (word0 & 0xFFFFu) | (pass & 0xF) << 16 | (fail & 0xF) << 20 | (depthFail & 0xFF) << 24;
    }
    void Words(uint32_t out[3]) const { std::memcpy(out, this, 12); }
};
// Words copies the struct byte for byte, so padding or a new field would break the key; a change
// of size must also change the key length of the table.
static_assert(sizeof(Z3D_DepthStencilDesc) == 12);

struct Z3D_SamplerDesc {
    static constexpr uint32_t Fetch4On = 0x34544547;   // "GET4"
    static constexpr uint32_t Fetch4Off = 0x31544547;  // "GET1"

    uint8_t filter = 0;
    uint8_t addressU = 1, addressV = 1, addressW = 1;
    uint8_t maxMipLevel = 0;
    uint8_t byte5 = 6;
    uint8_t maxAnisotropy = 1;
    uint8_t byte7 = 0;
    // Kept as raw bits, since a Fetch4 code is not a number to convert; it reaches the state
    // unchanged.
    uint32_t mipLodBias = 0;  // float bits, or Fetch4On / Fetch4Off
    uint32_t borderColor = 0;

    void Words(uint32_t out[4]) const { std::memcpy(out, this, 16); }
};
static_assert(sizeof(Z3D_SamplerDesc) == 16);

struct Z3D_BlendState {
    // Starts at 0; the table sets it to 1 for itself and adds one for each lookup.
    uint16_t refCount = 0;
    Z3D_BlendDesc desc;
    uint32_t writeMasks = 0;
    D3DBLEND source = D3DBLEND_ONE, destination = D3DBLEND_ZERO;
    D3DBLENDOP operation = D3DBLENDOP_ADD;
    D3DBLEND alphaSource = D3DBLEND_ONE, alphaDestination = D3DBLEND_ZERO;
    D3DBLENDOP alphaOperation = D3DBLENDOP_ADD;
};

struct Z3D_DepthStencilState {
    uint16_t refCount = 0;
    // The description after adjustment: its depth function is code 7 when the depth test is off.
    Z3D_DepthStencilDesc desc;
    D3DCMPFUNC depthFunc = D3DCMP_LESSEQUAL;
    D3DSTENCILOP pass = D3DSTENCILOP_KEEP, fail = D3DSTENCILOP_KEEP, depthFail = D3DSTENCILOP_KEEP;
    D3DCMPFUNC stencilFunc = D3DCMP_ALWAYS;
    D3DSTENCILOP ccwPass = D3DSTENCILOP_KEEP, ccwFail = D3DSTENCILOP_KEEP, ccwDepthFail = D3DSTENCILOP_KEEP;
    D3DCMPFUNC ccwFunc = D3DCMP_ALWAYS;
};

struct Z3D_SamplerState {
    uint16_t refCount = 0;
    Z3D_SamplerDesc desc;
    D3DTEXTUREFILTERTYPE magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    D3DTEXTUREADDRESS addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
    uint32_t mipLodBias = 0;
};

// Gives back a reference taken from the cache and forgets the state; the
// cache's table holds a reference of its own and frees its objects.
template <typename State>
void Z3D_DropStateReference(State*& state) {
    // A null state is accepted and a count of 0 stays there instead of wrapping to 65535. Nothing
    // is deleted here, even at 0.
    if (state && state->refCount) --state->refCount;
    state = nullptr;
}

uint32_t HashTwoWords(const uint32_t words[2]);
uint32_t Z3D_HashThreeWords(const uint32_t words[3]);
uint32_t Z3D_HashFourWords(const uint32_t words[4]);

// One open-addressing table of N-word keys.
template <typename Object, uint32_t N>
class Z3D_StateTable {
public:
    // Has no initial values: Rebuild fills in each slot. The object is null as long as the key is
    // the empty one.
    struct Slot {
        Object* object;
        uint32_t key[N];
    };

    explicit Z3D_StateTable(uint32_t emptyWord);
    ~Z3D_StateTable();
    // The table owns its objects through plain pointers, so a copy would delete them twice.
    Z3D_StateTable(const Z3D_StateTable&) = delete;
    Z3D_StateTable& operator=(const Z3D_StateTable&) = delete;

    // The shared object of the key, made with make(key) when new.
    template <typename Make>
    Object* GetOrCreate(const uint32_t key[N], Make&& make);
    // Leaves out the object of the empty key, which takes no slot.
    uint32_t Used() const { return used_; }
    uint32_t SlotCount() const { return slots_.Count(); }

private:
    static uint32_t Hash(const uint32_t key[N]);
    bool IsEmpty(const uint32_t key[N]) const;
    uint32_t Probe(const DynArray<Slot>& slots, uint32_t mask, const uint32_t key[N]) const;
    void Rebuild(uint32_t log2);

    uint32_t empty_;
    // The length is always a power of two, 1 << log2_, with mask_ one less, so that hash & mask_
    // is a valid index. There is no removal, so a probe run is never broken by a gap.
    DynArray<Slot> slots_;
    uint32_t used_ = 0;
    uint32_t log2_ = 6;
    uint32_t mask_ = 63;
    // The empty key cannot sit in a slot: its object is kept here, so that
    // every lookup of it shares one object instead of leaking a new one.
    Object* emptyKeyObject_ = nullptr;
};

class Z3D_StateCache {
public:
    Z3D_StateCache();
    ~Z3D_StateCache() = default;

    // Each call, also a repeated one for the same description, adds a reference that the caller
    // has to drop.
    Z3D_BlendState* GetBlendState(const Z3D_BlendDesc& desc);
    Z3D_DepthStencilState* GetDepthStencilState(const Z3D_DepthStencilDesc& desc);
    Z3D_SamplerState* GetSamplerState(const Z3D_SamplerDesc& desc);

    Z3D_StateTable<Z3D_BlendState, 2> blend;
    Z3D_StateTable<Z3D_DepthStencilState, 3> depthStencil;
    Z3D_StateTable<Z3D_SamplerState, 4> sampler;
};

// The code tables.
D3DBLEND Z3D_ColorBlendFactor(uint32_t code);
D3DBLEND Z3D_AlphaBlendFactor(uint32_t code);
D3DBLENDOP Z3D_BlendOperation(uint32_t code);
D3DCMPFUNC Z3D_CompareFunction(uint32_t code, D3DCMPFUNC other);
D3DSTENCILOP Z3D_StencilOperation(uint32_t code);
D3DTEXTUREADDRESS Z3D_AddressMode(uint32_t code);
void Z3D_FilterModes(uint32_t code, D3DTEXTUREFILTERTYPE* mag, D3DTEXTUREFILTERTYPE* min, D3DTEXTUREFILTERTYPE* mip);
