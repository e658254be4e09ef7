#pragma once
// What the savegame benchmarks share: simulation maps that compress as
// terrain does (smooth runs), installed for the savegames to read while the
// scope lasts.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "modules/io/Archive.h"

namespace savegamebench {

// Each map is made once and copied out from then on, as a simulation
// copies its buffers: what is measured is the savegame's work, not the
// making of a pattern.
struct TerrainMaps final : TolmIO::SimulationAccess {
    void CopyMap(int32_t key, int32_t type, void* destination) override
    {
        const size_t bytes = size_t{TolmIO::ElementBytes(type)} * TolmIO::kSimulationMapElements;
        std::vector<uint8_t>& map = made_[{key, type}];
        if (map.size() != bytes) {
            map.resize(bytes);
            for (size_t i = 0; i < bytes; ++i)
                map[i] = static_cast<uint8_t>((i / 97 + key) & 0x3F);
        }
        std::memcpy(destination, map.data(), bytes);
    }
    void SetMap(int32_t, int32_t, const void*) override {}
    uint32_t* MapStoreData(int32_t) override { return nullptr; }

private:
    std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> made_;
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
