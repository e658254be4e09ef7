/*
 * Assembles the navigation demo's script word by word with the Code builder and returns it through
 * MainScript together with its variable layout. The script keeps its state in global variables
 * addressed by byte offset, so the offset constants, the layout and the emitted code must agree.
 * Its stages run in a fixed order, each using what the one before left in the variables: layer,
 * drop, path, node walk, then the walk back. Where an answer may come late, the script waits a
 * frame and asks again.
 */
#include "testing/ScriptNavigationSample.h"

#include <cstring>

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

// The collision map's library (engine type 20) and engine-wide functions.
constexpr uint32_t MapFunction(uint32_t index) { return (index << 16) | 20u; }
// The index fills the high half of the word and the library type the low half, so MapFunction(10)
// is 0x000A0014.
constexpr uint32_t kRayCastTypeSet = MapFunction(10), kPonderationSet = MapFunction(200),
                   kAngleSlopeSet = MapFunction(202), kBuildData = MapFunction(250), kPathCompute = MapFunction(251),
                   kNodePosGet = MapFunction(351), kPathNodeGet = MapFunction(501), kPathFlagGet = MapFunction(502);
// These serve the walk back and are called on the map component as target, which map() pushes just
// before each call.
constexpr uint32_t kFollowGround = MapFunction(140), kRoutingCompute = MapFunction(142),
                   kRoutingNext = MapFunction(143), kNearestGlobal = MapFunction(136);
constexpr uint32_t kCastWorld = EngineFunction(1700), kRayPosGet = EngineFunction(1702),
                   kPosSet = EngineFunction(6304);

// Variables: layer, path, count, i, flags, hit, pos (vector), the 256
// material costs, the 32 bit costs and the node list.
constexpr uint32_t kLayer = 0, kPath = 4, kCount = 8, kIndex = 12, kFlags = 16, kHit = 20, kPos = 24, kCosts = 36,
                   kBits = kCosts + 1024, kNodes = kBits + 128, kNodeSlots = 16, kTri = kNodes + kNodeSlots * 4,
                   kDest = kTri + 4, kNext = kDest + 4, kEdge = kNext + 4, kEndTri = kEdge + 4, kEnd = kEndTri + 4,
                   kSize = kEnd + 12;

// Must mirror the offsets above: costs starts at byte 36, bits at 1060, nodes at 1188, tri at
// 1252, and the whole takes 1284 bytes or 321 words.
Layout Variables() {
    Layout l;
    // dim is the element count of an array and 0 for a single value, while size covers the whole
    // variable: costs is 256 floats in 1024 bytes.
    auto add = [&l](const char* name, uint32_t type, uint32_t offset, uint32_t size, uint32_t dim) {
        Var v;
        v.name = name;
        v.type = type;
        v.offset = offset;
        v.size = size;
        v.dims[0] = dim;
        l.vars.push_back(v);
    };
    add("layer", vt::Int, kLayer, 4, 0);
    add("path", vt::Int, kPath, 4, 0);
    add("count", vt::Int, kCount, 4, 0);
    add("i", vt::Int, kIndex, 4, 0);
    add("flags", vt::Int, kFlags, 4, 0);
    add("hit", vt::Int, kHit, 4, 0);
    add("pos", vt::Vector, kPos, 12, 0);
    add("costs", vt::Float, kCosts, 1024, 256);
    add("bits", vt::Float, kBits, 128, 32);
    add("nodes", vt::Int, kNodes, kNodeSlots * 4, kNodeSlots);
    add("tri", vt::Int, kTri, 4, 0);
    add("dest", vt::Int, kDest, 4, 0);
    add("next", vt::Int, kNext, 4, 0);
    add("edge", vt::Int, kEdge, 4, 0);
    add("endtri", vt::Int, kEndTri, 4, 0);
    add("end", vt::Vector, kEnd, 12, 0);
    l.byteSize = kSize;
    std::vector<uint32_t> init(kSize / 4, 0);
    init[kPath / 4] = 0xFFFFFFFFu;  // no path yet
    // init holds raw words, so the bits of 1.0f (0x3F800000) are copied; a plain conversion would
    // store the integer 1.
    uint32_t one;
    const float f = 1.0f;
    std::memcpy(&one, &f, 4);
    // Fills words 9 to 264, the costs alone; bits begins at word 265 and stays 0.
    for (uint32_t m = 0; m < 256; ++m) init[kCosts / 4 + m] = one;
    l.init = init;
    return l;
}

