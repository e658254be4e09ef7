// Block pools, pooled bounding volumes and the sparse tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/SparseTree.h"
#include "core/bv/BlockPool.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Transform.h"

namespace {

using mth::Vector3;

TEST(BlockPool, LowestFreeBlockFirstAndEmptyChunksGoBack) {
    BlockPool pool(48, 32);
    std::vector<void*> blocks;
    for (int i = 0; i < 32; ++i) blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.ChunkCount(), 1u);
    for (void* b : blocks) EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_TRUE(pool.Free(blocks[5]));
    EXPECT_TRUE(pool.Free(blocks[2]));
    EXPECT_EQ(pool.Alloc(), blocks[2]);
    EXPECT_EQ(pool.Alloc(), blocks[5]);
    void* extra = pool.Alloc();  // the 33rd block needs a second chunk
    EXPECT_EQ(pool.ChunkCount(), 2u);
    EXPECT_TRUE(pool.Free(extra));
    EXPECT_EQ(pool.ChunkCount(), 1u);
    int outside = 0;
    EXPECT_FALSE(pool.Free(&outside));
    EXPECT_FALSE(pool.Free(static_cast<char*>(blocks[0]) + 1)) << "not a block boundary";
    EXPECT_TRUE(pool.Free(blocks[0]));
    EXPECT_FALSE(pool.Free(blocks[0])) << "a double free is refused";
    EXPECT_EQ(pool.UsedCount(), 31u);
    for (size_t i = 1; i < blocks.size(); ++i) pool.Free(blocks[i]);
    EXPECT_EQ(pool.ChunkCount(), 0u);
}

TEST(BlockPool, ChunkReleaseOrderAndLimit) {
    for (bool keepOrder : {false, true}) {
        BlockPool pool(16, 1, keepOrder);
        void* a = pool.Alloc();
        void* b = pool.Alloc();
        void* c = pool.Alloc();
        ASSERT_EQ(pool.ChunkCount(), 3u);
        pool.Free(a);
        uint32_t chunk = 9;
        ASSERT_TRUE(pool.Locate(c, &chunk, nullptr));
        EXPECT_EQ(chunk, keepOrder ? 1u : 0u) << "the last chunk moves into the hole unless order is kept";
        pool.Free(b);
        pool.Free(c);
    }
    BlockPool limited(16, 2);
    limited.SetChunkLimit(1);
    void* x = limited.Alloc();
    void* y = limited.Alloc();
    EXPECT_EQ(limited.Alloc(), nullptr);
    limited.Free(x);
    limited.Free(y);
}

// Blocks of an aligned pool start on their alignment, also in later chunks
// and for a size that is not a multiple of it; a bad alignment means 16.
// Every block holds its own bytes, also in chunks that span many pages
// (the object pool's shape), which are mapped before their free list is
// linked.
TEST(BlockPool, BlocksKeepTheAskedAlignment) {
    struct Case {
        uint32_t size, alignment, expectedAlignment, expectedSize, perChunk;
    };
    for (const Case& c : {Case{624, 64, 64, 640, 3}, Case{100, 128, 128, 128, 3}, Case{40, 48, 16, 48, 3},
                          Case{8, 0, 16, 16, 3}, Case{624, 16, 16, 624, 200}}) {
        BlockPool pool(c.size, c.perChunk, true, c.alignment);
        EXPECT_EQ(pool.BlockSize(), c.expectedSize) << c.size << " " << c.alignment;
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < 2 * c.perChunk + 1; ++i) blocks.push_back(pool.Alloc());
        EXPECT_EQ(pool.ChunkCount(), 3u);
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_NE(blocks[i], nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % c.expectedAlignment, 0u) << c.size << " " << c.alignment;
            std::memset(blocks[i], int(i % 251), c.expectedSize);
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto* b = static_cast<const uint8_t*>(blocks[i]);
            EXPECT_TRUE(b[0] == i % 251 && b[c.expectedSize - 1] == i % 251) << c.size << " block " << i;
        }
        for (void* b : blocks) EXPECT_TRUE(pool.Free(b));
        EXPECT_EQ(pool.ChunkCount(), 0u);
    }
}

