/*
 * Holds the behaviour shared by sound instances: state requests, suspension, pan and level
 * arithmetic, placement, cue markers and segment lists. ResetFrameGains clears the per-frame
 * contributions, after which gains and pan targets can be added again. Update then places the
 * sound, adds the pause attenuation and scans the markers. ComputeSpeakerGains turns pans and
 * levels into the shared speaker, output and send arrays, and MixOf reads those or works out a
 * channel's own values, so it needs them to be current. Object reference counts and the final
 * release go through the owner, when there is one.
 */
#include "sound/system/Instance.h"

#include <algorithm>
#include <cmath>

#include "core/Sys.h"
#include "core/math/Matrix4.h"
#include "core/math/Transform.h"
#include "sound/system/Handles.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"
#include "world/Object.h"
#include "world/Skeleton.h"

namespace snd {

namespace {

// Attenuation curves as 1000·log10 of a power share, with -10000 standing in where the logarithm
// has no finite value. p2 fades over the whole range, p3 is already silent at index 127, and p3c
// rises from silence to 0 at 127 and 128 and falls again towards 255.
struct PanTables {
    int32_t p2[256];
    int32_t p3[256];
    int32_t p3c[256];
    PanTables() {
        for (int i = 0; i < 256; ++i) {
            p2[i] = i < 255 ? SND_Nearest(float(1000.0 * std::log10(1.0 - i / 255.0))) : -10000;
            p3[i] = i < 127 ? SND_Nearest(float(1000.0 * std::log10(1.0 - i / 127.0))) : -10000;
        }
        for (int i = 0; i < 128; ++i) {
            p3c[i] = p3[127 - i];
            p3c[128 + i] = p3[i];
        }
    }
};

const PanTables& P() {
    static const PanTables t;
    return t;
}

// Linear interpolation between neighbouring entries. Index 255 is its own neighbour, so the read
// stays inside the table; a must lie in 0..255.
int32_t Interp(const int32_t* table, float a) {
    const int32_t i = int32_t(a);
    const float f = a - float(i);
    const int32_t next = i < 255 ? table[i + 1] : table[i];
    return SND_Nearest(float(table[i]) + float(next - table[i]) * f);
}

// Maps v from -1..1 to 0..255 and reads the same curve from both ends. At v = 0, a is 127.5 and
// both sides get about -301, so the summed power stays constant. v must not be below -1; the
// callers of SND_PanLaw in this file clamp it.
void Split2(float v, int32_t& left, int32_t& right) {
    const float a = (v + 1.0f) * 0.5f * 255.0f;
    if (a >= 255.0f) {
        left = -10000;
        right = 0;
        return;
    }
    left = Interp(P().p2, std::max(a, 0.0f));
    right = Interp(P().p2, std::max(255.0f - a, 0.0f));
}

// Only two neighbouring outputs sound at a time: v = 0 gives the centre 0 and both sides -10000,
// while v = -0.5 puts left and centre each near -300 and leaves the right silent.
void Split3(float v, int32_t& left, int32_t& centre, int32_t& right) {
    const float a = (v + 1.0f) * 0.5f * 255.0f;
    if (a >= 255.0f) {
        left = centre = -10000;
        right = 0;
        return;
    }
    left = Interp(P().p3, std::max(a, 0.0f));
    centre = Interp(P().p3c, std::max(a, 0.0f));
    right = Interp(P().p3, std::max(255.0f - a, 0.0f));
}

float Blend(float value, float target, float blend) {
    return std::clamp((1.0f - blend) * value + blend * target, -1.0f, 1.0f);
}

}  // namespace

// Levels are logarithmic, so adding the x and y parts multiplies their powers. In mode 3 with x =
// 0 and y = 1, slots 0 and 1 get about -301 and slots 3 and 4 about -10301. Slots a mode doesn't
// write keep the -10000 from the fill.
void SND_PanLaw(int32_t out[7], uint32_t mode, float x, float y) {
    std::fill(out, out + 7, -10000);
    int32_t l, r, bk, fr, l3, c3, r3;
    switch (mode) {
        case 0:
            out[0] = 0;
            break;
        case 3:
            Split2(x, l, r);
            Split2(y, bk, fr);
            out[0] = l + fr;
            out[1] = r + fr;
            out[3] = l + bk;
            out[4] = r + bk;
            break;
        case 4:
            Split2(x, l, r);
            Split2(y, bk, fr);
            out[3] = l + bk;
            out[4] = r + bk;
            Split3(x, l3, c3, r3);
            out[0] = l3 + fr;
            out[1] = r3 + fr;
            out[2] = c3 + fr;
            break;
        case 5: {
            // Here y is split three ways as well, so y = 0 sends everything to slots 5 and 6, and
            // the front and back slots come in only as y moves away from the middle.
            int32_t bk3, mid3, fr3;
            Split3(x, l3, c3, r3);
            Split3(y, bk3, mid3, fr3);
            out[0] = l3 + fr3;
            out[1] = r3 + fr3;
            out[2] = c3 + fr3;
            Split2(x, l, r);
            out[5] = l + mid3;
            out[6] = r + mid3;
            out[3] = l + bk3;
            out[4] = r + bk3;
            break;
        }
        default:
            Split2(x, out[0], out[1]);
            break;
    }
}

SoundInstance::SoundInstance() {
    flags = kInstanceConstructionFlags;
    state = 0;
}

SoundInstance::~SoundInstance() {
    if (!owner) return;
    owner->DropSourceRef(source);
    owner->DropSourceRef(orient);
}

void SoundInstance::Attach(void* sourceObject, void* orientObject, int32_t attachChannel) {
    if (owner) {
        // The new references are taken before the old ones are dropped. SetPosition and
        // SetOrientation pass one unchanged object back in, and its count must not touch zero on
        // the way.
        owner->AddSourceRef(sourceObject);
        owner->AddSourceRef(orientObject);
        owner->DropSourceRef(source);
        owner->DropSourceRef(orient);
    }
    SND_Instance::Attach(sourceObject, orientObject, attachChannel);
    // Told last, so that the owner sees the new source already in place.
    if (owner) owner->SourceChanged(this);
}

uint32_t SoundInstance::FilterSuspendReasons(uint32_t reasons) const {
    if (flags & kIgnoreReason4) reasons &= ~4u;
    if (flags & kIgnoreReason8) reasons &= ~8u;
    return reasons;
}

// Looping sounds report -1, and a missing format or a zero sample rate reports 0, which also
// avoids the division.
float SoundInstance::GetDuration() {
    if (looping) return -1.0f;
    const SoundFile* f = GetFormat();
    if (!f || f->samplesPerSec == 0) return 0.0f;
    return float(f->FrameCount()) / float(f->samplesPerSec);
}

float SoundInstance::GetPositionSeconds() {
    const SoundFile* f = GetFormat();
    if (!f || f->samplesPerSec == 0) return 0.0f;
    return float(GetPositionSamples(true)) / float(f->samplesPerSec);
}

// Mostly just records the request for ApplyRequest, and a later request replaces an earlier one.
// Stop, 3 and release also cancel a pending start delay; release additionally runs Release at
// once.
void SoundInstance::RequestState(int32_t r) {
    if (r == kStopRequest || r == 3 || r == kReleaseRequest) startTime = 0.0;
    request = r;
    if (r == kReleaseRequest) Release();
}

void SoundInstance::ApplyRequest() {
    const int32_t r = request;
    // Cleared before acting, so a request posted from within Start or Stop isn't wiped out
    // afterwards.
    request = kNoRequest;
    switch (r) {
        case kStartRequest:
            // A start request that arrives here while a delay is still set is consumed without
            // starting anything.
            if (std::fabs(startTime) <= 1e-7 && playState != kPlaying) Start(looping);
            break;
        case kStopRequest:
            if (playState != kStopped && playState != kStopping) Stop();
            break;
        case kReleaseRequest:
            // Set before Stop, so that the flag is already visible to whatever Stop does.
            flags |= kReleaseWhenFinished;
            Stop();
            break;
        default:
            break;
    }
}

// Reasons accumulate as bits, and the output is paused only when the first one arrives. After
// Suspend(4) and Suspend(8), Resume(4) leaves 8 set and the sound stays paused.
void SoundInstance::Suspend(uint32_t reasons) {
    const uint32_t filtered = FilterSuspendReasons(reasons) & 0xFFFu;
    if (suspendReasons == 0 && filtered != 0) PauseOutput(filtered);
    suspendReasons |= filtered;
}

void SoundInstance::Resume(uint32_t reasons) {
    const uint32_t before = suspendReasons;
    // The reasons aren't filtered here, so a bit set before an ignore flag was switched on can
    // still be cleared.
    suspendReasons &= ~(reasons & 0xFFFu);
    if (before != 0 && suspendReasons == 0 && (playState == kPlaying || playState == kStopping)) ResumeOutput(reasons);
}

// startTime is an absolute time, with 0 meaning no delay. Clearing a delay that was pending turns
// it into a start request, so the sound isn't forgotten.
void SoundInstance::SetStartDelay(float seconds) {
    if (std::fabs(seconds) <= 1e-7f) {
        if (std::fabs(startTime) > 1e-7) request = kStartRequest;
        startTime = 0.0;
    } else {
        startTime = SYS_GetTime() + seconds;
    }
}

void SoundInstance::ResetFrameGains() {
    // Lets ComputeGains add the pause attenuation and scan the markers once more.
    flags &= ~kPauseGainsAdded;
    groupGainsAdded = false;
    framePitch = 1.0f;
    frameGain = 0;
    frameGainExtra = 0;
    panXTarget = panXBlend = panYTarget = panYBlend = 0.0f;
    std::fill(outputOffset, outputOffset + 5, 0);
    std::fill(sendOffset, sendOffset + 4, 0);
    for (SoundChannel& c : channels) {
        c.gain = 0;
        // Only the gain flag is dropped; a channel's own pan, position and speaker flags last
        // beyond the frame.
        c.flags &= ~SoundChannel::kOwnGain;
        std::fill(c.speakerOffset, c.speakerOffset + 5, 0);
    }
}

// Appends a default record when the index is new, so the list follows the order of first use and
// must be searched by index. FindChannel is the lookup that never adds.
SoundChannel& SoundInstance::GetChannel(uint32_t index) {
    for (SoundChannel& c : channels)
        if (c.index == index) return c;
    channels.push_back(SoundChannel{});
    channels.back().index = index;
    return channels.back();
}

const SoundChannel* SoundInstance::FindChannel(uint32_t index) const {
    for (const SoundChannel& c : channels)
        if (c.index == index) return &c;
    return nullptr;
}

void SoundInstance::SetChannelPosition(uint32_t channel, const mth::Vector3& at) {
    if (channelCount <= 1) {
        // fixedPosition is written too, because UpdatePlacement copies it over position whenever
        // there is no source object.
        fixedPosition = position = at;
        return;
    }
    SoundChannel& c = GetChannel(channel);
    c.position = at;
    c.flags |= SoundChannel::kOwnPosition;
}

void SoundInstance::AddChannelGain(uint32_t channel, int32_t gain) {
    // Each contribution is clamped, but the running sum isn't.
    gain = SND_ClampLevel(gain);
    if (channelCount <= 1) {
        frameGain += gain;
        return;
    }
    SoundChannel& c = GetChannel(channel);
    c.gain += gain;
    c.flags |= SoundChannel::kOwnGain;
}

int32_t SoundInstance::ChannelLevel(const SoundChannel& c) const {
    return frameGain + volume + ((c.flags & SoundChannel::kOwnGain) ? c.gain : 0);
}

// Null means that the channel uses the instance's shared mix. A record that only has its own
// position counts as shared too.
const SoundChannel* SoundInstance::OwnMixChannel(uint32_t index) const {
    const SoundChannel* c = channelCount > 1 ? FindChannel(index) : nullptr;
    constexpr uint32_t kOwn = SoundChannel::kOwnGain | SoundChannel::kPanX | SoundChannel::kPanY |
                              SoundChannel::kOwnSpeakers | SoundChannel::kPannerOff;
    return c && (c->flags & kOwn) ? c : nullptr;
}

void SoundInstance::ChannelSpeakerGains(const SoundChannel& c, uint32_t speakerMode, int32_t out[7]) const {
    if ((c.flags & SoundChannel::kPannerOff) || (flags & kSpeakersSilent)) {
        std::fill(out, out + 7, -10000);
        return;
    }
    // Each axis is decided separately: a channel with only kPanX uses its own x and the instance's
    // blended y. Both paths clamp to -1..1, as the pan law requires.
    const float x = (c.flags & SoundChannel::kPanX) ? std::clamp(c.panX, -1.0f, 1.0f) : Blend(panX, panXTarget, panXBlend);
    const float y = (c.flags & SoundChannel::kPanY) ? std::clamp(c.panY, -1.0f, 1.0f) : Blend(panY, panYTarget, panYBlend);
    SND_PanLaw(out, speakerMode, x, y);
}

// Speaker values leave the level out, while feeds and sends already contain it, except for sends
// flagged as absolute.
SoundInstance::ChannelMix SoundInstance::MixOf(uint32_t index, const SoundSystem& system, bool reroute) const {
    ChannelMix m;
    const uint32_t mode = system.GetSpeakerMode();
    const SoundChannel* c = OwnMixChannel(index);
    if (!c) {
        m.level = frameGain + volume;
        std::copy(speakerGains, speakerGains + 7, m.speakers);
        std::copy(outputGains, outputGains + 5, m.feeds);
        std::copy(sendGains, sendGains + 4, m.sends);
    } else {
        m.level = ChannelLevel(*c);
        ChannelSpeakerGains(*c, mode, m.speakers);
        if (c->flags & SoundChannel::kOwnSpeakers)
            for (int i = 0; i < 5; ++i) m.feeds[i] = c->speakerBase[i] + c->speakerOffset[i] + m.level;
        if (!(mode == 2 || mode == 4 || mode == 5)) m.feeds[0] = -10000;
        for (uint32_t k = 0; k < 4; ++k)
            m.sends[k] = (c->flags & SoundChannel::kOwnGain) ? SND_ClampLevel(SendGain(k, m.level)) : sendGains[k];
    }
    m.lowFrequency = m.feeds[0];
    if (reroute) RerouteFeeds(m, system);
    return m;
}

// Folds feeds 1 to 4 into speaker slots for outputs that are redirected. Feeds include the level
// and speakers don't, so it is subtracted first: a feed of -900 at level -600 competes as -300,
// and the louder value wins. A target outside 0..6 leaves the speakers alone.
void SoundInstance::RerouteFeeds(ChannelMix& m, const SoundSystem& system) {
    for (int i = 1; i < 5; ++i) {
        const int32_t to = system.reroute[i];
        if (to >= 0 && to <= 6) m.speakers[to] = std::max(m.speakers[to], m.feeds[i] - m.level);
    }
}

// A send's absolute flag takes the instance level out of the sum: with base -500, no offset and
// level -200, the result is -700 normally and -500 when absolute.
int32_t SoundInstance::SendGain(uint32_t k, int32_t level) const {
    static constexpr uint32_t kAbsolute[4] = {0x40000, 0x20000, 0x10000, 0x8000};
    return sendOffset[k] + sendBase[k] + ((flags & kAbsolute[k & 3]) ? 0 : level);
}

void SoundInstance::ComputeSpeakerGains(SoundSystem& system) {
    const uint32_t mode = system.GetSpeakerMode();
    const bool lfe = mode == 2 || mode == 4 || mode == 5;
    if (flags & kSpeakersSilent)
        std::fill(speakerGains, speakerGains + 7, -10000);
    else
        SND_PanLaw(speakerGains, mode, Blend(panX, panXTarget, panXBlend), Blend(panY, panYTarget, panYBlend));
    const int32_t g = frameGain + volume;
    for (uint32_t k = 0; k < 4; ++k) sendGains[k] = SendGain(k, g);
    for (int i = 0; i < 5; ++i) outputGains[i] = outputOffset[i] + outputBase[i] + g;
    // Output 0 is the low-frequency feed and is used only in modes 2, 4 and 5; MixOf applies the
    // same rule to channels.
    if (!lfe) outputGains[0] = -10000;
}

// Once a frame, the attenuation of the pause levels the instance takes part
// in, and the marker scan: the kinds run the base gains again when they
// start or restart a voice, and a second scan in the frame would drop the
// cues the first one found.
void SoundInstance::ComputeGains(SoundSystem& system) {
    if (flags & kPauseGainsAdded) return;
    // Flag bits 4, 8 and 16 mark membership of the three pause levels, and an instance in several
    // gets the sum of their gains.
    for (uint32_t level = 0; level < 3; ++level)
        if (flags & (4u << level)) frameGain += system.PauseLevelGain(level);
    flags |= kPauseGainsAdded;
    UpdateMarkers();
}

// ---- cue markers ----

void SoundInstance::EnableMarkers(int32_t requester, bool on) {
    const uint32_t bit = requester ? kMarkersBySecond : kMarkersByFirst;
    // The scan position restarts only when neither requester was active, so a second one joining
    // doesn't bring back cues already passed.
    if (!(flags & (kMarkersByFirst | kMarkersBySecond))) markerLastPosition = 0;
    if (on) {
        flags |= bit;
        return;
    }
    flags &= ~bit;
    markerCrossed.clear();
    markerCrossed.shrink_to_fit();
}

// Collects the cues between the last scan's position and the current one, replacing the previous
// list. From 1000 to 1500 it takes that range; from 9000 to 200 it assumes playback wrapped and
// takes 0..200 as well as everything from 9000 on.
void SoundInstance::UpdateMarkers() {
    if (!(flags & (kMarkersByFirst | kMarkersBySecond))) return;
    markerCrossed.clear();
    const int64_t p = GetPositionSamples(false);
    const SoundFile* f = p >= 0 ? GetFormat() : nullptr;
    if (!f || f->cues.empty()) {
        markerFormat = nullptr;
        return;
    }
    // Another format means other cues, so the scan begins again at 0.
    if (f != markerFormat) {
        markerFormat = f;
        markerLastPosition = 0;
    }
    const uint32_t now = uint32_t(std::min<int64_t>(p, 0xFFFFFFFF));
    const auto collect = [&](uint32_t from, uint32_t to) {
        for (size_t k = f->FirstCueAtOrAfter(from); k < f->cueOrder.size(); ++k) {
            const CuePoint* c = f->CueInOrder(k);
            if (!c) continue;
            // Stopping here relies on cueOrder being sorted by position.
            if (c->position > to) break;
            markerCrossed.push_back({f->cueOrder[k], SND_LabelWord(*c), c->labelNumber});
        }
    };
    if (now >= markerLastPosition) {
        collect(markerLastPosition, now);
    } else {
        collect(0, now);
        collect(markerLastPosition, 0xFFFFFFFF);
    }
    markerLastPosition = now;
}

// With both arguments at -1, returns the total and fills in the first crossed cue. Otherwise it
// counts matches by label, or by number if label is -1, and fills the missing half from the first
// match. If both are given, only the label is compared.
int32_t SoundInstance::QueryMarkers(int32_t& label, int32_t& number) const {
    if (!(flags & (kMarkersByFirst | kMarkersBySecond)) || markerCrossed.empty() || !markerFormat) return 0;
    if (label == -1 && number == -1) {
        label = int32_t(markerCrossed.front().label);
        number = int32_t(markerCrossed.front().number);
        return int32_t(markerCrossed.size());
    }
    const bool byLabel = label != -1;
    int32_t count = 0;
    for (const CrossedMarker& m : markerCrossed) {
        if (byLabel ? m.label != uint32_t(label) : m.number != uint32_t(number)) continue;
        if (count++ == 0) {
            if (byLabel && number == -1) number = int32_t(m.number);
            if (!byLabel) label = int32_t(m.label);
        }
    }
    return count;
}

void SoundInstance::UpdatePlacement(SoundSystem& system) {
    OBJ* o = source && OBJ_IsPoolObject(source) ? static_cast<OBJ*>(source) : nullptr;
    if (o && OBJ_IsDying(o)) {
        // The owner is told about a dying object, and this frame falls back to the fixed position.
        system.ObjectRemoved(o);
        o = nullptr;
    }
    if (!o) {
        position = fixedPosition;
    } else if (channel == SND_ChannelNone || channel < 0) {
        OBJ_UpdateTransform(o);
        position = o->Current().position;
    } else if (auto* skeleton = dynamic_cast<SKL*>(OBJ_GetActiveComponent(o, 6))) {
        mth::Transform t{};
        // Without a skeleton, or if the channel lookup fails, the last position is kept.
        if (SKL_GetChannelGlobalMatrix(skeleton, &t, uint32_t(channel))) position = t.position;
    }
    if (flags & kPlacementInitialised) {
        const float dt = system.frameTime;
        // Moving 2 units in 0.5 seconds gives 4 per second; a zero frame time uses the plain
        // difference instead of dividing.
        velocity = dt != 0.0f ? (position - prevPosition) * (1.0f / dt) : position - prevPosition;
    } else {
        flags |= kPlacementInitialised;
        // The first placement has no earlier position to compare with, so velocity starts at zero.
        velocity = {};
    }
    prevPosition = position;
}

void SoundInstance::SetPosition(const mth::Vector3& at) {
    fixedPosition = position = at;
    // Through Attach, so that the object's count drops and a playing sound
    // is placed again at once.
    if (source) Attach(nullptr, orient, channel);
}

void SoundInstance::SetOrientation(const mth::Vector3 rows[3]) {
    std::copy(rows, rows + 3, fixedOrientation);
    if (orient) Attach(source, nullptr, channel);
}

// Falls back to the fixed rows when there is no usable object, including one that is dying.
void SoundInstance::OrientationRows(mth::Vector3 rows[3]) const {
    OBJ* o = orient && OBJ_IsPoolObject(orient) ? static_cast<OBJ*>(orient) : nullptr;
    if (!o || OBJ_IsDying(o)) {
        std::copy(fixedOrientation, fixedOrientation + 3, rows);
        return;
    }
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, o->Current());
    for (int k = 0; k < 3; ++k) rows[k] = m.Row(k);
}

