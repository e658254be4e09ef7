// Position, rotation and scale events: the value between two events, the
// event that ends the interpolation, the frames values are given in, and
// the control-point curves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "anim/actions/Actions.h"
#include "anim/animation/MatrixEffect.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/animation/SkeletonExpressions.h"
#include "anim/animation/TransformEvents.h"
#include "anim/tests/morph_visual_support.h"
#include "anim/tests/path_test_support.h"
#include "anim/tests/track_test_support.h"
#include "core/math/Curve.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"
#include "kernel/EngineKernel.h"
#include "render/visuals/MorphModifier.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/Skeleton.h"
#include "world/tests/object_test_support.h"

namespace {

using mth::Vector3;

// Each component gets its own check, so a failure names the axis that is off. The tolerance of
// 1e-4 is wide enough for float rounding and still tells 9.9995 from 10.
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Drives one event handler directly, without playing a list: a test builds a list, and Run fills
// the runtime entry and the context by hand and calls the handler registered for the kind of track
// 0. The result is then read from the owner, the target or whatever the second object recorded.
class TransformEvents : public objtest::ObjectTest {
protected:
    // Runs the handler of track 0 at event n, t seconds in.
    void Run(const ANI_TrackList& list, uint32_t n, float t, const mth::Transform* reference = nullptr) {
        // The instance outlives one Run, and resize leaves existing entries alone. What a handler
        // stored in the entry is therefore still there at the next Run of the same test; the
        // fields below are the ones that start afresh.
        in.owner = owner;
        in.entries.resize(list.tracks.size());
        ANI_RuntimeEntry& e = in.entries[0];
        e.event = uint16_t(n);
        e.eventTime = t;
        // The length in seconds is the event's frames times the frame delay: 10 frames of 0.1 s
        // make 1 s, which is why most tests can pass t as if it were the fraction. The last event
        // has no successor to measure to and gets 0.
        e.eventDuration = n + 1 < list.tracks[0].numEvents
                              ? float(list.tracks[0].numEvents ? ANI_TrackEventFrames(&list.tracks[0], n) : 0) * list.frameDelay
                              : 0.0f;
        e.target = target;
        e.refObject = second;
        // With the done bit cleared the handler takes the event as newly entered. Tests about
        // staying inside an event must therefore set the bit again and call the handler
        // themselves, since another Run would clear it.
        e.state = uint16_t(e.state & ~ANI_EntryDone);  // just reached
        const ANI_EventContext c{&list, &in, 0, &e, 0.0f, 0, reference};
        ANI_GetEventHandler(list.tracks[0].kind)(c);
    }
    void SetUp() override {
        ObjectTest::SetUp();
        // Other tests of this program put stand-ins in their place.
        ANI_SetEventHandler(ANI_KindPosition, &ANI_PositionEventRun);
        // The expression handler is not among these; the tests that need it install it themselves.
        ANI_SetEventHandler(ANI_KindRotation, &ANI_RotationEventRun);
        ANI_SetEventHandler(ANI_KindScale, &ANI_ScaleEventRun);
        for (uint8_t k : {ANI_KindFloatParam, ANI_KindColourParam, ANI_KindVectorParam})
            ANI_SetEventHandler(k, &ANI_ParamEventRun);
        ANI_SetEventHandler(ANI_KindSnap, &ANI_SnapEventRun);
        ANI_SetEventHandler(ANI_KindCamera, &ANI_CameraEventRun);
        owner = Make();
        target = Make();
    }
    OBJ* owner = nullptr;
    OBJ* target = nullptr;
    ANI_TrackListInstance in;
    // Handed to the handler as the reference object. Tests often point it at a local, so they set
    // it back to null before that local goes out of scope.
    MDF* second = nullptr;
};

// Parameter events store their values as 32-bit words, so a float has to go in as its bit pattern:
// 1.0f becomes 0x3F800000. memcpy does this without breaking the aliasing rules, which a pointer
// cast would.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Takes what the parameter events deliver.
struct ParamSink : MDF {
    // The values start at -1, which none of the parameter tests expects, so a value that was not
    // delivered can't pass for a correct one. Colours arrive through SetInt as their packed 32
    // bits.
    uint32_t param = 0;
    float f = -1.0f;
    int32_t i = -1;
    Vector3 v{-1, -1, -1};
    void SetFloat(uint32_t p, float value) override { param = p, f = value; }
    void SetInt(uint32_t p, int32_t value) override { param = p, i = value; }
    void SetVector(uint32_t p, const Vector3& value) override { param = p, v = value; }
};

// Parameter events at frames 0, 10 and the end marker at 20; the
// second-last is event 0, so its other value is its own.
struct ParamList : List {
    // Takes one row of words per event, in event order. There may be at most three rows, and a row
    // must fit the record's word array, because nothing here checks the bounds. Events without a
    // row keep what List gave them, and flags0 goes to event 0 alone.
    ParamList(uint8_t kind, std::vector<std::vector<uint32_t>> words, uint16_t flags0 = 0)
        : List({Track(kind, {0, 10, 20})}) {
        tracks[0].param = 42;
        for (uint32_t n = 0; n < words.size(); ++n) {
            auto* r = ANI_TrackGetRecord<ANI_ParamEvent>(&tracks[0], n);
            for (size_t w = 0; w < words[n].size(); ++w) r->words[w] = words[n][w];
        }
        ANI_TrackGetRecord<ANI_ParamEvent>(&tracks[0], 0)->head.flags = flags0;
    }
};

// Position events at frames 0, 10, 20 and the end marker at 30 (0.1 s a frame).
struct PositionList : List {
    // The flags are matched to the events from event 0 on; events beyond the end of the vector
    // keep the flags List gave them.
    explicit PositionList(std::vector<uint16_t> flags = {}, uint16_t trackFlags = 0)
        : List({Track(ANI_KindPosition, {0, 10, 20, 30}, trackFlags)}) {
        // The end marker's 99 is there to be noticed: if event 2 moved towards it, halfway would
        // be 59.5 and not the 10 that the tests expect.
        const float xs[] = {0, 10, 20, 99};
        for (uint32_t n = 0; n < 4; ++n) {
            auto* r = ANI_TrackGetRecord<ANI_PositionEvent>(&tracks[0], n);
            r->v[0] = xs[n];
            if (n < flags.size()) r->head.flags = flags[n];
        }
    }
};

// One case: the flags per event, the event to run, the seconds into it and the x expected on the
// target. As an event lasts 1 s, t is also the fraction.
struct PositionRow {
    const char* name;
    std::vector<uint16_t> flags;
    uint32_t event;
    float t;
    float x;
};
class PositionSteps : public TransformEvents, public ::testing::WithParamInterface<PositionRow> {};

TEST_P(PositionSteps, PlacesTheTargetBetweenEvents) {
    const PositionRow& row = GetParam();
    // No event holds -7, so a target that was left alone can be told from one that was put at
    // event 0's x of 0.
    target->Current().position = {-7, 0, 0};
    PositionList list(row.flags);
    Run(list, row.event, row.t);
    EXPECT_NEAR(target->GetPosition().x, row.x, 1e-4f);
}

// Halfway from 0 to 10 is 5, and event 2 halfway back to event 0 is 20 + (0 - 20) * 0.5 = 10. At
// 0.99995 a plain blend would give 9.9995, which the tolerance rejects, so that row proves that
// the next value is taken as it is. A hold, or a next event without a value, leaves event 0's own
// 0, while an event that itself has no value doesn't write to the target at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, PositionSteps,
    ::testing::Values(PositionRow{"Halfway", {}, 0, 0.5f, 5.0f},
                      PositionRow{"AtStart", {}, 1, 0.0f, 10.0f},
                      // the second-last interpolates towards event 0, not the end marker
                      PositionRow{"SecondLastTowardsEventZero", {}, 2, 0.5f, 10.0f},
                      PositionRow{"NearEndTakesNext", {}, 0, 0.99995f, 10.0f},
                      PositionRow{"HoldKeepsCurrent", {ANI_EventHold}, 0, 0.5f, 0.0f},
                      PositionRow{"NextWithoutValueKeepsCurrent", {0, ANI_EventNoValue}, 0, 0.5f, 0.0f},
                      PositionRow{"NoValueLeavesTarget", {ANI_EventNoValue}, 0, 0.5f, -7.0f},
                      PositionRow{"LastEventKeepsItsValue", {}, 3, 0.5f, 99.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransformEvents, IncomingValueOfTheNextEventIsTheGoal) {
    // Event 1 has two values here, its own x of 10 and an incoming x of 4. The blend from event 0
    // must aim at the incoming one: 0 + (4 - 0) * 0.5 = 2, where its own value would give 5.
    PositionList list({0, ANI_EventIncoming});
    ANI_TransformExtended ext{};
    ext.channel = 255;
    ext.incoming[0] = 4.0f;
    ANI_TrackGetRecord<ANI_PositionEvent>(&list.tracks[0], 1)->extended = &ext;
    Run(list, 0, 0.5f);
    EXPECT_NEAR(target->GetPosition().x, 2.0f, 1e-4f);
    // ext is declared after the list and so is destroyed before it. The record has to let go of
    // the pointer first, or it would dangle while the list is torn down.
    ANI_TrackGetRecord<ANI_PositionEvent>(&list.tracks[0], 1)->extended = nullptr;
}

TEST_F(TransformEvents, TimeCurveDrivesTheFractionAndIsLeftUnchanged) {
    // A curve that is 0 everywhere holds the current value.
    const float keys[] = {0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
    // The ranges 5 and 3 differ from the event's length of 1 s, so a handler that wrote its own
    // range into the shared curve would be caught by the two checks below. Without the curve the
    // blend would give 5, not 0.
    mth::Curve* curve = mth::MTH_CurveCreate(0, 5, 0, 3, keys, 10);
    ASSERT_NE(curve, nullptr);
    PositionList list({ANI_EventTimeCurve});
    ANI_TrackGetRecord<ANI_PositionEvent>(&list.tracks[0], 0)->timeCurve = curve;
    Run(list, 0, 0.5f);
    EXPECT_NEAR(target->GetPosition().x, 0.0f, 1e-4f);
    EXPECT_EQ(curve->xMax, 5.0f);  // the list's curve is shared by every holder
    EXPECT_EQ(curve->yMax, 3.0f);
    // The test holds the curve and releases it itself, so the record gives up its pointer first.
    ANI_TrackGetRecord<ANI_PositionEvent>(&list.tracks[0], 0)->timeCurve = nullptr;
    mth::MTH_CurveRelease(curve);
}

TEST_F(TransformEvents, ReferenceFramesOfThePosition) {
    mth::Transform frame;
    mth::MTH_TransformSetIdentity(frame);
    frame.position = {0, 100, 0};
    PositionList list;
    // The event's value is local to the frame passed in: the blend gives x = 5 and the frame adds
    // its 100 on y.
    Run(list, 0, 0.5f, &frame);
    ExpectNear(target->GetPosition(), {5, 100, 0});

    // The owner's initial transform as the frame.
    PositionList ownerFramed({}, ANI_TrackOwnerInitFrame);
    // Just the initial transform is moved, so the 50 on z can't come from the owner's current one.
    // No reference is passed this time; the track flag alone selects the frame.
    OBJ_GetInitTransform(owner)->position = {0, 0, 50};
    Run(ownerFramed, 0, 0.5f);
    ExpectNear(target->GetPosition(), {5, 0, 50});
}

TEST_F(TransformEvents, HierarchicalTrackReturnsToTheInitialFatherAndPlacesRelative) {
    OBJ* father = Make({0, 0, 30});
    OBJ* other = Make({0, 40, 0});
    ASSERT_TRUE(OBJ_CreateHierarchy(target, father, other));
    PositionList list({}, ANI_TrackHierarchical);
    // The blended x of 5 is placed relative to the father at z = 30. Relative to the other object
    // the result would be (5, 40, 0), so the position also shows which father was used.
    Run(list, 0, 0.5f);
    EXPECT_EQ(OBJ_GetFather(target), father);
    ExpectNear(target->GetPosition(), {5, 0, 30});
}

TEST_F(TransformEvents, RotationSlerpsAlongTheShorterArc) {
    List list({Track(ANI_KindRotation, {0, 10, 20, 30})});
    const float s = std::sqrt(0.5f);
    // The quaternions are in x, y, z, w order: no turn, 90 degrees about Z, and no turn again.
    // Halfway through event 0 is therefore 45 degrees.
    const float q[3][4] = {{0, 0, 0, 1}, {0, 0, s, s}, {0, 0, 0, 1}};
    for (uint32_t n = 0; n < 3; ++n)
        std::copy(q[n], q[n] + 4, ANI_TrackGetRecord<ANI_RotationEvent>(&list.tracks[0], n)->q);
    Run(list, 0, 0.5f);  // 45 degrees about Z
    mth::Matrix4 m;
    target->GetMatrix(m);
    EXPECT_NEAR(m.m[0][0], std::cos(0.7853982f), 1e-4f);
    // The absolute value keeps the test independent of which way a positive turn about Z runs.
    EXPECT_NEAR(std::fabs(m.m[0][1]), std::sin(0.7853982f), 1e-4f);
}

TEST_F(TransformEvents, ScaleInterpolatesEachElement) {
    List list({Track(ANI_KindScale, {0, 10, 20, 30})});
    for (uint32_t n = 0; n < 3; ++n) {
        auto* r = ANI_TrackGetRecord<ANI_ScaleEvent>(&list.tracks[0], n);
        const float f = n == 1 ? 3.0f : 1.0f;
        // The scale is stored as a 3x3 matrix in nine floats, whose diagonal is at 0, 4 and 8.
        // Halfway from 1 to 3 is 2 on each of the elements checked below.
        r->s[0] = r->s[4] = r->s[8] = f;
    }
    Run(list, 0, 0.5f);
    mth::Matrix4 m;
    OBJ_TransformGetScaleMatrix(target->Current(), m);
    EXPECT_NEAR(m.m[0][0], 2.0f, 1e-4f);
    EXPECT_NEAR(m.m[2][2], 2.0f, 1e-4f);
}

TEST_F(TransformEvents, ParametersReachTheSecondObject) {
    ParamSink sink;
    second = &sink;
    // The value 9 belongs to the end marker. At 0.25 event 0 gives 1 + (3 - 1) * 0.25 = 1.5. Event
    // 1 is the second-last and goes back towards event 0, 3 + (1 - 3) * 0.5 = 2; blending with the
    // end marker would give 6.
    ParamList floats(ANI_KindFloatParam, {{Bits(1.0f)}, {Bits(3.0f)}, {Bits(9.0f)}});
    Run(floats, 0, 0.25f);
    EXPECT_EQ(sink.param, 42u);
    EXPECT_NEAR(sink.f, 1.5f, 1e-5f);
    // the second-last blends towards event 0
    Run(floats, 1, 0.5f);
    EXPECT_NEAR(sink.f, 2.0f, 1e-5f);
    // The same two values as before, but with a hold on event 0: halfway it still delivers 1,
    // where a blend would give 2.
    ParamList held(ANI_KindFloatParam, {{Bits(1.0f)}, {Bits(3.0f)}}, ANI_EventHold);
    Run(held, 0, 0.5f);
    EXPECT_NEAR(sink.f, 1.0f, 1e-5f);

    // A colour at 0.99 of the event is the next colour exactly.
    ParamList colours(ANI_KindColourParam, {{0x00000000u}, {0xFF8040C0u}});
    // A plain blend at 0.99 would leave the top byte near 252, not 255, so equality of all 32 bits
    // shows that the next colour was taken whole. Colours thus reach the next value earlier than a
    // position blend has to.
    Run(colours, 0, 0.99f);
    EXPECT_EQ(uint32_t(sink.i), 0xFF8040C0u);

    ParamList vectors(ANI_KindVectorParam, {{Bits(0), Bits(2), Bits(4)}, {Bits(2), Bits(2), Bits(0)}});
    Run(vectors, 0, 0.5f);
    ExpectNear(sink.v, {1, 2, 2});
    second = nullptr;
}

TEST_F(TransformEvents, ParametersWithoutSecondObjectGoToTheGlobals) {
    // The lambda below captures nothing, so what it receives has to be kept in static variables.
    static uint32_t gotId;
    static float gotValue;
    ANI_EventServices services = ANI_GetEventServices();
    const ANI_EventServices saved = services;
    // The change is made to a copy of the current services, so the others stay as they were. The
    // services belong to the whole program, which is why the saved set is put back at the end.
    services.setGlobalFloat = [](uint32_t id, float v) { gotId = id, gotValue = v; };
    ANI_SetEventServices(services);
    gotId = 0;
    ParamList floats(ANI_KindFloatParam, {{Bits(1.0f)}, {Bits(3.0f)}});
    Run(floats, 0, 0.5f);
    EXPECT_EQ(gotId, 42u);
    EXPECT_NEAR(gotValue, 2.0f, 1e-5f);
    // A vector without a second object goes nowhere (and does not crash).
    ParamList vectors(ANI_KindVectorParam, {{Bits(0), Bits(2), Bits(4)}});
    Run(vectors, 0, 0.5f);
    ANI_SetEventServices(saved);
}

TEST_F(TransformEvents, SnapPutsTheOwnerOnTheReferenceOrItsChannelObject) {
    OBJ* reference = Make({1, 2, 3});
    List list({Track(ANI_KindSnap, {0, 10})});
    auto* e = ANI_TrackGetRecord<ANI_SnapEvent>(&list.tracks[0], 0);
    // A snap moves the owner, not the track's target. With the channel numbers at 255 it works on
    // the two objects themselves.
    e->reference.object = reference;
    e->refChannel = 255;
    e->ownerChannel = 255;
    Run(list, 0, 0.0f);
    ExpectNear(owner->GetPosition(), {1, 2, 3});

    // A reference channel without a channel object changes nothing.
    owner->Current().position = {0, 0, 0};
    e->refChannel = 4;
    Run(list, 0, 0.0f);
    ExpectNear(owner->GetPosition(), {0, 0, 0});
    e->reference.object = nullptr;
}

struct OffsetRow {
    const char* name;
    uint32_t flags;
    Vector3 position;  // of the table object afterwards
    float rotatedX;    // its X axis's y component: 1 once it takes the reference's rotation
};
class OffsetEvents : public TransformEvents, public ::testing::WithParamInterface<OffsetRow> {};

TEST_P(OffsetEvents, PlacesTheTableObjectByTheReference) {
    const OffsetRow& row = GetParam();
    OBJ* reference = Make({1, 2, 3});
    mth::Matrix4 quarter = mth::Matrix4::Identity();  // X onto Y
    // The rows of the matrix are the turned axes: X becomes (0, 1, 0) and Y becomes (-1, 0, 0).
    // The y component of an object's X axis thus goes from 0 to 1 when it takes on this rotation.
    quarter.m[0][0] = 0, quarter.m[0][1] = 1, quarter.m[1][0] = -1, quarter.m[1][1] = 0;
    OBJ_SetRotation(reference, quarter, true, true);
    OBJ* placed = Make({7, 7, 7});
    // An offset event places an object out of this table, chosen by the track's objSlot, and not
    // the fixture's target.
    ANI_ObjectTable objects{{placed}};
    in.objTable = &objects;
    mth::Transform offset;
    mth::MTH_TransformSetIdentity(offset);
    offset.position = {10, 0, 0};
    List list({Track(ANI_KindOffset, {0, 10})});
    auto* e = ANI_TrackGetRecord<ANI_OffsetEvent>(&list.tracks[0], 0);
    e->reference.object = reference;
    // With both channels at 0xFFFF the event works on the reference and the table object
    // themselves.
    e->refChannel = e->targetChannel = 0xFFFF;
    e->offsetFlags = row.flags;
    e->offset = &offset;
    Run(list, 0, 0.0f);
    ExpectNear(placed->GetPosition(), row.position);
    EXPECT_NEAR(placed->GetAxisX().y, row.rotatedX, 1e-4f);
    // The offset is a local of this test, so the record drops it, and the reference, before the
    // list is destroyed.
    e->reference.object = nullptr;
    e->offset = nullptr;
}

// The offset of 10 along X counts in the composed row alone: the reference turns it to (0, 10, 0),
// and adding (1, 2, 3) gives (1, 12, 3). The plain position row ignores it and ends exactly on the
// reference. The object starts at (7, 7, 7), so a part that an event doesn't set is seen to stay.
INSTANTIATE_TEST_SUITE_P(
    Rows, OffsetEvents,
    ::testing::Values(OffsetRow{"PositionOnly", ANI_OffsetPosition, {1, 2, 3}, 0.0f},
                      OffsetRow{"RotationOnly", ANI_OffsetRotation, {7, 7, 7}, 1.0f},
                      // the offset is applied first, in the reference's frame
                      OffsetRow{"ComposedPosition", ANI_OffsetComposed | ANI_OffsetPosition, {1, 12, 3}, 0.0f},
                      OffsetRow{"KeepsItsPlace", ANI_OffsetKeep | ANI_OffsetPosition, {7, 7, 7}, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// With blending the part moves from the key at or before the time to the
// next event that sets it; without a later key it is the earlier key's.
TEST_F(TransformEvents, ABlendedOffsetGoesFromItsKeyTowardsTheNextOne) {
    OBJ* from = Make({0, 0, 0});
    OBJ* to = Make({10, 0, 0});
    mth::Matrix4 quarter = mth::Matrix4::Identity();  // X onto Y
    quarter.m[0][0] = 0, quarter.m[0][1] = 1, quarter.m[1][0] = -1, quarter.m[1][1] = 0;
    OBJ_SetRotation(to, quarter, true, true);
    struct Row {
        const char* name;
        uint32_t parts;
        uint32_t laterParts;  // what event 1 sets
        Vector3 position;
        float axisXy;
    };
    const float half = std::sqrt(0.5f);
    // The position goes halfway from 0 to 10 and the rotation halfway through the quarter turn,
    // where the X axis has y = sin 45 degrees, about 0.707. In the last row event 1 sets the
    // rotation alone and event 2 nothing, so there is no later position to aim at and the object
    // sits on the first reference, at 0 and not at 5.
    for (const Row& r : {Row{"position", ANI_OffsetPosition, ANI_OffsetPosition, {5, 0, 0}, 0.0f},
                         Row{"rotation", ANI_OffsetRotation, ANI_OffsetRotation, {7, 7, 7}, half},
                         Row{"noLaterKey", ANI_OffsetPosition, ANI_OffsetRotation, {0, 0, 0}, 0.0f}}) {
        OBJ* placed = Make({7, 7, 7});
        ANI_ObjectTable objects{{placed}};
        in.objTable = &objects;
        List list({Track(ANI_KindOffset, {0, 10, 20, 30})});
        for (uint32_t n = 0; n < 3; ++n) {
            auto* e = ANI_TrackGetRecord<ANI_OffsetEvent>(&list.tracks[0], n);
            e->reference.object = n == 0 ? from : to;
            e->refChannel = e->targetChannel = 0xFFFF;
            // The blend flag is set on event 0, the starting key. Event 1 needs just the parts it
            // sets to count as the goal.
            e->offsetFlags = n == 0 ? (r.parts | ANI_OffsetBlend) : n == 1 ? r.laterParts : 0;
        }
        // Half of the event's real length is passed, so the expected halfway values hold whatever
        // frame delay the list has.
        const float d = float(ANI_TrackEventFrames(&list.tracks[0], 0)) * list.frameDelay;
        Run(list, 0, 0.5f * d);
        ExpectNear(placed->GetPosition(), r.position);
        EXPECT_NEAR(placed->GetAxisX().y, r.axisXy, 1e-4f) << r.name;
        for (uint32_t n = 0; n < 3; ++n) ANI_TrackGetRecord<ANI_OffsetEvent>(&list.tracks[0], n)->reference.object = nullptr;
    }
}

TEST_F(TransformEvents, OffsetWithoutTableOrReferenceDoesNothing) {
    OBJ* placed = Make({7, 7, 7});
    List list({Track(ANI_KindOffset, {0, 10})});
    auto* e = ANI_TrackGetRecord<ANI_OffsetEvent>(&list.tracks[0], 0);
    e->refChannel = e->targetChannel = 0xFFFF;
    e->offsetFlags = ANI_OffsetPosition;
    ANI_ObjectTable objects{{placed}};
    in.objTable = &objects;
    Run(list, 0, 0.0f);  // no reference object
    // The missing reference is supplied now, so the slot past the one-entry table is all that can
    // stop the second run. If it did not, the object would land on (1, 2, 3). One check at the end
    // covers both runs.
    e->reference.object = Make({1, 2, 3});
    list.tracks[0].objSlot = 1;  // past the table
    Run(list, 0, 0.0f);
    ExpectNear(placed->GetPosition(), {7, 7, 7});
    e->reference.object = nullptr;
}

// Camera keys at frames 0, 10, 20, the end marker at 30; key n at x = 10 n,
// focal 1 + n.
struct CameraList : List {
    // The records point into this object's own keys array. A copy would still point at the keys of
    // the list it was copied from, so a CameraList has to be used where it was built.
    explicit CameraList(uint8_t keyFlags) : List({Track(ANI_KindCamera, {0, 10, 20, 30})}) {
        for (uint32_t n = 0; n < 4; ++n) {
            auto* e = ANI_TrackGetRecord<ANI_CameraEvent>(&tracks[0], n);
            e->subType = 1;
            e->viewport = 2;
            e->keyFlags = keyFlags;
            keys[n] = ANI_CameraKey{{0, 0, 0, 1}, {10.0f * float(n), 0, 0}, 1.0f + float(n), nullptr, nullptr, 0};
            e->sub = &keys[n];
        }
    }
    // The keys are the test's, not the list's to free.
    ~CameraList() {
        // This body runs before the base class is destroyed, so List finds no sub pointers left in
        // the records.
        for (uint32_t n = 0; n < 4; ++n) ANI_TrackGetRecord<ANI_CameraEvent>(&tracks[0], n)->sub = nullptr;
    }
    ANI_CameraKey keys[4];
};

// What the set hook was given. The three flags tell whether a part was passed at all, as a null
// pointer stands for a part that isn't to change; p and f keep their last value in that case.
struct CameraSeen {
    int sets = 0;
    bool position = false, rotation = false, focal = false;
    Vector3 p;
    float f = 0.0f;
};
// The hooks capture nothing and reach the tests through these globals. SetUp resets the record and
// the read count but not g_cameraAt, so a test that moves the camera has to put it back.
CameraSeen g_camera;
Vector3 g_cameraAt{100, 0, 0};
int g_cameraReads = 0;

class CameraEvents : public TransformEvents {
protected:
    void SetUp() override {
        TransformEvents::SetUp();
        g_camera = {};
        g_cameraReads = 0;
        ANI_CameraHooks hooks;
        // Plays the camera's current state: the position in g_cameraAt, no rotation and a focal
        // value of 9, which no key of CameraList has. The count shows how often a handler asked
        // for it.
        hooks.get = [](uint8_t, Vector3& p, float q[4], float& focal) {
            ++g_cameraReads;
            p = g_cameraAt;
            q[0] = q[1] = q[2] = 0, q[3] = 1;
            focal = 9.0f;
            return true;
        };
        hooks.set = [](uint8_t viewport, const Vector3* p, const mth::Matrix4* r, const float* focal) {
            EXPECT_EQ(viewport, 2);
            ++g_camera.sets;
            g_camera.position = p, g_camera.rotation = r, g_camera.focal = focal;
            if (p) g_camera.p = *p;
            if (focal) g_camera.f = *focal;
        };
        ANI_SetCameraHooks(hooks);
    }
    void TearDown() override {
        // Empty hooks hand the camera keys back to the kernel's viewport, so later tests don't run
        // into these.
        ANI_SetCameraHooks({});
        TransformEvents::TearDown();
    }
};

TEST_F(CameraEvents, KeysInterpolateTowardsTheNextAndTheSecondLastTowardsKeyZero) {
    CameraList list(0);
    Run(list, 0, 0.5f);
    ExpectNear(g_camera.p, {5, 0, 0});
    EXPECT_NEAR(g_camera.f, 1.5f, 1e-5f);
    // Key 2 goes back towards key 0: x from 20 to 0 gives 10 and the focal value from 3 to 1 gives
    // 2. Towards the end marker's key it would be 25 and 3.5.
    Run(list, 2, 0.5f);
    ExpectNear(g_camera.p, {10, 0, 0});
    EXPECT_NEAR(g_camera.f, 2.0f, 1e-5f);
}

// Without hooks of a test's own, camera keys move the kernel's viewport:
// its camera matrix and view matrix, its view angle kept in range, and the
// kernel's flag that a camera was set this frame.
TEST_F(CameraEvents, WithoutHooksKeysMoveTheKernelsViewportCamera) {
    ANI_SetCameraHooks({});
    ENG_Viewport* v = ENG_GetViewport(2);
    ASSERT_NE(v, nullptr);
    // The flag is cleared first, so finding it set afterwards proves that this run set it.
    kernel->flags &= ~ENG_CameraMatrixSet;
    CameraList list(0);
    Run(list, 0, 0.5f);
    ExpectNear(v->camMatrix.Translation(), {5, 0, 0});
    EXPECT_NEAR(v->fieldOfView, 1.5f, 1e-5f);
    // The view matrix is the inverse of the camera matrix; without a rotation that merely negates
    // the translation, 5 to -5.
    EXPECT_NEAR(v->viewMatrix.m[3][0], -5.0f, 1e-5f) << "the view matrix follows";
    EXPECT_TRUE(kernel->flags & ENG_CameraMatrixSet);
    Run(list, 2, 0.0f);  // key 2's focal value 3 is past the widest angle
    EXPECT_NEAR(v->fieldOfView, ENG_MaxFieldOfView, 1e-6f);
    ExpectNear(v->camMatrix.Translation(), {20, 0, 0});
    EXPECT_EQ(g_camera.sets, 0) << "the test's hooks are gone";
}

TEST_F(CameraEvents, NoPositionNoRotationChangesTheFocalAlone) {
    CameraList list(ANI_CameraKeyNoPosition | ANI_CameraKeyNoRotation);
    Run(list, 0, 0.5f);
    // The focal value still goes through the same single call, with null for the two parts that
    // the flags exclude.
    EXPECT_EQ(g_camera.sets, 1);
    EXPECT_FALSE(g_camera.position);
    EXPECT_FALSE(g_camera.rotation);
    EXPECT_TRUE(g_camera.focal);
}

TEST_F(CameraEvents, StartFromCurrentCapturesOnceOnReachingTheKey) {
    CameraList list(ANI_CameraKeyFromCurrent);
    // The start is the camera as read on entry, x = 100 and focal 9, and not key 0: 100 + (10 -
    // 100) * 0.5 = 55, and the focal value comes to 5.5.
    Run(list, 0, 0.5f);  // from the camera at 100 towards key 1 at 10
    ExpectNear(g_camera.p, {55, 0, 0});
    EXPECT_NEAR(g_camera.f, 9.0f + (2.0f - 9.0f) * 0.5f, 1e-5f);
    // The camera is moved and the entry marked as done. If the handler captured again, the blend
    // would start from 0 and give 5, and there would be a second read.
    g_cameraAt = {0, 0, 0};
    in.entries[0].state |= ANI_EntryDone;  // still inside the key
    ANI_RuntimeEntry& e = in.entries[0];
    e.eventTime = 0.5f;
    const ANI_EventContext c{&list, &in, 0, &e, 0.0f, 0, nullptr};
    // Called directly, because Run would clear the done bit and make this a fresh entry.
    ANI_CameraEventRun(c);
    EXPECT_EQ(g_cameraReads, 1);
    ExpectNear(g_camera.p, {55, 0, 0});
    g_cameraAt = {100, 0, 0};
    // Frees the entry's runtime data while the list and the track that the call needs still exist.
    ANI_EntryFreeRuntime(&list, &e, &list.tracks[0]);
}

TEST_F(CameraEvents, ANextKeyThatIsAnEffectHoldsTheKey) {
    CameraList list(0);
    // Subtype 2 marks an effect, which has no position or focal value to blend towards. Key 0
    // therefore stays at x = 0 and focal 1, where a blend would give 5 and 1.5.
    ANI_TrackGetRecord<ANI_CameraEvent>(&list.tracks[0], 1)->subType = 2;
    ANI_TrackGetRecord<ANI_CameraEvent>(&list.tracks[0], 1)->sub = nullptr;
    Run(list, 0, 0.5f);
    ExpectNear(g_camera.p, {0, 0, 0});
    EXPECT_NEAR(g_camera.f, 1.0f, 1e-5f);
}

TEST_F(CameraEvents, ObjectModeMovesTheTargetNotTheCamera) {
    CameraList list(ANI_CameraKeyObject);
    // Key 1 towards key 2 goes from 10 to 20, so the target ends up at 15.
    Run(list, 1, 0.5f);
    EXPECT_EQ(g_camera.sets, 0);
    ExpectNear(target->GetPosition(), {15, 0, 0});
    target = nullptr;  // without a target nothing moves
    // Losing the target must not make the key fall back to the camera, which is why the set count
    // is checked again.
    Run(list, 1, 0.5f);
    EXPECT_EQ(g_camera.sets, 0);
}

int g_draws = 0;

TEST_F(CameraEvents, AnEffectEventDrawsAgainEachTimeTheTrackEntersIt) {
    ANI_SetRandomSource([] {
        ++g_draws;
        return 0.5f;
    });
    g_draws = 0;
    ANI_MatrixEffect* effect = ANI_CreateMatrixEffect(ANI_EffectRumble);
    ASSERT_NE(effect, nullptr);
    ANI_CameraEffectRecord record{ANI_EffectRumble, effect};
    CameraList list(0);
    auto* e = ANI_TrackGetRecord<ANI_CameraEvent>(&list.tracks[0], 0);
    e->subType = 2;
    e->sub = &record;
    Run(list, 0, 0.1f);
    // How many numbers the effect draws is left open; the test relies just on each entry drawing
    // the same number.
    const int first = g_draws;
    EXPECT_GT(first, 0);
    EXPECT_EQ(g_camera.sets, 1);
    in.entries[0].state |= ANI_EntryDone;  // staying in the event draws nothing new
    const ANI_EventContext c{&list, &in, 0, &in.entries[0], 0.0f, 0, nullptr};
    ANI_CameraEventRun(c);
    EXPECT_EQ(g_draws, first);
    Run(list, 0, 0.1f);  // entered again
    EXPECT_EQ(g_draws, 2 * first);
    // The record lets go of the effect before it is deleted, so the list holds no dangling pointer
    // when it is destroyed.
    e->sub = nullptr;
    delete effect;
    ANI_SetRandomSource(nullptr);
}

// An orient-to event whose end is reached by a step that goes on past it is
// only passed through: the camera is left alone. A step ending there turns it.
TEST_F(CameraEvents, AnOrientToPassedThroughAtItsEndLeavesTheCamera) {
    std::unique_ptr<ANI_MatrixEffect> effect(ANI_CreateMatrixEffect(ANI_EffectOrientTo));
    ASSERT_NE(effect, nullptr);
    effect->Start(true, true);
    OBJ* aim = Make();
    aim->Current().position = {100, 10, 0};
    ANI_EffectAs<ANI_OrientToEffect>(effect.get())->aimObject = aim;
    ANI_CameraEffectRecord record{ANI_EffectOrientTo, effect.get()};
    CameraList list(0);
    auto* e = ANI_TrackGetRecord<ANI_CameraEvent>(&list.tracks[0], 0);
    e->subType = 2;
    e->sub = &record;
    const float d = float(ANI_TrackEventFrames(&list.tracks[0], 0)) * list.frameDelay;
    struct Row {
        float t, left;
        int sets;
    };
    // A step that reaches the end d with time left, forwards or backwards, sets nothing. With no
    // time left it stops there and turns the camera, and in the middle of the event the time left
    // doesn't matter.
    for (const Row& r : {Row{d, 0.25f, 0}, Row{d, -0.25f, 0}, Row{d, 0.0f, 1}, Row{d * 0.5f, 0.25f, 1}}) {
        g_camera = {};
        // The time that the step still has to go after this event, which the handler reads from
        // the instance.
        in.times[1] = r.left;
        Run(list, 0, r.t);
        EXPECT_EQ(g_camera.sets, r.sets) << r.t << " " << r.left;
    }
    e->sub = nullptr;
}

// An effect whose flags name the track's target turns (and for the shake
// moves) that object; the camera is neither read nor set.
TEST_F(CameraEvents, AnEffectOnTheTargetMovesTheObjectNotTheCamera) {
    ANI_SetRandomSource([] { return 0.5f; });  // no variation
    struct Row {
        uint32_t type;
        bool moves;
    };
    for (const Row& r : {Row{ANI_EffectRumble, false}, Row{ANI_EffectShake, true}}) {
        std::unique_ptr<ANI_MatrixEffect> effect(ANI_CreateMatrixEffect(r.type));
        ASSERT_NE(effect, nullptr);
        effect->Start(true, true);
        // ANI_EffectAs gives null for an effect of another type, so in each pass one of these two
        // lines applies.
        if (auto* rumble = ANI_EffectAs<ANI_RumbleEffect>(effect.get())) rumble->flags = 1;
        if (auto* shake = ANI_EffectAs<ANI_ShakeEffect>(effect.get())) shake->flags = ANI_ShakeEffect::OnObject | 0xF;
        ANI_CameraEffectRecord record{r.type, effect.get()};
        CameraList list(0);
        auto* e = ANI_TrackGetRecord<ANI_CameraEvent>(&list.tracks[0], 0);
        e->subType = 2;
        e->sub = &record;
        // Clears the turn left by the previous row, which would otherwise make the rotation check
        // pass without the effect doing anything.
        mth::MTH_TransformSetIdentity(target->Current());
        target->Current().position = {3, 0, 0};
        g_cameraReads = 0;
        Run(list, 0, 0.2f);
        EXPECT_EQ(g_cameraReads, 0) << r.type;
        EXPECT_EQ(g_camera.sets, 0) << r.type;
        const mth::Transform& now = target->Current();
        // A turn about one axis leaves that axis's diagonal element at 1. Adding the deviations of
        // two diagonal elements therefore shows a turn about X, Y or Z alike.
        EXPECT_GT(std::fabs(now.rotation.m[1][1] - 1.0f) + std::fabs(now.rotation.m[0][0] - 1.0f), 1e-6f) << r.type;
        // The rumble only turns the object, so x must still be exactly 3; the shake has to move it
        // as well.
        EXPECT_EQ(target->GetPosition() != Vector3(3, 0, 0), r.moves) << r.type;
        e->sub = nullptr;
    }
    ANI_SetRandomSource(nullptr);
}

// Expression events at frames 0, 10, 20 and the end marker at 30: event 0
// shows ids 1 and 2, event 1 ids 2 and 3, event 2 id 4.
struct ExpressionList : List {
    explicit ExpressionList(float startFraction, uint16_t trackFlags = 0)
        : List({Track(ANI_KindExpression, {0, 10, 20, 30}, trackFlags)}) {
        const std::vector<std::vector<uint32_t>> ids = {{1, 2}, {2, 3}, {4}};
        for (uint32_t n = 0; n < 4; ++n) {
            auto* e = ANI_TrackGetRecord<ANI_ExpressionEvent>(&tracks[0], n);
            // All slots start out empty, and the end marker's stay that way. With factors and
            // weights of 1, the weights that come out are the blend fractions themselves.
            std::fill(std::begin(e->expr), std::end(e->expr), 0xFFFFFFFFu);
            std::fill(std::begin(e->factor), std::end(e->factor), 1.0f);
            e->weight = 1.0f;
            e->startFraction = startFraction;
            if (n < 3)
                for (size_t i = 0; i < ids[n].size(); ++i) e->expr[i + 1] = ids[n][i];  // slot 0 stays empty
        }
    }
};

struct ExpressionRow {
    const char* name;
    float startFraction;
    uint16_t trackFlags;
    uint32_t event;
    float t;
    std::vector<std::pair<int32_t, float>> pairs;
};
class ExpressionBlends : public ::testing::TestWithParam<ExpressionRow> {};

TEST_P(ExpressionBlends, PairsOfTheCurrentAndTheOtherEvent) {
    const ExpressionRow& row = GetParam();
    ExpressionList list(row.startFraction, row.trackFlags);
    ANI_ExpressionBlend b;
    // With 1.0f passed after it, t acts directly as the fraction of the event.
    ANI_ExpressionBlendAt(list.tracks[0], row.event, row.t, 1.0f, b);
    ASSERT_EQ(b.count, row.pairs.size());
    for (uint32_t i = 0; i < b.count; ++i) {
        // The order matters as well: the ids of the current event come first, then those of the
        // other event that are new. The slots after them have to read -1.
        EXPECT_EQ(b.ids[i], row.pairs[i].first) << i;
        EXPECT_NEAR(b.weights[i], row.pairs[i].second, 1e-5f) << i;
    }
    for (uint32_t i = b.count; i < ANI_ExpressionPairs; ++i) EXPECT_EQ(b.ids[i], -1);
}

// At 0.25 ids 1 and 2 leave with 0.75 while 2 and 3 enter with 0.25, so the shared id 2 sums to 1.
// A start fraction of 0.5 delays the blend: at 0.4 id 3 is listed with weight 0, and at 0.75 the
// fraction is (0.75 - 0.5) / (1 - 0.5) = 0.5. A last stretch blended into itself gives 0.5 + 0.5 =
// 1 for id 4.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExpressionBlends,
    ::testing::Values(
        // a repeated id is delivered once with the summed weight
        ExpressionRow{"RepeatedIdSummed", 0.0f, 0, 0, 0.25f, {{1, 0.75f}, {2, 1.0f}, {3, 0.25f}}},
        ExpressionRow{"FirstHalfUnweakened", 0.5f, 0, 0, 0.4f, {{1, 1.0f}, {2, 1.0f}, {3, 0.0f}}},
        ExpressionRow{"SecondHalfFromTheStart", 0.5f, 0, 0, 0.75f, {{1, 0.5f}, {2, 1.0f}, {3, 0.5f}}},
        // the second-last blends into itself, or into event 0 on a looping track
        ExpressionRow{"SecondLastIntoItself", 0.0f, 0, 2, 0.5f, {{4, 1.0f}}},
        ExpressionRow{"SecondLastLoopsIntoEventZero", 0.0f, ANI_TrackLoops, 2, 0.5f, {{4, 0.5f}, {1, 0.5f}, {2, 0.5f}}}),
    [](const auto& info) { return std::string(info.param.name); });

uint32_t g_sinkParam = 0;
// Starts at -2 because -1 already means an empty slot; a value of -2 after a run shows that the
// sink was not called.
int32_t g_sinkFirstId = -2;

TEST_F(TransformEvents, ExpressionPairsGoToTheSinkOfTheSecondObjectsType) {
    ANI_SetEventHandler(ANI_KindExpression, &ANI_ExpressionEventRun);
    ANI_SetExpressionSink(3, [](MDF*, uint32_t param, const ANI_ExpressionBlend& b) {
        g_sinkParam = param;
        g_sinkFirstId = b.ids[0];
    });
    ExpressionList list(0.0f);
    list.tracks[0].param = 7;
    ParamSink visual;  // any component of the visual type
    visual.typeKey = 3;
    ParamSink other;
    other.typeKey = 9;
    second = &other;
    // No sink is registered for type 9, so the pairs must not reach the one for type 3.
    Run(list, 0, 0.5f);
    EXPECT_EQ(g_sinkFirstId, -2);
    second = &visual;
    Run(list, 0, 0.5f);
    EXPECT_EQ(g_sinkParam, 7u);
    EXPECT_EQ(g_sinkFirstId, 1);
    second = nullptr;
    ANI_SetExpressionSink(3, nullptr);
}

// A skeleton takes the pairs into its own expression table at full strength;
// its slots past the twelve keep what they held.
TEST_F(TransformEvents, ExpressionPairsFillASkeletonsTable) {
    ANI_SetEventHandler(ANI_KindExpression, &ANI_ExpressionEventRun);
    ExpressionList list(0.0f);
    SKL skeleton;
    skeleton.expressions = new SKL_ExpressionTable;
    SKL_ExpressionTableReset(&skeleton);
    // Slot 20 lies beyond the pairs the event writes. It has to keep its id, and the count of 21
    // checked below covers slots 0 to 20.
    skeleton.expressions->ids[20] = 5;
    second = &skeleton;
    Run(list, 0, 0.25f);
    second = nullptr;
    const SKL_ExpressionTable& t = *skeleton.expressions;
    const int32_t ids[] = {1, 2, 3, -1};
    const float weights[] = {0.75f, 1.0f, 0.25f, 0.0f};
    // The fourth entry checks that the first slot after the three pairs is empty, with weight 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t.ids[i], ids[i]) << i;
        EXPECT_NEAR(t.weights[i], weights[i], 1e-5f) << i;
    }
    EXPECT_EQ(t.ids[20], 5);
    EXPECT_EQ(t.count, 21u);
    EXPECT_FLOAT_EQ(t.strength, 1.0f);
}

using objtest::MorphVisual;

// The track's parameter names which of the geometry's morph modifiers
// takes the pairs: found, the object's channels get all twelve at full
// strength; missing, they are left alone.
TEST_F(TransformEvents, ExpressionPairsFillTheMorphChannelsOfTheTracksModifier) {
    ANI_SetEventHandler(ANI_KindExpression, &ANI_ExpressionEventRun);
    struct Row {
        uint32_t modifiers, param;
        bool delivered;
    };
    // The parameter is an index among the modifiers: 1 finds the second of two, but nothing when
    // there is one, and 0 finds nothing when there are none. Even then there are channels to
    // watch, as the assertion below requires.
    for (const Row& r : {Row{1, 0, true}, Row{2, 1, true}, Row{1, 1, false}, Row{0, 0, false}}) {
        SCOPED_TRACE(testing::Message() << r.modifiers << " modifiers, parameter " << r.param);
        MorphVisual visual(0, r.modifiers, false);
        Z3D_MorphChannels* channels = Z3D_GetMorphChannels(&visual.object, visual.geometry->FindModifier(3, r.param));
        ASSERT_NE(channels, nullptr);
        // These two values are markers: a delivery raises the factor to 1, otherwise it stays at
        // 0.25, and the target in slot 30 must survive both ways.
        channels->factor = 0.25f;
        channels->targets[30] = 7;
        ExpressionList list(0.0f);
        list.tracks[0].param = uint16_t(r.param);
        second = &visual;
        Run(list, 0, 0.25f);
        second = nullptr;
        if (!r.delivered) {
            EXPECT_EQ(channels->targets[0], -1);
            EXPECT_FLOAT_EQ(channels->factor, 0.25f);
            continue;
        }
        const int32_t ids[] = {1, 2, 3, -1};
        const float weights[] = {0.75f, 1.0f, 0.25f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(channels->targets[i], ids[i]) << i;
            EXPECT_NEAR(channels->weights[i], weights[i], 1e-5f) << i;
        }
        EXPECT_EQ(channels->channelCount, ANI_ExpressionPairs);
        EXPECT_EQ(channels->targets[30], 7);
        EXPECT_FLOAT_EQ(channels->factor, 1.0f);
    }
}

// An actions component's expression set: the current event's pairs set
// their weights, the other event's add to an id the set already holds
// (here id 3 from an earlier frame) and are set otherwise.
TEST_F(TransformEvents, ExpressionPairsSetAndAddToTheActionsExpressionSet) {
    ANI_SetEventHandler(ANI_KindExpression, &ANI_ExpressionEventRun);
    ACT actions;
    // The weight of 9 shows that the current event replaces what it finds: id 1 ends at 0.75, not
    // 9.75. The 0.5 of id 3 shows the adding: 0.5 + 0.25 = 0.75.
    ASSERT_TRUE(actions.expressions.SetWeight(1, 9.0f));
    ASSERT_TRUE(actions.expressions.SetWeight(3, 0.5f));
    ExpressionList list(0.0f);
    second = &actions;
    Run(list, 0, 0.25f);
    second = nullptr;
    const ACT_ExpressionSet& set = actions.expressions;
    ASSERT_EQ(set.count, 3u);
    // Ids already in the set keep their places and a new one goes to the end, so id 2 comes third.
    const std::pair<int32_t, float> expected[] = {{1, 0.75f}, {3, 0.75f}, {2, 1.0f}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(set.ids[i], expected[i].first) << i;
        EXPECT_NEAR(set.weights[i], expected[i].second, 1e-5f) << i;
    }
}

// A full set takes no new id; the ids it holds still change.
TEST(ActionsExpressionSet, AFullSetKeepsItsIds) {
    ACT_ExpressionSet set;
    for (int32_t id = 0; id < int32_t(ACT_ExpressionSet::Capacity); ++id) ASSERT_TRUE(set.SetWeight(id, 0.0f));
    EXPECT_FALSE(set.SetWeight(1000, 1.0f));
    EXPECT_EQ(set.Find(1000), -1);
    EXPECT_TRUE(set.SetWeight(5, 2.0f));
    // The ids went in as 0, 1, 2 and so on, so the id is also its index here.
    EXPECT_FLOAT_EQ(set.weights[5], 2.0f);
    EXPECT_EQ(set.count, ACT_ExpressionSet::Capacity);
}

// The curve asks the path services with the event's form and path, from the
// straight line; without them, or when they leave the point, the line.
TEST(ControlPointCurve, AsksThePathServicesFromTheLine) {
    const Vector3 p0{0, 0, 0}, p3{10, 0, 0};
    // The address merely serves to recognise the path when it is passed on. It doesn't point at
    // real control points and must not be read through.
    const auto* path = reinterpret_cast<const mth::CtrlPts*>(&p0);  // only passed along
    {
        // The inner block ends this setup before the next one is installed, so the two don't
        // overlap.
        ScopedPathServices none(false);
        ExpectNear(ANI_ControlPointCurve(2, path, p0, p3, 0.25f), {2.5f, 0, 0});
    }
    ScopedPathServices paths;
    // The services are asked but give no answer yet, so the point on the line remains: 10 * 0.25 =
    // 2.5.
    ExpectNear(ANI_ControlPointCurve(4, path, p0, p3, 0.25f), {2.5f, 0, 0});
    EXPECT_EQ(g_fakeEvaluation.calls, 1);
    EXPECT_EQ(g_fakeEvaluation.path, path);
    EXPECT_EQ(g_fakeEvaluation.mode, 4u);
    ExpectNear(g_fakeEvaluation.Q, p3);
    EXPECT_EQ(g_fakeEvaluation.t, 0.25f);
    // From here on the services do answer, and their point replaces the line's (5, 0, 0)
    // unchanged.
    g_fakeEvaluation.answers = true;
    g_fakeEvaluation.answer = {1, 2, 3};
    ExpectNear(ANI_ControlPointCurve(2, path, p0, p3, 0.5f), {1, 2, 3});
}

TEST(PositionEventGet, StoredValueOrZero) {
    PositionList list({0, ANI_EventNoValue});
    ExpectNear(ANI_PositionEventGet(&list.tracks[0], 0), {0, 0, 0});
    ExpectNear(ANI_PositionEventGet(&list.tracks[0], 2), {20, 0, 0});
    // Event 1 does have 10 stored, but its flag says that it has no value, so zero is returned.
    // Index 9, past the four events, gives the same.
    ExpectNear(ANI_PositionEventGet(&list.tracks[0], 1), {});
    ExpectNear(ANI_PositionEventGet(&list.tracks[0], 9), {});
}

}  // namespace
