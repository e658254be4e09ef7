#pragma once
// The shapes of the sound areas' targets: vector pairs, up to eight
// curves, two radius arrays, a box and, for outlines of many points, a tree
// of boxes over them. Read from a tagged layout (data versions 6-8) or a
// fixed one (0-5); how the runtime tests a listener against them is the
// sound areas' own.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Box.h"
#include "core/math/Vector3.h"

class StreamReader;
namespace mth {
struct Curve;
}

namespace snd {

struct BoxTreeNode {
    static constexpr uint32_t MaxDepth = 64;
    mth::Box mt_Box;
    std::unique_ptr<BoxTreeNode> children[2];
    // The points of the outline whose edges lie in this node (none: empty).
    std::vector<uint16_t> indices;

    // The box, the index list, then at most two children, each read the same
    // way; false on a short read, a list longer than the data, more than two
    // children or a tree deeper than MaxDepth.
    bool Read(StreamReader& reader, uint32_t depth = 0);
    std::unique_ptr<BoxTreeNode> Clone() const;
};

class AreaShapeBase {
public:
    explicit AreaShapeBase(uint32_t k) : kind(k) {}
    virtual ~AreaShapeBase() = default;
    AreaShapeBase(const AreaShapeBase&) = delete;
    AreaShapeBase& operator=(const AreaShapeBase&) = delete;
    // Gives back what the shape holds, then deletes it.
    virtual void Release() = 0;
    // 1 when the shape was read, 0 when its data is refused.
    virtual uint32_t Load(void* context, StreamReader& reader) = 0;
    virtual AreaShapeBase* Clone() const = 0;
    uint32_t kind;
};

class AreaShape final : public AreaShapeBase {
public:
    static constexpr uint32_t Kind = 2, CurveSlots = 8, MaxVersion = 8;
    static constexpr uint32_t MaxVectorPairs = 65536;

    AreaShape() : AreaShapeBase(Kind) {}
    ~AreaShape() override;
    void Release() override;
    uint32_t Load(void* context, StreamReader& reader) override;
    AreaShapeBase* Clone() const override;
    // Everything but the aperture; the float arrays keep the source's own
    // values, padded with zeros to four.
    void CopyFrom(const AreaShape& source);
    void SetAperture(float value);

    uint32_t mu_TransitionType = 0;
    uint32_t mu_TransitionFlag = 0;
    uint32_t mu_VectCount = 0;
    std::vector<mth::Vector3> mat_Vect;  // 2 x mu_VectCount
    // Curve keys as stored (-1 none); a shape read whole asks the loader
    // for their curves, which arrive in the slots.
    uint32_t curveKeys[CurveSlots] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    mth::Curve* curves[CurveSlots] = {};
    std::vector<float> maf_Radius;
    std::vector<float> secondaryRadii;
    mth::Box mt_BV{{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}};
    std::unique_ptr<BoxTreeNode> boxTree;
    float aperture = 1.0f;

private:
    bool ReadTagged(StreamReader& reader);
    bool ReadFixed(StreamReader& reader, uint32_t version);
    bool ReadVectors(StreamReader& reader, uint32_t pairs);
    bool ReadCurve(StreamReader& reader, uint32_t slot);
    void Complete(uint32_t version);
    void DropCurves();
};

// A shape of the stored kind: 2 gives an AreaShape, any other none.
AreaShapeBase* SND_CreateAreaShape(uint32_t kind);

}  // namespace snd
