// The input functions read the input layer through the interpreter: keys,
// mouse and pads fed as the window's events, one frame at a time.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Input.h"
#include "script/lib/InputLib.h"
#include "script/tests/EngineLibraryKit.h"

namespace scrtest {
namespace {

// Feeds SDL events to the input layer, turns them into a frame with INP_BeginFrame, then runs a
// script whose variables record what the input functions returned. That order matters, since a
// script sees the events handled before the last frame began. Keyboard and mouse events are filled
// in by hand, while the pad tests attach SDL virtual joysticks and pass SDL's own queue on to the
// layer. The dead zone and the pad numbering are checked by direct calls.
constexpr uint32_t kKeyPressed = 100, kKeyJustPressed = 101, kKeyJustReleased = 102;
// These are plain indices; Do and CallInto combine them with the library number, so 100 becomes
// the word 0x0064FFFF.
constexpr uint32_t kPadPressed = 110, kPadJustPressed = 111, kPadMove = 113, kPadStickGet = 140, kPadMask = 114;
constexpr uint32_t kPadHere = 116, kPadType = 136, kPeek = 279, kPop = 280;
constexpr uint32_t kMouseMove = 120, kSensitivitySet = 122, kMouseMaskSet = 123, kMouseEnable = 125,
                   kMousePressed = 126, kMouseJustReleased = 128, kMousePos = 129;

// The remaining fields stay zero, including SDL's repeat flag, so a second key-down for a held key
// has to be recognised from the key's own state.
SDL_Event KeyEvent(SDL_Scancode s, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = s;
    return e;
}
// The event's x and y stay 0. The mouse test sends button events after a motion and still expects
// the motion's position, so a button event must not move the pointer.
SDL_Event ButtonEvent(uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    return e;
}

using InputLib = ScriptTest;

// Events between two frames become the second frame's state: a key held,
// a key tapped within one frame, a key let go.
TEST_F(InputLib, KeysReadTheStateTheFrameBeganWith) {
    // The low byte of 0x141 is 0x41, the code of 'A', so variable 3 has to follow variable 0 in
    // each case. 'B' gets no event and stays 0.
    const Code ask = Seq({CallInto(0, Code().Int('A'), kKeyPressed), CallInto(1, Code().Int('A'), kKeyJustPressed),
                          CallInto(2, Code().Int('A'), kKeyJustReleased),
                          // Only the low byte of a key code selects the key.
                          CallInto(3, Code().Int(0x141), kKeyPressed), CallInto(4, Code().Int('B'), kKeyPressed)});
    // The script loops over a wait, so a single instance answers the same questions again on each
    // update and overwrites its variables.
    AddProgram(1, EveryFrame(ask));
    Open();
    // The cases build on one another, because key state carries over from row to row: "held" works
    // only after "pressed". A tap reads as pressed, just pressed and just released in a single
    // frame, and as nothing in the next.
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        int32_t pressed, justPressed, justReleased;
    } cases[] = {
        {"nothing yet", {}, 0, 0, 0},
        {"pressed", {KeyEvent(SDL_SCANCODE_A, true)}, 1, 1, 0},
        {"held", {}, 1, 0, 0},
        {"a repeat of a held key", {KeyEvent(SDL_SCANCODE_A, true)}, 1, 0, 0},
        {"released", {KeyEvent(SDL_SCANCODE_A, false)}, 0, 0, 1},
        {"tapped between two frames", {KeyEvent(SDL_SCANCODE_A, true), KeyEvent(SDL_SCANCODE_A, false)}, 1, 1, 1},
        {"after the tap", {}, 0, 0, 0},
    };
    // The instance is only loaded here, because the loop updates it itself, once after each new
    // frame.
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const SDL_Event& e : c.events) INP_HandleEvent(e);
        INP_BeginFrame();
        SCR_UpdateInstance(s);
        ASSERT_EQ(s->faulted, 0u);
        EXPECT_EQ(IntVar(s, 0), c.pressed);
        EXPECT_EQ(IntVar(s, 1), c.justPressed);
        EXPECT_EQ(IntVar(s, 2), c.justReleased);
        EXPECT_EQ(IntVar(s, 3), c.pressed);
        EXPECT_EQ(IntVar(s, 4), 0);
    }
}

