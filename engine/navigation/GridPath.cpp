/*
 * Finds paths over the cells of a grid's window and tests or corrects single positions against
 * blocked cells. GRI_FindPath adjusts the shared filter and picks the grid, or joins two grids
 * through their passage cells; each route ends in SearchGrid, a best-first search that keeps its
 * state in the grid's own records and clears it before returning. Paths are cell centres written
 * goal first and start last. The other functions need no path search and work on the cells around
 * a position.
 */
#include "navigation/GridPath.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "navigation/Grid.h"

using mth::Vector3;

namespace {
// Sides come first, then diagonals: the search takes n >= 4 for a diagonal and reads its two side
// cells from kSides[n - 4], so both tables must keep the same order.
constexpr int kStep[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
constexpr int kSides[4][2][2] = {{{-1, 0}, {0, -1}}, {{0, -1}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}};
constexpr int kSnapRing[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

bool InWindow(const GRI& g, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(g.WindowWidth()) && y < int32_t(g.WindowHeight());
}
// A cell before the window's first row or column reads as 0 and so as free; callers test InWindow
// where that matters.
bool Blocked(GRI& g, int32_t x, int32_t y) {
    const uint8_t v = g.CellAt(x, y);
    return v != 0 && GRI_FilterBlocks(v);
}
}  // namespace

Vector3 GRI_WindowCellCentre(const GRI& g, int32_t wx, int32_t wy) {
    // Cell counts scale with the cell size.
    return {g.origin.x + (float(g.blockW) * g.winX + float(wx) + 0.5f) * g.cellSize,
            g.origin.y + (float(g.blockH) * g.winY + float(wy) + 0.5f) * g.cellSize, g.origin.z};
}

bool GRI_IsClear(GRI& g, float radius, int32_t wx, int32_t wy) {
    const float h = g.cellSize * 0.5f;
    if (radius <= h) return !Blocked(g, wx, wy);
    const int32_t k = int32_t(std::trunc(radius - h)) + 1;
    for (int32_t y = wy - k; y <= wy + k; ++y)
        for (int32_t x = wx - k; x <= wx + k; ++x) {
            if (!InWindow(g, x, y)) continue;
            const float d = std::sqrt(float((x - wx) * (x - wx) + (y - wy) * (y - wy)));
            if (d - g.cellSize * 0.70710677f > radius) continue;
            if (Blocked(g, x, y)) return false;
        }
    return true;
}

int32_t GRI_StepCost(GRI* a, int32_t ax, int32_t ay, GRI* b, int32_t bx, int32_t by) {
    if (!b) return 10;
    return (a && Blocked(*a, ax, ay)) || Blocked(*b, bx, by) ? 3 : 2;
}

namespace {

// The search on one grid: steps from the start's cell to the destination's
// (pulled in to the reach), the goal moved off a blocked cell first.
int32_t SearchGrid(GRI* g, const GRI_PathRequest& q, Vector3* path) {
    if (!g || !path || q.pointLimit <= 0) return 0;
    int32_t gx, gy, sx, sy;
    if (!g->PosToCell(q.start, gx, gy) || !g->CellToWindow(gx, gy, sx, sy)) return 0;
    Vector3 dest = q.destination;
    const Vector3 d = dest - q.start;
    // A goal out of reach is pulled back along the straight line. The results of the two
    // conversions below are ignored, so a goal outside the window becomes the nearest cell on its
    // edge.
    if (MTH_Norm(d) > q.reach) dest = q.start + mth::MTH_Normalized(d) * q.reach;
    int32_t tx, ty, cx, cy;
    g->PosToCell(dest, cx, cy);
    g->CellToWindow(cx, cy, tx, ty);
    if (tx == sx && ty == sy) {
        path[0] = GRI_WindowCellCentre(*g, sx, sy);
        return 1;
    }
    const float h = g->cellSize * 0.5f;
    auto bad = [&](int32_t x, int32_t y) {
        return h > q.radius ? Blocked(*g, x, y) : !GRI_IsClear(*g, q.radius, x, y);
    };
    if (bad(tx, ty)) {
        if (h > q.radius) {
            // The first of the eight around it that is free.
            const int32_t ox = tx, oy = ty;
            for (const auto& s : kStep) {
                tx = ox + s[0], ty = oy + s[1];
                if (InWindow(*g, tx, ty) && !Blocked(*g, tx, ty)) break;
            }
        } else {
            // A large body: four segments just beyond its reach round the goal.
            const int32_t r = int32_t(std::trunc(q.radius - h)) + 1, far = 2 * r + 1, ox = tx, oy = ty;
            auto dist2 = [&](int32_t x, int32_t y) { return (x - sx) * (x - sx) + (y - sy) * (y - sy); };
            int32_t best = dist2(ox, oy);
            bool found = false;
            // Each segment offers just its first clear cell. The left one is taken outright, a
            // later one if nothing was found yet or if it lies nearer the start than best.
            auto scan = [&](int32_t x0, int32_t y0, int32_t dx, int32_t dy, bool first) {
                for (int32_t i = -r; i <= r; ++i) {
                    const int32_t x = x0 + dx * i, y = y0 + dy * i;
                    if (!InWindow(*g, x, y) || !GRI_IsClear(*g, q.radius, x, y)) continue;
                    const int32_t d = dist2(x, y);
                    if (first) {
                        tx = x, ty = y, found = true;
                        best = std::min(best, d);
                    } else if (d < best || !found) {
                        tx = x, ty = y, found = true;
                    }
                    return;
                }
            };
            scan(ox - far, oy, 0, 1, true);
            scan(ox + far, oy, 0, 1, false);
            scan(ox, oy + far, 1, 0, false);
            scan(ox, oy - far, 1, 0, false);
        }
        if (!InWindow(*g, tx, ty) || bad(tx, ty)) return 0;
    }
    const size_t w = g->WindowWidth();
    // From here on the goal differs from the start, so gl below cannot be 0.
    if (tx == sx && ty == sy) return 0;  // the goal moved onto the start
    auto record = [&](int32_t x, int32_t y) -> GRI_SearchRecord& { return g->records[size_t(x) + w * size_t(y)]; };
    struct Entry {
        int32_t x, y;
    };
    std::vector<Entry> open{{sx, sy}}, closed;
    std::vector<Entry> touched{{sx, sy}};
    // State 2 is open, 1 closed, 0 untouched; a parent of -1 marks the start and ends the walk
    // back. The start cell is not tested, so a body standing in a blocked cell can still leave it.
    record(sx, sy) = {0.0f, -1, -1, 2};
    float gdx = float(tx - sx), gdy = float(ty - sy);
    const float gl = std::sqrt(gdx * gdx + gdy * gdy);
    gdx /= gl, gdy /= gl;
    const float sl = std::sqrt(q.sight.x * q.sight.x + q.sight.y * q.sight.y);
    const float ssx = sl > 0 ? q.sight.x / sl : 0.0f, ssy = sl > 0 ? q.sight.y / sl : 0.0f;
    bool taken = false, stopped = false;
    while (!open.empty() && !taken && !stopped) {
        size_t best = 0;
        for (size_t i = 1; i < open.size(); ++i)
            if (record(open[i].x, open[i].y).cost < record(open[best].x, open[best].y).cost) best = i;
        const Entry cur = open[best];
        GRI_SearchRecord& cr = record(cur.x, cur.y);
        cr.state = 1;
        // taken is still false here, so a search that fills its closed list returns 0 and not a
        // partial path.
        if (closed.size() >= GRI_ClosedLimit) break;
        closed.push_back(cur);
        open[best] = open.back();
        open.pop_back();
        if (cur.x == tx && cur.y == ty) taken = true;
        for (int n = 0; n < 8 && !stopped; ++n) {
            const int32_t nx = cur.x + kStep[n][0], ny = cur.y + kStep[n][1];
            if (!InWindow(*g, nx, ny)) continue;
            if (std::abs(nx - sx) > q.cellRange || std::abs(ny - sy) > q.cellRange) continue;
            if (n >= 4) {
                const auto& sd = kSides[n - 4];
                // A diagonal step needs both cells beside it free, so the path cannot cut a
                // blocked corner.
                if (Blocked(*g, cur.x + sd[0][0], cur.y + sd[0][1]) || Blocked(*g, cur.x + sd[1][0], cur.y + sd[1][1]))
                    continue;
            }
            if (GRI_FilterBlocks(g->CellAt(nx, ny)) || !GRI_IsClear(*g, q.radius, nx, ny)) continue;
            GRI_SearchRecord& nr = record(nx, ny);
            if (nr.state == 1) continue;
            float hcost = float(std::abs(tx - nx) + std::abs(ty - ny));
            // Cells that lie away from the sight or the goal, seen from the start, cost more: one
            // at right angles to both adds 20 + 30 = 50, one straight behind adds 100. A zero
            // sight adds 20 to each cell and favours none.
            if (!q.plain && !(nx == sx && ny == sy)) {
                float vx = float(nx - sx), vy = float(ny - sy);
                const float vl = std::sqrt(vx * vx + vy * vy);
                vx /= vl, vy /= vl;
                hcost += 20.0f * std::fabs(1.0f - (vx * ssx + vy * ssy)) + 30.0f * std::fabs(1.0f - (vx * gdx + vy * gdy));
            }
            // The estimate goes into the running cost, so it adds up along the way and the path
            // need not be the shortest. With plain set and free cells from (0, 0) to (3, 0), the
            // costs are 0 + 2 + 2 = 4, 4 + 1 + 2 = 7 and 7 + 0 + 2 = 9.
            const float cost = cr.cost + hcost + float(GRI_StepCost(g, nx, ny, g, cur.x, cur.y));
            if (nr.state == 2) {
                if (nr.cost > cost) nr.cost = cost, nr.parentX = int16_t(cur.x), nr.parentY = int16_t(cur.y);
            } else {
                if (open.size() >= GRI_OpenLimit) {
                    stopped = true;
                    break;
                }
                nr = {cost, int16_t(cur.x), int16_t(cur.y), 2};
                open.push_back({nx, ny});
                touched.push_back({nx, ny});
            }
        }
    }
    // The chain from the goal, kept before the records are cleared.
    std::vector<Entry> chain;
    if (taken)
        for (int32_t x = tx, y = ty; x >= 0 && chain.size() <= closed.size() + 1;) {
            chain.push_back({x, y});
            const GRI_SearchRecord& r = record(x, y);
            const int32_t px = r.parentX, py = r.parentY;
            x = px, y = py;
        }
    // The records outlive the search. A state left behind would pass for an open or closed cell in
    // the next one, so failed searches are cleared too.
    for (const Entry& e : touched) record(e.x, e.y) = GRI_SearchRecord{};
    if (!taken) return 0;
    int32_t written = 0;
    // A chain that is too long loses cells at the goal's end: with 30 cells and 20 points the
    // first 10 are skipped, and the path still ends at the start.
    const size_t skip = chain.size() > size_t(q.pointLimit) ? chain.size() - size_t(q.pointLimit) : 0;
    for (size_t i = skip; i < chain.size(); ++i) path[written++] = GRI_WindowCellCentre(*g, chain[i].x, chain[i].y);
    return written;
}

// Passage cells of a grid's window: bit 7 with the kind in the low
// nibble, row by row, at most 10.
std::vector<std::pair<int32_t, int32_t>> Passages(GRI& g, uint8_t kind) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 0; y < int32_t(g.WindowHeight()) && out.size() < 10; ++y)
        for (int32_t x = 0; x < int32_t(g.WindowWidth()) && out.size() < 10; ++x) {
            const uint8_t v = g.CellAt(x, y);
            if ((v & 0x80) && (v & 0x0F) == kind) out.push_back({x, y});
        }
    return out;
}

bool SameCell(GRI& g, const Vector3& a, const Vector3& b) {
    int32_t ax, ay, bx, by;
    g.PosToWindowCell(a, ax, ay);
    g.PosToWindowCell(b, bx, by);
    return ax == bx && ay == by;
}

}  // namespace

