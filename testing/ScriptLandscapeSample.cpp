/*
 * Builds a script that sets the landscape flags once, then loops: count the frame, add the ring's
 * circle, wait, jump back. MainScript wraps the code into its parts.
 */
#include "testing/ScriptLandscapeSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

// The grid manager's library: engine type 55, functions by index.
constexpr uint32_t GridManagerFunction(uint32_t index) { return (index << 16) | 55u; }
// The function index sits above the engine type: kSetFlags is 0x00020037.
constexpr uint32_t kSetFlags = GridManagerFunction(2), kSetExtendedFlags = GridManagerFunction(4),
                   kAddCircle = GridManagerFunction(6);

}  // namespace

std::vector<ScriptPart> LandscapeScript(uint32_t componentKey, uint32_t first, const LandscapeRing& ring) {
    const Layout vars = NamedInts({"frames"});
    Code c;
    // Both flag calls stand before the "frame" label, so the jump back does not repeat them.
    c.Int(int32_t(kLandscapeFlags)).Int(int32_t(kLandscapeFlags)).Raw(kSetFlags);
    c.Int(int32_t(kLandscapeExtendedFlags)).Int(int32_t(kLandscapeExtendedFlags)).Raw(kSetExtendedFlags);
    c.Label("frame");
    c.GlobalVar(0, 4).Op(kw::IntIncAffect);
    c.Float(ring.x).Float(ring.y).Float(ring.inner).Float(ring.outer).Int(int32_t(ring.colour)).Raw(kAddCircle);
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "frame");
    return MainScript(componentKey, first, "landscape", vars, c);
}

}  // namespace qeltest::script
