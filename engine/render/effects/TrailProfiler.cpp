/*
 * Extrudes a profile, a set of points joined by links, into a strip by emitting copies of it into
 * a ring of simulated slots. Builders, presets and Load fill the model (points, links), and
 * Restart copies it into the run buffers that the simulation reads. Each step runs the preset,
 * moves the emitted points, emits at the ring's head and then counts the geometry. The alive array
 * joins these stages: zero means a gap, and after counting a nonzero entry also encodes the slot's
 * first vertex. FillGeometry therefore has to follow a Step.
 */
#include "render/effects/TrailProfiler.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "core/StreamReader.h"
#include "core/math/Color.h"
#include "render/device/RenderUtil.h"

namespace {

using mth::Vector3;

constexpr float kTwoPi = 6.2831853f;

// Stops at the first failed read, so earlier components may already have been overwritten.
bool ReadVector(StreamReader& r, Vector3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }

Vector3 Along(const Vector3& o, const Vector3& X, const Vector3& Y, const Vector3& Z) { return X * o.x + Y * o.y + Z * o.z; }

// Three values are drawn even for a zero extent, so the number taken from the random table does
// not depend on the point's settings.
Vector3 Draw3(const Vector3& extent) {
    const float x = MTH_NextRandTableValue(), y = MTH_NextRandTableValue(), z = MTH_NextRandTableValue();
    return {extent.x * x, extent.y * y, extent.z * z};
}

// The settings of a fixed preset. The flag ring picks BuildCircle over BuildLine, and the vectors
// and floor become the template copied to each point.
struct PresetRow {
    bool ring;
    uint32_t profiles;
    int relative;  // -1 unchanged
    Vector3 speed, randomPosition, randomSpeed, force;
    float floor;
    uint32_t colour;
    float gravity, segment;
    Vector3 friction;
    uint32_t oneUV;
};

// Presets 1, 3, 4 and 5 (2 is the dynamic one).
const PresetRow* PresetOf(uint32_t p) {
    static const PresetRow rows[] = {
        {false, 10, -1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, -1000, 0x80808080u, -95, 1.0f, {0.2f, 0.2f, 0}, 0},
        {false, 8, -1, {-20, 0, 0}, {0, 1, 0}, {5, 5, 5}, {-100, 10, 0}, 0, 0x80808080u, -95, 1.0f, {0.06f, 0, 0}, 0},
        {true, 20, 1, {0, 0, 0}, {0.37f, 0.5f, 0.32f}, {0.24f, 0.16f, 0.14f}, {0, 226, 20}, -1000, 0x80808080u, -95, 1.0f,
         {0.2f, 0.2f, 0}, 1},
        {true, 8, 1, {0, 10, 0}, {0.37f, 0.5f, 0.32f}, {1, 10, 2}, {0, 100, 20}, -1000, 0xFF00E9FFu, 20, 1.5f,
         {0.2f, 0.2f, 0.2f}, 1},
    };
    switch (p) {
    case 1: return &rows[0];
    case 3: return &rows[1];
    case 4: return &rows[2];
    case 5: return &rows[3];
    // Null also tells the callers that the number is not a fixed preset, which covers 2 and
    // unknown values.
    default: return nullptr;
    }
}

}  // namespace

// Resets every model point and link to defaults, so anything set on them has to be written again
// afterwards. The run buffers keep their old copy until Restart or CopyModelToRun.
void Z3D_TRGProfilerData::AllocateModel() {
    points.assign(modelPoints, Z3D_TRGProfilePoint{});
    links.assign(modelLinks, Z3D_TRGProfileLink{});
}

// With 8 profiles of 10 points and 9 links, shared points need 80 vertices, while two vertices per
// link need 144.
uint32_t Z3D_TRGProfilerData::VertexCount() const {
    return oneUVPerPoint ? profiles * linksPerProfile * 2 : profiles * pointsPerProfile;
}

// Refuses while a run is active, so Restart clears the flag first. A refusal leaves active
// unchanged, and callers test that flag instead of the result.
bool Z3D_TRGProfilerData::AllocateRunBuffers() {
    if (active || pointsPerProfile == 0 || linksPerProfile == 0 || profiles == 0) return false;
    // Sized by the vertex formula of the layout drawn (one UV per point
    // gives each link two vertices of its own).
    if (pointsPerProfile > MaxPoints || linksPerProfile > MaxLinks || profiles > MaxProfiles ||
        VertexCount() > MaxVertices)
        return false;
    currentLinks.assign(linksPerProfile, Z3D_TRGProfileLink{});
    currentPoints.assign(pointsPerProfile, Z3D_TRGProfilePoint{});
    alive.assign(profiles, 0);
    sim.assign(size_t(profiles) * pointsPerProfile, Z3D_TRGSimPoint{});
    active = 1;
    ringIndex = 0;
    // Makes the first Emit write slot 0 instead of stepping on to slot 1.
    restart = 1;
    return true;
}

