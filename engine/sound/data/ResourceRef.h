#pragma once

// Curve references of sound data: a shared curve asked for by key through
// the loader, one reference a holder. Copies share the curve (one more
// reference); a holder that goes releases its reference and whatever
// request was still on its way into it.

#include <cstdint>

namespace mth {
struct Curve;
}

namespace snd {

class ResourceRef {
public:
    ResourceRef() = default;
    // A copy shares the curve, not a request still on its way.
    ResourceRef(const ResourceRef& other);
    ResourceRef& operator=(const ResourceRef& other);
    ~ResourceRef() { Release(); }

    // Drops what it holds and asks for the curve of key (0 names none).
    void Request(uint32_t key);
    // Holds curve (one more reference) instead of what it held.
    void Assign(mth::Curve* curve);
    void Release();
    const mth::Curve* Get() const { return curve_; }
    explicit operator bool() const { return curve_ != nullptr; }

private:
    mth::Curve* curve_ = nullptr;
    bool requested_ = false;
};

// Asks the loader for the curve of key into slot (nothing for key 0).
void SND_RequestFileLoad(uint32_t key, mth::Curve** slot);
// Bytes a loaded curve counts for: 36 and 4 a key word.
uint32_t SND_CountedRecordSize(const mth::Curve* curve);
// The curve at a position: with a duration, the position is elapsed time
// mapped onto the curve's input range (the duration reaching its
// maximum); then held within the range. 0 without a curve.
float SND_EvalCurveClamped(const mth::Curve* curve, float position, float duration);
// The same; ended tells whether the position reached the range's end.
float SND_EvalCurveToEnd(const mth::Curve* curve, float position, float duration, bool& ended);

}  // namespace snd
