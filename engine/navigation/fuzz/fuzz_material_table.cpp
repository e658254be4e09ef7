// A collision map's material table.
#include "navigation/CollisionMap.h"
#include "navigation/fuzz/FuzzNavigation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return NavFuzz(data, size, [](StreamReader& r, uint16_t) {
        COB_MaterialTable* t = COB_ReadMaterialTable(r, 0);
        if (t) t->Find(0);
        // A refused table arrives as null, which delete accepts, so both outcomes can leave
        // through this line.
        delete t;
    });
}
