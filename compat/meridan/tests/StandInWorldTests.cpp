#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "StandInWorld.h"

namespace {

using meridan::StandInWorld;

// Plays the viewer: at each reported step it lends CPU buffers of the
// grid's sizes (when lending is on), as the hand-over would.
struct Lender {
    uint32_t w, h;
    std::vector<uint8_t> colour, height, params, vertices;
    std::vector<uint8_t> particles[kMeridanParticleSets];
    uint32_t capacity[kMeridanParticleSets] = {4096, 4096, 0, 0, 4096};
    uint32_t output = 0;
    std::atomic<bool> lend{true};
    std::atomic<uint32_t> lends{0}, swaps{0};
    std::atomic<StandInWorld*> world{nullptr};  // set once the world runs

    Lender(uint32_t a, uint32_t b)
        : w(1u << a), h(1u << b), colour(size_t(w) * h * 8), height(size_t(w) * h * 4), params(size_t(w) * h * 2),
          vertices(size_t(w) * h * 64) {
        for (uint32_t i = 0; i < kMeridanParticleSets; ++i) Resize(i, capacity[i]);
    }
    void Resize(uint32_t set, uint32_t quads) {
        capacity[set] = quads;
        // A guard quad behind the capacity shows writes past it.
        particles[set].assign(size_t(quads + 1) * kMeridanParticleQuadBytes, 0xAB);
    }
    MeridanHostLink Link() {
        MeridanHostLink link;
        link.user = this;
        link.stepFinished = [](void* u) { static_cast<Lender*>(u)->OnStep(); };
        link.swapRequested = [](void* u) { static_cast<Lender*>(u)->swaps++; };
        return link;
    }
    void OnStep() {
        StandInWorld* w = world.load();
        if (!w) return;
        w->BeginSync();
        if (!lend) return;
        MeridanParticleTarget targets[kMeridanParticleSets];
        for (uint32_t i = 0; i < kMeridanParticleSets; ++i)
            targets[i] = {capacity[i] ? particles[i].data() : nullptr, capacity[i]};
        w->SetWritePointers(&output, colour.data(), height.data(), params.data(), nullptr, nullptr,
                                vertices.data(), targets);
        ++lends;
    }
    // Everything the step wrote, in one block.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> all;
        for (const auto* v : {&colour, &height, &params, &vertices}) all.insert(all.end(), v->begin(), v->end());
        for (const auto& p : particles) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

struct SteppedWorld {
    Lender lender;
    StandInWorld world;
    SteppedWorld(uint32_t seed, uint32_t a, uint32_t b) : lender(a, b), world(Desc(seed, a, b), lender.Link()) {
        lender.world = &world;
    }
    static MeridanWorldDesc Desc(uint32_t seed, uint32_t a, uint32_t b) {
        MeridanWorldDesc d;
        d.seed = seed;
        d.shiftA = a;
        d.shiftB = b;
        d.manual = 1;
        return d;
    }
    void Steps(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            world.StepByHand();
            world.WaitForJobs(kMeridanJobsAll);
        }
    }
    // What the viewer reads: the published words and tables.
    std::vector<uint8_t> Shown() const {
        std::vector<uint8_t> all(world.patchList, world.patchList + kMeridanPatchSections * kMeridanPatchSectionBytes);
        const auto add = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            all.insert(all.end(), b, b + n);
        };
        add(world.vegetationCounts, kMeridanVegetationLists * 32);
        add(world.firstInstance, kMeridanVegetationLists * 32);
        if (world.instances) add(world.instances, size_t(world.vegetationCount) * kMeridanInstanceBytes);
        add(world.particleQuads, sizeof world.particleQuads);
        return all;
    }
};

