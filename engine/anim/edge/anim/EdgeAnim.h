#pragma once

// EDGE animation blocks, read in place: the checks a block passes before
// anything reads through its offsets and counts, and the decoding of one
// animation at one position of a frame set into a pose. Little-endian but
// for the packed rotations and key masks, which are big-endian.

#include <cstdint>

constexpr uint32_t EDGE_AnimTag4 = 0x45413034;
constexpr uint32_t EDGE_AnimTag5 = 0x45413035;
constexpr uint32_t EDGE_MaxIntraFrames = 128;

// The position a self-relative offset at field names, or -1 when absent;
// positions outside the block come out as they are, for the caller to check.
int64_t EdgeAnim_OffsetTarget(const uint8_t* block, uint32_t field);

// A joint of a pose, as the bind pose stores it.
struct EdgeAnimJoint {
    float rotation[4];     // x, y, z, w
    float translation[4];  // the fourth is not used
    float scale[4];        // w is 1
};
static_assert(sizeof(EdgeAnimJoint) == 48);

// The counts of the eight lists: constant rotation, translation, scale,
// user channel; animated the same.
struct EdgeAnimCounts {
    uint16_t constant[4];
    uint16_t animated[4];
};

// What a checked block holds, for the decoding.
struct EdgeAnimView {
    const uint8_t* block = nullptr;
    uint32_t size = 0;
    uint16_t headerSize = 0;
    uint16_t frameSetEntries = 0;
    float sampleRate = 0.0f;
    EdgeAnimCounts counts{};
    const uint16_t* lists[8] = {};     // A0 to A7
    const uint8_t* constants[4] = {};  // rotations, translations, scales, user channels
    const uint8_t* frameSetLocations = nullptr;
    const uint8_t* frameSetStarts = nullptr;
    const uint8_t* lodSettings = nullptr;  // null: none
    const uint8_t* weights = nullptr;      // null: none
    uint32_t weightsSize = 0;
    const uint8_t* nameHashes = nullptr;  // format 5: a u32 per joint index the lists use
    uint32_t nameHashCount = 0;           // the entries the header block has room for
};

// Null when the block of size bytes may be read through; else why not. The
// block's start must be 16-byte aligned.
const char* EdgeAnim_Check(const uint8_t* block, uint32_t size, EdgeAnimView* view);
// The check in two halves, for an evaluation that reads one frame set of a
// block: the header and what it points at, then frame set s (null past the
// frame sets).
const char* EdgeAnim_CheckHeader(const uint8_t* block, uint32_t size, EdgeAnimView* view);
const char* EdgeAnim_CheckFrameSet(const EdgeAnimView& view, uint32_t s);

// A packed rotation (6 bytes) as x, y, z, w.
void EdgeAnim_UnpackRotation(const uint8_t packed[6], float out[4]);

// The first frame and the intra-frame count of frame set s; false past the
// frame sets.
bool EdgeAnim_FrameSet(const EdgeAnimView& view, uint32_t s, uint16_t& firstFrame, uint16_t& intraFrames,
                       const uint8_t*& data);

// Interpolation factor between the channel's keys around frame t + u of a
// set of n inner frames; prev and next are the keys, inner the number of
// inner keys of the channel. The mask area holds maskBytes bytes.
float EdgeAnim_KeyPair(const uint8_t* masks, uint32_t maskBytes, uint32_t bitPosition, uint32_t n, uint32_t t,
                       float u, uint32_t keySize, const uint8_t* initialKey, const uint8_t* firstInner,
                       const uint8_t* finalKey, const uint8_t*& prev, const uint8_t*& next, uint32_t& inner);

// Decodes the animation into the pose at frame t + u of frame set s (t at
// most its intra-frame count); lod, when given, is a record of eight counts
// that caps the channels evaluated. Targets past the pose are skipped.
bool EdgeAnim_DecodeFrame(const EdgeAnimView& view, uint32_t s, uint32_t t, float u, const uint16_t* lod,
                          EdgeAnimJoint* joints, uint32_t jointCount, float* user, uint32_t userCount);

// The shorter-arc blend of two rotations: nearly equal ones blend linearly.
void EdgeAnim_BlendRotation(const float q0[4], const float q1[4], float f, float out[4]);
