// Display changes: the listeners of a new size, the main view's rectangle
// and the screen queries, and display settings applied to a real window
// and device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceKit.h"
#include "d3d9_compat.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/DisplayModes.h"
#include "render/device/RenderLog.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/RendererStartup.h"
#include "render/scene/TextureRegistry.h"

namespace {

// The registered user pointer leads back to the object, so one static function serves many
// listeners, each with its own log. Callback writes the size, Other a fixed word, so a log also
// tells which function was called.
struct Heard {
    std::vector<std::string> log;
    static void Callback(void* user, uint32_t w, uint32_t h) {
        static_cast<Heard*>(user)->log.push_back(std::to_string(w) + "x" + std::to_string(h));
    }
    static void Other(void* user, uint32_t, uint32_t) { static_cast<Heard*>(user)->log.push_back("other"); }
};

// A listener is identified by callback and user together, and the whole array is compared after
// each step. Removal answers the index where the pair stood and moves the last entry into the gap,
// so the order of notification changes: taking index 0 from a, b, c, a leaves a, b, c, led by the
// entry that stood last.
TEST(DisplayChanges, ResizeListenersAreAddedOnceRemovedBySwapAndToldInOrder) {
    Z3D_Renderer renderer;
    Heard a, b, c;
    enum Op { Add, Remove };
    struct Step {
        Op op;
        Z3D_Renderer::ResizeCallback callback;
        Heard* user;
        uint32_t answer;  // Remove's index (the count when missing)
        std::vector<Heard*> after;
    };
    const std::vector<Step> steps = {
        {Add, &Heard::Callback, &a, 0, {&a}},
        {Add, &Heard::Callback, &a, 0, {&a}},  // the same pair again: nothing added
        {Add, &Heard::Callback, &b, 0, {&a, &b}},
        {Add, &Heard::Other, &c, 0, {&a, &b, &c}},
        {Add, &Heard::Other, &a, 0, {&a, &b, &c, &a}},  // same user, other callback: a pair of its own
        {Remove, &Heard::Callback, &c, 4, {&a, &b, &c, &a}},  // not registered: the count, nothing changed
        {Remove, &Heard::Callback, &a, 0, {&a, &b, &c}},      // the last entry takes its place
        {Remove, &Heard::Other, &a, 0, {&c, &b}},
        {Remove, &Heard::Other, &a, 2, {&c, &b}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.op == Add) EXPECT_TRUE(renderer.AddResizeListener(s.callback, s.user)) << i;
        else EXPECT_EQ(renderer.RemoveResizeListener(s.callback, s.user), s.answer) << i;
        // The users alone cannot tell the two entries of a apart, but the answers can: after the
        // first successful removal the Other pair of a is found at 0, so that is the entry which
        // moved.
        std::vector<Heard*> users;
        for (const auto& l : renderer.ResizeListeners()) users.push_back(static_cast<Heard*>(l.user));
        EXPECT_EQ(users, s.after) << i;
    }
    // Only c with Other and b with Callback are left by now. Two sizes in a row show that
    // notifying does not use up a registration.
    renderer.NotifyResize(640, 480);
    renderer.NotifyResize(800, 600);
    EXPECT_TRUE(a.log.empty());
    EXPECT_EQ(b.log, (std::vector<std::string>{"640x480", "800x600"}));
    EXPECT_EQ(c.log, (std::vector<std::string>{"other", "other"}));
}

TEST(DisplayChanges, ResizeListenerArrayGrowsByAQuarter) {
    // Sized once and never grown, because the renderer is handed the address of each element.
    std::vector<Heard> many(20);
    std::vector<uint32_t> capacities;
    Z3D_Renderer renderer;
    for (Heard& h : many) {
        renderer.AddResizeListener(&Heard::Callback, &h);
        // A capacity is noted only when it changes. From 8 it grows by a quarter rounded down: 8 +
        // 2, 10 + 2, 12 + 3, 15 + 3, 18 + 4, and 22 holds all 20 listeners.
        if (capacities.empty() || capacities.back() != renderer.ResizeListeners().Capacity())
            capacities.push_back(renderer.ResizeListeners().Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 10, 12, 15, 18, 22}));
}

