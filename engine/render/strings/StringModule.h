#pragma once

// The screen strings as one module: every slot's text lives in one shared
// wide-character buffer, slots and segments grow in steps of 32, and the
// draw takes them level by level of their order. Every operation holds the
// module's mutex, so the render side never reads a buffer being regrown.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/math/Transform.h"
#include "core/math/Vector3.h"

class Z3D_MaterialList;
struct Z3D_FontLetters;
struct Z3D_Texture;

namespace str {

constexpr uint32_t HasStorage = 0x1, InUse = 0x2, Hidden = 0x4, Fresh = 0x8;
constexpr uint32_t StartText = 4096, TextStep = 1024, MaxText = 65535;
constexpr uint32_t StartSlots = 128, Step = 32, MaxEntries = 1024;

// Insertion positions.
constexpr int32_t MarkerFirst = 10001, MarkerLast = 19999, RawIndex = 20000;

struct Slot {
    mth::Vector3 position;
    uint32_t flags = 0;
    uint16_t offset = 0, capacity = 0;
    uint8_t group = 0, viewport = 0, byte = 0, order = 0;
    float value = 0;
    // What the last draw laid out, and the box its text asked for.
    float textWidth = 0, textHeight = 0, wrapWidth = 0, boxHeight = 0, marginX = 0, marginY = 0;
    uint32_t boxColour = 0;
    uint8_t boxGlyph = 0, boxPage = 0, alignX = 0, alignY = 0;
    const mth::Transform* followed = nullptr;
    uint8_t flags3d = 0;
};

struct Segment {
    mth::Vector3 a, b;
    float width = 0;
    uint32_t flags = 0;
    uint8_t group = 0, viewport = 0, byte = 0, order = 0;
    uint32_t colour = 0;
    float value = 0;
    uint8_t page = 0;
    uint16_t glyph = 0;
};

class Module {
public:
    void Init();
    void Reset();
    void Shutdown();
    bool Initialised() const { return initialised_; }

    // Slot -1 takes a free one; length <= 0 means the text and its end.
    // The slot, or -1 (no text, slot in use or outside, no room).
    int32_t SetText(int32_t slot, const char16_t* text, const mth::Vector3& position, int32_t length, float value,
                    uint8_t group, uint8_t byte, uint8_t viewport);
    int32_t SetSegment(int32_t segment, const mth::Vector3& a, const mth::Vector3& b, float width, uint32_t colour,
                       uint8_t page, uint16_t glyph, float value, uint8_t group, uint8_t byte, uint8_t viewport);
    // 0 when inserted, -1 when nothing was (also when the buffer is full).
    int32_t InsertText(int32_t slot, int32_t position, const char16_t* text);
    int32_t InsertSlotCopy(int32_t slot, int32_t position, int32_t source);
    void DeleteSlot(int32_t slot);
    int32_t SetSlotVisibility(int32_t slot, int32_t state);
    // A copy of the text: the buffer may move once the lock is gone.
    bool GetSlotText(int32_t slot, std::u16string& out) const;
    // The display timers of the records whose timer runs (a negative one
    // never runs out) go down by dt; one that runs out is drawn in this
    // frame only.
    void UpdateTimers(float dt);
    uint32_t SetGroupMask(uint32_t set, uint32_t clear);
    uint32_t SetDebugGroupMask(uint32_t set, uint32_t clear);
    void SetOrder(int32_t slot, uint8_t order);
    void SetView(int32_t slot, uint8_t viewport);
    // The followed transform (none: the identity) and its 3D flags.
    void Set3D(int32_t slot, const mth::Transform* followed, uint8_t flags3d);

