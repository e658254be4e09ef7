// Screen-string texts turned into glyph records: markup, the font's pages,
// wrapping, alignment and the background box, and segments as quads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device/RenderTargetPool.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/TextureResources.h"
#include "render/strings/StringGlyphs.h"
#include "render/tests/MaterialKit.h"

namespace {

using str::Glyph;

// Two pages of a 256 x 256 texture. Page 0: letters 8 texels wide, the
// space 4, all 16 high. Page 1: every letter 10 x 20.
class Font {
public:
    // Letters lie on a 16 x 16 grid of 16-texel cells. 'A' is code 65, so column 1 and row 4: u
    // starts at 16 / 256 = 0.0625 and v at 64 / 256 = 0.25. On page 0 its other u is 0.0625 + 8 /
    // 256 = 0.09375, and because 65 is odd the larger one is stored first.
    Font() {
        for (int p = 0; p < 2; ++p) {
            for (uint32_t c = 0; c < Z3D_FontLetters::Letters; ++c) {
                const float w = p == 1 ? 10.0f : c == ' ' ? 4.0f : 8.0f, h = p == 1 ? 20.0f : 16.0f;
                const float u0 = float(c % 16) * 16 / 256.0f, v0 = float(c / 16) * 16 / 256.0f;
                // Stored either way round: the size is the distance.
                letters[p].letters[c][0] = c % 2 ? u0 + w / 256 : u0;
                letters[p].letters[c][1] = c % 2 ? u0 : u0 + w / 256;
                letters[p].letters[c][2] = v0;
                letters[p].letters[c][3] = v0 + h / 256;
            }
            // The letters hold fractions of the texture, so the size is needed to get texels back:
            // 0.03125 x 256 = 8.
            textures[p].width = textures[p].height = 256;
            textures[p].letters = &letters[p];
        }
        EXPECT_TRUE(list.SetCount(3));
        // Three pages, of which the last has a material but no texture. It serves the tests of a
        // page that exists and still has no letters.
        for (uint16_t p = 0; p < 3; ++p) {
            EXPECT_TRUE(list.Slot(p)->SetLayerCount(1));
            auto* m = static_cast<materialkit::KitMaterial*>(kit.CreateMaterial());
            if (p < 2) m->textures[0] = &textures[p];  // page 2 has no table
            list.Slot(p)->Layer(0) = m;
        }
    }
    // Declared first and therefore destroyed last: the list, whose materials come from this
    // template and point at the textures, goes before all of them.
    materialkit::KitTemplate kit{"kitfont"};
    Z3D_FontLetters letters[2];
    Z3D_Texture textures[2];
    Z3D_MaterialList list;
};

class StringGlyphs : public ::testing::Test {
protected:
    void SetUp() override {
        m.Init();
        ASSERT_EQ(m.SetFont(&font.list), 2);
        // At scale 1 on the module's starting 640 x 480 screen a texel is a pixel, so the letter
        // sizes of the font can be used directly as expected widths.
        m.glyphScaleX = m.glyphScaleY = 1;
    }
    // The records of a new slot of the text, built and laid out.
    std::vector<Glyph> Lay(const std::u16string& text, int32_t* slotOut = nullptr) {
        // Slot -1 asks for a new slot, so a test can lay out several texts without one replacing
        // another.
        const int32_t slot = m.SetText(-1, text.c_str(), {}, 0, 0, 0, 255, 0);
        EXPECT_GE(slot, 0);
        if (slotOut) *slotOut = slot;
        str::GlyphBatch batch;
        // Building comes first, as it makes the records from the markup; the layout then places
        // those same records and writes the text's size to the slot.
        EXPECT_EQ(str::STR_BuildGlyphs(m, slot, batch), 1);
        str::STR_LayoutText(m, slot, batch, 0);
        return batch.glyphs;
    }
    static std::vector<float> Xs(const std::vector<Glyph>& g) {
        std::vector<float> out;
        for (const Glyph& r : g) out.push_back(r.x);
        return out;
    }
    static std::vector<float> Widths(const std::vector<Glyph>& g) {
        std::vector<float> out;
        for (const Glyph& r : g) out.push_back(r.width);
        return out;
    }
    // Declared before the module, so it outlives it: the module keeps using the font's list and
    // letter tables.
    Font font;
    str::Module m;
};

TEST_F(StringGlyphs, MarkupSetsColourAlphaPageAndScaleFromHereOrForOneCharacter) {
    // An upper case directive holds from its place on, a lower case one for the next character. A
    // single scale replaces the running one: after /S2/, /s0.5/ gives 8 x 0.5 = 4 for D, not 8.
    // Colour markup leaves the alpha at FF and alpha markup changes the top byte alone. Two
    // slashes in a row draw one slash.
    struct Row {
        const char16_t* text;
        std::vector<uint32_t> colours;
        std::vector<float> widths;
        std::vector<uint16_t> pages;
    } rows[] = {
        {u"/C00FF00/ab", {0xFF00FF00u, 0xFF00FF00u}, {8, 8}, {0, 0}},
        {u"/c00FF00/ab", {0xFF00FF00u, 0xFFFFFFFFu}, {8, 8}, {0, 0}},
        {u"/A80/ab", {0x80FFFFFFu, 0x80FFFFFFu}, {8, 8}, {0, 0}},
        {u"/a80/ab", {0x80FFFFFFu, 0xFFFFFFFFu}, {8, 8}, {0, 0}},
        {u"/S2/AB/s0.5/D", {~0u, ~0u, ~0u}, {16, 16, 4}, {0, 0, 0}},
        {u"/F1/ab", {~0u, ~0u}, {10, 10}, {1, 1}},
        {u"/f1/ab", {~0u, ~0u}, {10, 8}, {1, 0}},
        {u"a b", {~0u, ~0u, ~0u}, {8, 4, 8}, {0, 0, 0}},
        // Markers, unknown directives and a page without a table draw nothing.
        {u"/M3/a/Zq x/b/F2/c", {~0u, ~0u}, {8, 8}, {0, 0}},
        {u"//", {~0u}, {8}, {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text, row.text + std::u16string(row.text).size()));
        const std::vector<Glyph> g = Lay(row.text);
        // Stops the row here on a wrong count, before the loop indexes past the shorter vector.
        ASSERT_EQ(g.size(), row.colours.size());
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].colour, row.colours[i]) << i;
            EXPECT_EQ(g[i].width, row.widths[i]) << i;
            EXPECT_EQ(g[i].page, row.pages[i]) << i;
        }
        // Nothing wraps here, so each glyph must start where the one before it ended: 0, 16 and 32
        // for the row with the scales.
        float pen = 0;
        for (const Glyph& r : g) {
            EXPECT_EQ(r.x, pen);
            pen += r.width;
        }
    }
    const std::vector<Glyph> space = Lay(u"a b");
    EXPECT_EQ(space[1].kind, str::KindSpace);
    EXPECT_EQ(space[0].kind, str::KindGlyph);
}

