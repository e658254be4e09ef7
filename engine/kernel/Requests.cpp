/*
 * Forwards requests to the kernel's list, doing nothing without a kernel, and drops those aimed at
 * or issued by an object.
 */
#include "kernel/Requests.h"

#include "kernel/EngineKernel.h"

void ENG_RequestList::Drop(int32_t kind, const void* object) {
    if (object == nullptr) return;
    size_t i = 0;
    while (i < m_items.size()) {
        ENG_Request& r = m_items[i];
        bool aimed = r.kind == kind && r.target == object;
        if (!aimed && r.requester != object) {
            ++i;
            continue;
        }
        // The requester of a dropped request learns that no result comes.
        if (aimed && r.output != nullptr) *r.output = 0;
        // i is not advanced, so the request moved in from the end is tested next.
        r = m_items.back();
        m_items.pop_back();
    }
}

void ENG_AddRequest(const ENG_Request& request) {
    if (EngineKernel* k = ENG_GetKernel()) k->requests.Add(request);
}

void ENG_DropRequests(int32_t kind, const void* object) {
    if (EngineKernel* k = ENG_GetKernel()) k->requests.Drop(kind, object);
}
