// The core over hand-made bytes and over the SWF writer's movies, through
// a port that records what the core asks of its host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "swfcore/SwfCore.h"
#include "testing/SwfWriter.h"

namespace {

namespace swf = qeltest::swf;

// What the port's callbacks saw, and the answers they give. The callbacks are plain function
// pointers without captures, so they reach it through g_rec.
struct Recorder {
    uint64_t ms = 0;
    std::vector<int32_t> errors;
    std::vector<std::string> hostCalls;
    std::vector<std::string> urls;
    std::vector<std::pair<std::string, uint16_t>> streams;  // opened
    // Returned by openUrlStream; a test sets 0 to play a host that refuses.
    int streamAnswer = 1;
    std::vector<const void*> releasedKeys;
    std::vector<std::string> trace;  // draw calls in order
    std::vector<uint32_t> colours;
    uint32_t arrays = 0, released = 0, glyphs = 0;
    // Handed out by getBudgetState; nonzero tells the core that the budget is exceeded.
    int deviceOver = 0, systemOver = 0;
    int budgetAsked = 0;
    std::string glyphText;
    std::vector<const char*> propertyNames;  // given at the set-up of _global when not empty
    std::vector<int32_t> blends;             // of each colour transform
    std::vector<std::string> binds;
};
Recorder* g_rec = nullptr;

// Stops at the zero unit and takes null as empty. Units are cut to a byte, so it suits the plain
// ASCII text used here.
std::string Narrow(const uint16_t* t) {
    std::string s;
    for (; t && *t; ++t) s.push_back(char(*t));
    return s;
}
std::vector<uint16_t> Wide(const std::string& s) {
    std::vector<uint16_t> w(s.begin(), s.end());
    // The zero makes size() one more than the text's length, so calls that want a length are given
    // size() - 1 or the count written out.
    w.push_back(0);
    return w;
}

// Builds a port whose hooks log into g_rec. Hooks not assigned stay null, getGradient among them,
// and the core then does without.
SwfPort RecordingPort() {
    SwfPort p{};
    p.alloc = [](void*, uint32_t n) { return std::malloc(n); };
    p.free = [](void* b) { std::free(b); };
    p.elapsedMs = [](void*) { return g_rec->ms; };
    p.reportError = [](void*, int32_t e) { g_rec->errors.push_back(e); };
    p.callHost = [](void*, int32_t n, const uint16_t* const* t, int32_t) {
        std::string s;
        // Arguments are joined by commas, so one string stands for the whole call.
        for (int32_t i = 0; i < n; ++i) s += (i ? "," : "") + Narrow(t[i]);
        g_rec->hostCalls.push_back(s);
        return 1;
    };
    p.getUrl = [](void*, const char* url, const char* target, const char*) {
        g_rec->urls.push_back(std::string(url) + "|" + target);
        return 1;
    };
    p.openUrlStream = [](void*, const char* url, uint16_t id) {
        g_rec->streams.push_back({url, id});
        return g_rec->streamAnswer;
    };
    p.releaseByKey = [](void*, const void* key) { g_rec->releasedKeys.push_back(key); };
    p.beginRender = [](void*) {
        g_rec->trace.push_back("begin");
        return 0;
    };
    p.endRender = [](void*) { g_rec->trace.push_back("end"); };
    p.setMatrix = [](void*, float, float, float, float, float, float) {};
    p.createVertexArray = [](void*, uint32_t count, int) -> void* {
        ++g_rec->arrays;
        // The handle is a heap cell holding the vertex count. drawVertexArray can thus check that
        // it is drawn with the count it was made for, and a leak or double release shows under a
        // sanitizer.
        return new uint32_t(count);
    };
    p.fillVertexArray = [](void*, void*, const void*, uint32_t) {};
    p.drawVertexArray = [](void*, void* a, uint32_t count, int) {
        EXPECT_EQ(*static_cast<uint32_t*>(a), count);
        g_rec->trace.push_back("draw");
    };
    p.releaseVertexArray = [](void*, void* a) {
        ++g_rec->released;
        delete static_cast<uint32_t*>(a);
    };
    p.getBudgetState = [](void*, int* device, int* system) {
        ++g_rec->budgetAsked;
        *device = g_rec->deviceOver;
        *system = g_rec->systemOver;
    };
    p.setColor = [](void*, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        // Packed with red on top: 0x11, 0x22, 0x33, 0x44 become 0x11223344, the form in which the
        // shapes' colours are written in these tests.
        g_rec->colours.push_back(uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a);
    };
    p.beginMask = [](void*) { g_rec->trace.push_back("beginMask"); };
    p.popMask = [](void*) { g_rec->trace.push_back("popMask"); };
    p.applyMask = [](void*) { g_rec->trace.push_back("applyMask"); };
    p.restoreMask = [](void*) { g_rec->trace.push_back("restoreMask"); };
    // Its address serves as the non-null handle for fonts, texts and runs alike. Being static, it
    // can be used by lambdas that capture nothing.
    static int font = 0;
    p.getFont = [](void*, const char*) -> void* { return &font; };
    p.glyphAdvance = [](void*, uint16_t, float) { return int32_t(40); };
    p.createText = [](void*) -> void* { return &font; };
    p.addTextRun = [](void*, void*, void*, float, uint8_t, uint8_t, uint8_t, uint8_t, uint32_t) -> void* {
        return &font;
    };
    p.addGlyph = [](void*, uint16_t code, float, float) {
        ++g_rec->glyphs;
        g_rec->glyphText.push_back(char(code));
    };
    p.drawText = [](void*, void*) { g_rec->trace.push_back("text"); };
    p.setColorTransform = [](void*, const int16_t*, int32_t blend) { g_rec->blends.push_back(blend); };
    p.setupGlobals = [](void*, SwfPlayer* player) {
        // With no list the call is skipped, which leaves the core's built-in property names in
        // force.
        if (g_rec->propertyNames.empty()) return;
        EXPECT_EQ(SwfCore_SetPropertyNames(player, g_rec->propertyNames.data(), int32_t(g_rec->propertyNames.size())),
                  1);
    };
    p.bindClip = [](void*, SwfClip*, const uint16_t* name) { g_rec->binds.push_back("bind " + Narrow(name)); };
    p.unbindClip = [](void*, SwfClip*, const uint16_t* name) { g_rec->binds.push_back("unbind " + Narrow(name)); };
    return p;
}

// Gives each test a fresh player over the recording port. Port and recorder must be in place
// before Create and stay until Destroy has returned, since the core allocates, frees and releases
// through them.
class Core : public ::testing::Test {
protected:
    void SetUp() override {
        g_rec = &rec;
        const SwfPort port = RecordingPort();
        SwfCore_SetPort(&port);
        player = SwfCore_Create(nullptr, nullptr, 0x511);
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        // Tests that destroyed the player themselves set it to null, which Destroy has to accept.
        SwfCore_Destroy(player);
        SwfCore_SetPort(nullptr);
        g_rec = nullptr;
    }
    bool Load(const swf::Bytes& b, const char* url = "") {
        const bool ok = SwfCore_Load(player, url, b.data(), uint32_t(b.size()), 0) != 0;
        // One display pixel per stage pixel for the 400 x 300 movies used in most tests; a test
        // that wants another scale sets it after Load.
        SwfCore_SetDisplaySize(player, 400, 300, 8192);
        // The clock has not moved, so this tick stays on the first frame and runs its actions;
        // tests read their variables right after Load.
        SwfCore_Tick(player, 0, 1);
        return ok;
    }
    // Gives a variable as text, read from clip or, when null, from the root. Numbers are formatted
    // with %g, so 55.0 reads "55" and cannot be told from the string "55". Undefined values and
    // other result codes come back in angle brackets, which keeps them apart from ordinary text.
    std::string Var(const std::string& name, SwfClip* clip = nullptr) {
        std::string out = "<none>";
        const std::vector<uint16_t> n = Wide(name);
        const int32_t r = SwfCore_GetVariableText(player, clip, n.data(), [](void* u, const uint16_t* t, int32_t) {
            *static_cast<std::string*>(u) = Narrow(t);
            return 1;
        }, &out);
        // Result 2 means a number, which takes a second call to fetch.
        if (r == 2) {
            double d = 0;
            SwfCore_GetVariableNumber(player, clip, n.data(), &d);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", d);
            return buf;
        }
        return r == 0 ? out : r == 3 ? "<undefined>" : "<" + std::to_string(r) + ">";
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // Moves the clock before the tick, because the core measures time through elapsedMs.
            rec.ms += 100;  // 10 fps movies: one frame each
            SwfCore_Tick(player, 0, 1);
        }
    }
    Recorder rec;
    SwfPlayer* player = nullptr;
};

// ---- the header, byte by byte ----

