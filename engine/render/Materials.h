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
