#pragma once

// The data of the group engine type (type key 4) that the object model's
// membership helpers share with the group type itself: the list resource
// (none for a plain group) and the member objects. The group type's reader,
// script library and operations build on this class.

#include <cstdint>
#include <vector>

#include "world/Mdf.h"

struct OBJ;

constexpr uint16_t GRP_TypeKey = 4;

class GRP : public MDF {
public:
    GRP() { typeKey = GRP_TypeKey; }
    void* list = nullptr;         // object list resource; none for a plain group
    std::vector<OBJ*> members;    // a slot may be null
};
