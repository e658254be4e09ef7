#pragma once

// The waypoint network (type 5): a directed graph whose nodes are world
// objects and whose links carry a capacity mask, flags and two user
// vectors; read from ".net"; searched by the NET_ functions.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Vector3.h"
#include "world/Mdf.h"

struct OBJ;
class StreamReader;

constexpr uint16_t NET_TypeKey = 5;

struct NET_Link {
    int32_t target = -1;
    uint32_t capacity = 0;
    uint32_t initialCapacity = 0;
    uint32_t flags = 0;  // bit 0: made by merging or by touching zone boxes
    mth::Vector3 user[2];
};

struct NET_Node {
    uint32_t key = 0;      // the stored object key until resolved
    OBJ* object = nullptr;
    std::vector<NET_Link> links;
    mth::Vector3 boxMin, boxMax;  // relative to the object (zone nodes)
    float pound = 0.0f;
    bool zone = false;  // given its box by a zone
};

struct NET_TreeBox {
    mth::Vector3 min, max;
    int32_t children[4] = {-1, -1, -1, -1};
    int32_t leaf = -1;
};

class NET : public MDF {
public:
    NET();
    ~NET() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    void RegisterScriptLibrary() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    int32_t ObjectNode(const OBJ* o) const;
    int32_t AddNode(OBJ* o);
    NET_Link* GetLink(int32_t from, int32_t to);
    void AddLink(OBJ* from, OBJ* to, uint32_t capacity);
    void RemoveNode(int32_t d);
    void RemoveLink(OBJ* from, OBJ* to, bool prune);
    void RemoveObject(OBJ* o);
    // A zone's node with its box (relative to the object), linked both ways
    // to every node whose box it touches. A zone added again keeps its
    // node and gains no second set of links.
    void AddBoxNode(OBJ* o, const mth::Vector3& boxMin, const mth::Vector3& boxMax);
    // Networks of the same non-zero merge id join: emptied when the world
    // asks it so, otherwise this network's links go into every network of
    // the started worlds with its merge id (MergeInto).
    void MergeNetworks(bool empty);
    // This network's links added to other by objects (capacity and flags
    // taken over), then in other a link each way, flag bit 0, between
    // nodes whose objects lie less than 0.1 apart. Twice adds nothing new.
    void MergeInto(NET& other) const;
    void BuildBoxTree();
    int32_t FindNodeByBox(const mth::Vector3& p, int32_t box) const;
    // From box 0, the tree built again first when nodes came or went, or a
    // node's box moved, since.
    int32_t NodeByBox(const mth::Vector3& p);
    int32_t NearestNode(const mth::Vector3& p) const;
    bool ValidNode(int32_t n) const { return n >= 0 && size_t(n) < nodes.size(); }
    // A node's box stands where its object's components put theirs: a zone
    // node's is its zone's world box, any other's the union of its
    // components' world boxes (a group's moved by the object's position),
    // or a small box about the position without any.
    bool WorldBox(int32_t n, mth::Vector3& mn, mth::Vector3& mx) const;

    std::vector<NET_Node> nodes;
    std::vector<int32_t> filtered;
    int32_t mergeId = 0;
    std::unordered_map<const OBJ*, int32_t> objectMap;  // on the object's full address
    std::vector<NET_TreeBox> boxes;
    std::vector<std::vector<int32_t>> leaves;
    // Each node's world box when the tree was built (none: it had none).
    struct FiledBox {
        bool has = false;
        mth::Vector3 min, max;
    };
    std::vector<FiledBox> filed;
    // Zones join and leave after the tree is built, and a removal shifts
    // the indices its leaves hold.
    bool treeStale = false;
    bool BoxesMoved() const;
    uint32_t customBits = 0, initialCustomBits = 0;
};

void NET_InstallEngineType();
void* NET_Load(loa::LoadRequest* request);
// The body after the common header; false (logged with the key) when a
// count or a link target does not fit.
bool NET_ReadBody(NET* net, StreamReader& reader, uint32_t key);
bool NET_IsLive(const MDF* m);
bool NET_BoxesTouch(const mth::Vector3& aMin, const mth::Vector3& aMax, const mth::Vector3& bMin,
                    const mth::Vector3& bMax);
void NET_SetLibraryRegistrar(void (*registrar)());
// The object's position, its transform brought up to date.
mth::Vector3 NET_ObjectPosition(OBJ* o);

// ---- searches ----
struct NET_SearchParams {
    int32_t requiredLinks = -1;
    uint32_t forbiddenLinks = 0;
    int32_t requiredNodeBits = 0;
    uint32_t forbiddenNodeBits = 0;
    int32_t stopAtFiltered = 0;
    float lastDistance = 0.0f;
};
NET_SearchParams& NET_Params();
void NET_ResetSearchParams();
void NET_SetSearchParam(int32_t type, int32_t value);
bool NET_LinkAccepted(const NET& net, const NET_Link& link);
// Writes at most `maximum` node indices, the stop node first; how many.
int32_t NET_FindPath(NET& net, int32_t* path, int32_t maximum, int32_t start, int32_t goal, bool dijkstra);
// The accepted links of a node, at most 100, in link order.
std::vector<const NET_Link*> NET_AcceptedLinks(const NET& net, int32_t node, size_t limit = 100);
int32_t NET_NextRandom(const NET& net, int32_t node);
int32_t NET_NextSight(const NET& net, int32_t node, const mth::Vector3& direction);
