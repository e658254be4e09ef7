#pragma once

// The lists into which each frame's visible visual objects are routed by
// their flags word, one per kind of drawing work, and their sorting: by
// key near or far first, with sorting planes for the order between large
// transparent surfaces.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"
#include "render/materials/Visual.h"
#include "render/visuals/VisualTypes.h"

struct Z3D_SortingPlane;

class Z3D_RenderList {
public:
    explicit Z3D_RenderList(uint32_t capacity = 0) { Reserve(capacity); }
    virtual ~Z3D_RenderList() = default;
    // The capacity exactly (never below the count).
    virtual void Reserve(uint32_t n);
    virtual void Sort() {}
    // False, the visual dropped, when the array cannot grow.
    virtual bool Add(Z3D_Visual* visual);
    // Add of the lists' own classes, inline while there is room.
    bool Append(Z3D_Visual* visual) {
        if (items.size() < capacity) {
            items.push_back(visual);
            return true;
        }
        return Add(visual);
    }

    uint32_t Count() const { return uint32_t(items.size()); }
    uint32_t Capacity() const { return capacity; }
    Z3D_Visual* operator[](uint32_t i) const { return items[i]; }
    void Clear() { items.clear(); }
    // Prepares every geometric object of the list not yet prepared in the
    // renderer's current frame.
    void PrepareForFrame(uint32_t flag);

    std::vector<Z3D_Visual*> items;
    int32_t spare = -1;

protected:
    // Room for one more, growing when full; false when it cannot grow.
    bool Room();
    uint32_t capacity = 0;
};

// Descending order value: the draw-order byte, plus 100 with state bit 0x40.
class Z3D_PriorityList final : public Z3D_RenderList {
public:
    using Z3D_RenderList::Z3D_RenderList;
    void Sort() override;
    static uint32_t OrderValue(const Z3D_Visual* visual);
};

class Z3D_PlaneSortedList final : public Z3D_RenderList {
public:
    static constexpr uint32_t MaxPlanes = 20;
    static constexpr uint16_t None = 0xFFFF;
    static constexpr uint32_t RadixFrom = 60;

    struct PlaneNode {
        mth::Vector3 point;  // the visual's reference point, world space
        float cameraSide = 0;
        Z3D_Visual* visual = nullptr;
        uint16_t first = None, second = None;
        mth::Vector3 normal;  // world space, not normalised
        float d = 0;
        uint16_t output = 0;  // the visual's place in the sorted list
        uint8_t priority = 0;
    };
    struct Item {
        mth::Vector3 point;
        uint32_t key = 0;
        Z3D_Visual* visual = nullptr;
    };

    Z3D_PlaneSortedList(float sign, uint32_t capacity) : Z3D_RenderList(capacity), sign(sign) {}
    // Sorts for the renderer's camera and twice its far distance.
    void Sort() override;
    // One visual into the sorted list at its place.
    bool Insert(Z3D_Visual* visual);
    // Ascending keys: an exchange sort below 60 items, a stable radix sort
    // from 60.
    static void SortByKey(Item* items, uint32_t count);

    float sign;
    int32_t planesEnabled = 1;
    float twiceFar = 20000.0f;
    PlaneNode nodes[MaxPlanes];
    uint16_t root = None, nodeCount = 0;

private:
    uint32_t KeyOf(Z3D_Visual* visual, const Z3D_Visual::DepthAxis& axis, mth::Vector3& point,
                   const Z3D_SortingPlane** plane = nullptr) const;
    void AddNode(const Item& item, const Z3D_SortingPlane& plane);
    float Side(const PlaneNode& n, const mth::Vector3& p) const;
    void Emit(uint16_t node, Item* items, uint32_t count);
    void EmitSubtree(uint16_t node);
    void Output(Z3D_Visual* visual) { items[out_++] = visual; }
    // A range's (key, position) pairs in ascending order; from 60 items the
    // order the same range had in the last sort is tried first.
    const std::vector<uint64_t>& SortedPairs(std::vector<uint64_t>& pairs);

    mth::Vector3 camera_;
    uint32_t out_ = 0;
    // Per range sorted by key in one sort, in the order they come: the
    // positions of its items in key order.
    std::vector<std::vector<uint32_t>> lastOrders_;
    uint32_t rangesSorted_ = 0;
};

