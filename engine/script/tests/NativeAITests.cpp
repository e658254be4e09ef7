// The native AI component type: resources built from the stored form (the
// common header, the content word, the class name, the state chunk), the
// object of the sample library's class made from it.

#include <gtest/gtest.h>

#include "core/Config.h"
#include "kernel/SharedLibraries.h"
#include "script/AIDll.h"
#include "script/NativeAI.h"
#include "script/CoreLibrary.h"
#include "script/NativeChunk.h"
#include "script/NativeReflect.h"
#include "script/AIDllCallbacks.h"
#include "kernel/Reflection.h"
#include "world/Object.h"
#include "script/ScriptTypes.h"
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
        const uint32_t size = claimedSize != 0 ? claimedSize : uint32_t(4 * state.size());
        out.U32(uint32_t(tag)).U32(uint32_t(tag >> 32)).U32(0x80000000u | size).U32(0);
        for (uint32_t w : state) out.U32(w);
    }
    return out.Build();
}

int32_t Call(AINATIVE* c, int32_t what) {
    return c->native != nullptr ? c->native->ops->call(c->native, what, 0) : -2;
}

class NativeAITest : public qeltest::WorldDataTest {
protected:
    void TearDown() override {
        for (AINATIVE* c : loaded_) c->Unregister(true);
        loaded_.clear();
        slib::Reset();
        qeltest::WorldDataTest::TearDown();
    }
    void LoadSampleLibrary() {
        char path[260];
        CFG_SetValue("AI_LibrariesList", "Sample");
        ASSERT_TRUE(SCR_AIDll_MakePath("Sample", path, sizeof path));
        CFG_RemoveValue("AI_LibrariesList");
        ASSERT_EQ(slib::Load(slib::AddModule(path, QEL_NATIVE_BOOT_ENTRY, 1, "", 2)), slib::LoadedWithClasses);
    }
    AINATIVE* Load(uint32_t key) {
        MDF* m = nullptr;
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
    EXPECT_TRUE(c->state.empty());
    EXPECT_EQ(Call(c, CallState), 0);
}

// The sample library's reflected class as its C source lays it out.
struct SampleReflected {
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
    b.U32(uint32_t(tag)).U32(uint32_t(tag >> 32)).U32(0x80000000u | 0).U32(0);
    b.U32(11).U32(12);                   // 39
    b.U32(21).U32(22);                   // 40: second words
    b.U16(0x1234).U16(0x5678);           // 41: high half first
    b.F32(1.5f).F32(-2.0f).F32(3.25f);   // 48
    b.U32(0x0D000007);                   // 49
    b.String("brain");                   // 51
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
        slib::SetBootCallbacks(callbacks_, QEL_CB_FIXED_COUNT);
        AINATIVE_RegisterFieldTypes();
    }
    void TearDown() override {
        NativeAITest::TearDown();
        slib::SetBootCallbacks(nullptr, 0);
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
    const Bytes whole = ReflectedState();
    // Cut inside the vector, inside the text, inside the wide text, and
    // before the self-stored element.
    const size_t cuts[] = {16 + 8 + 8 + 4 + 6, 16 + 8 + 8 + 4 + 12 + 4 + 6, 16 + 8 + 8 + 4 + 12 + 4 + 9 + 6,
                           ReflectedState(true).size()};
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
    EXPECT_EQ(SCR_CallAINativeOperation(o, "Count", &stock), -1) << "no class registrator published";
    auto* registrator = new reflx::ClassRegistrator;
    ASSERT_TRUE(com::ClassManager::Get().Publish(registrator, reflx::ClassRegistrator::InterfaceName));
    EXPECT_EQ(SCR_CallAINativeOperation(o, "Count", &stock), 40);
    EXPECT_EQ(SCR_CallAINativeOperation(o, "Count", &stock), 41);
    EXPECT_EQ(SCR_CallAINativeOperation(o, "FirstWord", nullptr), 11);
    EXPECT_EQ(SCR_CallAINativeOperation(o, "NoSuchMethod", &stock), -1);
    EXPECT_EQ(SCR_CallAINativeOperation(nullptr, "Count", &stock), -1);
    com::ClassManager::Get().Unpublish(reflx::ClassRegistrator::InterfaceName);
    delete registrator;
    OBJ_RemoveComponent(o, c);
    OBJ_Destroy(o, false, true);
}

}  // namespace
