// The native AI component type: resources built from the stored form (the
// common header, the content word, the class name, the state chunk), the
// object of the sample library's class made from it.

#include <gtest/gtest.h>

#include "core/Config.h"
#include "kernel/SharedLibraries.h"
#include "script/vm/AIDll.h"
#include "script/vm/NativeAI.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/NativeChunk.h"
#include "script/vm/NativeReflect.h"
#include "script/vm/AIDllCallbacks.h"
#include "kernel/EngineKernel.h"
#include "kernel/Hooks.h"
#include "kernel/Reflection.h"
#include "world/Object.h"
#include "script/vm/ScriptTypes.h"
#include "testing/TypeBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/WorldServices.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;

enum { CallStarts = 1, CallUpdates = 2, CallState = 8, CallActivations = 9 };

// content, class name, and a state chunk of the words when content is 4.
Bytes NativeAIResource(uint32_t content, const std::string& className, const std::vector<uint32_t>& state,
                       uint32_t claimedSize = 0) {
    ResourceBuilder out;
    qeltest::AppendTypeHeader(out, 0x200F, 0, AINATIVE_TypeNumber);
    out.U32(content);
    if (content != 0) out.String(className);
    if (content == 4) {
        const uint64_t tag = AINATIVE_MakeTag(0x1234, AINATIVE_TypeStructure, 1, false);
        // A nonzero claimedSize replaces the true byte count, so a header can promise more than
        // follows: the state {5} with 400 claims 400 bytes where 4 are written. Zero stands for
        // the true count.
        const uint32_t size = claimedSize != 0 ? claimedSize : uint32_t(4 * state.size());
        // The 64-bit tag goes out low half first. The top bit of the size word says that a child
        // count follows, which is the closing 0 here; without the bit a reader would take that 0
        // as payload.
        out.U32(uint32_t(tag)).U32(uint32_t(tag >> 32)).U32(0x80000000u | size).U32(0);
        for (uint32_t w : state) out.U32(w);
    }
    return out.Build();
}

int32_t Call(AINATIVE* c, int32_t what) {
    // -2 marks a component without a native object, which keeps it apart from the count or state
    // of 0 that a living object may report.
    return c->native != nullptr ? c->native->ops->call(c->native, what, 0) : -2;
}

class NativeAITest : public qeltest::WorldDataTest {
protected:
    void TearDown() override {
        // Components go before the libraries: each may still hold an object whose ops belong to
        // the sample library, and that code is needed while the object is taken down. The base
        // fixture comes last.
        for (AINATIVE* c : loaded_) c->Unregister(true);
        loaded_.clear();
        slib::Reset();
        qeltest::WorldDataTest::TearDown();
    }
    void LoadSampleLibrary() {
        char path[260];
        // SCR_AIDll_MakePath accepts just the names found in this setting, so the name is listed
        // for that one call. The load below works from the finished path.
        CFG_SetValue("AI_LibrariesList", "Sample");
        ASSERT_TRUE(SCR_AIDll_MakePath("Sample", path, sizeof path));
        CFG_RemoveValue("AI_LibrariesList");
        ASSERT_EQ(slib::Load(slib::AddModule(path, QEL_NATIVE_BOOT_ENTRY, 1, "", 2)), slib::LoadedWithClasses);
    }
    AINATIVE* Load(uint32_t key) {
        MDF* m = nullptr;
        // The request holds the address of the local m and fills it when the queue is processed,
        // so ProcessRequests has to run before this method returns. A null result is not put in
        // loaded_.
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), &AINATIVE_Load, "AINATIVE_Load");
        wor::ProcessRequests();
        auto* c = static_cast<AINATIVE*>(m);
        if (c != nullptr) loaded_.push_back(c);
        return c;
    }
    std::vector<AINATIVE*> loaded_;
};

