// The DirectSound wave instance base: what its voices tell their buffers
// and when, the stereo level function, the stream lists and the ring fill
// of a resident sound, played through the DirectSound output's mixer.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "audio/DirectSoundCompat.h"
#include "audio/Mixer.h"
#include "sound/data/EaxEffects.h"
#include "sound/data/SoundLinks.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundData.h"
#include "sound/system/VoiceDS.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;

// The tone is 4800 frames of 16-bit mono at 48000 Hz, which is 100 ms or 9600 bytes. That is the
// exact size of the ring below, and the ring test's limits are derived from it.
constexpr uint32_t kTone = 0x0E001170;
constexpr uint32_t kToneFrames = 4800;

// Makes a 16-bit mono buffer: 2 bytes a frame, so the byte rate is twice the sample rate. The
// system's own voice flags are kept and the position flag is added to them. A failed creation
// comes back as null, which the caller has to check.
ds::IDirectSoundBuffer* MakeBuffer(snd::SoundSystemDS& s, uint32_t rate, uint32_t bytes) {
    const xa::WAVEFORMATEX f{xa::kFormatPcm, 1, rate, rate * 2, 2, 16, 0};
    const ds::DSBUFFERDESC d{sizeof(ds::DSBUFFERDESC), s.VoiceBufferFlags() | ds::kGetCurrentPosition2, bytes, &f};
    ds::IDirectSoundBuffer* b = nullptr;
    return s.Device()->CreateSoundBuffer(&d, &b, nullptr) == ds::kOk ? b : nullptr;
}

// A ring voice of a mono sound, as a streamed voice builds one on the base:
// four blocks, refilled by the output's timer once the cursor has left one.
class RingVoice : public snd::VoiceDS {
public:
    // Sizes are in bytes. One block of 2400 bytes holds 1200 mono frames, or 25 ms at 48000 Hz,
    // and the four-block ring of 9600 bytes holds 4800 frames.
    static constexpr uint32_t kBlock = 2400, kRing = 4 * kBlock;
    // The base binds first, because the channel count and sample rate used here come from it. The
    // stream record must exist before the first Fill, which reads its write position and end
    // state. Two of the four blocks are filled before play begins, so the cursor starts on sound
    // and the timer has half a ring in hand. A sound that is not mono is refused, since the fill
    // and the buffer format both assume one channel.
    bool Bind(snd::SoundSystem& system, snd::SoundData& d) override {
        if (!snd::VoiceDS::Bind(system, d) || channelCount != 1) return false;
        data = &d;
        streamRecord = new snd::DSStreamRecord;
        streamRecord->markers.resize(4);
        // One map for each block of the ring, with room for four stretches in each.
        for (snd::SegmentMap& m : streamRecord->markers) m.Alloc(4);
        ds::IDirectSoundBuffer* b = MakeBuffer(*system_, sampleRate, kRing);
        if (!b || !system_->AcquireVoiceSlot(*this, 0, b)) return false;
        Fill(kBlock);
        Fill(kBlock);
        return true;
    }
    // The buffer loops whatever the caller asks for, because the cursor must keep going round the
    // ring. The end of the sound is tracked in the stream record instead, so the loop argument is
    // unused.
    void StartVoice(int32_t loop) override {
        (void)loop;
        if (ds::IDirectSoundBuffer* b = voices[0].Buffer()) b->Play(0, 0, ds::kPlayLooping);
        registered = RegisterStream(2);
    }
    // Refills at most one block a call, and only when a whole block fits between the write
    // position and the play cursor. Without that test a refill would overwrite sound not yet
    // played.
    void FillStream() override {
        uint32_t cursor = 0;
        if (!PlayCursor(&cursor)) return;
        const uint32_t w = streamRecord->writePos;
        // This is the distance from the write position forward to the cursor, round the ring. With
        // the write position at 7200 and the cursor at 1000 it is 1000 + 9600 - 7200 = 3400, so
        // one block of 2400 fits. When the two are equal it is 0, which counts as a full ring and
        // writes nothing.
        const uint32_t elapsed = cursor >= w ? cursor - w : cursor + kRing - w;
        if (elapsed >= kBlock) Fill(kBlock);
    }
    bool StreamsWithoutSegments() const override { return true; }
    uint32_t GetRingBytes() const override { return kRing; }
    uint32_t GetBlockBytes() const override { return kBlock; }
    ds::IDirectSoundBuffer* DataBuffer(uint32_t) override { return nullptr; }
    void SeekSeconds(float) override {}
    // The position is the record's played count; the argument makes no difference here.
    int64_t GetPositionSamples(bool) override { return streamRecord->playedSamples; }

