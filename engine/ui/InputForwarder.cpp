/*
 * Passes the engine's mouse, keyboard and pad state on to a movie player. Mouse and key changes
 * become player events within the call, while pad buttons, sticks and triggers are posted and
 * reach the movie's script functions when Deliver runs. Because of that delay Deliver first checks
 * that the player still exists. Sticks and triggers are compared with the values cached from the
 * last poll, so an input at rest posts nothing.
 */
#include "ui/InputForwarder.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Input.h"
#include "render/device/Renderer.h"
#include "ui/Manager.h"

// Names and masks are parallel tables, and the shared index is also the bit number in the pressed
// and released sets. The masks do not ascend (PadDown 0x4000, PadLeft 0x8000, PadRight 0x2000), so
// reordering one table means reordering the other.
const char16_t* const VSK_PadButtonNames[14] = {u"Button1", u"Button2", u"Button3", u"Button4", u"Start",
                                                u"Select", u"ShoulderLeft1", u"ShoulderRight1", u"LeftStickButton",
                                                u"RightStickButton", u"PadUp", u"PadDown", u"PadLeft", u"PadRight"};
const uint32_t VSK_PadButtonMasks[14] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0200, 0x0100, 0x0010,
                                         0x0020, 0x0400, 0x0800, 0x1000, 0x4000, 0x8000, 0x2000};

namespace {

std::u16string Decimal(long v) {
    char b[32];
    std::snprintf(b, sizeof b, "%ld", v);
    return std::u16string(b, b + std::char_traits<char>::length(b));
}
// Gives six decimals, so 0.5 becomes "0.500000".
std::u16string Fixed(float v) {
    char b[64];
    std::snprintf(b, sizeof b, "%f", double(v));
    return std::u16string(b, b + std::char_traits<char>::length(b));
}
}  // namespace

// KeyInput walks this table from front to back, so its order is the order in which several keys of
// one frame reach the movie.
const uint8_t VSK_ForwardedKeys[] = {
    65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90,
    49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 33, 34, 13, 27, 8, 9, 32,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    39, 37, 40, 38, 106, 107, 109, 110, 111, 35, 36, 45, 46, 156,
    186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222,
    97, 98, 99, 100, 101, 102, 103, 104, 105, 96, 162, 160, 164, 163, 161, 165,
};
const uint32_t VSK_ForwardedKeyCount = sizeof VSK_ForwardedKeys;

// Either key of a pair sets the pair's bit. Codes 160 and 164 going down in the same frame give 1
// | 4 = 5.
uint32_t VSK_ModifierBits() {
    uint32_t bits = 0;
    if (INP_KeyJustPressed(160) || INP_KeyJustPressed(161)) bits |= 1;
    if (INP_KeyJustPressed(162) || INP_KeyJustPressed(163)) bits |= 2;
    if (INP_KeyJustPressed(164) || INP_KeyJustPressed(165)) bits |= 4;
    return bits;
}

// A result of 1 means the call was posted, not that the movie's function has run. Without a player
// nothing is posted and the result is 0.
int32_t VSK_PostCall(VSK_Player* p, const char16_t* name, uint32_t count, const char16_t* const* args) {
    if (!p) return 0;
    VSK_Manager* m = VSK_PeekManager();
    // Cells of 255 characters keep 254.
    VSK_PostMessage(VSK_CallMessage(m ? m->forwarder : nullptr, p, name, count, args, 254));
    return 1;
}

