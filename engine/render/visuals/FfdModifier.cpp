/*
 * Deforms the points of the shared modifier input in place, by way of a lattice of control points
 * that Load reads, Create spreads evenly over a box and Clone copies. Apply turns each point into
 * parameters of the box, weights the control points along the three axes and stores the sum.
 * Lattices of at most 5 points an axis go through the lane code in DeformAll, larger ones through
 * Evaluate, one point at a time. Both rely on the same storage order, with i changing slowest and
 * k fastest, and both leave points outside the box where they are.
 */
#include "render/visuals/FfdModifier.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "render/visuals/PointLanes.h"

namespace {
// The weights of 2 to 5 points in closed form, for one value or for lanes
// of them; false for other counts.
template <typename T>
Z3D_LANES_INLINE bool ClosedWeights(uint32_t count, const T& t, T* w) {
    // With count 3 and t = 0.25, s is 0.75 and the weights are 0.5625, 0.375 and 0.0625, which add
    // up to 1.
    const T s = 1.0f - t;
    switch (count) {
        case 2:
            w[0] = s;
            w[1] = t;
            return true;
        case 3:
            w[0] = s * s;
            w[1] = 2.0f * t * s;
            w[2] = t * t;
            return true;
        case 4:
            w[0] = s * s * s;
            w[1] = 3.0f * t * s * s;
            w[2] = 3.0f * t * t * s;
            w[3] = t * t * t;
            return true;
        case 5:
            w[0] = s * s * s * s;
            w[1] = 4.0f * t * s * s * s;
            w[2] = 6.0f * t * t * s * s;
            w[3] = 4.0f * t * t * t * s;
            w[4] = t * t * t * t;
            return true;
        // Nothing is written to w here, so the caller has to use the general formula.
        default: return false;
    }
}
}  // namespace

void Z3D_FFDModifier::BuildRegularLattice() {
    // The lower limit keeps the divisions by count - 1 below from dividing by zero; the upper one
    // keeps the counts within Evaluate's weight arrays.
    nx = uint8_t(std::clamp<uint32_t>(nx, MinCount, MaxCount));
    ny = uint8_t(std::clamp<uint32_t>(ny, MinCount, MaxCount));
    nz = uint8_t(std::clamp<uint32_t>(nz, MinCount, MaxCount));
    controlPoints.assign(size_t(nx) * ny * nz, Z3D_Vec3f{});
    const Z3D_Vec3f size{endPoint.x - origin.x, endPoint.y - origin.y, endPoint.z - origin.z};
    // Three points over 0 to 5 land at 0, 2.5 and 5. Evenly spaced control points reproduce their
    // input, so a fresh lattice moves nothing beyond rounding.
    for (uint32_t i = 0; i < nx; ++i)
        for (uint32_t j = 0; j < ny; ++j)
            for (uint32_t k = 0; k < nz; ++k)
                ControlPoint(i, j, k) = {origin.x + size.x * (float(i) / float(nx - 1)),
                                         origin.y + size.y * (float(j) / float(ny - 1)),
                                         origin.z + size.z * (float(k) / float(nz - 1))};
}

void Z3D_FFDModifier::BernsteinWeights(uint32_t count, float t, float* weights) {
    if (ClosedWeights(count, t, weights)) return;
    const uint32_t n = count - 1;
    const float s = 1.0f - t;
    // For count 6 it runs 1, 5, 10, 10, 5, 1: each step multiplies by n - k and divides by k + 1.
    double binomial = 1;  // n over k, built up as k grows
    for (uint32_t k = 0; k <= n; ++k) {
        // pow gives 1 for a zero exponent even when the base is 0, so t = 0 puts the whole weight
        // on the first point and t = 1 on the last.
        weights[k] = float(binomial * std::pow(double(t), double(k)) * std::pow(double(s), double(n - k)));
        binomial = binomial * double(n - k) / double(k + 1);
    }
}

