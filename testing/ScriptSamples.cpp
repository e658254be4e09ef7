/*
 * Holds the building blocks shared by the sample scripts and a few small programs of its own.
 * MainScript ties a script together by keys: the component names the model, and the model names
 * the function and any further parts. Each code stream stored in a function, procedure or rule
 * here is closed with an extra 0 word after Build.
 */
#include "testing/ScriptSamples.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {

// The caller must place the label `after` directly behind this call: the key jumps to it, while a
// timeout simply falls through. The variable at heldOffset must start at 0 and is not reset here;
// with maxFrames 2 the loop ends when it reaches 3. The loop's label is derived from `after`, so
// "swap" gives "swap.hold" and several holds can share one script.
void HoldForKey(Code& c, int32_t key, uint32_t heldOffset, int32_t maxFrames, const std::string& after) {
    const std::string hold = after + ".hold";
    c.Label(hold);
    c.Float(0).Op(kw::Wait);
    c.Int(key).Raw(kKeyJustPressed).Jump(kw::JumpTrueSp, after);
    c.GlobalVar(heldOffset, 4).Op(kw::IntIncAffect);
    c.GlobalVar(heldOffset, 4).Int(maxFrames).Op(kw::IntGreat).Jump(kw::JumpFalseSp, hold);
}

// Offsets follow the order of the names, four bytes apart: {"frames", "counter"} puts them at 0
// and 4 with a byteSize of 8. Callers use these offsets as numbers, so reordering the names breaks
// their code.
Layout NamedInts(std::initializer_list<const char*> names) {
    Layout l;
    for (const char* name : names) {
        Var v;
        v.name = name;
        v.offset = l.byteSize;
        l.vars.push_back(v);
        l.byteSize += 4;
    }
    l.init = std::vector<uint32_t>(names.size(), 0);
    return l;
}

ProcFile StockProcedure(const std::string& name, const Code& body) {
    ProcFile p;
    p.name = name;
    p.flags = 1;
    p.locals = Ints(35);
    Code c;
    // Moves the 140-byte stock into the 35 locals before the body runs, so LocalVar 0 in the body
    // is the stock's first word.
    c.Op2(kw::PopProc, 140, 0);
    for (uint32_t w : body.Build()) c.Raw(w);
    p.code = c.Build();
    p.code.push_back(0);
    return p;
}

// Takes the keys first and first + 1, so further parts start at first + 2. moreParts only lists
// them in the model; the caller must append their resources to the returned vector.
std::vector<ScriptPart> MainScript(uint32_t componentKey, uint32_t first, const std::string& stem, const Layout& vars,
                                   const Code& main, uint32_t localCount,
                                   const std::vector<std::pair<uint32_t, PartKind>>& moreParts) {
    const uint32_t model = first, function = first + 1;
    FunctionFile f;
    f.name = "main";
    f.locals = Ints(localCount);
    f.code = main.Build();
    f.code.push_back(0);
    ModelFile m;
    m.vars = vars;
    m.initFunctions = {function};
    m.parts = {{function, kFunction}};
    m.parts.insert(m.parts.end(), moreParts.begin(), moreParts.end());
    return {
        {componentKey, stem + ".ins", ComponentResource(model, Layout{})},
        {model, stem + ".mdl", ModelResource(m)},
        {function, stem + ".fct", FunctionResource(f)},
    };
}

// Each frame adds 1 to frames and, through the procedure, 2 to counter: after three frames they
// hold 3 and 6.
std::vector<ScriptPart> CounterScript(uint32_t componentKey, uint32_t first) {
    const uint32_t block = first + 2, rules = first + 3;
    Layout vars = NamedInts({"frames", "counter"});
    for (Var& v : vars.vars) v.flags = 0x10;  // watched

    ProcFile step;
    step.name = "step";
    step.locals = Ints(1);
    // Takes the four-byte argument into local 0, then adds it to the global at offset 4, which is
    // counter.
    step.code = Code().Op2(kw::PopProc, 4, 0).GlobalVar(4, 4).Op1(kw::LocalVar, 0).Op(kw::IntPlusAffect).Build();
    step.code.push_back(0);
    ProcBlockFile b;
    b.procs = {step};
    b.blockKey = 1;

    Code c;
    c.Label("loop");
    c.GlobalVar(0, 4).Op(kw::IntIncAffect);
    c.Op(kw::InProcStack).Int(2).Named(kw::Call, "step").Op(kw::OutProcStack);
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "loop");

    RuleSetFile r;
    RuleFile idle;
    idle.name = "idle";
    idle.locals = Ints(1);
    idle.in = {0};
    idle.out = {0};
    idle.exec = Code().Float(1).Op(kw::Wait).Build();
    idle.exec.push_back(0);
    r.rules = {idle};
    r.groupModes = {1};

    std::vector<ScriptPart> parts = MainScript(componentKey, first, "counter", vars, c, 2, {{block, kProcBlock}, {rules, kRuleSet}});
    parts.push_back({block, "step.prc", ProcBlockResource(b)});
    parts.push_back({rules, "idle.rul", RuleSetResource(r)});
    return parts;
}

// Returns n itself below 2, otherwise fib(n - 1) + fib(n - 2), so 5 gives 5. n is read again after
// the first inner call, so each call needs its own locals. callKeyword selects the instruction for
// both inner calls.
ProcFile FibonacciProcedure(uint32_t callKeyword) {
    ProcFile p;
    p.name = "fib";
    p.locals = Ints(1);
    Code c;
    c.Op2(kw::PopProc, 4, 0);
    c.Op1(kw::LocalVar, 0).Int(2).Op(kw::IntLess).Jump(kw::JumpFalseSp, "rec");
    c.Op1(kw::LocalVar, 0).Op1(kw::ReturnPP, 4);
    c.Label("rec");
    c.Op(kw::InProcStack).Op1(kw::LocalVar, 0).Op1(kw::IntMinusCst, 1).Named(callKeyword, "fib");
    c.Op(kw::InProcStack).Op1(kw::LocalVar, 0).Op1(kw::IntMinusCst, 2).Named(callKeyword, "fib");
    c.Op(kw::IntPlus).Op1(kw::ReturnPP, 4);
    p.code = c.Build();
    p.code.push_back(0);
    return p;
}

// Adds 3 * i for i from 0 to n - 1 and stores the sum in the global at offset 0: n = 4 gives 0 + 3
// + 6 + 9 = 18, and n of 0 or less gives 0. The function running it needs two locals, i and the
// sum.
Code SumLoop(int32_t n) {
    Code c;
    c.Op1(kw::LocalVar, 0).Op1(kw::Affect44, 0).Op1(kw::LocalVar, 1).Op1(kw::Affect44, 0);
    c.Label("loop").Op1(kw::LocalVar, 0).Int(n).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    c.Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 0).Op1(kw::IntMulCst, 3).Op(kw::IntPlus)
        .Op(kw::Affect4);
    c.Op1(kw::LocalIncAffect, 0).Jump(kw::Jump, "loop");
    c.Label("end").GlobalVar(0, 4).Op1(kw::LocalVar, 1).Op(kw::Affect4);
    return c;
}

}  // namespace qeltest::script
