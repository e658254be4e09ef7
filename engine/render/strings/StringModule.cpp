/*
 * Keeps the text of the string slots back to back in one character buffer and answers which slots
 * and segments a pass draws. SetText reserves a range at the buffer's used end or reuses the
 * slot's own; insertions and deletions move the ranges behind it and correct their offsets, so an
 * offset or text pointer holds only until the next change. Public editing calls take the mutex and
 * hand over to private helpers that expect it held, since it is not recursive. UpdateTimers frees
 * records that ran out, leaving them one more draw. The STR_ functions at the end apply this to
 * one global module and fetch font textures and glyph tables.
 */
#include "render/strings/StringModule.h"

#include <algorithm>
#include <cstring>

#include "core/GrowArray.h"
#include "render/device/RenderTargetPool.h"
#include "render/scene/TextureRegistry.h"
#include "render/materials/Material.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/TextureResources.h"

namespace str {

namespace {
template <typename T>
bool Within(int32_t i, const std::vector<T>& v) {
    return i >= 0 && size_t(i) < v.size();
}

// Gives the first record without InUse, so a slot whose timer ran out is taken again even while it
// still owns text storage. With none free the list grows by Step and the first new index is
// returned: 128 full slots become 160 and the answer is 128. Growing moves the records, so
// references taken earlier do not survive it.
template <typename T>
int32_t Allocate(std::vector<T>& v) {
    for (size_t i = 0; i < v.size(); ++i)
        if ((v[i].flags & InUse) == 0) return int32_t(i);
    if (v.size() + Step > MaxEntries) return -1;
    const size_t first = v.size();
    v.resize(first + Step);
    return int32_t(first);
}

template <typename T>
std::vector<int32_t> InOrder(const std::vector<T>& v, bool (*takes)(const T&, const void*), const void* context) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < v.size(); ++i)
        if (takes(v[i], context)) out.push_back(int32_t(i));
    // Stability keeps index order within one level: orders 5, 0, 5 for indices 0, 1, 2 give 1, 0,
    // 2.
    std::stable_sort(out.begin(), out.end(), [&](int32_t a, int32_t b) { return v[size_t(a)].order < v[size_t(b)].order; });
    return out;
}

struct Filter {
    bool pass3d;
    uint8_t viewport;
    uint32_t mask;
};

template <typename T>
bool Drawn(const T& e, const Filter& f) {
    // Fresh counts as drawable because a record that just ran out has already lost InUse. Groups
    // from 32 up are refused, as shifting a 32-bit mask that far is undefined.
    return (e.flags & (InUse | Fresh)) != 0 && (e.flags & Hidden) == 0 && e.group < 32 &&
           ((f.mask >> e.group) & 1u) != 0 && e.viewport == f.viewport;
}
}  // namespace

void Module::Init() {
    std::lock_guard lock(mutex_);
    if (initialised_) return;
    text_.assign(StartText, 0);
    used_ = 0;
    slots_.assign(StartSlots, Slot{});
    segments_.clear();
    groupMask_ = 0xFFFFFFFFu;
    debugMask_ = 0;
    screenWidth = 640;
    screenHeight = 480;
    initialised_ = true;
}

// Empties the records but keeps their number and the buffer's size, so slot indices stay in range
// while their contents are gone. The caller holds the mutex.
void Module::ClearAll() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    std::fill(segments_.begin(), segments_.end(), Segment{});
    std::fill(text_.begin(), text_.end(), 0);
    used_ = 0;
    font_ = nullptr;
    pages_.clear();
    bindings_.clear();
    elements_.clear();
    groupMask_ = 0xFFFFFFFFu;
    debugMask_ = 0;
    screenWidth = 640;
    screenHeight = 480;
}

void Module::Reset() {
    std::lock_guard lock(mutex_);
    ClearAll();
}

