#pragma once

// The geometry resource: the editable mesh of a visual (points, normals,
// tangents, vertices, elements with their triangles, colour layers), the
// modifiers attached to it and the baked data the renderer draws from.

#include <cstdint>
#include <string>
#include <vector>

#include "core/math/Matrix4.h"
#include "render/scene/StoredBuffers.h"
#include "render/visuals/VisualResource.h"

class Z3D_GeometryModifier;
class Z3D_GeometricObject;
class Z3D_VertexFormatCache;
class Z3D_SortedIndexBufferSet;
struct Z3D_GpuBuild;

struct Z3D_Vec3f {
    float x = 0, y = 0, z = 0;
};
static_assert(sizeof(Z3D_Vec3f) == 12, "arrays of them are read as packed floats");

struct Z3D_Triangle {
    uint16_t points[3] = {};
    uint16_t uvs[3] = {};
    uint16_t normals[3] = {};
    uint16_t tangents[3] = {};
    uint16_t bitangents[3] = {};
    uint16_t vertices[3] = {};
    uint32_t smoothingGroups = 0;  // bit i = group i
};

struct Z3D_GeometryElement {
    static constexpr uint16_t FaceNormalsOld = 0x08;
    static constexpr uint16_t HasSecondSet = 0x20;
    static constexpr uint16_t ExtraByte = 0x80;
    static constexpr uint16_t NoMaterial = 0xFFFF;

    uint32_t TriangleCount() const { return static_cast<uint32_t>(triangles.size()); }

    uint16_t material = 0;
    uint16_t flags = 0;
    std::vector<Z3D_Triangle> triangles;
    std::vector<Z3D_Vec3f> faceNormals;  // one per triangle with face normals
    std::vector<uint16_t> secondSet;     // three per triangle with HasSecondSet
    uint16_t secondaryMaterial = NoMaterial;
    std::string name;
};

// A geometry vertex: the point and the normal it draws.
struct Z3D_LightPoint {
    uint16_t point = 0;
    uint16_t normal = 0;
};

struct Z3D_ColorLayer {
    void* gpuColors = nullptr;  // built on demand
    std::vector<uint32_t> colors;  // one per point
    float intensity = 1.0f;  // below 1 pulls the colours towards mid grey
    uint8_t role = 0xFF;  // 0, 1, 2 or none

    // What the GPU gets for a point: the colour at the layer's intensity,
    // mid grey past the colours.
    uint32_t GetBlendedColor(uint32_t point) const;
};

// Callers that change the layers of a built geometry release its colour
// buffers (Z3D_geometric::ReleaseColorBuffers): those follow layer indices.
struct Z3D_ColorLayerList {
    static constexpr uint8_t NoRole = 0xFF;
    std::vector<Z3D_ColorLayer> layers;
    int32_t roleSlots[3] = {-1, -1, -1};  // layer of each role

    Z3D_ColorLayer* Find(uint32_t role);
    // Appends a layer of count colours; a role another layer held moves.
    Z3D_ColorLayer& Add(uint32_t count, uint32_t role, uint32_t color);
    // A role other than 0-2 leaves the layer without one; indices past the
    // layers are ignored.
    void SetChannel(size_t index, uint32_t role);
    size_t Remove(size_t index);  // answers the count left
    void Clear();
    void RebuildSlots();  // later layers win a role
};

// Entries of one element's point map.
struct Z3D_ElementPointMap {
    std::vector<uint16_t> points;
    std::vector<uint16_t> vertices;
};

// The stored triangle search tree as read: bounds, 8-byte nodes (three
// quantised minimum bytes, three maximum bytes, the node word) and the
// entries of the leaves, {element, count k, k triangles} each, in node order.
struct Z3D_StoredSearchTree {
    struct Node {
        uint8_t quantMin[3] = {};
        uint8_t quantMax[3] = {};
        uint16_t word = 0;      // low 2 bits 0: a leaf of word >> 2 entries
        uint32_t firstEntry = 0;  // leaf's place in entries
    };
    float min[3] = {}, max[3] = {};
    std::vector<Node> nodes;
    std::vector<uint16_t> entries;
};

