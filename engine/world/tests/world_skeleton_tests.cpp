// Skeleton data and skeleton components, read from bytes built from the
// stored formats; the channel buffers of the animation binding.

#include <gtest/gtest.h>

#include <cmath>

#include "anim/animation/ObjectList.h"
#include "anim/animation/ObjectRead.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackListPlay.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/visuals/BonePalette.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/TypeBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/Object.h"
#include "world/ObjectTable.h"
#include "world/Skeleton.h"
#include "world/TextList.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

// Keys of the skeleton data files, in a number range of their own: DataKey(1) is 0x0E000001. A
// test registers a file under such a key and reads it back under the same one; the table-driven
// tests use the index of the case as the number.
constexpr uint32_t DataKey(uint32_t n) { return 0x0E000000u + n; }

// The name key follows from the object number, so MakeBone(4, ...) is found again under 0x104. The
// default parent 0xFFFFFFFF means no parent and reads back as -1. Fields not set here keep the
// layout's own values until a test changes them.
SkeletonBone MakeBone(uint32_t object, uint16_t channel, uint32_t parent = 0xFFFFFFFF) {
    SkeletonBone b;
    b.objectKey = ObjectKey(object);
    b.channel = channel;
    b.parent = parent;
    b.nameKey = 0x100 + object;
    b.name = "bone" + std::to_string(object);
    return b;
}

// The tests keep one order: register every file, call Open, then queue loads and process them.
// LoadCarrier calls Open itself, so files for it must be registered beforehand. Read gives back
// data that SKL_DataFinish has not yet worked on, which lets a test look at the state before and
// after that step.
class SkeletonData : public WorldDataTest {
protected:
    static void DestroyObject(OBJ* o) { OBJ_Destroy(o, false, false); }
    static void UnregisterComponent(SKL* c) { c->Unregister(true); }
    // Adds plain objects under the keys 1 to n, the ones MakeBone(1) to MakeBone(n) refer to. A
    // bone made with a higher number has no object unless the test adds it.
    void AddBoneObjects(uint32_t n) {
        for (uint32_t i = 1; i <= n; ++i) AddObject(ObjectKey(i), ObjectFileLayout{});
    }
    void AddData(uint32_t key, const SkeletonLayout& l) { Add(key, Hex(key) + ".skd", SkeletonDataFile(l)); }
    // A world of one object, key 10 at height 7, carrying `components`;
    // answers the loaded object.
    OBJ* LoadCarrier(const std::vector<std::pair<uint32_t, uint16_t>>& components) {
        // Object 10, world 1 and list 1 are taken by this helper, so a test that uses it must pick
        // other numbers for its own files; the table test takes list 2 for that reason.
        ObjectFileLayout o;
        o.components = components;
        // The count is stored apart from the component list, so it has to be set along with it.
        o.storedComponentCount = uint32_t(components.size());
        // The height is what tells a global placement from a local one later on: a bone at local
        // (4, 0, 0) must come out at (4, 7, 0).
        o.position[1] = 7.0f;
        AddObject(ObjectKey(10), o);
        WorldFileLayout w;
        w.objects = {{ObjectKey(10), 0}};
        AddWorld(WorldKey(1), w);
        AddList(ListKey(1), {{WorldKey(1), 0}});
        Open();
        // Exactly one world is listed, so any other answer is a failed load. The null result then
        // stops the caller at its own assertion.
        if (WOR_LoadList(ListKey(1), false) != 1) return nullptr;
        World* world = WOR_FindWorldByKey(WorldKey(1));
        return world && !world->objects.empty() ? world->objects[0] : nullptr;
    }
    // QueueLoad only files the request; out is filled while ProcessRequests runs and must not be
    // looked at before. The pointer goes through Held together with its release function, so tests
    // do not release the data themselves.
    SKL_Data* Read(uint32_t key) {
        void* out = nullptr;
        wor::QueueLoad(key, nullptr, &out, SKL_DataRead, "test");
        wor::ProcessRequests();
        return Held(static_cast<SKL_Data*>(out), SKL_DataRelease);
    }
};

