// The movie kit over the real player core, with movies from the SWF writer,
// and the kit's fonts from byte-built files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KitHooks.h"
#include "testing/SwfWriter.h"
#include "ui/kit/Player.h"
#include "ui/kit/Render.h"

namespace {

namespace swf = qeltest::swf;

// Hooks can be set only while the kit is not running, so they go in before Init and come out after
// Shutdown.
class Kit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vesk::SetAllocHooks(&kittest::Alloc, &kittest::Free), 0);
        ASSERT_EQ(vesk::Init(), 0);
    }
    void TearDown() override {
        vesk::Shutdown();
        vesk::SetAllocHooks(nullptr, nullptr);
    }
    // Coordinates are in twips, 20 to a pixel: the 2000 x 1000 shape is 100 x 50 pixels, and
    // placing its button at 1000, 1000 puts it at 50, 50. The script leaves behind variables of
    // different types and a Join function for the tests to use.
    static std::vector<uint8_t> Menu() {
        swf::Movie m(8, 400, 300, 10);
        m.Shape(1, {{{{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, 0x808080FF}});
        swf::Actions click;
        click.Set("clicked", "yes");
        m.Button(2, {{1 | 2 | 4 | 8, 1, 1}}, {{0x0008, click}});
        m.DeviceFont(3, "none");
        m.Text(4, swf::EditText{0, 4000, 2000, 2400, 3, 240, 0xFFFFFFFF, "", "start"});
        swf::Actions body;
        // Sets last = a + b. The name is pushed first because SetVariable takes the value from the
        // top of the stack and the name from beneath it.
        body.PushString("last").PushString("a").Op(swf::ActGetVariable).PushString("b").Op(swf::ActGetVariable)
            .Op(swf::ActAdd2).Op(swf::ActSetVariable);
        swf::Actions setup;
        setup.Function("Join", {"a", "b"}, body).Op(swf::ActStop);
        setup.PushString("count").PushNumber(2.5).Op(swf::ActSetVariable);
        setup.PushString("negative").PushNumber(-2.5).Op(swf::ActSetVariable);
        setup.PushString("nothing").PushNull().Op(swf::ActSetVariable);
        m.Place(1, 2, 1000, 1000, "play").Place(2, 4, 0, 0, "field").Do(setup).ShowFrame();
        return m.Build(true);
    }
};

TEST_F(Kit, APlayerMadeBeforeInitHasNoContext) {
    // SetUp has already started the kit, so it is stopped again to create a player without a
    // context.
    vesk::Shutdown();
    {
        vesk::Player p;
        EXPECT_EQ(p.SetSize(10, 10), vesk::NoContext);
        EXPECT_EQ(p.Render(), vesk::NoContext);
        EXPECT_EQ(p.GetControl().Play(), vesk::NoContext) << "a control block that knows no context";
    }
    // Started again so that TearDown's Shutdown has a running kit to stop, and so that the hook
    // check below meets one.
    ASSERT_EQ(vesk::Init(), 0);
    EXPECT_EQ(vesk::SetAllocHooks(&kittest::Alloc, &kittest::Free), -1) << "hooks are fixed while the kit runs";
}

TEST_F(Kit, LoadingCallsInputAndTheirResultCodes) {
    vesk::Player p;
    const std::vector<uint8_t> movie = Menu();
    EXPECT_EQ(p.Render(), vesk::NoMovie);
    // The size has to be set before loading; the same call afterwards answers MovieLoaded.
    ASSERT_EQ(p.SetSize(0, 0), 0);
    ASSERT_EQ(p.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
    uint16_t w = 0, h = 0;
    ASSERT_EQ(p.GetStageSize(w, h), 0);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300) << "0 x 0 stands for the movie's frame size";
    EXPECT_EQ(p.SetSize(100, 100), vesk::MovieLoaded);
    // The calls run while the array is being initialised, and a braced list is evaluated in order,
    // so the order of the rows is the order of the calls. The loop below only compares the stored
    // results.
    struct Case {
        const char* what;
        int32_t result, expected;
    } cases[] = {
        {"key code 0", p.KeyEvent(0, 1, 0), vesk::BadArgument},
        {"key code 256", p.KeyEvent(256, 1, 0), vesk::BadArgument},
        {"key code 65", p.KeyEvent(65, 1, 0), 0},
        {"mouse at the stage width", p.MouseEvent(400, 10, 0, 0, 0, 0), vesk::OutsideStage},
        {"mouse one less", p.MouseEvent(399, 10, 0, 0, 0, 0), 0},
        {"pointer 4", p.MouseEvent(10, 10, 0, 0, 4, 0), vesk::BadArgument},
        {"quality 8", p.SetQuality(8), vesk::BadArgument},
        {"quality 3 on the default renderer", p.SetQuality(3), vesk::NotSupported},
        {"quality 0", p.SetQuality(0), 0},
        {"an undefined function", p.CallFunction(u"Nothing"), vesk::NotRun},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    const char16_t* args[2] = {u"ab", u"cd"};
    EXPECT_EQ(p.CallFunction(u"Join", 2, args), 0);
    std::vector<const char16_t*> many(64, u"x");
    // Join declares two parameters, so the other 61 arguments have no effect: last becomes "x" +
    // "x" and replaces the "abcd" of the call before. The refused call with 64 must leave that
    // value alone.
    EXPECT_EQ(p.CallFunction(u"Join", 63, many.data()), 0) << "63 arguments reach the core";
    EXPECT_EQ(p.CallFunction(u"Join", 64, many.data()), vesk::BadArgument);
    // A click on the button (at 50, 50 to 150, 100) runs its release action.
    EXPECT_EQ(p.MouseEvent(60, 60, 2, 0, 0, 0), 0);
    EXPECT_EQ(p.MouseEvent(60, 60, 1, 0, 0, 0), 0);
    vesk::ClipHandle root, field, missing;
    root.Attach(&p, u"_root");
    field.Attach(&p, u"field");
    // A path that leads nowhere is not checked here; it shows up as NotAttached when the handle is
    // used.
    missing.Attach(&p, u"nowhere");
    std::u16string text;
    EXPECT_EQ(root.GetVariableString(u"clicked", text), 0);
    EXPECT_EQ(text, u"yes");
    EXPECT_EQ(root.GetVariableString(u"last", text), 0);
    EXPECT_EQ(text, u"xx") << "the last call ran";
    double n = 0;
    // Each way of not being a number has its own code: a string is OtherType, a missing variable
    // is Undefined and a stored null is IsNull.
    struct Read {
        const char16_t* name;
        int32_t expected;
    } reads[] = {{u"count", 0}, {u"clicked", vesk::OtherType}, {u"absent", vesk::Undefined}, {u"nothing", vesk::IsNull}};
    for (const Read& r : reads) EXPECT_EQ(root.GetVariableNumber(r.name, n), r.expected);
    EXPECT_EQ(root.SetText(u"x"), vesk::OtherType) << "the root is no text field";
    EXPECT_EQ(field.SetText(u"typed"), 0);
    EXPECT_EQ(missing.SetX(1), vesk::NotAttached);
    // The upper limit of 1 is itself allowed. For blend modes 14 is the first value refused, since
    // 13 is accepted in the blend test below.
    EXPECT_EQ(field.SetAlpha(1.0f), 0);
    EXPECT_EQ(field.SetAlpha(1.01f), vesk::BadArgument);
    EXPECT_EQ(field.SetBlendMode(14), vesk::BadArgument);
}

// The kit's property names reach movies at their set-up (blendMode is
// index 23, _quality 19), and a handle's blend mode goes by name through
// the core to the renderer by the kit's one table of names.
class BlendRecorder final : public vesk::HostCallbacks {
public:
    // One entry for each SetColorTransform call, in call order, until a test clears it.
    std::vector<uint32_t> blends;
    int32_t DrawVertices(const void*, uint32_t, uint32_t, uint32_t) override { return 0; }
    int32_t SetColor(uint8_t, uint8_t, uint8_t, uint8_t) override { return 0; }
    int32_t SetColorTransform(const vesk::ColorTransform8&, uint32_t blend) override {
        blends.push_back(blend);
        return 0;
    }
};

TEST_F(Kit, BlendModesGoByNameFromHandlesToTheRenderersStates) {
    swf::Movie m(8, 400, 300, 10);
    m.Shape(1, {{{{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, 0x808080FF}});
    swf::Actions read;
    // mode = getProperty("box", 23): the variable's name waits at the bottom of the stack while
    // the property is read above it. The next line does the same for index 19.
    read.PushString("mode").PushString("box").PushInt(23).Op(swf::ActGetProperty).Op(swf::ActSetVariable);
    read.PushString("quality").PushString("box").PushInt(19).Op(swf::ActGetProperty).Op(swf::ActSetVariable);
    swf::Actions setup;
    setup.Function("Read", {}, read).Op(swf::ActStop);
    m.Place(1, 1, 0, 0, "box").Do(setup).ShowFrame();
    const std::vector<uint8_t> movie = m.Build();
    vesk::Player p;
    BlendRecorder recorder;
    ASSERT_EQ(p.SetRenderer(&recorder), 0);
    ASSERT_EQ(p.SetSize(0, 0), 0);
    ASSERT_EQ(p.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
    vesk::ClipHandle root, box;
    root.Attach(&p, u"_root");
    box.Attach(&p, u"box");
    // Each row gives the mode set on the handle, the name a script reads back and the state the
    // renderer receives. Modes without a renderer state of their own, here layer, screen and
    // erase, arrive as 0, yet keep their names in the movie.
    const struct {
        uint32_t mode;
        const char16_t* name;
        uint32_t renderer;
    } rows[] = {
        {0, u"normal", 0}, {1, u"layer", 0}, {2, u"darken", 2}, {3, u"multiply", 3}, {4, u"lighten", 4},
        {5, u"screen", 0}, {8, u"add", 8}, {9, u"subtract", 9}, {13, u"erase", 0},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(box.SetBlendMode(r.mode), 0) << r.mode;
        // Drops what earlier rows recorded, so that the comparison sees this render alone.
        recorder.blends.clear();
        ASSERT_GE(p.Render(), 0);
        // The braces build a vector with one element, the state; parentheses would build that many
        // zeros. One element is expected because the movie draws a single shape.
        EXPECT_EQ(recorder.blends, std::vector<uint32_t>{r.renderer}) << r.mode;
        EXPECT_EQ(vesk::MapCoreBlend(int32_t(r.mode)), r.renderer) << r.mode;
        // The script copies the properties into root variables, which is how the test gets at the
        // name the core holds.
        ASSERT_EQ(p.CallFunction(u"Read"), 0);
        std::u16string text;
        EXPECT_EQ(root.GetVariableString(u"mode", text), 0);
        EXPECT_EQ(text, r.name);
        EXPECT_EQ(root.GetVariableString(u"quality", text), 0);
        EXPECT_EQ(text, u"HIGH");
    }
    // Values on either side of the range 0 to 13 both answer 14.
    EXPECT_EQ(vesk::MapCoreBlend(14), 14u);
    EXPECT_EQ(vesk::MapCoreBlend(-1), 14u);
}

// vesk.utils.Localizer.getText on _global: an id and strings go to the
// player's localizer (the default formats the id); anything else answers
// undefined.
TEST_F(Kit, TheLocalizerOfTheKitsPackageFormatsIds) {
    // name = vesk.utils.Localizer.getText(args...), the arguments pushed last first.
    struct Arg {
        const char* text;  // null: the number 3
    };
    // One call to getText, with the root variable that receives its result and the text expected
    // there.
    struct Case {
        const char16_t* variable;
        std::vector<Arg> args;
        const char16_t* text;  // null: undefined
    };
    // Extra strings after the id leave the default's answer unchanged, but a number among them
    // spoils the whole call, even when the id is good.
    const std::vector<Case> cases = {
        {u"one", {{"menu.title"}}, u"{VESKLOC:menu.title}"},
        {u"more", {{"greet"}, {"a"}, {"b"}}, u"{VESKLOC:greet}"},
        {u"none", {}, nullptr},
        {u"empty", {{""}}, nullptr},
        {u"number", {{nullptr}}, nullptr},
        {u"badText", {{"id"}, {nullptr}}, nullptr},
    };
    swf::Actions code;
    for (const Case& c : cases) {
        std::string name;
        // The variable names are plain ASCII, so narrowing each unit to a char loses nothing.
        for (const char16_t* k = c.variable; *k; ++k) name.push_back(char(*k));
        code.PushString(name);
        // Counts down with an unsigned index: three arguments are pushed as 2, 1, 0, and with none
        // the body never runs.
        for (size_t i = c.args.size(); i-- > 0;) {
            if (c.args[i].text)
                code.PushString(c.args[i].text);
            else
                code.PushNumber(3);
        }
        // Above the arguments go their count, the object reached through vesk.utils.Localizer, and
        // the method's name. CallMethod takes these off and leaves its result directly above the
        // variable name pushed first, as SetVariable needs it.
        code.PushInt(int32_t(c.args.size())).PushString("vesk").Op(swf::ActGetVariable).PushString("utils")
            .Op(swf::ActGetMember).PushString("Localizer").Op(swf::ActGetMember).PushString("getText")
            .Op(swf::ActCallMethod).Op(swf::ActSetVariable);
    }
    code.Op(swf::ActStop);
    swf::Movie m(8, 100, 100, 10);
    m.Do(code).ShowFrame();
    const std::vector<uint8_t> bytes = m.Build();
    vesk::Player p;
    ASSERT_GE(p.LoadMovie(bytes.data(), uint32_t(bytes.size()), 0), 0);
    vesk::ClipHandle root;
    root.Attach(&p, u"_root");
    for (const Case& c : cases) {
        std::u16string text;
        // Nothing advances the movie between loading and this read, so the script of the first
        // frame has to run within LoadMovie.
        const int32_t r = root.GetVariableString(c.variable, text);
        if (c.text) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_EQ(r, vesk::Undefined) << int(c.variable[0]);
        }
    }
}

TEST_F(Kit, MoviesReadThePlatformAndTheKitsVersion) {
    swf::Actions code;
    // Writes name = path[0].path[1] and so on: the first part is read as a variable and each later
    // one as a member of the result. A path of one part, such as $version, skips the loop.
    auto get = [&](const std::string& name, const std::vector<std::string>& path) {
        code.PushString(name).PushString(path[0]).Op(swf::ActGetVariable);
        for (size_t i = 1; i < path.size(); ++i) code.PushString(path[i]).Op(swf::ActGetMember);
        code.Op(swf::ActSetVariable);
    };
    get("os", {"System", "capabilities", "os"});
    get("version", {"System", "capabilities", "version"});
    get("dollar", {"$version"});
    get("language", {"System", "capabilities", "language"});
    swf::Movie m(8, 100, 100, 10);
    m.Do(code.Op(swf::ActStop)).ShowFrame();
    const std::vector<uint8_t> bytes = m.Build();
    vesk::Player p;
    ASSERT_GE(p.LoadMovie(bytes.data(), uint32_t(bytes.size()), 0), 0);
    vesk::ClipHandle root;
    root.Attach(&p, u"_root");
    // A null value stands for a variable expected to be undefined.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"os", u"PC"}, {u"version", u"VESK 2,1,1,2629"}, {u"dollar", u"VESK 2,1,1,2629"}, {u"language", nullptr}};
    for (const auto& [name, value] : cases) {
        std::u16string text;
        const int32_t r = root.GetVariableString(name, text);
        if (value) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(text, value);
        } else {
            EXPECT_EQ(r, vesk::Undefined) << "device facts are not available";
        }
    }
}

TEST_F(Kit, ClipHandlesShareRecordsAndOutliveTheirPlayer) {
    // Declared outside the block so that a is still held when the player is destroyed.
    vesk::ClipHandle a, b;
    {
        vesk::Player p;
        const std::vector<uint8_t> movie = Menu();
        ASSERT_EQ(p.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
        a.Attach(&p, u"play");
        b.Attach(&p, u"play");
        // Two handles attached to the same path of the same player use one record, not two copies.
        EXPECT_EQ(a.record, b.record);
        b.Release();
        EXPECT_TRUE(a.IsValid()) << "releasing one leaves the other attached";
        EXPECT_EQ(a.SetX(5), 0);
    }
    // The record is still there because a holds it, but the end of the player has marked it
    // invalid. Calls then answer NotAttached, and the handle can still be released.
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.SetX(1), vesk::NotAttached);
    a.Release();
}

TEST_F(Kit, RefusedBytesLeaveThePlayerWithoutAMovie) {
    vesk::Player p;
    // The signature, the version and a length of 16, equal to the array's size, look like a real
    // header, so the refusal has to come from what follows.
    const uint8_t junk[16] = {'F', 'W', 'S', 8, 16, 0, 0, 0, 0xFF};
    EXPECT_LT(p.LoadMovie(junk, sizeof junk, 0), 0);
    EXPECT_FALSE(p.HasMovie());
    EXPECT_EQ(p.LoadMovie(nullptr, 0, 0), vesk::BadArgument);
}

// ---- fonts, byte by byte ----

struct FontFile {
    // Builds a file field by field. Each method returns the object, so calls chain in file order,
    // and wider values are put together from U8, lowest byte first.
    std::vector<uint8_t> b;
    FontFile& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    FontFile& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    FontFile& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    FontFile& F32(float f) {
        // Copying the bytes is the defined way to get at a float's bits; reading it through an
        // integer pointer is not.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    // A record of 27 bytes: code, page, four texture floats, two offsets, width and height. An
    // offset of 0 is stored as 2. Only the code, page and width vary, since those are what the
    // cases test.
    FontFile& Glyph(uint16_t code, uint8_t page, uint16_t w = 6) {
        return U16(code).U8(page).F32(0).F32(0).F32(0.5f).F32(0.5f).U16(2).U16(2).U16(w).U16(8);
    }
};

TEST(KitFonts, TheParserChecksWhatItReads) {
    // Its lists are kit memory.
    ASSERT_EQ(vesk::SetAllocHooks(&kittest::Alloc, &kittest::Free), 0);
    // Versions add fields: from 2 on a counted block of bytes, from 3 on a counted font name. The
    // page names p0, p1 and so on follow, each ended by a zero byte.
    auto header = [](uint8_t version, uint8_t pages, uint16_t glyphs) {
        FontFile f;
        f.U8(version).U16(8).U8(pages).U16(glyphs);
        if (version >= 2) f.U16(2).U8(0xAA).U8(0xBB);
        if (version >= 3) f.U32(4).U8('d').U8('e').U8('m').U8('o');
        for (uint8_t i = 0; i < pages; ++i) f.U8('p').U8(uint8_t('0' + i)).U8(0);
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<uint16_t> codes;
    };
    std::vector<Case> cases;
    // The version 1 header is 6 bytes and the U16 adds 2, which makes the shortest file accepted;
    // one byte less is refused further down.
    cases.push_back({"8 bytes, no pages, no glyphs", header(1, 0, 0).U16(0).b, true, {}});
    // Up to version 3 the parser puts the glyphs in order itself; the version 4 file in the next
    // case is refused for the same disorder.
    cases.push_back({"version 3, descending codes: sorted", header(3, 1, 3).Glyph(70, 0).Glyph(66, 0).Glyph(65, 0).b, true, {65, 66, 70}});
    cases.push_back({"version 4, descending codes", header(4, 1, 2).Glyph(70, 0).Glyph(65, 0).b, false, {}});
    // With one page, 0 is the only valid index.
    cases.push_back({"page index equal to the page count", header(1, 1, 1).Glyph(65, 1).b, false, {}});
    cases.push_back({"width above 32767", header(1, 1, 1).Glyph(65, 0, 40000).b, false, {}});
    cases.push_back({"version 6", header(1, 0, 0).U16(0).b, false, {}});
    // Patched afterwards because header(6, ...) would also write the later versions' fields. These
    // are the same 8 bytes as the first case, so only the version can be the reason for refusal.
    cases.back().bytes[0] = 6;
    // Every byte is 1, so the version is a valid one and the length alone is wrong.
    cases.push_back({"7 bytes", std::vector<uint8_t>(7, 1), false, {}});
    {
        std::vector<uint8_t> cut = header(3, 1, 2).Glyph(65, 0).Glyph(66, 0).b;
        // Leaves 22 of the last glyph's 27 bytes, so the count promises more than the file holds.
        cut.resize(cut.size() - 5);
        cases.push_back({"glyph records cut short", cut, false, {}});
        std::vector<uint8_t> name = header(3, 1, 0).b;
        name.resize(12);  // inside the name
        cases.push_back({"ends inside the font name", name, false, {}});
    }
    for (const Case& c : cases) {
        // Exactly as long as the case: the sanitizer sees any read past it.
        std::vector<uint8_t> exact(c.bytes);
        vesk::Font f;
        vesk::KitVector<vesk::KitString> pages;
        EXPECT_EQ(vesk::ParseFont(exact.data(), exact.size(), f, pages), c.ok) << c.what;
        // After a refusal only the result is checked, not what the parser left in the font.
        if (!c.ok) continue;
        std::vector<uint16_t> codes;
        for (const vesk::Glyph& g : f.glyphs) codes.push_back(g.code);
        EXPECT_EQ(codes, c.codes) << c.what;
        for (const vesk::Glyph& g : f.glyphs) EXPECT_EQ(g.x, 0) << "offsets are stored plus 2";
    }
    vesk::SetAllocHooks(nullptr, nullptr);
}

// Runs keep their glyph groups in kit memory: the general hooks are set.
class KitTextRuns : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vesk::SetAllocHooks(&kittest::Alloc, &kittest::Free), 0); }
    void TearDown() override { vesk::SetAllocHooks(nullptr, nullptr); }
};

TEST_F(KitTextRuns, GlyphsPastARunsCapacityAreDropped) {
    vesk::Font f;
    f.designHeight = 8;
    f.pageCount = 1;
    f.pages = {nullptr};
    f.glyphs = {{65, 0, 0, 0, 1, 1, 0, 0, 6, 8}};
    // Declared after the font, so it is destroyed first, while the font its run was given still
    // exists.
    vesk::TextObject text;
    const uint8_t white[4] = {255, 255, 255, 255};
    vesk::TextRun* run = vesk::AddTextRun(&text, &f, 16, white, 2);
    ASSERT_NE(run, nullptr);
    // The run has room for 2, so the last three calls must change nothing.
    for (int i = 0; i < 5; ++i) vesk::AddGlyph(run, 65, float(i * 10), 0);
    vesk::BuildText(run, 0, 1000, false);
    // 2 glyphs of 6 vertices, each vertex 4 floats, make 48.
    EXPECT_EQ(run->vertices.size(), 2u * 6 * 4);
    // The scale is size x 4 / design height, here 16 x 4 / 8 = 8. The clipping test below uses 1 x
    // 4 / 4 = 1 so that its positions can be read as plain units.
    EXPECT_FLOAT_EQ(run->scale, 16.0f * 4 / 8);
    f.pages.clear();  // the font owns no page here
}

TEST_F(KitTextRuns, ClippingCutsTheGlyphAndItsTexture) {
    vesk::Font f;
    f.designHeight = 4;
    f.pageCount = 1;
    f.glyphs = {{65, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0, 0, 10, 4}};  // 10 x 4, texture 0..1
    vesk::TextObject text;
    const uint8_t white[4] = {255, 255, 255, 255};
    vesk::TextRun* run = vesk::AddTextRun(&text, &f, 1, white, 4);  // scale 1
    vesk::AddGlyph(run, 65, 0, 0);     // 0..10
    vesk::AddGlyph(run, 65, -100, 0);  // wholly left of the range
    vesk::BuildText(run, 9, 100, true);  // range 5 .. 104
    // A glyph wholly outside the range keeps its 24 floats instead of being dropped.
    ASSERT_EQ(run->vertices.size(), 2u * 24);
    // A vertex is x, y, u, v, so q[0] is the first x and q[2] the first u. Cutting the glyph's 0
    // to 10 at 5 removes half its width, which moves u from 0 to 0.5.
    const float* q = run->vertices.data();
    EXPECT_FLOAT_EQ(q[0], 5.0f) << "left edge moved to the range";
    EXPECT_FLOAT_EQ(q[2], 0.5f) << "the texture shrinks by the same half";
    // The second glyph starts after the first one's 6 x 4 floats. It covered -100 to -90, so both
    // of its edges are moved to 5: gone[0] and gone[4] are the x of its first two vertices.
    const float* gone = q + 24;
    EXPECT_FLOAT_EQ(gone[0], 5.0f);
    EXPECT_FLOAT_EQ(gone[4], 5.0f) << "collapses to zero width at the left edge";
}

}  // namespace
