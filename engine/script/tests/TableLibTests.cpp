// The object-table functions scripts call: a bone is named by its channel,
// which the table turns into the bone's key.

#include <gtest/gtest.h>

#include <vector>

#include "core/Ptr32.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/tests/LibraryTestKit.h"
#include "world/Object.h"
#include "world/ObjectTable.h"
#include "world/Skeleton.h"

namespace scrtest {
namespace {

// The function's index stands in the upper 16 bits of an id and the library, here 7, in the lower
// 16: index 8 gives 0x00080007.
constexpr uint32_t kLinkCreate = (8u << 16) | 7;
constexpr uint32_t kObjGetById = (15u << 16) | 7;
constexpr uint32_t kSetShape = (1u << 16) | 7;
constexpr uint32_t kLinkOffsetSet = (10u << 16) | 7;
constexpr uint32_t kCurrentShapeGet = (14u << 16) | 7;
constexpr uint32_t kSetSkeleton = (4u << 16) | 7;

// The functions are called directly through their registry entries, with the operands put on the
// VM stack by hand; no script is assembled. The table, skeleton and bone data are plain members
// wired together in SetUp.
class TableLib : public KernelOnlyTest {
protected:
    void SetUp() override {
        KernelOnlyTest::SetUp();
        // Must be read before the stack is allocated: only a fixture that found no VM frees it
        // again in TearDown.
        ownsVm = SCR_VM == nullptr;
        SCR_AllocStackBuffers();
        delete SKL_NewPrototype();  // the skeleton type serves the tables
        // Channel 0 is bone 1, whose key is not a small number.
        data.bones.resize(2);
        // A channel leads through channelMap to a bone index and from there to nameKey: 0 to 1 to
        // kBoneKey. The three values differ, so mistaking one for another shows up.
        data.bones[1].nameKey = kBoneKey;
        data.channelCount = 1;
        data.channelMap = {1};
        skeleton.data = &data;
        table.skeleton = &skeleton;
    }
    void TearDown() override {
        // Links are removed while the objects they hold still exist, and the objects are destroyed
        // while the kernel still runs. Keep this order.
        for (auto& [id, link] : table.links)
            if (link.object) TBL_RemoveLink(&table, id);
        table.skeleton = nullptr;
        skeleton.data = nullptr;
        if (ownsVm) SCR_FreeStackBuffers();
        for (OBJ* o : made) OBJ_Destroy(o, false, false);
        KernelOnlyTest::TearDown();
    }
    // Runs one function on the table with the words pushed; its result word.
    uint32_t Call(uint32_t id, std::initializer_list<uint32_t> words) {
        // The result is popped before the reset, which then clears the way for the next call.
        Run(id, words);
        uint32_t out = 0;
        EXPECT_TRUE(SCR_PopWord(out));
        SCR_ResetVM(nullptr);
        return out;
    }
    // The same for a function without a result.
    void Do(uint32_t id, std::initializer_list<uint32_t> words) {
        Run(id, words);
        SCR_ResetVM(nullptr);
    }
    void Run(uint32_t id, std::initializer_list<uint32_t> words) {
        SCR_ResetVM(nullptr);
        // This is how the function learns which table it works on. It is set after the reset,
        // which was given no component.
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(&table);
        for (uint32_t w : words) EXPECT_TRUE(SCR_PushWord(w));
        uint32_t code[2] = {id, 0};
        // The return value is the address of the next code word. One past the id shows that the
        // function took its operands from the stack and none from the code.
        EXPECT_EQ(EntryOf(id)->eval(code), reinterpret_cast<uintptr_t>(code + 1));
    }
    static constexpr uint32_t kBoneKey = 0x5EB0E5;
    bool ownsVm = false;
    OBJ* Make() {
        OBJ* o = OBJ_Create();
        EXPECT_NE(o, nullptr);
        if (o) {
            EXPECT_EQ(OBJ_InitEmpty(o, 0), 1u);
        }
        // Kept here so that TearDown destroys the object whether or not a link was ever made for
        // it.
        made.push_back(o);
        return o;
    }
    std::vector<OBJ*> made;
    SKL_Data data;
    SKL skeleton;
    TBL_Table table;
};

TEST_F(TableLib, LinksKeepTheBoneKeyOfTheChannelAndAChannelTheSkeletonLacksLinksNothing) {
    OBJ* hat = Make();
    const uint32_t id = Call(kLinkCreate, {0, PTR32_Encode(hat)});
    ASSERT_EQ(table.links.count(id), 1u);
    EXPECT_EQ(table.links[id].boneKey, kBoneKey);
    EXPECT_EQ(PTR32_Decode<OBJ>(Call(kObjGetById, {0, 0xFFFFFFFFu})), hat) << "found by channel 0";
    EXPECT_EQ(Call(kObjGetById, {1, 0xFFFFFFFFu}), 0u);

    // With a channelCount of 1, channel 1 is the first one outside, although a bone 1 exists: a
    // bone index must not pass for a channel.
    for (int32_t channel : {1, -1, 0x7FFFFFFF}) {
        EXPECT_EQ(int32_t(Call(kLinkCreate, {uint32_t(channel), PTR32_Encode(Make())})), -1) << channel;
        EXPECT_EQ(Call(kObjGetById, {uint32_t(channel), 0xFFFFFFFFu}), 0u) << channel;
    }
    // The refused calls left no half-made entries behind.
    EXPECT_EQ(table.links.size(), 1u);
    table.skeleton = nullptr;
    EXPECT_EQ(int32_t(Call(kLinkCreate, {0, PTR32_Encode(Make())})), -1) << "no skeleton bound";
}

// Scripts count shapes from 0 and take the shape off with -1.
TEST_F(TableLib, ShapesAreCountedFromZeroAndMinusOneTakesTheShapeOff) {
    TBL_TableResource shapes;
    shapes.shapes.resize(2);
    // The resource is local to the test, so the table has to let go of it before the test returns.
    table.table = &shapes;
    struct Row {
        int32_t shape, current;
    };
    // The rows build on each other. Shape 2 is one past the end and leaves 1 in place, and -2
    // leaves the -1 set before it. The last row puts shape 1 back, so that the attempt to set 0
    // without a skeleton has something to leave unchanged.
    for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{2, 1}, Row{-1, -1}, Row{-2, -1}, Row{1, 1}}) {
        Do(kSetShape, {uint32_t(r.shape)});
        EXPECT_EQ(int32_t(Call(kCurrentShapeGet, {})), r.current) << r.shape;
    }
    table.skeleton = nullptr;
    Do(kSetShape, {0});
    EXPECT_EQ(int32_t(Call(kCurrentShapeGet, {})), 1) << "without a skeleton nothing changes";
    table.table = nullptr;
}

