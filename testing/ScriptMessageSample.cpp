#include "testing/ScriptMessageSample.h"

#include <cstring>
#include <string>

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kTriggerType = 49;
constexpr uint32_t kTriggerWords = 57;
constexpr uint32_t kBBSubscribeToMessage = 8902;
constexpr uint32_t kBBWriteScriptMessage = 8949;
constexpr uint32_t kVskEventCall1String = 56u | 8u << 16;

// A trigger literal: the procedure's block key and name, no world key (the
// procedure runs on the subscriber), the stored words, an empty stock.
void TriggerLiteral(Code& c, uint32_t blockKey, const std::string& name, const StoredTriggerWords& stored) {
    uint32_t words[kTriggerWords] = {};
    words[0] = stored.namesBlock ? blockKey : 0;
    std::memcpy(&words[1], name.data(), name.size() < 63 ? name.size() : 63);
    // After the name: world key, index, target, function, native flag.
    words[19] = stored.target;
    words[20] = stored.function;
    words[21] = stored.nativeFlag;
    c.Raw(kTriggerType << 16);
    for (uint32_t w : words) c.Raw(w);
}

}  // namespace

std::vector<ScriptPart> MessageScript(uint32_t componentKey, uint32_t first, const StoredTriggerWords& stored,
                                      bool uiTitle) {
    const uint32_t block = first + 2;
    // frames (0), received (4), the message's stock (8, 140 bytes).
    Layout vars = NamedInts({"frames", "received"});
    Var stock;
    stock.name = "message";
    stock.type = vt::Stock;
    stock.offset = 8;
    stock.size = 140;
    vars.vars.push_back(stock);
    vars.byteSize = 148;
    vars.init = std::vector<uint32_t>(37, 0);

    Code p;
    p.GlobalVar(4, 4).Op1(kw::LocalVar, 0).Op(kw::Affect4);
    // Each trace takes its channel first.
    p.Int(0).Text("message 900000042 received, frame ").Op(kTraceString);
    p.Int(0).Op1(kw::LocalVar, 0).Op(kTraceInt).Int(0).Op(kTraceEOL);
    ProcBlockFile b;
    b.procs = {StockProcedure("onMessage", p)};
    b.blockKey = 1;

    Code c;
    c.Int(kSampleMessageId);
    TriggerLiteral(c, block, "onMessage", stored);
    c.Op(kBBSubscribeToMessage);
    c.Label("loop");
    c.GlobalVar(0, 4).Op(kw::IntIncAffect);
    c.GlobalVar(8, 4).GlobalVar(0, 4).Op(kw::Affect4);
    // Message, first and second parameters, flags, the stock.
    c.Int(kSampleMessageId).Int(0).Int(0).Int(0).GlobalVar(8, 140).Op(kBBWriteScriptMessage);
    // The UI menu's title, through VSK_EventCall_1String (name, value, player 0, text).
    if (uiTitle) c.Text("VeskSetTitle").Int(1).Int(0).Text("WELCOME").Raw(kVskEventCall1String);
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "loop");
    std::vector<ScriptPart> parts = MainScript(componentKey, first, "messages", vars, c, 1, {{block, kProcBlock}});
    parts.push_back({block, "messages.prc", ProcBlockResource(b)});
    return parts;
}

}  // namespace qeltest::script
