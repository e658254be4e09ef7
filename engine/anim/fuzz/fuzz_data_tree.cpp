// A stored data tree from outside, read in both byte orders at the data
// versions that change its layout, then run for a frame: no input may
// crash, leak or hang. Without a loader no track list is asked for.

#include <cstddef>
#include <cstdint>

#include "anim/actions/DataTree.h"
#include "core/Stream.h"
#include "core/StreamReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (bool swap : {false, true})
        for (uint32_t version : {55u, 56u, 57u}) {
            MemoryStream stream(data, uint32_t(size));
            StreamReader reader(&stream, swap);
            DataTree tree;
            tree.Load(reader, version, 0x0C000001);
            tree.RunFrame(1.0f / 60.0f);
            DataTree copy;
            copy.CopyFrom(tree);
        }
    return 0;
}