TEST_F(Core, HeaderRectanglesReadFromBothHeadersAndBitPacking) {
    // "FWS" 6, length 21, RECT nbits 15: xMin 0, xMax 11000, yMin 0, yMax 8000, rate 12, 1 frame, End.
    const swf::Bytes fws = {'F', 'W', 'S', 6, 21, 0, 0, 0, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00,
                            0x00, 0x0C, 0x01, 0x00};
    int32_t x = 0, y = 0;
    ASSERT_EQ(SwfCore_HeaderRect(fws.data(), uint32_t(fws.size()), &x, &y), 1);
    EXPECT_EQ(x, 11000);
    EXPECT_EQ(y, 8000);
    // The same body compressed.
    const swf::Bytes cws = swf::Movie(6, 550, 400, 12).Build(true);
    ASSERT_EQ(cws[0], 'C');
    ASSERT_EQ(SwfCore_HeaderRect(cws.data(), uint32_t(cws.size()), &x, &y), 1);
    EXPECT_EQ(x, 11000);
    EXPECT_EQ(y, 8000);
    struct Bad {
        const char* what;
        swf::Bytes bytes;
    } bad[] = {{"empty", {}}, {"another signature", {'G', 'W', 'S', 6, 9, 0, 0, 0, 0}}, {"header only", {'F', 'W', 'S', 6}}};
    // The result must be 0 for input that is empty, has another signature or stops inside the
    // header.
    for (const Bad& b : bad) EXPECT_EQ(SwfCore_HeaderRect(b.bytes.data(), uint32_t(b.bytes.size()), &x, &y), 0) << b.what;
}

// Each refusal must return 0 and report exactly one error. The declared length in the second case
// is 0x7FFFFFFF, written low byte first.
TEST_F(Core, RefusedBytesReportTheBadMovieError) {
    struct Case {
        const char* what;
        swf::Bytes bytes;
    } cases[] = {
        {"no signature", {'X', 'Y', 'Z', 6, 21, 0, 0, 0}},
        {"declared length beyond the cap", {'F', 'W', 'S', 6, 0xFF, 0xFF, 0xFF, 0x7F, 0x08, 0, 0}},
        {"a tag longer than the file", {}},
        {"truncated compressed body", {}},
    };
    {
        swf::Bytes b = swf::Movie(6, 100, 100, 10).Build();
        b.resize(b.size() - 2);  // End replaced by a background tag that claims 10 bytes and has 3
        swf::U16(b, 9u << 6 | 10u);
        b.insert(b.end(), {1, 2, 3});
        // The header's length is brought in line with the new size, so the overlong tag is the one
        // thing wrong. The low byte is enough for a movie under 256 bytes.
        b[4] = uint8_t(b.size());
        cases[2].bytes = b;
    }
    {
        swf::Bytes b = swf::Movie(6, 100, 100, 10).Build(true);
        // Ten bytes keep the 8-byte header and just two of the compressed stream.
        b.resize(10);
        cases[3].bytes = b;
    }
    for (const Case& c : cases) {
        rec.errors.clear();
        EXPECT_EQ(SwfCore_Load(player, "", c.bytes.data(), uint32_t(c.bytes.size()), 0), 0) << c.what;
        EXPECT_EQ(rec.errors, std::vector<int32_t>{SwfErrorBadMovie}) << c.what;
    }
}

// ---- timeline and ActionScript ----

TEST_F(Core, ActionScriptVariablesFunctionsCallsAndLabels) {
    swf::Actions body;
    body.PushString("greeting").PushString("Hello, ").PushString("who").Op(swf::ActGetVariable).Op(swf::ActAdd2)
        .Op(swf::ActSetVariable);
    body.PushString("count").PushString("count").Op(swf::ActGetVariable).Op(swf::ActIncrement).Op(swf::ActSetVariable);
    swf::Actions setup;
    // The function changes count when it is called and not when it is defined; the later check for
    // "1" shows that it ran once.
    setup.Function("Greet", {"who"}, body);
    setup.Set("count", "0").PushString("count").PushInt(0).Op(swf::ActSetVariable);
    // a loop: total = 1 + 2 + ... + 10
    setup.PushString("total").PushInt(0).Op(swf::ActSetVariable).PushString("i").PushInt(1).Op(swf::ActSetVariable)
        .Label("loop")
        .PushString("total").PushString("total").Op(swf::ActGetVariable).PushString("i").Op(swf::ActGetVariable)
        .Op(swf::ActAdd2).Op(swf::ActSetVariable)
        .PushString("i").PushString("i").Op(swf::ActGetVariable).Op(swf::ActIncrement).Op(swf::ActSetVariable)
        .PushString("i").Op(swf::ActGetVariable).PushInt(11).Op(swf::ActLess2).If("loop");
    // an object and an array
    setup.PushString("o").PushString("a").PushInt(5).PushInt(1).Op(swf::ActInitObject).Op(swf::ActSetVariable);
    setup.PushString("oa").PushString("o").Op(swf::ActGetVariable).PushString("a").Op(swf::ActGetMember)
        .Op(swf::ActSetVariable);
    // Elements are pushed last first, under their count, so the array is [1, 2, 3] with a length
    // of 3.
    setup.PushString("arr").PushInt(3).PushInt(2).PushInt(1).PushInt(3).Op(swf::ActInitArray).Op(swf::ActSetVariable);
    setup.PushString("n").PushString("arr").Op(swf::ActGetVariable).PushString("length").Op(swf::ActGetMember)
        .Op(swf::ActSetVariable);
    // SetMember takes the object, the name and the value, which leaves the unused "g" on the stack
    // for the Pop.
    setup.PushString("g").PushString("_global").Op(swf::ActGetVariable).PushString("shared").PushString("yes")
        .Op(swf::ActSetMember).Op(swf::ActPop);
    setup.Op(swf::ActStop);
    swf::Movie m(8, 400, 300, 10);
    m.Do(setup).ShowFrame();
    m.Label("second").Do(swf::Actions().Set("where", "second").Op(swf::ActStop)).ShowFrame();
    ASSERT_TRUE(Load(m.Build(true)));
    // The test at the loop's end jumps back while i is below 11, so i runs from 1 to 10 and the
    // sum is 55.
    EXPECT_EQ(Var("total"), "55");
    EXPECT_EQ(Var("oa"), "5");
    EXPECT_EQ(Var("n"), "3");
    EXPECT_EQ(Var("shared"), "yes") << "_global members are visible by name";
    const std::vector<uint16_t> name = Wide("Greet"), arg = Wide("Ann");
    // The first entry names the function and the rest are its arguments. The last number is the
    // length without the closing zero: 5 for "Greet", 3 for "Ann".
    const SwfText call[2] = {{name.data(), 2, 5}, {arg.data(), 2, 3}};
    EXPECT_EQ(SwfCore_CallFunction(player, 2, call), 1);
    EXPECT_EQ(Var("greeting"), "Hello, Ann");
    EXPECT_EQ(Var("count"), "1");
    const std::vector<uint16_t> missing = Wide("Nothing");
    const SwfText none[1] = {{missing.data(), 2, 7}};
    EXPECT_EQ(SwfCore_CallFunction(player, 1, none), 0) << "an undefined function does not run";
    EXPECT_EQ(Var("nothing"), "<undefined>");
    // Stopped on frame 1: time passes, nothing moves; a goto to the label does.
    Frames(3);
    EXPECT_EQ(SwfCore_CurrentFrame(player, nullptr), 0);
    // A goto from the host runs the new frame's actions before it returns; where is read without a
    // tick in between.
    EXPECT_EQ(SwfCore_GotoLabel(player, nullptr, "second", 0), 1);
    EXPECT_EQ(Var("where"), "second");
    EXPECT_EQ(SwfCore_GotoLabel(player, nullptr, "absent", 0), 0);
}

// Three scripts that would not end by themselves: a jump to itself, a function calling itself, and
// a loop that pushes without popping. The movie must still load, with one script error reported.
TEST_F(Core, ScriptsThatBreakALimitAreStoppedAndReported) {
    struct Case {
        const char* what;
        swf::Actions code;
    } cases[3];
    cases[0].what = "endless loop";
    cases[0].code.Label("top").Jump("top");
    cases[1].what = "endless recursion";
    {
        swf::Actions body;
        body.Call("F", 0);
        cases[1].code.Function("F", {}, body).Call("F", 0);
    }
    cases[2].what = "stack flood";
    cases[2].code.Label("top").PushInt(1).Jump("top");
    for (Case& c : cases) {
        rec.errors.clear();
        swf::Movie m(8, 100, 100, 10);
        // This assignment follows the runaway part, so finding it undone proves that the whole
        // script was dropped and not just resumed after the loop.
        m.Do(c.code.Set("after", "ran")).ShowFrame();
        ASSERT_TRUE(Load(m.Build())) << c.what;
        EXPECT_EQ(rec.errors, std::vector<int32_t>{SwfErrorScript}) << c.what;
        EXPECT_EQ(Var("after"), "<undefined>") << c.what;
    }
}

