/*
 * Implements the base of drawn objects around a parameter-command path. The queue functions build
 * a set record that carries its payload by value and hand it to the renderer's list; when a record
 * runs, ExecuteCommand copies it into aligned storage and HandleParam applies it. Matrix changes
 * end in MarkMoved, which also tells the visibility manager if the visual is filed. Filing keeps
 * the visual's sector list, its registered bit and the manager's assignment in step, and the
 * destructor undoes each tie other objects hold to the visual.
 */
#include "render/materials/Visual.h"

#include <algorithm>
#include <cstring>

#include "core/bv/BoundingVolume.h"
#include "render/device/Renderer.h"
#include "render/materials/MaterialHandles.h"
#include "render/visibility/VisibilityManager.h"

namespace {

// Borrowed pointers, each present at most once; the destructor removes its own entry.
std::vector<const Z3D_Visual*> g_hidden;

float RendererTime() { return g_Z3DRenderer ? g_Z3DRenderer->shaderTime : 0.0f; }

// Payload words are read and written through copies: records lie in the
// command lists at 4-byte strides, not at their struct's alignment.
uint8_t* Payload(ParamCommand& c) { return reinterpret_cast<uint8_t*>(&c) + sizeof(ParamCommand); }
// The record's size field includes the header, so the payload length is added to it before
// comparing.
bool Holds(const ParamCommand& c, size_t payloadBytes) { return c.size >= sizeof(ParamCommand) + payloadBytes; }
// The index counts 4-byte words after the header. Nothing is checked here, so callers test Holds
// first.
uint32_t Word(ParamCommand& c, size_t index) {
    uint32_t w;
    std::memcpy(&w, Payload(c) + index * 4, 4);
    return w;
}
void Answer(ParamCommand& c, uint32_t value) { std::memcpy(Payload(c), &value, 4); }
void AnswerFloat(ParamCommand& c, float value) { std::memcpy(Payload(c), &value, 4); }

void SetRow(mth::Matrix4& m, int row, const mth::Vector3& v, float w) {
    m.SetRow(row, v);
    m.m[row][3] = w;
}

// Row-vector layout: rows 0 to 2 are the axes with w = 0, row 3 is the position with w = 1.
mth::Matrix4 PlacedMatrix(const mth::Matrix4& rotation, const mth::Vector3& position) {
    mth::Matrix4 m;
    for (int i = 0; i < 3; ++i) SetRow(m, i, rotation.Row(i), 0.0f);
    SetRow(m, 3, position, 1.0f);
    return m;
}

}  // namespace

// Starting from the current shader time keeps a new visual from looking as if it was last drawn at
// time zero.
Z3D_Visual::Z3D_Visual(uint32_t flags) : flags(flags), lastRenderTime(RendererTime()) {}

Z3D_Visual::~Z3D_Visual() {
    if (handleNamed) Z3D_ForgetMaterialHandles(this);
    // Commands still queued for the object must not reach it once it is gone.
    if (g_Z3DRenderer) g_Z3DRenderer->RemoveObjectCommands(this);
    // Runs while the object is still whole, because unfiling passes the visual to the manager and
    // then changes its sectors and state word.
    if (IsRegistered()) Z3D_UnfileVisual(this);
    if (membership) Z3D_GetVisibilityManager()->UnassignVisual(this);
    // A pointer left in the list would make a later visual at the same address count as hidden.
    Z3D_SetHiddenVisual(this, false);
    SetBoundingVolume(nullptr);
}

