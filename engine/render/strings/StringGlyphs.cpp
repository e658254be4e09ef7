/*
 * Turns the module's text slots into positioned glyph records and its line segments into textured
 * quads. For each slot, STR_BuildGlyphs parses the text and its slash directives into records
 * starting at the origin, and STR_LayoutText then wraps, aligns and frames them. The two share the
 * slot's measures, which the build resets and fills, and the index of the slot's first record in
 * the batch, so they must run in that order. The 2D path then moves the records to their screen
 * position, while the 3D path leaves them local and stores a matrix beside them. The Locked
 * functions take no lock themselves; the plain ones hold the module's mutex around them.
 */
#include "render/strings/StringGlyphs.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "render/materials/TextureResources.h"

namespace str {

namespace {

using Text = std::u16string_view;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexDigit(char16_t c) {
    if (IsDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Parsing stops at the first character that does not fit; at most what a
// u32 holds is kept (the text is a script's).
uint32_t Decimal(Text t) {
    uint64_t v = 0;
    for (char16_t c : t) {
        if (!IsDigit(c)) break;
        // Capping at each digit keeps v * 10 within 64 bits however long the text is.
        v = std::min<uint64_t>(v * 10 + uint64_t(c - u'0'), 0xFFFFFFFFu);
    }
    return uint32_t(v);
}

// Not capped like Decimal: earlier digits are shifted out, so nine digits 123456789 leave
// 0x23456789.
uint32_t Hex(Text t) {
    uint32_t v = 0;
    for (char16_t c : t) {
        const int d = HexDigit(c);
        if (d < 0) break;
        v = (v << 4) | uint32_t(d);
    }
    return v;
}

// Digits with at most one decimal point; how many characters it took.
float Fraction(Text t, size_t* taken = nullptr) {
    double v = 0, scale = 0;
    size_t i = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i];
        // A scale of 0 means no point has been seen yet, so a second point ends the number:
        // "1.2.3" gives 1.2 with three characters taken.
        if (c == u'.' && scale == 0) {
            scale = 1;
        } else if (IsDigit(c)) {
            if (scale == 0) {
                v = v * 10 + (c - u'0');
            } else {
                scale *= 0.1;
                v += (c - u'0') * scale;
            }
        } else {
            break;
        }
    }
    if (taken) *taken = i;
    return float(std::min(v, 1e30));
}

// Alpha sits in the top byte and colour in the low 24 bits, so the two can simply be joined with
// an or.
struct Style {
    uint32_t alpha, colour, page;
    float scale;
};

// Holds the pen while one text is read: pen_ is the x of the next glyph, top_ the current line's y
// and lowest_ the lowest glyph bottom so far. base_ is the lasting style; now_ applies to the next
// character and then falls back to base_.
class Builder {
public:
    Builder(Module& m, Slot& s, GlyphBatch& b) : m_(m), s_(s), b_(b) {}

    void Run(Text t) {
        size_t i = 0;
        while (i < t.size()) {
            const char16_t c = t[i];
            if (c == u'\n') {
                NewLine();
                ++i;
                continue;
            }
            if (c != u'/') {
                Character(c);
                ++i;
                continue;
            }
            if (i + 1 >= t.size()) {
                ++i;  // a lone slash at the end
                continue;
            }
            const char16_t letter = t[i + 1];
            if (letter == u'/') {
                Character(u'/');
                i += 2;
                continue;
            }
            if (letter == u'n') {
                NewLine();
                i += 2;
                continue;
            }
            // The argument runs to the next slash, which is used up with it: "/cFF0000/A" draws A
            // in colour 0xFF0000. A directive that follows directly needs a slash of its own.
            size_t end = i + 2;
            while (end < t.size() && t[end] != u'/') ++end;
            Directive(letter, t.substr(i + 2, end - (i + 2)));
            // Without a closing slash, end is already the text's size, and end + 1 would pass it.
            i = std::min(end + 1, t.size());
        }
        // The last line has no break after it, so its width is counted here.
        s_.textWidth = std::max(s_.textWidth, pen_);
        s_.textHeight = lowest_;
    }

private:
    void NewLine() {
        s_.textWidth = std::max(s_.textWidth, pen_);
        pen_ = 0;
        // The next line starts below the tallest glyph so far. A further break with no glyph
        // between adds no height, since lowest_ has not moved.
        top_ = lowest_;
    }

