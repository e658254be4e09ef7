// Action-tree costs against plain loops doing the same work:
// - ACT_TrackPlayer::Apply of 80 rotation tracks onto an 80-bone skeleton,
//   against a key search and slerp per track into the bones;
// - a frame of 50 trees, each a mix over 4 anim children on 80 bones in
//   software, against sampling the 4 poses bone by bone and slerping them;
// - the same frame on the blend-tree path (the 4 lists carry EDGE blocks,
//   the skeletons EDGE skeletons), against handing the evaluator the
//   records that frame builds;
// - reading a stored tree of 200 nodes, against StreamReader reading the
//   same words;
// - reading an action kit of 512 tables, one holding a 200-node tree,
//   against StreamReader reading the same words.

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/DataTree.h"
#include "anim/actions/TrackPlayer.h"
#include "anim/animation/PoseJob.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "anim/tests/edge_test_support.h"
#include "anim/tests/track_test_support.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/ResourceHeader.h"
#include "core/math/Quaternion.h"
#include "modifiers/physics/ActionTables.h"
#include "testing/BigFileBuilder.h"
#include "world/Skeleton.h"

namespace {

// Track channels are stored as uint8_t in RotationList, so the bone count has to stay within 256.
constexpr uint32_t kBones = 80;
constexpr uint32_t kKeys = 31;  // 30 spans of a frame each, then the terminator
constexpr int kCharacters = 50;
constexpr int kChildren = 4;

// A turn about the z axis by angle radians. A quaternion holds the half angle, so Turn(0) is the
// identity (0, 0, 0, 1).
mth::Quaternion Turn(float angle) { return {0, 0, std::sin(angle / 2), std::cos(angle / 2)}; }

// A list of one rotation track per bone (bone = channel), keys a frame apart.
std::unique_ptr<List> RotationList(float phase) {
    std::vector<ANI_Track> tracks;
    for (uint32_t b = 0; b < kBones; ++b) {
        std::vector<uint16_t> frames;
        // The last two keys share a start frame: k = 29 and k = 30 both give 29. Key 30 therefore
        // closes the track without adding time, and the list lasts 29 frames.
        for (uint32_t k = 0; k < kKeys; ++k) frames.push_back(uint16_t(std::min(k, kKeys - 2)));
        ANI_Track t = Track(ANI_KindRotation, frames, 0, uint8_t(b));
        for (uint32_t k = 0; k < kKeys; ++k) {
            // Neighbouring keys of a bone differ by 0.01 * (b + 1) radians, from 0.01 on bone 0 to
            // 0.8 on bone 79, so each one-frame span has a real rotation to interpolate.
            const mth::Quaternion q = Turn(phase + 0.01f * float(k * (b + 1)));
            float* v = ANI_TrackGetRecord<ANI_RotationEvent>(&t, k)->q;
            v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
        }
        tracks.push_back(t);
    }
    auto l = std::make_unique<List>(tracks, 1.0f / 30.0f);
    // 29 / 30 s, about 0.967 s. The benchmarks that step their own time wrap just past 0.9 s, so
    // they stay inside this length.
    l->length = float(kKeys - 2) / 30.0f;
    return l;
}

// A chain of 80 bones; with edge, an EDGE skeleton of as many joints too.
struct Rig {
    // skeleton.data points at this sibling member, so a Rig must not be moved or copied once
    // built. That is why the characters below are held by unique_ptr and not by value in their
    // vectors.
    SKL_Data data;
    SKL skeleton;
    explicit Rig(bool edge = false) {
        data.parents.assign(kBones, -1);
        for (uint32_t b = 1; b < kBones; ++b) data.parents[b] = int32_t(b - 1);
        mth::Transform id;
        mth::MTH_TransformSetIdentity(id);
        data.localBind.assign(kBones, id);
        data.globalBind = data.localBind;
        data.bones.resize(kBones);
        data.channelCount = kBones;
        // Channel b drives bone b, which matches the channel RotationList gives each track.
        for (uint32_t b = 0; b < kBones; ++b) data.channelMap.push_back(int32_t(b));
        if (edge) {
            edgeb::Skeleton k;
            for (uint32_t j = 0; j < kBones; ++j) {
                // The value j here is the same one EdgeCycle stores as joint j's constant
                // translation, so the clip and the skeleton agree on where the joints sit.
                k.joints.push_back({0, 0, 0, 1, float(j), 0, 0, 0, 1, 1, 1, 1});
                k.hashes.push_back(0x1000 + j);
            }
            data.extra = edgeb::BuildSkeleton(k);
            data.hasExtra = true;
        }
        // The data must be complete and attached before the copy, because SKL_CopyDataArrays is
        // given nothing but the skeleton and reaches the arrays through this pointer.
        skeleton.data = &data;
        SKL_CopyDataArrays(&skeleton);
    }
    ~Rig() {
        // The job is cancelled first, while the skeleton and its data both still exist. The
        // pointer is cleared afterwards because the data belongs to the Rig, not to the skeleton.
        SKL_CancelPoseJob(&skeleton);
        skeleton.data = nullptr;
    }
};

// The plain loop: the key of each track at t, a slerp, the matrix.
void PlainApply(const ANI_TrackList& list, float t, std::vector<mth::Transform>& out) {
    // Splits the time into a whole frame and a fraction: t = 0.55 gives 16.5, so f = 16 and w =
    // 0.5. The fraction serves directly as the slerp weight because keys lie exactly one frame
    // apart. t must not be negative, since f is unsigned.
    const uint32_t f = uint32_t(t * 30.0f);
    const float w = t * 30.0f - float(f);
    for (uint32_t b = 0; b < kBones; ++b) {
        const ANI_Track& track = list.tracks[b];
        // A linear search from the first key, repeated for each track. For f = 16 it stops at k =
        // 16, as key 17 starts later. The bound k + 2 < numEvents keeps k at 29 or below for 31
        // keys, so the record k + 1 read below always exists.
        uint32_t k = 0;
        while (k + 2 < track.numEvents && ANI_TrackEventStartFrame(&track, k + 1) <= f) ++k;
        const float* a = ANI_TrackGetRecord<ANI_RotationEvent>(&track, k)->q;
        const float* c = ANI_TrackGetRecord<ANI_RotationEvent>(&track, k + 1)->q;
        const mth::Quaternion q = mth::MTH_QuatSlerp({a[0], a[1], a[2], a[3]}, {c[0], c[1], c[2], c[3]}, w);
        mth::MTH_QuatToMatrix(out[b].rotation, q);
        // There is no scale in these tracks, so the scaled matrix equals the rotation. The
        // position is left as the caller set it.
        out[b].scaled = out[b].rotation;
    }
}

void BM_TrackPlayerApply(benchmark::State& state) {
    Rig rig;
    auto list = RotationList(0.0f);
    ANI_TrackListInstance instance;
    ANI_TrackListInstanceInit(&instance, list.get(), nullptr);
    ACT_TrackPlayer player;
    player.SetSkeleton(&rig.skeleton);
    float t = 0.0f;
    for (auto _ : state) {
        // Binding sits inside the timed loop, so its cost counts along with the apply.
        player.Bind(list.get(), &instance);
        player.SetTime(t);
        player.Apply(0);
        benchmark::DoNotOptimize(rig.skeleton.locals.data());
        // The step is 0.39 of a frame, so successive iterations land at different points within
        // the spans and on different keys. The plain loop below walks through the same times.
        t = t > 0.9f ? 0.0f : t + 0.013f;
    }
    // The instance is freed with the list it was set up for, so this has to come before the list
    // goes out of scope.
    ANI_TrackListInstanceFree(&instance, list.get());
}
BENCHMARK(BM_TrackPlayerApply);

void BM_PlainKeyInterpolate(benchmark::State& state) {
    auto list = RotationList(0.0f);
    std::vector<mth::Transform> out(kBones);
    for (mth::Transform& x : out) mth::MTH_TransformSetIdentity(x);
    float t = 0.0f;
    for (auto _ : state) {
        PlainApply(*list, t, out);
        benchmark::DoNotOptimize(out.data());
        t = t > 0.9f ? 0.0f : t + 0.013f;
    }
}
BENCHMARK(BM_PlainKeyInterpolate);

// ---- a frame of trees ----

struct TreeCharacter {
    // The tree keeps a pointer to this rig's skeleton. Members are destroyed in reverse order, so
    // declaring the rig first lets it outlive the tree.
    Rig rig;
    DataTree tree;
};

void BM_TreeFrameSoftware(benchmark::State& state) {
    // All characters share these four lists, while each anim node has an instance of its own. The
    // vector is declared before the characters so that the lists outlive the nodes pointing at
    // them.
    std::vector<std::unique_ptr<List>> lists;
    for (int c = 0; c < kChildren; ++c) lists.push_back(RotationList(0.3f * float(c)));
    std::vector<std::unique_ptr<TreeCharacter>> characters;
    for (int i = 0; i < kCharacters; ++i) {
        auto ch = std::make_unique<TreeCharacter>();
        // This rig has no EDGE skeleton and the lists carry no EDGE block, which keeps the frame
        // on the software path.
        ch->tree.SetSkeleton(&ch->rig.skeleton, true);
        DataTreeNode* mix = ch->tree.CreateNode(DTK_Mix, 0);
        for (int c = 0; c < kChildren; ++c) {
            // The lists are the bench's own: the nodes hold them without a loader.
            auto* anim = static_cast<AnimNode*>(ch->tree.CreateNode(DTK_Anim, mix->id));
            anim->trackList = lists[size_t(c)].get();
            ANI_TrackListInstanceInit(&anim->instance, anim->trackList, nullptr);
            anim->startTime = 0.0f;
            anim->endTime = anim->trackList->length;
            ch->tree.player->Bind(anim->trackList, &anim->instance);
            ch->tree.player->SetTime(0.0f);
        }
        characters.push_back(std::move(ch));
    }
    for (auto _ : state)
        for (auto& ch : characters) ch->tree.RunFrame(1.0f / 60.0f);
    // Each instance is freed while its node still names the list. The pointer is then cleared,
    // because the lists belong to the local vector and not to the trees. The cast passes over the
    // mix node.
    for (auto& ch : characters)
        for (const auto& [id, node] : ch->tree.Nodes())
            if (auto* a = dynamic_cast<AnimNode*>(node.get())) {
                ANI_TrackListInstanceFree(&a->instance, a->trackList);
                a->trackList = nullptr;
            }
}
BENCHMARK(BM_TreeFrameSoftware)->Unit(benchmark::kMicrosecond);

void BM_PlainSampleAndSlerp(benchmark::State& state) {
    std::vector<std::unique_ptr<List>> lists;
    for (int c = 0; c < kChildren; ++c) lists.push_back(RotationList(0.3f * float(c)));
    std::vector<std::vector<mth::Transform>> poses(kChildren, std::vector<mth::Transform>(kBones));
    std::vector<std::vector<mth::Transform>> out(kCharacters, std::vector<mth::Transform>(kBones));
    float t = 0.0f;
    for (auto _ : state) {
        // The poses are sampled again for each character although the time is the same, because
        // each tree samples its own children. poses is scratch space; only out is kept per
        // character.
        for (int i = 0; i < kCharacters; ++i) {
            for (int c = 0; c < kChildren; ++c) PlainApply(*lists[size_t(c)], t, poses[size_t(c)]);
            for (uint32_t b = 0; b < kBones; ++b) {
                mth::Quaternion q = mth::MTH_QuatFromMatrix(poses[0][b].rotation);
                // A running average: weights 1/2, 1/3 and 1/4 for c = 1, 2 and 3 leave each of the
                // four poses with a share of one quarter. A fixed weight would favour the later
                // poses.
                for (int c = 1; c < kChildren; ++c)
                    q = mth::MTH_QuatSlerp(q, mth::MTH_QuatFromMatrix(poses[size_t(c)][b].rotation), 1.0f / float(c + 1));
                mth::MTH_QuatToMatrix(out[size_t(i)][b].rotation, q);
            }
        }
        benchmark::DoNotOptimize(out.data());
        t = t > 0.9f ? 0.0f : t + 1.0f / 60.0f;
    }
}
BENCHMARK(BM_PlainSampleAndSlerp)->Unit(benchmark::kMicrosecond);

// ---- the blend-tree path ----

// A cycle of 30 frames turning every joint from one rotation to another,
// translations held.
Aligned EdgeCycle(float phase) {
    edgeb::Animation a;
    a.jointCount = kBones;
    edgeb::FrameSet f;
    // 29 in-between frames plus the initial one make the cycle of 30.
    f.intraFrames = 29;
    for (uint16_t j = 0; j < kBones; ++j) {
        // Each joint is listed twice, once for its constant translation and once for its animated
        // rotation.
        a.lists[1].push_back(j);
        a.lists[4].push_back(j);
        edgeb::Append(a.constants[1], edgeb::F32s({float(j), 0, 0}));
        // Each joint turns by 0.3 radians over the cycle, starting 0.01 radians further round than
        // the joint before it.
        const mth::Quaternion q0 = Turn(phase + 0.01f * float(j)), q1 = Turn(phase + 0.3f + 0.01f * float(j));
        edgeb::Append(f.initial[0], Rotation(q0.x, q0.y, q0.z, q0.w));
        edgeb::Append(f.finals[0], Rotation(q1.x, q1.y, q1.z, q1.w));
    }
    // One bit per joint and in-between frame, 29 * 80 = 2320, all clear. No in-between keys are
    // added, so the set carries just its initial and final rotations.
    f.maskBits.assign(size_t(f.intraFrames) * kBones, false);
    a.frameSets.push_back(f);
    // One weight byte per joint, rounded up to a multiple of 16: 80 joints give 80 bytes, 81 would
    // give 96.
    a.weights = edgeb::Bytes((kBones + 15) / 16 * 16, 255);
    return Aligned(edgeb::Build(a));
}

struct EdgeCharacter {
    Rig rig{true};
    DataTree tree;
};

// The four lists: a root track keeps the time, the block holds the pose.
struct EdgeLists {
    // The blocks own the memory the lists point into. Those pointers are taken while this vector
    // is still growing, so they rely on an Aligned keeping its buffer when it is moved.
    std::vector<Aligned> blocks;
    std::vector<std::unique_ptr<List>> lists;
    EdgeLists() {
        for (int c = 0; c < kChildren; ++c) {
            blocks.push_back(EdgeCycle(0.3f * float(c)));
            auto l = std::make_unique<List>(std::vector<ANI_Track>{Track(ANI_KindPosition, {0, 29, 29}, 0, 0)},
                                            1.0f / 30.0f);
            l->edgeAnimation = blocks.back().data;
            l->edgeAnimationSize = blocks.back().size;
            lists.push_back(std::move(l));
        }
    }
    ~EdgeLists() {
        // The lists borrowed these blocks, so they let go of them before either vector is
        // destroyed.
        for (auto& l : lists) l->edgeAnimation = nullptr;
    }
};

std::vector<std::unique_ptr<EdgeCharacter>> EdgeCharacters(EdgeLists& lists) {
    // The nodes keep plain pointers into lists, so the caller's EdgeLists has to outlive the
    // returned characters.
    std::vector<std::unique_ptr<EdgeCharacter>> characters;
    for (int i = 0; i < kCharacters; ++i) {
        auto ch = std::make_unique<EdgeCharacter>();
        ch->tree.SetSkeleton(&ch->rig.skeleton, true);
        auto* mix = static_cast<MixNode*>(ch->tree.CreateNode(DTK_Mix, 0));
        for (int c = 0; c < kChildren; ++c) {
            auto* anim = static_cast<AnimNode*>(ch->tree.CreateNode(DTK_Anim, mix->id));
            anim->trackList = lists.lists[size_t(c)].get();
            ANI_TrackListInstanceInit(&anim->instance, anim->trackList, nullptr);
            anim->startTime = 0.0f;
            anim->endTime = anim->trackList->length;
        }
        mix->weights.assign(kChildren, 1.0f);
        // The weights are written straight into the node, so the flag is raised by hand to mark
        // the totals kept from them as out of date.
        mix->flags |= DTN_TotalsStale;
        characters.push_back(std::move(ch));
    }
    return characters;
}

void FreeInstances(std::vector<std::unique_ptr<EdgeCharacter>>& characters) {
    // Must run after the last frame and before the lists are destroyed, since freeing an instance
    // needs its list.
    for (auto& ch : characters)
        for (const auto& [id, node] : ch->tree.Nodes())
            if (auto* a = dynamic_cast<AnimNode*>(node.get())) {
                ANI_TrackListInstanceFree(&a->instance, a->trackList);
                a->trackList = nullptr;
            }
}

void BM_TreeFrameBlendTree(benchmark::State& state) {
    EdgeLists lists;
    auto characters = EdgeCharacters(lists);
    // A trial frame outside the timing shows which path the tree takes: four leaves mean one per
    // anim child. One character is enough, as all are built alike. After SkipWithError the timed
    // loop runs no iterations, so control still reaches the clean-up.
    characters[0]->tree.RunFrame(1.0f / 60.0f);
    if (characters[0]->tree.leaves.size() != size_t(kChildren)) state.SkipWithError("the frame built no blend tree");
    for (auto _ : state)
        for (auto& ch : characters) ch->tree.RunFrame(1.0f / 60.0f);
    FreeInstances(characters);
}
BENCHMARK(BM_TreeFrameBlendTree)->Unit(benchmark::kMicrosecond);

// The records one frame of each tree builds, handed to the evaluator as
// the tree hands them, its time moved on as the tree's would be.
void BM_EvaluatorSameRecords(benchmark::State& state) {
    EdgeLists lists;
    auto characters = EdgeCharacters(lists);
    std::vector<std::vector<BlendBranch>> branches;
    std::vector<std::vector<BlendLeaf>> leaves;
    for (auto& ch : characters) {
        ch->tree.RunFrame(1.0f / 60.0f);
        // The records are copied, so the timed loop leaves the trees alone and measures the
        // evaluator without the work of building them.
        branches.push_back(ch->tree.branches);
        leaves.push_back(ch->tree.leaves);
    }
    if (leaves[0].size() != size_t(kChildren)) state.SkipWithError("the frame built no blend tree");
    float t = 0.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < characters.size(); ++i) {
            // The time is the one field that changes between frames here; the branches and the
            // rest of each leaf are reused as recorded.
            for (BlendLeaf& l : leaves[i]) l.time = t;
            SKL* s = &characters[i]->rig.skeleton;
            ANI_EdgeSubmitBlendTree(s, branches[i].data(), uint32_t(branches[i].size()), leaves[i].data(),
                                    uint32_t(leaves[i].size()));
            // Waiting here puts the finished pose inside the measured time, and no job is pending
            // when the next iteration rewrites the leaf times.
            SKL_WaitPoseJob(s);
        }
        t = t > 0.9f ? 0.0f : t + 1.0f / 60.0f;
    }
    FreeInstances(characters);
}
BENCHMARK(BM_EvaluatorSameRecords)->Unit(benchmark::kMicrosecond);

