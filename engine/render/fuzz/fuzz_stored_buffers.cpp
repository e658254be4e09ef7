// Stored index tables and vertex blocks come from outside tools: any bytes
// must be refused or read into records whose sizes agree with their counts.
// The first byte picks the byte order and the block kind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/scene/StoredBuffers.h"

namespace {
void Check(bool holds) {
    if (!holds) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF) return 0;
    static const bool quiet = (Z3D_SetLogSink([](const char*) {}), true);
    (void)quiet;
    MemoryStream stream(data + 1, uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    if (data[0] & 2) {
        Z3D_StoredVertexBlock block;
        if (Z3D_ReadVertexBuffer(reader, block, 1)) Check(block.extraCount <= 4);
    } else {
        Z3D_StoredIndexTable t;
        if (Z3D_ReadIndexBufferSet(reader, t, 1)) {
            for (const Z3D_StoredIndexBuffer& b : t.buffers)
                Check(b.bytes.size() == size_t(b.indexCount) * b.elementSize && (b.elementSize == 2 || b.elementSize == 4));
            Check(t.sorted || t.indices.empty());
        }
    }
    Check(reader.GetPosition() <= size - 1);
    return 0;
}
