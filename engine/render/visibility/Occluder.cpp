/*
 * Turns upright polygons into planes that hide cells, portals and visuals behind them. Build runs
 * once per polygon; after that, each traversal projects candidates onto a yaw-only camera, keeps
 * them sorted nearest first, then fuses, prunes, measures and re-sorts them by screen area. The
 * planes exist only after Z3D_SelectOccluders, so the cull, portal and publish functions must
 * follow it. The stages share the occluder itself as working state: its ends, planes and key are
 * overwritten by each traversal, and key means nearness before the selection and area after it.
 */
#include "render/visibility/Occluder.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "core/math/Polygon.h"
#include "render/visibility/SectorTraversal.h"
#include "render/visibility/VisibilityLayer.h"

// Can be called again on the same occluder: the old polygon is dropped first. With no points, a
// failed allocation or a polygon that welds away, it ends with pointCount 0 and a zero box and
// range.
void Z3D_Occluder::Build(const Z3D_OccluderDesc& d) {
    points.Clear();
    pointCount = 0;
    traversalStamp = 0;
    const uint32_t n = d.points ? d.pointCount : 0;
    DynArray<mth::Vector3> in;
    if (n && in.Resize(n) && points.Resize(n)) {
        for (uint32_t i = 0; i < n; ++i) in[i] = {d.points[3 * i], d.points[3 * i + 1], d.points[3 * i + 2]};
        pointCount = uint16_t(mth::MTH_BuildConvexPolygon(points.Data(), in.Data(), n, 1e-4f));
    }
    // Cuts the array to the corners the hull builder kept, since later loops go by points.Count()
    // and would otherwise read the leftover slots.
    points.Resize(pointCount);
    boxCentre = boxHalf = {};
    range = 0.0f;
    if (pointCount == 0) return;
    mth::Vector3 lo = points[0], hi = points[0];
    for (const mth::Vector3& p : points) {
        lo = mth::MTH_Min(lo, p);
        hi = mth::MTH_Max(hi, p);
    }
    // The z centre lies midway between the top and 1000 below the lowest point. With z from 0 to
    // 10 it is (10 + 0 - 1000) / 2 = -495, and the half height below becomes 10 + 495 = 505, so
    // the box spans -1000 to 10.
    boxCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (hi.z + lo.z - 1000.0f) * 0.5f};
    boxHalf = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, 0.0f};
    boxHalf.z = hi.z - boxCentre.z;
    // Ten times the horizontal half diagonal: half sizes of 3 and 4 give 5 * 10 = 50. The view
    // test ignores the occluder beyond this distance, so small walls drop out sooner than large
    // ones.
    range = std::sqrt(boxHalf.x * boxHalf.x + boxHalf.y * boxHalf.y) * 10.0f;
}

// ---- per traversal

