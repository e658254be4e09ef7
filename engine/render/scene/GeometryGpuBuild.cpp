/*
 * Turns a geometry's CPU arrays into packed vertex bytes, two parallel index arrays and draw
 * ranges. ComputeGpuBuild settles the vertex format, gathers the elements into groups by material
 * and feeds each triangle corner to a Z3D_VertexWelder, which returns an existing vertex or
 * appends a new one. When a welder nears the 16-bit limit another is started, and the ranges
 * record the base vertex their indices count from. The welders write their vertices only at the
 * end, one after the other, through the packing helpers here. Indices, ranges and bases therefore
 * depend on corners being added in order and on no welder being reordered afterwards.
 */
#include "render/scene/GeometryGpuBuild.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <d3dx9.h>
#include "render/device/RenderUtil.h"
#include "render/device/RenderLog.h"
#include "render/device/VertexFormat.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// These bound the difference of each component by itself, not a distance.
constexpr float kNormalTolerance = 0.00001f, kUVTolerance = 0.001f, kWeightTolerance = 0.01f;
// Cells ten tolerances wide: a match lies at most one cell away.
constexpr double kCell = 0.001;
// Well inside what int64_t holds and what a double counts exactly, so the conversion is defined
// and a step to a neighbour cell cannot overflow.
constexpr double kCellLimit = 1e15;

// Adds half towards the sign and lets the cast truncate: 2.5 gives 3 and -2.5 gives -3. The clamp
// comes before the cast because converting a float outside the integer's range is undefined.
int16_t AwayFromZero(float f) {
    const float r = f > 0 ? f + 0.5f : f - 0.5f;
    return int16_t(std::clamp(r, -32768.0f, 32767.0f));
}

}  // namespace

void Z3D_PackPosition16(int16_t out[4], const float p[3], const Z3D_PackFrame& f) {
    const float d[3] = {p[0] - f.centre[0], p[1] - f.centre[1], p[2] - f.centre[2]};
    const float m = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
    // A point on the centre has no largest offset to divide by. The negated test also sends a NaN
    // maximum here.
    if (!(m > 0.0f)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // Scaling by the point's own largest offset gives that axis the full 16 bits. Offset (1, -2,
    // 4) with radius 8 has s = 8191.75 and packs to (8192, -16384, 32767), w = 16384. The offset
    // comes back as xyz / 32767 times w / 32767 times the radius.
    const float s = 32767.0f / m;
    for (int i = 0; i < 3; ++i) out[i] = AwayFromZero(d[i] * s);
    const float w = m / f.radius * 32767.0f + 0.5f;
    out[3] = int16_t(std::clamp(w, -32768.0f, 32767.0f));
}

uint32_t Z3D_PackSkinInfluence2(const float weights[4], const uint8_t indices[4]) {
    float w[4];
    uint8_t i[4];
    std::memcpy(w, weights, sizeof w);
    std::memcpy(i, indices, sizeof i);
    // Selection sort, largest weight first, with indices moved alongside. The strict comparison
    // leaves equal weights in place when they are already in front.
    for (int a = 0; a < 3; ++a) {
        int best = a;
        for (int b = a + 1; b < 4; ++b)
            if (w[b] > w[best]) best = b;
        if (best != a) {
            std::swap(w[a], w[best]);
            std::swap(i[a], i[best]);
        }
    }
    // The two smallest influences are dropped and their weight is split evenly between the two
    // kept. Weights 0.5, 0.3, 0.1, 0.1 give a share of 0.6, stored as 153, and the other bone gets
    // 102.
    const float share = std::min(1.0f, w[0] + (w[2] + w[3]) * 0.5f);
    const float scaled = std::clamp(share * 255.0f + 0.5f, 0.0f, 255.0f);
    const auto b = uint32_t(scaled);
    // The second weight is the complement, so the two bytes sum to 255 whatever the rounding did.
    // It stands for w[1] only if the input weights sum to one.
    return b | (255u - b) << 8 | uint32_t(i[0]) << 16 | uint32_t(i[1]) << 24;
}

namespace {
bool Near(const float* a, const float* b, int n, float tolerance) {
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
    return true;
}
}  // namespace

bool MTH_Near2(const float* a, const float* b, float t) { return Near(a, b, 2, t); }
bool MTH_Near3(const float* a, const float* b, float t) { return Near(a, b, 3, t); }
bool MTH_Near4(const float* a, const float* b, float t) { return Near(a, b, 4, t); }

// Intensity scales each byte's distance from 128: 1 returns the colour unchanged, 0 gives 128 in
// all four bytes, and 0.5 takes 200 to 164. The top byte is treated like the others.
uint32_t Z3D_BlendLayerColor(uint32_t color, float intensity) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float c = float((color >> (8 * k)) & 0xFF);
        const float v = std::nearbyint(128.0f + intensity * (c - 128.0f));
        out |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << (8 * k);
    }
    return out;
}

