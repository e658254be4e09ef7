// The ".coi" body, its box tree and layer blocks, and material tables, read
// from bytes laid out by hand after the stored form (both byte orders).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "navigation/BoxTree.h"
#include "navigation/CollisionMap.h"
#include "testing/BigFileBuilder.h"

using qeltest::Bytes;
using qeltest::ResourceBuilder;

namespace {

// What one load left behind. The map is kept even when `ok` is false, so a test can look at it
// after a failure; `left` counts the bytes not consumed.
struct Read {
    std::unique_ptr<COB> map;
    bool ok = false;
    uint32_t left = 0;
};

Read ReadBody(uint16_t version, const Bytes& bytes, bool bigEndian) {
    Read r;
    r.map = std::make_unique<COB>();
    r.map->version = version;
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, bigEndian);
    r.ok = COB_ReadBody(r.map.get(), reader, 0x1234);
    r.left = reader.Remaining();
    return r;
}

// The fields of a map of `version` with no layers: reserved word, keys,
// mode words, then the navigation blocks the version asks for.
Bytes PlainBody(uint16_t version, bool bigEndian, uint16_t zones = 0) {
    // Each condition mirrors a version gate of the stored form: version 0 gives just two keys, 8
    // bytes, and version 3 gives 4 + 8 + 4 + 4 = 20.
    ResourceBuilder b(bigEndian);
    if (version >= 1) b.U32(0xDEADBEEF);
    b.U32(0x0F000001).U32(0x0F000002);
    if (version >= 3) b.U32(0x0F000003);
    if (version >= 2) b.U16(2).U16(7);
    if (version >= 4) {
        if (version >= 16) b.U32(0x55);
        b.U16(0);  // no layers: neither box tree nor layer blocks
        if (version >= 18) b.U32(0);
        if (version >= 14) {
            b.U16(zones);
            // With two zones each names the other as neighbour: (0 + 1) % 2 = 1 and (1 + 1) % 2 =
            // 0. A lone zone stores a neighbour count of 0 and no index.
            for (uint16_t z = 0; z < zones; ++z) {
                b.U16(uint16_t(10 + z)).U16(zones > 1 ? 1 : 0);
                for (int i = 0; i < 6; ++i) b.F32(float(i));
                if (version <= 14) b.U32(0);
                if (zones > 1) b.U16(uint16_t((z + 1) % zones));
            }
        }
        if (version == 24) {
            b.U16(17);  // 17 * (17 / 16 + 1) words
            for (int i = 0; i < 17 * 2; ++i) b.U32(0);
        }
    }
    return b.Payload();
}

// Which optional fields a version stores. A false flag means the default must survive the load:
// all ones for the second key and the chunk group, 0 for both modes, no zones.
struct GateRow {
    uint16_t version;
    bool secondKey, mode, chunkGroup, zones;
};

TEST(CollisionMapReader, EachVersionGateReadsItsFieldsAndNothingMore) {
    const GateRow rows[] = {
        {0, false, false, false, false}, {1, false, false, false, false}, {2, false, true, false, false},
        {3, true, true, false, false},   {4, true, true, false, false},   {5, true, true, false, false},
        {6, true, true, false, false},   {8, true, true, false, false},   {14, true, true, false, true},
        {16, true, true, true, true},    {18, true, true, true, true},    {19, true, true, true, true},
        {20, true, true, true, true},    {21, true, true, true, true},    {22, true, true, true, true},
        {24, true, true, true, true},
    };
    for (const GateRow& row : rows)
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << row.version << (big ? " BE" : " LE"));
            const Bytes bytes = PlainBody(row.version, big, row.zones ? 2 : 0);
            Read r = ReadBody(row.version, bytes, big);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.left, 0u) << "every stored byte is consumed";
            EXPECT_EQ(r.map->meshKeyRead, 0x0F000001u);
            EXPECT_EQ(r.map->tableKeyRead, 0x0F000002u);
            EXPECT_EQ(r.map->secondKeyRead, row.secondKey ? 0x0F000003u : 0xFFFFFFFFu);
            EXPECT_EQ(r.map->mode, row.mode ? 2 : 0);
            EXPECT_EQ(r.map->secondMode, row.mode ? 7 : 0);
            EXPECT_EQ(r.map->chunkGroup, row.chunkGroup ? 0x55u : 0xFFFFFFFFu);
            ASSERT_EQ(r.map->zones.size(), row.zones ? 2u : 0u);
            if (row.zones) {
                EXPECT_EQ(r.map->zones[1].id, 11);
                // The bytes hold the ids 10 and 11 but no names; the reader makes the name from
                // the zone's index, not its id.
                EXPECT_EQ(r.map->zones[1].name, "Zone 1");
                EXPECT_EQ(r.map->zones[0].costs[31], 1.0f);
            }
            EXPECT_TRUE(r.map->layers.empty());
            EXPECT_EQ(r.map->boxTree, nullptr);
            // Damaged: the last byte missing.
            Bytes cut(bytes.begin(), bytes.end() - 1);
            // One byte less leaves the last stored field incomplete, whichever field the version
            // ends with.
            EXPECT_FALSE(ReadBody(row.version, cut, big).ok);
        }
}

