// MAT_, MATANIM_, PAINT_ and BRUSH_: the material functions of the visual
// library. Lists, multi-materials and instance copies reach the scripts as
// checked handles; readers look at the materials directly, and every change
// goes to the renderer as a queued material record, applied between frames.

#include "modifiers/visual/MaterialLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bigfile/Loader.h"
#include "core/math/Matrix4.h"
#include "modifiers/visual/VisualModifier.h"
#include "render/device/Renderer.h"
#include "render/materials/Material.h"
#include "render/materials/MaterialHandles.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MaterialCommands.h"
#include "script/lib/Stubs.h"
#include "script/lib/TypeLibrary.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"

namespace {

using scr::Full;
using scr::Under;

// One null answer covers three cases: a handle that names no live list, an entry past the count,
// and a list slot that itself holds null. Callers therefore test only the pointer.
Z3D_MultiMaterial* Entry(uint32_t list, uint32_t entry) {
    const Z3D_MaterialList* l = Z3D_ResolveMaterialList(list);
    return l && entry < l->Count() ? l->items[entry] : nullptr;
}

// Both record kinds, the general one and the hole, start with this head. The op travels in
// parameter; the material it acts on is not named here but by its handle in the record's own
// target.
Z3D_CommandRecord Head(uint32_t op, uint16_t size) {
    Z3D_CommandRecord h;
    h.target = g_Z3DMaterialCommands;
    h.parameter = op;
    h.size = size;
    return h;
}

// The record: the target's handle, the layer, the parameter id, then n
// value words (one of 0 when none is given).
bool Queue(uint32_t op, uint32_t target, int32_t layer, uint32_t param, const uint32_t* value = nullptr,
           uint32_t n = 0) {
    // SetFloat4 is the longest value sent this way, so more than four words is refused before the
    // copy into the record.
    if (!g_Z3DRenderer || n > 4) return false;
    Z3D_MaterialRecord r;
    // The size follows the words really used: four floats give SizeWith(4), while a command
    // without a value still counts one word, SizeWith(1).
    r.head = Head(op, Z3D_MaterialRecord::SizeWith(std::max(n, 1u)));
    r.target = target;
    r.layer = layer;
    r.parameter = param;
    if (n) std::memcpy(r.value, value, 4 * n);
    return g_Z3DRenderer->QueueCommand(&r.head);
}

// Resolving first means a dead handle, or one that names a list, queues nothing. The record still
// carries the handle, not the pointer found here. Code that has just made or resolved the handle
// itself calls Queue directly.
bool QueueOn(uint32_t op, uint32_t material, int32_t layer = 0, uint32_t param = 0, const uint32_t* value = nullptr,
             uint32_t n = 0) {
    return Z3D_ResolveMultiMaterial(material) && Queue(op, material, layer, param, value, n);
}
template <typename... F>
bool QueueFloats(uint32_t op, uint32_t material, int32_t layer, uint32_t param, F... floats) {
    // The brace initialiser rejects a narrowing argument, such as a double variable, at compile
    // time. The bits are then copied unchanged into words, so 1.0f travels as 0x3F800000.
    const float f[] = {floats...};
    uint32_t w[sizeof...(F)];
    std::memcpy(w, f, sizeof w);
    return QueueOn(op, material, layer, param, w, sizeof...(F));
}

// The copy (named by its handle) goes to the record, which owns it until
// the object takes it.
bool QueueBind(uint32_t copy, uint32_t subMesh, Z3D_Visual* visual) {
    // AddInstance reuses the general record: the layer field carries the slot and the parameter
    // field carries the visual's handle. The layer is signed, hence the limit of 0x7FFFFFFF on
    // subMesh.
    const uint32_t v = Z3D_MaterialHandle(visual);
    return v != 0 && subMesh <= 0x7FFFFFFFu &&
           Queue(Z3D_MaterialCommands::AddInstance, copy, int32_t(subMesh), v);
}

// The sub-material an instance copy of entry i stands for: the clamped
// index of the first element drawn with i, else of the last element.
uint32_t CopySlot(const Z3D_geometric& g, const Z3D_MaterialList& list, uint32_t i) {
    // With three list entries and elements using materials 0 and 7, the 7 is clamped to 2. Entry 2
    // gives slot 2, and entry 1, which no element draws, also ends on the last element's slot 2. A
    // geometry without elements gives 0. The list must not be empty, or Count() - 1u would wrap;
    // FindOrCopy has checked that.
    uint32_t j = 0;
    for (const Z3D_GeometryElement& e : g.elements) {
        j = e.material < list.Count() ? e.material : list.Count() - 1u;
        if (j == i) break;
    }
    return j;
}

// A null material means there is nothing to bind. While fresh is set the caller owns the copy and
// must pass it to Bind, which either queues it or deletes it.
struct InstanceCopy {
    Z3D_MultiMaterial* material = nullptr;
    uint32_t slot = 0;
    bool fresh = false;  // not handed to the renderer yet
};

// Finds the bound copy for entry i, or makes a fresh one (named, not yet
// queued); nothing without a geometry or for an entry the list lacks.
InstanceCopy FindOrCopy(VIS_VisualModifier& v, uint32_t i) {
    Z3D_GeometricObject& o = v.instance;
    const Z3D_geometric* g = v.GeometryAt(-1);
    const Z3D_MaterialList* list = o.GetMaterialList();
    if (!g || !list || i >= list->Count() || !list->items[i]) return {};
    InstanceCopy c;
    c.slot = CopySlot(*g, *list, i);
    // The search goes by slot, not by entry, because copies are bound under the slot. Two entries
    // that CopySlot maps to the same slot therefore share one bound copy.
    if ((c.material = o.FindMaterialInstance(c.slot))) return c;
    c.material = list->items[i]->Clone();
    if (!c.material) return {};
    c.material->UpdateFlags();
    // The links to the source entry and to the owning object are set while the copy is still held
    // by this side alone, before Bind hands it over.
    c.material->sourceEntry = list->items[i];
    c.material->ownerInstance = &o;
    c.fresh = true;
    return c;
}

// The fresh copy queued for the object: its handle, or 0 with the copy
// dropped when it cannot be named or queued.
uint32_t Bind(VIS_VisualModifier& v, const InstanceCopy& c) {
    // A copy that is already bound needs only its name; queueing it again would bind it twice. An
    // empty InstanceCopy also comes this way, because its fresh is false, so a null material
    // reaches Z3D_MaterialHandle.
    if (!c.fresh) return Z3D_MaterialHandle(c.material);
    const uint32_t h = Z3D_MaterialHandle(c.material);
    if (h == 0 || !QueueBind(h, c.slot, &v.instance)) {
        // Deleting is right only on this path, where no record took the copy. After a successful
        // QueueBind the record owns it and this side must not free it.
        delete c.material;
        return 0;
    }
    return h;
}

// A script array of handle words: a memory handle of the script's, held to
// its region; a raw address names nothing.
uint32_t* ScriptArray(uint32_t word, uint32_t& count) {
    // Room is counted in whole words: a region of 10 bytes holds 2. The caller's count is cut to
    // that, so a script asking for 5 gets 2 back in count, and a count of 0 comes with a null
    // pointer.
    const uint32_t room = SCR_IsMemoryHandle(word) ? SCR_MemoryHandleSize(word) / 4 : 0;
    count = std::min(count, room);
    return count ? reinterpret_cast<uint32_t*>(SCR_ResolveMemoryHandle(word, 0, count * 4)) : nullptr;
}

// Two bits, 0x800000 and 0x200000. A last layer that provides either one counts as an outline
// already, and no second one is added.
constexpr uint32_t kOutlineFlags = 0xA00000u;
constexpr const char* kOutlineTemplate = "Z3D_material_Outlines";

}  // namespace

