// The collision-zone manager and the zones collision maps take from it.

#include <gtest/gtest.h>

#include "modifiers/physics/CollisionZone.h"
#include "navigation/CollisionMap.h"
#include "world/Object.h"

namespace {

// Checks how collision zones are handed out, reused and retired, first on a local manager and then
// on the shared one that collision maps use. Taking and giving back move a zone between live and
// free, while destroying it ends the manager's ownership. A map made for an owner takes a zone and
// gives it up when deactivated or switched to navigation.
TEST(ZoneManager, FreeListReuseDestroyAndMovedList) {
    PHY_ZoneManager m;
    PHY_CollisionZone* a = m.Take();
    PHY_CollisionZone* b = m.Take();
    EXPECT_EQ(m.LiveCount(), 2u);
    m.Moved(a);
    m.Moved(a);
    EXPECT_EQ(m.TakeMoved().size(), 1u) << "once however often it moved";
    m.GiveBack(a);
    EXPECT_EQ(m.FreeCount(), 1u);
    EXPECT_EQ(m.Take(), a) << "a free zone is reused";
    m.Moved(b);
    m.Destroy(b);
    EXPECT_FALSE(m.Owns(b));
    EXPECT_TRUE(m.TakeMoved().empty()) << "a destroyed zone leaves the moved list";
    m.GiveBack(b);  // no longer the manager's: ignored
    // The zone a was taken again above, so a count of 0 shows that b did not join the free list.
    EXPECT_EQ(m.FreeCount(), 0u);
}

TEST(ZoneManager, CollisionMapsKeepAZoneOnlyInMode0) {
    PHY_InstallCollisionMapZones();
    PHY_ZoneManager& m = PHY_CurrentZoneManager();
    const size_t before = m.LiveCount();
    OBJ* o = OBJ_Create();
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    o->Current().position = {10, 0, 0};
    COB prototype;
    auto* map = static_cast<COB*>(prototype.NewInstance(o, nullptr));
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->zone, nullptr) << "made for an owner: a zone";
    EXPECT_EQ(m.LiveCount(), before + 1);
    map->mesh = std::make_unique<COB_Mesh>();
    map->mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    map->UpdateZone();
    auto* zone = static_cast<PHY_CollisionZone*>(map->zone);
    EXPECT_EQ(zone->owner, o);
    EXPECT_EQ(zone->modifier, map);
    EXPECT_NEAR(zone->min.x, 10.0f - 0.001f, 1e-4f) << "the world box";
    // The mesh reaches y = 2 and the box is widened by 0.001. The tolerance is a tenth of that
    // margin, so a box without it would fail.
    EXPECT_NEAR(zone->max.y, 2.0f + 0.001f, 1e-4f);
    map->OnApplyChanged(0, 0);
    EXPECT_EQ(map->zone, nullptr);
    EXPECT_EQ(m.FreeCount(), 1u) << "deactivated: back on the free list";
    map->OnApplyChanged(1, 0);
    ASSERT_NE(map->zone, nullptr);
    map->SetMode(COB_NavigationMap);
    EXPECT_EQ(map->zone, nullptr) << "a navigation map keeps no zone";
    EXPECT_EQ(m.LiveCount(), before);
    delete map;
    OBJ_Destroy(o, false, true);
    // Clears the installed hooks so that maps made by later tests do not take zones through them.
    COB_SetZoneHooks({});
}

}  // namespace
