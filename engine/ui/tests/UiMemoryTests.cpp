// All of the kit's memory over a whole player's life (the demo's menu
// movie loaded, driven, drawn, called, tweened and unloaded) goes through
// the host's hooks: nothing reaches the C++ heap, every owner is 0 or the
// player's, and every block and chunk is back at the end. A general hook
// that refuses at any one allocation, or from it on, never crashes the
// kit: some host call answers a failure and nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KitHooks.h"
#include "core/Allocator.h"
#include "testing/DemoUi.h"
#include "ui/kit/Context.h"
#include "ui/kit/Player.h"
#include "ui/kit/Tween.h"
#include "ui/kit/Values.h"

namespace {

kittest::Counts& g = kittest::Counted();

// Draws nowhere and allocates nothing.
class NullRenderer final : public vesk::HostCallbacks {
public:
    int32_t DrawVertices(const void*, uint32_t, uint32_t, uint32_t) override {
        ++draws;
        return 0;
    }
    int32_t SetColor(uint8_t, uint8_t, uint8_t, uint8_t) override { return 0; }
    int32_t SetTexture(vesk::HostTexture*, bool) override { return 0; }
    int32_t SetGradientTexture(vesk::HostGradient*) override { return 0; }
    int32_t SetColorTransform(const vesk::ColorTransform8&, uint32_t) override { return 0; }
    bool SupportsFeature(uint32_t feature) override { return feature == 1 || feature == 3; }
    int draws = 0;
};

// The menu's font for the name "demo", short variables for any other
// data; host objects from fixed slots, so the host allocates nothing.
struct Host final : vesk::HostServices {
    struct Data final : vesk::HostResource {
        void Load(int32_t& result, const char* name) override {
            bytes = std::string_view(name) == "demo" ? &font : &variables;
            result = 0;
        }
        void Read(int32_t& result, void* to, uint32_t size, uint32_t& count) override {
            count = std::min<uint32_t>(size, uint32_t(bytes->size()));
            std::memcpy(to, bytes->data(), count);
            result = 0;
        }
        void Size(int32_t& result, uint32_t& size) override {
            size = uint32_t(bytes->size());
            result = 0;
        }
        void DataPointer(int32_t& result, const void*& out) override {
            out = bytes->data();
            result = 0;
        }
        const std::vector<uint8_t>* bytes = nullptr;
        std::vector<uint8_t> font = qeltest::DemoUiFont(0x0F00AA01), variables{'n', '=', '1'};
    };
    struct Texture final : vesk::HostTexture {
        void Load(int32_t& result, const char*) override { result = 0; }
        void SizeQuery(int32_t& result, uint32_t& w, uint32_t& h) override {
            w = h = 64;
            result = 0;
        }
    };
    template <typename T>
    struct Slots {
        T items[8];
        bool used[8] = {};
        T* Take() {
            for (int i = 0; i < 8; ++i)
                if (!used[i]) {
                    used[i] = true;
                    items[i].state = 0;
                    items[i].asynchronous = 0;
                    return &items[i];
                }
            return nullptr;
        }
        void Give(void* t) {
            for (int i = 0; i < 8; ++i)
                if (&items[i] == t) used[i] = false;
        }
        int Used() const {
            int n = 0;
            for (bool u : used) n += u;
            return n;
        }
    };
    vesk::HostResource* CreateData() override { return data.Take(); }
    vesk::HostTexture* CreateTexture() override { return textures.Take(); }
    void ReleaseData(vesk::HostResource* d) override { data.Give(d); }
    void ReleaseTexture(vesk::HostTexture* t) override { textures.Give(t); }
    Slots<Data> data;
    Slots<Texture> textures;
};

// What one life answered.
struct Life {
    bool context = false;
    std::vector<int32_t> codes;
    uint64_t heap = 0, hookRecords = 0;  // C++ heap allocations, and the hooks' records among them
    bool AnyFailure() const {
        if (!context) return true;
        for (int32_t c : codes)
            if (c < 0) return true;
        return false;
    }
};

class KitMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(vesk::IsInitialised());
        g = kittest::Counts{};
        ASSERT_EQ(vesk::SetAllocHooks(&kittest::CountingAlloc, &kittest::CountingFree), 0);
        ASSERT_EQ(vesk::SetPageHooks(65536, &kittest::CountingChunkAlloc, &kittest::CountingChunkFree), 0);
        ASSERT_EQ(vesk::SetHostServices(&host), 0);
        ASSERT_EQ(vesk::Init(), 0);
        movie = qeltest::DemoMenuMovie();
        layout = qeltest::DemoMenuLayout();
    }
    void TearDown() override {
        vesk::Shutdown();
        EXPECT_TRUE(g.blocks.empty()) << g.blocks.size() << " blocks left after shut-down";
        EXPECT_TRUE(g.chunksHeld.empty()) << "chunks left after shut-down";
        vesk::SetHostServices(nullptr);
        vesk::SetPageHooks(65536, nullptr, nullptr);
        vesk::SetAllocHooks(nullptr, nullptr);
    }

    // Create, load, three frames of advance and render, the pointer over
    // the button and a click, a movie function, a clip handle, a tween,
    // script values, unload, destroy. Only kit calls while watched.
    Life Live() {
        Life life;
        life.codes.reserve(64);
        const int x = (layout.button.x0 + layout.button.x1) / 2, y = (layout.button.y0 + layout.button.y1) / 2;
        const char16_t* title[1] = {u"Hi"};
        // The C++ heap meanwhile: only the counting hooks' own records (a
        // set node for each block, chunk and new owner) may come from it.
        const uint64_t heapBefore = mem::GetAllocator().GetStats().totalAllocs;
        const uint64_t recordsBefore = uint64_t(g.allocs + g.chunks) + g.owners.size();
        {
            std::optional<vesk::Player> p;
            p.emplace();
            life.context = p->context != nullptr;
            if (life.context) owner = uintptr_t(p->context);
            auto& c = life.codes;
            c.push_back(p->SetRenderer(&renderer));
            c.push_back(p->SetQuadBatching(true));
            c.push_back(p->LoadMovie(movie.data(), uint32_t(movie.size()), 0));
            for (int frame = 0; frame < 3; ++frame) {
                c.push_back(p->Advance(33333, 0, 0));
                c.push_back(p->Render());
            }
            c.push_back(p->MouseEvent(x, y, 0, 0, 0, 0));
            c.push_back(p->MouseEvent(x, y, 1, 0, 0, 0));
            c.push_back(p->MouseEvent(x, y, 2, 0, 0, 0));
            c.push_back(p->CallFunction(u"VeskSetTitle", 1, title));
            {
                vesk::ClipHandle root;
                root.Attach(&*p, u"_root");
                c.push_back(root.SetVariableNumber(u"n", 2, 0));
                vesk::TweenDescription d;
                d.clip = u"_root";  // held inline: the test itself takes no memory
                d.property = 0;
                d.easing = 0;
                d.end = 10;
                d.duration = 0.1;
                c.push_back(p->GetControl().AddTween(d));
                c.push_back(p->Advance(33333, 0, 0));
                vesk::ScriptObject o(&*p, false);
                vesk::ScriptValue v(&*p);
                c.push_back(v.SetNumber(3));
                c.push_back(o.SetMember("n", v));
            }
            c.push_back(p->Render());
            c.push_back(p->UnloadMovie());
        }
        life.heap = mem::GetAllocator().GetStats().totalAllocs - heapBefore;
        life.hookRecords = uint64_t(g.allocs + g.chunks) + g.owners.size() - recordsBefore;
        return life;
    }

    Host host;
    NullRenderer renderer;
    std::vector<uint8_t> movie;
    qeltest::DemoMenu layout;
    uintptr_t owner = 0;
};