// A draw entry of the index-buffer table: the material it draws with, the
// element it draws and its range (three indices a triangle).
struct Z3D_DrawEntry {
    uint16_t material = 0;
    uint16_t element = 0;
    uint32_t start = 0, count = 0;
    uint32_t baseVertex = 0;  // the vertex its indices count from (built meshes past 16-bit indices)
};

namespace mth {
struct Transform;
}

// A segment query's record: on input the distance is the longest to accept;
// a hit writes point, unit normal and distance (world space) and sets word
// to -1.
struct Z3D_SegmentHit {
    static constexpr uint32_t StopAtFirst = 0x1, BackFaces = 0x2;
    mth::Vector3 point;
    mth::Vector3 normal;
    float distance = 0.0f;
    int32_t word = 0;
    uint32_t flags = 0;
};
// Filters of a segment query: true keeps the element or the triangle tag.
using Z3D_ElementFilter = bool (*)(void* data, uint32_t element);
using Z3D_TagFilter = bool (*)(void* data, uint32_t tag);
struct Z3D_SegmentQuery;

class StreamReader;
class Z3D_TriangleTree;
struct Z3D_TriangleAdjacency;
struct Z3D_TriangleLinks;

// The processing's arithmetic, shared with what checks it: normalising
// divides by the length ((0, 0, 0) for length 0); a corner's weight is its
// interior angle over pi (all 1 when an edge has length 0); the face normal
// is normalize(E1 x E2).
Z3D_Vec3f Z3D_Normalize(const Z3D_Vec3f& v);
Z3D_Vec3f Z3D_FaceNormal(const Z3D_Vec3f& p0, const Z3D_Vec3f& p1, const Z3D_Vec3f& p2);
void Z3D_CornerWeights(const Z3D_Vec3f& p0, const Z3D_Vec3f& p1, const Z3D_Vec3f& p2, float weights[3]);
// Tangent and bitangent of a triangle from its texture coordinates (s, t
// per corner); (1, 0, 0) for a zero result.
void Z3D_TriangleFrame(const Z3D_Vec3f p[3], const float st[3][2], Z3D_Vec3f& tangent, Z3D_Vec3f& bitangent);
// x, y, z of the tangent and w = +1 when dot(B, T x N) < 0, else -1.
void Z3D_TangentWithSign(const Z3D_Vec3f& tangent, const Z3D_Vec3f& bitangent, const Z3D_Vec3f& normal,
                         float out[4]);

class Z3D_geometric : public Z3D_VisualResource, public Z3D_AlignedAllocation {
public:
    // Geometry flags (mu32_Flags).
    static constexpr uint32_t FlattenBorders = 0x0001;
    static constexpr uint32_t NormalOverride = 0x0002;
    static constexpr uint32_t SortedIndexSet = 0x0008;  // transparent: one CPU-sorted index list
    static constexpr uint32_t OverridePerGroup = 0x0004;
    static constexpr uint32_t NoStoredArrays = 0x0080;
    static constexpr uint32_t RebuiltBySmoothing = 0x0100;
    static constexpr uint32_t KeepNormals = 0x0200;
    static constexpr uint32_t KeepNormalsAndTangents = 0x0400;
    static constexpr uint32_t SmoothWithSeams = 0x0800;
    static constexpr uint32_t PackedUVs = 0x1000;
    static constexpr uint32_t PackedUVs2 = 0x2000;
    static constexpr uint32_t FaceNormals = 0x4000;
    static constexpr uint32_t CpuModifiers = 0x8000;
    static constexpr uint32_t ColorsFromLayers = 0x20000;
    // Vertex-format bits that rule out the static flag.
    static constexpr uint32_t DynamicFormatBits = 0x5FF00040;
    // Material flag of a material some geometry draws with.
    static constexpr uint32_t MaterialUsed = 0x1000;

