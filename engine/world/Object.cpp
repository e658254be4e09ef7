// World object: transform blocks, lazy placement updates and hierarchy.

#include "world/Object.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/Allocator.h"
#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"
#include "world/ObjectKernel.h"
#include "world/ObjectTransform.h"
#include "world/WorldLog.h"

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;

namespace {

// Longest father chain walked before a chain is taken for a cycle.
constexpr int kMaxChain = 1 << 16;

// Objects without a spatial node stay out of the moved list, and the status bit keeps one that is
// already listed from being added twice, so callers may ask after every change.
void JoinMovedList(OBJ* o) {
    if (o->spatialNode && !(o->status & OBJ_S_InMovedList)) WOR_AddToMovedList(o);
}

void JoinNotifyList(OBJ* o) {
    if ((o->control & OBJ_C_NeedNotifyList) && !(o->status & OBJ_S_InNotifyList)) WOR_AddToNotifyList(o);
}

Transform* InlineTransforms(OBJ* o) { return reinterpret_cast<Transform*>(o->inlineTransform); }

// Blocks in the record when they fit, else one aligned allocation.
Transform* NewTransforms(OBJ* o, uint32_t count) {
    if (count <= OBJ::InlineTransformBlocks) return InlineTransforms(o);
    void* mem = mem::GetAllocator().TryAllocAligned(sizeof(Transform) * count, 16);
    return static_cast<Transform*>(mem);
}

// Block i of the blocks starting at first (the record's two are apart).
Transform* BlockAt(OBJ* o, Transform* first, uint32_t i) {
    // The record's two blocks are separate members, so plain pointer arithmetic from the first
    // would miss the second. Three blocks are never in the record; they come as one array, where
    // first + i holds.
    if (first == InlineTransforms(o) && i == 1) return reinterpret_cast<Transform*>(o->inlineSecondTransform);
    return first + i;
}

void FreeTransforms(OBJ* o, Transform* t) {
    // Blocks inside the record belong to the object and must not reach the allocator; only a
    // separate allocation is given back.
    if (t && t != InlineTransforms(o)) mem::GetAllocator().FreeAligned(t);
}

// Whether ancestor is o or is reached from o along the `link` fathers; a
// chain too long to be real counts as reaching it.
bool InChain(const OBJ* o, const OBJ* ancestor, OBJ* OBJ_Hierarchy::*link) {
    // The walk starts at o itself, so asking whether a proposed father's chain contains the object
    // also catches an object made its own father. The limit is 65536 steps; without it a chain
    // that already loops would never end.
    int steps = 0;
    for (const OBJ* p = o; p; p = p->hierarchy ? p->hierarchy->*link : nullptr) {
        if (p == ancestor || ++steps > kMaxChain) return true;
    }
    return false;
}

bool InInitChain(const OBJ* o, const OBJ* ancestor) { return InChain(o, ancestor, &OBJ_Hierarchy::initFather); }

void FreeChildItems(OBJ_Children& list) {
    // The items pointer names either the array inside the list or a heap array. The test compares
    // with this list's own array, so a copied list must have its pointer moved to the copy before
    // it comes here.
    if (list.items != list.first) delete[] list.items;
    list = OBJ_Children{};
}

void FreeChildren(OBJ* o) {
    // A null children pointer stands for an empty list throughout; the storage itself stays in the
    // record and is reset for the next child.
    if (!o->children) return;
    o->children = nullptr;
    FreeChildItems(o->inlineChildren);
}

// The record lives in the object, beside what a pass reads; only the local
// transform, read when the object moves, has a block of its own.
mth::Transform* NewLocalTransform() {
    void* mem = mem::GetAllocator().TryAllocAligned(sizeof(mth::Transform), 16);
    if (!mem) return nullptr;
    auto* t = new (mem) mth::Transform;
    mth::MTH_TransformSetIdentity(*t);
    return t;
}

// Takes the local transform from NewLocalTransform; o has no hierarchy.
OBJ_Hierarchy* InstallHierarchy(OBJ* o, mth::Transform* local) {
    // Overwrites the record without freeing anything, so a local transform still held there would
    // be lost. Callers destroy an existing hierarchy first.
    o->inlineHierarchy = OBJ_Hierarchy{};
    o->inlineHierarchy.local = local;
    o->hierarchy = &o->inlineHierarchy;
    return o->hierarchy;
}

void FreeLocalTransform(mth::Transform* t) {
    if (!t) return;
    // The transform was built with placement new in allocator memory, so it is destroyed by hand
    // and the memory is returned to the same allocator.
    t->~Transform();
    mem::GetAllocator().FreeAligned(t);
}

void FreeHierarchy(OBJ* o) {
    if (!o->hierarchy) return;
    FreeLocalTransform(o->hierarchy->local);
    *o->hierarchy = OBJ_Hierarchy{};
    o->hierarchy = nullptr;
}

// Time factor of the animation system; 1 when none is installed.
float (*g_timeFactor)() = nullptr;

}  // namespace

// ====================================================================== record