// Position and size are rounded separately, so their sum may pass the output by a pixel, and then
// the size gives way. The incoming y counts up from the bottom, the pixel result down from the
// top: in an output of 100 x 50 at 10, 20, y 0.25 and height 0.5 give 13 and 25 rows, hence 50 -
// 13 - 25 = 12, and the global rectangle adds the origin for 32.
TEST(DisplayChanges, ViewportRectRoundsHalfUpStaysInsideAndIsMeasuredFromTheBottom) {
    struct Case {
        std::array<int32_t, 4> output;  // x, y, width, height
        float x, y, w, h;
        std::array<int32_t, 4> view;    // x, y from the bottom, width, height
        std::array<int32_t, 4> screen;  // the global screen rectangle
    };
    const Case cases[] = {
        {{0, 0, 1280, 720}, 0, 0, 1, 1, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        // The upper half: y runs up from the bottom edge.
        {{0, 0, 1280, 720}, 0, 0.5f, 1, 0.5f, {0, 0, 1280, 360}, {0, 0, 1280, 360}},
        {{0, 0, 1280, 720}, 0.5f, 0, 0.5f, 0.5f, {640, 360, 640, 360}, {640, 360, 640, 360}},
        // 427 + 854 passes the right edge: one pixel less.
        {{0, 0, 1280, 720}, 0.3336f, 0, 0.6668f, 1, {427, 0, 853, 720}, {427, 0, 853, 720}},
        // 180 + 541 passes the bottom edge: one row less, the origin at 0.
        {{0, 0, 1280, 720}, 0, 0.25f, 1, 0.7507f, {0, 0, 1280, 540}, {0, 0, 1280, 540}},
        // Exactly half a pixel rounds up.
        {{0, 0, 3, 3}, 0.5f / 3, 0, 1.0f / 3, 1, {1, 0, 1, 3}, {1, 0, 1, 3}},
        // A letterboxed output: the global rectangle is offset by the output's origin.
        {{0, 96, 1024, 576}, 0, 0.5f, 0.5f, 0.5f, {0, 0, 512, 288}, {0, 96, 512, 288}},
        {{10, 20, 100, 50}, 0.25f, 0.25f, 0.5f, 0.5f, {25, 12, 50, 25}, {35, 32, 50, 25}},
    };
    for (const Case& c : cases) {
        Z3D_Renderer renderer;
        std::copy(c.output.begin(), c.output.end(), renderer.screenFit.output);
        renderer.SetViewportRect(c.x, c.y, c.w, c.h);
        const int32_t* v = renderer.screenFit.viewRect;
        EXPECT_EQ((std::array<int32_t, 4>{v[0], v[1], v[2], v[3]}), c.view) << c.x << " " << c.y << " " << c.w << " " << c.h;
        EXPECT_EQ((std::array<int32_t, 4>{g_Z3D_ScreenRect[0], g_Z3D_ScreenRect[1], g_Z3D_ScreenRect[2],
                                          g_Z3D_ScreenRect[3]}),
                  c.screen);
    }
}

TEST(DisplayChanges, ScreenQueriesReadTheOutputRectangle) {
    qeltest::ScopedRenderer r;
    struct Case {
        int32_t width, height;
        bool fullPixel;
        std::array<float, 4> uv;
    };
    // Samples land where Direct3D's half-pixel offsets put them: on texel
    // centres without the flag, half a pixel further with it.
    const Case cases[] = {
        {1280, 720, false, {0.5f, -0.5f, 0.5f, 0.5f}},
        {1280, 720, true, {0.5f, -0.5f, 0.5f + 0.5f / 1280, 0.5f + 0.5f / 720}},
        {64, 32, true, {0.5f, -0.5f, 0.5f + 0.5f / 64, 0.5f + 0.5f / 32}},
        {0, 0, true, {0.5f, -0.5f, 0.5f, 0.5f}},  // no output yet: no division by zero
    };
    for (const Case& c : cases) {
        // An origin other than zero shows that the output's position does not leak into either
        // query.
        r->screenFit.output[0] = 7;
        r->screenFit.output[1] = 9;
        r->screenFit.output[2] = c.width;
        r->screenFit.output[3] = c.height;
        float uv[4];
        // Only the offset depends on the flag: half a pixel is 0.5 / 1280 of the width, so 0.5
        // becomes 0.500390625. The scale is the same in every row.
        Z3D_GetScreenUvScaleOffset(uv, c.fullPixel);
        EXPECT_EQ((std::array<float, 4>{uv[0], uv[1], uv[2], uv[3]}), c.uv) << c.width << " " << c.fullPixel;
        // Started at 1, so the row without an output proves that the zeros are written.
        uint32_t w = 1, h = 1;
        Z3D_GetScreenSize(&w, &h);
        EXPECT_EQ(w, uint32_t(c.width));
        EXPECT_EQ(h, uint32_t(c.height));
    }
}

// ---- on the device, in a window of the test's own ----

struct DeviceEvents {
    // Static, so it outlives a test; SetUp empties it before the callback is installed.
    static inline std::vector<std::array<uintptr_t, 3>> log;
    static void Callback(uint32_t event, uint32_t argument, void* data) {
        log.push_back({event, argument, reinterpret_cast<uintptr_t>(data)});
    }
};

// Runs the renderer on a real device that presents into a window owned by the fixture.
// ConfigureDisplay makes the window, SetUp attaches a resize listener and the device event
// callback, and the tests read one change back from several sides: output rectangle, window,
// present parameters, pixels and both logs.
class DisplaySettingsTest : public devicekit::RendererDeviceTest {
protected:
    static constexpr uint32_t kFrameColour = 0xFF336699u;

    // SDL counts the users of a subsystem, so this start is paired with the quit in TearDown. The
    // window begins hidden and without focus, and later tests depend on both.
    void ConfigureDisplay(Z3D_DisplaySettings& s) override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("output", 0, 0, int(kWidth), int(kHeight), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        s.window = window_;
    }
    void SetUp() override {
        RendererDeviceTest::SetUp();
        ASSERT_EQ(r->Window(), window_);
        // Attached only after the base class has brought the device up, so the logs hold nothing
        // but what the test itself causes.
        r->AddResizeListener(&Heard::Callback, &heard_);
        DeviceEvents::log.clear();
        g_Z3D_DeviceEventCallback = &DeviceEvents::Callback;
        r->SetFrameClear(0, kFrameColour);
    }
    void TearDown() override {
        // The callbacks go first, so nothing is logged while the device is taken down. The
        // graphics settings are cleared because a test may have pointed them at a local list and
        // then ended early on a failed assertion.
        g_Z3D_DeviceEventCallback = nullptr;
        r->RemoveResizeListener(&Heard::Callback, &heard_);
        r->graphicsSettings = nullptr;
        r->SetFrameClear(1, 0);
        RendererDeviceTest::TearDown();
        // Destroyed after the base class's TearDown, since the device presents into this window.
        // It is null when ConfigureDisplay could not create it.
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The frame drawn and presented through the renderer.
    void Frame() { ASSERT_TRUE(Z3D_RenderDeviceFrame()); }
    std::array<int32_t, 4> Output() const {
        const int32_t* o = r->screenFit.OutputRect();
        return {o[0], o[1], o[2], o[3]};
    }
    std::array<int, 4> WindowRect() const {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        return {x, y, w, h};
    }
    // Read from the present parameters and not from the settings, which the tests change before
    // any reset has happened.
    std::array<uint32_t, 2> DeviceBackBuffer() const {
        const D3DPRESENT_PARAMETERS& p = device->PresentParameters();
        return {p.BackBufferWidth, p.BackBufferHeight};
    }

    SDL_Window* window_ = nullptr;
    Heard heard_;
};

// The output is fitted at 16:9: 48 rows allow 48 * 16 / 9 = 85.3, so 85 columns, and the 11 left
// over are split 6 and 5. Applying the same settings a second time must succeed without doing
// anything.
TEST_F(DisplaySettingsTest, ANewSizeResetsTheDevicePlacesTheWindowAndRemakesTheTargets) {
    Frame();
    EXPECT_EQ(Pixel(BackBuffer(), kWidth / 2, kHeight / 2), kFrameColour);
    // Set before the size changes, so the pixels have to be worked out anew from the fractions:
    // half of 48 rows is 24.
    r->SetViewportRect(0, 0.5f, 1, 0.5f);  // the upper half
    device->settings.width = 96;
    device->settings.height = 48;
    ASSERT_EQ(r->ApplyDisplaySettings(0), 1u);
    // The device's back buffer, the screen and the output rectangle (16:9
    // inside 96 x 48: pillarbox bars of 6 and 5 pixels) follow.
    EXPECT_EQ(DeviceBackBuffer(), (std::array<uint32_t, 2>{96, 48}));
    EXPECT_EQ(r->screenFit.screenWidth, 96);
    EXPECT_EQ(r->screenFit.screenHeight, 48);
    EXPECT_EQ(Output(), (std::array<int32_t, 4>{6, 0, 85, 48}));
    // The main view keeps its share of it.
    const int32_t* view = r->screenFit.viewRect;
    EXPECT_EQ((std::array<int32_t, 4>{view[0], view[1], view[2], view[3]}), (std::array<int32_t, 4>{0, 0, 85, 24}));
    // After the change the global rectangle spans the whole screen, bars included, and not the
    // view that SetViewportRect put there.
    EXPECT_EQ((std::array<int32_t, 4>{g_Z3D_ScreenRect[0], g_Z3D_ScreenRect[1], g_Z3D_ScreenRect[2],
                                      g_Z3D_ScreenRect[3]}),
              (std::array<int32_t, 4>{0, 0, 96, 48}));
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 85u);
    EXPECT_EQ(h, 48u);
    // The window is centred in the work area (the offscreen display is 1024 x 768).
    SDL_Rect work;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &work), 0);
    EXPECT_EQ(WindowRect(), (std::array<int, 4>{work.x + (work.w - 96) / 2, work.y + (work.h - 48) / 2, 96, 48}));
    // Told once, and with the size of the screen, not the 85 x 48 of the output.
    EXPECT_EQ(heard_.log, (std::vector<std::string>{"96x48"}));
    ASSERT_FALSE(DeviceEvents::log.empty());
    EXPECT_EQ(DeviceEvents::log[0], (std::array<uintptr_t, 3>{2, 0, 0}));
    // The engine back buffer is made again at the output's size.
    ASSERT_NE(r->backBufferColor, nullptr);
    EXPECT_EQ(r->backBufferColor->width, 85u);
    EXPECT_EQ(r->backBufferColor->height, 48u);
    // And the next frame fills the new output rectangle, black bars beside it.
    r->SetViewportRect(0, 0, 1, 1);
    Frame();
    // The output covers columns 6 to 90 and rows 0 to 47. These probe its middle and two opposite
    // corners, the next two the columns just outside, 5 and 91, where the alpha byte is masked
    // off.
    EXPECT_EQ(Pixel(BackBuffer(), 48, 24), kFrameColour);
    EXPECT_EQ(Pixel(BackBuffer(), 6, 47), kFrameColour);
    EXPECT_EQ(Pixel(BackBuffer(), 90, 0), kFrameColour);
    EXPECT_EQ(Pixel(BackBuffer(), 5, 24) & 0xFFFFFFu, 0u);
    EXPECT_EQ(Pixel(BackBuffer(), 91, 24) & 0xFFFFFFu, 0u);

    // The same settings again: nothing is made again, nobody is told.
    Z3D_Texture* const color = r->backBufferColor;
    DeviceEvents::log.clear();
    ASSERT_EQ(r->ApplyDisplaySettings(0), 1u);
    EXPECT_EQ(r->backBufferColor, color);
    EXPECT_EQ(heard_.log.size(), 1u);
    EXPECT_TRUE(DeviceEvents::log.empty());
}

