#include "testing/ScriptMaterialsSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kVisualType = 3;
constexpr uint32_t Fn(uint32_t index) { return (index << 16) | kVisualType; }
constexpr uint32_t kMaterialGet = Fn(13), kMaterialSet = Fn(22), kCreateGlobal = Fn(170),
                   kCreateInstance = Fn(171), kSetFloat4 = Fn(176), kGetInt = Fn(178), kPaintAddItem = Fn(201),
                   kAddHole = Fn(601);
constexpr int32_t kHoleCount = 0xB0020, kHoleKind1 = 0xB0104;
constexpr int32_t kColour = 0x10001, kLayerCount = 0x10000002;
constexpr uint32_t FirstOfType(uint32_t type) { return (type << 17) | 1u; }

// Global words: the animated entry, the copy, the copy asked again, the
// list, the rounds, whether the work is done.
constexpr uint32_t kGlobal = 0, kCopy = 4, kAgain = 8, kList = 12, kRound = 16, kDone = 20, kHeld = 24, kHole = 28;

void BoxVisual(Code& c, uint32_t objectKey) {
    c.Op1(vt::ObjectRef, objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kVisualType)).Op(kw::UltraMdf);
}

// Colour (blue, green, red) on every layer.
void Recolour(Code& c, uint32_t var, float b, float g, float r) {
    c.GlobalVar(var, 4).Int(-1).Int(kColour).Float(b).Float(g).Float(r).Float(1.0f).Raw(kSetFloat4);
}

void Log(Code& c, const char* text) { c.Int(0).Text(text).Op(kTraceString).Int(0).Op(kTraceEOL); }

}  // namespace

std::vector<ScriptPart> MaterialsScript(uint32_t componentKey, uint32_t first, const MaterialsWatch& w) {
    Code c;
    // PAINT_AddItem ends the run; the next one starts here again.
    c.GlobalVar(kDone, 4).Int(0).Op(kw::IntEqual).Jump(kw::JumpFalseSp, "paint");
    c.GlobalVar(kGlobal, 4).Int(int32_t(w.listAKey)).Int(0).Raw(kCreateGlobal).Op(kw::Affect4);
    Recolour(c, kGlobal, 0.0f, 1.0f, 0.0f);
    c.GlobalVar(kCopy, 4);
    BoxVisual(c, w.boxKeys[2]);
    c.Int(0).Raw(kCreateInstance).Op(kw::Affect4);
    Recolour(c, kCopy, 0.0f, 0.0f, 1.0f);
    c.Int(0).Text("mat layers ").Op(kTraceString);
    c.Int(0).GlobalVar(kCopy, 4).Int(0).Int(kLayerCount).Raw(kGetInt).Op(kTraceInt).Int(0).Op(kTraceEOL);
    // A few frames: the renderer binds the copy with the list it runs.
    c.Label("bind");
    c.Float(0).Op(kw::Wait);
    c.GlobalVar(kRound, 4).Op(kw::IntIncAffect);
    c.GlobalVar(kRound, 4).Int(4).Op(kw::IntGreat).Jump(kw::JumpFalseSp, "bind");
    c.GlobalVar(kAgain, 4);
    BoxVisual(c, w.boxKeys[2]);
    c.Int(0).Raw(kCreateInstance).Op(kw::Affect4);
    c.Int(0).Text("mat same copy ").Op(kTraceString);
    c.Int(0).GlobalVar(kCopy, 4).GlobalVar(kAgain, 4).Op(kw::IntEqual).Op(kTraceInt).Int(0).Op(kTraceEOL);
    // A hole on tile 5 of the holed list's layer, read back once the list ran.
    c.GlobalVar(kHole, 4).Int(int32_t(w.holeListKey)).Int(0).Raw(kCreateGlobal).Op(kw::Affect4);
    c.GlobalVar(kRound, 4).GlobalVar(kHole, 4).Int(0).Int(0).Vec(0, 0, -1).Vec(0, 0, 1).Float(0.5f).Int(5);
    c.Int(kHoleKind1).Int(int32_t(0xFF0000FFu)).Raw(kAddHole).Op(kw::Affect4);
    c.GlobalVar(kRound, 4).Int(0).Op(kw::Affect4);
    c.Label("hold");
    c.Float(0.25f).Op(kw::Wait);
    c.GlobalVar(kRound, 4).Op(kw::IntIncAffect);
    c.GlobalVar(kRound, 4).Int(w.holdRounds).Op(kw::IntGreat).Jump(kw::JumpFalseSp, "hold");
    c.Int(0).Text("mat holes ").Op(kTraceString);
    c.Int(0).GlobalVar(kHole, 4).Int(0).Int(kHoleCount).Raw(kGetInt).Op(kTraceInt).Int(0).Op(kTraceEOL);
    HoldForKey(c, w.releaseKey, kHeld, w.holdFrames, "swap");
    c.Label("swap");
    Log(c, "mat before swap");
    c.GlobalVar(kList, 4);
    BoxVisual(c, w.boxKeys[0]);
    c.Raw(kMaterialGet).Op(kw::Affect4);
    // The argument first: after the target prefix a variable is the target's.
    c.GlobalVar(kList, 4);
    BoxVisual(c, w.boxKeys[4]);
    c.Raw(kMaterialSet);
    Log(c, "mat swapped");
    c.GlobalVar(kDone, 4).Int(1).Op(kw::Affect4);
    c.Label("paint");
    c.Float(0.25f).Op(kw::Wait);
    Log(c, "mat paint");
    c.Raw(kPaintAddItem);
    Log(c, "mat past paint");
    c.Jump(kw::Jump, "paint");
    return MainScript(componentKey, first, "materials",
                      NamedInts({"global", "copy", "again", "list", "round", "done", "held", "hole"}), c);
}

}  // namespace qeltest::script
