// The movie renderer back end on the real device: the mask counter wraps
// and clears, shapes land at their stage place in each blend state, a
// world player draws on its plate through the camera, and a player with its own
// texture draws into the colour target it takes for it, the screen's
// targets back afterwards; a gradient fill draws through its texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/device/RenderTargetPool.h"
#include "render/materials/TextureResources.h"
#include "render/tests/DeviceKit.h"
#include "testing/SwfWriter.h"
#include "ui/Manager.h"
#include "ui/RendererBackEnd.h"
#include "render/visuals/MoviePlane.h"
#include "ui/Object.h"
#include "ui/kit/Context.h"

namespace {

namespace swf = qeltest::swf;

constexpr uint32_t kRed = 0xFF0000u, kBlack = 0x000000u;

bool Near(uint32_t a, uint32_t rgb, int tolerance = 4) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((rgb >> s) & 0xFF)) > tolerance) return false;
    return true;
}

std::vector<std::pair<int32_t, int32_t>> Box(int x0, int y0, int x1, int y1) {
    return {{x0 * 20, y0 * 20}, {x1 * 20, y0 * 20}, {x1 * 20, y1 * 20}, {x0 * 20, y1 * 20}};
}

// Two triangles over x0..x1 and rows 4..28 of the screen, position + UV.
void ListQuad(Z3D_VeskRenderer& b, float x0, float x1) {
    const float v[] = {x0, 4, 0, 0, x1, 4, 0, 0, x0, 28, 0, 0, x1, 4, 0, 0, x1, 28, 0, 0, x0, 28, 0, 0};
    EXPECT_EQ(b.DrawVertices(v, 6, 1, 0), 0);
}

// A movie of one red square at the stage place given, on a stage of w x h.
std::vector<uint8_t> SquareMovie(uint32_t w, uint32_t h, int x0, int y0, int x1, int y1) {
    swf::Movie m(8, w, h, 30);
    m.Shape(1, {{Box(x0, y0, x1, y1), 0xFF0000FFu}});
    m.Place(1, 1).Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    return m.Build();
}

class UiDevice : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        Z3D_CreateVeskRenderer();
        back = Z3D_GetVeskRenderer();
        ASSERT_NE(back, nullptr);
        back->LoadShaders();
        manager = VSK_GetManager();
        ASSERT_NE(manager, nullptr);
        // The manager sets the working resolution when it is made.
        back->width = kWidth;
        back->height = kHeight;
        player = manager->CreatePlayer(nullptr);
        ASSERT_NE(player, nullptr);
        player->SetSize(uint16_t(kWidth), uint16_t(kHeight));
    }
    void TearDown() override {
        Z3D_DestroyVeskRenderer();  // the manager with it
        device->ApplyDefaultState();
        RendererDeviceTest::TearDown();
    }
    void Clear(uint32_t argb) {
        device->SetRenderTargetSet(nullptr);
        // The device takes its clear colours with red and blue swapped.
    const uint32_t abgr = (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16;
    const uint32_t c[4] = {abgr, abgr, abgr, abgr};
        device->Clear(0x31, c, 1.0f, 0);
    }
    void Load(const std::vector<uint8_t>& movie) {
        ASSERT_GE(player->LoadMovieBytes(movie.data(), uint32_t(movie.size())), 0);
        ASSERT_EQ(player->loaded, 1u);
    }
    // The back buffer as 0xRRGGBB, rows top first.
    std::vector<uint32_t> Screen() {
        std::vector<uint32_t> px = Pixels(BackBuffer());
        for (uint32_t& c : px) c &= 0xFFFFFF;
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, uint32_t x, uint32_t y) {
        return px.size() == size_t(kWidth) * kHeight ? px[y * kWidth + x] : 0xDEADBEEFu;
    }

    Z3D_VeskRenderer* back = nullptr;
    VSK_Manager* manager = nullptr;
    VSK_Player* player = nullptr;
};