TEST(StandInWorld, OneSeedAndStepCountGiveTheSameBytes) {
    SteppedWorld a(7, 8, 8), b(7, 8, 8), other(8, 8, 8);
    a.Steps(15);
    b.Steps(15);
    other.Steps(15);
    EXPECT_EQ(a.lender.output, 15u);
    EXPECT_TRUE(a.lender.Bytes() == b.lender.Bytes());
    EXPECT_TRUE(a.Shown() == b.Shown());
    EXPECT_FALSE(a.lender.Bytes() == other.lender.Bytes());
    // The world moves: the next step writes other bytes.
    const std::vector<uint8_t> before = a.lender.Bytes();
    a.Steps(1);
    EXPECT_FALSE(before == a.lender.Bytes());
}

TEST(StandInWorld, TheIslandHasSeaShoreHillsVegetationFireAndLava) {
    SteppedWorld r(3, 8, 8);
    r.Steps(30);
    const meridan::Island& is = r.world.Terrain();
    EXPECT_LT(is.At(0, 0), 0.0f);  // the corners lie in the sea
    EXPECT_GT(is.maxHeight, 20.0f);
    uint32_t vegetated = 0, burning = 0, lava = 0;
    for (uint32_t i = 0; i < is.w * is.h; ++i) {
        vegetated += is.vegetation[i] > 0;
        burning += r.lender.colour[i * 4 + 3] == 255;
        lava += r.lender.colour[(is.w * is.h + i) * 4 + 2] > 0;
    }
    EXPECT_GT(vegetated, 1000u);
    EXPECT_GT(burning, 0u);
    EXPECT_GT(lava, 0u);
    EXPECT_GT(r.world.particleQuads[0], 0u);  // smoke over the fire
    EXPECT_GT(r.world.particleQuads[4], 0u);  // haze over the sea
    EXPECT_GT(r.world.vegetationCount, 0u);
}

// The pool stands above its ground (the ground's colour tells lava from
// land by it) and clears its plants; the fire stays a local patch, ringing
// out from where it started, all through its cycle.
TEST(StandInWorld, TheLavaStandsAboveItsGroundWithoutPlantsAndTheFireStaysNearItsStart) {
    SteppedWorld r(1, 8, 8);
    const meridan::Island& is = r.world.Terrain();
    const float reach = float(std::min(is.w, is.h)) / 16.0f + 2.0f;
    uint32_t lavaCells = 0, burnt = 0;
    for (uint32_t round = 0; round < 24; ++round) {
        r.Steps(10);
        for (uint32_t y = 0; y < is.h; ++y)
            for (uint32_t x = 0; x < is.w; ++x) {
                const size_t i = size_t(y) * is.w + x;
                int16_t ground, surface;
                std::memcpy(&ground, &r.lender.height[i * 4], 2);
                std::memcpy(&surface, &r.lender.height[i * 4 + 2], 2);
                if (is.InLava(x, y)) {
                    ++lavaCells;
                    ASSERT_GE(surface - ground, 256) << x << "," << y << " after " << r.world.Steps();
                    ASSERT_EQ(r.lender.colour[i * 4 + 2], 0) << x << "," << y;
                }
                if (r.lender.colour[i * 4 + 3] != 0) {
                    ++burnt;
                    const float dx = float(x) - float(is.fireX), dy = float(y) - float(is.fireY);
                    ASSERT_LE(std::sqrt(dx * dx + dy * dy), reach) << x << "," << y << " after " << r.world.Steps();
                }
            }
        for (uint32_t k = 0; k < r.world.vegetationCount; ++k) {
            float x, y;
            std::memcpy(&x, r.world.instances + size_t(k) * kMeridanInstanceBytes, 4);
            std::memcpy(&y, r.world.instances + size_t(k) * kMeridanInstanceBytes + 4, 4);
            // Plants stand every fourth cell, moved off it by under two.
            ASSERT_FALSE(is.InLava(uint32_t(x) & ~3u, uint32_t(y) & ~3u)) << x << "," << y;
        }
    }
    EXPECT_GT(lavaCells, 0u);
    EXPECT_GT(burnt, 0u);
}

