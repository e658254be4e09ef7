// Renderer settings, registered variables, the kernel's objects, viewports
// and sectors, and the end of the game, as scripts reach them.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "kernel/RegisteredVariables.h"
#include "render/visuals/LevelOfDetail.h"
#include "render/device/Renderer.h"
#include "render/visuals/TextureProjectorVisual.h"
#include "script/lib/DisplayLib.h"
#include "script/tests/EngineLibraryKit.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

namespace scrtest {
namespace {

// The tests write small script programs that call the display natives by number, run them under a
// started kernel and compare the resulting engine state with expected values. Programs are added
// first, Open then brings the kernel up, and Run or Load with SCR_UpdateInstance executes them.
// The renderer, the viewports, the projector list and the table of registered variables are shared
// engine state, so several tests put back or clear what they changed. Where no script is needed,
// the native or kernel function is called directly.
constexpr uint32_t kLodOffsetSet = 304, kRatioSet = 500, kRatioGet = 501, kWidthGet = 502, kHeightGet = 503,
                   kClearUncovered = 504, kProjector = 505, kRegister = 1800, kUnregister = 1801,
                   kObjCount = 1850, kObjGetAt = 1851, kViewportVisibility = 1862, kSectoByPos = 1903,
                   kInt2String = 1950, kString2Int = 1951, kExitGame = 2231;

using DisplayLib = ScriptTest;

// A script variable is 32 bits wide, so a pointer has to be encoded into one word before a script
// can hold it.
int32_t Word(const void* p) { return int32_t(PTR32_Encode(p, "test pointer")); }

// Objects exist only once the kernel is up, after the programs were
// written: their words reach the script through its variables.
void SetVar(SCR_Component* s, uint32_t index, int32_t value) {
    // A failed ASSERT leaves only this helper; the calling test runs on, with the variable
    // unwritten.
    ASSERT_NE(s, nullptr);
    // The index counts four-byte words, not bytes: index 3 needs an area of at least 16 bytes.
    ASSERT_LE(4 * index + 4, s->areaSize);
    std::memcpy(s->currentArea + 4 * index, &value, 4);
}

TEST_F(DisplayLib, RendererSettingsTakeTheirArgumentsInTheScriptsOrder) {
    // The mode is the inverse of the enable argument: 0 gives mode 1, while any non-zero value
    // tried here, -1 included, gives 0. The colour is kept in both states.
    struct Case {
        int32_t enable, colour;
        uint32_t mode;
    } cases[] = {{0, 0x123, 1}, {5, 0x456, 0}, {-1, 0, 0}};
    uint32_t n = 1;
    for (const Case& c : cases) AddProgram(n++, Do(Code().Int(c.enable).Int(c.colour), kClearUncovered));
    // The order matters: the ratio is read back into variable 0 after the same program has set it
    // to 7.
    AddProgram(9, Seq({Do(Code().Int(257), kLodOffsetSet), Do(Code().Int(7), kRatioSet), CallInto(0, Code(), kRatioGet),
                       CallInto(1, Code(), kWidthGet), CallInto(2, Code(), kHeightGet)}));
    Open();
    Z3D_Renderer* r = Z3D_GetRenderer();
    n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enable);
        ASSERT_EQ(Run(n++)->faulted, 0u);
        EXPECT_EQ(r->frameClearMode, c.mode);
        EXPECT_EQ(r->frameClearColor, uint32_t(c.colour));
    }
    // Saved before program 9 overwrites it, so that the end of the test can restore the shared
    // renderer.
    const uint32_t ratio = r->screenFit.ratioKind;
    SCR_Component* s = Run(9);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(r->lodOffset, 1);
    EXPECT_EQ(Z3D_ChooseLod(0, 0x1F), 1);  // the low byte of 257
    EXPECT_EQ(IntVar(s, 0), 7);
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    EXPECT_EQ(IntVar(s, 1), int32_t(w));
    EXPECT_EQ(IntVar(s, 2), int32_t(h));
    r->screenFit.ratioKind = ratio;
    r->lodOffset = 0;
    r->SetFrameClear(1, 0);
}