    static const Z3D_VisualClass* Record();

    Z3D_geometric();
    ~Z3D_geometric() override;

    const Z3D_VisualClass* GetClass() const override { return Record(); }
    Z3D_VisualResource* GetLevel(uint32_t) override { return this; }
    Z3D_VisualResource* GetLevelForObject(const Z3D_Visual*) override { return this; }
    void UpdateVertexFormat() override;
    // Offers the object to every modifier in list order to make, then
    // reset, what it keeps for it.
    void Prepare(Z3D_Visual* visual) override;
    void Forget(const Z3D_Visual* visual) override;
    void Release() override;
    void Refresh() override;
    uint32_t MarkUsedMaterials(Z3D_MaterialList* list) override;
    // The union of the flags of the multi-materials the elements use.
    uint32_t GetRequirements(const Z3D_MaterialList* list) const override;
    // The same with the object's own material instances in place of the
    // list's multi-materials they stand for.
    uint32_t GetRequirementsForObject(const Z3D_MaterialList* list, const Z3D_Visual* visual) const override;
    uint32_t SetMaterialList(Z3D_MaterialList* list) override;
    uint32_t GetElementCount() const override { return static_cast<uint32_t>(elements.size()); }
    void* GetElement(uint32_t index) override { return index < elements.size() ? &elements[index] : nullptr; }

    // Modifiers.
    void ScanModifiers();
    Z3D_GeometryModifier* FindModifier(uint32_t type, uint32_t n) const;
    bool HasModifier(const Z3D_GeometryModifier* modifier) const;
    // Appends at the end of the list (file order) and owns it.
    void AppendModifier(Z3D_GeometryModifier* modifier);
    // Passes the matrix through every CPU modifier in list order.
    const mth::Matrix4* ApplyModifiers(Z3D_Visual* object, const mth::Matrix4* matrix);
    void DestroyModifiers();

    // Editing. Indices outside the arrays are refused (false).
    bool SetPoint(uint32_t i, float x, float y, float z);
    bool SetUV(uint32_t i, float u, float v, uint32_t set);
    bool SetElement(uint32_t i, uint32_t triangleCount, uint16_t material, uint16_t secondaryMaterial,
                    bool secondSet);
    void AddElement(uint16_t material, uint16_t secondaryMaterial, uint32_t triangleCount);
    bool SetTriangle(uint32_t element, uint32_t i, const Z3D_Triangle& triangle);
    bool AppendTriangle(uint32_t element, const Z3D_Triangle& triangle);
    // The element's arrays for its triangle count: triangles, face normals
    // (with faceNormals and flag 0x08, or geometry flag 0x4000), second-set
    // indices (flag 0x20). False when the memory cannot be had.
    bool AllocateElementData(Z3D_GeometryElement& element, bool faceNormals) const;
    static void CopyElementData(Z3D_GeometryElement& destination, const Z3D_GeometryElement& source);
    // The source's triangles behind the destination's; an optional array
    // either has covers both, zeros where the other had none.
    static void AppendElementData(Z3D_GeometryElement& destination, const Z3D_GeometryElement& source);
    static void FreeElementData(Z3D_GeometryElement& element);
    uint32_t GetTotalIndexCount() const;
    // Bit k mod 32 set when draw entry k draws the element.
    uint32_t GetEntryMask(uint32_t element) const;
    // The union over the elements of that name, case ignored.
    uint32_t GetEntryMaskByName(const char* name) const;
    // Point (which 0) or vertex (which 1) index of a point-map entry; 0
    // outside the maps.
    uint32_t GetElementIndex(uint32_t which, uint32_t element, uint32_t i) const;
    void ReleaseElementPointMaps() { pointMaps.clear(); }
    void ResizeNormals(uint32_t n);
    void ResizeTangents(uint32_t n);
    void ResizeBitangents(uint32_t n);
    // One normal and one vertex per point.
    void ResetIndexing();
    // Drops the GPU data, recomputes the vertex format and moves the change
    // counter on; the GPU data is made again when next drawn.
    void Rebuild();
    void ReleaseGpuData();
    // The draw data of the stored GPU block and table, or else of the GPU
    // build of the mesh, made at the first draw.
    void BuildPackets(Z3D_Visual* visual, uint32_t flag) override;
    struct PlainGpuMesh;
    PlainGpuMesh* plainMesh = nullptr;
    // The vertex format of the GPU build: the modifiers' bits, then what the
    // arrays and colour layers call for.
    uint32_t ComputeVertexFormat();
    // The CPU half of the GPU build, groups ordered for the list (none: file
    // order). False when there is nothing to build. Welded vertices past
    // 16-bit indices go to further segments, each range with its base.
    bool ComputeGpuBuild(const Z3D_MaterialList* list, Z3D_VertexFormatCache& formats, Z3D_GpuBuild& out);
    void ReleasePlainMesh();
    // The layers' colour buffers, made again when next drawn.
    void ReleaseColorBuffers();