TEST_F(StringGlyphs, CharactersByCodeAndAbove255UseTheGlyphOfTheirCodeModulo256) {
    // Four ways to the same glyph: 'A' is 65, and U+0141 is 321, which is 65 modulo 256, whether
    // typed as a character or given by number.
    const std::vector<Glyph> g = Lay(u"/&65/\u0141A/&321/");
    ASSERT_EQ(g.size(), 4u);
    for (const Glyph& r : g)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.rect[k], font.letters[0].letters['A'][k]);
    // Width in the low 16 bits, height in the high 16 bits.
    EXPECT_EQ(font.letters[0].word, 256u | (256u << 16)) << "the texture's size words";
}

TEST_F(StringGlyphs, NewLinesStartBelowTheLowestGlyphAndTheTextMeasuresItsLines) {
    int32_t slot = -1;
    // /n and a real newline both break the line and leave no record, hence seven glyphs. The first
    // line is as high as its tallest glyph, 20, so the second starts at 20 and the third at 20 +
    // 16 = 36.
    const std::vector<Glyph> g = Lay(u"/F1/a/F0/b/ncd\nABC", &slot);
    ASSERT_EQ(g.size(), 7u);
    EXPECT_EQ(g[2].y, 20.0f) << "below the 20-high glyph of page 1";
    EXPECT_EQ(g[2].x, 0.0f);
    EXPECT_EQ(g[4].y, 36.0f);
    std::lock_guard lock(m.Mutex());
    // The widest line counts: ABC is 3 x 8 = 24, against 10 + 8 = 18 for the first. The height is
    // the last line's top plus its own 16.
    EXPECT_EQ(m.SlotAt(slot)->textWidth, 24.0f);
    EXPECT_EQ(m.SlotAt(slot)->textHeight, 52.0f);
}