TEST_F(NativeAITest, TheContentWordDecidesWhatIsRead) {
    const uint32_t k0 = qeltest::ComponentKey(1), k1 = qeltest::ComponentKey(2), k4 = qeltest::ComponentKey(3);
    Add(k0, "a.ai", NativeAIResource(0, "", {}));
    Add(k1, "b.ai", NativeAIResource(1, "SampleBrain", {}));
    Add(k4, "c.ai", NativeAIResource(4, "SampleBrain", {42, 7}));
    Open();
    LoadSampleLibrary();
    AINATIVE* none = Load(k0);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->className.empty());
    EXPECT_EQ(none->native, nullptr);
    AINATIVE* named = Load(k1);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->className, "SampleBrain");
    EXPECT_TRUE(named->state.empty());
    // 0 rather than -2 proves that the object exists although no state was stored for it.
    EXPECT_EQ(Call(named, CallState), 0);
    AINATIVE* full = Load(k4);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->state.size(), 8u);
    EXPECT_EQ(Call(full, CallState), 42);
    EXPECT_EQ(Call(full, CallStarts), 1);
    full->OnLoaded();
    EXPECT_EQ(Call(full, CallActivations), 1);
    full->Update();
    full->Update();
    EXPECT_EQ(Call(full, CallUpdates), 2);
    // A clone has its own object with the same state.
    AINATIVE* copy = static_cast<AINATIVE*>(full->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->native, full->native);
    EXPECT_EQ(Call(copy, CallState), 42);
    // By now full has been updated twice while the clone reports 0, so the state passes over but
    // the update counter does not.
    EXPECT_EQ(Call(copy, CallUpdates), 0);
    delete copy;
}

TEST_F(NativeAITest, AClassNoLibraryOffersLeavesTheComponentEmpty) {
    const uint32_t key = qeltest::ComponentKey(1);
    Add(key, "a.ai", NativeAIResource(4, "NoSuchClass", {1}));
    Open();
    AINATIVE* c = Load(key);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->native, nullptr);
    c->Update();
    c->Reinit();
    c->OnLoaded();
}

TEST_F(NativeAITest, AStateChunkLongerThanTheResourceIsNotRead) {
    const uint32_t key = qeltest::ComponentKey(1);
    Add(key, "a.ai", NativeAIResource(4, "SampleBrain", {5}, 400));
    Open();
    LoadSampleLibrary();
    AINATIVE* c = Load(key);
    ASSERT_NE(c, nullptr);
    // The chunk is dropped as a whole, not cut down to the 4 bytes present. The component and its
    // object are still made: the call below answers 0, not the stored 5 and not -2.
    EXPECT_TRUE(c->state.empty());
    EXPECT_EQ(Call(c, CallState), 0);
}

// The sample library's reflected class as its C source lays it out.
struct SampleReflected {
    // The head has to stay the first member: native points at it, and Fields casts that pointer to
    // the whole struct. Each later member must keep the type and place the library gives it.
    QelNativeInstance head;
    uint32_t words[2];
    uint32_t pairs[2][2];
    uint32_t split;
    float position[3];
    QelCurveField curve;
    char* name;
    uint16_t* title;
    uint32_t trigger[6];
    uint8_t own[2];
    int32_t calls;
};

// The state chunk's payload: the object's chunk (class 0x5EF1), then each
// field's stored form in the class's order, built from the field table.
Bytes ReflectedState(bool cutTrigger = false) {
    ResourceBuilder b;
    const uint64_t tag = AINATIVE_MakeTag(0x5EF1, AINATIVE_TypeStructure, 1, false);
    // This inner chunk claims a payload of 0 bytes, yet the fields behind it are read, so their
    // extent does not come from this size word.
    b.U32(uint32_t(tag)).U32(uint32_t(tag >> 32)).U32(0x80000000u | 0).U32(0);
    b.U32(11).U32(12);                   // 39
    b.U32(21).U32(22);                   // 40: second words
    b.U16(0x1234).U16(0x5678);           // 41: high half first
    b.F32(1.5f).F32(-2.0f).F32(3.25f);   // 48
    b.U32(0x0D000007);                   // 49
    b.String("brain");                   // 51
    // The count is in 16-bit units and no terminator is stored; the reader adds one, which is why
    // title[2] is later expected to be 0.
    b.U32(2).U16(u'H').U16(0x263A);      // 52
    b.U32(1).U32(3).U32(4).U32(0x77);    // 38: words 0, 2, 3, 4
    const uint64_t inner = AINATIVE_MakeTag(0x77, AINATIVE_TypeStructure, 1, false);
    b.U32(uint32_t(inner)).U32(uint32_t(inner >> 32)).U32(0x80000000u | 8).U32(0).U32(0xAAAA).U32(0xBBBB);
    if (cutTrigger) return b.Payload();
    b.U8('O').U8(9);                     // 64: stores itself
    return b.Payload();
}

