/*
 * Draws triangles and text for a player through a host renderer, keeping its own transform stacks,
 * vertex arrays and quad batch. Begin and End bracket a frame; between them DrawArray sends an
 * array to the renderer or folds a small textured quad into the pending batch, and changes of
 * texture flush that batch so painting order holds. Text goes from font bytes (BuildFont,
 * ParseFont) to runs (AddTextRun, AddGlyph), then to vertices (BuildText, UploadRun) and to the
 * screen (DrawText). Device and system memory are counted in the context's inUse[0] and inUse[1],
 * so each path that makes or frees a buffer must adjust them.
 */
#include "ui/kit/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "ui/kit/Base.h"
#include "ui/kit/Context.h"
#include "ui/kit/Resources.h"

namespace vesk {

Mat4 Mat4::Identity() {
    Mat4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// Fills a row-major matrix for column vectors: x' = a*x + c*y + tx and y' = b*x + d*y + ty. The
// translation sits in m[3] and m[7], where AppendQuad reads it.
Mat4 Mat4::Affine(float a, float b, float c, float d, float tx, float ty) {
    Mat4 r = Identity();
    r.m[0] = a;
    r.m[1] = c;
    r.m[3] = tx;
    r.m[4] = b;
    r.m[5] = d;
    r.m[7] = ty;
    return r;
}

// Computes this * o, so when a point is transformed, o acts on it first.
Mat4 Mat4::Times(const Mat4& o) const {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[i * 4 + k] * o.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    return r;
}

// Both stacks start with an identity and Pop keeps the last entry, so back() is valid on either
// stack.
RenderState::RenderState(PlayerContext* c)
    : context(c), stacks{KitVector<Mat4>(Owner{uintptr_t(c)}), KitVector<Mat4>(Owner{uintptr_t(c)})} {
    stacks[0].push_back(Mat4::Identity());
    stacks[1].push_back(Mat4::Identity());
}

// Only batchOwn is freed here; a batch buffer handed out by the renderer is not ours to free.
RenderState::~RenderState() { Free(batchOwn); }

void RenderState::Push() { stacks[current].push_back(stacks[current].back()); }

void RenderState::Pop() {
    if (stacks[current].size() > 1) stacks[current].pop_back();
}

// Values outside 0 to 13 give 14 without a name lookup, so negative input never reaches the cast.
uint32_t MapCoreBlend(int32_t core) {
    return core >= 0 && core < 14 ? RendererBlendOfName(BlendModeName(uint32_t(core))) : 14u;
}

// Pushes one level on stack 0 that End pops, so the two must be called in pairs.
int32_t RenderState::Begin() {
    HostCallbacks* r = context->renderer;
    r->drawing = this;
    Select(0);
    Push();
    Top() = Top().Times(Mat4::Affine(1, 0, 0, 1, context->originX, context->originY));
    // Multiplied on the right after the origin, so points are scaled first and then moved: x = 400
    // with originX = 10 lands at 400 * 0.25 + 10 = 110.
    Top() = Top().Times(Mat4::Affine(0.25f, 0, 0, 0.25f, 0, 0));
    frameBase = Top();
    return r->BeginRender(context->player);
}

void RenderState::End() {
    // Queued quads must reach the renderer before EndRender closes the frame.
    FlushBatch();
    HostCallbacks* r = context->renderer;
    r->EndRender();
    Select(0);
    Pop();
    r->drawing = nullptr;
    // Zero capacity makes the next AppendQuad call ObtainBatch again, so a buffer the renderer
    // lent for this frame is not written in the next one.
    capacity = 0;
}

// Picks a vertex format and allocates its storage. Formats 0 and 2 carry no texture coordinates, 1
// and 3 do; 2 and 3 add a colour. The three flags tell the caller what was chosen. Returns null
// when neither system memory nor a device buffer could be had.
VertexArray* RenderState::CreateArray(uint32_t count, bool colour, bool& deviceUv, bool& deviceBuffer,
                                      bool& systemCopy) {
    HostCallbacks* r = context->renderer;
    deviceUv = deviceBuffer = systemCopy = false;
    uint32_t format = colour ? 3 : 1;
    if (r->SupportsFeature(0) && count > r->GetUvGenThreshold()) {
        format = colour ? 2 : 0;
        deviceUv = true;
    }
    auto* a = Make<VertexArray>(uintptr_t(context));
    if (!a) return nullptr;
    a->format = format;
    a->count = count;
    const uint32_t bytes = count * VertexSize(format);
    if (context->hostVertexBuffers && count >= context->hostVertexThreshold) {
        a->memoryOnly = false;
        // Formats with texture coordinates keep a system copy beside the device buffer, because
        // DrawArray computes the coordinates there and uploads the result.
        if (format == 1 || format == 3) {
            a->system = static_cast<uint8_t*>(Alloc(bytes, 8, uintptr_t(context)));
            if (a->system) {
                a->systemBytes = bytes;
                context->inUse[1] += bytes;
                systemCopy = true;
            }
        }
        uint32_t got = 0;
        a->device = r->CreateVertexBuffer(count, format, got);
        if (a->device) {
            // The size the renderer reports is what gets counted, and it is kept so that release
            // subtracts the same amount.
            a->deviceBytes = got;
            context->inUse[0] += got;
            deviceBuffer = true;
        }
    } else {
        a->system = static_cast<uint8_t*>(Alloc(bytes, 8, uintptr_t(context)));
        if (a->system) {
            std::memset(a->system, 0, bytes);
            a->systemBytes = bytes;
            context->inUse[1] += bytes;
            systemCopy = true;
        }
    }
    if (!a->system && !a->device) {
        Destroy(a);
        return nullptr;
    }
    return a;
}

// Takes packed input of 8 position bytes per vertex, plus 4 colour bytes for formats 2 and 3.
// Counts beyond the array's size are cut.
void RenderState::FillArray(VertexArray* a, const void* data, uint32_t count) {
    if (!a || !data) return;
    count = std::min(count, a->count);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const bool colour = a->format == 2 || a->format == 3;
    const uint32_t inSize = colour ? 12 : 8;
    // These formats match the input layout byte for byte, so the data is copied or uploaded whole.
    if (a->format == 0 || a->format == 2) {
        if (a->memoryOnly || !a->device) {
            if (a->system) std::memcpy(a->system, in, size_t(count) * inSize);
        } else {
            context->renderer->UploadVertices(a->device, in, 0, count, a->format);
        }
        return;
    }
    if (!a->system) return;
    const uint32_t size = VertexSize(a->format);
    for (uint32_t i = 0; i < count; ++i) {
        // Position goes to bytes 0 to 7 and colour to 16 to 19; bytes 8 to 15 are left for the
        // coordinates DrawArray writes.
        std::memcpy(a->system + size_t(i) * size, in + size_t(i) * inSize, 8);
        if (colour) std::memcpy(a->system + size_t(i) * size + 16, in + size_t(i) * inSize + 8, 4);
    }
    if (a->device) context->renderer->UploadVertices(a->device, a->system, 0, count, a->format);
}

void RenderState::DrawArray(VertexArray* a, uint32_t count, bool strip, bool generateUv) {
    if (!a) return;
    HostCallbacks* r = context->renderer;
    count = std::min(count, a->count);
    bool changed = false;
    if (generateUv && (a->format == 1 || a->format == 3) && (textureBound || gradientBound) && a->system) {
        const Mat4& q = stacks[1].back();
        const uint32_t size = VertexSize(a->format);
        for (uint32_t i = 0; i < count; ++i) {
            float* v = reinterpret_cast<float*>(a->system + size_t(i) * size);
            const float x = v[0], y = v[1];
            // Columns 2 and 3 are both added as constants, so a translation counts whichever of
            // the two holds it.
            v[2] = q.m[0] * x + q.m[1] * y + q.m[2] + q.m[3];
            v[3] = q.m[4] * x + q.m[5] * y + q.m[6] + q.m[7];
        }
        changed = true;
    }
    const uint32_t mode = strip ? 2 : 0;
    if (!a->memoryOnly && a->device) {
        if (changed && a->system) r->UploadVertices(a->device, a->system, 0, count, a->format);
        // Quads queued earlier must be drawn first, or this array would appear beneath them.
        FlushBatch();
        r->DrawVertexBuffer(a->device, 0, count, a->format, mode);
        return;
    }
    // Only a six-vertex textured array without vertex colours is batched. AppendQuad bakes the
    // current transform and colour into the vertices, so quads with different ones can share a
    // batch.
    if (count == 6 && textureBound && context->quadBatching && r->SupportsFeature(3) && a->format == 1) {
        AppendQuad(a->system);
        return;
    }
    FlushBatch();
    r->DrawVertices(a->system, count, a->format, mode);
}

void RenderState::SetTexture(HostTexture* texture, bool smooth) {
    // The batch is drawn with one bound texture, so quads queued under the old one must go out
    // before it changes.
    FlushBatch();
    textureBound = texture != nullptr;
    context->renderer->SetTexture(texture, smooth);
}

void RenderState::SetGradientTexture(SharedResource* gradient) {
    FlushBatch();
    gradientBound = gradient != nullptr;
    context->renderer->SetGradientTexture(GradientOf(gradient));
}

// Usage exactly equal to the budget does not count as over.
void RenderState::BudgetState(bool& deviceOver, bool& systemOver) const {
    deviceOver = context->inUse[0] > context->budget[0];
    systemOver = context->inUse[1] > context->budget[1];
}

void RenderState::ReleaseArray(VertexArray* a) {
    if (!a) return;
    if (a->system) {
        // Clamped so the unsigned counter stops at zero instead of wrapping.
        context->inUse[1] -= std::min(context->inUse[1], a->systemBytes);
        Free(a->system);
    }
    ReleaseDeviceBuffer(a->device, a->deviceBytes);
    Destroy(a);
}

// Goes through the movie when one is set, otherwise straight back to the renderer. A null handle
// is ignored.
void RenderState::ReleaseDeviceBuffer(void* handle, uint32_t bytes) {
    if (!handle) return;
    if (movie) {
        movie->ReleaseDeviceBuffer(handle, bytes);
        return;
    }
    GiveBackDeviceBuffer(*context, handle, bytes);
}

void GiveBackDeviceBuffer(PlayerContext& c, void* handle, uint32_t bytes) {
    // The count drops only if the renderer reports success; after a failed release the bytes stay
    // counted.
    if (c.renderer->ReleaseVertexBuffer(handle) >= 0) c.inUse[0] -= std::min(c.inUse[0], bytes);
}

// Prefers a buffer lent by the renderer and falls back to one of our own. Capacity is in vertices
// of 20 bytes; when the renderer names no size, 180 vertices are used, which is 30 quads or 3600
// bytes. If allocation fails, capacity is 0 and AppendQuad drops the quad. Pending vertices are
// forgotten here, so flush first.
void RenderState::ObtainBatch() {
    HostCallbacks* r = context->renderer;
    uint32_t cap = 0;
    void* given = r->GetBatchBuffer(cap);
    if (given) {
        Free(batchOwn);
        batchOwn = nullptr;
        batch = static_cast<uint8_t*>(given);
        batchFromRenderer = true;
        capacity = cap;
    } else {
        if (!batchOwn || batchFromRenderer || capacity != cap) {
            Free(batchOwn);
            batchOwn = static_cast<uint8_t*>(Alloc(size_t(cap ? cap : 180) * 20, 8, uintptr_t(context)));
        }
        batch = batchOwn;
        batchFromRenderer = false;
        capacity = batchOwn ? (cap ? cap : 180) : 0;
    }
    pending = 0;
}

void RenderState::AppendQuad(const uint8_t* six) {
    if (!batch || capacity < pending + 6) {
        FlushBatch();
        ObtainBatch();
        if (!batch || capacity < 6) return;
    }
    const float* src = reinterpret_cast<const float*>(six);
    // The six input vertices are expected as A, B, C, C, D, A, so indices 0, 1, 2 and 4 are the
    // distinct corners and 3 and 5 are never read. The order table below writes the same pattern
    // back.
    static constexpr int corners[4] = {0, 1, 2, 4};
    float out[4][4];
    const Mat4& m = stacks[0].back();
    for (int k = 0; k < 4; ++k) {
        const float* v = src + corners[k] * 4;
        // Positions are transformed here, on the CPU, so later changes to the stack do not move
        // quads already queued.
        out[k][0] = m.m[0] * v[0] + m.m[1] * v[1] + m.m[3];
        out[k][1] = m.m[4] * v[0] + m.m[5] * v[1] + m.m[7];
        out[k][2] = v[2];
        out[k][3] = v[3];
    }
    static constexpr int order[6] = {0, 1, 2, 2, 3, 0};
    uint8_t* w = batch + size_t(pending) * 20;
    for (int i = 0; i < 6; ++i) {
        std::memcpy(w + i * 20, out[order[i]], 16);
        std::memcpy(w + i * 20 + 16, colour, 4);
    }
    pending += 6;
}

void RenderState::FlushBatch() {
    if (pending == 0 || !batch) return;
    context->renderer->DrawBatch(batch, pending);
    // A lent buffer is used onward, never rewritten: after 12 vertices of 180, batch moves 240
    // bytes and 168 remain. Our own buffer is refilled from its start.
    if (batchFromRenderer) {
        batch += size_t(pending) * 20;
        capacity -= pending;
    }
    pending = 0;
}

void RenderState::SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
    context->renderer->SetColor(r, g, b, a);
}

// The input holds four multiplier and offset pairs; the first pair goes to slot 3, the others to
// slots 0 to 2. A multiplier of 256 becomes 1.0 and an offset of 51 becomes 0.2.
int32_t RenderState::SetColorTransform(const int16_t c[8], int32_t blend) {
    ColorTransform8 t;
    t.offset[0] = c[3] / 255.0f;
    t.offset[1] = c[5] / 255.0f;
    t.offset[2] = c[7] / 255.0f;
    t.offset[3] = c[1] / 255.0f;
    t.multiplier[0] = c[2] * 0.00390625f;
    t.multiplier[1] = c[4] * 0.00390625f;
    t.multiplier[2] = c[6] * 0.00390625f;
    t.multiplier[3] = c[0] * 0.00390625f;
    return context->renderer->SetColorTransform(t, MapCoreBlend(blend));
}

// ---- fonts ----

namespace {

// The font over the kit's byte reader; a read past the data marks it bad.
struct FontReader {
    MemoryReader r;
    bool bad = false;
    FontReader(const uint8_t* data, size_t size) : r(data, size > UINT32_MAX ? UINT32_MAX : uint32_t(size)) {}
    // Checks the room without advancing. Once bad is set, later calls fail too and reads return 0,
    // so a caller can read several fields and test bad once.
    bool Take(size_t n) {
        if (n > r.Left()) bad = true;
        return !bad;
    }
    uint8_t U8() {
        uint8_t v = 0;
        if (Take(1)) r.ReadU8(v);
        return v;
    }
    uint16_t U16() {
        uint16_t v = 0;
        if (Take(2)) r.ReadU16(v);
        return v;
    }
    uint32_t U32() {
        uint32_t v = 0;
        if (Take(4)) r.ReadU32(v);
        return v;
    }
    float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    void Skip(size_t n) {
        if (Take(n)) r.Skip(uint32_t(n));
    }
    const uint8_t* At() const { return r.At(); }
    size_t Left() const { return r.Left(); }
};

}  // namespace

// Reads versions 1 to 5. The font is marked failed from the start and cleared only on the last
// step, so every early return leaves it marked.
bool ParseFont(const uint8_t* data, size_t size, Font& font, KitVector<KitString>& pageNames) {
    font.failed = true;
    if (!data || size < 8) return false;
    FontReader r{data, size};
    font.version = r.U8();
    if (font.version < 1 || font.version > 5) return false;
    font.designHeight = r.U16();
    font.pageCount = r.U8();
    const uint16_t glyphs = r.U16();
    // From version 2 a block with a 16-bit length precedes the rest; its content is passed over.
    if (font.version >= 2) r.Skip(r.U16());
    if (font.version >= 3) {
        const uint32_t n = r.U32();
        // The length comes from the data, so it is checked before assign reads that many bytes.
        if (!r.Take(n)) return false;
        font.name.assign(reinterpret_cast<const char*>(r.At()), n);
        r.Skip(n);
    }
    pageNames.clear();
    for (uint32_t i = 0; i < font.pageCount && !r.bad; ++i) {
        KitString name;
        while (true) {
            const uint8_t c = r.U8();
            if (r.bad || c == 0) break;
            name.push_back(char(c));
        }
        pageNames.push_back(name);
    }
    // A glyph record is 27 bytes: 2 for the code, 1 for the page, 16 for four floats and 8 for
    // four 16-bit values. Testing the total first stops a large count from filling the vector out
    // of short data.
    if (r.bad || size_t(glyphs) * 27 > r.Left()) return false;
    font.glyphs.clear();
    for (uint32_t i = 0; i < glyphs; ++i) {
        Glyph g;
        g.code = r.U16();
        g.page = r.U8();
        g.l = r.F32();
        g.t = r.F32();
        g.r = r.F32();
        g.b = r.F32();
        g.x = int16_t(int16_t(r.U16()) - 2);
        g.y = int16_t(int16_t(r.U16()) - 2);
        const uint16_t w = r.U16(), h = r.U16();
        if (r.bad || g.page >= font.pageCount || w > 32767 || h > 32767) return false;
        // Find searches by halves and needs ascending codes. From version 4 the data must already
        // be in order, with equal codes allowed; older data is sorted below.
        if (font.version >= 4 && !font.glyphs.empty() && g.code < font.glyphs.back().code) return false;
        g.width = int16_t(w);
        g.height = int16_t(h);
        font.glyphs.push_back(g);
    }
    if (font.version < 4)
        std::stable_sort(font.glyphs.begin(), font.glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.code < b.code; });
    font.failed = false;
    return true;
}