// Calls each visual's draw resource's pre-render (which 0) or its
// after-opaque hook (which 1), in list order.
void Z3D_CallRenderHooks(const Z3D_RenderList& list, uint32_t which);

// What a view's cull hands its visuals to: the main collector or a shadow
// view's.
class ThreeOpBase {
public:
    virtual ~ThreeOpBase() = default;
    virtual void Clear() = 0;
    virtual void AddVisual(Z3D_Visual* visual) = 0;
    virtual void Finish() = 0;
    // A view's collection starts: emptied, routing for the renderer's
    // project id and mode word (1 while the renderer lights forward), and
    // levels of detail chosen from the renderer's camera.
    void Begin(int32_t project, uint32_t rendererMode);

    // The flag bits of the visuals the cull hands over.
    uint32_t kind = 0xFFFFFFFFu;
    uint32_t mode = 0;
    int32_t projectId = 1;
    // The camera vectors a level-of-detail set chooses its level by.
    Z3D_LodView lodView;

protected:
    // A geometric object drawing a level-of-detail set gets the level for
    // the camera.
    void SelectLevel(Z3D_Visual* visual) const;
};

// The main collector's 25 lists, filled by the flags words of the visuals
// added since the last clear.
class Z3D_VisualCollector : public ThreeOpBase {
public:
    static constexpr uint32_t ListCount = 25;
    // The lists by position, as the passes read them.
    enum ListId : uint32_t {
        L1 = 1, L2, L3, L4, L5, L6, L7, L8, L9, L10, L11, L12, L13,
        L14, L15, L16, L17, L18, L19, L20, L21, L22, L23, L24, L25,
    };
    // The bit of the masked state word that puts a visual into L25 (the
    // interface bucket: movie plates). Not the render flags' 0x40000, which
    // every geometric object starts with.
    static constexpr uint32_t InterfaceStateFlag = 0x40000;

    Z3D_VisualCollector();
    ~Z3D_VisualCollector() override;
    Z3D_VisualCollector(const Z3D_VisualCollector&) = delete;
    Z3D_VisualCollector& operator=(const Z3D_VisualCollector&) = delete;

    void Clear() override;
    // Routes the visual and the rest of its chain.
    void AddVisual(Z3D_Visual* visual) override;
    // Prepares, batches and sorts the lists and submits the queued jobs.
    void Finish() override;
    // The source's visuals into L3 by mask A and L4 by mask B; the number read.
    virtual uint32_t AddFlaggedVisuals(const Z3D_RenderList& source, uint32_t maskA, uint32_t maskB);

    // List n of the table (1 to 25).
    Z3D_RenderList& List(uint32_t n) { return *lists[n - 1]; }
    const Z3D_RenderList& List(uint32_t n) const { return *lists[n - 1]; }
    uint32_t Count(uint32_t n) const { return List(n).Count(); }
    Z3D_Visual* const* Items(uint32_t n) const { return List(n).items.data(); }
    bool Empty(uint32_t n) const { return List(n).Count() == 0; }
    // A late visual into list n: at its place when the list is sorted by
    // planes, else at its end. False when the list cannot grow.
    bool Insert(uint32_t n, Z3D_Visual* visual);
    void SetTwiceFar(float twiceFar);

    uint32_t flagsUnion = 0;
    uint32_t passWord = 0;
    Z3D_RenderList* lists[ListCount] = {};

private:
    void Route(Z3D_Visual* visual);
    // The lists (bit n for list n) of a flags word, one byte at a time: for
    // the mode and project id it was built for.
    struct RouteTable {
        uint32_t byByte[4][256];
        uint32_t mode = 0;
        int32_t projectId = -1;
        bool built = false;
    };
    void BuildTable();
    RouteTable table_;
};

// One plane-sorted list (near first) of the chain's visuals with flag 0x2.
class Z3D_VisualSubCollector : public ThreeOpBase {
public:
    Z3D_VisualSubCollector() { kind = 2; }
    void Clear() override { list.Clear(); }
    void AddVisual(Z3D_Visual* visual) override;
    void Finish() override;

    Z3D_PlaneSortedList list{1.0f, 128};
};

// Merges the list's geometric objects that draw the same resource into
// instanced batches (at least two to a batch) with the renderer's batcher;
// the batches go after the list's other visuals.
void Z3D_BatchRenderList(Z3D_RenderList& list);
