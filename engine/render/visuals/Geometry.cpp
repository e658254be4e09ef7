/*
 * Keeps an editable mesh and what is derived from it in step: its elements and their triangles,
 * the chained modifiers attached to it, the vertex format and the colour layers. The modifier list
 * drives much of this. Its requirements are joined into the vertex format, which decides the
 * static flag, and a format that no longer covers the GPU-side modifier makes Refresh call
 * Rebuild. Rebuild drops the GPU data before working out the format again, while the mesh arrays
 * edited here stay as the source for the next build. Within an element the face normals and
 * second-set indices run parallel to the triangles, so the methods that change the triangle count
 * resize them too.
 */
#include "render/visuals/Geometry.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>

#include "core/bv/BoundingVolume.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/scene/GeometryGpuBuild.h"
#include "render/visuals/GeometryModifier.h"

Z3D_geometric::Z3D_geometric() {
    kind = KindGeometry;
    boundingVolume = BV_NewOOBox(mth::Vector3{0, 0, 0}, mth::Vector3{0, 0, 0});
}

Z3D_geometric::~Z3D_geometric() {
    // A geometry built in code and dropped without its release still gives
    // its modifiers and derived tables back.
    ReleasePlainMesh();
    DestroyModifiers();
    FreeAdjacency();
    FreeSearchTree();
}

void Z3D_geometric::Release() {
    // Until this answers true nothing is freed, so the geometry stays whole for its other holders.
    if (!DropLoaderReference()) return;
    ReleaseGpuData();
    DestroyModifiers();
    FreeAdjacency();
    FreeSearchTree();
    ReleaseBase();
}

void Z3D_geometric::ReleaseGpuData() {
    ReleasePlainMesh();
    gpuVertices = nullptr;
    indexBuffers = nullptr;
    vertexDeclaration = nullptr;
    indexDataWord = 0;
    pointIBIndirection.clear();
    drawCache.Release();
}

void Z3D_geometric::UpdateVertexFormat() {
    // The streams of the GPU build join these bits when it exists.
    SetVertexFormatFrom(0);
}

// A single modifier can cost the geometry its static flag. From base 0, a modifier asking for 0x40
// gives format 0x40, which meets DynamicFormatBits, so staticFlag becomes 0; one asking only for
// 0x1 leaves it at 1.
void Z3D_geometric::SetVertexFormatFrom(uint32_t base) {
    vertexFormat = base;
    for (Z3D_GeometryModifier* m = modifiers; m; m = m->next) {
        m->owner = this;
        vertexFormat |= m->GetRequirements();
    }
    staticFlag = (vertexFormat & DynamicFormatBits) ? 0 : 1;
}

void Z3D_geometric::Rebuild() {
    ReleaseGpuData();
    UpdateVertexFormat();
    ++changeCounter;
}

uint32_t Z3D_geometric::SetMaterialList(Z3D_MaterialList* list) {
    // Only the pointer is compared: setting the same list again costs no rebuild, but a list whose
    // contents changed in place is not noticed here.
    if (list == materialList) return 0;
    Z3D_VisualResource::SetMaterialList(list);
    Rebuild();
    return 1;
}

namespace {
// The flag masks of the multi-materials an element names by its material
// and its second material; the object's instance stands in for its index.
template <typename Lookup>
uint32_t ElementRequirements(const std::vector<Z3D_GeometryElement>& elements, const Z3D_MaterialList* list,
                             Lookup lookup) {
    // The lookups passed in rely on this test: past it the list is not null and Count() - 1 cannot
    // wrap below zero. When there are elements but no lookup finds a material, the answer is 0,
    // not the default word.
    if (!list || list->Count() == 0 || elements.empty()) return Z3D_DefaultRequirements;
    uint32_t flags = 0;
    for (const Z3D_GeometryElement& e : elements)
        for (uint16_t index : {e.material, e.secondaryMaterial})
            if (const Z3D_MultiMaterial* m = lookup(index)) flags |= m->flagMask;
    return flags;
}
}  // namespace

