#include "script/lib/ScriptText.h"

#include <cstring>

#include "core/Ptr32.h"
#include "script/vm/Vm.h"

namespace {

// An address names a script literal or an engine text, both terminated;
// the bound only stops a runaway read of a text that lost its end.
constexpr size_t kAddressLimit = size_t(1) << 20;

const uint8_t* Resolve(uint32_t word, size_t* limit) {
    *limit = 0;
    if (word == 0) return nullptr;
    if (SCR_IsMemoryHandle(word)) {
        const uint32_t size = SCR_MemoryHandleSize(word);
        uint8_t* p = size != 0 ? SCR_ResolveMemoryHandle(word, 0, size) : nullptr;
        if (p != nullptr) *limit = size;
        return p;
    }
    *limit = kAddressLimit;
    return PTR32_Decode<const uint8_t>(word);
}

}  // namespace

SCR_NarrowText SCR_ResolveText(uint32_t word) {
    SCR_NarrowText t;
    const uint8_t* p = Resolve(word, &t.limit);
    t.text = reinterpret_cast<const char*>(p);
    if (!p && SCR_IsMemoryHandle(word)) t.text = "";  // a stale handle reads as an empty text
    return t;
}

SCR_WideText SCR_ResolveWideText(uint32_t word) {
    SCR_WideText t;
    size_t bytes = 0;
    t.units = Resolve(word, &bytes);
    t.limit = bytes / 2;
    if (!t.units && SCR_IsMemoryHandle(word)) {
        static const uint16_t kEmpty = 0;
        t.units = reinterpret_cast<const uint8_t*>(&kEmpty);
        t.limit = 1;
    }
    return t;
}

size_t SCR_TextLength(const SCR_NarrowText& t) { return t.text ? strnlen(t.text, t.limit) : 0; }

uint16_t SCR_WideUnit(const SCR_WideText& t, size_t i) {
    uint16_t u = 0;
    if (t.units && i < t.limit) std::memcpy(&u, t.units + 2 * i, 2);
    return u;
}

size_t SCR_WideTextLength(const SCR_WideText& t) {
    size_t n = 0;
    while (n < t.limit && SCR_WideUnit(t, n) != 0) ++n;
    return n;
}

bool SCR_PopCharArray(uint8_t** storage, uint32_t* bytes) {
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0) return false;
    const uint32_t size = s.sizes[s.count - 1];
    // The whole item: a variable pushed by reference counts its full size.
    uint8_t* p = size >= 4 ? SCR_PopValue(size) : nullptr;
    if (p == nullptr) return false;
    *storage = p;
    *bytes = size;
    return true;
}
