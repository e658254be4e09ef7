// The visual farm: its payload read from records written field by field
// (the reserved blocks of versions 2 and 3, both byte orders, counts the
// data cannot hold, cut transforms), and its instance records under
// random additions, deletions and moves, the mesh-list slots and the
// matrices in its mesh list checked after each.

#include <gtest/gtest.h>

#include <random>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "modifiers/visual/VisualFarm.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MeshListVisual.h"
#include "testing/BigFileBuilder.h"

namespace {

// Slot s of the list against the transform: row k is column k of the
// scaled rotation, then translation k; the word after it 0xFF7F7F7F.
::testing::AssertionResult SlotHolds(const Z3D_MeshList& list, int32_t slot, const mth::Transform& t) {
    // The sign is tested before the cast: a slot of -1, which a free record holds, would turn into
    // a huge size_t. The second test keeps the index inside the list's vector, which may be longer
    // than the part in use.
    if (slot < 0 || size_t(slot) >= list.instances.size()) return ::testing::AssertionFailure() << "slot " << slot;
    const Z3D_MeshInstance& in = list.instances[size_t(slot)];
    for (int k = 0; k < 3; ++k) {
        for (int axis = 0; axis < 3; ++axis)
            if (in.rows[k][axis] != t.scaled.m[axis][k])
                return ::testing::AssertionFailure() << "slot " << slot << " row " << k << " column " << axis;
        // The translation is stored twice, as the fourth word of the rows and as a vector of its
        // own. Both must follow a move, so a mismatch in either one fails.
        if (in.rows[k][3] != t.position[k] || in.position[k] != t.position[k])
            return ::testing::AssertionFailure() << "slot " << slot << " translation " << k;
    }
    if (uint32_t(in.index) != 0xFF7F7F7Fu) return ::testing::AssertionFailure() << "slot " << slot << " word";
    return ::testing::AssertionSuccess();
}

// Every live instance's matrix in its slot of the visual's list, which
// uses as many slots as there are live instances.
::testing::AssertionResult ListHoldsTheInstances(const VIF_Farm& m, uint32_t visual) {
    // The slot numbers are checked first, because the loop below relies on them to find the
    // matrices.
    if (!m.SlotsConsistent(visual)) return ::testing::AssertionFailure() << "slots";
    const VIF_Visual& v = m.visuals[visual];
    // A visual without a list passes only while it has no live instance; one live record without a
    // list is a failure.
    if (!v.meshList) return v.used == 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no list";
    // Two sizes are kept apart here: instanceCount is the number of slots in use, while the vector
    // is as long as the capacity. With 3 live instances after the first growth they are 3 and 100.
    if (v.meshList->instanceCount != v.used || v.meshList->instances.size() != v.capacity)
        return ::testing::AssertionFailure() << "count " << v.meshList->instanceCount << " of "
                                             << v.meshList->instances.size();
    // Records and transforms are parallel arrays, so index i must be valid in both before the loop
    // reads matrices[i].
    if (v.matrices.size() != v.instances.size()) return ::testing::AssertionFailure() << "a transform per record";
    for (size_t i = 0; i < v.instances.size(); ++i) {
        // A free record may still have a transform, but it has no slot to compare it with.
        if (v.instances[i].state & VIF_Instance::Free) continue;
        if (::testing::AssertionResult r = SlotHolds(*v.meshList, v.instances[i].slot, v.matrices[i]); !r) return r;
    }
    return ::testing::AssertionSuccess();
}

// Identity comes first and the position after it, since the identity call sets up the whole
// transform and would overwrite a position given earlier.
mth::Transform At(float x, float y = 0, float z = 0) {
    mth::Transform t{};
    mth::MTH_TransformSetIdentity(t);
    t.position = {x, y, z};
    return t;
}

// One visual record of the version: flags, no geometry, no material list,
// z-list order, setting byte, two scales, the reserved blocks, the second
// flags word and a reserved word.
void Record(qeltest::ResourceBuilder& b, uint32_t version, uint32_t flags) {
    // These fields take 4 + 4 + 4 + 1 + 1 + 4 + 4 = 22 bytes and the two closing words 8 more,
    // which gives the 30 bytes of a version 4 record.
    b.U32(flags).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu).U8(5).U8(9).F32(2.0f).F32(0.5f);
    // The two conditions add up: version 3 gets 20 extra bytes for a record of 50, version 2 gets
    // 8 + 20 = 28 for a record of 58. Swapping or merging them would shift the fields that follow.
    if (version < 3) b.U32(0).U32(0);
    if (version < 4) for (int i = 0; i < 5; ++i) b.U32(0);
    b.U32(0x77).U32(0);
}

