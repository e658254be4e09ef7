// The porting layer: what the player core asks of its host, answered from
// the movie's context (cookie: the kit's movie), its render state and the
// kit's fonts.

#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "swfcore/SwfCore.h"
#include "ui/kit/Base.h"
#include "ui/kit/Context.h"
#include "ui/kit/Memory.h"
#include "ui/kit/Pools.h"
#include "ui/kit/Tween.h"

namespace vesk {
namespace {

// Gathers the callbacks into one table of plain function pointers, which InstallPort hands to the
// core. The functions hold no state of their own: they find it through the cookie, or through an
// object they gave the core earlier, such as an argument list, a text or a text run. Those objects
// travel as void*, so each must come back to the callback that casts it to the type it was made
// as. A call on a host object uses one argument list throughout: create it, set its arguments, run
// the constructor or method, read the result, release it. Drawing callbacks act on the movie's
// render state and, for masks, directly on the context's renderer.
Movie* M(void* cookie) { return static_cast<Movie*>(cookie); }

// The core is C: no exception reaches it. A callback that runs out of
// memory answers its refusal (and the host call around it fails, as the
// hook refused).
template <typename R, typename F>
R Safely(R refusal, F&& f) noexcept {
    // Only bad_alloc turns into the refusal. The function is noexcept, so any other exception out
    // of f ends the process instead of unwinding through the core's C frames.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return refusal;
    }
}
// For callbacks that return nothing: the work stops where memory ran out, what f had done by then
// stays done, and the core is not told.
template <typename F>
void Safely(F&& f) noexcept {
    try {
        f();
    } catch (const std::bad_alloc&) {
    }
}

// The clip properties by index: the format's 22, then the core's and the
// kit's (veskDPSId binds a clip to a host clip handle).
constexpr const char* kClipProperties[] = {
    "x", "y", "xscale", "yscale", "currentframe", "totalframes", "alpha", "visible", "width",
    "height", "rotation", "target", "framesloaded", "name", "droptarget", "url", "highquality", "focusrect",
    "soundbuftime", "quality", "xmouse", "ymouse", "forceframerate", "blendMode", "veskDPSId",
};

// Each byte becomes one unit; nothing is decoded, so a two-byte UTF-8 sequence gives two units.
// The cast to uint8_t keeps high bytes from sign-extending: 0xE9 becomes 0x00E9, not 0xFFE9. Null
// gives an empty string, so a caller to whom null matters must test the pointer itself.
KitU16String Widen(const char* s, uintptr_t owner) {
    KitU16String w{Owner{owner}};
    for (; s && *s; ++s) w.push_back(char16_t(uint8_t(*s)));
    return w;
}

// The core's allocations: a player's from its pool set (the context the
// kit created the core player with), others through the host's hook. The
// core's own value (its context) passes through to the hook; the kit's
// own requests pass none.
void* PortAlloc(void* context, uint32_t size) {
    if (!context) return Alloc(size, 8, 0);
    // With no pool named, the set picks the class by size: 24 bytes come from the 32-byte class,
    // and above 80 the request goes to the general hook with the set's owner. A class that cannot
    // get a page returns null; there is no second try at the hook.
    return VeskPlatform_Alloc(&static_cast<PlayerContext*>(context)->pools, nullptr, size, context, nullptr);
}
// No context is needed to free: the page map tells from the address whether a pool or the hook
// owns the block, so this serves both branches of PortAlloc. A pooled block goes back without a
// lock, so the player's must be held.
void PortFree(void* block) { VeskPlatform_Free(block); }

// Divides the running total and leaves it unchanged, so fractions dropped here are not lost to
// later reads: 1999 reads as 1, and one more makes it 2.
uint64_t ElapsedMs(void* cookie) { return cookie ? M(cookie)->accumulated / 1000 : 0; }

void ReportError(void* cookie, int32_t error) {
    if (!cookie || error == 0) return;
    Movie* m = M(cookie);
    // An error is kept only while depth is above zero; outside that it is dropped. A later error
    // replaces an earlier one, while a zero report returns above and leaves the pending one alone.
    if (m->depth > 0) m->pending = MapCoreError(error);
}

void Log(void*, const char* message) { std::fprintf(stderr, "[VESK] %s\n", message); }

int CallHost(void* cookie, int32_t count, const uint16_t* const* texts, int32_t eventKind) {
    return Safely(0, [&] {
        Movie* m = M(cookie);
        // Copies the pointers, not the texts, so the core's strings must stay alive until Call
        // returns. Null texts make an empty range, which avoids adding count to a null pointer.
        KitVector<const char16_t*> args(texts ? reinterpret_cast<const char16_t* const*>(texts) : nullptr,
                                        texts ? reinterpret_cast<const char16_t* const*>(texts) + count : nullptr,
                                        Owner{uintptr_t(m->context)});
        const int32_t r = m->context->scriptHost->Call(m->context->player, count, args.data(), eventKind);
        // NotSupported is told apart from other failures: it answers -1, any other negative result
        // 0, and zero or more 1. Running out of memory for the arguments also answers 0.
        return r == NotSupported ? -1 : r < 0 ? 0 : 1;
    });
}

int GetUrl(void* cookie, const char* url, const char* target, const char* data) {
    return Safely(0, [&] {
        Movie* m = M(cookie);
        const uintptr_t owner = uintptr_t(m->context);
        // These strings own the units that args points to, so they must outlive the call below.
        const KitU16String u = Widen(url, owner), t = Widen(target, owner), d = Widen(data, owner);
        // A null text is passed on as null, not as the empty string Widen makes of it, so the host
        // can tell a missing text from an empty one.
        const char16_t* args[4] = {u"VeskGetURL", url ? u.c_str() : nullptr, target ? t.c_str() : nullptr,
                                   data ? d.c_str() : nullptr};
        const int32_t r = m->context->scriptHost->Call(m->context->player, 4, args, 7);
        return r < 0 ? 0 : 1;
    });
}

// The player's localizer (the kit's default without one) gives the text;
// the further texts have no place in its interface and are not passed.
int Localize(void* cookie, const uint16_t* id, int32_t count, const uint16_t* const*, SwfTextReceiver receiver,
             void* user) {
    return Safely(0, [&] {
        Movie* m = M(cookie);
        Localizer* l = m->context->localizer ? m->context->localizer : &DefaultLocalizer();
        // The receiver gets a pointer into this local string, so it must take what it needs before
        // it returns. When GetText fails, the receiver is not called and the answer is 0;
        // otherwise the receiver's own result is the answer.
        std::u16string text;  // the localizer's text sink
        if (l->GetText(reinterpret_cast<const char16_t*>(id), uint32_t(count), 0, text) < 0) return 0;
        return receiver(user, reinterpret_cast<const uint16_t*>(text.c_str()), int32_t(text.size()));
    });
}

RenderState& RS(void* cookie) { return M(cookie)->render; }

// A view of the core's own units, without a copy or the terminator: it is valid only as long as
// the core's text is. Code that keeps the text must copy it, as StartTween does.
std::u16string_view Text(const uint16_t* t) {
    if (!t) return {};
    size_t n = 0;
    while (t[n]) ++n;
    return {reinterpret_cast<const char16_t*>(t), n};
}

// Tweens: the core attaches a clip to the handle of its identifier and
// starts and stops tweens by that identifier and the property's name.
void AttachClip(void* cookie, SwfClip* clip, const uint16_t* name) {
    if (!cookie || !clip || !name || !*name) return;
    Safely([&] { BindClipCounted(FindOrCreateClip(*M(cookie)->context, Text(name)), clip); });
}

void DetachClip(void* cookie, const uint16_t* name, int32_t mode) {
    if (!cookie) return;
    PlayerContext& c = *M(cookie)->context;
    UnbindClipCounted(c, FindClipRecord(c, Text(name)), mode == 1);
}

void ClipGone(void* cookie, SwfClip* clip, const uint16_t* name) {
    if (!cookie) return;
    PlayerContext& c = *M(cookie)->context;
    ClipRecord* r = FindClipRecord(c, Text(name));
    // The handle may have moved to another clip since. If it went from clip A to clip B, the late
    // news that A is gone must not unbind B, so the clip is compared first.
    if (r && r->clip == clip) UnbindClipCounted(c, r, true);
}

// veskDPSId: a plain binding, replacing whatever clip the handle had.
void BindClip(void* cookie, SwfClip* clip, const uint16_t* name) {
    if (!cookie || !clip || !name || !*name) return;
    Safely([&] {
        ClipRecord* r = FindOrCreateClip(*M(cookie)->context, Text(name));
        // Binding the same clip again leaves its count as it is. A different clip takes the handle
        // over and the count restarts at 1, even if it stood at 3 for the former clip.
        if (r->clip == clip) return;
        r->clip = clip;
        r->bindings = 1;
    });
}

int32_t StartTween(void* cookie, const uint16_t* id, const uint16_t* property, const uint16_t* easing, double begin,
                   double end, double duration, double point1, double point2, int flag, const uint16_t* name) {
    if (!cookie) return NoContext;
    return Safely(int32_t(Failed), [&] {
        const uintptr_t owner = uintptr_t(M(cookie)->context);
        TweenDescription d;
        // The description gets its own copies of the identifier and the completion name, allocated
        // under the context's owner value. A null text becomes an empty name.
        d.clip = KitU16String(Text(id), Owner{owner});
        d.property = TweenPropertyId(property ? reinterpret_cast<const char16_t*>(property) : nullptr);
        d.easing = TweenEasingId(easing ? reinterpret_cast<const char16_t*>(easing) : nullptr);
        d.begin = begin;
        d.end = end;
        d.duration = duration;
        d.control1 = point1;
        d.control2 = point2;
        d.repeat = flag != 0;
        d.completion = KitU16String(Text(name), Owner{owner});
        return M(cookie)->context->control.AddTween(d);
    });
}

void StopTween(void* cookie, const uint16_t* id, const uint16_t* property) {
    if (!cookie) return;
    // The core's texts are terminated: passed as they are.
    M(cookie)->context->control.RemoveTween(id ? reinterpret_cast<const char16_t*>(id) : u"",
                                            TweenPropertyId(property ? reinterpret_cast<const char16_t*>(property) : nullptr));
}

SwfPort BuildPort() {
    // Value-initialised, so an entry not assigned below is null. The lambdas capture nothing,
    // which is what lets them convert to plain function pointers.
    SwfPort p{};
    p.alloc = &PortAlloc;
    p.free = &PortFree;
    p.elapsedMs = &ElapsedMs;
    p.reportError = &ReportError;
    p.log = &Log;
    p.callHost = &CallHost;
    p.getUrl = &GetUrl;
    p.localize = &Localize;
    p.attachClip = &AttachClip;
    p.detachClip = &DetachClip;
    p.clipGone = &ClipGone;
    p.startTween = &StartTween;
    p.stopTween = &StopTween;
    p.openUrlStream = [](void* c, const char* url, uint16_t id) -> int {
        return Safely(0, [&] { return c && M(c)->context->streams.Open(M(c), id, url) ? 1 : 0; });
    };
    // The key alone finds what to release, so the cookie is not used.
    p.releaseByKey = [](void*, const void* key) { ReleaseByKey(key); };
    // The kit's set-up of _global begins with its clip property names.
    p.setupGlobals = [](void*, SwfPlayer* player) {
        SwfCore_SetPropertyNames(player, kClipProperties, int32_t(std::size(kClipProperties)));
    };
    // Host-defined classes: arguments as kit values, instances as the
    // host's objects.
    p.registerHostClasses = [](void* c, SwfObject* package) {
        if (c) RegisterHostClasses(*M(c)->context, M(c), package);
    };
    p.createArgList = [](void* c, int32_t count) -> void* {
        // Accepts 0 to 256 arguments. The negative test must come before the cast to size_t below,
        // where -1 would turn into an enormous size.
        if (!c || count < 0 || count > 256) return nullptr;
        const uintptr_t owner = uintptr_t(M(c)->context);
        auto* list = Make<ArgList>(owner, owner);
        if (!list) return nullptr;
        list->movie = M(c);
        // The list exists by now, so a failed resize must not simply leave: Safely turns it into
        // false, and the list is destroyed here because the core never learns of it.
        if (!Safely(false, [&] {
                list->values.resize(size_t(count));
                return true;
            })) {
            Destroy(list);
            return nullptr;
        }
        return static_cast<void*>(list);
    };
    p.setArg = [](void* list, int32_t index, const SwfValue* value) {
        auto* l = static_cast<ArgList*>(list);
        if (!l || index < 0 || size_t(index) >= l->values.size()) return;
        Safely([&] { l->values[size_t(index)] = ScriptValue(l->movie, value); });
    };
    // Null covers both a missing list and a call that left no result.
    p.getResult = [](void* list) -> const SwfValue* {
        auto* l = static_cast<ArgList*>(list);
        return l && l->hasResult ? l->result.value : nullptr;
    };
    p.releaseArgList = [](void* list) { Destroy(static_cast<ArgList*>(list)); };
    p.createHostObject = [](void* c, SwfObject* object, int32_t index, void* list) -> void* {
        if (!c || !list) return nullptr;
        return Safely(static_cast<void*>(nullptr), [&]() -> void* {
            return CreateHostInstance(*M(c)->context, M(c), index, object, *static_cast<ArgList*>(list));
        });
    };
    p.callHostMethod = [](void*, void* host, int32_t method, void* list) {
        // The method's answer does not come back from here: it is left in the same list, where
        // getResult reads it.
        if (host && list) Safely([&] { static_cast<HostInstance*>(host)->Call(method, *static_cast<ArgList*>(list)); });
    };
    // Instances end with delete, unlike the lists and texts, which come from Make and go through
    // Destroy. The two ways must not be swapped.
    p.releaseHostObject = [](void*, void* host) { delete static_cast<HostInstance*>(host); };
    p.getPlatformName = [](void*, char* buffer, uint32_t capacity) {
        BoundedCopy(buffer, "PC", 2, capacity);
        return 1;
    };
    p.getPlatformVersion = []() -> const char* { return "2,1,1,2629"; };
    p.bindClip = &BindClip;
    // Shares ClipGone, so unbinding does nothing when the handle already holds another clip.
    p.unbindClip = &ClipGone;
    p.beginRender = [](void* c) { return Safely(int(Failed), [&] { return int(RS(c).Begin()); }); };
    p.endRender = [](void* c) { RS(c).End(); };
    p.pushMatrix = [](void* c) { Safely([&] { RS(c).Push(); }); };
    p.popMatrix = [](void* c) { RS(c).Pop(); };
    p.setMatrix = [](void* c, float a, float b, float cc, float d, float tx, float ty) {
        // The core's matrix is relative to the frame set-up's base.
        RenderState& s = RS(c);
        // This replaces the top of the stack instead of adding to it. Stack 0 gets the frame base
        // multiplied in; any other stack takes the matrix as given.
        s.Top() = (s.current == 0 ? s.frameBase : Mat4::Identity()).Times(Mat4::Affine(a, b, cc, d, tx, ty));
    };
    p.multMatrix = [](void* c, float a, float b, float cc, float d, float tx, float ty) {
        // Builds on the present top, which already carries any base setMatrix put there;
        // multiplying frameBase in again would apply it twice.
        RS(c).Top() = RS(c).Top().Times(Mat4::Affine(a, b, cc, d, tx, ty));
    };
    p.createVertexArray = [](void* c, uint32_t count, int colour) -> void* {
        // Outputs of CreateArray that the core's interface has no place for; only the array goes
        // back.
        bool uv, device, system;
        return RS(c).CreateArray(count, colour != 0, uv, device, system);
    };
    p.fillVertexArray = [](void* c, void* a, const void* data, uint32_t count) {
        RS(c).FillArray(static_cast<VertexArray*>(a), data, count);
    };
    p.drawVertexArray = [](void* c, void* a, uint32_t count, int strip) {
        RS(c).DrawArray(static_cast<VertexArray*>(a), count, strip != 0, true);
    };
    p.releaseVertexArray = [](void* c, void* a) { RS(c).ReleaseArray(static_cast<VertexArray*>(a)); };
    p.getBudgetState = [](void* c, int* deviceOver, int* systemOver) {
        bool device = false, system = false;
        if (c) RS(c).BudgetState(device, system);
        *deviceOver = device;
        *systemOver = system;
    };
    p.setColor = [](void* c, uint8_t r, uint8_t g, uint8_t b, uint8_t a) { RS(c).SetColor(r, g, b, a); };
    // Gradients: the entry with the core's reference, let go through the
    // movie's release scopes (its texture goes with the last reference).
    p.getGradient = [](void* c, const SwfGradient* g) -> void* {
        return Safely(static_cast<void*>(nullptr), [&]() -> void* { return c && g ? GetMovieGradient(M(c), *g, nullptr) : nullptr; });
    };
    p.releaseGradient = [](void* c, void* g) {
        // Without a movie there is no release scope to go through, so the reference is dropped at
        // once.
        if (c)
            M(c)->ReleaseGradient(static_cast<SharedResource*>(g));
        else if (g)
            static_cast<SharedResource*>(g)->Release();
    };
    p.setGradientTexture = [](void* c, void* g) {
        if (c) RS(c).SetGradientTexture(static_cast<SharedResource*>(g));
    };
    p.selectMatrixStack = [](void* c, int32_t stack) {
        if (c) RS(c).Select(uint32_t(stack));
    };
    p.setTexture = [](void* c, void* t, int smooth) {
        if (c) RS(c).SetTexture(static_cast<HostTexture*>(t), smooth != 0);
    };
    p.setColorTransform = [](void* c, const int16_t t[8], int32_t blend) { RS(c).SetColorTransform(t, blend); };
    p.beginMask = [](void* c) {
        // The flush must come before the renderer's call: geometry still waiting in the batch
        // belongs to the mask state before this change and would otherwise be drawn under the new
        // one. The pop and restore callbacks keep the same order.
        RS(c).FlushBatch();
        M(c)->context->renderer->BeginMask();
    };
    p.endMask = [](void* c) { M(c)->context->renderer->EndMask(); };
    p.popMask = [](void* c) {
        RS(c).FlushBatch();
        M(c)->context->renderer->PopMask();
    };
    p.applyMask = [](void* c) { M(c)->context->renderer->ApplyMask(); };
    p.restoreMask = [](void* c) {
        RS(c).FlushBatch();
        M(c)->context->renderer->RestoreMask();
    };
    p.flushBatch = [](void* c) { RS(c).FlushBatch(); };
    p.getFont = [](void* c, const char* name) -> void* {
        return Safely(static_cast<void*>(nullptr), [&]() -> void* { return c ? GetMovieFont(M(c), name) : nullptr; });
    };
    p.releaseFont = [](void* c, void* font) {
        if (c)
            M(c)->ReleaseResource(static_cast<Font*>(font));
        else if (font)
            static_cast<Font*>(font)->Release();
    };
    p.glyphAdvance = [](void* font, uint16_t code, float size) -> int32_t {
        const Font* f = static_cast<const Font*>(font);
        // Also keeps the division below from a zero design height.
        if (!f || f->designHeight == 0) return 0;
        const float scale = size * 4.0f / float(f->designHeight);
        const Glyph* g = f->Find(code);
        // Rounds by adding a half and truncating. With size 16 and design height 128 the scale is
        // 0.5, so a glyph with x 1 and width 20 advances (1 + 2 + 20) * 0.5 + 0.5 = 12. A code
        // without a glyph advances twice the size, here 32.
        return g ? int32_t((g->x + 2 + g->width) * scale + 0.5f) : int32_t(size * 2.0f);
    };
    p.createText = [](void* c) -> void* {
        return static_cast<void*>(Make<TextObject>(uintptr_t(M(c)->context), &RS(c)));
    };
    p.addTextRun = [](void*, void* text, void* font, float size, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                      uint32_t capacity) -> void* {
        // This array ends with the callback, so AddTextRun has to take the colour during the call
        // and not keep the pointer.
        const uint8_t rgba[4] = {r, g, b, a};
        return Safely(static_cast<void*>(nullptr), [&]() -> void* {
            return AddTextRun(static_cast<TextObject*>(text), static_cast<Font*>(font), size, rgba, capacity);
        });
    };
    p.addGlyph = [](void* run, uint16_t code, float x, float y) {
        Safely([&] { AddGlyph(static_cast<TextRun*>(run), code, x, y); });
    };
    p.buildText = [](void* run, float l, float r, int clip) {
        Safely([&] { BuildText(static_cast<TextRun*>(run), l, r, clip != 0); });
    };
    p.drawText = [](void* c, void* text) { DrawText(RS(c), static_cast<TextObject*>(text)); };
    p.releaseText = [](void*, void* text) { Destroy(static_cast<TextObject*>(text)); };
    return p;
}

}  // namespace

void InstallPort() {
    // Static because the core is given its address, which must stay valid after this function
    // returns. It is built once, even when first calls run at the same time, and later calls
    // install the same table again.
    static const SwfPort port = BuildPort();
    SwfCore_SetPort(&port);
}

}  // namespace vesk