// Bounded by both sizes, because counts set through the channels can differ from the model's. Run
// points beyond the model keep their values.
void Z3D_TRGProfilerData::CopyModelToRun() {
    for (uint32_t i = 0; i < pointsPerProfile && i < points.size(); ++i) currentPoints[i] = points[i];
    for (uint32_t i = 0; i < linksPerProfile && i < links.size(); ++i) currentLinks[i] = links[i];
}

// Drops the emitted strip and begins again from the model. If the counts are zero or past the
// limits, the run stays inactive and Step does no more than the preset's work.
void Z3D_TRGProfilerData::Restart() {
    active = 0;
    pointsPerProfile = modelPoints;
    linksPerProfile = modelLinks;
    profiles = modelProfiles;
    AllocateRunBuffers();
    if (!active) return;
    SetAlive(aliveValue);
    CopyModelToRun();
}

// Selector 0 copies every template field and 1 to 7 a single one; positions are left alone. While
// a run is active the whole model is then copied over it, which also replaces point and link
// values set through the channels. Profiles already emitted keep their floor and colour, but feel
// a new force at once because Integrate reads it from the run points.
void Z3D_TRGProfilerData::ApplyTemplate(uint32_t selector) {
    const Z3D_TRGProfilePoint& t = pointTemplate;
    for (Z3D_TRGProfilePoint& p : points) {
        if (selector == 0 || selector == 1) p.initialSpeed = t.initialSpeed;
        if (selector == 0 || selector == 2) p.randomPosition = t.randomPosition;
        if (selector == 0 || selector == 3) p.randomSpeed = t.randomSpeed;
        if (selector == 0 || selector == 4) p.force = t.force;
        if (selector == 0 || selector == 5) p.floor = t.floor;
        if (selector == 0 || selector == 6) p.colourA = t.colourA;
        if (selector == 0 || selector == 7) p.colourB = t.colourB;
    }
    if (!active) return;
    SetAlive(aliveValue);
    CopyModelToRun();
}

void Z3D_TRGProfilerData::BuildLine() {
    // Two points are the fewest that give a link, and they keep the divisions by modelLinks below
    // from dividing by zero.
    const uint32_t n = std::max<uint32_t>(builderPoints, 2);
    modelPoints = n;
    modelLinks = n - 1;
    AllocateModel();
    Vector3 d{1, 0, 0};
    if (axis == 1) d = {0, 1, 0};
    if (axis == 2) d = {0, 0, 1};
    if (axis >= 3 && axis <= 5) d = world.Row(int(axis) - 3);
    // In relative mode the frame's T carries the world position when profiles are emitted, so
    // adding it here as well would count it twice.
    Vector3 s = origin + (relative ? Vector3{0, 0, 0} : world.Translation());
    // Moves the start back by half the length: 10 points have 9 links, so the shift is 4.5
    // spacings.
    if (lineCentred) s = s - d * (lineSpacing * float(modelLinks) * 0.5f);
    for (uint32_t i = 0; i < n; ++i) points[i].position = s + d * (float(i) * lineSpacing);
    // Spreads u evenly from 0 to 1 along the line. With 10 points, link 3 runs from 3/9 to 4/9.
    for (uint32_t i = 0; i < modelLinks; ++i)
        links[i] = {i, i + 1, float(i) / float(modelLinks), float(i + 1) / float(modelLinks)};
    // Axis 3 keeps the normal and tangent set before; the other axes get fixed ones.
    if (axis != 3) {
        normal = axis == 0 ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
        const float t[4] = {0, 0, -1, 0};
        std::copy(t, t + 4, tangent);
    }
    Restart();
}