void Module::Shutdown() {
    // Lists freed after the shut-down have no font to take away.
    if (this == &GlobalModule()) Z3D_SetMaterialListGoneHook(nullptr);
    std::lock_guard lock(mutex_);
    // Swapping with an empty vector releases the memory, which clear() would keep. With the lists
    // empty and initialised_ false, later calls find no slot, and Init can set the module up
    // again.
    std::vector<char16_t>().swap(text_);
    std::vector<Slot>().swap(slots_);
    std::vector<Segment>().swap(segments_);
    std::vector<Z3D_FontLetters*>().swap(pages_);
    std::vector<int32_t>().swap(bindings_);
    std::vector<uint16_t>().swap(elements_);
    font_ = nullptr;
    used_ = 0;
    groupMask_ = 0xFFFFFFFFu;
    debugMask_ = 0;
    initialised_ = false;
}

int32_t Module::SetFont(const Z3D_MaterialList* list) {
    std::lock_guard lock(mutex_);
    if (list == font_) return 0;
    // Slots, segments and page bindings refer to pages of the old font, so they go before the new
    // one is stored; a null list ends here with everything cleared.
    ClearAll();
    font_ = list;
    if (!list) return 0;
    const uint32_t count = list->Count();
    pages_.assign(count, nullptr);
    bindings_.assign(count, -1);
    elements_.reserve(count);
    int32_t withTable = 0;
    for (uint32_t i = 0; i < count; ++i)
        if ((pages_[i] = STR_GetFontPage(list, i)) != nullptr) ++withTable;
    return withTable;
}

const Z3D_MaterialList* Module::Font() const { return font_; }

void Module::ForgetFont(const Z3D_MaterialList* list) {
    std::lock_guard lock(mutex_);
    if (list == nullptr || list != font_) return;
    ClearAll();
    font_ = nullptr;
}

// Elements are numbered by first use: pages 3, 0, 3 give 0, 1, 0 and leave elements_ as 3, 0.
// Takes no lock, so the caller must hold Mutex().
int32_t Module::BindPage(uint32_t page) {
    if (page >= bindings_.size()) return -1;
    if (bindings_[page] < 0) {
        bindings_[page] = int32_t(elements_.size());
        elements_.push_back(uint16_t(page));
    }
    return bindings_[page];
}

void Module::UnbindPages() {
    std::fill(bindings_.begin(), bindings_.end(), -1);
    elements_.clear();
}

int32_t Module::AllocSlot() { return Allocate(slots_); }
int32_t Module::AllocSegment() { return Allocate(segments_); }

// Makes room for n characters behind used_ without claiming them. With 4096 characters, 4000 used
// and 200 wanted, the size becomes 5120; the last step is cut to MaxText. The resize can move the
// buffer, so pointers from TextOf must be fetched again afterwards.
bool Module::GrowTextBuffer(uint32_t n) {
    // Offsets and capacities are 16-bit: the buffer ends at 65,535 characters.
    if (uint64_t(used_) + n > MaxText) return false;
    size_t capacity = text_.size();
    while (capacity < used_ + n) capacity += TextStep;
    text_.resize(std::min<size_t>(capacity, MaxText), 0);
    return true;
}

// Moves everything from position to the used end by delta and corrects the offsets of the storage
// found there. A positive delta needs GrowTextBuffer first and leaves old characters in the gap
// for the caller to overwrite; a negative one closes the gap over the characters before position.
void Module::ShiftText(uint32_t position, int32_t delta) {
    if (position > used_) return;
    char16_t* base = text_.data();
    const uint32_t tail = used_ - position;
    if (delta < 0 && uint32_t(-delta) > position) return;
    // The two ranges overlap when the tail is longer than the shift, hence memmove.
    std::memmove(base + int64_t(position) + delta, base + position, size_t(tail) * sizeof(char16_t));
    if (delta < 0) std::fill(base + used_ + delta, base + used_, 0);
    used_ = uint32_t(int64_t(used_) + delta);
    for (Slot& s : slots_)
        if ((s.flags & HasStorage) && s.offset >= position) s.offset = uint16_t(s.offset + delta);
}

