#pragma once

// The rectangle of the back buffer that shows the game image when the
// configured aspect ratio differs from the screen's (letterbox or
// pillarbox), and the pool of environment-light cube targets.

#include <cstdint>

#include "core/EngineObject.h"
#include "render/scene/Viewport.h"

class Z3D_Renderer;

// The ratio of a kind: 0 for the whole screen, -1 for an unknown kind.
float Z3D_GetScreenRatio(uint32_t kind);

class Z3D_ScreenFit {
public:
    void ComputeRect(int32_t x, int32_t y, int32_t width, int32_t height);
    float GetRatio() const { return Z3D_GetScreenRatio(ratioKind); }
    // x, y, width, height in pixels of the back buffer.
    const int32_t* OutputRect() const { return output; }

    uint32_t fitMode = 0;
    uint32_t ratioKind = 3;
    int32_t width = 1024;
    int32_t height = 768;
    uint32_t rate = 60;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t output[4] = {0, 0, 0, 0};
    // The main view inside the output rectangle: x, y (from the bottom), w, h.
    int32_t viewRect[4] = {0, 0, 0, 0};
    // The main viewport: the output rectangle in its target, the camera
    // the 2D renderer switches between perspective and orthographic.
    Z3D_Viewport viewport;
};

class Z3D_EnvLightCubePool;

// One of the pool's cube targets.
struct Z3D_EnvLightCubeSlot {
    void* texture = nullptr;  // none until first acquired
    uint32_t generation = 0;
    uint32_t dirty = 0;
    uint32_t lastUse = 0;  // the renderer's frame counter
    Z3D_EnvLightCubePool* pool = nullptr;
};

// Ten shared 128 x 128 cube targets for environment lighting, the least
// recently used one handed out next.
class Z3D_EnvLightCubePool : public EngineObject {
public:
    static constexpr uint32_t SlotCount = 10;
    static constexpr uint32_t CubeSize = 128;
    static constexpr uint32_t CubeTargetFlags = 0x6200000;
    static constexpr const char* TextureName = "engine/RenderTargetID_EnvLightCubeTexture";

    // How slots get and give back their targets (the renderer's textures).
    struct TargetSource {
        void* (*create)(void* user, const char* name, uint32_t size, uint32_t flags) = nullptr;
        void (*release)(void* user, void* texture) = nullptr;
        void* user = nullptr;
    };

    Z3D_EnvLightCubePool(const TargetSource& source, const uint32_t* frameCounter)
        : source_(source), frameCounter_(frameCounter) {}
    virtual ~Z3D_EnvLightCubePool() { DestroySlots(); }
    Z3D_EnvLightCubePool(const Z3D_EnvLightCubePool&) = delete;
    Z3D_EnvLightCubePool& operator=(const Z3D_EnvLightCubePool&) = delete;

    // Event {1, 1} marks every slot dirty: 1; any other event: 0.
    virtual uint32_t HandleEvent(const uint32_t* event);
    void CreateSlots();
    void DestroySlots();
    void ReleaseTextures();
    // Null while the slots are not created.
    Z3D_EnvLightCubeSlot* Acquire();
    void Touch(Z3D_EnvLightCubeSlot* slot) { slot->lastUse = *frameCounter_; }
    void MarkAllDirty();
    // Marks every slot dirty on the render thread: queues the event {1, 1}
    // to this pool as a renderer command; false when it could not be queued.
    bool QueueMarkAllDirty(Z3D_Renderer& renderer);
    // A queued record's parameter and operation are the event's two words.
    uint32_t ExecuteCommand(const void* record) override;
    Z3D_EnvLightCubeSlot* GetSlot(uint32_t i) { return i < SlotCount ? slots_[i] : nullptr; }

private:
    TargetSource source_;
    const uint32_t* frameCounter_;
    Z3D_EnvLightCubeSlot* slots_[SlotCount] = {};
};
