/*
 * Collects points along a moving trail and joins those of one run into a textured strip. SetInt
 * leaves a start or stop in pending, RunCommand turns it into runState, and DropPoint copies the
 * current settings into a point whose mark comes from runState. Marks keep the runs apart: Free
 * hands the start mark on when a run loses its first point, and FillGeometry draws no link leading
 * to a point marked 1. Its index pass and vertex pass walk the same links and must agree on how
 * many vertices each link takes.
 */
#include "render/effects/TrailSkid.h"

#include "core/StreamReader.h"
#include "render/device/RenderUtil.h"
#include "render/effects/TrailPool.h"

using mth::Vector3;

bool Z3D_TRGSkidData::Load(StreamReader& r, uint32_t version) {
    uint32_t n = 0;
    if (!r.ReadU32(n) || n > MaxCapacity) return false;
    capacity = n;
    if (!r.ReadF32(textureLength) || !r.ReadF32(minSegment) || !r.ReadF32(width)) return false;
    if (version > 2 && !r.ReadU32(flags)) return false;
    if (version > 3 && !r.ReadU32(uvMode)) return false;
    if (version > 4 && !r.ReadU32(curveKeys[0])) return false;
    if (version > 5 && !r.ReadU32(colour)) return false;
    if (version > 10 && !r.ReadU32(curveKeys[1])) return false;
    if (capacity) EnsureArray();
    return true;
}

void Z3D_TRGSkidData::EnsureArray() {
    points.resize(capacity);
    arrayMade = capacity != 0;
}

void Z3D_TRGSkidData::Reset() {
    // DropPoint clears resetDone, so a repeated call with no new point in between returns at once.
    // Prepare clears it to force the work.
    if (resetDone) return;
    runningLength = 0;
    last = -1;
    freeHead = -1;
    first = 0;
    used = live = 0;
    runState = 0;
    pending = -1;
    if (capacity && arrayMade) {
        for (Z3D_TRGSkidPoint& p : points) {
            p.state = -1;
            p.u = 0, p.next = 0, p.mark = 0, p.age = 0;
        }
        resetDone = 1;
    }
}

void Z3D_TRGSkidData::Prepare() {
    resetDone = 0;
    Reset();
}

void Z3D_TRGSkidData::RunCommand() {
    if (pending == 1) {
        // runState is 1 only while the first point is dropped, so that point gets mark 1 and later
        // ones mark 2. A start during a run drops nothing.
        if (runState == 0) {
            runState = 1;
            DropPoint();
            runState = 2;
        }
    } else if (pending == 0) {
        if (runState == 2) runState = 0;
    } else if (runState == 2) {
        DropPoint();
    }
    // Neither start nor stop: the next command then carries a running run on by dropping a point.
    pending = -1;
}

void Z3D_TRGSkidData::DropPoint() {
    if (capacity == 0) return;
    if (!arrayMade) EnsureArray();
    resetDone = 0;
    dirty = 1;
    auto fill = [this](Z3D_TRGSkidPoint& p) {
        p.position = position, p.normal = normal, p.side = side;
        p.width = width;
        p.recomputeNormal = recomputeNormal;
        p.u = runningLength;
        p.colour = colour;
        p.mark = int32_t(runState);
        p.age = 0;
        p.state = 1;
    };
    if (runState == 1 || last < 0 || points[uint32_t(last)].state != 1) {
        runningLength = 0;
    } else {
        Z3D_TRGSkidPoint& N = points[uint32_t(last)];
        const float d = mth::MTH_Distance(N.anchor, position);
        // The distance is taken from the anchor, where the point was first dropped, not from where
        // it has slid to. With minSegment 0.5 and an anchor at 0.2, a drop at 0.6 slides the point
        // and one at 0.8 adds a new one. Measured from the slid position, steps of 0.2 would never
        // add a point. A run's first point does not slide, so the strip's start stays put.
        if (d < minSegment && N.mark != 1) {
            // The newest point slides rather than a new one being added.
            runningLength += mth::MTH_Distance(N.position, position);
            const Vector3 anchor = N.anchor;
            const int32_t next = N.next;
            fill(N);
            N.anchor = anchor, N.next = next;
            return;
        }
        runningLength += d;
    }
    // The oldest point must go before a slot is taken, and through Free, so that a start mark it
    // holds passes to its successor.
    if (live == capacity) Free(uint32_t(first));
    const uint32_t slot = Z3D_TakeTrailSlot(points, capacity, used, live, freeHead, first);
    Z3D_TRGSkidPoint& p = points[slot];
    fill(p);
    p.anchor = p.position;
    last = int32_t(slot);
}