    // The result of RegisterStream, or -1 as long as StartVoice has not run, so a test can tell a
    // refusal from a start that never happened.
    int32_t registered = -1;
    uint32_t fills = 0;
    // Counts how often the end state went from zero to set during a fill. A value of 1 shows that
    // the end was marked once and not again by later fills.
    uint32_t endsWritten = 0;

private:
    // Renders one block into a temporary buffer and then copies it into the ring. When the base
    // supplies nothing, the call returns before counting a fill or touching the ring.
    void Fill(uint32_t bytes) {
        std::vector<int16_t> block(bytes / 2);
        // Both values are taken before FillStreamBuffer runs: the offset, so the lock covers the
        // place this block belongs to, and the end state, so a change made by this very call can
        // be seen.
        const uint32_t at = streamRecord->writePos;
        const bool ended = streamRecord->endState != 0;
        if (!FillStreamBuffer(block.data(), bytes, false)) return;
        ++fills;
        if (!ended && streamRecord->endState != 0) ++endsWritten;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ds::IDirectSoundBuffer* b = voices[0].Buffer();
        // A lock that runs past the end of a DirectSound buffer comes back in two pieces. At
        // offset 8400, for example, 2400 bytes would give 1200 at the end and 1200 at the start.
        // Here both the ring and the steps are whole blocks, but the second piece is still copied
        // if there is one.
        if (b->Lock(at, bytes, &p1, &n1, &p2, &n2, 0) != ds::kOk) return;
        std::memcpy(p1, block.data(), n1);
        if (p2) std::memcpy(p2, reinterpret_cast<const uint8_t*>(block.data()) + n1, n2);
        b->Unlock(p1, n1, p2, n2);
    }
};

// Opens a sound system holding just the test tone. The manual pump means that audio time moves
// only when a test pumps the mixer, which makes frame counts and timer refills repeatable.
class DSVoices : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(1000, 48000, kToneFrames, 0.5), 1, 48000));
        Open();
        sndtest::UseManualPump();
    }
    // The cast is unchecked, so it relies on system 0 being the DirectSound one.
    snd::SoundSystemDS* DS() { return static_cast<snd::SoundSystemDS*>(System(0)); }
    // A bound instance of the tone, outside the system's lists: the test
    // drives it.
    std::unique_ptr<snd::DSResidentVoice> Resident(snd::SoundSystemDS* s) {
        // The checks here do not end the test. If the load fails, Bind is skipped and the returned
        // voice has no sound, which is why several callers assert on its buffer first.
        auto* d = dynamic_cast<snd::SoundData*>(Load(kTone, 1));
        EXPECT_NE(d, nullptr);
        auto v = std::make_unique<snd::DSResidentVoice>();
        // The owner is set by hand before Bind, as this instance is made directly and not by the
        // system.
        v->owner = s;
        EXPECT_TRUE(d && v->Bind(*s, *d));
        return v;
    }
};

// Covers both ends of the table and points inside it. 70 Hz and below give -10000 and 20000 Hz and
// above give 0. 985 Hz gives an even -2800, while 1000 Hz, a little higher, gives -2768; the
// hardware tests use that value again.
TEST(DSLowPass, CutOffsGiveTheTablesAttenuation) {
    const struct {
        float hz;
        int32_t level;
    } cases[] = {{1000, -2768}, {985, -2800}, {70, -10000}, {50, -10000}, {20000, 0}, {30000, 0}, {422, -4900}, {14029, -100}};
    for (const auto& c : cases) EXPECT_EQ(snd::SND_FrequencyToMillibels(c.hz), c.level) << c.hz;
}

