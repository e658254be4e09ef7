/*
 * Keeps a tree of animation nodes, filed by id in a map that owns them, and turns it into a
 * skeleton pose each frame. Children are named by id and looked up through the tree, while a node
 * holds its parent as a plain pointer, so linking and deleting must keep both sides in step. A
 * frame prepares the nodes from the leaves up, updates them from the root, gathers blend branches
 * and leaves, and writes the result to the skeleton. Trees are built node by node, read from a
 * stored stream or copied from another tree.
 */
#include "anim/actions/DataTree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "anim/actions/ActionsMdf.h"
#include "anim/animation/PoseJob.h"
#include "core/ByteOrder.h"
#include "core/StreamReader.h"
#include "world/Skeleton.h"

namespace {

// Stored trees nest no deeper than this; a deeper one is refused.
constexpr uint32_t kMaxDepth = 64;
constexpr uint32_t kMaxStoredNodes = 1u << 16;
// Bounds the memory a stored weight list can ask for: 1024 floats are 4096 bytes.
constexpr uint32_t kMaxStoredWeights = 1024;

bool ReadU32(StreamReader& r, uint32_t& v) { return r.ReadU32(v); }

void LogRefusal(uint32_t key, const char* what) {
    std::fprintf(stderr, "[Anim] stored tree of %08X refused: %s\n", key, what);
}

}  // namespace

bool DataTree_ReadU32(StreamReader& r, uint32_t& v) { return ReadU32(r, v); }

// ---- variables ----

float TreeVariable::AsFloat() const { return std::bit_cast<float>(value[0]); }

// Below version 56 every variable takes three words. From 56 on the kind decides: three for kind
// 2, one for kinds 0 and 1, none for others. Reading the wrong number would shift everything that
// follows in the stream.
bool TreeVariable::ReadValue(StreamReader& reader, uint32_t version) {
    uint32_t words = 3;
    if (version >= 56) words = kind == 2 ? 3 : (kind == 0 || kind == 1) ? 1 : 0;
    for (uint32_t i = 0; i < words; ++i)
        if (!ReadU32(reader, value[i])) return false;
    return true;
}

// ---- body-part weights ----

uint32_t BodyPartWeights::Bones() const { return owner_ && owner_->tree ? owner_->tree->BoneCount() : 0; }

// The list is made at the first write with 1.0 for each bone, so bones that are not set keep full
// weight. Without an owner or a tree Bones() is 0 and the call does nothing.
void BodyPartWeights::SetCurrent(uint32_t bone, float w) {
    if (bone >= Bones()) return;
    if (current.empty()) current.assign(Bones(), 1.0f);
    current[bone] = w;
}

void BodyPartWeights::SetNext(uint32_t bone, float w) {
    if (bone >= Bones()) return;
    if (next.empty()) next.assign(Bones(), 1.0f);
    next[bone] = w;
}

// Starts a fade from the present weights towards next, which SetNext fills. The start is a copy
// because AdvanceFade overwrites current on each step. Zero frames means no fade: next takes
// effect at once.
void BodyPartWeights::StartFade(uint32_t frames) {
    if (frames > 0) {
        start = current.empty() ? std::vector<float>(Bones(), 1.0f) : current;
        fadeDuration = float(frames) * DataTree_FadeFrame;
        fadeProgress = 0.0f;
        return;
    }
    current = next;
    fadeDuration = fadeProgress = 0.0f;
    start.clear();
    next.clear();
}