namespace {
// Cells are shifted off round values so that vertices of regular meshes
// rarely sit near a border, where a neighbour cell must be searched too.
constexpr double kCellShift = 0.000371;
// Twice the tolerance rather than once, which leaves a margin for rounding in the cell arithmetic.
constexpr double kBorder = 2.0 * Z3D_VertexWelder::PositionTolerance;

double CellCoordinate(float v) { return (double(v) + kCellShift) / kCell; }
// NaN goes to cell 0 and huge values to the limit cells, since casting either straight to an
// integer would be undefined.
int64_t CellIndex(double q) {
    const double f = std::floor(q);
    return std::isnan(f) ? 0 : int64_t(std::clamp(f, -kCellLimit, kCellLimit));
}
}  // namespace

Z3D_VertexWelder::Cell Z3D_VertexWelder::CellOf(const float p[3]) {
    return {CellIndex(CellCoordinate(p[0])), CellIndex(CellCoordinate(p[1])), CellIndex(CellCoordinate(p[2]))};
}

uint64_t Z3D_VertexWelder::Key(int64_t x, int64_t y, int64_t z) {
    // Cells that share a key only add candidates, never drop one.
    uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= uint64_t(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h;
}

namespace {
// Folding may make further cells share a key, which costs only extra candidates: AddVertex tests
// real positions.
uint32_t Fold(uint64_t key) { return uint32_t(key ^ (key >> 32)); }
// Takes the top bits of the product, so shift must be 64 minus the log2 of the slot count: 1024
// slots use a shift of 54 and keep 10 bits.
size_t SlotOf(uint32_t key, uint32_t shift) { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift); }
}  // namespace

uint32_t Z3D_VertexWelder::Head(uint32_t key) const {
    // Has to come before SlotOf: with no table shift_ is still 64, and shifting a 64-bit value by
    // that is undefined.
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    // The probe ends because the table is at most half full, so there is a free slot to stop at,
    // whose head is kNone.
    for (size_t i = SlotOf(key, shift_);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.head == kNone || s.key == key) return s.head;
    }
}

