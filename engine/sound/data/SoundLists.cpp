/*
 * Reads four kinds of sound lists from a stream, namely switch sets, containers, category trees
 * and clustered sounds, and picks the next entry of a container. Each Read passes on to a
 * LoadFrom, which checks the version and takes the fields in stored order. Containers and clusters
 * give the loader the addresses of slots inside their vectors, so these must not be resized while
 * loads are pending. Their requested_ flag records whether they asked for the sounds and so must
 * release them. Random choices draw on one table shared by all containers.
 */
#include "sound/data/SoundLists.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"

namespace snd {

namespace {

// A fixed table rather than a live generator, so the same seed repeats the same draws.
struct RandomTable {
    std::array<float, 2048> values{};
    uint32_t counter = 0;
    void Fill(uint32_t seed) {
        // The added constant keeps seed 0 from giving state 0, which the shifts below could never
        // leave.
        uint32_t s = seed * 2654435761u + 0x9E3779B9u;
        for (float& v : values) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // A float holds 24 bits exactly, so the largest value is 16777215 / 16777216 and
            // rounding cannot reach 1.
            v = float(s >> 8) / 16777216.0f;  // [0, 1)
        }
        counter = 0;
    }
    RandomTable() { Fill(0); }
};
RandomTable g_random;

void Request(const ResourceEntry& e, SND_SoundData** slot) {
    loa::Interface* loader = loa::GetInterface();
    *slot = nullptr;
    // The slot is already null here, so a reference that is not queued leaves an empty entry. The
    // slot must stay in place until the callback has run.
    if (loader && e.key != 0 && !(e.flags & ResourceEntry::kPassOver))
        loader->QueueLoad(e.key, reinterpret_cast<void**>(slot), &SND_OnSoundDataLoaded, "SND_OnSoundDataLoaded", e.info, 0);
}

// Takes only the stored bits from the file and keeps the run-time bits already set.
void Merge(uint16_t& flags, uint16_t stored) {
    flags = uint16_t((flags & ~kStoredFlagMask) | (stored & kStoredFlagMask));
}

}  // namespace

float SND_NextRandom() {
    const float v = g_random.values[g_random.counter];
    // The mask works because the table size is a power of two: after 2047 comes 0.
    g_random.counter = (g_random.counter + 1) & 2047u;
    return v;
}

void SND_ResetRandomForTests(uint32_t seed) { g_random.Fill(seed); }

// ---- switch sets ----

bool SwitchSet::Read(StreamReader& r, const ResourceEntry*, uint32_t) {
    return LoadFrom(r);
}

bool SwitchSet::LoadFrom(StreamReader& r) {
    uint32_t version;
    uint16_t count;
    if (!r.ReadU32(version) || version > 1 || !r.ReadU16(count)) return false;
    // Replaces the old switches, so pointers from an earlier Find are no longer valid.
    switches.assign(count, {});
    for (Switch& s : switches) {
        uint32_t v;
        uint8_t n;
        // The skipped bytes are not kept, but must be present. Each switch has its own version v,
        // apart from that of the set.
        if (!r.ReadU32(v) || v > 2 || !r.ReadU16(s.id) || !r.ReadU32(s.scope) || !r.ReadU8(n) || !r.Skip(64 + 4))
            return false;
        s.values.assign(n, 0);
        for (uint8_t& value : s.values)
            if (!r.ReadU8(value) || !r.Skip(64)) return false;
        // Only version 2 switches store this word; older ones keep the default.
        if (v >= 2 && !r.ReadU32(s.second)) return false;
    }
    return r.Skip(4);
}

// The first match wins when an id occurs twice. The pointer leads into the vector and lasts until
// the next load.
const Switch* SwitchSet::Find(uint16_t id) const {
    for (const Switch& s : switches)
        if (s.id == id) return &s;
    return nullptr;
}

// ---- containers ----

ContainerData::~ContainerData() { Clear(); }

void ContainerData::Clear() {
    for (SND_SoundData*& e : entries) {
        // Without own requests the pointers are only dropped, not released.
        if (e && requested_) SND_ReleaseSoundData(e);
        e = nullptr;
    }
    entries.clear();
}

// Reports the highest priority among the entries, but not below 0: -5 and 3 give 3, -5 alone gives
// 0, as does an empty container.
int32_t ContainerData::GetPriority() const {
    int32_t best = 0;
    for (SND_SoundData* e : entries)
        if (auto* d = e && SND_IsSoundData(e) ? dynamic_cast<SoundData*>(e) : nullptr) best = std::max(best, d->GetPriority());
    return best;
}

