/*
 * Pairs receivers with emitters, channel by channel. Owners refresh their nodes through Register,
 * and SCR_ComUpdateLinks then runs a receiver pass that asks both sides about candidate pairs, an
 * emitter pass that releases stale nodes, and, when due, a decision that binds the best pairs. The
 * tables, the query stock and the serial counter are shared by all these steps. A link record
 * belongs to the emitter channel's pendingLinks until the decision; after that the two nodes whose
 * current points at it hold it. Nodes are named by ids whose serial must match, so an old id stops
 * resolving.
 */
#include "script/vm/ComLinks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/Ptr32.h"
#include "kernel/Frame.h"
#include "world/Mdf.h"
#include "world/Object.h"

namespace {

SCR_ComTables g_tables;
SCR_Stock g_query;
uint32_t g_serial = 0;
constexpr uint32_t kPostponed = 0xFFFFFFFFu;
// Live and free entries of one channel of one table.
constexpr size_t kMaxNodes = SCR_ComMaxEntries;

// The mark is compared as bits because 0xFFFFFFFF read as a float is a NaN, which never equals
// itself.
bool IsPostponed(const SCR_ComLink* link) {
    uint32_t bits;
    std::memcpy(&bits, &link->weight, sizeof bits);
    return bits == kPostponed;
}

void SetPostponed(SCR_ComLink* link) { std::memcpy(&link->weight, &kPostponed, sizeof kPostponed); }

// Refusal is kept in the high byte of the receiver's channel, e.g. channel 5 becomes 0xFF05. Bit
// 0x8000 is then set, so the id is also invalid for SCR_ComFindNode.
bool IsRefused(const SCR_ComLink* link) { return (link->receiver.channel & 0xFF00u) == 0xFF00u; }
void Refuse(SCR_ComLink* link) { link->receiver.channel = uint16_t(link->receiver.channel | 0xFF00u); }

bool SameId(const SCR_ComLinkId& a, const SCR_ComLinkId& b) {
    return a.channel == b.channel && a.node == b.node && a.serial == b.serial;
}

// Both sides draw from one 31-bit counter, and the top bit tells them apart. After 0x7FFFFFFF the
// mask gives 0, which would mean an invalid id, so counting goes on at 1.
uint32_t NextSerial(bool emitter) {
    g_serial = (g_serial + 1) & ~SCR_ComEmitterSerialBit;
    if (g_serial == 0) g_serial = 1;
    return emitter ? g_serial | SCR_ComEmitterSerialBit : g_serial;
}

// Frees a link after both ends have let go of it. An end is found by id and cleared only if it
// still points at this link, so a node that is gone or bound to another link stays untouched.
void ReleaseLink(SCR_ComLink* link) {
    if (link == nullptr) return;
    if (SCR_ComNode* r = SCR_ComFindNode(link->receiver); r != nullptr && r->current == link) r->current = nullptr;
    if (SCR_ComNode* e = SCR_ComFindNode(link->emitter); e != nullptr && e->current == link) e->current = nullptr;
    delete link;
}

// Takes the node out of the active list (prev: its predecessor, -1 at the
// head) and puts it on the free list; answers the next active node.
int32_t ReleaseNode(SCR_ComChannel& ch, int32_t prev, int32_t index) {
    SCR_ComNode& n = ch.nodes[size_t(index)];
    // Must come before the released flag is set: ReleaseLink finds this node by id, and a released
    // node no longer resolves.
    ReleaseLink(n.current);
    n.current = nullptr;
    // Read before the field is reused to chain the free list.
    const int32_t next = n.next;
    if (prev < 0)
        ch.active = next;
    else
        ch.nodes[size_t(prev)].next = next;
    n.flags = SCR_ComReleased;
    n.owner = nullptr;
    n.preferredEmitter = nullptr;
    n.concurrent = nullptr;
    n.next = ch.free;
    ch.free = index;
    return next;
}

mth::Vector3 OwnerPosition(MDF* component) {
    OBJ* o = component != nullptr ? component->OwnerObject() : nullptr;
    return o != nullptr ? o->GetPosition() : mth::Vector3();
}

// Asks one side; answers the listener's answer (1 when nobody listens).
int32_t Ask(MDF* asked, uint32_t event, uint32_t parameter, uint32_t channel, MDF* other) {
    // The preset 1 means accepted; a listener may write 0 to refuse or 2 to postpone. The weight
    // in floats[0] is left alone here, so a change made by the first side asked is seen by the
    // second.
    g_query.ints[0] = 1;
    g_query.ints[1] = int32_t(parameter);
    g_query.ints[2] = int32_t(channel);
    g_query.components[0] = PTR32_Encode(other, "communication-link query");
    if (asked != nullptr) MDF_NotifyListeners(asked, event, PTR32_Encode(&g_query, "communication-link query"));
    return g_query.ints[0];
}

bool Register(bool emitter, MDF* owner, SCR_ComLinkId* id, int32_t channel, MDF* preferred, int32_t maxLinks,
              float holdTime, uint32_t parameter) {
    if (id == nullptr || channel < 0 || channel >= int32_t(SCR_ComChannelCount)) {
        std::fprintf(stderr, "[ComLink] registration on channel %d refused: channels are 0 to %u\n", channel,
                     SCR_ComChannelCount - 1);
        return false;
    }
    SCR_ComChannel& ch = emitter ? g_tables.emitters[channel] : g_tables.receivers[channel];
    SCR_ComNode* node = SCR_ComFindNode(*id);
    // The id counts as a refresh only if it resolves to a node of the same owner, channel and
    // side. Otherwise a new node is taken and the caller's id is overwritten.
    const bool same = node != nullptr && node->owner == owner && (id->channel & 0xFFu) == uint32_t(channel) &&
                      ((id->serial & SCR_ComEmitterSerialBit) != 0) == emitter;
    if (!same) {
        int32_t index = ch.free;
        if (index >= 0) {
            ch.free = ch.nodes[size_t(index)].next;
        } else {
            if (ch.nodes.size() >= kMaxNodes) {
                std::fprintf(stderr, "[ComLink] channel %d already holds %zu %s entries: declaration refused\n",
                             channel, kMaxNodes, emitter ? "emitter" : "receiver");
                return false;
            }
            // Growth may move the array, so pointers into nodes must not be kept across a
            // registration. With the default growth of 200 the first reserve makes room for the
            // full 200 entries.
            if (ch.nodes.size() == ch.nodes.capacity()) ch.nodes.reserve(ch.nodes.size() + ch.growth);
            ch.nodes.emplace_back();
            index = int32_t(ch.nodes.size() - 1);
        }
        node = &ch.nodes[size_t(index)];
        *node = SCR_ComNode{};
        // A new serial on a reused slot keeps ids of the former occupant from resolving to the new
        // one.
        node->id = {uint16_t(channel), uint16_t(index), NextSerial(emitter)};
        node->owner = owner;
        node->next = ch.active;
        ch.active = index;
        *id = node->id;
        // These two are set when the node is created; a later refresh with other values does not
        // change them. A maxLinks of -1 becomes 0, and 70000 becomes 65535.
        if (!emitter) {
            node->maxLinks = uint16_t(std::clamp(maxLinks, 0, 0xFFFF));
            node->holdTime = holdTime;
        }
    }
    // This is the refresh itself: the next update sets the bit again, and a node that still has it
    // one update later is released.
    node->flags = uint16_t(node->flags & ~SCR_ComUnconfirmed);
    node->parameter = parameter;
    if (!emitter && preferred != nullptr) {
        // A new wanted owner, or a link to someone else's emitter, drops the link.
        SCR_ComNode* linked = node->current != nullptr ? SCR_ComFindNode(node->current->emitter) : nullptr;
        const bool otherOwner = node->preferredEmitter != nullptr && node->preferredEmitter != preferred;
        if (otherOwner || (linked != nullptr && linked->owner != preferred)) {
            ReleaseLink(node->current);
            node->current = nullptr;
            node->concurrent = nullptr;
        }
        node->preferredEmitter = preferred;
    }
    return true;
}

void UpdateReceivers(uint32_t c, float frameTime) {
    SCR_ComChannel& E = g_tables.emitters[c];
    SCR_ComChannel& R = g_tables.receivers[c];
    int32_t prev = -1;
    for (int32_t ni = R.active; ni >= 0;) {
        SCR_ComNode* n = &R.nodes[size_t(ni)];
        if (n->flags & SCR_ComUnconfirmed) {
            ni = ReleaseNode(R, prev, ni);
            continue;
        }
        n->flags |= SCR_ComUnconfirmed;
        bool keep = false;
        if (n->current != nullptr) {
            // Without a hold time a link stays until something releases it. With one, the timer
            // runs down: 0.25 at a frame time of 0.125 is kept in the first update and looks for
            // emitters again in the second, still bound until a decision replaces it.
            if (n->holdTime <= 0.0f) {
                keep = true;
            } else if (n->current->timer > 0.0f) {
                n->current->timer -= frameTime;
                keep = n->current->timer > 0.0f;
            }
        }
        if (!keep) {
            // Counts the pairs asked about in this update. It is tested after the questions, so
            // even a maxLinks of 0 allows one pair.
            uint32_t k = 0;
            for (int32_t ei = E.active; ei >= 0; ei = E.nodes[size_t(ei)].next) {
                SCR_ComNode* e = &E.nodes[size_t(ei)];
                if (n->preferredEmitter != nullptr && e->owner != n->preferredEmitter) continue;
                if (e->current != nullptr) {
                    SCR_ComNode* r = SCR_ComFindNode(e->current->receiver);
                    // The emitter is held by a receiver whose link has time left or no hold time;
                    // the holder's owner is noted in concurrent and the emitter is passed over.
                    if (r != nullptr && r->current == e->current && (e->current->timer > 0.0f || r->holdTime == 0.0f)) {
                        n->concurrent = r->owner;
                        continue;
                    }
                }
                SCR_ComLink* record = nullptr;
                for (SCR_ComLink* l = e->pending; l != nullptr; l = l->next)
                    if (SameId(l->receiver, n->id)) {
                        record = l;
                        break;
                    }
                // A pair already judged waits for the decision; a postponed one is asked about
                // again.
                if (record != nullptr && !IsPostponed(record)) continue;
                const bool fresh = record == nullptr;
                if (fresh) {
                    record = new SCR_ComLink;
                    record->receiver = n->id;
                    record->emitter = e->id;
                }
                record->timer = n->holdTime;
                ++k;
                const float d2 = mth::MTH_SqrDistance(OwnerPosition(e->owner), OwnerPosition(n->owner));
                // Nearer pairs weigh more, and the 0.01 avoids a division by zero: distance 0
                // gives about 100, distance 2 about 0.25. Listeners may change the value before it
                // is stored.
                g_query.floats[0] = 1.0f / (d2 + 0.01f);
                int32_t answer = Ask(e->owner, SCR_ComEventEmitter, e->parameter, c, n->owner);
                // A listener may register nodes: the arrays may have moved.
                n = &R.nodes[size_t(ni)];
                e = &E.nodes[size_t(ei)];
                if (answer != 0) {
                    // The receiver is asked only if the emitter did not refuse, and its answer
                    // then replaces the emitter's.
                    answer = Ask(n->owner, SCR_ComEventReceiver, n->parameter, c, e->owner);
                    n = &R.nodes[size_t(ni)];
                    e = &E.nodes[size_t(ei)];
                }
                bool refused = answer == 0;
                if (refused)
                    Refuse(record);
                else if (answer == 2)
                    SetPostponed(record);
                else
                    record->weight = g_query.floats[0];
                // Clearing the settled bit puts off the decision while pairs are still being
                // evaluated.
                E.flags = uint16_t(E.flags & ~1u);
                if (fresh) {
                    record->next = e->pending;
                    e->pending = record;
                    E.pendingLinks.push_back(record);
                }
                if (refused) {
                    // A refusal also ends the links both sides have now. If they share one link,
                    // the first call clears n->current and the second gets null, so nothing is
                    // freed twice.
                    ReleaseLink(e->current);
                    ReleaseLink(n->current);
                }
                if (k >= n->maxLinks) break;
            }
        }
        prev = ni;
        ni = R.nodes[size_t(ni)].next;
    }
}

void UpdateEmitters(uint32_t c) {
    SCR_ComChannel& E = g_tables.emitters[c];
    int32_t prev = -1;
    for (int32_t ei = E.active; ei >= 0;) {
        SCR_ComNode& e = E.nodes[size_t(ei)];
        if (e.flags & SCR_ComUnconfirmed) {
            // The records stay in the channel's pendingLinks, which owns them, so they are marked
            // here and deleted by the decision.
            for (SCR_ComLink* l = e.pending; l != nullptr; l = l->next) Refuse(l);
            e.pending = nullptr;
            ei = ReleaseNode(E, prev, ei);
            continue;
        }
        e.flags |= SCR_ComUnconfirmed;
        prev = ei;
        ei = e.next;
    }
}

// Both ends of a bound link point at the same record, one in each table, so the links are gathered
// in a set for the caller to delete once. Pending records have one owner and are deleted here. The
// channel's decideMax goes back to 0 as well.
void ResetChannel(SCR_ComChannel& ch, std::set<SCR_ComLink*>& current) {
    for (SCR_ComNode& n : ch.nodes)
        if (n.current != nullptr) current.insert(n.current);
    for (SCR_ComLink* l : ch.pendingLinks) delete l;
    ch = SCR_ComChannel{};
}

}  // namespace

