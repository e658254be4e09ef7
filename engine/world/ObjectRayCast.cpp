// Ray query against one object's components, with the record's cache.

#include "navigation/RayCast.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"

bool OBJ_RayCast(OBJ* o, const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* r,
                 ENG_ObjectFilter* filter) {
    if (!o || !r) return false;
    bool hit = false;
    const bool firstHit = (r->options & RAY_FirstHit) != 0;
    if (r->cachedComponent && r->cachedComponent->OwnerObject() != o) RAY_ClearCache(r);
    bool done = false;
    if (MDF* cached = r->cachedComponent) {
        if (cached->RayCast(start, direction, r, filter)) {
            r->hitComponent = cached;
            hit = true;
            done = firstHit;
        }
    }
    if (!done) {
        RAY_ClearCache(r);
        for (MDF* c : OBJ_ComponentSnapshot(o->components)) {
            if (!c || !WOR_ComponentPassesFilter(c, filter)) continue;
            if (c->RayCast(start, direction, r, filter)) {
                hit = true;
                if (firstHit) break;
            }
        }
    }
    // The hit of the query so far is cached even when this object missed,
    // so that the next ray tries it first.
    MDF* h = r->hitComponent;
    if (!h) return hit;
    // Components that may disappear are never cached.
    OBJ* owner = h->OwnerObject();
    if ((owner && (owner->status & OBJ_S_Dynamic)) || (h->flags & (MDF_Merged | MDF_RuntimeCreated))) return hit;
    r->cachedComponent = h;
    r->cachedDetail[0] = r->hitDetail[0];
    r->cachedDetail[1] = r->hitDetail[1];
    return hit;
}
