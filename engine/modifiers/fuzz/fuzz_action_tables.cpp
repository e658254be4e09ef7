// An animation table or playlist from outside (the first byte picks
// which), read in both byte orders: no input may crash, leak or hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "anim/actions/DataTree.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/physics/ActionTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    for (bool swap : {false, true}) {
        MemoryStream stream(data + 1, uint32_t(size - 1));
        StreamReader reader(&stream, swap);
        if (data[0] & 1) {
            ACT_Playlist playlist;
            ACT_ReadPlaylist(reader, playlist, 0x0C000001);
        } else {
            ACT_AnimTable table;
            ACT_ReadAnimTable(reader, table, 0x0C000002);
            for (ACT_Item& it : table.items) {
                std::free(it.transitions);
                delete it.subTree;
                it = ACT_Item{};
            }
        }
    }
    return 0;
}