// A closed ring has as many links as points, the last one returning to point 0. That link ends at
// u = 1 while point 0 starts at u = 0, and only the layout with two vertices per link can hold
// both. With shared points, the closing quad runs back from (n-1)/n to 0.
void Z3D_TRGProfilerData::BuildCircle() {
    const uint32_t n = std::max<uint32_t>(builderPoints, 4);
    modelPoints = modelLinks = n;
    AllocateModel();
    const Vector3 base = origin + (relative ? Vector3{0, 0, 0} : world.Translation());
    for (uint32_t i = 0; i < n; ++i) {
        const float t = kTwoPi * float(i) / float(n), r = ringRadius;
        Vector3 o;
        // Axis 0, 1 or 2 is the direction the circle faces; 3 to 5 face the same way before being
        // turned by the world's rows.
        if (axis == 0 || axis == 3) o = {0, r * std::sin(t), r * std::cos(t)};
        else if (axis == 1 || axis == 4) o = {r * std::sin(t), 0, r * std::cos(t)};
        else o = {r * std::cos(t), r * std::sin(t), 0};
        if (axis >= 3) o = Along(o, world.Row(0), world.Row(1), world.Row(2));
        points[i].position = base + o;
        links[i] = {i, (i + 1) % n, float(i) / float(n), float(i + 1) / float(n)};
    }
    Restart();
}

// A fixed preset is set up at once, so its model and run exist on return. Preset 2 only gets its
// record here and is set up by the next step. Any other number is stored but sets nothing up.
void Z3D_TRGProfilerData::ChoosePreset(uint32_t p) {
    dynamic.record.reset();
    autoSetUpPending = 1;
    if (PresetOf(p)) {
        // RunPreset reads preset, so it must be stored before the call.
        preset = p;
        RunPreset(0.0f);
    } else if (p == 2) {
        // Zeroed: the floor terms and the orientation flag are set by
        // nothing, so a fresh record lies on the fixed basis at height 0.
        dynamic.record = std::make_unique<Z3D_TRGProfilerDynamicParams>();
    }
    preset = p;
}

void Z3D_TRGProfilerData::RunPreset(float dt) {
    if (preset == 2) {
        Preset2(dt);
        return;
    }
    const PresetRow* row = PresetOf(preset);
    // The setup runs once per ChoosePreset; later values from Load or the channels then stand.
    if (row && autoSetUpPending) {
        // The profile count and relative come before the builder, which reads relative and sizes
        // the run through Restart.
        modelProfiles = row->profiles;
        if (row->relative >= 0) relative = uint32_t(row->relative);
        builderPoints = 10;
        aliveValue = 1;
        if (row->ring) {
            ringRadius = 1.0f;
            axis = 1;
            BuildCircle();
        } else {
            BuildLine();
        }
        pointTemplate.initialSpeed = row->speed;
        pointTemplate.randomPosition = row->randomPosition;
        pointTemplate.randomSpeed = row->randomSpeed;
        pointTemplate.force = row->force;
        pointTemplate.floor = row->floor;
        pointTemplate.colourA = pointTemplate.colourB = row->colour;
        // Must follow the builder, which has just reset all the points to defaults.
        ApplyTemplate(0);
        X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1}, T = {0, 0, 0};
        gravity = row->gravity;
        segmentSizeMin = row->segment;
        friction = row->friction;
        oneUVPerPoint = row->oneUV;
        autoSetUpPending = 0;
    }
    // Refreshed on each step, so new profiles leave from the object's present place. Values of X,
    // Y, Z and T set by channel are overwritten while relative is on.
    if (relative) {
        X = world.Row(0), Y = world.Row(1), Z = world.Row(2);
        T = world.Translation();
    }
}