// ---- readers ----
int32_t MAT_ConstantGet(uint32_t list, uint32_t entry) {
    // Reads integer parameter 1 of the first layer only. An answer of 0 can be the stored value as
    // well as a missing entry or layer.
    const Z3D_MultiMaterial* m = Entry(list, entry);
    return m && m->LayerCount() && m->Layer(0) ? m->Layer(0)->GetIntParam(1) : 0;
}
int32_t MAT_LevelByteGet(uint32_t list, uint32_t entry, uint32_t layer, uint32_t setting) {
    const Z3D_MultiMaterial* m = Entry(list, entry);
    if (!m || layer >= m->LayerCount() || !m->Layer(layer)) return 255;
    return m->Layer(layer)->GetByteParam(setting);
}
int32_t MAT_SubCountGet(uint32_t list) {
    const Z3D_MaterialList* l = Z3D_ResolveMaterialList(list);
    return l ? l->Count() : 0;
}
int32_t MAT_SubLevelCountGet(uint32_t list, uint32_t entry) {
    const Z3D_MultiMaterial* m = Entry(list, entry);
    return m ? m->LayerCount() : 0;
}
uint32_t MAT_KeyGet(uint32_t resource) {
    // The word may name a list or a single multi-material, so both kinds are tried, the list
    // first. Both lead to the same key lookup in the loader.
    const void* r = Z3D_ResolveMaterialList(resource);
    if (!r) r = Z3D_ResolveMultiMaterial(resource);
    const loa::Interface* loader = loa::GetInterface();
    return r && loader ? loader->GetKey(r) : 0xFFFFFFFFu;
}
uint32_t MAT_SoundTypeIdGet(uint32_t list, uint32_t entry) {
    const Z3D_MultiMaterial* m = Entry(list, entry);
    return m ? m->words[0] : 0;
}
// The mask's 32 bits travel as the float value.
void MAT_ActivateMaterialMask(uint32_t material, int32_t layer, uint32_t mask) {
    // The mask is not converted to a number: 0xFF is queued as the word 0x000000FF, not as
    // 0x437F0000, which would be 255.0f.
    QueueOn(Z3D_MaterialCommands::SetFloat, material, layer, 0x1000001u, &mask, 1);
}

