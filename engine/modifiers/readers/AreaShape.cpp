/*
 * Reads stored area shapes from a stream, copies them and looks after their references to curves.
 * Load checks the version, hands over to the fixed or the tagged layout, fills out radii that
 * older versions stored short, and then requests the curves by the keys the readers left in
 * curveKeys. Vectors, float arrays and box trees are built in locals and moved into the shape once
 * whole. A refused load can still leave some fields replaced, so the shape is then fit to be
 * released, not used.
 */
#include "modifiers/readers/AreaShape.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/StreamReader.h"
#include "core/math/Curve.h"
#include "world/CurveLoad.h"

namespace snd {

namespace {

constexpr uint32_t kVectorBytes = 12, kBoxBytes = 40;

bool ReadBox(StreamReader& r, mth::Box& box) { return LOA_ReadBoundingBox(r, box) == kBoxBytes; }

// The byte count is worked in 64 bits so it cannot wrap, and is checked before anything is
// allocated. On failure out keeps its old values.
bool ReadFloats(StreamReader& r, std::vector<float>& out, uint32_t n) {
    if (uint64_t(n) * 4 > r.Remaining()) return false;
    std::vector<float> read(n);
    for (float& f : read)
        if (!r.ReadF32(f)) return false;
    out.swap(read);
    return true;
}

// Grows the radii to n, entry i taking entry i - step where none was stored.
void GrowRadii(std::vector<float>& radii, size_t n, size_t step) {
    if (radii.size() >= n) return;
    const size_t had = radii.size();
    radii.resize(n, 0.0f);
    // Starting at step or later keeps i - step from going below zero; an array that was empty ends
    // up as zeros.
    for (size_t i = std::max(had, step); i < n; ++i) radii[i] = radii[i - step];
}

}  // namespace

bool BoxTreeNode::Read(StreamReader& r, uint32_t depth) {
    // The root is depth 0, so levels 0 to 63 are read; the limit bounds the recursion on data that
    // nests deeper.
    if (depth >= MaxDepth || !ReadBox(r, mt_Box)) return false;
    uint16_t count = 0;
    if (!r.ReadU16(count) || uint64_t(count) * 2 > r.Remaining()) return false;
    indices.assign(count, 0);
    for (uint16_t& i : indices)
        if (!r.ReadU16(i)) return false;
    uint16_t childCount = 0;
    if (!r.ReadU16(childCount) || childCount > 2) return false;
    for (uint16_t c = 0; c < childCount; ++c) {
        auto child = std::unique_ptr<BoxTreeNode>(new (std::nothrow) BoxTreeNode);
        if (!child || !child->Read(r, depth + 1)) return false;
        children[c] = std::move(child);
    }
    return true;
}

std::unique_ptr<BoxTreeNode> BoxTreeNode::Clone() const {
    auto n = std::unique_ptr<BoxTreeNode>(new (std::nothrow) BoxTreeNode);
    if (!n) return nullptr;
    n->mt_Box = mt_Box;
    n->indices = indices;
    for (int c = 0; c < 2; ++c)
        if (children[c]) n->children[c] = children[c]->Clone();
    return n;
}

AreaShapeBase* SND_CreateAreaShape(uint32_t kind) {
    if (kind != AreaShape::Kind) return nullptr;
    return new (std::nothrow) AreaShape;
}

// Curves are held by counted use and must be given back here; the vectors and the tree free
// themselves.
AreaShape::~AreaShape() { DropCurves(); }

void AreaShape::DropCurves() {
    for (mth::Curve*& c : curves) WOR_ReleaseCurve(c);
}

void AreaShape::Release() { delete this; }

// Clamps to 0..1: 1.5 gives 1, -0.2 gives 0, and NaN fails both tests and gives 0.
void AreaShape::SetAperture(float value) { aperture = value >= 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f); }

bool AreaShape::ReadVectors(StreamReader& r, uint32_t pairs) {
    if (pairs > MaxVectorPairs || uint64_t(pairs) * 2 * kVectorBytes > r.Remaining()) return false;
    std::vector<mth::Vector3> read(size_t(pairs) * 2);
    for (mth::Vector3& v : read)
        if (!r.ReadF32(v.x) || !r.ReadF32(v.y) || !r.ReadF32(v.z)) return false;
    // Count and vectors change together, keeping mat_Vect at two per pair: 3 pairs are 6 vectors,
    // 72 bytes.
    mu_VectCount = pairs;
    mat_Vect.swap(read);
    return true;
}

// Takes in just the key and lets go of the slot's former curve; Load requests the new one later.
// The slot is not checked here, so callers must keep it below CurveSlots.
bool AreaShape::ReadCurve(StreamReader& r, uint32_t slot) {
    uint32_t key = 0;
    if (!r.ReadU32(key)) return false;
    WOR_ReleaseCurve(curves[slot]);
    curveKeys[slot] = key;
    return true;
}

uint32_t AreaShape::Load(void* context, StreamReader& r) {
    (void)context;
    uint32_t version = 0;
    if (!r.ReadU32(version) || version > MaxVersion) return 0;
    const bool read = version < 6 ? ReadFixed(r, version) : ReadTagged(r);
    if (!read) return 0;
    // Waits for the whole record, as the transition type that decides the padding may follow the
    // radii in the tagged layout.
    Complete(version);
    // Only a whole shape asks for its curves.
    for (uint32_t i = 0; i < CurveSlots; ++i) WOR_RequestCurve(curveKeys[i], &curves[i]);
    return 1;
}

