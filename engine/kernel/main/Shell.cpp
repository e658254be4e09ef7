#include "kernel/main/Shell.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Allocator.h"
#include "core/bv/BoundingVolume.h"
#include "kernel/AiEngine.h"
#include "kernel/CommandLine.h"
#include "kernel/SimulationHost.h"
#include "kernel/Frame.h"
#include "kernel/LoadingThread.h"
#include "kernel/MoviePlayer.h"
#include "kernel/main/GameModules.h"
#include "kernel/main/MovieScreen.h"
#include "kernel/Reflection.h"
#include "kernel/SharedLibraries.h"
#include "kernel/Startup.h"
#include "kernel/main/SoundDevice.h"
#include "platform/Input.h"
#include "render/device/Device.h"
#include "render/device/Renderer.h"
#include "render/scene/TextureRegistry.h"
#include "render/device/RendererStartup.h"
#include "render/device/WorldViewerInterface.h"
#include "script/vm/AIDll.h"
#include "script/vm/AIDllCallbacks.h"
#include "script/vm/MessageReceiver.h"
#include "script/vm/NativeAI.h"
#include "script/vm/NativeReflect.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/TextList.h"
#include "world/World.h"
#include "world/WorldLoad.h"
#include "ui/Manager.h"

namespace {

constexpr const char* kWindowTitle = "Tolm";
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The language setting, "en" when none is given.
void SetLanguage(const ENG_CommandLine& cl) {
    TXT_SetLanguageByCode(cl.language.empty() ? "en" : cl.language.c_str());
}

// ---- steps of start-up that belong to subsystems not built yet ----
// The configuration's "ProjectID", unless the command line names one.
void ReadProjectId(const ENG_CommandLine& cl) {
    EngineKernel* k = ENG_GetKernel();
    if (k == nullptr) return;
    k->projectId = cl.projectId >= 0 ? cl.projectId : ENG_ProjectIdFromConfig(k->projectId);
}
bool g_usedDisplayDriver = false;

// Headless runs (SDL's dummy video driver) have no GL to draw with.
bool HeadlessVideo() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "dummy") == 0;
}

// SDL's video, tried again for a few seconds: an X server that is resetting
// (its last client just left) or still starting refuses connections for a
// moment.
bool StartVideo() {
    constexpr int kAttempts = 6;
    for (int attempt = 1;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
        std::fprintf(stderr, "[Kernel] SDL: %s\n", SDL_GetError());
        if (attempt == kAttempts) return false;
        std::fprintf(stderr, "[Kernel] the display cannot be opened; trying again (attempt %d of %d)\n", attempt + 1,
                     kAttempts);
        SDL_Delay(Uint32(100 << attempt));
    }
}

// The display with the settings from the command line, the empty render loop on it, then the
// renderer on its device.
bool CreateDisplay(SDL_Window* window, Z3D_DisplaySettings settings) {
    if (HeadlessVideo()) {
        std::fprintf(stderr, "[Kernel] no video: the display is not created\n");
        return true;
    }
    settings.window = window;
    // The GL driver's caches live for the process.
    mem::KeepScope driverCaches;
    g_usedDisplayDriver = true;
    Z3D_Device* device = Z3D_CreateDisplay(settings);
    if (!device->Created()) {
        Z3D_DestroyDisplay();
        return false;
    }
    device->StartEmptyRenderLoop();
    Z3D_LoadShaderDataOnDevice();
    return Z3D_InitRenderer(window, 0, 1) != 0;
}

