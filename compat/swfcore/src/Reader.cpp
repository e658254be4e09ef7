// The SWF reader: header ("FWS", zlib "CWS"), tags and the characters they
// define. Every count, length and bit field is checked against its tag.

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "BitFields.h"
#include "Player.h"

namespace swfcore {
namespace {

// Turns a movie's bytes into characters and timelines. ReadMovie keeps the uncompressed file in
// the player's data, and ReadTags walks it, entering definitions in the character table and
// recording placement tags and actions as offsets into that buffer, which must therefore outlive
// the timelines. LoadIntoClip appends another movie to the same buffer and maps its ids to free
// ones. All parsing goes through a bit reader whose bad flag stays set once a read passes the end,
// so callers may read several fields and check once. Shape edges are joined into loops per fill
// and cut into triangles.
struct Bits {
    const uint8_t* data;
    uint32_t size;  // bytes
    uint64_t pos = 0;  // bits
    bool bad = false;
    // Reads the highest bit of a byte first: from 0xB0 (10110000), U(3) gives 5 and a following
    // U(2) gives 2. A read past the end returns 0, not the bits gathered so far.
    uint32_t U(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if ((pos >> 3) >= size) {
                bad = true;
                return 0;
            }
            v = v << 1 | (data[pos >> 3] >> (7 - (pos & 7)) & 1u);
            ++pos;
        }
        return v;
    }
    // Two's complement of n bits: the three bits 101 read as 5, and filling the upper bits makes
    // it -3. A full 32-bit value needs no filling, and the n < 32 test also avoids an undefined
    // shift.
    int32_t S(uint32_t n) {
        if (n == 0) return 0;
        const uint32_t v = U(n);
        if (n < 32 && (v >> (n - 1) & 1u)) return int32_t(v | ~((1u << n) - 1u));
        return int32_t(v);
    }
    // Rounds up to the next byte: bit 13 becomes 16, while 16 stays 16.
    void Align() { pos = (pos + 7) & ~uint64_t(7); }
    uint32_t Byte() const { return uint32_t(pos >> 3); }
    void Seek(uint32_t byte) { pos = uint64_t(byte) << 3; }
    uint8_t U8() {
        // Byte fields start on a byte boundary, so what is left of a preceding bit field is
        // dropped here. U16 and U32 rely on this too.
        Align();
        return uint8_t(U(8));
    }
    uint16_t U16() {
        // The low byte comes first and is read in a statement of its own, which fixes the order of
        // the two reads: 0x34 0x12 gives 0x1234.
        const uint32_t lo = U8();
        return uint16_t(lo | uint32_t(U8()) << 8);
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | uint32_t(U16()) << 16;
    }
    Str String() {
        Align();
        Str s;
        while (true) {
            // Text with no terminating zero before the end marks the reader bad; otherwise the
            // zero is consumed but not stored.
            if (Byte() >= size) {
                bad = true;
                return s;
            }
            const char c = char(data[Byte()]);
            pos += 8;
            if (!c) return s;
            s.push_back(c);
        }
    }
};

Bounds ReadRect(Bits& b) {
    b.Align();
    // Five bits give the width of the four fields that follow, so the order of these reads must
    // match the file: both x values, then both y values. A width of 0 gives an all-zero rectangle.
    const uint32_t n = b.U(5);
    Bounds r;
    r.xMin = b.S(n);
    r.xMax = b.S(n);
    r.yMin = b.S(n);
    r.yMax = b.S(n);
    b.Align();
    return r;
}

Matrix ReadMatrix(Bits& b) {
    b.Align();
    return ReadMatrixFields(b);
}

ColorTransform ReadColorTransform(Bits& b, bool alpha) {
    b.Align();
    return ReadColorTransformFields(b, alpha ? 4 : 3);
}

// Packs red into the top byte and alpha into the lowest; a colour stored without alpha becomes
// opaque.
uint32_t ReadColor(Bits& b, bool alpha) {
    const uint32_t r = b.U8(), g = b.U8(), bl = b.U8();
    const uint32_t a = alpha ? b.U8() : 255u;
    return r << 24 | g << 16 | bl << 8 | a;
}

// ---- shapes ----

struct FillStyle {
    uint8_t type = 0;
    uint32_t rgba = 0;
    Matrix matrix;
    Vec<std::pair<uint8_t, uint32_t>> stops;
    // False keeps the style's place in the list, because edges name styles by index, but ReadShape
    // builds nothing for it.
    bool supported = true;
};

// A directed edge. The integer ends let BuildFill match one edge's end to another's start exactly.
struct Edge {
    int32_t x0, y0, x1, y1;
};

// Appends to out, so a shape can read further style arrays into the same list. An unknown type
// fails the read, since the length of its record is not known and the next style could not be
// found.
bool ReadFillStyles(SwfPlayer& p, Bits& b, uint8_t shapeVersion, Vec<FillStyle>& out) {
    uint32_t count = b.U8();
    // From shape version 2 on, 0xFF announces a 16-bit count; in version 1 it means 255 styles.
    if (count == 0xFF && shapeVersion >= 2) count = b.U16();
    for (uint32_t i = 0; i < count && !b.bad; ++i) {
        FillStyle f;
        f.type = b.U8();
        if (f.type == 0x00) {
            f.rgba = ReadColor(b, shapeVersion >= 3);
        } else if (f.type == 0x10 || f.type == 0x12 || f.type == 0x13) {
            f.matrix = ReadMatrix(b);
            const uint8_t head = b.U8();
            const uint32_t n = head & 0x0F;
            for (uint32_t k = 0; k < n && !b.bad; ++k) {
                const uint8_t ratio = b.U8();
                f.stops.emplace_back(ratio, ReadColor(b, shapeVersion >= 3));
            }
            // The focal point is read only to stay in step with the file; nothing passes it on.
            if (f.type == 0x13) b.U16();
            // BuildFill takes the first stop's colour as a fallback, so a gradient without stops
            // must not get that far.
            if (f.stops.empty()) f.supported = false;
        } else if (f.type >= 0x40 && f.type <= 0x43) {
            b.U16();
            ReadMatrix(b);
            f.supported = false;
            LogSkipped(p, 1, "bitmap fills");
        } else {
            return false;
        }
        out.push_back(std::move(f));
    }
    return !b.bad;
}

// Outlines are not drawn, yet their records must be consumed exactly, because the shape's bit
// widths and edges follow them.
bool SkipLineStyles(SwfPlayer& p, Bits& b, uint8_t shapeVersion) {
    uint32_t count = b.U8();
    if (count == 0xFF && shapeVersion >= 2) count = b.U16();
    if (count) LogSkipped(p, 2, "outlines");
    for (uint32_t i = 0; i < count && !b.bad; ++i) {
        b.U16();
        if (shapeVersion < 4) {
            ReadColor(b, shapeVersion >= 3);
            continue;
        }
        b.Align();
        // These flags make up 16 bits (2+2+1+3+5+1+2); only the join and the fill flag change what
        // follows.
        b.U(2);
        const uint32_t join = b.U(2);
        const bool hasFill = b.U(1);
        b.U(3);
        b.U(5);
        b.U(1);
        b.U(2);
        // A mitre join carries one more 16-bit field, its limit.
        if (join == 2) b.U16();
        if (hasFill) {
            Vec<FillStyle> one;
            if (!ReadFillStyles(p, b, shapeVersion, one)) return false;
        } else {
            ReadColor(b, true);
        }
    }
    return !b.bad;
}

// Twice the signed area of triangle a, b, c: (0,0), (1,0), (0,1) gives 1, and swapping b and c
// gives -1. Triangulate reads the sign as the direction of a turn.
double Cross(double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Ear clipping of one closed contour into triangles.
void Triangulate(const Vec<std::pair<double, double>>& pts, Vec<float>& out) {
    const size_t n = pts.size();
    if (n < 3) return;
    double area = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % n];
        area += a.first * b.second - b.first * a.second;
    }
    Vec<size_t> idx;
    // Walks a loop of negative area backwards, so that a convex corner has a positive Cross
    // whichever way the loop was drawn.
    for (size_t i = 0; i < n; ++i) idx.push_back(area >= 0 ? i : n - 1 - i);
    size_t guard = 0;
    while (idx.size() > 3 && guard++ < n * n) {
        bool clipped = false;
        for (size_t i = 0; i < idx.size(); ++i) {
            const auto& a = pts[idx[(i + idx.size() - 1) % idx.size()]];
            const auto& b = pts[idx[i]];
            const auto& c = pts[idx[(i + 1) % idx.size()]];
            // A corner that turns inward or lies flat is no ear.
            if (Cross(a.first, a.second, b.first, b.second, c.first, c.second) <= 0) continue;
            bool inside = false;
            for (size_t k = 0; k < idx.size() && !inside; ++k) {
                const auto& q = pts[idx[k]];
                // The corners are recognised by address, so another point with the same
                // coordinates is still tested. Since the tests below are strict, a point on the
                // triangle's border does not block the ear.
                if (&q == &a || &q == &b || &q == &c) continue;
                inside = Cross(a.first, a.second, b.first, b.second, q.first, q.second) > 0 &&
                         Cross(b.first, b.second, c.first, c.second, q.first, q.second) > 0 &&
                         Cross(c.first, c.second, a.first, a.second, q.first, q.second) > 0;
            }
            if (inside) continue;
            for (const auto* v : {&a, &b, &c}) {
                out.push_back(float(v->first));
                out.push_back(float(v->second));
            }
            // Only the ear's tip leaves the outline. The search then starts over, because removing
            // it changes the corners on both sides.
            idx.erase(idx.begin() + long(i));
            clipped = true;
            break;
        }
        if (!clipped) break;  // degenerate rest: dropped
    }
    if (idx.size() == 3)
        for (size_t k : idx) {
            out.push_back(float(pts[k].first));
            out.push_back(float(pts[k].second));
        }
}