// ---- animation ----
uint32_t MATANIM_CreateGlobalAnim(uint32_t listKey, uint32_t entry) {
    const loa::Interface* loader = loa::GetInterface();
    // Find answers for any loaded resource, so the result passes through Z3D_AsMaterialList before
    // it is used as a list. The entry is the shared one and no clone is made: what is set through
    // this handle reaches whatever draws with that entry.
    const Z3D_MaterialList* list = loader ? Z3D_AsMaterialList(loader->Find(listKey)) : nullptr;
    Z3D_MultiMaterial* m = list && entry < list->Count() ? list->items[entry] : nullptr;
    const uint32_t h = Z3D_MaterialHandle(m);
    // Queued before the handle is returned, so the changes the script makes with the handle come
    // later in the queue than the reset.
    if (h) Queue(Z3D_MaterialCommands::ResetCopy, h, 0, 0);
    return h;
}
uint32_t MATANIM_CreateInstanceAnim(VIS_VisualModifier* v, uint32_t subMaterial) {
    // The copy gets its name before it is bound, so the script can use the handle at once; its
    // sets are queued after the AddInstance record.
    return v ? Bind(*v, FindOrCopy(*v, subMaterial)) : 0;
}
// This command and the refresh below act on the material as a whole, so layer and parameter stay
// 0.
void MATANIM_ReflectSource(uint32_t m) { QueueOn(Z3D_MaterialCommands::CopyValues, m); }
void MATANIM_ProcessChanges(uint32_t m) { QueueOn(Z3D_MaterialCommands::Refresh, m, 0); }
// The setters only queue, while MATANIM_GetFloat reads the material directly. A get right after a
// set still answers the old value until the record has been applied.
void MATANIM_SetFloat(uint32_t m, int32_t layer, uint32_t id, float v) {
    QueueFloats(Z3D_MaterialCommands::SetFloat, m, layer, id, v);
}
void MATANIM_SetFloat2(uint32_t m, int32_t layer, uint32_t id, float x, float y) {
    QueueFloats(Z3D_MaterialCommands::SetFloat2, m, layer, id, x, y);
}
void MATANIM_SetFloat4(uint32_t m, int32_t layer, uint32_t id, float x, float y, float z, float w) {
    QueueFloats(Z3D_MaterialCommands::SetFloat4, m, layer, id, x, y, z, w);
}
void MATANIM_SetInt(uint32_t m, int32_t layer, uint32_t id, int32_t v) {
    // The bits are kept, so -1 travels as 0xFFFFFFFF.
    const uint32_t w = uint32_t(v);
    QueueOn(Z3D_MaterialCommands::SetInt, m, layer, id, &w, 1);
}
int32_t MATANIM_GetInt(uint32_t m, int32_t layer, uint32_t id) {
    const Z3D_MultiMaterial* mm = Z3D_ResolveMultiMaterial(m);
    if (!mm || mm->LayerCount() == 0) return -1;
    // The clamp comes before the 16-bit cast: -1 reads layer 0 and 70000 reads layer 65535. With
    // the cast alone, 65536 would wrap round to layer 0. The setters do not clamp; they send the
    // layer as given.
    return mm->GetIntParam(uint16_t(layer < 0 ? 0 : std::min<int32_t>(layer, 0xFFFF)), id);
}
float MATANIM_GetFloat(uint32_t m, int32_t layer, uint32_t id) {
    const Z3D_MultiMaterial* mm = Z3D_ResolveMultiMaterial(m);
    if (!mm || mm->LayerCount() == 0) return -1.0f;
    return mm->GetFloatParam(uint16_t(layer < 0 ? 0 : std::min<int32_t>(layer, 0xFFFF)), id);
}

