/*
 * Turns two shape geometries into per-point byte offsets from the owner, for morphing in the
 * vertex shader. Load queues the shapes with the loader, Prepare runs BuildStreams once to store
 * both streams in the owner, and ApplyGpu puts the matching scale into the draw packet. Streams
 * and scale come from the same build and must stay together, since the bytes are only fractions of
 * that scale.
 */
#include "render/visuals/GpuMorphModifier.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "bigfile/LoaRead.h"
#include "bigfile/Loader.h"
#include "core/StreamReader.h"
#include "render/device/Packets.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/VisualLoad.h"

Z3D_GpuMorphModifier::~Z3D_GpuMorphModifier() {
    for (Z3D_geometric* s : {shapeA, shapeB})
        if (s) s->Release();
}

Z3D_GeometryModifier* Z3D_GpuMorphModifier::Load(StreamReader& r, void* context) {
    (void)context;
    auto* m = new (std::nothrow) Z3D_GpuMorphModifier;
    if (!m) return nullptr;
    uint32_t version = 0;
    LOA_KeyRecord dropped, a, b;
    bool ok = r.ReadU32(version);
    // Records before version 2 carry one more reference ahead of the shapes; it is read only to
    // move the reader past it.
    if (ok && version < 2) ok = LOA_ReadResourceRef(dropped, r) == 4;
    ok = ok && LOA_ReadResourceRef(a, r) == 4 && LOA_ReadResourceRef(b, r) == 4 && r.ReadF32(m->scale);
    if (!ok) {
        delete m;
        return nullptr;
    }
    if (loa::Interface* loader = loa::GetInterface()) {
        if (a.key)
            loader->QueueLoad(a.key, reinterpret_cast<void**>(&m->shapeA), &Z3D_LoadVisualResource,
                              "Z3D_LoadVisualResource", 0, 0);
        if (b.key)
            loader->QueueLoad(b.key, reinterpret_cast<void**>(&m->shapeB), &Z3D_LoadVisualResource,
                              "Z3D_LoadVisualResource", 0, 0);
    }
    return m;
}

Z3D_GeometryModifier* Z3D_GpuMorphModifier::Clone() {
    auto* m = new (std::nothrow) Z3D_GpuMorphModifier;
    if (!m) return nullptr;
    // The flags bring StreamsBuilt along, so a clone of a prepared modifier does not build again;
    // it depends on the copied owner and scale.
    m->flags = flags;
    m->owner = owner;
    m->scale = scale;
    // Each holder releases its shapes: without the loader to count the
    // copy's references the copy holds none.
    if (loa::Interface* loader = loa::GetInterface()) {
        m->shapeA = shapeA;
        m->shapeB = shapeB;
        for (Z3D_geometric* s : {shapeA, shapeB})
            if (s) loader->AddRef(s);
    }
    return m;
}

// Call this once the shapes have arrived: BuildStreams takes a null shape for the owner itself,
// and the flag keeps later calls from building again.
void Z3D_GpuMorphModifier::Prepare() {
    if (flags & StreamsBuilt) return;
    BuildStreams();
    if (owner) owner->vertexFormat = 0;
    flags |= StreamsBuilt;
}

void Z3D_GpuMorphModifier::BuildStreams() {
    if (!owner || (!shapeA && !shapeB)) return;
    const Z3D_geometric* a = shapeA ? shapeA : owner;
    const Z3D_geometric* b = shapeB ? shapeB : owner;
    const size_t n = owner->points.size();
    // A shape with fewer points than the owner gives zero offsets for the rest; its surplus points
    // are ignored.
    auto offset = [&](const Z3D_geometric* s, size_t i) {
        const Z3D_Vec3f& base = owner->points[i];
        const Z3D_Vec3f p = i < s->points.size() ? s->points[i] : base;
        return Z3D_Vec3f{p.x - base.x, p.y - base.y, p.z - base.z};
    };
    float m = -1.0f;
    for (size_t i = 0; i < n; ++i)
        for (const Z3D_Vec3f& d : {offset(a, i), offset(b, i)})
            m = std::max({m, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    std::vector<uint32_t> streams[2] = {std::vector<uint32_t>(n, 0), std::vector<uint32_t>(n, 0)};
    // Without any offset no byte would stand for zero: all bytes stay 0
    // with scale 0, and every byte then means no offset.
    if (m > 0.0f) {
        const float k = 0.5f / m;
        auto quantise = [&](float v) {
            // Maps -m..m to 0..255. With m = 2, an offset of 0 gives 128, -2 gives 0.5, which
            // rounds to the even 0, and 2 gives 255.5, which rounds to 256 and needs the clamp.
            const float q = std::nearbyint((v * k + 0.5f) * 255.0f + 0.5f);
            return uint32_t(std::clamp(q, 0.0f, 255.0f));
        };
        for (size_t i = 0; i < n; ++i)
            for (int s = 0; s < 2; ++s) {
                const Z3D_Vec3f d = offset(s == 0 ? a : b, i);
                // Bytes x, y, z, 0 in memory order.
                streams[s][i] = quantise(d.x) | (quantise(d.y) << 8) | (quantise(d.z) << 16);
            }
    }
    owner->morphStreams[0] = std::move(streams[0]);
    owner->morphStreams[1] = std::move(streams[1]);
    // Without points m is still -1, so the scale becomes 0 here too.
    scale = m > 0.0f ? m : 0.0f;
}

const mth::Matrix4* Z3D_GpuMorphModifier::ApplyGpu(Z3D_Visual* object, const mth::Matrix4* matrix, void* packet) {
    (void)object;
    if (auto* p = static_cast<Z3D_MeshPacket*>(packet)) {
        const float constant[4] = {scale, scale, scale, scale};
        p->SetConstants(1, constant);
    }
    return matrix;
}
