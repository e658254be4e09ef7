#pragma once
// The completion callback of a modifier reader: a new T for the request's
// owner with the common header read, its own fields read by `body`, and
// nothing left behind when either fails.

#include <cstdint>

#include "world/EngineTypeRead.h"

template <typename T, typename Body>
void* MDF_ReadModifier(loa::LoadRequest* request, Body body) {
    StreamReader reader;
    ResourceHeader header;
    T* m = MDF_ReadBegin<T>(request, reader, header);
    if (!m) return nullptr;
    const bool ok = body(*m, reader, header);
    MDF_LoadClose(reader);
    if (!ok) {
        delete m;
        return nullptr;
    }
    return m;
}