// DBG_TraceString(0, text) [DBG_TraceInt(0, i)] [DBG_TraceVector(0, pos)] DBG_TraceEOL(0).
void Log(Code& c, const char* text, bool index, bool position) {
    // Each trace call takes its channel, 0, before its value. The number printed is whatever i
    // holds, so callers copy a value there first.
    c.Int(0).Text(text).Op(kTraceString);
    if (index) c.Int(0).GlobalVar(kIndex, 4).Op(kTraceInt).Int(0).Text(" ").Op(kTraceString);
    if (position) c.Int(0).GlobalVar(kPos, 12).Op(kTraceVector);
    c.Int(0).Op(kTraceEOL);
}

}  // namespace

// The values of w are written into the code as constants while it is assembled, so changing w
// afterwards does not affect the script.
std::vector<ScriptPart> NavigationScript(uint32_t componentKey, uint32_t first, const NavigationWalk& w) {
    Code c;
    // Pushes the ground object as a plain argument; without UltraObj behind it, it does not become
    // the target of the call.
    auto ground = [&c, &w] { c.Op1(vt::ObjectRef, w.groundObjectKey); };
    c.Float(0).Op(kw::Wait);
    c.GlobalVar(kCosts, 1024).GlobalVar(kBits, 128).Raw(kPonderationSet);
    c.Float(0.5f).Raw(kAngleSlopeSet);
    // The map's mesh may come a frame later than the script.
    c.Label("build");
    // The destination goes on the stack before the call's arguments, and Affect4 (VecAffect for a
    // vector) stores the result there afterwards.
    c.GlobalVar(kLayer, 4);
    ground();
    c.Float(w.radius).Raw(kBuildData).Op(kw::Affect4);
    // Layer 0 is valid; only a negative answer leads to another try in the next frame.
    c.GlobalVar(kLayer, 4).Int(0).Op(kw::IntGreatEq).Jump(kw::JumpTrueSp, "built");
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "build");
    c.Label("built");
    Log(c, "nav layer built", false, false);
    // Casts see navigation maps (mode 2); the cube drops onto the ground.
    c.Int(2).Raw(kRayCastTypeSet);
    // The ray starts 5 above the start point, so it still meets the ground from above when that
    // point lies close to it.
    c.GlobalVar(kHit, 4).Vec(w.start[0], w.start[1], w.start[2] + 5.0f).Vec(0, 0, -20).Int(0).Raw(kCastWorld);
    c.Op(kw::Affect4);
    c.GlobalVar(kPos, 12).Raw(kRayPosGet).Op(kw::VecAffect);
    Log(c, "nav drop ", false, true);
    // The lift is added only to the value handed to kPosSet. pos stays on the ground, so lifts do
    // not add up and the log shows ground points.
    c.GlobalVar(kPos, 12).Vec(0, 0, w.lift).Op(kw::VecPlus).Raw(kPosSet);
    // The path: asked again each frame until its search ran.
    c.Label("compute");
    ground();
    // nodes has room for 16 entries, the default of maxNodes, so raise kNodeSlots along with
    // maxNodes.
    c.GlobalVar(kLayer, 4).GlobalVar(kPath, 4).Int(w.maxNodes);
    c.Vec(w.start[0], w.start[1], w.start[2]).Vec(w.goal[0], w.goal[1], w.goal[2]).Float(2.0f).Raw(kPathCompute);
    c.GlobalVar(kFlags, 4).GlobalVar(kPath, 4).Raw(kPathFlagGet).Op(kw::Affect4);
    // Only the bit of value 2 counts: flags 3 leaves the loop, flags 1 waits another frame.
    c.GlobalVar(kFlags, 4).Int(2).Op(kw::AndOp).Int(0).Op(kw::IntDifferent).Jump(kw::JumpTrueSp, "found");
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "compute");
    c.Label("found");
    c.GlobalVar(kCount, 4).GlobalVar(kPath, 4).GlobalVar(kNodes, kNodeSlots * 4).Raw(kPathNodeGet).Op(kw::Affect4);
    // Log prints i, so the count is copied there before i becomes the loop index.
    c.GlobalVar(kIndex, 4).GlobalVar(kCount, 4).Op(kw::Affect4);
    Log(c, "nav path nodes ", true, false);
    // From the start (the last entry) to the goal (the first).
    c.GlobalVar(kIndex, 4).GlobalVar(kCount, 4).Int(1).Op(kw::IntMinus).Op(kw::Affect4);
    // With 3 nodes i takes 2, 1 and 0, and -1 ends the loop; with no nodes i starts at -1 and the
    // walk is skipped.
    c.Label("step");
    c.GlobalVar(kIndex, 4).Int(0).Op(kw::IntGreatEq).Jump(kw::JumpFalseSp, "arrived");
    c.GlobalVar(kPos, 12);
    ground();
    c.GlobalVar(kLayer, 4).GlobalVar(kIndex, 4);
    // Reads nodes[i]: the index is already on the stack, and the three words after the opcode are
    // the array's offset, its 64 bytes and its 16 elements.
    c.Raw(kw::GlobalVarA1 << 16).Raw(kNodes).Raw(kNodeSlots * 4).Raw(kNodeSlots);
    c.Raw(kNodePosGet).Op(kw::VecAffect);
    c.GlobalVar(kPos, 12).Vec(0, 0, w.lift).Op(kw::VecPlus).Raw(kPosSet);
    Log(c, "nav node ", true, true);
    c.Float(w.hold).Op(kw::Wait);
    c.GlobalVar(kIndex, 4).GlobalVar(kIndex, 4).Int(1).Op(kw::IntMinus).Op(kw::Affect4);
    c.Jump(kw::Jump, "step");
    c.Label("arrived");
    Log(c, "nav arrived", false, false);
    // Back to the start over the triangles: the next-step tables come from
    // a background job, so the first answers are -1 for a frame or two.
    auto map = [&c, &w] { c.Op1(vt::ComponentRef, w.groundMapKey).Op(kw::UltraMdf); };
    // Start and end are the same point, so the call covers no distance and serves to find the
    // triangle there. var goes in as -1, no triangle known, and is read afterwards as the
    // triangle's id.
    auto triangleUnder = [&](uint32_t var, const float at[3]) {
        c.GlobalVar(var, 4).Int(-1).Op(kw::Affect4);
        c.GlobalVar(kEnd, 12).Vec(at[0], at[1], at[2]).Op(kw::VecAffect);
        c.GlobalVar(kHit, 4).Vec(at[0], at[1], at[2]).GlobalVar(var, 4).GlobalVar(kEnd, 12).GlobalVar(kEndTri, 4);
        map();
        c.Raw(kFollowGround).Op(kw::Affect4);
    };
    // Has to come before the route loop, which polls for the tables this call requests.
    map();
    c.Raw(kRoutingCompute);
    triangleUnder(kTri, w.goal);
    triangleUnder(kDest, w.start);
    c.Label("route");
    // Tested before each step, so a start and goal on the same triangle finish without moving.
    c.GlobalVar(kTri, 4).GlobalVar(kDest, 4).Op(kw::IntEqual).Jump(kw::JumpTrueSp, "routed");
    c.GlobalVar(kNext, 4).GlobalVar(kTri, 4).GlobalVar(kDest, 4).GlobalVar(kEdge, 4);
    map();
    c.Raw(kRoutingNext).Op(kw::Affect4);
    c.GlobalVar(kNext, 4).Int(0).Op(kw::IntGreatEq).Jump(kw::JumpTrueSp, "stepped");
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "route");
    c.Label("stepped");
    c.GlobalVar(kTri, 4).GlobalVar(kNext, 4).Op(kw::Affect4);
    c.GlobalVar(kIndex, 4).GlobalVar(kTri, 4).Op(kw::Affect4);
    // The cube steps onto the nearest point of the next triangle.
    c.GlobalVar(kPos, 12).GlobalVar(kTri, 4).GlobalVar(kPos, 12);
    // pos is both input and destination, so each step sets out from the point reached by the last
    // one.
    map();
    c.Raw(kNearestGlobal).Op(kw::VecAffect);
    c.GlobalVar(kPos, 12).Vec(0, 0, w.lift).Op(kw::VecPlus).Raw(kPosSet);
    Log(c, "nav tri ", true, true);
    c.Float(w.triangleHold).Op(kw::Wait);
    c.Jump(kw::Jump, "route");
    c.Label("routed");
    Log(c, "nav routed", false, false);
    // Loops for good, so the code never runs on to the end word that MainScript appends.
    c.Label("idle").Float(1.0f).Op(kw::Wait).Jump(kw::Jump, "idle");
    return MainScript(componentKey, first, "navigation", Variables(), c);
}

}  // namespace qeltest::script
