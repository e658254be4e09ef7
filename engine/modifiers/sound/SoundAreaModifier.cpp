/*
 * Loads sound area components, publishes them to the sound run time and takes them apart.
 * SNF_ReadBody fills area, banks and localizer from the record and queues the resources it names;
 * OnLoaded then turns link ids into pointers, and Publish builds runData_ from area and banks and
 * points data at it. The published form is a copy, so a change to the stored side has to go
 * through Publish, RefreshSoundList or ApertureChanged to reach the run time. Clone copies the
 * stored side and publishes anew, and ReleaseAll cuts the run time off before it frees shapes,
 * geometry and banks.
 */
#include "modifiers/sound/SoundAreaModifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "modifiers/sound/SoundFields.h"
#include "core/math/VectorOps.h"
#include "modifiers/readers/AreaShape.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/VisualLoad.h"
#include "sound/system/BankTable.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Instance.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/WorldServices.h"

using snd_fields::AsSoundData;
using snd_fields::Fields;

namespace {

// Copies the tree node by node into the run time's own form; a null child ends its branch. The
// result shares nothing with the shape.
std::unique_ptr<snd::BorderNode> BorderTree(const snd::BoxTreeNode* n) {
    if (!n) return nullptr;
    auto b = std::make_unique<snd::BorderNode>();
    b->boxMin = n->mt_Box.minimum;
    b->boxMax = n->mt_Box.maximum;
    b->edges = n->indices;
    for (int c = 0; c < 2; ++c) b->children[c] = BorderTree(n->children[c].get());
    return b;
}

// The run time's form of a stored shape: the radii are its widths, the
// secondary radii its angles; a border's outline is its first half.
snd::SoundAreaTransition Transition(const snd::AreaShape& s) {
    snd::SoundAreaTransition t;
    t.type = s.mu_TransitionType;
    t.flags = s.mu_TransitionFlag;
    t.points = s.mat_Vect;
    // A border of 5 pairs stores 10 vectors and keeps the first 5; taking the smaller of the two
    // counts keeps resize from adding points.
    if (t.type == snd::SoundAreaTransition::kBorder) t.points.resize(std::min<size_t>(s.mu_VectCount, s.mat_Vect.size()));
    for (size_t i = 0; i < 4; ++i) {
        t.widths[i] = i < s.maf_Radius.size() ? s.maf_Radius[i] : 0.0f;
        t.angles[i] = i < s.secondaryRadii.size() ? s.secondaryRadii[i] : 0.0f;
    }
    t.boxMin = s.mt_BV.minimum;
    t.boxMax = s.mt_BV.maximum;
    t.SetProgressionScale(s.aperture);
    for (uint32_t c = 0; c < snd::AreaShape::CurveSlots; ++c) t.curves[c] = s.curves[c];
    t.edgeTree = BorderTree(s.boxTree.get());
    return t;
}

}  // namespace

// Null when the bind has no shape or its first is of another kind; the kind test is what makes the
// cast valid.
snd::AreaShape* SNF_Target::FirstShape() const {
    if (shapes.empty() || !shapes[0] || shapes[0]->kind != snd::AreaShape::Kind) return nullptr;
    return static_cast<snd::AreaShape*>(shapes[0]);
}

// ---------------------------------------------------------------- area data

SNF_Target* SNF_AreaDataFindArea(SNF_AreaData& data, uint32_t id, uint32_t slot) {
    // Ids are searched from the front, so the first of two equal ids wins. The result points into
    // the vector and is valid until that list changes size.
    if (slot > 1) return nullptr;
    for (SNF_Target& t : data.slots[slot].areas)
        if (t.id == id) return &t;
    return nullptr;
}

SNF_Target* SNF_AreaDataFindBind(SNF_AreaData& data, uint32_t id, uint32_t slot) {
    if (slot > 1) return nullptr;
    for (SNF_Target& t : data.slots[slot].binds)
        if (t.id == id) return &t;
    return nullptr;
}