// The deferred renderer holds pointers to textures of the pool, which would dangle if they were
// not cleared before the pool is emptied. Linear depth is taken again during the change itself;
// the G-buffer pointers stay null until CreateGBufferTargets is called.
TEST_F(DisplaySettingsTest, TheDeferredTargetsAreLetGoBeforeThePoolEmptiesAndTakenAgainAtTheNewSize) {
    Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    ASSERT_NE(dr, nullptr);
    dr->CreateGBufferTargets();
    ASSERT_NE(dr->normalPosition, nullptr);
    device->settings.width = 96;
    device->settings.height = 48;
    ASSERT_EQ(r->ApplyDisplaySettings(0), 1u);
    // The emptied pool destroyed its textures: none may still be held.
    EXPECT_EQ(dr->normalPosition, nullptr);
    EXPECT_EQ(dr->lightParameters, nullptr);
    EXPECT_EQ(dr->albedoParameters, nullptr);
    ASSERT_NE(dr->linearDepth, nullptr);
    EXPECT_EQ(dr->linearDepth->width, 85u);
    EXPECT_EQ(dr->linearDepth->height, 48u);
    // What it takes next is of the new size.
    dr->CreateGBufferTargets();
    ASSERT_NE(dr->normalPosition, nullptr);
    EXPECT_EQ(dr->normalPosition->width, 85u);
}

