#include "world/RenderParamBlender.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/FrameTimer.h"
#include "kernel/EngineKernel.h"
#include "world/World.h"

namespace {

constexpr uint32_t kOfferCapacity = 16;
constexpr float kMinDuration = 0.001f;
constexpr uint32_t kImageEffectGroups =
    (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 14) | (1u << 15) |
    (1u << 21) | (1u << 23) | (1u << 25) | (1u << 26);

float Lerp(float a, float b, float t) { return a + t * (b - a); }

uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const float v = std::nearbyint(Lerp(float((a >> s) & 0xFF), float((b >> s) & 0xFF), t));
        out |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << s;
    }
    return out;
}

void LerpArray(float* out, const float* a, const float* b, int n, float t) {
    for (int i = 0; i < n; ++i) out[i] = Lerp(a[i], b[i], t);
}

bool Has(const Z3D_LightingPreset* s, uint32_t bit) { return (s->groupFlags & bit) != 0; }

// Copies the fields a group's rule reads. The record keeps the blocks of the
// groups listed here; the others are drawn by the renderer from its own
// blocks and carry only their presence bit.
void CopyGroup(Z3D_LightingPreset& d, const Z3D_LightingPreset& s, uint32_t g) {
    switch (g) {
        case 0: d.headerA = s.headerA; break;
        case 1:
            d.clearColor = s.clearColor;
            d.ambientColor = s.ambientColor;
            d.thirdColor = s.thirdColor;
            break;
        case 2: d.fog = s.fog; break;
        case 3:
            d.deferredSwitch = s.deferredSwitch;
            d.deferredValue = s.deferredValue;
            d.deferredWord = s.deferredWord;
            break;
        case 4:
            d.farClip = s.farClip;
            d.nearClip = s.nearClip;
            d.distanceScale = s.distanceScale;
            d.viewDistance = s.viewDistance;
            break;
        case 11: std::copy(s.lightValues, s.lightValues + 3, d.lightValues); break;
        case 13: d.hdr = s.hdr; break;
        case 17:
            d.overlayFlags = s.overlayFlags;
            d.overlayTexture = s.overlayTexture;
            d.overlayImage = s.overlayImage;
            std::copy(s.overlayVectorA, s.overlayVectorA + 4, d.overlayVectorA);
            std::copy(s.overlayVectorB, s.overlayVectorB + 4, d.overlayVectorB);
            break;
        case 24: d.projObjectsMask = s.projObjectsMask; break;
        case 26:
            d.aaEnabled = s.aaEnabled;
            std::copy(s.aaValues, s.aaValues + 3, d.aaValues);
            break;
        default: break;
    }
}

void BlendGroup(Z3D_LightingPreset& o, const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, uint32_t g,
                float t, bool complete) {
    switch (g) {
        case 1:
            o.clearColor = LerpColor(a.clearColor, b.clearColor, t);
            o.ambientColor = LerpColor(a.ambientColor, b.ambientColor, t);
            o.thirdColor = LerpColor(a.thirdColor, b.thirdColor, t);
            break;
        case 2: {
            const bool ea = a.fog.flags & 1, eb = b.fog.flags & 1;
            o.fog.flags = complete ? b.fog.flags : (a.fog.flags | b.fog.flags);
            o.fog.color = LerpColor(a.fog.color, b.fog.color, t);
            for (int i = 0; i < 4; ++i) o.fog.colors[i] = LerpColor(a.fog.colors[i], b.fog.colors[i], t);
            LerpArray(o.fog.values13, a.fog.values13, b.fog.values13, 4, t);
            // A side without fog does not pull the distances.
            auto side = [](bool on, float v, float other) { return on ? v : other; };
            o.fog.density = Lerp(side(ea, a.fog.density, b.fog.density), side(eb, b.fog.density, a.fog.density), t);
            o.fog.start = Lerp(side(ea, a.fog.start, b.fog.start), side(eb, b.fog.start, a.fog.start), t);
            o.fog.end = Lerp(side(ea, a.fog.end, b.fog.end), side(eb, b.fog.end, a.fog.end), t);
            break;
        }
        case 11: LerpArray(o.lightValues, a.lightValues, b.lightValues, 3, t); break;
        case 17: o.BlendOverlay(a, b, t, SYS_FrameTimer().frameTime); break;
        case 26:
            o.aaEnabled = a.aaEnabled | b.aaEnabled;
            LerpArray(o.aaValues, a.aaValues, b.aaValues, 3, t);
            break;
        default: CopyGroup(o, b, g); break;
    }
}

RDP_Blender* g_blender = nullptr;

}  // namespace

RDP_Blender::RDP_Blender() {
    neutral = new Z3D_LightingPreset;
    snapshot = new Z3D_LightingPreset;
    snapshot->groupFlags = 0;
    Init();
}

RDP_Blender::~RDP_Blender() {
    Release();
    delete neutral;
    delete snapshot;
}

void RDP_Blender::Init() {
    transitionMask = 0;
    offers.clear();
    offers.reserve(kOfferCapacity);
    delete output;
    delete defaults;
    output = new Z3D_LightingPreset;
    output->clearColor = 0;
    output->groupFlags = Z3D_LightingPreset::kAllCategories;
    defaults = new Z3D_LightingPreset;
    defaults->clearColor = 0;
    defaults->ambientColor = 0xFFC0C0C0;
    defaults->categories = Z3D_LightingPreset::kAllCategories;
    neutral->SetDefaults();
    neutral->fog.flags = 0;
    neutral->groupFlags = 0;
    neutral->categories = 0;
    std::fill(std::begin(previousPriorities), std::end(previousPriorities), uint8_t(0));
    for (GroupState& g : groups) g = GroupState();
}

