#include "testing/DemoUi.h"

#include <cstring>

#include "testing/BigFileBuilder.h"
#include "testing/SwfWriter.h"
#include "testing/TypeBuilder.h"

namespace qeltest {
namespace {

namespace swf = qeltest::swf;

constexpr int32_t Tw(int px) { return px * 20; }

std::vector<std::pair<int32_t, int32_t>> Box(const DemoMenu::Rect& r) {
    return {{Tw(r.x0), Tw(r.y0)}, {Tw(r.x1), Tw(r.y0)}, {Tw(r.x1), Tw(r.y1)}, {Tw(r.x0), Tw(r.y1)}};
}

uint32_t Rgba(uint32_t rgb, uint8_t a = 0xFF) { return rgb << 8 | a; }

}  // namespace

DemoMenu DemoMenuLayout() {
    DemoMenu m;
    // Upper right, over the sky between the fire and the sky's sample at
    // the right: clear of what the other window tests read (posts, cube,
    // character, fire, ring, shaft, caption, sky samples).
    m.panel = {660, 4, 1160, 130};
    m.title = {672, 10, 1148, 44};
    m.button = {672, 60, 832, 100};
    m.label = {708, 66, 798, 94};  // four glyphs, 24 pixels apart, centred on the button
    m.pressed = {844, 60, 888, 100};
    m.field = {900, 60, 1148, 100};
    m.panelColour = 0x203050;
    m.upColour = 0x808080;
    m.overColour = 0xFFD000;
    m.downColour = 0xFF6000;
    m.pressedColour = 0x30E030;
    m.fieldColour = 0x101018;
    m.textColour = 0xFFFFFF;
    m.labelColour = 0x101010;
    m.labelText = "Play";
    m.textSize = 24;
    m.initialTitle = "MENU";
    m.scriptTitle = "WELCOME";
    m.titleFunction = "VeskSetTitle";
    m.markDrop = 60;
    m.markSlide = 0.4;
    m.note = {1096, 104, 1150, 128};
    m.noteKey = 0x0F001312;
    m.noteText = "OK";
    m.bar = {672, 47, 1148, 57};
    m.barLeftColour = 0xF04020;
    m.barRightColour = 0x2080F0;
    return m;
}

std::vector<uint8_t> DemoMenuMovie() {
    const DemoMenu l = DemoMenuLayout();
    swf::Movie m(8, 1280, 720, 30);
    m.Shape(1, {{Box(l.panel), Rgba(l.panelColour, 0xE0)}});
    m.Shape(2, {{Box(l.button), Rgba(l.upColour)}});
    m.Shape(3, {{Box(l.button), Rgba(l.overColour)}});
    m.Shape(4, {{Box(l.button), Rgba(l.downColour)}});
    m.Shape(5, {{Box(l.field), Rgba(l.fieldColour)}});
    m.Shape(6, {{Box(l.pressed), Rgba(l.pressedColour)}});
    m.Shape(14, {{Box(l.bar), Rgba(l.barLeftColour), true, Rgba(l.barRightColour)}});
    m.DeviceFont(7, "demo");
    const int pad = 4;
    swf::EditText title{Tw(l.title.x0 - 2), Tw(l.title.x1), Tw(l.title.y0 - 2), Tw(l.title.y1), 7,
                        uint16_t(Tw(l.textSize)), Rgba(l.textColour), "titleText", l.initialTitle, true};
    swf::EditText field{Tw(l.field.x0 + pad), Tw(l.field.x1), Tw(l.field.y0 + pad), Tw(l.field.y1), 7,
                        uint16_t(Tw(l.textSize)), Rgba(l.textColour), "", ""};
    // The label is a part of the button in its up, over and down states; the
    // hit area stays the button's shape.
    swf::EditText label{Tw(l.label.x0 - 2), Tw(l.label.x1 + 4), Tw(l.label.y0 - 2), Tw(l.label.y1), 7,
                        uint16_t(Tw(l.textSize)), Rgba(l.labelColour), "", l.labelText, true};
    swf::EditText note{Tw(l.note.x0 - 2), Tw(l.note.x1), Tw(l.note.y0 - 2), Tw(l.note.y1), 7, uint16_t(Tw(16)),
                       Rgba(l.textColour), "note", "", true};
    m.Text(8, title).Text(9, field).Text(11, label).Text(13, note);
    swf::Actions release;
    release.Set("status", "pressed").GotoLabel("pressed");
    m.Button(10, {{1 | 8, 2, 1}, {2, 3, 2}, {4, 4, 3}, {1 | 2 | 4, 11, 4}}, {{0x0008, release}});
    // VeskCharInput(c): the field takes the character. VeskSetTitle(value,
    // text): the title's variable takes the text.
    swf::Actions input;
    input.PushString("entry").Op(swf::ActGetVariable).PushString("text").PushString("entry").Op(swf::ActGetVariable)
        .PushString("text").Op(swf::ActGetMember).PushString("c").Op(swf::ActGetVariable).Op(swf::ActAdd2)
        .Op(swf::ActSetMember);
    swf::Actions setTitle;
    setTitle.PushString("titleText").PushString("text").Op(swf::ActGetVariable).Op(swf::ActSetVariable);
    swf::Actions setup;
    setup.Function("VeskCharInput", {"c"}, input).Function(l.titleFunction, {"value", "text"}, setTitle);
    char url[16];
    std::snprintf(url, sizeof url, "%08X", l.noteKey);
    setup.PushString(url).PushString("_root").GetUrl2(0x80);  // loadVariables
    setup.Op(swf::ActStop);
    m.Background(0x000000);
    m.Place(1, 1).Place(2, 10, 0, 0, "play").Place(3, 5).Place(4, 8, 0, 0, "title").Place(5, 9, 0, 0, "entry").Place(7, 13).Place(8, 14);
    m.Do(setup).Label("menu").ShowFrame();
    // The pressed mark, a clip of its own, slides down into its place by a
    // tween from the frame's script.
    swf::Movie mark(8, 1, 1, 30);
    mark.Place(1, 6).ShowFrame();
    m.Sprite(12, mark);
    swf::Actions slide;
    slide.PushString("").PushBool(false).PushNumber(0).PushNumber(0).PushNumber(l.markSlide).PushNumber(0)
        .PushNumber(-l.markDrop).PushString("EaseRegularOut").PushString("_y").PushString("done")
        .Op(swf::ActGetVariable).PushInt(10).PushString("VeskTween").Op(swf::ActNewObject).Op(swf::ActPop);
    m.Place(6, 12, 0, Tw(-l.markDrop), "done").Label("pressed").Do(slide.Op(swf::ActStop)).ShowFrame();
    return m.Build(true);
}

DemoPanel DemoPanelLayout() {
    DemoPanel p;
    p.stage = 512;
    p.band = {24, 184, 488, 328};
    p.groundColour = 0xB8B8B8;
    p.bandColour = 0x181818;
    p.textColour = 0xFFFFFF;
    p.word = "WORLD";
    p.textSize = 80;
    p.mark = {24, 400, 488, 480};
    p.markColour = 0xE07020;
    p.markKey = 0x0F001313;
    p.side = 0.6f;
    // 8 units below the camera (as the cube), lower left on the screen
    // between the caption and the cube, clear of the shaft on the right:
    // the camera's x runs along -x and its screen-down along +y. The plate
    // across the screen (its x along -x), up the screen (its z along -y),
    // its front face toward the camera (its y along -z); its centre where
    // the panel has always been, so its origin half a side down the screen.
    const float rows[3][3] = {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) p.rotation[i][k] = rows[i][k];
    p.position[0] = 130.13f;
    p.position[1] = 129.44f + 0.5f * p.side;
    p.position[2] = 212.0f;
    p.descriptionKey = 1;
    return p;
}

std::vector<uint8_t> DemoPanelMovie() {
    const DemoPanel l = DemoPanelLayout();
    swf::Movie m(8, l.stage, l.stage, 30);
    const DemoMenu::Rect band{l.band.x0, l.band.y0, l.band.x1, l.band.y1};
    m.Background(l.groundColour);
    m.Shape(1, {{Box(band), Rgba(l.bandColour)}});
    m.DeviceFont(2, "demo");
    const int left = (l.band.x0 + l.band.x1) / 2 - int(l.word.size()) * l.textSize / 2;
    swf::EditText word{Tw(left), Tw(l.band.x1), Tw((l.band.y0 + l.band.y1) / 2 - l.textSize / 2), Tw(l.band.y1), 2,
                       uint16_t(Tw(l.textSize)), Rgba(l.textColour), "", l.word, true};
    m.Text(3, word);
    // An empty clip the script loads the mark's movie into (loadMovie).
    swf::Movie slot(8, 1, 1, 30);
    slot.ShowFrame();
    m.Sprite(4, slot);
    m.Place(1, 1).Place(2, 3).Place(3, 4, 0, 0, "slot");
    char url[16];
    std::snprintf(url, sizeof url, "%08X", l.markKey);
    m.Do(swf::Actions().PushString(url).PushString("slot").GetUrl2(0x40).Op(swf::ActStop)).ShowFrame();
    return m.Build(true);
}

std::vector<uint8_t> DemoPanelMarkMovie() {
    const DemoPanel l = DemoPanelLayout();
    swf::Movie m(8, l.stage, l.stage, 30);
    m.Shape(1, {{Box(DemoMenu::Rect{l.mark.x0, l.mark.y0, l.mark.x1, l.mark.y1}), Rgba(l.markColour)}});
    m.Place(1, 1).Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    return m.Build(true);
}

std::vector<uint8_t> DemoUiPanel(uint32_t movieKey) {
    const DemoPanel l = DemoPanelLayout();
    ResourceBuilder b;
    b.Format(8);
    // Apply and render requested: its plate is filed while it is visible.
    AppendTypeHeader(b, 5, 6, 56);
    b.U8(2);  // mode 2: a movie in the world
    b.U32(l.descriptionKey).U32(movieKey);
    // The plate: its stored word, no geometry key, width and height in
    // world units.
    b.U32(0).U32(0).F32(l.side).F32(l.side);
    b.U32(0);                   // log verbosity
    return b.Build();
}

DemoScreenTexture DemoScreenTextureLayout() {
    DemoScreenTexture t;
    t.stageWidth = 1280;
    t.stageHeight = 720;
    t.left = {0, 0, 427, 720};
    t.right = {853, 0, 1280, 720};
    t.bar = {427, 0, 853, 200};
    t.leftColour = 0x20D0D0;
    t.rightColour = 0xF08020;
    t.barColour = 0xFFFFFF;
    t.groundColour = 0x6020A0;
    t.texelsBefore[0] = 0x000000;
    t.texelsBefore[1] = 0x404040;
    // 160 x 90 pixels of the screen, centred at (965, 590), below the
    // character and left of the ring.
    t.width = 1.09f;
    t.height = t.width * 9.0f / 16.0f;
    t.position[0] = 125.78f;
    t.position[1] = 129.30f;
    t.position[2] = 212.0f;
    return t;
}

std::vector<uint8_t> DemoScreenTextureMovie() {
    const DemoScreenTexture l = DemoScreenTextureLayout();
    swf::Movie m(8, l.stageWidth, l.stageHeight, 30);
    auto box = [](const DemoScreenTexture::Rect& r) { return Box(DemoMenu::Rect{r.x0, r.y0, r.x1, r.y1}); };
    m.Background(l.groundColour);
    m.Shape(1, {{box(l.left), Rgba(l.leftColour)}});
    m.Shape(2, {{box(l.right), Rgba(l.rightColour)}});
    m.Shape(3, {{box(l.bar), Rgba(l.barColour)}});
    m.Place(1, 1).Place(2, 2).Place(3, 3);
    m.Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    return m.Build(true);
}

std::vector<uint8_t> DemoUiTable(uint32_t movieKey, uint32_t panelMovieKey, uint32_t screenMovieKey,
                                 uint32_t screenTextureKey) {
    ResourceBuilder b;
    b.Format(8);
    AppendTypeHeader(b, 0, 6, 56);
    b.U8(1);  // mode 1: the movie table
    b.U32(3).U32(1).U32(2);
    // The menu: active, mouse, keyboard; no clear (the world shows behind).
    // Its arrays of 6 vertices and more draw from device vertex buffers.
    b.U32(movieKey).U32(0x001 | 0x004 | 0x010 | 0x020 | 0x100).U32(6);
    // The panel's movie: active, its ground cleared (an opaque visual).
    b.U32(panelMovieKey).U32(0x002 | 0x004);
    // The texture's movie: active, its ground cleared, advanced at render
    // time (on the render thread, beside its drawing).
    b.U32(screenMovieKey).U32(0x002 | 0x004 | 0x008);
    // One world player (active, run, drawn) for the panel's description.
    b.U32(0x010 | 0x020 | 0x100).U16(1).U16(DemoPanelLayout().descriptionKey);
    // The menu's player: screen, input, active, run, drawn.
    b.U32(4).Raw({'m', 'e', 'n', 'u'});
    b.U32(0x001 | 0x002 | 0x010 | 0x020 | 0x100).U16(1).U16(0);
    b.U32(movieKey);
    b.U16(0);  // viewport 0
    // The texture's player: screen, its own texture, active, run, drawn;
    // no input.
    b.U32(5).Raw({'b', 'o', 'a', 'r', 'd'});
    b.U32(0x001 | 0x008 | 0x010 | 0x020 | 0x100).U16(1).U16(0);
    b.U32(screenMovieKey);
    b.U32(screenTextureKey);
    b.U16(0);
    b.U32(0);  // log verbosity
    return b.Build();
}

std::vector<uint8_t> DemoUiKeyMap(const std::vector<std::pair<std::string, uint32_t>>& entries) {
    ResourceBuilder b;
    b.U32(uint32_t(entries.size()));
    for (const auto& [name, key] : entries) {
        std::vector<uint8_t> cell(260, 0);
        std::memcpy(cell.data(), name.data(), std::min<size_t>(name.size(), 259));
        b.Raw(cell);
        b.U32(key);
    }
    return b.Build();
}

std::vector<uint8_t> DemoUiFont(uint32_t pageKey) {
    ResourceBuilder b;
    char page[16];
    std::snprintf(page, sizeof page, "%08X", pageKey);
    b.U8(1).U16(8).U8(1).U16(95);  // version 1, design height 8, one page, 95 glyphs
    b.Raw(std::vector<uint8_t>(page, page + std::strlen(page) + 1));
    for (uint32_t code = 32; code < 127; ++code) {
        const float u0 = float(code % 16) * 8.0f / 128.0f, v0 = float(code / 16) * 8.0f / 128.0f;
        b.U16(uint16_t(code)).U8(0);
        b.F32(u0).F32(v0).F32(u0 + 6.0f / 128.0f).F32(v0 + 7.5f / 128.0f);
        b.U16(2).U16(2).U16(6).U16(8);  // offsets stored plus 2, width, height
    }
    return b.Build();
}

}  // namespace qeltest