Z3D_Vec3f Z3D_FFDModifier::Evaluate(float u, float v, float w) const {
    float bu[MaxCount], bv[MaxCount], bw[MaxCount];
    BernsteinWeights(nx, u, bu);
    BernsteinWeights(ny, v, bv);
    BernsteinWeights(nz, w, bw);
    Z3D_Vec3f p{0, 0, 0};
    for (uint32_t i = 0; i < nx; ++i)
        for (uint32_t j = 0; j < ny; ++j)
            for (uint32_t k = 0; k < nz; ++k) {
                // DeformAll multiplies in this same order; regrouping the factors in one place
                // only would make the two paths round differently.
                const float weight = bu[i] * bv[j] * bw[k];
                const Z3D_Vec3f& c = controlPoints[(i * ny + j) * nz + k];
                p.x += weight * c.x;
                p.y += weight * c.y;
                p.z += weight * c.z;
            }
    return p;
}

Z3D_GeometryModifier* Z3D_FFDModifier::Load(StreamReader& r, void* context) {
    (void)context;
    // The record goes into a new object, and the one Load is called on stays unchanged. With a
    // zero present word the new object keeps the constructor's lattice.
    auto* m = new (std::nothrow) Z3D_FFDModifier;
    if (!m) return nullptr;
    uint32_t present = 0;
    bool ok = r.ReadU32(present) && r.ReadU32(m->flags);
    if (ok && present) {
        uint32_t counts[3] = {};
        // Once a read fails, ok stops the later ones, so nothing more is taken from the stream.
        for (uint32_t& c : counts) ok = ok && r.ReadU32(c);
        // The evaluation's weight tables hold 2 to 16 points an axis.
        for (uint32_t c : counts) ok = ok && c >= MinCount && c <= MaxCount;
        float corners[6] = {};
        for (float& f : corners) ok = ok && r.ReadF32(f);
        if (ok) {
            m->nx = uint8_t(counts[0]);
            m->ny = uint8_t(counts[1]);
            m->nz = uint8_t(counts[2]);
            // The far corner is stored ahead of the origin.
            m->endPoint = {corners[0], corners[1], corners[2]};
            m->origin = {corners[3], corners[4], corners[5]};
            m->controlPoints.assign(size_t(m->nx) * m->ny * m->nz, Z3D_Vec3f{});
            for (Z3D_Vec3f& p : m->controlPoints) ok = ok && r.ReadF32(p.x) && r.ReadF32(p.y) && r.ReadF32(p.z);
        }
    }
    if (!ok) {
        delete m;
        return nullptr;
    }
    return m;
}

Z3D_GeometryModifier* Z3D_FFDModifier::Create(Z3D_geometric* geometry) {
    auto* m = new (std::nothrow) Z3D_FFDModifier;
    if (!m) return nullptr;
    // Without a geometry or a bounding volume the box keeps its default corners, 0 to 5 on each
    // axis.
    m->owner = geometry;
    if (geometry && geometry->boundingVolume) {
        mth::Box box;
        geometry->boundingVolume->GetBox(box);
        m->endPoint = {box.maximum.x, box.maximum.y, box.maximum.z};
        m->origin = {box.minimum.x, box.minimum.y, box.minimum.z};
    }
    m->BuildRegularLattice();
    return m;
}

Z3D_GeometryModifier* Z3D_FFDModifier::Clone() {
    auto* m = new (std::nothrow) Z3D_FFDModifier;
    if (!m) return nullptr;
    m->flags = flags;
    m->owner = owner;
    m->nx = nx;
    m->ny = ny;
    m->nz = nz;
    m->endPoint = endPoint;
    m->origin = origin;
    // The copy has its own control points, while owner still names the same geometry.
    m->controlPoints = controlPoints;
    return m;
}

