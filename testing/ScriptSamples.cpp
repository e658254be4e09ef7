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

}  // namespace qeltest::script
