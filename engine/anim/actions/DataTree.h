/*
 * Keeps a tree of typed nodes in a map by id; nodes name their children by id as well, so links
 * between them go through the tree that owns them. DataTree declares the stages of a frame in the
 * order Prepare, Update, BuildBlendTree and ApplyPose, and the node classes have a virtual method
 * for each of the first three, plus EvaluatePose for the bone-by-bone way. Leaf kinds supply
 * motion, while the others combine or choose among children and report time, length and speed
 * upwards. Stale bits in the node flags guard values that are cached between frames. Variables of
 * the tree can be bound to node parameters, such as the weights of a mix.
 */
#pragma once

// Animation trees: typed nodes by id that mix, add, cross-fade and chain
// animations and actions each frame and write the result into a skeleton,
// either as blend-tree records for the pose evaluation or bone by bone.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "anim/actions/ActionRecords.h"
#include "anim/actions/Signals.h"
#include "anim/actions/TrackPlayer.h"
#include "anim/edge/anim/EdgeAnimEval.h"
#include "core/math/Transform.h"

class SKL;
class StreamReader;
class ActionsMdf;
class StateMdf;
// DataTree and DataTreeNode refer to each other, and BodyPartWeights needs the node before it is
// defined, so both names come first.
class DataTree;
class DataTreeNode;

// The records of a frame's blend tree are the ones the pose evaluation reads.
using BlendBranch = EdgeAnimBlendBranch;
using BlendLeaf = EdgeAnimBlendLeaf;
constexpr uint16_t DataTree_BranchHandle = EDGE_ChildBranch;
constexpr uint16_t DataTree_LeafHandle = EDGE_ChildLeaf;

// CreateNode and DataTreeNode::kind carry these values as plain int32_t. Nothing here is 0 or 1,
// so a zeroed kind matches no node class.
enum DataTreeKind : int32_t {
    DTK_Action = 2, DTK_SubTree = 3, DTK_Anim = 4, DTK_Mix = 5, DTK_Add = 6, DTK_Transition = 7,
    DTK_RestPose = 8, DTK_SpeedMix = 9, DTK_State = 10,
};

// Node flags.
constexpr uint32_t DTN_Frozen = 0x1;
// A new node starts with this bit and DTN_DurationStale set, so the -1 in cachedLength and
// cachedPlayDuration isn't taken for a result.
constexpr uint32_t DTN_LengthStale = 0x2;
constexpr uint32_t DTN_DurationStale = 0x4;
constexpr uint32_t DTN_TotalsStale = 0x10000;
constexpr uint32_t DTN_SumsStale = 0x20000;
constexpr uint32_t DTN_PushWeights = 0x40000;
// Covers bits 1 to 30, DTN_PushWeights included. Bit 0 is left out, so marking everything stale
// never freezes a node.
constexpr uint32_t DTN_AllStale = 0x7ffffffe;

// Weights of this much or less count as absent; leftovers below this are none.
constexpr float DataTree_NoWeight = 0.0001f;
// A body-part fade counts its frames at this step (slightly below 1/60).
constexpr float DataTree_FadeFrame = 0.0166666f;

// All kinds share the same three raw words, so kind has to be known before the value is read:
// AsInt reinterprets value[0] without checking it.
struct TreeVariable {
    int32_t kind = 0;  // 0 int, 1 float, 2 vector
    uint32_t value[3] = {0, 0, 0};
    float AsFloat() const;
    int32_t AsInt() const { return int32_t(value[0]); }
    // The stored value of a variable whose kind is known.
    bool ReadValue(StreamReader& reader, uint32_t dataVersion);
};

// Per-bone weights of a node, which can fade from one set to another. The object may be shared by
// several nodes, so a change made through one of them shows in the others.
class BodyPartWeights {
public:
    explicit BodyPartWeights(DataTreeNode* owner) : owner_(owner) {}
    void SetCurrent(uint32_t bone, float w);
    void SetNext(uint32_t bone, float w);
    void StartFade(uint32_t frames);
    void AdvanceFade();
    bool IsAllOne() const;
    bool Read(StreamReader& reader);
    // The weight of a bone; 1 for an empty list.
    float Weight(uint32_t bone) const { return bone < current.size() ? current[bone] : 1.0f; }
    // The object is held by shared_ptr and can outlive the node that made it. The raw owner
    // pointer then has to be moved to a node that still exists.
    void SetOwner(DataTreeNode* owner) { owner_ = owner; }