// Follows one voice through three states: attached, taken off its slot, and attached again. Values
// set in between must be kept as dirty bits and written by the attach, which then clears them.
TEST_F(DSVoices, ValuesSetWithoutASlotReachTheBufferAtTheAttach) {
    snd::SoundSystemDS* s = DS();
    auto v = Resident(s);
    ASSERT_NE(v->Buffer(), nullptr);
    // The slot pointer is kept, since the voice is about to lose its own and the test still has to
    // read the buffer and attach it again.
    snd::DSVoiceSlot* slot = v->voices[0].voiceSlot;
    // Taken off its slot, the voice only remembers.
    v->voices[0].voiceSlot = nullptr;
    v->SetVolumeAll(-1200);
    v->SetFrequencyAll(50);
    int32_t level = 0;
    slot->buffer->GetVolume(&level);
    EXPECT_NE(level, -1200);
    EXPECT_EQ(v->voices[0].dirty & (snd::kVoiceVolumeDirty | snd::kVoiceFrequencyDirty),
              snd::kVoiceVolumeDirty | snd::kVoiceFrequencyDirty);
    EXPECT_EQ(v->voices[0].frequency, 100u) << "at least 100 Hz";
    // The slot is made ownerless first, so the attach is handed a free slot and not one that still
    // names this voice.
    slot->owner = nullptr;
    v->AttachVoiceSlot(slot, 0);
    uint32_t hz = 0;
    slot->buffer->GetVolume(&level);
    slot->buffer->GetFrequency(&hz);
    EXPECT_EQ(level, -1200);
    EXPECT_EQ(hz, 100u);
    EXPECT_EQ(v->voices[0].dirty, 0u);
    // Now that a slot is attached, the new frequency reaches the buffer straight away, cut from
    // 150000 to 100000.
    v->SetFrequencyAll(150000);
    slot->buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, 100000u) << "at most 100 kHz";
    s->ReleaseInstanceVoices(*v, true);
}

// Builds a channel mix from short lists. Speakers not listed are silent at -10000, while feeds and
// sends not listed keep the values ChannelMix starts with. The low frequency repeats feed 0, so it
// must be set after the feeds are copied. The lists must fit the arrays, as std::copy does not
// check.
snd::SoundInstance::ChannelMix Mix(int32_t level, std::initializer_list<int32_t> speakers,
                                   std::initializer_list<int32_t> feeds = {}, std::initializer_list<int32_t> sends = {}) {
    snd::SoundInstance::ChannelMix m;
    m.level = level;
    std::fill(std::begin(m.speakers), std::end(m.speakers), -10000);
    std::copy(speakers.begin(), speakers.end(), m.speakers);
    std::copy(feeds.begin(), feeds.end(), m.feeds);
    m.lowFrequency = m.feeds[0];
    std::copy(sends.begin(), sends.end(), m.sends);
    return m;
}

// The program's path: without hardware effects every level goes through
// the stereo function, which folds the speakers the mode has onto two.
TEST_F(DSVoices, TheStereoFunctionFollowsTheSpeakerMode) {
    snd::SoundSystemDS* s = DS();
    ASSERT_EQ(s->HardwareEffectLevel(), 0u);
    EXPECT_EQ(snd::kDSLevelFunctions[0], &snd::SND_DSStereoLevels);
    EXPECT_EQ(snd::kDSLevelFunctions[5], &snd::SND_DSStereoLevels);
    auto v = Resident(s);
    const snd::SoundInstance::ChannelMix pans = Mix(-1000, {-200, -900, -1500, -2500, -3100, -4000, -4600});
    const struct {
        const char* what;
        uint32_t mode;
        int32_t feed2To;  // where feed 2 (-300) is rerouted
        int32_t volume, pan;
    } cases[] = {
        {"mode 0: both sides -300", 0, -1, -1000 - 300, 0},
        {"mode 3: front and back, centre on both", 3, -1, -1000 - 4200, -5500 + 4200},
        {"mode 4 as mode 3", 4, -1, -1000 - 4200, -5500 + 4200},
        {"mode 5: sides too", 5, -1, -1000 - 8200, -10100 + 8200},
        {"mode 1: front two", 1, -1, -1000 - 200, -900 + 200},
        {"mode 2: front two", 2, -1, -1000 - 200, -900 + 200},
        {"a feed rerouted above the pan law", 1, 1, -1000 + 700, 700 + 200},
    };
    // Mode and reroute are set for every case because the system keeps them from one case to the
    // next. In the last case feed 2 counts against the mix level: -300 + 1000 = 700, which beats
    // the right side's -900.
    for (const auto& c : cases) {
        s->speakerMode = c.mode;
        s->reroute[2] = c.feed2To;
        snd::SoundInstance::ChannelMix m = pans;
        m.feeds[2] = -300;
        snd::kDSLevelFunctions[s->HardwareEffectLevel()](*v, v->voices[0], m, -2000);
        EXPECT_EQ(v->voices[0].volume, c.volume) << c.what;
        EXPECT_EQ(v->voices[0].pan, c.pan) << c.what;
        // The buffer must read back the same volume, so the function has to pass it on at once and
        // not just store it in the voice.
        int32_t level = 0;
        v->Buffer()->GetVolume(&level);
        EXPECT_EQ(level, c.volume) << c.what;
    }
}