// A version-20 map with one layer: a box tree of two boxes and a layer of
// one triangular wall with three nodes and one link.
struct LayerBytes {
    // The bytes describe one wall, three nodes, two boxes and one zone, so these defaults name
    // entries that exist; a test damages the map by changing one of them.
    uint16_t version = 20;
    uint16_t nodeWall = 0;      // wall of node 0
    uint16_t linkTarget = 2;    // node B of the link
    int32_t childBox = 1;       // box index of the root's child
    uint16_t zoneNeighbour = 0; // neighbour of the one zone
};

// The reserved word, three keys, both mode words and the layer count are written without a version
// test, so this writer fits versions from 4 on.
Bytes NavigationMap(const LayerBytes& l, bool big) {
    ResourceBuilder b(big);
    b.U32(0).U32(0x0F000001).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(2).U16(0);
    if (l.version >= 16) b.U32(0xFFFFFFFF);
    b.U16(1);
    // Box tree: two boxes, root (box 0) with one child (box 1).
    b.U32(2);
    // Box 0 holds no items and box 1 holds one, whose second number, 1, is the node the leaf
    // look-up must return. Both boxes span the origin; they differ in one bound, -10 against -9.
    for (int box = 0; box < 2; ++box) {
        b.U16(box == 1 ? 1 : 0);
        b.F32(10).F32(10).F32(1).F32(float(-10 + box)).F32(-10).F32(-1);
        if (box == 1) {
            b.U16(0).U16(1);
            if (l.version < 20) b.U16(0).U16(0);
        }
    }
    b.U32(0).U32(1);                         // root: child follows
    b.U32(uint32_t(l.childBox)).U32(0);      // child: nothing more
    b.U32(0);                                // root: no sibling
    // Layer block.
    b.U16(0);
    for (int i = 0; i < 8; ++i) b.U32(i == 0 ? 1 : 0);
    // The first set of words is 1 followed by zeros and the second is all 2, so taking one set for
    // the other would show in `special[0]`.
    if (l.version > 4)
        for (int i = 0; i < 8; ++i) b.U32(2);
    b.F32(0.001f).F32(0.5f);
    b.U32(1).U32(2);                          // one element, two triangles
    b.U8(0);                                  // triangle 0: no entry
    b.U8(1).U16(1).U16(0).U16(2);             // triangle 1: border edge (0, 2)
    if (l.version >= 5) b.U16(0);
    b.U16(1).U16(0);                          // link 0
    b.U16(1);                                 // one wall
    if (l.version > 4) b.U32(0x100);
    if (l.version > 5) b.U16(0xFFFF);
    b.U16(3).U16(0).U16(1).U16(2).F32(1).F32(1).F32(1);
    // Point p lies at (100p, 50p, 0), so point 2 has x = 200 and point 1 has y = 50, the values
    // the test looks for.
    for (int p = 0; p < 3; ++p) b.U32(uint32_t(p * 100)).U32(uint32_t(p * 50)).F32(0);
    if (l.version < 19) b.U16(0);
    if (l.version < 22) b.U16(0);
    b.U16(3);                                 // three nodes
    for (uint16_t n = 0; n < 3; ++n) {
        b.U16(n == 0 ? l.nodeWall : 0).U16(n).U32(0x100);
        if (l.version != 21) {
            b.U16(1).U16(0).U16(1).F32(0.5f);
            // Node 2 gets an empty second list while nodes 0 and 1 have one entry each, so it
            // alone must turn up in `alwaysTested`.
            b.U16(n == 2 ? 0 : 1);
            if (n != 2) b.U16(0).U16(2).F32(0.25f);
        }
    }
    b.U16(1);                                 // one link 0 - target
    b.U16(0).U16(l.linkTarget).F32(2.5f).U32(1);
    b.U16(2).U32(0).U32(0x100).F32(1).F32(2).F32(3);
    if (l.version > 4) b.U16(1).U16(0);
    if (l.version >= 18) b.U32(0);
    if (l.version >= 14) {
        b.U16(1).U16(3).U16(1);
        for (int i = 0; i < 6; ++i) b.F32(0);
        if (l.version <= 14) b.U32(0);
        b.U16(l.zoneNeighbour);
    }
    return b.Payload();
}