SCR_ComTables& SCR_ComGetTables() { return g_tables; }
SCR_Stock& SCR_ComQueryStock() { return g_query; }

SCR_ComNode* SCR_ComFindNode(const SCR_ComLinkId& id) {
    if (!SCR_ComIdValid(id)) return nullptr;
    const uint32_t c = id.channel & 0xFFu;
    // Channel 0 is no channel: its ids never resolve.
    if (c == 0 || c >= SCR_ComChannelCount) return nullptr;
    SCR_ComChannel& ch = (id.serial & SCR_ComEmitterSerialBit) ? g_tables.emitters[c] : g_tables.receivers[c];
    if (id.node >= ch.nodes.size()) return nullptr;
    SCR_ComNode& n = ch.nodes[id.node];
    return n.id.serial == id.serial && (n.flags & SCR_ComReleased) == 0 ? &n : nullptr;
}

MDF* SCR_ComLinkedOwner(const SCR_ComLinkId& id) {
    SCR_ComNode* n = SCR_ComFindNode(id);
    if (n == nullptr || n->current == nullptr) return nullptr;
    const bool emitter = (id.serial & SCR_ComEmitterSerialBit) != 0;
    // The serial's top bit says which side the id names; the opposite end is looked up.
    SCR_ComNode* other = SCR_ComFindNode(emitter ? n->current->receiver : n->current->emitter);
    return other != nullptr ? other->owner : nullptr;
}