void BodyPartWeights::AdvanceFade() {
    // A duration of zero marks that no fade is running, and also keeps the division below from
    // dividing by zero.
    if (fadeDuration == 0.0f) return;
    // Progress is a fraction, not a time. With a duration of 0.5 and a frameStep of 0.1 it grows
    // by 0.2, so a bone going from 1.0 to 0.0 stands at 0.8 after the first step. DataTree::Update
    // sets frameStep before the nodes use it.
    fadeProgress += (owner_ && owner_->tree ? owner_->tree->frameStep : 0.0f) / fadeDuration;
    if (fadeProgress >= 1.0f) {
        current = next;
        fadeDuration = fadeProgress = 0.0f;
        start.clear();
        next.clear();
        return;
    }
    const uint32_t n = Bones();
    if (current.size() != n) current.assign(n, 1.0f);
    for (uint32_t j = 0; j < n; ++j) {
        // A missing list reads as whole body.
        const float s = j < start.size() ? start[j] : 1.0f;
        const float e = j < next.size() ? next[j] : 1.0f;
        current[j] = (1.0f - fadeProgress) * s + fadeProgress * e;
    }
}

// An empty list counts as all ones, which is how Load keeps a node without stored weights
// whole-body. The comparison is exact: 0.9999 already makes a list count.
bool BodyPartWeights::IsAllOne() const {
    return std::all_of(current.begin(), current.end(), [](float w) { return w == 1.0f; });
}

bool BodyPartWeights::Read(StreamReader& reader) {
    uint32_t skip, count;
    if (!ReadU32(reader, skip) || !ReadU32(reader, skip) || !ReadU32(reader, count)) return false;
    // The count is checked against the limit and the bytes left before the resize, so a damaged
    // count neither allocates much nor reads past the data.
    if (count > kMaxStoredWeights || uint64_t(count) * 4 > reader.Remaining()) return false;
    current.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v;
        if (!ReadU32(reader, v)) return false;
        current[i] = std::bit_cast<float>(v);
    }
    return true;
}

// ---- node base ----

DataTreeNode::DataTreeNode(DataTree* t, int32_t k) : tree(t), kind(k) {
    rootMotion = ACT_Identity();
    // The id is drawn from the tree's counter, but the node cannot be found until FileNode puts it
    // in the map.
    if (t) id = t->nextId++;
}

DataTreeNode* DataTreeNode::Child(size_t i) const {
    // Null for an index past the list, a node without a tree, or an id that is no longer filed.
    return i < children.size() && tree ? tree->Find(children[i]) : nullptr;
}

void DataTreeNode::Restart() {
    ratio = 0.0f;
    // Walks a copy of the list, so the loop still holds if a child's Restart changes it.
    for (int32_t c : std::vector<int32_t>(children))
        if (DataTreeNode* n = tree->Find(c)) n->Restart();
}

void DataTreeNode::SetRatio(float r) {
    // Clamps to 0..1: -0.5 gives 0 and 3 gives 1. NaN fails both comparisons and also ends as 1.
    ratio = r < 0.0f ? 0.0f : (r <= 1.0f ? r : 1.0f);
    for (int32_t c : children)
        if (DataTreeNode* n = tree->Find(c)) n->SetRatio(ratio);
}

bool DataTreeNode::Load(StreamReader& reader, uint32_t) {
    BodyPartWeights w(this);
    if (!w.Read(reader)) return false;
    // All ones, or none: the node stays whole-body.
    if (!w.IsAllOne()) bodyParts = std::make_shared<BodyPartWeights>(std::move(w));
    return true;
}

int32_t DataTreeNode::AddChild(int32_t cid) {
    // A node is on a parent's lists only while it is under that parent
    // (SetParent adds it before it moves under): the lists need a search
    // only for a node already under this one.
    const DataTreeNode* c = tree ? tree->Find(cid) : nullptr;
    // A node already listed is refused with 0, so no child is listed twice; 1 means it was added.
    if ((!c || c->parent == this) && HasOrderedChild(cid)) return 0;
    children.push_back(cid);
    orderedChildren.push_back(cid);
    return 1;
}

int32_t DataTreeNode::RemoveChild(int32_t cid) {
    const int32_t i = IndexOfChild(cid);
    if (i < 0) return -1;
    children.erase(children.begin() + i);
    if (size_t(i) < orderedChildren.size()) orderedChildren.erase(orderedChildren.begin() + i);
    return i;
}