void DestroyDisplay() {
    program::ReleaseMovieScreen();
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->ReleaseWorldViewer();
    Z3D_ShutdownRenderer();
    Z3D_DestroyDisplay();
}
// Until the world viewer draws the frame, the frame shows the program's
// loading colour (packed ARGB).
constexpr uint32_t kLoadingClearColour = 0xFF1F3A5Fu;
void StartEngine(bool showProfiler) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r == nullptr) return;
    const EngineKernel* k = ENG_GetKernel();
    // The viewer registers its markers with the simulation's profiler.
    if (k != nullptr && k->projectId == 1) SIM_StartHost();
    r->SetupForProject(k != nullptr ? k->projectId : -1);
    r->SetFrameClear(0, kLoadingClearColour);
    // The profiler's picture needs the game's world viewer to show it.
    if (Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer(); showProfiler && viewer && r->projectId == 1) {
        viewer->profilerDisplay = true;
        SIM_ShowProfiler(true);
    }
}
// The engine-callback table for the native AI libraries, from the mapping
// file beside the program; without the file the libraries get none.
ai::Engine* g_aiEngine = nullptr;
reflx::ClassRegistrator* g_classRegistrator = nullptr;
void StartAiLibraries() {
    AINATIVE_RegisterFieldTypes();
    slib::SetBootHooks(&AINATIVE_AddHook, &AINATIVE_RemoveHook);
    g_classRegistrator = new reflx::ClassRegistrator;
    if (!com::ClassManager::Get().Publish(g_classRegistrator, reflx::ClassRegistrator::InterfaceName)) {
        delete g_classRegistrator;
        g_classRegistrator = nullptr;
    }
    auto* engine = new ai::Engine;
    QelEngineCallback fixed[QEL_CB_FIXED_COUNT];
    SCR_AIDll_FixedCallbacks(fixed);
    if (!engine->Start(fixed, &SCR_AIDll_NativeByName)) {
        std::fprintf(stderr, "[AI] %s not found: native libraries get no engine-callback table\n",
                     ai::MappingFileName);
        delete engine;
        return;
    }
    com::ClassManager::Get().Publish(engine, "ai::EngineInterface");
    slib::SetBootCallbacks(engine->Table(), engine->TableSize());
    g_aiEngine = engine;
    std::fprintf(stderr, "[AI] engine-callback table of %u entries\n", engine->TableSize());
}
// One line naming the engine types of the started worlds' object
// components, by type number, with their counts.
void LogStartedComponents() {
    std::map<uint16_t, uint32_t> counts;
    const int32_t worlds = WOR_GetStartedWorldCount();
    for (int32_t w = 0; w < worlds; ++w) {
        const World* world = WOR_GetWorld(w);
        if (world == nullptr) continue;
        for (const OBJ* o : world->objects) {
            if (o == nullptr) continue;
            for (uint32_t slot = 0; slot < o->ComponentCount(); ++slot)
                if (const MDF* c = o->Component(slot)) ++counts[c->typeKey];
        }
    }
    std::string line;
    for (const auto& [type, count] : counts) {
        const ViD_EngineTypeRecord* record = ViD_FindEngineTypeExact(type);
        char item[48];
        if (record != nullptr && record->code != nullptr)
            std::snprintf(item, sizeof item, "%s%s %u", line.empty() ? "" : ", ", record->code, count);
        else
            std::snprintf(item, sizeof item, "%s#%u %u", line.empty() ? "" : ", ", unsigned(type), count);
        line += item;
    }
    std::fprintf(stderr, "[Kernel] components: %s\n", line.empty() ? "none" : line.c_str());
}

// The start world list or group named on the command line, loaded at once.
void RequestStartWorld(const ENG_CommandLine& cl) {
    uint32_t keys[2];
    uint32_t count = 0;
    if (cl.worldList != 0) keys[count++] = cl.worldList;
    if (cl.worldGroup != 0) keys[count++] = cl.worldGroup;
    if (count == 0) return;
    int32_t taken = WOR_RequestWorldLoadKeys(keys, count, false, false, 0, nullptr, 0);
    EngineKernel* k = ENG_GetKernel();
    const int32_t started = k != nullptr ? k->startedWorldCount : 0;
    // A list taken whose worlds all failed loaded nothing.
    std::fprintf(stderr, "[Kernel] start world %s $k%08X: %s, %d world(s) started\n",
                 cl.worldList != 0 ? "list" : "group", keys[0],
                 taken == 0 ? "not loaded" : started > 0 ? "loaded" : "nothing loaded", started);
    LogStartedComponents();
}
void HandWindowRectToInput(const WindowRect& r) { INP_SetWindowSize(r.width, r.height); }

// Test runs press keys through SDL's event queue: QEL_TEST_KEYS holds
// "turn:key" pairs (key codes as the scripts name them), each pressed
// before that turn's events are read and released one turn later.
struct TestKey {
    int64_t turn;
    int32_t key;
};
std::vector<TestKey> TestKeysFromEnvironment() {
    std::vector<TestKey> keys;
    const char* text = std::getenv("QEL_TEST_KEYS");
    while (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long long turn = std::strtoll(text, &end, 0);
        if (end == text || *end != ':') break;
        text = end + 1;
        const long key = std::strtol(text, &end, 0);
        if (end == text) break;
        keys.push_back({turn, int32_t(key)});
        text = *end == ',' ? end + 1 : end;
    }
    return keys;
}
void PushTestKeys(const std::vector<TestKey>& keys, int64_t turn) {
    for (const TestKey& k : keys) {
        if (k.turn != turn && k.turn + 1 != turn) continue;
        SDL_Event e{};
        e.type = k.turn == turn ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = k.turn == turn ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_Scancode(INP_ScancodeOfKey(k.key));
        SDL_PushEvent(&e);
    }
}

