// Saved positions: the stored form of every data version, resolution of
// the stored references, and copies.

#include <gtest/gtest.h>

#include <ostream>

#include "anim/animation/ObjectRead.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldTestKit.h"
#include "world/Object.h"
#include "world/SavePos.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;
using typesb::SaveListLayout;
using typesb::SavePosLayout;

// A layout to store and what the loaded record must hold. names and entries run in step, one
// element for each expected list.
struct SpCase {
    const char* what;
    SavePosLayout layout;
    uint32_t skeletonKey;
    size_t objects;
    std::vector<std::string> names;
    std::vector<size_t> entries;
    friend void PrintTo(const SpCase& c, std::ostream* os) { *os << c.what; }
};

class SavePosRead : public WorldDataTest, public ::testing::WithParamInterface<SpCase> {
protected:
    // Queues the load and runs the queue at once. m starts null, so a resource that yields no
    // record comes back as null, which the headerless test relies on.
    SP_SavePos* Load(uint32_t key) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), SP_Read, "SP_Read");
        wor::ProcessRequests();
        return static_cast<SP_SavePos*>(m);
    }
};

TEST_P(SavePosRead, ReadsTheFieldsOfItsVersionWithinTheEntry) {
    const SpCase& c = GetParam();
    Add(ComponentKey(1), "s.sp", typesb::SavePosFile(c.layout));
    Open();
    SP_SavePos* s = Load(ComponentKey(1));
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->skeletonKey, c.skeletonKey) << c.what;
    EXPECT_EQ(s->objectRefs.size(), c.objects) << c.what;
    std::vector<std::string> names;
    std::vector<size_t> entries;
    for (const SP_List& l : s->lists) {
        names.emplace_back(l.name);
        entries.push_back(l.entries.size());
    }
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(entries, c.entries) << c.what;
    s->Unregister(true);
}

// The skeleton key is set whatever the version, so a case that expects 0 shows that the version
// has no such field. The stored counts are 64 bits wide to keep a stored 0xFFFFFFFF apart from -1,
// which leaves the counts to the vectors.
SavePosLayout Sp(uint16_t header, uint32_t data, std::vector<uint32_t> objects, std::vector<SaveListLayout> lists,
                 int64_t storedObjects = -1, int64_t storedLists = -1) {
    SavePosLayout s;
    s.headerVersion = header;
    s.dataVersion = data;
    s.skeletonKey = 0x06000042;
    s.objects = std::move(objects);
    s.lists = std::move(lists);
    s.storedObjects = storedObjects;
    s.storedLists = storedLists;
    return s;
}

// Entry i gets ObjectKey(i + 1) and the value i: List("run", 2) holds ObjectKey(1) with 0 and
// ObjectKey(2) with 1.
SaveListLayout List(std::string name, size_t n, int64_t stored = -1) {
    SaveListLayout l;
    l.name = std::move(name);
    for (size_t i = 0; i < n; ++i) l.entries.push_back({ObjectKey(uint32_t(i + 1)), float(i)});
    l.storedCount = stored;
    return l;
}

// Header version 1 stands for data version 1 even with 7 in the data field, hence names but no
// key. Oversized counts must stop at the end of the entry; 0x40000000 references of 4 bytes would
// be 2^32 bytes, which a 32-bit product turns into 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavePosRead,
    ::testing::Values(
        SpCase{"data version 0: no key, no names",
               Sp(0, 0, {1}, {List("", 1), List("", 0)}),
               0,
               1,
               {"Save List 0", "Save List 1"},
               {1, 0}},
        SpCase{"data version 1: names, no key", Sp(0, 1, {}, {List("run", 2)}), 0, 0, {"run"}, {2}},
        SpCase{"data version 2: the skeleton key", Sp(0, 2, {1, 2}, {List("a", 1)}), 0x06000042, 2, {"a"}, {1}},
        SpCase{"header version 1 is the data version", Sp(1, 7, {3}, {List("h", 1)}), 0, 1, {"h"}, {1}},
        SpCase{"a list count of 0 leaves no list", Sp(0, 2, {}, {}), 0x06000042, 0, {}, {}},
        SpCase{"counts of every bit",
               Sp(0, 2, {5}, {List("x", 1, 0xFFFFFFFF)}, -1, 0xFFFFFFFF),
               0x06000042,
               1,
               {"x"},
               {1}},
        SpCase{"an object count beyond the entry", Sp(0, 0, {5}, {}, 0x40000000), 0, 2, {}, {}}));

// TEST_F cases of this fixture have no parameter, so GetParam must not be called here.
TEST_F(SavePosRead, ANewComponentHas32NamedListsAndAHeaderlessResourceGivesNone) {
    SP_SavePos fresh;
    ASSERT_EQ(fresh.lists.size(), SP_DefaultListCount);
    EXPECT_STREQ(fresh.lists[31].name, "Save List 31");
    Add(ComponentKey(1), "empty.sp", ResourceBuilder().Build());
    Open();
    EXPECT_EQ(Load(ComponentKey(1)), nullptr);
}

