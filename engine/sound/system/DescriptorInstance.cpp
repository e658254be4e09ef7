/*
 * Plays one sound descriptor by turning its entries into child instances and driving them. Start
 * asks the descriptor's limitation for admission, picks entries by play mode and starts them;
 * ComputeGains then hands level, pan, sends and placement down to the children, and Update applies
 * their requests, drops finished ones and marks the instance stopped when none is left. The play
 * count, the next entry and the random weights live in the descriptor, so instances of one
 * descriptor influence each other. A non-zero admitTime marks an instance that holds an admitted
 * play, and it has to be given back before the instance is admitted again. Modes 2, 3, 5, 6, 8 and
 * 9 have start and stop routines of their own, which Start and Stop call.
 */
#include "sound/system/DescriptorInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Random.h"
#include "core/Sys.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/Categories.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"

namespace snd {

namespace {

constexpr uint32_t kChildFlags = kContainerChild | kChild;
// Indexed by send slot. These four bits are inside the mask with which CopyParamsToChild copies
// flags, so the children see the same absolute sends as this instance.
constexpr uint32_t kAbsoluteSend[4] = {0x40000, 0x20000, 0x10000, 0x8000};

}  // namespace

// Seconds at the file's own rate, without pitch: 96000 frames at 48000 per second give 2. A blank
// entry has its stored duration, and an index out of range or a file without a rate gives 0.
float DescriptorInstance::EntryLength(uint32_t i) const {
    const SoundDescriptor* d = Descriptor();
    if (!d || i >= d->fileCount) return 0.0f;
    const SoundData* f = d->File(i);
    if (!f) return i < d->fileDescs.size() ? d->fileDescs[i].blankDuration : 0.0f;
    const SoundFile* file = f->GetSoundFile();
    return file && file->samplesPerSec ? float(file->FrameCount()) / float(file->samplesPerSec) : 0.0f;
}

// Picks an index in [start, end) with a chance in proportion to its weight. For weights 1 and 3
// and a random value of 0.5, t is 2: it is not below 1, but it is below 1 + 3, so index 1 is
// picked. A weight of 0 adds nothing to the running sum and is passed over.
int32_t SND_PickWeightedRandom(const float* values, uint32_t start, uint32_t end) {
    if (!values || start >= end) return -1;
    float sum = 0.0f;
    for (uint32_t i = start; i < end; ++i) sum += values[i];
    // A sum this small means that no entry is left to draw. Start relies on the -1 to refill the
    // weights in mode 1.
    if (std::fabs(sum) <= 0.1f) return -1;
    const float t = MTH_NextRandTableValue() * sum;
    float c = values[start];
    for (uint32_t i = start; i < end; ++i) {
        if (t < c) return int32_t(i);
        if (i + 1 < end) c += values[i + 1];
    }
    return -1;
}

DescriptorInstance::~DescriptorInstance() { Cleanup(); }

// The data of a bound instance does not change: its descriptor is looked
// up once.
SoundDescriptor* DescriptorInstance::Descriptor() const {
    if (descriptorOf_ != data) {
        descriptorOf_ = data;
        descriptor_ = dynamic_cast<SoundDescriptor*>(data);
    }
    return descriptor_;
}

// Child pointers are checked against the system's list before they are used, so a child that has
// already left the list is treated like an empty slot.
bool DescriptorInstance::Live(const SoundInstance* c) const { return c && owner && owner->InList(c); }

void DescriptorInstance::Cleanup() {
    DetachAllChildren();
    ClearSequence();
    weights.clear();
    modifiers.Clear();
    // The function's data was a runtime.
    SetSourceOffsetFunction(nullptr, nullptr);
    remaining.clear();
}

// Fails for data that is no descriptor, for one without entries and for one whose entries are all
// blank, since rate and channel count come from the first entry that has a sound file.
bool DescriptorInstance::Bind(SoundSystem&, SoundData& d) {
    auto* desc = dynamic_cast<SoundDescriptor*>(&d);
    if (!desc || desc->fileCount == 0) return false;
    if (!(desc->dataFlags & kDataFinalized)) desc->Finalize();
    priority = int16_t(std::clamp<int32_t>(desc->priority, 0, 255));
    pendingPriority = -1;
    const SoundFile* file = nullptr;
    for (uint32_t i = 0; i < desc->fileCount && !file; ++i)
        if (const SoundData* f = desc->File(i)) file = f->GetSoundFile();
    if (!file) return false;
    sampleRate = file->samplesPerSec;
    channelCount = uint16_t(file->channels);
    finalFrequency = file->samplesPerSec;
    // The first random pick is made once per descriptor: the bit is cleared in the shared data, so
    // a second instance does not draw again and replace the entry that is already due.
    if (desc->modeFlags & kModeFirstUse) {
        desc->modeFlags &= ~kModeFirstUse;
        if (desc->playMode == 1 && !desc->weights.empty())
            if (const int32_t pick = SND_PickWeightedRandom(desc->weights.data(), 0, desc->fileCount); pick >= 0)
                desc->nextEntry = uint32_t(pick);
    }
    // The instance gets its own copy of the weights. Mode 1 in Start works on the descriptor's
    // list instead, so its picks carry over from one instance to the next.
    weights = desc->weights;
    if (desc->modeFlags & 0x200) flags |= 0x40000000u;
    modifiers.Bind(*desc, *this);
    return true;
}

void DescriptorInstance::NotifyModifiers(uint32_t event) {
    modifiers.Notify(event, *this, owner ? owner->frameSerial : 0);
}

float DescriptorInstance::EntryDelay(uint32_t i) const {
    const SoundDescriptor* d = Descriptor();
    if (!d || i >= d->fileDescs.size()) return 0.0f;
    const FileDesc& f = d->fileDescs[i];
    // The random value is spread around the stored delay. With a delay of 1.0 and a delta of 0.5,
    // a value of 0 gives 0.5 and a value of 0.5 gives 1.0. A new value is drawn for each start,
    // and a negative result counts as no delay.
    const float delay = f.delay + (2.0f * MTH_NextRandTableValue() - 1.0f) * f.deltaDelay;
    return delay < 0.0f ? 0.0f : delay;
}

// The end callback handed over in StartEntry. It empties slots but does not erase them: in mode 4
// the slot number is the entry number, and in mode 9 it tells the outgoing entry from the incoming
// one.
void DescriptorInstance::EntryEnded(SoundInstance* c, void* container) {
    auto* self = static_cast<DescriptorInstance*>(container);
    if (self->child == c) self->child = nullptr;
    for (SoundInstance*& e : self->children)
        if (e == c) e = nullptr;
}

SoundInstance* DescriptorInstance::StartEntry(uint32_t index, bool, bool withStreamClient) {
    SoundDescriptor* d = Descriptor();
    if (!d || !owner || index >= d->fileCount) return nullptr;
    const float delay = EntryDelay(index);
    SoundData* entry = d->File(index);
    const FileDesc& fd = d->fileDescs[index];
    // A blank entry still needs a child that fills its time, so silence of the stored duration is
    // played in its place.
    if (!entry) {
        entry = owner->defaultSilence;
        if (auto* s = dynamic_cast<SilenceData*>(entry)) s->duration = fd.blankDuration;
    }
    if (!entry) return nullptr;
    uint32_t play = 0x62 | (flags & 0x40000000u);
    if (fd.flags & 0x1) play |= 0x8;
    if (fd.flags & 0x2) play |= 0x1;
    SoundInstance* c = owner->CreatePlayingInstance(*entry, play, EntryEnded, this, withStreamClient);
    if (!c) return nullptr;
    // The child takes over placement and suspend reasons at once, so one started while this
    // instance is suspended is suspended too. Its delay goes into startTime, which Update of this
    // instance watches. It gets no gains here: those come with StartChildren.
    c->flags |= kChildFlags;
    c->Attach(source, orient, channel);
    c->suspendReasons = suspendReasons;
    c->SetStartDelay(delay);
    return c;
}

// Lets a child run out on its own. The slots are emptied first, even for a child that is no longer
// listed. After the stop it is no child any more, releases itself when finished, and has no
// callback left that could reach this instance after its end.
void DescriptorInstance::DetachChild(SoundInstance* c) {
    if (!c) return;
    if (c == child) child = nullptr;
    for (SoundInstance*& e : children)
        if (e == c) e = nullptr;
    if (!Live(c)) return;
    c->Stop();
    c->flags = (c->flags & ~kChildFlags) | kReleaseWhenFinished;
    c->endCallback = nullptr;
    c->endCallbackData = nullptr;
}

void DescriptorInstance::DetachAllChildren() {
    DetachChild(child);
    // Walks a copy, because DetachChild writes to the children list itself.
    for (SoundInstance* c : std::vector<SoundInstance*>(children)) DetachChild(c);
    children.clear();
}

void DescriptorInstance::CopyParamsToChild(SoundInstance& c) {
    const SoundDescriptor* d = Descriptor();
    c.finalGain = finalGain;
    c.frameGain = frameGain;
    // The entry's volume is in decibels and gains are in hundredths of one, so -6 adds -600. It is
    // looked up through currentEntry, which is why the loops over the children set that field
    // before they call here (mode 9 keeps its own).
    if (d && currentEntry >= 0 && uint32_t(currentEntry) < d->fileDescs.size())
        c.frameGain += SND_Nearest(d->fileDescs[currentEntry].volume * 100.0f);
    c.frameGainExtra = frameGainExtra;
    c.framePitch = framePitch;
    // Its channels' own gains and pans (areas, modifiers) go with it.
    c.channels = channels;
    c.panXTarget = panXTarget;
    c.panXBlend = panXBlend;
    c.panYTarget = panYTarget;
    c.panYBlend = panYBlend;
    std::copy(outputOffset, outputOffset + 5, c.outputOffset);
    std::copy(sendOffset, sendOffset + 4, c.sendOffset);
    // Bit 0x1000 marks a priority that ComputeGains has scaled. It is no part of the value and is
    // taken off before the clamp, which would otherwise turn every marked priority into 255.
    c.priority = int16_t(std::clamp<int32_t>(priority & ~0x1000, 0, 255));
    c.volume = volume;
    c.pitch = pitch;
    c.panX = panX;
    c.panY = panY;
    std::copy(outputBase, outputBase + 5, c.outputBase);
    std::copy(sendBase, sendBase + 4, c.sendBase);
    c.groupId = groupId;
    c.position = position;
    c.velocity = velocity;
    // The two masks are complements: the child keeps the bits of the first and takes those of the
    // second from this instance. A new flag that children should inherit has to move from one mask
    // to the other.
    c.flags = (c.flags & 0xF76040FEu) | (flags & 0x089FBF01u) | kPauseGainsAdded;
    // Brings the voice's emulation in line with the limit flags, so a child started while this
    // instance is already limited begins emulated as well.
    if (auto* v = dynamic_cast<VoiceInstance*>(&c)) {
        const bool limited = (limitFlags & kLimitFlags) != 0;
        if (limited && v->emulated == 0) v->SetEmulated(1);
        if (!limited && v->emulated != 0) v->SetEmulated(0);
        if (d) {
            v->streamParam = d->streamParam;
            v->streamMode = d->streamMode;
        }
    }
}

// With start set, each child also gets its pending request applied, but after its gains are
// computed, so it does not begin with old levels. The instance then counts as looping when one of
// its list children loops.
void DescriptorInstance::PassGainsToChildren(bool start) {
    if (child && Live(child)) {
        CopyParamsToChild(*child);
        child->ComputeGains(*owner);
        if (start) child->ApplyRequest();
    } else if (!children.empty()) {
        const bool crossFade = Descriptor() && Descriptor()->playMode == 9;
        if (start) looping = 0;
        for (uint32_t i = 0; i < children.size(); ++i) {
            SoundInstance* c = children[i];
            if (!Live(c)) continue;
            if (!crossFade) currentEntry = int32_t(i);
            CopyParamsToChild(*c);
            if (crossFade) c->frameGain += CrossFadeGain(i);
            c->ComputeGains(*owner);
            if (!start) continue;
            c->ApplyRequest();
            looping |= c->looping;
        }
    }
}

void DescriptorInstance::StartChildren() { PassGainsToChildren(true); }

// A sound started before it is placed (an animation event's) has measured
// its sends where it was made, and its voices play on until the next
// update: the new place reaches them now.
void DescriptorInstance::Attach(void* sourceObject, void* orientObject, int32_t attachChannel) {
    SoundInstance::Attach(sourceObject, orientObject, attachChannel);
    if (Live(child)) child->Attach(sourceObject, orientObject, attachChannel);
    for (SoundInstance* c : children)
        if (Live(c)) c->Attach(sourceObject, orientObject, attachChannel);
    // An instance that is not playing needs no more than the new objects. A playing one repeats
    // the parts of the gain pass that depend on the place and hands the result down, without
    // applying any requests.
    if (!owner || playState != kPlaying) return;
    // The jump to the new place is no velocity, and a first placement
    // stays the frame's.
    const mth::Vector3 v = velocity;
    const uint32_t placed = flags & kPlacementInitialised;
    UpdatePlacement(*owner);
    velocity = v;
    flags = (flags & ~kPlacementInitialised) | placed;
    modifiers.Replay(*this);
    if (groupGainsAdded)
        if (GroupMixer* mixer = owner->GetMixer())
            if (const GroupDef* g = mixer->GetGroup(uint32_t(groupId))) {
                // The group's share is taken out before the new one is added, otherwise it would
                // count twice. With an offset of -300 that holds a share of -200, a new share of
                // -500 gives -300 + 200 - 500 = -600.
                for (uint32_t k = 0; k < 4; ++k) {
                    sendOffset[k] -= groupSends_[k];
                    groupSends_[k] = SendGain(k, g->sends[k].get());
                    sendOffset[k] += groupSends_[k];
                }
            }
    ComputeSpeakerGains(*owner);
    PassGainsToChildren(false);
}

void DescriptorInstance::Start(int32_t loop) {
    SoundDescriptor* d = Descriptor();
    if (!d || d->fileCount == 0 || !owner) return;
    // The previous play runs out on its own.
    std::vector<SoundInstance*> previous = children;
    // A child left from the last play is detached and the old play given back before AdmitStart.
    // With playingMax 1 and rule 1, the instance would otherwise be refused because of its own
    // earlier play.
    previous.push_back(child);
    for (SoundInstance* c : previous)
        if (c) {
            OnStopped();
            DetachChild(c);
        }
    child = nullptr;
    if (!AdmitStart()) return;
    // The random part is drawn per start. For a range of -300 to 0 and a random value of 0.25 it
    // is 301 * 0.25 - 300 = -224.75, rounded to -225, and it is added to the descriptor's volume.
    volume = d->volume +
             SND_Nearest(MTH_NextRandTableValue() * float(d->volRandomMax + 1 - d->volRandomMin) +
                         float(d->volRandomMin));
    // For a slot with a record the base goes to 0, because its level arrives through sendOffset in
    // AddGroupGains. Slots without a record keep their base and flag.
    for (uint32_t k = 0; k < 4; ++k) {
        if (!d->slots[k]) continue;
        sendBase[k] = 0;
        if (d->slots[k]->flags & kSendAbsolute)
            flags |= kAbsoluteSend[k];
        else
            flags &= ~kAbsoluteSend[k];
    }
    looping = loop;
    const uint32_t count = d->fileCount;
    switch (d->playMode) {
        case 0:
        case 7: {
            // In mode 0 the index moves on in the descriptor, so three entries play 0, 1, 2, 0
            // over successive starts, whichever instance is started. Mode 7 plays entry 0 each
            // time and leaves the index alone. The remainder keeps a stored index within the list.
            const uint32_t next = d->playMode == 7 ? 0 : d->nextEntry % count;
            currentEntry = int32_t(next);
            child = StartEntry(next, false);
            if (!child) return;
            looping = child->looping;
            if (d->playMode == 0) d->nextEntry = (next + 1) % count;
            break;
        }
        case 1: {
            // The entry that plays now was chosen by the previous start (or in Bind); the rest of
            // this case chooses the one for the next start.
            const uint32_t next = d->nextEntry % count;
            currentEntry = int32_t(next);
            child = StartEntry(next, false);
            if (!child) return;
            looping = child->looping;
            auto& w = d->weights;
            if (w.size() < count) break;
            const bool zeroPlayed = (d->modeFlags & (kModeNoImmediateRepeat | kModeEachOnce)) != 0;
            if (zeroPlayed) w[next] = 0.0f;
            int32_t pick = SND_PickWeightedRandom(w.data(), 0, count);
            // Nothing is left to draw, so the weights are refilled from the entries' chances. With
            // kModeEachOnce and chances 50 and 50, playing 0 leaves 0 and 50 and picks 1; playing
            // 1 leaves 0 and 0, the refill makes it 50 and 0, and 0 is picked. Zeroing the current
            // entry again prevents a repeat across the refill. If the second pick fails too, as
            // with a single entry, nextEntry stays and the entry repeats.
            if (pick < 0) {
                for (uint32_t i = 0; i < count; ++i) w[i] = d->fileDescs[i].chance;
                if (zeroPlayed) w[next] = 0.0f;
                pick = SND_PickWeightedRandom(w.data(), 0, count);
            }
            // Here the entry sits out one pick and then gets its chance back. With kModeEachOnce
            // alone its weight stays 0 until the refill.
            if (d->modeFlags & kModeNoImmediateRepeat) w[next] = d->fileDescs[next].chance;
            if (pick >= 0) d->nextEntry = uint32_t(pick);
            break;
        }
        case 5:
        case 6:
            if (int32_t(d->loopCount) == -1) looping = 1;
            if (d->playMode == 5)
                SequenceStart();
            else
                RandomLoopStart();
            break;
        case 2:
        case 3:
            if (int32_t(d->loopCount) == -1) looping = 1;
            StreamStart();
            if (!Live(child)) return;
            break;
        case 9:
            if (int32_t(d->loopCount) == -1) looping = 1;
            if (!CrossFadeStart()) return;
            break;
        case 8:
            if (d->bpmLoopCount < 0) looping = 1;
            if (!BeatSequenceStart()) return;
            break;
        case 4:
            if (children.size() != count) children.assign(count, nullptr);
            // Each entry draws for itself, so several may sound together, or none. A random value
            // of 0.3 starts an entry with a chance of 50, as 30 <= 50. If none starts, all slots
            // are empty and the next Update marks the instance stopped.
            for (uint32_t i = 0; i < count; ++i) {
                const float chance = i < d->weights.size() ? d->weights[i] : d->fileDescs[i].chance;
                if (MTH_NextRandTableValue() * 100.0f <= chance) {
                    currentEntry = int32_t(i);
                    children[i] = StartEntry(i, false);
                }
            }
            break;
        default: {
            static bool logged = false;
            if (!logged) {
                logged = true;
                std::fprintf(stderr, "[Sound] %08X: play mode %u is not built\n", d->key, d->playMode);
            }
            return;
        }
    }
    // The children exist by now, but their requests are applied in StartChildren. Modifiers and
    // group gains therefore come first, so that what they change is already in the first gains
    // passed down.
    MarkPlaying(looping);
    NotifyCategory(kCategoryStarted);
    NotifyModifiers(kModStarted);
    AddGroupGains(*owner);
    StartChildren();
}

void DescriptorInstance::Stop() {
    // Cancels a delayed start that has not come due, even when the instance is not playing and the
    // next line returns.
    startTime = 0.0;
    if (playState == kStopped || playState == kStopping) return;
    playState = kStopping;
    const SoundDescriptor* d = Descriptor();
    // Mode 0 stands in for a missing descriptor, so the branches that read d are reached only when
    // there is one.
    const uint32_t mode = d ? d->playMode : 0;
    if (mode == 5)
        SequenceStop();
    else if (mode == 6 && (d->modeFlags & kModeStopAtEnd))
        RandomLoopStopContinue();
    else if (mode == 6)
        RandomLoopStopCut();
    else if ((mode == 2 || mode == 3) && (d->modeFlags & kModeStopAtEnd))
        StreamStopContinue();
    else if (mode == 2 || mode == 3)
        StreamStopCut();
    else if (mode == 9)
        CrossFadeStop(!(d->modeFlags & kModeStopAtEnd));
    else if (mode == 8 && (d->modeFlags & kModeStopAtEnd))
        BeatSequenceStopContinue();
    else if (mode == 8)
        BeatSequenceStopCut();
    else
        RequestChildren(kStopRequest);
    NotifyCategory(kCategoryStopped);
    // A release modifier may tell the children to play on.
    NotifyModifiers(kModStopped);
    // Modes that went through RequestChildren have their requests applied here, after the
    // modifiers had the chance to replace them. The modes with their own stop routine leave their
    // children to that routine.
    const bool plain = mode != 2 && mode != 3 && mode != 5 && mode != 6 && mode != 8 && mode != 9;
    if (plain) ApplyChildRequests();
}

// Only notes the request in each child; it takes effect with ApplyChildRequests or with the
// child's next pass in Update. Stop makes use of this gap.
void DescriptorInstance::RequestChildren(int32_t request) {
    for (SoundInstance* c : children)
        if (Live(c)) c->RequestState(request);
    if (Live(child)) child->RequestState(request);
}

void DescriptorInstance::ApplyChildRequests() {
    for (SoundInstance* c : children)
        if (Live(c)) c->ApplyRequest();
    if (Live(child)) child->ApplyRequest();
}

void DescriptorInstance::StopChildren() {
    RequestChildren(kStopRequest);
    ApplyChildRequests();
}

void DescriptorInstance::OnStopped() {
    MarkStopped();
    fadeStep = 0;
    GiveBackPlay();
}

// Gives the admitted play back once: admitTime is cleared first, so further calls, as from a
// fade-out followed by OnStopped, do nothing. Rules 5 and 7 set admitTime without raising
// playingCount, hence the test before the decrement.
void DescriptorInstance::GiveBackPlay() {
    if (admitTime == 0.0) return;
    admitTime = 0.0;
    SoundDescriptor* d = Descriptor();
    if (d && d->playingCount > 0) --d->playingCount;
    if (d && d->limitation == 5) NotifyCategory(kCategoryStopped);
}

CategoryRuntime* DescriptorInstance::Categories() const { return owner ? owner->categories.get() : nullptr; }

void DescriptorInstance::NotifyCategory(uint32_t kind) {
    const SoundDescriptor* d = Descriptor();
    CategoryRuntime* c = Categories();
    if (!d || !c || (d->limitation != 5 && d->limitation != 7)) return;
    c->Transition(kind, CategoryKey(), limitOwner, this);
}

// Rule 5 counts under the category that several descriptors can share, rule 7 under the
// descriptor's own key, so both can use the same category tree.
uint32_t DescriptorInstance::CategoryKey() const {
    const SoundDescriptor* d = Descriptor();
    return !d ? 0 : d->limitation == 5 ? d->category : d->key;
}

bool DescriptorInstance::CategoryHasRoom() {
    CategoryRuntime* c = Categories();
    return c && c->HasRoom(CategoryKey(), limitOwner);
}

// Does not refuse a start. It makes sure that the tree has a node for this descriptor's key,
// created at its first play with playingMax as the limit.
bool DescriptorInstance::LimitByKey() {
    admitTime = SYS_GetTime();
    if (CategoryRuntime* c = Categories(); c && !c->HasNode(CategoryKey())) c->AddNode(CategoryKey(), Descriptor()->playingMax);
    return true;
}

bool DescriptorInstance::LimitByCategory() {
    admitTime = SYS_GetTime();
    CategoryRuntime* c = Categories();
    uint32_t key = CategoryKey();
    // A category the tree does not have limits nothing.
    if (!c || !c->HasNode(key)) return true;
    void* usedOwner = limitOwner;
    const uint32_t* words = nullptr;
    if (c->FindRoom(key, usedOwner, &words)) return true;
    DescriptorInstance* victim = nullptr;
    // Without room, a victim is sought among the other admitted instances of the same category,
    // and of the same owner if one is set. Instances already emulated or not limitable are passed
    // over. The lowest priority wins, and among equals the one admitted first.
    for (uint32_t i = 0; i < owner->MainCount(); ++i) {
        auto* o = dynamic_cast<DescriptorInstance*>(owner->MainAt(i));
        if (!o || o == this || (o->flags & kContainerChild) || o->admitTime == 0.0) continue;
        const SoundDescriptor* od = o->Descriptor();
        if (!od || od->limitation != 5 || od->category != Descriptor()->category) continue;
        if (limitOwner && o->limitOwner != limitOwner) continue;
        if (!SND_InstanceAlive(*o) || (o->limitFlags & kLimitFlags) || !o->IsLimitable()) continue;
        if (!victim || o->priority < victim->priority ||
            (o->priority == victim->priority && o->admitTime < victim->admitTime))
            victim = o;
    }
    // A refused start must not look like an admitted one: with admitTime left set, it would be
    // found as a victim and would later give back a play it never had.
    auto refuse = [this] {
        admitTime = 0.0;
        return false;
    };
    if (!victim || !words) return refuse();
    // The words choose the outcome by comparing priorities: words[1] when the victim's is lower,
    // words[2] when both are equal, words[0] when the victim's is higher. Either the victim fades
    // out, the victim is emulated, the new instance starts emulated, or the start is refused.
    if (victim->priority < priority) {
        if (words[1] == 1)
            victim->UrgentFadeOut();
        else
            victim->Emulate(kLimitCategory);
    } else if (victim->priority == priority) {
        if (words[2] == 1)
            victim->UrgentFadeOut();
        else if (words[2] == 3)
            victim->Emulate(kLimitCategory);
        else if (words[2] == 0)
            return refuse();
        else
            Emulate(kLimitCategory);
    } else {
        if (words[0] == 0) return refuse();
        Emulate(kLimitCategory);
    }
    return true;
}

// ---- the playing limitation ----

bool DescriptorInstance::IsLimitable() const {
    const SoundDescriptor* d = Descriptor();
    return d && d->streamMode == 0 && !(d->dataFlags & 0x2000);
}

bool DescriptorInstance::EmulationEnabled() const { return owner && (owner->projectOptions & 0x1); }

// Candidates are the other admitted plays of the same data that are no container children and
// await no release. The comparison must be strict: on a tie the one found first is kept.
template <typename Better>
DescriptorInstance* DescriptorInstance::FindVictim(bool onlyNotEmulated, Better better) const {
    DescriptorInstance* kept = nullptr;
    if (!owner) return nullptr;
    for (uint32_t i = 0; i < owner->MainCount(); ++i) {
        auto* c = dynamic_cast<DescriptorInstance*>(owner->MainAt(i));
        if (!c || c == this || c->data != data || (c->flags & kContainerChild) || c->admitTime == 0.0) continue;
        if (c->request == kReleaseRequest) continue;
        if (!SND_InstanceAlive(*c) || (onlyNotEmulated && (c->limitFlags & kLimitFlags))) continue;
        if (!kept || better(*c, *kept)) kept = c;
    }
    return kept;
}

DescriptorInstance* DescriptorInstance::FindOldest(bool onlyNotEmulated) const {
    return FindVictim(onlyNotEmulated, [](const DescriptorInstance& a, const DescriptorInstance& b) {
        return a.admitTime < b.admitTime;
    });
}

DescriptorInstance* DescriptorInstance::FindLowestPriority() const {
    return FindVictim(false, [](const DescriptorInstance& a, const DescriptorInstance& b) {
        return a.priority < b.priority || (a.priority == b.priority && a.admitTime < b.admitTime);
    });
}

DescriptorInstance* DescriptorInstance::FindQuietest() const {
    return FindVictim(false, [](const DescriptorInstance& a, const DescriptorInstance& b) {
        if (a.finalGain != b.finalGain) return a.finalGain < b.finalGain;
        return a.priority < b.priority || (a.priority == b.priority && a.admitTime < b.admitTime);
    });
}

// Below playingMax a start is counted and admitted. At the limit rule 1 refuses, rule 8 starts
// this instance emulated, rule 6 emulates the oldest play that is not yet emulated, and rules 2, 3
// and 4 fade out the oldest, the quietest or the lowest in priority. Without a victim the start is
// refused.
bool DescriptorInstance::AdmitStart() {
    SoundDescriptor* d = Descriptor();
    if (!d || !IsLimitable() || d->limitation == 0) return true;
    const double now = SYS_GetTime();
    const uint32_t rule = d->limitation;
    if (rule == 5) return LimitByCategory();
    if (rule == 7) return LimitByKey();
    auto count = [&] {
        admitTime = now;
        ++d->playingCount;
    };
    if (uint32_t(d->playingCount) + 1 <= d->playingMax) {
        count();
        return true;
    }
    if (rule == 1) return false;
    if (rule == 8) {
        // The count goes up before Emulate takes it down again. With a limit of 2 and emulation
        // enabled it goes from 2 to 3 and back to 2, so emulated plays take no place.
        count();
        Emulate(kLimitStartedEmulated);
        return true;
    }
    DescriptorInstance* victim = rule == 2   ? FindOldest(false)
                                 : rule == 3 ? FindQuietest()
                                 : rule == 4 ? FindLowestPriority()
                                 : rule == 6 ? FindOldest(true)
                                             : nullptr;
    if (!victim) return false;
    if (rule == 6) {
        count();
        victim->Emulate(kLimitByRule6);
        return true;
    }
    // The victim's play is given back at once although it still fades, so the count goes 2, 1, 2
    // and the new sound need not wait for the end of the fade.
    victim->UrgentFadeOut();
    count();
    return true;
}

void DescriptorInstance::UrgentFadeOut() {
    const int32_t g = frameGain + volume;
    const int32_t frames = owner ? owner->urgentFadeOutFrames : 4;
    if (frames <= 0 || g <= SND_LevelSilence) {
        RequestState(kStopRequest);
        Stop();
        StopNow();
        return;
    }
    // The first step is the distance to silence divided by 2 to the number of frames, and
    // ComputeGains doubles it on each pass. For a distance of 1600 and 4 frames the steps are
    // -100, -200, -400, -800. The shift is held to 30 to stay within an int, and the clamp to -1
    // keeps a small distance from giving 0, which would mean no fade.
    const int32_t step = (SND_LevelSilence - g) / (1 << std::min(frames, 30));
    fadeStep = std::clamp(step, SND_LevelSilence, -1);
    GiveBackPlay();
}

void DescriptorInstance::SetChildrenEmulated(int32_t on) {
    auto set = [this, on](SoundInstance* c) {
        if (auto* v = Live(c) ? dynamic_cast<VoiceInstance*>(c) : nullptr) v->SetEmulated(on);
    };
    set(child);
    for (SoundInstance* c : children) set(c);
}

void DescriptorInstance::Emulate(uint32_t bits) {
    if (!EmulationEnabled()) return;
    SoundDescriptor* d = Descriptor();
    // Several reasons can hold at once. The count, the category and the children change with the
    // first one; later reasons just add their bit.
    if (bits != 0 && !(limitFlags & kLimitFlags)) {
        const uint32_t rule = d ? d->limitation : 0;
        if (rule == 5 || rule == 7) NotifyCategory(kCategorySuspended);
        if ((rule == 6 || rule == 8) && d->playingCount > 0) --d->playingCount;
        SetChildrenEmulated(1);
    }
    limitFlags |= bits & kLimitFlags;
}

void DescriptorInstance::Unemulate(uint32_t bits) {
    if (!EmulationEnabled()) return;
    SoundDescriptor* d = Descriptor();
    const bool before = (limitFlags & kLimitFlags) != 0;
    limitFlags &= ~bits;
    const uint32_t rule = d ? d->limitation : 0;
    // Lifting one reason is not enough: the play must also find room again, since its place was
    // given up when it was emulated. With rule 6, a limit of 2 and 2 counted plays, 2 + 1 > 2 sets
    // the rule's bit again and the children stay emulated.
    const bool full = d && uint32_t(d->playingCount) + 1 > d->playingMax;
    if (rule == 5 && !(limitFlags & kLimitCategory) && !CategoryHasRoom()) limitFlags |= kLimitCategory;
    if (rule == 6 && !(limitFlags & kLimitByRule6) && full) limitFlags |= kLimitByRule6;
    if (rule == 8 && !(limitFlags & kLimitStartedEmulated) && full) limitFlags |= kLimitStartedEmulated;
    // Runs when the last reason has gone, and mirrors what Emulate did with the first one.
    if (before && !(limitFlags & kLimitFlags)) {
        if (rule == 6 || rule == 8) ++d->playingCount;
        if (rule == 5 || rule == 7) NotifyCategory(kCategoryResumed);
        SetChildrenEmulated(0);
    }
}

// The level at the loudest speaker: a gain of -600 with speakers at -300 and -1200 gives -900. It
// does not fall below silence.
int32_t DescriptorInstance::MaxAudibleGain() const {
    const int32_t g = frameGain + volume;
    int32_t m = SND_LevelSilence;
    for (int32_t s : speakerGains) m = std::max(m, g + s);
    return m;
}

void DescriptorInstance::UpdateLimitation() {
    if (!IsLimitable()) return;
    const SoundDescriptor* d = Descriptor();
    const int32_t threshold = owner ? owner->emulationThreshold : -9000;
    const double now = SYS_GetTime();
    const int32_t m = MaxAudibleGain();
    if (limitFlags & kLimitQuiet) {
        if (m >= threshold) {
            emulationDeadline = 0.0;
            Unemulate(kLimitQuiet);
        }
    } else if (m >= threshold) {
        emulationDeadline = 0.0;
    } else if (emulationDeadline == 0.0) {
        emulationDeadline = now + (owner ? owner->emulationTime : 1.0f);
    } else if (now > emulationDeadline) {
        Emulate(kLimitQuiet);
    }
    if (d && d->limitation == 5 && (limitFlags & kLimitCategory) && CategoryHasRoom()) Unemulate(kLimitCategory);
    if (d && d->limitation == 7 && (limitFlags & kLimitKey) && CategoryHasRoom()) Unemulate(kLimitKey);
    // Instances emulated for lack of room are tried again on each pass and return as soon as
    // another play has ended.
    const bool room = d && uint32_t(d->playingCount) + 1 <= d->playingMax;
    if (d && d->limitation == 6 && (limitFlags & kLimitByRule6) && room) Unemulate(kLimitByRule6);
    if (d && d->limitation == 8 && (limitFlags & kLimitStartedEmulated) && room)
        Unemulate(kLimitStartedEmulated);
}

void DescriptorInstance::StopNow() {
    OnStopped();
    StopChildren();
    currentEntry = -1;
}

void DescriptorInstance::SeekSeconds(float s) {
    if (Live(child)) child->SeekSeconds(s);
    for (SoundInstance* c : children)
        if (Live(c)) c->SeekSeconds(s);
}

int64_t DescriptorInstance::GetPositionSamples(bool raw) {
    if (Live(child)) return child->GetPositionSamples(raw);
    for (SoundInstance* c : children)
        if (Live(c)) return c->GetPositionSamples(true);
    return 0;
}

float DescriptorInstance::GetDuration() {
    const SoundDescriptor* d = Descriptor();
    if (!d) return 0.0f;
    if (d->playMode == 4) {
        float longest = 0.0f;
        for (SoundInstance* c : children) {
            if (!Live(c)) continue;
            const float t = c->GetDuration();
            // A child's duration of -1 is passed on as the result for the whole group, as no
            // longest time can be named then.
            if (std::fabs(t + 1.0f) <= 1e-7f) return -1.0f;
            longest = std::max(longest, t);
        }
        return longest;
    }
    if (Live(child) && d->playMode != 5 && d->playMode != 6) return child->GetDuration();
    if (d->playMode == 5) return LoopRegionDuration(int32_t(d->loopCount) + 1);
    if (d->playMode == 6) return LoopRegionDuration(int32_t(d->loopCount));
    // With no live child the length is that of the current entry, or of the one due next if
    // nothing has been started.
    return EntryLength(currentEntry >= 0 ? uint32_t(currentEntry) : d->nextEntry);
}

const SoundFile* DescriptorInstance::GetFormat() const {
    if (Live(child)) return child->GetFormat();
    for (SoundInstance* c : children)
        if (Live(c)) return c->GetFormat();
    return nullptr;
}

uint32_t DescriptorInstance::ChildActivity(const SoundInstance& c, bool playing) {
    if (c.suspendReasons) return kActivitySuspended;
    // A child that waits for its start counts as active. Update would otherwise take it for
    // finished and detach it before its delay is over.
    if (c.request == kStartRequest || std::fabs(c.startTime) > 1e-7) return 1;
    return playing ? c.QueryPlaying() : c.QueryActivity();
}

uint32_t DescriptorInstance::Activity(bool playing) const {
    uint32_t a = 0;
    if (Live(child)) {
        a = ChildActivity(*child, playing);
        if (const SoundDescriptor* d = Descriptor();
            d && (d->playMode == 5 || d->playMode == 6) && playState == kPlaying)
            a |= kActivityPlaying;
    } else {
        for (SoundInstance* c : children)
            if (Live(c) && (a = ChildActivity(*c, playing)) != 0) break;
        // As the loop modes: between two entries the cross-fade plays on.
        if (const SoundDescriptor* d = Descriptor(); d && d->playMode == 9 && playState == kPlaying)
            for (SoundInstance* c : children)
                if (Live(c)) a |= kActivityPlaying;
    }
    // The stopping bit is added to existing activity only, so an instance whose children are done
    // still reports 0.
    if (a && playState == kStopping) a |= 0x100;
    return a;
}

void DescriptorInstance::PauseOutput(uint32_t reasons) {
    if (Live(child)) child->Suspend(reasons);
    for (SoundInstance* c : children)
        if (Live(c)) c->Suspend(reasons);
}

void DescriptorInstance::ResumeOutput(uint32_t reasons) {
    if (Live(child)) child->Resume(reasons);
    for (SoundInstance* c : children)
        if (Live(c)) c->Resume(reasons);
}

int32_t DescriptorInstance::SendGainByDistance(const FileRef& record) {
    GroupMixer* mixer = owner ? owner->GetMixer() : nullptr;
    if (!mixer) return SND_LevelSilence;
    const int32_t mask = owner->MapMicro(groupId);
    int32_t best = SND_LevelSilence;
    bool any = false;
    int32_t cursor = 0;
    while (const Microphone* m = mixer->NextActiveMicro(cursor)) {
        if (!SND_MaskHearsMicro(mask, *m)) continue;
        const int32_t level = record.LevelAt(mth::MTH_Distance(position, m->publishedPosition)) + m->def.level;
        // The loudest of the microphones that hear the group counts: -700 + 200 = -500 wins over
        // -900. The first level replaces the starting value even if it is lower, and with no such
        // microphone the send is silent.
        best = any ? std::max(best, level) : level;
        any = true;
    }
    return best;
}

int32_t DescriptorInstance::SendGain(uint32_t k, const FileRef* groupSend) {
    const SoundDescriptor* d = Descriptor();
    const FileRef* own = d && k < 4 ? d->slots[k].get() : nullptr;
    // The descriptor's own record opens the send: without it the group's send has no effect.
    if (!own) return SND_LevelSilence;
    auto level = [this](const FileRef& s) {
        return (s.flags & kSendByDistance) ? SendGainByDistance(s) : s.level;
    };
    // A replacing group send supplies both the level and the absolute flag in place of the
    // descriptor's. Otherwise the levels add up: -300 with a group send of -200 gives -500.
    if (groupSend && (groupSend->flags & kSendReplacing)) {
        if (groupSend->flags & kSendAbsolute)
            flags |= kAbsoluteSend[k];
        else
            flags &= ~kAbsoluteSend[k];
        return level(*groupSend);
    }
    return level(*own) + (groupSend ? groupSend->level : 0);
}

// The group's level and sends, once between two frame resets: the start
// takes them too, so that the first samples already sound at the group's
// level.
void DescriptorInstance::AddGroupGains(SoundSystem& system) {
    const SoundDescriptor* d = Descriptor();
    if (!d || groupGainsAdded) return;
    groupGainsAdded = true;
    groupId = int32_t(d->group);
    if (GroupMixer* mixer = system.GetMixer())
        if (const GroupDef* g = mixer->GetGroup(d->group)) {
            mixer->CountMember(groupId);
            frameGain += g->level;
            for (uint32_t k = 0; k < 4; ++k) {
                // The share is remembered per slot, so that Attach can take exactly this amount
                // out again.
                groupSends_[k] = SendGain(k, g->sends[k].get());
                sendOffset[k] += groupSends_[k];
            }
        }
}

void DescriptorInstance::ComputeGains(SoundSystem& system) {
    NotifyModifiers(kModFrame);
    const SoundDescriptor* d = Descriptor();
    if (d && d->priorityScale != 0.0f) {
        const float lin = SND_MillibelsToLinear(SND_ClampLevel(finalGain));
        // The priority sinks with the loudness. At a linear gain of 0.5, a scale of 0.4 and a
        // priority of 100 it is (-0.5 * 0.4 + 1) * 100 = 80. It is computed from the descriptor's
        // priority, so repeated passes do not add up.
        const int32_t p = std::clamp(SND_Nearest(((lin - 1.0f) * d->priorityScale + 1.0f) * float(d->priority)), 0, 255);
        priority = int16_t(p | 0x1000);
    }
    AddGroupGains(system);
    SoundInstance::ComputeGains(system);
    ComputeSpeakerGains(system);
    if (Live(child)) {
        CopyParamsToChild(*child);
        child->ComputeGains(system);
    }
    const bool crossFade = d && d->playMode == 9;
    for (uint32_t i = 0; i < children.size(); ++i) {
        SoundInstance* c = children[i];
        if (!Live(c)) continue;
        if (!crossFade) currentEntry = int32_t(i);
        CopyParamsToChild(*c);
        if (crossFade) c->frameGain += CrossFadeGain(i);
        c->ComputeGains(system);
    }
    // The clock moves after both entries have read the curve, so they are mixed for the same
    // moment.
    if (crossFade) CrossFadeTick();
    UpdateLimitation();
    if (fadeStep != 0) {
        frameGain += fadeStep;
        fadeStep *= 2;
        // Stop alone may let entries play on, as mode 9 does with kModeStopAtEnd, so StopNow
        // follows and stops the children outright. It also clears fadeStep through OnStopped.
        if (frameGain < SND_LevelSilence) {
            RequestState(kStopRequest);
            Stop();
            StopNow();
        }
    }
}

void DescriptorInstance::Update(SoundSystem& system) {
    const int32_t before = playState;
    SoundInstance::Update(system);
    const double now = SYS_GetTime();
    auto run = [&](SoundInstance* c) {
        // A child's delayed start comes due here: the system's pass skips children.
        if (std::fabs(c->startTime) > 1e-7 && now >= c->startTime) {
            c->startTime = 0.0;
            c->request = kStartRequest;
        }
        c->ApplyRequest();
        return ChildActivity(*c, false) != 0;
    };
    const SoundDescriptor* d = Descriptor();
    const bool loopMode = d && (d->playMode == 5 || d->playMode == 6);
    if (child && d && (d->playMode == 2 || d->playMode == 3) && Live(child)) StreamRefill();
    if (child && d && d->playMode == 8) BeatListsRefill();
    const bool beatListsEnding = beatLists && beatListEnded && child;
    if (d && d->playMode == 9 && children.size() == 2) {
        // Notes whether the current entry was still waiting before the children run. If its start
        // came due in this pass, CrossFadeUpdate is told so and begins counting down to the next
        // entry one tick later.
        const bool waited = Live(children[0]) && std::fabs(children[0]->startTime) > 1e-7;
        for (SoundInstance* c : children)
            if (Live(c)) run(c);
        CrossFadeUpdate(waited && std::fabs(children[0]->startTime) <= 1e-7);
    }
    if (child) {
        if (!Live(child) || !run(child)) {
            DetachChild(child);
            // A loop mode can put its next entry into child here. The instance is stopped only if
            // the slot is still empty afterwards.
            if (loopMode) AdvanceLoopMode();
            if (!child) playState = kStopped;
            if (beatListsEnding && !child)
                std::fprintf(stderr, "[Sound] %08X: the beat sequence has played its %u beats\n", dataKey, beatsQueued);
        }
    } else if (!children.empty()) {
        bool active = false;
        for (SoundInstance*& c : children) {
            if (!c) continue;
            if (!Live(c) || !run(c)) {
                DetachChild(c);
                c = nullptr;
            } else {
                active = true;
            }
        }
        if (!active) playState = kStopped;
    } else {
        playState = kStopped;
    }
    // Compares with the state at the beginning, so a play that ended during this pass is given
    // back here, and an instance that was already stopped is left alone.
    if (playState == kStopped && before != kStopped) OnStopped();
}

void DescriptorInstance::Release() {
    NotifyCategory(kCategoryReleased);
    OnStopped();
    // The pointers are saved because DetachAllChildren empties both fields. Detached children
    // would play out on their own, but a release ends them too, unless they have left the list or
    // are already being released.
    SoundInstance* one = child;
    std::vector<SoundInstance*> many = children;
    DetachAllChildren();
    SoundInstance::Release();
    if (Live(one) && one->request != kReleaseRequest) one->Release();
    for (SoundInstance* c : many)
        if (Live(c) && c->request != kReleaseRequest) c->Release();
}

}  // namespace snd