bool ContainerData::Read(StreamReader& r, const ResourceEntry* entries, uint32_t entryCount) {
    const LoaderContext c{entries, entryCount, true};
    return LoadFrom(r, c, nullptr);
}

void ContainerData::SetSwitch(uint16_t id, const SwitchSet* switches) {
    const Switch* s = switches ? switches->Find(id) : nullptr;
    // 255 stays for entries the switch has no value for: four entries with the values 0 and 2
    // become 0, 2, 255, 255.
    switchValues.assign(entryCount, 255);
    for (uint32_t i = 0; s && i < entryCount && i < s->values.size(); ++i) switchValues[i] = s->values[i];
    switchId = id;
}

// Gives the first entry carrying the value, or -1 when none does.
int32_t ContainerData::EntryForValue(uint8_t value) const {
    for (size_t i = 0; i < switchValues.size(); ++i)
        if (switchValues[i] == value) return int32_t(i);
    return -1;
}

// The weights are kept as running sums, so sums of 2, 5, 5 mean weights of 2, 3, 0.
uint16_t ContainerData::Weight(uint32_t i) const {
    if (i >= sums.size()) return 0;
    return uint16_t(sums[i] - (i ? sums[i - 1] : 0));
}

void ContainerData::SetWeight(uint32_t i, uint16_t weight) {
    if (i >= sums.size()) return;
    const int32_t diff = int32_t(weight) - int32_t(Weight(i));
    // Moving every later sum by the same amount leaves the other weights unchanged. Setting entry
    // 1 of 2, 5, 5 to weight 1 gives 2, 3, 3.
    for (size_t k = i; k < sums.size(); ++k) sums[k] = uint16_t(int32_t(sums[k]) + diff);
}

void ContainerData::ResetHistory() {
    lastChoice = -1;
    history.clear();
    // Only repeat mode 2 remembers which entries have played.
    if (repeatMode == 2) history.assign(entryCount, 0);
}

int32_t ContainerData::DrawWeighted() const {
    if (playMode != 1 || sums.empty() || sums.back() == 0) return -1;
    // The draw names one unit of the total weight: a zero weight owns none
    // and is never chosen (a rounded target could land on one).
    const uint32_t total = sums.back();
    // With sums 2, 5, 5 a draw of 0.5 gives floor(2.5) + 1 = 3, and the first sum to reach 3 is
    // that of entry 1.
    const uint32_t target = std::min(total, uint32_t(std::floor(double(SND_NextRandom()) * total)) + 1);
    for (size_t i = 0; i < sums.size(); ++i)
        if (sums[i] >= target && Weight(uint32_t(i)) > 0) return int32_t(i);
    for (size_t i = sums.size(); i-- > 0;)
        if (Weight(uint32_t(i)) > 0) return int32_t(i);
    return -1;
}

// Returns an entry index, or -1 when nothing can be drawn, and keeps the result in lastChoice for
// the next call.
int32_t ContainerData::ChooseNext() {
    if (entryCount == 0) return -1;
    auto redraw = [this](int32_t d) {
        // A repeat gets one new draw, and if that repeats too the next entry is taken, wrapping at
        // the end: 2 of three entries becomes 0. A single entry still follows itself.
        if (d == lastChoice) d = DrawWeighted();
        if (d == lastChoice && d >= 0) d = int32_t((uint32_t(d) + 1) % entryCount);
        return d;
    };
    int32_t d = -1;
    if (repeatMode == 0) {
        d = DrawWeighted();
    } else if (repeatMode == 1) {
        d = redraw(DrawWeighted());
    } else {
        if (history.size() != entryCount) history.assign(entryCount, 0);
        // Played entries lose their weight for this one draw. With weights 2, 3, 1 and entry 0
        // played, the sums go from 2, 5, 6 to 0, 3, 4, so only entries 1 and 2 can come up.
        std::vector<uint16_t> kept(entryCount, 0);
        for (uint32_t i = 0; i < entryCount; ++i)
            if (history[i]) {
                kept[i] = Weight(i);
                SetWeight(i, 0);
            }
        d = DrawWeighted();
        // The weights must be back before a new round draws below.
        for (uint32_t i = 0; i < entryCount; ++i)
            if (history[i]) SetWeight(i, kept[i]);
        if (d < 0) {
            // Every entry has had its turn.
            std::fill(history.begin(), history.end(), 0);
            // Goes through redraw so that the last entry of the old round does not open the new
            // one.
            d = redraw(DrawWeighted());
        }
        if (d >= 0) history[size_t(d)] = 1;
    }
    lastChoice = d;
    return d;
}

