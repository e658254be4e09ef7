/*
 * Simulates a small island with fire, lava, water and plants, and writes each step into buffers
 * the viewer lends. Setters gather the viewer's inputs under the mutex, and SetWritePointers
 * freezes them into a lend; Step, on the worker thread or called by hand, takes that lend, fills
 * the lent grid and particle buffers and one of two Shown slots, then clears the pending flag.
 * WaitForJobs waits for that flag, points the public fields at the finished slot and turns the
 * writer to the other one. The order is therefore set inputs, lend, step, wait, read.
 */
#include "StandInWorld.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace meridan {
namespace {

constexpr float kSeaLevel = 0.0f;
constexpr uint32_t kMaxInstances = 16384;
constexpr uint32_t kStandInTree = 4, kStandInBush = 5;
constexpr size_t kMaxSoftGroundBlobs = 48;
// Patch list: 9 runs of 8 bytes and the end word around the entries.
constexpr uint32_t kPatchRuns = 9;
// What is left of a section after nine run headers of 8 bytes and the end word, at 4 bytes an
// entry. WritePatchLists relies on it to stay inside its section.
constexpr uint32_t kMaxPatchEntries = (kMeridanPatchSectionBytes - kPatchRuns * 8 - 4) / 4;

float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise on a lattice of `cell` cells.
struct Lattice {
    // The two spare nodes a side let At read the node to the right and below for the last cells
    // too.
    uint32_t cell, nx, ny;
    std::vector<float> v;
    Lattice(Lcg& rng, uint32_t cellSize, uint32_t w, uint32_t h)
        : cell(cellSize), nx(w / cellSize + 2), ny(h / cellSize + 2), v(size_t(nx) * ny) {
        for (float& f : v) f = rng.Unit();
    }
    // Blends the four nodes round the cell. Smooth flattens the weights at the nodes, so the noise
    // shows no creases along the lattice lines.
    float At(uint32_t x, uint32_t y) const {
        const uint32_t cx = x / cell, cy = y / cell;
        const float fx = Smooth(float(x % cell) / float(cell)), fy = Smooth(float(y % cell) / float(cell));
        const float a = v[size_t(cy) * nx + cx], b = v[size_t(cy) * nx + cx + 1];
        const float c = v[size_t(cy + 1) * nx + cx], d = v[size_t(cy + 1) * nx + cx + 1];
        return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
    }
};

// Clamps first, since converting an out-of-range float to an integer is undefined; the fraction is
// then dropped, so callers who want rounding add 0.5.
uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }
// Signed fixed point with 8 fraction bits: 1.5 becomes 384. Values from 128 up stick at 32767,
// which is why particle positions are divided by 32 before they come here.
int16_t Fixed(float v) { return int16_t(std::clamp(v * 256.0f, -32768.0f, 32767.0f)); }

// The copies go through memcpy because the target is a byte pointer that need not be aligned for
// the type.
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void PutFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// An exact comparison: a view that differs from identity by a rounding error counts as a real
// view. Entries 0, 5, 10 and 15 are the diagonal.
bool IsIdentity(const float* m) {
    for (int i = 0; i < 16; ++i)
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

// Row vectors: clip = (x, y, z, 1) x m. A box is culled when all its
// corners lie outside one side of the view (left, right, bottom, top,
// near); an identity matrix is no view, which keeps everything.
bool Visible(const float* m, const float lo[3], const float hi[3]) {
    if (IsIdentity(m)) return true;
    // Counts, for each side, the corners beyond it. Corners outside different sides do not add up,
    // so a large box that spans the view is kept; some boxes just off a corner of the view are
    // kept as well.
    uint32_t outside[5] = {};
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
        float c[4];
        for (int j = 0; j < 4; ++j) c[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
        // A point is inside when -w <= x <= w, -w <= y <= w and z >= 0; each entry turns negative
        // beyond its side. There is no far side, so distance alone culls nothing.
        const float sides[5] = {c[3] + c[0], c[3] - c[0], c[3] + c[1], c[3] - c[1], c[2]};
        for (int s = 0; s < 5; ++s) outside[s] += sides[s] < 0.0f ? 1 : 0;
    }
    for (uint32_t o : outside)
        if (o == 8) return false;
    return true;
}

// An ARGB colour scaled by (r, g, b, a), each channel clamped.
uint32_t Tint(uint32_t colour, const float rgba[4]) {
    // Pairs the r, g, b, a factors with the bit places of red, green, blue and alpha. With every
    // factor at 0.5, 0x80404040 becomes 0x40202020.
    const int shifts[4] = {16, 8, 0, 24};
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= uint32_t(Byte(float((colour >> shifts[i]) & 0xFF) * rgba[i] + 0.5f)) << shifts[i];
    return out;
}

// Particles, patches and plants are placed in cells, while the camera and the culling frustum are
// in world units; this factor joins the two horizontally. Heights are not scaled.
constexpr float kCellUnits = 1.5f;  // world units a grid cell

}  // namespace

