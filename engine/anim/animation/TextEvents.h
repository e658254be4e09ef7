#pragma once

// Text events: each step inside a text event tells the user-manager
// listeners (subtitles, dialogue) and the track's trigger which text shows.

#include "anim/animation/TrackAdvance.h"

void ANI_TextEventRun(const ANI_EventContext& context);