OBJ::OBJ() {
    // A new object takes part in the next passes: its parity bits start
    // opposite to the kernel's.
    if (EngineKernel* k = ENG_GetKernel()) {
        // With a kernel parity of 0 the object's bit is set; with 1 it is left as it is. The two
        // parities are independent and are compared one by one.
        if (k->applyParity == 0) status |= OBJ_S_ApplyParity;
        if (k->postUpdateParity == 0) status |= OBJ_S_PostUpdateParity;
    } else {
        // Without a kernel both bits are set, the same result as for a kernel whose parities are
        // both 0.
        status |= OBJ_S_ApplyParity | OBJ_S_PostUpdateParity;
    }
}

// Releases the storage the object owns and unlinks nothing: it does not touch the father's child
// list or the children's father pointers. OBJ_RemoveChild and OBJ_DetachChildren do that work.
OBJ::~OBJ() {
    FreeHierarchy(this);
    FreeChildren(this);
    FreeTransforms(this, transforms);
    transforms = nullptr;
    delete[] forcedSectors;
    forcedSectors = nullptr;
}

Vector3 OBJ::GetPosition() {
    // Placement is computed lazily, so each global getter settles it first; the block may
    // otherwise still hold the placement from before a father moved. This is why the getters are
    // not const.
    OBJ_UpdateTransform(this);
    return transforms->position;
}
Vector3 OBJ::GetAxisX() {
    OBJ_UpdateTransform(this);
    return transforms->rotation.Row(0);
}
Vector3 OBJ::GetAxisY() {
    OBJ_UpdateTransform(this);
    return transforms->rotation.Row(1);
}
Vector3 OBJ::GetAxisZ() {
    OBJ_UpdateTransform(this);
    return transforms->rotation.Row(2);
}
void OBJ::GetMatrix(Matrix4& out) {
    OBJ_UpdateTransform(this);
    mth::MTH_TransformGetMatrix(out, *transforms);
}

namespace {

// The virtual setters; control 0x800 makes them mark the object placed.
void MarkPlacedBySetter(OBJ* o) {
    if (o->control & OBJ_C_SetterMarksPlaced) o->status |= OBJ_S_Placed;
}

void SetAxes(OBJ* o, void (*build)(Matrix4&, const Vector3&, const Vector3&), const Vector3& a, const Vector3& b) {
    Matrix4 m = Matrix4::Identity();
    build(m, a, b);
    // Both flags are on, so the local transform is derived again from the new rotation and the
    // children are marked to follow.
    OBJ_SetRotation(o, m, true, true);
    MarkPlacedBySetter(o);
}

}  // namespace

void OBJ::SetPosition(const Vector3& position) {
    OBJ_SetPosition(this, position, true, true);
    MarkPlacedBySetter(this);
}
void OBJ::SetOrientationXZ(const Vector3& axisX, const Vector3& axisZ) {
    SetAxes(this, &mth::MTH_Matrix4SetAxesXZ, axisX, axisZ);
}
void OBJ::SetOrientationYZ(const Vector3& axisY, const Vector3& axisZ) {
    SetAxes(this, &mth::MTH_Matrix4SetAxesYZ, axisY, axisZ);
}
void OBJ::SetOrientationZY(const Vector3& axisZ, const Vector3& axisY) {
    SetAxes(this, &mth::MTH_Matrix4FromAxesZY, axisZ, axisY);
}

void OBJ::RotateAroundAxis(const Vector3& axis, float rate) {
    // The rate is scaled by the time factor: a rate of 2 with a factor of 0.5 turns by 1. Without
    // a source the factor is 1 and the rate is the angle itself.
    const float angle = rate * (g_timeFactor ? g_timeFactor() : 1.0f);
    OBJ_UpdateTransform(this);
    const bool hasLocal = hierarchy != nullptr;
    // Saved before the rotation is set, because OBJ_SetRotation recomputes the whole local
    // transform, position included, from the global one.
    const Vector3 localPos = hasLocal ? hierarchy->local->position : Vector3{};
    Matrix4 r, m = Matrix4::Identity();
    mth::MTH_Matrix4FromAxisAngle(r, axis, angle);
    mth::MTH_Matrix4Mul3x3(m, transforms->rotation, r);
    OBJ_SetRotation(this, m, true, true);
    // Turn in place: the local position stays where it was.
    if (hasLocal) OBJ_SetLocalPosition(this, localPos);
}

Vector3 OBJ::VectorGlobalToLocal(const Vector3& v) {
    OBJ_UpdateTransform(this);
    return mth::MTH_MulVector3x3(v, mth::MTH_Matrix4InvertOrtho(transforms->scaled));
}
Vector3 OBJ::VectorGlobalToLocalNoScale(const Vector3& v) {
    OBJ_UpdateTransform(this);
    return mth::MTH_MulVector3x3(v, mth::MTH_Matrix4InvertOrtho(transforms->rotation));
}
Vector3 OBJ::VectorLocalToGlobal(const Vector3& v) {
    OBJ_UpdateTransform(this);
    return mth::MTH_MulVector3x3(v, transforms->scaled);
}
Vector3 OBJ::VectorLocalToGlobalNoScale(const Vector3& v) {
    OBJ_UpdateTransform(this);
    return mth::MTH_MulVector3x3(v, transforms->rotation);
}