// Blocks come in any order until tag 255; a missing one leaves its field as it was, and data that
// ends before 255 is refused.
bool AreaShape::ReadTagged(StreamReader& r) {
    for (;;) {
        uint8_t tag = 0;
        if (!r.ReadU8(tag)) return false;
        switch (tag) {
        case 255: return true;
        case 1: {
            auto node = std::unique_ptr<BoxTreeNode>(new (std::nothrow) BoxTreeNode);
            if (!node || !node->Read(r)) return false;
            boxTree = std::move(node);
            break;
        }
        case 2: {
            uint32_t pairs = 0;
            if (!r.ReadU32(pairs) || !ReadVectors(r, pairs)) return false;
            break;
        }
        case 3:
            if (!r.ReadU32(mu_TransitionType)) return false;
            break;
        case 4:
        case 5: {
            uint8_t n = 0;
            if (!r.ReadU8(n) || !ReadFloats(r, tag == 4 ? maf_Radius : secondaryRadii, n)) return false;
            break;
        }
        case 6: {
            uint8_t n = 0;
            if (!r.ReadU8(n) || n > CurveSlots) return false;
            for (uint32_t i = 0; i < n; ++i)
                if (!ReadCurve(r, i)) return false;
            break;
        }
        case 7:
            if (!ReadBox(r, mt_BV)) return false;
            break;
        case 8:
            if (!r.ReadU32(mu_TransitionFlag)) return false;
            break;
        default: break;  // a tag of no payload this build knows
        }
    }
}

bool AreaShape::ReadFixed(StreamReader& r, uint32_t version) {
    mu_TransitionFlag = 0;
    uint32_t pairs = 1;
    if (version >= 1 && !r.ReadU32(pairs)) return false;
    if (!ReadVectors(r, pairs)) return false;
    if (version <= 1) return true;
    if (!r.ReadU32(mu_TransitionType)) return false;
    uint32_t ignored = 0;
    switch (mu_TransitionType) {
    // Type 1 becomes type 0 with two pairs; its two words are read just to move the stream on.
    case 1:
        mu_VectCount = 2;
        mat_Vect.resize(4);
        if (!r.ReadU32(ignored) || !r.ReadU32(ignored)) return false;
        mu_TransitionType = 0;
        break;
    // Both types store two keys and two arrays of four floats, but the second key goes to slot 1
    // for type 2 and to slot 2 for type 3.
    case 2:
    case 3:
        if (mu_TransitionType == 2) {
            mu_VectCount = 2;
            mat_Vect.resize(4);
        }
        if (!ReadCurve(r, 0) || !ReadCurve(r, mu_TransitionType == 2 ? 1 : 2) || !ReadFloats(r, maf_Radius, 4) ||
            !ReadFloats(r, secondaryRadii, 4))
            return false;
        break;
    case 4:
        if (!ReadCurve(r, 0) || !ReadCurve(r, 1) || !ReadFloats(r, maf_Radius, 2)) return false;
        break;
    case 5:
        if (!ReadCurve(r, 0) || !ReadFloats(r, maf_Radius, 1)) return false;
        break;
    default: break;
    }
    if (version >= 3 && !ReadBox(r, mt_BV)) return false;
    if (version >= 4) {
        for (;;) {
            uint8_t tag = 0;
            if (!r.ReadU8(tag)) return false;
            if (tag == 255) break;
            if (tag != 1) continue;
            auto node = std::unique_ptr<BoxTreeNode>(new (std::nothrow) BoxTreeNode);
            if (!node || !node->Read(r)) return false;
            boxTree = std::move(node);
        }
    }
    // These six words are not kept but must be read, since the caller goes on reading the same
    // stream behind the shape.
    if (version >= 5)
        for (int i = 0; i < 6; ++i)
            if (!r.ReadU32(ignored)) return false;
    return true;
}

// Outline radii {3, 5} become {3, 5, 3, 5}, and a cone's {2} becomes {2, 2}. Arrays already long
// enough stay as they are.
void AreaShape::Complete(uint32_t version) {
    // Older outlines stored two radii for four, older cones one for two.
    if (version < 7 && mu_TransitionType == 4) GrowRadii(maf_Radius, 4, 2);
    if (version < 8 && mu_TransitionType == 5) GrowRadii(maf_Radius, 2, 1);
}

void AreaShape::CopyFrom(const AreaShape& s) {
    // Copying onto itself would release each curve before taking it over again.
    if (&s == this) return;
    mu_TransitionType = s.mu_TransitionType;
    mu_TransitionFlag = s.mu_TransitionFlag;
    mu_VectCount = s.mu_VectCount;
    mat_Vect = s.mat_Vect;
    mat_Vect.resize(size_t(mu_VectCount) * 2);
    for (uint32_t i = 0; i < CurveSlots; ++i) {
        WOR_ReleaseCurve(curves[i]);
        curves[i] = s.curves[i];
        // Both shapes now point at the same curve, and each releases its own use.
        mth::MTH_CurveAddUse(curves[i]);
        curveKeys[i] = s.curveKeys[i];
    }
    // Four floats each, from what the source holds: a shorter array is
    // padded, never read past.
    for (auto [to, from] : {std::pair{&maf_Radius, &s.maf_Radius}, std::pair{&secondaryRadii, &s.secondaryRadii}}) {
        if (from->empty()) {
            to->clear();
            continue;
        }
        *to = *from;
        if (to->size() < 4) to->resize(4, 0.0f);
    }
    mt_BV = s.mt_BV;
    boxTree = s.boxTree ? s.boxTree->Clone() : nullptr;
}

// The copy has the aperture of a new shape, 1, since CopyFrom leaves it out. Null when no shape
// could be allocated.
AreaShapeBase* AreaShape::Clone() const {
    auto* c = static_cast<AreaShape*>(SND_CreateAreaShape(kind));
    if (c) c->CopyFrom(*this);
    return c;
}

}  // namespace snd
