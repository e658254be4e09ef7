/*
 * Keeps the layers of a multi-material and the materials of a list, and hands updates, pass
 * requests and parameter changes down to them. Both containers change size by building a new
 * pointer array first and swapping it in afterwards. A layer belongs to its multi-material and is
 * destroyed with it, while multi-materials and lists are given up through the loader, whose answer
 * decides whether they are deleted. Slots can be null, and the loops step over them. Flag masks
 * are stored results: they are current only after UpdateFlags.
 */
#include "render/materials/MultiMaterial.h"

#include <atomic>
#include <new>

#include "bigfile/Loader.h"
#include "core/Allocator.h"
#include "render/device/Renderer.h"
#include "render/materials/Material.h"
#include "render/materials/MaterialHandles.h"
#include "render/materials/Visual.h"

namespace {

// An array of n zeroed pointers; null for n = 0 and when it cannot be had.
template <typename T>
T** NewPointers(uint32_t n) {
    if (n == 0) return nullptr;
    void* block = mem::GetAllocator().TryAlloc(sizeof(T*) * n);
    if (block) std::memset(block, 0, sizeof(T*) * n);
    return static_cast<T**>(block);
}

}  // namespace

// ---- multi-material ----

bool Z3D_MultiMaterial::SetLayerCount(uint16_t n) {
    if (n == layerCount) return true;
    // Allocated before any layer is touched, so a failure returns with the material unchanged. For
    // n = 0 the null array is the expected result, not a failure.
    Z3D_Material** resized = NewPointers<Z3D_Material>(n);
    if (n && !resized) return false;
    // Destroys the surplus from the end: going from 5 layers to 2 removes 4, 3 and 2, and then the
    // pointers 0 and 1 move to the new array.
    for (uint32_t i = layerCount; i-- > n;)
        if (layers[i]) layers[i]->Destroy(true);
    for (uint32_t i = 0; i < n && i < layerCount; ++i) resized[i] = layers[i];
    mem::GetAllocator().Free(layers);
    layers = resized;
    layerCount = n;
    return true;
}

// Copies the values and clones each layer, so the copy shares no layer with this object. The
// linked material is not carried over, and null is returned when the copy or its layer array
// cannot be allocated.
Z3D_MultiMaterial* Z3D_MultiMaterial::Clone() const {
    Z3D_MultiMaterial* copy = new (std::nothrow) Z3D_MultiMaterial;
    if (!copy) return nullptr;
    copy->flags = flags;
    copy->alpha = alpha;
    copy->flagMask = flagMask;
    copy->baseFlags = baseFlags;
    copy->words[0] = words[0];
    copy->words[1] = words[1];
    if (!copy->SetLayerCount(layerCount)) {
        delete copy;
        return nullptr;
    }
    for (uint32_t i = 0; i < layerCount; ++i)
        if (layers[i]) copy->layers[i] = layers[i]->Clone(true);
    return copy;
}

void Z3D_MultiMaterial::Release(Z3D_MultiMaterial* material) {
    if (!material) return;
    loa::Interface* loader = loa::GetInterface();
    // Deleted only when the loader's Release answers true, or when there is no loader to ask.
    if (!loader || loader->Release(material)) delete material;
}

void Z3D_MultiMaterial::DestroyContents() {
    for (uint32_t i = 0; i < layerCount; ++i) {
        if (layers[i]) layers[i]->Destroy(true);
        layers[i] = nullptr;
    }
    mem::GetAllocator().Free(layers);
    layers = nullptr;
    layerCount = 0;
    Z3D_MultiMaterial* l = linked;
    // Cleared before the release, which can run the linked material's destructor and release its
    // own linked material in turn.
    linked = nullptr;
    Release(l);
}

uint32_t Z3D_MultiMaterial::UpdateFlags() {
    // Without layers the whole base flags count, together with EmptyFlags; with layers only their
    // bit 2 is used, below.
    if (layerCount == 0) return flagMask = baseFlags | EmptyFlags;
    flagMask = 0;
    for (uint32_t i = 0; i < layerCount; ++i) {
        Z3D_Material* m = layers[i];
        if (!m) continue;
        // Exclusion comes last and so also removes the bit taken from the base flags. Provided
        // 0x40, base flags 2 and excluded 0x40 give (0x40 | 2) & ~0x40 = 2.
        m->effectiveFlags = (m->GetProvidedFlags() | (baseFlags & 2)) & ~m->GetExcludedFlags();
        flagMask |= m->effectiveFlags;
    }
    return flagMask;
}

int Z3D_MultiMaterial::Update() {
    int last = 0;
    for (uint32_t i = 0; i < layerCount; ++i)
        if (layers[i]) {
            layers[i]->Update();
            last = 1;
        }
    return last;
}

uint32_t Z3D_MultiMaterial::CountPasses() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < layerCount; ++i)
        if (layers[i]) n += layers[i]->GetPassCount();
    return n;
}

