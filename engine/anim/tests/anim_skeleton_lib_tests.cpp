// The skeleton functions scripts call: bones named by channel, read and set
// in the father, owner and world frames; channels and ranks come from the
// script.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <type_traits>
#include <vector>

#include "anim/tests/transform_test_support.h"
#include "anim/animation/SkeletonScript.h"
#include "core/math/Matrix4.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/tests/LibraryTestKit.h"
#include "world/Object.h"
#include "world/Skeleton.h"

namespace scrtest {
namespace {

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;

// The index goes in the high 16 bits and 6 in the low ones, so Id(36) is 0x00240006.
constexpr uint32_t Id(uint32_t index) { return (index << 16) | 6; }


void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Compares all sixteen elements, translation row and last column included; a failure prints the
// label followed by the row and column digits.
void ExpectNear(const Matrix4& a, const Matrix4& b, const char* what) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-4f) << what << " " << i << j;
}

// Ranks 0, 1, 2 on channels 0, 5, 7, a chain; rank 1 sits at (1, 0, 0),
// rank 2 at (0, 2, 0) turned 90 degrees. The owner stands at (10, 0, 0).
class SkeletonLib : public KernelOnlyTest {
protected:
    void SetUp() override {
        KernelOnlyTest::SetUp();
        // Has to be read before the buffers are allocated: TearDown frees them only if no VM was
        // there when the test began.
        ownsVm = SCR_VM == nullptr;
        SCR_AllocStackBuffers();
        owner = OBJ_Create();
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(OBJ_InitEmpty(owner, 0), 1u);
        // Off the origin, so that a result in the global frame differs from the same one in the
        // owner frame by 10 along X.
        OBJ_SetPosition(owner, {10, 0, 0}, true, true);
        data.bones.resize(3);
        const uint32_t channels[] = {0, 5, 7};
        for (uint32_t i = 0; i < 3; ++i) data.bones[i].channel = channels[i];
        // Parents are given as ranks, not channels; -1 marks the root.
        data.parents = {-1, 0, 1};
        data.channelCount = 8;
        // The inverse of the channels above: indexed by channel, holding the rank, or -1 for a
        // channel that has no bone. Channel 7 holds 2, channel 3 holds -1.
        data.channelMap = {0, -1, -1, -1, -1, 1, -1, 2};
        data.localBind = {Placed({}, 0), Placed({1, 0, 0}, 0), Placed({0, 2, 0}, 90)};
        data.globalBind = data.localBind;
        skeleton.data = &data;
        skeleton.owner = owner;
        // Comes after the data is filled, because the tests read skeleton.locals, by rank, and
        // expect the bind pose there.
        SKL_CopyDataArrays(&skeleton);
    }
    void TearDown() override {
        // The fixture's members die after TearDown, so the skeleton outlives the owner destroyed
        // below. With both pointers cleared its destructor has nothing of the test's left to
        // follow.
        skeleton.data = nullptr;
        skeleton.owner = nullptr;
        if (ownsVm) SCR_FreeStackBuffers();
        OBJ_Destroy(owner, false, false);
        KernelOnlyTest::TearDown();
    }
    // Runs one function on the skeleton with the arguments pushed in order;
    // the result is popped as R.
    template <typename R, typename... A>
    R Call(uint32_t id, const A&... args) {
        // A reset before and after each call keeps what one function leaves on the stack from
        // being read as an argument of the next.
        SCR_ResetVM(nullptr);
        // The skeleton is not an argument: the function takes it from the VM's current component,
        // as an address.
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(&skeleton);
        // The fold pushes from left to right and stops at the first push that fails; with no
        // arguments it is simply true.
        const bool pushed = (scr::Push(args) && ... && true);
        EXPECT_TRUE(pushed);
        uint32_t code[2] = {id, 0};
        // A function gets the address of its own id word and returns that of the next word to run,
        // so it must move on by exactly one.
        EXPECT_EQ(EntryOf(id)->eval(code), reinterpret_cast<uintptr_t>(code + 1));
        R out{};
        // R = nullptr_t stands for a function without a result: nothing is popped and the value
        // returned means nothing.
        if constexpr (!std::is_same_v<R, std::nullptr_t>) {
            EXPECT_TRUE(scr::Pop(out));
        }
        SCR_ResetVM(nullptr);
        return out;
    }
    void Do(uint32_t id, int32_t channel) { Call<std::nullptr_t>(id, channel); }
    template <typename V>
    void Do(uint32_t id, int32_t channel, const V& v) {
        Call<std::nullptr_t>(id, channel, v);
    }
    Vector3 V(uint32_t id, int32_t channel) { return Call<Vector3>(id, channel); }
    Matrix4 M(uint32_t id, int32_t channel) { return Call<Matrix4>(id, channel); }
    // The argument is a channel for functions 71, 79 and 96 but a rank for 97.
    int32_t I(uint32_t id, int32_t a) { return Call<int32_t>(id, a); }

