/*
 * Assembles a SWF movie in memory, little-endian bytes with bit-packed rectangles, matrices and
 * shape records inside. Movie methods each build a tag body and append it through RawTag to one
 * growing tag stream, so call order is file order: a character is defined before it is placed, and
 * ShowFrame closes what was placed before it. Actions collects byte code the same way and patches
 * branch offsets only when built. Movie::Build finally puts the header in front of the stream and
 * compresses it if asked.
 */
#include "testing/SwfWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qeltest::swf {

// Writes the top bit first. A new zero byte is opened only when a bit needs it, so a width of 0
// writes nothing and unused low bits of the last byte stay 0.
void BitWriter::Unsigned(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
        if (used_ == 0) bytes.push_back(0);
        if (value >> i & 1u) bytes.back() |= uint8_t(0x80u >> used_);
        used_ = (used_ + 1) & 7u;
    }
}

// Keeps the low bits of the two's complement form: -3 in 4 bits is 1101. The 32-bit case is
// separate because shifting a 32-bit value by 32 is undefined.
void BitWriter::Signed(int32_t value, uint32_t bits) { Unsigned(uint32_t(value) & ((bits >= 32 ? 0u : 1u << bits) - 1u), bits); }

// Marks the last byte as full, so the next bit opens a new one.
void BitWriter::Align() { used_ = 0; }

uint32_t SignedBits(std::initializer_list<int32_t> values) {
    uint32_t bits = 1;
    for (int32_t v : values) {
        // Grows n until the value lies in -2^(n-1) to 2^(n-1)-1. 5 takes 4 bits (-8 to 7), 8 takes
        // 5, while 0 and -1 take 1.
        uint32_t n = 1;
        while (n < 32 && !(v >= -(int64_t(1) << (n - 1)) && v < (int64_t(1) << (n - 1)))) ++n;
        bits = std::max(bits, n);
    }
    return bits;
}

