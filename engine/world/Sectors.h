#pragma once

// Visibility sectors and portals of a world, and the world's claim on the
// sectors it owns in the kernel.

#include <cstdint>

struct World;
class WOR_DataReader;

constexpr uint32_t WOR_MaxSectors = 256;
constexpr uint32_t WOR_MaxPortals = 256;
constexpr uint32_t WOR_MaxSectorLinks = 64;

enum WOR_SectorFlags : uint32_t {
    WOR_SectorOwned = 0x1,
};

struct WOR_SectorBox {
    float centre[3];
    float minimum[3];
    float maximum[3];
};

struct WOR_Sector {
    char name[64];
    uint32_t flags;
    uint32_t visibleSectors[WOR_MaxSectorLinks];  // 0 = empty slot
    uint32_t linkedSectors[WOR_MaxSectorLinks];   // 0 = empty slot
    int32_t activationCount;
    union {
        WOR_SectorBox box;          // bounding kind 0
        float corners[8][3];        // bounding kind 1
        struct {
            WOR_SectorBox box;
            float matrix[16];
        } orientedBox;              // bounding kind 2
    } bounds;
    uint8_t bitNumber;
    uint8_t extraKind;     // 0 none, 1 three words, 2 one word
    uint8_t boundingKind;  // 0, 1 or 2
    uint8_t spare;
    float distance;
    uint32_t extraData[3];
    uint32_t extraWord;
};

struct WOR_Portal {
    char name[64];
    uint32_t firstWord;   // low 16 bits: first sector number
    uint32_t secondWord;  // low 16 bits: second sector number
    float vertices[4][3];
    uint32_t thirdWord;
    uint32_t visibilityId;
};

// Reads the sector and portal block into the world's tables. False, with a
// log line, when the block does not fit its data; the world is then not
// usable. Values beyond the tables' limits are dropped with a log line.
bool WOR_ReadSectors(World* world, WOR_DataReader& reader);
void WOR_ClaimSectors(World* world);
// Clears the kernel's owner entries of the sectors this world owns and frees
// both tables.
void WOR_ReleaseSectors(World* world);
