// The demo world's effects in the game's window: the particle fountain's
// sprites (drawn aside by a global zone), the lightning arc between two
// posts, the trail going round its circle, the bone trail's ribbon above
// it, the sparks' particle trails, the mesh particles' boxes and the
// sprites drawn with their stage's material, the cell-blended sprites
// mixing the two cells of their atlas, the sheet sprites stepping through
// the cells of their sheet as they age along their curved path, and the
// burst with the particles a second sub-system takes over from it as they
// die, are there in two captures a second apart, and have moved; the
// line, the glow and the lasso stand where they were placed. The trail,
// the line and the sheet sprites draw with their material lists (lit,
// opaque), the others with the effects' own techniques.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/TempDir.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

constexpr uint32_t kScreenW = 1280, kScreenH = 800;

using ScreenPoint = qeltest::DemoScreenPoint;
ScreenPoint Project(const float p[3]) { return qeltest::ProjectOnDemoScreen(p); }

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// The fountain's cyan, which nothing else of the scene shows (the sky's
// and the cube's blues have far less green, the greens far less blue).
bool FountainColour(uint32_t c) {
    const int r = int(Channel(c, 16)), g = int(Channel(c, 8)), b = int(Channel(c, 0));
    return r < 130 && g > 160 && b > 170;
}

// The pixels of a colour within the radius around where a world point
// stands on the screen, as their indices.
template <typename Shows>
std::set<uint32_t> PixelsAround(const qeltest::ScreenDump& s, const float (&at)[3], int radius, Shows shows) {
    const ScreenPoint c = Project(at);
    std::set<uint32_t> found;
    for (int y = std::max(0, int(c.y) - radius); y < std::min(int(kScreenH), int(c.y) + radius); ++y)
        for (int x = std::max(0, int(c.x) - radius); x < std::min(int(kScreenW), int(c.x) + radius); ++x)
            if (shows(s.At(uint32_t(x), uint32_t(y)))) found.insert(uint32_t(y) * kScreenW + uint32_t(x));
    return found;
}

// The fountain's sprites.
std::set<uint32_t> FountainPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoFountainSetup().position, 260, FountainColour);
}

// How many of the fountain's pixels lie on the side of its foot toward the
// global zone pulling at it on the screen, and how many on the other side.
struct Lean {
    size_t toward = 0, away = 0;
};
Lean FountainLean(const std::set<uint32_t>& pixels) {
    const ScreenPoint foot = Project(qeltest::DemoFountainSetup().position);
    const ScreenPoint zone = Project(qeltest::DemoFountainZoneSetup().centre);
    const float ux = zone.x - foot.x, uy = zone.y - foot.y;
    Lean lean;
    for (uint32_t i : pixels) {
        const float s = (float(i % kScreenW) - foot.x) * ux + (float(i / kScreenW) - foot.y) * uy;
        if (s > 0.0f) ++lean.toward;
        else ++lean.away;
    }
    return lean;
}