// Every version is given the same bone apart from its value, and the table says what must survive.
// A field that a version does not carry has to show its default: the stored level-of-detail group
// 4 reads as 0 in version 1 and as 4 from version 3 on.
TEST_F(SkeletonData, EachVersionReadsItsBoneFields) {
    struct Case {
        uint32_t version;
        bool inHeader;
        uint16_t wordA;
        uint32_t value;
        uint16_t lod;
        uint32_t nameKey;
        const char* name;
        bool bindPose;
    } cases[] = {
        {1, false, 1, 9, 0, 0, "", false},          {3, false, 1, 9, 4, 0, "", false},
        {5, false, 7, 9, 4, 0, "", false},          {8, false, 7, 9, 4, 0, "", false},
        {9, false, 7, 9, 4, 0, "", true},           {11, false, 7, 9, 4, 0x101, "", true},
        {12, false, 7, 9, 4, 0x101, "", true},      {13, false, 7, 0x12345, 4, 0x101, "bone1", true},
        {14, true, 7, 0x12345, 4, 0x101, "bone1", true},
    };
    AddBoneObjects(1);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SkeletonLayout l;
        l.version = cases[i].version;
        l.versionInHeader = cases[i].inHeader;
        SkeletonBone b = MakeBone(1, 3);
        // 0x12345 does not fit in 16 bits, so from version 13 on the reader must keep more than a
        // short word. Earlier versions get 9, which fits either way.
        b.value = cases[i].version >= 13 ? 0x12345 : 9;
        b.lodGroup = 4;
        // Position and scale are both 2, unlike the defaults, so a bind pose that was read can be
        // told from one that was not: before version 9 the position stays 0 and no scale is
        // reported.
        b.position[0] = 2.0f;
        b.scale[0] = 2.0f;
        l.bones = {b};
        l.matrixSets = {{{5, 3}}};
        l.obsoleteCount = 1;
        // These bytes lie after the bones, so they come out right only if the reader has consumed
        // the exact size of the bone records of that version.
        l.extra = {1, 2, 3};
        l.skipLength = 5;
        AddData(DataKey(i), l);
    }
    Open();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.version);
        SKL_Data* d = Read(DataKey(i));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->bones.size(), 1u);
        const SKL_BoneRecord& b = d->bones[0];
        EXPECT_EQ(b.channel, 3u);
        EXPECT_EQ(b.wordA, c.wordA);
        EXPECT_EQ(b.value, c.value);
        EXPECT_EQ(b.lodGroup, c.lod);
        EXPECT_EQ(b.nameKey, c.nameKey);
        EXPECT_EQ(b.name, c.name);
        ASSERT_NE(b.object, nullptr);
        EXPECT_FLOAT_EQ(d->localBind[0].position.x, c.bindPose ? 2.0f : 0.0f);
        EXPECT_EQ(d->localBind[0].HasScale(), c.bindPose);
        EXPECT_EQ(d->parents[0], -1);
        // Matrix sets are expected from version 4 on. For versions 1 and 3 the flag must stay
        // false even though the layout was given a set.
        EXPECT_EQ(d->hasMatrixSets, c.version >= 4);
        if (c.version >= 4) {
            ASSERT_EQ(d->matrixSets.size(), 1u);
            ASSERT_EQ(d->matrixSets[0].size(), 1u);
            EXPECT_EQ(d->matrixSets[0][0].id, 5);
            EXPECT_FLOAT_EQ(d->matrixSets[0][0].vector[2], 3.0f);
            EXPECT_FLOAT_EQ(d->matrixSets[0][0].matrix.m[3][3], 15.0f);
        }
        EXPECT_EQ(d->extra, c.version >= 8 ? std::vector<uint8_t>({1, 2, 3}) : std::vector<uint8_t>());
    }
}

