#pragma once
// The event-track player's angle factor: while it runs the script calls of
// an event, the fraction of the event's duration that the current step
// covers, so that a turn called from the event is spread over its length;
// 1 at all other times.

inline float EVE_AngleFactorValue = 1.0f;

inline float EVE_GetAngleFactor() { return EVE_AngleFactorValue; }
// The player sets the step's fraction before the calls and 1 after them.
inline void EVE_SetAngleFactor(float factor) { EVE_AngleFactorValue = factor; }