// Makes the whole island from the seed. The cell counts are powers of two from the shifts; the
// heights come first, then slopes and plants, which need finished neighbours, and last the places
// of the lava and the fire.
void Island::Build(uint32_t seed, uint32_t shiftA, uint32_t shiftB) {
    w = 1u << shiftA;
    h = 1u << shiftB;
    Lcg rng(seed);
    // Both lattices draw from the one generator, so swapping them or drawing a number in between
    // would change the island of every seed. On a side of 512 their cells are 64 and 16.
    const Lattice coarse(rng, std::max(2u, std::min(w, h) / 8), w, h);
    const Lattice fine(rng, std::max(2u, std::min(w, h) / 32), w, h);
    ground.assign(size_t(w) * h, 0.0f);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The cell's centre from -1 to 1 across the island. The fall below is near 1 in the
            // middle and about -1.6 in the corners, which pushes the rim under the sea.
            const float nx = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
            const float ny = (float(y) + 0.5f) / float(h) * 2.0f - 1.0f;
            const float fall = 1.0f - (nx * nx + ny * ny) * 1.3f;
            ground[size_t(y) * w + x] =
                70.0f * fall * (0.55f + 0.45f * coarse.At(x, y)) + 10.0f * (fine.At(x, y) - 0.5f) - 12.0f;
        }
    // A second pass, because the slopes read cells to the right and below that the first pass has
    // not yet written.
    slope.assign(ground.size(), 0.0f);
    vegetation.assign(ground.size(), 0);
    minHeight = maxHeight = ground[0];
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            // Differences across both neighbours; at the border the cell itself stands in for the
            // missing one, so nothing is read outside the grid.
            const float dx = At(std::min(x + 1, w - 1), y) - At(x > 0 ? x - 1 : 0, y);
            const float dy = At(x, std::min(y + 1, h - 1)) - At(x, y > 0 ? y - 1 : 0);
            // Half the difference over two cells, thus the rise per cell.
            slope[i] = 0.5f * std::sqrt(dx * dx + dy * dy);
            const float g = ground[i];
            // Plants grow above the beach, below the heights and off steep ground, and thin out
            // towards the last two limits. Height 10, slope 0.5 and noise 0.5 give 255 x 0.8 x
            // 0.778 x 1.0, so 158.
            if (g > 1.5f && g < 40.0f && slope[i] < 2.5f)
                vegetation[i] = Byte(255.0f * (1.0f - slope[i] / 2.5f) * (1.0f - g / 45.0f) * (0.6f + 0.8f * fine.At(x, y)));
            minHeight = std::min(minHeight, g);
            maxHeight = std::max(maxHeight, g);
        }
    // Both in the quarter of the island nearest the grid's origin, apart;
    // the fire starts in the plants nearest its place (a cell without plants
    // never burns) and spreads a sixteenth of the island before it starts
    // again.
    lavaX = w * 3 / 8;
    lavaY = h / 5;
    // A sixteenth of the island's shorter side across, but at least 2 cells in radius: 16 on a
    // side of 512, 2 on anything up to 64.
    lavaRadius = std::max(2.0f, float(std::min(w, h)) / 32.0f);
    fireX = w * 35 / 64;
    fireY = h * 3 / 8;
    // The search overwrites fireX and fireY, so the wanted place is kept aside to measure from. If
    // no cell qualifies, the fire stays at the wanted place.
    const uint32_t wantX = fireX, wantY = fireY;
    int64_t best = -1;
    // On the smoke's lattice of even cells, in thick plants, so that the
    // fire shows from its first step.
    for (uint32_t y = 0; y < h; y += 2)
        for (uint32_t x = 0; x < w; x += 2) {
            if (vegetation[size_t(y) * w + x] <= 64) continue;
            const int64_t dx = int64_t(x) - wantX, dy = int64_t(y) - wantY, d = dx * dx + dy * dy;
            // The negative start marks that nothing is found yet. Of equally near cells the first
            // in scan order wins, so a seed gives the same fire each time.
            if (best < 0 || d < best) {
                best = d;
                fireX = x;
                fireY = y;
            }
        }
}

// Starting values that change nothing: identity cascades, which Visible takes as no view, and
// factors of 1 for the particles' tints and sizes.
StandInWorld::Inputs::Inputs() {
    for (auto& m : cascades)
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    for (auto& r : particles)
        for (float& v : r) v = 1.0f;
    // The viewer's constants without settings records: no fire and smoke
    // offsets, the lava's default scale.
    for (uint32_t r : {2u, 7u})
        for (float& v : particles[r]) v = 0.0f;
    for (float& v : particles[11]) v = 96.0f;
}

// The transpose serves as the inverse, which holds only for a pure rotation; a scaled camera
// matrix would give a wrong eye. With an identity rotation and translation (1, 2, 3) the eye is at
// (-1, -2, -3).
void StandInWorld::CameraPosition(const float camera[16], float out[3]) {
    // -t R^T for the rotation rows R and the translation row t.
    for (int c = 0; c < 3; ++c)
        out[c] = -(camera[12] * camera[c * 4] + camera[13] * camera[c * 4 + 1] + camera[14] * camera[c * 4 + 2]);
}

// The thread is started last, since Run steps at once and needs the island, the rate and both
// slots ready. The rate is raised to at least 1 because it divides the period and the time.
StandInWorld::StandInWorld(const MeridanWorldDesc& desc, const MeridanHostLink& link)
    : link_(link), rate_(std::max(1u, desc.stepsPerSecond)), manual_(desc.manual != 0) {
    // Sides from 2 to 512 cells. The upper bound also keeps coordinates divided by 32 within the
    // particles' fixed point.
    const uint32_t a = std::clamp(desc.shiftA, 1u, 9u), b = std::clamp(desc.shiftB, 1u, 9u);
    island_.Build(desc.seed, a, b);
    shiftA = a;
    shiftB = b;
    border = 1;
    extentX = float(island_.w);
    extentY = float(island_.h);
    heights[0] = island_.minHeight;
    heights[1] = kSeaLevel;
    heights[2] = island_.maxHeight;
    // Both slots get their full size here, and the writers fill these arrays in place without
    // resizing them.
    for (Shown& s : shown_) {
        s.patches.assign(size_t(kMeridanPatchSections) * kMeridanPatchSectionBytes, 0);
        s.counts.assign(size_t(kMeridanVegetationLists) * 8, 0);
        s.first.assign(size_t(kMeridanVegetationLists) * 8, 0);
    }
    for (auto& kind : instanceColours_)
        for (auto& colour : kind)
            for (float& v : colour) v = 1.0f;
    running.store(1);
    // In manual mode time moves only when someone calls Step.
    if (!desc.manual) thread_ = std::thread([this] { Run(); });
}

