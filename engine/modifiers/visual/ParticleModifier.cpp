#include "modifiers/visual/ParticleModifier.h"

#include <algorithm>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/FrameTimer.h"
#include "core/bv/BoundingVolume.h"
#include "render/device/RenderLog.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/ParticleGeneratorLoad.h"
#include "render/visuals/ParticleVisual.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

namespace {

// The fewest bytes a sub-system block of any version holds after its
// presence word: version, flags and the two keys.
constexpr uint32_t kLeastBlock = 16;

bool ReadSubSystem(PAR_SubSystem& s, StreamReader& r, PAR_ParticleModifier& m) {
    uint32_t b = 0, flags = 0;
    if (!r.ReadU32(b) || !r.ReadU32(flags)) return false;
    s.blockVersion = b;
    s.flags = b < 5 ? flags ^ 0x100u : flags;
    if (b >= 2 && !r.ReadU8(s.id)) return false;
    if (b >= 1 && LOA_ReadTransform(r, s.local, "mo_PARticuleElem.getLocalMatrix()") != 144) return false;
    if (b >= 4 && !r.ReadU32(s.settings[1])) return false;
    if (b >= 6)
        for (uint32_t i : {0u, 2u, 3u, 4u, 5u, 6u})
            if (!r.ReadU32(s.settings[i])) return false;
    if (b <= 2) {
        uint8_t mode = 0, second = 0;
        uint32_t mask = 0;
        if (!r.ReadU8(mode) || !r.ReadU8(second) || !r.ReadU32(mask)) return false;
        if (m.visual) m.visual->object.SetMode(mode);
    }
    uint32_t generatorKey = 0;
    if (!r.ReadU32(s.rayCastKey) || !r.ReadU32(generatorKey)) return false;
    if (generatorKey != 0 && generatorKey != 0xFFFFFFFFu)
        wor::QueueLoad(generatorKey, nullptr, reinterpret_cast<void**>(&s.generator), &PAR_GeneratorLoad,
                       "PAR_GeneratorLoad");
    return true;
}

}  // namespace

bool PAR_ReadBody(PAR_ParticleModifier& m, StreamReader& r, uint32_t v, uint32_t key) {
    if (v < 51) {
        // The older bodies (one sub-system, its generator inline or by
        // key) are not read by this build.
        if (v >= 42) Z3D_Log("[Particles] %08X: data version %u is not read; no particles\n", key, v);
        return true;
    }
    uint32_t count = 0;
    if (!r.ReadU32(count)) return false;
    if (count > PAR_ParticleModifier::MaxSubSystems || uint64_t(count) * 4 > r.Remaining()) {
        Z3D_Log("[Particles] %08X: %u sub-systems are more than the file holds or the %u kept; not loaded\n", key,
                count, PAR_ParticleModifier::MaxSubSystems);
        return false;
    }
    m.subSystems.assign(count, PAR_SubSystem{});
    for (PAR_SubSystem& s : m.subSystems) mth::MTH_TransformSetIdentity(s.local);
    std::vector<bool> present(count, false);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        if (!r.ReadU32(word)) return false;
        if (!word) continue;
        if (r.Remaining() < kLeastBlock || !ReadSubSystem(m.subSystems[i], r, m)) return false;
        present[i] = true;
    }
    // Empty slots keep no sub-system.
    for (uint32_t i = count; i-- > 0;)
        if (!present[i]) m.subSystems.erase(m.subSystems.begin() + i);
    if (v >= 52) {
        uint8_t mode = 0;
        uint32_t mask = 0;
        if (!r.ReadU8(mode) || !r.ReadU32(mask)) return false;
        if (m.visual) m.visual->object.SetMode(mode);
    }
    if (v >= 53 && (!r.ReadU32(m.globalColour) || !r.ReadF32(m.globalSize))) return false;
    return true;
}

MDF* PAR_CreatePrototype() { return new (std::nothrow) PAR_ParticleModifier; }

void PAR_InstallEngineType() { ViD_SetEngineTypeFactory(PAR_TypeKey, &PAR_CreatePrototype); }

PAR_ParticleModifier::PAR_ParticleModifier() {
    typeKey = PAR_TypeKey;
    visual = static_cast<Z3D_PARticule*>(Z3D_NewVisualResource<Z3D_PARticule>());
}

PAR_ParticleModifier::~PAR_ParticleModifier() {
    ReleaseSubSystems();
    if (visual) {
        if (visual->object.IsRegistered()) Z3D_UnfileVisual(&visual->object);
        visual->Release();
    }
}