// The window is resized first and the size then reported through Z3D_ApplyWindowSize, which
// carries it into the device settings. 80 columns at 16:9 give 45 rows, and the 15 left over are
// split 8 above and 7 below.
TEST_F(DisplaySettingsTest, AWindowResizeIsFollowedThroughTheProgramsEntry) {
    SDL_SetWindowSize(window_, 80, 60);
    ASSERT_TRUE(Z3D_ApplyWindowSize(80, 60));
    EXPECT_EQ(DeviceBackBuffer(), (std::array<uint32_t, 2>{80, 60}));
    EXPECT_EQ(device->settings.width, 80u);
    EXPECT_EQ(heard_.log, (std::vector<std::string>{"80x60"}));
    Frame();
    // 16:9 inside 80 x 60: letterbox bars above and below 45 rows.
    EXPECT_EQ(Output(), (std::array<int32_t, 4>{0, 8, 80, 45}));
    EXPECT_EQ(Pixel(BackBuffer(), 40, 30), kFrameColour);
    EXPECT_EQ(Pixel(BackBuffer(), 40, 3) & 0xFFFFFFu, 0u);
}

// An entry flagged as an alias refers to a render target, so it must drop its pointer when the
// targets are remade. An entry without the flag keeps its pointer through the same change.
TEST_F(DisplaySettingsTest, TheRegistrysAliasesLetGoOfTheTargetsANewSizeRemakes) {
    Z3D_TextureRegistry registry;
    g_Z3D_TextureRegistry = &registry;
    Z3D_Texture alias, own;
    alias.flags = Z3D_TextureRegistry::RenderTargetAlias;
    ASSERT_TRUE(registry.slots.Push(&alias));
    ASSERT_TRUE(registry.slots.Push(&own));
    int dummy = 0;
    struct Step {
        uint32_t width, height;
        bool forgotten;
    };
    // The same size again remakes nothing: the alias keeps its target.
    for (const Step s : {Step{80, 60, true}, Step{80, 60, false}, Step{96, 48, true}}) {
        // Filled in again on each turn, since the step before may have cleared the alias.
        alias.gpuTexture = own.gpuTexture = &dummy;
        SDL_SetWindowSize(window_, int(s.width), int(s.height));
        ASSERT_TRUE(Z3D_ApplyWindowSize(s.width, s.height));
        EXPECT_EQ(alias.gpuTexture == nullptr, s.forgotten) << s.width << "x" << s.height;
        EXPECT_EQ(own.gpuTexture, &dummy);
    }
    g_Z3D_TextureRegistry = nullptr;
}

