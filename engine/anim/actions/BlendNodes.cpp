// The blend kinds of the trees: transition, speed mix, mix and add.

#include <algorithm>
#include <bit>
#include <cmath>

#include "anim/actions/DataTree.h"
#include "core/StreamReader.h"
#include "world/ObjectTransform.h"

// Combines the timing, root motion and bone poses of child nodes into one result, in several ways
// that share one interface. Prepare settles move speeds, shares and child weights; Update (by
// time) or UpdateByRatio (by fraction of a cycle) then advances the children with those shares and
// blends their root motion. The pose comes either from EvaluatePose, which blends bone by bone, or
// from BuildBlendTree, which records branches in the tree and returns a handle, with 0 when it
// can't. Children are held as ids and looked up through the tree, so a lookup may give null. A
// length, duration, time or speed of -1 means undefined, and cached values are rebuilt only while
// their stale flag is set.
bool DataTree_ReadU32(StreamReader& r, uint32_t& v);

namespace {
constexpr uint32_t kMaxStoredWeights = 4096;

// The count is checked against both the cap and the bytes left before resize, so a damaged count
// can't cause a large allocation. The product is taken in 64 bits because a count such as
// 0x40000001 times 4 would wrap to 4 in 32 bits and pass.
bool ReadWeights(StreamReader& r, std::vector<float>& out) {
    uint32_t n;
    if (!DataTree_ReadU32(r, n) || n > kMaxStoredWeights || uint64_t(n) * 4 > r.Remaining()) return false;
    out.resize(n);
    for (float& w : out) {
        uint32_t v;
        if (!DataTree_ReadU32(r, v)) return false;
        w = std::bit_cast<float>(v);
    }
    return true;
}

// Each pair takes 8 bytes, a weight index and a variable key. When an index occurs twice the later
// key wins. The index isn't checked here against the number of weights, so the Prepare methods
// test its range at use.
bool ReadBindings(StreamReader& r, std::map<int32_t, int32_t>& out) {
    uint32_t m;
    if (!DataTree_ReadU32(r, m) || uint64_t(m) * 8 > r.Remaining()) return false;
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t index, key;
        if (!DataTree_ReadU32(r, index) || !DataTree_ReadU32(r, key)) return false;
        out[int32_t(index)] = int32_t(key);
    }
    return true;
}

bool ReadMode(StreamReader& r, int32_t& mode) {
    uint8_t b;
    if (!r.ReadU8(b)) return false;
    // The byte is sign-extended, so a stored 0xFF becomes -1 and not 255.
    mode = int8_t(b);
    return true;
}

// Moves a transform toward another by the share t. The blend writes to a temporary first, so its
// output never overlaps the input it is still reading.
void BlendInto(mth::Transform& into, const mth::Transform& to, float t) {
    mth::Transform out;
    ACT_BlendTransforms(out, into, to, t);
    into = out;
}

}  // namespace

// Scales a transform in place so that it can serve as a weighted layer: AddNode uses it on root
// motion and on bone differences before composing them. The rotation can't just be multiplied, so
// it is blended from identity by e.
void DataTree_ScaleTransform(mth::Transform& t, float e) {
    t.position = {t.position.x * e, t.position.y * e, t.position.z * e};
    mth::Matrix4 scale;
    // Taken before the rotation is replaced, so the scale written back below derives from the
    // incoming transform.
    OBJ_TransformGetScaleMatrix(t, scale);
    mth::Matrix4 r;
    mth::MTH_Matrix4Blend(r, mth::Matrix4::Identity(), t.rotation, e);
    OBJ_TransformSetRotation(t, r);
    if (t.HasScale()) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) scale.m[i][j] *= e;
        OBJ_TransformSetScaleMatrix(t, scale);
    }
}

// ---- transition ----

void TransitionNode::Accept(DataTreeVisitor& v) {
    v.VisitTransition(this);
    // The loop runs over a copy and looks each id up again, so a visitor may change the child list
    // or remove nodes without breaking the walk.
    for (int32_t c : std::vector<int32_t>(children))
        if (DataTreeNode* n = tree->Find(c)) n->Accept(v);
}

// Turns any negative input into -1, the undefined mark. A defined first value is returned as it
// is, the second is used only when the first is undefined, and -1 comes back when neither is
// defined: Combine(2, 3) gives 2 and Combine(-1, 3) gives 3.
float TransitionNode::Combine(float a, float b) const {
    if (a < 0.0f) a = -1.0f;
    if (b < 0.0f) b = -1.0f;
    if (a != -1.0f) return a >= 0.0f ? a : (1.0f - progress) * b + progress * a;
    return b >= 0.0f ? b : -1.0f;
}

void TransitionNode::Prepare() {
    moveSpeed = -1.0f;
    if (mode != 0) return;
    DataTreeNode *c0 = Child(0), *c1 = Child(1);
    if (!c0 || !c1) return;
    const float s0 = c0->GetMoveSpeed(), s1 = c1->GetMoveSpeed();
    if (s0 == -1.0f || s1 == -1.0f) return;
    const float d0 = c0->GetPlayDuration(), d1 = c1->GetPlayDuration();
    const float t = progress;
    if (d0 == 0.0f || d1 == 0.0f) return;
    // Average distance per cycle times average cycles per unit of time. With progress 0.5,
    // durations 1 and 2 and speeds 2 and 4 this is (1 + 4) * (0.5 + 0.25) = 3.75. At progress 1 it
    // reduces to the speed of child 0.
    moveSpeed = (d0 * t * s0 + d1 * (1.0f - t) * s1) * (t / d0 + (1.0f - t) / d1);
}

// Recomputed only while the stale flag is set. A mode other than 0 or 1 clears the flag but keeps
// the earlier cached value.
float TransitionNode::GetLength() {
    if (!(flags & DTN_LengthStale)) return cachedLength;
    DataTreeNode *c0 = Child(0), *c1 = Child(1);
    if (mode == 0) cachedLength = Combine(c0 ? c0->GetLength() : -1.0f, c1 ? c1->GetLength() : -1.0f);
    else if (mode == 1) cachedLength = c0 ? c0->GetLength() : -1.0f;
    flags &= ~DTN_LengthStale;
    return cachedLength;
}

