#include "navigation/Network.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_set>
#include <utility>

#include "core/Random.h"
#include "core/bv/BoundingVolume.h"
#include "core/StreamReader.h"
#include "core/math/Box.h"
#include "kernel/KeyRef.h"
#include "navigation/ComponentRead.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Group.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"
#include "world/World.h"
#include "world/WorldLog.h"

using mth::Vector3;

namespace {
void (*g_registrar)() = nullptr;
std::unordered_set<const void*>& Live() {
    static std::unordered_set<const void*> live;
    return live;
}
}  // namespace

void NET_SetLibraryRegistrar(void (*registrar)()) { g_registrar = registrar; }
bool NET_IsLive(const MDF* m) { return m && Live().count(m) != 0; }

NET::NET() {
    typeKey = NET_TypeKey;
    Live().insert(this);
}
NET::~NET() { Live().erase(this); }

MDF* NET_CreatePrototype() { return new (std::nothrow) NET; }
void NET_InstallEngineType() {
    // A factory installed before (a test's own) is left in place.
    if (!ViD_GetEngineTypeFactory(NET_TypeKey)) ViD_SetEngineTypeFactory(NET_TypeKey, &NET_CreatePrototype);
}

void NET::RegisterScriptLibrary() {
    if (g_registrar) g_registrar();
}
MDF* NET::NewInstance(void* newOwner, MDF* existing) { return MDF_NewInstanceOf<NET>(newOwner, existing); }

MDF* NET::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<NET*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    c->mergeId = mergeId;
    MDF_CopyBase(this, newOwner, c);
    return c;
}

void NET::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    filtered.clear();
    nodes.clear();
    objectMap.clear();
    boxes.clear();
    leaves.clear();
    if (deleteSelf) delete this;
}

void NET::Reinit() {
    MDF_ReinitBase(this);
    customBits = initialCustomBits;
    filtered.clear();
    NET_ResetSearchParams();
    for (NET_Node& n : nodes) {
        n.pound = 0.0f;
        for (NET_Link& l : n.links) {
            l.capacity = l.initialCapacity;
            l.flags &= 1u;
            l.user[0] = l.user[1] = Vector3{};
        }
    }
    BuildBoxTree();
}

void NET::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, NET_Load, "NET_Load");
}

void NET::OnLoaded() {
    objectMap.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        NET_Node& n = nodes[i];
        if (!n.object && n.key) n.object = ENG_ResolveObjectKey(n.key, "Network node");
        if (n.object) objectMap.emplace(n.object, int32_t(i));
    }
    BuildBoxTree();
}

int32_t NET::ObjectNode(const OBJ* o) const {
    auto it = objectMap.find(o);
    return it == objectMap.end() ? -1 : it->second;
}

int32_t NET::AddNode(OBJ* o) {
    nodes.emplace_back();
    nodes.back().object = o;
    const auto index = int32_t(nodes.size() - 1);
    if (o) objectMap.emplace(o, index);
    treeStale = true;
    return index;
}

NET_Link* NET::GetLink(int32_t from, int32_t to) {
    if (!ValidNode(from) || !ValidNode(to)) return nullptr;
    for (NET_Link& l : nodes[size_t(from)].links)
        if (ValidNode(l.target) && nodes[size_t(l.target)].object == nodes[size_t(to)].object) return &l;
    return nullptr;
}

void NET::AddLink(OBJ* from, OBJ* to, uint32_t capacity) {
    int32_t a = ObjectNode(from), b = ObjectNode(to);
    if (a < 0) a = AddNode(from);
    if (b < 0) b = AddNode(to);
    if (GetLink(a, b)) return;
    NET_Link l;
    l.target = b;
    l.capacity = l.initialCapacity = capacity;
    nodes[size_t(a)].links.push_back(l);
}