// With duplicate codes the first in the data wins, since the sort is stable. The pointer refers
// into glyphs, so it holds only while that vector is unchanged.
const Glyph* Font::Find(uint16_t code) const {
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code, [](const Glyph& g, uint16_t c) { return g.code < c; });
    return it != glyphs.end() && it->code == code ? &*it : nullptr;
}

Font::~Font() {
    for (HostTexture* t : pages)
        if (t) GetHostServices().ReleaseTexture(t);
}

TextObject::TextObject(RenderState* s) : state(s), runs(Owner{s ? uintptr_t(s->context) : 0}) {}

// Device buffers go back through state, which must therefore outlive the text. With a null state
// no run has buffers, so the inner loop does nothing.
TextObject::~TextObject() {
    for (TextRun* r : runs) {
        for (const DeviceBuffer& b : r->buffers) state->ReleaseDeviceBuffer(b.handle, b.bytes);
        Destroy(r);
    }
}

namespace {

// Buffers of the player's vertex limit (rounded down to whole triangles)
// for a run whose quads reach the device threshold; none when any fails.
void MakeRunBuffers(RenderState* state, TextRun* run) {
    if (!state) return;
    PlayerContext& c = *state->context;
    const uint64_t vertices = uint64_t(run->capacity) * 6;
    // With a vertexLimit of 1000 this is 999, so no triangle straddles two buffers. A capacity of
    // 400 glyphs needs 2400 vertices, held in buffers of 999, 999 and 402.
    const uint32_t per = c.vertexLimit / 3 * 3;
    if (!c.hostVertexBuffers || vertices < c.hostVertexThreshold || per == 0 || vertices == 0) return;
    // Room for every handle first: none is made that the run could not hold.
    try {
        run->buffers.reserve(size_t((vertices + per - 1) / per));
    } catch (const std::bad_alloc&) {
        return;  // drawn from memory
    }
    for (uint64_t left = vertices; left > 0;) {
        const uint32_t count = uint32_t(std::min<uint64_t>(left, per));
        uint32_t bytes = 0;
        void* b = c.renderer->CreateVertexBuffer(count, 1, bytes);
        if (!b) {
            // All or nothing: a run with only some of its buffers could not be drawn from the
            // device, so those made are returned.
            for (const DeviceBuffer& made : run->buffers) state->ReleaseDeviceBuffer(made.handle, made.bytes);
            run->buffers.clear();
            return;
        }
        run->buffers.push_back({b, bytes});
        c.inUse[0] += bytes;
        left -= count;
    }
    run->perBuffer = per;
}

}  // namespace