// Joins two searches at a pair of passage cells less than 3 apart seen from above. Returns the
// points of both parts together, or -1 when no pair works.
int32_t GRI_FindPathAcrossGrids(GRI* startGrid, GRI* destinationGrid, const GRI_PathRequest& q, Vector3* path) {
    if (!startGrid || !destinationGrid || !path) return -1;
    const bool up = destinationGrid->origin.z > startGrid->origin.z;
    // Going up, kind 2 on the start grid meets kind 4 on the destination grid; going down it is
    // the reverse. Equal heights count as down.
    const auto from = Passages(*startGrid, up ? 2 : 4), to = Passages(*destinationGrid, up ? 4 : 2);
    struct Pair {
        Vector3 a, b;  // start-side and destination-side centres
    };
    std::vector<Pair> pairs;
    for (const auto& f : from)
        for (const auto& t : to) {
            if (pairs.size() >= 10) break;
            const Vector3 a = GRI_WindowCellCentre(*startGrid, f.first, f.second);
            const Vector3 b = GRI_WindowCellCentre(*destinationGrid, t.first, t.second);
            if ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) < 9.0f) pairs.push_back({a, b});
        }
    // Both parts of a pair: the destination part first in the array, then
    // the start part with what is left of reach, range and points.
    auto run = [&](const Pair& p, int32_t& total) {
        GRI_PathRequest d = q;
        d.start = p.b;
        const int32_t dn = SearchGrid(destinationGrid, d, path);
        if (dn == 0 && !SameCell(*destinationGrid, d.start, d.destination)) return false;
        GRI_PathRequest s = q;
        s.destination = p.a;
        // Each point of the first part is charged as one unit of reach and one cell of range: a
        // reach of 20 with 8 points leaves 12.
        s.reach = q.reach - float(dn);
        s.cellRange = q.cellRange - dn;
        s.pointLimit = q.pointLimit - dn;
        const int32_t sn = SearchGrid(startGrid, s, path + dn);
        if (sn == 0 && !SameCell(*startGrid, s.start, s.destination)) return false;
        total = dn + sn;
        return true;
    };
    int32_t best = -1;
    size_t bestPair = 0, last = pairs.size();
    for (size_t i = 0; i < pairs.size(); ++i) {
        int32_t total = 0;
        if (!run(pairs[i], total)) continue;
        last = i;
        if (best < 0 || total <= best) best = total, bestPair = i;
    }
    if (best < 0) return -1;
    if (bestPair != last) {
        int32_t total = 0;
        run(pairs[bestPair], total);
    }
    return best;
}