// slotCount must be a power of two, for both the mask and the shift. Chains live in next_ by
// vertex index, so they survive untouched and only their heads move.
void Z3D_VertexWelder::Rehash(size_t slotCount) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slotCount, Slot{0, kNone});
    shift_ = uint32_t(64 - std::countr_zero(slotCount));
    const size_t mask = slotCount - 1;
    for (const Slot& s : old) {
        if (s.head == kNone) continue;
        // Keys in the old table are distinct, so the first free slot is right without comparing
        // keys.
        size_t i = SlotOf(s.key, shift_);
        while (slots_[i].head != kNone) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

// Call once for each vertex, straight after it is appended: next_ grows by one entry here and must
// stay parallel to vertices.
void Z3D_VertexWelder::Insert(uint32_t index, const Cell* cell) {
    // Growing comes before the mask and slot are worked out, as both depend on the table size. A
    // table of 1024 takes 512 keys and doubles on the insert after that.
    if (2 * (used_ + 1) > slots_.size()) Rehash(slots_.empty() ? 1024 : slots_.size() * 2);
    const Cell c = cell ? *cell : CellOf(vertices[index].position);
    const uint32_t key = Fold(Key(c.x, c.y, c.z));
    const size_t mask = slots_.size() - 1;
    size_t i = SlotOf(key, shift_);
    while (slots_[i].head != kNone && slots_[i].key != key) i = (i + 1) & mask;
    Slot& s = slots_[i];
    if (s.head == kNone) ++used_;
    // The old head becomes the new vertex's successor, so chains run from newest to oldest. A free
    // slot's kNone becomes the end of the chain.
    next_.push_back(s.head);
    s = {key, index};
}

// Position is compared whatever the present bits say. Colours and skin indices must be equal
// exactly; the other attributes have tolerances.
bool Z3D_VertexWelder::Matches(const Z3D_WeldedVertex& v, uint32_t index) const {
    const Z3D_WeldedVertex& w = vertices[index];
    if (!MTH_Near3(v.position, w.position, PositionTolerance)) return false;
    if ((present_ & 0x10) && !MTH_Near3(v.normal, w.normal, kNormalTolerance)) return false;
    if ((present_ & 0x20) && !MTH_Near4(v.tangent, w.tangent, kNormalTolerance)) return false;
    if ((present_ & 0x2) && !MTH_Near2(v.uv0, w.uv0, kUVTolerance)) return false;
    if ((present_ & 0x4) && !MTH_Near2(v.uv1, w.uv1, kUVTolerance)) return false;
    if ((present_ & 0x8) && v.color0 != w.color0) return false;
    if ((present_ & 0x8000) && v.color1 != w.color1) return false;
    if (present_ & 0x40000040) {
        if (!MTH_Near4(v.weights, w.weights, kWeightTolerance) || std::memcmp(v.skin, w.skin, 4) != 0) return false;
    }
    return true;
}

// Ignores normals, tangents and colours, so corners on either side of a shading seam can share an
// index in the second buffer.
bool Z3D_VertexWelder::MatchesPosition(const Z3D_WeldedVertex& v, uint32_t index, bool withUV) const {
    const Z3D_WeldedVertex& w = vertices[index];
    if (!MTH_Near3(v.position, w.position, PositionTolerance)) return false;
    if ((present_ & 0x40000040) &&
        (!MTH_Near4(v.weights, w.weights, kWeightTolerance) || std::memcmp(v.skin, w.skin, 4) != 0))
        return false;
    return !withUV || !(present_ & 0x2) || MTH_Near2(v.uv0, w.uv0, kUVTolerance);
}

// Finds in one pass the lowest full match, the lowest match in position and skin, and the lowest
// vertex near in position alone. A new vertex is appended only when there is no full match.
void Z3D_VertexWelder::AddVertex(const Z3D_WeldedVertex& v, uint32_t& full, uint32_t& position) {
    uint32_t match = kNone, near = kNone, sameSpot = kNone;
    // Per axis the own cell, and a neighbour only when the position lies
    // within twice the tolerance of the border between them (a match lies
    // at most one tolerance away).
    int64_t lo[3], hi[3], own[3];
    for (int a = 0; a < 3; ++a) {
        const double q = CellCoordinate(v.position[a]);
        own[a] = CellIndex(q);
        const double f = q - std::floor(q);
        // An infinite or NaN coordinate has no usable fraction, and a clamped cell says nothing
        // about the distance to its border, so both neighbours are searched.
        const bool far = !(f == f) || own[a] == int64_t(kCellLimit) || own[a] == -int64_t(kCellLimit);
        // Coordinate 0 has q = 0.371, which is 0.000371 from the lower border and 0.000629 from
        // the upper, so its own cell is enough. Coordinate 0.0007 has q = 1.071, only 0.000071
        // above the border, so the cell below is searched too.
        lo[a] = own[a] - ((far || f * kCell < kBorder) ? 1 : 0);
        hi[a] = own[a] + ((far || (1.0 - f) * kCell < kBorder) ? 1 : 0);
    }
    for (int64_t x = lo[0]; x <= hi[0]; ++x)
        for (int64_t y = lo[1]; y <= hi[1]; ++y)
            for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                // The whole chain is walked and minima are kept, because the first hit is the
                // newest vertex, not the lowest. Two cells with one key walk the same chain twice,
                // with no effect on the minima.
                for (uint32_t i = Head(Fold(Key(x, y, z))); i != kNone; i = next_[i]) {
                    if (!MTH_Near3(v.position, vertices[i].position, PositionTolerance)) continue;
                    near = std::min(near, i);
                    if (i < match && Matches(v, i)) match = i;
                    if (i < sameSpot && MatchesPosition(v, i, false)) sameSpot = i;
                }
            }
    if (match == kNone) {
        match = uint32_t(vertices.size());
        vertices.push_back(v);
        // Moved onto a near vertex, it goes into that one's cell.
        const Cell ownCell{own[0], own[1], own[2]};
        const bool moved = near != kNone && std::memcmp(vertices[near].position, v.position, 12) != 0;
        // Vertices that differ only in, say, normal or colour get bit-identical positions this
        // way, so no gap opens between them.
        if (near != kNone) std::memcpy(vertices.back().position, vertices[near].position, 12);
        // The cell worked out above belongs to the position as given; after a move Insert has to
        // derive it again from the stored one.
        Insert(match, moved ? nullptr : &ownCell);
        // The corner matches its own new vertex in position and skin.
        sameSpot = std::min(sameSpot, match);
    }
    full = match;
    position = sameSpot;
    if (full != position) ++differing;
}

