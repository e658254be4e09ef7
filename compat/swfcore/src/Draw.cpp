// Drawing through the porting calls (quarter pixels of the display), masks
// in the kit's order, device-font text, and the buttons' hit tests.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Player.h"

namespace swfcore {
namespace {

// Display quarter pixels per twip.
Matrix StageMatrix(const SwfPlayer& p) {
    Matrix m;
    const double fw = (p.frameRect.xMax - p.frameRect.xMin) / 20.0, fh = (p.frameRect.yMax - p.frameRect.yMin) / 20.0;
    const double sx = fw > 0 && p.displayW ? p.displayW / fw : 1.0, sy = fh > 0 && p.displayH ? p.displayH / fh : 1.0;
    m.a = sx * 4.0 / 20.0;
    m.d = sy * 4.0 / 20.0;
    m.tx = -p.frameRect.xMin * m.a;
    m.ty = -p.frameRect.yMin * m.d;
    return m;
}

void SetMatrix(SwfPlayer& p, const Matrix& m) {
    if (Port().setMatrix)
        Port().setMatrix(p.cookie, float(m.a), float(m.b), float(m.c), float(m.d), float(m.tx), float(m.ty));
}

// A gradient fill's texture: the host's gradient, bound with the fill's
// texture mapping on matrix stack 1. False when there is none to bind.
bool BindGradient(SwfPlayer& p, Tessellated& fill) {
    const SwfPort& port = Port();
    if (!fill.gradientAsked) {
        fill.gradientAsked = true;
        if (port.getGradient && fill.mapped) fill.hostGradient = port.getGradient(p.cookie, &fill.stops);
    }
    if (!fill.hostGradient || !port.setGradientTexture || !port.selectMatrixStack) return false;
    port.selectMatrixStack(p.cookie, 1);
    SetMatrix(p, fill.toTexture);
    port.selectMatrixStack(p.cookie, 0);
    port.setGradientTexture(p.cookie, fill.hostGradient);
    return true;
}

void SetColorTransform(SwfPlayer& p, const ColorTransform& cx, uint8_t blend) {
    const int16_t t[8] = {cx.mul[3], cx.add[3], cx.mul[0], cx.add[0], cx.mul[1], cx.add[1], cx.mul[2], cx.add[2]};
    if (Port().setColorTransform) Port().setColorTransform(p.cookie, t, blend);
}

void DrawShape(SwfPlayer& p, const Character& c, const Matrix& m, const ColorTransform& cx, uint8_t blend) {
    const SwfPort& port = Port();
    SetMatrix(p, m);
    SetColorTransform(p, cx, blend);
    for (const Tessellated& f : c.fills) {
        auto& fill = const_cast<Tessellated&>(f);
        if (!fill.array && port.createVertexArray) {
            fill.array = port.createVertexArray(p.cookie, fill.count, 0);
            if (!fill.array) continue;
            if (port.fillVertexArray) port.fillVertexArray(p.cookie, fill.array, fill.xy.data(), fill.count);
        }
        if (!fill.array) continue;
        fill.drawnIn = p.renders;
        const bool shaded = fill.gradient && BindGradient(p, fill);
        const uint32_t c32 = shaded ? 0xFFFFFFFFu : fill.rgbaSolid;
        if (port.setColor) port.setColor(p.cookie, uint8_t(c32 >> 24), uint8_t(c32 >> 16), uint8_t(c32 >> 8), uint8_t(c32));
        if (port.drawVertexArray) port.drawVertexArray(p.cookie, fill.array, fill.count, 0);
        if (!shaded) continue;
        // The next fills draw untextured.
        port.setGradientTexture(p.cookie, nullptr);
        if (port.setTexture) port.setTexture(p.cookie, nullptr, 0);
    }
}

// The glyphs of the field's text, built once for it.
void* BuildFieldText(SwfPlayer& p, Instance* in) {
    const SwfPort& port = Port();
    const TextDef& t = in->def->text;
    const float size = t.height / 20.0f;
    const Vec<uint16_t> codes = ToUtf16(in->text);
    uint32_t glyphs = 0;  // the units before the terminating zero
    while (glyphs < codes.size() && codes[glyphs]) ++glyphs;
    void* text = port.createText(p.cookie);
    if (!text) return nullptr;
    void* run = port.addTextRun(p.cookie, text, in->font, size, uint8_t(t.rgba >> 24), uint8_t(t.rgba >> 16),
                                uint8_t(t.rgba >> 8), uint8_t(t.rgba), glyphs);
    const float left = (t.bounds.xMin + 40) / 5.0f, right = (t.bounds.xMax - 40) / 5.0f;
    float penX = left, penY = (t.bounds.yMin + 40) / 5.0f;
    if (run) {
        for (uint16_t code : codes) {
            if (!code) break;
            if (code == '\r' || code == '\n') {
                penX = left;
                penY += size * 4.0f * 1.2f;
                continue;
            }
            if (port.addGlyph) port.addGlyph(run, code, penX, penY);
            penX += float(port.glyphAdvance ? port.glyphAdvance(in->font, code, size) : int32_t(size * 2));
        }
        if (port.buildText) port.buildText(run, left, right, 1);
    }
    return text;
}

void DrawText(SwfPlayer& p, Instance* in, const Matrix& m, const ColorTransform& cx, uint8_t blend) {
    const SwfPort& port = Port();
    const TextDef& t = in->def->text;
    if (in->text.empty() || !port.getFont || !port.createText || !port.addTextRun) return;
    if (!in->font) {
        auto f = p.characters.find(t.fontId);
        const char* name = f != p.characters.end() && f->second->kind == Kind::Font ? f->second->fontName.c_str() : "_sans";
        in->font = port.getFont(p.cookie, name);
        if (!in->font) return;
    }
    if (!in->builtText) {
        in->builtText = BuildFieldText(p, in);
        if (!in->builtText) return;
    }
    // Glyph quads come in quarter pixels: the matrix takes them to twips first.
    Matrix q;
    q.a = q.d = 5.0;
    SetMatrix(p, q.Then(m));
    SetColorTransform(p, cx, blend);
    if (port.drawText) port.drawText(p.cookie, in->builtText);
}

// What a clip draws inherits its state; a blend mode of its own stands.
struct DrawState {
    Matrix m;
    ColorTransform cx;
    uint8_t blend = 0;
};

void DrawList(SwfPlayer& p, const Map<uint16_t, Instance*>& list, const DrawState& parent, uint32_t nesting,
              bool button, uint8_t buttonState);

void DrawInstance(SwfPlayer& p, Instance* in, const DrawState& parent, uint32_t nesting) {
    if (!in->visible || nesting > SwfMaxSpriteNesting) return;
    const DrawState s{in->matrix.Then(parent.m), in->cx.Then(parent.cx), in->blend ? in->blend : parent.blend};
    switch (in->def->kind) {
        case Kind::Shape: DrawShape(p, *in->def, s.m, s.cx, s.blend); break;
        case Kind::Sprite: DrawList(p, in->children, s, nesting + 1, false, 0); break;
        case Kind::Button: DrawList(p, in->parts, s, nesting + 1, true, in->buttonState); break;
        case Kind::Text: DrawText(p, in, s.m, s.cx, s.blend); break;
        default: break;
    }
}

bool ShownInState(const Instance* part, uint8_t state) {
    const Instance* button = part->parent;
    for (const ButtonPart& bp : button->def->parts)
        if (bp.depth == part->depth) return (bp.states >> state & 1u) != 0;
    return false;
}

void DrawList(SwfPlayer& p, const Map<uint16_t, Instance*>& list, const DrawState& parent, uint32_t nesting,
              bool button, uint8_t state) {
    const SwfPort& port = Port();
    for (auto it = list.begin(); it != list.end(); ++it) {
        Instance* in = it->second;
        if (button && !ShownInState(in, state)) continue;
        if (!in->clipDepth) {
            DrawInstance(p, in, parent, nesting);
            continue;
        }
        // A mask: its shape into the stencil, then everything up to its clip depth.
        if (port.beginMask) port.beginMask(p.cookie);
        DrawInstance(p, in, parent, nesting);
        if (port.popMask) port.popMask(p.cookie);
        if (port.applyMask) port.applyMask(p.cookie);
        auto masked = std::next(it);
        while (masked != list.end() && masked->first <= in->clipDepth) {
            DrawInstance(p, masked->second, parent, nesting);
            ++masked;
        }
        if (port.restoreMask) port.restoreMask(p.cookie);
        it = std::prev(masked);
    }
}

bool HitList(SwfPlayer& p, Instance* in, const Matrix& m, double x, double y, uint32_t nesting) {
    if (nesting > SwfMaxSpriteNesting) return false;
    const Character& c = *in->def;
    if (c.kind == Kind::Shape || c.kind == Kind::Text) {
        Matrix inv;
        if (!m.Invert(inv)) return false;
        double lx, ly;
        inv.Apply(x, y, lx, ly);
        const Bounds& b = c.kind == Kind::Text ? c.text.bounds : c.bounds;
        return lx >= b.xMin && lx <= b.xMax && ly >= b.yMin && ly <= b.yMax;
    }
    for (auto& [d, child] : c.kind == Kind::Button ? in->parts : in->children) {
        if (c.kind == Kind::Button && !ShownInState(child, 3)) continue;
        if (HitList(p, child, child->matrix.Then(m), x, y, nesting + 1)) return true;
    }
    return false;
}

Instance* FindButton(SwfPlayer& p, Instance* clip, const Matrix& m, double x, double y, uint32_t nesting) {
    if (nesting > SwfMaxSpriteNesting || !clip->visible) return nullptr;
    for (auto it = clip->children.rbegin(); it != clip->children.rend(); ++it) {
        Instance* in = it->second;
        if (!in->visible) continue;
        const Matrix wm = in->matrix.Then(m);
        if (in->def->kind == Kind::Button && HitList(p, in, wm, x, y, nesting + 1)) return in;
        if (in->def->kind == Kind::Sprite)
            if (Instance* b = FindButton(p, in, wm, x, y, nesting + 1)) return b;
    }
    return nullptr;
}

}  // namespace

Matrix WorldMatrix(const Instance* in) {
    Matrix m;
    for (const Instance* at = in; at; at = at->parent) m = m.Then(at->matrix);
    return m;
}

Instance* ButtonAt(SwfPlayer& p, double x, double y) {
    if (!p.root) return nullptr;
    return FindButton(p, p.root, Matrix{}, x, y, 0);
}

void ButtonEvent(SwfPlayer& p, Instance* button, uint16_t condition) {
    if (!button || !button->def) return;
    Object* target = button->parent ? ClipObject(p, button->parent) : nullptr;
    for (const ButtonAction& a : button->def->buttonActions)
        if (a.conditions & condition) {
            Retain(target);
            p.pending.push_back({target, a.offset, a.length});
        }
}

void Draw(SwfPlayer& p) {
    if (!p.root) return;
    const SwfPort& port = Port();
    if (port.beginRender && port.beginRender(p.cookie) < 0) return;
    ++p.renders;
    DrawList(p, p.root->children, DrawState{StageMatrix(p), ColorTransform{}, p.root->blend}, 0, false, 0);
    if (port.endRender) port.endRender(p.cookie);
    int deviceOver = 0, systemOver = 0;
    if (port.getBudgetState) port.getBudgetState(p.cookie, &deviceOver, &systemOver);
    if (deviceOver || systemOver) ReleaseArrays(p, true);
}

void ReleaseFieldText(SwfPlayer& p, Instance* in) {
    if (in->builtText && Port().releaseText) Port().releaseText(p.cookie, in->builtText);
    in->builtText = nullptr;
}

void SetFieldText(SwfPlayer& p, Instance* in, Str text) {
    if (text == in->text) return;
    in->text = std::move(text);
    ReleaseFieldText(p, in);
}

void ReleaseFills(SwfPlayer& p, Character& c, bool undrawnOnly) {
    const SwfPort& port = Port();
    for (Tessellated& f : c.fills) {
        if (undrawnOnly && f.drawnIn == p.renders) continue;
        if (f.array && port.releaseVertexArray) port.releaseVertexArray(p.cookie, f.array);
        f.array = nullptr;
        if (f.hostGradient && port.releaseGradient) port.releaseGradient(p.cookie, f.hostGradient);
        f.hostGradient = nullptr;
        f.gradientAsked = false;
    }
}

void ReleaseArrays(SwfPlayer& p, bool undrawnOnly) {
    for (auto& [id, c] : p.characters) ReleaseFills(p, *c, undrawnOnly);
}

}  // namespace swfcore