namespace {

// Tolerance for comparing screen x, y and depth, so that ends that touch still count as
// overlapping after rounding.
constexpr float kSpan = 1e-5f;

using End = Z3D_Occluder::End;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The point at t from one end towards the other, its depth kept in 0..1 by
// moving t, w interpolated as 1/w.
End Towards(const End& from, const End& to, float t) {
    const float depth = Lerp(from.depth, to.depth, t);
    // Stops at the depth limit instead of passing it. From depth 0.5 towards 1.5 with t 0.8 the
    // depth would be 1.3, so t becomes (1 - 0.5) / 1 = 0.5, and x and y are taken there too, which
    // keeps the point on the line.
    if ((depth > 1.0f || depth < 0.0f) && to.depth != from.depth)
        t = ((depth > 1.0f ? 1.0f : 0.0f) - from.depth) / (to.depth - from.depth);
    End e;
    e.x = Lerp(from.x, to.x, t);
    e.y = Lerp(from.y, to.y, t);
    e.depth = std::clamp(Lerp(from.depth, to.depth, t), 0.0f, 1.0f);
    // After the divide by w it is 1/w, not w, that varies linearly across the screen. A zero w
    // counts as 1/w of 0, which avoids a division by zero.
    const float iw = Lerp(from.w != 0.0f ? 1.0f / from.w : 0.0f, to.w != 0.0f ? 1.0f / to.w : 0.0f, t);
    e.w = iw != 0.0f ? 1.0f / iw : 0.0f;
    return e;
}

// The point of a's span at screen x, from the end on the far side of x.
End AtX(const Z3D_Occluder& a, float x, bool fromRight) {
    // The span is not a limit here: an x outside it gives a t above 1 and continues the line,
    // which is how an occluder is lengthened. For a span of 0 to 0.5 and x -0.3 from the right, t
    // is 0.8 / 0.5 = 1.6.
    const float span = a.right.x - a.left.x;
    if (span == 0.0f) return fromRight ? a.right : a.left;
    return fromRight ? Towards(a.right, a.left, (a.right.x - x) / span) : Towards(a.left, a.right, (x - a.left.x) / span);
}

// Where x lies along b's span, 0 at the left end and 1 at the right. A span of no width gives 0,
// so its left end stands for the whole.
float SpanT(const Z3D_Occluder& b, float x) {
    const float span = b.right.x - b.left.x;
    return span != 0.0f ? (x - b.left.x) / span : 0.0f;
}

// An end is hidden when it lies within b's span, at or behind b's depth there and at or below b's
// top line, each within the tolerance. Larger depth is farther and larger y is higher.
bool PointHidden(const End& q, const Z3D_Occluder& b) {
    if (q.x < b.left.x - kSpan || q.x > b.right.x + kSpan) return false;
    const float t = SpanT(b, q.x);
    return q.depth >= Lerp(b.left.depth, b.right.depth, t) - kSpan && q.y <= Lerp(b.left.y, b.right.y, t) + kSpan;
}

// The crossing's x of two segments; false when parallel or outside either.
bool Crossing(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float& x) {
    const float d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    if (d == 0.0f) return false;
    // The division is by d, which is 0 for parallel lines, hence the test before it. The limits
    // below are inclusive, so segments that only touch at an end still cross.
    x = ((x1 * y2 - y1 * x2) * (x3 - x4) - (x1 - x2) * (x3 * y4 - y3 * x4)) / d;
    return x >= std::min(x1, x2) && x <= std::max(x1, x2) && x >= std::min(x3, x4) && x <= std::max(x3, x4);
}

// The candidate end of a moved to b's end at x; false when abandoned.
bool ExtendEnd(const Z3D_Occluder& a, const Z3D_Occluder& b, float x, bool fromRight, End& out) {
    End p = AtX(a, x, fromRight);
    const float bDepth = Lerp(b.left.depth, b.right.depth, SpanT(b, p.x));
    // At the wanted x the line of a may have come out in front of b, where b no longer hides it.
    // The end is then taken where the two depth lines cross, or given up when they do not cross
    // inside both spans.
    if (p.depth < bDepth - kSpan) {
        float cx;
        if (!Crossing(a.left.x, a.left.depth, a.right.x, a.right.depth, b.left.x, b.left.depth, b.right.x,
                      b.right.depth, cx))
            return false;
        p = AtX(a, cx, fromRight);
    }
    // Tested after the depth because that step may have moved p, so b's top has to be read again
    // at the new x.
    const float bTop = Lerp(b.left.y, b.right.y, SpanT(b, p.x));
    if (p.y > bTop + kSpan) {
        float cx;
        if (!Crossing(a.left.x, a.left.y, a.right.x, a.right.y, b.left.x, b.left.y, b.right.x, b.right.y, cx))
            return false;
        p = AtX(a, cx, fromRight);
    }
    out = p;
    return true;
}

// Reverses the divide by w first: x, y and depth are multiplied by w to give clip coordinates
// again, then taken through the inverse matrix to world space. This is why each End carries its w.
mth::Vector3 Unproject(const Z3D_VisibilityShared& shared, const End& e) {
    const float in[4] = {e.x * e.w, e.y * e.w, e.depth * e.w, e.w};
    float out[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) out[j] += in[i] * shared.occlusionInverse.m[i][j];
    const float w = out[3] != 0.0f ? out[3] : 1.0f;
    return {out[0] / w, out[1] / w, out[2] / w};
}

// Row vector times matrix with an implied w of 1, so the translation comes from row 3. The caller
// must divide by out[3] and check it first.
void Project4(const mth::Matrix4& m, const mth::Vector3& p, float out[4]) {
    for (int j = 0; j < 4; ++j) out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
}

// The positive side is on the right of the direction from-to, seen from above with z up. From
// (0,0) to (1,0) the normal is (0,-1,0), so points with negative y are positive. Swapping from and
// to turns the plane round.
Z3D_Plane VerticalPlane(const mth::Vector3& from, const mth::Vector3& to, const mth::Vector3& through) {
    const mth::Vector3 n = mth::MTH_Normalized({to.y - from.y, -(to.x - from.x), 0.0f});
    return {n.x, n.y, n.z, -mth::MTH_Dot(n, through)};
}

// Keeps the part of the segment on the plane's negative side; false when
// all of it lies on the positive side.
bool ClipSegment(const Z3D_Plane& p, mth::Vector3& a, mth::Vector3& b) {
    const float da = p.Distance(a), db = p.Distance(b);
    if (da > 0.0f && db > 0.0f) return false;
    // At most one of the two ends is moved, as both being positive has already returned. With
    // distances 2 and -6 the cut lies 2 / 8 = a quarter of the way from a to b.
    if (da > 0.0f) a = a + (b - a) * (da / (da - db));
    if (db > 0.0f) b = b + (a - b) * (db / (db - da));
    return true;
}

struct P2 {
    float x, y;
};

// The polygon's part where (axis value) * sign <= limit * sign.
uint32_t ClipPolygon2(const P2* in, uint32_t n, P2* out, int axis, float limit, float sign) {
    // Cuts against one line, so a full screen clip chains several calls. With sign -1 the test is
    // reversed: limit -1 and sign -1 keep x >= -1. A convex polygon gains at most one corner per
    // call, so out needs room for n + 1.
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const P2& a = in[i];
        const P2& b = in[(i + 1) % n];
        const float da = ((axis ? a.y : a.x) - limit) * sign, db = ((axis ? b.y : b.x) - limit) * sign;
        if (da <= 0.0f) out[m++] = a;
        // Both signs must be strict: a corner exactly on the line was already written as a corner
        // and would otherwise be written twice.
        if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f)) {
            const float t = da / (da - db);
            out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
    }
    return m;
}

