/*
 * Gives the chain its life cycle, its numbered parameters and its reader. Reading goes in a fixed
 * order: the kind, that kind's settings, then the link count and the link keys, with ResizeLinks
 * bringing the per-link arrays to the link count. OnLoaded later turns the keys into objects, and
 * from then on PostUpdate hands each frame to the function of the current kind. The kind steers
 * nearly every method here, so it has to be set before links are sized, settings copied or
 * parameters used.
 */
#include "modifiers/physics/Flexi.h"

#include <new>

#include "kernel/KeyRef.h"
#include "modifiers/ReadModifier.h"
#include "world/EngineTypeRead.h"
#include "world/WorldLog.h"

namespace {

// Far beyond any chain the data builds; a stored count is outside input.
constexpr uint32_t kMaxLinks = 4096;

}  // namespace

void FlexiMdf::Unregister(bool deleteSelf) {
    // When Release answers false, the chain stays registered and keeps its links.
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    links.clear();
    snake.rest.clear();
    if (deleteSelf) delete this;
}

// Only the snake, rope and spring carry state from one frame to the next, so only they restart.
// The other kinds work from the current transforms each frame.
void FlexiMdf::Reinit() {
    MDF::Reinit();
    if (links.empty()) return;
    if (kind == FLX_Snake) FLX_SnakeRestart(this);
    if (kind == FLX_Rope) FLX_RopeRestart(this);
    if (kind == FLX_Spring) FLX_SpringRestart(this);
}

void FlexiMdf::PostUpdate() {
    // A stored kind above 5 is accepted by the reader and ends in the default case, where the
    // chain moves nothing.
    switch (kind) {
    case FLX_Snake: FLX_SnakeUpdate(this); break;
    case FLX_Rope: FLX_RopeUpdate(this); break;
    case FLX_Blend: FLX_BlendUpdate(this); break;
    case FLX_Snap: FLX_SnapUpdate(this); break;
    case FLX_Aim: FLX_AimUpdate(this); break;
    case FLX_Spring: FLX_SpringUpdate(this); break;
    default: break;
    }
}

// Changes each link that names the old object, so duplicates are covered. The key stays as it was,
// and a null newObject leaves an empty link, which halts the whole snake until it is filled.
void FlexiMdf::ReplaceObject(OBJ* oldObject, OBJ* newObject) {
    for (FlexiLink& l : links)
        if (l.object == oldObject) l.object = newObject;
}

void FlexiMdf::CopyKind4State(FlexiMdf* target) const {
    if (target) target->aim = aim;
}

void FlexiMdf::ResizeLinks(uint32_t count) {
    links.resize(count);  // new links zero
    // Added entries are 0 until FLX_SnakeRestart measures the real distances.
    if (kind == FLX_Snake) snake.rest.resize(count, 0.0f);
    if (kind == FLX_Rope) {
        rope.correction.resize(count);
        rope.velocity.resize(count);
    }
    // Records read before the links keep their values; only new ones take
    // the defaults.
    if (kind == FLX_Blend && blend.records.size() != count) blend.records.resize(count);
    if (kind == FLX_Spring && spring.records.size() != count) spring.records.resize(count);
}

MDF* FlexiMdf::NewInstance(void* o, MDF* existing) { return MDF_NewInstanceOf<FlexiMdf>(o, existing); }

// The copy's kind is set before ResizeLinks runs, because that call picks the arrays to size by
// kind. The links are copied whole at the end, so the clone points at the same objects as the
// original until they are replaced.
MDF* FlexiMdf::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<FlexiMdf*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->kind = kind;
    if (kind == FLX_Snake) c->snake = snake;
    if (kind == FLX_Rope) {
        // The settings only: the copy's chain starts still.
        c->rope = rope;
        c->rope.correction.assign(links.size(), {});
        c->rope.velocity.assign(links.size(), {});
        c->rope.previous.clear();
        c->rope.particles.clear();
    }
    if (kind == FLX_Blend) c->blend = blend;
    if (kind == FLX_Snap) c->snapOffset = snapOffset;
    if (kind == FLX_Aim) CopyKind4State(c);
    if (kind == FLX_Spring) c->spring = spring;
    c->ResizeLinks(uint32_t(links.size()));
    c->links = links;
    return c;
}

void FlexiMdf::SetInt(uint32_t param, int32_t value) {
    // Only the low byte is kept: 259 is stored as 3.
    if (kind == FLX_Snake && param == 10) snake.axisMode = uint8_t(value & 0xFF);
}