    // Indexed by bone. Weight() reads current alone, and a bone past its end counts as 1: with 10
    // entries, bone 12 plays at full weight.
    std::vector<float> current, next, start;
    float fadeDuration = 0.0f;
    float fadeProgress = 0.0f;

private:
    uint32_t Bones() const;
    DataTreeNode* owner_;
};

// A node's Accept picks the method for its kind, as RestPoseNode calls VisitRestPose. The bodies
// are empty, so a visitor overrides just the kinds it needs. RestPoseNode, StateNode and AnimNode
// hand the visitor to no child.
class DataTreeVisitor {
public:
    virtual ~DataTreeVisitor() = default;
    virtual void VisitState(DataTreeNode*) {}
    virtual void VisitSpeedMix(DataTreeNode*) {}
    virtual void VisitMix(DataTreeNode*) {}
    virtual void VisitRestPose(DataTreeNode*) {}
    virtual void VisitTransition(DataTreeNode*) {}
    virtual void VisitAnim(DataTreeNode*) {}
    virtual void VisitAdd(DataTreeNode*) {}
    virtual void VisitSubTree(DataTreeNode*) {}
    virtual void VisitAction(DataTreeNode*) {}
};

using DataTreeLoadMap = std::unordered_map<uint32_t, DataTreeNode*>;

// Base of the node kinds. A kind must supply Accept, both updates and Clone; the other methods
// have defaults that mean "nothing here", so a new kind overrides just what it can answer.
class DataTreeNode {
public:
    DataTreeNode(DataTree* tree, int32_t kind);
    virtual ~DataTreeNode() = default;
    // A member-wise copy would repeat an id and a parent that belong to one place in one tree.
    // Clone takes the target tree instead, so the copy can get its own.
    DataTreeNode(const DataTreeNode&) = delete;
    DataTreeNode& operator=(const DataTreeNode&) = delete;

    virtual void Accept(DataTreeVisitor& v) = 0;
    virtual void Restart();
    virtual void Prepare() {}
    // The -1 of this and the next getters means that the kind has no such value, which is
    // different from 0. Test for a negative result before dividing by it or blending it.
    virtual float GetMoveSpeed() { return -1.0f; }
    virtual float GetRatio() { return ratio; }
    virtual float GetTime() { return -1.0f; }
    virtual float GetLength() { return -1.0f; }
    virtual float GetPlayDuration() { return -1.0f; }
    virtual void SetRatio(float r);
    // Update is given a time step, UpdateByRatio a change of the ratio. The second lets a parent
    // move children of different lengths by the same share: a delta of 0.1 is 0.2 s of a 2 s clip
    // and 0.1 s of a 1 s clip.
    virtual float Update(float dt, int32_t flags) = 0;
    virtual float UpdateByRatio(float delta, int32_t flags) = 0;
    // A kind without records of its own keeps this 0 and the empty EvaluatePose, as RestPoseNode
    // does, so callers have to expect a result that names no record.
    virtual uint16_t BuildBlendTree() { return 0; }
    virtual void EvaluatePose() {}
    virtual int32_t GetParameterCount() { return 0; }
    // The first argument is the parameter, the second the variable's kind as in TreeVariable; 0
    // turns it down. Mix, add and speed-mix nodes take kind 1, a float, and an action node takes
    // kind 0, an int.
    virtual int32_t AcceptsVariable(int32_t, int32_t) { return 0; }
    virtual void BindVariable(int32_t, int32_t) {}
    virtual void UnbindVariable(int32_t) {}
    virtual bool Load(StreamReader& reader, uint32_t dataVersion);
    virtual void OnContextChanged(DataTree*) {}
    // The map leads from an id in the stored data to the node created for it, so the call makes
    // sense only once the nodes it names exist.
    virtual void ResolveLoadedIds(const DataTreeLoadMap&) {}
    virtual DataTreeNode* Clone(DataTree* target) = 0;
    // Virtual because MixNode and AddNode keep weights alongside the child list. Editing children
    // directly would go past their overrides and let weights and children drift apart.
    virtual int32_t AddChild(int32_t id);
    virtual int32_t RemoveChild(int32_t id);

