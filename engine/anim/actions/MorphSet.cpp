/*
 * Reads morph sets from resources and turns weighted expression ids into a flat list of morph
 * targets with weights. ACT_MorphMix takes each layer's ids, finds their expressions through the
 * set's idTable and lets ACT_AddExpression follow the child links down to the targets, which are
 * appended to the mixer's current list. It then fades the layer's share and merges entries for the
 * same target. ACT_MorphBlendPrevious mixes the previous list into the result, so it belongs after
 * the mix. Neither function empties the current list first; the caller must do that.
 */
#include "anim/actions/MorphSet.h"

#include <algorithm>
#include <cstdio>

#include "anim/actions/ActionsMdf.h"
#include "anim/animation/StoredCurve.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "core/math/Curve.h"
#include "world/DataReader.h"
#include "world/WorldServices.h"

namespace {
// Counts are held against these limits and the remaining data before a vector is resized, so a
// corrupt count is refused instead of causing a huge allocation.
constexpr uint32_t kMaxRecords = 1u << 16;
constexpr uint32_t kMaxWords = 1u << 16;
constexpr uint32_t kMaxDepth = 64;

bool Refuse(uint32_t key, const char* why) {
    std::fprintf(stderr, "[Anim] morph set %08X refused: %s\n", key, why);
    return false;
}
}  // namespace

// Links are copied by value into children, pointer included, so the expression frees their curves
// as well as its own.
ACT_Expression::~ACT_Expression() {
    mth::MTH_CurveFree(curve);
    for (Link& l : children) mth::MTH_CurveFree(l.curve);
}

// Index 0 is a real expression, so an id without one needs -1.
ACT_MorphSet::ACT_MorphSet() { std::fill(std::begin(idTable), std::end(idTable), -1); }

