/*
 * Stands in for the simulation and the graphics memory so that tests can drive the viewer's
 * hand-over on the CPU. ScopedInterface publishes a world through the global interface pointer,
 * and CpuViewer lends its vectors as the buffers to be written. The world and the viewer must
 * agree on the grid's two shifts, or no buffer set is lent. Tests then read the recorded call
 * names, the lock counts and the misuse flags.
 */
#pragma once
// A simulation interface with a recording world, and a viewer whose buffer
// sets are CPU memory, for the hand-over without a device.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "worldviewer/WorldViewer.h"

namespace viewertest {

// The names in `calls` stand in order of arrival. A derived world that overrides a setter loses
// that setter's note unless it calls Note itself.
struct RecordingWorld : MeridanWorld {
    std::mutex mutex;
    std::vector<std::string> calls;
    void* lastColour = nullptr;
    void Note(const char* what) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(what);
    }
    void BeginSync() override { Note("BeginSync"); }
    void SetVegetationKindWords(const uint32_t*, uint32_t) override { Note("SetVegetationKindWords"); }
    void SetVegetationCulling(const float*, uint32_t) override { Note("SetVegetationCulling"); }
    void SetLayerParameters(const void*, float) override { Note("SetLayerParameters"); }
    void SetKindParameterTable(const void*) override { Note("SetKindParameterTable"); }
    void SetViewMatrices(const float*, const float*, const float*) override { Note("SetViewMatrices"); }
    void SetParticleState(const void*) override { Note("SetParticleState"); }
    void SetWritePointers(uint32_t*, void* colour, void*, void*, void*, void*, void*,
                          const MeridanParticleTarget*) override {
        Note("SetWritePointers");
        lastColour = colour;
    }
    // A mask of -1 has every bit set and gets its own name, so a test can tell a full wait from a
    // partial one.
    void WaitForJobs(int32_t mask) override { Note(mask == -1 ? "WaitForJobs(all)" : "WaitForJobs"); }
    void FillStaticGridVertices(void*, uint32_t) override {}
    bool IsDrawable() const override { return true; }
    void FillDecalRow(const MeridanDecalRow&, void*) override {}
    void ExpandVegetationInstances(const void*, const uint8_t*, uint32_t, float*) override {}
};

// Publishes an interface (loaded, with the world given) while it lives.
struct ScopedInterface {
    MeridanInterface face;
    explicit ScopedInterface(MeridanWorld* world, bool loaded = true) {
        face.loaded = loaded;
        face.SetWorld(world);
        g_meridanInterface = &face;
    }
    // Clears the pointer instead of restoring an earlier one, so two of these must not overlap.
    ~ScopedInterface() { g_meridanInterface = nullptr; }
};

// Stands still until a test moves it, and keeps its value from one test to the next.
inline double g_fakeTime = 0.0;
inline double FakeClock() { return g_fakeTime; }

// Buffer sets in CPU memory of the grid's sizes; counts locks and unlocks.
struct CpuViewer : WorldViewer {
    std::vector<uint8_t> colour[2], height[2], params[2], vertices[2];
    std::vector<uint8_t> particles[2][kMeridanParticleSets];
    std::atomic<uint32_t> locks{0}, unlocks{0};
    bool locked[2] = {false, false};
    bool doubleLock = false, doubleUnlock = false;
    bool failLocks = false;

    explicit CpuViewer(uint32_t a = 4, uint32_t b = 4) {
        clock = &FakeClock;
        State().shiftA = a;
        State().shiftB = b;
        // The shifts are log2 of the grid's sides: 4 and 4 give 256 cells, so 2048 bytes of
        // colour.
        const size_t cells = size_t(1) << (a + b);
        for (int i = 0; i < 2; ++i) {
            colour[i].assign(cells * 8, 0);
            height[i].assign(cells * 4, 0);
            params[i].assign(cells * 2, 0);
            vertices[i].assign(cells * 64, 0);
            for (uint32_t s = 0; s < kMeridanParticleSets; ++s)
                particles[i][s].assign(size_t(ParticleCapacity[s]) * kMeridanParticleQuadBytes, 0);
        }
    }
    bool LockBufferSet(uint32_t index, WorldViewerLent& lent) override {
        MeridanWorld* w = Z3D_GetSimulationWorld();
        // Refuses before touching any flag or count, so a failed lock leaves no trace.
        if (!w || w->shiftA != State().shiftA || w->shiftB != State().shiftB || failLocks) return false;
        // A second lock is noted but still succeeds; the flag stays set for the test to check at
        // the end.
        if (locked[index]) doubleLock = true;
        locked[index] = true;
        ++locks;
        lent.colour = colour[index].data();
        lent.height = height[index].data();
        lent.parameters = params[index].data();
        lent.vertices = vertices[index].data();
        for (uint32_t s = 0; s < kMeridanParticleSets; ++s)
            lent.particles[s] = {ParticleCapacity[s] ? particles[index][s].data() : nullptr, ParticleCapacity[s]};
        return true;
    }
    void UnlockBufferSet(uint32_t index) override {
        if (!locked[index]) doubleUnlock = true;
        locked[index] = false;
        ++unlocks;
    }
};

}  // namespace viewertest
