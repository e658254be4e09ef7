// The kit's ordered map against std::map: random insert, find and erase
// sequences with the red-black rules checked after every step, order of
// iteration, erasing while walking, and its nodes taken only from the
// kit's hooks (general or pooled) and all given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "KitHooks.h"
#include "testing/SwfWriter.h"
#include "ui/kit/Context.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Player.h"
#include "ui/kit/Pools.h"
#include "ui/kit/Render.h"
#include "ui/kit/Tree.h"

namespace {

namespace swf = qeltest::swf;

// Runs vesk::Tree and TreeSet through the same operations as a std::map model, with Sound
// comparing the two and checking the links after each change. The counting hooks record blocks,
// chunks and owners in g, which the fixture clears before a test and inspects after it. Hooks must
// be installed before a tree or pool set allocates and stay until it is destroyed, so tests that
// switch them keep their objects in inner scopes. The last tests move from a bare tree to one
// backed by pools, then to a player's text run.
kittest::Counts& g = kittest::Counted();
using kittest::CountingAlloc;
using kittest::CountingFree;
constexpr uint32_t kChunk = 65536;
void* ChunkAlloc(uintptr_t owner) { return kittest::CountingChunkAlloc(owner); }
void ChunkFree(void* chunk, uintptr_t owner) { kittest::CountingChunkFree(chunk, owner); }

class KitTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(vesk::IsInitialised());
        // g is a reference, so this assignment clears the shared counts that the hooks write to,
        // not a local copy.
        g = kittest::Counts{};
        ASSERT_EQ(vesk::SetAllocHooks(&CountingAlloc, &CountingFree), 0);
    }
    void TearDown() override {
        // The test's local objects are already destroyed here, so a block still listed was leaked,
        // not merely in use.
        EXPECT_TRUE(g.blocks.empty()) << g.blocks.size() << " blocks never freed";
        EXPECT_TRUE(g.chunksHeld.empty()) << "chunks not given back";
        // Null page hooks turn the pools off again for the next test.
        vesk::SetPageHooks(kChunk, nullptr, nullptr);
        vesk::SetAllocHooks(nullptr, nullptr);
    }
};

using IntTree = vesk::Tree<int32_t, int32_t>;

// Black height of the subtree, or -1 when a rule is broken there.
int BlackHeight(const vesk::TreeLinks* n, const vesk::TreeLinks* parent, std::string& why) {
    // An empty link counts as one black level. A black node with two red leaves therefore gets 1
    // from each side and returns 2, as red adds nothing. Faults go into why and the walk carries
    // on, so with several faults the one written last is reported.
    if (!n) return 1;
    if (n->parent != parent) why = "a child's parent link is wrong";
    if (n->colour > 1) why = "a colour other than red or black";
    if (n->colour == vesk::TreeRed && ((n->left && n->left->colour == vesk::TreeRed) ||
                                       (n->right && n->right->colour == vesk::TreeRed)))
        why = "a red node with a red child";
    const int l = BlackHeight(n->left, n, why), r = BlackHeight(n->right, n, why);
    if (l != r) why = "unequal black heights";
    return l + (n->colour == vesk::TreeBlack ? 1 : 0);
}

// The red-black rules, the header's links and count, and the in-order
// walk against the model.
template <typename Tree>
::testing::AssertionResult Sound(Tree& t, const std::map<int32_t, int32_t>& model) {
    // The header stands outside the tree: its parent is the root, its left the lowest node and its
    // right the highest. The root's own parent link leads back to it.
    const vesk::TreeHeader& h = t.Header();
    std::string why;
    if (h.parent) {
        if (h.parent->colour != vesk::TreeBlack) why = "a red root";
        BlackHeight(h.parent, &h, why);
    }
    if (!why.empty()) return ::testing::AssertionFailure() << why;
    if (t.Size() != model.size()) return ::testing::AssertionFailure() << "count " << t.Size() << " for " << model.size();
    // Returning here keeps begin and rbegin of an empty model from being dereferenced below, and
    // ensures that the header's left and right are real nodes when they are cast.
    if (model.empty()) {
        if (h.left != &h || h.right != &h || h.parent)
            return ::testing::AssertionFailure() << "an empty tree's header does not point to itself";
        return ::testing::AssertionSuccess();
    }
    auto it = t.begin();
    for (const auto& [k, v] : model) {
        if (it == t.end() || it->key != k || it->value != v)
            return ::testing::AssertionFailure() << "walk differs at key " << k;
        ++it;
    }
    // The loop ends with the model's last key, so extra nodes at the end of the tree would show up
    // only here.
    if (it != t.end()) return ::testing::AssertionFailure() << "walk longer than the model";
    if (static_cast<const IntTree::Node*>(h.left)->key != model.begin()->first ||
        static_cast<const IntTree::Node*>(h.right)->key != model.rbegin()->first)
        return ::testing::AssertionFailure() << "leftmost or rightmost stale";
    return ::testing::AssertionSuccess();
}