void SoundInstance::Update(SoundSystem& system) {
    UpdatePlacement(system);
    ComputeGains(system);
    // The keep-alive countdown of sounds a script keeps alive frame by frame.
    const uint32_t activity =
        suspendReasons ? kActivitySuspended : (std::fabs(startTime) > 1e-7 || request == kStartRequest) ? 1 : QueryActivity();
    // 0x1C covers the three pause-level bits tested in ComputeGains, so the countdown stands still
    // for sounds that belong to one. A count of 0 means no countdown, and a count of 1 stops the
    // sound in this update.
    if ((flags & 0x20) && (activity & kActivityPlaying) && keepAliveFrames != 0 && !(flags & 0x1C)) {
        if (--keepAliveFrames == 0) Stop();
    }
}

// The callback runs first, while the handle can still be resolved. The object isn't deleted here:
// it goes to the owner's deferred queue, so callers further up the stack can finish with it.
void SoundInstance::Release() {
    if (endCallback) endCallback(this, endCallbackData);
    SND_ReleaseInstanceHandle(this);
    markerCrossed.clear();
    request = kReleaseRequest;
    if (owner) owner->PushDeferredRelease(this);
}

// A sound that is silent but suspended, delayed or waiting for its start still counts as alive.
bool SND_InstanceAlive(const SoundInstance& i) {
    return i.suspendReasons != 0 || std::fabs(i.startTime) > 1e-7 || i.request == kStartRequest || i.QueryPlaying() != 0;
}

