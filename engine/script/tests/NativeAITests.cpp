// The native AI component type: resources built from the stored form (the
// common header, the content word, the class name, the state chunk), the
// object of the sample library's class made from it.

#include <gtest/gtest.h>

#include "core/Config.h"
#include "kernel/SharedLibraries.h"
#include "script/AIDll.h"
#include "script/NativeAI.h"
#include "script/NativeChunk.h"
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

}  // namespace
