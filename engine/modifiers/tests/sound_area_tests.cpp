// The sound-area component: its stored record over the version gates (both
// byte orders, records that must fail), the links between areas and binds,
// the computed bind order, where the listener stands each frame (bind,
// ground region or nothing), Reinit, the clone's own shapes, the regions'
// sounds cross-faded through a real output, and the SNF_ natives.
#include <gtest/gtest.h>

#include "modifiers/tests/sound_component_support.h"

#include <array>
#include <cmath>
#include <vector>

#include "modifiers/readers/AreaShape.h"
#include "modifiers/sound/SoundAreaModifier.h"
#include "sound/system/BankTable.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Instance.h"
#include "sound/system/Levels.h"
#include "sound/system/XAudio2Output.h"
#include "testing/PollFor.h"
#include "sound/system/Settings.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/GeometryFileBuilder.h"
#include "testing/CurveBuilder.h"
#include "testing/SoundAreaBuilder.h"
#include "testing/SoundBankBuilder.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "world/WorldServices.h"

namespace {

using qeltest::Bytes;
namespace wav = qeltest::wav;
namespace sa = qeltest::soundarea;

// Resource keys shared by the fixture and the tests: the fixture adds the ground, the two waves
// and the list that names them under these keys, and a test's record refers to them by key alone.
constexpr uint32_t kGround = 0x0F001840, kList = 0x0B001841, kWest = 0x0B001842, kEast = 0x0B001843;
constexpr uint32_t kScene = 0x0B001844, kMicro = 0x0B001845;
// A test that adds several records counts n up while adding and again from 0 while loading, so
// both loops must go through the cases in the same order.
constexpr uint32_t kArea(uint32_t n) { return 0x06001850u + n; }

// The amplitude of a sine at the frequency in channel 0 of a stereo mix
// (Goertzel over whole periods).
double ToneAmplitude(const std::vector<float>& x, size_t from, size_t frames, double frequency) {
    // Each step feeds one sample into a resonator tuned to the frequency, at 48000 frames a
    // second. The range must hold whole periods or the other tone leaks into the result: the tests
    // use 9600 frames, which is 100 periods of 500 Hz and 160 of 800 Hz.
    const double w = 2.0 * M_PI * frequency / 48000.0, k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + frames; ++i) {
        // The mix is interleaved, so i counts frames and i * 2 is the sample of channel 0.
        const double s0 = x[i * 2] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The last two states give the real and imaginary parts of the sum. A sine of amplitude A over
    // N frames has the magnitude A * N / 2, hence the factor 2 / N on return.
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / double(frames);
}

// Elements 0 (x below 0) and 1 (x above 0) of a floor at height z, facing up.
Bytes Ground(float z) {
    geob::GeometryLayout g;
    // Four points for each element. The edge at x = 0 is stored twice, as points 1 and 2 and again
    // as 4 and 7, so the two elements share no point.
    g.points = {-100, -100, z, 0, -100, z, 0, 100, z, -100, 100, z, 0, -100, z, 100, -100, z, 100, 100, z, 0, 100, z};
    g.normals = {0, 0, 1};
    // Vertex c stands on point c and they all take normal 0, which lets one number below serve as
    // both point and vertex index.
    for (uint16_t c = 0; c < 8; ++c) g.vertices.push_back({c, 0});
    for (uint16_t e = 0; e < 2; ++e) {
        geob::ElementLayout el;
        for (const auto& tri : {std::array<uint16_t, 3>{0, 1, 2}, std::array<uint16_t, 3>{0, 2, 3}}) {
            geob::TriangleLayout t;
            // The corner numbers are those of one quad, shifted by 4 for element 1: its second
            // triangle {0, 2, 3} becomes {4, 6, 7}.
            for (int c = 0; c < 3; ++c) t.points[c] = t.vertices[c] = uint16_t(tri[c] + 4 * e);
            el.triangles.push_back(t);
        }
        g.elements.push_back(el);
    }
    return geob::VisualFile(geob::Build(g));
}

// A rung across x from -10 to 10 at y = y0, its box from bottom to top.
sa::Target Passage(uint32_t id, float y0, float bottom, float top, std::vector<uint32_t> links = {0, 1}) {
    // The two ends in the vectors set the direction of the crossing: x = -10 is progression 0 and
    // x = 10 is 1, so a listener at x = -5 is at (-5 + 10) / 20 = 0.25. The first link is the
    // region at the low end, the second the one at the high end, and swapping them would swap the
    // sounds in the cross-fade.
    sa::Target t;
    t.id = id;
    sa::Shape s;
    s.vectors = {-10, y0, 0, 10, y0, 0};
    // Minimum, maximum, then the middle. The box reaches 5 to either side of y0, so passages at y
    // = 0 and y = 40 do not meet.
    s.box = {-10, y0 - 5, bottom, 10, y0 + 5, top, 0, y0, 0};
    t.shapes = {s};
    t.links = std::move(links);
    return t;
}

// A region has no shape of its own. Its id is the number of the ground element it stands for, so 0
// is the western half of the floor and 1 the eastern.
sa::Target Region(uint32_t id, std::vector<uint32_t> links) {
    sa::Target t;
    t.id = id;
    t.links = std::move(links);
    return t;
}

class SoundAreas : public SoundComponentTest<SNF_SoundArea> {
protected:
    // Runs before each test's own Add calls. The tests add their area records next, then call
    // Start, and load after that.
    void SetUp() override {
        AddMix(kScene, kMicro);
        // The floor at -50 lies under the usual passage box (-20 to 20), so a listener at height 0
        // inside a passage also has a ground region beneath it.
        Add(kGround, "ground.geo", Ground(-50));
        Add(kWest, "west.wav", wav::PcmFile(wav::Tone(500, 48000, 48000, 0.5), 1, 48000));
        Add(kEast, "east.wav", wav::PcmFile(wav::Tone(800, 48000, 48000, 0.5), 1, 48000));
        // The order follows the region ids: the cross-fade tests expect region 0 to sound the 500
        // Hz wave and region 1 the 800 Hz one.
        Add(kList, "list.skl", qeltest::soundbank::ListFile({kWest, kEast}));
    }
    SNF_SoundArea* Load(uint32_t key) { return LoadWith(key, SNF_Load); }
    // Frames of the mix in the kernel's order: the sound frame begins, the
    // area updates, then the sound system.
    std::vector<float> Play(SNF_SoundArea* a, int frames) {
        // Null when the system is of another type; the wait for the stream below is then skipped.
        auto* x = dynamic_cast<snd::SoundSystemXAudio2*>(system_);
        std::vector<float> out;
        for (int f = 0; f < frames; ++f) {
            system_->BeginFrame(1);
            a->Update();
            system_->Update(1);
            if (x && x->isOpen) {
                // The mixer is pumped once the stream has caught up, so that the captured part
                // does not depend on how fast the stream is filled.
                EXPECT_TRUE(qeltest::PollFor([&] { return x->StreamCaughtUp(); }));
            }
            audio::Mixer::Get().Pump(audio::kPassFrames);
            const std::vector<float> part = audio::Mixer::Get().TakeCaptured();
            // The parts are joined in order into one interleaved stereo run, so the callers halve
            // its size to get frames.
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
    // Microphone 100, the areas' listener, stands at p.
    void Listen(const mth::Vector3& p) {
        // The microphone is fetched by its index, 0, and not by its id, 100. The three positions
        // are set alike, so whichever of them is read gives p and the listener has not moved since
        // the frame before.
        snd::Microphone* m = system_->GetMixer()->GetMicro(0);
        m->publishedPosition = m->workPosition = m->previousPosition = p;
    }
    // The ground, the bank list and slot 0's passage 7 between regions 0
    // and 1.
    sa::Record Basic() {
        // The smallest record that works, which the tests then change in one or two places.
        // Passage and regions name each other by id, while bindOrder holds positions in binds: 0
        // there means the passage with id 7. Slot 1 and the second bank key are left unset.
        sa::Record r;
        r.slots[0].binds = {Passage(7, 0, -20, 20)};
        r.slots[0].areas = {Region(0, {7}), Region(1, {7})};
        r.slots[0].bindOrder = {0};
        r.geometryKey = kGround;
        r.bankKeys[0] = kList;
        return r;
    }
};

// The same content is written at each version, and the expected columns say what must come back,
// either the stored value or the default of a field that the version does not hold.
TEST_F(SoundAreas, TheRecordIsReadByItsVersionGatesInBothByteOrders) {
    struct Case {
        const char* what;
        uint16_t headerVersion;
        uint32_t version;
        bool big;
        bool twoSlots;
        // As stored. In the version 6 cases the kind decides what the localizer is; in the version
        // 5 cases the kind is 0 throughout and the value decides, with 99 and 201 probing either
        // side of the microphone ids.
        uint8_t localizerKind;
        uint32_t localizer;
        // expected; a key is resolved after the load (no such object here)
        uint32_t kind, microphone, objectKey, bankKey1;
        float height;
        uint32_t flags;
    };
    const Case cases[] = {
        {"version word after a header of 0", 0, 6, false, true, 1, 104, SND_LocalizerMicrophone, 104, 0, kList, 2.5f, 9},
        {"version 6, big-endian", 6, 6, true, true, 0, 0x02001899, SND_LocalizerObject, 0, 0x02001899, kList, 2.5f, 9},
        {"version 5: u_Id 150 is a microphone", 5, 5, false, true, 0, 150, SND_LocalizerMicrophone, 150, 0, kList, 2.5f, 9},
        {"version 5: u_Id 99 is a key", 5, 5, false, true, 0, 99, SND_LocalizerObject, 0, 99, kList, 2.5f, 9},
        {"version 5: u_Id 201 is a key", 5, 5, true, true, 0, 201, SND_LocalizerObject, 0, 201, kList, 2.5f, 9},
        {"version 3 has no flags", 3, 3, false, true, 1, 100, SND_LocalizerMicrophone, 100, 0, kList, 2.5f, 0},
        {"version 1: one bank key", 1, 1, false, false, 1, 100, SND_LocalizerMicrophone, 100, 0, SND_NullKey, 2.5f, 0},
        {"version 0: no listener height", 0, 0, false, false, 1, 100, SND_LocalizerMicrophone, 100, 0, SND_NullKey, 1.0f, 0},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        sa::Record r = Basic();
        r.headerVersion = c.headerVersion;
        r.version = c.version;
        r.twoSlots = c.twoSlots;
        r.localizerKind = c.localizerKind;
        r.localizer = c.localizer;
        // Set for each case, even where the version has no such field. A one-bank record must
        // still give SND_NullKey for the second bank, and a version 0 record a height of 1.0 and
        // not 2.5.
        r.bankKeys[1] = kList;
        r.listenerHeight = 2.5f;
        r.flags = 9;
        if (c.twoSlots) {
            // The two boxes have the same top and bottom, so a computed order would be {0, 1}.
            // Storing {1, 0} shows that the order was read from the record.
            r.slots[1].binds = {Passage(3, 0, -20, 20, {5}), Passage(4, 20, -20, 20, {})};
            r.slots[1].areas = {Region(5, {3})};
            r.slots[1].bindOrder = {1, 0};
        }
        Add(kArea(n++), "a.snf", sa::AreaFile(r, c.big));
    }
    Start();
    n = 0;
    for (const Case& c : cases) {
        // The swap setting is global. It is put back right after the load and before the first
        // assertion, because a failing ASSERT leaves the test at once and would carry the setting
        // into the tests that follow.
        wor::SetDataSwap(c.big);
        SNF_SoundArea* a = Load(kArea(n++));
        wor::SetDataSwap(false);
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_EQ(a->localizer.kind, c.kind) << c.what;
        if (c.kind == SND_LocalizerMicrophone) {
            EXPECT_EQ(a->localizer.microphone, c.microphone) << c.what;
        } else {
            EXPECT_EQ(a->localizer.objectKey, c.objectKey) << c.what;
        }
        EXPECT_EQ(a->banks[0].key, kList) << c.what;
        EXPECT_EQ(a->banks[1].key, c.bankKey1) << c.what;
        EXPECT_FLOAT_EQ(a->listenerHeightOffset, c.height) << c.what;
        // Qualified so that the member read is the one in the SoundArea base.
        EXPECT_EQ(a->snd::SoundArea::flags, c.flags) << c.what;
        ASSERT_EQ(a->area.slots[0].binds.size(), 1u) << c.what;
        EXPECT_EQ(a->area.slots[0].binds[0].id, 7u) << c.what;
        EXPECT_EQ(a->area.slots[0].binds[0].word, 2u) << c.what;
        EXPECT_EQ(a->area.slots[0].areas.size(), 2u) << c.what;
        EXPECT_NE(a->Geometry(), nullptr) << c.what;
        // The key alone does not show that the list was found, so the resolved list and its two
        // waves are checked too.
        ASSERT_NE(a->banks[0].list, nullptr) << c.what;
        EXPECT_EQ(a->banks[0].list->Count(), 2u) << c.what;
        if (c.twoSlots) {
            EXPECT_EQ(a->area.slots[1].binds.size(), 2u) << c.what;
            // Stored from version 3 on; computed below (the higher tops tie:
            // file order).
            const std::vector<uint32_t> order = c.version >= 3 ? std::vector<uint32_t>{1, 0} : std::vector<uint32_t>{0, 1};
            EXPECT_EQ(a->banks[1].bindOrder, order) << c.what;
        } else {
            // Slot 1 exists in memory for a one-slot record as well and must simply be empty.
            EXPECT_TRUE(a->area.slots[1].binds.empty()) << c.what;
            EXPECT_TRUE(a->area.slots[1].areas.empty()) << c.what;
            EXPECT_TRUE(a->banks[1].bindOrder.empty()) << c.what;
        }
    }
}

TEST_F(SoundAreas, ATargetsShapeWordGivesItsShapeCountAndATrailingExtraValue) {
    sa::Record r = Basic();
    sa::Target t = Passage(9, 0, -20, 20, {0});
    // push_back may take an element of its own vector, even when the vector has to grow.
    t.shapes.push_back(t.shapes[0]);
    t.hasExtra = true;
    t.extra = 0xABCD;
    r.slots[0].binds = {t};
    Add(kArea(0), "a.snf", sa::AreaFile(r));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    const SNF_Target& b = a->area.slots[0].binds[0];
    EXPECT_EQ(b.shapes.size(), 2u);
    EXPECT_EQ(b.extra, 0xABCDu);
    // The region was given no extra value and must read 0, so the bind's value has not spread to
    // other targets.
    EXPECT_EQ(a->area.slots[0].areas[0].extra, 0u);
}

// Each case differs from Basic in one place, and Basic itself loads in the other tests, so a
// refusal comes from that one change.
TEST_F(SoundAreas, RecordsThatCannotBeReadGiveNone) {
    struct Case {
        const char* what;
        sa::Record record;
    };
    std::vector<Case> cases;
    {
        sa::Record r = Basic();
        r.slots[0].binds[0].shapes[0].kind = 3;
        cases.push_back({"a shape of kind 3", r});
    }
    {
        sa::Record r = Basic();
        r.slots[0].binds[0].shapes[0].version = 9;
        cases.push_back({"a shape of version 9", r});
    }
    {
        sa::Record r = Basic();
        // Overrides the count that is written for a region without any shapes, so the reader is
        // promised 40000 shapes that do not follow.
        r.slots[0].areas[1].storedShapeCount = 40000;
        cases.push_back({"more shapes than the data holds", r});
    }
    uint32_t n = 0;
    for (const Case& c : cases) Add(kArea(n++), "a.snf", sa::AreaFile(c.record));
    // A record cut inside its bank keys.
    Bytes cut = sa::AreaFile(Basic());
    cut.resize(cut.size() - 12);
    Add(kArea(n), "cut.snf", cut);
    Start();
    n = 0;
    // EXPECT lets the remaining cases run after a failure. The loop leaves n at the number of the
    // cut record, which is loaded last.
    for (const Case& c : cases) EXPECT_EQ(Load(kArea(n++)), nullptr) << c.what;
    EXPECT_EQ(Load(kArea(n)), nullptr);
}

// Ids 55 and 66 belong to no target. The links that remain keep their stored order, so {1, 0, 66}
// becomes region 1, then region 0.
TEST_F(SoundAreas, LinkingDropsIdsWithoutATargetAndUnlinkingGivesTheIdsBack) {
    sa::Record r = Basic();
    r.slots[0].areas = {Region(0, {7, 55}), Region(1, {7})};
    r.slots[0].binds = {Passage(7, 0, -20, 20, {1, 0, 66})};
    Add(kArea(0), "a.snf", sa::AreaFile(r));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    SNF_AreaData::Slot& s = a->area.slots[0];
    ASSERT_TRUE(s.linked);
    ASSERT_EQ(s.areas[0].links.size(), 1u);
    // A link is the address of an element in the slot's other list. Anything that makes those
    // lists move their elements must unlink first and link again afterwards.
    EXPECT_EQ(s.areas[0].links[0], &s.binds[0]);
    ASSERT_EQ(s.binds[0].links.size(), 2u);
    EXPECT_EQ(s.binds[0].links[0], &s.areas[1]);
    EXPECT_EQ(s.binds[0].links[1], &s.areas[0]);
    // Counts the links that were resolved, so 2 and not the 3 stored ids.
    EXPECT_EQ(SNF_TargetNbGetExt(a, 0, 7), 2);
    EXPECT_EQ(SNF_TargetGetExt(a, 0, 7, 0), 1);
    EXPECT_EQ(SNF_TargetGetExt(a, 0, 7, 1), 0);
    EXPECT_EQ(SNF_TargetGetExt(a, 0, 7, 2), -1);  // n at the count
    EXPECT_EQ(SNF_TargetGetExt(a, 0, 8, 0), -1);  // no such bind
    EXPECT_EQ(SNF_TargetNbGetExt(a, 0, 8), 0);
    EXPECT_EQ(SNF_TargetNbGetExt(a, 2, 7), 0);  // no slot 2
    SNF_AreaDataUnlink(a->area);
    EXPECT_FALSE(s.linked);
    // The ids are made from the links, so the dropped 66 does not come back.
    EXPECT_EQ(s.binds[0].linkIds, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(s.areas[0].linkIds, (std::vector<uint32_t>{7}));
    SNF_AreaDataLink(a->area);
    EXPECT_EQ(s.binds[0].links.size(), 2u);
}

TEST(SoundAreaOrder, BindsWithTheHigherTopComeFirstThenTheHigherBottom) {
    auto bind = [](float bottom, float top) {
        SNF_Target t;
        auto* s = new snd::AreaShape;
        // Just the heights of the box are set, because the order is judged by top and bottom
        // alone.
        s->mt_BV.minimum.z = bottom;
        s->mt_BV.maximum.z = top;
        t.shapes.push_back(s);
        return t;
    };
    std::vector<SNF_Target> binds;
    binds.push_back(bind(0, 5));
    binds.push_back(bind(1, 9));
    binds.push_back(bind(2, 5));
    // A float near 5 cannot hold a step of 1e-8, so the last top equals 5 and ties with two
    // others. Top 9 puts index 1 first; the ties then go by bottom, 2 before 0 before -1, which
    // gives indices 2, 0, 3.
    binds.push_back(bind(-1, 5 + 1e-8f));
    EXPECT_EQ(SNF_ComputeBindOrder(binds), (std::vector<uint32_t>{1, 2, 0, 3}));
    // The shapes were made with new and are held by bare pointers, so the targets are freed by
    // hand. The check above is an EXPECT, so this runs even when the order differs.
    for (SNF_Target& t : binds) SNF_TargetFree(t);
}

// The passage goes before the ground: at (-5, 0, 0) the listener is also over region 0, yet slot 0
// reports bind 7 and area -1. Slot 1, without binds, reports region 0 for the same place.
TEST_F(SoundAreas, EachFrameFindsTheBindTheGroundRegionOrNothingUnderTheListener) {
    sa::Record r = Basic();
    // A second passage at y = 40 whose box ends below the ground.
    r.slots[0].binds.push_back(Passage(8, 40, -90, -60));
    r.slots[0].bindOrder = {0, 1};
    Add(kArea(0), "a.snf", sa::AreaFile(r));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    struct Case {
        const char* what;
        mth::Vector3 at;
        int32_t area, bind;
        int32_t slot1;  // no binds: always the ground's region
    };
    const Case cases[] = {
        {"in the passage", {-5, 0, 0}, -1, 7, 0},
        {"west of it", {-50, -30, 0}, 0, -1, 0},
        {"east of it", {50, -30, 0}, 1, -1, 1},
        {"in a passage whose top lies under the ground", {5, 40, 0}, 1, -1, 1},
        {"beyond the ground", {500, 0, 0}, -1, -1, -1},
        {"under the ground", {-50, 0, -80}, -1, -1, -1},
    };
    // One area runs through the places in turn, so each update must also clear what the previous
    // one found: bind 7 has to be gone by the second case.
    for (const Case& c : cases) {
        Listen(c.at);
        a->Update();
        EXPECT_EQ(SNF_AreaGetExt(a, 0), c.area) << c.what;
        EXPECT_EQ(SNF_BindGetExt(a, 0), c.bind) << c.what;
        EXPECT_EQ(SNF_AreaGetExt(a, 1), c.slot1) << c.what;
        // With neither bind nor region the stored id is 0xFFFF, which the getters report as -1.
        if (c.area < 0 && c.bind < 0) {
            EXPECT_EQ(a->slots[0].bindId, 0xFFFF) << c.what;
        }
    }
}

// The two passages are alike except for their ids, so the order alone can decide. It holds
// positions, so {1, 0} tries the passage with id 8 first.
TEST_F(SoundAreas, TheEarlierBindInTheOrderWinsWhenTwoHoldTheListener) {
    const std::vector<uint32_t> orders[] = {{0, 1}, {1, 0}};
    for (const std::vector<uint32_t>& order : orders) {
        sa::Record r = Basic();
        r.slots[0].binds = {Passage(7, 0, -20, 20), Passage(8, 0, -20, 20)};
        r.slots[0].bindOrder = order;
        // The first entry differs between the two orders and doubles as the record's number,
        // giving the keys kArea(0) and kArea(1).
        Add(kArea(order[0]), "a.snf", sa::AreaFile(r));
    }
    Start();
    for (const std::vector<uint32_t>& order : orders) {
        SNF_SoundArea* a = Load(kArea(order[0]));
        ASSERT_NE(a, nullptr);
        Listen({-5, 0, 0});
        a->Update();
        EXPECT_EQ(SNF_BindGetExt(a, 0), order[0] == 0 ? 7 : 8);
    }
}

TEST_F(SoundAreas, ThePassageCrossFadesTheRegionsSoundsAndItsApertureScalesTheProgression) {
    Add(kArea(0), "a.snf", sa::AreaFile(Basic()));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    Listen({-5, 0, 0});  // a quarter of the way across
    const std::vector<float> out = Play(a, 60);
    EXPECT_NEAR(SNF_ProgressionGetExt(a, 0), 0.25f, 1e-5f);
    // Within a passage both neighbouring regions sound at once, each through an instance of its
    // own.
    ASSERT_NE(a->slots[0].instanceA, nullptr);
    ASSERT_NE(a->slots[0].instanceB, nullptr);
    // The last 0.2 s, whole periods of both tones.
    ASSERT_GE(out.size() / 2, 9600u);
    // Measured at the end of the run, so that the start of the sounds stays out of it.
    const size_t frames = out.size() / 2, from = frames - 9600;
    const double west = ToneAmplitude(out, from, 9600, 500);
    const double east = ToneAmplitude(out, from, 9600, 800);
    // Checked before the ratio, which would mean nothing if the east tone were silent.
    EXPECT_GT(east, 0.01);
    // At 0.25 the gains are 0.75 for the west and 0.25 for the east. The waves are equally loud,
    // so the ratio is 3, about 9.5 dB.
    EXPECT_NEAR(20 * std::log10(west / east), 20 * std::log10(3.0), 0.3);
    // The new aperture shows in the progression after the next Update: 0.25 * 0 = 0, and with 2
    // held at 1 it is 0.25 again.
    SNF_BindApertureSet(a, 0, 7, 0.0f);
    a->Update();
    EXPECT_FLOAT_EQ(SNF_ProgressionGetExt(a, 0), 0.0f);
    SNF_BindApertureSet(a, 0, 7, 2.0f);  // held at 1
    a->Update();
    EXPECT_NEAR(SNF_ProgressionGetExt(a, 0), 0.25f, 1e-5f);
}

// The passage's shape names its two gain curves by key: -40 dB to 0 over
// the progression, so a quarter of the way across the west region sounds
// at -10 dB and the east one at -30 dB, 20 dB apart (3:1 without curves).
TEST_F(SoundAreas, ThePassagesGainCurvesArriveByKeyAndShapeTheCrossFade) {
    constexpr uint32_t kGainCurve = 0x0E001230;
    Add(kGainCurve, "gain.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, -40, 0)));
    sa::Record r = Basic();
    // One curve serves both sides, read from opposite ends: the east at 0.25 gives -40 + 40 * 0.25
    // = -30 dB, the west at 1 - 0.25 = 0.75 gives -40 + 40 * 0.75 = -10 dB.
    r.slots[0].binds[0].shapes[0].curves = {kGainCurve, kGainCurve};
    Add(kArea(0), "a.snf", sa::AreaFile(r));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    Listen({-5, 0, 0});
    const std::vector<float> out = Play(a, 60);
    ASSERT_GE(out.size() / 2, 9600u);
    const size_t from = out.size() / 2 - 9600;
    const double west = ToneAmplitude(out, from, 9600, 500), east = ToneAmplitude(out, from, 9600, 800);
    // The floor is lower than in the test without curves, since -30 dB leaves about 0.03 of the
    // tone.
    EXPECT_GT(east, 0.001);
    EXPECT_NEAR(20 * std::log10(west / east), 20.0, 0.3);
}

// With flag 1 the area's own Update does not look for a bind. SND_UpdateSoundAreas chooses among
// the registered areas afterwards, so it has to be called after Update.
TEST_F(SoundAreas, AGlobalAreaAloneWinsItsSlotWhenTheListenerIsInItsBind) {
    sa::Record r = Basic();
    r.flags = 1;
    Add(kArea(0), "a.snf", sa::AreaFile(r));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    Listen({-5, 0, 0});
    a->Update();  // registers only
    EXPECT_EQ(SNF_BindGetExt(a, 0), -1);
    snd::SND_UpdateSoundAreas(*system_);
    EXPECT_EQ(SNF_BindGetExt(a, 0), 7);
    EXPECT_EQ(snd::SND_CurrentArea(0), static_cast<snd::SoundArea*>(a));
    EXPECT_NEAR(SNF_ProgressionGetExt(a, 0), 0.25f, 1e-5f);
}

TEST_F(SoundAreas, ReinitLeavesBothSlotsUnbound) {
    Add(kArea(0), "a.snf", sa::AreaFile(Basic()));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    Listen({-5, 0, 0});
    a->Update();
    // Makes sure there is a bind to undo; otherwise the checks after Reinit would pass on an area
    // that had never been bound.
    ASSERT_EQ(SNF_BindGetExt(a, 0), 7);
    a->Reinit();
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(a->slots[s].bindId, 0xFFFF);
        EXPECT_EQ(a->slots[s].bindType, snd::SoundAreaSlot::kUnbound);
        EXPECT_EQ(a->slots[s].instanceA, nullptr);
    }
}

TEST_F(SoundAreas, ACloneOwnsItsShapesAndBothStayLinked) {
    Add(kArea(0), "a.snf", sa::AreaFile(Basic()));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    // Changed before cloning, so that the copy's 1.0 shows that a clone does not take over an
    // aperture set at run time.
    a->area.slots[0].binds[0].FirstShape()->SetAperture(0.5f);
    auto* copy = static_cast<SNF_SoundArea*>(a->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    const SNF_Target& mine = a->area.slots[0].binds[0];
    const SNF_Target& theirs = copy->area.slots[0].binds[0];
    EXPECT_NE(mine.shapes[0], theirs.shapes[0]);
    EXPECT_FLOAT_EQ(theirs.FirstShape()->aperture, 1.0f);
    EXPECT_TRUE(a->area.slots[0].linked);
    EXPECT_TRUE(copy->area.slots[0].linked);
    ASSERT_EQ(theirs.links.size(), 2u);
    // The copy's links must lead to its own regions. Links still pointing into the source would
    // dangle once the source is gone.
    EXPECT_EQ(theirs.links[0], &copy->area.slots[0].areas[0]);
    EXPECT_EQ(mine.links[0], &a->area.slots[0].areas[0]);
    // The copy is not used after this, while mine still refers to the source's bind.
    copy->Unregister(true);
    // The source's shape is still whole and the source still runs.
    EXPECT_FLOAT_EQ(mine.FirstShape()->aperture, 0.5f);
    Listen({-5, 0, 0});
    a->Update();
    EXPECT_EQ(SNF_BindGetExt(a, 0), 7);
}

TEST_F(SoundAreas, SlotOneAnswersThroughItsOwnAndTheExtendedFunctions) {
    sa::Record r = Basic();
    // The same ids as in slot 0, which is allowed because ids are looked up within a slot. The
    // second bank key stays unset, so the bind is found without a bank list.
    r.slots[1].binds = {Passage(7, 0, -20, 20)};
    r.slots[1].areas = {Region(0, {7}), Region(1, {7})};
    r.slots[1].bindOrder = {0};
    Add(kArea(0), "a.snf", sa::AreaFile(r));
    Start();
    SNF_SoundArea* a = Load(kArea(0));
    ASSERT_NE(a, nullptr);
    Listen({-5, 0, 0});
    a->Update();
    EXPECT_EQ(SNF_BindGetExt(a, 1), 7);
    EXPECT_EQ(SNF_AreaGetExt(a, 1), -1);
    // A slot number past the end is answered and not followed: -1 for a bind, 0 for the
    // progression, false for a merge.
    EXPECT_EQ(SNF_BindGetExt(a, 5), -1);
    EXPECT_FLOAT_EQ(SNF_ProgressionGetExt(a, 5), 0.0f);
    SNF_BindApertureSet(a, 5, 7, 0.0f);  // no slot 5: nothing
    SNF_BankUnmerge(a, 5);
    EXPECT_FALSE(SNF_BankMerge(a, nullptr, 0, 1));
}

TEST(SoundAreaOcclusion, TheFrequencyIsTruncatedThenHeldInItsRange) {
    // There is no fixture here, so the test itself sets up the sound areas, which also gives the
    // default of 800, and shuts them down at the end.
    snd::SND_InitSoundAreas();
    EXPECT_FLOAT_EQ(SNF_OcclusionFreqGet(), 800.0f);
    // The fraction is cut off first, so 799.9 becomes 799 and not 800. The lower bound comes
    // after: 49.9 becomes 49 and is raised to 50, as is -3.
    const std::pair<float, int32_t> cases[] = {{49.9f, 50}, {20000.7f, 20000}, {799.9f, 799}, {-3.0f, 50}};
    for (const auto& [in, out] : cases) {
        SNF_OcclusionFreqSet(in);
        EXPECT_EQ(snd::SND_GetOcclusionFrequency(), out) << in;
    }
    snd::SND_ShutdownSoundAreas();
}

}  // namespace