// Sets all the bits on this node but passes only 0x6 on to its ancestors: 0x7 here leaves 0x6 on
// each of them. The guard ends the walk after 65536 steps should the parent links form a ring.
void DataTreeNode::MarkDirty(uint32_t bits) {
    flags |= bits;
    const uint32_t up = bits & 0x6;
    if (!up) return;
    uint32_t guard = 0;
    for (DataTreeNode* p = parent; p && guard < (1u << 16); p = p->parent, ++guard) p->flags |= up;
}

// Moves the node between parents and marks both the old and the new line of ancestors as stale,
// since each of them has lost or gained a child.
void DataTreeNode::SetParent(DataTreeNode* p) {
    if (p == parent) return;
    if (parent) {
        flags |= DTN_AllStale;
        parent->MarkDirty(0x6);
        parent->RemoveChild(id);
    }
    // The parent is null while AddChild runs and is set only afterwards. AddChild relies on this
    // to tell a newcomer, which needs no search, from a node already under it.
    parent = nullptr;
    if (p) {
        flags |= DTN_AllStale;
        p->MarkDirty(0x6);
        p->AddChild(id);
    }
    parent = p;
}

// An id that is not filed acts like -1: Find gives null and the node is detached.
void DataTreeNode::SetParentById(int32_t pid) { SetParent(pid == -1 ? nullptr : tree->Find(pid)); }

int32_t DataTreeNode::IndexOfChild(int32_t cid) const {
    auto it = std::find(children.begin(), children.end(), cid);
    return it == children.end() ? -1 : int32_t(it - children.begin());
}

int32_t DataTreeNode::IndexOfOrderedChild(int32_t cid) const {
    auto it = std::find(orderedChildren.begin(), orderedChildren.end(), cid);
    return it == orderedChildren.end() ? -1 : int32_t(it - orderedChildren.begin());
}

BodyPartWeights* DataTreeNode::CreateBodyPartWeights() {
    // Replaces any weights the node had. The returned pointer stays the node's property and must
    // not be deleted.
    bodyParts = std::make_shared<BodyPartWeights>(this);
    return bodyParts.get();
}

// Clamps like the base method but does not pass the ratio on to children.
void RestPoseNode::SetRatio(float r) { ratio = r < 0.0f ? 0.0f : (r <= 1.0f ? r : 1.0f); }
DataTreeNode* RestPoseNode::Clone(DataTree* target) { return new RestPoseNode(target); }

// ---- the tree ----

DataTree::DataTree() : player(new ACT_TrackPlayer) {}

DataTree::~DataTree() {
    // The nodes go first, while the player they can reach through the tree still exists.
    Clear();
    delete player;
}

DataTreeNode* DataTree::Find(int32_t nid) const {
    if (nid == -1) return nullptr;
    auto it = nodes_.find(nid);
    return it == nodes_.end() ? nullptr : it->second.get();
}

// Takes ownership of the node. A node already filed under the same id is replaced and destroyed,
// so ids must be unique among the living nodes.
void DataTree::FileNode(std::unique_ptr<DataTreeNode> node) {
    const int32_t nid = node->id;
    // New ids come in rising order: the end is the place to look first.
    nodes_.insert_or_assign(nodes_.end(), nid, std::move(node));
}

// Makes a node of the given kind and files it. A parentId of 0 makes it the root, -1 leaves it
// loose, and any other id puts it under that node. An unknown kind returns null and files nothing.
DataTreeNode* DataTree::CreateNode(int32_t kind, int32_t parentId) {
    std::unique_ptr<DataTreeNode> n;
    switch (kind) {
        case DTK_Action: n = std::make_unique<ActionNode>(this); break;
        case DTK_SubTree: n = std::make_unique<SubTreeNode>(this); break;
        case DTK_Anim: n = std::make_unique<AnimNode>(this); break;
        case DTK_Mix: n = std::make_unique<MixNode>(this); break;
        case DTK_Add: n = std::make_unique<AddNode>(this); break;
        case DTK_Transition: n = std::make_unique<TransitionNode>(this); break;
        case DTK_RestPose: n = std::make_unique<RestPoseNode>(this); break;
        case DTK_SpeedMix: n = std::make_unique<SpeedMixNode>(this); break;
        case DTK_State: n = std::make_unique<StateNode>(this); break;
        default: return nullptr;
    }
    DataTreeNode* node = n.get();
    // Filed before it is linked, because AddChild looks the child up by id.
    FileNode(std::move(n));
    if (parentId == 0) {
        rootId = node->id;
        node->MarkDirty(DTN_AllStale);
    } else if (parentId != -1) {
        node->SetParentById(parentId);
    }
    node->pose = restPose;
    return node;
}

