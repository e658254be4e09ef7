#pragma once
// The target-configuration values: named texts set at start-up (from the
// target-configuration text and the command line) and read by the engine.
// Thread-safe.

#include <cstdint>
#include <string>

void CFG_SetValue(const char* name, const char* value);
void CFG_RemoveValue(const char* name);
void CFG_ClearValues();
// False when the name is not defined.
bool CFG_GetValue(const char* name, std::string& value);
bool CFG_IsDefined(const char* name);

// "0x" followed by up to eight hexadecimal digits (either case) gives that
// key; any other text the null key (0). An absent name gives 0 with found 0.
uint32_t CFG_GetHex(const char* name, int* found = nullptr);
// The same reading of a key-valued variable.
inline uint32_t CFG_ReadKey(const char* name, int* found = nullptr) { return CFG_GetHex(name, found); }
// Signed decimal integer; 0 with found 0 when absent.
int32_t CFG_GetInt(const char* name, int* found = nullptr);

// Target platform names by index: "PC", "X360", "PS3", "EDITOR"; "Unknown"
// for any other index.
const char* CFG_GetPlatformName(int index);
