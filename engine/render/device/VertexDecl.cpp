/*
 * Builds Direct3D 9 vertex declarations from element lists and shares them through one global
 * cache. A builder collects elements; Finalize hashes them into a key and asks the cache, which
 * returns an existing declaration or has its maker create one. The cache must be created before
 * Finalize is called, or the builder ends up without a declaration. Entries are plain pointers:
 * the references belong to the callers of Acquire.
 */
#include "render/device/VertexDecl.h"

#include <cstring>

#include "core/IntHashMap.h"
#include "core/Sys.h"

void Z3D_VertexElement::Set(uint32_t s, uint32_t o, uint32_t engineType, uint32_t engineUsage, uint32_t index) {
    static const uint8_t kTypes[14] = {D3DDECLTYPE_UNUSED, D3DDECLTYPE_FLOAT1,    D3DDECLTYPE_FLOAT2,
                                       D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,    D3DDECLTYPE_D3DCOLOR,
                                       D3DDECLTYPE_UBYTE4N, D3DDECLTYPE_UBYTE4,   D3DDECLTYPE_SHORT2,
                                       D3DDECLTYPE_SHORT4, D3DDECLTYPE_SHORT2N,   D3DDECLTYPE_SHORT4N,
                                       D3DDECLTYPE_FLOAT16_2, D3DDECLTYPE_FLOAT16_4};
    static const uint8_t kUsages[15] = {D3DDECLUSAGE_TESSFACTOR, D3DDECLUSAGE_POSITION,  D3DDECLUSAGE_BLENDWEIGHT,
                                        D3DDECLUSAGE_BLENDINDICES, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_PSIZE,
                                        D3DDECLUSAGE_TEXCOORD,   D3DDECLUSAGE_TANGENT,   D3DDECLUSAGE_BINORMAL,
                                        D3DDECLUSAGE_TESSFACTOR, D3DDECLUSAGE_POSITIONT, D3DDECLUSAGE_COLOR,
                                        D3DDECLUSAGE_FOG,        D3DDECLUSAGE_DEPTH,     D3DDECLUSAGE_SAMPLE};
    stream = uint16_t(s);
    offset = uint16_t(o);
    // Codes outside the table fall back to UNUSED here and to TESSFACTOR for the usage, so a bad
    // code cannot index past the tables.
    type = engineType < 14 ? kTypes[engineType] : uint8_t(D3DDECLTYPE_UNUSED);
    method = D3DDECLMETHOD_DEFAULT;
    usage = engineUsage < 15 ? kUsages[engineUsage] : uint8_t(D3DDECLUSAGE_TESSFACTOR);
    usageIndex = uint8_t(index);
}

Z3D_VertexElement Z3D_VertexElement::End() {
    Z3D_VertexElement e;
    // Stream 0xFF with type UNUSED is the terminator by which Direct3D 9 finds the end of an
    // element list.
    e.stream = 0xFF;
    e.type = D3DDECLTYPE_UNUSED;
    return e;
}

namespace {

struct Cache {
    IntHashMap map;
    Z3D_DeclarationMaker maker = nullptr;
    void* context = nullptr;
};

Cache* g_cache = nullptr;

IDirect3DVertexDeclaration9* MakeOnDevice(void* context, const D3DVERTEXELEMENT9* elements) {
    // The context must be the IDirect3DDevice9 pointer given to the device overload below, since
    // it is cast back to that type.
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (static_cast<IDirect3DDevice9*>(context)->CreateVertexDeclaration(elements, &declaration) != D3D_OK)
        return nullptr;
    return declaration;
}

}  // namespace

bool Z3D_CreateDeclarationCache(Z3D_DeclarationMaker maker, void* context) {
    // An existing cache keeps its maker and context; the new arguments are ignored and false is
    // returned.
    if (g_cache) return false;
    g_cache = new Cache;
    g_cache->map.Init(6, 0);
    g_cache->maker = maker;
    g_cache->context = context;
    return true;
}

bool Z3D_CreateDeclarationCache(IDirect3DDevice9* device) { return Z3D_CreateDeclarationCache(&MakeOnDevice, device); }

void Z3D_DestroyDeclarationCache() {
    if (!g_cache) return;
    g_cache->map.Free();
    delete g_cache;
    // With the pointer null, later Acquire calls return null and Remove returns false, so builders
    // may outlive the cache.
    g_cache = nullptr;
}

IDirect3DVertexDeclaration9* Z3D_DeclarationCache::Acquire(const Z3D_VertexElement* elements, uint32_t key) {
    if (!g_cache) return nullptr;
    // A hit is decided by the key alone and gains a reference for the caller. A new declaration
    // already carries the one from its creation, so it gets no extra AddRef.
    if (auto* found = static_cast<IDirect3DVertexDeclaration9*>(g_cache->map.Get(key))) {
        found->AddRef();
        return found;
    }
    IDirect3DVertexDeclaration9* made =
        g_cache->maker(g_cache->context, reinterpret_cast<const D3DVERTEXELEMENT9*>(elements));
    // Failures are not stored, so the next request for the key tries again.
    if (made) g_cache->map.InsertGrow(key, made);
    return made;
}

bool Z3D_DeclarationCache::Remove(uint32_t key) { return g_cache && g_cache->map.Erase(key); }

uint32_t Z3D_DeclarationCache::Count() { return g_cache ? g_cache->map.Count() : 0; }

IDirect3DVertexDeclaration9* Z3D_VertexDeclBuilder::Finalize() {
    // Hashed before the end marker is added, so two elements give a key over 16 bytes. Elements
    // have to be added before this call, or they would follow the marker.
    key = SYS_Crc32String(reinterpret_cast<const char*>(elements.Data()),
                          int32_t(elements.Count() * sizeof(Z3D_VertexElement)));
    elements.Push(Z3D_VertexElement::End());
    finalized = 1;
    object = Z3D_DeclarationCache::Acquire(elements.Data(), key);
    return Declaration();
}

Z3D_VertexDeclBuilder::~Z3D_VertexDeclBuilder() {
    if (object) {
        // The entry goes before the reference, so that a lookup cannot find a declaration that the
        // release has destroyed.
        Z3D_DeclarationCache::Remove(key);
        ReleaseObject();
    }
}