uint32_t Z3D_geometric::GetRequirements(const Z3D_MaterialList* list) const {
    return ElementRequirements(elements, list, [&](uint16_t i) { return list->GetItem(i); });
}

uint32_t Z3D_geometric::GetRequirementsForObject(const Z3D_MaterialList* list, const Z3D_Visual* visual) const {
    // The cast gives null for a null visual or one of another class, and the answer then comes
    // from the list alone.
    const auto* o = dynamic_cast<const Z3D_GeometricObject*>(visual);
    return ElementRequirements(elements, list, [&](uint16_t i) -> const Z3D_MultiMaterial* {
        // Must come before the clamp, which would turn 0xFFFF into the last index and give an
        // element without a second material the flags of the last material's instance.
        if (i == Z3D_GeometryElement::NoMaterial) return nullptr;
        if (o && !o->materialInstances.empty()) {
            // Indices past the list take its last material, instances too.
            const uint32_t clamped = std::min<uint32_t>(i, list->Count() - 1);
            // With three materials in the list, index 7 is clamped to 2 and finds the instance
            // made for sub-mesh 2.
            if (const Z3D_MultiMaterial* instance = o->FindMaterialInstance(clamped)) return instance;
        }
        return list->GetItem(i);
    });
}

// Only sets the mark and never clears it, so marks from several geometries sharing a list add up.
// The answer is 0 in each case.
uint32_t Z3D_geometric::MarkUsedMaterials(Z3D_MaterialList* list) {
    if (!list || list->Count() == 0) return 0;
    for (const Z3D_GeometryElement& e : elements) {
        if (Z3D_MultiMaterial* m = list->GetItem(e.material)) m->flagMask |= MaterialUsed;
        if (e.secondaryMaterial != Z3D_GeometryElement::NoMaterial)
            if (Z3D_MultiMaterial* m = list->GetItem(e.secondaryMaterial)) m->flagMask |= MaterialUsed;
    }
    return 0;
}

void Z3D_geometric::Refresh() {
    for (Z3D_GeometryModifier* m = modifiers; m; m = m->next) {
        m->owner = this;
        m->Prepare();
    }
    // The scan comes before the format test because it chooses the gpuModifier tested there.
    ScanModifiers();
    if (gpuModifier) {
        const uint32_t needed = gpuModifier->GetRequirements();
        // Each needed bit must be present: with 0x60 needed and 0x40 in the format, the masked
        // result 0x40 differs and the GPU data is dropped.
        if ((vertexFormat & needed) != needed) Rebuild();
    }
    if (!uvs2.empty()) {
        for (Z3D_GeometryElement& e : elements) {
            e.flags |= Z3D_GeometryElement::HasSecondSet;
            // Three indices a triangle, so 10 triangles need 30. An array of the right size keeps
            // its contents; one of another size is replaced by zeros.
            if (e.secondSet.size() != size_t(e.TriangleCount()) * 3) e.secondSet.assign(size_t(e.TriangleCount()) * 3, 0);
        }
    }
}

void Z3D_geometric::Prepare(Z3D_Visual* visual) {
    for (Z3D_GeometryModifier* m = modifiers; m; m = m->next) {
        m->owner = this;
        m->TrackObject(visual);
        m->ResetObject(visual);
    }
}

void Z3D_geometric::Forget(const Z3D_Visual* visual) {
    for (Z3D_GeometryModifier* m = modifiers; m; m = m->next) m->ForgetObject(visual);
}

// Recomputes the CpuModifiers flag and gpuModifier from the list. The first GPU-side modifier in
// list order wins and later ones are passed over. The Disabled flag is not looked at here, though
// ApplyModifiers does skip disabled modifiers.
void Z3D_geometric::ScanModifiers() {
    mu32_Flags &= ~CpuModifiers;
    gpuModifier = nullptr;
    for (Z3D_GeometryModifier* m = modifiers; m; m = m->next) {
        m->owner = this;
        if ((m->flags & Z3D_GeometryModifier::GpuSide) == 0)
            mu32_Flags |= CpuModifiers;
        else if (!gpuModifier)
            gpuModifier = m;
    }
}

