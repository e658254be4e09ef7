/*
 * Fills textures by computation: value noise, or stored photos shown singly or as a mosaic. A
 * shared prototype chosen by type makes a new generator bound to the texture, which then reads its
 * fields when a stream is given. Noise is drawn at creation and again after a successful load,
 * while photos are drawn in Render when their content is flagged dirty. Pixels are written between
 * a lock and an unlock of level 0, and the cells of a mosaic are shared between the calling thread
 * and job workers.
 */
#include "render/materials/ProceduralTextures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "bigfile/LoaRead.h"
#include "core/CheckedHandle.h"
#include "core/Image.h"
#include "core/Job.h"
#include "core/JobQueue.h"
#include "core/StreamReader.h"
#include "core/math/Color.h"
#include "render/device/RenderTargetPool.h"

namespace {

// Bounds the work per pixel, since the octave count comes straight from the stream.
constexpr uint32_t kMaxOctaves = 32;

bool ReadWord(StreamReader& r, uint32_t& v, const char* label) { return LOA_ReadU32(r, v, label) == 4; }
// The stream holds the float's bit pattern, so it is copied and not converted. On a failed read f
// keeps its old value.
bool ReadFloat(StreamReader& r, float& f, const char* label) {
    uint32_t v = 0;
    if (!ReadWord(r, v, label)) return false;
    std::memcpy(&f, &v, 4);
    return true;
}

// Locks level 0 of a 32-bit texture for writing.
uint32_t* LockPixels(Z3D_Texture* t, uint32_t& pitchPixels) {
    // A non-null result leaves the texture locked, and the caller has to unlock it. The pitch is
    // turned from bytes into pixels: 1024 becomes 256.
    void* data = nullptr;
    uint32_t pitch = 0;
    if (!t || !t->Lock(&data, &pitch, 0, false, 0) || !data) return nullptr;
    pitchPixels = pitch / 4;
    return static_cast<uint32_t*>(data);
}

// A new generator of the kind bound to the texture.
template <typename Generator>
Generator* Bound(Z3D_Texture* t) {
    auto* g = new Generator;
    g->texture = t;
    return g;
}

}  // namespace

void Z3D_ProceduralGenerator::Update() {
    if (texture && texture->gpuTexture) Render();
}

// ---- alias kinds ----

Z3D_ProceduralGenerator* Z3D_ViewPointGenerator::Create(Z3D_Texture* t) const { return Bound<Z3D_ViewPointGenerator>(t); }
bool Z3D_ViewPointGenerator::Load(StreamReader& r) {
    // The version is read to move the stream past it; its value is not used.
    uint32_t version = 0;
    return ReadWord(r, version, "u32_Version") && ReadWord(r, viewValue, "u32_ViewValue");
}

Z3D_ProceduralGenerator* Z3D_VeskGenerator::Create(Z3D_Texture* t) const { return Bound<Z3D_VeskGenerator>(t); }
bool Z3D_VeskGenerator::Load(StreamReader& r) {
    uint32_t version = 0;
    return ReadWord(r, version, "u32_Version");
}

// ---- value noise ----

float Z3D_NoiseHash(int32_t n) {
    // Unsigned arithmetic makes the products wrap where signed ones would overflow. The mask
    // leaves 31 bits, which the last line maps from 1 down to -1: n = 0 gives h = 1376312589 and a
    // result of about -0.28.
    const uint32_t u = uint32_t(n);
    const uint32_t m = u ^ (u << 13);
    const uint32_t h = (m * (m * m * 15731u + 789221u) + uint32_t(-771171059)) & 0x7FFFFFFFu;
    return 1.0f - float(h) / 1073741824.0f;
}

float Z3D_ValueNoise(float x, float y, int32_t seed) {
    constexpr float kPi = 3.14159265f;
    const int32_t ix = int32_t(x), iy = int32_t(y);
    // One step in x adds 1 to the key and one step in y adds 8997587, so the cell's four corners
    // are at offsets 0, 1, 8997587 and 8997588.
    const int32_t c = int32_t(uint32_t(seed) + uint32_t(iy) * 8997587u + uint32_t(ix));
    // The cosine turns the fraction into a weight that is flat at both ends, so neighbouring cells
    // join without a crease: 0.25 gives about 0.15 and 0.5 gives 0.5.
    const float fx = (1 - std::cos((x - float(ix)) * kPi)) * 0.5f;
    const float fy = (1 - std::cos((y - float(iy)) * kPi)) * 0.5f;
    auto at = [c](uint32_t d) { return Z3D_NoiseHash(int32_t(uint32_t(c) + d)); };
    return (at(0) * (1 - fx) + at(1) * fx) * (1 - fy) + fy * (at(8997587u) * (1 - fx) + at(8997588u) * fx);
}