Bytes ResourceWithState(const std::string& className, const Bytes& state) {
    ResourceBuilder out;
    qeltest::AppendTypeHeader(out, 0x200F, 0, AINATIVE_TypeNumber);
    out.U32(4).String(className);
    const uint64_t tag = AINATIVE_MakeTag(0x1234, AINATIVE_TypeStructure, 1, false);
    // The outer size is taken from the bytes passed in, so a shortened state still sits in a valid
    // chunk. The shortage is then met while the fields are read, not by the check on the chunk's
    // size.
    out.U32(uint32_t(tag)).U32(uint32_t(tag >> 32)).U32(0x80000000u | uint32_t(state.size())).U32(0);
    out.Raw(state);
    return out.Build();
}

class ReflectedTest : public NativeAITest {
protected:
    void SetUp() override {
        NativeAITest::SetUp();
        // The library frees the texts the engine read into its heap.
        SCR_AIDll_FixedCallbacks(callbacks_);
        // The table reaches the library when it boots, so it is set before any test calls
        // LoadSampleLibrary. It may be used as long as the library is loaded, so callbacks_ has to
        // live as long as the fixture.
        slib::SetBootCallbacks(callbacks_, QEL_CB_FIXED_COUNT);
        slib::SetBootHooks(&AINATIVE_AddHook, &AINATIVE_RemoveHook);
        AINATIVE_RegisterFieldTypes();
    }
    void TearDown() override {
        // The base goes first: it unregisters the components and drops the library, and the frees
        // and hook removals this brings belong before the table, the hook functions and the field
        // types are withdrawn.
        NativeAITest::TearDown();
        slib::SetBootCallbacks(nullptr, 0);
        slib::SetBootHooks(nullptr, nullptr);
        reflx::ResetFieldTypes();
    }
    // The component of the whole state, with its native object; null when either is missing.
    AINATIVE* LoadReflected() {
        const uint32_t key = qeltest::ComponentKey(1);
        Add(key, "r.ai", ResourceWithState("SampleReflected", ReflectedState()));
        Open();
        LoadSampleLibrary();
        AINATIVE* c = Load(key);
        return c != nullptr && c->native != nullptr ? c : nullptr;
    }
    static const SampleReflected& Fields(const AINATIVE* c) { return *reinterpret_cast<const SampleReflected*>(c->native); }
    QelEngineCallback callbacks_[QEL_CB_FIXED_COUNT] = {};
};

TEST_F(ReflectedTest, EveryFieldTypeIsReadFromItsStoredForm) {
    AINATIVE* c = LoadReflected();
    ASSERT_NE(c, nullptr);
    c->Reinit();  // reads the state again: the texts read before are freed, not lost
    const SampleReflected& r = Fields(c);
    EXPECT_EQ(r.words[0], 11u);
    EXPECT_EQ(r.words[1], 12u);
    EXPECT_EQ(r.pairs[0][1], 21u);
    EXPECT_EQ(r.pairs[1][1], 22u);
    EXPECT_EQ(r.pairs[0][0], 0u) << "only the second word is stored";
    EXPECT_EQ(r.split, 0x12345678u);
    EXPECT_EQ(r.position[2], 3.25f);
    EXPECT_EQ(r.curve.key, 0x0D000007u);
    ASSERT_NE(r.name, nullptr);
    EXPECT_STREQ(r.name, "brain");
    ASSERT_NE(r.title, nullptr);
    EXPECT_EQ(r.title[0], u'H');
    EXPECT_EQ(r.title[1], 0x263A);
    EXPECT_EQ(r.title[2], 0);
    EXPECT_EQ(r.trigger[0], 1u);
    EXPECT_EQ(r.trigger[1], 0u) << "the second word is not stored";
    EXPECT_EQ(r.trigger[4], 0x77u);
    EXPECT_EQ(r.own[0], 9);
}

