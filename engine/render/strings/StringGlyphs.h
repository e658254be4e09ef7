#pragma once

// A slot's text as glyph records: inline markup switches colour, alpha,
// font page and scale, inserts characters by code, breaks lines and sets
// the wrap width, alignment and background box; the records are then
// wrapped, aligned and framed. Segments become single quads.

#include <cstdint>
#include <vector>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/strings/StringModule.h"

namespace str {

enum GlyphKind : uint32_t { KindGlyph = 0, KindSpace = 1, KindBackground = 2 };
// The x of a space at which a line was broken.
constexpr float HiddenX = -10000.0f;

struct Glyph {
    float x = 0, y = 0;
    uint32_t kind = KindGlyph;
    uint32_t colour = 0;  // ARGB
    float width = 0, height = 0;
    float rect[4] = {};  // first u, second u, first v, second v
    uint16_t page = 0;
    float depth = 0;  // set by the pass
};

// The glyph records of the strings drawn in one pass.
class GlyphBatch {
public:
    static constexpr uint32_t MaxGlyphs = 4096;
    // Dropped when the batch is full.
    void Add(const Glyph& g) {
        if (glyphs.size() < MaxGlyphs) glyphs.push_back(g);
    }
    std::vector<Glyph> glyphs;
    float sizeFactor = 1.0f;  // pen advance and line height per unit of glyph size
};

// Appends the slot's records; 1 when built, 0 without a font (the slot's
// layout fields left as they were). Under the module's mutex.
int32_t STR_BuildGlyphs(Module& m, int32_t slot, GlyphBatch& batch);
// Wraps, aligns and frames the records from first on, those that
// STR_BuildGlyphs just appended for the slot.
void STR_LayoutText(Module& m, int32_t slot, GlyphBatch& batch, size_t first);

struct SegmentQuad {
    mth::Vector3 corners[4];  // pixels, depth 1
    float rect[4] = {};
    uint32_t colour = 0;
    uint16_t page = 0;
};
// 1 with the segment's quad: its points in pixels (y up in the segment's
// units), widened across by half its width each way; 0 without a font, a
// page without a table, or a segment of no length.
int32_t STR_DrawSegment(const Module& m, int32_t segment, SegmentQuad& out);

// The 2D pass of one viewport on a display of that size, under the
// module's mutex: the texts without a followed object level by level of
// their order, each placed at its position in pixels, then the segments;
// everything at depth 1 - order / 255.
void STR_Draw2D(Module& m, uint8_t viewport, float displayWidth, float displayHeight, GlyphBatch& glyphs,
                std::vector<SegmentQuad>& segments);
// The same with the module's mutex already held.
void STR_Draw2DLocked(Module& m, uint8_t viewport, float displayWidth, float displayHeight, GlyphBatch& glyphs,
                      std::vector<SegmentQuad>& segments);

// A 3D text of the 3D pass: its records in the batch and where they go.
struct Placed3D {
    int32_t slot = -1;
    size_t first = 0, count = 0;
    mth::Matrix4 matrix = mth::Matrix4::Identity();  // X and Y rows negated
    float sizeFactor = 1.0f;
};
// The 3D pass of one viewport, under the module's mutex: the texts that
// follow an object, level by level of their order, each facing the camera
// (3D flag 0x1) or turned as its object, sized by the distance along the
// camera's sight axis (0x1 with 0x2), at the object's position plus the
// offset (turned by the object with 0x4). camera: rows are the camera's
// axes and position. Debug passes draw the debug groups only.
void STR_Draw3D(Module& m, uint8_t viewport, const mth::Matrix4& camera, bool debug, GlyphBatch& glyphs,
                std::vector<Placed3D>& placed);
void STR_Draw3DLocked(Module& m, uint8_t viewport, const mth::Matrix4& camera, bool debug, GlyphBatch& glyphs,
                      std::vector<Placed3D>& placed);

}  // namespace str