// Heron's formula over a fan of the polygon's triangles.
float Area(const P2* p, uint32_t n) {
    float area = 0.0f;
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const float a = std::hypot(p[i].x - p[0].x, p[i].y - p[0].y);
        const float b = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        const float c = std::hypot(p[0].x - p[i + 1].x, p[0].y - p[i + 1].y);
        const float s = (a + b + c) * 0.5f;
        // Rounding can make the product slightly negative for a very thin triangle, and the square
        // root would then give NaN and spoil the sum.
        area += std::sqrt(std::max(0.0f, s * (s - a) * (s - b) * (s - c)));
    }
    return area;
}

// The box is behind when even its corner nearest the positive side is at a negative distance. A
// centre at -5 with a reach of 3 along the normal gives -2, so it is behind; with a reach of 5 it
// gives 0 and is not.
bool BehindPlane(const Z3D_Plane& p, const mth::Vector3& c, const mth::Vector3& h) {
    return std::fabs(p.x * h.x) + std::fabs(p.y * h.y) + std::fabs(p.z * h.z) + p.Distance(c) < 0.0f;
}

// A centroid on the plane proves nothing: the portal may reach out of it.
bool PortalBehind(const Z3D_Portal& portal, const Z3D_Plane& p) {
    const float e = p.Distance(portal.centroid);
    if (e > 0.0f) return false;
    // Cheap answer from the bounding radius: a centroid at least that far behind needs no look at
    // the points. The points decide the cases in between.
    if (e <= -portal.radius) return true;
    for (const mth::Vector3& q : portal.points)
        if (p.Distance(q) > 0.0f) return false;
    return true;
}

}  // namespace