TEST_F(StringGlyphs, WithoutAFontNothingIsBuiltAndTheLayoutFieldsStay) {
    const int32_t slot = m.SetText(-1, u"abc", {}, 0, 0, 0, 255, 0);
    ASSERT_EQ(m.SetFont(nullptr), 0);
    EXPECT_EQ(m.PageCount(), 0u);
    std::u16string out;
    EXPECT_FALSE(m.GetSlotText(slot, out)) << "a new font clears the slots";
    const int32_t again = m.SetText(-1, u"abc", {}, 0, 0, 0, 255, 0);
    // A value the text abc would not measure, so it can still be there afterwards only if the
    // failed build left the slot's layout fields alone.
    m.SlotAt(again)->textWidth = 123;
    str::GlyphBatch batch;
    EXPECT_EQ(str::STR_BuildGlyphs(m, again, batch), 0);
    EXPECT_TRUE(batch.glyphs.empty());
    EXPECT_EQ(m.SlotAt(again)->textWidth, 123.0f);
}

TEST_F(StringGlyphs, AFontIsTakenOnceAndItsPagesComeFromEachMaterialsFirstTexture) {
    EXPECT_EQ(m.SetFont(&font.list), 0) << "already the font";
    EXPECT_EQ(m.PageCount(), 3u);
    EXPECT_EQ(m.Page(0), &font.letters[0]);
    EXPECT_EQ(m.Page(1), &font.letters[1]);
    EXPECT_EQ(m.Page(2), nullptr);
    EXPECT_EQ(str::STR_GetFontPage(&font.list, 9), nullptr) << "held to the last page, which has none";
    // The size word is taken from the texture when the page is fetched, so the new width shows in
    // it after the next call.
    font.textures[1].width = 128;
    EXPECT_EQ(str::STR_GetFontPage(&font.list, 1), &font.letters[1]);
    EXPECT_EQ(font.letters[1].word, 128u | (256u << 16));
    EXPECT_EQ(str::STR_GetFontPage(nullptr, 0), nullptr);
}

TEST_F(StringGlyphs, PagesAreBoundToGlyphElementsInTheOrderAStringFirstUsesThem) {
    // Page 1 is used first and so gets element 0, page 0 gets element 1, and going back to page 1
    // adds nothing.
    Lay(u"/F1/a/F0/b/F1/c");
    EXPECT_EQ(m.GlyphElements(), (std::vector<uint16_t>{1, 0}));
    Lay(u"x");
    EXPECT_EQ(m.GlyphElements(), (std::vector<uint16_t>{0})) << "every string binds afresh";
}

TEST_F(StringGlyphs, WrappingBreaksAtTheLastSpaceInsideTheWidthOrSqueezesTheLine) {
    // A wrap width is a fraction of the 640-pixel screen, so /Fw0.1/ is 64. In the first row the
    // third word starts at 56 and its second letter would end at 72, past the limit, so the line
    // breaks at the space before that word.
    struct Row {
        const char16_t* text;
        // The space at the break keeps its record and width but moves to HiddenX, so the count of
        // glyphs does not change. In the squeezed row four letters need 32 pixels and have 6.4, a
        // factor of 0.2, which makes each 8 x 0.2 = 1.6 wide.
        std::vector<float> xs, ys, widths;
        // A line that was wrapped measures the full wrap width, 64 and not the 52 its letters
        // reach; one that fits keeps its own, as 36 in the third row. In the justified row the
        // first line holds 48 pixels of letters, and the other 16 are shared by its two inner
        // spaces, 8 each.
        float textWidth, textHeight;
    } rows[] = {
        // 64 pixels: breaks at the second space, the third word starts a line.
        {u"/Fw0.1/AAA AAA AAA",
         {0, 8, 16, 24, 28, 36, 44, str::HiddenX, 0, 8, 16},
         {0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 16},
         {8, 8, 8, 4, 8, 8, 8, 4, 8, 8, 8},
         64,
         32},
        // No space inside 6.4 pixels: squeezed into it.
        {u"/Fw0.01/AAAA", {0, 1.6f, 3.2f, 4.8f}, {0, 0, 0, 0}, {1.6f, 1.6f, 1.6f, 1.6f}, 6.4f, 16},
        // Wide enough: nothing moves.
        {u"/Fw0.5/AA AA", {0, 8, 16, 20, 28}, {0, 0, 0, 0, 0}, {8, 8, 4, 8, 8}, 36, 16},
        // Justified: the spaces before the break widen to reach 64, glyphs keep their width.
        {u"/Jxj//Fw0.1/AA AA AA AA",
         {0, 8, 16, 24, 32, 40, 48, 56, str::HiddenX, 0, 8},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 16},
         {8, 8, 8, 8, 8, 8, 8, 8, 4, 8, 8},
         64,
         32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text, row.text + std::u16string(row.text).size()));
        int32_t slot = -1;
        const std::vector<Glyph> g = Lay(row.text, &slot);
        ASSERT_EQ(g.size(), row.xs.size());
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_FLOAT_EQ(g[i].x, row.xs[i]) << i;
            EXPECT_EQ(g[i].y, row.ys[i]) << i;
            EXPECT_FLOAT_EQ(g[i].width, row.widths[i]) << i;
        }
        std::lock_guard lock(m.Mutex());
        EXPECT_FLOAT_EQ(m.SlotAt(slot)->textWidth, row.textWidth);
        EXPECT_EQ(m.SlotAt(slot)->textHeight, row.textHeight);
    }
}