// Near-white pixels (the lightning's colour added over the sky) in the
// box around the arc's chord on the screen.
std::set<uint32_t> LightningPixels(const qeltest::ScreenDump& s) {
    const qeltest::DemoLightning l = qeltest::DemoLightningSetup();
    const ScreenPoint a = Project(l.from), b = Project(l.to);
    const int x0 = int(std::min(a.x, b.x)) - 20, x1 = int(std::max(a.x, b.x)) + 20;
    const int y0 = int(std::min(a.y, b.y)) - 60, y1 = int(std::max(a.y, b.y)) + 60;
    std::set<uint32_t> found;
    for (int y = std::max(0, y0); y < std::min(int(kScreenH), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(int(kScreenW), x1); ++x) {
            const uint32_t c = s.At(uint32_t(x), uint32_t(y));
            if (Channel(c, 16) > 225 && Channel(c, 8) > 215 && Channel(c, 0) > 215)
                found.insert(uint32_t(y) * kScreenW + uint32_t(x));
        }
    return found;
}

// The trail's lime as its lit material draws it, no blue at all (nothing
// else of the scene has green this far above red with so little blue; the
// technique would draw a brighter green blended with what lies behind) in
// the ring its circle makes on the screen, and how many of those pixels
// lie off the ring.
struct TrailSeen {
    std::set<uint32_t> on;
    size_t off = 0;
};
TrailSeen TrailPixels(const qeltest::ScreenDump& s) {
    const qeltest::DemoTrail t = qeltest::DemoTrailSetup();
    const ScreenPoint c = Project(t.centre);
    float edge[3] = {t.centre[0] + t.radius, t.centre[1], t.centre[2]};
    const float radius = std::fabs(Project(edge).x - c.x);
    edge[0] = t.centre[0] + t.halfWidth;
    const float band = std::fabs(Project(edge).x - c.x) + 4.0f;
    TrailSeen seen;
    const int reach = int(radius + band) + 20;
    for (int y = std::max(0, int(c.y) - reach); y < std::min(int(kScreenH), int(c.y) + reach); ++y)
        for (int x = std::max(0, int(c.x) - reach); x < std::min(int(kScreenW), int(c.x) + reach); ++x) {
            const uint32_t p = s.At(uint32_t(x), uint32_t(y));
            const int r = int(Channel(p, 16)), g = int(Channel(p, 8)), b = int(Channel(p, 0));
            if (!(g > 150 && g < 215 && b < 20 && g > r + 10 && r > 100)) continue;
            const float d = std::hypot(float(x) - c.x, float(y) - c.y);
            if (std::fabs(d - radius) <= band) seen.on.insert(uint32_t(y) * kScreenW + uint32_t(x));
            else ++seen.off;
        }
    return seen;
}

// The bone trail's yellow in the box about the trail's circle, reaching
// up to its ribbon above the path.
std::set<uint32_t> BoneTrailPixels(const qeltest::ScreenDump& s) {
    const qeltest::DemoTrail t = qeltest::DemoTrailSetup();
    const qeltest::DemoBoneTrail bone = qeltest::DemoBoneTrailSetup();
    const float lo[3] = {t.centre[0] - t.radius - 0.2f, t.centre[1], t.centre[2]};
    const float hi[3] = {t.centre[0] + t.radius + 0.2f, t.centre[1], t.centre[2] + bone.offsetZ + bone.width};
    const ScreenPoint a = Project(lo), b = Project(hi);
    const int reach = int(std::fabs(a.x - b.x)) + 20;
    const ScreenPoint c = Project(t.centre);
    std::set<uint32_t> found;
    for (int y = std::max(0, int(c.y) - reach); y < std::min(int(kScreenH), int(c.y) + reach); ++y)
        for (int x = std::max(0, int(c.x) - reach); x < std::min(int(kScreenW), int(c.x) + reach); ++x) {
            const uint32_t p = s.At(uint32_t(x), uint32_t(y));
            if (Channel(p, 16) > 235 && Channel(p, 8) > 200 && Channel(p, 0) < 80 && Channel(p, 16) >= Channel(p, 8))
                found.insert(uint32_t(y) * kScreenW + uint32_t(x));
        }
    return found;
}

// The cyan sprites riding with the trail's object, about its circle (the
// sea there is darker, both trails have almost no blue).
std::set<uint32_t> RiderPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoTrailSetup().centre, 120, [](uint32_t p) {
        return Channel(p, 0) > 200 && Channel(p, 8) > 170 && Channel(p, 16) < 120;
    });
}
// The farthest of the pixels from their mean over the radius of the
// trail's circle on the screen: the riders follow their object, so they
// stay a small cluster about it instead of smearing along the circle.
float RiderSpread(const std::set<uint32_t>& pixels) {
    const qeltest::DemoTrail t = qeltest::DemoTrailSetup();
    const float edge[3] = {t.centre[0] + t.radius, t.centre[1], t.centre[2]};
    const float radius = std::fabs(Project(edge).x - Project(t.centre).x);
    float cx = 0, cy = 0;
    for (uint32_t i : pixels) cx += float(i % kScreenW), cy += float(i / kScreenW);
    cx /= float(std::max<size_t>(pixels.size(), 1)), cy /= float(std::max<size_t>(pixels.size(), 1));
    float far = 0;
    for (uint32_t i : pixels) far = std::max(far, std::hypot(float(i % kScreenW) - cx, float(i / kScreenW) - cy));
    return far / radius;
}

