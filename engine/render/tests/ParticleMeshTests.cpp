// Mesh particles (render mode 2): the instance orientation from the angles
// and the facing frames against hand-computed columns, and the instances
// the emitter writes into its mesh list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ParticleTestKit.h"
#include "core/Random.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/visuals/MeshListVisual.h"

namespace {

using mth::Vector3;

// Column c of a 3 x 3 stored [row][column].
Vector3 Column(const float m[3][3], int c) { return {m[0][c], m[1][c], m[2][c]}; }

// Prints the row's name and the column for each mismatch, and carries on after a failure, so one
// run shows every wrong element.
void ExpectColumns(const float m[3][3], const Vector3 (&want)[3], const char* what) {
    for (int c = 0; c < 3; ++c) {
        const Vector3 got = Column(m, c);
        EXPECT_NEAR(got.x, want[c].x, 1e-6f) << what << " column " << c;
        EXPECT_NEAR(got.y, want[c].y, 1e-6f) << what << " column " << c;
        EXPECT_NEAR(got.z, want[c].z, 1e-6f) << what << " column " << c;
    }
}

// Each wanted vector is a column, the image of one local axis with its scale applied. With scales
// 2, 3, 4, a quarter turn about y sends x to (0, 0, 2) and z to (-4, 0, 0), which pins the sense
// of rotation as well as the order of scale and turn.
TEST(MeshParticles, TheInstanceMatrixTurnsOnlyAboutEnabledAxesAndScalesItsColumns) {
    // The cosine of this float is not exactly 0, which is why the columns are compared within
    // 1e-6.
    const float h = float(M_PI / 2);
    struct Row {
        const char* what;
        // Bits 0x200, 0x400 and 0x800 enable the turns about x, y and z.
        uint32_t flags;
        float ax, ay, az;
        Vector3 want[3];
    } rows[] = {
        {"y enabled, no angle: the scale", 0x400, 0, 0, 0, {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}},
        {"a quarter turn about y", 0x400, 0, h, 0, {{0, 0, 2}, {0, 3, 0}, {-4, 0, 0}}},
        {"angles of disabled axes count as 0", 0x400, h, 0, h, {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}},
        {"a quarter turn about z", 0x800, 0, 0, h, {{0, 2, 0}, {-3, 0, 0}, {0, 0, 4}}},
        {"a quarter turn about x", 0x200, h, 0, 0, {{2, 0, 0}, {0, 0, 3}, {0, -4, 0}}},
    };
    for (const Row& r : rows) {
        // Left uninitialised: the call has to write all nine elements.
        float m[3][3];
        PAR_BuildInstanceMatrix(r.flags, r.ax, r.ay, r.az, 2, 3, 4, m);
        ExpectColumns(m, r.want, r.what);
    }
}

// The direction lands in column 0 for mode 12, column 1 for mode 11 and column 2 for mode 13. The
// first row passes a vector of length 2 and expects length 1, so the direction is normalised on
// the way.
TEST(MeshParticles, FacingFramesPutTheDirectionInTheirModesColumn) {
    struct Row {
        const char* what;
        Vector3 direction;
        uint32_t mode;
        Vector3 want[3];
    } rows[] = {
        {"mode 12 along x", {2, 0, 0}, 12, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
        {"mode 11 along x", {1, 0, 0}, 11, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}},
        {"mode 13 along x", {1, 0, 0}, 13, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}},
        {"along y the side and third axes are zero", {0, 1, 0}, 12, {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Row& r : rows) {
        float m[3][3] = {};
        PAR_FacingFrame(r.direction, m, r.mode);
        ExpectColumns(m, r.want, r.what);
    }
    // Sevens cannot be mistaken for an axis component, so a surviving 7 shows the element was not
    // written.
    float untouched[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    PAR_FacingFrame({1, 0, 0}, untouched, 10);
    EXPECT_EQ(untouched[1][1], 7.0f) << "other modes write nothing";
}

TEST(MeshParticles, TheEmitterWritesOneInstancePerLiveParticleIntoAMeshListOfItsSize) {
    MTH_FillRandomTable();
    ENG_RandomSeed = ENG_RandomSeedStart;
    auto g = std::make_unique<ParticleGenerator>();
    // Count and render mode are set before Bind, which already creates the mesh list from them.
    g->mu32_MaxPart = 4;
    g->mu32_RenderMode = 2;
    ASSERT_TRUE(g->AllocStages(1, true));
    PARticuleElem e;
    e.Bind(g.get());
    ASSERT_NE(e.MeshList(), nullptr);
    EXPECT_EQ(e.MeshList()->instances.size(), 4u);
    e.AllocateParticles();
    e.sizeScale = 2.0f;
    Particle& a = partest::AddParticle(e, {1, 2, 3}, {0, 0, 0}, 5.0f, 0.5f);
    // AddParticle sets only the first two sizes; the mesh's third one is given here.
    a.current.size[2] = 0.25f;
    Particle& dead = partest::AddParticle(e, {9, 9, 9}, {0, 0, 0}, 5.0f);
    Particle& b = partest::AddParticle(e, {4, 5, 6}, {0, 0, 0}, 5.0f, 1.0f);
    b.current.size[2] = 1.0f;
    // Frees the middle particle to leave a gap: the instances are packed, so b, added third, is
    // expected at instance 1.
    e.FreeParticle(dead);
    // Cleared so that the bit checked below can only come from UpdateMeshInstances.
    e.MeshList()->dirty = 0;
    e.UpdateMeshInstances();
    const Z3D_MeshList& list = *e.MeshList();
    ASSERT_EQ(list.instanceCount, 2u) << "live particles only";
    EXPECT_EQ(list.dirty & Z3D_MeshList::InstanceData, Z3D_MeshList::InstanceData);
    const Z3D_MeshInstance& i0 = list.instances[0];
    // 0.5 * 2 = 1 here, and 0.25 * 2 = 0.5 for the third axis.
    EXPECT_EQ(i0.rows[0][0], 1.0f) << "size x times the size scale";
    EXPECT_EQ(i0.rows[1][1], 1.0f);
    EXPECT_EQ(i0.rows[2][2], 0.5f);
    EXPECT_EQ(i0.rows[0][1], 0.0f) << "orientation 0 without rotation bits: the pure scale";
    EXPECT_EQ(i0.position[1], 2.0f);
    EXPECT_EQ(i0.rows[2][3], 3.0f);
    EXPECT_EQ(list.instances[1].position[0], 4.0f);
    EXPECT_EQ(list.instances[1].rows[0][0], 2.0f);
    // A new particle count makes a new list; another render mode drops it.
    g->mu32_MaxPart = 6;
    // The references list and i0 belong to the previous list, so from here on the emitter is asked
    // for its list again.
    e.SetUpMeshDrawing();
    ASSERT_NE(e.MeshList(), nullptr);
    EXPECT_EQ(e.MeshList()->instances.size(), 6u);
    EXPECT_EQ(e.MeshList()->instances[0].index, -1) << "fresh instances";
    EXPECT_EQ(e.MeshList()->instances[0].position[0], 0.0f);
    g->mu32_RenderMode = 0;
    e.SetUpMeshDrawing();
    EXPECT_EQ(e.MeshList(), nullptr);
}

// Once every particle has died, no instance is left to draw: neither at the
// step in which the last one dies nor at a later step with nothing alive.
TEST(MeshParticles, InstancesOfDeadParticlesAreNotDrawn) {
    MTH_FillRandomTable();
    ENG_RandomSeed = ENG_RandomSeedStart;
    auto g = std::make_unique<ParticleGenerator>();
    g->mu32_MaxPart = 4;
    g->mu32_RenderMode = 2;
    // With a rate of 0 the two particles added below are the only ones counted.
    g->mf32_NbPerSec = 0;
    ASSERT_TRUE(g->AllocStages(1, true));
    g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 0.25f;
    PARticuleElem e;
    e.Bind(g.get());
    ASSERT_NE(e.MeshList(), nullptr);
    // Lives of 0.15 and 0.05 against steps of 0.1: the second particle dies in the first step,
    // this one in the second step, and the third step starts with nothing alive.
    partest::AddParticle(e, {1, 2, 3}, {0, 0, 0}, 0.15f);
    partest::AddParticle(e, {4, 5, 6}, {0, 0, 0}, 0.05f);
    e.Update(nullptr, 0.1f);
    ASSERT_EQ(e.liveCount, 1u);
    EXPECT_EQ(e.MeshList()->instanceCount, 1u);
    EXPECT_EQ(e.MeshList()->instances[0].position[0], 1.0f);
    for (const char* when : {"the step the last one dies", "a step with nothing alive"}) {
        // Cleared before each step, so the check after the loop sees only what the last step, with
        // nothing alive, marked.
        e.MeshList()->dirty = 0;
        e.Update(nullptr, 0.1f);
        EXPECT_EQ(e.liveCount, 0u) << when;
        EXPECT_EQ(e.MeshList()->instanceCount, 0u) << when;
    }
    // The emptied list was told once; nothing changes after that.
    EXPECT_EQ(e.MeshList()->dirty & Z3D_MeshList::InstanceData, 0u);
}

}  // namespace
