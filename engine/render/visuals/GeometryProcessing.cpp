// Derived data of a geometry: normals, tangents and bitangents, the
// regrouping of vertices by smoothing groups, the two normal post-passes,
// the uncompress constant and the finishing step after a load or build.

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"

// Nearly everything here sums a vector per triangle into arrays that triangles address by 16-bit
// corner indices, then normalises the sums. Finalize is the last step after a load or build, and
// it may call RecomputeNormals, which picks one of two routes. ComputeNormals keeps the corner
// indices and refills the existing arrays, then runs the post-passes that the flags ask for.
// ComputeSmoothFrames makes new arrays and rewrites the corner indices to match them.
// RebuildVertices regroups corners into vertices first and then takes the same route through
// RecomputeNormals, while the ComputeNormalsFrom pair and the point normals leave the stored
// normals alone.
void (*Z3D_geometric::normalsHook)(uint32_t, uint32_t, Z3D_geometric*) = nullptr;

namespace {

Z3D_Vec3f Sub(const Z3D_Vec3f& a, const Z3D_Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Z3D_Vec3f Cross(const Z3D_Vec3f& a, const Z3D_Vec3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Z3D_Vec3f& a, const Z3D_Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
void Add(Z3D_Vec3f& a, const Z3D_Vec3f& b) {
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
}
Z3D_Vec3f Scale(const Z3D_Vec3f& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// An exact test is enough, because Z3D_Normalize returns exact zeros for a vector without length;
// -0 counts as zero too.
bool IsZero(const Z3D_Vec3f& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
bool Same(const Z3D_Vec3f& a, const Z3D_Vec3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN, hence
// the two cut-offs. A zero vector normalises to zero, so its angle to anything comes out as pi /
// 2.
float Angle(const Z3D_Vec3f& a, const Z3D_Vec3f& b) {
    const float c = Dot(Z3D_Normalize(a), Z3D_Normalize(b));
    if (c < -1.0f) return std::numbers::pi_v<float>;
    if (c > 1.0f) return 0.0f;
    return std::acos(c);
}

// Exact-equality de-duplication in first-occurrence order: -0 and +0 hash
// alike (they compare equal), a vector holding NaN equals nothing.
class DistinctVectors {
public:
    explicit DistinctVectors(size_t expected = 0) { Rehash(expected); }
    // Returns the index in list of the first vector equal to v, appending v if there is none.
    // Indices stay valid as the set grows, since entries are never moved or removed.
    uint32_t Add(const Z3D_Vec3f& v) {
        // Stays out of the slots, where no lookup could ever match it, but still gets an index of
        // its own.
        if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) return Push(v);
        // Keeps the slots at most half full, so the probe below always meets an empty one and
        // ends. With 64 slots, the check made while 32 are filled gives 33 * 2 = 66 > 64 and
        // doubles them to 128.
        if ((indexed_ + 1) * 2 > slots_.size()) Rehash(slots_.size());
        // Linear probing; the mask wraps the position round only because the slot count is a power
        // of two.
        for (size_t s = Slot(v);; s = (s + 1) & (slots_.size() - 1)) {
            const uint32_t at = slots_[s];
            if (at == kEmpty) {
                slots_[s] = Push(v);
                ++indexed_;
                return slots_[s];
            }
            if (Same(list[at], v)) return at;
        }
    }
    std::vector<Z3D_Vec3f> list;

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    uint32_t Push(const Z3D_Vec3f& v) {
        list.push_back(v);
        return uint32_t(list.size() - 1);
    }
    static uint64_t Bits(float f) {
        // Not a no-op: -0 compares equal to 0 and is replaced by +0, so that two vectors Same
        // calls equal also hash alike.
        if (f == 0.0f) f = 0.0f;
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    // The top bits of the mixed value: the low bits of a float's pattern
    // are often all zero.
    size_t Slot(const Z3D_Vec3f& v) const {
        const uint64_t h = (Bits(v.x) * 0x9E3779B97F4A7C15ull) ^ (Bits(v.y) * 0xC2B2AE3D27D4EB4Full) ^
                           (Bits(v.z) * 0x165667B19E3779F9ull);
        // The multiplication binds before the shift. shift_ is 64 minus the log2 of the slot
        // count, so 64 slots shift by 58 and leave 6 bits, always a valid slot.
        return size_t((h ^ (h >> 31)) * 0xD6E8FEB86659FD93ull >> shift_);
    }
    // Room for twice as many as asked, at least 64; the listed entries
    // filed again.
    void Rehash(size_t atLeast) {
        // size and shift_ must change together, or Slot would point past the slots or use only
        // part of them.
        size_t size = 64;
        shift_ = 58;
        while (size < atLeast * 2) size *= 2, --shift_;
        slots_.assign(size, kEmpty);
        for (uint32_t i = 0; i < list.size(); ++i) {
            const Z3D_Vec3f& v = list[i];
            if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) continue;
            // Filing needs no comparison, since listed vectors are already distinct. indexed_
            // stays as it was because the same vectors are filed again.
            size_t s = Slot(v);
            while (slots_[s] != kEmpty) s = (s + 1) & (size - 1);
            slots_[s] = i;
        }
    }
    std::vector<uint32_t> slots_;
    // Counts filed vectors only, so it falls behind list.size() once a NaN vector has been added.
    size_t indexed_ = 0;
    int shift_ = 58;
};

}  // namespace

// A vector without length gives zero instead of NaN, and callers test for that zero with IsZero.
// The squares can underflow as well: {1e-30, 0, 0} has a squared length below the float range and
// also comes back as zero.
Z3D_Vec3f Z3D_Normalize(const Z3D_Vec3f& v) {
    const float n = std::sqrt(Dot(v, v));
    if (n == 0.0f) return {0, 0, 0};
    return {v.x / n, v.y / n, v.z / n};
}

// The order of the points sets the side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). A triangle with
// no area gives zero and so adds nothing to a sum.
Z3D_Vec3f Z3D_FaceNormal(const Z3D_Vec3f& p0, const Z3D_Vec3f& p1, const Z3D_Vec3f& p2) {
    return Z3D_Normalize(Cross(Sub(p1, p0), Sub(p2, p0)));
}

// Weighs each corner by its angle as a share of pi, so the three add up to 1. For (0,0,0),
// (1,0,0), (0,1,0) the weights are 0.5, 0.25 and 0.25. This keeps a flat face cut into several
// triangles from counting more at a point than the same face uncut.
void Z3D_CornerWeights(const Z3D_Vec3f& p0, const Z3D_Vec3f& p1, const Z3D_Vec3f& p2, float w[3]) {
    const Z3D_Vec3f e01 = Sub(p1, p0), e02 = Sub(p2, p0), e12 = Sub(p2, p1);
    // Without this, an edge of no length would give a made-up angle of pi / 2. The face normal of
    // such a triangle is zero anyway, so weights of 1 do no harm to a normal sum.
    if (IsZero(e01) || IsZero(e02) || IsZero(e12)) {
        w[0] = w[1] = w[2] = 1.0f;
        return;
    }
    const float pi = std::numbers::pi_v<float>;
    const float a0 = Angle(e01, e02), a1 = Angle(e12, Sub(p0, p1));
    w[0] = a0 / pi;
    w[1] = a1 / pi;
    // The third angle follows from the other two, which saves an acos and makes the sum come out
    // at 1 up to rounding.
    w[2] = (pi - a0 - a1) / pi;
}

// Solves the two edges for the directions in which s and t grow. With points (0,0,0), (1,0,0),
// (0,1,0) mapped to (0,0), (1,0), (0,1), det is 1, t becomes (1,0,0) and b becomes (0,1,0). Both
// results are unit vectors, never zero, for finite input.
void Z3D_TriangleFrame(const Z3D_Vec3f p[3], const float st[3][2], Z3D_Vec3f& t, Z3D_Vec3f& b) {
    const Z3D_Vec3f e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]);
    const float ds1 = st[1][0] - st[0][0], dt1 = st[1][1] - st[0][1];
    const float ds2 = st[2][0] - st[0][0], dt2 = st[2][1] - st[0][1];
    const float det = ds1 * dt2 - ds2 * dt1;
    t = b = {0, 0, 0};
    // det is twice the signed area in texture space. At or below the limit the mapping has no
    // usable direction and both vectors take the X axis below. Dividing by the signed value keeps
    // the directions right for mirrored mappings.
    if (std::fabs(det) > 1e-6f) {
        t = Sub(Scale(e1, dt2), Scale(e2, dt1));
        t = {t.x / det, t.y / det, t.z / det};
        b = Sub(Scale(e2, ds1), Scale(e1, ds2));
        b = {b.x / det, b.y / det, b.z / det};
    }
    t = IsZero(t) ? Z3D_Vec3f{1, 0, 0} : Z3D_Normalize(t);
    b = IsZero(b) ? Z3D_Vec3f{1, 0, 0} : Z3D_Normalize(b);
}

void Z3D_TangentWithSign(const Z3D_Vec3f& t, const Z3D_Vec3f& b, const Z3D_Vec3f& n, float out[4]) {
    out[0] = t.x;
    out[1] = t.y;
    out[2] = t.z;
    // The sign tells on which side the bitangent lies. For t = (1,0,0), b = (0,1,0), n = (0,0,1),
    // Cross(t, n) is (0,-1,0), the dot product is -1 and the sign is +1; a mirrored b gives -1,
    // and so does a dot product of exactly 0.
    out[3] = Dot(b, Cross(t, n)) < 0.0f ? 1.0f : -1.0f;
}

namespace {

struct Corners {
    Z3D_Vec3f p[3];
};

Corners PointsOf(const Z3D_geometric& g, const Z3D_Triangle& t) {
    Corners c;
    // An index past the points reads as the origin, so a bad triangle gives an odd normal rather
    // than a read outside the array.
    for (int k = 0; k < 3; ++k) c.p[k] = t.points[k] < g.points.size() ? g.points[t.points[k]] : Z3D_Vec3f{};
    return c;
}

void TexCoords(const Z3D_geometric& g, const Z3D_Triangle& t, float st[3][2]) {
    for (int k = 0; k < 3; ++k) {
        const size_t i = t.uvs[k];
        // uvs is a flat array of s, t pairs, so the index is checked against the pair count and
        // doubled for the read; past the end both read as 0.
        const bool in = i < g.NumUVs();
        st[k][0] = in ? g.uvs[i * 2] : 0.0f;
        st[k][1] = in ? g.uvs[i * 2 + 1] : 0.0f;
    }
}

void NormalizeAll(std::vector<Z3D_Vec3f>& v) {
    for (Z3D_Vec3f& n : v) n = Z3D_Normalize(n);
}

}  // namespace

// Adds each face normal, weighted by corner angle, to whichever normals the triangle's corners
// already name. The corner indices decide what is smooth here; smoothing groups play no part. An
// empty normals array means there is nothing to fill.
void Z3D_geometric::ComputeNormals() {
    if (normals.empty()) return;
    std::fill(normals.begin(), normals.end(), Z3D_Vec3f{});
    for (Z3D_GeometryElement& e : elements) {
        for (size_t i = 0; i < e.triangles.size(); ++i) {
            const Z3D_Triangle& t = e.triangles[i];
            const Corners c = PointsOf(*this, t);
            const Z3D_Vec3f n = Z3D_FaceNormal(c.p[0], c.p[1], c.p[2]);
            if ((mu32_Flags & FaceNormals) && i < e.faceNormals.size()) e.faceNormals[i] = n;
            float w[3];
            Z3D_CornerWeights(c.p[0], c.p[1], c.p[2], w);
            for (int k = 0; k < 3; ++k)
                if (t.normals[k] < normals.size()) Add(normals[t.normals[k]], Scale(n, w[k]));
        }
    }
    NormalizeAll(normals);
    // The steps from here depend on their order. The override blends unit vectors, so it needs the
    // normalised sums, and the border pass needs the final normals and also edits tangents, which
    // BuildTangents would otherwise overwrite.
    if (mu32_Flags & NormalOverride) ApplyNormalOverride();
    // Tangents are refreshed only if the geometry already has some; otherwise GetTangents makes
    // them on demand.
    if (!tangents.empty() || !bitangents.empty()) BuildTangents();
    if (mu32_Flags & FlattenBorders) FlattenBorderNormals();
}

void Z3D_geometric::RecomputeNormals() {
    // Either flag leaves the present normals as they are, even when Finalize was asked to
    // recompute them.
    if (mu32_Flags & (KeepNormals | KeepNormalsAndTangents)) return;
    if ((mu32_Flags & SmoothWithSeams) && !uvs.empty()) {
        ComputeSmoothFrames();
    } else {
        ComputeNormals();
    }
}

// Each corner starts from its own face and adds the faces of the same element that share its point
// and a smoothing group. Equal sums then share one array entry. A triangle in no smoothing group
// joins nothing and stays flat. On false the normals, tangents, bitangents and corner indices are
// unchanged, though faceNormals may already be rewritten.
bool Z3D_geometric::ComputeSmoothFrames() {
    // A triangle's record: per-corner frames, the face frame and weights.
    struct Frame {
        Z3D_Vec3f n[3], t[3], b[3];
        Z3D_Vec3f faceN, faceT, faceB;
        float w[3];
    };
    size_t total = 0;
    for (const Z3D_GeometryElement& e : elements) total += e.triangles.size();
    if (total > SIZE_MAX / sizeof(Frame)) return false;
    std::vector<Frame> frames(total);
    // Corners of each point within one element, in triangle then corner
    // order: pairing through them adds in the same order as pairing every
    // two triangles, so the sums come out bit for bit alike.
    std::vector<uint32_t> cornerStart, corners;
    // Index in frames of the current element's first triangle; the loops that walk the elements
    // must advance it alike.
    size_t base = 0;
    for (Z3D_GeometryElement& e : elements) {
        const size_t n = e.triangles.size();
        for (size_t i = 0; i < n; ++i) {
            const Z3D_Triangle& t = e.triangles[i];
            Frame& f = frames[base + i];
            const Corners c = PointsOf(*this, t);
            f.faceN = Z3D_FaceNormal(c.p[0], c.p[1], c.p[2]);
            float st[3][2];
            TexCoords(*this, t, st);
            Z3D_TriangleFrame(c.p, st, f.faceT, f.faceB);
            if ((mu32_Flags & FaceNormals) && i < e.faceNormals.size()) e.faceNormals[i] = f.faceN;
            Z3D_CornerWeights(c.p[0], c.p[1], c.p[2], f.w);
            for (int k = 0; k < 3; ++k) {
                // Only the normal is weighted by corner angle; tangents and bitangents count each
                // face equally.
                f.n[k] = Scale(f.faceN, f.w[k]);
                f.t[k] = f.faceT;
                f.b[k] = f.faceB;
            }
        }
        // Each point's corners, in triangle then corner order, as one list
        // cut by point.
        uint32_t last = 0;
        // The lists are sized by the highest index the triangles use, not by the number of points,
        // so an index past the points still has a place.
        for (size_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < 3; ++k) last = std::max<uint32_t>(last, e.triangles[i].points[k]);
        // Counts go one place up, so that the running sum turns them into start positions, with
        // one extra entry as the end of the last list. Triangles (0,1,2) and (0,2,3) give starts
        // 0, 2, 3, 5, 6 and corners 0, 3, 1, 2, 4, 5: point 2 owns places 3 and 4.
        cornerStart.assign(last + 2u, 0);
        for (size_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < 3; ++k) ++cornerStart[e.triangles[i].points[k] + 1u];
        for (size_t p = 1; p < cornerStart.size(); ++p) cornerStart[p] += cornerStart[p - 1];
        corners.resize(n * 3);
        {
            // Filling moves these cursors along, so it works on a copy and cornerStart still marks
            // the ranges for the pairing.
            std::vector<uint32_t> next(cornerStart.begin(), cornerStart.end() - 1);
            for (size_t i = 0; i < n; ++i)
                for (uint32_t k = 0; k < 3; ++k) corners[next[e.triangles[i].points[k]]++] = uint32_t(i * 3 + k);
        }
        for (size_t a = 0; a < n; ++a) {
            const Z3D_Triangle& ta = e.triangles[a];
            Frame& fa = frames[base + a];
            for (int c = 0; c < 3; ++c) {
                const bool uvA = ta.uvs[c] < NumUVs();
                const uint32_t point = ta.points[c];
                for (uint32_t at = cornerStart[point]; at < cornerStart[point + 1u]; ++at) {
                    const uint32_t corner = corners[at];
                    const uint32_t h = corner / 3, l = corner % 3;
                    // The triangle's own share is already in its frame, and skipping it also
                    // covers a triangle that names the same point twice.
                    if (h == a || (e.triangles[h].smoothingGroups & ta.smoothingGroups) == 0) continue;
                    const Frame& fh = frames[base + h];
                    Add(fa.n[c], Scale(fh.faceN, fh.w[l]));
                    const Z3D_Triangle& th = e.triangles[h];
                    // Compares the coordinates and not their indices, so duplicate entries still
                    // join. Where they differ, the normals stay smooth across the seam while the
                    // tangents split.
                    if (uvA && th.uvs[l] < NumUVs() && uvs[size_t(ta.uvs[c]) * 2] == uvs[size_t(th.uvs[l]) * 2] &&
                        uvs[size_t(ta.uvs[c]) * 2 + 1] == uvs[size_t(th.uvs[l]) * 2 + 1]) {
                        Add(fa.t[c], fh.faceT);
                        Add(fa.b[c], fh.faceB);
                    }
                }
            }
        }
        base += n;
    }
    // The three sets are separate because a corner may share its normal with another but not its
    // tangent. They compare the raw sums, so sums of one direction but different lengths keep
    // separate entries.
    DistinctVectors ns(total), ts(total), bs(total);
    struct Indices {
        uint32_t n[3], t[3], b[3];
    };
    std::vector<Indices> indices(total);
    for (size_t i = 0; i < total; ++i)
        for (int k = 0; k < 3; ++k) {
            indices[i].n[k] = ns.Add(frames[i].n[k]);
            indices[i].t[k] = ts.Add(frames[i].t[k]);
            indices[i].b[k] = bs.Add(frames[i].b[k]);
        }
    constexpr size_t limit = 0x10000;
    // Corner indices are 16 bits wide, so 0x10000 entries, numbered 0 to 65535, are the most they
    // can reach. The test comes before any index is written, so giving up here leaves the
    // triangles matching their old arrays.
    if (ns.list.size() > limit || ts.list.size() > limit || bs.list.size() > limit) return false;
    base = 0;
    for (Z3D_GeometryElement& e : elements) {
        for (size_t i = 0; i < e.triangles.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                e.triangles[i].normals[k] = uint16_t(indices[base + i].n[k]);
                e.triangles[i].tangents[k] = uint16_t(indices[base + i].t[k]);
                e.triangles[i].bitangents[k] = uint16_t(indices[base + i].b[k]);
            }
        base += e.triangles.size();
    }
    normals = std::move(ns.list);
    tangents = std::move(ts.list);
    bitangents = std::move(bs.list);
    NormalizeAll(normals);
    NormalizeAll(tangents);
    NormalizeAll(bitangents);
    return true;
}

// Makes one tangent and bitangent per normal, so a corner uses its normal index for all three. The
// values of the normals are not read, only their number and the corner indices.
void Z3D_geometric::BuildTangents() {
    if (mu32_Flags & KeepNormalsAndTangents) return;
    const size_t n = normals.size();
    if (uvs.empty()) {
        tangents.assign(n, Z3D_Vec3f{1, 0, 0});
        bitangents.assign(n, Z3D_Vec3f{0, 1, 0});
        return;
    }
    tangents.assign(n, Z3D_Vec3f{});
    bitangents.assign(n, Z3D_Vec3f{});
    for (Z3D_GeometryElement& e : elements)
        for (Z3D_Triangle& t : e.triangles) {
            const Corners c = PointsOf(*this, t);
            float st[3][2];
            TexCoords(*this, t, st);
            Z3D_Vec3f tangent, bitangent;
            Z3D_TriangleFrame(c.p, st, tangent, bitangent);
            for (int k = 0; k < 3; ++k) {
                t.tangents[k] = t.bitangents[k] = t.normals[k];
                // The index is copied either way, but a corner past the normals has no sum to add
                // to.
                if (t.normals[k] >= n) continue;
                Add(tangents[t.normals[k]], tangent);
                Add(bitangents[t.normals[k]], bitangent);
            }
        }
    for (size_t i = 0; i < n; ++i) {
        // A normal used by no triangle, or one whose tangents cancel out, would keep a zero
        // vector, so it gets the X axis.
        tangents[i] = IsZero(tangents[i]) ? Z3D_Vec3f{1, 0, 0} : Z3D_Normalize(tangents[i]);
        bitangents[i] = IsZero(bitangents[i]) ? Z3D_Vec3f{1, 0, 0} : Z3D_Normalize(bitangents[i]);
    }
}

// Built on first use, both arrays together if either is empty. With KeepNormalsAndTangents set
// BuildTangents does nothing, so the result can be empty.
const std::vector<Z3D_Vec3f>& Z3D_geometric::GetTangents() {
    if (tangents.empty() || bitangents.empty()) BuildTangents();
    return tangents;
}

// Works on the X and Y sides of the box only. A normal at a side loses its component across that
// side, and at a corner of the box it loses both, so (0.6, 0, 0.8) on an X side becomes (0, 0, 1).
void Z3D_geometric::FlattenBorderNormals() {
    if (points.empty() || normals.empty()) return;
    float lo[2], hi[2];
    if (boundingVolume) {
        mth::Box box;
        boundingVolume->GetBox(box);
        lo[0] = box.minimum.x, lo[1] = box.minimum.y, hi[0] = box.maximum.x, hi[1] = box.maximum.y;
    } else {
        lo[0] = hi[0] = points[0].x;
        lo[1] = hi[1] = points[0].y;
        for (const Z3D_Vec3f& p : points) {
            lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
            lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
        }
    }
    // Points within half a unit of a side count as on it: for a box from 0 to 100, x = 99.8 lies
    // past 99.5 and is on the border. In a box less than one unit wide the limits cross and every
    // point counts.
    for (int a = 0; a < 2; ++a) lo[a] += 0.5f, hi[a] -= 0.5f;
    for (const Z3D_LightPoint& v : lightPoints) {
        if (v.point >= points.size() || v.normal >= normals.size()) continue;
        const Z3D_Vec3f& p = points[v.point];
        const bool onX = p.x < lo[0] || p.x > hi[0], onY = p.y < lo[1] || p.y > hi[1];
        if (!onX && !onY) continue;
        Z3D_Vec3f& n = normals[v.normal];
        if (onX) n.x = 0.0f;
        if (onY) n.y = 0.0f;
        // A normal lying wholly across the border has nothing left and would normalise to zero, so
        // it points up instead.
        n = IsZero(n) ? Z3D_Vec3f{0, 0, 1} : Z3D_Normalize(n);
        if (v.normal < tangents.size()) {
            Z3D_Vec3f& t = tangents[v.normal];
            t.z = 0.0f;
            // Snaps the tangent to the stronger of the two axes and keeps its sign: (0.3, -0.8,
            // 0.5) becomes (0, -1, 0). Equal strengths go to Y.
            if (std::fabs(t.x) > std::fabs(t.y))
                t = {t.x < 0.0f ? -1.0f : 1.0f, 0, 0};
            else
                t = {0, t.y < 0.0f ? -1.0f : 1.0f, 0};
        }
    }
}

// Reads 100 floats: a weight, one general direction and 32 directions, one for each smoothing
// group (1 + 3 + 96). Shorter data is ignored.
void Z3D_geometric::ApplyNormalOverride() {
    if (normalOverride.size() < 400) return;
    float block[100];
    std::memcpy(block, normalOverride.data(), sizeof block);
    const float w = block[0];
    // Written as a negated comparison so that a NaN weight is turned away as well.
    if (!(w > 0.01f)) return;
    const Z3D_Vec3f d = Z3D_Normalize({block[1], block[2], block[3]});
    const bool dValid = !IsZero(d);
    if ((mu32_Flags & OverridePerGroup) == 0) {
        if (!dValid) return;
        // From 0.99 up the direction replaces the normal; below that the two are mixed. With w =
        // 0.25, (0,0,1) and (1,0,0) mix to (0.25, 0, 0.75), which normalises to about (0.316, 0,
        // 0.949).
        for (Z3D_Vec3f& n : normals)
            n = w >= 0.99f ? d : Z3D_Normalize({n.x * (1 - w) + d.x * w, n.y * (1 - w) + d.y * w, n.z * (1 - w) + d.z * w});
        return;
    }
    Z3D_Vec3f groups[32];
    // Bit i is set when group i has a direction, so a triangle's smoothing mask can be tested
    // against it in one step.
    uint32_t valid = 0;
    for (int i = 0; i < 32; ++i) {
        groups[i] = Z3D_Normalize({block[4 + i * 3], block[5 + i * 3], block[6 + i * 3]});
        if (!IsZero(groups[i])) valid |= 1u << i;
    }
    const bool inPlace = w >= 0.99f;
    std::vector<Z3D_Vec3f> copy;
    if (!inPlace) copy = normals;
    // For a partial weight the sums go to a copy, because the final mix still needs the old
    // normals.
    std::vector<Z3D_Vec3f>& out = inPlace ? normals : copy;
    auto corners = [&](const Z3D_Triangle& t, auto&& apply) {
        for (int k = 0; k < 3; ++k)
            if (t.normals[k] < out.size()) apply(out[t.normals[k]]);
    };
    // Clearing is a pass of its own because triangles share normals: done while adding, it would
    // wipe out what earlier triangles had put in. Only triangles whose groups all have a direction
    // clear. With mask 3 and only group 0 valid, this triangle leaves the old normal in place and
    // group 0's direction is added to it.
    for (const Z3D_GeometryElement& e : elements)
        for (const Z3D_Triangle& t : e.triangles) {
            const uint32_t m = t.smoothingGroups;
            if ((m != 0 && (m & valid) == m) || (m == 0 && dValid)) corners(t, [](Z3D_Vec3f& n) { n = {0, 0, 0}; });
        }
    for (const Z3D_GeometryElement& e : elements)
        for (const Z3D_Triangle& t : e.triangles) {
            const uint32_t m = t.smoothingGroups;
            if (m != 0) {
                for (int bit = 0; bit < 32; ++bit)
                    if ((m & valid) & (1u << bit)) corners(t, [&](Z3D_Vec3f& n) { Add(n, groups[bit]); });
            } else if (dValid) {
                corners(t, [&](Z3D_Vec3f& n) { Add(n, d); });
            }
        }
    NormalizeAll(out);
    if (inPlace) return;
    for (size_t i = 0; i < normals.size(); ++i) {
        const Z3D_Vec3f& a = normals[i];
        const Z3D_Vec3f& b = copy[i];
        normals[i] = Z3D_Normalize({a.x * (1 - w) + b.x * w, a.y * (1 - w) + b.y * w, a.z * (1 - w) + b.z * w});
    }
}

namespace {

// Unlike in ComputeSmoothFrames, triangles without any smoothing group join each other here,
// though never a grouped one.
bool MasksJoin(uint32_t a, uint32_t b) { return (a & b) != 0 || (a == 0 && b == 0); }

// Whether two triangles share a point other than p.
bool ShareAnotherPoint(const Z3D_Triangle& a, const Z3D_Triangle& b, uint16_t p) {
    // Together with p this amounts to a shared edge, so triangles that touch only at p don't join
    // directly.
    for (uint16_t q : a.points)
        if (q != p && (q == b.points[0] || q == b.points[1] || q == b.points[2])) return true;
    return false;
}

// Returns the root of i's group. Each step also points the node at its grandparent, which keeps
// later searches short.
uint32_t Find(std::vector<uint32_t>& parent, uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

// Splits the corners at each point into vertices and gives each vertex one normal of the same
// index. False means more vertices than 16-bit indices can name, and is returned before the
// geometry is changed.
bool Z3D_geometric::RebuildVertices() {
    struct Corner {
        uint32_t element, triangle, k;
    };
    const uint32_t np = NumPoints();
    // Chains of every point in element, triangle and corner order.
    std::vector<uint32_t> start(size_t(np) + 1, 0);
    for (const Z3D_GeometryElement& e : elements)
        for (const Z3D_Triangle& t : e.triangles)
            for (uint16_t p : t.points)
                if (p < np) ++start[p + 1];
    for (uint32_t p = 0; p < np; ++p) start[p + 1] += start[p];
    std::vector<Corner> chain(start[np]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t ei = 0; ei < elements.size(); ++ei)
        for (uint32_t ti = 0; ti < elements[ei].triangles.size(); ++ti)
            for (uint32_t k = 0; k < 3; ++k) {
                const uint16_t p = elements[ei].triangles[ti].points[k];
                if (p < np) chain[fill[p]++] = {ei, ti, k};
            }
    auto triangle = [&](const Corner& c) -> Z3D_Triangle& { return elements[c.element].triangles[c.triangle]; };
    // The joining rule adds corners until none joins: each group is the
    // connected part of its first corner, numbered in chain order.
    std::vector<uint32_t> index(chain.size());
    std::vector<uint32_t> parent, group;
    uint32_t a = 0;
    for (uint32_t p = 0; p < np; ++p) {
        const uint32_t s = start[p], n = start[p + 1] - s;
        if (n == 0) continue;
        // If all triangles at the point have the same mask, they share one vertex without the edge
        // test, so even two fans that meet only at p are joined. This also spares most points the
        // pairwise loop below.
        bool oneMask = true;
        for (uint32_t i = 1; i < n; ++i)
            oneMask = oneMask && triangle(chain[s + i]).smoothingGroups == triangle(chain[s]).smoothingGroups;
        if (oneMask) {
            for (uint32_t i = 0; i < n; ++i) index[s + i] = a;
            ++a;
            continue;
        }
        parent.resize(n);
        for (uint32_t i = 0; i < n; ++i) parent[i] = i;
        // Joining carries over: if corner 0 joins 1 and 1 joins 2, all three share a vertex even
        // when 0 and 2 have no edge or group in common.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j) {
                const Z3D_Triangle& ti = triangle(chain[s + i]);
                const Z3D_Triangle& tj = triangle(chain[s + j]);
                if (MasksJoin(ti.smoothingGroups, tj.smoothingGroups) && ShareAnotherPoint(ti, tj, uint16_t(p)))
                    parent[Find(parent, j)] = Find(parent, i);
            }
        group.assign(n, UINT32_MAX);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t& g = group[Find(parent, i)];
            if (g == UINT32_MAX) g = a++;
            index[s + i] = g;
        }
    }
    if (a > 0x10000) return false;
    // Noted before the arrays are filled, since normals is no longer empty afterwards whenever
    // there is a vertex.
    const bool hadNormals = !normals.empty();
    normals.assign(a, Z3D_Vec3f{});
    lightPoints.assign(a, Z3D_LightPoint{});
    for (size_t i = 0; i < chain.size(); ++i) {
        Z3D_Triangle& t = triangle(chain[i]);
        const uint16_t v = uint16_t(index[i]);
        t.normals[chain[i].k] = t.vertices[chain[i].k] = v;
        // Several corners write the same entry, but a vertex belongs to a single point, so they
        // all write the same values.
        lightPoints[v] = {t.points[chain[i].k], v};
    }
    // Runs only for a geometry that had no normals, once the arrays and indices are in place and
    // before RecomputeNormals fills them.
    if (!hadNormals && normalsHook) normalsHook(1, 1, this);
    RecomputeNormals();
    mu32_Flags |= RebuiltBySmoothing;
    return true;
}

// One normal per point, across all elements and smoothing groups, with every face counting the
// same whatever its size or angle. The positions come from the given array or else from points.
// out is cleared before they are read, so it must not be that same array.
void Z3D_geometric::ComputePointNormals(std::vector<Z3D_Vec3f>& out, const std::vector<Z3D_Vec3f>* from) {
    const std::vector<Z3D_Vec3f>& p = from ? *from : points;
    out.assign(p.size(), Z3D_Vec3f{});
    auto at = [&](uint16_t i) { return i < p.size() ? p[i] : Z3D_Vec3f{}; };
    for (Z3D_GeometryElement& e : elements)
        for (size_t i = 0; i < e.triangles.size(); ++i) {
            const Z3D_Triangle& t = e.triangles[i];
            const Z3D_Vec3f n = Z3D_FaceNormal(at(t.points[0]), at(t.points[1]), at(t.points[2]));
            if ((mu32_Flags & FaceNormals) && i < e.faceNormals.size()) e.faceNormals[i] = n;
            for (uint16_t k : t.points)
                if (k < out.size()) Add(out[k], n);
        }
    NormalizeAll(out);
}

const std::vector<Z3D_Vec3f>& Z3D_geometric::GetPointNormals() {
    // The size is the only sign of staleness: points moved without a change in number still get
    // the stored normals.
    if (pointNormals.size() != points.size() || pointNormals.empty()) ComputePointNormals(pointNormals);
    return pointNormals;
}

namespace {
// Each triangle's unnormalised face normal added to its corners' normals,
// in triangle order.
template <typename PointAt, typename AddTo>
void AddFaceCrosses(const std::vector<Z3D_GeometryElement>& elements, size_t normalCount, PointAt at, AddTo add) {
    // The length of the cross product is twice the triangle's area, so large triangles weigh more:
    // legs of 1 and 1 add a vector of length 1, legs of 2 and 2 one of length 4.
    for (const Z3D_GeometryElement& e : elements)
        for (const Z3D_Triangle& t : e.triangles) {
            const Z3D_Vec3f p0 = at(t.points[0]);
            const Z3D_Vec3f c = Cross(Sub(at(t.points[1]), p0), Sub(at(t.points[2]), p0));
            for (uint16_t k : t.normals)
                if (k < normalCount) add(k, c);
        }
}
}  // namespace

// Computes normals for other positions with this geometry's triangles and normal indices. The
// weighting is by area, not by corner angle as in ComputeNormals, so the two can differ slightly
// for the same points. out must not be p, since it is cleared first.
void Z3D_geometric::ComputeNormalsFrom(const std::vector<Z3D_Vec3f>& p, std::vector<Z3D_Vec3f>& out) const {
    out.assign(normals.size(), Z3D_Vec3f{});
    AddFaceCrosses(
        elements, out.size(), [&](uint16_t i) { return i < p.size() ? p[i] : Z3D_Vec3f{}; },
        [&](uint16_t k, const Z3D_Vec3f& c) { Add(out[k], c); });
    NormalizeAll(out);
}

namespace {
// Cross of a and b lane by lane: the same products and differences as Cross.
inline __m128 CrossRow(__m128 a, __m128 b) {
    // _MM_SHUFFLE lists lanes from the highest down, so this gives y, z, x and the next line z, x,
    // y. The fourth lane stays in place and its two products cancel, which leaves 0 for rows with
    // a zero there.
    const __m128 ayzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bzxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 azxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 byzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return _mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx));
}

// Render-side sums of one normal a row (kept between draws).
struct SumRow {
    __m128 v;
};
SumRow* NormalSums(size_t n) {
    // One buffer serves all callers and only grows, so it still holds the last sums and must be
    // cleared by the caller. Two calculations must not run at the same time.
    static std::vector<SumRow> sums;
    if (sums.size() < n) sums.resize(n);
    return sums.data();
}

// The points as four-lane rows (the fourth 0) and one row of zeros after
// them, which every corner past the points reads.
SumRow* PointRows(const float* from, uint32_t& count) {
    static std::vector<SumRow> rows;
    // Without positions the count drops to 0, so every corner reads the zero row and all normals
    // come out zero.
    if (!from) count = 0;
    if (rows.size() < size_t(count) + 1) rows.resize(size_t(count) + 1);
    for (uint32_t i = 0; i < count; ++i) rows[i].v = _mm_set_ps(0.0f, from[i * 3 + 2], from[i * 3 + 1], from[i * 3]);
    // Written on each call, because a longer array from an earlier call may have left a point in
    // this row.
    rows[count].v = _mm_setzero_ps();
    return rows.data();
}
}  // namespace