TEST_F(ReflectedTest, AStateCutShortKeepsTheFieldsBeforeTheCut) {
    // The chunk header takes 16 bytes, words 8, pairs 8 and split 4, so the vector starts at 36
    // and the first cut is at 42. Vector and curve end at 52, and 58 lies two letters into the
    // text after its 4-byte length. The text takes 9 bytes, up to 61, and 67 leaves the wide text
    // one of its two units.
    const Bytes whole = ReflectedState();
    // Cut inside the vector, inside the text, inside the wide text, and
    // before the self-stored element.
    const size_t cuts[] = {16 + 8 + 8 + 4 + 6, 16 + 8 + 8 + 4 + 12 + 4 + 6, 16 + 8 + 8 + 4 + 12 + 4 + 9 + 6,
                           ReflectedState(true).size()};
    // The cut length also serves as key number and file name, so the four lengths have to differ.
    for (size_t keep : cuts)
        Add(qeltest::ComponentKey(uint32_t(keep)), "c" + std::to_string(keep) + ".ai",
            ResourceWithState("SampleReflected", Bytes(whole.begin(), whole.begin() + long(keep))));
    Open();
    LoadSampleLibrary();
    for (size_t keep : cuts) {
        SCOPED_TRACE(keep);
        AINATIVE* c = Load(qeltest::ComponentKey(uint32_t(keep)));
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->native, nullptr);
        EXPECT_EQ(Fields(c).split, 0x12345678u);
        EXPECT_EQ(Fields(c).own[0], 0) << "the element after the cut is not read";
    }
}

TEST_F(ReflectedTest, ACloneTakesTheSourcesPresentStateWithItsOwnTexts) {
    AINATIVE* c = LoadReflected();
    ASSERT_NE(c, nullptr);
    // Both values are changed after the load and differ from the stored 11 and 9. A clone made
    // from the stored state would show the old ones; 99 and 5 prove that the live object is read
    // out.
    reinterpret_cast<SampleReflected*>(c->native)->words[0] = 99;
    reinterpret_cast<SampleReflected*>(c->native)->own[0] = 5;
    auto* copy = static_cast<AINATIVE*>(c->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->native, nullptr);
    EXPECT_EQ(Fields(copy).words[0], 99u);
    EXPECT_EQ(Fields(copy).split, 0x12345678u);
    EXPECT_EQ(Fields(copy).own[0], 5);
    ASSERT_NE(Fields(copy).name, nullptr);
    EXPECT_STREQ(Fields(copy).name, "brain");
    // Each object frees its own text, so a shared pointer would be freed twice once both objects
    // are gone.
    EXPECT_NE(Fields(copy).name, Fields(c).name);
    EXPECT_EQ(Fields(copy).trigger[4], 0x77u);
    delete copy;
}

TEST_F(ReflectedTest, AScriptCallsAMethodByNameWithTheStock) {
    AINATIVE* c = LoadReflected();
    ASSERT_NE(c, nullptr);
    OBJ* o = OBJ_Create();
    ASSERT_NE(o, nullptr);
    SCR_Stock stock{};
    const int32_t first = 40;
    std::memcpy(&stock, &first, 4);
    EXPECT_EQ(SCR_CallAINativeOperation(o, "Count", &stock), -1) << "no native-object component";
    c->owner = o;
    ASSERT_TRUE(OBJ_AddComponent(o, c));
    // The component is now found, but the method name cannot be resolved without a published
    // registrator, so the answer stays -1.
    EXPECT_EQ(SCR_CallAINativeOperation(o, "Count", &stock), -1) << "no class registrator published";
    auto* registrator = new reflx::ClassRegistrator;
    ASSERT_TRUE(com::ClassManager::Get().Publish(registrator, reflx::ClassRegistrator::InterfaceName));
    EXPECT_EQ(SCR_CallAINativeOperation(o, "Count", &stock), 40);
    EXPECT_EQ(SCR_CallAINativeOperation(o, "Count", &stock), 41);
    EXPECT_EQ(SCR_CallAINativeOperation(o, "FirstWord", nullptr), 11);
    EXPECT_EQ(SCR_CallAINativeOperation(o, "NoSuchMethod", &stock), -1);
    EXPECT_EQ(SCR_CallAINativeOperation(nullptr, "Count", &stock), -1);
    // The manager has to let go of the registrator before it is deleted. The component has to
    // leave the object before that is destroyed, because c is still in loaded_ and TearDown
    // unregisters it.
    com::ClassManager::Get().Unpublish(reflx::ClassRegistrator::InterfaceName);
    delete registrator;
    OBJ_RemoveComponent(o, c);
    OBJ_Destroy(o, false, true);
}

}  // namespace

