#pragma once

// Where the component base meets the object model and the kernel.
class MDF;

// The owner object's apply (render) state is on; false for no owner.
bool MDF_OwnerApplyOn(const MDF* component);
bool MDF_OwnerRenderOn(const MDF* component);
// Drops the kernel's handle, pending requests and cinematic entries that
// name the component.
void MDF_ReleaseKernelReferences(MDF* component);