// Returns 0 only when the player cannot give its display origin or stage size. Cases in which
// nothing is sent, such as a player that is not on the screen, return 1.
int32_t VSK_InputForwarder::MouseInput(VSK_Player* p) {
    if (!(p->flags & VSK_PlayerScreen)) return 1;
    mth::Vector3 move, pos;
    INP_GetMouseMove(&move);
    INP_GetMousePos(&pos);
    // The cursor in the window's client area, then in the output rectangle.
    uint32_t clientW = 0, clientH = 0;
    if (const Z3D_Renderer* r = Z3D_GetRenderer()) r->GetOutputClientSize(0, &clientW, &clientH);
    // The position is scaled by the client size, moved to the output rectangle and later scaled to
    // the stage. With a client width of 2560, a rectangle from 320 of width 1920 and a stage 960
    // wide, 0.5 gives 1280 - 320 = 960 and then x = 480.
    const float cx = pos.x * float(clientW) - float(g_Z3D_ScreenRect[0]);
    const float cy = pos.y * float(clientH) - float(g_Z3D_ScreenRect[1]);
    int16_t ox = 0, oy = 0;
    uint16_t sw = 0, sh = 0;
    if (p->GetDisplayOrigin(ox, oy) < 0 || p->GetStageSize(sw, sh) < 0) return 0;
    const float bw = float(g_Z3D_ScreenRect[2]), bh = float(g_Z3D_ScreenRect[3]);
    // An empty output rectangle would make the scaling below divide by zero.
    if (bw <= 0 || bh <= 0) return 1;
    const int32_t x = int32_t(std::trunc(float(sw) / bw * cx)), y = int32_t(std::trunc(float(sh) / bh * cy));
    // The stage's own edges (x or y = 0) send nothing, as the stage's outside.
    if (!(x > 0 && x < int32_t(sw) && y > 0 && y < int32_t(sh))) return 1;
    // The move goes out before the buttons, so the movie has the new cursor position when a press
    // arrives.
    if (!(move.x == 0.0f && move.y == 0.0f && move.z == 0.0f)) p->MouseEvent(x, y, 0, 0, 0, 0);
    static constexpr int32_t masks[3] = {INP_MouseLeft, INP_MouseRight, INP_MouseMiddle};
    // The third argument is 2 for a press and 1 for a release; b numbers the buttons left, right,
    // middle.
    for (int32_t b = 0; b < 3; ++b) {
        if (INP_MouseButtonJustPressed(masks[b]))
            p->MouseEvent(x, y, 2, 0, 0, b);
        else if (INP_MouseButtonJustReleased(masks[b]))
            p->MouseEvent(x, y, 1, 0, 0, b);
    }
    // The wheel value is scaled by three: 40 is sent as 120.
    if (INP_MouseButtonJustPressed(INP_MouseWheelUp) || INP_MouseButtonJustPressed(INP_MouseWheelDown))
        p->MouseEvent(x, y, 3, INP_GetMouseWheel() * 120 / 40, 0, 0);
    return 1;
}

int32_t VSK_InputForwarder::KeyInput(VSK_Player* p) {
    // Read once, so the key events of this call carry the same modifier bits.
    const uint32_t bits = VSK_ModifierBits();
    for (uint8_t key : VSK_ForwardedKeys) {
        if (INP_KeyJustPressed(key))
            p->KeyEvent(key, 1, bits);
        else if (INP_KeyJustReleased(key))
            p->KeyEvent(key, 0, bits);
    }
    return 1;
}

int32_t VSK_InputForwarder::PadInput(VSK_Player* p) {
    // A padMode other than 1 ends the loop before the first pad. Ten pads are polled, but both
    // callees return at once for pad 4 and above.
    for (uint32_t pad = 0; pad < 10 && padMode == 1; ++pad) {
        if (!INP_IsPadConnected(int32_t(pad), 0)) continue;
        PadButtons(p, pad);
        PadAnalog(p, pad);
    }
    return 1;
}

int32_t VSK_InputForwarder::PadButtons(VSK_Player* p, uint32_t pad) {
    if (pad >= 4) return 1;
    // Bit i stands for table entry i, so a press of Button2 alone gives pressed = 2. The message
    // is posted even when both sets are 0; Deliver then calls nothing.
    uint32_t pressed = 0, released = 0;
    for (uint32_t i = 0; i < 14; ++i) {
        if (INP_PadButtonJustPressed(int32_t(pad), int32_t(VSK_PadButtonMasks[i])))
            pressed |= 1u << i;
        else if (INP_PadButtonJustReleased(int32_t(pad), int32_t(VSK_PadButtonMasks[i])))
            released |= 1u << i;
    }
    VSK_Message m;
    m.receiver = this;
    m.kind = 1;
    m.player = p;
    m.i[0] = int32_t(pressed);
    m.i[1] = int32_t(released);
    m.i[2] = int32_t(pad);
    VSK_PostMessage(std::move(m));
    return 1;
}