uint32_t OBJ::ExecuteCommand(const void* record) {
    if (!record) return 0;
    const auto* c = static_cast<const OBJ_FlagsCommand*>(record);
    // Returns 0 for a null record or another kind of command, and 1 for a flags command, even one
    // whose selector matches neither word and so changes nothing.
    if (c->kind != OBJ_FlagsCommandKind) return 0;
    if (c->selector == 0) {
        // Bits are cleared before they are set, so a bit named in both masks ends up set: control
        // 0x2 with clear 0x3 and set 0x1 gives 0x1. The render state depends on control and is
        // refreshed at once.
        control = (control & ~c->clear) | c->set;
        OBJ_UpdateRenderActive(this);
    } else if (c->selector == 1) {
        status = (status & ~c->clear) | c->set;
    }
    return 1;
}

// Passing null returns RotateAroundAxis to a factor of 1.
void OBJ_SetTimeFactorSource(float (*source)()) { g_timeFactor = source; }

// ====================================================================== renderer queue

namespace {
void (*g_commandSink)(const OBJ_FlagsCommand&) = nullptr;

void QueueFlags(OBJ* o, uint32_t selector, uint32_t set, uint32_t clear) {
    if (!o) return;
    // The command lives on this stack frame and the sink receives a reference to it, so a sink
    // that runs it later has to keep a copy.
    OBJ_FlagsCommand c;
    c.target = o;
    c.selector = selector;
    c.set = set;
    c.clear = clear;
    // Without a renderer taking command lists the change applies at once.
    if (g_commandSink)
        g_commandSink(c);
    else
        o->ExecuteCommand(&c);
}
}  // namespace

void OBJ_SetCommandSink(void (*sink)(const OBJ_FlagsCommand&)) { g_commandSink = sink; }
void OBJ_QueueFlagsCommand(OBJ* o, uint32_t set, uint32_t clear) { QueueFlags(o, 0, set, clear); }
// Selector 1 changes the status word, where OBJ_QueueFlagsCommand changes control.
void OBJ_QueueFlagsCommandCopy(OBJ* o, uint32_t set, uint32_t clear) { QueueFlags(o, 1, set, clear); }

// ====================================================================== transform blocks

namespace {
uint32_t BlockCount(const OBJ* o) {
    // The layout follows from the control flags alone: current first, then the initial block if
    // kept, then the previous one if kept. With both flags there are three blocks and the previous
    // one is at index 2; with only the previous kept it is at index 1.
    return 1 + ((o->control & OBJ_C_KeepInitTransform) ? 1 : 0) + ((o->control & OBJ_C_KeepOldTransform) ? 1 : 0);
}
}  // namespace

Transform* OBJ_GetInitTransform(OBJ* o) {
    // Without a block of its own the initial transform is the current block, so a write through
    // this pointer moves the object without marking it.
    return BlockAt(o, o->transforms, (o->control & OBJ_C_KeepInitTransform) ? 1 : 0);
}

Transform* OBJ_GetOldTransform(OBJ* o) {
    if (!(o->control & OBJ_C_KeepOldTransform)) return o->transforms;
    return BlockAt(o, o->transforms, (o->control & OBJ_C_KeepInitTransform) ? 2 : 1);
}

bool OBJ_RebuildTransformBlocks(OBJ* o, const Transform* source) {
    const uint32_t n = BlockCount(o);
    // The source may lie in the blocks being replaced, in the record.
    Transform copy;
    if (source)
        copy = *source;
    else
        mth::MTH_TransformSetIdentity(copy);
    Transform* blocks = NewTransforms(o, n);
    if (!blocks) {
        WOR_Log("[OBJ] cannot allocate %u transform blocks for $k%08X\n", n, o->key);
        return false;
    }
    // Every block starts as the same transform, so callers that keep an initial or previous
    // placement must save it before the rebuild and write it back after it.
    for (uint32_t i = 0; i < n; ++i) new (BlockAt(o, blocks, i)) Transform(copy);
    // When old and new blocks are both in the record the address is the same and there is nothing
    // to free.
    if (o->transforms != blocks) FreeTransforms(o, o->transforms);
    o->transforms = blocks;
    // The placement bits record which parts match a known state, and after the refill none of that
    // is assumed to hold.
    o->placementBits = 0;
    return true;
}

void OBJ_FreeTransformBlocks(OBJ* o) {
    FreeTransforms(o, o->transforms);
    o->transforms = nullptr;
}

void OBJ_SetInitTransform(OBJ* o, const Transform& t) {
    Transform* init = OBJ_GetInitTransform(o);
    *init = t;
    // Applied to the stored block, so the caller's transform stays untouched.
    OBJ_TransformOrthonormalize(*init);
}

void OBJ_SetInitFromGlobal(OBJ* o, const Transform& global) {
    OBJ* f = OBJ_GetInitFather(o);
    if (!f) {
        OBJ_SetInitTransform(o, global);
        return;
    }
    // The initial transform is kept relative to the initial father, measured against where that
    // father is now. With plain offsets, a global of 12 under a father at 10 is stored as 2.
    OBJ_UpdateTransform(f);
    Transform rel;
    OBJ_TransformRelativeTo(rel, global, f->Current());
    OBJ_SetInitTransform(o, rel);
}

void OBJ_SaveOldTransform(OBJ* o, const Transform& t) {
    Transform copy = t;  // t may be the current block, which may be the previous one
    *OBJ_GetOldTransform(o) = copy;
}

