// Control-point paths: read in both byte orders and refused when short or
// lying, segments found by their time keys, and every evaluation against
// the Bezier closed forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/physics/CtrlPts.h"
#include "testing/BigFileBuilder.h"

using mth::Vector3;

namespace {

// Builds control-point paths as bytes or as local arrays and checks reading, segment search,
// evaluation and allocation. A path holds only inner points, and the two ends are passed to each
// evaluation. Every cubic segment after the first shares a junction with the one before, so n
// segments need 3n - 1 points and n - 1 time keys: two points make one segment, five make two.
// Expected positions come from a separate Bezier formula or from values worked by hand.
struct Path {
    std::vector<Vector3> pts;
    std::vector<float> keys;
    // Negative stores the real number of points. Another value is written as it is, so the count
    // can disagree with the data that follows.
    int64_t storedCount = -1;
};

qeltest::Bytes PathBytes(const Path& p, bool be) {
    qeltest::ResourceBuilder w(be);
    w.U32(p.storedCount < 0 ? uint32_t(p.pts.size()) : uint32_t(p.storedCount));
    for (const Vector3& v : p.pts) w.F32(v.x).F32(v.y).F32(v.z);
    // No key count is written before the keys, so the reader has to derive it from the number of
    // points.
    for (float k : p.keys) w.F32(k);
    return w.Payload();
}

std::unique_ptr<mth::CtrlPts, void (*)(mth::CtrlPts*)> Read(const qeltest::Bytes& b, bool be) {
    MemoryStream s(b.data(), uint32_t(b.size()));
    StreamReader r(&s, be);
    // The block is released by MTH_CtrlPtsDelete and not by plain delete. A refused read gives
    // null, for which unique_ptr does not call the deleter.
    return {mth::MTH_CtrlPtsRead(r), &mth::MTH_CtrlPtsDelete};
}

// Works in double and rounds once at the end, so the reference adds little error of its own to the
// comparison.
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
        // The whole is 4 + 5 * 12 + 4 = 68 bytes. Cuts 64 to 67 keep all the points and damage
        // only the key, and these must be refused too.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const qeltest::Bytes b(whole.begin(), whole.begin() + long(cut));
            EXPECT_EQ(Read(b, be), nullptr) << "cut at " << cut;
        }
        Path lying = five;
        // This count would need about 3.2 billion bytes of points, while only 64 bytes follow it
        // in the stream.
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
    // Splits the path at 0.4, and each segment has its own u from 0 to 1. So t 0.2 gives u = 0.2 /
    // 0.4 = 0.5 in the first, and t 0.7 gives u = (0.7 - 0.4) / 0.6 = 0.5 in the last.
    float keys[1] = {0.4f};
    // These paths point into local arrays, so they must not be passed to MTH_CtrlPtsDelete.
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
    // The start P is the origin, so its term drops out. What is left is 2vt times the handle (2,
    // 6) plus t * t times the end (10, 0).
    const Vector3 quadratic{float(2 * v * t * 2 + t * t * 10), float(2 * v * t * 6), 0};
    struct {
        const char* name;
        const mth::CtrlPts* path;
        // 1 picks the quadratic, 2 the cubic and 4 the chain of segments. With 1 and 2 both set,
        // as in 3, the cubic wins; 0 evaluates nothing.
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
        // A point on none of the curves, so a row that expects it back proves that nothing was
        // written.
        Vector3 out{-7, -7, -7};
        mth::MTH_TrajectoryEvaluate(row.path, row.mode, P, Q, t, out);
        Near(out, row.want, row.name);
    }
}

TEST(CtrlPts, TrajectoryFormsAgainstHandWorkedValues) {
    Vector3 pts[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    float keys[] = {0.5f};
    mth::CtrlPts two{2, pts, nullptr};
    mth::CtrlPts five{5, pts, keys};  // two cubic segments, split at 0.5
    auto at = [](const mth::CtrlPts* path, uint32_t mode, float t) {
        // A fresh line point for every call: a form that cannot be evaluated leaves it, which
        // gives 5 at t 0.5 and 2.5 at t 0.25.
        Vector3 out = P * (1 - t) + Q * t;  // the line, as the events start from
        mth::MTH_TrajectoryEvaluate(path, mode, P, Q, t, out);
        return out;
    };
    // quadratic at 0.5: 0.25 P + 0.5 B0 + 0.25 Q
    Near(at(&two, 1, 0.5f), {3.0f, 0, 0}, "quadratic");
    // cubic at 0.5: (P + 3 B0 + 3 B1 + Q) / 8
    Near(at(&two, 2, 0.5f), {19.0f / 8, 0, 0}, "cubic");
    // chain: the first segment (P, B0, B1, B2) at its middle, the last (B2, B3, B4, Q) at its end
    Near(at(&five, 4, 0.25f), {(0 + 3 + 6 + 3) / 8.0f, 0, 0}, "chain, first segment");
    Near(at(&five, 4, 1.0f), Q, "chain, end");
    // Halfway between the key 0.5 and 1, so u is 0.5 over B2, B3, B4 and Q: (3 + 3 * 4 + 3 * 5 +
    // 10) / 8 = 5.
    Near(at(&five, 4, 0.75f), {(3 + 12 + 15 + 10) / 8.0f, 0, 0}, "chain, last segment");
    // No form, or a block short of the points its form reads: the line stays.
    Near(at(&two, 0, 0.5f), {5.0f, 0, 0}, "no form");
    mth::CtrlPts none{0, nullptr, nullptr};
    Near(at(&none, 2, 0.25f), {2.5f, 0, 0}, "no points");
    Near(at(nullptr, 4, 0.25f), {2.5f, 0, 0}, "no path");
}

TEST(CtrlPts, NewCopiesTheGivenPointsAndKeysAndZeroesTheRest) {
    const Vector3 pts[] = {{1, 2, 3}, {4, 5, 6}};
    // Two keys for two points, though one segment needs none: MTH_CtrlPtsNew takes the key count
    // from its caller and does not derive it.
    const float keys[] = {0.25f, 0.5f};
    std::unique_ptr<mth::CtrlPts, void (*)(mth::CtrlPts*)> copied{mth::MTH_CtrlPtsNew(2, pts, 2, keys),
                                                                   &mth::MTH_CtrlPtsDelete};
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->count, 2u);
    Near(copied->pts[1], pts[1], "copied point");
    EXPECT_EQ(copied->timeKeys[1], 0.5f);
    std::unique_ptr<mth::CtrlPts, void (*)(mth::CtrlPts*)> zeroed{mth::MTH_CtrlPtsNew(2, nullptr, 1, nullptr),
                                                                  &mth::MTH_CtrlPtsDelete};
    ASSERT_NE(zeroed, nullptr);
    // Null sources still allocate both arrays at the counts asked for, so points and keys can be
    // read at once and filled in later.
    Near(zeroed->pts[1], {}, "zeroed point");
    EXPECT_EQ(zeroed->timeKeys[0], 0.0f);
}

}  // namespace