namespace {

// The sample library's array-holding classes as its C source lays them out.
struct SampleArray {
    uint8_t* base;
    uint32_t count;
};
struct SampleItem {
    uint32_t value;
    char* label;
};
struct SampleNode {
    uint32_t value;
    SampleArray children;
};
struct SampleHolder {
    QelNativeInstance head;
    uint32_t id;
    SampleArray array;
    uint32_t tail;
    void* dispose;
    uint32_t size;
};
constexpr uint32_t ItemDefault = 0xDEF;

struct Item {
    uint32_t value;
    std::string label;
};

// The count goes out twice with a single byte between, which makes 13 bytes before the first
// element.
ResourceBuilder& ArrayHead(ResourceBuilder& b, uint32_t n) { return b.U32(0).U32(n).U8(1).U32(n); }

// A holder's state: chunk, id, the array (count as stored), the tail word.
Bytes HolderState(uint32_t classId, const std::vector<Item>& items, uint32_t storedCount) {
    ResourceBuilder b;
    const uint64_t tag = AINATIVE_MakeTag(classId, AINATIVE_TypeStructure, 1, false);
    b.U32(uint32_t(tag)).U32(uint32_t(tag >> 32)).U32(0x80000000u).U32(0);
    b.U32(0x1D);
    ArrayHead(b, storedCount);
    for (const Item& i : items) b.U32(i.value).String(i.label);
    // The word after the array works as a probe: it lands in tail only if the array was read to
    // its last byte.
    b.U32(0x7A11);
    return b.Payload();
}
Bytes InventoryState(const std::vector<Item>& items) { return HolderState(0x1A7, items, uint32_t(items.size())); }

// A tree stored as a chain of `levels` nested arrays: one node per level
// (values 1, 2, ...), the innermost array empty.
Bytes ChainState(uint32_t levels) {
    ResourceBuilder b;
    const uint64_t tag = AINATIVE_MakeTag(0x7EE, AINATIVE_TypeStructure, 1, false);
    b.U32(uint32_t(tag)).U32(uint32_t(tag >> 32)).U32(0x80000000u).U32(0);
    b.U32(0x1D);
    // A node's value is followed at once by the head of its own array, so the levels nest without
    // closing marks. With levels 3 the loop writes nodes 1 and 2, and the empty head after it is
    // the third array.
    for (uint32_t level = 1; level < levels; ++level) ArrayHead(b, 1).U32(level);
    ArrayHead(b, 0);
    b.U32(0x7A11);
    return b.Payload();
}

const SampleHolder& Holder(const AINATIVE* c) { return *reinterpret_cast<const SampleHolder*>(c->native); }

std::vector<Item> ItemsOf(const AINATIVE* c) {
    std::vector<Item> out;
    const SampleArray& a = Holder(c).array;
    for (uint32_t i = 0; i < a.count; ++i) {
        const auto* e = reinterpret_cast<const SampleItem*>(a.base + i * sizeof(SampleItem));
        // A null label shows as a word of its own, so the empty text stored in {2, ""} must have
        // become a real empty string to match.
        out.push_back({e->value, e->label != nullptr ? e->label : "<none>"});
    }
    return out;
}

// Goes down through the first element of each array and reads base only when there is one. It
// counts nodes, so a chain of 8 arrays gives 7.
uint32_t ChainDepth(const SampleArray& a) {
    if (a.count == 0) return 0;
    return 1 + ChainDepth(reinterpret_cast<const SampleNode*>(a.base)->children);
}

bool operator==(const Item& a, const Item& b) { return a.value == b.value && a.label == b.label; }
std::ostream& operator<<(std::ostream& o, const Item& i) { return o << "{" << i.value << ", " << i.label << "}"; }

class StructureArrayTest : public ReflectedTest {
protected:
    void SetUp() override {
        ReflectedTest::SetUp();
        registrator_ = new reflx::ClassRegistrator;
        ASSERT_TRUE(com::ClassManager::Get().Publish(registrator_, reflx::ClassRegistrator::InterfaceName));
    }
    void TearDown() override {
        com::ClassManager::Get().Unpublish(reflx::ClassRegistrator::InterfaceName);
        delete registrator_;
        ReflectedTest::TearDown();
    }
    // Each call within a test needs another n, since key and file name come from it. A later call
    // loads the library again, which must still report LoadedWithClasses.
    AINATIVE* LoadWith(uint32_t n, const std::string& className, const Bytes& state) {
        const uint32_t key = qeltest::ComponentKey(n);
        Add(key, "s" + std::to_string(n) + ".ai", ResourceWithState(className, state));
        Open();
        LoadSampleLibrary();
        AINATIVE* c = Load(key);
        return c != nullptr && c->native != nullptr ? c : nullptr;
    }
    reflx::ClassRegistrator* registrator_ = nullptr;
};

// The object starts with two default items: the stored arrays shrink and grow it.
TEST_F(StructureArrayTest, AStoredArrayResizesTheObjectsArrayAndTheFieldsAfterItAreRead) {
    const std::vector<std::vector<Item>> cases = {{}, {{5, "one"}}, {{1, "a"}, {2, ""}, {3, "ccc"}}};
    for (size_t i = 0; i < cases.size(); ++i)
        Add(qeltest::ComponentKey(uint32_t(i + 1)), "i" + std::to_string(i) + ".ai",
            ResourceWithState("SampleInventory", InventoryState(cases[i])));
    Open();
    LoadSampleLibrary();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        AINATIVE* c = Load(qeltest::ComponentKey(uint32_t(i + 1)));
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->native, nullptr);
        EXPECT_EQ(Holder(c).id, 0x1Du);
        EXPECT_EQ(ItemsOf(c), cases[i]);
        EXPECT_EQ(Holder(c).tail, 0x7A11u) << "the field after the array is read";
        // A clone carries the same elements with texts of its own.
        auto* copy = static_cast<AINATIVE*>(c->Clone(nullptr, 0, nullptr));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->native, nullptr);
        EXPECT_EQ(ItemsOf(copy), cases[i]);
        EXPECT_EQ(Holder(copy).tail, 0x7A11u);
        if (!cases[i].empty()) {
            const auto* mine = reinterpret_cast<const SampleItem*>(Holder(c).array.base);
            const auto* theirs = reinterpret_cast<const SampleItem*>(Holder(copy).array.base);
            EXPECT_NE(mine->label, theirs->label);
        }
        delete copy;
    }
    // Re-reading a shorter state on a grown object drops the extra elements.
    AINATIVE* grown = Load(qeltest::ComponentKey(3));
    ASSERT_NE(grown, nullptr);
    // The state member takes the inner bytes without the outer chunk header, as InventoryState
    // builds them. Reinit then has to bring three elements down to one.
    grown->state = InventoryState({{9, "nine"}});
    grown->Reinit();
    EXPECT_EQ(ItemsOf(grown), (std::vector<Item>{{9, "nine"}}));
}

