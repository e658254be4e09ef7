// The four navigation readers on damaged input: well-formed bodies with
// bytes flipped, cut or repeated must fail or load cleanly, never read
// past their stream or index past their records.

#include <gtest/gtest.h>

#include <random>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "navigation/CollisionMap.h"
#include "navigation/Grid.h"
#include "navigation/Network.h"
#include "testing/BigFileBuilder.h"
#include "testing/NavigationSeeds.h"

namespace {

using qeltest::Bytes;
using qeltest::CoiSeed;
using qeltest::GridSeed;
using qeltest::NetSeed;
using qeltest::TableSeed;

// Each run damages a fresh copy of the seed with one to four edits and hands it to read. The
// generator's seed is fixed, so a failing run number leads to the same bytes again.
template <typename F>
void Mutate(const Bytes& seed, uint32_t runs, F read) {
    std::mt19937 rng(11);
    for (uint32_t i = 0; i < runs; ++i) {
        Bytes b = seed;
        const uint32_t edits = 1 + rng() % 4;
        // A cut can leave no bytes at all; the test for empty ends the edits then, since a
        // remainder by a size of 0 is undefined.
        for (uint32_t e = 0; e < edits && !b.empty(); ++e) {
            switch (rng() % 3) {
                case 0: b[rng() % b.size()] = uint8_t(rng()); break;
                case 1: b.resize(rng() % b.size()); break;
                default: b[rng() % b.size()] = 0xFF; break;
            }
        }
        MemoryStream s(b.data(), uint32_t(b.size()));
        StreamReader reader(&s, (i & 1) != 0);
        read(reader, i);
        EXPECT_LE(s.GetPosition(), b.size());
    }
}

TEST(NavigationReaders, DamagedInputFailsOrLoadsCleanly) {
    Mutate(CoiSeed(), 3000, [](StreamReader& r, uint32_t i) {
        COB map;
        map.version = uint16_t(i % 2 ? 20 : 24);
        if (COB_ReadBody(&map, r, 0) && map.boxTree) map.boxTree->FindLeaf({0, 0, 0});
        // The layers are walked even after a failed read, so whatever a partial load leaves has to
        // hold together.
        for (const auto& l : map.layers)
            for (uint16_t n = 0; n < l->staticNodeCount; ++n) l->Position(n);
    });
    Mutate(GridSeed(), 3000, [](StreamReader& r, uint32_t) {
        GRI g;
        if (!GRI_ReadBody(&g, r, 0)) return;
        g.Reinit();
        g.CenterWindow(int32_t(g.Width()) - 1, int32_t(g.Height()) - 1);
        g.GetCapacity({1, 1, 0});
    });
    Mutate(NetSeed(), 3000, [](StreamReader& r, uint32_t i) {
        NET n;
        // Versions change with i % 3 and the byte order with i % 2, so six runs in a row meet all
        // six pairs.
        n.version = uint16_t(i % 3);
        if (!NET_ReadBody(&n, r, 0)) return;
        for (const NET_Node& node : n.nodes)
            for (const NET_Link& l : node.links) EXPECT_TRUE(n.ValidNode(l.target));
    });
    // Deleting null does nothing, so a null answer needs no check.
    Mutate(TableSeed(), 2000, [](StreamReader& r, uint32_t) { delete COB_ReadMaterialTable(r, 0); });
}

}  // namespace