// The line, the glow and the lasso where they stand: each one's colour at
// its middle on the screen (the line's opaque blue, its material's, where
// the technique would add it over what lies behind; the glow white at its
// centre, the lasso's magenta over it), the sky's own colour a little off
// them.
struct ShapeCheck {
    const char* what;
    ScreenPoint at;
    bool (*shows)(uint32_t);
};
std::vector<ShapeCheck> ShapeChecks() {
    const qeltest::DemoShapes s = qeltest::DemoShapesSetup();
    auto middle = [](const float* a, const float* b) {
        const float m[3] = {0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]), 0.5f * (a[2] + b[2])};
        return Project(m);
    };
    return {
        {"line", middle(s.lineFrom, s.lineTo),
         [](uint32_t c) { return Channel(c, 0) > 240 && Channel(c, 16) < 90 && Channel(c, 8) < 130; }},
        {"flare", Project(s.flare), [](uint32_t c) { return Channel(c, 16) > 240 && Channel(c, 8) > 240 && Channel(c, 0) > 240; }},
        {"lasso", middle(s.lassoFrom, s.lassoTo),
         [](uint32_t c) { return Channel(c, 16) > 200 && Channel(c, 8) < 90 && Channel(c, 0) > 200; }},
    };
}

// The mesh particles' boxes about where they rise: the flat yellow of
// their texture, which the sky, the grass, the caption and the fountain
// there do not show.
std::set<uint32_t> MeshBitPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoMeshBitsSetup().position, 130, [](uint32_t p) {
        const int r = int(Channel(p, 16)), g = int(Channel(p, 8)), b = int(Channel(p, 0));
        return r > 150 && r < 230 && std::abs(r - g) <= 8 && b < 50;
    });
}

// The sparks' pink trail ribbons within reach of where they are born.
std::set<uint32_t> SparkPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoSparksSetup().position, 160, [](uint32_t p) {
        return Channel(p, 16) > 220 && Channel(p, 8) > 40 && Channel(p, 8) < 120 && Channel(p, 0) > 130 &&
               Channel(p, 0) < 210;
    });
}

// The stage sprites' orange, drawn with their stage's lit material:
// no blue at all, green between two fifths and most of the red (the
// cube's squares have blue or far less green, the boxes' yellow more).
std::set<uint32_t> StageSpritePixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoStageSpritesSetup().position, 80, [](uint32_t p) {
        const int r = int(Channel(p, 16)), g = int(Channel(p, 8)), b = int(Channel(p, 0));
        return r > 150 && b < 24 && 5 * g > 2 * r && 20 * g < 17 * r;
    });
}

// The cell-blended sprites where they rise: each a mix of its atlas'
// orange and green cells, little blue in either (the sky there is blue,
// the floor's green brighter). Those showing mostly the first cell and
// those mostly the second: the blend moves each one from the first to the
// next as it ages, so both show at once.
std::set<uint32_t> CellBlendPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoCellBlendSetup().position, 80, [](uint32_t p) {
        const int r = int(Channel(p, 16)), g = int(Channel(p, 8)), b = int(Channel(p, 0));
        return b < 90 && g < 215 && r + g > 180;
    });
}
size_t FirstCellPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoCellBlendSetup().position, 80, [](uint32_t p) {
        return Channel(p, 16) > 200 && Channel(p, 8) < 140 && Channel(p, 0) < 90;
    }).size();
}
size_t SecondCellPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoCellBlendSetup().position, 80, [](uint32_t p) {
        return Channel(p, 8) > 150 && Channel(p, 8) < 215 && Channel(p, 16) < 90 && Channel(p, 0) < 90;
    }).size();
}

// The sheet sprites' four strongest cells as their lit material draws
// them: red, yellow, green and cyan, which the sky there (a dull mauve),
// the cloud's violet, the soft puff's grey and the stage sprites' orange
// do not show; -1 for anything else. Looked for above where they are
// born, where they rise.
int SheetCellOf(uint32_t p) {
    const int r = int(Channel(p, 16)), g = int(Channel(p, 8)), b = int(Channel(p, 0));
    if (b < 60 && r > 150 && g < 60) return 0;
    if (b < 60 && r > 150 && g > 150) return 1;
    if (b < 60 && r < 60 && g > 150) return 2;
    if (r < 60 && g > 150 && b > 150) return 3;
    return -1;
}
template <typename Shows>
std::set<uint32_t> SheetPixels(const qeltest::ScreenDump& s, Shows shows) {
    const qeltest::DemoSheetSprites k = qeltest::DemoSheetSpritesSetup();
    const float above[3] = {k.position[0], k.position[1] - 0.45f, k.position[2]};
    return PixelsAround(s, above, 70, shows);
}
std::set<uint32_t> SheetSpritePixels(const qeltest::ScreenDump& s) {
    return SheetPixels(s, [](uint32_t p) { return SheetCellOf(p) >= 0; });
}
// How many of the four show at once: particles of different ages draw
// different cells.
size_t SheetCellsShown(const qeltest::ScreenDump& s) {
    size_t shown = 0;
    for (int cell = 0; cell < 4; ++cell)
        shown += SheetPixels(s, [cell](uint32_t p) { return SheetCellOf(p) == cell; }).size() >= 10;
    return shown;
}