// Before the kernel makes the renderer (and after its shut-down) the
// display natives keep nothing and read an empty screen.
TEST(DisplayLibWithoutRenderer, SettersKeepNothingAndGettersAnswerZero) {
    // This test uses no fixture and never calls Open. It depends on no renderer being left up by
    // anything that ran before it.
    ASSERT_EQ(Z3D_GetRenderer(), nullptr);
    // The setter hands back its whole argument, 257 and not the low byte 1, even though there is
    // nowhere to store it.
    EXPECT_EQ(Z3D_LodOffsetSet(257), 257);
    Z3D_RatioSet(7);
    EXPECT_EQ(Z3D_RatioGet(), 0);
    EXPECT_EQ(Z3D_WidthGet(), 0);
    EXPECT_EQ(Z3D_HeightGet(), 0);
    Z3D_ClearUncoveredScreenSet(1, 0x123);
    EXPECT_EQ(Z3D_GetRenderer(), nullptr);
}

TEST_F(DisplayLib, ViewportMasksSetTheBitsAndKeepWhatTheMaskDoesNotCover) {
    // The expected value is (before & ~mask) | bits. For the first case 0xF & ~0x3 is 0xC, and |
    // 0x1 gives 0xD. The second shows that bits outside the mask are still set: 0xE | 0x10 is
    // 0x1E. Viewports 4 and -1 are out of range and must change nothing.
    struct Case {
        int32_t viewport, bits, mask;
        uint32_t before, after;
    } cases[] = {{1, 0x1, 0x3, 0xF, 0xD}, {1, 0x10, 0x1, 0xF, 0x1E}, {3, 0, -1, 0xF, 0}, {4, 0, -1, 0xF, 0xF},
                 {-1, 0, -1, 0xF, 0xF}};
    uint32_t n = 1;
    for (const Case& c : cases) AddProgram(n++, Do(Code().Int(c.viewport).Int(c.bits).Int(c.mask), kViewportVisibility));
    Open();
    EngineKernel* k = ENG_GetKernel();
    n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case starts every viewport from the same mask, since the case before may have
        // altered one.
        for (ENG_Viewport& v : k->viewports) v.visibilityMask = c.before;
        ASSERT_EQ(Run(n++)->faulted, 0u);
        // An out-of-range case has no viewport of its own, so viewport 0 stands in and must still
        // hold the starting mask.
        const int32_t at = c.viewport >= 0 && c.viewport < ENG_ViewportCount ? c.viewport : 0;
        EXPECT_EQ(k->viewports[at].visibilityMask, c.after);
        for (int v = 0; v < ENG_ViewportCount; ++v)
            if (v != c.viewport) {
                EXPECT_EQ(k->viewports[v].visibilityMask, c.before) << v;
            }
    }
}

// v0 and v1 are registered for two targets; the first is unregistered,
// the second target goes away and its variable reads 0.
TEST_F(DisplayLib, ARegisteredVariableReadsZeroWhenItsTargetGoesAway) {
    // GlobalVar takes byte offsets: 0 and 4 are the registered variables 0 and 1, while 8 and 12
    // are variables 2 and 3, which hold the target words.
    Code c = Seq({Assign(0, Code().Int(11)), Assign(1, Code().Int(22)),
                  Do(Code().Int(1).GlobalVar(0, 4).Int(ENG_TargetDestroyed).GlobalVar(8, 4), kRegister),
                  Do(Code().Int(1).GlobalVar(4, 4).Int(ENG_TargetDestroyed).GlobalVar(12, 4), kRegister),
                  Do(Code().Int(1).GlobalVar(0, 4).Int(ENG_TargetDestroyed).GlobalVar(8, 4), kUnregister),
                  // Equal in three words only: nothing goes.
                  Do(Code().Int(2).GlobalVar(4, 4).Int(ENG_TargetDestroyed).GlobalVar(12, 4), kUnregister)});
    AddProgram(1, c);
    Open();
    OBJ* first = OBJ_Create();
    OBJ* second = OBJ_Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(OBJ_InitEmpty(first, 0), 1u);
    ASSERT_EQ(OBJ_InitEmpty(second, 0), 1u);
    // Load makes the instance without running it, which leaves room to store the target words. The
    // program reads them only when SCR_UpdateInstance runs it, so they must be in place by then.
    SCR_Component* s = Load(1);
    SetVar(s, 2, Word(first));
    SetVar(s, 3, Word(second));
    SCR_UpdateInstance(s);
    ASSERT_EQ(s->faulted, 0u);
    // Two registrations less one exact match leave one; the last unregister differs in its first
    // word, 2 against 1.
    EXPECT_EQ(ENG_RegisteredVariableCount(), 1u);
    OBJ_Destroy(first, false, false);
    // Variable 0 was unregistered, so the end of its target leaves the 11 alone.
    EXPECT_EQ(IntVar(s, 0), 11);
    OBJ_Destroy(second, false, false);
    EXPECT_EQ(IntVar(s, 1), 0);
    // A notified entry is used up: it leaves the table once its variable has been zeroed.
    EXPECT_EQ(ENG_RegisteredVariableCount(), 0u);
}