// A channel with its own gain sends by it (clamped as a stored level);
// the others send at the instance's sends.
TEST_F(DSVoices, AChannelWithItsOwnGainSendsByIt) {
    snd::SoundSystemDS* s = DS();
    auto v = Resident(s);
    // The tone is mono, so the count is raised by hand to give MixOf a second channel.
    v->channelCount = 2;
    const int32_t base[4] = {0, -500, 2000, -10000};
    std::copy(base, base + 4, v->sendBase);
    v->flags = (v->flags & ~0x78000u) | 0x20000u;  // send 1 alone absolute
    v->ComputeSpeakerGains(*s);
    v->AddChannelGain(1, -500);
    const snd::SoundInstance::ChannelMix a = v->MixOf(0, *s), b = v->MixOf(1, *s);
    EXPECT_EQ(std::vector<int32_t>(a.sends, a.sends + 4), (std::vector<int32_t>{0, -500, 2000, -10000}));
    EXPECT_EQ(std::vector<int32_t>(b.sends, b.sends + 4), (std::vector<int32_t>{-500, -500, 600, -10000}));
    s->ReleaseInstanceVoices(*v, true);
}

// A property set of the test's own: every write that reaches it.
struct PropertyWrite {
    snd::EaxGuid set;
    uint32_t id;
    std::vector<uint8_t> data;
    int32_t Int(size_t word) const {
        int32_t v = 0;
        // Data that is too short reads as 0, the same as a real zero, so tests that depend on the
        // layout also check the size.
        if (data.size() >= 4 * word + 4) std::memcpy(&v, data.data() + 4 * word, 4);
        return v;
    }
    xa::GUID Guid(size_t at = 0) const {
        xa::GUID g{};
        if (data.size() >= at + sizeof g) std::memcpy(&g, data.data() + at, sizeof g);
        return g;
    }
};
bool Same(const xa::GUID& a, const xa::GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct FakeProperties : snd::EaxPropertySet {
    int32_t QuerySupported(const snd::EaxGuid&, uint32_t, uint32_t* support) override {
        *support = 3;
        return 0;
    }
    int32_t Set(const snd::EaxGuid& set, uint32_t id, const void* data, uint32_t size) override {
        const auto* b = static_cast<const uint8_t*>(data);
        // The bytes are copied because the caller's block need not outlive the call.
        writes.push_back({set, id, std::vector<uint8_t>(b, b + size)});
        return 0;
    }
    std::vector<PropertyWrite> writes;
};

// A card with hardware effects, for the output that has none.
struct FakeCard : snd::EaxDevice {
    snd::EaxPropertySet* CreateProbe() override { return &probe; }
    void ReleaseProbe(snd::EaxPropertySet*) override {}
    FakeProperties probe;
};

// The tone's voice on an output whose hardware effects are set up, its
// slot with a property set of the test's.
class DSHardwareVoices : public DSVoices {
protected:
    // The probe with the fake card raises the effect level to 6, which later picks the entry of
    // kDSLevelFunctions. The voice has already bound to its slot when the test's property set is
    // put in, so the slot is freed and attached again to send a complete set of writes there.
    // Those writes are still waiting when the test body starts.
    void SetUp() override {
        DSVoices::SetUp();
        s_ = DS();
        snd::SND_ProbeEaxDS(*s_, flags_, &card_);
        ASSERT_EQ(s_->HardwareEffectLevel(), 6u);
        v_ = Resident(s_);
        ASSERT_NE(v_->Buffer(), nullptr);
        snd::DSVoiceSlot* slot = v_->voices[0].voiceSlot;
        slot->propertySet = &voice_;
        slot->owner = nullptr;
        v_->AttachVoiceSlot(slot, 0);
    }
    // The voice gives back its slot while the system is still open, then goes away before the base
    // closes it. The check covers a setup that stopped before the voice was made.
    void TearDown() override {
        if (v_) s_->ReleaseInstanceVoices(*v_, true);
        v_.reset();
        DSVoices::TearDown();
    }
    // Takes the list and leaves an empty one, so each call returns only what was written since the
    // last.
    std::vector<PropertyWrite> Written() { return std::exchange(voice_.writes, {}); }
    static std::vector<uint32_t> Ids(const std::vector<PropertyWrite>& w) {
        std::vector<uint32_t> ids;
        for (const PropertyWrite& p : w) ids.push_back(p.id);
        return ids;
    }

    uint32_t flags_ = snd::kDsHardware3D | snd::kDsHardwarePropertySets;
    FakeCard card_;
    FakeProperties voice_;
    snd::SoundSystemDS* s_ = nullptr;
    std::unique_ptr<snd::DSResidentVoice> v_;
};

// Reads the writes left by the fixture's attach, so Written must not be called before this. Both
// the order and the number of ids matter.
TEST_F(DSHardwareVoices, TheAttachWritesEveryPropertyOnceThroughTheSourceSet) {
    EXPECT_EQ(snd::kDSLevelFunctions[6], &snd::SND_DSSpeakerLevels);
    const std::vector<PropertyWrite> w = Written();
    ASSERT_EQ(Ids(w), (std::vector<uint32_t>{1, 29, 27, 24, 24, 24, 24}));
    for (const PropertyWrite& p : w) EXPECT_TRUE(Same(p.set, snd::kEaxSourceSet)) << p.id;
    EXPECT_EQ(w[0].data.size(), 76u);
    EXPECT_EQ(w[1].data.size(), 64u);
    const uint32_t ids[8] = {1, 3, 2, 7, 5, 8, 4, 9};
    // The 64 bytes are eight pairs of speaker id and level. The ids are not in counting order,
    // since the pair index follows the order of the mix's speakers, with the low frequency last.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(w[1].Int(2 * i), int32_t(ids[i])) << "speaker pair " << i;
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(Same(w[2].Guid(16 * i), snd::kEaxSlotSets[i])) << "active slot " << i;
        EXPECT_EQ(w[3 + i].data.size(), 48u);
        EXPECT_TRUE(Same(w[3 + i].Guid(), snd::kEaxSlotSets[i])) << "send " << i;
        EXPECT_EQ(w[3 + i].Int(4), -10000) << "send " << i;
    }
    // The attach must have cleared the dirty bits, or this second apply would send everything
    // again.
    v_->ApplyVoice(v_->voices[0]);
    EXPECT_TRUE(Written().empty()) << "nothing left dirty";
}

