#pragma once
// Collision zones and the zone manager in their least form: a zone names
// its owner object, the engine-type object it stands for, the transform
// blocks it follows and its world box; the manager hands zones out, takes
// them back onto its free list, destroys them, and keeps the list of those
// that moved since the physics last looked.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Transform.h"
#include "core/math/Vector3.h"

class MDF;
struct OBJ;

struct PHY_CollisionZone {
    OBJ* owner = nullptr;
    MDF* modifier = nullptr;
    const mth::Transform* current = nullptr;
    const mth::Transform* previous = nullptr;
    mth::Vector3 min, max;
    bool inUse = false;
};

class PHY_ZoneManager {
public:
    // A zone from the free list, or a new one.
    PHY_CollisionZone* Take();
    // Back onto the free list (kept for reuse).
    void GiveBack(PHY_CollisionZone* zone);
    // Removed from the manager and released.
    void Destroy(PHY_CollisionZone* zone);
    void Moved(PHY_CollisionZone* zone);
    // The zones that moved, emptied by the reader.
    std::vector<PHY_CollisionZone*> TakeMoved();
    size_t LiveCount() const;
    size_t FreeCount() const { return free_.size(); }
    bool Owns(const PHY_CollisionZone* zone) const;

private:
    std::vector<std::unique_ptr<PHY_CollisionZone>> zones_;
    std::vector<PHY_CollisionZone*> free_, moved_;
};

// The manager of the current world (one in this build).
PHY_ZoneManager& PHY_CurrentZoneManager();
// Collision maps take their zones from the current manager.
void PHY_InstallCollisionMapZones();