    void MarkDirty(uint32_t bits);
    void SetParent(DataTreeNode* parent);
    void SetParentById(int32_t id);
    int32_t IndexOfChild(int32_t id) const;
    // A negative result means that the id isn't in orderedChildren; HasOrderedChild relies on
    // this.
    int32_t IndexOfOrderedChild(int32_t id) const;
    bool HasOrderedChild(int32_t id) const { return IndexOfOrderedChild(id) >= 0; }
    BodyPartWeights* CreateBodyPartWeights();
    // Both sides must agree: the node's DTN_Frozen and bit 0 of the caller's flags. With
    // updateFlags 3 a frozen node is held; with 2 the same node still moves.
    bool Frozen(int32_t updateFlags) const { return (updateFlags & 1) && (flags & DTN_Frozen); }
    // Takes a position in children, not an id. The node belongs to the tree, so don't keep the
    // pointer past a DeleteNode or Clear.
    DataTreeNode* Child(size_t i) const;
    // Advances the fade of the node's body-part weights, when it has some.
    void AdvanceFade() {
        if (bodyParts) bodyParts->AdvanceFade();
    }
    // This node's body-part weight of a bone, 1 without weights.
    float BoneWeight(uint32_t bone) const { return bodyParts ? bodyParts->Weight(bone) : 1.0f; }

    // Plain back pointer: the tree owns the node, not the other way round.
    DataTree* tree;
    float ratio = 0.0f;
    uint32_t flags = DTN_LengthStale | DTN_DurationStale;
    int32_t id = -1;
    DataTreeNode* parent = nullptr;
    // Ids rather than pointers, so a deleted child is looked up and found missing instead of
    // leaving a dangling pointer. The parent link above is a raw pointer and has no such
    // protection.
    std::vector<int32_t> children;
    std::vector<int32_t> orderedChildren;
    // Shared between a transition, its wrapped node and its outgoing copy.
    std::shared_ptr<BodyPartWeights> bodyParts;
    mth::Transform rootMotion;
    std::vector<mth::Transform> pose;
    float weight = 1.0f;
    float cachedLength = -1.0f;
    float cachedPlayDuration = -1.0f;
    int32_t kind;
};

// Owner of the nodes and of the state they share: variables, blend records, rest pose and
// skeleton. Nodes reach all of it through their tree pointer.
class DataTree {
public:
    DataTree();
    ~DataTree();
    // The nodes sit in unique_ptrs and player is an owned raw pointer, which two copies would both
    // delete. CopyFrom is the way to duplicate a tree.
    DataTree(const DataTree&) = delete;
    DataTree& operator=(const DataTree&) = delete;

    DataTreeNode* Find(int32_t id) const;
    // The result is a borrowed pointer, as nodes_ holds the unique_ptr.
    DataTreeNode* CreateNode(int32_t kind, int32_t parent);
    void DeleteNode(int32_t id);
    void Clear();
    int32_t SetUserId(DataTreeNode* node, int32_t userId);
    // Gives a node id, not a node, so the result still has to go through Find.
    int32_t FindByUserId(int32_t userId) const;
    TreeVariable* AddVariable(int32_t key, int32_t kind);
    TreeVariable* FindVariable(int32_t key) const;
    void CopyFrom(const DataTree& source);
    // Reads a stored tree; false (logged with the key) when the data breaks
    // its layout or limits. Nodes made before the fault stay.
    bool Load(StreamReader& reader, uint32_t dataVersion, uint32_t key = 0);
    void SetSkeleton(SKL* skeleton, bool rebuild);
    void SetContext(DataTree* context);
    void Restart();
    void Prepare();
    void Update(float dt, int32_t flags);
    uint16_t BuildBlendTree();
    void ApplyPose();
    const mth::Transform& GetRootMotion() const;
    void PushBlendBranch(const BlendBranch& b);
    void PushBlendLeaf(const BlendLeaf& l);
    // The four steps of a frame; nothing without a root.
    void RunFrame(float dt);
    void AddFinishedTransition(DataTreeNode* node);
    // Taken from restPose, so it is 0 until a rest pose is there.
    uint32_t BoneCount() const { return uint32_t(restPose.size()); }
    // Iterates in ascending id. The const covers the map alone: nodes reached through it can still
    // be changed.
    const std::map<int32_t, std::unique_ptr<DataTreeNode>>& Nodes() const { return nodes_; }
    size_t NodeCount() const { return nodes_.size(); }
    // The default transition of the owner, or null.
    const ACT_Transition* DefaultTransition() const;