void Z3D_SetupOcclusionCamera(Z3D_VisibilityShared& shared, const mth::Matrix4& camera,
                              const mth::Matrix4& projection) {
    mth::Matrix4 flat = camera;
    const mth::Vector3 x = camera.Row(0), z = camera.Row(2);
    // Dropping the z of the right and forward axes and putting world up between them removes pitch
    // and roll. A vertical edge then keeps one screen x, so an upright wall can be described by
    // just a left and a right end.
    flat.SetRow(0, mth::MTH_Normalized({x.x, x.y, 0.0f}));
    flat.SetRow(1, {0.0f, 0.0f, 1.0f});
    flat.SetRow(2, mth::MTH_Normalized({z.x, z.y, 0.0f}));
    flat.m[0][3] = flat.m[1][3] = flat.m[2][3] = 0.0f;
    flat.m[3][3] = 1.0f;
    const mth::Matrix4 view = mth::MTH_Matrix4InvertOrtho(flat);
    mth::Matrix4 p = projection;
    const mth::Vector3 up = camera.Row(1);
    const float yScale = p.m[1][1] != 0.0f ? p.m[1][1] : 1.0f;
    // Level, up is (0,0,1) and s is 1, giving a factor of 0.8. As the view pitches, up.z falls and
    // s with it, down to the floor of 0.1. A smaller factor fits a wider field into -1 to 1, so
    // walls the real view sees are not lost from the flat one.
    const float s = up.z - std::sqrt(up.x * up.x + up.y * up.y) / yScale;
    p.m[0][0] *= std::max(s, 0.1f) * 0.8f;
    p.m[2][2] = 1.0050251f;
    p.m[3][2] = -1.0050251f;
    mth::MTH_Matrix4Mul(shared.occlusionViewProjection, view, p);
    mth::Matrix4 inverse = mth::Matrix4::Identity();
    mth::MTH_Matrix4Invert(inverse, p);
    // The flat camera is itself the inverse of the view matrix, so only the projection has to be
    // inverted. Unproject relies on this matching the matrix used to project.
    mth::MTH_Matrix4Mul(shared.occlusionInverse, inverse, flat);
}

bool Z3D_OccluderViewTest(const Z3D_VisibilityShared& shared, const Z3D_Occluder& o, const Z3D_ClipVolume& clip) {
    const mth::Vector3& c = o.boxCentre;
    const mth::Vector3& h = o.boxHalf;
    if (shared.frustum) {
        const Z3D_Plane& n = shared.frustum->planes[Z3D_Frustum::Near];
        // Refuses a box whose nearest part lies deeper than both limits allow. With the centre 100
        // beyond the near plane, a box reach of 10 and a limit of 50, d is -50, and -10 > -50
        // refuses it.
        const float reach = std::min(o.range, shared.cullDistance);
        const float d = n.Distance(c) + reach;
        if (d < 0.0f && -(std::fabs(n.x * h.x) + std::fabs(n.y * h.y) + std::fabs(n.z * h.z)) > d) return false;
    }
    // Starts at the first plane not yet counted as tested. The minimum makes the loop empty when
    // testedCount is larger than planeCount. A box wholly on the positive side of one plane is
    // outside the volume.
    for (uint32_t i = std::min<uint32_t>(clip.testedCount, clip.planeCount); i < clip.planeCount; ++i) {
        const Z3D_Plane& p = clip.planes[i];
        const float d = p.Distance(c);
        if (d > 0.0f && d > std::fabs(p.x * h.x) + std::fabs(p.y * h.y) + std::fabs(p.z * h.z)) return false;
    }
    return true;
}

// Sets the two ends, their point indices and the nearness key. Points with unusable w or depth are
// skipped, so the span covers just the corners that project; fewer than two, or a span wholly off
// to one side, refuses the occluder.
bool Z3D_OccluderProject(const Z3D_VisibilityShared& shared, Z3D_Occluder& o) {
    o.left = o.right = End{};
    uint32_t usable = 0;
    float key = -FLT_MAX;
    for (uint32_t i = 0; i < o.points.Count(); ++i) {
        float q[4];
        Project4(shared.occlusionViewProjection, o.points[i], q);
        // Behind the eye (w not above 0) no depth can be had.
        if (!(q[3] > 0.0f)) continue;
        const End e{q[0] / q[3], q[1] / q[3], q[2] / q[3], q[3]};
        if (!(e.depth >= 0.0f && e.depth <= 1.0f)) continue;
        // A vertical edge projects onto one x on this camera: the higher of
        // its ends is kept, so that the top plane runs along the top.
        if (usable == 0 || e.x < o.left.x || (e.x == o.left.x && e.y > o.left.y)) o.left = e, o.leftIndex = uint16_t(i);
        if (usable == 0 || e.x > o.right.x || (e.x == o.right.x && e.y > o.right.y))
            o.right = e, o.rightIndex = uint16_t(i);
        // Minus the smallest depth, so a larger key is a nearer occluder: depths 0.4 and 0.7 give
        // -0.4.
        key = std::max(key, -e.depth);
        ++usable;
    }
    if (usable < 2 || o.left.x > 1.0f || o.right.x < -1.0f) return false;
    o.key = key;
    const float span = o.right.x - o.left.x;
    if (o.left.x < -1.0f && span > 0.0f) {
        const End right = o.right;
        // Cuts the span at the screen's left edge, measured from the right end. From -3 to 1, t is
        // (1 + 1) / 4 = 0.5, which lands on x = -1. The right cut below measures the span anew
        // because the left end may have moved.
        o.left = Towards(right, o.left, (right.x + 1.0f) / span);
    }
    if (o.right.x > 1.0f && span > 0.0f) {
        const End left = o.left;
        o.right = Towards(left, o.right, (1.0f - left.x) / (o.right.x - left.x));
    }
    return true;
}

