/*
 * Turns stored vertex and index blocks into plain records, and those records into renderer
 * objects. The read functions wrap the stream in a BlockReader, whose first failure sticks, so a
 * chain of reads can be written as one condition; a refused block may leave its record half
 * filled. The make functions then copy a complete record into device buffers or, for a sorted
 * table, into a CPU array. That array is reordered per view by SortForView, which needs the ranges
 * and indices set beforehand.
 */
#include "render/scene/StoredBuffers.h"

#include <algorithm>
#include <cstring>

#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"

namespace {

// A marker above this value announces additional words in the block; at or below it the block has
// only its basic fields.
constexpr uint32_t kMarkerBase = 0xC0DE0000u;
// The low 16 bits of a table's first word, 0x1000 to 0x1FFF, select the sorted layout. The low 12
// bits are the version, so 4101 is a sorted set of version 5.
constexpr uint32_t kSortedFirst = 4096, kSortedLast = 8191;

// Once ok_ is false every read answers false without touching the stream, so only the first
// failure is logged.
class BlockReader {
public:
    BlockReader(StreamReader& r, uint32_t key, const char* what) : r_(r), key_(key), what_(what) {}

    bool Fail(const char* why) {
        if (ok_) Z3D_Log("[Render] %s of %08X: %s; not loaded\n", what_, key_, why);
        ok_ = false;
        return false;
    }
    // Takes 64 bits so that a product of two stored 32-bit counts is compared whole instead of
    // wrapping to a small number.
    bool Need(uint64_t bytes) { return ok_ && (bytes <= r_.Remaining() || Fail("the block ends early")); }
    bool U32(uint32_t& x) { return ok_ && (r_.ReadU32(x) || Fail("the block ends early")); }
    bool U16(uint16_t& x) { return ok_ && (r_.ReadU16(x) || Fail("the block ends early")); }
    bool Skip(uint64_t n) { return Need(n) && (r_.Skip(uint32_t(n)) || Fail("the block ends early")); }
    // The length is checked before the resize, so a damaged count cannot ask for a huge
    // allocation.
    bool Bytes(std::vector<uint8_t>& out, uint64_t n) {
        if (!Need(n)) return false;
        out.resize(size_t(n));
        return r_.ReadExact(out.data(), uint32_t(n)) || Fail("the block ends early");
    }
    // Reads value by value through the stream's own ReadU16, unlike Bytes, which takes the data as
    // it lies.
    bool Halves(std::vector<uint16_t>& out, uint64_t n) {
        if (!Need(n * 2)) return false;
        out.resize(size_t(n));
        for (uint16_t& h : out)
            if (!U16(h)) return false;
        return true;
    }
    // k obsolete pairs of two u32 (wide) or two u16.
    bool SkipPairs(bool wide) {
        uint32_t k = 0;
        return U32(k) && Skip(uint64_t(k) * (wide ? 8 : 4));
    }
    StreamReader& reader() { return r_; }

private:
    StreamReader& r_;
    uint32_t key_;
    const char* what_;
    bool ok_ = true;
};

// Shared by the single-buffer reader and the plain table, so both accept the same layout. A marker
// at or below the base has no creation word after it, and the value stays -1.
bool ReadIndexBuffer(BlockReader& b, Z3D_StoredIndexBuffer& out) {
    uint32_t marker = 0, creation = 0;
    if (!b.U32(marker) || !b.U32(out.indexCount) || !b.U32(out.elementSize)) return false;
    out.creationValue = -1;
    if (marker > kMarkerBase) {
        if (!b.U32(creation)) return false;
        out.creationValue = int32_t(creation);
    }
    if (!b.U32(out.vertexCount)) return false;
    // Checked before the data is read, because the element size decides how many bytes belong to
    // this buffer: 6 indices of 2 bytes take 12.
    if (out.elementSize != 2 && out.elementSize != 4) return b.Fail("an index buffer has indices of neither 2 nor 4 bytes");
    // Index data is copied as stored, whatever the byte order.
    return b.Bytes(out.bytes, uint64_t(out.indexCount) * out.elementSize);
}

bool ReadPlainTable(BlockReader& b, Z3D_StoredIndexTable& t) {
    const uint32_t v = t.version;
    uint32_t n = 0, buffers = 0;
    if (!b.U32(n) || !b.U32(buffers) || !b.U32(t.tableValue)) return false;
    // The fewest bytes a range can take in this version: 8 in version 0, 20 in version 3, where
    // the last 4 are the pair count. The pairs themselves are checked by SkipPairs.
    const uint64_t perRange = 8 + (v >= 1 ? 4 : 0) + (v >= 2 ? 4 : 0) + (v >= 6 ? 4 : 0) + (v == 3 || v == 4 ? 4 : 0);
    // 16 bytes are the four words each index buffer has at least. Both counts are weighed here,
    // before either vector is sized by them.
    if (!b.Need(uint64_t(n) * perRange + uint64_t(buffers) * 16)) return false;
    t.ranges.assign(n, Z3D_IndexStreamSet::Range{});
    for (Z3D_IndexStreamSet::Range& r : t.ranges) {
        uint32_t* w = r.words;
        // Versions below 2 store no material index, so -1 stands unless the read below replaces
        // it.
        w[0] = 0xFFFFFFFFu;
        // The stream has the index count ahead of the first index, the reverse of their order in
        // the range words.
        if (!b.U32(w[3]) || !b.U32(w[2])) return false;
        if (v >= 1 && !b.Skip(4)) return false;
        if (v >= 2 && !b.U32(w[0])) return false;
        if (v >= 6 && !b.U32(w[1])) return false;
        if ((v == 3 || v == 4) && !b.SkipPairs(v == 3)) return false;
    }
    t.buffers.assign(buffers, Z3D_StoredIndexBuffer{});
    for (Z3D_StoredIndexBuffer& buffer : t.buffers)
        if (!ReadIndexBuffer(b, buffer)) return false;
    return true;
}

bool ReadSortedSet(BlockReader& b, Z3D_StoredIndexTable& t) {
    const uint32_t v = t.version;
    uint32_t n = 0, count = 0;
    if (!b.U32(n) || !b.U32(count)) return false;
    if (v >= 5 && !b.U32(t.vertexCount)) return false;
    // Four words per range, one of them skipped; versions 3 to 5 add a pair count and versions
    // from 7 an element index. Version 6 has neither and stays at 16 bytes.
    const uint64_t perRange = 16 + (v >= 7 ? 4 : 0) + (v >= 3 && v <= 5 ? 4 : 0);
    if (!b.Need(uint64_t(n) * perRange + uint64_t(count) * 2)) return false;
    t.ranges.assign(n, Z3D_IndexStreamSet::Range{});
    for (Z3D_IndexStreamSet::Range& r : t.ranges) {
        uint32_t* w = r.words;
        if (!b.U32(w[3]) || !b.U32(w[2]) || !b.Skip(4) || !b.U32(w[0])) return false;
        if (v >= 7 && !b.U32(w[1])) return false;
        if (v >= 3 && v <= 5 && !b.SkipPairs(v == 3)) return false;
    }
    return b.Halves(t.indices, count);
}

}  // namespace