    // Capital A, C and S change the lasting style and the current one; their small forms change
    // only the current one, which Character resets. Shifting alpha by 24 keeps just its last two
    // hex digits.
    void Directive(char16_t letter, Text arg) {
        switch (letter) {
            case u'&': Character(char16_t(Decimal(arg))); break;
            case u'A': base_.alpha = now_.alpha = Hex(arg) << 24; break;
            case u'a': now_.alpha = Hex(arg) << 24; break;
            case u'C': base_.colour = now_.colour = Hex(arg) & 0xFFFFFFu; break;
            case u'c': now_.colour = Hex(arg) & 0xFFFFFFu; break;
            case u'F': Font(arg); break;
            case u'f': now_.page = Decimal(arg); break;
            case u'S': base_.scale = now_.scale = Fraction(arg); break;
            case u's': now_.scale = Fraction(arg); break;
            case u'J':
            case u'j': Alignment(arg); break;
            default: break;  // markers and unknown directives draw nothing
        }
    }

    // The letter after F picks a wrap width, a box height, both, or the frame's attributes;
    // anything else is read as a lasting page number.
    void Font(Text arg) {
        const char16_t kind = arg.empty() ? 0 : arg[0];
        const Text rest = arg.empty() ? arg : arg.substr(1);
        if (kind == u'w') {
            s_.wrapWidth = Fraction(rest) * m_.screenWidth;
        } else if (kind == u'h') {
            s_.boxHeight = Fraction(rest) * m_.screenHeight;
        } else if (kind == u's') {
            size_t taken = 0;
            s_.wrapWidth = Fraction(rest, &taken) * m_.screenWidth;
            // The number stops at its first foreign character, and exactly one separator is
            // skipped: "0.5,0.25" on a 1280 x 720 screen gives a wrap width of 640 and a height of
            // 180.
            s_.boxHeight = taken < rest.size() ? Fraction(rest.substr(taken + 1)) * m_.screenHeight : 0.0f;
        } else if (kind == u'd') {
            Box(rest);
        } else {
            base_.page = now_.page = Decimal(arg);
        }
    }

    // Looks at every neighbouring pair, so "xcyb" sets alignX 1 and alignY 2. The stored number is
    // the letter's place in codes, and STR_LayoutText and Wrap test those numbers, so the order of
    // the letters must stay.
    void Alignment(Text arg) {
        for (size_t i = 0; i + 1 < arg.size(); ++i) {
            const char16_t a = arg[i], v = arg[i + 1];
            if (a == u'x') {
                const Text codes = u"lcrj";
                const size_t k = codes.find(v);
                if (k != Text::npos) s_.alignX = uint8_t(k);
            } else if (a == u'y') {
                const Text codes = u"tcb";
                const size_t k = codes.find(v);
                if (k != Text::npos) s_.alignY = uint8_t(k);
            }
        }
    }

    static bool SameNoCase(Text a, Text b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char16_t x = a[i], y = b[i];
            if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
            if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
            if (x != y) return false;
        }
        return true;
    }

