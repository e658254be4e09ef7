#pragma once
// The readers of the navigation types: the common header into a new
// component, then the type's own body; a body that does not fit deletes
// the component and the load yields nothing.

#include "world/EngineTypeRead.h"

template <typename T>
void* NAV_ReadComponent(loa::LoadRequest* request, bool (*body)(T*, StreamReader&, uint32_t)) {
    StreamReader reader;
    ResourceHeader header;
    T* c = MDF_ReadBegin<T>(request, reader, header);
    if (!c) return nullptr;
    const bool ok = body(c, reader, request->key);
    MDF_LoadClose(reader);
    if (!ok) {
        delete c;
        return nullptr;
    }
    return c;
}