// The fill's stops as the host receives them, and its twips to texture
// coordinates: the inverse of the gradient's matrix onto the square.
void GradientOf(const FillStyle& f, Tessellated& out) {
    SwfGradient& g = out.stops;
    // The host's structure takes at most 16 stops; ReadFillStyles yields at most 15, as its count
    // has four bits.
    g.count = uint8_t(std::min<size_t>(f.stops.size(), 16));
    g.kind = f.type == 0x10 ? 0 : f.type == 0x12 ? 1 : 2;
    for (uint32_t i = 0; i < g.count; ++i) {
        g.ratios[i] = f.stops[i].first;
        // Undoes ReadColor's packing: k = 0 shifts by 24 and yields red, k = 3 yields alpha.
        for (int k = 0; k < 4; ++k) g.colours[i][k] = uint8_t(f.stops[i].second >> (24 - 8 * k));
    }
    Matrix inv;
    out.mapped = f.matrix.Invert(inv);
    // A matrix that flattens the plane has no inverse; mapped stays false and the texture matrix
    // is left untouched.
    if (!out.mapped) return;
    Matrix& t = out.toTexture;
    t.a = inv.a / 32768.0;
    t.b = inv.b / 32768.0;
    t.c = inv.c / 32768.0;
    t.d = inv.d / 32768.0;
    // The gradient square runs from -16384 to 16384 on each axis. Dividing by 32768 and adding 0.5
    // brings it to 0..1, so the square's centre lands at 0.5.
    t.tx = inv.tx / 32768.0 + 0.5;
    t.ty = inv.ty / 32768.0 + 0.5;
}