void NET::MergeNetworks(bool empty) {
    if (mergeId == 0) return;
    if (empty) {
        nodes.clear();
        objectMap.clear();
        treeStale = true;
        return;
    }
    for (int32_t w = 0; w < WOR_GetStartedWorldCount(); ++w) {
        const World* world = WOR_GetWorld(w);
        for (int32_t i = 0; MDF* m = WOR_GetNthObjectOfType(world, NET_TypeKey, i); ++i)
            if (auto* other = static_cast<NET*>(m); other->mergeId == mergeId) MergeInto(*other);
    }
}

void NET::MergeInto(NET& other) const {
    if (&other != this)
        for (const NET_Node& n : nodes)
            for (const NET_Link& l : n.links) {
                // Nodes whose objects never resolved have nothing to join on.
                OBJ* to = ValidNode(l.target) ? nodes[size_t(l.target)].object : nullptr;
                if (!n.object || !to) continue;
                other.AddLink(n.object, to, 0);
                if (NET_Link* k = other.GetLink(other.ObjectNode(n.object), other.ObjectNode(to)))
                    k->capacity = l.capacity, k->flags = l.flags;
            }
    for (size_t i = 0; i < other.nodes.size(); ++i)
        for (size_t j = i + 1; j < other.nodes.size(); ++j) {
            OBJ* a = other.nodes[i].object;
            OBJ* b = other.nodes[j].object;
            if (!a || !b || mth::MTH_SqrDistance(NET_ObjectPosition(a), NET_ObjectPosition(b)) >= 0.01f) continue;
            for (auto [from, to] : {std::pair{i, j}, std::pair{j, i}}) {
                if (other.GetLink(int32_t(from), int32_t(to))) continue;
                NET_Link l;
                l.target = int32_t(to);
                l.flags = 1;
                other.nodes[from].links.push_back(l);
            }
        }
}

void NET::RemoveNode(int32_t d) {
    if (!ValidNode(d)) return;
    if (nodes[size_t(d)].object) objectMap.erase(nodes[size_t(d)].object);
    nodes.erase(nodes.begin() + d);
    treeStale = true;
    for (auto& [o, index] : objectMap)
        if (index > d) --index;
    for (NET_Node& n : nodes)
        for (NET_Link& l : n.links)
            if (l.target > d) --l.target;
}

namespace {
bool Isolated(const NET& net, int32_t n) {
    if (!net.nodes[size_t(n)].links.empty()) return false;
    for (const NET_Node& other : net.nodes)
        for (const NET_Link& l : other.links)
            if (l.target == n) return false;
    return true;
}
}  // namespace

void NET::RemoveLink(OBJ* from, OBJ* to, bool prune) {
    const int32_t a = ObjectNode(from), b = ObjectNode(to);
    if (a < 0 || b < 0) return;
    auto& links = nodes[size_t(a)].links;
    for (size_t i = 0; i < links.size(); ++i)
        if (links[i].target == b) {
            links.erase(links.begin() + std::ptrdiff_t(i));
            break;
        }
    if (!prune) return;
    // The higher index first, so the lower one stays valid.
    for (int32_t n : {std::max(a, b), std::min(a, b)})
        if (ValidNode(n) && Isolated(*this, n)) RemoveNode(n);
}

void NET::RemoveObject(OBJ* o) {
    const int32_t n = ObjectNode(o);
    if (n < 0) return;
    nodes[size_t(n)].links.clear();
    for (NET_Node& other : nodes)
        other.links.erase(std::remove_if(other.links.begin(), other.links.end(),
                                         [n](const NET_Link& l) { return l.target == n; }),
                          other.links.end());
    for (int32_t i = int32_t(nodes.size()) - 1; i >= 0; --i)
        if (Isolated(*this, i)) RemoveNode(i);
}

bool NET_BoxesTouch(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax) {
    constexpr float e = 0.01f;
    const float an[3] = {aMin.x, aMin.y, aMin.z}, ax[3] = {aMax.x, aMax.y, aMax.z};
    const float bn[3] = {bMin.x, bMin.y, bMin.z}, bx[3] = {bMax.x, bMax.y, bMax.z};
    int t = 0;
    for (int k = 0; k < 3; ++k) {
        if (bn[k] > ax[k] + e || bx[k] < an[k] - e) return false;
        t += std::fabs(bn[k] - ax[k]) <= e;
        t += std::fabs(bx[k] - an[k]) <= e;
    }
    return t != 2 && t != 3;
}