// Follows one instance over three frames at 10 frames a second, so a frame is due every 100 ms.
// Positions are stored in twips and read in pixels: 100 becomes 5 and 300 becomes 15.
TEST_F(Core, TheTimelinePlacesMovesAndRemovesAtTheMoviesRate) {
    swf::Movie m(6, 400, 300, 10);
    m.Shape(1, {{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0xFF0000FF}});
    m.Place(1, 1, 100, 100, "box").ShowFrame();
    m.Move(1, 300, 100).ShowFrame();
    m.Remove(1).ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    const std::vector<uint16_t> box = Wide("box");
    SwfClip* c = SwfCore_FindClip(player, box.data(), 3);
    ASSERT_NE(c, nullptr);
    double x = 0;
    ASSERT_EQ(SwfCore_GetClipProperty(player, c, 0, &x), 1);
    EXPECT_DOUBLE_EQ(x, 5.0);
    rec.ms += 50;  // half a frame at 10 fps
    // Time from short ticks must add up: 50 ms moves nothing, and the second 50 completes the
    // frame.
    SwfCore_Tick(player, 0, 1);
    EXPECT_EQ(SwfCore_CurrentFrame(player, nullptr), 0);
    rec.ms += 50;
    SwfCore_Tick(player, 0, 1);
    EXPECT_EQ(SwfCore_CurrentFrame(player, nullptr), 1);
    // Looked up anew after the tick, so the test does not depend on the instance surviving the
    // move.
    c = SwfCore_FindClip(player, box.data(), 3);
    ASSERT_EQ(SwfCore_GetClipProperty(player, c, 0, &x), 1);
    EXPECT_DOUBLE_EQ(x, 15.0);
    Frames(1);
    EXPECT_EQ(SwfCore_FindClip(player, box.data(), 3), nullptr);
    Frames(1);  // loops back to the first frame: placed again
    EXPECT_NE(SwfCore_FindClip(player, box.data(), 3), nullptr);
}

// A sprite that places itself (a file may say so) nests no deeper than
// the limit instead of recursing until the stack runs out.
TEST_F(Core, ASpriteThatPlacesItselfStopsAtTheNestingLimit) {
    swf::Movie self(6, 1, 1, 10);
    // Inside the sprite, character 1 is the sprite itself, so entering its first frame would place
    // it again without end.
    self.Place(1, 1, 0, 0, "a").ShowFrame();
    swf::Movie m(6, 400, 300, 10);
    m.Sprite(1, self);
    m.Place(1, 1, 0, 0, "a").ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    // Further ticks must not deepen the chain either.
    Frames(2);
    auto path = [](int n) {
        std::string s = "a";
        for (int i = 1; i < n; ++i) s += ".a";
        return Wide(s);
    };
    // The root counts as one level, so a path of SwfMaxSpriteNesting - 1 names still finds a clip
    // and one name more finds nothing.
    const std::vector<uint16_t> deepest = path(SwfMaxSpriteNesting - 1), past = path(SwfMaxSpriteNesting);
    EXPECT_NE(SwfCore_FindClip(player, deepest.data(), int32_t(deepest.size() - 1)), nullptr);
    EXPECT_EQ(SwfCore_FindClip(player, past.data(), int32_t(past.size() - 1)), nullptr);
}

// ---- drawing ----

TEST_F(Core, ShapesDrawTheirFillsAndMasksComeInTheKitsOrder) {
    swf::Movie m(8, 400, 300, 10);
    // A square with a solid fill, a curved one with a gradient, a shape 1 with RGB colours.
    m.Shape(1, {{{{0, 0}, {400, 0}, {400, 400}, {0, 400}}, 0x11223344}});
    m.Shape(2, {{{{0, 0}, {400, 0}, {400, 400}, {0, 400}}, 0xFF0000FF, true, 0x0000FFFF, true}});
    m.Shape(3, {{{{0, 0}, {400, 0}, {0, 400}}, 0x556677FF}}, 1);
    // The closing 2 is the mask's clip depth: it covers the shape at depth 2 and leaves the one at
    // depth 3 alone.
    m.Place(1, 3, 0, 0, "mask", 2).Place(2, 1).Place(3, 2, 500, 0).ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    SwfCore_Render(player, 0);
    const std::vector<std::string> expected = {"begin", "beginMask", "draw", "popMask", "applyMask", "draw",
                                               "restoreMask", "draw", "end"};
    EXPECT_EQ(rec.trace, expected);
    // Colours arrive in drawing order, so the mask's comes first although its shape was defined
    // last.
    ASSERT_EQ(rec.colours.size(), 3u);
    EXPECT_EQ(rec.colours[0], 0x556677FFu) << "shape 1 colours are RGB, alpha 255";
    EXPECT_EQ(rec.colours[1], 0x11223344u);
    EXPECT_EQ(rec.colours[2], 0xFF0000FFu) << "without the host's gradient a gradient fill takes its first stop's colour";
    EXPECT_EQ(rec.arrays, 3u);
    rec.trace.clear();
    SwfCore_Render(player, 0);
    EXPECT_EQ(rec.arrays, 3u) << "vertex arrays are made once";
}