    // Processing. Point, normal and texture indices outside their arrays
    // read zeros and write nothing.
    void ComputeNormals();
    void RecomputeNormals();
    // False, nothing changed, when the distinct frames outgrow 16-bit indices.
    bool ComputeSmoothFrames();
    void BuildTangents();
    const std::vector<Z3D_Vec3f>& GetTangents();
    void FlattenBorderNormals();
    void ApplyNormalOverride();
    // False, nothing changed, when the vertices outgrow 16-bit indices.
    bool RebuildVertices();
    void ComputePointNormals(std::vector<Z3D_Vec3f>& out, const std::vector<Z3D_Vec3f>* from = nullptr);
    const std::vector<Z3D_Vec3f>& GetPointNormals();
    void ComputeNormalsFrom(const std::vector<Z3D_Vec3f>& from, std::vector<Z3D_Vec3f>& out) const;
    // The same from and into rows of three floats (points null: all at the
    // origin); out holds three floats for each of the geometry's normals.
    void ComputeNormalsFrom(const float* from, uint32_t pointCount, float* out) const;
    void ComputeVertexUncompressInfo();
    void ResetVertexUncompressInfo();
    void FitBoundingVolume();
    // The step after a load or a build: normals, the volume, the tree.
    void Finalize(bool buildTree, bool unused, bool recomputeNormals);
    // The run-time search tree from the points; none for too small a mesh.
    void BuildSearchTree();
    void FreeSearchTree();
    // Where the segment start + t direction first meets the mesh carried by
    // the transform (t up to the record's distance): 1 and the record
    // written, else 0. The cached element and triangle (-1: none) are tried
    // first and hold the hit afterwards; the search tree, run-time or
    // stored, is walked when there is one.
    uint32_t IntersectSegment(const mth::Transform& transform, const mth::Vector3& start,
                              const mth::Vector3& direction, Z3D_SegmentHit& hit, void* elementData, void* tagData,
                              int32_t& cachedElement, int32_t& cachedTriangle, Z3D_ElementFilter elementFilter,
                              Z3D_TagFilter tagFilter) const;
    // Tests one triangle of the query; true on a nearer hit.
    bool IntersectTriangle(Z3D_SegmentQuery& query, uint32_t element, uint32_t triangle) const;
    // 0 without points; else the box of the points and the box of the points
    // carried by the transform, each widened by 0.001, and 1.
    uint32_t GetPointBounds(const mth::Transform& transform, mth::Vector3& localMin, mth::Vector3& localMax,
                            mth::Vector3& worldMin, mth::Vector3& worldMax) const;
    // The adjacency table: neighbours across edges and user records.
    void BuildVertexTriangleLinks();
    // The element's records, the table built first when missing; null when
    // there can be none.
    Z3D_TriangleLinks* SetTriangleData(uint32_t element, uint32_t triangle, uint32_t value1, uint32_t value2,
                                       void* data, uint32_t value3, uint32_t value4, float value5);
    void ClearTriangleData(uint32_t element, uint32_t triangle);
    void FreeTriangleData();
    void FreeAdjacency();
    void* GetTriangleData(uint32_t element, uint32_t triangle) const;
    uint32_t GetTriangleValueA(uint32_t element, uint32_t triangle) const;
    uint32_t GetTriangleValueB(uint32_t element, uint32_t triangle) const;
    // Installed by nothing in the program; called when regrouping gives a
    // geometry its first normals.
    static void (*normalsHook)(uint32_t, uint32_t, Z3D_geometric*);

