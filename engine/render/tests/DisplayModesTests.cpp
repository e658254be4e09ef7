/*
 * Drives the display mode list from a fake probe that answers out of plain tables, with the
 * settings store moved to a temporary directory for each test. Building the list sorts the probe's
 * modes and reads the stored choice; a choice that no longer fits gives way to the desktop mode,
 * which is written back. A choice is a set of indices, so it means something only after Build:
 * resolving turns it into sizes and rates, and applying copies these into the display record. The
 * last test builds the list from a real Direct3D object.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceKit.h"
#include "core/Registry.h"
#include "render/device/Device.h"
#include "render/device/DisplayModes.h"
#include "render/device/RenderLog.h"
#include "testing/TempDir.h"

namespace {

constexpr uint32_t kFormat = 22;  // the back-buffer format the list is built in

// Adapters as a table: identifier, desktop, work area, modes, sample counts.
struct FakeAdapter {
    std::string description = "Test GPU";
    // DesktopSettings finds an adapter by this name and not by its index, so of two with the same
    // name the first one answers.
    std::string deviceName = "DISPLAY1";
    bool readable = true;
    Z3D_AdapterProbe::Rect desktop{0, 0, 1920, 1080};
    uint32_t frequency = 60;
    // Forty rows shorter than the desktop, so a test can tell the work height from the desktop
    // height.
    Z3D_AdapterProbe::Rect work{0, 0, 1920, 1040};
    std::vector<Z3D_AdapterProbe::Mode> modes;
    std::vector<uint32_t> fullScreenSamples{0, 2, 4};
    std::vector<uint32_t> windowedSamples{0, 4};
};

// Answers the builder's questions from the adapters table. Adapter and mode indices are not
// checked, so a caller has to stay below AdapterCount and ModeCount; DesktopMode signals its end
// by returning false.
class FakeProbe : public Z3D_AdapterProbe {
public:
    std::vector<FakeAdapter> adapters;
    std::vector<Mode> desktopModes;

    uint32_t AdapterCount() override { return uint32_t(adapters.size()); }
    bool Identifier(uint32_t a, char* d, uint32_t ds, char* n, uint32_t ns) override {
        if (!adapters[a].readable) return false;
        std::snprintf(d, ds, "%s", adapters[a].description.c_str());
        std::snprintf(n, ns, "%s", adapters[a].deviceName.c_str());
        return true;
    }
    bool DesktopSettings(const char* name, Rect* rect, uint32_t* frequency) override {
        for (auto& a : adapters)
            if (a.deviceName == name) {
                *rect = a.desktop;
                *frequency = a.frequency;
                return true;
            }
        return false;
    }
    // Left and top edges belong to a display, right and bottom do not. A point outside all of them
    // gets the first adapter's work area, so the table must not be empty.
    Rect WorkAreaNear(int32_t x, int32_t y) override {
        for (auto& a : adapters)
            if (x >= a.desktop.x && x < a.desktop.x + int32_t(a.desktop.width) && y >= a.desktop.y &&
                y < a.desktop.y + int32_t(a.desktop.height))
                return a.work;
        return adapters[0].work;
    }
    uint32_t ModeCount(uint32_t a, uint32_t format) override {
        return format == kFormat ? uint32_t(adapters[a].modes.size()) : 0;
    }
    bool GetMode(uint32_t a, uint32_t, uint32_t i, Mode* m) override {
        *m = adapters[a].modes[i];
        return true;
    }
    bool MultiSampleSupported(uint32_t a, uint32_t, bool windowed, uint32_t samples) override {
        auto& list = windowed ? adapters[a].windowedSamples : adapters[a].fullScreenSamples;
        for (uint32_t s : list)
            if (s == samples) return true;
        return false;
    }
    bool DesktopMode(uint32_t n, Mode* m, uint32_t* bits) override {
        if (n >= desktopModes.size()) return false;
        *m = desktopModes[n];
        *bits = 32;
        return true;
    }
};

// Sorted and stripped of the sizes the list skips, these entries give the indices used throughout:
// 0 is 800 x 600, 1 is 1024 x 768, 2 is 1280 x 720 and 3 is 1920 x 1080.
FakeAdapter TypicalAdapter() {
    FakeAdapter a;
    // Unsorted on purpose, with a repeated rate.
    a.modes = {{1920, 1080, 60}, {800, 600, 75}, {1400, 1050, 60}, {800, 480, 60}, {1280, 720, 60},
               {800, 600, 60},   {1920, 1080, 50}, {1280, 720, 60}, {640, 480, 60}, {1024, 768, 60}};
    return a;
}

class DisplayModes : public ::testing::Test {
protected:
    // The old value is copied, since the pointer from getenv may not survive the setenv. The flag
    // lets TearDown tell a variable that was unset from one that was empty.
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld_ = old != nullptr;
        if (old) saved_ = old;
        ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
        probe_.adapters = {TypicalAdapter()};
    }
    void TearDown() override {
        hadOld_ ? ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    }
    // The store as the player's last run left it.
    void Store(uint32_t adapter, const char* name, const char* description, uint32_t w, uint32_t h, uint32_t rate,
               uint32_t mode, uint32_t version = 1) {
        // The fixed 2 is the multisample value. A kept choice shows it again after resolving.
        devicekit::StoreGraphicsSettings({adapter, name, description, w, h, rate, mode, 2, version});
    }
    // The marker stays in place when the value is missing, so an answer of 0xDEAD means that
    // nothing was stored.
    uint32_t StoredDword(const char* name) {
        uint32_t v = 0xDEAD;
        SYS_RegReadDword(SYS_RegCurrentUser, Z3D_DisplayModeList::RegistryKey, name, &v);
        return v;
    }

    qeltest::TempDir dir_;
    bool hadOld_ = false;
    std::string saved_;
    FakeProbe probe_;
    Z3D_DisplayModeList list_;
};

TEST_F(DisplayModes, AdapterRecordListsSortedModesAndSkipsOddSizes) {
    list_.Build(&probe_, kFormat);
    ASSERT_EQ(list_.adapters.Count(), 1u);
    const Z3D_AdapterInfo& a = *list_.adapters[0];
    EXPECT_STREQ(a.description, "Test GPU (0)");
    EXPECT_STREQ(a.deviceName, "DISPLAY1");
    struct Row {
        uint32_t w, h;
        std::vector<uint32_t> rates;
    };
    // 1400 x 1050, 800 x 480 and 640 x 480 are not listed; 1280 x 720 keeps its rate twice.
    std::vector<Row> expected = {{800, 600, {60, 75}}, {1024, 768, {60}}, {1280, 720, {60, 60}}, {1920, 1080, {50, 60}}};
    ASSERT_EQ(a.fullScreen.Count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Z3D_Resolution& r = a.fullScreen[uint32_t(i)];
        EXPECT_EQ(r.width, expected[i].w);
        EXPECT_EQ(r.height, expected[i].h);
        EXPECT_EQ(std::vector<uint32_t>(r.rates, r.rates + r.rateCount), expected[i].rates) << r.width;
    }
    // The desktop size is the largest mode: it never goes into a window.
    ASSERT_EQ(a.windowed.Count(), 3u);
    // The window list points at the same records in the same order, without the largest, so an
    // index names the same size in both lists.
    EXPECT_EQ(a.windowed[2]->width, 1280u);
    ASSERT_EQ(a.fullScreenMultiSample.Count(), 3u);
    EXPECT_EQ(a.fullScreenMultiSample[2].type, 4u);
    EXPECT_EQ(a.fullScreenMultiSample[2].quality, -1);
    ASSERT_EQ(a.windowedMultiSample.Count(), 2u);
    EXPECT_EQ(a.windowedMultiSample[1].type, 4u);
    EXPECT_EQ(list_.WorkHeight(), 1040u);
}

// Two adapters are probed and one is listed: an adapter whose identifier cannot be read gets no
// record. A device name of 32 characters is replaced as a whole and not cut short.
TEST_F(DisplayModes, NamesTooLongOrMissingBecomeUndefinedAndUnreadableAdaptersAreSkipped) {
    FakeAdapter longName = TypicalAdapter();
    longName.deviceName = std::string(32, 'n');
    longName.description = "";
    FakeAdapter unreadable = TypicalAdapter();
    unreadable.readable = false;
    probe_.adapters = {longName, unreadable};
    list_.Build(&probe_, kFormat);
    ASSERT_EQ(list_.adapters.Count(), 1u);
    EXPECT_STREQ(list_.adapters[0]->deviceName, "undefined");
    EXPECT_STREQ(list_.adapters[0]->description, "undefined");
}

TEST_F(DisplayModes, MissingStoreFallsBackToTheDesktopModeInFullScreenAndWritesIt) {
    list_.Build(&probe_, kFormat);
    // The choice holds indices: size 3 of the sorted list, and rate 1, the second of 50 and 60 Hz.
    // The store gets the values themselves, 1920 and 60, which do not depend on the order of the
    // modes.
    EXPECT_EQ(list_.current.adapter, 0u);
    EXPECT_EQ(list_.current.displayMode, 1u);
    EXPECT_EQ(list_.current.resolution, 3u);   // 1920 x 1080
    EXPECT_EQ(list_.current.refreshRate, 1u);  // its 60 Hz
    EXPECT_EQ(list_.CurrentWidth(), 1920u);
    EXPECT_EQ(StoredDword("Version"), 1u);
    EXPECT_EQ(StoredDword("Width"), 1920u);
    EXPECT_EQ(StoredDword("RefreshRate"), 60u);
    EXPECT_EQ(StoredDword("DisplayMode"), 1u);
    EXPECT_EQ(StoredDword("MSAA"), 0u);
    char name[64] = {};
    ASSERT_TRUE(SYS_RegReadValue(SYS_RegCurrentUser, Z3D_DisplayModeList::RegistryKey, "DeviceDescription", name,
                                 sizeof name));
    EXPECT_STREQ(name, "Test GPU (0)");
}

// Version, adapter, both names, size and rate must all match, and a single mismatch drops the
// whole choice for the desktop mode, which also overwrites the store. 1920 x 1080 in a window
// fails although the size exists, because the largest mode is not in the window list.
TEST_F(DisplayModes, StoredChoiceIsKeptOnlyWhileTheAdapterStillOffersIt) {
    struct Case {
        const char* what;
        uint32_t adapter;
        const char* name;
        const char* description;
        uint32_t w, h, rate, mode, version;
        bool kept;
    };
    const Case cases[] = {
        {"a valid window", 0, "DISPLAY1", "Test GPU (0)", 1280, 720, 60, 0, 1, true},
        {"a valid full screen", 0, "DISPLAY1", "Test GPU (0)", 800, 600, 75, 1, 1, true},
        {"another version", 0, "DISPLAY1", "Test GPU (0)", 1280, 720, 60, 0, 2, false},
        {"a vanished adapter", 1, "DISPLAY1", "Test GPU (0)", 1280, 720, 60, 0, 1, false},
        {"a new graphics card", 0, "DISPLAY1", "Other GPU (0)", 1280, 720, 60, 0, 1, false},
        {"another device name", 0, "DISPLAY2", "Test GPU (0)", 1280, 720, 60, 0, 1, false},
        {"a size only full screen has, in a window", 0, "DISPLAY1", "Test GPU (0)", 1920, 1080, 60, 0, 1, false},
        {"a rate no longer offered", 0, "DISPLAY1", "Test GPU (0)", 800, 600, 85, 1, 1, false},
        {"an unknown size", 0, "DISPLAY1", "Test GPU (0)", 1600, 900, 60, 1, 1, false},
    };
    for (const Case& c : cases) {
        // The row before may have written its fallback, so the file is removed and each row sees
        // only its own values.
        std::remove(SYS_RegStorePath().c_str());
        Store(c.adapter, c.name, c.description, c.w, c.h, c.rate, c.mode, c.version);
        Z3D_DisplayModeList list;
        list.Build(&probe_, kFormat);
        Z3D_ResolvedSettings r;
        ASSERT_TRUE(list.Resolve(list.current, &r)) << c.what;
        if (c.kept) {
            EXPECT_EQ(r.width, c.w) << c.what;
            EXPECT_EQ(r.refreshRate, c.rate) << c.what;
            EXPECT_EQ(r.displayMode, c.mode) << c.what;
            EXPECT_EQ(r.msaa, 2u) << c.what;
        } else {
            EXPECT_EQ(r.width, 1920u) << c.what;
            EXPECT_EQ(r.displayMode, 1u) << c.what;
            EXPECT_EQ(StoredDword("Width"), 1920u) << c.what;
            EXPECT_EQ(StoredDword("Version"), 1u) << c.what;
        }
    }
}

TEST_F(DisplayModes, PendingSettingsAreWrittenOnceAndApplyingClearsTheModeChange) {
    list_.Build(&probe_, kFormat);
    list_.SetPending(Z3D_GraphicsSettings{0, 1, 0, 0, 4});  // 1024 x 768 in a window
    list_.SavePending();
    EXPECT_EQ(StoredDword("Width"), 1024u);
    EXPECT_EQ(StoredDword("DisplayMode"), 0u);
    EXPECT_EQ(StoredDword("MSAA"), 4u);
    // No mode has this width, so a second save that wrote anything would show by replacing it.
    SYS_RegWriteDword(SYS_RegCurrentUser, Z3D_DisplayModeList::RegistryKey, "Width", 5);
    list_.SavePending();  // nothing pending any more
    EXPECT_EQ(StoredDword("Width"), 5u);

    list_.current = Z3D_GraphicsSettings{0, 2, 1, 0, 0};
    list_.modeChange = 1;
    list_.MarkApplied();
    EXPECT_EQ(list_.modeChange, 0u);
    EXPECT_EQ(list_.stored.resolution, 2u);
    EXPECT_EQ(list_.CurrentWidth(), 1280u);
}

// Apply resolves the current indices and writes size, rate and the Windowed bit. The row with
// index 99 resolves to nothing and leaves the record alone, yet it still becomes the stored choice
// and still ends the mode change.
TEST_F(DisplayModes, ApplyingPutsTheCurrentModeIntoTheDisplayRecord) {
    list_.Build(&probe_, kFormat);
    struct Case {
        Z3D_GraphicsSettings current;
        uint32_t width, height, rate;
        bool windowed;
    };
    const Case cases[] = {
        {{0, 3, 1, 1, 0}, 1920, 1080, 60, false},
        {{0, 0, 1, 1, 0}, 800, 600, 75, false},
        {{0, 0, 1, 0, 0}, 800, 600, 0, true},  // windowed: no refresh rate of its own
        {{0, 99, 0, 1, 0}, 1, 2, 3, true},     // names no mode: the record stays as it was
    };
    for (const Case& c : cases) {
        // 1, 2 and 3 match no mode, so values left alone can be told from values written.
        Z3D_DisplaySettings s;
        s.width = 1;
        s.height = 2;
        s.refreshRate = 3;
        s.flags = Z3D_DisplaySettings::Windowed | Z3D_DisplaySettings::AutoDepthStencil;
        list_.current = c.current;
        list_.modeChange = 1;
        const uint32_t flags = list_.Apply(s);
        EXPECT_EQ(flags, s.flags);
        EXPECT_EQ(s.width, c.width) << c.current.resolution;
        EXPECT_EQ(s.height, c.height) << c.current.resolution;
        EXPECT_EQ(s.refreshRate, c.rate) << c.current.resolution;
        EXPECT_EQ((s.flags & Z3D_DisplaySettings::Windowed) != 0, c.windowed) << c.current.resolution;
        EXPECT_NE(s.flags & Z3D_DisplaySettings::AutoDepthStencil, 0u);
        EXPECT_EQ(list_.modeChange, 0u);
        EXPECT_EQ(list_.stored.resolution, c.current.resolution);
    }
}

std::vector<std::string> g_logged;

// When the choice resolves to nothing, Apply leaves size, rate and flags untouched, ends the
// change and logs a single line naming the size that stands. The current width then reads as 0.
TEST_F(DisplayModes, WithoutAUsableModeTheShellsRecordStandsAndNothingIsStored) {
    struct Case {
        const char* what;
        std::vector<Z3D_AdapterProbe::Mode> modes;
        bool windowedChoice;
    };
    const Case cases[] = {
        {"every mode under 800 x 600", {{640, 480, 60}, {800, 480, 60}, {1400, 1050, 60}}, false},
        {"no modes at all", {}, false},
        // One mode: the largest is never offered in a window.
        {"a window choice with no window size", {{1024, 768, 60}}, true},
    };
    const Z3D_LogSink previous = Z3D_SetLogSink([](const char* line) { g_logged.push_back(line); });
    for (const Case& c : cases) {
        std::remove(SYS_RegStorePath().c_str());
        g_logged.clear();
        probe_.adapters[0].modes = c.modes;
        Z3D_DisplayModeList list;
        list.Build(&probe_, kFormat);
        // With one mode, Build settles on full screen, which is valid. The choice is therefore
        // replaced by a window, for which the list has no size.
        if (c.windowedChoice) list.current = Z3D_GraphicsSettings{0, 0, 0, 0, 0};
        Z3D_ResolvedSettings r;
        EXPECT_FALSE(list.Resolve(list.current, &r)) << c.what;
        Z3D_DisplaySettings s;
        s.width = 1024;
        s.height = 768;
        s.refreshRate = 0;
        s.flags = c.windowedChoice ? 0u : uint32_t(Z3D_DisplaySettings::Windowed);
        const uint32_t flags = s.flags;
        list.modeChange = 1;
        EXPECT_EQ(list.Apply(s), flags) << c.what;
        EXPECT_EQ(s.flags, flags) << c.what;
        EXPECT_EQ(s.width, 1024u) << c.what;
        EXPECT_EQ(s.height, 768u) << c.what;
        EXPECT_EQ(s.refreshRate, 0u) << c.what;
        EXPECT_EQ(list.modeChange, 0u) << c.what;
        EXPECT_EQ(list.CurrentWidth(), 0u) << c.what;
        ASSERT_EQ(g_logged.size(), 1u) << c.what;
        EXPECT_NE(g_logged[0].find("1024x768"), std::string::npos) << g_logged[0];
        // Defaults that name nothing are never written: they would fail every read.
        if (!c.windowedChoice) {
            // The window row is left out, because its Build did find a full-screen mode to store.
            EXPECT_EQ(StoredDword("Version"), 0xDEADu) << c.what;
        }
    }
    Z3D_SetLogSink(previous);
}

// The fake returns false at index 3, which ends the count. The modes keep the order in which they
// were given.
TEST_F(DisplayModes, DesktopModesAreCountedThenFilled) {
    probe_.desktopModes = {{1920, 1080, 60}, {1280, 720, 60}, {800, 600, 75}};
    Z3D_DesktopModeList modes;
    modes.Build(&probe_);
    ASSERT_EQ(modes.Count(), 3u);
    EXPECT_EQ(modes.modes[2].frequency, 75u);
    EXPECT_EQ(modes.modes[1].bitsPerPixel, 32u);
}

// Right and bottom edges are outside, so x 1919 is on the first display and 1920 on the second.
// Points on no display go by distance: (400, 1150) is about 70 below the first but 50 above the
// third, and (2000, 1100) is about 76 below the second but some 83 from the first's corner.
TEST(NearestDisplay, TheDisplayHoldingThePointElseTheNearestOne) {
    // Two displays side by side and one below the first, with a gap.
    const Z3D_AdapterProbe::Rect displays[3] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {0, 1200, 800, 600}};
    const struct {
        int32_t x, y;
        uint32_t display;
    } cases[] = {
        {960, 540, 0},     {1919, 1079, 0}, {1920, 0, 1},  {2560, 512, 1}, {400, 1500, 2},
        {3500, 500, 1},    {400, 1150, 2},  {-50, 500, 0}, {2000, 1100, 1}, {900, 1900, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Z3D_NearestDisplay(displays, 3, c.x, c.y), c.display) << c.x << "," << c.y;
    EXPECT_EQ(Z3D_NearestDisplay(displays, 0, 10, 10), 0u);
}

TEST_F(DisplayModes, MoreThan32RatesKeepTheFirst32) {
    FakeAdapter a = TypicalAdapter();
    a.modes.clear();
    // Rates arrive from 40 down to 1. The first 32 to arrive are kept, 40 to 9, and sorting then
    // puts 9 in front; sorting before the cut would have kept 1 to 32.
    for (uint32_t r = 40; r > 0; --r) a.modes.push_back({1024, 768, r});
    probe_.adapters = {a};
    list_.Build(&probe_, kFormat);
    const Z3D_Resolution& r = list_.adapters[0]->fullScreen[0];
    ASSERT_EQ(r.rateCount, 32u);
    EXPECT_EQ(r.rates[0], 9u);
    EXPECT_EQ(r.rates[31], 40u);
}

}  // namespace

#include <d3d9.h>

namespace {

// The video driver is set before the Direct3D object is made, so no real screen is needed. The
// modes depend on the machine, so rules are checked and not numbers, and an adapter without a
// listed mode skips the comparison with the store.
TEST_F(DisplayModes, BuiltFromTheDirect3DObject) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    Z3D_DisplayModeList list;
    list.Build(d3d, D3DFMT_X8R8G8B8);
    ASSERT_GE(list.adapters.Count(), 1u);
    const Z3D_AdapterInfo& a = *list.adapters[0];
    EXPECT_NE(std::string(a.description), "undefined");
    // The adapter's index is appended in parentheses, as with the fake; a length above 4 means
    // that a name stands before it.
    EXPECT_TRUE(std::string(a.description).size() > 4 &&
                std::string(a.description).compare(std::string(a.description).size() - 4, 4, " (0)") == 0);
    // Whatever the adapter offers, the choice written back names one of its modes.
    Z3D_ResolvedSettings r;
    if (!a.fullScreen.Empty()) {
        ASSERT_TRUE(list.Resolve(list.current, &r));
        EXPECT_EQ(StoredDword("Width"), r.width);
    }
    for (const Z3D_Resolution& res : a.fullScreen) EXPECT_GE(res.width, 800u);
    d3d->Release();
}

}  // namespace