TEST_F(SkeletonData, BoneCountsAndParentsFromTheDataAreNotTrusted) {
    AddBoneObjects(3);
    // Four stored records for two entries: the last two are read past.
    SkeletonLayout more;
    more.bones = {MakeBone(1, 0), MakeBone(2, 1, 0), MakeBone(3, 2, 1), MakeBone(3, 3, 2)};
    // The entries decide how many bones there are, here two, while the payload holds four records.
    // The two surplus records must still be consumed, or the extra bytes behind them would be read
    // from the wrong place.
    more.entries = {more.bones[0], more.bones[1]};
    more.extra = {9, 9};
    AddData(DataKey(1), more);
    // Parents out of range, naming the bone itself or a later bone.
    SkeletonLayout parents;
    parents.bones = {MakeBone(1, 0, 7), MakeBone(2, 1, 1), MakeBone(3, 2, 0)};
    // With this line and the next the stored parents are 2, 0x80000000 and 0. Bone 0 names a later
    // bone and bone 1 a number that is negative as a signed index, so both become -1; bone 2 names
    // the earlier bone 0 and keeps it.
    parents.bones[0].parent = 2;
    parents.bones[1].parent = 0x80000000u;
    AddData(DataKey(2), parents);
    // A stored count far beyond the payload.
    SkeletonLayout huge;
    huge.bones = {MakeBone(1, 0)};
    // The file has a single entry, so one bone must result, and the stored count must not drive
    // the size of the arrays.
    huge.storedCount = 0x7FFFFFFF;
    AddData(DataKey(3), huge);
    Open();

    SKL_Data* d = Read(DataKey(1));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->bones.size(), 2u);
    EXPECT_EQ(d->parents, (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(d->extra, (std::vector<uint8_t>{9, 9})) << "the blocks after the bones stay in place";

    SKL_Data* p = Read(DataKey(2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parents, (std::vector<int32_t>{-1, -1, 0}));

    SKL_Data* h = Read(DataKey(3));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->bones.size(), 1u);
}

TEST_F(SkeletonData, BonesNamingResourcesThatAreNoObjectsAreDropped) {
    AddBoneObjects(1);
    AddList(ListKey(1), {});
    SkeletonLayout l;
    SkeletonBone notObject = MakeBone(1, 1);
    // The key exists and can be loaded, but it names a list. This differs from a missing object,
    // where nothing is found under the key at all.
    notObject.objectKey = ListKey(1);
    l.bones = {MakeBone(1, 0), notObject};
    AddData(DataKey(1), l);
    Open();
    // The list is loaded already: sharing it by key would hand a bone a
    // list for an object.
    void* list = nullptr;
    wor::QueueLoad(ListKey(1), nullptr, &list, SKL_DataRead, "test");
    wor::ProcessRequests();
    // Held keeps the list loaded while the skeleton data is read, so the key is already in use
    // when the second bone asks for its object.
    Held(static_cast<SKL_Data*>(list), SKL_DataRelease);
    SKL_Data* d = Read(DataKey(1));
    ASSERT_NE(d, nullptr);
    // Reading keeps the record with a null object, so the bone numbers still match the stored
    // ones. Only the finish step removes it.
    EXPECT_EQ(d->bones[1].object, nullptr);
    SKL_DataFinish(d);
    ASSERT_EQ(d->bones.size(), 1u);
    EXPECT_EQ(d->bones[0].object->key, ObjectKey(1));
}

TEST_F(SkeletonData, AComponentWhoseDataKeyNamesAnotherKindHasNoData) {
    AddList(ListKey(1), {});
    Add(ComponentKey(1), "s.skl", SkeletonComponentFile(ListKey(1), 0));
    Open();
    void* list = nullptr;
    // The list is queued ahead of the component, so its key is already taken by an object list
    // when the component asks for skeleton data under the same key.
    wor::QueueLoad(ListKey(1), nullptr, &list, OBJ_ObjectListLoad, "test");
    void* out = nullptr;
    wor::QueueLoad(ComponentKey(1), nullptr, &out, SKL_ReadComponent, "test");
    wor::ProcessRequests();
    Held(static_cast<OBJ_ObjectList*>(list), OBJ_ObjectListRelease);
    auto* c = Held(static_cast<SKL*>(out), UnregisterComponent);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(list, nullptr);
    // A component without data is a valid state: OnLoaded must leave the pointer null, and the
    // PostUpdate below must get through without bones.
    c->OnLoaded();
    EXPECT_EQ(c->data, nullptr);
    c->PostUpdate();
}

// The component reader by version and header form: the data key, the
// box of the bounding visual, the component word and the level-of-detail
// bytes, and the flags the reader sets.
TEST_F(SkeletonData, EachComponentVersionReadsItsFields) {
    // Each row pairs stored values with the expected result. Version 1 takes only the data key,
    // version 2 adds the box, and version 3 adds the component word and the levels. Levels are
    // stored as 32-bit values but kept as five bytes: 0x1FF becomes 0xFF, missing ones are 0, and
    // those past the fifth are dropped.
    struct Case {
        const char* name;
        uint16_t version;
        bool extended;
        uint16_t fourth;
        uint32_t storedFlags;
        std::vector<uint32_t> levels;
        int64_t storedLevels;
        uint32_t dataKey;
        // expected
        bool boxRead;
        uint32_t word;
        std::vector<uint8_t> levelBytes;
        bool applyRequested;
        bool hasData;
    } cases[] = {
        {"KeyOnly", 1, false, 0, 0xABC00000, {}, -1, DataKey(1), false, 0, {0, 0, 0, 0, 0}, true, true},
        {"WithBox", 2, false, 0, 0, {}, -1, DataKey(1), true, 0, {0, 0, 0, 0, 0}, true, true},
        {"WithLevels", 3, false, 0, 0, {0x1FF, 2, 3}, -1, DataKey(1), true, 0xBEEF, {0xFF, 2, 3, 0, 0}, true, true},
        {"FourthWordOne", 3, true, 1, 0, {1}, -1, DataKey(1), true, 0xBEEF, {1, 0, 0, 0, 0}, true, true},
        {"FourthWordTwo", 3, true, 2, 0, {1}, -1, DataKey(1), true, 0xBEEF, {1, 0, 0, 0, 0}, false, true},
        {"LevelsPastFive", 3, false, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, -1, DataKey(1), true, 0xBEEF,
         {1, 2, 3, 4, 5}, true, true},
        {"LevelCountBeyondThePayload", 3, false, 0, 0, {7, 8}, 0x7FFFFFFF, DataKey(1), true, 0xBEEF,
         {7, 8, 0, 0, 0}, true, true},
        {"NullKey", 3, false, 0, 0, {}, -1, 0, true, 0xBEEF, {0, 0, 0, 0, 0}, true, false},
    };
    AddBoneObjects(1);
    SkeletonLayout data;
    data.bones = {MakeBone(1, 0)};
    AddData(DataKey(1), data);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SkeletonComponentLayout l;
        l.flags = c.storedFlags;
        l.version = c.version;
        l.extendedHeader = c.extended;
        // Only the extended header makes use of this word: 1 leaves the apply request set, 2
        // clears it. The rows with the short header all expect the request to be set.
        l.fourthWord = c.fourth;
        l.id = 12;
        l.dataKey = c.dataKey;
        // The corners are chosen to differ from the box a component has without a stored one. The
        // minimum y is 0 against -1 and the maximum z is 6 against 1, which are the two values
        // checked below.
        l.boxMinimum[0] = -1, l.boxMinimum[1] = 0, l.boxMinimum[2] = 2;
        l.boxMaximum[0] = 3, l.boxMaximum[1] = 4, l.boxMaximum[2] = 6;
        l.boxCentre[0] = 1, l.boxCentre[1] = 2, l.boxCentre[2] = 4;
        l.componentWord = 0xBEEF;
        l.levels = c.levels;
        l.storedLevelCount = c.storedLevels;
        Add(ComponentKey(i), "s" + std::to_string(i) + ".skl", SkeletonComponentFile(l));
    }
    Open();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        void* out = nullptr;
        wor::QueueLoad(ComponentKey(i), nullptr, &out, SKL_ReadComponent, "test");
        wor::ProcessRequests();
        auto* s = Held(static_cast<SKL*>(out), UnregisterComponent);
        ASSERT_NE(s, nullptr);
        s->OnLoaded();
        EXPECT_EQ(s->data != nullptr, c.hasData);
        EXPECT_EQ(s->componentWord, c.word);
        EXPECT_EQ(std::vector<uint8_t>(std::begin(s->channelBufferFlags), std::end(s->channelBufferFlags)),
                  c.levelBytes);
        for (SKL_ChannelBuffer* b : s->channelBuffers) EXPECT_EQ(b, nullptr);
        EXPECT_EQ(s->flags & 0xFFFF0000u, SKL_LoadedFlag) << "the stored upper half is dropped";
        EXPECT_EQ((s->flags & MDF_ApplyRequested) != 0, c.applyRequested);
        EXPECT_NE(s->flags & MDF_ApplyActive, 0u);
        // The id 12 is put into every layout, but only the extended header brings it through; with
        // the short one it stays 0.
        EXPECT_EQ(s->id, c.extended ? 12 : 0);
        ASSERT_NE(s->renderInstance, nullptr) << "nothing was written past the level table";
        ASSERT_NE(s->GetBoundingVolume(), nullptr);
        mth::Box box;
        s->GetBoundingVolume()->GetBox(box);
        EXPECT_FLOAT_EQ(box.minimum.y, c.boxRead ? 0.0f : -1.0f);
        EXPECT_FLOAT_EQ(box.maximum.z, c.boxRead ? 6.0f : 1.0f);
    }
}