// Returns 0 for a short record, an unknown id or an operation the id doesn't support, and then
// leaves the visual unchanged. The first check asks for one payload word, since every parameter
// here reads or answers at least that much.
int Z3D_Visual::HandleParam(ParamCommand& c) {
    const uint32_t id = c.parameter;
    const bool set = c.operation == ParamCommand::OpSet, get = c.operation == ParamCommand::OpGet;
    if (!Holds(c, 4)) return 0;
    if (id >= RenderFlagFirst && id <= RenderFlagLast) {
        // Ids map to bits in order: id 1 is bit 0, id 32 is bit 31.
        const uint32_t bit = 1u << (id - RenderFlagFirst);
        if (set) {
            renderFlags = Word(c, 0) ? renderFlags | bit : renderFlags & ~bit;
        } else if (get) {
            Answer(c, (renderFlags & bit) ? 1 : 0);
        } else {
            return 0;
        }
        return 1;
    }
    if (id >= StateFlagFirst && id <= StateFlagLast) {
        // Id 34 is bit 0, so the exclusive modes 0x40, 0x80 and 0x100 are ids 40, 41 and 42.
        // Setting id 41 turns on 0x80 and clears 0x40 and 0x100; clearing it leaves the other two
        // alone.
        const uint32_t bit = 1u << (id - StateFlagFirst);
        if (set) {
            if (Word(c, 0)) {
                stateFlags |= bit;
                // The three drawing modes exclude each other.
                if (bit & StateExclusiveModes) stateFlags &= ~(StateExclusiveModes & ~bit);
            } else {
                stateFlags &= ~bit;
            }
        } else if (get) {
            Answer(c, (stateFlags & bit) ? 1 : 0);
        } else {
            return 0;
        }
        return 1;
    }
    if (set) {
        switch (id) {
            case RenderFlagsWord: renderFlags = Word(c, 0); return 1;
            case FlagsWord: flags = Word(c, 0); return 1;
            case StateFlagsMasked:
                if (!Holds(c, 8)) return 0;
                // Word 0 is the value, word 1 the mask of bits to replace: state 0x5 with value
                // 0x2 and mask 0xF becomes 0x2. Value bits outside the mask are set as well.
                stateFlags = (stateFlags & ~Word(c, 1)) | Word(c, 0);
                return 1;
            case ViewMaskMasked:
                if (!Holds(c, 8)) return 0;
                viewMask = (viewMask & ~Word(c, 1)) | Word(c, 0);
                return 1;
            case WorldMatrix: {
                if (!Holds(c, sizeof(mth::Matrix4))) return 0;
                mth::Matrix4 m;
                std::memcpy(&m, Payload(c), sizeof m);
                // Goes through the virtual setter, so a type's override sees queued matrices and
                // the move is marked.
                SetMatrix(m);
                return 1;
            }
            case WorldTransform: {
                // The transform's alignment can put padding after the header, so its offset is
                // taken from the struct, not assumed to be payload byte 0.
                constexpr size_t at = offsetof(Z3D_ParamTransformCommand, transform) - sizeof(ParamCommand);
                if (!Holds(c, at + sizeof(mth::Transform))) return 0;
                mth::Transform t;
                std::memcpy(&t, Payload(c) + at, sizeof t);
                SetTransform(t);
                return 1;
            }
            default: return 0;
        }
    }
    if (get) {
        switch (id) {
            case ViewDistance: AnswerFloat(c, viewDistance); return 1;
            case LastRenderTime: AnswerFloat(c, lastRenderTime); return 1;
            case FrameTime: AnswerFloat(c, RendererTime()); return 1;
            default: return 0;
        }
    }
    return 0;
}

uint32_t Z3D_Visual::ExecuteCommand(const void* record) {
    // The largest record a visual reads; a longer one keeps the copied part
    // and says so in its size, so no handler reads past the copy.
    alignas(16) uint8_t copy[256];
    const auto* r = static_cast<const ParamCommand*>(record);
    // Clamped both ways: a size below the header's is raised to a full header, which Holds then
    // finds without payload, and a size of 300 becomes 256.
    const size_t bytes = std::min<size_t>(std::max<size_t>(r->size, sizeof(ParamCommand)), sizeof copy);
    std::memcpy(copy, record, bytes);
    auto* c = reinterpret_cast<ParamCommand*>(copy);
    c->size = static_cast<uint16_t>(bytes);
    return HandleQueuedParam(*c) ? 1 : 0;
}

void Z3D_Visual::MarkDrawn() {
    if (g_Z3DRenderer && g_Z3DRenderer->sceneNesting < 2) lastRenderTime = g_Z3DRenderer->shaderTime;
}