// n counts down only on modifiers of the wanted type, since the type is tested first: n = 0 finds
// the first of them, n = 1 the second.
Z3D_GeometryModifier* Z3D_geometric::FindModifier(uint32_t type, uint32_t n) const {
    for (Z3D_GeometryModifier* m = modifiers; m; m = m->next)
        if (m->GetType() == type && n-- == 0) return m;
    return nullptr;
}

bool Z3D_geometric::HasModifier(const Z3D_GeometryModifier* modifier) const {
    for (const Z3D_GeometryModifier* m = modifiers; m; m = m->next)
        if (m == modifier) return true;
    return false;
}

// The modifier must not be in a list already, because clearing next cuts off whatever followed it.
// The CpuModifiers flag and gpuModifier are not updated here; ScanModifiers does that.
void Z3D_geometric::AppendModifier(Z3D_GeometryModifier* modifier) {
    if (!modifier) return;
    modifier->owner = this;
    modifier->next = nullptr;
    Z3D_GeometryModifier** link = &modifiers;
    while (*link) link = &(*link)->next;
    *link = modifier;
}

// Each modifier receives the matrix the one before it returned. When none applies, the caller's
// own pointer comes back, so the result may be the argument itself.
const mth::Matrix4* Z3D_geometric::ApplyModifiers(Z3D_Visual* object, const mth::Matrix4* matrix) {
    for (Z3D_GeometryModifier* m = modifiers; m; m = m->next) {
        m->owner = this;
        if ((m->flags & (Z3D_GeometryModifier::Disabled | Z3D_GeometryModifier::GpuSide)) == 0)
            matrix = m->Apply(object, matrix);
    }
    return matrix;
}

void Z3D_geometric::DestroyModifiers() {
    Z3D_GeometryModifier* m = modifiers;
    // The list is emptied before the first Destroy, so a second call, such as the destructor's
    // after Release, finds nothing left to destroy.
    modifiers = nullptr;
    gpuModifier = nullptr;
    while (m) {
        // Read before Destroy, after which the modifier may no longer exist.
        Z3D_GeometryModifier* next = m->next;
        m->Destroy();
        m = next;
    }
}

bool Z3D_geometric::SetPoint(uint32_t i, float x, float y, float z) {
    if (i >= points.size()) return false;
    points[i] = {x, y, z};
    return true;
}

bool Z3D_geometric::SetUV(uint32_t i, float u, float v, uint32_t set) {
    std::vector<float>* uv = set == 0 ? &uvs : set == 1 ? &uvs2 : nullptr;
    // Two floats make one entry: an array of 10 floats takes i from 0 to 4. A set other than 0 or
    // 1 is refused as well.
    if (!uv || i >= uv->size() / 2) return false;
    (*uv)[size_t(i) * 2] = u;
    (*uv)[size_t(i) * 2 + 1] = v;
    return true;
}

bool Z3D_geometric::AllocateElementData(Z3D_GeometryElement& e, bool faceNormals) const {
    // The count is the size of the triangle array, so it must be read before that array is
    // emptied. Callers resize the triangles first to pass the count in; their contents are then
    // replaced by zeroed triangles.
    const uint32_t n = e.TriangleCount();
    e.triangles = {};
    e.faceNormals = {};
    e.secondSet = {};
    try {
        e.triangles.assign(n, Z3D_Triangle{});
        const bool withFaceNormals = (faceNormals && (e.flags & Z3D_GeometryElement::FaceNormalsOld)) ||
                                     (mu32_Flags & FaceNormals);
        e.faceNormals.assign(withFaceNormals ? n : 0, Z3D_Vec3f{});
        e.secondSet.assign((e.flags & Z3D_GeometryElement::HasSecondSet) ? size_t(n) * 3 : 0, 0);
    } catch (const std::bad_alloc&) {
        // A partial allocation is undone, leaving the element with zero triangles rather than with
        // arrays of different lengths.
        e.triangles = {};
        e.faceNormals = {};
        e.secondSet = {};
        return false;
    }
    return true;
}