// out needs room for three floats per stored normal.
void Z3D_geometric::ComputeNormalsFrom(const float* from, uint32_t pointCount, float* out) const {
    // The sums are added as AddFaceCrosses adds them (triangle order, each
    // from +0), one normal a four-lane row: a row's add is one instruction.
    // Corners past the points read the zero row; those past the normals add
    // to a spare row after them that nothing reads.
    const size_t normalCount = normals.size();
    SumRow* sums = NormalSums(normalCount + 1);
    // The spare row is left uncleared on purpose, since its sum is never used.
    std::fill(sums, sums + normalCount, SumRow{_mm_setzero_ps()});
    uint32_t rowCount = pointCount;
    const SumRow* rows = PointRows(from, rowCount);
    auto point = [&](uint16_t i) { return rows[std::min<uint32_t>(i, rowCount)].v; };
    const uint32_t spare = uint32_t(normalCount);
    for (const Z3D_GeometryElement& e : elements)
        for (const Z3D_Triangle& t : e.triangles) {
            const __m128 p0 = point(t.points[0]);
            const __m128 c = CrossRow(_mm_sub_ps(point(t.points[1]), p0), _mm_sub_ps(point(t.points[2]), p0));
            for (uint16_t k : t.normals) {
                SumRow& sum = sums[std::min<uint32_t>(k, spare)];
                sum.v = _mm_add_ps(sum.v, c);
            }
        }
    // Z3D_Normalize of each row, four rows a step with its operations (a
    // vector square root and division are as exact as one).
    size_t i = 0;
    for (; i + 4 <= normalCount; i += 4) {
        __m128 x = sums[i].v, y = sums[i + 1].v, z = sums[i + 2].v, w = sums[i + 3].v;
        // Turns four rows of x, y, z into one register of each component, so the lengths of four
        // normals come from a single square root.
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 n = _mm_sqrt_ps(x * x + y * y + z * z);
        const auto zero = n == 0.0f;
        // Lanes of zero length divide by zero, but the choice is made lane by lane and puts 0
        // there, as Z3D_Normalize does.
        const __m128 nx = zero ? __m128{} : x / n, ny = zero ? __m128{} : y / n, nz = zero ? __m128{} : z / n;
        float* r = out + i * 3;
        for (int l = 0; l < 4; ++l) r[l * 3] = nx[l], r[l * 3 + 1] = ny[l], r[l * 3 + 2] = nz[l];
    }
    // Takes the up to three normals left over: with 10, the loop above does 8 and this one does 2.
    for (; i < normalCount; ++i) {
        const Z3D_Vec3f n = Z3D_Normalize({sums[i].v[0], sums[i].v[1], sums[i].v[2]});
        out[i * 3] = n.x, out[i * 3 + 1] = n.y, out[i * 3 + 2] = n.z;
    }
}