// The handles are stored without gaps, so a position in the array is not an entry index. With
// three entries of which the middle one is null, out[0] and out[1] hold the copies for entries 0
// and 2, and the result is 2.
int32_t MATANIM_CreateInstanceAnimWithOutlines(VIS_VisualModifier* v, uint32_t array) {
    const Z3D_MaterialList* list = v ? v->instance.GetMaterialList() : nullptr;
    uint32_t room = list ? list->Count() : 0;
    uint32_t* out = ScriptArray(array, room);
    // This also covers a missing visual or list: room is then 0, and ScriptArray answers null for
    // 0 words. The loop below can use list without another test.
    if (!out) return 0;
    const Z3D_MatTemplateManager* templates = Z3D_GetMatTemplateManager();
    uint32_t stored = 0;
    for (uint32_t i = 0; i < list->Count() && stored < room; ++i) {
        InstanceCopy c = FindOrCopy(*v, i);
        if (!c.material) continue;
        // Only a copy the renderer does not hold yet may change here.
        const uint16_t n = c.material->LayerCount();
        const Z3D_Material* last = n ? c.material->Layer(n - 1u) : nullptr;
        // An outline is added only when the last layer does not provide one. Without the template
        // manager the copy is still bound, just with no outline layer.
        if (c.fresh && !(last && (last->GetProvidedFlags() & kOutlineFlags)) && templates) {
            if (Z3D_Material* outline = templates->CreateMaterial(kOutlineTemplate)) {
                // The layer table must grow before slot n exists. Once the outline is stored there
                // it belongs to the copy; if the table cannot grow, it still belongs to this
                // function and is deleted.
                if (c.material->SetLayerCount(uint16_t(n + 1))) {
                    c.material->Layer(n) = outline;
                    // The flags were computed in FindOrCopy without this layer, so they are
                    // computed again before the copy is handed over.
                    c.material->UpdateFlags();
                } else {
                    delete outline;
                }
            }
        }
        // Bind comes last because the copy may no longer be changed here once it is queued. A copy
        // that fails to bind takes no place in the array.
        if (const uint32_t h = Bind(*v, c)) out[stored++] = h;
    }
    return int32_t(stored);
}
void MATANIM_OutlinesSet(uint32_t array, uint32_t count, uint32_t op, uint32_t id, uint32_t value) {
    const uint32_t* items = ScriptArray(array, count);
    for (uint32_t i = 0; items && i < count; ++i) {
        const Z3D_MultiMaterial* m = Z3D_ResolveMultiMaterial(items[i]);
        // The outline is taken to be the last layer, where MATANIM_CreateInstanceAnimWithOutlines
        // puts it. The value is passed on as one raw word whatever the op, so for SetFloat it must
        // already hold float bits.
        if (m && m->LayerCount()) QueueOn(op, items[i], m->LayerCount() - 1, id, &value, 1);
    }
}

namespace {
// a times b, with the fourth column made (0, 0, 0, 1) again.
mth::Matrix4 MulAffine(const mth::Matrix4& a, const mth::Matrix4& b) {
    mth::Matrix4 out;
    MTH_Matrix4MulAffine(out, a, b);
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
    return out;
}
}  // namespace

// Builds the matrix that projects a hole onto a layer and queues it. Points are rows multiplied
// from the left: first into the hole's own axes, then scaled and shifted into texture space. The
// material is only read here; the change itself is the queued record.
int32_t MATANIM_Hole(uint32_t material, int32_t layer, OBJ* object, const mth::Vector3& direction,
                     const mth::Vector3& position, float size, uint32_t second, uint32_t mode, uint32_t extra) {
    const Z3D_MultiMaterial* m = Z3D_ResolveMultiMaterial(material);
    if (!m) return 0;
    // Layer -1 stands for the first layer in these checks, but the record below carries the -1
    // itself.
    const int32_t used = layer == -1 ? 0 : layer;
    // The answer here is the layer index, not 0: layer 5 of a two-layer material returns 5, and
    // nothing is queued.
    if (m->LayerCount() == 0 || used < 0 || used >= m->LayerCount()) return used;
    const Z3D_Material* built = m->Layer(uint32_t(used));
    if (!built) return 0;
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // The hole's z axis points against the direction. A zero direction has no unit vector, so a
    // fixed axis replaces the division by zero.
    const mth::Vector3 z = length > 0.0f ? mth::Vector3{-direction.x / length, -direction.y / length,
                                                        -direction.z / length}
                                         : mth::Vector3{0, 0, -1};
    mth::Matrix4 place;
    MTH_Matrix4FromAxesZY(place, z, mth::Vector3{});
    place.m[3][0] = position.x;
    place.m[3][1] = position.y;
    place.m[3][2] = position.z;
    // Size is the full width of the hole. With size 2 the scale is 0.5, so a point 1 unit from the
    // centre along x lands at 0.5 * 1 + 0.5 = 1, the texture's edge, and the centre lands at 0.5.
    // Size 0 gives scale 0, which puts every point at the centre.
    const float inverse = size != 0.0f ? 1.0f / size : 0.0f;
    mth::Matrix4 texture{};
    texture.m[0][0] = inverse;
    texture.m[1][1] = inverse;
    texture.m[2][2] = 1.0f;
    texture.m[3][0] = 0.5f;
    texture.m[3][1] = 0.5f;
    texture.m[3][3] = 1.0f;
    // The scale sits in its own matrix so that place stays a pure rotation and translation, the
    // form an orthonormal inverse needs.
    mth::Matrix4 h = MulAffine(MTH_Matrix4InvertOrtho(place), texture);
    mth::Matrix4 further;
    // The layer's material may add a transform of its own, chosen by second; when it has none, h
    // stays as it is.
    if (built->GetHoleTransform(further, second)) h = MulAffine(h, further);
    if (object) {
        mth::Matrix4 world;
        object->GetMatrix(world);
        mth::Matrix4 placed;
        MTH_Matrix4MulAffine(placed, h, world);
        h = placed;
    }
    if (!g_Z3DRenderer) return 0;
    Z3D_MaterialHoleRecord r;
    r.head = Head(Z3D_MaterialCommands::Hole, uint16_t(sizeof r));
    r.target = material;
    r.layer = layer;
    r.mode = mode;
    r.extra = extra;
    r.second = second;
    std::memcpy(r.matrix, h.m, sizeof r.matrix);
    return g_Z3DRenderer->QueueCommand(&r.head) ? 1 : 0;
}

