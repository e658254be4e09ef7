/*
 * Holds a grid's cells twice, as run-packed blocks for the whole rectangle and as raw bytes for a
 * window of blocks, and moves them between the two. GRI_ReadBody checks and stores the packed
 * form, Reinit and CenterWindow decode the blocks under the window, and the position functions
 * work on window cells. Bit 7 marks cells that outlive a move of the window; values written
 * without it are dropped. The list of live grids and the capacity filter are shared by all grids.
 */
#include "navigation/Grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "core/ByteOrder.h"
#include "core/StreamReader.h"
#include "navigation/ComponentRead.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/WorldLog.h"

using mth::Vector3;

namespace {
void (*g_registrar)() = nullptr;
std::vector<GRI*>& Grids() {
    static std::vector<GRI*> grids;
    return grids;
}
// The search keeps window cell indices in signed 16 bits.
constexpr uint32_t kMostWindowCells = 32768;
}  // namespace

void GRI_SetLibraryRegistrar(void (*registrar)()) { g_registrar = registrar; }
const std::vector<GRI*>& GRI_Grids() { return Grids(); }

GRI::GRI() {
    typeKey = GRI_TypeKey;
    Grids().push_back(this);
}
GRI::~GRI() {
    auto& g = Grids();
    g.erase(std::remove(g.begin(), g.end(), this), g.end());
}

MDF* GRI_CreatePrototype() { return new (std::nothrow) GRI; }
void GRI_InstallEngineType() {
    // A factory installed before (a test's own) is left in place.
    if (!ViD_GetEngineTypeFactory(GRI_TypeKey)) ViD_SetEngineTypeFactory(GRI_TypeKey, &GRI_CreatePrototype);
}

void GRI::RegisterScriptLibrary() {
    if (g_registrar) g_registrar();
}

MDF* GRI::NewInstance(void* newOwner, MDF* existing) {
    auto* g = static_cast<GRI*>(MDF_NewInstanceOf<GRI>(newOwner, existing));
    if (g && !existing) g->InitEmpty();
    return g;
}

void GRI::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, GRI_Load, "GRI_Load");
}

// Nothing is freed while wor::Release returns false. With deleteSelf false the object stays in the
// live list, and its empty window makes GRI_FindBestGrid and GRI_CenterAllGrids pass over it.
void GRI::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    blockCopies.clear();
    packed.clear();
    blockOffsets.clear();
    window.clear();
    records.clear();
    if (deleteSelf) delete this;
}

// With the copies gone the window is decoded from packed alone, so run-time values are lost. winX
// and winY must be reset first, as UnpackBlock finds its grid block from them.
void GRI::Reinit() {
    for (auto& c : blockCopies) c.clear();
    winX = winY = 0;
    UnpackWindow();
}

// Makes one block, 25 by 25 cells by default, under a window of the same size. PackAll finds only
// zeros, so the block's offset ends as -1 and packed as four zero bytes.
void GRI::InitEmpty() {
    bx = by = winBx = winBy = 1;
    blockOffsets.assign(1, 0);
    blockCopies.assign(1, {});
    window.assign(size_t(blockW) * blockH, 0);
    records.assign(window.size(), GRI_SearchRecord{});
    packed.assign(size_t(2) * blockW * blockH, 0);
    PackAll();
}

// Outside the window this gives a shared dummy cell, set to 0 on each call, so reads see an empty
// cell and writes are lost. Only the combined index is tested against the end, so wx must stay
// below the window width: at width 50, (50, 0) is cell (0, 1).
uint8_t& GRI::CellAt(int32_t wx, int32_t wy) {
    static uint8_t zero;
    zero = 0;
    const int64_t i = int64_t(wx) + int64_t(WindowWidth()) * wy;
    if (wx < 0 || wy < 0 || i >= int64_t(window.size())) return zero;
    return window[size_t(i)];
}

