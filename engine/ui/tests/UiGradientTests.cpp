// Gradient textures: sizes by the stops, rendering into the three pixel
// layouts, the descriptor's conversions, hash and equality, and the
// gradient registry shared by movies, its entries let go through the
// movies' release scopes.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "KitHooks.h"
#include "testing/SwfWriter.h"
#include "ui/kit/Context.h"
#include "ui/kit/Gradient.h"
#include "ui/kit/Player.h"
#include "ui/kit/Resources.h"

namespace {

namespace swf = qeltest::swf;

// One row of a stop list, laid out so that a test can write {ratio, r, g, b, a} as a plain brace
// list.
struct Stop {
    uint8_t ratio;
    uint8_t r, g, b, a;
};

// The descriptor's own count is the write index, so stops land in list order starting at slot 0.
// Nothing here sorts the ratios or bounds the list: it has to fit the descriptor's fixed arrays.
vesk::GradientDescriptor Make(uint32_t kind, std::initializer_list<Stop> stops) {
    vesk::GradientDescriptor g;
    g.kind = kind;
    for (const Stop& s : stops) {
        g.ratios[g.count] = s.ratio;
        const uint8_t c[4] = {s.r, s.g, s.b, s.a};
        std::memcpy(g.colours[g.count], c, 4);
        ++g.count;
    }
    return g;
}

// Like Make, but one value fills red, green and blue while alpha stays at 255, so the only change
// between two stops is the grey step itself.
vesk::GradientDescriptor Grey(uint32_t kind, std::initializer_list<std::pair<uint8_t, uint8_t>> stops) {
    vesk::GradientDescriptor g;
    g.kind = kind;
    for (auto [ratio, grey] : stops) {
        g.ratios[g.count] = ratio;
        for (int k = 0; k < 3; ++k) g.colours[g.count][k] = grey;
        g.colours[g.count][3] = 255;
        ++g.count;
    }
    return g;
}

// Widths by the rule: n stops; with a colour change of at least 1 per ratio
// step the larger of 2048 / smallest gap (truncated) and 16 n, each up to a
// power of two, else 8 n; doubled and square for the two-dimensional kinds;
// at most 1024.
TEST(KitGradients, TextureSizesFollowTheStops) {
    // Ratios run 0, 17, 34 up to 15 x 17 = 255, and the colours are left at their defaults, so no
    // pair changes colour. The expected width is then 8 x 16 = 128, already a power of two.
    vesk::GradientDescriptor sixteen;
    for (int i = 0; i < 16; ++i) sixteen.ratios[i] = uint8_t(i * 17);
    sixteen.count = 16;
    struct Case {
        const char* what;
        vesk::GradientDescriptor g;
        uint32_t w, h;
    } cases[] = {
        {"no stops", Grey(0, {}), 1, 1},
        {"one stop", Grey(0, {{40, 200}}), 8, 1},
        {"a small change: 100 over 255", Grey(0, {{0, 0}, {255, 100}}), 16, 1},
        {"identical colours", Grey(0, {{0, 9}, {255, 9}}), 16, 1},
        {"sixteen stops, no change", sixteen, 128, 1},
        {"black to white over 0..255: 2048 / 255 is 8, 16 x 2 is 32", Grey(0, {{0, 0}, {255, 255}}), 32, 1},
        {"alpha alone changes as much", Make(0, {{0, 9, 9, 9, 0}, {255, 9, 9, 9, 255}}), 32, 1},
        {"the same, radial", Grey(1, {{0, 0}, {255, 255}}), 64, 64},
        {"the same, focal", Grey(2, {{0, 0}, {255, 255}}), 64, 64},
        {"gap 63: 2048 / 63 truncates to 32", Grey(0, {{0, 0}, {63, 255}}), 32, 1},
        {"three stops, smallest gap 127 (16), 16 x 3 is 48", Grey(0, {{0, 0}, {128, 255}, {255, 0}}), 64, 1},
        {"a repeated ratio is no gap", Grey(0, {{0, 0}, {0, 255}, {255, 0}}), 64, 1},
        {"a steep pair 2 apart", Grey(0, {{0, 0}, {2, 255}}), 1024, 1},
        {"1 apart: 2048, capped", Grey(0, {{0, 0}, {1, 255}}), 1024, 1},
        {"1 apart, radial: 4096 square, capped", Grey(2, {{0, 0}, {1, 255}}), 1024, 1024},
        {"4 apart, radial: 512 doubled", Grey(1, {{0, 0}, {4, 255}}), 1024, 1024},
        {"8 apart, radial: 256 doubled", Grey(1, {{0, 0}, {8, 255}}), 512, 512},
    };
    // Two rows traced: the repeated ratio has gaps 0 and 255, and only 255 counts, so 2048 / 255 =
    // 8 loses to 16 x 3 = 48, which rounds up to 64. The radial pair 8 apart gives 2048 / 8 = 256,
    // which beats 32 and doubles to 512 each way.
    for (const Case& c : cases) {
        // Zero is no row's expected size, so an output that is never written shows up as a
        // mismatch.
        uint32_t w = 0, h = 0;
        vesk::Gradient::TextureSize(c.g, w, h);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
    }
}

TEST(KitGradients, RenderRefusesBadArgumentsAndPlacesTheBytesByLayout) {
    const vesk::GradientDescriptor plain = Make(0, {{0, 0x11, 0x22, 0x33, 0x44}});
    const vesk::GradientDescriptor radial = Make(1, {{0, 0x11, 0x22, 0x33, 0x44}});
    // Room for exactly the largest render accepted below, 4096 x 2 pixels. The 2 x 8192 row asks
    // for twice that, so it has to be refused before anything is written.
    std::vector<uint32_t> px(4096 * 2, 0);
    // Each row breaks one rule: a null buffer, a side that is no power of two or lies outside the
    // limits, or an unknown layout. The radial row uses 2 x 1, a size the linear gradient is given
    // successfully further down, so its kind is what gets it refused.
    struct Bad {
        const char* what;
        const vesk::GradientDescriptor* g;
        void* pixels;
        uint32_t w, h, layout;
    } bad[] = {
        {"no buffer", &plain, nullptr, 2, 1, 0},     {"width 3", &plain, px.data(), 3, 1, 0},
        {"width 1", &plain, px.data(), 1, 1, 0},     {"width 8192", &plain, px.data(), 8192, 1, 0},
        {"height 0", &plain, px.data(), 2, 0, 0},    {"height 3", &plain, px.data(), 2, 3, 0},
        {"height 8192", &plain, px.data(), 2, 8192, 0}, {"radial of height 1", &radial, px.data(), 2, 1, 0},
        {"layout 3", &plain, px.data(), 2, 1, 3},
    };
    for (const Bad& b : bad) EXPECT_EQ(vesk::Gradient::Render(*b.g, b.pixels, b.w, b.h, b.layout), -12) << b.what;
    // A linear gradient may also be taller than one row, although TextureSize gives it a height of
    // 1.
    EXPECT_EQ(vesk::Gradient::Render(plain, px.data(), 4096, 2, 0), 0) << "the largest width";
    EXPECT_EQ(vesk::Gradient::Render(radial, px.data(), 2, 2, 0), 0);
    // One stop of R 11, G 22, B 33, A 44: each layout's bytes in memory.
    struct Layout {
        // Layout 0 stores A, B, G, R in rising addresses, layout 1 stores B, G, R, A and layout 2
        // stores R, G, B, A. The four channel values differ, so any swapped pair is noticed.
        uint32_t layout;
        uint8_t bytes[4];
    } layouts[] = {{0, {0x44, 0x33, 0x22, 0x11}}, {1, {0x33, 0x22, 0x11, 0x44}}, {2, {0x11, 0x22, 0x33, 0x44}}};
    for (const Layout& l : layouts) {
        // Two pixels, because 2 is the smallest width Render takes.
        uint32_t two[2] = {};
        ASSERT_EQ(vesk::Gradient::Render(plain, two, 2, 1, l.layout), 0);
        // Comparing memory rather than an integer keeps the expected bytes independent of the
        // host's byte order. The integer printed on failure does depend on it: on a little-endian
        // machine a correct layout 0 pixel prints as 11223344.
        EXPECT_EQ(std::memcmp(&two[0], l.bytes, 4), 0) << "layout " << l.layout << ": " << std::hex << two[0];
    }
}

TEST(KitGradients, AnEightyEightByteDescriptorComparesAndHashesItsUsedStops) {
    vesk::GradientDescriptor a = Make(1, {{0, 255, 0, 0, 255}, {255, 0, 0, 255, 255}});
    // count 2 ^ kind 1 ^ (0 ^ 255 ^ 0 ^ 0 ^ 255) ^ (255 ^ 0 ^ 0 ^ 255 ^ 255) = 252, bucket 30.
    EXPECT_EQ(vesk::Gradient::Hash(a), 252u);
    // 252 is 6 x 37 + 30; 37 is the divisor that turns a hash into a bucket here.
    EXPECT_EQ(vesk::Gradient::Hash(a) % 37, 30u);
    vesk::GradientDescriptor b = a;
    // With a count of 2, slots 0 and 1 are in use, so slot 2 is the first that must be ignored and
    // colour 15 is far beyond it.
    b.ratios[2] = 77;
    b.colours[15][1] = 9;
    b.reserved[0] = b.reserved[2] = 0xAA;
    EXPECT_TRUE(vesk::Gradient::Equal(a, b)) << "unused stops and reserved bytes do not count";
    EXPECT_EQ(vesk::Gradient::Hash(a), vesk::Gradient::Hash(b));
    // Only Equal is asked about these changes. The hash XORs bytes together, so different keys may
    // share a value (swapping red and blue within a stop changes nothing in it), and Equal has to
    // tell them apart.
    struct Differ {
        const char* what;
        void (*change)(vesk::GradientDescriptor&);
    } differ[] = {
        {"kind", [](vesk::GradientDescriptor& g) { g.kind = 0; }},
        {"count", [](vesk::GradientDescriptor& g) { g.count = 1; }},
        {"a used ratio", [](vesk::GradientDescriptor& g) { g.ratios[1] = 254; }},
        {"a used colour's alpha", [](vesk::GradientDescriptor& g) { g.colours[0][3] = 0; }},
    };
    for (const Differ& d : differ) {
        // A fresh copy for each row keeps the changes from adding up.
        vesk::GradientDescriptor c = a;
        d.change(c);
        EXPECT_FALSE(vesk::Gradient::Equal(a, c)) << d.what;
    }
    // b still carries the stray ratio, colour and reserved bytes set above, so this also shows
    // that Reset clears what the count does not cover.
    vesk::Gradient::Reset(b);
    const vesk::GradientDescriptor zero{};
    EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0) << "reset: all zero";
}