TEST_F(StructureArrayTest, AnArrayTheStateCannotHoldIsRefusedAndTheFieldsBeforeItStay) {
    struct Case {
        const char* what;
        const char* className;
        Bytes state;
        uint32_t arrayCount;  // the inventory starts with two, the stray with none
    };
    // In the second case the array is already resized to 3 when the third element takes the tail
    // word as its value and finds no label. The read stops there, so the count stays 3 and tail
    // stays 0. The first case is turned down earlier and keeps the two default elements.
    const std::vector<Case> cases = {
        {"a count past the chunk is refused before resizing", "SampleInventory",
         HolderState(0x1A7, {{1, "a"}}, 100000), 2},
        {"a count one past the elements", "SampleInventory", HolderState(0x1A7, {{1, "a"}, {2, "b"}}, 3), 3},
        {"an element class no library offers", "SampleStray", HolderState(0x5A, {{1, "a"}}, 1), 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        AINATIVE* c = LoadWith(uint32_t(i + 1), cases[i].className, cases[i].state);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Holder(c).id, 0x1Du);
        EXPECT_EQ(Holder(c).tail, 0u) << "nothing after the refused array is read";
        EXPECT_EQ(Holder(c).array.count, cases[i].arrayCount);
    }
}

TEST_F(StructureArrayTest, NestingIsBoundedAtEightLevels) {
    // Eight nested arrays hold seven nodes. The tail is checked too, since it shows that the whole
    // chain was consumed.
    AINATIVE* deepest = LoadWith(1, "SampleTree", ChainState(8));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(ChainDepth(Holder(deepest).array), 7u);
    EXPECT_EQ(Holder(deepest).tail, 0x7A11u);
    // Written and read back through a clone at the same depth.
    auto* copy = static_cast<AINATIVE*>(deepest->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->native, nullptr);
    EXPECT_EQ(ChainDepth(Holder(copy).array), 7u);
    EXPECT_EQ(Holder(copy).tail, 0x7A11u);
    delete copy;

    AINATIVE* tooDeep = LoadWith(2, "SampleTree", ChainState(9));
    ASSERT_NE(tooDeep, nullptr);
    // The ninth array is past the bound. The object is still made, but tail keeps its starting
    // value.
    EXPECT_EQ(Holder(tooDeep).tail, 0u);
}

}  // namespace

