#pragma once

// Vertex layouts as element lists; identical lists share one Direct3D 9
// declaration through a process-wide cache keyed by the CRC-32 of the
// element bytes.

#include <cstdint>

#include <d3d9.h>

#include "core/DynArray.h"
#include "render/device/GpuResource.h"

// The Direct3D 9 element layout (8 bytes).
struct Z3D_VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = 0;
    uint8_t method = 0;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;

    // Engine type codes: 1 FLOAT1 ... 13 FLOAT16_4; usage codes: 1 POSITION
    // ... 14 SAMPLE (other types UNUSED, other usages TESSFACTOR).
    void Set(uint32_t stream, uint32_t offset, uint32_t engineType, uint32_t engineUsage, uint32_t usageIndex);
    static Z3D_VertexElement End();
};
static_assert(sizeof(Z3D_VertexElement) == sizeof(D3DVERTEXELEMENT9));

// Engine element type and usage codes.
enum : uint32_t {
    Z3D_DeclFloat1 = 1, Z3D_DeclFloat2, Z3D_DeclFloat3, Z3D_DeclFloat4, Z3D_DeclColor, Z3D_DeclUByte4N, Z3D_DeclUByte4,
    Z3D_DeclShort2, Z3D_DeclShort4, Z3D_DeclShort2N, Z3D_DeclShort4N, Z3D_DeclFloat16x2, Z3D_DeclFloat16x4,
};
enum : uint32_t {
    Z3D_UsagePosition = 1, Z3D_UsageBlendWeight, Z3D_UsageBlendIndices, Z3D_UsageNormal, Z3D_UsagePSize,
    Z3D_UsageTexCoord, Z3D_UsageTangent, Z3D_UsageBinormal, Z3D_UsagePositionT = 10, Z3D_UsageColor, Z3D_UsageFog,
    Z3D_UsageDepth, Z3D_UsageSample,
};

// Makes a declaration from elements (end marker included); null on failure.
using Z3D_DeclarationMaker = IDirect3DVertexDeclaration9* (*)(void* context, const D3DVERTEXELEMENT9* elements);

// Creates the global cache when it does not exist, making declarations on
// the device (or through the maker, for code that has no device); true when
// this call created it.
bool Z3D_CreateDeclarationCache(IDirect3DDevice9* device);
bool Z3D_CreateDeclarationCache(Z3D_DeclarationMaker maker, void* context);
void Z3D_DestroyDeclarationCache();

namespace Z3D_DeclarationCache {
// The shared declaration of the key, with a reference added for the caller.
IDirect3DVertexDeclaration9* Acquire(const Z3D_VertexElement* elements, uint32_t key);
bool Remove(uint32_t key);
uint32_t Count();
}  // namespace Z3D_DeclarationCache

// A GPU resource whose object is the shared declaration.
class Z3D_VertexDeclBuilder : public Z3D_GpuResource {
public:
    static constexpr uint32_t StreamCount = 16;

    Z3D_VertexDeclBuilder() = default;
    ~Z3D_VertexDeclBuilder() override;

    bool AddElement(const Z3D_VertexElement& element) { return elements.Push(element); }
    // Keys the elements, appends the end marker and takes the shared
    // declaration (none when the device cannot make it).
    IDirect3DVertexDeclaration9* Finalize();
    IDirect3DVertexDeclaration9* Declaration() const { return static_cast<IDirect3DVertexDeclaration9*>(object); }

    uint8_t vertexSize = 0;
    uint8_t streamStrides[StreamCount] = {};
    DynArray<Z3D_VertexElement> elements;
    uint32_t finalized = 0;
    uint32_t key = 0;
};
