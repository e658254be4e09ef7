#pragma once
// Clip tweens: one property of one named clip driven from a begin to an
// end value over a duration along an easing curve, once or back and forth,
// with a movie function called when a run ends. A player's tweens step
// after each advance of its movie.

#include <cstdint>

#include "ui/kit/Memory.h"
#include "ui/kit/Player.h"

namespace vesk {

class PlayerContext;

struct TweenDescription {
    KitU16String clip;
    uint32_t property = 8;  // 0 _x .. 7 _rotation
    uint32_t easing = 14;   // 0 EaseNone .. 13 EaseBezier; above: linear
    double begin = 0, end = 0, duration = 0, control1 = 0, control2 = 0;
    bool repeat = false;
    KitU16String completion;  // the movie function called at each run's end; empty: none
};

// Property and easing names as movies pass them; null or unknown: 8, 14.
uint32_t TweenPropertyId(const char16_t* name);
uint32_t TweenEasingId(const char16_t* name);

// Made in the player's memory (Make with its owner value).
class Tween {
public:
    explicit Tween(uintptr_t owner = 0) : clip(Owner{owner}), completion(Owner{owner}) {}
    Player* player = nullptr;
    KitU16String clip;
    uint32_t property = 8;
    ClipHandle* handle = nullptr;
    double begin = 0, end = 0, duration = 0, control1 = 0, control2 = 0, change = 0;
    bool repeat = false;
    KitU16String completion;
    uint32_t easing = 14;
    double accumulated = 0, current = 0;
    bool completed = false;
    int32_t users = 0;

    int32_t Step(uint64_t elapsed);
};

// Steps every tween of the context (elapsed microseconds): the first
// negative result other than -27, else 0. Tweens that failed or completed
// (and do not repeat) go.
int32_t AdvanceTweens(PlayerContext& c, uint64_t elapsed);
void DestroyTweens(PlayerContext& c);

}  // namespace vesk