// In a window the size comes from the window itself, in full screen from the settings, where each
// -1 is replaced on its own by the matching side of screenFit. The three sources hold different
// sizes, 70 x 30, 96 x 48 and 320 x 200, so a wrong answer shows where it was read.
TEST_F(DisplaySettingsTest, TheClientSizeIsTheWindowsOrInFullScreenTheSettings) {
    struct Case {
        const char* name;
        bool window, windowed;
        uint32_t width, height;
        uint32_t clientWidth, clientHeight;
    };
    SDL_SetWindowSize(window_, 70, 30);
    r->screenFit.width = 320;
    r->screenFit.height = 200;
    const Case cases[] = {
        {"windowed", true, true, 96, 48, 70, 30},
        {"windowed without a window", false, true, 96, 48, 0, 0},
        {"full screen", true, false, 96, 48, 96, 48},
        {"full screen, no width", true, false, 0, 48, 0, 48},
        // -1 stands for the screen-ratio object's size.
        {"full screen, -1 x -1", true, false, 0xFFFFFFFFu, 0xFFFFFFFFu, 320, 200},
        {"full screen, -1 wide", false, false, 0xFFFFFFFFu, 48, 320, 48},
    };
    const Z3D_DisplaySettings saved = device->settings;
    for (const Case& c : cases) {
        device->settings.flags = c.windowed ? saved.flags | Z3D_DisplaySettings::Windowed
                                            : saved.flags & ~uint32_t(Z3D_DisplaySettings::Windowed);
        device->settings.width = c.width;
        device->settings.height = c.height;
        r->SetWindow(0, c.window ? window_ : nullptr);
        uint32_t w = 1, h = 1;
        r->GetOutputClientSize(0, &w, &h);
        EXPECT_EQ(w, c.clientWidth) << c.name;
        EXPECT_EQ(h, c.clientHeight) << c.name;
    }
    device->settings = saved;
    r->SetWindow(0, window_);
}