    bool ownsVm = false;
    OBJ* owner = nullptr;
    SKL_Data data;
    SKL skeleton;
};

TEST_F(SkeletonLib, ChannelsTheSkeletonLacksReadAsTheirFrameSaysAndAreNeverWritten) {
    const std::vector<Transform> before = skeleton.locals;
    // Four ways to miss: 3 is below the channel count but maps to -1, 8 is the first channel past
    // the count, 99 is far past it, and -1 is negative.
    for (int32_t channel : {3, 8, 99, -1}) {
        ExpectNear(V(Id(36), channel), {10, 0, 0}, "global translation: the owner's");
        ExpectNear(V(Id(32), channel), {0, 0, 0}, "owner translation");
        ExpectNear(V(Id(23), channel), {0, 0, 0}, "local translation");
        ExpectNear(V(Id(87), channel), {0, 0, 0}, "global horizon");
        ExpectNear(M(Id(24), channel), Matrix4::Identity(), "local rotation");
        // Unlike the global translation above, the global matrix does not fall back on the owner's
        // place: it is the identity, without the 10 along X.
        ExpectNear(M(Id(75), channel), Matrix4::Identity(), "global matrix");
        EXPECT_EQ(I(Id(71), channel), 0);
        EXPECT_EQ(I(Id(96), channel), -1);
        EXPECT_EQ(I(Id(79), channel), -1);
        // The setters' effect is checked once, after the loop, against the positions copied before
        // the first call.
        Do(Id(51), channel, Vector3{5, 5, 5});
        Do(Id(65), channel, Vector3{5, 5, 5});
        Do(Id(78), channel, TurnZ(30));
        Do(Id(70), channel);
    }
    for (size_t r = 0; r < before.size(); ++r)
        ExpectNear(skeleton.locals[r].position, before[r].position, "untouched");
}

TEST_F(SkeletonLib, RanksAndChannelsAnswerMinusOneOutsideTheSkeleton) {
    const int32_t want[] = {0, 5, 7};
    for (int32_t rank = 0; rank < 3; ++rank) EXPECT_EQ(I(Id(97), rank), want[rank]);
    for (int32_t rank : {3, -1, 1000}) EXPECT_EQ(I(Id(97), rank), -1) << rank;
    EXPECT_EQ(I(Id(96), 7), 2);
    // The father is answered as a channel, 5, not as its rank, 1.
    EXPECT_EQ(I(Id(79), 7), 5);
    EXPECT_EQ(I(Id(79), 0), -1) << "a root has no father";
    // The two counts differ because channels may have gaps: 8 channels, 3 bones.
    EXPECT_EQ(Call<int32_t>(Id(12)), 8);
    EXPECT_EQ(Call<int32_t>(Id(94)), 3);
}

