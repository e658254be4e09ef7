// The collision map's ".coi" body with its box tree, layers and zones,
// then a leaf look-up and every layer node's position over what it read.
#include "navigation/CollisionMap.h"
#include "navigation/fuzz/FuzzNavigation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return NavFuzz(data, size, [](StreamReader& r, uint16_t version) {
        COB map;
        map.version = version;
        if (COB_ReadBody(&map, r, 0) && map.boxTree) map.boxTree->FindLeaf({0, 0, 0});
        for (const auto& l : map.layers)
            for (uint16_t n = 0; n < l->staticNodeCount; ++n) l->Position(n);
    });
}
