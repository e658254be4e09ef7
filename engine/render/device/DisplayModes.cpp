/*
 * Asks a probe for each adapter's display modes, sorts them into lists of resolutions and refresh
 * rates, and keeps the player's choice as indices into those lists. Build has to run first: it
 * fills the adapters, derives the defaults, then takes the stored choice from the registry or
 * falls back to the defaults. Resolve turns indices into real sizes and rates, Read does the
 * reverse, and both Write and Apply go through Resolve. Rebuilding deletes the adapters, so
 * pointers handed out earlier die with them.
 */
#include "render/device/DisplayModes.h"

#include <cstdio>
#include <cstring>

#include "core/Registry.h"
#include "render/device/Device.h"
#include "render/device/RenderLog.h"

namespace {

// Multisample types tried, in order (none, 2, 4, 8 samples).
constexpr uint32_t kSampleCounts[] = {0, 2, 4, 8};

// A name that does not fit is replaced as a whole, not cut short. Read compares these names with
// strcmp, so the same text has to come out on each run.
void CopyName(char* out, uint32_t size, const char* text) {
    if (text == nullptr || text[0] == '\0' || std::strlen(text) >= size) {
        std::snprintf(out, size, "undefined");
        return;
    }
    std::memcpy(out, text, std::strlen(text) + 1);
}

// Both sides must reach the minimum: 1280x600 passes, 1280x599 does not. 1400x1050 is left out by
// name.
bool Listed(const Z3D_AdapterProbe::Mode& m) {
    return m.width >= 800 && m.height >= 600 && !(m.width == 1400 && m.height == 1050);
}

// Keeps the list ordered by width, then height, with one entry per size. The shift below copies
// entries as raw bytes, so Z3D_Resolution must stay trivially copyable.
void AddMode(Z3D_AdapterInfo* adapter, const Z3D_AdapterProbe::Mode& m) {
    DynArray<Z3D_Resolution>& list = adapter->fullScreen;
    uint32_t at = 0;
    while (at < list.Count() && (list[at].width < m.width || (list[at].width == m.width && list[at].height < m.height)))
        ++at;
    if (at == list.Count() || list[at].width != m.width || list[at].height != m.height) {
        Z3D_Resolution fresh;
        fresh.width = m.width;
        fresh.height = m.height;
        if (!list.Push(fresh)) return;
        // The push only makes room at the end. With 1024x768 going into {800x600, 1280x720}, at is
        // 1 and the count is now 3, so one entry moves from slot 1 to slot 2 before slot 1 is
        // overwritten.
        std::memmove(static_cast<void*>(list.Data() + at + 1), list.Data() + at,
                     sizeof(Z3D_Resolution) * (list.Count() - 1 - at));
        list[at] = fresh;
    }
    Z3D_Resolution& r = list[at];
    // Rates past the record's room are dropped.
    if (r.rateCount >= Z3D_Resolution::MaxRates) return;
    // Rates ascend, and an equal rate goes in after its twin: 60 into {50, 60, 75} lands at place
    // 2. Lookups by rate take the first match.
    uint32_t place = 0;
    while (place < r.rateCount && r.rates[place] <= m.refreshRate) ++place;
    std::memmove(r.rates + place + 1, r.rates + place, sizeof(uint32_t) * (r.rateCount - place));
    r.rates[place] = m.refreshRate;
    ++r.rateCount;
}

// The caller owns the result. Null means the probe could not identify the adapter, and Build then
// skips it, so a place in the adapters list need not equal the probe's ordinal.
Z3D_AdapterInfo* BuildAdapter(Z3D_AdapterProbe* probe, uint32_t ordinal, uint32_t format) {
    char description[600] = {}, deviceName[600] = {};
    if (!probe->Identifier(ordinal, description, sizeof description, deviceName, sizeof deviceName)) return nullptr;
    auto* adapter = new Z3D_AdapterInfo;
    char formatted[700];
    // The ordinal tells two identical cards apart, as in "Card (0)" and "Card (1)". It is part of
    // the text Read compares.
    std::snprintf(formatted, sizeof formatted, "%s (%u)", description, ordinal);
    CopyName(adapter->description, sizeof adapter->description, description[0] ? formatted : nullptr);
    CopyName(adapter->deviceName, sizeof adapter->deviceName, deviceName);

    Z3D_AdapterProbe::Rect desktop;
    uint32_t frequency = 0;
    if (probe->DesktopSettings(adapter->deviceName, &desktop, &frequency)) {
        adapter->desktopX = desktop.x;
        adapter->desktopY = desktop.y;
        adapter->desktopWidth = desktop.width;
        adapter->desktopHeight = desktop.height;
        adapter->desktopRefresh = frequency;
    }
    // The desktop's centre picks the work area: a 1920x1080 desktop at (1920, 0) asks near (2880,
    // 540).
    Z3D_AdapterProbe::Rect work = probe->WorkAreaNear(desktop.x + int32_t(desktop.width / 2),
                                                      desktop.y + int32_t(desktop.height / 2));
    adapter->workLeft = work.x;
    adapter->workTop = work.y;
    adapter->workWidth = work.width;
    adapter->workHeight = work.height;

    const uint32_t count = probe->ModeCount(ordinal, format);
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_AdapterProbe::Mode m;
        if (probe->GetMode(ordinal, format, i, &m) && Listed(m)) AddMode(adapter, m);
    }
    // The largest resolution is never offered in a window.
    for (uint32_t i = 0; i + 1 < adapter->fullScreen.Count(); ++i) {
        // The windowed list points into fullScreen instead of copying. It can only be filled once
        // the modes are all in, because a later insertion would shift the entries under these
        // pointers.
        Z3D_Resolution* r = &adapter->fullScreen[i];
        if (r->width <= adapter->workWidth && r->height <= adapter->workHeight) adapter->windowed.Push(r);
    }
    // Full screen and windowed support are asked separately, so a sample count may land in one
    // list and not in the other.
    for (uint32_t samples : kSampleCounts) {
        if (probe->MultiSampleSupported(ordinal, format, false, samples))
            adapter->fullScreenMultiSample.Push(Z3D_MultiSampleType{samples, -1});
        if (probe->MultiSampleSupported(ordinal, format, true, samples))
            adapter->windowedMultiSample.Push(Z3D_MultiSampleType{samples, -1});
    }
    return adapter;
}

}  // namespace