TEST_F(SkeletonData, TruncatedDataKeepsWhatWasRead) {
    AddBoneObjects(2);
    SkeletonLayout l;
    l.bones = {MakeBone(1, 0), MakeBone(2, 1, 0)};
    l.matrixSets = {{{1, 3}, {2, 0}}};
    l.extra = {1, 2, 3, 4};
    const Bytes whole = SkeletonDataFile(l);
    const size_t size = PayloadSize(whole);
    // The cuts run from an empty payload to one that lacks just its last byte, with several that
    // end among the stored fields.
    const size_t cuts[] = {0, 3, 8, 50, 100, size / 2, size - 1};
    for (uint32_t i = 0; i < std::size(cuts); ++i) Add(DataKey(i), "c" + std::to_string(i), CutPayload(whole, cuts[i]));
    Open();
    for (uint32_t i = 0; i < std::size(cuts); ++i) {
        SCOPED_TRACE(cuts[i]);
        SKL_Data* d = Read(DataKey(i));
        ASSERT_NE(d, nullptr);
        // Even the cut at 0 must give two bones, since the number comes from the entries and not
        // from the payload. The parents and local poses have the same length, so code that indexes
        // all three by bone number stays in range.
        EXPECT_EQ(d->bones.size(), 2u) << "one bone per entry whatever the payload holds";
        EXPECT_EQ(d->parents.size(), 2u);
        EXPECT_EQ(d->localBind.size(), 2u);
    }
}

