// The kit's font parser over any bytes: it never reads past them.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/Render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk::Font f;
    std::vector<std::string> pages;
    if (vesk::ParseFont(data, size, f, pages))
        for (const vesk::Glyph& g : f.glyphs) (void)f.Find(g.code);
    return 0;
}
