// Clip tweens: started by movies through VeskTween (and vesk.utils.Tween)
// and by the host through the control block, stepped by the player's
// advance over the real player core; and clips that movies name for the
// host through veskDPSId.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "KitHooks.h"
#include "testing/SwfWriter.h"
#include "ui/kit/Context.h"
#include "ui/kit/Player.h"
#include "ui/kit/Tween.h"

namespace {

namespace swf = qeltest::swf;

// One argument of a VeskTween call, pushed by the caller's actions.
struct Arg {
    enum Kind { Clip, Text, Number, Bool } kind;
    std::string text;
    double number = 0;
};

// The movie: a sprite "box" on the root, Done() counting completions in
// "done", and Make<i>() building the i-th given Tween into "t<i>".
std::vector<uint8_t> TweenMovie(const std::vector<std::vector<Arg>>& tweens, const std::string& constructor = "VeskTween") {
    swf::Movie m(8, 400, 300, 30);
    m.Shape(1, {{{{0, 0}, {400, 0}, {400, 400}, {0, 400}}, 0xFF0000FF}});
    swf::Movie box(8, 20, 20, 30);
    box.Place(1, 1).ShowFrame();
    m.Sprite(2, box);
    swf::Actions setup;
    swf::Actions done;
    done.PushString("done").PushString("done").Op(swf::ActGetVariable).Op(swf::ActIncrement).Op(swf::ActSetVariable);
    setup.Function("Done", {}, done);
    for (size_t i = 0; i < tweens.size(); ++i) {
        swf::Actions make;
        make.PushString("t" + std::to_string(i));
        for (auto a = tweens[i].rbegin(); a != tweens[i].rend(); ++a) {
            switch (a->kind) {
                case Arg::Clip: make.PushString(a->text).Op(swf::ActGetVariable); break;
                case Arg::Text: make.PushString(a->text); break;
                case Arg::Number: make.PushNumber(a->number); break;
                case Arg::Bool: make.PushBool(a->number != 0); break;
            }
        }
        make.PushInt(int32_t(tweens[i].size())).PushString(constructor).Op(swf::ActNewObject).Op(swf::ActSetVariable);
        setup.Function("Make" + std::to_string(i), {}, make);
    }
    // Drop(i): the Tween object goes with its variable.
    swf::Actions drop;
    drop.PushString("t").PushString("i").Op(swf::ActGetVariable).Op(swf::ActStringAdd).PushNull().Op(swf::ActSetVariable);
    setup.Function("Drop", {"i"}, drop);
    swf::Actions text;
    text.PushString("text").PushString("t0").Op(swf::ActGetVariable).Op(swf::ActToString).Op(swf::ActSetVariable);
    setup.Function("Text", {}, text);
    // Bind(name): the box's veskDPSId; Read(): it into "id".
    swf::Actions bind;
    bind.PushString("box").Op(swf::ActGetVariable).PushString("veskDPSId").PushString("name").Op(swf::ActGetVariable)
        .Op(swf::ActSetMember);
    setup.Function("Bind", {"name"}, bind);
    swf::Actions read;
    read.PushString("id").PushString("box").Op(swf::ActGetVariable).PushString("veskDPSId").Op(swf::ActGetMember)
        .Op(swf::ActSetVariable);
    setup.Function("Read", {}, read);
    // Gone(): the second frame, where the box has left the stage.
    setup.Function("Gone", {}, swf::Actions().GotoLabel("gone"));
    setup.PushString("done").PushInt(0).Op(swf::ActSetVariable).Op(swf::ActStop);
    m.Place(1, 2, 0, 0, "box").Do(setup).ShowFrame();
    m.Remove(1).Label("gone").Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    return m.Build(true);
}

std::vector<Arg> XTween(double begin, double end, double duration, bool stopOnDestroy, const std::string& property = "_x",
                        const std::string& easing = "EaseNone") {
    return {{Arg::Clip, "box"},           {Arg::Text, property},    {Arg::Text, easing},
            {Arg::Number, "", begin},     {Arg::Number, "", end},   {Arg::Number, "", duration},
            {Arg::Number, "", 0},         {Arg::Number, "", 0},     {Arg::Bool, "", stopOnDestroy ? 1.0 : 0.0},
            {Arg::Text, "Done"}};
}

class Tweens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vesk::SetAllocHooks(&kittest::Alloc, &kittest::Free), 0);
        ASSERT_EQ(vesk::Init(), 0);
    }
    void TearDown() override {
        box.Release();
        root.Release();
        player.reset();
        vesk::Shutdown();
        vesk::SetAllocHooks(nullptr, nullptr);
    }
    void Load(const std::vector<uint8_t>& movie) {
        player = std::make_unique<vesk::Player>();
        ASSERT_EQ(player->SetSize(0, 0), 0);
        ASSERT_EQ(player->LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
        ASSERT_GE(player->Advance(0, 0, 1), 0);
        box.Attach(player.get(), u"box");
        root.Attach(player.get(), u"_root");
    }
    double Number(vesk::ClipHandle& h, const char16_t* name) {
        double v = NAN;
        EXPECT_EQ(h.GetVariableNumber(name, v), 0) << "reading a variable";
        return v;
    }
    double X() { return Number(box, u"_x"); }
    double Done() { return Number(root, u"done"); }
    vesk::KitVector<vesk::Tween*>& List() { return player->context->tweens; }

    std::unique_ptr<vesk::Player> player;
    vesk::ClipHandle box, root;
};

