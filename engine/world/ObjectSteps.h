#pragma once

// The per-object steps of the apply and post-update passes, inline so that
// the list walk runs them without a call per object (OBJ_ActivateModifiers
// and OBJ_PostUpdateComponents are the same bodies out of line).

#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

// Whether a component with an apply window (applyNear non-zero) is in range
// of one of this frame's viewers.
bool OBJ_InViewerRangeSlow(OBJ* o, MDF* c);

inline void OBJ_ActivateModifiersStep(OBJ* o) {
    const size_t n = o->components.size();
    // Every call out is followed by the size check, so i < n keeps in range.
    for (size_t i = 0; i < n; ++i) {
        MDF* c = o->components[i];
        if (!c) continue;
        if (!(o->control & OBJ_C_ApplyActive)) return;
        const uint32_t flags = c->flags;
        if (!(flags & MDF_ApplyActive)) continue;
        if (c->applyNear != 0 && !OBJ_InViewerRangeSlow(o, c)) continue;
        if (c->owner != o) c->owner = o;  // an unchanged store still dirties the line
        if (flags & MDF_FixedStep) {
            if (OBJ_KernelState* s = WOR_Objects()) s->fixedStep.push_back(c);
            continue;
        }
        MDF_NotifyListeners(c, MDF_EventBeforeUpdate, 0);
        c->Update();
        if (c->flags & MDF_ApplyActive) MDF_NotifyListeners(c, MDF_EventAfterUpdate, 0);
        if (o->components.size() != n) return;
    }
}

// `active`: the caller has just found the object active, and bringing its
// placement up to date changes no flag of its own, so the first component
// needs no second look.
inline void OBJ_PostUpdateComponentsStep(OBJ* o, bool active) {
    OBJ_UpdateTransform(o);
    const size_t n = o->components.size();
    for (size_t i = 0; i < n && i < o->components.size(); ++i) {
        if ((i != 0 || !active) && !WOR_UpdateObjectActivation(o)) return;
        MDF* c = o->components[i];
        if (!c || (c->flags & (MDF_ApplyActive | MDF_RenderListMirror)) != (MDF_ApplyActive | MDF_RenderListMirror))
            continue;
        if (c->owner != o) c->owner = o;
        c->PostUpdate();
    }
}
