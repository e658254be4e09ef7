#include "testing/ScriptSoundSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kBankType = 22;
constexpr uint32_t kPlay = (1u << 16) | kBankType, kStop = (2u << 16) | kBankType;
constexpr uint32_t FirstOfType(uint32_t type) { return (type << 17) | 1u; }

void Bank(Code& c, const BankPlay& p) {
    c.Op1(vt::ObjectRef, p.objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kBankType)).Op(kw::UltraMdf);
}

// Entry 0 on the bank's own object, its answer logged.
void Call(Code& c, const BankPlay& p, uint32_t function, const char* text) {
    c.Int(0).Text(text).Op(kTraceString).Int(0);
    Bank(c, p);
    c.Int(0).Op1(vt::ObjectRef, p.objectKey).Int(0).Raw(function).Op(kTraceInt).Int(0).Op(kTraceEOL);
}

constexpr uint32_t kLinkerType = 41, kLinkerStart = (1u << 16) | kLinkerType;

void LinkerStart(Code& c, const LinkerPlay& p, uint32_t id) {
    c.Int(0).Text("snl start ").Op(kTraceString).Int(0);
    c.Op1(vt::ObjectRef, p.objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kLinkerType)).Op(kw::UltraMdf);
    c.Int(int32_t(id)).Raw(kLinkerStart).Op(kTraceInt).Int(0).Op(kTraceEOL);
}

}  // namespace

std::vector<ScriptPart> LinkerPlayScript(uint32_t componentKey, uint32_t first, const LinkerPlay& p) {
    Code c;
    c.Float(p.delay).Op(kw::Wait);
    LinkerStart(c, p, p.from);
    c.Float(p.length).Op(kw::Wait);
    LinkerStart(c, p, p.to);
    c.Label("idle");
    c.Float(1.0f).Op(kw::Wait).Jump(kw::Jump, "idle");
    Layout vars;
    vars.byteSize = 4;
    vars.init = std::vector<uint32_t>(1, 0);
    return MainScript(componentKey, first, "linkerplay", vars, c);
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
    vars.init = std::vector<uint32_t>(1, 0);
    return MainScript(componentKey, first, "bankplay", vars, c);
}

}  // namespace qeltest::script