// The transfer's red burst, and the blue of its particles taken over by
// the second sub-system as they die, within reach of where they are born.
std::set<uint32_t> BurstPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoTransferSetup().position, 90, [](uint32_t p) {
        return Channel(p, 16) > 200 && Channel(p, 8) < 90 && Channel(p, 0) < 90;
    });
}
std::set<uint32_t> TakenOverPixels(const qeltest::ScreenDump& s) {
    return PixelsAround(s, qeltest::DemoTransferSetup().position, 90, [](uint32_t p) {
        return Channel(p, 0) > 200 && Channel(p, 16) < 110 && Channel(p, 8) < 150;
    });
}
// The mean distance of the pixels from where the transfer's burst is born.
float MeanReach(const std::set<uint32_t>& pixels) {
    const ScreenPoint c = Project(qeltest::DemoTransferSetup().position);
    double sum = 0;
    for (uint32_t i : pixels) sum += std::hypot(float(i % kScreenW) - c.x, float(i / kScreenW) - c.y);
    return pixels.empty() ? 0.0f : float(sum / double(pixels.size()));
}

size_t Changed(const std::set<uint32_t>& a, const std::set<uint32_t>& b) {
    std::vector<uint32_t> changed;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(changed));
    return changed.size();
}

// Each effect the test finds: its pixels in a capture, how many show it
// at the least, and the share of them (one in moved) that must change
// between the captures.
struct Effect {
    const char* what;
    std::set<uint32_t> (*find)(const qeltest::ScreenDump&);
    size_t least, moved;
};
const std::vector<Effect>& Effects() {
    static const std::vector<Effect> effects = {
        // The zone's pull gathers the spray into a column both captures
        // share, so an eighth of it, not a quarter.
        {"fountain", FountainPixels, 40, 8},
        {"trail", [](const qeltest::ScreenDump& s) { return TrailPixels(s).on; }, 400, 10},
        {"lightning", LightningPixels, 60, 4},
        {"bone trail", BoneTrailPixels, 40, 10},
        {"trail riders", RiderPixels, 30, 4},
        {"sparks", SparkPixels, 30, 4},
        {"mesh particles", MeshBitPixels, 150, 4},
        {"stage sprites", StageSpritePixels, 60, 4},
        {"cell blend", CellBlendPixels, 150, 4},
        {"sheet sprites", SheetSpritePixels, 60, 4},
        {"burst", BurstPixels, 30, 4},
        {"taken over", TakenOverPixels, 30, 4},
    };
    return effects;
}

struct Counts {
    std::vector<size_t> of;
    bool all = false;
    std::string text;
};
Counts Count(const qeltest::ScreenDump& s) {
    Counts c;
    c.all = true;
    for (const Effect& e : Effects()) {
        c.of.push_back(e.find(s).size());
        c.all = c.all && c.of.back() >= e.least;
        c.text += std::string(c.text.empty() ? "" : ", ") + e.what + " " + std::to_string(c.of.back());
    }
    return c;
}

// Whether every effect shows in the later capture and has moved since the
// first: many of its pixels of one capture are not in the other.
bool AllMoved(const qeltest::ScreenDump& first, const qeltest::ScreenDump& later) {
    for (const Effect& e : Effects()) {
        const std::set<uint32_t> a = e.find(first), b = e.find(later);
        if (b.size() < e.least || Changed(a, b) * e.moved <= std::min(a.size(), b.size())) return false;
    }
    return true;
}