int32_t FlexiMdf::GetInt(uint32_t param) { return kind == FLX_Snake && param == 10 ? snake.axisMode : 0; }

namespace {
float* SnakeFloat(FlexiMdf& f, uint32_t param) {
    // Ids count from 1, so id 9 reads entry 8, bendStep. Null for another kind or id makes
    // SetFloat do nothing and GetFloat return 0.
    if (f.kind != FLX_Snake || param < 1 || param > 9) return nullptr;
    float* fields[9] = {&f.snake.turnRate,   &f.snake.rollRate,     &f.snake.lengthRate,
                        &f.snake.turnRateStep, &f.snake.rollRateStep, &f.snake.lengthScale,
                        &f.snake.bend1,      &f.snake.bend2,        &f.snake.bendStep};
    return fields[param - 1];
}
}  // namespace

void FlexiMdf::SetFloat(uint32_t param, float value) {
    if (float* f = SnakeFloat(*this, param)) *f = value;
}

float FlexiMdf::GetFloat(uint32_t param) {
    const float* f = SnakeFloat(*this, param);
    return f ? *f : 0.0f;
}

void FlexiMdf::SetVector(uint32_t param, const mth::Vector3& value) {
    if (kind == FLX_Spring && param == 100) spring.force = value;
}

const mth::Vector3* FlexiMdf::GetVector(uint32_t param) {
    // The pointer leads into this modifier, so a later SetVector shows through it. It must not
    // outlive the modifier.
    return kind == FLX_Spring && param == 100 ? &spring.force : nullptr;
}

void FlexiMdf::OnLoaded() {
    // A link that already has an object is skipped, so a repeated call keeps earlier results and
    // replacements. Key 0 means no object.
    for (FlexiLink& l : links)
        if (l.key != 0 && !l.object) l.object = ENG_ResolveObjectKey(l.key, "FlexiLink->po_Object");
}

// ---- the ".tsr" reader ----

