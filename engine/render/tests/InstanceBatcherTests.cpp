// The instancing batcher on lists of geometric objects: which objects are
// merged, into how many instanced objects, with which instances and bounds,
// against a plain std::sort grouping of the same lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "DeviceKit.h"
#include "core/bv/BoundingVolume.h"
#include "render/device/Renderer.h"
#include "render/device/Packets.h"
#include "render/device/VertexFormat.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/scene/InstanceBatcher.h"
#include "render/visuals/VisualResource.h"

namespace {

// A geometry whose partner test accepts objects of equal tag (param86).
class TagGeometry final : public Z3D_VisualResource {
public:
    // Other kinds, or plain set to false, make a geometry the batcher has to pass over.
    explicit TagGeometry(uint8_t k = Z3D_InstanceBatcher::InstancedGeometry, bool p = true) : plain(p) { kind = k; }
    const Z3D_VisualClass* GetClass() const override { return nullptr; }
    void UpdateVertexFormat() override {}
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 0; }
    // Counts each question asked, which lets a test show that the batcher skipped the pairs. It
    // refuses every pair when mayShare is off, so it cannot contradict MayShareBatches.
    bool CanShareBatch(const Z3D_Visual* a, const Z3D_Visual* b) const override {
        ++pairsTried;
        return mayShare && static_cast<const Z3D_GeometricObject*>(a)->param86 ==
                               static_cast<const Z3D_GeometricObject*>(b)->param86;
    }
    bool MayShareBatches() const override { return mayShare; }
    bool IsPlainDrawable() const override { return plain; }
    bool plain;
    bool mayShare = true;
    mutable uint32_t pairsTried = 0;
};

// Owns the geometries and objects, while list holds plain pointers to them. Objects the batcher
// merges leave the list but live on here, and the instanced objects it puts in their place are not
// owned by the World.
struct World {
    std::vector<std::unique_ptr<TagGeometry>> geometries;
    std::vector<std::unique_ptr<Z3D_GeometricObject>> objects;
    DynArray<Z3D_GeometricObject*> list;