bool Z3D_ReadVertexBuffer(StreamReader& reader, Z3D_StoredVertexBlock& out, uint32_t key) {
    BlockReader b(reader, key, "a vertex buffer");
    uint32_t size = 0;
    if (!b.U32(out.word) || !b.U32(size)) return false;
    // A marker one above the base brings 3 words, a higher one 4. They follow the size, so they
    // must be read before the data.
    out.extraCount = out.word > kMarkerBase + 1 ? 4 : out.word > kMarkerBase ? 3 : 0;
    for (uint32_t i = 0; i < out.extraCount; ++i)
        if (!b.U32(out.extra[i])) return false;
    return b.Bytes(out.bytes, size);
}

bool Z3D_ReadIndexBuffer(StreamReader& reader, Z3D_StoredIndexBuffer& out, uint32_t key) {
    BlockReader b(reader, key, "an index buffer");
    return ReadIndexBuffer(b, out);
}

bool Z3D_ReadIndexBufferSet(StreamReader& reader, Z3D_StoredIndexTable& out, uint32_t key) {
    BlockReader b(reader, key, "an index-buffer table");
    uint32_t first = 0;
    if (!b.U32(first)) return false;
    const uint32_t w = first & 0xFFFFu;
    out = Z3D_StoredIndexTable{};
    out.version = w & 0xFFFu;
    out.sorted = w >= kSortedFirst && w <= kSortedLast;
    return out.sorted ? ReadSortedSet(b, out) : ReadPlainTable(b, out);
}

