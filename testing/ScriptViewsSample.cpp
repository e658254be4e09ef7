/*
 * Assembles a script of two log loops with a move between them: the first loop is counted, the
 * second has no exit. Both log through the same helper, which aims each query at a bounding volume
 * by an object and a component prefix. HoldForKey stands between the loops and goes on at the
 * label placed right after it.
 */
#include "testing/ScriptViewsSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kPosSet = EngineFunction(6304);
constexpr uint32_t kViewFlagsSet = 7305;  // a core function, called by its keyword
constexpr int32_t kSectorTraversal = 0x2;  // a view flag
constexpr uint32_t kBvType = 53;
constexpr uint32_t kIsVisible = (11u << 16) | kBvType, kRatioInViewport = (20u << 16) | kBvType;
constexpr uint32_t FirstOfType(uint32_t type) { return (type << 17) | 1u; }

// Variables: the round, the frames held.
constexpr uint32_t kRound = 0, kHeld = 4;

void Volume(Code& c, uint32_t objectKey) {
    c.Op1(vt::ObjectRef, objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kBvType)).Op(kw::UltraMdf);
}

void Log(Code& c, const char* text, const ViewsWatch& w) {
    c.Int(0).Text(text).Op(kTraceString);
    // The channel goes first, so that it lies under the answer when kTraceInt takes both.
    c.Int(0);
    Volume(c, w.hiddenObjectKey);
    c.Raw(kIsVisible).Op(kTraceInt);
    c.Int(0).Text(" ").Op(kTraceString);
    c.Int(0);
    Volume(c, w.shownObjectKey);
    c.Raw(kIsVisible).Op(kTraceInt);
    c.Int(0).Text(" ").Op(kTraceString);
    // The argument first: after the target prefix it would be the volume's.
    c.Int(0).Int(0);
    Volume(c, w.shownObjectKey);
    c.Raw(kRatioInViewport).Op(kTraceInt);
    c.Int(0).Op(kTraceEOL);
}

}  // namespace

std::vector<ScriptPart> ViewsScript(uint32_t componentKey, uint32_t first, const ViewsWatch& w) {
    Code c;
    // Viewport 0 culls through the sectors around its eye.
    c.Int(0).Int(kSectorTraversal).Int(0).Op(kViewFlagsSet);
    c.Label("hidden");
    c.Float(0.25f).Op(kw::Wait);
    Log(c, "views hidden ", w);
    c.GlobalVar(kRound, 4).Op(kw::IntIncAffect);
    // The counter is raised before the test and has to exceed hiddenRounds, so 16 gives 17 logged
    // lines.
    c.GlobalVar(kRound, 4).Int(w.hiddenRounds).Op(kw::IntGreat).Jump(kw::JumpFalseSp, "hidden");
    HoldForKey(c, w.releaseKey, kHeld, w.holdFrames, "move");
    c.Label("move");
    // The argument again precedes the prefix. There is no component prefix here, as kPosSet is an
    // engine-wide function that works on the object.
    c.Vec(w.movedTo[0], w.movedTo[1], w.movedTo[2]).Op1(vt::ObjectRef, w.hiddenObjectKey).Op(kw::UltraObj);
    c.Raw(kPosSet);
    c.Int(0).Text("views moved").Op(kTraceString).Int(0).Op(kTraceEOL);
    c.Label("shown");
    c.Float(0.25f).Op(kw::Wait);
    Log(c, "views shown ", w);
    c.Jump(kw::Jump, "shown");
    return MainScript(componentKey, first, "views", NamedInts({"round", "held"}), c);
}

}  // namespace qeltest::script
