/*
 * Compares a box, scaled and turned by its owner's current transform, with its distance from a
 * viewport's camera, giving a one-byte size ratio and a distance weighted by field of view.
 */
#include "modifiers/visual/ViewportRatio.h"

#include <algorithm>
#include <cmath>

#include "core/bv/BoundingVolume.h"
#include "core/math/Transform.h"
#include "kernel/EngineKernel.h"
#include "render/materials/Visual.h"
#include "world/Mdf.h"
#include "world/Object.h"

bool ENG_GetViewportRatio(int32_t viewport, MDF* c, const mth::Box* box, uint8_t* ratio, float* distance) {
    if (ratio) *ratio = 0;
    if (distance) *distance = ENG_NoViewportDistance;
    if (!c || viewport < 0) return false;
    if (viewport >= 10) viewport -= 10;
    // Script indexes are outside input: only the kernel's records are read.
    const ENG_Viewport* v = viewport < ENG_ViewportCount ? ENG_GetViewport(viewport) : nullptr;
    OBJ* o = c->OwnerObject();
    mth::Box own;
    if (!box) {
        const Z3D_Visual* visual = c->GetVisual();
        if (!visual || !visual->boundingVolume) return false;
        visual->boundingVolume->GetBox(own);
        box = &own;
    }
    if (!v || !o || !o->transforms) return false;
    OBJ_UpdateTransform(o);
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, o->Current());
    // Only the 3x3 part is applied: scale and rotation change the diagonal, the owner's position
    // does not.
    const float diagonal = mth::MTH_Norm(mth::MTH_MulVector3x3(box->maximum - box->minimum, m));
    const float away = mth::MTH_Norm(v->camMatrix.Translation() - o->Current().position);
    // A diagonal of 1 seen from 10 away with a half-angle tangent of 0.5 gives 0.1 * 255 / 0.5 =
    // 51.
    const float size = (diagonal / away) * 255.0f / std::tan(v->fieldOfView * 0.5f);
    // A NaN (a box at the eye, no size) reads as the largest.
    const float limited = size >= 0.0f && size < 255.0f ? size : 255.0f;
    // The floor of 1 keeps 0 for the failed answer set at the top.
    if (ratio) *ratio = static_cast<uint8_t>(std::max(1.0f, std::round(limited)));
    if (distance) *distance = std::max(0.0f, (away - diagonal) * v->fieldOfView);
    return true;
}
