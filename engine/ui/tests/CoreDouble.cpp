/*
 * Builds a core function table whose entries answer from the one live CoreDouble, found through a
 * file-wide pointer. Constructing the double installs the table and destroying it takes the table
 * out again. Tick, render, input and function calls all pass through one guard, which keeps a
 * per-player inside count and plays the scripted errors, callback and state.
 */
#include "CoreDouble.h"

#include <new>
#include <utility>

namespace qeltest {
namespace {

struct DoublePlayer {
    // Handed back to the port with each error, so the report reaches the right player.
    void* cookie;
    int inside;
};

CoreDouble* g_double = nullptr;

DoublePlayer* P(SwfPlayer* p) { return reinterpret_cast<DoublePlayer*>(p); }

// One call of the core: refused while inside another for that player; the
// scripted errors reach the kit's port before the call answers.
int32_t Guarded(SwfPlayer* handle, int32_t busy, int32_t gone, bool runsTick) {
    DoublePlayer* p = P(handle);
    if (!p || !g_double) return gone;
    if (p->inside) {
        ++g_double->reentered;
        return busy;
    }
    ++p->inside;
    std::vector<int32_t> errors;
    // Emptied before reporting, so each scripted error is raised in one call only.
    errors.swap(g_double->errors);
    const SwfPort* port = SwfCore_GetPort();
    for (int32_t e : errors)
        if (port && port->reportError) port->reportError(p->cookie, e);
    if (runsTick) {
        ++g_double->ticks;
        // Taken out before it runs, so the callback can script another for the next tick.
        if (g_double->duringTick) std::exchange(g_double->duringTick, nullptr)();
    }
    --p->inside;
    // Read last, so a state set by the callback already counts for this tick.
    return g_double->state;
}

vesk::CoreInterface Table() {
    // Entries not replaced below stay those of the real core.
    vesk::CoreInterface t = vesk::RealCore();
    t.create = [](void*, void* cookie, uint32_t) -> SwfPlayer* {
        return reinterpret_cast<SwfPlayer*>(new (std::nothrow) DoublePlayer{cookie, 0});
    };
    t.destroy = [](SwfPlayer* p) { delete P(p); };
    t.load = [](SwfPlayer* p, const char*, const uint8_t*, uint32_t, uint32_t) {
        return P(p) && !P(p)->inside ? 1 : 0;
    };
    t.frameSize = [](SwfPlayer*, uint16_t* w, uint16_t* h) {
        *w = g_double ? g_double->width : 0;
        *h = g_double ? g_double->height : 0;
        return 1;
    };
    t.headerRect = [](const uint8_t*, uint32_t, int32_t* x, int32_t* y) {
        *x = g_double ? g_double->width * 20 : 0;
        *y = g_double ? g_double->height * 20 : 0;
        return 1;
    };
    t.setDisplaySize = [](SwfPlayer*, uint32_t, uint32_t, uint32_t) { return 1; };
    t.setQuality = [](SwfPlayer*, int32_t) {};
    t.setRunFlag = [](SwfPlayer*, int) { return 1; };
    t.tick = [](SwfPlayer* p, int, int32_t) { return Guarded(p, SwfStateReentered, SwfStateGone, true); };
    t.render = [](SwfPlayer* p, int32_t) { return Guarded(p, SwfStateReentered, SwfStateGone, false); };
    t.play = [](SwfPlayer*) {};
    t.stop = [](SwfPlayer*) {};
    t.insideCall = [](SwfPlayer* p) { return P(p) && P(p)->inside ? 1 : 0; };
    // A refused key gets 0 from the guard and so answers 1, whereas a refused function call gets
    // -1 and answers 0.
    t.key = [](SwfPlayer* p, const SwfKeyRecord*, int32_t) { return Guarded(p, 0, 0, false) == 0 ? 1 : 0; };
    t.mouse = [](SwfPlayer* p, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
        return Guarded(p, 0, 0, false) == 0 ? 1 : 0;
    };
    t.callFunction = [](SwfPlayer* p, int32_t, const SwfText*) { return Guarded(p, -1, -1, false) == 0 ? 1 : 0; };
    t.backgroundColor = [](SwfPlayer*, uint8_t rgb[3]) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return 1;
    };
    t.findClip = [](SwfPlayer*, const uint16_t*, int32_t) -> SwfClip* { return nullptr; };
    return t;
}

}  // namespace

CoreDouble::CoreDouble() {
    // Static, because the kit is given its address.
    static const vesk::CoreInterface table = Table();
    g_double = this;
    vesk::SetCoreInterface(&table);
}

CoreDouble::~CoreDouble() {
    vesk::SetCoreInterface(nullptr);
    g_double = nullptr;
}

}  // namespace qeltest
