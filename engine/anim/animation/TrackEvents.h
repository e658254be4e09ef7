#pragma once

// The event records of the track kinds, as native structs: a track's event
// array holds its records back to back at a stride of sizeof the kind's
// struct, and the kinds' readers fill them field by field from the stored
// form. Keys that resolution turns into objects are {key, pointer} slots.

#include <cstdint>

#include "anim/animation/TrackList.h"
#include "bigfile/Loader.h"

namespace mth {
struct Transform;
struct Curve;
struct CtrlPts;
}  // namespace mth

class WOR_DataReader;

enum ANI_EventKind : uint8_t {
    ANI_KindScript = 1,
    ANI_KindPosition = 2,
    ANI_KindRotation = 3,
    ANI_KindScale = 4,
    ANI_KindExpression = 5,
    ANI_KindFloatParam = 7,
    ANI_KindColourParam = 8,
    ANI_KindVectorParam = 9,
    ANI_KindSoundStream = 10,
    ANI_Kind11 = 11,
    ANI_KindCamera = 12,
    ANI_KindAction = 13,
    ANI_KindSoundBank = 15,
    ANI_KindSnap = 16,
    ANI_KindSkeletonSubAnim = 17,
    ANI_Kind18 = 18,
    ANI_KindSubAnim = 19,
    ANI_KindOffset = 20,
    ANI_KindText = 21,
};

// Sub-flags of the sub-animation kinds.
constexpr uint16_t ANI_SubRootMotion = 0x02;
constexpr uint16_t ANI_SubSnapToChannel0 = 0x04;
constexpr uint16_t ANI_SubHasTransform = 0x10;

struct ANI_ScriptEvent {  // kind 1
    ANI_EventHeader head;
    uint32_t* code;  // word 0 = N, then N - 1 words of code; null for N = 0
};

// Blocks of the transform kinds (2 to 4) and camera keys that carry
// control points, an incoming value, a channel or a time curve.
struct ANI_TransformExtended {
    uint32_t flags;    // control-point curve form: 1 quadratic, 2 cubic, 4 chain of cubic segments
    uint32_t channel;  // 255: the owner itself
    float incoming[4];       // kinds 2 and 3
    float* incomingMatrix;   // kind 4: 3x3
    mth::CtrlPts* ctrlPts;
    mth::Curve* timeCurve;
};

struct ANI_PositionEvent {  // kind 2
    ANI_EventHeader head;
    ANI_TransformExtended* extended;
    mth::Curve* timeCurve;  // without an extended block
    float v[3];
};
struct ANI_RotationEvent {  // kind 3
    ANI_EventHeader head;
    ANI_TransformExtended* extended;
    mth::Curve* timeCurve;
    float q[4];  // x, y, z, w
};
struct ANI_ScaleEvent {  // kind 4
    ANI_EventHeader head;
    ANI_TransformExtended* extended;
    mth::Curve* timeCurve;
    float s[9];  // rows i, j, k
};

struct ANI_ExpressionEvent {  // kind 5
    ANI_EventHeader head;
    uint32_t expr[6];  // -1: an empty slot
    float factor[6];
    float weight;
    float startFraction;
    mth::Curve* timeCurve;
};

struct ANI_ParamEvent {  // kinds 7 (float), 8 (packed colour), 9 (vector)
    ANI_EventHeader head;
    mth::Curve* timeCurve;
    uint32_t words[3];  // as stored; kind 7 keeps the first
};

struct ANI_SoundStreamEvent {  // kind 10
    ANI_EventHeader head;
    ANI_KeySlot data;  // the sound data once loaded
    uint32_t playParam;
};

struct ANI_Kind11Event {
    ANI_EventHeader head;
    uint8_t bytes[128];
    uint32_t a, b;
};

struct ANI_CameraEvent {  // kind 12
    ANI_EventHeader head;
    uint16_t subType;  // 1 camera key, 2 matrix effect
    uint8_t viewport;
    uint8_t keyFlags;
    void* sub;  // camera key or matrix-effect record
};

// Camera keys and the matrix effects of kind 12.
struct ANI_CameraKeyExtended {
    uint32_t flags;           // control-point curve form
    ANI_KeySlot reference;    // reference object
    uint32_t channel;         // bit 31: a channel is given in the low 16 bits
    mth::Curve* timeCurve;
    mth::CtrlPts* ctrlPts;
};
struct ANI_CameraKey {
    float q[4];
    float t[3];
    float focal;
    ANI_CameraKeyExtended* extended;
    mth::Curve* timeCurve;  // without an extended block
    uint32_t version;
};
class ANI_MatrixEffect;
struct ANI_CameraEffectRecord {
    uint32_t type;
    ANI_MatrixEffect* effect;
};

struct ANI_ActionEvent {  // kind 13
    ANI_EventHeader head;
    uint32_t word;
    uint16_t actionIndex;
    int16_t transition;  // -1: none
    float rate;
};

struct ANI_SoundBankEvent {  // kind 15
    ANI_EventHeader head;
    uint16_t operation;  // 1 play, 2 stop, 3 play and mark the instance
    uint16_t component;  // n-th sound-bank component
    uint32_t entry;
};

struct ANI_SnapEvent {  // kind 16
    ANI_EventHeader head;
    ANI_KeySlot reference;
    uint16_t refChannel;    // 255: none
    uint16_t ownerChannel;  // 255: none
};

