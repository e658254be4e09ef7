/*
 * Trades many single sounds for one shared sound per row as a cluster fills up, and goes back as
 * it empties. Adding, removing and moving members mostly changes counts, levels and flags; Update
 * then refreshes the centre and, once the hold-off has run out, lets ArrangeInstances start and
 * stop instances to match. Instances started here report their end to the cluster through a
 * callback, which has to be cleared or redirected when an instance or its member leaves. Init must
 * come first, since the tables are empty until then.
 */
#include "sound/data/SourceCluster.h"

#include <cmath>

#include "sound/data/SoundLists.h"
#include "sound/system/System.h"

namespace snd {

void SourceCluster::Init(SoundSystem* system, const ClusterData* sound, uint32_t number, uint32_t capacity,
                         uint32_t rowCount, const ClusterSettings& settings) {
    // Must run before the fields change: Destroy hands the old instances back through system_,
    // which still has to be the system that made them.
    ReleaseAll();
    system_ = system;
    sound_ = sound;
    settings_ = settings;
    number_ = number;
    members_.assign(capacity, nullptr);
    memberCount_ = 0;
    rowMembers_.assign(rowCount, 0);
    rowLevel_.assign(rowCount, 0);
    rowInstance_.assign(rowCount, nullptr);
    centre_ = {};
    flags_ = 0;
    holdOff_ = uint32_t(std::max(0, settings.minimumLifetime));
}

// Clears the callback before the release, so that an end reported during it cannot reach
// OnInstanceEnd, and nulls the caller's own pointer.
void SourceCluster::Destroy(SoundInstance*& instance) {
    if (!instance) return;
    instance->endCallback = nullptr;
    instance->endCallbackData = nullptr;
    if (system_) system_->ReleaseInstance(instance);
    instance = nullptr;
}

void SourceCluster::ReleaseAll() {
    for (SoundInstance*& i : rowInstance_) Destroy(i);
    for (ClusterElement* e : members_)
        if (e) Destroy(e->instance);
    members_.clear();
    rowMembers_.clear();
    rowLevel_.clear();
    rowInstance_.clear();
    memberCount_ = 0;
}

uint32_t SourceCluster::Levels(uint32_t row) const {
    if (!sound_ || row >= rowMembers_.size() || row >= sound_->rows.size()) return 0;
    return uint32_t(sound_->rows[row].levels.size());
}

uint32_t SourceCluster::Up(uint32_t row, uint32_t level) const {
    return level < Levels(row) ? sound_->rows[row].levels[level].up : 0;
}

uint32_t SourceCluster::Down(uint32_t row, uint32_t level) const {
    return level < Levels(row) ? sound_->rows[row].levels[level].down : 0;
}

SND_SoundData* SourceCluster::LevelSound(uint32_t row, uint32_t level) const {
    return level < Levels(row) ? sound_->rows[row].levels[level].sound : nullptr;
}

void SourceCluster::EndNotification(SoundInstance* instance, void* cluster) {
    static_cast<SourceCluster*>(cluster)->OnInstanceEnd(instance);
}

SoundInstance* SourceCluster::Start(SND_SoundData* sound, const mth::Vector3& at) {
    auto* data = sound && SND_IsSoundData(sound) ? dynamic_cast<SoundData*>(sound) : nullptr;
    if (!data || !system_) return nullptr;
    SoundInstance* i = system_->CreatePlayingInstance(*data, kPlayFlags, &EndNotification, this);
    if (i) i->fixedPosition = i->position = at;
    return i;
}

void SourceCluster::AddSource(ClusterElement& e) {
    if (e.number >= members_.size() || members_[e.number] == &e) return;
    if (memberCount_ == 0)
        centre_ = e.position;
    else if (flags_ & kCentreStale)
        UpdateCentre();
    members_[e.number] = &e;
    e.cluster = number_;
    ++memberCount_;
    // A member absorbed from another cluster can bring a running instance whose callback still
    // points there.
    if (e.instance) {
        e.instance->endCallback = &EndNotification;
        e.instance->endCallbackData = this;
    }
    AddToRow(e.row);
    // The centre moves with the new member at the next update.
    flags_ |= kChanged | kCentreStale;
}

void SourceCluster::RemoveSource(ClusterElement& e) {
    if (e.number < members_.size() && members_[e.number] == &e) members_[e.number] = nullptr;
    if (memberCount_ > 0) --memberCount_;
    // The instance stays with the element and is not released; just its tie to this cluster is
    // cut.
    if (e.instance) {
        e.instance->endCallback = nullptr;
        e.instance->endCallbackData = nullptr;
    }
    RemoveFromRow(e.row);
    flags_ |= kCentreStale;
    UpdateCentre();
}

void SourceCluster::ChangeRow(ClusterElement& e, uint8_t row) {
    if (row == e.row) return;
    RemoveFromRow(e.row);
    e.row = row;
    AddToRow(row);
}

void SourceCluster::Absorb(SourceCluster& other) {
    if (&other == this) return;
    for (ClusterElement*& e : other.members_) {
        if (!e) continue;
        ClusterElement* moved = e;
        e = nullptr;
        if (other.memberCount_ > 0) --other.memberCount_;
        AddSource(*moved);
    }
    // A merge restarts the wait, so the joined cluster keeps its present instances for the minimum
    // lifetime before it rearranges them.
    holdOff_ = uint32_t(std::max(0, settings_.minimumLifetime));
    flags_ |= kCentreStale;
    UpdateCentre();
}

// Climbs at most one level per new member. If level 1 has up 4 and down 3, the fourth member
// raises the row, three keep it there and two drop it; the gap stops a row from flickering at the
// border. An up count of 0 bars the climb to that level.
void SourceCluster::AddToRow(uint32_t r) {
    if (r >= rowMembers_.size()) return;
    ++rowMembers_[r];
    const uint32_t k = rowLevel_[r];
    if (k + 1 < Levels(r) && Up(r, k + 1) != 0 && rowMembers_[r] >= Up(r, k + 1)) {
        rowLevel_[r] = k + 1;
        flags_ |= kChanged;
    } else if (k == 0) {
        flags_ |= kChanged;  // the new member plays on its own
    }
}

void SourceCluster::RemoveFromRow(uint32_t r) {
    if (r >= rowMembers_.size()) return;
    if (rowMembers_[r] > 0) --rowMembers_[r];
    const uint32_t k = rowLevel_[r];
    if (k > 0) {
        if (rowMembers_[r] < Down(r, k)) {
            rowLevel_[r] = k - 1;
            flags_ |= kChanged;
        }
    } else {
        flags_ |= kChanged;
    }
}

void SourceCluster::UpdateCentre() {
    if (!(flags_ & kCentreStale)) return;
    // One member (or none counted): the first one found; else the mean.
    mth::Vector3 sum{};
    uint32_t n = 0;
    for (ClusterElement* e : members_) {
        if (!e) continue;
        sum += e->position;
        ++n;
        if (memberCount_ < 2) break;
    }
    centre_ = n ? sum * (1.0f / float(n)) : mth::Vector3{};
    for (SoundInstance* i : rowInstance_)
        if (i) i->fixedPosition = i->position = centre_;
    // Members' own instances follow here too, which is why marking the centre stale is enough
    // after a move.
    for (ClusterElement* e : members_)
        if (e && e->instance) e->instance->fixedPosition = e->instance->position = e->position;
    flags_ &= ~kCentreStale;
}

void SourceCluster::Update() {
    UpdateCentre();
    // With a minimum lifetime of 3, three updates count down and the fourth arranges. kChanged
    // stays set meanwhile, so changes made during the wait are not lost.
    if (holdOff_ != 0)
        --holdOff_;
    else
        ArrangeInstances();
    flags_ &= ~kUpdated;
}

void SourceCluster::ArrangeInstances() {
    if (flags_ & kChanged) {
        for (ClusterElement* e : members_) {
            if (!e) continue;
            const uint32_t r = e->row;
            if (RowLevel(r) != 0) {
                Destroy(e->instance);
                continue;
            }
            SND_SoundData* sound = LevelSound(r, 0);
            // A different sound means that the member's row has changed, so the old instance goes
            // and the next line starts the right one in the same pass.
            if (e->instance && static_cast<SND_SoundData*>(e->instance->data) != sound) Destroy(e->instance);
            if (!e->instance && sound && !e->ended) e->instance = Start(sound, e->position);
        }
        for (uint32_t r = 0; r < rowInstance_.size(); ++r) {
            SoundInstance*& i = rowInstance_[r];
            if (rowLevel_[r] == 0) {
                Destroy(i);
                continue;
            }
            SND_SoundData* sound = LevelSound(r, rowLevel_[r]);
            if (i && static_cast<SND_SoundData*>(i->data) != sound) Destroy(i);
            if (!i && sound) i = Start(sound, centre_);
        }
    }
    // Gains are in hundredths of a decibel: 1.25 becomes 125, so six members in the cluster
    // against an up count of 4 add 250, and fewer members than the up count subtract. This runs
    // whether or not kChanged is set.
    const int32_t g = int32_t(settings_.gainPerElement * 100.0f);
    for (uint32_t r = 0; r < rowInstance_.size(); ++r)
        if (SoundInstance* i = rowInstance_[r]) i->frameGain += g * (int32_t(memberCount_) - int32_t(Up(r, rowLevel_[r])));
    flags_ &= ~kChanged;
}

// Drops the pointer without releasing the instance. A row's sound can start again at the next
// change, while a member's is held back by its ended mark.
void SourceCluster::OnInstanceEnd(SoundInstance* instance) {
    for (SoundInstance*& i : rowInstance_)
        if (i == instance) {
            i = nullptr;
            return;
        }
    // The member stays in the table: dropped from it, it would still be
    // counted and its removal could no longer lower the counts.
    for (ClusterElement* e : members_)
        if (e && e->instance == instance) {
            e->instance = nullptr;
            e->ended = true;
            return;
        }
}

}  // namespace snd