int32_t GRI_FindPath(GRI* startGrid, GRI* destinationGrid, const GRI_PathRequest& q, Vector3* path) {
    if (!startGrid || !destinationGrid || !path || q.pointLimit <= 0) return 0;
    int32_t gx, gy, sx, sy;
    if (!startGrid->PosToCell(q.start, gx, gy) || !startGrid->CellToWindow(gx, gy, sx, sy)) return 0;
    GRI_FilterEnsureDefaults();
    // The filter is shared, so the change outlasts this call. Passage cells of kind 4 are blocked
    // while 4 is in it, which is why kindSwitch 4 takes it out before the crossing; values other
    // than 0 and 4 leave the filter as it is.
    if (q.kindSwitch == 0) GRI_FilterAdd(4);
    if (q.kindSwitch == 4) GRI_FilterRemove(4);
    GRI* g = startGrid;
    GRI* alternative = nullptr;
    if (destinationGrid != startGrid) {
        int32_t dx, dy;
        if (q.kindSwitch & 4) {
            const int32_t across = GRI_FindPathAcrossGrids(startGrid, destinationGrid, q, path);
            if (across != -1) return across;
            alternative = destinationGrid;
        } else if (std::fabs(destinationGrid->origin.z - startGrid->origin.z) <= 0.5f) {
            if (!startGrid->PosToCell(q.destination, dx, dy) && destinationGrid->PosToCell(q.start, dx, dy))
                g = destinationGrid;
        }
    }
    const int32_t first = SearchGrid(g, q, path);
    if (!alternative) return first;
    // Both searches write to the same array, so the winner's must run last. The destination grid
    // wins only with more points.
    if (SearchGrid(alternative, q, path) > first) return SearchGrid(alternative, q, path);
    return SearchGrid(g, q, path);
}

