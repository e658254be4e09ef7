#pragma once
// ActionScript values and objects the host holds, and the host-defined
// ActionScript classes of a player (DataProvider). Values and objects
// keep a counted link to their movie: after the movie goes every call
// answers -34 instead of touching the core.

#include <cstdint>
#include <string>

#include "swfcore/SwfCore.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Memory.h"

namespace vesk {

class Movie;
class Player;
class PlayerContext;

class MovieLink : public CountedRef {
public:
    Movie* movie = nullptr;
};

// Holders of core references, listed on their movie so that its end
// releases their core side first.
class LiveRef {
public:
    virtual void DropCore() = 0;

protected:
    ~LiveRef() = default;
};

class ScriptValue;

class ScriptObject final : public LiveRef {
public:
    ScriptObject() = default;
    // A new Object (or Array) of the player's movie; none without one.
    ScriptObject(Player* player, bool array);
    // Wraps a core object (its count grows).
    ScriptObject(Movie* movie, SwfObject* object);
    ScriptObject(const ScriptObject& other);
    ScriptObject& operator=(const ScriptObject& other);
    ~ScriptObject();

    bool IsValid() const { return object != nullptr; }
    Player* GetPlayer() const;
    // -34 when the movie is gone, -35 for a value of another player; 0, or
    // -1 when the core refuses.
    int32_t SetMember(const char* name, const ScriptValue& value);
    int32_t SetMemberObject(const char* name, const ScriptObject& value);
    void DropCore() override;

    SwfObject* object = nullptr;
    MovieLink* link = nullptr;

private:
    void Set(Movie* movie, SwfObject* o);
    void Clear();
};

class ScriptValue final : public LiveRef {
public:
    ScriptValue() = default;
    // An undefined value of the player's movie.
    explicit ScriptValue(Player* player);
    // A copy of a core value.
    ScriptValue(Movie* movie, const SwfValue* value);
    ScriptValue(const ScriptValue& other);
    ScriptValue& operator=(const ScriptValue& other);
    ~ScriptValue();

    // 0 undefined, 1 number, 2 boolean, 3 string, 4 object, 5 array, -1
    // another; -34 when the movie is gone.
    int32_t GetKind() const;
    int32_t GetNumber(double& out) const;
    int32_t GetString(std::u16string& out) const;
    int32_t GetString(KitU16String& out) const;
    int32_t SetNumber(double n);
    int32_t SetBool(bool b);
    int32_t SetString(const char16_t* text);
    int32_t SetObject(const ScriptObject& o);
    // -1 unless the kind is 4 (respectively 5).
    int32_t GetObject(ScriptObject& out) const;
    int32_t GetArray(ScriptObject& out) const;
    Player* GetPlayer() const;
    void DropCore() override;

    SwfValue* value = nullptr;
    MovieLink* link = nullptr;

private:
    void Set(Movie* movie, const SwfValue* copy);
    void Clear();
    int32_t GetObjectOfKind(ScriptObject& out, int32_t kind) const;
};

// What a native method gets: the values of its arguments, and its result.
struct ArgList {
    explicit ArgList(uintptr_t owner = 0) : values(Owner{owner}) {}
    Movie* movie = nullptr;
    KitVector<ScriptValue> values;
    ScriptValue result;
    bool hasResult = false;
};

// ---- host-defined classes ----

struct RequestResult {
    int32_t code = 0;
    ScriptObject data;
};

// The game's data behind a DataProvider object (made by the host services).
class HostDataProvider {
public:
    virtual ~HostDataProvider() = default;
    virtual int32_t Length() { return 0; }
    virtual void Request(RequestResult& out, int32_t first, int32_t second, const ScriptObject& array) {
        (void)out, (void)first, (void)second, (void)array;
    }
    virtual void Request(RequestResult& out, int32_t first, int32_t second) { (void)out, (void)first, (void)second; }
    virtual void Request(RequestResult& out, int32_t first) { (void)out, (void)first; }
    virtual int32_t InsertAt(int32_t index, const ScriptObject& object) { (void)index, (void)object; return Failed; }
    virtual int32_t Replace(int32_t index, const ScriptObject& object) { (void)index, (void)object; return Failed; }
    virtual bool Remove(int32_t index) { (void)index; return false; }
    class DataProvider* instance = nullptr;  // set by the instance it serves
};

// Made by the class's constructor with new, deleted as the core lets the
// script object go: hook memory through KitObject.
class HostInstance : public KitObject {
public:
    using Method = void (*)(ScriptValue& result, HostInstance& self, uint32_t count, ScriptValue* args);
    virtual ~HostInstance() = default;
    // The class's own methods, added after valueOf and toString.
    virtual void AddMethods() {}
    // Adds a method by name to the script object.
    void AddMethod(const char* name, Method method);
    int32_t Call(int32_t method, ArgList& list);

    SwfObject* object = nullptr;  // the script object, which owns the instance (no reference)
    Movie* movie = nullptr;
    PlayerContext* context = nullptr;
    KitString className;
    KitVector<Method> methods;
};

using HostConstructor = HostInstance* (*)(Player* player, Movie* movie, SwfObject* object, uint32_t count,
                                          ScriptValue* args);
struct HostClass {
    KitString name;
    HostConstructor construct;
};

// The table a context starts with: "DataProvider".
KitVector<HostClass> DefaultHostClasses(uintptr_t owner);
void RegisterHostClasses(PlayerContext& c, Movie* movie, SwfObject* package);
// Null for an index outside the table or a refused construction.
HostInstance* CreateHostInstance(PlayerContext& c, Movie* movie, int32_t index, SwfObject* object, ArgList& list);

class DataProvider final : public HostInstance {
public:
    ~DataProvider() override;
    void AddMethods() override;
    HostDataProvider* provider = nullptr;
};

// Numbers reach the host as 32-bit integers cut toward zero (NaN 0, the
// ends of the range beyond it).
int32_t ToHostInteger(double n);

}  // namespace vesk