namespace {

// Ids without a target of that id in the other list are dropped.
void LinkList(std::vector<SNF_Target>& from, std::vector<SNF_Target>& to) {
    for (SNF_Target& t : from) {
        t.links.clear();
        for (uint32_t id : t.linkIds) {
            // The link is the address of an element in the other vector, so neither list may grow
            // or shrink while the slot is linked.
            auto at = std::find_if(to.begin(), to.end(), [&](const SNF_Target& o) { return o.id == id; });
            if (at != to.end()) t.links.push_back(&*at);
        }
        t.linkIds.clear();
    }
}

void UnlinkList(std::vector<SNF_Target>& list) {
    for (SNF_Target& t : list) {
        t.linkIds.clear();
        // Ids that found no target when linking are not restored, and an empty link becomes
        // 0xFFFFFFFF.
        for (const SNF_Target* l : t.links) t.linkIds.push_back(l ? l->id : 0xFFFFFFFFu);
        t.links.clear();
    }
}

}  // namespace

void SNF_AreaDataLink(SNF_AreaData& data) {
    for (SNF_AreaData::Slot& s : data.slots) {
        // A linked slot has empty linkIds, so linking it again would wipe its pointers; the flag
        // prevents that.
        if (s.linked) continue;
        LinkList(s.areas, s.binds);
        LinkList(s.binds, s.areas);
        s.linked = true;
    }
}

void SNF_AreaDataUnlink(SNF_AreaData& data) {
    for (SNF_AreaData::Slot& s : data.slots) {
        if (!s.linked) continue;
        UnlinkList(s.areas);
        UnlinkList(s.binds);
        s.linked = false;
    }
}

// The target owns its shapes as bare pointers, so they must be released here before the list is
// dropped. The links belong to other targets and are just forgotten.
void SNF_TargetFree(SNF_Target& target) {
    for (snd::AreaShapeBase* s : target.shapes)
        if (s) s->Release();
    target.shapes.clear();
    target.links.clear();
    target.linkIds.clear();
}

// Leaves everything empty and null, so it may be called again on the same data.
void SNF_AreaDataFree(SNF_AreaData& data) {
    for (SNF_AreaData::Slot& s : data.slots) {
        for (SNF_Target& t : s.areas) SNF_TargetFree(t);
        for (SNF_Target& t : s.binds) SNF_TargetFree(t);
        s.areas.clear();
        s.binds.clear();
        s.linked = false;
    }
    if (data.geometry) data.geometry->Release();
    data.geometry = nullptr;
}

// ---------------------------------------------------------------- the reader

bool SNF_TargetRead(SNF_Target& t, void* context, StreamReader& r) {
    t.word = 2;
    t.extra = 0;
    Fields f{r};
    t.id = f.U32();
    if (!f.ok || !r.Skip(4 + 64)) return false;
    const uint32_t shapeWord = f.U32();
    if (!f.ok) return false;
    // The low half counts the shapes, and a nonzero high half announces one more word after the
    // links: 0x00010002 is two shapes and an extra word.
    const uint32_t count = shapeWord & 0xFFFF;
    // Each shape takes at least its kind and version.
    if (!MDF_CountFits(r, count, 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = f.U32();
        if (!f.ok) return false;
        snd::AreaShapeBase* s = snd::SND_CreateAreaShape(kind);
        if (!s) return false;
        // Added before it is loaded, so a shape that fails is still released with its target.
        t.shapes.push_back(s);
        if (s->Load(context, r) != 1) return false;
    }
    const uint32_t links = f.U32();
    if (!f.ok || !MDF_CountFits(r, links, 4)) return false;
    t.linkIds.resize(links);
    for (uint32_t& id : t.linkIds) id = f.U32();
    if (shapeWord >> 16) t.extra = f.U32();
    return f.ok;
}

namespace {

bool ReadTargets(std::vector<SNF_Target>& out, void* context, StreamReader& r) {
    uint32_t n = 0;
    // A target takes at least its id, editor data, shape word and link count.
    if (!r.ReadU32(n) || !MDF_CountFits(r, n, 4 + 68 + 4 + 4)) return false;
    out.resize(n);
    for (SNF_Target& t : out)
        if (!SNF_TargetRead(t, context, r)) return false;
    return true;
}

}  // namespace

bool SNF_AreaDataRead(SNF_AreaData& data, void* context, StreamReader& r) {
    Fields f{r};
    const uint32_t twoSlots = f.U32();
    if (!f.ok) return false;
    // Slot 1 is in the record when the first word is nonzero; within a slot the binds come before
    // the areas.
    for (uint32_t s = 0; s < (twoSlots != 0 ? 2u : 1u); ++s) {
        SNF_AreaData::Slot& slot = data.slots[s];
        if (!ReadTargets(slot.binds, context, r) || !ReadTargets(slot.areas, context, r)) {
            // Frees the slot that failed; a slot 0 read earlier stays in data for
            // SNF_AreaDataFree.
            for (SNF_Target& t : slot.binds) SNF_TargetFree(t);
            for (SNF_Target& t : slot.areas) SNF_TargetFree(t);
            slot.binds.clear();
            slot.areas.clear();
            return false;
        }
    }
    const uint32_t geometryKey = f.U32();
    mth::MTH_TransformSetIdentity(data.placement);
    mth::Matrix4 m;
    for (auto& row : m.m)
        for (float& v : row) v = f.F32();
    mth::Vector3 p;
    p.x = f.F32();
    p.y = f.F32();
    p.z = f.F32();
    if (!f.ok) return false;
    // The rotation is orthonormalized while scaled keeps the matrix as stored. If a 3x3 entry
    // differs by more than 1e-5 there is scale: a row 2, 0, 0 becomes 1, 0, 0 and sets SCALED.
    mth::MTH_Matrix4RotationPart(data.placement.rotation, m);
    data.placement.scaled = m;
    data.placement.scaled.SetTranslation({});  // the position is kept apart
    data.placement.position = p;
    mth::MTH_Matrix4Orthonormalize(data.placement.rotation);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(data.placement.scaled.m[i][j] - data.placement.rotation.m[i][j]) > 1e-5f)
                data.placement.flags |= mth::Transform::SCALED;
    // The loader is given the address of data.geometry to fill in, so data must stay where it is
    // until then.
    if (geometryKey != SND_NullKey)
        wor::QueueLoad(geometryKey, nullptr, reinterpret_cast<void**>(&data.geometry), Z3D_LoadVisualResource,
                       "Z3D_LoadVisualResource");
    return true;
}