int32_t VSK_InputForwarder::PadAnalog(VSK_Player* p, uint32_t pad) {
    // The cache has rows for four pads, so this check has to come before it is indexed.
    if (pad >= 4) return 1;
    const std::u16string padName = Decimal(long(pad));
    for (int32_t input = 0; input < 3; ++input) {
        mth::Vector3 v;
        INP_GetPadStick(int32_t(pad), input, &v);
        float* cache = analog[pad][input];
        // The cache starts at zero, so a stick that rests at exactly zero from the start sends
        // nothing.
        if (v.x == cache[0] && v.y == cache[1] && v.z == cache[2]) continue;
        // Input 2 carries the two triggers, left in y and right in x. They are compared one by
        // one, so moving one does not report the other.
        if (input == 2) {
            const struct {
                float now, before;
                const char16_t* name;
            } triggers[2] = {{v.y, cache[1], u"ShoulderLeft2"}, {v.x, cache[0], u"ShoulderRight2"}};
            for (const auto& t : triggers) {
                if (t.now == t.before) continue;
                // Scales a trigger value to 255 and cuts the fraction: 0.5 gives 127.5 and is sent
                // as "127".
                const std::u16string value = Decimal(long(std::trunc(t.now * 255.0f)));
                const char16_t* a[3] = {padName.c_str(), t.name, value.c_str()};
                VSK_PostCall(p, u"VeskPadButtonValueChanged", 3, a);
                // A count of 2 passes the pad and the trigger name and leaves the value out.
                VSK_PostCall(p, u"VeskPadButtonPressed", 2, a);
            }
        } else {
            const std::u16string stick = Decimal(input), x = Fixed(v.x), y = Fixed(v.y);
            const char16_t* a[4] = {padName.c_str(), stick.c_str(), x.c_str(), y.c_str()};
            VSK_PostCall(p, u"VeskPadStickChanged", 4, a);
        }
        cache[0] = v.x;
        cache[1] = v.y;
        cache[2] = v.z;
    }
    return 1;
}

int32_t VSK_InputForwarder::CharInput(VSK_Player* p, const char16_t* text) {
    const char16_t* args[1] = {text ? text : u""};
    // Called directly and not posted, so the text reaches the movie before this returns.
    p->CallFunction(u"VeskCharInput", 1, args);
    return 1;
}

void VSK_InputForwarder::Deliver(const VSK_Message& m) {
    VSK_Manager* mgr = VSK_PeekManager();
    if (!mgr || !m.player) return;
    // The player may have gone since the post.
    bool live = false;
    // The pointers are only compared here; m.player is not used until it has been found among the
    // manager's players.
    for (VSK_Player* q : mgr->players) live = live || q == m.player;
    if (!live) return;
    // The first argument is the function's name and the rest are its parameters. The collected
    // pointers refer to strings inside the message, which lasts through the call.
    if (m.kind == 0 && !m.args.empty()) {
        std::vector<const char16_t*> args;
        for (size_t i = 1; i < m.args.size(); ++i) args.push_back(m.args[i].c_str());
        m.player->CallFunction(m.args[0].c_str(), uint32_t(args.size()), args.data());
        return;
    }
    if (m.kind != 1) return;
    const std::u16string padName = Decimal(m.i[2]);
    // Unpacks the sets made by PadButtons: pressed = 0x11 calls the movie for Button1 and Start. A
    // button in both sets counts as pressed.
    for (uint32_t i = 0; i < 14; ++i) {
        const char16_t* a[2] = {padName.c_str(), VSK_PadButtonNames[i]};
        if (uint32_t(m.i[0]) >> i & 1u)
            m.player->CallFunction(u"VeskPadButtonPressed", 2, a);
        else if (uint32_t(m.i[1]) >> i & 1u)
            m.player->CallFunction(u"VeskPadButtonReleased", 2, a);
    }
}
