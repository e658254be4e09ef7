// The physics' broad and narrow phases against yardsticks: a sort-and-prune
// set against two ready-made broad phases (an incremental axis sweep and a
// dynamic box tree) on the same moving boxes, microseconds per frame with
// the overlaps each finds; and the sphere and the oriented box swept
// against triangles against textbook sweeps written here (for the sphere
// the plane, three edge capsules and three vertices; for the box the
// separating axes over the motion).
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/math/Matrix4.h"
#include "modifiers/physics/SortPrune.h"
#include "modifiers/physics/Sweep.h"

using mth::Vector3;

namespace {

// Boxes in a cube, each drifting at its own speed and bouncing off the
// sides; every 30th frame one in twenty jumps somewhere else.
struct Scene {
    explicit Scene(size_t n) : pos(n), vel(n), half(n) {
        std::mt19937 rng(48);
        side = 4.0f * std::cbrt(float(n));  // about one box in each 4 x 4 x 4 cell
        std::uniform_real_distribution<float> at(0.0f, side), v(-0.05f, 0.05f), h(0.3f, 0.9f);
        for (size_t i = 0; i < n; ++i) {
            pos[i] = {at(rng), at(rng), at(rng)};
            vel[i] = {v(rng), v(rng), v(rng)};
            half[i] = h(rng);
        }
    }
    void Step() {
        ++frame;
        for (size_t i = 0; i < pos.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                pos[i][k] += vel[i][k];
                if (pos[i][k] < 0 || pos[i][k] > side) vel[i][k] = -vel[i][k];
            }
        if (frame % 30 != 0) return;
        std::uniform_real_distribution<float> at(0.0f, side);
        for (size_t i = frame % 20; i < pos.size(); i += 20) pos[i] = {at(jump), at(jump), at(jump)};
    }
    std::vector<Vector3> pos, vel;
    std::vector<float> half;
    float side = 0;
    uint64_t frame = 0;
    std::mt19937 jump{7};
};

void SortAndPrune(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    Scene scene(n);
    SNP_Set set;
    SNP_InitSet(set, 3, true, true, true, uint32_t(2 * n), false);
    std::vector<SNP_Element*> elements(n);
    for (size_t i = 0; i < n; ++i) {
        elements[i] = SNP_AllocElement(set);
        SNP_SetPositionRef(set, elements[i], &scene.pos[i]);
        const float h = scene.half[i];
        SNP_SetBox(elements[i], mth::Box{{}, {-h, -h, -h}, {h, h, h}});
    }
    SNP_SortAll(set);
    for (auto _ : state) {
        scene.Step();
        for (SNP_Element* e : elements) SNP_MarkDirty(set, e, true);
        SNP_SortDirty(set);
    }
    uint64_t pairs = 0;
    for (SNP_Element* e : elements) pairs += SNP_OverlapCount(e);
    state.counters["overlaps"] = double(pairs / 2);
    // The pairs whose widened boxes overlap, counted one by one.
    uint64_t brute = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            bool all = true;
            for (int k = 0; k < 3 && all; ++k)
                all = std::fabs(scene.pos[i][k] - scene.pos[j][k]) <= scene.half[i] + scene.half[j] + 0.02f;
            brute += all;
        }
    state.counters["brute_overlaps"] = double(brute);
    SNP_ClearSet(set);
}