    TagGeometry* Geometry(uint8_t kind = Z3D_InstanceBatcher::InstancedGeometry, bool plain = true) {
        geometries.push_back(std::make_unique<TagGeometry>(kind, plain));
        return geometries.back().get();
    }
    // Object i sits at x = i, with a unit box around it.
    Z3D_GeometricObject* Add(TagGeometry* g, uint32_t tag = 0, uint32_t flags = 0) {
        auto o = std::make_unique<Z3D_GeometricObject>();
        o->SetGeometry(g);
        o->param86 = tag;
        o->flags = flags;
        o->worldMatrix = mth::Matrix4::Identity();
        // The x position doubles as the object's id. It ends up in the instance record, so the
        // members of a batch can be told from its stream alone.
        o->worldMatrix.m[3][0] = float(objects.size());
        AABox* box = BV_NewAABox(mth::Box::FromMinMax({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
        o->SetBoundingVolume(box);
        // The object holds the volume by now; this drops the reference from the creation.
        box->Release();
        Z3D_MeshPacket* p = Z3D_MeshPacket::Create(1, 1, 1, 1, 1, 1, false);
        // The layer mask 0x5 and the render flags below are marks that a batch's packet has to
        // take over from its members.
        p->AddDrawEntry(1, 0x5, 1.0f);
        p->renderFlags = 0x1234;
        o->SetPacket(p, 0);
        EXPECT_TRUE(list.Push(o.get()));
        objects.push_back(std::move(o));
        return objects.back().get();
    }
    uint32_t Id(const Z3D_GeometricObject* o) const { return uint32_t(o->worldMatrix.m[3][0]); }
    // An object in the list that is not one of ours must be an instanced one made by the batcher.
    bool Own(const Z3D_GeometricObject* o) const {
        for (const auto& p : objects)
            if (p.get() == o) return true;
        return false;
    }
};

// The batches (member ids, ascending) and the plain objects left.
struct Outcome {
    // Neither the order of the batches nor that of their instances counts, but a batch that turned
    // up twice would.
    std::multiset<std::vector<uint32_t>> batches;
    std::set<uint32_t> left;
    bool operator==(const Outcome&) const = default;
};

// Instances are read back from their stream.
Outcome Read(const World& w) {
    Outcome out;
    for (Z3D_GeometricObject* o : w.list) {
        if (w.Own(o)) {
            out.left.insert(w.Id(o));
            continue;
        }
        Z3D_MeshPacket* p = o->GetPacket(0);
        std::vector<uint32_t> ids;
        // Null when there is no packet or the stream cannot be locked; the loop then adds no ids
        // and the expectation below reports it.
        const Z3D_InstanceRecord* records = p ? p->LockInstances(p->instanceCount) : nullptr;
        EXPECT_NE(records, nullptr);
        for (uint32_t i = 0; records && i < p->instanceCount; ++i) {
            ids.push_back(uint32_t(records[i].position[0]));
            // The matrix keeps its translation in row 3, the record in the last column of three
            // rows, so x is found at [0][3].
            EXPECT_EQ(records[i].transform[0][3], records[i].position[0]) << "the transposed 3 x 4 rows";
        }
        if (records) p->UnlockInstances();
        std::sort(ids.begin(), ids.end());
        out.batches.insert(ids);
    }
    return out;
}

class InstanceBatcherTest : public devicekit::RendererDeviceTest {
protected:
    // A batcher drawing its instance streams from the renderer's frame memory.
    Z3D_InstanceBatcher& Batcher(uint32_t limit = Z3D_InstanceBatcher::DefaultLimit) {
        // Each call replaces the batcher from the call before, so a reference to the earlier one
        // must not be used after it.
        batcher_ = std::make_unique<Z3D_InstanceBatcher>();
        if (limit != Z3D_InstanceBatcher::DefaultLimit) {
            // The pool a new batcher comes with is built for the default limit, so for any other
            // it is released and made again with 200 objects.
            batcher_->ReleaseAll();
            batcher_->Preallocate(200, limit);
        }
        // The instance streams are taken from here; without it the batcher leaves every list
        // alone.
        batcher_->frameMemory = r->dynamicGeometry;
        EXPECT_NE(batcher_->frameMemory, nullptr);
        return *batcher_;
    }
    std::unique_ptr<Z3D_InstanceBatcher> batcher_;
};

TEST_F(InstanceBatcherTest, ThreeObjectsOfOneGeometryBecomeOneInstancedObjectWithTheirTransformsAndBounds) {
    World w;
    TagGeometry* g = w.Geometry();
    for (int i = 0; i < 3; ++i) w.Add(g);
    Z3D_InstanceBatcher& b = Batcher();
    EXPECT_EQ(b.FreeCount(), 200u);
    b.Batch(w.list, 2);
    ASSERT_EQ(w.list.Count(), 1u);
    Z3D_GeometricObject* inst = w.list.Data()[0];
    EXPECT_FALSE(w.Own(inst));
    EXPECT_EQ(Read(w), (Outcome{{{0, 1, 2}}, {}}));
    // The instanced object draws the geometry its members share.
    EXPECT_EQ(inst->resource, g);
    Z3D_MeshPacket* p = inst->GetPacket(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->drawCount, 1u);
    // The draw entry and render flags are the ones World::Add gave the members' packets.
    EXPECT_EQ(p->Draws()[0].layerMask, 0x5u);
    EXPECT_EQ(p->renderFlags, 0x1234u);
    EXPECT_EQ(p->generation, Z3D_MeshPacketStamp);
    mth::Box box;
    inst->boundingVolume->GetBox(box);
    // The bounds enclose the unit boxes at x = 0, 1 and 2, so they run from -0.5 to 2.5.
    EXPECT_FLOAT_EQ(box.minimum.x, -0.5f);
    EXPECT_FLOAT_EQ(box.maximum.x, 2.5f);
    // The mark serves the merging alone and must be gone from the members when Batch returns.
    for (const auto& o : w.objects) EXPECT_FALSE(o->instancedMark);
    // With a partner of the same geometry added, a second batch of the
    // frame leaves the instanced object as it is.
    w.Add(g);
    w.Add(g);
    b.Batch(w.list, 2);
    EXPECT_EQ(Read(w), (Outcome{{{0, 1, 2}, {3, 4}}, {}}));
    // One for each batch of the frame, the first still in use; together with the 198 free ones
    // they make up the 200 of the pool.
    EXPECT_EQ(b.InUseCount(), 2u);
    EXPECT_EQ(b.FreeCount(), 198u);
    // The list still points at the recycled objects, so it is not read after this.
    b.RecycleAll();
    EXPECT_EQ(b.InUseCount(), 0u);
    EXPECT_EQ(b.FreeCount(), 200u);
    EXPECT_EQ(b.recycleCount, 1u);
}

// The batch draws its members' vertex format with the instance stream
// declared after their own streams, and the instancing defines with theirs.
TEST_F(InstanceBatcherTest, ABatchDeclaresTheInstanceStreamAndAddsTheInstancingDefines) {
    Z3D_VertexFormatCache* formats = r->VertexFormats();
    ASSERT_NE(formats, nullptr);
    const uint32_t plain = Z3D_VF_Position | Z3D_VF_TexCoord0 | Z3D_VF_Normal;
    // Builder 0 of the plain format stands for the members' own declaration, for material and
    // depth alike.
    Z3D_VertexDeclBuilder* own = &formats->Find(plain)->builders[0];
    World w;
    TagGeometry* g = w.Geometry();
    for (int i = 0; i < 2; ++i) {
        Z3D_MeshPacket* p = w.Add(g)->GetPacket(0);
        p->materialDeclaration = p->depthDeclaration = own;
        p->orDefines[0] = 0x1;
    }
    Z3D_InstanceBatcher& b = Batcher();
    b.formats = formats;
    b.instancingDefines[0] = 0x20000000u;
    b.Batch(w.list, 2);
    ASSERT_EQ(w.list.Count(), 1u);
    const Z3D_MeshPacket* p = w.list.Data()[0]->GetPacket(0);
    ASSERT_NE(p, nullptr);
    // Looked up in the cache the batcher was given, so the two can be compared by address: the
    // same format with the instance bit added.
    const Z3D_VertexDeclBuilder* instanced = &formats->Find(plain | Z3D_VF_InstanceA)->builders[0];
    EXPECT_EQ(p->materialDeclaration, instanced);
    EXPECT_EQ(p->depthDeclaration, instanced);
    EXPECT_EQ(instanced->streamStrides[1], sizeof(Z3D_InstanceRecord));
    // The members' 0x1 combined with the batcher's 0x20000000: neither replaces the other.
    EXPECT_EQ(p->orDefines[0], 0x20000001u);
    // Without formats the members' own declaration stays.
    World v;
    TagGeometry* h = v.Geometry();
    for (int i = 0; i < 2; ++i) v.Add(h)->GetPacket(0)->materialDeclaration = own;
    // A new batcher, because the one above had formats set.
    Z3D_InstanceBatcher& c = Batcher();
    c.Batch(v.list, 2);
    ASSERT_EQ(v.list.Count(), 1u);
    EXPECT_EQ(v.list.Data()[0]->GetPacket(0)->materialDeclaration, own);
}

TEST_F(InstanceBatcherTest, ListsThatStayAsTheyAre) {
    // Each row departs in one point from a setup that would merge the four objects, so a failure
    // names the condition that was missed.
    struct Row {
        const char* what;
        bool available;
        uint32_t mode;
        uint8_t kind;
        bool plain;
        bool emptyPool;
        bool memory;
    } rows[] = {
        {"no instancing", false, 0, 1, true, false, true}, {"mode 1", true, 1, 1, true, false, true},
        {"geometry kind 0", true, 0, 0, true, false, true}, {"not plain-drawable", true, 0, 1, false, false, true},
        {"empty free list", true, 0, 1, true, true, true},  {"no frame memory", true, 0, 1, true, false, false},
    };
    for (const Row& r : rows) {
        World w;
        TagGeometry* g = w.Geometry(r.kind, r.plain);
        for (int i = 0; i < 4; ++i) w.Add(g);
        Z3D_InstanceBatcher& b = Batcher();
        if (!r.memory) b.frameMemory = nullptr;
        b.instancingAvailable = r.available;
        b.rendererMode = r.mode;
        // Releasing the pool without preallocating it again leaves the free list empty.
        if (r.emptyPool) b.ReleaseAll();
        b.Batch(w.list, 2);
        // The list must come through whole: no batch, and not one object lost.
        EXPECT_EQ(Read(w), (Outcome{{}, {0, 1, 2, 3}})) << r.what;
    }
}

TEST_F(InstanceBatcherTest, FlaggedLinkedAndOddObjectsAreNeverInstanced) {
    World w;
    TagGeometry* g = w.Geometry();
    w.Add(g);
    w.Add(g, 0, 0x80);
    w.Add(g);
    w.Add(g, 0, 0x80000000u);
    Z3D_GeometricObject* child = w.Add(g);
    Z3D_GeometricObject parent;
    // Any link here, even to an otherwise empty object, puts the child on a list and keeps it out
    // of a batch.
    child->nextChild = &parent;  // on a child list
    w.Add(g, 1);                 // a partner of nobody
    w.Add(g);
    Batcher().Batch(w.list, 2);
    // The parent is a local declared after the World and goes first, so the link is cut before it
    // could dangle.
    child->nextChild = nullptr;
    // Ids follow the order of adding: 1 and 3 are flagged, 4 is the child and 5 has a tag of its
    // own. The eligible objects need not be neighbours in the list to be merged.
    EXPECT_EQ(Read(w), (Outcome{{{0, 2, 6}}, {1, 3, 4, 5}}));
}

// The minimum applies to each batch, the last one included. Of 202 objects with limit 100 and
// minimum 3, the remaining 2 stay plain; of 203, the remaining 3 make a batch.
TEST_F(InstanceBatcherTest, ABatchStopsAtTheLimitAndASmallRestStaysPlain) {
    struct Row {
        uint32_t objects, minimum, limit;
        std::vector<uint32_t> sizes;  // batch sizes
        uint32_t left;
    } rows[] = {
        {150, 2, 100, {100, 50}, 0}, {201, 2, 100, {100, 100}, 1}, {202, 3, 100, {100, 100}, 2}, {203, 3, 100, {100, 100, 3}, 0},
        {7, 2, 3, {3, 3}, 1},        {2, 3, 100, {}, 2},
    };
    for (const Row& row : rows) {
        const Row& r = row;
        World w;
        TagGeometry* g = w.Geometry();
        for (uint32_t i = 0; i < r.objects; ++i) w.Add(g);
        Batcher(r.limit).Batch(w.list, r.minimum);
        const Outcome o = Read(w);
        std::vector<uint32_t> sizes;
        for (const auto& batch : o.batches) sizes.push_back(uint32_t(batch.size()));
        // Largest first, the order in which the rows give their sizes.
        std::sort(sizes.rbegin(), sizes.rend());
        EXPECT_EQ(sizes, r.sizes) << r.objects << " objects";
        EXPECT_EQ(o.left.size(), r.left) << r.objects << " objects";
    }
}

// A geometry that shares no batches gives what trying every pair gives
// (objects of distinct tags, all pairs refused), without trying any while
// a batch needs two.
TEST_F(InstanceBatcherTest, AGeometryThatSharesNoBatchesIsNotTriedPairByPair) {
    // With a minimum of 0 or 1 a single object already makes a batch, so 250 objects of distinct
    // tags can use up the pool of 200.
    for (const uint32_t minimum : {0u, 1u, 2u, 3u}) {
        for (const uint32_t objects : {1u, 2u, 250u}) {
            Outcome outcomes[2];
            uint32_t tried[2] = {};
            for (int shortcut = 0; shortcut < 2; ++shortcut) {
                World w;
                TagGeometry* g = w.Geometry();
                TagGeometry* other = w.Geometry();
                // The first pass lets the batcher try the pairs, all refused by their tags; the
                // second announces beforehand that none will match.
                g->mayShare = shortcut == 0;
                // A partner geometry in the same list still batches (first,
                // before single batches of the other can empty the pool).
                for (uint32_t i = 0; i < 3; ++i) w.Add(other);
                for (uint32_t i = 0; i < objects; ++i) w.Add(g, i);
                Batcher().Batch(w.list, minimum);
                // An Outcome holds ids and no pointers, so it outlives this World and can be
                // compared with one from another.
                outcomes[shortcut] = Read(w);
                tried[shortcut] = g->pairsTried;
            }
            EXPECT_EQ(outcomes[1], outcomes[0]) << objects << " objects, minimum " << minimum;
            // Equal outcomes could both be wrong, so the other geometry's batch is checked for
            // itself.
            EXPECT_EQ(outcomes[1].batches.count({0, 1, 2}), 1u);
            if (minimum >= 2) {
                EXPECT_EQ(tried[1], 0u) << objects << " objects, minimum " << minimum;
            }
        }
    }
}

// The same outcome by sorting: per geometry with enough eligible members,
// each class of partners in reverse list order cut into runs of the limit.
Outcome BySorting(const World& w, uint32_t minimum, uint32_t limit) {
    struct Item {
        const Z3D_VisualResource* g;
        uint32_t tag;
        uint32_t position;
        uint32_t id;
    };
    std::vector<Item> items;
    std::map<const Z3D_VisualResource*, uint32_t> perGeometry;
    Outcome out;
    uint32_t position = 0;
    for (Z3D_GeometricObject* o : w.list) {
        // The child list test is left out, because the generated lists link no children.
        const bool eligible = !(o->flags & Z3D_InstanceBatcher::NeverInstanced) && o->resource->IsPlainDrawable() &&
                              o->resource->kind == Z3D_InstanceBatcher::InstancedGeometry;
        if (!eligible) {
            out.left.insert(w.Id(o));
            continue;
        }
        // The position counts eligible objects alone, in list order, and serves to reverse each
        // class in the sort below.
        items.push_back({o->resource, o->param86, position++, w.Id(o)});
        ++perGeometry[o->resource];
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        // Comparing the addresses just brings equal geometries together. Which comes first does
        // not matter, as an Outcome ignores the order of batches.
        if (a.g != b.g) return a.g < b.g;
        if (a.tag != b.tag) return a.tag < b.tag;
        return a.position > b.position;
    });
    for (size_t i = 0; i < items.size();) {
        size_t end = i;
        while (end < items.size() && items[end].g == items[i].g && items[end].tag == items[i].tag) ++end;
        // Counts all eligible members of the geometry, whatever their tags; each run must reach
        // the minimum by itself as well.
        const bool enough = perGeometry[items[i].g] >= minimum;
        // Runs start from the latest object, so a short rest consists of the earliest ones. Seven
        // objects with limit 3 and minimum 2 give positions 6 5 4 and 3 2 1, and leave position 0
        // plain.
        for (size_t run = i; run < end; run += limit) {
            const size_t stop = std::min(end, run + limit);
            std::vector<uint32_t> ids;
            for (size_t k = run; k < stop; ++k) ids.push_back(items[k].id);
            if (enough && ids.size() >= minimum) {
                std::sort(ids.begin(), ids.end());
                out.batches.insert(ids);
            } else {
                out.left.insert(ids.begin(), ids.end());
            }
        }
        i = end;
    }
    return out;
}

TEST_F(InstanceBatcherTest, GeneratedListsBatchAsSortedGroupingDoes) {
    struct Row {
        uint32_t objects, geometries, tags, minimum, limit;
    } rows[] = {{1200, 50, 3, 2, 100}, {1200, 50, 3, 3, 100}, {600, 20, 2, 2, 7}, {400, 40, 1, 5, 100}};
    // The seed is fixed so that each run builds the same lists.
    std::mt19937 random(7);
    for (const Row& row : rows) {
        const Row& r = row;
        World w;
        std::vector<TagGeometry*> g;
        // Geometries 8, 17, 26 and so on have the wrong kind, and 10, 21, 32 and so on are not
        // plain-drawable, so the lists mix in objects that must be left alone.
        for (uint32_t i = 0; i < r.geometries; ++i) g.push_back(w.Geometry(i % 9 == 8 ? 0 : 1, i % 11 != 10));
        for (uint32_t i = 0; i < r.objects; ++i) {
            // Skewed: low geometries take most objects, some stay below the minimum.
            const uint32_t which = std::min<uint32_t>(r.geometries - 1, uint32_t(std::exponential_distribution<>(0.08)(random)));
            // About one object in 17 carries a flag that bars it from batches.
            w.Add(g[which], random() % r.tags, random() % 17 == 0 ? 0x80u : 0u);
        }
        // Has to come before Batch, which rewrites the list this reads.
        const Outcome expected = BySorting(w, r.minimum, r.limit);
        Z3D_InstanceBatcher& b = Batcher(r.limit);
        b.Batch(w.list, r.minimum);
        EXPECT_EQ(Read(w), expected) << r.objects << " objects, minimum " << r.minimum << ", limit " << r.limit;
        // The sorted grouping knows no pool limit, so the two agree only while 200 objects are
        // enough. In the first row 50 geometries with 3 tags make at most 150 classes, and cutting
        // 1200 objects at 100 adds at most 12 batches.
        EXPECT_LE(b.InUseCount(), 200u);
    }
}

TEST(InstanceBatcher, PlainDrawableGeometriesHaveNoPerVertexFormatBitsNorSortedSets) {
    // Each refused row sets a single bit, which shows that bit to be enough by itself. The rows
    // 0x3 and flag 0x10 show that other bits do no harm.
    struct Row {
        uint32_t format, flags;
        bool plain;
    } rows[] = {{0x0, 0, true}, {0x3, 0, true}, {0x40, 0, false}, {0x40000000, 0, false}, {0x100000, 0, false},
                {0x0, 0x8, false}, {0x0, 0x10, true}};
    for (const Row& r : rows) {
        Z3D_geometric g;
        g.vertexFormat = r.format;
        g.mu32_Flags = r.flags;
        EXPECT_EQ(g.IsPlainDrawable(), r.plain) << std::hex << r.format << " " << r.flags;
    }
}

}  // namespace
