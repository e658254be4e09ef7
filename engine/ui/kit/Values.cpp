/*
 * Lets the host hold ActionScript values and objects and offer its own classes to scripts. A
 * holder takes a core reference in Set, enters its movie's live list and counts the link; member
 * and value access goes through OnMovie, which checks the link and takes the player lock before
 * touching the core. When the movie ends, ReleaseLive makes the listed holders drop their core
 * side. For host classes, a table index picks the constructor in CreateHostInstance and a method
 * index picks the function in HostInstance::Call, with arguments and result travelling as
 * ScriptValues.
 */
#include "ui/kit/Values.h"

#include <cmath>
#include <cstdio>

#include "ui/kit/Context.h"

namespace vesk {
namespace {

Movie* Alive(const MovieLink* link) { return link ? link->movie : nullptr; }

// f(movie) under the movie's player lock; -34 once the movie is gone.
template <typename F>
int32_t OnMovie(const MovieLink* link, F&& f) {
    Movie* m = Alive(link);
    if (!m) return ValuePlayerGone;
    return Locked(m->context, [&](PlayerContext&) { return f(*m); });
}

}  // namespace

// Holes left by RemoveLive are filled first, so the list grows only when it has none. That growth
// can throw, and both Set methods clean up for it.
void Movie::AddLive(LiveRef* r) {
    for (LiveRef*& at : live)
        if (!at) {
            at = r;
            return;
        }
    live.push_back(r);
}

// Removing from the middle leaves a hole, and the tail is trimmed: with a, b, c, removing b gives
// a, null, c, and removing c then leaves just a.
void Movie::RemoveLive(LiveRef* r) {
    for (LiveRef*& at : live)
        if (at == r) at = nullptr;
    while (!live.empty() && !live.back()) live.pop_back();
}

// Must run while link->movie is still set, since DropCore gives the core reference back only
// through a live link.
void Movie::ReleaseLive() {
    // Each holder forgets its core side and leaves the list.
    while (!live.empty()) {
        LiveRef* r = live.back();
        live.pop_back();
        if (r) r->DropCore();
    }
}

// ---- ScriptObject ----

void ScriptObject::Set(Movie* m, SwfObject* o) {
    // A movie that is going takes no new holders.
    if (!m || !o || !m->link->movie) {
        // Set owns the reference it is given, so a refusal has to give it back or the object would
        // leak.
        if (m && o) SwfCore_ReleaseObject(m->core, o);
        return;
    }
    try {
        m->AddLive(this);
    } catch (const std::bad_alloc&) {
        SwfCore_ReleaseObject(m->core, o);
        throw;
    }
    object = o;
    link = m->link;
    link->AddRef();
}

// The link is released last because the movie is found through it. Resetting the fields lets the
// destructor run Clear again without releasing twice.
void ScriptObject::Clear() {
    if (Movie* m = Alive(link)) {
        Locked(m->context, [&](PlayerContext&) {
            m->RemoveLive(this);
            SwfCore_ReleaseObject(m->core, object);
            return 0;
        });
    }
    if (link) link->Release();
    object = nullptr;
    link = nullptr;
}

void ScriptObject::DropCore() {
    // Called by the movie as it goes: the list entry is already gone.
    if (Movie* m = Alive(link)) SwfCore_ReleaseObject(m->core, object);
    object = nullptr;
}

ScriptObject::ScriptObject(Player* player, bool array) {
    PlayerContext* c = player ? player->context : nullptr;
    if (!c) return;
    Locked(c, [&](PlayerContext& ctx) {
        if (ctx.movie) Set(ctx.movie, SwfCore_NewObject(ctx.movie->core, array ? 1 : 0));
        return 0;
    });
}

ScriptObject::ScriptObject(Movie* m, SwfObject* o) {
    if (!m || !o) return;
    // Retains first because Set consumes a reference, so the caller keeps its own.
    SwfCore_RetainObject(o);
    Set(m, o);
}

ScriptObject::ScriptObject(const ScriptObject& other) { *this = other; }

ScriptObject& ScriptObject::operator=(const ScriptObject& other) {
    // Without this check Clear would drop the very object about to be copied. A source whose movie
    // is gone leaves the target empty.
    if (this == &other) return *this;
    Clear();
    if (Movie* m = Alive(other.link); m && other.object) {
        Locked(m->context, [&](PlayerContext&) {
            SwfCore_RetainObject(other.object);
            Set(m, other.object);
            return 0;
        });
    }
    return *this;
}

ScriptObject::~ScriptObject() { Clear(); }

Player* ScriptObject::GetPlayer() const {
    Movie* m = Alive(link);
    return m ? m->context->player : nullptr;
}

int32_t ScriptObject::SetMember(const char* name, const ScriptValue& value) {
    return OnMovie(link, [&](Movie& m) {
        if (!Alive(value.link)) return int32_t(ValuePlayerGone);
        if (Alive(value.link) != &m) return int32_t(OtherPlayer);
        if (!object || !name) return int32_t(BadArgument);
        return SwfCore_SetMember(m.core, object, name, value.value) ? int32_t(Ok) : int32_t(Failed);
    });
}

int32_t ScriptObject::SetMemberObject(const char* name, const ScriptObject& value) {
    return OnMovie(link, [&](Movie& m) {
        if (!Alive(value.link)) return int32_t(ValuePlayerGone);
        if (Alive(value.link) != &m) return int32_t(OtherPlayer);
        ScriptValue v(m.context->player);
        v.SetObject(value);
        // SetMember takes the same player's lock again inside this one, so Locked has to allow
        // nesting.
        return SetMember(name, v);
    });
}

// ---- ScriptValue ----

void ScriptValue::Set(Movie* m, const SwfValue* copy) {
    if (!m || !m->link->movie) return;
    // Unlike ScriptObject::Set this takes nothing over: the core makes a new value from copy, and
    // the caller's stays its own. A null copy is how the player constructor asks for an undefined
    // value.
    SwfValue* v = SwfCore_NewValue(m->core, copy);
    if (!v) return;
    try {
        m->AddLive(this);
    } catch (const std::bad_alloc&) {
        SwfCore_ReleaseValue(m->core, v);
        throw;
    }
    value = v;
    link = m->link;
    link->AddRef();
}

void ScriptValue::Clear() {
    if (Movie* m = Alive(link)) {
        Locked(m->context, [&](PlayerContext&) {
            m->RemoveLive(this);
            SwfCore_ReleaseValue(m->core, value);
            return 0;
        });
    }
    if (link) link->Release();
    value = nullptr;
    link = nullptr;
}

void ScriptValue::DropCore() {
    if (Movie* m = Alive(link)) SwfCore_ReleaseValue(m->core, value);
    value = nullptr;
}

ScriptValue::ScriptValue(Player* player) {
    PlayerContext* c = player ? player->context : nullptr;
    if (!c) return;
    Locked(c, [&](PlayerContext& ctx) {
        Set(ctx.movie, nullptr);
        return 0;
    });
}

ScriptValue::ScriptValue(Movie* m, const SwfValue* v) { Set(m, v); }

ScriptValue::ScriptValue(const ScriptValue& other) { *this = other; }

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
    if (this == &other) return *this;
    Clear();
    if (Movie* m = Alive(other.link); m && other.value) {
        Locked(m->context, [&](PlayerContext&) {
            Set(m, other.value);
            return 0;
        });
    }
    return *this;
}

