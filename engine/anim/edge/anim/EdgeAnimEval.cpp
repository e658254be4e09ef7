/*
 * Turns a blend tree into a flat post-order command list, then runs it on a stack of poses: a leaf
 * pushes a pose and fills it, and a blend folds the top pose into the one below and pops.
 * EdgeAnim_InitContext must run first, because it cuts the caller's storage into scratch slots and
 * a ring of equal pose slots that later calls address through the context. Poses that the ring
 * would overwrite are copied to the worker's external storage on a push and brought back on a pop.
 * The joint and user-channel counts given at init fix the slot layout, so a skeleton with other
 * counts is refused. A successful evaluation leaves one more pose on the stack than before, and a
 * failed one may leave several.
 */
#include "anim/edge/anim/EdgeAnimEval.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ByteOrder.h"

namespace {

// The flags are one word, but they take 16 bytes so that the weights after them, and the next
// slot, stay on a 16-byte boundary.
constexpr uint32_t kFlagsBlock = 16;

uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }
bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// local is a place in the ring, not a depth; EdgeAnim_GetPose turns a depth into one.
uint8_t* Slot(const EdgeAnimContext* c, uint32_t local) { return c->localPoses + size_t(local) * c->poseSize; }
uint8_t* External(const EdgeAnimContext* c, uint32_t k) { return c->externalPoses + size_t(k) * c->poseSize; }

// A slot holds joints, user values, flags, joint weights and user weights, in that order. With 5
// joints and 3 user channels the joints take 8 * 48 = 384 bytes and the user values 16, so the
// flags are at 400, the joint weights at 416 and the user weights at 424, in a slot of 432 bytes.
EdgePoseView ViewOf(const EdgeAnimContext* c, uint8_t* slot) {
    EdgePoseView v;
    v.joints = reinterpret_cast<EdgeAnimJoint*>(slot);
    v.user = reinterpret_cast<float*>(slot + c->jointBytes);
    v.flags = reinterpret_cast<uint32_t*>(slot + c->jointBytes + c->userBytes);
    v.jointWeights = slot + c->jointBytes + c->userBytes + kFlagsBlock;
    v.userWeights = v.jointWeights + RoundUp(c->jointCount, 4);
    return v;
}

// The type decides what record is cast to: a leaf for 1, 2 and 5, a branch for 3. A 4 can carry
// either.
struct Command {
    uint16_t type;  // 0 end, 1 evaluate, 2 push and evaluate, 3 blend, 4 mirror, 5 push a ready pose
    const void* record;
};

// Once failed is set it stays set, so Emit can unwind without passing a result up and the caller
// tests it once at the end.
struct CommandList {
    Command* items;
    uint32_t capacity;
    uint32_t count = 0;
    bool failed = false;
    bool Add(uint16_t type, const void* record) {
        // The last place is kept for the end command.
        if (count + 1 >= capacity) return !(failed = true);
        items[count++] = {type, record};
        return true;
    }
};

// Emits the commands of node; a path longer than the branches there are
// goes round a loop of branches.
void Emit(CommandList& list, uint16_t node, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
          const EdgeAnimBlendLeaf* leaves, uint32_t leafCount, uint32_t depth) {
    // A failure deeper down or in the first child stops the rest of the walk here.
    if (list.failed) return;
    const uint32_t index = node & 0x3FFF;
    const bool leaf = node & EDGE_ChildLeaf, branch = node & EDGE_ChildBranch;
    // Exactly one of the two kind bits must be set. A path without a loop meets each branch at
    // most once, so with one branch its leaves sit at depth 1 and depth 2 is already an error.
    if (leaf == branch || depth > branchCount) {
        list.failed = true;
        return;
    }
    if (leaf) {
        if (index >= leafCount) {
            list.failed = true;
            return;
        }
        const EdgeAnimBlendLeaf& l = leaves[index];
        // Either of bits 1 and 2 marks a ready pose, which is copied in rather than decoded.
        if (!list.Add((l.flags & 0x6) ? 5 : 2, &l)) return;
        if (l.flags & 1) list.Add(4, &l);
        return;
    }
    if (index >= branchCount) {
        list.failed = true;
        return;
    }
    const EdgeAnimBlendBranch& b = branches[index];
    Emit(list, b.first, branches, branchCount, leaves, leafCount, depth + 1);
    Emit(list, b.second, branches, branchCount, leaves, leafCount, depth + 1);
    // Both children are emitted before their blend, so when it runs the second child's pose is on
    // top and the first child's just below it.
    if (!list.Add(3, &b)) return;
    if (b.flags & 1) list.Add(4, &b);
}