// Reshapes a six-point profile each step from the record's speed, height and directions, writing
// to the run points and not to the model. The setup on its first step replaces the model,
// including one that Load has read.
void Z3D_TRGProfilerData::Preset2(float dt) {
    if (!dynamic.record) return;
    Z3D_TRGProfilerDynamicParams& d = *dynamic.record;
    float k = 0.0f;
    if (autoSetUpPending) {
        modelPoints = 6, modelLinks = 5, modelProfiles = 30;
        AllocateModel();
        const Z3D_TRGProfileLink l[5] = {{0, 1, 1.0f, 0.75f}, {1, 2, 0.75f, 0.5f}, {2, 3, 0.5f, 0.5f},
                                         {3, 4, 0.5f, 0.75f}, {4, 5, 0.75f, 1.0f}};
        std::copy(l, l + 5, links.begin());
        aliveValue = 1;
        Restart();
        if (active) CopyModelToRun();
        segmentSizeMin = 2.0f;
        vTiling = 8;
        friction = {0.2f, 0.2f, 0.0f};
        oneUVPerPoint = 0;
        d.d1 = {0, 1, 0}, d.d2 = {1, 0, 0};
        d.factors[0] = d.factors[1] = 0.2f;
        d.h0 = 0.0f;
        const float spread[4] = {20, 20, 12, 12}, widths[3] = {1.5f, 0.85f, 0.5f};
        std::copy(spread, spread + 4, d.spread);
        std::copy(widths, widths + 3, d.halfWidths);
        d.speed = 1.0f, d.randomShare = 0.15f;
        autoSetUpPending = 0;
        // Halves the height ratio c on the setup step only.
        k = 1.0f;
    }
    // The cosines of 10 and 30 radians.
    constexpr float kCos10 = -0.8390715f, kCos30 = 0.1542514f;
    const Vector3 O = world.Translation();
    const float v = d.speed;
    // At speed 60 the segment size is 1.0, f0 is 0.5, y0 is 2 and s4 and f are 1.0 and 0.5. At
    // speed 1 the lower bounds hold: segment size 0.1, s4 0.1 and f 0.4.
    segmentSizeMin = std::clamp(v / 60.0f, 0.1f, 2.0f);
    const float f0 = std::min(v / 120.0f, 1.0f), y0 = 2.0f * f0 + 1.0f;
    const float s4 = std::clamp(4.0f * f0, 0.1f, 1.0f), f = std::max(f0, 0.4f);
    Vector3 A{0, -1, 0}, B{1, 0, 0}, U{0, 0, 1};
    // Scales gravity with the z of d1: a z of 1 gives the full -95.5, and the bound of 0.3 keeps
    // at least -28.65.
    float a = std::max((d.d1.z - kCos30) / (1.0f - kCos30), 0.3f);
    if (d.orientation != 0) A = world.Row(0), B = world.Row(1), U = d.d1, a = 1.0f;
    gravity = -95.5f * a;
    // Height difference from h0 as a ratio. With h0 = 0, O.z = 0.5 and dt = 0 it is 0.5, or 0.25
    // on the setup step. From 1 upwards nothing is emitted.
    const float c = std::fabs(d.h0 - (O.z - 2.0f * dt)) / (1.0f + k);
    if (c >= 1.0f || d.d1.z < kCos10) {
        SetAlive(0);  // a gap in the tail
        return;
    }
    // Both fall to 0 as c nears 1, so width and opacity shrink away before the gap begins. At c =
    // 0.5 they are 0.75 and 0.9375.
    const float I2 = 1.0f - c * c, I4 = 1.0f - c * c * c * c;
    const float r = mth::MTH_Dot(world.Row(0), B);
    // The slope of d1 along A split by sign: at least one of the two is zero, so only one side of
    // the profile is raised.
    const float P = std::max(0.0f, mth::MTH_Dot(A, d.d1)), Q = std::max(0.0f, -mth::MTH_Dot(A, d.d1));
    const float g = (1.0f - (1.0f - c) / 2.0f) * f, h = d.d2.z < 0.0f ? (1.0f - c) * f : f;
    const float* S = d.spread;
    float W1, W2, W3, W4;
    // The sign of r decides which side spreads faster. At r = 0.5 the factor in W1 is 5 while the
    // one in W3 is 0.75; negative r mirrors this.
    if (r > 0.0f) {
        W1 = (8 * r + 1) * g * S[0] - 1.0f / 3.0f, W2 = (2 * r + 1) * h * S[2] - 1.0f / 3.0f;
        W3 = (1 - r / 2) * g * S[1], W4 = (1 - r / 2) * h * S[3];
    } else {
        W1 = (1 + r / 2) * g * S[0], W2 = (1 + r / 2) * h * S[2];
        W3 = (1 - 8 * r) * g * S[1] + 1.0f / 3.0f, W4 = (1 - 2 * r) * h * S[3] + 1.0f / 3.0f;
    }
    const float ar = std::fabs(r);
    // The widths grow with the size of r whatever its sign: at r = 1 or -1 the outer, middle and
    // inner ones are multiplied by 5, 3 and 2.
    const float H3 = (4 * ar + 1) * d.halfWidths[0] * I2, H2 = (2 * ar + 1) * d.halfWidths[1] * I2,
                H1 = (ar + 1) * d.halfWidths[2] * I2;
    const uint32_t grey = mth::MTH_BlendColor(colour, 0x80808080u, 0.75f);
    const uint32_t left = mth::MTH_BlendColor(0, grey, (1 + r / 4) * s4 * I4);
    const uint32_t right = mth::MTH_BlendColor(0, grey, (1 - r / 4) * s4 * I4);
    const float floor = d.floorTerms[0] + d.floorTerms[1];
    struct Row {
        uint32_t point;
        Vector3 position, V;
    };
    // Listed in mirrored pairs from the outside in, so the first number of each row, not its
    // place, says which profile point it sets.
    const Row rows[6] = {
        {0, {-H3, y0, P * H3}, {-1.5f * W1, v, P * W1 + W2}},
        {5, {H3, y0, Q * H3}, {1.5f * W3, v, Q * W3 + W4}},
        {1, {-H2, y0, P * H2}, {-W1, v, 1.5f * (P * W1 + W2)}},
        {4, {H2, y0, Q * H2}, {W3, v, 1.5f * (Q * W3 + W4)}},
        {2, {-H1, y0, P * H1}, {2, v, 0}},
        {3, {H1, y0, Q * H1}, {-2, v, 0}},
    };
    const float q = d.randomShare;
    for (const Row& row : rows) {
        // Selecting the point lets SetVector below write to it. The selection is shared with
        // channel 104 and is left at point 3 after the loop.
        currentPoint = row.point;
        Z3D_TRGProfilePoint* point = CurrentPoint();
        if (!point) continue;
        point->colourA = row.point <= 2 ? left : right;
        SetVector(100, row.position);
        const float m = (row.point == 0 || row.point == 5) ? 2.0f : 1.0f;
        // Splits the velocity into a fixed part and a random extent: a share of 0.15 gives 0.85
        // and 0.15 of it. The two outer points get double.
        point->initialSpeed = row.V * (m * (1.0f - q));
        point->randomSpeed = row.V * (m * q);
        point->floor = floor;
        if (row.point == 2 || row.point == 3) point->randomPosition = {0, 0, 0};
    }
    X = A, Y = B, Z = U;
    SetAlive(1);
    // Drops the origin to the floor along U. With U = (0, 0, 1), O.z = 3 and floor 0, T lies 3
    // below O, at z = 0.
    T = O - U * ((O.z - floor) * U.z);
}

