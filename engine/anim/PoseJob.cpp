/*
 * Evaluates a blend tree into one pose and converts its joints to local transforms, and separately
 * chains local transforms into model-space matrices. ANI_EvaluatePose passes each joint but the
 * first through ANI_JointToTransform, after mixing in the bind pose where the pose has less than
 * full weight. ANI_LocalToModel relies on fathers standing before their children. Neither writes
 * anything for joint 0 itself.
 */
#include "anim/PoseJob.h"

#include <cmath>

#include "core/math/Quaternion.h"

void ANI_JointToTransform(const EdgeAnimJoint& j, mth::Transform& out) {
    const mth::Quaternion q = mth::MTH_QuatNormalize({j.rotation[0], j.rotation[1], j.rotation[2], j.rotation[3]});
    mth::MTH_QuatToMatrix(out.rotation, q);
    out.scaled = out.rotation;
    bool unit = true;
    // Scales within 0.001 of 1 count as none, and scaled then stays an exact copy of rotation.
    // Otherwise row r is multiplied by scale[r], which scales along the joint's own axes before
    // the rotation.
    for (int i = 0; i < 3; ++i) unit = unit && std::fabs(j.scale[i] - 1.0f) <= 0.001f;
    if (!unit)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out.scaled.m[r][c] = out.rotation.m[r][c] * j.scale[r];
    out.position = {j.translation[0], j.translation[1], j.translation[2]};
    out.flags = 0;
}

bool ANI_EvaluatePose(const EdgeAnimSkeleton& skeleton, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
                      const EdgeAnimBlendLeaf* leaves, uint32_t leafCount, uint8_t* scratch, uint32_t scratchSize,
                      mth::Transform* out) {
    EdgeAnimContext c;
    if (!EdgeAnim_InitContext(&c, nullptr, 0, scratch, scratchSize, skeleton.jointCount, skeleton.userCount, 8192))
        return false;
    // Without branches the tree is a single leaf, and that leaf is the root.
    const uint16_t root = branchCount > 0 ? EDGE_ChildBranch : EDGE_ChildLeaf;
    if (!EdgeAnim_ProcessBlendTree(&c, root, branches, branchCount, leaves, leafCount, skeleton)) return false;
    EdgePoseView pose;
    if (!EdgeAnim_GetPose(&c, 0, pose)) return false;
    const bool weighted = *pose.flags & (EDGE_PoseJointWeights | EDGE_PoseUserWeights);
    for (uint32_t i = 1; i < skeleton.jointCount; ++i) {
        // A weight of 0 gives the bind pose and 255 the animated joint; 51 gives f = 0.2, a fifth
        // of the way from bind to animation. A pose without weights counts as full.
        const uint8_t w = weighted ? pose.jointWeights[i] : 255;
        const EdgeAnimJoint& bind = skeleton.bindPose[i];
        EdgeAnimJoint j = pose.joints[i];
        if (w == 0) {
            j = bind;
        } else if (w != 255) {
            const float f = float(w) / 255.0f;
            ANI_QuatSlerp(j.rotation, f, bind.rotation, pose.joints[i].rotation);
            for (int k = 0; k < 4; ++k) {
                j.translation[k] = bind.translation[k] + (pose.joints[i].translation[k] - bind.translation[k]) * f;
                j.scale[k] = bind.scale[k] + (pose.joints[i].scale[k] - bind.scale[k]) * f;
            }
        }
        // Shifted by one because joint 0 is skipped: out needs jointCount - 1 entries.
        ANI_JointToTransform(j, out[i - 1]);
    }
    return true;
}

void ANI_LocalToModel(const mth::Transform* locals, const int32_t* fathers, uint32_t count, mth::Matrix4* palette) {
    for (uint32_t i = 1; i < count; ++i) {
        const mth::Transform& l = locals[i];
        mth::Matrix4& p = palette[i];
        p = l.scaled;
        p.SetTranslation(l.position);
        const int32_t f = fathers[i];
        // A father's matrix has to be finished already, so just a smaller index is followed. With
        // any other value the bone keeps its local transform as its model transform. Entry 0 is
        // not written here, so children of bone 0 use what the caller put there.
        if (f >= 0 && uint32_t(f) < i) {
            const mth::Matrix4& fp = palette[f];
            mth::MTH_Matrix4Mul3x3(p, l.scaled, fp);
            p.SetTranslation(mth::MTH_MulVector3x3(l.position, fp) + fp.Translation());
        }
        p.m[0][3] = p.m[1][3] = p.m[2][3] = 0.0f;
        p.m[3][3] = 1.0f;
    }
}
