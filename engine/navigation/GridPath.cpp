#include "navigation/GridPath.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "navigation/Grid.h"

using mth::Vector3;

namespace {
constexpr int kStep[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
constexpr int kSides[4][2][2] = {{{-1, 0}, {0, -1}}, {{0, -1}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}};
constexpr int kSnapRing[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

bool InWindow(const GRI& g, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(g.WindowWidth()) && y < int32_t(g.WindowHeight());
}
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

int32_t GRI_FindPath(GRI* startGrid, GRI* destinationGrid, const GRI_PathRequest& q, Vector3* path) {
    if (!startGrid || !destinationGrid || !path || q.pointLimit <= 0) return 0;
    GRI* g = startGrid;
    int32_t gx, gy, sx, sy;
    if (!g->PosToCell(q.start, gx, gy) || !g->CellToWindow(gx, gy, sx, sy)) return 0;
    GRI_FilterEnsureDefaults();
    if (q.kindSwitch == 0) GRI_FilterAdd(4);
    if (q.kindSwitch == 4) GRI_FilterRemove(4);
    if (destinationGrid != startGrid && std::fabs(destinationGrid->origin.z - startGrid->origin.z) <= 0.5f) {
        int32_t dx, dy;
        if (!startGrid->PosToCell(q.destination, dx, dy) && destinationGrid->PosToCell(q.start, dx, dy)) {
            g = destinationGrid;
            g->PosToCell(q.start, gx, gy);
            g->CellToWindow(gx, gy, sx, sy);
        }
    }
    Vector3 dest = q.destination;
    const Vector3 d = dest - q.start;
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
        bool found = false;
        for (const auto& s : kStep)
            if (!bad(tx + s[0], ty + s[1]) && InWindow(*g, tx + s[0], ty + s[1])) {
                tx += s[0], ty += s[1], found = true;
                break;
            }
        if (!found) return 0;
    }
    const size_t w = g->WindowWidth();
    auto record = [&](int32_t x, int32_t y) -> GRI_SearchRecord& { return g->records[size_t(x) + w * size_t(y)]; };
    struct Entry {
        int32_t x, y;
    };
    std::vector<Entry> open{{sx, sy}}, closed;
    std::vector<Entry> touched{{sx, sy}};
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
                if (Blocked(*g, cur.x + sd[0][0], cur.y + sd[0][1]) || Blocked(*g, cur.x + sd[1][0], cur.y + sd[1][1]))
                    continue;
            }
            if (GRI_FilterBlocks(g->CellAt(nx, ny)) || !GRI_IsClear(*g, q.radius, nx, ny)) continue;
            GRI_SearchRecord& nr = record(nx, ny);
            if (nr.state == 1) continue;
            float hcost = float(std::abs(tx - nx) + std::abs(ty - ny));
            if (!q.plain && !(nx == sx && ny == sy)) {
                float vx = float(nx - sx), vy = float(ny - sy);
                const float vl = std::sqrt(vx * vx + vy * vy);
                vx /= vl, vy /= vl;
                hcost += 20.0f * std::fabs(1.0f - (vx * ssx + vy * ssy)) + 30.0f * std::fabs(1.0f - (vx * gdx + vy * gdy));
            }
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
    for (const Entry& e : touched) record(e.x, e.y) = GRI_SearchRecord{};
    if (!taken) return 0;
    int32_t written = 0;
    const size_t skip = chain.size() > size_t(q.pointLimit) ? chain.size() - size_t(q.pointLimit) : 0;
    for (size_t i = skip; i < chain.size(); ++i) path[written++] = GRI_WindowCellCentre(*g, chain[i].x, chain[i].y);
    return written;
}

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
