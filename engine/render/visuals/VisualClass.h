#pragma once

// The process-wide list of visual types: each type's static class record
// registers itself while static objects are constructed; the visual manager
// numbers them in registration order when it is made, finds them by class
// name and creates their resources.

#include <cstddef>
#include <cstdint>

#include "core/com/ClassManager.h"

class Z3D_VisualResource;

class Z3D_VisualClass {
public:
    static constexpr uint8_t NoIndex = 0xFF;

    // Registers the record (the list keeps 50).
    Z3D_VisualClass();
    // Leaves the list: a record made for a while leaves no dangling entry.
    virtual ~Z3D_VisualClass();
    // Called by the manager right after it numbered the type.
    virtual void OnRegister() {}
    virtual void OnShutdown() {}
    virtual const char* GetClassName() const = 0;
    virtual const char* GetDisplayName() const = 0;
    // A new resource of the type, or null when its memory cannot be had.
    virtual Z3D_VisualResource* Create() const = 0;

    uint8_t typeIndex = NoIndex;  // place in the manager's list
};

constexpr uint32_t Z3D_MaxVisualClasses = 50;
// False (and a log line) when the list is full: the record gets no index.
bool Z3D_RegisterVisualClass(Z3D_VisualClass* record);
uint32_t Z3D_VisualClassCount();
Z3D_VisualClass* Z3D_VisualClassAt(uint32_t position);

// The visual types the manager knows, numbered from 0.
class Z3D_VisualManager final : public com::Object {
public:
    static constexpr const char* ClassName = "Z3D_VisualManager";
    static constexpr const char* InterfaceName = "Z3D_VisualManager_Interface";
    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    // Indexes the registered records.
    Z3D_VisualManager();
    // Indexes the given records instead (null ones are passed over).
    Z3D_VisualManager(Z3D_VisualClass* const* records, uint32_t count);
    uint32_t ClassCount() const { return count_; }
    Z3D_VisualClass* Class(uint32_t number) const { return number < count_ ? classes_[number] : nullptr; }
    // A type added after start-up takes the next number; false when the
    // list is full or the record is null.
    bool Register(Z3D_VisualClass* record);
    // Case ignored; a name without the "Z3D_" prefix is tried with it first,
    // then as given. Null when no type matches, and for a lookup name (the
    // prefix included) over MaxNameLength characters.
    static constexpr size_t MaxNameLength = 63;
    Z3D_VisualClass* FindClass(const char* name) const;
    // A new resource of the named type; null without one.
    Z3D_VisualResource* CreateResource(const char* name) const;

private:
    Z3D_VisualClass* classes_[Z3D_MaxVisualClasses] = {};
    uint32_t count_ = 0;
};

// The published manager, or null.
Z3D_VisualManager* Z3D_GetVisualManager();
// Made and published with the renderer unless one is published already;
// false when none can be had.
bool Z3D_PublishVisualManager();
// Destroys the manager Z3D_PublishVisualManager made and clears its record.
void Z3D_ReleaseVisualManager();