void Z3D_TRGSkidData::Free(uint32_t slot) {
    if (slot >= points.size() || points[slot].state != 1) return;
    // The point after a run's first point starts the run: no strip joins
    // two runs.
    const Z3D_TRGSkidPoint& s = points[slot];
    if (s.mark == 1 && s.next >= 0 && uint32_t(s.next) < points.size()) points[uint32_t(s.next)].mark = 1;
    if (Z3D_FreeTrailSlot(points, slot, used, live, freeHead, first)) dirty = 1;
}

void Z3D_TRGSkidData::Step(float dt) {
    if (!arrayMade) EnsureArray();
    for (uint32_t i = 0; i < used; ++i) points[i].age += dt;
}

bool Z3D_TRGSkidData::FillGeometry(std::vector<Z3D_EffectVertex>& out, std::vector<uint16_t>& indices) const {
    out.clear();
    indices.clear();
    if (live <= 1 || points.empty()) return false;
    uint32_t start = 0;
    // A full ring may have its oldest point in any slot, so the walk begins at a run's start. With
    // marks 2, 2, 1, 2 in slots 0 to 3 it begins at slot 2 and, if the next words run round the
    // ring, visits 3, 0 and 1.
    if (live == capacity)
        for (uint32_t i = 0; i < points.size(); ++i)
            if (points[i].mark == 1) {
                start = i;
                break;
            }
    // The links of the walk, each slot checked: the links are built from
    // the pool's own words.
    std::vector<std::pair<uint32_t, uint32_t>> links;
    uint32_t p = start;
    for (uint32_t k = 0; k + 1 < live; ++k) {
        const int32_t n = points[p].next;
        if (n < 0 || uint32_t(n) >= points.size()) break;
        links.push_back({p, uint32_t(n)});
        p = uint32_t(n);
    }
    // b is the first vertex of the pair at the link's near end. A drawn link moves it on by one
    // pair, and the end of a run by another, past the run's last pair. Runs of three and two
    // points use vertices 0 to 3, then 2 to 5, then 6 to 9.
    uint16_t b = 0;
    for (const auto& [a, n] : links) {
        if (points[n].mark != 1) {
            for (uint16_t k : {b, uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)})
                indices.push_back(k);
            b = uint16_t(b + 2);
        } else if (points[a].mark == 2) {
            b = uint16_t(b + 2);
        }
    }
    if (indices.empty()) return false;
    const float n1 = 1.0f / float(live);
    uint32_t i = 0;
    for (const auto& [a, n] : links) {
        // Counted for skipped links too, so it is the link's place in the whole walk, starting at
        // 1.
        ++i;
        const Z3D_TRGSkidPoint& P = points[a];
        const Z3D_TRGSkidPoint& N = points[n];
        const bool starts = P.mark == 1;
        // A skipped link still takes its vertices' places, so the indices
        // stay where the index pass put them.
        if (N.mark == 1) continue;
        Vector3 Sp, Sn, normalOut;
        float tp[4], tn[4];
        if (frameMode == 0) {
            Sp = P.side * P.width, Sn = N.side * N.width;
            tp[0] = P.side.x, tp[1] = P.side.y, tp[2] = P.side.z, tp[3] = 1;
            tn[0] = N.side.x, tn[1] = N.side.y, tn[2] = N.side.z, tn[3] = 1;
            normalOut = recomputeNormal
                            ? mth::MTH_Normalized(mth::MTH_Cross(P.side, mth::MTH_Normalized(P.position - N.position)))
                            : P.normal;
        } else {
            const Vector3 D = mth::MTH_Normalized(N.position - P.position);
            Vector3 X, Y;
            if (P.recomputeNormal) {
                X = mth::MTH_Normalized(mth::MTH_Cross({0, 0, 1}, D));
                Y = mth::MTH_Normalized(mth::MTH_Cross(D, X));
            } else {
                Y = mth::MTH_Normalized(P.normal);
                X = mth::MTH_Normalized(mth::MTH_Cross(Y, D));
            }
            // Both ends take the frame and width of P, so the pair at a bend stands across the
            // link that leads to it. From (0,0,0) to (1,0,0) with normal (0,0,1) and width 0.15,
            // the pairs lie at y -0.15 and 0.15.
            Sp = Sn = X * -P.width;
            normalOut = Y;
            tp[0] = tn[0] = -X.x, tp[1] = tn[1] = -X.y, tp[2] = tn[2] = -X.z, tp[3] = tn[3] = 1;
        }
        // The texture coordinate along the strip. Mode 1 spreads it over the walk: with 5 live
        // points the third link runs from 0.4 to 0.6. Outside modes 1 and 2, a point's u of 3 with
        // textureLength 2 gives 1.5, and a zero length gives 0 rather than a division by zero.
        auto v = [&](const Z3D_TRGSkidPoint& q, bool startEdge) {
            if (uvMode == 1) return startEdge ? float(i - 1) * n1 : float(i) * n1;
            if (uvMode == 2) return starts ? (startEdge ? 0.0f : 1.0f) : float(i);
            return textureLength != 0.0f ? q.u / textureLength : 0.0f;
        };
        const uint32_t packedNormal = Z3D_PackUnitVector3(normalOut);
        auto put = [&](const Vector3& at, float u, float vv, uint32_t c, const float* t) {
            out.push_back({{at.x, at.y, at.z}, u, vv, c, packedNormal, Z3D_PackVector4(t)});
        };
        // Only a run's first link writes both ends; a later one adds its far pair and shares the
        // near pair already written. This is the count b follows above.
        if (starts) {
            put(P.position + Sp, 1, v(P, true), P.colour, tp);
            put(P.position - Sp, 0, v(P, true), P.colour, tp);
            put(N.position + Sn, 1, v(N, false), P.colour, tp);
            put(N.position - Sn, 0, v(N, false), P.colour, tp);
        } else {
            put(N.position + Sn, 1, v(N, false), N.colour, tn);
            put(N.position - Sn, 0, v(N, false), N.colour, tn);
        }
    }
    // Indices past the vertices written (a broken walk) are dropped.
    std::vector<uint16_t> kept;
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        if (indices[t] < out.size() && indices[t + 1] < out.size() && indices[t + 2] < out.size())
            kept.insert(kept.end(), indices.begin() + long(t), indices.begin() + long(t + 3));
    indices.swap(kept);
    return !indices.empty();
}

bool Z3D_TRGSkidData::SetInt(uint32_t channel, int32_t value) {
    switch (channel) {
    case 4: colour = uint32_t(value); return true;
    // Only stored here: 1 asks for a start and 0 for a stop, and nothing happens until RunCommand.
    case 21: pending = value; return true;
    case 22: recomputeNormal = uint32_t(value); return true;
    case 23: frameMode = uint32_t(value); return true;
    default: return false;
    }
}

bool Z3D_TRGSkidData::SetFloat(uint32_t channel, float value) {
    if (channel == 20) width = value;
    if (channel == 21) minSegment = value;
    return channel == 20 || channel == 21;
}

bool Z3D_TRGSkidData::SetVector(uint32_t channel, const Vector3& value) {
    if (channel == 20) position = value;
    if (channel == 21) normal = value;
    if (channel == 22) side = value;
    return channel >= 20 && channel <= 22;
}
