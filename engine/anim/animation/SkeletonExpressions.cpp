#include "anim/animation/SkeletonExpressions.h"

#include <algorithm>
#include <new>
#include <vector>

#include "anim/animation/SkeletonScript.h"
#include "core/Allocator.h"
#include "world/Skeleton.h"

namespace {

int32_t BoneOfChannel(const SKL* s, uint32_t channel) {
    return channel > 0x7FFFFFFFu ? -1 : SKL_RankOfChannel(s, int32_t(channel));
}

const std::vector<SKL_MatrixSetRecord>* PoseOfSlot(const SKL* s, uint32_t slot) {
    const int32_t id = s->expressions->ids[slot];
    if (id < 0 || size_t(id) >= s->data->matrixSets.size()) return nullptr;
    return &s->data->matrixSets[size_t(id)];
}

}  // namespace

void SKL_ExpressionTableReset(SKL* s) {
    SKL_ExpressionTable* t = s ? s->expressions : nullptr;
    if (!t) return;
    std::fill(std::begin(t->ids), std::end(t->ids), -1);
    std::fill(std::begin(t->weights), std::end(t->weights), 0.0f);
    t->count = 0;
    t->strength = 0.0f;
}

void SKL_ExpressionTableSet(SKL* s, const int32_t* ids, const float* weights, uint32_t count) {
    SKL_ExpressionTable* t = s ? s->expressions : nullptr;
    if (!t) return;
    count = std::min(count, SKL_ExpressionSlots);
    std::copy(ids, ids + count, t->ids);
    std::copy(weights, weights + count, t->weights);
    t->count = 0;
    for (uint32_t i = 0; i < SKL_ExpressionSlots; ++i)
        if (t->ids[i] != -1) t->count = i + 1;
}

void SKL_ExpressionStrengthSet(SKL* s, float strength) {
    if (s && s->expressions) s->expressions->strength = strength;
}

void SKL_ApplyExpressions(SKL* s) {
    if (!s || !s->expressions || !s->data) return;
    // The pose job writes the same local transforms.
    SKL_WaitPoseJob(s);
    const SKL_ExpressionTable& t = *s->expressions;
    const size_t n = s->locals.size();
    struct Bone {
        bool seen = false;
        uint32_t moves = 0, turns = 0;
        mth::Transform offset;
    };
    // Scratch from the small-block heap (16-byte aligned), one record a bone.
    struct Scratch {
        Bone* bones;
        size_t n;
        explicit Scratch(size_t count)
            : bones(static_cast<Bone*>(mem::GetAllocator().AllocSmall(std::max<size_t>(count, 1) * sizeof(Bone)))),
              n(count) {
            for (size_t i = 0; i < n; ++i) new (bones + i) Bone;
        }
        ~Scratch() { mem::GetAllocator().FreeSmall(bones); }
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
    } scratch(n);
    Bone* bones = scratch.bones;
    bool any = false;
    for (uint32_t slot = 0; slot < SKL_ExpressionSlots; ++slot) {
        const auto* pose = PoseOfSlot(s, slot);
        if (!pose) continue;
        for (const SKL_MatrixSetRecord& r : *pose) {
            const int32_t b = BoneOfChannel(s, r.id);
            if (b < 0) continue;
            Bone& bone = bones[size_t(b)];
            if (!bone.seen) {
                bone.seen = true;
                mth::MTH_TransformSetIdentity(bone.offset);
            }
            if (r.flags & 0x01) ++bone.moves;
            if (r.flags & 0x02) ++bone.turns;
            any = true;
        }
    }
    if (!any) return;
    for (uint32_t slot = 0; slot < SKL_ExpressionSlots; ++slot) {
        const auto* pose = PoseOfSlot(s, slot);
        if (!pose) continue;
        const float w = t.weights[slot] * t.strength;
        for (const SKL_MatrixSetRecord& r : *pose) {
            const int32_t b = BoneOfChannel(s, r.id);
            if (b < 0) continue;
            Bone& bone = bones[size_t(b)];
            if (r.flags & 0x01)
                bone.offset.position =
                    bone.offset.position + mth::Vector3{r.vector[0], r.vector[1], r.vector[2]} * (w / float(bone.moves));
            if (r.flags & 0x02) {
                mth::Matrix4 turn;
                mth::MTH_Matrix4Blend(turn, mth::Matrix4::Identity(), r.matrix, w / float(bone.turns));
                mth::MTH_Matrix4MulAffine(bone.offset.rotation, bone.offset.rotation, turn);
                if (!bone.offset.HasScale()) bone.offset.scaled = bone.offset.rotation;
            }
        }
    }
    const SKL_Data* d = s->data;
    for (size_t b = 0; b < n && b < d->bones.size() && b < d->localBind.size(); ++b) {
        if (!bones[b].seen || !(d->bones[b].wordA & SKL_BoneTakesExpressions)) continue;
        SKL_TransformCombine(s->locals[b], bones[b].offset, d->localBind[b]);
        s->globalsValid = 0;
    }
}

void SKL_SetChannelLocalTransform(SKL* s, uint32_t channel, const mth::Transform& transform) {
    if (!s) return;
    SKL_WaitPoseJob(s);
    const int32_t b = BoneOfChannel(s, channel);
    if (b < 0) return;
    s->locals[size_t(b)] = transform;
    s->globalsValid = 0;
}
