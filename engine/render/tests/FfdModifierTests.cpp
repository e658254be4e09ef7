/*
 * Checks the free-form deformation modifier, which moves points by a lattice of control points
 * weighted with Bernstein polynomials. Modifiers come from stored records, from a regular lattice
 * or from a geometry's box. Deform then sends points through the shared modifier input and Apply,
 * as a draw would, and reads them back. Expected positions come from hand-worked weights or from
 * evaluating one point at a time.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "render/visuals/FfdModifier.h"
#include "ModifierTestKit.h"
#include "testing/GeometryFileBuilder.h"

namespace {

using FfdPtr = modkit::Held<Z3D_FFDModifier>;
FfdPtr LoadRecord(const geob::Bytes& bytes, bool big, uint32_t* consumed = nullptr) {
    return modkit::LoadRecord<Z3D_FFDModifier>(bytes, big, consumed);
}



// The 2 x 2 x 2 lattice over the unit box with control point (1, 1, 1) at (2, 2, 2).
geob::FfdLayout Stretched() {
    geob::FfdLayout f;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) f.controlPoints.insert(f.controlPoints.end(), {float(i), float(j), float(k)});
    // The last index runs fastest and each point takes three floats, so point (1, 1, 1) is number
    // 7 and starts at float 21.
    f.controlPoints[21] = f.controlPoints[22] = f.controlPoints[23] = 2.0f;
    return f;
}

// One draw's pass of the modifier over the points; the moved points.
std::vector<Z3D_Vec3f> Deform(Z3D_FFDModifier& m, std::vector<Z3D_Vec3f> points) {
    Z3D_geometric g;
    g.points = points;
    // Begin has to come before Apply, which is given no points of its own and works on those held
    // by the shared input. The result is read from there too, three floats to a point, and not
    // from the geometry.
    Z3D_GetModifierInput().Begin(g);
    m.Apply(nullptr, nullptr);
    const float* p = Z3D_GetModifierInput().points;
    for (size_t i = 0; i < points.size(); ++i) points[i] = {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
    return points;
}

// A record must load in either byte order and use up exactly its own length, and every shorter
// prefix must give null rather than a partly filled lattice.
TEST(FfdRecord, LatticesAreReadAndBadCountsRefused) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        const geob::Bytes bytes = geob::FfdRecord(Stretched(), big);
        uint32_t consumed = 0;
        FfdPtr m = LoadRecord(bytes, big, &consumed);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(m->nx, 2u);
        EXPECT_EQ(m->ControlPoint(1, 1, 1).y, 2.0f);
        EXPECT_EQ(m->ControlPoint(1, 0, 0).x, 1.0f);
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_EQ(LoadRecord(geob::Bytes(bytes.begin(), bytes.begin() + long(cut)), big), nullptr) << cut;
    }
    struct Row {
        std::array<uint32_t, 3> counts;
    } bad[] = {{{1, 2, 2}}, {{2, 17, 2}}, {{2, 2, 0}}, {{0x102, 2, 2}}};
    for (const Row& row : bad) {
        geob::FfdLayout f;
        f.counts = row.counts;
        f.controlPoints.assign(size_t(std::min(row.counts[0], 16u)) * std::min(row.counts[1], 16u) * 2 * 3, 0.0f);
        EXPECT_EQ(LoadRecord(geob::FfdRecord(f), false), nullptr) << row.counts[0] << " " << row.counts[1];
    }
    // Without a lattice: the default 3 x 3 x 3 over 0..5.
    geob::FfdLayout none;
    none.present = 0;
    FfdPtr m = LoadRecord(geob::FfdRecord(none), false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nx, 3u);
    EXPECT_EQ(m->ControlPoint(2, 1, 0).x, 5.0f);
    // The middle one of three points over 0 to 5 lies at 5 * 1 / 2 = 2.5.
    EXPECT_EQ(m->ControlPoint(2, 1, 0).y, 2.5f);
}

// Evenly spaced control points under Bernstein weights give back the point itself, so any drift
// comes from the weights or from the mapping into the box. The counts and the box must be set
// before BuildRegularLattice, which places the points from them.
TEST(FfdApply, ARegularLatticeLeavesPointsWhereTheyAre) {
    for (uint8_t n : {2, 3, 4, 5, 7, 16}) {
        SCOPED_TRACE(int(n));
        Z3D_FFDModifier m;
        m.nx = n;
        m.ny = 3;
        m.nz = uint8_t(n == 16 ? 2 : n);
        m.origin = {-1, 0, 2};
        m.endPoint = {3, 1, 4};
        m.BuildRegularLattice();
        const std::vector<Z3D_Vec3f> in = {{0, 0.5f, 3}, {3, 1, 4}, {-1, 0, 2}, {2.5f, 0.1f, 3.9f}};
        const std::vector<Z3D_Vec3f> out = Deform(m, in);
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_NEAR(out[i].x, in[i].x, 1e-4f);
            EXPECT_NEAR(out[i].y, in[i].y, 1e-4f);
            EXPECT_NEAR(out[i].z, in[i].z, 1e-4f);
        }
    }
}

TEST(FfdApply, ControlPointsMovePointsInsideTheBoxOnly) {
    FfdPtr m = LoadRecord(geob::FfdRecord(Stretched()), false);
    ASSERT_NE(m, nullptr);
    // At the centre each of the eight corners weighs 0.5 * 0.5 * 0.5 = 1/8. The moved corner went
    // from 1 to 2 in x, so 0.5 becomes 0.625.
    const std::vector<Z3D_Vec3f> out = Deform(*m, {{1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {1.01f, 0.5f, 0.5f}});
    EXPECT_FLOAT_EQ(out[0].x, 2.0f) << "a corner on the box's face is evaluated";
    EXPECT_FLOAT_EQ(out[1].x, 0.5f + 0.125f) << "weight 1/8 of the moved corner";
    EXPECT_FLOAT_EQ(out[2].z, 0.0f);
    EXPECT_FLOAT_EQ(out[3].x, 1.01f) << "beyond a face: unchanged";
    // A box of no size on an axis moves nothing.
    m->endPoint.y = m->origin.y = 0.5f;
    EXPECT_FLOAT_EQ(Deform(*m, {{0.5f, 0.5f, 0.5f}})[0].x, 0.5f);
}

TEST(FfdApply, BernsteinWeightsSumToOneAndMatchTheBinomialForm) {
    for (uint32_t c = 2; c <= 16; ++c) {
        float w[16];
        Z3D_FFDModifier::BernsteinWeights(c, 0.3f, w);
        float sum = 0;
        for (uint32_t k = 0; k < c; ++k) sum += w[k];
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << c;
        // The first weight is (1 - t) to the power c - 1; three control points at t = 0.3 give 0.7
        // * 0.7 = 0.49.
        EXPECT_NEAR(w[0], std::pow(0.7f, float(c - 1)), 1e-6f) << c;
    }
}

// Create works from a temporary modifier and gives back a new one with three points per axis, so
// point (2, 2, 2) sits at the box's far corner. A clone has all 27 points and the same owner.
TEST(FfdCreate, TheLatticeSpansTheGeometrysBox) {
    auto* g = new Z3D_geometric;
    OOBox_SetBounds(static_cast<OOBox*>(g->boundingVolume), {-2, -1, 0}, {2, 1, 8});
    FfdPtr m(static_cast<Z3D_FFDModifier*>(Z3D_FFDModifier().Create(g)));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->origin.x, -2.0f);
    EXPECT_EQ(m->ControlPoint(2, 2, 2).z, 8.0f);
    FfdPtr copy(static_cast<Z3D_FFDModifier*>(m->Clone()));
    EXPECT_EQ(copy->controlPoints.size(), 27u);
    EXPECT_EQ(copy->owner, g);
    g->Release();
}

// Points go through in blocks: every point, whatever its place in a block,
// ends where evaluating it alone puts it, to the bit.
TEST(FfdApply, PointsInBlocksEndWhereTheOnePointEvaluationPutsThem) {
    const std::array<uint8_t, 3> lattices[] = {{2, 2, 2}, {3, 3, 3}, {4, 3, 5}, {5, 2, 4}, {6, 3, 3}, {3, 16, 2}};
    // The fixed seed gives the same lattices and points on each run, so a mismatch can be
    // repeated.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> jitter(-0.4f, 0.4f), spread(-1.5f, 3.5f);
    for (const auto& n : lattices) {
        SCOPED_TRACE(testing::Message() << int(n[0]) << "x" << int(n[1]) << "x" << int(n[2]));
        Z3D_FFDModifier m;
        m.nx = n[0];
        m.ny = n[1];
        m.nz = n[2];
        m.origin = {-1, 0, 0.5f};
        m.endPoint = {3, 2, 2.5f};
        m.BuildRegularLattice();
        for (Z3D_Vec3f& c : m.controlPoints) c = {c.x + jitter(rng), c.y + jitter(rng), c.z + jitter(rng)};
        // 37 points: four blocks and a short one, some outside, some on faces.
        std::vector<Z3D_Vec3f> in;
        // Each axis overshoots the box by a tenth of the range at either end, so about half of the
        // points fall inside and blocks mix points that move with points that stay.
        for (int i = 0; i < 37; ++i) in.push_back({spread(rng), spread(rng) * 0.5f + 0.5f, spread(rng) * 0.5f + 1});
        in[3] = {3, 2, 2.5f};
        in[9] = {-1, 0, 0.5f};
        // x = 3.0001 gives u = 1.000025, just past the face, so this point must come back
        // unchanged.
        in[17] = {3.0001f, 1, 1};
        modkit::EachVectorForm([&] {
            const std::vector<Z3D_Vec3f> out = Deform(m, in);
            for (size_t i = 0; i < in.size(); ++i) {
                const float u = (in[i].x - m.origin.x) / (m.endPoint.x - m.origin.x);
                const float v = (in[i].y - m.origin.y) / (m.endPoint.y - m.origin.y);
                const float w = (in[i].z - m.origin.z) / (m.endPoint.z - m.origin.z);
                const bool inside = u >= 0 && u <= 1 && v >= 0 && v <= 1 && w >= 0 && w <= 1;
                const Z3D_Vec3f want = inside ? m.Evaluate(u, v, w) : in[i];
                // Comparing bytes is stricter than comparing floats, which would take 0 and -0 as
                // equal.
                EXPECT_EQ(std::memcmp(&out[i], &want, sizeof want), 0)
                    << i << ": " << out[i].x << " " << out[i].y << " " << out[i].z << " want " << want.x << " "
                    << want.y << " " << want.z;
            }
        });
    }
}

}  // namespace