// Fields were added by version: flags from 1, play mode from 2, repeat mode from 3 and isDynamic
// from 6. A lower version must not read them, or all later fields would shift.
bool ContainerData::LoadFrom(StreamReader& r, const LoaderContext& c, const SwitchSet* switches) {
    uint32_t version;
    if (!r.ReadU32(version)) return false;
    if (version > 6) {
        std::fprintf(stderr, "[Sound] %08X: container version %u is newer than 6\n", key, version);
        return false;
    }
    if (!r.ReadU32(entryCount)) return false;
    // Weights are 16-bit running sums: more entries than 16 bits count are
    // not believed (and the reads of each entry stop at the stream's end).
    if (entryCount > 65535) {
        std::fprintf(stderr, "[Sound] %08X: %u container entries are more than the data holds\n", key, entryCount);
        return false;
    }
    if (version >= 1) {
        uint16_t f;
        if (!r.ReadU16(f)) return false;
        Merge(dataFlags, f);
    }
    playMode = 0;
    if (version >= 2 && !r.ReadU32(playMode)) return false;
    if (playMode == 1) {
        sums.assign(entryCount, 0);
        for (uint16_t& s : sums)
            if (!r.ReadU16(s)) return false;
        // Weight subtracts neighbouring sums, so a falling pair such as 5, 3 would wrap to a
        // weight of 65534.
        for (size_t i = 1; i < sums.size(); ++i)
            if (sums[i] < sums[i - 1]) {
                std::fprintf(stderr, "[Sound] %08X: the container's weights are not running sums\n", key);
                return false;
            }
        if (version >= 3 && !r.ReadU8(repeatMode)) return false;
        // Needs the repeat mode just read, which decides whether a history is made.
        ResetHistory();
    } else {
        sums.clear();
    }
    if (playMode == 2) {
        uint16_t id;
        if (!r.ReadU16(id) || (version >= 6 && !r.ReadU32(isDynamic))) return false;
        // Sizes the value list to the entry count; the stored bytes then overwrite the values it
        // filled in.
        SetSwitch(id, switches);
        for (uint8_t& v : switchValues)
            if (!r.ReadU8(v)) return false;
    } else {
        switchId = 0xFFFF;
        switchValues.clear();
    }
    if (version < 6) dataFlags |= kDataUpgraded;
    entries.assign(entryCount, nullptr);
    // Stays false without a loader, so Clear will not release anything.
    requested_ = c.request && loa::GetInterface();
    // Entry i belongs to reference i, and a passed-over reference leaves its entry null. Entries
    // beyond the table stay null too.
    for (uint32_t i = 0; i < entryCount && i < c.count; ++i)
        if (requested_) Request(c.entries[i], &entries[i]);
    return true;
}

// ---- category trees ----

bool CategoryTree::Read(StreamReader& r, const ResourceEntry*, uint32_t) {
    return LoadFrom(r);
}

bool CategoryTree::ReadNode(StreamReader& r, CategoryNode& n, uint32_t depth) {
    uint16_t version;
    uint32_t children;
    // The depth limit bounds the recursion, since the nesting comes from the stream.
    if (depth > 8 || !r.ReadU16(version) || version > 1 || !r.Skip(64 + 4) || !r.ReadU32(n.id) ||
        !r.ReadU32(n.second) || !r.ReadU32(n.parent) || !r.ReadU32(n.third) || !r.ReadU32Array(n.modes, 3) ||
        !r.ReadU32(children) || children > kMaxNodes)
        return false;
    for (uint32_t i = 0; i < children; ++i) {
        // Children are made one by one as they are read, so a large count in a short stream fails
        // early.
        n.children.push_back(std::make_unique<CategoryNode>());
        if (!ReadNode(r, *n.children.back(), depth + 1)) return false;
    }
    return true;
}

