/*
 * Lays queued text lines out as textured quads, six vertices a glyph, for a caller that draws
 * batch after batch. The position in the queue is kept between BuildBatch calls, so each call goes
 * on where the last one stopped.
 */
#include "render/device/DebugText.h"

#include <cmath>
#include <cstring>

Z3D_DebugText::Z3D_DebugText() {
    for (uint32_t c = 0; c < 256; ++c) {
        // Cells are 9 by 16 texels, 28 to a row, in a 256-texel square. 'A' (65) is in column 9,
        // row 2, so its corner is at 81, 32.
        const float left = float(9 * (c % 28)), top = float(16 * (c / 28));
        glyphs_[c][0] = left / 256.0f;
        glyphs_[c][1] = top / 256.0f;
        glyphs_[c][2] = (left + 8) / 256.0f;
        glyphs_[c][3] = (top + 15) / 256.0f;
    }
    queues_[0].reserve(64);
    queues_[1].reserve(64);
}

void Z3D_DebugText::AddLine(float, float, uint32_t, uint32_t, const char*, ...) {}

void Z3D_DebugText::AddLineV(float, float, uint32_t, uint32_t, const char*, va_list) {}

// A fraction of the screen height: 15 texels on a 600-pixel screen give 0.025.
float Z3D_DebugText::LineHeight(float screenHeight) const {
    constexpr size_t kA = 'A';
    return (glyphs_[kA][3] - glyphs_[kA][1]) * 256.0f / screenHeight;
}

uint32_t Z3D_DebugText::BuildBatch(Z3D_DebugTextVertex* out, float width, float height) {
    std::vector<Z3D_DebugTextLine>& q = queues_[drawing_];
    const float lineHeight = LineHeight(height);
    const float linePixels = lineHeight * height;
    uint32_t used = 0;
    for (; next_ < q.size(); ++next_) {
        Z3D_DebugTextLine& line = q[next_];
        if (line.text[0] == '\0') continue;
        uint32_t glyphs = 0;
        // Bytes from 0x80 up are negative as signed char and are not drawn. This test must match
        // the one in the layout loop, or the room reserved would be wrong.
        for (const char* c = line.text; *c; ++c)
            if (static_cast<signed char>(*c) >= 32) ++glyphs;
        const uint32_t need = 6 * glyphs;
        // Vertices already laid out are returned first; the failure is then reported by the next
        // call, which starts at this same line.
        if (need >= MaxVertices) return used ? used / 3 : BatchFailed;
        if (used + need >= MaxVertices) break;
        const float y = line.relative ? lineHeight * line.y + line.yOffset : line.y;
        const float startX = std::trunc(width * line.x);
        float penX = startX;
        // Line positions run down from the top while the output's y runs up, so a new line lowers
        // penY.
        float penY = std::trunc((1.0f - (y + 0.025f)) * height);
        for (const char* c = line.text; *c; ++c) {
            const signed char ch = static_cast<signed char>(*c);
            if (ch == '\n') {
                penX = startX;
                penY -= linePixels;
                continue;
            }
            if (ch == '\t') {
                const float stop = float(tabSize) * 8.0f;
                // Stops count from the screen's left edge: with a tab size of 5 they are 40 pixels
                // apart, so a pen at 50 moves to 80, and so does one at exactly 40.
                penX = (std::trunc(penX / stop) + 1.0f) * stop;
                continue;
            }
            if (ch < 32) continue;
            const float* g = glyphs_[uint8_t(ch)];
            const float w = (g[2] - g[0]) * 256.0f / scale, h = (g[3] - g[1]) * 256.0f / scale;
            const float x0 = penX - 0.5f, x1 = penX + w - 0.5f, y0 = penY - 0.5f, y1 = penY - h - 0.5f;
            auto vertex = [&](float x, float yy, float u, float v) {
                return Z3D_DebugTextVertex{x, yy, line.color0, line.color1, int16_t(u * 32767.0f), int16_t(v * 32767.0f)};
            };
            const Z3D_DebugTextVertex tl = vertex(x0, y0, g[0], g[1]), bl = vertex(x0, y1, g[0], g[3]);
            const Z3D_DebugTextVertex tr = vertex(x1, y0, g[2], g[1]), br = vertex(x1, y1, g[2], g[3]);
            // Two triangles with the same winding, sharing the edge from bottom left to top right.
            const Z3D_DebugTextVertex quad[6] = {tl, bl, tr, br, tr, bl};
            std::memcpy(out + used, quad, sizeof quad);
            used += 6;
            penX += w;
        }
        line.text[0] = '\0';
    }
    return used / 3;
}
