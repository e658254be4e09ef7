/*
 * Turns the stored events of a track list into records in memory, with a reader, resolver and
 * releaser per kind in the table behind ANI_GetKindInfo. A reader normally takes the common
 * header, which moves the running frame on, then the kind's own fields, whose layout can depend on
 * the list's version. Resolving links what the keys name, and releasing frees what a record owns.
 * A reader answers false on short data, or after Fail has left a reason for ANI_TakeEventRefusal.
 * Scripts, triggers, fonts and control-point paths go through services that have to be set
 * beforehand.
 */
#include "anim/animation/TrackEvents.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "anim/animation/MatrixEffect.h"
#include "anim/animation/PathServices.h"
#include "anim/animation/StoredCurve.h"
#include "anim/animation/TrackTime.h"
#include "anim/animation/TransformEvents.h"
#include "core/ResourceHeader.h"
#include "core/math/Curve.h"
#include "core/math/Transform.h"
#include "kernel/KeyRef.h"
#include "sound/system/SoundData.h"
#include "world/DataReader.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

template <typename Record>
Record* As(uint8_t* record) {
    return reinterpret_cast<Record*>(record);
}

// Kept per thread, so lists loaded on different threads do not mix up their reasons. It holds a
// bare pointer, so the text given to Fail must outlive the read, as a string literal does.
thread_local const char* t_refusal = nullptr;
ANI_EventServices g_services;
// Has to be set before track lists load: an event read without it has already lost its path.
ANI_PathServices g_paths;

bool Fail(const char* why) {
    // Returns false so that a reader can refuse and leave in one statement. A plain false from a
    // reader means that the data ended early.
    t_refusal = why;
    return false;
}

bool IsLast(const ANI_Track* track, uint32_t n) { return n + 1 == track->numEvents; }
// The last event of a list whose last events carry no value stores nothing.
bool LastWithoutValue(const ANI_TrackList* list, const ANI_Track* track, uint32_t n) {
    return (list->flags & ANI_ListLastEventEmpty) && IsLast(track, n) && list->version > 12;
}

// The cast relies on the record beginning with its header.
uint16_t& Flags(uint8_t* record) { return reinterpret_cast<ANI_EventHeader*>(record)->flags; }

// The event's time curve into slot; one that does not load clears the time
// curve flag, so the event plays by the plain fraction. False when cut short.
bool ReadTimeCurve(WOR_DataReader& r, uint8_t* record, mth::Curve*& slot) {
    if (!ANI_ReadStoredCurve(r, slot)) return false;
    if (!slot) Flags(record) &= uint16_t(~ANI_EventTimeCurve);
    return true;
}


void FreeControlPoints(mth::CtrlPts*& c) {
    if (c && g_paths.free) g_paths.free(c);
    c = nullptr;
}
// The stored form's key count: one per junction of cubic segments.
uint32_t TimeKeyCount(uint32_t numPts) { return numPts > 2 ? (numPts - 2) / 3 : 0; }

// The control-point block of kinds 2 to 4 and camera keys; formFlags is the
// block's curve form. Without the path services the points are stepped
// over and the event keeps no path.
bool ReadControlPoints(const ANI_TrackList* list, WOR_DataReader& r, uint8_t* record, uint32_t& formFlags,
                       mth::CtrlPts*& out) {
    const int32_t v = list->version;
    uint16_t& flags = Flags(record);
    uint32_t numPts = 0;
    // The count is read here only to check the size; 8 points need 8 * 3 + 2 = 26 words. The sum
    // is done in 64 bits so that a huge count cannot wrap around and pass the check.
    if (v >= 9) {
        // The path's own stored form, read where it starts.
        const uint32_t at = r.Reader().GetPosition();
        if (!r.U32(numPts)) return false;
        const uint64_t words = uint64_t(numPts) * 3 + TimeKeyCount(numPts);
        if (!r.Fits(words, 4)) return Fail("has more control points than its data");
        if (!g_paths.read) return r.Skip(words * 4);
        // The path service reads the count itself, so the reader goes back to where the path
        // starts.
        if (!r.Reader().SeekAbsolute(at)) return false;
        out = g_paths.read(r.Reader());
        return out ? true : Fail("has a control-point path it cannot hold");
    }
    // Before version 5 no count is stored: flag bits 0x0020 and 0x0040 each stand for one point
    // and one form bit. Both set give 2 points and form 3, and the header then keeps 0x0020 alone
    // as the sign of a path.
    if (v < 5) {
        formFlags = ((flags & 0x0020) ? 1u : 0u) + ((flags & 0x0040) ? 2u : 0u);
        numPts = ((flags & 0x0020) ? 1u : 0u) + ((flags & 0x0040) ? 1u : 0u);
        flags = uint16_t((flags & ~0x0040) | 0x0020);
    } else if (!r.U32(numPts)) {
        return false;
    }
    // Checked before the vector is sized, so a damaged count cannot ask for more memory than the
    // data could fill.
    if (!r.Fits(numPts, 12)) return Fail("has more control points than its data");
    // The two form bits exclude each other here; with both set, 2 is kept.
    if ((formFlags & 3) == 3) formFlags &= ~1u;
    if (!g_paths.make) return r.Skip(uint64_t(numPts) * 12);
    std::vector<mth::Vector3> pts(numPts);
    for (mth::Vector3& p : pts)
        if (!r.F32(p.x) || !r.F32(p.y) || !r.F32(p.z)) return false;
    // The old forms store no time keys: thirds of the span (at least room
    // for the two the players read).
    const uint32_t keys = TimeKeyCount(numPts);
    std::vector<float> timeKeys(keys ? std::max(keys, 2u) : 0u, 0.0f);
    if (keys) {
        // With one junction the second key is still written, as room for two was made; keys past
        // the second stay 0.
        timeKeys[0] = 1.0f / 3.0f;
        timeKeys[1] = 2.0f / 3.0f;
    }
    out = g_paths.make(numPts, pts.data(), uint32_t(timeKeys.size()), timeKeys.data());
    return out ? true : Fail("is out of memory");
}