// The materials and flags stay as they were; only the arrays and the name are emptied.
void Z3D_geometric::FreeElementData(Z3D_GeometryElement& e) {
    e.triangles = {};
    e.faceNormals = {};
    e.secondSet = {};
    e.name = {};
}

void Z3D_geometric::CopyElementData(Z3D_GeometryElement& destination, const Z3D_GeometryElement& source) {
    destination = source;
}

// Triangle indices are copied unchanged, so both elements must index the same point, normal and
// vertex arrays. The destination keeps its own materials and name.
void Z3D_geometric::AppendElementData(Z3D_GeometryElement& d, const Z3D_GeometryElement& s) {
    // Both counts are taken before the insert, which changes the destination's size.
    const size_t own = d.triangles.size(), added = s.triangles.size();
    d.triangles.insert(d.triangles.end(), s.triangles.begin(), s.triangles.end());
    auto append = [&](auto& to, const auto& from, size_t per) {
        if (from.empty() && to.empty()) return;
        // For 2 own and 3 added triangles at 3 a triangle, an empty destination first becomes 6
        // zeros, then takes up to 9 source values, and the last resize makes it 15 even when the
        // source was short.
        to.resize(own * per);  // the own part zero-filled when it had none
        to.insert(to.end(), from.begin(), from.begin() + std::min(from.size(), added * per));
        to.resize((own + added) * per);
    };
    append(d.secondSet, s.secondSet, 3);
    append(d.faceNormals, s.faceNormals, 1);
    d.flags |= s.flags;
}

bool Z3D_geometric::SetElement(uint32_t i, uint32_t triangleCount, uint16_t material, uint16_t secondaryMaterial,
                               bool secondSet) {
    if (i >= elements.size()) return false;
    Z3D_GeometryElement& e = elements[i];
    e.material = material;
    e.secondaryMaterial = secondaryMaterial;
    e.flags = secondSet ? Z3D_GeometryElement::HasSecondSet : 0;
    e.triangles.resize(triangleCount);
    return AllocateElementData(e, false);
}

void Z3D_geometric::AddElement(uint16_t material, uint16_t secondaryMaterial, uint32_t triangleCount) {
    // The adjacency table and point maps are laid out by element, so they go before the element
    // list changes.
    FreeAdjacency();
    ReleaseElementPointMaps();
    // Growing the vector can move the elements, so pointers obtained earlier from GetElement must
    // not be used afterwards.
    Z3D_GeometryElement& e = elements.emplace_back();
    e.material = material;
    e.secondaryMaterial = secondaryMaterial;
    e.triangles.resize(triangleCount);
    AllocateElementData(e, false);
}

bool Z3D_geometric::SetTriangle(uint32_t element, uint32_t i, const Z3D_Triangle& triangle) {
    if (element >= elements.size() || i >= elements[element].triangles.size()) return false;
    elements[element].triangles[i] = triangle;
    return true;
}

bool Z3D_geometric::AppendTriangle(uint32_t element, const Z3D_Triangle& triangle) {
    if (element >= elements.size()) return false;
    Z3D_GeometryElement& e = elements[element];
    e.triangles.push_back(triangle);
    if (mu32_Flags & FaceNormals) e.faceNormals.resize(e.triangles.size());
    if (e.flags & Z3D_GeometryElement::HasSecondSet) e.secondSet.resize(e.triangles.size() * 3, 0);
    return true;
}

// The sum counts triangles, not their corners: elements of 10 and 5 triangles give 15.
uint32_t Z3D_geometric::GetTotalIndexCount() const {
    uint32_t total = 0;
    for (const Z3D_GeometryElement& e : elements) total += e.TriangleCount();
    return total;
}

// Bits repeat after 32 entries: entry 33 sets bit 1, the same as entry 1, so in longer tables one
// bit can stand for several entries.
uint32_t Z3D_geometric::GetEntryMask(uint32_t element) const {
    uint32_t mask = 0;
    for (size_t k = 0; k < drawEntries.size(); ++k)
        if (drawEntries[k].element == element) mask |= 1u << (k % 32);
    return mask;
}