void Z3D_CollectOccluders(Z3D_VisibilityShared& shared, const Z3D_SectorCell& cell, const Z3D_ClipVolume& clip,
                          Z3D_OccluderCandidates& c) {
    if (!shared.frustum) return;
    const float forwardZ = shared.frustum->camera.m[2][2];
    // Beyond about 64 degrees up or down the candidates already gathered are dropped too, since
    // the flattened camera no longer resembles the view.
    if (forwardZ < -0.9f || forwardZ > 0.9f) {
        c.count = 0;
        return;
    }
    for (Z3D_Occluder* o : cell.occluders) {
        if (!o || o->traversalStamp == shared.traversalStamp || o->refusedStamp == shared.collectionStamp) continue;
        // The test reads only the occluder, the view and the volume, which
        // stay while a collection run goes over the cells: refused once, it
        // is refused in every cell of the run.
        if (!Z3D_OccluderViewTest(shared, *o, clip)) {
            o->refusedStamp = shared.collectionStamp;
            continue;
        }
        // Set before projecting, so an occluder that fails to project is not tried again in this
        // traversal. One refused by the view test gets no such mark, and a later run with another
        // clip volume may still accept it.
        o->traversalStamp = shared.traversalStamp;
        if (!Z3D_OccluderProject(shared, *o)) continue;
        uint32_t at;
        // An occluder as near as the first goes in front of it, and one farther than the last goes
        // to the end, or is left out when the list is full. What remains lies between two entries,
        // so the search below has at least two to work with.
        if (c.count == 0 || o->key >= c.items[0]->key) {
            at = 0;
        } else if (o->key < c.items[c.count - 1]->key) {
            if (c.count >= Z3D_OccluderCandidates::Capacity) continue;
            at = c.count;
        } else {
            // Throughout the search the entry at lo is nearer than the new one and the entry at hi
            // is not. For keys -0.1, -0.3, -0.6, -0.9 and a new -0.4, mid 1 moves lo to 1, mid 2
            // moves hi to 2, and the new one goes in at 2.
            uint32_t lo = 0, hi = c.count - 1;
            while (lo + 1 < hi) {
                const uint32_t mid = (lo + hi) / 2;
                if (o->key >= c.items[mid]->key)
                    hi = mid;
                else
                    lo = mid;
            }
            at = hi;
        }
        // A full list drops its farthest.
        const uint32_t last = std::min<uint32_t>(c.count, Z3D_OccluderCandidates::Capacity - 1);
        for (uint32_t i = last; i > at; --i) c.items[i] = c.items[i - 1];
        c.items[at] = o;
        c.count = last + 1;
    }
}

// Testing the ends is enough: both spans are straight in screen x, y and depth, so what holds at
// the two ends holds between them.
bool Z3D_OccluderIsHidden(const Z3D_Occluder& a, const Z3D_Occluder& b) {
    return PointHidden(a.left, b) && PointHidden(a.right, b);
}

// The added part lies behind b and below its top, so it hides only what b hides already. With b
// from -0.5 to 0.2 and a behind it from 0 to 0.6, a's left end can move to -0.5. A change is
// reported only for an end that really moved outwards, which lets the fusion loop come to rest.
bool Z3D_OccluderExtend(Z3D_Occluder& a, const Z3D_Occluder& b) {
    if (a.left.x > b.right.x + kSpan || a.right.x < b.left.x - kSpan) return false;
    bool changed = false;
    End p;
    if (PointHidden(a.left, b) && ExtendEnd(a, b, b.left.x, true, p) && p.x < a.left.x) {
        a.left = p;
        changed = true;
    }
    if (PointHidden(a.right, b) && ExtendEnd(a, b, b.right.x, false, p) && p.x > a.right.x) {
        a.right = p;
        changed = true;
    }
    return changed;
}