// Ensures the slot owns at least n characters and returns its capacity, or -1. Storage is never
// shrunk here: a slot with 20 characters asked for 8 keeps its 20.
int32_t Module::ReserveSlotText(int32_t slot, int32_t n) {
    if (!Within(slot, slots_) || n <= 0) return -1;
    Slot& s = slots_[size_t(slot)];
    if (s.flags & HasStorage) {
        if (s.capacity >= n) return s.capacity;
        const uint32_t more = uint32_t(n) - s.capacity;
        if (!GrowTextBuffer(more)) return -1;
        const uint16_t own = s.offset;
        // The slots behind are pushed back by the shortage, so this one grows in place. From 10 to
        // 16 characters, they move by 6.
        ShiftText(uint32_t(s.offset) + s.capacity, int32_t(more));
        s.offset = own;
        std::fill(text_.begin() + s.offset + s.capacity, text_.begin() + s.offset + n, 0);
        s.capacity = uint16_t(n);
        return n;
    }
    if (!GrowTextBuffer(uint32_t(n))) return -1;
    // Fits 16 bits because GrowTextBuffer has just held used_ + n to MaxText.
    s.offset = uint16_t(used_);
    s.capacity = uint16_t(n);
    used_ += uint32_t(n);
    s.flags |= HasStorage;
    return n;
}

// Bounded by the capacity as well as the terminator, so a slot without storage has length 0 and
// nothing is read.
uint32_t Module::LengthOf(const Slot& s) const {
    const char16_t* t = TextOf(s);
    uint32_t n = 0;
    while (n < s.capacity && t[n] != 0) ++n;
    return n;
}

int32_t Module::SetText(int32_t slot, const char16_t* text, const mth::Vector3& position, int32_t length, float value,
                        uint8_t group, uint8_t byte, uint8_t viewport) {
    if (!text) return -1;
    std::lock_guard lock(mutex_);
    if (!initialised_) return -1;
    if (slot == -1) slot = AllocSlot();
    // Also catches a failed allocation, since -1 is outside the list. A slot in use is not
    // overwritten: it must be deleted or run out first.
    if (!Within(slot, slots_) || (slots_[size_t(slot)].flags & InUse)) return -1;
    size_t n = 0;
    while (n < MaxText && text[n] != 0) ++n;
    // One more than the text for its terminator. A larger length reserves room that later
    // insertions can fill without moving other slots.
    if (length <= 0) length = int32_t(n + 1);
    if (ReserveSlotText(slot, length) < 0) return -1;
    Slot& s = slots_[size_t(slot)];
    // The copy stops at the text's end and always leaves a terminator.
    const size_t copied = std::min(n, size_t(s.capacity) - 1);
    char16_t* to = text_.data() + s.offset;
    std::copy(text, text + copied, to);
    std::fill(to + copied, to + s.capacity, 0);
    s.position = position;
    s.value = value;
    s.group = group;
    s.byte = byte;
    s.viewport = viewport;
    s.order = 0;
    // A new text starts as 2D at order 0, so Set3D and SetOrder have to follow SetText, not
    // precede it.
    s.followed = nullptr;
    s.flags = (s.flags | InUse) & ~(Hidden | Fresh);
    return slot;
}

int32_t Module::SetSegment(int32_t segment, const mth::Vector3& a, const mth::Vector3& b, float width, uint32_t colour,
                           uint8_t page, uint16_t glyph, float value, uint8_t group, uint8_t byte, uint8_t viewport) {
    std::lock_guard lock(mutex_);
    if (!initialised_) return -1;
    if (segment == -1) segment = AllocSegment();
    if (!Within(segment, segments_) || (segments_[size_t(segment)].flags & InUse)) return -1;
    Segment& s = segments_[size_t(segment)];
    s.a = a;
    s.b = b;
    s.width = width;
    s.colour = colour;
    s.page = page;
    s.glyph = glyph;
    s.value = value;
    s.group = group;
    s.byte = byte;
    s.viewport = viewport;
    s.order = 0;
    s.flags = (s.flags | InUse) & ~(Hidden | Fresh);
    return segment;
}