void OBJ_GetInitGlobalTransform(OBJ* o, Transform& out) {
    if (!(o->control & OBJ_C_KeepInitTransform)) {
        OBJ_UpdateTransform(o);
        out = o->Current();
        return;
    }
    Transform acc = *OBJ_GetInitTransform(o);
    int steps = 0;
    // Initial block composed with each initial father's initial block up the chain.
    for (OBJ* f = OBJ_GetInitFather(o); f && steps < kMaxChain; f = OBJ_GetInitFather(f), ++steps) {
        // An ancestor without an initial block contributes its current global placement, which
        // already includes its own fathers, so the walk ends there. With plain offsets 1 for the
        // object, 2 for its father and a grandfather standing at 10, the result is 13; going
        // further up would count the higher fathers twice.
        if (!(f->control & OBJ_C_KeepInitTransform)) {
            OBJ_UpdateTransform(f);
            OBJ_TransformMultiply(acc, acc, f->Current());
            break;
        }
        OBJ_TransformMultiply(acc, acc, *OBJ_GetInitTransform(f));
    }
    out = acc;
}

namespace {
// Turns a block-count flag on or off and rebuilds the blocks from current;
// out of memory, the flag and the old blocks stay.
bool RebuildWithFlag(OBJ* o, uint32_t flag, bool on, const Transform& current) {
    const uint32_t saved = o->control;
    // The flag changes before the rebuild because BlockCount reads control to choose the number of
    // blocks.
    o->control = on ? (o->control | flag) : (o->control & ~flag);
    if (OBJ_RebuildTransformBlocks(o, &current)) return true;
    o->control = saved;
    return false;
}
}  // namespace

void OBJ_KeepInitTransform(OBJ* o, bool on) {
    if (((o->control & OBJ_C_KeepInitTransform) != 0) == on) return;
    // Taken as it stands, without bringing it up to date first. OBJ_ResolveInitFather depends on
    // this: the current block still holds the stored placement in the father's frame, and that
    // must seed the initial block.
    const Transform current = o->Current();
    const Transform old = *OBJ_GetOldTransform(o);
    const bool keepsOld = (o->control & OBJ_C_KeepOldTransform) != 0;
    if (!RebuildWithFlag(o, OBJ_C_KeepInitTransform, on, current)) return;
    // The previous block is looked up again because its index moves between 1 and 2 as the initial
    // block comes and goes.
    if (keepsOld) *OBJ_GetOldTransform(o) = old;
    OBJ_SyncComponentsToOwner(o);
}

void OBJ_KeepOldTransform(OBJ* o, bool on) {
    if (((o->control & OBJ_C_KeepOldTransform) != 0) == on) return;
    OBJ_UpdateTransform(o);
    const Transform current = o->Current();
    // The initial block is kept as it is: going through world space and
    // back would re-express it against where the initial father is now,
    // not where it started.
    const Transform init = *OBJ_GetInitTransform(o);
    if (!RebuildWithFlag(o, OBJ_C_KeepOldTransform, on, current)) return;
    // Goes through the normal setter so that the local transform is derived again and the children
    // and refresh lists learn of the rebuild.
    OBJ_SetMatrix(o, current, true, true);
    // The rebuild filled the initial block with the current placement, so the saved one is put
    // back. Without an initial block the write would land in the current block, hence the test.
    if (o->control & OBJ_C_KeepInitTransform) OBJ_SetInitTransform(o, init);
    if (on) {
        // Registration lists the others itself; an unregistered or table
        // object listed here would outlive its unregistration in the list.
        if (WOR_InServiceLists(o) && WOR_FindInKeepPreviousList(o) < 0) WOR_AddToKeepPreviousList(o);
    } else {
        const int32_t i = WOR_FindInKeepPreviousList(o);
        if (i >= 0) WOR_RemoveFromKeepPreviousList(o, i);
    }
    OBJ_SyncComponentsToOwner(o);
}

// ====================================================================== dirty marking and update

void OBJ_RequestRefresh(OBJ* o, uint32_t bits) {
    if ((o->refreshFlags & bits) == bits) return;
    // An object is pushed only when its flags go from empty to non-empty. Asking for a move and
    // then for a scale change therefore leaves one list entry carrying both bits.
    if (o->refreshFlags == 0) {
        if (OBJ_KernelState* s = WOR_Objects()) s->refresh.Push(o);
    }
    o->refreshFlags |= bits;
}

void OBJ_MarkMoved(OBJ* o, bool childrenOnly) {
    if (!childrenOnly) {
        // The rule behind the early return is that a dirty object's following children are dirty
        // too. Moving a father again before anyone reads the placements then costs one look at
        // each direct child and not a walk of the whole tree.
        if (o->status & OBJ_S_Dirty) return;  // its children were marked when it became dirty
        OBJ_RequestRefresh(o, OBJ_R_Moved);
        JoinMovedList(o);
        o->status |= OBJ_S_Dirty;
    }
    if (!o->children) return;
    // The list in the record, at an address known without the pointer.
    const OBJ_Children& list = o->inlineChildren;
    for (uint32_t i = 0; i < list.count; ++i) {
        OBJ* c = list.items[i];
        if (!c) continue;
        JoinNotifyList(c);
        // A frozen child keeps its placement when the father moves, and so its own children are
        // not marked through it either.
        if (c->hierarchy && !(c->hierarchy->flags & OBJ_HIE_Frozen)) OBJ_MarkMoved(c, false);
    }
}