    // -1 stands for no root, and a node's id also starts at -1. Ids are counted from nextId, which
    // begins at 1, so -1 is never a node's id by counting.
    int32_t rootId = -1;
    std::unordered_map<int32_t, int32_t> userIds;
    // A std::map keeps its elements in place, so a pointer from AddVariable or FindVariable stays
    // valid while other variables are added. Erasing that variable ends it.
    std::map<int32_t, TreeVariable> variables;
    // Nodes refer to these records by 16-bit handles, which also limits how many a frame can use.
    std::vector<BlendBranch> branches;
    std::vector<BlendLeaf> leaves;
    SignalList* signals = nullptr;
    ACT_TrackPlayer* player = nullptr;  // owned
    SKL* skeleton = nullptr;
    ActionsMdf* owner = nullptr;
    ACT_Kit* actions = nullptr;
    std::vector<mth::Transform> restPose;
    int32_t nextId = 1;
    float frameStep = 0.0f;
    uint32_t treeFlags = 0;
    // Holds ids, so a transition deleted after it was queued leaves no dangling pointer here.
    std::vector<int32_t> finishedTransitions;

private:
    void FileNode(std::unique_ptr<DataTreeNode> node);
    // Child links are plain ids and could form a loop; the depth count ends the recursion then.
    void PrepareSubtree(DataTreeNode* node, uint32_t depth);
    // Being the last member, it is destroyed first, so the nodes' destructors still find the
    // tree's variables, records and rest pose alive.
    std::map<int32_t, std::unique_ptr<DataTreeNode>> nodes_;
};

// Post-order prepare of a subtree (children first), bounded in depth.
void DataTree_PrepareSubtree(DataTreeNode* node);

// ---- the kinds ----

class RestPoseNode : public DataTreeNode {
public:
    // This kind has no time of its own: both updates return 0, and the speed, time, length and
    // play duration stay at the base's -1.
    explicit RestPoseNode(DataTree* t) : DataTreeNode(t, DTK_RestPose) {}
    void Accept(DataTreeVisitor& v) override { v.VisitRestPose(this); }
    void SetRatio(float r) override;
    float Update(float, int32_t) override { return 0.0f; }
    float UpdateByRatio(float, int32_t) override { return 0.0f; }
    DataTreeNode* Clone(DataTree* target) override;
};

class TransitionNode : public DataTreeNode {
public:
    explicit TransitionNode(DataTree* t) : DataTreeNode(t, DTK_Transition) {}
    void Accept(DataTreeVisitor& v) override;
    void Prepare() override;
    float GetMoveSpeed() override { return moveSpeed; }
    // Reads 0 rather than the base's -1, so a caller sees a transition as having a time, one that
    // stands at its start.
    float GetTime() override { return 0.0f; }
    float GetLength() override;
    float GetPlayDuration() override;
    float Update(float dt, int32_t flags) override;
    float UpdateByRatio(float delta, int32_t flags) override;
    uint16_t BuildBlendTree() override;
    void EvaluatePose() override;
    DataTreeNode* Clone(DataTree* target) override;
    void Finish();

    float progress = 0.0f;
    float duration = 0.0f;
    int32_t mode = 1;
    // GetMoveSpeed returns this field without asking the children, so it says "no speed" until
    // something writes it.
    float moveSpeed = -1.0f;
    bool finished = false;

private:
    float Combine(float a, float b) const;
    void Step();
};
// The duration of a transition that no action node set up.
constexpr float TransitionNode_DefaultDuration = 0.2f;