// Frees spread over many chunks: each freed block is found in its chunk
// and allocations refill the first chunk with room, lowest block first,
// before any new chunk, also after chunks went back and others moved.
TEST(BlockPool, ManyChunksRefillFirstChunkWithRoomAndLocateEveryBlock) {
    for (bool keepOrder : {false, true}) {
        BlockPool pool(32, 4, keepOrder);
        std::vector<void*> blocks;
        for (int i = 0; i < 40; ++i) blocks.push_back(pool.Alloc());
        ASSERT_EQ(pool.ChunkCount(), 10u);
        // Empty chunk 1 entirely (it goes back), then free one block of
        // chunks 7, 3 and 8.
        for (int i = 4; i < 8; ++i) ASSERT_TRUE(pool.Free(blocks[size_t(i)]));
        EXPECT_EQ(pool.ChunkCount(), 9u);
        for (int i : {29, 13, 33}) ASSERT_TRUE(pool.Free(blocks[size_t(i)]));
        for (size_t i = 0; i < blocks.size(); ++i) {
            if ((i >= 4 && i < 8) || i == 29 || i == 13 || i == 33) continue;
            uint32_t chunk = 99, index = 99;
            ASSERT_TRUE(pool.Locate(blocks[i], &chunk, &index)) << i;
            EXPECT_LT(chunk, pool.ChunkCount());
            EXPECT_EQ(index, i % 4) << i;
        }
        // The refill follows the chunks' places: with order kept chunks 3,
        // 7 and 8 moved down to places 2, 6 and 7; otherwise the full chunk
        // 9 took place 1. Either way 3 comes before 7 and 8.
        std::vector<void*> refill;
        for (int i = 0; i < 3; ++i) refill.push_back(pool.Alloc());
        EXPECT_EQ(refill, (std::vector<void*>{blocks[13], blocks[29], blocks[33]}));
        EXPECT_EQ(pool.ChunkCount(), 9u) << "no new chunk while one had room";
        void* fresh = pool.Alloc();
        EXPECT_EQ(pool.ChunkCount(), 10u);
        uint32_t chunk = 0;
        ASSERT_TRUE(pool.Locate(fresh, &chunk, nullptr));
        EXPECT_EQ(chunk, 9u);
        EXPECT_TRUE(pool.Free(fresh));
        for (size_t i = 0; i < blocks.size(); ++i)
            if (i < 4 || i >= 8) {
                EXPECT_TRUE(pool.Free(blocks[i])) << i;
            }
        EXPECT_EQ(pool.ChunkCount(), 0u);
        int outside = 0;
        EXPECT_FALSE(pool.Locate(&outside, nullptr, nullptr));
    }
}

TEST(BoundingVolume, ReferencesAndPoolBlocks) {
    const uint32_t spheres = BV_LiveCount(BV_TypeSphere);
    Sphere* s = BV_NewSphere({1, 2, 3}, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Type(), uint32_t(BV_TypeSphere));
    EXPECT_EQ(s->RefCount(), 1);
    BV_AddRef(s);
    BV_Release(s);
    EXPECT_EQ(BV_LiveCount(BV_TypeSphere), spheres + 1);
    BV_Release(s);
    EXPECT_EQ(BV_LiveCount(BV_TypeSphere), spheres);
    BV_Release(nullptr);
    // A volume outside the pools belongs to its holder: release never frees it.
    AABox local;
    local.Release();
    BV_SetPoolChunkLimit(0);
}

