#pragma once

// How large and how far a component's box is in one of the kernel's
// viewports, as the visual types' script functions answer it.

#include <cstdint>

#include "core/math/Box.h"

class MDF;

// The answers when nothing can be computed.
constexpr float ENG_NoViewportDistance = 3.402822e38f;

// The screen-size ratio (1 to 255) and the size-corrected distance of the
// box placed by the component's owner, seen from the viewport's camera
// (indexes of 10 and above address index - 10). Without a box the
// component's visual's volume is taken. False, with 0 and
// ENG_NoViewportDistance, when the component, its owner, the viewport or
// the box is missing.
bool ENG_GetViewportRatio(int32_t viewport, MDF* component, const mth::Box* box, uint8_t* ratio, float* distance);