void U16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void U32(Bytes& out, uint32_t v) {
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
}
void Str(Bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

void Rect(Bytes& out, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    BitWriter b;
    // One width serves the four fields and is itself stored in 5 bits, so it may be at most 31.
    // For 0 to 40 both ways n is 7, giving 5 + 28 = 33 bits, padded to 5 bytes.
    const uint32_t n = SignedBits({xMin, xMax, yMin, yMax});
    b.Unsigned(n, 5);
    for (int32_t v : {xMin, xMax, yMin, yMax}) b.Signed(v, n);
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
}

namespace {
void MatrixBits(BitWriter& b, int32_t tx, int32_t ty, double sx, double sy) {
    const bool scale = sx != 1.0 || sy != 1.0;
    b.Unsigned(scale, 1);
    if (scale) {
        // 16.16 fixed point: a scale of 0.5 becomes 32768, which needs 17 signed bits.
        const int32_t a = int32_t(std::lround(sx * 65536.0)), d = int32_t(std::lround(sy * 65536.0));
        const uint32_t n = SignedBits({a, d});
        b.Unsigned(n, 5);
        b.Signed(a, n);
        b.Signed(d, n);
    }
    b.Unsigned(0, 1);  // no rotation
    // A zero translation gets width 0, so the two writes below add no bits and an identity matrix
    // fits in 7 bits, one byte.
    const uint32_t n = (tx == 0 && ty == 0) ? 0 : SignedBits({tx, ty});
    b.Unsigned(n, 5);
    b.Signed(tx, n);
    b.Signed(ty, n);
}

void Color(Bytes& out, uint32_t rgba, bool alpha) {
    out.push_back(uint8_t(rgba >> 24));
    out.push_back(uint8_t(rgba >> 16));
    out.push_back(uint8_t(rgba >> 8));
    if (alpha) out.push_back(uint8_t(rgba));
}
}  // namespace

void Matrix(Bytes& out, int32_t tx, int32_t ty, double sx, double sy) {
    BitWriter b;
    MatrixBits(b, tx, ty, sx, sy);
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
}

void Tag(Bytes& out, uint16_t code, const Bytes& body) {
    // The low 6 bits of the tag word hold the length; 0x3F there announces a 32-bit length
    // instead, so a body of exactly 63 bytes already needs the long form. Code 9 with 3 bytes
    // gives 0x0243.
    if (body.size() < 0x3F) {
        U16(out, uint32_t(code) << 6 | uint32_t(body.size()));
    } else {
        U16(out, uint32_t(code) << 6 | 0x3F);
        U32(out, uint32_t(body.size()));
    }
    out.insert(out.end(), body.begin(), body.end());
}

// ---- actions ----

Actions& Actions::Op(uint8_t code) {
    code_.push_back(code);
    return *this;
}

// Action codes from 0x80 up carry a 16-bit length, so a body may hold at most 65535 bytes.
Actions& Actions::Body(uint8_t code, const Bytes& body) {
    code_.push_back(code);
    U16(code_, uint32_t(body.size()));
    code_.insert(code_.end(), body.begin(), body.end());
    return *this;
}

Actions& Actions::PushString(const std::string& s) {
    // The first byte of a push body is the value's type: 0 string, 2 null, 3 undefined, 5 boolean,
    // 6 double, 7 integer.
    Bytes b{0};
    Str(b, s);
    return Body(0x96, b);
}
Actions& Actions::PushNumber(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Bytes b{6};
    // Each half is still little-endian: 1.0 is stored as 00 00 F0 3F 00 00 00 00.
    U32(b, uint32_t(bits >> 32));  // the high half first
    U32(b, uint32_t(bits));
    return Body(0x96, b);
}
Actions& Actions::PushInt(int32_t v) {
    Bytes b{7};
    U32(b, uint32_t(v));
    return Body(0x96, b);
}
Actions& Actions::PushBool(bool v) { return Body(0x96, Bytes{5, uint8_t(v)}); }
Actions& Actions::PushUndefined() { return Body(0x96, Bytes{3}); }
Actions& Actions::PushNull() { return Body(0x96, Bytes{2}); }
Actions& Actions::GotoFrame(uint16_t frame) {
    Bytes b;
    U16(b, frame);
    return Body(0x81, b);
}
Actions& Actions::GotoLabel(const std::string& label) {
    Bytes b;
    Str(b, label);
    return Body(0x8C, b);
}
Actions& Actions::GetUrl2(uint8_t flags) { return Body(0x9A, Bytes{flags}); }
Actions& Actions::Jump(const std::string& label) {
    // The two zero bytes hold the place of the offset. Their position is noted after Body has
    // appended them, and Build fills them in once the labels are known.
    Body(0x99, Bytes{0, 0});
    fixups_.push_back({code_.size() - 2, label});
    return *this;
}
Actions& Actions::If(const std::string& label) {
    // Same placeholder as in Jump, but the branch is taken only if the value popped from the stack
    // is true.
    Body(0x9D, Bytes{0, 0});
    fixups_.push_back({code_.size() - 2, label});
    return *this;
}
Actions& Actions::Label(const std::string& label) {
    // Emits no code, only notes the current position. If a name is placed twice, Build uses the
    // first.
    labels_.emplace_back(label, code_.size());
    return *this;
}
Actions& Actions::Function(const std::string& name, const std::vector<std::string>& params, const Actions& body) {
    // Built without an end byte, since the function's extent comes from its stored size. Its
    // labels are resolved here, apart from those of the enclosing code.
    const Bytes code = body.Build(false);
    Bytes b;
    Str(b, name);
    U16(b, uint32_t(params.size()));
    for (const std::string& p : params) Str(b, p);
    U16(b, uint32_t(code.size()));
    // The action's own length covers only the name, parameters and code size; the code follows
    // outside it.
    Body(0x9B, b);
    code_.insert(code_.end(), code.begin(), code.end());
    return *this;
}
Actions& Actions::Set(const std::string& name, const std::string& value) {
    PushString(name);
    PushString(value);
    return Op(ActSetVariable);
}
Actions& Actions::Call(const std::string& name, uint32_t argsPushedBefore) {
    // The call pops the name, then the count, then the arguments, so the caller pushes the
    // arguments beforehand, the first one last. The result stays on the stack.
    PushInt(int32_t(argsPushedBefore));
    PushString(name);
    return Op(ActCallFunction);
}

Bytes Actions::Build(bool withEnd) const {
    // Patches a copy, so the same Actions can be built repeatedly or extended afterwards.
    Bytes out = code_;
    for (const Fixup& f : fixups_) {
        const auto it = std::find_if(labels_.begin(), labels_.end(), [&](const auto& l) { return l.first == f.label; });
        if (it == labels_.end()) continue;
        // Offsets count from the byte after the offset field. A Jump at position 0 has its field
        // at 3, so going back to 0 stores 0 - 5 = -5, bytes FB FF.
        const int32_t offset = int32_t(it->second) - int32_t(f.at + 2);
        out[f.at] = uint8_t(offset);
        out[f.at + 1] = uint8_t(offset >> 8);
    }
    if (withEnd) out.push_back(0);
    return out;
}

// ---- the movie ----

Movie::Movie(uint8_t version, uint32_t widthPx, uint32_t heightPx, double frameRate)
    : version_(version), width_(widthPx), height_(heightPx), rate_(frameRate) {}

Movie& Movie::RawTag(uint16_t code, const Bytes& body) {
    Tag(tags_, code, body);
    return *this;
}

Movie& Movie::Background(uint32_t rgb) {
    Bytes b;
    // Shifts 0xRRGGBB into the RGBA layout that Color reads.
    Color(b, rgb << 8, false);
    return RawTag(9, b);
}

Movie& Movie::Shape(uint16_t id, const std::vector<ShapeFill>& fills, uint8_t shapeVersion) {
    const bool alpha = shapeVersion >= 3;
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const ShapeFill& f : fills)
        for (auto [x, y] : f.points) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    if (fills.empty()) x0 = y0 = x1 = y1 = 0;
    Bytes b;
    U16(b, id);
    Rect(b, x0, x1, y0, y1);
    // Version 4 adds the bounds without line widths, equal here because no lines are drawn, and a
    // flags byte.
    if (shapeVersion >= 4) {
        Rect(b, x0, x1, y0, y1);
        b.push_back(0);
    }
    b.push_back(uint8_t(fills.size()));
    for (const ShapeFill& f : fills) {
        if (!f.gradient) {
            b.push_back(0x00);
            Color(b, f.rgba, alpha);
            continue;
        }
        b.push_back(0x10);
        // The gradient's matrix needs this fill's own bounds, not the whole shape's. For x from 0
        // to 2000 the centre is 1000 and the scale 2000 / 32768, so -16384 lands on 0 and 16384 on
        // 2000.
        int32_t fx0 = INT32_MAX, fx1 = INT32_MIN, fy0 = INT32_MAX, fy1 = INT32_MIN;
        for (auto [x, y] : f.points) {
            fx0 = std::min(fx0, x);
            fx1 = std::max(fx1, x);
            fy0 = std::min(fy0, y);
            fy1 = std::max(fy1, y);
        }
        // The gradient square (-16384..16384) over the fill's bounds.
        Matrix(b, (fx0 + fx1) / 2, (fy0 + fy1) / 2, double(fx1 - fx0) / 32768.0, double(fy1 - fy0) / 32768.0);
        // Two stops follow, at ratios 0 and 255.
        b.push_back(2);
        b.push_back(0);
        Color(b, f.rgba, alpha);
        b.push_back(255);
        Color(b, f.rgba2, alpha);
    }
    b.push_back(0);  // no line styles
    // SignedBits counts a sign bit, so this is one bit wider than the indices need: 3 fills give 3
    // bits. Writer and header agree because both use fillBits.
    const uint32_t fillBits = SignedBits({int32_t(fills.size())});
    BitWriter w;
    w.Unsigned(fillBits, 4);
    w.Unsigned(0, 4);
    for (size_t i = 0; i < fills.size(); ++i) {
        const ShapeFill& f = fills[i];
        // The skipped fill's style is already in the table, so later fills keep their index i + 1.
        if (f.points.empty()) continue;
        // Style change: move to the first point, fill style 0 = this fill.
        w.Unsigned(0, 1);
        w.Unsigned(0b00011, 5);  // new styles 0, line 0, fill1 0, fill0 1, move 1
        const auto [px, py] = f.points[0];
        // The move is measured from the shape's origin, unlike the edges, which are relative to
        // the previous point.
        const uint32_t mb = SignedBits({px, py});
        w.Unsigned(mb, 5);
        w.Signed(px, mb);
        w.Signed(py, mb);
        w.Unsigned(uint32_t(i + 1), fillBits);
        // Runs one past the last index so that the modulo closes the outline: with 4 points, k = 4
        // draws from point 3 to point 0.
        for (size_t k = 1; k <= f.points.size(); ++k) {
            const auto [ax, ay] = f.points[k - 1];
            const auto [bx, by] = f.points[k % f.points.size()];
            const int32_t dx = bx - ax, dy = by - ay;
            if (f.curved) {
                // A curve whose control point lies on the edge's middle: the
                // same straight edge, written as a curve.
                const int32_t cx = dx / 2, cy = dy / 2, ex = dx - cx, ey = dy - cy;
                // The end delta takes what halving dropped, so a dx of 5 is stored as 2 and 3 and
                // the outline still closes.
                const uint32_t n = std::max(2u, SignedBits({cx, cy, ex, ey}));
                w.Unsigned(1, 1);
                w.Unsigned(0, 1);
                w.Unsigned(n - 2, 4);
                w.Signed(cx, n);
                w.Signed(cy, n);
                w.Signed(ex, n);
                w.Signed(ey, n);
                continue;
            }
            // The width is stored less 2 in 4 bits, hence the minimum of 2 and a maximum of 17,
            // which limits an edge's deltas to -65536 to 65535.
            const uint32_t n = std::max(2u, SignedBits({dx, dy}));
            w.Unsigned(1, 1);
            w.Unsigned(1, 1);
            w.Unsigned(n - 2, 4);
            w.Unsigned(1, 1);  // general line
            w.Signed(dx, n);
            w.Signed(dy, n);
        }
    }
    w.Unsigned(0, 6);  // end of shape
    b.insert(b.end(), w.bytes.begin(), w.bytes.end());
    const uint16_t code = shapeVersion == 1 ? 2 : shapeVersion == 2 ? 22 : shapeVersion == 3 ? 32 : 83;
    return RawTag(code, b);
}

