/*
 * Turns the parameters of three effect shapes into vertices and indices that face the camera, and
 * hooks the shapes into the table of effect kinds. Parameters come from Reset, a stream or setters
 * keyed by numeric id, and take effect at the next Step of the owning block. Step runs Build for
 * the current camera and leaves the result in the block under its lock. The registered draw and
 * packet callbacks take the same lock and read that result through Drawn, so they never touch the
 * parameters themselves.
 */
#include "render/effects/EffectShapes.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/StreamReader.h"
#include "core/math/SinTable.h"
#include "render/effects/EffectPackets.h"
#include "render/effects/Lightning.h"
#include "render/visuals/EffectVisual.h"

namespace {

using mth::Vector3;

bool ReadVector(StreamReader& r, Vector3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }

Z3D_EffectVertex Vertex(const Vector3& p, float u, float v, uint32_t colour) {
    return {{p.x, p.y, p.z}, u, v, colour, 0, 0};
}

// The cosine is the sine a quarter turn on, so both come from the one table and stay in step
// around an arc.
float TableCos(float a) { return mth::MTH_TableSin(a + 1.5707964f); }

}  // namespace

// Finds the point of the segment nearest the camera, then crosses the segment with the sight line
// to that point. With A = (0,0,0), B = (10,0,0), camera (4,0,5) and width 0.1, s is 0.4, P is
// (4,0,0), N is (0,50,0) and the result is (0,0.1,0).
Vector3 Z3D_EffectFacingSide(const Vector3& A, const Vector3& B, const Vector3& camera, const Vector3& fallback,
                             float width) {
    const Vector3 D = B - A;
    // D must not be zero here, as its square is the divisor; Z3D_EffectLine::Build turns such a
    // segment away first.
    const float s = mth::MTH_Dot(camera - A, D) / mth::MTH_Dot(D, D);
    const Vector3 P = s < 0.0f ? A : (s > 1.0f ? B : A + D * s);
    const Vector3 N = mth::MTH_Cross(D, P - camera);
    const float n = mth::MTH_Norm(N);
    // The fallback is not normalised, so its own length scales the width.
    return n > 0.0f ? N * (width / n) : fallback * width;
}

mth::Matrix4 MTH_FrameFromSegment(const Vector3& start, const Vector3& end, const Vector3& normal) {
    mth::Matrix4 m = mth::Matrix4::Identity();
    const Vector3 Z = mth::MTH_Normalized(end - start), Y = mth::MTH_Normalized(normal);
    // X is at right angles to both other rows, but Y is kept as given: a normal that leans along
    // the segment leaves rows 1 and 2 not perpendicular.
    m.SetRow(0, mth::MTH_Normalized(mth::MTH_Cross(Y, Z)));
    m.SetRow(1, Y);
    m.SetRow(2, Z);
    m.SetTranslation({0, 0, 0});
    return m;
}

// ---- line ----

void Z3D_EffectLine::Reset(bool local, const Vector3& translation, const Vector3& xAxis) {
    *this = Z3D_EffectLine{};
    // A local effect keeps the default ends, 5 units along X; any other starts at the translation
    // and runs five times xAxis from there.
    if (!local) {
        A = translation;
        B = translation + xAxis * 5.0f;
    }
}

bool Z3D_EffectLine::Load(StreamReader& r) {
    // Reading into a copy leaves the line as it was when the stream ends early.
    Z3D_EffectLine read = *this;
    if (!ReadVector(r, read.A) || !ReadVector(r, read.B) || !ReadVector(r, read.Z) || !r.ReadU32(read.colour) ||
        !r.ReadF32(read.width))
        return false;
    *this = read;
    return true;
}

uint32_t Z3D_EffectLine::Build(const Vector3& camera, Z3D_EffectVertex out[4]) const {
    // A and B together give no segment to stand across: nothing drawn.
    if (mth::MTH_SqrDistance(A, B) <= 0.0f) return 0;
    const Vector3 side = Z3D_EffectFacingSide(A, B, camera, Z, width);
    // The corners go round the quad, as the shared quad indices join four consecutive vertices.
    // The side is added both ways, so a width of 0.1 draws a band 0.2 across; u runs along the
    // line and v across it.
    out[0] = Vertex(A + side, 0, 0, colour);
    out[1] = Vertex(A - side, 0, 1, colour);
    out[2] = Vertex(B - side, 1, 1, colour);
    out[3] = Vertex(B + side, 1, 0, colour);
    return 4;
}