// Closed contours of one fill style from its edges (fill on the left, or
// the reversed edges of fill on the right), each triangulated.
void BuildFill(const Vec<Edge>& edges, const FillStyle& style, Tessellated& out) {
    Vec<Edge> rest = edges;
    // An edge joins one loop at most, which also makes the search for the next edge end.
    Vec<bool> used(rest.size(), false);
    for (size_t start = 0; start < rest.size(); ++start) {
        if (used[start]) continue;
        Vec<std::pair<double, double>> loop;
        size_t cur = start;
        used[cur] = true;
        loop.emplace_back(rest[cur].x0, rest[cur].y0);
        for (size_t guard = 0; guard <= rest.size(); ++guard) {
            const Edge& e = rest[cur];
            // Back at the first point, which is not stored twice: Triangulate joins last to first
            // itself.
            if (e.x1 == rest[start].x0 && e.y1 == rest[start].y0) break;
            loop.emplace_back(e.x1, e.y1);
            size_t next = rest.size();
            for (size_t k = 0; k < rest.size(); ++k)
                if (!used[k] && rest[k].x0 == e.x1 && rest[k].y0 == e.y1) {
                    next = k;
                    break;
                }
            // No unused edge goes on from here, so the contour stays open; the points found are
            // still triangulated, with a straight closing side.
            if (next == rest.size()) break;
            used[next] = true;
            cur = next;
        }
        Triangulate(loop, out.xy);
    }
    out.count = uint32_t(out.xy.size() / 2);
    out.gradient = style.type != 0;
    out.rgbaSolid = style.rgba;
    if (out.gradient) {
        GradientOf(style, out);
        // A gradient also gets a plain colour, that of its first stop. The list cannot be empty
        // here, because ReadShape leaves out unsupported styles.
        out.rgbaSolid = style.stops.front().second;
    }
}

