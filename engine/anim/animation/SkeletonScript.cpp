/*
 * Reads and writes bones of a skeleton for callers that name them by channel, one at a time or as
 * rank-ordered buffers. A channel is first mapped to a rank, the index shared by the locals,
 * parents and globals arrays. Local transforms are the stored truth: a value given in another
 * frame is brought into the father's frame before it is kept. Direct writes clear globalsValid,
 * and owner-frame reads rebuild the globals when they find it clear. Functions that read or write
 * the local transforms wait for the pose job first.
 */
#include "anim/animation/SkeletonScript.h"

#include <algorithm>
#include <cstring>

#include "anim/animation/SkeletonExpressions.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/Skeleton.h"

namespace {

mth::Transform Identity() {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    return t;
}

// The object's transform is updated before Current is read, so pending changes are included.
// Without an owner or transforms the owner frame coincides with the world.
mth::Transform OwnerWorld(SKL* s) {
    OBJ* o = s->OwnerObject();
    if (!o || !o->transforms) return Identity();
    OBJ_UpdateTransform(o);
    return o->Current();
}

const mth::Transform& OwnerFrame(SKL* s, int32_t rank) {
    // Rebuilding on demand lets several writes in a row cost one rebuild at the next read. The
    // rank is not checked here, so it must come from Writable or FatherOf.
    if (!s->globalsValid) SKL_ComputeGlobals(s);
    return s->globals[size_t(rank)];
}

mth::Transform GlobalOf(SKL* s, int32_t rank) {
    mth::Transform t = Identity();
    SKL_GetChannelGlobalMatrix(s, &t, uint32_t(rank));
    return t;
}

int32_t FatherOf(const SKL* s, int32_t rank) {
    const int32_t f = size_t(rank) < s->parents.size() ? s->parents[size_t(rank)] : -1;
    // A father must have a lower rank than its child. Anything else counts as a root: rank 3 with
    // a stored father of 5 gives -1.
    return f >= 0 && f < rank ? f : -1;
}

// The frame a bone's value is given in, as a transform; false when that
// frame is the bone's own father frame (a root in the owner frame).
bool Reference(SKL* s, int32_t rank, SKL_Frame frame, mth::Transform& out) {
    const int32_t f = FatherOf(s, rank);
    if (frame == SKL_Frame::Owner) {
        if (f < 0) return false;
        out = OwnerFrame(s, f);
        return true;
    }
    out = f < 0 ? OwnerWorld(s) : GlobalOf(s, f);
    return true;
}

// The rank to write, after the pose job; -1 for a missing bone.
int32_t Writable(SKL* s, int32_t channel) {
    if (!s) return -1;
    // The wait precedes the rank lookup, so callers can touch locals right after this returns
    // without overlapping the job.
    SKL_WaitPoseJob(s);
    return SKL_RankOfChannel(s, channel);
}

void Changed(SKL* s) { s->globalsValid = 0; }

}  // namespace

int32_t SKL_RankOfChannel(const SKL* s, int32_t channel) {
    const SKL_Data* d = s ? s->data : nullptr;
    if (!d || channel < 0 || uint32_t(channel) >= d->channelCount || size_t(channel) >= d->channelMap.size())
        return -1;
    const int32_t r = d->channelMap[size_t(channel)];
    // The rank must fit both locals and bones, so callers may index either unchecked. localBind is
    // not covered, which is why its users test its size themselves.
    return r >= 0 && size_t(r) < s->locals.size() && size_t(r) < d->bones.size() ? r : -1;
}

bool SKL_BoneTransform(SKL* s, int32_t channel, SKL_Frame frame, mth::Transform& out) {
    const int32_t r = Writable(s, channel);
    if (r < 0) {
        // A null skeleton takes the identity even for Global, because s is tested before
        // OwnerWorld dereferences it.
        out = s && frame == SKL_Frame::Global ? OwnerWorld(s) : Identity();
        return false;
    }
    switch (frame) {
        case SKL_Frame::Local: out = s->locals[size_t(r)]; break;
        case SKL_Frame::Owner: out = OwnerFrame(s, r); break;
        case SKL_Frame::Global: out = GlobalOf(s, r); break;
    }
    return true;
}

bool SKL_BoneInitTransform(SKL* s, int32_t channel, mth::Transform& out) {
    const int32_t r = Writable(s, channel);
    out = Identity();
    if (r < 0 || size_t(r) >= s->data->localBind.size()) return false;
    out = s->data->localBind[size_t(r)];
    return true;
}