    // The font: its pages' glyph tables (null for a page without one). A new
    // font clears every slot and segment first; the same one changes
    // nothing and answers 0, else the pages that have a table.
    int32_t SetFont(const Z3D_MaterialList* list);
    const Z3D_MaterialList* Font() const;
    // The font list goes: the module forgets it and the texts drawn in it.
    void ForgetFont(const Z3D_MaterialList* list);
    uint32_t PageCount() const { return uint32_t(pages_.size()); }
    Z3D_FontLetters* Page(uint32_t page) const { return page < pages_.size() ? pages_[page] : nullptr; }
    // A page's element of the glyph geometry for the string being built,
    // bound on first use; -1 for a page outside the font.
    int32_t BindPage(uint32_t page);
    void UnbindPages();
    // The page of each glyph-geometry element, in binding order.
    const std::vector<uint16_t>& GlyphElements() const { return elements_; }

    // The group mask a pass draws with.
    uint32_t EffectiveMask(bool pass3d, bool debug) const;
    // The slots a pass draws in the viewport, level by level of their order
    // (index order within a level); the segments likewise (2D only).
    std::vector<int32_t> SlotsToDraw(bool pass3d, uint8_t viewport, uint32_t mask) const;
    std::vector<int32_t> SegmentsToDraw(uint8_t viewport, uint32_t mask) const;

    // What the draw reads, under Mutex().
    std::mutex& Mutex() const { return mutex_; }
    const std::vector<Slot>& Slots() const { return slots_; }
    const std::vector<Segment>& Segments() const { return segments_; }
    const char16_t* TextOf(const Slot& s) const { return text_.data() + s.offset; }
    uint32_t TextCapacity() const { return uint32_t(text_.size()); }
    uint32_t TextUsed() const { return used_; }

    // Where an insertion lands in a text; -1 when there is no such place.
    static int32_t FindMarker(const char16_t* text, uint32_t length, uint32_t number);
    static uint32_t CharToIndex(const char16_t* text, uint32_t length, uint32_t position);

    float screenWidth = 640, screenHeight = 480;
    float glyphScaleX = 1, glyphScaleY = 1;

    // For the draw, under Mutex(): the slot's record by index.
    Slot* SlotAt(int32_t slot) { return slot >= 0 && size_t(slot) < slots_.size() ? &slots_[size_t(slot)] : nullptr; }

private:
    void ClearAll();

    int32_t AllocSlot();
    int32_t AllocSegment();
    bool GrowTextBuffer(uint32_t n);
    void ShiftText(uint32_t position, int32_t delta);
    int32_t ReserveSlotText(int32_t slot, int32_t n);
    uint32_t LengthOf(const Slot& s) const;
    int32_t Insert(int32_t slot, int32_t position, const char16_t* text, uint32_t n);

    mutable std::mutex mutex_;
    bool initialised_ = false;
    std::vector<char16_t> text_;
    uint32_t used_ = 0;
    std::vector<Slot> slots_;
    std::vector<Segment> segments_;
    uint32_t groupMask_ = 0xFFFFFFFFu, debugMask_ = 0;
    const Z3D_MaterialList* font_ = nullptr;
    std::vector<Z3D_FontLetters*> pages_;
    std::vector<int32_t> bindings_;
    std::vector<uint16_t> elements_;
};

// The one module of the script and render sides.
Module& GlobalModule();

// The global module's life with the script system: made at its set-up,
// emptied at its reset, freed at its shutdown.
void STR_Init();
void STR_Reset();
void STR_Shutdown();
// Once a frame, with the frame time.
void STR_UpdateTimers(float dt);
int32_t STR_SetFontMaterialList(const Z3D_MaterialList* list);
const Z3D_MaterialList* STR_GetFontMaterialList();
// Page i's glyph table (i held to the last material): the first texture
// of the material's first layer, its size words set from the texture.
// Null without one.
Z3D_FontLetters* STR_GetFontPage(const Z3D_MaterialList* list, uint32_t i);
// The texture of page i's material (i held to the last material), the one
// its glyph table belongs to; null without one.
Z3D_Texture* STR_GetFontTexture(const Z3D_MaterialList* list, uint32_t i);

}  // namespace str