// ---- loading ----

std::vector<uint8_t> StoredTree() {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01. The readers below are opened
        // with false to match.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    // A mix root over 199 rest-pose leaves.
    u32(1);
    u32(DTK_Mix), u32(1), u32(0), u32(199);
    // One weight of 1.0 for each of the 199 children, stored as the float's bit pattern.
    for (int i = 0; i < 199; ++i) u32(std::bit_cast<uint32_t>(1.0f));
    // The single byte in this row shifts all that follows off four-byte alignment. The closing 199
    // is the number of child nodes stored next.
    u32(0), u32(0), b.push_back(0), u32(0), u32(199);
    for (uint32_t i = 0; i < 199; ++i) {
        // The root has id 1, so the children take 2 to 200. Each is seven words, 28 bytes.
        u32(DTK_RestPose), u32(i + 2), u32(0), u32(0), u32(0), u32(0), u32(0);
    }
    u32(0), u32(0);
    return b;
}

void BM_LoadStoredTree(benchmark::State& state) {
    const std::vector<uint8_t> bytes = StoredTree();
    for (auto _ : state) {
        MemoryStream s(bytes.data(), uint32_t(bytes.size()));
        StreamReader r(&s, false);
        // The tree lives for one iteration, so building and destroying its 200 nodes is timed with
        // the load.
        DataTree t;
        benchmark::DoNotOptimize(t.Load(r, 57));
    }
}
BENCHMARK(BM_LoadStoredTree)->Unit(benchmark::kMicrosecond);