// Writes runs of equal cells, row by row, behind a length word that counts itself. In a block of
// 625 cells, 100 zeros, one 0x85 and 524 zeros become 80 64 00, 80 01 85 and 40 0C 02 00, which is
// 10 bytes and so a length of 14.
uint32_t GRI::PackBlock(uint32_t x, uint32_t y, std::vector<uint8_t>& out) {
    const uint32_t n = uint32_t(blockW) * blockH;
    out.assign(4, 0);
    out.reserve(size_t(3) * n + 4);
    uint32_t run = 0;
    int32_t value = -1;
    bool allZero = true;
    auto flush = [&] {
        if (run == 0) return;
        const auto v = uint8_t(value);
        if (run == 1 && v < 0x40) {
            out.push_back(v);
        } else if (run == 1) {
            out.insert(out.end(), {0x80, 1, v});
        } else if (run < 64 && v < 0x40) {
            out.insert(out.end(), {uint8_t(0xC0 | run), v});
        } else if (run >= 256) {
            out.insert(out.end(), {0x40, uint8_t(run & 0xFF), uint8_t(run >> 8), v});
        } else {
            out.insert(out.end(), {0x80, uint8_t(run), v});
        }
    };
    for (uint32_t cy = 0; cy < blockH; ++cy)
        for (uint32_t cx = 0; cx < blockW; ++cx) {
            uint8_t& c = CellAt(int32_t(x + cx), int32_t(y + cy));
            // c refers to the window itself, so packing clears run-time cells there as well; a
            // cell with bit 7 alone also becomes 0.
            if (!(c & GRI_Fixed) || c == GRI_Fixed) c = 0;  // run-time tags are not kept
            if (c != 0) allZero = false;
            if (int32_t(c) == value && run < 0xFFFF) {
                ++run;
                continue;
            }
            flush();
            value = c;
            run = 1;
        }
    flush();
    if (allZero) return 0;
    const auto length = uint32_t(out.size());
    std::memcpy(out.data(), &length, 4);
    return length;
}

namespace {
// Decodes the runs of one packed block into `cells` (n of them); a run
// that would pass the block or the source's end is cut there.
void Decode(const uint8_t* src, uint32_t length, uint32_t n, const std::function<void(uint32_t, uint8_t)>& put) {
    // The first four bytes are the length word. The top two bits of a run's first byte choose its
    // form, so C5 00 is five zeros and 05 a single cell.
    uint32_t at = 4, cell = 0;
    while (at < length && cell < n) {
        const uint8_t b = src[at];
        uint32_t run = 0;
        uint8_t v = 0;
        if (b < 0x40) {
            run = 1, v = b, at += 1;
        } else if (b < 0x80) {
            if (at + 4 > length) break;
            run = uint32_t(src[at + 1]) | uint32_t(src[at + 2]) << 8, v = src[at + 3], at += 4;
        } else if (b < 0xC0) {
            if (at + 3 > length) break;
            run = src[at + 1], v = src[at + 2], at += 3;
        } else {
            if (at + 2 > length) break;
            run = b & 0x3Fu, v = src[at + 1], at += 2;
        }
        // Non-zero values get bit 7 whether or not they were packed with it, so the next PackBlock
        // keeps them.
        const uint8_t stored = v ? uint8_t(v | GRI_Fixed) : 0;
        for (uint32_t k = 0; k < run && cell < n; ++k) put(cell++, stored);
    }
}
}  // namespace

// A copy left by CenterWindow wins over the packed data. With no copy and an offset of -1, the
// mark of an all-zero block, the cells stay at the 0 written first.
void GRI::UnpackBlock(uint32_t wbx, uint32_t wby) {
    const uint32_t gbx = winX + wbx, gby = winY + wby;
    if (gbx >= bx || gby >= by) return;
    const size_t index = gbx + size_t(gby) * bx;
    const uint32_t n = uint32_t(blockW) * blockH;
    auto put = [&](uint32_t cell, uint8_t v) {
        CellAt(int32_t(wbx * blockW + cell % blockW), int32_t(wby * blockH + cell / blockW)) = v;
    };
    for (uint32_t c = 0; c < n; ++c) put(c, 0);
    const uint8_t* src = nullptr;
    uint32_t length = 0;
    if (index < blockCopies.size() && !blockCopies[index].empty()) {
        src = blockCopies[index].data();
        length = uint32_t(blockCopies[index].size());
    } else if (index < blockOffsets.size() && blockOffsets[index] >= 0 &&
               uint64_t(blockOffsets[index]) + 4 <= packed.size()) {
        src = packed.data() + blockOffsets[index];
        std::memcpy(&length, src, 4);
        length = uint32_t(std::min<uint64_t>(length, packed.size() - uint64_t(blockOffsets[index])));
    }
    if (src) Decode(src, length, n, put);
}

void GRI::UnpackWindow() {
    for (uint32_t y = 0; y < winBy; ++y)
        for (uint32_t x = 0; x < winBx; ++x) UnpackBlock(x, y);
}