void SKL_BoneTranslationSet(SKL* s, int32_t channel, SKL_Frame frame, const mth::Vector3& v) {
    const int32_t r = Writable(s, channel);
    if (r < 0) return;
    mth::Transform ref, inverse;
    mth::Vector3 p = v;
    // The point goes through the inverse of the father's transform. With an unrotated, unscaled
    // father at (10,0,0), a target of (12,0,0) is stored as (2,0,0). The bone's rotation and scale
    // stay as they are.
    if (frame != SKL_Frame::Local && Reference(s, r, frame, ref)) {
        OBJ_TransformInvert(inverse, ref);
        p = mth::MTH_TransformPoint(inverse, v);
    }
    s->locals[size_t(r)].position = p;
    Changed(s);
}

void SKL_BoneRotationSet(SKL* s, int32_t channel, SKL_Frame frame, const mth::Matrix4& m) {
    const int32_t r = Writable(s, channel);
    if (r < 0) return;
    mth::Matrix4 rotation = m;
    mth::Transform ref;
    if (frame != SKL_Frame::Local && Reference(s, r, frame, ref)) {
        mth::Matrix4 rigid;
        // The father's scale is dropped first, since MTH_Matrix4InvertOrtho needs a pure rotation.
        // Vectors are rows, so the father's inverse multiplies on the right.
        mth::MTH_Matrix4RotationPart(rigid, ref.rotation);
        mth::MTH_Matrix4Mul(rotation, m, mth::MTH_Matrix4InvertOrtho(rigid));
    }
    // Forces the last column to 0,0,0,1, so stray values in the caller's matrix do not reach the
    // bone.
    for (int i = 0; i < 3; ++i) rotation.m[i][3] = 0.0f;
    rotation.m[3][3] = 1.0f;
    OBJ_TransformSetRotation(s->locals[size_t(r)], rotation);
    Changed(s);
}

void SKL_BoneScaleSet(SKL* s, int32_t channel, SKL_Frame frame, const mth::Matrix4& m) {
    const int32_t r = Writable(s, channel);
    if (r < 0) return;
    mth::Transform& local = s->locals[size_t(r)];
    if (frame == SKL_Frame::Local) {
        OBJ_TransformSetScaleMatrix(local, m);
    } else {
        // Works on a copy, which leaves the cached globals untouched. The bone gets its scale in
        // the requested frame and is then expressed relative to its father, so the whole local
        // transform is rewritten, not just its scale.
        mth::Transform bone = frame == SKL_Frame::Owner ? OwnerFrame(s, r) : GlobalOf(s, r);
        OBJ_TransformSetScaleMatrix(bone, m);
        mth::Transform ref;
        if (Reference(s, r, frame, ref))
            OBJ_TransformRelativeTo(local, bone, ref);
        else
            local = bone;
    }
    Changed(s);
}

void SKL_BoneMatrixSet(SKL* s, int32_t channel, SKL_Frame frame, const mth::Matrix4& m) {
    const int32_t r = Writable(s, channel);
    if (r < 0) return;
    mth::Transform t = Identity();
    mth::MTH_Matrix4RotationPart(t.rotation, m);
    // A scaled part equal to the rotation means no scale, so a scale the bone had before is lost
    // here.
    t.scaled = t.rotation;
    t.position = m.Translation();
    mth::Transform ref;
    if (frame != SKL_Frame::Local && Reference(s, r, frame, ref)) {
        OBJ_TransformRelativeTo(s->locals[size_t(r)], t, ref);
        Changed(s);
    } else {
        SKL_SetChannelLocalTransform(s, uint32_t(channel), t);
    }
}

void SKL_BoneRestoreInit(SKL* s, int32_t channel) {
    const int32_t r = Writable(s, channel);
    if (r < 0 || size_t(r) >= s->data->localBind.size()) return;
    SKL_SetChannelLocalTransform(s, uint32_t(channel), s->data->localBind[size_t(r)]);
}

int32_t SKL_ChannelCount(const SKL* s) { return s && s->data ? int32_t(s->data->channelCount) : 0; }
int32_t SKL_BoneCount(const SKL* s) { return s ? int32_t(s->locals.size()) : 0; }

int32_t SKL_FatherChannel(const SKL* s, int32_t channel) {
    const int32_t r = SKL_RankOfChannel(s, channel);
    const int32_t f = r < 0 ? -1 : FatherOf(s, r);
    return f < 0 ? -1 : SKL_ChannelOfRank(s, f);
}