// Looks at bit 0x20 and not at the filter. p.z is kept, and p is unchanged when neither its cell
// nor the eight around it are free.
bool GRI_SnapToFreeCell(GRI& g, Vector3& p) {
    int32_t wx, wy;
    if (!g.PosToWindowCell(p, wx, wy)) return false;
    auto free = [&](int32_t x, int32_t y) { return InWindow(g, x, y) && !(g.CellAt(x, y) & 0x20); };
    if (free(wx, wy)) {
        const Vector3 c = GRI_WindowCellCentre(g, wx, wy);
        p.x = c.x, p.y = c.y;
        return true;
    }
    for (const auto& s : kSnapRing)
        if (free(wx + s[0], wy + s[1])) {
            const Vector3 c = GRI_WindowCellCentre(g, wx + s[0], wy + s[1]);
            p.x = c.x, p.y = c.y;
            return true;
        }
    return false;
}

// Goes from `from` towards the target by at most reach, then snaps to a free cell: with reach 5
// and a target 20 away, p is a quarter of the way. A reach of 0 steps by 1. Vector3{} is returned
// when there is no grid or no free cell.
Vector3 GRI_ComputeDestination(const Vector3& from, float reach, const Vector3& target) {
    GRI* g = GRI_FindBestGrid(target);
    if (!g) return {};
    const Vector3 d = target - from;
    const float len = MTH_Norm(d);
    if (len == 0.0f) return d;
    float step = std::min(reach, len);
    if (step == 0.0f) step = 1.0f;
    Vector3 p = from + d * (step / len);
    return GRI_SnapToFreeCell(*g, p) ? p : Vector3{};
}

