// The player core over any bytes: load, ticks with time, a render, mouse
// and key input and a call by name, under its limits; tweens and named
// clips reach a host that takes them; URL streams get their own URL back
// as data at once, a host class with one method makes instances, and the
// clip properties go by the kit's list.
#include <cstdint>
#include <cstdlib>

#include "swfcore/SwfCore.h"

namespace {
uint64_t g_ms = 0;
SwfPlayer* g_player = nullptr;
int g_instance = 0;
SwfPort Port() {
    SwfPort p{};
    p.alloc = [](void*, uint32_t n) { return std::malloc(n); };
    p.free = [](void* b) { std::free(b); };
    p.elapsedMs = [](void*) { return g_ms; };
    p.createVertexArray = [](void*, uint32_t, int) -> void* { return std::malloc(1); };
    p.releaseVertexArray = [](void*, void* a) { std::free(a); };
    // Tweens and named clips reach a host that takes them and does nothing.
    p.attachClip = [](void*, SwfClip*, const uint16_t*) {};
    p.detachClip = [](void*, const uint16_t*, int32_t) {};
    p.clipGone = [](void*, SwfClip*, const uint16_t*) {};
    p.startTween = [](void*, const uint16_t*, const uint16_t*, const uint16_t*, double, double, double, double, double,
                      int, const uint16_t*) { return int32_t(0); };
    p.stopTween = [](void*, const uint16_t*, const uint16_t*) {};
    p.bindClip = [](void*, SwfClip*, const uint16_t*) {};
    p.unbindClip = [](void*, SwfClip*, const uint16_t*) {};
    p.openUrlStream = [](void*, const char* url, uint16_t id) {
        uint32_t n = 0;
        while (url[n]) ++n;
        SwfCore_UrlData(g_player, id, 0, reinterpret_cast<const uint8_t*>(url), n);
        return 1;
    };
    p.releaseByKey = [](void*, const void*) {};
    p.registerHostClasses = [](void*, SwfObject* package) { SwfCore_AddHostClass(g_player, package, "Host", 0); };
    p.createArgList = [](void*, int32_t) -> void* { return &g_instance; };
    p.releaseArgList = [](void*) {};
    p.createHostObject = [](void*, SwfObject* object, int32_t, void*) -> void* {
        SwfCore_AddHostMethod(g_player, object, "m", 0);
        return &g_instance;
    };
    p.callHostMethod = [](void*, void*, int32_t, void*) {};
    p.releaseHostObject = [](void*, void*) {};
    // Gradients the reader made are rasterised; each one given must come back.
    p.getGradient = [](void*, const SwfGradient* g) -> void* {
        static uint32_t pixels[16 * 16];
        SwfCore_RenderGradient(g, pixels, 16, g->kind ? 16 : 1, 1);
        return std::malloc(1);
    };
    p.releaseGradient = [](void*, void* g) { std::free(g); };
    p.setGradientTexture = [](void*, void*) {};
    p.selectMatrixStack = [](void*, int32_t) {};
    p.setColorTransform = [](void*, const int16_t*, int32_t) {};
    // The kit's property list, so that every index reaches a property.
    p.setupGlobals = [](void*, SwfPlayer* player) {
        static const char* const names[] = {
            "x", "y", "xscale", "yscale", "currentframe", "totalframes", "alpha", "visible", "width", "height",
            "rotation", "target", "framesloaded", "name", "droptarget", "url", "highquality", "focusrect",
            "soundbuftime", "quality", "xmouse", "ymouse", "forceframerate", "blendMode", "veskDPSId"};
        SwfCore_SetPropertyNames(player, names, 25);
    };
    return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SwfPort port = Port();
    SwfCore_SetPort(&port);
    SwfPlayer* p = SwfCore_Create(nullptr, nullptr, 0x511);
    if (!p) return 0;
    g_player = p;
    g_ms = 0;
    if (SwfCore_Load(p, "", data, uint32_t(size), 0)) {
        SwfCore_SetDisplaySize(p, 320, 240, 8192);
        for (int i = 0; i < 4; ++i) {
            g_ms += 100;
            SwfCore_Tick(p, 0, 5);
        }
        SwfCore_Render(p, 0);
        SwfCore_Mouse(p, 0, 0, 10, 10, 34, 0);
        SwfCore_Mouse(p, 0, 0, 10, 10, 32, 0);
        SwfCore_Mouse(p, 0, 0, 10, 10, 33, 0);
        const SwfKeyRecord key{0, 65, 0, 0};
        SwfCore_Key(p, &key, 16);
        const uint16_t name[] = {'f', 0};
        const SwfText call{name, 2, 1};
        SwfCore_CallFunction(p, 1, &call);
    }
    SwfCore_Destroy(p);
    return 0;
}
