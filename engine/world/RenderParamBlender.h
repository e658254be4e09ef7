#pragma once

// The render-parameter blender: every frame each render-parameters
// component offers its set; per viewport and per parameter group the
// highest priority wins, and the output fades towards the winner.

#include <cstdint>
#include <vector>

class MDF;
class Z3D_LightingPreset;

constexpr uint32_t RDP_GroupCount = 27;

class RDP_Blender {
public:
    RDP_Blender();
    ~RDP_Blender();
    RDP_Blender(const RDP_Blender&) = delete;
    RDP_Blender& operator=(const RDP_Blender&) = delete;

    void Init();
    void Reset();
    void Offer(Z3D_LightingPreset* set, MDF* component);
    void ClearOffers();
    // now: the kernel's current time in seconds.
    void Blend(uint32_t viewport, double now);
    void Release();
    // What the renderer draws a viewport with.
    const Z3D_LightingPreset* Chosen() const;
    // What the world library's single-parameter functions read.
    Z3D_LightingPreset* Editable();
    // Their writes: each blend rebuilds the output from the sets it blends,
    // so a write that lands in the output lands in the default set too, or
    // the next blend would drop it; the output keeps it for reads until then.
    template <typename Write>
    void Edit(Write&& write) {
        Z3D_LightingPreset* p = Editable();
        if (!p) return;
        write(*p);
        if (p == output && defaults) write(*defaults);
    }

    struct GroupState {
        const Z3D_LightingPreset* target = nullptr;
        double start = 0.0;
        float duration = 0.0f;
    };

    Z3D_LightingPreset* output = nullptr;
    const Z3D_LightingPreset* forced = nullptr;
    Z3D_LightingPreset* neutral = nullptr;
    Z3D_LightingPreset* snapshot = nullptr;
    Z3D_LightingPreset* defaults = nullptr;
    bool useDefault = false;
    GroupState groups[RDP_GroupCount];
    uint8_t previousPriorities[RDP_GroupCount] = {};
    uint32_t transitionMask = 0;
    struct OfferRecord {
        Z3D_LightingPreset* set;
        MDF* component;
    };
    std::vector<OfferRecord> offers;
    // The debug display's switch: -1 on, 0 off.
    int32_t debugDisplay = 0;
};

// The kernel's blender, or none before its set-up.
RDP_Blender* RDP_GetBlender();
// The script's world render-parameter change: forces the preset of the
// loaded world of that key; key 0 clears the forced set, a key that names
// no loaded world changes nothing.
void RDP_ForceWorldPreset(uint32_t worldKey);
bool RDP_CreateKernelBlender();
void RDP_DestroyKernelBlender();
