// Control-point paths: read in both byte orders and refused when short or
// lying, segments found by their time keys, and every evaluation against
// the Bezier closed forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/math/CtrlPts.h"
#include "testing/BigFileBuilder.h"

using mth::Vector3;

namespace {

// One path as it lies in the stream. storedCount overrides the count that gets written; while
// negative, the real number of points is used, so a test can make the header disagree with the
// data.
struct Path {
    std::vector<Vector3> pts;
    std::vector<float> keys;
    int64_t storedCount = -1;
};

// Writes the count, then three floats per point, then the keys, which is the order the reader must
// follow. Five points and one key give 4 + 60 + 4 = 68 bytes.
qeltest::Bytes PathBytes(const Path& p, bool be) {
    qeltest::ResourceBuilder w(be);
    w.U32(p.storedCount < 0 ? uint32_t(p.pts.size()) : uint32_t(p.storedCount));
    for (const Vector3& v : p.pts) w.F32(v.x).F32(v.y).F32(v.z);
    for (float k : p.keys) w.F32(k);
    return w.Payload();
}

// The stream and the reader die on return, and callers pass temporary byte buffers, so the parsed
// path must hold its own points and keys. A refused read returns null, for which unique_ptr does
// not call the deleter.
std::unique_ptr<mth::CtrlPts, void (*)(mth::CtrlPts*)> Read(const qeltest::Bytes& b, bool be) {
    MemoryStream s(b.data(), uint32_t(b.size()));
    StreamReader r(&s, be);
    return {mth::MTH_CtrlPtsRead(r), &mth::MTH_CtrlPtsDelete};
}

// The Bernstein form, worked in double and narrowed to float once per axis, so that its own
// rounding stays far below the tolerance in Near.
Vector3 Bezier(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, double u) {
    const double v = 1 - u;
    auto axis = [&](int k) {
        return float(v * v * v * a[k] + 3 * v * v * u * b[k] + 3 * v * u * u * c[k] + u * u * u * d[k]);
    };
    return {axis(0), axis(1), axis(2)};
}

void Near(const Vector3& got, const Vector3& want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << ", axis " << k;
}

const Vector3 P{0, 0, 0}, Q{10, 0, 0};

TEST(CtrlPts, ReadsBothByteOrdersAndRefusesShortOrLyingData) {
    const Path five{{{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}}, {0.25f}};
    for (bool be : {false, true}) {
        const auto path = Read(PathBytes(five, be), be);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->count, 5u);
        EXPECT_EQ(path->pts[4].y, 5.0f);
        ASSERT_EQ(mth::MTH_CtrlPtsTimeKeyCount(path.get()), 1u);
        EXPECT_EQ(path->timeKeys[0], 0.25f);
        const qeltest::Bytes whole = PathBytes(five, be);
        // Each proper prefix has to be refused, from no bytes at all up to 67 of the 68. A cut at
        // 64 leaves all five points whole and lacks just the key that a count of five calls for.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const qeltest::Bytes b(whole.begin(), whole.begin() + long(cut));
            EXPECT_EQ(Read(b, be), nullptr) << "cut at " << cut;
        }
        Path lying = five;
        lying.storedCount = 0x10000000;
        EXPECT_EQ(Read(PathBytes(lying, be), be), nullptr);
    }
    // Two points: one segment, no key in the stream.
    const auto two = Read(PathBytes({{{1, 2, 3}, {4, 5, 6}}, {}}, false), false);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->timeKeys, nullptr);
}

TEST(CtrlPts, SegmentsAndEvaluationFollowTheClosedForms) {
    Vector3 pts[5] = {{1, 4, 0}, {3, 4, 0}, {5, 0, 0}, {7, -4, 0}, {9, -4, 0}};
    float keys[1] = {0.4f};
    // The five inner points join P and Q into two cubics that share pts[2]: P, 0, 1, 2 and 2, 3,
    // 4, Q. The key 0.4 is the time of that junction, so t 0.2 gives u = 0.2 / 0.4 = 0.5 and t 0.7
    // gives u = 0.3 / 0.6 = 0.5. The structs point at local arrays and must not go to
    // MTH_CtrlPtsDelete.
    mth::CtrlPts five{5, pts, keys};
    mth::CtrlPts two{2, pts, nullptr};
    struct {
        const char* name;
        const mth::CtrlPts* path;
        float t;
        int32_t segment;
        Vector3 want;
    } rows[] = {
        {"two points: u is t", &two, 0.3f, 0, Bezier(P, pts[0], pts[1], Q, 0.3)},
        {"t 0 gives the start", &five, 0.0f, 0, P},
        {"inside the first segment", &five, 0.2f, 0, Bezier(P, pts[0], pts[1], pts[2], 0.5)},
        {"on the key: the later segment at its junction", &five, 0.4f, 1, pts[2]},
        {"inside the last segment", &five, 0.7f, 1, Bezier(pts[2], pts[3], pts[4], Q, 0.5)},
        {"t 1 gives the end", &five, 1.0f, 1, Q},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mth::MTH_CtrlPtsFindSegment(row.path, row.t, nullptr), row.segment) << row.name;
        Vector3 out{};
        ASSERT_TRUE(mth::MTH_CtrlPtsEvaluate(row.path, P, Q, row.t, out)) << row.name;
        Near(out, row.want, row.name);
    }
    mth::CtrlPts one{1, pts, nullptr}, none{};
    Vector3 out{-1, -1, -1};
    EXPECT_EQ(mth::MTH_CtrlPtsFindSegment(&one, 0.5f, nullptr), -1) << "one point has no segment";
    EXPECT_FALSE(mth::MTH_CtrlPtsEvaluate(&none, P, Q, 0.5f, out));
    EXPECT_EQ(mth::MTH_CtrlPtsFindSegment(nullptr, 0.5f, nullptr), -1);
}

TEST(CtrlPts, TrajectoryModesPickTheirCurves) {
    Vector3 pts[2] = {{2, 6, 0}, {8, 6, 0}};
    mth::CtrlPts path{2, pts, nullptr}, single{1, pts, nullptr};
    const float t = 0.35f;
    const double v = 1 - t;
    const Vector3 cubic = Bezier(P, pts[0], pts[1], Q, t);
    // The quadratic uses the first handle alone: 2vt times pts[0] plus t squared times Q, with P's
    // term dropped because P is the origin. At t 0.35 that is about (2.135, 2.73, 0).
    const Vector3 quadratic{float(2 * v * t * 2 + t * t * 10), float(2 * v * t * 6), 0};
    struct {
        const char* name;
        const mth::CtrlPts* path;
        uint32_t mode;
        Vector3 want;
    } rows[] = {
        {"cubic", &path, 2, cubic},
        {"both handle kinds: the cubic", &path, 3, cubic},
        {"quadratic", &path, 1, quadratic},
        {"path of one segment", &path, 4, cubic},
        {"no mode leaves the point", &path, 0, {-7, -7, -7}},
        {"cubic without its second handle leaves the point", &single, 2, {-7, -7, -7}},
    };
    for (const auto& row : rows) {
        // The marker value shows whether the call wrote the point: rows that expect -7 on each
        // axis are those where no curve may be evaluated.
        Vector3 out{-7, -7, -7};
        mth::MTH_TrajectoryEvaluate(row.path, row.mode, P, Q, t, out);
        Near(out, row.want, row.name);
    }
}

}  // namespace
