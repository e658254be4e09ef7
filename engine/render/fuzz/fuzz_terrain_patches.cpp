// Terrain patch streams come from outside tools: any bytes must be refused
// or read into groups whose copies stay inside their buffers and whose
// indices name vertices of their copy. The first byte gives the byte order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/visuals/TerrainPatches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF) return 0;
    MemoryStream stream(const_cast<uint8_t*>(data + 1), uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    TerrainPatchBuffers p;
    if (!TRN_ReadPatchBuffers(p, reader, 0)) return 0;
    for (const TerrainPatchGroup& g : p.groups) {
        if (g.state == TerrainPatchGroup::Absent) continue;
        if (g.subBlocks > TerrainPatchGroup::MaxSubBlocks || g.indices.size() != g.totalIndices) std::abort();
        // Sub-block 0 has the patch's own vertex count.
        if (g.subBlocks)
            for (uint16_t i : g.indices)
                if (i >= uint32_t(g.vertexCounts[0]) * TerrainPatchBuffers::Copies) std::abort();
        for (uint32_t j = 0; j < g.subBlocks; ++j)
            if (g.vertices[j].size() != size_t(g.vertexCounts[j]) * 1024) std::abort();
    }
    return 0;
}