void OBJ_UpdateTransformSlow(OBJ* o) {
    if (!(o->status & OBJ_S_Dirty)) return;
    if (o->FollowsFather()) {
        // The father is settled while this object is still dirty. Recomputing the father marks its
        // children, and had the bit been cleared first it would be set again here.
        OBJ_UpdateTransform(o->hierarchy->father);
        o->status &= ~OBJ_S_Dirty;
        OBJ_RecomputeGlobal(o);
    } else {
        // An object that follows no father already has its global placement in the current block,
        // so clearing the bit is enough.
        o->status &= ~OBJ_S_Dirty;
    }
}

void OBJ_RecomputeGlobal(OBJ* o) {
    o->placementBits &= ~OBJ_P_Whole;
    if (!o->FollowsFather()) return;
    OBJ* f = o->hierarchy->father;
    OBJ_UpdateTransform(f);
    // Global is local combined with the father's global; with plain offsets, a local of 2 under a
    // father at 10 gives 12. OBJ_RecomputeLocal is the inverse and gets 2 back from 12 and 10.
    OBJ_TransformMultiply(o->Current(), *o->hierarchy->local, f->Current());
    // Only the children are marked: this object has just been computed and must not become dirty
    // again.
    OBJ_MarkMoved(o, true);
}

void OBJ_RecomputeLocal(OBJ* o) {
    o->placementBits &= ~OBJ_P_LocalWhole;
    if (!o->FollowsFather()) return;
    OBJ* f = o->hierarchy->father;
    OBJ_UpdateTransform(f);
    // The object's own global must be current too, since the local is derived from it. Setters
    // clear the dirty bit before they write, so this call does not replace the value just set with
    // one built from the old local.
    OBJ_UpdateTransform(o);
    OBJ_TransformRelativeTo(*o->hierarchy->local, o->Current(), f->Current());
}

// ====================================================================== global placement

namespace {

enum class Part { Whole, Position, Rotation, Scale };

// Prepares a direct write to the global block by settling or dropping a pending update. If the bit
// stayed set, the next read would rebuild the global from the local and lose the written value.
void BeginGlobalSet(OBJ* o, Part part, bool moveChildren) {
    if (!(o->status & OBJ_S_Dirty)) return;
    if (moveChildren && o->FollowsFather()) {
        OBJ_UpdateTransform(o->hierarchy->father);
        o->status &= ~OBJ_S_Dirty;
        // The parts not being replaced must be current.
        if (part != Part::Whole) OBJ_RecomputeGlobal(o);
    } else {
        // Without moveChildren, or without a father to follow, the pending update is dropped and
        // the parts not being set keep their last computed values.
        o->status &= ~OBJ_S_Dirty;
    }
}

void EndGlobalSet(OBJ* o, uint32_t refresh, bool recomputeLocal, bool moveChildren) {
    OBJ_RequestRefresh(o, refresh);
    JoinMovedList(o);
    if (moveChildren) OBJ_MarkMoved(o, true);
    // If the local is not recomputed, a following object keeps the new global only until its
    // father moves, when it is rebuilt from the unchanged local.
    if (recomputeLocal) OBJ_RecomputeLocal(o);
    JoinNotifyList(o);
}

}  // namespace

void OBJ_SetMatrix(OBJ* o, const Transform& t, bool recomputeLocal, bool moveChildren) {
    const Transform copy = t;  // t may live in o's own blocks
    BeginGlobalSet(o, Part::Whole, moveChildren);
    o->placementBits &= ~OBJ_P_Whole;
    o->Current() = copy;
    EndGlobalSet(o, OBJ_R_Moved, recomputeLocal, moveChildren);
}

void OBJ_SetPosition(OBJ* o, const Vector3& p, bool recomputeLocal, bool moveChildren) {
    // The argument may refer to the object's own position, which settling the transform can
    // overwrite before it is stored.
    const Vector3 copy = p;
    BeginGlobalSet(o, Part::Position, moveChildren);
    o->placementBits &= ~OBJ_P_Position;
    o->Current().position = copy;
    EndGlobalSet(o, OBJ_R_Moved, recomputeLocal, moveChildren);
}

void OBJ_SetRotation(OBJ* o, const Matrix4& rotation, bool recomputeLocal, bool moveChildren) {
    const Matrix4 copy = rotation;
    BeginGlobalSet(o, Part::Rotation, moveChildren);
    o->placementBits &= ~OBJ_P_Rotation;
    OBJ_TransformSetRotation(o->Current(), copy);
    EndGlobalSet(o, OBJ_R_Moved, recomputeLocal, moveChildren);
}

void OBJ_SetScale(OBJ* o, const Matrix4& scale3x3, bool recomputeLocal, bool moveChildren) {
    const Matrix4 copy = scale3x3;
    BeginGlobalSet(o, Part::Scale, moveChildren);
    o->placementBits &= ~OBJ_P_Scale;
    OBJ_TransformSetScaleMatrix(o->Current(), copy);
    // The extra refresh bit tells scale changes apart from plain moves; OBJ_SetLocalScale raises
    // the same pair.
    EndGlobalSet(o, OBJ_R_Moved | OBJ_R_Scale, recomputeLocal, moveChildren);
}

