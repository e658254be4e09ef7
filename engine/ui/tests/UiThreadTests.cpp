// The render thread ("Z3D_Render") ticks render-time movies and draws the
// screen and world players while the main thread runs the manager's update
// (input, advances, world bindings), queues calls and reads and writes
// movie variables: every kit call takes its player's lock, the bindings
// the manager's. Run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KitHooks.h"
#include "render/visuals/MoviePlane.h"
#include "testing/SwfWriter.h"
#include "ui/Manager.h"
#include "ui/Messages.h"
#include "ui/Object.h"
#include "ui/RendererBackEnd.h"
#include "ui/Service.h"
#include "ui/kit/Player.h"
#include "ui/kit/Resources.h"

namespace {

namespace swf = qeltest::swf;

// Three frames of a square moving, a counter each frame and a function
// that sets a variable from its argument.
std::vector<uint8_t> BusyMovie() {
    swf::Movie m(8, 64, 64, 60);
    m.Shape(1, {{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0xFF0000FFu}});
    swf::Actions set;
    set.PushString("_root").Op(swf::ActGetVariable).PushString("value").PushString("v").Op(swf::ActGetVariable)
        .Op(swf::ActSetMember);
    swf::Actions first;
    first.Function("Take", {"v"}, set).PushString("count").PushInt(0).Op(swf::ActSetVariable);
    swf::Actions count;
    count.PushString("count").PushString("count").Op(swf::ActGetVariable).Op(swf::ActIncrement).Op(swf::ActSetVariable);
    m.Place(1, 1).Do(first).ShowFrame();
    m.Move(1, 100, 100).Do(count).ShowFrame();
    m.Move(1, 300, 200).Do(count).ShowFrame();
    return m.Build(true);
}

TEST(UiThreads, RenderTimeTicksAndDrawsRaceNothingOfTheMainThreadsUpdate) {
    Z3D_CreateVeskRenderer();
    VSK_Manager* m = VSK_GetManager();
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> bytes = BusyMovie();
    // Three slots: advanced in the update, at render time, and a world movie.
    VSK_MovieItem items[3];
    const uint32_t slotFlags[3] = {0x004 | 0x010 | 0x100, 0x004 | 0x008, 0x004};
    std::vector<VSK_Player*> players;
    for (int i = 0; i < 3; ++i) {
        const int32_t slot = m->GetOrAssignSlot(0x7000 + uint32_t(i), -1);
        ASSERT_EQ(slot, i);
        m->slots[size_t(slot)].flags = m->slots[size_t(slot)].loadedFlags = slotFlags[i];
        items[i].bytes = bytes;
        items[i].slot = &m->slots[size_t(slot)];
        m->items[size_t(slot)] = &items[i];
        VSK_Player* p = m->CreatePlayer(nullptr);
        ASSERT_NE(p, nullptr);
        p->slotIndex = slot;
        p->movie = &items[i];  // the test's items: no loader reference
        ASSERT_GE(p->LoadMovieBytes(items[i].bytes.data(), uint32_t(items[i].bytes.size())), 0);
        players.push_back(p);
    }
    players[2]->flags &= ~uint32_t(VSK_PlayerScreen);
    // The world movie's object and plate, bound by the update.
    int owner = 0;
    VSK_Object prototype;
    VSK_Object& world = *static_cast<VSK_Object*>(prototype.NewInstance(&owner, nullptr));
    // The manager goes with the test's back end, not with the object.
    world.holdsManager = 0;
    world.mode = 2;
    world.movieKey = 0x7002;
    world.descriptionKey = 5;
    world.visual->SetMatrix(mth::Matrix4::Identity());
    Z3D_Visual* plates[] = {world.visual};
    m->descriptionPlayers.push_back({5, {players[2]}});
    m->AddWorldObject(&world);

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> renderFrames{0};
    std::thread render([&] {
        pthread_setname_np(pthread_self(), "Z3D_Render");
        while (!stop.load()) {
            m->RenderTick(16000);
            if (Z3D_VeskRenderer* b = Z3D_GetVeskRenderer()) b->Render(plates, 1);
            m->DrawScreenPlayers();
            renderFrames.fetch_add(1);
        }
    });
    VESk::VESk_Implementation service;
    const int32_t root0 = service.CreateMovieElement(0, u"_root"), root1 = service.CreateMovieElement(1, u"_root");
    ASSERT_GE(root0, 0);
    ASSERT_GE(root1, 0);
    const char16_t* args[1] = {u"7"};
    // Enough frames of each side to overlap (bounded, whatever the machine's load).
    for (uint32_t frame = 0; frame < 400 || renderFrames.load() < 50; ++frame) {
        m->Update(16000);
        players[0]->QueueCall(u"Take", 1, args);
        players[1]->PostCall(u"Take", 1, args);
        VSK_DeliverMessages();
        int32_t count = -1;
        service.GetMovieIntVariable(0, root0, u"count", count);
        service.SetMovieStringVariable(1, root1, u"value", u"main");
        if (frame > 20000) break;
    }
    stop.store(true);
    render.join();
    EXPECT_GT(renderFrames.load(), 0u);
    std::u16string value;
    EXPECT_EQ(service.GetMovieStringVariable(0, root0, u"value", value), 1);
    EXPECT_EQ(value, u"7") << "the queued calls reached the movie";
    delete &world;  // leaves the manager's arrays
    for (VSK_Player* p : players) p->movie = nullptr;
    for (VSK_MovieItem*& item : m->items) item = nullptr;
    VSK_ClearMessages();
    Z3D_DestroyVeskRenderer();
}

// Two players on two threads load the same URL, whose loader finishes
// when the main thread says so: both drive the one shared resource, and
// each gets the bytes.
std::atomic<bool> g_loaded{false};

class LateData final : public vesk::HostResource {
public:
    bool IsComplete() override { return g_loaded.load(); }
    bool HasFailed() override { return false; }
    void Load(int32_t& result, const char*) override { result = 7; }
    void Size(int32_t& result, uint32_t& size) override {
        size = 7;
        result = 0;
    }
    void Read(int32_t& result, void* to, uint32_t size, uint32_t& count) override {
        count = std::min<uint32_t>(size, 7);
        std::memcpy(to, "v=ready", count);
        result = 0;
    }
};

class LateServices final : public vesk::HostServices {
public:
    vesk::HostResource* CreateData() override {
        created.fetch_add(1);
        return new LateData;
    }
    void ReleaseData(vesk::HostResource* d) override { delete d; }
    std::atomic<int> created{0};
};

TEST(UiThreads, PlayersOnTwoThreadsShareOneLoadingResource) {
    LateServices services;
    kittest::KitScope kit;
    ASSERT_TRUE(kit.Start(&services));
    swf::Movie m(8, 64, 64, 30);
    m.Do(swf::Actions().PushString("shared.txt").PushString("_root").GetUrl2(0x80).Op(swf::ActStop)).ShowFrame();
    const std::vector<uint8_t> movie = m.Build();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> got{0};
        const int before = services.created.load();
        g_loaded.store(false);
        auto play = [&] {
            vesk::Player p;
            if (p.LoadMovie(movie.data(), uint32_t(movie.size()), 0) < 0) return;
            vesk::ClipHandle root;
            root.Attach(&p, u"_root");
            std::u16string v;
            for (int i = 0; i < 20000 && root.GetVariableString(u"v", v) != 0; ++i) p.Advance(1000, 0, 0);
            if (v == u"ready") got.fetch_add(1);
        };
        std::thread a(play), b(play);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (services.created.load() == before && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        g_loaded.store(true);
        a.join();
        b.join();
        EXPECT_EQ(got.load(), 2);
    }
    kit.Stop();
    g_loaded.store(false);
}

}  // namespace