void RDP_Blender::Reset() {
    if (!output) return;
    output->SetDefaults();
    output->clearColor = 0;
    std::fill(std::begin(previousPriorities), std::end(previousPriorities), uint8_t(0));
}

void RDP_Blender::Offer(Z3D_LightingPreset* set, MDF* component) {
    if (!set) return;
    if (offers.size() == offers.capacity())
        offers.reserve(offers.empty() ? 8 : offers.capacity() + std::max<size_t>(1, offers.capacity() / 4));
    offers.push_back({set, component});
}

void RDP_Blender::ClearOffers() { offers.clear(); }

void RDP_Blender::Release() {
    std::vector<OfferRecord>().swap(offers);
    delete output;
    output = nullptr;
    delete defaults;
    defaults = nullptr;
}

const Z3D_LightingPreset* RDP_Blender::Chosen() const {
    if (forced) return forced;
    return useDefault ? defaults : output;
}

Z3D_LightingPreset* RDP_Blender::Editable() {
    if (forced) return const_cast<Z3D_LightingPreset*>(forced);
    return useDefault ? defaults : output;
}

void RDP_Blender::Blend(uint32_t n, double now) {
    if (forced || !output || !defaults || n >= 8) return;
    defaults->priority = 0;
    defaults->categories = Z3D_LightingPreset::kAllCategories;
    const uint32_t viewBit = 1u << n;
    uint8_t winner[RDP_GroupCount] = {};
    bool notDropped[RDP_GroupCount];
    for (uint32_t i = 0; i < RDP_GroupCount; ++i) {
        for (const OfferRecord& o : offers)
            if ((o.set->viewportMask & viewBit) && (o.set->categories & (1u << i)))
                winner[i] = std::max(winner[i], o.set->priority);
        notDropped[i] = winner[i] >= previousPriorities[i];
        previousPriorities[i] = winner[i];
    }
    // The last set visited with the winning priority is the group's target;
    // sets before it in the same blend would only start transitions that it
    // replaces at once, and restarted every frame they would freeze the fade.
    Z3D_LightingPreset* candidate[RDP_GroupCount] = {};
    auto visit = [&](Z3D_LightingPreset* s) {
        if (!(s->viewportMask & viewBit) && s != defaults) return;
        for (uint32_t i = 0; i < RDP_GroupCount; ++i)
            if (s->priority == winner[i] && (s->categories & (1u << i))) candidate[i] = s;
    };
    visit(defaults);
    for (const OfferRecord& o : offers) visit(o.set);
    for (uint32_t i = 0; i < RDP_GroupCount; ++i) {
        const uint32_t bit = 1u << i;
        Z3D_LightingPreset* s = candidate[i];
        if (!s || (groups[i].target == s && !(s->restartMask & bit))) continue;
        {
            CopyGroup(*snapshot, *output, i);
            snapshot->groupFlags = (snapshot->groupFlags & ~bit) | (output->groupFlags & bit);
            const Z3D_LightingPreset* previous = groups[i].target ? groups[i].target : defaults;
            groups[i].duration = notDropped[i] ? s->fadeInSeconds : previous->fadeOutSeconds;
            groups[i].target = s;
            groups[i].start = now;
            s->restartMask &= ~bit;
            transitionMask |= bit;
        }
    }

    for (uint32_t i = 0; i < RDP_GroupCount; ++i) {
        const uint32_t bit = 1u << i;
        const Z3D_LightingPreset* to = groups[i].target;
        if (!to) {
            output->groupFlags &= ~bit;
            continue;
        }
        const float duration = std::max(groups[i].duration, kMinDuration);
        const double raw = (now - groups[i].start) / duration;
        const bool complete = raw > 1.0;
        const float t = static_cast<float>(std::clamp(raw, 0.0, 1.0));
        const bool fromHas = Has(snapshot, bit), toHas = Has(to, bit);
        const Z3D_LightingPreset* from = snapshot;
        if (!fromHas && toHas) from = neutral;
        if (fromHas && !toHas) to = neutral;
        if (!fromHas && !toHas) {
            output->groupFlags &= ~bit;
        } else {
            output->groupFlags |= bit;
            BlendGroup(*output, *from, *to, i, t, complete);
        }
        if (bit & kImageEffectGroups) {
            if (fromHas || toHas) output->imageEffectFlags |= bit;
            if (complete && !toHas) output->imageEffectFlags &= ~bit;
        }
        if (complete) transitionMask &= ~bit;
    }
    output->blendChanged = 1;
    const uint32_t bit26 = 1u << 26;
    if (!(output->groupFlags & bit26))
        output->group26Switch = 0;
    else if (output->aaEnabled & 0x7)
        output->group26Switch = 1;
}

RDP_Blender* RDP_GetBlender() { return g_blender; }

void RDP_ForceWorldPreset(uint32_t worldKey) {
    if (!g_blender) return;
    if (worldKey == 0) {
        g_blender->forced = nullptr;
        return;
    }
    if (const World* w = WOR_FindWorldByKey(worldKey)) g_blender->forced = w->lightingPreset;
}

bool RDP_CreateKernelBlender() {
    if (!g_blender) g_blender = new (std::nothrow) RDP_Blender;
    if (EngineKernel* k = ENG_GetKernel()) k->blender = g_blender;
    return g_blender != nullptr;
}

void RDP_DestroyKernelBlender() {
    if (EngineKernel* k = ENG_GetKernel()) k->blender = nullptr;
    delete g_blender;
    g_blender = nullptr;
}