bool ReadShape(SwfPlayer& p, Bits& b, uint8_t shapeVersion, Character& c) {
    c.kind = Kind::Shape;
    c.bounds = ReadRect(b);
    if (shapeVersion >= 4) {
        // Version 4 adds a second rectangle and a flag byte, both read only to reach the styles.
        ReadRect(b);
        b.U8();
    }
    Vec<FillStyle> styles;
    if (!ReadFillStyles(p, b, shapeVersion, styles) || !SkipLineStyles(p, b, shapeVersion)) return false;
    b.Align();
    uint32_t fillBits = b.U(4), lineBits = b.U(4);
    // Runs parallel to styles and must be resized with it whenever styles are added.
    Vec<Vec<Edge>> perStyle(styles.size());
    size_t base = 0;  // styles of the current array start here
    uint32_t fill0 = 0, fill1 = 0;
    int32_t x = 0, y = 0;
    auto add = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // Style numbers count from 1 within the current array, and 0 means no fill: with base 3,
        // number 2 selects entry 4. An edge naming a style beyond the table is dropped.
        if (fill0 && base + fill0 - 1 < perStyle.size()) perStyle[base + fill0 - 1].push_back({x0, y0, x1, y1});
        // The fill on the other side gets the edge reversed, so that each style sees its area on
        // the same side of all its edges.
        if (fill1 && base + fill1 - 1 < perStyle.size()) perStyle[base + fill1 - 1].push_back({x1, y1, x0, y0});
    };
    for (uint32_t records = 0; !b.bad; ++records) {
        if (records > 1000000) return false;
        if (b.U(1) == 0) {
            const uint32_t flags = b.U(5);
            if (flags == 0) break;
            if (flags & 0x01) {
                const uint32_t n = b.U(5);
                // A move sets the pen to an absolute position, while the edge records below are
                // relative to it.
                x = b.S(n);
                y = b.S(n);
            }
            if (flags & 0x02) fill0 = b.U(fillBits);
            if (flags & 0x04) fill1 = b.U(fillBits);
            if (flags & 0x08) b.U(lineBits);
            if (flags & 0x10) {
                if (shapeVersion < 2) return false;
                // New styles go after the old ones, so edges already collected keep their entries.
                // The current style numbers are reset below because they referred to the previous
                // array, and the bit widths are read anew.
                base = styles.size();
                if (!ReadFillStyles(p, b, shapeVersion, styles) || !SkipLineStyles(p, b, shapeVersion)) return false;
                perStyle.resize(styles.size());
                b.Align();
                fillBits = b.U(4);
                lineBits = b.U(4);
                fill0 = fill1 = 0;
            }
            continue;
        }
        const bool straight = b.U(1);
        // The stored width is two less than the real one, giving 2 to 17 bits.
        const uint32_t n = b.U(4) + 2;
        if (straight) {
            int32_t dx = 0, dy = 0;
            // The first flag says both deltas follow; otherwise a second flag chooses between a
            // vertical and a horizontal line, and the other delta stays 0.
            if (b.U(1)) {
                dx = b.S(n);
                dy = b.S(n);
            } else if (b.U(1)) {
                dy = b.S(n);
            } else {
                dx = b.S(n);
            }
            add(x, y, x + dx, y + dy);
            x += dx;
            y += dy;
            continue;
        }
        // The control point is relative to the pen and the end point to the control point, so the
        // four values must be read in this order.
        const int32_t cx = x + b.S(n), cy = y + b.S(n);
        const int32_t ax = cx + b.S(n), ay = cy + b.S(n);
        int32_t px = x, py = y;
        // A quadratic curve becomes eight chords. With x going from 0 by control 80 back to 0,
        // step 4 gives 2 * 0.5 * 0.5 * 80 = 40. At step 8 the point is exactly the curve's end, so
        // the next edge still joins up in BuildFill.
        for (int k = 1; k <= 8; ++k) {
            const double t = k / 8.0, u = 1 - t;
            const int32_t qx = int32_t(std::lround(u * u * x + 2 * u * t * cx + t * t * ax));
            const int32_t qy = int32_t(std::lround(u * u * y + 2 * u * t * cy + t * t * ay));
            add(px, py, qx, qy);
            px = qx;
            py = qy;
        }
        x = ax;
        y = ay;
    }
    if (b.bad) return false;
    for (size_t i = 0; i < styles.size(); ++i) {
        if (!styles[i].supported || perStyle[i].empty()) continue;
        Tessellated t;
        BuildFill(perStyle[i], styles[i], t);
        if (t.count) c.fills.push_back(std::move(t));
    }
    return true;
}