// Each row is a request that ApplyDisplaySettings turns down with 0 before it has touched targets,
// back buffer, window or listeners. The call after the loop succeeds, so a refusal leaves nothing
// behind that blocks a later change.
TEST_F(DisplaySettingsTest, NothingChangesWithoutAClientAreaOrWhenDeviceLossHandlingFails) {
    struct Case {
        const char* name;
        bool window;
        bool windowed;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"windowed without a window: no client area", false, true, 96, 48},
        // An inactive full-screen window leaves the device alone.
        {"full screen, inactive", true, false, 96, 48},
        // A back buffer the device cannot make would be asked for by the
        // reset for ever.
        {"wider than the device makes", true, true, device->MaxTextureWidth() + 1, 48},
        {"higher than the device makes", true, true, 96, device->MaxTextureHeight() + 1},
    };
    // The last two rows go one past these limits; with a limit of 0 they would ask for a size of 1
    // and test something else.
    ASSERT_GT(device->MaxTextureWidth(), 0u);
    // The full-screen row counts on this: the missing focus is what makes the window inactive.
    ASSERT_FALSE(SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS);
    const Z3D_DisplaySettings saved = device->settings;
    for (const Case& c : cases) {
        Z3D_Texture* const color = r->backBufferColor;
        device->settings.flags = c.windowed ? saved.flags | Z3D_DisplaySettings::Windowed
                                            : saved.flags & ~uint32_t(Z3D_DisplaySettings::Windowed);
        device->settings.width = c.width;
        device->settings.height = c.height;
        r->SetWindow(0, c.window ? window_ : nullptr);
        EXPECT_EQ(r->ApplyDisplaySettings(0), 0u) << c.name;
        EXPECT_EQ(r->backBufferColor, color) << c.name;
        EXPECT_EQ(DeviceBackBuffer(), (std::array<uint32_t, 2>{kWidth, kHeight})) << c.name;
        EXPECT_EQ(r->screenFit.screenWidth, int32_t(kWidth)) << c.name;
        EXPECT_EQ(WindowRect()[2], int(kWidth)) << c.name;
        EXPECT_TRUE(heard_.log.empty()) << c.name;
        EXPECT_TRUE(DeviceEvents::log.empty()) << c.name;
    }
    device->settings = saved;
    r->SetWindow(0, window_);
    EXPECT_EQ(r->ApplyDisplaySettings(1), 0u);  // there is one output
    EXPECT_EQ(r->ApplyDisplaySettings(0), 1u);
}