// For a unit rotation this is the inverse.
void Conj(const float q[4], float out[4]) {
    out[0] = -q[0], out[1] = -q[1], out[2] = -q[2], out[3] = q[3];
}
// Hamilton product a x b, (x, y, z, w).
void Mul(const float a[4], const float b[4], float out[4]) {
    // The four results are computed before out is written, so out may be a or b.
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

// Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
uint8_t ClampWeight(float w) { return uint8_t(std::clamp(int32_t(w * 255.0f + 0.5f), 0, 255)); }

// Operation 0's share of B for the non-zero weights a and b at factor x,
// and the weight of the result.
float BlendShare(uint8_t a, uint8_t b, float x, uint8_t& weight) {
    const float wa = a / 255.0f, wb = b / 255.0f;
    // The lighter side limits how far x can move the share. With a = 51 (0.2), b = 255 (1.0) and x
    // = 0.5, e is 0.8 + 0.1 = 0.9 and the weight 0.1 * 0.2 + 0.9 * 1.0 = 0.92, stored as 235. With
    // the weights swapped e is 0.1 and the weight is again 235. Equal weights give e = x. Two zero
    // weights would divide zero by zero, hence the callers' test.
    const float e = wb > wa ? (wb - wa + wa * x) / wb : (wb / wa) * x;
    weight = ClampWeight((1 - e) * wa + e * wb);
    return e;
}

// Blends pose A with B into out (out may be A or B) by branch b.
void Blend(const EdgeAnimContext* c, const EdgePoseView& A, const EdgePoseView& B, const EdgePoseView& out,
           const EdgeAnimBlendBranch& b, const EdgeAnimSkeleton& skeleton) {
    const uint32_t op = b.operation;
    const float x = b.factor;
    // A pose without the flag counts as fully weighted, and its weight bytes are not read. These
    // are taken now because the flags of out, which may be A or B, change at the end.
    const bool aw = *A.flags & EDGE_PoseJointWeights, bw = *B.flags & EDGE_PoseJointWeights;
    const bool au = *A.flags & EDGE_PoseUserWeights, bu = *B.flags & EDGE_PoseUserWeights;
    const bool subtract = op == 5 || op == 6;
    const float s = subtract ? -1.0f : 1.0f;
    for (uint32_t j = 0; j < c->jointCount; ++j) {
        const uint8_t a = aw ? A.jointWeights[j] : 255, bb = bw ? B.jointWeights[j] : 255;
        // Copies, not references: out may share its joints with A or B, and r is written in steps
        // while both inputs are still needed.
        const EdgeAnimJoint ja = A.joints[j], jb = B.joints[j];
        EdgeAnimJoint& r = out.joints[j];
        // A joint that no case below fills keeps what out held and gets weight 0, so later blends
        // pass over it.
        uint8_t w = 0;
        if (op == 0) {
            if (a && bb) {
                const float e = BlendShare(a, bb, x, w);
                ANI_QuatSlerp(r.rotation, e, ja.rotation, jb.rotation);
                for (int i = 0; i < 4; ++i) {
                    r.translation[i] = ja.translation[i] + (jb.translation[i] - ja.translation[i]) * e;
                    r.scale[i] = ja.scale[i] + (jb.scale[i] - ja.scale[i]) * e;
                }
            } else if (a) {
                r = ja, w = a;
            } else if (bb) {
                r = jb, w = bb;
            }
        } else {
            // Operations 1 and 2 scale the change by B's weight and the factor, so a weight of 51
            // and a factor of 0.5 give k = 0.1. Operations 3 to 6 apply it in full and ignore the
            // factor.
            const float k = (op == 1 || op == 2) ? bb / 255.0f * x : 1.0f;
            if (a && bb) {
                float t[4];
                // The difference is conj(B) * A and the sum A * B, so for unit rotations adding
                // the difference back onto B gives B * conj(B) * A = A. The order of the factors
                // matters, as the product does not commute. Translation (A - B) and scale (A / B)
                // pair up in the same way.
                if (subtract) {
                    float cj[4];
                    Conj(jb.rotation, cj);
                    Mul(cj, ja.rotation, t);
                } else {
                    Mul(ja.rotation, jb.rotation, t);
                }
                ANI_QuatSlerp(r.rotation, k, ja.rotation, t);
                for (int i = 0; i < 4; ++i) {
                    r.translation[i] = ja.translation[i] + s * k * jb.translation[i];
                    const float target = subtract ? ja.scale[i] / jb.scale[i] : ja.scale[i] * jb.scale[i];
                    r.scale[i] = ja.scale[i] + (target - ja.scale[i]) * k;
                }
                // The sum saturates instead of wrapping: 200 + 100 gives 255.
                w = uint8_t(std::min(255, a + bb));
            } else if (a) {
                if (!subtract) r = ja, w = a;
            } else if (bb) {
                // With no weight in A, operations 3 and 4 take B as it is, while 1 and 2 have no
                // base to add to and leave weight 0.
                if (op == 3 || op == 4) r = jb, w = bb;
            }
        }
        out.jointWeights[j] = w;
    }
    for (uint32_t u = 0; u < c->userCount; ++u) {
        const uint8_t a = au ? A.userWeights[u] : 255, bb = bu ? B.userWeights[u] : 255;
        const float va = A.user[u], vb = B.user[u];
        const uint8_t flags = skeleton.userFlags ? skeleton.userFlags[u] : 0;
        // Unlike a joint, a channel that no case fills is written as 0, with weight 0.
        float v = 0.0f;
        uint8_t w = 0;
        if (op == 0) {
            if (a && bb) {
                v = va + (vb - va) * BlendShare(a, bb, x, w);
            } else if (a) {
                v = va, w = a;
            } else if (bb) {
                v = vb, w = bb;
            }
        } else {
            const float k = (op == 1 || op == 2) ? bb / 255.0f * x : 1.0f;
            if (a && bb) {
                // Bit 1 replaces the arithmetic: the larger value wins when adding, the smaller
                // when subtracting, and k plays no part.
                if (flags & 2)
                    v = subtract ? std::min(va, vb) : std::max(va, vb);
                else
                    v = va + s * vb * k;
                w = uint8_t(std::min(255, a + bb));
            } else if (a) {
                if (!subtract) v = va, w = a;
            } else if (bb) {
                if (op == 3 || op == 4) v = vb, w = bb;
            }
        }
        if (flags & 1) v = std::clamp(v, 0.0f, 1.0f);
        out.user[u] = v;
        out.userWeights[u] = w;
    }
    // Both weight arrays of out are now filled, so their flags are set whatever the inputs had.
    // The carried bit survives if any of the three poses had it.
    const uint32_t carried = (*out.flags | *A.flags | *B.flags) & EDGE_PoseCarried;
    *out.flags = EDGE_PoseJointWeights | EDGE_PoseUserWeights | carried;
}

// Only the pointer is stored, so the text must outlive the call. Returning false lets callers fail
// in one statement.
bool Fail(const char** why, const char* what) {
    if (why) *why = what;
    return false;
}

// The frame set that holds frame f: a binary search over the starts.
uint32_t FindFrameSet(const EdgeAnimView& v, uint16_t f) {
    // Needs at least two entries, the last of which only closes the final set. With starts 0, 30,
    // 60 and f = 45, mid is 1, 30 <= 45 moves lo to 1, and the answer is 1. A frame of 60 or more
    // also ends in set 1, since hi itself is never returned.
    uint32_t lo = 0, hi = v.frameSetEntries - 1u;
    while (lo + 1 < hi) {
        const uint32_t mid = (lo + hi) / 2;
        uint16_t first;
        std::memcpy(&first, v.frameSetStarts + 4 * mid, 2);
        if (f < first)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// Decodes one animation at the leaf's time into the pose already on top of the stack. The caller
// must have pushed that pose, as whatever it held is overwritten.
bool EvaluateLeaf(EdgeAnimContext* c, const EdgeAnimBlendLeaf& leaf, const EdgeAnimSkeleton& skeleton,
                  const char** why) {
    EdgeAnimView v;
    if (!leaf.animation || !Aligned16(leaf.animation)) return Fail(why, "an animation is not 16-byte aligned");
    // Assembled byte by byte as little-endian. A block too short for a tag yields 0, which matches
    // neither format.
    const uint32_t tag = leaf.blockSize >= 4 ? uint32_t(leaf.animation[0]) | uint32_t(leaf.animation[1]) << 8 |
                                                   uint32_t(leaf.animation[2]) << 16 | uint32_t(leaf.animation[3]) << 24
                                             : 0;
    if (tag != EDGE_AnimTag4 && tag != EDGE_AnimTag5) {
        std::fputs("edgeAnim: unexpected animation tag\n", stderr);
        return Fail(why, "unexpected animation tag");
    }
    // Only the frame set read is checked (below): a whole long animation's
    // masks would cost more than decoding one pose.
    if (const char* bad = EdgeAnim_CheckHeader(leaf.animation, leaf.blockSize, &v)) return Fail(why, bad);
    // The header block goes into scratch at the animation's place modulo
    // 128, where the joint lists are re-targeted to the skeleton.
    const uint32_t offset = uint32_t(reinterpret_cast<uintptr_t>(leaf.animation) % 128);
    // The offset is at most 112 for a 16-byte aligned animation, and a scratch slot has 256 bytes
    // beyond the size requested, so a header up to the requested size fits.
    if (v.headerSize > c->scratchSize || offset + v.headerSize > c->scratchSize)
        return Fail(why, "an animation header does not fit the scratch slot");
    uint8_t* copy = c->scratch[0] + offset;
    std::memcpy(copy, leaf.animation, v.headerSize);
    // Only the list pointers move to the scratch copy. Constants and frame sets are still read
    // from the animation's own block, which is never written and so can serve several evaluations.
    EdgeAnimView local = v;
    for (int l = 0; l < 8; ++l)
        local.lists[l] = reinterpret_cast<const uint16_t*>(copy + (reinterpret_cast<const uint8_t*>(v.lists[l]) - leaf.animation));
    if (tag == EDGE_AnimTag5 && v.nameHashes) {
        // Lists 3 and 7 hold user channels, which have no joint names, so they keep their indices.
        for (int l : {0, 1, 2, 4, 5, 6}) {
            auto* list = const_cast<uint16_t*>(local.lists[l]);
            const uint32_t count = l < 4 ? v.counts.constant[l] : v.counts.animated[l - 4];
            // The search resumes at the last match instead of at joint 0, so a list's entries must
            // follow the skeleton's joint order to be found.
            uint32_t from = 0;
            for (uint32_t k = 0; k < count; ++k) {
                const uint16_t joint = list[k];
                // A joint without a match is sent to index jointCount, the spare joint that each
                // slot has room for. The decoder is told of jointCount + 1 joints so it can write
                // there, and the blends stop before it.
                uint32_t to = skeleton.jointCount;
                if (joint < v.nameHashCount && skeleton.nameHashes) {
                    const uint32_t hash = LE_ReadU32(v.nameHashes + 4 * joint);
                    for (uint32_t j = from; j < skeleton.jointCount; ++j)
                        if (LE_ReadU32(skeleton.nameHashes + 4 * j) == hash) {
                            to = j;
                            from = j;
                            break;
                        }
                }
                list[k] = uint16_t(to);
            }
        }
    }
    EdgePoseView pose{};
    if (!EdgeAnim_GetPose(c, 0, pose)) return Fail(why, "no pose to evaluate into");
    if (v.weights) {
        *pose.flags |= EDGE_PoseJointWeights | EDGE_PoseUserWeights;
        // One copy fills both weight arrays, as the user weights directly follow the joint weights
        // in a slot.
        std::memcpy(pose.jointWeights, v.weights, std::min(v.weightsSize, c->weightBytes));
    } else {
        *pose.flags &= ~(EDGE_PoseJointWeights | EDGE_PoseUserWeights);
    }
    // The slot may still hold an earlier pose, so it is reset to the bind pose and zero user
    // values before decoding.
    if (skeleton.bindPose) std::memcpy(pose.joints, skeleton.bindPose, sizeof(EdgeAnimJoint) * c->jointCount);
    for (uint32_t u = 0; u < c->userCount; ++u) pose.user[u] = 0.0f;
    // A single entry closes no frame set, so there is nothing to search or interpolate and the
    // decode runs at position 0.
    if (v.frameSetEntries < 2)
        return EdgeAnim_DecodeFrame(local, 0, 0, 0.0f, nullptr, pose.joints, c->jointCount + 1, pose.user, c->userCount);
    // Negative, infinite and NaN times all become 0. A time of 0.5 at 30 samples a second gives
    // position 15.
    const float position = std::max(0.0f, std::isfinite(leaf.time) ? leaf.time * v.sampleRate : 0.0f);
    // Limited before the cast, because converting a float outside the range of uint16_t is
    // undefined.
    const uint16_t frame = uint16_t(std::min(position, 65535.0f));
    const uint32_t s = FindFrameSet(v, frame);
    if (const char* bad = EdgeAnim_CheckFrameSet(v, s)) return Fail(why, bad);
    uint16_t first = 0, intra = 0;
    const uint8_t* data = nullptr;
    EdgeAnim_FrameSet(v, s, first, intra, data);
    // The position is split inside its set: 47.25 in a set starting at 30 gives g = 17.25, so t =
    // 17 and u = 0.25.
    const float g = position - float(first);
    uint32_t t = g > 0.0f ? uint32_t(std::min(g, 65535.0f)) : 0;
    float u = g > 0.0f ? g - float(t) : 0.0f;
    // Past the end the animation holds its last frame. With 20 intra-frames, g = 25 becomes t = 20
    // and u = 1, the position of the final key.
    if (t > intra) {
        t = intra;
        u = 1.0f;
    }
    const uint16_t* lod = nullptr;
    uint16_t record[8];
    if (v.lodSettings) {
        // Computed in 64 bits so that a huge lodLevel cannot wrap round to a valid place. Level 2
        // reads the 16 bytes that start 32 past the first record.
        const uint64_t at = uint64_t(v.lodSettings - leaf.animation) + 16ull * leaf.lodLevel;
        if (at + 16 > leaf.blockSize) return Fail(why, "a level of detail past the animation's records");
        std::memcpy(record, leaf.animation + at, 16);
        lod = record;
    }
    return EdgeAnim_DecodeFrame(local, s, t, u, lod, pose.joints, c->jointCount + 1, pose.user, c->userCount);
}

}  // namespace

// out may be either input: q0 is copied first, and each q1[i] is read before out[i] is written.
void ANI_QuatSlerp(float out[4], float f, const float q0in[4], const float q1[4]) {
    float q0[4] = {q0in[0], q0in[1], q0in[2], q0in[3]};
    float d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    // q and -q are the same rotation, and a negative dot product means the longer arc. It is q0
    // that is negated, so at f = 0 the result can be -q0in.
    if (d < 0.0f) {
        for (float& v : q0) v = -v;
        d = -d;
    }
    float k0 = 1.0f - f, k1 = f;
    // Close to 1 the sine in the divisor nears 0, so plain weights are used instead. For d = 0.5
    // the angle is 60 degrees, and f = 0.5 gives both factors sin 30 / sin 60, about 0.577.
    if (d < 0.999f) {
        const float angle = std::acos(d), s = std::sin(angle);
        k0 = std::sin((1.0f - f) * angle) / s;
        k1 = std::sin(f * angle) / s;
    }
    for (int i = 0; i < 4; ++i) out[i] = q0[i] * k0 + q1[i] * k1;
}

// Rounds and counts just as EdgeAnim_InitSharedContext hands out shares, so the two must change
// together. Three workers with mask binary 101 and 100 bytes each need 2 * 112 = 224.
uint32_t EdgeAnim_ExternalStorageSize(uint32_t workers, uint32_t mask, uint32_t perWorker) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < std::min(workers, EDGE_MaxWorkers); ++i)
        if (mask & (1u << i)) total += RoundUp(perWorker, 16);
    return total;
}

