#pragma once

// The device's text overlay: queued lines drawn with a fixed 8 x 15 bitmap
// font at the end of every scene. Adding a line does nothing (the engine's
// debug print is switched off), so every scene finds both queues empty; the
// layout of a batch is kept for the lines a tool queues directly.

#include <cstdarg>
#include <cstdint>
#include <vector>

class Z3D_Device;
class Z3D_GpuTexture;
class Z3D_VertexBuffer;
struct IDirect3DVertexDeclaration9;
class Z3D_VertexDeclBuilder;
struct Z3D_BlendState;
struct Z3D_DepthStencilState;
struct Z3D_SamplerState;

struct Z3D_DebugTextLine {
    uint32_t color0 = 0xFFFFFFFF, color1 = 0xFFFFFFFF;
    uint16_t count = 0;
    uint8_t relative = 0;
    float x = 0, y = 0, yOffset = 0;
    char text[1012] = {};
};

struct Z3D_DebugTextVertex {
    float x, y;
    uint32_t color0, color1;
    int16_t u, v;
};
static_assert(sizeof(Z3D_DebugTextVertex) == 20);

class Z3D_DebugText {
public:
    static constexpr uint32_t MaxVertices = 0x6000;
    static constexpr uint32_t BufferBytes = 0x78000;
    static constexpr uint32_t BatchFailed = 0xFFFF;

    Z3D_DebugText();

    // Does nothing: the debug print is off.
    void AddLine(float x, float y, uint32_t color0, uint32_t color1, const char* format, ...);
    void AddLineV(float x, float y, uint32_t color0, uint32_t color1, const char* format, va_list args);
    // What a tool queues directly into the queue being filled.
    void QueueLine(const Z3D_DebugTextLine& line) { queues_[1 - drawing_].push_back(line); }

    // Lines from the next one to emit into vertices (MaxVertices room):
    // the triangle count, or BatchFailed when a line alone does not fit.
    uint32_t BuildBatch(Z3D_DebugTextVertex* vertices, float width, float height);
    // One scene's drawing: batches handed to draw(vertices, triangles);
    // an empty queue only toggles which queue is drawn.
    template <typename DrawFn>
    void Draw(float width, float height, DrawFn&& draw);

    // The font texture, vertex buffer, declaration, shaders and states on
    // the device; false when one of them cannot be made.
    bool CreateDeviceResources(Z3D_Device* device);
    void ReleaseDeviceResources();
    // The end of a scene: the queued lines over the main targets.
    void DrawOnDevice(Z3D_Device* device);
    Z3D_GpuTexture* FontTexture() const { return font_; }
    // The vertex layout's shared declaration (from the declaration cache).
    IDirect3DVertexDeclaration9* Declaration() const;

    float LineHeight(float screenHeight) const;
    const float* Glyph(uint8_t c) const { return glyphs_[c]; }
    uint32_t DrawingQueue() const { return drawing_; }

    uint16_t tabSize = 5;
    float scale = 1.0f;
    uint32_t enabled = 1;
    bool drawn = false;

private:
    float glyphs_[256][4];
    std::vector<Z3D_DebugTextLine> queues_[2];
    uint32_t drawing_ = 1;
    uint32_t next_ = 0;
    std::vector<Z3D_DebugTextVertex> scratch_;
    Z3D_GpuTexture* font_ = nullptr;
    Z3D_VertexBuffer* vertices_ = nullptr;
    Z3D_VertexDeclBuilder* declaration_ = nullptr;
    Z3D_BlendState* blend_ = nullptr;
    Z3D_DepthStencilState* depthStencil_ = nullptr;
    Z3D_SamplerState* sampler_ = nullptr;
    void* shaders_ = nullptr;  // the tech_debug_text pair
};

// Packed ARGB callers give to the overlay's vertex order: red and blue swap.
constexpr uint32_t Z3D_SwapRedBlue(uint32_t c) {
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

// The device's overlay (null until the shader data is loaded).
extern Z3D_DebugText* g_Z3DDebugText;

template <typename DrawFn>
void Z3D_DebugText::Draw(float width, float height, DrawFn&& draw) {
    if (!enabled) return;
    std::vector<Z3D_DebugTextLine>& q = queues_[drawing_];
    if (q.empty()) {
        drawing_ ^= 1;
        return;
    }
    scratch_.resize(MaxVertices);
    while (next_ < q.size()) {
        const uint32_t triangles = BuildBatch(scratch_.data(), width, height);
        if (triangles == BatchFailed) break;
        if (triangles) draw(scratch_.data(), triangles);
    }
    drawn = true;
    next_ = 0;
    q.clear();
    drawing_ ^= 1;
}
