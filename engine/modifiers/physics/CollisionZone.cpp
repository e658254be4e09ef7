/*
 * Hands out collision zones from a pool and collects those that moved, behind three hooks given to
 * the collision maps. zones_ owns the zones through unique_ptrs, while free_ and moved_ hold plain
 * pointers to the same objects, so a zone has to leave both lists before it is deleted. The hooks
 * reach the pool through PHY_CurrentZoneManager, and what MoveZone queues there stays until
 * TakeMoved empties the list.
 */
#include "modifiers/physics/CollisionZone.h"

#include <algorithm>
#include <utility>

#include "navigation/CollisionMap.h"
#include "world/Object.h"

PHY_CollisionZone* PHY_ZoneManager::Take() {
    PHY_CollisionZone* z = nullptr;
    if (!free_.empty()) {
        z = free_.back();
        free_.pop_back();
    } else {
        zones_.push_back(std::make_unique<PHY_CollisionZone>());
        z = zones_.back().get();
    }
    *z = PHY_CollisionZone{};
    z->inUse = true;
    return z;
}

void PHY_ZoneManager::GiveBack(PHY_CollisionZone* zone) {
    // The inUse test stops a second return of the same zone, which would put it in free_ twice and
    // let Take give it to two holders.
    if (!Owns(zone) || !zone->inUse) return;
    moved_.erase(std::remove(moved_.begin(), moved_.end(), zone), moved_.end());
    zone->inUse = false;
    free_.push_back(zone);
}

void PHY_ZoneManager::Destroy(PHY_CollisionZone* zone) {
    if (!Owns(zone)) return;
    // The plain pointers go first, since the erase on zones_ deletes the object.
    moved_.erase(std::remove(moved_.begin(), moved_.end(), zone), moved_.end());
    free_.erase(std::remove(free_.begin(), free_.end(), zone), free_.end());
    zones_.erase(std::remove_if(zones_.begin(), zones_.end(), [zone](const auto& z) { return z.get() == zone; }),
                 zones_.end());
}

void PHY_ZoneManager::Moved(PHY_CollisionZone* zone) {
    if (Owns(zone) && zone->inUse && std::find(moved_.begin(), moved_.end(), zone) == moved_.end())
        moved_.push_back(zone);
}

std::vector<PHY_CollisionZone*> PHY_ZoneManager::TakeMoved() { return std::exchange(moved_, {}); }

size_t PHY_ZoneManager::LiveCount() const { return zones_.size() - free_.size(); }

bool PHY_ZoneManager::Owns(const PHY_CollisionZone* zone) const {
    return zone && std::any_of(zones_.begin(), zones_.end(), [zone](const auto& z) { return z.get() == zone; });
}

PHY_ZoneManager& PHY_CurrentZoneManager() {
    static PHY_ZoneManager manager;
    return manager;
}

namespace {

void* TakeZone(OBJ* owner, MDF* map) {
    PHY_CollisionZone* z = PHY_CurrentZoneManager().Take();
    z->owner = owner;
    z->modifier = map;
    // Without an owner or its transforms, current and previous stay null from the reset in Take.
    if (owner && owner->transforms) {
        OBJ_UpdateTransform(owner);
        z->current = &owner->transforms[0];
        z->previous = OBJ_GetOldTransform(owner);
    }
    return z;
}
void ReleaseZone(void* zone, bool destroy) {
    auto* z = static_cast<PHY_CollisionZone*>(zone);
    if (destroy) PHY_CurrentZoneManager().Destroy(z);
    else PHY_CurrentZoneManager().GiveBack(z);
}
void MoveZone(void* zone, const mth::Vector3& min, const mth::Vector3& max) {
    auto* z = static_cast<PHY_CollisionZone*>(zone);
    // Owns compares addresses without reading the zone, so it has to come before the box is
    // written.
    if (!PHY_CurrentZoneManager().Owns(z)) return;
    z->min = min;
    z->max = max;
    PHY_CurrentZoneManager().Moved(z);
}

}  // namespace

void PHY_InstallCollisionMapZones() { COB_SetZoneHooks({&TakeZone, &ReleaseZone, &MoveZone}); }