// ---- shut-down, in its fixed order ----
void ShutdownInput() { INP_Shutdown(); }
void ShutdownWorlds() {
    if (ENG_GetKernel() == nullptr) return;
    // A background load waits for the main thread's steps; cancel it first so
    // that its thread ends and can be joined.
    WOR_ForceCancelPreload();
    WOR_UnloadAllWorlds();
}
void ShutdownGameCore() {
    SCR_DestroyMessageRouter();
    SCR_GameMessages().Clear();
}
void ShutdownBigFile() { ENG_CloseDataFolder(); }
void ShutdownSound() {
    // A movie's sound is fed from its own thread: it stops before the output goes.
    ENG_GetMoviePlayer().EndAll();
    ENG_CloseSoundDevice();
}
void ShutdownAiLibraries() {
    SCR_AIDll_ResetAll();
    slib::SetBootCallbacks(nullptr, 0);
    slib::SetBootHooks(nullptr, nullptr);
    if (g_classRegistrator != nullptr) {
        com::ClassManager::Get().Unpublish(reflx::ClassRegistrator::InterfaceName);
        delete g_classRegistrator;
        g_classRegistrator = nullptr;
    }
    reflx::ResetFieldTypes();
    if (g_aiEngine == nullptr) return;
    com::ClassManager::Get().Unpublish("ai::EngineInterface");
    delete g_aiEngine;
    g_aiEngine = nullptr;
}
void ShutdownServices() { ENG_DestroyResourceServices(); }
// A stand-in: the engine heap has no shut-down of its own yet.
void ShutdownMemory() {}
void ShutdownKernel() {
    ENG_DestroyKernel();
    // The kernel made the volume pools: what is still live in them goes
    // with their chunks.
    if (const uint32_t live = BV_DestroyPools())
        std::fprintf(stderr, "[Kernel] %u bounding volumes still held at shut-down destroyed\n", live);
}

void Shutdown() {
    // The world's thread ends first; the viewer leaves the interface before the host goes.
    SIM_ReleaseWorld();
    DestroyDisplay();
    SIM_StopHost();
    ShutdownInput();
    ShutdownWorlds();
    ENG_StopLoadingThread();
    program::StopGameModules();
    ShutdownGameCore();
    ShutdownBigFile();
    ShutdownSound();
    ShutdownAiLibraries();
    ShutdownServices();
    ShutdownMemory();
    ShutdownKernel();
}

// Whatever start-up made is taken down again, so that nothing outlives the
// program unreleased.
int Fatal(const char* text, SDL_Window* window = nullptr) {
    ENG_ShowFatalError(text);
    Shutdown();
    if (window != nullptr) SDL_DestroyWindow(window);
    return -1;
}

WindowRect CurrentRect(SDL_Window* window) {
    WindowRect r;
    SDL_GetWindowPosition(window, &r.x, &r.y);
    SDL_GetWindowSize(window, &r.width, &r.height);
    return r;
}

// Each character of the window's text input to the UI movies, as UTF-16
// (a character beyond the first plane as its two units).
void ForwardTextToMovies(const char* utf8) {
    VSK_Manager* m = VSK_PeekManager();
    if (!m || !utf8) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3Fu >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3Fu);
        char16_t text[3] = {0, 0, 0};
        if (c >= 0x10000) {
            text[0] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            text[1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text[0] = char16_t(c);
        }
        m->CharInput(text);
    }
}

// Turns of the main loop until the limit or the window-close message.
void MainLoop(SDL_Window* window, int32_t limitFrame) {
    int64_t turn = 0;
    bool quit = false;
    // Frames are what the frame itself counted, not what the turns answered.
    const uint32_t framesBefore = ENG_GetKernel()->frameCount;
    const double started = ENG_Now();
    std::fprintf(stderr, "[Kernel] main loop started (%d turns)\n", limitFrame);
    const std::vector<TestKey> testKeys = TestKeysFromEnvironment();
    for (; !quit && (limitFrame < 0 || turn < limitFrame); ++turn) {
        PushTestKeys(testKeys, turn);
        SDL_Event event;
        int newWidth = 0, newHeight = 0;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) quit = true;
            if (event.type == SDL_WINDOWEVENT && event.window.windowID == SDL_GetWindowID(window) &&
                (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || event.window.event == SDL_WINDOWEVENT_FOCUS_LOST))
                ENG_SoundActivation(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
                event.window.windowID == SDL_GetWindowID(window)) {
                newWidth = event.window.data1;
                newHeight = event.window.data2;
            }
            INP_HandleEvent(event);
            if (event.type == SDL_TEXTINPUT) ForwardTextToMovies(event.text.text);
        }
        // The output rectangle follows the window's client area; a device
        // reset takes a while, so a turn's sizes count once, the last.
        if (newWidth > 0 && newHeight > 0) Z3D_ApplyWindowSize(uint32_t(newWidth), uint32_t(newHeight));
        if (quit) break;
        HandWindowRectToInput(CurrentRect(window));
        // The frame's submission draws it (inline, or on the render thread).
        const double turnStart = ENG_Now();
        ENG_EngineTurn();
        program::FrameGameModules(float(ENG_Now() - turnStart));
    }
    std::fprintf(stderr, "[Kernel] main loop ended after %lld turns%s\n", static_cast<long long>(turn),
                 quit ? ", window closed" : "");
    std::fprintf(stderr, "[Kernel] %u frames in %.3f s (at most %d a second)\n",
                 ENG_GetKernel()->frameCount - framesBefore, ENG_Now() - started, ENG_FramePacer::DefaultCap);
}