// The value kinds 2 to 4 share: the old inline value, then the extended
// block (steps ahead of each kind's own value).
struct TransformCommon {
    // Filled up to list version 6 and left at zero for later ones, whose values follow the
    // extended block instead.
    float legacy[4] = {0, 0, 0, 0};
};

template <typename Record>
bool ReadTransformCommon(ANI_TrackList* list, WOR_DataReader& r, uint8_t* record,
                         uint8_t kind, TransformCommon& c) {
    auto* e = reinterpret_cast<Record*>(record);
    uint16_t& flags = Flags(record);
    const int32_t v = list->version;
    // The old value sits ahead of the extended block, so it is read now and handed on through c.
    // Bit 0x0400 stores a quaternion in three words, 0x2000 stores nothing and means 1, 1, 1;
    // otherwise three floats follow, and a fourth unless 0x0800 is set.
    if (v <= 6) {
        if (flags & 0x0400) {
            uint16_t w[3];
            if (!r.U16Array(w, 3)) return false;
            MTH_QuatUnpack48(w, c.legacy);
        } else if (flags & 0x2000) {
            c.legacy[0] = c.legacy[1] = c.legacy[2] = 1.0f;
            c.legacy[3] = 0.0f;
        } else {
            if (!r.F32Array(c.legacy, 3)) return false;
            if (!(flags & 0x0800) && !r.F32(c.legacy[3])) return false;
        }
    }
    // 0x80A0 covers three bits: 0x0020 control points, 0x0080 an incoming value and 0x8000 a
    // channel. The block is hung on the record before the reads that can fail, so ReleaseTransform
    // can still reach it.
    if (flags & 0x80A0) {
        auto* x = e->extended = new (std::nothrow) ANI_TransformExtended{};
        if (!x) return Fail("is out of memory");
        if (v > 4 && !r.U32(x->flags)) return false;
        if ((flags & 0x0020) && !ReadControlPoints(list, r, record, x->flags, x->ctrlPts)) return false;
        if (flags & 0x0080) {
            float in[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
            // Before version 8 each of these kinds stores four floats. From then on a position
            // stores 3, a rotation 4 and a scale 9.
            const uint32_t count = v < 8 ? 4 : kind == ANI_KindPosition ? 3 : kind == ANI_KindRotation ? 4 : 9;
            if (!r.F32Array(in, count)) return false;
            if (kind == ANI_KindScale) {
                x->incomingMatrix = new (std::nothrow) float[9]();
                if (!x->incomingMatrix) return Fail("is out of memory");
                // The old scale has one factor per axis, which goes on the diagonal of the 3 by 3
                // matrix: elements 0, 4 and 8. The rest stay zero from the allocation.
                if (v < 8) {
                    x->incomingMatrix[0] = in[0];
                    x->incomingMatrix[4] = in[1];
                    x->incomingMatrix[8] = in[2];
                } else {
                    for (int i = 0; i < 9; ++i) x->incomingMatrix[i] = in[i];
                }
            } else {
                for (int i = 0; i < (kind == ANI_KindPosition ? 3 : 4); ++i) x->incoming[i] = in[i];
            }
        }
        if ((flags & 0x8000) && !r.U32(x->channel)) return false;
    }
    // The curve goes into the extended block if there is one, otherwise into the event itself.
    // ReleaseTransform looks in both places.
    if (flags & ANI_EventTimeCurve) return ReadTimeCurve(r, record, e->extended ? e->extended->timeCurve : e->timeCurve);
    return true;
}

// The header, the shared part, then the kind's own value.
template <typename Record, uint8_t Kind,
          bool (*Value)(const ANI_TrackList*, WOR_DataReader&, Record*, const TransformCommon&)>
bool ReadTransformKind(ANI_TrackList* list, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                       uint16_t& frame, uint8_t* record) {
    // These kinds test for a last event without value ahead of the header:
    // such an event stores nothing at all.
    if (LastWithoutValue(list, track, n)) {
        // Only the record is filled in. The reader does not move and the running frame stays the
        // same, so the event starts where the previous one ended.
        auto* head = reinterpret_cast<ANI_EventHeader*>(record);
        head->frame = frame;
        head->flags = ANI_EventNoValue;
        return true;
    }
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    // Order matters: the shared part must have consumed its bytes before Value reads what follows,
    // and it also supplies the old inline value.
    TransformCommon c;
    if (!ReadTransformCommon<Record>(list, r, record, Kind, c)) return false;
    return Value(list, r, reinterpret_cast<Record*>(record), c);
}

bool PositionValue(const ANI_TrackList* list, WOR_DataReader& r, ANI_PositionEvent* e, const TransformCommon& c) {
    if (list->version <= 6) {
        for (int i = 0; i < 3; ++i) e->v[i] = c.legacy[i];
        return true;
    }
    // With 0x0800 no position is stored, and v keeps what the record already held.
    if (e->head.flags & 0x0800) return true;
    return r.F32Array(e->v, 3);
}

bool RotationValue(const ANI_TrackList* list, WOR_DataReader& r, ANI_RotationEvent* e, const TransformCommon& c) {
    const uint16_t flags = e->head.flags;
    // Four sources, by version and flags: the old inline value, the identity for 0x0800, three
    // packed words for 0x0400, or four plain floats. The packing changed with list version 14, so
    // the version picks the unpacker.
    if (list->version <= 6) {
        for (int i = 0; i < 4; ++i) e->q[i] = c.legacy[i];
    } else if (flags & 0x0800) {
        e->q[0] = e->q[1] = e->q[2] = 0.0f;
        e->q[3] = 1.0f;
    } else if (flags & 0x0400) {
        uint16_t w[3];
        if (!r.U16Array(w, 3)) return false;
        if (list->version < 14)
            MTH_QuatUnpack48(w, e->q);
        else
            MTH_QuatUnpackSmallest3(w, e->q);
    } else {
        return r.F32Array(e->q, 4);
    }
    return true;
}

bool ScaleValue(const ANI_TrackList* list, WOR_DataReader& r, ANI_ScaleEvent* e, const TransformCommon& c) {
    const uint16_t flags = e->head.flags;
    // Starts from the identity matrix, elements 0, 4 and 8 being 1. That alone is the result for
    // 0x0800, and the shorter forms only have to write the diagonal.
    for (int i = 0; i < 9; ++i) e->s[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    if (list->version <= 6) {
        e->s[0] = c.legacy[0];
        e->s[4] = c.legacy[1];
        e->s[8] = c.legacy[2];
    } else if (flags & 0x0800) {
    } else if (flags & 0x2000) {
        return r.F32(e->s[0]) && r.F32(e->s[4]) && r.F32(e->s[8]);
    } else {
        return r.F32Array(e->s, 9);
    }
    return true;
}

template <typename Record>
void ReleaseTransform(ANI_TrackList*, ANI_Track*, uint8_t* record) {
    auto* e = reinterpret_cast<Record*>(record);
    if (ANI_TransformExtended* x = e->extended) {
        delete[] x->incomingMatrix;
        FreeControlPoints(x->ctrlPts);
        // The extended block's curve moves to the event's own slot before the block goes, so a
        // single release below serves both places.
        if (x->timeCurve) e->timeCurve = x->timeCurve;
        delete x;
        // Cleared with the pointer freed, so a second release of the same record finds nothing to
        // free.
        e->extended = nullptr;
    }
    if (e->timeCurve) {
        mth::MTH_CurveRelease(e->timeCurve);
        e->timeCurve = nullptr;
    }
    e->head.flags &= uint16_t(~0x0100);
}

bool ReadScript(ANI_TrackList*, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_ScriptEvent*>(record);
    uint32_t count = 0;
    if (!r.U32(count)) return false;
    // No code is stored, and e->code stays as it was; the resolver and releaser accept null there.
    if (count == 0) return true;
    // The stored count includes itself, so count - 1 words follow. A count of 5 is checked against
    // 4 words and allocates 6: the count, 4 code words and a zero.
    if (!r.Fits(count - 1, 4)) return Fail("holds more code words than its data");
    // Word 0 the count, the code, and the zero word the linker ends on.
    e->code = new (std::nothrow) uint32_t[size_t(count) + 1]();
    if (!e->code) return Fail("is out of memory");
    e->code[0] = count;
    for (uint32_t i = 1; i < count; ++i)
        if (!r.U32(e->code[i])) return false;
    return true;
}

void ResolveScript(ANI_TrackList* list, ANI_Track* track) {
    for (uint32_t n = 0; n < track->numEvents; ++n) {
        auto* e = reinterpret_cast<ANI_ScriptEvent*>(ANI_TrackGetEvent(track, n));
        if (!e || !e->code) continue;
        // The linker gets the code without its count word, and the length is reduced to match.
        // With no link service the result is false, and the block is refused like one that fails
        // to link.
        const bool linked = g_services.linkCode && g_services.linkCode(e->code + 1, e->code[0] - 1, list->key);
        if (linked) continue;
        // A block the machine does not verify never runs.
        WOR_Log("[ANI] Track list $k%08X: the code of event %u is refused; the event does nothing.\n", list->key,
                n);
        // A null code pointer is how a refused event is told from a linked one afterwards.
        delete[] e->code;
        e->code = nullptr;
    }
}

void ReleaseScript(ANI_TrackList*, ANI_Track*, uint8_t* record) {
    auto* e = reinterpret_cast<ANI_ScriptEvent*>(record);
    delete[] e->code;
    e->code = nullptr;
}

bool ReadExpression(ANI_TrackList*, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                    uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_ExpressionEvent*>(record);
    for (uint32_t& x : e->expr)
        if (!r.U32(x)) return false;
    uint32_t curveFlag = 0;
    if (!r.F32Array(e->factor, 6) || !r.F32(e->weight) || !r.F32(e->startFraction) || !r.U32(curveFlag))
        return false;
    // Only the value 1 announces a curve; with other values nothing more is read.
    if (curveFlag == 1) return ANI_ReadStoredCurve(r, e->timeCurve);
    return true;
}

template <typename Record>
void ReleaseTimeCurve(ANI_TrackList*, ANI_Track*, uint8_t* record) {
    auto* e = reinterpret_cast<Record*>(record);
    mth::MTH_CurveRelease(e->timeCurve);
    e->timeCurve = nullptr;
}

bool ReadParam(ANI_TrackList*, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
               uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_ParamEvent*>(record);
    uint32_t w[3];
    if (!r.U32(w[0]) || !r.U32(w[1]) || !r.U32(w[2])) return false;
    // Three words are stored whatever the kind, so they are read in full to keep the reader in
    // place. A float parameter keeps just the first.
    e->words[0] = w[0];
    if (track->kind != ANI_KindFloatParam) {
        e->words[1] = w[1];
        e->words[2] = w[2];
    }
    if (e->head.flags & ANI_EventTimeCurve) return ReadTimeCurve(r, record, e->timeCurve);
    return true;
}

bool ReadSoundStream(ANI_TrackList*, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                     uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_SoundStreamEvent*>(record);
    if (!r.U32(e->data.key) || !r.U32(e->playParam)) return false;
    // A stored 0 is replaced by 2 before the request below carries the value along.
    if (e->playParam == 0) e->playParam = 2;
    // The play parameter travels as the request's user word.
    ANI_QueueEventLoad(e->data.key, reinterpret_cast<void*>(uintptr_t(e->playParam)), &e->data.object,
                       &SND_OnSoundDataLoaded, "SND_OnSoundDataLoaded");
    return true;
}

void ReleaseSoundStream(ANI_TrackList*, ANI_Track*, uint8_t* record) {
    auto* e = reinterpret_cast<ANI_SoundStreamEvent*>(record);
    // The object is asked what it is before the cast, because sound data has a release of its own.
    if (SND_IsSoundData(e->data.object))
        SND_ReleaseSoundData(static_cast<SND_SoundData*>(e->data.object));
    else if (e->data.object)
        wor::Release(e->data.object);  // a key that named something else
    e->data.object = nullptr;
}

bool ReadKind11(ANI_TrackList*, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                uint16_t& frame, uint8_t* record) {
    auto* e = reinterpret_cast<ANI_Kind11Event*>(record);
    return ANI_EventReadHeader(track, n, r, frame, record) && r.Bytes(e->bytes, sizeof e->bytes) && r.U32(e->a) &&
           r.U32(e->b);
}

bool ReadCameraKey(const ANI_TrackList* list, WOR_DataReader& r, uint8_t* record, ANI_CameraKey& key) {
    uint16_t& flags = Flags(record);
    uint32_t marker = 0;
    if (!r.U32(marker)) return false;
    // All bits set marks the newer layout: version, rotation, then position. Any other first word
    // means version 0, where the position follows straight away and no rotation is read.
    if (marker == 0xFFFFFFFFu) {
        if (!r.U32(key.version)) return false;
        if (key.version > 2) return Fail("holds a camera key of a version above 2");
        if (!r.F32Array(key.q, 4) || !r.F32Array(key.t, 3)) return false;
    } else {
        key.version = 0;
        if (!r.F32Array(key.t, 3)) return false;
    }
    if (!r.F32(key.focal)) return false;
    if (flags & 0x80A0) {
        // Attached to the key at once, so FreeCameraSub can free the block if a later read fails.
        auto* x = key.extended = new (std::nothrow) ANI_CameraKeyExtended{};
        if (!x) return Fail("is out of memory");
        if (list->version > 4 && !r.U32(x->flags)) return false;
        if ((flags & 0x0020) && !ReadControlPoints(list, r, record, x->flags, x->ctrlPts)) return false;
        if (flags & 0x8000) {
            // Version 0 stores just the reference key. Version 1 puts a flag ahead of it, and a
            // channel behind it when the flag is set; a stored channel 5 becomes 0x80000005, its
            // low 16 bits with the top bit as a mark. Version 2 stores key and channel, kept as
            // they are.
            if (key.version < 2) {
                uint32_t channelFlag = 0;
                if (key.version == 1 && !r.U32(channelFlag)) return false;
                if (!r.U32(x->reference.key)) return false;
                if (channelFlag) {
                    if (!r.U32(x->channel)) return false;
                    x->channel = (x->channel & 0xFFFFu) | 0x80000000u;
                }
            } else if (!r.U32(x->reference.key) || !r.U32(x->channel)) {
                return false;
            }
        }
    }
    if (flags & ANI_EventTimeCurve) return ReadTimeCurve(r, record, key.extended ? key.extended->timeCurve : key.timeCurve);
    return true;
}

void FreeCameraSub(ANI_CameraEvent* e) {
    if (!e->sub) return;
    // sub has no type of its own, so subType decides the cast. It must not change while sub is
    // set, or the wrong type would be deleted.
    if (e->subType == 1) {
        auto* key = static_cast<ANI_CameraKey*>(e->sub);
        if (ANI_CameraKeyExtended* x = key->extended) {
            FreeControlPoints(x->ctrlPts);
            mth::MTH_CurveRelease(x->timeCurve);
            delete x;
        }
        mth::MTH_CurveRelease(key->timeCurve);
        delete key;
    } else if (e->subType == 2) {
        auto* fx = static_cast<ANI_CameraEffectRecord*>(e->sub);
        // The effect goes first, because the record holds the only pointer to it here.
        delete fx->effect;
        delete fx;
    }
    e->sub = nullptr;
}

bool ReadCamera(ANI_TrackList* list, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_CameraEvent*>(record);
    uint16_t w = 0;
    if (!r.U16(w)) return false;
    // 0xFFFF announces a version and puts the real sub-type behind it; any other word is the
    // sub-type itself.
    if (w == 0xFFFF) {
        uint32_t version = 0;
        if (!r.U32(version) || !r.U16(e->subType)) return false;
        if (version > 1) return Fail("is of a version above 1");
    } else {
        e->subType = w;
    }
    if (!r.U8(e->viewport) || !r.U8(e->keyFlags)) return false;
    // An event without value ends after its viewport and key flags, with no sub-record.
    if (e->head.flags & ANI_EventNoValue) return true;
    if (e->subType == 1) {
        auto* key = new (std::nothrow) ANI_CameraKey{};
        if (!key) return Fail("is out of memory");
        // Stored before the key is read, so a read that fails halfway leaves the key where
        // ReleaseCamera finds it.
        e->sub = key;
        return ReadCameraKey(list, r, record, *key);
    }
    if (e->subType == 2) {
        uint32_t type = 0;
        if (!r.U32(type)) return false;
        // The same scheme as for the sub-type, one word wide: all bits set means that a version
        // and then the real type follow.
        if (type == 0xFFFFFFFFu) {
            uint32_t version = 0;
            if (!r.U32(version) || !r.U32(type)) return false;
        }
        ANI_MatrixEffect* effect = ANI_CreateMatrixEffect(type);
        if (!effect) return true;  // an unknown type: nothing more is stored for it
        auto* fx = new (std::nothrow) ANI_CameraEffectRecord{type, effect};
        if (!fx) {
            delete effect;
            return Fail("is out of memory");
        }
        // Ownership of the effect passes to the event before Read, so a failed read is freed with
        // the record.
        e->sub = fx;
        // If the reader itself is still good, the effect refused its data, and that deserves a
        // reason; otherwise the data just ended.
        if (!effect->Read(r)) return r.Ok() ? Fail("holds a matrix effect it cannot read") : false;
    }
    return true;
}

void ResolveCamera(ANI_TrackList*, ANI_Track* track) {
    for (uint32_t n = 0; n < track->numEvents; ++n) {
        auto* e = reinterpret_cast<ANI_CameraEvent*>(ANI_TrackGetEvent(track, n));
        // Events without value, and those whose matrix effect had an unknown type, have no
        // sub-record to resolve.
        if (!e || (e->head.flags & ANI_EventNoValue) || !e->sub) continue;
        if (e->subType == 1) {
            auto* key = static_cast<ANI_CameraKey*>(e->sub);
            ANI_CameraKeyExtended* x = key->extended;
            if (x && (e->head.flags & 0x8000) && x->reference.key)
                x->reference.object = ENG_ResolveObjectKey(x->reference.key, "ANI camera key reference");
        } else if (e->subType == 2) {
            if (ANI_MatrixEffect* effect = static_cast<ANI_CameraEffectRecord*>(e->sub)->effect) effect->Resolve();
        }
    }
}

void ReleaseCamera(ANI_TrackList*, ANI_Track*, uint8_t* record) {
    auto* e = reinterpret_cast<ANI_CameraEvent*>(record);
    FreeCameraSub(e);
    // With the flags at zero, nothing in the emptied record still claims a value or a curve.
    e->head.flags = 0;
}

bool ReadAction(ANI_TrackList* list, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_ActionEvent*>(record);
    uint8_t b = 0;
    uint32_t version = 0;
    if (!r.U8(b)) return false;
    // 255 announces a version, and versions below 4 have one more byte, which is stepped over. Any
    // other byte means version 0.
    if (b == 255) {
        if (!r.U32(version)) return false;
        if (version > 4) return Fail("is of a version above 4");
        if (version < 4 && !r.Skip(1)) return false;
    }
    if (!r.U16(e->actionIndex)) return false;
    e->word = 0;
    if (version >= 2 && !r.U32(e->word)) return false;
    // Defaults for versions below 3, which store neither field; a negative stored rate also
    // becomes 1.
    e->rate = 1.0f;
    e->transition = -1;
    if (version >= 3) {
        uint16_t t = 0;
        if (!r.F32(e->rate) || !r.U16(t)) return false;
        if (e->rate < 0.0f) e->rate = 1.0f;
        // The signed reading makes a stored 0xFFFF the same -1 as the default.
        e->transition = int16_t(t);
    }
    if (version <= 3) {
        // Older versions end in fields that are not kept but must be passed to reach the next
        // event. Version 0 in a list of version 6 skips 1 + 1 + 2 + 32 = 36 bytes; version 3 in a
        // list of version 5 skips 1 + 4 + 2 + 16 = 23.
        const uint64_t trailer = 1 + (version >= 1 ? 4 : 1) + 2 + (list->version < 6 ? 16 : 32);
        if (!r.Skip(trailer)) return false;
    }
    return true;
}

bool ReadSoundBank(ANI_TrackList* list, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                   uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    // Tested after the header, unlike the transform kinds: here the last event still stores its
    // flags and length.
    if (LastWithoutValue(list, track, n)) return true;
    auto* e = reinterpret_cast<ANI_SoundBankEvent*>(record);
    return r.U16(e->operation) && r.U16(e->component) && r.U32(e->entry);
}

bool ReadSnap(ANI_TrackList*, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
              uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_SnapEvent*>(record);
    return r.U32(e->reference.key) && r.U16(e->refChannel) && r.U16(e->ownerChannel);
}

template <typename Record>
void ResolveReferences(ANI_TrackList*, ANI_Track* track) {
    for (uint32_t n = 0; n < track->numEvents; ++n) {
        auto* e = reinterpret_cast<Record*>(ANI_TrackGetEvent(track, n));
        // References that already have an object are passed over, so a repeated call does not
        // resolve them twice.
        if (e && e->reference.key && !e->reference.object)
            e->reference.object = ENG_ResolveObjectKey(e->reference.key, "ANI event reference");
    }
}

bool ReadOffset(ANI_TrackList*, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
                uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_OffsetEvent*>(record);
    if (!r.U32(e->reference.key) || !r.U16(e->refChannel) || !r.U16(e->targetChannel) || !r.U32(e->offsetFlags))
        return false;
    // Bit 0 says that a fixed offset follows. The transform belongs to the record from here on,
    // even if reading it fails, and ReleaseOffset deletes it.
    if (e->offsetFlags & 1) {
        e->offset = new (std::nothrow) mth::Transform;
        if (!e->offset) return Fail("is out of memory");
        return r.Transform(*e->offset);
    }
    return true;
}

void ReleaseOffset(ANI_TrackList*, ANI_Track*, uint8_t* record) {
    auto* e = reinterpret_cast<ANI_OffsetEvent*>(record);
    delete e->offset;
    e->offset = nullptr;
}

bool ReadText(ANI_TrackList*, ANI_Track* track, uint32_t n, WOR_DataReader& r, const ResourceHeader&,
              uint16_t& frame, uint8_t* record) {
    if (!ANI_EventReadHeader(track, n, r, frame, record)) return false;
    auto* e = reinterpret_cast<ANI_TextEvent*>(record);
    if (!r.U32(e->text.key) || !r.U32(e->slot)) return false;
    // Larger slots are cut to 0xFFFF, so 0x12345 becomes 0xFFFF. The handler compares the slot
    // with the object table's size and passes a null object when it is too large.
    if (e->slot > 0xFFFFu) e->slot = 0xFFFFu;
    return true;
}

void* AllocTextBlock() { return new (std::nothrow) ANI_TextBlock; }

bool ReadTextBlock(ANI_TrackList*, ANI_Track* track, WOR_DataReader& r, const ResourceHeader&) {
    // The block is allocated here, through the track, and then belongs to it; ReleaseTextBlock
    // frees it along with what it holds.
    ANI_TrackAllocKindBlock(track);
    auto* b = static_cast<ANI_TextBlock*>(track->kindData);
    if (!b) return Fail("is out of memory");
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    // For any other version the block stays as allocated, without trigger or font, and the track
    // still loads.
    if (version != 1) return true;
    uint32_t hasTrigger = 0;
    if (!r.U32(b->flags) || !r.U32(hasTrigger)) return false;
    // Bit 0 is used at run time to mark the block as resolved. A stored 1 would make ResolveText
    // skip the trigger.
    b->flags &= ~1u;
    if (hasTrigger) {
        if (!g_services.loadTrigger) return Fail("a text block holds a trigger and no script machine reads it");
        b->trigger = g_services.loadTrigger(r.Reader());
        // A trigger that does not load ends the read without a reason of its own from here.
        if (!b->trigger) return false;
    }
    if (!r.U32(b->font.key)) return false;
    ANI_QueueEventLoad(b->font.key, nullptr, &b->font.object, g_services.loadMaterialList, "MAT_LoadMaterialList");
    return true;
}

void ResolveText(ANI_TrackList*, ANI_Track* track) {
    auto* b = static_cast<ANI_TextBlock*>(track->kindData);
    // The mark set below makes a second call do nothing, so the trigger is resolved once.
    if (!b || (b->flags & 1)) return;
    if (b->trigger && g_services.resolveTrigger) g_services.resolveTrigger(b->trigger);
    b->flags |= 1;
}

void ReleaseTextBlock(ANI_TrackList*, ANI_Track* track) {
    auto* b = static_cast<ANI_TextBlock*>(track->kindData);
    if (!b) return;
    if (b->trigger && g_services.freeTrigger) g_services.freeTrigger(b->trigger);
    if (b->font.object) {
        // The material list's own release is preferred; without that service the general object
        // release is used.
        if (g_services.releaseMaterialList)
            g_services.releaseMaterialList(b->font.object);
        else
            wor::Release(b->font.object);
    }
    delete b;
    track->kindData = nullptr;
}

bool ReadKind18(ANI_TrackList*, ANI_Track*, uint32_t, WOR_DataReader&, const ResourceHeader&, uint16_t&, uint8_t*) {
    return true;  // records stay zeroed; nothing is stored for them
}

void ReleaseSubAnimation(ANI_TrackList*, ANI_Track*, uint8_t* record) {
    auto* e = As<ANI_SubAnimEvent>(record);
    // The event gives up its hold on the nested list; the pointer is cleared so that the record no
    // longer refers to it.
    ANI_TrackListRelease(e->subList, 0);
    e->subList = nullptr;
    delete e->matrix;
    e->matrix = nullptr;
    e->subFlags = 0;
}

// Flags, then a length of one or two bytes.
constexpr uint32_t kMinHeader = 1;
// Flags and mode take 3 bytes, the list key 4, span 2, start 2 and rate 4, which with the header
// makes 16. Formats before 23 store 4 bytes in place of the first 3, so this stays a lower bound.
constexpr uint32_t kMinSubAnimation = kMinHeader + 3 + 4 + 2 + 2 + 4;

// Also the answer for kinds outside the table, so ANI_GetKindInfo can return a reference for any
// number.
const ANI_KindInfo kNone{.size = 0, .minStored = 0};

struct KindTable {
    ANI_KindInfo kinds[22];
    KindTable() {
        for (ANI_KindInfo& k : kinds) k = kNone;
        // Least stored bytes of each kind's event: the header's flags and a
        // one-byte length, then the kind's fixed fields.
        auto row = [](uint32_t size, uint32_t fields, auto read, auto release, auto resolve) {
            // Only the one-byte length counts for the header, because events after the first may
            // store no flags of their own. A script event with its 4 bytes of fields thus needs at
            // least 5.
            return ANI_KindInfo{.size = size, .minStored = kMinHeader + fields, .read = read, .resolve = resolve,
                                .release = release};
        };
        using Release = void (*)(ANI_TrackList*, ANI_Track*, uint8_t*);
        using Resolve = void (*)(ANI_TrackList*, ANI_Track*);
        constexpr Release noRelease = nullptr;
        constexpr Resolve noResolve = nullptr;
        kinds[ANI_KindScript] = row(sizeof(ANI_ScriptEvent), 4, &ReadScript, &ReleaseScript, &ResolveScript);
        // The transform kinds' last event may store nothing behind its header.
        kinds[ANI_KindPosition] = row(sizeof(ANI_PositionEvent), 0, &ReadTransformKind<ANI_PositionEvent, ANI_KindPosition, &PositionValue>,
                                      &ReleaseTransform<ANI_PositionEvent>, noResolve);
        kinds[ANI_KindRotation] = row(sizeof(ANI_RotationEvent), 0, &ReadTransformKind<ANI_RotationEvent, ANI_KindRotation, &RotationValue>,
                                      &ReleaseTransform<ANI_RotationEvent>, noResolve);
        kinds[ANI_KindScale] = row(sizeof(ANI_ScaleEvent), 0, &ReadTransformKind<ANI_ScaleEvent, ANI_KindScale, &ScaleValue>, &ReleaseTransform<ANI_ScaleEvent>,
                                   noResolve);
        kinds[ANI_KindExpression] = row(sizeof(ANI_ExpressionEvent), 60, &ReadExpression,
                                        &ReleaseTimeCurve<ANI_ExpressionEvent>, noResolve);
        kinds[ANI_KindFloatParam] = row(sizeof(ANI_ParamEvent), 12, &ReadParam, &ReleaseTimeCurve<ANI_ParamEvent>,
                                        noResolve);
        // The three parameter kinds share one row; ReadParam tells them apart by the track's kind.
        kinds[ANI_KindColourParam] = kinds[ANI_KindFloatParam];
        kinds[ANI_KindVectorParam] = kinds[ANI_KindFloatParam];
        kinds[ANI_KindSoundStream] = row(sizeof(ANI_SoundStreamEvent), 8, &ReadSoundStream, &ReleaseSoundStream,
                                         noResolve);
        kinds[ANI_Kind11] = row(sizeof(ANI_Kind11Event), 136, &ReadKind11, noRelease, noResolve);
        // The 4 bytes are the sub-type word, the viewport and the key flags, which is all that an
        // event without value stores.
        kinds[ANI_KindCamera] = row(sizeof(ANI_CameraEvent), 4, &ReadCamera, &ReleaseCamera, &ResolveCamera);
        kinds[ANI_KindAction] = row(sizeof(ANI_ActionEvent), 3, &ReadAction, noRelease, noResolve);
        // No fields are counted, since the last event of a list may stop after its header.
        kinds[ANI_KindSoundBank] = row(sizeof(ANI_SoundBankEvent), 0, &ReadSoundBank, noRelease, noResolve);
        kinds[ANI_KindSnap] = row(sizeof(ANI_SnapEvent), 8, &ReadSnap, noRelease, &ResolveReferences<ANI_SnapEvent>);
        kinds[ANI_KindSkeletonSubAnim] = {.size = sizeof(ANI_SubAnimEvent),
                                          .minStored = kMinSubAnimation,
                                          .read = &ANI_ReadSubAnimationEvent,
                                          .release = &ReleaseSubAnimation};
        kinds[ANI_Kind18] = {.size = sizeof(ANI_Kind18Event), .minStored = 0, .read = &ReadKind18};
        // Both sub-animation kinds store the same record and differ only in the handler that plays
        // them.
        kinds[ANI_KindSubAnim] = kinds[ANI_KindSkeletonSubAnim];
        kinds[ANI_KindOffset] = row(sizeof(ANI_OffsetEvent), 12, &ReadOffset, &ReleaseOffset,
                                    &ResolveReferences<ANI_OffsetEvent>);
        kinds[ANI_KindText] = row(sizeof(ANI_TextEvent), 8, &ReadText, noRelease, &ResolveText);
        // Text is the one kind here with a block per track besides its events, so the three block
        // functions are set on top of the row.
        kinds[ANI_KindText].readBlock = &ReadTextBlock;
        kinds[ANI_KindText].allocBlock = &AllocTextBlock;
        kinds[ANI_KindText].releaseBlock = &ReleaseTextBlock;
    }
};

const KindTable& Kinds() {
    // Built on first use and only once, even when several threads ask at the same time, as C++
    // guarantees for a local static.
    static const KindTable table;
    return table;
}

}  // namespace

void ANI_SetEventServices(const ANI_EventServices& services) { g_services = services; }
const ANI_EventServices& ANI_GetEventServices() { return g_services; }
void ANI_SetPathServices(const ANI_PathServices& services) { g_paths = services; }
const ANI_PathServices& ANI_GetPathServices() { return g_paths; }

// Taking the reason also clears it, so an old one is not reported for a later failure. Null means
// that no reader gave a reason.
const char* ANI_TakeEventRefusal() { return std::exchange(t_refusal, nullptr); }

void MTH_QuatUnpack48(const uint16_t words[3], float out[4]) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Each word is a signed fraction of 32767: 16384 gives about 0.5.
        out[i] = float(int16_t(words[i])) * (1.0f / 32767.0f);
        sum += out[i] * out[i];
    }
    // The fourth component is rebuilt from the unit length and is never negative, so the packed
    // form must use the sign where it is not. Words 0, 0, 16384 give about 0.866. A sum of 1 or
    // more gives 0 and keeps the root from a negative argument.
    out[3] = sum < 1.0f ? std::sqrt(1.0f - sum) : 0.0f;
}