// Must run after the ends are final, as fusion may have moved them. Plane 0 is the wall itself
// with its positive side towards the viewer, planes 1 and 2 bound the left and right sides, and
// plane 3 runs along the line between the ends.
void Z3D_OccluderBuildPlanes(const Z3D_VisibilityShared& shared, Z3D_Occluder& o) {
    o.a = Unproject(shared, o.left);
    o.b = Unproject(shared, o.right);
    const mth::Vector3 &A = o.a, &B = o.b;
    o.planes[0] = VerticalPlane(A, B, A);
    const Z3D_Frustum* f = shared.frustum;
    const mth::Vector3 forward = f ? f->camera.Row(2) : mth::Vector3{0, 1, 0};
    const mth::Vector3 cam = f ? f->camera.Translation() : shared.eye;
    mth::Vector3 eye = cam;
    if (f && f->orthographic) {
        const mth::Vector3 side = mth::MTH_Normalized({forward.y, -forward.x, 0.0f});
        // With parallel rays the sides do not meet at the eye: both planes stand square to the
        // view's horizontal right direction, one through each end, with the span on their negative
        // sides.
        o.planes[1] = {-side.x, -side.y, 0.0f, mth::MTH_Dot(side, A)};
        o.planes[2] = {side.x, side.y, 0.0f, -mth::MTH_Dot(side, B)};
        eye = A + forward;
    } else {
        o.planes[1] = VerticalPlane(A, cam, A);
        o.planes[2] = VerticalPlane(cam, B, cam);
    }
    mth::MTH_PlaneFromPoints(o.planes[3], A, eye, B);
    o.planeCount = 4;
}

bool Z3D_OccluderClipAndMeasure(const Z3D_VisibilityShared& shared, Z3D_Occluder& o) {
    // The points 100 below the ends serve only to give the direction of each vertical on the real,
    // possibly tilted screen. Both verticals are cut at the near plane before the divide by w.
    mth::Vector3 at = o.a, ab = o.a - mth::Vector3{0, 0, 100}, bt = o.b, bb = o.b - mth::Vector3{0, 0, 100};
    if (shared.frustum) {
        const Z3D_Plane& near = shared.frustum->planes[Z3D_Frustum::Near];
        if (!ClipSegment(near, at, ab) || !ClipSegment(near, bt, bb)) return false;
    }
    P2 s[4];
    const mth::Vector3* ends[4] = {&at, &ab, &bt, &bb};
    for (int i = 0; i < 4; ++i) {
        float q[4];
        Project4(shared.viewProjection, *ends[i], q);
        const float w = q[3] > 1e-6f ? q[3] : 1e-6f;
        s[i] = {q[0] / w, q[1] / w};
    }
    // Each side runs from its top end down its vertical to the screen's bottom.
    auto Down = [](const P2& top, const P2& low) {
        const float dy = low.y - top.y;
        const float t = dy != 0.0f ? (-1.0f - top.y) / dy : 0.0f;
        return P2{top.x + (low.x - top.x) * t, -1.0f};
    };
    P2 topA = s[0], topB = s[2];
    const P2 downA = Down(s[0], s[1]), downB = Down(s[2], s[3]);
    // Planes whose edge lies off screen are dropped (by label, as they move).
    uint8_t label[4] = {0, 1, 2, 3};
    // Fills the gap with the last plane, so positions change and the label tells which plane is
    // where. Dropping 2 from four moves plane 3 into slot 2; dropping 1 next moves it into slot 1.
    // Plane 0 is never dropped and stays in slot 0, where the cull tests expect it.
    auto Drop = [&](uint8_t which) {
        for (uint32_t k = 0; k < o.planeCount; ++k)
            if (label[k] == which) {
                o.planes[k] = o.planes[o.planeCount - 1];
                label[k] = label[o.planeCount - 1];
                --o.planeCount;
                return;
            }
    };
    if (topA.y > 0.999f && topB.y > 0.999f) Drop(3);
    if (topB.x > 0.999f && downB.x > 0.999f) Drop(2);
    if (topA.x < -0.999f && downA.x < -0.999f) Drop(1);
    // A top line wholly below the screen hides nothing visible. When just one end is below, that
    // end is moved to where the line meets the bottom: heights -3 and 1 give t = 2 / 4 = 0.5.
    if (topA.y < -1.0f && topB.y < -1.0f) return false;
    if (topA.y < -1.0f || topB.y < -1.0f) {
        const float t = (-1.0f - topA.y) / (topB.y - topA.y);
        const P2 cut{topA.x + (topB.x - topA.x) * t, -1.0f};
        (topA.y < -1.0f ? topA : topB) = cut;
    }
    P2 poly[16] = {topA, topB, downB, downA}, next[16];
    // Clips to the left, right and top edges. The bottom needs no clip, as the lower corners were
    // placed at -1 and the top ones are not below it. The key becomes the visible area, at most 2
    // * 2 = 4 for the whole screen.
    uint32_t n = ClipPolygon2(poly, 4, next, 0, -1.0f, -1.0f);
    n = ClipPolygon2(next, n, poly, 0, 1.0f, 1.0f);
    n = ClipPolygon2(poly, n, next, 1, 1.0f, 1.0f);
    o.key = n >= 3 ? Area(next, n) : 0.0f;
    return o.key > 1e-5f;
}