TEST(BoundingVolume, BoxesAndTransforms) {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    mth::MTH_Matrix4FromAxisAngle(t.rotation, {0, 0, 1}, 1.5707964f);
    t.scaled = t.rotation;
    t.position = {10, 0, 0};

    AABox* box = BV_NewAABox(mth::Box::FromMinMax({0, 0, 0}, {2, 1, 1}));
    AABox moved;
    BV_Transform(box, &moved, t);
    EXPECT_NEAR(moved.minimum.x, 9.0f, 1e-5f);
    EXPECT_NEAR(moved.maximum.y, 2.0f, 1e-5f);

    OOBox* oo = BV_NewOOBox({0, 0, 0}, {2, 1, 1});
    OOBox ooMoved;
    BV_Transform(oo, &ooMoved, t);
    mth::Box b;
    ooMoved.GetBox(b);
    EXPECT_NEAR(b.maximum.y, 2.0f, 1e-5f);
    EXPECT_EQ(ooMoved.minimum, oo->minimum) << "the oriented box keeps its local box";
    OOBox_SetBounds(oo, {-1, -1, -1}, {1, 1, 1});
    oo->GetBox(b);
    EXPECT_EQ(b.minimum, (Vector3{-1, -1, -1}));

    Sphere* s = BV_NewSphere({1, 0, 0}, 1);
    Sphere sMoved;
    BV_Transform(s, &sMoved, t);
    EXPECT_NEAR(sMoved.centre.x, 10.0f, 1e-5f);
    EXPECT_NEAR(sMoved.centre.y, 1.0f, 1e-5f);
    // Another destination type takes the box around the moved volume.
    AABox around;
    BV_Transform(s, &around, t);
    EXPECT_NEAR(around.minimum.y, 0.0f, 1e-5f);
    EXPECT_NEAR(around.maximum.x, 11.0f, 1e-5f);

    Infinite* inf = BV_NewInfinite();
    inf->GetBox(b);
    EXPECT_LT(b.minimum.x, -1e38f);
    for (BoundingVolume* v : std::initializer_list<BoundingVolume*>{box, oo, s, inf}) BV_Release(v);
}

// World bounds and overlap queries of volumes carried by a matrix: a
// quarter turn about z, scaled by 2, moved to (10, 0, 0).
TEST(BoundingVolume, WorldBoundsAndIntersectionsOfCarriedVolumes) {
    mth::Matrix4 m;
    mth::MTH_Matrix4FromAxisAngle(m, {0, 0, 1}, 1.5707964f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] *= 2.0f;
    m.SetTranslation({10, 0, 0});

    const Sphere sphere({1, 0, 0}, 1);
    AABox box;
    box.SetBox(mth::Box::FromMinMax({0, 0, 0}, {2, 1, 1}));
    EXPECT_EQ(sphere.flags & BoundingVolume::IsotropicFlag, BoundingVolume::IsotropicFlag);
    EXPECT_EQ(box.flags & BoundingVolume::IsotropicFlag, 0u);

    Sphere ws;
    sphere.ToWorldSphere(m, ws);
    EXPECT_NEAR(ws.centre.x, 10.0f, 1e-5f);
    EXPECT_NEAR(ws.centre.y, 2.0f, 1e-5f);
    EXPECT_NEAR(ws.radius, 2.0f, 1e-5f);
    mth::Box wb;
    box.ToWorldBox(m, wb);  // x from 10 - 2 to 10, y from 0 to 4
    EXPECT_NEAR(wb.minimum.x, 8.0f, 1e-5f);
    EXPECT_NEAR(wb.maximum.x, 10.0f, 1e-5f);
    EXPECT_NEAR(wb.maximum.y, 4.0f, 1e-5f);
    EXPECT_NEAR(wb.centre.y, 2.0f, 1e-5f);
    box.ToWorldSphere(m, ws);  // a box's sphere: the world box's centre and half diagonal
    EXPECT_NEAR(ws.centre.x, 9.0f, 1e-5f);
    EXPECT_NEAR(ws.radius, std::sqrt(4.0f + 16.0f + 4.0f) * 0.5f, 1e-5f);

    struct Case {
        const char* what;
        const BoundingVolume* volume;
        mth::Vector3 centre;
        float radius;
        bool meets;
    };
    const Case spheres[] = {
        {"sphere touching the carried sphere", &sphere, {14, 2, 0}, 2.0f, true},
        {"sphere just out of the carried sphere", &sphere, {14.1f, 2, 0}, 2.0f, false},
        // The carried box spans x 8 to 10, y 0 to 4, z 0 to 2.
        {"sphere near the box's corner", &box, {11, 5, 0}, 1.0f, false},
        {"sphere on the box's side", &box, {11, 2, 0}, 1.0f, true},
    };
    for (const Case& c : spheres)
        EXPECT_EQ(c.volume->IntersectsSphere(m, Sphere(c.centre, c.radius)), c.meets) << c.what;

    // The carried sphere (10, 2, 0), radius 2, against boxes: the first box's
    // corner (11.5, 3.5) is 2.12 away, the second one's side 1.9.
    EXPECT_FALSE(sphere.IntersectsBox(m, mth::Box::FromMinMax({11.5f, 3.5f, -1}, {13, 5, 1})));
    EXPECT_TRUE(sphere.IntersectsBox(m, mth::Box::FromMinMax({11.9f, 1, -1}, {13, 3, 1})));
    EXPECT_FALSE(box.IntersectsBox(m, mth::Box::FromMinMax({10.1f, 0, 0}, {11, 1, 1})));
    EXPECT_TRUE(box.IntersectsBox(m, mth::Box::FromMinMax({9, 3, 0}, {11, 5, 1})));

    const Infinite everything;
    EXPECT_TRUE(everything.IntersectsSphere(m, Sphere({1e30f, 0, 0}, 1)));
    EXPECT_TRUE(everything.IntersectsBox(m, mth::Box::FromMinMax({1e30f, 0, 0}, {1e31f, 1, 1})));
}