// A loss costs one frame. The call that meets it returns false, but the device is reset within
// that call, so the next frame presents.
TEST_F(DisplaySettingsTest, ALostDeviceSkipsTheFrameAndIsResetByTheFrameStateReset) {
    Frame();
    d3d9compat::MarkDeviceLost(device->D3D());
    EXPECT_FALSE(Z3D_RenderDeviceFrame());
    // The reset of the frame state brought the device back: frames present again.
    EXPECT_EQ(r->IsDeviceReady(), 1u);
    Frame();
    EXPECT_EQ(Pixel(BackBuffer(), kWidth / 2, kHeight / 2), kFrameColour);
    EXPECT_TRUE(heard_.log.empty());  // the size stayed
}

// Ends the program when the scope is not left in time: a loop that never
// gives up would otherwise hang the test run.
class Watchdog {
public:
    // The thread starts at once and sleeps until the destructor sets done_ or the limit runs out.
    // Only the pointer what is captured, so its text must outlive the object.
    explicit Watchdog(std::chrono::seconds limit, const char* what)
        : thread_([this, limit, what] {
              std::unique_lock<std::mutex> lock(mutex_);
              // With the predicate, false means that the time is up and done_ is still unset. It
              // also covers early wake-ups and a destructor that sets done_ before this thread
              // begins to wait.
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "still running after %lld s: %s\n", static_cast<long long>(limit.count()), what);
                  std::abort();
              }
          }) {}
    // The flag is set under the mutex, so the change cannot slip in between the thread's check and
    // its sleep. The join must follow, because destroying a joinable std::thread ends the program.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    // Must stay the last member: members are made in order of declaration, and the thread uses the
    // other three as soon as it runs.
    std::thread thread_;
};

std::vector<std::string> g_resetLog;

// Direct3D 9 refuses a reset while a default-pool object is alive, so the kept texture makes each
// attempt fail. Frames must still return, with the loss reported in one log line and not once a
// frame. After the release one frame repairs the device, still returning false, and the next one
// presents.
TEST_F(DisplaySettingsTest, AResetThatKeepsFailingGivesTheDeviceUpAndFramesGoOnWithoutPresenting) {
    Frame();
    const Z3D_LogSink previous = Z3D_SetLogSink([](const char* line) { g_resetLog.push_back(line); });
    g_resetLog.clear();
    // A default-pool object nobody releases: every reset is refused.
    IDirect3DTexture9* kept = nullptr;
    ASSERT_EQ(device->D3D()->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &kept,
                                           nullptr),
              D3D_OK);
    d3d9compat::MarkDeviceLost(device->D3D());
    const uint32_t presented = device->FrameCount();
    {
        Watchdog watchdog(std::chrono::seconds(60), "frames on a device whose reset keeps failing");
        for (int frame = 0; frame < 4; ++frame) {
            EXPECT_FALSE(Z3D_RenderDeviceFrame()) << "frame " << frame;
            EXPECT_TRUE(device->ResetGivenUp()) << "frame " << frame;
        }
    }
    EXPECT_EQ(device->FrameCount(), presented);
    const auto given = std::count_if(g_resetLog.begin(), g_resetLog.end(), [](const std::string& l) {
        return l.find("device reset failed 3 times: the device is lost") != std::string::npos;
    });
    EXPECT_EQ(given, 1) << "the device is reported lost once";
    // Once the object is gone a frame's single attempt brings the device back.
    kept->Release();
    EXPECT_FALSE(Z3D_RenderDeviceFrame());
    EXPECT_FALSE(device->ResetGivenUp());
    Frame();
    EXPECT_EQ(Pixel(BackBuffer(), kWidth / 2, kHeight / 2), kFrameColour);
    EXPECT_NE(std::find_if(g_resetLog.begin(), g_resetLog.end(),
                           [](const std::string& l) { return l.find("reset after all") != std::string::npos; }),
              g_resetLog.end());
    Z3D_SetLogSink(previous);
}