void Z3D_geometric::ResetVertexUncompressInfo() {
    // Centre 0 and scale 1, which leave plain float positions unchanged.
    const float standard[4] = {0, 0, 0, 1};
    std::memcpy(vertexUncompressInfo, standard, sizeof standard);
}

void Z3D_geometric::ComputeVertexUncompressInfo() {
    if (points.empty()) {
        uncompressCentre[0] = uncompressCentre[1] = uncompressCentre[2] = 0.0f;
        uncompressRadius = 1.0f;
        ResetVertexUncompressInfo();
        return;
    }
    Z3D_Vec3f lo = points[0], hi = points[0];
    for (const Z3D_Vec3f& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    uncompressCentre[0] = (lo.x + hi.x) / 2;
    uncompressCentre[1] = (lo.y + hi.y) / 2;
    uncompressCentre[2] = (lo.z + hi.z) / 2;
    // One radius serves all three axes, so the largest half extent decides. A box of 10 by 4 by 2
    // starting at the origin has centre (5, 2, 1) and radius 5.
    uncompressRadius = std::max({(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2});
    // The centre and radius are kept for any format, but only a format with this bit gets its own
    // constant.
    if ((vertexFormat & 0x800) == 0) {
        ResetVertexUncompressInfo();
        return;
    }
    uint32_t bits = 0x30800200u;  // the float nearest 1 / 32767^2
    float unit;
    std::memcpy(&unit, &bits, 4);
    vertexUncompressInfo[0] = uncompressCentre[0];
    vertexUncompressInfo[1] = uncompressCentre[1];
    vertexUncompressInfo[2] = uncompressCentre[2];
    // Multiplying this scale by 32767 squared gives the radius back; for radius 5 it is about
    // 4.66e-9.
    vertexUncompressInfo[3] = uncompressRadius * unit;
}

void Z3D_geometric::FitBoundingVolume() {
    // Only a box of this type is refitted, and the cast below relies on this test. Other volumes,
    // and a geometry without points, keep what they have.
    if (points.empty() || !boundingVolume || boundingVolume->Type() != BV_TypeOOBox) return;
    mth::Vector3 lo{points[0].x, points[0].y, points[0].z}, hi = lo;
    for (const Z3D_Vec3f& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    OOBox_SetBounds(static_cast<OOBox*>(boundingVolume), lo, hi);
}

void Z3D_geometric::Finalize(bool buildTree, bool unused, bool recomputeNormals) {
    (void)unused;
    if (recomputeNormals) RecomputeNormals();
    // Bit 1 of the flags keeps the present volume instead of fitting it to the points.
    if ((mu16_VISFlags & 1) == 0) FitBoundingVolume();
    if (buildTree) BuildSearchTree();
}