uint32_t Z3D_MultiMaterial::GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < layerCount && n < capacity; ++i)
        if (layers[i]) n += layers[i]->GetPasses(out + n, flagMasks + n, capacity - n);
    return n;
}

int Z3D_MultiMaterial::Prepare(const Z3D_Visual* visual) {
    int rebuilt = 0;
    // Does not stop at the first rebuilt layer, because the later ones have to be prepared too.
    for (uint32_t i = 0; i < layerCount; ++i)
        if (layers[i] && layers[i]->Prepare(visual)) rebuilt = 1;
    return rebuilt;
}

void Z3D_MultiMaterial::ApplyObjectFlags(uint32_t objectFlags) {
    for (uint32_t i = 0; i < layerCount; ++i)
        if (layers[i]) layers[i]->ApplyObjectFlags(objectFlags);
}

bool Z3D_MultiMaterial::IsPlainOpaque() const {
    // Relies on the mask from the last UpdateFlags. A mask of 0x8000060 qualifies, while
    // 0x8000061, with the alpha-test bit, does not. The alpha must be exactly 1.
    return (flagMask & 0x40) && !(flagMask & 0x10000001u) && !(flags & NotPlainOpaque) && alpha == 1.0f;
}

Z3D_Material* Z3D_MultiMaterial::LayerFor(uint16_t layer) const {
    if (layerCount == 0) return nullptr;
    // An index past the end takes the last layer: with 3 layers, 7 gives layer 2. The slot may
    // still be null, which callers test.
    return layers[layer < layerCount ? layer : layerCount - 1];
}

int Z3D_MultiMaterial::GetIntParam(uint16_t layer, uint32_t id) const {
    const Z3D_Material* m = LayerFor(layer);
    if (!m) return -1;
    // The two ids answered here come after the null test, so a material without layers gives -1
    // even for its layer count.
    if (id == LayerEnabledId) return (m->flags & Z3D_Material::LayerDisabled) ? 0 : 1;
    if (id == LayerCountId) return layerCount;
    return m->GetIntParam(id);
}

float Z3D_MultiMaterial::GetFloatParam(uint16_t layer, uint32_t id) const {
    const Z3D_Material* m = LayerFor(layer);
    return m ? m->GetFloatParam(id) : -1.0f;
}

// A negative layer applies the setter to every layer and answers 1 if at least one took it;
// otherwise one layer is chosen and its own answer is returned.
template <typename F>
int Z3D_MultiMaterial::ForLayers(int32_t layer, F set) {
    if (layerCount == 0) return 0;
    if (layer >= 0) {
        // Limited before the cast, since 0x10000 would wrap to 0 and change the first layer
        // instead of the last.
        Z3D_Material* m = LayerFor(uint16_t(layer > 0xFFFF ? 0xFFFF : layer));
        return m ? set(*m) : 0;
    }
    int taken = 0;
    for (uint32_t i = 0; i < layerCount; ++i)
        if (layers[i] && set(*layers[i])) taken = 1;
    return taken;
}

int Z3D_MultiMaterial::SetIntParam(int32_t layer, uint32_t id, int value) {
    return ForLayers(layer, [&](Z3D_Material& m) {
        // The enable switch lives in the layer's flags and is handled here, so the material class
        // never receives this id.
        if (id != LayerEnabledId) return m.SetIntParam(id, value);
        if (value)
            m.flags &= ~Z3D_Material::LayerDisabled;
        else
            m.flags |= Z3D_Material::LayerDisabled;
        return 1;
    });
}

int Z3D_MultiMaterial::SetFloatParam(int32_t layer, uint32_t id, float value) {
    return ForLayers(layer, [&](Z3D_Material& m) { return m.SetFloatParam(id, value); });
}

int Z3D_MultiMaterial::SetFloat2Param(int32_t layer, uint32_t id, float a, float b) {
    return ForLayers(layer, [&](Z3D_Material& m) { return m.SetFloat2Param(id, a, b); });
}

int Z3D_MultiMaterial::SetFloat4Param(int32_t layer, uint32_t id, float a, float b, float c, float d) {
    return ForLayers(layer, [&](Z3D_Material& m) { return m.SetFloat4Param(id, a, b, c, d); });
}

int Z3D_MultiMaterial::SetPointerParam(int32_t layer, uint32_t id, const void* data, uint32_t size) {
    return ForLayers(layer, [&](Z3D_Material& m) { return m.SetPointerParam(id, data, size); });
}

// ---- material list ----

int Z3D_MaterialList::HandleParam(const Z3D_CommandRecord& command) {
    if (command.operation != 0 || command.parameter != 1) return 0;
    InvalidateAll();
    return 1;
}

