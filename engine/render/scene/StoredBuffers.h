#pragma once

// Vertex buffers, index buffers and index-buffer tables as geometry
// resources store them. The readers fill plain records first (every count
// weighed against the bytes left), so that a damaged block is refused
// before anything is made on the device; the makers then turn a record
// into the renderer's objects.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/math/Matrix4.h"
#include "render/device/GeometryBuffers.h"

class StreamReader;

struct Z3D_StoredVertexBlock {
    uint32_t word = 0;
    uint32_t extra[4] = {};
    uint32_t extraCount = 0;
    std::vector<uint8_t> bytes;
};

struct Z3D_StoredIndexBuffer {
    uint32_t indexCount = 0;
    uint32_t elementSize = 2;
    int32_t creationValue = -1;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> bytes;  // indexCount x elementSize, as stored
};

// Range words: material index (-1 when not stored), element index, first
// index, index count.
struct Z3D_StoredIndexTable {
    uint32_t version = 0;
    bool sorted = false;
    uint32_t tableValue = 0;  // plain tables
    std::vector<Z3D_IndexStreamSet::Range> ranges;
    std::vector<Z3D_StoredIndexBuffer> buffers;  // plain tables
    // Sorted sets keep their indices on the CPU.
    uint32_t vertexCount = 0;
    std::vector<uint16_t> indices;
};

// Each false, with a line naming the key, when a count outgrows the bytes
// left or a size is not one the device takes; the stream is then not to be
// read further.
bool Z3D_ReadVertexBuffer(StreamReader& reader, Z3D_StoredVertexBlock& out, uint32_t key);
bool Z3D_ReadIndexBuffer(StreamReader& reader, Z3D_StoredIndexBuffer& out, uint32_t key);
bool Z3D_ReadIndexBufferSet(StreamReader& reader, Z3D_StoredIndexTable& out, uint32_t key);

// A table whose indices stay on the CPU to be sorted for each view before
// they are drawn; slot 0 holds no GPU buffer of its own.
class Z3D_SortedIndexBufferSet final : public Z3D_IndexStreamSet {
public:
    explicit Z3D_SortedIndexBufferSet(uint32_t rangeCount);

    void SetRangeCount(uint32_t n) override;
    void SetRange(uint32_t index, const Range& range) override;
    // index count = count, a CPU array of that many indices; the slot keeps
    // a record without a buffer.
    void AddIndexList(uint32_t slot, uint32_t count, uint32_t elementSize, int32_t value);
    void SetIndices(const uint16_t* source, uint32_t vertexCount);
    // Writes the index list into out (index count indices): the triangles
    // of each range that `sorts` names far to near from the camera of the
    // view matrix (object to view space), by |P0 + P1 + P2 - 3 camera|^2 of
    // their points, the other ranges as they are.
    using PointOf = std::function<mth::Vector3(uint16_t index)>;
    void SortForView(const mth::Matrix4& view, const PointOf& point, const std::function<bool(uint32_t range)>& sorts,
                     uint16_t* out) const;
    // The same for the object's matrix and the renderer's current view.
    void SortForCurrentView(const mth::Matrix4& object, const PointOf& point,
                            const std::function<bool(uint32_t range)>& sorts, uint16_t* out) const;

    uint8_t sortedFlag = 1;
    std::vector<uint16_t> cpuIndices;
    uint32_t indexCount = 0;
    std::vector<uint32_t> firstIndices;  // each range's first index
};

// The renderer's objects for a record (null when the device refuses one).
Z3D_GeometryBuffer* Z3D_MakeVertexBuffer(const Z3D_StoredVertexBlock& block, const char* name);
Z3D_IndexStreamSet* Z3D_MakeIndexBufferSet(const Z3D_StoredIndexTable& table);