Vector3 NET_ObjectPosition(OBJ* o) {
    if (!o || !o->transforms) return Vector3{};
    OBJ_UpdateTransform(o);
    return o->transforms[0].position;
}

void NET::AddBoxNode(OBJ* o, const Vector3& boxMin, const Vector3& boxMax) {
    if (!o) return;
    int32_t n = ObjectNode(o);
    const bool known = n >= 0;
    if (!known) n = AddNode(o);
    NET_Node& node = nodes[size_t(n)];
    node.boxMin = boxMin, node.boxMax = boxMax;
    node.zone = true;
    treeStale = true;
    if (known) return;  // added before: its links stand
    const Vector3 at = NET_ObjectPosition(o);
    for (int32_t i = 0; i < int32_t(nodes.size()); ++i) {
        if (i == n || !nodes[size_t(i)].object) continue;
        const Vector3 p = NET_ObjectPosition(nodes[size_t(i)].object);
        if (!NET_BoxesTouch(boxMin + at, boxMax + at, nodes[size_t(i)].boxMin + p, nodes[size_t(i)].boxMax + p))
            continue;
        NET_Link l;
        l.flags = 1;
        l.target = i;
        nodes[size_t(n)].links.push_back(l);
        l.target = n;
        nodes[size_t(i)].links.push_back(l);
    }
}

bool NET::WorldBox(int32_t n, Vector3& mn, Vector3& mx) const {
    if (!ValidNode(n)) return false;
    const NET_Node& node = nodes[size_t(n)];
    OBJ* o = node.object;
    if (!o) return false;
    if (node.zone) {
        for (MDF* c : o->components) {
            AABox zb;
            if (!c || c->typeKey != ZDE_TypeKey || !c->GetWorldBoundingVolume(&zb, 0)) continue;
            mth::Box b;
            zb.GetBox(b);
            mn = b.minimum, mx = b.maximum;
            return true;
        }
        // A zone outside its set has no world box: its stored one, placed.
        const Vector3 p = NET_ObjectPosition(o);
        mn = node.boxMin + p, mx = node.boxMax + p;
        return true;
    }
    mth::Box b;
    OBJ_GetWorldBounds(o, b, 0);
    mn = b.minimum, mx = b.maximum;
    return true;
}

namespace {
bool Overlap(const Vector3& an, const Vector3& ax, const Vector3& bn, const Vector3& bx) {
    return an.x <= bx.x && bn.x <= ax.x && an.y <= bx.y && bn.y <= ax.y && an.z <= bx.z && bn.z <= ax.z;
}
bool Holds(const Vector3& mn, const Vector3& mx, const Vector3& p) {
    return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z;
}
bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
}  // namespace