// Ids are counted separately by value type: 100 is the colour here, the width in SetFloat and A in
// SetVector. Unknown ids are ignored.
void Z3D_EffectLine::SetInt(uint32_t id, uint32_t value) {
    if (id == 100) colour = value;
}
void Z3D_EffectLine::SetFloat(uint32_t id, float value) {
    if (id == 100) width = value;
}
void Z3D_EffectLine::SetVector(uint32_t id, const Vector3& value) {
    if (id == 100) A = value;
    if (id == 101) B = value;
    if (id == 102) Z = value;
}

// ---- flare ----

bool Z3D_EffectFlare::Load(StreamReader& r) {
    Z3D_EffectFlare read = *this;
    if (!ReadVector(r, read.position) || !ReadVector(r, read.sight)) return false;
    for (float* f : {&read.size, &read.factorLimit, &read.offset, &read.stretch, &read.arcRadius, &read.arcHalfAngle})
        if (!r.ReadF32(*f)) return false;
    if (!r.ReadU8(read.flags) || !r.ReadU8(read.oriented) || !r.ReadU8(read.segments) || !r.ReadU8(read.storedByte) ||
        !r.ReadU32(read.colour) || !r.ReadU32(read.storedWord))
        return false;
    *this = read;
    return true;
}

// Places corners H, U, -H and L around a centre P, then emits them as a plain quad, as a fan with
// an arc in place of L, or as a quad folded where it passes behind the position. The caller's
// arrays must hold MaxVertices and MaxIndices.
void Z3D_EffectFlare::Build(const mth::Matrix4& camera, const Vector3& visualY, Z3D_EffectVertex* v,
                            uint32_t& vertexCount, uint16_t* idx, uint32_t& indexCount) const {
    const Vector3 S = (flags & 0x8) ? visualY : sight;
    const uint32_t J = segments == 0 ? 1 : segments;
    const float e = size;
    const Vector3 d = mth::MTH_Normalized(position - camera.Translation());
    Vector3 O, H, U, L, K, A;
    float f = 0;
    uint32_t m = 0;
    if (!oriented) {
        // d points away from the camera, so a positive offset pulls the sprite toward it.
        O = d * -offset;
        H = camera.Row(1) * e;
        U = camera.Row(0) * e;
        L = U * -1.0f;
    } else {
        A = mth::MTH_Normalized(mth::MTH_Cross(S, d));
        H = A * e;
        const Vector3 Bv = mth::MTH_Cross(S, H);
        // For a unit S, f0 is 0 when S points at the camera, 1 side on and 2 when it points away.
        // With the default limit of 0.8, a dot product of -0.5 gives f = 0.5, while 0 gives 1 and
        // is held to 0.8.
        const float f0 = mth::MTH_Dot(S, d) + 1.0f;
        f = std::min(f0, factorLimit);
        // With bit 0 the stretch and the offset are lengths of their own; without it the offset
        // multiplies the stretch and f scales both.
        if (flags & 0x1) {
            U = Bv - S * (stretch * f);
            O = S * offset;
        } else {
            U = Bv - S * (stretch * offset * f);
            O = S * (offset * f);
        }
        L = Bv * -1.0f + S * (arcRadius * e * f);
        // Turning H round swaps corners 0 and 2, which reverses the winding when U leads away from
        // the camera.
        if (mth::MTH_Dot(U, d) > 0.0f) H = H * -1.0f;
        if ((flags & 0x2) && f0 > 1.0f) {
            // K is L without its push along S. When it is needed as an extra corner, U or L is
            // folded onto the centre, midway between corners 0 and 2, so the triangles using it
            // lose their area.
            K = mth::MTH_Cross(A, S) * e;
            if (mth::MTH_Dot(mth::MTH_Cross(K - U, H), d) < 0.0f) {
                m = 1;
                if (mth::MTH_Dot(mth::MTH_Cross(U - L, H), d) < 0.0f) U = {0, 0, 0};
                else L = {0, 0, 0};
            }
        }
    }
    const Vector3 P = position + O;
    v[0] = Vertex(P + H, 0, 0, colour);
    v[1] = Vertex(P + U, 1, 0, colour);
    v[2] = Vertex(P - H, 1, 1, colour);
    indexCount = 0;
    auto tri = [&](uint16_t a, uint16_t b, uint16_t c) {
        idx[indexCount++] = a, idx[indexCount++] = b, idx[indexCount++] = c;
    };
    // At least two arc points are needed, since the angle step divides by J - 1; three points with
    // a half angle of 0.5 lie at -0.5, 0 and 0.5. The byte-sized segment count bounds the output
    // to 259 vertices and 9 x 255 = 2295 indices, within the arrays.
    if (oriented && J >= 2) {
        const float h = arcHalfAngle;
        const Vector3 R = A * (arcRadius * e * f);
        float hj = -h;
        for (uint32_t j = 0; j < J; ++j, hj += 2.0f * h / float(J - 1))
            v[3 + j] = Vertex(P + L * TableCos(hj) + R * mth::MTH_TableSin(hj), 0, 1, colour);
        if (m) v[J + 3] = Vertex(P + K, 0, 1, colour);
        // These are not slices: each arc point makes a whole triangle with corners 2 and 0, and
        // the U triangle is repeated with it. Eight points give 48 indices here.
        for (uint32_t j = 0; j < J; ++j) {
            tri(0, 1, 2);
            tri(2, uint16_t(3 + j), 0);
        }
        if (m)
            for (uint32_t j = 0; j < J; ++j) tri(2, uint16_t(J + 3), 0);
        vertexCount = J + 3 + m;
        return;
    }
    v[3] = Vertex(P + L, 0, 1, colour);
    // Cuts the edges toward U where they cross the plane through the position square to S, and
    // moves the tip into that plane, so that nothing trails behind it. An offset of 0.2 with
    // stretch x f = 0.8 cuts at s = 0.25, where the half width is 0.75 H.
    if ((flags & 0x1) && stretch * f > offset) {
        const float s = offset / (stretch * f), w = 1.0f - s;
        v[4] = Vertex(P + U * s + H * w, s, 0, colour);
        v[5] = Vertex(P + U * s - H * w, 1, w, colour);
        v[1] = Vertex(P + U + S * (stretch * f - offset), 1, 0, colour);
        tri(0, 4, 2), tri(4, 5, 2), tri(4, 1, 5), tri(2, 3, 0);
        vertexCount = 6;
        return;
    }
    tri(0, 1, 2), tri(2, 3, 0);
    vertexCount = 4;
}

