#pragma once
// A simulation world that answers every call and does no work of its own,
// for the viewer's benchmarks and the tests of what calls a world.

#include "meridan/Meridan.h"

struct QuietWorld : MeridanWorld {
    void BeginSync() override {}
    void SetVegetationKindWords(const uint32_t*, uint32_t) override {}
    void SetVegetationCulling(const float*, uint32_t) override {}
    void SetLayerParameters(const void*, float) override {}
    void SetKindParameterTable(const void*) override {}
    void SetViewMatrices(const float*, const float*, const float*) override {}
    void SetParticleState(const void*) override {}
    void SetWritePointers(uint32_t*, void*, void*, void*, void*, void*, void*, const MeridanParticleTarget*) override {}
    void WaitForJobs(int32_t) override {}
    void FillStaticGridVertices(void*, uint32_t) override {}
    bool IsDrawable() const override { return true; }
    void FillDecalRow(const MeridanDecalRow&, void*) override {}
    void ExpandVegetationInstances(const void*, const uint8_t*, uint32_t, float*) override {}
};
