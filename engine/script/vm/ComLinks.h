#pragma once
// Communication links: script components declare themselves emitters or
// receivers on one of 128 channels; once a frame the link update pairs the
// receivers with the emitters of their channel, weighted by the distance of
// their objects, asking both sides through listener events.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/vm/ScriptTypes.h"

class MDF;

constexpr uint32_t SCR_ComChannelCount = 128;
constexpr uint32_t SCR_ComEventEmitter = 1000u << 16;
constexpr uint32_t SCR_ComEventReceiver = 1001u << 16;
constexpr uint16_t SCR_ComNodeGrowth = 200;
constexpr size_t SCR_ComMaxEntries = 200;
constexpr uint32_t SCR_ComEmitterSerialBit = 0x80000000u;

// The 8-byte link id value scripts hold.
struct SCR_ComLinkId {
    uint16_t channel;  // low byte: channel number; bit 0x80 of the high byte: invalid
    uint16_t node;
    uint32_t serial;   // bit 31 set for emitters
};
static_assert(sizeof(SCR_ComLinkId) == 8);

inline bool SCR_ComIdValid(const SCR_ComLinkId& id) { return (id.channel & 0x8000u) == 0 && id.serial != 0; }

struct SCR_ComLink {
    SCR_ComLinkId receiver;
    SCR_ComLinkId emitter;
    SCR_ComLink* next = nullptr;  // in the emitter's pending list
    float timer = 0.0f;
    float weight = 0.0f;  // -1 as a bit pattern: postponed
};

enum SCR_ComNodeFlags : uint16_t { SCR_ComUnconfirmed = 0x1, SCR_ComReleased = 0x2 };

struct SCR_ComNode {
    SCR_ComLinkId id{};
    MDF* owner = nullptr;
    MDF* preferredEmitter = nullptr;  // receivers
    MDF* concurrent = nullptr;        // receivers
    SCR_ComLink* current = nullptr;
    SCR_ComLink* pending = nullptr;   // emitters
    int32_t next = -1;                // in the active or the free list
    uint16_t maxLinks = 0;
    uint16_t flags = 0;
    float holdTime = 0.0f;
    uint32_t parameter = 0;
};

struct SCR_ComChannel {
    uint16_t growth = SCR_ComNodeGrowth;
    uint16_t flags = 0;  // bit 0: settled
    std::vector<SCR_ComNode> nodes;
    int32_t active = -1;
    int32_t free = -1;
    // Emitters: the evaluated links of the channel, every one kept whatever
    // its weight (equal weights included).
    std::vector<SCR_ComLink*> pendingLinks;
    uint32_t decideMax = 0;
};

struct SCR_ComTables {
    SCR_ComChannel emitters[SCR_ComChannelCount];
    SCR_ComChannel receivers[SCR_ComChannelCount];
};
SCR_ComTables& SCR_ComGetTables();

void SCR_ComClearChannels();
// Frees every node, link record and pending link of both tables.
void SCR_ComResetChannels();
// The frame's update of every channel.
void SCR_ComUpdateLinks();
// Binds the best acceptable pending pairs of a channel, highest weight
// first, and frees the rest.
void SCR_ComDecideChannel(uint32_t channel);

// Registration (refreshed every frame by their owners; a node not refreshed
// for one update is released by the next). False for a channel outside
// 0..127 or a full channel.
bool SCR_ComEmitter(MDF* owner, SCR_ComLinkId* id, int32_t channel, uint32_t parameter);
bool SCR_ComReceiver(MDF* owner, SCR_ComLinkId* id, int32_t channel, int32_t maxLinks, float holdTime,
                     uint32_t parameter);
bool SCR_ComReceiverTo(MDF* owner, MDF* emitter, SCR_ComLinkId* id, int32_t channel, int32_t maxLinks,
                       float holdTime, uint32_t parameter);
void SCR_ComChannelDecideMax(int32_t channel, uint32_t maximum);

// The node an id names (its serial must match), or null.
SCR_ComNode* SCR_ComFindNode(const SCR_ComLinkId& id);
// Frees the entry's link (both ends let go of it).
void SCR_ComRemoveLink(SCR_ComNode* entry);
// The emitter or receiver end of the link of the entry an id names, or null.
SCR_ComNode* SCR_ComLinkedEntry(const SCR_ComLinkId& id, bool emitterEnd);
// The other party of a node's current link, or null.
MDF* SCR_ComLinkedOwner(const SCR_ComLinkId& id);
// The query stock the listeners answer through.
SCR_Stock& SCR_ComQueryStock();
