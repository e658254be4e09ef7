// Sound-modifier descriptors read from payloads written word by word by
// type and stored version, and the descriptor's table of them: tag 18,
// the limits, the old pan levels' upgrade and inheritance from a parent.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sound/data/Modifiers.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/tests/DescriptorBytes.h"

namespace {

using sndtest::Le;
using sndtest::ReadDescriptor;
using sndtest::ReadWith;
using sndtest::Tail;
using namespace snd;

// Builds stored payloads by hand, reads them back through ModifierDesc or a whole SoundDescriptor,
// and checks the resulting fields. The first tests create a modifier by type number and call Read
// with an explicit version, so each layout is exercised without a descriptor around it. The later
// ones wrap the same payloads in a descriptor, where the type and version come from the stream and
// the result lands in the descriptor's table. The last test links two descriptors and runs
// Finalize to merge the tables. Payload writers must emit words in exactly the order the stored
// version expects.
std::unique_ptr<ModifierDesc> ReadModifier(uint32_t type, uint32_t version, const Le& payload) {
    std::unique_ptr<ModifierDesc> m = ModifierDesc::Create(type);
    if (!m) return nullptr;
    const bool ok = ReadWith(payload, [&](StreamReader& r) { return m->Read(r, version); });
    // Null stands for both an unknown type and a refused read, so a test expecting null should use
    // a type the factory knows if it means to check the read.
    return ok ? std::move(m) : nullptr;
}

// The cast is to a reference, so a modifier of another class throws std::bad_cast instead of
// yielding null. The pointer must not be null, which is why callers assert it first. The result
// refers into the modifier and is valid only while its unique_ptr lives.
template <typename T>
const T& As(const std::unique_ptr<ModifierDesc>& m) {
    return dynamic_cast<const T&>(*m);
}

TEST(ModifierTypes, TheFactoryKnowsOneToTwentyEightAndThirtyWithTheirDefaults) {
    // Runs past both ends of the range, so 0, 29, 31 and 32 are all expected to give null.
    for (uint32_t t = 0; t <= 32; ++t) {
        const bool known = (t >= 1 && t <= 28) || t == 30;
        auto m = ModifierDesc::Create(t);
        ASSERT_EQ(m != nullptr, known) << t;
        if (m) {
            EXPECT_EQ(m->type, t);
            EXPECT_EQ(m->channelMask, 0u);
        }
    }
    // The pointer is kept in a variable because r refers into the object it owns.
    const auto rolloff = ModifierDesc::Create(6);
    const auto& r = As<RolloffModifier>(rolloff);
    EXPECT_EQ(r.mode, 1u);
    EXPECT_FLOAT_EQ(r.distances[2][1], 168.0f);
    EXPECT_FLOAT_EQ(r.exponents[1], 2.8205557f);
    const auto curve = ModifierDesc::Create(12);
    EXPECT_EQ(As<ParameterCurveModifier>(curve).flags, 0x800101u);
    EXPECT_EQ(curve->version, 0x1004);
    const auto speakers = ModifierDesc::Create(30);
    EXPECT_EQ(As<SpeakerLevelsModifier>(speakers).gains[31], -10000);
    // Here the temporary pointer lives to the end of the full expression, long enough to read one
    // member but not to keep a reference.
    EXPECT_FLOAT_EQ(As<ConeModifier>(ModifierDesc::Create(26)).innerCos, 0.867f);
    EXPECT_EQ(As<DistanceFilterModifier>(ModifierDesc::Create(24)).cutoff, 5000u);
}

TEST(ModifierPayloads, EachVersionReadsItsOwnLayout) {
    // Doppler before and from version 1.
    auto d0 = ReadModifier(2, 0, Le().F32(2).F32(4));
    ASSERT_TRUE(d0);
    EXPECT_FLOAT_EQ(As<DopplerModifier>(d0).maxFactor, 4.0f);
    EXPECT_FLOAT_EQ(As<DopplerModifier>(d0).minFactor, 1.0f) << "the default stays";
    // The third word replaces the default minimum, and the last two come back as curve keys in
    // stored order.
    auto d1 = ReadModifier(2, 1, Le().F32(2).F32(4).F32(0.5f).U32(0x11).U32(0x12));
    ASSERT_TRUE(d1);
    EXPECT_EQ(d1->CurveKeys(), (std::vector<uint32_t>{0x11, 0x12}));
    // The envelopes' duration from version 1; a curve key of 0 is kept as none.
    auto f0 = ReadModifier(3, 0, Le().U32(0));
    ASSERT_TRUE(f0);
    EXPECT_FLOAT_EQ(As<EnvelopeModifier>(f0).duration, 0.0f);
    auto f1 = ReadModifier(4, 1, Le().U32(0x33).F32(1.5f));
    ASSERT_TRUE(f1);
    EXPECT_FLOAT_EQ(As<EnvelopeModifier>(f1).duration, 1.5f);
    EXPECT_EQ(As<EnvelopeModifier>(f1).curve, 0x33u);
    // Distance filter: the mask and the lowest occlusion cut-off from 2.
    auto l1 = ReadModifier(24, 1, Le().U32(3000).U32(0));
    ASSERT_TRUE(l1);
    EXPECT_EQ(l1->channelMask, 0u);
    // The third word goes to channelMask and the fourth to the cut-off; the version 1 payload
    // above ends before both, leaving the mask at 0.
    auto l2 = ReadModifier(24, 2, Le().U32(3000).U32(0).U32(0x80000000u).U32(400));
    ASSERT_TRUE(l2);
    EXPECT_EQ(l2->channelMask, DistanceFilterModifier::kUseOcclusion);
    EXPECT_EQ(As<DistanceFilterModifier>(l2).lowestOcclusionCutoff, 400u);
    // Extra level: flags and curve from 1.
    auto e1 = ReadModifier(25, 1, Le().I32(-250).U32(1).U32(0x44));
    ASSERT_TRUE(e1);
    EXPECT_EQ(As<ExtraLevelModifier>(e1).level, -250);
    EXPECT_EQ(As<ExtraLevelModifier>(e1).curve, 0x44u);
    // Volume and multi-emitter: one word; type 27: nothing.
    auto v = ReadModifier(7, 0, Le().I32(-700));
    ASSERT_TRUE(v);
    EXPECT_EQ(As<WordModifier>(v).value, -700);
    EXPECT_TRUE(ReadModifier(27, 0, Le()));
    // Speaker levels with and without the fallback.
    Le withFallback;
    withFallback.U32(1).I32(-300);
    // Each gain is distinct so that a shifted read shows: index 4 * 7 + 3 is 31, hence -3100.
    for (int i = 0; i < 32; ++i) withFallback.I32(-100 * i);
    auto s = ReadModifier(30, 0, withFallback);
    ASSERT_TRUE(s);
    EXPECT_EQ(As<SpeakerLevelsModifier>(s).fallback, -300);
    EXPECT_EQ(As<SpeakerLevelsModifier>(s).gains[4 * 7 + 3], -3100) << "row 7, gain 3";
    Le withoutFallback;
    // Flags of 2 lack bit 0, so no fallback word is written. If the reader took one anyway,
    // gains[0] would be -150 rather than -50.
    withoutFallback.U32(2);
    for (int i = 0; i < 32; ++i) withoutFallback.I32(-100 * i - 50);
    auto n = ReadModifier(30, 0, withoutFallback);
    ASSERT_TRUE(n);
    EXPECT_EQ(As<SpeakerLevelsModifier>(n).flags, 2u);
    EXPECT_EQ(As<SpeakerLevelsModifier>(n).fallback, 0) << "none stored";
    EXPECT_EQ(As<SpeakerLevelsModifier>(n).gains[0], -50) << "the gains follow the flags";
    EXPECT_EQ(As<SpeakerLevelsModifier>(n).gains[31], -3150);
}

TEST(ModifierPayloads, OldChannelWordsBuildTheChannelMask) {
    struct Case {
        uint16_t channel, centre;
        uint32_t mask;
    };
    // A channel other than 0xFFFF sets one bit, and 35 wraps to bit 3. A centre word other than
    // 0xFFFF adds 0x100 whatever its value, so {35, 0} gives 0x8 | 0x100 = 0x108. The first
    // element names Case so that the list's type can be deduced.
    for (const Case c : {Case{0xFFFF, 2, 0x100}, {3, 0xFFFF, 0x8}, {35, 0, 0x108}, {0xFFFF, 0xFFFF, 0}}) {
        auto cone = ReadModifier(26, 1, Le().Zeros(8).F32(0.9f).F32(0.5f).U32(0).U32(0).F32(0).F32(1).F32(0)
                                             .U16(c.channel).U16(c.centre));
        ASSERT_TRUE(cone);
        EXPECT_EQ(cone->channelMask, c.mask) << c.channel << " " << c.centre;
        EXPECT_FLOAT_EQ(As<ConeModifier>(cone).orientation[1], 1.0f);
    }
    // Version 2 stores the finished mask as one word in place of the two 16-bit ones.
    auto cone2 = ReadModifier(26, 2, Le().Zeros(8).F32(0.9f).F32(0.5f).U32(0).U32(0).F32(0).F32(0).F32(1).U32(0x5));
    ASSERT_TRUE(cone2);
    EXPECT_EQ(cone2->channelMask, 0x5u);
    // Rolloff: v1's mode bit 0x10 marks the centre and 0x30 is cleared.
    auto rolloffBody = [](uint32_t mode) {
        Le e;
        e.U32(mode);
        for (int i = 0; i < 9; ++i) e.F32(float(10 * (i + 1)));
        e.F32(2.0f);
        for (int i = 0; i < 9; ++i) e.F32(0.25f);
        return e;
    };
    auto r0 = ReadModifier(6, 0, rolloffBody(0x31));
    ASSERT_TRUE(r0);
    EXPECT_EQ(As<RolloffModifier>(r0).mode, 0x31u);
    EXPECT_FLOAT_EQ(As<RolloffModifier>(r0).distances[1][2], 60.0f);
    // Channel 1 gives 0x2 and mode bit 0x10 gives 0x100, together 0x102, even though the second
    // word is 0xFFFF. Clearing 0x30 from 0x31 leaves mode 0x1. Version 0 above keeps all of 0x31.
    auto r1 = ReadModifier(6, 1, rolloffBody(0x31).U16(1).U16(0xFFFF));
    ASSERT_TRUE(r1);
    EXPECT_EQ(As<RolloffModifier>(r1).mode, 0x1u);
    EXPECT_EQ(r1->channelMask, 0x102u);
    auto r3 = ReadModifier(6, 3, rolloffBody(1).U32(0x3).U32(0xA).U32(0xB).U32(0xC));
    ASSERT_TRUE(r3);
    EXPECT_EQ(r3->channelMask, 0x3u);
    EXPECT_EQ(r3->CurveKeys(), (std::vector<uint32_t>{0xA, 0xB, 0xC}));
    // Only one of the three curve keys is present.
    EXPECT_FALSE(ReadModifier(6, 3, rolloffBody(1).U32(0x3).U32(0xA))) << "cut short";
}

TEST(ModifierPayloads, ParameterCurvesByVersion) {
    struct Case {
        uint32_t version;
        uint32_t flags;
        uint32_t wantFlags, wantMask;
        float wantSmoothing;
    };
    // Two rows traced: 0x06000B01 loses 0x06000000, and its code 0x0B becomes 0x01 plus mask bit
    // 2, leaving 0x101 and mask 0x4. In 0x233 the low byte 0x33 is input 51; the stored mask turns
    // 0x200 into 0x100 and the clamp adds 0x800000, giving 0x800133.
    const Case cases[] = {
        {0x0FFF, 0x0201, 0x0201, 0, 1.0f},                    // flags and curve only
        {0x1000, 0x06000201, 0x06000201, 0, 1.0f},            // and the ramp words
        {0x1001, 0x06000B01, 0x00000101, 0x4, 1.0f},          // bits 25-26 cleared, old code 0x0B: channel 2, volume
        {0x1002, 0x00000201, 0x00000201, 0, 1.0f},            // no mask: pitch stays
        {0x1003, 0x00000233, 0x00800133, 0x3, 1.0f},          // input 51 clamps; a mask makes pitch volume
        {0x1003, 0x00200105, 0x00200105, 0x3, 1.0f},          // an end behaviour set: no clamp
        {0x1004, 0x00000105, 0x00800105, 0x3, 0.5f},          // the smoothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The layout grows by appending: each version keeps the earlier words and adds its own
        // behind them, so the order of these conditions is the stored order.
        Le e;
        e.U32(c.flags).U32(0x77);
        if (c.version >= 0x1000) e.F32(2.0f).F32(-1.0f);
        if (c.version >= 0x1001) e.Zeros(516);
        if (c.version >= 0x1003) e.U32(0x3);
        if (c.version == 0x1004) e.F32(0.5f);
        auto m = ReadModifier(15, c.version, e);
        ASSERT_TRUE(m);
        const auto& p = As<ParameterCurveModifier>(m);
        EXPECT_EQ(p.flags, c.wantFlags);
        EXPECT_EQ(m->channelMask, c.wantMask);
        EXPECT_FLOAT_EQ(p.smoothing, c.wantSmoothing);
        EXPECT_FLOAT_EQ(p.rampRate, c.version >= 0x1000 ? 2.0f : 0.0f);
        EXPECT_EQ(p.curve, 0x77u);
    }
    // The payload is a complete 0x1004 one, so the version number is what gets it refused, not a
    // missing word.
    EXPECT_FALSE(ReadModifier(15, 0x1005, Le().U32(0).U32(0).F32(0).F32(0).Zeros(516).U32(0).F32(1)));
}

// A pan payload of the version: flags, axes, distances and what the
// version adds after them.
Le PanPayload(uint32_t v, uint32_t channels, uint32_t flags, std::function<void(Le&, uint32_t)> levels = {},
              uint32_t channelOneFlags = 0x20000) {
    // The channels argument counts only for versions 0x1000 to 0x1003; older payloads return early
    // and newer ones have eight channels fixed. Without a levels callback every level is -10000,
    // the value that marks nothing.
    Le e;
    e.U32(flags);
    if (v < 0x1000) {
        for (int a = 0; a < 2; ++a) e.F32(0.5f).F32(0.1f).F32(0.8f).F32(1.0f);
        return e.F32(1).F32(50);
    }
    if (v < 0x1004) e.U32(channels);
    const uint32_t n = v < 0x1004 ? channels : 8;
    for (int a = 0; a < 2; ++a) {
        // Pan positions step by 0.1 per channel, so pan[2] reads back as 0.2.
        for (uint32_t c = 0; c < n; ++c) e.F32(0.1f * float(c));
        e.F32(0.1f).F32(-0.9f).F32(0.9f).F32(1.0f);
    }
    e.F32(1).F32(50);
    // Per-channel flags start at 0x1001, with one extra word in front of them until 0x1004. Only
    // channel 1 gets a value.
    if (v >= 0x1001) {
        if (v < 0x1004) e.U32(0);
        for (uint32_t c = 0; c < n; ++c) e.U32(c == 1 ? channelOneFlags : 0);
    }
    // Levels exist only in versions 0x1002 to 0x1005, five words for each channel, channel by
    // channel.
    if (v >= 0x1002 && v <= 0x1005) {
        if (v == 0x1002) e.Zeros(28);
        if (levels) {
            levels(e, n);
        } else {
            for (uint32_t k = 0; k < n * 5; ++k) e.I32(-10000);
        }
    }
    if (v >= 0x1005) e.F32(0.3f).F32(0.4f).F32(-0.3f).F32(-0.4f);
    return e;
}

TEST(ModifierPayloads, PanByVersionWithItsChannelLimit) {
    auto old = ReadModifier(5, 0x0FFF, PanPayload(0x0FFF, 1, 0x40001));
    ASSERT_TRUE(old);
    const auto& o = As<PanModifier>(old);
    EXPECT_EQ(o.flags, 0x1u) << "the level bit cleared";
    EXPECT_FLOAT_EQ(o.axes[1].minimum, -0.8f) << "minus the maximum";
    EXPECT_FLOAT_EQ(o.farDistance, 50.0f);
    // The stored 0x90001 loses 0x90000 in every version. From 0x1001 channel 1's 0x20000 is merged
    // back in, giving 0x20001; 0x1000 has no channel flags and ends at 0x1.
    for (uint32_t v : {0x1000u, 0x1001u, 0x1002u, 0x1003u, 0x1004u, 0x1005u, 0x1006u}) {
        SCOPED_TRACE(v);
        auto m = ReadModifier(5, v, PanPayload(v, 3, 0x90001));
        ASSERT_TRUE(m);
        const auto& p = As<PanModifier>(m);
        EXPECT_EQ(p.channels, v < 0x1004 ? 3u : 8u);
        EXPECT_FLOAT_EQ(p.axes[1].pan[2], 0.2f);
        EXPECT_FLOAT_EQ(p.axes[0].minimum, -0.9f);
        // The rebuilt bits come only from the channel flags.
        EXPECT_EQ(p.flags, v >= 0x1001 ? 0x20001u : 0x1u);
        // The table is sized for eight channels of five levels, 40 entries, even when only three
        // channels (15 words) were stored.
        EXPECT_EQ(p.legacyLevels.size(), v >= 0x1002 && v <= 0x1005 ? 40u : 0u);
        EXPECT_FLOAT_EQ(p.randomYMin, v >= 0x1005 ? -0.4f : 0.0f);
    }
    EXPECT_FALSE(ReadModifier(5, 0x1003, PanPayload(0x1003, 9, 0))) << "nine channels";
    EXPECT_FALSE(ReadModifier(5, 0x1007, PanPayload(0x1006, 8, 0))) << "a version above 0x1006";
    EXPECT_FALSE(ReadModifier(30, 1, Le().U32(0).Zeros(128))) << "speaker levels know only version 0";
    // A level other than -10000 marks the modifier and its channel.
    auto marked = ReadModifier(5, 0x1004, PanPayload(0x1004, 8, 0, [](Le& e, uint32_t n) {
                                   for (uint32_t c = 0; c < n; ++c)
                                       for (uint32_t k = 0; k < 5; ++k) e.I32(c == 2 && k == 1 ? -600 : -10000);
                               }));
    ASSERT_TRUE(marked);
    // Masked before comparing because channel 1's default 0x20000 also ends up in the modifier's
    // flags.
    EXPECT_EQ(As<PanModifier>(marked).flags & PanModifier::kLegacyGains, PanModifier::kLegacyGains);
    EXPECT_EQ(As<PanModifier>(marked).channelFlags[2], PanModifier::kLegacyGains);
    EXPECT_EQ(As<PanModifier>(marked).channelFlags[3], 0u);
}


TEST(DescriptorModifiers, Tag18FillsTheTableInOrderWithinItsLimits) {
    Le e;
    e.U32(16);
    e.U16(18).U32(7).I32(-300);
    // The word after tag 18 holds the type in its low 16 bits and the version above them: this is
    // type 3, version 1, which is why a duration follows the curve key.
    e.U16(18).U32(1u << 16 | 3).U32(0).F32(2.0f);
    // Tag 19 names a type to remove. It adds no table entry, so the count stays at three, and type
    // 6 goes to removedTypes.
    e.U16(19).U32(6);
    e.U16(18).U32(27);
    Tail(e.U16(0), 16);
    SoundDescriptor d;
    ASSERT_TRUE(ReadDescriptor(e, d));
    ASSERT_EQ(d.ModifierCount(), 3u);
    EXPECT_EQ(d.modifiers[0]->type, 7);
    EXPECT_EQ(As<WordModifier>(d.modifiers[0]).value, -300);
    EXPECT_FLOAT_EQ(As<EnvelopeModifier>(d.modifiers[1]).duration, 2.0f);
    EXPECT_EQ(d.ownTypes, (std::vector<uint8_t>{7, 3, 27}));
    EXPECT_EQ(d.removedTypes, (std::vector<uint8_t>{6}));
    EXPECT_GT(d.GetMemorySize(false), 356u);

    struct Case {
        const char* what;
        std::function<void(Le&)> body;
    };
    // Type 27 has no payload, so the first case can fail only on the count; the 32 accepted
    // further down pin the limit from the other side.
    const Case refused[] = {
        {"33 modifiers", [](Le& e) { for (int i = 0; i < 33; ++i) e.U16(18).U32(27); }},
        {"type 29", [](Le& e) { e.U16(18).U32(29).U32(0); }},
        {"type 31", [](Le& e) { e.U16(18).U32(31).U32(0); }},
        {"a payload refused", [](Le& e) { e.U16(18).U32(0x1005u << 16 | 9).Zeros(540); }},
        {"a payload cut short", [](Le& e) { e.U16(18).U32(1); }},
    };
    for (const Case& c : refused) {
        Le r;
        r.U32(16);
        c.body(r);
        Tail(r.U16(0), 16);
        // A fresh descriptor per case keeps one refused read from influencing the next.
        SoundDescriptor x;
        EXPECT_FALSE(ReadDescriptor(r, x)) << c.what;
    }
    Le full;
    full.U32(16);
    for (int i = 0; i < 32; ++i) full.U16(18).U32(27);
    Tail(full.U16(0), 16);
    SoundDescriptor x;
    EXPECT_TRUE(ReadDescriptor(full, x)) << "32 fit";
    EXPECT_EQ(x.ModifierCount(), 32u);
}

TEST(DescriptorModifiers, TheFixedLayoutListsModifiersUntilAZeroWord) {
    Le e;
    e.U32(1).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    // Entries start directly with the type word, without tag 18. Each payload must be consumed
    // exactly, or its leftover would be taken for the next type.
    e.U32(1).F32(1).F32(1.1f).F32(0.9f);  // type 1
    e.U32(7).I32(-50);                    // type 7
    e.U32(0);
    e.U32(0xFFFFFFFFu);
    e.U32(0);
    SoundDescriptor d;
    ASSERT_TRUE(ReadDescriptor(e, d));
    ASSERT_EQ(d.ModifierCount(), 2u);
    EXPECT_FLOAT_EQ(As<RandomPitchModifier>(d.modifiers[0]).maximum, 1.1f);
    EXPECT_EQ(As<WordModifier>(d.modifiers[1]).value, -50);
}

// Old descriptors' pan levels: row 0 column 0 becomes an extra-level
// modifier, columns 1-4 a speaker-levels modifier; a pan without bits
// 16 and 17 goes.
TEST(DescriptorModifiers, OldPanLevelsBecomeModifiersOfTheirOwn) {
    struct Case {
        const char* what;
        uint32_t channelFlags;  // bits 16 and 17 keep the pan
        int32_t first, side;
        std::vector<uint16_t> types;
        bool upgraded;
    };
    // The table starts as 5, 7 in read order; new modifiers are appended as 25, then 30, and a
    // removed pan closes its gap. That gives 7, 25, 30 in the first case.
    const Case cases[] = {
        {"both, pan removed", 0, -200, -400, {7, 25, 30}, true},
        {"first only, pan kept", 0x10000, -200, -10000, {5, 7, 25}, true},
        {"columns only, pan removed", 0, -10000, -400, {7, 30}, true},
        {"no level: unchanged", 0, -10000, -10000, {5, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Le e;
        e.U32(9);
        e.U16(18).U32(0x1004u << 16 | 5);
        // The pan's own flags hold 0x30000 in every case, yet it is still removed when
        // channelFlags is 0: those bits are rebuilt from the channel flags, which alone decide.
        const Le pan = PanPayload(
            0x1004, 8, 0x30000,
            [&](Le& l, uint32_t n) {
                for (uint32_t ch = 0; ch < n; ++ch)
                    for (uint32_t k = 0; k < 5; ++k)
                        l.I32(ch == 0 && k == 0 ? c.first : ch == 1 && k == 2 ? c.side : -10000);
            },
            c.channelFlags);
        // The pan payload must directly follow its type word, before the next tag.
        e.b.insert(e.b.end(), pan.b.begin(), pan.b.end());
        e.U16(18).U32(7).I32(-100);
        Tail(e.U16(0), 9);
        SoundDescriptor d;
        ASSERT_TRUE(ReadDescriptor(e, d));
        std::vector<uint16_t> types;
        for (uint32_t i = 0; i < d.ModifierCount(); ++i) types.push_back(d.modifiers[i]->type);
        EXPECT_EQ(types, c.types);
        for (uint32_t i = 0; i < d.ModifierCount(); ++i) {
            const auto& m = d.modifiers[i];
            if (m->type == 25) {
                EXPECT_EQ(As<ExtraLevelModifier>(m).level, c.first);
            }
            if (m->type == 30) {
                // Column 0 has moved to the extra level, so columns 1 to 4 fill gains 0 to 3 of a
                // row: row 1, column 2 is index 5.
                EXPECT_EQ(As<SpeakerLevelsModifier>(m).gains[1 * 4 + 1], c.side) << "row 1, column 2";
                EXPECT_EQ(As<SpeakerLevelsModifier>(m).gains[0], -10000);
                EXPECT_EQ(As<SpeakerLevelsModifier>(m).flags, c.channelFlags ? 0u : 2u);
            }
            // A pan that stays after the upgrade gives up its levels and their mark and takes the
            // newer version. The unchanged case is skipped because nothing was converted there.
            if (m->type == 5 && c.upgraded) {
                EXPECT_TRUE(As<PanModifier>(m).legacyLevels.empty());
                EXPECT_EQ(m->version, 0x1006);
                EXPECT_EQ(As<PanModifier>(m).flags & PanModifier::kLegacyGains, 0u);
            }
        }
    }
}

TEST(DescriptorModifiers, AChildInheritsItsParentsModifiersUnlessItOwnsOrRemovesTheType) {
    // Uses EXPECT because ASSERT returns without a value, which a lambda returning a pointer can't
    // do. The descriptor is on the heap, so its address stays fixed for the parent link.
    auto make = [](std::function<void(Le&)> body) {
        Le e;
        e.U32(16);
        body(e);
        Tail(e.U16(0), 16);
        auto d = std::make_unique<SoundDescriptor>();
        EXPECT_TRUE(ReadDescriptor(e, *d));
        return d;
    };
    auto parent = make([](Le& e) {
        e.U16(18).U32(7).I32(-100);                    // volume: the child owns one
        e.U16(18).U32(1).F32(1).F32(1.5f).F32(0.5f);   // random pitch: copied
        e.U16(18).U32(27);                              // directivity: removed by the child
    });
    auto child = make([](Le& e) {
        e.U16(18).U32(7).I32(-900);
        e.U16(19).U32(27);
    });
    // The link is a raw pointer and owns nothing. The parent is on the live list while Finalize
    // runs and taken off before the first ASSERT, so an early return can't leave a dead descriptor
    // listed.
    child->parent = parent.get();
    SND_AddLiveSoundData(parent.get());
    child->Finalize();
    SND_RemoveLiveSoundData(parent.get());
    // Type 7 is the child's own, type 1 is inherited behind it, and type 27 is kept out by tag 19.
    ASSERT_EQ(child->ModifierCount(), 2u);
    EXPECT_EQ(As<WordModifier>(child->modifiers[0]).value, -900) << "the own one wins";
    ASSERT_EQ(child->modifiers[1]->type, 1);
    EXPECT_FLOAT_EQ(As<RandomPitchModifier>(child->modifiers[1]).maximum, 1.5f);
    EXPECT_NE(child->modifiers[1].get(), parent->modifiers[1].get()) << "a copy of its own";
    // Unlinks the child before both descriptors are destroyed.
    child->parent = nullptr;
}

}  // namespace