TEST_F(UiDevice, MasksPastTheCounterClearTheStencilAndStartAgainAt127) {
    ASSERT_EQ(back->BeginRender(player), 0);
    uint32_t wraps = 0, highest = 0;
    for (int i = 0; i < 300; ++i) {
        const uint32_t before = back->stencilCounter;
        back->BeginMask();
        back->EndMask();
        back->PopMask();
        back->RestoreMask();
        highest = std::max(highest, back->stencilCounter);
        if (back->stencilCounter < before) ++wraps;
        ASSERT_GE(back->stencilCounter, 127u);
        ASSERT_LT(back->stencilCounter, 256u);
    }
    back->EndRender();
    EXPECT_GE(wraps, 2u) << "two counts a mask: 300 masks wrap more than once";
    EXPECT_LE(highest, 255u);
}

// The device takes its clear colours with red in the low byte: the movie's
// background must reach it as such, not with red and blue swapped.
TEST_F(UiDevice, AClearedBackgroundTakesTheMoviesColour) {
    swf::Movie movie(8, kWidth, kHeight, 30);
    movie.Background(0xFF8000);
    movie.Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    ASSERT_NO_FATAL_FAILURE(Load(movie.Build()));
    VSK_MovieSlot slot;
    VSK_MovieItem item;
    item.slot = &slot;
    player->movie = &item;
    struct Case {
        uint32_t slotFlags, rgb;
    } cases[] = {{VSK_SlotActive | VSK_SlotClearBackground, 0xFF8000u}, {VSK_SlotActive, 0x0000FFu}};
    for (const Case& c : cases) {
        slot.flags = c.slotFlags;
        Clear(0xFF0000FFu);
        EXPECT_GE(player->Draw(), 0);
        EXPECT_TRUE(Near(At(Screen(), 10, 10), c.rgb)) << std::hex << c.slotFlags << ": " << At(Screen(), 10, 10);
    }
    player->movie = nullptr;  // the item is the test's
}

TEST_F(UiDevice, APlayerWithItsOwnTextureDrawsIntoIt) {
    ASSERT_NO_FATAL_FAILURE(Load(SquareMovie(kWidth, kHeight, 0, 0, 32, 32)));
    Z3D_Texture own;
    own.width = 16;
    own.height = 16;
    player->texture = &own;
    player->flags |= VSK_PlayerOwnTexture;
    Clear(0xFF0000FFu);
    const uint32_t materials = Z3D_MaterialStamp;
    ASSERT_GE(player->Draw(), 0);
    ASSERT_NE(player->colourTarget, nullptr) << "the target came from the target cache";
    // A material drawn with the texture before bound its own picture.
    EXPECT_NE(Z3D_MaterialStamp, materials) << "the materials were not told to bind again";
    ASSERT_NE(own.gpuTexture, nullptr) << "the texture draws from the target";
    EXPECT_EQ(own.gpuTexture, player->colourTarget->gpuTexture);
    EXPECT_EQ(own.flags & Z3D_Texture::SharesTarget, Z3D_Texture::SharesTarget);
    EXPECT_EQ(back->RenderTarget(), nullptr) << "the targets are back after the frame";
    EXPECT_EQ(device->CurrentTargets().colors[0].texture, BackBuffer());
    // Cleared to black inside: the texture no longer holds the screen's blue.
    const std::vector<uint32_t> texels = Pixels(static_cast<Z3D_GpuTexture*>(own.gpuTexture));
    ASSERT_EQ(texels.size(), 256u);
    EXPECT_TRUE(Near(texels[8 * 16 + 12] & 0xFFFFFF, kBlack)) << std::hex << texels[8 * 16 + 12];
    // The stage's left half, where the square lies, fills the texture's.
    for (uint32_t y : {1u, 8u, 14u})
        EXPECT_TRUE(Near(texels[y * 16 + 4] & 0xFFFFFF, kRed)) << y << ": " << std::hex << texels[y * 16 + 4];
    EXPECT_TRUE(Near(At(Screen(), 8, 8), 0x0000FFu)) << "the screen is untouched";
    // The second frame takes the same target.
    Z3D_Texture* first = player->colourTarget;
    const uint32_t shared = Z3D_MaterialStamp;
    ASSERT_GE(player->Draw(), 0);
    EXPECT_EQ(player->colourTarget, first);
    EXPECT_EQ(Z3D_MaterialStamp, shared) << "the same target rebuilds nothing";
    player->flags &= ~uint32_t(VSK_PlayerOwnTexture);
    player->texture = nullptr;
    r->targetPool->GiveBack(&player->colourTarget);
    own.gpuTexture = nullptr;
}

