/*
 * Assembles three sound demo scripts for a stack machine and hands each to MainScript as its track
 * 0. The helpers append short runs of code to the same Code, so the order of the C++ calls is the
 * order in which the script runs. Where a value is logged or stored, its trace channel or target
 * variable is pushed before the value is computed. Each script opens with a wait and ends in a
 * loop without an exit.
 */
#include "testing/ScriptSoundSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kBankType = 22;
// A component function's code has its index in the high half and the component type in the low
// half, so kPlay is 0x10016.
constexpr uint32_t kPlay = (1u << 16) | kBankType, kStop = (2u << 16) | kBankType;
// The type starts at bit 17 and bit 0 is set: type 22 gives 0x2C0001.
constexpr uint32_t FirstOfType(uint32_t type) { return (type << 17) | 1u; }

// Makes the object's first sound bank the target of the function pushed next: first the object
// prefix, then the component on it.
void Bank(Code& c, uint32_t objectKey) {
    c.Op1(vt::ObjectRef, objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kBankType)).Op(kw::UltraMdf);
}

// Entry 0 on the bank's own object, its answer logged.
void Call(Code& c, const BankPlay& p, uint32_t function, const char* text) {
    // The last 0 is the channel of the kTraceInt below; it goes in before the call so that the
    // answer lands on top of it.
    c.Int(0).Text(text).Op(kTraceString).Int(0);
    Bank(c, p.objectKey);
    c.Int(0).Op1(vt::ObjectRef, p.objectKey).Int(0).Raw(function).Op(kTraceInt).Int(0).Op(kTraceEOL);
}

constexpr uint32_t kLinkerType = 41, kLinkerStart = (1u << 16) | kLinkerType;

// Logs the handle without keeping it. LinkerPlayScript writes out the same pushes for its second
// start, whose handle it has to store.
void LinkerStart(Code& c, const LinkerPlay& p, uint32_t id) {
    c.Int(0).Text("snl start ").Op(kTraceString).Int(0);
    c.Op1(vt::ObjectRef, p.objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kLinkerType)).Op(kw::UltraMdf);
    c.Int(int32_t(id)).Raw(kLinkerStart).Op(kTraceInt).Int(0).Op(kTraceEOL);
}

constexpr uint32_t kSoundLibrary = kBankType;
constexpr uint32_t SoundFunction(uint32_t index) { return (index << 16) | kSoundLibrary; }
constexpr uint32_t kInstanceStop = SoundFunction(62),
                   kRegisterElement = SoundFunction(191), kUpdateElement = SoundFunction(192),
                   kUnregisterElement = SoundFunction(193), kSetReferenceMicro = SoundFunction(194);
// Variables: the handle, then the three sources' numbers.
constexpr uint32_t kHandle = 0, kSource = 4;

void LogWord(Code& c, const char* text, uint32_t offset) {
    c.Int(0).Text(text).Op(kTraceString);
    c.Int(0).GlobalVar(offset, 4).Op(kTraceInt).Int(0).Op(kTraceEOL);
}

}  // namespace