// ---- the visual's lists ----
uint32_t VIS_MaterialGet(const VIS_VisualModifier* v) { return v ? Z3D_MaterialHandle(v->instance.GetMaterialList()) : 0; }
void VIS_MaterialSet(VIS_VisualModifier* v, uint32_t list) {
    Z3D_MaterialList* l = Z3D_ResolveMaterialList(list);
    // The object takes its own reference when the record runs.
    if (v && l) Z3D_QueueSetMaterialList(&v->instance, l);
}
uint32_t VIS_SubMaterialGet(VIS_VisualModifier* v, uint32_t subMesh) {
    const Z3D_MaterialList* l = v ? v->instance.GetMaterialList() : nullptr;
    // The limit is applied before the cast, so that sub-mesh 65536 does not wrap to 0.
    return l ? Z3D_MaterialHandle(l->GetMaterial(uint16_t(std::min<uint32_t>(subMesh, 0xFFFF)), &v->instance)) : 0;
}

namespace {

using Stub = SCR_StubPush;

uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
// The common end of the handlers that answer an integer: the run goes on only if the stack had
// room for the result.
uintptr_t PushedInt(uint32_t* ip, int32_t v) { return SCR_PushInt(v) ? Next(ip) : Full(ip); }

// Pops the words in reverse (the last argument is on top).
template <size_t N>
bool PopWords(uint32_t (&w)[N]) {
    // Counting down leaves w in the order the script wrote the arguments: for list, entry, layer
    // the layer is popped first, into w[2]. Words popped before a failure are not put back, so
    // callers must leave through Under.
    for (size_t i = N; i-- > 0;)
        if (!SCR_PopWord(w[i])) return false;
    return true;
}
// Takes a pointer and a count because SetFloats keeps a fixed array of four and fills only the
// first N.
bool PopFloats(float* f, size_t n) {
    for (size_t i = n; i-- > 0;)
        if (!SCR_PopFloat(f[i])) return false;
    return true;
}
OBJ* PopObject() {
    // The reference is popped whatever it names, which keeps the stack in step. Only a pointer the
    // world still lists as loaded is cast; anything else becomes null.
    void* p = SCR_PopObjectRef();
    return p && MDF_IsLoadedObject(p) ? static_cast<OBJ*>(p) : nullptr;
}
// May be null when the call has no visual as its target. The natives that take a visual accept
// that and answer 0 or do nothing.
VIS_VisualModifier* Vis() { return SCR_TypeTarget<VIS_VisualModifier>(VIS_TypeKey); }

uintptr_t ConstantGet(uint32_t* ip) {
    uint32_t w[2];
    return PopWords(w) ? PushedInt(ip, MAT_ConstantGet(w[0], w[1])) : Under(ip);
}
// The script passes three words but the native takes four. The row fixes the last one: 2 for the
// local alpha, 3 for the alpha threshold.
template <uint32_t Setting>
uintptr_t LevelByteGet(uint32_t* ip) {
    uint32_t w[3];
    return PopWords(w) ? PushedInt(ip, MAT_LevelByteGet(w[0], w[1], w[2], Setting)) : Under(ip);
}
uintptr_t SubCountGet(uint32_t* ip) {
    uint32_t w[1];
    return PopWords(w) ? PushedInt(ip, MAT_SubCountGet(w[0])) : Under(ip);
}
uintptr_t SubLevelCountGet(uint32_t* ip) {
    uint32_t w[2];
    return PopWords(w) ? PushedInt(ip, MAT_SubLevelCountGet(w[0], w[1])) : Under(ip);
}
uintptr_t KeyGet(uint32_t* ip) {
    uint32_t w[1];
    // The cast keeps the bits, so the 0xFFFFFFFF of a word without a key reaches the script as -1.
    return PopWords(w) ? PushedInt(ip, int32_t(MAT_KeyGet(w[0]))) : Under(ip);
}
uintptr_t SoundTypeIdGet(uint32_t* ip) {
    uint32_t w[2];
    return PopWords(w) ? PushedInt(ip, int32_t(MAT_SoundTypeIdGet(w[0], w[1]))) : Under(ip);
}
// An object reference and Values words: taken, resolved and dropped.
template <uint32_t Values>
uintptr_t InstanceSet(uint32_t* ip) {
    uint32_t w[Values];
    if (!PopWords(w)) return Under(ip);
    (void)PopObject();
    return Next(ip);
}
uintptr_t ActivateMaterialMask(uint32_t* ip) {
    uint32_t w[3];
    if (!PopWords(w)) return Under(ip);
    MAT_ActivateMaterialMask(w[0], int32_t(w[1]), w[2]);
    return Next(ip);
}

uintptr_t CreateGlobalAnim(uint32_t* ip) {
    uint32_t w[2];
    return PopWords(w) ? PushedInt(ip, int32_t(MATANIM_CreateGlobalAnim(w[0], w[1]))) : Under(ip);
}
uintptr_t CreateInstanceAnim(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    uint32_t w[1];
    return PopWords(w) ? PushedInt(ip, int32_t(MATANIM_CreateInstanceAnim(v, w[0]))) : Under(ip);
}
template <void (*F)(uint32_t)>
uintptr_t OnMaterial(uint32_t* ip) {
    uint32_t w[1];
    if (!PopWords(w)) return Under(ip);
    F(w[0]);
    return Next(ip);
}
// Multi-material, layer, id, then N floats.
template <size_t N>
uintptr_t SetFloats(uint32_t* ip) {
    float f[4] = {};
    uint32_t w[3];
    // The floats were pushed last, so they come off first. For two floats the order is y, x, id,
    // layer, material.
    if (!PopFloats(f, N) || !PopWords(w)) return Under(ip);
    const int32_t layer = int32_t(w[1]);
    // N must be 1, 2 or 4: any other count would fall into the four-float call, and more than 4
    // would overrun f.
    if constexpr (N == 1) MATANIM_SetFloat(w[0], layer, w[2], f[0]);
    else if constexpr (N == 2) MATANIM_SetFloat2(w[0], layer, w[2], f[0], f[1]);
    else MATANIM_SetFloat4(w[0], layer, w[2], f[0], f[1], f[2], f[3]);
    return Next(ip);
}
uintptr_t SetInt(uint32_t* ip) {
    uint32_t w[4];
    if (!PopWords(w)) return Under(ip);
    MATANIM_SetInt(w[0], int32_t(w[1]), w[2], int32_t(w[3]));
    return Next(ip);
}
uintptr_t GetInt(uint32_t* ip) {
    uint32_t w[3];
    return PopWords(w) ? PushedInt(ip, MATANIM_GetInt(w[0], int32_t(w[1]), w[2])) : Under(ip);
}
uintptr_t GetFloat(uint32_t* ip) {
    uint32_t w[3];
    if (!PopWords(w)) return Under(ip);
    return SCR_PushFloat(MATANIM_GetFloat(w[0], int32_t(w[1]), w[2])) ? Next(ip) : Full(ip);
}
uintptr_t WithOutlines(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    uint32_t w[2];
    // Two words are popped but only the first is used. The second is taken to keep the stack
    // balanced; the limit comes from the size of the script's memory region instead.
    return PopWords(w) ? PushedInt(ip, MATANIM_CreateInstanceAnimWithOutlines(v, w[0])) : Under(ip);
}
template <uint32_t Op>
uintptr_t OutlinesSet(uint32_t* ip) {
    uint32_t w[4];
    if (!PopWords(w)) return Under(ip);
    MATANIM_OutlinesSet(w[0], w[1], Op, w[2], w[3]);
    return Next(ip);
}
// Multi-material, layer, object, direction, position, size, [second
// integer], mode, extra value.
template <bool Second>
uintptr_t Hole(uint32_t* ip) {
    uint32_t tail[Second ? 3 : 2];
    float size;
    mth::Vector3 direction, position;
    // The order of these pops is the reverse of the argument list, and || guarantees it runs left
    // to right and stops at the first failure.
    if (!PopWords(tail) || !SCR_PopFloat(size) || !scr::Pop(position) || !scr::Pop(direction)) return Under(ip);
    // A reference to no loaded object gives null, and MATANIM_Hole then leaves the object's matrix
    // out.
    OBJ* object = PopObject();
    uint32_t head[2];
    if (!PopWords(head)) return Under(ip);
    // With Second, tail holds second, mode, extra; without it, mode and extra move down to places
    // 0 and 1 and second is 0.
    const uint32_t second = Second ? tail[0] : 0, mode = tail[Second ? 1 : 0], extra = tail[Second ? 2 : 1];
    return PushedInt(ip, MATANIM_Hole(head[0], int32_t(head[1]), object, direction, position, size, second, mode,
                                      extra));
}

uintptr_t VisMaterialGet(uint32_t* ip) { return PushedInt(ip, int32_t(VIS_MaterialGet(Vis()))); }
uintptr_t VisMaterialSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    uint32_t w[1];
    if (!PopWords(w)) return Under(ip);
    VIS_MaterialSet(v, w[0]);
    return Next(ip);
}
uintptr_t VisSubMaterialGet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    uint32_t w[1];
    return PopWords(w) ? PushedInt(ip, int32_t(VIS_SubMaterialGet(v, w[0]))) : Under(ip);
}

