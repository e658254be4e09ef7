// The stored lighting preset and the sector and portal block of a world
// file, read from arbitrary bytes: the readers must fail cleanly. The first
// byte picks the byte order.

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/scene/LightingPreset.h"
#include "world/DataReader.h"
#include "world/Sectors.h"
#include "world/World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    MemoryStream stream(data + 1, uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    WOR_DataReader r(reader);
    World* w = WOR_NewWorld();
    if (!w) return 0;
    bool sectors = (data[0] & 2) != 0;
    if (data[0] & 4) {
        uint32_t version = 0;
        sectors = w->lightingPreset->Load(reader, nullptr, &version, (data[0] & 8) ? 0 : 1) && version != 0;
    }
    if (sectors) WOR_ReadSectors(w, r);
    WOR_FreeWorldRecord(w);
    return 0;
}