bool ReadButton(Bits& b, Character& c, uint32_t tagEnd) {
    c.kind = Kind::Button;
    b.U8();
    // The action offset counts from its own field, not from the start of the tag, so that position
    // is remembered first.
    const uint32_t offsetAt = b.Byte();
    const uint32_t actionOffset = b.U16();
    while (!b.bad) {
        const uint8_t flags = b.U8();
        if (flags == 0) break;
        ButtonPart part;
        part.states = flags & 0x0F;
        part.character = b.U16();
        part.depth = b.U16();
        part.matrix = ReadMatrix(b);
        part.cx = ReadColorTransform(b, true);
        if (flags & 0x10) {  // filters: skipped with the record
            return false;
        }
        if (flags & 0x20) b.U8();
        c.parts.push_back(part);
        if (c.parts.size() > 4096) return false;
    }
    if (b.bad) return false;
    if (!actionOffset) return true;
    uint32_t at = offsetAt + actionOffset;
    // Each record starts with its size and its conditions, two bytes each, and the size counts
    // from the record's start: at 100 with size 20, the actions begin at 104, are 16 bytes long,
    // and the next record is at 120. Size 0 marks the last record, which runs to the tag's end.
    while (at + 4 <= tagEnd) {
        b.Seek(at);
        const uint32_t size = b.U16();
        ButtonAction a;
        a.conditions = b.U16();
        a.offset = at + 4;
        const uint32_t end = size ? at + size : tagEnd;
        // Refuses a record that leaves the tag or is smaller than its own four-byte head.
        if (end > tagEnd || end < a.offset) return false;
        a.length = end - a.offset;
        c.buttonActions.push_back(a);
        if (!size) break;
        at += size;
    }
    return !b.bad;
}

bool ReadEditText(Bits& b, Character& c) {
    c.kind = Kind::Text;
    TextDef& t = c.text;
    t.bounds = ReadRect(b);
    // The two flag bytes decide which of the optional fields below are present, so the reads must
    // stay in the file's order even where the value is dropped.
    const uint8_t f1 = b.U8(), f2 = b.U8();
    if (f1 & 0x01) {
        t.fontId = b.U16();
        t.height = b.U16();
    }
    if (f2 & 0x80) b.String();  // font class
    if (f1 & 0x04) t.rgba = ReadColor(b, true);
    if (f1 & 0x02) b.U16();
    if (f2 & 0x20) {
        b.U8();
        b.U16();
        b.U16();
        b.U16();
        b.U16();
    }
    t.variable = b.String();
    if (f1 & 0x80) t.initial = b.String();
    t.html = (f2 & 0x02) != 0;
    return !b.bad;
}

bool ReadFontName(Bits& b, Character& c) {
    c.kind = Kind::Font;
    b.U8();
    b.U8();
    // The name is preceded by its length and has no terminator. Whatever follows it in the tag is
    // left unread.
    const uint32_t n = b.U8();
    for (uint32_t i = 0; i < n && !b.bad; ++i) c.fontName.push_back(char(b.U8()));
    return !b.bad;
}

// An id no character has (a loaded movie's definitions take these), or 0
// when all are taken.
uint16_t FreshId(const SwfPlayer& p) {
    for (uint32_t id = 65535; id > 0; --id)
        if (p.characters.find(uint16_t(id)) == p.characters.end()) return uint16_t(id);
    return 0;
}