// The registering script goes first: its storage is gone, so the target's
// end must not write into it (the sanitizer build sees such a write).
TEST_F(DisplayLib, AVariableWhoseScriptIsGoneIsNeverWritten) {
    AddProgram(1, Do(Code().Int(0).GlobalVar(0, 4).Int(ENG_TargetDestroyed).GlobalVar(4, 4), kRegister));
    Open();
    OBJ* target = OBJ_Create();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(OBJ_InitEmpty(target, 0), 1u);
    SCR_Component* s = Load(1);
    SetVar(s, 1, Word(target));
    SCR_UpdateInstance(s);
    ASSERT_EQ(ENG_RegisteredVariableCount(), 1u);
    s->Unregister(true);
    components_.clear();
    // The entry must go with the script, before the target ends; otherwise the destroy below would
    // still find the old address.
    EXPECT_EQ(ENG_RegisteredVariableCount(), 0u);
    OBJ_Destroy(target, false, false);
}

// A literal of the code is no variable: the kernel would write into the
// script's code long after the call.
TEST_F(DisplayLib, OnlyTheScriptsOwnVariablesAndLocalsAreRegistered) {
    // The three calls differ only in what they offer as the variable: the literal 5, a local and a
    // global. The last two are accepted, which gives the count of 2 below.
    AddProgram(1, Seq({Do(Code().Int(0).Int(5).Int(ENG_TargetDestroyed).Int(0x1000), kRegister),
                       Do(Code().Int(0).Op1(kw::LocalVar, 0).Int(ENG_TargetDestroyed).Int(0x1000), kRegister),
                       Do(Code().Int(0).GlobalVar(0, 4).Int(ENG_TargetDestroyed).Int(0x1000), kRegister)}));
    Open();
    testing::internal::CaptureStderr();
    SCR_Component* s = Run(1);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(ENG_RegisteredVariableCount(), 2u);
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
    // The target 0x1000 is no object whose end would remove these entries, so they are cleared by
    // hand.
    ENG_ClearRegisteredVariables();
}

TEST_F(DisplayLib, AnUnappliedObjectClearsTheVariablesOfKindTwo) {
    Open();
    OBJ* o = OBJ_Create();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    o->control |= OBJ_C_ApplyRequested;
    OBJ_UpdateApplyActive(o);
    // The object must really be active first, or clearing the request below would be no change and
    // would prove nothing.
    ASSERT_NE(o->control & OBJ_C_ApplyActive, 0u);
    // The table keeps the addresses beyond the registering call, so the variables are static and
    // outlive the test body.
    static int32_t unapplied = 3, destroyed = 4;
    ViD_RegisterVariable(0, &unapplied, ENG_TargetUnapplied, Word(o));
    ViD_RegisterVariable(0, &destroyed, ENG_TargetDestroyed, Word(o));
    o->control &= ~uint32_t(OBJ_C_ApplyRequested);
    // The change from active to inactive notifies one kind only: 3 becomes 0, while the 4 waits
    // for the object's destruction.
    OBJ_UpdateApplyActive(o);
    EXPECT_EQ(unapplied, 0);
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(ENG_RegisteredVariableCount(), 1u);
    OBJ_Destroy(o, false, false);
    EXPECT_EQ(destroyed, 0);
}

TEST_F(DisplayLib, TheTableRefusesThe257thRegistrationAndSaysSo) {
    Open();
    // One element more than the table holds, so the last one is the registration that must be
    // refused.
    static int32_t variables[ENG_RegisteredVariableCapacity + 1];
    for (uint32_t i = 0; i < ENG_RegisteredVariableCapacity; ++i)
        ViD_RegisterVariable(0, &variables[i], 1, int32_t(i + 1));
    testing::internal::CaptureStderr();
    ViD_RegisterVariable(0, &variables[ENG_RegisteredVariableCapacity], 1, 9999);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ENG_RegisteredVariableCount(), ENG_RegisteredVariableCapacity);
    EXPECT_NE(log.find("registration refused"), std::string::npos) << log;
    // Static storage starts at zero, so a wrongly cleared variable would look untouched; 5 makes
    // the difference visible.
    variables[ENG_RegisteredVariableCapacity] = 5;
    int32_t target = 9999;
    // The accepted entries have targets counted up from 1 to the capacity, so 9999 belongs to the
    // refused one alone.
    ENG_NotifyRegisteredVariables(1, reinterpret_cast<void*>(uintptr_t(target)));
    EXPECT_EQ(variables[ENG_RegisteredVariableCapacity], 5);
    // The table is full here and would refuse the registrations of later tests.
    ENG_ClearRegisteredVariables();
}

