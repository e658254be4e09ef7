#include "modifiers/visual/GraphicBV.h"

#include <new>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"

BoundingVolume* GBV_CloneVolume(const BoundingVolume* v) {
    if (!v) return nullptr;
    mth::Box b;
    v->GetBox(b);
    switch (v->Type()) {
        case BV_TypeSphere: {
            const auto* s = static_cast<const Sphere*>(v);
            return BV_NewSphere(s->centre, s->radius);
        }
        case BV_TypeOOBox: return BV_NewOOBox(b.minimum, b.maximum);
        case BV_TypeAABox: return BV_NewAABox(b);
        case BV_TypeInfinite: return BV_NewInfinite();
        default: {
            BoundingVolume* c = BV_NewCone();
            if (c) c->SetBox(b);
            return c;
        }
    }
}

MDF* GraphicBVMdf::NewInstance(void* newOwner, MDF* existing) {
    auto* c = existing ? static_cast<GraphicBVMdf*>(existing) : new (std::nothrow) GraphicBVMdf;
    if (!c) return nullptr;
    c->owner = newOwner;
    // A unit box; the visual keeps the only reference.
    if (OOBox* box = BV_NewOOBox({-1, -1, -1}, {1, 1, 1})) {
        c->visual.SetBoundingVolume(box);
        box->Release();
    }
    return c;
}

MDF* GraphicBVMdf::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<GraphicBVMdf*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    // Each component has its own volume; without a block the copy keeps
    // its unit box rather than going without one.
    if (BoundingVolume* v = GBV_CloneVolume(visual.boundingVolume)) {
        c->visual.SetBoundingVolume(v);
        v->Release();
    }
    return c;
}

void GraphicBVMdf::Refresh(int32_t flags) { MDF_SyncRenderInstance(this, uint32_t(flags), &visual); }

bool GraphicBVMdf::GetLocalBoundingVolume(BoundingBoxData* box) {
    if (visual.boundingVolume && box) visual.boundingVolume->GetBox(*box);
    return true;
}

MDF* GBV_CreatePrototype() { return new (std::nothrow) GraphicBVMdf; }
