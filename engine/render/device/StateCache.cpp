/*
 * Turns packed render-state descriptions into shared objects holding Direct3D 9 values. The
 * setters pack small codes into the blend words, and the code tables below translate such codes,
 * with a fallback for codes outside a table. Each Get function passes the description's raw words
 * as key to GetOrCreate, which returns the stored object or runs the lambda once to build it. The
 * hash tables own the objects and only grow, so a returned pointer stays good until the cache is
 * destroyed. Nothing here locks, so calls must not overlap between threads.
 */
#include "render/device/StateCache.h"

#include <utility>

#include "core/Crc.h"

uint32_t HashTwoWords(const uint32_t words[2]) { return CRC_OneAtATimeWords(words, 2); }
uint32_t Z3D_HashThreeWords(const uint32_t words[3]) { return CRC_OneAtATimeWords(words, 3); }
uint32_t Z3D_HashFourWords(const uint32_t words[4]) { return CRC_OneAtATimeWords(words, 4); }

// Replaces only the colour fields and leaves the alpha factors, the separate-alpha bit and the
// enable bits alone. From the default 0x1010, operation 0, source 4, destination 5 and extra 0
// give 0x1540, which translates to add, source alpha, inverse source alpha.
void Z3D_BlendDesc::SetColorBlend(uint32_t operation, uint32_t source, uint32_t destination, uint32_t extra) {
    uint32_t w = words[0] & ~(0xFF0u | 0x700000u | 0x1C000000u | 0x80000000u);
    w |= (source & 0xF) << 4 | (destination & 0xF) << 8 | (operation & 7) << 20 | (extra & 7) << 26;
    if (source == 10 || source == 11 || destination == 10 || destination == 11) w |= 0x80000000u;
    words[0] = w;
}

void Z3D_BlendDesc::SetAlphaBlend(uint32_t operation, uint32_t source, uint32_t destination) {
    uint32_t w = words[0] & ~(0xFF000u | 0x3800000u | 0x80000000u);
    // Bit 30 is what makes GetBlendState read the alpha fields; until it is set they are ignored
    // and alpha follows colour. No method here clears it again.
    w |= (source & 0xF) << 12 | (destination & 0xF) << 16 | (operation & 7) << 23 | 0x40000000u;
    if (source == 6 || source == 7 || destination == 6 || destination == 7) w |= 0x80000000u;
    words[0] = w;
}

D3DBLEND Z3D_ColorBlendFactor(uint32_t code) {
    static const D3DBLEND k[] = {D3DBLEND_ZERO,      D3DBLEND_ONE,         D3DBLEND_SRCCOLOR,   D3DBLEND_INVSRCCOLOR,
                                 D3DBLEND_SRCALPHA,  D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR,  D3DBLEND_INVDESTCOLOR,
                                 D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR};
    return code < 12 ? k[code] : D3DBLEND_ONE;
}

// The alpha codes are numbered apart from the colour codes because the colour-valued factors are
// left out: source alpha is 2 here but 4 for colour, and the blend factor is 6 here but 10 for
// colour.
D3DBLEND Z3D_AlphaBlendFactor(uint32_t code) {
    static const D3DBLEND k[] = {D3DBLEND_ZERO,      D3DBLEND_ONE,          D3DBLEND_SRCALPHA,    D3DBLEND_INVSRCALPHA,
                                 D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR};
    return code < 8 ? k[code] : D3DBLEND_ONE;
}

D3DBLENDOP Z3D_BlendOperation(uint32_t code) {
    static const D3DBLENDOP k[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MAX,
                                   D3DBLENDOP_MIN};
    return code < 5 ? k[code] : D3DBLENDOP_ADD;
}

// The caller chooses the result for codes of 8 and above, since depth and stencil tests fall back
// to different functions.
D3DCMPFUNC Z3D_CompareFunction(uint32_t code, D3DCMPFUNC other) {
    static const D3DCMPFUNC k[] = {D3DCMP_NEVER,    D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                                   D3DCMP_GREATER,  D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
    return code < 8 ? k[code] : other;
}

D3DSTENCILOP Z3D_StencilOperation(uint32_t code) {
    static const D3DSTENCILOP k[] = {D3DSTENCILOP_KEEP,    D3DSTENCILOP_ZERO,    D3DSTENCILOP_REPLACE,
                                     D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT, D3DSTENCILOP_INVERT,
                                     D3DSTENCILOP_INCR,    D3DSTENCILOP_DECR};
    return code < 8 ? k[code] : D3DSTENCILOP_KEEP;
}

// The codes are not Direct3D's own numbers (code 0 is clamp, while D3DTADDRESS_WRAP is 1), so a
// code must not be cast to the enum.
D3DTEXTUREADDRESS Z3D_AddressMode(uint32_t code) {
    static const D3DTEXTUREADDRESS k[] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR,
                                          D3DTADDRESS_MIRRORONCE, D3DTADDRESS_BORDER};
    return code < 5 ? k[code] : D3DTADDRESS_WRAP;
}

