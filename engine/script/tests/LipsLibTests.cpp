// The lips functions scripts call: list words are taken only when they
// name a live track list.

#include <gtest/gtest.h>

#include <cstring>

#include "anim/animation/Lips.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackTime.h"
#include "core/Ptr32.h"
#include "script/vm/Vm.h"
#include "script/tests/LibraryTestKit.h"

namespace scrtest {
namespace {

constexpr uint32_t kExpressionSet = (1u << 16) | 27;
constexpr uint32_t kLipsSet = (2u << 16) | 27;
constexpr uint32_t kExpressionFinished = (3u << 16) | 27;

// Holds one LIP_Lips and passes its address to the VM as the current component, so the script
// functions act on an object whose fields the tests can read directly.
class LipsLib : public KernelOnlyTest {
protected:
    void SetUp() override {
        KernelOnlyTest::SetUp();
        // Must be read before the allocation below: TearDown frees the stack buffers only when
        // SCR_VM was null at this point.
        ownsVm = SCR_VM == nullptr;
        SCR_AllocStackBuffers();
    }
    void TearDown() override {
        lips.Reinit();  // lets both lists go
        if (ownsVm) SCR_FreeStackBuffers();
        KernelOnlyTest::TearDown();
    }
    // Runs one function on the lips with the words pushed; its result word
    // when it has one.
    uint32_t Run(uint32_t id, std::initializer_list<uint32_t> words, bool result = false) {
        SCR_ResetVM(nullptr);
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(&lips);
        for (uint32_t w : words) EXPECT_TRUE(SCR_PushWord(w));
        uint32_t code[2] = {id, 0};
        // These functions take their arguments from the stack, so the call uses up just the id
        // word and returns the address of the word after it.
        EXPECT_EQ(EntryOf(id)->eval(code), reinterpret_cast<uintptr_t>(code + 1));
        uint32_t out = 0;
        if (result) {
            EXPECT_TRUE(SCR_PopWord(out));
        }
        SCR_ResetVM(nullptr);
        return out;
    }
    static ANI_TrackList* NewList() {
        auto* list = new ANI_TrackList;
        ANI_Track t;
        t.kind = 18;
        t.numEvents = 2;
        // The trailing () zeroes both records. Record 0 therefore stays at frame 0, and just
        // record 1 needs its frame set, to 2.
        t.events = new uint8_t[ANI_GetKindInfo(t.kind).size * 2]();
        ANI_TrackGetRecord<ANI_EventHeader>(&t, 1)->frame = 2;
        list->tracks.push_back(t);
        return list;
    }
    static uint32_t FloatWord(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    bool ownsVm = false;
    LIP_Lips lips;
    uint32_t notAList = 0;
};

TEST_F(LipsLib, ListWordsThatNameNoListSetNothing) {
    // Two addresses of live objects that are not track lists, a plain number and null.
    for (uint32_t word : {PTR32_Encode(&notAList), PTR32_Encode(&lips), 0x1234u, 0u}) {
        Run(kLipsSet, {word, FloatWord(1.0f), 3});
        EXPECT_EQ(lips.lips, nullptr) << word;
        EXPECT_EQ(lips.lipsVisual, 3) << "the id is kept whatever the list";
        Run(kExpressionSet, {word, FloatWord(1.0f)});
        EXPECT_EQ(lips.expression, nullptr) << word;
    }
}

TEST_F(LipsLib, TheFunctionsReachTheComponent) {
    ANI_TrackList* list = NewList();
    Run(kLipsSet, {PTR32_Encode(list), FloatWord(0.5f), 7});
    EXPECT_EQ(lips.lipsShared, list);
    EXPECT_EQ(lips.lipsVisual, 7);
    ASSERT_NE(lips.lips, nullptr);
    // The id is stored shifted up one bit: 7 gives 14.
    EXPECT_EQ(lips.lips->tracks[0].refKey, 7u << 1);

    // Set by hand, so the final 0 can come only from the call that passes a live list; the null
    // call in between must leave the 1.
    lips.expressionFinished = 1;
    EXPECT_EQ(Run(kExpressionFinished, {}, true), 1u);
    Run(kExpressionSet, {0, FloatWord(0.0f)});
    EXPECT_EQ(Run(kExpressionFinished, {}, true), 1u) << "null with no expression set changes nothing";
    Run(kExpressionSet, {PTR32_Encode(NewList()), FloatWord(0.0f)});
    EXPECT_NE(lips.expression, nullptr);
    EXPECT_EQ(Run(kExpressionFinished, {}, true), 0u);
}

}  // namespace
}  // namespace scrtest
