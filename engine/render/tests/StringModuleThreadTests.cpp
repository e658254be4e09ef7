// The screen strings shared by a script thread and the render side. Also
// run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "render/strings/StringModule.h"

namespace {

// Slot 0 is filled in round 0, which deletes nothing, so its final length is known whatever the
// threads' timing: 4 + 20 * 40 = 804 characters.
TEST(StringModuleThreads, AScriptThreadGrowsTheBufferWhileTheRenderSideDraws) {
    str::Module m;
    m.Init();
    std::atomic<bool> done{false};
    std::thread script([&] {
        for (int round = 0; round < 40; ++round) {
            const int32_t slot = m.SetText(-1, u"grow", {}, 0, 0, 0, 255, 0);
            for (int i = 0; i < 20; ++i) m.InsertText(slot, -1, u"0123456789012345678901234567890123456789");
            m.SetOrder(slot, uint8_t(round));
            m.SetSlotVisibility(slot, round & 1);
            m.SetGroupMask(0, 0);
            if (round % 3 == 2) m.DeleteSlot(slot);
        }
        done = true;
    });
    size_t seen = 0;
    while (!done) {
        // The lock has to span the whole walk, because the slot reference and the text pointer
        // lead into storage that the script thread's insertions may move. The script side calls
        // the module without taking the lock itself.
        std::lock_guard lock(m.Mutex());
        for (int32_t i : m.SlotsToDraw(false, 0, m.EffectiveMask(false, false))) {
            const str::Slot& s = m.Slots()[size_t(i)];
            const char16_t* t = m.TextOf(s);
            // Reading ends at the terminator or at the slot's capacity.
            for (uint32_t k = 0; k < s.capacity && t[k]; ++k) ++seen;
        }
    }
    script.join();
    std::u16string out;
    ASSERT_TRUE(m.GetSlotText(0, out));
    EXPECT_EQ(out.size(), 4u + 20 * 40);
    (void)seen;
}

}  // namespace