bool Z3D_TRGProfilerData::Load(StreamReader& r, uint32_t version) {
    // Older versions store no block, so nothing is read and the load succeeds. A disabled block
    // likewise ends after its first word.
    if (version < 10) return true;
    if (!r.ReadU32(enabled)) return false;
    if (enabled == 0) return true;
    uint32_t p = 0;
    if (!r.ReadU32(p)) return false;
    // Comes before the other reads, so the stored values replace what a fixed preset has just set.
    ChoosePreset(p);
    if (!ReadVector(r, friction) || !r.ReadF32(gravity) || !r.ReadF32(segmentSizeMin) || !ReadVector(r, normal))
        return false;
    for (float& t : tangent)
        if (!r.ReadF32(t)) return false;
    if (!ReadVector(r, X) || !ReadVector(r, Y) || !ReadVector(r, Z) || !ReadVector(r, T)) return false;
    if (!r.ReadU16(vTiling) || !r.ReadU32(relative) || !r.ReadU32(computeNormal) || !r.ReadU32(oneUVPerPoint))
        return false;
    uint32_t nProfiles = 0, nLinks = 0, nPoints = 0;
    if (!r.ReadU32(nProfiles) || !r.ReadU32(nLinks) || !r.ReadU32(nPoints)) return false;
    // Counts from the file are weighed before anything is sized by them.
    if (nProfiles > MaxProfiles || nLinks > MaxLinks || nPoints > MaxPoints) return false;
    modelProfiles = nProfiles, modelLinks = nLinks, modelPoints = nPoints;
    AllocateModel();
    for (Z3D_TRGProfilePoint& q : points) {
        if (!ReadVector(r, q.position) || !ReadVector(r, q.initialSpeed) || !ReadVector(r, q.randomSpeed) ||
            !ReadVector(r, q.randomPosition) || !ReadVector(r, q.force) || !r.ReadF32(q.floor) ||
            !r.ReadU32(q.colourA) || !r.ReadU32(q.colourB))
            return false;
    }
    for (Z3D_TRGProfileLink& l : links) {
        if (!r.ReadU32(l.a) || !r.ReadU32(l.b) || !r.ReadF32(l.uA) || !r.ReadF32(l.uB)) return false;
        // Link ends index the run points directly in RecomputeNormals and FillGeometry, so one out
        // of range has to fail here.
        if (l.a >= nPoints || l.b >= nPoints) return false;
    }
    // Zero counts still load successfully; the run is just left inactive.
    Restart();
    return true;
}

void Z3D_TRGProfilerData::Prepare() {
    ringIndex = 0;
    restart = 1;
}

// Marks the slot at the ring's head. Zero also moves the head on, leaving an unmarked slot behind
// that the strip does not bridge. The value is not kept in aliveValue, so a later Restart goes
// back to that one.
void Z3D_TRGProfilerData::SetAlive(int32_t value) {
    if (!active || profiles == 0) return;
    alive[ringIndex] = value;
    if (value == 0) ringIndex = (ringIndex + 1) % profiles;
}