TEST_F(SkeletonLib, FramesCompose) {
    // Adding up the chain gives (0, 2, 0) + (1, 0, 0) + the root's zero = (1, 2, 0); the global
    // frame adds the owner's (10, 0, 0).
    ExpectNear(V(Id(32), 7), {1, 2, 0}, "owner frame");
    ExpectNear(V(Id(36), 7), {11, 2, 0}, "global frame");
    ExpectNear(V(Id(82), 7), TurnZ(90).Row(1), "local sight");
}

TEST_F(SkeletonLib, SettersInEachFrameComeBackFromTheGetterOfThatFrame) {
    struct Row {
        uint32_t set, get;
    };
    // The bone has a father at (1, 0, 0), so reading back (3, -4, 5) needs a local position of (2,
    // -4, 5) in the owner frame. In the global frame the owner's 10 comes off as well, which
    // leaves (-8, -4, 5).
    for (const Row& r : {Row{61, 32}, Row{65, 36}}) {
        Do(Id(r.set), 7, Vector3{3, -4, 5});
        ExpectNear(V(Id(r.get), 7), {3, -4, 5}, "translation");
    }
    for (const Row& r : {Row{62, 33}, Row{66, 37}, Row{52, 24}}) {
        Do(Id(r.set), 7, TurnZ(-40));
        const Matrix4 want = TurnZ(-40);
        const Matrix4 got = M(Id(r.get), 7);
        // Only the 3x3 part is compared: the matrix a rotation getter returns can also carry the
        // bone's place in its translation row.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-4f) << r.set << " " << i << j;
    }
    for (const Row& r : {Row{76, 72}, Row{77, 74}, Row{78, 75}}) {
        Matrix4 m = TurnZ(25);
        m.SetTranslation({2, 3, 4});
        Do(Id(r.set), 7, m);
        ExpectNear(M(Id(r.get), 7), m, "whole matrix");
    }
}

TEST_F(SkeletonLib, RootTranslationsTakeTheOwnerIntoAccountOnlyGlobally) {
    Do(Id(61), 0, Vector3{1, 2, 3});
    ExpectNear(skeleton.locals[0].position, {1, 2, 3}, "owner frame on a root: unchanged");
    // 12 less the owner's 10 leaves 2; a root has no father to subtract.
    Do(Id(65), 0, Vector3{12, 0, 0});
    ExpectNear(skeleton.locals[0].position, {2, 0, 0}, "global frame on a root: less the owner's place");
}

TEST_F(SkeletonLib, InitGettersFollowTheCurrentTransformButLocalInitGetKeepsTheInitialOne) {
    Do(Id(52), 5, TurnZ(60));
    Matrix4 turned = TurnZ(60);
    // The rotation getter returns the bone's place along with its turn, so the expected matrix
    // needs the (1, 0, 0) too.
    turned.SetTranslation({1, 0, 0});
    ExpectNear(M(Id(29), 5), turned, "init rotation follows the current");
    Matrix4 initial = Matrix4::Identity();
    initial.SetTranslation({1, 0, 0});
    ExpectNear(M(Id(73), 5), initial, "local init matrix");
    // Function 70 puts the bone's local transform back to its initial one, which undoes the turn
    // by 60 degrees.
    Do(Id(70), 5);
    ExpectNear(M(Id(24), 5), initial, "restored");
}

TEST_F(SkeletonLib, AWholeMatrixLeavesAScaledBoneUnscaled) {
    Matrix4 twice = Matrix4::Identity();
    twice.m[0][0] = twice.m[1][1] = twice.m[2][2] = 2.0f;
    Do(Id(53), 5, twice);
    ExpectNear(M(Id(25), 5), twice, "scaled");
    // The matrix written here has no scale of its own, so a 2 left on the diagonal could only come
    // from the scale set before.
    Do(Id(76), 5, TurnZ(10));
    ExpectNear(M(Id(25), 5), Matrix4::Identity(), "no scale after a whole matrix");
}