TEST_F(DisplayLib, KernelObjectsSectorsAndTheTwoConversions) {
    // Variable 5, at byte offset 20, receives the string first, and the last call converts it back
    // into variable 4. Swapping the two would convert a variable not yet filled.
    Code c = Seq({CallInto(0, Code(), kObjCount), CallInto(1, Code().Int(-1), kObjGetAt),
                  CallInto(2, Code().Int(1 << 20), kObjGetAt), CallInto(3, Code().Vec(1e6f, 1e6f, 1e6f), kSectoByPos),
                  CallInto(5, Code().Int(-123456), kInt2String), CallInto(4, Code().GlobalVar(20, 4), kString2Int)});
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(IntVar(s, 0), int32_t(WOR_Objects()->registered.Count()));
    EXPECT_EQ(IntVar(s, 1), 0);
    EXPECT_EQ(IntVar(s, 2), 0);
    // The far position answers 256, unlike the object lookups, whose out-of-range indices -1 and 1
    // << 20 answer 0.
    EXPECT_EQ(IntVar(s, 3), 256);
    EXPECT_EQ(IntVar(s, 4), -123456);
}

TEST_F(DisplayLib, ATextureProjectorKeepsTheObjectPositionAndTakesItsAxesFromTheDirection) {
    // The word and the angle have no effect.
    AddProgram(1, Do(Code().GlobalVar(0, 4).Vec(0, -2, 0).Int(0x12345).Int(7).Float(1.5707964f).Vec(4, 5, 6).Float(0.5f),
                     kProjector));
    Open();
    OBJ* o = OBJ_Create();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    o->Current().position = mth::Vector3(1, 2, 3);
    SCR_Component* s = Load(1);
    SetVar(s, 0, Word(o));
    SCR_UpdateInstance(s);
    ASSERT_EQ(s->faulted, 0u);
    // The list is shared, so this count relies on no projector being left over from before.
    ASSERT_EQ(Z3D_TextureProjectors().size(), 1u);
    const Z3D_TextureProjector* p = Z3D_TextureProjectors()[0];
    // The direction (0, -2, 0) is stored at unit length.
    EXPECT_EQ(p->direction, mth::Vector3(0, -1, 0));
    EXPECT_EQ(p->texture, nullptr);  // the key is not loaded
    EXPECT_EQ(p->size[0], 4.0f);
    EXPECT_EQ(p->size[1], 5.0f);
    EXPECT_EQ(p->distance, 0.5f);
    EXPECT_EQ(p->worldMatrix.Translation(), mth::Vector3(1, 2, 3));
    // Row 0 is the direction itself; the other two complete a right-handed set, row 2 being the
    // cross product of rows 0 and 1.
    EXPECT_EQ(p->worldMatrix.Row(0), mth::Vector3(0, -1, 0));
    EXPECT_EQ(p->worldMatrix.Row(1), mth::Vector3(1, 0, 0));
    EXPECT_EQ(p->worldMatrix.Row(2), mth::Vector3(0, 0, 1));
    OBJ_Destroy(o, false, false);
    Z3D_ReleaseTextureProjectors();
}

TEST_F(DisplayLib, ExitingTheGamePostsTheWindowCloseMessage) {
    AddProgram(1, Do(Code(), kExitGame));
    Open();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // Emptied before the script runs, so that a quit event already queued cannot make the test
    // pass.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_EQ(Run(1)->faulted, 0u);
    SDL_Event e;
    // The loop drains the whole queue and remembers a quit seen anywhere in it, since other events
    // may come before or after.
    bool quit = false;
    while (SDL_PollEvent(&e) != 0) quit = quit || e.type == SDL_QUIT;
    EXPECT_TRUE(quit);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace scrtest
