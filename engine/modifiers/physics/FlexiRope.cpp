// The rope chain: link 0's object anchors particles that fall, straighten,
// stop at their planes and keep their distances, then place their objects.
#include <cmath>

#include "kernel/Frame.h"
#include "modifiers/physics/Flexi.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"

using mth::Vector3;

namespace {

constexpr float kMinStep = 1e-7f;

Vector3 Axis(const mth::Matrix4& m, int i) { return m.Row(i); }

}  // namespace

// Moves the particles freely, pulls the chain back towards its segment length in repeated passes,
// then derives each velocity from the distance really moved. The velocities carry over to the next
// frame, so the phases must keep this order.
void FLX_RopeUpdate(FlexiMdf* flexi) {
    const float dt = ENG_FrameTime();
    std::vector<FlexiLink>& links = flexi->links;
    // The negated comparison also turns away a NaN step. A usable step matters at the end, where
    // the velocity is found by dividing by dt.
    if (links.empty() || !links[0].object || !(dt >= kMinStep)) return;
    FlexiRope& rope = flexi->rope;
    const size_t n = links.size();
    if (n < 2) return;
    rope.correction.resize(n);
    rope.velocity.resize(n);
    rope.previous.resize(n);
    if (rope.particles.size() != n) {
        rope.particles.resize(n);
        for (mth::Transform& t : rope.particles) mth::MTH_TransformSetIdentity(t);
    }
    std::vector<Vector3>& correction = rope.correction;
    std::vector<Vector3>& velocity = rope.velocity;
    OBJ* anchor = links[0].object;
    OBJ_UpdateTransform(anchor);
    const mth::Transform& anchorT = anchor->Current();
    for (size_t i = 1; i < n; ++i)
        if (OBJ* o = links[i].object) {
            OBJ_UpdateTransform(o);
            // A linked object's transform replaces the particle's, so a move made elsewhere enters
            // the simulation; a link without an object goes on from its own last particle.
            rope.particles[i] = o->Current();
        }
    for (size_t i = 1; i < n; ++i) {
        velocity[i] = velocity[i] + rope.gravity * dt;
        // Taken before the positions change, so that the new velocity covers the fall, the plane
        // stops and the corrections together.
        rope.previous[i] = rope.particles[i].position;
    }
    const Vector3 axis = rope.axisMode <= 2 ? Axis(anchorT.rotation, rope.axisMode) : rope.freeOrient;
    // The push along the axis weakens link by link: with 5 links, a stiffness of 8 and a taper of
    // 1 the step is 2, and links 1 to 4 get 8, 6, 4 and 2.
    const float step = rope.stiffness * rope.stiffnessTaper / float(n - 1);
    float k = rope.stiffness;
    for (size_t i = 1; i < n; ++i, k -= step) velocity[i] = velocity[i] - axis * k;
    const uint32_t ceiling[3] = {FLX_CeilingX, FLX_CeilingY, FLX_CeilingZ};
    for (size_t i = 1; i < n; ++i) {
        Vector3& p = rope.particles[i].position;
        for (int a = 0; a < 3; ++a) {
            const bool up = (flexi->flags & ceiling[a]) != 0;
            // The test comes before the move, so a particle that crosses a plane in this step is
            // met by the test in the next update.
            if (up ? p[a] >= rope.plane[a] : p[a] <= rope.plane[a]) {
                p[a] = rope.plane[a];
                velocity[i][a] = 0.0f;
                for (int b = 0; b < 3; ++b)
                    if (b != a) velocity[i][b] *= rope.friction[a];
            }
        }
        p = p + velocity[i] * dt;
    }
    for (uint32_t pass = 0; pass < rope.iterations; ++pass) {
        for (size_t i = 1; i < n; ++i) correction[i] = Vector3{};
        Vector3 before = anchorT.position;
        for (size_t j = 1; j < n; ++j) {
            const Vector3 at = rope.particles[j].position;
            const Vector3 v = before - at;
            const float e = mth::MTH_Norm(v);
            const Vector3 dir = e > 0.0f ? v * (1.0f / e) : Vector3{};
            const float f = e - rope.segmentLength;
            if (j == 1) {
                correction[j] = correction[j] + dir * f;
            } else {
                // Neighbours share the error: at distance 1.5 with segment length 1 each moves
                // 0.25 towards the other. Link 1 takes its whole error above, since the anchor
                // stays put.
                correction[j] = correction[j] + dir * (f * 0.5f);
                correction[j - 1] = correction[j - 1] - dir * (f * 0.5f);
            }
            before = at;
        }
        for (size_t i = 1; i < n; ++i) rope.particles[i].position = rope.particles[i].position + correction[i];
    }
    for (size_t i = 1; i < n; ++i)
        velocity[i] = (rope.particles[i].position - rope.previous[i]) * (rope.damping / dt);
    for (size_t i = 1; i < n; ++i) {
        // The rotation of particle i - 1 was set in the turn before, so the loop must run outward
        // from the anchor.
        const mth::Transform& prev = i == 1 ? anchorT : rope.particles[i - 1];
        const Vector3 dir = prev.position - rope.particles[i].position;
        mth::Matrix4 r = mth::Matrix4::Identity();
        if (rope.axisMode == 0)
            mth::MTH_Matrix4SetAxesXZ(r, dir, Axis(prev.rotation, 2));
        else if (rope.axisMode == 1)
            mth::MTH_Matrix4SetAxesYZ(r, dir, Axis(prev.rotation, 2));
        else if (rope.axisMode == 2)
            mth::MTH_Matrix4FromAxesZY(r, dir, Axis(prev.rotation, 1));
        mth::Transform& t = rope.particles[i];
        OBJ_TransformSetRotation(t, r);
        if (OBJ* o = links[i].object) OBJ_SetMatrix(o, t, true, true);
    }
}

// Particle positions are left alone here; the next update takes them from the linked objects.
void FLX_RopeRestart(FlexiMdf* flexi) {
    std::vector<FlexiLink>& links = flexi->links;
    if (links.empty()) return;
    links[0].object = flexi->OwnerObject();
    FlexiRope& rope = flexi->rope;
    rope.correction.resize(links.size());
    rope.velocity.resize(links.size());
    // The following links up to the first without an object start still.
    for (size_t i = 1; i < links.size() && links[i].object; ++i) rope.correction[i] = rope.velocity[i] = Vector3{};
}
