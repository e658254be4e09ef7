#pragma once
// Shared by the script library benchmarks: a data folder holding one script
// (a model of the given variables whose init function is the given code),
// opened through the real services with a kernel, and the script component
// loaded, set up and started.

#include "kernel/Startup.h"
#include "script/vm/Component.h"
#include "script/vm/Vm.h"
#include "testing/ScriptAssembler.h"
#include "testing/TempDir.h"
#include "world/WorldServices.h"

namespace benchscript {

// A benchmark's script runs long on purpose: the frame's time bound would
// end it.
class NoRunTimeLimit {
public:
    NoRunTimeLimit() : saved_(SCR_RunTimeLimitUs) { SCR_RunTimeLimitUs = 0; }
    ~NoRunTimeLimit() { SCR_RunTimeLimitUs = saved_; }
    NoRunTimeLimit(const NoRunTimeLimit&) = delete;
    NoRunTimeLimit& operator=(const NoRunTimeLimit&) = delete;

private:
    int64_t saved_;
};

class OneScript {
public:
    OneScript(const qeltest::script::Code& code, const qeltest::script::Layout& vars) {
        using namespace qeltest::script;
        qeltest::ContainerBuilder c;
        FunctionFile f;
        f.locals = Ints(4);
        f.code = code.Build();
        f.code.push_back(0);
        c.Add(kFunctionKey, "f", FunctionResource(f));
        ModelFile m;
        m.vars = vars;
        m.initFunctions = {kFunctionKey};
        m.parts = {{kFunctionKey, kFunction}};
        c.Add(kModel, "m", ModelResource(m));
        c.Add(kScript, "c", ComponentResource(kModel, Layout{}));
        qeltest::DataFolderBuilder folder(dir_ / "Data");
        folder.DataInf("Bench").Container(qeltest::kKindGeneric, 0, c);
        if (!folder.Ok() || !ENG_CreateResourceServices() || !ENG_OpenDataFolder(dir_ / "Data") || !ENG_SetupKernel())
            return;
        MDF* loaded = nullptr;
        wor::QueueLoad(kScript, nullptr, reinterpret_cast<void**>(&loaded), &SCR_LoadComponent, "SCR_LoadComponent");
        wor::ProcessRequests();
        script_ = static_cast<SCR_Component*>(loaded);
        if (script_ == nullptr) return;
        script_->OnLoaded();
        script_->Reinit();
    }
    ~OneScript() {
        if (script_) script_->Unregister(true);
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }
    OneScript(const OneScript&) = delete;
    OneScript& operator=(const OneScript&) = delete;

    // Null when the set-up failed.
    SCR_Component* Script() const { return script_; }

private:
    static constexpr uint32_t kFunctionKey = 0x08000001;
    static constexpr uint32_t kModel = 0x07000001;
    static constexpr uint32_t kScript = 0x0C000001;

    qeltest::TempDir dir_;
    SCR_Component* script_ = nullptr;
};

}  // namespace benchscript