std::vector<ScriptPart> ClusterPlayScript(uint32_t componentKey, uint32_t first, const ClusterPlay& p) {
    Code c;
    c.Float(p.delay).Op(kw::Wait);
    c.GlobalVar(kHandle, 4);
    Bank(c, p.objectKey);
    c.Int(0).Op1(vt::ObjectRef, p.objectKey).Int(0).Raw(kPlay).Op(kw::Affect4);
    c.Int(0).Raw(kSetReferenceMicro);
    LogWord(c, "clu play ", kHandle);
    for (uint32_t i = 0; i < 3; ++i) {
        // Source 0 is registered without a wait, the others a step apart. Their numbers go to
        // offsets 4, 8 and 12, matching the order of the names given to MainScript.
        if (i > 0) c.Float(p.step).Op(kw::Wait);
        c.GlobalVar(kSource + 4 * i, 4).GlobalVar(kHandle, 4).Vec(p.place[0], p.place[1], p.place[2]);
        c.Int(p.values[0]).Raw(kRegisterElement).Op(kw::Affect4);
        LogWord(c, "clu add ", kSource + 4 * i);
    }
    c.Float(p.step).Op(kw::Wait);
    c.GlobalVar(kHandle, 4).GlobalVar(kSource + 8, 4).Vec(p.far[0], p.far[1], p.far[2]).Int(p.values[1]);
    c.Raw(kUpdateElement);
    c.Int(0).Text("clu move").Op(kTraceString).Int(0).Op(kTraceEOL);
    c.Float(p.step).Op(kw::Wait);
    // Starts at 1: source 0 is still registered when the sound is stopped.
    for (uint32_t i = 1; i < 3; ++i) c.GlobalVar(kHandle, 4).GlobalVar(kSource + 4 * i, 4).Raw(kUnregisterElement);
    c.Int(0).Text("clu remove").Op(kTraceString).Int(0).Op(kTraceEOL);
    c.Float(p.step).Op(kw::Wait);
    c.GlobalVar(kHandle, 4).Raw(kInstanceStop);
    c.Int(0).Text("clu stop").Op(kTraceString).Int(0).Op(kTraceEOL);
    c.Label("idle");
    c.Float(1.0f).Op(kw::Wait).Jump(kw::Jump, "idle");
    return MainScript(componentKey, first, "clusterplay", NamedInts({"handle", "source0", "source1", "source2"}), c);
}

std::vector<ScriptPart> LinkerPlayScript(uint32_t componentKey, uint32_t first, const LinkerPlay& p) {
    constexpr uint32_t kFlagSet = SoundFunction(78), kMarkerGet = SoundFunction(80), kSeekTimeGet = SoundFunction(88);
    constexpr uint32_t kLabel = 4, kNumber = 8;
    Code c;
    c.Float(p.delay).Op(kw::Wait);
    LinkerStart(c, p, p.from);
    c.Float(p.length).Op(kw::Wait);
    c.GlobalVar(kHandle, 4);
    c.Op1(vt::ObjectRef, p.objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kLinkerType)).Op(kw::UltraMdf);
    c.Int(int32_t(p.to)).Raw(kLinkerStart).Op(kw::Affect4);
    LogWord(c, "snl start ", kHandle);
    c.GlobalVar(kHandle, 4).Int(1).Int(1).Raw(kFlagSet);
    // The marker row answers through the two variables.
    c.Label("watch");
    // Both go back to -1 on each pass, so that values from an earlier marker can't pass for new
    // ones.
    c.GlobalVar(kLabel, 4).Int(-1).Op(kw::Affect4).GlobalVar(kNumber, 4).Int(-1).Op(kw::Affect4);
    c.GlobalVar(kHandle, 4).GlobalVar(kLabel, 4).GlobalVar(kNumber, 4).Raw(kMarkerGet);
    // A zero answer falls through to the wait for the next frame; a nonzero one jumps to "seen",
    // which logs and then joins the same wait.
    c.Int(0).Op(kw::IntEqual).Jump(kw::JumpFalseSp, "seen");
    c.Label("next");
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "watch");
    c.Label("seen");
    c.Int(0).Text("snl marker ").Op(kTraceString);
    c.Int(0).GlobalVar(kNumber, 4).Op(kTraceInt);
    c.Int(0).Text(" at ").Op(kTraceString);
    c.Int(0).GlobalVar(kHandle, 4).Raw(kSeekTimeGet).Op(kTraceFloat).Int(0).Op(kTraceEOL);
    c.Jump(kw::Jump, "next");
    return MainScript(componentKey, first, "linkerplay", NamedInts({"handle", "label", "number"}), c);
}

std::vector<ScriptPart> BankPlayScript(uint32_t componentKey, uint32_t first, const BankPlay& p) {
    Code c;
    c.Float(p.delay).Op(kw::Wait);
    Call(c, p, kPlay, "snd play ");
    c.Float(p.length).Op(kw::Wait);
    Call(c, p, kStop, "snd stop ");
    c.Label("idle");
    c.Float(1.0f).Op(kw::Wait).Jump(kw::Jump, "idle");
    Layout vars;
    vars.byteSize = 4;
    // One init word for each four bytes of byteSize.
    vars.init = std::vector<uint32_t>(1, 0);
    return MainScript(componentKey, first, "bankplay", vars, c);
}

}  // namespace qeltest::script