// Each row is ordered mag, min, mip. Code 5, for example, gives linear, anisotropic, point; codes
// of 8 and above use row 0, which has no mip filtering.
void Z3D_FilterModes(uint32_t code, D3DTEXTUREFILTERTYPE* mag, D3DTEXTUREFILTERTYPE* min, D3DTEXTUREFILTERTYPE* mip) {
    static const D3DTEXTUREFILTERTYPE k[8][3] = {
        {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},        {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
        {D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_POINT},      {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},     {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},    {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
    };
    const auto& row = k[code < 8 ? code : 0];
    *mag = row[0];
    *min = row[1];
    *mip = row[2];
}

// ---- the tables

template <typename Object, uint32_t N>
Z3D_StateTable<Object, N>::Z3D_StateTable(uint32_t emptyWord) : empty_(emptyWord) {
    Rebuild(6);
}

template <typename Object, uint32_t N>
Z3D_StateTable<Object, N>::~Z3D_StateTable() {
    // Objects are deleted whatever their reference count, so states still held elsewhere dangle
    // once the table is gone.
    for (const Slot& s : slots_)
        if (!IsEmpty(s.key)) delete s.object;
    delete emptyKeyObject_;
}

template <typename Object, uint32_t N>
uint32_t Z3D_StateTable<Object, N>::Hash(const uint32_t key[N]) {
    return CRC_OneAtATimeWords(key, N);
}

template <typename Object, uint32_t N>
bool Z3D_StateTable<Object, N>::IsEmpty(const uint32_t key[N]) const {
    for (uint32_t i = 0; i < N; ++i)
        if (key[i] != empty_) return false;
    return true;
}

// Linear probing: answers the slot that holds the key, or else the free slot where it belongs. The
// loop has no other end, so the table must keep at least one free slot; GetOrCreate sees to that
// by growing at three quarters full.
template <typename Object, uint32_t N>
uint32_t Z3D_StateTable<Object, N>::Probe(const DynArray<Slot>& slots, uint32_t mask, const uint32_t key[N]) const {
    uint32_t i = Hash(key) & mask;
    while (!IsEmpty(slots[i].key) && std::memcmp(slots[i].key, key, sizeof(uint32_t) * N) != 0) i = (i + 1) & mask;
    return i;
}

template <typename Object, uint32_t N>
void Z3D_StateTable<Object, N>::Rebuild(uint32_t log2) {
    DynArray<Slot> fresh;
    const uint32_t count = 1u << log2;
    fresh.Resize(count);
    // The keys must be marked empty before the old slots move over, because Probe reads them to
    // find free places.
    for (Slot& s : fresh) {
        s.object = nullptr;
        for (uint32_t i = 0; i < N; ++i) s.key[i] = empty_;
    }
    // Only the pointers move, so states already handed out keep their address. The new mask is
    // passed in because mask_ still belongs to the old array.
    for (const Slot& s : slots_)
        if (!IsEmpty(s.key)) fresh[Probe(fresh, count - 1, s.key)] = s;
    slots_ = std::move(fresh);
    log2_ = log2;
    mask_ = count - 1;
}

template <typename Object, uint32_t N>
template <typename Make>
Object* Z3D_StateTable<Object, N>::GetOrCreate(const uint32_t key[N], Make&& make) {
    // A slot with this key would look free, so Probe could never find it again; the key is served
    // outside the slots and not counted in used_.
    if (IsEmpty(key)) {
        if (emptyKeyObject_ == nullptr) {
            emptyKeyObject_ = make(key);
            emptyKeyObject_->refCount = 1;
        }
        ++emptyKeyObject_->refCount;
        return emptyKeyObject_;
    }
    uint32_t i = Probe(slots_, mask_, key);
    if (!IsEmpty(slots_[i].key)) {
        ++slots_[i].object->refCount;
        return slots_[i].object;
    }
    // make must not return null, as its result is used at once. The count starts at 1 for the
    // table and is raised below for the caller, so a new object leaves with 2.
    Object* object = make(key);
    object->refCount = 1;
    // With 64 slots, 48 used ones give 192 >= 192, so the 49th key doubles the table to 128 first.
    // The slot index has to be looked up again because both the array and the mask have changed.
    if (used_ * 4 >= slots_.Count() * 3) {
        Rebuild(log2_ + 1);
        i = Probe(slots_, mask_, key);
    }
    slots_[i].object = object;
    std::memcpy(slots_[i].key, key, sizeof(uint32_t) * N);
    ++used_;
    ++object->refCount;
    return object;
}

// The arguments are the words that mark a free slot. A real description made up wholly of that
// word still works, through the table's separate object.
Z3D_StateCache::Z3D_StateCache() : blend(0), depthStencil(0xFFFFFFFFu), sampler(0xFFFFFFFFu) {}

Z3D_BlendState* Z3D_StateCache::GetBlendState(const Z3D_BlendDesc& desc) {
    // The lambda may hold desc by reference because GetOrCreate runs it before returning, and the
    // state keeps its own copy.
    return blend.GetOrCreate(desc.words, [&desc](const uint32_t*) {
        auto* s = new Z3D_BlendState;
        s->desc = desc;
        const uint32_t w = desc.words[0];
        s->writeMasks = desc.words[1] & 0xFFFF;
        s->source = Z3D_ColorBlendFactor((w >> 4) & 0xF);
        s->destination = Z3D_ColorBlendFactor((w >> 8) & 0xF);
        s->operation = Z3D_BlendOperation((w >> 20) & 7);
        if (desc.SeparateAlpha()) {
            s->alphaSource = Z3D_AlphaBlendFactor((w >> 12) & 0xF);
            s->alphaDestination = Z3D_AlphaBlendFactor((w >> 16) & 0xF);
            s->alphaOperation = Z3D_BlendOperation((w >> 23) & 7);
        } else {
            // Without separate alpha the alpha fields do not affect the result, but they are still
            // part of the key: descriptions that differ only there get separate objects with equal
            // values.
            s->alphaSource = s->source;
            s->alphaDestination = s->destination;
            s->alphaOperation = s->operation;
        }
        return s;
    });
}

Z3D_DepthStencilState* Z3D_StateCache::GetDepthStencilState(const Z3D_DepthStencilDesc& desc) {
    uint32_t key[3];
    desc.Words(key);
    return depthStencil.GetOrCreate(key, [&desc](const uint32_t*) {
        auto* s = new Z3D_DepthStencilState;
        s->desc = desc;
        // With the depth test off, the stored function becomes code 7, always pass. Only the
        // state's copy changes; the key keeps the caller's code, so the state's desc can differ
        // from the one asked for.
        if (!desc.DepthTest()) s->desc.SetDepthFunc(7);
        s->depthFunc = Z3D_CompareFunction(s->desc.DepthFunc(), D3DCMP_LESSEQUAL);
        s->pass = Z3D_StencilOperation((desc.word0 >> 16) & 0xF);
        s->fail = Z3D_StencilOperation((desc.word0 >> 20) & 0xF);
        s->depthFail = Z3D_StencilOperation((desc.word0 >> 24) & 0xFF);
        s->stencilFunc = Z3D_CompareFunction(desc.stencilFunc, D3DCMP_ALWAYS);
        s->ccwPass = Z3D_StencilOperation(desc.ccwPass);
        s->ccwFail = Z3D_StencilOperation(desc.ccwFail);
        s->ccwDepthFail = Z3D_StencilOperation(desc.ccwDepthFail);
        s->ccwFunc = Z3D_CompareFunction(desc.ccwFunc, D3DCMP_ALWAYS);
        return s;
    });
}

Z3D_SamplerState* Z3D_StateCache::GetSamplerState(const Z3D_SamplerDesc& desc) {
    uint32_t key[4];
    desc.Words(key);
    return sampler.GetOrCreate(key, [&desc](const uint32_t*) {
        auto* s = new Z3D_SamplerState;
        s->desc = desc;
        Z3D_FilterModes(desc.filter, &s->magFilter, &s->minFilter, &s->mipFilter);
        s->addressU = Z3D_AddressMode(desc.addressU);
        s->addressV = Z3D_AddressMode(desc.addressV);
        s->addressW = Z3D_AddressMode(desc.addressW);
        s->mipLodBias = desc.mipLodBias;
        return s;
    });
}

// The member definitions live in this source file, so the tables are instantiated here for other
// users of the header, such as the cache's inline destructor. GetOrCreate is a template of its own
// and is not covered by this: calls to it belong in this file.
template class Z3D_StateTable<Z3D_BlendState, 2>;
template class Z3D_StateTable<Z3D_DepthStencilState, 3>;
template class Z3D_StateTable<Z3D_SamplerState, 4>;
