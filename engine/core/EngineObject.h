#pragma once

#include <cstdint>

// Root of every engine object that the renderer may send command records to.
// Engine types (MDF) derive from it as well, so that visuals and components
// share one base and one deleting destructor.
class EngineObject {
public:
    virtual ~EngineObject() = default;
    // Applies one command record aimed at this object; 0 = nothing done.
    virtual uint32_t ExecuteCommand(const void* record) { (void)record; return 0; }
    // Called when a command buffer holding a record for this object is
    // cleared without being executed.
    virtual void DiscardCommand(const void* record) { (void)record; }
};