// Takes grid blocks for window blocks, so the window must start at block 0 and cover the whole
// grid, as InitEmpty sets it up.
void GRI::PackAll() {
    std::vector<uint8_t> all, block;
    for (uint32_t y = 0; y < by; ++y)
        for (uint32_t x = 0; x < bx; ++x) {
            const size_t index = x + size_t(y) * bx;
            const uint32_t length = PackBlock(x * blockW, y * blockH, block);
            if (length == 0) {
                blockOffsets[index] = -1;
                continue;
            }
            blockOffsets[index] = int32_t(all.size());
            all.insert(all.end(), block.begin(), block.end());
        }
    if (all.empty()) all.assign(4, 0);
    packed = std::move(all);
}

// Puts the block of cell (gx, gy) in the window's middle: with 25-cell blocks and a window 4
// blocks wide, gx 130 lies in block 5 and the window starts at 5 - 2 = 3. If the start does not
// change, the run-time cells are kept.
void GRI::CenterWindow(int32_t gx, int32_t gy) {
    if (blockW == 0 || blockH == 0 || bx == 0 || by == 0) return;
    const int32_t nx = std::clamp(gx / blockW - winBx / 2, 0, int32_t(bx) - 1);
    const int32_t ny = std::clamp(gy / blockH - winBy / 2, 0, int32_t(by) - 1);
    if (nx == winX && ny == winY) return;
    // Blocks that stay keep their fixed cells in packed copies.
    std::vector<uint8_t> scratch;
    // All packing must come before winX and winY change, as PackBlock reads the old window and
    // UnpackWindow writes over it. A block that leaves drops its copy and is decoded from packed
    // when it returns.
    for (uint32_t wy = 0; wy < winBy; ++wy)
        for (uint32_t wx = 0; wx < winBx; ++wx) {
            const uint32_t gbx = winX + wx, gby = winY + wy;
            if (gbx >= bx || gby >= by) continue;
            const bool stays = int32_t(gbx) >= nx && int32_t(gbx) < nx + winBx && int32_t(gby) >= ny &&
                               int32_t(gby) < ny + winBy;
            const uint32_t length = stays ? PackBlock(wx * blockW, wy * blockH, scratch) : 0;
            auto& copy = blockCopies[gbx + size_t(gby) * bx];
            if (length == 0) copy.clear();
            else copy.assign(scratch.begin(), scratch.begin() + length);
        }
    winX = uint16_t(nx), winY = uint16_t(ny);
    UnpackWindow();
    cornerX = origin.x + float(blockW) * float(winX) * cellSize;
    cornerY = origin.y + float(blockH) * float(winY) * cellSize;
}

bool GRI::PosToCell(const Vector3& p, int32_t& gx, int32_t& gy) const {
    bool inside = true;
    auto one = [&](float v, float o, uint32_t size) {
        if (v < o) return inside = false, 0;
        const float far = o + cellSize * float(size);
        if (v > far) return inside = false, int32_t(size) - 1;
        return int32_t(std::trunc((v - o) / cellSize));
    };
    gx = one(p.x, origin.x, Width());
    gy = one(p.y, origin.y, Height());
    return inside;
}

// winX counts blocks: with blocks 25 wide and winX 3 the window begins at grid cell 75, and grid
// cell 80 is window cell 5. A cell outside is clamped to the nearest edge and gives false.
bool GRI::CellToWindow(int32_t gx, int32_t gy, int32_t& wx, int32_t& wy) const {
    bool inside = true;
    auto one = [&](int32_t g, uint32_t block, uint16_t at, uint32_t size) {
        const int32_t w = g - int32_t(block * at);
        if (w < 0) return inside = false, 0;
        if (w >= int32_t(size)) return inside = false, int32_t(size) - 1;
        return w;
    };
    wx = one(gx, blockW, winX, WindowWidth());
    wy = one(gy, blockH, winY, WindowHeight());
    return inside;
}

bool GRI::PosToWindowCell(const Vector3& p, int32_t& wx, int32_t& wy) const {
    int32_t gx, gy;
    const bool inGrid = PosToCell(p, gx, gy);
    // CellToWindow stands before inGrid so that && cannot skip it: wx and wy are set even for a
    // position off the grid.
    return CellToWindow(gx, gy, wx, wy) && inGrid;
}