// Five bones go in and three remain. Bone 0 has no object, and bone 4 hangs under object 9, which
// the skeleton does not contain. The others are ordered so that a father stands before its
// children, which lets global poses be built in one forward pass.
TEST_F(SkeletonData, FinishDropsBonesWithoutObjectsAndOrdersTheRest) {
    AddBoneObjects(3);
    ObjectFileLayout child;
    child.fatherKey = ObjectKey(2);
    AddObject(ObjectKey(4), child);
    ObjectFileLayout outside;
    outside.fatherKey = ObjectKey(9);
    AddObject(ObjectKey(9), ObjectFileLayout{});
    AddObject(ObjectKey(5), outside);
    SkeletonLayout l;
    // Bone 0 is missing its object; channel 0 sits on bone 2; bone 4's
    // father is no bone of the skeleton.
    SkeletonBone missing = MakeBone(8, 5);
    SkeletonBone b1 = MakeBone(1, 2), b2 = MakeBone(2, 0), b3 = MakeBone(4, 1, 2), b4 = MakeBone(5, 3);
    b1.position[0] = 1.0f;
    b3.position[0] = 3.0f;
    b2.position[1] = 10.0f;
    l.bones = {missing, b1, b2, b3, b4};
    l.extra = {1};
    AddData(DataKey(1), l);
    Open();
    void* outsider = nullptr;
    // Object 9 is loaded and held for the length of the test, so object 5 has a real father that
    // merely is not a bone.
    wor::QueueLoad(ObjectKey(9), nullptr, &outsider, OBJ_ReadObject, "test");
    SKL_Data* d = Read(DataKey(1));
    Held(static_cast<OBJ*>(outsider), DestroyObject);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(outsider, nullptr);
    SKL_DataFinish(d);
    ASSERT_EQ(d->bones.size(), 3u);
    // Channel 0 first, then by channel under each father.
    EXPECT_EQ(d->bones[0].object->key, ObjectKey(2));
    EXPECT_EQ(d->bones[1].object->key, ObjectKey(4));
    EXPECT_EQ(d->bones[2].object->key, ObjectKey(1));
    // Objects 2, 4 and 1 now stand at 0, 1 and 2. Object 4 was stored with parent 2, the old place
    // of object 2, and must now name 0.
    EXPECT_EQ(d->parents, (std::vector<int32_t>{-1, 0, -1}));
    EXPECT_TRUE(d->extra.empty()) << "bones were removed";
    EXPECT_EQ(d->channelCount, 3u);
    EXPECT_EQ(d->channelMap, (std::vector<int32_t>{0, 1, 2}));
    // Object 4 has the name key 0x100 + 4 and stands at index 1 after the sorting. A name that no
    // bone has gives -1.
    EXPECT_EQ(SKL_DataFindBone(d, 0x104), 1);
    EXPECT_EQ(SKL_DataFindBone(d, 0x999), -1);
    // The child's global bind pose is its local one moved by its father.
    EXPECT_FLOAT_EQ(d->globalBind[1].position.x, 3.0f);
    EXPECT_FLOAT_EQ(d->globalBind[1].position.y, 10.0f);
    EXPECT_EQ(d->bones[1].object->renderMode, 3);
    // The flag is taken before the second call, which shows that the first one set it. The second
    // call must leave the three bones as they are.
    const uint32_t finished = d->finished;
    SKL_DataFinish(d);
    EXPECT_EQ(finished, 1u);
    EXPECT_EQ(d->bones.size(), 3u);
}

