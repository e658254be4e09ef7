/*
 * Files the visuals a cull hands over into one list per drawing pass. Begin empties the lists and
 * fixes the project and lighting mode; Add then files by flag bits and AddMaterials by material
 * layers, so one visual can sit in several buckets. PrepareFrame sorts, lets the batcher merge
 * geometric objects and starts the skin jobs last, while Insert serves a bucket that is already
 * sorted. The buckets hold plain pointers and take no references.
 */
#include "render/visuals/VisibleSet.h"

#include <algorithm>
#include <vector>

#include "core/math/Vector3.h"
#include "render/materials/MaterialPassMask.h"
#include "render/materials/Visual.h"
#include "render/visuals/GeometricObject.h"
#include "render/scene/InstanceBatcher.h"
#include "render/scene/SkinModifier.h"

namespace {

struct BucketBit {
    Z3D_VisibleSet::Bucket bucket;
    uint32_t bit;
};

// Bits every project files alike.
constexpr BucketBit kCommon[] = {
    {Z3D_VisibleSet::Opaque, 0x20},
    {Z3D_VisibleSet::SecondGBuffer, 0x200},
    {Z3D_VisibleSet::LateOpaque, 0x1000},
    {Z3D_VisibleSet::EarlyTransparency, 0x800},
    {Z3D_VisibleSet::Transparency, 0x08},
    {Z3D_VisibleSet::PostLit, 0x20000},
    {Z3D_VisibleSet::Lights, 0x4000},
    {Z3D_VisibleSet::SceneHooks, 0x2000000},
    {Z3D_VisibleSet::PostProcessMask, 0x80000},
    {Z3D_VisibleSet::Glow, 0x100000},
    {Z3D_VisibleSet::Refraction, 0x10},
    {Z3D_VisibleSet::Outline, 0x800000},
    {Z3D_VisibleSet::AmbientLights, 0x40000000},
};

// Read for project 1 alone. Bit 0x800000 stands in the common table too, so there such a visual
// lands in both Outline and ViewerLate.
constexpr BucketBit kViewer[] = {
    {Z3D_VisibleSet::ViewerDecals, 0x2000},
    {Z3D_VisibleSet::ViewerWater, 0x04},
    {Z3D_VisibleSet::ViewerVegetation, 0x200000},
    {Z3D_VisibleSet::ViewerLate, 0x800000},
};

bool FarToNear(Z3D_VisibleSet::Bucket b) {
    return b == Z3D_VisibleSet::Transparency || b == Z3D_VisibleSet::EarlyTransparency ||
           b == Z3D_VisibleSet::Refraction;
}

}  // namespace

// kindMask is left as it was, so a set made for a shadow view stays one from frame to frame.
void Z3D_VisibleSet::Begin(int32_t projectId, bool forwardLighting) {
    for (DynArray<Z3D_Visual*>& b : m_buckets) b.Clear();
    mask = 0;
    maskKinds = 0;
    m_projectId = projectId;
    m_forward = forwardLighting;
}

bool Z3D_VisibleSet::Put(Bucket b, Z3D_Visual* visual) { return m_buckets[b].Push(visual); }

bool Z3D_VisibleSet::Add(Z3D_Visual* visual) {
    if (!visual) return true;
    const uint32_t f = visual->flags;
    // Gathered before any filing, so the mask also shows flags of visuals that end up in no
    // bucket.
    mask |= f;
    // Compared for equality, not tested as a bit: the default mask of all ones contains 0x2 as
    // well and must take the full path below.
    if (kindMask == CasterKind) return (f & CasterKind) ? Put(Opaque, visual) : true;
    bool ok = true;
    // A failed Put does not stop the rest, since &= still makes the call. Flags 0x28 file the
    // visual under both Opaque (0x20) and Transparency (0x08).
    for (const BucketBit& e : kCommon)
        if (f & e.bit) ok &= Put(e.bucket, visual);
    // The shared decal bit goes with the lighting mode.
    if (f & 0x400) ok &= Put(m_forward ? LateOpaque : SecondGBuffer, visual);
    if (m_projectId != 1 && (f & 0x2000)) ok &= Put(TextureProjection, visual);
    // With 0x800000 set the common table has already put the visual in Outline; the test keeps it
    // from being listed there twice.
    if (m_projectId == 2 && !(f & 0x800000) && (f & 0x200000)) ok &= Put(Outline, visual);
    if (m_projectId == 1)
        for (const BucketBit& e : kViewer)
            if (f & e.bit) ok &= Put(e.bucket, visual);
    if (visual->renderFlags & InterfaceRenderFlag) ok &= Put(Interface, visual);
    ok &= AddMaterials(visual);
    return ok;
}