// The base starts with no ranges and the count is set afterwards, because a virtual call made by
// the base constructor would not reach the override that sizes firstIndices.
Z3D_SortedIndexBufferSet::Z3D_SortedIndexBufferSet(uint32_t rangeCount) : Z3D_IndexStreamSet(0, 1, 0) {
    if (rangeCount) SetRangeCount(rangeCount);
}

// Resets the recorded first indices to 0, so ranges have to be set after the count.
void Z3D_SortedIndexBufferSet::SetRangeCount(uint32_t n) {
    Z3D_IndexStreamSet::SetRangeCount(n);
    firstIndices.assign(n, 0);
}

void Z3D_SortedIndexBufferSet::SetRange(uint32_t index, const Range& range) {
    Z3D_IndexStreamSet::SetRange(index, range);
    if (index < firstIndices.size()) firstIndices[index] = range.words[2];
}

// Must come before SetIndices, which copies as many indices as are set here. The CPU array is
// 16-bit whatever elementSize says.
void Z3D_SortedIndexBufferSet::AddIndexList(uint32_t slot, uint32_t count, uint32_t elementSize, int32_t value) {
    indexCount = count;
    cpuIndices.assign(count, 0);
    SetSharedStream(slot, count, elementSize, value);
}

// The source must hold indexCount indices; a null one leaves the array as it was and only the
// vertex count is passed on.
void Z3D_SortedIndexBufferSet::SetIndices(const uint16_t* source, uint32_t vertexCount) {
    if (source && indexCount) std::memcpy(cpuIndices.data(), source, size_t(indexCount) * 2);
    if (streamCount && streams[0]) streams[0]->vertexCount = vertexCount;
}

