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

// The stand-in stored lighting preset: version 0 (a legacy body of 32 bytes
// and an old version word 0), then the word that announces sector data.
void AppendLegacyPreset(ResourceBuilder& out, bool sectorsFollow);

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
    bool withSectors = false;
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