void Z3D_SelectOccluders(const Z3D_VisibilityShared& shared, Z3D_OccluderCandidates& c) {
    if (shared.occluderFusion) {
        // Starts over after each change, because a grown occluder may now be hidden by or reach
        // others. The limit allows at most 50 extensions.
        for (int pass = 0; pass < 50; ++pass) {
            bool changed = false;
            for (uint32_t i = 0; i < c.count && !changed; ++i)
                for (uint32_t j = 0; j < c.count && !changed; ++j)
                    if (i != j) changed = Z3D_OccluderExtend(*c.items[j], *c.items[i]);
            if (!changed) break;
        }
    }
    // Each entry removes the later ones it hides by moving the survivors down over them. The list
    // is still ordered from the collection, nearest first, so the nearer occluder does the
    // removing.
    for (uint32_t i = 0; i < c.count; ++i) {
        uint32_t kept = i + 1;
        for (uint32_t j = i + 1; j < c.count; ++j)
            if (!Z3D_OccluderIsHidden(*c.items[j], *c.items[i])) c.items[kept++] = c.items[j];
        c.count = kept;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c.count; ++i) {
        Z3D_OccluderBuildPlanes(shared, *c.items[i]);
        if (Z3D_OccluderClipAndMeasure(shared, *c.items[i])) c.items[kept++] = c.items[i];
    }
    c.count = kept;
    // Stable, so occluders of equal area keep their earlier order.
    std::stable_sort(c.items, c.items + c.count, [](const Z3D_Occluder* a, const Z3D_Occluder* b) { return a->key > b->key; });
    c.count = std::min(c.count, Z3D_OccluderCandidates::Kept);
    // An area above 3.999 of 4 fills practically the whole screen, so the front plane alone
    // decides and the side tests are skipped.
    for (uint32_t i = 0; i < std::min(c.count, Z3D_OccluderCandidates::WithPlanes); ++i)
        if (c.items[i]->key > 3.999f) c.items[i]->planeCount = 1;
}

