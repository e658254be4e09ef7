/*
 * Holds where a sound type measures from and turns it into a position on demand. A key target read
 * from a stream yields no position until Resolve has swapped the key for an object pointer.
 */
#include "sound/system/LocalizerTarget.h"

#include "core/StreamReader.h"
#include "kernel/KeyRef.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/System.h"
#include "world/Object.h"

void SND_LocalizerTarget::SetObjectKey(uint32_t key) {
    // The old object pointer stays in place, but GetObject hides it while the kind differs.
    kind = SND_LocalizerObjectKey;
    objectKey = key;
}

void SND_LocalizerTarget::SetMicrophone(uint32_t number) {
    kind = SND_LocalizerMicrophone;
    microphone = number;
    objectKey = SND_NullKey;
}

void SND_LocalizerTarget::SetObject(OBJ* o) {
    kind = SND_LocalizerObject;
    object = o;
    objectKey = o ? o->key : SND_NullKey;
}

void SND_LocalizerTarget::Resolve() {
    if (kind != SND_LocalizerObjectKey) return;
    OBJ* o = objectKey != SND_NullKey ? ENG_ResolveObjectKey(objectKey, "Sound localizer target") : nullptr;
    // The kind changes even when the lookup gives null, so a second call does not retry;
    // SetObjectKey must come first.
    kind = SND_LocalizerObject;
    object = o;
}

bool SND_LocalizerTarget::PosGet(mth::Vector3& out) const {
    if (kind == SND_LocalizerMicrophone) {
        // A number below the first slot wraps far past the 16 slots.
        const uint32_t slot = microphone - SND_FirstMicrophoneNumber;
        // Number 103 gives slot 3; 116 gives 16 and fails the test below.
        snd::GroupMixer* mixer = snd::SND_GetSoundSystem()->GetMixer();
        snd::Microphone* m = mixer && slot < snd::kMicroCount ? mixer->GetMicro(int32_t(slot)) : nullptr;
        if (!m) return false;
        out = m->publishedPosition;
        return true;
    }
    OBJ* o = GetObject();
    if (!o) return false;
    OBJ_UpdateTransform(o);
    out = o->Current().position;
    return true;
}

bool SND_LocalizerTargetRead(SND_LocalizerTarget& target, StreamReader& reader) {
    uint8_t kind = 0;
    uint32_t value = 0;
    // Both reads precede any setter, so a short stream leaves the target unchanged.
    if (!reader.ReadU8(kind) || !reader.ReadU32(value)) return false;
    if (kind == SND_LocalizerMicrophone)
        target.SetMicrophone(value);
    else
        target.SetObjectKey(value);
    return true;
}
