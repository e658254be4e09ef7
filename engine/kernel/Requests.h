#pragma once

// Pending kernel requests: something (the requester) waits for the kernel to
// deliver a result about a target object into an output word. A request
// whose target goes away is dropped with 0 written to its output word.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ENG_Request {
    int32_t kind = 0;
    void* target = nullptr;
    void* requester = nullptr;
    uint32_t* output = nullptr;
    uint32_t parameter = 0;
};

class ENG_RequestList {
public:
    void Add(const ENG_Request& request) { m_items.push_back(request); }
    // Removes the requests of this kind aimed at the object (writing 0 into
    // their output words) and every request the object issued. The last
    // request moves into each freed place.
    void Drop(int32_t kind, const void* object);
    size_t Count() const { return m_items.size(); }
    const ENG_Request& At(size_t i) const { return m_items[i]; }
    void Clear() { m_items.clear(); }

private:
    std::vector<ENG_Request> m_items;
};

void ENG_AddRequest(const ENG_Request& request);
void ENG_DropRequests(int32_t kind, const void* object);
