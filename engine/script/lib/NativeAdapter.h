#pragma once
// What the library adapters share beyond the signature-made ones (in
// Adapters.h, included here): array arguments bounded by the storage they
// lie in, and the log of refused calls.

#include <cstdint>

#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/Adapters.h"

namespace scr {

// The bytes from p to the end of the script storage it lies in (the
// running frame's locals, the instance's or the target component's
// variables, the procedure block's data), at least itemBytes.
uint32_t ArrayRoom(const uint8_t* p, uint32_t itemBytes);

// An array argument: an item pointing at the array's first element (the
// whole variable or its first element). What may be read or written is
// bounded by the storage the array lies in: script counts and indices are
// not trusted beyond it.
struct ArrayItem {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    uint32_t Words() const { return bytes / 4; }
};
inline bool PopArray(ArrayItem& a) {
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0 || s.sizes[s.count - 1] < 4) return false;
    const uint32_t item = s.sizes[s.count - 1];
    a.data = SCR_PopValue(item);
    if (a.data == nullptr) return false;
    a.bytes = ArrayRoom(a.data, item);
    return true;
}

// A refusal of a library function (a bad handle, an index outside its
// array): logged, 16 times at the most for each format.
void LibRefuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace scr