TEST_F(InputLib, TheMouseMovesBySensitivityAndItsPositionIsAFractionOfTheWindow) {
    // A vector result fills three variables: the movement takes 0 to 2 and the position 3 to 5, so
    // the button answers start at 6.
    Code c = Seq({Do(Code().Float(2.0f), kSensitivitySet), VectorInto(0, Code(), kMouseMove),
                  VectorInto(3, Code(), kMousePos), CallInto(6, Code().Int(INP_MouseLeft), kMousePressed),
                  CallInto(7, Code().Int(INP_MouseRight), kMousePressed),
                  CallInto(8, Code().Int(INP_MouseWheelUp), kMousePressed),
                  CallInto(9, Code().Int(INP_MouseWheelDown), kMousePressed)});
    AddProgram(1, c);
    // The mask hides the right button; a disabled mouse reads nothing.
    AddProgram(2, Seq({Do(Code().Int(INP_MouseLeft), kMouseMaskSet),
                       CallInto(0, Code().Int(INP_MouseRight), kMousePressed),
                       CallInto(1, Code().Int(INP_MouseRight), kMouseJustReleased), Do(Code().Int(0), kMouseEnable),
                       VectorInto(2, Code(), kMousePos), CallInto(5, Code().Int(INP_MouseLeft), kMousePressed)}));
    Open();
    // The position is reported as a fraction of this size: 256 / 1024 = 0.25 across and 576 / 768
    // = 0.75 down.
    INP_SetWindowSize(1024, 768);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 256;
    motion.motion.y = 576;
    motion.motion.xrel = 10;
    motion.motion.yrel = -4;
    INP_HandleEvent(motion);
    INP_HandleEvent(ButtonEvent(SDL_BUTTON_LEFT, true));
    INP_HandleEvent(ButtonEvent(SDL_BUTTON_RIGHT, true));
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // A positive wheel step is one upward; it reads as the wheel-up button being pressed, while
    // wheel-down stays 0.
    wheel.wheel.y = 1;
    INP_HandleEvent(wheel);
    INP_BeginFrame();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    // The movement is divided by the sensitivity: 10 / 2 = 5 and -4 / 2 = -2.
    EXPECT_EQ(FloatOf(WordVar(s, 0)), 5.0f);
    EXPECT_EQ(FloatOf(WordVar(s, 1)), -2.0f);
    EXPECT_EQ(FloatOf(WordVar(s, 2)), 0.0f);
    EXPECT_EQ(FloatOf(WordVar(s, 3)), 0.25f);
    EXPECT_EQ(FloatOf(WordVar(s, 4)), 0.75f);
    EXPECT_EQ(IntVar(s, 6), 1);
    EXPECT_EQ(IntVar(s, 7), 1);
    EXPECT_EQ(IntVar(s, 8), 1);
    EXPECT_EQ(IntVar(s, 9), 0);

    // This release would make the right button read as just released in the next frame, so the 0
    // in variable 1 comes from the mask. The left button stays down, so the 0 in variable 5 comes
    // from disabling the mouse.
    INP_HandleEvent(ButtonEvent(SDL_BUTTON_RIGHT, false));
    INP_BeginFrame();
    SCR_Component* t = Run(2);
    ASSERT_EQ(t->faulted, 0u);
    EXPECT_EQ(IntVar(t, 0), 0);
    EXPECT_EQ(IntVar(t, 1), 0);
    for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(FloatOf(WordVar(t, i)), 0.0f) << i;
    EXPECT_EQ(IntVar(t, 5), 0);
}

