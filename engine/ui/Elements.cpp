/*
 * Turns changes to a movie clip into queued messages, applies them when they are delivered, and
 * keeps a player's table of clips by path. A Post method packs its arguments into the message's
 * float, integer and text fields; delivery leads to VSK_ExecuteElementCommand, which unpacks the
 * same fields, so both sides must agree on which field holds what. The table owns its elements.
 * Removing one leaves a null gap, so the other indices stay valid, and a later creation fills the
 * first gap.
 */
#include "ui/Elements.h"

#include "core/math/Vector3.h"
#include "render/device/Renderer.h"
#include "render/scene/Viewport.h"
#include "ui/Manager.h"

VSK_Element::VSK_Element(VSK_Player* p, const char16_t* path) : player(p) { clip.Attach(p, path); }

// The clip is hidden while the handle is still attached. The element is then taken out as a
// receiver, because queued messages hold its raw pointer, and the handle is released last.
VSK_Element::~VSK_Element() {
    clip.SetVisible(false);
    VSK_RemoveReceiver(this);
    clip.Release();
}

namespace {
// Adds the routing to a message whose payload is already set. The kind picks the case in
// VSK_ExecuteElementCommand.
void Post(VSK_Element* e, uint32_t kind, VSK_Message m) {
    m.receiver = e;
    m.kind = kind;
    m.player = e->player;
    VSK_PostMessage(std::move(m));
}
VSK_Message Floats(float a, float b = 0, float c = 0) {
    VSK_Message m;
    m.f[0] = a;
    m.f[1] = b;
    m.f[2] = c;
    return m;
}
}  // namespace

void VSK_Element::PostPosition(float x, float y) { Post(this, VSK_CmdPosition, Floats(x, y)); }
void VSK_Element::PostWorldPosition(float x, float y, float z) { Post(this, VSK_CmdWorldPosition, Floats(x, y, z)); }
void VSK_Element::PostScale(float x, float y) { Post(this, VSK_CmdScale, Floats(x, y)); }
void VSK_Element::PostSize(float w, float h) { Post(this, VSK_CmdSize, Floats(w, h)); }
void VSK_Element::PostAlpha(float a) { Post(this, VSK_CmdAlpha, Floats(a)); }
void VSK_Element::PostVisible(uint32_t visible) {
    VSK_Message m;
    // Just the low byte counts, here and on the executing side: 0x100 hides the clip and 0x101
    // shows it.
    m.i[0] = int32_t(visible & 0xFF);
    Post(this, VSK_CmdVisible, std::move(m));
}
void VSK_Element::PostRotation(float degrees) { Post(this, VSK_CmdRotation, Floats(degrees)); }
void VSK_Element::PostGotoFrame(int32_t frame, bool play) {
    VSK_Message m;
    m.i[0] = frame;
    // The play flag sits in i[1] for frames and for labels alike, leaving i[0] to the frame
    // number.
    m.i[1] = play;
    Post(this, VSK_CmdGotoFrame, std::move(m));
}
void VSK_Element::PostText(const char16_t* text) {
    VSK_Message m;
    // A null text is posted as an empty string, so the command still runs.
    m.text = text ? text : u"";
    Post(this, VSK_CmdText, std::move(m));
}
void VSK_Element::PostGotoLabel(const char* label, bool play) {
    VSK_Message m;
    m.label = label ? label : "";
    m.i[1] = play;
    Post(this, VSK_CmdGotoLabel, std::move(m));
}
void VSK_Element::PostVariableNumber(const char16_t* name, float value, int32_t option) {
    VSK_Message m;
    m.text = name ? name : u"";
    m.f[0] = value;
    // The option is read from i[0] for numbers, strings and bools. A number's value travels in
    // f[0], a bool's in i[1].
    m.i[0] = option;
    Post(this, VSK_CmdVariableNumber, std::move(m));
}
void VSK_Element::PostVariableString(const char16_t* name, const char16_t* value, int32_t option) {
    VSK_Message m;
    m.text = name ? name : u"";
    m.text2 = value ? value : u"";
    m.i[0] = option;
    Post(this, VSK_CmdVariableString, std::move(m));
}