TEST_F(TableLib, LinkOffsetsAreSetOnTheLinkNamedOnly) {
    const uint32_t id = Call(kLinkCreate, {0, PTR32_Encode(Make())});
    ASSERT_EQ(table.links.count(id), 1u);
    mth::Matrix4 m = mth::Matrix4::Identity();
    m.SetTranslation({1, 2, 3});
    // The two ids without a link come first, and the size check after the loop shows that they
    // created none. The stack is set up here and not through Run because the matrix is pushed as a
    // whole, after the link word.
    for (uint32_t link : {id + 1, 0xFFFFFFFFu, id}) {
        SCR_ResetVM(nullptr);
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(&table);
        ASSERT_TRUE(SCR_PushWord(link));
        ASSERT_TRUE(scr::Push(m));
        uint32_t code[2] = {kLinkOffsetSet, 0};
        EXPECT_EQ(EntryOf(kLinkOffsetSet)->eval(code), reinterpret_cast<uintptr_t>(code + 1));
        SCR_ResetVM(nullptr);
    }
    EXPECT_EQ(table.links.size(), 1u);
    EXPECT_EQ(table.links[id].offset.Translation().y, 2.0f);
}

// A script binds a skeleton by its reference; a word that names no live
// skeleton component (another record, an object, one that has gone) binds
// nothing, and null unbinds.
TEST_F(TableLib, SetSkeletonBindsOnlyALiveSkeleton) {
    auto* gone = new SKL;
    // The word is taken while the skeleton lives, so it was once a valid reference and not just a
    // made-up number.
    const uint32_t goneWord = PTR32_Encode(gone);
    delete gone;
    OBJ* object = Make();
    table.skeleton = nullptr;
    struct Row {
        const char* what;
        uint32_t word;
        MDF* bound;
    } rows[] = {
        {"skeleton", PTR32_Encode(&skeleton), &skeleton},
        {"table", PTR32_Encode(&table), &skeleton},
        {"object", PTR32_Encode(object), &skeleton},
        {"skeleton data", PTR32_Encode(&data), &skeleton},
        {"gone", goneWord, &skeleton},
        {"made up", 0x1234, &skeleton},
        {"null", 0, nullptr},
    };
    // One binding is carried through all rows: the first makes it from an unbound table, the
    // refused words must leave it alone, and null ends it.
    for (const Row& r : rows) {
        Do(kSetSkeleton, {r.word});
        EXPECT_EQ(table.skeleton, r.bound) << r.what;
    }
    // The null row left the table unbound, so it is bound again before the link is tried.
    Do(kSetSkeleton, {PTR32_Encode(&skeleton)});
    EXPECT_NE(Call(kLinkCreate, {0, PTR32_Encode(Make())}), 0xFFFFFFFFu) << "links follow the bound skeleton";
}

// A table whose skeleton went after it was bound finds no bones in it.
TEST_F(TableLib, ASkeletonThatWentIsNoLongerRead) {
    auto* other = new SKL;
    other->data = &data;
    Do(kSetSkeleton, {PTR32_Encode(other)});
    ASSERT_EQ(table.skeleton, other);
    // The bone data belongs to the fixture, so it is detached before the skeleton is deleted. The
    // calls below must then answer as they do for a table with no skeleton: -1 for a link and 0
    // for an object.
    other->data = nullptr;
    delete other;
    EXPECT_EQ(int32_t(Call(kLinkCreate, {0, PTR32_Encode(Make())})), -1);
    EXPECT_EQ(Call(kObjGetById, {0, 0xFFFFFFFFu}), 0u);
    table.skeleton = nullptr;
}

}  // namespace
}  // namespace scrtest