TEST(EffectsWindow, TheFountainTheLightningTheTrailsAndTheSparksShowAndMoveBetweenTwoCaptures) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::DemoRun run;
    auto& [dir, x, pid, logPath] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kStartList)) << run.StartError();
    // The first capture once every effect shows (the emitters are born at
    // different times, some only after a first sub-system's life); the
    // second a second or more after it, once every effect has moved: a
    // loaded machine can take seconds a frame in this build, and a long
    // frame steps the effects by no more than a short one does.
    std::optional<qeltest::ScreenDump> firstShot, secondShot;
    std::string lastCounts = "no capture";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::chrono::steady_clock::time_point firstAt;
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        std::optional<qeltest::ScreenDump> shot = x.Capture();
        if (shot && shot->width == kScreenW) {
            if (!firstShot) {
                const Counts counts = Count(*shot);
                lastCounts = counts.text;
                if (counts.all) {
                    firstShot = std::move(shot);
                    qeltest::KeepCapture(dir / "screen.xwd", "effects_first.xwd");
                    firstAt = std::chrono::steady_clock::now();
                }
            } else if (std::chrono::steady_clock::now() - firstAt >= std::chrono::seconds(1) &&
                       shot->rgb != firstShot->rgb) {
                const bool moved = AllMoved(*firstShot, *shot);
                secondShot = std::move(shot);
                qeltest::KeepCapture(dir / "screen.xwd", "effects_second.xwd");
                if (moved) break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    qeltest::StopProcess(pid);
    const std::string log = qeltest::ReadText(logPath);
    ASSERT_TRUE(firstShot) << "not every effect showed; the last capture: " << lastCounts << "\n" << log;
    ASSERT_TRUE(secondShot) << log;
    // Every effect shows in the second capture too and has moved.
    for (const Effect& e : Effects()) {
        const std::set<uint32_t> first = e.find(*firstShot), second = e.find(*secondShot);
        EXPECT_GE(second.size(), e.least) << e.what;
        const size_t changed = Changed(first, second);
        EXPECT_GT(changed * e.moved, std::min(first.size(), second.size()))
            << e.what << ": " << changed << " changed of " << first.size() << ", " << second.size();
    }
    // The global zone beside the fountain pulls its drops its way.
    for (const qeltest::ScreenDump* shot : {&*firstShot, &*secondShot}) {
        const Lean lean = FountainLean(FountainPixels(*shot));
        EXPECT_GT(lean.toward, 2 * lean.away) << lean.toward << " toward the zone, " << lean.away << " away";
    }
    // The trail's riders keep together about their object as it goes round.
    for (const qeltest::ScreenDump* shot : {&*firstShot, &*secondShot})
        EXPECT_LT(RiderSpread(RiderPixels(*shot)), 0.5f);
    // The line, the glow and the lasso stand where they were placed.
    for (const ShapeCheck& c : ShapeChecks()) {
        const uint32_t at = firstShot->At(uint32_t(c.at.x), uint32_t(c.at.y));
        EXPECT_TRUE(c.shows(at)) << c.what << " " << std::hex << at;
        const uint32_t off = firstShot->At(uint32_t(c.at.x), uint32_t(c.at.y) + 30);
        EXPECT_FALSE(c.shows(off)) << c.what << " off it " << std::hex << off;
    }
    // What the burst hands on is taken over where it died, at the burst's
    // edge, and moves on outward.
    for (const qeltest::ScreenDump* shot : {&*firstShot, &*secondShot}) {
        const float burst = MeanReach(BurstPixels(*shot)), takenOver = MeanReach(TakenOverPixels(*shot));
        EXPECT_GT(takenOver, burst + 5.0f) << "taken over at " << takenOver << " px, the burst at " << burst;
    }
    // The cell-blended sprites show both cells of their atlas: the
    // technique mixes them, where the plain sprite would show neither and
    // the first cell alone never the second.
    for (const qeltest::ScreenDump* shot : {&*firstShot, &*secondShot}) {
        EXPECT_GE(FirstCellPixels(*shot), 30u);
        EXPECT_GE(SecondCellPixels(*shot), 30u);
    }
    // The sheet sprites show three of those cells at once in both.
    for (const qeltest::ScreenDump* shot : {&*firstShot, &*secondShot}) EXPECT_GE(SheetCellsShown(*shot), 3u);
    // The trail lies on its circle in both.
    for (const qeltest::ScreenDump* shot : {&*firstShot, &*secondShot}) {
        const TrailSeen trail = TrailPixels(*shot);
        EXPECT_LT(trail.off * 20, trail.on.size()) << trail.off << " off the ring, " << trail.on.size() << " on it";
    }
}

}  // namespace
