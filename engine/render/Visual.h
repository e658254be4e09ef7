#pragma once

// The render instance of a visual-carrying component (its visual object),
// as far as the component base drives it: kind, render mode, filing with the
// visibility manager and the refresh operations. The visual types of the
// geometry layer derive from it.

#include <cstdint>
#include <vector>

#include "core/math/Matrix4.h"
#include "render/EngineObject.h"

class BoundingVolume;

// What the visual's geometry comes from (a geometry of some level of detail).
class Z3D_GeometryHolder {
public:
    virtual ~Z3D_GeometryHolder() = default;
    virtual void OnWorldInit() {}
    virtual void OnUnfiled() {}
    // The geometry of a level of detail; -1 the current one.
    virtual void* GetGeometry(int32_t levelOfDetail) { (void)levelOfDetail; return nullptr; }
};

class Z3D_Visual : public EngineObject {
public:
    static constexpr uint8_t KindGeometry = 0;

    explicit Z3D_Visual(uint32_t flagsWord = 0) : flagsWord(flagsWord) {}
    ~Z3D_Visual() override;

    virtual void Refresh() {}
    virtual void ReapplyMaterials() {}
    virtual void RereadGeometry() {}
    virtual void RebuildShaderData() {}
    // Kind 1 instances take the matrix one way, the others another.
    virtual void SetTransform(const mth::Matrix4& world) { transform = world; }
    virtual void SetInstanceTransform(const mth::Matrix4& world) { transform = world; }
    // Releases the old volume and keeps a reference to the new one.
    void SetBoundingVolume(BoundingVolume* volume);

    uint32_t flagsWord = 0;
    uint8_t kind = KindGeometry;
    uint8_t renderMode = 0;
    uint32_t filed = 0;  // non-zero while filed with the visibility manager
    Z3D_GeometryHolder* holder = nullptr;
    BoundingVolume* volume = nullptr;
    mth::Matrix4 transform = mth::Matrix4::Identity();
    std::vector<uint16_t> sectors;  // the sector list it is filed under
    uint32_t layer = 0;

    // The drawn elements (mesh packets, may be null): one pointer while the
    // count is below 2, else an array of them.
    uint8_t elementCount = 0;
    void* elements = nullptr;
    void* GetElement(uint32_t i) const {
        if (elementCount < 2) return i == 0 ? elements : nullptr;
        return i < elementCount ? static_cast<void* const*>(elements)[i] : nullptr;
    }
    // A visual without elements draws itself for the pass.
    virtual void DrawWithoutElements(void* pass) { (void)pass; }
};

// Filing of render instances by the visibility manager.
void Z3D_FileVisual(Z3D_Visual* visual, const uint16_t* sectors, uint32_t count);
void Z3D_UnfileVisual(Z3D_Visual* visual);
// Each layer's list of instances that would be visible but are hidden.
void Z3D_SetHiddenVisual(Z3D_Visual* visual, bool hidden);
bool Z3D_IsHiddenVisual(const Z3D_Visual* visual);