// The size of block is not passed in, so it must be at least what EdgeAnim_ExternalStorageSize
// returns for the same arguments.
bool EdgeAnim_InitSharedContext(EdgeAnimSharedContext* shared, uint32_t workers, uint32_t mask, uint32_t perWorker,
                                uint8_t* block) {
    if (!shared || workers > EDGE_MaxWorkers) return false;
    // Either no external storage at all or a complete description of it; a mixture is refused.
    const bool none = mask == 0 && perWorker == 0 && !block, all = mask != 0 && perWorker != 0 && block;
    if (!(none || all) || (block && !Aligned16(block))) return false;
    // Workers outside the mask keep a null storage pointer, which EdgeAnim_InitContext takes to
    // mean no spilling.
    std::memset(shared, 0, sizeof *shared);
    for (uint32_t i = 0; i < workers && block; ++i)
        if (mask & (1u << i)) {
            shared->poseCache[i] = {RoundUp(perWorker, 16), block};
            block += RoundUp(perWorker, 16);
        }
    return true;
}

bool EdgeAnim_InitContext(EdgeAnimContext* c, const EdgeAnimSharedContext* shared, uint32_t worker, uint8_t* storage,
                          uint32_t storageSize, uint32_t jointCount, uint32_t userCount, uint32_t scratchRequest) {
    if (!c || !storage || !Aligned16(storage)) return false;
    *c = EdgeAnimContext{};
    c->worker = worker;
    c->scratchSize = RoundUp(scratchRequest, 16) + 256;
    uint64_t used = 0;
    for (uint8_t*& slot : c->scratch) {
        // used grows only after this test, so it never passes storageSize and the unsigned
        // subtraction cannot wrap.
        if (storageSize - used < c->scratchSize) return false;
        slot = storage + used;
        used += c->scratchSize;
    }
    c->jointCount = jointCount;
    c->userCount = userCount;
    // Room for one joint more than the skeleton has, used by EvaluateLeaf for joints without a
    // match.
    c->jointBytes = RoundUp(jointCount + 1, 4) * uint32_t(sizeof(EdgeAnimJoint));
    c->userBytes = RoundUp(userCount + 1, 4) * 4;
    c->weightBytes = RoundUp(RoundUp(jointCount, 4) + RoundUp(userCount, 4), 16);
    c->poseSize = c->jointBytes + c->userBytes + c->weightBytes + kFlagsBlock;
    c->localPoses = storage + used;
    c->localCount = uint32_t((storageSize - used) / c->poseSize);
    if (c->localCount < 3) return false;
    if (shared && worker < EDGE_MaxWorkers && shared->poseCache[worker].storage) {
        c->externalPoses = shared->poseCache[worker].storage;
        c->externalCount = shared->poseCache[worker].size / c->poseSize;
    }
    // The stack starts empty with top on the last slot, so the first push wraps to slot 0.
    c->top = c->localCount - 1;
    return true;
}

