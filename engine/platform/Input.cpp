/*
 * Turns SDL events and pad polling into an input state that stays the same for a whole frame, and
 * answers queries about keys, mouse and pads from it. All functions share one global state, g_in,
 * which INP_Setup must raise first. INP_HandleEvent gathers changes as they come, INP_BeginFrame
 * then turns them into the frame's flags and motion and polls the pad buttons, and the query
 * functions read the result. Pad sticks and sensors are the exception: they are read from SDL at
 * the moment of the call. Queries on an absent device or an unknown button answer zero.
 */
#include "platform/Input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// ---- the key translation table: key code (low byte) to the scancode of
// the keyboard device, 0 for codes no key has ----
std::array<SDL_Scancode, 256> BuildKeyTable() {
    std::array<SDL_Scancode, 256> t{};
    t.fill(SDL_SCANCODE_UNKNOWN);
    // The loops rely on SDL numbering its letters, digits 1 to 9, function keys and keypad digits
    // without gaps. SDL places 0 after 9, so both zeros are set on their own: '5' gives
    // SDL_SCANCODE_1 + 4, which is SDL_SCANCODE_5.
    for (int i = 0; i < 26; ++i) t['A' + i] = SDL_Scancode(SDL_SCANCODE_A + i);
    t['0'] = SDL_SCANCODE_0;
    for (int i = 1; i <= 9; ++i) t['0' + i] = SDL_Scancode(SDL_SCANCODE_1 + i - 1);
    for (int i = 0; i < 12; ++i) t[0x70 + i] = SDL_Scancode(SDL_SCANCODE_F1 + i);
    t[0x60] = SDL_SCANCODE_KP_0;
    for (int i = 1; i <= 9; ++i) t[0x60 + i] = SDL_Scancode(SDL_SCANCODE_KP_1 + i - 1);
    t[0x6A] = SDL_SCANCODE_KP_MULTIPLY;
    t[0x6B] = SDL_SCANCODE_KP_PLUS;
    t[0x6D] = SDL_SCANCODE_KP_MINUS;
    t[0x6E] = SDL_SCANCODE_KP_PERIOD;
    t[0x6F] = SDL_SCANCODE_KP_DIVIDE;
    t[0x08] = SDL_SCANCODE_BACKSPACE;
    t[0x09] = SDL_SCANCODE_TAB;
    t[0x0D] = SDL_SCANCODE_RETURN;
    // Codes 0x10 to 0x12 give the left-hand keys, the same scancodes as 0xA0, 0xA2 and 0xA4 below;
    // the right-hand keys answer only to 0xA1, 0xA3 and 0xA5.
    t[0x10] = SDL_SCANCODE_LSHIFT;
    t[0x11] = SDL_SCANCODE_LCTRL;
    t[0x12] = SDL_SCANCODE_LALT;
    t[0x13] = SDL_SCANCODE_PAUSE;
    t[0x14] = SDL_SCANCODE_CAPSLOCK;
    t[0x1B] = SDL_SCANCODE_ESCAPE;
    t[0x20] = SDL_SCANCODE_SPACE;
    t[0x21] = SDL_SCANCODE_PAGEUP;
    t[0x22] = SDL_SCANCODE_PAGEDOWN;
    t[0x23] = SDL_SCANCODE_END;
    t[0x24] = SDL_SCANCODE_HOME;
    t[0x25] = SDL_SCANCODE_LEFT;
    t[0x26] = SDL_SCANCODE_UP;
    t[0x27] = SDL_SCANCODE_RIGHT;
    t[0x28] = SDL_SCANCODE_DOWN;
    t[0x2D] = SDL_SCANCODE_INSERT;
    t[0x2E] = SDL_SCANCODE_DELETE;
    t[0xA0] = SDL_SCANCODE_LSHIFT;
    t[0xA1] = SDL_SCANCODE_RSHIFT;
    t[0xA2] = SDL_SCANCODE_LCTRL;
    t[0xA3] = SDL_SCANCODE_RCTRL;
    t[0xA4] = SDL_SCANCODE_LALT;
    t[0xA5] = SDL_SCANCODE_RALT;
    t[0xBA] = SDL_SCANCODE_SEMICOLON;
    t[0xBB] = SDL_SCANCODE_EQUALS;
    t[0xBC] = SDL_SCANCODE_COMMA;
    t[0xBD] = SDL_SCANCODE_MINUS;
    t[0xBE] = SDL_SCANCODE_PERIOD;
    t[0xBF] = SDL_SCANCODE_SLASH;
    t[0xC0] = SDL_SCANCODE_GRAVE;
    t[0xDB] = SDL_SCANCODE_LEFTBRACKET;
    t[0xDC] = SDL_SCANCODE_BACKSLASH;
    t[0xDD] = SDL_SCANCODE_RIGHTBRACKET;
    t[0xDE] = SDL_SCANCODE_APOSTROPHE;
    return t;
}
const std::array<SDL_Scancode, 256> kKeyTable = BuildKeyTable();