// Placed by an object's transform (a quarter turn about z, scaled by 2,
// at (10, 0, 0)): a sphere's centre is carried and its radius kept; a box
// gives the box of its carried corners.
TEST(BoundingVolume, TheBoxByATransformKeepsASpheresRadius) {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    mth::MTH_Matrix4FromAxisAngle(t.rotation, {0, 0, 1}, 1.5707964f);
    t.scaled = t.rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.scaled.m[r][c] *= 2.0f;
    t.scaled.SetTranslation({0, 0, 0});
    t.position = {10, 0, 0};
    t.flags |= mth::Transform::SCALED;

    mth::Box b;
    Sphere({1, 0, 0}, 1).GetBoxDataByTransform(t, b);
    EXPECT_NEAR(b.centre.x, 10.0f, 1e-5f);
    EXPECT_NEAR(b.centre.y, 2.0f, 1e-5f);
    EXPECT_NEAR(b.minimum.x, 9.0f, 1e-5f);
    EXPECT_NEAR(b.maximum.x, 11.0f, 1e-5f);
    EXPECT_NEAR(b.minimum.y, 1.0f, 1e-5f);
    EXPECT_NEAR(b.maximum.z, 1.0f, 1e-5f);

    AABox box;
    box.SetBox(mth::Box::FromMinMax({0, 0, 0}, {2, 1, 1}));
    box.GetBoxDataByTransform(t, b);  // x from 8 to 10, y from 0 to 4, z from 0 to 2
    EXPECT_NEAR(b.minimum.x, 8.0f, 1e-5f);
    EXPECT_NEAR(b.maximum.x, 10.0f, 1e-5f);
    EXPECT_NEAR(b.maximum.y, 4.0f, 1e-5f);
    EXPECT_NEAR(b.maximum.z, 2.0f, 1e-5f);
}

// The sphere, cone and infinite pools hold 8 volumes a chunk: the ninth
// takes a second chunk, which its release gives back; a block is taken
// back only by its own pool, and only once.
// The box around the eight corners moved one by one, as it was computed.
mth::Box EightCorners(const Vector3& mn, const Vector3& mx, const mth::Matrix4& m) {
    mth::Box out = mth::Box::Empty();
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner{(i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z};
        const Vector3 p = mth::MTH_MulPoint(corner, m);
        out.minimum = mth::MTH_Min(out.minimum, p);
        out.maximum = mth::MTH_Max(out.maximum, p);
    }
    return mth::Box::FromMinMax(out.minimum, out.maximum);
}