bool EdgeAnim_GetPose(const EdgeAnimContext* c, uint32_t depth, EdgePoseView& out) {
    if (!c || depth >= c->localCount) return false;
    // depth counts down from the top, 0 being the top itself. Adding localCount first keeps the
    // unsigned difference from wrapping: with 4 slots and top 0, depth 1 is slot 3. The number of
    // poses actually pushed is not consulted, so callers must check that themselves.
    out = ViewOf(c, Slot(c, (c->top + c->localCount - depth) % c->localCount));
    return true;
}

bool EdgeAnim_PushPose(EdgeAnimContext* c) {
    if (!c || c->depth >= c->localCount + c->externalCount) return false;
    // With 3 local slots, the third push fills slot 2 and copies slot 0, the first pose, to
    // external place 0. The fourth can then reuse slot 0. The last push that fits copies nothing,
    // as no other can follow it.
    c->top = (c->top + 1) % c->localCount;
    ++c->depth;
    // The oldest local pose, which the next push overwrites, goes out first.
    if (c->depth >= c->localCount && c->depth < c->localCount + c->externalCount && c->externalPoses)
        std::memcpy(External(c, c->depth - c->localCount), Slot(c, (c->top + 1) % c->localCount), c->poseSize);
    return true;
}

bool EdgeAnim_PopPose(EdgeAnimContext* c) {
    if (!c || c->depth == 0) return false;
    const uint32_t old = c->top;
    c->top = (c->top + c->localCount - 1) % c->localCount;
    // Undoes the spill: popping from depth 4 with 3 local slots frees slot 0 and reloads it from
    // external place 4 - 3 - 1 = 0, the first pose. The index must mirror the one in
    // EdgeAnim_PushPose.
    if (c->depth > c->localCount && c->externalPoses && c->depth - c->localCount - 1 < c->externalCount)
        std::memcpy(Slot(c, old), External(c, c->depth - c->localCount - 1), c->poseSize);
    --c->depth;
    return true;
}