// Compares squared distances from the point to each rectangle, 0 inside. The first of equals wins,
// and an empty array gives 0.
uint32_t Z3D_NearestDisplay(const Z3D_AdapterProbe::Rect* bounds, uint32_t count, int32_t x, int32_t y) {
    uint32_t nearest = 0;
    int64_t best = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const Z3D_AdapterProbe::Rect& b = bounds[i];
        const int64_t left = b.x, top = b.y, right = left + int64_t(b.width), bottom = top + int64_t(b.height);
        // The right edge is exclusive: for a span of 0 to 1920, x = 1919 gives 0, x = 1920 gives 1
        // and x = -5 gives 5. The 64-bit sums keep left + width from wrapping.
        const int64_t dx = x < left ? left - x : (x >= right ? x - right + 1 : 0);
        const int64_t dy = y < top ? top - y : (y >= bottom ? y - bottom + 1 : 0);
        const int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

void Z3D_DisplayModeList::Free() {
    for (Z3D_AdapterInfo* a : adapters) delete a;
    adapters.Free();
}

void Z3D_DisplayModeList::Build(Z3D_AdapterProbe* probe, uint32_t backBufferFormat) {
    Free();
    const uint32_t count = probe->AdapterCount();
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal)
        if (Z3D_AdapterInfo* a = BuildAdapter(probe, ordinal, backBufferFormat)) {
            if (!adapters.Push(a)) delete a;
        }
    // Needs the finished adapters, as does Read: both look modes up in them.
    SetDefaults();
    if (!Read(&stored)) {
        stored = defaults;
        Write(defaults);
    }
    current = stored;
}

// Picks full screen on the first adapter at its desktop size and rate. If the desktop's mode is
// not listed, the indices stay as a fresh Z3D_GraphicsSettings has them.
void Z3D_DisplayModeList::SetDefaults() {
    defaults = Z3D_GraphicsSettings{};
    defaults.displayMode = 1;
    if (adapters.Empty()) return;
    const Z3D_AdapterInfo& a = *adapters[0];
    for (uint32_t i = 0; i < a.fullScreen.Count(); ++i) {
        const Z3D_Resolution& r = a.fullScreen[i];
        if (r.width != a.desktopWidth || r.height != a.desktopHeight) continue;
        defaults.resolution = i;
        for (uint32_t k = 0; k < r.rateCount; ++k)
            if (r.rates[k] == a.desktopRefresh) {
                defaults.refreshRate = k;
                break;
            }
        break;
    }
}