void BM_StreamReaderSameBytes(benchmark::State& state) {
    const std::vector<uint8_t> bytes = StoredTree();
    for (auto _ : state) {
        MemoryStream s(bytes.data(), uint32_t(bytes.size()));
        StreamReader r(&s, false);
        // The sum only keeps the reads from being optimised away; it may wrap. The tree is 6413
        // bytes, so the loop reads 1603 whole words and stops at the one byte left over.
        uint32_t v = 0, sum = 0;
        while (r.ReadU32(v)) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StreamReaderSameBytes)->Unit(benchmark::kMicrosecond);

// The kit resource (512 entries) and its 512 animation tables behind it,
// version 57, one entry each; table 0's entry holds the 200-node tree.
struct KitBytes {
    std::vector<uint8_t> kit, tables;
    KitBytes() {
        qeltest::ResourceBuilder b;
        b.U32(0);
        for (uint32_t k = 0; k < ACT_KitSlots; ++k) b.Ref(0x0C000001u + k);
        kit = b.Build();
        const std::vector<uint8_t> tree = StoredTree();
        for (uint32_t k = 0; k < ACT_KitSlots; ++k) {
            qeltest::ResourceBuilder t;
            t.U8(0xC0).U8(0xDE).U32(57).U8(0).U8(1).U8(0).U32(0);
            t.U32(0).U16(0).U16(0).U8(0).U8(1).U8(0).U8(0).F32(1.0f);
            // Kind 3 announces a stored tree, which follows directly with no length in front. The
            // reader finds the end of the tree by parsing it.
            t.U8(k == 0 ? 3 : 0);
            if (k == 0) t.Raw(tree);
            const std::vector<uint8_t> payload = t.Payload();
            // The tables lie end to end with no index, so they can be read only in slot order,
            // each read leaving the stream at the start of the next table.
            tables.insert(tables.end(), payload.begin(), payload.end());
        }
    }
};

void BM_LoadKitOf512(benchmark::State& state) {
    const KitBytes bytes;
    for (auto _ : state) {
        MemoryStream ks(bytes.kit.data(), uint32_t(bytes.kit.size()));
        StreamReader kr(&ks, false);
        ResourceHeader header;
        if (!header.Read(kr)) state.SkipWithError("the kit's header");
        ACT_Kit* kit = ACT_NewKit();
        MemoryStream ts(bytes.tables.data(), uint32_t(bytes.tables.size()));
        StreamReader tr(&ts, false);
        // The count comes from the header, so it is capped at the size of the slot array written
        // below.
        const uint32_t n = std::min<uint32_t>(header.GetEntryCount(), ACT_KitSlots);
        for (uint32_t k = 0; k < n; ++k) {
            ACT_Action* a = ACT_NewAction();
            if (!ACT_ReadAnimTable(tr, *a, header.GetEntry(k)->key)) state.SkipWithError("a table");
            // The kit holds the action from here on, and releasing the kit is the only release in
            // this loop.
            kit->slots[k] = a;
        }
        // Slot 0 is the table whose entry holds the 200-node tree.
        benchmark::DoNotOptimize(kit->slots[0]->items[0].subTree);
        ACT_KitRelease(kit);
    }
}
BENCHMARK(BM_LoadKitOf512)->Unit(benchmark::kMicrosecond);

void BM_StreamReaderKitBytes(benchmark::State& state) {
    const KitBytes bytes;
    for (auto _ : state) {
        uint32_t v = 0, sum = 0;
        // Each part gets a stream of its own, so up to three bytes at the end of each are left
        // unread.
        for (const std::vector<uint8_t>* part : {&bytes.kit, &bytes.tables}) {
            MemoryStream s(part->data(), uint32_t(part->size()));
            StreamReader r(&s, false);
            while (r.ReadU32(v)) sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StreamReaderKitBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