namespace {
using z3d_lanes::Lanes;
using z3d_lanes::Mask;

// Every point of the array through a lattice of at most 5 points an axis,
// eight at a time, each lane doing the one-point evaluation's operations in
// its order, so the results match it bit for bit. kN, when not 0, is the
// count of every axis known ahead (the loops then unroll).
template <uint32_t kN>
Z3D_LANES_INLINE void DeformAll(const Z3D_FFDModifier& m, float* points, uint32_t count) {
    const uint32_t nx = kN ? kN : m.nx, ny = kN ? kN : m.ny, nz = kN ? kN : m.nz;
    const float ox = m.origin.x, oy = m.origin.y, oz = m.origin.z;
    const float sx = m.endPoint.x - ox, sy = m.endPoint.y - oy, sz = m.endPoint.z - oz;
    const Z3D_Vec3f* lattice = m.controlPoints.data();
    z3d_lanes::ForEachBlock(points, count, [&](Lanes& x, Lanes& y, Lanes& z, uint32_t, uint32_t) Z3D_LANES_ALWAYS {
        // A box with no extent on an axis divides by zero here; the infinity or NaN that results
        // fails the range test below.
        const Lanes u = (x - ox) / sx, v = (y - oy) / sy, w = (z - oz) / sz;
        const Mask inside = (u >= 0.0f) & (u <= 1.0f) & (v >= 0.0f) & (v <= 1.0f) & (w >= 0.0f) & (w <= 1.0f);
        Lanes bu[5], bv[5], bw[5];
        ClosedWeights(nx, u, bu);
        ClosedWeights(ny, v, bv);
        ClosedWeights(nz, w, bw);
        Lanes px{}, py{}, pz{};
        // c walks the lattice in storage order, so the loops must stay nested i, j, k.
        const Z3D_Vec3f* c = lattice;
        for (uint32_t i = 0; i < nx; ++i)
            for (uint32_t j = 0; j < ny; ++j) {
                const Lanes uv = bu[i] * bv[j];
                for (uint32_t k = 0; k < nz; ++k, ++c) {
                    const Lanes weight = uv * bw[k];
                    px += weight * c->x;
                    py += weight * c->y;
                    pz += weight * c->z;
                }
            }
        // The sums are worked out for all eight lanes, and the mask then keeps the old coordinates
        // of the lanes outside the box.
        x = inside ? px : x;
        y = inside ? py : y;
        z = inside ? pz : z;
    });
}

template <uint32_t kN>
void DeformAllPlain(const Z3D_FFDModifier& m, float* points, uint32_t count) {
    DeformAll<kN>(m, points, count);
}
// The shared body is inlined here and compiled for AVX2, so this may be called only once UseAvx2
// has said yes.
template <uint32_t kN>
__attribute__((target("avx2"))) void DeformAllAvx2(const Z3D_FFDModifier& m, float* points, uint32_t count) {
    DeformAll<kN>(m, points, count);
}

}  // namespace

const mth::Matrix4* Z3D_FFDModifier::Apply(Z3D_Visual* object, const mth::Matrix4* matrix) {
    (void)object;
    // Evaluation indexes by the counts alone; a point array of another size would be read out of
    // bounds.
    if (controlPoints.size() != size_t(nx) * ny * nz) return matrix;
    Z3D_ModifierInput& input = Z3D_GetModifierInput();
    float* points = input.MakePointsWritable();
    if (!points) return matrix;
    if (nx <= 5 && ny <= 5 && nz <= 5) {
        const bool cube = nx == 3 && ny == 3 && nz == 3;  // the default lattice
        const bool avx2 = z3d_lanes::UseAvx2();
        (avx2 ? (cube ? DeformAllAvx2<3> : DeformAllAvx2<0>)
              : (cube ? DeformAllPlain<3> : DeformAllPlain<0>))(*this, points, input.pointCount);
        return matrix;
    }
    for (uint32_t i = 0; i < input.pointCount; ++i) {
        float* p = points + size_t(i) * 3;
        const float u = (p[0] - origin.x) / (endPoint.x - origin.x);
        const float v = (p[1] - origin.y) / (endPoint.y - origin.y);
        const float w = (p[2] - origin.z) / (endPoint.z - origin.z);
        // Written so that a box of no size (NaN parameters) leaves points alone.
        if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1 && w >= 0 && w <= 1)) continue;
        const Z3D_Vec3f q = Evaluate(u, v, w);
        p[0] = q.x;
        p[1] = q.y;
        p[2] = q.z;
    }
    // The deformation lies wholly in the points, so the matrix goes back as it came.
    return matrix;
}