TEST_F(SavePosRead, AnObjectKeyLoadedLaterResolvesToThePlaceholderItsLoadHandsOut) {
    constexpr uint32_t kLater = 0x00200011;  // key references make placeholders in this range
    AddObject(kLater, ObjectFileLayout{});
    SaveListLayout list;
    list.name = "p";
    list.entries.push_back({kLater, 1.0f});
    SavePosLayout layout = Sp(0, 2, {kLater}, {list});
    // A skeleton key of 0 makes the references object keys; with a key set they are channels of
    // that skeleton.
    layout.skeletonKey = 0;
    Add(ComponentKey(1), "p.sp", typesb::SavePosFile(layout));
    Open();
    SP_SavePos* s = Load(ComponentKey(1));
    ASSERT_NE(s, nullptr);
    // OnLoaded fills objects and the object pointers of the list entries from the stored
    // references, so it has to run before either is checked.
    s->OnLoaded();
    OBJ* placeholder = OBJ_FindByKey(kLater);
    ASSERT_NE(placeholder, nullptr) << "an object key not loaded yet gets its placeholder";
    EXPECT_EQ(s->objects, std::vector<OBJ*>{placeholder});
    EXPECT_EQ(s->lists[0].entries[0].object, placeholder);

    OBJ* loaded = nullptr;
    wor::QueueLoad(kLater, nullptr, reinterpret_cast<void**>(&loaded), OBJ_ReadObject, "OBJ_ReadObject");
    wor::ProcessRequests();
    EXPECT_EQ(loaded, placeholder) << "the object's load hands out the record the saved positions hold";
    if (loaded) wor::Release(loaded);
    s->Unregister(true);
}

TEST_F(SavePosRead, ReferencesResolveAsKeysOrChannelsAndCopiesKeepTheListsWithoutTheKey) {
    ObjectFileLayout o;
    AddObject(ObjectKey(1), o);
    SavePosLayout byKey = Sp(0, 2, {ObjectKey(1), ObjectKey(9)}, {List("k", 1)});
    byKey.skeletonKey = 0;
    Add(ComponentKey(1), "k.sp", typesb::SavePosFile(byKey));
    SavePosLayout byChannel = Sp(0, 2, {4}, {});
    byChannel.skeletonKey = ComponentKey(50);
    Add(ComponentKey(2), "c.sp", typesb::SavePosFile(byChannel));
    Open();
    OBJ* obj = nullptr;
    wor::QueueLoad(ObjectKey(1), nullptr, reinterpret_cast<void**>(&obj), OBJ_ReadObject, "OBJ_ReadObject");
    // The object was only queued above; the queue run inside Load loads it too, so obj is set
    // before OnLoaded looks for its key.
    SP_SavePos* k = Load(ComponentKey(1));
    ASSERT_NE(k, nullptr);
    ASSERT_NE(obj, nullptr);
    k->OnLoaded();
    EXPECT_EQ(k->objects, (std::vector<OBJ*>{obj, nullptr})) << "a key that is not loaded stays unresolved";
    EXPECT_EQ(k->lists[0].entries[0].object, obj);

    SP_SavePos* c = Load(ComponentKey(2));
    ASSERT_NE(c, nullptr);
    c->OnLoaded();
    EXPECT_EQ(c->objects, std::vector<OBJ*>{nullptr}) << "the skeleton is not loaded";
    // Any address will do as the skeleton, since the channel source below ignores its first
    // argument. It is a local, so it must be released before it goes out of scope.
    int skeleton = 0;
    loa::GetInterface()->Register(ComponentKey(50), &skeleton);
    SP_SetChannelObjectSource(
        [](void*, uint32_t channel) -> OBJ* { return channel == 4 ? OBJ_FindByKey(ObjectKey(1)) : nullptr; });
    // References are resolved anew on this call: the same record that gave null without the
    // skeleton now finds the object through channel 4.
    c->OnLoaded();
    EXPECT_EQ(c->objects, std::vector<OBJ*>{obj});
    SP_SetChannelObjectSource(nullptr);
    wor::Release(&skeleton);

    auto* copy = static_cast<SP_SavePos*>(c->Clone(nullptr, 1, nullptr));
    ASSERT_NE(copy, nullptr);
    // The copy keeps the pointers already resolved, but its key is 0, so it no longer names the
    // skeleton.
    EXPECT_EQ(copy->skeletonKey, 0u);
    EXPECT_EQ(copy->objects, c->objects);
    EXPECT_EQ(copy->lists.size(), c->lists.size());
    copy->Unregister(true);
    c->Unregister(true);
    k->Unregister(true);
    // The object goes last, after the saved positions that point to it.
    OBJ_Destroy(obj, false, false);
}

}  // namespace