// Gives the bind indices from the highest box top down, near-equal tops by the higher bottom. Tops
// 3, 8, 8 with bottoms 0, 1, 4 give 2, 1, 0. A bind without a shape counts as -1e30 and goes last,
// and full ties keep their stored order.
std::vector<uint32_t> SNF_ComputeBindOrder(const std::vector<SNF_Target>& binds) {
    std::vector<uint32_t> order(binds.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    auto box = [&](uint32_t i, bool top) {
        const snd::AreaShape* s = binds[i].FirstShape();
        return s ? (top ? s->mt_BV.maximum.z : s->mt_BV.minimum.z) : -1e30f;
    };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const float ta = box(a, true), tb = box(b, true);
        if (std::fabs(ta - tb) >= 1e-7f) return ta > tb;
        return box(a, false) > box(b, false);
    });
    return order;
}

bool SNF_ReadBody(SNF_SoundArea& c, StreamReader& reader, void* context) {
    Fields f{reader};
    uint32_t v = c.version;
    // A version of 0 means the record carries its version in front.
    if (v == 0) v = f.U32();
    bool ok = f.ok && SNF_AreaDataRead(c.area, context, reader);
    if (ok && v >= 6) {
        ok = SND_LocalizerTargetRead(c.localizer, reader);
    } else if (ok) {
        // Before version 6 one word names the listener: 100 to 200 is a microphone number,
        // anything else an object key.
        const uint32_t id = f.U32();
        if (id >= 100 && id <= 200)
            c.localizer.SetMicrophone(id);
        else
            c.localizer.SetObjectKey(id);
    }
    for (uint32_t s = 0; ok && s < (v >= 2 ? 2u : 1u); ++s) {
        c.banks[s].key = f.U32();
        ok = f.ok;
    }
    if (ok && v >= 1) c.listenerHeightOffset = f.F32();
    for (uint32_t s = 0; ok && s < 2; ++s) {
        const size_t n = c.area.slots[s].binds.size();
        // Before version 3 no order was stored, so it is worked out from the boxes; later records
        // hold one index per bind.
        if (v < 3) {
            c.banks[s].bindOrder = SNF_ComputeBindOrder(c.area.slots[s].binds);
            continue;
        }
        c.banks[s].bindOrder.resize(n);
        for (uint32_t& i : c.banks[s].bindOrder) i = f.U32();
        ok = f.ok;
    }
    if (ok && v >= 4) c.snd::SoundArea::flags = f.U32();
    if (!ok || !f.ok) return false;
    // Banks are queued after the last read has succeeded, so a refused record asks for none.
    for (uint32_t s = 0; s < 2; ++s)
        if (c.banks[s].key != SND_NullKey)
            wor::QueueLoad(c.banks[s].key, nullptr, reinterpret_cast<void**>(&c.banks[s].list),
                           snd::SND_OnBankListLoaded, "SND_OnBankListLoaded");
    return true;
}

