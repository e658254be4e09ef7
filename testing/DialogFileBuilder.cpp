/*
 * Turns a dialog layout into the bytes of one file version. Build writes the header words, passes
 * each entry to Entry, which calls Trigger for its condition and action, and then adds the tail
 * for the older versions. All of them append to one builder in a single pass, so the order of the
 * calls is the stored order.
 */
#include "testing/DialogFileBuilder.h"

#include <algorithm>
#include <cstring>

namespace qeltest {

namespace {

void Pad(ResourceBuilder& out, uint32_t bytes, uint8_t value) {
    for (uint32_t i = 0; i < bytes; ++i) out.U8(value);
}

void Trigger(ResourceBuilder& out, const DialogTrigger& t) {
    out.U32(t.blockKey);
    char name[64] = {};
    // Copies at most 63 characters, so the 64-byte field always ends in a zero; a 70-character
    // name loses its last 7.
    std::memcpy(name, t.procedure.data(), std::min<size_t>(t.procedure.size(), 63));
    for (char c : name) out.U8(uint8_t(c));
    out.U32(t.targetKey).U32(t.targetIndex);
    out.U32(uint32_t(t.firstInt));                // int 0 (not the marker)
    for (int i = 0; i < 4; ++i) out.U32(0);        // ints 1-4
    for (int i = 0; i < 5; ++i) out.F32(0.0f);     // floats
    for (int i = 0; i < 5; ++i) out.U32(0);        // objects
    for (int i = 0; i < 15; ++i) out.F32(0.0f);    // vectors
}

void Entry(ResourceBuilder& out, const DialogEntryLayout& e, uint32_t v) {
    out.U32(e.key);
    if (v > 7) out.U32(e.number);
    out.U32(e.flags);
    // Each count is a single byte: a list may hold up to 255 keys, as 256 would be stored as 0
    // with the keys still following.
    out.U8(e.category).U8(uint8_t(e.enables.size())).U8(uint8_t(e.disables.size())).U8(uint8_t(e.children.size()));
    if (v > 5) out.U8(uint8_t(e.variants.size()));
    out.F32(e.delay);
    for (uint32_t t : e.texts) {
        out.U32(t);
        if (v < 7) Pad(out, 4, e.padding);
    }
    for (uint32_t k : e.enables) out.U32(k);
    for (uint32_t k : e.disables) out.U32(k);
    for (uint32_t k : e.children) out.U32(k);
    if (v > 5) {
        for (uint32_t k : e.variants) out.U32(k);
        // Both tests together leave just version 6 for this pad.
        if (v < 7 && (e.flags & 0x2000)) Pad(out, 4, e.padding);
    }
    Pad(out, 64, e.padding);
    if (v > 5) Pad(out, 8, e.padding);
    out.U32(uint32_t(e.forbidden)).U32(uint32_t(e.required));
    if (v > 4) {
        for (int32_t f : e.clear) out.U32(uint32_t(f));
        for (int32_t f : e.set) out.U32(uint32_t(f));
    } else {
        out.U32(uint32_t(e.clear[0])).U32(uint32_t(e.set[0]));
    }
    out.U32(e.spare);
    if (v >= 4) {
        Trigger(out, e.condition);
        Trigger(out, e.action);
    }
    if (v > 4) out.U16(e.user0).U16(e.user1);
}

ResourceBuilder Build(const DialogFileLayout& l) {
    ResourceBuilder out;
    // Returns before the version word, so the payload has no bytes at all.
    if (l.emptyPayload) return out;
    const uint32_t v = l.version;
    out.U32(v);
    // A storedCount of 0 or more replaces the count word alone; the entries written stay the same,
    // so the two can disagree.
    out.U32(uint32_t(l.storedCount >= 0 ? l.storedCount : int64_t(l.entries.size())));
    if (v < 7) out.U32(l.textGroups);
    for (const DialogEntryLayout& e : l.entries) Entry(out, e, v);
    if (v == 2 || v == 3) out.U32(0xEEEEEEEE);
    if (v < 7)
        for (uint32_t i = 0; i < l.textGroups; ++i) out.U32(0x77777777);
    return out;
}

}  // namespace

Bytes DialogFile(const DialogFileLayout& l) { return Build(l).Build(); }
Bytes DialogPayload(const DialogFileLayout& l) { return Build(l).Payload(); }

}  // namespace qeltest