Movie& Movie::Button(uint16_t id, const std::vector<ButtonRecord>& records, const std::vector<ButtonAction>& actions) {
    Bytes b;
    U16(b, id);
    b.push_back(0);  // not tracked as a menu
    Bytes chars;
    for (const ButtonRecord& r : records) {
        // Only the four state bits pass; the higher bits would announce further fields that are
        // not written.
        chars.push_back(r.states & 0x0F);
        U16(chars, r.character);
        U16(chars, r.depth);
        Matrix(chars, r.tx, r.ty);
        chars.push_back(0);  // colour transform: no add, no multiply, 0 bits
    }
    chars.push_back(0);
    // Counted from this field itself, so its own 2 bytes are included; 0 says there are no
    // actions.
    U16(b, actions.empty() ? 0u : uint32_t(2 + chars.size()));
    b.insert(b.end(), chars.begin(), chars.end());
    for (size_t i = 0; i < actions.size(); ++i) {
        const Bytes code = actions[i].actions.Build(true);
        // Distance to the next action block, 4 being this field and the conditions; 0 marks the
        // last.
        U16(b, i + 1 == actions.size() ? 0u : uint32_t(4 + code.size()));
        U16(b, actions[i].conditions);
        b.insert(b.end(), code.begin(), code.end());
    }
    return RawTag(34, b);
}