// The flag is set under the mutex so that a waiter cannot miss it between testing its condition
// and going to sleep. The join comes before any member is destroyed, and it lets a running step
// finish first.
StandInWorld::~StandInWorld() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    running.store(0);
}

void StandInWorld::Run() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1000000000 / rate_);
    // Deadlines are counted from the start and not from the end of each step, so the time a step
    // takes does not slow the rate. After a long step the overdue ones follow back to back until
    // the clock is caught up.
    auto next = Clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // True only for a stop; when the deadline passes it returns false and the step runs.
            // The lock is released before Step, which takes it itself.
            if (changed_.wait_until(lock, next, [this] { return stop_; })) return;
        }
        Step();
        next += period;
    }
}

// Time is computed from the step count rather than summed, so rounding errors do not pile up and
// equal steps look the same on each run.
void StandInWorld::Advance() {
    ++steps_;
    time_ = float(steps_) / float(rate_);
    // How far the fire spreads before it starts over. On a side of 512 the span is 32, so the
    // radius grows from 2 towards 34 by 0.1 a step and falls back after about 320 steps.
    const float span = std::max(4.0f, float(std::min(island_.w, island_.h)) / 16.0f);
    fireRadius_ = 2.0f + std::fmod(float(steps_) * 0.1f, span);
}

// One step: advance, tell the host, serve a waiting lend. Both callbacks run without the lock, so
// they may call the setters or SetWritePointers; buffers lent from within stepFinished are filled
// by this same step.
void StandInWorld::Step() {
    Advance();
    if (link_.stepFinished) link_.stepFinished(link_.user);
    Lend lend;
    uint32_t slot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lend is taken by value and cleared, so each one is written once and the lent
        // pointers are not used again in later steps.
        lend = lend_;
        lend_ = Lend{};
        slot = written_;
    }
    // Without a lend only the time moves on, and the slots keep what they hold.
    if (!lend.given) return;
    // The long write runs outside the lock so that setters do not wait for it. The slot is not
    // read meanwhile, because WaitForJobs holds its reader back while the lend is pending.
    WriteLent(lend, shown_[slot]);
    {
        // Set only after everything is written: a waiter released by the cleared flag finds a
        // complete slot.
        std::lock_guard<std::mutex> lock(mutex_);
        fresh_ = true;
        pending_ = false;
    }
    changed_.notify_all();
    if (link_.swapRequested) link_.swapRequested(link_.user);
}

void StandInWorld::BeginSync() {}

void StandInWorld::SetVegetationKindWords(const uint32_t* words, uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared first, so a shorter list leaves zeros behind it rather than old words, and null
    // empties the table.
    std::memset(kindWords_, 0, sizeof kindWords_);
    if (words) std::memcpy(kindWords_, words, std::min(count, kMeridanKindEntries) * 4);
}

void StandInWorld::SetVegetationCulling(const float* record, uint32_t floats) {
    std::lock_guard<std::mutex> lock(mutex_);
    // WriteVegetation reads four planes from the first 16 floats and the cell scales at 20 and 21,
    // hence the minimum of 24. A null or shorter record turns the culling off.
    inputs_.cullingGiven = record && floats >= 24;
    if (inputs_.cullingGiven) std::memcpy(inputs_.culling, record, sizeof inputs_.culling);
}

void StandInWorld::SetLayerParameters(const void* entries64x16, float scale) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A scale of 0 is how WriteVegetation learns that there are no layers, so null entries store
    // it whatever scale was passed.
    inputs_.layerScale = entries64x16 ? scale : 0.0f;
    if (entries64x16) std::memcpy(inputs_.layers, entries64x16, sizeof inputs_.layers);
}

void StandInWorld::SetKindParameterTable(const void* entries64x16) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a table every kind counts as one that burns.
    inputs_.kindsGiven = entries64x16 != nullptr;
    if (entries64x16) std::memcpy(inputs_.kinds, entries64x16, sizeof inputs_.kinds);
}

void StandInWorld::SetParticleState(const void* block256) {
    // Null keeps the last state, unlike the setters above, where it switches the input off.
    if (!block256) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(inputs_.particles, block256, sizeof inputs_.particles);
    inputs_.particlesGiven = true;
}

// Each matrix is optional, and a null one leaves its former value in force.
void StandInWorld::SetViewMatrices(const float* frustum16, const float* camera16, const float* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frustum16) std::memcpy(inputs_.frustum, frustum16, sizeof inputs_.frustum);
    if (camera16) std::memcpy(inputs_.camera, camera16, sizeof inputs_.camera);
    // Matrices 0-3 of the block: the shadow cascades' views from grid cells.
    if (block) std::memcpy(inputs_.cascades, block, sizeof inputs_.cascades);
}

