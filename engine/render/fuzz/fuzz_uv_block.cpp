// UV blocks come with the materials from outside tools: any bytes must be
// refused or read into at most ten modifiers whose chain composes, packs
// and copies without reaching past the block. The first byte gives the
// byte order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/UvTransform.h"
#include "render/materials/UvModifiers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF) return 0;
    MemoryStream stream(const_cast<uint8_t*>(data + 1), uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    Z3D_UVTransform block;
    block.Load(reader);
    if (block.count > Z3D_UVTransform::MaxModifiers) std::abort();
    for (uint32_t i = 0; i < block.count; ++i)
        if (!block.modifiers[i] || !block.modifiers[i]->GetName()) std::abort();
    for (uint32_t frame = 0; frame < 3; ++frame) block.Update(0.25f, frame, {});
    const Z3D_TransformSlotDesc desc = {8, 1};
    std::vector<uint8_t> memory(Z3D_TransformBlock::Size(1, &desc) + 16);
    auto* slots = Z3D_TransformBlock::Init(
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15)), 1, &desc);
    block.Pack(*slots, 0);
    if (slots->Slot(0)->operationCount > 8) std::abort();
    Z3D_UVTransform copy;
    copy.CopyFrom(block);
    if (copy.count != block.count) std::abort();
    return 0;
}
