// The collision map's ".coi" body with its box tree, layers and zones.
#include "navigation/CollisionMap.h"
#include "navigation/fuzz/FuzzNavigation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return NavFuzz(data, size, [](StreamReader& r, uint16_t version) {
        COB map;
        map.version = version;
        COB_ReadBody(&map, r, 0);
    });
}