TEST_F(KitMemory, APlayersWholeLifeTakesEveryBlockFromTheHooksAndGivesItBack) {
    const Life life = Live();
    EXPECT_EQ(life.heap, life.hookRecords) << "the kit reached the C++ heap";
    ASSERT_TRUE(life.context);
    for (size_t i = 0; i < life.codes.size(); ++i) EXPECT_GE(life.codes[i], 0) << "call " << i;
    EXPECT_GT(renderer.draws, 0) << "the menu was drawn";
    EXPECT_GT(g.chunks, 0) << "the core's small blocks come from the pools";
    EXPECT_GT(g.allocs, 0);
    const std::set<uintptr_t> owners{0, owner};
    for (uintptr_t o : g.owners) EXPECT_TRUE(owners.count(o)) << "an owner other than the kit's or the player's";
    EXPECT_TRUE(g.owners.count(owner)) << "the player's memory carries its owner value";
    EXPECT_EQ(host.data.Used() + host.textures.Used(), 0) << "every host object goes back";
    // Blocks of kit-global memory (fonts, registries) may stay until the
    // kit shuts down; the player's own all went with it.
    vesk::Shutdown();
    EXPECT_TRUE(g.blocks.empty()) << g.blocks.size() << " blocks never freed";
    EXPECT_EQ(g.chunks, g.chunkFrees);
    ASSERT_EQ(vesk::Init(), 0);
}

TEST_F(KitMemory, ARefusingHookNeverCrashesAndTheHostApiAnswersAFailure) {
    const Life clean = Live();
    ASSERT_FALSE(clean.AnyFailure());
    // Every request of the life, the kit's and the core's (which pass
    // their value through).
    const int total = g.allocs;
    ASSERT_GT(total, 0);
    vesk::Shutdown();
    ASSERT_TRUE(g.blocks.empty());
    // Every allocation of the life in turn, refused alone and from it on.
    int refusedLives = 0;
    for (bool once : {true, false}) {
        for (int n = 0; n < total; ++n) {
            SCOPED_TRACE(testing::Message() << (once ? "refused alone: " : "refused from: ") << n);
            ASSERT_EQ(vesk::Init(), 0);
            g = kittest::Counts{};
            g.failAfter = n;
            g.refuseOnce = once;
            const Life life = Live();
            const bool refused = once ? g.failAfter == -1 : g.failAfter == 0;
            g.failAfter = -1;
            refusedLives += refused;
            if (refused) {
                EXPECT_TRUE(life.AnyFailure()) << "a refusal answered as success: " << testing::PrintToString(life.codes);
            }
            vesk::Shutdown();
            ASSERT_TRUE(g.blocks.empty()) << g.blocks.size() << " blocks never freed";
            ASSERT_TRUE(g.chunksHeld.empty()) << "chunks never freed";
            ASSERT_EQ(host.data.Used() + host.textures.Used(), 0) << "host objects never given back";
        }
    }
    EXPECT_EQ(refusedLives, 2 * total) << "each life reaches its refusal";
    ASSERT_EQ(vesk::Init(), 0);
}

}  // namespace