void PAR_ParticleModifier::ReleaseSubSystems() {
    if (visual) visual->SetEmitterCount(0);
    loa::Interface* loader = loa::GetInterface();
    for (PAR_SubSystem& s : subSystems) {
        delete s.emitter;
        s.emitter = nullptr;
        if (s.generator && (!loader || loader->Release(s.generator))) delete s.generator;
        s.generator = nullptr;
    }
    subSystems.clear();
}

void PAR_ParticleModifier::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    if (visual && visual->object.IsRegistered()) Z3D_UnfileVisual(&visual->object);
    ReleaseSubSystems();
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

MDF* PAR_ParticleModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<PAR_ParticleModifier>(newOwner, existing);
}

void PAR_ParticleModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, PAR_LoadModifier, "PAR_LoadModifier");
}

Z3D_Visual* PAR_ParticleModifier::GetVisual() { return visual ? &visual->object : nullptr; }

BoundingVolume* PAR_ParticleModifier::GetBoundingVolume() { return visual ? visual->object.boundingVolume : nullptr; }

void PAR_ParticleModifier::Refresh(int32_t flags) {
    if (!visual) return;
    if (flags & 1) {
        if (visual->emitters.empty()) this->flags |= MDF_OutOfVisibility;
        else this->flags &= ~MDF_OutOfVisibility;
    }
    MDF_SyncRenderInstance(this, static_cast<uint32_t>(flags), &visual->object);
}

void PAR_ParticleModifier::ComputeBounds() {
    if (!visual) return;
    mth::Box box = mth::Box::Empty();
    for (const PAR_SubSystem& s : subSystems) {
        if (!s.generator) continue;
        const BoundingBoxData& b = s.generator->mt_BV;
        for (int k = 0; k < 8; ++k) {
            const mth::Vector3 corner{(k & 1) ? b.maximum.x : b.minimum.x, (k & 2) ? b.maximum.y : b.minimum.y,
                                      (k & 4) ? b.maximum.z : b.minimum.z};
            const mth::Vector3 p = mth::MTH_TransformPoint(s.local, corner);
            box.minimum = mth::MTH_Min(box.minimum, p);
            box.maximum = mth::MTH_Max(box.maximum, p);
        }
    }
    if (box.IsEmpty()) return;
    visual->boxMin = box.minimum;
    visual->boxMax = box.maximum;
    visual->boxCentre = (box.minimum + box.maximum) * 0.5f;
    if (visual->boundingVolume) visual->boundingVolume->SetBox(mth::Box::FromMinMax(box.minimum, box.maximum));
    visual->object.SetBoundingVolume(visual->boundingVolume);
}

void PAR_ParticleModifier::OnWorldInit() {
    MDF::OnWorldInit();
    if (!visual) return;
    visual->SetEmitterCount(0);
    for (PAR_SubSystem& s : subSystems) {
        if (!s.generator || s.emitter) continue;
        s.generator->Prepare();
        s.generator->Refresh(0);
        s.emitter = new (std::nothrow) PARticuleElem(visual);
        if (!s.emitter) continue;
        s.emitter->local = s.local;
        s.emitter->emitterFlags = s.flags;
        s.emitter->Bind(s.generator);
        visual->emitters.push_back(s.emitter);
    }
    visual->sizeScale = globalSize;
    visual->colour = globalColour;
    ComputeBounds();
    visual->object.UpdateFlags();
    Refresh(-1);
}

void PAR_ParticleModifier::Update() {
    if (!visual || visual->emitters.empty()) return;
    OBJ* o = OwnerObject();
    if (o) {
        OBJ_UpdateTransform(o);
        for (PAR_SubSystem& s : subSystems)
            if (s.emitter) s.emitter->UpdateWorldTransform(o->Current());
        mth::Matrix4 m;
        mth::MTH_TransformGetMatrix(m, o->Current());
        visual->object.SetMatrix(m);
    }
    visual->Update(&visual->object, SYS_FrameTimer().frameTime);

    const mth::Vector3 now = visual->object.worldMatrix.Translation();
    if (mth::MTH_SqrDistance(now, visual->previousPosition) > 1e-12f) visual->StorePreviousPosition();
}

void* PAR_LoadModifier(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* m = MDF_ReadBegin<PAR_ParticleModifier>(request, reader, header);
    if (!m) return nullptr;
    if (!m->visual || !PAR_ReadBody(*m, reader, m->version, request->key)) {
        Z3D_Log("[Particles] %08X: the particle modifier cannot be read; not loaded\n", request->key);
        MDF_LoadClose(reader);
        delete m;
        return nullptr;
    }
    MDF_LoadClose(reader);
    return m;
}
