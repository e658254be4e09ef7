/*
 * Assembles a script that logs a rectangle in a counted loop, makes one pass of changes to three
 * objects, then logs the rectangle without end. Small helpers push the parts that recur, such as
 * the visual prefix and the modifier lookup. The variable gom holds first the morph modifier, then
 * the lattice modifier, then the ray cast's answer, so the blocks that use it can't be
 * interleaved.
 */
#include "testing/ScriptVisualSwapSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kVisType = 3;
// Function index above, visual type below: Vis(14) is 0xE0003.
constexpr uint32_t Vis(uint32_t index) { return (index << 16) | kVisType; }
constexpr uint32_t kGomIdGet = Vis(14), kRect = Vis(25), kMorphFactorGet = Vis(36), kMorphTargetSet = Vis(37),
                   kMorphTargetCount = Vis(38), kLatticeSize = Vis(250), kPointGet = Vis(251), kPointSet = Vis(252),
                   kMaskFromName = Vis(406);
constexpr uint32_t kCastObject = EngineFunction(1701), kRayPosGet = EngineFunction(1702),
                   kRayElementGet = EngineFunction(1704);
constexpr int32_t kMorphType = 3, kLatticeType = 6;
constexpr uint32_t FirstOfType(uint32_t type) { return (type << 17) | 1u; }

// Variables: the modifier word, the round, the frames held, the
// rectangle's corners, a point.
constexpr uint32_t kGom = 0, kRound = 4, kHeld = 8, kLo = 12, kHi = 24, kPoint = 36;

// Three ints at 0, 4 and 8, then three 12-byte vectors at 12, 24 and 36. The script code addresses
// variables by the constants above, so the names, their order and those constants must change
// together.
Layout Vars() {
    Layout l = NamedInts({"gom", "round", "held"});
    for (auto [name, offset] : {std::pair{"lo", kLo}, std::pair{"hi", kHi}, std::pair{"point", kPoint}}) {
        Var v;
        v.name = name;
        v.type = vt::Vector;
        v.offset = offset;
        v.size = 12;
        l.vars.push_back(v);
    }
    l.byteSize = kPoint + 12;
    // Sized again because NamedInts covered just the ints: 48 bytes make 12 words.
    l.init = std::vector<uint32_t>(l.byteSize / 4, 0);
    return l;
}

void Visual(Code& c, uint32_t objectKey) {
    c.Op1(vt::ObjectRef, objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kVisType)).Op(kw::UltraMdf);
}
void Say(Code& c, const char* text) { c.Int(0).Text(text).Op(kTraceString); }

void LogRect(Code& c, uint32_t objectKey) {
    Say(c, "vis rect ");
    // Channel, viewport, then both corners as variables for the call to fill, which is why they
    // are logged after it.
    c.Int(0).Int(0).GlobalVar(kLo, 12).GlobalVar(kHi, 12);
    Visual(c, objectKey);
    c.Raw(kRect).Op(kTraceInt);
    Say(c, " ");
    c.Int(0).GlobalVar(kLo, 12).Op(kTraceVector);
    Say(c, " ");
    c.Int(0).GlobalVar(kHi, 12).Op(kTraceVector);
    c.Int(0).Op(kTraceEOL);
}

// gom = the object's first geometry modifier of the type.
void TakeGom(Code& c, uint32_t objectKey, int32_t type) {
    c.GlobalVar(kGom, 4).Int(type).Int(0);
    Visual(c, objectKey);
    c.Raw(kGomIdGet).Op(kw::Affect4);
}

}  // namespace

