#pragma once
// One core player: the movie's bytes and characters, its root instance and
// the script state.

#include "Core.h"

namespace swfcore {

// A URL stream the core opened: variables go to the target's clip object,
// a movie replaces the target clip's contents; a movie for a level is
// refused (the core holds one root).
struct UrlStream {
    uint16_t id;
    bool variables;
    Object* target;  // counted
    bool level;
};

// A movie delivered for a clip, loaded at the start of the next tick (a
// delivery may come inside a script, which reads the bytes it would move).
struct PendingLoad {
    Object* target;  // counted
    Vec<uint8_t> bytes;
};

struct PendingActions {
    Object* target;  // counted: the clip object the actions run in
    uint32_t offset, length;
};

}  // namespace swfcore

struct SwfPlayer {
    void* context = nullptr;
    void* cookie = nullptr;
    uint32_t flags = 0;
    swfcore::Vec<uint8_t> data;  // the whole file, uncompressed; then each movie loaded into a clip
    bool loaded = false;
    uint8_t version = 0;
    swfcore::Bounds frameRect;
    double rate = 12.0;
    uint32_t background = 0xFFFFFF;
    swfcore::Map<uint16_t, swfcore::Character*> characters;
    swfcore::Timeline rootTimeline;
    swfcore::Character rootDef{};
    swfcore::Instance* root = nullptr;
    swfcore::Object* global = nullptr;
    swfcore::Object* clipProto = nullptr;
    swfcore::Object* arrayProto = nullptr;
    swfcore::Object* objectProto = nullptr;
    uint32_t displayW = 0, displayH = 0;
    uint32_t renders = 0;
    uint64_t lastMs = 0;
    double frameDebt = 0;
    bool clockStarted = false;
    int32_t insideCall = 0;
    bool destroyPending = false;
    bool runFlag = true;
    swfcore::Vec<swfcore::PendingActions> pending;
    int64_t budget = 0;
    int32_t callDepth = 0;
    bool scriptStopped = false;
    swfcore::Instance* hover = nullptr;
    swfcore::Instance* pressed = nullptr;
    swfcore::Vec<swfcore::UrlStream> streams;
    swfcore::Vec<swfcore::PendingLoad> pendingLoads;
    // Per movie loaded into a clip: its character ids to the player's.
    swfcore::Vec<swfcore::Map<uint16_t, uint16_t>> loadedIds;
    uint16_t nextStream = 0;
    uint32_t skippedLogged = 0;  // one bit per skipped feature, logged once a movie
    // The clip properties by index as the host named them (SwfProperty
    // values); without a list the built-in names hold.
    swfcore::Vec<uint8_t> properties;
    bool propertiesSet = false;
    swfcore::Str url;  // as the host gave it at load
    // Player settings scripts read and set through clip properties.
    uint8_t quality = 2;  // 0 LOW, 1 MEDIUM, 2 HIGH, 3 BEST
    bool focusRect = true;
    double soundBufTime = 5.0;
    bool forceFrameRate = false;
    // The last mouse position the host forwarded, stage twips.
    double mouseX = 0, mouseY = 0;
};

namespace swfcore {

// Reader: parses the whole movie; false (and nothing kept) when it is no movie.
bool ReadMovie(SwfPlayer& p, const uint8_t* bytes, uint32_t length);
void FreeMovie(SwfPlayer& p);
// Replaces a clip's contents by a whole movie's root timeline, the movie's
// definitions added under ids of their own; false (and nothing kept) when
// it is no movie or past the limits.
bool LoadIntoClip(SwfPlayer& p, Instance* clip, const uint8_t* bytes, uint32_t length);
// The player's id of a character a timeline's tags name; false when its
// movie defines none by that id.
bool CharacterId(const SwfPlayer& p, const Timeline* timeline, uint16_t id, uint16_t& out);
// Loads the movies delivered for clips (at the start of a tick).
void ApplyPendingLoads(SwfPlayer& p);
void LogSkipped(SwfPlayer& p, uint32_t bit, const char* what);

// Timeline.
Instance* NewInstance(SwfPlayer& p, const Character* def, uint16_t id, Instance* parent);
void DestroyInstance(SwfPlayer& p, Instance* in);
void EnterFrame(SwfPlayer& p, Instance* clip, uint32_t frame, bool runActions);
void GotoFrame(SwfPlayer& p, Instance* clip, uint32_t frame);
void AdvanceClips(SwfPlayer& p, Instance* clip);
const Timeline* TimelineOf(const SwfPlayer& p, const Instance* clip);
Instance* FindChild(Instance* clip, const Str& name);
Instance* ResolvePath(SwfPlayer& p, Instance* from, const Str& path);
Object* ClipObject(SwfPlayer& p, Instance* in);

// Script.
void RunPending(SwfPlayer& p);
void RunActions(SwfPlayer& p, Object* target, uint32_t offset, uint32_t length);
bool CallByName(SwfPlayer& p, const Str& name, const Vec<Value>& args);
void SetupGlobals(SwfPlayer& p);
Value GetVar(SwfPlayer& p, Object* target, const Str& name);
void SetVar(SwfPlayer& p, Object* target, const Str& name, const Value& v);
Str ToString(const SwfPlayer& p, const Value& v);
double ToNumber(const Value& v);
void SyncTextVariables(SwfPlayer& p, Instance* clip);
bool GetClipProperty(SwfPlayer& p, Instance* in, int32_t index, Value& out);
bool SetClipProperty(SwfPlayer& p, Instance* in, int32_t index, const Value& v);
bool SetPropertyNames(SwfPlayer& p, const char* const* names, int32_t count);

// URL streams: opens one through the host for the GetURL2 flags (0x80
// variables, 0x40 a clip target); false when it is a plain URL request.
bool OpenUrlStream(SwfPlayer& p, const Str& url, const Str& target, uint8_t flags, Object* from);
void EndStreams(SwfPlayer& p);

Object* NewObject(Object* proto);
Object* NewNative(Native n);

// Drawing and hit tests.
void Draw(SwfPlayer& p);
// The shapes' vertex arrays and gradients, or only those the latest render
// did not draw; ReleaseFills for one character.
void ReleaseArrays(SwfPlayer& p, bool undrawnOnly = false);
void ReleaseFills(SwfPlayer& p, Character& c, bool undrawnOnly = false);
// A text field's new text; its built glyphs go when the text changes.
void SetFieldText(SwfPlayer& p, Instance* in, Str text);
void ReleaseFieldText(SwfPlayer& p, Instance* in);
Matrix WorldMatrix(const Instance* in);
Instance* ButtonAt(SwfPlayer& p, double x, double y);
void ButtonEvent(SwfPlayer& p, Instance* button, uint16_t condition);

// UTF-8 and UTF-16.
Str FromUtf16(const uint16_t* text, int32_t length);
Vec<uint16_t> ToUtf16(const Str& s);

}  // namespace swfcore