// ====================================================================== local placement

namespace {

void EndLocalSet(OBJ* o, uint32_t refresh) {
    OBJ_RequestRefresh(o, refresh);
    JoinMovedList(o);
    // Only the local transform has been written; the global follows at the next
    // OBJ_UpdateTransform, so several local changes in a row cost one recomputation. The children
    // are marked now, as a dirty object requires.
    o->status |= OBJ_S_Dirty;
    OBJ_MarkMoved(o, true);
}

}  // namespace

void OBJ_SetLocalTransform(OBJ* o, const Transform& t) {
    if (!o->hierarchy) return;
    *o->hierarchy->local = t;
    o->placementBits &= ~OBJ_P_LocalWhole;
    EndLocalSet(o, OBJ_R_Moved);
    JoinNotifyList(o);
}

void OBJ_SetLocalPosition(OBJ* o, const Vector3& p) {
    if (!o->hierarchy) return;
    o->hierarchy->local->position = p;
    o->placementBits &= ~OBJ_P_LocalPosition;
    EndLocalSet(o, OBJ_R_Moved);
}

void OBJ_SetLocalRotation(OBJ* o, const Matrix4& rotation) {
    if (!o->hierarchy) return;
    OBJ_TransformSetRotation(*o->hierarchy->local, rotation);
    o->placementBits &= ~OBJ_P_LocalRotation;
    EndLocalSet(o, OBJ_R_Moved);
}

void OBJ_SetLocalScale(OBJ* o, const Matrix4& scale3x3) {
    if (!o->hierarchy) return;
    OBJ_TransformSetScaleMatrix(*o->hierarchy->local, scale3x3);
    o->placementBits &= ~OBJ_P_LocalScale;
    EndLocalSet(o, OBJ_R_Moved | OBJ_R_Scale);
}

uint32_t OBJ_ResetLocalScale(OBJ* o) {
    // While the reset bit stands the scale is already cleared and a second call does no work. The
    // placement bits are returned on every path, also without a hierarchy.
    if (!o->hierarchy || (o->placementBits & OBJ_P_LocalScaleReset)) return o->placementBits;
    mth::MTH_TransformClearScale(*o->hierarchy->local);
    o->placementBits = (o->placementBits | OBJ_P_LocalScaleReset) & ~0x100u;
    EndLocalSet(o, OBJ_R_Moved | OBJ_R_Scale);
    return o->placementBits;
}

void OBJ_RestoreInitPosition(OBJ* o) {
    if ((o->placementBits & OBJ_P_AtInit) == OBJ_P_AtInit) return;
    // Copied by value because the initial transform may be the current block, which the setters
    // below write.
    const Transform init = *OBJ_GetInitTransform(o);
    if (OBJ_GetInitFather(o)) {
        OBJ_SetLocalTransform(o, init);  // relative to the initial father
    } else {
        OBJ_SetMatrix(o, init, false, true);
        // Set after the setter, which clears placement bits as part of any write.
        o->placementBits |= OBJ_P_GlobalAtInit;
    }
    if (o->control & OBJ_C_KeepOldTransform) {
        OBJ_UpdateTransform(o);
        // The previous placement takes the restored one as well, so the jump back does not appear
        // as movement between the two.
        OBJ_SaveOldTransform(o, o->Current());
    }
    // Marked last because the setters and the update above clear placement bits; set earlier, the
    // marks could be lost and the early return at the top would not work.
    o->placementBits |= OBJ_P_AtInit;
}

// ====================================================================== hierarchy

OBJ* OBJ_GetInitFather(const OBJ* o) { return o->hierarchy ? o->hierarchy->initFather : nullptr; }
OBJ* OBJ_GetFather(const OBJ* o) { return o->Father(); }

bool OBJ_IsInFatherChain(const OBJ* o, const OBJ* ancestor) { return InChain(o, ancestor, &OBJ_Hierarchy::father); }

// Touches only the father's list and returns the child's index, or the existing index if it is
// already listed, or -1 on null input or failed allocation. Setting the child's father pointer is
// left to the caller.
int32_t OBJ_AddChild(OBJ* o, OBJ* child) {
    if (!o || !child) return -1;
    if (!o->children) {
        o->inlineChildren = OBJ_Children{};
        o->inlineChildren.items = o->inlineChildren.first;
        o->children = &o->inlineChildren;
    }
    OBJ_Children* list = o->children;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->items[i] == child) return static_cast<int32_t>(i);
    // The list starts in the record's array and grows in steps of four: the fifth child moves it
    // to a heap array of 8, the ninth to one of 12. A failed allocation leaves the old list
    // intact.
    if (list->count != 0 && list->count % 4 == 0) {
        OBJ** grown = new (std::nothrow) OBJ*[list->count + 4];
        if (!grown) return -1;
        std::memcpy(grown, list->items, sizeof(OBJ*) * list->count);
        if (list->items != list->first) delete[] list->items;
        list->items = grown;
    }
    list->items[list->count] = child;
    return static_cast<int32_t>(list->count++);
}

