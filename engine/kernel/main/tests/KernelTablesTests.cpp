/*
 * Exercises the kernel's bookkeeping: script handles, pending requests, hook lists and viewports.
 * The plain tests build their own table on the stack, so entry numbers and counts start from
 * nothing, while those on KernelFixture use the global kernel and need it set up first and
 * destroyed after. Handles pass through a word owned by the caller, which Alloc fills and Release
 * sets back to 0. The hook tests share a log through each hook's data pointer, so the order of
 * calls can be compared.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "world/Mdf.h"
#include "world/World.h"
#include "world/WorldPasses.h"

namespace {

// Every test gets a newly set up kernel, so live counts and viewport states do not carry over. If
// set-up fails, the ASSERT keeps the test body from running.
class KernelFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ENG_SetupKernel()); }
    void TearDown() override { ENG_DestroyKernel(); }
};

// ---- handles ----

TEST(HandleTable, HandlesAreEntryNumberAndSerialAndResolveToTheirTargets) {
    ENG_HandleTable table;
    int targets[3];
    uint32_t words[3] = {};
    std::set<uint32_t> seen;
    for (int i = 0; i < 3; ++i) {
        // The serial sits in the high 16 bits and the entry number in the low 16. Entry 0 with
        // serial 1 is 0x00010000, so even the first entry gives a handle other than 0, which
        // stands for no handle.
        uint32_t h = table.Alloc(&targets[i], words[i]);
        EXPECT_NE(h, 0u);
        EXPECT_EQ(h, words[i]);
        EXPECT_EQ(h >> 16, 1u) << "a fresh entry has serial 1";
        EXPECT_TRUE(seen.insert(h & 0xFFFF).second) << "two live handles share an entry";
        EXPECT_EQ(table.Resolve(h), &targets[i]);
    }
    EXPECT_EQ(table.LiveCount(), 3u);
    EXPECT_EQ(table.Resolve(0), nullptr);
}

TEST(HandleTable, ReleasedHandleNeverResolvesAgainEvenWhenItsEntryIsReused) {
    ENG_HandleTable table;
    int a, b;
    uint32_t wa = 0, wb = 0;
    uint32_t old = table.Alloc(&a, wa);
    table.Release(&a, wa);
    EXPECT_EQ(wa, 0u);
    EXPECT_EQ(table.Resolve(old), nullptr);

    uint32_t fresh = table.Alloc(&b, wb);
    EXPECT_EQ(fresh & 0xFFFF, old & 0xFFFF) << "the freed entry is taken first";
    // With entry 0 the old handle is 0x00010000 and the new one 0x00020000. The differing serial
    // is what keeps the old one from resolving to b.
    EXPECT_EQ(fresh >> 16, (old >> 16) + 1) << "serial advances on release";
    EXPECT_EQ(table.Resolve(old), nullptr);
    EXPECT_EQ(table.Resolve(fresh), &b);

    // A stale copy of the old handle must not free the entry's new owner.
    uint32_t stale = old;
    table.Release(&a, stale);
    // Here the serial is current and only the target is wrong, so Release has to compare the
    // target as well as the serial.
    uint32_t wrongOwner = fresh;
    table.Release(&a, wrongOwner);
    EXPECT_EQ(table.Resolve(fresh), &b);
    EXPECT_EQ(table.LiveCount(), 1u);
}

TEST(HandleTable, SecondPageNumbersEntriesFrom1024AndTheTableEndsAt64Pages) {
    ENG_HandleTable table;
    // 64 pages of 1024 make 65536 entries, exactly what the 16-bit entry half can number. The one
    // extra word is for the allocation that must be refused.
    std::vector<uint32_t> words(ENG_HandleTable::PageSize * ENG_HandleTable::MaxPages + 1);
    int target;
    for (uint32_t i = 0; i < ENG_HandleTable::PageSize * ENG_HandleTable::MaxPages; ++i)
        ASSERT_NE(table.Alloc(&target, words[i]), 0u) << i;
    EXPECT_EQ(words[ENG_HandleTable::PageSize] & 0xFFFF, 1024u) << "slot 0 of page 1";
    EXPECT_EQ(words.back(), 0u);
    EXPECT_EQ(table.Alloc(&target, words.back()), 0u) << "a full table answers 0";
    EXPECT_EQ(words.back(), 0u);
}

TEST(HandleTable, SerialWrapNeverProducesHandleZero) {
    ENG_HandleTable table;
    int target;
    // 70000 cycles are more than the 65536 values of a 16-bit serial, so it wraps on the way. The
    // freed entry 0 is reused each time, and a serial of 0 there would make the whole handle 0, so
    // the wrap has to skip it.
    for (int i = 0; i < 70000; ++i) {
        uint32_t w = 0;
        uint32_t h = table.Alloc(&target, w);
        ASSERT_NE(h, 0u) << "cycle " << i;
        ASSERT_EQ(h & 0xFFFF, 0u);
        table.Release(&target, w);
    }
}

TEST_F(KernelFixture, KernelHandleOfAHolderIsKeptWhileLiveAndDroppedOnRelease) {
    int object;
    uint32_t word = 0;
    uint32_t h = ENG_AllocHandleFor(&object, word);
    ASSERT_NE(h, 0u);
    // The word already holds a live handle, so the call returns that one instead of taking a
    // second entry.
    EXPECT_EQ(ENG_AllocHandleFor(&object, word), h) << "asking again keeps the handle";
    EXPECT_EQ(ENG_ResolveHandle(h), &object);
    ENG_ReleaseHandleFor(&object, word);
    EXPECT_EQ(ENG_ResolveHandle(h), nullptr);
    EXPECT_EQ(word, 0u);
    ENG_ReleaseHandleFor(&object, word);  // handle 0: nothing
    EXPECT_EQ(ENG_GetKernel()->handles.LiveCount(), 0u);
}

TEST_F(KernelFixture, AComponentsHandleLivesInItsScriptHandleFieldUntilItUnregisters) {
    MDF component;
    uint32_t h = ENG_AllocHandle(&component);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(component.scriptHandle, h);
    EXPECT_EQ(ENG_AllocHandle(&component), h);
    EXPECT_EQ(ENG_ResolveHandle(h), &component);
    // Unregistering releases the handle too, so a copy still held elsewhere resolves to null
    // instead of to the component.
    MDF_Unregister(&component);
    EXPECT_EQ(ENG_ResolveHandle(h), nullptr);
    EXPECT_EQ(component.scriptHandle, 0u);
    EXPECT_EQ(ENG_AllocHandle(nullptr), 0u);
}

// ---- requests ----

TEST(RequestList, DropRemovesAimedRequestsOfTheKindAndAllIssuedByTheObject) {
    int target, other, requester;
    // The outputs start at 7 so that an answer of 0 can be told from an output that was never
    // written.
    uint32_t out[5] = {7, 7, 7, 7, 7};
    ENG_RequestList list;
    list.Add({2, &target, &requester, &out[0], 0});  // dropped: kind 2 at target
    list.Add({3, &target, &requester, &out[1], 0});  // kept: other kind
    list.Add({2, &other, &requester, &out[2], 0});   // kept: other target
    list.Add({2, &target, &other, &out[3], 0});      // dropped: kind 2 at target
    list.Add({5, &other, &target, &out[4], 0});      // dropped: issued by target

    // Requests aimed at the object go only when the kind matches, and their output is set to 0.
    // Requests it issued go whatever their kind, here 5, and their output is left alone.
    list.Drop(2, &target);

    ASSERT_EQ(list.Count(), 2u);
    // Compared as a set, so the test does not depend on the order of the requests that remain.
    std::set<uint32_t*> left = {list.At(0).output, list.At(1).output};
    EXPECT_EQ(left, (std::set<uint32_t*>{&out[1], &out[2]}));
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[3], 0u);
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(out[2], 7u);
    EXPECT_EQ(out[4], 7u) << "a request the object issued is not answered";
}

TEST(RequestList, DropOfAnObjectWithNoRequestsChangesNothing) {
    int a, b;
    ENG_RequestList list;
    list.Add({2, &a, &a, nullptr, 0});
    list.Drop(2, &b);
    list.Drop(2, nullptr);
    EXPECT_EQ(list.Count(), 1u);
}

// ---- hooks ----

struct HookLog {
    std::vector<std::string> calls;
};

// Each Tag makes a separate function, so the log shows which callback ran without using the hook's
// parameter.
template <int Tag>
void Record(ENG_Hook* hook, SCR_Stock*) {
    static_cast<HookLog*>(hook->data)->calls.push_back(std::to_string(Tag));
}

TEST(HookLists, HooksOfAKindRunInTheOrderAddedAndOtherKindsStayQuiet) {
    ENG_HookLists hooks;
    HookLog log;
    hooks.Add(2, &Record<1>, &log, 0, 0);
    hooks.Add(3, &Record<9>, &log, 0, 0);
    hooks.Add(2, &Record<2>, &log, 0, 0);
    hooks.Add(2, &Record<3>, &log, 0, 0);
    hooks.Run(2, nullptr);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"1", "2", "3"}));
    // Kinds 64 and -1 are out of range: Add answers null, and Run must return without reaching a
    // list.
    EXPECT_EQ(hooks.Add(64, &Record<1>, &log, 0, 0), nullptr);
    EXPECT_EQ(hooks.Add(-1, &Record<1>, &log, 0, 0), nullptr);
    hooks.Run(64, nullptr);
    hooks.Run(-1, nullptr);
}

// The victim is filled in from Add's result before the first Run, since RemoveVictim reads it
// during the pass.
struct RemovingLog {
    ENG_HookLists* hooks = nullptr;
    ENG_Hook* victim = nullptr;
    std::vector<int> calls;
};

void RemoveSelf(ENG_Hook* hook, SCR_Stock*) {
    auto* log = static_cast<RemovingLog*>(hook->data);
    // The parameter is logged before Remove, so the hook is not touched once it has left the list.
    log->calls.push_back(static_cast<int>(hook->parameter));
    log->hooks->Remove(2, hook);
}
void RemoveVictim(ENG_Hook* hook, SCR_Stock*) {
    auto* log = static_cast<RemovingLog*>(hook->data);
    log->calls.push_back(static_cast<int>(hook->parameter));
    log->hooks->Remove(2, log->victim);
}
void Plain(ENG_Hook* hook, SCR_Stock*) {
    static_cast<RemovingLog*>(hook->data)->calls.push_back(static_cast<int>(hook->parameter));
}
void AddAnother(ENG_Hook* hook, SCR_Stock*) {
    auto* log = static_cast<RemovingLog*>(hook->data);
    log->calls.push_back(static_cast<int>(hook->parameter));
    // Adds to the kind that is being run, which would lengthen the current pass if Run did not
    // hold new hooks back.
    log->hooks->Add(2, &Plain, log, 0, 99);
}

TEST(HookLists, HooksMayRemoveThemselvesOrOthersAndAddNewOnesWhileRunning) {
    ENG_HookLists hooks;
    RemovingLog log;
    log.hooks = &hooks;
    hooks.Add(2, &RemoveSelf, &log, 0, 1);
    hooks.Add(2, &RemoveVictim, &log, 0, 2);
    // Placed after RemoveVictim on purpose: it is removed in the same pass before its turn comes,
    // so 3 is never logged.
    log.victim = hooks.Add(2, &Plain, &log, 0, 3);
    hooks.Add(2, &AddAnother, &log, 0, 4);

    hooks.Run(2, nullptr);
    EXPECT_EQ(log.calls, (std::vector<int>{1, 2, 4})) << "a removed hook does not run; an added one waits";

    log.calls.clear();
    hooks.Run(2, nullptr);
    // Hooks 1 and 3 are gone and the 99 added in the first pass now runs. The one added during
    // this pass waits in its turn.
    EXPECT_EQ(log.calls, (std::vector<int>{2, 4, 99}));
}

TEST(HookLists, RemoveMatchingDropsEveryHookWithThatKeyAndParameter) {
    ENG_HookLists hooks;
    RemovingLog log;
    log.hooks = &hooks;
    hooks.Add(1, &Plain, &log, 0xAB, 5);
    hooks.Add(4, &Plain, &log, 0xAB, 5);
    hooks.Add(4, &Plain, &log, 0xAB, 6);
    hooks.Add(4, &Plain, &log, 0xAC, 5);
    // Key and parameter must both match, and the search covers every kind: the pair goes from
    // kinds 1 and 4, while the hooks differing in only one of the two stay in their order.
    hooks.RemoveMatching(0xAB, 5);
    EXPECT_EQ(hooks.First(1), nullptr);
    hooks.Run(4, nullptr);
    EXPECT_EQ(log.calls, (std::vector<int>{6, 5}));
}

TEST_F(KernelFixture, ViewportsAreTheKernelsFourRecords) {
    // The addresses are compared, so the getter must hand out the kernel's own records and not
    // copies.
    for (int n = 0; n < ENG_ViewportCount; ++n) EXPECT_EQ(ENG_GetViewport(n), &ENG_GetKernel()->viewports[n]);
    EXPECT_EQ(ENG_GetViewport(-1), nullptr);
    EXPECT_EQ(ENG_GetViewport(4), nullptr);
}

// Four views a frame drew the whole scene four times over one another.
TEST_F(KernelFixture, OnlyViewportZeroIsActiveAfterSetUpAndAWorldsCamerasDoNotSwitchTheOthersOn) {
    WOR_ListActiveViewports();
    // The active list holds viewport numbers and ends at -1, so 0 followed by -1 means that
    // viewport 0 alone is drawn.
    EXPECT_EQ(ENG_GetKernel()->activeViewports[0], 0);
    EXPECT_EQ(ENG_GetKernel()->activeViewports[1], -1);
    for (int n = 0; n < ENG_ViewportCount; ++n)
        EXPECT_EQ(WOR_ApplyViewportCamera(nullptr, n, mth::Matrix4::Identity(), 1.0f, 0), 1u);
    WOR_ListActiveViewports();
    EXPECT_EQ(ENG_GetKernel()->activeViewports[0], 0);
    EXPECT_EQ(ENG_GetKernel()->activeViewports[1], -1);
}

}  // namespace