// The order matters: the preset sets the frame and points that Emit uses, moving comes before
// emitting so a new profile is drawn where it was placed, and counting comes last because Emit
// changes the marks.
void Z3D_TRGProfilerData::Step(float dt) {
    RunPreset(dt);
    if (!active) return;
    Integrate(dt);
    Emit();
    CountGeometry();
}

void Z3D_TRGProfilerData::Integrate(float dt) {
    // Friction is the share of speed lost per sixtieth of a second, scaled to the step: 0.2 leaves
    // 0.8 after 1/60 s and 0.64 after 1/30 s.
    auto damping = [dt](float f) { return float(std::pow(double(1.0f - f), double(dt * 59.999996f))); };
    const Vector3 k{damping(friction.x), damping(friction.y), damping(friction.z)};
    for (uint32_t s = 0; s < profiles; ++s) {
        if (alive[s] == 0) continue;
        for (uint32_t j = 0; j < pointsPerProfile; ++j) {
            Z3D_TRGSimPoint& p = sim[size_t(s) * pointsPerProfile + j];
            Vector3 F = currentPoints[j].force;
            if (relative) F = Along(F, world.Row(0), world.Row(1), world.Row(2));
            p.velocity.z += gravity * dt;
            p.velocity = p.velocity + F * dt;
            p.position = p.position + p.velocity * dt;
            // Only the height is held; the velocity is kept, so a point on the floor goes on
            // sliding.
            if (p.floor > p.position.z) p.position.z = p.floor;
            p.velocity = {p.velocity.x * k.x, p.velocity.y * k.y, p.velocity.z * k.z};
            // Takes 2 from the alpha byte per step, whatever dt is. The test needs an alpha of at
            // least 4, so the subtraction cannot borrow: 128 falls to 2 in 63 steps and stays
            // there.
            if (p.colour > 0x03FFFFFFu) p.colour -= 0x02000000u;
        }
    }
}

// Writes one profile at the ring's head. While the head is still closer to its predecessor than
// segmentSizeMin, restart stays set and the next call writes the same slot again, so the strip's
// end follows the source without using up slots.
void Z3D_TRGProfilerData::Emit() {
    if (!active) return;
    const int32_t v = alive[ringIndex];
    if (v == 0) return;
    const uint32_t n = (ringIndex + 1) % profiles;
    alive[n] = v;
    ringIndex = n;
    // Undoes the advance just made: with the head at 4 it goes to 5 and back to 4. The mark copied
    // to slot 5 is cleared further down.
    if (restart) ringIndex = ringIndex == 0 ? profiles - 1 : ringIndex - 1;
    Z3D_TRGSimPoint* slot = &sim[size_t(ringIndex) * pointsPerProfile];
    for (uint32_t j = 0; j < pointsPerProfile; ++j) {
        const Z3D_TRGProfilePoint& q = currentPoints[j];
        Z3D_TRGSimPoint& r = slot[j];
        const Vector3 o = q.position + Draw3(q.randomPosition);
        r.position = T + Along(o, X, Y, Z);
        const Vector3 s = q.initialSpeed + Draw3(q.randomSpeed);
        r.velocity = Along(s, X, Y, Z);
        if (!computeNormal) {
            r.normal = normal;
            std::copy(tangent, tangent + 4, r.tangent);
        }
        // Clears the low five bits of alpha, leaving a multiple of 32: 0xFF becomes 0xE0.
        r.colour = q.colourA & 0xE0FFFFFFu;
        r.floor = q.floor;
    }
    restart = 0;
    // The predecessor is looked up in the array without wrapping, so a profile in slot 0 is
    // accepted at any distance.
    if (ringIndex != 0 && alive[ringIndex - 1] != 0) {
        const Z3D_TRGSimPoint* before = slot - pointsPerProfile;
        // The middle between the first and last point stands for each profile's place.
        const Vector3 mNew = (slot[0].position + slot[pointsPerProfile - 1].position) * 0.5f;
        const Vector3 mOld = (before[0].position + before[pointsPerProfile - 1].position) * 0.5f;
        if (segmentSizeMin > mth::MTH_Distance(mNew, mOld)) {
            restart = 1;
        } else {
            // Once a segment is long enough, the slots next in line to be overwritten lose 32 of
            // alpha, provided they have that much. A slot can be reached on up to nine such calls,
            // so the tail fades out instead of vanishing at once.
            for (uint32_t k = 1; k <= 9; ++k) {
                Z3D_TRGSimPoint* ahead = &sim[size_t((ringIndex + k) % profiles) * pointsPerProfile];
                for (uint32_t j = 0; j < pointsPerProfile; ++j)
                    if (ahead[j].colour > 0x1FFFFFFFu) ahead[j].colour -= 0x20000000u;
            }
        }
    }
    // The gap after the head keeps the newest profile from being joined to the oldest.
    alive[(ringIndex + 1) % profiles] = 0;
    if (computeNormal) RecomputeNormals();
}

