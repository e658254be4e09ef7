#pragma once
// A stand-in for the control-point path services the program installs: it
// keeps a path's points and keys as read or given, and its evaluation
// records what it was asked and answers a point of its own.

#include <cstdint>
#include <vector>

#include "anim/animation/PathServices.h"
#include "core/StreamReader.h"
#include "core/math/Vector3.h"

namespace {

struct FakePath {
    std::vector<mth::Vector3> pts;
    std::vector<float> keys;
};
inline const FakePath* AsFake(const mth::CtrlPts* path) { return reinterpret_cast<const FakePath*>(path); }

struct FakeEvaluation {
    int calls = 0;
    const mth::CtrlPts* path = nullptr;
    uint32_t mode = 0;
    mth::Vector3 P, Q;
    float t = 0;
    // Answered when set, else the point is left as given.
    bool answers = false;
    mth::Vector3 answer;
};
inline FakeEvaluation g_fakeEvaluation;

// Installs the stand-in (or no services at all) for the scope.
class ScopedPathServices {
public:
    explicit ScopedPathServices(bool install = true) : m_saved(ANI_GetPathServices()) {
        g_fakeEvaluation = {};
        ANI_SetPathServices(install ? ANI_PathServices{&Read, &Make, &Free, &Evaluate} : ANI_PathServices{});
    }
    ~ScopedPathServices() { ANI_SetPathServices(m_saved); }
    ScopedPathServices(const ScopedPathServices&) = delete;
    ScopedPathServices& operator=(const ScopedPathServices&) = delete;

private:
    static mth::CtrlPts* Wrap(FakePath* p) { return reinterpret_cast<mth::CtrlPts*>(p); }
    static mth::CtrlPts* Read(StreamReader& r) {
        uint32_t count = 0;
        if (!r.ReadU32(count)) return nullptr;
        const uint32_t keys = count > 2 ? (count - 2) / 3 : 0;
        if (uint64_t(count) * 12 + uint64_t(keys) * 4 > r.Remaining()) return nullptr;
        auto* p = new FakePath;
        p->pts.resize(count);
        p->keys.resize(keys);
        bool ok = true;
        for (mth::Vector3& v : p->pts) ok = ok && r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z);
        for (float& k : p->keys) ok = ok && r.ReadF32(k);
        if (ok) return Wrap(p);
        delete p;
        return nullptr;
    }
    static mth::CtrlPts* Make(uint32_t count, const mth::Vector3* points, uint32_t keyCount, const float* keys) {
        return Wrap(new FakePath{{points, points + count}, {keys, keys + keyCount}});
    }
    static void Free(mth::CtrlPts* path) { delete reinterpret_cast<FakePath*>(path); }
    static void Evaluate(const mth::CtrlPts* path, uint32_t mode, const mth::Vector3& P, const mth::Vector3& Q,
                         float t, mth::Vector3& out) {
        FakeEvaluation& e = g_fakeEvaluation;
        ++e.calls;
        e.path = path;
        e.mode = mode;
        e.P = P;
        e.Q = Q;
        e.t = t;
        if (e.answers) out = e.answer;
    }

    ANI_PathServices m_saved;
};

}  // namespace