bool CategoryTree::LoadFrom(StreamReader& r) {
    uint32_t version, count;
    if (!r.ReadU32(version) || !r.ReadU32(count) || count > kMaxNodes || version > 5) return false;
    nodes.clear();
    for (uint32_t i = 0; i < count; ++i) {
        auto n = std::make_unique<CategoryNode>();
        uint32_t children = 0;
        bool ok = true;
        switch (version) {
            // Versions 0 to 2 store second before id; from version 3 on id comes first.
            case 0: ok = r.Skip(64) && r.ReadU32(n->second) && r.ReadU32(n->id); break;
            case 1:
            case 2:
                ok = r.Skip(64) && r.ReadU32(n->second) && r.ReadU32(n->id) && r.ReadU32(children) &&
                     children <= kMaxNodes && (version == 1 || r.ReadU32Array(n->modes, 3));
                // Version 1 stores no modes, so the third is set here, for the node and for its
                // children.
                if (version == 1) n->modes[2] = 1;
                for (uint32_t c = 0; ok && c < children; ++c) {
                    auto child = std::make_unique<CategoryNode>();
                    ok = r.Skip(64) && r.ReadU32(child->second) && r.ReadU32(child->id) &&
                         (version == 1 || r.ReadU32Array(child->modes, 3));
                    if (version == 1) child->modes[2] = 1;
                    n->children.push_back(std::move(child));
                }
                break;
            case 3: {
                ok = r.Skip(64 + 4) && r.ReadU32(n->id) && r.ReadU32(n->second) && r.ReadU32(n->parent) &&
                     r.ReadU32Array(n->modes, 3) && r.ReadU32(children) && children <= kMaxNodes;
                // Renumbers the top node's modes: 4 becomes 1, 5 becomes 3, others stay.
                for (uint32_t& m : n->modes) m = m == 4 ? 1 : m == 5 ? 3 : m;
                for (uint32_t c = 0; ok && c < children; ++c) {
                    n->children.push_back(std::make_unique<CategoryNode>());
                    ok = ReadNode(r, *n->children.back(), 1);
                }
                break;
            }
            default:
                ok = ReadNode(r, *n, 0);
                if (ok && version == 4)
                    for (uint32_t& m : n->modes) {
                        const uint32_t was = m;
                        // Version 4 modes of 0, 3, 4 become 0, 1, 0, and kDataUpgraded is set only
                        // when a value really changed. Version 5 is kept as read.
                        m = m == 2 || m == 4 ? 0 : m == 3 ? 1 : m;
                        if (m != was) dataFlags |= kDataUpgraded;
                    }
                break;
        }
        if (!ok) return false;
        nodes.push_back(std::move(n));
    }
    return true;
}

void CategoryTree::Finalize() {
    for (auto& n : nodes) {
        // A top node becomes its own parent and its direct children point to it: under top node 7,
        // child 9 gets parent 7. Deeper nodes keep the stored parent.
        n->parent = n->id;
        for (auto& c : n->children) c->parent = n->id;
    }
    dataFlags |= kDataFinalized;
}

// ---- clustered sounds ----

ClusterData::~ClusterData() {
    for (Row& row : rows)
        for (Level& l : row.levels)
            if (l.sound && requested_) SND_ReleaseSoundData(l.sound);
}

bool ClusterData::Read(StreamReader& r, const ResourceEntry* entries, uint32_t entryCount) {
    const LoaderContext c{entries, entryCount, true};
    // Its rows are the values of a switch of the system's set.
    return LoadFrom(r, c, SND_SystemSwitchSet());
}

bool ClusterData::LoadFrom(StreamReader& r, const LoaderContext& c, const SwitchSet* switches) {
    uint32_t version, rowCount;
    if (!r.ReadU32(version) || version > 1 || !r.ReadU32(switchId) || !r.ReadU32(maxElements) ||
        !r.ReadF32(tolerance) || !r.ReadU32(rowCount))
        return false;
    // The lookup uses the low 16 bits of the stored id, as switch ids are that wide.
    switchRecord = switches ? switches->Find(uint16_t(switchId)) : nullptr;
    if (!switchRecord) return true;  // without its switch a clustered sound has no rows
    // A row takes at least 8 bytes, so 80 remaining bytes allow 10 rows at most. This stops a
    // false count before memory is taken for it.
    if (rowCount > r.Remaining() / 8) return false;
    rows.assign(rowCount, {});
    requested_ = c.request && loa::GetInterface();
    // Runs on across the rows: if row 0 has two levels, row 1 starts at reference 2.
    uint32_t reference = 0;
    for (Row& row : rows) {
        uint32_t levels;
        if (!r.ReadU32(reinterpret_cast<uint32_t&>(row.word)) || !r.ReadU32(levels) || levels > r.Remaining() / 8)
            return false;
        // Sized in full before slot addresses go to the loader.
        row.levels.assign(levels, {});
        for (Level& l : row.levels) {
            if (!r.ReadU32(l.up) || !r.ReadU32(l.down)) return false;
            if (reference < c.count && requested_) Request(c.entries[reference], &l.sound);
            ++reference;
        }
    }
    return true;
}

}  // namespace snd