ScriptValue::~ScriptValue() { Clear(); }

Player* ScriptValue::GetPlayer() const {
    Movie* m = Alive(link);
    return m ? m->context->player : nullptr;
}

int32_t ScriptValue::GetKind() const {
    return OnMovie(link, [&](Movie&) { return SwfCore_ValueKind(value); });
}

int32_t ScriptValue::GetNumber(double& out) const {
    return OnMovie(link, [&](Movie&) { return SwfCore_ValueNumber(value, &out) ? int32_t(Ok) : int32_t(Failed); });
}

namespace {
// The core's text into a string; a copy without memory refuses it (the
// sink runs inside the core).
template <typename S>
int32_t ValueText(const MovieLink* link, SwfValue* value, S& out) {
    return OnMovie(link, [&](Movie& m) {
        const int taken = SwfCore_ValueText(m.core, value, [](void* user, const uint16_t* t, int32_t n) {
            try {
                static_cast<S*>(user)->assign(reinterpret_cast<const char16_t*>(t), size_t(n));
            } catch (const std::bad_alloc&) {
                return 0;
            }
            return 1;
        }, &out);
        return taken ? int32_t(Ok) : int32_t(Failed);
    });
}
}  // namespace

int32_t ScriptValue::GetString(std::u16string& out) const { return ValueText(link, value, out); }
int32_t ScriptValue::GetString(KitU16String& out) const { return ValueText(link, value, out); }

int32_t ScriptValue::SetNumber(double n) {
    return OnMovie(link, [&](Movie& m) { return SwfCore_SetValueNumber(m.core, value, n) ? int32_t(Ok) : int32_t(Failed); });
}

int32_t ScriptValue::SetBool(bool b) {
    return OnMovie(link, [&](Movie& m) { return SwfCore_SetValueBool(m.core, value, b) ? int32_t(Ok) : int32_t(Failed); });
}