// The out buffer must hold vertices.size() strides. Bytes that no attribute covers are left as the
// caller set them.
void Z3D_VertexWelder::WriteVertices(uint8_t* out, const Z3D_VertexFormat& f, const Z3D_PackFrame& frame) const {
    const uint32_t F = f.flags;
    const uint32_t stride = f.vertexSize;
    auto put = [](uint8_t* at, const void* data, size_t n) { std::memcpy(at, data, n); };
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Z3D_WeldedVertex& v = vertices[i];
        uint8_t* o = out + i * stride;
        if (f.position != Z3D_VertexFormat::NoOffset) {
            if (F & Z3D_VF_ShortPosition) {
                int16_t p[4];
                Z3D_PackPosition16(p, v.position, frame);
                put(o + f.position, p, 8);
            } else {
                put(o + f.position, v.position, 12);
            }
        }
        auto uv = [&](uint8_t offset, const float* t) {
            if (offset == Z3D_VertexFormat::NoOffset) return;
            // Compact coordinates are two 16-bit floats in 4 bytes instead of two full floats in
            // 8.
            if (F & Z3D_VF_Compact) {
                D3DXFLOAT16 h[2];
                Z3D_Float32To16Array(h, t, 2);
                put(o + offset, h, 4);
            } else {
                put(o + offset, t, 8);
            }
        };
        uv(f.texCoord0, v.uv0);
        uv(f.texCoord1, v.uv1);
        if (f.color0 != Z3D_VertexFormat::NoOffset) put(o + f.color0, &v.color0, 4);
        if (f.color1 != Z3D_VertexFormat::NoOffset) put(o + f.color1, &v.color1, 4);
        if (f.normal != Z3D_VertexFormat::NoOffset) {
            const uint32_t n = Z3D_PackUnitVector3(mth::Vector3{v.normal[0], v.normal[1], v.normal[2]});
            put(o + f.normal, &n, 4);
        }
        if (f.tangent != Z3D_VertexFormat::NoOffset) {
            const uint32_t t = Z3D_PackVector4(v.tangent);
            put(o + f.tangent, &t, 4);
        }
        if (f.skinWeights != Z3D_VertexFormat::NoOffset) {
            // Packed skin puts weights and indices into the same four bytes, which is why the
            // separate index write below is skipped for it.
            if (F & Z3D_VF_PackedSkin) {
                const uint32_t s = Z3D_PackSkinInfluence2(v.weights, v.skin);
                put(o + f.skinWeights, &s, 4);
            } else if (F & Z3D_VF_Compact) {
                const uint32_t w = Z3D_PackSkinWeights(v.weights);
                put(o + f.skinWeights, &w, 4);
            } else {
                put(o + f.skinWeights, v.weights, 16);
            }
        }
        if (f.skinIndices != Z3D_VertexFormat::NoOffset && !(F & Z3D_VF_PackedSkin)) put(o + f.skinIndices, v.skin, 4);
        if (f.secondWeights != Z3D_VertexFormat::NoOffset) put(o + f.secondWeights, v.extra, 8);
    }
}

