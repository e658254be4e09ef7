#pragma once
// The dynamics component (engine type 21) as the object library reaches it:
// the velocity it is asked to move its object with, and its request flags.

#include <cstdint>

#include "core/math/Vector3.h"
#include "world/Mdf.h"

constexpr uint16_t DYN_TypeKey = 21;
constexpr uint32_t DYN_RequestCut = 0x8;  // the next step starts from the placed transform

class DYN_Dynamics : public MDF {
public:
    DYN_Dynamics() { typeKey = DYN_TypeKey; }
    mth::Vector3 velocityRequest;
    uint32_t requestFlags = 0;
};
