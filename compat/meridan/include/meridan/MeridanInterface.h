#pragma once

// The simulation interface: what the kernel's simulation host fills from the
// simulation libraries and the world viewer reads. It also carries the
// simulation's calls into the viewer, so that a step report, a swap request
// or a profiler lend never reaches a viewer that is going away.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "meridan/Meridan.h"

// The viewer's side of the calls the interface makes (the world viewer).
class MeridanViewerLink {
public:
    virtual ~MeridanViewerLink() = default;
    // On the simulation's thread: a step finished, hand the next buffer set over.
    virtual void SimulationSync() = 0;
    // On the simulation's thread: the step's writes ended. Only asks: the
    // swap itself runs where the renderer draws.
    virtual void RequestSwap() = 0;
    // Lends a profiler texture; false when none can be lent.
    virtual bool LockProfilerTexture(void** pixels, uint32_t* pitch) = 0;
    virtual void UnlockProfilerTexture() = 0;
    virtual void ClearWaterBlobState() = 0;
};

class MeridanInterface {
public:
    virtual ~MeridanInterface() = default;

    MeridanProfiler* profiler = nullptr;
    uint32_t context = 0;  // the marker base word: the low word of every marker id
    // Changes only through `SetWorld`, while the renderer does not draw.
    MeridanWorld* world = nullptr;
    // All three simulation libraries were loaded.
    bool loaded = false;
    // The game core's two switches (its options 7 and 8), kept; the
    // stand-in simulation reads neither.
    std::atomic<int32_t> gameOption7{0}, gameOption8{0};

    bool IsLoaded() const { return loaded; }

    bool HasCameraOverride() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cameraPending_;
    }
    // The pending camera matrix; clears the pending flag. False (out
    // untouched) when none is pending.
    bool TakeCameraOverride(float out[16]) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!cameraPending_) return false;
        std::memcpy(out, camera_, sizeof camera_);
        cameraPending_ = false;
        return true;
    }
    void SetCameraOverride(const float matrix[16]) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(camera_, matrix, sizeof camera_);
        cameraPending_ = true;
    }

    void SetWorld(MeridanWorld* w) {
        std::lock_guard<std::recursive_mutex> lock(viewerMutex_);
        world = w;
    }

    void AttachViewer(MeridanViewerLink* viewer) {
        std::lock_guard<std::recursive_mutex> lock(viewerMutex_);
        viewer_ = viewer;
    }
    // Returns once no call into that viewer is running.
    void DetachViewer(MeridanViewerLink* viewer) {
        std::lock_guard<std::recursive_mutex> lock(viewerMutex_);
        if (viewer_ == viewer) viewer_ = nullptr;
    }

    // A simulation step finished: while the profiler is shown its frame ends
    // and the next one begins; then `BeginSync` and the viewer's hand-over.
    // The profiler goes first: once the hand-over lent a set, the renderer
    // may hold the viewer's locks while it waits for the step's writes.
    void ReportStep() {
        std::lock_guard<std::recursive_mutex> lock(viewerMutex_);
        if (profilerShown_.load(std::memory_order_relaxed)) {
            ProfilerFrameDone();
            LendProfilerTexture();
        }
        if (world) world->BeginSync();
        if (viewer_) viewer_->SimulationSync();
    }
    // Whether the profiler draws its picture each step (off at start).
    void ShowProfiler(bool shown) { profilerShown_.store(shown, std::memory_order_relaxed); }
    bool ProfilerShown() const { return profilerShown_.load(std::memory_order_relaxed); }
    void ReportSwapRequest() {
        std::lock_guard<std::recursive_mutex> lock(viewerMutex_);
        if (viewer_) viewer_->RequestSwap();
    }
    // The profiler is shown: it gets a texture to draw into.
    void LendProfilerTexture() {
        std::lock_guard<std::recursive_mutex> lock(viewerMutex_);
        void* pixels = nullptr;
        uint32_t pitch = 0;
        if (viewer_ && profiler && viewer_->LockProfilerTexture(&pixels, &pitch)) profiler->SetOutputTexture(pixels, pitch);
    }
    void ProfilerFrameDone() {
        std::lock_guard<std::recursive_mutex> lock(viewerMutex_);
        if (profiler) profiler->SetOutputTexture(nullptr, 0);
        if (viewer_) viewer_->UnlockProfilerTexture();
    }
    // The world goes: the viewer forgets its blob state.
    void ReportWorldReleased() {
        std::lock_guard<std::recursive_mutex> lock(viewerMutex_);
        if (viewer_) viewer_->ClearWaterBlobState();
    }

private:
    std::mutex mutex_;
    float camera_[16] = {};
    bool cameraPending_ = false;
    std::recursive_mutex viewerMutex_;
    MeridanViewerLink* viewer_ = nullptr;
    std::atomic<bool> profilerShown_{false};
};