// Pad button bits, in bit order.
constexpr SDL_GameControllerButton kPadButtons[] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_DPAD_UP,   SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_GUIDE,
};
// Also the limit for button bits: a bit at or above this count names no button.
constexpr int kPadButtonCount = int(sizeof kPadButtons / sizeof kPadButtons[0]);

// Keys and mouse buttons as sets of flags: what the events said since the
// last frame, and what the frame holds.
struct KeySet {
    bool live[SDL_NUM_SCANCODES] = {};     // down now, as the events say
    bool went[SDL_NUM_SCANCODES] = {};     // went down since the last frame
    bool cameUp[SDL_NUM_SCANCODES] = {};   // went up since the last frame
    bool down[SDL_NUM_SCANCODES] = {};     // the frame's state
    bool pressed[SDL_NUM_SCANCODES] = {};  // the frame's edges
    bool released[SDL_NUM_SCANCODES] = {};
};

constexpr int kMouseButtons = 3;
// Buttons are indexed 0 left, 1 right, 2 middle, and their flags work as in KeySet. The pending
// values add up between frames and INP_BeginFrame moves them into the frame's values.
struct Mouse {
    bool live[kMouseButtons] = {}, went[kMouseButtons] = {}, cameUp[kMouseButtons] = {};
    bool down[kMouseButtons] = {}, pressed[kMouseButtons] = {}, released[kMouseButtons] = {};
    float pendingX = 0, pendingY = 0;  // motion since the last frame
    float moveX = 0, moveY = 0;        // the frame's motion
    float x = 0, y = 0;                // position in the client area
    int32_t pendingWheel = 0, wheel = 0;  // > 0 up, < 0 down
    // All bits set lets every button code through; MouseIndex ands the code with this.
    int32_t mask = -1;
    int32_t enabled = 1;
    float sensitivity = 1.0f;
    bool present = false;
};

// At most one of the two device pointers is set, and a slot with neither is free. The mask and
// stick settings belong to the slot, so they outlast a device that is unplugged.
struct Pad {
    SDL_GameController* controller = nullptr;  // a game controller, or
    SDL_Joystick* joystick = nullptr;          // a plain joystick (buttons and axes by number)
    SDL_JoystickID instance = -1;
    int32_t type = INP_PadNone;
    int32_t mask = -1;
    int32_t stickEnabled[INP_StickSelectors] = {1, 1, 1};
    uint32_t down = 0, previous = 0;  // bits by kPadButtons order
    uint16_t rumble[2] = {0, 0};      // left and right motor
};

struct Input {
    bool up = false;
    // True only if INP_StartControllers started the SDL subsystem itself, so that INP_Shutdown
    // doesn't stop one that was already running.
    bool ownsControllerSystem = false;
    KeySet keys;
    Mouse mouse;
    Pad pads[INP_PadSlotCount];
    int32_t connection[INP_PadSlotCount] = {};
    int32_t width = 0, height = 0;
};
Input g_in;

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < INP_PadSlotCount; }

// The frame's index of a key code, or -1.
int KeyIndex(int32_t key) {
    // Only the low byte counts, which also keeps the index inside the table: 0x141 reads as 0x41,
    // the letter A.
    const SDL_Scancode s = kKeyTable[uint32_t(key) & 0xFF];
    return s == SDL_SCANCODE_UNKNOWN || !g_in.up ? -1 : int(s);
}