int32_t SKL_ChannelOfRank(const SKL* s, int32_t rank) {
    const SKL_Data* d = s ? s->data : nullptr;
    if (!d || rank < 0 || size_t(rank) >= d->bones.size()) return -1;
    // Only the low 16 bits of the field are the channel number: 0x00010005 gives 5.
    return int32_t(d->bones[size_t(rank)].channel & 0xFFFFu);
}

void SKL_AnimTuningBlend(SKL* s, int32_t value) {
    const SKL_Data* d = s ? s->data : nullptr;
    if (!d) return;
    for (size_t r = 2; r < d->bones.size(); ++r)
        if (OBJ* o = d->bones[r].object) o->animTuningBlend = uint8_t(value);
}

mth::Matrix4 SKL_RotationMatrixOf(const mth::Transform& t) {
    mth::Matrix4 m;
    mth::MTH_Matrix4RotationPart(m, t.rotation);
    m.SetTranslation(t.position);
    return m;
}

mth::Matrix4 SKL_ScaleMatrixOf(const mth::Transform& t) {
    mth::Matrix4 m = mth::Matrix4::Identity();
    OBJ_TransformGetScaleMatrix(t, m);
    return m;
}

namespace {

// Copies bytes because the caller's buffer need not be aligned for the item type.
void PutInt(void* items, uint32_t i, int32_t v) { std::memcpy(static_cast<uint8_t*>(items) + size_t(i) * 4, &v, 4); }

void PutMatrix(void* items, uint32_t i, const mth::Transform& t) {
    const mth::Matrix4 m = SKL_RotationMatrixOf(t);
    std::memcpy(static_cast<uint8_t*>(items) + size_t(i) * sizeof m, &m, sizeof m);
}

}  // namespace

uint32_t SKL_ChildChannels(const SKL* s, int32_t channel, void* ints, uint32_t n) {
    const int32_t r = SKL_RankOfChannel(s, channel);
    if (r < 0) return 0;
    uint32_t written = 0;
    // Fathers precede their children, so the search can start just after the bone itself. Only
    // direct children are listed, and the result is the count written, which n may cut short.
    for (size_t k = size_t(r) + 1; k < s->parents.size() && written < n; ++k)
        if (s->parents[k] == r) PutInt(ints, written++, SKL_ChannelOfRank(s, int32_t(k)));
    return written;
}

void SKL_LocalBufferGet(SKL* s, void* matrices, uint32_t n) {
    if (!s) return;
    SKL_WaitPoseJob(s);
    // The buffer must have room for the smaller of n and the bone count. Items past the bone count
    // are left untouched.
    n = uint32_t(std::min<size_t>(n, s->locals.size()));
    for (uint32_t i = 0; i < n; ++i) PutMatrix(matrices, i, s->locals[i]);
}

void SKL_LocalBufferSet(SKL* s, const void* matrices, uint32_t n) {
    if (!s) return;
    SKL_WaitPoseJob(s);
    n = uint32_t(std::min<size_t>(n, s->locals.size()));
    for (uint32_t i = 0; i < n; ++i) {
        mth::Matrix4 m;
        std::memcpy(&m, static_cast<const uint8_t*>(matrices) + size_t(i) * sizeof m, sizeof m);
        // Each matrix is taken as relative to the bone's father, with no frame conversion, so a
        // buffer from SKL_LocalBufferGet can be written straight back.
        OBJ_TransformSetRotation(s->locals[i], m);
        s->locals[i].position = m.Translation();
    }
    Changed(s);
}

void SKL_FatherBufferGet(SKL* s, void* ints, uint32_t n) {
    if (!s) return;
    n = uint32_t(std::min<size_t>(n, s->parents.size()));
    // These are father ranks as stored, not channels, and they skip the ordering check of
    // FatherOf.
    for (uint32_t i = 0; i < n; ++i) PutInt(ints, i, s->parents[i]);
}

void SKL_ChannelBufferGet(const SKL* s, void* ints, uint32_t n) {
    const SKL_Data* d = s ? s->data : nullptr;
    if (!d) return;
    n = uint32_t(std::min<size_t>(n, d->bones.size()));
    for (uint32_t i = 0; i < n; ++i) PutInt(ints, i, int32_t(d->bones[i].channel & 0xFFFFu));
}

void SKL_LocalInitBufferGet(const SKL* s, void* matrices, uint32_t n) {
    const SKL_Data* d = s ? s->data : nullptr;
    if (!d) return;
    n = uint32_t(std::min<size_t>(n, d->localBind.size()));
    for (uint32_t i = 0; i < n; ++i) PutMatrix(matrices, i, d->localBind[i]);
}