// Plays at most two neighbouring children at once, the one at index and the one after it, and
// shares the pose between them by blend. The target speed comes from SetTargetSpeed or a bound
// float variable.
class SpeedMixNode : public DataTreeNode {
public:
    explicit SpeedMixNode(DataTree* t) : DataTreeNode(t, DTK_SpeedMix) {}
    void Accept(DataTreeVisitor& v) override;
    void Prepare() override;
    // Answers with the speed asked for, not with one worked out from the children.
    float GetMoveSpeed() override { return targetSpeed; }
    float GetTime() override;
    float GetLength() override;
    float GetPlayDuration() override;
    float Update(float dt, int32_t flags) override;
    float UpdateByRatio(float delta, int32_t flags) override;
    uint16_t BuildBlendTree() override;
    void EvaluatePose() override;
    int32_t GetParameterCount() override { return 1; }
    int32_t AcceptsVariable(int32_t, int32_t kind) override { return kind == 1; }
    // There is a single parameter, so its number is ignored and a second binding replaces the
    // first. A null bound means that no variable drives the speed.
    void BindVariable(int32_t, int32_t key) override { bound = std::make_unique<int32_t>(key); }
    void UnbindVariable(int32_t) override { bound.reset(); }
    bool Load(StreamReader& reader, uint32_t dataVersion) override;
    DataTreeNode* Clone(DataTree* target) override;
    void SetTargetSpeed(float speed);

    std::vector<float> sums;
    int32_t index = 0;
    float blend = 1.0f;
    float timeScale = 1.0f;
    float targetSpeed = 0.0f;
    std::unique_ptr<int32_t> bound;

private:
    DataTreeNode* A() const { return Child(size_t(index)); }
    DataTreeNode* B() const { return BTakesPart() ? Child(size_t(index) + 1) : nullptr; }
    // blend is the first child's share, so the second plays only below 1. With three children,
    // index 1 and blend 0.75, children 1 and 2 both play; with index 2 there is no child 3, and
    // B() is null whatever the blend.
    bool BTakesPart() const { return size_t(index) + 1 < children.size() && blend < 1.0f; }
    void BlendRootMotion();
    // Takes the getter as a member pointer, so one formula can serve several getters. The call
    // stays virtual, and each child answers with its own kind's version.
    float Blended(float (DataTreeNode::*get)());
};

class StateNode : public DataTreeNode {
public:
    explicit StateNode(DataTree* t) : DataTreeNode(t, DTK_State) {}
    ~StateNode() override;
    void Accept(DataTreeVisitor& v) override { v.VisitState(this); }
    float GetMoveSpeed() override;
    float GetTime() override;
    float GetLength() override;
    float GetPlayDuration() override;
    float Update(float dt, int32_t flags) override;
    float UpdateByRatio(float delta, int32_t flags) override;
    uint16_t BuildBlendTree() override;
    void EvaluatePose() override;
    DataTreeNode* Clone(DataTree* target) override;
    int32_t SetState(const char* name);
    const char* GetStateName() const;

    StateMdf* stateOwner = nullptr;
    const struct StateKitEntry* current = nullptr;
    ACT_PlaylistIterator* playlist = nullptr;
    int32_t finished = 0;

private:
    void NextAnimation();
    // The step is passed in as a callable, so an update by time and one by ratio can share the
    // same body.
    template <typename Step>
    float Run(float amount, Step step);
};

class AnimNode : public DataTreeNode {
public:
    explicit AnimNode(DataTree* t);
    ~AnimNode() override;
    void Accept(DataTreeVisitor& v) override { v.VisitAnim(this); }
    void Restart() override;
    // distancePerSecond holds for normal speed: 1.5 at a playSpeed of 2 reports 3.
    float GetMoveSpeed() override { return distancePerSecond * playSpeed; }
    float GetTime() override;
    float GetLength() override;
    float GetPlayDuration() override;
    void SetRatio(float r) override;
    float Update(float dt, int32_t flags) override;
    float UpdateByRatio(float delta, int32_t flags) override;
    uint16_t BuildBlendTree() override;
    void EvaluatePose() override;
    bool Load(StreamReader& reader, uint32_t dataVersion) override;
    // Hands the node's own list back in, so SetAnimation has to take its new reference before it
    // drops the old one, or the list could die in between. The -1 pair is what startTime and
    // endTime hold in a new node.
    void OnContextChanged(DataTree*) override { SetAnimation(trackList, -1.0f, -1.0f); }
    DataTreeNode* Clone(DataTree* target) override;
    // Takes a reference to the list (the caller keeps its own).
    void SetAnimation(ANI_TrackList* list, float start, float end);
    void SetAnimationByKey(uint32_t key);
    // The list a stored node names, asked for once its whole tree was read.
    void RequestStoredList();

