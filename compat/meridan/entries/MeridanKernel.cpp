// Entries of the stand-in for the simulation's kernel library.

#include "StandInProfiler.h"
#include "StandInWorld.h"

#define MERIDAN_ENTRY extern "C" __attribute__((visibility("default")))

MERIDAN_ENTRY MeridanProfiler* MeridanKernel_CreateProfiler() { return new meridan::StandInProfiler; }

MERIDAN_ENTRY void MeridanKernel_DestroyProfiler(MeridanProfiler* profiler) { delete profiler; }

MERIDAN_ENTRY MeridanWorld* MeridanKernel_CreateWorld(const MeridanWorldDesc* desc, const MeridanHostLink* link) {
    if (!desc) return nullptr;
    // Without a link the world gets one whose callbacks are null.
    return new meridan::StandInWorld(*desc, link ? *link : MeridanHostLink{});
}

MERIDAN_ENTRY void MeridanKernel_DestroyWorld(MeridanWorld* world) { delete world; }

MERIDAN_ENTRY void MeridanKernel_StepWorld(MeridanWorld* world) {
    // The cast is unchecked, so world must come from MeridanKernel_CreateWorld; null does nothing.
    if (auto* w = static_cast<meridan::StandInWorld*>(world)) w->StepByHand();
}