// Over either vertex budget after a render, the arrays of the shapes it
// did not draw go; a shape drawn again has its array made again.
TEST_F(Core, OverAVertexBudgetTheShapesNotDrawnLetTheirArraysGo) {
    const struct {
        const char* what;
        int deviceOver, systemOver;
        uint32_t released;
    } cases[] = {
        {"within both budgets", 0, 0, 0},
        {"over the device budget", 1, 0, 1},
        {"over the system budget", 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new player and an empty recorder. The player has to go first, because
        // its release calls are still counted in the old recorder; the fixture's own TearDown
        // later finds the last player.
        TearDown();
        rec = Recorder{};
        SetUp();
        swf::Movie m(8, 400, 300, 10);
        m.Shape(1, {{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0xFF0000FF}});
        m.Shape(2, {{{{0, 0}, {100, 0}, {100, 100}}, 0x00FF00FF}});
        m.Place(1, 1, 0, 0, "kept").Place(2, 2, 300, 0, "gone").ShowFrame();
        m.Remove(2).ShowFrame();
        m.Place(2, 2, 300, 0, "gone").Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
        ASSERT_TRUE(Load(m.Build()));
        // Set after loading and before the first render, since the budgets matter when rendering.
        rec.deviceOver = c.deviceOver;
        rec.systemOver = c.systemOver;
        SwfCore_Render(player, 0);
        EXPECT_EQ(rec.arrays, 2u);
        EXPECT_EQ(rec.released, 0u) << "both were drawn";
        Frames(1);
        SwfCore_Render(player, 0);
        // The shape at depth 2 was removed in this frame, so its array is the one that may go; the
        // drawn shape keeps its own.
        EXPECT_EQ(rec.released, c.released);
        Frames(1);
        SwfCore_Render(player, 0);
        EXPECT_EQ(rec.arrays, 2u + c.released) << "made again when drawn again";
        // Asked in the case within both budgets too, so the question does not depend on the
        // answer.
        EXPECT_EQ(rec.budgetAsked, 3) << "once a render";
    }
}

// ---- gradient fills ----

struct GradientCalls {
    std::vector<SwfGradient> asked;
    std::vector<std::string> trace;
    std::vector<std::vector<float>> textureMatrices;  // set while stack 1 is selected
    // Last stack selected; setMatrix reads it to tell texture matrices from those of the geometry.
    int32_t stack = 0;
    int released = 0;
    bool give = true;
};
GradientCalls* g_grad = nullptr;
int g_hostGradient = 0;

SwfPort GradientPort() {
    // Starts from the recording port, so memory handed out under one port is freed by the same
    // functions under the other, and colours still go to rec.
    SwfPort p = RecordingPort();
    p.getGradient = [](void*, const SwfGradient* g) -> void* {
        g_grad->asked.push_back(*g);
        // The address of a global is a handle that releaseGradient can check for identity.
        return g_grad->give ? &g_hostGradient : nullptr;
    };
    p.releaseGradient = [](void*, void* g) {
        EXPECT_EQ(g, &g_hostGradient);
        ++g_grad->released;
    };
    p.setGradientTexture = [](void*, void* g) { g_grad->trace.push_back(g ? "bind" : "unbind"); };
    p.selectMatrixStack = [](void*, int32_t s) { g_grad->stack = s; };
    p.setMatrix = [](void*, float a, float b, float c, float d, float tx, float ty) {
        if (g_grad->stack == 1) g_grad->textureMatrices.push_back({a, b, c, d, tx, ty});
    };
    p.setTexture = [](void*, void* t, int) { g_grad->trace.push_back(t ? "texture" : "no texture"); };
    p.drawVertexArray = [](void*, void*, uint32_t, int) { g_grad->trace.push_back("draw"); };
    return p;
}

// "FWS" 8: a DefineShape3 of a 2000 x 1000 twips rectangle with a linear
// gradient fill from red to blue, whose matrix puts the gradient square
// over the rectangle, placed on the first frame.
swf::Bytes GradientMovie(uint8_t shapeLength = 46) {
    swf::Bytes b = {'F', 'W', 'S', 8, 0, 0, 0, 0,
                    0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00,  // RECT 0..11000 x 0..8000
                    0x00, 0x0C, 0x01, 0x00};                                 // 12 fps, 1 frame
    const swf::Bytes shape = {
        0x01, 0x00,                                      // id 1
        0x68, 0x00, 0x0F, 0xA0, 0x00, 0x01, 0xF4, 0x00,  // RECT nbits 13: 0..2000 x 0..1000
        0x01,                                            // one fill style
        0x10,                                            // linear gradient
        0xB8, 0xFA, 0x01, 0xF4, 0x0C, 0x3E, 0x81, 0xF4,  // MATRIX scale 14 bits 4000, 2000; translate 12 bits 1000, 500
        0x02,                                            // pad, normal interpolation, two stops
        0x00, 0xFF, 0x00, 0x00, 0xFF,                    // ratio 0: red
        0xFF, 0x00, 0x00, 0xFF, 0xFF,                    // ratio 255: blue
        0x00,                                            // no line styles
        0x10,                                            // fill bits 1, line bits 0
        // move to 0,0 with fill 0 = 1; edges +2000 x, +1000 y, -2000 x, -1000 y; end
        0x0C, 0x27, 0xB0, 0xFA, 0x1C, 0xAF, 0xA3, 0xB3, 0x06, 0x1C, 0xB0, 0x60, 0x00};
    // The same number goes into the tag header and cuts the body, so with a smaller one the file
    // stays consistent and the shape record alone is short. The full body has 46 bytes, which fits
    // the short header form.
    swf::U16(b, 32u << 6 | shapeLength);
    b.insert(b.end(), shape.begin(), shape.begin() + shapeLength);
    // 0x0685 is 26 << 6 | 5: tag 26 with 5 bytes. It carries no matrix, so the shape stays at the
    // stage's origin.
    b.insert(b.end(), {0x85, 0x06, 0x02, 0x01, 0x00, 0x01, 0x00});  // PlaceObject2: depth 1, character 1
    b.insert(b.end(), {0x40, 0x00, 0x00, 0x00});                    // ShowFrame, End
    b[4] = uint8_t(b.size());
    return b;
}

// Follows a gradient from the file's bytes to the port. The stored scale 4000 / 65536 takes the
// 32768 units of the gradient square to 2000 twips, and 2000 / 65536 takes them to 1000; the
// translation by 1000 and 500 centres it on the rectangle.
TEST_F(Core, AGradientFillBuiltByteByByteDrawsThroughTheHostsGradient) {
    GradientCalls calls;
    g_grad = &calls;
    const SwfPort port = GradientPort();
    // Replaces the fixture's port under the existing player, before the movie is loaded.
    SwfCore_SetPort(&port);
    ASSERT_TRUE(Load(GradientMovie()));
    SwfCore_Render(player, 0);
    ASSERT_EQ(calls.asked.size(), 1u);
    const SwfGradient& g = calls.asked[0];
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(g.kind, 0);
    EXPECT_EQ(g.ratios[0], 0);
    EXPECT_EQ(g.ratios[1], 255);
    const uint8_t red[4] = {0xFF, 0, 0, 0xFF}, blue[4] = {0, 0, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(g.colours[0], red, 4), 0);
    EXPECT_EQ(std::memcmp(g.colours[1], blue, 4), 0);
    // Texture state must be put back after the draw, or the next plain shape would be drawn with
    // the gradient.
    const std::vector<std::string> expected = {"bind", "draw", "unbind", "no texture"};
    EXPECT_EQ(calls.trace, expected);
    ASSERT_EQ(calls.textureMatrices.size(), 1u);
    // The rectangle's twips onto 0..1: u = x / 2000, v = y / 1000.
    const float want[6] = {1.0f / 2000, 0, 0, 1.0f / 1000, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(calls.textureMatrices[0][size_t(i)], want[i], 1e-6f) << i;
    EXPECT_EQ(calls.stack, 0) << "the geometry's stack again";
    EXPECT_EQ(rec.colours, std::vector<uint32_t>{0xFFFFFFFFu}) << "the texture alone colours it";
    SwfCore_Render(player, 0);
    EXPECT_EQ(calls.asked.size(), 1u) << "asked for once with its array";
    // Destroyed here so the release can be counted while calls still exists; the null keeps
    // TearDown from destroying it again.
    SwfCore_Destroy(player);
    player = nullptr;
    EXPECT_EQ(calls.released, 1) << "let go with the movie";
    g_grad = nullptr;
}

TEST_F(Core, AGradientRecordCutByItsTagIsRefused) {
    // The tag ends two colour bytes into the first stop.
    rec.errors.clear();
    // 21 bytes lead up to the stops; the ratio and two colour bytes make 24.
    const swf::Bytes cut = GradientMovie(24);
    EXPECT_EQ(SwfCore_Load(player, "", cut.data(), uint32_t(cut.size()), 0), 0);
    EXPECT_EQ(rec.errors, std::vector<int32_t>{SwfErrorBadMovie});
}

// Needs neither player nor port: the rasteriser fills the caller's pixels from the gradient alone.
// The zeroed struct gives a black first stop at ratio 0, made opaque here, and the second is
// opaque white at ratio 255.
TEST(SwfGradients, TheRasteriserRampsAlongXOrByTheDistanceFromTheCentre) {
    SwfGradient g{};
    g.count = 2;
    g.ratios[1] = 255;
    g.colours[0][3] = 255;
    for (int k = 0; k < 4; ++k) g.colours[1][k] = 255;
    std::vector<uint32_t> px(32 * 2);
    ASSERT_EQ(SwfCore_RenderGradient(&g, px.data(), 32, 2, 0), 1);
    EXPECT_EQ(px[0], 0x000000FFu) << "the first column is ratio 0";
    EXPECT_EQ(px[31], 0xFFFFFFFFu) << "the last is 255";
    // Red is the top byte: 255 * 16 / 31 is 131.6, rounded to 132.
    EXPECT_EQ(px[16] >> 24, 132u) << "16 / 31 of the way";
    EXPECT_EQ(px[32 + 16], px[16]) << "every row alike";
    g.kind = 1;
    ASSERT_EQ(SwfCore_RenderGradient(&g, px.data(), 4, 4, 0), 1);
    EXPECT_EQ(px[0], 0xFFFFFFFFu) << "a corner lies past the circle";
    // The pixel's centre lies 0.25 from the middle on both axes, so its distance is the root of
    // 0.125, about 0.354, and 255 times that rounds to 90.
    EXPECT_EQ(px[5] >> 24, 90u) << "(1, 1): a quarter of the way from the centre on each axis";
    // Pixel 10 is (2, 2), the mirror image of (1, 1) through the centre.
    EXPECT_EQ(px[5], px[10]);
    g.count = 0;
    ASSERT_EQ(SwfCore_RenderGradient(&g, px.data(), 4, 4, 0), 1);
    EXPECT_EQ(px[5], 0u) << "no stops, nothing";
    g.count = 2;
    // Bad arguments are refused with 0: no pixel buffer, no width, and a last argument of 3.
    EXPECT_EQ(SwfCore_RenderGradient(&g, nullptr, 4, 4, 0), 0);
    EXPECT_EQ(SwfCore_RenderGradient(&g, px.data(), 0, 4, 0), 0);
    EXPECT_EQ(SwfCore_RenderGradient(&g, px.data(), 4, 4, 3), 0);
}

// ---- buttons and text fields ----

TEST_F(Core, ButtonsFollowTheMouseAndRunTheirActions) {
    swf::Movie m(8, 400, 300, 10);
    m.Shape(1, {{{{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, 0x808080FF}});
    m.Shape(2, {{{{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, 0xFFFF00FF}});
    m.Shape(3, {{{{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, 0xFF8000FF}});
    swf::Actions click, over;
    click.Set("clicked", "yes").PushString("done").PushString("").GetUrl2(0);
    over.Set("over", "yes");
    // The first shape serves both the up state and the hit area; the next two are over and down.
    // The parts sit at different depths because NewInstance keeps one part per depth.
    m.Button(4, {{1 | 8, 1, 1}, {2, 2, 2}, {4, 3, 3}}, {{0x0008, click}, {0x0001, over}});
    m.Place(1, 4, 1000, 1000, "play").ShowFrame();  // at (50, 50) pixels, 100 x 50
    ASSERT_TRUE(Load(m.Build()));
    auto colourDrawn = [&] {
        rec.colours.clear();
        SwfCore_Render(player, 0);
        // The button is alone on the stage, so the last colour set is that of the state shown.
        return rec.colours.empty() ? 0u : rec.colours.back();
    };
    EXPECT_EQ(colourDrawn(), 0x808080FFu);
    // The kinds used here are 34 for a move, 32 for a press and 33 for a release. Pixel (60, 60)
    // lies inside the button, which covers 50 to 150 by 50 to 100.
    EXPECT_EQ(SwfCore_Mouse(player, 0, 0, 60, 60, 34, 0), 1);
    SwfCore_Tick(player, 0, 1);
    EXPECT_EQ(colourDrawn(), 0xFFFF00FFu) << "over";
    EXPECT_EQ(Var("over"), "yes");
    SwfCore_Mouse(player, 0, 0, 60, 60, 32, 0);
    EXPECT_EQ(colourDrawn(), 0xFF8000FFu) << "down";
    // Pressing alone must not count as a click; the release over the button does.
    EXPECT_EQ(Var("clicked"), "<undefined>");
    SwfCore_Mouse(player, 0, 0, 60, 60, 33, 0);
    SwfCore_Tick(player, 0, 1);
    EXPECT_EQ(Var("clicked"), "yes");
    // The script's target is empty, so nothing follows the bar put in by the port.
    EXPECT_EQ(rec.urls, std::vector<std::string>{"done|"});
    EXPECT_EQ(colourDrawn(), 0xFFFF00FFu) << "over again after the release";
    SwfCore_Mouse(player, 0, 0, 300, 250, 34, 0);
    EXPECT_EQ(colourDrawn(), 0x808080FFu) << "up once the mouse left";
    EXPECT_EQ(SwfCore_Mouse(player, 0, 0, 60, 60, 99, 0), 0) << "unknown kinds are refused";
}

// Covers three ways to change a field: its bound variable, a script writing its text member, and
// the host's call. The glyph record shows which fields were laid out again.
TEST_F(Core, TextFieldsShowTheirVariableAndTheirText) {
    swf::Movie m(8, 400, 300, 10);
    m.DeviceFont(1, "demo");
    swf::EditText title{0, 4000, 0, 400, 1, 240, 0xFFFFFFFF, "titleText", "Menu"};
    swf::EditText entry{0, 4000, 1000, 1400, 1, 240, 0xFFFFFFFF, "", ""};
    m.Text(2, title).Text(3, entry);
    swf::Actions input;
    // Builds entry.text = entry.text + c. The object and the member name are pushed first and wait
    // under the sum until SetMember takes the three.
    input.PushString("entry").Op(swf::ActGetVariable).PushString("text").PushString("entry").Op(swf::ActGetVariable)
        .PushString("text").Op(swf::ActGetMember).PushString("c").Op(swf::ActGetVariable).Op(swf::ActAdd2)
        .Op(swf::ActSetMember);
    swf::Actions setup;
    setup.Function("VeskCharInput", {"c"}, input).Op(swf::ActStop);
    m.Place(1, 2, 0, 0, "title").Place(2, 3, 0, 0, "entry").Do(setup).ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    SwfCore_Render(player, 0);
    // The entry field starts empty, so the glyphs are the title's alone.
    EXPECT_EQ(rec.glyphText, "Menu");
    const std::vector<uint16_t> var = Wide("titleText"), value = Wide("Welcome");
    EXPECT_EQ(SwfCore_SetVariableText(player, var.data(), value.data(), 0, nullptr), 1);
    rec.glyphText.clear();
    SwfCore_Render(player, 0);
    EXPECT_EQ(rec.glyphText, "Welcome");
    const std::vector<uint16_t> fn = Wide("VeskCharInput"), ch = Wide("q");
    const SwfText call[2] = {{fn.data(), 2, 13}, {ch.data(), 2, 1}};
    EXPECT_EQ(SwfCore_CallFunction(player, 2, call), 1);
    // Calling twice shows that the text is appended to and not replaced.
    EXPECT_EQ(SwfCore_CallFunction(player, 2, call), 1);
    rec.glyphText.clear();
    rec.trace.clear();
    SwfCore_Render(player, 0);
    EXPECT_EQ(rec.glyphText, "qq") << "the title keeps the glyphs built for its text";
    // Glyphs are added when a text is built and not when it is drawn, so the trace is what shows
    // that the title was still painted.
    EXPECT_EQ(std::count(rec.trace.begin(), rec.trace.end(), "text"), 2) << "both fields drawn";
    const std::vector<uint16_t> entryPath = Wide("entry"), shown = Wide("typed");
    SwfClip* e = SwfCore_FindClip(player, entryPath.data(), 5);
    // For this call 0 means success and other values an error, unlike the calls around it, where 1
    // is success.
    EXPECT_EQ(SwfCore_SetTextField(player, e, "text", shown.data()), 0);
    EXPECT_EQ(SwfCore_SetTextField(player, nullptr, "text", shown.data()), 1) << "the root is no text field";
}

// The host calls back into the player from inside a script's getUrl. A nested tick must be
// refused, and a destroy must wait until the outer tick has returned, since that tick still works
// on the player.
TEST_F(Core, ReentryAndDestructionInsideACall) {
    swf::Movie m(8, 100, 100, 10);
    m.Do(swf::Actions().PushString("VeskGetURL").PushString("_self").GetUrl2(0)).ShowFrame();
    // Static, because the port's callback cannot capture locals.
    static SwfPlayer* self = nullptr;
    static int32_t inner = -1;
    self = player;
    SwfPort port = RecordingPort();
    port.getUrl = [](void*, const char*, const char*, const char*) {
        inner = SwfCore_Tick(self, 0, 1);
        SwfCore_Destroy(self);  // deferred until the call returns
        return 1;
    };
    SwfCore_SetPort(&port);
    const swf::Bytes b = m.Build();
    // Loaded directly and not through Load, whose own tick would set off the callback before the
    // test is ready to look at the result.
    ASSERT_EQ(SwfCore_Load(player, "", b.data(), uint32_t(b.size()), 0), 1);
    EXPECT_EQ(SwfCore_Tick(player, 0, 1), 0);
    EXPECT_EQ(inner, SwfStateReentered);
    player = nullptr;  // gone as the tick returned (the sanitizer build sees a leak or a double free otherwise)
}

}  // namespace

namespace {

// ---- URL streams ----

TEST_F(Core, LoadVariablesOpensAStreamWhoseBytesSetTheTargetsVariables) {
    swf::Movie clip(8, 1, 1, 10);
    clip.ShowFrame();
    swf::Movie m(8, 400, 300, 10);
    m.Sprite(1, clip).Place(1, 1, 0, 0, "box");
    swf::Actions code;
    // GetURL2 flags: 0x80 variables, 0x40 a clip target; none: a plain request.
    code.PushString("vars.txt").PushString("box").GetUrl2(0x80);
    code.PushString("other.txt").PushString("_root").GetUrl2(0x80 | 0x40);
    code.PushString("level.swf").PushString("_level1").GetUrl2(0);
    code.PushString("http://page").PushString("_blank").GetUrl2(0);
    code.Op(swf::ActStop);
    m.Do(code).ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    // Variables and a movie for _level1 go through streams; _blank is left to the host's getUrl.
    ASSERT_EQ(rec.streams.size(), 3u);
    EXPECT_EQ(rec.streams[0].first, "vars.txt");
    EXPECT_EQ(rec.streams[1].first, "other.txt");
    EXPECT_EQ(rec.streams[2].first, "level.swf");
    EXPECT_NE(rec.streams[0].second, rec.streams[1].second);
    EXPECT_NE(rec.streams[0].second, 0);
    ASSERT_EQ(rec.urls, std::vector<std::string>{"http://page|_blank"});
    SwfClip* box = SwfCore_FindClip(player, Wide("box").data(), 3);
    ASSERT_NE(box, nullptr);
    // Encoded text: "+" a space, %XX a byte, the file's line end dropped.
    const std::string text = "name=A+b%21&n=%4&empty=&=skipped&tail=x\r\n";
    EXPECT_EQ(SwfCore_UrlData(player, rec.streams[0].second, 0, reinterpret_cast<const uint8_t*>(text.data()),
                              uint32_t(text.size())), 1);
    EXPECT_EQ(Var("name", box), "A b!");
    EXPECT_EQ(Var("n", box), "%4");
    EXPECT_EQ(Var("empty", box), "");
    EXPECT_EQ(Var("tail", box), "x");
    // The first request named box as its target, so the values must not show up on the root.
    EXPECT_EQ(Var("name"), "<undefined>") << "the root is not the target";
    ASSERT_EQ(rec.releasedKeys.size(), 1u);
    EXPECT_EQ(rec.releasedKeys[0], text.data()) << "the bytes go back by their address";
    EXPECT_EQ(SwfCore_UrlData(player, rec.streams[0].second, 0, reinterpret_cast<const uint8_t*>("a=b"), 3), 0)
        << "a delivered stream is over";
    // A movie into a clip or a level is refused; an ended stream takes nothing.
    EXPECT_EQ(SwfCore_UrlData(player, rec.streams[2].second, 0, reinterpret_cast<const uint8_t*>("FWS"), 3), 0);
    // Ending a stream without data retires its id just as a delivery does.
    SwfCore_UrlEnd(player, rec.streams[1].second);
    EXPECT_EQ(SwfCore_UrlData(player, rec.streams[1].second, 0, reinterpret_cast<const uint8_t*>("a=b"), 3), 0);
    EXPECT_EQ(Var("a"), "<undefined>");
}

// A movie delivered for a clip replaces the clip's contents at the next
// tick: its own characters by its own ids (shape 1 of the loaded movie is
// not the player's shape 1, also inside its sprite), its actions running
// on the clip; the clip keeps its name. A damaged one changes nothing.
TEST_F(Core, AMovieLoadedIntoAClipShowsItsOwnCharactersFromTheNextTick) {
    const std::vector<std::pair<int32_t, int32_t>> square = {{0, 0}, {400, 0}, {400, 400}, {0, 400}};
    swf::Movie empty(8, 1, 1, 10);
    empty.ShowFrame();
    swf::Movie m(8, 400, 300, 10);
    m.Shape(1, {{square, 0xFF0000FFu}}).Sprite(2, empty).Place(1, 1).Place(2, 2, 0, 0, "box");
    swf::Actions load;
    load.PushString("child.swf").PushString("box").GetUrl2(0x40);
    swf::Actions setup;
    // The same request is kept as a function, so the damaged cases below can open new streams
    // although the main script has stopped.
    setup.Function("Reload", {}, load);
    m.Do(setup.PushString("child.swf").PushString("box").GetUrl2(0x40).Op(swf::ActStop)).ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    ASSERT_EQ(rec.streams.size(), 1u);
    const uint16_t stream = rec.streams[0].second;

    swf::Movie inner(8, 1, 1, 10);
    inner.Place(1, 1).ShowFrame();
    swf::Movie child(8, 200, 100, 10);
    child.Shape(1, {{square, 0x00FF00FFu}}).Sprite(2, inner).Place(1, 2);
    child.Do(swf::Actions().PushString("loaded").PushString("yes").Op(swf::ActSetVariable).Op(swf::ActStop)).ShowFrame();
    const swf::Bytes bytes = child.Build(true);
    ASSERT_EQ(SwfCore_UrlData(player, stream, 0, bytes.data(), uint32_t(bytes.size())), 1);
    EXPECT_EQ(rec.releasedKeys, std::vector<const void*>{bytes.data()}) << "the core keeps its own copy";
    rec.colours.clear();
    SwfCore_Render(player, 0);
    // box holds an empty sprite, so until the tick only the player's own red shape is drawn.
    EXPECT_EQ(rec.colours, std::vector<uint32_t>{0xFF0000FFu}) << "not before the next tick";
    rec.ms += 100;
    SwfCore_Tick(player, 0, 1);
    rec.colours.clear();
    SwfCore_Render(player, 0);
    EXPECT_EQ(rec.colours, (std::vector<uint32_t>{0xFF0000FFu, 0x00FF00FFu}));
    SwfClip* box = SwfCore_FindClip(player, Wide("box").data(), 3);
    ASSERT_NE(box, nullptr) << "the clip keeps its name";
    EXPECT_EQ(Var("loaded", box), "yes");
    EXPECT_EQ(Var("loaded"), "<undefined>") << "the actions ran on the clip";

    // Damaged movies: refused at once when no movie, else logged at the
    // tick, the clip as it was.
    // The End tag replaced by a long tag header whose body runs past the end.
    swf::Bytes cut = child.Build(false);
    cut.resize(cut.size() - 2);
    // The first two bytes read 0x00FF: tag 3 with length 63, which means that a 32-bit length
    // follows. That length is 0xFFFF, and no body comes after it.
    for (uint8_t b : {0xFFu, 0x00u, 0xFFu, 0xFFu, 0x00u, 0x00u}) cut.push_back(b);
    // The declared length is corrected in all four bytes, leaving the tag as the only fault.
    for (int i = 0; i < 4; ++i) cut[4 + i] = uint8_t(cut.size() >> (8 * i));
    struct Case {
        const char* what;
        swf::Bytes bytes;
        // What UrlData answers: 0 when the bytes are turned down at once, 1 when they are accepted
        // and fail at the tick.
        int taken;
    } cases[] = {
        {"not a movie", swf::Bytes{'X', 'W', 'S', 8, 0, 0, 0, 0}, 0},
        {"too short", swf::Bytes{'F', 'W', 'S'}, 0},
        {"a tag past the end", cut, 1},
        {"bytes past the limit", swf::Bytes{'F', 'W', 'S', 8, 0xFF, 0xFF, 0xFF, 0x7F}, 1},
    };
    for (const Case& c : cases) {
        rec.streams.clear();
        const std::vector<uint16_t> fn = Wide("Reload");
        const SwfText call[1] = {{fn.data(), 2, 6}};
        ASSERT_EQ(SwfCore_CallFunction(player, 1, call), 1);
        ASSERT_EQ(rec.streams.size(), 1u) << c.what;
        EXPECT_EQ(SwfCore_UrlData(player, rec.streams[0].second, 0, c.bytes.data(), uint32_t(c.bytes.size())), c.taken)
            << c.what;
        rec.ms += 100;
        SwfCore_Tick(player, 0, 1);
        rec.colours.clear();
        SwfCore_Render(player, 0);
        // Whichever way the load fails, the clip goes on showing the green shape from the good
        // movie.
        EXPECT_EQ(rec.colours, (std::vector<uint32_t>{0xFF0000FFu, 0x00FF00FFu})) << c.what;
    }
}

// Two separate checks: a stream the host declines leaves no id that could take data, and a movie
// built around an image measures the image's size.
TEST_F(Core, ARefusedStreamIsForgottenAndTheImageMovieHasTheImagesSize) {
    // Set before loading, because the script asks for its stream during the first tick.
    rec.streamAnswer = 0;
    swf::Movie m(8, 400, 300, 10);
    m.Do(swf::Actions().PushString("vars.txt").PushString("_root").GetUrl2(0x80).Op(swf::ActStop)).ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    ASSERT_EQ(rec.streams.size(), 1u);
    EXPECT_EQ(SwfCore_UrlData(player, rec.streams[0].second, 0, reinterpret_cast<const uint8_t*>("a=b"), 3), 0);
    // The sizes include the smallest, 1, and the largest width, 16384; the refusals of 0 and 16385
    // at the end mark both borders.
    for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{64, 32}, {1, 1}, {16384, 3}}) {
        std::vector<uint8_t> bytes;
        ASSERT_EQ(SwfCore_BuildImageMovie(w, h, "img", [](void* u, const uint8_t* b, uint32_t n) {
            // Copied inside the callback, so the test does not depend on the builder's buffer
            // afterwards.
            static_cast<std::vector<uint8_t>*>(u)->assign(b, b + n);
        }, &bytes), 1);
        int32_t maxX = 0, maxY = 0;
        ASSERT_EQ(SwfCore_HeaderRect(bytes.data(), uint32_t(bytes.size()), &maxX, &maxY), 1);
        // The header is in twips, 20 to a pixel, so 64 x 32 gives 1280 x 640. FrameSize below
        // answers in pixels again.
        EXPECT_EQ(maxX, int32_t(w * 20));
        EXPECT_EQ(maxY, int32_t(h * 20));
        ASSERT_TRUE(Load(bytes)) << w;
        uint16_t fw = 0, fh = 0;
        ASSERT_EQ(SwfCore_FrameSize(player, &fw, &fh), 1);
        EXPECT_EQ(fw, w);
        EXPECT_EQ(fh, h);
    }
    EXPECT_EQ(SwfCore_BuildImageMovie(0, 5, "img", [](void*, const uint8_t*, uint32_t) {}, nullptr), 0);
    EXPECT_EQ(SwfCore_BuildImageMovie(16385, 5, "img", [](void*, const uint8_t*, uint32_t) {}, nullptr), 0);
}

// ---- clip properties ----

const std::vector<const char*> kKitProperties = {
    "x", "y", "xscale", "yscale", "currentframe", "totalframes", "alpha", "visible", "width",
    "height", "rotation", "target", "framesloaded", "name", "droptarget", "url", "highquality", "focusrect",
    "soundbuftime", "quality", "xmouse", "ymouse", "forceframerate", "blendMode", "veskDPSId"};

// PlaceObject3 byte by byte: a character with a matrix and a name, then the
// filter list and the blend mode when given (blend < 0: none).
swf::Bytes Place3(uint16_t depth, uint16_t character, int32_t tx, int32_t ty, double sx, double sy,
                  const std::string& name, const swf::Bytes& filters = {}, int blend = -1) {
    swf::Bytes b;
    // Character, matrix and name are present. The fields follow in the order in which Place reads
    // them; another order would shift what comes after.
    b.push_back(0x02 | 0x04 | 0x20);
    b.push_back(uint8_t((filters.empty() ? 0 : 0x01) | (blend >= 0 ? 0x02 : 0)));
    swf::U16(b, depth);
    swf::U16(b, character);
    swf::Matrix(b, tx, ty, sx, sy);
    swf::Str(b, name);
    b.insert(b.end(), filters.begin(), filters.end());
    if (blend >= 0) b.push_back(uint8_t(blend));
    return b;
}

// A value a script pushes: a number, or a string when text is set.
struct Pushed {
    // Used when text is null, so a row with a string still has to give a number first, as in {0,
    // "/x"}.
    double number;
    const char* text = nullptr;
};
void Push(swf::Actions& a, const Pushed& v) {
    if (v.text) a.PushString(v.text);
    else a.PushNumber(v.number);
}
// variable = String(box's property by index), and by its name.
void ReadByIndex(swf::Actions& a, const std::string& variable, int index) {
    // The variable's name is pushed first and stays under the result until SetVariable. Converting
    // to a string makes an undefined property read as "undefined" and not as a missing variable.
    a.PushString(variable).PushString("box").PushInt(index).Op(swf::ActGetProperty).Op(swf::ActToString)
        .Op(swf::ActSetVariable);
}
void ReadByName(swf::Actions& a, const std::string& variable, const std::string& name) {
    a.PushString(variable).PushString("box").Op(swf::ActGetVariable).PushString(name).Op(swf::ActGetMember)
        .Op(swf::ActToString).Op(swf::ActSetVariable);
}

// A 20 x 10 pixel shape "box" at (30, 40) pixels, scaled 2 x 0.5.
swf::Movie BoxMovie() {
    // Left without a ShowFrame, so the caller can still add actions to the first frame. 400 x 200
    // twips are 20 x 10 pixels, and 600, 800 is (30, 40).
    swf::Movie m(8, 400, 300, 10);
    m.Shape(1, {{{{0, 0}, {400, 0}, {400, 200}, {0, 200}}, 0xFF0000FF}});
    m.RawTag(70, Place3(1, 1, 600, 800, 2.0, 0.5, "box"));
    return m;
}

// The host's list: every index read through GetProperty and through the
// name scripts use, then each settable one set one way and read the other.
TEST_F(Core, ClipPropertiesByIndexAndByNameFollowTheHostsList) {
    rec.propertyNames = kKitProperties;
    const struct {
        int index;
        const char* name;
        const char* initial;
        Pushed byIndex;        // set through SetProperty ...
        const char* afterIndex;  // ... read by name
        Pushed byName;         // set by name ...
        const char* afterName;   // ... read through GetProperty
    } rows[] = {
        {0, "_x", "30", {12}, "12", {-4}, "-4"},
        {1, "_y", "40", {7}, "7", {0.5}, "0.5"},
        {2, "_xscale", "200", {150}, "150", {100}, "100"},
        {3, "_yscale", "50", {300}, "300", {50}, "50"},
        {4, "_currentframe", "1", {5}, "1", {3}, "1"},
        {5, "_totalframes", "1", {5}, "1", {3}, "1"},
        {6, "_alpha", "100", {50}, "50", {100}, "100"},
        {7, "_visible", "true", {0}, "false", {1}, "true"},
        {8, "_width", "40", {10}, "10", {20}, "20"},
        {9, "_height", "5", {20}, "20", {5}, "5"},
        {10, "_rotation", "0", {90}, "90", {0}, "0"},
        {11, "_target", "/box", {0, "/x"}, "/box", {0, "/y"}, "/box"},
        {12, "_framesloaded", "1", {4}, "1", {4}, "1"},
        {13, "_name", "box", {0, "other"}, "box", {0, "other"}, "box"},
        {14, "_droptarget", "", {0, "/box"}, "", {0, "/box"}, ""},
        {15, "_url", "menu.swf", {0, "x.swf"}, "menu.swf", {0, "x.swf"}, "menu.swf"},
        {16, "_highquality", "1", {2}, "2", {0}, "0"},
        {17, "_focusrect", "true", {0}, "false", {1}, "true"},
        {18, "_soundbuftime", "5", {10}, "10", {-1}, "10"},
        {19, "_quality", "HIGH", {0, "medium"}, "MEDIUM", {0, "ultra"}, "MEDIUM"},
        // By now the box is at (-4, 0.5) pixels, scaled 1 x 0.5.
        {20, "_xmouse", "-15", {3}, "4", {3}, "4"},
        {21, "_ymouse", "-80", {3}, "-1", {3}, "-1"},
        {22, "_forceframerate", "false", {1}, "true", {0}, "false"},
        {23, "blendMode", "normal", {0, "multiply"}, "multiply", {8}, "add"},
        {24, "veskDPSId", "undefined", {0, "panel"}, "panel", {0, ""}, "undefined"},
    };
    swf::Movie m = BoxMovie();
    swf::Actions a;
    for (const auto& r : rows) {
        const std::string i = std::to_string(r.index);
        // The variable names are gi and gn for the first reads, by index and by name, then si and
        // sn for the reads after a set by index and by name.
        ReadByIndex(a, "gi" + i, r.index);
        ReadByName(a, "gn" + i, r.name);
    }
    for (const auto& r : rows) {
        const std::string i = std::to_string(r.index);
        a.PushString("box").PushInt(r.index);
        Push(a, r.byIndex);
        a.Op(swf::ActSetProperty);
        ReadByName(a, "si" + i, r.name);
        a.PushString("box").Op(swf::ActGetVariable).PushString(r.name);
        Push(a, r.byName);
        a.Op(swf::ActSetMember);
        ReadByIndex(a, "sn" + i, r.index);
    }
    m.Do(a.Op(swf::ActStop)).ShowFrame();
    ASSERT_TRUE(Load(m.Build(), "menu.swf"));
    for (const auto& r : rows) {
        const std::string i = std::to_string(r.index);
        // The mouse has not moved from (0, 0) and the box is at (30, 40), scaled 2 x 0.5, so the
        // first _xmouse is -30 / 2 = -15 and the first _ymouse is -40 / 0.5 = -80.
        EXPECT_EQ(Var("gi" + i), r.initial) << r.name << " by index";
        EXPECT_EQ(Var("gn" + i), r.initial) << r.name << " by name";
        EXPECT_EQ(Var("si" + i), r.afterIndex) << r.name << " set by index";
        // Read-only properties must come back unchanged, and so must ones given a value out of
        // range, such as -1 for _soundbuftime. A _name that could be set would also break the
        // script's later lookups of "box".
        EXPECT_EQ(Var("sn" + i), r.afterName) << r.name << " set by name";
    }
    // Setting the last property to "panel" binds the clip once, and the empty string lets it go
    // under the same name.
    EXPECT_EQ(rec.binds, (std::vector<std::string>{"bind panel", "unbind panel"}));
    // The host's index calls take the same list.
    const std::vector<uint16_t> box = Wide("box");
    SwfClip* c = SwfCore_FindClip(player, box.data(), 3);
    ASSERT_NE(c, nullptr);
    double v = 0;
    EXPECT_EQ(SwfCore_SetClipProperty(player, c, 18, 7.5), 1);
    ASSERT_EQ(SwfCore_GetClipProperty(player, c, 18, &v), 1);
    EXPECT_EQ(v, 7.5);
    EXPECT_EQ(SwfCore_SetClipProperty(player, c, 15, 1), 0) << "read-only";
    // The list has 25 names, 0 to 24, so 25 is the first index outside it.
    EXPECT_EQ(SwfCore_GetClipProperty(player, c, 25, &v), 0) << "past the list";
}

// A host list in another order moves the indices and the names with it;
// without one the built-in names hold.
TEST_F(Core, TheHostsPropertyListReplacesTheBuiltInOne) {
    const struct {
        const char* what;
        std::vector<const char*> list;
        std::vector<std::pair<int, const char*>> byIndex;
        std::vector<std::pair<const char*, const char*>> byName;
    } cases[] = {
        {"built-in",
         {},
         {{0, "30"}, {13, "box"}, {14, "undefined"}, {23, "undefined"}, {24, "undefined"}},
         {{"_x", "30"}, {"_name", "box"}, {"blendMode", "undefined"}, {"_url", "undefined"}}},
        {"reordered",
         {"name", "x", "blendMode", "sparkle", "url"},
         {{0, "box"}, {1, "30"}, {2, "normal"}, {3, "undefined"}, {4, "menu.swf"}, {5, "undefined"}, {13, "undefined"}},
         {{"_x", "30"}, {"_name", "box"}, {"blendMode", "normal"}, {"_url", "menu.swf"}, {"_y", "undefined"},
          {"veskDPSId", "undefined"}, {"sparkle", "undefined"}}},
    };
    for (const auto& c : cases) {
        // Must be set before Load, since the port hands the list over while _global is set up.
        rec.propertyNames = c.list;
        swf::Movie m = BoxMovie();
        swf::Actions a;
        for (const auto& [index, expected] : c.byIndex) ReadByIndex(a, "i" + std::to_string(index), index);
        for (const auto& [name, expected] : c.byName) ReadByName(a, std::string("n") + name, name);
        // An index past the list sets nothing.
        a.PushString("box").PushInt(3).PushInt(77).Op(swf::ActSetProperty);
        m.Do(a.Op(swf::ActStop)).ShowFrame();
        ASSERT_TRUE(Load(m.Build(), "menu.swf")) << c.what;
        for (const auto& [index, expected] : c.byIndex)
            EXPECT_EQ(Var("i" + std::to_string(index)), expected) << c.what << " index " << index;
        for (const auto& [name, expected] : c.byName)
            EXPECT_EQ(Var(std::string("n") + name), expected) << c.what << " " << name;
        EXPECT_EQ(Var("box._x"), "30") << c.what;
    }
    const char* names[65] = {};
    // The same name 64 times is accepted, so repeats are not refused; 64 is the limit, as the next
    // calls show.
    for (const char*& n : names) n = "x";
    EXPECT_EQ(SwfCore_SetPropertyNames(player, names, 64), 1);
    EXPECT_EQ(SwfCore_SetPropertyNames(player, names, 65), 0);
    EXPECT_EQ(SwfCore_SetPropertyNames(player, names, 0), 0);
    EXPECT_EQ(SwfCore_SetPropertyNames(player, nullptr, 1), 0);
    // One null name in the middle is enough to refuse the list.
    names[1] = nullptr;
    EXPECT_EQ(SwfCore_SetPropertyNames(player, names, 2), 0);
    EXPECT_EQ(SwfCore_SetPropertyNames(nullptr, names, 1), 0);
}

// The mouse in a clip's own coordinates: through its parents' matrices and
// the display's scale to the stage, from the last event the host forwarded.
TEST_F(Core, MousePositionsAreInTheClipsOwnCoordinates) {
    rec.propertyNames = kKitProperties;
    swf::Movie inner(8, 1, 1, 10);
    inner.Shape(1, {{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0xFF0000FF}});
    inner.Place(1, 1, 200, 100, "dot").ShowFrame();  // (10, 5) pixels in the sprite
    swf::Movie m(8, 400, 300, 10);
    m.Shape(1, {{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0xFF0000FF}});
    m.Sprite(2, inner);
    m.RawTag(70, Place3(1, 2, 400, 200, 2.0, 4.0, "outer"));  // (20, 10) pixels, scaled 2 x 4
    m.ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    // Load has set the display to 400 x 300, so the doubled size must come after it.
    ASSERT_EQ(SwfCore_SetDisplaySize(player, 800, 600, 8192), 1);  // display pixels are half stage pixels
    const struct {
        int32_t x, y, kind;
        const char* clip;
        const char* xmouse;
        const char* ymouse;
    } rows[] = {
        {200, 100, 34, "", "100", "50"},
        {200, 100, 34, "outer.", "40", "10"},
        {200, 100, 34, "outer.dot.", "30", "5"},
        {41, 21, 32, "outer.", "0.25", "0.125"},  // a press moves it too
        {41, 21, 33, "outer.dot.", "-9.75", "-4.875"},
    };
    for (const auto& r : rows) {
        // Display (41, 21) is stage (20.5, 10.5), which outer sees as 0.5 / 2 = 0.25 and 0.5 / 4 =
        // 0.125: fractions of a pixel are kept.
        ASSERT_EQ(SwfCore_Mouse(player, 0, 0, r.x, r.y, r.kind, 0), 1);
        EXPECT_EQ(Var(std::string(r.clip) + "_xmouse"), r.xmouse) << r.clip << " at " << r.x << "," << r.y;
        EXPECT_EQ(Var(std::string(r.clip) + "_ymouse"), r.ymouse) << r.clip << " at " << r.x << "," << r.y;
    }
    const std::vector<uint16_t> outer = Wide("outer");
    double y = 0;
    ASSERT_EQ(SwfCore_GetClipProperty(player, SwfCore_FindClip(player, outer.data(), 5), 21, &y), 1);
    // The host's call gives the same value as the script's name, taken from the last event sent.
    EXPECT_EQ(y, 0.125);
}

// Blend modes from PlaceObject3 (past a filter list) and from scripts, by
// name or by the file's number, reach the port's colour transform in its
// numbering; a sprite's mode carries to its contents.
TEST_F(Core, BlendModesSetByNameChangeWhatTheInstanceDrawsWith) {
    rec.propertyNames = kKitProperties;
    // The filter list must be passed over exactly, because the blend byte follows it; a wrong size
    // would give the box another mode. After its type and count bytes, the gradient glow takes 5
    // bytes for each of two colours and 19 more.
    swf::Bytes filters = {2, 1};                // a blur ...
    filters.resize(filters.size() + 9, 0);
    filters.insert(filters.end(), {4, 2});      // ... and a gradient glow of two colours
    filters.resize(filters.size() + 2 * 5 + 19, 0);
    swf::Movie inner(8, 1, 1, 10);
    inner.Place(1, 1).ShowFrame();
    swf::Movie m(8, 400, 300, 10);
    m.Shape(1, {{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0xFF0000FFu}});
    m.Sprite(2, inner);
    m.RawTag(70, Place3(1, 1, 0, 0, 1, 1, "box", filters, 6));  // darken
    m.Place(2, 1, 400, 0, "plain");
    // The mode is set on the sprite while its shape has none, so the 3 drawn at the end has come
    // down from the parent.
    m.RawTag(70, Place3(3, 2, 800, 0, 1, 1, "group", {}, 3));   // multiply, over its shape
    m.ShowFrame();
    ASSERT_TRUE(Load(m.Build()));
    auto drawn = [&] {
        rec.blends.clear();
        SwfCore_Render(player, 0);
        return rec.blends;
    };
    EXPECT_EQ(drawn(), (std::vector<int32_t>{2, 0, 3}));
    EXPECT_EQ(Var("box.blendMode"), "darken");
    const std::vector<uint16_t> name = Wide("box.blendMode"), add = Wide("add"), sparkle = Wide("sparkle");
    ASSERT_EQ(SwfCore_SetVariableText(player, name.data(), add.data(), 0, nullptr), 1);
    EXPECT_EQ(drawn(), (std::vector<int32_t>{8, 0, 3}));
    // The call itself succeeds, since the property exists; the unknown mode name is what gets
    // ignored.
    ASSERT_EQ(SwfCore_SetVariableText(player, name.data(), sparkle.data(), 0, nullptr), 1);
    EXPECT_EQ(drawn(), (std::vector<int32_t>{8, 0, 3})) << "a name outside the table changes nothing";
    const std::vector<uint16_t> plain = Wide("plain"), lighten = Wide("lighten");
    SwfClip* c = SwfCore_FindClip(player, plain.data(), 5);
    ASSERT_EQ(SwfCore_SetClipPropertyText(player, c, 23, lighten.data()), 1);
    EXPECT_EQ(drawn(), (std::vector<int32_t>{8, 4, 3}));
    // A number given here is read in the file's numbering; 15 below lies outside it and is
    // refused.
    ASSERT_EQ(SwfCore_SetClipProperty(player, c, 23, 9), 1);  // the file's subtract
    EXPECT_EQ(drawn(), (std::vector<int32_t>{8, 9, 3}));
    EXPECT_EQ(SwfCore_SetClipProperty(player, c, 23, 15), 0);
    EXPECT_EQ(Var("plain.blendMode"), "subtract");
}

// A PlaceObject3 whose filter list runs past the tag, or names a filter
// the format has not, places nothing.
TEST_F(Core, APlaceObject3WithABadFilterListPlacesNothing) {
    // Each list claims one filter. The drop shadow has 5 of its 23 bytes, type 9 has no known
    // size, and a 200 x 200 convolution would need 13 + 4 * 200 * 200 = 160013 bytes.
    const struct {
        const char* what;
        swf::Bytes filters;
    } cases[] = {
        {"a drop shadow cut short", {1, 0, 1, 2, 3, 4, 5}},
        {"an unknown filter", {1, 9, 0, 0, 0, 0}},
        {"a convolution past the tag", {1, 5, 200, 200, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        swf::Movie m(8, 400, 300, 10);
        m.Shape(1, {{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0xFF0000FFu}});
        swf::Bytes place = Place3(1, 1, 0, 0, 1, 1, "box");
        // Place3 was called without filters and left this flag clear. It is set here by hand, and
        // the raw list goes to the end, where the reader expects it.
        place[1] = 0x01;
        place.insert(place.end(), c.filters.begin(), c.filters.end());
        m.RawTag(70, place).ShowFrame();
        ASSERT_TRUE(Load(m.Build())) << c.what;
        const std::vector<uint16_t> box = Wide("box");
        EXPECT_EQ(SwfCore_FindClip(player, box.data(), 3), nullptr) << c.what;
    }
}

}  // namespace
