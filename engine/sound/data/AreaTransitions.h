#pragma once

// The shapes across which a sound area cross-fades the sounds of two
// regions: whether the listener (in the area's local space) is inside,
// and the progression r it gives (0 only sound A, 1 only sound B), with
// where sounds A and B are placed (in area space; the area takes them to
// the world). Types: 0 rungs, 2 portal, 3 corridor, 4 border (a band
// along a polygon's edges, found through a tree of boxes), 5 tube.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/math/Vector3.h"

namespace mth {
struct Curve;
}

namespace snd {

// A node of a border's edge tree: a box, two children, and at a leaf the
// edges it holds (edge i runs from vertex i to vertex i + 1).
struct BorderNode {
    mth::Vector3 boxMin{}, boxMax{};
    std::unique_ptr<BorderNode> children[2];
    std::vector<uint16_t> edges;
};

// What the inside test of a border found, for its progression.
struct BorderHit {
    enum Kind { kNone, kEdge, kVertex } kind = kNone;
    size_t position = 0;  // in the leaf's edge list
    const BorderNode* leaf = nullptr;
};

struct SoundAreaTransition {
    enum Type : uint32_t { kRungs = 0, kPortal = 2, kCorridor = 3, kBorder = 4, kTube = 5 };
    // The curves, in their stored order; each may be missing.
    enum CurveIndex { kGainA, kGainB, kFrequencyA, kFrequencyB, kWeightA, kWeightB, kAngleGain, kRadialWeight };
    uint32_t bindSlotType = 2;  // the only kind there is
    uint32_t type = kRungs;
    uint32_t flags = 0;  // bit 0 directional
    std::vector<mth::Vector3> points;  // in pairs; a border's are its polygon's vertices
    std::array<float, 4> widths{};
    std::array<float, 4> angles{};  // radians
    mth::Vector3 boxMin{-1, -1, -1}, boxMax{1, 1, 1};
    float progressionScale = 1.0f;
    std::array<const mth::Curve*, 8> curves{};  // owned by the area's loader
    std::unique_ptr<BorderNode> edgeTree;  // borders only
    mutable BorderHit border;              // the last inside test's
    void SetProgressionScale(float s) { progressionScale = s < 0 ? 0 : (s > 1 ? 1 : s); }
};

struct TransitionProgress {
    float r = 0;
    std::optional<mth::Vector3> positionA, positionB;
    // Directional transitions: the signed angle (degrees, anticlockwise
    // about up) from the listener's sight to the way across.
    std::optional<float> angle;
};

// ((P - A) . (B - A)) / |B - A|^2; 0 for a point segment.
float SND_SegmentParameter(const mth::Vector3& p, const mth::Vector3& a, const mth::Vector3& b);
// The doorway weight of a corridor side.
float SND_SegmentWeight(const mth::Vector3& p, const mth::Vector3& a, const mth::Vector3& b, float din, float dout,
                        float ain, float aout);
// The tube's radial weight, through its curve when it has one.
float SND_TubeRadialWeight(const SoundAreaTransition& t, const mth::Vector3& p);

// Whether P lies in the convex quad Q0..Q3 (horizontal plane, either winding).
bool SND_PointInQuad2D(const mth::Vector3& p, const mth::Vector3& q0, const mth::Vector3& q1, const mth::Vector3& q2,
                       const mth::Vector3& q3);
// Whether P lies within radius of X and between the direction to Y and
// that direction turned by angle (radians, anticlockwise when positive).
bool SND_PointInSector2D(const mth::Vector3& p, const mth::Vector3& x, const mth::Vector3& y, float radius,
                         float angle);

bool SND_InsideTransition(const SoundAreaTransition& t, const mth::Vector3& listener);
// The progression of a listener inside (scaled by the progression scale);
// sight is the listener's sight in area space, for directional ones.
TransitionProgress SND_TransitionProgress(const SoundAreaTransition& t, const mth::Vector3& listener,
                                          const mth::Vector3& sight = {0, 1, 0});
// The points beside a transition where the regions of sides A (0) and B
// (1) are looked up; false for a transition without points.
bool SND_TransitionSidePoints(const SoundAreaTransition& t, mth::Vector3* side0, mth::Vector3* side1);

// The direction angle of a portal or corridor (edges E0 E1 and F0 F1).
float SND_PortalAngle(const mth::Vector3& e0, const mth::Vector3& e1, const mth::Vector3& f0, const mth::Vector3& f1,
                      float r, const mth::Vector3& listener, const mth::Vector3& sight);

}  // namespace snd
