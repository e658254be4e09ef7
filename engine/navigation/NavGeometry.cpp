/*
 * Converts between metres and whole centimetres and answers crossing, side and distance questions
 * on centimetre points. Both segment functions go through one solver, which rejects disjoint boxes
 * and parallel lines and leaves the parameter on R-S for the caller to check. Crossings and sides
 * are decided on integers and so are exact; floating point enters only for heights, distances and
 * the conversions.
 */
#include "navigation/NavGeometry.h"

#include <algorithm>
#include <cmath>

NavPoint NAV_FromMetres(const mth::Vector3& p) {
    NavPoint n;
    n.x = static_cast<int32_t>(std::trunc(double(p.x) * 100.0));
    n.y = static_cast<int32_t>(std::trunc(double(p.y) * 100.0));
    n.z = p.z * 100.0f;
    return n;
}

mth::Vector3 NAV_ToMetres(const NavPoint& p) {
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.z * 0.01f};
}

namespace {

// The parameters stay fractions over a signed den: a / den runs from P to Q, b / den from R to S.
// For P (0, 0), Q (10, 0), R (5, -5), S (5, 5), den is 100 and a and b are 50, so both are one
// half.
struct Crossing {
    int64_t den, a, b;
    int64_t d1x, d1y;
};

bool Between(int64_t v, int64_t den) { return den > 0 ? (v >= 0 && v <= den) : (v <= 0 && v >= den); }

// Steps 1 to 3 and the parameter on R-S; false when they cannot cross.
bool Solve(const NavPoint& p, const NavPoint& q, const NavPoint& r, const NavPoint& s, Crossing& c) {
    if (std::max(p.x, q.x) < std::min(r.x, s.x) || std::max(r.x, s.x) < std::min(p.x, q.x)) return false;
    if (std::max(p.y, q.y) < std::min(r.y, s.y) || std::max(r.y, s.y) < std::min(p.y, q.y)) return false;
    c.d1x = int64_t(q.x) - p.x;
    c.d1y = int64_t(q.y) - p.y;
    const int64_t d2x = int64_t(r.x) - s.x, d2y = int64_t(r.y) - s.y;
    c.den = c.d1y * d2x - d2y * c.d1x;
    if (c.den == 0) return false;
    const int64_t prx = int64_t(p.x) - r.x, pry = int64_t(p.y) - r.y;
    c.a = prx * d2y - pry * d2x;
    if (!Between(c.a, c.den)) return false;
    c.b = pry * c.d1x - prx * c.d1y;
    return true;
}

// (p + num / den) rounded half away from zero; 128-bit, as a * d can leave
// 64 bits for coordinates some kilometres apart.
int64_t RoundedOffset(__int128 num, int64_t den) {
    // Integer division truncates, so half of den is added first, with the quotient's sign: -7 over
    // 2 becomes (-7 - 1) / 2 = -4.
    const bool opposite = (num < 0) != (den < 0);
    const __int128 h = opposite ? -(__int128(den) / 2) : __int128(den) / 2;
    return int64_t((num + h) / den);
}

}  // namespace

int32_t NAV_SegmentsCross(const NavPoint& p, const NavPoint& q, const NavPoint& r, const NavPoint& s,
                          uint32_t options) {
    Crossing c;
    if (!Solve(p, q, r, s, c)) return 0;
    if ((options & NAV_RejectAtS) && c.b == c.den) return 0;
    return Between(c.b, c.den) ? 1 : 0;
}

int32_t NAV_SegmentIntersection(const NavPoint& p, const NavPoint& q, const NavPoint& r, const NavPoint& s,
                                NavPoint* out) {
    Crossing c;
    if (!Solve(p, q, r, s, c) || !Between(c.b, c.den)) return 0;
    if (!out) return 1;
    const int64_t x = p.x + RoundedOffset(__int128(c.a) * c.d1x, c.den);
    const int64_t y = p.y + RoundedOffset(__int128(c.a) * c.d1y, c.den);
    // The height is read at the rounded point, projected back onto P-Q; the clamp keeps rounding
    // from carrying it past either end.
    const double len2 = double(c.d1x) * double(c.d1x) + double(c.d1y) * double(c.d1y);
    double u = len2 > 0 ? (double(x - p.x) * double(c.d1x) + double(y - p.y) * double(c.d1y)) / len2 : 0.0;
    u = std::clamp(u, 0.0, 1.0);
    out->x = int32_t(x);
    out->y = int32_t(y);
    out->z = float(double(p.z) + u * (double(q.z) - double(p.z)));
    return 1;
}

int64_t NAV_Cross(const NavPoint& a, const NavPoint& b, const NavPoint& c) {
    return (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
}

int32_t NAV_CornerSideAt(const NavPoint& previous, const NavPoint& corner, const NavPoint& next, const NavPoint& x) {
    auto cross = [](int64_t ux, int64_t uy, int64_t wx, int64_t wy) { return ux * wy - uy * wx; };
    const int64_t xx = int64_t(x.x) - corner.x, xy = int64_t(x.y) - corner.y;
    const int64_t c1 = cross(int64_t(next.x) - corner.x, int64_t(next.y) - corner.y, xx, xy);
    const int64_t c2 = cross(int64_t(corner.x) - previous.x, int64_t(corner.y) - previous.y, xx, xy);
    // Left of both edges is 0, and so is right of both; otherwise right of the incoming edge gives
    // 2 and right of the outgoing one 1. X on the corner itself gives 2.
    if (c1 > 0 && c2 > 0) return 0;
    if (c1 >= 0 && c2 <= 0) return 2;
    if (c1 == 0 && c2 > 0) return 1;
    return c2 >= 0 ? 1 : 0;  // c1 < 0
}

double NAV_PointDistance(const NavPoint& p, const NavPoint& q) {
    const long double dx = (long double)p.x - q.x, dy = (long double)p.y - q.y, dz = (long double)p.z - q.z;
    return double(std::sqrt(dx * dx + dy * dy + dz * dz));
}
