#pragma once
// Builders of the world model's stored formats, byte by byte from their
// descriptions: world files (".wor"), world lists and groups (".wol",
// ".wog"), component lists, world objects (".obj") and the sector and
// portal block of a world.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest {

// One stored viewport record: camera matrix (16 floats, row by row), view
// angle, flags.
struct ViewportRecord {
    float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float viewAngle = 1.0f;
    uint32_t flags = 0;
};
void AppendViewport(ResourceBuilder& out, const ViewportRecord& v);

// A stored lighting preset. Versions 1 to 15 are written block by block,
// each block with its own version; version 0 and versions above 15 hold a
// legacy body. The values below are the ones a reader is checked against.
struct PresetLayout {
    uint32_t version = 0;
    bool gameProject = true;  // the overlay, sun and environment blocks are stored
    // Legacy body: its old version word and, from old version 4, the marker
    // and the word behind it.
    uint32_t legacyVersion = 0;
    bool legacyMarker = false;
    uint32_t legacyWord = 0;

    uint8_t priority = 3;
    uint8_t viewportMask = 0x0F;
    uint32_t clearColor = 0x00112233;
    uint32_t ambientColor = 0x101010;
    uint32_t fogColor = 0xFFFFFFFF;
    float fogDensity = 0.0f;
    uint32_t distanceVersion = 3;
    float farClip = 5000.0f;
    float nearClip = 0.25f;  // stored from distance version 3
    uint32_t fogVersion = 2;
    uint32_t fogFlags = 1;
    float fogStart = 7.0f;
    uint32_t hdrVersion = 6;
    float hdrValue13 = 4.0f;
    uint32_t shadingVersion = 2;
    float aaSmoothStep = 2.5f;  // stored from shading version 2
    uint32_t lightVersion = 3;
    float lightValues[3] = {30.0f, 2.0f, 3.0f};
    uint32_t oldWord = 2;  // the word of versions below 8 (2 and above: 4 more bytes)
    uint32_t fxVersion = 26;
    bool numberedFx = true;  // the effect words numbered from 0xF0000000 (a reader's check), else zero
    uint32_t fxEnabled = 3;  // only bit 0 counts
    uint32_t categories = 0x2005;
    float fadeIn = 0.5f, fadeOut = 1.5f;
    uint32_t overlayVersion = 2;
    uint32_t overlayColors[3] = {0xA1, 0xA2, 0xA3};
    uint32_t overlayFlags = 0xFF;  // two bits kept
    uint32_t overlayImage = 0x07000041;
    uint32_t overlayTextures[4] = {0x07000001, 0, 0x07000003, 0};
    uint32_t sunVersion = 2;
    uint8_t cascadeCount = 9;  // above 4: kept as 4
    float vsmEpsilon = 0.5f;   // stored from sun version 2
    std::vector<uint32_t> environmentTextures = {0x07000010, 0x07000011};
    uint32_t environmentColor = 0x11223344;
    int64_t storedEnvironmentCount = -1;  // -1: the vector's size
    uint32_t skyVersion = 7;
    uint32_t skySubVersion = 7;  // stored from sky version 6
    uint32_t skyWord = 1;        // stored with sky version 1 only
    float skyHorizonValue = 0.75f;
    float skyLayerSpeed = 0.125f;  // layer 0, stored from sub-version 6
    uint32_t projObjectsMask = 5;
};
// The image-effect block of block version fxVersion: its words are
// 0xF0000000 + their index, so a reader can be checked against the last.
uint32_t PresetFxWordCount(uint32_t fxVersion);
void AppendPreset(ResourceBuilder& out, const PresetLayout& preset);
Bytes PresetBytes(const PresetLayout& preset);

// The sector and portal block.
struct SectorRecord {
    uint16_t number = 1;  // stored from version 12 on
    std::string name = "sector";
    uint32_t flags = 0;
    uint8_t bitNumber = 0;
    uint8_t extraKind = 0;
    uint8_t boundingKind = 0;
    float distance = 25.0f;
    uint32_t extraWords[3] = {0, 0, 0};
    uint32_t extraWord = 0;
    std::vector<uint32_t> visible;
    std::vector<uint32_t> linked;
    float box[9] = {-1, -1, -1, 1, 1, 1, 0, 0, 0};  // minimum, maximum, centre
    float corners[24] = {};
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
struct PortalRecord {
    std::string name = "portal";
    uint32_t first = 1, second = 2, third = 0;
    float vertices[12] = {};
};
struct SectorBlock {
    uint32_t version = 12;
    std::vector<SectorRecord> sectors;
    std::vector<PortalRecord> portals;
    // Stored counts that differ from the vectors' sizes (-1: the size).
    int64_t storedSectorCount = -1;
    int64_t storedPortalCount = -1;
};
void AppendSectorBlock(ResourceBuilder& out, const SectorBlock& block);

struct WorldFileLayout {
    bool bigEndian = false;
    uint32_t format = 0;        // header format word; 2 and above: no lead word
    bool marker = true;         // lead word 0xC0DEC0DE (format 0 or 1)
    uint32_t version = 2;       // world version after the marker
    ViewportRecord cameras[4];
    PresetLayout preset;
    // Written after every preset but a legacy one (versions 1 to 15).
    SectorBlock sectors;
    uint32_t componentListKey = 0;
    // Version blocks: version 1: record count (32 bytes each); version 2:
    // one record per element, each with that many 12-byte items.
    uint32_t v1Records = 0;
    std::vector<uint32_t> v2Records;
    // Entry table: the world's objects, {key, flags} (third word 0).
    std::vector<std::pair<uint32_t, uint32_t>> objects;
    // Bytes appended to the payload after the component-list key.
    Bytes trailing;
    // Cut the payload to this many bytes (-1: whole).
    int64_t truncatePayloadAt = -1;
};
Bytes WorldFile(const WorldFileLayout& layout);

struct ListEntry {
    uint32_t key;
    uint32_t kind;  // 2 or 3: a nested list or group; anything else: a world
};
// World list or group: empty payload, entry table of the keys.
Bytes WorldListFile(const std::vector<ListEntry>& entries);
// Component list: empty payload, entries {key, flags 0, type number}.
Bytes ComponentListFile(const std::vector<std::pair<uint32_t, uint16_t>>& components);

struct ObjectFileLayout {
    bool bigEndian = false;
    uint32_t headerVersion = 10;  // below 10: a stored version word follows
    uint32_t storedVersion = 10;
    uint32_t flags = 0x00000C7C;
    uint32_t customWord = 0;
    uint8_t byteA = 7, byteB = 0;
    std::vector<uint16_t> sectorExceptions;
    uint16_t listMask = 0;
    uint8_t fourBytes[4] = {32, 32, 0, 0};
    uint16_t sectors[8] = {};
    float position[3] = {0, 0, 0};
    // Rows of the object's unscaled rotation (stored as both matrices).
    float rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    uint32_t fatherKey = 0;  // 0: no hierarchy
    uint32_t hierarchyFlags = 0;
    uint32_t storedComponentCount = 0;  // -1 never: the reader must cope with any value
    std::vector<std::pair<uint32_t, uint16_t>> components;  // {key, type}
    std::vector<uint32_t> passedOver;                       // entries flagged 0x10000000
};
Bytes ObjectFile(const ObjectFileLayout& layout);

// The resource with its payload cut to `cut` bytes and the header and entry
// table kept consistent (so that only the payload's own counts can fail).
Bytes CutPayload(const Bytes& resource, size_t cut);
size_t PayloadSize(const Bytes& resource);

}  // namespace qeltest
