#pragma once
// The current user's settings store: registry keys and their DWORD and
// string values, kept as one text file in the user's XDG config folder
// ("<config home>/Corvane/Tolm/registry.txt"). The file reads like a
// registry export:
//
//   [SOFTWARE\Corvane\Tolm\GraphicsSettings]
//   "Width"=dword:00000500
//   "DeviceName"="llvmpipe"
//
// Key paths and value names compare ignoring ASCII case, as the registry
// does. Every call reads the file anew and a write replaces it whole
// (written beside it, then renamed), so a crash never leaves half a file.
// Lines that cannot be read are dropped: the file is the user's to edit.

#include <cstdint>
#include <string>

enum SYS_RegRoot : uint32_t {
    SYS_RegCurrentUser = 1,  // the only root kept; every other root fails
};

// Where the store lies; empty when there is no config folder.
std::string SYS_RegStorePath();

// Creates the key (and nothing else); true when it exists afterwards.
bool SYS_RegCreateKey(SYS_RegRoot root, const char* keyPath);
bool SYS_RegKeyExists(SYS_RegRoot root, const char* keyPath);
// False when the key or value is missing or the value is not a DWORD.
bool SYS_RegReadDword(SYS_RegRoot root, const char* keyPath, const char* valueName, uint32_t* value);
// Any type into the buffer: a DWORD as its 4 bytes, a string with its
// terminator. False when missing or when it does not fit the buffer.
bool SYS_RegReadValue(SYS_RegRoot root, const char* keyPath, const char* valueName, void* buffer, uint32_t bufferSize);
// Into an existing key only (false when the key is missing).
bool SYS_RegWriteDword(SYS_RegRoot root, const char* keyPath, const char* valueName, uint32_t value);
bool SYS_RegWriteString(SYS_RegRoot root, const char* keyPath, const char* valueName, const char* text);
