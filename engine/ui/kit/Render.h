#pragma once
// The kit's render path: a movie's two matrix stacks, vertex arrays in the
// four formats, the batch of pre-transformed quads, state changes to the
// host's render interface; and device fonts drawn from bitmap font files.

#include <cstdint>

#include "ui/kit/Kit.h"
#include "ui/kit/Memory.h"
#include "ui/kit/Tree.h"

namespace vesk {

class PlayerContext;
class SharedResource;

struct Mat4 {
    float m[16];  // row-major: m[r * 4 + c]; maps column vectors
    static Mat4 Identity();
    static Mat4 Affine(float a, float b, float c, float d, float tx, float ty);
    Mat4 Times(const Mat4& o) const;  // this x o: o applies first
};

struct DeviceBuffer {
    void* handle;
    uint32_t bytes;
};

struct VertexArray {
    uint8_t* system = nullptr;
    uint32_t systemBytes = 0;
    void* device = nullptr;
    uint32_t deviceBytes = 0;
    bool memoryOnly = true;
    uint32_t format = 0;
    uint32_t count = 0;
};

class RenderState {
public:
    explicit RenderState(PlayerContext* context);
    ~RenderState();

    PlayerContext* context;
    class Movie* movie = nullptr;  // whose release scopes take the device buffers
    KitVector<Mat4> stacks[2];
    uint32_t current = 0;
    Mat4 frameBase = Mat4::Identity();  // the frame set-up's matrix: the core's matrices start from it
    bool textureBound = false, gradientBound = false;
    uint8_t colour[4] = {255, 255, 255, 255};
    uint8_t* batch = nullptr;       // write position
    uint8_t* batchOwn = nullptr;    // the kit's own buffer
    bool batchFromRenderer = false;
    uint32_t pending = 0, capacity = 0;

    Mat4& Top() { return stacks[current].back(); }
    void Push();
    void Pop();
    void Select(uint32_t stack) { current = stack == 0 ? 0 : 1; }

    int32_t Begin();
    void End();
    VertexArray* CreateArray(uint32_t count, bool colour, bool& deviceUv, bool& deviceBuffer, bool& systemCopy);
    void FillArray(VertexArray* a, const void* data, uint32_t count);
    void DrawArray(VertexArray* a, uint32_t count, bool strip, bool generateUv);
    void ReleaseArray(VertexArray* a);
    // The device and system vertex bytes in use against the player's budgets.
    void BudgetState(bool& deviceOver, bool& systemOver) const;
    // Through the movie's release scopes; at once without a movie.
    void ReleaseDeviceBuffer(void* handle, uint32_t bytes);
    void FlushBatch();
    void SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    int32_t SetColorTransform(const int16_t core[8], int32_t blend);
    // A texture (none: untextured) or a gradient entry's texture (none
    // unbinds), each with its bound flag; the batch drawn before goes first.
    void SetTexture(HostTexture* texture, bool smooth);
    void SetGradientTexture(SharedResource* gradient);

private:
    void ObtainBatch();
    void AppendQuad(const uint8_t* six);
};

// Hands a device buffer back to the renderer; its bytes leave the device
// count only when the renderer takes it.
void GiveBackDeviceBuffer(PlayerContext& context, void* handle, uint32_t bytes);

// Core blend values (the modes of SetBlendMode) to the renderer's, by
// the kit's one table of names; 14 for a value past them.
uint32_t MapCoreBlend(int32_t core);

// ---- device fonts ----
struct Glyph {
    uint16_t code;
    uint8_t page;
    float l, t, r, b;
    int16_t x, y, width, height;
};

// Shared by every movie: kit-global memory.
class Font : public CountedRef {
public:
    uint8_t version = 0;
    uint16_t designHeight = 0;
    uint8_t pageCount = 0;
    KitString name;
    KitVector<HostTexture*> pages;  // one host texture per page
    KitVector<Glyph> glyphs;        // sorted by code
    bool failed = false;
    const Glyph* Find(uint16_t code) const;
    ~Font() override;
};

// Parses a font file; false (the font failed) when the bytes do not hold
// one. Page names are handed to `page` in order.
bool ParseFont(const uint8_t* data, size_t size, Font& font, KitVector<KitString>& pageNames);

struct TextRun {
    // Its glyph groups' nodes come from the pool set (the player's), or
    // kit-global memory without one; its lists carry the set's owner.
    explicit TextRun(PoolSet* pools = nullptr)
        : owner(pools ? pools->owner : 0), vertices(Owner{owner}), groups(pools), buffers(Owner{owner}) {}
    uintptr_t owner;
    HostCallbacks* renderer = nullptr;
    Font* font = nullptr;
    uint8_t colour[4] = {};
    float scale = 1;
    uint32_t capacity = 0;
    KitVector<float> vertices;  // 6 x (x, y, u, v) a glyph
    struct Entry {
        uint16_t code;
        float x, y;
        const Glyph* glyph;  // looked up once, as the glyph is added (null: none)
    };
    Tree<HostTexture*, KitVector<Entry>> groups;  // by page texture
    uint32_t glyphCount = 0;  // of all groups
    uint32_t built = 0;
    // A run large enough keeps its quads in device buffers (format 1) of
    // perBuffer vertices each but the last; uploaded counts those in them.
    KitVector<DeviceBuffer> buffers;
    uint32_t perBuffer = 0;
    uint32_t uploaded = 0;
};

struct TextObject {
    TextObject() = default;
    explicit TextObject(RenderState* s);  // its runs in the player's memory
    TextObject(const TextObject&) = delete;
    TextObject& operator=(const TextObject&) = delete;
    RenderState* state = nullptr;
    KitVector<TextRun*> runs;
    ~TextObject();
};

TextRun* AddTextRun(TextObject* text, Font* font, float size, const uint8_t rgba[4], uint32_t capacity);
void AddGlyph(TextRun* run, uint16_t code, float penX, float penY);
void BuildText(TextRun* run, float left, float right, bool clip);
void UploadRun(TextRun* run);
void DrawText(RenderState& state, TextObject* text);

// A font parsed from its file's bytes, its pages loaded as the host's
// textures by name; null when the bytes hold no font.
Font* BuildFont(const uint8_t* bytes, size_t size);

}  // namespace vesk
