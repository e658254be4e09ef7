#pragma once

// The resource a visual object draws (a geometry, a level-of-detail set, a
// trail, ...): the common base of the visual types, shared between visual
// objects through the loader's reference count and released, never deleted.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "core/Allocator.h"
#include "core/EngineObject.h"

class BoundingVolume;
class Stream;
class Z3D_MaterialList;
class Z3D_Visual;
class Z3D_VisualClass;
struct Z3D_RenderContext;

// The flags word of a visual object whose resource has no material to ask.
constexpr uint32_t Z3D_DefaultRequirements = 0x8000062;

// Device-side data built on demand for a resource's draws; rebuilt when
// the device generation or the resource's change counter moved on.
struct Z3D_DrawDataCache {
    void* data = nullptr;
    uint32_t deviceGeneration = 0;
    int32_t changeCounter = 0;  // 0 forces a rebuild
    void Release() {
        data = nullptr;
        changeCounter = 0;
    }
};

class Z3D_VisualResource : public EngineObject {
public:
    // Kinds the renderer looks at.
    static constexpr uint8_t KindPlain = 0;
    static constexpr uint8_t KindGeometry = 1;
    static constexpr uint8_t KindLod = 2;
    static constexpr uint8_t KindMeshList = 5;
    static constexpr uint8_t KindShaft = 6;
    static constexpr uint8_t KindMoviePlane = 15;

    Z3D_VisualResource() = default;
    // Gives back what a resource dropped without its release still holds.
    ~Z3D_VisualResource() override;
    Z3D_VisualResource(const Z3D_VisualResource&) = delete;
    Z3D_VisualResource& operator=(const Z3D_VisualResource&) = delete;

    uint32_t ExecuteCommand(const void* record) override { (void)record; return 0; }
    void DiscardCommand(const void* record) override { (void)record; }
    virtual void Prepare(Z3D_Visual* visual) { (void)visual; }
    // The object no longer draws the resource: what Prepare made for it goes.
    virtual void Forget(const Z3D_Visual* visual) { (void)visual; }
    virtual const Z3D_VisualClass* GetClass() const = 0;
    // No type gives these three a meaning; they stay as placeholders.
    virtual void Unnamed1(void* argument) { (void)argument; }
    virtual Z3D_VisualResource* GetLevel(uint32_t level) { (void)level; return nullptr; }
    virtual Z3D_VisualResource* GetLevelForObject(const Z3D_Visual* visual) { (void)visual; return nullptr; }
    virtual uint32_t Unnamed2() { return 0; }
    virtual void* GetElementBuffer(uint32_t element) { (void)element; return nullptr; }
    virtual void UpdateVertexFormat() = 0;
    // The base destroys the resource at once; the types that share their
    // resources drop a loader reference first (Z3D_ReleaseShared).
    virtual void Release() { ReleaseBase(); }
    virtual void Refresh() {}
    virtual uint32_t MarkUsedMaterials(Z3D_MaterialList* list) { (void)list; return 0; }
    virtual void UpdateLayout() {}
    virtual void Load(Stream* stream) { (void)stream; }
    virtual void Unnamed3(void* argument) { (void)argument; }
    virtual void PreRender(Z3D_Visual* visual) { (void)visual; }
    virtual void AfterOpaquePass(Z3D_Visual* visual) { (void)visual; }
    virtual void Render(Z3D_RenderContext* context) { (void)context; }
    virtual void Update(Z3D_Visual* visual, float timeStep) { (void)visual; (void)timeStep; }
    virtual void BuildPackets(Z3D_Visual* visual, uint32_t flag) { (void)visual; (void)flag; }
    virtual uint32_t GetRequirements(const Z3D_MaterialList* list) const = 0;
    virtual uint32_t GetRequirementsForObject(const Z3D_MaterialList* list, const Z3D_Visual* visual) const {
        (void)visual;
        return GetRequirements(list);
    }
    // 0 when the list is the one held; otherwise the old one is released,
    // the new one referenced and the change counter moves on.
    virtual uint32_t SetMaterialList(Z3D_MaterialList* list);
    virtual bool CanShareBatch(const Z3D_Visual* a, const Z3D_Visual* b) const { (void)a; (void)b; return false; }
    // False only when CanShareBatch refuses every pair, whatever the
    // objects: the batcher then tries none.
    virtual bool MayShareBatches() const { return true; }
    // Drawn without per-object vertex work, as instances are.
    virtual bool IsPlainDrawable() const { return false; }
    virtual uint32_t GetElementCount() const { return 0; }
    virtual void* GetElement(uint32_t index) { (void)index; return nullptr; }

    // Holds one more reference to the volume (null holds none).
    void SetBoundingVolume(BoundingVolume* volume);

    uint8_t kind = KindPlain;
    uint8_t spareByte = 0;
    uint16_t mu16_VISFlags = 0;
    uint32_t vertexFormat = 0;
    BoundingVolume* boundingVolume = nullptr;
    Z3D_MaterialList* materialList = nullptr;
    uint32_t staticFlag = 0;
    uint32_t spareWord = 0;
    Z3D_DrawDataCache drawCache;
    int32_t changeCounter = 1;
    int32_t batchGroup = -1;  // the instancing batcher's, during a batch

protected:
    // Frees the draw-data cache, the material list and the volume, then the
    // resource itself.
    void ReleaseBase();
    // The release of a shared resource: true when that was the loader's
    // last reference (or the loader does not know it), and the caller then
    // frees its own data and runs ReleaseBase.
    bool DropLoaderReference();
};

// Resources and objects allocated through the allocator service derive from
// this as well; plain ones use the global operators. Aligned to a cache
// line, so that the fields read together (a visual's sort inputs) share
// the same lines in every object.
struct Z3D_AlignedAllocation {
    static constexpr std::size_t Alignment = 64;
    static void* operator new(std::size_t size) { return mem::GetAllocator().AllocAligned(size, Alignment); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) { mem::GetAllocator().FreeAligned(block); }
    static void operator delete(void*, void*) noexcept {}
    static void* TryAllocate(std::size_t size) { return mem::GetAllocator().TryAllocAligned(size, Alignment); }
};

namespace z3d_detail {
template <typename T>
concept AlignedResource = std::is_base_of_v<Z3D_AlignedAllocation, T>;
}

// A new resource of type T, or null when its memory cannot be had. Should
// the constructor throw, the memory is given back first.
template <typename T>
Z3D_VisualResource* Z3D_NewVisualResource() {
    if constexpr (z3d_detail::AlignedResource<T>) {
        void* block = T::TryAllocate(sizeof(T));
        if (!block) return nullptr;
        try {
            return ::new (block) T;
        } catch (...) {
            mem::GetAllocator().FreeAligned(block);
            throw;
        }
    } else {
        return new (std::nothrow) T;
    }
}