    // Draw preparation. Whether two objects drawing this geometry can share
    // an instanced batch.
    bool CanShareBatch(const Z3D_Visual* a, const Z3D_Visual* b) const override;
    // Only with a GPU vertex block.
    bool MayShareBatches() const override { return gpuVertices || !storedVertices.bytes.empty(); }
    // No skin, morph or other per-vertex format bits and no sorted index sets.
    static constexpr uint32_t NotPlainFormat = 0x5FF00040u, SortedIndexSets = 0x8u;
    bool IsPlainDrawable() const override {
        return (vertexFormat & NotPlainFormat) == 0 && (mu32_Flags & SortedIndexSets) == 0;
    }
    // Every drawn entry's material told the object's render flags and
    // re-examined for it (the renderer's default without a list): bit i
    // when entry i's changed, and then the object's packets are stale.
    uint32_t RefreshMaterials(Z3D_GeometricObject* object);
    // The CPU modifiers' output for the object's dynamic position (and
    // normal) copies, per GPU vertex; buffers already current for this
    // level and frame are kept. The matrix the packet uses.
    const mth::Matrix4* ApplyCpuModifiers(Z3D_GeometricObject* object, const mth::Matrix4* matrix,
                                          uint32_t frameCounter);
    // The index-buffer table's sort: the triangles of every entry drawn
    // with a transparent material (flags 0x1608) far to near for a camera
    // at world position camera, the others copied, each entry at its own
    // start in out (the table's index count; the CPU copy keeps the stored
    // order). Triangles naming a GPU vertex past the indirection read the
    // origin.
    void SortTransparentEntries(const Z3D_MaterialList* list, const mth::Matrix4& objectMatrix,
                                const mth::Vector3& camera, uint16_t* out);
    // The draw entries over the CPU copy of the indices as a set sorted for
    // each view, and the sort of its transparent entries.
    Z3D_SortedIndexBufferSet* MakeSortedSet() const;
    void SortSet(const Z3D_SortedIndexBufferSet& set, const Z3D_MaterialList* list, const mth::Matrix4& view,
                 bool currentView, uint16_t* out) const;
    static constexpr uint32_t TransparentMaterial = 0x1608;

    // The arrays for the counts (those of count 0 left empty): positions
    // and normals unless kept, light points, both channels only when
    // asked, zeroed index groups; with a colour layer count the layers are
    // made anew, each covering every vertex, layers 0 and 1 taking the two
    // channels. Always 1.
    uint32_t Allocate(uint32_t vertexCount, uint32_t normalCount, uint32_t lightPointCount, uint32_t channel1Count,
                      uint32_t groupCount, uint32_t colorLayerCount, uint32_t channel2Count, uint32_t flags,
                      bool keepPositions, bool withChannels);
    // Procedural meshes of one group (no material): attribute flags 0 ask
    // for normals and light points, otherwise 0x10 for normals and 0x08
    // for light points. 1, or 0 when the memory cannot be had.
    uint32_t BuildBox(float side, int32_t attributes);
    uint32_t BuildSphere(uint32_t divisions, uint32_t segments, float radius, int32_t attributes);
    uint32_t BuildCone(uint32_t segments, float radius, float height, bool capped, int32_t attributes);