// Returns null for missing arguments, a zero design height (it is a divisor below) or no run; a
// failure to grow the list throws bad_alloc instead.
TextRun* AddTextRun(TextObject* text, Font* font, float size, const uint8_t rgba[4], uint32_t capacity) {
    if (!text || !font || font->designHeight == 0) return nullptr;
    PoolSet* pools = text->state ? &text->state->context->pools : nullptr;
    auto* run = Make<TextRun>(pools ? pools->owner : 0, pools);
    if (!run) return nullptr;
    try {
        // Reserved before the run gets device buffers, so the push_back at the end cannot fail and
        // strand them.
        text->runs.reserve(text->runs.size() + 1);
    } catch (const std::bad_alloc&) {
        Destroy(run);
        throw;
    }
    run->font = font;
    std::memcpy(run->colour, rgba, 4);
    // A size of 12 with a design height of 48 gives a scale of 1.0.
    run->scale = size * 4.0f / float(font->designHeight);
    run->capacity = capacity;
    run->renderer = text->state ? text->state->context->renderer : nullptr;
    MakeRunBuffers(text->state, run);
    text->runs.push_back(run);
    return run;
}

// Files the glyph under its page's texture so DrawText can draw each page in one go. A code the
// font lacks is still stored, with a null glyph, and takes up its six vertices.
void AddGlyph(TextRun* run, uint16_t code, float penX, float penY) {
    if (!run) return;
    if (run->glyphCount >= run->capacity) return;  // past the run's capacity: dropped
    const Glyph* g = run->font->Find(code);
    HostTexture* page = g && g->page < run->font->pages.size() ? run->font->pages[g->page] : nullptr;
    auto [group, made] = run->groups.FindOrInsert(page);
    if (!group) return;  // no memory for the page's group: the glyph is dropped
    if (made) group->value = KitVector<TextRun::Entry>(Owner{run->owner});
    group->value.push_back({code, penX, penY, g});
    ++run->glyphCount;
}

