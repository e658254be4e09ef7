/*
 * Answers whether a component's owner object is switched on, reading the owner's control bits
 * afresh at each call, and cuts the kernel's ties to a component by its address, which the calls
 * compare or look up, not its contents.
 */
#include "world/MdfHooks.h"

#include "kernel/Handles.h"
#include "kernel/RegisteredVariables.h"
#include "kernel/Requests.h"
#include "modifiers/physics/MdfLibrary.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

bool MDF_OwnerApplyOn(const MDF* component) {
    const OBJ* o = component->OwnerObject();
    return o && (o->control & OBJ_C_ApplyActive) != 0;
}

bool MDF_OwnerRenderOn(const MDF* component) {
    const OBJ* o = component->OwnerObject();
    return o && (o->control & OBJ_C_RenderActive) != 0;
}

void MDF_ReleaseKernelReferences(MDF* component) {
    ENG_ReleaseHandle(component);
    ENG_NotifyRegisteredVariables(ENG_TargetDestroyed, component);
    WOR_DropFixedStep(component);
    ENG_DropRequests(1, component);
    MDF_CinematicRemove(component);
}