Movie& Movie::DeviceFont(uint16_t id, const std::string& name) {
    Bytes b;
    U16(b, id);
    b.push_back(0);  // no layout, narrow codes
    b.push_back(1);  // language: Latin
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    U16(b, 0);  // no glyphs
    U16(b, 2);  // the code table right after its own offset
    return RawTag(48, b);
}

Movie& Movie::Text(uint16_t id, const EditText& t) {
    Bytes b;
    U16(b, id);
    Rect(b, t.xMin, t.xMax, t.yMin, t.yMax);
    uint8_t f1 = 0x04 | 0x01;  // colour, font
    // The flag must agree with the string written at the end, or a reader would misjoin the
    // fields.
    if (!t.initial.empty()) f1 |= 0x80;
    if (t.readOnly) f1 |= 0x08;
    b.push_back(f1);
    b.push_back(t.html ? 0x02 : 0x00);
    U16(b, t.fontId);
    U16(b, t.height);
    Color(b, t.rgba, true);
    Str(b, t.variable);
    if (!t.initial.empty()) Str(b, t.initial);
    return RawTag(37, b);
}

Movie& Movie::Sprite(uint16_t id, const Movie& timeline) {
    Bytes b;
    U16(b, id);
    // Only the other movie's frame count and tags are taken; its version, size and rate play no
    // part. The 0 below ends the sprite's own tag list.
    U16(b, timeline.frames);
    b.insert(b.end(), timeline.tags_.begin(), timeline.tags_.end());
    U16(b, 0);
    return RawTag(39, b);
}

