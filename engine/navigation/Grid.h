#pragma once

// The grid (type 44): square one-byte cells over a rectangle of ground,
// stored packed block by block in ".gri"; a window of blocks is held
// unpacked and can be re-centred while the game runs.

#include <cstdint>
#include <memory>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Vector3.h"
#include "world/Mdf.h"

class StreamReader;

constexpr uint16_t GRI_TypeKey = 44;
constexpr uint8_t GRI_Fixed = 0x80;

struct GRI_SearchRecord {
    float cost = 0.0f;
    int16_t parentX = -1, parentY = -1;
    uint8_t state = 0;
};

class GRI : public MDF {
public:
    GRI();
    ~GRI() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    void RegisterScriptLibrary() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    void InitEmpty();
    uint32_t Width() const { return uint32_t(bx) * blockW; }
    uint32_t Height() const { return uint32_t(by) * blockH; }
    uint32_t WindowWidth() const { return uint32_t(winBx) * blockW; }
    uint32_t WindowHeight() const { return uint32_t(winBy) * blockH; }

    // Packs the window block whose first window cell is (x, y) into out
    // (room for 3 bytes a cell and the length word); 0 for one run of 0.
    uint32_t PackBlock(uint32_t x, uint32_t y, std::vector<uint8_t>& out);
    void UnpackBlock(uint32_t wbx, uint32_t wby);
    void UnpackWindow();
    void PackAll();
    void CenterWindow(int32_t gx, int32_t gy);

    // Position to grid cell (clamped); true when inside the grid.
    bool PosToCell(const mth::Vector3& p, int32_t& gx, int32_t& gy) const;
    bool CellToWindow(int32_t gx, int32_t gy, int32_t& wx, int32_t& wy) const;
    bool PosToWindowCell(const mth::Vector3& p, int32_t& wx, int32_t& wy) const;
    uint8_t& CellAt(int32_t wx, int32_t wy);
    mth::Vector3 GridCellCentre(int32_t gx, int32_t gy) const;

    void SetCapacityRaw(const mth::Vector3& p, int32_t value);
    int32_t SetCapacity(const mth::Vector3& p, int32_t value);
    int32_t GetCapacity(const mth::Vector3& p) const;

    std::vector<int32_t> blockOffsets;
    std::vector<std::vector<uint8_t>> blockCopies;  // empty: none
    std::vector<uint8_t> packed;
    std::vector<uint8_t> window;
    uint16_t winBx = 0, winBy = 0;
    float cornerX = 0.0f, cornerY = 0.0f;
    float cellSize = 1.0f;
    std::vector<GRI_SearchRecord> records;
    mth::Vector3 origin;
    uint16_t bx = 0, by = 0;
    uint16_t winX = 0, winY = 0;
    uint8_t blockW = 25, blockH = 25;
};

void GRI_InstallEngineType();
void* GRI_Load(loa::LoadRequest* request);
// The body after the common header; false (logged with the key) when a
// size, an offset or a packed block does not fit.
bool GRI_ReadBody(GRI* grid, StreamReader& reader, uint32_t key);
void GRI_SetLibraryRegistrar(void (*registrar)());
// Live grids, in the order they were made.
const std::vector<GRI*>& GRI_Grids();
GRI* GRI_FindBestGrid(const mth::Vector3& p);
void GRI_CenterAllGrids(const mth::Vector3& p);

// ---- the capacity filter ----
bool GRI_FilterBlocks(uint8_t value);
void GRI_FilterReset();
uint32_t GRI_FilterAdd(uint8_t entry);
uint32_t GRI_FilterRemove(uint8_t entry);
void GRI_FilterEnsureDefaults();
uint32_t GRI_FilterCount();
