// The flat interface. Each call answers failure for a null handle, while
// the player is being destroyed, or when the core is already inside a call
// for that player (tick and render then answer 1 and 6).

#include <cmath>
#include <cstring>

#include "Player.h"

namespace swfcore {
namespace {

// A copy of the host's table, so the caller's own need not outlive SwfCore_SetPort. Entries may be
// null, and the code here tests each before calling it.
SwfPort g_port{};
// The host context of the player whose call runs on this thread: its
// allocations go to that player's memory.
thread_local void* t_allocContext = nullptr;

// Restoring the saved context rather than null lets scopes nest: when a host callback enters a
// call for a second player, the first player's context is back in force once that call returns.
struct ContextScope {
    void* saved;
    explicit ContextScope(void* context) : saved(t_allocContext) { t_allocContext = context; }
    explicit ContextScope(const SwfPlayer* p) : ContextScope(p ? p->context : t_allocContext) {}
    ~ContextScope() { t_allocContext = saved; }
};

void Unload(SwfPlayer& p);

// A destruction asked for inside the call happens as the call returns.
struct Guard {
    SwfPlayer* p;
    ContextScope scope;
    bool ok;
    // Members initialise in the order p, scope, ok. A refused call leaves insideCall, budget and
    // scriptStopped untouched, so a nested attempt from a host callback cannot refill the action
    // budget of the call already running.
    explicit Guard(SwfPlayer* player) : p(player), scope(player), ok(player && !player->destroyPending && player->insideCall == 0) {
        if (ok) {
            ++p->insideCall;
            p->budget = SwfActionBudget;
            p->scriptStopped = false;
        }
    }
    ~Guard() {
        // A guard that was refused did not raise the count, so it must not lower it. The scope
        // member is destroyed after this body, so Unload still runs in the player's context, and
        // restoring the context afterwards reads nothing from the deleted player.
        if (!ok || --p->insideCall > 0 || !p->destroyPending) return;
        Unload(*p);
        Delete(p);
    }
};

// Maps display pixels onto the movie's frame rectangle in twips, 20 to a pixel. With a frame from
// 0 to 6400 shown 640 wide, x = 10 gives 10 * 6400 / 640 = 100 twips; with no display size set it
// gives 10 * 20 = 200.
void ToTwips(const SwfPlayer& p, int32_t x, int32_t y, double& tx, double& ty) {
    const double fw = (p.frameRect.xMax - p.frameRect.xMin), fh = (p.frameRect.yMax - p.frameRect.yMin);
    tx = p.frameRect.xMin + (p.displayW ? x * fw / p.displayW : x * 20.0);
    ty = p.frameRect.yMin + (p.displayH ? y * fh / p.displayH : y * 20.0);
}

// A clip handle is an Instance pointer under an opaque type, and a null handle stands for the
// root. The root is itself null until a movie is loaded, so callers still have to test the result.
Instance* AsInstance(SwfPlayer* p, SwfClip* clip) { return clip ? reinterpret_cast<Instance*>(clip) : p->root; }

// Takes the player back to its state without a movie; loading, destroying and a delayed
// destruction all come through here. Root, prototypes and global object are nulled as they go, so
// a second run finds none of them left to free.
void Unload(SwfPlayer& p) {
    EndStreams(p);
    ReleaseArrays(p);
    if (p.root) DestroyInstance(p, p.root);
    p.root = nullptr;
    // Each queued entry holds a reference on its target, which has to be given back before the
    // queue is cleared.
    for (const PendingActions& a : p.pending) Drop(a.target);
    p.pending.clear();
    for (Object** o : {&p.global, &p.clipProto, &p.arrayProto, &p.objectProto}) {
        if (*o) (*o)->members.clear();  // cycles through the prototypes end here
        Drop(*o);
        *o = nullptr;
    }
    // The movie goes after the instance tree, because instances refer to their definitions through
    // def.
    FreeMovie(p);
    p.loaded = false;
}

}  // namespace

const SwfPort& Port() { return g_port; }
void* Allocate(size_t size) {
    // An empty request asks for one byte, so the result does not depend on how the host's alloc
    // treats a size of 0.
    return g_port.alloc ? g_port.alloc(t_allocContext, uint32_t(size ? size : 1)) : nullptr;
}
void Release(void* block) {
    if (block && g_port.free) g_port.free(block);
}

}  // namespace swfcore