// Only kinds 0 to 2 are copied, both ways; stops and count always.
TEST(KitGradients, TheCoreRecordConvertsCopyingOnlyKindsZeroToTwo) {
    for (uint8_t kind : {0, 1, 2, 3, 200}) {
        SwfGradient core{};
        core.count = 2;
        core.ratios[1] = 255;
        core.colours[1][2] = 0x80;
        core.kind = kind;
        vesk::GradientDescriptor d;
        // A preset of 1 makes an untouched kind visible: core kinds 3 and 200 must leave it at 1,
        // while 0 and 2 must overwrite it.
        d.kind = 1;
        vesk::Gradient::FromCore(core, d);
        EXPECT_EQ(d.kind, kind <= 2 ? kind : 1u) << int(kind);
        EXPECT_EQ(d.count, 2);
        EXPECT_EQ(d.ratios[1], 255);
        EXPECT_EQ(d.colours[1][2], 0x80);
    }
    // 0x102 has 2 as its low byte. Were the kind narrowed to a byte before the range check, it
    // would pass as 2; the expected 1 shows that the full value is checked.
    for (uint32_t kind : {0u, 2u, 3u, 0x102u}) {
        vesk::GradientDescriptor d = Grey(kind, {{0, 0}, {255, 255}});
        SwfGradient core{};
        core.kind = 1;
        vesk::Gradient::ToCore(d, core);
        EXPECT_EQ(core.kind, kind <= 2 ? kind : 1u) << kind;
        EXPECT_EQ(core.count, 2);
        EXPECT_EQ(core.colours[1][0], 255);
    }
}