// Hands over the buffers for one step. They must stay valid until WaitForJobs has seen that step
// written. A second call before a step runs replaces the first.
void StandInWorld::SetWritePointers(uint32_t* output, void* gridColour, void* gridHeight, void* gridParameters, void*,
                                    void*, void* vertices, const MeridanParticleTarget particles[kMeridanParticleSets]) {
    std::lock_guard<std::mutex> lock(mutex_);
    lend_.output = output;
    lend_.colour = static_cast<uint8_t*>(gridColour);
    lend_.height = static_cast<uint8_t*>(gridHeight);
    lend_.parameters = static_cast<uint8_t*>(gridParameters);
    lend_.vertices = static_cast<uint8_t*>(vertices);
    for (uint32_t i = 0; i < kMeridanParticleSets; ++i) lend_.particles[i] = particles ? particles[i] : MeridanParticleTarget{};
    // Set even if every pointer is null: the patch lists, plants and blobs of the slot are written
    // all the same.
    lend_.given = true;
    // The inputs are copied at this moment, so setters called later take effect with the next lend
    // and one step never mixes two states.
    lend_.in = inputs_;
    pending_ = true;
}

// Waits until the pending lend is written, or the world stops. In manual mode Step has to be
// called between SetWritePointers and this, or from another thread, for the wait to end.
void StandInWorld::WaitForJobs(int32_t mask) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ || stop_; });
    // A wait for some other mask does not publish, and without a new step the fields keep pointing
    // at the former one.
    if (mask != kMeridanJobsAll || !fresh_) return;
    // The step just written becomes what the viewer reads.
    const Shown& s = shown_[written_];
    patchList = s.patches.data();
    vegetationCounts = s.counts.data();
    firstInstance = s.first.data();
    instances = s.instances.empty() ? nullptr : s.instances.data();
    vegetationCount = s.vegetationCount;
    std::memcpy(particleQuads, s.particleQuads, sizeof particleQuads);
    std::memcpy(particleMatrix, s.particleMatrix, sizeof particleMatrix);
    // Copied rather than pointed to, so ExpandVegetationInstances uses the colours of the
    // published step while the next is being written.
    std::memcpy(instanceColours_, s.instanceColours, sizeof instanceColours_);
    lavaBlobs = s.lava.empty() ? nullptr : s.lava.data();
    lavaBlobCount = uint32_t(s.lava.size());
    softGroundBlobs = s.softGround.empty() ? nullptr : s.softGround.data();
    softGroundBlobCount = uint32_t(s.softGround.size());
    // The writer moves to the slot the viewer has just given up. Pointers published here thus hold
    // until the next publication. If several lends are written without one, each overwrites the
    // unread slot.
    written_ ^= 1;
    fresh_ = false;
}

// Fills the buffer with column and row pairs on a grid 512 wide, whatever the island's size:
// vertex 513 is (1, 1). Bytes beyond the last whole vertex are left alone.
void StandInWorld::FillStaticGridVertices(void* out, uint32_t bytes) {
    auto* p = static_cast<uint8_t*>(out);
    if (!p) return;
    for (uint32_t i = 0; i + 1 <= bytes / 4; ++i) {
        Put16(p + 4 * size_t(i), uint16_t(i % 512));
        Put16(p + 4 * size_t(i) + 2, uint16_t(i / 512));
    }
}

// The pointer is set when WaitForJobs publishes, so there is nothing to draw until a step has been
// written and waited for.
bool StandInWorld::IsDrawable() const { return patchList != nullptr; }

// Writes a strip of two vertices a column, one on each edge of the row. The closing edge needs a
// column of its own, so 3 cells take 8 vertices.
void StandInWorld::FillDecalRow(const MeridanDecalRow& row, void* vertices) {
    auto* p = static_cast<uint8_t*>(vertices);
    if (!p) return;
    // The traversal's grid has the world's origin at its cell 255: the
    // island's cell of a traversal cell, the edge beyond the island.
    const auto cell = [](uint32_t c, uint32_t n) {
        // Signed 64-bit, because a cell before the origin gives a negative number that must clamp
        // to 0 rather than wrap: with the origin at 255, cell 250 becomes 0.
        return uint32_t(std::clamp<int64_t>(int64_t(c) - int64_t(kMeridanDecalOrigin), 0, int64_t(n) - 1));
    };
    for (uint32_t i = 0; i <= row.cells; ++i) {
        const uint32_t x = cell(row.x + i, island_.w);
        for (uint32_t e = 0; e < 2; ++e) {
            const uint32_t y = cell(row.row + e, island_.h);
            uint8_t* v = p + (size_t(i) * 2 + e) * kMeridanDecalVertexBytes;
            PutFloat(v, float(row.x + i));
            PutFloat(v + 4, float(row.row + e));
            // Over water the decal lies at sea level and not on the sea bed; the small lift keeps
            // it from coinciding with the surface.
            PutFloat(v + 8, std::max(island_.At(x, y), kSeaLevel) + 0.05f);
            // Only the low 8 bits of alpha count, and they land in the top byte with the colour
            // left at zero.
            Put32(v + 12, (row.alpha & 0xFF) << 24);
        }
    }
}