int32_t ScriptValue::SetString(const char16_t* text) {
    return OnMovie(link, [&](Movie& m) {
        // A null text is passed as an empty string. The length counts 16-bit units, so a surrogate
        // pair counts 2.
        const int32_t n = text ? int32_t(std::char_traits<char16_t>::length(text)) : 0;
        return SwfCore_SetValueText(m.core, value, reinterpret_cast<const uint16_t*>(text ? text : u""), n)
                   ? int32_t(Ok)
                   : int32_t(Failed);
    });
}

int32_t ScriptValue::SetObject(const ScriptObject& o) {
    return OnMovie(link, [&](Movie& m) {
        if (Alive(o.link) && Alive(o.link) != &m) return int32_t(OtherPlayer);
        return SwfCore_SetValueObject(m.core, value, o.object) ? int32_t(Ok) : int32_t(Failed);
    });
}

int32_t ScriptValue::GetObjectOfKind(ScriptObject& out, int32_t kind) const {
    return OnMovie(link, [&](Movie& m) {
        if (SwfCore_ValueKind(value) != kind) return int32_t(Failed);
        SwfObject* o = SwfCore_ValueObject(value);
        // The wrapper retains the object for itself, so the reference from SwfCore_ValueObject is
        // given back right after.
        out = ScriptObject(&m, o);
        SwfCore_ReleaseObject(m.core, o);
        return int32_t(Ok);
    });
}

int32_t ScriptValue::GetObject(ScriptObject& out) const { return GetObjectOfKind(out, 4); }
int32_t ScriptValue::GetArray(ScriptObject& out) const { return GetObjectOfKind(out, 5); }

// ---- host-defined classes ----

int32_t ToHostInteger(double n) {
    if (std::isnan(n)) return 0;
    if (n >= 2147483647.0) return INT32_MAX;
    if (n <= -2147483648.0) return INT32_MIN;
    return int32_t(n);
}

// The method's position in the list is the number the core is given, so it is appended only when
// the core accepts; otherwise later numbers would point at the wrong method. Without a movie the
// call does nothing.
void HostInstance::AddMethod(const char* name, Method method) {
    if (movie && SwfCore_AddHostMethod(movie->core, object, name, int32_t(methods.size())))
        methods.push_back(method);
}

int32_t HostInstance::Call(int32_t method, ArgList& list) {
    if (method < 0 || size_t(method) >= methods.size()) return BadArgument;
    // Starts as undefined, so that is what a method leaves behind when it does not touch the
    // result. hasResult is false when no value could be made.
    list.result = ScriptValue(list.movie, nullptr);
    methods[size_t(method)](list.result, *this, uint32_t(list.values.size()), list.values.data());
    list.hasResult = list.result.value != nullptr;
    return Ok;
}

namespace {

// A result object: status 1 or 2 for those codes, else 0, and the data.
void RequestAnswer(ScriptValue& result, HostInstance& self, int32_t code, const ScriptObject& data) {
    Player* player = self.context->player;
    ScriptObject answer(player, false);
    ScriptValue status(player);
    status.SetNumber(code == 1 ? 1 : code == 2 ? 2 : 0);
    answer.SetMember("status", status);
    // Without valid data the answer gets an empty array, so a script can read data in both cases.
    if (data.IsValid())
        answer.SetMemberObject("data", data);
    else
        answer.SetMemberObject("data", ScriptObject(player, true));
    result.SetObject(answer);
}

bool NumberArg(const ScriptValue& v, int32_t& out) {
    double n = 0;
    if (v.GetNumber(n) != Ok) return false;
    out = ToHostInteger(n);
    return true;
}

// The cast holds because the methods using it are added in DataProvider::AddMethods alone, and
// MakeDataProvider sets the provider before it returns an instance.
HostDataProvider* Provider(HostInstance& self) { return static_cast<DataProvider&>(self).provider; }

void GetLength(ScriptValue& result, HostInstance& self, uint32_t count, ScriptValue*) {
    result.SetNumber(count ? -1 : double(Provider(self)->Length()));
}

// The argument count picks the overload, and a third argument must be an array. A call that fits
// none leaves the provider unasked and answers status 0 with an empty array.
void Request(ScriptValue& result, HostInstance& self, uint32_t count, ScriptValue* args) {
    RequestResult r;
    int32_t first = 0, second = 0;
    bool asked = false;
    if (count == 1 && NumberArg(args[0], first)) {
        Provider(self)->Request(r, first);
        asked = true;
    } else if (count == 2 && NumberArg(args[0], first) && NumberArg(args[1], second)) {
        Provider(self)->Request(r, first, second);
        asked = true;
    } else if (count == 3 && NumberArg(args[0], first) && NumberArg(args[1], second)) {
        ScriptObject array;
        if (args[2].GetArray(array) == Ok) {
            Provider(self)->Request(r, first, second, array);
            asked = true;
        }
    }
    if (!asked) r = RequestResult{};
    RequestAnswer(result, self, r.code, r.data);
}

// Serves insertAt and replace through a pointer to a virtual member, so the call reaches the
// provider's override. A wrong argument count leaves the result undefined, while a bad index or an
// array in place of the object gives -1.
template <int32_t (HostDataProvider::*Op)(int32_t, const ScriptObject&)>
void Place(ScriptValue& result, HostInstance& self, uint32_t count, ScriptValue* args) {
    if (count != 2) return;  // undefined
    int32_t index = 0;
    ScriptObject o;
    if (!NumberArg(args[0], index) || args[1].GetObject(o) != Ok) {
        result.SetNumber(-1);
        return;
    }
    result.SetNumber(double((Provider(self)->*Op)(index, o)));
}

void Remove(ScriptValue& result, HostInstance& self, uint32_t count, ScriptValue* args) {
    int32_t index = 0;
    // The provider is asked only once an index has been read; otherwise the script gets false.
    // Extra arguments are ignored.
    result.SetBool(count >= 1 && NumberArg(args[0], index) && Provider(self)->Remove(index));
}

// Refuses unless there is exactly one string argument, the provider's name. The provider belongs
// to this function until the instance takes it, hence the release when the allocation fails; after
// that the destructor of DataProvider gives it back.
HostInstance* MakeDataProvider(Player* player, Movie*, SwfObject*, uint32_t count, ScriptValue* args) {
    if (count != 1 || args[0].GetKind() != 3) return nullptr;
    KitU16String name{Owner{player && player->context ? uintptr_t(player->context) : 0}};
    args[0].GetString(name);
    HostDataProvider* provider = GetHostServices().CreateDataProvider(player, name.c_str());
    if (!provider) return nullptr;
    auto* d = new (std::nothrow) DataProvider;
    if (!d) {
        GetHostServices().ReleaseDataProvider(provider);
        return nullptr;
    }
    d->provider = provider;
    provider->instance = d;
    return d;
}

}  // namespace