TEST_F(SkeletonData, TheRootChannelBoneLeavesItsBoneFather) {
    AddObject(ObjectKey(1), ObjectFileLayout{});
    ObjectFileLayout root;
    // Object 1 is both a bone and the father of the bone on channel 0. Finishing must undo that
    // link, and as object 1 stands at the origin, the local x of 5 is also the world x that has to
    // remain.
    root.fatherKey = ObjectKey(1);
    root.position[0] = 5.0f;
    AddObject(ObjectKey(2), root);
    SkeletonLayout l;
    l.bones = {MakeBone(1, 1), MakeBone(2, 0)};
    AddData(DataKey(1), l);
    Open();
    SKL_Data* d = Read(DataKey(1));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->bones[1].object, nullptr);
    SKL_DataFinish(d);
    ASSERT_EQ(d->bones.size(), 2u);
    EXPECT_EQ(d->bones[0].object->key, ObjectKey(2)) << "channel 0 comes first";
    EXPECT_EQ(OBJ_GetFather(d->bones[0].object), nullptr);
    EXPECT_FLOAT_EQ(d->bones[0].object->GetPosition().x, 5.0f) << "keeps its world placement";
}

TEST_F(SkeletonData, ChannelMapKeepsTheLaterBoneAndShrinksWithTheTopChannel) {
    AddBoneObjects(3);
    SkeletonLayout l;
    l.bones = {MakeBone(1, 1), MakeBone(2, 1), MakeBone(3, 4)};
    AddData(DataKey(1), l);
    Open();
    SKL_Data* d = Read(DataKey(1));
    ASSERT_NE(d, nullptr);
    // Only the index is built here, not the full finish, so the bones keep their stored order. The
    // channels are 1, 1 and 4; the count is the highest channel plus one, hence 5, with gaps at 0,
    // 2 and 3.
    SKL_DataBuildIndex(d);
    EXPECT_EQ(d->channelCount, 5u);
    EXPECT_EQ(d->channelMap[1], 1) << "the later bone on a channel wins";
    // This removes the only bone on channel 4. The highest channel left is 1, so count and map
    // both shrink to 2.
    SKL_DataRemoveBone(d, 2);
    EXPECT_EQ(d->channelCount, 2u);
    EXPECT_EQ(d->channelMap.size(), 2u);
    SKL c;
    c.data = d;
    EXPECT_NE(SKL_GetChannelObject(&c, 1), nullptr);
    // The count itself is the first channel out of range and must give null instead of reading
    // past the map.
    EXPECT_EQ(SKL_GetChannelObject(&c, d->channelCount), nullptr);
    // The component only borrows the data, which is already handed to Held for release, so it must
    // let go of it before it is destroyed.
    c.data = nullptr;
    SKL_WaitPoseJob(&c);  // no pending job: returns at once
}

// No files are involved: the data and the component are put together by hand. A track's channel
// leads through channelMap to a bone, and that bone's level-of-detail group picks the buffer that
// lists the track's index. Channel 0 thus fills buffer 0 and channel 1 fills buffer 3.
TEST(SkeletonChannelBuffers, TracksPastTheBufferAreCutAndTheTerminatorStays) {
    SKL_Data data;
    data.bones.resize(2);
    data.bones[1].lodGroup = 3;
    data.channelCount = 3;
    data.channelMap = {0, 1, -1};  // channel 2 is bound to no bone
    SKL c;
    c.data = &data;
    ANI_TrackList list;
    auto track = [](uint8_t kind, uint8_t bone) {
        ANI_Track t;
        t.kind = kind;
        t.bone = bone;
        return t;
    };
    // The tracks alternate between the channels, so the 200 even indices go to buffer 0 and the
    // 200 odd ones to buffer 3.
    for (int i = 0; i < 400; ++i) list.tracks.push_back(track(2, uint8_t(i % 2)));
    list.tracks.push_back(track(3, 2));  // drives no bone: not listed
    list.tracks.push_back(track(1, 255));
    // The setting belongs to no object and would carry over into later tests, so it is switched
    // off again right after the call that needs it.
    ANI_SetLevelOfDetail(true);
    ANI_TrackListInstance player;
    const ANI_TrackList* slot = nullptr;
    ANI_SetTrackList(&player, &list, &slot, nullptr, &c);
    ANI_SetLevelOfDetail(false);
    EXPECT_EQ(slot, &list);
    EXPECT_EQ(player.entries.size(), list.tracks.size()) << "the instance is prepared for the list";
    ASSERT_NE(c.channelBuffers[0], nullptr);
    EXPECT_EQ(c.channelBuffers[0]->count, 201u) << "200 bone-0 tracks and the track of kind 1";
    // The even tracks take the slots 0 to 199. The track of kind 1 has index 401 in the list and
    // follows them at slot 200, with the closing -1 behind it.
    EXPECT_EQ(c.channelBuffers[0]->indices[200], 401);
    EXPECT_EQ(c.channelBuffers[0]->indices[201], -1);
    EXPECT_EQ(c.channelBuffers[3]->count, 200u);
    EXPECT_EQ(c.channelBuffers[3]->indices[1], 3);
    // 600 tracks all aim at buffer 0, more than it holds. The count stops at the capacity and the
    // slot after it still holds -1, so the index array needs one slot more than the capacity.
    list.tracks.assign(600, track(1, 255));
    ANI_FillChannelBuffers(&c, &list);
    EXPECT_EQ(c.channelBuffers[0]->count, SKL_ChannelBufferCapacity);
    EXPECT_EQ(c.channelBuffers[0]->indices[SKL_ChannelBufferCapacity], -1);
    EXPECT_EQ(c.channelBuffers[3]->count, 0u) << "emptied on every rebuild";
    ANI_SetTrackList(&player, nullptr, &slot, nullptr, nullptr);
    EXPECT_EQ(slot, nullptr);
    data.bones.clear();
    // The data is a local variable, so the component must not still point to it when it is
    // destroyed.
    c.data = nullptr;
}

