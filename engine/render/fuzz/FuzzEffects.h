#pragma once
// What the effects' fuzz targets share: inputs outside a size window are
// passed over, the shared random table is filled, and FUZZ_CHECK stops the
// run on a broken promise with what broke.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Random.h"

inline void FuzzCheckHolds(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}
#define FUZZ_CHECK(condition) FuzzCheckHolds((condition), #condition)

template <typename F>
int FuzzEffectInput(const uint8_t* data, size_t size, size_t least, size_t most, F body) {
    if (size < least || size > most) return 0;
    MTH_FillRandomTable();
    body(data, size);
    return 0;
}
