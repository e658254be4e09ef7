// Binding and drawing one element of a mesh outside the packet drawer: the
// mesh's declaration for the current pass, its index stream and streams,
// then a range of its index-stream set.

#include <d3d9.h>

#include "render/device/Buffers.h"
#include "render/device/Device.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/InstanceData.h"
#include "render/device/MeshGeometry.h"
#include "render/device/RenderPass.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"

namespace {

constexpr uint32_t kInstanceConstantRegister = 54;

}  // namespace

// Leaves the state that DrawMeshRange relies on: the set is remembered in currentIndexSet, and the
// index buffer and streams stay bound on the device. Without a device or a set it returns early
// and the previous set remains current.
void Z3D_Renderer::BindMeshStreams(Z3D_VertexFormat* format, Z3D_IndexStreamSet* set, const Z3D_MeshStream* streams,
                                   uint32_t count) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d || !set) return;
    const Z3D_RenderPass* pass = currentPass;
    // Passes of the depth kinds draw with the set's second stream.
    const uint32_t passFlags = pass && pass->packet ? pass->packet->flags : 0;
    // A set with a single stream falls back to stream 0 even in those passes.
    const uint32_t stream = (passFlags & 0x22) && set->streamCount > 1 ? 1 : 0;
    currentIndexSet = set;
    if (format) {
        // The remainder keeps the index inside the builders array whatever the pass carries;
        // without a pass, variant 0 is used.
        const uint32_t variant = pass ? pass->extra % Z3D_VertexFormat::VariantCount : 0;
        if (IDirect3DVertexDeclaration9* decl = format->builders[variant].Declaration()) d->SetDeclaration(decl);
    }
    Z3D_IndexStream* indices = stream < set->streamCount ? set->streams[stream] : nullptr;
    d->SetIndices(indices && indices->buffer ? indices->buffer->Buffer() : nullptr);
    bool instancing = false;
    for (uint32_t i = 0; i < count && i < Z3D_Device::Streams; ++i) {
        const Z3D_MeshStream& s = streams[i];
        IDirect3DVertexBuffer9* buffer = s.buffer ? s.buffer->Buffer() : nullptr;
        // A non-zero count selects instancing instead of an ordinary stream binding. The fields
        // are filled in before BeginInstancing is called, and entries after this one are not
        // looked at.
        if (s.instanceCount) {
            // The instance data is the last stream bound.
            d->instancing.stream = i;
            d->instancing.buffer = buffer;
            d->instancing.stride = s.stride;
            d->instancing.offset = s.offset;
            d->instancing.count = s.instanceCount;
            d->BeginInstancing();
            instancingActive = instancing = true;
            break;
        }
        d->SetStreamSource(i, buffer, s.stride, (s.flags & Z3D_MeshStream::FromStart) ? 0 : s.offset);
    }
    // instancingActive outlives the call, so the first mesh without instance data ends the
    // instancing an earlier mesh began.
    if (!instancing && instancingActive) EndInstancing();
}

// Draws from the set bound last, so BindMeshStreams has to come first.
void Z3D_Renderer::DrawMeshRange(uint32_t range) {
    Z3D_Device* d = g_Z3DDevice;
    const Z3D_IndexStreamSet* set = currentIndexSet;
    // Ranges come from mesh data: an index past the set draws nothing.
    if (!d || !set || range >= set->rangeCount || !set->ranges) return;
    // Word 2 is where the range starts and word 3 how many indices it has, or vertices for an
    // unindexed set; the draws below want primitives, so the count is converted.
    const uint32_t first = set->ranges[range].words[2], count = set->ranges[range].words[3];
    if (count == 0) return;
    const uint32_t vertices = set->streamCount && set->streams[0] ? set->streams[0]->vertexCount : 0;
    // The set's kind: 4 unindexed list, 0 indexed list, else indexed strip.
    // The draws take engine primitive codes (0 triangle list, 4 strip).
    switch (set->primitiveKind) {
        // A list takes three entries per triangle: a count of 36 gives 12 triangles, and a
        // remainder is dropped by the division.
        case 4: d->Draw(0, first, count / 3); break;
        case 0: d->DrawIndexed(0, 0, 0, vertices, first, count / 3); break;
        default:
            // A strip of n indices makes n - 2 triangles, so 10 give 8. The check for 3 keeps the
            // unsigned subtraction from wrapping on a count of 1.
            if (count >= 3) d->DrawIndexed(4, 0, 0, vertices, first, count - 2);
            break;
    }
}

void Z3D_Renderer::DrawMeshElement0(Z3D_MeshGeometry* mesh) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d || !mesh) return;
    BindMeshStreams(mesh->format, mesh->indices, &mesh->stream, 1);
    if (mesh->flags & Z3D_MeshGeometry::HasInstanceConstant)
        d->SetVertexShaderConstants(kInstanceConstantRegister, mesh->instanceConstant, 1);
    DrawMeshRange(0);
}

void Z3D_Renderer::PrepareMeshInstanceData(Z3D_MeshGeometry* mesh, const void* instanceData) {
    Z3D_InstanceDataTextures* pair = g_Z3D_InstanceData;
    if (!mesh || !mesh->writeInstanceData || !pair) return;
    uint32_t pitch = 0;
    float* texels = pair->Map(&pitch);
    if (!texels) return;
    // Whole instances per row times rows: with a 105 x 150 texture, 35 * 150 = 5250.
    const uint32_t capacity = pair->width / Z3D_InstanceDataTextures::TexelsPerInstance * pair->height;
    const uint32_t written = mesh->writeInstanceData(*mesh, instanceData, texels, pitch, capacity);
    // Unmap must follow every successful Map, even when nothing was written, or the next Map is
    // refused. The callback's answer is capped so that the recorded count never exceeds what the
    // texture holds.
    pair->Unmap(written < capacity ? written : capacity);
}

void Z3D_Renderer::DrawMeshWithStream(Z3D_MeshGeometry* mesh, Z3D_VertexFormat* format, uint32_t key) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d || !mesh) return;
    // This has to run before the array below copies mesh->stream, otherwise the copy would still
    // hold the null buffer.
    if (!mesh->stream.buffer && mesh->createStream) mesh->createStream(*mesh);
    Z3D_MeshStream streams[2] = {mesh->stream, {}};
    uint32_t count = 1;
    // A key that is not in the table is no error: the mesh is then drawn with its own stream
    // alone.
    if (const Z3D_MeshStream* second = mesh->FindStream(key)) {
        streams[1] = *second;
        count = 2;
    }
    BindMeshStreams(format, mesh->indices, streams, count);
    // Sent whatever the mesh's flags say, unlike in DrawMeshElement0, which tests
    // HasInstanceConstant.
    d->SetVertexShaderConstants(kInstanceConstantRegister, mesh->instanceConstant, 1);
    DrawMeshRange(0);
}
