#pragma once

// Events that play on an actions component: an action (kind 13) and a
// whole sub-list blended by the component (kind 19).

#include "anim/animation/TrackAdvance.h"

void ANI_ActionEventRun(const ANI_EventContext& context);
void ANI_ActionSubAnimationRun(const ANI_EventContext& context);