// Bit for bit, zeros' signs aside (== holds -0 and 0 equal).
TEST(BoundingVolume, TheMovedBoxIsTheBoxOfTheEightMovedCorners) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> any(-100.0f, 100.0f), tiny(-1e-6f, 1e-6f), huge(-1e35f, 1e35f);
    // Box coordinates of every kind; matrix entries not huge, so that no sum
    // overflows.
    std::uniform_int_distribution<int> pick(0, 5), pickEntry(0, 4);
    const auto value = [&](int kind) {
        switch (kind) {
            case 0: return 0.0f;
            case 1: return tiny(random);
            case 5: return huge(random);
            case 2: return -0.0f;
            default: return any(random);
        }
    };
    struct Edge {
        const char* what;
        Vector3 mn, mx;
        mth::Matrix4 m;
    };
    mth::Matrix4 mirror = mth::Matrix4::Identity(), flat = mth::Matrix4::Identity(), big = mth::Matrix4::Identity();
    mirror.m[0][0] = -1;
    mirror.m[3][1] = 5;
    flat.m[2][2] = 0;
    big.m[3][0] = 3.4e38f;  // every corner beyond MTH_BigFloat
    std::vector<Edge> cases = {
        {"a point", {1, 2, 3}, {1, 2, 3}, mth::Matrix4::Identity()},
        {"min above max", {1, 1, 1}, {-1, -1, -1}, mirror},
        {"the empty box", mth::Box::Empty().minimum, mth::Box::Empty().maximum, mth::Matrix4::Identity()},
        {"a mirror", {-1, -2, -3}, {4, 5, 6}, mirror},
        {"a flattening", {-1, -2, -3}, {4, 5, 6}, flat},
        {"beyond the big float", {1e38f, 0, 0}, {2e38f, 1, 1}, big},
    };
    for (int i = 0; i < 20000; ++i) {
        Edge e{"random", {}, {}, mth::Matrix4::Identity()};
        for (int a = 0; a < 3; ++a) {
            e.mn[a] = value(pick(random));
            e.mx[a] = random() % 8 ? e.mn[a] + std::abs(value(pick(random))) : value(pick(random));
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) e.m.m[r][c] = random() % 5 ? value(pickEntry(random)) : 0.0f;
        cases.push_back(e);
    }
    for (const Edge& e : cases) {
        const mth::Box fast = BV_CornersBox(e.mn, e.mx, e.m), plain = EightCorners(e.mn, e.mx, e.m);
        EXPECT_EQ(fast.minimum, plain.minimum) << e.what;
        EXPECT_EQ(fast.maximum, plain.maximum) << e.what;
        EXPECT_EQ(fast.centre, plain.centre) << e.what;
    }
    // The volumes' world boxes go the same way.
    AABox* box = BV_NewAABox(mth::Box::FromMinMax({-1, -2, -3}, {4, 5, 6}));
    mth::Box world;
    box->ToWorldBox(mirror, world);
    EXPECT_EQ(world, EightCorners({-1, -2, -3}, {4, 5, 6}, mirror));
    box->Release();
}