// A device button of a mouse code after the mask, or -1.
int MouseIndex(int32_t button) {
    // The code must equal one button after masking; a combination of several falls to the default
    // and names none.
    switch (button & g_in.mouse.mask) {
        case INP_MouseLeft: return 0;
        case INP_MouseRight: return 1;
        case INP_MouseMiddle: return 2;
        default: return -1;
    }
}
int MouseButtonOf(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

// The index into kPadButtons of a single masked bit, or -1.
int PadButtonIndex(int32_t slot, int32_t button) {
    const uint32_t bit = uint32_t(button & g_in.pads[slot].mask);
    // Clearing the lowest set bit leaves zero only for a single bit. 0x10 passes and gives index
    // 4, the left shoulder; 0x30 holds two bits and is refused. The zero test must come first, as
    // __builtin_ctz is undefined for 0.
    if (bit == 0 || (bit & (bit - 1)) != 0) return -1;
    const int i = __builtin_ctz(bit);
    return i < kPadButtonCount ? i : -1;
}

bool Present(const Pad& p) { return p.controller != nullptr || p.joystick != nullptr; }

// A device that arrived: a game controller, or a joystick SDL has no
// mapping for, placed in the first free slot.
void PlacePad(int deviceIndex, bool controller) {
    // SDL announces a mapped controller both as a joystick and as a controller. Only the call
    // whose kind matches the device goes on, so a controller is never opened as a plain joystick.
    if (controller != (SDL_IsGameController(deviceIndex) == SDL_TRUE)) return;
    // The device index can change as devices come and go, while the instance id stays with the
    // device until it is removed. The id is therefore what is kept and compared, and a device
    // announced twice is placed once.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (const Pad& p : g_in.pads)
        if (Present(p) && p.instance == id) return;
    // If no slot is free the loop runs out and the device is ignored.
    for (int32_t s = 0; s < INP_PadSlotCount; ++s) {
        Pad& p = g_in.pads[s];
        if (Present(p)) continue;
        if (controller) {
            p.controller = SDL_GameControllerOpen(deviceIndex);
            // The slot's other fields are still untouched here, so a failed open leaves it free.
            if (p.controller == nullptr) return;
            // Motion sensors report only once enabled.
            SDL_GameControllerSetSensorEnabled(p.controller, SDL_SENSOR_ACCEL, SDL_TRUE);
            SDL_GameControllerSetSensorEnabled(p.controller, SDL_SENSOR_GYRO, SDL_TRUE);
        } else {
            p.joystick = SDL_JoystickOpen(deviceIndex);
            if (p.joystick == nullptr) return;
        }
        p.instance = id;
        p.type = controller ? INP_PadGameController : INP_PadDirect;
        // With both states empty, a button already held on arrival reads as just pressed after the
        // next INP_BeginFrame.
        p.down = p.previous = 0;
        g_in.connection[s] = INP_PadArrived;
        return;
    }
}

void Close(Pad& p) {
    if (p.controller != nullptr) SDL_GameControllerClose(p.controller);
    if (p.joystick != nullptr) SDL_JoystickClose(p.joystick);
    // Cleared pointers mark the slot free and keep a second call from closing the device again.
    p.controller = nullptr;
    p.joystick = nullptr;
}

// Takes an instance id, not a device index. A controller's removal is reported by both the
// joystick and the controller event; the second finds no present pad with that id and changes
// nothing.
void RemovePad(SDL_JoystickID id) {
    for (int32_t s = 0; s < INP_PadSlotCount; ++s) {
        Pad& p = g_in.pads[s];
        if (!Present(p) || p.instance != id) continue;
        Close(p);
        p.instance = -1;
        // The type tells a slot whose pad was removed from one that never held a pad, which stays
        // INP_PadNone.
        p.type = INP_PadGone;
        p.down = p.previous = 0;
        g_in.connection[s] = INP_PadRemoved;
    }
}

void Key(SDL_Scancode s, bool down) {
    // The scancode indexes the arrays directly, so values outside them are dropped, as is the
    // unknown key.
    if (s <= SDL_SCANCODE_UNKNOWN || s >= SDL_NUM_SCANCODES) return;
    KeySet& k = g_in.keys;
    // Only a change of state makes an edge. Key repeat sends further down events while the key is
    // held, and these leave went alone.
    if (down && !k.live[s]) k.went[s] = true;
    if (!down && k.live[s]) k.cameUp[s] = true;
    k.live[s] = down;
}

void MouseButton(uint8_t sdlButton, bool down) {
    const int b = MouseButtonOf(sdlButton);
    if (b < 0) return;
    Mouse& m = g_in.mouse;
    if (down && !m.live[b]) m.went[b] = true;
    if (!down && m.live[b]) m.cameUp[b] = true;
    m.live[b] = down;
}

// The frame's flags from the events: a press and release between two
// frames reads pressed (and just pressed and released) for one frame.
template <size_t N>
void Latch(bool (&live)[N], bool (&went)[N], bool (&cameUp)[N], bool (&down)[N], bool (&pressed)[N],
           bool (&released)[N]) {
    // A key pressed and released between frames has live false and went true, so down reads true
    // now and false in the next frame. A held key released and pressed again gets both edges and
    // stays down. The gathered edges are cleared here so that each shows in one frame only, while
    // live carries over.
    for (size_t i = 0; i < N; ++i) {
        pressed[i] = went[i];
        released[i] = cameUp[i];
        down[i] = live[i] || went[i];
        went[i] = cameUp[i] = false;
    }
}

float Axis(SDL_GameController* c, SDL_GameControllerAxis a) {
    // SDL axes run from -32768 to 32767, so the lowest value divides to slightly below -1 and is
    // clamped.
    return std::max(-1.0f, float(SDL_GameControllerGetAxis(c, a)) / 32767.0f);
}

void Zero(mth::Vector3* out) {
    if (out != nullptr) *out = mth::Vector3();
}

}  // namespace