TEST_F(Tweens, AMoviesTweenMovesItsClipToTheEndAndCompletesOnce) {
    ASSERT_NO_FATAL_FAILURE(Load(TweenMovie({XTween(0, 100, 1.0, false)})));
    ASSERT_EQ(player->CallFunction(u"Make0"), 0);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_EQ(List()[0]->clip.rfind(u"Vesk", 0), 0u) << "a generated identifier";
    ASSERT_GE(player->Advance(250000, 0, 1), 0);
    EXPECT_NEAR(X(), 25, 0.1);
    ASSERT_GE(player->Advance(500000, 0, 1), 0);
    EXPECT_NEAR(X(), 75, 0.1);
    EXPECT_EQ(Done(), 0);
    // Past the end: the end value once more, the completion once, and the
    // tween is gone in the same advance.
    ASSERT_GE(player->Advance(400000, 0, 1), 0);
    EXPECT_NEAR(X(), 100, 0.01);
    EXPECT_EQ(Done(), 1);
    EXPECT_TRUE(List().empty());
    ASSERT_GE(player->Advance(400000, 0, 1), 0);
    EXPECT_EQ(Done(), 1);
    // A Tween object turns to text as the class it is.
    ASSERT_EQ(player->CallFunction(u"Text"), 0);
    std::u16string text;
    EXPECT_EQ(root.GetVariableString(u"text", text), 0);
    EXPECT_EQ(text, u"[object VeskTween]");
}

