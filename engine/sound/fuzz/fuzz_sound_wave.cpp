// Wave files from outside: the header reader, the decoders it makes (PCM,
// 4-bit ADPCM, multi-stream Vorbis with its block layout) and their reads
// must refuse or decode without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/WaveHeader.h"
#include "sound/system/SoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    snd::SoundFile f;
    f.SetPrefetched(std::make_shared<const std::vector<uint8_t>>(data, data + size));
    MemoryStream s(data, uint32_t(size));
    StreamReader r(&s);
    if (!snd::WaveFile::ReadHeader(f, r)) return 0;
    if (!f.decoder) std::abort();
    // Reads in steps of both forms, a jump back, and one past the end.
    std::vector<uint8_t> out(16384 + 7);
    const uint32_t length = f.length < (4u << 20) ? f.length : (4u << 20);
    uint32_t total = 0;
    for (uint32_t at = 0; at < length && total < (8u << 20); at += 16384) {
        const uint32_t n = f.Read(at, out.data(), 16384, (at / 16384) % 2 == 0);
        if (n > 16384) std::abort();
        total += 16384;
    }
    f.Read(length / 2, out.data(), uint32_t(out.size()), true);
    f.Read(length + 28, out.data(), 28, false);
    return 0;
}
