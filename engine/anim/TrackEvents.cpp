/*
 * Describes each kind of track event by record size, smallest stored size, reader and release
 * function, and implements the reading of event headers and sub-animation events. A reader takes
 * the header first, then its own fields from the same stream. The running frame passes from event
 * to event, so the events of a track must be read in order, beginning with n = 0.
 */
#include "anim/TrackEvents.h"

#include <new>

#include "core/ResourceHeader.h"
#include "core/math/Transform.h"
#include "world/DataReader.h"

namespace {

template <typename Record>
Record* As(uint8_t* record) {
    // Reinterprets raw bytes, so the memory must be large enough and aligned for Record.
    return reinterpret_cast<Record*>(record);
}

bool ReadKind18(ANI_TrackList*, ANI_Track*, uint32_t, WOR_DataReader&, const ResourceHeader&, uint16_t&, uint8_t*) {
    return true;  // records stay zeroed; nothing is stored for them
}

// Gives up the record's reference to the sub-list and deletes the transform it owns. The pointers
// are cleared, so a second call finds nothing to free. A partly read record can be released too,
// provided it was zeroed before reading.
void ReleaseSubAnimation(ANI_TrackList*, ANI_Track*, uint8_t* record) {
    auto* e = As<ANI_SubAnimEvent>(record);
    ANI_TrackListRelease(e->subList, 0);
    e->subList = nullptr;
    delete e->matrix;
    e->matrix = nullptr;
    e->subFlags = 0;
}

// Flags, then a length of one or two bytes.
constexpr uint32_t kMinHeader = 1;
// The terms after the header are sub-flags with mode, key, span, start and rate: 1 + 3 + 4 + 2 + 2
// + 4 = 16 bytes. The header counts as 1 because shared flags are not stored again and a length
// can take one byte. An optional transform comes on top.
constexpr uint32_t kMinSubAnimation = kMinHeader + 3 + 4 + 2 + 2 + 4;

const ANI_KindInfo kNone{.size = 0, .minStored = 0};

// Kinds with records whose readers are not here yet keep their size: a
// list that has events of them is refused.
ANI_KindInfo Unread(uint32_t size) { return {.size = size}; }

struct KindTable {
    ANI_KindInfo kinds[22];
    KindTable() {
        // Numbers that get no entry below stay at size 0, without a reader.
        for (ANI_KindInfo& k : kinds) k = kNone;
        kinds[ANI_KindScript] = Unread(sizeof(ANI_ScriptEvent));
        kinds[ANI_KindPosition] = Unread(sizeof(ANI_PositionEvent));
        kinds[ANI_KindRotation] = Unread(sizeof(ANI_RotationEvent));
        kinds[ANI_KindScale] = Unread(sizeof(ANI_ScaleEvent));
        kinds[ANI_KindExpression] = Unread(sizeof(ANI_ExpressionEvent));
        kinds[ANI_KindFloatParam] = Unread(sizeof(ANI_ParamEvent));
        kinds[ANI_KindColourParam] = Unread(sizeof(ANI_ParamEvent));
        kinds[ANI_KindVectorParam] = Unread(sizeof(ANI_ParamEvent));
        kinds[ANI_KindSoundStream] = Unread(sizeof(ANI_SoundStreamEvent));
        kinds[ANI_Kind11] = Unread(sizeof(ANI_Kind11Event));
        kinds[ANI_KindCamera] = Unread(sizeof(ANI_CameraEvent));
        kinds[ANI_KindAction] = Unread(sizeof(ANI_ActionEvent));
        kinds[ANI_KindSoundBank] = Unread(sizeof(ANI_SoundBankEvent));
        kinds[ANI_KindSnap] = Unread(sizeof(ANI_SnapEvent));
        kinds[ANI_KindSkeletonSubAnim] = {.size = sizeof(ANI_SubAnimEvent),
                                          .minStored = kMinSubAnimation,
                                          .read = &ANI_ReadSubAnimationEvent,
                                          .release = &ReleaseSubAnimation};
        kinds[ANI_Kind18] = {.size = sizeof(ANI_Kind18Event), .minStored = 0, .read = &ReadKind18};
        // Copies the finished entry, so it has to come after that one is filled.
        kinds[ANI_KindSubAnim] = kinds[ANI_KindSkeletonSubAnim];
        kinds[ANI_KindOffset] = Unread(sizeof(ANI_OffsetEvent));
        kinds[ANI_KindText] = Unread(sizeof(ANI_TextEvent));
    }
};

const KindTable& Kinds() {
    static const KindTable table;
    return table;
}

}  // namespace

// A number of 22 or more gets the empty entry, so the reference is valid for any byte read from
// data.
const ANI_KindInfo& ANI_GetKindInfo(uint8_t kind) { return kind < 22 ? Kinds().kinds[kind] : kNone; }

bool ANI_EventReadHeader(ANI_Track* track, uint32_t n, WOR_DataReader& reader, uint16_t& frame, uint8_t* record) {
    auto* head = reinterpret_cast<ANI_EventHeader*>(record);
    // With shared flags just event 0 stores them; later events copy them from the first record at
    // track->events. That record must be in place and read before n = 1.
    if ((track->flags & ANI_TrackSharedEventFlags) && n > 0)
        head->flags = reinterpret_cast<const ANI_EventHeader*>(track->events)->flags;
    else if (!reader.U16(head->flags))
        return false;
    uint16_t length = 0;
    // The flags decide the width of the length, so they have to be known first.
    if (head->flags & ANI_EventShortLength) {
        uint8_t b = 0;
        if (!reader.U8(b)) return false;
        length = b;
    } else if (!reader.U16(length)) {
        return false;
    }
    // The length is the distance to the next event: with frame at 10 and a length of 5, this event
    // gets 10 and the next one starts at 15. The sum wraps at 65536.
    head->frame = frame;
    frame = uint16_t(frame + length);
    return true;
}

bool ANI_ReadSubAnimationEvent(ANI_TrackList* list, ANI_Track* track, uint32_t n, WOR_DataReader& reader,
                               const ResourceHeader& header, uint16_t& frame, uint8_t* record) {
    auto* e = As<ANI_SubAnimEvent>(record);
    if (!ANI_EventReadHeader(track, n, reader, frame, record)) return false;
    // From format 23 on, the sub-flags take two bytes and the mode one. Older data has one
    // four-byte word, of which the low half is kept: 0x00030005 gives sub-flags of 5, with mode 0.
    if (header.GetFormat() >= 23) {
        if (!reader.U16(e->subFlags) || !reader.U8(e->mode)) return false;
    } else {
        uint32_t w = 0;
        if (!reader.U32(w)) return false;
        e->subFlags = uint16_t(w & 0xFFFF);
        e->mode = 0;
    }
    uint32_t key = 0;
    if (!reader.U32(key)) return false;
    ANI_QueueSubListLoad(list, key, &e->subList);
    if (!reader.U16(e->span) || !reader.U16(e->start) || !reader.F32(e->rate)) return false;
    // The transform is in the stream just when its flag is set. If reading it fails, it stays
    // attached to the record, and ReleaseSubAnimation frees it.
    if (e->subFlags & ANI_SubHasTransform) {
        e->matrix = new (std::nothrow) mth::Transform;
        if (!e->matrix || !reader.Transform(*e->matrix)) return false;
    }
    return true;
}