// The speaker function's cases in turn on the one voice: each writes what
// it changed and nothing else.
TEST_F(DSHardwareVoices, TheSpeakerFunctionWritesWhatChanged) {
    // Drops the writes of the attach, which are not part of the first case.
    Written();
    constexpr int32_t S = -10000;
    struct Send {
        int32_t slot;  // -1: the null GUID
        int32_t level;
    };
    // One call and what it should write. The ids are in writing order; speakers, level and hf are
    // compared only when their property is among them, so zeros elsewhere are fillers.
    struct Case {
        const char* what;
        int32_t master;
        std::array<int32_t, 5> reroute;
        snd::SoundInstance::ChannelMix mix;
        int32_t lowPass;
        std::vector<uint32_t> ids;
        std::array<int32_t, 8> speakers;  // when written
        int32_t level, hf;                // when written
        std::vector<Send> sends;          // the short send records, in slot order
    };
    const std::array<int32_t, 5> none = {0, -1, -1, -1, -1};
    // In the third case feed 1 gives -1200 + 1000 = -200 and beats pair 1's -400. Feed 2 gives
    // -6000 and loses to pair 3's -5000, and feed 3 points at pair 7 and is ignored. The low
    // frequency is -4000 + 1000 = -3000, and the source level is -1000 with the master's -500, so
    // -1500.
    const Case cases[] = {
        {"speakers clamped, the low frequency against the level, silent sends leave their slots", 0, none,
         Mix(0, {500, -12000, -300}, {-2000}, {S, S, S, S}), 0, {29, 27, 23, 23, 23, 23},
         {0, S, -300, S, S, S, S, -2000}, 0, 0, {{-1, S}, {-1, S}, {-1, S}, {-1, S}}},
        {"the same again writes nothing", 0, none, Mix(0, {500, -12000, -300}, {-2000}, {S, S, S, S}), 0, {}, {}, 0, 0, {}},
        {"feeds raise a pair only when louder and only pairs 0..6; the level with the master's", -500,
         {0, 1, 3, 7, -1}, Mix(-1000, {-600, -400, S, -5000}, {-4000, -1200, -7000, -1000, 0}, {S, S, S, S}), -2768,
         {5, 6, 29}, {-600, -200, S, -5000, S, S, S, -3000}, -1500, -2768, {}},
        {"the source level at most 1000, the high frequencies at most 0", 0, none,
         Mix(3000, {-600, -400, S, -5000}, {}, {S, S, S, S}), 200, {5, 6, 29}, {-600, -400, S, -5000, S, S, S, S},
         1000, 0, {}},
        {"the source level at least -10000", 0, none, Mix(-12000, {-600, -400, S, -5000}, {}, {S, S, S, S}), 0, {5, 29},
         {-600, -400, S, -5000, S, S, S, 0}, -10000, 0, {}},
        {"a send at -9999 takes its slot, one below stays out; send levels at most 0", 0, none,
         Mix(-12000, {-600, -400, S, -5000}, {}, {-9999, -10000, 200, -3000}), 0, {27, 23, 23, 23}, {}, 0, 0,
         {{0, -9999}, {2, 0}, {3, -3000}}},
        {"a send falling below -9999 leaves its slot", 0, none,
         Mix(-12000, {-600, -400, S, -5000}, {}, {-10000, -10000, 200, -3000}), 0, {27, 23}, {}, 0, 0, {{-1, S}}},
    };
    for (const Case& c : cases) {
        s_->ApplyMasterLevel(c.master);
        std::copy(c.reroute.begin(), c.reroute.end(), s_->reroute);
        snd::kDSLevelFunctions[s_->HardwareEffectLevel()](*v_, v_->voices[0], c.mix, c.lowPass);
        const std::vector<PropertyWrite> w = Written();
        // This check ends the test on a mismatch, since the loop below reads each record by the
        // layout its id implies.
        ASSERT_EQ(Ids(w), c.ids) << c.what;
        size_t send = 0;
        for (const PropertyWrite& p : w) {
            switch (p.id) {
                case 29:
                    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(p.Int(2 * i + 1), c.speakers[i]) << c.what << ", pair " << i;
                    break;
                case 5: EXPECT_EQ(p.Int(0), c.level) << c.what; break;
                case 6: EXPECT_EQ(p.Int(0), c.hf) << c.what; break;
                case 23: {
                    ASSERT_LT(send, c.sends.size()) << c.what;
                    // The index moves on here, so the messages below count the sends from 1.
                    const Send e = c.sends[send++];
                    EXPECT_EQ(p.data.size(), 24u);
                    EXPECT_TRUE(Same(p.Guid(), e.slot < 0 ? xa::GUID{} : snd::kEaxSlotSets[e.slot]))
                        << c.what << ", send " << send;
                    EXPECT_EQ(p.Int(4), e.level) << c.what << ", send " << send;
                    break;
                }
                case 27:
                    for (uint32_t i = 0; i < 4; ++i)
                        EXPECT_TRUE(Same(p.Guid(16 * i), v_->voices[0].sends[i].slot)) << c.what << ", active slot " << i;
                    break;
                default: break;
            }
        }
        // Catches expected send records that were never written.
        EXPECT_EQ(send, c.sends.size()) << c.what;
    }
}