float TransitionNode::GetPlayDuration() {
    if (!(flags & DTN_DurationStale)) return cachedPlayDuration;
    DataTreeNode *c0 = Child(0), *c1 = Child(1);
    if (mode == 0) cachedPlayDuration = Combine(c0 ? c0->GetPlayDuration() : -1.0f, c1 ? c1->GetPlayDuration() : -1.0f);
    else if (mode == 1) cachedPlayDuration = c0 ? c0->GetPlayDuration() : -1.0f;
    flags &= ~DTN_DurationStale;
    return cachedPlayDuration;
}

void TransitionNode::Step() {
    // A transition made without a length (by a script or stored data) gets one.
    if (!(duration > 0.0f)) duration = TransitionNode_DefaultDuration;
    // The fade runs on the tree's frame step, not on the time passed to Update, so it goes on even
    // when dt is 0. With a duration of 0.5 and a frame step of 0.1, progress grows by 0.2 per
    // call.
    progress += tree->frameStep / duration;
    if (progress >= 1.0f) {
        progress = 1.0f;
        // Only queues the node; its own update is still using the children, and Finish does the
        // relinking.
        tree->AddFinishedTransition(this);
    }
    // Child 0 is the incoming side and child 1 the outgoing one. Their weights add up to this
    // node's weight.
    if (DataTreeNode* c0 = Child(0)) c0->weight = progress * weight;
    if (DataTreeNode* c1 = Child(1)) c1->weight = (1.0f - progress) * weight;
}

float TransitionNode::Update(float dt, int32_t fl) {
    // Done before the check for missing children, so a transition that lacks a child still runs to
    // its end.
    Step();
    if (dt != 0.0f) MarkDirty(DTN_AllStale);
    DataTreeNode *c0 = Child(0), *c1 = Child(1);
    if (!c0 || !c1) return 0.0f;
    if (mode == 0) {
        const float d0 = c0->GetPlayDuration(), d1 = c1->GetPlayDuration();
        // Both children get the same step as a fraction of the cycle, which keeps them in phase.
        // Combine takes the incoming child's rate if it has a positive duration, otherwise the
        // outgoing child's.
        const float step = Combine(d0 > 0.0f ? dt / d0 : -1.0f, d1 > 0.0f ? dt / d1 : -1.0f);
        if (step == -1.0f) return 0.0f;
        const float r0 = c0->UpdateByRatio(step, fl);
        ratio = c0->GetRatio();
        c1->UpdateByRatio(step, fl);
        // The child answers in cycles; the play duration turns that into time.
        return GetPlayDuration() * r0;
    }
    // Here the children run on plain time, each at its own pace, and only the incoming one
    // supplies the result and the ratio.
    if (mode == 1) {
        const float r = c0->Update(dt, fl);
        ratio = c0->GetRatio();
        c1->Update(dt, fl);
        return r;
    }
    return 0.0f;
}

float TransitionNode::UpdateByRatio(float delta, int32_t fl) {
    // Tested before Step, so a frozen call leaves the fade where it is.
    if (Frozen(fl)) return 0.0f;
    if (delta != 0.0f) MarkDirty(DTN_AllStale);
    Step();
    DataTreeNode *c0 = Child(0), *c1 = Child(1);
    if (c0) {
        c0->UpdateByRatio(delta, fl);
        ratio = c0->GetRatio();
    }
    if (c1) c1->UpdateByRatio(delta, fl);
    return 0.0f;
}

uint16_t TransitionNode::BuildBlendTree() {
    if (bodyParts) return 0;
    // The branch is pushed before the children add theirs and filled in afterwards. Its index is
    // kept instead of a reference, since pushing more branches may move the storage. The value 1 -
    // progress is the share of the second side, the outgoing child.
    tree->PushBlendBranch(BlendBranch{0, 0, 0, 0, 0, 1.0f - progress, 0});
    const size_t i = tree->branches.size() - 1;
    DataTreeNode *c0 = Child(0), *c1 = Child(1);
    const uint16_t h0 = c0 ? c0->BuildBlendTree() : 0;
    if (!h0) return 0;
    const uint16_t h1 = c1 ? c1->BuildBlendTree() : 0;
    if (!h1 || i >= tree->branches.size()) return 0;
    tree->branches[i].first = h0;
    tree->branches[i].second = h1;
    return uint16_t(DataTree_BranchHandle | i);
}

// Starts from the incoming pose and moves it toward the outgoing one by 1 - progress. At progress
// 0.25 the result is three quarters outgoing. The bone loop stops at the shortest of both poses
// and the bone count. If a child is missing the earlier pose stays.
void TransitionNode::EvaluatePose() {
    DataTreeNode *c0 = Child(0), *c1 = Child(1);
    if (!c0 || !c1) return;
    c0->AdvanceFade();
    c0->EvaluatePose();
    pose = c0->pose;
    c1->AdvanceFade();
    c1->EvaluatePose();
    const size_t n = std::min({pose.size(), c1->pose.size(), size_t(tree->BoneCount())});
    for (size_t i = 0; i < n; ++i) BlendInto(pose[i], c1->pose[i], 1.0f - progress);
}

// Puts the incoming child in the transition's place, under the parent or as the tree's root, then
// deletes the transition. The flag is needed because the incoming child leaves the list below: a
// second run would find the outgoing child at slot 0 and promote that.
void TransitionNode::Finish() {
    if (finished) return;
    finished = true;
    DataTreeNode* in = Child(0);
    if (!in) return;
    DataTreeNode* p = parent;
    in->parent = p;
    if (p) {
        for (int32_t& c : p->children)
            if (c == id) c = in->id;
    } else {
        tree->rootId = in->id;
    }
    // The incoming child must leave both lists, and the parent link must be cleared, before
    // DeleteNode. Otherwise the dying node would still refer to nodes that live on.
    const int32_t at = IndexOfChild(in->id);
    if (at >= 0) {
        children.erase(children.begin() + at);
        if (size_t(at) < orderedChildren.size()) orderedChildren.erase(orderedChildren.begin() + at);
    }
    parent = nullptr;
    tree->DeleteNode(id);
}

