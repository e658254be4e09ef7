// Skin records come with the geometries from outside tools: any bytes must
// be refused or give a modifier whose palette holds the bones it says, every
// index and matrix inside its blocks, and that clones and goes without
// reaching past them. The first byte gives the byte order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/scene/SkinModifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF) return 0;
    MemoryStream stream(const_cast<uint8_t*>(data + 1), uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    Z3D_SkinModifier prototype;
    auto* m = static_cast<Z3D_SkinModifier*>(prototype.Load(reader, nullptr));
    if (!m) return 0;
    if (m->influences < 1 || m->influences > 4 || !(m->flags & Z3D_GeometryModifier::GpuSide)) std::abort();
    const uint32_t n = m->GetBoneCount();
    if (n > 0xFFFF || (n > 0 && (!m->palette->indices || !m->palette->bind))) std::abort();
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += m->palette->indices[i] + uint32_t(m->palette->bind[i].m[3][3] != 0.0f);
    auto* c = static_cast<Z3D_SkinModifier*>(m->Clone());
    if (c && c->GetBoneCount() != n) std::abort();
    if (c) c->Destroy();
    m->Destroy();
    static volatile uint32_t sink;
    sink = sum;
    (void)sink;
    return 0;
}