// With hardware effects a frame's level and low-pass reach the voice's
// source properties (the buffer's own volume and pan are left alone).
TEST_F(DSHardwareVoices, TheFramesLevelReachesTheSourceProperties) {
    Written();
    v_->volume = -1500;
    v_->flags |= snd::kLowPassRequested;
    v_->frameGainExtra = 1000;
    v_->ComputeGains(*s_);
    const std::vector<PropertyWrite> w = Written();
    // Returns the first write with this id, or null. The pointer leads into w, which stays
    // unchanged until the test ends.
    auto find = [&w](uint32_t id) {
        const auto it = std::find_if(w.begin(), w.end(), [id](const PropertyWrite& p) { return p.id == id; });
        return it == w.end() ? nullptr : &*it;
    };
    ASSERT_NE(find(5), nullptr);
    EXPECT_EQ(find(5)->Int(0), -1500);
    ASSERT_NE(find(6), nullptr);
    EXPECT_EQ(find(6)->Int(0), -2768) << "1000 Hz";
    EXPECT_NE(find(29), nullptr) << "the pan law's speakers";
    EXPECT_EQ(find(1), nullptr) << "the levels alone, not the whole block";
    // Starts at 1 so that a GetVolume that stores nothing cannot pass for the expected 0.
    int32_t level = 1;
    v_->Buffer()->GetVolume(&level);
    EXPECT_EQ(level, 0) << "the buffer stays at the master level";
    v_->ComputeGains(*s_);
    EXPECT_TRUE(Written().empty()) << "an unchanged frame writes nothing";
}