uint32_t Z3D_geometric::GetEntryMaskByName(const char* name) const {
    if (!name) return 0;
    uint32_t mask = 0;
    for (size_t i = 0; i < elements.size(); ++i)
        if (strcasecmp(elements[i].name.c_str(), name) == 0) mask |= GetEntryMask(uint32_t(i));
    return mask;
}

// An answer of 0 is also a valid index, so callers cannot tell a bad request from it.
uint32_t Z3D_geometric::GetElementIndex(uint32_t which, uint32_t element, uint32_t i) const {
    if (which > 1 || element >= pointMaps.size()) return 0;
    const std::vector<uint16_t>& map = which == 0 ? pointMaps[element].points : pointMaps[element].vertices;
    return i < map.size() ? map[i] : 0;
}

void Z3D_geometric::ResizeNormals(uint32_t n) { normals.resize(n); }
void Z3D_geometric::ResizeTangents(uint32_t n) { tangents.resize(n); }
void Z3D_geometric::ResizeBitangents(uint32_t n) { bitangents.resize(n); }

// A corner on point 7 gets vertex 7 and normal 7; its texture, tangent and bitangent indices stay.
// The normals array is only resized to match, so its values still have to be computed for the new
// numbering.
void Z3D_geometric::ResetIndexing() {
    for (Z3D_GeometryElement& e : elements)
        for (Z3D_Triangle& t : e.triangles)
            for (int k = 0; k < 3; ++k) t.vertices[k] = t.normals[k] = t.points[k];
    const uint32_t n = NumPoints();
    if (!lightPoints.empty()) {
        lightPoints.resize(n);
        for (uint32_t i = 0; i < n; ++i) lightPoints[i] = {uint16_t(i), uint16_t(i)};
    }
    if (!normals.empty()) normals.resize(n);
}

uint32_t Z3D_ColorLayer::GetBlendedColor(uint32_t point) const {
    return point < colors.size() ? Z3D_BlendLayerColor(colors[point], intensity) : 0x80808080u;
}

Z3D_ColorLayer* Z3D_ColorLayerList::Find(uint32_t role) {
    if (role < 3) {
        const int32_t i = roleSlots[role];
        // The bounds test covers slots left behind when the layers were changed without
        // RebuildSlots.
        return i >= 0 && size_t(i) < layers.size() ? &layers[size_t(i)] : nullptr;
    }
    // Roles from 3 up have no slot and are searched for, so asking for NoRole gives the first
    // layer without a role.
    for (Z3D_ColorLayer& l : layers)
        if (l.role == role) return &l;
    return nullptr;
}

Z3D_ColorLayer& Z3D_ColorLayerList::Add(uint32_t count, uint32_t role, uint32_t color) {
    Z3D_ColorLayer& l = layers.emplace_back();
    l.colors.assign(count, color);
    SetChannel(layers.size() - 1, role);
    return layers.back();
}

// A role belongs to one layer at a time. If layer 0 holds role 1 and layer 2 is given it, layer 0
// drops to NoRole and roleSlots[1] becomes 2.
void Z3D_ColorLayerList::SetChannel(size_t index, uint32_t role) {
    if (index >= layers.size()) return;
    const uint8_t r = role < 3 ? uint8_t(role) : NoRole;
    if (r != NoRole)
        for (Z3D_ColorLayer& l : layers)
            if (l.role == r) l.role = NoRole;
    layers[index].role = r;
    RebuildSlots();
}

size_t Z3D_ColorLayerList::Remove(size_t index) {
    if (index < layers.size()) {
        layers.erase(layers.begin() + std::ptrdiff_t(index));
        // Erasing shifts the later layers down by one, so slots pointing at them would name the
        // wrong layer.
        RebuildSlots();
    }
    return layers.size();
}

void Z3D_ColorLayerList::Clear() {
    while (!layers.empty()) Remove(layers.size() - 1);
}

void Z3D_ColorLayerList::RebuildSlots() {
    for (int32_t& slot : roleSlots) slot = -1;
    // The role test keeps NoRole, 0xFF, from indexing past the three slots.
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].role <= 2) roleSlots[layers[i].role] = int32_t(i);
}
