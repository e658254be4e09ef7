#pragma once
// What the savegame benchmarks share: simulation maps that compress as
// terrain does (smooth runs), installed for the savegames to read while the
// scope lasts.

#include <cstddef>
#include <cstdint>

#include "modules/io/Archive.h"

namespace savegamebench {

struct TerrainMaps final : TolmIO::SimulationAccess {
    void CopyMap(int32_t key, int32_t type, void* destination) override
    {
        auto* out = static_cast<uint8_t*>(destination);
        const size_t bytes = size_t{TolmIO::ElementBytes(type)} * TolmIO::kSimulationMapElements;
        for (size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<uint8_t>((i / 97 + key) & 0x3F);
    }
    void SetMap(int32_t, int32_t, const void*) override {}
    uint32_t* MapStoreData(int32_t) override { return nullptr; }
};

class InstalledTerrainMaps {
public:
    InstalledTerrainMaps() { TolmIO::SetSimulationAccess(&maps_); }
    ~InstalledTerrainMaps() { TolmIO::SetSimulationAccess(nullptr); }
    InstalledTerrainMaps(const InstalledTerrainMaps&) = delete;
    InstalledTerrainMaps& operator=(const InstalledTerrainMaps&) = delete;
    TerrainMaps& Maps() { return maps_; }

private:
    TerrainMaps maps_;
};

} // namespace savegamebench
