/*
 * Turns a terrain patch stream into a record whose index and vertex data are already repeated 32
 * times. Load hands the key's stream to TRN_ReadPatchStream, which reads the resource header,
 * allocates the record and lets TRN_ReadPatchBuffers fill it, with ReadGroup doing the work for
 * each group named in the mask. A failure below the header logs its reason and comes back as
 * false, and TRN_ReadPatchStream then deletes the half-filled record. Anyone calling
 * TRN_ReadPatchBuffers directly must discard the record on false.
 */
#include "render/visuals/TerrainPatches.h"

#include <algorithm>
#include <new>

#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "render/materials/KeyData.h"
#include "render/device/RenderLog.h"

namespace {

// The result is false in every case, so a caller can log and fail in one return statement.
bool Refuse(uint32_t key, const char* why) {
    Z3D_Log("[Render] terrain patches %08X: %s; not loaded\n", key, why);
    return false;
}

// The index list is checked in full before g is touched, but a failure in the sub-blocks leaves g
// partly filled with its state already 0.
bool ReadGroup(TerrainPatchGroup& g, StreamReader& r, uint32_t key) {
    using TPB = TerrainPatchBuffers;
    uint16_t n = 0, v = 0, s = 0;
    if (!r.ReadU16(n) || !r.ReadU16(v)) return Refuse(key, "the data ends in a group");
    if (n % 3 != 0) return Refuse(key, "an index count of no whole triangles");
    // 32 copies of the list must count in 16 bits.
    if (uint32_t(n) * TPB::Copies > 0xFFFF) return Refuse(key, "an index count past 2047");
    if (v > TerrainPatchGroup::MaxSubBlocks) return Refuse(key, "more than 4 sub-blocks");
    // Two bytes an index, compared with what is left before the list is allocated.
    if (uint32_t(n) * 2 > r.GetStream()->Remaining()) return Refuse(key, "an index count past the data");
    std::vector<uint16_t> list(n);
    for (uint16_t& i : list)
        if (!r.ReadU16(i)) return Refuse(key, "the data ends in the indices");
    if (!r.ReadU16(s)) return Refuse(key, "the data ends before the vertex count");
    for (uint16_t i : list)
        if (i >= s) return Refuse(key, "an index past the patch's vertices");
    // The last copy's indices must stay 16-bit.
    if (n && uint32_t(TPB::Copies - 1) * s + *std::max_element(list.begin(), list.end()) > 0xFFFF)
        return Refuse(key, "indices past 16 bits");
    g.state = 0;
    // The cast loses nothing: the largest count that passes both checks is 2046, and 2046 * 32 =
    // 65472.
    g.totalIndices = uint16_t(n * TPB::Copies);
    g.subBlocks = v;
    g.indices.resize(size_t(n) * TPB::Copies);
    // Copy c points at its own run of vertices. With s = 100, index 7 of the list becomes 307 in
    // copy 3.
    for (uint32_t c = 0; c < TPB::Copies; ++c)
        for (uint32_t i = 0; i < n; ++i) g.indices[c * n + i] = uint16_t(c * s + list[i]);
    for (uint32_t j = 0; j < v; ++j) {
        // Sub-block 0 takes the vertex count read before the groups of vertices; each later one
        // brings its own.
        uint16_t count = s, reserved = 0;
        if (j > 0 && !r.ReadU16(count)) return Refuse(key, "the data ends in a sub-block");
        if (!r.ReadU16(reserved)) return Refuse(key, "the data ends in a sub-block");
        g.vertexCounts[j] = count;
        g.triangleCounts[j] = uint16_t(n / 3);
        const uint32_t bytes = uint32_t(count) * TPB::VertexBytes;
        if (bytes > r.GetStream()->Remaining()) return Refuse(key, "vertices past the data");
        std::vector<uint8_t> one(bytes);
        if (!r.ReadExact(one.data(), bytes)) return Refuse(key, "the data ends in the vertices");
        for (uint32_t k = 0; k < count; ++k) {
            uint8_t* vertex = one.data() + size_t(k) * TPB::VertexBytes;
            // Bytes 16 to 19 go into bytes 3, 7, 11 and 15. Byte 15 holds its value just until the
            // copies are tagged below.
            for (int b = 0; b < 4; ++b) vertex[3 + 4 * b] = vertex[16 + b];
        }
        std::vector<uint8_t>& out = g.vertices[j];
        out.resize(size_t(bytes) * TPB::Copies);
        for (uint32_t c = 0; c < TPB::Copies; ++c) {
            uint8_t* copy = out.data() + size_t(c) * bytes;
            std::copy(one.begin(), one.end(), copy);
            // The tag runs from 0 to 31 and must be written after the copy, which would overwrite
            // it.
            for (uint32_t k = 0; k < count; ++k) copy[size_t(k) * TPB::VertexBytes + 15] = uint8_t(c);
        }
    }
    return true;
}

}  // namespace

