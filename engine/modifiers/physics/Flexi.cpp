#include "modifiers/physics/Flexi.h"

#include <new>

#include "world/EngineTypeRead.h"

FlexiKindHooks& FLX_Hooks() {
    static FlexiKindHooks hooks = [] {
        FlexiKindHooks h;
        h.update[1] = &FLX_RopeUpdate;
        return h;
    }();
    return hooks;
}

void FlexiMdf::Reinit() {
    MDF::Reinit();
    if (points.empty()) return;
    if ((kind == 0 || kind == 5) && FLX_Hooks().restart[kind]) FLX_Hooks().restart[kind](this);
    if (kind == 1) {
        points[0].object = OwnerObject();
        // The following points up to the first without an object start still.
        for (size_t i = 1; i < points.size() && points[i].object; ++i) {
            if (i < kind1A.size()) kind1A[i] = {0, 0, 0};
            if (i < kind1B.size()) kind1B[i] = {0, 0, 0};
        }
    }
}

void FlexiMdf::PostUpdate() {
    if (kind < FLX_Kinds && FLX_Hooks().update[kind]) FLX_Hooks().update[kind](this);
}

void FlexiMdf::ReplaceObject(OBJ* oldObject, OBJ* newObject) {
    for (FlexiPoint& p : points)
        if (p.object == oldObject) p.object = newObject;
}

void FlexiMdf::CopyKind4State(FlexiMdf* target) const {
    if (!target) return;
    target->kind4 = std::make_unique<uint32_t>(kind4 ? *kind4 : 0u);
}

MDF* FlexiMdf::NewInstance(void* o, MDF* existing) { return MDF_NewInstanceOf<FlexiMdf>(o, existing); }

MDF* FlexiMdf::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<FlexiMdf*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->kind = kind;
    c->points = points;
    c->kind1A = kind1A;
    c->kind1B = kind1B;
    c->rope = rope;
    if (kind == 4) CopyKind4State(c);
    return c;
}

MDF* ConstraintMdf::NewInstance(void* o, MDF* existing) { return MDF_NewInstanceOf<ConstraintMdf>(o, existing); }

MDF* FLX_CreatePrototype() { return new (std::nothrow) FlexiMdf; }
MDF* CON_CreatePrototype() { return new (std::nothrow) ConstraintMdf; }
