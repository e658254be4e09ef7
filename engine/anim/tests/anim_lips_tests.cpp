// The lips component: the lips list plays on the holder's own copy of its
// tracks, and only while the target visual carries morph targets; the
// expression list's end is what scripts wait for.

#include <gtest/gtest.h>

#include <vector>

#include "anim/animation/Lips.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackTime.h"
#include "anim/tests/morph_visual_support.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MorphModifier.h"
#include "world/tests/object_test_support.h"

namespace {

using objtest::ObjectTest;

// A list of one track of the kind whose records start at the given frames;
// owned by whoever holds it last (the lips here).
ANI_TrackList* NewList(std::vector<uint16_t> frames, uint16_t flags, uint32_t refKey, uint8_t kind = 18) {
    auto* list = new ANI_TrackList;
    ANI_Track t;
    t.kind = kind;
    t.flags = flags;
    t.refKey = refKey;
    t.numEvents = uint16_t(frames.size());
    t.events = new uint8_t[ANI_GetKindInfo(t.kind).size * frames.size()]();
    for (size_t n = 0; n < frames.size(); ++n) ANI_TrackGetRecord<ANI_EventHeader>(&t, uint32_t(n))->frame = frames[n];
    list->tracks.push_back(t);
    list->frameDelay = 0.1f;
    list->length = ANI_TrackEndTime(list, 0);
    return list;
}

// A visual component drawing a geometry; with morph targets the geometry
// has a morph modifier and the object its channels.
using objtest::MorphVisual;

class Lips : public ObjectTest {
protected:
    LIP_Lips* AttachLips(OBJ* o) {
        auto* c = new LIP_Lips;
        c->owner = o;
        EXPECT_TRUE(OBJ_AddComponent(o, c));
        c->Reinit();
        return c;
    }
};

TEST_F(Lips, TheLipsFlagsAndVisualIdGoIntoTheHoldersCopyOnly) {
    OBJ* o = Make();
    LIP_Lips* c = AttachLips(o);
    ANI_TrackList* shared = NewList({0, 2, 4}, 0x0001, 1u | (3u << 17));
    LIP_LipsSet(c, shared, 5);
    ASSERT_NE(c->lips, nullptr);
    EXPECT_EQ(c->lipsShared, shared);
    EXPECT_EQ(shared->tracks[0].flags, 0x0001) << "the shared list is unchanged";
    EXPECT_EQ(shared->tracks[0].refKey, 1u | (3u << 17));
    EXPECT_EQ(c->lips->tracks[0].flags, 0x0001 | LIP_TrackFlags);
    EXPECT_EQ(c->lips->tracks[0].refKey, 1u | (5u << 1) | (3u << 17));
    EXPECT_EQ(c->lips->tracks[0].events, shared->tracks[0].events) << "the events stay shared";
    ASSERT_EQ(c->lipsPlayer.entries.size(), 1u);
    EXPECT_NE(c->lipsPlayer.entries[0].state & ANI_EntryRunning, 0u);
    EXPECT_EQ(c->lipsVisual, 5);
}

// The lips play only in frames in which the target visual has its morph
// targets: another id, a visual without them or none stops them.
TEST_F(Lips, TheLipsListPlaysOnlyOnAVisualWithMorphTargets) {
    struct Row {
        const char* what;
        uint16_t visualId;
        bool morph;
        bool plays;
    } rows[] = {
        {"morph targets", 4, true, true},
        {"no morph modifier", 4, false, false},
        {"another id", 9, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        OBJ* o = Make();
        ASSERT_TRUE(OBJ_AddComponent(o, new MorphVisual(4, r.morph ? 1 : 0, r.morph)));
        LIP_Lips* c = AttachLips(o);
        LIP_LipsSet(c, NewList({0, 2, 4}, 0, 0), r.visualId);
        LIP_Step(c, 0.05f);
        ASSERT_EQ(c->lipsPlayer.entries.size(), 1u);
        EXPECT_EQ(c->lipsPlayer.entries[0].eventTime > 0.0f, r.plays);
    }
}

// Finished turns 1 only in a frame whose expression advance leaves time
// over; null with no expression set leaves it alone.
TEST_F(Lips, TheExpressionIsFinishedWhenItsAdvanceLeavesTimeOver) {
    OBJ* o = Make();
    LIP_Lips* c = AttachLips(o);
    c->expressionFinished = 1;
    LIP_ExpressionSet(c, nullptr);
    EXPECT_EQ(c->expressionFinished, 1u) << "nothing to unset";
    LIP_ExpressionSet(c, NewList({0, 2}, ANI_TrackAutoStart, 0, ANI_KindExpression));
    EXPECT_EQ(c->expressionFinished, 0u);
    LIP_Step(c, 0.1f);
    EXPECT_EQ(c->expressionFinished, 0u);
    LIP_Step(c, 0.3f);
    EXPECT_EQ(c->expressionFinished, 1u);
    LIP_ExpressionSet(c, nullptr);
    EXPECT_EQ(c->expression, nullptr);
}

}  // namespace
