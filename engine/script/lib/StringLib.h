#pragma once
// The core library's string functions: bounded copies, concatenation,
// formatting and appending of numbers into character arrays (8-bit and
// UTF-16), lengths, conversions, letter packing and 64-bit string ids.
//
// A script's format is checked before it is used: literal text, "%%" and
// at most one conversion of the kind of the value given (d i u x X o c for
// an int, f F e E g G a A for a float, with flags, width and precision);
// anything else ("%n", "%s", a second conversion, "*") is refused and
// logged, and the destination is left as it was. Word counts are bounded
// by the real size of the array the stack item holds.

#include <cstdint>

#include "core/math/Vector3.h"

// ---- natives (word counts are the caller's to get right) ----
void SCR_strcpy(char* destination, const char* source, int32_t words);
void SCR_strcat(char* destination, const char* source, int32_t words);
int32_t SCR_strlen(const char* text);
void SCR_strformat_i(char* destination, const char* format, int32_t words, int32_t value);
void SCR_strformat_f(char* destination, const char* format, int32_t words, float value);
void SCR_strappend_i(char* destination, int32_t words, int32_t value);
void SCR_strappend_f(char* destination, int32_t words, float value);
void SCR_strappend_s(char* destination, int32_t words, const char* text);
int32_t SCR_StringToInt(const char* text, int32_t count);
void SCR_wcscpy(char16_t* destination, const char16_t* source, int32_t words);
void SCR_wcscat(char16_t* destination, const char16_t* source, int32_t words);
int32_t SCR_wcslen(const char16_t* text);
void SCR_wcsformat_i(char16_t* destination, const char16_t* format, int32_t words, int32_t value);
void SCR_wcsformat_f(char16_t* destination, const char16_t* format, int32_t words, float value);
void SCR_wcsappend_i(char16_t* destination, int32_t words, int32_t value);
void SCR_wcsappend_f(char16_t* destination, int32_t words, float value);
void SCR_wcsappend_ws(char16_t* destination, int32_t words, const char16_t* text);
int32_t SCR_WStringToInt(const char16_t* text, int32_t count);
// Into the process-wide conversion buffers (1,024 units and 1,024 bytes):
// bytes widen one to one; units above 0xFF become '?'.
const char16_t* SCR_string2wstring(const char* text);
const char* SCR_wstring2string(const char16_t* text);
const char* SCR_stringdbg2string(int32_t id);
const char16_t* SCR_stringdbg2wstring(int32_t id);
void SCR_vector2stringID(const mth::Vector3* source, uint32_t* id);
int32_t SCR_StringIDIsEqual(const uint32_t* a, const uint32_t* b);
int32_t SCR_StringIDIsValid(const uint32_t* id);
// The address functions' native: the argument unchanged.
uint32_t SCR_AddressOf(uint32_t value);

// ---- evaluation adapters ----
uintptr_t SCR_eval_strcpy(uint32_t* ip);
uintptr_t SCR_eval_strcat(uint32_t* ip);
uintptr_t SCR_eval_strlen(uint32_t* ip);
uintptr_t SCR_eval_string2unichar(uint32_t* ip);
uintptr_t SCR_eval_strformat_i(uint32_t* ip);
uintptr_t SCR_eval_strformat_f(uint32_t* ip);
uintptr_t SCR_eval_strappend_i(uint32_t* ip);
uintptr_t SCR_eval_strappend_f(uint32_t* ip);
uintptr_t SCR_eval_strappend_s(uint32_t* ip);
uintptr_t SCR_eval_StringToInt(uint32_t* ip);
uintptr_t SCR_eval_wcscpy(uint32_t* ip);
uintptr_t SCR_eval_wcscat(uint32_t* ip);
uintptr_t SCR_eval_wcslen(uint32_t* ip);
uintptr_t SCR_eval_wstring2widechar(uint32_t* ip);
uintptr_t SCR_eval_wcsformat_i(uint32_t* ip);
uintptr_t SCR_eval_wcsformat_f(uint32_t* ip);
uintptr_t SCR_eval_wcsappend_i(uint32_t* ip);
uintptr_t SCR_eval_wcsappend_f(uint32_t* ip);
uintptr_t SCR_eval_wcsappend_ws(uint32_t* ip);
uintptr_t SCR_eval_WStringToInt(uint32_t* ip);
uintptr_t SCR_eval_string2wstring(uint32_t* ip);
uintptr_t SCR_eval_wstring2string(uint32_t* ip);
uintptr_t SCR_eval_stringdbg2string(uint32_t* ip);
uintptr_t SCR_eval_stringdbg2wstring(uint32_t* ip);
uintptr_t SCR_eval_vector2stringID(uint32_t* ip);
uintptr_t SCR_eval_StringIDIsEqual(uint32_t* ip);
uintptr_t SCR_eval_StringIDIsValid(uint32_t* ip);