TEST(CollisionMapReader, NavigationBlocksFillLayerTreeAndZones) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "BE" : "LE");
        Read r = ReadBody(20, NavigationMap(LayerBytes{}, big), big);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.left, 0u);
        ASSERT_EQ(r.map->layers.size(), 1u);
        const NavLayer& l = *r.map->layers[0];
        EXPECT_FLOAT_EQ(l.slope, 0.017f) << "a stored slope below 0.017 loads as 0.017";
        EXPECT_EQ(l.special[0], 2u);
        ASSERT_EQ(l.walls.size(), 1u);
        EXPECT_EQ(l.walls[0].points[2].x, 200);
        ASSERT_EQ(l.nodes.size(), 3u);
        EXPECT_EQ(l.Position(1).y, 50) << "a static node sits on its wall's point";
        ASSERT_EQ(l.alwaysTested.size(), 1u) << "only the node with an empty list";
        EXPECT_EQ(l.alwaysTested[0], 2);
        ASSERT_EQ(l.links.size(), 1u);
        EXPECT_EQ(l.links[0].crossings.size(), 1u);
        EXPECT_EQ(l.nodes[2].links.size(), 1u);
        ASSERT_NE(l.triangles[0][1], nullptr);
        EXPECT_EQ(l.triangles[0][1]->border[0].edge, 2);
        ASSERT_NE(r.map->boxTree, nullptr);
        const COB_Box* leaf = r.map->boxTree->FindLeaf({0, 0, 0});
        ASSERT_NE(leaf, nullptr);
        // The root spans the origin too but has no items, so finding node 1 shows that the search
        // went down to the child.
        EXPECT_EQ(leaf->items[0].node, 1);
        ASSERT_EQ(r.map->zones.size(), 1u);
        EXPECT_EQ(r.map->zones[0].id, 3);
    }
}

TEST(CollisionMapReader, DamagedIndicesFailTheLoad) {
    struct Row {
        const char* what;
        LayerBytes bytes;
    };
    LayerBytes wall, link, box, zone, old;
    // Each map gets one bad index. Link target 3 is the first past nodes 0 to 2, box 2 the first
    // past boxes 0 and 1, and zone 1 the first past zone 0, so a check that is off by one would
    // let them through.
    wall.nodeWall = 4;
    link.linkTarget = 3;
    box.childBox = 2;
    zone.zoneNeighbour = 1;
    old.version = 8;
    old.linkTarget = 9;
    const Row rows[] = {{"node on a missing wall", wall},
                        {"link to a missing node", link},
                        {"tree names a missing box", box},
                        {"zone neighbour out of the table", zone},
                        {"old layout, link to a missing node", old}};
    for (const Row& row : rows)
        for (bool big : {false, true}) {
            SCOPED_TRACE(row.what);
            Read r = ReadBody(row.bytes.version, NavigationMap(row.bytes, big), big);
            EXPECT_FALSE(r.ok);
            // The zone neighbour is the last value in the body, after the whole layer block, so
            // even a failure that late must leave no layers in the map.
            EXPECT_TRUE(r.map->layers.empty()) << "nothing of a failed load is kept";
        }
}