const Z3D_ClipVolume* Z3D_OccluderCullCell(Z3D_VisibilityShared& shared, const Z3D_ClipVolume* v,
                                           const mth::Vector3& centre, const mth::Vector3& half,
                                           const Z3D_OccluderCandidates& c, uint32_t& mask) {
    mask = 0;
    Z3D_Plane extra[Z3D_OccluderCandidates::Capacity];
    uint32_t extraCount = 0;
    for (uint32_t i = 0; i < c.count; ++i) {
        const Z3D_Occluder& o = *c.items[i];
        // Some of the box may be in front of the wall, so the cell stays, but visuals inside it
        // may still be behind: the mask passes that finer test on. Only the first three candidates
        // have a bit.
        if (!BehindPlane(o.planes[0], centre, half)) {
            if (i < 3) mask |= 1u << i;
            continue;
        }
        if (o.planeCount < 2) return nullptr;
        // Looks for planes the box is not wholly behind. None means hidden. Two or more cannot be
        // narrowed by one cut and go to the mask. Exactly one means that whatever is visible lies
        // beyond that plane, so the view volume can be cut there.
        int open = -1;
        bool twoOpen = false;
        for (uint32_t k = 1; k < o.planeCount; ++k) {
            if (BehindPlane(o.planes[k], centre, half)) continue;
            if (open >= 0) {
                twoOpen = true;
                break;
            }
            open = int(k);
        }
        if (twoOpen) {
            if (i < 3) mask |= 1u << i;
            continue;
        }
        if (open < 0) return nullptr;
        const Z3D_Plane& p = o.planes[open];
        // Negated so that the side the occluder leaves visible becomes the negative side. Each
        // candidate adds at most one plane, so the array, sized to the capacity, cannot overflow.
        extra[extraCount++] = {-p.x, -p.y, -p.z, -p.d};
    }
    if (extraCount == 0 || !v || !v->points || v->pointCount == 0) return v;
    constexpr uint32_t kRoom = 64;
    mth::Vector3 clipped[kRoom];
    const uint32_t n = mth::MTH_ClipPolygonByPlanes(v->points, v->pointCount, extra, extraCount, clipped, kRoom);
    // With fewer than three corners no view polygon is left, so the cell is hidden by the
    // occluders together even though none hides it alone.
    if (n < 3) return nullptr;
    // An exact comparison finds cuts that removed nothing, and the old volume is returned without
    // building a new one.
    bool same = n == v->pointCount;
    for (uint32_t i = 0; i < n && same; ++i)
        same = clipped[i].x == v->points[i].x && clipped[i].y == v->points[i].y && clipped[i].z == v->points[i].z;
    if (same) return v;
    const Z3D_ClipVolume* out = Z3D_ClipVolumeFromPolygon(shared, clipped, n, false);
    // If no volume could be made the uncut one is used, which shows too much rather than too
    // little.
    return out ? out : v;
}

bool Z3D_PortalBehindOccluder(const Z3D_Portal& portal, const Z3D_Occluder& o, Z3D_Plane* extra,
                              uint32_t& extraCount) {
    if (!PortalBehind(portal, o.planes[0])) return false;
    if (o.planeCount < 2) return true;
    int open = -1;
    for (uint32_t k = 1; k < o.planeCount; ++k) {
        if (PortalBehind(portal, o.planes[k])) continue;
        // Two open planes end the test with nothing appended. With just one the result is still
        // false, but extra has grown, so the caller can cut the portal by it.
        if (open >= 0) return false;
        open = int(k);
    }
    if (open < 0) return true;
    const Z3D_Plane& p = o.planes[open];
    extra[extraCount++] = {-p.x, -p.y, -p.z, -p.d};
    return false;
}

void Z3D_PublishOccluderPlanes(Z3D_VisibilityShared& shared, const Z3D_SectorCell& cell,
                               const Z3D_OccluderCandidates& c, uint32_t mask) {
    // A cell the visible-cell list refused has no entry to carry them.
    if (!shared.attachPlanes || cell.viewStamp != shared.frameStamp) return;
    // Keeps only bits that have a candidate: with 2 candidates the limit is (1 << 2) - 1 = 3, so
    // bit 2 is cleared. The sets are then sized by the bits that remain.
    mask &= (1u << std::min(c.count, Z3D_OccluderCandidates::WithPlanes)) - 1u;
    const uint32_t k = uint32_t(std::popcount(mask));
    if (k == 0) return;
    auto* sets = static_cast<Z3D_OccluderPlaneSet*>(shared.Scratch(sizeof(Z3D_OccluderPlaneSet) * k));
    if (!sets) return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        if (!(mask >> i & 1)) continue;
        const Z3D_Occluder& o = *c.items[i];
        auto* planes = static_cast<Z3D_Plane*>(shared.Scratch(sizeof(Z3D_Plane) * 4));
        if (!planes) return;
        // Copied because the occluder's own planes are overwritten when a later traversal selects
        // it again. If scratch memory runs out midway, nothing is attached and the cell merely
        // loses this finer culling.
        std::copy(o.planes, o.planes + o.planeCount, planes);
        sets[n++] = {o.planeCount, 1, 0, 0, planes};
    }
    shared.attachPlanes(shared.publishUser, cell.viewIndex, sets, n);
}
