#pragma once

// What the renderer core keeps of the material system: the material
// template manager it publishes and refreshes at every frame start, and the
// default multi-material whose first layer is made on first use.

#include <cstdint>

#include "core/com/ClassManager.h"

// The least material: the flag bits its multi-material gathers.
struct Z3D_Material {
    uint32_t flags = 0;
};

// Layers of materials drawn over each other; a layer may be empty.
class Z3D_MultiMaterial {
public:
    Z3D_MultiMaterial() = default;
    ~Z3D_MultiMaterial() { SetLayerCount(0); }
    Z3D_MultiMaterial(const Z3D_MultiMaterial&) = delete;
    Z3D_MultiMaterial& operator=(const Z3D_MultiMaterial&) = delete;

    // New layers are empty; the materials of dropped layers are destroyed.
    // False (nothing changed) when the memory cannot be had.
    bool SetLayerCount(uint32_t n);
    uint32_t LayerCount() const { return m_count; }
    Z3D_Material*& Layer(uint32_t i) { return m_layers[i]; }
    // The flags of every layer's material, kept as the flag mask.
    uint32_t UpdateFlags();

    uint32_t flagMask = 0;
    float scale = 1.0f;
    uint32_t id = 0;

private:
    Z3D_Material** m_layers = nullptr;
    uint32_t m_count = 0;
};

// A material as the 2D renderer reads it.
struct Z3D_SpriteMaterial {
    const char* className = "";
    void* texture = nullptr;
    uint32_t blendMode = 0;  // 1 also enables alpha testing
};

// A resource's materials: one multi-material (or none) per slot, owned by
// the list. Shared through the loader's reference count.
class Z3D_MaterialList {
public:
    static constexpr uint16_t Prepared = 0x1;

    Z3D_MaterialList() = default;
    virtual ~Z3D_MaterialList();
    Z3D_MaterialList(const Z3D_MaterialList&) = delete;
    Z3D_MaterialList& operator=(const Z3D_MaterialList&) = delete;

    // What the 2D renderer draws a slot with; none by default.
    virtual const Z3D_SpriteMaterial* GetMaterial(uint16_t index) const { (void)index; return nullptr; }

    uint32_t Count() const { return m_count; }
    // The slot's multi-material; an index at or above the count takes the
    // last slot, 0xFFFF and an empty list give none.
    Z3D_MultiMaterial* GetEntry(uint32_t index) const;
    Z3D_MultiMaterial*& Slot(uint32_t index) { return m_slots[index]; }
    // n empty slots (kept slots keep their contents); false, nothing
    // changed, when the memory cannot be had.
    bool SetCount(uint32_t n);
    // The same with a new empty multi-material in every new slot.
    bool SetCountInline(uint32_t n);

    // Drops one loader reference; the last one destroys the list. A list
    // the loader does not know is destroyed at once.
    static void Release(Z3D_MaterialList* list);

    uint16_t flags = 0;

private:
    Z3D_MultiMaterial** m_slots = nullptr;
    uint32_t m_count = 0;
};

// The material template manager: its templates look at the shader data
// again when refreshed.
class Z3D_MatTemplateManager final : public com::Object {
public:
    static constexpr const char* ClassName = "Z3D_MatTemplateManager";
    static constexpr const char* InterfaceName = "Z3D_MatTemplateManager_Interface";
    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    void Refresh() { ++refreshes; }
    uint32_t refreshes = 0;
};

// The published manager, or null.
Z3D_MatTemplateManager* Z3D_GetMatTemplateManager();
// Publishes a new manager unless one is published already; false when none
// can be had.
bool Z3D_PublishMatTemplateManager();
// Destroys the manager published by Z3D_PublishMatTemplateManager (one the
// service shut-down destroyed already is left alone) and clears its record.
void Z3D_ReleaseMatTemplateManager();