void INP_Setup() {
    if (g_in.up) return;
    // Everything returns to its defaults, so the window size, masks and sensitivity have to be set
    // after this call. A repeated call returns above and keeps the current state.
    g_in = Input();
    g_in.up = true;
    g_in.mouse.present = true;
}

// Needs INP_Setup first. False means the input isn't up or SDL couldn't start its controller
// subsystem; finding no pads still counts as success.
bool INP_StartControllers() {
    if (!g_in.up) return false;
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
        g_in.ownsControllerSystem = true;
    }
    // Both kinds are tried for each device and PlacePad drops the one that doesn't fit. Slots fill
    // in SDL's device order.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        PlacePad(i, true);
        PlacePad(i, false);
    }
    // Pads present at start arrived before anyone could ask.
    std::memset(g_in.connection, 0, sizeof g_in.connection);
    return true;
}

void INP_Shutdown() {
    if (!g_in.up) return;
    // Devices are closed while their SDL subsystem still runs; the reset at the end also clears
    // up, so later queries answer zero.
    for (Pad& p : g_in.pads) Close(p);
    if (g_in.ownsControllerSystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_in = Input();
}

bool INP_IsUp() { return g_in.up; }

void INP_HandleEvent(const SDL_Event& e) {
    if (!g_in.up) return;
    switch (e.type) {
        case SDL_KEYDOWN: Key(e.key.keysym.scancode, true); break;
        case SDL_KEYUP: Key(e.key.keysym.scancode, false); break;
        case SDL_MOUSEMOTION:
            // Several motion events can arrive in one frame, so the relative motion is summed,
            // while the position is simply the latest one.
            g_in.mouse.pendingX += float(e.motion.xrel);
            g_in.mouse.pendingY += float(e.motion.yrel);
            g_in.mouse.x = float(e.motion.x);
            g_in.mouse.y = float(e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN: MouseButton(e.button.button, true); break;
        case SDL_MOUSEBUTTONUP: MouseButton(e.button.button, false); break;
        case SDL_MOUSEWHEEL:
            // A flipped wheel reports the opposite sign; negating it keeps positive as up.
            g_in.mouse.pendingWheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            break;
        // An added event carries a device index, while the removed events below carry an instance
        // id, which is why the two functions take different arguments.
        case SDL_CONTROLLERDEVICEADDED: PlacePad(e.cdevice.which, true); break;
        case SDL_JOYDEVICEADDED: PlacePad(e.jdevice.which, false); break;
        case SDL_CONTROLLERDEVICEREMOVED: RemovePad(e.cdevice.which); break;
        case SDL_JOYDEVICEREMOVED: RemovePad(e.jdevice.which); break;
        case SDL_WINDOWEVENT:
            // The releases go through the same path as real ones, so the next frame shows them as
            // just released. MouseButton ignores buttons that aren't down.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Keys released while another window has the focus never
                // come back as events.
                for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
                    if (g_in.keys.live[s]) Key(SDL_Scancode(s), false);
                for (uint8_t b : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE}) MouseButton(b, false);
            }
            break;
        default: break;
    }
}

void INP_SetWindowSize(int32_t width, int32_t height) {
    g_in.width = width;
    g_in.height = height;
}