DataTreeNode* TransitionNode::Clone(DataTree* target) {
    auto* n = new TransitionNode(target);
    n->progress = progress;
    n->duration = duration;
    return n;
}

// ---- speed mix ----

void SpeedMixNode::Accept(DataTreeVisitor& v) {
    v.VisitSpeedMix(this);
    for (int32_t c : std::vector<int32_t>(children))
        if (DataTreeNode* n = tree->Find(c)) n->Accept(v);
}

void SpeedMixNode::SetTargetSpeed(float s) {
    // Written as a negated comparison so that NaN becomes 0 too, not just negative speeds.
    if (!(s >= 0.0f)) s = 0.0f;
    if (s != targetSpeed) {
        targetSpeed = s;
        MarkDirty(0x70006);
    }
}

// Picks the two neighbouring children whose speeds enclose the target and solves for the share
// that gives exactly that speed. Outside the range of speeds a single child plays, faster or
// slower through timeScale. Update, the getters and the pose all rely on the index, blend and
// timeScale set here.
void SpeedMixNode::Prepare() {
    if (children.empty()) return;
    if (bound)
        if (TreeVariable* v = tree->FindVariable(*bound)) {
            const float x = v->AsFloat();
            // Small jitter in the variable is ignored, so the caches aren't marked stale each
            // time.
            if (std::fabs(x - targetSpeed) > 0.001f) SetTargetSpeed(x);
        }
    index = 0;
    size_t k = 0;
    // Stops at the first child faster than the target, so the children must stand in order of
    // rising speed for the pair to enclose it. A child at exactly the target speed counts as the
    // slower one.
    for (; k < children.size(); ++k) {
        DataTreeNode* c = Child(k);
        if (!c || c->GetMoveSpeed() > targetSpeed) break;
    }
    timeScale = 1.0f;
    if (k > 0 && k < children.size()) {
        index = int32_t(k - 1);
        DataTreeNode *a = Child(k - 1), *b = Child(k);
        const float sA = a->GetMoveSpeed(), dA = a->GetPlayDuration(), sB = b->GetMoveSpeed(), dB = b->GetPlayDuration();
        if (dA != 0.0f && dB != 0.0f) {
            // With w as the share of the slower child, the blended speed is the same product as in
            // TransitionNode::Prepare. Multiplied out and set equal to the target, it becomes
            // m*w*w + n*w + e = 0.
            const float h = dA / dB * sA, l = dB / dA * sB, m = sA + sB - h - l, n = l + h - 2.0f * sB,
                        e = sB - targetSpeed;
            float w;
            // When m vanishes the equation is linear. Equal durations with speeds 2 and 4 and a
            // target of 3 give m = 0, n = -2, e = 1 and w = 0.5. With durations 1 and 2, speeds 1
            // and 2 and a target of 1.5, m is -1.5, n is 0.5, e is 0.5 and w is about 0.77.
            if (std::fabs(m) <= 1e-7f) w = n != 0.0f ? -(e / n) : 1.0f;
            else w = (-n - std::sqrt(std::max(0.0f, n * n - 4.0f * m * e))) / (2.0f * m);
            // Rounding can push the root slightly outside 0 to 1, and a division can give a value
            // that isn't finite; then the slower child plays alone.
            blend = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 1.0f;
        } else {
            blend = 1.0f;
        }
    } else {
        blend = 1.0f;
        // Target below the slowest child or at least as high as the fastest. With a fastest speed
        // of 4 and a target of 6 the last child plays at timeScale 1.5. A child that doesn't move
        // keeps timeScale 1, as no rate could reach the target.
        index = k == 0 ? 0 : int32_t(children.size() - 1);
        DataTreeNode* c = Child(size_t(index));
        const float s = c ? c->GetMoveSpeed() : 0.0f;
        if (s != 0.0f) timeScale = targetSpeed / s;
    }
    MarkDirty(0x70006);
    if (flags & DTN_PushWeights) {
        // Cleared for all children first, so one that has just left the chosen pair doesn't keep
        // its old weight.
        for (size_t i = 0; i < children.size(); ++i)
            if (DataTreeNode* c = Child(i)) c->weight = 0.0f;
        if (DataTreeNode* a = A()) a->weight = weight * blend;
        if (DataTreeNode* b = B()) b->weight = weight * (1.0f - blend);
    }
}

// Averages one of the timing getters over the pair. Dividing by timeScale accounts for the playing
// rate: a length of 3 at timeScale 1.5 lasts 2. A timeScale of 0 yields 0 instead of a division by
// zero.
float SpeedMixNode::Blended(float (DataTreeNode::*get)()) {
    DataTreeNode *a = A(), *b = B();
    float l = a ? (a->*get)() * blend : 0.0f;
    if (b) l += (b->*get)() * (1.0f - blend);
    return timeScale != 0.0f ? l / timeScale : 0.0f;
}

float SpeedMixNode::GetLength() {
    if (flags & DTN_LengthStale) {
        cachedLength = Blended(&DataTreeNode::GetLength);
        flags &= ~DTN_LengthStale;
    }
    return cachedLength;
}

float SpeedMixNode::GetPlayDuration() {
    if (flags & DTN_DurationStale) {
        cachedPlayDuration = Blended(&DataTreeNode::GetPlayDuration);
        flags &= ~DTN_DurationStale;
    }
    return cachedPlayDuration;
}

// Averages rates, not times: shares of 0.5 with times 1 and 3 give 1 / (0.5 + 0.1667) = 1.5. A
// child whose time isn't positive drops out of the sum, and -1 is returned when nothing is left.
float SpeedMixNode::GetTime() {
    DataTreeNode *a = A(), *b = B();
    const float at = a ? a->GetTime() : -1.0f;
    const float bv = at > 0.0f ? blend / at : 0.0f;
    const float c = b ? b->GetTime() : -1.0f;
    if (b && c > 0.0f) return 1.0f / ((1.0f - blend) / c + bv);
    return bv != 0.0f ? 1.0f / bv : -1.0f;
}