// The registry's find-or-create: a key whose resource's count was 0 when
// the lookup took its reference is being destroyed: it leaves the table and
// a new resource takes its key; the old one's removal then spares it.
struct Small {
    // The key is its own hash, so a test can choose keys that collide: 42 % 37 = 5.
    static uint32_t Hash(int k) { return uint32_t(k); }
    static bool Equal(int a, int b) { return a == b; }
};
// Adds nothing to the base class. It stands in as a registry entry here and as the asking resource
// further down.
class Plain final : public vesk::SharedResource {
public:
    Plain() : SharedResource(Group, {}, {}) {}
};

TEST(KitGradients, ARegistryEntryBeingDestroyedIsNotHandedOut) {
    // Entries and resources are kit memory.
    ASSERT_EQ(vesk::SetAllocHooks(&kittest::Alloc, &kittest::Free), 0);
    vesk::ResourceRegistry<int, Small> registry;
    int made = 0;
    // The outer call fixes the key and returns the callback that FindOrCreate runs on a miss. That
    // callback must fill in the stored key as well as return the resource, and made counts how
    // often it ran.
    auto make = [&made](int key) {
        return [&made, key](int& stored) -> vesk::SharedResource* {
            ++made;
            stored = key;
            return new Plain;
        };
    };
    vesk::SharedResource* a = registry.FindOrCreate(5, make(5));
    vesk::SharedResource* chained = registry.FindOrCreate(42, make(42));  // 42 and 5 share bucket 5
    EXPECT_EQ(registry.FindOrCreate(5, make(5)), a);
    EXPECT_EQ(registry.FindOrCreate(42, make(42)), chained);
    EXPECT_EQ(made, 2);
    // One reference for each of the two FindOrCreate calls on key 5; the table itself adds none.
    EXPECT_EQ(a->refs.load(), 2);
    a->refs.store(0);  // as its last holder destroys it
    // The lookup meets the old entry first, finds its count at 0, and so has to give back the
    // reference it tried to take and call the factory again.
    vesk::SharedResource* b = registry.FindOrCreate(5, make(5));
    EXPECT_NE(b, a);
    EXPECT_EQ(a->refs.load(), 0) << "the dying one keeps no reference";
    EXPECT_EQ(registry.Find(5), b);
    // Removal names both key and resource, since by now the key alone would match the newer entry.
    registry.Remove(5, a);
    EXPECT_EQ(registry.Find(5), b) << "the dying one's removal leaves the new entry";
    EXPECT_EQ(registry.Find(42), chained);
    // The count was forced to 0, so there is no reference left to release and the object is
    // deleted directly.
    delete a;
    registry.Remove(5, b);
    EXPECT_EQ(registry.Find(5), nullptr);
    b->Release();
    // The registry is destroyed only at the end of the function, after the hooks are gone, so its
    // entries have to be dropped while the hooks are still set.
    registry.Clear();
    EXPECT_EQ(registry.Find(42), nullptr);
    // Two releases for chained's two FindOrCreate calls; b had one.
    chained->Release();
    chained->Release();
    vesk::SetAllocHooks(nullptr, nullptr);
}