// Turns up to four packed records, as WriteVegetation lays them out, into shader registers: three
// rows of rotation and scale with the position in their last column, then the kind and stage, then
// two colours.
void StandInWorld::ExpandVegetationInstances(const void* context368, const uint8_t* records, uint32_t count,
                                             float* registers) {
    if (!records || !registers) return;
    const auto* ctx = static_cast<const uint8_t*>(context368);
    for (uint32_t i = 0; i < std::min(count, 4u); ++i) {
        const uint8_t* r = records + size_t(i) * kMeridanInstanceBytes;
        float x, y, z;
        std::memcpy(&x, r, 4);
        std::memcpy(&y, r + 4, 4);
        std::memcpy(&z, r + 8, 4);
        const uint32_t rotation = r[14] & 15;
        // Sixteen directions 22.5 degrees apart, counted from one step up: 0 is 22.5 degrees and
        // 15 is the full turn. A context brings its own table of cosines and sines, which replaces
        // these.
        float cs = std::cos(float(rotation + 1) * 0.39269908f), sn = std::sin(float(rotation + 1) * 0.39269908f);
        if (ctx) {
            std::memcpy(&cs, ctx + 64 + 16 * rotation, 4);
            std::memcpy(&sn, ctx + 64 + 16 * rotation + 4, 4);
        }
        // From 0.5 to 1.5 by the plant density in byte 15, so thick cells carry larger plants; 255
        // gives 1.5.
        const float scale = 0.5f + float(r[15]) / 255.0f;
        // The kind's two colours from its layer entry.
        const float(&colours)[2][4] = instanceColours_[r[12] % kMeridanKindEntries];
        const float out[kMeridanInstanceRegisters][4] = {
            {cs * scale, sn * scale, 0.0f, x}, {-sn * scale, cs * scale, 0.0f, y}, {0.0f, 0.0f, scale, z},
            {float(r[12]), float(r[13]), 0.0f, 0.0f}, {colours[0][0], colours[0][1], colours[0][2], colours[0][3]},
            {colours[1][0], colours[1][1], colours[1][2], colours[1][3]}};
        std::memcpy(registers + size_t(i) * kMeridanInstanceRegisters * 4, out, sizeof out);
    }
}

// The fire is a ring 5 cells wide that moves outward. At a radius of 12, plants nearer than 7
// cells are burnt out, those from 7 up to 12 burn with 255, and those further out are untouched.
uint8_t StandInWorld::Burn(uint32_t x, uint32_t y) const {
    if (island_.vegetation[size_t(y) * island_.w + x] == 0) return 0;
    const float dx = float(x) - float(island_.fireX), dy = float(y) - float(island_.fireY);
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < fireRadius_ - 5.0f) return 60;  // burnt out
    return d < fireRadius_ ? 255 : 0;
}

// The water's height at a cell, at most 0.25 from sea level. It depends on cell and time alone, so
// all outputs of a step agree on it.
float StandInWorld::Wave(uint32_t x, uint32_t y) const {
    return kSeaLevel + 0.25f * std::sin(float(x) * 0.4f + time_ * 1.3f) * std::cos(float(y) * 0.3f + time_ * 0.9f);
}

// Runs without the mutex, and so reads the inputs from the lend's own copy and not from inputs_.
// The step number goes to the output word first.
void StandInWorld::WriteLent(const Lend& lend, Shown& shown) {
    if (lend.output) *lend.output = steps_;
    WriteGrid(lend);
    WriteParticles(lend, shown);
    WritePatchLists(lend.in, shown);
    WriteVegetation(lend.in, shown);
    WriteBlobs(shown);
}

// One pass over the cells fills each of the four lent buffers that is present; a null one is
// skipped. Every buffer is indexed by row times width plus column, without padding between rows.
void StandInWorld::WriteGrid(const Lend& lend) const {
    const Island& is = island_;
    const float glow = 0.5f + 0.5f * std::sin(time_ * 2.0f);
    for (uint32_t y = 0; y < is.h; ++y)
        for (uint32_t x = 0; x < is.w; ++x) {
            const size_t i = size_t(y) * is.w + x;
            const float g = is.ground[i];
            const uint8_t burn = Burn(x, y);
            const bool lava = is.InLava(x, y);
            // Burning, burnt and lava cells show no plants, so burn and plant density are never
            // both set in one cell.
            const uint8_t veg = burn || lava ? 0 : is.vegetation[i];
            const float surface = g < kSeaLevel ? Wave(x, y) : g;
            if (lend.colour) {
                // A8R8G8B8 texels, blue first; upper half surface, lower half effects.
                uint8_t* top = lend.colour + i * 4;
                // Full below height 1, then fading with height until it reaches 0 near 32.
                top[0] = Byte(g < 1.0f ? 255.0f : 255.0f - g * 8.0f);
                top[1] = Byte(float(veg) * (0.75f + 0.25f * std::sin(time_ * 0.1f)));
                top[2] = veg;
                top[3] = burn;
                // The effects start one whole island further on, so the colour buffer holds twice
                // the island's cells at 4 bytes each.
                uint8_t* low = lend.colour + (size_t(is.h) * is.w + i) * 4;
                low[0] = Byte(-g * 8.0f);
                low[1] = burn == 255 ? 255 : 0;
                low[2] = lava ? Byte(160.0f + 95.0f * glow) : 0;
                // The wave swings this between 32 and 160; dry land gets 0.
                low[3] = g < kSeaLevel ? Byte(96.0f + 64.0f * Wave(x, y) * 4.0f) : 0;
            }
            if (lend.height) {
                // Ground first, then the visible surface: the wave over water, the glowing top
                // over lava, otherwise the ground again. Both in 1/256 steps.
                Put16(lend.height + i * 4, uint16_t(Fixed(g)));
                Put16(lend.height + i * 4 + 2, uint16_t(Fixed(lava ? g + 1.0f + glow : surface)));
            }
            if (lend.parameters) {
                const uint32_t material = lava ? 4 : g < kSeaLevel ? 0 : g < 2.0f ? 1 : is.slope[i] > 2.5f ? 3 : 2;
                const uint32_t slope = std::min(15u, uint32_t(is.slope[i] * 4.0f));
                // Four fields of 4 bits: material, slope in quarters, burn, plants. Grass of slope
                // 1.5 with plants at 200 gives 2, 6, 0 and 12, so 0x260C. The slope is capped at
                // 15 to keep it out of the material's bits.
                Put16(lend.parameters + i * 2, uint16_t(material << 12 | slope << 8 | (burn >> 4) << 4 | veg >> 4));
            }
            if (lend.vertices) {
                const float dx = is.At(std::min(x + 1, is.w - 1), y) - is.At(x > 0 ? x - 1 : 0, y);
                const float dy = is.At(x, std::min(y + 1, is.h - 1)) - is.At(x, y > 0 ? y - 1 : 0);
                // The height differences span two cells, so the normal is (-dx, -dy, 2) divided by
                // its length; flat ground gives (0, 0, 1).
                const float n = std::sqrt(dx * dx + dy * dy + 4.0f);
                const float v[16] = {float(x), float(y), g,   surface, -dx / n, -dy / n, 2.0f / n, float(veg) / 255.0f,
                                     float(burn) / 255.0f, lava ? glow : 0.0f, time_, 0, 0, 0, 0, 0};
                std::memcpy(lend.vertices + i * 64, v, sizeof v);
            }
        }
}