// Weighs each child by its share and by its weight on bone 0, the root. Without a first child
// rootMotion is left alone, which is why the callers reset it to identity beforehand.
void SpeedMixNode::BlendRootMotion() {
    DataTreeNode *a = A(), *b = B();
    if (!a) return;
    const float cA = blend * a->BoneWeight(0);
    const float cB = b ? (1.0f - blend) * b->BoneWeight(0) : 0.0f;
    rootMotion = a->rootMotion;
    if (b && cA + cB > 0.0f) BlendInto(rootMotion, b->rootMotion, cB / (cA + cB));
}

float SpeedMixNode::Update(float dt, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    MarkDirty(DTN_SumsStale);
    const float s = timeScale * dt;
    if (s == 0.0f) return 0.0f;
    DataTreeNode *a = A(), *b = B();
    if (!a) return 0.0f;
    const float dA = a->GetPlayDuration();
    // The step is the weighted sum of both children's rates. For a scaled time of 0.1, durations 1
    // and 2 and a blend of 0.5 it is 0.05 + 0.025 = 0.075 of a cycle. A child without a usable
    // duration adds nothing.
    float e = (dA == -1.0f || dA == 0.0f) ? 0.0f : s / dA * blend;
    if (b) {
        const float dB = b->GetPlayDuration();
        if (dB != -1.0f && dB != 0.0f) e += s / dB * (1.0f - blend);
    }
    ratio += e;
    // Each child is moved by what it lacks to the shared ratio, never backwards, so a child that
    // has drifted is brought into phase again.
    float r = a->UpdateByRatio(std::max(ratio - a->GetRatio(), 0.0f), fl);
    if (b) {
        const float rb = b->UpdateByRatio(std::max(ratio - b->GetRatio(), 0.0f), fl);
        if (r == 0.0f) r = rb;
    }
    // Wrapped only after the children have moved. At 0.95 plus 0.1 they must see 1.05, which
    // leaves them a step of 0.1; a ratio already wrapped to 0.05 would give a negative difference
    // and hold them still.
    if (ratio > 1.0f) ratio -= std::floor(ratio);
    BlendRootMotion();
    return GetPlayDuration() * r;
}

float SpeedMixNode::UpdateByRatio(float delta, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    delta = std::max(delta, 0.0f);
    DataTreeNode *a = A(), *b = B();
    float r = a ? a->UpdateByRatio(delta, fl) : 0.0f;
    // Both children take the same step, and the second one's result replaces the first one's when
    // there is a pair.
    if (b) r = b->UpdateByRatio(delta, fl);
    ratio += delta;
    if (ratio > 1.0f) ratio -= 1.0f;
    BlendRootMotion();
    return r;
}

uint16_t SpeedMixNode::BuildBlendTree() {
    if (bodyParts) return 0;
    DataTreeNode *a = A(), *b = B();
    const uint16_t hA = a ? a->BuildBlendTree() : 0;
    if (!hA) return 0;
    if (!b) return hA;
    const uint16_t hB = b->BuildBlendTree();
    if (!hB) return 0;
    // The children are built first here, so this branch is the last one pushed and its index is
    // size - 1. The share stored is that of the slower child. With no second child its handle is
    // passed up without a branch.
    tree->PushBlendBranch(BlendBranch{0, hB, hA, 0, 0, blend, 0});
    return uint16_t(DataTree_BranchHandle | (tree->branches.size() - 1));
}

void SpeedMixNode::EvaluatePose() {
    const uint32_t bones = tree->BoneCount();
    DataTreeNode *a = A(), *b = B();
    // Per bone, the total weight the pair brings. It is kept between calls until the flag is set
    // again, as Update does each time it isn't frozen.
    if (flags & DTN_SumsStale) {
        sums.assign(bones, 0.0f);
        for (uint32_t j = 0; j < bones; ++j) {
            if (a) sums[j] += blend * a->BoneWeight(j);
            if (b) sums[j] += (1.0f - blend) * b->BoneWeight(j);
        }
        flags &= ~DTN_SumsStale;
    }
    pose = tree->restPose;
    std::vector<float> acc(bones, 0.0f);
    // Runs over all children, so fades go on in those outside the current pair as well.
    for (size_t i = 0; i < children.size(); ++i)
        if (DataTreeNode* c = Child(i)) c->AdvanceFade();
    auto add = [&](DataTreeNode* c, float share) {
        if (!c || !(share > 0.0f)) return;
        c->EvaluatePose();
        for (uint32_t j = 0; j < bones && j < c->pose.size() && j < pose.size(); ++j) {
            if (!(sums[j] > 0.0f)) continue;  // no share on this bone
            const float g = share / sums[j] * c->BoneWeight(j);
            acc[j] += g;
            // A running average: each pose is blended in by its part of the weight gathered so
            // far. For shares 0.25 and 0.75 the first replaces the rest pose (0.25 / 0.25 = 1) and
            // the second is blended in by 0.75.
            if (acc[j] > 0.0f) BlendInto(pose[j], c->pose[j], g / acc[j]);
        }
    };
    add(a, blend);
    add(b, 1.0f - blend);
}

bool SpeedMixNode::Load(StreamReader& r, uint32_t) {
    uint32_t speed, isBound;
    if (!DataTree_ReadU32(r, speed) || !DataTree_ReadU32(r, isBound)) return false;
    targetSpeed = std::bit_cast<float>(speed);
    if (!(targetSpeed >= 0.0f)) targetSpeed = 0.0f;
    // The key is present in the data only when this flag isn't zero, so reading it regardless
    // would shift everything after it.
    if (isBound) {
        uint32_t key;
        if (!DataTree_ReadU32(r, key)) return false;
        bound = std::make_unique<int32_t>(int32_t(key));
    }
    return true;
}

DataTreeNode* SpeedMixNode::Clone(DataTree* target) {
    auto* n = new SpeedMixNode(target);
    n->targetSpeed = targetSpeed;
    if (bound) n->bound = std::make_unique<int32_t>(*bound);
    return n;
}

// ---- mix ----

void MixNode::Accept(DataTreeVisitor& v) {
    v.VisitMix(this);
    for (int32_t c : std::vector<int32_t>(children))
        if (DataTreeNode* n = tree->Find(c)) n->Accept(v);
}

