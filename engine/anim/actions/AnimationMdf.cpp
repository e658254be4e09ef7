/*
 * Plays up to three skeletal and three generic track lists in turn, each set with its own cursor.
 * Loading queues the lists, OnLoaded checks and resolves them, and Reinit binds each to an
 * instance and returns both cursors to slot 0. Each Update then advances the list under each
 * cursor by the frame time; when a list ends with time left over, the cursor goes on to the next
 * filled slot, wrapping round. The skeletal pass also gathers the root bone's movement, which can
 * move the owner object.
 */
#include "anim/actions/AnimationMdf.h"

#include <new>

#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackTime.h"
#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/Skeleton.h"
#include "world/WorldServices.h"

namespace {
constexpr uint16_t kSkeletonType = 6;

bool Last(void* p) {
    loa::Interface* l = loa::GetInterface();
    return !l || l->Release(p);
}

// The next slot after `cursor` holding a list, counting the slots passed;
// -1 when none does within the visits left.
int32_t NextSlot(ANI_TrackList* const* slots, uint32_t cursor, uint32_t& visited) {
    for (uint32_t step = 1; step <= 3 && visited < 3; ++step) {
        ++visited;
        const uint32_t s = (cursor + step) % 3;
        if (slots[s]) return int32_t(s);
    }
    return -1;
}
}  // namespace

AnimationMdf::AnimationMdf() { typeKey = AnimationMdf_TypeKey; }

// An instance is freed together with the list it was bound to, so empty slots are skipped. The
// references to the lists are not given back here.
AnimationMdf::~AnimationMdf() {
    for (uint32_t i = 0; i < 3; ++i) {
        if (skeletal[i]) ANI_TrackListInstanceFree(&skeletalInstances[i], skeletal[i]);
        if (generic[i]) ANI_TrackListInstanceFree(&genericInstances[i], generic[i]);
    }
}

MDF* AnimationMdf::NewInstance(void* o, MDF* existing) { return MDF_NewInstanceOf<AnimationMdf>(o, existing); }

MDF* AnimationMdf::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<AnimationMdf*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    for (uint32_t i = 0; i < 3; ++i) {
        // Each shared list gets its own reference. The instances, which hold the play state, are
        // not copied; Reinit binds new ones for the clone.
        if ((c->skeletal[i] = skeletal[i])) wor::AddRef(skeletal[i]);
        if ((c->generic[i] = generic[i])) wor::AddRef(generic[i]);
    }
    c->skeleton = skeleton;
    c->skeletonIndex = skeletonIndex;
    c->skeletalCursor = skeletalCursor;
    c->genericCursor = genericCursor;
    return c;
}

void AnimationMdf::OnLoaded() {
    // A key may name an object of another kind: it is dropped, not played.
    for (ANI_TrackList** slots : {skeletal, generic})
        for (uint32_t i = 0; i < 3; ++i)
            if (slots[i] && !ANI_IsTrackList(slots[i])) {
                wor::Release(slots[i]);
                slots[i] = nullptr;
            } else if (slots[i]) {
                ANI_TrackListResolve(slots[i]);
            }
}

void AnimationMdf::Reinit() {
    MDF::Reinit();
    OBJ* o = OwnerObject();
    skeleton = o ? dynamic_cast<SKL*>(OBJ_GetNthComponent(o, kSkeletonType, int32_t(skeletonIndex))) : nullptr;
    player.SetSkeleton(skeleton);
    previousRoot = ACT_Identity();
    for (uint32_t i = 0; i < 3; ++i) {
        // Freed and bound afresh: the slot keeps its list.
        if (const ANI_TrackList* s = skeletal[i]) {
            // The call gets the address of the local s, so it can't change the slot, and the
            // player is bound with whatever s holds afterwards.
            ACT_BindTrackList(o, s, &s, &skeletalInstances[i], nullptr);
            player.Bind(s, &skeletalInstances[i]);
            player.SetTime(0.0f);
        }
        if (const ANI_TrackList* g = generic[i]) ACT_BindTrackList(o, g, &g, &genericInstances[i], nullptr);
    }
    skeletalCursor = genericCursor = 0;
    motion = ACT_Identity();
}

void AnimationMdf::Unregister(bool deleteSelf) {
    // While others still hold a reference, the component stays registered and bound.
    if (!Last(this)) return;
    MDF_Unregister(this);
    ACT_UnbindTrackLists(3, skeletal, skeletalInstances, true);
    ACT_UnbindTrackLists(3, generic, genericInstances, true);
    if (deleteSelf) delete this;
}

