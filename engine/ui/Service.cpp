/*
 * Turns requests made by player and element index into flag changes and posted changes on the
 * objects behind those indices. Each request walks from manager to player and, if needed, to
 * element, and a missing step ends it with 0, -1 or no effect. The service object lives in the
 * class manager under InterfaceName, where CreateService puts it, GetService finds it and
 * DestroyService removes it. In the other direction, VSK_ScriptHost::Call takes a movie's call and
 * hands it to the registered listeners, or to the player's objects when no service is published.
 */
#include "ui/Service.h"

#include <cmath>
#include <cstdio>

#include "core/math/Vector3.h"
#include "ui/Elements.h"
#include "ui/InputForwarder.h"
#include "ui/Manager.h"
#include "ui/Object.h"

namespace VESk {
namespace {

VSK_Player* PlayerOf(uint32_t index) {
    VSK_Manager* m = VSK_GetManager();
    return m ? m->PlayerAt(index) : nullptr;
}

// One null covers a missing manager, player or element, so callers need a single test.
VSK_Element* ElementOf(uint32_t player, int32_t element) {
    VSK_Player* p = PlayerOf(player);
    return p ? p->ElementAt(element) : nullptr;
}

// Ties the class name to its factory and size. The class manager is given this record's address,
// so it has to be a static object.
com::ClassRecord g_record{ClassName, &com::CreateObject<VESk_Implementation>, sizeof(VESk_Implementation)};

}  // namespace

VESk_Implementation::VESk_Implementation() {
    // Queues the indices in ascending order, so the first listener gets 0.
    for (int32_t i = 0; i < 8; ++i) freeIndices_.push_back(i);
}

const com::ClassRecord* VESk_Implementation::GetClassRecord() const { return &g_record; }
com::ClassRecord* VESk_Implementation::Record() { return &g_record; }

// The cast relies on CreateService having published a VESk_Implementation under this name; a null
// passes through it unchanged.
VESk_Implementation* GetService() {
    return static_cast<VESk_Implementation*>(com::ClassManager::Get().FindService(InterfaceName));
}

// Can be called repeatedly: an already published service is kept and counts as success. The class
// is looked up before it is registered because DestroyService leaves it registered, and a later
// create would otherwise register it twice.
bool CreateService() {
    com::ClassManager& c = com::ClassManager::Get();
    if (c.FindService(InterfaceName)) return true;
    if (!c.FindClass(ClassName)) c.RegisterClass(&g_record);
    return c.CreateAndPublish(ClassName, InterfaceName) != nullptr;
}

void DestroyService() {
    com::ClassManager& c = com::ClassManager::Get();
    com::Object* s = c.FindService(InterfaceName);
    if (!s) return;
    // The name is withdrawn before the delete, so a lookup cannot return a destroyed object.
    c.Unpublish(InterfaceName);
    delete s;
}

// A 1 means the call was handed to the player, not that the movie has a function of that name.
int32_t VESk_Implementation::PostEventCall(uint32_t player, const char16_t* name, uint32_t count,
                                           const char16_t* const* args) {
    VSK_Player* p = PlayerOf(player);
    if (!p) return 0;
    p->PostCall(name, count, args);
    return 1;
}

void VESk_Implementation::SetInputDisabled(int32_t flag) {
    if (VSK_Manager* m = VSK_GetManager()) m->SetInputDisabled(flag);
}

int32_t VESk_Implementation::UpdatePadAnalog(uint32_t player, uint32_t pad) {
    VSK_Player* p = PlayerOf(player);
    VSK_Manager* m = VSK_PeekManager();
    if (!p || !m || !m->forwarder) return 0;
    return m->forwarder->PadAnalog(p, pad);
}

int32_t VESk_Implementation::KeyEvent(uint32_t player, int32_t key, int32_t state, uint32_t modifiers) {
    VSK_Player* p = PlayerOf(player);
    // Negative results from the player count as unhandled; zero and above give 1.
    return p && p->KeyEvent(key, state, modifiers) >= 0 ? 1 : 0;
}

// Generates the three player flag setters. SetFlags takes the bit as its first argument to turn it
// on and as its second to turn it off: ActivatePlayer(p, 1) becomes SetFlags(VSK_PlayerActive, 0),
// and ActivatePlayer(p, 0) becomes SetFlags(0, VSK_PlayerActive).
#define VSK_FLAG_OP(Name, Bit)                                              \
    void VESk_Implementation::Name(uint32_t player, int32_t flag) {        \
        if (VSK_Player* p = PlayerOf(player))                               \
            p->SetFlags(flag ? (Bit) : 0u, flag ? 0u : (Bit));              \
    }
VSK_FLAG_OP(SetPlayerPersistent, VSK_PlayerPersistent)
VSK_FLAG_OP(ActivatePlayer, VSK_PlayerActive)
VSK_FLAG_OP(ShowPlayer, VSK_PlayerDrawn)
#undef VSK_FLAG_OP

int32_t VESk_Implementation::IsPlayerActive(uint32_t player) {
    VSK_Player* p = PlayerOf(player);
    return p && (p->flags & VSK_PlayerActive) ? 1 : 0;
}

int32_t VESk_Implementation::IsPlayerShown(uint32_t player) {
    VSK_Player* p = PlayerOf(player);
    return p && (p->flags & VSK_PlayerDrawn) ? 1 : 0;
}

void VESk_Implementation::ActivateTrack(uint32_t player, int32_t flag) {
    VSK_Player* p = PlayerOf(player);
    // The flag lives in the movie's slot, so a movie has to be bound first. A request made earlier
    // is dropped, not remembered.
    if (!p || !p->movie || !p->movie->slot) return;
    if (flag)
        p->movie->slot->flags |= VSK_SlotActive;
    else
        p->movie->slot->flags &= ~uint32_t(VSK_SlotActive);
}

int32_t VESk_Implementation::IsTrackActivated(uint32_t player) {
    VSK_Player* p = PlayerOf(player);
    return p && p->movie && p->movie->slot && (p->movie->slot->flags & VSK_SlotActive) ? 1 : 0;
}

int32_t VESk_Implementation::IsMovieLoaded(uint32_t player) {
    VSK_Player* p = PlayerOf(player);
    return p && p->loaded ? 1 : 0;
}

int32_t VESk_Implementation::GetMovieIndexFromKey(uint32_t key) {
    VSK_Manager* m = VSK_GetManager();
    return m ? m->FindSlot(key) : -1;
}

int32_t VESk_Implementation::PlayerSetMovie(uint32_t player, int32_t slot) {
    VSK_Player* p = PlayerOf(player);
    VSK_Manager* m = VSK_PeekManager();
    // The sign is tested before the cast to size_t and the range before the indexing. Entries of
    // items can be null, so an in-range slot may still be refused.
    if (!p || !m || slot < 0 || size_t(slot) >= m->items.size() || !m->items[size_t(slot)]) return 0;
    return p->BindMovie(m->items[size_t(slot)]);
}

void VESk_Implementation::SetPlayerViewport(uint32_t player, uint16_t filter) {
    if (VSK_Player* p = PlayerOf(player)) p->viewportFilter = filter;
}

void VESk_Implementation::EnableTrackInput(uint32_t player, int32_t flag) {
    VSK_Player* p = PlayerOf(player);
    // Without a slot the player's own input flag stays as it was too, so both levels change
    // together or not at all.
    if (!p || !p->movie || !p->movie->slot) return;
    constexpr uint32_t bits = VSK_SlotMouse | VSK_SlotKeyboard | VSK_SlotPad;
    if (flag)
        p->movie->slot->flags |= bits;
    else
        p->movie->slot->flags &= ~bits;
    p->SetFlags(flag ? VSK_PlayerInput : 0u, flag ? 0u : VSK_PlayerInput);
}

int32_t VESk_Implementation::CreateMovieElement(uint32_t player, const char16_t* path) {
    VSK_Player* p = PlayerOf(player);
    // Answers -1 for a missing player, not the 0 used elsewhere, because the result is an element
    // index.
    return p ? p->CreateElement(path) : -1;
}

int32_t VESk_Implementation::RemoveMovieElement(uint32_t player, int32_t element) {
    VSK_Player* p = PlayerOf(player);
    return p ? p->RemoveElement(element) : 0;
}

int32_t VESk_Implementation::MovieElementSetWorldPos(uint32_t player, int32_t element, const mth::Vector3& v) {
    VSK_Element* e = ElementOf(player, element);
    if (!e) return 0;
    e->PostWorldPosition(v.x, v.y, v.z);
    return 1;
}

// Generates the setters that take two floats. Their 1 says that the element was found and the
// change posted.
#define VSK_ELEMENT_OP2(Name, Post)                                                         \
    int32_t VESk_Implementation::Name(uint32_t player, int32_t element, float a, float b) { \
        VSK_Element* e = ElementOf(player, element);                                        \
        if (!e) return 0;                                                                    \
        e->Post(a, b);                                                                       \
        return 1;                                                                            \
    }
VSK_ELEMENT_OP2(MovieElementSetPos, PostPosition)
VSK_ELEMENT_OP2(MovieElementSetScale, PostScale)
VSK_ELEMENT_OP2(MovieElementSetSize, PostSize)
#undef VSK_ELEMENT_OP2

int32_t VESk_Implementation::MovieElementSetRotation(uint32_t player, int32_t element, float radians) {
    VSK_Element* e = ElementOf(player, element);
    if (!e) return 0;
    // Radians to degrees, by 180 / pi: 1.5708 becomes about 90.
    e->PostRotation(radians * 57.295776f);
    return 1;
}

int32_t VESk_Implementation::MovieElementSetVisible(uint32_t player, int32_t element, uint32_t visible) {
    VSK_Element* e = ElementOf(player, element);
    if (!e) return 0;
    e->PostVisible(visible);
    return 1;
}

int32_t VESk_Implementation::MovieElementSetAlpha(uint32_t player, int32_t element, float alpha) {
    VSK_Element* e = ElementOf(player, element);
    if (!e) return 0;
    e->PostAlpha(alpha);
    return 1;
}

// Widens each byte to one character without decoding, as the script library's Wide does. Null text
// becomes an empty string here, whereas MovieElementSetWText passes a null on to PostText.
int32_t VESk_Implementation::MovieElementSetText(uint32_t player, int32_t element, const char* text) {
    std::u16string w;
    for (const char* c = text; c && *c; ++c) w.push_back(char16_t(uint8_t(*c)));
    return MovieElementSetWText(player, element, w.c_str());
}

int32_t VESk_Implementation::MovieElementSetWText(uint32_t player, int32_t element, const char16_t* text) {
    VSK_Element* e = ElementOf(player, element);
    if (!e) return 0;
    e->PostText(text);
    return 1;
}

int32_t VESk_Implementation::MovieElementGotoFrame(uint32_t player, int32_t element, int32_t frame, int32_t play) {
    VSK_Element* e = ElementOf(player, element);
    if (!e) return 0;
    e->PostGotoFrame(frame, play != 0);
    return 1;
}

int32_t VESk_Implementation::MovieElementGotoFrameLabel(uint32_t player, int32_t element, const char* label,
                                                        int32_t play) {
    VSK_Element* e = ElementOf(player, element);
    if (!e) return 0;
    e->PostGotoLabel(label, play != 0);
    return 1;
}

int32_t VESk_Implementation::IsMovieElementValid(uint32_t player, int32_t element) {
    VSK_Element* e = ElementOf(player, element);
    return e && e->IsValid() ? 1 : 0;
}

int32_t VESk_Implementation::GetMovieStringVariable(uint32_t player, int32_t element, const char16_t* name,
                                                    std::u16string& out) {
    VSK_Element* e = ElementOf(player, element);
    // Reading or writing a variable needs a valid element, a check that the position, text and
    // frame calls above leave out. On this early return out keeps its old content, unlike in
    // GetMovieIntVariable.
    if (!e || !e->IsValid()) return 0;
    return e->GetString(name, out) >= 0 ? 1 : 0;
}

int32_t VESk_Implementation::SetMovieStringVariable(uint32_t player, int32_t element, const char16_t* name,
                                                    const char16_t* value) {
    VSK_Element* e = ElementOf(player, element);
    if (!e || !e->IsValid()) return 0;
    e->PostVariableString(name, value, 0);
    return 1;
}

int32_t VESk_Implementation::GetMovieIntVariable(uint32_t player, int32_t element, const char16_t* name,
                                                 int32_t& out) {
    out = 0;
    VSK_Element* e = ElementOf(player, element);
    if (!e || !e->IsValid()) return 0;
    double x = 0;
    if (e->GetNumber(name, x) < 0) return 0;
    // Rounds to nearest with halves away from zero: 2.5 gives 3, -2.5 gives -3, and -0.4 becomes
    // -0.9 and truncates to 0.
    const double r = x > 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    // Limits are applied while the value is still a double, because casting an out-of-range double
    // to int32_t is undefined; 3e9 gives INT32_MAX.
    out = r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : int32_t(r);
    return 1;
}

int32_t VESk_Implementation::SetMovieIntVariable(uint32_t player, int32_t element, const char16_t* name,
                                                 int32_t value) {
    VSK_Element* e = ElementOf(player, element);
    if (!e || !e->IsValid()) return 0;
    // The value travels as a float, which holds every integer exactly only up to 16777216 in
    // magnitude; 16777217 arrives as 16777216.
    e->PostVariableNumber(name, float(value), 0);
    return 1;
}

void VESk_Implementation::SetPlayerLocalizer(uint32_t player, void* localizer) {
    // The cast is valid only if the caller's void* was made from a vesk::Localizer* itself, not
    // from a pointer to a derived class.
    if (VSK_Player* p = PlayerOf(player)) p->SetLocalizer(static_cast<vesk::Localizer*>(localizer));
}

// Answers 0 when registered, 2 when the listener already holds an index, and 3 for null or when
// all eight are taken. The raw pointer is kept, so a listener must be removed before it is
// destroyed.
int32_t VESk_Implementation::AddListener(VSK_Listener* l) {
    if (!l) return 3;
    if (l->registeredIndex != -1) return 2;
    if (freeIndices_.empty()) return 3;
    // Indices are taken from the front and returned to the back, so a freed one is reused last.
    // With 0 to 2 in use, removing 0 and adding a listener gives it 3. Index order, and so call
    // order, can therefore differ from registration order.
    const int32_t i = freeIndices_.front();
    freeIndices_.erase(freeIndices_.begin());
    listeners_[i] = l;
    l->registeredIndex = i;
    return 0;
}

int32_t VESk_Implementation::RemoveListener(VSK_Listener* l) {
    if (!l || l->registeredIndex == -1) return 1;
    const int32_t i = l->registeredIndex;
    // Resetting the index makes a second removal return 1, which keeps the same number from
    // entering the free queue twice.
    l->registeredIndex = -1;
    if (i >= 0 && i < 8) {
        listeners_[i] = nullptr;
        freeIndices_.push_back(i);
    }
    return 0;
}

int32_t VESk_Implementation::NotifyListeners(uint32_t player, uint32_t count, const char16_t* const* args) {
    // The cap equals the size of the copies array below; a larger count would write past it.
    if (count > 20) {
        std::fprintf(stderr, "[VESK] a movie call of %u arguments: the listeners get the first 20\n", count);
        count = 20;
    }
    // Reads each cell as it reaches it, so a listener may remove itself inside Call, and one added
    // at a later index during the loop still gets this call.
    for (VSK_Listener* l : listeners_) {
        if (!l) continue;
        // Each listener gets fresh strings that last only for its Call, so it must copy what it
        // wants to keep. Null arguments, or a null list, arrive as empty strings.
        std::u16string copies[20];
        for (uint32_t i = 0; i < count; ++i) copies[i] = args && args[i] ? args[i] : u"";
        l->Call(player, count, copies);
    }
    return 0;
}

}  // namespace VESk

// ---- the manager's script host ----

int32_t VSK_ScriptHost::Call(vesk::Player* player, int32_t count, const char16_t* const* args, int32_t) {
    auto* p = static_cast<VSK_Player*>(player);
    if (VESk::VESk_Implementation* s = VESk::GetService())
        return s->NotifyListeners(p ? p->index : 0, uint32_t(count < 0 ? 0 : count), args);
    // Reached only when no service is published. The player's objects then get a fixed message,
    // without the call's name or arguments.
    VSK_Manager* m = VSK_PeekManager();
    if (m && p)
        if (auto* objects = m->GetPlayerObjects(p))
            for (VSK_Object* o : *objects) MDF_NotifyListeners(static_cast<MDF*>(o), 0x1CFFFF, 0);
    return 0;
}

int32_t VSK_ScriptHost::CallForText(vesk::Player*, int32_t, const char16_t* const*, std::u16string& out) {
    out = u"OutputValue";
    return 0;
}