void Z3D_EffectFlare::SetInt(uint32_t id, uint32_t value) {
    if (id == 100) colour = value;
    if (id == 101) storedWord = value;
    if (id == 102) oriented = uint8_t(value);
    // Id 103 adds bits and id 104 clears them, so one flag can change without knowing the others.
    if (id == 103) flags = uint8_t(flags | value);
    if (id == 104) flags = uint8_t(flags & ~value);
    if (id == 105) segments = uint8_t(value);
}
void Z3D_EffectFlare::SetFloat(uint32_t id, float value) {
    // The order here fixes the ids 100 to 105 and matches the order Load reads.
    float* fields[] = {&size, &factorLimit, &offset, &stretch, &arcRadius, &arcHalfAngle};
    if (id >= 100 && id <= 105) *fields[id - 100] = value;
}
void Z3D_EffectFlare::SetVector(uint32_t id, const Vector3& value) {
    if (id == 100) position = value;
    if (id == 101) sight = value;
}

// ---- lasso ----

void Z3D_EffectLasso::Reset(bool local, const Vector3& translation, const Vector3& xAxis) {
    *this = Z3D_EffectLasso{};
    if (!local) {
        A = translation;
        B = translation + xAxis * 5.0f;
    }
    // Sizes and fills the points at once, so that Build has them before the first block step.
    Step();
}

