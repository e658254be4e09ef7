#pragma once

// The process-wide list of visual classes: each class's static descriptor
// registers itself while static objects are constructed; the visual manager
// numbers them in registration order when it is made.

#include <cstdint>

#include "core/com/ClassManager.h"

class Z3D_VisualClassDesc {
public:
    // Registers the descriptor (the list keeps 50).
    Z3D_VisualClassDesc();
    virtual ~Z3D_VisualClassDesc() = default;
    // The class's own set-up once it has its number.
    virtual void OnRegistered() {}

    uint32_t classNumber = 0xFFFFFFFFu;
};

constexpr uint32_t Z3D_MaxVisualClasses = 50;
// False (and a log line) when the list is full: the descriptor gets no number.
bool Z3D_RegisterVisualClass(Z3D_VisualClassDesc* descriptor);
uint32_t Z3D_VisualClassCount();
Z3D_VisualClassDesc* Z3D_VisualClassAt(uint32_t position);

// The classes the visual manager knows, numbered from 0.
class Z3D_VisualManager final : public com::Object {
public:
    static constexpr const char* ClassName = "Z3D_VisualManager";
    static constexpr const char* InterfaceName = "Z3D_VisualManager_Interface";
    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    Z3D_VisualManager();
    uint32_t ClassCount() const { return count_; }
    Z3D_VisualClassDesc* Class(uint32_t number) const { return number < count_ ? classes_[number] : nullptr; }

private:
    Z3D_VisualClassDesc* classes_[Z3D_MaxVisualClasses] = {};
    uint32_t count_ = 0;
};

// The published manager, or null.
Z3D_VisualManager* Z3D_GetVisualManager();
// Made and published with the renderer unless one is published already;
// false when none can be had.
bool Z3D_PublishVisualManager();
// Destroys the manager Z3D_PublishVisualManager made and clears its record.
void Z3D_ReleaseVisualManager();