void OBJ_RemoveChild(OBJ* o, OBJ* child) {
    if (!o || !o->children) return;
    OBJ_Children* list = o->children;
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != child) continue;
        // Clears the child's father pointer as well, so callers that relink must set the new
        // father after this call and not before it.
        if (child->hierarchy && child->hierarchy->father == o) child->hierarchy->father = nullptr;
        // Closing the gap keeps the order of the remaining children but shifts their indices, so
        // an index from OBJ_AddChild holds only until an earlier child is removed.
        std::memmove(list->items + i, list->items + i + 1, sizeof(OBJ*) * (list->count - i - 1));
        --list->count;
        break;
    }
    if (list->count == 0) FreeChildren(o);
}

uint32_t OBJ_ChildCapacity(const OBJ* o) {
    if (!o->children) return 0;
    const uint32_t n = o->children->count;
    // Rounds the count up to a multiple of four: 5 gives 8, and 0 gives 4. It is derived from the
    // count, so after removals the real array can be larger.
    return n == 0 ? 4 : ((n + 3) / 4) * 4;
}

bool OBJ_CreateHierarchy(OBJ* o, OBJ* initFather, OBJ* father) {
    // Both links are tested before anything changes, and the new local is allocated before the old
    // hierarchy goes, so a refusal or failed allocation leaves the object as it was.
    if ((father && OBJ_IsInFatherChain(father, o)) || (initFather && InInitChain(initFather, o))) {
        WOR_Log("[OBJ] refused a father link of $k%08X that closes a cycle\n", o->key);
        return false;
    }
    mth::Transform* local = NewLocalTransform();
    if (!local) return false;
    if (o->hierarchy) OBJ_DestroyHierarchy(o, false, true);
    OBJ_Hierarchy* h = InstallHierarchy(o, local);
    h->initFather = initFather;
    h->father = father;
    OBJ_RecomputeLocal(o);
    if (!(o->control & OBJ_C_KeepInitTransform)) OBJ_KeepInitTransform(o, true);
    OBJ_UpdateTransform(o);
    const Transform current = o->Current();
    // The placement at the time of linking becomes the initial one, expressed relative to the
    // initial father, which is why that link is set first.
    OBJ_SetInitFromGlobal(o, current);
    if (father) OBJ_AddChild(father, o);
    return true;
}

void OBJ_DestroyHierarchy(OBJ* o, bool keepPlacement, bool leaveFather) {
    OBJ_Hierarchy* h = o->hierarchy;
    if (!h) return;
    // The initial transform is relative to a father about to be forgotten, so it is turned into a
    // global one while the link still exists: 2 under a father at 10 becomes 12.
    if (keepPlacement && h->initFather) {
        OBJ* f = h->initFather;
        OBJ_UpdateTransform(f);
        Transform global;
        OBJ_TransformMultiply(global, *OBJ_GetInitTransform(o), f->Current());
        OBJ_SetInitTransform(o, global);
    }
    // Callers pass leaveFather as false when the father's list is already taken apart, as
    // OBJ_DetachChildren does.
    if (leaveFather && h->father) OBJ_RemoveChild(h->father, o);
    FreeHierarchy(o);
}

bool OBJ_SetFather(OBJ* o, OBJ* father) {
    if (!o->hierarchy) return false;
    if (father && OBJ_IsInFatherChain(father, o)) {
        WOR_Log("[OBJ] refused father $k%08X for $k%08X: the link would close a cycle\n", father->key, o->key);
        return false;
    }
    if (father) OBJ_UpdateTransform(father);
    // Settled under the old father. Once the link changes, a pending update would combine the old
    // local with the new father and the object would jump.
    OBJ_UpdateTransform(o);
    if (o->hierarchy->father) OBJ_RemoveChild(o->hierarchy->father, o);
    o->hierarchy->father = father;
    if (father) OBJ_AddChild(father, o);
    // The local is derived against the new father, so changing fathers leaves the object where it
    // stands in the world.
    OBJ_RecomputeLocal(o);
    return true;
}

void OBJ_ResetFather(OBJ* o) {
    OBJ_Hierarchy* h = o->hierarchy;
    if (!h) return;
    if (h->father != h->initFather) {
        if (h->initFather && OBJ_IsInFatherChain(h->initFather, o)) {
            WOR_Log("[OBJ] father reset of $k%08X skipped: the link would close a cycle\n", o->key);
            return;
        }
        if (h->father) OBJ_RemoveChild(h->father, o);
        if (h->initFather) OBJ_AddChild(h->initFather, o);
    }
    if (!(h->flags & OBJ_HIE_StaysFrozen)) h->flags &= ~OBJ_HIE_Frozen;
    // Needed even after the relinking above, because OBJ_RemoveChild sets the father to null. The
    // thaw comes before the local is recomputed, since that step applies only to an object that
    // follows its father.
    h->father = h->initFather;
    OBJ_RecomputeLocal(o);
}

