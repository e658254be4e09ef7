/*
 * Divides the ground extent of the sector's shape into equal cells, stored row by row, and enters
 * each visual in every cell that its ground box touches. The footprint handed out at insertion
 * remembers that box, and later removals, moves and resorts find the visual's cells from it. It
 * must therefore match the cells the visual is in, and MoveVisual updates both together. Rebuild
 * throws the cells away and makes empty ones. For a view, ForViewCells walks the rows and narrows
 * each to the columns that the footprint's edges leave.
 */
#include "render/visibility/GridSector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "render/materials/Visual.h"

namespace {

// trunc, one lower for negative values (F(-2.0) is -3).
float Floorish(float q) {
    const float t = std::trunc(q);
    return q < 0.0f ? t - 1.0f : t;
}

uint32_t Clamp(float v, uint32_t count) {
    // Written as a negation so that NaN also lands in cell 0. The count must be at least 1,
    // because count - 1 would wrap; callers check cellCount first.
    if (!(v > 0.0f)) return 0;
    const float last = float(count - 1);
    return v >= last ? count - 1 : uint32_t(v);
}

}  // namespace

Z3D_GridSector::Z3D_GridSector(uint32_t index, float x, float y, uint32_t s)
    : Z3D_CellSector(index, Grid), sizeX(std::max(x, 1.0f)), sizeY(std::max(y, 1.0f)), snap(s) {}

Z3D_GridSector::~Z3D_GridSector() { FreeCells(); }

void Z3D_GridSector::FreeCells() {
    // Goes by cellCount and not by columns x rows, as a grid that ran out of memory holds fewer
    // cells than its dimensions say.
    for (uint32_t i = 0; i < cellCount; ++i) delete cells[i];
    delete[] cells;
    cells = nullptr;
    cellCount = columns = rows = 0;
}

void Z3D_GridSector::Rebuild() {
    // The old cells go first, and with them their lists. The visuals are not entered into the new
    // cells here.
    FreeCells();
    if (!shape) return;
    shape->GetBounds(boundsCentre, boundsHalf);
    minX = boundsCentre.x - boundsHalf.x;
    minY = boundsCentre.y - boundsHalf.y;
    maxX = boundsCentre.x + boundsHalf.x;
    maxY = boundsCentre.y + boundsHalf.y;
    if (snap) {
        // Moves the bounds out to multiples of the cell size. With a size of 10, bounds of 3 to 27
        // become 0 to 30. The 0.01 keeps a bound that already lies on a line from taking in one
        // more cell: a maximum of 30 gives 39.99 / 10 and stays at 30.
        minX = sizeX * Floorish((minX + 0.01f) / sizeX);
        minY = sizeY * Floorish((minY + 0.01f) / sizeY);
        maxX = sizeX * Floorish((sizeX + maxX - 0.01f) / sizeX);
        maxY = sizeY * Floorish((sizeY + maxY - 0.01f) / sizeY);
    }
    // Bounds from the data: a count that cannot be held makes no grid.
    const float c = std::trunc(std::max((maxX - minX) / sizeX + 0.5f, 1.0f));
    const float r = std::trunc(std::max((maxY - minY) / sizeY + 0.5f, 1.0f));
    // The negated test also turns away NaN. The counts are still zero from FreeCells, so the
    // sector is left as a grid without cells.
    if (!(c * r <= 1048576.0f)) return;
    columns = uint32_t(c);
    rows = uint32_t(r);
    // Without snapping the cells are stretched to fit the bounds: a width of 25 at size 10 gives
    // three columns of about 8.33.
    cellWidth = snap ? sizeX : (maxX - minX) / float(columns);
    cellHeight = snap ? sizeY : (maxY - minY) / float(rows);
    // A flat extent gets an inverse of 0, which puts every position in the first column.
    inverseWidth = cellWidth > 0 ? 1.0f / cellWidth : 0.0f;
    inverseHeight = cellHeight > 0 ? 1.0f / cellHeight : 0.0f;
    halfWidth = cellWidth * 0.5f;
    halfHeight = cellHeight * 0.5f;
    cells = new (std::nothrow) Z3D_SectorCell*[size_t(columns) * rows];
    if (!cells) {
        columns = rows = 0;
        return;
    }
    for (uint32_t i = 0; i < columns * rows; ++i) {
        cells[i] = new (std::nothrow) Z3D_SectorCell;
        if (!cells[i]) {
            // Only the i cells made so far may be deleted; the pointers after them were never set.
            cellCount = i;
            FreeCells();
            return;
        }
    }
    cellCount = columns * rows;
}

// Positions outside the bounds fall into the border cells, so a visual beyond the edge is still
// kept in some cell.
uint32_t Z3D_GridSector::Column(float x) const { return Clamp((x - minX) * inverseWidth, columns); }
uint32_t Z3D_GridSector::Row(float y) const { return Clamp((y - minY) * inverseHeight, rows); }

template <class F>
void Z3D_GridSector::ForRange(const float box[4], const F& f) const {
    if (!cellCount) return;
    // Both ends are included, so a box within one cell still reaches that cell.
    const uint32_t c0 = Column(box[0]), c1 = Column(box[2]), r0 = Row(box[1]), r1 = Row(box[3]);
    for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c) f(*cells[c + r * columns]);
}

Z3D_SectorFootprint* Z3D_GridSector::InsertVisual(Z3D_Visual* v) {
    if (!shape) return nullptr;
    auto* f = new (std::nothrow) Z3D_SectorFootprint{};
    if (!f) return nullptr;
    // The box is written and read as four floats starting at minX, so minX, minY, maxX and maxY
    // must stay next to each other in this order.
    Z3D_FootprintBox(*v, &f->minX);
    f->owner = v;
    ForRange(&f->minX, [&](Z3D_SectorCell& c) { c.InsertVisual(v); });
    v->flags |= Z3D_VisibilityLayer::FlagFootprints;
    // The caller keeps the footprint and hands it back to RemoveVisual, which deletes it. Null
    // means no shape or no memory; a grid without cells still gives one.
    return f;
}