// ---- segment lists ----

int32_t SoundInstance::SetSegmentList(uint32_t index, uint32_t count, const SegmentEntry* entries) {
    if (index > 1) return 0;
    LockSegments();
    // Null entries empty the list, whatever the count says.
    segmentList[index].assign(entries, entries + (entries ? count : 0));
    // The stream thread reads it under the lock.
    const bool first = !segmentsStarted;
    segmentsStarted = true;
    UnlockSegments();
    // Playback restarts on the first list, or after ClearSegmentList has emptied both; otherwise
    // the contents are replaced in place and 1 is returned. The lock is released before
    // RestartSegments is called.
    if (first) segmentsDirty = true;
    if (!segmentsDirty) return 1;
    segmentsDirty = false;
    return RestartSegments(1);
}

void SoundInstance::ClearSegmentList(uint32_t index) {
    if (index > 1) return;
    LockSegments();
    segmentList[index].clear();
    segmentList[index].shrink_to_fit();
    UnlockSegments();
    if (segmentList[0].empty() && segmentList[1].empty()) segmentsDirty = true;
}

// Has no effect until SetSegmentList has been called once. Both paths end by clearing the list
// that isn't current.
void SoundInstance::AppendSegments(uint32_t count, const SegmentEntry* entries, bool append) {
    if (!segmentsStarted) return;
    if (!entries) count = 0;
    LockSegments();
    if (append) {
        std::vector<SegmentEntry>& list = segmentList[segmentCurrent & 1];
        // Keeps the entries up to and including index segmentConsumed and drops those still
        // queued: with five entries and segmentConsumed at 2, three stay and the new ones follow
        // them.
        const size_t kept = std::min<size_t>(list.size(), size_t(segmentConsumed) + 1);
        list.resize(kept);
        list.insert(list.end(), entries, entries + count);
    } else {
        segmentCurrent = 0;
        segmentConsumed = 0;
        segmentSpare = 0;
        segmentList[0].assign(entries, entries + count);
    }
    segmentList[1 - (segmentCurrent & 1)].clear();
    UnlockSegments();
}

}  // namespace snd
