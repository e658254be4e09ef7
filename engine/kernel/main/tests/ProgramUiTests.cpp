// The demo's menu movie over the lit world, in the program's window of a
// private X server: hovered, clicked and typed into from outside with
// xdotool, its regions read back from the screen; beside it a movie on a
// world panel and one drawn into the texture of a board in the world.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/DemoUi.h"
#include "testing/TempDir.h"
#include "testing/XScreen.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Near(uint32_t c, uint32_t rgb, int tolerance = 24) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int(c >> shift & 0xFF), b = int(rgb >> shift & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

// The output rectangle of the 1280 x 800 screen: 1280 x 720 at y 40; the
// movie's stage is as big.
constexpr int kTop = 40;

uint32_t Count(const qeltest::ScreenDump& d, const qeltest::DemoMenu::Rect& r, const std::function<bool(uint32_t)>& f,
               int step = 2) {
    uint32_t n = 0;
    for (int y = r.y0 + 2; y < r.y1 - 2; y += step)
        for (int x = r.x0 + 2; x < r.x1 - 2; x += step) n += f(d.At(uint32_t(x), uint32_t(y + kTop)));
    return n;
}

uint32_t Samples(const qeltest::DemoMenu::Rect& r, int step = 2) {
    return uint32_t(((r.x1 - r.x0 - 4 + step - 1) / step) * ((r.y1 - r.y0 - 4 + step - 1) / step));
}

// With QEL_UI_DUMP set, each step's last capture goes to that path plus
// the step's name (binary PPM) for a look.
void Dump(const std::optional<qeltest::ScreenDump>& d, const std::string& step) {
    const char* path = std::getenv("QEL_UI_DUMP");
    if (!path || !d) return;
    std::ofstream out(std::string(path) + "-" + step + ".ppm", std::ios::binary);
    out << "P6\n" << d->width << " " << d->height << "\n255\n";
    for (uint32_t c : d->rgb) out.put(char(c >> 16)).put(char(c >> 8)).put(char(c));
}

// The label's letters, over any of the button's colours.
bool Dark(uint32_t c) { return (c & 0xFF) < 0x60 && (c >> 8 & 0xFF) < 0x60 && (c >> 16 & 0xFF) < 0x60; }
bool White(uint32_t c) { return (c & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c >> 16 & 0xFF) > 0xC0; }

// The panel's movie on its plate in the world (mode 2), drawn by the
// scene's interface pass: where the camera sees the plate's corners, its
// light ground above and below the dark band, the band's word in white,
// and the bar of the movie its script loaded into a clip.
struct PanelRegions {
    qeltest::DemoMenu::Rect above, below, band, mark;
};
PanelRegions PanelOnScreen() {
    const qeltest::DemoPanel p = qeltest::DemoPanelLayout();
    // A stage point on the screen: on the front face, stage x along the
    // plate's x axis, stage y down its z axis from its top edge.
    auto onScreen = [&](float sx, float sy) {
        const float u = (sx / float(p.stage) - 0.5f) * p.side, v = (1.0f - sy / float(p.stage)) * p.side;
        float w[3];
        for (int k = 0; k < 3; ++k) w[k] = p.position[k] + u * p.rotation[0][k] + v * p.rotation[2][k];
        const qeltest::DemoScreenPoint at = qeltest::ProjectOnDemoScreen(w);
        return std::pair<int, int>{int(at.x), int(at.y) - kTop};
    };
    auto box = [&](int x0, int y0, int x1, int y1) {
        const auto a = onScreen(float(x0), float(y0)), b = onScreen(float(x1), float(y1));
        return qeltest::DemoMenu::Rect{std::min(a.first, b.first) + 2, std::min(a.second, b.second) + 2,
                                       std::max(a.first, b.first) - 2, std::max(a.second, b.second) - 2};
    };
    const int side = int(p.stage);
    return {box(8, 8, side - 8, p.band.y0 - 8), box(8, p.band.y1 + 8, side - 8, p.mark.y0 - 8),
            box(p.band.x0 + 4, p.band.y0 + 4, p.band.x1 - 4, p.band.y1 - 4),
            box(p.mark.x0 + 4, p.mark.y0 + 4, p.mark.x1 - 4, p.mark.y1 - 4)};
}