Z3D_MultiMaterial* Z3D_MaterialList::GetMaterial(uint16_t index, const Z3D_Visual* visual) const {
    Z3D_MultiMaterial* candidate = nullptr;
    if (visual && (visual->flags & Z3D_Visual::OwnMaterials)) {
        // Clamped the way GetItem clamps, so that an override is found for the same entry: with 3
        // materials, sub-mesh 5 looks for an override of 2. An empty list leaves the index as it
        // is.
        const uint16_t wanted = count && index >= count ? uint16_t(count - 1) : index;
        for (uint32_t i = 0; i < visual->materialOverrideCount; ++i)
            if (visual->materialOverrides[i].subMesh == wanted) {
                candidate = visual->materialOverrides[i].material;
                break;
            }
    }
    // Sub-meshes without an override keep their list's entry.
    if (!candidate && count) candidate = GetItem(index);
    // A material without layers is treated like a missing one and replaced by the renderer's
    // default; without a renderer the result is null.
    if (candidate && candidate->layerCount) return candidate;
    return g_Z3DRendererBase ? g_Z3DRendererBase->GetDefaultMaterial() : nullptr;
}

Z3D_MultiMaterial* Z3D_MaterialList::GetItem(uint16_t index) const {
    // 0xFFFF gives null and is not clamped to the last entry like other large indices.
    if (index == 0xFFFF || count == 0) return nullptr;
    return items[index < count ? index : count - 1];
}

int Z3D_MaterialList::UpdateMaterials() {
    for (uint32_t i = 0; i < count; ++i)
        if (items[i]) items[i]->Update();
    return 1;
}

void Z3D_MaterialList::RegisterTextures() const {
    for (uint16_t i = 0; i < count; ++i)
        if (Z3D_MultiMaterial* m = items[i])
            for (uint16_t l = 0; l < m->LayerCount(); ++l)
                if (Z3D_Material* layer = m->Layer(l)) layer->RegisterTextures();
}

// More than a query: it recomputes the stored flags of each material and its layers, and clears
// the dirty mark that Resize sets.
uint32_t Z3D_MaterialList::UpdateFlags() {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (items[i]) mask |= items[i]->UpdateFlags();
    dirty = 0;
    return mask;
}

void Z3D_MaterialList::InvalidateAll() {
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_MultiMaterial* m = items[i];
        if (!m) continue;
        for (uint32_t l = 0; l < m->layerCount; ++l)
            if (m->layers[l]) m->layers[l]->InvalidatePasses();
    }
}

bool Z3D_MaterialList::Resize(uint16_t n, bool fill) {
    if (n == count) return true;
    Z3D_MultiMaterial** resized = NewPointers<Z3D_MultiMaterial>(n);
    if (n && !resized) return false;
    // New materials are made before the old array changes, so a failure only has to undo these.
    // Growing from 2 to 5 and failing at 4 deletes 3 and 2, and the list stays as it was.
    for (uint32_t i = count; i < n && fill; ++i)
        if (!(resized[i] = new (std::nothrow) Z3D_MultiMaterial)) {
            while (i-- > count) delete resized[i];
            mem::GetAllocator().Free(resized);
            return false;
        }
    // Kept entries move by pointer without a change of ownership; those past the new count are
    // released.
    for (uint32_t i = 0; i < n && i < count; ++i) resized[i] = items[i];
    for (uint32_t i = n; i < count; ++i) Z3D_MultiMaterial::Release(items[i]);
    mem::GetAllocator().Free(items);
    items = resized;
    count = n;
    dirty = 1;
    // Must follow the swap, since it walks the new items and count. The count also affects clamped
    // lookups: growing from 2 to 4 moves index 3 from items[1] to items[3].
    InvalidateAll();
    return true;
}

bool Z3D_MaterialList::SetCount(uint16_t n) { return Resize(n, true); }

// New slots stay null, and GetMaterial answers with the default material for them until they are
// filled.
bool Z3D_MaterialList::SetCountEmpty(uint16_t n) { return Resize(n, false); }

namespace {
std::atomic<Z3D_MaterialListGone> g_listGone{nullptr};
}  // namespace

void Z3D_SetMaterialListGoneHook(Z3D_MaterialListGone hook) { g_listGone.store(hook); }

Z3D_MultiMaterial::~Z3D_MultiMaterial() {
    // Forgotten before the contents go, so that the handle cannot lead to a material already being
    // taken apart.
    if (handleNamed) Z3D_ForgetMaterialHandles(this);
    DestroyContents();
}

Z3D_MaterialList::Z3D_MaterialList() { Z3D_NameMaterialList(this); }

Z3D_MaterialList::~Z3D_MaterialList() {
    Z3D_ForgetMaterialHandles(this);
    // The hook runs after the handle is gone but before Clear, so the items are still in place
    // when it is called. Loading it once makes the test and the call use the same hook.
    if (Z3D_MaterialListGone gone = g_listGone.load()) gone(this);
    Clear();
}

void Z3D_MaterialList::Clear() {
    for (uint32_t i = 0; i < count; ++i) Z3D_MultiMaterial::Release(items[i]);
    mem::GetAllocator().Free(items);
    items = nullptr;
    count = 0;
}

void Z3D_MaterialList::Release(Z3D_MaterialList* list) {
    if (!list) return;
    loa::Interface* loader = loa::GetInterface();
    if (!loader || loader->Release(list)) delete list;
}