// Each shape lands on the screen where the stage places it: the pixels
// just inside its corners take its colour, those just outside keep the
// background, whatever position unpacking the scene's last draw left.
TEST_F(UiDevice, ShapesDrawAtTheirStagePlace) {
    struct Case {
        int x0, y0, x1, y1;
    } cases[] = {{0, 0, 8, 8}, {40, 20, 64, 32}, {10, 12, 50, 14}, {31, 0, 33, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        ASSERT_NO_FATAL_FAILURE(Load(SquareMovie(kWidth, kHeight, c.x0, c.y0, c.x1, c.y1)));
        Clear(0xFF0000FFu);
        const float sceneUnpack[4] = {3.0f, -2.0f, 0.0f, 0.5f};
        device->SetVertexShaderConstants(54, sceneUnpack, 1);
        ASSERT_GE(player->Draw(), 0);
        const std::vector<uint32_t> px = Screen();
        for (auto [x, y] : {std::pair{c.x0, c.y0}, {c.x1 - 1, c.y0}, {c.x0, c.y1 - 1}, {c.x1 - 1, c.y1 - 1}})
            EXPECT_TRUE(Near(At(px, x, y), kRed)) << "inside at " << x << "," << y << ": " << std::hex << At(px, x, y);
        for (auto [x, y] : {std::pair{c.x0 - 1, c.y0}, {c.x1, c.y1 - 1}, {c.x0, c.y0 - 1}, {c.x1 - 1, c.y1}}) {
            if (x < 0 || y < 0 || x >= int(kWidth) || y >= int(kHeight)) continue;
            EXPECT_TRUE(Near(At(px, x, y), 0x0000FFu)) << "outside at " << x << "," << y << ": " << std::hex << At(px, x, y);
        }
    }
}

// The kit's blend names over a background of 80 40 C0: each mixes the
// shape's colour with what lies below as its name says.
TEST_F(UiDevice, BlendStatesMixWithTheBackground) {
    struct Case {
        const char* name;
        uint32_t blend;
        uint8_t r, g, b, a;
        uint32_t rgb;
    } cases[] = {
        {"normal", 0, 0x40, 0x80, 0x80, 0xFF, 0x408080u},   {"layer", 1, 0x40, 0x80, 0x80, 0xFF, 0x408080u},
        {"normal half", 0, 0x40, 0x80, 0x80, 0x80, 0x6060A0u}, {"darken", 2, 0x40, 0x80, 0x80, 0xFF, 0x404080u},
        {"multiply", 3, 0x40, 0x80, 0x80, 0xFF, 0x202060u},  {"lighten", 4, 0x40, 0x80, 0x80, 0xFF, 0x8080C0u},
        {"add", 8, 0x40, 0x80, 0x80, 0xFF, 0xC0C0FFu},       {"subtract", 9, 0x40, 0x80, 0x80, 0xFF, 0x400040u},
        {"unknown draws normally", 12, 0x40, 0x80, 0x80, 0xFF, 0x408080u},
    };
    ASSERT_NO_FATAL_FAILURE(Load(SquareMovie(kWidth, kHeight, 0, 0, 1, 1)));
    vesk::ColorTransform8 plain{{0, 0, 0, 0}, {1, 1, 1, 1}};
    const float quad[] = {8, 8, 24, 8, 8, 24, 24, 24};
    for (const Case& c : cases) {
        Clear(0xFF8040C0u);
        ASSERT_EQ(back->BeginRender(player), 0);
        EXPECT_EQ(back->SetColorTransform(plain, c.blend), 0);
        back->SetColor(c.r, c.g, c.b, c.a);
        EXPECT_EQ(back->DrawVertices(quad, 4, 0, 1), 0);
        back->EndRender();
        const std::vector<uint32_t> px = Screen();
        EXPECT_TRUE(Near(At(px, 16, 16), c.rgb)) << c.name << ": " << std::hex << At(px, 16, 16);
        EXPECT_TRUE(Near(At(px, 40, 16), 0x8040C0u)) << c.name << " outside: " << std::hex << At(px, 40, 16);
    }
}

// Triangle lists that share program, texture, blend and offset reach the
// device as one draw with the colours in their vertices; whatever changes
// that state, or a draw that cannot join, draws what came before first, so
// each shape keeps its colour and the order of overlapping ones holds.
TEST_F(UiDevice, ListDrawsSharingStateBecomeOneDeviceDraw) {
    using Back = Z3D_VeskRenderer;
    const vesk::ColorTransform8 plain{{0, 0, 0, 0}, {1, 1, 1, 1}}, half{{0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 1}},
        blueOffset{{0, 0, 0.25f, 0}, {1, 1, 1, 1}};
    struct Probe {
        uint32_t x, rgb;
    };
    struct Case {
        const char* name;
        void (*draw)(Back&, const vesk::ColorTransform8*);
        uint32_t deviceDraws;
        std::vector<Probe> probes;
    } cases[] = {
        {"two colours, one draw",
         [](Back& b, const vesk::ColorTransform8*) {
             b.SetColor(255, 0, 0, 255);
             ListQuad(b, 4, 20);
             b.SetColor(0, 255, 0, 255);
             ListQuad(b, 24, 40);
         },
         1, {{12, 0xFF0000u}, {32, 0x00FF00u}, {50, 0x404040u}}},
        {"a texture asked for and away again keeps the draw whole",
         [](Back& b, const vesk::ColorTransform8*) {
             b.SetColor(255, 0, 0, 255);
             ListQuad(b, 4, 20);
             b.SetTexture(nullptr, true);
             b.SetTexture(nullptr, false);
             ListQuad(b, 24, 40);
         },
         1, {{12, 0xFF0000u}, {32, 0xFF0000u}}},
        {"a blend change splits it",
         [](Back& b, const vesk::ColorTransform8* t) {
             b.SetColor(255, 0, 0, 255);
             ListQuad(b, 4, 20);
             b.SetColorTransform(t[0], 8);
             ListQuad(b, 24, 40);
         },
         2, {{12, 0xFF0000u}, {32, 0xFF4040u}}},
        {"a multiplier draws on its own",
         [](Back& b, const vesk::ColorTransform8* t) {
             b.SetColor(255, 0, 0, 255);
             ListQuad(b, 4, 20);
             b.SetColorTransform(t[1], 0);
             ListQuad(b, 24, 40);
         },
         2, {{12, 0xFF0000u}, {32, 0x800000u}}},
        {"an offset change splits it",
         [](Back& b, const vesk::ColorTransform8* t) {
             b.SetColor(255, 0, 0, 255);
             ListQuad(b, 4, 20);
             b.SetColorTransform(t[2], 0);
             ListQuad(b, 24, 40);
         },
         2, {{12, 0xFF0000u}, {32, 0xFF0040u}}},
        {"a strip between keeps the order",
         [](Back& b, const vesk::ColorTransform8*) {
             b.SetColor(255, 0, 0, 255);
             ListQuad(b, 4, 40);
             b.SetColor(0, 255, 0, 255);
             const float strip[] = {4, 4, 40, 4, 4, 28, 40, 28};
             EXPECT_EQ(b.DrawVertices(strip, 4, 0, 1), 0);
             b.SetColor(0, 0, 255, 255);
             ListQuad(b, 24, 40);
         },
         3, {{12, 0x00FF00u}, {32, 0x0000FFu}}},
    };
    ASSERT_NO_FATAL_FAILURE(Load(SquareMovie(kWidth, kHeight, 0, 0, 1, 1)));
    const vesk::ColorTransform8 transforms[3] = {plain, half, blueOffset};
    for (const Case& c : cases) {
        Clear(0xFF404040u);
        back->drawCalls = 0;
        ASSERT_EQ(back->BeginRender(player), 0);
        back->SetColorTransform(plain, 0);
        c.draw(*back, transforms);
        back->EndRender();
        EXPECT_EQ(back->drawCalls, c.deviceDraws) << c.name;
        const std::vector<uint32_t> px = Screen();
        for (const Probe& p : c.probes)
            EXPECT_TRUE(Near(At(px, p.x, 16), p.rgb)) << c.name << " at " << p.x << ": " << std::hex << At(px, p.x, 16);
    }
}

// A world player on a 2 x 1 plate at the origin, drawn by the interface
// pass through the plate's geometry and its object's callback, seen by a
// camera that shows the plate's x and z across the screen: the 64 x 32
// stage fills the plate, so from the front its shapes land where a screen
// player's would, and from behind mirrored. A movie whose slot is not
// active is not drawn.
TEST_F(UiDevice, AWorldMovieDrawsOnItsPlateThroughTheInterfacePass) {
    ASSERT_NO_FATAL_FAILURE(Load(SquareMovie(kWidth, kHeight, 8, 4, 24, 12)));
    int owner = 0;
    VSK_Object prototype;
    auto* o = static_cast<VSK_Object*>(prototype.NewInstance(&owner, nullptr));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->visual, nullptr);
    // The manager goes with the fixture's back end, not with the object.
    o->holdsManager = 0;
    o->visual->SetSize(2.0f, 1.0f);
    o->visual->SetMatrix(mth::Matrix4::Identity());
    o->mode = 2;
    VSK_MovieSlot slot;
    VSK_MovieItem item;
    item.slot = &slot;
    player->movie = &item;
    player->visual = o->visual;
    o->boundPlayer = player;
    const uint32_t keptFlags = player->flags;
    player->flags &= ~uint32_t(VSK_PlayerScreen);
    const mth::Matrix4 keptCamera = r->viewProjection, keptEye = r->inverseView;
    mth::Matrix4 camera{};
    camera.m[0][0] = 1.0f;   // row vectors: clip x = world x
    camera.m[2][1] = 2.0f;   // clip y = 2 world z - 1
    camera.m[3][1] = -1.0f;
    camera.m[3][2] = 0.5f;
    camera.m[3][3] = 1.0f;
    r->viewProjection = camera;
    struct Case {
        const char* what;
        float eyeY;
        uint32_t slotFlags;
        uint32_t redX, blueX;  // columns of row 8 that show the square and the ground
    } cases[] = {
        {"front", -5.0f, VSK_SlotActive, 16, 40},
        {"behind: mirrored", 5.0f, VSK_SlotActive, 48, 16},
        {"slot not active", -5.0f, 0, 64, 16},
    };
    Z3D_Visual* list[] = {o->visual};
    for (const Case& c : cases) {
        slot.flags = c.slotFlags;
        r->inverseView = mth::Matrix4::Identity();
        r->inverseView.SetTranslation({0, c.eyeY, 0.5f});
        Clear(0xFF0000FFu);
        back->Render(list, 1);
        const std::vector<uint32_t> px = Screen();
        if (c.redX < kWidth) {
            EXPECT_TRUE(Near(At(px, c.redX, 8), kRed)) << c.what << ": " << std::hex << At(px, c.redX, 8);
            EXPECT_TRUE(Near(At(px, c.redX, 20), 0x0000FFu)) << c.what << " below it: " << std::hex << At(px, c.redX, 20);
        }
        EXPECT_TRUE(Near(At(px, c.blueX, 8), 0x0000FFu)) << c.what << " beside it: " << std::hex << At(px, c.blueX, 8);
    }
    r->viewProjection = keptCamera;
    r->inverseView = keptEye;
    player->flags = keptFlags;
    player->visual = nullptr;
    player->movie = nullptr;
    o->boundPlayer = nullptr;
    delete o;
}

}  // namespace