void NET::BuildBoxTree() {
    treeStale = false;
    boxes.clear();
    leaves.clear();
    Vector3 un, ux;
    bool any = false;
    filed.assign(nodes.size(), FiledBox{});
    for (int32_t i = 0; i < int32_t(nodes.size()); ++i) {
        FiledBox& f = filed[size_t(i)];
        if (!WorldBox(i, f.min, f.max)) continue;
        f.has = true;
        if (!any) un = f.min, ux = f.max, any = true;
        un = {std::min(un.x, f.min.x), std::min(un.y, f.min.y), std::min(un.z, f.min.z)};
        ux = {std::max(ux.x, f.max.x), std::max(ux.y, f.max.y), std::max(ux.z, f.max.z)};
    }
    if (!any) return;
    const Vector3 d = ux - un;
    const float s = std::max(5.0f, std::cbrt(std::fabs(d.x) * std::fabs(d.y) * std::fabs(d.z) * 0.001f));
    std::vector<int32_t> stack{0};
    boxes.push_back({un, ux, {-1, -1, -1, -1}, -1});
    // Breadth of the recursion is bounded by the extents over s.
    for (size_t at = 0; at < boxes.size(); ++at) {
        const Vector3 mn = boxes[at].min, mx = boxes[at].max;
        if (mx.x - mn.x >= s && mx.y - mn.y >= s && mx.z - mn.z >= s && boxes.size() < 100000) {
            const Vector3 mid = (mn + mx) * 0.5f;
            const Vector3 lo[4] = {{mn.x, mn.y, mn.z}, {mid.x, mn.y, mn.z}, {mn.x, mid.y, mn.z}, {mid.x, mid.y, mn.z}};
            const Vector3 hi[4] = {{mid.x, mid.y, mx.z}, {mx.x, mid.y, mx.z}, {mid.x, mx.y, mx.z}, {mx.x, mx.y, mx.z}};
            for (int c = 0; c < 4; ++c) {
                boxes[at].children[c] = int32_t(boxes.size());
                boxes.push_back({lo[c], hi[c], {-1, -1, -1, -1}, -1});
            }
            continue;
        }
        std::vector<int32_t> list;
        for (int32_t i = 0; i < int32_t(nodes.size()); ++i)
            if (filed[size_t(i)].has && Overlap(filed[size_t(i)].min, filed[size_t(i)].max, mn, mx)) list.push_back(i);
        if (!list.empty()) {
            boxes[at].leaf = int32_t(leaves.size());
            leaves.push_back(std::move(list));
        }
    }
}

int32_t NET::FindNodeByBox(const Vector3& p, int32_t b) const {
    if (boxes.empty() || b < 0 || size_t(b) >= boxes.size()) return -1;
    const NET_TreeBox& box = boxes[size_t(b)];
    if (box.leaf >= 0) {
        for (int32_t n : leaves[size_t(box.leaf)]) {
            Vector3 mn, mx;
            if (WorldBox(n, mn, mx) && Holds(mn, mx, p)) return n;
        }
        return -1;
    }
    if (!Holds(box.min, box.max, p)) return -1;
    for (int32_t c : box.children)
        if (c >= 0)
            if (const int32_t r = FindNodeByBox(p, c); r != -1) return r;
    return -1;
}

bool NET::BoxesMoved() const {
    if (filed.size() != nodes.size()) return true;
    for (int32_t i = 0; i < int32_t(nodes.size()); ++i) {
        Vector3 mn, mx;
        const FiledBox& f = filed[size_t(i)];
        const bool has = WorldBox(i, mn, mx);
        if (has != f.has || (has && !(Same(mn, f.min) && Same(mx, f.max)))) return true;
    }
    return false;
}

int32_t NET::NodeByBox(const Vector3& p) {
    // Objects move without telling their networks: a zone is filed under
    // the leaves its box covered when the tree was built.
    if (treeStale || BoxesMoved()) BuildBoxTree();
    return FindNodeByBox(p, 0);
}

int32_t NET::NearestNode(const Vector3& p) const {
    int32_t best = -1;
    float bestD = 0.0f;
    for (int32_t i = 0; i < int32_t(nodes.size()); ++i) {
        OBJ* o = nodes[size_t(i)].object;
        if (!o || !WOR_ObjectPassesFilter(o, nullptr)) continue;
        const float d = MTH_SqrNorm(NET_ObjectPosition(o) - p);
        if (best < 0 || d < bestD) best = i, bestD = d;
    }
    return best;
}

// ---- the resource ----

