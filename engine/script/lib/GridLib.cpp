// GRID_: capacity reads and writes, tags, grid choice, window centring
// and the capacity filter. "Global" functions work on the grid under the
// position; the others on the call's receiver.

#include "script/lib/GridLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "navigation/Grid.h"
#include "navigation/GridPath.h"
#include "script/lib/ObjectLib.h"
#include "script/vm/CoreLibrary.h"
#include "world/Object.h"
#include "script/lib/ResultPush.h"
#include "script/lib/TypeLibrary.h"

using mth::Vector3;
using scr::Full;
using scr::Pop;
using scr::PushedInt;
using scr::PushedVector;
using scr::Under;

namespace {

uintptr_t Next(uint32_t* ip) { return scr::NextOne(ip); }
// Null when the call has no grid as receiver; the callers test for it and still push a result, so
// a script expression gets its value.
GRI* Receiver() { return SCR_TypeTarget<GRI>(GRI_TypeKey); }

uintptr_t GetBestGrid(uint32_t* ip) {
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    return scr::PushObject(GRI_FindBestGrid(p)) ? Next(ip) : Full(ip);
}
uintptr_t CenterSet(uint32_t* ip) {
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    GRI_CenterAllGrids(p);
    return Next(ip);
}
// GRID_CapaSet uses the true form and GRID_CapaAdd the false one. Arguments come off the stack
// last first, so the value is popped before the position; with no grid there, both are consumed
// and nothing is written.
template <bool Raw>
uintptr_t CapaWrite(uint32_t* ip) {
    int32_t value;
    Vector3 p;
    if (!SCR_PopInt(value) || !Pop(p)) return Under(ip);
    if (GRI* g = GRI_FindBestGrid(p)) {
        if (Raw) g->SetCapacityRaw(p, value);
        else g->SetCapacity(p, value);
    }
    return Next(ip);
}
uintptr_t CapaGet(uint32_t* ip) {
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    GRI* g = GRI_FindBestGrid(p);
    // Without a grid the answer is 0, which a script cannot tell from a cell whose capacity is 0.
    return PushedInt(ip, g ? g->GetCapacity(p) : 0);
}
// A point's cell takes the tag when inside the grid and its window and not fixed.
void TagPoint(GRI& g, const Vector3& p, int32_t value) {
    int32_t wx, wy;
    if (!g.PosToWindowCell(p, wx, wy)) return;
    GRI_FilterEnsureDefaults();
    uint8_t& c = g.CellAt(wx, wy);
    // A tag keeps seven bits, so bit 7 of the cell ends up clear: 200 is stored as 72.
    if (!(c & GRI_Fixed)) c = uint8_t(value & 0x7F);
}
// Lower x and y corner of the cell p lies in, with p's own height: cell 2 of a grid with origin 10
// and cell size 2 starts at 14.
Vector3 CellCorner(const GRI& g, const Vector3& p) {
    int32_t gx, gy;
    g.PosToCell(p, gx, gy);
    return {g.origin.x + float(gx) * g.cellSize, g.origin.y + float(gy) * g.cellSize, p.z};
}
// Shape 0 tags a block of two by two cells, shape 2 the three by three cells around p, and another
// value p's cell alone. The result is 1 whether or not a cell took the tag.
uintptr_t Tag(uint32_t* ip) {
    int32_t shape, value;
    Vector3 p;
    if (!SCR_PopInt(value) || !SCR_PopInt(shape) || !Pop(p)) return Under(ip);
    if (GRI* g = Receiver()) {
        const float c = g->cellSize;
        if (shape == 0) {
            const Vector3 k = CellCorner(*g, p);
            // The block extends to the side p is nearer to. With cell size 1 and corner 4, p.x 4.7
            // gives x2 5.7 in the next cell, and 4.3 gives 3.3 in the one before.
            const float x2 = p.x - k.x > c * 0.5f ? p.x + c : p.x - c;
            const float y2 = p.y - k.y > c * 0.5f ? p.y + c : p.y - c;
            for (const Vector3& q : {p, Vector3{x2, p.y, p.z}, Vector3{x2, y2, p.z}, Vector3{p.x, y2, p.z}})
                TagPoint(*g, q, value);
        } else if (shape == 2) {
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) TagPoint(*g, {p.x + float(i) * c, p.y + float(j) * c, p.z}, value);
        } else {
            TagPoint(*g, p, value);
        }
    }
    return PushedInt(ip, 1);
}
uintptr_t TagBox(uint32_t* ip) {
    int32_t value;
    Vector3 a, b;
    if (!SCR_PopInt(value) || !Pop(b) || !Pop(a)) return Under(ip);
    GRI* g = Receiver();
    if (!g) return PushedInt(ip, 1);
    // Both corners snap to the lower corners of their cells, so a cell the box only partly covers
    // is still included; the swaps let a script give the corners in either order.
    Vector3 lo = CellCorner(*g, a), hi = CellCorner(*g, b);
    if (hi.x < lo.x) std::swap(lo.x, hi.x);
    if (hi.y < lo.y) std::swap(lo.y, hi.y);
    std::vector<Vector3> points;
    const float c = g->cellSize;
    // The margin of a thousandth of a cell keeps rounding from dropping the last row or column.
    // Corners 0 and 3 with cell size 1 give i from 0 to 3, four columns.
    for (int i = 0; lo.x + float(i) * c <= hi.x + c * 1e-3f; ++i)
        for (int j = 0; lo.y + float(j) * c <= hi.y + c * 1e-3f; ++j) {
            // The points are gathered first and tagged after the loops, so a box that is too large
            // leaves no partial tagging: 14 by 14 cells pass, 10 by 20 return 0.
            if (points.size() + 1 >= 200) return PushedInt(ip, 0);  // 200 cells or more: nothing tagged
            // Cell centres lie away from the edges, where rounding could pick the neighbour.
            points.push_back({lo.x + float(i) * c + c * 0.5f, lo.y + float(j) * c + c * 0.5f, lo.z});
        }
    for (const Vector3& q : points) TagPoint(*g, q, value);
    return PushedInt(ip, 1);
}
uintptr_t IsIn(uint32_t* ip) {
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    GRI* g = Receiver();
    int32_t wx, wy;
    return PushedInt(ip, g && g->PosToWindowCell(p, wx, wy) ? 1 : 0);
}
uintptr_t PosGet(uint32_t* ip) {
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    GRI* g = Receiver();
    if (!g) return PushedVector(ip, Vector3{});
    int32_t gx, gy;
    g->PosToCell(p, gx, gy);
    return PushedVector(ip, g->GridCellCentre(gx, gy));
}
// GRID_ShortWay(path, start, destination, plain, ignored, reach, cell
// range, point limit, radius, kind switch) for the current object; the
// points are held to what the path array has room for.
uintptr_t ShortWay(uint32_t* ip) {
    // Popped in the reverse of the order listed above; the ignored value has to come off too, or
    // the later pops would read the wrong words.
    int32_t kind, limit, range, ignored, plain;
    float radius, reach;
    Vector3 start, dest;
    if (!SCR_PopInt(kind) || !SCR_PopFloat(radius) || !SCR_PopInt(limit) || !SCR_PopInt(range) ||
        !SCR_PopFloat(reach) || !SCR_PopInt(ignored) || !SCR_PopInt(plain) || !Pop(dest) || !Pop(start))
        return Under(ip);
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    if (!array) return Under(ip);
    OBJ* o = SCR_TakeCurrentObject();
    GRI* from = GRI_FindBestGrid(start);
    GRI* to = GRI_FindBestGrid(dest);
    int32_t n = 0;
    if (from && to) {
        GRI_PathRequest q;
        q.start = start, q.destination = dest, q.plain = plain != 0, q.reach = reach, q.cellRange = range;
        // A point takes three words, so an array of 32 words holds 10 points even when the script
        // asks for 20; a negative limit becomes 0.
        q.pointLimit = std::min<int32_t>(std::max(limit, 0), int32_t(words / 3));
        q.radius = radius, q.kindSwitch = kind;
        if (o) objlib::OBJ_SightGet(o, &q.sight);
        // At least one element, so that data() has storage behind it even with a limit of 0.
        std::vector<Vector3> points(size_t(std::max(q.pointLimit, 1)));
        n = GRI_FindPath(from, to, q, points.data());
        std::memcpy(array, points.data(), size_t(n) * sizeof(Vector3));
    }
    return PushedInt(ip, n);
}
uintptr_t ComputeDest(uint32_t* ip) {
    Vector3 target;
    float reach;
    if (!Pop(target) || !SCR_PopFloat(reach)) return Under(ip);
    OBJ* o = SCR_TakeCurrentObject();
    Vector3 at{};
    if (o && o->transforms) {
        // The transform is brought up to date before its position is read. An object without
        // transforms is taken to stand at the default vector.
        OBJ_UpdateTransform(o);
        at = o->transforms[0].position;
    }
    return PushedVector(ip, o ? GRI_ComputeDestination(at, reach, target) : Vector3{});
}