// A loaded lead id may name any node, the mix itself or one above it: only a
// child leads, or the update would run round the loop. While a transition
// wraps the lead, the transition stands in its place and leads.
DataTreeNode* MixNode::Lead() const {
    const int32_t id = GetLeadChild();
    return id == -1 ? nullptr : tree->Find(id);
}

// Sums the weights twice: over all slots, and over those whose child has a defined length. Timing
// is shared out by the second sum, so a child without a length doesn't slow the others, while
// child weights and blend branches use the first.
void MixNode::Totals() {
    if (!(flags & DTN_TotalsStale)) return;
    totalWeight = definedWeight = 0.0f;
    for (size_t i = 0; i < weights.size(); ++i) {
        totalWeight += weights[i];
        DataTreeNode* c = Child(i);
        if (c && c->GetLength() >= 0.0f) definedWeight += weights[i];
    }
    flags &= ~DTN_TotalsStale;
}

void MixNode::Sums() {
    if (!(flags & DTN_SumsStale)) return;
    const uint32_t bones = tree->BoneCount();
    sums.assign(bones, 0.0f);
    for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
        DataTreeNode* c = Child(i);
        // A missing child counts with a full bone weight of 1.
        for (uint32_t j = 0; j < bones; ++j) sums[j] += (c ? c->BoneWeight(j) : 1.0f) * weights[i];
    }
    flags &= ~DTN_SumsStale;
}

// Takes bound variables into the weights first, so the totals, the speed and the pushed child
// weights that follow use the new values.
void MixNode::Prepare() {
    for (auto [index, key] : bindings)
        if (TreeVariable* v = tree->FindVariable(key); v && index >= 0 && size_t(index) < weights.size()) {
            const float x = v->AsFloat();
            if (std::fabs(x - weights[size_t(index)]) > 0.001f) {
                weights[size_t(index)] = x;
                MarkDirty(0x70006);
            }
        }
    Totals();
    moveSpeed = -1.0f;
    if (mode == 0) {
        if (children.empty()) {
            moveSpeed = 0.0f;
        } else if (definedWeight > 0.0f) {
            float s1 = 0.0f, s2 = 0.0f;
            bool all = true;
            for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
                DataTreeNode* c = Child(i);
                const float v = c ? c->GetMoveSpeed() : -1.0f;
                // One child without a speed leaves the speed of the whole mix undefined.
                if (v < 0.0f) {
                    all = false;
                    break;
                }
                const float b = weights[i] / definedWeight, d = c->GetPlayDuration();
                if (d != 0.0f) s1 += b / d;
                s2 += d * b * v;
            }
            // The same product as in TransitionNode::Prepare, over any number of children: s2 is
            // the average distance per cycle, s1 the average rate.
            if (all) moveSpeed = s2 * s1;
        }
    } else if (mode == 1) {
        if (DataTreeNode* l = Lead()) moveSpeed = l->GetMoveSpeed();
    }
    if (flags & DTN_PushWeights)
        for (size_t i = 0; i < children.size() && i < weights.size(); ++i)
            if (DataTreeNode* c = Child(i)) c->weight = totalWeight > 0.0f ? weight * weights[i] / totalWeight : 0.0f;
}

float MixNode::GetTime() {
    Totals();
    if (definedWeight == 0.0f) return -1.0f;
    if (mode == 0) {
        float sum = 0.0f;
        for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
            DataTreeNode* c = Child(i);
            const float t = c ? c->GetTime() : -1.0f;
            // A weighted mean of rates, as in SpeedMixNode::GetTime, taken over the weight of
            // children with a defined length.
            if (t > 0.0f) sum += weights[i] / (t * definedWeight);
        }
        return sum != 0.0f ? 1.0f / sum : -1.0f;
    }
    if (mode == 1) {
        DataTreeNode* l = Lead();
        return l ? l->GetTime() : -1.0f;
    }
    return -1.0f;
}

// Shared body of the two getters below. The bit is the stale flag that belongs to the cache passed
// in, so the two must be passed as a matching pair. Mode 0 averages the children, mode 1 takes the
// lead's value, and other modes are undefined.
float MixNode::Cached(uint32_t bit, float& cache, float (DataTreeNode::*get)()) {
    if (!(flags & bit)) return cache;
    Totals();
    if (definedWeight == 0.0f) {
        cache = -1.0f;
    } else if (mode == 0) {
        cache = 0.0f;
        for (size_t i = 0; i < children.size() && i < weights.size(); ++i)
            if (DataTreeNode* c = Child(i)) cache += (c->*get)() * weights[i] / definedWeight;
    } else if (mode == 1) {
        DataTreeNode* l = Lead();
        cache = l ? (l->*get)() : -1.0f;
    } else {
        cache = -1.0f;
    }
    flags &= ~bit;
    return cache;
}

float MixNode::GetLength() { return Cached(DTN_LengthStale, cachedLength, &DataTreeNode::GetLength); }
float MixNode::GetPlayDuration() { return Cached(DTN_DurationStale, cachedPlayDuration, &DataTreeNode::GetPlayDuration); }

void MixNode::BlendRootMotion() {
    float W = 0.0f;
    for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
        DataTreeNode* c = Child(i);
        W += weights[i] * (c ? c->BoneWeight(0) : 1.0f);
    }
    // Nothing weighs in: the root stays put.
    if (!(W > 0.0f)) return;
    float A = 0.0f;
    for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
        DataTreeNode* c = Child(i);
        if (!c || !(weights[i] > DataTree_NoWeight)) continue;
        const float e = weights[i] / W * c->BoneWeight(0);
        A += e;
        // The first child to weigh in has e / A = 1 and so replaces the identity; later ones are
        // blended in by their part of the weight so far.
        if (A > 0.0f) BlendInto(rootMotion, c->rootMotion, e / A);
    }
}

