/*
 * Assembles the physics demo's script, which moves through four stages: hold, release, watch and
 * idle. The variable pos links them: PositionOf fills it, and both the zone test and Log read it,
 * so it has to be refreshed before either. Calls on other objects push an object and a component
 * reference as target prefix first.
 */
#include "testing/ScriptPhysicsSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kPosGet = EngineFunction(6300);
constexpr uint32_t kControlRenderSet = EngineFunction(0x3A9B);
constexpr uint32_t kOverlapBvPos = (80u << 16) | 19u;
constexpr uint32_t kDynFlagsSet = (5u << 16) | 21u, kDynSpeedSet = (30u << 16) | 21u;
constexpr uint32_t kNoForces = 0x1;
// The first component of a type on the current object, as an encoded reference.
constexpr uint32_t FirstOfType(uint32_t type) { return (type << 17) | 1u; }

constexpr uint32_t kHit = 0, kPos = 4, kHeld = 16, kSize = 20;

// Written out by hand because NamedInts makes only four-byte entries and pos needs 12, at bytes 4
// to 15 between hit and held.
Layout Variables() {
    Layout l;
    Var hit;
    hit.name = "hit";
    hit.type = vt::Int;
    hit.offset = kHit;
    hit.size = 4;
    l.vars.push_back(hit);
    Var pos;
    pos.name = "pos";
    pos.type = vt::Vector;
    pos.offset = kPos;
    pos.size = 12;
    l.vars.push_back(pos);
    Var held;
    held.name = "held";
    held.type = vt::Int;
    held.offset = kHeld;
    held.size = 4;
    l.vars.push_back(held);
    l.byteSize = kSize;
    l.init = std::vector<uint32_t>(kSize / 4, 0);
    return l;
}

// Prints whatever pos holds at that moment; it does not fetch a position itself.
void Log(Code& c, const char* text) {
    c.Int(0).Text(text).Op(kTraceString).Int(0).GlobalVar(kPos, 12).Op(kTraceVector).Int(0).Op(kTraceEOL);
}

void MarkerShown(Code& c, const PhysicsWatch& w, int32_t on) {
    c.Op1(vt::ObjectRef, w.markerObjectKey).Op(kw::UltraObj);
    c.Op1(vt::ComponentRef, FirstOfType(3)).Op(kw::UltraMdf).Int(on).Raw(kControlRenderSet);
}

// DYN_FlagsSet(set, clear) on the cube's dynamics.
void CubeFlags(Code& c, const PhysicsWatch& w, uint32_t set, uint32_t clear) {
    c.Op1(vt::ObjectRef, w.cubeObjectKey).Op(kw::UltraObj);
    c.Op1(vt::ComponentRef, FirstOfType(21)).Op(kw::UltraMdf).Int(int32_t(set)).Int(int32_t(clear)).Raw(kDynFlagsSet);
}

// pos is pushed before the target prefix, since a variable named after it would be looked up on
// the other object.
void PositionOf(Code& c, uint32_t objectKey) {
    c.GlobalVar(kPos, 12).Op1(vt::ObjectRef, objectKey).Op(kw::UltraObj).Raw(kPosGet).Op(kw::VecAffect);
}
void CubePosition(Code& c, const PhysicsWatch& w) { PositionOf(c, w.cubeObjectKey); }

}  // namespace

std::vector<ScriptPart> PhysicsScript(uint32_t componentKey, uint32_t first, const PhysicsWatch& w) {
    Code c;
    // Held in the air (no forces, no speed) until the first capture had its time.
    CubeFlags(c, w, kNoForces, 0);
    // Switching the forces off does not stop a cube that already moves, so its speed is set to
    // zero as well.
    c.Op1(vt::ObjectRef, w.cubeObjectKey).Op(kw::UltraObj);
    c.Op1(vt::ComponentRef, FirstOfType(21)).Op(kw::UltraMdf).Vec(0, 0, 0).Raw(kDynSpeedSet);
    c.Float(0).Op(kw::Wait);
    MarkerShown(c, w, 0);
    CubePosition(c, w);
    Log(c, "phys start ");
    // Held until the key goes down (a run's capture is taken by then), or for at most holdFrames frames.
    c.Label("hold");
    c.Float(0).Op(kw::Wait);
    // The key and the frame count lead to the same label, so the rest of the script does not
    // depend on which one ended the hold.
    c.Int(w.releaseKey).Raw(kKeyJustPressed).Jump(kw::JumpTrueSp, "release");
    c.GlobalVar(kHeld, 4).Op(kw::IntIncAffect);
    c.GlobalVar(kHeld, 4).Int(w.holdFrames).Op(kw::IntGreat).Jump(kw::JumpTrueSp, "release");
    c.Jump(kw::Jump, "hold");
    c.Label("release");
    // Clears the flag set at the start, so forces act on the cube again from here.
    CubeFlags(c, w, 0, kNoForces);
    CubePosition(c, w);
    Log(c, "phys release ");
    c.Label("watch");
    // Read again on each pass, so the zone is tested against the current place; on entry pos still
    // holds the very point that was tested.
    CubePosition(c, w);
    // The arguments first: after the target prefix a variable would be the zone's.
    c.GlobalVar(kHit, 4).GlobalVar(kPos, 12);
    c.Op1(vt::ObjectRef, w.zoneObjectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(19)).Op(kw::UltraMdf);
    c.Raw(kOverlapBvPos).Op(kw::Affect4);
    c.GlobalVar(kHit, 4).Int(0).Op(kw::IntDifferent).Jump(kw::JumpTrueSp, "entered");
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "watch");
    c.Label("entered");
    Log(c, "phys zone entered ");
    MarkerShown(c, w, 1);
    c.Label("idle");
    c.Float(0.5f).Op(kw::Wait);
    CubePosition(c, w);
    Log(c, "phys cube ");
    // Decided while the script is assembled: with a key of 0 the rope lines are not emitted at
    // all.
    if (w.ropeEndObjectKey != 0) {
        // Overwrites the cube's place in pos, which is harmless because the loop fetches it again
        // before the next cube line.
        PositionOf(c, w.ropeEndObjectKey);
        Log(c, "phys rope ");
    }
    c.Jump(kw::Jump, "idle");
    return MainScript(componentKey, first, "physics", Variables(), c);
}

}  // namespace qeltest::script