Z3D_ProceduralGenerator* Z3D_PerlinNoiseGenerator::Create(Z3D_Texture* t) const {
    auto* g = Bound<Z3D_PerlinNoiseGenerator>(t);
    // Drawn at once from the default fields, so a generator made without a stream has its picture
    // too.
    g->Generate();
    return g;
}

bool Z3D_PerlinNoiseGenerator::Load(StreamReader& r) {
    uint32_t version = 0, seedWord = 0;
    // The chain fixes the order of the fields in the stream and stops at the first one that fails.
    // Fields read before it keep their new values, but nothing is drawn.
    const bool ok = ReadWord(r, version, "u32_Version") && ReadWord(r, octaves, "u32_Octaves") &&
                    ReadFloat(r, persistence, "f32_Persistence") && ReadFloat(r, frequency, "f32_Frequency") &&
                    ReadFloat(r, amplitude, "f32_Amplitude") && ReadWord(r, seedWord, "s32_Seed") &&
                    ReadFloat(r, scale, "f32_Scale") && ReadFloat(r, offset, "f32_Offset") &&
                    ReadWord(r, colorLow, "u32_ColorLow") && ReadWord(r, colorHigh, "u32_ColorHigh") &&
                    ReadFloat(r, gain, "f32_Gain") && ReadWord(r, noiseFlags, "u32_Flags");
    seed = int32_t(seedWord);
    if (ok) Generate();
    return ok;
}

float Z3D_PerlinNoiseGenerator::Sum(float x, float y) const {
    float f = frequency, a = amplitude, s = 0;
    // A stored scale of 0 would divide every coordinate by it.
    const float k = scale != 0.0f ? scale : 1.0f;
    const uint32_t n = std::min(octaves, kMaxOctaves);
    for (uint32_t i = 0; i < n; ++i) {
        // Each octave doubles the frequency and scales the weight by persistence: from 1 and 1
        // with persistence 0.5, three octaves use frequencies 1, 2, 4 and weights 1, 0.5, 0.25.
        s += a * Z3D_ValueNoise(x / k * f, y / k * f, seed);
        f *= 2;
        a *= persistence;
    }
    return s;
}

void Z3D_PerlinNoiseGenerator::Fill(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) const {
    // The clamp works on a copy, so the stored octave count stays as loaded; a count of 0 still
    // draws one octave.
    Z3D_PerlinNoiseGenerator g = *this;
    g.octaves = std::clamp(octaves, 1u, kMaxOctaves);
    float low = 1000000.0f, high = -1000000.0f;
    const bool normalise = (noiseFlags & 1) != 0;
    if (normalise)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const float s = g.Sum(float(x), float(y));
                low = std::min(low, s);
                high = std::max(high, s);
            }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float v = (g.Sum(float(x), float(y)) + offset) * gain;
            // Every sum equal: no spread to normalise by.
            if (normalise) v = high > low ? (v - low) / (high - low) : 0.0f;
            pixels[size_t(y) * pitch + x] = mth::MTH_BlendColor(colorLow, colorHigh, v);
        }
}

void Z3D_PerlinNoiseGenerator::Generate() {
    uint32_t pitch = 0;
    uint32_t* pixels = LockPixels(texture, pitch);
    if (!pixels) return;
    // Rows would overlap if the pitch were shorter than the width, so nothing is drawn then. The
    // unlock is needed either way.
    if (pitch >= texture->width) Fill(pixels, texture->width, texture->height, pitch);
    texture->Unlock();
}

// ---- photo display ----

bool Z3D_PhotoDisplayerGenerator::s_suspended = false;

Z3D_ProceduralGenerator* Z3D_PhotoDisplayerGenerator::Create(Z3D_Texture* t) const { return Bound<Z3D_PhotoDisplayerGenerator>(t); }

bool Z3D_PhotoDisplayerGenerator::Load(StreamReader& r) {
    uint32_t version = 0;
    return ReadWord(r, version, "u32_Version");
}

void Z3D_PhotoDisplayerGenerator::Update() {
    Z3D_ProceduralGenerator::Update();
    // Raised after the base has rendered, because Render clears it when it redraws. The next
    // Render thus draws again even for an unchanged id, and shows bytes replaced in the store
    // meanwhile.
    display.contentDirty = 1;
}