uint32_t StandInWorld::KindAt(uint32_t x, uint32_t y) const {
    // Trees on the hills, bushes lower down (kinds 0-3 are never drawn).
    return island_.At(x, y) > 12.0f ? kStandInTree : kStandInBush;
}

// Collects smoke, flames and haze as centre points, sorts each set by distance and then writes
// four vertices for each point. The counts go into the slot, while the vertices go straight into
// the lent buffers.
void StandInWorld::WriteParticles(const Lend& lend, Shown& shown) const {
    const Island& is = island_;
    const Inputs& in = lend.in;
    struct Quad {
        float x, y, z, size;
        uint32_t colour;
        float distance;
    };
    std::vector<Quad> quads[kMeridanParticleSets];
    float eye[3];
    CameraPosition(in.camera, eye);
    // Within what was lent; the step's constants tint and size them.
    const auto add = [&](uint32_t set, float x, float y, float z, float size, uint32_t colour) {
        // The capacity is checked before a quad is kept, so the write loop needs no bound of its
        // own. Once a set is full, later cells of the scan are left out.
        if (!lend.particles[set].buffer || quads[set].size() >= lend.particles[set].capacity) return;
        // Cells are scaled to world units to match the eye; only the order of the distances
        // matters, so the square root is spared.
        const float dx = x * kCellUnits - eye[0], dy = y * kCellUnits - eye[1], dz = z - eye[2];
        quads[set].push_back({x, y, z, size, colour, dx * dx + dy * dy + dz * dz});
    };
    const float(&k)[16][4] = in.particles;
    // Even cells only, the same lattice on which Build places the start of the fire; otherwise a
    // young fire could fall between the points and show nothing.
    for (uint32_t y = 0; y < is.h; y += 2)
        for (uint32_t x = 0; x < is.w; x += 2) {
            const float g = is.At(x, y);
            // A kind whose table entry has no size has nothing that burns.
            const uint32_t* kind = in.kinds[KindAt(x, y)];
            if (Burn(x, y) == 255 && (!in.kindsGiven || (kind[2] & 0xFF00FFu) != 0)) {
                // Smoke climbs by 0.75 a step and starts again below 16, each cell at its own
                // phase. Step 10 at cell (2, 4) gives 96, which leaves 32 and so a rise of 8.
                const float rise = float((steps_ * 3 + x * 7 + y * 13) % 64) / 4.0f;
                add(0, float(x), float(y), g + 2.0f + rise, 3.0f * k[8][0], Tint(0x80404040u, k[5]));
                add(1, float(x), float(y), g + 0.5f, 1.5f * k[3][0], Tint(0xFF2080FFu, k[0]));
            }
            if (g < kSeaLevel && (x + y + steps_) % 16 == 0) {
                const float haze[4] = {1.0f, 1.0f, 1.0f, k[15][0]};
                add(4, float(x) + std::fmod(time_ * 0.5f, 2.0f), float(y), 3.0f, 6.0f, Tint(0x30FFFFFFu, haze));
            }
        }
    // Far to near from the step's camera, so that they blend in order.
    for (uint32_t set = 0; set < kMeridanParticleSets; ++set) {
        // Stable, so quads at equal distance keep their scan order and do not flicker from step to
        // step.
        std::stable_sort(quads[set].begin(), quads[set].end(),
                         [](const Quad& a, const Quad& b) { return a.distance > b.distance; });
        for (size_t n = 0; n < quads[set].size(); ++n) {
            const Quad& p = quads[set][n];
            uint8_t* q = static_cast<uint8_t*>(lend.particles[set].buffer) + n * kMeridanParticleQuadBytes;
            // The four vertices share the centre and size and differ only in the corner bytes,
            // which run (0, 0), (255, 0), (0, 255), (255, 255).
            for (uint32_t c = 0; c < 4; ++c) {
                uint8_t* v = q + c * 16;
                // Division by 32 brings coordinates up to 512 into the fixed range, at a
                // resolution of an eighth of a cell. A position of 100 is stored as 800.
                Put16(v, uint16_t(Fixed(p.x / 32.0f)));
                Put16(v + 2, uint16_t(Fixed(p.y / 32.0f)));
                Put16(v + 4, uint16_t(Fixed(p.z / 32.0f)));
                Put16(v + 6, uint16_t(Fixed(p.size / 32.0f)));
                v[8] = (c & 1) ? 255 : 0;
                v[9] = (c & 2) ? 255 : 0;
                v[10] = uint8_t(set);
                v[11] = uint8_t(steps_);
                Put32(v + 12, p.colour);
            }
        }
        shown.particleQuads[set] = uint32_t(quads[set].size());
    }
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Undoes the division by 32 in the vertices: 800 / 256 x 32 is 100 again. The two factors must
    // change together.
    m[0] = m[5] = m[10] = 32.0f;
    std::memcpy(shown.particleMatrix, m, sizeof m);
}

