/*
 * Simulates a geometry's points per drawing object and writes the moved points into the shared
 * modifier input. Each tracked object has a state with its points, its own copy of the model and
 * the matrix of its last simulated draw; an object without a state is drawn unchanged. A draw
 * gathers accelerations, integrates them and, in position-based mode, pulls spring ends towards
 * their rest length. The simulation runs in object space, so world-space gravity and wind are
 * turned by the inverse matrix first. Masses and springs are shared by all states and indexed by
 * point number.
 */
#include "render/visuals/SpringModifier.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "core/math/SinTable.h"
#include "render/device/Renderer.h"
#include "render/visuals/Geometry.h"

namespace {
bool ReadVector(StreamReader& r, mth::Vector3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }
mth::Vector3 At(const float* p, uint32_t i) { return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]}; }
}  // namespace

Z3D_GeometryModifier* Z3D_SpringModifier::Load(StreamReader& r, void* context) {
    (void)context;
    auto* m = new (std::nothrow) Z3D_SpringModifier;
    if (!m) return nullptr;
    Z3D_SpringModel& s = m->model;
    uint32_t version = 0, massCount = 0, springCount = 0;
    // Every read hangs on ok, so the first failure stops all later ones and the record is dropped
    // at the end. Older records lack some fields, which then keep their defaults: colliderGroup
    // needs version 3, targetPull version 1.
    bool ok = r.ReadU32(version) && version <= NewestVersion && r.ReadU32(m->flags) && r.ReadU32(m->iterations);
    if (ok && version > 2) ok = r.ReadU32(m->colliderGroup);
    ok = ok && r.ReadU32(m->colliderInclude) && r.ReadU32(m->colliderExclude) && ReadVector(r, s.gravity) &&
         ReadVector(r, s.wind) && r.ReadF32(s.springDamping) && r.ReadF32(s.springStiffness) && r.ReadF32(s.damping) &&
         r.ReadF32(s.windStrength) && r.ReadF32(s.inertia);
    if (ok && version >= 1) ok = r.ReadF32(s.targetPull);
    if (ok && version > 1) ok = r.Skip(4);
    // The count is checked against the bytes left before anything is allocated. The product is
    // taken in 64 bits, as 0x40000000 * 4 would wrap to 0 in 32.
    ok = ok && r.ReadU32(massCount) && uint64_t(massCount) * 4 <= r.Remaining();
    if (ok) m->masses.resize(massCount);
    for (float& mass : m->masses) ok = ok && r.ReadF32(mass);
    ok = ok && r.ReadU32(springCount) && uint64_t(springCount) * 12 <= r.Remaining();
    if (ok) m->springs.resize(springCount);
    for (Z3D_Spring& spring : m->springs) {
        ok = ok && r.ReadU32(spring.a) && r.ReadU32(spring.b) && r.ReadF32(spring.restLength);
        // Without masses there is no point count to compare with here; Usable checks the springs
        // against the owner instead.
        if (!m->masses.empty() && (spring.a >= massCount || spring.b >= massCount)) m->usable = false;
    }
    if (!ok) {
        delete m;
        return nullptr;
    }
    return m;
}

bool Z3D_SpringModifier::Usable() const {
    if (!usable) return false;
    // With no owner the point count is unknown, so only the result of loading counts.
    if (!owner) return true;
    const uint32_t n = owner->NumPoints();
    if (!masses.empty() && masses.size() != n) return false;
    for (const Z3D_Spring& s : springs)
        if (s.a >= n || s.b >= n) return false;
    return true;
}

Z3D_GeometryModifier* Z3D_SpringModifier::Clone() {
    auto* m = new (std::nothrow) Z3D_SpringModifier;
    if (!m) return nullptr;
    m->owner = owner;
    m->flags = flags;
    m->iterations = iterations;
    m->colliderGroup = colliderGroup;
    m->colliderInclude = colliderInclude;
    m->colliderExclude = colliderExclude;
    m->model = model;
    m->masses = masses;
    m->springs = springs;
    m->usable = usable;
    // The copies come out in reverse order. Lookups go by object, and AddObject keeps one state
    // for each, so the order does not affect them.
    m->states.assign(states.rbegin(), states.rend());
    return m;
}

void Z3D_SpringModifier::Reset(Z3D_SpringObjectState& state) const {
    const uint32_t n = owner ? owner->NumPoints() : 0;
    state.points.assign(n, Z3D_SpringPoint{});
    for (uint32_t i = 0; i < n; ++i) {
        const Z3D_Vec3f& p = owner->points[i];
        state.points[i].position = state.points[i].previous = {p.x, p.y, p.z};
    }
    // Overwrites the object's own gravity and wind too, so values given through SetObjectVector
    // must be set again after a reset.
    state.model = model;
    state.previousMatrix = mth::Matrix4::Identity();
}