TEST(InputDeadZone, ShortSticksReadZeroLongOnesTheUnitDirection) {
    // Lengths below 0.15 give zero. Above that the length is rescaled to (length - 0.15) / 0.85,
    // so 0.5 becomes about 0.412, and it is limited to 1, so (1, 1) with its length of 1.414 comes
    // out as 0.7071 on both axes.
    struct Case {
        float x, y, ex, ey;
    } cases[] = {
        {0.1f, 0.0f, 0.0f, 0.0f},
        {0.0f, -0.149f, 0.0f, 0.0f},
        {0.5f, 0.0f, 0.5f * (0.35f / (0.5f * 0.85f)), 0.0f},
        {1.0f, 1.0f, 0.70710677f, 0.70710677f},
        {-1.0f, 0.0f, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const mth::Vector3 v = INP_ApplyDeadZone(c.x, c.y);
        EXPECT_NEAR(v.x, c.ex, 1e-5f) << c.x << " " << c.y;
        EXPECT_NEAR(v.y, c.ey, 1e-5f) << c.x << " " << c.y;
        EXPECT_EQ(v.z, 0.0f);
    }
    // Comparisons with NaN are false, so a simple "shorter than the limit" check would not catch
    // it; the result still has to be zero.
    EXPECT_EQ(INP_ApplyDeadZone(NAN, 0.0f), mth::Vector3());
}

TEST(InputPadSlots, APadNumberDesignatesItsRemainderByTenAndANegativeOneNoSlot) {
    struct Case {
        // The C++ remainder keeps the sign of the pad number: -12 gives -2, and INT32_MIN, which
        // is -2147483648, gives -8. A negative result matches no slot.
        int32_t pad, slot;
    } cases[] = {{12, 2}, {9, 9}, {0, 0}, {10, 0}, {-1, -1}, {-12, -2}, {INT32_MIN, -8}};
    for (const Case& c : cases) EXPECT_EQ(IO_PadSlot(c.pad), c.slot) << c.pad;
}

// A pad attached as SDL's virtual game controller: it arrives in slot 0,
// reads through pad numbers 0, 10 and 20, and leaves.
class InputPads : public InputLib {
protected:
    void SetUp() override {
        InputLib::SetUp();
        // Where SDL cannot start its controller support, the tests are skipped. The skip returns
        // at once, so started_ stays false and TearDown does not quit a subsystem that never
        // started.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
        started_ = true;
    }
    void TearDown() override {
        // SDL's handles are closed while the subsystem that owns them is still running.
        if (controller_ != nullptr) SDL_GameControllerClose(controller_);
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        InputLib::TearDown();
        if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Attaches the virtual pad and hands SDL's arrival event to the layer.
    int Attach() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With the full range of axes and buttons, SDL's controller constants serve directly as
        // the virtual device's own indices.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "virtual test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return index;
        // The layer receives the arrival before the test opens its own handle, which is only
        // needed to move the virtual sticks and buttons.
        Pump();
        controller_ = SDL_GameControllerOpen(index);
        return index;
    }
    // A joystick SDL knows no mapping for: four axes and eight buttons.
    SDL_Joystick* AttachJoystick() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = 4;
        desc.nbuttons = 8;
        desc.vendor_id = 0x1234;
        desc.product_id = 0x5678;
        desc.name = "virtual test stick";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return nullptr;
        Pump();
        joystick_ = SDL_JoystickOpen(index);
        return joystick_;
    }
    // SDL applies changes to a virtual device only when it is updated, so this has to run after
    // setting buttons or axes and before INP_BeginFrame.
    void Pump() {
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PollEvent(&e) != 0) INP_HandleEvent(e);
    }
    // The joystick belongs to the open controller: it is valid only while controller_ is, and it
    // is not closed separately.
    SDL_Joystick* Joystick() { return SDL_GameControllerGetJoystick(controller_); }

    SDL_GameController* controller_ = nullptr;
    SDL_Joystick* joystick_ = nullptr;
    bool started_ = false;
};

TEST_F(InputPads, APadArrivesInAFreeSlotAndReportsItsConnectionOnce) {
    // Peeking leaves the notice in place, so both peeks see the arrival; the first pop takes it
    // and the second finds 0. Pads 10 and 20 are slot 0 again, -12 is no slot, and 99 is slot 9,
    // where nothing is attached.
    AddProgram(1, Seq({CallInto(0, Code().Int(0), kPeek), CallInto(1, Code().Int(0), kPeek),
                       CallInto(2, Code().Int(0), kPop), CallInto(3, Code().Int(0), kPop),
                       CallInto(4, Code().Int(10), kPadHere), CallInto(5, Code().Int(-12), kPadHere),
                       CallInto(6, Code().Int(20), kPadType), CallInto(7, Code().Int(1), kPadType),
                       CallInto(8, Code().Int(99), kPeek)}));
    AddProgram(2, Seq({CallInto(0, Code().Int(0), kPop), CallInto(1, Code().Int(0), kPop),
                       CallInto(2, Code().Int(0), kPadType), CallInto(3, Code().Int(0), kPadHere)}));
    Open();
    ASSERT_GE(Attach(), 0) << SDL_GetError();
    INP_BeginFrame();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(IntVar(s, 0), INP_PadArrived);
    EXPECT_EQ(IntVar(s, 1), INP_PadArrived);
    EXPECT_EQ(IntVar(s, 2), INP_PadArrived);
    EXPECT_EQ(IntVar(s, 3), 0);
    EXPECT_EQ(IntVar(s, 4), 1);
    EXPECT_EQ(IntVar(s, 5), 0);
    EXPECT_EQ(IntVar(s, 6), INP_PadGameController);
    EXPECT_EQ(IntVar(s, 7), INP_PadNone);
    EXPECT_EQ(IntVar(s, 8), 0);

    const int instances = SDL_NumJoysticks();
    ASSERT_GT(instances, 0);
    SDL_GameControllerClose(controller_);
    // Cleared so that TearDown does not close the controller a second time.
    controller_ = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
    Pump();
    INP_BeginFrame();
    SCR_Component* t = Run(2);
    EXPECT_EQ(IntVar(t, 0), INP_PadRemoved);
    EXPECT_EQ(IntVar(t, 1), 0);
    // A slot whose pad has left reports a different type from one that never had a pad, which
    // reads INP_PadNone above.
    EXPECT_EQ(IntVar(t, 2), INP_PadGone);
    EXPECT_EQ(IntVar(t, 3), 0);
}

