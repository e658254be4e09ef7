/*
 * Loads stored material lists through the real resource loader from a small data folder written
 * for each test. The fixture publishes the file system and the loader, and swaps in a stub that
 * notes each material key and returns an empty multi-material. Load queues one key, processes the
 * queue and returns the list, or null when the stored form is refused. Log lines and requested
 * keys are collected in globals that each test starts with empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/RenderLog.h"
#include "render/visuals/MaterialListLoad.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

// Globals because the log sink and the material loader are plain function pointers and can't carry
// a fixture with them.
std::vector<std::string> g_lines;
std::vector<uint32_t> g_materialKeys;

void* LoadMaterial(loa::LoadRequest* request) {
    g_materialKeys.push_back(request->key);
    return new Z3D_MultiMaterial;
}

// The stored list after its header: flags, marker, version, count, keys.
qeltest::Bytes StoredList(uint16_t flags, uint16_t marker, uint16_t version, uint16_t count,
                          const std::vector<uint32_t>& keys) {
    // The count is written as given, apart from the number of keys, so a list can announce more
    // keys than it holds.
    qeltest::ResourceBuilder b;
    b.U16(flags).U16(marker).U16(version).U16(count);
    for (uint32_t k : keys) b.U32(k);
    return b.Build();
}

class MaterialListLoad : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        g_materialKeys.clear();
        previous_ = Z3D_SetLogSink([](const char* line) { g_lines.emplace_back(line); });
        ASSERT_TRUE(LOA_Init());
        qeltest::ContainerBuilder container;
        // The name uses the key in decimal: 0x21 becomes m33.mtl.
        for (const auto& [key, bytes] : files) container.Add(key, "m" + std::to_string(key) + ".mtl", bytes);
        ASSERT_TRUE(qeltest::DataFolderBuilder(dir_.Path()).DataInf("Lists").Container(4, 0, container).Ok());
        ASSERT_TRUE(files_.Open(dir_.Path().c_str()));
        auto& classes = com::ClassManager::Get();
        ASSERT_TRUE(classes.Publish(&files_, "big::Interface"));
        ASSERT_TRUE(classes.Publish(&loader_, "loa::Interface"));
        previousLoader_ = Z3D_GetMaterialLoader();
        Z3D_SetMaterialLoader(&LoadMaterial);
    }
    // Undoes SetUp in reverse: the callback, then the loader and the file system by name, then the
    // loader library, and the log sink last so that lines from the shutdown are still caught.
    void TearDown() override {
        Z3D_SetMaterialLoader(previousLoader_);
        auto& classes = com::ClassManager::Get();
        classes.Unpublish("loa::Interface");
        classes.Unpublish("big::Interface");
        LOA_Shutdown();
        Z3D_SetLogSink(previous_);
    }
    Z3D_MaterialList* Load(uint32_t key) {
        void* out = nullptr;
        // The loader writes its result through the address of a local, so the queue must be
        // processed before this method returns.
        loader_.QueueLoad(key, &out, &Z3D_LoadMaterialList, "list", 0, 0);
        loader_.ProcessRequests();
        return static_cast<Z3D_MaterialList*>(out);
    }

    // The marker 0xFFFF tells the newer form from the old one. Entry 0x21 lacks it, and 0x22 has
    // it with version 2; both load with no slots although keys follow. Entries 0x24 and 0x25
    // announce more keys than they hold and are refused.
    static inline const std::vector<std::pair<uint32_t, qeltest::Bytes>> files = {
        {0x21, StoredList(0x3, 0x1234, 4, 2, {0x50, 0x51})},  // old: no marker
        {0x22, StoredList(0x0, 0xFFFF, 2, 2, {0x50, 0x51})},
        {0x23, StoredList(0x1, 0xFFFF, 4, 4, {0, 0x50, 0xFFFFFFFF, 0})},
        {0x24, StoredList(0x0, 0xFFFF, 4, 3, {0, 0})},  // keys cut short
        {0x25, StoredList(0x0, 0xFFFF, 3, 1, {})},
    };

    qeltest::TempDir dir_;
    big::ImplementationKyvFS files_;
    loa::Implementation loader_;
    Z3D_LogSink previous_ = nullptr;
    loa::LoadCallback previousLoader_ = nullptr;
};

TEST_F(MaterialListLoad, StoredFormsByVersion) {
    struct Row {
        uint32_t key;
        bool loads;
        uint32_t slots;
        uint16_t flags;
    } rows[] = {{0x21, true, 0, 0x2}, {0x22, true, 0, 0}, {0x23, true, 4, 0}, {0x24, false, 0, 0}, {0x25, false, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        g_lines.clear();
        Z3D_MaterialList* list = Load(row.key);
        ASSERT_EQ(list != nullptr, row.loads);
        if (!list) {
            EXPECT_FALSE(g_lines.empty());
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", row.key);
            // A refusal must name the resource by its key as eight hex digits, such as 00000024,
            // in the last line logged.
            EXPECT_NE(g_lines.back().find(hex), std::string::npos);
            continue;
        }
        EXPECT_EQ(list->Count(), row.slots);
        // Bit 0 is the one removed: stored flags of 3 come back as 2, and 1 comes back as 0.
        EXPECT_EQ(list->listFlags, row.flags);  // the prepared bit never survives a load
        Z3D_MaterialList::Release(list);
    }
}

// Keys naming no resource (0 and 0xFFFFFFFF) leave their slots empty and
// are no error; the others arrive in their own slots.
TEST_F(MaterialListLoad, KeysLoadIntoTheirSlots) {
    Z3D_MaterialList* list = Load(0x23);
    ASSERT_NE(list, nullptr);
    // The stub was asked for one key, so the two empty values were filtered out before any
    // material request was made.
    EXPECT_EQ(g_materialKeys, (std::vector<uint32_t>{0x50}));
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty vector.
    EXPECT_TRUE(g_lines.empty()) << g_lines.front();
    EXPECT_EQ(list->Slot(0), nullptr);
    EXPECT_NE(list->Slot(1), nullptr);
    EXPECT_EQ(list->Slot(2), nullptr);
    EXPECT_EQ(list->Slot(3), nullptr);
    delete list->Slot(1);
    // Emptied after the delete, so releasing the list doesn't meet a dangling pointer.
    list->Slot(1) = nullptr;
    Z3D_MaterialList::Release(list);
}

}  // namespace
