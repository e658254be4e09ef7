// The grid's ".gri" body, then its window unpacked from the packed blocks.
#include "navigation/Grid.h"
#include "navigation/fuzz/FuzzNavigation.h"

namespace {

uint16_t U16At(const uint8_t* body, size_t at, bool big) {
    return big ? uint16_t(body[at] << 8 | body[at + 1]) : uint16_t(body[at] | body[at + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader holds any window its 16-bit cell indices allow (up to 2^30
    // cells); inputs claiming more than 2^24 are left out to stay within
    // the fuzzer's memory limit.
    if (size >= 39) {
        const uint8_t* body = data + 1;
        const bool big = data[0] & 1;
        const uint64_t w = uint64_t(U16At(body, 28, big)) * body[36], h = uint64_t(U16At(body, 30, big)) * body[37];
        if (w * h > (1u << 24)) return 0;
    }
    return NavFuzz(data, size, [](StreamReader& r, uint16_t) {
        GRI grid;
        if (GRI_ReadBody(&grid, r, 0)) {
            grid.Reinit();
            grid.CenterWindow(int32_t(grid.Width() / 2), int32_t(grid.Height() / 2));
        }
    });
}