// Call once per frame, after the frame's events were handled and before any query. A second call
// in the same frame would wipe the edges, the motion and the wheel.
void INP_BeginFrame() {
    if (!g_in.up) return;
    KeySet& k = g_in.keys;
    Latch(k.live, k.went, k.cameUp, k.down, k.pressed, k.released);
    Mouse& m = g_in.mouse;
    Latch(m.live, m.went, m.cameUp, m.down, m.pressed, m.released);
    m.moveX = m.pendingX;
    m.moveY = m.pendingY;
    m.pendingX = m.pendingY = 0;
    m.wheel = m.pendingWheel;
    m.pendingWheel = 0;
    // Refreshes plain joysticks too, as SDL updates all open devices together. It must come before
    // the button reads below.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) SDL_GameControllerUpdate();
    for (Pad& p : g_in.pads) {
        // Pad edges come from comparing two polls, not from events, so unlike a key, a pad button
        // pressed and released between two frames goes unseen. The old state has to be saved
        // before down is rebuilt.
        p.previous = p.down;
        p.down = 0;
        if (p.controller != nullptr) {
            for (int i = 0; i < kPadButtonCount; ++i)
                if (SDL_GameControllerGetButton(p.controller, kPadButtons[i])) p.down |= 1u << i;
        } else if (p.joystick != nullptr) {
            // A joystick's buttons are the bits in their own order.
            const int n = std::min(SDL_JoystickNumButtons(p.joystick), kPadButtonCount);
            for (int i = 0; i < n; ++i)
                if (SDL_JoystickGetButton(p.joystick, i)) p.down |= 1u << i;
        }
    }
}

// ---- keyboard ----
int32_t INP_KeyPressed(int32_t key) {
    const int i = KeyIndex(key);
    return i >= 0 && g_in.keys.down[i] ? 1 : 0;
}
int32_t INP_KeyJustPressed(int32_t key) {
    const int i = KeyIndex(key);
    return i >= 0 && g_in.keys.pressed[i] ? 1 : 0;
}
int32_t INP_KeyJustReleased(int32_t key) {
    const int i = KeyIndex(key);
    return i >= 0 && g_in.keys.released[i] ? 1 : 0;
}

// Reads the table alone, so it works before INP_Setup; a code without a key gives 0.
int32_t INP_ScancodeOfKey(int32_t key) { return int32_t(kKeyTable[uint32_t(key) & 0xFF]); }

// ---- mouse ----
int32_t INP_GetMouseButtonMask() { return g_in.mouse.mask; }
void INP_SetMouseButtonMask(int32_t mask) { g_in.mouse.mask = mask; }
float INP_GetMouseSensitivity() { return g_in.mouse.sensitivity; }
void INP_SetMouseSensitivity(float sensitivity) { g_in.mouse.sensitivity = sensitivity; }
void INP_SetMouseEnabled(int32_t enable) { g_in.mouse.enabled = enable != 0 ? 1 : 0; }

namespace {
bool MouseReadable() { return g_in.up && g_in.mouse.present && g_in.mouse.enabled != 0; }
// The wheel codes are tested before MouseIndex applies the mask, so the button mask doesn't affect
// the wheel.
int32_t MouseFlag(int32_t button, const bool (&flags)[kMouseButtons], bool wheelUp, bool wheelDown) {
    if (!MouseReadable()) return 0;
    if (button == INP_MouseWheelUp) return wheelUp ? 1 : 0;
    if (button == INP_MouseWheelDown) return wheelDown ? 1 : 0;
    const int i = MouseIndex(button);
    return i >= 0 && flags[i] ? 1 : 0;
}
}  // namespace

void INP_GetMouseMove(mth::Vector3* out) {
    if (out == nullptr) return;
    const Mouse& m = g_in.mouse;
    // A zero sensitivity would divide by zero: the motion is then not scaled.
    const float s = m.sensitivity != 0.0f ? m.sensitivity : 1.0f;
    *out = MouseReadable() ? mth::Vector3(m.moveX / s, m.moveY / s, 0.0f) : mth::Vector3();
}
int32_t INP_GetMouseWheel() { return MouseReadable() ? g_in.mouse.wheel : 0; }