TEST_F(Tweens, WrongArgumentsStartNoTween) {
    struct Case {
        const char* what;
        std::vector<Arg> args;
    } cases[] = {
        {"nine arguments", [] { auto a = XTween(0, 100, 1, false); a.pop_back(); return a; }()},
        {"NaN as begin", XTween(NAN, 100, 1, false)},
        {"an infinite end", XTween(0, INFINITY, 1, false)},
        {"a text as duration", [] { auto a = XTween(0, 100, 1, false); a[5] = {Arg::Text, "1"}; return a; }()},
        {"no clip", [] { auto a = XTween(0, 100, 1, false); a[0] = {Arg::Number, "", 3}; return a; }()},
        {"a number as stop-on-destroy", [] { auto a = XTween(0, 100, 1, false); a[8] = {Arg::Number, "", 1}; return a; }()},
        {"a property outside the table", XTween(0, 100, 1, false, "_foo")},
        {"no duration", XTween(0, 100, 0, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Load(TweenMovie({c.args})));
        ASSERT_EQ(player->CallFunction(u"Make0"), 0) << "the constructor still answers an object";
        EXPECT_TRUE(List().empty());
        ASSERT_GE(player->Advance(500000, 0, 1), 0);
        EXPECT_EQ(X(), 0);
    }
}

TEST_F(Tweens, AnEasingOutsideTheTableAnimatesLinearly) {
    ASSERT_NO_FATAL_FAILURE(Load(TweenMovie({XTween(0, 100, 1, false, "_x", "EaseSomehow")})));
    ASSERT_EQ(player->CallFunction(u"Make0"), 0);
    ASSERT_GE(player->Advance(300000, 0, 1), 0);
    EXPECT_NEAR(X(), 30, 0.1);
}

TEST_F(Tweens, TheSecondTweenOfAClipReusesItsIdentifier) {
    ASSERT_NO_FATAL_FAILURE(
        Load(TweenMovie({XTween(0, 100, 1, false), XTween(1, 3, 1, false, "_xscale")}, "vesk.utils.Tween")));
    ASSERT_EQ(player->CallFunction(u"Make0"), 0);
    ASSERT_EQ(player->CallFunction(u"Make1"), 0);
    ASSERT_EQ(List().size(), 2u);
    EXPECT_EQ(List()[0]->clip, List()[1]->clip);
    // Both drive the clip through that one name.
    ASSERT_GE(player->Advance(500000, 0, 1), 0);
    EXPECT_NEAR(X(), 50, 0.1);
    EXPECT_NEAR(Number(box, u"_xscale"), 200, 0.5);
}

// Stop-on-destroy also makes the tween repeat: it runs back and forth,
// completing at every turn, until its object goes. Without it the tween
// runs on after its object.
TEST_F(Tweens, ARepeatingTweenTurnsAtEachEndAndStopsWithItsObject) {
    ASSERT_NO_FATAL_FAILURE(Load(TweenMovie({XTween(0, 100, 1, true), XTween(0, 1, 1, false, "_alpha")})));
    ASSERT_EQ(player->CallFunction(u"Make0"), 0);
    ASSERT_GE(player->Advance(1000000, 0, 1), 0);
    EXPECT_EQ(Done(), 1);
    EXPECT_NEAR(X(), 100, 0.01) << "turned: at the new begin";
    ASSERT_GE(player->Advance(250000, 0, 1), 0);
    EXPECT_NEAR(X(), 75, 0.1) << "on the way back";
    ASSERT_GE(player->Advance(750000, 0, 1), 0);
    EXPECT_EQ(Done(), 2);
    EXPECT_NEAR(X(), 0, 0.01);
    ASSERT_EQ(List().size(), 1u) << "a repeating tween never completes";
    const char16_t* zero[1] = {u"0"};
    ASSERT_EQ(player->CallFunction(u"Drop", 1, zero), 0);
    EXPECT_TRUE(List().empty()) << "stopped with its object";
    ASSERT_GE(player->Advance(300000, 0, 1), 0);
    EXPECT_NEAR(X(), 0, 0.01);

    ASSERT_EQ(player->CallFunction(u"Make1"), 0);
    ASSERT_EQ(player->CallFunction(u"Drop", 1, std::vector<const char16_t*>{u"1"}.data()), 0);
    ASSERT_EQ(List().size(), 1u) << "runs on after its object";
    ASSERT_GE(player->Advance(500000, 0, 1), 0);
    EXPECT_NEAR(Number(box, u"_alpha"), 50, 1);
}

TEST_F(Tweens, TheHostsTweensByTheControlBlock) {
    ASSERT_NO_FATAL_FAILURE(Load(TweenMovie({})));
    vesk::Control& control = player->GetControl();
    vesk::TweenDescription d;
    d.clip = u"box";
    d.property = vesk::TweenPropertyId(u"_alpha");
    d.easing = vesk::TweenEasingId(u"EaseNone");
    d.begin = 0;
    d.end = 2;
    d.duration = 1;
    ASSERT_EQ(control.AddTween(d), 0);
    // Alpha clamps to 1 once the eased value passes it.
    ASSERT_GE(player->Advance(400000, 0, 1), 0);
    EXPECT_NEAR(Number(box, u"_alpha"), 80, 1);
    ASSERT_GE(player->Advance(200000, 0, 1), 0);
    EXPECT_NEAR(Number(box, u"_alpha"), 100, 1);
    // No time: nothing changes.
    ASSERT_EQ(box.SetAlpha(0.25f), 0);
    ASSERT_GE(player->Advance(0, 0, 1), 0);
    EXPECT_NEAR(Number(box, u"_alpha"), 25, 1);

    // The same clip and property again restarts the tween: a repeating one
    // gains a user (one removal leaves it), one that does not keeps one.
    struct Case {
        bool repeat;
        bool runsAfterOneRemoval;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeat ? "repeating" : "once");
        vesk::TweenDescription x = d;
        x.property = 0;
        x.end = 100;
        x.repeat = c.repeat;
        ASSERT_EQ(control.AddTween(x), 0);
        ASSERT_GE(player->Advance(500000, 0, 1), 0);
        ASSERT_EQ(control.AddTween(x), 0);
        const size_t tweens = List().size();
        ASSERT_GE(player->Advance(100000, 0, 1), 0);
        EXPECT_NEAR(X(), 10, 0.1) << "restarted from its begin";
        EXPECT_EQ(List().size(), tweens) << "no second tween";
        EXPECT_EQ(control.RemoveTween(u"box", 0), 0);
        EXPECT_EQ(control.RemoveTween(u"box", 0) == 0, c.runsAfterOneRemoval);
        EXPECT_EQ(control.RemoveTween(u"box", 0), -1);
    }
    struct Refused {
        const char* what;
        uint32_t property;
        double duration;
        int32_t result;
    } refused[] = {{"a property above 7", 8, 1, vesk::BadArgument}, {"no duration", 0, 0, vesk::BadArgument},
                   {"a negative duration", 0, -1, vesk::BadArgument}};
    for (const Refused& r : refused) {
        vesk::TweenDescription x = d;
        x.property = r.property;
        x.duration = r.duration;
        EXPECT_EQ(control.AddTween(x), r.result) << r.what;
    }
    EXPECT_EQ(vesk::TweenPropertyId(nullptr), 8u);
    EXPECT_EQ(vesk::TweenEasingId(u"EaseBezier"), 13u);
    EXPECT_EQ(vesk::TweenEasingId(nullptr), 14u);
}

