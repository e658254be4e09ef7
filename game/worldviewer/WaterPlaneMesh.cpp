/*
 * Builds two alternative meshes on the CPU as plain lists of vertices and 16-bit indices. The ring
 * mesh turns a table of widths and spacings into square loops of points and stitches each loop to
 * the one before it; the dome samples a sphere by angle and joins neighbouring circles with quads.
 * Both leave the middle open, and both must stay within 65536 vertices for their indices to fit.
 */
#include "worldviewer/WaterPlaneMesh.h"

#include <cmath>

namespace {

// These groups give 57960 vertices, 51168 of them in the first 24 rings, so four more rings at the
// finest spacing would already overflow the 16-bit indices.
constexpr uint32_t kRingGroups[] = {24, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2};
constexpr uint32_t kDomeRings = 64, kDomeSegments = 48;
constexpr double kDomeRadius = 40000.0;

void AddVertex(WorldViewerPlaneMesh& m, float x, float y, float z) { m.vertices.insert(m.vertices.end(), {x, y, z, 1.0f}); }

// Where a vertex lies along its ring: 0 at the bottom left corner, one unit
// a side, counter-clockwise.
struct RingPoint {
    float x, y, t;
};

std::vector<RingPoint> RingPoints(const WorldViewerPlaneRing& r) {
    std::vector<RingPoint> p;
    const float h = float(r.half);
    // Rounded up, with a side's end corner left to the next side as its first point. Half 376 and
    // step 32 give 783 / 32 = 24 points, the last at 736 of 752, so the final gap is 16.
    const uint32_t perSide = (2 * r.half + r.step - 1) / r.step;
    for (uint32_t side = 0; side < 4; ++side)
        for (uint32_t k = 0; k < perSide; ++k) {
            const float a = std::fmin(float(k * r.step), 2.0f * h);
            const float t = float(side) + a / (2.0f * h);
            switch (side) {
                case 0: p.push_back({-h + a, -h, t}); break;  // bottom, left to right
                case 1: p.push_back({h, -h + a, t}); break;   // right, upwards
                case 2: p.push_back({h - a, h, t}); break;    // top, right to left
                default: p.push_back({-h, h - a, t}); break;  // left, downwards
            }
        }
    return p;
}

// Joins two closed rings by walking both around at once: each triangle
// takes the next vertex of the ring that is behind.
void StitchRings(WorldViewerPlaneMesh& m, const std::vector<RingPoint>& inner, uint32_t innerFirst,
                 const std::vector<RingPoint>& outer, uint32_t outerFirst) {
    const size_t ni = inner.size(), no = outer.size();
    size_t i = 0, o = 0;
    while (i < ni || o < no) {
        // 4 stands for the return to the starting corner, where the modulo below wraps to the
        // ring's first vertex. On a tie the outer ring moves first.
        const float ti = i + 1 < ni ? inner[i + 1].t : 4.0f;
        const float to = o + 1 < no ? outer[o + 1].t : 4.0f;
        const auto in = [&](size_t k) { return uint16_t(innerFirst + k % ni); };
        const auto out = [&](size_t k) { return uint16_t(outerFirst + k % no); };
        if (o < no && (i >= ni || to <= ti)) {
            m.indices.insert(m.indices.end(), {in(i), out(o), out(o + 1)});
            ++o;
        } else {
            m.indices.insert(m.indices.end(), {in(i), out(o), in(i + 1)});
            ++i;
        }
    }
}

}  // namespace

std::vector<WorldViewerPlaneRing> WorldViewerPlaneRings() {
    std::vector<WorldViewerPlaneRing> rings;
    uint32_t half = 255, step = 1;
    for (uint32_t group : kRingGroups)
        for (uint32_t k = 0; k < group; ++k) {
            rings.push_back({half, step});
            // The step doubles before it is added, so the gap to a new group already has the wider
            // spacing: half 278 with step 1 is followed by 280 with step 2.
            if (k + 1 == group) step *= 2;
            half += step;
        }
    return rings;
}

WorldViewerPlaneMesh WorldViewerBuildRingMesh() {
    WorldViewerPlaneMesh m;
    std::vector<RingPoint> previous;
    uint32_t previousFirst = 0;
    for (const WorldViewerPlaneRing& r : WorldViewerPlaneRings()) {
        const std::vector<RingPoint> points = RingPoints(r);
        const uint32_t first = m.VertexCount();
        for (const RingPoint& p : points) AddVertex(m, p.x, p.y, 0.0f);
        if (!previous.empty()) StitchRings(m, previous, previousFirst, points, first);
        previous = points;
        previousFirst = first;
    }
    return m;
}

WorldViewerPlaneMesh WorldViewerBuildDomeMesh() {
    WorldViewerPlaneMesh m;
    const double pi = std::acos(-1.0);
    // The first circle has a radius of about 250, just inside the grid square; the last, 63/64 of
    // the way to 15 degrees, has about 10198.
    const double a0 = std::atan(0.00625), a1 = 15.0 * pi / 180.0;
    for (uint32_t i = 0; i < kDomeRings; ++i) {
        const double a = a0 + double(i) / double(kDomeRings) * (a1 - a0);
        const double radius = kDomeRadius * std::sin(a), z = kDomeRadius * std::cos(a) - kDomeRadius;
        for (uint32_t j = 0; j < kDomeSegments; ++j) {
            const double angle = double(j) * 2.0 * pi / double(kDomeSegments);
            float x = float(radius * std::cos(angle)), y = float(radius * std::sin(angle)), h = float(z);
            // The first circle lies wholly in this range, so its 48 vertices gather at the four
            // corners, and triangles between two at the same corner have no area.
            if (x >= -256.0f && x <= 255.0f && y >= -256.0f && y <= 255.0f) {
                x = x < 0.0f ? -256.0f : 255.0f;
                y = y < 0.0f ? -256.0f : 255.0f;
                h = 0.0f;
            }
            AddVertex(m, x, y, h);
        }
    }
    for (uint32_t i = 0; i + 1 < kDomeRings; ++i)
        for (uint32_t j = 0; j < kDomeSegments; ++j) {
            const uint16_t base = uint16_t(kDomeSegments * i), next = uint16_t((j + 1) % kDomeSegments);
            m.indices.insert(m.indices.end(),
                             {uint16_t(base + j), uint16_t(base + j + kDomeSegments), uint16_t(base + next + kDomeSegments),
                              uint16_t(base + next + kDomeSegments), uint16_t(base + next), uint16_t(base + j)});
        }
    return m;
}
