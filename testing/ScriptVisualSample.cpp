#include "testing/ScriptVisualSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kVisualType = 3;
constexpr uint32_t kColorSet = (41u << 16) | kVisualType, kColorGet = (42u << 16) | kVisualType;
// The first component of a type on the current object, as an encoded reference.
constexpr uint32_t FirstOfType(uint32_t type) { return (type << 17) | 1u; }

void CubeVisual(Code& c, const VisualRecolour& r) {
    c.Op1(vt::ObjectRef, r.cubeObjectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kVisualType)).Op(kw::UltraMdf);
}

void LogColour(Code& c, const VisualRecolour& r, const char* text) {
    c.Int(0).Text(text).Op(kTraceString).Int(0);
    CubeVisual(c, r);
    c.Raw(kColorGet).Op(kTraceInt).Int(0).Op(kTraceEOL);
}

}  // namespace

std::vector<ScriptPart> VisualScript(uint32_t componentKey, uint32_t first, const VisualRecolour& r) {
    Code c;
    c.Float(r.delay).Op(kw::Wait);
    LogColour(c, r, "vis colour before ");
    CubeVisual(c, r);
    c.Int(int32_t(r.colour)).Raw(kColorSet);
    // The renderer applies the queued command at the frame's end.
    c.Float(0).Op(kw::Wait);
    LogColour(c, r, "vis colour after ");
    c.Label("idle");
    c.Float(1.0f).Op(kw::Wait).Jump(kw::Jump, "idle");
    Layout vars;
    vars.byteSize = 4;
    vars.init = std::vector<uint32_t>(1, 0);
    return MainScript(componentKey, first, "visual", vars, c);
}

}  // namespace qeltest::script