std::vector<ScriptPart> VisualSwapScript(uint32_t componentKey, uint32_t first, const VisualSwapWatch& w) {
    Code c;
    c.Label("waiting");
    c.Float(0.25f).Op(kw::Wait);
    LogRect(c, w.rectObjectKey);
    c.GlobalVar(kRound, 4).Op(kw::IntIncAffect);
    // The counter has to exceed waitRounds, so 12 gives 13 rectangle lines before the hold.
    c.GlobalVar(kRound, 4).Int(w.waitRounds).Op(kw::IntGreat).Jump(kw::JumpFalseSp, "waiting");
    HoldForKey(c, w.releaseKey, kHeld, w.holdFrames, "change");
    c.Label("change");

    Say(c, "vis mask ");
    c.Int(0).Text(w.elementName);
    Visual(c, w.rectObjectKey);
    c.Raw(kMaskFromName).Op(kTraceInt);
    Say(c, " ");
    c.Int(0).Text("no such element");
    Visual(c, w.rectObjectKey);
    c.Raw(kMaskFromName).Op(kTraceInt);
    c.Int(0).Op(kTraceEOL);

    TakeGom(c, w.morphObjectKey, kMorphType);
    // Channel 0, target 0, full weight, on the modifier just taken.
    c.GlobalVar(kGom, 4).Int(0).Int(0).Float(1.0f);
    Visual(c, w.morphObjectKey);
    c.Raw(kMorphTargetSet);
    Say(c, "vis morph ");
    c.Int(0).GlobalVar(kGom, 4);
    Visual(c, w.morphObjectKey);
    c.Raw(kMorphTargetCount).Op(kTraceInt);
    Say(c, " ");
    c.Int(0).GlobalVar(kGom, 4);
    Visual(c, w.morphObjectKey);
    c.Raw(kMorphFactorGet).Op(kTraceFloat);
    c.Int(0).Op(kTraceEOL);

    // Overwrites the morph modifier in gom, so the morph lines have to be finished by here.
    TakeGom(c, w.latticeObjectKey, kLatticeType);
    // With the third index held at 1, i and j reach (0,0,1), (0,1,1), (1,0,1) and (1,1,1), the
    // four upper points.
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 2; ++j) {
            c.GlobalVar(kPoint, 12).GlobalVar(kGom, 4).Int(i).Int(j).Int(1);
            Visual(c, w.latticeObjectKey);
            c.Raw(kPointGet).Op(kw::VecAffect);
            // The new place is the point just read plus (0, 0, raise), so x and y stay as they
            // were. The sum is an argument and is made before the visual prefix.
            c.GlobalVar(kGom, 4).Int(i).Int(j).Int(1).GlobalVar(kPoint, 12).Vec(0, 0, w.raise).Op(kw::VecPlus);
            Visual(c, w.latticeObjectKey);
            c.Raw(kPointSet);
        }
    Say(c, "vis lattice");
    for (int32_t axis = 0; axis < 3; ++axis) {
        Say(c, " ");
        c.Int(0).GlobalVar(kGom, 4).Int(axis);
        Visual(c, w.latticeObjectKey);
        c.Raw(kLatticeSize).Op(kTraceInt);
    }
    Say(c, " ");
    // Asks the lattice again instead of logging the point variable, so the line shows what the set
    // calls did.
    c.Int(0).GlobalVar(kGom, 4).Int(1).Int(1).Int(1);
    Visual(c, w.latticeObjectKey);
    c.Raw(kPointGet).Op(kTraceVector);
    c.Int(0).Op(kTraceEOL);
    // A ray straight down onto the first box: its visual answers.
    c.GlobalVar(kGom, 4).Vec(w.rayFrom[0], w.rayFrom[1], w.rayFrom[2]).Vec(0, 0, -2 * w.rayFrom[2]).Int(0);
    // With rayFrom at z = 5 the ray's vector is (0, 0, -10); it points down only while that z is
    // positive.
    c.Op1(vt::ObjectRef, w.rectObjectKey).Op(kw::UltraObj).Raw(kCastObject).Op(kw::Affect4);
    Say(c, "vis ray ");
    // Both getters take no argument and tell of the cast just made, so they have to follow it.
    c.Int(0).Raw(kRayElementGet).Op(kTraceInt);
    Say(c, " ");
    c.Int(0).Raw(kRayPosGet).Op(kTraceVector);
    c.Int(0).Op(kTraceEOL);
    Say(c, "vis raised");
    c.Int(0).Op(kTraceEOL);

    c.Label("shown");
    c.Float(0.25f).Op(kw::Wait);
    LogRect(c, w.rectObjectKey);
    c.Jump(kw::Jump, "shown");
    return MainScript(componentKey, first, "visswap", Vars(), c);
}

}  // namespace qeltest::script
