// An EDGE animation block from outside: a block that passes its checks is
// decoded at every frame of every frame set and evaluated as a leaf and as
// a blend of two; read as a skeleton block, every part it is accepted with
// is touched; nothing may read or write outside the block or the pose.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/edge/anim/EdgeAnim.h"
#include "anim/edge/anim/EdgeAnimEval.h"
#include "anim/animation/PoseJob.h"
#include "core/ByteOrder.h"

namespace {
constexpr uint32_t kJoints = 8, kUsers = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) / 16 * 16 + 16));
    std::memcpy(block, data, size);
    EdgeAnimView v;
    if (!EdgeAnim_Check(block, uint32_t(size), &v)) {
        EdgeAnimJoint joints[kJoints + 1] = {};
        float user[kUsers] = {};
        for (uint32_t s = 0; s + 1u < v.frameSetEntries || s == 0; ++s) {
            uint16_t first = 0, intra = 0;
            const uint8_t* set = nullptr;
            if (s + 1u < v.frameSetEntries) EdgeAnim_FrameSet(v, s, first, intra, set);
            for (uint32_t t = 0; t <= intra; ++t)
                EdgeAnim_DecodeFrame(v, s, t, 0.5f, nullptr, joints, kJoints + 1, user, kUsers);
            if (v.lodSettings) {
                uint16_t lod[8];
                std::memcpy(lod, v.lodSettings, sizeof lod);
                EdgeAnim_DecodeFrame(v, s, 0, 0.0f, lod, joints, kJoints + 1, user, kUsers);
            }
            if (s + 1u >= v.frameSetEntries) break;
        }
        EdgeAnimJoint bind[kJoints] = {};
        EdgeAnimSkeleton skeleton{kJoints, kUsers, bind, nullptr, nullptr};
        std::vector<uint8_t> scratch(0x18000 + 16);
        auto* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(scratch.data()) + 15) & ~uintptr_t(15));
        EdgeAnimContext c;
        const EdgeAnimBlendLeaf leaves[2] = {{block, uint32_t(size), 0, 0, 0, 0.25f, 0},
                                             {block, uint32_t(size), 0, 0, 0, 1e6f, 1}};
        const EdgeAnimBlendBranch branch{0, EDGE_ChildLeaf | 0, EDGE_ChildLeaf | 1, 0, 0, 0.5f, 0};
        if (EdgeAnim_InitContext(&c, nullptr, 0, at, 0x18000, kJoints, kUsers, 8192)) {
            EdgeAnim_ProcessBlendTree(&c, EDGE_ChildBranch | 0, &branch, 1, leaves, 2, skeleton);
        }
    }
    EdgeAnimSkeleton read;
    if (ANI_EdgeSkeletonView(block, uint32_t(size), read)) {
        volatile float sum = 0.0f;
        for (uint32_t j = 0; j < read.jointCount; ++j)
            sum = sum + read.bindPose[j].scale[3] + float(read.nameHashes ? LE_ReadU32(read.nameHashes + 4 * j) : 0u);
        for (uint32_t u = 0; read.userFlags && u < read.userCount; ++u) sum = sum + float(read.userFlags[u]);
    }
    std::free(block);
    return 0;
}
