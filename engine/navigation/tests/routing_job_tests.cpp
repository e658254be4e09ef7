// The routing jobs against the script thread (run under ThreadSanitizer
// too): a table is read only once its job is done, and routing data goes
// away safely while its jobs still run.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "navigation/Routing.h"
#include "navigation/TriangleNav.h"
#include "navigation/tests/nav_test_meshes.h"

namespace {

using navtest::Ground;
using navtest::NavigationMap;

// Asks until the answer is not -1, for at most ten seconds.
int32_t AskUntilReady(NavRoutingData& r, uint32_t from, uint32_t to, int32_t* edge) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t next;
    while ((next = r.NextStep(from, to, edge)) < 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return next;
}

TEST(RoutingJobTest, AnswersMinusOneThenTheNeighbourOnceTheJobHasRun) {
    const COB_Mesh mesh = Ground(20, {-3, -3, 3, 3});
    auto r = NavRoutingData::Build(mesh);
    ASSERT_TRUE(r);
    const uint32_t from = r->IdOf(0), to = r->IdOf(r->Count() - 1);
    int32_t edge = -1;
    EXPECT_EQ(r->NextStep(from, to, &edge), -1);
    const int32_t next = AskUntilReady(*r, from, to, &edge);
    ASSERT_GE(next, 0);
    EXPECT_EQ(uint32_t(next), NAV_NeighbourAcross(mesh, from, uint32_t(edge)));
    EXPECT_EQ(r->InUseMask(), 0u);
}

TEST(RoutingJobTest, ManyDestinationsAtOnceKeepEveryAnswerANeighbour) {
    const COB_Mesh mesh = Ground(16, {});
    auto r = NavRoutingData::Build(mesh);
    const uint32_t from = r->IdOf(r->Count() / 2);
    // More destinations than slots, asked while earlier jobs still run.
    for (int round = 0; round < 3; ++round)
        for (uint32_t d = 0; d < 48; ++d) {
            int32_t edge = -1;
            const int32_t next = r->NextStep(from, r->IdOf(d * 37 % r->Count()), &edge);
            if (next >= 0) {
                EXPECT_EQ(uint32_t(next), NAV_NeighbourAcross(mesh, from, uint32_t(edge)));
            }
        }
    r->Join();
    EXPECT_EQ(r->InUseMask(), 0u);
}

TEST(RoutingJobTest, AMapDropsItsRoutingWhileJobsRun) {
    auto map = NavigationMap(Ground(60, {}));
    NAV_ComputeRouting(*map);
    ASSERT_TRUE(map->routing);
    int32_t edge;
    for (uint32_t d = 0; d < 32; ++d)
        EXPECT_EQ(NAV_RoutingNextStep(*map, map->routing->IdOf(0), map->routing->IdOf(d * 401), &edge), -1);
    map->FreeNavigation();
    EXPECT_FALSE(map->routing);
    EXPECT_EQ(NAV_RoutingNextStep(*map, 0, 1, &edge), -1);
    NAV_ComputeRouting(*map);
    for (uint32_t d = 0; d < 8; ++d) NAV_RoutingNextStep(*map, map->routing->IdOf(0), map->routing->IdOf(d), &edge);
    map.reset();  // unregistered and gone with its jobs queued
}

}  // namespace