// The panel's regions measured: its ground above and below the band (of
// the samples), the band's dark and white samples, white above the band.
struct PanelCounts {
    uint32_t above, aboveSamples, below, belowSamples, band, bandSamples, word, stray, mark, markSamples;
    bool Shown() const {
        return above > aboveSamples * 9 / 10 && below > belowSamples * 9 / 10 && band > bandSamples / 3 && word > 100 &&
               stray == 0 && mark > markSamples * 9 / 10;
    }
};
PanelCounts MeasurePanel(const qeltest::ScreenDump& s) {
    const qeltest::DemoPanel p = qeltest::DemoPanelLayout();
    const PanelRegions r = PanelOnScreen();
    auto ground = [&](uint32_t c) { return Near(c, p.groundColour); };
    return {Count(s, r.above, ground), Samples(r.above),
            Count(s, r.below, ground), Samples(r.below),
            Count(s, r.band, [&](uint32_t c) { return Near(c, p.bandColour); }), Samples(r.band),
            Count(s, r.band, White, 1), Count(s, r.above, White),
            Count(s, r.mark, [&](uint32_t c) { return Near(c, p.markColour); }), Samples(r.mark)};
}
bool PanelShown(const qeltest::ScreenDump& s) { return MeasurePanel(s).Shown(); }
void ExpectPanel(const qeltest::ScreenDump& s) {
    const PanelCounts c = MeasurePanel(s);
    EXPECT_TRUE(c.Shown()) << "ground above " << c.above << "/" << c.aboveSamples << ", below " << c.below << "/"
                           << c.belowSamples << ", band " << c.band << "/" << c.bandSamples << ", word " << c.word
                           << ", white above the band " << c.stray << ", loaded bar " << c.mark << "/"
                           << c.markSamples;
}

