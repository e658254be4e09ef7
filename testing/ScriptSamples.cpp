#include "testing/ScriptSamples.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {

std::vector<ScriptPart> CounterScript(uint32_t componentKey, uint32_t first) {
    const uint32_t model = first, function = first + 1, block = first + 2, rules = first + 3;
    Layout vars;
    Var frames;
    frames.name = "frames";
    frames.flags = 0x10;  // watched
    Var counter;
    counter.flags = 0x10;
    counter.name = "counter";
    counter.offset = 4;
    vars.vars = {frames, counter};
    vars.byteSize = 8;
    vars.init = std::vector<uint32_t>{0, 0};

    ProcFile step;
    step.name = "step";
    step.locals = Ints(1);
    step.code = Code().Op2(kw::PopProc, 4, 0).GlobalVar(4, 4).Op1(kw::LocalVar, 0).Op(kw::IntPlusAffect).Build();
    step.code.push_back(0);
    ProcBlockFile b;
    b.procs = {step};
    b.blockKey = 1;

    FunctionFile f;
    f.name = "main";
    f.locals = Ints(2);
    Code c;
    c.Label("loop");
    c.GlobalVar(0, 4).Op(kw::IntIncAffect);
    c.Op(kw::InProcStack).Int(2).Named(kw::Call, "step").Op(kw::OutProcStack);
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "loop");
    f.code = c.Build();
    f.code.push_back(0);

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

    ModelFile m;
    m.vars = vars;
    m.initFunctions = {function};
    m.parts = {{function, kFunction}, {block, kProcBlock}, {rules, kRuleSet}};

    Layout own;
    return {
        {componentKey, "counter.ins", ComponentResource(model, own)},
        {model, "counter.mdl", ModelResource(m)},
        {function, "main.fct", FunctionResource(f)},
        {block, "step.prc", ProcBlockResource(b)},
        {rules, "idle.rul", RuleSetResource(r)},
    };
}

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