namespace {

// A stored photo decoded and resampled into a w x h area; the area cleared
// when it is missing or cannot be decoded.
// decoded is the caller's, kept from cell to cell.
void DrawPhoto(const PhotoStore* store, int32_t id, uint32_t* at, uint32_t w, uint32_t h, uint32_t pitch,
               std::vector<uint32_t>& decoded) {
    // A texture smaller than its grid gives empty cells: 4 pixels over 8 columns make seven cells
    // of width 0, and the last takes all 4.
    if (w == 0 || h == 0) return;
    const PhotoRecord* photo = store ? PhotoStore_Find(store, id) : nullptr;
    // The source size is the one the decoder reports, not the record's width and height, which
    // PhotoStore_CopyPhoto leaves unchanged.
    uint32_t sw = 0, sh = 0;
    if (photo && !photo->bytes.empty() &&
        IMG_DecodeJpegFromMemoryAtLeast(photo->bytes.data(), uint32_t(photo->bytes.size()), w, h, decoded, sw, sh)) {
        IMG_ResizeBilinear(decoded.data(), sw, sh, at, w, h, pitch);
        return;
    }
    // Cleared row by row, since the pixels between w and pitch can belong to neighbouring cells.
    for (uint32_t y = 0; y < h; ++y) std::memset(at + size_t(y) * pitch, 0, size_t(w) * 4);
}

// The cells of a mosaic, taken one at a time by whoever is free: the
// caller and the engine's job workers, each with its own decode buffer.
// Cells cover separate pixels, so the picture does not depend on who drew
// which.
struct MosaicCell {
    int32_t id;
    uint32_t* at;
    uint32_t w, h;
};

struct MosaicWork {
    const PhotoStore* store = nullptr;
    uint32_t pitch = 0;
    const MosaicCell* cells = nullptr;
    uint32_t count = 0;
    // Index of the next cell to hand out. Each fetch_add returns a different value, so no cell is
    // drawn twice, and a thread stops at its first value not below count.
    std::atomic<uint32_t> next{0};