// GRID_SmoothWay(path, count, ignored): with grids under the first and
// last points, how many leading points to keep; the count is held to the
// array's length.
uintptr_t SmoothWay(uint32_t* ip) {
    int32_t ignored, count;
    if (!SCR_PopInt(ignored) || !SCR_PopInt(count)) return Under(ip);
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    if (!array) return Under(ip);
    const int32_t n = std::min<int32_t>(std::max(count, 0), int32_t(words / 3));
    // front() and back() below need at least one point.
    if (n == 0) return PushedInt(ip, 0);
    std::vector<Vector3> path(static_cast<size_t>(n));
    std::memcpy(path.data(), array, size_t(n) * sizeof(Vector3));
    if (!GRI_FindBestGrid(path.front()) || !GRI_FindBestGrid(path.back())) return PushedInt(ip, 0);
    // Only the count goes back: the work is done on a copy, and the script's array keeps its
    // points.
    return PushedInt(ip, GRI_TrimPath(path.data(), n));
}
// GRID_GetCapaGroup(radius, position, offset, values, maximum): the maximum
// held to the values array.
uintptr_t GetCapaGroup(uint32_t* ip) {
    int32_t maximum;
    if (!SCR_PopInt(maximum)) return Under(ip);
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    Vector3 offset, p;
    float radius;
    if (!array || !Pop(offset) || !Pop(p) || !SCR_PopFloat(radius)) return Under(ip);
    GRI* g = Receiver();
    // Here an entry is one word, so the array's length is the limit itself, not a third of it.
    const int32_t room = std::min<int32_t>(std::max(maximum, 0), int32_t(words));
    std::vector<int32_t> values(size_t(std::max(room, 1)));
    const int32_t n = g && room > 0 ? GRI_ReadCapacityGroup(*g, radius, p, offset, values.data(), room) : 0;
    std::memcpy(array, values.data(), size_t(n) * 4);
    return PushedInt(ip, n);
}
// The neighbour c further on the side of the cell half p lies in.
float Beyond(float p, float corner, float c) { return p - corner > c * 0.5f ? p + c : p - c; }
uintptr_t TagVec(uint32_t* ip) {
    Vector3 direction, p;
    int32_t value, single;
    if (!Pop(direction) || !SCR_PopInt(value) || !SCR_PopInt(single) || !Pop(p)) return Under(ip);
    if (GRI* g = Receiver()) {
        TagPoint(*g, p, value);
        if (single == 0) {
            const Vector3 k = CellCorner(*g, p);
            const float c = g->cellSize;
            // The direction picks only the axis; the side comes from where p lies in its cell. (3,
            // -2) tags along x, (1, 2) along y, and a zero direction falls to y.
            if (std::fabs(direction.x) >= std::fabs(direction.y) && direction.x != 0.0f)
                TagPoint(*g, {Beyond(p.x, k.x, c), p.y, p.z}, value);
            else
                TagPoint(*g, {p.x, Beyond(p.y, k.y, c), p.z}, value);
        }
    }
    return PushedInt(ip, 1);
}
// GRID_TagDyn(position, points, radius, value): the cells a circle
// touches, written into points (as far as the array holds) and tagged.
uintptr_t TagDyn(uint32_t* ip) {
    int32_t value;
    float radius;
    if (!SCR_PopInt(value) || !SCR_PopFloat(radius)) return Under(ip);
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    Vector3 p;
    if (!array || !Pop(p)) return Under(ip);
    if (GRI* g = Receiver()) {
        int32_t gx, gy;
        g->PosToCell(p, gx, gy);
        const Vector3 centre = g->GridCellCentre(gx, gy);
        // e is how far the centre of the circle may lie from the cell's centre before it reaches
        // over an edge: with cell size 2 and radius 0.4 it is 0.6, so dx 0.7 touches the cell to
        // the right.
        const float c = g->cellSize, e = c * 0.5f - radius, dx = p.x - centre.x, dy = p.y - centre.y;
        const bool right = dx > e, left = dx < -e, up = dy > e, down = dy < -e;
        std::vector<Vector3> points{{centre.x, centre.y, 0}};
        const float sx = right ? c : -c, sy = up ? c : -c;
        // Near a corner both side cells and the diagonal one are added, which makes four points at
        // most with the centre cell.
        if ((right || left) && (up || down)) {
            points.push_back({centre.x + sx, centre.y, 0});
            points.push_back({centre.x, centre.y + sy, 0});
            points.push_back({centre.x + sx, centre.y + sy, 0});
        } else if (right || left) {
            points.push_back({centre.x + sx, centre.y, 0});
        } else if (up || down) {
            points.push_back({centre.x, centre.y + sy, 0});
        }
        // A short array limits only what the script reads back; all the points are tagged below.
        // The result is 1, not their number.
        std::memcpy(array, points.data(), std::min<size_t>(points.size(), words / 3) * sizeof(Vector3));
        for (const Vector3& q : points) TagPoint(*g, q, value);
    }
    return PushedInt(ip, 1);
}
// Works on the grid under the current object and ignores the receiver; an object without a
// transform or a grid gives 0.
uintptr_t Surround(uint32_t* ip) {
    OBJ* o = SCR_TakeCurrentObject();
    if (!o || !o->transforms) return PushedInt(ip, 0);
    OBJ_UpdateTransform(o);
    const Vector3 at = o->transforms[0].position;
    GRI* g = GRI_FindBestGrid(at);
    if (!g) return PushedInt(ip, 0);
    Vector3 sight{0, 1, 0};
    objlib::OBJ_SightGet(o, &sight);
    return PushedInt(ip, GRI_IsSurrounded(*g, at, sight) ? 1 : 0);
}
uintptr_t ValidatePosition(uint32_t* ip) {
    Vector3 p;
    int32_t ignored;
    float radius;
    if (!Pop(p) || !SCR_PopInt(ignored) || !SCR_PopFloat(radius)) return Under(ip);
    GRI* g = Receiver();
    return PushedVector(ip, g ? GRI_ValidatePosition(*g, radius, p) : Vector3{});
}