// A transform whose translation is (x, 0, 0).
void Transform(qeltest::ResourceBuilder& b, float x) {
    // Two 4x4 matrices, both identity: i % 5 is 0 at elements 0, 5, 10 and 15, the diagonal. With
    // the four words after them a transform takes 2 x 64 + 16 = 144 bytes.
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 16; ++i) b.F32(i % 5 == 0 ? 1.0f : 0.0f);
    b.F32(x).F32(0).F32(0).U32(0);
}

// Builds a whole payload: two header words, the records of the visuals together, then per visual
// an extra word, an instance count and its transforms. storedInstances is the count written into
// the data and written the number of transforms that really follow, so a test can make the two
// disagree.
qeltest::Bytes Farm(uint32_t version, bool big, uint32_t visuals, uint32_t storedInstances, uint32_t written) {
    qeltest::ResourceBuilder b(big);
    b.U32(0).U32(visuals);
    // The flags word has every bit set, so the value read back shows exactly which bits the reader
    // drops.
    for (uint32_t i = 0; i < visuals; ++i) Record(b, version, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < visuals; ++i) {
        b.U32(0x1234 + i).U32(storedInstances);
        // Translations start at 1, not 0, so that a transform left at its zero default cannot pass
        // for one that was read.
        for (uint32_t k = 0; k < written; ++k) Transform(b, float(k + 1));
    }
    return b.Payload();
}

// The answer is the reader's own verdict on the payload. The stream and the reader are locals, so
// the farm is examined after both are gone.
bool Read(VIF_Farm& m, const qeltest::Bytes& bytes, uint32_t version, bool big) {
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader r(&stream, big);
    return VIF_ReadBody(m, r, version, 0x06001A10);
}

