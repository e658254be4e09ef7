// The DirectSound output's hardware effects through a property set of
// the test's own: detection and release, the slots' volume rule, effect
// loads with their defaults, the parameter ranges, and the queue the
// timer thread drains in order.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "audio/Mixer.h"
#include "sound/data/EaxEffects.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/tests/ToneAnalysis.h"

namespace {

using namespace snd;

bool Same(const EaxGuid& a, const EaxGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Write {
    EaxGuid set;
    uint32_t id;
    std::vector<uint8_t> data;
    float F(size_t i = 0) const {
        float f;
        std::memcpy(&f, data.data() + 4 * i, 4);
        return f;
    }
    int32_t I() const {
        int32_t v;
        std::memcpy(&v, data.data(), 4);
        return v;
    }
};

struct FakeSet : EaxPropertySet {
    int32_t QuerySupported(const EaxGuid& set, uint32_t id, uint32_t* support) override {
        *support = Same(set, refused) && id == refusedId ? 1 : 3;
        return 0;
    }
    int32_t Set(const EaxGuid& set, uint32_t id, const void* data, uint32_t size) override {
        const auto* b = static_cast<const uint8_t*>(data);
        writes.push_back({set, id, std::vector<uint8_t>(b, b + size)});
        return 0;
    }
    EaxGuid refused{};
    uint32_t refusedId = 0;
    std::vector<Write> writes;
};

struct FakeDevice : EaxDevice {
    EaxPropertySet* CreateProbe() override {
        ++probes;
        return fail ? nullptr : &set;
    }
    void ReleaseProbe(EaxPropertySet*) override { ++released; }
    FakeSet set;
    bool fail = false;
    int probes = 0, released = 0;
};

constexpr uint32_t kHardware = kDsHardware3D | kDsHardwarePropertySets;

TEST(Eax, DetectionNeedsHardwareAndEveryPropertySet) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool failProbe;
        EaxGuid refused;
        uint32_t refusedId;
        uint32_t sends;
        bool available;
        uint32_t activeSends;
    };
    const Case cases[] = {
        {"no hardware 3-D buffers", 0x1, false, {}, 0, 4, false, 0},
        {"the probe buffer fails", kHardware, true, {}, 0, 4, false, 0},
        {"no source properties", kHardware, false, kEaxSourceSet, 1, 4, false, 0},
        {"slot 2 without its record", kHardware, false, kEaxSlotSets[2], 0x10001, 4, false, 0},
        {"six sends asked", kHardware, false, {}, 0, 6, true, 4},
        {"two sends asked", kHardware, false, {}, 0, 2, true, 2},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        device.fail = c.failProbe;
        device.set.refused = c.refused;
        device.set.refusedId = c.refusedId;
        uint32_t flags = c.flags;
        EaxEffects eax;
        EXPECT_EQ(eax.Probe(flags, c.sends, &device), c.available) << c.what;
        EXPECT_EQ(eax.Available(), c.available) << c.what;
        EXPECT_EQ((flags & kDsEaxOn) != 0, c.available) << c.what;
        EXPECT_EQ(device.probes, (c.flags & kHardware) == kHardware ? 1 : 0) << c.what;
        EXPECT_EQ(eax.QueueProperty(kEaxContextSet, 1, &flags, 4), c.available ? 1 : 0) << c.what;
        if (!c.available) {
            EXPECT_EQ(device.released, device.probes - (c.failProbe ? 1 : 0)) << c.what;
            EXPECT_EQ(eax.Version(), 0u);
            continue;
        }
        EXPECT_EQ(eax.Version(), 6u);
        EXPECT_EQ(eax.SlotCount(), 4u);
        EXPECT_EQ(eax.ActiveSends(), c.activeSends) << c.what;
        // The version record went at once: version 6 and the sends asked.
        ASSERT_EQ(device.set.writes.size(), 1u);
        EXPECT_TRUE(Same(device.set.writes[0].set, kEaxContextSet));
        EXPECT_EQ(device.set.writes[0].id, 8u);
        EXPECT_EQ(device.set.writes[0].I(), 6);
        // Release unlocks the four slots at once, before the probe goes.
        eax.Release();
        ASSERT_EQ(device.set.writes.size(), 5u);
        for (uint32_t s = 0; s < 4; ++s) {
            EXPECT_TRUE(Same(device.set.writes[1 + s].set, kEaxSlotSets[s]));
            EXPECT_EQ(device.set.writes[1 + s].id, 0x10004u);
        }
        EXPECT_EQ(device.released, 1);
        EXPECT_EQ(flags & kDsEaxOn, 0u);
    }
}

class Available : public ::testing::Test {
protected:
    void SetUp() override {
        flags_ = kHardware;
        ASSERT_TRUE(eax_.Probe(flags_, 4, &device_));
        device_.set.writes.clear();
    }
    std::vector<Write> Drained() {
        eax_.Drain();
        std::vector<Write> w = device_.set.writes;
        device_.set.writes.clear();
        return w;
    }
    FakeDevice device_;
    uint32_t flags_ = 0;
    EaxEffects eax_;
};