// The tags of one timeline (the root or a sprite's body) of a movie (0 the
// player's own, n the n-th loaded into a clip).
bool ReadTags(SwfPlayer& p, uint32_t begin, uint32_t end, Timeline& timeline, uint32_t nesting, uint32_t movie) {
    // Sprites are read by recursion, so this also bounds the stack a file can use.
    if (nesting > SwfMaxSpriteNesting) return false;
    timeline.movie = movie;
    Bits b{p.data.data(), end};
    b.Seek(begin);
    Frame frame;
    while (b.Byte() + 2 <= end) {
        const uint32_t head = b.U16();
        // The upper ten bits are the tag's code and the lower six its length: 0x0243 is code 9
        // with 3 bytes. Length 0x3F means the real length follows in 32 bits.
        const uint32_t code = head >> 6;
        uint32_t length = head & 0x3F;
        if (length == 0x3F) {
            if (b.Byte() + 4 > end) return false;
            length = b.U32();
        }
        const uint32_t body = b.Byte();
        // Compared with the bytes left, because adding a huge length to body could wrap around and
        // pass.
        if (length > end - body) return false;
        const uint32_t tagEnd = body + length;
        // Each tag gets a reader that ends where the tag ends, so a faulty definition cannot read
        // into its neighbour and b keeps its place.
        Bits t{p.data.data(), tagEnd};
        t.Seek(body);
        if (code == 0) break;
        switch (code) {
            case 1:
                timeline.frames.push_back(frame);
                frame = Frame{};
                if (timeline.frames.size() > 65535) return false;
                break;
            case 4: case 5: case 26: case 28: case 70:
                // Placement tags are kept as offset and length, with the code in the top byte:
                // code 26 with 10 bytes is stored as 0x1A00000A. A length of 24 bits or more would
                // run into the code, hence the check below.
                frame.tags.emplace_back(body, length | code << 24);
                if (length >= (1u << 24)) return false;
                break;
            case 12:
                frame.actions.emplace_back(body, length);
                break;
            // A label names the frame being collected, whose index from 0 is the number of frames
            // already closed.
            case 43: timeline.labels.emplace(t.String(), uint32_t(timeline.frames.size())); break;
            case 9:
                if (nesting == 0 && movie == 0) {
                    const uint32_t c = ReadColor(t, false);
                    p.background = c >> 8;
                }
                break;
            case 2: case 22: case 32: case 83: case 34: case 37: case 39: case 48: {
                if (nesting > 0) break;  // definitions live on the root only
                const uint16_t id = t.U16();
                // Held until the table takes it: memory that runs out while
                // it is read or entered takes it back too.
                struct Held {
                    Character* c = New<Character>();
                    ~Held() { Delete(c); }
                } held;
                Character* c = held.c;
                bool ok = false;
                if (code == 39) {
                    c->kind = Kind::Sprite;
                    // The declared frame count is ignored; frames are counted from the tags
                    // themselves.
                    t.U16();
                    ok = !t.bad && ReadTags(p, t.Byte(), tagEnd, c->timeline, nesting + 1, movie);
                } else if (code == 34) {
                    ok = ReadButton(t, *c, tagEnd);
                } else if (code == 37) {
                    ok = ReadEditText(t, *c);
                } else if (code == 48) {
                    ok = ReadFontName(t, *c);
                } else {
                    ok = ReadShape(p, t, code == 2 ? 1 : code == 22 ? 2 : code == 32 ? 3 : 4, *c);
                }
                // One unreadable definition fails the whole movie, and held frees the character.
                if (!ok) return false;
                uint16_t key = id;
                if (movie) {
                    // A loaded movie's id: its own again, or one no character has.
                    auto& ids = p.loadedIds[movie - 1];
                    auto own = ids.find(id);
                    key = own != ids.end() ? own->second : FreshId(p);
                    if (key == 0) return false;
                    ids[id] = key;
                }
                auto it = p.characters.find(key);
                if (it != p.characters.end()) {
                    // A repeated id replaces the earlier character, whose drawing resources are
                    // released before it is deleted.
                    ReleaseFills(p, *it->second);
                    Delete(it->second);
                    it->second = c;
                } else {
                    p.characters.emplace(key, c);
                }
                // The table owns the character from here on; clearing the pointer keeps held from
                // deleting it.
                held.c = nullptr;
                break;
            }
            case 39 + 1000: break;
            case 14: case 15: case 18: case 19: case 45: LogSkipped(p, 4, "sound"); break;
            case 60: case 61: LogSkipped(p, 8, "video"); break;
            case 46: case 84: LogSkipped(p, 16, "morph shapes"); break;
            case 6: case 20: case 21: case 35: case 36: case 90: LogSkipped(p, 32, "bitmaps"); break;
            case 72: case 82: LogSkipped(p, 64, "ActionScript 3"); break;
            case 10: case 75: LogSkipped(p, 128, "embedded fonts"); break;
            default: break;
        }
        // Moves on by the tag's length, however much of it the case read, so unknown tags are
        // simply passed over.
        b.Seek(tagEnd);
    }
    // Tags after the last closed frame form one more frame, and a timeline always ends up with at
    // least one, so frame 0 exists.
    if (!frame.tags.empty() || !frame.actions.empty()) timeline.frames.push_back(frame);
    if (timeline.frames.empty()) timeline.frames.push_back(Frame{});
    return true;
}

}  // namespace

// Applies this matrix first and o second: scaling by 2, then moving by 10, takes x = 3 to 16.
// Swapping the two changes the result.
Matrix Matrix::Then(const Matrix& o) const {
    Matrix r;
    r.a = o.a * a + o.c * b;
    r.b = o.b * a + o.d * b;
    r.c = o.a * c + o.c * d;
    r.d = o.b * c + o.d * d;
    r.tx = o.a * tx + o.c * ty + o.tx;
    r.ty = o.b * tx + o.d * ty + o.ty;
    return r;
}