Vector3 GRI::GridCellCentre(int32_t gx, int32_t gy) const {
    // Cell indices scale with the cell size.
    return {origin.x + (float(gx) + 0.5f) * cellSize, origin.y + (float(gy) + 0.5f) * cellSize, origin.z};
}

// The whole byte is stored, so a value with bit 7 makes the cell fixed, and later calls leave it
// alone.
void GRI::SetCapacityRaw(const Vector3& p, int32_t value) {
    int32_t wx, wy;
    if (!PosToWindowCell(p, wx, wy)) return;
    uint8_t& c = CellAt(wx, wy);
    if (!(c & GRI_Fixed)) c = uint8_t(value);
}

// Bit 7 is masked off, so the cell stays changeable. The result is 1 even when no cell was
// written.
int32_t GRI::SetCapacity(const Vector3& p, int32_t value) {
    GRI_FilterEnsureDefaults();
    int32_t wx, wy;
    if (PosToWindowCell(p, wx, wy)) {
        uint8_t& c = CellAt(wx, wy);
        if (!(c & GRI_Fixed)) c = uint8_t(value & 0x7F);
    }
    return 1;
}

int32_t GRI::GetCapacity(const Vector3& p) const {
    int32_t wx, wy;
    if (!PosToWindowCell(p, wx, wy)) return 0;
    return const_cast<GRI*>(this)->CellAt(wx, wy) & 0x3F;
}

// ---- the resource ----

bool GRI_ReadBody(GRI* g, StreamReader& r, uint32_t key) {
    auto fail = [&](const char* what) {
        WOR_Log("[GRI] Grid $k%08X: %s; it is not loaded.\n", key, what);
        return false;
    };
    uint32_t o[3];
    if (!r.ReadU32Array(o, 3)) return fail("it ends in its origin");
    std::memcpy(&g->origin.x, &o[0], 4), std::memcpy(&g->origin.y, &o[1], 4), std::memcpy(&g->origin.z, &o[2], 4);
    bool ok = r.ReadF32(g->cornerX) && r.ReadF32(g->cornerY) && r.ReadF32(g->cellSize) && r.ReadU16(g->bx) &&
              r.ReadU16(g->by) && r.ReadU16(g->winBx) && r.ReadU16(g->winBy) && r.ReadU16(g->winX) &&
              r.ReadU16(g->winY) && r.ReadU8(g->blockW) && r.ReadU8(g->blockH);
    if (!ok) return fail("it ends in its sizes");
    if (g->blockW == 0 || g->blockH == 0 || g->bx == 0 || g->by == 0 || g->winBx == 0 || g->winBy == 0)
        return fail("a size is 0");
    // Negated so that a NaN fails as well.
    if (!(g->cellSize > 0.0f) || !std::isfinite(g->cellSize)) return fail("its cell size is not positive");
    if (g->winBx > g->bx || g->winBy > g->by) return fail("its window is larger than the grid");
    if (g->WindowWidth() > kMostWindowCells || g->WindowHeight() > kMostWindowCells)
        return fail("its window passes the search's 16-bit cell indices");
    const uint64_t n = uint64_t(g->bx) * g->by;
    // Counted in 64 bits, so two 16-bit sizes cannot overflow; the extra 4 is the size word after
    // the table. Testing before the resize keeps a false size from claiming a huge block of
    // memory.
    if (n * 4 + 4 > r.Remaining()) return fail("its block table claims more than it holds");
    g->blockOffsets.resize(size_t(n));
    // The table in one read, turned round after it when the stream is swapped.
    if (!r.ReadExact(g->blockOffsets.data(), uint32_t(n * 4))) return fail("it ends in its block table");
    if (r.Swap())
        for (int32_t& off : g->blockOffsets) off = int32_t(BSWAP_U32(uint32_t(off)));
    uint32_t s = 0;
    if (!r.ReadU32(s) || s > r.Remaining()) return fail("its packed data claims more than it holds");
    // With no packed data the one offset that passes below is -1: offset 0 would read a length of
    // 0, which is under 4.
    if (s == 0) {
        g->packed.assign(4, 0);
    } else {
        g->packed.resize(s);
        if (!r.ReadExact(g->packed.data(), s)) return fail("it ends in its packed data");
    }
    // Every block's offset and length word must lie within the packed data.
    for (int32_t off : g->blockOffsets) {
        if (off == -1) continue;
        if (off < 0 || uint64_t(off) + 4 > g->packed.size()) return fail("a block offset lies outside the data");
        uint32_t length = 0;
        std::memcpy(&length, g->packed.data() + off, 4);  // stored as is
        if (length < 4 || uint64_t(off) + length > g->packed.size()) return fail("a block runs past the data");
    }
    // The window is only sized here and holds zeros until UnpackWindow runs, from Reinit or from a
    // CenterWindow that moves it.
    g->blockCopies.assign(size_t(n), {});
    g->window.assign(size_t(g->WindowWidth()) * g->WindowHeight(), 0);
    g->records.assign(g->window.size(), GRI_SearchRecord{});
    g->winX = uint16_t(std::min<uint32_t>(g->winX, g->bx - 1u));
    g->winY = uint16_t(std::min<uint32_t>(g->winY, g->by - 1u));
    return true;
}