    // Reads name=value pairs parted by spaces; a part without an equals sign is skipped. Capital X
    // and Y are margins in pixels, small x and y fractions of the screen. The frame's glyph is a
    // number or a character after a quote, as in bgs='A.
    void Box(Text attributes) {
        constexpr size_t MaxPart = 127;
        size_t i = 0;
        while (i < attributes.size()) {
            while (i < attributes.size() && attributes[i] == u' ') ++i;
            size_t end = i;
            while (end < attributes.size() && attributes[end] != u' ') ++end;
            const Text pair = attributes.substr(i, end - i);
            i = end;
            const size_t eq = pair.find(u'=');
            if (eq == Text::npos) continue;
            const Text name = pair.substr(0, std::min(eq, MaxPart));
            const Text value = pair.substr(eq + 1, MaxPart);
            if (name == u"X")
                s_.marginX = float(Decimal(value));
            else if (name == u"x")
                s_.marginX = Fraction(value) * m_.screenWidth;
            else if (name == u"Y")
                s_.marginY = float(Decimal(value));
            else if (name == u"y")
                s_.marginY = Fraction(value) * m_.screenHeight;
            else if (name == u"bgc")
                s_.boxColour = Hex(value);
            else if (SameNoCase(name, u"bgs"))
                s_.boxGlyph = uint8_t(value.size() >= 2 && value[0] == u'\'' ? value[1] : Decimal(value));
            else if (name == u"bgf")
                s_.boxPage = uint8_t(Decimal(value));
        }
        // The build starts with glyph 0, so a frame needs a bgs attribute to appear.
        if (s_.boxGlyph == 0) return;
        const Z3D_FontLetters* table = m_.Page(s_.boxPage);
        if (!table) return;
        m_.BindPage(s_.boxPage);
        Glyph g;
        g.kind = KindBackground;
        // Size 1 stands for the whole frame; STR_LayoutText stretches it once the text has been
        // measured.
        g.width = g.height = 1;
        g.colour = s_.boxColour;
        std::copy(table->letters[s_.boxGlyph], table->letters[s_.boxGlyph] + 4, g.rect);
        g.page = s_.boxPage;
        b_.Add(g);
    }

    void Character(char16_t c) {
        const uint32_t p = now_.page;
        if (const Z3D_FontLetters* table = m_.Page(p)) {
            const float* r = table->letters[c % Z3D_FontLetters::Letters];
            // The word packs the texture's size, width in the low half: 0x00800100 is 256 wide and
            // 128 high. The rectangle's fractions times this give the glyph's size in texels.
            const float texW = float(table->word & 0xFFFFu), texH = float(table->word >> 16);
            Glyph g;
            g.x = pen_;
            g.y = top_;
            g.width = std::fabs(r[1] - r[0]) * texW * table->scaleX * m_.glyphScaleX * now_.scale;
            g.height = std::fabs(r[3] - r[2]) * texH * table->scaleY * m_.glyphScaleY * now_.scale;
            g.colour = now_.alpha | now_.colour;
            g.kind = c == u' ' ? KindSpace : KindGlyph;
            std::copy(r, r + 4, g.rect);
            g.page = uint16_t(p);
            m_.BindPage(p);
            b_.Add(g);
            pen_ += b_.sizeFactor * g.width;
            lowest_ = std::max(lowest_, b_.sizeFactor * g.height + top_);
        }
        // Runs even when the page has no table, so a style meant for one character never spills
        // onto the next.
        now_ = base_;
    }