// On false the set stays partly filled and should be thrown away. The sections follow one another
// without offsets, so each read has to consume its exact size.
bool ACT_ReadMorphSet(StreamReader& reader, ACT_MorphSet& set, uint32_t key) {
    WOR_DataReader r(reader);
    uint8_t bitSets;
    if (!r.U16(set.version) || !r.U8(bitSets)) return Refuse(key, "head cut");
    for (uint32_t i = 0; i < bitSets; ++i) {
        uint8_t slot;
        uint32_t words;
        if (!r.U8(slot) || !r.U32(words)) return Refuse(key, "bit set cut");
        // The set has 64 slots; another slot number refuses the resource.
        if (slot >= ACT_MorphBitSets) return Refuse(key, "bit-set slot of 64 or more");
        if (words > kMaxWords || !r.Fits(words, 4)) return Refuse(key, "bit set past the data");
        // A slot that comes twice keeps the words of the later one.
        set.bitSets[slot].resize(words);
        for (uint32_t& w : set.bitSets[slot])
            if (!r.U32(w)) return Refuse(key, "bit set cut");
        if (!r.Skip(24)) return Refuse(key, "bit set cut");
    }
    uint32_t n;
    // 72 bytes per target: two 32-bit fields and the 64 bytes skipped.
    if (!r.U32(n) || n > kMaxRecords || !r.Fits(n, 72)) return Refuse(key, "targets past the data");
    set.targets.resize(n);
    for (ACT_MorphTarget& t : set.targets)
        if (!r.U32(t.kind) || !r.U32(t.parameter) || !r.Skip(64)) return Refuse(key, "target cut");
    // 6 is the smallest group, a 2-byte name and a 4-byte count. Versions above 2 use a 4-byte
    // name, and the reads below catch what this check lets through.
    if (!r.U32(n) || n > kMaxRecords || !r.Fits(n, 6)) return Refuse(key, "groups past the data");
    set.groups.resize(n);
    for (ACT_MorphGroup& g : set.groups) {
        if (set.version > 2) {
            if (!r.U32(g.nameKey)) return Refuse(key, "group cut");
        } else {
            uint16_t k;
            if (!r.U16(k)) return Refuse(key, "group cut");
            g.nameKey = k;
        }
        uint32_t e;
        if (!r.U32(e) || e > kMaxRecords || !r.Fits(e, 2)) return Refuse(key, "group entries past the data");
        g.entries.resize(e);
        for (uint16_t& v : g.entries)
            if (!r.U16(v)) return Refuse(key, "group cut");
    }
    if (!r.U32(n) || n > kMaxRecords || !r.Fits(n, 12)) return Refuse(key, "bindings past the data");
    set.bindings.resize(n);
    for (ACT_MorphBinding& b : set.bindings)
        if (!r.U32(b.group) || !r.U32(b.entry) || !r.U32(b.slotValue)) return Refuse(key, "binding cut");
    uint32_t count;
    if (!r.U32(count) || count > kMaxRecords || !r.Fits(count, 4)) return Refuse(key, "expressions past the data");
    std::vector<uint32_t> kinds(count);
    for (uint32_t& k : kinds)
        if (!r.U32(k)) return Refuse(key, "expression kinds cut");
    // Every expression exists before a body names it as a child.
    uint32_t made = 0;
    // Stops at the first kind above 2: kinds 0, 2, 5, 1 make two expressions, and a child index of
    // 2 or more is then refused.
    while (made < count && kinds[made] <= 2) {
        auto e = std::make_unique<ACT_Expression>();
        e->kind = kinds[made];
        set.expressions.push_back(std::move(e));
        ++made;
    }
    // Below version 2 a curve is stored with the child expression, later with the link to it. The
    // loop at the end brings both to the link form.
    const bool oldCurves = set.version < 2;
    for (uint32_t i = 0; i < made; ++i) {
        ACT_Expression& e = *set.expressions[i];
        if (!r.Skip(64) || (set.version != 0 && !r.Skip(4))) return Refuse(key, "expression cut");
        if (e.kind == 2) {
            if (!r.U32(e.targetId) || !r.U32(e.mode)) return Refuse(key, "expression cut");
            if (oldCurves) {
                uint32_t unused;
                if (!r.U32(unused) || !ANI_ReadStoredCurve(r, e.curve)) return Refuse(key, "expression curve cut");
            }
            // An expression of this kind ends in a target and has no child list or id in the data.
            continue;
        }
        if (oldCurves) {
            uint8_t has;
            if (!r.U8(has) || (has && !ANI_ReadStoredCurve(r, e.curve))) return Refuse(key, "expression curve cut");
        }
        uint32_t k;
        if (!r.U32(k) || k > kMaxRecords || !r.Fits(k, 4)) return Refuse(key, "children past the data");
        for (uint32_t c = 0; c < k; ++c) {
            ACT_Expression::Link link;
            if (!r.U32(link.child)) return Refuse(key, "child cut");
            // A child index past the expressions refuses the resource.
            if (link.child >= made) return Refuse(key, "child expression index past the expressions");
            if (!oldCurves) {
                uint8_t has;
                if (!r.U8(has) || (has && !ANI_ReadStoredCurve(r, link.curve))) {
                    // The link isn't in e.children yet, so the expression's destructor wouldn't
                    // free this curve.
                    mth::MTH_CurveFree(link.curve);
                    return Refuse(key, "child curve cut");
                }
            }
            // If several expressions name the same child, the last one read becomes its parent.
            set.expressions[link.child]->parent = int32_t(i);
            e.children.push_back(link);
        }
        if (e.kind == 0) {
            uint32_t id;
            if (!r.U32(id)) return Refuse(key, "expression id cut");
            // An id past the table is dropped, but the expression can still be reached as a child.
            // Of two equal ids the later wins.
            if (id < ACT_MorphIds) set.idTable[id] = int32_t(i);
        }
    }
    if (oldCurves)
        for (uint32_t i = 0; i < made; ++i) {
            ACT_Expression& e = *set.expressions[i];
            // Without a parent there is no link to move the curve to, so it stays with the
            // expression, which frees it.
            if (!e.curve || e.kind == 1 || e.parent < 0) continue;
            for (ACT_Expression::Link& l : set.expressions[size_t(e.parent)]->children)
                if (l.child == i) {
                    // The curve changes owner here, and clearing e.curve keeps it from being freed
                    // twice. If the parent names the child twice, just the first link gets it.
                    if (!l.curve) {
                        l.curve = e.curve;
                        e.curve = nullptr;
                    }
                    break;
                }
        }
    return true;
}

void* ACT_MorphSetLoad(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* s = wor::OpenResource(request->key, "Morph set", reader, header);
    if (!s) return nullptr;
    auto* set = new ACT_MorphSet;
    const bool ok = ACT_ReadMorphSet(reader, *set, request->key);
    // Closed before the result is looked at, so a refused set doesn't leave the stream open.
    wor::CloseEntry(s);
    if (!ok) {
        delete set;
        return nullptr;
    }
    return set;
}

void ACT_MorphSetRelease(ACT_MorphSet* set) {
    loa::Interface* l = loa::GetInterface();
    // With a loader, its Release decides whether the set is deleted now; without one there is
    // nobody to ask.
    if (set && (!l || l->Release(set))) delete set;
}

