// The ".vsk" body reader over any bytes, for each type version: counts and
// lengths are checked against the resource.
#include <cstdint>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "ui/Manager.h"
#include "ui/Object.h"
#include "world/DataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    for (uint16_t version : {uint16_t(data[0] % 8)}) {
        VSK_Object o;
        o.version = version;
        MemoryStream stream(data + 2, uint32_t(size - 2));
        StreamReader reader(&stream, false);
        WOR_DataReader r(reader);
        o.ReadBody(r, data[1] % 10, (data[1] & 0x80) != 0);
    }
    VSK_DestroyManager();
    return 0;
}