float MixNode::Update(float dt, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    MarkDirty(0x30000);
    if (mode == 0 || mode == 1) {
        Totals();
        if (definedWeight == 0.0f) return 0.0f;
        if (mode == 0) {
            float step = 0.0f;
            for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
                DataTreeNode* c = Child(i);
                const float d = c ? c->GetPlayDuration() : -1.0f;
                if (d == -1.0f || d == 0.0f) continue;
                // With weights 1 and 3, durations 1 and 2 and dt 0.1, the step is 0.25 * 0.1 +
                // 0.75 * 0.05 = 0.0625 of a cycle.
                step += weights[i] / definedWeight * (dt / d);
            }
            ratio += step;
            float leftover = 0.0f;
            for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
                DataTreeNode* c = Child(i);
                if (!c || !(weights[i] > DataTree_NoWeight)) continue;
                // Children catch up to the shared ratio before it is wrapped, for the same reason
                // as in SpeedMixNode::Update. The first result that isn't 0 is the one reported.
                const float r = c->UpdateByRatio(std::max(ratio - c->GetRatio(), 0.0f), fl);
                if (leftover == 0.0f && r != 0.0f) leftover = r;
            }
            if (ratio > 1.0f) ratio -= std::floor(ratio);
            BlendRootMotion();
            return GetPlayDuration() * leftover;
        }
        // A lead mode without a lead keeps its children where they are.
        DataTreeNode* l = Lead();
        if (!l) return 0.0f;
        // The lead runs on real time and must move first, since the others are then brought to its
        // new ratio.
        const float result = l->Update(dt, fl);
        ratio = l->GetRatio();
        for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
            DataTreeNode* c = Child(i);
            if (!c || c == l || !(weights[i] > DataTree_NoWeight)) continue;
            float f = ratio - c->GetRatio();
            // The lead has started a new cycle and the child has not. With the lead at 0.05 and
            // the child at 0.95, the child moves 1 - 0.95 + 0.05 = 0.1.
            if (f < 0.0f) f = 1.0f - c->GetRatio() + ratio;
            c->UpdateByRatio(std::max(f, 0.0f), fl);
        }
        BlendRootMotion();
        return result;
    }
    float result = 0.0f;
    for (size_t i = 0; i < children.size() && i < weights.size(); ++i)
        if (DataTreeNode* c = Child(i); c && weights[i] > DataTree_NoWeight) result = c->Update(dt, fl);
    // The children ran independently, so there is no common position. SetMode picks up a real
    // ratio again when this mode is left.
    ratio = -1.0f;
    BlendRootMotion();
    return result;
}

float MixNode::UpdateByRatio(float delta, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    ratio += delta;
    float remembered = 0.0f;
    for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
        DataTreeNode* c = Child(i);
        if (!c || !(weights[i] > DataTree_NoWeight)) continue;
        const float r = c->UpdateByRatio(std::max(ratio - c->GetRatio(), 0.0f), fl);
        if (remembered == 0.0f && r != 0.0f) remembered = r;
    }
    if (ratio > 1.0f) ratio -= std::floor(ratio);
    BlendRootMotion();
    return remembered;
}

// Builds a binary tree by halving the span of children. Here share is the part of the total weight
// that the span holds and d the part in its right half, so a branch stores d / share. Weights 1, 1
// and 2 give d = 0.75 at the top; the right span of two then stores 0.5 / 0.75, about 0.67, for
// the last child.
uint16_t MixNode::Range(size_t first, size_t n, float share) {
    if (n == 1) {
        DataTreeNode* c = Child(first);
        return c ? c->BuildBlendTree() : 0;
    }
    const size_t half = n / 2, mid = first + half;
    Totals();
    float d = 0.0f;
    for (size_t i = mid; i < first + n && i < weights.size(); ++i) d += weights[i];
    d = totalWeight > 0.0f ? d / totalWeight : 0.0f;
    // A right half with next to no weight is left out together with its branches, and so is a left
    // half when the right holds nearly everything.
    if (d <= DataTree_NoWeight) return Range(first, half, share - d);
    if (d >= 0.9999f) return Range(mid, n - half, d);
    // Pushed before both halves, as in TransitionNode::BuildBlendTree, so the outer branch comes
    // before the inner ones and is filled in by index.
    tree->PushBlendBranch(BlendBranch{0, 0, 0, 0, 0, share == 0.0f ? 0.0f : d / share, 0});
    const size_t index = tree->branches.size() - 1;
    const uint16_t left = Range(first, half, share - d);
    const uint16_t right = Range(mid, n - half, d);
    if (!left || !right || index >= tree->branches.size()) return 0;
    tree->branches[index].first = left;
    tree->branches[index].second = right;
    return uint16_t(DataTree_BranchHandle | index);
}

uint16_t MixNode::BuildBlendTree() {
    if (bodyParts || children.empty()) return 0;
    return Range(0, std::min(children.size(), weights.size()), 1.0f);
}

void MixNode::EvaluatePose() {
    if (children.empty()) return;
    Sums();
    Totals();
    const uint32_t bones = tree->BoneCount();
    pose = tree->restPose;
    std::vector<float> acc(bones, 0.0f);
    for (size_t i = 0; i < children.size() && i < weights.size(); ++i) {
        DataTreeNode* c = Child(i);
        if (!c) continue;
        // Comes before the weight test, so the fade of a child with no weight moves on too.
        c->AdvanceFade();
        if (weights[i] == 0.0f) continue;
        c->EvaluatePose();
        for (uint32_t j = 0; j < bones && j < c->pose.size() && j < pose.size(); ++j) {
            // A bone without any weight keeps its rest place.
            if (!(sums[j] > 0.0f)) continue;
            const float f = weights[i] / sums[j] * c->BoneWeight(j);
            acc[j] += f;
            if (acc[j] > 0.0f) BlendInto(pose[j], c->pose[j], f / acc[j]);
        }
    }
    // The mix's own weights once, after every child.
    if (bodyParts)
        for (uint32_t j = 1; j < bones && j < pose.size(); ++j) {
            // Pulls the bone back toward its rest place by whatever this node's bone weight lacks
            // to 1. The loop starts at 1, so bone 0 keeps its blended place.
            mth::Transform out;
            ACT_BlendTransforms(out, tree->restPose[j], pose[j], BoneWeight(j));
            pose[j] = out;
        }
}

