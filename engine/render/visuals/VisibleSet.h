#pragma once

// The visible-set collector: what a view's cull found, one bucket per kind
// of drawing the frame does, each a list of visuals in the order the passes
// draw them once the set is sorted.

#include <cstdint>

#include "core/DynArray.h"

class Z3D_InstanceBatcher;
class Z3D_Visual;

class Z3D_VisibleSet {
public:
    enum Bucket : uint32_t {
        Opaque,
        GBuffer,
        AfterLighting,
        SecondGBuffer,
        LateOpaque,
        EarlyTransparency,
        Transparency,
        PostLit,
        Lights,
        SceneHooks,
        PostProcessMask,
        Glow,
        Refraction,
        TextureProjection,
        Outline,
        AmbientLights,
        ViewerDecals,
        ViewerWater,
        ViewerVegetation,
        ViewerLate,
        Interface,
        BucketCount
    };
    // The interface movie's bit of a visual's second flag word.
    static constexpr uint32_t InterfaceRenderFlag = 0x40000;
    // Pass masks of the material layers that go to the G-buffer and after-lighting buckets.
    static constexpr uint32_t GBufferLayer = 0x40, AfterLightingLayer = 0x100;
    // The kind of a shadow view's set: the casters (flag 0x2) in its first bucket.
    static constexpr uint32_t CasterKind = 0x2;

    Z3D_VisibleSet() = default;
    Z3D_VisibleSet(const Z3D_VisibleSet&) = delete;
    Z3D_VisibleSet& operator=(const Z3D_VisibleSet&) = delete;

    // Every bucket emptied; the project and lighting mode choose where the
    // shared bits go until the next Begin.
    void Begin(int32_t projectId, bool forwardLighting);
    // Into every bucket whose bit the visual's flags have; its material
    // layers and those of its child list by their pass masks. False when a
    // bucket could not grow (the visual is then in some buckets only).
    bool Add(Z3D_Visual* visual);
    bool AddMaterials(Z3D_Visual* visual);
    // Opaque-like buckets near to far, the transparent ones far to near,
    // by the visuals' sort keys against the renderer's current view; equal
    // keys keep the order of adding.
    void Sort();
    // One visual into a sorted bucket at its place by the same keys: after
    // those whose keys do not exceed its own. False when the bucket cannot grow.
    bool Insert(Bucket b, Z3D_Visual* visual);
    // The frame's preparation of what the view draws: sorted, the geometric
    // objects of every bucket of more than one merged by the batcher (none:
    // nothing merged), then the skin requests the objects' preparation
    // queued become this view's jobs.
    void PrepareFrame(Z3D_InstanceBatcher* batcher);

    uint32_t Count(Bucket b) const { return m_buckets[b].Count(); }
    Z3D_Visual* const* Items(Bucket b) const { return m_buckets[b].Data(); }
    bool Empty(Bucket b) const { return m_buckets[b].Count() == 0; }

    // OR of the flag words of the visuals added since Begin.
    uint32_t mask = 0;
    // Filled by the mask pass.
    uint32_t maskKinds = 0;
    // The visual kinds (flag bits) the cull may hand over.
    uint32_t kindMask = 0xFFFFFFFFu;

private:
    bool Put(Bucket b, Z3D_Visual* visual);

    DynArray<Z3D_Visual*> m_buckets[BucketCount];
    int32_t m_projectId = -1;
    bool m_forward = false;
};
