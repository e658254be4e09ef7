#pragma once
// A data folder with one container built from stored-format bytes, the
// resource services opened on it and a kernel set up, for the world-model
// tests. Header-only: the tests link the engine themselves.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kernel/LoadingThread.h"
#include "kernel/Startup.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"
#include "testing/WorldBuilder.h"
#include "world/Mdf.h"
#include "world/World.h"
#include "world/WorldLoad.h"
#include "world/WorldServices.h"

namespace qeltest {

// Key ranges by kind, so that names and keys never collide.
constexpr uint32_t WorldKey(uint32_t n) { return 0x01000000u + n; }
constexpr uint32_t ObjectKey(uint32_t n) { return 0x02000000u + n; }
constexpr uint32_t ListKey(uint32_t n) { return 0x03000000u + n; }
constexpr uint32_t GroupKey(uint32_t n) { return 0x04000000u + n; }
constexpr uint32_t ComponentListKey(uint32_t n) { return 0x05000000u + n; }
constexpr uint32_t ComponentKey(uint32_t n) { return 0x06000000u + n; }

// A component type whose request goes through the loader, as the shipped
// types' do, so that it is answered with whatever the key is registered as;
// a key the loader must read gives nothing.
template <uint16_t Type>
class LoaderReadType : public MDF {
public:
    LoaderReadType() { typeKey = Type; }
    void RequestLoad(void* newOwner, uint32_t key, MDF** destination) override {
        wor::QueueLoad(key, newOwner, reinterpret_cast<void**>(destination), &Read, "LoaderReadType");
    }
    static void* Read(loa::LoadRequest*) { return nullptr; }
};

class WorldDataTest : public ::testing::Test {
protected:
    void Add(uint32_t key, const std::string& name, const Bytes& bytes) { container_.Add(key, name, bytes); }
    void AddWorld(uint32_t key, const WorldFileLayout& layout) { Add(key, Hex(key) + ".wor", WorldFile(layout)); }
    void AddList(uint32_t key, const std::vector<ListEntry>& e) { Add(key, Hex(key) + ".wol", WorldListFile(e)); }
    void AddGroup(uint32_t key, const std::vector<ListEntry>& e) { Add(key, Hex(key) + ".wog", WorldListFile(e)); }
    void AddObject(uint32_t key, const ObjectFileLayout& layout) { Add(key, Hex(key) + ".obj", ObjectFile(layout)); }

    // Writes the folder, opens it and sets the kernel up.
    void Open() {
        ASSERT_TRUE(dir_.Valid());
        DataFolderBuilder data(dir_ / "Data");
        data.DataInf("WorldTest").Container(kKindGeneric, 0, container_);
        ASSERT_TRUE(data.Ok());
        ASSERT_TRUE(ENG_CreateResourceServices());
        ASSERT_TRUE(ENG_OpenDataFolder(dir_ / "Data"));
        ASSERT_TRUE(ENG_SetupKernel());
        opened_ = true;
    }

    void TearDown() override {
        // Newest first, the way a world unload lets go of what it loaded.
        for (auto it = releases_.rbegin(); it != releases_.rend(); ++it) (*it)();
        releases_.clear();
        if (!opened_) return;
        WOR_ForceCancelPreload();
        WOR_UnloadAllWorlds();
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }

    // Runs the main thread's side of a background load (one state step per
    // "frame", the engine mutex given up in between) until pred holds.
    bool PumpUntil(const std::function<bool()>& pred, int maxFrames = 20000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (pred()) return true;
            WOR_PumpLoadState();
            ENG_SleepWithoutEngineMutex(std::chrono::microseconds(500));
        }
        return pred();
    }

    // What `reader` makes of key, read at once through the loader.
    template <typename T>
    static T* ReadNow(uint32_t key, loa::LoadCallback reader) {
        T* out = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&out), reader, "test read");
        wor::ProcessRequests();
        return out;
    }

    // A reference the test took from the loader itself: given back by
    // release before the kernel goes.
    template <typename T>
    T* Held(T* object, void (*release)(T*)) {
        if (object) releases_.push_back([object, release] { release(object); });
        return object;
    }

    static std::string Hex(uint32_t key) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", key);
        return b;
    }

    ContainerBuilder container_;
    TempDir dir_;
    bool opened_ = false;
    std::vector<std::function<void()>> releases_;
};

}  // namespace qeltest