bool Z3D_VisibleSet::AddMaterials(Z3D_Visual* visual) {
    uint32_t layers = Z3D_MaterialPassMask(*visual);
    // A bounded walk: a child list that loops on itself ends.
    uint32_t steps = 0;
    // Only the masks of the children are gathered: the parent is filed, once per bucket however
    // many children share a layer. Coming back to the parent also ends the walk.
    for (Z3D_Visual* c = visual->nextChild; c && c != visual && steps < 4096; c = c->nextChild, ++steps)
        layers |= Z3D_MaterialPassMask(*c);
    bool ok = true;
    if (layers & GBufferLayer) ok &= Put(GBuffer, visual);
    // Forward lighting draws the G-buffer layers in the pass after lighting
    // (its pass mask gains their bit), which reads this bucket.
    const uint32_t afterLighting = m_forward ? (AfterLightingLayer | GBufferLayer) : AfterLightingLayer;
    if (layers & afterLighting) ok &= Put(AfterLighting, visual);
    return ok;
}

namespace {

// Smaller keys draw first; the sign of -1 turns the order round for the transparent buckets. The
// centre and the auxiliary word are not used here.
uint32_t SortKey(Z3D_Visual* visual, Z3D_VisibleSet::Bucket b) {
    mth::Vector3 centre;
    uint32_t auxiliary = 0;
    return visual->GetSortKey(centre, FarToNear(b) ? -1.0f : 1.0f, 10000.0f, auxiliary);
}

}  // namespace

bool Z3D_VisibleSet::Insert(Bucket b, Z3D_Visual* visual) {
    DynArray<Z3D_Visual*>& list = m_buckets[b];
    const uint32_t key = SortKey(visual, b);
    uint32_t at = 0;
    while (at < list.Count() && SortKey(list.Data()[at], b) <= key) ++at;
    // Grows the list before anything moves, so a failure leaves the order intact. With keys 2, 5,
    // 5, 9 and a new 5, the place is 3: the 9 moves to slot 4 and the newcomer follows its equals.
    if (!list.Push(visual)) return false;
    Z3D_Visual** items = list.Data();
    for (uint32_t i = list.Count() - 1; i > at; --i) items[i] = items[i - 1];
    items[at] = visual;
    return true;
}

void Z3D_VisibleSet::Sort() {
    struct Keyed {
        uint32_t key;
        Z3D_Visual* visual;
    };
    std::vector<Keyed> keyed;
    for (uint32_t b = 0; b < BucketCount; ++b) {
        DynArray<Z3D_Visual*>& list = m_buckets[b];
        if (list.Count() < 2) continue;
        keyed.clear();
        // Each key is worked out once per visual here, not again at every comparison.
        for (uint32_t i = 0; i < list.Count(); ++i) keyed.push_back({SortKey(list.Data()[i], Bucket(b)), list.Data()[i]});
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& c) { return a.key < c.key; });
        for (uint32_t i = 0; i < list.Count(); ++i) list.Data()[i] = keyed[i].visual;
    }
}

void Z3D_VisibleSet::PrepareFrame(Z3D_InstanceBatcher* batcher) {
    Sort();
    if (batcher) {
        DynArray<Z3D_GeometricObject*> objects;
        std::vector<Z3D_Visual*> others;
        for (DynArray<Z3D_Visual*>& list : m_buckets) {
            if (list.Count() < 2) continue;
            objects.Clear();
            others.clear();
            for (uint32_t i = 0; i < list.Count(); ++i) {
                Z3D_Visual* v = list.Data()[i];
                auto* o = dynamic_cast<Z3D_GeometricObject*>(v);
                // An object the list cannot take is kept among the others, so that it is still
                // drawn.
                if (!o || !objects.Push(o)) others.push_back(v);
            }
            if (objects.Count() < 2) continue;
            const uint32_t before = objects.Count();
            batcher->Batch(objects, 2);
            // An equal count is taken as nothing merged, and the bucket keeps its sorted order.
            // Otherwise, of five visuals with three objects merged into one, the bucket ends with
            // three entries: the two others, then the merged one.
            if (objects.Count() == before) continue;
            // Members merged: the bucket draws the others, then the list.
            list.Clear();
            for (Z3D_Visual* v : others) list.Push(v);
            for (uint32_t i = 0; i < objects.Count(); ++i) list.Push(objects.Data()[i]);
        }
    }
    Z3D_SkinFlushJobs();
}