template <typename Broadphase>
void Ready(benchmark::State& state, Broadphase& broadphase) {
    const size_t n = size_t(state.range(0));
    Scene scene(n);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    std::vector<btBroadphaseProxy*> proxies(n);
    auto bounds = [&](size_t i, btVector3& lo, btVector3& hi) {
        // The same widening of 0.01 the sort-and-prune set gives its boxes.
        const float h = scene.half[i] + 0.01f;
        lo = btVector3(scene.pos[i].x - h, scene.pos[i].y - h, scene.pos[i].z - h);
        hi = btVector3(scene.pos[i].x + h, scene.pos[i].y + h, scene.pos[i].z + h);
    };
    for (size_t i = 0; i < n; ++i) {
        btVector3 lo, hi;
        bounds(i, lo, hi);
        proxies[i] = broadphase.createProxy(lo, hi, BOX_SHAPE_PROXYTYPE, nullptr, 1, 1, &dispatcher);
    }
    broadphase.calculateOverlappingPairs(&dispatcher);
    for (auto _ : state) {
        scene.Step();
        for (size_t i = 0; i < n; ++i) {
            btVector3 lo, hi;
            bounds(i, lo, hi);
            broadphase.setAabb(proxies[i], lo, hi, &dispatcher);
        }
        broadphase.calculateOverlappingPairs(&dispatcher);
    }
    state.counters["overlaps"] = double(broadphase.getOverlappingPairCache()->getNumOverlappingPairs());
    for (btBroadphaseProxy* p : proxies) broadphase.destroyProxy(p, &dispatcher);
}

void AxisSweep(benchmark::State& state) {
    const float side = 4.0f * std::cbrt(float(state.range(0))) + 2.0f;
    btAxisSweep3 sweep(btVector3(-2, -2, -2), btVector3(side, side, side), unsigned(state.range(0) + 8));
    Ready(state, sweep);
}

void BoxTree(benchmark::State& state) {
    btDbvtBroadphase tree;
    Ready(state, tree);
}

BENCHMARK(SortAndPrune)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(AxisSweep)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoxTree)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// ---- the sphere sweep against a textbook one ----

// The smallest root in [0, limit] of a t^2 + 2 b t + c = 0 (c > 0: apart at 0).
bool Root(float a, float b, float c, float limit, float& t) {
    const float d = b * b - a * c;
    if (a <= 0.0f || d < 0.0f) return false;
    const float r = (-b - std::sqrt(d)) / a;
    if (r < 0.0f || r > limit) return false;
    t = r;
    return true;
}

// The first time the sphere (c, r) moving by v touches the triangle: the
// face, then each edge's capsule, then each vertex.
bool TextbookSweep(const Vector3 (&p)[3], const Vector3& c, float r, const Vector3& v, float& time) {
    float best = 2.0f;
    const Vector3 n0 = mth::MTH_Cross(p[1] - p[0], p[2] - p[0]);
    const float len = mth::MTH_Norm(n0);
    if (len > 0.0f) {
        const Vector3 n = n0 * (1.0f / len);
        float d = mth::MTH_Dot(c - p[0], n);
        float s = mth::MTH_Dot(v, n);
        const Vector3 nn = d < 0 ? n * -1.0f : n;
        if (d < 0) d = -d, s = -s;
        if (s < 0.0f) {
            const float t = (d - r) / -s;
            if (t >= 0.0f && t <= 1.0f) {
                const Vector3 q = c + v * t - nn * r;
                bool inside = true;
                for (int e = 0; e < 3; ++e)
                    if (mth::MTH_Dot(mth::MTH_Cross(p[(e + 1) % 3] - p[e], q - p[e]), n0) < 0.0f) inside = false;
                if (inside) best = t;
            }
        }
    }
    for (int e = 0; e < 3; ++e) {
        const Vector3 a = p[e], ed = p[(e + 1) % 3] - p[e], w = c - a;
        const float ee = mth::MTH_Dot(ed, ed), ev = mth::MTH_Dot(ed, v), ew = mth::MTH_Dot(ed, w);
        float t;
        if (Root(ee * mth::MTH_Dot(v, v) - ev * ev, ee * mth::MTH_Dot(v, w) - ev * ew,
                 ee * (mth::MTH_Dot(w, w) - r * r) - ew * ew, best, t)) {
            const float f = (ev * t + ew) / ee;
            if (f >= 0.0f && f <= 1.0f) best = t;
        }
        if (Root(mth::MTH_Dot(v, v), mth::MTH_Dot(v, w), mth::MTH_Dot(w, w) - r * r, best, t)) best = t;
    }
    if (best > 1.0f) return false;
    time = best;
    return true;
}

