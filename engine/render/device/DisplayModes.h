#pragma once

// The display adapters with their full-screen and windowed resolutions and
// multisample types, and the player's graphics settings kept in the user's
// settings store, checked against that list at every start.

#include <cstdint>

#include "core/DynArray.h"

struct IDirect3D9;
struct Z3D_DisplaySettings;

// What the device layer asks of the adapters and the desktop; the device
// answers from its own adapter list, tests from a table.
class Z3D_AdapterProbe {
public:
    struct Mode {
        uint32_t width = 0, height = 0, refreshRate = 0;
    };
    struct Rect {
        int32_t x = 0, y = 0;
        uint32_t width = 0, height = 0;
    };

    virtual ~Z3D_AdapterProbe() = default;
    virtual uint32_t AdapterCount() = 0;
    // False when the adapter's identifier cannot be read.
    virtual bool Identifier(uint32_t adapter, char* description, uint32_t descriptionSize, char* deviceName,
                            uint32_t deviceNameSize) = 0;
    // The display device's stored desktop mode (position, size, frequency).
    virtual bool DesktopSettings(const char* deviceName, Rect* rect, uint32_t* frequency) = 0;
    // The work area of the monitor nearest to the point.
    virtual Rect WorkAreaNear(int32_t x, int32_t y) = 0;
    virtual uint32_t ModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual bool GetMode(uint32_t adapter, uint32_t format, uint32_t index, Mode* mode) = 0;
    virtual bool MultiSampleSupported(uint32_t adapter, uint32_t format, bool windowed, uint32_t samples) = 0;
    // Desktop display mode number n of the default display; false past the last.
    virtual bool DesktopMode(uint32_t number, Mode* mode, uint32_t* bitsPerPixel) = 0;
};

// The display whose bounds hold the point, else the one nearest to it (the
// lowest index on ties); 0 without displays.
uint32_t Z3D_NearestDisplay(const Z3D_AdapterProbe::Rect* bounds, uint32_t count, int32_t x, int32_t y);

struct Z3D_Resolution {
    static constexpr uint32_t MaxRates = 32;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rates[MaxRates] = {};  // Hz, ascending
    uint32_t rateCount = 0;
};

struct Z3D_MultiSampleType {
    uint32_t type = 0;
    int32_t quality = -1;
};

struct Z3D_AdapterInfo {
    char description[512] = {};
    char deviceName[32] = {};
    DynArray<Z3D_Resolution> fullScreen;      // by width, then height
    DynArray<Z3D_Resolution*> windowed;       // into fullScreen, same order
    DynArray<Z3D_MultiSampleType> windowedMultiSample;
    DynArray<Z3D_MultiSampleType> fullScreenMultiSample;
    int32_t desktopX = 0, desktopY = 0;
    int32_t workLeft = 0, workTop = 0;
    uint32_t desktopWidth = 0, desktopHeight = 0;
    uint32_t workWidth = 0, workHeight = 0;
    uint32_t desktopRefresh = 0;
};

struct Z3D_GraphicsSettings {
    uint32_t adapter = 0;
    uint32_t resolution = 0;   // into the adapter's full-screen or windowed list
    uint32_t refreshRate = 0;  // into that resolution's rates
    uint32_t displayMode = 0;  // 0 windowed, else full screen
    uint32_t msaa = 0;
};

// What a settings record stands for.
struct Z3D_ResolvedSettings {
    uint32_t adapter = 0, width = 0, height = 0, refreshRate = 0, displayMode = 0, msaa = 0;
};

class Z3D_DisplayModeList {
public:
    static constexpr const char* RegistryKey = "SOFTWARE\\Corvane\\Tolm\\GraphicsSettings";

    Z3D_DisplayModeList() = default;
    ~Z3D_DisplayModeList() { Free(); }
    Z3D_DisplayModeList(const Z3D_DisplayModeList&) = delete;
    Z3D_DisplayModeList& operator=(const Z3D_DisplayModeList&) = delete;

    // Adapter records, defaults, then the stored settings (the defaults,
    // written back, when the store holds none that fit).
    void Build(Z3D_AdapterProbe* probe, uint32_t backBufferFormat);
    // The adapters of the Direct3D object, the desktop from the display.
    void Build(IDirect3D9* d3d, uint32_t backBufferFormat);
    void Free();
    void SetDefaults();
    // False (stored settings untouched) when the store's values fail a check.
    bool Read(Z3D_GraphicsSettings* out) const;
    void Write(const Z3D_GraphicsSettings& settings) const;
    // False for a record that names no adapter, resolution or rate.
    bool Resolve(const Z3D_GraphicsSettings& settings, Z3D_ResolvedSettings* out) const;
    // Stored := current; the mode-change flag is cleared.
    void MarkApplied();
    // MarkApplied, and the current settings' size and rate go into the
    // record (display mode 0: windowed, rate 0; else full screen); the
    // record's flags. Settings naming no mode leave the record as it was.
    uint32_t Apply(Z3D_DisplaySettings& settings);
    void SetPending(const Z3D_GraphicsSettings& settings) {
        pending = settings;
        dirty = 1;
    }
    void SavePending();

    const Z3D_AdapterInfo* CurrentAdapter() const;
    const Z3D_Resolution* CurrentResolution() const;
    int32_t DesktopX() const;
    int32_t DesktopY() const;
    int32_t WorkLeft() const;
    int32_t WorkTop() const;
    uint32_t DesktopWidth() const;
    uint32_t DesktopHeight() const;
    uint32_t WorkWidth() const;
    uint32_t WorkHeight() const;
    uint32_t CurrentWidth() const;
    uint32_t CurrentHeight() const;
    uint32_t CurrentAdapterIndex() const { return current.adapter; }

    DynArray<Z3D_AdapterInfo*> adapters;
    Z3D_GraphicsSettings stored;
    Z3D_GraphicsSettings defaults;
    uint32_t modeChange = 0;  // set by the window procedure when the mode must be re-applied
    Z3D_GraphicsSettings current;
    uint32_t dirty = 0;
    Z3D_GraphicsSettings pending;
};

struct Z3D_DesktopMode {
    uint32_t width = 0, height = 0, bitsPerPixel = 0, frequency = 0;
};

// The probe of a Direct3D object: identifiers, modes and multisample
// checks from it, desktop and work areas from the display (SDL), or the
// adapter's display mode when no display is open.
Z3D_AdapterProbe* Z3D_NewD3D9AdapterProbe(IDirect3D9* d3d);

class Z3D_DesktopModeList {
public:
    ~Z3D_DesktopModeList() { Free(); }
    void Build(Z3D_AdapterProbe* probe);
    void Free() { modes.Free(); }
    uint32_t Count() const { return modes.Count(); }

    DynArray<Z3D_DesktopMode> modes;
};