    ANI_TrackList* trackList = nullptr;
    // Bridges the gap between reading the node and RequestStoredList, so that reading a node needs
    // no list yet.
    uint32_t storedKey = 0;
    ANI_TrackListInstance instance;
    SignalSink* sink = nullptr;
    int32_t restartPending = 0;
    mth::Transform previousRoot;
    float startTime = -1.0f;
    float endTime = -1.0f;
    float playSpeed = 1.0f;
    float distancePerSecond = 0.0f;
    uint16_t actionIndex = 0xFFFF;

private:
    float Advance(float step, float leftover, int32_t flags);
    void DropList();
};

class SubTreeNode : public DataTreeNode {
public:
    explicit SubTreeNode(DataTree* t);
    void Accept(DataTreeVisitor& v) override;
    void Restart() override;
    void Prepare() override;
    float GetMoveSpeed() override;
    float GetTime() override;
    float GetLength() override;
    float GetPlayDuration() override;
    void SetRatio(float r) override;
    float Update(float dt, int32_t flags) override;
    float UpdateByRatio(float delta, int32_t flags) override;
    uint16_t BuildBlendTree() override;
    void EvaluatePose() override;
    void OnContextChanged(DataTree* t) override;
    DataTreeNode* Clone(DataTree* target) override;
    void SetItem(ACT_Item* item);
    // Uses nested without a test, so it has to exist as long as the node does. With no root set,
    // the lookup is for -1.
    DataTreeNode* NestedRoot() const { return nested->Find(nested->rootId); }

    ACT_Item* item = nullptr;
    uint8_t repeatsDone = 0;
    // A full tree with its own id space: node 1 in here and node 1 of the surrounding tree are
    // different nodes.
    std::unique_ptr<DataTree> nested;
    float speedFactor = 1.0f;
};

class ActionNode : public DataTreeNode {
public:
    explicit ActionNode(DataTree* t) : DataTreeNode(t, DTK_Action) {}
    void Accept(DataTreeVisitor& v) override;
    void Restart() override;
    void Prepare() override;
    float GetMoveSpeed() override;
    float GetTime() override;
    float GetLength() override;
    float GetPlayDuration() override;
    void SetRatio(float r) override;
    float Update(float dt, int32_t flags) override;
    float UpdateByRatio(float delta, int32_t flags) override;
    uint16_t BuildBlendTree() override;
    void EvaluatePose() override;
    int32_t GetParameterCount() override { return 1; }
    int32_t AcceptsVariable(int32_t, int32_t kind) override { return kind == 0; }
    void BindVariable(int32_t, int32_t key) override { bound = std::make_unique<int32_t>(key); }
    void UnbindVariable(int32_t) override { bound.reset(); }
    DataTreeNode* Clone(DataTree* target) override;

    void SetAction(uint32_t index, uint32_t flags);
    void SetSpeed(float s);
    void PlayAction(uint16_t index);
    void StartTransition(const ACT_Transition& entry, uint16_t target);
    void NextItem();
    // Gives a pointer while StartTransition wants a reference, so test the result before handing
    // it on.
    const ACT_Transition* FindTransition(uint16_t target, uint32_t flags) const;
    DataTreeNode* CurrentItemNode() const;

    ACT_Action* action = nullptr;
    // Starts at the no-item mark, as actionIndex and nextAction start at ACT_NoAction, which keeps
    // index 0 a real item or action.
    uint8_t itemIndex = ACT_NoItem;
    uint8_t reserved = 0;
    uint16_t actionIndex = ACT_NoAction;
    uint16_t nextAction = ACT_NoAction;
    int32_t viaAction = 0;
    int32_t finished = 0;
    float speed = 1.0f;
    std::unique_ptr<int32_t> bound;

private:
    template <typename Step>
    float Run(float amount, float scale, int32_t flags, Step step);
};