// Lists, for each section, the square patches its view can see. All sections use one patch size,
// the smallest of 16, 32 and 64 cells whose full grid fits a section; a side below 16 cells yields
// no patches.
void StandInWorld::WritePatchLists(const Inputs& in, Shown& shown) const {
    const Island& is = island_;
    uint32_t level = 0;
    while (level < 2 && (is.w >> (4 + level)) * (is.h >> (4 + level)) > kMaxPatchEntries) ++level;
    const uint32_t size = 16u << level;
    const uint32_t px = is.w / size, py = is.h / size;
    // The lists vary in length, so the slot's old bytes are cleared rather than left behind the
    // end word.
    std::fill(shown.patches.begin(), shown.patches.end(), uint8_t(0));
    for (uint32_t section = 0; section < kMeridanPatchSections; ++section) {
        // The main view and the water by the culling frustum (world units);
        // cascade c by its own matrix (grid cells).
        const bool cascade = section >= 2;
        // Each view needs the box in its own units, which is why the scale is chosen together with
        // the matrix.
        const float* view = cascade ? in.cascades[section - 2] : in.frustum;
        const float units = cascade ? 1.0f : kCellUnits;
        std::vector<uint8_t> entries;
        for (uint32_t y = 0; y < py; ++y)
            for (uint32_t x = 0; x < px && entries.size() < kMaxPatchEntries * 4; ++x) {
                if (section == 1) {  // the water's list: patches that hold water
                    bool wet = false;
                    // Samples every fourth cell, including the patch's far edges, so water that
                    // only touches a border still counts. The threshold of 0.5 leaves room for the
                    // waves above sea level.
                    for (uint32_t j = 0; j <= size && !wet; j += 4)
                        for (uint32_t i = 0; i <= size && !wet; i += 4)
                            wet = is.At(std::min(x * size + i, is.w - 1), std::min(y * size + j, is.h - 1)) < 0.5f;
                    if (!wet) continue;
                }
                // The height range is the whole island's and not the patch's own: a few more
                // patches are kept, but none is lost through its height.
                const float lo[3] = {float(x * size) * units, float(y * size) * units, std::min(is.minHeight, kSeaLevel)};
                const float hi[3] = {float((x + 1) * size) * units, float((y + 1) * size) * units,
                                     section == 1 ? kSeaLevel + 1.0f : std::max(is.maxHeight, kSeaLevel + 1.0f)};
                if (!Visible(view, lo, hi)) continue;
                // Bit 1 marks the last column and bit 2 the last row, so the far corner patch has
                // 3.
                const uint8_t edge = uint8_t((x + 1 == px ? 1 : 0) | (y + 1 == py ? 2 : 0));
                entries.insert(entries.end(), {uint8_t(x), uint8_t(y), 0, edge});
            }
        // Three sections of three runs: the entries in the run of their level, the rest empty.
        uint8_t* run = shown.patches.data() + size_t(section) * kMeridanPatchSectionBytes;
        // A run is its key, its count and its entries, one after the other without gaps, so a
        // reader has to walk them in order. Since level is at most 2, the entries land in one of
        // the first three runs.
        for (uint32_t r = 0; r < kPatchRuns; ++r) {
            const int32_t k = int32_t(r % 3);
            const uint32_t count = r == level ? uint32_t(entries.size() / 4) : 0;
            std::memcpy(run, &k, 4);
            std::memcpy(run + 4, &count, 4);
            if (count) std::memcpy(run + 8, entries.data(), entries.size());
            run += 8 + size_t(count) * 4;
        }
        // Keys run from 0 to 2, so -1 cannot be taken for another run.
        const int32_t end = -1;
        std::memcpy(run, &end, 4);
    }
}