// Turns the recorded size and rate back into indices. Any missing value or mismatch fails the
// whole read, and out is written only on a full match.
bool Z3D_DisplayModeList::Read(Z3D_GraphicsSettings* out) const {
    const char* key = RegistryKey;
    if (!SYS_RegKeyExists(SYS_RegCurrentUser, key)) return false;
    uint32_t version = 0, adapterIndex = 0, width = 0, height = 0, rate = 0, mode = 0, msaa = 0;
    char text[260];
    if (!SYS_RegReadDword(SYS_RegCurrentUser, key, "Version", &version) || version != 1) return false;
    if (!SYS_RegReadDword(SYS_RegCurrentUser, key, "Adapter", &adapterIndex) || adapterIndex >= adapters.Count())
        return false;
    const Z3D_AdapterInfo& a = *adapters[adapterIndex];
    // The adapter is recorded by index, so both names must still match for that index to mean the
    // same device.
    if (!SYS_RegReadValue(SYS_RegCurrentUser, key, "DeviceDescription", text, sizeof text) ||
        std::strcmp(text, a.description) != 0)
        return false;
    if (!SYS_RegReadValue(SYS_RegCurrentUser, key, "DeviceName", text, sizeof text) ||
        std::strcmp(text, a.deviceName) != 0)
        return false;
    if (!SYS_RegReadDword(SYS_RegCurrentUser, key, "Width", &width) ||
        !SYS_RegReadDword(SYS_RegCurrentUser, key, "Height", &height) ||
        !SYS_RegReadDword(SYS_RegCurrentUser, key, "RefreshRate", &rate) ||
        !SYS_RegReadDword(SYS_RegCurrentUser, key, "DisplayMode", &mode) ||
        !SYS_RegReadDword(SYS_RegCurrentUser, key, "MSAA", &msaa))
        return false;
    // A resolution index has meaning only together with the display mode, which selects the list
    // it counts in.
    const uint32_t listCount = mode != 0 ? a.fullScreen.Count() : a.windowed.Count();
    if (listCount == 0) return false;
    for (uint32_t i = 0; i < listCount; ++i) {
        const Z3D_Resolution& r = mode != 0 ? a.fullScreen[i] : *a.windowed[i];
        if (r.width != width || r.height != height) continue;
        for (uint32_t k = 0; k < r.rateCount; ++k)
            if (r.rates[k] == rate) {
                *out = Z3D_GraphicsSettings{adapterIndex, i, k, mode, msaa};
                return true;
            }
        // Sizes are unique within a list, so no later entry could supply the missing rate.
        return false;
    }
    return false;
}

// Checks each index against its list before use; on false, out is left untouched.
bool Z3D_DisplayModeList::Resolve(const Z3D_GraphicsSettings& s, Z3D_ResolvedSettings* out) const {
    if (s.adapter >= adapters.Count()) return false;
    const Z3D_AdapterInfo& a = *adapters[s.adapter];
    const uint32_t listCount = s.displayMode != 0 ? a.fullScreen.Count() : a.windowed.Count();
    if (s.resolution >= listCount) return false;
    const Z3D_Resolution& r = s.displayMode != 0 ? a.fullScreen[s.resolution] : *a.windowed[s.resolution];
    if (s.refreshRate >= r.rateCount) return false;
    *out = Z3D_ResolvedSettings{s.adapter, r.width, r.height, r.rates[s.refreshRate], s.displayMode, s.msaa};
    return true;
}

// Records the size and rate themselves, not their indices, so the choice survives a change in the
// lists' order.
void Z3D_DisplayModeList::Write(const Z3D_GraphicsSettings& s) const {
    Z3D_ResolvedSettings r;
    // A record that names nothing is not written: it would fail every read.
    if (!Resolve(s, &r)) return;
    const char* key = RegistryKey;
    if (!SYS_RegCreateKey(SYS_RegCurrentUser, key)) return;
    const Z3D_AdapterInfo& a = *adapters[s.adapter];
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "Adapter", r.adapter);
    SYS_RegWriteString(SYS_RegCurrentUser, key, "DeviceName", a.deviceName);
    SYS_RegWriteString(SYS_RegCurrentUser, key, "DeviceDescription", a.description);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "Width", r.width);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "Height", r.height);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "RefreshRate", r.refreshRate);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "DisplayMode", r.displayMode != 0 ? 1 : 0);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "MSAA", r.msaa);
    // Goes last: Read insists on it, so a first write that is cut short leaves a record that is
    // turned down.
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "Version", 1);
}

