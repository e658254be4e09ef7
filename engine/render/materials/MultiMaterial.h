#pragma once

// The material layers of one sub-mesh (a multi-material), and a geometry's
// list of them, one per sub-mesh index, with the renderer's default
// multi-material as the fallback. Both are resources: shared through the
// loader's references and released, never deleted by their holders.

#include <cstdint>

#include "core/CommandBuffer.h"

class Z3D_Material;
class Z3D_Visual;
struct Z3D_PassPacket;

class Z3D_MultiMaterial {
public:
    static constexpr uint16_t NotPlainOpaque = 0x80;
    static constexpr uint32_t LayerEnabledId = 0x10000001u;
    static constexpr uint32_t LayerCountId = 0x10000002u;
    static constexpr uint32_t EmptyFlags = 0x8000062u;
    // Room that callers of GetPasses provide.
    static constexpr uint32_t MaxPasses = 100;

    Z3D_MultiMaterial() = default;
    ~Z3D_MultiMaterial();
    Z3D_MultiMaterial(const Z3D_MultiMaterial&) = delete;
    Z3D_MultiMaterial& operator=(const Z3D_MultiMaterial&) = delete;

    // Dropped layers are destroyed (textures released) from the last down;
    // new slots are empty. False, nothing changed, when the memory cannot
    // be had.
    bool SetLayerCount(uint16_t n);
    uint16_t LayerCount() const { return layerCount; }
    Z3D_Material*& Layer(uint32_t i) { return layers[i]; }
    Z3D_Material* Layer(uint32_t i) const { return layers[i]; }
    // A copy with cloned layers (references added), without the link; null
    // when the memory cannot be had.
    Z3D_MultiMaterial* Clone() const;
    // One loader reference dropped; the last one (or an object the loader
    // does not know) destroys it.
    static void Release(Z3D_MultiMaterial* material);
    // Layers destroyed, the link released.
    void DestroyContents();
    // Each layer's effective flags and their union as the flag mask.
    uint32_t UpdateFlags();
    int Update();
    uint32_t CountPasses() const;
    // Every layer's passes in order, at most capacity in all.
    uint32_t GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity);
    // Nonzero when some layer rebuilt its passes.
    int Prepare(const Z3D_Visual* visual);
    void ApplyObjectFlags(uint32_t objectFlags);
    bool IsPlainOpaque() const;

    // layer: an index at or beyond the count means the last layer; -1 for
    // the setters means every layer.
    int GetIntParam(uint16_t layer, uint32_t id) const;
    float GetFloatParam(uint16_t layer, uint32_t id) const;
    int SetIntParam(int32_t layer, uint32_t id, int value);
    int SetFloatParam(int32_t layer, uint32_t id, float value);
    int SetFloat2Param(int32_t layer, uint32_t id, float a, float b);
    int SetFloat4Param(int32_t layer, uint32_t id, float a, float b, float c, float d);
    int SetPointerParam(int32_t layer, uint32_t id, const void* data, uint32_t size);

    uint16_t flags = 0x60;
    uint16_t layerCount = 0;
    float alpha = 1.0f;
    Z3D_Material** layers = nullptr;
    Z3D_MultiMaterial* linked = nullptr;  // one reference held, released with this one
    uint32_t flagMask = 0xFFFFFFFFu;
    uint32_t baseFlags = 2;
    uint32_t words[2] = {};
    // A script or record was given its handle: forgotten when it goes.
    bool handleNamed = false;
    // An instance copy's origin: the list entry it was copied from and the
    // render instance it was made for; none for other multi-materials.
    const Z3D_MultiMaterial* sourceEntry = nullptr;
    const Z3D_Visual* ownerInstance = nullptr;

private:
    Z3D_Material* LayerFor(uint16_t layer) const;
    template <typename F>
    int ForLayers(int32_t layer, F set);
};

// A material override of a visual: the multi-material drawn for one
// sub-mesh index instead of its list's entry.
struct Z3D_MaterialOverride {
    Z3D_MultiMaterial* material;
    uint16_t subMesh;
};

// A material as the 2D renderer reads it.
struct Z3D_SpriteMaterial {
    const char* className = "";
    void* texture = nullptr;
    uint32_t blendMode = 0;  // 1 also enables alpha testing
};

class Z3D_MaterialList {
public:
    static constexpr uint16_t Prepared = 0x1;

    // Named in the material handles from here on.
    Z3D_MaterialList();
    virtual ~Z3D_MaterialList();
    Z3D_MaterialList(const Z3D_MaterialList&) = delete;
    Z3D_MaterialList& operator=(const Z3D_MaterialList&) = delete;

    // A command of operation 0 and id 1 invalidates every material and
    // answers 1; every other answers 0.
    virtual int HandleParam(const Z3D_CommandRecord& command);
    // What the 2D renderer draws a slot with; none by default.
    virtual const Z3D_SpriteMaterial* GetMaterial(uint16_t index) const { (void)index; return nullptr; }

    // What a sub-mesh is drawn with: the visual's override, else the
    // list's entry, else (no entry or no layers) the renderer's default.
    // Null only while the renderer has no default material.
    Z3D_MultiMaterial* GetMaterial(uint16_t index, const Z3D_Visual* visual) const;
    // Null for 0xFFFF and an empty list; an index at or beyond the count
    // gives the last entry.
    Z3D_MultiMaterial* GetItem(uint16_t index) const;
    uint16_t Count() const { return count; }
    Z3D_MultiMaterial*& Slot(uint32_t index) { return items[index]; }
    int UpdateMaterials();
    uint32_t UpdateFlags();
    // Every layer's textures join the registry, which makes them resident.
    void RegisterTextures() const;
    void InvalidateAll();
    // n entries, a new empty multi-material in every new one; entries past
    // n are released. False, nothing changed, when the memory cannot be had.
    bool SetCount(uint16_t n);
    // The same with the new entries left null (a reader fills them).
    bool SetCountEmpty(uint16_t n);
    void Clear();
    // One loader reference dropped; the last one (or a list the loader does
    // not know) destroys it.
    static void Release(Z3D_MaterialList* list);

    uint16_t listFlags = 0;
    uint16_t count = 0;
    Z3D_MultiMaterial** items = nullptr;
    uint32_t dirty = 1;

private:
    bool Resize(uint16_t n, bool fill);
};

// Told of every material list that goes, before its materials do: whoever
// keeps one by pointer (the screen strings' font) forgets it there.
using Z3D_MaterialListGone = void (*)(const Z3D_MaterialList* list);
void Z3D_SetMaterialListGoneHook(Z3D_MaterialListGone hook);