// Advances the skeletal lists by x, carrying leftover time in r from one list to the next. The
// movement of all lists played in this step is composed into motion, which starts from the
// identity.
void AnimationMdf::StepSkeletal(float x) {
    if (!skeletal[skeletalCursor]) return;
    motion = ACT_Identity();
    float r = x;
    uint32_t visited = 0;
    do {
        const uint32_t s = skeletalCursor;
        player.Bind(skeletal[s], &skeletalInstances[s]);
        r = player.Advance(r, 1);
        player.Apply(r > 0.0f ? 1 : 0);
        if (skeleton && !skeleton->locals.empty()) {
            const mth::Transform bone0 = skeleton->locals[0];
            mth::Transform inv, delta;
            OBJ_TransformInvert(inv, previousRoot);
            // The movement since the last pose is the new bone 0 combined with the inverse of the
            // old one, so an unmoved root gives the identity.
            OBJ_TransformMultiply(delta, bone0, inv);
            previousRoot = bone0;
            mth::Transform m;
            ACT_ComposeTransforms(m, motion, delta);
            motion = m;
        }
        // Leftovers this small count as rounding and don't start the next list.
        if (r <= 1.0e-7f) break;
        // The next list's first delta is taken from the identity, not from this list's last pose.
        // Otherwise a walk ending at 10 and followed by a list starting at 0 would add a movement
        // of -10.
        previousRoot = ACT_Identity();
        const int32_t next = NextSlot(skeletal, skeletalCursor, visited);
        if (next < 0) break;
        skeletalCursor = uint32_t(next);
        // Every track back to its first key.
        player.Bind(skeletal[skeletalCursor], &skeletalInstances[skeletalCursor]);
        // The visit limit ends the loop after one full round. A lone list is thus rewound to 0 and
        // the time still left in r is not played.
        player.SetTime(0.0f);
    } while (visited < 3);
    const uint32_t f = flags & (ANI_MoveByRoot | ANI_TurnByRoot | ANI_ScaleByRoot);
    OBJ* o = OwnerObject();
    // The owner moves only if a root flag asks for it and time has passed; a zero step poses the
    // skeleton and leaves the object where it is.
    if (f && o && x != 0.0f) {
        const mth::Transform out =
            ACT_ApplyRootMotion(o, motion, (f & ANI_MoveByRoot) != 0, (f & ANI_TurnByRoot) != 0, (f & ANI_ScaleByRoot) != 0);
        OBJ_SetMatrix(o, out, true, true);
    }
}

// Same walk as StepSkeletal without skeleton or root motion. If 0.3 of a step of 0.5 is left when
// a list ends, the next filled slot is reset and advanced by 0.3.
void AnimationMdf::StepGeneric(float x) {
    if (!generic[genericCursor]) return;
    uint32_t visited = 0;
    while (visited < 3) {
        const uint32_t s = genericCursor;
        const float r = ANI_TrackListAdvance(generic[s], &genericInstances[s], x, 0, nullptr, nullptr);
        if (r <= 1.0e-7f) return;
        const int32_t next = NextSlot(generic, genericCursor, visited);
        if (next < 0) return;
        genericCursor = uint32_t(next);
        ANI_TracksReset(generic[genericCursor], &genericInstances[genericCursor]);
        x = r;
    }
}

void AnimationMdf::Update() {
    const float dt = SYS_FrameTimer().frameTime;
    StepSkeletal(dt);
    StepGeneric(dt);
}

// Works out the owner's new transform and returns it; storing it is up to the caller. The owner is
// brought up to date first, so the motion is added to its present place.
mth::Transform ACT_ApplyRootMotion(OBJ* owner, const mth::Transform& m, bool translate, bool rotate, bool scale) {
    OBJ_UpdateTransform(owner);
    mth::Transform out = owner->Current();
    if (translate) {
        // The movement is in the owner's own axes and is turned by its rotation. This has to come
        // before the rotation step, which changes out.rotation.
        const mth::Vector3 d = mth::MTH_MulVector3x3(m.position, out.rotation);
        out.position = {out.position.x + d.x, out.position.y + d.y, out.position.z + d.z};
    }
    if (rotate) {
        mth::Matrix4 r = mth::Matrix4::Identity();
        mth::MTH_Matrix4Mul3x3(r, m.rotation, out.rotation);
        OBJ_TransformSetRotation(out, r);
    }
    if (scale) {
        mth::Matrix4 s;
        OBJ_TransformGetScaleMatrix(m, s);
        OBJ_TransformSetScaleMatrix(out, s);
    }
    return out;
}

void AnimationMdf::RequestLoad(void* o, uint32_t key, MDF** destination) {
    MDF_QueueRead(o, key, destination, &AnimationMdf_Read, "ANI_Read");
}

// Below version 3 only the three skeletal keys are stored, and the generic ones stay 0. Versions 2
// and 3 end with 36 more bytes that are skipped but must be present: version 2 takes 12 + 4 + 36 =
// 52 bytes, version 3 takes 64, and version 4 takes 28.
bool AnimationMdf_ReadFields(StreamReader& reader, uint16_t version, uint32_t (&keys)[6], uint32_t& skeletonIndex) {
    for (uint32_t& k : keys) k = 0;
    skeletonIndex = 0;
    const uint32_t n = version >= 3 ? 6 : 3;
    for (uint32_t i = 0; i < n; ++i)
        if (!reader.ReadU32(keys[i])) return false;
    if (!reader.ReadU32(skeletonIndex)) return false;
    return (version != 2 && version != 3) || reader.Skip(36);
}

void* AnimationMdf_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<AnimationMdf>(request, reader, header);
    if (!c) return nullptr;
    uint32_t keys[6] = {};
    const bool ok = AnimationMdf_ReadFields(reader, c->version, keys, c->skeletonIndex);
    MDF_LoadClose(reader);
    if (!ok) {
        std::fprintf(stderr, "[Anim] animation %08X is cut short; it is not loaded\n", request->key);
        delete c;
        return nullptr;
    }
    // Asked for once the whole record was read.
    const loa::LoadCallback loader = ANI_TrackListLoader();
    // Keys 0 to 2 fill the skeletal slots and 3 to 5 the generic ones, so key 4 goes to
    // generic[1]. A zero key, or no loader at all, leaves the slot empty.
    for (uint32_t i = 0; i < 6 && loader; ++i)
        if (keys[i])
            wor::QueueLoad(keys[i], nullptr, reinterpret_cast<void**>(i < 3 ? &c->skeletal[i] : &c->generic[i - 3]),
                           loader, "ANI_TrackListLoad");
    return c;
}

MDF* AnimationMdf_CreatePrototype() { return new (std::nothrow) AnimationMdf; }
