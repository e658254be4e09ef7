#include "testing/ScriptPathSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kNetType = 5;
constexpr uint32_t kNodeByBoxPos = (107u << 16) | kNetType;

}  // namespace

std::vector<ScriptPart> PathScript(uint32_t componentKey, uint32_t first, const PathWatch& w) {
    Code c;
    c.Label("log");
    c.Float(0.25f).Op(kw::Wait);
    c.Int(0).Text("path node ").Op(kTraceString);
    // The argument first: after the target prefix it would be the network's.
    c.Int(0).Vec(w.probe[0], w.probe[1], w.probe[2]);
    c.Op1(vt::ComponentRef, w.networkKey).Op(kw::UltraMdf);
    c.Raw(kNodeByBoxPos).Op(kTraceInt);
    c.Int(0).Op(kTraceEOL);
    c.Jump(kw::Jump, "log");
    return MainScript(componentKey, first, "path", NamedInts({"round"}), c);
}

}  // namespace qeltest::script