TEST(VisualFarm, PayloadsByVersionWithTheirInstances) {
    // stored and written differ only where the data promises more than it holds; cut is the number
    // of bytes taken off the end. The version and byte order drive both the writing and the
    // reading.
    struct Case {
        const char* what;
        uint32_t version;
        bool big;
        uint32_t visuals, stored, written;
        int64_t cut;
        bool loads;
    } cases[] = {
        {"version 4: records of 30 bytes", 4, false, 2, 3, 3, 0, true},
        {"version 3: 20 reserved bytes", 3, true, 2, 3, 3, 0, true},
        {"version 2: 28 reserved bytes", 2, false, 1, 2, 2, 0, true},
        {"big-endian, version 5", 5, true, 1, 1, 1, 0, true},
        {"no visual", 4, false, 0, 0, 0, 0, true},
        {"a visual without instances", 4, false, 1, 0, 0, 0, true},
        {"more instances than the data holds", 4, false, 1, 1000, 2, 0, false},
        {"a transform cut short", 4, false, 1, 2, 2, 8, false},
        {"more visuals than the data holds", 4, false, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qeltest::Bytes bytes = Farm(c.version, c.big, c.visuals, c.stored, c.written);
        // Cutting 8 bytes leaves the last transform with 136 of its 144, so the instance count is
        // true but the final record is incomplete.
        if (c.cut) bytes.resize(bytes.size() - size_t(c.cut));
        // Byte 4 is the low byte of the visual count because this case is little-endian; in a
        // big-endian payload the same byte would be the high one and give a far larger number.
        if (!c.loads && c.visuals == 0) bytes[4] = 0x40;  // 64 visuals in a payload of 8 bytes
        VIF_Farm m;
        EXPECT_EQ(Read(m, bytes, c.version, c.big), c.loads);
        // For a refused payload only the answer is checked; what the farm holds afterwards is not
        // relied on.
        if (!c.loads) continue;
        // An assertion that stops the test, since the loop below indexes by the expected count.
        ASSERT_EQ(m.visuals.size(), c.visuals);
        for (uint32_t i = 0; i < c.visuals; ++i) {
            const VIF_Visual& v = m.visuals[i];
            ASSERT_NE(v.templ, nullptr);
            EXPECT_EQ(v.templ->renderFlags, 0xCFCFFFFFu) << "bits 0x30300000 dropped";
            EXPECT_EQ(v.templ->drawingLayer, 5u);
            EXPECT_EQ(v.templ->firstByte, 9u);
            EXPECT_EQ(v.templ->param74, 2.0f);
            EXPECT_EQ(v.templ->sizeFactor, 0.5f);
            EXPECT_EQ(v.extra, 0x1234u + i);
            ASSERT_EQ(v.instances.size(), c.stored);
            for (uint32_t k = 0; k < c.stored; ++k) {
                // State 0 means neither free nor made at run time, which is what lets loaded
                // instances survive a reset.
                EXPECT_EQ(v.instances[k].state, 0u) << "live, loaded";
                EXPECT_EQ(v.matrices[k].position.x, float(k + 1));
                EXPECT_EQ(v.matrices[k].rotation.m[1][1], 1.0f);
            }
        }
    }
}

TEST(VisualFarm, RecordsAreReusedAndSlotsStayConsistent) {
    // Record handling must come out the same in both modes; what concerns slots, capacity and the
    // list is checked only in mesh-list mode.
    for (bool meshList : {false, true}) {
        SCOPED_TRACE(meshList ? "mesh-list mode" : "copy mode");
        VIF_Farm m;
        if (meshList) m.flags |= VIF_Farm::FlagMeshList;
        m.visuals.resize(2);
        mth::Transform t{};
        mth::MTH_TransformSetIdentity(t);
        EXPECT_EQ(m.AddInstance(2, -1, t, true), -1) << "no such visual";
        EXPECT_EQ(m.AddInstance(0, -1, t, true), 0);
        // There is one record at this point, so position 5 names no free record and nothing may be
        // added; the next addition must therefore still answer 1.
        EXPECT_EQ(m.AddInstance(0, 5, t, true), -1) << "an explicit position must be a free record";
        EXPECT_EQ(m.AddInstance(0, -1, t, true), 1);
        // The last argument marks a run-time instance. This one passes false and counts as loaded.
        EXPECT_EQ(m.AddInstance(0, -1, t, false), 2);
        if (meshList) {
            EXPECT_EQ(m.visuals[0].capacity, VIF_Farm::GrowStep) << "the first addition makes 100 slots";
        }
        m.DeleteInstance(0, 0);
        EXPECT_EQ(m.AddInstance(0, -1, t, true), 0) << "the freed record is reused";
        m.DeleteInstance(0, 1);
        // A second deletion must not lower the count again: three records with record 1 free leave
        // 2 slots in use, as checked below.
        m.DeleteInstance(0, 1);  // already free: ignored
        if (meshList) {
            EXPECT_TRUE(m.SlotsConsistent(0));
            EXPECT_EQ(m.visuals[0].used, 2u);
        }
        // Random runs: the invariants after every step.
        std::mt19937 random(7);
        // The generator has a fixed seed, so a failing step number names the same sequence on the
        // next run.
        for (int step = 0; step < 2000; ++step) {
            const uint32_t visual = random() % 2;
            const size_t n = m.visuals[visual].instances.size();
            const uint32_t op = random() % 6;
            // Of the six values three add, two delete and one moves, so the farm tends to grow. An
            // empty visual is sent to the addition whatever was drawn, because the other branches
            // take a remainder by n and would divide by zero.
            if (n == 0 || op < 3) {
                t.position.x = float(step);
                m.AddInstance(visual, -1, t, random() % 2 != 0);
            } else if (op < 5) {
                // The drawn record may already be free, so repeated deletions are part of the run.
                m.DeleteInstance(visual, uint32_t(random() % n));
            } else {
                // A move is made in two steps: the transform is written in the farm's own array,
                // then InstanceMoved carries it to the list. The element off the diagonal makes
                // the matrix unsymmetric, so rows and columns mixed up would show in SlotHolds.
                const auto i = uint32_t(random() % n);
                m.visuals[visual].matrices[i].position.y = float(step);
                m.visuals[visual].matrices[i].scaled.m[0][1] = float(step % 7);
                m.InstanceMoved(visual, i);
            }
            if (meshList) {
                ASSERT_TRUE(ListHoldsTheInstances(m, visual)) << "step " << step;
            }
        }
        // Additions take the lowest free record, then the next, then a new one.
        const auto last = uint32_t(m.visuals[1].instances.size() - 1);
        // Records 3 and last are deleted below as two different ones, which needs last to be above
        // 3.
        ASSERT_GT(last, 3u);
        // Fills the holes. When the loop reaches a free record i those below it are live, so the
        // addition takes i itself and the vector does not grow.
        for (uint32_t i = 0; i <= last; ++i)
            if (m.visuals[1].instances[i].state & VIF_Instance::Free) m.AddInstance(1, -1, t, true);
        // The higher record is freed first. Handing records back in the order they were freed
        // would answer last before 3, so the answers below show the lowest index wins.
        m.DeleteInstance(1, last);
        m.DeleteInstance(1, 3);
        EXPECT_EQ(m.AddInstance(1, -1, t, true), 3);
        EXPECT_EQ(m.AddInstance(1, -1, t, true), int32_t(last));
        EXPECT_EQ(m.AddInstance(1, -1, t, true), int32_t(last + 1));
        if (meshList) {
            EXPECT_TRUE(ListHoldsTheInstances(m, 1));
        }
        const size_t records = m.visuals[1].instances.size();
        // With -1 in place of an index the call reaches visual 1 as well, whose records are then
        // free but still there.
        m.ClearVisual(-1);
        EXPECT_EQ(m.visuals[1].instances.size(), records) << "cleared records stay allocated";
        if (meshList) {
            EXPECT_EQ(m.visuals[1].used, 0u);
        }
        for (const VIF_Instance& in : m.visuals[1].instances) EXPECT_TRUE(in.state & VIF_Instance::Free);
        // A reset drops the run-time instances and keeps the loaded ones.
        m.ClearVisual(0);
        // Clearing leaves the old records allocated, which would spoil the sizes checked after the
        // reset. Emptying them makes the four additions below records 0 to 3, alternately loaded
        // and run-time.
        m.visuals[0].ResizeRecords(0);
        m.visuals[0].used = 0;
        m.AddInstance(0, -1, t, false);
        m.AddInstance(0, -1, t, true);
        m.AddInstance(0, -1, t, false);
        m.AddInstance(0, -1, t, true);
        m.ResetInstances();
        const std::vector<VIF_Instance>& left = m.visuals[0].instances;
        // The reset frees records 1 and 3. In copy mode record 3 is cut off the end, but record 1
        // stays as a hole because live record 2 lies behind it and must keep its index.
        ASSERT_EQ(left.size(), meshList ? 4u : 3u) << "copy mode trims to the last live record";
        EXPECT_FALSE(left[0].state & VIF_Instance::Free);
        EXPECT_TRUE(left[1].state & VIF_Instance::Free);
        EXPECT_FALSE(left[2].state & VIF_Instance::Free);
        if (meshList) {
            EXPECT_TRUE(ListHoldsTheInstances(m, 0));
            EXPECT_EQ(m.visuals[0].used, 2u);
        }
        // A copy holds the records' states and transforms, its slots made anew.
        m.visuals[0].templ = std::make_unique<Z3D_GeometricObject>();
        // These visuals came from resize and not from a payload, so their objects are set by hand
        // before the farm is cloned.
        m.visuals[1].templ = std::make_unique<Z3D_GeometricObject>();
        m.visuals[0].extra = 0x55;
        // The clone comes back as a pointer to a base class and belongs to the caller, which
        // deletes it at the end of the pass.
        auto* copy = static_cast<VIF_Farm*>(m.Clone(nullptr, 0, nullptr));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->visuals.size(), 2u);
        EXPECT_EQ(copy->visuals[0].extra, 0x55u);
        ASSERT_EQ(copy->visuals[0].instances.size(), left.size());
        EXPECT_TRUE(copy->visuals[0].instances[1].state & VIF_Instance::Free);
        if (meshList) {
            // Besides matching slots the copy needs its own list: with a shared one, a deletion in
            // either farm would disturb the other's matrices.
            EXPECT_TRUE(ListHoldsTheInstances(*copy, 0));
            EXPECT_NE(copy->visuals[0].meshList, m.visuals[0].meshList) << "a list of its own";
        }
        delete copy;
    }
}

