#pragma once

// The category runtime: the category tree ("SND_Category") mirrored as
// node states that count the playing descriptor instances of each
// category, in one list per owner object when the node asks for it. A
// descriptor under playing limitation 5 is limited by its category, one
// under rule 7 by a stand-alone node of its own key. Node fields used: the
// key, the maximum (its second word), the flag word (third word, bit 0:
// one list per owner), three behaviour words and the parent key.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace snd {

class CategoryTree;
class DescriptorInstance;
class SoundSystem;
struct CategoryNode;

// Notifications of the descriptor instances.
enum CategoryTransition : uint32_t {
    kCategoryStarted = 1,
    kCategoryStopped = 2,
    kCategorySuspended = 3,
    kCategoryResumed = 4,
    kCategoryReleased = 5,
    kCategoryQuery = 6,
};

// The playing instances of one node for one owner, at most the node's
// maximum; optionally ordered loudest first (frameGain + volume).
class CategoryInstanceList {
public:
    void Add(DescriptorInstance* instance, const CategoryNode& node);
    void AddSorted(DescriptorInstance* instance, const CategoryNode& node);
    int32_t IndexOf(const DescriptorInstance* instance) const;
    void Remove(DescriptorInstance* instance, const CategoryNode& node);
    // The instance that must give up its place for the newcomer (the
    // newcomer itself when it is the quietest), or null when there is room;
    // `admitted` receives the instance that takes a place.
    DescriptorInstance* FindVictim(DescriptorInstance* instance, const CategoryNode& node, bool sort,
                                   DescriptorInstance** admitted);
    void Sort();
    uint32_t Count() const { return uint32_t(items_.size()); }
    DescriptorInstance* At(uint32_t i) const { return i < items_.size() ? items_[i] : nullptr; }

private:
    std::vector<DescriptorInstance*> items_;
};

class CategoryNodeState {
public:
    explicit CategoryNodeState(const CategoryNode& n) : node(n) {}
    CategoryInstanceList& ListFor(uint64_t owner);
    void ClearLists() { lists_.clear(); }
    const CategoryNode& node;

private:
    std::map<uint64_t, std::unique_ptr<CategoryInstanceList>> lists_;
};

class CategoryRuntime {
public:
    CategoryRuntime();
    ~CategoryRuntime();
    // 0 without a tree.
    uint32_t GetTreeKey() const;
    // Releases the tree held, loads the one of the key (none for 0) and
    // rebuilds the node states.
    void Load(SoundSystem& system, uint32_t key);
    // Node states for the roots and their direct children.
    void Rebuild();
    void ResetNodes();
    void AddNode(uint32_t key, uint32_t limit);
    bool HasNode(uint32_t key) const { return nodes_.count(key) != 0; }
    // Walks the chain of the key up to its root. Only the first node gets
    // `first` and gives the query's outputs.
    void Transition(uint32_t kind, uint32_t key, void* owner, DescriptorInstance* instance, bool first = false,
                    DescriptorInstance** hold = nullptr, DescriptorInstance** release = nullptr);
    bool HasRoom(uint32_t key, void* owner);
    // Room at some node of the chain: true. At a root without room: false
    // with the root's key, the owner used there and its behaviour words.
    bool FindRoom(uint32_t& key, void*& owner, const uint32_t** words);
    CategoryNodeState* Find(uint32_t key);
    const CategoryTree* Tree() const { return tree_; }

private:
    template <typename Visit>
    void Walk(uint32_t key, void* owner, Visit visit);
    void Release();

    CategoryTree* tree_ = nullptr;
    std::map<uint32_t, std::unique_ptr<CategoryNodeState>> nodes_;
    std::vector<std::unique_ptr<CategoryNode>> ownNodes_;  // made by AddNode
};

}  // namespace snd