uint32_t Z3D_geometric::ComputeVertexFormat() {
    uint32_t f = 0x801;
    for (Z3D_GeometryModifier* m = modifiers; m; m = m->next) f |= m->GetRequirements();
    if (!uvs.empty()) f |= Z3D_VF_TexCoord0;
    if (!normals.empty()) f |= Z3D_VF_Normal;
    // Tangents need both arrays; ComputeGpuBuild calls GetTangents on the same condition.
    if (!uvs.empty() && !normals.empty()) f |= Z3D_VF_Tangent;
    if (mu32_Flags & ColorsFromLayers) {
        if (colorLayers.roleSlots[0] >= 0) f |= Z3D_VF_Color0;
        if (colorLayers.roleSlots[1] >= 0) f |= Z3D_VF_Color1;
    } else {
        // The short-position choice looks at the bits as they were before 0x38 is added, so the
        // forced bits cannot influence it.
        const uint32_t before = f;
        // In the welder's terms 0x38 is the first colour, normal and tangent, and 0x8004 the
        // second colour and coordinates. They are set whether or not the arrays hold anything;
        // corners without a source value keep a default.
        f |= 0x38;
        if (!(before & Z3D_VF_StreamPosition)) f |= Z3D_VF_ShortPosition;
        if (!(f & (Z3D_VF_Skin | Z3D_VF_PackedSkin))) f |= 0x8004;
    }
    return f;
}

namespace {

struct Group {
    uint32_t material, element;
    std::vector<uint32_t> elements;  // merged elements, in order
};

// Orders missing materials first, then plain opaque ones, then the rest, and hands back the
// pointer used to break ties.
uint32_t MaterialRank(const Z3D_MaterialList* list, uint32_t index, const Z3D_MultiMaterial*& m) {
    m = list ? list->GetItem(uint16_t(index)) : nullptr;
    if (!m) return 0;
    return m->IsPlainOpaque() ? 1 : 2;
}

}  // namespace