// A strip-ordered array (the kit's mode 2) is a strip wherever its
// vertices live: drawn as a list, a buffer's quad lost its lower right half.
TEST_F(UiDevice, StripArraysDrawBothTrianglesFromMemoryAndFromDeviceBuffers) {
    const float quad[] = {8, 8, 40, 8, 8, 24, 40, 24};
    struct Case {
        const char* name;
        bool deviceBuffer;
    } cases[] = {{"memory", false}, {"device buffer", true}};
    ASSERT_NO_FATAL_FAILURE(Load(SquareMovie(kWidth, kHeight, 0, 0, 1, 1)));
    const vesk::ColorTransform8 plain{{0, 0, 0, 0}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        Clear(0xFF0000FFu);
        ASSERT_EQ(back->BeginRender(player), 0);
        back->SetColorTransform(plain, 0);
        back->SetColor(255, 0, 0, 255);
        void* buffer = nullptr;
        if (c.deviceBuffer) {
            uint32_t bytes = 0;
            buffer = back->CreateVertexBuffer(4, 0, bytes);
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(bytes, 32u);
            EXPECT_EQ(back->UploadVertices(buffer, quad, 0, 4, 0), 0);
            EXPECT_EQ(back->DrawVertexBuffer(buffer, 0, 4, 0, 2), 0);
        } else {
            EXPECT_EQ(back->DrawVertices(quad, 4, 0, 2), 0);
        }
        back->EndRender();
        if (buffer) {
            EXPECT_EQ(back->ReleaseVertexBuffer(buffer), 0);
        }
        const std::vector<uint32_t> px = Screen();
        // Either side of the diagonal from (40, 8) to (8, 24).
        for (auto [x, y] : {std::pair{12u, 10u}, {36u, 22u}})
            EXPECT_TRUE(Near(At(px, x, y), kRed)) << c.name << " at " << x << "," << y << ": " << std::hex << At(px, x, y);
        EXPECT_TRUE(Near(At(px, 44, 16), 0x0000FFu)) << c.name;
    }
}