void SCR_ComRemoveLink(SCR_ComNode* entry) {
    if (entry == nullptr || entry->current == nullptr) return;
    ReleaseLink(entry->current);
    entry->current = nullptr;
}

SCR_ComNode* SCR_ComLinkedEntry(const SCR_ComLinkId& id, bool emitterEnd) {
    SCR_ComNode* n = SCR_ComFindNode(id);
    if (n == nullptr || n->current == nullptr) return nullptr;
    return SCR_ComFindNode(emitterEnd ? n->current->emitter : n->current->receiver);
}

void SCR_ComResetChannels() {
    std::set<SCR_ComLink*> current;
    for (uint32_t c = 0; c < SCR_ComChannelCount; ++c) {
        ResetChannel(g_tables.emitters[c], current);
        ResetChannel(g_tables.receivers[c], current);
    }
    for (SCR_ComLink* l : current) delete l;
}

void SCR_ComClearChannels() { SCR_ComResetChannels(); }

bool SCR_ComEmitter(MDF* owner, SCR_ComLinkId* id, int32_t channel, uint32_t parameter) {
    return Register(true, owner, id, channel, nullptr, 0, 0.0f, parameter);
}

bool SCR_ComReceiver(MDF* owner, SCR_ComLinkId* id, int32_t channel, int32_t maxLinks, float holdTime,
                     uint32_t parameter) {
    return Register(false, owner, id, channel, nullptr, maxLinks, holdTime, parameter);
}