class MixNode : public DataTreeNode {
public:
    explicit MixNode(DataTree* t) : DataTreeNode(t, DTK_Mix) {}
    void Accept(DataTreeVisitor& v) override;
    void Prepare() override;
    float GetMoveSpeed() override { return moveSpeed; }
    float GetTime() override;
    float GetLength() override;
    float GetPlayDuration() override;
    float Update(float dt, int32_t flags) override;
    float UpdateByRatio(float delta, int32_t flags) override;
    uint16_t BuildBlendTree() override;
    void EvaluatePose() override;
    // Follows the weights, so the number of parameters changes as children come and go.
    int32_t GetParameterCount() override { return int32_t(weights.size()); }
    int32_t AcceptsVariable(int32_t, int32_t kind) override { return kind == 1; }
    void BindVariable(int32_t param, int32_t key) override { bindings[param] = key; }
    void UnbindVariable(int32_t param) override { bindings.erase(param); }
    bool Load(StreamReader& reader, uint32_t dataVersion) override;
    void ResolveLoadedIds(const DataTreeLoadMap& map) override;
    DataTreeNode* Clone(DataTree* target) override;
    int32_t AddChild(int32_t id) override;
    int32_t RemoveChild(int32_t id) override;

    void SetWeight(int32_t child, float w);
    float GetWeight(int32_t child) const;
    void SetLead(int32_t child);
    void SetMode(int32_t m);
    int32_t GetLeadChild() const;

    // Writing here directly leaves totalWeight, definedWeight and sums as they were; go through
    // SetWeight instead.
    std::vector<float> weights;
    int32_t mode = 0;
    int32_t lead = -1;
    float totalWeight = 0.0f;
    float definedWeight = 0.0f;
    uint32_t storedValue = 0;
    std::vector<float> sums;
    std::map<int32_t, int32_t> bindings;
    float moveSpeed = -1.0f;

private:
    void Totals();
    void Sums();
    void BlendRootMotion();
    // One body for several cached getters: bit names the stale flag, cache the field that it
    // guards, and get the getter to ask.
    float Cached(uint32_t bit, float& cache, float (DataTreeNode::*get)());
    // Covers n children from first on, so a mix of many children can be built from smaller ranges.
    uint16_t Range(size_t first, size_t n, float share);
    DataTreeNode* Lead() const;
};

class AddNode : public DataTreeNode {
public:
    explicit AddNode(DataTree* t) : DataTreeNode(t, DTK_Add) {}
    void Accept(DataTreeVisitor& v) override;
    void Prepare() override;
    // GetMoveSpeed isn't overridden in this class, so an add node reports the base's -1 even when
    // its base child moves.
    float GetTime() override;
    float GetLength() override;
    float GetPlayDuration() override;
    float Update(float dt, int32_t flags) override;
    float UpdateByRatio(float delta, int32_t flags) override;
    uint16_t BuildBlendTree() override;
    void EvaluatePose() override;
    int32_t GetParameterCount() override { return int32_t(weights.size()); }
    int32_t AcceptsVariable(int32_t, int32_t kind) override { return kind == 1; }
    void BindVariable(int32_t param, int32_t key) override { bindings[param] = key; }
    void UnbindVariable(int32_t param) override { bindings.erase(param); }
    bool Load(StreamReader& reader, uint32_t dataVersion) override;
    DataTreeNode* Clone(DataTree* target) override;
    int32_t AddChild(int32_t id) override;
    int32_t RemoveChild(int32_t id) override;

    // -1 (nothing) for the base child or a non-child.
    int32_t SetWeight(int32_t child, float w);
    float GetWeight(int32_t child) const;
    // Stores the value and marks nothing stale.
    void SetMode(int32_t m) { mode = m; }

    std::vector<float> weights;
    uint32_t storedValue = 0;
    int32_t mode = 2;
    std::map<int32_t, int32_t> bindings;

private:
    void BlendRootMotion();
    DataTreeNode* Base() const;
};

// Scales a transform's difference from the identity by e: position times
// e, rotation slerped from the identity, scale entries times e.
void DataTree_ScaleTransform(mth::Transform& t, float e);
