#pragma once

// A stand-in for the game's world viewer: records what the renderer calls
// of it, and hooks that make, reach and destroy it while a scope lives.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/device/WorldViewerInterface.h"

namespace viewerkit {

struct FakeViewer final : Z3D_WorldViewerInterface {
    std::vector<std::string> calls;
    std::vector<uint32_t> composites;  // the kinds
    uint32_t simulatorFlags = 0;
    // Each call is also told here (the frame tests' event list).
    std::function<void(const std::string&)> onCall;
    // What its refraction step draws (nothing by default).
    std::function<void()> onRefraction;

    uint32_t SimulatorFlags() const override { return simulatorFlags; }
    void SetSimulatorFlags(uint32_t bits, bool on) override {
        simulatorFlags = on ? simulatorFlags | bits : simulatorFlags & ~bits;
    }
    void PreRender() override { Call("preRender"); }
    void AddSceneHook(Z3D_VisualCollector&) override { Call("viewerHook"); }
    void RenderLavaBlobs() override { Call("lava"); }
    void RenderSoftGroundBlobs() override { Call("softGround"); }
    void DrawLitBuckets() override { Call("litBuckets"); }
    void SceneStep(uint32_t kind) override { Call("sceneStep" + std::to_string(kind)); }
    void AfterOpaque() override { Call("afterOpaque"); }
    void DrawDecals() override { Call("decals"); }
    void RenderSoftGroundComposite() override { Call("softComposite"); }
    void DrawLateBucket() override { Call("late"); }
    void DrawDebugOverlay() override { Call("debug"); }
    void DrawRefraction() override {
        Call("refraction");
        if (onRefraction) onRefraction();
    }
    void DrawProfilerOverlay() override { Call("profiler"); }
    void Composite(uint32_t kind) override {
        composites.push_back(kind);
        Call("composite");
    }
    void SetFogConstants(bool withCamera) override { Call(withCamera ? "fogCamera" : "fog"); }

private:
    void Call(const std::string& c) {
        calls.push_back(c);
        if (onCall) onCall(c);
    }
};

// While it lives the renderer has world-viewer hooks: creation makes a
// FakeViewer (when none is published), destruction deletes the published
// one, and `Publish` hands it one of the test's own. Afterwards no hooks are
// registered.
class ScopedViewerHooks {
public:
    ScopedViewerHooks() {
        Z3D_WorldViewerHooks hooks;
        hooks.create = [] {
            if (!published) {
                published = new FakeViewer;
                owned = true;
                ++created;
            }
        };
        hooks.destroy = [] {
            if (!published) return;
            ++destroyed;
            if (owned) delete published;
            published = nullptr;
            owned = false;
        };
        hooks.current = []() -> Z3D_WorldViewerInterface* { return published; };
        Z3D_RegisterWorldViewer(hooks);
    }
    ~ScopedViewerHooks() {
        if (owned) delete published;
        published = nullptr;
        owned = false;
        created = destroyed = 0;
        Z3D_RegisterWorldViewer({});
    }
    ScopedViewerHooks(const ScopedViewerHooks&) = delete;
    ScopedViewerHooks& operator=(const ScopedViewerHooks&) = delete;

    // The test's viewer (not owned), or none.
    void Publish(FakeViewer* viewer) {
        if (owned) delete published;
        published = viewer;
        owned = false;
    }
    FakeViewer* Published() const { return published; }
    uint32_t Created() const { return created; }
    uint32_t Destroyed() const { return destroyed; }

private:
    static inline FakeViewer* published = nullptr;
    static inline bool owned = false;
    static inline uint32_t created = 0, destroyed = 0;
};

}  // namespace viewerkit