// A tween outlives neither its clip nor its movie: the clip's end leaves
// the handle unattached (the tween then ends), the movie's end takes the
// tweens.
TEST_F(Tweens, ATweenWhoseClipLeftTheStageEnds) {
    ASSERT_NO_FATAL_FAILURE(Load(TweenMovie({XTween(0, 100, 1, false)})));
    ASSERT_EQ(player->CallFunction(u"Make0"), 0);
    ASSERT_GE(player->Advance(200000, 0, 1), 0);
    ASSERT_EQ(List().size(), 1u);
    ASSERT_EQ(player->CallFunction(u"Gone"), 0);
    EXPECT_FALSE(box.IsValid());
    ASSERT_GE(player->Advance(200000, 0, 1), 0);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Done(), 0);
}

TEST_F(Tweens, UnloadingTheMovieEndsItsTweens) {
    ASSERT_NO_FATAL_FAILURE(Load(TweenMovie({XTween(0, 100, 1, true)})));
    ASSERT_EQ(player->CallFunction(u"Make0"), 0);
    ASSERT_EQ(List().size(), 1u);
    ASSERT_EQ(player->UnloadMovie(), 0);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(player->GetControl().RemoveTween(u"Vesk0", 0), -1);
}

// A clip a movie names through veskDPSId is reached by a host handle of
// that name until the name is cleared or the clip leaves the stage.
TEST_F(Tweens, AClipNamedThroughVeskDpsIdIsReachedByThatName) {
    ASSERT_NO_FATAL_FAILURE(Load(TweenMovie({})));
    vesk::ClipHandle named;
    named.Attach(player.get(), u"menuBox");
    EXPECT_EQ(named.SetX(30), vesk::NotAttached) << "no clip has that name yet";
    std::u16string id;
    ASSERT_EQ(player->CallFunction(u"Read"), 0);
    EXPECT_EQ(root.GetVariableString(u"id", id), vesk::Undefined);

    const char16_t* menuBox[1] = {u"menuBox"};
    ASSERT_EQ(player->CallFunction(u"Bind", 1, menuBox), 0);
    EXPECT_EQ(named.SetX(30), 0);
    EXPECT_NEAR(X(), 30, 0.01);
    ASSERT_EQ(player->CallFunction(u"Read"), 0);
    EXPECT_EQ(root.GetVariableString(u"id", id), 0);
    EXPECT_EQ(id, u"menuBox");

    const char16_t* empty[1] = {u""};
    ASSERT_EQ(player->CallFunction(u"Bind", 1, empty), 0);
    EXPECT_EQ(named.SetX(10), vesk::NotAttached) << "an empty name unbinds";
    ASSERT_EQ(player->CallFunction(u"Read"), 0);
    EXPECT_EQ(root.GetVariableString(u"id", id), vesk::Undefined);

    ASSERT_EQ(player->CallFunction(u"Bind", 1, menuBox), 0);
    ASSERT_EQ(player->CallFunction(u"Gone"), 0);
    EXPECT_EQ(named.SetX(10), vesk::NotAttached) << "the clip left the stage";
}

}  // namespace
