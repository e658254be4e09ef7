#pragma once
// Stored modifier records read through a kind's prototype, and the
// modifiers held until their Destroy.

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/PointLanes.h"
#include "testing/BigFileBuilder.h"

namespace modkit {

struct ModifierDeleter {
    void operator()(Z3D_GeometryModifier* m) const { m->Destroy(); }
};
template <typename T>
using Held = std::unique_ptr<T, ModifierDeleter>;

// The kind's record in bytes; consumed tells how far the read went.
template <typename T>
Held<T> LoadRecord(const qeltest::Bytes& bytes, bool big, uint32_t* consumed = nullptr) {
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, big);
    Held<T> m(static_cast<T*>(T().Load(reader, nullptr)));
    if (consumed) *consumed = reader.GetPosition();
    return m;
}

// A modifier a test builds by hand: no record, no copies, no kind; the
// test overrides what it looks at.
class HandModifier : public Z3D_GeometryModifier {
public:
    Z3D_GeometryModifier* Load(StreamReader&, void*) override { return nullptr; }
    Z3D_GeometryModifier* Create(Z3D_geometric*) override { return nullptr; }
    Z3D_GeometryModifier* Clone() override { return nullptr; }
    uint32_t GetType() const override { return 0; }
    void ResetObject(Z3D_Visual*) override {}
    void Destroy() override { delete this; }
};

// Runs check once with the plain vector loops and once with their AVX2
// form (where the processor has it), then gives the choice back.
template <typename Check>
void EachVectorForm(Check&& check) {
    for (int form : {0, 1}) {
        z3d_lanes::ForceAvx2(form);
        if (form == 1 && !z3d_lanes::UseAvx2()) break;
        SCOPED_TRACE(form ? "AVX2 loops" : "plain loops");
        check();
    }
    z3d_lanes::ForceAvx2(-1);
}

}  // namespace modkit
