// Sound descriptors from outside: any bytes are read or refused without
// reading past them, and a read descriptor resolves without its files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/SoundDataKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    MemoryStream s(data, uint32_t(size));
    StreamReader r(&s);
    snd::SoundDescriptor d;
    if (!d.LoadFrom(r, snd::LoaderContext{nullptr, 0, false})) return 0;
    if (d.files.size() != d.fileCount || d.fileDescs.size() != d.fileCount) std::abort();
    d.Finalize();
    return 0;
}