// Turns each normal halfway towards the cross product of its link and the direction between
// neighbouring profiles. The old normal takes part, so the change spreads over several steps, and
// a point shared by two links is turned twice per call.
void Z3D_TRGProfilerData::RecomputeNormals() {
    const uint32_t np = pointsPerProfile;
    auto at = [&](uint32_t s, uint32_t p) -> Z3D_TRGSimPoint& { return sim[size_t(s) * np + p]; };
    for (uint32_t i = 0; i < profiles; ++i) {
        if (alive[i] == 0) continue;
        const bool next = i + 1 < profiles && alive[i + 1] != 0;
        // Slot 0 without a marked successor has no neighbour in the array:
        // its points keep their old normals.
        if (!next && i == 0) continue;
        for (const Z3D_TRGProfileLink& l : currentLinks) {
            auto extrusion = [&](uint32_t p) {
                // Both forms take the lower slot minus the higher one, so the direction keeps its
                // sense on the last profile, which has no successor.
                return mth::MTH_Normalized(next ? at(i, p).position - at(i + 1, p).position
                                                : at(i - 1, p).position - at(i, p).position);
            };
            Z3D_TRGSimPoint& a = at(i, l.a);
            Z3D_TRGSimPoint& b = at(i, l.b);
            const Vector3 D = mth::MTH_Normalized(b.position - a.position);
            const Vector3 Ea = extrusion(l.a), Eb = extrusion(l.b);
            a.normal = mth::MTH_Normalized(a.normal + (mth::MTH_Cross(D, Ea) - a.normal) * 0.5f);
            b.normal = mth::MTH_Normalized(b.normal + (mth::MTH_Cross(D, Eb) - b.normal) * 0.5f);
        }
    }
}

void Z3D_TRGProfilerData::CountGeometry() {
    if (!active) return;
    // Starts from the last slot so that a pair across the ring's end is counted, as FillGeometry
    // does when it draws.
    bool previous = alive[profiles - 1] != 0;
    uint32_t a = 0, pairs = 0;
    for (uint32_t s = 0; s < profiles; ++s) {
        const bool marked = alive[s] != 0;
        if (marked) {
            // Twice the first vertex plus one: nonzero even for vertex 0, and halving gives the
            // vertex back. With 10 points the marks run 1, 21, 41 for vertices 0, 10, 20.
            alive[s] = int32_t(2 * a + 1);
            a += pointsPerProfile;
            if (previous) ++pairs;
        }
        previous = marked;
    }
    triangles = pairs * linksPerProfile * 2;
    vertices = a;
}

// Returns false with both lists empty when there is nothing to draw. Otherwise vertices are
// written in slot order, which the offsets in the alive marks rely on.
bool Z3D_TRGProfilerData::FillGeometry(std::vector<Z3D_EffectVertex>& out, std::vector<uint16_t>& indices) const {
    out.clear();
    indices.clear();
    if (!active || vertices == 0 || triangles == 0) return false;
    const uint32_t np = pointsPerProfile, nl = linksPerProfile;
    const float step = 1.0f / float(std::max<uint16_t>(vTiling, 1));
    auto vertex = [&](const Z3D_TRGSimPoint& p, float u, float v) {
        const uint32_t packedTangent = Z3D_PackVector4(p.tangent);
        out.push_back({{p.position.x, p.position.y, p.position.z}, u, v, p.colour, Z3D_PackUnitVector3(p.normal),
                       packedTangent});
    };
    float w = 1.0f;
    for (uint32_t s = 0; s < profiles; ++s) {
        if (alive[s] != 0) {
            const Z3D_TRGSimPoint* slot = &sim[size_t(s) * np];
            if (oneUVPerPoint) {
                for (const Z3D_TRGProfileLink& l : currentLinks) {
                    vertex(slot[l.a], l.uA, w);
                    vertex(slot[l.b], l.uB, w);
                }
            } else {
                for (uint32_t i = 0; i < np; ++i) {
                    // Assumes link i starts at point i. An open line has one point more than
                    // links, and that last point takes the end of the last link. The six points of
                    // preset 2 get 1, 0.75, 0.5, 0.5, 0.75 and 1.
                    const float u = i < nl ? currentLinks[i].uA : currentLinks[nl - 1].uB;
                    vertex(slot[i], u, w);
                }
            }
        }
        // Moves on for gaps too, so v depends on the slot and does not slide along the strip as
        // profiles age. With vTiling 8 it goes from 1 down to 0 over nine slots and starts again;
        // the small tolerance absorbs rounding in the sum.
        w -= step;
        if (w < -0.0001f) w = 1.0f;
    }
    int32_t previous = alive[profiles - 1];
    for (uint32_t s = 0; s < profiles; ++s) {
        const int32_t mark = alive[s];
        if (previous != 0 && mark != 0) {
            uint32_t P = uint32_t(previous) / 2, Q = uint32_t(mark) / 2;
            if (oneUVPerPoint) {
                // The marks count shared points, so the offset is turned into a profile number and
                // then into link vertices. With 10 points and 9 links, 10 becomes profile 1 and
                // vertex 18.
                P = P / np * nl * 2;
                Q = Q / np * nl * 2;
                for (uint32_t k = 0; k < nl; ++k)
                    for (uint32_t i : {P + 2 * k, P + 2 * k + 1, Q + 2 * k + 1, Q + 2 * k + 1, Q + 2 * k, P + 2 * k})
                        indices.push_back(uint16_t(i));
            } else {
                for (const Z3D_TRGProfileLink& l : currentLinks)
                    for (uint32_t i : {Q + l.a, Q + l.b, P + l.b, P + l.b, P + l.a, Q + l.a}) indices.push_back(uint16_t(i));
            }
        }
        previous = mark;
    }
    return !indices.empty();
}