bool TRN_ReadPatchBuffers(TerrainPatchBuffers& out, StreamReader& r, uint32_t key) {
    uint16_t version = 0, scaleCount = 0;
    if (!r.ReadU16(version) || !r.ReadU16(out.groupMask)) return Refuse(key, "the data ends in its opening");
    // An older version succeeds with the mask alone read; groups and scales keep what the record
    // held.
    if (version < 4) return true;
    if (!r.ReadU16(scaleCount)) return Refuse(key, "the data ends before the scales");
    if (scaleCount > TerrainPatchBuffers::MaxScales) return Refuse(key, "more than 16 scales");
    for (uint32_t i = 0; i < scaleCount; ++i) {
        float value = 0;
        if (!r.ReadF32(value)) return Refuse(key, "the data ends in the scales");
        // A sixteenth of the stored value: 16 gives 1.0, and a stored 1 gives the record's default
        // of 0.0625.
        out.scales[i] = value * 0.0625f;
    }
    // Bits 0 and 1 each announce one group, in that order in the stream. A mask of 2 reads
    // groups[1] and leaves groups[0] Absent.
    for (uint32_t g = 0; g < 2; ++g)
        if ((out.groupMask >> g) & 1)
            if (!ReadGroup(out.groups[g], r, key)) return false;
    // The word has to be there, but its value is not compared with anything.
    uint32_t end = 0;
    if (!r.ReadU32(end)) return Refuse(key, "the data ends before its end word");
    return true;
}

TerrainPatchBuffers* TRN_ReadPatchStream(Stream* stream, uint32_t key) {
    StreamReader reader(stream, false);
    ResourceHeader header;
    if (header.Read(reader) == 0) {
        Z3D_Log("[Render] terrain patches %08X are damaged (%s); not loaded\n", key,
                ResourceHeader::ErrorText(header.GetError()));
        return nullptr;
    }
    auto* buffers = new (std::nothrow) TerrainPatchBuffers;
    if (!buffers) return nullptr;
    // The vectors grow with throwing allocations, so running out of memory lands in the catch and
    // shares the delete below.
    try {
        if (TRN_ReadPatchBuffers(*buffers, reader, key)) return buffers;
    } catch (const std::bad_alloc&) {
        Z3D_Log("[Render] terrain patches %08X: no memory for its buffers; not loaded\n", key);
    }
    delete buffers;
    return nullptr;
}

void* TerrainPatchBuffers::Load(loa::LoadRequest* request) {
    const uint32_t key = request->key;
    return Z3D_ReadKeyEntry(key, "terrain patches",
                            [key](Stream* stream) -> void* { return TRN_ReadPatchStream(stream, key); });
}

void TerrainPatchBuffers::Release(TerrainPatchBuffers* buffers) {
    if (!buffers) return;
    loa::Interface* loader = loa::GetInterface();
    if (!loader || loader->Release(buffers)) delete buffers;
}