// The pointer follows the device: null after ReleaseDevice, set again by InitDevice, so the
// renderer does not hold on to the settings of a device it has let go.
TEST_F(DisplaySettingsTest, TheRendererReadsTheDevicesGraphicsSettingsUntilItIsReleased) {
    EXPECT_EQ(r->graphicsSettings, &device->displayModes);
    r->ReleaseDevice();
    EXPECT_EQ(r->graphicsSettings, nullptr);
    ASSERT_TRUE(r->InitDevice(device->D3D()));
    EXPECT_EQ(r->graphicsSettings, &device->displayModes);
}

// A list built by hand holds one mode of 72 x 40 and a pending change. Drawing a frame is enough
// to apply it: the settings are filled, the device is reset, the listeners are told and the mark
// is cleared.
TEST_F(DisplaySettingsTest, APendingModeChangeIsAppliedWithADeviceReset) {
    Z3D_DisplayModeList modes;
    auto* adapter = new Z3D_AdapterInfo;
    Z3D_Resolution mode;
    mode.width = 72;
    mode.height = 40;
    mode.rates[0] = 60;
    mode.rateCount = 1;
    ASSERT_TRUE(adapter->fullScreen.Push(mode));
    // The window list holds pointers into the full-screen list, so the mode has to be in there
    // first.
    ASSERT_TRUE(adapter->windowed.Push(&adapter->fullScreen[0]));
    ASSERT_TRUE(modes.adapters.Push(adapter));
    modes.current = Z3D_GraphicsSettings{0, 0, 0, 0, 0};  // windowed, 72 x 40
    modes.modeChange = 1;
    r->graphicsSettings = &modes;
    ASSERT_TRUE(Z3D_RenderDeviceFrame());
    EXPECT_EQ(modes.modeChange, 0u);
    EXPECT_EQ(modes.stored.resolution, 0u);
    EXPECT_EQ(device->settings.width, 72u);
    EXPECT_NE(device->settings.flags & Z3D_DisplaySettings::Windowed, 0u);
    EXPECT_EQ(DeviceBackBuffer(), (std::array<uint32_t, 2>{72, 40}));
    EXPECT_EQ(heard_.log, (std::vector<std::string>{"72x40"}));
    r->graphicsSettings = nullptr;
}

// In a window the position is the work area's origin plus half the space left on each axis. In
// full screen the requested size is ignored and the monitor's bounds are taken. Integer division
// settles odd cases: -75 / 2 is -37, not -38.
TEST_F(DisplaySettingsTest, TheOutputWindowIsCentredInTheWorkAreaOrCoversTheMonitor) {
    SDL_Rect work, monitor;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &work), 0);
    ASSERT_EQ(SDL_GetDisplayBounds(0, &monitor), 0);
    struct Case {
        bool windowed;
        int width, height;
        std::array<int, 4> rect;
    };
    const Case cases[] = {
        {true, 100, 50, {work.x + (work.w - 100) / 2, work.y + (work.h - 50) / 2, 100, 50}},
        {true, 101, 51, {work.x + (work.w - 101) / 2, work.y + (work.h - 51) / 2, 101, 51}},
        // Larger than the work area: the offset is negative, truncated toward zero.
        {true, work.w + 75, 40, {work.x + (-75) / 2, work.y + (work.h - 40) / 2, work.w + 75, 40}},
        {false, 100, 50, {monitor.x, monitor.y, monitor.w, monitor.h}},
    };
    const uint32_t flags = device->settings.flags;
    for (const Case& c : cases) {
        device->settings.flags = c.windowed ? flags | Z3D_DisplaySettings::Windowed
                                            : flags & ~uint32_t(Z3D_DisplaySettings::Windowed);
        // The mode is read from the device settings, so the flag has to be switched before this
        // call.
        r->PlaceOutputWindow(0, uint32_t(c.width), uint32_t(c.height));
        EXPECT_EQ(WindowRect(), c.rect) << c.windowed << " " << c.width;
        EXPECT_TRUE(SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN);
        EXPECT_FALSE(SDL_GetWindowFlags(window_) & SDL_WINDOW_ALWAYS_ON_TOP);
    }
    device->settings.flags = flags;
}

}  // namespace