TEST(StandInWorld, WritesOnlyIntoWhatWasLentAndWithinCapacity) {
    SteppedWorld r(5, 8, 8);
    r.lender.Resize(0, 3);  // less smoke room than the fire makes
    r.Steps(30);
    EXPECT_EQ(r.world.particleQuads[0], 3u);
    const std::vector<uint8_t>& smoke = r.lender.particles[0];
    for (size_t i = 3 * kMeridanParticleQuadBytes; i < smoke.size(); ++i) ASSERT_EQ(smoke[i], 0xAB) << i;
    // Sets of capacity 0 get no pointer and keep no quads.
    EXPECT_EQ(r.world.particleQuads[2], 0u);
    // A step without a lend leaves the last lent buffers alone.
    r.lender.lend = false;
    const std::vector<uint8_t> before = r.lender.Bytes();
    r.Steps(5);
    EXPECT_TRUE(before == r.lender.Bytes());
    EXPECT_EQ(r.lender.output, 30u);
}

TEST(StandInWorld, WhatTheViewerReadsChangesOnlyInTheWaitForAllJobs) {
    SteppedWorld r(5, 6, 6);
    EXPECT_FALSE(r.world.IsDrawable());
    r.world.StepByHand();
    r.world.WaitForJobs(kMeridanJobsPrerender);
    r.world.WaitForJobs(kMeridanJobsVegetation);
    EXPECT_EQ(r.world.patchList, nullptr);
    r.world.WaitForJobs(kMeridanJobsAll);
    ASSERT_NE(r.world.patchList, nullptr);
    EXPECT_TRUE(r.world.IsDrawable());
    const uint8_t* first = r.world.patchList;
    // The next written step goes to the other table; the shown one stays.
    const std::vector<uint8_t> shown = r.Shown();
    r.world.StepByHand();
    EXPECT_EQ(r.world.patchList, first);
    EXPECT_TRUE(shown == r.Shown());
    r.world.WaitForJobs(kMeridanJobsAll);
    EXPECT_NE(r.world.patchList, first);
}

// Walks a patch list as the viewer draws it: nine runs, then the end.
struct PatchWalk {
    uint32_t runs = 0, entries = 0, maxX = 0;
    bool ended = false, inside = true;
};
PatchWalk Walk(const uint8_t* p, uint32_t patchesX, uint32_t patchesY) {
    PatchWalk w;
    const uint8_t* end = p + kMeridanPatchSectionBytes;
    while (p + 4 <= end) {
        int32_t level;
        std::memcpy(&level, p, 4);
        if (level == -1) {
            w.ended = true;
            break;
        }
        uint32_t n;
        std::memcpy(&n, p + 4, 4);
        if (p + 8 + size_t(n) * 4 > end) break;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = p + 8 + 4 * i;
            w.inside = w.inside && e[0] < patchesX && e[1] < patchesY && e[3] <= 3;
            w.maxX = std::max<uint32_t>(w.maxX, e[0]);
        }
        ++w.runs;
        w.entries += n;
        p += 8 + size_t(n) * 4;
    }
    return w;
}

TEST(StandInWorld, PatchListsFitTheirSectionsAtEveryGridSize) {
    struct Case {
        uint32_t a, b, level;
    } cases[] = {{4, 4, 0}, {8, 8, 0}, {8, 6, 0}, {9, 9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "x" << c.b);
        SteppedWorld r(2, c.a, c.b);
        r.Steps(1);
        const uint32_t size = 16u << c.level;
        const uint32_t px = (1u << c.a) / size, py = (1u << c.b) / size;
        for (uint32_t s = 0; s < kMeridanPatchSections; ++s) {
            const PatchWalk w = Walk(r.world.patchList + s * kMeridanPatchSectionBytes, px, py);
            EXPECT_TRUE(w.ended) << s;
            EXPECT_EQ(w.runs, 9u) << s;
            EXPECT_TRUE(w.inside) << s;
            if (s != 1) {
                EXPECT_EQ(w.entries, px * py) << s;  // nothing culled without a projection
            }
        }
    }
}