TEST_F(StringGlyphs, AlignmentMovesEachLineOnItsOwnAndTheWholeTextUp) {
    // Sideways, each line moves by its own width: centred, AA goes left by 8 and AAAA by 16; right
    // aligned, by 16 and 32. Upwards, the text moves as one block of two lines, 32 high: by 16
    // when centred and by 32 when it stands on its bottom edge.
    struct Row {
        const char16_t* text;
        std::vector<float> xs, ys;
    } rows[] = {
        {u"/Jxc/AA/nAAAA", {-8, 0, -16, -8, 0, 8}, {0, 0, 16, 16, 16, 16}},
        {u"/Jxr/AA/nAAAA", {-16, -8, -32, -24, -16, -8}, {0, 0, 16, 16, 16, 16}},
        {u"/Jycxl/AA/nA", {0, 8, 0}, {-16, -16, 0}},
        {u"/Jyb/A/nA", {0, 0}, {-32, -16}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text, row.text + std::u16string(row.text).size()));
        const std::vector<Glyph> g = Lay(row.text);
        ASSERT_EQ(g.size(), row.xs.size());
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].x, row.xs[i]) << i;
            EXPECT_EQ(g[i].y, row.ys[i]) << i;
        }
    }
}

TEST_F(StringGlyphs, TheBoxFramesTheTextWithItsMarginsColourAndGlyph) {
    // AB is 16 x 16 and the margins count on both sides: X=4 and Y=2 give a box at (-4, -2) of 24
    // x 20. Margins of 0.01 are fractions of the screen, 6.4 and 4.8 pixels, which gives 28.8 x
    // 25.6. Keys may be in either case, and the glyph may be named by its number 35 or as '#'. In
    // the last row 0.1 of 640 x 480 fixes the box at 64 x 48, whatever the text measures.
    struct Row {
        const char16_t* text;
        float x, y, width, height;
        uint32_t colour;
        uint16_t page;
        uint32_t glyph;
    } rows[] = {
        {u"/FdX=4 Y=2 bgc=80000000 bgs=35/AB", -4, -2, 24, 20, 0x80000000u, 0, 35},
        {u"/Fdx=0.01 y=0.01 BGS='#' bgf=1/AB", -6.4f, -4.8f, 28.8f, 25.6f, 0xFFFFFFFFu, 1, '#'},
        // Wrap width and box height set the box; centred, it is centred too.
        {u"/Fs0.1,0.1//Jxcyc//Fdbgs=35/AB", -32, -24, 64, 48, 0xFFFFFFFFu, 0, 35},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text, row.text + std::u16string(row.text).size()));
        const std::vector<Glyph> g = Lay(row.text);
        ASSERT_EQ(g.size(), 3u);
        // The box comes before the two letters in the batch, so the letters are drawn over it.
        const Glyph& box = g[0];
        EXPECT_EQ(box.kind, str::KindGlyph) << "drawn as a glyph once mapped";
        EXPECT_FLOAT_EQ(box.x, row.x);
        EXPECT_FLOAT_EQ(box.y, row.y);
        EXPECT_FLOAT_EQ(box.width, row.width);
        EXPECT_FLOAT_EQ(box.height, row.height);
        EXPECT_EQ(box.colour, row.colour);
        EXPECT_EQ(box.page, row.page);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(box.rect[k], font.letters[row.page].letters[row.glyph][k]);
    }
    EXPECT_EQ(Lay(u"/FdX=4/AB").size(), 2u) << "no box glyph, no box";
}