// Writes six vertices of x, y, u, v per entry, in group order. DrawText walks the groups the same
// way to find its vertices, so build again after adding glyphs.
void BuildText(TextRun* run, float left, float right, bool clip) {
    if (!run) return;
    run->vertices.clear();
    run->vertices.reserve(size_t(run->glyphCount) * 24);
    const float lo = left - 4, hi = right + 4;
    for (auto& group : run->groups)
        for (const TextRun::Entry& e : group.value) {
            const Glyph* g = e.glyph;
            float q[6][4] = {};
            if (g) {
                float x0 = g->x * run->scale + e.x, y0 = g->y * run->scale + e.y;
                float x1 = x0 + g->width * run->scale, y1 = y0 + g->height * run->scale;
                float L = g->l, T = g->t, R = g->r, B = g->b;
                const float w = g->width * run->scale;
                // Clipping trims the quad and its texture span in proportion. With x0 = 90, width
                // 20 and lo = 100, c is 10, so half the span is cut from the start. A glyph wholly
                // outside collapses to zero width but keeps its vertices. The width test avoids
                // dividing by zero.
                if (clip && w > 0) {
                    float c = 0, d = 0;
                    if (x0 < lo) {
                        c = lo - x0;
                        x0 = lo;
                    }
                    x1 = std::max(x1, lo);
                    if (x1 > hi) {
                        d = x1 - hi;
                        x1 = hi;
                    }
                    x0 = std::min(x0, hi);
                    if (R >= L) {
                        const float span = R - L;
                        L += c * span / w;
                        R -= d * span / w;
                    } else {
                        // When r is below l the glyph lies turned on its page, so moving right on
                        // screen runs from T to B, and the cut applies there.
                        const float span = B - T;
                        T += c * span / w;
                        B -= d * span / w;
                    }
                }
                // Tested on the stored glyph, because clipping can push L past R on an upright
                // one.
                const bool rotated = g->r < g->l;
                const float tl[4] = {x0, y0, L, T};
                const float tr[4] = {x1, y0, rotated ? L : R, rotated ? B : T};
                const float bl[4] = {x0, y1, rotated ? R : L, rotated ? T : B};
                const float br[4] = {x1, y1, R, B};
                const float* order[6] = {tl, tr, bl, tr, br, bl};
                for (int i = 0; i < 6; ++i) std::memcpy(q[i], order[i], 16);
            }
            for (auto& v : q) run->vertices.insert(run->vertices.end(), v, v + 4);
        }
    UploadRun(run);
}