// Finds "/M<number>/" in either case and returns the index just behind its closing slash. For
// number 3 in "ab/M3/cd" that is 6. Leading zeros match too, as values are compared.
int32_t Module::FindMarker(const char16_t* text, uint32_t length, uint32_t number) {
    for (uint32_t i = 0; i + 2 < length; ++i) {
        if (text[i] != u'/' || (text[i + 1] != u'M' && text[i + 1] != u'm')) continue;
        uint32_t j = i + 2, value = 0, digits = 0;
        // Nine digits at most keep value within 32 bits; a longer run then meets a digit instead
        // of the slash and does not match.
        while (j < length && text[j] >= u'0' && text[j] <= u'9' && digits < 9) {
            value = value * 10 + uint32_t(text[j] - u'0');
            ++j;
            ++digits;
        }
        if (digits && j < length && text[j] == u'/' && value == number) return int32_t(j + 1);
    }
    return -1;
}

// Turns a count of visible characters into a buffer index by stepping over markup between slashes,
// where only a "/&" run counts as a character. In "a/&65/b" position 2 gives index 6. The scan
// stops once the count is reached, so position 1 gives 1, ahead of the markup. A position past the
// end gives length, as does an unclosed run.
uint32_t Module::CharToIndex(const char16_t* text, uint32_t length, uint32_t position) {
    uint32_t i = 0, count = 0;
    while (i < length && count < position) {
        if (text[i] != u'/') {
            ++i;
            ++count;
            continue;
        }
        uint32_t j = i + 1;
        while (j < length && text[j] != u'/') ++j;
        if (i + 1 < length && text[i + 1] == u'&') ++count;  // a character by its code
        i = std::min(j + 1, length);
    }
    return i;
}

// Position selects the method: negative appends, 0 to 10000 counts visible characters, 10001 to
// 19999 names marker 1 to 9999, and from 20000 it is a plain index, 20005 meaning 5. The result is
// kept as an index, which stays valid when the buffer moves.
int32_t Module::Insert(int32_t slot, int32_t position, const char16_t* text, uint32_t n) {
    if (!Within(slot, slots_)) return -1;
    if ((slots_[size_t(slot)].flags & (HasStorage | InUse)) == 0) return -1;
    const uint32_t length = LengthOf(slots_[size_t(slot)]);
    const char16_t* own = TextOf(slots_[size_t(slot)]);
    int64_t at;
    if (position >= MarkerFirst && position <= MarkerLast) {
        at = FindMarker(own, length, uint32_t(position - 10000));
        if (at < 0) return -1;
    } else if (position < 0) {
        at = length;
    } else if (position <= 10000) {
        at = CharToIndex(own, length, uint32_t(position));
    } else if (position >= RawIndex) {
        at = int64_t(position) - RawIndex;
    } else {
        return -1;
    }
    // Past the text's end would leave unset characters inside it.
    if (at > int64_t(length) || at >= slots_[size_t(slot)].capacity) return -1;
    if (n == 0) return 0;
    // The 1 is the terminator. Without room the slot gains n characters, not just the shortage:
    // "ab" in 3 characters taking 2 more ends with capacity 5.
    if (slots_[size_t(slot)].capacity < uint64_t(length) + n + 1) {
        if (uint64_t(slots_[size_t(slot)].capacity) + n > MaxText || !GrowTextBuffer(n)) return -1;
        Slot& s = slots_[size_t(slot)];
        const uint16_t offset = s.offset;
        ShiftText(uint32_t(offset + at), int32_t(n));
        // An insertion at index 0 shifts from the slot's own offset, so ShiftText moves that
        // offset as well; it is put back to take in the gap.
        s.offset = offset;
        s.capacity = uint16_t(s.capacity + n);
    } else {
        const Slot& s = slots_[size_t(slot)];
        char16_t* t = text_.data() + s.offset;
        // Copies from the back because the ranges overlap; length + 1 carries the terminator
        // along.
        std::copy_backward(t + at, t + length + 1, t + length + 1 + n);
    }
    std::copy(text, text + n, text_.data() + slots_[size_t(slot)].offset + at);
    return 0;
}

int32_t Module::InsertText(int32_t slot, int32_t position, const char16_t* text) {
    if (!text) return -1;
    std::lock_guard lock(mutex_);
    uint32_t n = 0;
    while (n < MaxText && text[n] != 0) ++n;
    return Insert(slot, position, text, n);
}