namespace {
constexpr int kTrimRing[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
}  // namespace

// Walks from the last point, the start's end, and stops at the first one with a blocked or outside
// neighbour. If points 5 and 4 of six stand free and point 3 does not, the result is 4. It is 0
// when all stand free or no grid holds path[0].
int32_t GRI_TrimPath(const Vector3* path, int32_t count) {
    if (!path || count <= 0) return 0;
    GRI* g = GRI_FindBestGrid(path[0]);
    if (!g) return 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        int32_t wx, wy;
        if (!g->PosToWindowCell(path[i], wx, wy)) return i + 1;
        for (const auto& r : kTrimRing) {
            const int32_t x = wx + r[0], y = wy + r[1];
            if (!InWindow(*g, x, y) || Blocked(*g, x, y)) return i + 1;
        }
    }
    return 0;
}

// Looks for 0x20 cells on both sides of the longer axis of s. Each side may be closed beside p or
// one cell ahead, so moving along +y with a wall at the left and another ahead on the right gives
// true. Cells outside the window count as open.
bool GRI_IsSurrounded(GRI& g, const Vector3& p, const Vector3& s) {
    GRI_FilterEnsureDefaults();
    const float c = g.cellSize;
    auto wall = [&](float x, float y) { return (g.GetCapacity({x, y, p.z}) & 0x20) ? 1 : 0; };
    int32_t a, b;
    if (std::fabs(s.y) > std::fabs(s.x)) {
        a = wall(p.x - c, p.y), b = wall(p.x + c, p.y);
        if (a && b) return true;
        if (s.y != 0.0f) {
            const float y = s.y > 0 ? p.y + c : p.y - c;
            a += wall(p.x - c, y), b += wall(p.x + c, y);
        }
    } else {
        a = wall(p.x, p.y + c), b = wall(p.x, p.y - c);
        if (a && b) return true;
        if (s.x != 0.0f) {
            const float x = s.x > 0 ? p.x + c : p.x - c;
            a += wall(x, p.y + c), b += wall(x, p.y - c);
        }
    }
    return a && b;
}