    Module& m_;
    Slot& s_;
    GlyphBatch& b_;
    Style base_{0xFF000000u, 0xFFFFFFu, 0, 1.0f};
    Style now_ = base_;
    float pen_ = 0, top_ = 0, lowest_ = 0;
};

// Leaves out the frame and the spaces that Wrap has hidden, so neither counts for lines, widths or
// alignment.
bool Visible(const Glyph& g) { return g.kind != KindBackground && g.x != HiddenX; }

// Runs of visible records with the same y, in record order.
std::vector<std::vector<size_t>> Lines(const std::vector<Glyph>& g, size_t first) {
    std::vector<std::vector<size_t>> lines;
    for (size_t i = first; i < g.size(); ++i) {
        if (!Visible(g[i])) continue;
        // Exact comparison works because the records of a line get the same top_ and are later
        // moved by equal amounts.
        if (lines.empty() || g[lines.back().front()].y != g[i].y) lines.emplace_back();
        lines.back().push_back(i);
    }
    return lines;
}

float RightEnd(const std::vector<Glyph>& g, const std::vector<size_t>& line) {
    float r = 0;
    for (size_t i : line) r = std::max(r, g[i].x + g[i].width);
    return r;
}

// Spaces before the break widen evenly until the line reaches the wrap
// width; glyphs keep their width.
void Justify(std::vector<Glyph>& g, const std::vector<size_t>& line, size_t breakAt, float wrap) {
    if (breakAt == 0) return;
    size_t spaces = 0;
    for (size_t k = 0; k < breakAt; ++k) spaces += g[line[k]].kind == KindSpace;
    const float extra = wrap - g[line[breakAt]].x;
    if (spaces == 0 || !(extra > 0)) return;
    const float each = extra / float(spaces);
    float shift = 0;
    for (size_t k = 0; k < breakAt; ++k) {
        Glyph& r = g[line[k]];
        r.x += shift;
        if (r.kind == KindSpace) {
            r.width += each;
            shift += each;
        }
    }
}

// Breaks each line wider than the wrap width at its last space starting within it, then repeats on
// the rest. The added sum carries the height of inserted lines down to the lines after them.
void Wrap(Slot& s, std::vector<Glyph>& g, size_t first) {
    const float wrap = s.wrapWidth;
    float added = 0;
    for (std::vector<size_t> line : Lines(g, first)) {
        for (size_t i : line) g[i].y += added;
        size_t from = 0;
        float top = g[line[0]].y;
        while (from < line.size()) {
            const Glyph& last = g[line.back()];
            if (!(last.x + last.width > wrap)) break;
            size_t space = line.size();
            for (size_t k = line.size(); k-- > from;)
                if (g[line[k]].kind == KindSpace && g[line[k]].x <= wrap) {
                    space = k;
                    break;
                }
            if (space == line.size()) {
                // No place to break: the line is squeezed into the width.
                const float f = wrap / (last.x + last.width);
                for (size_t k = from; k < line.size(); ++k) {
                    g[line[k]].x *= f;
                    g[line[k]].width *= f;
                }
                break;
            }
            const std::vector<size_t> part(line.begin() + long(from), line.end());
            // Only a part that ends in a break is justified; the remainder that fits leaves the
            // loop first and keeps its spacing. The index is made relative because part starts at
            // from.
            if (s.alignX == 3) Justify(g, part, space - from, wrap);
            float bottom = top;
            for (size_t k = from; k <= space; ++k) bottom = std::max(bottom, g[line[k]].y + g[line[k]].height);
            g[line[space]].x = HiddenX;
            if (space + 1 == line.size()) break;
            // Brings the first glyph after the break to x 0 and the rest down by the tallest
            // height of the part just closed.
            const float dx = g[line[space + 1]].x, dy = bottom - top;
            for (size_t k = space + 1; k < line.size(); ++k) {
                g[line[k]].x -= dx;
                g[line[k]].y += dy;
            }
            added += dy;
            top = bottom;
            from = space + 1;
        }
    }
    s.textWidth = wrap;
    s.textHeight += added;
}

}  // namespace

int32_t STR_BuildGlyphs(Module& m, int32_t slot, GlyphBatch& batch) {
    Slot* s = m.SlotAt(slot);
    if (!s || !m.Font()) return 0;
    m.UnbindPages();
    s->boxColour = 0xFFFFFFFFu;
    // Directives in the text set these again. A width or height of 0 means none was given, so
    // values left from the previous build would wrap or frame the text wrongly.
    s->textWidth = s->textHeight = s->wrapWidth = s->boxHeight = 0;
    s->boxGlyph = 0;
    s->alignX = s->alignY = 0;
    const char16_t* text = m.TextOf(*s);
    // The capacity bounds the scan, so a text that fills its slot needs no closing zero.
    size_t n = 0;
    while (n < s->capacity && text[n] != 0) ++n;
    Builder(m, *s, batch).Run(Text(text, n));
    return 1;
}

