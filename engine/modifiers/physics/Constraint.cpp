/*
 * Reads a joint description from a stream into a ConstraintMdf and later turns its two stored body
 * keys into object pointers. CON_LoadModifier passes CON_ReadBody to MDF_ReadModifier; it reads
 * the common fields, then the type's own through ReadSpecific, then the closing words.
 * CON_BodiesResolved links reading and resolving: a complete read clears it, and OnLoaded resolves
 * the keys and sets it again. After that, ReplaceObject keeps the pointers current.
 */
#include "modifiers/physics/Constraint.h"

#include <new>

#include "kernel/KeyRef.h"
#include "modifiers/ReadModifier.h"
#include "world/EngineTypeRead.h"
#include "world/WorldLog.h"

namespace {

bool ReadVec(StreamReader& r, mth::Vector3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }

template <size_t N>
bool ReadFloats(StreamReader& r, float* const (&fields)[N]) {
    for (float* f : fields)
        if (!r.ReadF32(*f)) return false;
    return true;
}

// The type's own flags and the 16-bit word after them.
bool ReadSpecificFlags(StreamReader& r, uint16_t& flags) {
    // The second word is read only to move the stream on; its value is dropped.
    uint16_t dummy = 0;
    return r.ReadU16(flags) && r.ReadU16(dummy);
}

// Fields are read in stream order, not grouped by meaning: 4 bytes of flags, 24 of motion, 80 of
// limits, 96 of drives, 64 of goal matrix, 24 of velocities and 16 of projection and ratio, 308 in
// all.
bool ReadD6(StreamReader& r, CON_D6Joint& j) {
    if (!ReadSpecificFlags(r, j.specificFlags)) return false;
    for (uint32_t& m : j.motion)
        if (!r.ReadU32(m)) return false;
    for (float& l : j.limit)
        if (!r.ReadF32(l)) return false;
    for (CON_D6Joint::Drive& d : j.drive)
        if (!(r.ReadU32(d.type) && r.ReadF32(d.spring) && r.ReadF32(d.damping) && r.ReadF32(d.forceLimit)))
            return false;
    // The drive goal comes before the projection fields.
    for (auto& row : j.driveGoal.m)
        for (float& e : row)
            if (!r.ReadF32(e)) return false;
    return ReadVec(r, j.goalLinearVelocity) && ReadVec(r, j.goalAngularVelocity) && r.ReadU32(j.projectionMode) &&
           r.ReadF32(j.projectionDistance) && r.ReadF32(j.projectionAngle) && r.ReadF32(j.driveRatio);
}

// Each handled type emplaces its own variant alternative before reading, so joint.type decides
// which one specific holds. Types 0 and 6 share CON_PlaneLimits and can be told apart only by
// joint.type.
bool ReadSpecific(StreamReader& r, CON_Joint& joint, uint16_t v) {
    switch (joint.type) {
    case 0:
    case 6: {
        auto& j = joint.specific.emplace<CON_PlaneLimits>();
        return r.ReadF32(j.low) && r.ReadF32(j.high);
    }
    case 1: return ReadD6(r, joint.specific.emplace<CON_D6Joint>());
    case 2: {
        auto& j = joint.specific.emplace<CON_DistanceJoint>();
        if (!ReadSpecificFlags(r, j.specificFlags) || !r.ReadF32(j.low) || !r.ReadF32(j.high)) return false;
        // Version 12 ends after high; from 13 on, three more floats follow and must be consumed,
        // or the closing words would be read from them.
        return v < 13 || ReadFloats(r, {&j.damper, &j.spring, &j.target});
    }
    case 8: {
        auto& j = joint.specific.emplace<CON_RevoluteJoint>();
        if (!ReadSpecificFlags(r, j.specificFlags) || !ReadFloats(r, {&j.low, &j.high, &j.damper, &j.spring, &j.target}))
            return false;
        // These three sit between target and projectionMode. A version 13 joint goes straight on
        // to projectionMode and keeps their zero defaults.
        if (v >= 14 && !(r.ReadF32(j.velocityTarget) && r.ReadF32(j.maxForce) && r.ReadU32(j.freeSpin))) return false;
        return r.ReadU32(j.projectionMode) && r.ReadF32(j.projectionDistance) && r.ReadF32(j.projectionAngle);
    }
    case 9: {
        auto& j = joint.specific.emplace<CON_SphericalJoint>();
        return ReadSpecificFlags(r, j.specificFlags) && ReadVec(r, j.swingAxis) &&
               ReadFloats(r, {&j.swingLimit, &j.twistLow, &j.twistHigh, &j.swingDamper, &j.swingSpring,
                              &j.swingTarget, &j.twistDamper, &j.twistSpring, &j.twistTarget, &j.jointDamper,
                              &j.jointSpring, &j.jointTarget}) &&
               r.ReadU32(j.projectionMode) && r.ReadF32(j.projectionDistance);
    }
    default: return true;  // the common part only
    }
}

}  // namespace