bool MixNode::Load(StreamReader& r, uint32_t) {
    uint32_t leadId, value;
    if (!ReadWeights(r, weights) || !DataTree_ReadU32(r, leadId) || !DataTree_ReadU32(r, value) || !ReadMode(r, mode) ||
        !ReadBindings(r, bindings))
        return false;
    // Still an id from the stored data; in mode 1 it means nothing in the live tree until
    // ResolveLoadedIds has run.
    lead = int32_t(leadId);
    storedValue = value;
    return true;
}

void MixNode::ResolveLoadedIds(const DataTreeLoadMap& map) {
    if (mode != 1) return;
    auto it = map.find(uint32_t(lead));
    // Swaps the stored id for the id the node got on loading. An id not in the map becomes 0.
    lead = it == map.end() ? 0 : it->second->id;
}

DataTreeNode* MixNode::Clone(DataTree* target) {
    auto* n = new MixNode(target);
    n->weights = weights;
    n->lead = lead;
    n->mode = mode;
    n->storedValue = storedValue;
    n->bindings = bindings;
    // The totals and per-bone sums aren't copied, so the flags make the clone work them out at
    // first use.
    n->flags |= DTN_TotalsStale | DTN_SumsStale;
    return n;
}

int32_t MixNode::AddChild(int32_t cid) {
    const int32_t added = DataTreeNode::AddChild(cid);
    // Keeps one weight per child, 1 by default. The size test matters after Load, which fills the
    // weights first: children attached later must find their stored weights, not have new ones
    // appended.
    if (added && weights.size() < children.size()) weights.push_back(1.0f);
    return added;
}

int32_t MixNode::RemoveChild(int32_t cid) {
    const int32_t i = DataTreeNode::RemoveChild(cid);
    // The weight goes with its child; otherwise all later weights would move to the wrong
    // neighbours.
    if (i >= 0 && size_t(i) < weights.size()) weights.erase(weights.begin() + i);
    return i;
}

void MixNode::SetWeight(int32_t child, float w) {
    const int32_t i = IndexOfOrderedChild(child);
    if (i < 0 || size_t(i) >= weights.size()) return;
    // Changes of 0.001 or less are dropped, which spares the caches but also means the stored
    // weight may differ slightly from the one asked for.
    if (std::fabs(weights[size_t(i)] - w) > 0.001f) {
        weights[size_t(i)] = w;
        MarkDirty(0x70006);
    }
}

float MixNode::GetWeight(int32_t child) const {
    const int32_t i = IndexOfOrderedChild(child);
    return i >= 0 && size_t(i) < weights.size() ? weights[size_t(i)] : 0.0f;
}

void MixNode::SetLead(int32_t child) {
    if (child == lead || !HasOrderedChild(child)) return;
    MarkDirty(6);
    lead = child;
}

void MixNode::SetMode(int32_t m) {
    // Update in mode 2 leaves the ratio at -1. The ratio is therefore taken from the child that
    // will set the pace, and before the mode changes.
    if (mode == 2 && !children.empty()) {
        DataTreeNode* from = m == 0 ? Child(0) : m == 1 ? Lead() : nullptr;
        if (from) SetRatio(from->GetRatio());
    }
    mode = m;
}

int32_t MixNode::GetLeadChild() const {
    // The lead is searched for in the ordered list, and the id at the same slot of children is
    // returned. This is how a transition that stands in a child's slot is found in its stead.
    const int32_t i = lead == -1 ? -1 : IndexOfOrderedChild(lead);
    return i >= 0 && size_t(i) < children.size() ? children[size_t(i)] : -1;
}

// ---- add ----

void AddNode::Accept(DataTreeVisitor& v) {
    v.VisitAdd(this);
    for (int32_t c : std::vector<int32_t>(children))
        if (DataTreeNode* n = tree->Find(c)) n->Accept(v);
}

// The first ordered child is the base, and the rest are layers on top of it. Layer k uses
// weights[k - 1], so the weight list is one shorter than the child list.
DataTreeNode* AddNode::Base() const { return orderedChildren.empty() ? nullptr : tree->Find(orderedChildren[0]); }

void AddNode::Prepare() {
    for (auto [index, key] : bindings)
        if (TreeVariable* v = tree->FindVariable(key); v && index >= 0 && size_t(index) < weights.size()) {
            const float x = v->AsFloat();
            if (x != weights[size_t(index)]) {
                weights[size_t(index)] = x;
                MarkDirty(6);
            }
        }
    // The children aren't sharing a total here, so each gets the node's full weight, whatever its
    // layer weight.
    for (size_t i = 0; i < children.size(); ++i)
        if (DataTreeNode* c = Child(i)) c->weight = weight;
}

float AddNode::GetTime() {
    if (mode == 1) {
        DataTreeNode* b = Base();
        return b ? b->GetTime() : -1.0f;
    }
    return mode == 2 ? -1.0f : 0.0f;
}

float AddNode::GetLength() {
    if (flags & DTN_LengthStale) {
        DataTreeNode* b = Base();
        cachedLength = mode == 1 && b ? b->GetLength() : -1.0f;
        flags &= ~DTN_LengthStale;
    }
    return cachedLength;
}

float AddNode::GetPlayDuration() {
    // Answered before the cache is looked at, so a frozen node leaves the cached value and its
    // stale flag as they were.
    if (flags & DTN_Frozen) return -1.0f;
    if (flags & DTN_DurationStale) {
        DataTreeNode* b = Base();
        cachedPlayDuration = mode == 1 && b ? b->GetPlayDuration() : -1.0f;
        flags &= ~DTN_DurationStale;
    }
    return cachedPlayDuration;
}

void AddNode::BlendRootMotion() {
    DataTreeNode* b = Base();
    if (!b) {
        rootMotion = ACT_Identity();
        return;
    }
    mth::Transform result = b->rootMotion;
    for (size_t k = 1; k < orderedChildren.size() && k - 1 < weights.size(); ++k) {
        const float w = weights[k - 1];
        DataTreeNode* layer = tree->Find(orderedChildren[k]);
        if (w == 0.0f || !layer) continue;
        // Scaled on a copy, so the layer keeps its own root motion.
        mth::Transform t = layer->rootMotion;
        DataTree_ScaleTransform(t, w * layer->BoneWeight(0));
        ACT_ComposeTransforms(result, t, result);
    }
    rootMotion = result;
}

