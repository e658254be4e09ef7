/*
 * Plays the entries of a container as child instances and keeps the switch variables that can
 * choose among them. Start picks entries by play mode, StartChild creates an instance for each and
 * StartChildren then hands down place and gains and applies the start. The children belong to the
 * system's list, so nearly every use of a stored pointer first asks InList whether it still
 * exists. A dynamic switch container registers with its SwitchVariable, whose change of value
 * calls Restart to pick again. Update passes gains on each frame and brings the container to its
 * end.
 */
#include "sound/system/Containers.h"

#include <algorithm>
#include <cmath>

#include "sound/data/SoundLists.h"
#include "sound/system/System.h"

namespace snd {

namespace {

constexpr uint32_t kChildFlags = kContainerChild | kChild;
constexpr uint32_t kChildPlayFlags = 0x62;  // kept after the end, started by the container, own reasons
constexpr uint16_t kContainerKeepsPlaying = 0x80;
// Containers nest through their entries; stored data may loop.
constexpr uint32_t kDepthLimit = 16;

enum ContainerMode : uint32_t { kAll = 0, kWeighted = 1, kBySwitch = 2, kInTurn = 3 };

uint8_t DefaultValue(const Switch& s) { return s.values.empty() ? 0 : s.values[0]; }

// The type check comes before the cast; an entry out of range, empty or of another kind gives
// null, and StartChild then starts nothing.
SoundData* EntryData(const ContainerData& c, uint32_t i) {
    SND_SoundData* e = i < c.entries.size() ? c.entries[i] : nullptr;
    return e && SND_IsSoundData(e) ? dynamic_cast<SoundData*>(e) : nullptr;
}

SwitchTable* TableOf(const SoundSystem* s) { return s ? s->switchTable.get() : nullptr; }

}  // namespace

// ---- switch variables ----

void SwitchVariable::Init(const Switch& d) {
    def = &d;
    value = DefaultValue(d);
}

void SwitchVariable::SetValue(uint8_t v) {
    if (!def) return;
    // A value the switch does not list becomes its first one: with values 2 and 5, setting 7 gives
    // 2, and nothing restarts if it was 2 already.
    if (std::find(def->values.begin(), def->values.end(), v) == def->values.end()) v = DefaultValue(*def);
    if (v == value) return;
    // Stored before the restart, because the listeners read it back through the table when they
    // pick.
    value = v;
    RestartListeners();
}

void SwitchVariable::AddListener(ContainerInstance* i) {
    // Entered once, so one change of value restarts a container once.
    if (std::find(listeners.begin(), listeners.end(), i) == listeners.end()) listeners.push_back(i);
}

void SwitchVariable::RemoveListener(ContainerInstance* i) { std::erase(listeners, i); }

void SwitchVariable::RestartListeners() {
    // A restart may register again: walk a copy.
    for (ContainerInstance* c : std::vector<ContainerInstance*>(listeners)) c->Restart();
}

void SwitchTable::Reset(const SwitchSet* set) {
    // The entries point at definitions of the old set and must not outlive it. Their listeners go
    // with them, and a later unregister simply finds no entry.
    entries_.clear();
    set_ = set;
}

const Switch* SwitchTable::Definition(uint16_t id) const { return set_ ? set_->Find(id) : nullptr; }

bool SwitchTable::HasVariable(uint16_t id) const { return Definition(id) != nullptr; }

// A nonzero scope means one variable shared by all owners; with scope 0 each owner has its own.
// Definitions are matched by address, not by id.
SwitchTable::Entry* SwitchTable::FindEntry(const Switch& def, void* owner) {
    for (Entry& e : entries_)
        if (e.variable->def == &def && (def.scope != 0 || e.owner == owner)) return &e;
    return nullptr;
}

SwitchTable::Entry& SwitchTable::GetOrAddEntry(const Switch& def, void* owner) {
    if (Entry* e = FindEntry(def, owner)) return *e;
    Entry e;
    // The variable has its own allocation, so it stays where it is if a restart adds entries
    // during SetValue.
    e.variable = std::make_unique<SwitchVariable>();
    e.variable->Init(def);
    e.owner = def.scope != 0 ? nullptr : owner;
    entries_.push_back(std::move(e));
    return entries_.back();
}

// Reading does not create an entry; a variable not yet made reports the switch's default.
uint8_t SwitchTable::GetValue(void* owner, uint16_t id) const {
    const Switch* def = Definition(id);
    if (!def) return 0;
    for (const Entry& e : entries_)
        if (e.variable->def == def && (def->scope != 0 || e.owner == owner)) return e.variable->value;
    return DefaultValue(*def);
}

void SwitchTable::SetValue(void* owner, uint16_t id, uint8_t value) {
    if (const Switch* def = Definition(id)) GetOrAddEntry(*def, owner).variable->SetValue(value);
}

void SwitchTable::RegisterListener(ContainerInstance* i, uint16_t id, void* owner) {
    // Creates the variable if needed, so a container can wait for a value that has not been set
    // yet.
    if (const Switch* def = Definition(id)) GetOrAddEntry(*def, owner).variable->AddListener(i);
}

void SwitchTable::UnregisterListener(ContainerInstance* i, uint16_t id, void* owner) {
    if (const Switch* def = Definition(id))
        if (Entry* e = FindEntry(*def, owner)) e->variable->RemoveListener(i);
}

// ---- the container instance ----

ContainerInstance::~ContainerInstance() {
    // The variable holds a plain pointer to this container, which must be gone before the object
    // is.
    StopListening();
    DetachAllChildren();
}

ContainerData* ContainerInstance::Container() const { return dynamic_cast<ContainerData*>(data); }

// Counts the container levels below this one: 0 for plain sounds alone, 1 for a container of such
// sounds. Data that loops stops at the limit and gives 16.
uint32_t ContainerInstance::Depth(const ContainerData& c, uint32_t guard) {
    if (guard >= kDepthLimit) return 0;
    uint32_t depth = 0;
    for (uint32_t i = 0; i < c.entries.size(); ++i)
        if (const auto* inner = dynamic_cast<const ContainerData*>(EntryData(c, i)))
            depth = std::max(depth, Depth(*inner, guard + 1) + 1);
    return depth;
}

bool ContainerInstance::Bind(SoundSystem&, SoundData& d) {
    auto* c = dynamic_cast<ContainerData*>(&d);
    if (!c) return false;
    const bool one = c->playMode == kWeighted || c->playMode == kBySwitch;
    // The weighted and switch modes play one entry and get one slot. The in-turn mode has a slot
    // per entry but fills slot 0.
    children.assign(one ? 1 : c->entryCount, nullptr);
    // The nesting depth raises the priority, so an outer container lies above those inside it:
    // 0x3000 for a flat one, 0x3001 around it.
    priority = int16_t(0x3000 + Depth(*c));
    return true;
}

// Sees variables already made by a set value or a listener, not definitions still unused.
const SwitchTable::Entry* SwitchTable::FindMarkedVariable() const {
    for (const Entry& e : entries_)
        if (e.variable && e.variable->def && e.variable->def->second != 0) return &e;
    return nullptr;
}

void ContainerInstance::ChildEnded(SoundInstance* child, void* container) {
    auto* self = static_cast<ContainerInstance*>(container);
    for (SoundInstance*& c : self->children)
        if (c == child) {
            self->DetachChild(child);
            c = nullptr;
        }
}

// Creates and prepares the child but does not start it; StartChildren does that once place and
// gains are known.
SoundInstance* ContainerInstance::StartChild(uint32_t entry) {
    const ContainerData* c = Container();
    SoundData* d = c ? EntryData(*c, entry) : nullptr;
    if (!d || !owner) return nullptr;
    SoundInstance* child = owner->CreatePlayingInstance(*d, kChildPlayFlags, ChildEnded, this);
    if (!child) return nullptr;
    // The parent starts and feeds it; the system's passes update it.
    child->flags |= kChildFlags;
    child->Attach(source, orient, channel);
    // A child made while the container is suspended has to be held for the same reasons.
    child->suspendReasons = suspendReasons;
    child->flags &= ~kContainerChild;
    return child;
}

void ContainerInstance::DetachChild(SoundInstance* c) {
    if (!c) return;
    // The slot is emptied before the list is asked, so no stale pointer stays behind, and an end
    // callback during Stop matches no slot.
    for (SoundInstance*& e : children)
        if (e == c) e = nullptr;
    if (!owner || !owner->InList(c)) return;
    c->Stop();
    c->flags = (c->flags & ~kChildFlags) | kReleaseWhenFinished;
    // The child may outlive the container while it finishes, so it must not call back into it.
    c->endCallback = nullptr;
    c->endCallbackData = nullptr;
}

void ContainerInstance::DetachAllChildren() {
    // DetachChild empties slots as it goes, hence the copy.
    for (SoundInstance* c : std::vector<SoundInstance*>(children)) {
        if (!c) continue;
        DetachChild(c);
        if (owner && owner->InList(c) && c->request != kReleaseRequest) c->Release();
    }
    std::fill(children.begin(), children.end(), nullptr);
}

void ContainerInstance::SwitchPick() {
    ContainerData* c = Container();
    SwitchTable* t = TableOf(owner);
    if (!c || children.empty()) return;
    const uint8_t value = t ? t->GetValue(source, c->switchId) : 0;
    if (const int32_t e = c->EntryForValue(value); e >= 0) children[0] = StartChild(uint32_t(e));
    // Registers even when no entry fits the value, so a later change can still start one.
    if (c->isDynamic && t) {
        // Registered under one owner at a time, so that it is found again.
        StopListening();
        t->RegisterListener(this, c->switchId, source);
        listening_ = true;
        // Kept apart from `source`, which Attach may change before the listener is removed.
        listenOwner_ = source;
    }
}

void ContainerInstance::Restart() {
    for (SoundInstance* c : std::vector<SoundInstance*>(children))
        if (c) {
            c->Stop();
            DetachChild(c);
        }
    SwitchPick();
    StartChildren();
}

void ContainerInstance::Start(int32_t loop) {
    ContainerData* c = Container();
    if (!c || !owner) return;
    switch (c->playMode) {
        case kWeighted:
            if (const int32_t pick = c->ChooseNext(); pick >= 0 && !children.empty())
                children[0] = StartChild(uint32_t(pick));
            break;
        case kBySwitch: SwitchPick(); break;
        case kInTurn:
            if (c->entryCount > 0 && !children.empty()) {
                // Steps on before playing and wraps round: with 3 entries, turn 2 is followed by
                // 0.
                turn = (turn + 1) % c->entryCount;
                children[0] = StartChild(turn);
            }
            break;
        default:
            for (uint32_t i = 0; i < children.size(); ++i) {
                if (SoundInstance* old = children[i]) {
                    DetachChild(old);
                    if (owner->InList(old) && old->request != kReleaseRequest) old->Release();
                }
                children[i] = StartChild(i);
            }
            break;
    }
    MarkPlaying(loop);
    StartChildren();
}

void ContainerInstance::PassGains(SoundInstance& c) const {
    // Adds to the child's gain, so a second call on the same value would count the container
    // twice.
    c.frameGain += frameGain;
    // A cut-off of the child gives way to a lower one of the container
    // (none, 0, clears it).
    if (c.frameGainExtra != 0 && uint32_t(frameGainExtra) < uint32_t(c.frameGainExtra)) c.frameGainExtra = frameGainExtra;
}

void ContainerInstance::StartChildren() {
    // Replaces what MarkPlaying was given: the container counts as looping if one of its children
    // does.
    looping = 0;
    for (SoundInstance* c : children) {
        if (!c || !owner->InList(c)) continue;
        c->Attach(source, orient, channel);
        c->position = position;
        c->fixedPosition = fixedPosition;
        c->prevPosition = prevPosition;
        c->velocity = velocity;
        PassGains(*c);
        // Gains need the place and the container's share set above, and must be ready before the
        // start request is applied.
        c->ComputeGains(*owner);
        c->ApplyRequest();
        looping |= c->looping;
    }
}

void ContainerInstance::Stop() {
    // Cleared before the state check, so a delayed start is dropped even when nothing plays yet.
    startTime = 0.0;
    if (playState == kStopped || playState == kStopping) return;
    // The children are asked to stop and may take time; Update marks the container stopped once
    // none is busy.
    playState = kStopping;
    StopListening();
    for (SoundInstance* c : children)
        if (c && owner && owner->InList(c)) c->RequestState(kStopRequest);
}

bool ContainerInstance::Busy(const SoundInstance& c) const {
    // A child that is suspended, about to start or waiting for its start time is silent but not
    // finished, so it still counts.
    return owner && owner->InList(&c) &&
           (c.suspendReasons || c.request == kStartRequest || std::fabs(c.startTime) > 1e-7 || c.QueryActivity() != 0);
}

void ContainerInstance::StopListening() {
    if (!listening_) return;
    listening_ = false;
    // Uses the owner of the registration, not the current source, or a per-owner variable would
    // not be found.
    if (SwitchTable* t = TableOf(owner); t && Container())
        t->UnregisterListener(this, Container()->switchId, listenOwner_);
}

void ContainerInstance::Update(SoundSystem& system) {
    SoundInstance::Update(system);
    if (playState == kStopped) return;
    bool busy = false;
    for (SoundInstance* c : children)
        if (c && system.InList(c)) {
            PassGains(*c);
            busy = busy || Busy(*c);
        }
    if (playState == kStopping) {
        if (!busy) MarkStopped();
        return;
    }
    const ContainerData* d = Container();
    SoundInstance* first = children.empty() ? nullptr : children[0];
    // Slot 0 alone decides: once its child is idle, Stop asks the others to end too, unless the
    // data keeps the container playing.
    if (first && d && !(d->dataFlags & kContainerKeepsPlaying) && !Busy(*first)) Stop();
}

// The first child with a nonzero state answers for the container, in slot order. Suspended is
// tested first, so a child that is both held and about to start reports suspended.
uint32_t ContainerInstance::Activity(bool playing) const {
    for (SoundInstance* c : children) {
        if (!c || !owner || !owner->InList(c)) continue;
        uint32_t a;
        if (c->suspendReasons)
            a = kActivitySuspended;
        else if (c->request == kStartRequest || std::fabs(c->startTime) > 1e-7)
            a = kActivityPlaying;
        else
            a = playing ? c->QueryPlaying() : c->QueryActivity();
        if (a) return a;
    }
    return 0;
}

void ContainerInstance::SeekSeconds(float s) {
    for (SoundInstance* c : children)
        if (c && owner->InList(c)) c->SeekSeconds(s);
}

// The first child still in the list speaks for the container; GetDuration and GetFormat choose the
// same way.
int64_t ContainerInstance::GetPositionSamples(bool raw) {
    for (SoundInstance* c : children)
        if (c && owner->InList(c)) return c->GetPositionSamples(raw);
    return 0;
}

float ContainerInstance::GetDuration() {
    for (SoundInstance* c : children)
        if (c && owner->InList(c)) return c->GetDuration();
    return 0.0f;
}

const SoundFile* ContainerInstance::GetFormat() const {
    for (SoundInstance* c : children)
        if (c && owner && owner->InList(c)) return c->GetFormat();
    return nullptr;
}

void ContainerInstance::Attach(void* sourceObject, void* orientObject, int32_t attachChannel) {
    SoundInstance::Attach(sourceObject, orientObject, attachChannel);
    for (SoundInstance* c : children)
        if (c && owner && owner->InList(c)) c->Attach(sourceObject, orientObject, attachChannel);
}

void ContainerInstance::SetParam(uint32_t index, float value) {
    SoundInstance::SetParam(index, value);
    for (SoundInstance* c : children)
        if (c && owner->InList(c)) c->SetParam(index, value);
}

void ContainerInstance::PauseOutput(uint32_t reasons) {
    // Each child gets the same reasons, so that ResumeOutput can lift exactly these and leave
    // others in force.
    for (SoundInstance* c : children)
        if (c && owner->InList(c)) c->Suspend(reasons);
}

void ContainerInstance::ResumeOutput(uint32_t reasons) {
    for (SoundInstance* c : children)
        if (c && owner->InList(c)) c->Resume(reasons);
}

void ContainerInstance::Release() {
    // First of all, so that a switch change cannot restart a container that is being released.
    StopListening();
    SoundInstance::Release();
    DetachAllChildren();
}

}  // namespace snd
