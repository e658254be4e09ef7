// The level-of-detail visual's choice of level: switch distances, missing
// levels, the quality step, the bias and the forced finest level; its
// preparation and vertex format.

#include <gtest/gtest.h>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/RenderList.h"
#include "render/visuals/VisualTypes.h"

namespace {

// Exercises how a level-of-detail set picks, prepares and describes its levels, with a stub level
// that draws nothing and records the calls it gets. The fixture's Select fills the set from a bit
// mask, places the object on the x axis and returns the index to draw, which is kept in the
// object; the set's own selection is stored apart from it, so a bias can change one without the
// other. Other tests fill the level pointers by hand. The levels are fixture members or locals,
// and the set's pointers to them are cleared after each test.
class Level final : public Z3D_VisualResource {
public:
    explicit Level(uint32_t format = 0) : format_(format) {}
    const Z3D_VisualClass* GetClass() const override { return nullptr; }
    void UpdateVertexFormat() override { vertexFormat = format_; }
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 0; }
    void Prepare(Z3D_Visual* visual) override {
        ++prepared;
        preparedFor = visual;
    }
    void Forget(const Z3D_Visual* visual) override { forgotten = visual; }
    int prepared = 0;
    Z3D_Visual* preparedFor = nullptr;
    const Z3D_Visual* forgotten = nullptr;

private:
    uint32_t format_;
};

class LodVisual : public ::testing::Test {
protected:
    // Levels whose bits are in present, switch distances 10, 20, 40, 80, 160
    // for levels 1-5; the object at distance d from the camera.
    uint32_t Select(uint32_t present, float d, Z3D_LodView view = {}) {
        // Each call rewrites the whole set, so a row inherits no level from the row before it; the
        // mask 0xB, for example, gives levels 0, 1 and 3.
        for (uint32_t k = 0; k < Z3D_lod::MaxLevels; ++k) {
            lod.levels[k] = (present >> k) & 1 ? &levels[k] : nullptr;
            // Level 0 is handled apart because k - 1 would wrap around there and make the shift
            // undefined.
            lod.switchDistances[k] = k ? 10.0f * float(1u << (k - 1)) : 0.0f;
        }
        object.worldMatrix = mth::Matrix4::Identity();
        // Row 3 of the matrix is the translation, so the object stands at (d, 0, 0).
        object.worldMatrix.m[3][0] = d;
        lod.SelectLevel(view, object);
        EXPECT_EQ(object.drawn, lod.levels[object.levelIndex]);
        return object.levelIndex;
    }
    void TearDown() override {
        // One test points a level at its own locals, which are gone by now; clearing the pointers
        // keeps the set from reaching them when it is destroyed.
        for (Z3D_VisualResource*& l : lod.levels) l = nullptr;
    }
    Level levels[Z3D_lod::MaxLevels];
    Z3D_lod lod;
    Z3D_GeometricObject object;
};

TEST_F(LodVisual, TheDistancePassesSwitchDistancesUntilALevelIsMissing) {
    struct Row {
        uint32_t present;
        float distance;
        uint32_t level;
    } rows[] = {{0xF, 15, 1}, {0xF, 20, 1}, {0xF, 45, 3}, {0xF, 5, 0}, {0xB, 100, 1}, {0x1, 1e6f, 0},
                {0x3F, 1e6f, 5}};
    // A distance must exceed the switch distance, so exactly 20 stays at level 1. In the 0xB row
    // the walk stops at the missing level 2 and never reaches level 3, although 100 is past its
    // 40.
    for (const Row& row : rows) {
        EXPECT_EQ(Select(row.present, row.distance), row.level) << row.present << " at " << row.distance;
        EXPECT_EQ(lod.selected, row.level);
    }
    Z3D_LodView halved;
    halved.factor = 0.5f;
    // 45 * 0.5 = 22.5, which is past 20 but not past 40.
    EXPECT_EQ(Select(0xF, 45, halved), 2u) << "the camera's factor scales the distance";
    halved.cameraPosition = {40, 0, 0};
    // |45 - 40| * 0.5 = 2.5, short of the first switch at 10.
    EXPECT_EQ(Select(0xF, 45, halved), 0u) << "measured from the camera";
}

