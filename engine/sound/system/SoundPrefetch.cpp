/*
 * Measures the distance from a target to the owner object on each update and has the sound system
 * request or release the sounds of a bank table when that distance crosses a threshold. SDP_Read
 * fills an instance from the stream and queues the load of its table; OnLoaded then drops a wrong
 * table and resolves the target. Reinit derives the mode from the two distances, and until it has
 * run Update switches nothing, because the mode starts as inactive. The active flag keeps a
 * request or release from being repeated while the distance stays on one side.
 */
#include "sound/system/SoundPrefetch.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "sound/system/BankTable.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/WorldServices.h"

namespace {

// The sounds of the table that the cache can hold: a key from data may
// name something that is no sound data.
template <typename Fn>
void EachSound(snd::BankTable* table, Fn fn) {
    // A null table simply has no sounds, so Activate and Deactivate need no check of their own.
    if (!table) return;
    for (SND_SoundData* d : table->entries)
        if (d && SND_IsSoundData(d))
            if (auto* s = dynamic_cast<snd::SoundData*>(d)) fn(*s);
}

snd::SoundSystem* SystemMade() {
    return snd::SND_GetSoundSystem();
}

}  // namespace

SoundPrefetchMdf::SoundPrefetchMdf() : target(new SND_LocalizerTarget) { typeKey = SDP_TypeKey; }

SoundPrefetchMdf::~SoundPrefetchMdf() { delete target; }

MDF* SDP_CreatePrototype() { return new (std::nothrow) SoundPrefetchMdf; }

void SDP_InstallEngineType() { ViD_SetEngineTypeFactory(SDP_TypeKey, &SDP_CreatePrototype); }

// Nothing below runs unless wor::Release answers true. The table goes back while this object is
// still whole, and its pointer is cleared so that it cannot be handed back twice.
void SoundPrefetchMdf::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    if (soundTable) {
        SystemMade()->ReleaseBankTable(soundTable);
        soundTable = nullptr;
    }
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void SoundPrefetchMdf::Reinit() {
    MDF_ReinitBase(this);
    active = 0;
    // Zero means that a distance is not used: 10 and 0 give near only, 0 and 20 far only, 10 and
    // 20 both.
    const bool hasNear = nearDistance != 0.0f, hasFar = farDistance != 0.0f;
    if (hasNear && hasFar) {
        mode = SDP_NearAndFar;
    } else if (hasNear) {
        mode = SDP_NearOnly;
    } else if (hasFar) {
        // Far only: taken as prefetched from the start, given up on approach.
        mode = SDP_FarOnly;
        active = 1;
    } else {
        mode = SDP_Inactive;
    }
}

void SoundPrefetchMdf::Activate() {
    snd::SoundSystem* s = SystemMade();
    uint32_t asked = 0;
    EachSound(soundTable, [s, &asked](snd::SoundData& d) {
        s->prefetch.Request(&d, 128, 0, 0);
        ++asked;
    });
    // Set even if the table held no usable sound, so that Update does not walk it again on each
    // step.
    active = 1;
    std::fprintf(stderr, "[Sound] a prefetch area asks for the heads of %u sounds\n", asked);
}

void SoundPrefetchMdf::Deactivate() {
    snd::SoundSystem* s = SystemMade();
    EachSound(soundTable, [s](snd::SoundData& d) { s->prefetch.Release(&d); });
    active = 0;
}

void SoundPrefetchMdf::Update() {
    snd::SoundSystem* s = SystemMade();
    // The table arrives through a queued load, so updates may run before it is there; they leave
    // the state as it was.
    if (!s->isOpen || !soundTable || !target) return;
    mth::Vector3 p;
    if (!target->PosGet(p)) return;
    OBJ* o = OwnerObject();
    if (!o) return;
    OBJ_UpdateTransform(o);
    const mth::Vector3& q = o->Current().position;
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    switch (mode) {
        // With a single distance the switch goes one way: once active is set here, or cleared in
        // the far-only case, Update does not turn it back before the next Reinit.
        case SDP_NearOnly:
            if (!active && d < nearDistance) Activate();
            break;
        case SDP_FarOnly:
            if (active && d < farDistance) Deactivate();
            break;
        // With near 10 and far 20, a distance of 9 activates, 15 changes nothing in either state,
        // and 21 deactivates. The gap stops a target hovering around one threshold from switching
        // on every step.
        case SDP_NearAndFar:
            if (active && d > farDistance)
                Deactivate();
            else if (!active && d < nearDistance)
                Activate();
            break;
        default:
            break;
    }
}

MDF* SoundPrefetchMdf::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<SoundPrefetchMdf>(newOwner, existing);
}

MDF* SoundPrefetchMdf::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<SoundPrefetchMdf*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    // Both instances hand the table back in their own Unregister, so the copy takes a reference
    // before it shares the pointer. The target is copied by value below, since each destructor
    // deletes its own.
    if (soundTable) {
        if (loa::Interface* loader = loa::GetInterface()) loader->AddRef(soundTable);
        copy->soundTable = soundTable;
        copy->soundTableKey = soundTableKey;
    }
    *copy->target = *target;
    copy->nearDistance = nearDistance;
    copy->farDistance = farDistance;
    copy->active = 0;  // the mode comes with the copy's Reinit
    return copy;
}

void SoundPrefetchMdf::OnFatherChanged(OBJ* oldObject, OBJ* newObject) {
    if (target && oldObject && target->GetObject() == oldObject) target->SetObject(newObject);
}

void SoundPrefetchMdf::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, SDP_Read, "SDP_Read");
}

void SoundPrefetchMdf::OnLoaded() {
    // The table key may name an object of another kind: that is no table.
    if (soundTable && !snd::BankTable::IsLive(soundTable)) {
        wor::Release(soundTable);
        soundTable = nullptr;
    }
    if (target) target->Resolve();
}

void* SDP_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<SoundPrefetchMdf>(request, reader, header);
    if (!c) return nullptr;
    uint32_t key = SND_NullKey;
    reader.ReadU32(key);
    c->soundTableKey = key;
    if (c->version != 0) {
        SND_LocalizerTargetRead(*c->target, reader);
    } else {
        // The old form: one word, a microphone number in 100..200.
        uint32_t v = SND_NullKey;
        reader.ReadU32(v);
        // Both bounds count as microphones: 100 and 200 select one, while 99 or 201 is taken as an
        // object key.
        if (v >= 100 && v <= 200)
            c->target->SetMicrophone(v);
        else
            c->target->SetObjectKey(v);
    }
    reader.ReadF32(c->nearDistance);
    reader.ReadF32(c->farDistance);
    // Puts the pair in order, so 30 and 10 become 10 and 30. A zero must stay in place, or a
    // near-only 10 and 0 would turn into far only.
    if (c->nearDistance != 0.0f && c->farDistance != 0.0f && c->nearDistance > c->farDistance)
        std::swap(c->nearDistance, c->farDistance);
    if (key != SND_NullKey && key != 0)
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&c->soundTable), snd::SND_OnBankListLoaded,
                       "SND_OnBankListLoaded");
    MDF_LoadClose(reader);
    return c;
}