void Z3D_Visual::Render(uint32_t viewId, void* context) {
    (void)context;
    lastViewId = viewId;
    MarkDrawn();
}

// Points are row vectors, so view depth is the dot product with the third column plus its last
// element. Without a renderer the axis is world z.
Z3D_Visual::DepthAxis Z3D_Visual::CurrentDepthAxis() {
    if (!g_Z3DRenderer) return {0, 0, 1, 0};
    const mth::Matrix4& view = g_Z3DRenderer->view;
    return {view.m[0][2], view.m[1][2], view.m[2][2], view.m[3][2]};
}

// Needs a bounding volume; DepthKey calls it only when there is one. The centre comes back in
// world space.
uint32_t Z3D_Visual::BoxDepthKey(mth::Vector3& centre, const DepthAxis& axis, float direction,
                                 float farDistance) const {
    mth::Box box;
    boundingVolume->GetBox(box);
    centre = mth::MTH_MulPoint(box.centre, worldMatrix);
    return DepthKeyAt(centre, axis, direction, farDistance);
}

// The key is the depth's float bits shifted right by 3: depth 1.0 (0x3F800000) gives 0x07F00000
// and 2.0 gives 0x08000000, so nearer sorts lower. With a negative direction and far distance
// 1000, depth 10 is keyed as 990.
uint32_t Z3D_Visual::GetSortKey(mth::Vector3& centre, float direction, float farDistance, uint32_t& auxiliary) {
    auxiliary = 0;
    return DepthKey(centre, CurrentDepthAxis(), direction, farDistance);
}

void Z3D_Visual::MarkMoved() {
    // An atomic OR, so a registered bit changed by another thread at the same moment isn't lost.
    std::atomic_ref<uint32_t>(stateFlags).fetch_or(StateMoved, std::memory_order_relaxed);
    if (IsRegistered()) Z3D_GetVisibilityManager()->ObjectMoved(this);
}

void Z3D_Visual::SetMatrix(const mth::Matrix4& world) {
    worldMatrix = world;
    MarkMoved();
}

void Z3D_Visual::SetTransform(const mth::Transform& t) { SetMatrix(PlacedMatrix(t.scaled, t.position)); }

void Z3D_Visual::SetTransformUnscaled(const mth::Transform& t) { SetMatrix(PlacedMatrix(t.rotation, t.position)); }

void Z3D_Visual::CopyBase(const Z3D_Visual& other) {
    worldMatrix = other.worldMatrix;
    lastViewId = other.lastViewId;
    flags = other.flags;
    renderFlags = other.renderFlags;
    stateFlags = other.stateFlags;
    viewDistance = other.viewDistance;
    // Not released: the reference is the original's.
    boundingVolume = nullptr;
    visitStamp = 0;
    // Has to follow the copy of stateFlags, which brings the other visual's registered bit along.
    stateFlags &= ~StateRegistered;
    sectors.clear();
}

void Z3D_Visual::SetBoundingVolume(BoundingVolume* v) {
    if (v == boundingVolume) return;
    // The new volume is referenced before the old one is released, in case the old one holds the
    // last reference to it.
    if (v) v->AddRef();
    if (boundingVolume) boundingVolume->Release();
    boundingVolume = v;
}

void Z3D_Visual::LinkChild(Z3D_Visual* child) {
    if (!child || (child->stateFlags & StateChild)) return;
    // One field serves as list head in the parent and as sibling link in a child: linking B to a
    // parent that has A gives parent, B, A.
    child->nextChild = nextChild;
    nextChild = child;
    child->stateFlags |= StateChild;
}

void Z3D_Visual::UnlinkChild(Z3D_Visual* child) {
    if (!child || !(child->stateFlags & StateChild)) return;
    // Walks the links themselves rather than the nodes, so removing the first child needs no
    // special case.
    for (Z3D_Visual** link = &nextChild; *link; link = &(*link)->nextChild) {
        if (*link == child) {
            *link = child->nextChild;
            break;
        }
    }
    child->stateFlags &= ~StateChild;
    child->nextChild = nullptr;
}