int32_t Module::InsertSlotCopy(int32_t slot, int32_t position, int32_t source) {
    std::lock_guard lock(mutex_);
    if (!Within(source, slots_) || (slots_[size_t(source)].flags & (HasStorage | InUse)) == 0) return -1;
    const Slot& from = slots_[size_t(source)];
    // Copied first: the insertion may move the buffer or be into itself.
    const std::u16string copy(TextOf(from), LengthOf(from));
    return Insert(slot, position, copy.data(), uint32_t(copy.size()));
}

void Module::DeleteSlot(int32_t slot) {
    std::lock_guard lock(mutex_);
    if (!Within(slot, slots_)) return;
    Slot& s = slots_[size_t(slot)];
    if ((s.flags & (HasStorage | InUse)) == 0) return;
    const bool stored = (s.flags & HasStorage) != 0;
    const uint32_t end = uint32_t(s.offset) + s.capacity, capacity = s.capacity;
    // Cleared before the shift so that ShiftText no longer counts this slot as storage. With
    // offset 10 and capacity 5, a slot at 15 moves to 10.
    s.flags = 0;
    s.capacity = 0;
    if (stored) ShiftText(end, -int32_t(capacity));
}

// States other than 0 and 1 change nothing and report the present one. Hiding does not stop the
// timer.
int32_t Module::SetSlotVisibility(int32_t slot, int32_t state) {
    std::lock_guard lock(mutex_);
    if (!Within(slot, slots_)) return -1;
    Slot& s = slots_[size_t(slot)];
    if (state == 1) s.flags &= ~Hidden;
    if (state == 0) s.flags |= Hidden;
    if (state == 0 || state == 1) return state;
    return (s.flags & Hidden) ? 0 : 1;
}

bool Module::GetSlotText(int32_t slot, std::u16string& out) const {
    std::lock_guard lock(mutex_);
    if (!Within(slot, slots_) || (slots_[size_t(slot)].flags & (HasStorage | InUse)) == 0) return false;
    out.assign(TextOf(slots_[size_t(slot)]), LengthOf(slots_[size_t(slot)]));
    return true;
}

uint32_t Module::SetGroupMask(uint32_t set, uint32_t clear) {
    std::lock_guard lock(mutex_);
    // A bit in both arguments ends up cleared; passing 0, 0 just reads the mask.
    groupMask_ = (groupMask_ | set) & ~clear;
    return groupMask_;
}

uint32_t Module::SetDebugGroupMask(uint32_t set, uint32_t clear) {
    std::lock_guard lock(mutex_);
    debugMask_ = (debugMask_ | set) & ~clear;
    return debugMask_;
}

void Module::SetOrder(int32_t slot, uint8_t order) {
    std::lock_guard lock(mutex_);
    if (Within(slot, slots_)) slots_[size_t(slot)].order = order;
}

void Module::SetView(int32_t slot, uint8_t viewport) {
    std::lock_guard lock(mutex_);
    if (Within(slot, slots_)) slots_[size_t(slot)].viewport = viewport;
}

void Module::Set3D(int32_t slot, const mth::Transform* followed, uint8_t flags3d) {
    std::lock_guard lock(mutex_);
    if (!Within(slot, slots_)) return;
    // Without an object the string stays 3D, at the identity.
    static const mth::Transform identity = [] {
        mth::Transform t;
        mth::MTH_TransformSetIdentity(t);
        return t;
    }();
    // SlotsToDraw tells 3D from 2D by this pointer being set, so null cannot stand for no object.
    // The transform is not copied and must outlive its use by the slot.
    slots_[size_t(slot)].followed = followed ? followed : &identity;
    slots_[size_t(slot)].flags3d = flags3d;
}

// Splits the 3D groups between two passes: with group mask 0xF and debug mask 0x4, the debug pass
// gets 0x4 and the other 0xB. The 2D pass ignores the debug mask.
uint32_t Module::EffectiveMask(bool pass3d, bool debug) const {
    if (!pass3d) return groupMask_;
    return groupMask_ & (debug ? debugMask_ : ~debugMask_);
}

std::vector<int32_t> Module::SlotsToDraw(bool pass3d, uint8_t viewport, uint32_t mask) const {
    const Filter f{pass3d, viewport, mask};
    return InOrder<Slot>(
        slots_,
        [](const Slot& s, const void* c) {
            const Filter& f = *static_cast<const Filter*>(c);
            return Drawn(s, f) && (s.followed != nullptr) == f.pass3d;
        },
        &f);
}

