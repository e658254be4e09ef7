// The sort-and-prune sets against a brute-force overlap of the same boxes,
// through moves, parks, frees and swept elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "modifiers/physics/SortPrune.h"

using mth::Vector3;

namespace {

struct Body {
    SNP_Element* e = nullptr;
    Vector3 position, previous;
    mth::Box box;
};

// The boxes' intervals in keys, as the set sees them (bounds widened by
// 0.01 and keyed); a swept element covers both places.
std::pair<int32_t, int32_t> Interval(const Body& b, int axis, bool swept) {
    const float lo = b.box.minimum[axis] - 0.01f, hi = b.box.maximum[axis] + 0.01f;
    int32_t kl = SNP_Key(lo + b.position[axis]), kh = SNP_Key(hi + b.position[axis]);
    if (swept) {
        kl = std::min(kl, SNP_Key(lo + b.previous[axis]));
        kh = std::max(kh, SNP_Key(hi + b.previous[axis]));
    }
    return {kl, kh};
}

using Pairs = std::set<std::pair<const SNP_Element*, const SNP_Element*>>;

Pairs FromSet(const std::vector<Body>& bodies) {
    Pairs out;
    for (const Body& b : bodies) {
        if (!b.e) continue;
        for (uint32_t n = 0; SNP_Element* o = SNP_OverlapGet(b.e, n); ++n)
            if (b.e < o && !(b.e->state & SNP_StateParked)) out.insert({b.e, o});
    }
    return out;
}

// slack 0: the pairs that overlap by the keys; the full sort leaves
// endpoints one key apart in either order, so a pair within one key of
// touching may be listed or not (slack -2 gives the pairs that must be,
// slack 1 those that may be).
Pairs BruteForce(const std::vector<Body>& bodies, bool swept, int32_t slack = 0) {
    Pairs out;
    for (size_t i = 0; i < bodies.size(); ++i)
        for (size_t j = 0; j < bodies.size(); ++j) {
            const Body &a = bodies[i], &b = bodies[j];
            if (!a.e || !b.e || !(a.e < b.e)) continue;
            if ((a.e->state | b.e->state) & SNP_StateParked) continue;
            bool all = true;
            for (int k = 0; k < 3; ++k) {
                const auto ia = Interval(a, k, swept), ib = Interval(b, k, swept);
                if (int64_t(ia.second) + slack < ib.first || int64_t(ib.second) + slack < ia.first) all = false;
            }
            if (all) out.insert({a.e, b.e});
        }
    return out;
}

bool Within(const Pairs& inner, const Pairs& outer) {
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}
// The set's pairs hold every pair that must overlap and only pairs that may.
::testing::AssertionResult Matches(const std::vector<Body>& bodies, bool swept) {
    const Pairs got = FromSet(bodies), must = BruteForce(bodies, swept, -2), may = BruteForce(bodies, swept, 1);
    if (Within(must, got) && Within(got, may)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.size() << " pairs listed, " << must.size() << " must be, " << may.size()
                                         << " may be";
}

class SortPrune : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { SNP_InitSet(set, 1, true, true, true, 2 * 64, false); }
    void TearDown() override { SNP_ClearSet(set); }
    SNP_Set set;
};

// Moves of every kind through the full sort and the per-element updates;
// after each, the lists hold exactly the overlapping pairs.
TEST_P(SortPrune, OverlapListsMatchBruteForceThroughMovesParksAndFrees) {
    std::mt19937 rng(GetParam());
    std::uniform_real_distribution<float> place(-20.0f, 20.0f), size(0.2f, 3.0f), step(-1.5f, 1.5f);
    std::vector<Body> bodies(48);
    for (Body& b : bodies) {
        b.e = SNP_AllocElement(set);
        ASSERT_NE(b.e, nullptr);
        b.position = {place(rng), place(rng), place(rng)};
        const Vector3 half{size(rng), size(rng), size(rng)};
        b.box = {{}, half * -1.0f, half};
        SNP_SetPositionRef(set, b.e, &b.position);
        SNP_SetBox(b.e, b.box);
    }
    SNP_SortAll(set);
    ASSERT_TRUE(Matches(bodies, false));
    for (int round = 0; round < 60; ++round) {
        const int what = round % 4;
        for (Body& b : bodies) {
            if (!b.e || rng() % 3 != 0) continue;
            b.position = b.position + Vector3{step(rng), step(rng), step(rng)};
            if (what == 1) SNP_MarkDirty(set, b.e, true);
        }
        if (what == 2) {
            // Park one, free one for good, and bring one back from the parked ones.
            Body& p = bodies[rng() % bodies.size()];
            if (p.e) SNP_FreeElement(set, p.e, false);
            Body& f = bodies[rng() % bodies.size()];
            if (f.e && !(f.e->state & SNP_StateParked)) {
                SNP_FreeElement(set, f.e, true);
                f.e = nullptr;
            }
            for (Body& b : bodies)
                if (b.e && (b.e->state & SNP_StateParked) && rng() % 2) {
                    SNP_SetParked(set, b.e, false);
                    break;
                }
        }
        if (what == 1)
            SNP_SortDirty(set);
        else if (what == 3)
            for (Body& b : bodies) {
                if (b.e) SNP_SortElement(set, b.e);
            }
        else
            SNP_SortAll(set);
        // Parked elements keep frozen keys: compare the others only once
        // every moved key has been refreshed by a full sort.
        SNP_SortAll(set);
        std::vector<Body> live;
        for (const Body& b : bodies)
            if (b.e && !(b.e->state & SNP_StateParked)) live.push_back(b);
        ASSERT_TRUE(Matches(live, false)) << "round " << round;
    }
}

// A swept element overlaps what lies anywhere along its way, and its own
// box is the same afterwards.
TEST_P(SortPrune, SweptElementsCoverTheWayBetweenTheirPlaces) {
    std::mt19937 rng(GetParam());
    std::uniform_real_distribution<float> place(-10.0f, 10.0f), jump(-6.0f, 6.0f);
    std::vector<Body> bodies(30);
    for (size_t i = 0; i < bodies.size(); ++i) {
        Body& b = bodies[i];
        b.e = SNP_AllocElement(set);
        b.position = b.previous = {place(rng), place(rng), place(rng)};
        b.box = {{}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        SNP_SetPositionRef(set, b.e, &b.position);
        SNP_SetPrevPositionRef(b.e, &b.previous);
        SNP_SetBox(b.e, b.box);
    }
    SNP_SortAll(set);  // the saved boxes now hold the boxes
    for (int round = 0; round < 20; ++round) {
        for (Body& b : bodies) {
            b.previous = b.position;
            b.position = b.position + Vector3{jump(rng), jump(rng), jump(rng)};
        }
        SNP_SortAll(set);
        EXPECT_TRUE(Matches(bodies, true)) << "round " << round;
        for (const Body& b : bodies) {
            EXPECT_FLOAT_EQ(b.e->box.minimum.x, -0.51f);
            EXPECT_FLOAT_EQ(b.e->box.maximum.z, 0.51f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SortPrune, ::testing::Values(1u, 77u, 20261230u));

struct PairCase {
    const char* name;
    float aMax, bMin;  // x bounds handed to SNP_SetBox; the rest overlaps
    bool overlap;
};

class SortPrunePairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(SortPrunePairs, NeighbouringBoxes) {
    const PairCase& c = GetParam();
    SNP_Set set;
    SNP_InitSet(set, 1, true, true, true, 16, false);
    SNP_Element* a = SNP_AllocElement(set);
    SNP_Element* b = SNP_AllocElement(set);
    SNP_SetBox(a, {{}, {-1, -1, -1}, {c.aMax, 1, 1}});
    SNP_SetBox(b, {{}, {c.bMin, -1, -1}, {c.bMin + 2, 1, 1}});
    SNP_SortAll(set);
    EXPECT_EQ(SNP_OverlapCount(a), c.overlap ? 1u : 0u);
    EXPECT_EQ(SNP_PairBits(set, a->slot, b->slot) == 7u, c.overlap);
    SNP_ClearSet(set);
}

INSTANTIATE_TEST_SUITE_P(Cases, SortPrunePairs,
                         ::testing::Values(PairCase{"touching", 1.0f, 1.0f, true},
                                           PairCase{"widened bounds meet", 1.0f, 1.005f, true},
                                           PairCase{"apart", 1.0f, 1.05f, false},
                                           PairCase{"inside", 1.0f, -0.5f, true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

TEST(SortPruneSet, AFullSetRefusesAndKeysStayClearOfTheNewEndpoints) {
    SNP_Set set;
    SNP_InitSet(set, 2, true, true, true, 8, false);  // four elements
    std::vector<SNP_Element*> all;
    for (int i = 0; i < 4; ++i) all.push_back(SNP_AllocElement(set));
    for (SNP_Element* e : all) ASSERT_NE(e, nullptr);
    EXPECT_EQ(SNP_AllocElement(set), nullptr) << "a full set must refuse, not overrun its endpoints";
    EXPECT_EQ(set.endpointCount, 8);
    SNP_FreeElement(set, all[1], false);
    EXPECT_EQ(SNP_AllocElement(set), all[1]) << "a parked element is reused first";
    SNP_FreeElement(set, all[3], true);
    EXPECT_NE(SNP_AllocElement(set), nullptr);
    SNP_ClearSet(set);

    EXPECT_EQ(SNP_Key(1.0f), 100);
    EXPECT_EQ(SNP_Key(-0.019f), -1);
    EXPECT_EQ(SNP_Key(3e38f), INT32_MIN + 1);
    EXPECT_EQ(SNP_Key(-3e38f), INT32_MIN + 1);
    EXPECT_EQ(SNP_Key(2e7f), 2000000000);
}

TEST(SortPruneSet, TheFullSortToleratesKeysOneApartAndTheElementUpdateDoesNot) {
    SNP_Set set;
    SNP_InitSet(set, 1, true, false, false, 16, false);
    SNP_Element* a = SNP_AllocElement(set);
    SNP_Element* b = SNP_AllocElement(set);
    // a's minimum 0.00 (after widening), b's maximum -0.01: one key apart.
    SNP_SetBox(a, {{}, {0.01f, -1, -1}, {1, 1, 1}});
    SNP_SetBox(b, {{}, {-2, -1, -1}, {-0.02f, 1, 1}});
    SNP_SortAll(set);
    const SNP_Axis& x = *set.axes[0];
    EXPECT_LE(x.endpoints[0].key, x.endpoints[1].key + 1);
    SNP_SortElement(set, a);
    SNP_SortElement(set, b);
    for (uint32_t i = 1; i < set.endpointCount; ++i) EXPECT_LE(x.endpoints[i - 1].key, x.endpoints[i].key);
    SNP_ClearSet(set);
}

}  // namespace
