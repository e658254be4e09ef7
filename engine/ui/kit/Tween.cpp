/*
 * Keeps a player's clip tweens: adds, restarts, removes and steps them, and maps movie-side names
 * to the numeric ids they store. AddTween re-initialises a live tween with the same clip and
 * property or makes a new one, and AdvanceTweens adds the elapsed time, eases and writes the
 * property through the clip handle. Completion functions can change the shared list in the
 * PlayerContext in mid-step. While advancingTweens is set, a tween without users therefore stays
 * listed until the sweep that ends the step.
 */
#include "ui/kit/Tween.h"

#include <algorithm>
#include <utility>

#include "ui/kit/Context.h"
#include "ui/kit/Curves.h"

namespace vesk {
namespace {

// The position in the table is the id, so the property names must stay in the order of
// SetProperty's cases. A null or unknown name gives otherwise, which both callers set one past the
// last index.
uint32_t IdOf(const char16_t* name, const char16_t* const* names, uint32_t count, uint32_t otherwise) {
    if (!name) return otherwise;
    for (uint32_t i = 0; i < count; ++i)
        if (std::u16string_view(name) == names[i]) return i;
    return otherwise;
}

int32_t SetProperty(ClipHandle& h, uint32_t property, double v) {
    switch (property) {
        case 0: return h.SetX(float(v));
        case 1: return h.SetY(float(v));
        case 2: return h.SetXScale(float(v));
        case 3: return h.SetYScale(float(v));
        // Alpha is the one property held to a range: an easing that overshoots to 1.2 is written
        // as 1.0.
        case 4: return h.SetAlpha(float(std::clamp(v, 0.0, 1.0)));
        case 5: return h.SetWidth(float(v));
        case 6: return h.SetHeight(float(v));
        case 7: return h.SetRotation(float(v));
        default: return TweenIncomplete;
    }
}

// A tween that does not repeat holds one counted binding of its clip.
void DropBinding(Tween* t) {
    if (t->repeat || !t->handle || !t->handle->record) return;
    if (PlayerContext* c = t->handle->record->link->context) UnbindClipCounted(*c, t->handle->record, false);
}

void DestroyTween(Tween* t) {
    // The binding goes first because DropBinding still reads the record through the handle.
    DropBinding(t);
    if (t->handle) t->handle->Release();
    Destroy(t->handle);
    Destroy(t);
}

// The description's texts in the player's memory, copied before a tween
// changes: running out of memory then leaves it as it was.
struct TweenTexts {
    TweenTexts(const TweenDescription& d, uintptr_t owner)
        : clip(d.clip, Owner{owner}), completion(d.completion, Owner{owner}) {}
    KitU16String clip, completion;
};

// (Re-)initialises t from d: 0 with one user more, -12 without a setter or
// a duration, -27 without a handle.
int32_t Initialise(Tween* t, const TweenDescription& d, TweenTexts& texts, bool fresh, uintptr_t owner) {
    KitU16String& clip = texts.clip;
    KitU16String& completion = texts.completion;
    if (fresh) {
        t->handle = Make<ClipHandle>(owner);
        if (t->handle) t->handle->Attach(t->player, clip.c_str());
    }
    t->begin = d.begin;
    t->end = d.end;
    t->duration = d.duration;
    t->control1 = d.control1;
    t->control2 = d.control2;
    t->repeat = d.repeat;
    t->completion.swap(completion);
    t->change = d.end - d.begin;
    t->completed = false;
    t->clip.swap(clip);
    t->property = d.property;
    t->easing = d.easing;
    t->accumulated = 0;
    // The fields are overwritten even when this check fails, so the caller has to drop the tween
    // on a negative result. The comparison with 0 also refuses a NaN duration.
    if (t->handle && t->property <= 7 && t->duration > 0) {
        ++t->users;
        return Ok;
    }
    return t->handle ? BadArgument : NotAttached;
}

}  // namespace

uint32_t TweenPropertyId(const char16_t* name) {
    static const char16_t* const names[] = {u"_x", u"_y", u"_xscale", u"_yscale", u"_alpha", u"_width", u"_height",
                                            u"_rotation"};
    return IdOf(name, names, 8, 8);
}

uint32_t TweenEasingId(const char16_t* name) {
    static const char16_t* const names[] = {
        u"EaseNone",       u"EaseRegularIn", u"EaseRegularOut", u"EaseRegularInOut", u"EaseStrongIn",
        u"EaseStrongOut",  u"EaseStrongInOut", u"EaseBackIn",   u"EaseBackOut",      u"EaseBackInOut",
        u"EaseBounceIn",   u"EaseBounceOut", u"EaseBounceInOut", u"EaseBezier"};
    return IdOf(name, names, 14, 14);
}

int32_t Tween::Step(uint64_t elapsed) {
    if (!handle || property > 7 || !(duration > 0)) return TweenIncomplete;
    if (elapsed == 0) return Ok;
    // Microseconds become seconds: 250000 on top of 1.5 accumulated gives 1.75, still inside a
    // duration of 2.
    const double t = double(elapsed) / 1000000.0 + accumulated;
    accumulated = t;
    int32_t result = Ok;
    if (t < duration) {
        current = t;
    } else if (repeat) {
        // The run turns round: 10 to 50 becomes 50 to 10 with a change of -40. Time restarts at 0,
        // so whatever ran past the end is dropped.
        std::swap(begin, end);
        change = end - begin;
        accumulated = current = 0;
        if (!completion.empty()) result = player->CallFunction(completion.c_str());
    } else {
        if (current < duration) {
            // Set before the call, because the completion function may add the same tween again;
            // Initialise then clears the flag and AdvanceTweens keeps the tween.
            completed = true;
            if (!completion.empty()) result = player->CallFunction(completion.c_str());
        }
        // Time past the end is cut to the duration, which also keeps a further step from calling
        // the completion function again.
        current = duration;
    }
    if (result < 0) return result;
    const double value = Ease(easing, current, begin, change, duration, control1, control2);
    if (!handle->IsValid()) return NotAttached;
    return SetProperty(*handle, property, value);
}

int32_t Control::AddTween(const TweenDescription& d) {
    return Locked(context, [&](PlayerContext& c) {
        if (!c.player) return int32_t(TweenIncomplete);
        auto it = std::find_if(c.tweens.begin(), c.tweens.end(), [&](const Tween* t) {
            return t && t->users > 0 && t->property == d.property && t->clip == d.clip;
        });
        if (it != c.tweens.end()) {
            Tween* t = *it;
            TweenTexts texts(d, uintptr_t(&c));
            // A one-shot tween trades its old use for the one Initialise adds, 1 to 0 to 1. A
            // repeating one counts up, 1 to 2, and then needs two removals.
            if (!t->repeat) {
                DropBinding(t);
                --t->users;
            }
            const int32_t r = Initialise(t, d, texts, false, uintptr_t(&c));
            if (r < 0) {
                t->users = 0;
                // During a step AdvanceTweens still walks the list by index, so the tween is left
                // without users for its sweep to destroy.
                if (!c.advancingTweens) {
                    c.tweens.erase(it);
                    DestroyTween(t);
                }
            }
            return r;
        }
        // Room is made before the tween exists, so the push_back below cannot fail and lose it.
        c.tweens.reserve(c.tweens.size() + 1);
        TweenTexts texts(d, uintptr_t(&c));
        auto* t = Make<Tween>(uintptr_t(&c), uintptr_t(&c));
        if (!t) return int32_t(NotAttached);
        t->player = c.player;
        const int32_t r = Initialise(t, d, texts, true, uintptr_t(&c));
        if (r == Ok)
            c.tweens.push_back(t);
        else
            DestroyTween(t);
        return r;
    });
}

int32_t Control::RemoveTween(const char16_t* clip, uint32_t property) {
    return Locked(context, [&](PlayerContext& c) {
        const std::u16string_view name = clip ? clip : u"";
        auto it = std::find_if(c.tweens.begin(), c.tweens.end(), [&](const Tween* t) {
            return t && t->users > 0 && t->property == property && t->clip == name;
        });
        if (it == c.tweens.end()) return int32_t(Failed);
        Tween* t = *it;
        // At no users during a step the tween stays listed, but the users check in the searches
        // hides it, so the same clip and property can be added afresh.
        if (--t->users <= 0 && !c.advancingTweens) {
            c.tweens.erase(it);
            DestroyTween(t);
        }
        return int32_t(Ok);
    });
}

int32_t AdvanceTweens(PlayerContext& c, uint64_t elapsed) {
    if (c.tweens.empty() || c.advancingTweens) return Ok;
    // Completion functions may add or remove tweens meanwhile: removals
    // only mark (no users) until the step is over.
    const size_t count = c.tweens.size();
    // Allocated before the flag is set, so running out of memory here cannot leave advancingTweens
    // stuck. Tweens added during the loop lie past count and wait for the next step.
    KitVector<bool> done(count, false, Owner{uintptr_t(&c)});
    c.advancingTweens = true;
    int32_t result = Ok;
    for (size_t i = 0; i < count; ++i) {
        Tween* t = c.tweens[i];
        if (t->users <= 0) continue;
        const int32_t r = t->Step(elapsed);
        if (r < 0 && r != NotAttached) result = r;
        // Read after the step, when a restart from the completion function has already cleared
        // completed. A repeating tween stays even after a failure.
        done[i] = !t->repeat && (r < 0 || t->completed);
    }
    c.advancingTweens = false;
    KitVector<Tween*> kept{Owner{uintptr_t(&c)}};
    kept.reserve(c.tweens.size());
    for (size_t i = 0; i < c.tweens.size(); ++i) {
        Tween* t = c.tweens[i];
        if (t->users <= 0 || (i < count && done[i]))
            DestroyTween(t);
        else
            kept.push_back(t);
    }
    c.tweens.swap(kept);
    return result;
}

void DestroyTweens(PlayerContext& c) {
    KitVector<Tween*> all{Owner{uintptr_t(&c)}};
    all.swap(c.tweens);
    for (Tween* t : all) DestroyTween(t);
}

}  // namespace vesk