TEST(VisualFarm, TheMeshListFollowsAppendsSwapDeletesMovesAndRebuilds) {
    VIF_Farm m;
    m.flags |= VIF_Farm::FlagMeshList;
    m.visuals.resize(1);
    m.visuals[0].templ = std::make_unique<Z3D_GeometricObject>();
    // This reference stays good through the test because the vector of visuals is not resized
    // again.
    const VIF_Visual& v = m.visuals[0];
    ASSERT_EQ(m.AddInstance(0, -1, At(1), true), 0);
    ASSERT_NE(v.meshList, nullptr) << "the first addition makes the list";
    ASSERT_NE(v.batch, nullptr);
    EXPECT_EQ(v.batch->resource, v.meshList) << "the batch object draws the list";
    ASSERT_NE(v.batch->boundingVolume, nullptr);
    EXPECT_EQ(v.batch->boundingVolume->Type(), Infinite::kType) << "never culled";
    EXPECT_EQ(v.meshList->instances.size(), VIF_Farm::GrowStep);
    // Kept to show later that growth and rebuilding change the contents of this list and do not
    // replace the object the batch draws.
    const Z3D_MeshList* list = v.meshList;
    m.AddInstance(0, -1, At(2), true);
    m.AddInstance(0, -1, At(3), true);
    m.AddInstance(0, -1, At(4), true);
    ASSERT_TRUE(ListHoldsTheInstances(m, 0));
    EXPECT_EQ(list->instanceCount, 4u);

    // The middle one goes: the last slot's instance takes its slot.
    m.DeleteInstance(0, 1);
    // Before the deletion records 0 to 3 hold slots 0 to 3. Taking out slot 1 leaves a gap, which
    // the owner of the last slot, record 3, fills; the used slots stay contiguous without moving
    // the others.
    EXPECT_EQ(v.instances[3].slot, 1);
    EXPECT_EQ(v.instances[1].slot, -1);
    // slotOwner is the reverse table and is indexed by slot, though it lives in the records:
    // instances[1].slotOwner tells who holds slot 1, not anything about free record 1. Both
    // directions must change together.
    EXPECT_EQ(v.instances[1].slotOwner, 3);
    EXPECT_EQ(v.instances[3].slotOwner, -1) << "beyond the used slots";
    EXPECT_EQ(list->instanceCount, 3u);
    // The matrix has to move along with the slot number, or slot 1 would still show the deleted
    // At(2).
    EXPECT_TRUE(SlotHolds(*list, 1, At(4)));
    ASSERT_TRUE(ListHoldsTheInstances(m, 0));
    m.DeleteInstance(0, 1);  // free already: nothing moves
    EXPECT_EQ(list->instanceCount, 3u);
    EXPECT_TRUE(SlotHolds(*list, 1, At(4)));

    // A move reaches the slot the instance holds now, with its scale.
    mth::Transform scaled = At(7, 8, 9);
    scaled.scaled.m[0][0] = 2.0f;
    scaled.scaled.m[0][1] = 0.5f;
    // Written straight into the farm's array; the list keeps the old matrix until InstanceMoved is
    // called.
    m.visuals[0].matrices[3] = scaled;
    m.InstanceMoved(0, 3);
    EXPECT_EQ(list->instances[1].rows[0][0], 2.0f);
    // The list is transposed against the transform: scaled.m[0][1] arrives at rows[1][0].
    EXPECT_EQ(list->instances[1].rows[1][0], 0.5f) << "row 1 is the column of the y components";
    EXPECT_TRUE(SlotHolds(*list, 1, scaled));
    // Record 1 is free with slot -1, yet its slotOwner still names record 3. Neither value may
    // lead to a write here.
    m.InstanceMoved(0, 1);  // free: no slot to write
    EXPECT_TRUE(SlotHolds(*list, 1, scaled));

    // Past the capacity the list grows a step beyond the records.
    for (int i = 0; i < 100; ++i) m.AddInstance(0, -1, At(float(10 + i)), true);
    // Four records with one free: the first of the 100 additions takes record 1 and the other 99
    // append, giving 4 + 99 = 103, all live.
    EXPECT_EQ(v.instances.size(), 103u);
    EXPECT_EQ(v.meshList, list) << "grown, not made anew";
    // The addition that needs a slot beyond the first 100 makes record number 101, and 101 + 100
    // gives 201 slots, enough for the remaining additions.
    EXPECT_EQ(list->instances.size(), 201u);
    ASSERT_TRUE(ListHoldsTheInstances(m, 0));

    // A rebuild gives the slots in record order; run-time ones drop on reset.
    m.visuals[0].instances[0].state = 0;
    // Clearing the state turns records 0 and 2 into loaded ones, so they are the two that remain
    // after the reset.
    m.visuals[0].instances[2].state = 0;
    m.ResetInstances();
    EXPECT_EQ(v.used, 2u);
    EXPECT_EQ(v.instances[0].slot, 0);
    EXPECT_EQ(v.instances[2].slot, 1);
    // Slot 1 held record 3 with its scaled matrix until now. After the rebuild it belongs to
    // record 2, added as At(3), so the matrices must be written again along with the slot numbers.
    EXPECT_TRUE(SlotHolds(*list, 1, At(3)));
    ASSERT_TRUE(ListHoldsTheInstances(m, 0));
    m.ClearVisual(0);
    EXPECT_EQ(list->instanceCount, 0u);
    EXPECT_EQ(v.instances.size(), 103u);

    // Copy mode drops the list and its object.
    m.flags &= ~VIF_Farm::FlagMeshList;
    // From here on the pointer kept in list is not read, since the visual has let go of its list.
    m.Rebuild();
    EXPECT_EQ(v.meshList, nullptr);
    EXPECT_EQ(v.batch, nullptr);
}

}  // namespace