bool SCR_ComReceiverTo(MDF* owner, MDF* emitter, SCR_ComLinkId* id, int32_t channel, int32_t maxLinks,
                       float holdTime, uint32_t parameter) {
    return Register(false, owner, id, channel, emitter, maxLinks, holdTime, parameter);
}

void SCR_ComChannelDecideMax(int32_t channel, uint32_t maximum) {
    // With 0 there is no early decision, and the channel waits until it has settled.
    if (channel >= 0 && channel < int32_t(SCR_ComChannelCount)) g_tables.emitters[channel].decideMax = maximum;
}

void SCR_ComDecideChannel(uint32_t channel) {
    if (channel >= SCR_ComChannelCount) return;
    SCR_ComChannel& E = g_tables.emitters[channel];
    std::vector<SCR_ComLink*> links;
    // The records are taken over here and each is either bound or deleted below, so the emitters'
    // chains through them are cut first.
    links.swap(E.pendingLinks);
    for (SCR_ComNode& e : E.nodes) e.pending = nullptr;
    // A weight a listener made NaN cannot be ordered: such a pair is dropped.
    auto usable = [](const SCR_ComLink* l) { return !IsRefused(l) && !IsPostponed(l) && !std::isnan(l->weight); };
    // Usable records come first by falling weight; equal weights keep the order in which they were
    // evaluated.
    std::stable_sort(links.begin(), links.end(), [&](const SCR_ComLink* a, const SCR_ComLink* b) {
        const bool ua = usable(a), ub = usable(b);
        if (ua != ub) return ua;
        return ua && a->weight > b->weight;
    });
    // Each node gets at most one link per decision. With weights A-X 5, A-Y 3 and B-X 2, A-X is
    // bound and the other two are deleted, as A and X are taken.
    std::set<const SCR_ComNode*> taken;
    for (SCR_ComLink* l : links) {
        SCR_ComNode* r = usable(l) ? SCR_ComFindNode(l->receiver) : nullptr;
        SCR_ComNode* e = usable(l) ? SCR_ComFindNode(l->emitter) : nullptr;
        if (r == nullptr || e == nullptr || taken.count(r) != 0 || taken.count(e) != 0) {
            delete l;
            continue;
        }
        // The older links of both nodes go first, which also frees their former partners. Links
        // bound in this run cannot be hit, since their nodes are in taken.
        if (r->current != nullptr) ReleaseLink(r->current);
        if (e->current != nullptr) ReleaseLink(e->current);
        r->current = l;
        e->current = l;
        taken.insert(r);
        taken.insert(e);
    }
}

void SCR_ComUpdateLinks() {
    g_query = SCR_Stock{};
    const float frameTime = ENG_FrameTime();
    for (uint32_t c = 0; c < SCR_ComChannelCount; ++c) {
        SCR_ComChannel& E = g_tables.emitters[c];
        if (E.active < 0 && g_tables.receivers[c].active < 0 && E.pendingLinks.empty()) {
            E.flags |= 1u;
            continue;
        }
        UpdateReceivers(c, frameTime);
        UpdateEmitters(c);
        // The bit is set at the end of each update and cleared by any evaluation, so a decision
        // falls in the first update that evaluates no pair, or earlier once decideMax records are
        // waiting.
        if ((E.flags & 1u) != 0 || (E.decideMax != 0 && E.pendingLinks.size() >= E.decideMax))
            SCR_ComDecideChannel(c);
        E.flags |= 1u;
    }
}