TEST_F(InputPads, ButtonsPassTheSlotsMaskAndSticksTheDeadZone) {
    // The arguments are the pad number, then the button bit. Calls run in order, so the mask that
    // lets only B through affects just the last question, where A is still held down but reads 0.
    AddProgram(1, Seq({CallInto(0, Code().Int(10).Int(INP_PadA), kPadPressed),
                       CallInto(1, Code().Int(10).Int(INP_PadA), kPadJustPressed),
                       CallInto(2, Code().Int(-1).Int(INP_PadA), kPadPressed),
                       CallInto(3, Code().Int(0).Int(INP_PadB), kPadPressed),
                       CallInto(4, Code().Int(0).Int(INP_PadA | INP_PadB), kPadPressed),
                       VectorInto(5, Code().Int(0).Int(0), kPadMove), VectorInto(8, Code().Int(0).Int(0), kPadStickGet),
                       Do(Code().Int(0).Int(INP_PadB), kPadMask),
                       CallInto(11, Code().Int(0).Int(INP_PadA), kPadPressed)}));
    Open();
    ASSERT_GE(Attach(), 0) << SDL_GetError();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(Joystick(), SDL_CONTROLLER_BUTTON_A, 1), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(Joystick(), SDL_CONTROLLER_AXIS_LEFTX, 16384), 0);
    Pump();
    INP_BeginFrame();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 1);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(IntVar(s, 3), 0);
    EXPECT_EQ(IntVar(s, 4), 0);  // two bits name no one button
    const float x = 16384.0f / 32767.0f;
    // With y at 0 the length is x itself, about 0.5, so the expression comes to (x - 0.15) / 0.85,
    // about 0.412.
    EXPECT_NEAR(FloatOf(WordVar(s, 5)), x * (x - 0.15f) / (x * 0.85f), 1e-5f);
    // Comparing the raw words requires both stick functions to return the same bits, not merely
    // close values.
    EXPECT_EQ(WordVar(s, 5), WordVar(s, 8));
    EXPECT_EQ(FloatOf(WordVar(s, 7)), 0.0f);
    EXPECT_EQ(IntVar(s, 11), 0);
    // The mask belongs to the input layer and not to the script; -1 sets all its bits, so slot 0
    // passes its buttons again.
    INP_SetPadButtonMask(0, -1);
}

TEST_F(InputPads, AJoystickWithoutAMappingIsAPadOfItsOwnButtonNumbers) {
    // Button n of such a device is bit 1 << n, so pressing button 1 answers to 0x2 and not to 0x1.
    // Stick 2 does not exist, as four axes make only sticks 0 and 1, and it reads as zeros.
    AddProgram(1, Seq({CallInto(0, Code().Int(0), kPadType), CallInto(1, Code().Int(0).Int(0x2), kPadPressed),
                       CallInto(2, Code().Int(0).Int(0x1), kPadPressed),
                       VectorInto(3, Code().Int(0).Int(1), kPadMove),
                       VectorInto(6, Code().Int(0).Int(2), kPadMove)}));
    Open();
    SDL_Joystick* j = AttachJoystick();
    ASSERT_NE(j, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 1, 1), 0);
    // Full deflection has length 1, and the dead zone leaves it there: (1 - 0.15) / 0.85 = 1.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 3, -32767), 0);
    Pump();
    INP_BeginFrame();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(IntVar(s, 0), INP_PadDirect);
    EXPECT_EQ(IntVar(s, 1), 1);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(FloatOf(WordVar(s, 3)), 0.0f);
    EXPECT_FLOAT_EQ(FloatOf(WordVar(s, 4)), -1.0f);  // the right stick is axes 2 and 3
    for (uint32_t i = 6; i < 9; ++i) EXPECT_EQ(FloatOf(WordVar(s, i)), 0.0f) << i;
}

}  // namespace
}  // namespace scrtest