TEST(CollisionMapReader, OlderBoxTreesCarryFourBytesMorePerItem) {
    for (uint16_t version : {19, 20}) {
        ResourceBuilder b;
        b.U32(1).U16(2);
        for (int i = 0; i < 6; ++i) b.F32(0);
        for (int item = 0; item < 2; ++item) {
            // The items differ in their node, 5 and 6. If a version 19 read did not pass over the
            // four extra bytes, item 1 would start inside them and give node 0xFFFF.
            b.U16(0).U16(uint16_t(item + 5));
            if (version < 20) b.U32(0xFFFFFFFF);
        }
        b.U32(0).U32(0);
        const Bytes bytes = b.Payload();
        MemoryStream s(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&s);
        COB_BoxTree* tree = nullptr;
        ASSERT_TRUE(COB_BoxTreeRead(reader, version, tree));
        std::unique_ptr<COB_BoxTree> owned(tree);
        EXPECT_EQ(tree->boxes[0].items[1].node, 6);
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

Bytes MaterialTable(uint32_t version, const std::vector<uint32_t>& ids, bool big) {
    ResourceBuilder b(big);
    b.U32(uint32_t(ids.size())).U32(version);
    for (uint32_t id : ids) {
        // A record is 3 + 2 + 4 + 1 + 11 + 18 = 39 words. Words 1 to 4 depend on the id (id 9 has
        // 91 to 94), so a look-up that lands on the wrong record is noticed.
        b.U32(id).U32(0x3F000000).U32(7);  // id, word 16, word 17
        b.U32(0).U32(0);
        for (uint32_t w = 1; w <= 4; ++w) b.U32(id * 10 + w);
        b.U32(0);
        for (uint32_t w = 5; w <= 15; ++w) b.U32(w);
        for (int i = 0; i < 18; ++i) b.U32(0);
    }
    return b.Payload();
}

COB_MaterialTable* ReadTable(const Bytes& bytes, bool big) {
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&s, big);
    return COB_ReadMaterialTable(reader, 0x77);
}

TEST(MaterialTable, LooksUpByHalvingAndNeverAnswersNull) {
    for (bool big : {false, true}) {
        std::unique_ptr<COB_MaterialTable> t(ReadTable(MaterialTable(3, {1, 4, 9, 12}, big), big));
        ASSERT_NE(t, nullptr);
        // Word n sits at words[n - 1]; for id 9, word 2 is 9 * 10 + 2 = 92.
        EXPECT_EQ(t->Find(9)->words[1], 92u) << "word 2";
        EXPECT_EQ(t->Find(12)->words[3], 124u) << "word 4";
        // 5 falls between two ids and 0xFFFFFFFF beyond the last. Both give the one default
        // material, compared by address.
        EXPECT_EQ(t->Find(5), COB_DefaultMaterial());
        EXPECT_EQ(t->Find(0xFFFFFFFF), COB_DefaultMaterial());
        EXPECT_EQ(t->Find(4)->words[16], 7u) << "word 17 as stored";
    }
}

TEST(MaterialTable, VersionAbove1000ReadsAsVersion0) {
    std::unique_ptr<COB_MaterialTable> t(ReadTable(MaterialTable(1001, {2}, false), false));
    ASSERT_NE(t, nullptr);
    // The record stores 0.5 (0x3F000000) and 7 in words 16 and 17; read as version 0, it answers
    // 1.0 and 0 instead. Copying the bytes reads the word as a float without breaking the aliasing
    // rules.
    float word16;
    std::memcpy(&word16, &t->Find(2)->words[15], 4);
    EXPECT_EQ(word16, 1.0f);
    EXPECT_EQ(t->Find(2)->words[16], 0u);
}

TEST(MaterialTable, UnsortedShortOrOverclaimingTablesAreRefused) {
    EXPECT_EQ(ReadTable(MaterialTable(3, {4, 1}, false), false), nullptr) << "unsorted";
    Bytes cut = MaterialTable(3, {1, 2}, false);
    // Two records make 8 + 2 * 156 = 320 bytes. With 319 the first is whole and only the second
    // falls short, so a partly read table must be refused too.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(ReadTable(cut, false), nullptr) << "ends inside a record";
    Bytes claim = MaterialTable(3, {1}, false);
    // The count is the first little-endian word, so these two bytes turn 1 into 0xFFFF, 65535
    // records, while the stream holds one.
    claim[0] = 0xFF;
    claim[1] = 0xFF;
    EXPECT_EQ(ReadTable(claim, false), nullptr) << "count beyond the stream";
}

}  // namespace