bool NET_ReadBody(NET* net, StreamReader& r, uint32_t key) {
    auto fail = [&](const char* what) {
        WOR_Log("[NET] Network $k%08X: %s; it is not loaded.\n", key, what);
        net->nodes.clear();
        return false;
    };
    uint32_t n = 0;
    if (!r.ReadU32(n) || uint64_t(n) * 8 > r.Remaining()) return fail("its node count claims more than it holds");
    net->nodes.resize(n);
    for (NET_Node& node : net->nodes) {
        uint32_t links = 0;
        if (!r.ReadU32(node.key) || !r.ReadU32(links)) return fail("it ends inside a node");
        if (uint64_t(links) * 8 > r.Remaining()) return fail("a link count claims more than it holds");
        node.links.resize(links);
        for (NET_Link& l : node.links) {
            uint32_t target = 0;
            if (!r.ReadU32(target) || !r.ReadU32(l.capacity)) return fail("it ends inside a link");
            if (target >= n) return fail("a link leads to a node it does not have");
            l.target = int32_t(target);
            l.initialCapacity = l.capacity;
        }
    }
    uint32_t merge = 0, reserved = 0;
    if (!r.ReadU32(merge) || !r.ReadU32(reserved)) return fail("it ends before its merge id");
    net->mergeId = int32_t(merge);
    if (net->version >= 1 && !r.ReadU32(net->initialCustomBits)) return fail("it ends before its custom bits");
    net->customBits = net->initialCustomBits;
    if (net->version >= 2 && !r.ReadU32(reserved)) return fail("it ends before its last word");
    return true;
}

void* NET_Load(loa::LoadRequest* request) { return NAV_ReadComponent<NET>(request, &NET_ReadBody); }

// ---- searches ----

NET_SearchParams& NET_Params() {
    static NET_SearchParams params;
    return params;
}

void NET_ResetSearchParams() {
    NET_SearchParams& p = NET_Params();
    const float distance = p.lastDistance;
    p = NET_SearchParams{};
    p.lastDistance = distance;
}

void NET_SetSearchParam(int32_t type, int32_t value) {
    NET_SearchParams& p = NET_Params();
    switch (type) {
        case 0: p.requiredLinks = value; break;
        case 1: p.forbiddenLinks = uint32_t(value); break;
        case 2: p.requiredNodeBits = value; break;
        case 3: p.forbiddenNodeBits = uint32_t(value); break;
        case 4: p.stopAtFiltered = value; break;
        default: break;
    }
}

namespace {
bool CapacityPasses(uint32_t capacity) {
    const NET_SearchParams& p = NET_Params();
    if (capacity != 0 && p.requiredLinks != -1 && (capacity & uint32_t(p.requiredLinks)) == 0) return false;
    return (capacity & p.forbiddenLinks) == 0;
}
bool NodeFilterOn() { return NET_Params().requiredNodeBits != 0; }
bool NodePasses(OBJ* o) {
    const NET_SearchParams& p = NET_Params();
    if (!o) return false;
    const bool required = p.requiredNodeBits == -1 ? true : (o->customBits & uint32_t(p.requiredNodeBits)) != 0;
    return required && (o->customBits & p.forbiddenNodeBits) == 0;
}
}  // namespace

bool NET_LinkAccepted(const NET& net, const NET_Link& link) {
    if (!CapacityPasses(link.capacity)) return false;
    if (!net.ValidNode(link.target)) return false;
    OBJ* o = net.nodes[size_t(link.target)].object;
    return !o || WOR_ObjectPassesFilter(o, nullptr);
}

std::vector<const NET_Link*> NET_AcceptedLinks(const NET& net, int32_t node, size_t limit) {
    std::vector<const NET_Link*> out;
    if (!net.ValidNode(node)) return out;
    for (const NET_Link& l : net.nodes[size_t(node)].links) {
        if (out.size() >= limit) break;
        if (NET_LinkAccepted(net, l)) out.push_back(&l);
    }
    return out;
}

int32_t NET_NextRandom(const NET& net, int32_t node) {
    const auto links = NET_AcceptedLinks(net, node);
    if (links.empty()) return -1;
    return links[ENG_AdvanceRandomSeed() % links.size()]->target;
}