TEST_F(LodVisual, TheBoxDiagonalIsTakenOffTheDistance) {
    AABox* box = BV_NewAABox(mth::Box::FromMinMax({0, 0, 0}, {3, 4, 0}));
    lod.SetBoundingVolume(box);
    box->Release();
    // Without the diagonal (the root of 3 * 3 + 4 * 4 is 5), 24 would be past 20 and choose level
    // 2.
    EXPECT_EQ(Select(0xF, 24, {}), 1u) << "24 - 5 = 19";
    EXPECT_EQ(Select(0xF, 3, {}), 0u) << "never below 0";
}

// Both collectors choose the level when they take the object in, from the
// camera their view began with; the level decides what is drawn.
TEST_F(LodVisual, TheCollectorsSelectTheLevelAsTheyTakeTheObject) {
    Select(0xF, 45);
    object.resource = &lod;
    object.flags = 0x20 | 0x2;
    const struct Row {
        float camera;
        uint32_t level;
    } rows[] = {{0, 3}, {40, 0}, {30, 1}};
    for (const Row& row : rows) {
        Z3D_VisualCollector main;
        Z3D_VisualSubCollector shadow;
        // Both collectors run through their common base, so the same calls and expectations cover
        // the main and the shadow list.
        for (ThreeOpBase* c : {static_cast<ThreeOpBase*>(&main), static_cast<ThreeOpBase*>(&shadow)}) {
            c->Begin(1, 1);
            c->lodView.cameraPosition = {row.camera, 0, 0};
            // Cleared before each pass, so a level left by the previous collector can't satisfy
            // the check.
            object.drawn = nullptr;
            c->AddVisual(&object);
            // The object is still at x = 45 from the Select above, so the cameras see distances of
            // 45, 5 and 15.
            EXPECT_EQ(lod.selected, row.level) << "camera at " << row.camera;
            EXPECT_EQ(object.drawn, &levels[row.level]) << "camera at " << row.camera;
        }
        EXPECT_EQ(main.Count(Z3D_VisualCollector::L1), 1u);
        EXPECT_EQ(shadow.list.Count(), 1u);
    }
    object.resource = nullptr;
}

TEST_F(LodVisual, QualityMovesOneLevelCoarserAndTheBiasLooksForACoarserLevelBelow5) {
    Z3D_LodView quality;
    quality.oneCoarser = true;
    EXPECT_EQ(Select(0xF, 15, quality), 2u);
    EXPECT_EQ(Select(0x3, 15, quality), 1u) << "no level 2";
    EXPECT_EQ(Select(0x3F, 1e6f, quality), 5u) << "never beyond 5";
    struct Row {
        uint32_t present;
        uint8_t bias;
        uint32_t selected, drawn;
    } rows[] = {{0xF, 2, 1, 3}, {0x7, 2, 1, 2}, {0x3, 2, 1, 1}, {0x3F, 4, 1, 4}, {0x3F, 9, 1, 4}};
    // The bias is added to the selected level, held to 4, and then walked back to a level that
    // exists: 1 + 2 = 3 is drawn from 0xF, but falls to 2 in 0x7 and to 1 in 0x3. A bias of 4 or 9
    // ends at 4.
    for (const Row& row : rows) {
        Z3D_LodView biased;
        biased.bias = row.bias;
        EXPECT_EQ(Select(row.present, 15, biased), row.drawn) << row.present << " bias " << int(row.bias);
        EXPECT_EQ(lod.selected, row.selected) << "the selection stays the current level";
    }
    Z3D_LodView biased;
    biased.bias = 3;
    EXPECT_EQ(Select(0x1, 1e6f, biased), 0u) << "only level 0";
}