void* SNF_Load(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<SNF_SoundArea>(request, reader, header);
    if (!c) return nullptr;
    const bool ok = SNF_ReadBody(*c, reader, request);
    MDF_LoadClose(reader);
    if (!ok) {
        std::fprintf(stderr, "[Sound] sound area %08X: the record does not read\n", request->key);
        // Gives up what was read before the failure, so c must not be used after it.
        c->Unregister(true);
        return nullptr;
    }
    return c;
}

// ---------------------------------------------------------------- the component

MDF* SNF_CreatePrototype() { return new (std::nothrow) SNF_SoundArea; }

void SNF_InstallEngineType() {
    if (!ViD_GetEngineTypeFactory(SNF_TypeKey)) ViD_SetEngineTypeFactory(SNF_TypeKey, &SNF_CreatePrototype);
}

SNF_SoundArea::SNF_SoundArea() { typeKey = SNF_TypeKey; }

// Unregister runs ReleaseAll and then deletes, so ReleaseAll must stand being called twice.
SNF_SoundArea::~SNF_SoundArea() { ReleaseAll(); }

void SNF_SoundArea::ReleaseAll() {
    snd::SND_UnregisterSoundArea(this);
    snd::SND_UnregisterOcclusionArea(this);
    StopAll();
    // A stopped instance ends later, one replaced at a rebind too: none may
    // call back into an area gone.
    if (system)
        for (uint32_t k = 0; k < system->MainCount(); ++k)
            if (snd::SoundInstance* i = system->MainAt(k); i && i->endCallbackData == static_cast<snd::SoundArea*>(this)) {
                i->endCallback = nullptr;
                i->endCallbackData = nullptr;
            }
    data = nullptr;
    SNF_AreaDataFree(area);
    for (BankSlot& b : banks) {
        // The last reference deletes the table with its entries.
        if (b.list) snd::SND_GetSoundSystem()->ReleaseBankTable(b.list);
        b.list = nullptr;
    }
    for (uint32_t s = 0; s < 2; ++s) snd::SND_ClearCurrentArea(this, s);
}