// Gives the position as a fraction of the window: x 400 in a width of 800 gives 0.5. Until
// INP_SetWindowSize has given a positive size, the result is zero.
void INP_GetMousePos(mth::Vector3* out) {
    if (out == nullptr) return;
    const Mouse& m = g_in.mouse;
    if (!MouseReadable() || g_in.width <= 0 || g_in.height <= 0) return Zero(out);
    *out = mth::Vector3(m.x / float(g_in.width), m.y / float(g_in.height), 0.0f);
}
int32_t INP_MouseButtonPressed(int32_t button) {
    const Mouse& m = g_in.mouse;
    // The wheel acts as a button held for the one frame in which it turned, so pressed and just
    // pressed agree for it. The sign is that of the frame's sum: equal turns up and down cancel
    // out.
    return MouseFlag(button, m.down, m.wheel > 0, m.wheel < 0);
}
int32_t INP_MouseButtonJustPressed(int32_t button) {
    const Mouse& m = g_in.mouse;
    return MouseFlag(button, m.pressed, m.wheel > 0, m.wheel < 0);
}
int32_t INP_MouseButtonJustReleased(int32_t button) {
    const Mouse& m = g_in.mouse;
    // A wheel turn has no release, hence the two false values.
    return MouseFlag(button, m.released, false, false);
}

// ---- pads ----
namespace {
// The common guard of the pad functions: null if the input is down, the slot is out of range or no
// device is in it.
Pad* Occupied(int32_t slot) {
    if (!g_in.up || !ValidSlot(slot)) return nullptr;
    Pad* p = &g_in.pads[slot];
    return Present(*p) ? p : nullptr;
}
enum class Edge { Down, WentDown, WentUp };
int32_t PadFlag(int32_t slot, int32_t button, Edge edge) {
    const Pad* p = Occupied(slot);
    if (p == nullptr) return 0;
    const int i = PadButtonIndex(slot, button);
    if (i < 0) return 0;
    const bool now = (p->down >> i) & 1u, was = (p->previous >> i) & 1u;
    switch (edge) {
        case Edge::Down: return now ? 1 : 0;
        case Edge::WentDown: return now && !was ? 1 : 0;
        case Edge::WentUp: return !now && was ? 1 : 0;
    }
    return 0;
}
}  // namespace

int32_t INP_PadButtonPressed(int32_t slot, int32_t button) { return PadFlag(slot, button, Edge::Down); }
int32_t INP_PadButtonJustPressed(int32_t slot, int32_t button) { return PadFlag(slot, button, Edge::WentDown); }
int32_t INP_PadButtonJustReleased(int32_t slot, int32_t button) { return PadFlag(slot, button, Edge::WentUp); }

mth::Vector3 INP_ApplyDeadZone(float x, float y) {
    const float length = std::sqrt(x * x + y * y);
    // Written as a negation so that a NaN length also gives zero.
    if (!(length >= 0.15f)) return {};
    if (length > 1.0f) return {x / length, y / length, 0.0f};
    const float scale = (length - 0.15f) / (length * 0.85f);
    return {x * scale, y * scale, 0.0f};
}

void INP_GetPadStick(int32_t slot, int32_t selector, mth::Vector3* out) {
    if (out == nullptr) return;
    const Pad* p = Occupied(slot);
    if (p == nullptr) return Zero(out);
    if (p->controller == nullptr) {
        // A joystick: axes 0 and 1 are the left stick, 2 and 3 the right one.
        SDL_Joystick* j = p->joystick;
        // An axis the joystick lacks reads as centred.
        auto axis = [j](int a) {
            return a < SDL_JoystickNumAxes(j) ? std::max(-1.0f, float(SDL_JoystickGetAxis(j, a)) / 32767.0f) : 0.0f;
        };
        *out = selector == 0 || selector == 1 ? INP_ApplyDeadZone(axis(2 * selector), axis(2 * selector + 1))
                                              : mth::Vector3();
        return;
    }
    SDL_GameController* c = p->controller;
    switch (selector) {
        case 0: *out = INP_ApplyDeadZone(Axis(c, SDL_CONTROLLER_AXIS_LEFTX), Axis(c, SDL_CONTROLLER_AXIS_LEFTY)); break;
        case 1:
            *out = INP_ApplyDeadZone(Axis(c, SDL_CONTROLLER_AXIS_RIGHTX), Axis(c, SDL_CONTROLLER_AXIS_RIGHTY));
            break;
        // Selector 2 gives the two triggers as x and y, without a dead zone. A plain joystick has
        // no such pair and gives zero for it.
        case 2:
            *out = mth::Vector3(Axis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT), Axis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 0);
            break;
        default: Zero(out); break;
    }
}