using namespace swfcore;

// Null empties the table. Blocks are freed through the table installed at that moment, so change
// it only when no player still holds memory from the previous one.
void SwfCore_SetPort(const SwfPort* port) { g_port = port ? *port : SwfPort{}; }
const SwfPort* SwfCore_GetPort(void) { return &g_port; }

SwfPlayer* SwfCore_Create(void* context, void* cookie, uint32_t flags) {
    if (!g_port.alloc || !g_port.free) return nullptr;
    try {
        // The scope is opened from the bare context because the player itself is the first block
        // to come from it.
        ContextScope scope(context);
        SwfPlayer* p = New<SwfPlayer>();
        p->context = context;
        p->cookie = cookie;
        p->flags = flags;
        return p;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void SwfCore_Destroy(SwfPlayer* p) {
    if (!p) return;
    // Inside a call the player is still in use further up the stack, so it is only marked. From
    // then on guarded calls are refused, and the outermost Guard frees it on the way out; the
    // handle must not be used after that call returns.
    if (p->insideCall) {
        p->destroyPending = true;
        return;
    }
    ContextScope scope(p);
    Unload(*p);
    Delete(p);
}

int SwfCore_Load(SwfPlayer* p, const char* baseUrl, const uint8_t* bytes, uint32_t length, uint32_t) {
    Guard g(p);
    if (!g.ok) return 0;
    try {
        // The old movie goes before the new bytes are read, so a refused load leaves the player
        // empty rather than on its former movie.
        Unload(*p);
        p->url = baseUrl ? baseUrl : "";
        if (!ReadMovie(*p, bytes, length)) {
            FreeMovie(*p);
            if (g_port.reportError) g_port.reportError(p->cookie, SwfErrorBadMovie);
            return 0;
        }
        SetupGlobals(*p);
        p->root = NewInstance(*p, &p->rootDef, 0, nullptr);
        // Set only after SetupGlobals: until then SwfCore_NewObject answers null, even to a host
        // called back from the set-up. AddNative does not look at this flag, so host classes can
        // be added that early.
        p->loaded = true;
        // Makes the next tick take its own time as the starting point, so the time between loading
        // and that tick moves no frames.
        p->clockStarted = false;
        EnterFrame(*p, p->root, 0, true);
        return 1;
    } catch (const std::bad_alloc&) {
        Unload(*p);
        if (g_port.reportError) g_port.reportError(p->cookie, SwfErrorBadMovie);
        return 0;
    }
}

int SwfCore_FrameSize(SwfPlayer* p, uint16_t* w, uint16_t* h) {
    if (!p || !p->loaded) return 0;
    // Twips become whole pixels and the fraction is dropped: a width of 6410 twips gives 320.
    if (w) *w = uint16_t((p->frameRect.xMax - p->frameRect.xMin) / 20);
    if (h) *h = uint16_t((p->frameRect.yMax - p->frameRect.yMin) / 20);
    return 1;
}

int SwfCore_SetDisplaySize(SwfPlayer* p, uint32_t width, uint32_t height, uint32_t) {
    // A refused size leaves the former one in place. ToTwips divides by these fields and reads 0
    // as not set.
    if (!p || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return 0;
    p->displayW = width;
    p->displayH = height;
    return 1;
}

void SwfCore_SetQuality(SwfPlayer*, int32_t) {}

int SwfCore_SetRunFlag(SwfPlayer* p, int run) {
    if (!p) return 0;
    // Read by the tick: with the flag off no frame advances, but queued actions and text variables
    // are still handled.
    p->runFlag = run != 0;
    return 1;
}

int32_t SwfCore_Tick(SwfPlayer* p, int, int32_t steps) {
    // Null is answered before the guard, which would otherwise make it look like a re-entered
    // call.
    if (!p) return SwfStateGone;
    Guard g(p);
    if (!g.ok) return SwfStateReentered;
    if (!p->loaded) return SwfStateRunning;
    try {
        ApplyPendingLoads(*p);
        const uint64_t now = g_port.elapsedMs ? g_port.elapsedMs(p->cookie) : 0;
        if (!p->clockStarted) {
            p->lastMs = now;
            p->clockStarted = true;
        }
        if (now > p->lastMs && p->runFlag) {
            // Elapsed time is kept as a fraction of frames so that none is lost between ticks. At
            // a rate of 12, 100 ms adds 1.2: one frame advances and 0.2 is carried over, and the
            // next 100 ms brings the debt to 1.4.
            p->frameDebt += double(now - p->lastMs) * p->rate / 1000.0;
            p->lastMs = now;
            uint32_t frames = 0;
            const uint32_t cap = uint32_t(steps > 0 ? steps : 1);
            // At most steps frames run in one tick, and at least one is allowed when steps is 0 or
            // negative. After a pause of 1000 ms at a rate of 12 with 5 steps, 5 frames run and
            // the remaining debt of 7 is cut to 1 below.
            while (p->frameDebt >= 1.0 && frames < cap) {
                p->frameDebt -= 1.0;
                ++frames;
                AdvanceClips(*p, p->root);
                // The actions queued by a frame run before the next one advances, so a script that
                // stops or moves a clip takes effect in time for the following round.
                RunPending(*p);
            }
            if (p->frameDebt > 1.0) p->frameDebt = 1.0;  // a slow host does not owe frames for ever
        }
        // Also needed when no frame was due: SwfCore_Key only queues its actions and leaves them
        // for a later call such as this one.
        RunPending(*p);
        SyncTextVariables(*p, p->root);
    } catch (const std::bad_alloc&) {
        if (g_port.reportError) g_port.reportError(p->cookie, SwfErrorNotReady);
    }
    return SwfStateRunning;
}

int32_t SwfCore_Render(SwfPlayer* p, int32_t) {
    if (!p) return SwfStateGone;
    Guard g(p);
    if (!g.ok) return SwfStateReentered;
    try {
        Draw(*p);
    } catch (const std::bad_alloc&) {
    }
    return SwfStateRunning;
}

void SwfCore_Play(SwfPlayer* p) {
    // No guard is taken, so the host may call this from inside one of its callbacks. Only the
    // root's flag changes; nested clips keep their own.
    if (p && p->root) p->root->playing = true;
}

void SwfCore_Stop(SwfPlayer* p) {
    if (p && p->root) p->root->playing = false;
}

int SwfCore_InsideCall(SwfPlayer* p) { return p && p->insideCall > 0; }

int SwfCore_Key(SwfPlayer* p, const SwfKeyRecord* key, int32_t kind) {
    Guard g(p);
    if (!g.ok || !key || !p->root || (kind != 16 && kind != 17)) return 0;
    // Button actions are looked up for a press, and only while the pointer is over no button. A
    // release is accepted and does nothing.
    if (kind == 16 && p->hover == nullptr) {
        // Key conditions of the buttons on the stage (bits 9 to 15: the key code).
        Vec<Instance*> todo{p->root};
        // Walks the tree with its own stack instead of recursion, so deep nesting costs no call
        // stack. Only sprites are entered; buttons are checked where they are found.
        while (!todo.empty()) {
            Instance* at = todo.back();
            todo.pop_back();
            for (auto& [d, c] : at->children) {
                if (c->def->kind == Kind::Sprite) todo.push_back(c);
                if (c->def->kind != Kind::Button) continue;
                // Shifting out the low 9 bits leaves the key code: conditions of 0x8200 give 65,
                // which matches a record whose key is 65.
                for (const ButtonAction& a : c->def->buttonActions)
                    if ((a.conditions >> 9) == key->key) {
                        Object* target = ClipObject(*p, at);
                        // The target is the clip that holds the button, not the button. The queue
                        // entry needs its own reference, since the clip may go before the actions
                        // run; Unload drops the reference of entries still waiting.
                        Retain(target);
                        p->pending.push_back({target, a.offset, a.length});
                    }
            }
        }
    }
    return 1;
}

// Keeps two pointers between calls: hover, the button last found under the pointer, and pressed,
// the one that took the last press. The buttonState values are 0 for up, 1 for over and 2 for
// down.
int SwfCore_Mouse(SwfPlayer* p, int32_t, int32_t button, int32_t x, int32_t y, int32_t kind, int32_t) {
    Guard g(p);
    if (!g.ok || !p->root || kind < 32 || kind > 35) return 0;
    double tx, ty;
    ToTwips(*p, x, y, tx, ty);
    p->mouseX = tx;
    p->mouseY = ty;
    Instance* under = ButtonAt(*p, tx, ty);
    // While a button is pressed, dragging off it neither resets it nor sends it a roll-out, and
    // other buttons get no roll-over. The wheel is handled as a move. Press A and drag to B: A
    // stays down, B stays as it was, and hover becomes B.
    if (kind == 34 || kind == 35) {
        if (under != p->hover) {
            if (p->hover && p->hover != p->pressed) {
                p->hover->buttonState = 0;
                ButtonEvent(*p, p->hover, 0x0002);
            }
            if (under && !p->pressed) {
                under->buttonState = 1;
                ButtonEvent(*p, under, 0x0001);
            }
            p->hover = under;
        }
    } else if (kind == 32 && button == 0) {
        if (under) {
            under->buttonState = 2;
            p->pressed = under;
            ButtonEvent(*p, under, 0x0004);
        }
        p->hover = under;
    } else if (kind == 33 && button == 0) {
        // The press ends before any event is sent. In the drag from A to B, A now goes up with the
        // released-outside event.
        Instance* was = p->pressed;
        p->pressed = nullptr;
        if (was) {
            if (was == under) {
                was->buttonState = 1;
                ButtonEvent(*p, was, 0x0008);
            } else {
                was->buttonState = 0;
                ButtonEvent(*p, was, 0x0010);  // released outside
            }
        }
        p->hover = under;
        // The button the drag ended on shows its over state, but gets no roll-over event for it.
        if (under && under != was) under->buttonState = 1;
    }
    return 1;
}

int SwfCore_CallFunction(SwfPlayer* p, int32_t count, const SwfText* texts) {
    Guard g(p);
    // The first text is the function's name and the rest are its arguments, passed as strings: a
    // count of 3 calls with two arguments.
    if (!g.ok || count < 1 || count > 64 || !texts) return 0;
    try {
        const Str name = FromUtf16(texts[0].text, texts[0].length);
        Vec<Value> args;
        for (int32_t i = 1; i < count; ++i) args.push_back(Value::Text(FromUtf16(texts[i].text, texts[i].length)));
        const bool ran = CallByName(*p, name, args);
        // Actions queued by the function run before the host gets its answer, and text fields are
        // brought up to date with the variables it changed.
        RunPending(*p);
        SyncTextVariables(*p, p->root);
        return ran;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int SwfCore_BackgroundColor(SwfPlayer* p, uint8_t rgb[3]) {
    if (!p || !p->loaded || !rgb) return 0;
    // The colour is packed as 0xRRGGBB: 0x336699 gives the bytes 0x33, 0x66 and 0x99.
    rgb[0] = uint8_t(p->background >> 16);
    rgb[1] = uint8_t(p->background >> 8);
    rgb[2] = uint8_t(p->background);
    return 1;
}

SwfClip* SwfCore_FindClip(SwfPlayer* p, const uint16_t* path, int32_t length) {
    if (!p || !p->root || !path) return nullptr;
    // The path is resolved from the root. No reference is taken here, so the handle is good only
    // while the clip exists.
    return reinterpret_cast<SwfClip*>(ResolvePath(*p, p->root, FromUtf16(path, length)));
}

int32_t SwfCore_GetVariableText(SwfPlayer* p, SwfClip* clip, const uint16_t* name, SwfTextReceiver receiver, void* user) {
    if (!p || !p->root || !name) return 1;
    Instance* in = AsInstance(p, clip);
    const Value v = GetVar(*p, ClipObject(*p, in), FromUtf16(name, -1));
    if (v.type == Value::Undefined) return 3;
    if (v.type == Value::Null) return 4;
    // Nothing is converted: a variable holding a number answers 2 here, and one holding digits as
    // text answers 2 in the number variant.
    if (v.type != Value::String) return 2;
    const Vec<uint16_t> w = ToUtf16(v.s);
    // The last unit is left out of the length, so 4 units are announced as 3. The buffer ends with
    // this call, so a receiver that wants the text must copy it.
    if (receiver) receiver(user, w.data(), int32_t(w.size() - 1));
    return 0;
}

int32_t SwfCore_GetVariableNumber(SwfPlayer* p, SwfClip* clip, const uint16_t* name, double* out) {
    if (!p || !p->root || !name) return 1;
    Instance* in = AsInstance(p, clip);
    const Value v = GetVar(*p, ClipObject(*p, in), FromUtf16(name, -1));
    if (v.type == Value::Undefined) return 3;
    if (v.type == Value::Null) return 4;
    if (v.type != Value::Number) return 2;
    if (out) *out = v.n;
    return 0;
}

namespace {
// Common end of the three setters. Being guarded, it answers 0 when the host calls from inside
// another call for the same player. The sync that follows lets text fields bound to the variable
// show the new value without waiting for a tick.
int SetVariable(SwfPlayer* p, SwfClip* clip, const uint16_t* name, const Value& v) {
    Guard g(p);
    if (!g.ok || !p->root || !name) return 0;
    SetVar(*p, ClipObject(*p, AsInstance(p, clip)), FromUtf16(name, -1), v);
    SyncTextVariables(*p, p->root);
    return 1;
}
}  // namespace

int SwfCore_SetVariableText(SwfPlayer* p, const uint16_t* name, const uint16_t* value, int32_t, SwfClip* clip) {
    return SetVariable(p, clip, name, Value::Text(FromUtf16(value, -1)));
}
int SwfCore_SetVariableNumber(SwfPlayer* p, const uint16_t* name, double value, int32_t, SwfClip* clip) {
    return SetVariable(p, clip, name, Value::Num(value));
}
int SwfCore_SetVariableBool(SwfPlayer* p, const uint16_t* name, int value, int32_t, SwfClip* clip) {
    return SetVariable(p, clip, name, Value::Boolean(value != 0));
}

int SwfCore_IsHtmlField(SwfPlayer* p, SwfClip* clip) {
    Instance* in = p ? AsInstance(p, clip) : nullptr;
    return in && in->def && in->def->kind == Kind::Text && in->def->text.html;
}

int SwfCore_SetTextField(SwfPlayer* p, SwfClip* clip, const char*, const uint16_t* text) {
    Guard g(p);
    // A refused call and a null text both answer 2, which keeps them apart from 1, a clip that is
    // no text field.
    if (!g.ok) return 2;
    Instance* in = AsInstance(p, clip);
    if (!in || !in->def || in->def->kind != Kind::Text) return 1;
    if (!text) return 2;
    SetFieldText(*p, in, FromUtf16(text, -1));
    // The bound variable belongs to the parent clip and has to follow the field, or a later sync
    // would find the old text there. It takes in->text, what SetFieldText left in the field,
    // rather than the argument.
    if (!in->def->text.variable.empty() && in->parent)
        SetVar(*p, ClipObject(*p, in->parent), in->def->text.variable, Value::Text(in->text));
    return 0;
}

int SwfCore_SetPropertyNames(SwfPlayer* p, const char* const* names, int32_t count) {
    if (!p) return 0;
    // Only the memory context is set, without a guard: the host calls this from setupGlobals,
    // while the load is still running, and a guard would refuse it.
    ContextScope scope(p);
    try {
        return SetPropertyNames(*p, names, count) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int SwfCore_SetClipProperty(SwfPlayer* p, SwfClip* clip, int32_t index, double value) {
    // A null clip is refused here and in the text variant, whereas reading a property takes null
    // for the root.
    if (!p || !clip) return 0;
    ContextScope scope(p);
    try {
        return SetClipProperty(*p, AsInstance(p, clip), index, Value::Num(value)) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int SwfCore_SetClipPropertyText(SwfPlayer* p, SwfClip* clip, int32_t index, const uint16_t* text) {
    if (!p || !clip || !text) return 0;
    ContextScope scope(p);
    try {
        return SetClipProperty(*p, AsInstance(p, clip), index, Value::Text(FromUtf16(text, -1))) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int SwfCore_GetClipProperty(SwfPlayer* p, SwfClip* clip, int32_t index, double* value) {
    if (!p || !p->root) return 0;
    ContextScope scope(p);
    try {
        Value v;
        if (!GetClipProperty(*p, AsInstance(p, clip), index, v)) return 0;
        // Properties that hold text also come back as a number, by the script's own conversion.
        if (value) *value = ToNumber(v);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int SwfCore_GotoFrame(SwfPlayer* p, SwfClip* clip, int32_t frame, int play) {
    Guard g(p);
    Instance* in = g.ok ? AsInstance(p, clip) : nullptr;
    // Negative frames are refused before the cast, which would turn -1 into 4294967295. Clips
    // without a timeline, such as text fields, are refused as well.
    if (!in || !TimelineOf(*p, in) || frame < 0) return 0;
    GotoFrame(*p, in, uint32_t(frame));
    // Set after the jump but before the queued actions run, so a script run by RunPending can
    // still overrule the host's choice of playing or stopping.
    in->playing = play != 0;
    RunPending(*p);
    return 1;
}

int SwfCore_GotoLabel(SwfPlayer* p, SwfClip* clip, const char* label, int play) {
    Guard g(p);
    Instance* in = g.ok ? AsInstance(p, clip) : nullptr;
    const Timeline* tl = in ? TimelineOf(*p, in) : nullptr;
    if (!tl || !label) return 0;
    auto it = tl->labels.find(Str(label));
    // An unknown label leaves the clip where it is, with its playing state unchanged.
    if (it == tl->labels.end()) return 0;
    GotoFrame(*p, in, it->second);
    in->playing = play != 0;
    RunPending(*p);
    return 1;
}

int32_t SwfCore_CurrentFrame(SwfPlayer* p, SwfClip* clip) {
    Instance* in = p ? AsInstance(p, clip) : nullptr;
    return in && TimelineOf(*p, in) ? int32_t(in->frame) : -1;
}

// ---- values and objects for the host ----

namespace {
// The host's value and object handles are the core's own pointers under opaque types, so these
// casts are the whole conversion.
Value* V(SwfValue* v) { return reinterpret_cast<Value*>(v); }
const Value* V(const SwfValue* v) { return reinterpret_cast<const Value*>(v); }
Object* O(SwfObject* o) { return reinterpret_cast<Object*>(o); }

// Host calls on values may come from inside a call of the player's (a
// host method), so they take no guard: only the player's memory.
template <typename F>
int OnValue(SwfPlayer* p, SwfValue* v, F&& f) {
    if (!p || !v) return 0;
    ContextScope scope(p);
    try {
        f(*V(v));
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
}  // namespace

SwfValue* SwfCore_NewValue(SwfPlayer* p, const SwfValue* copyOf) {
    if (!p) return nullptr;
    // The value comes from the player's memory and belongs to the host until SwfCore_ReleaseValue.
    ContextScope scope(p);
    try {
        Value* v = New<Value>();
        if (copyOf) *v = *V(copyOf);
        return reinterpret_cast<SwfValue*>(v);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void SwfCore_ReleaseValue(SwfPlayer* p, SwfValue* v) {
    if (!v) return;
    // A null player is accepted: the scope then keeps the context already in force.
    ContextScope scope(p);
    Delete(V(v));
}

int32_t SwfCore_ValueKind(const SwfValue* sv) {
    if (!sv) return -1;
    const Value& v = *V(sv);
    switch (v.type) {
        case Value::Undefined: return 0;
        case Value::Number: return 1;
        case Value::Bool: return 2;
        case Value::String: return 3;
        // Arrays are objects marked by isArray, so they are told apart here and not by type.
        // Script null falls through to -1.
        case Value::Obj: return v.o && v.o->isArray ? 5 : 4;
        default: return -1;
    }
}

int SwfCore_ValueNumber(const SwfValue* v, double* out) {
    if (!v || V(v)->type != Value::Number) return 0;
    if (out) *out = V(v)->n;
    return 1;
}

int SwfCore_ValueText(SwfPlayer* p, const SwfValue* v, SwfTextReceiver receiver, void* user) {
    if (!p || !v || !receiver) return 0;
    ContextScope scope(p);
    try {
        // Unlike SwfCore_GetVariableText this converts values of other kinds to text, and the
        // receiver's own answer becomes the result.
        const Vec<uint16_t> t = ToUtf16(ToString(*p, *V(v)));
        return receiver(user, t.data(), int32_t(t.size() - 1));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int SwfCore_SetValueNumber(SwfPlayer* p, SwfValue* v, double n) {
    return OnValue(p, v, [&](Value& x) { x = Value::Num(n); });
}
int SwfCore_SetValueBool(SwfPlayer* p, SwfValue* v, int b) {
    return OnValue(p, v, [&](Value& x) { x = Value::Boolean(b != 0); });
}
int SwfCore_SetValueText(SwfPlayer* p, SwfValue* v, const uint16_t* text, int32_t length) {
    return OnValue(p, v, [&](Value& x) { x = Value::Text(FromUtf16(text, length)); });
}
int SwfCore_SetValueObject(SwfPlayer* p, SwfValue* v, SwfObject* o) {
    return OnValue(p, v, [&](Value& x) { x = o ? Value::Of(O(o)) : Value{}; });
}

SwfObject* SwfCore_ValueObject(const SwfValue* v) {
    if (!v || V(v)->type != Value::Obj || !V(v)->o) return nullptr;
    // The reference is for the host, so the object survives the release of the value. It has to be
    // given back with SwfCore_ReleaseObject.
    Retain(V(v)->o);
    return reinterpret_cast<SwfObject*>(V(v)->o);
}

SwfObject* SwfCore_NewObject(SwfPlayer* p, int array) {
    // The prototypes exist only while a movie is set up, and Unload nulls them, so no object is
    // made without one.
    if (!p || !p->loaded) return nullptr;
    ContextScope scope(p);
    try {
        Object* o = NewObject(array ? p->arrayProto : p->objectProto);
        o->isArray = array != 0;
        // This reference is the host's and keeps the object alive until SwfCore_ReleaseObject.
        Retain(o);
        return reinterpret_cast<SwfObject*>(o);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void SwfCore_RetainObject(SwfObject* o) { Retain(O(o)); }

void SwfCore_ReleaseObject(SwfPlayer* p, SwfObject* o) {
    ContextScope scope(p);
    Drop(O(o));
}

int SwfCore_SetMember(SwfPlayer* p, SwfObject* o, const char* name, const SwfValue* v) {
    if (!p || !o || !name || !v) return 0;
    ContextScope scope(p);
    try {
        // A member of the same name is replaced. The value is copied, so the host still has to
        // release its own.
        O(o)->members[Str(name)] = *V(v);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

namespace {
// Adds a function object under the name, replacing any member already there. The kind tells a
// class from a method, and hostIndex keeps the host's number for it. No guard is taken, because
// hosts add classes and methods from inside callbacks. An empty name is refused.
int AddNative(SwfPlayer* p, SwfObject* o, const char* name, Native kind, int32_t index) {
    if (!p || !o || !name || !*name) return 0;
    ContextScope scope(p);
    try {
        Object* fn = NewNative(kind);
        fn->hostIndex = index;
        O(o)->members[Str(name)] = Value::Of(fn);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
}  // namespace

int SwfCore_AddHostClass(SwfPlayer* p, SwfObject* package, const char* name, int32_t classIndex) {
    return AddNative(p, package, name, Native::HostClass, classIndex);
}
int SwfCore_AddHostMethod(SwfPlayer* p, SwfObject* o, const char* name, int32_t method) {
    return AddNative(p, o, name, Native::HostMethod, method);
}