namespace {

// The sample library's hooked class as its C source lays it out.
struct SampleHooked {
    QelNativeInstance head;
    uint32_t spare;
    uint32_t seen[4];  // calls, block size, tag, the stock's first word
    void* hook;
};
enum { HookAdd = 1, HookRemove = 2, HookAddBadField = 3 };
constexpr int HookKind = 3;

class NativeHookTest : public ReflectedTest {
protected:
    AINATIVE* LoadHooked(uint32_t n) {
        const uint32_t key = qeltest::ComponentKey(n);
        Add(key, "h" + std::to_string(n) + ".ai", NativeAIResource(1, "SampleHooked", {}));
        Open();
        LoadSampleLibrary();
        AINATIVE* c = Load(key);
        return c != nullptr && c->native != nullptr ? c : nullptr;
    }
    static int32_t Ask(AINATIVE* c, int32_t what, int32_t b = HookKind) {
        return c->native->ops->call(c->native, what, b);
    }
    static const uint32_t* Seen(const AINATIVE* c) { return reinterpret_cast<const SampleHooked*>(c->native)->seen; }
    static void RunHooks(int32_t first, int kind = HookKind) {
        SCR_Stock stock{};
        stock.ints[0] = first;
        ENG_RunHooks(kind, &stock);
    }
    static bool KernelListEmpty(int kind = HookKind) { return ENG_GetKernel()->hooks.First(kind) == nullptr; }
};

TEST_F(NativeHookTest, AHookIsCalledWithTheStockDescriptorUntilRemoved) {
    AINATIVE* c = LoadHooked(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Ask(c, HookAddBadField), 0) << "a field the class does not have";
    EXPECT_EQ(Ask(c, HookAdd, 64), 0) << "a kind past the 64 lists";
    ASSERT_EQ(Ask(c, HookAdd), 1);
    RunHooks(77);
    // A run of kind 4 must not reach a hook on kind 3: the count stays 1 and the word seen stays
    // 77, not 5.
    RunHooks(5, HookKind + 1);
    EXPECT_EQ(Seen(c)[0], 1u);
    EXPECT_EQ(Seen(c)[1], 140u);
    EXPECT_EQ(Seen(c)[2], 0xA423B612u);
    EXPECT_EQ(Seen(c)[3], 77u);
    ASSERT_EQ(Ask(c, HookRemove), 1);
    RunHooks(78);
    EXPECT_EQ(Seen(c)[0], 1u);
    EXPECT_TRUE(KernelListEmpty());
}

TEST_F(NativeHookTest, UnregisterAndDeletionTakeTheObjectsHooksAway) {
    AINATIVE* c = LoadHooked(1);
    ASSERT_NE(c, nullptr);
    // The clone is made before either object adds its hook, so each adds one for itself, and c
    // still counts 1 with both in place.
    auto* copy = static_cast<AINATIVE*>(c->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->native, nullptr);
    ASSERT_EQ(Ask(c, HookAdd), 1);
    ASSERT_EQ(Ask(copy, HookAdd), 1);
    EXPECT_EQ(AINATIVE_HookCount(c), 1u) << "each wrapper keys its own hooks";
    delete copy;
    RunHooks(1);
    EXPECT_EQ(Seen(c)[0], 1u);
    // c is unregistered by hand below, so it leaves loaded_ first; otherwise TearDown would
    // unregister it a second time.
    loaded_.clear();
    c->Unregister(true);
    EXPECT_TRUE(KernelListEmpty());
    // A hook still on the list would now be called for an object that was taken down; the run has
    // to pass without reaching it.
    RunHooks(2);
}

}  // namespace