void DataProvider::AddMethods() {
    AddMethod("request", &Request);
    AddMethod("getLength", &GetLength);
    AddMethod("insertAt", &Place<&HostDataProvider::InsertAt>);
    AddMethod("replace", &Place<&HostDataProvider::Replace>);
    AddMethod("remove", &Remove);
}

DataProvider::~DataProvider() {
    if (provider) GetHostServices().ReleaseDataProvider(provider);
}

KitVector<HostClass> DefaultHostClasses(uintptr_t owner) {
    KitVector<HostClass> classes{Owner{owner}};
    classes.push_back({KitString("DataProvider", Owner{owner}), &MakeDataProvider});
    return classes;
}

// The table position is the class number that CreateHostInstance looks up, so entries must keep
// their places once a movie has registered them.
void RegisterHostClasses(PlayerContext& c, Movie* movie, SwfObject* package) {
    if (!movie) return;
    for (size_t i = 0; i < c.hostClasses.size(); ++i)
        SwfCore_AddHostClass(movie->core, package, c.hostClasses[i].name.c_str(), int32_t(i));
}

HostInstance* CreateHostInstance(PlayerContext& c, Movie* movie, int32_t index, SwfObject* object, ArgList& list) {
    if (index < 0 || size_t(index) >= c.hostClasses.size() || !movie) return nullptr;
    const HostClass& k = c.hostClasses[size_t(index)];
    // The constructor runs before movie is set, so an AddMethod call made in it would be ignored;
    // a class adds its methods in AddMethods.
    HostInstance* h = k.construct(c.player, movie, object, uint32_t(list.values.size()), list.values.data());
    if (!h) return nullptr;
    h->object = object;
    h->movie = movie;
    h->context = &c;
    try {
        h->className = k.name;
        // When the core accepts both, valueOf is number 0 and toString 1, and the class's own
        // methods start at 2.
        h->AddMethod("valueOf", [](ScriptValue& result, HostInstance& self, uint32_t, ScriptValue*) {
            result.SetObject(ScriptObject(self.movie, self.object));
        });
        h->AddMethod("toString", [](ScriptValue& result, HostInstance& self, uint32_t, ScriptValue*) {
            KitU16String text(u"[object ", Owner{uintptr_t(self.context)});
            // Through uint8_t a byte such as 0xE9 widens to 0x00E9 and not to a sign-extended
            // 0xFFE9.
            for (char ch : self.className) text.push_back(char16_t(uint8_t(ch)));
            text += u"]";
            result.SetString(text.c_str());
        });
        h->AddMethods();
    } catch (const std::bad_alloc&) {
        // The caller gets no pointer when this throws, so the instance is deleted here, and a
        // DataProvider releases its provider with it.
        delete h;
        throw;
    }
    return h;
}

}  // namespace vesk
