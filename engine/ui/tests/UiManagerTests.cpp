// The engine side: movie slots and players of the manager, the service's
// listeners and reads, the posted messages, the host objects' names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/SwfWriter.h"
#include "ui/Elements.h"
#include "ui/Manager.h"
#include "ui/Messages.h"
#include "ui/Object.h"
#include "ui/Service.h"
#include "ui/kit/Context.h"

namespace {

namespace swf = qeltest::swf;

// Each test starts by fetching the manager and ends by destroying it, so slot numbers, player
// indices and queued messages never carry over. The pointer m is borrowed: tests must not delete
// it.
class Manager : public ::testing::Test {
protected:
    void SetUp() override { m = VSK_GetManager(); }
    void TearDown() override {
        // Runs while the manager and its players still exist, so a message a test queued and never
        // delivered cannot reach the next test.
        VSK_ClearMessages();
        VSK_DestroyManager();
    }
    VSK_Manager* m = nullptr;
};

TEST_F(Manager, SlotsByKeyGrowAndComeBack) {
    ASSERT_NE(m, nullptr);
    // The invalid key is refused and not stored, so the lookup after it finds nothing either.
    EXPECT_EQ(m->GetOrAssignSlot(VSK_InvalidKey, -1), -1);
    EXPECT_EQ(m->FindSlot(VSK_InvalidKey), -1);
    // The second argument is the wished slot and -1 means no wish, so fresh keys take 0, 1, 2 and
    // so on up to 15.
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(m->GetOrAssignSlot(0x100 + k, -1), int32_t(k));
    EXPECT_EQ(m->GetOrAssignSlot(0x105, 9), 5) << "a key keeps its slot whatever is wished";
    EXPECT_EQ(m->GetOrAssignSlot(0x200, -1), 16) << "the 17th key grows the table to 32";
    EXPECT_EQ(m->items.size(), 32u);
    // Past 64 slots a freed slot is free again (the mask follows the slots).
    for (uint32_t k = 0; k < 60; ++k) m->GetOrAssignSlot(0x300 + k, -1);
    ASSERT_GE(m->items.size(), 80u);
    // 17 keys hold slots 0 to 16, so key 0x300 + 55 should land on 17 + 55 = 72. The check against
    // 64 makes sure the slot really lies beyond the first 64.
    const int32_t high = m->FindSlot(0x300 + 55);
    ASSERT_GT(high, 64);
    m->FreeSlot(high);
    EXPECT_EQ(m->FindSlot(0x300 + 55), -1) << "its key left the index";
    EXPECT_EQ(m->GetOrAssignSlot(0x999, -1), high) << "the freed slot is the lowest free one";
}

TEST_F(Manager, AtMost32PlayersAndAspectVariants) {
    for (uint32_t i = 0; i < 32; ++i) ASSERT_NE(m->CreatePlayer(nullptr), nullptr);
    EXPECT_EQ(m->CreatePlayer(nullptr), nullptr);
    EXPECT_EQ(m->players.size(), 32u);
    // Destroying leaves a hole at 3 while the other 31 players keep their indices, and the next
    // player fills that hole.
    m->DestroyPlayer(m->PlayerAt(3));
    VSK_Player* again = m->CreatePlayer(nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->index, 3) << "the first empty entry";
    // 1280 x 800 and 1680 x 1050 are both 1.6 and give 2, and the 4:3 sizes give 3. Wide pictures
    // (1.78 and 2.37) give 0, as does a height of 0, which must not be divided by.
    struct Case {
        uint32_t w, h, variant;
    } cases[] = {{1920, 1080, 0}, {1280, 800, 2}, {1024, 768, 3}, {800, 600, 3}, {1680, 1050, 2}, {100, 0, 0},
                 {2560, 1080, 0}};
    for (const Case& c : cases) EXPECT_EQ(VSK_ChooseAspectVariant(c.w, c.h), c.variant) << c.w << " x " << c.h;
}

TEST_F(Manager, WorldPlayersGetTheirTimeWhenDrawn) {
    VSK_Player* p = m->CreatePlayer(nullptr);
    // With the screen flag set the player would not be treated as a world player, so it is cleared
    // before the first tick.
    p->flags &= ~uint32_t(VSK_PlayerScreen);
    p->drawnFrame = 7;
    p->Tick(1000, 8);
    p->Tick(2000, 9);
    EXPECT_EQ(p->accumulated, 3000u) << "not drawn: the time waits";
    // The second argument is compared with drawnFrame: 8 and 9 do not count as drawn, 7 does. The
    // 3000 held back and these 500 are then used up together, leaving 0.
    p->Tick(500, 7);
    EXPECT_EQ(p->accumulated, 0u) << "drawn: the waiting time in one step";
}

// A slot's flag 0x020 stays when a movie of it binds: its extra value is
// then the smallest array drawn from a device vertex buffer, the device
// budget 0x80000 bytes; without the flag arrays stay in memory.
TEST_F(Manager, ASlotsExtraFlagTurnsDeviceVertexBuffersOnWithItsThreshold) {
    // 0x371 contains 0x020, so the second row behaves like the first although its other bits
    // differ. In the last row the extra value 6 is ignored and the player keeps a threshold of 12
    // and a budget of 262144.
    struct Case {
        const char* what;
        uint32_t flags, extra;
        bool device;
        uint32_t threshold, budget;
    } cases[] = {
        {"flag and extra", VSK_SlotActive | VSK_SlotExtra, 6, true, 6, 0x80000},
        {"a slot without a table", 0x371, 256, true, 256, 0x80000},
        {"no flag", VSK_SlotActive, 6, false, 12, 262144},
    };
    for (const Case& c : cases) {
        // A new player for each row, so the threshold and budget of the row before cannot pass for
        // this row's result.
        VSK_Player* p = m->CreatePlayer(nullptr);
        ASSERT_NE(p, nullptr);
        VSK_MovieSlot slot;
        slot.flags = c.flags;
        slot.extra = c.extra;
        VSK_MovieItem item;
        item.slot = &slot;
        ASSERT_EQ(p->BindMovie(&item), 1) << c.what;
        EXPECT_EQ(slot.flags, c.flags) << c.what << ": binding keeps the flag";
        EXPECT_EQ(p->GetHostVertexBuffers(), c.device) << c.what;
        EXPECT_EQ(p->GetHostVertexThreshold(), c.threshold) << c.what;
        EXPECT_EQ(p->context->budget[0], c.budget) << c.what;
        // The slot and the item are locals of this pass, so the player is unbound and destroyed
        // before they go out of scope.
        p->BindMovie(nullptr);
        m->DestroyPlayer(p);
    }
}

TEST_F(Manager, ListenersTakeFreeIndicesOldestFirst) {
    VESk::VESk_Implementation s;
    struct L : VSK_Listener {
        void Call(uint32_t, uint32_t count, const std::u16string* args) override {
            // Adds up arguments, not calls: one notification with 20 arguments makes this 20.
            calls += count;
            if (count) last = args[count - 1];
        }
        uint32_t calls = 0;
        std::u16string last;
    } l[10];
    EXPECT_EQ(s.AddListener(&l[0]), 0);
    // Results of adding: 0 is registered, 2 is already registered, 3 is no room. Eight listeners
    // fill the list, so the ninth gets 3.
    EXPECT_EQ(s.AddListener(&l[0]), 2);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(s.AddListener(&l[i]), 0);
    EXPECT_EQ(s.AddListener(&l[8]), 3);
    // Removing a listener that was never accepted answers 1 and changes nothing, so the two
    // removals after it free exactly the indices 2 and 0, in that order.
    EXPECT_EQ(s.RemoveListener(&l[8]), 1);
    EXPECT_EQ(s.RemoveListener(&l[2]), 0);
    EXPECT_EQ(s.RemoveListener(&l[0]), 0);
    EXPECT_EQ(s.AddListener(&l[8]), 0);
    EXPECT_EQ(l[8].registeredIndex, 2) << "freed indices are reused in the order freed";
    std::vector<std::u16string> many(25, u"a");
    // Index 19 is the 20th argument, the last that may arrive, so seeing this text shows that the
    // first 20 are passed on and the final 5 cut off.
    many[19] = u"twentieth";
    std::vector<const char16_t*> args;
    for (auto& a : many) args.push_back(a.c_str());
    EXPECT_EQ(s.NotifyListeners(0, uint32_t(args.size()), args.data()), 0);
    EXPECT_EQ(l[1].calls, 20u) << "at most 20 arguments reach a listener";
    EXPECT_EQ(l[1].last, u"twentieth");
}

TEST_F(Manager, ElementsReadAtOnceAndChangeAtTheMessageStep) {
    swf::Movie movie(8, 200, 200, 10);
    movie.Shape(1, {{{{0, 0}, {400, 0}, {400, 400}, {0, 400}}, 0xFF0000FF}});
    movie.Place(1, 1, 0, 0, "box");
    swf::Actions setup;
    setup.PushString("up").PushNumber(2.5).Op(swf::ActSetVariable);
    setup.PushString("down").PushNumber(-2.5).Op(swf::ActSetVariable);
    setup.PushString("low").PushNumber(2.4).Op(swf::ActSetVariable);
    setup.Op(swf::ActStop);
    movie.Do(setup).ShowFrame();
    const std::vector<uint8_t> bytes = movie.Build();
    VSK_Player* p = m->CreatePlayer(nullptr);
    ASSERT_EQ(p->LoadMovieBytes(bytes.data(), uint32_t(bytes.size())), 0);
    VESk::VESk_Implementation s;
    const int32_t root = s.CreateMovieElement(p->index, u"_root");
    EXPECT_EQ(s.CreateMovieElement(p->index, u"_root"), root) << "the same path, the same element";
    const int32_t box = s.CreateMovieElement(p->index, u"box");
    struct Case {
        // Halves round away from zero, 2.5 to 3 and -2.5 to -3, while 2.4 goes to 2. An absent
        // variable gives result 0 and value 0.
        const char16_t* name;
        int32_t result, value;
    } cases[] = {{u"up", 1, 3}, {u"down", 1, -3}, {u"low", 1, 2}, {u"absent", 0, 0}};
    for (const Case& c : cases) {
        // Starts at 99, a value no row expects, so an output left unwritten shows up.
        int32_t v = 99;
        EXPECT_EQ(s.GetMovieIntVariable(p->index, root, c.name, v), c.result);
        EXPECT_EQ(v, c.value) << "written also when the read fails";
    }
    int32_t v = 99;
    EXPECT_EQ(s.GetMovieIntVariable(7, root, u"up", v), 0) << "no such player";
    EXPECT_EQ(v, 0);
    // Queued: the position changes at the message step only; commands of a
    // removed element are dropped.
    EXPECT_EQ(s.MovieElementSetPos(p->index, box, 30, 40), 1);
    EXPECT_EQ(s.SetMovieIntVariable(p->index, root, u"later", 5), 1);
    vesk::ClipHandle h;
    h.Attach(p, u"_root");
    double n = 0;
    // The clip handle reads the movie directly, past the queue, so it finds nothing until the
    // messages are delivered.
    EXPECT_EQ(h.GetVariableNumber(u"later", n), vesk::Undefined);
    const int32_t gone = s.CreateMovieElement(p->index, u"box2");
    s.MovieElementSetWText(p->index, gone, u"dropped");
    s.RemoveMovieElement(p->index, gone);
    // The position and the variable remain. The text set on the removed element is not counted.
    EXPECT_EQ(VSK_PendingMessages(), 2u);
    EXPECT_EQ(VSK_DeliverMessages(), 2u);
    EXPECT_EQ(h.GetVariableNumber(u"later", n), 0);
    EXPECT_EQ(n, 5.0);
    EXPECT_EQ(s.CreateMovieElement(p->index, u"another"), gone) << "a freed entry is reused";
    h.Release();
}

TEST(UiHostObjects, DataNamesAndHexKeys) {
    // Only bare hex digits parse, in either case, and at most eight of them: a 0x prefix, a ninth
    // digit or an empty name is refused.
    struct Case {
        const char* name;
        bool hex;
        uint32_t key;
    } cases[] = {{"12AB", true, 0x12AB}, {"0x12AB", false, 0}, {"abcdef01", true, 0xABCDEF01}, {"123456789", false, 0},
                 {"", false, 0}, {"demo", false, 0}};
    for (const Case& c : cases) {
        uint32_t k = 0;
        EXPECT_EQ(VSK_ParseHexName(c.name, k), c.hex) << c.name;
        if (c.hex) {
            EXPECT_EQ(k, c.key) << c.name;
        }
    }
    VSK_DataObject d;
    int32_t r = 0;
    d.Load(r, std::string(64, 'A').c_str());
    EXPECT_EQ(r, -1) << "a name of 64 characters does not fit the name buffer";
    uint32_t count = 7, size = 7;
    char buffer[4];
    // Nothing is loaded after the refused name, so both the read and the size query must answer
    // -1.
    d.Read(r, buffer, sizeof buffer, count);
    EXPECT_EQ(r, -1);
    d.Size(r, size);
    EXPECT_EQ(r, -1);
    // Filled in by hand so that reading works without a host file. Six bytes into a buffer of four
    // is a short read with result 0, not an error.
    d.loaded = true;
    d.bytes = {1, 2, 3, 4, 5, 6};
    d.Read(r, buffer, sizeof buffer, count);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(count, 4u) << "no more than the destination holds";
}

}  // namespace

namespace {

TEST(UiPollList, CompletesLoadsEveryThirdOfASecondAndAtOnceWithoutTime) {
    VSK_PollList p;
    // Three steps of 0.1 stay below a third of a second. The fourth reaches 0.4 and resets to 0
    // without keeping the remainder, and a negative step leaves the 0.2 untouched.
    struct Step {
        float seconds, accumulatedAfter;
    } steps[] = {{0.1f, 0.1f}, {0.1f, 0.2f}, {0.1f, 0.3f}, {0.1f, 0.0f}, {0.0f, 0.0f}, {0.2f, 0.2f}, {-1.0f, 0.2f}};
    for (const Step& s : steps) {
        p.Update(s.seconds);
        EXPECT_NEAR(p.accumulated, s.accumulatedAfter, 1e-6f) << s.seconds;
    }
}

// A plain TEST on purpose: the Manager fixture would fetch a manager in its SetUp. It also relies
// on earlier tests having destroyed theirs.
TEST(UiFrame, WithoutAManagerTheFrameCreatesNone) {
    VSK_FrameUpdate(0.5f);
    VSK_RenderTimeTick(0.5f);
    VSK_WorldUpdate();
    EXPECT_EQ(VSK_PeekManager(), nullptr);
}

}  // namespace
