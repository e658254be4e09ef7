#pragma once

// The render-parameter blender: every frame each render-parameters
// component offers its set; per viewport and per parameter group the
// highest priority wins, and the output fades towards the winner.

#include <cstddef>
#include <cstdint>
#include <type_traits>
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
    // Their writes of one member (field(preset) names it): into the forced
    // set, else the default set while it is chosen, else the output. Each
    // blend rebuilds the output from the sets it blends, so a member
    // written there is kept over the default set's value as though that set
    // held it (the set itself stays as it was): drawn while the default set
    // wins the member's group, and again once a winner that covered it leaves.
    template <typename Field, typename T>
    void Set(Field&& field, const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "kept members are copied as bytes");
        Z3D_LightingPreset* p = Editable();
        if (!p) return;
        field(*p) = value;
        if (p != output) return;
        T& k = field(*kept);
        k = value;
        Keep(&k, sizeof(T));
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
    // The members written into the output ({offset, size} in the preset)
    // with their values in kept, and the default set with them laid over,
    // which the blend takes in the default set's place.
    struct KeptRange {
        uint32_t offset, size;
    };
    std::vector<KeptRange> keptRanges;
    Z3D_LightingPreset* kept = nullptr;
    Z3D_LightingPreset* keptDefaults = nullptr;
    // The debug display's switch: -1 on, 0 off.
    int32_t debugDisplay = 0;

private:
    void Keep(const void* member, size_t size);
    // The default set with the kept members, or the default set itself.
    const Z3D_LightingPreset* DefaultsWithWrites();
};

// The kernel's blender, or none before its set-up.
RDP_Blender* RDP_GetBlender();
// The script's world render-parameter change: forces the preset of the
// loaded world of that key; key 0 clears the forced set, a key that names
// no loaded world changes nothing.
void RDP_ForceWorldPreset(uint32_t worldKey);
bool RDP_CreateKernelBlender();
void RDP_DestroyKernelBlender();