// With a limit of one stream, a second voice is refused until the first has left the list. The
// refused voice's record must keep kind 0, so it does not look registered.
TEST_F(DSVoices, TheStreamListHoldsAtMostTheStreamLimit) {
    snd::SoundSystemDS* s = DS();
    s->maxStreams = 1;
    // The new limit is applied before either voice registers.
    s->ApplyMaxStreams();
    auto* d = dynamic_cast<snd::SoundData*>(Load(kTone, 1));
    ASSERT_NE(d, nullptr);
    RingVoice a, b;
    for (RingVoice* v : {&a, &b}) {
        v->owner = s;
        ASSERT_TRUE(v->Bind(*s, *d));
    }
    EXPECT_EQ(a.RegisterStream(2), 1);
    EXPECT_EQ(b.RegisterStream(2), 0) << "full";
    EXPECT_EQ(b.streamRecord->kind, 0);
    a.UnregisterStream();
    EXPECT_EQ(b.RegisterStream(2), 1);
    EXPECT_EQ(s->StreamLists().Count(2), 1u);
    s->ReleaseInstanceVoices(a, true);
    s->ReleaseInstanceVoices(b, true);
}

// The 100 ms tone through a ring of four 50 ms blocks: the timer refills
// the blocks the cursor left, the end is written once, the rest of the
// ring is silence, and the instance stops once the cursor has passed the
// end.
TEST_F(DSVoices, ARingPlaysTheResidentSoundOnceAndStopsAfterItsEnd) {
    snd::SoundSystemDS* s = DS();
    auto* d = dynamic_cast<snd::SoundData*>(Load(kTone, 1));
    ASSERT_NE(d, nullptr);
    RingVoice v;
    v.owner = s;
    ASSERT_TRUE(v.Bind(*s, *d));
    v.Start(0);
    EXPECT_EQ(v.registered, 1);
    std::vector<float> out;
    uint32_t stoppedAt = 0;
    // Gives up after one second of audio. As stoppedAt is stored as frames + 480, it is never 0
    // after a stop, and 0 means the voice did not stop.
    for (uint32_t frames = 0; frames < 48000 && !stoppedAt; frames += 480) {
        s->frameTime = 0.01f;
        v.ComputeGains(*s);
        audio::Mixer::Get().Pump(480);
        const std::vector<float> got = audio::Mixer::Get().TakeCaptured();
        out.insert(out.end(), got.begin(), got.end());
        if (v.playState == snd::kStopped) stoppedAt = frames + 480;
    }
    EXPECT_EQ(v.endsWritten, 1u);
    // The tone's 4800 frames at 1200 a block need four fills, two of which were made by Bind.
    EXPECT_GE(v.fills, 4u);
    ASSERT_NE(stoppedAt, 0u) << "the instance stops";
    // The limit is 4800 + 2400 = 7200 frames: the tone and two blocks, with bytes halved to get
    // frames.
    EXPECT_LE(stoppedAt, kToneFrames + 2 * RingVoice::kBlock / 2) << "within the block after the end";
    EXPECT_EQ(s->StreamLists().Count(2), 0u) << "the stop leaves the list";
    // Centred on two speakers: -301 on each.
    const double amplitude = 0.5 * SND_MillibelsToLinear(-301);
    size_t sounding = 0;
    // Looks at the left sample of each stereo frame. A period has 48 frames, and at most two of
    // them lie so near a zero crossing that they miss the threshold. Over the tone's 100 periods
    // that is up to 200 frames, which the tolerance allows.
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (std::fabs(out[i * 2]) > 0.05 * amplitude) ++sounding;
    EXPECT_NEAR(double(sounding), double(kToneFrames), 200.0) << "the tone once";
    EXPECT_NEAR(sndtest::Peak(out, 2, 0, 0), amplitude, 0.02);
    EXPECT_NEAR(sndtest::Frequency(out, 2, 0, 480), 1000.0, 10.0);
    s->ReleaseInstanceVoices(v, true);
}

}  // namespace