// ---- the gradient registry over host gradients the test counts ----

struct Built {
    // Counters the host classes fill, together with the switches a test sets: answer is the result
    // Build writes, and refuse makes CreateGradient return null.
    int created = 0, released = 0, built = 0;
    int32_t answer = 0;
    bool refuse = false;
    vesk::GradientDescriptor last;
};
// The host classes use this pointer unchecked, so it must be set whenever the kit may call them.
Built* g_built = nullptr;

class TestGradient final : public vesk::HostGradient {
public:
    // A later build never finishes here.
    bool HasFailed() override { return false; }
    // The result is written at once. As the cases below show, 0 means built, a positive value such
    // as 7 means still being built, and a negative one means failure.
    void Build(int32_t& result, const vesk::GradientDescriptor& d) override {
        ++g_built->built;
        g_built->last = d;
        result = g_built->answer;
    }
};

class Services final : public vesk::HostServices {
public:
    // A refusal is not counted as created, so the balance checked in TearDown still holds.
    vesk::HostGradient* CreateGradient() override {
        if (g_built->refuse) return nullptr;
        ++g_built->created;
        return new TestGradient;
    }
    void ReleaseGradient(vesk::HostGradient* g) override {
        ++g_built->released;
        delete g;
    }
};

// Opaque red at ratio 0 and opaque blue at 255. The kind and the first ratio come from the zero
// initialisation.
SwfGradient RedToBlue() {
    SwfGradient g{};
    g.count = 2;
    g.ratios[1] = 255;
    g.colours[0][0] = 255;
    g.colours[1][2] = 255;
    g.colours[0][3] = g.colours[1][3] = 255;
    g.reserved[3] = 0x5A;  // not part of the key
    return g;
}

class GradientRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        g_built = &built;
        ASSERT_TRUE(kit.Start(&services));
    }
    // Stopping comes first: gradients may still be handed back while the kit stops, and that needs
    // g_built. Only afterwards can the two counts be compared.
    void TearDown() override {
        kit.Stop();
        EXPECT_EQ(built.created, built.released) << "every host gradient goes back";
        g_built = nullptr;
    }
    // ASSERT macros need a function returning void, and a fatal failure leaves only this helper.
    // Callers therefore wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    static void Load(vesk::Player& p) {
        swf::Movie m(8, 200, 100, 10);
        m.Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
        const std::vector<uint8_t> bytes = m.Build();
        ASSERT_GE(p.LoadMovie(bytes.data(), uint32_t(bytes.size()), 0), 0);
        ASSERT_NE(p.context->movie, nullptr);
    }
    // Members are destroyed in reverse order, so the kit goes first, while the services and
    // counters it worked with still exist.
    Built built;
    Services services;
    kittest::KitScope kit;
};

TEST_F(GradientRegistry, TwoMoviesShareOneEntryUntilBothGo) {
    vesk::GradientDescriptor key;
    vesk::Gradient::FromCore(RedToBlue(), key);
    {
        // The inner block ends both players before the final checks on the registry.
        vesk::Player p, q;
        ASSERT_NO_FATAL_FAILURE(Load(p));
        ASSERT_NO_FATAL_FAILURE(Load(q));
        vesk::SharedResource* a = vesk::GetMovieGradient(p.context->movie, RedToBlue(), nullptr);
        SwfGradient other = RedToBlue();
        other.ratios[7] = 99;  // an unused stop
        vesk::SharedResource* b = vesk::GetMovieGradient(q.context->movie, other, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, b);
        EXPECT_EQ(built.built, 1) << "built once for both";
        EXPECT_TRUE(vesk::Gradient::Equal(built.last, key));
        EXPECT_EQ(a->State(), 2);
        ASSERT_NE(vesk::GradientOf(a), nullptr);
        EXPECT_EQ(a->refs.load(), 4) << "each movie's and each answer's";
        // Asking again through the same movie adds only the answer's reference, 4 to 5.
        EXPECT_EQ(vesk::GetMovieGradient(p.context->movie, RedToBlue(), nullptr), a);
        EXPECT_EQ(a->refs.load(), 5) << "a movie holds each gradient once";
        // The three answers go back, two through a and one through b, leaving one reference per
        // movie.
        a->Release();
        a->Release();
        b->Release();
        ASSERT_GE(p.UnloadMovie(), 0);
        EXPECT_EQ(vesk::FindGradient(key), a) << "the other movie still holds it";
        EXPECT_EQ(built.released, 0);
    }
    EXPECT_EQ(vesk::FindGradient(key), nullptr) << "with both movies gone the entry left the registry";
    EXPECT_EQ(built.released, 1);
}