// Deletes a node and all that hangs below it. The node leaves the map first, so lookups no longer
// find it, but the local pointer keeps it alive until its children are dealt with.
void DataTree::DeleteNode(int32_t nid) {
    auto it = nodes_.find(nid);
    if (it == nodes_.end() || nid == -1) return;
    std::unique_ptr<DataTreeNode> node = std::move(it->second);
    nodes_.erase(it);
    node->MarkDirty(DTN_AllStale);
    node->SetParent(nullptr);
    // The children go with it, first to last; the dying node's own lists
    // are let go whole rather than shortened one child at a time.
    std::vector<int32_t> children;
    children.swap(node->children);
    node->orderedChildren.clear();
    for (int32_t c : children) {
        auto k = nodes_.find(c);
        if (k == nodes_.end()) continue;  // an id no longer filed
        // With its parent cleared, the child's own SetParent(nullptr) returns at once instead of
        // reaching back into the dying node.
        if (k->second->parent == node.get()) k->second->parent = nullptr;
        DeleteNode(c);
    }
    std::erase(finishedTransitions, nid);
}

void DataTree::Clear() {
    userIds.clear();
    variables.clear();
    // Every node goes, so none is taken off its parent's lists first; the
    // map is emptied before the nodes die, so none of them finds another.
    std::map<int32_t, std::unique_ptr<DataTreeNode>> dying;
    dying.swap(nodes_);
    dying.clear();
    rootId = -1;
    finishedTransitions.clear();
    // Numbering starts again, which can only be done because no node is left. Skeleton, owner and
    // rest pose are kept.
    nextId = 1;
}

// A user id names one node: giving it to a second one returns 0, while repeating it for the same
// node returns 1. One node may carry several user ids.
int32_t DataTree::SetUserId(DataTreeNode* node, int32_t userId) {
    if (!node) return 0;
    auto it = userIds.find(userId);
    if (it != userIds.end() && it->second != node->id) return 0;
    userIds[userId] = node->id;
    return 1;
}

int32_t DataTree::FindByUserId(int32_t userId) const {
    auto it = userIds.find(userId);
    return it == userIds.end() ? -1 : it->second;
}

// Adding a key that exists replaces the old variable, value included.
TreeVariable* DataTree::AddVariable(int32_t key, int32_t kind) {
    TreeVariable v;
    v.kind = kind;
    return &(variables[key] = v);
}

TreeVariable* DataTree::FindVariable(int32_t key) const {
    auto it = variables.find(key);
    return it == variables.end() ? nullptr : const_cast<TreeVariable*>(&it->second);
}

// Copies another tree under the same ids, so its user ids and root id can be taken over unchanged.
// All nodes are cloned first and linked in a second pass, because a child may come later in the
// map than its parent or earlier.
void DataTree::CopyFrom(const DataTree& source) {
    if (&source == this) return;
    Clear();
    skeleton = source.skeleton;
    owner = source.owner;
    restPose = source.restPose;
    userIds = source.userIds;
    variables = source.variables;
    int32_t largest = 0;
    for (const auto& [sid, node] : source.nodes_) {
        // The clone comes back with an id from this tree's counter. It is owned here at once and
        // given the source's id before it is filed.
        DataTreeNode* clone = node->Clone(this);
        if (!clone) continue;
        std::unique_ptr<DataTreeNode> owned(clone);
        owned->pose = node->pose;
        owned->id = sid;
        if (node->bodyParts) {
            // A deep copy, so that a fade in one tree does not change the other. The owner must be
            // moved to the clone, since Bones() and the fade step are read through it.
            owned->bodyParts = std::make_shared<BodyPartWeights>(*node->bodyParts);
            owned->bodyParts->SetOwner(owned.get());
        }
        largest = std::max(largest, sid);
        // A clone that made nodes of its own (a state's anim child) loses
        // them to the copy of the source's.
        std::vector<int32_t> made = owned->children;
        owned->children.clear();
        owned->orderedChildren.clear();
        for (int32_t m : made) DeleteNode(m);
        FileNode(std::move(owned));
    }
    rootId = source.rootId;
    if (DataTreeNode* r = Find(rootId)) r->MarkDirty(DTN_AllStale);
    // Parents in the source's child order.
    for (const auto& [sid, node] : source.nodes_) {
        DataTreeNode* clone = Find(sid);
        if (!clone) continue;
        for (int32_t c : node->orderedChildren) {
            DataTreeNode* child = Find(c);
            // Only a child without a parent is linked; one listed under two nodes stays with the
            // first.
            if (child && !child->parent) child->SetParent(clone);
        }
    }
    // Ids continue above the largest copied one, so none is filed twice.
    nextId = std::max(nextId, largest + 1);
}

// Reads nodes stored parent first, each record followed by its child count and then its children.
// The stack holds the open parents with the children still due, and expected grows as counts are
// read: one top node with two children raises it from 1 to 3. Returning false leaves the nodes
// read so far in the tree, so the caller must not use it as complete.
bool DataTree::Load(StreamReader& reader, uint32_t version, uint32_t key) {
    uint32_t top;
    if (!ReadU32(reader, top)) return LogRefusal(key, "no node count"), false;
    DataTreeLoadMap loaded;
    std::vector<std::pair<DataTreeNode*, uint32_t>> stack;
    uint64_t expected = top, read = 0;
    bool rootSet = false;
    std::vector<DataTreeNode*> order;
    while (expected > read) {
        if (read >= kMaxStoredNodes) return LogRefusal(key, "too many nodes"), false;
        // The record's three head words in one read.
        uint8_t head[12];
        if (!reader.ReadExact(head, sizeof head)) return LogRefusal(key, "node record cut"), false;
        auto word = [&](int i) {
            const uint32_t w = LE_ReadU32(head + 4 * i);
            return reader.Swap() ? BSWAP_U32(w) : w;
        };
        const uint32_t kind = word(0), storedId = word(1);
        if (kind < 2 || kind > 10) return LogRefusal(key, "unknown node kind"), false;
        DataTreeNode* node = CreateNode(int32_t(kind), -1);
        if (!node) return false;
        ++read;
        // Stored ids are not the ids given here, so this map translates them for the user ids and
        // for ResolveLoadedIds.
        loaded[storedId] = node;
        order.push_back(node);
        if (!node->Load(reader, version)) return LogRefusal(key, "node payload cut or out of limits"), false;
        if (!stack.empty()) {
            node->SetParent(stack.back().first);
            // A parent leaves the stack as soon as its last child has arrived, which puts the next
            // record under the parent above it.
            if (--stack.back().second == 0) stack.pop_back();
        } else if (!rootSet) {
            rootId = node->id;
            rootSet = true;
        }
        uint32_t childCount;
        if (!ReadU32(reader, childCount)) return LogRefusal(key, "child count cut"), false;
        if (childCount) {
            if (stack.size() >= kMaxDepth) return LogRefusal(key, "nested too deep"), false;
            // Each child needs at least its four words.
            if (uint64_t(childCount) * 16 > reader.Remaining()) return LogRefusal(key, "child count past the data"), false;
            stack.push_back({node, childCount});
            expected += childCount;
        }
    }
    if (version > 56) {
        uint32_t numIds;
        // The product is taken in 64 bits: 0x20000000 entries of 8 bytes would wrap to 0 in 32
        // bits and pass the check.
        if (!ReadU32(reader, numIds) || uint64_t(numIds) * 8 > reader.Remaining())
            return LogRefusal(key, "user ids past the data"), false;
        for (uint32_t i = 0; i < numIds; ++i) {
            uint32_t user, stored;
            if (!ReadU32(reader, user) || !ReadU32(reader, stored)) return false;
            auto it = loaded.find(stored);
            if (it != loaded.end()) userIds[int32_t(user)] = it->second->id;  // others name no node: skipped
        }
    }
    uint32_t varCount;
    if (!ReadU32(reader, varCount) || uint64_t(varCount) * 8 > reader.Remaining())
        return LogRefusal(key, "variables past the data"), false;
    for (uint32_t i = 0; i < varCount; ++i) {
        uint32_t vkey, vkind;
        if (!ReadU32(reader, vkey) || !ReadU32(reader, vkind)) return LogRefusal(key, "variable cut"), false;
        TreeVariable* v = AddVariable(int32_t(vkey), int32_t(vkind));
        if (!v->ReadValue(reader, version)) return LogRefusal(key, "variable value cut"), false;
    }
    // References are resolved only after the last record, since a node may name one stored after
    // it. A refused tree does not get this far.
    for (DataTreeNode* n : order) {
        n->ResolveLoadedIds(loaded);
        if (n->kind == DTK_Anim) static_cast<AnimNode*>(n)->RequestStoredList();
    }
    return true;
}

void DataTree::SetSkeleton(SKL* s, bool rebuild) {
    skeleton = s;
    player->SetSkeleton(s);
    // Without rebuild the rest pose stays as it was. With it, the bind pose of the skeleton's data
    // is used, or the current locals if there is no data. Nodes that exist already keep their
    // poses; CreateNode copies the new one.
    if (!rebuild) return;
    restPose.clear();
    if (s && s->data) restPose = s->data->localBind;
    else if (s) restPose = s->locals;
}

// Takes over owner and skeleton from another tree, then tells each node reachable from the root.
// Null clears both, and the nodes are told all the same. The skeleton is set first so that
// OnContextChanged already sees it.
void DataTree::SetContext(DataTree* context) {
    owner = context ? context->owner : nullptr;
    SetSkeleton(context ? context->skeleton : nullptr, true);
    DataTreeNode* r = Find(rootId);
    if (!r) return;
    std::vector<DataTreeNode*> todo{r};
    // The list grows while it is walked, hence the index instead of an iterator. The bound by the
    // node count ends the walk even if child lists should form a ring.
    for (size_t i = 0; i < todo.size() && i < nodes_.size() + 1; ++i) {
        todo[i]->OnContextChanged(context);
        for (int32_t c : todo[i]->children)
            if (DataTreeNode* n = Find(c)) todo.push_back(n);
    }
}

void DataTree::Restart() {
    if (DataTreeNode* r = Find(rootId)) r->Restart();
}

// Children are prepared before their parent, so a node finds their results ready. The list is
// copied because Prepare may change it, and an id that has gone by then gives null and is skipped.
void DataTree::PrepareSubtree(DataTreeNode* node, uint32_t depth) {
    if (!node || depth > kMaxDepth * 4) return;
    for (int32_t c : std::vector<int32_t>(node->children)) PrepareSubtree(Find(c), depth + 1);
    node->Prepare();
}

// Prepares a subtree in the same order for callers that hold only a node; a null node or one
// without a tree is passed over.
void DataTree_PrepareSubtree(DataTreeNode* node) {
    if (node && node->tree) {
        for (int32_t c : std::vector<int32_t>(node->children)) DataTree_PrepareSubtree(node->tree->Find(c));
        node->Prepare();
    }
}

void DataTree::Prepare() {
    if (signals) signals->Purge();
    DataTreeNode* r = Find(rootId);
    if (!r) return;
    // Bit 1 is set only while the prepare pass runs.
    treeFlags |= 1;
    PrepareSubtree(r, 0);
    treeFlags &= ~1u;
}

void DataTree::AddFinishedTransition(DataTreeNode* node) {
    if (std::find(finishedTransitions.begin(), finishedTransitions.end(), node->id) == finishedTransitions.end())
        finishedTransitions.push_back(node->id);
}

// Advances the tree by dt. frameStep must be stored before the root updates, because the weight
// fades read it from there.
void DataTree::Update(float dt, int32_t flags) {
    DataTreeNode* r = Find(rootId);
    if (!r) return;
    frameStep = dt;
    r->Update(dt, flags);
    // Each finishes once, even when listed again by a later update.
    std::vector<int32_t> done;
    // The list is swapped out first, so a transition reported while others finish is kept for the
    // next update. Each id is looked up afresh, which skips nodes that were deleted in the
    // meantime.
    done.swap(finishedTransitions);
    for (int32_t t : done)
        if (auto* n = dynamic_cast<TransitionNode*>(Find(t))) n->Finish();
}

uint16_t DataTree::BuildBlendTree() {
    branches.clear();
    leaves.clear();
    DataTreeNode* r = Find(rootId);
    if (!r) return 0;
    const uint16_t h = r->BuildBlendTree();
    // A handle holds an index in its low 14 bits, and DataTree_BranchHandle tells which of the two
    // arrays it points into. A branch handle with index 2 needs at least 3 branches. Zero or an
    // index past the end empties both arrays, and ApplyPose then takes the other route.
    if ((h & 0xFFFF) == 0 || (h & 0x3FFF) >= (h & DataTree_BranchHandle ? branches.size() : leaves.size())) {
        branches.clear();
        leaves.clear();
        return 0;
    }
    return h;
}

// Writes the pose in one of two ways: collected leaves go to the blend job, and without leaves the
// root evaluates its pose directly. Either way the globals become stale.
void DataTree::ApplyPose() {
    DataTreeNode* r = Find(rootId);
    if (!skeleton) return;
    SKL* s = skeleton;
    if (!leaves.empty()) {
        if (!s->locals.empty()) {
            ANI_EdgeSubmitBlendTree(s, branches.data(), uint32_t(branches.size()), leaves.data(), uint32_t(leaves.size()));
            // The job has to finish before the root slot is overwritten with the root motion.
            SKL_WaitPoseJob(s);
            s->locals[0] = r ? r->rootMotion : ACT_Identity();
            s->globalsValid = 0;
        }
        return;
    }
    if (!r) return;
    r->EvaluatePose();
    if (r->pose.empty()) return;
    SKL_WaitPoseJob(s);
    // Copies only as many bones as both sides have; bones beyond that keep their transforms.
    const size_t n = std::min(r->pose.size(), s->locals.size());
    for (size_t i = 0; i < n; ++i) s->locals[i] = r->pose[i];
    s->globalsValid = 0;
}

// The result refers into the root node and is not to be kept past that node's life.
const mth::Transform& DataTree::GetRootMotion() const {
    DataTreeNode* r = Find(rootId);
    return r ? r->rootMotion : ACT_Identity();
}

void DataTree::PushBlendBranch(const BlendBranch& b) {
    // The index has to fit in a handle's low 14 bits. With at most 0x3FFF entries the highest is
    // 0x3FFE; entries beyond that are dropped.
    if (branches.size() < 0x3FFF) branches.push_back(b);
}

void DataTree::PushBlendLeaf(const BlendLeaf& l) {
    if (leaves.size() < 0x3FFF) leaves.push_back(l);
}

// The order matters: Prepare and Update settle the state of the nodes, BuildBlendTree refills the
// arrays from it, and ApplyPose chooses its route by what they hold.
void DataTree::RunFrame(float dt) {
    if (!Find(rootId)) return;
    Prepare();
    Update(dt, 1);
    BuildBlendTree();
    ApplyPose();
}

const ACT_Transition* DataTree::DefaultTransition() const { return owner ? ActionsMdf_DefaultTransition(owner) : nullptr; }