bool Z3D_EffectLasso::Load(StreamReader& r) {
    Z3D_EffectLasso read;
    read.A = A, read.B = B;
    if (!r.ReadU32(read.count) || !r.ReadU32(read.colour) || !r.ReadU32(read.flags) || !r.ReadF32(read.amplitude1) ||
        !r.ReadF32(read.amplitude2) || !r.ReadF32(read.width) || !r.ReadF32(read.textureLength) ||
        !r.ReadU16(read.mode) || !ReadVector(r, read.A) || !ReadVector(r, read.B) || !ReadVector(r, read.normal1) ||
        !ReadVector(r, read.normal2) || !r.ReadU32(read.curveKeys[0]) || !r.ReadU32(read.curveKeys[1]))
        return false;
    // A stored count is outside data: the setter's limit holds for it too.
    read.count = std::min(read.count, Z3D_EffectLightning::MaxCount);
    // The stream holds only the count, so the present points are carried over; the next Step
    // resizes them if the count differs.
    read.points.swap(points);
    read.allocated = allocated;
    *this = std::move(read);
    return true;
}

void Z3D_EffectLasso::ComputePoints() {
    if (allocated == 0 || count == 0) return;
    // The points split the segment evenly and leave out both ends: three points lie at 0.25, 0.5
    // and 0.75 of the way from A to B.
    const float inv = 1.0f / float(count + 1);
    for (uint32_t i = 1; i <= count && i <= points.size(); ++i) points[i - 1] = A + (B - A) * (float(i) * inv);
}

void Z3D_EffectLasso::Step() {
    if (allocated != count) Z3D_ResizeEffectPoints(points, allocated, count, false);
    ComputePoints();
}

void Z3D_EffectLasso::Build(const mth::Matrix4& camera, std::vector<Z3D_EffectVertex>& out,
                            std::vector<uint16_t>& indices) const {
    out.clear();
    indices.clear();
    // Follows the points held, not the count asked for, which may have changed since the last
    // Step. Mode 1 with 15 points gives 2 x 34 vertices and 2 x 96 indices.
    const uint32_t n = allocated, ribbons = mode == 1 ? 2 : 1;
    // Bit 0 repeats the texture once a segment; otherwise v reaches textureLength exactly at B.
    const float c = (flags & 1) ? 1.0f : textureLength / float(n + 1);
    for (uint32_t r = 0; r < ribbons; ++r) {
        Vector3 normal = camera.Row(2) * -1.0f;
        if (mode == 1) normal = r == 0 ? normal1 : normal2;
        if (mode == 2) normal = normal1;
        if (mode == 3) normal = normal2;
        Vector3 q = A;
        for (uint32_t j = 1; j <= n + 1; ++j) {
            const Vector3 next = j <= n ? points[j - 1] : B;
            const Vector3 o = MTH_FrameFromSegment(q, next, normal).Row(0) * -width;
            // Only the first segment emits its start. Later ones share the pair of the segment
            // before, so a joint keeps that segment's side.
            if (j == 1) {
                out.push_back(Vertex(q + o, 1, 0, colour));
                out.push_back(Vertex(q - o, 0, 0, colour));
            }
            out.push_back(Vertex(next + o, 1, c * float(j), colour));
            out.push_back(Vertex(next - o, 0, c * float(j), colour));
            q = next;
        }
        for (uint32_t i = 0; i <= n; ++i) {
            // First vertex of segment i in ribbon r: with 15 points, segment 2 of the second
            // ribbon starts at 34 + 4 = 38.
            const auto k = uint16_t(2 * r * (n + 2) + 2 * i);
            for (uint16_t x : {k, uint16_t(k + 2), uint16_t(k + 3), uint16_t(k + 3), uint16_t(k + 1), k})
                indices.push_back(x);
        }
    }
}