TEST_F(StringGlyphs, TheBatchKeepsAtMost4096Glyphs) {
    const std::u16string many(5000, u'A');
    // Characters past the limit are dropped without an error: Lay still expects the build to
    // return 1.
    EXPECT_EQ(Lay(many).size(), str::GlyphBatch::MaxGlyphs);
}

TEST_F(StringGlyphs, ASegmentIsAQuadAcrossItsLine) {
    const int32_t s = m.SetSegment(-1, {0, 0, 0}, {1, 0, 0}, 4, 0xFF112233u, 1, 'A', 0, 0, 255, 0);
    str::SegmentQuad q;
    ASSERT_EQ(str::STR_DrawSegment(m, s, q), 1);
    // The ends are fractions of the 640 x 480 screen, with y counted from the bottom: y 0 lands on
    // 480. A width of 4 puts the edges 2 to either side, at 482 and 478.
    const mth::Vector3 corners[4] = {{0, 482, 1}, {0, 478, 1}, {640, 478, 1}, {640, 482, 1}};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(q.corners[k], corners[k]) << k;
    EXPECT_EQ(q.colour, 0xFF112233u);
    EXPECT_EQ(q.page, 1);
    EXPECT_EQ(q.rect[0], font.letters[1].letters['A'][0]);
    // With both ends in one place there is no direction to lay the width across.
    const int32_t dot = m.SetSegment(-1, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, 4, 0, 0, 0, 0, 0, 255, 0);
    EXPECT_EQ(str::STR_DrawSegment(m, dot, q), 0) << "no length";
    const int32_t blank = m.SetSegment(-1, {0, 0, 0}, {1, 1, 0}, 4, 0, 2, 0, 0, 0, 255, 0);
    EXPECT_EQ(str::STR_DrawSegment(m, blank, q), 0) << "a page without a table";
    EXPECT_EQ(str::STR_DrawSegment(m, 999, q), 0);
    m.SetFont(nullptr);
    EXPECT_EQ(str::STR_DrawSegment(m, s, q), 0);
}

TEST_F(StringGlyphs, The2DPassDrawsOrderLevelsInFrontOfLowerOnesAtTheirPlaceOnTheDisplay) {
    // Apart from front and back, each text fails one condition of this pass: it is hidden, in
    // viewport 1, in the masked group 5, or following an object in 3D.
    const int32_t front = m.SetText(-1, u"F", {0.5f, 0.25f, 0}, 0, 0, 0, 255, 0);
    const int32_t back = m.SetText(-1, u"B", {0.1f, 0.1f, 0}, 0, 0, 0, 255, 0);
    const int32_t hidden = m.SetText(-1, u"H", {}, 0, 0, 0, 255, 0);
    const int32_t other = m.SetText(-1, u"V", {}, 0, 0, 0, 255, 1);
    const int32_t grouped = m.SetText(-1, u"G", {}, 0, 0, 5, 255, 0);
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    const int32_t followed = m.SetText(-1, u"3", {}, 0, 0, 0, 255, 0);
    m.Set3D(followed, &t, 1);
    // front was created before back, so it can come second in the batch only through its order
    // level.
    m.SetOrder(front, 2);
    m.SetSlotVisibility(hidden, 0);
    m.SetGroupMask(0, 1u << 5);
    (void)other;
    (void)grouped;
    (void)back;
    m.SetSegment(-1, {0, 0, 0}, {1, 0, 0}, 2, ~0u, 0, 'A', 0, 0, 255, 0);
    str::GlyphBatch glyphs;
    std::vector<str::SegmentQuad> segments;
    // Twice the starting screen in both directions, so an 8-texel letter becomes 16 wide.
    str::STR_Draw2D(m, 0, 1280, 960, glyphs, segments);
    ASSERT_EQ(glyphs.glyphs.size(), 2u) << "only the visible 2D texts of viewport 0 and shown groups";
    const Glyph& b = glyphs.glyphs[0];
    const Glyph& f = glyphs.glyphs[1];
    EXPECT_EQ(b.rect[0], font.letters[0].letters['B'][0]) << "order 0 first";
    EXPECT_FLOAT_EQ(b.x, 128);
    EXPECT_FLOAT_EQ(b.y, 96);
    EXPECT_EQ(b.depth, 1.0f);
    EXPECT_EQ(b.width, 16.0f) << "glyphs scale with the display's width";
    EXPECT_FLOAT_EQ(f.x, 640);
    // Text places count y from the top, 0.25 x 960 = 240, unlike segments, whose y 0 lands on 960.
    EXPECT_FLOAT_EQ(f.y, 240);
    // Each order level brings the text 1 / 255 nearer than depth 1, which is that of order 0.
    EXPECT_FLOAT_EQ(f.depth, 1.0f - 2.0f / 255.0f);
    ASSERT_EQ(segments.size(), 1u);
    // Half of the width 2 past the edge: 960 + 1.
    EXPECT_EQ(segments[0].corners[0], mth::Vector3(0, 961, 1));
    std::lock_guard lock(m.Mutex());
    EXPECT_EQ(m.screenWidth, 1280.0f);
}