namespace {
// Children may name an expression twice or their own parents: the walk is
// bounded in visits as well as in depth, or a small set takes exponential time.
constexpr uint32_t kMaxVisits = 4096;

void AddExpressionWithin(ACT_MorphMixer& m, const ACT_MorphSet& set, uint32_t index, float w, uint32_t depth,
                         uint32_t& visits) {
    // Set before the checks, so even an index that adds nothing marks the mixer.
    m.dirty = 1;
    // With 20 levels that each name the next one twice, a full walk would take over a million
    // visits, though its depth is well within the limit.
    if (index >= set.expressions.size() || depth > kMaxDepth || visits >= kMaxVisits) return;
    ++visits;
    const ACT_Expression& e = *set.expressions[index];
    if (e.kind == 2) {
        // Other modes add nothing, and once the list is full further targets are dropped.
        if (e.mode == 0 && m.current.count < ACT_MorphCapacity) {
            m.current.targets[m.current.count] = int32_t(e.targetId);
            m.current.weights[m.current.count] = w;
            ++m.current.count;
        }
        return;
    }
    if (e.kind != 0) return;
    // Curves chain: a weight of 0.5 that the link's curve turns into 0.2 reaches the child as 0.2,
    // and the child's own links start from that.
    for (const ACT_Expression::Link& l : e.children)
        AddExpressionWithin(m, set, l.child, l.curve ? mth::MTH_CurveEvaluate(l.curve, w) : w, depth + 1, visits);
}
}  // namespace

void ACT_AddExpression(ACT_MorphMixer& m, const ACT_MorphSet& set, uint32_t index, float w, uint32_t depth) {
    // The visit budget is new for each call, so one costly expression doesn't use up that of the
    // next.
    uint32_t visits = 0;
    AddExpressionWithin(m, set, index, w, depth, visits);
}

void ACT_MorphMix(ACT_MorphMixer& m, const ACT_MorphSet* set, float dt) {
    for (ACT_MorphLayer& layer : m.layers) {
        if (layer.count == 0) continue;
        // Marks where this layer's entries begin, so its fade leaves those of earlier layers
        // alone.
        const uint32_t j = m.current.count;
        // Without a set nothing is added, but the fade below still runs on.
        for (uint32_t k = 0; set && k < layer.count && k < ACT_MorphCapacity; ++k) {
            const int32_t id = layer.ids[k];
            const int32_t e = id >= 0 && uint32_t(id) < ACT_MorphIds ? set->idTable[id] : -1;
            // An id without an expression ends this layer's list; entries already added stay.
            if (e < 0) break;
            ACT_AddExpression(m, *set, uint32_t(e), layer.weights[k]);
        }
        float f = 1.0f;
        if (layer.fadeDuration > 0.0f) {
            // With 0.1 elapsed of 0.5 and a dt of 0.05, the factor becomes 0.15 / 0.5 = 0.3. At
            // the end both times go to 0, and later frames skip this block at full weight.
            layer.fadeElapsed += dt;
            if (layer.fadeElapsed >= layer.fadeDuration) {
                layer.fadeElapsed = layer.fadeDuration = 0.0f;
            } else {
                f = layer.fadeElapsed / layer.fadeDuration;
                if (f < 0.001f) return;
            }
        }
        if (f < 0.999f)
            for (uint32_t i = j; i < m.current.count; ++i) m.current.weights[i] *= f;
    }
    ACT_MorphList& c = m.current;
    for (uint32_t i = 0; i < c.count; ++i) {
        uint32_t n = 1;
        for (uint32_t k = i + 1; k < c.count;) {
            if (c.targets[k] != c.targets[i]) {
                ++k;
                continue;
            }
            // Running mean over n entries: 0.2, 0.4 and 0.9 give 0.3, then (2 * 0.3 + 0.9) / 3 =
            // 0.5. Equal targets are averaged, not summed.
            c.weights[i] = (float(n) * c.weights[i] + c.weights[k]) / float(n + 1);
            ++n;
            --c.count;
            // The last entry fills the gap, and k stays put so that the moved entry is compared
            // too.
            c.targets[k] = c.targets[c.count];
            c.weights[k] = c.weights[c.count];
        }
    }
}

void ACT_MorphBlendPrevious(ACT_MorphMixer& m, float a) {
    // At 0 the current weights stay as they are; at 1 only the previous ones count.
    a = std::clamp(a, 0.0f, 1.0f);
    ACT_MorphList& c = m.current;
    // The search covers just the entries that were there at the start, not those appended below.
    const uint32_t before = c.count;
    for (uint32_t i = 0; i < before; ++i) c.weights[i] *= 1.0f - a;
    for (uint32_t p = 0; p < m.previous.count; ++p) {
        bool found = false;
        for (uint32_t i = 0; i < before; ++i)
            if (c.targets[i] == m.previous.targets[p]) {
                // A target in both lists gets the blend of the two: 0.8 now, 0.4 before and a =
                // 0.25 give 0.6 + 0.1 = 0.7.
                c.weights[i] += m.previous.weights[p] * a;
                found = true;
                break;
            }
        // A target found only in the previous list fades from its old weight; it is dropped when
        // the list is full.
        if (!found && c.count < ACT_MorphCapacity) {
            c.targets[c.count] = m.previous.targets[p];
            c.weights[c.count] = m.previous.weights[p] * a;
            ++c.count;
        }
    }
}