TEST(BoundingVolume, VolumePoolsChunkByEightAndTakeBackOnlyTheirBlocks) {
    struct Case {
        uint32_t type;
        bool (*release)(void*);
    };
    const Case cases[] = {{BV_TypeSphere, &BV_ReleaseSphereBlock},
                          {BV_TypeCone, &BV_ReleaseConeBlock},
                          {BV_TypeInfinite, &BV_ReleaseInfiniteBlock},
                          {BV_TypeAABox, &BV_ReleaseAABoxBlock}};
    for (const Case& c : cases) {
        const uint32_t perChunk = c.type == BV_TypeAABox ? 32 : 8;
        ASSERT_EQ(BV_LiveCount(c.type), 0u) << c.type;
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < perChunk; ++i) blocks.push_back(BV_TakeBlock(c.type));
        EXPECT_EQ(BV_PoolChunkCount(c.type), 1u) << c.type;
        void* next = BV_TakeBlock(c.type);
        EXPECT_EQ(BV_PoolChunkCount(c.type), 2u) << c.type;
        EXPECT_TRUE(c.release(next));
        EXPECT_EQ(BV_PoolChunkCount(c.type), 1u) << c.type;
        EXPECT_FALSE(c.release(next)) << "the chunk is gone";
        int outside = 0;
        EXPECT_FALSE(c.release(&outside));
        EXPECT_FALSE(c.release(nullptr));
        // Freeing 5 then 2 of a full chunk: the lowest comes back first.
        EXPECT_TRUE(c.release(blocks[5]));
        EXPECT_TRUE(c.release(blocks[2]));
        EXPECT_EQ(BV_TakeBlock(c.type), blocks[2]);
        EXPECT_EQ(BV_TakeBlock(c.type), blocks[5]);
        for (void* b : blocks) EXPECT_TRUE(c.release(b));
        EXPECT_EQ(BV_PoolChunkCount(c.type), 0u) << c.type;
    }
    // A sphere block is no cone block.
    void* sphere = BV_TakeBlock(BV_TypeSphere);
    EXPECT_FALSE(BV_ReleaseConeBlock(sphere));
    EXPECT_TRUE(BV_ReleaseSphereBlock(sphere));
}

// With three chunks, emptying the first moves the third into its place.
TEST(BlockPool, EmptiedFirstOfThreeChunksLeavesThirdThenSecond) {
    for (uint32_t size : {uint32_t(sizeof(Sphere)), uint32_t(sizeof(Cone)), uint32_t(sizeof(Infinite))}) {
        BlockPool pool(size, 8);
        std::vector<void*> blocks;
        for (int i = 0; i < 24; ++i) blocks.push_back(pool.Alloc());
        ASSERT_EQ(pool.ChunkCount(), 3u);
        for (int i = 0; i < 8; ++i) pool.Free(blocks[i]);
        ASSERT_EQ(pool.ChunkCount(), 2u);
        uint32_t chunk = 9;
        ASSERT_TRUE(pool.Locate(blocks[16], &chunk, nullptr));
        EXPECT_EQ(chunk, 0u) << size;
        ASSERT_TRUE(pool.Locate(blocks[8], &chunk, nullptr));
        EXPECT_EQ(chunk, 1u) << size;
        // The next block comes from the lowest free slot of the first chunk.
        pool.Free(blocks[19]);
        EXPECT_EQ(pool.Alloc(), blocks[19]);
        for (int i = 8; i < 24; ++i) pool.Free(blocks[i]);
    }
}

// Only blocks that are not on a free list are destroyed, each once, and
// every chunk goes.
TEST(BlockPool, DestroyLiveDestroysExactlyTheLiveBlocks) {
    static std::vector<void*> destroyed;
    destroyed.clear();
    BlockPool pool(16, 4);
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(pool.Alloc());
    for (int i : {0, 2, 3, 9, 5}) pool.Free(blocks[i]);
    const std::vector<void*> live = {blocks[1], blocks[4], blocks[6], blocks[7], blocks[8]};
    EXPECT_EQ(pool.DestroyLive([](void* b) { destroyed.push_back(b); }), live.size());
    std::vector<void*> got = destroyed;
    std::vector<void*> want = live;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(pool.ChunkCount(), 0u);
    EXPECT_EQ(pool.UsedCount(), 0u);
    EXPECT_NE(pool.Alloc(), nullptr) << "the pool stays usable";
}