// False means there is nothing to draw from; out may then already hold its format and uncompress
// values. The geometry itself changes too: its vertex format, uncompress data and tangents are
// brought up to date.
bool Z3D_geometric::ComputeGpuBuild(const Z3D_MaterialList* list, Z3D_VertexFormatCache& formats, Z3D_GpuBuild& out) {
    out = Z3D_GpuBuild{};
    if (points.empty() || elements.empty()) return false;
    out.format = ComputeVertexFormat();
    vertexFormat = out.format;
    ComputeVertexUncompressInfo();
    Z3D_PackFrame frame;
    // One frame serves every segment, so a single set of uncompress values applies to the whole
    // vertex buffer.
    std::memcpy(frame.centre, uncompressCentre, sizeof frame.centre);
    frame.radius = uncompressRadius;
    std::memcpy(out.uncompress, vertexUncompressInfo, sizeof out.uncompress);
    if (!normals.empty() && !uvs.empty()) GetTangents();

    std::vector<Group> groups;
    // Groups form in order of first use: materials 5, 7, 5 give group 5 with elements 0 and 2,
    // then group 7 with element 1. An element with a secondary material joins that group as well,
    // so its triangles are emitted for both.
    auto add = [&](uint32_t material, uint32_t element) {
        for (Group& g : groups)
            if (g.material == material) {
                g.elements.push_back(element);
                return;
            }
        groups.push_back({material, element, {element}});
    };
    for (uint32_t i = 0; i < elements.size(); ++i) {
        add(elements[i].material, i);
        if (elements[i].secondaryMaterial != Z3D_GeometryElement::NoMaterial) add(elements[i].secondaryMaterial, i);
    }
    if (list) {
        auto before = [&](const Group& a, const Group& b) {
            const Z3D_MultiMaterial *ma, *mb;
            const uint32_t ra = MaterialRank(list, a.material, ma), rb = MaterialRank(list, b.material, mb);
            if (ra != rb) return ra < rb;
            // Plain < on unrelated pointers has no specified order; std::less gives a consistent
            // one. Address order brings groups with the same material object together but may
            // differ from run to run.
            return std::less<const Z3D_MultiMaterial*>()(ma, mb);
        };
        // Adjacent swaps only, as the groups were always ordered.
        for (size_t pass = 0; pass + 1 < groups.size(); ++pass)
            for (size_t i = 0; i + 1 < groups.size() - pass; ++i)
                if (before(groups[i + 1], groups[i])) std::swap(groups[i], groups[i + 1]);
    }

    const Z3D_VertexFormat* layout = formats.Find(out.format & 0x6000CFFFu);
    if (!layout || layout->vertexSize == 0) return false;
    const Z3D_ColorLayer* layer0 =
        colorLayers.roleSlots[0] >= 0 ? &colorLayers.layers[size_t(colorLayers.roleSlots[0])] : nullptr;
    const Z3D_ColorLayer* layer1 =
        colorLayers.roleSlots[1] >= 0 ? &colorLayers.layers[size_t(colorLayers.roleSlots[1])] : nullptr;
    uint32_t present = out.format & (0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x40000000);
    // Without a layer each corner gets the same constant colour, so comparing it would be wasted
    // work.
    if (layer0) present |= 0x8;
    if (layer1) present |= 0x8000;
    // Welded vertices are split into segments of at most 65535 at triangle
    // boundaries, each drawn from its own base, so indices never wrap.
    std::vector<Z3D_VertexWelder> segments(1, Z3D_VertexWelder(present));
    // The corner count is the upper bound on welded vertices; the reservation is capped at what
    // one segment can hold.
    size_t corners = 0;
    for (const Group& g : groups)
        for (uint32_t e : g.elements) corners += size_t(elements[e].TriangleCount()) * 3;
    segments.back().Reserve(std::min<size_t>(corners, 0xFFFF));
    uint32_t base = 0;
    const bool tangentsWanted = (out.format & Z3D_VF_Tangent) && !tangents.empty() && !bitangents.empty();
    // An index outside the array leaves the zeros that Z3D_WeldedVertex starts with.
    auto at3 = [](const std::vector<Z3D_Vec3f>& a, uint32_t i, float* o) {
        if (i < a.size()) std::memcpy(o, &a[i], 12);
    };
    auto at2 = [](const std::vector<float>& a, uint32_t i, float* o) {
        if (size_t(i) * 2 + 1 < a.size()) std::memcpy(o, &a[size_t(i) * 2], 8);
    };
    auto color = [](const Z3D_ColorLayer* l, uint32_t point) -> uint32_t {
        if (!l) return 0x80808080u;
        return l->GetBlendedColor(point);
    };
    for (const Group& g : groups) {
        Z3D_IndexStreamSet::Range r{};
        r.words[0] = g.material;
        r.words[1] = g.element;
        r.words[2] = uint32_t(out.indices[0].size());
        // Ends the current range and starts the next where it stopped. Material and element stay
        // in r, so a group split over two segments yields two ranges that differ only in first
        // index, count and base.
        auto close = [&] {
            r.words[3] = uint32_t(out.indices[0].size()) - r.words[2];
            out.ranges.push_back(r);
            out.bases.push_back(base);
            r.words[2] = uint32_t(out.indices[0].size());
        };
        for (uint32_t e : g.elements) {
            const Z3D_GeometryElement& el = elements[e];
            for (uint32_t t = 0; t < el.triangles.size(); ++t) {
                // Tested before each triangle, which can add at most three vertices, so its
                // corners all land in one segment. With 65532 vertices it still fits; with 65533 a
                // new segment starts. The highest index is thus 65534.
                if (segments.back().vertices.size() + 3 > 0xFFFF) {
                    // Must run before base moves on, because the indices so far count from the old
                    // one. A group that has emitted nothing yet needs no range here.
                    if (out.indices[0].size() > r.words[2]) close();
                    base += uint32_t(segments.back().vertices.size());
                    segments.emplace_back(present);
                }
                // Taken anew for each triangle, since emplace_back may have moved the segments.
                Z3D_VertexWelder& welder = segments.back();
                const Z3D_Triangle& tri = el.triangles[t];
                for (int c = 0; c < 3; ++c) {
                    Z3D_WeldedVertex v;
                    const uint32_t p = tri.points[c];
                    at3(points, p, v.position);
                    at3(normals, tri.normals[c], v.normal);
                    if (tangentsWanted) {
                        Z3D_Vec3f tg{}, bt{}, n{};
                        if (tri.tangents[c] < tangents.size()) tg = tangents[tri.tangents[c]];
                        if (tri.bitangents[c] < bitangents.size()) bt = bitangents[tri.bitangents[c]];
                        std::memcpy(&n, v.normal, 12);
                        Z3D_TangentWithSign(tg, bt, n, v.tangent);
                    }
                    at2(uvs, tri.uvs[c], v.uv0);
                    // The second coordinate indices lie flat, three a triangle: corner 2 of
                    // triangle 4 is entry 14. Elements without that entry use index 0.
                    const uint16_t second = el.secondSet.size() > t * 3 + c ? el.secondSet[t * 3 + c] : 0;
                    if (out.format & Z3D_VF_TexCoord1) at2(uvs2, second, v.uv1);
                    v.color0 = color(layer0, p);
                    v.color1 = color(layer1, p);
                    // Sources take no part in matching, so a welded vertex keeps those of the
                    // corner that first created it.
                    v.sources[0] = uint16_t(p);
                    v.sources[1] = tri.vertices[c];
                    v.sources[2] = tri.normals[c];
                    v.sources[3] = tri.uvs[c];
                    v.sources[4] = second;
                    uint32_t full = 0, position = 0;
                    welder.AddVertex(v, full, position);
                    // Both arrays grow together, so one range serves either. The values count from
                    // the segment's base, not from the start of the buffer.
                    out.indices[0].push_back(uint16_t(full));
                    out.indices[1].push_back(uint16_t(position));
                }
            }
        }
        // Segments carry on from group to group, so base is not reset here. A group without
        // triangles still gets its range, with count 0.
        close();
    }
    out.stride = layout->vertexSize;
    out.vertexCount = base + uint32_t(segments.back().vertices.size());
    // Zero-filled, so padding and attributes that are not written have a defined value.
    out.vertices.assign(size_t(out.stride) * out.vertexCount, 0);
    out.pointOfVertex.reserve(out.vertexCount);
    uint32_t at = 0;
    // Same order in which the bases were added up, so base plus index finds the right vertex in
    // both vertices and pointOfVertex.
    for (const Z3D_VertexWelder& w : segments) {
        w.WriteVertices(out.vertices.data() + size_t(at) * out.stride, *layout, frame);
        for (const Z3D_WeldedVertex& v : w.vertices) out.pointOfVertex.push_back(v.sources[0]);
        out.differing += w.differing;
        at += uint32_t(w.vertices.size());
    }
    return true;
}
