// The fatal-error service's listeners: called newest first while they live,
// and never after their scope ended.

#include <gtest/gtest.h>

#include <vector>

#include "kernel/Shell.h"

namespace {

struct Calls {
    std::vector<int> order;
};

struct Tagged {
    Calls* calls;
    int tag;
    bool answer;
};

// The context comes back as a bare pointer, so each handler here must be registered with a Tagged
// that outlives it.
bool Record(void* context) {
    auto* t = static_cast<Tagged*>(context);
    t->calls->order.push_back(t->tag);
    return t->answer;
}

TEST(FatalErrorListeners, RunNewestFirstCountTheTrueAnswersAndEndWithTheirScope) {
    Calls calls;
    Tagged first{&calls, 1, true};
    Tagged second{&calls, 2, false};
    Tagged third{&calls, 3, true};
    const FatalErrorHandler a(&Record, &first);
    {
        const FatalErrorHandler b(&Record, &second);
        const FatalErrorHandler c(&Record, &third);
        // The false answer of the second listener lowers the count to 2 but does not keep the
        // first from being called.
        EXPECT_EQ(ENG_NotifyFatalError(), 2);
        EXPECT_EQ(calls.order, (std::vector<int>{3, 2, 1}));
    }
    calls.order.clear();
    // b and c ended with the inner scope, so only a is left to answer.
    EXPECT_EQ(ENG_NotifyFatalError(), 1);
    EXPECT_EQ(calls.order, (std::vector<int>{1}));
}

}  // namespace