int32_t NET_NextSight(const NET& net, int32_t node, const Vector3& direction) {
    if (!net.ValidNode(node) || !net.nodes[size_t(node)].object) return -1;
    const float len = MTH_Norm(direction);
    const Vector3 u = len > 0 ? direction * (1.0f / len) : Vector3{};
    const Vector3 from = NET_ObjectPosition(net.nodes[size_t(node)].object);
    float best = -2.0f;
    int32_t chosen = -1;
    for (const NET_Link* l : NET_AcceptedLinks(net, node)) {
        OBJ* o = net.nodes[size_t(l->target)].object;
        if (!o) continue;
        const Vector3 d = NET_ObjectPosition(o) - from;
        const float dl = MTH_Norm(d);
        const Vector3 v = dl > 0 ? d * (1.0f / dl) : Vector3{};
        const float dot = u.x * v.x + u.y * v.y + u.z * v.z;
        if (dot > best) best = dot, chosen = l->target;
    }
    return chosen;
}

int32_t NET_FindPath(NET& net, int32_t* path, int32_t maximum, int32_t start, int32_t goal, bool dijkstra) {
    NET_SearchParams& params = NET_Params();
    if (!net.ValidNode(goal) || !net.nodes[size_t(goal)].object) return 0;
    // A start without an object has no place to measure from.
    if (!net.ValidNode(start) || !net.nodes[size_t(start)].object) return 0;
    net.filtered.clear();
    const Vector3 goalAt = NET_ObjectPosition(net.nodes[size_t(goal)].object);
    const size_t n = net.nodes.size();
    std::vector<Vector3> at(n);
    for (size_t i = 0; i < n; ++i)
        if (net.nodes[i].object) at[i] = NET_ObjectPosition(net.nodes[i].object);
    auto h = [&](int32_t i) {
        if (dijkstra) return 0.0f;
        const Vector3 d = at[size_t(i)] - goalAt;
        return std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
    };
    struct Open {
        float f, g, h;
        int32_t node, parent;
    };
    struct Closed {
        int32_t node, parent;
        float g;
    };
    std::vector<Open> open{{h(start), 0.0f, h(start), start, -1}};
    std::vector<Closed> closed;
    std::vector<uint8_t> isClosed(n, 0), seen(n, 0);
    auto filterStep = [&](int32_t node) {
        if (seen[size_t(node)]) return;
        if (NodeFilterOn() && NodePasses(net.nodes[size_t(node)].object)) net.filtered.push_back(node);
        seen[size_t(node)] = 1;
    };
    for (;;) {
        if (open.empty()) {
            params.lastDistance = 0.0f;
            return 0;
        }
        size_t best = 0;
        for (size_t i = 1; i < open.size(); ++i)
            if (open[i].f < open[best].f) best = i;
        const Open cur = open[best];
        const auto rank = int32_t(closed.size());
        closed.push_back({cur.node, cur.parent, cur.g});
        isClosed[size_t(cur.node)] = 1;
        filterStep(cur.node);
        open[best] = open.back();
        open.pop_back();
        const bool stop = cur.node == goal ||
                          (params.stopAtFiltered && NodeFilterOn() && NodePasses(net.nodes[size_t(cur.node)].object));
        for (const NET_Link& l : net.nodes[size_t(cur.node)].links) {
            const int32_t w = l.target;
            if (!net.ValidNode(w) || !net.nodes[size_t(w)].object || isClosed[size_t(w)]) continue;
            filterStep(w);
            const float cost = MTH_Norm(at[size_t(w)] - at[size_t(cur.node)]) + net.nodes[size_t(cur.node)].pound;
            if (!CapacityPasses(l.capacity) || !WOR_ObjectPassesFilter(net.nodes[size_t(w)].object, nullptr)) continue;
            auto it = std::find_if(open.begin(), open.end(), [w](const Open& o) { return o.node == w; });
            if (it != open.end()) {
                if (it->g > cur.g + cost) it->g = cur.g + cost, it->f = it->g + it->h, it->parent = rank;
            } else {
                const float hw = h(w);
                open.push_back({cur.g + cost + hw, cur.g + cost, hw, w, rank});
            }
        }
        if (stop) break;
    }
    // The stop node's own cost is the path's length.
    params.lastDistance = closed.back().g;
    int32_t written = 0;
    for (int32_t r = int32_t(closed.size()) - 1; r >= 0 && written < maximum; r = closed[size_t(r)].parent)
        path[written++] = closed[size_t(r)].node;
    return written;
}