void STR_LayoutText(Module& m, int32_t slot, GlyphBatch& batch, size_t first) {
    Slot* s = m.SlotAt(slot);
    if (!s) return;
    std::vector<Glyph>& g = batch.glyphs;
    // Wrapping comes first because alignment needs the final lines and height.
    if (s->wrapWidth != 0 && s->wrapWidth < s->textWidth) Wrap(*s, g, first);

    // The box's bases go with the box it frames, so a centred text sits in
    // a centred box also when the box is wider or taller than the text.
    const float boxW = s->wrapWidth != 0 ? s->wrapWidth : s->textWidth;
    const float boxH = s->boxHeight != 0 ? s->boxHeight : s->textHeight;
    float leftBase = 0, topBase = 0;
    if (s->alignX == 1 || s->alignX == 2) {
        const float part = s->alignX == 1 ? 0.5f : 1.0f;
        // Lines are gathered anew after wrapping, and each moves by its own width, so x 0 becomes
        // the centre or right edge of every line.
        for (const std::vector<size_t>& line : Lines(g, first)) {
            const float shift = part * RightEnd(g, line);
            for (size_t i : line) g[i].x -= shift;
        }
        leftBase = -part * boxW;
    }
    if (s->alignY == 1 || s->alignY == 2) {
        const float part = s->alignY == 1 ? 0.5f : 1.0f;
        for (size_t i = first; i < g.size(); ++i)
            if (Visible(g[i])) g[i].y -= part * s->textHeight;
        topBase = -part * boxH;
    }
    if (s->boxGlyph == 0) return;
    for (size_t i = first; i < g.size(); ++i) {
        if (g[i].kind != KindBackground) continue;
        // With a box width of 100, a margin of 10 and centred text the frame runs from -50 - 10 =
        // -60 to -50 + 10 + 100 = 60.
        const float left = leftBase - s->marginX, right = leftBase + s->marginX + boxW;
        const float top = topBase - s->marginY, bottom = topBase + s->marginY + boxH;
        Glyph& b = g[i];
        // The record's unit coordinates are blended between the frame's edges. All four results
        // are computed before any is stored, since they read the fields about to be overwritten.
        const float x0 = (1 - b.x) * left + b.x * right, x1 = (1 - (b.x + b.width)) * left + (b.x + b.width) * right;
        const float y0 = (1 - b.y) * top + b.y * bottom, y1 = (1 - (b.y + b.height)) * top + (b.y + b.height) * bottom;
        b.x = x0;
        b.y = y0;
        b.width = x1 - x0;
        b.height = y1 - y0;
        // From here on the frame counts as an ordinary glyph, so it must change only after the
        // text has been aligned.
        b.kind = KindGlyph;
        break;
    }
}

int32_t STR_DrawSegment(const Module& m, int32_t segment, SegmentQuad& out) {
    if (segment < 0 || size_t(segment) >= m.Segments().size() || !m.Font()) return 0;
    const Segment& s = m.Segments()[size_t(segment)];
    const Z3D_FontLetters* table = m.Page(s.page);
    if (!table) return 0;
    const float w = m.screenWidth, h = m.screenHeight;
    // Segment ends are fractions with y pointing up, so y is turned over for pixels; slot
    // positions in STR_Draw2DLocked are not.
    const float px = s.a.x * w, py = (1 - s.a.y) * h, qx = s.b.x * w, qy = (1 - s.b.y) * h;
    const float dx = qx - px, dy = qy - py, length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return 0;
    // Half the width along the line's normal: from (100, 50) to (200, 50) with width 4 the offset
    // is (0, 2), and the corners go round as y 52, 48, 48, 52. A zero length was rejected above
    // because it divides here.
    const float nx = -dy / length * s.width * 0.5f, ny = dx / length * s.width * 0.5f;
    out.corners[0] = {px + nx, py + ny, 1.0f};
    out.corners[1] = {px - nx, py - ny, 1.0f};
    out.corners[2] = {qx - nx, qy - ny, 1.0f};
    out.corners[3] = {qx + nx, qy + ny, 1.0f};
    const float* r = table->letters[s.glyph % Z3D_FontLetters::Letters];
    std::copy(r, r + 4, out.rect);
    out.colour = s.colour;
    out.page = s.page;
    return 1;
}

void STR_Draw2D(Module& m, uint8_t viewport, float displayWidth, float displayHeight, GlyphBatch& glyphs,
                std::vector<SegmentQuad>& segments) {
    std::lock_guard lock(m.Mutex());
    STR_Draw2DLocked(m, viewport, displayWidth, displayHeight, glyphs, segments);
}