// Checked at each use, so channel 104 may store any index. Null while no run buffers exist or the
// index is past them.
Z3D_TRGProfilePoint* Z3D_TRGProfilerData::CurrentPoint() {
    return currentPoint < currentPoints.size() ? &currentPoints[currentPoint] : nullptr;
}

Z3D_TRGProfileLink* Z3D_TRGProfilerData::CurrentLink() {
    return currentLink < currentLinks.size() ? &currentLinks[currentLink] : nullptr;
}

// Channel numbers are separate for each value type: 100 is a count here, gravity in SetFloat and a
// position in SetVector. Point and link values go to the run copy and are lost at the next
// Restart.
void Z3D_TRGProfilerData::SetInt(uint32_t channel, int32_t value) {
    const auto u = uint32_t(value);
    Z3D_TRGProfilePoint* point = CurrentPoint();
    Z3D_TRGProfileLink* link = CurrentLink();
    switch (channel) {
    case 100:
    case 101:
    case 102:
        // The buffers are sized for the run: a count changes only while
        // none are held.
        if (active) return;
        (channel == 100 ? pointsPerProfile : channel == 101 ? linksPerProfile : profiles) = u;
        // Each count is tried as it arrives: with none set, 6 points and then 5 links are refused
        // for the missing profiles, and a profile count of 30 starts the run.
        AllocateRunBuffers();
        return;
    case 103: SetAlive(value); return;
    case 104: currentPoint = u; return;
    case 105: currentLink = u; return;
    case 106:
    case 107:
        // A link past the profile's points is refused.
        if (link && u < pointsPerProfile) (channel == 106 ? link->a : link->b) = u;
        return;
    case 109:
        if (point) point->colourA = u;
        return;
    case 110:
        if (point) point->colourB = u;
        return;
    // Keeps the low 16 bits; a zero is drawn as 1 by FillGeometry.
    case 111: vTiling = uint16_t(u); return;
    default: return;
    }
}

void Z3D_TRGProfilerData::SetFloat(uint32_t channel, float value) {
    Z3D_TRGProfilePoint* point = CurrentPoint();
    Z3D_TRGProfileLink* link = CurrentLink();
    if (channel == 100) gravity = value;
    if (channel == 101 && link) link->uA = value;
    if (channel == 102 && link) link->uB = value;
    if (channel == 103 && point) point->floor = value;
    if (channel == 104) segmentSizeMin = value;
}

void Z3D_TRGProfilerData::SetVector(uint32_t channel, const Vector3& value) {
    Z3D_TRGProfilePoint* point = CurrentPoint();
    switch (channel) {
    case 100:
        if (point) point->position = value;
        break;
    case 101:
        if (point) point->initialSpeed = value;
        break;
    case 102: friction = value; break;
    // This and the other frame vectors affect only profiles emitted later, as positions are stored
    // already transformed.
    case 103: X = value; break;
    case 104: Y = value; break;
    case 105: Z = value; break;
    case 106: T = value; break;
    case 107:
        if (point) point->randomPosition = value;
        break;
    case 108:
        if (point) point->randomSpeed = value;
        break;
    default: break;
    }
}