TEST_F(StringGlyphs, The3DPassFacesTheCameraOrTurnsWithItsObjectAndSizesByTheSightDistance) {
    mth::Matrix4 camera = mth::Matrix4::Identity();
    // The camera stands at y -10 and the object at y 10, so they are 20 apart along the sight
    // axis. The text offset of 1 on x does not change that distance.
    camera.SetTranslation({0, -10, 0});
    mth::Transform object;
    mth::MTH_TransformSetIdentity(object);
    // A quarter turn about Z: the object's X axis points along world Y and its Y axis along world
    // -X. No scale is in it, so the same rows serve both matrices.
    const mth::Vector3 rows[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r) {
        object.scaled.SetRow(r, rows[r]);
        object.rotation.SetRow(r, rows[r]);
    }
    object.position = {0, 10, 0};
    const int32_t facing = m.SetText(-1, u"AB", {1, 0, 0}, 0, 0, 0, 255, 0);
    const int32_t turned = m.SetText(-1, u"C", {1, 0, 0}, 0, 0, 0, 255, 0);
    const int32_t flat = m.SetText(-1, u"2D", {}, 0, 0, 0, 255, 0);
    const int32_t debugOnly = m.SetText(-1, u"D", {}, 0, 0, 3, 255, 0);
    // The flags choose the behaviour checked below: 0x3 faces the camera and grows with the
    // distance, 0x4 takes the object's axes and keeps size 1.
    m.Set3D(facing, &object, 0x3);
    m.Set3D(turned, &object, 0x4);
    m.Set3D(debugOnly, &object, 0x1);
    // Makes group 3 a debug group. Its text is left out of the pass called with false and is the
    // one placed by the pass called with true.
    m.SetDebugGroupMask(1u << 3, 0);
    (void)flat;
    str::GlyphBatch glyphs;
    std::vector<str::Placed3D> placed;
    str::STR_Draw3D(m, 0, camera, false, glyphs, placed);
    ASSERT_EQ(placed.size(), 2u) << "no 2D text, no debug group";
    const str::Placed3D& a = placed[0];
    EXPECT_EQ(a.slot, facing);
    EXPECT_FLOAT_EQ(a.sizeFactor, 2.0f) << "0.1 x 20 along the sight axis";
    EXPECT_EQ(a.matrix.Row(0), mth::Vector3(-1, 0, 0)) << "the camera's axes, X and Y negated";
    EXPECT_EQ(a.matrix.Row(1), mth::Vector3(0, -1, 0));
    EXPECT_EQ(a.matrix.Row(2), mth::Vector3(0, 0, 1));
    EXPECT_EQ(a.matrix.Translation(), mth::Vector3(1, 10, 0)) << "the offset as it is";
    ASSERT_EQ(a.count, 2u);
    // first is an index into the batch all texts share, so a text's glyphs are found from there.
    // The second letter starts at 8 x 2 = 16.
    EXPECT_EQ(glyphs.glyphs[a.first + 1].x, 16.0f) << "the pen advances by the size factor";
    const str::Placed3D& b = placed[1];
    EXPECT_EQ(b.sizeFactor, 1.0f);
    EXPECT_EQ(b.matrix.Row(0), mth::Vector3(0, -1, 0)) << "the object's axes";
    EXPECT_EQ(b.matrix.Row(1), mth::Vector3(1, 0, 0));
    // Turned by the rows above, the offset (1, 0, 0) becomes (0, 1, 0), and the object's place
    // adds 10 on y.
    EXPECT_EQ(b.matrix.Translation(), mth::Vector3(0, 11, 0)) << "the offset turned by the object";
    // The factor is back at 1 after the pass; left at 2, it would enlarge whatever is laid out
    // next with this batch.
    EXPECT_EQ(glyphs.sizeFactor, 1.0f);
    placed.clear();
    str::STR_Draw3D(m, 0, camera, true, glyphs, placed);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].slot, debugOnly);
}

}  // namespace