// Picks the plants that stand in view, orders them by list and slot, and writes counts, first
// indices and packed records so that each group is one unbroken stretch of instances.
void StandInWorld::WriteVegetation(const Inputs& in, Shown& shown) const {
    const Island& is = island_;
    struct Item {
        uint32_t list, slot;
        uint8_t record[kMeridanInstanceBytes];
    };
    // Within 9 units of the view's sides: n . p <= w for the four planes,
    // p in world units by the record's cell scale.
    const float* planes = in.culling;
    // A zero scale in the record falls back to the default cell size; otherwise every plant would
    // be tested at the world's origin.
    const float ux = planes[20] != 0.0f ? planes[20] : kCellUnits, uy = planes[21] != 0.0f ? planes[21] : kCellUnits;
    const auto inView = [&](float x, float y, float z) {
        if (!in.cullingGiven) return true;
        for (int p = 0; p < 4; ++p) {
            const float* n = planes + 4 * p;
            if (n[0] * x * ux + n[1] * y * uy + n[2] * z > n[3]) return false;
        }
        return true;
    };
    std::vector<Item> items;
    for (uint32_t y = 0; y < is.h; y += 4)
        for (uint32_t x = 0; x < is.w; x += 4) {
            const uint8_t d = is.vegetation[size_t(y) * is.w + x];
            // One place in three, each moved off the lattice a little, so
            // that the ground shows between the plants.
            uint32_t hash = x * 374761393u + y * 668265263u;
            // Made from the cell alone with wrapping unsigned arithmetic, so a plant keeps its
            // place and offset at each step.
            hash = (hash ^ (hash >> 13)) * 1274126177u;
            hash ^= hash >> 16;
            // Burnt cells are refused as well as burning ones, since any nonzero result of Burn
            // counts. The cap applies before the view test and bounds the instance buffer.
            if (d <= 64 || hash % 3 != 0 || Burn(x, y) || is.InLava(x, y) || items.size() >= kMaxInstances) continue;
            // Offsets from 0 to 1.75 cells, less than the lattice's 4, so neighbours do not change
            // places.
            const float jx = float((hash >> 4) & 7) * 0.25f, jy = float((hash >> 8) & 7) * 0.25f;
            const float g = is.At(x, y);
            if (!inView(float(x) + jx, float(y) + jy, g)) continue;
            const uint32_t kind = KindAt(x, y);
            // Thicker cells are further grown, and every 300 steps the stage moves up by one or
            // back: density 100 alternates between 1 and 2, while 200 stays at the cap of 3. The
            // cap keeps the slot within the 8 of a list.
            const uint32_t stage = std::min(3u, uint32_t(d >> 6) + (steps_ / 300) % 2);
            Item it{kind, stage * 2 + 1, {}};  // variant 0, level 0, static list
            PutFloat(it.record, float(x) + jx);
            PutFloat(it.record + 4, float(y) + jy);
            PutFloat(it.record + 8, g);
            it.record[12] = uint8_t(kind);
            it.record[13] = uint8_t(stage);
            it.record[14] = uint8_t((x * 5 + y * 3) & 15);
            it.record[15] = d;
            items.push_back(it);
        }
    // The groups must lie in the order of the counts table, or the first indices below would point
    // at other groups' plants. Being stable, the sort keeps scan order within a group.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.list * 8 + a.slot < b.list * 8 + b.slot; });
    std::fill(shown.counts.begin(), shown.counts.end(), 0u);
    for (const Item& it : items) ++shown.counts[size_t(it.list) * 8 + it.slot];
    uint32_t first = 0;
    // A running sum: counts of 0, 2, 0, 3 give first indices 0, 0, 2, 2. An empty slot gets the
    // index where the next group begins.
    for (size_t i = 0; i < shown.counts.size(); ++i) {
        shown.first[i] = first;
        first += shown.counts[i];
    }
    // This may move the array, but the published pointer belongs to the other slot and stays good.
    shown.instances.resize(items.size() * kMeridanInstanceBytes);
    for (size_t i = 0; i < items.size(); ++i)
        std::memcpy(shown.instances.data() + i * kMeridanInstanceBytes, items[i].record, kMeridanInstanceBytes);
    shown.vegetationCount = uint32_t(items.size());
    // The kinds' colours from their layer entries (bytes of 128 are 1.0);
    // white without entries.
    for (uint32_t kind = 0; kind < kMeridanKindEntries; ++kind)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < 4; ++i)
                shown.instanceColours[kind][c][i] =
                    in.layerScale == 0.0f || i == 3 ? 1.0f : float((in.layers[kind][c] >> (8 * i)) & 0xFF) / 128.0f;
}

// Places round blobs on the lava and on wet sand. Positions come from the time alone, so both
// lists are rebuilt from nothing at each written step.
void StandInWorld::WriteBlobs(Shown& shown) const {
    const Island& is = island_;
    // Four rocks drifting round the lava pool.
    shown.lava.clear();
    for (uint32_t k = 0; k < 4; ++k) {
        // The rocks stay a quarter turn apart and take about 21 seconds for a round at half the
        // pool's radius.
        const float a = time_ * 0.3f + float(k) * 1.5707964f;
        const float x = float(is.lavaX) + 0.5f * is.lavaRadius * std::cos(a);
        const float y = float(is.lavaY) + 0.5f * is.lavaRadius * std::sin(a);
        shown.lava.push_back({x, y, is.At(uint32_t(x), uint32_t(y)) + 1.0f, 0.3f * is.lavaRadius});
    }
    // Wet sand: shore cells on a lattice of a sixteenth of the island, each
    // sinking and rising in turn.
    shown.softGround.clear();
    // Starting half a step in centres the points in their squares. On a side of 512 the step is
    // 32, which gives 256 candidates, of which the first 48 on the shore are taken.
    const uint32_t step = std::max(4u, std::min(is.w, is.h) / 16);
    for (uint32_t y = step / 2; y < is.h && shown.softGround.size() < kMaxSoftGroundBlobs; y += step)
        for (uint32_t x = step / 2; x < is.w && shown.softGround.size() < kMaxSoftGroundBlobs; x += step) {
            const float g = is.At(x, y);
            if (g < 0.2f || g > 2.0f) continue;
            // Between 0.5 and 1, with a phase from the cell so that neighbours do not move
            // together. At a step of 32 the radius runs from 9.6 to 19.2.
            const float pulse = 0.75f + 0.25f * std::sin(time_ + float(x + y));
            shown.softGround.push_back({float(x), float(y), g, 0.6f * float(step) * pulse});
        }
}

}  // namespace meridan
