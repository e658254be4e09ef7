#pragma once
// A small script written with the script assembler: a component whose
// model counts frames. Track 0 adds 1 to variable "frames" and, through the
// procedure "step" of its block, 2 to variable "counter", then waits for the
// next frame; both variables are watched. The model also carries a rule
// set. Used by the demo data and
// the fuzz seeds.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/ScriptAssembler.h"

namespace qeltest::script {

struct ScriptPart {
    uint32_t key;
    std::string name;
    Bytes bytes;
};

// The component first, then the model, the function, the procedure block
// and the rule set, at keys first, first + 1, ... (the component at
// componentKey).
std::vector<ScriptPart> CounterScript(uint32_t componentKey, uint32_t first);

// ---- the pieces the sample scripts are made of ----

// Engine-wide trace functions; each takes its channel first.
constexpr uint32_t kTraceEOL = 6001, kTraceInt = 6002, kTraceFloat = 6004, kTraceVector = 6005, kTraceString = 6006;
// An engine-wide function's code; whether a key went down this frame.
constexpr uint32_t EngineFunction(uint32_t index) { return (index << 16) | 0xFFFFu; }
constexpr uint32_t kKeyJustPressed = EngineFunction(101);
// Waits a frame at a time until the key goes down or the int variable at
// heldOffset, counting the frames, passes maxFrames; then goes on at the
// label after (the caller's, placed next).
void HoldForKey(Code& c, int32_t key, uint32_t heldOffset, int32_t maxFrames, const std::string& after);
// Int variables of these names at offsets 0, 4, 8, ..., all starting at 0.
Layout NamedInts(std::initializer_list<const char*> names);
// A procedure that triggers and signals may call (flags 1): it pops the
// caller's stock (140 bytes) into its 35 int locals, then runs body.
ProcFile StockProcedure(const std::string& name, const Code& body);
// A script whose model (vars, and moreParts besides the function) runs main
// with localCount int locals as track 0: the component at componentKey, the
// model at first and the function at first + 1, named stem.ins, stem.mdl
// and stem.fct. The resources of moreParts are the caller's.
std::vector<ScriptPart> MainScript(uint32_t componentKey, uint32_t first, const std::string& stem, const Layout& vars,
                                   const Code& main, uint32_t localCount = 1,
                                   const std::vector<std::pair<uint32_t, PartKind>>& moreParts = {});

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2): the procedure "fib" taking
// its argument by value and returning the result, calling itself with the
// given call keyword.
ProcFile FibonacciProcedure(uint32_t callKeyword);

// With locals 0 and 1 as i and s: i = 0; s = 0; while (i < n) { s = s + i * 3;
// i = i + 1 } then variable 0 = s.
Code SumLoop(int32_t n);

}  // namespace qeltest::script