    // Reads the stored geometry at the reader's position (key names it in
    // log lines). False, with a line naming the key, when the data breaks a
    // limit, ends early or holds a part this build cannot read; the
    // geometry is then to be released. result: the version for files below
    // 27 (0 without the marker), else the static flag.
    bool LoadStored(StreamReader& reader, void* context, uint32_t key, uint32_t& result);

    // What a load leaves for the GPU build to finish.
    static constexpr uint8_t FinishGpuData = 0x4;  // rebuild the GPU data from the mesh

    uint32_t mu32_Flags = 0;
    uint8_t pendingFinish = 0;
    // Tangent and bitangent counts kept from a file whose arrays were not read.
    uint32_t storedTangentCount = 0, storedBitangentCount = 0;
    // The texture-coordinate counts a file stores, whether or not the
    // coordinates are held (uvs, uvs2; NumUVs() counts what is held).
    uint32_t mu32_NumUVs = 0, mu32_NumUVs2 = 0;
    uint32_t vertexDeclarationId = 0;
    uint32_t materialListKey = 0;
    Z3D_StoredSearchTree storedTree;
    Z3D_StoredVertexBlock storedVertices;
    Z3D_StoredIndexTable storedTable;
    bool hasStoredTable = false;
    std::vector<Z3D_Vec3f> points;
    std::vector<Z3D_Vec3f> pointNormals;  // per point, computed on demand
    std::vector<Z3D_Vec3f> normals;
    std::vector<Z3D_Vec3f> tangents;
    std::vector<Z3D_Vec3f> bitangents;
    std::vector<Z3D_LightPoint> lightPoints;
    Z3D_ColorLayerList colorLayers;
    std::vector<float> uvs;   // two floats an entry
    std::vector<float> uvs2;
    std::vector<Z3D_GeometryElement> elements;
    std::vector<uint8_t> normalOverride;  // the 400-byte block or empty
    Z3D_GeometryModifier* modifiers = nullptr;
    Z3D_GeometryModifier* gpuModifier = nullptr;
    Z3D_TriangleTree* searchTree = nullptr;
    Z3D_TriangleAdjacency* adjacency = nullptr;
    std::vector<Z3D_ElementPointMap> pointMaps;
    uint8_t extraEntryFlag = 0, extraOffset = 0, extraCount = 0, extraEntryIndex = 0;
    float vertexUncompressInfo[4] = {0, 0, 0, 1};
    float uncompressCentre[3] = {0, 0, 0};  // published for the GPU build
    float uncompressRadius = 1.0f;
    uint32_t indexDataWord = 0;
    // Baked GPU data (any may be absent).
    void* gpuVertices = nullptr;
    void* indexBuffers = nullptr;
    void* vertexDeclaration = nullptr;
    std::vector<uint16_t> pointIBIndirection;  // point per GPU vertex
    // The GPU morph's quantised offsets of its two shapes, a word a point
    // (bytes x, y, z, 0 in memory order).
    std::vector<uint32_t> morphStreams[2];
    std::vector<Z3D_DrawEntry> drawEntries;
    std::vector<uint16_t> cpuIndices;  // the table's CPU copy, three a triangle
    bool sortEntries = false;          // the table's sort flag

    uint32_t NumPoints() const { return static_cast<uint32_t>(points.size()); }
    uint32_t NumNormals() const { return static_cast<uint32_t>(normals.size()); }
    uint32_t NumLightPoints() const { return static_cast<uint32_t>(lightPoints.size()); }
    uint32_t NumUVs() const { return static_cast<uint32_t>(uvs.size() / 2); }
    // Drawn from the stored GPU block and index table as they are, not
    // from a GPU build of the mesh.
    bool DrawsStoredGpuData() const {
        return !storedVertices.bytes.empty() && hasStoredTable && !(pendingFinish & FinishGpuData);
    }
    uint32_t NumUVs2() const { return static_cast<uint32_t>(uvs2.size() / 2); }

protected:
    // The format from base and every modifier's requirements (each told its
    // owner), then the static flag it implies.
    void SetVertexFormatFrom(uint32_t base);
};
