// The game core's small services: the command line's game options, the
// simulation host's switches and state reset, and the step of an attached
// game module.

#include <cstdio>

#include "kernel/Wiring.h"
#include "meridan/MeridanInterface.h"
#include "modules/core/GameCore.h"

namespace TolmCore {

void CoreImplementation::GetRunAndSaveArguments(RunAndSaveArguments* out) const
{
    if (out == nullptr)
        return;
    // Each text at most 259 characters, as the command line keeps them.
    std::snprintf(out->first, sizeof out->first, "%s", m_options.runAndSave[0].c_str());
    std::snprintf(out->second, sizeof out->second, "%s", m_options.runAndSave[1].c_str());
    out->number = m_options.runAndSaveNumber;
}

// A simulation callback in the options takes precedence, even when it returns null; the wired
// interface is consulted only without one.
MeridanInterface* CoreImplementation::Simulation() const
{
    if (m_options.simulation != nullptr)
        return m_options.simulation();
    MeridanInterface** wired = ENG_Wired().simulationInterface;
    return wired != nullptr ? *wired : nullptr;
}

// Without a host the value is dropped, not kept for a later one.
void CoreImplementation::SetSimulationOption7(int32_t value)
{
    if (MeridanInterface* host = Simulation())
        host->gameOption7.store(value);
}

void CoreImplementation::SetSimulationOption8(int32_t value)
{
    if (MeridanInterface* host = Simulation())
        host->gameOption8.store(value);
}

void CoreImplementation::ResetSimulationState()
{
    MeridanInterface* host = Simulation();
    MeridanWorld* world = host != nullptr ? host->world : nullptr;
    if (world == nullptr)
        return;
    world->ResetState(45);
    world->ResetState(36);
    for (int32_t index : {1, 0, 7, 8, 10, 9})
        world->SetStateFloat(index, 0.0f);
    for (int32_t index : {11, 18, 19, 20, 21, 16, 17})
        world->SetStateInt(index, 0);
}

void CoreImplementation::SetDebugShapesEnabled(bool enabled)
{
    if (m_options.debugShapes != nullptr)
        m_options.debugShapes(enabled);
}

// Records only the request; StepGameModule turns it into kPaused at its next step. Returns the
// module, or null when none is attached.
GameModule* CoreImplementation::SetModulePaused(bool paused)
{
    if (m_module == nullptr)
        return nullptr;
    if (paused)
        m_module->flags |= GameModule::kPauseRequested;
    else
        m_module->flags &= ~uint32_t{GameModule::kPauseRequested};
    return m_module;
}

// A running module updates its hub, then runs third with 3. The step that pauses runs neither that
// nor second; later paused steps and the step that resumes run second with 2. Hub messages
// therefore wait until the step after the resuming one.
void CoreImplementation::StepGameModule()
{
    GameModule* module = m_module;
    if (module == nullptr)
        return;
    const bool requested = (module->flags & GameModule::kPauseRequested) != 0;
    // Must be worked out before kPaused is overwritten below, since the branches need to know
    // whether this step made the change.
    const bool changed = ((module->flags & GameModule::kPaused) != 0) != requested;
    if (changed)
        module->flags = requested ? module->flags | GameModule::kPaused : module->flags & ~uint32_t{GameModule::kPaused};
    const bool paused = (module->flags & GameModule::kPaused) != 0;
    auto run = [](GameModule::Collaborator* c, int32_t operation) {
        if (c != nullptr)
            c->Run(operation);
    };
    if (!paused && !changed) {
        if (module->hub != nullptr)
            module->hub->Update();
        run(module->third, 3);
    } else if (!paused || !changed) {
        // Just resumed, or paused and staying so.
        run(module->second, 2);
    }
    // The flag spans the collection and third's closing run, which happen on every step, paused or
    // not.
    module->flags |= GameModule::kUpdating;
    m_board.Collect();
    run(module->third, 4);
    module->flags &= ~uint32_t{GameModule::kUpdating};
    // Runs on each paused step, the one that begins the pause included, and after kUpdating is
    // cleared.
    if (paused)
        run(module->first, 3);
}

} // namespace TolmCore