bool EdgeAnim_ProcessBlendTree(EdgeAnimContext* c, uint16_t root, const EdgeAnimBlendBranch* branches,
                               uint32_t branchCount, const EdgeAnimBlendLeaf* leaves, uint32_t leafCount,
                               const EdgeAnimSkeleton& skeleton, const char** why) {
    if (!c || !c->localPoses) return Fail(why, "no context");
    if (skeleton.jointCount != c->jointCount || skeleton.userCount != c->userCount)
        return Fail(why, "the skeleton is not the context's");
    // The command list on the stack, one place per node and the end.
    constexpr uint32_t kMaxCommands = 1024;
    Command items[kMaxCommands];
    CommandList list{items, std::min<uint32_t>(branchCount + leafCount + 1, kMaxCommands)};
    // The whole tree is walked before any pose is touched, so a bad index or a loop leaves the
    // stack as it was.
    Emit(list, root, branches, branchCount, leaves, leafCount, 0);
    if (list.failed) return Fail(why, "a bad node index, a loop of branches or a full command list");
    items[list.count] = {0, nullptr};
    for (uint32_t i = 0; i < list.count; ++i) {
        const Command& cmd = items[i];
        switch (cmd.type) {
            case 2:
                if (!EdgeAnim_PushPose(c)) return Fail(why, "the pose stack is full");
                [[fallthrough]];
            case 1:
                if (!EvaluateLeaf(c, *static_cast<const EdgeAnimBlendLeaf*>(cmd.record), skeleton, why)) return false;
                break;
            case 3: {
                const auto& b = *static_cast<const EdgeAnimBlendBranch*>(cmd.record);
                if (b.operation > 6) return Fail(why, "a blend operation above 6");
                EdgePoseView top, below;
                // The depth is tested here because EdgeAnim_GetPose would hand out a slot that was
                // never pushed.
                if (c->depth < 2 || !EdgeAnim_GetPose(c, 0, top) || !EdgeAnim_GetPose(c, 1, below))
                    return Fail(why, "a blend of fewer than two poses");
                // The even operations above 0 swap the roles: operation 1 adds the second child
                // onto the first, operation 2 the first onto the second. The result goes into the
                // lower slot either way, so the pop leaves it on top.
                const bool topFirst = b.operation == 2 || b.operation == 4 || b.operation == 6;
                Blend(c, topFirst ? top : below, topFirst ? below : top, below, b, skeleton);
                EdgeAnim_PopPose(c);
                break;
            }
            case 4:  // no mirror table is ever given
                break;
            case 5: {
                if (!EdgeAnim_PushPose(c)) return Fail(why, "the pose stack is full");
                EdgePoseView top{};
                if (!EdgeAnim_GetPose(c, 0, top)) return Fail(why, "no pose to evaluate into");
                const auto& l = *static_cast<const EdgeAnimBlendLeaf*>(cmd.record);
                if (!l.animation || l.blockSize < c->poseSize) return Fail(why, "a ready pose smaller than a pose");
                // joints is the start of the slot, so this copies user values, flags and weights
                // too. A ready pose must therefore have exactly this context's slot layout.
                std::memcpy(top.joints, l.animation, c->poseSize);
                break;
            }
            default: break;
        }
    }
    return true;
}