// On failure r is left as it was. It must not be the matrix being inverted, because its fields are
// written while a to d are still being read.
bool Matrix::Invert(Matrix& r) const {
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) return false;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return true;
}

ColorTransform ColorTransform::Then(const ColorTransform& o) const {
    ColorTransform r;
    for (int i = 0; i < 4; ++i) {
        // Factors are fixed point with 256 as 1: 128 followed by 128 gives 64. An offset of 100
        // passes through o's factor of 128 and gains o's offset of 10, making 60. Both are clamped
        // before they are narrowed to 16 bits.
        r.mul[i] = int16_t(std::max(-32768, std::min(32767, int32_t(mul[i]) * o.mul[i] / 256)));
        r.add[i] = int16_t(std::max(-32768, std::min(32767, int32_t(add[i]) * o.mul[i] / 256 + o.add[i])));
    }
    return r;
}

// A movie file's bytes uncompressed into out: false when it is no movie or
// its declared size is past the limit.
static bool Uncompressed(const uint8_t* bytes, uint32_t length, uint32_t limit, Vec<uint8_t>& out) {
    if (!bytes || length < 8) return false;
    const bool compressed = bytes[0] == 'C';
    if (!((bytes[0] == 'F' || compressed) && bytes[1] == 'W' && bytes[2] == 'S')) return false;
    const uint32_t total = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                           uint32_t(bytes[7]) << 24;
    // The declared size includes the eight header bytes. It is checked before any buffer is sized
    // by it.
    if (total < 8 || total > limit) return false;
    // The header is copied as it stands, so the content starts at offset 8 for both kinds of file.
    out.assign(bytes, bytes + 8);
    if (compressed) {
        out.resize(total);
        uLongf got = total - 8;
        if (uncompress(out.data() + 8, &got, bytes + 8, length - 8) != Z_OK && got == 0) return false;
        // A stream that ends early keeps what arrived; the declared size caps it.
        out.resize(8 + got);
    } else {
        // Bytes past the declared size are cut off; a file shorter than it declares is kept as far
        // as it goes.
        out.insert(out.end(), bytes + 8, bytes + std::min(length, total));
    }
    return true;
}

bool ReadMovie(SwfPlayer& p, const uint8_t* bytes, uint32_t length) {
    if (!Uncompressed(bytes, length, SwfMaxUncompressed, p.data)) return false;
    p.version = bytes[3];
    Bits b{p.data.data(), uint32_t(p.data.size())};
    b.Seek(8);
    p.frameRect = ReadRect(b);
    const uint32_t rate = b.U16();
    b.U16();
    if (b.bad) return false;
    // The rate has eight fractional bits: 0x1800 is 24 frames a second. Zero falls back to 12, and
    // anything above 120 is held there.
    p.rate = rate ? rate / 256.0 : 12.0;
    if (p.rate > 120.0) p.rate = 120.0;
    p.rootDef.kind = Kind::Sprite;
    if (!ReadTags(p, b.Byte(), uint32_t(p.data.size()), p.rootDef.timeline, 0, 0)) return false;
    return true;
}

bool CharacterId(const SwfPlayer& p, const Timeline* timeline, uint16_t id, uint16_t& out) {
    if (!timeline || timeline->movie == 0) {
        out = id;
        return true;
    }
    // Movies are numbered from 1, so movie n has its id map at index n - 1.
    if (timeline->movie > p.loadedIds.size()) return false;
    const auto& ids = p.loadedIds[timeline->movie - 1];
    auto it = ids.find(id);
    if (it == ids.end()) return false;
    out = it->second;
    return true;
}

