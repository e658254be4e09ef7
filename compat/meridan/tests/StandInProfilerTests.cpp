#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StandInProfiler.h"
#include "meridan/MeridanInterface.h"

namespace {

using meridan::StandInProfiler;

// A lent texture of 1024 x 512 A4R4G4B4 texels with a row pitch wider than
// its rows (the padding must stay untouched).
struct Lent {
    static constexpr uint32_t Pitch = StandInProfiler::Width * 2 + 64;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(Pitch) * StandInProfiler::Height, 0xAB);
    uint16_t At(uint32_t x, uint32_t y) const {
        uint16_t v;
        std::memcpy(&v, bytes.data() + size_t(y) * Pitch + x * 2, 2);
        return v;
    }
    uint32_t BarLength(uint32_t marker) const {
        const uint32_t y = StandInProfiler::BarTop + marker * StandInProfiler::BarStep;
        uint32_t n = 0;
        while (At(StandInProfiler::BarTop + n, y) != 0) ++n;
        return n;
    }
};

// The picture of a frame: an opaque white frame, and each marker's bar as
// long as it was begun (four texels a bracket), the counts starting again
// after each picture; nothing is drawn while no texture is lent.
TEST(StandInProfiler, EachFrameEndsWithAFrameAndABarPerMarkerAsLongAsItWasBegun) {
    StandInProfiler p;
    const uint32_t a = p.RegisterMarker("A", 3, 0), b = p.RegisterMarker("B", 9, 0), c = p.RegisterMarker("C", 1, 0);
    ASSERT_EQ(b, a + 1);
    const auto begin = [&](uint32_t number, int times) {
        for (int i = 0; i < times; ++i) p.BeginMarker(uint64_t(number) << 32 | 0x77u);
    };
    begin(b, 5);
    begin(c, 1000);  // longer than the picture is wide
    p.SetOutputTexture(nullptr, 0);
    EXPECT_EQ(p.Pictures(), 0u) << "nothing lent";
    Lent first;
    p.SetOutputTexture(first.bytes.data(), Lent::Pitch);
    begin(a, 2);
    p.SetOutputTexture(nullptr, 0);
    EXPECT_EQ(p.Pictures(), 1u);
    for (uint32_t i = 0; i < StandInProfiler::Frame; ++i) {
        EXPECT_EQ(first.At(i, 256), StandInProfiler::White);
        EXPECT_EQ(first.At(1023 - i, 256), StandInProfiler::White);
        EXPECT_EQ(first.At(512, i), StandInProfiler::White);
        EXPECT_EQ(first.At(512, 511 - i), StandInProfiler::White);
    }
    EXPECT_EQ(first.At(StandInProfiler::Frame, 300), 0u) << "transparent inside";
    EXPECT_EQ(first.bytes[2048], 0xAB) << "the padding past a row";
    EXPECT_EQ(first.BarLength(a - 1), 8u);
    EXPECT_EQ(first.BarLength(b - 1), 20u);
    EXPECT_EQ(first.BarLength(c - 1), 1024u - 2 * StandInProfiler::BarTop);
    EXPECT_EQ(first.At(StandInProfiler::BarTop, StandInProfiler::BarTop + StandInProfiler::BarStep),
              StandInProfiler::BarColour(9));
    // The next frame counts afresh.
    Lent second;
    p.SetOutputTexture(second.bytes.data(), Lent::Pitch);
    begin(c, 3);
    p.SetOutputTexture(nullptr, 0);
    EXPECT_EQ(second.BarLength(a - 1), 0u);
    EXPECT_EQ(second.BarLength(b - 1), 0u);
    EXPECT_EQ(second.BarLength(c - 1), 12u);
}

// While the profiler is shown, each step ends the lent frame (the profiler
// draws, the viewer takes the texture back) and lends the next, before the
// step's hand-over. Hidden, a step lends nothing.
TEST(StandInProfiler, AShownProfilerFinishesItsFrameAndGetsTheNextAtEachStep) {
    struct Viewer final : MeridanViewerLink {
        std::vector<std::string> calls;
        std::vector<uint8_t> texture = std::vector<uint8_t>(size_t(StandInProfiler::Width) * 2 * StandInProfiler::Height);
        void SimulationSync() override { calls.push_back("sync"); }
        void RequestSwap() override {}
        bool LockProfilerTexture(void** pixels, uint32_t* pitch) override {
            calls.push_back("lock");
            *pixels = texture.data();
            *pitch = StandInProfiler::Width * 2;
            return true;
        }
        void UnlockProfilerTexture() override { calls.push_back("unlock"); }
        void ClearWaterBlobState() override {}
    } viewer;
    StandInProfiler profiler;
    MeridanInterface face;
    face.profiler = &profiler;
    face.AttachViewer(&viewer);
    face.ReportStep();
    EXPECT_EQ(viewer.calls, std::vector<std::string>{"sync"});
    face.ShowProfiler(true);
    face.ReportStep();
    face.ReportStep();
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"sync", "unlock", "lock", "sync", "unlock", "lock", "sync"}));
    EXPECT_EQ(profiler.Pictures(), 1u);
    face.DetachViewer(&viewer);
}

}  // namespace