// A world object carrying a skeleton component: the component, its data
// and the bone objects load through the real readers; the palette follows
// the pose after a post-update.
TEST_F(SkeletonData, WorldObjectLoadsItsSkeleton) {
    AddBoneObjects(2);
    SkeletonLayout l;
    SkeletonBone root = MakeBone(1, 0), arm = MakeBone(2, 1, 0);
    arm.position[0] = 4.0f;
    l.bones = {root, arm};
    AddData(DataKey(1), l);
    Add(ComponentKey(1), "s.skl", SkeletonComponentFile(DataKey(1), 0xBEEF));
    // The second number is the component kind, by which OBJ_GetNthComponent finds it again: 6 for
    // the skeleton here, 7 for the table and 8 for the text in the tests below.
    OBJ* carrier = LoadCarrier({{ComponentKey(1), 6}});
    ASSERT_NE(carrier, nullptr);
    auto* s = static_cast<SKL*>(OBJ_GetNthComponent(carrier, 6, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->componentWord, 0xBEEFu);
    ASSERT_NE(s->data, nullptr);
    EXPECT_TRUE(s->data->finished);
    ASSERT_EQ(s->locals.size(), 2u);
    EXPECT_EQ(s->data->bones[1].object->key, ObjectKey(2));
    ASSERT_NE(s->GetBoundingVolume(), nullptr);
    mth::Transform g;
    // The arm is 4 along x from the root, the root is at the carrier's origin and the carrier is
    // at height 7, so channel 1 ends up at (4, 7).
    ASSERT_NE(SKL_GetChannelGlobalMatrix(s, &g, 1), nullptr);
    EXPECT_FLOAT_EQ(g.position.x, 4.0f);
    EXPECT_FLOAT_EQ(g.position.y, 7.0f);
    EXPECT_EQ(SKL_GetChannelGlobalMatrix(s, &g, 2), nullptr) << "no such bone";
    // The palette is expected only after Reinit, and its matrices are filled by the PostUpdate
    // that follows, so the two calls cannot be swapped.
    s->Reinit();
    ASSERT_NE(s->palette, nullptr);
    EXPECT_EQ(s->palette->indexMap[0], 0) << "channel 1 on bone 1";
    s->PostUpdate();
    ASSERT_EQ(s->palette->matrices.size(), 2u);
    // Row 3 holds the translation. It carries the bone's full global position, 4 from the arm and
    // 7 from the carrier.
    EXPECT_FLOAT_EQ(s->palette->matrices[1].m[3][0], 4.0f);
    EXPECT_FLOAT_EQ(s->palette->matrices[1].m[3][1], 7.0f);
}

// A world loaded again after an unload is initialised again: its
// components get their data and their arrays anew and are shared under
// their keys, though every block of the first load was given back and may
// come again at the same address.
TEST_F(SkeletonData, AWorldLoadedAgainAfterAnUnloadIsInitialisedAgain) {
    AddBoneObjects(2);
    SkeletonLayout l;
    l.bones = {MakeBone(1, 0), MakeBone(2, 1, 0)};
    AddData(DataKey(1), l);
    Add(ComponentKey(1), "s.skl", SkeletonComponentFile(DataKey(1), 0));
    constexpr uint32_t kTextList = 0x0B000001;
    Add(kTextList, "l.txl", TextListFile({}));
    Add(ComponentKey(2), "c.txt", TextComponentFile({kTextList}, {}));
    ASSERT_NE(LoadCarrier({{ComponentKey(1), 6}, {ComponentKey(2), 8}}), nullptr);
    // The count after the first load is the measure for the later rounds: a higher one would mean
    // that keys outlived the unload, a lower one that something was not registered again.
    const uint32_t loadedKeys = LOA_LoadedCount();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Round 0 checks the first load as it stands; rounds 1 and 2 unload and load before
        // running the same checks.
        if (round > 0) {
            WOR_UnloadAllWorlds();
            ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
        }
        World* world = WOR_FindWorldByKey(WorldKey(1));
        ASSERT_NE(world, nullptr);
        EXPECT_TRUE(world->initialised);
        ASSERT_EQ(world->objects.size(), 1u);
        OBJ* carrier = world->objects[0];
        auto* s = static_cast<SKL*>(OBJ_GetNthComponent(carrier, 6, 0));
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->data, nullptr);
        EXPECT_TRUE(s->data->finished);
        EXPECT_EQ(s->locals.size(), 2u);
        EXPECT_EQ(s->boneObjects.size(), 2u);
        auto* text = static_cast<TXT*>(OBJ_GetNthComponent(carrier, 8, 0));
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->textLists.size(), 1u);
        EXPECT_NE(text->textLists[0], nullptr) << "the list was taken for another kind";
        EXPECT_EQ(loa::GetInterface()->GetKey(text), ComponentKey(2));
        EXPECT_EQ(LOA_LoadedCount(), loadedKeys);
        EXPECT_EQ(loa::GetInterface()->GetKey(carrier), ObjectKey(10));
        EXPECT_EQ(loa::GetInterface()->GetKey(s), ComponentKey(1));
        EXPECT_EQ(loa::GetInterface()->GetKey(s->data), DataKey(1));
    }
}