// Returns 1 for a known kind and 0 for an unknown one. Results of the clip calls themselves are
// not passed on.
uint32_t VSK_ExecuteElementCommand(VSK_Element& e, const VSK_Message& m) {
    vesk::ClipHandle& c = e.clip;
    switch (m.kind) {
        case VSK_CmdPosition: c.SetPosition(m.f[0], m.f[1]); break;
        case VSK_CmdX: c.SetX(m.f[0]); break;
        case VSK_CmdY: c.SetY(m.f[0]); break;
        case VSK_CmdWorldPosition: {
            // The game's one view: the renderer's main viewport (a filter of
            // 0xFFFF projects through it too).
            float x = 2147483648.0f, y = 2147483648.0f;
            // The projection happens at delivery, so it uses the viewport of that moment and not
            // of the post. Without a renderer both coordinates stay at 2147483648, far outside a
            // stage whose size fits 16 bits.
            if (const Z3D_Renderer* r = Z3D_GetRenderer()) {
                const mth::Vector3 p = r->screenFit.viewport.ProjectPoint(mth::Vector3(m.f[0], m.f[1], m.f[2]), true, true, true);
                x = p.x;
                y = p.y;
            }
            c.SetPosition(x, y);
            break;
        }
        case VSK_CmdScale: c.SetScale(m.f[0], m.f[1]); break;
        case VSK_CmdXScale: c.SetXScale(m.f[0]); break;
        case VSK_CmdYScale: c.SetYScale(m.f[0]); break;
        case VSK_CmdSize: c.SetSize(m.f[0], m.f[1]); break;
        case VSK_CmdWidth: c.SetWidth(m.f[0]); break;
        case VSK_CmdHeight: c.SetHeight(m.f[0]); break;
        case VSK_CmdAlpha: c.SetAlpha(m.f[0]); break;
        case VSK_CmdVisible: c.SetVisible((m.i[0] & 0xFF) != 0); break;
        case VSK_CmdRotation: c.SetRotation(m.f[0]); break;
        case VSK_CmdBlendMode: c.SetBlendMode(uint32_t(m.i[0])); break;
        // The message supplies the first four values; the other four are fixed at 1.
        case VSK_CmdColorTransform: c.SetColorTransform(m.f[0], m.f[1], m.f[2], m.f[3], 1, 1, 1, 1); break;
        case VSK_CmdText: c.SetText(m.text.c_str()); break;
        case VSK_CmdGotoFrame: c.GotoFrame(m.i[0], m.i[1] != 0); break;
        case VSK_CmdGotoLabel: c.GotoLabel(m.label.c_str(), m.i[1] != 0); break;
        case VSK_CmdVariableNumber: c.SetVariableNumber(m.text.c_str(), m.f[0], m.i[0]); break;
        case VSK_CmdVariableString: c.SetVariableString(m.text.c_str(), m.text2.c_str(), m.i[0]); break;
        case VSK_CmdVariableBool: c.SetVariableBool(m.text.c_str(), m.i[1] != 0, m.i[0]); break;
        default: return 0;
    }
    return 1;
}

// ---- a player's element table ----

int32_t VSK_Player::FindElement(const char16_t* path) const {
    if (!path) return -1;
    for (size_t i = 0; i < elements.size(); ++i) {
        // The path is compared with the name the clip handle reports, since the element keeps no
        // copy of it. Gaps and clips without a name are skipped.
        const char16_t* name = elements[i] ? elements[i]->clip.GetName() : nullptr;
        if (name && std::u16string(name) == path) return int32_t(i);
    }
    return -1;
}

// Asking twice for one path gives the same index. With a table of {A, null, C} a new path gets
// index 1; without a gap it is appended.
int32_t VSK_Player::CreateElement(const char16_t* path) {
    const int32_t found = FindElement(path);
    if (found >= 0) return found;
    auto* e = new VSK_Element(this, path);
    for (size_t i = 0; i < elements.size(); ++i)
        if (!elements[i]) {
            elements[i] = e;
            return int32_t(i);
        }
    elements.push_back(e);
    return int32_t(elements.size() - 1);
}

int32_t VSK_Player::RemoveElement(int32_t index) {
    // A gap counts as absent, so removing the same index twice returns 1 and then 0.
    if (index < 0 || size_t(index) >= elements.size() || !elements[size_t(index)]) return 0;
    delete elements[size_t(index)];
    elements[size_t(index)] = nullptr;
    return 1;
}

void VSK_Player::ClearElements() {
    // Unlike RemoveElement this also drops the indices, so an index obtained earlier no longer
    // names its element.
    for (VSK_Element* e : elements) delete e;
    elements.clear();
}

VSK_Element* VSK_Player::ElementAt(int32_t index) const {
    return index >= 0 && size_t(index) < elements.size() ? elements[size_t(index)] : nullptr;
}