TEST_F(LodVisual, AnObjectForcedToTheFinestLevelDrawsLevel0SubjectToTheBias) {
    object.renderFlags |= Z3D_lod::ForceFinest;
    EXPECT_EQ(Select(0xF, 1e6f), 0u);
    Z3D_LodView biased;
    biased.bias = 1;
    // The bias still applies after the forcing: 0 + 1 = 1, whatever the distance.
    EXPECT_EQ(Select(0xF, 1e6f, biased), 1u);
}

TEST_F(LodVisual, PreparingStartsAtLevel0AndTakesTheFirstExistingLevelsVolumeAndEveryLevelForgets) {
    lod.levels[1] = &levels[1];
    lod.levels[3] = &levels[3];
    AABox* a = BV_NewAABox(mth::Box::FromMinMax({0, 0, 0}, {1, 1, 1}));
    AABox* b = BV_NewAABox(mth::Box::FromMinMax({0, 0, 0}, {2, 2, 2}));
    levels[1].SetBoundingVolume(a);
    levels[3].SetBoundingVolume(b);
    a->Release();
    b->Release();
    lod.selected = 3;
    lod.Prepare(&object);
    EXPECT_EQ(lod.selected, 0u);
    EXPECT_EQ(levels[1].prepared, 1);
    EXPECT_EQ(levels[3].prepared, 1);
    EXPECT_EQ(levels[3].preparedFor, &object);
    // Level 0 is missing, so the volume comes from level 1, the first one present, and not from
    // level 3.
    EXPECT_EQ(lod.boundingVolume, a);
    // One reference belongs to level 1 and one to the set; the creator's was released above.
    EXPECT_EQ(a->RefCount(), 2) << "a reference of its own";
    // What each level made for the object goes when it lets the set go.
    lod.Forget(&object);
    EXPECT_EQ(levels[1].forgotten, &object);
    EXPECT_EQ(levels[3].forgotten, &object);
}

TEST_F(LodVisual, TheVertexFormatIsTheCurrentLevelsOr1) {
    lod.vertexFormat = 0;
    lod.UpdateVertexFormat();
    EXPECT_EQ(lod.vertexFormat, 1u) << "no current level";
    Level plain(0), formatted(0x23);
    lod.levels[0] = &plain;
    lod.UpdateVertexFormat();
    EXPECT_EQ(lod.vertexFormat, 1u);
    lod.levels[0] = &formatted;
    lod.UpdateVertexFormat();
    // The stub takes on its format only inside UpdateVertexFormat, so reading 0x23 here shows that
    // the set updates the level before it reads the value.
    EXPECT_EQ(lod.vertexFormat, 0x23u);
}

TEST_F(LodVisual, ARefreshTakesLevelZerosVolumeAndMaterialsOrDropsTheVolume) {
    AABox* zero = BV_NewAABox(mth::Box::FromMinMax({-1, -1, -1}, {1, 1, 1}));
    AABox* one = BV_NewAABox(mth::Box::FromMinMax({-2, -2, -2}, {2, 2, 2}));
    levels[0].SetBoundingVolume(zero);
    levels[1].SetBoundingVolume(one);
    Z3D_MaterialList own;
    Z3D_MaterialList* list = &own;
    levels[0].materialList = list;
    lod.levels[0] = &levels[0];
    lod.levels[1] = &levels[1];
    // Unlike Prepare, Refresh looks at level 0 alone and doesn't search on for a level that
    // exists.
    lod.Refresh();
    EXPECT_EQ(lod.boundingVolume, zero);
    EXPECT_EQ(lod.materialList, list);
    lod.levels[0] = nullptr;
    lod.Refresh();
    EXPECT_EQ(lod.boundingVolume, nullptr) << "without level 0 the set has no volume, not level 1's";
    // The list is a local of this test and the levels outlive it, so both pointers to it are
    // dropped before it goes.
    levels[0].materialList = nullptr;
    lod.materialList = nullptr;
    levels[0].SetBoundingVolume(nullptr);
    levels[1].SetBoundingVolume(nullptr);
    zero->Release();
    one->Release();
}

}  // namespace