TEST_F(Available, SlotVolumesAreCappedAndSilencedBelowMinus7999) {
    struct Case {
        int32_t in, stored;
        bool queued;
    };
    const Case cases[] = {{250, 0, false}, {-100, -100, true}, {250, 0, true}, {0, 0, false}, {-7998, -7998, true}, {-7999, -10000, true},
                          {-12000, -10000, false}};
    for (const Case& c : cases) {
        eax_.SetSlotVolume(1, c.in);
        EXPECT_EQ(eax_.Slot(1).record.volume, c.stored) << c.in;
        const std::vector<Write> w = Drained();
        ASSERT_EQ(w.size(), c.queued ? 1u : 0u) << c.in;
        if (c.queued) {
            EXPECT_EQ(w[0].id, 0x10003u);
            EXPECT_EQ(w[0].I(), c.stored);
        }
    }
}

TEST_F(Available, LoadsWriteDefaultsAndTheSlotRecordAndParametersAreClampedAndMirrored) {
    eax_.LoadEffect(0, 1);
    EXPECT_FLOAT_EQ(eax_.Slot(0).ParamFloat(6), 1.49f) << "the reverb's decay time";
    EXPECT_EQ(eax_.Slot(0).ParamInt(27), 0x3F);
    std::vector<Write> w = Drained();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].id, 0x10002u);
    EXPECT_TRUE(Same(*reinterpret_cast<const EaxGuid*>(w[0].data.data()), SND_EaxEffectGuid(1)));
    EXPECT_EQ(w[1].id, 0x10001u);
    EXPECT_EQ(w[1].data.size(), 36u);
    EXPECT_FLOAT_EQ(w[1].F(8), 0.25f) << "the occlusion ratio";

    const int32_t environment = 3;
    eax_.SetParameter(0, 2, &environment, 4);
    EXPECT_TRUE(Drained().empty()) << "the environment is not taken";
    const float decay = 30.0f;
    eax_.SetParameter(0, 8, &decay, 4);
    w = Drained();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_FLOAT_EQ(w[0].F(), 20.0f);
    EXPECT_FLOAT_EQ(eax_.Slot(0).ParamFloat(6), 20.0f);
    const float pan[3] = {-0.5f, 0.3f, 1.7f};
    eax_.SetParameter(0, 13, pan, 12);
    w = Drained();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_FLOAT_EQ(w[0].F(0), 0.0f);
    EXPECT_FLOAT_EQ(w[0].F(1), 0.3f);
    EXPECT_FLOAT_EQ(w[0].F(2), 1.0f);
    EXPECT_FLOAT_EQ(eax_.Slot(0).ParamFloat(13), 1.0f) << "words 11-13";
    const int32_t room = 500;
    eax_.SetParameter(0, 14, &room, 4);
    EXPECT_EQ(eax_.Slot(0).ParamInt(14), 500) << "the reverb level, after the first pan";

    eax_.LoadEffect(2, 0);
    Drained();
    const float damping = 1.5f;
    eax_.SetParameter(2, 4, &damping, 4);
    w = Drained();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_FLOAT_EQ(w[0].F(), 0.99f);
    EXPECT_FLOAT_EQ(eax_.Slot(2).ParamFloat(2), 0.99f);
    EXPECT_FLOAT_EQ(eax_.Slot(2).ParamFloat(0), 0.1f) << "the echo's default delay";

    // No effect: a null GUID, silence, both writes still queued; no parameters.
    eax_.LoadEffect(3, 3);
    EXPECT_EQ(eax_.Slot(3).record.volume, -10000);
    EXPECT_EQ(Drained().size(), 2u);
    eax_.SetParameter(3, 2, &decay, 4);
    EXPECT_TRUE(Drained().empty());
}

TEST_F(Available, TheQueueDrainsInOrderAndNothingWhenOff) {
    for (int32_t v : {-100, -200, -300}) eax_.SetSlotVolume(0, v);
    EXPECT_EQ(eax_.QueuedCount(), 3u);
    const std::vector<Write> w = Drained();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].I(), -100);
    EXPECT_EQ(w[2].I(), -300);
    eax_.Release();
    eax_.SetSlotVolume(0, -400);
    EXPECT_EQ(eax_.Slot(0).record.volume, -400) << "the mirror still follows";
    EXPECT_EQ(eax_.QueuedCount(), 0u);
}

// The mixer's DirectSound device has no hardware 3-D buffers: the output
// opens with its backend off, and the backend goes with the close.
TEST(Eax, TheDirectSoundOutputOpensWithEaxOff) {
    sndtest::UseManualPump();
    SoundSystem* s = SND_CreateSoundSystem(0);
    ASSERT_EQ(s->OpenDevice(nullptr), 1);
    const EaxEffects* eax = SND_EaxOf(*s);
    ASSERT_NE(eax, nullptr);
    EXPECT_FALSE(eax->Available());
    EXPECT_EQ(eax->Version(), 0u);
    s->CloseDevice();
    EXPECT_EQ(SND_EaxOf(*s), nullptr);
    SND_DestroySoundSystem();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

}  // namespace