struct ANI_OffsetEvent {  // kind 20
    ANI_EventHeader head;
    ANI_KeySlot reference;
    uint16_t refChannel;     // 0xFFFF: none
    uint16_t targetChannel;  // 0xFFFF: none
    uint32_t offsetFlags;
    mth::Transform* offset;  // offset flag bit 0
};

struct ANI_TextEvent {  // kind 21
    ANI_EventHeader head;
    ANI_KeySlot text;
    uint32_t slot;  // object-table slot, at most 0xFFFF
};

// Kind 21's per-track block.
struct ANI_TextBlock {
    uint32_t flags = 0;          // bit 0: resolved
    void* trigger = nullptr;     // the script machine's trigger, through its services
    ANI_KeySlot font{0, nullptr};  // material list
};

struct ANI_SubAnimEvent {  // kinds 17 and 19
    ANI_EventHeader head;
    uint16_t subFlags;
    uint8_t mode;  // 1: the target's transform frames the sub-list's transform tracks
    ANI_TrackList* subList;
    uint16_t span;   // frames of the parent track
    uint16_t start;  // first frame played in the sub-list
    float rate;
    mth::Transform* matrix;  // sub-flag 0x10
};

struct ANI_Kind18Event {  // nothing fills or reads it
    ANI_EventHeader head;
    uint8_t zero[168];
};

// Per-kind operations. The record size is 0 for kinds without records; a
// kind with records but no reader here makes the list unreadable.
struct ANI_KindInfo {
    uint32_t size = 0;
    // Stored bytes of one event at least (the header included), against
    // which a stored event count is checked before anything is allocated.
    uint32_t minStored = 1;
    // Reads event n (its header included) into record; false: the data is
    // cut short or damaged.
    bool (*read)(ANI_TrackList* list, ANI_Track* track, uint32_t n, WOR_DataReader& reader,
                 const ResourceHeader& header, uint16_t& frame, uint8_t* record) = nullptr;
    // The per-track block (kind 21), read behind the track's events.
    bool (*readBlock)(ANI_TrackList* list, ANI_Track* track, WOR_DataReader& reader,
                      const ResourceHeader& header) = nullptr;
    void* (*allocBlock)() = nullptr;
    void (*releaseBlock)(ANI_TrackList* list, ANI_Track* track) = nullptr;
    void (*resolve)(ANI_TrackList* list, ANI_Track* track) = nullptr;
    void (*release)(ANI_TrackList* list, ANI_Track* track, uint8_t* record) = nullptr;
};

const ANI_KindInfo& ANI_GetKindInfo(uint8_t kind);

// The common stored header of event n; sets the record's flags and frame and
// adds the stored length to the running frame.
bool ANI_EventReadHeader(ANI_Track* track, uint32_t n, WOR_DataReader& reader, uint16_t& frame, uint8_t* record);
bool ANI_ReadSubAnimationEvent(ANI_TrackList* list, ANI_Track* track, uint32_t n, WOR_DataReader& reader,
                               const ResourceHeader& header, uint16_t& frame, uint8_t* record);

// What the kinds need of the layers above (the script machine and
// materials): set by them at start-up. A service left unset makes the data
// that needs it do nothing (code unlinked, no font loaded) or, where the
// stored form cannot be read past without it, refuses the list.
struct ANI_EventServices {
    // Verifies and links count code words in place (a zero word behind
    // them); false: the block is refused.
    bool (*linkCode)(uint32_t* words, uint32_t count, uint32_t key) = nullptr;
    // Reads a stored trigger into a new one; null when cut short.
    void* (*loadTrigger)(StreamReader& reader) = nullptr;
    void (*resolveTrigger)(void* trigger) = nullptr;
    void (*freeTrigger)(void* trigger) = nullptr;
    loa::LoadCallback loadMaterialList = nullptr;
    // Drops the reference a text block holds on its list; the loader's
    // own release when unset.
    void (*releaseMaterialList)(void* list) = nullptr;
    // The engine's global parameters, for parameter events without a
    // second object.
    void (*setGlobalFloat)(uint32_t id, float value) = nullptr;
    void (*setGlobalInt)(uint32_t id, int32_t value) = nullptr;
    // Calls a text track's trigger, when its function is resolved, with the
    // text key, done bit, time and length of the event and the object in
    // its stock.
    void (*callTextTrigger)(void* trigger, uint32_t textKey, int32_t done, float time, float duration,
                            OBJ* object) = nullptr;
    // The screen strings' font (a material list), and setting it: a text
    // event gives its track's list to a display that has none.
    const void* (*textFont)() = nullptr;
    void (*setTextFont)(void* list) = nullptr;
};
void ANI_SetEventServices(const ANI_EventServices& services);
const ANI_EventServices& ANI_GetEventServices();

// The two compressed quaternion forms of rotation events, as x, y, z, w.
// Unpack48: x, y, z as signed 16-bit fractions with w rebuilt (lists below
// version 14 and the old inline values). Smallest3: the smallest three
// components of 48 bits, the top bits of the first two words naming the
// rebuilt one (version 14 and later).
void MTH_QuatUnpack48(const uint16_t words[3], float out[4]);
void MTH_QuatUnpackSmallest3(const uint16_t words[3], float out[4]);

// Why the last reader failed, when it said (cleared by the call); null:
// the data was cut short.
const char* ANI_TakeEventRefusal();

// Sub-list requests of a list being read: queued only once it is read whole.
void ANI_QueueSubListLoad(ANI_TrackList* list, uint32_t key, ANI_TrackList** slot);
// Other requests of the list being read, queued likewise.
void ANI_QueueEventLoad(uint32_t key, void* userData, void** slot, loa::LoadCallback callback, const char* label);