void Z3D_GridSector::RemoveVisual(Z3D_Visual* v, Z3D_SectorFootprint* f) {
    if (!f) return;
    ForRange(&f->minX, [&](Z3D_SectorCell& c) { c.RemoveVisual(v); });
    delete f;
}

void Z3D_GridSector::MoveVisual(Z3D_Visual* v, Z3D_SectorFootprint* f) {
    if (!shape || !f || !cellCount) return;
    // The old range must be taken before the box is overwritten, as nothing else records which
    // cells hold the visual.
    const uint32_t old[4] = {Column(f->minX), Row(f->minY), Column(f->maxX), Row(f->maxY)};
    Z3D_FootprintBox(*v, &f->minX);
    const uint32_t now[4] = {Column(f->minX), Row(f->minY), Column(f->maxX), Row(f->maxY)};
    // The new box is already stored, but it covers the same cells, so their lists can stay as they
    // are.
    if (std::memcmp(old, now, sizeof old) == 0) return;
    for (uint32_t r = old[1]; r <= old[3]; ++r)
        for (uint32_t c = old[0]; c <= old[2]; ++c) cells[c + r * columns]->RemoveVisual(v);
    for (uint32_t r = now[1]; r <= now[3]; ++r)
        for (uint32_t c = now[0]; c <= now[2]; ++c) cells[c + r * columns]->InsertVisual(v);
}

void Z3D_GridSector::ResortVisual(Z3D_Visual* v, Z3D_SectorFootprint* f) {
    if (f) ForRange(&f->minX, [&](Z3D_SectorCell& c) { c.ResortVisual(v); });
}

void Z3D_GridSector::PublishAllCells(const Z3D_ClipVolume* clip) {
    if (!layer || !layer->shared.publish) return;
    ForAll([&](Z3D_SectorCell& c) { layer->shared.publish(layer->shared.publishUser, c, clip); });
}

void Z3D_GridSector::GetGridInfo(uint32_t out[8]) const {
    const float f[6] = {minX, minY, boundsCentre.z - boundsHalf.z, maxX, maxY, boundsCentre.z + boundsHalf.z};
    // The six bounds go out as float bits in integer slots; only the last two entries are real
    // integers.
    std::memcpy(out, f, sizeof f);
    out[6] = columns;
    out[7] = rows;
}

void Z3D_GridSector::ForViewCells(const float box[4], const float (*lines)[4], uint32_t lineCount,
                                  const CellVisit& visit) {
    if (!cellCount) return;
    const uint32_t c0 = Column(box[0]), c1 = Column(box[2]), r0 = Row(box[1]), r1 = Row(box[3]);
    // Per edge: the cells' reach beyond it at column c0 of the row, and how
    // far along the row a cell crosses it.
    constexpr uint32_t kMaxLines = Z3D_CellSector::MaxFootprintPoints + 1;
    float slope[kMaxLines], step[kMaxLines], margin[kMaxLines];
    const float x0 = minX + halfWidth + float(c0) * cellWidth, y0 = minY + halfHeight + float(r0) * cellHeight;
    lineCount = std::min(lineCount, kMaxLines);
    for (uint32_t i = 0; i < lineCount; ++i) {
        const float a = lines[i][0], b = lines[i][1], e = lines[i][3];
        // An edge that runs along the rows gets slope 0: it can rule out a whole row but never
        // shorten one.
        slope[i] = std::fabs(a) <= 1e-7f ? 0.0f : -1.0f / (cellWidth * a);
        step[i] = -(cellHeight * b);
        // The cell's reach towards the edge minus the distance of its centre. Zero or more means
        // that the cell touches the inner side.
        margin[i] = std::fabs(halfWidth * a) + std::fabs(halfHeight * b) - (a * x0 + b * y0 + e);
    }
    // Column offsets stay within the grid before they become integers.
    auto offset = [&](float v) { return int64_t(std::clamp(v, -float(columns) - 1.0f, float(columns) + 1.0f)); };
    for (uint32_t r = r0; r <= r1; ++r) {
        int64_t left = c0, right = c1;
        for (uint32_t i = 0; i < lineCount && left <= right; ++i) {
            // Take a cell width of 10 and an edge whose normal points along x. With a = 1 and
            // margin 25, slope is -0.1 and the row ends at c0 + 2. With a = -1 and margin -25, the
            // offset is -3.4999 cut to -3, and the row starts at c0 + 3. A negative margin that
            // cannot grow to the right empties the row.
            const float t = slope[i], m = margin[i];
            if (m < 0.0f && t <= 0.0f)
                right = int64_t(c0) - 1;
            else if (m < 0.0f)
                left = std::max(left, int64_t(c0) - offset(t * m - 0.9999f));
            else if (t < 0.0f)
                right = std::min(right, int64_t(c0) - offset(t * m));
        }
        for (int64_t c = left; c <= right; ++c) {
            Z3D_SectorCell* cell = cells[uint32_t(c) + r * columns];
            if (!cell || cell->visuals.Empty()) continue;
            visit(*cell, {minX + halfWidth + float(c) * cellWidth, minY + halfHeight + float(r) * cellHeight, boundsCentre.z},
                  {halfWidth, halfHeight, boundsHalf.z});
        }
        // In a loop of its own, because the one above stops early on an empty row while every
        // margin still has to move on to the next row.
        for (uint32_t i = 0; i < lineCount; ++i) margin[i] += step[i];
    }
}