void Z3D_SortedIndexBufferSet::SortForView(const mth::Matrix4& view, const PointOf& point,
                                           const std::function<bool(uint32_t range)>& sorts, uint16_t* out) const {
    mth::Matrix4 inverse;
    mth::MTH_Matrix4InvertAffine(inverse, view);
    // The inverse view's translation is the camera in object space, where the points are. Three
    // times it is compared with the sum of three corners, which saves dividing for the centre: a
    // centre 2 units away gets key 36, one 1 unit away 9.
    const mth::Vector3 c = inverse.Translation();
    const float cx = 3 * c.x, cy = 3 * c.y, cz = 3 * c.z;
    const auto total = uint32_t(std::min<size_t>(indexCount, cpuIndices.size()));
    std::vector<std::pair<uint32_t, uint32_t>> keyed;  // key, triangle
    for (uint32_t i = 0; i < rangeCount; ++i) {
        const uint32_t start = std::min(ranges[i].words[2], total);
        // Clamped to the list and cut to whole triangles: with 100 indices, a range of 12 from 96
        // has 4 left and keeps 3. Indices cut off here are not written to out.
        const uint32_t count = std::min(ranges[i].words[3], total - start) / 3 * 3;
        const uint16_t* from = cpuIndices.data() + start;
        uint16_t* to = out + start;
        if (!sorts(i)) {
            if (count) std::memcpy(to, from, size_t(count) * 2);
            continue;
        }
        keyed.clear();
        for (uint32_t t = 0; t < count / 3; ++t) {
            const mth::Vector3 a = point(from[t * 3]), b = point(from[t * 3 + 1]), d = point(from[t * 3 + 2]);
            const float x = a.x + b.x + d.x - cx, y = a.y + b.y + d.y - cy, z = a.z + b.z + d.z - cz;
            const float key = x * x + y * y + z * z;
            uint32_t bits;
            // A sum of squares is never negative, and such floats order the same as their bit
            // patterns. Integers also keep the sort's ordering valid if a key is NaN.
            std::memcpy(&bits, &key, 4);
            keyed.push_back({bits, t});
        }
        // Keys compared as unsigned bit patterns, the farthest first.
        std::sort(keyed.begin(), keyed.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
        for (size_t k = 0; k < keyed.size(); ++k) std::memcpy(to + k * 3, from + keyed[k].second * 3, 6);
    }
}

void Z3D_SortedIndexBufferSet::SortForCurrentView(const mth::Matrix4& object, const PointOf& point,
                                                  const std::function<bool(uint32_t range)>& sorts,
                                                  uint16_t* out) const {
    mth::Matrix4 view;
    // Object matrix first, then the view, giving object to view space; without a renderer the
    // object matrix alone serves as the view.
    mth::MTH_Matrix4Mul(view, object, g_Z3DRenderer ? g_Z3DRenderer->view : mth::Matrix4::Identity());
    SortForView(view, point, sorts, out);
}

// Null also for a block with no bytes, so null does not by itself mean that the device refused.
Z3D_GeometryBuffer* Z3D_MakeVertexBuffer(const Z3D_StoredVertexBlock& block, const char* name) {
    if (block.bytes.empty()) return nullptr;
    Z3D_GeometryBuffer* h = Z3D_CreateGeometryBuffer(uint32_t(block.bytes.size()), name, false);
    void* out = nullptr;
    if (!h || !h->buffer || !h->Lock(&out, false) || !out) {
        Z3D_GeometryBuffer::Destroy(h);
        return nullptr;
    }
    std::memcpy(out, block.bytes.data(), block.bytes.size());
    h->UnlockIfLocked();
    return h;
}

Z3D_IndexStreamSet* Z3D_MakeIndexBufferSet(const Z3D_StoredIndexTable& t) {
    const auto n = uint32_t(t.ranges.size());
    if (t.sorted) {
        auto* set = new Z3D_SortedIndexBufferSet(n);
        set->AddIndexList(0, uint32_t(t.indices.size()), 2, -1);
        set->SetIndices(t.indices.data(), t.vertexCount);
        for (uint32_t i = 0; i < n; ++i) set->SetRange(i, t.ranges[i]);
        return set;
    }
    auto* set = new Z3D_IndexStreamSet(n, uint32_t(t.buffers.size()), t.tableValue);
    for (uint32_t i = 0; i < n; ++i) set->SetRange(i, t.ranges[i]);
    for (uint32_t i = 0; i < t.buffers.size(); ++i) {
        const Z3D_StoredIndexBuffer& b = t.buffers[i];
        set->SetStream(i, b.indexCount, b.elementSize, nullptr, b.creationValue, false);
        // One missing buffer discards the whole set, so the caller gets either every stream or
        // null.
        if (!set->streams[i] || !set->streams[i]->buffer) {
            delete set;
            return nullptr;
        }
        if (b.indexCount) set->FillStream(i, b.bytes.data(), b.vertexCount);
        // Stored here because a buffer without indices skips the FillStream call that is handed
        // this count.
        set->streams[i]->vertexCount = b.vertexCount;
    }
    return set;
}