TEST(StandInWorld, AProjectionCullsPatchesOutsideTheView) {
    SteppedWorld r(2, 8, 8);
    // Sees x in [0, 64] only: clip x = x / 32 - 1, w = 1 (a column 3 that is not affine).
    float frustum[16] = {1.0f / 32, 0, 0, 0, 0, 1.0f / 512, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1};
    frustum[3] = 1e-7f;
    r.world.SetViewMatrices(frustum, frustum, nullptr);
    r.Steps(1);
    const PatchWalk w = Walk(r.world.patchList, 16, 16);
    EXPECT_GT(w.entries, 0u);
    EXPECT_LT(w.entries, 16u * 16u);
}

TEST(StandInWorld, StaticGridVerticesAndDecalRows) {
    SteppedWorld r(1, 6, 6);
    std::vector<uint8_t> v(4 * 1024 + 2, 0xEE);
    r.world.FillStaticGridVertices(v.data(), 4 * 1024 + 2);  // a ragged size writes whole vertices only
    uint16_t x, y;
    std::memcpy(&x, &v[4 * 513], 2);
    std::memcpy(&y, &v[4 * 513 + 2], 2);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(v[4 * 1024], 0xEE);
    std::vector<uint8_t> row(kMeridanDecalVertexBytes * 12, 0xEE);
    r.world.FillDecalRow({4, 5, 4, 255}, row.data());
    EXPECT_EQ(row[kMeridanDecalVertexBytes * 10], 0xEE);  // 2 * 4 + 2 vertices
    float fx;
    std::memcpy(&fx, &row[kMeridanDecalVertexBytes * 8], 4);
    EXPECT_EQ(fx, 8.0f);
}

// A row's heights are the island's under the traversal's cells, whose cell
// 255 is the island's cell 0; cells before or past the island take its edge.
TEST(StandInWorld, DecalRowHeightsLieUnderTheTraversalsCells) {
    SteppedWorld r(3, 6, 6);
    const meridan::Island& is = r.world.Terrain();
    const auto expected = [&](int32_t x, int32_t y) {
        const auto c = [](int32_t v, uint32_t n) { return uint32_t(std::clamp<int32_t>(v, 0, int32_t(n) - 1)); };
        return std::max(is.At(c(x, is.w), c(y, is.h)), 0.0f) + 0.05f;
    };
    // The island's top, its corner, a sea cell and cells off the island.
    uint32_t topX = 0, topY = 0;
    for (uint32_t y = 0; y < is.h; ++y)
        for (uint32_t x = 0; x < is.w; ++x)
            if (is.At(x, y) > is.At(topX, topY)) topX = x, topY = y;
    ASSERT_GT(is.At(topX, topY), 1.0f);
    const struct {
        uint32_t x, row;
    } cases[] = {{255 + topX, 255 + topY}, {255, 255}, {255 + topX - 2, 255 + topY - 1}, {250, 255 + topY},
                 {255 + is.w - 2, 255 + is.h - 1}, {3, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.row);
        std::vector<uint8_t> row(kMeridanDecalVertexBytes * 10);
        r.world.FillDecalRow({c.x, c.row, 4, 255}, row.data());
        for (uint32_t i = 0; i <= 4; ++i)
            for (uint32_t e = 0; e < 2; ++e) {
                const uint8_t* v = &row[(2 * i + e) * kMeridanDecalVertexBytes];
                float at[3];
                std::memcpy(at, v, sizeof at);
                EXPECT_EQ(at[0], float(c.x + i));
                EXPECT_EQ(at[1], float(c.row + e));
                EXPECT_FLOAT_EQ(at[2], expected(int32_t(c.x + i) - 255, int32_t(c.row + e) - 255)) << i << " " << e;
            }
    }
}