TEST_F(GradientRegistry, AnAskingResourceWaitsForTheGradientOrFailsWithIt) {
    struct Case {
        const char* what;
        bool refuse;
        int32_t answer;
        bool answered;
    } cases[] = {
        {"built", false, 0, true},
        {"built later", false, 7, true},
        {"no host gradient", true, 0, false},
        {"the build fails", false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        built.refuse = c.refuse;
        built.answer = c.answer;
        // A new player for each row. The key is the same every time, so an entry surviving from
        // the row before would be found again and the row's refuse and answer would never be
        // tried.
        vesk::Player p;
        ASSERT_NO_FATAL_FAILURE(Load(p));
        auto* asker = new Plain;
        asker->AddRef();
        vesk::SharedResource* g = vesk::GetMovieGradient(p.context->movie, RedToBlue(), asker);
        EXPECT_EQ(g != nullptr, c.answered);
        if (g) {
            EXPECT_TRUE(asker->dependencies.Contains(g));
            EXPECT_EQ(asker->ownState, 0);
            // State 1 is a gradient still being built, 2 a finished one.
            EXPECT_EQ(g->State(), c.answer == 7 ? 1 : 2);
            EXPECT_EQ(g->refs.load(), c.answer == 7 ? 4 : 3)
                << "the movie's, the asker's, the answer's and, while it is built, the request set's";
            g->Release();
        } else {
            // The failure is passed on to the asker as its own state 3, with no dependency left
            // behind.
            EXPECT_EQ(asker->ownState, 3);
            EXPECT_TRUE(asker->dependencies.Empty());
            vesk::GradientDescriptor key;
            vesk::Gradient::FromCore(RedToBlue(), key);
            EXPECT_EQ(vesk::FindGradient(key), nullptr) << "a failed entry nobody holds goes";
        }
        asker->Release();
    }
}

// A gradient the core lets go outside a release scope keeps its texture
// until the movie's next render, render-cache flush or end.
TEST_F(GradientRegistry, AGradientLetGoOutsideAScopeWaitsForTheNext) {
    struct Case {
        const char* what;
        // refsAfter leaves out the test's own reference. The count starts at 3 (the movie's, the
        // answer's, the test's); a render or a flush drops the answer's, leaving 2, and unloading
        // drops the movie's too, leaving 1.
        int32_t (*scope)(vesk::Player&);
        int32_t refsAfter;
    } cases[] = {
        {"the next render", [](vesk::Player& p) { return p.Render(); }, 1},
        {"a render-cache flush", [](vesk::Player& p) { return p.FlushRenderCache(0); }, 1},
        {"the movie's end", [](vesk::Player& p) { return p.UnloadMovie(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vesk::Player p;
        ASSERT_NO_FATAL_FAILURE(Load(p));
        vesk::Movie* m = p.context->movie;
        vesk::SharedResource* g = vesk::GetMovieGradient(m, RedToBlue(), nullptr);
        ASSERT_NE(g, nullptr);
        g->AddRef();  // the test's, to watch it
        m->ReleaseGradient(g);
        EXPECT_EQ(g->refs.load(), 3) << "no scope is open";
        ASSERT_GE(c.scope(p), 0);
        EXPECT_EQ(g->refs.load(), 1 + c.refsAfter);
        // The counters run on across the rows, so only the difference says what this release did.
        const int releasedBefore = built.released;
        g->Release();
        EXPECT_EQ(built.released - releasedBefore, c.refsAfter == 0 ? 1 : 0);
    }
}

}  // namespace