bool OBJ_CopyHierarchy(OBJ* o, const OBJ_Hierarchy* source) {
    if (!source) return true;
    mth::Transform* local = NewLocalTransform();
    if (!local) return false;
    // Copied first: the source may be o's own record.
    const OBJ_Hierarchy copy = *source;
    *local = *source->local;
    // Leaves the old father's list before the copied links are installed; a null source has
    // already returned true with the object unchanged.
    if (o->hierarchy) OBJ_DestroyHierarchy(o, false, true);
    OBJ_Hierarchy* h = InstallHierarchy(o, local);
    h->initFather = copy.initFather;
    h->initFatherKey = copy.initFatherKey;
    h->father = copy.father;
    h->flags = copy.flags;
    if (h->father) OBJ_AddChild(h->father, o);
    return true;
}

bool OBJ_ReadHierarchy(OBJ* o, StreamReader* reader) {
    uint32_t word = 0;
    if (!reader || !reader->ReadU32(word)) return false;
    // A zero word means no hierarchy is stored, which counts as success and leaves the object as
    // it is.
    if (word == 0) return true;
    LOA_KeyRecord father;  // {key, 0x10000001, 0}
    uint32_t flags = 0;
    if (!LOA_ReadResourceRef(father, *reader) || !LOA_ReadU32(*reader, flags)) return false;
    mth::Transform* local = NewLocalTransform();
    if (!local) return false;
    if (o->hierarchy) OBJ_DestroyHierarchy(o, false, true);
    OBJ_Hierarchy* h = InstallHierarchy(o, local);
    // Only the key is kept here, with an identity local and no father pointer;
    // OBJ_ResolveInitFather turns the key into links later.
    h->initFatherKey = father.key;
    h->flags = flags;
    return true;
}

namespace {
OBJ* (*g_keyResolver)(uint32_t key, const char* label) = nullptr;
}

void OBJ_SetKeyResolver(OBJ* (*resolver)(uint32_t key, const char* label)) { g_keyResolver = resolver; }

void OBJ_ResolveInitFather(OBJ* o) {
    OBJ_Hierarchy* h = o->hierarchy;
    if (!h || h->initFatherKey == 0) return;
    const uint32_t key = h->initFatherKey;
    OBJ* f = g_keyResolver ? g_keyResolver(key, "Hierarchy init father") : OBJ_FindByKey(key);
    // The key is used once, found or not, so a repeated call returns early and does not link
    // again.
    h->initFatherKey = 0;
    if (f && (OBJ_IsInFatherChain(f, o) || InInitChain(f, o))) {
        WOR_Log("[OBJ] initial father $k%08X of $k%08X closes a cycle; link dropped\n", key, o->key);
        f = nullptr;
    }
    if (!f) {
        WOR_Log("[OBJ] initial father $k%08X of $k%08X not resolved\n", key, o->key);
        h->initFather = nullptr;
        return;
    }
    h->initFather = f;
    if (h->father && h->father != f) OBJ_RemoveChild(h->father, o);
    h->father = f;
    OBJ_AddChild(f, o);
    // The stored placement is in the father's frame. Without a block of its
    // own the initial placement would be the current block, global once the
    // object follows its father, and every reset would apply the father to
    // it again; the block starts as the stored placement, as a created link's.
    if (!(o->control & OBJ_C_KeepInitTransform)) OBJ_KeepInitTransform(o, true);
}

void OBJ_ReplaceFatherRef(OBJ* o, OBJ* oldObject, OBJ* newObject) {
    OBJ_Hierarchy* h = o->hierarchy;
    if (!h || !oldObject || oldObject == newObject) return;
    const bool initHit = h->initFather == oldObject;
    const bool fatherHit = h->father == oldObject;
    // Only a link that is replaced can close a cycle (a duplicate is asked
    // to replace its own source by itself, which names none of its fathers).
    if (!initHit && !fatherHit) return;
    if (newObject && (OBJ_IsInFatherChain(newObject, o) || InInitChain(newObject, o))) {
        WOR_Log("[OBJ] father replacement in $k%08X skipped: the link would close a cycle\n", o->key);
        return;
    }
    if (initHit) h->initFather = newObject;
    if (fatherHit) {
        OBJ_RemoveChild(oldObject, o);
        h->father = newObject;
        if (newObject) OBJ_AddChild(newObject, o);
    }
}

void OBJ_DetachChildren(OBJ* o, bool keepLinks) {
    if (!o->children) return;
    // Taken out of the record: the children below must not walk the list
    // again, and one added meanwhile starts a list of its own.
    OBJ_Children list = o->inlineChildren;
    // A small list keeps its items in the record's own array, which is reset just below, so the
    // copy has to point at its own array instead.
    if (list.items == o->inlineChildren.first) list.items = list.first;
    o->children = nullptr;
    o->inlineChildren = OBJ_Children{};
    for (uint32_t i = 0; i < list.count; ++i) {
        OBJ* c = list.items[i];
        if (!c || !c->hierarchy) continue;
        if (keepLinks) {
            c->hierarchy->father = nullptr;
        } else if (c->hierarchy->father == c->hierarchy->initFather) {
            // A child still under its initial father loses its hierarchy, with its initial
            // transform made global. Any other child keeps its hierarchy and initial father and
            // loses only the current father.
            OBJ_DestroyHierarchy(c, true, false);
        } else {
            c->hierarchy->father = nullptr;
        }
    }
    FreeChildItems(list);
}
