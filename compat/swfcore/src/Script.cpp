// ActionScript 2: a stack machine over the movie's action bytes, with an
// instruction budget, a stack limit and a call-depth limit. A script that
// breaks one is stopped and reported.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Player.h"

namespace swfcore {

// ---- values ----
Value::Value(const Value& v) : type(v.type), b(v.b), n(v.n), s(v.s), o(v.o) { Retain(o); }
// Assignment takes over the whole value and moves one reference from the old object to the new
// one. Every field is copied whatever the type, so a value that changes from Obj to Number also
// lets go of its object.
Value& Value::operator=(const Value& v) {
    // Without this return, assigning a value to itself would retain and drop the same object for
    // nothing.
    if (this == &v) return *this;
    // The incoming object gets its reference before the old one loses its own. When both sides
    // name the same object, its count goes up first and cannot touch zero between the two calls.
    Retain(v.o);
    Drop(o);
    type = v.type;
    b = v.b;
    n = v.n;
    s = v.s;
    o = v.o;
    return *this;
}
// A value owns one reference to its object, taken in the copy constructor, in assignment or in Of,
// and gives it back here. Non-object values hold a null o, which Drop ignores.
Value::~Value() { Drop(o); }
Value Value::Num(double v) {
    Value r;
    r.type = Number;
    r.n = v;
    return r;
}
Value Value::Text(const Str& v) {
    Value r;
    r.type = String;
    r.s = v;
    return r;
}
Value Value::Boolean(bool v) {
    Value r;
    r.type = Bool;
    r.b = v;
    return r;
}
// Wraps a raw object in a counted value. A null object gives undefined rather than an Obj value
// with no object, so code that has checked the type for Obj can use o directly.
Value Value::Of(Object* o) {
    Value r;
    if (!o) return r;
    r.type = Obj;
    r.o = o;
    Retain(o);
    return r;
}

void Retain(Object* o) {
    if (o) ++o->refs;
}
// A Tween object made with stop-on-destroy takes its tween and its clip's
// attachment with it; any other leaves the tween running.
void FinaliseTween(TweenData* t) {
    // The cookie and both names were stored in the TweenData by StartTween, because an object
    // being dropped has no way back to its player. With stopOnDestroy false, the host is told
    // nothing and the record alone is freed.
    if (t->stopOnDestroy) {
        const Vec<uint16_t> id = ToUtf16(t->id), property = ToUtf16(t->property);
        if (Port().detachClip) Port().detachClip(t->cookie, id.data(), 0);
        if (Port().stopTween) Port().stopTween(t->cookie, id.data(), property.data());
    }
    Delete(t);
}

// Gives back one reference and destroys the object at the last one. A count of 2 goes to 1 and
// returns; a count of 1 goes to 0 and carries on to the clean-up.
void Drop(Object* o) {
    if (!o || --o->refs > 0) return;
    // The prototype and the scope are plain pointers with a reference each, which Delete does not
    // give back. They are read now, since o is gone by the time they are dropped, and dropping
    // them may destroy further objects in turn.
    Object* proto = o->proto;
    Object* scope = o->scope;
    // Host-side clean-up comes before Delete because it needs fields of the object: the tween
    // record, the host pointer and the cookie it was made under.
    if (o->tween) FinaliseTween(o->tween);
    if (o->host && Port().releaseHostObject) Port().releaseHostObject(o->hostCookie, o->host);
    Delete(o);
    Drop(proto);
    Drop(scope);
}

// Takes a reference on the prototype but none for the caller. The result must go straight into a
// Value::Of, a Retain or a field that is later dropped, otherwise nothing will free it.
Object* NewObject(Object* proto) {
    Object* o = New<Object>();
    o->proto = proto;
    Retain(proto);
    return o;
}

// Makes a callable object without code of its own; Invoke picks its behaviour by the native tag.
// It has no prototype, so lookups on it end at its own members.
Object* NewNative(Native n) {
    Object* o = NewObject(nullptr);
    o->isFunction = true;
    o->native = n;
    return o;
}

namespace {

// Prints whole numbers below 1e15 without a fraction or exponent and the rest with 15 significant
// digits. That rounding hides binary noise: 0.1 + 0.2 comes out as 0.3.
Str NumberText(double v) {
    // NaN and the infinities are answered first, because the spelling printf gives them is not the
    // one scripts expect.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[40];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

}  // namespace

// Conversion for arithmetic, comparison and property values. Undefined and objects give NaN, null
// gives 0 and a Bool gives 1 or 0.
double ToNumber(const Value& v) {
    switch (v.type) {
        case Value::Number: return v.n;
        case Value::Bool: return v.b ? 1 : 0;
        case Value::String: {
            // strtod reads an empty string as 0 and leaves end on the terminator, which would pass
            // the test below. The check makes it NaN instead.
            if (v.s.empty()) return NAN;
            char* end = nullptr;
            const double d = std::strtod(v.s.c_str(), &end);
            // The whole string has to be a number: "12" gives 12, while "12px" stops at the p and
            // gives NaN.
            return end && *end == 0 ? d : NAN;
        }
        case Value::Null: return 0;
        default: return NAN;
    }
}

Str ToString(const SwfPlayer& p, const Value& v) {
    switch (v.type) {
        // Movies before version 7 turn undefined into an empty string, later ones into the word.
        // The same script can therefore build different texts depending on p.version.
        case Value::Undefined: return p.version >= 7 ? "undefined" : "";
        case Value::Null: return "null";
        case Value::Bool: return v.b ? "true" : "false";
        case Value::Number: return NumberText(v.n);
        case Value::String: return v.s;
        case Value::Obj:
            // An object that stands for a text field converts to the text it shows; this comes
            // before the array and function cases.
            if (v.o->clip && v.o->clip->def && v.o->clip->def->kind == Kind::Text) return v.o->clip->text;
            if (v.o->isArray) {
                Str s;
                // Elements are converted one by one and joined with commas, nested arrays
                // included: [1, [2, 3]] gives "1,2,3".
                for (size_t i = 0; i < v.o->elements.size(); ++i) {
                    if (i) s += ",";
                    s += ToString(p, v.o->elements[i]);
                }
                return s;
            }
            // Natives answer their own texts; script-defined toString methods
            // are not run by conversions.
            {
                // Looks at the object's own members, not the prototype chain. StartTween puts this
                // native on each tween it manages to start, so one that had wrong arguments
                // answers as a plain object.
                auto it = v.o->members.find("toString");
                if (it != v.o->members.end() && it->second.type == Value::Obj &&
                    it->second.o->native == Native::TweenToString)
                    return "[object VeskTween]";
            }
            return v.o->isFunction ? "[type Function]" : "[object Object]";
    }
    return "";
}

namespace {

// Truth for conditions and the logical actions. Text is true when it is not empty, so "0" and
// "false" both count as true; NaN, null and undefined are false.
bool ToBool(const Value& v) {
    switch (v.type) {
        case Value::Bool: return v.b;
        case Value::Number: return v.n != 0 && !std::isnan(v.n);
        case Value::String: return !v.s.empty();
        case Value::Obj: return true;
        default: return false;
    }
}

// Clip properties by what they do; the player's list gives their indices.
enum Prop : uint8_t {
    // The order is a contract: the values index kKnownProperties, and the leading ones double as
    // the property numbers used when the host has set no list. A new entry goes before PropNone,
    // with its pair at the same place in the table.
    PropX, PropY, PropXScale, PropYScale, PropCurrentFrame, PropTotalFrames, PropAlpha, PropVisible, PropWidth,
    PropHeight, PropRotation, PropTarget, PropFramesLoaded, PropName, PropDropTarget, PropUrl, PropHighQuality,
    PropFocusRect, PropSoundBufTime, PropQuality, PropXMouse, PropYMouse, PropForceFrameRate, PropBlendMode,
    PropVeskDPSId, PropNone,
};

// The host's name of each and the name scripts use.
struct KnownProperty {
    const char* host;
    const char* script;
};
constexpr KnownProperty kKnownProperties[PropNone] = {
    {"x", "_x"}, {"y", "_y"}, {"xscale", "_xscale"}, {"yscale", "_yscale"}, {"currentframe", "_currentframe"},
    {"totalframes", "_totalframes"}, {"alpha", "_alpha"}, {"visible", "_visible"}, {"width", "_width"},
    {"height", "_height"}, {"rotation", "_rotation"}, {"target", "_target"}, {"framesloaded", "_framesloaded"},
    {"name", "_name"}, {"droptarget", "_droptarget"}, {"url", "_url"}, {"highquality", "_highquality"},
    {"focusrect", "_focusrect"}, {"soundbuftime", "_soundbuftime"}, {"quality", "_quality"},
    {"xmouse", "_xmouse"}, {"ymouse", "_ymouse"}, {"forceframerate", "_forceframerate"},
    {"blendMode", "blendMode"}, {"veskDPSId", "veskDPSId"},
};
// Without the host's list: the first 14 by index, veskDPSId by name.
constexpr uint32_t kBuiltInProperties = 14;

// Turns a script's property number into a Prop. A fraction is cut off, so 2.7 means 2, which is
// _xscale without a host list. A number outside the range gives PropNone, which GetProp and
// SetProp both refuse.
Prop PropertyAt(const SwfPlayer& p, double index) {
    // Written as a negated range test so that NaN is refused too; casting NaN or a negative double
    // to uint32_t would be undefined behaviour.
    if (!(index >= 0 && index < 256)) return PropNone;
    const uint32_t i = uint32_t(index);
    // Once the host has given a list, it replaces the built-in numbering completely. A slot whose
    // name was not recognised holds PropNone and so answers like a missing one.
    if (p.propertiesSet) return i < p.properties.size() ? Prop(p.properties[i]) : PropNone;
    return i < kBuiltInProperties ? Prop(i) : PropNone;
}

// Finds a property by the name scripts use. With a host list, a property that the list leaves out
// is not found even though the table knows it, so Member and SetMember treat the name as an
// ordinary variable.
Prop PropertyNamed(const SwfPlayer& p, const Str& name) {
    if (p.propertiesSet) {
        for (uint8_t prop : p.properties)
            if (prop < PropNone && name == kKnownProperties[prop].script) return Prop(prop);
        return PropNone;
    }
    // The first 14 entries run from _x at index 0 to _name at index 13. The properties after them
    // have no built-in number.
    for (uint32_t i = 0; i < kBuiltInProperties; ++i)
        if (name == kKnownProperties[i].script) return Prop(i);
    return name == kKnownProperties[PropVeskDPSId].script ? PropVeskDPSId : PropNone;
}

bool GetProp(SwfPlayer& p, Instance* in, Prop prop, Value& out);
bool SetProp(SwfPlayer& p, Instance* in, Prop prop, const Value& v);

Value Member(SwfPlayer& p, const Value& on, const Str& name);

// Walks from the object up its prototype chain and answers a copy of the first match. found tells
// a member that holds undefined from one that does not exist.
Value Lookup(Object* o, const Str& name, bool& found) {
    // The depth limit ends the walk if prototypes form a loop; a chain longer than 64 objects is
    // searched no further.
    for (int depth = 0; o && depth < 64; ++depth, o = o->proto) {
        auto it = o->members.find(name);
        if (it != o->members.end()) {
            found = true;
            return it->second;
        }
    }
    found = false;
    return Value{};
}

// Reads a member in a fixed order: array length and elements, the text of a field, clip
// properties, child clips, then own members and prototypes. A clip property therefore hides a
// child or variable of the same name. Reading from undefined, null, a number or a Bool gives
// undefined, not a stop.
Value Member(SwfPlayer& p, const Value& on, const Str& name) {
    if (on.type == Value::String) {
        if (name == "length") return Value::Num(double(on.s.size()));
        return Value{};
    }
    if (on.type != Value::Obj) return Value{};
    Object* o = on.o;
    if (o->isArray) {
        if (name == "length") return Value::Num(double(o->elements.size()));
        char* end = nullptr;
        const long i = std::strtol(name.c_str(), &end, 10);
        // A name that is a whole number is an element index, and one out of range answers
        // undefined without a look at the members. The empty name is excluded because strtol would
        // leave end on its terminator and pass for index 0. Other names, such as "push", go on to
        // the prototype.
        if (end && *end == 0 && !name.empty()) return i >= 0 && size_t(i) < o->elements.size() ? o->elements[size_t(i)] : Value{};
    }
    if (Instance* in = o->clip) {
        if (in->def && in->def->kind == Kind::Text && (name == "text" || name == "htmlText")) return Value::Text(in->text);
        const Prop prop = PropertyNamed(p, name);
        Value v;
        // GetProp can refuse, as for the mouse position in a clip whose matrix has no inverse. The
        // name is then still tried as a child and as a member.
        if (prop != PropNone && GetProp(p, in, prop, v)) return v;
        if (Instance* child = FindChild(in, name)) return Value::Of(ClipObject(p, child));
    }
    bool found = false;
    Value v = Lookup(o, name, found);
    return v;
}

// Writes a member, following the order Member reads in except that children are not considered. A
// target that is not an object is ignored, so a path that led nowhere makes the write a no-op.
void SetMember(SwfPlayer& p, const Value& on, const Str& name, const Value& v) {
    if (on.type != Value::Obj) return;
    Object* o = on.o;
    if (o->isArray) {
        char* end = nullptr;
        const long i = std::strtol(name.c_str(), &end, 10);
        // The upper bound keeps one assignment from growing the list without limit: writing index
        // 9 to an empty array makes ten elements, of which nine are undefined.
        if (end && *end == 0 && !name.empty() && i >= 0 && i < 65536) {
            if (size_t(i) >= o->elements.size()) o->elements.resize(size_t(i) + 1);
            o->elements[size_t(i)] = v;
            return;
        }
    }
    if (Instance* in = o->clip) {
        if (in->def && in->def->kind == Kind::Text && (name == "text" || name == "htmlText")) {
            SetFieldText(p, in, ToString(p, v));
            return;
        }
        // Read-only properties ignore the value.
        const Prop prop = PropertyNamed(p, name);
        if (prop != PropNone) {
            // The outcome is dropped on purpose: a recognised property name must not end up as a
            // variable as well, even when the property refused the value.
            SetProp(p, in, prop, v);
            return;
        }
    }
    o->members[name] = v;
}

// What names mean while a piece of code runs. It holds plain pointers and takes no references, so
// whoever builds a frame must keep the objects alive until the run is over.
struct ScriptFrame {
    Object* target;  // the clip object: `this` and the variables' home
    // Null for frame actions and for GetVar and SetVar, so plain names then go to the target clip.
    Object* locals;  // function locals, or null
    // When null, `this` falls back to the target clip.
    Object* self;
    // Null in the frames that merely resolve a path; push and store check for that before they use
    // a register.
    Vec<Value>* registers;
};

Object* TargetOf(SwfPlayer& p, Object* target) { return target ? target : ClipObject(p, p.root); }

// Resolves one name without separators. The special names come first, so no variable can replace
// them; then come locals, the target clip and the globals.
Value ResolveName(SwfPlayer& p, const ScriptFrame& f, const Str& name) {
    if (name == "this") return Value::Of(f.self ? f.self : TargetOf(p, f.target));
    if (name == "_root" || name == "_level0") return Value::Of(ClipObject(p, p.root));
    if (name == "_global") return Value::Of(p.global);
    if (name == "_parent") {
        Object* t = TargetOf(p, f.target);
        return t->clip && t->clip->parent ? Value::Of(ClipObject(p, t->clip->parent)) : Value{};
    }
    bool found = false;
    if (f.locals) {
        auto it = f.locals->members.find(name);
        // A local that exists wins even when its value is undefined, which is how a missing
        // argument hides a clip variable of the same name.
        if (it != f.locals->members.end()) return it->second;
    }
    Object* t = TargetOf(p, f.target);
    Value v = Member(p, Value::Of(t), name);
    // Unlike for locals, undefined here means "keep looking": a clip variable that holds undefined
    // lets a global of the same name show through.
    if (v.type != Value::Undefined) return v;
    v = Lookup(p.global, name, found);
    return v;
}

// Follows a path whose steps are separated by a dot, a colon or a slash. For "a.b/c" the name a is
// resolved through the frame, then b and c are read as members in turn.
Value GetPath(SwfPlayer& p, const ScriptFrame& f, const Str& path) {
    const size_t dot = path.find_first_of(".:/");
    if (dot == Str::npos) return ResolveName(p, f, path);
    Value at;
    size_t i = 0;
    // A leading slash starts at the root instead of the frame: "/hero/x" reads hero from the root
    // and x from that. The path "/" alone ends before the loop and answers the root.
    if (path[0] == '/') {
        at = Value::Of(ClipObject(p, p.root));
        i = 1;
    } else {
        at = ResolveName(p, f, path.substr(0, dot));
        i = dot + 1;
    }
    // Stops at the first step that is undefined, so a broken path answers undefined without
    // touching the rest.
    while (i < path.size() && at.type != Value::Undefined) {
        size_t j = path.find_first_of(".:/", i);
        if (j == Str::npos) j = path.size();
        at = Member(p, at, path.substr(i, j - i));
        i = j + 1;
    }
    return at;
}

// Splits at the last separator and sets the final name on whatever the front part leads to:
// "a.b.c" looks up "a.b" and sets c there.
void SetPath(SwfPlayer& p, const ScriptFrame& f, const Str& path, const Value& v) {
    const size_t last = path.find_last_of(".:/");
    if (last == Str::npos) {
        // A plain name changes a local when one exists already. Otherwise the write goes to the
        // target clip, so an undeclared variable in a function outlives the call.
        if (f.locals && f.locals->members.count(path)) {
            f.locals->members[path] = v;
            return;
        }
        SetMember(p, Value::Of(TargetOf(p, f.target)), path, v);
        return;
    }
    // A separator at position 0 leaves an empty front part, as in "/x"; the owner is then the
    // root.
    const Value owner = last == 0 ? Value::Of(ClipObject(p, p.root)) : GetPath(p, f, path.substr(0, last));
    SetMember(p, owner, path.substr(last + 1), v);
}

// One run's working state. Each script function call gets a Machine of its own with an empty
// stack, while the instruction budget, the call depth and the stopped flag live in the player and
// are shared by nested calls.
struct Machine {
    SwfPlayer& p;
    Vec<Value> stack;
    bool constructing = false;  // the native runs for `new`, self the new object
    // Stops scripting for the whole player and returns false so that callers can write return
    // Fail(...). The log line is written for the first failure alone, which is why the flag is
    // tested before it is set; the error report goes out on each call.
    bool Fail(const char* why) {
        if (!p.scriptStopped && Port().log) {
            char line[96];
            std::snprintf(line, sizeof line, "swf: script stopped: %s", why);
            Port().log(p.cookie, line);
        }
        p.scriptStopped = true;
        if (Port().reportError) Port().reportError(p.cookie, SwfErrorScript);
        return false;
    }
    // The one place where the stack limit is enforced. On false the value has not been pushed and
    // the player is already marked as stopped.
    bool Push(const Value& v) {
        if (stack.size() >= SwfMaxStack) return Fail("stack limit");
        stack.push_back(v);
        return true;
    }
    Value Pop() {
        // Popping an empty stack gives undefined instead of failing, so a loop over a count taken
        // from the script needs a bound of its own.
        if (stack.empty()) return Value{};
        Value v = stack.back();
        stack.pop_back();
        return v;
    }
    bool Run(uint32_t begin, uint32_t end, ScriptFrame& f, Value* result);
    bool StartTween(Object* self, const Vec<Value>& args);
    bool Invoke(Object* fn, Object* self, Object* target, Vec<Value>& args, Value& result);
};

uint16_t R16(const uint8_t* d) { return uint16_t(d[0] | d[1] << 8); }
uint32_t R32(const uint8_t* d) { return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24; }

// Reads up to the terminating zero and leaves at just behind it. False means the zero did not come
// before end; out then holds what was read and at equals end.
bool ReadStr(const uint8_t* d, uint32_t& at, uint32_t end, Str& out) {
    out.clear();
    while (at < end) {
        const char c = char(d[at++]);
        if (!c) return true;
        out.push_back(c);
    }
    return false;
}

// vesk.utils.Tween (and VeskTween): clip, property, easing, begin, end,
// duration, point1, point2 (finite numbers), stop-on-destroy, completion
// name. Wrong arguments make an object without effect.
bool Machine::StartTween(Object* self, const Vec<Value>& args) {
    // Applies solely to a construction through `new`, and needs both host calls. The refusals in
    // this function return true because bad arguments are no reason to stop the script.
    if (!constructing || !self || args.size() != 10 || !Port().attachClip || !Port().startTween) return true;
    Instance* clip = args[0].type == Value::Obj ? args[0].o->clip : nullptr;
    if (!clip || args[1].type != Value::String || args[2].type != Value::String || args[8].type != Value::Bool ||
        args[9].type != Value::String)
        return true;
    // The five numbers are arguments 3 to 7: begin, end, duration and the two points. Infinite
    // values and NaN are refused here so that the host gets finite ones.
    double n[5];
    for (size_t i = 0; i < 5; ++i) {
        if (args[3 + i].type != Value::Number || !std::isfinite(args[3 + i].n)) return true;
        n[i] = args[3 + i].n;
    }
    // The clip keeps the name it was first attached under.
    static std::atomic<uint32_t> counter{0};
    // A clip that is attached and already has a name keeps it, so several tweens on one clip share
    // an id. The counter is shared by all players in the process and atomic, so names do not clash
    // between players on different threads.
    if (!clip->attached || clip->registeredName.empty()) {
        char name[24];
        std::snprintf(name, sizeof name, "Vesk%u", counter.fetch_add(1));
        clip->registeredName = name;
    }
    TweenData* t = New<TweenData>();
    t->cookie = p.cookie;
    // The id and property are copies, since FinaliseTween may need them long after the arguments
    // are gone.
    t->id = clip->registeredName;
    t->property = args[1].s;
    t->stopOnDestroy = args[8].b;
    self->tween = t;
    const Vec<uint16_t> id = ToUtf16(t->id), property = ToUtf16(args[1].s), easing = ToUtf16(args[2].s),
                        name = ToUtf16(args[9].s);
    clip->attached = true;
    // The clip is attached before the tween starts, because startTween refers to it by nothing but
    // the id registered here.
    Port().attachClip(p.cookie, reinterpret_cast<SwfClip*>(clip), id.data());
    Port().startTween(p.cookie, id.data(), property.data(), easing.data(), n[0], n[1], n[2], n[3], n[4],
                      args[8].b ? 1 : 0, name.data());
    // Set on the object itself, so they come before whatever its prototype offers. ToString
    // recognises the tween by the first of them.
    self->members["toString"] = Value::Of(NewNative(Native::TweenToString));
    self->members["valueOf"] = Value::Of(NewNative(Native::ValueOf));
    return true;
}

// Calls a function object. Natives are carried out inside the switch and return from there;
// Native::None marks a script function and falls out to the code below. False means that fn was
// not callable or that its run failed, and p.scriptStopped tells the two apart.
bool Machine::Invoke(Object* fn, Object* self, Object* target, Vec<Value>& args, Value& result) {
    result = Value{};
    if (!fn || !fn->isFunction) return false;
    switch (fn->native) {
        case Native::None: break;
        case Native::Object: result = Value::Of(NewObject(p.objectProto)); return true;
        case Native::Array: {
            result = Value::Of(NewObject(p.arrayProto));
            Object* a = result.o;
            a->isArray = true;
            // A single number is a length, anything else is the contents: Array(3) has three
            // undefined elements, Array("3") has one and Array(3, 4) has two. A length that is
            // negative, NaN or 65536 and above leaves the array empty.
            if (args.size() == 1 && args[0].type == Value::Number) {
                const double n = args[0].n;
                if (n >= 0 && n < 65536) a->elements.resize(size_t(n));
            } else {
                a->elements.assign(args.begin(), args.end());
            }
            return true;
        }
        case Native::ArrayPush:
            if (self && self->isArray) {
                // Values beyond 65536 elements are left out, and the answer is the length actually
                // reached.
                for (const Value& v : args)
                    if (self->elements.size() < 65536) self->elements.push_back(v);
                result = Value::Num(double(self->elements.size()));
            }
            return true;
        case Native::Goto: case Native::GotoPlay: {
            Instance* clip = self ? self->clip : nullptr;
            if (!clip || args.empty()) return true;
            const Timeline* tl = TimelineOf(p, clip);
            if (!tl) return true;
            uint32_t frame = 0;
            if (args[0].type == Value::String) {
                auto it = tl->labels.find(args[0].s);
                if (it == tl->labels.end()) return true;
                // Label positions are stored counting from 0 and used as they are, unlike the
                // numbers below.
                frame = it->second;
            } else {
                const double n = ToNumber(args[0]);
                // Scripts count frames from 1, GotoFrame from 0: an argument of 3 becomes frame 2.
                // The negated test also turns away NaN, and the cap at 65535 keeps the cast in
                // range.
                if (!(n >= 1)) return true;
                frame = uint32_t(std::fmin(n, 65535.0)) - 1;
            }
            clip->playing = fn->native == Native::GotoPlay;
            GotoFrame(p, clip, frame);
            return true;
        }
        case Native::Play: if (self && self->clip) self->clip->playing = true; return true;
        case Native::Stop: if (self && self->clip) self->clip->playing = false; return true;
        case Native::NextFrame:
            if (self && self->clip) {
                self->clip->playing = false;
                // The step may go past the last frame as far as this code is concerned; the number
                // is handed to GotoFrame as it is.
                GotoFrame(p, self->clip, self->clip->frame + 1);
            }
            return true;
        case Native::Trace:
            if (Port().log && !args.empty()) Port().log(p.cookie, ToString(p, args[0]).c_str());
            return true;
        case Native::StringCtor: result = Value::Text(args.empty() ? Str() : ToString(p, args[0])); return true;
        case Native::ToStr: result = Value::Text(self ? ToString(p, Value::Of(self)) : Str()); return true;
        case Native::Tween: return StartTween(self, args);
        case Native::TweenToString: result = Value::Text("[object VeskTween]"); return true;
        case Native::ValueOf: result = Value::Of(self); return true;
        case Native::HostClass: case Native::HostMethod: {
            // The arguments go over in a list; a class answers the host's
            // object, a method its result value.
            const bool method = fn->native == Native::HostMethod;
            // A method needs an object that already has its host part. A class needs a running
            // `new` and an object without one, so calling a class as a plain function does
            // nothing.
            if (!self || (method ? !self->host : (!constructing || self->host)) || !Port().createArgList ||
                !Port().releaseArgList)
                return true;
            // From here on the list must reach releaseArgList below, so no return may be added in
            // between.
            void* list = Port().createArgList(p.cookie, int32_t(args.size()));
            if (!list) return true;
            for (size_t i = 0; i < args.size() && Port().setArg; ++i)
                Port().setArg(list, int32_t(i), reinterpret_cast<const SwfValue*>(&args[i]));
            if (method) {
                if (Port().callHostMethod) Port().callHostMethod(p.cookie, self->host, fn->hostIndex, list);
                const SwfValue* r = Port().getResult ? Port().getResult(list) : nullptr;
                // The result is copied into result before the list it was obtained from is
                // released.
                if (r) result = *reinterpret_cast<const Value*>(r);
            } else if (Port().createHostObject) {
                void* host = Port().createHostObject(p.cookie, reinterpret_cast<SwfObject*>(self), fn->hostIndex, list);
                if (host) {
                    // Storing the host object hands its release to Drop, which needs the cookie
                    // kept beside it. If the host answers null, the script still gets its object,
                    // just without a host part.
                    self->host = host;
                    self->hostCookie = p.cookie;
                }
            }
            Port().releaseArgList(list);
            return true;
        }
        case Native::LocalizerGetText: {
            // An id (a non-empty string) and up to 64 further strings; any
            // other argument answers undefined.
            if (args.empty() || args[0].type != Value::String || args[0].s.empty() || !Port().localize) return true;
            // Arguments after the first 65 are ignored, and their types are not looked at.
            const size_t count = std::min<size_t>(args.size() - 1, 64);
            Vec<Vec<uint16_t>> texts;
            Vec<const uint16_t*> pointers;
            for (size_t i = 1; i <= count; ++i) {
                if (args[i].type != Value::String) return true;
                texts.push_back(ToUtf16(args[i].s));
            }
            // Pointers are collected once texts has stopped growing, so that no reallocation can
            // leave one of them stale.
            for (const Vec<uint16_t>& t : texts) pointers.push_back(t.data());
            const Vec<uint16_t> id = ToUtf16(args[0].s);
            Str text;
            bool got = false;
            // The callback has no captures, as it must convert to a plain function pointer. Its
            // two results travel through the user pointer instead.
            struct Out {
                Str* text;
                bool* got;
            } out{&text, &got};
            const int ok = Port().localize(p.cookie, id.data(), int32_t(count), pointers.data(),
                                           [](void* user, const uint16_t* t, int32_t length) {
                                               auto* o = static_cast<Out*>(user);
                                               *o->text = FromUtf16(t, length);
                                               *o->got = true;
                                               return 1;
                                           },
                                           &out);
            // Both signs are needed: the host reported success and did deliver a text. An empty
            // text counts as delivered.
            if (ok && got) result = Value::Text(text);
            return true;
        }
    }
    // Checked before anything is allocated for the call. Natives have returned by now, so the
    // depth counts script functions alone.
    if (p.callDepth >= SwfMaxCallDepth) return Fail("call depth");
    // Held as values, so that memory running out in the call takes them
    // back, and the depth with them.
    const Value locals = Value::Of(NewObject(nullptr));
    // Each parameter gets an entry even without an argument, so that assigning to it in the body
    // changes the local and not a clip variable. Extra arguments can be reached through
    // `arguments`.
    for (size_t i = 0; i < fn->params.size(); ++i) locals.o->members[fn->params[i]] = i < args.size() ? args[i] : Value{};
    const Value argv = Value::Of(NewObject(p.arrayProto));
    argv.o->isArray = true;
    argv.o->elements.assign(args.begin(), args.end());
    locals.o->members["arguments"] = argv;
    // Without an explicit target the body runs against the clip the function was defined in,
    // whichever object it was called on; the latter is visible as `this`.
    ScriptFrame f{target ? target : fn->scope, locals.o, self, nullptr};
    Vec<Value> registers(4);
    f.registers = &registers;
    // Counts the depth up now and down when the scope ends, including when an exception passes
    // through. Otherwise each aborted call would use up a level for good.
    struct Depth {
        int32_t& depth;
        explicit Depth(int32_t& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(p.callDepth);
    // The callee starts with an empty stack, so it cannot pop its caller's values, and whatever it
    // leaves behind vanishes with this Machine. Its constructing flag starts out false, so natives
    // it calls do not take themselves for part of the outer `new`.
    Machine inner{p, {}};
    return inner.Run(fn->codeOffset, fn->codeOffset + fn->codeLength, f, &result);
}

// Executes the actions in [begin, end). It returns true at the end of the range, at a zero action
// or at a return, and false once the script is stopped.
bool Machine::Run(uint32_t begin, uint32_t end, ScriptFrame& f, Value* result) {
    const uint8_t* d = p.data.data();
    // The single check of the range against the movie's data. The reads below compare with end or
    // bodyEnd, which lie inside it.
    if (end > p.data.size() || begin > end) return Fail("bad code range");
    uint32_t pc = begin;
    Vec<Str> pool;
    while (pc < end) {
        // Many actions ignore the answer of Push, and a call may stop the script further down. The
        // flag is looked at before each action, so such a stop takes effect here.
        if (p.scriptStopped) return false;
        // Each action costs one unit, in called functions too, so an endless loop ends when the
        // player's budget does.
        if (--p.budget < 0) return Fail("instruction budget");
        const uint8_t op = d[pc++];
        if (op == 0) break;
        uint32_t len = 0;
        // Codes from 0x80 up carry a 16-bit length and that many bytes of data; lower codes are a
        // single byte.
        if (op >= 0x80) {
            if (pc + 2 > end) return Fail("truncated action");
            len = R16(d + pc);
            pc += 2;
            // Compared with what is left instead of adding len to pc, so the sum cannot wrap.
            if (len > end - pc) return Fail("truncated action");
        }
        const uint32_t body = pc, bodyEnd = pc + len;
        // Moved past the data before the action runs. Unknown actions are thereby skipped whole,
        // and branches and function definitions can simply overwrite pc.
        pc = bodyEnd;
        switch (op) {
            case 0x04: case 0x05: {
                Instance* c = TargetOf(p, f.target)->clip;
                if (c) {
                    c->playing = false;
                    // Going back from the first frame stays at 0; the frame number is not allowed
                    // to wrap below it.
                    GotoFrame(p, c, op == 0x04 ? c->frame + 1 : (c->frame ? c->frame - 1 : 0));
                }
                break;
            }
            case 0x06: case 0x07:
                if (Instance* c = TargetOf(p, f.target)->clip) c->playing = op == 0x06;
                break;
            case 0x81: case 0x8C: {
                Instance* c = TargetOf(p, f.target)->clip;
                if (!c) break;
                if (op == 0x81) {
                    if (len < 2) return Fail("bad goto");
                    // The frame in the action's data already counts from 0, so unlike gotoAndStop
                    // nothing is subtracted.
                    GotoFrame(p, c, R16(d + body));
                } else {
                    Str label;
                    uint32_t at = body;
                    ReadStr(d, at, bodyEnd, label);
                    const Timeline* tl = TimelineOf(p, c);
                    if (tl) {
                        auto it = tl->labels.find(label);
                        if (it != tl->labels.end()) GotoFrame(p, c, it->second);
                    }
                }
                c->playing = false;
                break;
            }
            case 0x9F: {  // GotoFrame2
                // The frame is popped before the checks, so the stack stays balanced when the
                // action has no clip to work on.
                const Value frame = Pop();
                Instance* c = TargetOf(p, f.target)->clip;
                if (!c || len < 1) break;
                const bool play = d[body] & 1;
                Vec<Value> args{frame};
                // Reuses the native behind gotoAndPlay and gotoAndStop, so a label or a number
                // counted from 1 is treated as in a method call. The lowest bit of the data picks
                // which of the two.
                const Value fn = Value::Of(NewNative(play ? Native::GotoPlay : Native::Goto));
                Value r;
                Invoke(fn.o, c->object, nullptr, args, r);
                break;
            }
            case 0x88: {
                if (len < 2) return Fail("bad constant pool");
                const uint32_t n = R16(d + body);
                uint32_t at = body + 2;
                // A later pool replaces the earlier one instead of adding to it. Text already
                // pushed from it is a copy and is not affected.
                pool.clear();
                for (uint32_t i = 0; i < n; ++i) {
                    Str s;
                    if (!ReadStr(d, at, bodyEnd, s)) return Fail("bad constant pool");
                    pool.push_back(s);
                }
                break;
            }
            case 0x96: {
                uint32_t at = body;
                // One push action may carry many values, each with a type byte in front. They are
                // pushed in order, so the last one ends up on top.
                while (at < bodyEnd) {
                    const uint8_t type = d[at++];
                    Value v;
                    switch (type) {
                        case 0: {
                            Str s;
                            if (!ReadStr(d, at, bodyEnd, s)) return Fail("bad push");
                            v = Value::Text(s);
                            break;
                        }
                        case 1: {
                            if (at + 4 > bodyEnd) return Fail("bad push");
                            const uint32_t bits = R32(d + at);
                            // The bits go through an integer and memcpy, which avoids both an
                            // unaligned read and aliasing trouble.
                            float x;
                            std::memcpy(&x, &bits, 4);
                            v = Value::Num(x);
                            at += 4;
                            break;
                        }
                        case 2: v.type = Value::Null; break;
                        case 3: break;
                        case 4: {
                            if (at + 1 > bodyEnd) return Fail("bad push");
                            const uint8_t r = d[at++];
                            // A register that does not exist pushes undefined, so the number of
                            // values on the stack stays what the code expects.
                            if (f.registers && r < f.registers->size()) v = (*f.registers)[r];
                            break;
                        }
                        case 5:
                            if (at + 1 > bodyEnd) return Fail("bad push");
                            v = Value::Boolean(d[at++] != 0);
                            break;
                        case 6: {
                            if (at + 8 > bodyEnd) return Fail("bad push");
                            // Doubles are stored with the high word first, each word in
                            // little-endian order. The bytes 00 00 F0 3F 00 00 00 00 give a high
                            // word of 0x3FF00000 and a low word of 0, which is 1.0.
                            const uint64_t bits = uint64_t(R32(d + at)) << 32 | R32(d + at + 4);
                            double x;
                            std::memcpy(&x, &bits, 8);
                            v = Value::Num(x);
                            at += 8;
                            break;
                        }
                        case 7:
                            if (at + 4 > bodyEnd) return Fail("bad push");
                            // The cast to a signed type matters: FF FF FF FF is -1, not
                            // 4294967295.
                            v = Value::Num(double(int32_t(R32(d + at))));
                            at += 4;
                            break;
                        case 8: case 9: {
                            const uint32_t size = type == 8 ? 1 : 2;
                            if (at + size > bodyEnd) return Fail("bad push");
                            const uint32_t i = type == 8 ? d[at] : R16(d + at);
                            at += size;
                            if (i < pool.size()) v = Value::Text(pool[i]);
                            break;
                        }
                        default: return Fail("bad push type");
                    }
                    if (!Push(v)) return false;
                }
                break;
            }
            case 0x17: Pop(); break;
            case 0x4C: {
                // Duplicating on an empty stack pushes undefined. The copy is taken before Push,
                // which may move the stack's storage.
                const Value v = stack.empty() ? Value{} : stack.back();
                if (!Push(v)) return false;
                break;
            }
            case 0x4D: {
                // Swaps the two top values: with 1 below 2, a is 2 and b is 1, and pushing a then
                // b leaves 1 on top.
                const Value a = Pop(), b = Pop();
                if (!Push(a) || !Push(b)) return false;
                break;
            }
            case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x3F: {
                // The right operand was pushed last and comes off first, so 5 then 3 with 0x0B
                // gives 5 - 3 = 2. The same order holds for the other two-operand actions.
                const double b = ToNumber(Pop()), a = ToNumber(Pop());
                double r = 0;
                switch (op) {
                    case 0x0A: r = a + b; break;
                    case 0x0B: r = a - b; break;
                    case 0x0C: r = a * b; break;
                    // Division by zero follows IEEE rules: 1 / 0 gives Infinity and 0 / 0 gives
                    // NaN, and neither stops the script.
                    case 0x0D: r = a / b; break;
                    default: r = std::fmod(a, b); break;
                }
                Push(Value::Num(r));
                break;
            }
            case 0x47: {
                const Value b = Pop(), a = Pop();
                // Joins as text as soon as one side is a string or a clip, and adds otherwise: "1"
                // and 2 give "12", true and 2 give 3.
                if (a.type == Value::String || b.type == Value::String ||
                    (a.type == Value::Obj && a.o->clip) || (b.type == Value::Obj && b.o->clip))
                    Push(Value::Text(ToString(p, a) + ToString(p, b)));
                else
                    Push(Value::Num(ToNumber(a) + ToNumber(b)));
                break;
            }
            case 0x21: {
                const Value b = Pop(), a = Pop();
                Push(Value::Text(ToString(p, a) + ToString(p, b)));
                break;
            }
            case 0x0E: case 0x49: case 0x66: {
                const Value b = Pop(), a = Pop();
                bool eq;
                // Values of one type are compared directly. Objects are equal when they are the
                // same object, whatever they contain; NaN does not equal itself.
                if (a.type == b.type) {
                    switch (a.type) {
                        case Value::Number: eq = a.n == b.n; break;
                        case Value::String: eq = a.s == b.s; break;
                        case Value::Bool: eq = a.b == b.b; break;
                        case Value::Obj: eq = a.o == b.o; break;
                        default: eq = true; break;
                    }
                } else if (op == 0x66) {
                    // The strict form 0x66 ends here for different types, so null and undefined
                    // are equal to the other two actions but not to this one.
                    eq = false;
                } else if ((a.type == Value::Undefined || a.type == Value::Null) &&
                           (b.type == Value::Undefined || b.type == Value::Null)) {
                    eq = true;
                } else if (op == 0x0E || a.type == Value::Number || b.type == Value::Number || a.type == Value::Bool ||
                           b.type == Value::Bool) {
                    // Mixed types meet as numbers: "1" and 1 are equal, while "a" becomes NaN and
                    // equals nothing. Action 0x0E takes this way for any remaining mix, 0x49 when
                    // a number or a Bool is involved.
                    eq = ToNumber(a) == ToNumber(b);
                } else {
                    eq = ToString(p, a) == ToString(p, b);
                }
                Push(Value::Boolean(eq));
                break;
            }
            case 0x0F: case 0x48: case 0x67: {
                const Value b = Pop(), a = Pop();
                bool r;
                // Two strings are compared byte by byte, so "10" is less than "9". With any other
                // mix both sides become numbers, and a NaN on either side makes the answer false.
                if (a.type == Value::String && b.type == Value::String)
                    r = op == 0x67 ? a.s > b.s : a.s < b.s;
                else
                    r = op == 0x67 ? ToNumber(a) > ToNumber(b) : ToNumber(a) < ToNumber(b);
                Push(Value::Boolean(r));
                break;
            }
            case 0x10: case 0x11: {
                // Both operands are taken off the stack before the test, so neither action leaves
                // a value behind when one side already decides the result.
                const bool b = ToBool(Pop()), a = ToBool(Pop());
                Push(Value::Boolean(op == 0x10 ? a && b : a || b));
                break;
            }
            case 0x12: Push(Value::Boolean(!ToBool(Pop()))); break;
            case 0x50: Push(Value::Num(ToNumber(Pop()) + 1)); break;
            case 0x51: Push(Value::Num(ToNumber(Pop()) - 1)); break;
            case 0x4A: Push(Value::Num(ToNumber(Pop()))); break;
            case 0x4B: Push(Value::Text(ToString(p, Pop()))); break;
            case 0x44: {
                const Value v = Pop();
                const char* t = "undefined";
                switch (v.type) {
                    case Value::Null: t = "null"; break;
                    case Value::Bool: t = "boolean"; break;
                    case Value::Number: t = "number"; break;
                    case Value::String: t = "string"; break;
                    case Value::Obj:
                        t = v.o->isFunction ? "function" : v.o->clip ? (v.o->clip->def->kind == Kind::Text ? "object" : "movieclip") : "object";
                        break;
                    default: break;
                }
                Push(Value::Text(t));
                break;
            }
            case 0x14: Push(Value::Num(double(ToString(p, Pop()).size()))); break;
            case 0x26: {
                const Value v = Pop();
                if (Port().log) Port().log(p.cookie, ToString(p, v).c_str());
                break;
            }
            case 0x1C: {
                const Str name = ToString(p, Pop());
                Push(GetPath(p, f, name));
                break;
            }
            case 0x1D: {
                // The value lies on top of the name it is stored under.
                const Value v = Pop();
                SetPath(p, f, ToString(p, Pop()), v);
                break;
            }
            case 0x3C: case 0x41: {
                const Value v = op == 0x3C ? Pop() : Value{};
                const Str name = ToString(p, Pop());
                // In a function the variable is made local without regard to one of the same name
                // on the clip. Outside a function the clip itself holds it.
                if (f.locals)
                    f.locals->members[name] = v;
                else
                    SetMember(p, Value::Of(TargetOf(p, f.target)), name, v);
                break;
            }
            case 0x4E: {
                const Str name = ToString(p, Pop());
                const Value on = Pop();
                Push(Member(p, on, name));
                break;
            }
            case 0x4F: {
                const Value v = Pop();
                const Str name = ToString(p, Pop());
                const Value on = Pop();
                SetMember(p, on, name, v);
                break;
            }
            case 0x22: {
                const double index = ToNumber(Pop());
                const Value target = GetPath(p, f, ToString(p, Pop()));
                Value v;
                // v stays undefined and is still pushed when the path does not lead to a clip or
                // the property cannot be read, so the action yields exactly one value.
                if (target.type == Value::Obj && target.o->clip) GetProp(p, target.o->clip, PropertyAt(p, index), v);
                Push(v);
                break;
            }
            case 0x23: {
                const Value v = Pop();
                const double index = ToNumber(Pop());
                const Value target = GetPath(p, f, ToString(p, Pop()));
                if (target.type == Value::Obj && target.o->clip) SetProp(p, target.o->clip, PropertyAt(p, index), v);
                break;
            }
            case 0x43: {
                const double n = ToNumber(Pop());
                // Pop does not fail on an empty stack, so without this bound a huge count would
                // keep the loop busy without using up the budget. NaN fails the test as well.
                if (!(n >= 0 && n <= double(SwfMaxStack))) return Fail("bad object size");
                const Value o = Value::Of(NewObject(p.objectProto));
                for (uint32_t i = 0; i < uint32_t(n); ++i) {
                    // Each pair has its value above its name. Of two pairs with the same name, the
                    // one deeper in the stack is stored last and stays.
                    const Value v = Pop();
                    o.o->members[ToString(p, Pop())] = v;
                }
                Push(o);
                break;
            }
            case 0x42: {
                const double n = ToNumber(Pop());
                if (!(n >= 0 && n <= double(SwfMaxStack))) return Fail("bad array size");
                const Value o = Value::Of(NewObject(p.arrayProto));
                o.o->isArray = true;
                // The first element is on top: when 3, 2, 1 and the count 3 are pushed in this
                // order, the array is [1, 2, 3].
                for (uint32_t i = 0; i < uint32_t(n); ++i) o.o->elements.push_back(Pop());
                Push(o);
                break;
            }
            // The three calls share the way arguments are taken and differ in where the function
            // comes from: 0x3D and 0x40 look up a name, 0x52 takes a method of an object. Whatever
            // is called, one value is pushed at the end.
            case 0x3D: case 0x52: case 0x40: {
                Str name;
                Value fnValue, self;
                if (op == 0x52) {
                    const Value method = Pop();
                    self = Pop();
                    // A method call without a name calls the object itself as the function.
                    if (method.type == Value::Undefined || (method.type == Value::String && method.s.empty()))
                        fnValue = self;
                    else
                        fnValue = Member(p, self, name = ToString(p, method));
                } else {
                    name = ToString(p, Pop());
                    fnValue = GetPath(p, f, name);
                }
                const double n = ToNumber(Pop());
                if (!(n >= 0 && n <= 256)) return Fail("bad argument count");
                Vec<Value> args;
                // The first argument is on top, so popping puts them into args in the order they
                // were written.
                for (uint32_t i = 0; i < uint32_t(n); ++i) args.push_back(Pop());
                Value r;
                // Calling something that is not a function is no error: the arguments are gone and
                // undefined is pushed.
                if (fnValue.type == Value::Obj && fnValue.o->isFunction) {
                    // The new object is made here for script functions, tweens and host classes.
                    // Other natives, such as Object and Array, build their own result and go
                    // through the plain call below even under `new`.
                    if (op == 0x40 && (fnValue.o->native == Native::None || fnValue.o->native == Native::Tween ||
                                       fnValue.o->native == Native::HostClass)) {
                        const Value made = Value::Of(NewObject(nullptr));
                        // Read from the function at the time of the call, so replacing its
                        // prototype affects objects made later and not earlier ones.
                        Value proto = Member(p, fnValue, "prototype");
                        if (proto.type == Value::Obj) {
                            made.o->proto = proto.o;
                            // proto is set by hand after NewObject, so its reference has to be
                            // taken by hand as well; Drop gives it back with the object.
                            Retain(proto.o);
                        } else if (fnValue.o->native != Native::None) {
                            made.o->proto = p.objectProto;
                            Retain(p.objectProto);
                        }
                        // Tells the native that self is a fresh object it may fill. It is reset
                        // right after the call, so that later plain calls on this Machine are not
                        // mistaken for a construction.
                        constructing = true;
                        const bool ran = Invoke(fnValue.o, made.o, nullptr, args, r);
                        constructing = false;
                        if (!ran && p.scriptStopped) return false;
                        // What a constructor returns is discarded; `new` yields the object made
                        // above.
                        r = made;
                    } else {
                        // A function called by name gets the target clip as `this`, a method the
                        // object it was read from. A method of a string or another plain value is
                        // called with a null self.
                        Object* selfObj = self.type == Value::Obj ? self.o : (op == 0x3D ? TargetOf(p, f.target) : nullptr);
                        if (!Invoke(fnValue.o, selfObj, nullptr, args, r) && p.scriptStopped) return false;
                    }
                }
                if (!Push(r)) return false;
                break;
            }
            case 0x3E: {
                // Frame actions pass no result pointer; for them a return just ends the run.
                if (result) *result = Pop();
                return true;
            }
            case 0x99: case 0x9D: {
                if (len < 2) return Fail("bad branch");
                const int16_t offset = int16_t(R16(d + body));
                // The condition is popped whether the branch is taken or not. Action 0x99 jumps
                // without one and leaves the stack alone.
                if (op == 0x9D && !ToBool(Pop())) break;
                // Offsets count from the end of this action: with bodyEnd at 20 and an offset of
                // -12 the target is 8. The sum is made in 64 bits so that a negative result shows
                // up instead of wrapping.
                const int64_t to = int64_t(bodyEnd) + offset;
                // A target equal to end is allowed and finishes the run. Code cannot jump out of
                // its own range, so a function stays in its body.
                if (to < int64_t(begin) || to > int64_t(end)) return Fail("branch out of the code");
                pc = uint32_t(to);
                break;
            }
            case 0x9B: case 0x8E: {
                uint32_t at = body;
                Str fname;
                if (!ReadStr(d, at, bodyEnd, fname) || at + 2 > bodyEnd) return Fail("bad function");
                const uint32_t nparams = R16(d + at);
                at += 2;
                // Held in a value from the start, so that each failure return below and an
                // allocation that throws free the function object.
                const Value held = Value::Of(NewObject(p.objectProto));
                Object* fn = held.o;
                fn->isFunction = true;
                if (op == 0x8E) {
                    if (at + 3 > bodyEnd) {
                        return Fail("bad function");
                    }
                    at += 3;  // register count and flags: locals stay named
                    for (uint32_t i = 0; i < nparams; ++i) {
                        Str s;
                        if (at + 1 > bodyEnd) break;
                        // In this form each parameter has a register byte in front of its name. It
                        // is skipped, as arguments are stored under their names.
                        ++at;
                        ReadStr(d, at, bodyEnd, s);
                        fn->params.push_back(s);
                    }
                } else {
                    for (uint32_t i = 0; i < nparams; ++i) {
                        Str s;
                        if (!ReadStr(d, at, bodyEnd, s)) break;
                        fn->params.push_back(s);
                    }
                }
                if (at + 2 > bodyEnd) {
                    return Fail("bad function");
                }
                const uint32_t size = R16(d + at);
                // The body follows the action directly and must fit in the code that is running.
                // Comparing with the remainder avoids a sum that could wrap.
                if (size > end - bodyEnd) {
                    return Fail("function body out of the code");
                }
                // Only the position in the movie's data is kept; the code itself is not copied.
                // Invoke runs this same range later.
                fn->codeOffset = bodyEnd;
                fn->codeLength = size;
                // The scope is the clip the definition ran on, not the locals of a surrounding
                // function. The function keeps this object alive until Drop releases it.
                fn->scope = TargetOf(p, f.target);
                Retain(fn->scope);
                // Each function gets its own prototype object, where scripts put the methods that
                // `new` hands to its instances.
                fn->members["prototype"] = Value::Of(NewObject(p.objectProto));
                // Steps over the body, which would otherwise run once right where it is defined.
                pc = bodyEnd + size;
                // A function without a name is an expression and leaves its value on the stack. A
                // named one is stored and pushes nothing.
                if (fname.empty()) {
                    Push(held);
                } else if (f.locals) {
                    f.locals->members[fname] = held;
                } else {
                    SetMember(p, Value::Of(TargetOf(p, f.target)), fname, held);
                }
                break;
            }
            case 0x87: {  // StoreRegister
                if (len < 1) return Fail("bad register");
                // Copies the top of the stack and leaves it in place. A register number beyond the
                // frame's registers is ignored.
                if (f.registers && d[body] < f.registers->size()) (*f.registers)[d[body]] = stack.empty() ? Value{} : stack.back();
                break;
            }
            case 0x83: case 0x9A: {
                Str url, target;
                uint8_t flags = 0;
                if (op == 0x83) {
                    uint32_t at = body;
                    ReadStr(d, at, bodyEnd, url);
                    ReadStr(d, at, bodyEnd, target);
                } else {
                    if (len >= 1) flags = d[body];
                    // The target was pushed after the address and comes off first.
                    target = ToString(p, Pop());
                    url = ToString(p, Pop());
                }
                // The player's own handling gets the first try, and the host is asked just when
                // that declines.
                if (!OpenUrlStream(p, url, target, flags, f.target) && Port().getUrl)
                    Port().getUrl(p.cookie, url.c_str(), target.c_str(), "");
                break;
            }
            default:
                // Anything else (with clauses, try, enumerate, extends ...) is
                // beyond what the game's movies use: skipped.
                break;
        }
    }
    return true;
}

}  // namespace

// Answers the script's name for an entry of the internal blend order. The index is what
// Instance::blend stores, so reordering the names would change the meaning of stored values.
const char* BlendName(uint8_t mode) {
    static const char* const names[kBlendModes] = {"normal", "layer", "darken", "multiply", "lighten",
                                                   "screen", "overlay", "hardlight", "add", "subtract",
                                                   "difference", "invert", "alpha", "erase"};
    return mode < kBlendModes ? names[mode] : names[0];
}

uint8_t BlendOfFormat(uint32_t number) {
    // The format's order: 0 and 1 normal, layer, multiply, screen, lighten,
    // darken, difference, add, subtract, invert, alpha, erase, overlay, hardlight.
    static constexpr uint8_t modes[15] = {0, 0, 1, 3, 5, 4, 2, 10, 8, 9, 11, 12, 13, 6, 7};
    return number < 15 ? modes[number] : 0;
}

namespace {

// The slash path of a clip ("/" for the root).
Str TargetPath(const Instance* in) {
    Str path;
    // Climbs to the root and puts each name in front. For a clip b in a clip a on the root, the
    // path grows from "/b" to "/a/b". The root has no parent and adds nothing.
    for (const Instance* at = in; at && at->parent; at = at->parent) path = "/" + at->name + path;
    return path.empty() ? "/" : path;
}

// The last forwarded mouse position in the clip's coordinates (pixels).
bool MouseInClip(const SwfPlayer& p, const Instance* in, double& x, double& y) {
    Matrix inv;
    // A clip scaled to nothing has no inverse. False then makes GetProp refuse, and x and y are
    // left unset.
    if (!WorldMatrix(in).Invert(inv)) return false;
    inv.Apply(p.mouseX, p.mouseY, x, y);
    // Positions are kept in twips, 20 to a pixel.
    x /= 20.0;
    y /= 20.0;
    return true;
}

// The index is the player's quality value from 0 to 3, so the order matters to both the reader and
// the writer of _quality.
const char* const kQualities[4] = {"LOW", "MEDIUM", "HIGH", "BEST"};

// Reads a property in the units scripts use: pixels, percent, degrees and frames counted from 1.
// False means there is no value, and out is left unchanged.
bool GetProp(SwfPlayer& p, Instance* in, Prop prop, Value& out) {
    switch (prop) {
        case PropX: out = Value::Num(in->matrix.tx / 20.0); return true;
        case PropY: out = Value::Num(in->matrix.ty / 20.0); return true;
        // The scale is the length of the matrix column, so rotation does not disturb it: a = 0 and
        // b = 1 still reads 100.
        case PropXScale: out = Value::Num(std::hypot(in->matrix.a, in->matrix.b) * 100.0); return true;
        case PropYScale: out = Value::Num(std::hypot(in->matrix.c, in->matrix.d) * 100.0); return true;
        case PropCurrentFrame: out = Value::Num(in->frame + 1); return true;
        case PropTotalFrames: case PropFramesLoaded: {
            const Timeline* tl = TimelineOf(p, in);
            // Something without a timeline counts as one frame. Loaded and total frames are the
            // same number here, so a script that waits for loading goes on at once.
            out = Value::Num(tl ? double(tl->frames.size()) : 1.0);
            return true;
        }
        // A multiplier of 256 is fully opaque, so 128 reads as 50.
        case PropAlpha: out = Value::Num(in->cx.mul[3] * 100.0 / 256.0); return true;
        case PropVisible: out = Value::Boolean(in->visible); return true;
        case PropWidth: out = Value::Num((in->def->bounds.xMax - in->def->bounds.xMin) * std::fabs(in->matrix.a) / 20.0); return true;
        case PropHeight: out = Value::Num((in->def->bounds.yMax - in->def->bounds.yMin) * std::fabs(in->matrix.d) / 20.0); return true;
        case PropRotation: out = Value::Num(std::atan2(in->matrix.b, in->matrix.a) * 180.0 / M_PI); return true;
        case PropTarget: out = Value::Text(TargetPath(in)); return true;
        case PropName: out = Value::Text(in->name); return true;
        // Nothing is dragged here.
        case PropDropTarget: out = Value::Text(""); return true;
        case PropUrl: out = Value::Text(p.url); return true;
        // Four quality levels are folded into three numbers: 0 is LOW, 2 is BEST, and both MEDIUM
        // and HIGH read as 1.
        case PropHighQuality: out = Value::Num(p.quality == 0 ? 0 : p.quality == 3 ? 2 : 1); return true;
        case PropQuality: out = Value::Text(kQualities[p.quality & 3]); return true;
        case PropFocusRect: out = Value::Boolean(p.focusRect); return true;
        case PropSoundBufTime: out = Value::Num(p.soundBufTime); return true;
        case PropForceFrameRate: out = Value::Boolean(p.forceFrameRate); return true;
        case PropXMouse: case PropYMouse: {
            double x, y;
            if (!MouseInClip(p, in, x, y)) return false;
            out = Value::Num(prop == PropXMouse ? x : y);
            return true;
        }
        case PropBlendMode: out = Value::Text(BlendName(in->blend)); return true;
        case PropVeskDPSId: out = in->boundName.empty() ? Value{} : Value::Text(in->boundName); return true;
        default: return false;
    }
}

// False for read-only properties and values without effect.
bool SetProp(SwfPlayer& p, Instance* in, Prop prop, const Value& v) {
    const double x = ToNumber(v);
    // Stretches a vector to length s and keeps its direction: (0.6, 0.8) with s = 2 becomes (1.2,
    // 1.6). A vector of almost no length has no direction to keep, so it restarts along the first
    // axis instead of dividing by zero.
    auto scaleTo = [](double& a, double& b, double s) {
        const double now = std::hypot(a, b);
        if (now > 1e-12) {
            a *= s / now;
            b *= s / now;
        } else {
            a = s;
            b = 0;
        }
    };
    switch (prop) {
        // Scripts easily produce NaN through undefined operands. The finite checks here and below
        // keep it out of the matrix, where it would spoil everything computed from it; the old
        // value stays.
        case PropX: if (std::isfinite(x)) in->matrix.tx = x * 20.0; return true;
        case PropY: if (std::isfinite(x)) in->matrix.ty = x * 20.0; return true;
        case PropXScale: if (std::isfinite(x)) scaleTo(in->matrix.a, in->matrix.b, x / 100.0); return true;
        // The pair is given as d, c so that a reset from zero scale lands on d, the vertical axis.
        case PropYScale: if (std::isfinite(x)) scaleTo(in->matrix.d, in->matrix.c, x / 100.0); return true;
        // 50 percent becomes 128, matching the division in GetProp. The value is limited to the
        // int16_t range before the cast; values above 100 percent remain possible.
        case PropAlpha: if (std::isfinite(x)) in->cx.mul[3] = int16_t(std::fmax(-32768.0, std::fmin(32767.0, x * 2.56))); return true;
        case PropVisible: in->visible = v.type == Value::Bool ? v.b : ToNumber(v) != 0; return true;
        case PropWidth: case PropHeight: {
            const bool w = prop == PropWidth;
            const double size = w ? in->def->bounds.xMax - in->def->bounds.xMin : in->def->bounds.yMax - in->def->bounds.yMin;
            // A shape without extent cannot be stretched to a size, and the check also prevents a
            // division by zero. With bounds of 2000 twips, a width of 50 pixels gives a scale of
            // 50 * 20 / 2000 = 0.5.
            if (size > 0 && std::isfinite(x)) {
                if (w) scaleTo(in->matrix.a, in->matrix.b, x * 20.0 / size);
                else scaleTo(in->matrix.d, in->matrix.c, x * 20.0 / size);
            }
            return true;
        }
        case PropRotation: {
            if (!std::isfinite(x)) return true;
            // Both axis lengths are measured before the matrix is overwritten, so that the new
            // angle keeps the current scale.
            const double sx = std::hypot(in->matrix.a, in->matrix.b), sy = std::hypot(in->matrix.c, in->matrix.d);
            const double r = x * M_PI / 180.0;
            in->matrix.a = sx * std::cos(r);
            in->matrix.b = sx * std::sin(r);
            in->matrix.c = -sy * std::sin(r);
            in->matrix.d = sy * std::cos(r);
            return true;
        }
        case PropHighQuality:
            if (x != 0 && x != 1 && x != 2) return false;
            // Not a mirror image of the getter: 1 selects HIGH, so reading 1 at MEDIUM and writing
            // it back raises the quality.
            p.quality = x == 0 ? 0 : x == 1 ? 2 : 3;
            return true;
        case PropQuality: {
            const Str q = ToString(p, v);
            for (uint8_t i = 0; i < 4; ++i)
                if (strcasecmp(q.c_str(), kQualities[i]) == 0) {
                    p.quality = i;
                    return true;
                }
            return false;
        }
        case PropFocusRect: p.focusRect = ToBool(v); return true;
        case PropSoundBufTime:
            // The first test catches NaN and negative numbers, the second infinity; the old time
            // stays in these cases.
            if (!(x >= 0) || !std::isfinite(x)) return false;
            p.soundBufTime = x;
            return true;
        case PropForceFrameRate: p.forceFrameRate = ToBool(v); return true;
        case PropBlendMode: {
            // A name of the table, or a number in the file's order.
            if (v.type == Value::String) {
                // Names must match the table exactly, unlike those of _quality, which ignore case.
                for (uint8_t m = 0; m < kBlendModes; ++m)
                    if (v.s == BlendName(m)) {
                        in->blend = m;
                        return true;
                    }
                return false;
            }
            // Accepts the whole numbers 0 to 14. A numeric string such as "3" has been handled as
            // a name above and is refused there.
            if (v.type != Value::Number || !(x >= 0 && x <= 14) || x != std::floor(x)) return false;
            in->blend = BlendOfFormat(uint32_t(x));
            return true;
        }
        case PropVeskDPSId:
            // Binds the clip to the host's clip handle of that name;
            // anything but a non-empty string leaves it unbound.
            if (!in->boundName.empty() && Port().unbindClip)
                Port().unbindClip(p.cookie, reinterpret_cast<SwfClip*>(in), ToUtf16(in->boundName).data());
            // The old binding is undone and forgotten before a new one is made, so a clip has one
            // bound name at most.
            in->boundName.clear();
            if (v.type == Value::String && !v.s.empty() && Port().bindClip) {
                // Recorded solely when the host can bind, so a name read back from the property
                // stands for a binding that was requested.
                in->boundName = v.s;
                // The temporary UTF-16 text lives until the end of this statement, so the pointer
                // is good for the duration of the call and no longer.
                Port().bindClip(p.cookie, reinterpret_cast<SwfClip*>(in), ToUtf16(v.s).data());
            }
            return true;
        default: return false;
    }
}

}  // namespace

// Entry point by property number, with the same numbering scripts use. An unknown or negative
// index answers false and leaves out alone.
bool GetClipProperty(SwfPlayer& p, Instance* in, int32_t index, Value& out) {
    return GetProp(p, in, PropertyAt(p, index), out);
}

bool SetClipProperty(SwfPlayer& p, Instance* in, int32_t index, const Value& v) {
    return SetProp(p, in, PropertyAt(p, index), v);
}

// Sets which property each number stands for, from the host's names. It returns false and keeps
// the previous list when the arguments are unusable.
bool SetPropertyNames(SwfPlayer& p, const char* const* names, int32_t count) {
    if (!names || count < 1 || count > 64) return false;
    Vec<uint8_t> list;
    for (int32_t i = 0; i < count; ++i) {
        if (!names[i]) return false;
        uint8_t prop = PropNone;
        for (uint8_t k = 0; k < PropNone; ++k)
            if (std::strcmp(names[i], kKnownProperties[k].host) == 0) prop = k;
        // An unknown name still takes its place as PropNone. Skipping it would shift the numbers
        // of all names after it.
        list.push_back(prop);
    }
    // The list is exchanged once it is complete, so a null name halfway through does not leave a
    // partial one behind.
    p.properties.swap(list);
    p.propertiesSet = true;
    return true;
}

// Builds the global objects. The prototypes come first, since the objects after them link to
// objectProto when they are made.
void SetupGlobals(SwfPlayer& p) {
    // The host is called before any of the globals below exist, and gets the player itself besides
    // the cookie.
    if (Port().setupGlobals) Port().setupGlobals(p.cookie, &p);
    p.objectProto = NewObject(nullptr);
    // The player keeps these four as plain pointers, so each needs a reference of its own.
    Retain(p.objectProto);
    p.arrayProto = NewObject(p.objectProto);
    Retain(p.arrayProto);
    p.clipProto = NewObject(p.objectProto);
    Retain(p.clipProto);
    p.global = NewObject(p.objectProto);
    Retain(p.global);
    // The function object goes straight into a value, which gives it its reference at once.
    auto native = [](Object* on, const char* name, Native n) { on->members[name] = Value::Of(NewNative(n)); };
    native(p.global, "Object", Native::Object);
    native(p.global, "Array", Native::Array);
    native(p.global, "String", Native::StringCtor);
    native(p.global, "trace", Native::Trace);
    native(p.arrayProto, "push", Native::ArrayPush);
    native(p.objectProto, "toString", Native::ToStr);
    // Methods on the clip prototype act on the clip of the object they are called on. Through the
    // prototype chain a clip's own variable of the same name comes first.
    native(p.clipProto, "gotoAndStop", Native::Goto);
    native(p.clipProto, "gotoAndPlay", Native::GotoPlay);
    native(p.clipProto, "play", Native::Play);
    native(p.clipProto, "stop", Native::Stop);
    native(p.clipProto, "nextFrame", Native::NextFrame);
    // Each object is held from the moment it is made, so that a refused
    // allocation further on takes back what this call made so far.
    // The kit's package: `vesk.utils` on _global.
    const Value vesk = Value::Of(NewObject(p.objectProto));
    const Value utils = Value::Of(NewObject(p.objectProto));
    vesk.o->members["utils"] = utils;
    const Value localizer = Value::Of(NewObject(p.objectProto));
    native(localizer.o, "getText", Native::LocalizerGetText);
    utils.o->members["Localizer"] = localizer;
    // The host can add its classes to the package object here. Tween is stored afterwards, so a
    // host entry of that name would be replaced.
    if (Port().registerHostClasses) Port().registerHostClasses(p.cookie, reinterpret_cast<SwfObject*>(utils.o));
    const Value tween = Value::Of(NewNative(Native::Tween));
    utils.o->members["Tween"] = tween;
    // The same function object under a second name, not a copy: a change to its prototype shows
    // under both.
    p.global->members["VeskTween"] = tween;
    p.global->members["vesk"] = vesk;
    // System.capabilities: what the host says of its platform; the other
    // device facts are not available.
    const Value system = Value::Of(NewObject(p.objectProto));
    const Value capabilities = Value::Of(NewObject(p.objectProto));
    system.o->members["capabilities"] = capabilities;
    p.global->members["System"] = system;
    char name[128] = {};
    if (Port().getPlatformName && Port().getPlatformName(p.cookie, name, sizeof name) == 1) {
        // Ends the buffer in any case, should the host have filled it to the last byte.
        name[sizeof name - 1] = 0;
        capabilities.o->members["os"] = Value::Text(name);
    }
    const char* version = Port().getPlatformVersion ? Port().getPlatformVersion() : nullptr;
    if (version) {
        const Value text = Value::Text(Str("VESK ") + version);
        capabilities.o->members["version"] = text;
        // The version text is available in two places, as scripts may read either. Without a
        // version from the host both stay undefined.
        p.global->members["$version"] = text;
    }
}

// Reads a variable or path for code outside a running script. There are no locals, and a null
// target means the root.
Value GetVar(SwfPlayer& p, Object* target, const Str& name) {
    ScriptFrame f{target, nullptr, nullptr, nullptr};
    return GetPath(p, f, name);
}

void SetVar(SwfPlayer& p, Object* target, const Str& name, const Value& v) {
    ScriptFrame f{target, nullptr, nullptr, nullptr};
    SetPath(p, f, name, v);
}

// Runs a block of frame or event code on a target. Failure is not returned; it shows in
// p.scriptStopped, which also turns later calls into no-ops.
void RunActions(SwfPlayer& p, Object* target, uint32_t offset, uint32_t length) {
    if (p.scriptStopped) return;
    Machine m{p, {}};
    ScriptFrame f{target, nullptr, nullptr, nullptr};
    // Four registers, fresh for each block, so nothing is carried over from one to the next.
    Vec<Value> registers(4);
    f.registers = &registers;
    m.Run(offset, offset + length, f, nullptr);
}

// Runs queued actions in order. Each entry holds a reference to its target, which is given back
// here exactly once whether the entry ran, was skipped or was cut off by an exception.
void RunPending(SwfPlayer& p) {
    // Actions may queue more (a goto enters frames): run until none is left.
    for (uint32_t round = 0; !p.pending.empty() && round < 64; ++round) {
        Vec<PendingActions> now;
        // The queue is taken over as a whole, because actions may append to p.pending while this
        // batch is being walked.
        now.swap(p.pending);
        size_t i = 0;
        try {
            for (; i < now.size(); ++i) {
                // An entry whose target no longer has a clip is not run; its reference is dropped
                // all the same.
                if (now[i].target->clip) RunActions(p, now[i].target, now[i].offset, now[i].length);
                Drop(now[i].target);
            }
        } catch (...) {
            // Memory ran out in an action: the targets not run yet are let go.
            for (; i < now.size(); ++i) Drop(now[i].target);
            throw;
        }
    }
    // Reached with entries left when 64 rounds did not empty the queue, for example with frames
    // that keep sending each other on. The rest is discarded, not kept for the next call.
    for (const PendingActions& a : p.pending) Drop(a.target);
    p.pending.clear();
}

// Calls a script function by its path. False means that scripting is stopped, there is no root,
// the path leads to no function, or the call itself failed.
bool CallByName(SwfPlayer& p, const Str& name, const Vec<Value>& args) {
    if (p.scriptStopped || !p.root) return false;
    ScriptFrame f{ClipObject(p, p.root), nullptr, nullptr, nullptr};
    // Kept in a value for the whole call, so the function survives even if the script deletes or
    // replaces the variable it came from.
    const Value fn = GetPath(p, f, name);
    if (fn.type != Value::Obj || !fn.o->isFunction) return false;
    Machine m{p, {}};
    // Invoke takes a list it may change, so the caller's is copied.
    Vec<Value> a = args;
    Value r;
    Object* self = ClipObject(p, p.root);
    const size_t dot = name.find_last_of('.');
    if (dot != Str::npos) {
        // The object before the last dot becomes `this`: for "menu.open" that is menu. A name
        // without a dot runs with the root.
        const Value owner = GetPath(p, f, name.substr(0, dot));
        if (owner.type == Value::Obj) self = owner.o;
    }
    return m.Invoke(fn.o, self, nullptr, a, r);
}

// Copies variables into the text fields bound to them, in this clip and the sprites below it. The
// direction is from variable to field only.
void SyncTextVariables(SwfPlayer& p, Instance* clip) {
    if (!clip) return;
    for (auto& [d, c] : clip->children) {
        if (c->def->kind == Kind::Sprite) {
            SyncTextVariables(p, c);
            continue;
        }
        if (c->def->kind != Kind::Text || c->def->text.variable.empty()) continue;
        // The variable is looked up from the clip that contains the field, so fields in nested
        // sprites see their own sprite's variables. It may also be a path.
        const Value v = GetVar(p, ClipObject(p, clip), c->def->text.variable);
        // An undefined variable leaves the field's current text alone, so a default text stays
        // until a script sets the variable.
        if (v.type != Value::Undefined) SetFieldText(p, c, ToString(p, v));
    }
}

// Converts UTF-16 to UTF-8. A negative length means the text ends at its first zero; with a length
// given, zeros inside are kept. A null pointer gives an empty string.
Str FromUtf16(const uint16_t* t, int32_t length) {
    Str s;
    if (!t) return s;
    for (int32_t i = 0; length < 0 ? t[i] != 0 : i < length; ++i) {
        uint32_t c = t[i];
        // Looking one unit ahead is within bounds: with a length it is checked, and without one
        // the next unit is at worst the terminator.
        if (c >= 0xD800 && c < 0xDC00 && (length < 0 || i + 1 < length) && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
            // surrogate without its partner takes the three-byte form below, which ToUtf16 turns
            // back into the same unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            s.push_back(char(c));
        } else if (c < 0x800) {
            s.push_back(char(0xC0 | c >> 6));
            s.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            s.push_back(char(0xE0 | c >> 12));
            s.push_back(char(0x80 | (c >> 6 & 0x3F)));
            s.push_back(char(0x80 | (c & 0x3F)));
        } else {
            s.push_back(char(0xF0 | c >> 18));
            s.push_back(char(0x80 | (c >> 12 & 0x3F)));
            s.push_back(char(0x80 | (c >> 6 & 0x3F)));
            s.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return s;
}

// Converts UTF-8 to UTF-16 and adds a terminating zero, so data() can be passed to the host even
// for an empty string. The size of the result counts that zero.
Vec<uint16_t> ToUtf16(const Str& s) {
    Vec<uint16_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        uint32_t cp = c;
        // The default takes the byte as it is and moves on by one, so broken input still advances
        // and the loop ends. The length checks below keep a sequence cut off at the end from
        // reading past the string.
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < s.size() + 0) {
            cp = (c & 0x07u) << 18 | (uint8_t(s[i + 1]) & 0x3Fu) << 12 | (uint8_t(s[i + 2]) & 0x3Fu) << 6 | (uint8_t(s[i + 3]) & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = (c & 0x0Fu) << 12 | (uint8_t(s[i + 1]) & 0x3Fu) << 6 | (uint8_t(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            // For example C3 A9 gives 3 << 6 | 0x29 = 0xE9.
            cp = (c & 0x1Fu) << 6 | (uint8_t(s[i + 1]) & 0x3Fu);
            n = 2;
        }
        i += n;
        if (cp >= 0x10000) {
            // Code points above the 16-bit range are split in two: 0x1F600 less 0x10000 is 0xF600,
            // giving 0xD800 + 0x3D and 0xDC00 + 0x200.
            cp -= 0x10000;
            out.push_back(uint16_t(0xD800 + (cp >> 10)));
            out.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(uint16_t(cp));
        }
    }
    out.push_back(0);
    return out;
}

}  // namespace swfcore