Z3D_SpringObjectState* Z3D_SpringModifier::FindState(const Z3D_Visual* object) {
    for (Z3D_SpringObjectState& s : states)
        if (s.object == object) return &s;
    return nullptr;
}

Z3D_SpringObjectState* Z3D_SpringModifier::AddObject(const Z3D_Visual* object) {
    if (!object) return nullptr;
    if (Z3D_SpringObjectState* s = FindState(object)) return s;
    Z3D_WaitFrameEnd();  // the render thread walks the states while it draws
    // Growing the list can move every state, so pointers handed out earlier do not survive this
    // call.
    Z3D_SpringObjectState& s = states.emplace_back();
    s.object = object;
    Reset(s);
    return &s;
}

void Z3D_SpringModifier::ForgetObject(const Z3D_Visual* object) {
    for (auto it = states.begin(); it != states.end(); ++it)
        if (it->object == object) {
            Z3D_WaitFrameEnd();  // the render thread walks the states while it draws
            states.erase(it);
            return;
        }
}

void Z3D_SpringModifier::ResetObject(Z3D_Visual* object) {
    if (Z3D_SpringObjectState* s = FindState(object)) Reset(*s);
}

void Z3D_SpringModifier::SetObjectVector(Z3D_Visual* object, uint32_t id, const mth::Vector3& value) {
    Z3D_SpringObjectState* s = FindState(object);
    // Only a tracked object can take a value; ids other than 1 and 2 change nothing.
    if (!s) return;
    if (id == 1) s->model.gravity = value;
    if (id == 2) s->model.wind = value;
}

void Z3D_SpringModifier::Accelerations(Z3D_SpringObjectState& state, const mth::Matrix4& m, const float* targets) {
    const Z3D_SpringModel& k = state.model;
    const mth::Matrix4 inverse = mth::MTH_Matrix4InvertOrtho(m);
    const mth::Vector3 g = mth::MTH_MulVector3x3(k.gravity, inverse);
    // Only the wind's direction is kept; its force comes from windStrength, swung between plus and
    // minus that value by the sine of the game time.
    const mth::Vector3 w = mth::MTH_Normalized(mth::MTH_MulVector3x3(k.wind, inverse));
    const float gust = (flags & Wind) ? mth::MTH_TableSin(SYS_FrameTimer().gameTime) * k.windStrength : 0.0f;
    const bool positionBased = (flags & PositionBased) != 0;
    for (size_t i = 0; i < state.points.size(); ++i) {
        Z3D_SpringPoint& p = state.points[i];
        const float mass = masses[i];
        mth::Vector3 a{};
        // In velocity mode Integrate multiplies by the mass again, which cancels this division:
        // gravity 10 with mass 2 gives 5 here and a velocity change of 10 * dt there. Mass 0 gets
        // no gravity.
        if ((flags & Gravity) && mass != 0.0f) a = g * (1.0f / mass);
        if (flags & TargetPull) a += (At(targets, uint32_t(i)) - p.position) * k.targetPull;
        if (flags & Inertia) {
            const mth::Vector3 d = (mth::MTH_MulPoint(p.position, m) - mth::MTH_MulPoint(p.previous, state.previousMatrix)) *
                                   k.inertia;
            a -= mth::MTH_MulVector3x3(d, m);
        }
        // No force fields exist in the renderer yet: the colliders' share is none.
        if (flags & Wind) {
            const float s = gust * std::fabs(mth::MTH_Dot(p.normal, w));
            a += {s, s, s};
        }
        a -= (positionBased ? p.position - p.previous : p.velocity) * k.damping;
        p.acceleration = a;
    }
    // Position-based springs act through Constrain, so no spring force is added for them.
    if (positionBased) return;
    for (const Z3D_Spring& s : springs) {
        Z3D_SpringPoint& pa = state.points[s.a];
        Z3D_SpringPoint& pb = state.points[s.b];
        const mth::Vector3 d = pa.position - pb.position;
        const float h = mth::MTH_Norm(d);
        // Ends that nearly coincide give no direction, and dividing by h would blow up.
        if (h <= 0.0001f) continue;
        // Negative pulls the ends together. At rest, with length 3, rest length 2 and stiffness
        // 0.6, f is -0.6, and a and b get equal and opposite pushes of that size.
        const float f = -(mth::MTH_Dot(pa.velocity - pb.velocity, d) * k.springDamping / h + (h - s.restLength) * k.springStiffness);
        const mth::Vector3 push = d * (f / h);
        pa.acceleration += push;
        pb.acceleration -= push;
    }
}

