// Effect parameter blocks from outside: the first byte picks the type, the
// rest is the stored block. A block read keeps its bindings inside its set,
// and blends and compares with a default block of its type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/EffectParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    auto block = snd::EffectParams::Create(int32_t(data[0] % 14));
    MemoryStream s(data + 1, uint32_t(size - 1));
    StreamReader r(&s);
    snd::EffectParams::ForceOutputForTests(data[0] >= 128 ? 1 : 0);
    if (block->Read(r)) {
        for (const snd::EffectBinding& b : block->Bindings())
            if (b.ValueWidth() && b.structOffset + b.ValueWidth() > 128) std::abort();
        auto other = snd::EffectParams::Create(block->Type());
        other->Blend(0.5f, *block, 0.5f, *other);
        (void)block->Equals(*other);
        (void)block->GetVolume();
    }
    return 0;
}
