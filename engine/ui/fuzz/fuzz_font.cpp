// The kit's font parser over any bytes: it never reads past them.
#include <cstdint>
#include <cstdlib>

#include "ui/kit/Memory.h"
#include "ui/kit/Render.h"

namespace {
// The parser's lists are kit memory: the general hooks over malloc.
const bool g_hooks = vesk::SetAllocHooks(
                         [](size_t size, size_t alignment, uintptr_t, void*, void*) -> void* {
                             return std::aligned_alloc(alignment < 8 ? 8 : alignment, (size + 15) / 16 * 16);
                         },
                         [](void* block) { std::free(block); }) == 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)g_hooks;
    vesk::Font f;
    vesk::KitVector<vesk::KitString> pages;
    if (vesk::ParseFont(data, size, f, pages))
        for (const vesk::Glyph& g : f.glyphs) (void)f.Find(g.code);
    return 0;
}