class Screen {
public:
    Screen(qeltest::XServer& x, pid_t pid) : x_(x), pid_(pid) {}
    // Captures until the test holds (bounded); the last capture is kept.
    bool Until(const std::function<bool(const qeltest::ScreenDump&)>& test, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid_, std::chrono::milliseconds(0))) {
            shot = x_.Capture();
            if (shot && test(*shot)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    std::optional<qeltest::ScreenDump> shot;

private:
    qeltest::XServer& x_;
    pid_t pid_;
};

TEST(ProgramUi, TheMenuPlaysOverTheWorldAndAnswersTheMouseKeysAndScript) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is needed";
    qeltest::DemoRun run;
    auto& [dir, x, pid, log] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kStartList)) << run.StartError();
    const qeltest::DemoMenu m = qeltest::DemoMenuLayout();
    Screen screen(x, pid);
    // The panel and the button's up state show, and the script's title has
    // replaced the movie's own (the longer word reaches further right).
    const qeltest::DemoMenu::Rect titleTail{m.title.x0 + 4 * 8 * m.textSize / 8 + 8, m.title.y0, m.title.x1, m.title.y1};
    // Over the lit world: the cube's orange and blue squares (x 560-740, y 175-280 of the stage).
    const qeltest::DemoMenu::Rect cubeTop{560, 175, 740, 280};
    auto lit = [&](const qeltest::ScreenDump& d) {
        auto orange = [](uint32_t c) { return (c >> 16 & 0xFF) > 0x90 && (c >> 16 & 0xFF) > (c & 0xFF) + 0x40; };
        auto blue = [](uint32_t c) { return (c & 0xFF) > 0x90 && (c & 0xFF) > (c >> 16 & 0xFF) + 0x40; };
        return Count(d, cubeTop, orange, 5) > 20 && Count(d, cubeTop, blue, 5) > 20;
    };
    auto menuShown = [&](const qeltest::ScreenDump& d) {
        return Count(d, m.button, [&](uint32_t c) { return Near(c, m.upColour); }) > Samples(m.button) * 3 / 4 &&
               Count(d, titleTail, White) > 20 && lit(d);
    };
    const bool shown = screen.Until(menuShown, std::chrono::seconds(120));
    Dump(screen.shot, "shown");
    ASSERT_TRUE(shown) << ReadAll(log);
    const qeltest::ScreenDump& s = *screen.shot;
    // The title's letters in the text colour, the panel round them, the lit
    // world outside the panel (not the panel's colour, not black).
    EXPECT_GT(Count(s, m.title, White), 40u);
    // The note's text came from a data resource the movie loaded by name.
    EXPECT_GT(Count(s, m.note, White, 1), 15u);
    const qeltest::DemoMenu::Rect belowTitle{m.panel.x0 + 10, m.button.y1 + 8, m.panel.x1 - 10, m.panel.y1 - 4};
    EXPECT_GT(Count(s, belowTitle, [&](uint32_t c) { return Near(c, m.panelColour, 40); }), Samples(belowTitle) / 2);
    const qeltest::DemoMenu::Rect world{40, 100, 400, 300};
    EXPECT_EQ(Count(s, world, [&](uint32_t c) { return Near(c, m.panelColour, 8); }), 0u);
    EXPECT_GT(Count(s, world, [](uint32_t c) { return c != 0; }), Samples(world) / 2);
    // The button's label: dark letters over the up state's grey, and the
    // grey between them.
    EXPECT_GT(Count(s, m.label, Dark, 1), 150u);
    EXPECT_GT(Count(s, m.label, [&](uint32_t c) { return Near(c, m.upColour); }, 1), 150u);
    // The panel's movie on its plate in the world (mode 2).
    ExpectPanel(s);
    // The board's movie, drawn by its screen player into the board's
    // texture: each column and the bar in its hue where the camera sees
    // it, the texture's own grey columns gone. The light dims the colours,
    // so hues are compared, not values.
    {
        const qeltest::DemoScreenTexture t = qeltest::DemoScreenTextureLayout();
        auto box = [&](const qeltest::DemoScreenTexture::Rect& r) {
            auto at = [&](int sx, int sy) {
                const float w[3] = {t.position[0] + t.width * (0.5f - float(sx) / float(t.stageWidth)),
                                    t.position[1] + t.height * (float(sy) / float(t.stageHeight) - 0.5f), t.position[2]};
                const qeltest::DemoScreenPoint p = qeltest::ProjectOnDemoScreen(w);
                return std::pair<int, int>{int(p.x), int(p.y) - kTop};
            };
            const auto a = at(r.x0, r.y0), b = at(r.x1, r.y1);
            return qeltest::DemoMenu::Rect{std::min(a.first, b.first) + 4, std::min(a.second, b.second) + 4,
                                           std::max(a.first, b.first) - 4, std::max(a.second, b.second) - 4};
        };
        auto ch = [](uint32_t c, int shift) { return int(c >> shift & 0xFF); };
        auto cyan = [&](uint32_t c) { return ch(c, 8) > ch(c, 16) + 0x50 && ch(c, 0) > ch(c, 16) + 0x50; };
        auto orange = [&](uint32_t c) { return ch(c, 16) > ch(c, 8) + 0x30 && ch(c, 8) > ch(c, 0) + 0x10; };
        auto purple = [&](uint32_t c) { return ch(c, 0) > ch(c, 8) + 0x30 && ch(c, 16) > ch(c, 8) + 0x10; };
        auto light = [&](uint32_t c) { return White(c) || (ch(c, 16) > 0x98 && std::abs(ch(c, 16) - ch(c, 0)) < 0x20); };
        const qeltest::DemoMenu::Rect left = box(t.left), right = box(t.right), bar = box(t.bar),
                                      ground = box({t.bar.x0, t.bar.y1 + 60, t.bar.x1, int(t.stageHeight)});
        const bool board = screen.Until(
            [&](const qeltest::ScreenDump& d) {
                return Count(d, left, cyan) > Samples(left) * 3 / 4 && Count(d, right, orange) > Samples(right) * 3 / 4 &&
                       Count(d, bar, light) > Samples(bar) * 3 / 4 && Count(d, ground, purple) > Samples(ground) * 3 / 4;
            },
            std::chrono::seconds(30));
        Dump(screen.shot, "board");
        EXPECT_TRUE(board) << "left " << Count(*screen.shot, left, cyan) << "/" << Samples(left) << ", right "
                           << Count(*screen.shot, right, orange) << ", bar " << Count(*screen.shot, bar, light)
                           << ", ground " << Count(*screen.shot, ground, purple) << "\n"
                           << ReadAll(log);
    }
    // The gradient bar, drawn through the gradient texture the engine made
    // for its fill: each end in its stop's colour, its middle on every
    // channel within the middle half of the way between the two.
    {
        // Two columns of samples about x, over the bar's inner rows.
        auto column = [&](int x) { return qeltest::DemoMenu::Rect{x - 3, m.bar.y0, x + 3, m.bar.y1}; };
        const int mid = (m.bar.x0 + m.bar.x1) / 2;
        auto between = [&](uint32_t c) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = int(m.barLeftColour >> shift & 0xFF), b = int(m.barRightColour >> shift & 0xFF);
                const int v = int(c >> shift & 0xFF), quarter = std::abs(a - b) / 4;
                if (v < std::min(a, b) + quarter || v > std::max(a, b) - quarter) return false;
            }
            return true;
        };
        const qeltest::DemoMenu::Rect left = column(m.bar.x0 + 3), right = column(m.bar.x1 - 3), middle = column(mid);
        auto barShown = [&](const qeltest::ScreenDump& d) {
            return Count(d, left, [&](uint32_t c) { return Near(c, m.barLeftColour); }, 1) == Samples(left, 1) &&
                   Count(d, right, [&](uint32_t c) { return Near(c, m.barRightColour); }, 1) == Samples(right, 1) &&
                   Count(d, middle, between, 1) == Samples(middle, 1);
        };
        const bool bar = screen.Until(barShown, std::chrono::seconds(30));
        Dump(screen.shot, "gradient");
        ASSERT_TRUE(screen.shot);
        const qeltest::ScreenDump& g = *screen.shot;
        const uint32_t y = uint32_t((m.bar.y0 + m.bar.y1) / 2 + kTop);
        EXPECT_TRUE(bar) << std::hex << "left " << g.At(uint32_t(m.bar.x0 + 3), y) << ", middle "
                         << g.At(uint32_t(mid), y) << ", right " << g.At(uint32_t(m.bar.x1 - 3), y) << "\n"
                         << ReadAll(log);
    }
    // Nothing typed yet, not pressed yet.
    EXPECT_EQ(Count(s, m.field, White), 0u);
    EXPECT_EQ(Count(s, m.pressed, [&](uint32_t c) { return Near(c, m.pressedColour); }), 0u);

    // Hover: the button's over state.
    const int bx = (m.button.x0 + m.button.x1) / 2, by = (m.button.y0 + m.button.y1) / 2 + kTop;
    ASSERT_TRUE(run.Xdotool({"mousemove", std::to_string(bx - 20), std::to_string(by)})) << ReadAll(dir / "xdotool.txt");
    ASSERT_TRUE(run.Xdotool({"mousemove", std::to_string(bx), std::to_string(by)}));
    EXPECT_TRUE(screen.Until(
        [&](const qeltest::ScreenDump& d) {
            return Count(d, m.button, [&](uint32_t c) { return Near(c, m.overColour); }) > Samples(m.button) * 3 / 4 &&
                   Count(d, m.label, Dark, 1) > 150;
        },
        std::chrono::seconds(30)))
        << ReadAll(log);
    Dump(screen.shot, "over");
    // Press: the down state; release over the button: the movie's "pressed"
    // frame shows its mark, slid down into its place by a tween. (A press
    // and release within one frame reads as a press alone: the input layer
    // gives each edge once.)
    ASSERT_TRUE(run.Xdotool({"mousedown", "1"}));
    EXPECT_TRUE(screen.Until(
        [&](const qeltest::ScreenDump& d) {
            return Count(d, m.button, [&](uint32_t c) { return Near(c, m.downColour); }) > Samples(m.button) * 3 / 4 &&
                   Count(d, m.label, Dark, 1) > 150;
        },
        std::chrono::seconds(30)))
        << ReadAll(log);
    Dump(screen.shot, "down");
    ASSERT_TRUE(run.Xdotool({"mouseup", "1"}));
    const bool pressed = screen.Until(
        [&](const qeltest::ScreenDump& d) {
            return Count(d, m.pressed, [&](uint32_t c) { return Near(c, m.pressedColour); }) > Samples(m.pressed) * 3 / 4;
        },
        std::chrono::seconds(30));
    // What the last capture showed: the mark on its way, or the button
    // still down (the release not seen).
    auto seen = [&](const qeltest::DemoMenu::Rect& r, uint32_t colour) {
        return screen.shot ? Count(*screen.shot, r, [&](uint32_t c) { return Near(c, colour); }) : 0u;
    };
    EXPECT_TRUE(pressed) << "mark " << seen(m.pressed, m.pressedColour) << " of " << Samples(m.pressed)
                         << ", button up " << seen(m.button, m.upColour) << ", over " << seen(m.button, m.overColour)
                         << ", down " << seen(m.button, m.downColour) << " of " << Samples(m.button) << "\n"
                         << ReadAll(log);
    Dump(screen.shot, "pressed");
    // The mark got there by its tween from above: nothing of it is left where it started.
    {
        const qeltest::DemoMenu::Rect start{m.pressed.x0, m.pressed.y0 - m.markDrop, m.pressed.x1, m.pressed.y1 - m.markDrop};
        EXPECT_EQ(Count(*screen.shot, start, [&](uint32_t c) { return Near(c, m.pressedColour); }), 0u);
    }
    // Type a letter: it appears in the text field. A letter sent before the
    // window had the focus is lost: it is typed again while none shows.
    bool typed = false;
    for (int attempt = 0; attempt < 8 && !typed; ++attempt) {
        run.Xdotool({"search", "--name", "^Tolm$", "windowfocus", "--sync"});
        ASSERT_TRUE(run.Xdotool({"type", "a"}));
        typed = screen.Until([&](const qeltest::ScreenDump& d) { return Count(d, m.field, White, 1) > 10; },
                             std::chrono::seconds(15));
    }
    EXPECT_TRUE(typed) << ReadAll(log);
    Dump(screen.shot, "typed");

    EXPECT_EQ(run.Stop(), std::optional<int>(0)) << ReadAll(log);
    // The menu's shapes and texts drew from device vertex buffers, frame
    // after frame, and each went back to the renderer by the end.
    const std::string text = ReadAll(log);
    const size_t at = text.find("[VESK] device vertex buffers: ");
    ASSERT_NE(at, std::string::npos) << text;
    unsigned made = 0, draws = 0, released = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "[VESK] device vertex buffers: %u made, %u draws, %u released", &made,
                          &draws, &released),
              3)
        << text.substr(at, 120);
    EXPECT_GT(made, 0u);
    EXPECT_GT(draws, made);
    EXPECT_EQ(released, made);
}

// The plate is a visual of the scene, drawn by its interface pass in each
// lighting mode: deferred (the lit stage's targets) and forward
// multisampled (the multisampled targets, resolved after it) as well as the
// plain forward mode above.
TEST(ProgramUi, TheWorldMoviesPlateShowsInTheOtherLightingModes) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    struct Mode {
        const char* name;
        std::vector<std::string> options;
    } modes[] = {{"deferred", {"-projectid", "5"}}, {"forward multisampled", {"-msaa", "2"}}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        qeltest::DemoRun run;
        auto& [dir, x, pid, log] = run;
        ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kStartList, mode.options)) << run.StartError();
        Screen screen(x, pid);
        const bool shown = screen.Until(PanelShown, std::chrono::seconds(120));
        Dump(screen.shot, std::string("plate-") + (mode.options[0] == "-msaa" ? "msaa" : "deferred"));
        EXPECT_TRUE(shown) << ReadAll(log);
        if (screen.shot) ExpectPanel(*screen.shot);
        EXPECT_EQ(run.Stop(), std::optional<int>(0)) << ReadAll(log);
    }
}

}  // namespace