// Clearing modeChange keeps the next ApplyDisplaySettings from applying the same choice and
// resetting the device again.
void Z3D_DisplayModeList::MarkApplied() {
    stored = current;
    modeChange = 0;
}

uint32_t Z3D_DisplayModeList::Apply(Z3D_DisplaySettings& settings) {
    // Comes before Resolve, so a choice that names no mode is also used up and not retried on each
    // call.
    MarkApplied();
    Z3D_ResolvedSettings r;
    // An adapter without a usable mode (or a window choice with no window
    // size) has nothing to give: the record stays as the shell made it.
    if (!Resolve(current, &r)) {
        Z3D_Log("[Render] the graphics settings name no mode of the adapter: the display keeps %ux%u %s\n",
                settings.width, settings.height,
                (settings.flags & Z3D_DisplaySettings::Windowed) ? "windowed" : "full screen");
        return settings.flags;
    }
    settings.width = r.width;
    settings.height = r.height;
    settings.refreshRate = r.refreshRate;
    settings.flags &= ~uint32_t(Z3D_DisplaySettings::Windowed);
    if (current.displayMode == 0) {
        settings.flags |= Z3D_DisplaySettings::Windowed;
        // Direct3D 9 requires a refresh rate of 0 for a windowed device.
        settings.refreshRate = 0;
    }
    return settings.flags;
}

void Z3D_DisplayModeList::SavePending() {
    if (dirty) Write(pending);
    dirty = 0;
}

// Null when the index is out of range, as with no adapters at all; the getters below turn that
// into 0.
const Z3D_AdapterInfo* Z3D_DisplayModeList::CurrentAdapter() const {
    return current.adapter < adapters.Count() ? adapters[current.adapter] : nullptr;
}

const Z3D_Resolution* Z3D_DisplayModeList::CurrentResolution() const {
    const Z3D_AdapterInfo* a = CurrentAdapter();
    if (a == nullptr) return nullptr;
    if (current.displayMode != 0)
        return current.resolution < a->fullScreen.Count() ? &a->fullScreen[current.resolution] : nullptr;
    return current.resolution < a->windowed.Count() ? a->windowed[current.resolution] : nullptr;
}

#define Z3D_ADAPTER_GETTER(type, name, field) \
    type Z3D_DisplayModeList::name() const {  \
        const Z3D_AdapterInfo* a = CurrentAdapter(); \
        return a ? a->field : 0;              \
    }
Z3D_ADAPTER_GETTER(int32_t, DesktopX, desktopX)
Z3D_ADAPTER_GETTER(int32_t, DesktopY, desktopY)
Z3D_ADAPTER_GETTER(int32_t, WorkLeft, workLeft)
Z3D_ADAPTER_GETTER(int32_t, WorkTop, workTop)
Z3D_ADAPTER_GETTER(uint32_t, DesktopWidth, desktopWidth)
Z3D_ADAPTER_GETTER(uint32_t, DesktopHeight, desktopHeight)
Z3D_ADAPTER_GETTER(uint32_t, WorkWidth, workWidth)
Z3D_ADAPTER_GETTER(uint32_t, WorkHeight, workHeight)
#undef Z3D_ADAPTER_GETTER

uint32_t Z3D_DisplayModeList::CurrentWidth() const {
    const Z3D_Resolution* r = CurrentResolution();
    return r ? r->width : 0;
}

uint32_t Z3D_DisplayModeList::CurrentHeight() const {
    const Z3D_Resolution* r = CurrentResolution();
    return r ? r->height : 0;
}

// Walks the probe twice: once to count, so the capacity is reserved in one go, then to store. The
// modes keep the probe's order, unfiltered, and the list stays empty if nothing is found or the
// reservation fails.
void Z3D_DesktopModeList::Build(Z3D_AdapterProbe* probe) {
    modes.Free();
    Z3D_AdapterProbe::Mode m;
    uint32_t bits = 0, count = 0;
    while (probe->DesktopMode(count, &m, &bits)) ++count;
    if (count == 0 || !modes.SetCapacity(count)) return;
    for (uint32_t i = 0; i < count && probe->DesktopMode(i, &m, &bits); ++i)
        modes.Push(Z3D_DesktopMode{m.width, m.height, bits, m.refreshRate});
}
