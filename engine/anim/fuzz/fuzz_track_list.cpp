// A track-list resource from outside, read in both byte orders and freed:
// no input may crash, leak or hang. Without a loader, sub-lists are not
// followed.

#include <cstddef>
#include <cstdint>

#include "anim/animation/TrackList.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (bool swap : {false, true}) {
        MemoryStream stream(data, uint32_t(size));
        StreamReader reader(&stream, false);
        ResourceHeader header;
        if (header.Read(reader) == 0) return 0;
        reader.SetSwap(swap);
        ANI_TrackList list;
        list.key = 0x0D000001;
        ANI_LoadTracks(&list, reader, header);
        ANI_TrackListResolve(&list);
    }
    return 0;
}