// The caller must hold the module's mutex.
void STR_Draw2DLocked(Module& m, uint8_t viewport, float displayWidth, float displayHeight, GlyphBatch& glyphs,
                      std::vector<SegmentQuad>& segments) {
    const uint32_t mask = m.EffectiveMask(false, false);
    if (m.Font()) {
        m.screenWidth = displayWidth;
        m.screenHeight = displayHeight;
        // Both scales come from the width, so glyphs keep their proportions on any display shape;
        // 1280 pixels give 2.
        m.glyphScaleX = m.glyphScaleY = displayWidth * 0.0015625f;
    }
    for (int32_t i : m.SlotsToDraw(false, viewport, mask)) {
        const size_t first = glyphs.glyphs.size();
        if (!STR_BuildGlyphs(m, i, glyphs)) break;
        STR_LayoutText(m, i, glyphs, first);
        const Slot& s = m.Slots()[size_t(i)];
        const float x = s.position.x * m.screenWidth, y = s.position.y * m.screenHeight;
        // A higher order gives a smaller depth: 0 gives 1, 51 gives 0.8 and 255 gives 0.
        const float depth = 1.0f - float(s.order) / 255.0f;
        for (size_t k = first; k < glyphs.glyphs.size(); ++k) {
            Glyph& g = glyphs.glyphs[k];
            // HiddenX is recognised by exact equality, so a hidden space must keep it.
            if (g.x != HiddenX) g.x += x;
            g.y += y;
            g.depth = depth;
        }
    }
    for (int32_t i : m.SegmentsToDraw(viewport, mask)) {
        SegmentQuad q;
        if (!STR_DrawSegment(m, i, q)) continue;
        for (mth::Vector3& c : q.corners) c.z = 1.0f - float(m.Segments()[size_t(i)].order) / 255.0f;
        segments.push_back(q);
    }
}

void STR_Draw3D(Module& m, uint8_t viewport, const mth::Matrix4& camera, bool debug, GlyphBatch& glyphs,
                std::vector<Placed3D>& placed) {
    std::lock_guard lock(m.Mutex());
    STR_Draw3DLocked(m, viewport, camera, debug, glyphs, placed);
}

// The caller must hold the module's mutex. Each slot chosen here must have a followed transform,
// as it is read without a test.
void STR_Draw3DLocked(Module& m, uint8_t viewport, const mth::Matrix4& camera, bool debug, GlyphBatch& glyphs,
                      std::vector<Placed3D>& placed) {
    const uint32_t mask = m.EffectiveMask(true, debug);
    const mth::Vector3 eye = camera.Translation(), sight = camera.Row(1);
    for (int32_t i : m.SlotsToDraw(true, viewport, mask)) {
        const Slot& s = m.Slots()[size_t(i)];
        const mth::Transform& t = *s.followed;
        Placed3D p;
        p.slot = i;
        const mth::Matrix4& turn = (s.flags3d & 0x1) ? camera : t.rotation;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) p.matrix.m[r][c] = turn.m[r][c];
        // With both low flags set the size grows with the depth along the sight axis, which evens
        // out the shrinking with distance: a depth of 20 gives 2.
        if ((s.flags3d & 0x3) == 0x3) p.sizeFactor = 0.1f * mth::MTH_Dot(t.position - eye, sight);
        const mth::Vector3 offset = (s.flags3d & 0x4) ? mth::MTH_TransformVector(t, s.position) : s.position;
        const mth::Vector3 at = t.position + offset;
        p.matrix.m[3][0] = at.x;
        p.matrix.m[3][1] = at.y;
        p.matrix.m[3][2] = at.z;
        p.matrix.m[3][3] = 1;
        // Turns the text's x and y axes round but leaves the third axis and the position alone.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) p.matrix.m[r][c] = -p.matrix.m[r][c];
        // Must precede the build, since Character scales the pen's advance and the line height by
        // it.
        glyphs.sizeFactor = p.sizeFactor;
        p.first = glyphs.glyphs.size();
        if (!STR_BuildGlyphs(m, i, glyphs)) break;
        STR_LayoutText(m, i, glyphs, p.first);
        p.count = glyphs.glyphs.size() - p.first;
        placed.push_back(p);
    }
    // The 2D path does not set the factor, so a batch used again must not keep the last text's
    // value.
    glyphs.sizeFactor = 1.0f;
}

}  // namespace str