namespace {
// The header is the start of a longer record; its size field tells how much follows.
bool Queue(const ParamCommand& record) { return g_Z3DRenderer && g_Z3DRenderer->QueueCommand(&record); }

Z3D_ParamValueCommand ValueCommand(Z3D_Visual* visual, uint32_t id, uint32_t value, uint32_t mask, uint16_t size) {
    Z3D_ParamValueCommand c;
    c.header = {visual, id, ParamCommand::OpSet, size};
    c.value = value;
    c.mask = mask;
    return c;
}
}  // namespace

bool Z3D_QueueSetRenderFlags(Z3D_Visual* visual, uint32_t value) {
    // The whole value record even without a mask: the records of a command
    // list follow each other at the header's pointer alignment.
    return Queue(ValueCommand(visual, Z3D_Visual::RenderFlagsWord, value, 0, sizeof(Z3D_ParamValueCommand)).header);
}

bool Z3D_QueueVisualValue(Z3D_Visual* visual, uint32_t id, uint32_t value) {
    return Queue(ValueCommand(visual, id, value, 0, sizeof(Z3D_ParamValueCommand)).header);
}

// No base parameter takes three floats, so the id must be one that the visual's own type handles.
bool Z3D_QueueVisualVector(Z3D_Visual* visual, uint32_t id, const float vector[3]) {
    // By value: the caller's vector may be gone when the list runs.
    struct VectorCommand {
        ParamCommand header;
        float vector[3];
        uint32_t pad = 0;
    } c;
    static_assert(sizeof(VectorCommand) % alignof(ParamCommand) == 0);
    c.header = {visual, id, ParamCommand::OpSet, sizeof(VectorCommand)};
    std::memcpy(c.vector, vector, sizeof c.vector);
    return Queue(c.header);
}

// Changes viewMask, not the flags word: bits in mask are replaced by those of value.
bool Z3D_QueueVisualFlags(Z3D_Visual* visual, uint32_t value, uint32_t mask) {
    return Queue(ValueCommand(visual, Z3D_Visual::ViewMaskMasked, value, mask, sizeof(Z3D_ParamValueCommand)).header);
}

bool Z3D_QueueVisualTransform(Z3D_Visual* visual, const mth::Transform& transform) {
    Z3D_ParamTransformCommand c;
    c.header = {visual, Z3D_Visual::WorldTransform, ParamCommand::OpSet, sizeof(Z3D_ParamTransformCommand)};
    c.transform = transform;
    return Queue(c.header);
}

void Z3D_FileVisual(Z3D_Visual* visual, const uint16_t* sectors, uint32_t count) {
    if (sectors == nullptr) count = 0;
    // With no sectors the visual's own list stays empty, although the manager is given sector 0
    // below.
    visual->sectors.assign(sectors, sectors + count);
    std::atomic_ref<uint32_t>(visual->stateFlags).fetch_or(Z3D_Visual::StateRegistered, std::memory_order_relaxed);
    // No sector at all puts the visual into its layer's default sector.
    const uint16_t defaultSector = 0;
    if (count == 0)
        Z3D_GetVisibilityManager()->AssignVisual(visual, &defaultSector, 1);
    else
        Z3D_GetVisibilityManager()->AssignVisual(visual, sectors, count);
}

void Z3D_UnfileVisual(Z3D_Visual* visual) {
    Z3D_GetVisibilityManager()->AssignVisual(visual, nullptr, 0);
    visual->sectors.clear();
    std::atomic_ref<uint32_t>(visual->stateFlags).fetch_and(~Z3D_Visual::StateRegistered, std::memory_order_relaxed);
}

// Repeating a call with the same state changes nothing.
void Z3D_SetHiddenVisual(Z3D_Visual* visual, bool hidden) {
    auto it = std::find(g_hidden.begin(), g_hidden.end(), visual);
    if (hidden && it == g_hidden.end()) g_hidden.push_back(visual);
    if (!hidden && it != g_hidden.end()) g_hidden.erase(it);
}

bool Z3D_IsHiddenVisual(const Z3D_Visual* visual) {
    return std::find(g_hidden.begin(), g_hidden.end(), visual) != g_hidden.end();
}