    void Run() {
        std::vector<uint32_t> decoded;
        for (uint32_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            DrawPhoto(store, cells[i].id, cells[i].at, cells[i].w, cells[i].h, pitch, decoded);
    }
};

void MosaicJob(JobRunRecord* run) {
    static_cast<MosaicWork*>(run->job->Value(0).address)->Run();
    run->result = 1;
}

void DrawCells(const PhotoStore* store, const MosaicCell* cells, uint32_t count, uint32_t pitch) {
    MosaicWork work;
    work.store = store;
    work.pitch = pitch;
    work.cells = cells;
    work.count = count;
    alignas(16) unsigned char storage[JOB_EngineWorkers][sizeof(JobRecord)];
    JobRecord* jobs[JOB_EngineWorkers] = {};
    // The caller draws as well, so more than count - 1 helpers would find nothing to do. The count
    // has to be at least 1 or the subtraction wraps; Draw passes 1 to 64.
    const uint32_t helpers = std::min<uint32_t>(JOB_EngineWorkers, count - 1);
    for (uint32_t k = 0; k < helpers; ++k) {
        JobRecord* job = JOB_InitJob(storage[k], &MosaicJob, 1, 0, 0, 0);
        // A job that cannot be made or queued is left out and its slot stays null; the other
        // threads draw its share.
        if (!job) continue;
        // Set before the push, as a worker may start on the job at once.
        job->Value(0).address = &work;
        if (JOB_EngineQueue().PushJob(job)) jobs[k] = job;
        else job->~JobRecord();
    }
    // Runs until the cells are used up, so the mosaic is completed even when no helper was queued.
    work.Run();
    // Every helper is waited for: work lives on this stack.
    for (JobRecord* job : jobs) {
        if (!job) continue;
        while (job->status.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        // The record was built in the stack storage, so its destructor is called by hand and
        // nothing is freed.
        job->~JobRecord();
    }
}

}  // namespace

void Z3D_PhotoDisplayerGenerator::Draw(const PhotoStore* store, uint32_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t pitch) const {
    // The cells cover the whole texture, each drawn or cleared.
    if (display.mosaic) {
        // The grid's size is script data: 1 to 8 each way.
        const uint32_t columns = std::clamp<uint32_t>(display.mosaicColumns, 1, PhotoTexture::MaxCells);
        const uint32_t rows = std::clamp<uint32_t>(display.mosaicRows, 1, PhotoTexture::MaxCells);
        // The division's remainder goes to the last column and row: 256 pixels over 3 columns make
        // cells of 85, 85 and 86.
        const uint32_t cw = width / columns, ch = height / rows;
        MosaicCell cells[PhotoTexture::MaxCells * PhotoTexture::MaxCells];
        uint32_t count = 0;
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t col = 0; col < columns; ++col) {
                const uint32_t x0 = col * cw, x1 = col + 1 == columns ? width : x0 + cw;
                // Rows count from the bottom of the texture.
                const uint32_t yBottom = height - row * ch;
                // With height 256 and 3 rows, row 0 covers y 171 to 255, row 1 covers 86 to 170,
                // and the last row reaches up to 0.
                const uint32_t yTop = row + 1 == rows ? 0 : yBottom - ch;
                cells[count++] = {display.cells[row * PhotoTexture::MaxCells + col], pixels + size_t(yTop) * pitch + x0,
                                  x1 - x0, yBottom - yTop};
            }
        DrawCells(store, cells, count, pitch);
    } else {
        std::vector<uint32_t> decoded;
        DrawPhoto(store, display.shownId, pixels, width, height, pitch, decoded);
    }
    if (display.border) {
        // Drawn last, over the photos; a negative width counts as 0. Width 2 on 256 pixels colours
        // columns 0, 1, 254 and 255. Adding b to x, not subtracting it from width, avoids wrapping
        // for borders wider than the texture.
        const uint32_t b = uint32_t(std::max(0, display.borderWidth));
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (x < b || y < b || x + b >= width || y + b >= height) pixels[size_t(y) * pitch + x] = display.borderColour;
    }
}

bool Z3D_PhotoDisplayerGenerator::Render() {
    // Leaves before any flag is touched, so a pending refresh or id change is still there once
    // drawing resumes.
    if (s_suspended) return false;
    auto* store = static_cast<PhotoStore*>(HDL_Resolve(display.data, HDL_Kind::PhotoStore));
    // A refresh request forces a redraw and leaves lastTakenId alone. Without one, lastTakenId is
    // reset to -1 even if nothing is redrawn.
    if (refreshRequest) {
        refreshRequest = 0;
        display.contentDirty = 1;
    } else {
        if (store) store->lastTakenId = -1;
        if (display.requestedId != display.shownId) display.contentDirty = 1;
    }
    if (!display.contentDirty) return false;
    // Taken over before drawing, because Draw reads shownId for a single photo.
    display.shownId = display.requestedId;
    display.contentDirty = 0;
    uint32_t pitch = 0;
    uint32_t* pixels = LockPixels(texture, pitch);
    if (!pixels) return false;
    if (pitch >= texture->width) Draw(store, pixels, texture->width, texture->height, pitch);
    texture->Unlock();
    return true;
}

// ---- the type table ----

const Z3D_ProceduralGenerator* Z3D_ProceduralPrototype(uint32_t type) {
    // Built once, on the first call, and shared as const: they serve to create other generators.
    // Types 0 and 1 have no entry in the table.
    static const Z3D_ViewPointGenerator viewPoint;
    static const Z3D_PerlinNoiseGenerator perlin;
    static const Z3D_VeskGenerator vesk;
    static const Z3D_PhotoDisplayerGenerator photos;
    static const Z3D_ProceduralGenerator* const table[Z3D_ProceduralGenerator::TableSize] = {
        nullptr, nullptr, &viewPoint, &perlin, &vesk, &photos};
    return type < Z3D_ProceduralGenerator::TableSize ? table[type] : nullptr;
}

Z3D_ProceduralGenerator* Z3D_CreateProceduralGenerator(Z3D_Texture& texture, uint32_t& type, StreamReader* reader) {
    const Z3D_ProceduralGenerator* proto = Z3D_ProceduralPrototype(type);
    // An unknown type becomes a view point, and type is rewritten to tell the caller what was
    // made. The reader is not touched on this path.
    if (!proto) {
        type = Z3D_ProceduralGenerator::ViewPoint;
        return Z3D_ProceduralPrototype(type)->Create(&texture);
    }
    Z3D_ProceduralGenerator* g = proto->Create(&texture);
    // A generator whose load fails is deleted here and the caller gets null. On success the caller
    // owns the result, which is not stored in the texture here.
    if (reader && !g->Load(*reader)) {
        delete g;
        return nullptr;
    }
    return g;
}

void Z3D_DestroyProceduralGenerator(Z3D_Texture& texture) {
    if (!texture.procedural) return;
    // Shutdown is called while the generator is still whole. Clearing the pointer afterwards makes
    // a second call, or a later UpdateGenerator, do nothing.
    texture.procedural->Shutdown();
    delete texture.procedural;
    texture.procedural = nullptr;
}

void Z3D_Texture::UpdateGenerator() {
    if (procedural) procedural->Update();
}