// Each buffer filled to its size in turn; the memory copy then goes.
void UploadRun(TextRun* run) {
    run->uploaded = 0;
    // No device buffers or no renderer: uploaded stays 0, which tells DrawText to use the memory
    // copy.
    if (run->buffers.empty() || !run->renderer) return;
    const uint32_t total = uint32_t(run->vertices.size() / 4);
    for (size_t i = 0; i < run->buffers.size() && run->uploaded < total; ++i) {
        const uint32_t count = std::min(run->perBuffer, total - run->uploaded);
        if (run->renderer->UploadVertices(run->buffers[i].handle, run->vertices.data() + size_t(run->uploaded) * 4, 0,
                                          count, 1) < 0)
            break;
        run->uploaded += count;
    }
    if (run->uploaded < total) {
        run->uploaded = 0;  // drawn from memory instead
        return;
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    KitVector<float>(Owner{run->owner}).swap(run->vertices);
}

void DrawText(RenderState& state, TextObject* text) {
    if (!text) return;
    // Quads queued before the text must be painted under it.
    state.FlushBatch();
    HostCallbacks* r = state.context->renderer;
    for (TextRun* run : text->runs) {
        const bool device = run->uploaded > 0;
        const size_t available = device ? run->uploaded : run->vertices.size() / 4;
        size_t at = 0;  // in vertices
        for (auto& group : run->groups) {
            const uint32_t count = uint32_t(group.value.size() * 6);
            // Stops this run when its built vertices do not cover the group; later runs are still
            // drawn.
            if (at + count > available) break;
            state.SetColor(run->colour[0], run->colour[1], run->colour[2], run->colour[3]);
            state.SetTexture(group.key, true);
            if (!device) {
                r->DrawVertices(run->vertices.data() + at * 4, count, 1, 0);
                at += count;
                continue;
            }
            // A group may run on across a buffer's end into the next.
            for (uint32_t left = count; left > 0;) {
                const size_t index = at / run->perBuffer;
                const uint32_t first = uint32_t(at % run->perBuffer);
                // With 999 per buffer and at = 996, a group of 12 draws 3 vertices from one buffer
                // and 9 from the next.
                const uint32_t n = std::min(left, run->perBuffer - first);
                r->DrawVertexBuffer(run->buffers[index].handle, first, n, 1, 0);
                at += n;
                left -= n;
            }
        }
    }
    // Leaves no page texture bound, so a following DrawArray does not treat itself as textured.
    // The last run's colour stays set.
    state.SetTexture(nullptr, false);
}

// ---- fonts from their bytes ----

Font* BuildFont(const uint8_t* bytes, size_t size) {
    Font* f = new (std::nothrow) Font;
    if (!f) return nullptr;
    try {
        KitVector<KitString> pages;
        if (!ParseFont(bytes, size, *f, pages)) {
            f->Release();
            return nullptr;
        }
        // Reserved up front so that storing a new texture cannot throw and lose it.
        f->pages.reserve(pages.size());
        HostServices& s = GetHostServices();
        for (const KitString& p : pages) {
            HostTexture* t = s.CreateTexture();
            if (t) {
                int32_t tr = 0;
                t->Load(tr, p.c_str());
                if (tr < 0) {
                    s.ReleaseTexture(t);
                    t = nullptr;
                }
            }
            // A failed page is stored as null to keep positions in step with each glyph's page
            // number.
            f->pages.push_back(t);
        }
    } catch (const std::bad_alloc&) {
        f->Release();  // takes the pages made so far
        return nullptr;
    }
    return f;
}

}  // namespace vesk