Vector3 GRI_ValidatePosition(GRI& g, float R, const Vector3& p) {
    GRI_FilterEnsureDefaults();
    const float h = g.cellSize * 0.5f, diag = 0.70710677f;
    float ax = 0.0f, ay = 0.0f;
    int32_t cx, cy, gx, gy;
    if (g.PosToCell(p, gx, gy)) g.CellToWindow(gx, gy, cx, cy);
    else cx = 0, cy = 0;
    const Vector3 centre = GRI_WindowCellCentre(g, cx, cy);
    const float ox = p.x - centre.x, oy = p.y - centre.y;
    const int32_t x0 = cx - int32_t(std::trunc(R - ox + h)), x1 = cx + int32_t(std::trunc(R + ox + h));
    const int32_t y0 = cy - int32_t(std::trunc(R - oy + h)), y1 = cy + int32_t(std::trunc(R + oy + h));
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            if (!InWindow(g, x, y) || !Blocked(g, x, y)) continue;
            const Vector3 k = GRI_WindowCellCentre(g, x, y);
            const float ex = p.x - k.x, ey = p.y - k.y;
            const float L = std::sqrt(ex * ex + ey * ey);
            if (L == 0.0f) continue;
            const float nx = ex / L, ny = ey / L;
            float axisX = 0, axisY = 0;
            if (ny < -diag) axisY = -1;
            else if (ny >= diag) axisY = 1;
            else axisX = nx <= 0 ? -1.0f : 1.0f;
            const float q = std::max(nx * axisX + ny * axisY, diag);
            // U is the distance from the cell's centre at which a circle of radius R is clear of
            // the cell, capped at its corner. At cell size 1, R 0.4 and p 0.8 to the right, U is
            // min(0.9, 1.11) = 0.9 and the push is 0.1 to the right.
            const float U = std::min((h + R) / q, g.cellSize * diag + R);
            const float push = U - std::min(L, U);
            const float tx = push * nx, ty = push * ny;
            if (ax == 0.0f && ay == 0.0f) {
                ax = tx, ay = ty;
            } else if (tx * ax + ty * ay < 0.0f) {
                // Opposing pushes: the nearer crossing of the two circles
                // they leave room for.
                const float la = std::sqrt(ax * ax + ay * ay), lt = std::sqrt(tx * tx + ty * ty);
                // Each push becomes a circle centred R behind p with the push's length plus R as
                // its radius, so p moved by the push lies on it. A crossing lies on both circles,
                // and the one nearer p moves it least.
                const float c1x = p.x - R * ax / la, c1y = p.y - R * ay / la, r1 = la + R;
                const float c2x = p.x - R * tx / lt, c2y = p.y - R * ty / lt, r2 = lt + R;
                const float dx = c2x - c1x, dy = c2y - c1y, D = std::sqrt(dx * dx + dy * dy);
                if (D > 0.0f && D <= r1 + r2 && D >= std::fabs(r1 - r2)) {
                    const float along = (r1 * r1 - r2 * r2 + D * D) / (2 * D);
                    const float off = std::sqrt(std::max(r1 * r1 - along * along, 0.0f));
                    const float mx = c1x + dx * along / D, my = c1y + dy * along / D;
                    const float p1x = mx - dy * off / D, p1y = my + dx * off / D;
                    const float p2x = mx + dy * off / D, p2y = my - dx * off / D;
                    const float d1 = (p1x - p.x) * (p1x - p.x) + (p1y - p.y) * (p1y - p.y);
                    const float d2 = (p2x - p.x) * (p2x - p.x) + (p2y - p.y) * (p2y - p.y);
                    if (d2 < d1) ax = p2x - p.x, ay = p2y - p.y;
                    else ax = p1x - p.x, ay = p1y - p.y;
                } else if (D < std::fabs(r1 - r2)) {
                    if (r2 > r1) ax = tx, ay = ty;
                } else {
                    return {};
                }
            } else if (tx != 0.0f || ty != 0.0f) {
                // On one axis, pushes of the same sign keep the larger, which covers the smaller,
                // and opposite ones add up: 0.1 and 0.3 give 0.3, -0.2 and 0.3 give 0.1.
                auto combine = [](float a, float t) {
                    if (a <= 0 && t <= 0) return std::min(a, t);
                    if (a > 0 && t > 0) return std::max(a, t);
                    return a + t;
                };
                ax = combine(ax, tx), ay = combine(ay, ty);
            }
        }
    const Vector3 out{p.x + ax, p.y + ay, p.z};
    int32_t wx = 0, wy = 0;
    if (g.PosToCell(out, gx, gy)) g.CellToWindow(gx, gy, wx, wy);
    else g.CellToWindow(gx, gy, wx, wy);
    // The merged push can bring the body up against another blocked cell, so the new place is
    // tested as a whole.
    return GRI_IsClear(g, R, wx, wy) ? out : Vector3{};
}

int32_t GRI_ReadCapacityGroup(GRI& g, float R, const Vector3& p, const Vector3& offset, int32_t* values,
                              int32_t maximum) {
    GRI_FilterEnsureDefaults();
    if (!values || maximum <= 0) return 0;
    const Vector3 q = p + offset;
    int32_t cx, cy;
    if (!g.PosToWindowCell(q, cx, cy)) {
        GRI* other = GRI_FindBestGrid(q);
        if (!other || !other->PosToWindowCell(q, cx, cy)) return 0;
    }
    const float h = g.cellSize * 0.5f;
    if (R <= h) {
        values[0] = InWindow(g, cx, cy) ? g.CellAt(cx, cy) & 0x3F : 0;
        return 1;
    }
    // At cell size 1 and R 1.2, k is 1 and the square has 9 values, corners included whatever the
    // radius. A smaller maximum cuts it short, row by row.
    const int32_t k = int32_t(std::trunc(R - h)) + 1;
    int32_t n = 0;
    for (int32_t y = cy - k; y <= cy + k; ++y)
        for (int32_t x = cx - k; x <= cx + k; ++x) {
            if (n >= maximum) return n;
            if (InWindow(g, x, y)) {
                values[n++] = g.CellAt(x, y) & 0x3F;
                continue;
            }
            const Vector3 w = GRI_WindowCellCentre(g, x, y);
            GRI* other = GRI_FindBestGrid(w);
            // 32 is 0x20, the bit GRI_IsSurrounded takes for a wall, so ground without a grid
            // reads as closed.
            if (!other) values[n++] = 32;
            else values[n++] = InWindow(*other, x, y) ? other->CellAt(x, y) & 0x3F : 0;
        }
    return n;
}