void MTH_QuatUnpackSmallest3(const uint16_t words[3], float out[4]) {
    // The top bits of the first two words name the component left out, from 0 to 3; both set means
    // 3, the last one.
    const uint32_t missing = (words[0] >> 15) + 2u * (words[1] >> 15);
    const float stored[3] = {float(words[0] & 0x7FFF), float(words[1] & 0x7FFF), float(int16_t(words[2]))};
    float sum = 0.0f;
    for (uint32_t i = 0, s = 0; i < 4; ++i) {
        if (i == missing) continue;
        // Maps 0 to 32767 onto about -0.7071 to 0.7071, which is enough range because the
        // component left out is the largest: no other can exceed the square root of one half. The
        // middle value 16384 comes out close to 0.
        out[i] = stored[s++] * 4.315969e-5f - 0.70710677f;
        sum += out[i] * out[i];
    }
    // Damaged words can leave no room for the rebuilt component.
    out[missing] = sum < 1.0f ? std::sqrt(1.0f - sum) : 0.0f;
}

const ANI_KindInfo& ANI_GetKindInfo(uint8_t kind) { return kind < 22 ? Kinds().kinds[kind] : kNone; }

bool ANI_EventReadHeader(ANI_Track* track, uint32_t n, WOR_DataReader& reader, uint16_t& frame, uint8_t* record) {
    auto* head = reinterpret_cast<ANI_EventHeader*>(record);
    // With shared flags only event 0 stores them, and later events copy them from its record.
    // Event 0 must therefore have been read into track->events first.
    if ((track->flags & ANI_TrackSharedEventFlags) && n > 0)
        head->flags = reinterpret_cast<const ANI_EventHeader*>(track->events)->flags;
    else if (!reader.U16(head->flags))
        return false;
    uint16_t length = 0;
    if (head->flags & ANI_EventShortLength) {
        uint8_t b = 0;
        if (!reader.U8(b)) return false;
        length = b;
    } else if (!reader.U16(length)) {
        return false;
    }
    // The event starts at the running frame, which then moves on by its length: at frame 10 with a
    // length of 5, this event starts at 10 and the next at 15.
    head->frame = frame;
    frame = uint16_t(frame + length);
    return true;
}