Movie& Movie::Place(uint16_t depth, uint16_t character, int32_t tx, int32_t ty, const std::string& name,
                    uint16_t clipDepth) {
    Bytes b;
    // Character and matrix are always present. Name and clip depth have a flag each and must
    // follow in this order.
    uint8_t flags = 0x02 | 0x04;
    if (!name.empty()) flags |= 0x20;
    if (clipDepth) flags |= 0x40;
    b.push_back(flags);
    U16(b, depth);
    U16(b, character);
    Matrix(b, tx, ty);
    if (!name.empty()) Str(b, name);
    if (clipDepth) U16(b, clipDepth);
    return RawTag(26, b);
}

Movie& Movie::Move(uint16_t depth, int32_t tx, int32_t ty) {
    // The move flag without the character flag keeps what is at that depth and replaces its
    // matrix.
    Bytes b{0x01 | 0x04};
    U16(b, depth);
    Matrix(b, tx, ty);
    return RawTag(26, b);
}

Movie& Movie::Remove(uint16_t depth) {
    Bytes b;
    U16(b, depth);
    return RawTag(28, b);
}

Movie& Movie::Label(const std::string& label) {
    Bytes b;
    Str(b, label);
    return RawTag(43, b);
}

Movie& Movie::Do(const Actions& actions) { return RawTag(12, actions.Build(true)); }

Movie& Movie::ShowFrame() {
    // The header and Sprite store this count, so it must rise with each frame tag; one added
    // through RawTag is not counted.
    ++frames;
    return RawTag(1, {});
}

Bytes Movie::Build(bool compressed) const {
    Bytes body;
    // 20 twips to the pixel: a width of 100 is stored as 2000.
    Rect(body, 0, int32_t(width_ * 20), 0, int32_t(height_ * 20));
    // 8.8 fixed point: 12 frames a second is 3072.
    const uint32_t rate = uint32_t(std::lround(rate_ * 256.0));
    U16(body, rate);
    U16(body, frames);
    body.insert(body.end(), tags_.begin(), tags_.end());
    U16(body, 0);  // End
    Bytes out{uint8_t(compressed ? 'C' : 'F'), 'W', 'S', version_};
    // The length is that of the uncompressed file, including these 8 bytes, even when the body is
    // packed.
    U32(out, uint32_t(8 + body.size()));
    if (!compressed) {
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    uLongf size = compressBound(uLong(body.size()));
    Bytes packed(size);
    // Only the body is compressed; the first 8 bytes stay plain. compress2 lowers size from the
    // upper bound to the bytes used, and a failure returns an empty result.
    if (compress2(packed.data(), &size, body.data(), uLong(body.size()), 9) != Z_OK) return {};
    out.insert(out.end(), packed.begin(), packed.begin() + long(size));
    return out;
}

}  // namespace qeltest::swf
