#include "testing/ScriptKeySample.h"

#include <string>

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

// The object library's placement of the script's own object.
constexpr uint32_t kPositionGet = (6300u << 16) | 0xFFFFu, kPositionSet = (6304u << 16) | 0xFFFFu;

}  // namespace

std::vector<ScriptPart> KeyScript(uint32_t componentKey, uint32_t first, int32_t key) {
    const Layout vars = NamedInts({"frames", "presses"});
    Code c;
    c.Label("frame");
    c.GlobalVar(0, 4).Op(kw::IntIncAffect);
    c.Int(key).Raw(kKeyJustPressed).Jump(kw::JumpFalseSp, "wait");
    c.GlobalVar(4, 4).Op(kw::IntIncAffect);
    // Each trace takes its channel first.
    c.Int(0).Text("key " + std::to_string(key) + " pressed, frame ").Op(kTraceString);
    c.Int(0).GlobalVar(0, 4).Op(kTraceInt).Int(0).Op(kTraceEOL);
    // The press moves the object; where it stands is read back from the object.
    c.Vec(kSampleMove, 0, 0).Raw(kPositionSet);
    c.Int(0).Text("object moved to ").Op(kTraceString);
    c.Int(0).Raw(kPositionGet).Op(kTraceVector).Int(0).Op(kTraceEOL);
    c.Label("wait").Float(0).Op(kw::Wait).Jump(kw::Jump, "frame");
    return MainScript(componentKey, first, "keys", vars, c);
}

}  // namespace qeltest::script