#include "modifiers/tests/library_test_support.h"

namespace {

// A function's id has its index in the high 16 bits and the library's type key in the low ones, so
// Id(2) is 0x00020000 with the key added.
constexpr uint32_t Id(uint32_t index) { return (index << 16) | VIF_TypeKey; }

class VisualFarmLibrary : public modtest::ScriptLibraryTest {};

TEST_F(VisualFarmLibrary, InstancesThroughTheScriptFunctionsWithBadIndexesAnsweringDefaults) {
    // The library must be registered before the first Call, which finds its function by id.
    VIF_RegisterLibrary();
    VIF_Farm f;
    f.flags |= VIF_Farm::FlagMeshList;
    f.visuals.resize(2);
    for (VIF_Visual& v : f.visuals) v.templ = std::make_unique<Z3D_GeometricObject>();
    // Arguments go in with exact types, hence the casts: Call passes what it is given on to the
    // script function's evaluation.
    EXPECT_EQ(Call<int32_t>(&f, Id(2), int32_t(0)), 0) << "VIF_Add";
    EXPECT_EQ(Call<int32_t>(&f, Id(3), int32_t(0), mth::Vector3{1, 2, 3}), 1) << "VIF_AddPos";
    EXPECT_EQ(Call<int32_t>(&f, Id(2), int32_t(7)), -1) << "no such visual";
    const mth::Vector3 p = Call<mth::Vector3>(&f, Id(14), int32_t(0), int32_t(1));
    EXPECT_EQ(p.z, 3.0f);
    // Sets record 0, while the position read above was record 1's; the two must not be confused.
    Call<std::nullptr_t>(&f, Id(5), int32_t(0), int32_t(0), mth::Vector3{4, 5, 6});
    EXPECT_EQ(f.visuals[0].matrices[0].position.x, 4.0f) << "VIF_PosSet";
    // Sight along x, banking along z: the X axis is then -y.
    EXPECT_EQ(Call<int32_t>(&f, Id(1), int32_t(1), mth::Vector3{0, 0, 0}, mth::Vector3{1, 0, 0}, mth::Vector3{0, 0, 1}), 0);
    EXPECT_NEAR(Call<mth::Vector3>(&f, Id(12), int32_t(1), int32_t(0)).x, 1.0f, 1e-6f) << "VIF_SightGet";
    const mth::Vector3 missing = Call<mth::Vector3>(&f, Id(13), int32_t(1), int32_t(9));
    // A missing instance answers the direction (0, 0, 1) here, not a zero vector.
    EXPECT_EQ(missing.z, 1.0f) << "a missing instance's banking";
    Call<std::nullptr_t>(&f, Id(10), int32_t(0), int32_t(0), mth::Vector3{2, 2, 2});
    const mth::Matrix4 s = Call<mth::Matrix4>(&f, Id(15), int32_t(0), int32_t(0));
    EXPECT_NEAR(s.m[1][1], 2.0f, 1e-5f) << "VIF_ScaleGet";
    // Visual -1 is refused before any record is looked up, and the answer is still a usable
    // matrix.
    EXPECT_EQ(Call<mth::Matrix4>(&f, Id(15), int32_t(-1), int32_t(0)).m[2][2], 1.0f) << "identity when missing";
    EXPECT_EQ(Call<int32_t>(&f, Id(18), int32_t(0)), 2) << "VIF_Visual_InstanceNumberGet";
    EXPECT_EQ(Call<int32_t>(&f, Id(18), int32_t(5)), 0);
    EXPECT_EQ(Call<float>(&f, Id(26), int32_t(0), int32_t(0)), 0.0f) << "no rendering time in mesh-list mode";
    Call<std::nullptr_t>(&f, Id(4), int32_t(0), int32_t(0));
    EXPECT_TRUE(f.SlotsConsistent(0)) << "VIF_Del";
    EXPECT_EQ(Call<int32_t>(&f, Id(16)), 2) << "VIF_NumberVisualsGet";
    EXPECT_EQ(Call<int32_t>(&f, Id(24), int32_t(3)), 0) << "VIF_Visual_Del of no entry";
    EXPECT_EQ(Call<int32_t>(&f, Id(24), int32_t(0)), 1);
    EXPECT_EQ(f.visuals.size(), 1u);
    // Visual 0 had two records and visual 1 had one, so the size 1 shows which of them is left.
    // Indexes held by a script for the last entry are no longer valid after such a deletion.
    EXPECT_EQ(f.visuals[0].instances.size(), 1u) << "the last entry moved into its place";
    EXPECT_EQ(Call<int32_t>(&f, Id(22), static_cast<void*>(nullptr)), -1) << "not a visual component";
    EXPECT_EQ(Call<int32_t>(&f, Id(17), int32_t(0)), -1) << "no geometry: no key";
}

}  // namespace