uintptr_t ResetFilters(uint32_t* ip) {
    GRI_FilterReset();
    return Next(ip);
}
uintptr_t AddFilter(uint32_t* ip) {
    int32_t entry;
    if (!SCR_PopInt(entry)) return Under(ip);
    // Only the low byte counts: 256 adds 0 and -1 adds 255.
    GRI_FilterAdd(uint8_t(entry & 0xFF));
    return Next(ip);
}

}  // namespace

void GRID_RegisterLibrary() {
    // Rows with a null last entry are those whose native works on the grid's methods directly,
    // with no single engine function to name.
    static const SCR_LibraryRow rows[] = {
        {650, "GRID_ShortWay", &ShortWay, SCR_NativeEntry(&GRI_FindPath)},
        {651, "GRID_SmoothWay", &SmoothWay, SCR_NativeEntry(&GRI_TrimPath)},
        {652, "GRID_ComputeDest", &ComputeDest, SCR_NativeEntry(&GRI_ComputeDestination)},
        {653, "GRID_GetBestGrid", &GetBestGrid, SCR_NativeEntry(&GRI_FindBestGrid)},
        {654, "GRID_CenterSet", &CenterSet, SCR_NativeEntry(&GRI_CenterAllGrids)},
        {655, "GRID_CapaSet", &CapaWrite<true>, nullptr},
        {656, "GRID_CapaGet", &CapaGet, nullptr},
        {657, "GRID_CapaAdd", &CapaWrite<false>, nullptr},
        {658, "GRID_GetCapaGroup", &GetCapaGroup, SCR_NativeEntry(&GRI_ReadCapacityGroup)},
        {659, "GRID_Tag", &Tag, nullptr},
        {660, "GRID_TagVec", &TagVec, nullptr},
        {661, "GRID_TagDyn", &TagDyn, nullptr},
        {662, "GRID_TagBox", &TagBox, nullptr},
        {663, "GRID_IsIn", &IsIn, nullptr},
        {664, "GRID_PosGet", &PosGet, nullptr},
        {665, "GRID_Surround", &Surround, SCR_NativeEntry(&GRI_IsSurrounded)},
        {666, "GRID_ValidatePosition", &ValidatePosition, SCR_NativeEntry(&GRI_ValidatePosition)},
        {667, "GRID_ResetCapacityFilters", &ResetFilters, SCR_NativeEntry(&GRI_FilterReset)},
        {668, "GRID_AddCapacityFilter", &AddFilter, SCR_NativeEntry(&GRI_FilterAdd)},
    };
    SCR_RegisterLibraryRows(rows, GRI_TypeKey);
}