float AddNode::Update(float dt, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    float result = 0.0f;
    if (mode == 1) {
        DataTreeNode* b = Base();
        if (!b) return 0.0f;
        // The base moves first on real time, and the layers then follow its ratio. If the base has
        // wrapped to 0.05 while a layer is at 0.95, the layer moves on by 0.1.
        result = b->Update(dt, fl);
        const float r = b->GetRatio();
        for (size_t k = 1; k < orderedChildren.size(); ++k) {
            DataTreeNode* c = tree->Find(orderedChildren[k]);
            if (!c || (c->flags & DTN_Frozen)) continue;
            float f = r - c->GetRatio();
            if (f < 0.0f) f = r + (1.0f - c->GetRatio());
            c->UpdateByRatio(f, fl);
        }
        ratio = r;
    } else {
        for (size_t i = 0; i < children.size(); ++i)
            if (DataTreeNode* c = Child(i)) result = c->Update(dt, fl);
        // Without a pace-setting base the children run freely and there is no common ratio.
        ratio = -1.0f;
    }
    BlendRootMotion();
    return result;
}

float AddNode::UpdateByRatio(float delta, int32_t fl) {
    rootMotion = ACT_Identity();
    if (Frozen(fl)) return 0.0f;
    delta = std::max(delta, 0.0f);
    float result = 0.0f;
    for (size_t i = 0; i < children.size(); ++i)
        if (DataTreeNode* c = Child(i)) result = c->UpdateByRatio(delta, fl);
    ratio += delta;
    if (ratio > 1.0f) ratio -= 1.0f;
    BlendRootMotion();
    return result;
}

uint16_t AddNode::BuildBlendTree() {
    if (bodyParts || children.empty()) return 0;
    DataTreeNode* base = Base();
    uint16_t b = base ? base->BuildBlendTree() : 0;
    if (!b || orderedChildren.size() == 1) return b;
    // A layer above DataTree_NoWeight ends the build with 0, so the loop below meets only layers
    // at or below that limit.
    for (float w : weights)
        if (w > DataTree_NoWeight) return 0;
    for (size_t k = 1; k < orderedChildren.size() && k - 1 < weights.size(); ++k) {
        tree->PushBlendBranch(BlendBranch{1, 0, 0, 0, 0, weights[k - 1], 0});
        const size_t index = tree->branches.size() - 1;
        DataTreeNode* layer = tree->Find(orderedChildren[k]);
        const uint16_t r = layer ? layer->BuildBlendTree() : 0;
        if (!r || index >= tree->branches.size()) return 0;
        tree->branches[index].first = b;
        tree->branches[index].second = r;
        // Each branch becomes the first side of the next, so the layers nest in order on top of
        // the base. The leading 1 sets these branches apart from the blending ones, which pass 0.
        b = uint16_t(DataTree_BranchHandle | index);
    }
    return b;
}

void AddNode::EvaluatePose() {
    DataTreeNode* base = Base();
    if (!base) return;
    base->AdvanceFade();
    base->EvaluatePose();
    pose = base->pose;
    const uint32_t bones = tree->BoneCount();
    for (size_t k = 1; k < orderedChildren.size() && k - 1 < weights.size(); ++k) {
        DataTreeNode* layer = tree->Find(orderedChildren[k]);
        if (!layer || weights[k - 1] == 0.0f) continue;
        layer->AdvanceFade();
        layer->EvaluatePose();
        for (uint32_t j = 0; j < bones && j < layer->pose.size() && j < pose.size(); ++j) {
            const float e = weights[k - 1] * layer->BoneWeight(j);
            if (e == 0.0f) continue;
            mth::Transform d = layer->pose[j];
            // A layer adds only its difference from the rest pose, or the rest offset would be
            // added a second time. Bone 0 is used as it stands, without taking the rest pose out.
            if (j != 0 && j < tree->restPose.size()) {
                mth::Transform inv;
                OBJ_TransformInvert(inv, tree->restPose[j]);
                OBJ_TransformMultiply(d, layer->pose[j], inv);
            }
            DataTree_ScaleTransform(d, e);
            ACT_ComposeTransforms(pose[j], d, pose[j]);
        }
    }
}

bool AddNode::Load(StreamReader& r, uint32_t) {
    uint32_t value;
    if (!ReadWeights(r, weights) || !DataTree_ReadU32(r, value) || !ReadMode(r, mode) || !ReadBindings(r, bindings))
        return false;
    storedValue = value;
    return true;
}

DataTreeNode* AddNode::Clone(DataTree* target) {
    auto* n = new AddNode(target);
    n->weights = weights;
    n->storedValue = storedValue;
    n->mode = mode;
    n->bindings = bindings;
    return n;
}

int32_t AddNode::AddChild(int32_t cid) {
    const int32_t added = DataTreeNode::AddChild(cid);
    // The first child is the base and gets no weight. A new layer starts at 0 and stays silent
    // until it is given one. As in MixNode, loaded weights are kept when their children are
    // attached.
    if (added && children.size() > 1 && weights.size() < children.size() - 1) weights.push_back(0.0f);
    return added;
}

int32_t AddNode::RemoveChild(int32_t cid) {
    const int32_t k = DataTreeNode::RemoveChild(cid);
    if (k > 0 && !children.empty() && size_t(k - 1) < weights.size()) weights.erase(weights.begin() + (k - 1));
    return k;
}

// Returns the index of the weight, one less than the child's ordered slot, or -1 for the base and
// for an id that isn't a child.
int32_t AddNode::SetWeight(int32_t child, float w) {
    const int32_t i = IndexOfOrderedChild(child);
    if (i < 1 || size_t(i - 1) >= weights.size()) return -1;
    weights[size_t(i - 1)] = w;
    return i - 1;
}

float AddNode::GetWeight(int32_t child) const {
    const int32_t i = IndexOfOrderedChild(child);
    return i >= 1 && size_t(i - 1) < weights.size() ? weights[size_t(i - 1)] : 0.0f;
}