// After the renderer's frame the manager flushes the render caches of the
// players that draw from device buffers: a buffer the movie let go outside
// a release scope goes back to the back end there, not before.
TEST_F(UiDevice, AfterTheFrameABufferLetGoOutsideAScopeGoesBack) {
    ASSERT_NO_FATAL_FAILURE(Load(SquareMovie(kWidth, kHeight, 0, 0, 8, 8)));
    VSK_MovieSlot slot;
    VSK_MovieItem item;
    item.slot = &slot;
    player->movie = &item;
    const int32_t slotIndex = player->slotIndex;
    player->slotIndex = 0;
    struct Case {
        const char* what;
        bool device;
        uint32_t released;
    } cases[] = {{"device buffers on", true, 1}, {"device buffers off: no flush", false, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(player->SetHostVertexBuffers(c.device), 0);
        uint32_t bytes = 0;
        void* buffer = back->CreateVertexBuffer(6, 1, bytes);
        ASSERT_NE(buffer, nullptr);
        const uint32_t before = back->buffersReleased;
        player->context->movie->ReleaseDeviceBuffer(buffer, bytes);
        EXPECT_EQ(back->buffersReleased, before) << c.what << ": outside a scope";
        Z3D_VeskEndFrame();
        EXPECT_EQ(back->buffersReleased - before, c.released) << c.what;
    }
    player->slotIndex = slotIndex;
    player->movie = nullptr;  // the item is the test's; the movie's end gives back the rest
}

namespace {

// Red on the left to blue on the right: the first channel byte-wise.
int Red(uint32_t rgb) { return int(rgb >> 16 & 0xFF); }
int Blue(uint32_t rgb) { return int(rgb & 0xFF); }

}  // namespace

// A linear gradient fill draws through the gradient texture the engine
// builds: its ends in the stops' colours, its middle between them, with
// the kit's coordinates (a small array) and the device's (a large one).
TEST_F(UiDevice, AGradientFillDrawsThroughItsTexture) {
    swf::Movie m(8, kWidth, kHeight, 30);
    m.Shape(1, {{Box(0, 2, 64, 14), 0xFF0000FFu, true, 0x0000FFFFu}});
    m.Shape(2, {{Box(0, 18, 64, 30), 0xFF0000FFu, true, 0x0000FFFFu, true}});
    m.Place(1, 1).Place(2, 2).Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    ASSERT_NO_FATAL_FAILURE(Load(m.Build()));
    Clear(0xFF00FF00u);
    ASSERT_GE(player->Draw(), 0);
    const std::vector<uint32_t> px = Screen();
    for (uint32_t y : {8u, 24u}) {
        SCOPED_TRACE(y == 8 ? "six vertices, the kit's coordinates" : "curved, the device's coordinates");
        EXPECT_TRUE(Near(At(px, 0, y), kRed, 12)) << std::hex << At(px, 0, y);
        EXPECT_TRUE(Near(At(px, 63, y), 0x0000FFu, 12)) << std::hex << At(px, 63, y);
        const uint32_t mid = At(px, 32, y);
        EXPECT_GT(Red(mid), 0x40) << std::hex << mid;
        EXPECT_LT(Red(mid), 0xC0) << std::hex << mid;
        EXPECT_GT(Blue(mid), 0x40) << std::hex << mid;
        EXPECT_LT(Blue(mid), 0xC0) << std::hex << mid;
        EXPECT_LT(int(mid >> 8 & 0xFF), 0x10) << "no green of the ground: " << std::hex << mid;
        EXPECT_GT(Red(At(px, 16, y)), Red(At(px, 48, y))) << "red falls to the right";
    }
    // Both fills share one gradient entry, held by the movie.
    vesk::GradientDescriptor d;
    d.count = 2;
    d.ratios[1] = 255;
    d.colours[0][0] = 255;
    d.colours[1][2] = 255;
    d.colours[0][3] = d.colours[1][3] = 255;
    vesk::SharedResource* entry = vesk::FindGradient(d);
    ASSERT_NE(entry, nullptr);
    auto* host = static_cast<VSK_GradientObject*>(vesk::GradientOf(entry));
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->texture, nullptr);
    EXPECT_EQ(host->texture->width, 32u);
    EXPECT_EQ(host->texture->height, 1u);
    EXPECT_NE(host->texture->gpuTexture, nullptr);
    // Its one level as uploaded: B, G, R, A a pixel, red first, blue last.
    ASSERT_NE(host->texture->images, nullptr);
    const uint8_t* level = host->texture->images->levels[0].data;
    ASSERT_NE(level, nullptr);
    const uint8_t first[4] = {0, 0, 0xFF, 0xFF}, last[4] = {0xFF, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(level, first, 4), 0);
    EXPECT_EQ(std::memcmp(level + 31 * 4, last, 4), 0);
    // Binding by hand, then a green quad at texture coordinate 0: through
    // the gradient's red it shows black, through the default texture green.
    VSK_GradientObject empty;
    struct Case {
        const char* what;
        vesk::HostGradient* second;
        uint32_t rgb;
    } cases[] = {{"an object without texture binds the default", &empty, 0x00FF00u},
                 {"none keeps the gradient", nullptr, kBlack}};
    for (const Case& c : cases) {
        Clear(0xFF0000FFu);
        ASSERT_EQ(back->BeginRender(player), 0);
        EXPECT_EQ(back->SetGradientTexture(host), 0);
        EXPECT_EQ(back->SetGradientTexture(c.second), 0);
        back->SetColor(0, 255, 0, 255);
        ListQuad(*back, 0, 8);
        back->EndRender();
        EXPECT_TRUE(Near(At(Screen(), 4, 16), c.rgb, 12)) << c.what << ": " << std::hex << At(Screen(), 4, 16);
    }
}
