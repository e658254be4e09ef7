/*
 * Checks a geometry modifier that moves points along chosen axes by sine waves read from a
 * 1024-entry table. Stored records are built in memory, in both byte orders, and read back through
 * the loader, alone or inside a whole geometry. For the movement itself, a fixture hangs the
 * modifier on a small geometry, runs one draw's pass and reads the result from the shared modifier
 * input, so the geometry's own points stay as they were. The frame timer and the renderer's frame
 * counter are shared state that decides when the wave advances. Large point sets are compared bit
 * for bit with a plain one-point calculation written out in the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "core/FrameTimer.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/math/SinTable.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/SinusModifier.h"
#include "ModifierTestKit.h"
#include "testing/GeometryFileBuilder.h"
#include "testing/RendererTestKit.h"

namespace {

using SinusPtr = modkit::Held<Z3D_SinusModifier>;
// Gives null when the record is refused or cut short; consumed, when given, receives the number of
// bytes read.
SinusPtr LoadRecord(const geob::Bytes& bytes, bool big, uint32_t* consumed = nullptr) {
    return modkit::LoadRecord<Z3D_SinusModifier>(bytes, big, consumed);
}


TEST(SinusRecord, EveryVersionReadsToItsEnd) {
    for (bool big : {false, true})
        for (uint32_t v = 0; v <= 4; ++v) {
            SCOPED_TRACE(testing::Message() << "version " << v << (big ? " big" : ""));
            geob::SinusLayout s;
            s.version = v;
            s.flags = Z3D_SinusModifier::MoveY;
            // The nine values are stored axis by axis as speed, amplitude, frequency: X gets 2, 3,
            // 4 and Y gets 5, 6, 7, hence amplitude[1] = 6 below.
            s.waves = {2, 3, 4, 5, 6, 7, 8, 9, 10};
            s.initialPhase = {0.5f, 0.25f, 0.125f};
            s.weightSource = 2;
            const geob::Bytes bytes = geob::SinusRecord(s, big);
            uint32_t consumed = 0;
            SinusPtr m = LoadRecord(bytes, big, &consumed);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(consumed, bytes.size());
            EXPECT_EQ(m->flags, Z3D_SinusModifier::MoveY);
            EXPECT_EQ(m->speed[0], 2.0f);
            EXPECT_EQ(m->frequency[0], 4.0f);
            // Version 0 leaves Y and Z at their defaults.
            EXPECT_EQ(m->amplitude[1], v == 0 ? 1.0f : 6.0f);
            EXPECT_EQ(m->initialPhase[2], v == 0 ? 0.0f : 0.125f);
            // A freshly loaded wave already stands at its initial phase, without waiting for a
            // reset.
            EXPECT_EQ(m->phase[1], m->initialPhase[1]);
            EXPECT_EQ(m->weightSource, v >= 3 ? 2u : 0u);
            // Each proper prefix, from no bytes to one short of the whole, must be refused and not
            // give a half-filled modifier.
            for (size_t cut = 0; cut < bytes.size(); ++cut)
                EXPECT_EQ(LoadRecord(geob::Bytes(bytes.begin(), bytes.begin() + long(cut)), big), nullptr) << cut;
        }
}

TEST(SinusRecord, LaterVersionsAndCurvesAreRefused) {
    geob::SinusLayout s;
    s.version = 5;
    EXPECT_EQ(LoadRecord(geob::SinusRecord(s), false), nullptr);
    // Back to a version that loads, so that the curve is the one reason left for the refusal.
    s.version = 4;
    s.curves[7] = 0xC0FFEE;  // the Y offset curve
    EXPECT_EQ(LoadRecord(geob::SinusRecord(s), false), nullptr);
}

TEST(TableSine, RoundsToTheNearestOf1024Entries) {
    // The scale is 1024 / (2 * pi) = 162.97466 entries a radian. A quarter turn is entry 256,
    // which holds exactly 1; minus a quarter turn is -256, which wraps to 768 and holds -1.
    EXPECT_EQ(mth::MTH_TableSin(0), 0.0f);
    EXPECT_EQ(mth::MTH_TableSin(std::numbers::pi_v<float> / 2), 1.0f);
    EXPECT_EQ(mth::MTH_TableSin(-std::numbers::pi_v<float> / 2), -1.0f);
    // The nearest entry; a negative argument wraps to the table's end.
    EXPECT_EQ(mth::MTH_TableSin(float(2.6 / 162.97466)), mth::MTH_SinTable()[3]);
    // -2.6 rounds to -3, and -3 & 1023 = 1021.
    EXPECT_EQ(mth::MTH_TableSin(float(-2.6 / 162.97466)), mth::MTH_SinTable()[1021]);
    // Scaled, this is about 1.6e32, beyond any 64-bit integer; such angles read entry 0.
    EXPECT_EQ(mth::MTH_TableSin(1e30f), 0.0f);
}

// Half-way arguments go away from zero, as llround does, everywhere the
// table is read.
TEST(TableSine, HalfWayArgumentsRoundAwayFromZero) {
    // A fixed seed keeps the angles the same from run to run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-2000.0f, 2000.0f);
    // Both zeros, values that vanish when rounded, and large ones. 5.5e13 scales to about 8.96e15,
    // far past 32 bits but well inside 64, so llround still has a defined result to compare with.
    std::vector<float> angles = {0.0f, -0.0f, 1e-30f, -1e-30f, 3e12f, -3e12f, 5.5e13f};
    for (int i = 0; i < 20000; ++i) angles.push_back(any(rng));
    // Angles whose scaled value lies on or next to a half.
    for (double half : {0.5, 1.5, 2.5, -0.5, -2.5, 1023.5, -7000.5})
        for (float a = float(half / 162.97466), n = 0; n < 5; ++n, a = std::nextafter(a, 1e9f)) {
            // a climbs one float at a time and its lower neighbour is added too, so each half is
            // covered from one float below the starting value to four above it.
            angles.push_back(a);
            angles.push_back(std::nextafter(a, -1e9f));
        }
    for (float a : angles) {
        // The product is taken in double: in float it would be rounded first and could fall on the
        // other side of a half.
        const double scaled = double(a) * 162.97466;
        // Converting to unsigned before the mask makes negative entries count back from the
        // table's end.
        const uint32_t want = uint32_t(uint64_t(std::llround(scaled)) & 1023);
        EXPECT_EQ(mth::MTH_SinTableIndex(a), want) << a;
    }
    // NaN cannot be rounded to an entry, so it has a fixed answer of 0, which keeps the read
    // inside the table.
    EXPECT_EQ(mth::MTH_SinTableIndex(std::numeric_limits<float>::quiet_NaN()), 0u);
}

// Two points are enough for the weighting cases: the layer's top byte is 255 for the first and 0
// for the second, so they weigh 1 and 0. The timer is reset before and after because it outlives
// the test.
class SinusApply : public ::testing::Test {
protected:
    void SetUp() override {
        SYS_ResetFrameTimer();
        g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        g->points = {{0.5f, 1.0f, 2.0f}, {1.5f, -1.0f, 0.25f}};
        g->colorLayers.layers.resize(1);
        g->colorLayers.layers[0].colors = {0xFF000000u, 0x00000000u};
        g->colorLayers.roleSlots[0] = 0;
        sinus = new Z3D_SinusModifier;
        g->AppendModifier(sinus);
        object.SetGeometry(g);
        object.drawn = g;
    }
    void TearDown() override {
        // The object is a member and lives on after TearDown, so its pointers to the geometry are
        // cleared before the geometry is released.
        object.SetGeometry(nullptr);
        object.drawn = nullptr;
        g->Release();
        SYS_ResetFrameTimer();
    }
    // One draw's pass of the modifiers over the geometry's points.
    const float* Run() {
        // Begin starts again from the geometry's own points, so passes do not add up. The returned
        // pointer belongs to the shared input; take it anew after each Run.
        Z3D_GetModifierInput().Begin(*g);
        g->ApplyModifiers(&object, &object.worldMatrix);
        return Z3D_GetModifierInput().points;
    }

    qeltest::PublishedRenderer published;
    Z3D_geometric* g = nullptr;
    Z3D_SinusModifier* sinus = nullptr;
    Z3D_GeometricObject object;
};

TEST_F(SinusApply, OnlyTheChosenAxisMovesBySinesOfTheOtherTwo) {
    sinus->flags = Z3D_SinusModifier::MoveX;
    sinus->amplitude[0] = 2;
    sinus->frequency[0] = 3;
    sinus->phase[0] = 0.1f;
    const float* p = Run();
    // X gets two waves, one driven by y = 1 and one by z = 2, both with the X amplitude, frequency
    // and phase.
    const float x = 0.5f + 2 * mth::MTH_TableSin(1.0f * 3 + 0.1f) + 2 * mth::MTH_TableSin(2.0f * 3 + 0.1f);
    EXPECT_FLOAT_EQ(p[0], x);
    EXPECT_EQ(p[1], 1.0f);
    EXPECT_EQ(p[2], 2.0f);
    EXPECT_EQ(g->points[0].x, 0.5f) << "the geometry keeps its own points";
    sinus->amplitude[0] = 0;
    // Zero amplitude gives back the stored 0.5 even after the earlier pass moved the point.
    EXPECT_EQ(Run()[0], 0.5f);
}

TEST_F(SinusApply, YUsesTheXAlreadyMoved) {
    sinus->flags = Z3D_SinusModifier::MoveX | Z3D_SinusModifier::MoveY;
    sinus->phase[1] = 0.3f;
    const float* p = Run();
    const float x = 0.5f + mth::MTH_TableSin(1.0f) + mth::MTH_TableSin(2.0f);
    // The axes are moved in the order X, Y, Z on the same point, so the first Y wave takes the new
    // x. Reading all inputs before moving would give a different shape.
    const float y = 1.0f + mth::MTH_TableSin(x + 0.3f) + mth::MTH_TableSin(2.0f + 0.3f);
    EXPECT_FLOAT_EQ(p[1], y);
}

TEST_F(SinusApply, TheLayersAlphaWeightsThePoints) {
    struct Row {
        uint32_t flags;
        bool firstMoves, secondMoves;
    } rows[] = {
        {Z3D_SinusModifier::MoveZ, true, true},
        {Z3D_SinusModifier::MoveZ | Z3D_SinusModifier::WeightByLayer, true, false},
        {Z3D_SinusModifier::MoveZ | Z3D_SinusModifier::WeightByLayer | Z3D_SinusModifier::InvertWeight, false, true},
    };
    // The source alone does not switch weighting on: it is set for all the rows, yet the first
    // row, without WeightByLayer, moves both points.
    sinus->weightSource = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        sinus->flags = row.flags;
        const float* p = Run();
        EXPECT_EQ(p[2] != 2.0f, row.firstMoves);
        EXPECT_EQ(p[5] != 0.25f, row.secondMoves);
    }
}

TEST_F(SinusApply, TheWaveStepsOncePerFrameAndResetsPerObject) {
    sinus->flags = Z3D_SinusModifier::MoveX;
    sinus->speed[0] = 2;
    SYS_BeginFrameTime(0.5f);
    // The modifier steps when the frame counter differs from the one it last saw. A geometry drawn
    // twice in a frame must not run its wave at double speed.
    published.renderer.frameCounter = 10;
    Run();
    EXPECT_FLOAT_EQ(sinus->phase[0], 10.0f);  // 2 x 0.5 x 10
    EXPECT_FLOAT_EQ(sinus->time, 0.5f);
    Run();  // a second draw in the same frame
    EXPECT_FLOAT_EQ(sinus->phase[0], 10.0f);
    published.renderer.frameCounter = 11;
    Run();
    EXPECT_FLOAT_EQ(sinus->phase[0], 20.0f);
    sinus->initialPhase[0] = 0.75f;
    // The reset takes the changed initial phase, not the one from when the modifier was made, and
    // sets the time back to 0.
    g->Prepare(&object);  // the geometry resets its modifiers for the object
    EXPECT_EQ(sinus->phase[0], 0.75f);
    EXPECT_EQ(sinus->time, 0.0f);
    // The clone belongs to the caller and goes away through Destroy, not delete. It carries the
    // current phase and still names the original's geometry as its owner, though it was never
    // appended.
    std::unique_ptr<Z3D_GeometryModifier, void (*)(Z3D_GeometryModifier*)> copy(
        sinus->Clone(), [](Z3D_GeometryModifier* m) { m->Destroy(); });
    auto* c = static_cast<Z3D_SinusModifier*>(copy.get());
    EXPECT_EQ(c->speed[0], 2.0f);
    EXPECT_EQ(c->phase[0], 0.75f);
    EXPECT_EQ(c->owner, g);
}

// Many points (blocks and a tail) come out as the one-point form moves them,
// bit for bit: every set of axes, weighted or not, angles past 32 bits,
// half-way ones, infinities and NaN.
TEST_F(SinusApply, ManyPointsMoveAsTheOnePointFormMovesThem) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> any(-50.0f, 50.0f);
    std::vector<Z3D_Vec3f> start;
    std::vector<uint32_t> colors;
    // 1003 leaves three points over after blocks of four or eight, so the tail code runs as well.
    for (uint32_t i = 0; i < 1003; ++i) {
        float c[3];
        for (float& v : c) {
            // Out of a hundred values, on average one is NaN, one infinite, three huge, five near
            // a half and the rest ordinary.
            const uint32_t k = rng() % 100;
            v = k == 0   ? std::numeric_limits<float>::quiet_NaN()
                : k == 1 ? std::numeric_limits<float>::infinity()
                : k < 5  ? any(rng) * 1e8f                      // past 32 bits once scaled
                : k < 10 ? float(double(int(rng() % 2000) - 1000) + 0.5) / 162.97466f  // near a half
                         : any(rng);
        }
        start.push_back({c[0], c[1], c[2]});
        colors.push_back(uint32_t(rng() % 256) << 24);
    }
    colors.resize(900);  // points past the layer weigh 1
    g->points = start;
    g->colorLayers.layers[0].colors = colors;
    const float* table = mth::MTH_SinTable();
    // The low three bits stand for X, Y and Z, so 1 to 7 covers each non-empty set of axes, with
    // each of the three weightings.
    for (uint32_t axes = 1; axes < 8; ++axes)
        for (uint32_t weighting : {0u, Z3D_SinusModifier::WeightByLayer,
                                   Z3D_SinusModifier::WeightByLayer | Z3D_SinusModifier::InvertWeight}) {
            SCOPED_TRACE(testing::Message() << "axes " << axes << " weighting " << weighting);
            sinus->flags = weighting | ((axes & 1) ? Z3D_SinusModifier::MoveX : 0) |
                           ((axes & 2) ? Z3D_SinusModifier::MoveY : 0) | ((axes & 4) ? Z3D_SinusModifier::MoveZ : 0);
            sinus->weightSource = 1;
            for (int c = 0; c < 3; ++c) {
                sinus->amplitude[c] = any(rng) * 0.1f;
                sinus->frequency[c] = any(rng) * 0.2f;
                sinus->phase[c] = any(rng);
            }
            // A pass may advance the phases, so they are kept here and put back before each vector
            // form; all forms then start from the same wave.
            const float phase[3] = {sinus->phase[0], sinus->phase[1], sinus->phase[2]};
            modkit::EachVectorForm([&] {
                for (int c = 0; c < 3; ++c) sinus->phase[c] = phase[c];
                const float* p = Run();
                for (uint32_t i = 0; i < start.size(); ++i) {
                    float q[3] = {start[i].x, start[i].y, start[i].z};
                    float w = 1.0f;
                    if (weighting) {
                        // Alpha over 255, or 1 for points 900 to 1002, which have no colour.
                        // Inverting comes after that default, so those points then weigh 0 and
                        // stay put.
                        w = i < colors.size() ? float(colors[i] >> 24) / 255.0f : 1.0f;
                        if (weighting & Z3D_SinusModifier::InvertWeight) w = 1.0f - w;
                    }
                    constexpr int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
                    // q is changed in place, so later axes see the earlier ones already moved. The
                    // product order, amplitude times weight and then the table value, matters too,
                    // since another grouping can differ in the last bit.
                    for (int c = 0; c < 3; ++c) {
                        if (!(axes & (1u << c))) continue;
                        for (int o : others[c])
                            q[c] += sinus->amplitude[c] * w *
                                    table[mth::MTH_SinTableIndex(q[o] * sinus->frequency[c] + sinus->phase[c])];
                    }
                    for (int c = 0; c < 3; ++c) {
                        // Compared as bits, because NaN never equals itself and 0 equals -0 as
                        // floats.
                        uint32_t want, got;
                        std::memcpy(&want, &q[c], 4);
                        std::memcpy(&got, &p[i * 3 + c], 4);
                        ASSERT_EQ(got, want) << "point " << i << " axis " << c;
                    }
                }
            });
        }
}

// Angles on both sides of half-way points, from the smallest to past 2^22
// once scaled, and a few steps of a float apart: each reads the entry the
// one-point form reads, in both vector forms.
TEST_F(SinusApply, AnglesCloseToHalfWayPointsReadTheOnePointFormsEntries) {
    std::vector<Z3D_Vec3f> start;
    for (double half : {0.5, -0.5, 3.5, 511.5, -1023.5, 70000.5, 3000000.5, -5000000.5, 1e9 + 0.5}) {
        float a = float(half / 162.97466);
        // Steps 40 floats down and then takes 80 going up, so the run straddles the half-way
        // angle. Each point carries a and -a as y and z, testing both signs at once.
        for (int k = 0; k < 40; ++k) a = std::nextafter(a, -std::numeric_limits<float>::infinity());
        for (int k = 0; k < 80; ++k, a = std::nextafter(a, std::numeric_limits<float>::infinity()))
            start.push_back({0.0f, a, -a});
    }
    g->points = start;
    sinus->flags = Z3D_SinusModifier::MoveX;
    // With amplitude, frequency and weight 1 and phase 0, the angle looked up is the coordinate
    // itself, and no other rounding hides a wrong entry.
    sinus->amplitude[0] = 1.0f;
    sinus->frequency[0] = 1.0f;
    const float* table = mth::MTH_SinTable();
    modkit::EachVectorForm([&] {
        sinus->phase[0] = 0.0f;
        const float* p = Run();
        for (size_t i = 0; i < start.size(); ++i) {
            float want = start[i].x;
            want += 1.0f * 1.0f * table[mth::MTH_SinTableIndex(start[i].y * 1.0f + 0.0f)];
            want += 1.0f * 1.0f * table[mth::MTH_SinTableIndex(start[i].z * 1.0f + 0.0f)];
            ASSERT_EQ(std::memcmp(&p[i * 3], &want, 4), 0) << "angle " << start[i].y;
        }
    });
}

TEST(SinusInGeometry, AStoredSinusJoinsTheModifierList) {
    // The loader finds a stored modifier's class by its type number, so registration has to come
    // before LoadStored; the matching release follows the loop.
    Z3D_RegisterGeometryModifiers();
    for (bool big : {false, true}) {
        geob::GeometryLayout layout = geob::SampleTriangle(43);
        geob::SinusLayout s;
        s.flags = Z3D_SinusModifier::MoveZ;
        layout.modifiers = {};
        // In a geometry each modifier record follows its type number, written in the same byte
        // order as the rest.
        qeltest::AppendU32(layout.modifiers, Z3D_SinusModifier::Type, big);
        const geob::Bytes record = geob::SinusRecord(s, big);
        layout.modifiers.insert(layout.modifiers.end(), record.begin(), record.end());
        const geob::Bytes bytes = geob::Build(layout, big);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, big);
        auto* g = new Z3D_geometric;
        uint32_t result = 0;
        ASSERT_TRUE(g->LoadStored(reader, nullptr, 0x51, result));
        // Ending exactly at the last byte shows that the modifier took its own record and nothing
        // of what surrounds it.
        EXPECT_EQ(reader.GetPosition(), bytes.size());
        ASSERT_NE(g->modifiers, nullptr);
        EXPECT_EQ(g->modifiers->GetType(), 0u);
        EXPECT_EQ(g->modifiers->flags, Z3D_SinusModifier::MoveZ);
        g->Release();
    }
    Z3D_ReleaseGeometryModifiers();
}

}  // namespace
