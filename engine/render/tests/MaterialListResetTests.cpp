/*
 * Runs Z3D_ResetMaterialListLayers on small lists and reads the outcome from the list's flags, its
 * slots' flags and an update counter in each kit layer. KitList builds the lists, one layer to a
 * slot, so a layer is found by its slot's index alone.
 */
#include <gtest/gtest.h>

#include "MaterialKit.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MaterialListLoad.h"

namespace {

using materialkit::KitMaterial;
using materialkit::KitTemplate;

// A list of n multi-materials of one kit layer each.
struct KitList {
    KitTemplate kit{"KitResetMaterial"};
    Z3D_MaterialList list;
    explicit KitList(uint16_t n) {
        EXPECT_TRUE(list.SetCount(n));
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_TRUE(list.Slot(i)->SetLayerCount(1));
            list.Slot(i)->Layer(0) = kit.CreateMaterial();
        }
    }
    KitMaterial& Layer(uint32_t i) { return *static_cast<KitMaterial*>(list.Slot(i)->Layer(0)); }
};

TEST(MaterialListReset, EveryMultiMaterialLosesItsMarkAndItsLayersRestart) {
    KitList k(3);
    // Slot 1 is marked by hand and entry 2 through the geometry, while slot 0 has no mark; all
    // three must end alike.
    k.list.Slot(1)->flagMask |= Z3D_geometric::MaterialUsed;
    auto* g = new Z3D_geometric;
    g->AddElement(2, 0xFFFF, 0);  // marks entry 2 as used
    Z3D_ResetMaterialListLayers(&k.list, g);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(k.Layer(i).updates, 1u) << i;  // the geometry answers 0: all of them
        EXPECT_EQ(k.list.Slot(i)->flagMask & Z3D_geometric::MaterialUsed, 0u) << i;
    }
    EXPECT_NE(k.list.listFlags & Z3D_MaterialList::Prepared, 0u);
    g->Release();
}

TEST(MaterialListReset, APreparedListIsNotPreparedAgain) {
    KitList k(1);
    k.list.listFlags = Z3D_MaterialList::Prepared;
    // The probe for preparation: it survives a reset while Prepared is set and is cleared once the
    // flag is gone, though the layer restarts both times (updates 1, then 2).
    k.list.dirty = 1;
    Z3D_ResetMaterialListLayers(&k.list, nullptr);
    EXPECT_EQ(k.list.dirty, 1u);  // the preparation would have cleared it
    EXPECT_EQ(k.Layer(0).updates, 1u);
    k.list.listFlags = 0;
    Z3D_ResetMaterialListLayers(&k.list, nullptr);
    EXPECT_EQ(k.list.dirty, 0u);
    EXPECT_EQ(k.Layer(0).updates, 2u);
    Z3D_ResetMaterialListLayers(nullptr, nullptr);
}

}  // namespace