void SNF_SoundArea::Unregister(bool deleteSelf) {
    snd::SND_UnregisterSoundArea(this);
    // Teardown goes on when wor::Release returns true; until then other holders still use the
    // area. With deleteSelf false the object itself is left to the caller.
    if (!wor::Release(this)) return;
    ReleaseAll();
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

// Returns both slots to unbound while the area data, geometry and banks stay loaded, so nothing
// has to be read again.
void SNF_SoundArea::Reinit() {
    MDF_ReinitBase(this);
    snd::SND_UnregisterSoundArea(this);
    for (uint32_t s = 0; s < 2; ++s) {
        snd::SND_ClearCurrentArea(this, s);
        ResetSlot(s);
        snd::SoundAreaSlot& sl = slots[s];
        sl.positionA = sl.positionB = {};
        sl.bindId = 0xFFFF;
        sl.bindType = snd::SoundAreaSlot::kUnbound;
        // The instances are the run time's to stop; it forgets them here.
        sl.instanceA = sl.instanceB = nullptr;
        sl.targetA = sl.targetB = nullptr;
        sl.pending = nullptr;
        sl.areaRecord = nullptr;
        if (banks[s].list) banks[s].list->AutoUnmerge();
    }
}

// The geometry arrives by key as a general resource, so its class is checked before the cast; null
// means none or another class.
Z3D_geometric* SNF_SoundArea::Geometry() const {
    return area.geometry && area.geometry->GetClass() == Z3D_geometric::Record()
               ? static_cast<Z3D_geometric*>(area.geometry)
               : nullptr;
}

void SNF_SoundArea::Update() {
    if (!hasAreaData || !Geometry()) return;
    snd::SoundSystem* s = snd::SND_GetSoundSystem();
    if (!s || !s->isOpen) return;
    snd::SoundArea::Update(*s);
}

bool SNF_SoundArea::ListenerPosition(mth::Vector3* out) const { return localizer.PosGet(*out); }

bool SNF_SoundArea::ListenerMatrix(mth::Matrix4* out) const {
    if (localizer.kind == SND_LocalizerMicrophone) {
        // The subtraction is unsigned: a number below the first microphone wraps to a huge slot
        // and fails the range test, one below it giving 0xFFFFFFFF.
        const uint32_t slot = localizer.microphone - SND_FirstMicrophoneNumber;
        snd::GroupMixer* mixer = snd::SND_GetSoundSystem()->GetMixer();
        const snd::Microphone* m = mixer && slot < snd::kMicroCount ? mixer->GetMicro(int32_t(slot)) : nullptr;
        if (!m) return false;
        *out = m->workOrientation;
        return true;
    }
    OBJ* o = localizer.GetObject();
    if (!o) return false;
    OBJ_UpdateTransform(o);
    *out = o->Current().rotation;
    return true;
}

// An element's region in a slot: its point map's entry for the hit
// triangle (points in slot 0, vertices in slot 1), or the element's own
// index when the geometry carries no map for it.
bool SNF_SoundArea::RayTest(const mth::Vector3& from, const mth::Vector3& direction, float length,
                            snd::SoundAreaHit* hit) const {
    const Z3D_geometric* g = Geometry();
    if (!g) return false;
    Z3D_SegmentHit h;
    h.distance = length;
    int32_t element = -1, triangle = -1;
    if (g->IntersectSegment(area.placement, from, direction, h, nullptr, nullptr, element, triangle, nullptr,
                            nullptr) == 0 ||
        element < 0 || triangle < 0)
        return false;
    hit->height = h.point.z;
    const bool mapped = uint32_t(element) < g->pointMaps.size();
    // Regions are cut to 16 bits, as Publish cuts the target ids, so the two can be compared:
    // 0x10005 gives 5 on both sides.
    for (uint32_t s = 0; s < 2; ++s)
        hit->region[s] = uint16_t(mapped ? g->GetElementIndex(s, uint32_t(element), uint32_t(triangle)) : uint32_t(element));
    return true;
}

bool SNF_SoundArea::OwnerActive() const {
    OBJ* o = OwnerObject();
    return !o || (o->status & OBJ_S_Deactivated) == 0;
}

bool SNF_SoundArea::GlobalDisabled() const { return false; }

uint32_t SNF_SoundArea::QuerySegment(const mth::Vector3& start, const mth::Vector3& end, Z3D_SegmentHit& hit) const {
    const Z3D_geometric* g = Geometry();
    if (!hasAreaData || !g) return 0;
    int32_t element = -1, triangle = -1;
    hit.distance = mth::MTH_Norm(end - start);
    return g->IntersectSegment(area.placement, start, end - start, hit, nullptr, nullptr, element, triangle, nullptr,
                               nullptr);
}

void SNF_SoundArea::Publish() {
    // Playback stops and data is cleared first, since the rebuild below replaces the records the
    // slots may point to.
    StopAll();
    data = nullptr;
    runData_ = snd::SoundAreaData{};
    for (uint32_t s = 0; s < 2; ++s) {
        snd::SoundAreaData::Slot& out = runData_.slots[s];
        for (const SNF_Target& a : area.slots[s].areas) out.targets.push_back({a.id & 0xFFFF});
        // Binds become the run time's area records and areas its targets. Each bind gives one
        // record in the same order, even without a usable shape, because ApertureChanged finds the
        // record by the bind's index.
        for (const SNF_Target& b : area.slots[s].binds) {
            snd::SoundAreaRecord rec;
            rec.areaId = b.id & 0xFFFF;
            for (const snd::AreaShapeBase* sh : b.shapes)
                if (sh && sh->kind == snd::AreaShape::Kind)
                    rec.transitions.push_back(Transition(*static_cast<const snd::AreaShape*>(sh)));
            out.areas.push_back(std::move(rec));
        }
        snd::SoundAreaSlot& sl = slots[s];
        // Drops all earlier run-time state of the slot, so key, sounds and order must be set after
        // this line.
        sl = snd::SoundAreaSlot{};
        sl.soundListKey = banks[s].key;
        if (banks[s].list)
            for (SND_SoundData* d : banks[s].list->entries) sl.soundList.push_back(AsSoundData(d));
        // An index past the binds is passed over where it is used.
        sl.order.assign(banks[s].bindOrder.begin(), banks[s].bindOrder.end());
    }
    runData_.hasGround = Geometry() != nullptr;
    runData_.transform = area.placement;
    // Set last, so the run time does not see half-built data.
    data = &runData_;
}

// Refills the list in place from the bank, without stopping the sounds as Publish would; a slot
// without a bank ends up with an empty list.
void SNF_SoundArea::RefreshSoundList(uint32_t slot) {
    if (slot > 1) return;
    std::vector<snd::SoundData*>& list = slots[slot].soundList;
    list.clear();
    if (banks[slot].list)
        for (SND_SoundData* d : banks[slot].list->entries) list.push_back(AsSoundData(d));
}

void SNF_SoundArea::ApertureChanged(uint32_t slot, const SNF_Target& bind) {
    const snd::AreaShape* s = bind.FirstShape();
    if (slot > 1 || !s) return;
    const std::vector<SNF_Target>& binds = area.slots[slot].binds;
    std::vector<snd::SoundAreaRecord>& records = runData_.slots[slot].areas;
    // The index is the bind's distance from the start of the vector, so bind must be an element of
    // this slot's list, not a copy. Before Publish the records are empty and nothing is changed.
    const size_t i = size_t(&bind - binds.data());
    if (i < binds.size() && i < records.size() && !records[i].transitions.empty())
        records[i].transitions[0].SetProgressionScale(s->aperture);
}

void SNF_SoundArea::OnLoaded() {
    // A key from data may name something else than what it was read as.
    for (BankSlot& b : banks)
        if (b.list && !snd::BankTable::IsLive(b.list)) {
            // What arrived is not a bank table, so it is released as a plain resource and not
            // through ReleaseBankTable.
            wor::Release(b.list);
            b.list = nullptr;
        }
    SNF_AreaDataLink(area);
    localizer.Resolve();
    Publish();
    if (Geometry() && (snd::SoundArea::flags & (kOccludeSlot0 | kOccludeSlot1))) Activate();
}

void SNF_SoundArea::OnFatherChanged(OBJ* oldObject, OBJ* newObject) {
    if (oldObject && localizer.GetObject() == oldObject) localizer.SetObject(newObject);
}

MDF* SNF_SoundArea::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<SNF_SoundArea>(newOwner, existing);
}