// Shut-down destroys the live volumes in place and frees every chunk. In a
// child process, as it takes every pooled volume with it.
TEST(BoundingVolumeDeathTest, DestroyPoolsEmptiesEveryPool) {
    EXPECT_EXIT(
        {
            BV_NewSphere({}, 1.0f);
            BV_NewCone();
            BV_NewInfinite();
            const uint32_t n = BV_DestroyPools();
            bool empty = true;
            for (uint32_t t = BV_TypeSphere; t <= BV_TypeInfinite; ++t)
                empty = empty && BV_LiveCount(t) == 0 && BV_PoolChunkCount(t) == 0;
            std::exit(n >= 3 && empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BoundingVolume, ExhaustedPoolGivesNone) {
    BV_SetPoolChunkLimit(1);
    std::vector<Cone*> cones;
    while (Cone* c = BV_NewCone()) {
        cones.push_back(c);
        ASSERT_LT(cones.size(), 100u);
    }
    EXPECT_FALSE(cones.empty());
    BV_SetPoolChunkLimit(0);
    for (Cone* c : cones) BV_Release(c);
}

SparseTreeBox Cube(Vector3 c, float r) { return {c - Vector3{r, r, r}, c + Vector3{r, r, r}}; }

TEST(SparseTree, QueriesFindExactlyTheCrossedBoxesAcrossSplitsAndMoves) {
    SparseTree tree;
    std::vector<int> ids(200);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-100, 100);
    std::vector<SparseTreeBox> boxes;
    for (int& id : ids) {
        boxes.push_back(Cube({pos(rng), pos(rng), pos(rng)}, 2));
        tree.Insert(&id, boxes.back());
    }
    EXPECT_GT(tree.LeafCount(), 1u);
    EXPECT_EQ(tree.ObjectCount(), ids.size());
    auto brute = [&](const SparseTreeBox& q) {
        std::vector<void*> out;
        for (size_t i = 0; i < ids.size(); ++i) {
            const SparseTreeBox& b = boxes[i];
            if (b.minimum.x <= q.maximum.x && b.maximum.x >= q.minimum.x && b.minimum.y <= q.maximum.y &&
                b.maximum.y >= q.minimum.y && b.minimum.z <= q.maximum.z && b.maximum.z >= q.minimum.z)
                out.push_back(&ids[i]);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (int round = 0; round < 3; ++round) {
        for (int q = 0; q < 20; ++q) {
            const SparseTreeBox region = Cube({pos(rng), pos(rng), pos(rng)}, 15);
            std::vector<void*> got;
            tree.QueryBox(region, got);
            EXPECT_EQ(got, brute(region));
        }
        // Move half of them, remove a few, rebuild once.
        for (size_t i = 0; i < ids.size(); i += 2) {
            const SparseTreeBox old = boxes[i];
            boxes[i] = Cube({pos(rng), pos(rng), pos(rng)}, 2);
            tree.Move(&ids[i], boxes[i], old);
        }
        if (round == 1) tree.Rebuild();
    }
    std::vector<void*> hit;
    tree.QuerySegment(boxes[3].minimum - Vector3{1, 1, 1}, boxes[3].maximum + Vector3{1, 1, 1}, hit);
    EXPECT_NE(std::find(hit.begin(), hit.end(), &ids[3]), hit.end());
    for (size_t i = 0; i < ids.size(); ++i) tree.Remove(&ids[i], boxes[i]);
    EXPECT_EQ(tree.ObjectCount(), 0u);
}

TEST(SparseTree, ManyEqualBoxesDoNotSplitForEver) {
    SparseTree tree;
    std::vector<int> ids(100);
    for (int& id : ids) tree.Insert(&id, Cube({0, 0, 0}, 1));
    EXPECT_EQ(tree.ObjectCount(), 100u);
    std::vector<void*> out;
    tree.QuerySegment({-5, 0, 0}, {5, 0, 0}, out);
    EXPECT_EQ(out.size(), 100u);
    out.clear();
    tree.QuerySegment({-5, 3, 0}, {5, 3, 0}, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace

