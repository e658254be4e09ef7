/*
 * Mirrors the category tree as node states and keeps, per node, lists of the playing instances
 * that decide whether another one fits. Load fetches the tree and Rebuild makes the states; after
 * that Transition records starts and stops, while HasRoom, FindRoom and the query kind ask for a
 * place. These go through Walk, which climbs from a node to its root and picks the list for the
 * owner. The states refer to nodes held by the tree or by ownNodes_, so they have to be cleared
 * before either goes.
 */
#include "sound/system/Categories.h"

#include <algorithm>
#include <cstdio>

#include "sound/data/SoundLists.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/System.h"

namespace snd {

namespace {

constexpr uint32_t kPerOwner = 0x1;

uint32_t Maximum(const CategoryNode& n) { return n.second; }

int32_t LevelOf(const DescriptorInstance& i) { return i.frameGain + i.volume; }

// Equal levels fall back to the address, so two different instances have a fixed order and a new
// sort does not shuffle them.
bool LoudestFirst(const DescriptorInstance* a, const DescriptorInstance* b) {
    const int32_t la = LevelOf(*a), lb = LevelOf(*b);
    if (la != lb) return la > lb;
    return reinterpret_cast<uintptr_t>(a) > reinterpret_cast<uintptr_t>(b);
}

uint32_t Rule(const DescriptorInstance& i) {
    const SoundDescriptor* d = i.Descriptor();
    return d ? d->limitation : 0;
}

}  // namespace

// ---- the instance lists ----

void CategoryInstanceList::Add(DescriptorInstance* instance, const CategoryNode& node) {
    // A full list drops the newcomer silently; a later Remove for it finds nothing and returns.
    if (items_.size() < Maximum(node)) items_.push_back(instance);
}

void CategoryInstanceList::AddSorted(DescriptorInstance* instance, const CategoryNode& node) {
    if (instance->limitFlags & kLimitQuiet) return;
    if (items_.size() >= Maximum(node) || IndexOf(instance) >= 0) return;
    items_.push_back(instance);
    Sort();
}

int32_t CategoryInstanceList::IndexOf(const DescriptorInstance* instance) const {
    auto it = std::find(items_.begin(), items_.end(), instance);
    return it == items_.end() ? -1 : int32_t(it - items_.begin());
}

void CategoryInstanceList::Remove(DescriptorInstance* instance, const CategoryNode& node) {
    const int32_t at = IndexOf(instance);
    if (at < 0) return;
    items_[size_t(at)] = items_.back();
    items_.pop_back();
    // Filling the gap with the last item breaks the loudest-first order, so nodes with a 4 here,
    // as AddNode makes them, are sorted again.
    if (node.modes[2] == 4) Sort();
}

void CategoryInstanceList::Sort() { std::sort(items_.begin(), items_.end(), LoudestFirst); }

// With a maximum of 2 and levels -300 and -900, a newcomer at -600 takes the last place and the
// one at -900 is returned; a newcomer at -1200 is returned itself. The quietest is read from the
// back, so without `sort` the list must already be in order.
DescriptorInstance* CategoryInstanceList::FindVictim(DescriptorInstance* instance, const CategoryNode& node, bool sort,
                                                     DescriptorInstance** admitted) {
    if (items_.size() < Maximum(node)) {
        // Room changes nothing in the list: the instance enters it with the started transition.
        if (!(instance->limitFlags & kLimitFlags) && admitted) *admitted = instance;
        return nullptr;
    }
    // A node of maximum 0 has no place to give.
    if (items_.empty()) return instance;
    if (sort) Sort();
    DescriptorInstance* quietest = items_.back();
    if (LevelOf(*instance) > LevelOf(*quietest)) {
        if (IndexOf(instance) >= 0) return nullptr;
        items_.back() = instance;
        if (admitted) *admitted = instance;
        return quietest;
    }
    return instance == quietest ? nullptr : instance;
}

CategoryInstanceList& CategoryNodeState::ListFor(uint64_t owner) {
    auto& l = lists_[owner];
    if (!l) l = std::make_unique<CategoryInstanceList>();
    return *l;
}

// ---- the runtime ----

CategoryRuntime::CategoryRuntime() = default;

CategoryRuntime::~CategoryRuntime() { Release(); }

uint32_t CategoryRuntime::GetTreeKey() const { return tree_ ? tree_->key : 0; }

void CategoryRuntime::Release() {
    // The states hold references into the tree, so they go first.
    nodes_.clear();
    if (tree_) SND_ReleaseSoundData(tree_);
    tree_ = nullptr;
}

void CategoryRuntime::Load(SoundSystem&, uint32_t key) {
    Release();
    if (SND_SoundData* d = SND_LoadSoundDataNow(key, 9, "SND_Category")) {
        tree_ = dynamic_cast<CategoryTree*>(d);
        if (!tree_) {
            std::fprintf(stderr, "[Sound] %08X: the category tree is not a tree\n", key);
            SND_ReleaseSoundData(d);
        } else {
            tree_->Finalize();
        }
    }
    // Runs after a failed load too and then leaves no nodes, not even those made by AddNode.
    Rebuild();
}

void CategoryRuntime::Rebuild() {
    nodes_.clear();
    ownNodes_.clear();
    if (!tree_) return;
    for (const auto& root : tree_->nodes) {
        nodes_[root->id] = std::make_unique<CategoryNodeState>(*root);
        for (const auto& c : root->children) nodes_[c->id] = std::make_unique<CategoryNodeState>(*c);
    }
}

void CategoryRuntime::ResetNodes() {
    for (auto& [key, state] : nodes_) state->ClearLists();
    if (!tree_ || tree_->nodes.size() != nodes_.size()) Rebuild();
}

void CategoryRuntime::AddNode(uint32_t key, uint32_t limit) {
    if (HasNode(key)) return;
    auto n = std::make_unique<CategoryNode>();
    n->id = key;
    n->second = limit;
    n->third = 0;
    n->modes[0] = n->modes[1] = n->modes[2] = 4;
    // A node that is its own parent is a root, so Walk stops there.
    n->parent = key;
    nodes_[key] = std::make_unique<CategoryNodeState>(*n);
    ownNodes_.push_back(std::move(n));
}

CategoryNodeState* CategoryRuntime::Find(uint32_t key) {
    auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second.get();
}

template <typename Visit>
void CategoryRuntime::Walk(uint32_t key, void* owner, Visit visit) {
    bool first = true;
    // A parent chain is at most the tree's two levels; the bound only
    // guards against parent keys that loop.
    for (uint32_t step = 0; step <= nodes_.size(); ++step) {
        CategoryNodeState* s = Find(key);
        if (!s) return;
        // Without the per-owner flag the callers share the list under owner 0.
        const uint64_t used = (s->node.third & kPerOwner) ? uint64_t(reinterpret_cast<uintptr_t>(owner)) : 0;
        if (!visit(*s, s->ListFor(used), used, first)) return;
        first = false;
        if (s->node.parent == key) return;
        key = s->node.parent;
    }
}

void CategoryRuntime::Transition(uint32_t kind, uint32_t key, void* owner, DescriptorInstance* instance, bool first,
                                 DescriptorInstance** hold, DescriptorInstance** release) {
    if (!instance) return;
    if (kind == kCategoryResumed) {
        if (!SND_InstanceAlive(*instance)) return;
        kind = kCategoryStarted;
    }
    if (kind == kCategoryQuery && hold) *hold = nullptr;
    Walk(key, owner, [&](CategoryNodeState& s, CategoryInstanceList& list, uint64_t, bool head) {
        switch (kind) {
            case kCategoryStopped:
            case kCategorySuspended:
            case kCategoryReleased: list.Remove(instance, s.node); break;
            case kCategoryStarted:
                if (Rule(*instance) == 7)
                    list.AddSorted(instance, s.node);
                else
                    list.Add(instance, s.node);
                break;
            case kCategoryQuery:
                // The newcomer is weighed at the first node alone; here `first` is the caller's
                // wish to sort, not the position in the chain.
                if (head && hold && Rule(*instance) == 7) *hold = list.FindVictim(instance, s.node, first, release);
                break;
            default: break;
        }
        return true;
    });
}

bool CategoryRuntime::HasRoom(uint32_t key, void* owner) {
    bool room = false;
    Walk(key, owner, [&](CategoryNodeState& s, CategoryInstanceList& list, uint64_t, bool) {
        // Room at one node of the chain is enough. With a maximum of 3, two playing give 3 >= 3
        // and room; three give 3 >= 4 and the walk goes on.
        room = Maximum(s.node) >= list.Count() + 1;
        return !room;
    });
    return room;
}

bool CategoryRuntime::FindRoom(uint32_t& key, void*& owner, const uint32_t** words) {
    bool room = false;
    void* const asked = owner;
    Walk(key, asked, [&](CategoryNodeState& s, CategoryInstanceList& list, uint64_t used, bool) {
        // Walk has its own copy of the key, so overwriting the caller's does not disturb the
        // climb. An unknown key leaves the outputs as they were.
        key = s.node.id;
        if (Maximum(s.node) >= list.Count() + 1) {
            room = true;
            return false;
        }
        if (s.node.parent == s.node.id) {
            owner = reinterpret_cast<void*>(uintptr_t(used));
            if (words) *words = s.node.modes;
        }
        return true;
    });
    return room;
}

}  // namespace snd
