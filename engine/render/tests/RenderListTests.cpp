/*
 * Checks the order in which visuals are drawn and how they are spread over the render lists. A
 * test fills a list or a collector with raw pointers to visuals and compares the outcome with an
 * order worked out by hand or by a second, simpler implementation. For sorting that is
 * PlainPlaneSort, which rebuilds the plane tree from nothing for each frame; for routing it is a
 * lambda that spells out the flag conditions. The reference sort reads the camera from the global
 * renderer, and collected visuals are compared with its frame counter, so the fixture keeps a
 * renderer published. Random input comes from constant seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "render/device/Renderer.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/RenderList.h"
#include "render/visuals/SceneHook.h"
#include "render/visuals/VisualResource.h"
#include "testing/RendererTestKit.h"

namespace {

// The renderer's camera at the origin looking along +z: an object's depth
// is its z.
class RenderListFixture : public ::testing::Test {
protected:
    // The pointer stays good while objects grows, because the vector moves its unique_ptrs and not
    // the objects they own. It goes stale on objects.clear(), so a list filled from here must not
    // be used after that.
    Z3D_GeometricObject* Object(float z, uint8_t layer = 3) {
        auto o = std::make_unique<Z3D_GeometricObject>();
        mth::Matrix4 m = mth::Matrix4::Identity();
        m.SetTranslation({0, 0, z});
        o->SetMatrix(m);
        o->SetMode(layer);
        objects.push_back(std::move(o));
        return objects.back().get();
    }
    // An object carrying a plane through its origin facing +z.
    Z3D_GeometricObject* PlaneObject(float z, uint8_t priority = 0) {
        // Asking for Plane() is what makes the object a plane carrier; one that comes straight
        // from Object sorts as an ordinary item.
        Z3D_GeometricObject* o = Object(z);
        o->Plane().priority = priority;
        return o;
    }
    static std::vector<Z3D_Visual*> Order(const Z3D_RenderList& l) { return l.items; }

    // Declared before objects and therefore destroyed after them, so the objects' destructors run
    // while the renderer is still there.
    qeltest::PublishedRenderer published;
    std::vector<std::unique_ptr<Z3D_GeometricObject>> objects;
};

TEST_F(RenderListFixture, KeysOrderNearOrFarFirstAndTheLayerDominates) {
    // With nothing added, Sort has to leave no tree behind: the root is None, not index 0, which
    // would name a node.
    Z3D_PlaneSortedList empty(1.0f, 4);
    empty.Sort();
    EXPECT_EQ(empty.root, Z3D_PlaneSortedList::None);
    EXPECT_EQ(empty.Count(), 0u);

    Z3D_Visual* a = Object(5);
    Z3D_Visual* b = Object(50);
    Z3D_Visual* c = Object(20);
    Z3D_Visual* back = Object(1, 4);  // nearest, but a higher layer
    for (float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        // Sign 1 gives depths 5, 20, 50 and sign -1 gives 50, 20, 5. The sign turns only the depth
        // part of the key: the object in layer 4 stays last both times, although its depth of 1
        // would put it first when sorting near first.
        Z3D_PlaneSortedList l(sign, 4);
        for (Z3D_Visual* v : {a, b, back, c}) l.Add(v);
        l.Sort();
        const std::vector<Z3D_Visual*> expected =
            sign > 0 ? std::vector<Z3D_Visual*>{a, c, b, back} : std::vector<Z3D_Visual*>{b, c, a, back};
        EXPECT_EQ(Order(l), expected);
    }
}

TEST_F(RenderListFixture, APlaneSplitsItsItemsBySide) {
    for (float sign : {-1.0f, 1.0f}) {
        SCOPED_TRACE(sign);
        Z3D_Visual* plane = PlaneObject(10);
        Z3D_Visual* near = Object(5);
        Z3D_Visual* far = Object(15);
        Z3D_Visual* far2 = Object(30);
        Z3D_Visual* on = Object(10);  // on the plane: drawn first
        // The plane's equation is z - 10, which is -10 at the camera. Times the sign this gives a
        // factor of 10 for sign -1 and -10 for sign 1, and an item belongs to the first group when
        // (z - 10) times that factor is not negative. For sign -1 depth 15 gives 50 and goes
        // first, depth 5 gives -50 and goes second; for sign 1 they change places. Depth 10 gives
        // zero, hence first in both cases.
        Z3D_PlaneSortedList l(sign, 8);
        for (Z3D_Visual* v : {near, far2, plane, on, far}) l.Add(v);
        l.Sort();
        ASSERT_EQ(l.nodeCount, 1u);
        ASSERT_EQ(l.Count(), 5u);
        std::vector<Z3D_Visual*> expected;
        if (sign < 0)
            expected = {far2, far, on, plane, near};  // far side first, by key far first
        else
            expected = {near, on, plane, far, far2};
        EXPECT_EQ(Order(l), expected);
        // The output is the plane's index in the sorted items: three visuals precede it far first,
        // two near first.
        EXPECT_EQ(l.nodes[0].output, sign < 0 ? 3u : 2u);
    }
}

TEST_F(RenderListFixture, AHigherPriorityPlaneTakesTheRootsPlace) {
    Z3D_Visual* low = PlaneObject(10, 1);
    Z3D_Visual* high = PlaneObject(20, 5);
    Z3D_PlaneSortedList l(-1.0f, 4);
    l.Add(low);
    l.Add(high);
    l.Sort();
    ASSERT_EQ(l.nodeCount, 2u);
    // The low plane is node 0 and at first the root. Node 1 has priority 5 against 1, so it takes
    // the root link and hangs node 0 below itself. Nodes keep their index; only links change.
    EXPECT_EQ(l.root, 1u);
    // The lower plane lies on the camera's side of the higher one.
    EXPECT_EQ(l.nodes[1].second, 0u);
    EXPECT_EQ(Order(l), (std::vector<Z3D_Visual*>{high, low}));
}

TEST_F(RenderListFixture, The21stPlaneIsSortedAsAnItem) {
    Z3D_PlaneSortedList l(1.0f, 32);
    // Depths run from 100 down to 80. The first twenty planes become nodes, and the last one
    // added, at depth 80, has to come through as a plain item without being lost or drawn twice.
    for (int i = 0; i < 21; ++i) l.Add(PlaneObject(float(100 - i)));
    l.Sort();
    EXPECT_EQ(l.nodeCount, 20u);
    EXPECT_EQ(l.Count(), 21u);
    // Sorting a copy by address brings repeats together, so unique finds nothing to remove exactly
    // when no visual occurs twice. With the count of 21 above, that also means none is missing.
    std::vector<Z3D_Visual*> seen = l.items;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "each visual once";
}

TEST(SortByKey, ExchangeBelow60RadixFrom60BothAscending) {
    std::mt19937 rng(7);
    // Few distinct keys over all four bytes; any 32-bit keys; near depths
    // sharing their top bits (long chains in one bucket).
    using KeyOf = uint32_t (*)(std::mt19937&);
    // The first kind puts a value from 0 to 7 into one of the four bytes, so there are at most 29
    // distinct keys: zero and seven per byte. The third varies only the low twelve bits, so 10000
    // items over 4096 possible keys must repeat some.
    const KeyOf kinds[] = {
        [](std::mt19937& r) { return uint32_t((r() % 8) << (8 * (r() % 4))); },
        [](std::mt19937& r) { return uint32_t(r()); },
        [](std::mt19937& r) { return uint32_t(0x60800000u | (r() % 4096)); },
    };
    // 59 and 60 stand on either side of the change of method, and 4095 and 4096 on either side of
    // a power of two.
    for (uint32_t n : {2u, 59u, 60u, 300u, 4095u, 4096u, 10000u})
        for (size_t kind = 0; kind < std::size(kinds); ++kind) {
            SCOPED_TRACE(testing::Message() << n << " kind " << kind);
            std::vector<Z3D_PlaneSortedList::Item> items(n);
            for (uint32_t i = 0; i < n; ++i) {
                items[i].key = kinds[kind](rng);
                // A made-up, nonzero address that serves as a tag for the item's starting
                // position. Nothing may dereference it, so SortByKey has to work on the keys
                // alone.
                items[i].visual = reinterpret_cast<Z3D_Visual*>(uintptr_t(i + 1) * 16);
            }
            std::vector<Z3D_PlaneSortedList::Item> expected = items;
            std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.key < b.key; });
            Z3D_PlaneSortedList::SortByKey(items.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                // Keys are compared at both kinds of size, visuals only from RadixFrom on: below
                // it the exchange sort may swap items with equal keys, and a stable order would be
                // too much to ask.
                ASSERT_EQ(items[i].key, expected[i].key) << i;
                // The radix sort keeps equal keys in their order.
                if (n >= Z3D_PlaneSortedList::RadixFrom) {
                    ASSERT_EQ(items[i].visual, expected[i].visual) << i;
                }
            }
        }
}

// A long list with no planes comes out as the stable sort of its keys.
TEST_F(RenderListFixture, ALongListComesOutInItsKeysStableOrder) {
    std::mt19937 rng(5);
    for (uint32_t n : {100u, 5000u}) {
        SCOPED_TRACE(n);
        // Frees the objects of the previous size. The list that pointed to them went out of scope
        // with that pass of the loop.
        objects.clear();
        Z3D_PlaneSortedList l(-1.0f, 16);
        for (uint32_t i = 0; i < n; ++i)
            l.Add(Object(float(rng() % 2000) * 0.25f + 1.0f, uint8_t(rng() % 3 + 2)));  // repeated depths
        std::vector<std::pair<uint32_t, Z3D_Visual*>> expected;
        // The keys are taken before Sort, while items still holds the order of adding, since that
        // is the order equal keys must keep. They use the list's own sign and twiceFar; other
        // values could give keys that the list does not sort by.
        for (Z3D_Visual* v : l.items) {
            mth::Vector3 centre;
            uint32_t auxiliary = 0;
            expected.push_back({v->GetSortKey(centre, l.sign, l.twiceFar, auxiliary), v});
        }
        std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
        l.Sort();
        ASSERT_EQ(l.Count(), n);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(l.items[i], expected[i].second) << i;
    }
}

// The plane-partitioned sort read step by step, each key through the
// visual's own operation: the reference the list's sort must match bit for
// bit, tree and output positions included.
class PlainPlaneSort {
public:
    // A plane in world space, given by normal and d so that a point on it satisfies normal·p + d =
    // 0. The children are indexes into nodes, with None for no child: first holds what lies on the
    // side drawn before this plane, second what is drawn after it.
    struct Node {
        mth::Vector3 point, normal;
        float side = 0, d = 0;
        Z3D_Visual* visual = nullptr;
        uint16_t first = Z3D_PlaneSortedList::None, second = Z3D_PlaneSortedList::None, output = 0;
        uint8_t priority = 0;
    };
    struct Item {
        mth::Vector3 point;
        uint32_t key;
        Z3D_Visual* visual;
    };

    PlainPlaneSort(float sign, float twiceFar, bool planes) : sign_(sign), twiceFar_(twiceFar), planes_(planes) {}

    // Good for one call per instance, as nodes, root and out are not cleared. The camera comes
    // from inverseView, which must already match the view the list was sorted under.
    void Run(const std::vector<Z3D_Visual*>& list) {
        camera_ = g_Z3DRenderer->inverseView.Translation();
        std::vector<Item> items;
        for (Z3D_Visual* v : list) {
            Item item{{}, 0, v};
            uint32_t auxiliary = 0;
            item.key = v->GetSortKey(item.point, sign_, twiceFar_, auxiliary);
            const Z3D_SortingPlane* plane =
                auxiliary == Z3D_GeometricObject::HasSortingPlane ? static_cast<Z3D_GeometricObject*>(v)->FindPlane()
                                                                  : nullptr;
            // Once the tree holds MaxPlanes nodes, or when planes are off, a plane carrier is an
            // ordinary item sorted by its key. Which carriers become nodes thus depends on the
            // order of the list.
            if (planes_ && plane && nodes.size() < Z3D_PlaneSortedList::MaxPlanes)
                AddNode(item, *plane);
            else
                items.push_back(item);
        }
        // Called even when items is empty, as the planes themselves still have to be put out.
        // Without planes the root is None and the whole range is sorted by key.
        Emit(root, items);
    }

    std::vector<Node> nodes;
    uint16_t root = Z3D_PlaneSortedList::None;
    std::vector<Z3D_Visual*> out;

private:
    static float Dot(const mth::Vector3& a, const mth::Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Not negative means the point belongs to the first group. Only the sign of the product
    // counts, so the normal need not have unit length. A camera lying in the plane makes side
    // zero, and then every finite point counts as first.
    float Side(const Node& n, const mth::Vector3& p) const { return (Dot(n.normal, p) + n.d) * n.side; }

    void AddNode(const Item& item, const Z3D_SortingPlane& plane) {
        Node n;
        n.point = item.point;
        n.visual = item.visual;
        n.priority = plane.priority;
        // The normal goes through the three matrix rows without the translation, while the
        // position below takes the translation too. For an object moved to z = 10 with normal (0,
        // 0, 1) and position zero, q is (0, 0, 10) and d is -10; a camera at the origin with sign
        // -1 makes side 10.
        const mth::Matrix4& m = item.visual->worldMatrix;
        const mth::Vector3 r0 = m.Row(0), r1 = m.Row(1), r2 = m.Row(2);
        n.normal = {plane.normal[0] * r0.x + plane.normal[1] * r1.x + plane.normal[2] * r2.x,
                    plane.normal[0] * r0.y + plane.normal[1] * r1.y + plane.normal[2] * r2.y,
                    plane.normal[0] * r0.z + plane.normal[1] * r1.z + plane.normal[2] * r2.z};
        const mth::Vector3 q = mth::MTH_MulPoint({plane.position[0], plane.position[1], plane.position[2]}, m);
        n.d = -Dot(n.normal, q);
        n.side = (Dot(n.normal, camera_) + n.d) * sign_;
        const uint16_t index = uint16_t(nodes.size());
        // The node is appended before the walk starts, because link points into the elements of
        // nodes and a later push_back could move them.
        nodes.push_back(n);
        uint16_t* link = &root;
        while (*link != Z3D_PlaneSortedList::None) {
            Node& k = nodes[*link];
            Node& added = nodes[index];
            // Strictly greater: a plane of equal priority goes down below the one that came
            // earlier. A displaced node moves with its whole subtree, placed by its own point
            // alone; the nodes under it are not sorted again against the new plane.
            if (added.priority > k.priority) {
                (Side(added, k.point) >= 0 ? added.first : added.second) = *link;
                *link = index;
                return;
            }
            link = Side(k, added.point) >= 0 ? &k.first : &k.second;
        }
        *link = index;
    }
    void Put(Z3D_Visual* v) { out.push_back(v); }
    void PutNode(uint16_t n) {
        nodes[n].output = uint16_t(out.size());
        Put(nodes[n].visual);
    }
    // Used where no items are left to divide. It puts the node before both its children, unlike
    // Emit, which puts the first side before the node. The list's output has the same difference,
    // so making the two alike here would break the comparison.
    void Subtree(uint16_t n) {
        if (n == Z3D_PlaneSortedList::None) return;
        PutNode(n);
        Subtree(nodes[n].first);
        Subtree(nodes[n].second);
    }
    // Recurses into the first side and loops along the second, replacing n and range. A node is
    // put only after the whole of its first side, and a side that runs out of planes falls through
    // to the sort by key.
    void Emit(uint16_t n, std::vector<Item> range) {
        while (n != Z3D_PlaneSortedList::None) {
            size_t g1 = 0;
            // The swap keeps the first group in order but can disturb the second. With x and y
            // belonging to second and z to first, the range x, y, z becomes z, y, x. Equal keys
            // behind a plane then come out in that changed order, so a stable partition would not
            // match the list.
            for (size_t i = 0; i < range.size(); ++i)
                if (Side(nodes[n], range[i].point) >= 0) std::swap(range[i], range[g1++]);
            std::vector<Item> first(range.begin(), range.begin() + long(g1)), second(range.begin() + long(g1), range.end());
            // A lone item goes out directly only if no plane lies on that side; otherwise it must
            // still be placed against that plane. An empty side may yet hold planes, which Subtree
            // puts out.
            if (first.size() >= 2 || (first.size() == 1 && nodes[n].first != Z3D_PlaneSortedList::None))
                Emit(nodes[n].first, first);
            else if (first.size() == 1)
                Put(first[0].visual);
            else
                Subtree(nodes[n].first);
            PutNode(n);
            n = nodes[n].second;
            range = second;
            if (range.empty()) {
                Subtree(n);
                return;
            }
            if (range.size() == 1 && n == Z3D_PlaneSortedList::None) {
                Put(range[0].visual);
                return;
            }
        }
        // By key: the exchange sort on (key, position) pairs below 60, the
        // stable sort from 60.
        std::vector<std::pair<uint32_t, size_t>> pairs;
        for (size_t i = 0; i < range.size(); ++i) pairs.push_back({range[i].key, i});
        // The comparison looks at the key alone, so this sort is not stable. For keys 2a, 2b, 1
        // the first pass swaps 2a with 1 and leaves 1, 2b, 2a. The loops must stay as they are,
        // since the list's order for short ranges is held to these very swaps.
        if (pairs.size() < Z3D_PlaneSortedList::RadixFrom) {
            for (size_t i = 0; i < pairs.size(); ++i)
                for (size_t j = i + 1; j < pairs.size(); ++j)
                    if (pairs[j].first < pairs[i].first) std::swap(pairs[i], pairs[j]);
        } else {
            std::stable_sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first < b.first; });
        }
        for (const auto& p : pairs) Put(range[p.second].visual);
    }

    float sign_, twiceFar_;
    bool planes_;
    mth::Vector3 camera_;
};

// A geometric object of a type of its own whose key is not the plain one.
class OwnKeyObject final : public Z3D_GeometricObject {
public:
    // Flips four bits of the key and leaves centre and auxiliary as the base class sets them. A
    // list that worked out the base key for this type, without calling the override, would order
    // these objects differently from the reference.
    uint32_t GetSortKey(mth::Vector3& centre, float direction, float farDistance, uint32_t& auxiliary) override {
        return Z3D_GeometricObject::GetSortKey(centre, direction, farDistance, auxiliary) ^ 0x00F00000u;
    }
};

// Random scenes sorted frame after frame against the plain reading: plain,
// boxed, layered and plane-carrying objects among visuals of other types,
// the camera turned, some objects moved between frames and some frames the
// same again (the order of the frame before holds), short and long lists,
// planes on and off, more planes than the tree takes.
TEST_F(RenderListFixture, SortMatchesThePlainReadingFrameAfterFrame) {
    std::mt19937 rng(11);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; };
    struct Row {
        uint32_t count, planes;
        float sign;
        bool planesEnabled;
    };
    // The rows straddle 60 visuals, and one has planes on its objects with planesEnabled off. The
    // plane count is an upper limit, because visuals that are not geometric objects are passed
    // over.
    const Row rows[] = {{59, 0, -1, true},   {60, 0, 1, true},    {60, 3, -1, true},    {500, 5, 1, true},
                        {500, 25, -1, true}, {3000, 0, -1, true}, {3000, 25, 1, false}, {3000, 22, -1, true}};
    OOBox* box = BV_NewOOBox({-1, -2, 0}, {3, 2, 4});
    ASSERT_NE(box, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " visuals, " << row.planes << " planes, sign " << row.sign);
        std::vector<std::unique_ptr<Z3D_Visual>> owned;
        std::vector<Z3D_Visual*> scene;
        for (uint32_t i = 0; i < row.count; ++i) {
            const uint32_t kind = rng() % 10;
            std::unique_ptr<Z3D_Visual> v;
            if (kind == 0)
                v = std::make_unique<Z3D_Visual>();
            else if (kind == 1)
                v = std::make_unique<OwnKeyObject>();
            else
                v = std::make_unique<Z3D_GeometricObject>();
            if (auto* o = dynamic_cast<Z3D_GeometricObject*>(v.get())) {
                o->SetMode(uint8_t(rng() % 8));
                // Spreads the planes evenly: for 500 visuals and 5 planes the step is 101, which
                // picks i = 0, 101, 202, 303 and 404. The max avoids dividing by zero, and the
                // last condition keeps i = 0 from getting a plane in rows without any.
                if (i % (row.count / std::max(row.planes, 1u) + 1) == 0 && row.planes) {
                    Z3D_SortingPlane& p = o->Plane();
                    // Four priorities for up to 25 planes make ties common, so both the displacing
                    // and the descending branch of the tree get used.
                    p.priority = uint8_t(rng() % 4);
                    p.position[0] = uniform(-2, 2);
                    p.normal[0] = uniform(-1, 1);
                    p.normal[1] = uniform(-1, 1);
                }
            }
            if (kind == 2) v->SetBoundingVolume(box);
            scene.push_back(v.get());
            owned.push_back(std::move(v));
        }
        auto place = [&](Z3D_Visual* v) {
            // Repeated depths among them: equal keys keep their order.
            mth::Matrix4 m = mth::Matrix4::Identity();
            // Whole depths from 0 to 63, so a scene of 500 or 3000 has many visuals sharing one.
            m.SetTranslation({float(rng() % 64), float(rng() % 64) - 32, float(rng() % 64)});
            v->worldMatrix = m;
        };
        for (Z3D_Visual* v : scene) place(v);
        // One list serves all six frames, so whatever it keeps from one frame to the next is put
        // to the test, while the reference is built anew each time.
        Z3D_PlaneSortedList l(row.sign, 16);
        l.planesEnabled = row.planesEnabled;
        l.twiceFar = 500.0f;
        for (int frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            // Moves at most a tenth of the scene plus one, since a visual can be drawn twice.
            // Frames 1 and 3 change nothing.
            if (frame == 2 || frame == 4)
                for (uint32_t i = 0; i < row.count / 10 + 1; ++i) place(scene[rng() % scene.size()]);
            if (frame == 4) {
                // View and inverse must change together, as the reference takes the camera from
                // the inverse. Neither is set back, so the next row starts with the camera this
                // one leaves.
                g_Z3DRenderer->view = qeltest::YawView({3, -40, 5}, uniform(0, 3));
                g_Z3DRenderer->inverseView = mth::MTH_Matrix4InvertOrtho(g_Z3DRenderer->view);
            }
            // Only the scene shrinks; owned still holds the visual, so a pointer the list kept
            // from frame 4 does not dangle.
            if (frame == 5) scene.pop_back();  // one visual fewer
            l.Clear();
            for (Z3D_Visual* v : scene) l.Add(v);
            l.Sort();
            PlainPlaneSort plain(row.sign, l.twiceFar, row.planesEnabled);
            plain.Run(scene);
            ASSERT_EQ(l.items, plain.out);
            // Has to hold before the loop below, which indexes both node arrays by the same n.
            ASSERT_EQ(l.nodeCount, plain.nodes.size());
            EXPECT_EQ(l.root, plain.root);
            for (size_t n = 0; n < plain.nodes.size(); ++n) {
                EXPECT_EQ(l.nodes[n].output, plain.nodes[n].output) << n;
                EXPECT_EQ(l.nodes[n].first, plain.nodes[n].first) << n;
                EXPECT_EQ(l.nodes[n].second, plain.nodes[n].second) << n;
            }
        }
    }
    // Comes after the rows, since boxed visuals of each of them share this box; owned has been
    // destroyed with its row by now.
    BV_Release(box);
}

TEST_F(RenderListFixture, InsertFindsItsPlaceByPlaneAndKey) {
    Z3D_Visual* plane = PlaneObject(10);
    Z3D_PlaneSortedList l(-1.0f, 2);  // grows as it inserts
    Z3D_Visual* far = Object(40);
    Z3D_Visual* near = Object(2);
    for (Z3D_Visual* v : {near, plane, far}) l.Add(v);
    l.Sort();
    ASSERT_EQ(Order(l), (std::vector<Z3D_Visual*>{far, plane, near}));
    Z3D_Visual* middle = Object(20);  // far side, nearer than far
    // Depth 20 lies beyond the plane at 10, and far first puts it after 40, so it lands at index 1
    // and pushes the plane from 1 to 2. The insertion at depth 1 goes to the very end and moves
    // nothing.
    ASSERT_TRUE(l.Insert(middle));
    Z3D_Visual* nearer = Object(1);
    ASSERT_TRUE(l.Insert(nearer));
    EXPECT_EQ(Order(l), (std::vector<Z3D_Visual*>{far, middle, plane, near, nearer}));
    EXPECT_EQ(l.nodes[0].output, 2u);
}

// The expected lists must be in ascending order, because the result is gathered by counting n
// upwards.
struct RouteRow {
    const char* what;
    uint32_t flags, state;
    uint32_t mode;
    int32_t project;
    std::vector<uint32_t> lists;
};

TEST_F(RenderListFixture, VisualsAreRoutedByTheirFlags) {
    const RouteRow rows[] = {
        {"opaque", 0x20, 0, 0, 1, {1}},
        {"0x400 outside mode 1", 0x400, 0, 0, 1, {5}},
        {"0x400 in mode 1", 0x400, 0, 1, 1, {6}},
        {"0x200 and 0x400 once", 0x600, 0, 0, 1, {5}},
        {"transparent kinds", 0x800 | 0x8, 0, 0, 1, {7, 8}},
        {"priority", 0x4000, 0, 0, 1, {13}},
        {"masked state bit 0x40000", 0, 0x40000, 0, 1, {25}},
        {"0x2000 for the game", 0x2000 | 0x4, 0, 0, 1, {21, 22}},
        {"0x2000 elsewhere", 0x2000 | 0x4, 0, 0, 3, {18}},
        {"project 2", 0x2000 | 0x800000, 0, 0, 2, {18, 19}},
        {"high bits", 0x40000000 | 0x2000000 | 0x100000, 0, 0, 1, {15, 16, 20}},
    };
    for (const RouteRow& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_VisualCollector c;
        c.mode = row.mode;
        c.projectId = row.project;
        Z3D_GeometricObject* o = Object(1);
        o->flags = row.flags;
        o->stateFlags = row.state;
        // A geometric object's render flags start with 0x40000 of their
        // own: they put it in no interface bucket.
        ASSERT_NE(o->renderFlags & 0x40000u, 0u);
        c.AddVisual(o);
        std::vector<uint32_t> got;
        for (uint32_t n = 1; n <= Z3D_VisualCollector::ListCount; ++n)
            if (c.List(n).Count()) got.push_back(n);
        EXPECT_EQ(got, row.lists);
        EXPECT_EQ(c.flagsUnion, row.flags);
    }
}

// Every flag word against the routing table read condition by condition,
// in both modes and for each project.
TEST_F(RenderListFixture, RoutingMatchesTheTableForAnyFlagWord) {
    // The expected routing for one visual. Conditions that lead to the same list are joined in one
    // call, so a list is named at most once: 0x600 outside mode 1 gives list 5 a single time. The
    // lists are not tested in numeric order, which is why they are sorted at the end.
    auto plain = [](uint32_t f, uint32_t state, uint32_t mode, int32_t project) {
        std::vector<uint32_t> lists;
        auto to = [&](uint32_t n, bool when) {
            if (when) lists.push_back(n);
        };
        to(25, (state & 0x40000) != 0);
        to(1, f & 0x20);
        to(5, (f & 0x200) || (mode != 1 && (f & 0x400)));
        to(6, (f & 0x1000) || (mode == 1 && (f & 0x400)));
        to(9, f & 0x10);
        to(10, f & 0x10000);
        to(7, f & 0x800);
        to(8, f & 0x8);
        to(11, f & 0x20000);
        to(12, f & 0x400000);
        to(13, f & 0x4000);
        to(14, f & 0x8000);
        to(15, f & 0x2000000);
        to(16, f & 0x100000);
        to(17, f & 0x80000);
        if (project == 2) {
            to(19, f & 0xA00000);
            to(18, f & 0x2000);
        } else if (project == 1) {
            to(21, f & 0x2000);
            to(22, f & 0x4);
            to(23, f & 0x200000);
            to(24, f & 0x800000);
        } else {
            to(18, f & 0x2000);
        }
        to(20, f & 0x40000000);
        std::sort(lists.begin(), lists.end());
        return lists;
    };
    std::mt19937 rng(3);
    Z3D_GeometricObject* o = Object(1);
    for (int i = 0; i < 3000; ++i) {
        // Single bits first, then words of a few bits and whole random words.
        const uint32_t f = i < 32 ? 1u << i : (i % 2 ? rng() & rng() & rng() : uint32_t(rng()));
        // The state bit changes every 32 rounds: rounds 0 to 31, the single bits, run without it,
        // 32 to 63 with it.
        const uint32_t state = (i / 32) % 2 ? 0x40000u : 0u;
        for (uint32_t mode : {0u, 1u})
            for (int32_t project : {1, 2, 3}) {
                Z3D_VisualCollector c;
                c.mode = mode;
                c.projectId = project;
                o->flags = f;
                o->stateFlags = state;
                c.AddVisual(o);
                std::vector<uint32_t> got;
                for (uint32_t n = 1; n <= Z3D_VisualCollector::ListCount; ++n) {
                    // Catches a visual added twice when two of its bits lead to one list, as
                    // 0x1000 and 0x400 both lead to list 6 in mode 1.
                    ASSERT_LE(c.List(n).Count(), 1u);
                    if (c.List(n).Count()) got.push_back(n);
                }
                ASSERT_EQ(got, plain(f, state, mode, project)) << std::hex << f << " mode " << mode << " project " << project;
                ASSERT_EQ(c.flagsUnion, f);
            }
    }
}

TEST_F(RenderListFixture, FinishFillsTheMaskedListsByTheRendererMode) {
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        Z3D_VisualCollector c;
        c.mode = mode;
        Z3D_GeometricObject* a = Object(3);
        Z3D_GeometricObject* b = Object(4);
        // 0x20 sends both to list 1. Bits 64 and 256 have no routing condition of their own, so
        // lists 3 and 4 stay empty until Finish applies its masks.
        a->flags = 0x20 | 64;
        b->flags = 0x20 | 256;
        c.AddVisual(a);
        c.AddVisual(b);
        c.Finish();
        // Mode 1: mask A 0, mask B 320; otherwise 64 and 256.
        EXPECT_EQ(c.List(3).Count(), mode == 1 ? 0u : 1u);
        EXPECT_EQ(c.List(4).Count(), mode == 1 ? 2u : 1u);
        EXPECT_EQ(a->frameStamp, published.renderer.frameCounter) << "prepared for the frame";
    }
}

// Begin, as the cull calls it, empties the lists and routes for the mode
// and project id it is given from then on.
TEST_F(RenderListFixture, BeginEmptiesAndRoutesForTheNewModeAndProject) {
    Z3D_VisualCollector c;
    Z3D_GeometricObject* o = Object(1);
    // 0x400 depends on the mode and 0x2000 on the project, so a value left over from the first
    // Begin would show in the lists. 0x1000000 has no condition in the routing table above.
    o->flags = 0x400 | 0x2000 | 0x1000000;
    o->visitStamp = 77;  // the cull's own mark
    c.Begin(5, 0);
    c.AddVisual(o);
    EXPECT_EQ(c.Count(Z3D_VisualCollector::L5), 1u);
    EXPECT_EQ(c.Count(Z3D_VisualCollector::L18), 1u);
    EXPECT_EQ(o->lastSeenFrame, published.renderer.frameCounter);
    EXPECT_EQ(o->visitStamp, 77u) << "the collector leaves the cull's stamp alone";
    c.Begin(1, 1);
    for (uint32_t n = 1; n <= Z3D_VisualCollector::ListCount; ++n) EXPECT_TRUE(c.Empty(n)) << n;
    EXPECT_EQ(c.flagsUnion, 0u);
    c.AddVisual(o);
    EXPECT_EQ(c.Count(Z3D_VisualCollector::L6), 1u);
    EXPECT_EQ(c.Count(Z3D_VisualCollector::L21), 1u);
    EXPECT_TRUE(c.Empty(Z3D_VisualCollector::L5));
    EXPECT_TRUE(c.Empty(Z3D_VisualCollector::L18));
}

TEST_F(RenderListFixture, AddFlaggedVisualsSplitsTheSourceByTheTwoMasks) {
    struct Row {
        const char* what;
        uint32_t maskA, maskB;
        std::vector<int> l3, l4;  // indexes into the source
    };
    // Source flags: G-buffer layer, after-lighting layer, both, neither.
    const uint32_t flags[] = {0x20 | 64, 0x20 | 256, 0x20 | 64 | 256, 0x20};
    const Row rows[] = {
        {"deferred masks", 64, 256, {0, 2}, {1, 2}},
        {"forward masks", 0, 320, {}, {0, 1, 2}},
        {"no masks", 0, 0, {}, {}},
        {"one bit in both", 64, 64, {0, 2}, {0, 2}},
    };
    Z3D_RenderList source(4);
    std::vector<Z3D_Visual*> v;
    for (uint32_t f : flags) {
        Z3D_GeometricObject* o = Object(float(v.size() + 1));
        o->flags = f;
        v.push_back(o);
        source.Add(o);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_VisualCollector c;
        // The count returned is that of the source visuals, not of those added: it is 4 even for
        // the row whose masks match nothing.
        EXPECT_EQ(c.AddFlaggedVisuals(source, row.maskA, row.maskB), 4u);
        auto pick = [&](const std::vector<int>& at) {
            std::vector<Z3D_Visual*> out;
            for (int i : at) out.push_back(v[size_t(i)]);
            return out;
        };
        EXPECT_EQ(Order(c.List(3)), pick(row.l3));
        EXPECT_EQ(Order(c.List(4)), pick(row.l4));
    }
}

// Pre-render (0) and after-opaque (1) hooks in list order: the draw
// resource's for a geometric object, the world viewer's for a hook visual.
TEST_F(RenderListFixture, RenderHooksRunInListOrderForTheirWhich) {
    // Static because the member functions of a local struct cannot use the automatic variables of
    // the function around it.
    static std::vector<std::string> calls;
    struct Resource final : Z3D_VisualResource {
        explicit Resource(const char* n) : name(n) {}
        const Z3D_VisualClass* GetClass() const override { return nullptr; }
        void UpdateVertexFormat() override {}
        uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 0; }
        void PreRender(Z3D_Visual*) override { calls.push_back(std::string("pre ") + name); }
        void AfterOpaquePass(Z3D_Visual*) override { calls.push_back(std::string("after ") + name); }
        const char* name;
    };
    struct Hook final : Z3D_Visual, Z3D_SceneHook {
        void PreScene() override { calls.push_back("pre hook"); }
        void PostScene() override { calls.push_back("after hook"); }
    };
    Resource ra("a"), rb("b");
    Z3D_GeometricObject* a = Object(1);
    Z3D_GeometricObject* b = Object(2);
    Z3D_GeometricObject* none = Object(3);  // no resource: skipped
    // One object carries its resource in resource and the other in drawn, so the hooks have to be
    // found through either field.
    a->resource = &ra;
    b->drawn = &rb;
    Hook hook;
    Z3D_RenderList l(4);
    for (Z3D_Visual* v : {static_cast<Z3D_Visual*>(b), static_cast<Z3D_Visual*>(&hook), static_cast<Z3D_Visual*>(none),
                          static_cast<Z3D_Visual*>(a)})
        l.Add(v);
    const std::vector<std::pair<uint32_t, std::vector<std::string>>> rows = {
        {0, {"pre b", "pre hook", "pre a"}},
        {1, {"after b", "after hook", "after a"}},
        {2, {}},
    };
    for (const auto& [which, want] : rows) {
        calls.clear();
        Z3D_CallRenderHooks(l, which);
        EXPECT_EQ(calls, want) << which;
    }
    // ra and rb end with this function, but the objects belong to the fixture and live on; without
    // this they would be destroyed holding pointers to dead resources.
    a->resource = nullptr;
    b->drawn = nullptr;
}

TEST_F(RenderListFixture, AChainIsRoutedVisualByVisualWithItsFlagsUpToDate) {
    Z3D_VisualCollector c;
    Z3D_GeometricObject* a = Object(3);
    Z3D_GeometricObject* b = Object(4);
    a->flags = 0x20;
    b->flags = 0x8;  // stale: its update gives the default word
    a->LinkChild(b);
    c.AddVisual(a);
    EXPECT_EQ(b->flags, Z3D_GeometricObject::InitialFlags);
    // b reaches list 1 through its default word, and list 8 stays empty because the 0x8 set above
    // is replaced before b is routed.
    EXPECT_EQ(c.List(1).Count(), 2u);
    EXPECT_EQ(c.List(8).Count(), 0u);
    EXPECT_EQ(c.flagsUnion, 0x20u | Z3D_GeometricObject::InitialFlags);
}

TEST_F(RenderListFixture, ThePriorityListGoesByDescendingOrderValue) {
    Z3D_PriorityList l(4);
    Z3D_GeometricObject* a = Object(1);
    Z3D_GeometricObject* b = Object(1);
    Z3D_GeometricObject* c = Object(1);
    // All three share one depth, so depth cannot decide. The values are 50 for a, 10 + 100 for b
    // through the state bit, and 90 for c, hence b, c, a.
    a->reserved[0] = 50;
    b->reserved[0] = 10;
    b->stateFlags = 0x40;  // 110
    c->reserved[0] = 90;
    for (Z3D_Visual* v : {a, b, c}) l.Add(v);
    l.Sort();
    EXPECT_EQ(Order(l), (std::vector<Z3D_Visual*>{b, c, a}));
}

TEST_F(RenderListFixture, TheSubCollectorTakesTheChainsVisualsWithFlag2) {
    Z3D_VisualSubCollector s;
    Z3D_GeometricObject* a = Object(9);
    Z3D_GeometricObject* b = Object(2);
    Z3D_GeometricObject* c = Object(5);
    a->flags = 2;
    b->flags = 0;
    c->flags = 2;
    a->LinkChild(c);
    a->LinkChild(b);
    s.AddVisual(a);
    s.Finish();
    // b is nearest but lacks the flag. The other two come near first, 5 before 9, although a heads
    // the chain.
    EXPECT_EQ(Order(s.list), (std::vector<Z3D_Visual*>{c, a}));
}

}  // namespace