int Run(int argc, char** argv) {
    ENG_CommandLine cl = ENG_ParseCommandLine(argc, argv);
    if (ENG_AppDataFolder().empty())
        std::fprintf(stderr, "[Kernel] the app-data folder cannot be created\n");
    if (!ENG_CreateResourceServices()) return Fatal("Cannot create the resource services !");
    SetLanguage(cl);
    if (cl.dataFolder.empty()) return Fatal("You must specify a bigfile to load !");
    if (!ENG_SetupKernel()) return Fatal("Engine kernel set-up failed !");
    if (EngineKernel* k = ENG_GetKernel()) k->noSectorApply = cl.noSectorApply ? 1 : 0;
    if (g_Z3D_TextureRegistry) g_Z3D_TextureRegistry->skipMips = cl.skipMips;
    if (cl.offlineTool)
        std::fprintf(stderr, "[Kernel] offline tool: the data folder is not opened\n");
    else if (!ENG_OpenDataFolder(cl.dataFolder))
        return Fatal("Error opening bigfile !");
    else
        ENG_ApplyTargetConfiguration(cl);
    ENG_ApplyConfigVariables();
    ReadProjectId(cl);

    if (!StartVideo()) return Fatal("Cannot create the main window !");
    // The size the display keeps, so that the window fits the desktop too.
    const Z3D_DisplaySettings wanted = ENG_DisplaySettingsFromOptions(cl);
    const int width = int(wanted.width), height = int(wanted.height);
    // The display draws with OpenGL in this window.
    Uint32 windowFlags = SDL_WINDOW_HIDDEN | (cl.fullscreen ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_RESIZABLE) |
                         (HeadlessVideo() ? 0 : SDL_WINDOW_OPENGL);
    SDL_Window* window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, windowFlags);
    if (window == nullptr) {
        std::fprintf(stderr, "[Kernel] SDL: %s\n", SDL_GetError());
        return Fatal("Cannot create the main window !");
    }
    if (!INP_StartControllers()) std::fprintf(stderr, "[Kernel] SDL: no game controllers: %s\n", SDL_GetError());
    if (!ENG_CreateSoundDevice(cl, window)) return Fatal("Can't create sound device !", window);
    if (!CreateDisplay(window, wanted)) return Fatal("Cannot create the display !", window);
    StartEngine(cl.simulationProfiler);
    StartAiLibraries();
    program::StartGameModules(cl);
    SCR_CreateMessageRouter(&SCR_GameMessages());
    SDL_ShowWindow(window);
    RequestStartWorld(cl);

    MainLoop(window, cl.limitFrame);

    Shutdown();
    SDL_DestroyWindow(window);
    return 0;
}

}  // namespace

Z3D_DisplaySettings ENG_DisplaySettingsFromOptions(const ENG_CommandLine& cl) {
    Z3D_DisplaySettings s;
    s.width = uint32_t(cl.resWidth > 0 ? cl.resWidth : kDefaultWidth);
    s.height = uint32_t(cl.resHeight > 0 ? cl.resHeight : kDefaultHeight);
    // Never larger than the desktop of the display (listing its modes
    // would keep an allocation of the video driver past its shut-down).
    SDL_DisplayMode largest;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &largest) == 0 && largest.w > 0 && largest.h > 0) {
        if (s.width > uint32_t(largest.w)) s.width = uint32_t(largest.w);
        if (s.height > uint32_t(largest.h)) s.height = uint32_t(largest.h);
    }
    s.colorFormat = 16;
    s.depthFormat = 8;
    s.presentInterval = cl.vsync ? 1 : 0;
    s.msaa = (cl.msaa == 1 || cl.msaa == 2 || cl.msaa == 4) ? uint32_t(cl.msaa) : 0;
    s.refreshRate = 0;
    s.flags = cl.fullscreen ? 0u : uint32_t(Z3D_DisplaySettings::Windowed);
    if (cl.noDirectXHardware) s.flags |= Z3D_DisplaySettings::NoHardware;
    if (cl.textureCapture) s.flags |= Z3D_DisplaySettings::TextureCapture;
    return s;
}

bool ENG_UsedDisplayDriver() { return g_usedDisplayDriver; }

int ENG_Main(int argc, char** argv) {
    int code = Run(argc, argv);
    SDL_Quit();
    return code;
}