void Z3D_SpringModifier::Integrate(Z3D_SpringObjectState& state, float dt, float* current) {
    const bool positionBased = (flags & PositionBased) != 0;
    for (size_t i = 0; i < state.points.size(); ++i) {
        Z3D_SpringPoint& p = state.points[i];
        const float mass = masses[i];
        if (positionBased) {
            if (mass != 0.0f && dt != 0.0f) {
                // The velocity is implied by the last two positions: from 1.0 to 1.1 with no
                // acceleration, the next position is 1.2. A zero mass or step holds the point and
                // drops that motion.
                const mth::Vector3 next = p.position + (p.position - p.previous) + p.acceleration * (dt * dt);
                p.previous = p.position;
                p.position = next;
            } else {
                p.previous = p.position;
            }
        } else {
            p.previous = p.position;
            // The velocity is updated first, and the position then moves by the new velocity.
            p.velocity += p.acceleration * (mass * dt);
            p.position += p.velocity * dt;
        }
        float* c = current + i * 3;
        // Saves the input's point before the simulated position overwrites it.
        p.target = {c[0], c[1], c[2]};
        c[0] = p.position.x;
        c[1] = p.position.y;
        c[2] = p.position.z;
    }
}

void Z3D_SpringModifier::Constrain(Z3D_SpringObjectState& state) {
    if ((flags & PositionBased) == 0) return;
    for (const Z3D_Spring& s : springs) {
        const float ma = masses[s.a], mb = masses[s.b];
        // Two massless ends are both fixed, and their sum would be a zero divisor below.
        if (ma <= 1e-7f && mb <= 1e-7f) continue;
        Z3D_SpringPoint& pa = state.points[s.a];
        Z3D_SpringPoint& pb = state.points[s.b];
        const mth::Vector3 d = pb.position - pa.position;
        const float len = mth::MTH_Norm(d);
        if (len <= 0.0001f) continue;
        // Each end moves in proportion to its own mass, so a mass of 0 pins it. With masses 1 and
        // 1, length 2 and rest length 1, k is 0.25 and each end moves 0.25, leaving 1.5: one pass
        // removes half the error.
        const float k = (len - s.restLength) / ((ma + mb) * len);
        pa.position += d * (ma * k * 0.5f);
        pb.position -= d * (mb * k * 0.5f);
    }
}

const mth::Matrix4* Z3D_SpringModifier::Apply(Z3D_Visual* object, const mth::Matrix4* matrix) {
    const float dt = Z3D_ModifierFrameStep(frameStamp);
    Z3D_SpringObjectState* state = object ? FindState(object) : nullptr;
    if (!state || !owner || masses.empty()) return matrix;
    Z3D_ModifierInput& in = Z3D_GetModifierInput();
    // The geometry may have changed its points since the state was made.
    const size_t n = state->points.size();
    // The steps below index masses, points and springs unchecked, so all sizes must agree here;
    // otherwise the draw keeps its input.
    if (n != masses.size() || n != in.pointCount || n != owner->NumPoints()) return matrix;
    for (const Z3D_Spring& s : springs)
        if (s.a >= n || s.b >= n) return matrix;
    const mth::Matrix4 m = matrix ? *matrix : mth::Matrix4::Identity();
    // The target of a point is the input's current point, as delivered
    // before the first integration replaces it.
    float* current = in.MakePointsWritable();
    if (!current) return matrix;
    const float* targets = current;
    if (flags & PositionBased) {
        // Must come before Integrate, which writes into the same buffer the targets are read from.
        Accelerations(*state, m, targets);
        Integrate(*state, dt, current);
        for (uint32_t k = 0; k < iterations; ++k) Constrain(*state);
    } else {
        // Here iterations divides the frame into substeps, while above it counts constraint passes
        // over one full step. With 0 the loop is skipped and the division never happens.
        for (uint32_t k = 0; k < iterations; ++k) {
            Accelerations(*state, m, targets);
            Integrate(*state, dt / float(iterations), current);
            Constrain(*state);
        }
    }
    // Kept between draws: no allocation a frame.
    now_.resize(n);
    std::memcpy(static_cast<void*>(now_.data()), current, n * sizeof(Z3D_Vec3f));
    owner->ComputePointNormals(owner->pointNormals, &now_);
    // The owner's point normals are shared by all objects, so each state keeps its own copy for
    // the wind of its next step.
    if (flags & Wind)
        for (size_t i = 0; i < n && i < owner->pointNormals.size(); ++i) {
            const Z3D_Vec3f& v = owner->pointNormals[i];
            state->points[i].normal = {v.x, v.y, v.z};
        }
    state->previousMatrix = m;
    return matrix;
}
