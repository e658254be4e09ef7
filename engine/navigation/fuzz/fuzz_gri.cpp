// The grid's ".gri" body, then its window unpacked from the packed blocks.
#include "navigation/Grid.h"
#include "navigation/fuzz/FuzzNavigation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return NavFuzz(data, size, [](StreamReader& r, uint16_t) {
        GRI grid;
        if (GRI_ReadBody(&grid, r, 0)) {
            grid.Reinit();
            grid.CenterWindow(int32_t(grid.Width() / 2), int32_t(grid.Height() / 2));
        }
    });
}
