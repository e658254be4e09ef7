/*
 * Groups the sources of a clustered sound into a few clusters and regroups them as sources or the
 * reference microphone move. Clustering keeps a fixed table of the bound instances, stores the
 * microphone's last position and sight, and marks the instances dirty when these change enough. A
 * ClusterInstance keeps its sources and clusters in two tables of equal size, where a cluster
 * index equal to that size means unplaced. AddSource, MoveSource and Start put sources into
 * clusters through PlaceSource, and Update merges close clusters when dirty and then ticks those
 * left. Bind has to come first, because it sizes both tables.
 */
#include "sound/system/Clustering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/math/VectorOps.h"
#include "sound/data/SoundLists.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Settings.h"
#include "sound/system/System.h"

namespace snd {

namespace {

// Null stands for no usable reference: no system or mixer, a mixer not ready, or an id out of
// range such as the default -1.
const Microphone* ReferenceMicro(const SoundSystem* system, int32_t id) {
    GroupMixer* m = system ? system->GetMixer() : nullptr;
    return m && m->Ready() && id >= 0 && id < int32_t(kMicroCount) ? m->GetMicro(id) : nullptr;
}

bool Differs(const mth::Vector3& a, const mth::Vector3& b, float by) {
    return std::fabs(a.x - b.x) > by || std::fabs(a.y - b.y) > by || std::fabs(a.z - b.z) > by;
}

}  // namespace

// ---- the runtime ----

Clustering::Clustering(int32_t lifetime, uint16_t maxWeight, uint16_t maxDistance, uint8_t proportion,
                       float gain) {
    SetParameters(lifetime, maxWeight, maxDistance, proportion, gain);
    // SetParameters has just stored the unclamped share; this replaces it. A proportion of 150
    // gives 1.0 here but 1.5 through SetParameters alone.
    angleDistanceProportion = float(std::min<uint32_t>(proportion, 100)) * 0.01f;
}

void Clustering::SetParameters(int32_t lifetime, uint16_t maxWeight, uint16_t maxDistance, uint8_t proportion,
                               float gain) {
    minimumLifetime = lifetime;
    maxWeightForGrouping = maxWeight;
    maxDistanceToCamera = maxDistance;
    angleDistanceProportion = float(proportion) * 0.01f;
    gainPerElement = gain;
}

bool Clustering::AddCluster(ClusterInstance* cluster) {
    for (int32_t i = firstFree; i < int32_t(kCapacity); ++i) {
        if (clusters[i]) continue;
        clusters[i] = cluster;
        ++clusterCount;
        // firstFree is kept at the lowest empty entry, so the next search starts there and a full
        // table leaves it at kCapacity.
        firstFree = i + 1;
        while (firstFree < int32_t(kCapacity) && clusters[firstFree]) ++firstFree;
        return true;
    }
    return false;
}

// The pointer is compared but not followed, so the instance's destructor can call this, also after
// RemoveCluster has already emptied the entry.
void Clustering::ForgetCluster(const ClusterInstance* cluster) {
    for (int32_t i = 0; i < int32_t(kCapacity); ++i) {
        if (clusters[i] != cluster) continue;
        clusters[i] = nullptr;
        --clusterCount;
        firstFree = std::min(firstFree, i);
        return;
    }
}

void Clustering::RemoveCluster(ClusterInstance* cluster) {
    ForgetCluster(cluster);
    if (SoundSystem* s = cluster->owner) s->ReleaseInstance(cluster);
}

void Clustering::Update(SoundSystem& system) {
    bool moved = false;
    if (const Microphone* m = ReferenceMicro(&system, referenceMicro)) {
        const mth::Vector3 at = m->publishedPosition, sight = m->publishedOrientation.Row(1);
        // Compared with the last stored values, not with the last frame, so a slow drift adds up
        // until one axis passes 0.1.
        if (Differs(at, lastMicroPosition, 0.1f) || Differs(sight, lastMicroSight, 0.1f)) {
            lastMicroPosition = at;
            lastMicroSight = sight;
            moved = true;
        }
    }
    for (ClusterInstance* c : clusters) {
        if (!c) continue;
        if (c->request == kStopRequest) {
            RemoveCluster(c);
            return;
        }
        if (moved) c->MarkDirty();
        c->Update(system);
    }
}

// Empties the table without releasing the instances.
void Clustering::Free() {
    std::fill(std::begin(clusters), std::end(clusters), nullptr);
    firstFree = clusterCount = 0;
}

// ---- the clustered sound's instance ----

ClusterInstance::~ClusterInstance() {
    clusters_.clear();
    if (system_ && system_->clustering) system_->clustering->ForgetCluster(this);
}

const ClusterData* ClusterInstance::Sound() const { return dynamic_cast<const ClusterData*>(data); }

bool ClusterInstance::Bind(SoundSystem& system, SoundData& d) {
    auto* sound = dynamic_cast<ClusterData*>(&d);
    if (!sound) return false;
    // The stored maximum sizes two tables of records: a count beyond any
    // real crowd is data that cannot be trusted.
    const uint32_t m = std::min<uint32_t>(sound->maxElements, 4096);
    system_ = &system;
    // Clusters are checked by the address of their members, so this table must keep its size and
    // place while sources are in use.
    sources_.assign(m, {});
    for (uint32_t i = 0; i < m; ++i) {
        sources_[i].number = i;
        // An index one past the last cluster marks the source as unplaced.
        sources_[i].cluster = m;
    }
    clusters_.clear();
    clusters_.resize(m);
    firstFreeSource_ = firstFreeCluster_ = 0;
    if (system.clustering && !system.clustering->AddCluster(this)) {
        std::fprintf(stderr, "[Sound] %08X: no room for another clustered sound (%u play)\n", d.key,
                     Clustering::kCapacity);
        return false;
    }
    return true;
}

ClusterSettings ClusterInstance::Settings() const {
    return system_ && system_->clustering ? system_->clustering->Settings() : ClusterSettings{};
}

float ClusterInstance::MaxWeight() const {
    return float(system_ && system_->clustering ? system_->clustering->maxWeightForGrouping
                                                : SoundSettings{}.clusteringMaxWeight);
}

// The row is the value's position in the switch: with values 4, 7, 9 a 7 gives 1 and a 5 gives -1.
// Rows stay below kFree, which marks an empty source entry.
int32_t ClusterInstance::RowOf(int32_t value) const {
    const ClusterData* s = Sound();
    const Switch* sw = s ? s->switchRecord : nullptr;
    if (!sw || value < 0 || value > 255) return -1;
    for (uint32_t r = 0; r < sw->values.size() && r < ClusterElement::kFree; ++r)
        if (sw->values[r] == value) return int32_t(r);
    return -1;
}

// The order of the arguments matters: the first sets the fading with distance, the second the
// damping of the angle. With limit 400, share 0.75, `a` 100 away and `b` 40 from `a`, the distance
// part is 40 * 0.75 = 30. Angles of 10 and 30 degrees give 20 * (1 - 30/180) = 16.67. The result
// is 0.25 * 30 + 0.75 * 16.67 = 20.
float ClusterInstance::ClusterDistance(const mth::Vector3& a, const mth::Vector3& b) const {
    const Clustering* c = system_ ? system_->clustering.get() : nullptr;
    const Microphone* m = c && c->referenceMicro >= 0 ? ReferenceMicro(system_, c->referenceMicro) : nullptr;
    if (!m) return -1.0f;
    const mth::Vector3 banking = m->publishedOrientation.Row(2);
    // Position and sight are the ones Clustering::Update last stored, so the metric holds still
    // while the microphone moves less than its threshold.
    const mth::Vector3 va = a - c->lastMicroPosition, vb = b - c->lastMicroPosition;
    const float alpha = mth::MTH_Vec3SignedAngle(c->lastMicroSight, va, banking) * 57.29578f;
    const float beta = mth::MTH_Vec3SignedAngle(c->lastMicroSight, vb, banking) * 57.29578f;
    // The factor is 1/180: a source at 90 degrees from the sight keeps half of its angle
    // difference, one straight behind none.
    const float angle = std::fabs(alpha - beta) * (1.0f - std::fabs(beta) * 0.0055555557f);
    // Without a camera distance every source counts as at its limit.
    const float limit = float(c->maxDistanceToCamera);
    const float near = limit > 0.0f ? 1.0f - std::clamp(mth::MTH_Norm(va), 0.0f, limit) / limit : 0.0f;
    const float distance = mth::MTH_Distance(b, a) * near;
    const float q = c->angleDistanceProportion;
    return (1.0f - q) * distance + q * angle;
}

// Joins the cluster with the smallest metric below the threshold, or opens a new one in the lowest
// free slot.
void ClusterInstance::PlaceSource(ClusterElement& s) {
    const float g = MaxWeight();
    int32_t best = -1;
    float bestMetric = 0.0f;
    for (uint32_t i = 0; i < clusters_.size(); ++i) {
        if (!clusters_[i]) continue;
        // Measured from the cluster: a source turning away from the
        // reference weighs its angle less.
        const float d = ClusterDistance(clusters_[i]->Centre(), s.position);
        if (d == -1.0f) {
            // Without a reference nothing can be compared, so the source gets a cluster of its
            // own.
            best = -1;
            break;
        }
        if (d < g && (best < 0 || d < bestMetric)) {
            best = int32_t(i);
            bestMetric = d;
        }
    }
    if (best >= 0) {
        s.cluster = uint32_t(best);
        clusters_[best]->AddSource(s);
        return;
    }
    if (firstFreeCluster_ >= clusters_.size()) return;  // no room: it waits unplaced
    const uint32_t slot = firstFreeCluster_;
    const ClusterData* sound = Sound();
    const uint32_t rows = sound && sound->switchRecord ? uint32_t(sound->switchRecord->values.size()) : 0;
    clusters_[slot] = std::make_unique<SourceCluster>();
    clusters_[slot]->Init(system_, sound, slot, Capacity(), rows, Settings());
    s.cluster = slot;
    clusters_[slot]->AddSource(s);
    while (firstFreeCluster_ < clusters_.size() && clusters_[firstFreeCluster_]) ++firstFreeCluster_;
}

// Leaves the members' cluster index alone; callers that keep a source must reset it themselves.
void ClusterInstance::DeleteCluster(uint32_t index) {
    if (index >= clusters_.size() || !clusters_[index]) return;
    clusters_[index].reset();
    firstFreeCluster_ = std::min(firstFreeCluster_, index);
}

int32_t ClusterInstance::AddSource(const mth::Vector3& position, int32_t value) {
    if (firstFreeSource_ >= Capacity()) return -1;
    const int32_t row = RowOf(value);
    if (row < 0) return -1;
    const uint32_t index = firstFreeSource_;
    ClusterElement& s = sources_[index];
    s.position = position;
    s.row = uint8_t(row);
    s.cluster = Capacity();
    // Before a start the source just waits with its unplaced index, and Start places it.
    if (playState == kPlaying) PlaceSource(s);
    // The scan reads the rows, so it has to follow the store of the new row, or it would stop at
    // the entry just taken.
    while (firstFreeSource_ < Capacity() && sources_[firstFreeSource_].row != ClusterElement::kFree)
        ++firstFreeSource_;
    dirty_ = true;
    return int32_t(index);
}

void ClusterInstance::MoveSource(int32_t index, const mth::Vector3& position, int32_t value) {
    if (index < 0 || uint32_t(index) >= Capacity() || sources_[index].row == ClusterElement::kFree) return;
    const int32_t row = RowOf(value);
    if (row < 0) return;
    ClusterElement& s = sources_[index];
    const ClusterData* sound = Sound();
    const float tolerance = sound ? sound->tolerance : 0.001f;
    // The index alone proves nothing, since its slot may be empty or hold another cluster; the
    // cluster must also know this very source.
    auto in = [&]() -> SourceCluster* {
        return s.cluster < Capacity() && clusters_[s.cluster] && clusters_[s.cluster]->Member(s.number) == &s
                   ? clusters_[s.cluster].get()
                   : nullptr;
    };
    // A smaller move is not stored, so small steps add up against the old position until they pass
    // the tolerance.
    if (Differs(position, s.position, tolerance)) {
        s.position = position;
        SourceCluster* c = in();
        // A source joins below the threshold and leaves above it, so one exactly at the threshold
        // stays. The -1 of a missing reference does not make it leave.
        if (c && ClusterDistance(c->Centre(), s.position) > MaxWeight()) {
            const uint32_t left = s.cluster;
            c->RemoveSource(s);
            // An emptied cluster goes before the source looks for another.
            if (c->MemberCount() == 0) DeleteCluster(left);
            s.cluster = Capacity();
            if (playState == kPlaying) PlaceSource(s);
        }
        // Looked up again, because PlaceSource may have put the source into another cluster.
        if (SourceCluster* now = in()) now->MarkMoved();
    }
    // Comes after the move, so the change of row reaches the cluster the source has ended up in.
    if (uint8_t(row) != s.row) {
        if (SourceCluster* c = in())
            c->ChangeRow(s, uint8_t(row));
        else
            s.row = uint8_t(row);
    }
    dirty_ = true;
}

void ClusterInstance::RemoveSource(int32_t index) {
    if (index < 0 || uint32_t(index) >= Capacity() || sources_[index].row == ClusterElement::kFree) return;
    ClusterElement& s = sources_[index];
    if (s.cluster < Capacity() && clusters_[s.cluster]) {
        SourceCluster& c = *clusters_[s.cluster];
        if (c.Member(s.number) == &s) c.RemoveSource(s);
        if (c.MemberCount() == 0) DeleteCluster(s.cluster);
    }
    // Its own sound goes with it.
    if (s.instance && system_) system_->ReleaseInstance(s.instance);
    s.instance = nullptr;
    s.ended = false;
    s.position = {};
    s.row = ClusterElement::kFree;
    s.cluster = Capacity();
    // The other sources keep their indices; the lowest free one is given out next.
    firstFreeSource_ = std::min(firstFreeSource_, uint32_t(index));
    dirty_ = true;
}

void ClusterInstance::Start(int32_t loop) {
    MarkPlaying(loop);
    for (ClusterElement& s : sources_)
        if (s.row != ClusterElement::kFree && s.cluster >= Capacity()) PlaceSource(s);
    dirty_ = true;
}

void ClusterInstance::Stop() {
    MarkStopped();
    // The clusters' instances are the sound: they go, the sources stay.
    for (uint32_t i = 0; i < clusters_.size(); ++i) DeleteCluster(i);
    for (ClusterElement& s : sources_) {
        // Marks the source unplaced, which is what Start looks for when the sound plays again.
        s.cluster = Capacity();
        s.ended = false;
    }
}

void ClusterInstance::Update(SoundSystem& system) {
    // updatedOnce_ is needed because updatedFrame_ starts at 0, which could also be a real frame
    // number.
    if (updatedOnce_ && updatedFrame_ == system.frameSerial) return;
    updatedOnce_ = true;
    updatedFrame_ = system.frameSerial;
    // dirty_ stays set while stopped, so the regrouping waits for the first update that plays.
    if (playState != kPlaying) return;
    // Sources and clusters come and go only through what marks the
    // instance: the counts for the log are taken only then.
    const bool changed = dirty_;
    if (dirty_) {
        const float g = MaxWeight();
        for (uint32_t j = 0; j < clusters_.size(); ++j)
            for (uint32_t k = j + 1; k < clusters_.size() && clusters_[j]; ++k) {
                if (!clusters_[k] || clusters_[k]->MemberCount() == 0) continue;
                if (ClusterDistance(clusters_[j]->Centre(), clusters_[k]->Centre()) >= g) continue;
                // The larger cluster takes in the smaller. With 5 and 3 members slot j stays; with
                // 3 and 3 slot k stays, j is gone and the inner loop ends.
                const bool intoJ = clusters_[j]->MemberCount() > clusters_[k]->MemberCount();
                const uint32_t keep = intoJ ? j : k, gone = intoJ ? k : j;
                clusters_[keep]->Absorb(*clusters_[gone]);
                DeleteCluster(gone);
            }
    }
    // Every frame: a row's gain per member is a per-frame addition and the
    // hold-off counts frames.
    for (uint32_t i = 0; i < clusters_.size(); ++i) {
        if (!clusters_[i]) continue;
        if (clusters_[i]->MemberCount() == 0)
            DeleteCluster(i);
        else
            clusters_[i]->Update();
    }
    dirty_ = false;
    // The flag was copied before it was cleared, so frames without a change skip both counts.
    if (!changed) return;
    const uint32_t n = ClusterCount(), sources = SourceCount();
    if (n != reportedClusters_ || sources != reportedSources_) {
        reportedClusters_ = n;
        reportedSources_ = sources;
        std::fprintf(stderr, "[Sound] %08X: %u sources in %u clusters\n", dataKey, sources, n);
    }
}

uint32_t ClusterInstance::ClusterCount() const {
    return uint32_t(std::count_if(clusters_.begin(), clusters_.end(), [](const auto& c) { return c != nullptr; }));
}

uint32_t ClusterInstance::SourceCount() const {
    return uint32_t(std::count_if(sources_.begin(), sources_.end(),
                                  [](const ClusterElement& s) { return s.row != ClusterElement::kFree; }));
}

}  // namespace snd