MDF* SNF_SoundArea::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<SNF_SoundArea*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    copy->hasAreaData = hasAreaData;
    if (hasAreaData) {
        // Unlinked for the time of the copy, because linked targets hold pointers to each other
        // instead of ids; both areas are linked again below.
        SNF_AreaDataUnlink(area);
        copy->area.creation[0] = area.creation[0];
        copy->area.creation[1] = area.creation[1];
        copy->area.placement = area.placement;
        if (area.geometry) {
            wor::AddRef(area.geometry);
            copy->area.geometry = area.geometry;
        }
        // Each copy owns its shapes; the ids are copied and linked again.
        for (uint32_t s = 0; s < 2; ++s) {
            for (auto list : {&SNF_AreaData::Slot::areas, &SNF_AreaData::Slot::binds}) {
                for (const SNF_Target& t : area.slots[s].*list) {
                    SNF_Target n;
                    n.id = t.id;
                    n.word = t.word;
                    n.extra = t.extra;
                    n.linkIds = t.linkIds;
                    // A shape that cannot be cloned is left out. Cloned shapes start at aperture
                    // 1, so the copy does not take over one set by a script.
                    for (const snd::AreaShapeBase* sh : t.shapes)
                        if (snd::AreaShapeBase* c = sh ? sh->Clone() : nullptr) n.shapes.push_back(c);
                    (copy->area.slots[s].*list).push_back(std::move(n));
                }
            }
        }
        SNF_AreaDataLink(area);
        // Done after the lists are full, since adding targets could move them and leave the links
        // dangling.
        SNF_AreaDataLink(copy->area);
    }
    copy->localizer = localizer;
    copy->listenerHeightOffset = listenerHeightOffset;
    copy->snd::SoundArea::flags = snd::SoundArea::flags;
    copy->rayVector = rayVector;
    copy->rayDirection = rayDirection;
    for (uint32_t s = 0; s < 2; ++s) {
        copy->banks[s].key = banks[s].key;
        if (banks[s].list) {
            wor::AddRef(banks[s].list);
            copy->banks[s].list = banks[s].list;
        }
        copy->banks[s].bindOrder = banks[s].bindOrder;
    }
    copy->Publish();
    return copy;
}

void SNF_SoundArea::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, SNF_Load, "SNF_Load");
}