std::vector<int32_t> Module::SegmentsToDraw(uint8_t viewport, uint32_t mask) const {
    const Filter f{false, viewport, mask};
    return InOrder<Segment>(
        segments_, [](const Segment& s, const void* c) { return Drawn(s, *static_cast<const Filter*>(c)); }, &f);
}

namespace {
template <typename T>
void RunTimers(std::vector<T>& records, float dt) {
    for (T& e : records) {
        // Ends the extra draw granted by the previous update. With value 0.05 and steps of 0.02,
        // the third update sets Fresh and the fourth removes it.
        e.flags &= ~Fresh;
        if (!(e.flags & InUse) || e.value < 0) continue;
        e.value -= dt;
        // Drawn once more in this frame, then the record is free.
        if (e.value < 0) e.flags = (e.flags & ~InUse) | Fresh;
    }
}
}  // namespace

void Module::UpdateTimers(float dt) {
    // Written this way to turn away NaN too. A zero step leaves Fresh set, so such a record stays
    // drawable until time moves on.
    if (!(dt > 0)) return;
    std::lock_guard lock(mutex_);
    RunTimers(slots_, dt);
    RunTimers(segments_, dt);
}

void STR_UpdateTimers(float dt) { GlobalModule().UpdateTimers(dt); }

Module& GlobalModule() {
    static Module module;
    return module;
}

void STR_Init() { GlobalModule().Init(); }
void STR_Reset() { GlobalModule().Reset(); }
void STR_Shutdown() { GlobalModule().Shutdown(); }
int32_t STR_SetFontMaterialList(const Z3D_MaterialList* list) {
    // The module keeps the list by pointer; a world's unload may free it.
    if (list) Z3D_SetMaterialListGoneHook([](const Z3D_MaterialList* gone) { GlobalModule().ForgetFont(gone); });
    // Gives 0 for a null list and for the font already set, so the texture loop below neither
    // dereferences null nor runs again for the same font.
    const int32_t pages = GlobalModule().SetFont(list);
    // No visual draws the font's pages, so nothing else registers their
    // textures: made resident here as a world's are when it starts.
    if (pages > 0 && g_Z3D_TextureRegistry) {
        bool missing = false;
        for (uint32_t i = 0; i < list->Count(); ++i)
            if (Z3D_Texture* t = STR_GetFontTexture(list, i); t && !t->gpuTexture) {
                Z3D_RegisterMaterialTexture(t);
                missing = true;
            }
        if (missing) Z3D_LoadPendingTextures(*g_Z3D_TextureRegistry, 0, 0);
    }
    return pages;
}
const Z3D_MaterialList* STR_GetFontMaterialList() { return GlobalModule().Font(); }

Z3D_Texture* STR_GetFontTexture(const Z3D_MaterialList* list, uint32_t i) {
    // The count is checked first because Count() - 1 would wrap on an empty list.
    if (!list || list->Count() == 0) return nullptr;
    const Z3D_MultiMaterial* page = list->GetItem(uint16_t(std::min<uint32_t>(i, list->Count() - 1u)));
    if (!page || page->layerCount == 0 || !page->layers || !page->layers[0]) return nullptr;
    GrowArray textures(sizeof(void*), 4);
    page->layers[0]->CollectResources(textures);
    if (textures.Count() == 0) return nullptr;
    return static_cast<Z3D_Texture*>(textures.Get<void*>(0));
}

Z3D_FontLetters* STR_GetFontPage(const Z3D_MaterialList* list, uint32_t i) {
    Z3D_Texture* texture = STR_GetFontTexture(list, i);
    if (!texture || !texture->letters) return nullptr;
    // Writes into the texture's own table, so each call refreshes the size: 512 by 256 gives
    // 0x01000200.
    auto* letters = static_cast<Z3D_FontLetters*>(texture->letters);
    // The table's two 16-bit size words: width low, height high.
    letters->word = (texture->width & 0xFFFFu) | ((texture->height & 0xFFFFu) << 16);
    return letters;
}

}  // namespace str
