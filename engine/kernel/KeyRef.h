#pragma once
// Resolution of a stored resource key into the loaded resource, in place.

#include <cstdint>

struct EngineKernel;
struct OBJ;

// Replaces the key in *word by the loaded resource of the key (a 32-bit
// pointer word; 0 when the key is not loaded). A world-object key (key >> 20
// equal to 2) that is not loaded first gets an empty placeholder object,
// registered under the key and kept in the kernel's placeholder list, so
// that the word always ends up naming an object. The last two arguments are
// not used.
void ENG_ResolveKeyRef(EngineKernel* kernel, uint32_t* word, int32_t unused, const char* label);
// The world object a stored object key names, resolved as above in the
// current kernel (a placeholder for an object key not loaded yet); null for
// key 0 and for a key whose loaded resource is no world object.
OBJ* ENG_ResolveObjectKey(uint32_t key, const char* label);
// Releases the placeholders still registered (kernel teardown).
void ENG_FreePlaceholders(EngineKernel* kernel);
