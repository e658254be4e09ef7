/*
 * Checks a visual's parameter commands, move notices, child list, base copy and sort keys, and the
 * filling of the per-view constants, mostly against values worked by hand. A command takes one of
 * two routes: its header goes straight to HandleParam, or it is queued on the renderer and takes
 * effect when RunQueued runs the list. A get writes its answer back into the record it came in, so
 * the record's stated size decides whether there is room for it. Tests that depend on renderer
 * state, such as shader time, view matrices or scene nesting, use the fixture, whose published
 * renderer is the one the visuals see.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "render/device/PassPacket.h"
#include "render/device/Renderer.h"
#include "render/visibility/VisibilityManager.h"
#include "render/materials/ViewConstants.h"
#include "render/materials/Visual.h"
#include "testing/RendererTestKit.h"

namespace {

// The renderer the visuals reach through the global pointer, with its
// command lists.
class VisualFixture : public ::testing::Test {
protected:
    void RunQueued() { published.RunQueued(); }

    // Must stay ahead of the reference below, which binds to its member; members are initialised
    // in order of declaration.
    qeltest::PublishedRenderer published;
    Z3D_Renderer& renderer = published.renderer;
};

// size is what the header claims, not what memory holds. A test can thus present a record as cut
// short while the full structure still lies behind it.
Z3D_ParamValueCommand Command(Z3D_Visual* v, uint32_t id, uint16_t op, uint32_t value, uint32_t mask = 0,
                              uint16_t size = sizeof(Z3D_ParamValueCommand)) {
    Z3D_ParamValueCommand c;
    c.header = {v, id, op, size};
    c.value = value;
    c.mask = mask;
    return c;
}

// Names the word a row inspects afterwards. Answer stands for the value word of the command
// itself.
enum Field { RenderFlags, StateFlags, Flags, ViewMask, Answer };

struct ParamRow {
    const char* what;
    uint32_t id;
    uint16_t op;
    uint32_t value, mask;
    uint16_t size;         // 0: the full value-and-mask record
    uint32_t renderFlags;  // before
    uint32_t stateFlags;   // before
    int handled;
    Field field;
    uint32_t expected;  // the field after, or the answer of a get
};

constexpr uint16_t Set = ParamCommand::OpSet, Get = ParamCommand::OpGet;
// The value is one 4-byte word after the header, and the mask follows it. ValueOnly therefore ends
// before the mask and HeaderOnly before the value.
constexpr uint16_t ValueOnly = sizeof(ParamCommand) + 4, HeaderOnly = sizeof(ParamCommand);

// Each row gives the words before, one command, and the word expected after it. Refused commands
// answer 0 and are listed with the unchanged value, so a partial effect would show.
TEST(VisualParams, EachBaseIdSetsOrAnswersItsFieldAndNothingElse) {
    // Ids 1 to 32 address render flag bits 0 to 31 and ids 34 to 65 state bits 0 to 31, so id 41
    // is bit 7, 0x80. Setting one of the state bits 0x40, 0x80 and 0x100 clears the other two:
    // 0x142 becomes 0x82. Clearing one leaves the others. A masked set replaces just the masked
    // bits: 0x12345678 with 0x0F00 under 0xFF00 gives 0x12340F78. A get of a bit answers 0 or 1,
    // not the bit in its place.
    const ParamRow rows[] = {
        {"render flag 1 set", 1, Set, 7, 0, 0, 0, 0, 1, RenderFlags, 0x1},
        {"render flag 32 set", 32, Set, 1, 0, 0, 0x1, 0, 1, RenderFlags, 0x80000001u},
        {"render flag 5 cleared", 5, Set, 0, 0, 0, 0x1F, 0, 1, RenderFlags, 0x0F},
        {"render flag 1 of bit 31 only", 1, Get, 0, 0, 0, 0x80000000u, 0, 1, Answer, 0},
        {"render flag 32 of bit 31 only", 32, Get, 0, 0, 0, 0x80000000u, 0, 1, Answer, 1},
        {"render word", 33, Set, 0xA5A5, 0, 0, 0xFFFF0000u, 0, 1, RenderFlags, 0xA5A5},
        {"render word has no get", 33, Get, 0, 0, 0, 0x3, 0, 0, RenderFlags, 0x3},
        {"state 0x80 over 0x40 and 0x100", 41, Set, 1, 0, 0, 0, 0x140 | 0x2, 1, StateFlags, 0x82},
        {"state 0x40 over 0x80 and 0x100", 40, Set, 1, 0, 0, 0, 0x180, 1, StateFlags, 0x40},
        {"state 0x100 over 0x40 and 0x80", 42, Set, 1, 0, 0, 0, 0xC0, 1, StateFlags, 0x100},
        {"state 0x80 cleared leaves the others", 41, Set, 0, 0, 0, 0, 0x1C0, 1, StateFlags, 0x140},
        {"state bit 0 set", 34, Set, 1, 0, 0, 0, 0x100, 1, StateFlags, 0x101},
        {"state bit 31 get", 65, Get, 0, 0, 0, 0, 0x80000000u, 1, Answer, 1},
        {"state under a mask", 66, Set, 0x0F00, 0xFF00, 0, 0, 0x12345678, 1, StateFlags, 0x12340F78},
        {"state mask without its word", 66, Set, 0x0F00, 0xFF00, ValueOnly, 0, 0x1, 0, StateFlags, 0x1},
        {"flags word", 67, Set, 0xDEAD, 0, 0, 0, 0, 1, Flags, 0xDEAD},
        {"view mask under a mask", 68, Set, 0x5, 0xF, 0, 0, 0, 1, ViewMask, 0xFFFFFFF5u},
        {"id 0", 0, Set, 1, 0, 0, 0, 0, 0, RenderFlags, 0},
        {"id 74", 74, Set, 1, 0, 0, 0, 0, 0, RenderFlags, 0},
        {"operation 3", 1, 3, 1, 0, 0, 0, 0, 0, RenderFlags, 0},
        {"a set without its value", 1, Set, 1, 0, HeaderOnly, 0, 0, 0, RenderFlags, 0},
        {"a get without room for the answer", 32, Get, 0, 0, HeaderOnly, 0x80000000u, 0, 0, Answer, 0},
    };
    for (const ParamRow& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_Visual v(0x10);
        v.renderFlags = row.renderFlags;
        v.stateFlags = row.stateFlags;
        Z3D_ParamValueCommand c =
            Command(&v, row.id, row.op, row.value, row.mask, row.size ? row.size : sizeof(Z3D_ParamValueCommand));
        // Only the header is passed, but the value and mask are reached behind it, so it must be
        // the header of a complete record. A get's answer is then found in c.
        EXPECT_EQ(v.HandleParam(c.header), row.handled);
        switch (row.field) {
            case RenderFlags: EXPECT_EQ(v.renderFlags, row.expected); break;
            case StateFlags: EXPECT_EQ(v.stateFlags, row.expected); break;
            case Flags: EXPECT_EQ(v.flags, row.expected); break;
            case ViewMask: EXPECT_EQ(v.viewMask, row.expected); break;
            case Answer: EXPECT_EQ(c.value, row.expected); break;
        }
        // A command must not spill into a neighbouring word. State flags and flags are compared
        // with their starting values unless the row aims at them; 0x10 is what the constructor was
        // given.
        if (row.field != StateFlags) {
            EXPECT_EQ(v.stateFlags, row.stateFlags);
        }
        if (row.field != Flags) {
            EXPECT_EQ(v.flags, 0x10u);
        }
    }
}

// Asks with the smallest record that has room for an answer, the header and one word.
float AnswerOf(Z3D_Visual& v, uint32_t id) {
    Z3D_ParamValueCommand c = Command(&v, id, Get, 0, 0, ValueOnly);
    EXPECT_EQ(v.HandleParam(c.header), 1) << id;
    float f;
    // The answer is a float's bit pattern stored in an integer word. Converting the integer
    // instead of copying its bytes would give a different number.
    std::memcpy(&f, &c.value, 4);
    return f;
}

TEST_F(VisualFixture, TimeAndDistanceGetsAnswerFloatsAndRenderKeepsTheTimeOutsideNestedScenes) {
    // Set before the visual is constructed, because the visual takes its starting time from here.
    renderer.shaderTime = 2.5f;
    Z3D_Visual v;
    EXPECT_FLOAT_EQ(AnswerOf(v, 72), 2.5f) << "a new visual starts at the engine's time";
    v.viewDistance = 321.0f;
    EXPECT_FLOAT_EQ(AnswerOf(v, 71), 321.0f);
    // Id 73 answers the renderer's present time, while id 72 answers the time the visual keeps,
    // which is still 2.5 at this point.
    renderer.shaderTime = 4.0f;
    EXPECT_FLOAT_EQ(AnswerOf(v, 73), 4.0f);
    renderer.sceneNesting = 2;  // inside a shadow-map render
    // A nested render still records the view id but must not refresh the kept time; the render at
    // nesting 1 below does both.
    v.Render(7, nullptr);
    EXPECT_EQ(v.lastViewId, 7u);
    EXPECT_FLOAT_EQ(AnswerOf(v, 72), 2.5f);
    renderer.sceneNesting = 1;
    v.Render(8, nullptr);
    EXPECT_EQ(v.lastViewId, 8u);
    EXPECT_FLOAT_EQ(AnswerOf(v, 72), 4.0f);
    Z3D_ParamValueCommand set = Command(&v, 71, Set, 5);
    EXPECT_EQ(v.HandleParam(set.header), 0) << "the distance is the visual's own";
}

// Tells which visuals it heard moving.
struct MoveLog : Z3D_SectorVisibility {
    // Stores pointers in the order the notices arrive, so a test can check both which visuals
    // moved and how often.
    void ObjectMoved(Z3D_Visual* v) override { moved.push_back(v); }
    std::vector<Z3D_Visual*> moved;
};

// A quarter turn about z, with scaled being the same turn at twice the size. The two matrices
// differ on purpose of the checks: a setter that reads the wrong one gives 1 where 2 is expected,
// or the reverse.
mth::Transform SampleTransform() {
    mth::Transform t;
    // Gives the whole transform defined contents before the fields below are replaced.
    mth::MTH_TransformSetIdentity(t);
    t.scaled = {{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
    t.rotation = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    t.position = {10, 20, 30};
    t.flags = mth::Transform::SCALED;
    return t;
}

TEST_F(VisualFixture, QueuedCommandsReachTheVisualInQueueOrder) {
    Z3D_Visual v;
    // The order shows in the results. The word 0x5 followed by clearing bit 0 leaves 0x4; the
    // other way round it would be 0x5. The mask commands clear bits 0 and 1 and then set bit 0,
    // ending in 0xFFFFFFFD rather than 0xFFFFFFFC.
    ASSERT_TRUE(Z3D_QueueSetRenderFlags(&v, 0x5));
    Z3D_ParamValueCommand clearFirst = Command(&v, 1, Set, 0);  // after the word: its bit 0 goes
    ASSERT_TRUE(renderer.QueueCommand(&clearFirst.header));
    ASSERT_TRUE(Z3D_QueueVisualFlags(&v, 0x0, 0x3));
    ASSERT_TRUE(Z3D_QueueVisualFlags(&v, 0x1, 0x1));
    ASSERT_TRUE(Z3D_QueueVisualTransform(&v, SampleTransform()));
    EXPECT_EQ(v.renderFlags, 0u) << "nothing changes before the render side runs the list";
    RunQueued();
    EXPECT_EQ(v.renderFlags, 0x4u);
    EXPECT_EQ(v.viewMask, 0xFFFFFFFDu);
    // The scaled matrix with the position in its fourth row, as points are row vectors here.
    const mth::Matrix4 expected = {{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {10, 20, 30, 1}}};
    EXPECT_EQ(v.worldMatrix, expected);
    EXPECT_EQ(v.stateFlags & Z3D_Visual::StateMoved, Z3D_Visual::StateMoved);
}

TEST_F(VisualFixture, CommandsQueuedForADestroyedVisualAreDropped) {
    // On the heap so that it can be destroyed between queueing and running. The command for kept
    // comes after it in the list and must still be carried out.
    auto* gone = new Z3D_Visual;
    Z3D_Visual kept;
    ASSERT_TRUE(Z3D_QueueSetRenderFlags(gone, 0x1));
    ASSERT_TRUE(Z3D_QueueSetRenderFlags(&kept, 0x2));
    delete gone;
    RunQueued();  // the sanitizer build fails here on a record still aimed at it
    EXPECT_EQ(kept.renderFlags, 0x2u);
}

TEST_F(VisualFixture, ViewMaskCommandsApplyTheirMaskInOrder) {
    Z3D_Visual v;
    // The first command clears bits 4 to 7, giving 0xFFFFFF0F, and the second sets bits 4 and 5
    // again, giving 0xFFFFFF3F.
    ASSERT_TRUE(Z3D_QueueVisualFlags(&v, 0x0, 0xF0));
    ASSERT_TRUE(Z3D_QueueVisualFlags(&v, 0x30, 0x30));
    RunQueued();
    EXPECT_EQ(v.viewMask, 0xFFFFFF3Fu);
}

TEST_F(VisualFixture, MatrixSettersMarkTheMoveAndTellTheManagerOnlyOfFiledVisuals) {
    MoveLog log;
    Z3D_SetVisibilityManager(&log);
    Z3D_Visual filed, loose;
    const uint16_t sector = 3;
    // Filing is what makes the manager care: loose is in no sector, so its move sets the state bit
    // but must produce no notice.
    Z3D_FileVisual(&filed, &sector, 1);
    const mth::Transform t = SampleTransform();
    loose.SetTransform(t);
    EXPECT_EQ(loose.stateFlags, Z3D_Visual::StateMoved);
    // The first of the two notices. The rotation matrix is used in place of the scaled one, hence
    // the ones in the expected rows.
    filed.SetTransformUnscaled(t);
    const mth::Matrix4 unscaled = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    EXPECT_EQ(filed.worldMatrix, unscaled);
    Z3D_ParamMatrixCommand m;
    m.header = {&filed, 69, Set, sizeof(Z3D_ParamMatrixCommand)};
    m.matrix = mth::Matrix4::Identity();
    EXPECT_EQ(filed.HandleParam(m.header), 1);
    EXPECT_EQ(filed.worldMatrix, mth::Matrix4::Identity());
    // Four bytes short of a full matrix. The record's contents are changed as well, so that
    // applying it would show as a translation of 9.
    m.header.size = sizeof(Z3D_ParamMatrixCommand) - 4;
    m.matrix.m[3][0] = 9;
    EXPECT_EQ(filed.HandleParam(m.header), 0) << "a matrix record cut short is refused";
    EXPECT_EQ(filed.worldMatrix, mth::Matrix4::Identity());
    // Two entries, one for SetTransformUnscaled and one for the accepted matrix command. The
    // refused command and the loose visual add none.
    EXPECT_EQ(log.moved, (std::vector<Z3D_Visual*>{&filed, &filed}));
    Z3D_UnfileVisual(&filed);
    // log is a local, so the global manager pointer has to be cleared before it goes out of scope.
    Z3D_SetVisibilityManager(nullptr);
}

TEST(VisualChildren, LinkAndUnlinkKeepTheListAndTheMemberBit) {
    Z3D_Visual owner, a, b, c, stray;
    // The list is singly linked through nextChild, with the owner's own nextChild as its head. New
    // members go in front, so linking a and then b gives owner, b, a.
    owner.LinkChild(&a);
    owner.LinkChild(&b);
    // The member bit is what stops this. Putting b in front a second time would make it point to
    // itself and turn the list into a loop.
    owner.LinkChild(&b);  // already a member
    owner.LinkChild(nullptr);
    EXPECT_EQ(owner.nextChild, &b);
    EXPECT_EQ(b.nextChild, &a);
    owner.UnlinkChild(&stray);  // in no list: nothing changes
    EXPECT_EQ(owner.nextChild, &b);
    EXPECT_EQ(stray.stateFlags, 0u);
    owner.LinkChild(&c);
    owner.UnlinkChild(&c);  // the head: the next member becomes the head
    EXPECT_EQ(owner.nextChild, &b);
    EXPECT_EQ(c.stateFlags & Z3D_Visual::StateChild, 0u);
    EXPECT_EQ(c.nextChild, nullptr);
    owner.UnlinkChild(&a);  // an inner link
    EXPECT_EQ(b.nextChild, nullptr);
    EXPECT_EQ(a.stateFlags & Z3D_Visual::StateChild, 0u);
    Z3D_Visual other;
    other.LinkChild(&c);
    owner.UnlinkChild(&c);  // flagged, but another list's: bit and link go
    EXPECT_EQ(c.stateFlags & Z3D_Visual::StateChild, 0u);
    // The unlink went through owner, so the head of other's list is reset here by hand.
    other.nextChild = nullptr;
    owner.UnlinkChild(&b);
    EXPECT_EQ(owner.nextChild, nullptr);
}

TEST(VisualCopy, CopyBaseTakesTheWordsButNeitherBoundsNorFiling) {
    Z3D_Visual source(0x77), copy;
    source.worldMatrix = mth::Matrix4::Identity();
    source.worldMatrix.m[3][1] = 4;
    source.lastViewId = 3;
    source.renderFlags = 0x9;
    // StateRegistered describes the source's own standing, so the copy must come out with 0x1000
    // and without that bit.
    source.stateFlags = 0x1000 | Z3D_Visual::StateRegistered;
    source.viewDistance = 55;
    source.visitStamp = 12;
    OOBox* box = BV_NewOOBox({-1, -1, -1}, {1, 1, 1});
    ASSERT_NE(box, nullptr);
    source.SetBoundingVolume(box);
    BV_Release(box);
    copy.CopyBase(source);
    EXPECT_EQ(copy.worldMatrix, source.worldMatrix);
    EXPECT_EQ(copy.flags, 0x77u);
    EXPECT_EQ(copy.lastViewId, 3u);
    EXPECT_EQ(copy.renderFlags, 0x9u);
    EXPECT_EQ(copy.stateFlags, 0x1000u);
    EXPECT_EQ(copy.viewDistance, 55.0f);
    EXPECT_EQ(copy.boundingVolume, nullptr);
    // The source's stamp was 12; the copy keeps the 0 it started with.
    EXPECT_EQ(copy.visitStamp, 0u);
    // The bit was set by hand without a real registration, so it is taken off again before the
    // source is destroyed.
    source.stateFlags &= ~Z3D_Visual::StateRegistered;
}

TEST_F(VisualFixture, SortKeysOrderViewDepthsAndReverseFromTheFarDistance) {
    // The camera looks along world x: view depth = x - 2.
    renderer.view = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -2, 1}}};
    Z3D_Visual v;
    v.worldMatrix = mth::Matrix4::Identity();
    v.worldMatrix.SetTranslation({12, 5, 7});
    mth::Vector3 centre;
    // Starts at a value other than 0, so the check below proves that the call wrote it.
    uint32_t aux = 99;
    // For non-negative floats the bit patterns, read as integers, rise with the value, so integer
    // keys sort like depths. Dropping the low three bits keeps that order, though very close
    // depths can share a key.
    const auto key = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b >> 3;
    };
    EXPECT_EQ(v.GetSortKey(centre, 1.0f, 1000.0f, aux), key(10.0f));
    EXPECT_EQ(aux, 0u);
    EXPECT_EQ(centre.x, 12.0f);
    // A negative factor measures back from the far distance, 1000 - 10 = 990, so farther visuals
    // get smaller keys.
    EXPECT_EQ(v.GetSortKey(centre, -1.0f, 1000.0f, aux), key(990.0f));
    OOBox* box = BV_NewOOBox({2, -1, -1}, {4, 1, 1});  // centre (3, 0, 0), placed at x 15
    ASSERT_NE(box, nullptr);
    v.SetBoundingVolume(box);
    BV_Release(box);
    // With a volume the depth is taken at its placed centre instead of the matrix position: 12 + 3
    // = 15, and 15 - 2 = 13.
    EXPECT_EQ(v.GetSortKey(centre, 1.0f, 1000.0f, aux), key(13.0f));
    EXPECT_EQ(centre.x, 15.0f);
    Z3D_Visual nearer;
    nearer.worldMatrix.SetTranslation({5, 0, 0});
    // Depth 5 - 2 = 3 against 13, so the nearer visual has the smaller key.
    EXPECT_LT(nearer.GetSortKey(centre, 1.0f, 0, aux), v.GetSortKey(centre, 1.0f, 0, aux));
}

TEST_F(VisualFixture, ViewConstantsComeFromTheCurrentCamera) {
    // A camera at (-1, -2, -5) with the world's axes; its projection has
    // x scale 2, y scale 3, depth 1.25 z - 0.5 and w = z.
    renderer.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 5, 1}}};
    // The inverse of a pure translation is the opposite translation, which is also the camera's
    // place in the world.
    renderer.inverseView = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -5, 1}}};
    renderer.projection = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1.25f, 1}, {0, 0, -0.5f, 0}}};
    // view x projection, worked by hand.
    renderer.viewProjection = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1.25f, 1}, {2, 6, 5.75f, 5}}};
    renderer.screenFit.viewport.camera.scaleX = 640.0f;
    renderer.screenFit.viewport.camera.farDistance = 400.0f;
    renderer.forwardShading = 1;
    renderer.viewMode = Z3D_Renderer::FlagMirrored;
    const uint32_t settings[4] = {1, 0xFFFFFFFFu, 0x3F800000u, 7};
    std::memcpy(renderer.frameSettings, settings, sizeof settings);

    Z3D_PassView c;
    // Both bits were there before the call and must survive it, as the fill may change only the
    // bits it owns.
    c.flags = 0x40 | 0x4;
    Z3D_FillViewConstants(c);
    EXPECT_EQ(c.flags, 0x40u | 0x4u | 0x1u | 0x2000u);
    EXPECT_EQ(c.projectionScale, 640.0f);
    // The last row follows from the view's translation (1, 2, 5): 1 x 2 = 2, 2 x 3 = 6, 5 x 1.25 -
    // 0.5 = 5.75, and w = 5.
    EXPECT_EQ(c.first, renderer.viewProjection);
    // Rows become columns, so the translation stands in the last element of each row.
    const mth::Matrix4 vpColumns = {{{2, 0, 0, 2}, {0, 3, 0, 6}, {0, 0, 1.25f, 5.75f}, {0, 0, 1, 5}}};
    EXPECT_EQ(c.firstTransposed, vpColumns);
    EXPECT_EQ(c.second, renderer.view);
    const mth::Matrix4 viewColumns = {{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 5}, {0, 0, 0, 1}}};
    EXPECT_EQ(c.secondTransposed, viewColumns);
    EXPECT_EQ(c.camera.Translation().z, -5.0f);
    EXPECT_EQ(c.projection, renderer.projection);
    EXPECT_FLOAT_EQ(c.depthScale, 1.0f / 400.0f);
    // Compared as raw bytes, because 0xFFFFFFFF read as a float is not a number and would not
    // equal itself.
    EXPECT_EQ(std::memcmp(c.frameSettings, settings, sizeof settings), 0);

    // The world origin through the filled matrix: clip (2, 6, 5.75, 5).
    const mth::Vector3 clip = mth::MTH_MulPoint({0, 0, 0}, c.first);
    // The transformed point comes back without its w. For the origin w is simply the matrix's last
    // element, 5, so the projected y is 6 / 5 = 1.2.
    EXPECT_FLOAT_EQ(clip.y / c.first.m[3][3], 6.0f / 5.0f);

    // A plain view in deferred mode clears both bits and keeps the rest.
    renderer.forwardShading = 0;
    renderer.viewMode = 0;
    // The same structure is filled again, still carrying 0x1 and 0x2000 from the first call, so
    // this shows that the bits are cleared and not merely left unset.
    Z3D_FillViewConstants(c);
    EXPECT_EQ(c.flags, 0x40u | 0x4u);
}

}  // namespace