TEST_F(SkeletonLib, BuffersStopAtTheSkeletonsOwnCounts) {
    Matrix4 in[5];
    for (int i = 0; i < 5; ++i) {
        // Each matrix has its own turn and place, so two bones swapped on the way would show.
        in[i] = TurnZ(10.0f * float(i));
        in[i].SetTranslation({float(i), 0, 0});
    }
    SKL_LocalBufferSet(&skeleton, in, 5);  // more than the bones: every bone, nothing else
    Matrix4 out[5];
    // Cleared so that an element left alone can be told from a written one: in[3] would put cos
    // 30, about 0.87, where out[3] must keep 0.
    for (Matrix4& m : out) m = Matrix4{};
    SKL_LocalBufferGet(&skeleton, out, 5);
    for (int i = 0; i < 3; ++i) ExpectNear(out[i], in[i], "set and read back");
    EXPECT_EQ(out[3].m[0][0], 0.0f) << "past the bones nothing is written";
    // A count of 1 is below the bone count and so is the limit here; out[1] still holds what the
    // read before put there.
    SKL_LocalInitBufferGet(&skeleton, out, 1);
    ExpectNear(out[0], Matrix4::Identity(), "initial root");
    ExpectNear(out[1], in[1], "past the count nothing is written");

    // 99 is neither a rank nor a channel of this skeleton, so it marks the elements no call has
    // written.
    int32_t ints[4] = {99, 99, 99, 99};
    SKL_FatherBufferGet(&skeleton, ints, 4);
    EXPECT_EQ(ints[0], -1);
    // The father buffer holds ranks, -1, 0, 1, while function 79 answers with a channel.
    EXPECT_EQ(ints[2], 1);
    EXPECT_EQ(ints[3], 99);
    SKL_ChannelBufferGet(&skeleton, ints, 2);
    EXPECT_EQ(ints[1], 5);
    // Left over from the father buffer: a count of 2 stops before this element, which would
    // otherwise be channel 7.
    EXPECT_EQ(ints[2], 1);

    int32_t children[2] = {99, 99};
    EXPECT_EQ(SKL_ChildChannels(&skeleton, 5, children, 2), 1u);
    EXPECT_EQ(children[0], 7);
    EXPECT_EQ(SKL_ChildChannels(&skeleton, 7, children, 2), 0u) << "a leaf";
    // Channel 0 does have a child, channel 5, so the result counts what was written and not how
    // many children there are.
    EXPECT_EQ(SKL_ChildChannels(&skeleton, 0, children, 0), 0u) << "max 0";
    EXPECT_EQ(SKL_ChildChannels(&skeleton, 3, children, 2), 0u) << "a channel it lacks";
}

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

// The tuning byte goes to the bound objects of ranks 2 on: the root and the
// first bone keep theirs, a bone without an object is passed over.
TEST_F(SkeletonLib, AnimTuningBlendReachesTheObjectsOfRanksTwoOn) {
    OBJ bones[4];
    // Resized after SetUp copied the arrays for three bones; the function must still reach rank 3,
    // and must pass over rank 4, which has no object.
    data.bones.resize(5);
    for (uint32_t r = 0; r < 4; ++r) data.bones[r].object = &bones[r];
    data.bones[4].object = nullptr;
    // The argument is the tuning value here, not a channel: 0x1AB keeps 0xAB in a byte.
    Do(Id(17), 0x1AB);
    EXPECT_EQ(bones[0].animTuningBlend, 0);
    EXPECT_EQ(bones[1].animTuningBlend, 0);
    EXPECT_EQ(bones[2].animTuningBlend, 0xAB) << "the value's low byte";
    EXPECT_EQ(bones[3].animTuningBlend, 0xAB);
    // The objects are local to the test and gone before TearDown, so the records must not keep
    // pointing at them.
    for (SKL_BoneRecord& b : data.bones) b.object = nullptr;
}

}  // namespace
}  // namespace scrtest