struct SweepCase {
    Vector3 p[3], centre, motion;
    float radius;
};

std::vector<SweepCase> SweepCases() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto vec = [&](float s) { return Vector3{u(rng) * s, u(rng) * s, u(rng) * s}; };
    std::vector<SweepCase> cases(4096);
    for (SweepCase& s : cases) {
        for (Vector3& v : s.p) v = vec(2);
        s.centre = vec(3);
        s.motion = s.centre * -2.0f + vec(0.5f);
        s.radius = 0.2f + 0.3f * (u(rng) + 1.0f);
    }
    return cases;
}

// Each test in turn over the cases (4096 of them), with the share of hits.
template <typename Case, typename Test>
void Sweeps(benchmark::State& state, const std::vector<Case>& cases, Test test) {
    size_t i = 0, hits = 0;
    for (auto _ : state) hits += test(cases[i++ & 4095]);
    state.counters["tests_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}

void SphereSweep(benchmark::State& state) {
    Sweeps(state, SweepCases(), [](const SweepCase& s) {
        float t = 0;
        int32_t code = 0;
        Vector3 point;
        const bool hit = MTH_SweepSphereTriangle(MTH_TriangleFromPoints(s.p[0], s.p[1], s.p[2]), {},
                                                 {s.centre, s.radius}, s.motion, t, 1.0f, code, point);
        benchmark::DoNotOptimize(t);
        return hit;
    });
}

void TextbookSphereSweep(benchmark::State& state) {
    Sweeps(state, SweepCases(), [](const SweepCase& s) {
        float t = 0;
        const bool hit = TextbookSweep(s.p, s.centre, s.radius, s.motion, t);
        benchmark::DoNotOptimize(t);
        return hit;
    });
}

// ---- the box sweep against a textbook one ----

// The sphere cases' boxes: the radius as half extent on each axis, the
// box's axes the world's (0) or turned about a random axis (1).
struct BoxCase {
    Vector3 p[3];
    MTH_OrientedBox box;
    Vector3 motion;
};

std::vector<BoxCase> BoxCases(bool turned) {
    const std::vector<SweepCase> spheres = SweepCases();
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<BoxCase> cases(spheres.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const SweepCase& s = spheres[i];
        BoxCase& c = cases[i];
        for (int k = 0; k < 3; ++k) c.p[k] = s.p[k];
        c.motion = s.motion;
        c.box.centre = s.centre;
        c.box.extent[0] = c.box.extent[1] = c.box.extent[2] = s.radius;
        mth::Matrix4 turn = mth::Matrix4::Identity();
        if (turned) {
            Vector3 axis{u(rng), u(rng), u(rng)};
            axis = axis * (1.0f / std::fmax(mth::MTH_Norm(axis), 1e-3f));
            mth::MTH_Matrix4FromAxisAngle(turn, axis, 3.14159265f * u(rng));
        }
        for (int k = 0; k < 3; ++k) c.box.axis[k] = turn.Row(k);
    }
    return cases;
}

enum TextbookResult { kApart, kOverlapping, kContact };

// The box moving along the segment centre + t motion, t in 0..1, against
// the triangle: on each separating axis (the triangle's normal, the box's
// three axes, the nine crosses of an edge and a box axis) the times the
// two projections overlap, their intersection over all axes the contact
// interval. A box that no axis separates at t = 0 overlaps from the start.
TextbookResult TextbookBoxSweep(const Vector3 (&p)[3], const MTH_OrientedBox& b, const Vector3& v, float& time) {
    float first = 0.0f, last = 1.0f;
    bool separated = false;
    auto axis = [&](const Vector3& L) {
        if (mth::MTH_SqrNorm(L) < 1e-12f) return true;  // parallel edges: no axis
        const float d0 = mth::MTH_Dot(L, p[0]), d1 = mth::MTH_Dot(L, p[1]), d2 = mth::MTH_Dot(L, p[2]);
        const float tmin = std::fmin(d0, std::fmin(d1, d2)), tmax = std::fmax(d0, std::fmax(d1, d2));
        const float r = b.extent[0] * std::fabs(mth::MTH_Dot(L, b.axis[0])) +
                        b.extent[1] * std::fabs(mth::MTH_Dot(L, b.axis[1])) +
                        b.extent[2] * std::fabs(mth::MTH_Dot(L, b.axis[2]));
        const float c = mth::MTH_Dot(L, b.centre), s = mth::MTH_Dot(L, v);
        if (c + r < tmin) {
            if (s <= 0.0f) return false;
            separated = true;
            first = std::fmax(first, (tmin - (c + r)) / s);
            last = std::fmin(last, (tmax - (c - r)) / s);
        } else if (tmax < c - r) {
            if (s >= 0.0f) return false;
            separated = true;
            first = std::fmax(first, (tmax - (c - r)) / s);
            last = std::fmin(last, (tmin - (c + r)) / s);
        } else if (s > 0.0f) {
            last = std::fmin(last, (tmax - (c - r)) / s);
        } else if (s < 0.0f) {
            last = std::fmin(last, (tmin - (c + r)) / s);
        }
        return first <= last;
    };
    const Vector3 e[3] = {p[1] - p[0], p[2] - p[1], p[0] - p[2]};
    if (!axis(mth::MTH_Cross(e[0], e[1]))) return kApart;
    for (const Vector3& A : b.axis)
        if (!axis(A)) return kApart;
    for (const Vector3& E : e)
        for (const Vector3& A : b.axis)
            if (!axis(mth::MTH_Cross(E, A))) return kApart;
    if (!separated) return kOverlapping;
    time = first;
    return kContact;
}

// The engine's sweep, its contact points clipped as well.
bool EngineBoxSweep(const BoxCase& c, float& t) {
    uint32_t count = 0;
    Vector3 points[MTH_ClipPoints];
    const bool hit =
        MTH_SweepBoxTriangle(MTH_TriangleFromPoints(c.p[0], c.p[1], c.p[2]), {}, c.box, c.motion, t, 1.0f, count, points);
    benchmark::DoNotOptimize(points);
    return hit;
}

// The engine's sweep and the textbook one agree on every case (a box that
// overlaps from the start is no contact in either), times within 1e-4;
// else the ratio would compare different answers.
void CheckBoxSweepsAgree(const std::vector<BoxCase>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const BoxCase& c = cases[i];
        float t = 0, tt = 0;
        const bool hit = EngineBoxSweep(c, t);
        const bool textbook = TextbookBoxSweep(c.p, c.box, c.motion, tt) == kContact;
        if (hit != textbook || (hit && std::fabs(t - tt) > 1e-4f)) {
            std::fprintf(stderr, "box sweep case %zu: engine %d at %g, textbook %d at %g\n", i, int(hit), double(t),
                         int(textbook), double(tt));
            std::abort();
        }
    }
}

void BoxSweep(benchmark::State& state) {
    const std::vector<BoxCase> cases = BoxCases(state.range(0) != 0);
    CheckBoxSweepsAgree(cases);
    Sweeps(state, cases, [](const BoxCase& c) {
        float t = 0;
        const bool hit = EngineBoxSweep(c, t);
        benchmark::DoNotOptimize(t);
        return hit;
    });
}

void TextbookBoxSweep(benchmark::State& state) {
    const std::vector<BoxCase> cases = BoxCases(state.range(0) != 0);
    CheckBoxSweepsAgree(cases);
    Sweeps(state, cases, [](const BoxCase& c) {
        float t = 0;
        const bool hit = TextbookBoxSweep(c.p, c.box, c.motion, t) == kContact;
        benchmark::DoNotOptimize(t);
        return hit;
    });
}

BENCHMARK(SphereSweep);
BENCHMARK(TextbookSphereSweep);
BENCHMARK(BoxSweep)->Arg(0)->Arg(1)->ArgName("turned");
BENCHMARK(TextbookBoxSweep)->Arg(0)->Arg(1)->ArgName("turned");

}  // namespace