TEST(StandInWorld, ASteppingThreadRunsAtItsRateAndStopsWithTheWorld) {
    Lender lender(6, 6);
    MeridanWorldDesc d;
    d.shiftA = d.shiftB = 6;
    d.stepsPerSecond = 200;
    auto world = std::make_unique<StandInWorld>(d, lender.Link());
    lender.world = world.get();
    EXPECT_EQ(world->running.load(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lender.swaps < 5 && std::chrono::steady_clock::now() < deadline) {
        world->WaitForJobs(kMeridanJobsAll);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(lender.swaps.load(), 5u);
    world->StepByHand();  // refused: the thread steps this one
    world.reset();
    EXPECT_GE(lender.lends.load(), 5u);
}

// ---- what the viewer hands over, by its effect on the next step ----

// An orthographic view of x in [0, x1] (in the matrix's units), y anywhere.
struct Slab {
    float m[16] = {};
    explicit Slab(float x1) {
        m[0] = 2.0f / x1;
        m[12] = -1.0f;
        m[5] = 1e-4f;
        m[14] = 0.5f;
        m[15] = 1.0f;
    }
};
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The main view and the water by the frustum in world units (1.5 a cell),
// each shadow cascade by its own block matrix in cells.
TEST(StandInWorldInputs, EachPatchSectionIsCulledByItsOwnView) {
    // 16-cell patches on 256 cells: x in [0, 56) cells keeps patch columns 0-3.
    const Slab world(56.0f * 1.5f), cells(56.0f);
    struct Case {
        const char* what;
        const float* frustum;
        int cascade;  // the block matrix that is not the identity, -1 none
        uint32_t narrowSections;  // bit s: section s keeps columns 0-3 only
    } cases[] = {
        {"no view", kIdentity, -1, 0},
        {"frustum", world.m, -1, 0b000011},
        {"cascade 0", kIdentity, 0, 0b000100},
        {"cascade 3", kIdentity, 3, 0b100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedWorld r(2, 8, 8);
        float block[kMeridanMatrixBlockFloats];
        for (uint32_t i = 0; i < 7; ++i) std::memcpy(block + 16 * i, kIdentity, sizeof kIdentity);
        if (c.cascade >= 0) std::memcpy(block + 16 * c.cascade, cells.m, sizeof cells.m);
        r.world.SetViewMatrices(c.frustum, kIdentity, block);
        r.Steps(1);
        for (uint32_t s = 0; s < kMeridanPatchSections; ++s) {
            const PatchWalk w = Walk(r.world.patchList + s * kMeridanPatchSectionBytes, 16, 16);
            const bool narrow = (c.narrowSections >> s) & 1;
            ASSERT_GT(w.entries, 0u) << s;
            if (narrow) {
                EXPECT_EQ(w.maxX, 3u) << s;
            } else {
                EXPECT_GT(w.maxX, 3u) << s;
            }
            if (s != 1) {
                EXPECT_EQ(w.entries, narrow ? 4u * 16u : 16u * 16u) << s;
            }
        }
    }
}

// The four side planes keep the plants within their w of each side,
// positions in cells times the record's scale.
TEST(StandInWorldInputs, TheVegetationCullingPlanesKeepOnlyPlantsInView) {
    struct Case {
        const char* what;
        bool given;
        float maxX;  // cells
    } cases[] = {{"no planes", false, 256.0f}, {"x up to 90 cells", true, 90.0f}, {"x up to 60 cells", true, 60.0f}};
    uint32_t counts[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        SteppedWorld r(2, 8, 8);
        // n . p <= w: (1, 0, 0) . p <= maxX * 1.5; the others far off.
        float record[24] = {1, 0, 0, c.maxX * 1.5f, -1, 0, 0, 1e6f, 0, 1, 0, 1e6f, 0, -1, 0, 1e6f,
                            -383.25f, -383.25f, -128, 1, 1.5f, 1.5f, 1.0f / 1024, 0};
        if (c.given) r.world.SetVegetationCulling(record, 24);
        r.Steps(1);
        ASSERT_GT(r.world.vegetationCount, 0u);
        float widest = 0.0f;
        for (uint32_t n = 0; n < r.world.vegetationCount; ++n) {
            float x;
            std::memcpy(&x, r.world.instances + n * kMeridanInstanceBytes, 4);
            widest = std::max(widest, x);
        }
        EXPECT_LE(widest, c.maxX);
        if (c.given) {
            EXPECT_GT(widest, c.maxX - 12.0f);
        }
        counts[i] = r.world.vegetationCount;
    }
    EXPECT_GT(counts[0], counts[1]);
    EXPECT_GT(counts[1], counts[2]);
}

// The kind's layer entry colours its instances (bytes of 128 are 1.0);
// without entries (scale 0) they stay white.
TEST(StandInWorldInputs, LayerEntriesColourTheExpandedInstances) {
    struct Case {
        float scale;
        uint32_t word0, word1;
        float first[4], second[4];
    } cases[] = {
        {0.0f, 64u | 128u << 8 | 255u << 16, 0, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {128.0f, 64u | 128u << 8 | 255u << 16, 32u << 16, {0.5f, 1.0f, 255.0f / 128, 1}, {0, 0, 0.25f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SteppedWorld r(2, 6, 6);
        uint32_t entries[kMeridanKindEntries][4] = {};
        entries[5][0] = c.word0;
        entries[5][1] = c.word1;
        r.world.SetLayerParameters(entries, c.scale);
        r.Steps(1);
        uint8_t record[kMeridanInstanceBytes] = {};
        record[12] = 5;
        float registers[kMeridanInstanceRegisters * 4] = {};
        r.world.ExpandVegetationInstances(nullptr, record, 1, registers);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(registers[16 + i], c.first[i]) << i;
            EXPECT_FLOAT_EQ(registers[20 + i], c.second[i]) << i;
        }
    }
}

// A plant kind whose table entry has no size gives the fire nothing to
// burn: no flames and no smoke where it grows.
TEST(StandInWorldInputs, TheKindTableDecidesWhatBurns) {
    struct Case {
        const char* what;
        bool given;
        uint32_t sizeWord;
        bool burns;
    } cases[] = {{"no table", false, 0, true}, {"sizes", true, 20u | 30u << 16, true}, {"no sizes", true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedWorld r(2, 8, 8);
        uint32_t table[kMeridanKindEntries][4] = {};
        for (auto& e : table) e[2] = c.sizeWord;
        if (c.given) r.world.SetKindParameterTable(table);
        r.Steps(2);  // the haze rises on even steps
        EXPECT_EQ(r.world.particleQuads[0] > 0, c.burns);
        EXPECT_EQ(r.world.particleQuads[1] > 0, c.burns);
        EXPECT_GT(r.world.particleQuads[4], 0u);  // the haze over the sea is no plant
    }
}

// The particle constants tint the fire (colour A, register 0) and smoke
// (register 5) and size them (registers 3 and 8).
TEST(StandInWorldInputs, TheParticleStateTintsAndSizesTheQuads) {
    const auto firstQuad = [](const Lender& l, uint32_t set, uint32_t& colour, int16_t& size) {
        std::memcpy(&colour, l.particles[set].data() + 12, 4);
        std::memcpy(&size, l.particles[set].data() + 6, 2);
    };
    uint32_t colours[2][2];
    int16_t sizes[2][2];
    for (int given = 0; given < 2; ++given) {
        SteppedWorld r(2, 8, 8);
        float block[16][4];
        for (auto& v : block)
            for (float& f : v) f = 1.0f;
        const float fireA[4] = {0.5f, 0.0f, 1.0f, 1.0f}, smokeA[4] = {1.0f, 1.0f, 1.0f, 0.25f};
        std::memcpy(block[0], fireA, sizeof fireA);
        std::memcpy(block[5], smokeA, sizeof smokeA);
        for (float& f : block[3]) f = 2.0f;
        for (float& f : block[8]) f = 0.5f;
        if (given) r.world.SetParticleState(block);
        r.Steps(1);
        ASSERT_GT(r.world.particleQuads[0], 0u);
        ASSERT_GT(r.world.particleQuads[1], 0u);
        for (uint32_t set = 0; set < 2; ++set) firstQuad(r.lender, set, colours[given][set], sizes[given][set]);
    }
    EXPECT_EQ(colours[0][1], 0xFF2080FFu);
    EXPECT_EQ(colours[1][1], 0xFF1000FFu);
    EXPECT_EQ(colours[0][0], 0x80404040u);
    EXPECT_EQ(colours[1][0], 0x20404040u);
    EXPECT_EQ(sizes[1][1], 2 * sizes[0][1]);
    EXPECT_EQ(2 * sizes[1][0], sizes[0][0]);
}

// Each set's quads go far to near from the step's camera.
TEST(StandInWorldInputs, ParticlesAreOrderedFarToNearFromTheCamera) {
    struct Case {
        float eyeX;
    } cases[] = {{-5000.0f}, {5000.0f}};
    float firstX[2] = {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].eyeX);
        SteppedWorld r(2, 8, 8);
        float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -cases[i].eyeX, 0, 0, 1};  // the view: -eye
        r.world.SetViewMatrices(kIdentity, camera, nullptr);
        r.Steps(1);
        const uint32_t n = r.world.particleQuads[0];
        ASSERT_GT(n, 2u);
        float last = 1e30f;
        for (uint32_t q = 0; q < n; ++q) {
            int16_t x;
            std::memcpy(&x, r.lender.particles[0].data() + q * kMeridanParticleQuadBytes, 2);
            const float d = std::fabs(float(x) / 256.0f * 32.0f * 1.5f - cases[i].eyeX);
            EXPECT_LE(d, last + 0.5f) << q;
            last = d;
        }
        int16_t x0;
        std::memcpy(&x0, r.lender.particles[0].data(), 2);
        firstX[i] = float(x0);
    }
    EXPECT_GT(firstX[0], firstX[1]);  // from the left the farthest is the rightmost
}

// Lava blobs drift inside the pool, soft-ground blobs stand on the shore;
// both lists change with the step and are published by the wait for all
// jobs.
TEST(StandInWorld, BlobListsStandInThePoolAndOnTheShore) {
    SteppedWorld r(2, 8, 8);
    EXPECT_EQ(r.world.lavaBlobCount, 0u);
    r.Steps(1);
    const meridan::Island& is = r.world.Terrain();
    ASSERT_EQ(r.world.lavaBlobCount, 4u);
    ASSERT_GT(r.world.softGroundBlobCount, 3u);
    for (uint32_t i = 0; i < r.world.lavaBlobCount; ++i) {
        const MeridanBlob& b = r.world.lavaBlobs[i];
        EXPECT_TRUE(is.InLava(uint32_t(b.x), uint32_t(b.y))) << i;
        EXPECT_GT(b.radius, 0.0f);
    }
    for (uint32_t i = 0; i < r.world.softGroundBlobCount; ++i) {
        const MeridanBlob& b = r.world.softGroundBlobs[i];
        const float g = is.At(uint32_t(b.x), uint32_t(b.y));
        EXPECT_GE(g, 0.2f) << i;
        EXPECT_LE(g, 2.0f) << i;
        EXPECT_GT(b.radius, 0.0f);
    }
    const MeridanBlob first = r.world.lavaBlobs[0];
    r.Steps(10);
    EXPECT_NE(r.world.lavaBlobs[0].x, first.x);
}

}  // namespace