bool ANI_ReadSubAnimationEvent(ANI_TrackList* list, ANI_Track* track, uint32_t n, WOR_DataReader& reader,
                               const ResourceHeader& header, uint16_t& frame, uint8_t* record) {
    auto* e = As<ANI_SubAnimEvent>(record);
    if (!ANI_EventReadHeader(track, n, reader, frame, record)) return false;
    if (header.GetFormat() >= 23) {
        if (!reader.U16(e->subFlags) || !reader.U8(e->mode)) return false;
    } else {
        // Before format 23 the flags fill a whole word and no mode is stored. The low 16 bits are
        // kept and the mode is 0.
        uint32_t w = 0;
        if (!reader.U32(w)) return false;
        e->subFlags = uint16_t(w & 0xFFFF);
        e->mode = 0;
    }
    uint32_t key = 0;
    if (!reader.U32(key)) return false;
    ANI_QueueSubListLoad(list, key, &e->subList);
    if (!reader.U16(e->span) || !reader.U16(e->start) || !reader.F32(e->rate)) return false;
    if (e->subFlags & ANI_SubHasTransform) {
        // The record owns the matrix even if reading it fails; ReleaseSubAnimation deletes it.
        e->matrix = new (std::nothrow) mth::Transform;
        if (!e->matrix || !reader.Transform(*e->matrix)) return false;
    }
    return true;
}