// The paint and brush names: the run of the current code ends at the call.
uintptr_t EndsTheRun(uint32_t* ip) {
    (void)ip;
    // Nothing is popped, so the call's arguments are still on the stack when the run ends.
    return 0;
}

int32_t NoValue() { return 0; }
void* const kNothing = SCR_NativeEntry(&SCR_TypeNoEffect);
void* const kZero = SCR_NativeEntry(&NoValue);

// One size for each argument: MAT_LevelFlagSet lists five 4s for its five words. The list must
// match the call's arguments.
template <uint32_t... Sizes>
constexpr SCR_EvalFn Ignored = &SCR_eval_Stub<Stub::Nothing, Sizes...>;
template <uint32_t... Sizes>
constexpr SCR_EvalFn IgnoredZero = &SCR_eval_Stub<Stub::Zero, Sizes...>;

// Each row holds the id, the script name, the handler and the native entry. The rows are not
// sorted by id. Several share a native: both alpha getters use MAT_LevelByteGet and both hole
// calls use MATANIM_Hole, so only their handlers supply the fixed arguments.
const SCR_LibraryRow kRows[] = {
    {13, "VIS_MaterialGet", &VisMaterialGet, SCR_NativeEntry(&VIS_MaterialGet)},
    {22, "VIS_MaterialSet", &VisMaterialSet, SCR_NativeEntry(&VIS_MaterialSet)},
    {593, "VIS_SubMaterialGet", &VisSubMaterialGet, SCR_NativeEntry(&VIS_SubMaterialGet)},
    {100, "MAT_ConstantSet", Ignored<4, 4, 4>, kNothing},
    {101, "MAT_ConstantGet", &ConstantGet, SCR_NativeEntry(&MAT_ConstantGet)},
    {102, "MAT_LevelEnable", Ignored<4, 4, 4>, kNothing},
    {103, "MAT_LevelDisable", Ignored<4, 4, 4>, kNothing},
    {104, "MAT_LevelFlagSet", Ignored<4, 4, 4, 4, 4>, kNothing},
    {105, "MAT_LevelSetLocalAlpha", Ignored<4, 4, 4, 4>, kNothing},
    {106, "MAT_LevelGetLocalAlpha", &LevelByteGet<2>, SCR_NativeEntry(&MAT_LevelByteGet)},
    {107, "MAT_LevelSetAlphaTresh", Ignored<4, 4, 4, 4>, kNothing},
    {108, "MAT_LevelGetAlphaTresh", &LevelByteGet<3>, SCR_NativeEntry(&MAT_LevelByteGet)},
    {109, "MAT_LevelSetUV", Ignored<4, 4, 4, 4, 4>, kNothing},
    {110, "MAT_LevelGetUV", IgnoredZero<4, 4, 4, 4>, kZero},
    {111, "MAT_LevelSetUV1", Ignored<4, 4, 4, 4, 4>, kNothing},
    {112, "MAT_LevelGetUV1", IgnoredZero<4, 4, 4, 4>, kZero},
    {113, "MAT_LevelSetUV2", Ignored<4, 4, 4, 4, 4>, kNothing},
    {114, "MAT_LevelGetUV2", IgnoredZero<4, 4, 4, 4>, kZero},
    {115, "MAT_SubCountGet", &SubCountGet, SCR_NativeEntry(&MAT_SubCountGet)},
    {116, "MAT_SubLevelCountGet", &SubLevelCountGet, SCR_NativeEntry(&MAT_SubLevelCountGet)},
    {117, "MAT_KeyGet", &KeyGet, SCR_NativeEntry(&MAT_KeyGet)},
    {118, "MAT_SoundTypeIdGet", &SoundTypeIdGet, SCR_NativeEntry(&MAT_SoundTypeIdGet)},
    {150, "MAT_InstanceSetFloat4", &InstanceSet<8>, kNothing},
    {151, "MAT_InstanceSetFloat", &InstanceSet<5>, kNothing},
    {152, "MAT_InstanceSetInt", &InstanceSet<5>, kNothing},
    {592, "MAT_ActivateMaterialMask", &ActivateMaterialMask, SCR_NativeEntry(&MAT_ActivateMaterialMask)},
    {170, "MATANIM_CreateGlobalAnim", &CreateGlobalAnim, SCR_NativeEntry(&MATANIM_CreateGlobalAnim)},
    {171, "MATANIM_CreateInstanceAnim", &CreateInstanceAnim, SCR_NativeEntry(&MATANIM_CreateInstanceAnim)},
    {172, "MATANIM_ReflectSource", &OnMaterial<&MATANIM_ReflectSource>, SCR_NativeEntry(&MATANIM_ReflectSource)},
    {173, "MATANIM_ProcessChanges", &OnMaterial<&MATANIM_ProcessChanges>,
     SCR_NativeEntry(&MATANIM_ProcessChanges)},
    {174, "MATANIM_SetFloat", &SetFloats<1>, SCR_NativeEntry(&MATANIM_SetFloat)},
    {175, "MATANIM_SetFloat2", &SetFloats<2>, SCR_NativeEntry(&MATANIM_SetFloat2)},
    {176, "MATANIM_SetFloat4", &SetFloats<4>, SCR_NativeEntry(&MATANIM_SetFloat4)},
    {177, "MATANIM_SetInt", &SetInt, SCR_NativeEntry(&MATANIM_SetInt)},
    {178, "MATANIM_GetInt", &GetInt, SCR_NativeEntry(&MATANIM_GetInt)},
    {179, "MATANIM_GetFloat", &GetFloat, SCR_NativeEntry(&MATANIM_GetFloat)},
    {180, "MATANIM_CreateInstanceAnimWithOutlines", &WithOutlines,
     SCR_NativeEntry(&MATANIM_CreateInstanceAnimWithOutlines)},
    {181, "MATANIM_OutlinesSetInt", &OutlinesSet<Z3D_MaterialCommands::SetInt>,
     SCR_NativeEntry(&MATANIM_OutlinesSet)},
    {182, "MATANIM_OutlinesSetFloat", &OutlinesSet<Z3D_MaterialCommands::SetFloat>,
     SCR_NativeEntry(&MATANIM_OutlinesSet)},
    {600, "MATANIM_SetHole", &Hole<false>, SCR_NativeEntry(&MATANIM_Hole)},
    {601, "MATANIM_AddHole", &Hole<true>, SCR_NativeEntry(&MATANIM_Hole)},
    {200, "PAINT_GetUV", &EndsTheRun, kZero},
    {201, "PAINT_AddItem", &EndsTheRun, kZero},
    {202, "PAINT_UpdateItem", &EndsTheRun, kZero},
    {203, "PAINT_UpdateTile", &EndsTheRun, kZero},
    {204, "PAINT_UpdateColor", &EndsTheRun, kZero},
    {205, "PAINT_RemoveAllItems", &EndsTheRun, kZero},
    {206, "PAINT_RemoveItem", &EndsTheRun, kZero},
    {207, "PAINT_GetClosestItem", &EndsTheRun, kZero},
    {208, "BRUSH_DrawItem", &EndsTheRun, kZero},
    {209, "BRUSH_AddItem", &EndsTheRun, kZero},
    {210, "BRUSH_Reset", &EndsTheRun, kZero},
    {211, "BRUSH_GenerateMipMapLevels", &EndsTheRun, kZero},
};

}  // namespace

// The key is the same one Vis() uses to find the target of a call.
void VIS_RegisterMaterialRows() { SCR_RegisterLibraryRows(kRows, VIS_TypeKey); }