void ConstraintMdf::Unregister(bool deleteSelf) {
    // A false result leaves the object untouched. On true the joint is freed even when deleteSelf
    // is false, so an object that lives on holds no description.
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    joint.reset();
    if (deleteSelf) delete this;
}

MDF* ConstraintMdf::NewInstance(void* o, MDF* existing) { return MDF_NewInstanceOf<ConstraintMdf>(o, existing); }

MDF* ConstraintMdf::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<ConstraintMdf*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->jointWord = jointWord;
    c->joint.reset();  // a copy carries no joint and never resolves bodies
    // Set after MDF_CopyBase, so the bit holds whatever the base copy did to flags, and OnLoaded
    // returns at once.
    c->flags |= CON_BodiesResolved;
    return c;
}

void ConstraintMdf::ReplaceObject(OBJ* oldObject, OBJ* newObject) {
    if (!joint) return;
    // Both slots are tested, so a joint naming the same object twice is updated in both. The
    // stored keys stay as read.
    for (OBJ*& b : joint->body)
        if (b == oldObject) b = newObject;
}

void ConstraintMdf::OnLoaded() {
    if (flags & CON_BodiesResolved) return;
    if (joint) {
        const char* labels[2] = {"po_New->mpo_Joint->mpo_Body[0]", "po_New->mpo_Joint->mpo_Body[1]"};
        // Key 0 means no body and leaves the pointer null.
        for (int i = 0; i < 2; ++i)
            if (joint->bodyKey[i] != 0) joint->body[i] = ENG_ResolveObjectKey(joint->bodyKey[i], labels[i]);
    }
    flags |= CON_BodiesResolved;
}

bool CON_ReadBody(ConstraintMdf& c, StreamReader& r, uint16_t version, uint32_t key) {
    uint32_t type = 0;
    if (!r.ReadU32(c.jointWord) || !r.ReadU32(type)) {
        WOR_Log("[CON] $k%08X: the data ends before the joint type\n", key);
        return false;
    }
    // The description is made for its type before its fields are read into it.
    c.joint = std::make_unique<CON_Joint>();
    CON_Joint& j = *c.joint;
    j.type = type;
    uint16_t reserved = 0;
    // The common part is 40 bytes for every type: word 4, flags and reserved 4, keys 8, anchors
    // 24.
    bool ok = r.ReadU32(j.word) && r.ReadU16(j.flags) && r.ReadU16(reserved) && r.ReadU32(j.bodyKey[0]) &&
              r.ReadU32(j.bodyKey[1]) && ReadVec(r, j.anchor[0]) && ReadVec(r, j.anchor[1]);
    // Added to the stream's own bits: 0x5 becomes 0x7.
    j.flags |= CON_JointFlagsRead;
    // The chain stops at the first failure, so ReadSpecific never starts from a broken common
    // part. The skipped 4 bytes count as well.
    ok = ok && ReadSpecific(r, j, version) && r.ReadU32(j.words[0]) && r.ReadU32(j.words[1]) && r.Skip(4);
    if (!ok) {
        WOR_Log("[CON] $k%08X: the joint of type %u ends early\n", key, type);
        return false;
    }
    // Cleared only after a full read; a joint cut short leaves the flag as it was, set by the
    // constructor for a new object.
    c.flags &= ~CON_BodiesResolved;
    return true;
}

void* CON_LoadModifier(loa::LoadRequest* request) {
    // c.version must be filled in before this callback runs, because ReadSpecific picks fields by
    // it.
    return MDF_ReadModifier<ConstraintMdf>(request, [request](ConstraintMdf& c, StreamReader& r, const ResourceHeader&) {
        return CON_ReadBody(c, r, c.version, request->key);
    });
}

void ConstraintMdf::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, CON_LoadModifier, "CON_LoadModifier");
}

MDF* CON_CreatePrototype() { return new (std::nothrow) ConstraintMdf; }
MDF* NOX_CreatePrototype() { return new (std::nothrow) NoxMdf; }