namespace {

bool ReadVec(StreamReader& r, mth::Vector3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }

bool ReadSnake(FlexiSnake& s, StreamReader& r, uint16_t v) {
    s = FlexiSnake{};
    if (!r.ReadF32(s.turnRate)) return false;
    // Data before version 3 has one rate for both motions: a turnRate of 4 also gives a rollRate
    // of 4. The steps below follow the same rule.
    s.rollRate = s.turnRate;
    if (v >= 3 && !r.ReadF32(s.rollRate)) return false;
    if (!r.ReadF32(s.lengthRate) || !r.ReadF32(s.turnRateStep)) return false;
    s.rollRateStep = s.turnRateStep;
    if (v >= 3 && !r.ReadF32(s.rollRateStep)) return false;
    if (!r.ReadF32(s.lengthScale) || !r.ReadU8(s.axisMode)) return false;
    if (v >= 4 && !(r.ReadF32(s.bend1) && r.ReadF32(s.bend2) && r.ReadF32(s.bendStep))) return false;
    // The free axis is stored only for mode 3, so axisMode has to be read before this test.
    if (v >= 8 && s.axisMode == 3 && !ReadVec(r, s.freeOrient)) return false;
    return true;
}

bool ReadRope(FlexiRope& p, StreamReader& r, uint16_t v) {
    p = FlexiRope{};
    // Data before version 5 gets no damping, unlike a newly built rope, which starts at 1. The
    // iterations and freeOrient keep their struct defaults when the version lacks them.
    p.damping = 0.0f;
    if (!ReadVec(r, p.gravity) || !r.ReadF32(p.segmentLength) || !r.ReadF32(p.stiffnessTaper) ||
        !r.ReadF32(p.stiffness))
        return false;
    if (v >= 5 && !r.ReadF32(p.damping)) return false;
    // The file holds the three planes before the three frictions.
    for (float& plane : p.plane)
        if (!r.ReadF32(plane)) return false;
    for (float& friction : p.friction)
        if (!r.ReadF32(friction)) return false;
    if (!r.ReadU8(p.axisMode)) return false;
    if (v >= 2 && !r.ReadU8(p.iterations)) return false;
    if (v >= 6 && !ReadVec(r, p.freeOrient)) return false;
    return true;
}

bool ReadCount(StreamReader& r, uint32_t& count, uint32_t recordSize) {
    // The fixed cap is tested before the size check, and both pass before a caller allocates for
    // the count.
    return r.ReadU32(count) && count <= kMaxLinks && MDF_CountFits(r, count, recordSize);
}

bool ReadBlend(FlexiBlend& b, StreamReader& r) {
    uint32_t count = 0;
    // A record takes 13 bytes: one of flags and three floats of four.
    if (!ReadCount(r, count, 13)) return false;
    b.records.assign(count, FlexiBlendRecord{});
    for (FlexiBlendRecord& rec : b.records)
        if (!(r.ReadU8(rec.flags) && r.ReadF32(rec.position) && r.ReadF32(rec.rotation) && r.ReadF32(rec.scale)))
            return false;
    return r.ReadU32(b.lookAtLink) && r.ReadU8(b.lookAtMode);
}

bool ReadSpring(FlexiSpring& s, StreamReader& r, uint16_t v) {
    uint32_t count = 0;
    // From version 7 a record is 4 + 4 + 24 + 4 + 12 = 48 bytes. Before that it holds only the
    // length rate and three gains, 16 bytes.
    if (!ReadCount(r, count, v >= 7 ? 48 : 16)) return false;
    s.records.assign(count, FlexiSpringRecord{});
    for (FlexiSpringRecord& rec : s.records) {
        // Older records have no flags, so their links are neither fixed nor limited.
        rec.flags = 0;
        rec.reference = -1;
        if (v >= 7) {
            if (!r.ReadU32(rec.flags) || !r.ReadS32(rec.reference)) return false;
            for (float& limit : rec.limit)
                if (!r.ReadF32(limit)) return false;
        }
        if (!r.ReadF32(rec.lengthRate)) return false;
        for (float& gain : rec.gain)
            if (!r.ReadF32(gain)) return false;
    }
    return true;
}

bool ReadKind(FlexiMdf& f, StreamReader& r, uint16_t v) {
    switch (f.kind) {
    case FLX_Snake: return ReadSnake(f.snake, r, v);
    case FLX_Rope: return ReadRope(f.rope, r, v);
    case FLX_Blend: return ReadBlend(f.blend, r);
    // The offset is present only when its flag is set, so the modifier flags must be in place
    // before the body is read.
    case FLX_Snap: return (f.flags & FLX_SnapOffset) == 0 || ReadVec(r, f.snapOffset);
    // The two spare bytes must be consumed too, or the link count after them would be read from
    // the wrong place.
    case FLX_Aim: return r.ReadU8(f.aim.method) && r.ReadU8(f.aim.axis) && r.ReadU8(f.aim.spare[0]) &&
                         r.ReadU8(f.aim.spare[1]);
    case FLX_Spring: return ReadSpring(f.spring, r, v);
    default: return true;  // a kind above 5 stores no data
    }
}

}  // namespace

bool FLX_ReadBody(FlexiMdf& f, StreamReader& r, uint16_t version, uint32_t key) {
    if (!r.ReadU32(f.kind)) {
        WOR_Log("[FLX] $k%08X: the data ends before the kind\n", key);
        return false;
    }
    if (!ReadKind(f, r, version)) {
        WOR_Log("[FLX] $k%08X: the data of kind %u ends early or holds too many records\n", key, f.kind);
        return false;
    }
    uint32_t count = 0;
    if (!ReadCount(r, count, 4)) {
        WOR_Log("[FLX] $k%08X: the link count is missing or more than the data holds\n", key);
        return false;
    }
    // Blend and spring records came with their own count, and the link count wins. Five records
    // and three links leave three records; two records and three links add a third with default
    // values.
    f.ResizeLinks(count);
    for (FlexiLink& l : f.links)
        if (!r.ReadU32(l.key)) return false;  // cannot happen: the count fits
    return true;
}

void* FLX_LoadModifier(loa::LoadRequest* request) {
    return MDF_ReadModifier<FlexiMdf>(request, [request](FlexiMdf& f, StreamReader& r, const ResourceHeader&) {
        // The version is taken from the modifier itself, so it has to be filled in before this
        // callback runs.
        return FLX_ReadBody(f, r, f.version, request->key);
    });
}

void FlexiMdf::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, FLX_LoadModifier, "FLX_LoadModifier");
}

// A failed allocation gives null instead of an exception, so the caller has to test the result.
MDF* FLX_CreatePrototype() { return new (std::nothrow) FlexiMdf; }
