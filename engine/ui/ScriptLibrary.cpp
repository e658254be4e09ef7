// Scripts reach the movies through these functions: most forward to the UI
// movie service; the event calls post a movie function call themselves.

#include "ui/ScriptLibrary.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/math/Vector3.h"
#include "script/lib/Adapters.h"
#include "script/lib/LibraryRows.h"
#include "ui/InputForwarder.h"
#include "ui/Manager.h"
#include "ui/Object.h"
#include "ui/Service.h"

namespace {

// Publishes the service on demand, so a script call works even before the kernel's set-up has run.
// Once it is published, CreateService finds it and returns at once, which makes this cheap enough
// for each forwarding function below.
VESk::VESk_Implementation* S() {
    VESk::CreateService();
    return VESk::GetService();
}

// Widens byte by byte without decoding: byte 0xE9 becomes U+00E9, so a multi-byte UTF-8 character
// arrives as several characters. The uint8_t cast stops bytes above 0x7F from sign-extending,
// which would turn 0xE9 into 0xFFE9 where char is signed. Null gives an empty string.
std::u16string Wide(const char* s) {
    std::u16string w;
    for (; s && *s; ++s) w.push_back(char16_t(uint8_t(*s)));
    return w;
}
// The null test comes first because building a std::u16string from a null pointer is undefined.
std::u16string Wide(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
std::u16string Wide(int32_t v) {
    // The longest result, "-2147483648", takes 12 chars with its terminator.
    char b[16];
    std::snprintf(b, sizeof b, "%d", v);
    return Wide(static_cast<const char*>(b));
}

// name(value, extra ...) to the player's movie at the message step.
template <typename... A>
void EventCall(const char* name, int32_t value, int32_t player, A... extra) {
    VSK_Manager* m = VSK_GetManager();
    // A negative player becomes a very large index in the cast. When no player comes back the call
    // is dropped silently; the script gets no sign of it.
    VSK_Player* p = m ? m->PlayerAt(uint32_t(player)) : nullptr;
    if (!p) return;
    // Each argument becomes text through the Wide overload for its type, with the value always
    // first. EventCall2Int(n, 5, 0, 7, 9) sends three arguments, "5", "7" and "9", to player 0;
    // the player index itself is not sent.
    std::vector<std::u16string> cells{Wide(value), Wide(extra)...};
    std::vector<const char16_t*> args;
    // Must bind by reference and run after cells is complete: the pointers lead into those very
    // strings, and a short string may keep its characters inside the object, so a copy or a later
    // regrowth would leave them dangling.
    for (std::u16string& c : cells) args.push_back(c.c_str());
    const std::u16string fn = Wide(name);
    // The name and argument pointers lead into locals that die when this function returns, so they
    // are good only for the duration of the call.
    VSK_PostCall(p, fn.c_str(), uint32_t(args.size()), args.data());
}

// Fixed-signature wrappers around the template, because a table row needs the address of one
// concrete function. Here the player comes third, after the name and value, while the forwarding
// functions further down take it first.
void EventCall0(const char* n, int32_t v, int32_t p) { EventCall(n, v, p); }
void EventCall1Int(const char* n, int32_t v, int32_t p, int32_t a) { EventCall(n, v, p, a); }
void EventCall2Int(const char* n, int32_t v, int32_t p, int32_t a, int32_t b) { EventCall(n, v, p, a, b); }
void EventCall3Int(const char* n, int32_t v, int32_t p, int32_t a, int32_t b, int32_t c) { EventCall(n, v, p, a, b, c); }
void EventCall4Int(const char* n, int32_t v, int32_t p, int32_t a, int32_t b, int32_t c, int32_t d) {
    EventCall(n, v, p, a, b, c, d);
}
void EventCall1String(const char* n, int32_t v, int32_t p, const char* a) { EventCall(n, v, p, a); }
void EventCall2String(const char* n, int32_t v, int32_t p, const char* a, const char* b) { EventCall(n, v, p, a, b); }
void EventCall3String(const char* n, int32_t v, int32_t p, const char* a, const char* b, const char* c) {
    EventCall(n, v, p, a, b, c);
}
void EventCall4String(const char* n, int32_t v, int32_t p, const char* a, const char* b, const char* c, const char* d) {
    EventCall(n, v, p, a, b, c, d);
}
// The integer precedes the string in the movie's argument list too, since the extras keep their
// order.
void EventCall1Int1String(const char* n, int32_t v, int32_t p, int32_t a, const char* b) { EventCall(n, v, p, a, b); }
void EventCall1WString(const char* n, int32_t v, int32_t p, const char16_t* a) { EventCall(n, v, p, a); }
void EventCall2WString(const char* n, int32_t v, int32_t p, const char16_t* a, const char16_t* b) {
    EventCall(n, v, p, a, b);
}
void EventCall3WString(const char* n, int32_t v, int32_t p, const char16_t* a, const char16_t* b, const char16_t* c) {
    EventCall(n, v, p, a, b, c);
}
void EventCall4WString(const char* n, int32_t v, int32_t p, const char16_t* a, const char16_t* b, const char16_t* c,
                       const char16_t* d) {
    EventCall(n, v, p, a, b, c, d);
}
void EventCall1Int1WString(const char* n, int32_t v, int32_t p, int32_t a, const char16_t* b) { EventCall(n, v, p, a, b); }

// The index names a player, but the flag that changes belongs to the slot of the movie bound to
// it, so a player with no movie ignores this.
void TrackActivate(int32_t p) { S()->ActivateTrack(uint32_t(p), 1); }
void TrackDeActivate(int32_t p) { S()->ActivateTrack(uint32_t(p), 0); }
int32_t IsTrackActivated(int32_t p) { return S()->IsTrackActivated(uint32_t(p)); }
int32_t IsMovieLoaded(int32_t p) { return S()->IsMovieLoaded(uint32_t(p)); }
void ElementSetPos(int32_t p, int32_t e, float x, float y) { S()->MovieElementSetPos(uint32_t(p), e, x, y); }
void ElementSetText(int32_t p, int32_t e, const char* t) { S()->MovieElementSetText(uint32_t(p), e, t); }
void ElementSetWText(int32_t p, int32_t e, const char16_t* t) { S()->MovieElementSetWText(uint32_t(p), e, t); }
// Gives the slot number that PlayerSetMovie expects. A failed lookup's -1 can be passed straight
// on, since the service refuses negative slots.
int32_t MovieIndexFromKey(uint32_t key) { return S()->GetMovieIndexFromKey(key); }
// The service's result is dropped here, so the script cannot tell from this call whether the movie
// was bound.
void PlayerSetMovie(int32_t p, int32_t slot) { S()->PlayerSetMovie(uint32_t(p), slot); }
// The returned index is what the Element functions take as e; it is -1 when the player does not
// exist.
int32_t CreateElement(int32_t p, const char16_t* path) { return S()->CreateMovieElement(uint32_t(p), path); }
void RemoveElement(int32_t p, int32_t e) { S()->RemoveMovieElement(uint32_t(p), e); }
// The service takes the point by reference, so a null from the script has to be stopped before it
// is dereferenced.
void ElementSetWorldPos(int32_t p, int32_t e, const mth::Vector3* v) {
    if (v) S()->MovieElementSetWorldPos(uint32_t(p), e, *v);
}
void ActivatePlayer(int32_t p, int32_t flag) { S()->ActivatePlayer(uint32_t(p), flag != 0); }
int32_t IsPlayerActive(int32_t p) { return S()->IsPlayerActive(uint32_t(p)); }
void ElementSetSize(int32_t p, int32_t e, float w, float h) { S()->MovieElementSetSize(uint32_t(p), e, w, h); }
void ElementSetScale(int32_t p, int32_t e, float x, float y) { S()->MovieElementSetScale(uint32_t(p), e, x, y); }
// r is in radians; the service converts it to degrees for the element.
void ElementSetRotation(int32_t p, int32_t e, float r) { S()->MovieElementSetRotation(uint32_t(p), e, r); }
void ElementGotoFrame(int32_t p, int32_t e, int32_t f, int32_t play) {
    S()->MovieElementGotoFrame(uint32_t(p), e, f, play != 0);
}
void ElementGotoLabel(int32_t p, int32_t e, const char* l, int32_t play) {
    S()->MovieElementGotoFrameLabel(uint32_t(p), e, l, play);
}
// A failed read also returns 0, so a script cannot tell an unreadable variable from one that holds
// 0.
int32_t GetIntVariable(int32_t p, int32_t e, const char16_t* name) {
    int32_t v = 0;
    // The result can be ignored because the service writes 0 to v before its first check.
    S()->GetMovieIntVariable(uint32_t(p), e, name, v);
    return v;
}
void SetIntVariable(int32_t p, int32_t e, const char16_t* name, int32_t v) {
    S()->SetMovieIntVariable(uint32_t(p), e, name, v);
}
// Reaches further than TrackActivate: it switches the slot's mouse, keyboard and pad bits and the
// player's own input flag together.
void TrackEnableInput(int32_t p) { S()->EnableTrackInput(uint32_t(p), 1); }
void TrackDisableInput(int32_t p) { S()->EnableTrackInput(uint32_t(p), 0); }

// Uses the function's address twice: as a template argument, giving each function its own adapter,
// and as the native entry. fn must therefore name a single function, not an overload set, and its
// C++ signature is part of the binding.
#define ROW(n, name, fn) {n, name, &SCR_Adapt<&fn>, SCR_NativeEntry(&fn)}
// n feeds the script id, so renumbering a row changes the id: n = 5 gives 56 + (5 << 16) = 327736.
// New functions should take the next free number. The name is the script's and may differ from the
// C++ one, as with EventCall0 and "VSK_EventCall".
const SCR_LibraryRow kRows[] = {
    ROW(1, "VSK_EventCall_1Int", EventCall1Int),
    ROW(2, "VSK_EventCall_2Int", EventCall2Int),
    ROW(3, "VSK_EventCall_3Int", EventCall3Int),
    ROW(4, "VSK_EventCall_4Int", EventCall4Int),
    ROW(5, "VSK_TrackActivate", TrackActivate),
    ROW(6, "VSK_TrackDeActivate", TrackDeActivate),
    ROW(7, "VSK_EventCall", EventCall0),
    ROW(8, "VSK_EventCall_1String", EventCall1String),
    ROW(9, "VSK_EventCall_2String", EventCall2String),
    ROW(10, "VSK_EventCall_3String", EventCall3String),
    ROW(11, "VSK_EventCall_4String", EventCall4String),
    ROW(12, "VSK_i32_IsTrackActivated", IsTrackActivated),
    ROW(13, "VSK_EventCall_1Int1String", EventCall1Int1String),
    ROW(14, "VSK_i32_IsMovieLoaded", IsMovieLoaded),
    ROW(15, "VSK_EventCall_1WString", EventCall1WString),
    ROW(16, "VSK_EventCall_2WString", EventCall2WString),
    ROW(17, "VSK_EventCall_3WString", EventCall3WString),
    ROW(18, "VSK_EventCall_4WString", EventCall4WString),
    ROW(19, "VSK_EventCall_1Int1WString", EventCall1Int1WString),
    ROW(20, "VSK_MovieElementSetPos", ElementSetPos),
    ROW(21, "VSK_MovieElementSetText", ElementSetText),
    ROW(22, "VSK_MovieElementSetWText", ElementSetWText),
    ROW(23, "VSK_GetMovieIndexFromKey", MovieIndexFromKey),
    ROW(24, "VSK_PlayerSetMovie", PlayerSetMovie),
    ROW(25, "VSK_CreateMovieElement", CreateElement),
    ROW(26, "VSK_RemoveMovieElement", RemoveElement),
    ROW(27, "VSK_MovieElementSetWorldPos", ElementSetWorldPos),
    ROW(28, "VSK_ActivatePlayer", ActivatePlayer),
    ROW(29, "VSK_IsPlayerActive", IsPlayerActive),
    ROW(30, "VSK_MovieElementSetSize", ElementSetSize),
    ROW(31, "VSK_MovieElementSetScale", ElementSetScale),
    ROW(32, "VSK_MovieElementSetRotation", ElementSetRotation),
    ROW(33, "VSK_MovieElementGotoFrame", ElementGotoFrame),
    ROW(34, "VSK_MovieElementGotoFrameLabel", ElementGotoLabel),
    ROW(35, "VSK_GetMovieIntVariable", GetIntVariable),
    ROW(36, "VSK_SetMovieIntVariable", SetIntVariable),
    ROW(37, "VSK_TrackEnableInput", TrackEnableInput),
    ROW(38, "VSK_TrackDisableInput", TrackDisableInput),
};
#undef ROW

}  // namespace

// kRows has static storage, so its rows stay valid after registration returns.
void VSK_RegisterLibrary() { SCR_RegisterLibraryRows(kRows, VSK_TypeKey); }
