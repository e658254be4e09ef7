#pragma once

#include "core/math/Vector3.h"

namespace mth {

inline constexpr float MTH_BigFloat = 3.402822e38f;

// Box record shared by bounds code: centre, minimum, maximum.
struct Box {
    Vector3 centre;
    Vector3 minimum;
    Vector3 maximum;

    // An inverted box that any union replaces.
    static constexpr Box Empty() {
        return {{}, {MTH_BigFloat, MTH_BigFloat, MTH_BigFloat}, {-MTH_BigFloat, -MTH_BigFloat, -MTH_BigFloat}};
    }
    static constexpr Box FromMinMax(const Vector3& mn, const Vector3& mx) {
        return {(mn + mx) * 0.5f, mn, mx};
    }
    constexpr bool IsEmpty() const {
        return minimum.x > maximum.x || minimum.y > maximum.y || minimum.z > maximum.z;
    }
    constexpr bool operator==(const Box&) const = default;
};

// Minimum of minima, maximum of maxima into box (the centre is not touched).
constexpr void BOX_Union(Box& box, const Box& other) {
    box.minimum = MTH_Min(box.minimum, other.minimum);
    box.maximum = MTH_Max(box.maximum, other.maximum);
}

// Whether the boxes share a point (touching faces count): false only when
// they are apart along some axis.
constexpr bool BOX_Overlap(const Box& a, const Box& b) {
    for (int k = 0; k < 3; ++k)
        if (a.maximum[k] < b.minimum[k] || b.maximum[k] < a.minimum[k]) return false;
    return true;
}

}  // namespace mth

// The box record under the name the component operations use.
struct BoundingBoxData : mth::Box {
    BoundingBoxData() : mth::Box(mth::Box::Empty()) {}
};