// An object table beside a loaded skeleton finds the skeleton's bones: its
// start shape creates an object for the bone it names and the deferred
// update puts that object at the bone's global placement.
TEST_F(SkeletonData, AnObjectTableBuildsAndPlacesAtTheLoadedSkeletonsBones) {
    AddBoneObjects(2);
    SkeletonLayout l;
    SkeletonBone root = MakeBone(1, 0), arm = MakeBone(2, 1, 0);
    arm.position[0] = 4.0f;
    l.bones = {root, arm};
    AddData(DataKey(1), l);
    Add(ComponentKey(1), "s.skl", SkeletonComponentFile(DataKey(1), 0));
    Add(ComponentKey(2), "t.tbl", typesb::TableComponentFile(ListKey(2), ComponentKey(3), 1, 0));
    AddObject(ObjectKey(20), ObjectFileLayout{});
    // The template is listed under the id 3, and the shape entries below ask for their object by
    // that id, not by the key of object 20.
    Add(ListKey(2), "templates.wol", typesb::ObjectListFile({{ObjectKey(20), 3}}));
    typesb::ShapeEntry onArm, onNoBone;
    onArm.bone = arm.nameKey, onArm.second = 9, onArm.object = 3;
    // No bone has the name key 0x999, so this entry must create nothing although its template
    // exists.
    onNoBone.bone = 0x999, onNoBone.object = 3;
    typesb::ShapeTableLayout shapes;
    shapes.shapes = {{"held", {onArm, onNoBone}}};
    Add(ComponentKey(3), "shapes.tbs", typesb::ShapeTableFile(shapes));
    OBJ* carrier = LoadCarrier({{ComponentKey(1), 6}, {ComponentKey(2), 7}});
    ASSERT_NE(carrier, nullptr);
    auto* t = static_cast<TBL_Table*>(OBJ_GetNthComponent(carrier, 7, 0));
    ASSERT_NE(t, nullptr);
    // Reinit applies the start shape and creates the linked object; placing it is left to
    // DeferredUpdate, so the position is checked only after that call.
    t->Reinit();
    ASSERT_EQ(t->links.size(), 1u) << "one object for the bone the skeleton has, none for the other";
    OBJ* made = t->links.begin()->second.object;
    ASSERT_NE(made, nullptr);
    t->DeferredUpdate();
    ASSERT_NE(made->transforms, nullptr);
    EXPECT_FLOAT_EQ(made->Current().position.x, 4.0f);
    EXPECT_FLOAT_EQ(made->Current().position.y, 7.0f);
}

}  // namespace