void* GRI_Load(loa::LoadRequest* request) { return NAV_ReadComponent<GRI>(request, &GRI_ReadBody); }

// ---- choosing grids ----

GRI* GRI_FindBestGrid(const Vector3& p) {
    GRI* best = nullptr;
    float bestDz = 0.0f, bestM = 0.0f;
    for (GRI* g : Grids()) {
        if (!g->owner || g->window.empty()) continue;  // prototypes hold no cells
        int32_t gx, gy;
        if (!g->PosToCell(p, gx, gy)) continue;
        const float w = g->cellSize * float(g->Width()), h = g->cellSize * float(g->Height());
        const float dz = std::fabs(p.z - g->origin.z);
        const float cx = g->origin.x + w - p.x, cy = g->origin.y + h - p.y;
        const float den = 0.25f * w * w + 0.25f * h * h;
        const float m = den > 0 ? (cx * cx + cy * cy) / den : 0.0f;
        const bool better = !best || (std::fabs(bestDz - dz) > 0.01f ? dz < bestDz : m < bestM);
        if (better) best = g, bestDz = dz, bestM = m;
    }
    return best;
}

// A grid that does not contain p still gets a clamped cell, so its window moves to the side
// nearest p.
void GRI_CenterAllGrids(const Vector3& p) {
    for (GRI* g : Grids()) {
        if (!g->owner || g->window.empty()) continue;
        int32_t gx, gy;
        g->PosToCell(p, gx, gy);
        g->CenterWindow(gx, gy);
    }
}

// ---- the capacity filter ----

namespace {
struct Filter {
    uint8_t entries[19] = {};
    uint32_t count = 0;
};
Filter& TheFilter() {
    static Filter f;
    return f;
}
}  // namespace

// Bits 4 to 6 match as a group, the low nibble by equality, and bit 7 is not looked at. With the
// entries 0x20, 7 and 4, a cell of 0x90 is blocked because both it and 0x20 have a bit in the
// group, 0x84 is blocked by the 4, and 0x83 passes.
bool GRI_FilterBlocks(uint8_t v) {
    if (v == 0) return false;
    const Filter& f = TheFilter();
    for (uint32_t i = 0; i < f.count; ++i) {
        const uint8_t e = f.entries[i];
        if ((e & 0x70) && (v & 0x70)) return true;
        if ((e & 0x0F) && (e & 0x0F) == (v & 0x0F)) return true;
    }
    return false;
}
void GRI_FilterReset() { TheFilter().count = 0; }
uint32_t GRI_FilterCount() { return TheFilter().count; }
// Gives the entry's index. A duplicate gives the index it already has; a full list gives 19 and
// takes nothing in.
uint32_t GRI_FilterAdd(uint8_t entry) {
    Filter& f = TheFilter();
    for (uint32_t i = 0; i < f.count; ++i)
        if (f.entries[i] == entry) return i;
    if (f.count >= 19) return f.count;
    f.entries[f.count] = entry;
    return f.count++;
}
uint32_t GRI_FilterRemove(uint8_t entry) {
    Filter& f = TheFilter();
    for (uint32_t i = 0; i < f.count; ++i)
        if (f.entries[i] == entry) {
            std::memmove(f.entries + i, f.entries + i + 1, f.count - i - 1);
            --f.count;
            return i;
        }
    return f.count;
}
// Acts on an empty filter alone, so a filter with one default removed is not filled up again until
// GRI_FilterReset or further removals empty it.
void GRI_FilterEnsureDefaults() {
    if (TheFilter().count != 0) return;
    for (uint8_t e : {uint8_t(0x20), uint8_t(7), uint8_t(4)}) GRI_FilterAdd(e);
}
