/*
 * Checks reading the machine's id from a file, creating random UUID texts and the atomic
 * functions. The first two fill a buffer of the caller, so the tests preset it to see which bytes
 * were really written and what the given size does. The atomic functions run from several threads
 * at once and are then called singly for their return values. Files are made in a temporary
 * folder, so the real id of the machine plays no part.
 */
#include "hv/common/MachineIdentity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hv/common/Assert.h"
#include "hv/common/System.h"
#include "hv/common/Uuid.h"
#include "temp_folder.h"

namespace hv::common {
namespace {

using hv::common::testing::TempFolder;

TEST(MachineGuid, ReadsDigitsWithoutDashes)
{
    TempFolder t;
    struct Case {
        const char* content;
        bool ok;
        const char* id;
    };
    // Dashes are left out and the case of the digits is kept, so both valid forms give 32 digits.
    const Case cases[] = {
        {"0123456789abcdef0123456789ABCDEF\n", true, "0123456789abcdef0123456789ABCDEF"},
        {"01234567-89ab-cdef-0123-456789abcdef", true, "0123456789abcdef0123456789abcdef"},
        {"", false, ""},
        {"not an id\n", false, ""},
    };
    for (const Case& c : cases) {
        t.Write("machine-id", c.content);
        char buffer[64];
        // Overwrites the buffer, so nothing left from other use can pass for a result.
        std::memset(buffer, 'z', sizeof(buffer));
        EXPECT_EQ(GetMachineGuidFrom((t / "machine-id").c_str(), buffer, sizeof(buffer)), c.ok) << c.content;
        EXPECT_STREQ(buffer, c.id);
    }
    char buffer[64] = "stale";
    EXPECT_FALSE(GetMachineGuidFrom((t / "missing").c_str(), buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
}

TEST(MachineGuidDeathTest, TooSmallBufferStops)
{
    TempFolder t;
    t.Write("machine-id", "0123456789abcdef0123456789abcdef\n");
    char small[16];
    // The 32 digits cannot fit into 16 bytes. That counts as a programming error and ends the
    // process, while an unreadable file only returns false.
    EXPECT_EXIT(GetMachineGuidFrom((t / "machine-id").c_str(), small, sizeof(small)),
                ::testing::ExitedWithCode(kAssertionExitCode), "");
}

TEST(Uuid, TextFormAndBufferFilling)
{
    char buffer[255];
    std::memset(buffer, 'z', sizeof(buffer));
    CreateUuidString(buffer, sizeof(buffer));
    const std::string text(buffer);
    // The fixed 4 marks a random UUID, and the place that allows 8, 9, a or b holds the variant.
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << text;
    // The text is 36 characters long. Everything behind it must be zero up to the end of the
    // buffer, not just the next byte.
    for (size_t i = 36; i < sizeof(buffer); ++i)
        ASSERT_EQ(buffer[i], 0);
    // No closing zero when the buffer has no room for one.
    char exact[37];
    std::memset(exact, 'z', sizeof(exact));
    CreateUuidString(exact, 36);
    // The array is one byte longer than the size passed, and this extra byte shows that nothing is
    // written past it.
    EXPECT_EQ(exact[36], 'z');
    EXPECT_EQ(std::memchr(exact, 0, 36), nullptr);  // 36 digits and dashes, no zero
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        CreateUuidString(buffer, sizeof(buffer));
        seen.insert(buffer);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Atomics, IndivisibleAcrossThreads)
{
    volatile int32_t counter = 0;
    volatile int32_t flag = 0;
    int32_t winners = 0;
    std::vector<std::thread> threads;
    std::atomic<int32_t> won{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Two steps up and one down add one per round, so four threads with 10000 rounds each
            // end at 40000 if no step is lost.
            for (int i = 0; i < 10000; ++i) {
                AtomicIncrement(&counter);
                AtomicDecrement(&counter);
                AtomicIncrement(&counter);
            }
            // The new value comes before the expected one. Only the first thread finds 0 and sets
            // 1; the others get 1 back.
            if (AtomicCompareExchange(&flag, 1, 0) == 0)
                won.fetch_add(1);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    winners = won.load();
    // Exchanging 0 for 0 never changes the value, so this serves as an atomic read.
    EXPECT_EQ(AtomicCompareExchange(&counter, 0, 0), 40000);
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(AtomicCompareExchange(&flag, 5, 0), 1);  // no exchange: returns the old value
    EXPECT_EQ(AtomicCompareExchange(&flag, 5, 1), 1);
    // The exchange just before stored 5. Increment returns the new value, unlike the exchange,
    // which returns the old one.
    EXPECT_EQ(AtomicIncrement(&flag), 6);
}

} // namespace
} // namespace hv::common