bool LoadIntoClip(SwfPlayer& p, Instance* clip, const uint8_t* bytes, uint32_t length) {
    if (!clip || p.loadedIds.size() >= SwfMaxLoadedMovies) return false;
    // Every movie of the player shares its byte limit.
    Vec<uint8_t> own;
    const uint32_t left = uint32_t(SwfMaxUncompressed - std::min<size_t>(p.data.size(), SwfMaxUncompressed));
    if (!Uncompressed(bytes, length, left, own)) return false;
    // Its tags are read where they will stay: after the bytes there are.
    const uint32_t base = uint32_t(p.data.size());
    // This may move the buffer, so pointers into it from before are stale; timelines survive
    // because they hold offsets.
    p.data.insert(p.data.end(), own.begin(), own.end());
    const uint32_t movie = uint32_t(p.loadedIds.size() + 1);
    // The id map must exist before ReadTags runs, which fills it through the movie number.
    p.loadedIds.emplace_back();
    Character* root = New<Character>();
    root->kind = Kind::Sprite;
    Bits b{p.data.data(), uint32_t(p.data.size())};
    b.Seek(base + 8);
    root->bounds = ReadRect(b);
    // The movie's own rate and frame count are dropped; it runs at the player's rate.
    b.U16();
    b.U16();
    bool ok = !b.bad && ReadTags(p, b.Byte(), uint32_t(p.data.size()), root->timeline, 0, movie);
    auto& ids = p.loadedIds.back();
    // What its buttons and text fields name, by the player's ids; a name
    // its movie does not define names nothing.
    for (auto& [local, id] : ids) {
        Character* c = p.characters[id];
        for (ButtonPart& part : c->parts) {
            auto to = ids.find(part.character);
            part.character = to != ids.end() ? to->second : uint16_t(0);
            // A part with no states belongs to none of the button's states.
            if (to == ids.end()) part.states = 0;
        }
        if (c->kind == Kind::Text) {
            auto to = ids.find(c->text.fontId);
            c->text.fontId = to != ids.end() ? to->second : uint16_t(0);
        }
    }
    // The new root needs an id as well, so a full table fails the load just as a bad tag does.
    const uint16_t rootId = ok ? FreshId(p) : 0;
    if (rootId == 0) {
        // Takes back the characters, the id map and the appended bytes, which leaves the clip with
        // its old contents.
        for (auto& [local, id] : ids) {
            Delete(p.characters[id]);
            p.characters.erase(id);
        }
        p.loadedIds.pop_back();
        p.data.resize(base);
        Delete(root);
        return false;
    }
    p.characters.emplace(rootId, root);
    // The clip keeps its place, name and object; its contents are the
    // movie's from its first frame on.
    for (auto& [d, c] : clip->children) DestroyInstance(p, c);
    // The children were destroyed just above, so their pointers must go before EnterFrame fills
    // the clip again.
    clip->children.clear();
    clip->def = root;
    clip->characterId = rootId;
    clip->frame = 0;
    clip->playing = true;
    clip->entered = false;
    EnterFrame(p, clip, 0, true);
    return true;
}

void FreeMovie(SwfPlayer& p) {
    for (auto& [id, c] : p.characters) Delete(c);
    p.characters.clear();
    p.loadedIds.clear();
    // The timeline's offsets point into the data cleared below, so both go together.
    p.rootDef.timeline = Timeline{};
    p.data.clear();
}

void LogSkipped(SwfPlayer& p, uint32_t bit, const char* what) {
    if (p.skippedLogged & bit) return;
    // The bit is set even when the host has no log function.
    p.skippedLogged |= bit;
    if (Port().log) {
        char line[96];
        std::snprintf(line, sizeof line, "swf: %s not supported, skipped", what);
        Port().log(p.cookie, line);
    }
}

}  // namespace swfcore

// Finds the stage's far corner without a player, decoding only the start of the file. Thirty-two
// bytes suffice: the rectangle needs at most 5 + 4 * 31 = 129 bits, or 17 bytes.
int SwfCore_HeaderRect(const uint8_t* bytes, uint32_t length, int32_t* maxX, int32_t* maxY) {
    if (!bytes || length < 9) return 0;
    if (!((bytes[0] == 'F' || bytes[0] == 'C') && bytes[1] == 'W' && bytes[2] == 'S')) return 0;
    uint8_t head[32];
    uint32_t have = 0;
    if (bytes[0] == 'C') {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return 0;
        z.next_in = const_cast<uint8_t*>(bytes + 8);
        z.avail_in = length - 8;
        z.next_out = head;
        z.avail_out = sizeof head;
        // The return value is not needed: have counts what came out, and ReadRect marks the reader
        // bad if that is too little.
        inflate(&z, Z_SYNC_FLUSH);
        have = uint32_t(sizeof head - z.avail_out);
        inflateEnd(&z);
    } else {
        have = std::min<uint32_t>(length - 8, sizeof head);
        std::memcpy(head, bytes + 8, have);
    }
    swfcore::Bits b{head, have};
    const swfcore::Bounds r = swfcore::ReadRect(b);
    if (b.bad) return 0;
    // Either output may be null when the caller does not want it.
    if (maxX) *maxX = r.xMax;
    if (maxY) *maxY = r.yMax;
    return 1;
}
