/*
 * Checks how morph modifiers are read from stored records and how they move a geometry's points. A
 * sample layout becomes bytes, a reader turns the bytes into a modifier, and the modifier is
 * appended to a geometry whose object holds a separate set of channels for it. A run first points
 * the shared modifier input at the geometry and then applies the modifiers; the result is read
 * from that input, while the geometry's own points stay as they were. The last test works out the
 * same sums with a plain loop and compares them bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MorphModifier.h"
#include "ModifierTestKit.h"
#include "testing/GeometryFileBuilder.h"

namespace {

using MorphPtr = modkit::Held<Z3D_MorphModifier>;
MorphPtr LoadRecord(const geob::Bytes& bytes, bool big, uint32_t* consumed = nullptr) {
    return modkit::LoadRecord<Z3D_MorphModifier>(bytes, big, consumed);
}



// Two shape targets over three points and a combination of both.
geob::MorphLayout Sample(uint32_t version) {
    // Target 0 moves point 0 by 1 in x and point 2 by 1 in y, target 1 moves point 1 by 2 in z,
    // and target 2 combines the two at weights 1 and 0.002. Version 0 leaves out the combination,
    // and just versions 0 and 1 carry old channels.
    geob::MorphLayout m;
    m.version = version;
    m.points = 3;
    m.oldChannels = version <= 1 ? 2 : 0;
    geob::MorphTargetLayout a, b, c;
    a.indices = {0, 2};
    a.deltas = {1, 0, 0, 0, 1, 0};
    b.indices = {1};
    b.deltas = {0, 0, 2};
    c.kind = 1;
    c.subTargets = {0, 1, 9, 9, 9, 9};  // 9: past the targets, an unused slot
    c.subWeights = {1.0f, 0.002f, 0, 0, 0, 0};
    m.targets = {a, b};
    if (version >= 1) m.targets.push_back(c);
    return m;
}

TEST(MorphRecord, EveryVersionReadsToItsEnd) {
    for (bool big : {false, true})
        for (uint32_t v = 0; v <= 3; ++v) {
            SCOPED_TRACE(testing::Message() << v << (big ? " big" : ""));
            const geob::Bytes bytes = geob::MorphRecord(Sample(v), big);
            uint32_t consumed = 0;
            MorphPtr m = LoadRecord(bytes, big, &consumed);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(consumed, bytes.size());
            EXPECT_TRUE(m->Usable());
            ASSERT_EQ(m->targets.size(), v >= 1 ? 3u : 2u);
            EXPECT_EQ(m->targets[0].indices[1], 2u);
            EXPECT_EQ(m->targets[1].deltas[0].z, 2.0f);
            if (v >= 1) {
                EXPECT_EQ(m->targets[2].subWeights[1], 0.002f);
            }
            // Every seventh prefix, from the empty one up, has to fail to load. The full length is
            // not among them because cut stays below the size.
            for (size_t cut = 0; cut < bytes.size(); cut += 7)
                EXPECT_EQ(LoadRecord(geob::Bytes(bytes.begin(), bytes.begin() + long(cut)), big), nullptr) << cut;
        }
    geob::MorphLayout later = Sample(3);
    later.version = 4;
    EXPECT_EQ(LoadRecord(geob::MorphRecord(later), false), nullptr);
}

std::vector<std::string> g_lines;
void Collect(const char* line) { g_lines.emplace_back(line); }

TEST(MorphRecord, IndicesOutsideTheirArraysDropTheModifierAndTheLoadGoesOn) {
    // With 3 points, index 3 is the first one out of range. Sub-target 2 names the combination
    // itself, which is not a shape target; the 9s in the other slots lie past the targets and pass
    // as unused.
    struct Row {
        const char* what;
        void (*damage)(geob::MorphLayout&);
    } rows[] = {
        {"a point past the count", [](geob::MorphLayout& m) { m.targets[1].indices[0] = 3; }},
        {"a combination of a combination", [](geob::MorphLayout& m) { m.targets[2].subTargets[0] = 2; }},
    };
    Z3D_RegisterGeometryModifiers();
    const Z3D_LogSink previous = Z3D_SetLogSink(&Collect);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_lines.clear();
        geob::MorphLayout layout = Sample(3);
        row.damage(layout);
        const geob::Bytes bytes = geob::MorphRecord(layout);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        Z3D_geometric g;
        EXPECT_EQ(Z3D_LoadGeometryModifier(reader, nullptr, Z3D_MorphModifier::Type, g, 0x77), Z3D_ModifierLoad::Nothing);
        EXPECT_EQ(reader.GetPosition(), bytes.size()) << "read whole: the next type code follows";
        EXPECT_EQ(g.modifiers, nullptr);
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_NE(g_lines[0].find("00000077"), std::string::npos);
    }
    Z3D_SetLogSink(previous);
    Z3D_ReleaseGeometryModifiers();
}

class MorphApply : public ::testing::Test {
protected:
    void SetUp() override {
        g.points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        const geob::Bytes bytes = geob::MorphRecord(Sample(3));
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        morph = static_cast<Z3D_MorphModifier*>(Z3D_MorphModifier().Load(reader, nullptr));
        ASSERT_NE(morph, nullptr);
        g.AppendModifier(morph);
        object.SetGeometry(&g);
        channels = Z3D_GetMorphChannels(&object, morph);
    }
    void TearDown() override { object.SetGeometry(nullptr); }
    const float* Run() {
        // Begin sets the input back to the geometry's own points, so one run does not add to the
        // last. The returned pointer comes from the shared input and should be read before the
        // next Run.
        Z3D_GetModifierInput().Begin(g);
        g.ApplyModifiers(&object, &object.worldMatrix);
        return Z3D_GetModifierInput().points;
    }
    Z3D_geometric g;
    Z3D_MorphModifier* morph = nullptr;
    Z3D_GeometricObject object;
    Z3D_MorphChannels* channels = nullptr;
};

TEST_F(MorphApply, ChannelsAddTheirTargetsByWeightTimesFactor) {
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(Z3D_GetMorphChannels(&object, morph), channels) << "created once";
    const int32_t targets[] = {0, 0, 1};
    const float weights[] = {0.5f, 0.25f, 1.0f};
    Z3D_MorphModifier::SetChannels(*channels, targets, weights, 3);
    channels->factor = 2.0f;
    const float* p = Run();
    // Point 0 gets (0.5 + 0.25) * 2 = 1.5 in x. p[7] is the y of point 2, moved by the same
    // target, and p[5] is the z of point 1: 2 * 1 * 2 = 4.
    EXPECT_FLOAT_EQ(p[0], 1.5f) << "the same target twice";
    EXPECT_FLOAT_EQ(p[7], 1.5f);
    EXPECT_FLOAT_EQ(p[5], 4.0f);
    EXPECT_EQ(g.points[0].x, 0.0f);
    channels->factor = 0.001f;
    EXPECT_EQ(Run(), &g.points[0].x) << "factor 0.001 disables every channel: nothing copied";
}

// Two morph modifiers of one geometry: each adds the targets of the
// object's channels it owns, never the other's.
TEST_F(MorphApply, EachMorphModifierOfTheGeometryReadsItsOwnChannels) {
    // The twin has the same targets as the original, so the two differ only through their
    // channels, and each keeps its own activeCount from the last run.
    auto* twin = static_cast<Z3D_MorphModifier*>(morph->Clone());
    ASSERT_NE(twin, nullptr);
    g.AppendModifier(twin);
    Z3D_MorphChannels* own = Z3D_GetMorphChannels(&object, twin);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, channels);
    const int32_t targets[] = {0};
    const float weights[] = {0.5f};
    Z3D_MorphModifier::SetChannels(*channels, targets, weights, 1);
    Run();
    EXPECT_EQ(morph->activeCount, 1u);
    EXPECT_EQ(twin->activeCount, 0u) << "the first modifier's channels are not the twin's";
    const float twice[] = {1.0f};
    Z3D_MorphModifier::SetChannels(*own, targets, twice, 1);
    const float* p = Run();
    EXPECT_EQ(twin->activeCount, 1u);
    EXPECT_FLOAT_EQ(p[0], 1.5f) << "target 0 at 0.5 from one, 1.0 from the other";
}

TEST_F(MorphApply, ACombinationAddsItsSubTargetsWithTheirWeights) {
    const int32_t targets[] = {2};
    const float weights[] = {0.5f};
    Z3D_MorphModifier::SetChannels(*channels, targets, weights, 1);
    Run();
    // The combination itself is not listed: targets 0 and 1 take its place at 0.5 * 1 = 0.5 and
    // 0.5 * 0.002 = 0.001. A product that small still counts here, though a factor of 0.001
    // switches channels off.
    ASSERT_EQ(morph->activeCount, 2u);
    EXPECT_EQ(morph->activeTargets[1], 1);
    EXPECT_FLOAT_EQ(morph->activeWeights[0], 0.5f);
    EXPECT_FLOAT_EQ(morph->activeWeights[1], 0.001f);
}

TEST_F(MorphApply, AShrunkGeometryLosesTheEntriesOfItsLostPointsAndPreparationResetsChannels) {
    channels->targets[0] = 0;
    channels->weights[0] = 1;
    // Preparing the geometry for an object empties its channels: the target goes back to -1 and
    // the factor to 1, so channels have to be set after Prepare.
    g.Prepare(&object);
    EXPECT_EQ(channels->targets[0], -1);
    EXPECT_EQ(channels->factor, 1.0f);
    g.points.resize(2);
    morph->Prepare();
    EXPECT_EQ(morph->pointCount, 2u);
    // Target 0 had entries for points 0 and 2; with two points left, only the first remains.
    EXPECT_EQ(morph->targets[0].indices, std::vector<uint32_t>{0});
    g.points.clear();
    morph->Prepare();
    EXPECT_FALSE(morph->IsEnabled(&object)) << "no points: never morphed";
}

// Targets of runs of consecutive points, gaps, repeated and far indices and
// unequal arrays move the points as one entry at a time does, bit for bit.
TEST(MorphPoints, ManyEntriesMoveAsOneAtATime) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    // 2003 is not a multiple of 8, so loops that take eight floats or points at a time have a
    // remainder to deal with.
    const uint32_t n = 2003;
    Z3D_geometric g;
    for (uint32_t i = 0; i < n; ++i) g.points.push_back({any(rng), any(rng), any(rng)});
    auto* morph = new Z3D_MorphModifier;
    morph->pointCount = n;
    for (int t = 0; t < 6; ++t) {
        Z3D_MorphTarget target;
        uint32_t i = uint32_t(rng() % 5);
        // Running to n + 6 puts a few indices just past the end, up to 2008, besides the far ones,
        // whose value times three no longer fits in 32 bits.
        while (i < n + 6) {
            target.indices.push_back(i);
            const uint32_t step = rng() % 16;
            // Mostly the next point; now and then the same one, a gap or one
            // far past the end (never moved).
            i = step < 12 ? i + 1 : step < 13 ? i : step < 15 ? i + 2 + rng() % 5 : i + 1;
            if (step == 15) target.indices.push_back(0xFFFFFFF0u + rng() % 16);
        }
        for (size_t k = 0; k < target.indices.size(); ++k) target.deltas.push_back({any(rng), any(rng), any(rng)});
        if (t == 5) target.deltas.resize(target.deltas.size() / 2);  // the shorter array ends it
        morph->targets.push_back(std::move(target));
    }
    g.AppendModifier(morph);
    Z3D_GeometricObject object;
    object.SetGeometry(&g);
    Z3D_MorphChannels* channels = Z3D_GetMorphChannels(&object, morph);
    ASSERT_NE(channels, nullptr);
    const int32_t targets[6] = {0, 1, 2, 3, 4, 5};
    const float weights[6] = {0.3f, 0.7f, 1.1f, 0.05f, 2.5f, 0.9f};
    Z3D_MorphModifier::SetChannels(*channels, targets, weights, 6);
    std::vector<float> want;
    for (const Z3D_Vec3f& p : g.points) want.insert(want.end(), {p.x, p.y, p.z});
    // The targets are added in channel order, since float sums depend on the order and the
    // comparison below allows no difference.
    for (uint32_t a = 0; a < 6; ++a) {  // each channel's target at its weight times the factor 1
        const Z3D_MorphTarget& t = morph->targets[a];
        const float w = weights[a] * 1.0f;
        for (size_t e = 0; e < std::min(t.indices.size(), t.deltas.size()); ++e) {
            if (t.indices[e] >= n) continue;
            float* p = &want[size_t(t.indices[e]) * 3];
            p[0] += t.deltas[e].x * w;
            p[1] += t.deltas[e].y * w;
            p[2] += t.deltas[e].z * w;
        }
    }
    modkit::EachVectorForm([&] {
        Z3D_GetModifierInput().Begin(g);
        g.ApplyModifiers(&object, &object.worldMatrix);
        const float* got = Z3D_GetModifierInput().points;
        ASSERT_EQ(morph->activeCount, 6u);
        for (size_t k = 0; k < want.size(); ++k) {
            // Comparing the bits tells 0.0 from -0.0, which a float comparison would take as
            // equal.
            uint32_t a, b;
            std::memcpy(&a, &got[k], 4);
            std::memcpy(&b, &want[k], 4);
            ASSERT_EQ(a, b) << "float " << k;
        }
    });
    object.SetGeometry(nullptr);
}

}  // namespace
