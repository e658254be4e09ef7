// Part of every engine test program: once the tests have run, a normal exit
// fails when engine blocks are still live (AddressSanitizer build; see
// mem::ArmLeakCheckAtExit). Death-test children never get here, so their
// exits are not checked.
#include <gtest/gtest.h>

#include "core/Allocator.h"

namespace {

class LeakCheckAtExit : public ::testing::Environment {
public:
    void TearDown() override { mem::ArmLeakCheckAtExit(); }
};

[[maybe_unused]] ::testing::Environment* const g_leakCheck =
    ::testing::AddGlobalTestEnvironment(new LeakCheckAtExit);

}  // namespace