void Z3D_EffectLasso::SetInt(uint32_t id, uint32_t value) {
    if (id == 100) count = std::min(value, Z3D_EffectLightning::MaxCount);
    if (id == 101) colour = value;
    if (id == 102) flags = value;
}
void Z3D_EffectLasso::SetFloat(uint32_t id, float value) {
    float* fields[] = {&amplitude1, &amplitude2, &width, &textureLength};
    if (id >= 100 && id <= 103) *fields[id - 100] = value;
}
void Z3D_EffectLasso::SetVector(uint32_t id, const Vector3& value) {
    Vector3* fields[] = {&A, &B, &normal1, &normal2};
    if (id >= 100 && id <= 103) *fields[id - 100] = value;
}

// ---- blocks ----

void Z3D_LineBlock::Step(const mth::Matrix4& camera) {
    // Built outside the lock, so the render side waits only for the copy.
    Z3D_EffectVertex built[4];
    const uint32_t n = line.Build(camera.Translation(), built);
    const std::lock_guard<Z3D_SpinLock> hold(lock);
    std::copy(built, built + 4, drawn);
    drawnCount = n;
}

void Z3D_FlareBlock::Step(const mth::Matrix4& camera, const Vector3& visualY) {
    // Build writes straight into the block's arrays and counts indices as it goes, so the lock
    // must cover the whole build.
    const std::lock_guard<Z3D_SpinLock> hold(lock);
    flare.Build(camera, visualY, vertices, vertexCount, indices, indexCount);
}

void Z3D_LassoBlock::Step(const mth::Matrix4& camera) {
    lasso.Step();
    // Declared before the lock guard, so the old buffers swapped into them are freed after the
    // lock is released.
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> i;
    lasso.Build(camera, v, i);
    const std::lock_guard<std::mutex> hold(lock);
    drawn.swap(v);
    indices.swap(i);
}

namespace {
// The geometry points into the block, so it may be used only while the block's lock is held, as
// Z3D_KindDrawing does.
Z3D_PoolGeometry Drawn(Z3D_LineBlock& b) { return {b.drawn, b.drawnCount, Z3D_PoolIndices::Quads}; }
Z3D_PoolGeometry Drawn(Z3D_FlareBlock& b) {
    return {b.vertices, b.vertexCount, Z3D_PoolIndices::Given, b.indices, b.indexCount};
}
Z3D_PoolGeometry Drawn(Z3D_LassoBlock& b) {
    return {b.drawn.data(), uint32_t(b.drawn.size()), Z3D_PoolIndices::Given, b.indices.data(),
            uint32_t(b.indices.size())};
}
using LineDrawing = Z3D_KindDrawing<Z3D_LineBlock, &Drawn, Z3D_EffectTechnique::Ribbon>;
using FlareDrawing = Z3D_KindDrawing<Z3D_FlareBlock, &Drawn, Z3D_EffectTechnique::Sprite>;
using LassoDrawing = Z3D_KindDrawing<Z3D_LassoBlock, &Drawn, Z3D_EffectTechnique::Trail>;
}  // namespace

void Z3D_RegisterEffectShapes() {
    Z3D_EffectKindOps& line = Z3D_EffectKinds()[2];
    line.dataBytes = sizeof(Z3D_LineBlock);
    // Constructs the block in raw memory the caller supplies, which must be dataBytes long and
    // aligned for it.
    line.setUp = [](void* data) { new (data) Z3D_LineBlock; };
    line.draw = &LineDrawing::Draw;
    line.buildPackets = &LineDrawing::Packets;
    Z3D_EffectKindOps& flare = Z3D_EffectKinds()[4];
    flare.dataBytes = sizeof(Z3D_FlareBlock);
    flare.setUp = [](void* data) { new (data) Z3D_FlareBlock; };
    flare.draw = &FlareDrawing::Draw;
    flare.buildPackets = &FlareDrawing::Packets;
    Z3D_EffectKindOps& lasso = Z3D_EffectKinds()[6];
    lasso.dataBytes = sizeof(Z3D_LassoBlock);
    lasso.setUp = [](void* data) { new (data) Z3D_LassoBlock; };
    // The lasso's block owns vectors and a mutex, so its destructor must run before the memory is
    // given up.
    lasso.tearDown = [](void* data) { static_cast<Z3D_LassoBlock*>(data)->~Z3D_LassoBlock(); };
    lasso.draw = &LassoDrawing::Draw;
    lasso.buildPackets = &LassoDrawing::Packets;
}
