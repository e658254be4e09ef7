#pragma once
// Texts that scripts hand to library functions. A string value is either
// the address of a text the engine or the script code holds, or a memory
// handle (the address functions give those): a handle is read only inside
// its region. Character arrays arrive as stack items whose storage size the
// stack knows, so no word count from a script reaches past an array.

#include <cstddef>
#include <cstdint>

// A text of at most `limit` bytes (or 16-bit units); text is null for the
// null string value.
struct SCR_NarrowText {
    const char* text = nullptr;
    size_t limit = 0;
};
struct SCR_WideText {
    const uint8_t* units = nullptr;  // 16-bit units, possibly unaligned
    size_t limit = 0;
};

SCR_NarrowText SCR_ResolveText(uint32_t word);
SCR_WideText SCR_ResolveWideText(uint32_t word);

// Length up to the terminator, at most the limit.
size_t SCR_TextLength(const SCR_NarrowText& t);
size_t SCR_WideTextLength(const SCR_WideText& t);
uint16_t SCR_WideUnit(const SCR_WideText& t, size_t i);

// A character-array argument: the storage of the popped item and its size
// in bytes. False on an empty stack or an item smaller than 4 bytes.
bool SCR_PopCharArray(uint8_t** storage, uint32_t* bytes);