void INP_GetPadStickSample(int32_t, int32_t, int32_t, mth::Vector3* out) { Zero(out); }

// The mask is kept for an empty slot too and applies to whatever pad arrives there.
void INP_SetPadButtonMask(int32_t slot, int32_t mask) {
    if (ValidSlot(slot)) g_in.pads[slot].mask = mask;
}
void INP_SetPadStickEnabled(int32_t slot, int32_t selector, int32_t value) {
    if (ValidSlot(slot) && selector >= 0 && selector < INP_StickSelectors) g_in.pads[slot].stickEnabled[selector] = value;
}
int32_t INP_GetPadStickEnabled(int32_t slot, int32_t selector) {
    if (!ValidSlot(slot) || selector < 0 || selector >= INP_StickSelectors) return 0;
    return g_in.pads[slot].stickEnabled[selector];
}

int32_t INP_IsPadConnected(int32_t slot, int32_t selector) {
    return Occupied(slot) != nullptr && selector <= 2 ? 1 : 0;
}

namespace {
SDL_SensorType SensorOf(int32_t sensor) { return sensor == 0 ? SDL_SENSOR_ACCEL : SDL_SENSOR_GYRO; }
}  // namespace

int32_t INP_IsPadAccelEnabled(int32_t slot, int32_t sensor) {
    const Pad* p = Occupied(slot);
    if (p == nullptr || p->controller == nullptr || sensor < 0 || sensor >= 2) return 0;
    return SDL_GameControllerHasSensor(p->controller, SensorOf(sensor)) ? 1 : 0;
}
void INP_GetPadAccelMax(int32_t slot, int32_t sensor, mth::Vector3* out) {
    if (out == nullptr) return;
    *out = Occupied(slot) != nullptr && sensor < 2 ? mth::Vector3(1, 1, 1) : mth::Vector3();
}
void INP_GetPadAccel(int32_t slot, int32_t sensor, mth::Vector3* out) {
    if (out == nullptr) return;
    // The tests run in order, so SDL is asked only for an open controller and a sensor of 0 or 1.
    // A failed read gives zero, not a partly filled vector.
    const Pad* p = Occupied(slot);
    float data[3] = {0, 0, 0};
    if (p == nullptr || p->controller == nullptr || sensor < 0 || sensor >= 2 ||
        SDL_GameControllerGetSensorData(p->controller, SensorOf(sensor), data, 3) != 0)
        return Zero(out);
    *out = mth::Vector3(data[0], data[1], data[2]);
}
void INP_SetPadRumble(int32_t slot, int32_t motor, float strength, float duration) {
    Pad* p = Occupied(slot);
    if (p == nullptr || (motor != 0 && motor != 1)) return;
    // Script values: a NaN or a value outside the range must not reach the
    // integer conversions.
    const float s = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
    // The limit of an hour keeps the milliseconds at 3,600,000 or less, well inside 32 bits.
    const float d = std::isnan(duration) ? 0.0f : std::clamp(duration, 0.0f, 3600.0f);
    // SDL sets both motors in one call, so the strength of each is remembered and the other
    // motor's last value is sent along with the new one. The new duration then applies to both.
    p->rumble[motor] = Uint16(s * 65535.0f);
    if (p->controller != nullptr)
        SDL_GameControllerRumble(p->controller, p->rumble[0], p->rumble[1], Uint32(d * 1000.0f));
    else
        SDL_JoystickRumble(p->joystick, p->rumble[0], p->rumble[1], Uint32(d * 1000.0f));
}
int32_t INP_GetPadType(int32_t slot) { return ValidSlot(slot) ? g_in.pads[slot].type : INP_PadNone; }
// Points into the shared state, not to a copy: later arrivals and removals show through it.
// INP_BeginFrame doesn't clear the word.
int32_t* INP_PadConnectionWord(int32_t slot) { return ValidSlot(slot) ? &g_in.connection[slot] : nullptr; }

// Queues a quit event for the program's event loop and ends nothing itself. It gives 0 if SDL's
// events aren't running, or if the event was filtered out or couldn't be queued.
int32_t SYS_PostQuitMessage() {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return 0;
    SDL_Event e{};
    e.type = SDL_QUIT;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}