TEST_F(KitTree, RandomSequencesMatchStdMapAndKeepTheRules) {
    struct Case {
        const char* what;
        uint32_t seed, steps;
        int32_t keys;          // keys drawn from [0, keys)
        int insert, erase;     // weights of 10; the rest finds
        bool ordered = false;  // ascending inserts, then erases from the top
    } cases[] = {
        {"few keys, many repeats", 1, 3000, 16, 4, 4},
        {"mostly inserts", 2, 4000, 2000, 7, 2},
        {"balanced churn", 3, 6000, 300, 4, 4},
        {"sparse keys", 4, 2000, 1 << 30, 5, 3},
        {"ascending then descending", 5, 1000, 1000, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fixed seed repeats the same sequence on each run, so the step number in a failure
        // message can be used to reach it again.
        std::mt19937 rng(c.seed);
        std::uniform_int_distribution<int32_t> key(0, c.keys - 1);
        std::uniform_int_distribution<int> op(0, 9);
        IntTree t;
        std::map<int32_t, int32_t> model;
        for (uint32_t step = 0; step < c.steps; ++step) {
            const bool firstHalf = step < c.steps / 2;
            // With 1000 steps, the ordered case inserts 0 to 499, then step 500 erases 499 and
            // step 999 erases 0. This loads one side of the tree and then strips it, which random
            // keys rarely do.
            const int32_t k = c.ordered ? int32_t(firstHalf ? step : c.steps - 1 - step) : key(rng);
            enum { Insert, Erase, Find } what;
            if (c.ordered) {
                what = firstHalf ? Insert : Erase;
            } else {
                const int o = op(rng);
                // With weights 4 and 4, draws 0 to 3 insert, 4 to 7 erase and 8 to 9 find.
                what = o < c.insert ? Insert : o < c.insert + c.erase ? Erase : Find;
            }
            if (what == Insert) {
                const bool fresh = model.emplace(k, int32_t(step)).second;
                // On a repeated key both emplace and Insert keep the old value and answer false,
                // so the model stays a fair match without special handling.
                ASSERT_EQ(t.Insert(k, int32_t(step)), fresh) << "insert " << k;
            } else if (what == Erase) {
                ASSERT_EQ(t.Erase(k), model.erase(k) == 1) << "erase " << k;
            } else {
                auto it = t.Find(k);
                auto m = model.find(k);
                // This has to stop the test on a mismatch, since the next lines read through the
                // iterator.
                ASSERT_EQ(it != t.end(), m != model.end()) << "find " << k;
                if (m != model.end()) {
                    ASSERT_EQ(it->value, m->second);
                }
            }
            ASSERT_TRUE(Sound(t, model)) << "after step " << step;
        }
        t.Clear();
        EXPECT_TRUE(Sound(t, {}));
        // The counts run on across the cases and are equal here because each case clears its tree
        // first.
        EXPECT_EQ(g.allocs, g.frees) << "every node back through the free hook";
    }
    EXPECT_EQ(g.owners, std::set<uintptr_t>{0}) << "a tree without pools takes kit-global memory";
}

TEST_F(KitTree, FindOrInsertMakesOnceAndClearReleasesEveryValue) {
    IntTree t;
    auto [a, madeA] = t.FindOrInsert(7);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(madeA);
    EXPECT_EQ(a->value, 0) << "a new node's value is value-initialised";
    a->value = 70;
    auto [b, madeB] = t.FindOrInsert(7);
    EXPECT_EQ(b, a);
    EXPECT_FALSE(madeB);
    EXPECT_FALSE(t.Insert(7, 1)) << "insert keeps the value already there";
    // Still 70, the value written through the node pointer, so neither the second FindOrInsert nor
    // the refused Insert touched it.
    EXPECT_EQ(t.Find(7)->value, 70);
    for (int32_t k : {3, 11, 5}) t.Insert(k, k * 10);
    std::map<int32_t, int32_t> released;
    // A map collects the pairs, so the order of release is left open while a second release of the
    // same key fails.
    t.Clear([&](int32_t k, int32_t& v) { EXPECT_TRUE(released.emplace(k, v).second) << "released twice: " << k; });
    EXPECT_EQ(released, (std::map<int32_t, int32_t>{{3, 30}, {5, 50}, {7, 70}, {11, 110}}));
    EXPECT_TRUE(t.Empty());
    EXPECT_EQ(t.begin(), t.end());
    // Four distinct keys, 7, 3, 11 and 5, make four nodes. The repeated calls for 7 must take no
    // memory, not even briefly.
    EXPECT_EQ(g.allocs, 4);
    EXPECT_EQ(g.frees, 4);
}

TEST_F(KitTree, ErasingWhileWalkingVisitsEveryKeyOnceInOrder) {
    IntTree t;
    std::map<int32_t, int32_t> model;
    std::mt19937 rng(9);
    for (int i = 0; i < 500; ++i) {
        const int32_t k = int32_t(rng() % 5000);
        t.Insert(k, k);
        model.emplace(k, k);
    }
    // Copied before the walk, because the model loses keys along with the tree.
    std::vector<int32_t> before;
    for (const auto& [k, v] : model) before.push_back(k);
    std::vector<int32_t> visited;
    for (auto it = t.begin(); it != t.end();) {
        visited.push_back(it->key);
        if (it->key % 3 == 0) {
            // The key must be read before the tree's Erase, which frees the node it sits in.
            model.erase(it->key);
            // Erase hands back the following position. Stepping forward from the erased iterator
            // would read a freed node.
            it = t.Erase(it);
            ASSERT_TRUE(Sound(t, model));
        } else {
            ++it;
        }
    }
    EXPECT_EQ(visited, before) << "each key once, ascending";
    for (const auto& [k, v] : model) EXPECT_NE(k % 3, 0);
    EXPECT_TRUE(Sound(t, model));
}

TEST_F(KitTree, PointerKeysGoByAddress) {
    // All six values are 0, so a tree that compared what the pointers lead to would hold a single
    // key. Being in one array gives the addresses a defined order.
    int cells[6] = {};
    vesk::TreeSet<const int*> t;
    for (int i : {4, 1, 5, 0, 3, 2}) EXPECT_TRUE(t.FindOrInsert(&cells[i]).second);
    EXPECT_FALSE(t.FindOrInsert(&cells[3]).second);
    std::vector<const int*> order;
    for (auto& n : t) order.push_back(n.key);
    EXPECT_EQ(order, (std::vector<const int*>{cells, cells + 1, cells + 2, cells + 3, cells + 4, cells + 5}));
}

TEST_F(KitTree, WithoutMemoryNothingIsInsertedAndTheTreeStaysWhole) {
    IntTree t;
    std::map<int32_t, int32_t> model;
    for (int32_t k = 0; k < 20; ++k) {
        t.Insert(k * 2, k);
        model.emplace(k * 2, k);
    }
    // From here allocation fails. The tree holds the even keys 0 to 38, so 7 and 9 would need new
    // nodes while 8 is already there.
    g.failAfter = 0;
    auto [n, made] = t.FindOrInsert(7);
    EXPECT_EQ(n, nullptr);
    EXPECT_FALSE(made);
    EXPECT_FALSE(t.Insert(9, 1));
    EXPECT_NE(t.FindOrInsert(8).first, nullptr) << "a present key needs no memory";
    // A failed insert must leave links, colours and count as they were, so the model is unchanged
    // too.
    EXPECT_TRUE(Sound(t, model));
    g.failAfter = -1;
}

TEST_F(KitTree, AllocationWithoutHooksFails) {
    vesk::SetAllocHooks(nullptr, nullptr);
    IntTree t;
    EXPECT_EQ(t.FindOrInsert(1).first, nullptr) << "never the C++ heap";
    // Puts back the hooks that the fixture installed, before the tree is destroyed and TearDown
    // runs.
    EXPECT_EQ(vesk::SetAllocHooks(&CountingAlloc, &CountingFree), 0);
}

TEST_F(KitTree, APlayersTreeTakesItsNodesFromThePoolsAndGivesTheChunkBack) {
    ASSERT_EQ(vesk::SetPageHooks(kChunk, &ChunkAlloc, &ChunkFree), 0);
    {
        vesk::PoolSet set(42);
        // Taken after the set is built, so the later comparison counts only what the tree adds.
        const int tables = g.allocs;  // the set's own, from the general hook
        // Declared after the set and so destroyed before it, which lets the nodes return to a set
        // that still exists.
        vesk::Tree<uint16_t, void*> t(&set);
        for (uint16_t id = 0; id < 300; ++id) ASSERT_TRUE(t.Insert(uint16_t(id * 7), nullptr));
        EXPECT_EQ(g.allocs, tables) << "small nodes never reach the general hook";
        EXPECT_EQ(g.chunks, 1);
        EXPECT_TRUE(vesk::PageMapHolds(&*t.begin()));
        for (uint16_t id = 0; id < 300; id += 2) ASSERT_TRUE(t.Erase(uint16_t(id * 7)));
        t.Clear();
        // Checked while the set is alive: Clear alone must release the chunk, not the set's
        // destructor.
        EXPECT_EQ(g.chunkFrees, 1) << "the chunk goes back once its pages are free";
        EXPECT_EQ(set.ChunksHeld(), 0u);
    }
    vesk::SetPageHooks(kChunk, nullptr, nullptr);
    // The counts can be wiped only because the scope above has already returned its memory; a
    // block still held would drop out of TearDown's check.
    g = kittest::Counts{};
    {
        // Pools off: the general hook, with the set's owner.
        vesk::PoolSet set(42);
        vesk::Tree<uint16_t, void*> t(&set);
        t.Insert(1, nullptr);
        EXPECT_EQ(g.allocs, 1);
        EXPECT_EQ(g.owners, std::set<uintptr_t>{42});
    }
    // Nothing cleared the tree by hand, so this one free comes from its destructor at the end of
    // the scope.
    EXPECT_EQ(g.frees, 1);
}

// A text run's glyph groups and the player's other trees live in its pool
// set; nothing is left on the hooks once the player goes.
TEST_F(KitTree, AGlyphGroupOfAPlayersRunIsPoolMemory) {
    // The page hooks go in before Init and before the player, whose pool set is to take its chunks
    // from them.
    ASSERT_EQ(vesk::SetPageHooks(kChunk, &ChunkAlloc, &ChunkFree), 0);
    ASSERT_EQ(vesk::Init(), 0);
    {
        vesk::Player p;
        swf::Movie still(8, 100, 100, 10);
        still.Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
        const std::vector<uint8_t> bytes = still.Build();
        ASSERT_GE(p.LoadMovie(bytes.data(), uint32_t(bytes.size()), 0), 0);
        vesk::HostTexture page;
        vesk::Font f;
        f.designHeight = 8;
        f.pageCount = 1;
        f.pages = {&page};
        f.glyphs = {{65, 0, 0, 0, 1, 1, 0, 0, 6, 8}};
        {
            vesk::TextObject text;
            // Ties the text to the player's render state, so that the run's groups are taken from
            // that player's pools.
            text.state = &p.context->movie->render;
            const uint8_t white[4] = {255, 255, 255, 255};
            vesk::TextRun* run = vesk::AddTextRun(&text, &f, 8, white, 2);
            ASSERT_NE(run, nullptr);
            vesk::AddGlyph(run, 65, 0, 0);
            ASSERT_EQ(run->groups.Size(), 1u);
            EXPECT_TRUE(vesk::PageMapHolds(&*run->groups.begin()));
            // Groups are keyed by the texture page the glyph is on, so one glyph makes one group
            // under this page's address.
            EXPECT_EQ(run->groups.begin()->key, &page);
        }
        f.pages.clear();  // not the font's to release
    }
    vesk::Shutdown();
    // The player's scope has closed and the kit is shut down, so each chunk taken must have been
    // returned by now.
    EXPECT_EQ(g.chunks, g.chunkFrees);
}

}  // namespace
